/*
 * Checks PCI configuration reads, the search for a device by vendor and device id, and the text
 * the probe prints, all without hardware. A simulated bus hooks the fake platform's port reader
 * and writer, so each address word the code writes selects what the next data read returns. The
 * fake also logs port accesses in order, and the tests check that log as well as the results,
 * because the sequence of writes and reads is part of the contract. The platform object is shared
 * by the tests, so it is reset before each one, and a bus has to be built before the search that
 * uses it.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "pci/pci_access.h"
#include "pci/pci_probe.h"
#include "tests/fakes/fake_platform.h"

namespace {

// Bus 0 as configuration mechanism #1 shows it, on top of the fake ports:
// a slot's 256-byte space answers only while the enable bit is set.
struct FakeSlot {
    uint16_t vendor;
    uint16_t device;
    // Returned unchanged at offset 0x10, with its low flag bits still set: 0xC001 is reported as
    // c001, not as c000.
    uint32_t bar0;
    uint8_t irq;
};

// Keeps the last word written to the address port and decodes it at each data read, so a read
// depends on the write before it. The hooks capture `this`, so the object must stay alive for as
// long as ports are accessed.
class FakePciBus {
public:
    explicit FakePciBus(std::map<int, FakeSlot> slots) : slots_(std::move(slots)) {
        FakePlatform& p = FakePlatform::instance();
        p.portWriter = [this](uint16_t port, int, uint32_t value) {
            if (port == PCI_CONFIG_ADDRESS) address_ = value;
        };
        p.portReader = [this](uint16_t port, int width) { return read(port, width); };
    }

private:
    uint32_t read(uint16_t port, int width) const {
        // With the enable bit clear, or on a port outside the four data bytes, the read gives all
        // ones. Code that forgot to set the bit would therefore see an empty bus.
        if (port < PCI_CONFIG_DATA || port > PCI_CONFIG_DATA + 3 || (address_ & 0x80000000u) == 0) return 0xFFFFFFFFu;
        const int bus = (address_ >> 16) & 0xFF;
        const int slot = (address_ >> 11) & 0x1F;
        const int function = (address_ >> 8) & 0x07;
        auto it = slots_.find(slot);
        // An absent slot also reads as all ones, which makes its vendor id 0xFFFF. Only function 0
        // of bus 0 is populated.
        if (bus != 0 || function != 0 || it == slots_.end()) return 0xFFFFFFFFu;
        uint8_t space[256] = {};
        const FakeSlot& s = it->second;
        // Vendor goes to bytes 0-1 and device to bytes 2-3, low byte first: 0x10EC is stored as EC
        // 10.
        const uint32_t words[] = {s.vendor, s.device};
        for (int i = 0; i < 2; ++i) {
            space[i * 2] = words[i] & 0xFF;
            space[i * 2 + 1] = words[i] >> 8;
        }
        for (int i = 0; i < 4; ++i) space[0x10 + i] = (s.bar0 >> (8 * i)) & 0xFF;
        space[0x3C] = s.irq;
        // The address word carries only the 4-byte aligned offset, and the port supplies the byte
        // within it. A read on 0xCFE with aligned offset 0 gives 0 + 2, the device id.
        const int at = (address_ & 0xFC) + (port - PCI_CONFIG_DATA);
        uint32_t value = 0;
        // Builds the value low byte first from as many bytes as the port width has, and stops at
        // the end of the 256-byte space.
        for (int i = 0; i < width / 8 && at + i < 256; ++i) value |= static_cast<uint32_t>(space[at + i]) << (8 * i);
        return value;
    }

    std::map<int, FakeSlot> slots_;
    uint32_t address_ = 0;
};

// The slots of a typical PC board, with the network card in slot 3.
std::map<int, FakeSlot> defaultBoard() {
    return {{0, {0x8086, 0x1237, 0, 0}},
            {1, {0x8086, 0x7000, 0, 0}},
            {2, {0x1234, 0x1111, 0xFD000008u, 0}},
            {3, {0x10EC, 0x8029, 0xC001u, 0x0B}}};
}

// Every access is the three steps: address with enable, one data read,
// the same address with enable clear.
void expectThreeStepAccesses(const std::vector<PortAccess>& log) {
    // A fatal failure here leaves only this helper and the calling test goes on. It also
    // guarantees that log[i + 1] and log[i + 2] exist in the loop.
    ASSERT_EQ(log.size() % 3, 0u);
    for (size_t i = 0; i < log.size(); i += 3) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(log[i].write);
        EXPECT_EQ(log[i].port, PCI_CONFIG_ADDRESS);
        EXPECT_EQ(log[i].width, 32);
        EXPECT_NE(log[i].value & 0x80000000u, 0u);
        EXPECT_FALSE(log[i + 1].write);
        EXPECT_TRUE(log[i + 2].write);
        EXPECT_EQ(log[i + 2].port, PCI_CONFIG_ADDRESS);
        // The closing write must repeat bus, slot, function and offset and differ only in bit 31.
        EXPECT_EQ(log[i + 2].value, log[i].value & 0x7FFFFFFFu);
    }
}

// Slots whose address word went out during the log.
std::vector<int> slotsTouched(const std::vector<PortAccess>& log) {
    std::vector<int> slots;
    for (const PortAccess& a : log) {
        // Skips data reads and the closing writes with bit 31 clear, so an access counts once.
        if (!a.write || (a.value & 0x80000000u) == 0) continue;
        const int slot = (a.value >> 11) & 0x1F;
        // Merges only neighbouring repeats. Several reads of one slot give one entry, while a
        // return to an earlier slot would show up as a second entry.
        if (slots.empty() || slots.back() != slot) slots.push_back(slot);
    }
    return slots;
}

class PciProbeTest : public ::testing::Test {
protected:
    void SetUp() override { FakePlatform::reset(); }
    FakePlatform& fake() { return FakePlatform::instance(); }
};

TEST_F(PciProbeTest, ConstructionGainsPortAccess) {
    PciAccess pci;
    EXPECT_EQ(fake().ioGrants, 1);
    // Construction may ask for port access but must not touch a port yet. The other tests rely on
    // this when they count log entries from zero.
    EXPECT_TRUE(fake().portLog.empty());
}

TEST_F(PciProbeTest, ReadConfigWritesTheAddressReadsTheDataPortAndClearsTheEnableBit) {
    struct Case {
        uint8_t bus, device, function, offset, width;
        uint32_t address;
        uint16_t dataPort;
        int portWidth;
    };
    // The word is bit 31, bus << 16, device << 11, function << 8 and the offset with its low two
    // bits cleared. Device 3, offset 0x3C gives 0x80000000 + 0x1800 + 0x3C = 0x8000183C. The
    // dropped offset bits select the port, so offset 0x3D goes to 0xCFD. In the last row 0x23 is
    // cut to 3 and 0x09 to 1, which keeps them out of the neighbouring fields.
    const Case cases[] = {
        {0, 3, 0, 0x3C, 1, 0x8000183Cu, 0xCFC, 8},
        {0, 3, 0, 0x10, 4, 0x80001810u, 0xCFC, 32},
        {0, 0, 0, 0x02, 2, 0x80000000u, 0xCFE, 16},
        {0, 5, 0, 0x3D, 1, 0x8000283Cu, 0xCFD, 8},
        {0xFF, 31, 7, 0xFF, 1, 0x80FFFFFCu, 0xCFF, 8},
        // Only 5 bits of device and 3 of function reach the word.
        {1, 0x23, 0x09, 0x40, 4, 0x80011940u, 0xCFC, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        FakePlatform::reset();
        // The answer is queued only on the expected port. A narrower read must return just the low
        // part of it, 0x78 for 8 bits and 0x5678 for 16.
        fake().portReads[c.dataPort] = {0x12345678u};
        PciAccess pci;
        const uint32_t value = pci.readConfig(c.bus, c.device, c.function, c.offset, c.width);
        const uint32_t expected = c.portWidth == 8 ? 0x78u : c.portWidth == 16 ? 0x5678u : 0x12345678u;
        EXPECT_EQ(value, expected);
        const std::vector<PortAccess>& log = fake().portLog;
        ASSERT_EQ(log.size(), 3u);
        EXPECT_TRUE(log[0].write);
        EXPECT_EQ(log[0].port, PCI_CONFIG_ADDRESS);
        EXPECT_EQ(log[0].width, 32);
        EXPECT_EQ(log[0].value, c.address);
        EXPECT_FALSE(log[1].write);
        EXPECT_EQ(log[1].port, c.dataPort);
        EXPECT_EQ(log[1].width, c.portWidth);
        EXPECT_TRUE(log[2].write);
        EXPECT_EQ(log[2].port, PCI_CONFIG_ADDRESS);
        EXPECT_EQ(log[2].value, c.address & 0x7FFFFFFFu);
    }
}

TEST_F(PciProbeTest, ReadConfigWithAnUnknownWidthReadsNothingButStillWritesBothAddresses) {
    for (uint8_t width : {0, 3, 8}) {
        SCOPED_TRACE(static_cast<int>(width));
        FakePlatform::reset();
        // The queued 0 differs from the expected all ones, so a stray data read would show in the
        // result as well as in the log.
        fake().portReads[0xCFC] = {0};
        PciAccess pci;
        EXPECT_EQ(pci.readConfig(0, 3, 0, 0x3C, width), 0xFFFFFFFFu);
        const std::vector<PortAccess>& log = fake().portLog;
        ASSERT_EQ(log.size(), 2u);
        EXPECT_TRUE(log[0].write && log[1].write);
        EXPECT_EQ(log[0].value, 0x8000183Cu);
        EXPECT_EQ(log[1].value, 0x0000183Cu);
    }
}

TEST_F(PciProbeTest, FindDeviceOnAnEmptyBusReadsOnlyEachVendorId) {
    FakePciBus bus({});
    PciAccess pci;
    const PciDeviceInfo info = pci.findDevice(0x10EC, 0x8029);
    EXPECT_EQ(info.notFound, 1);
    const std::vector<PortAccess>& log = fake().portLog;
    // One vendor read for each of the 32 slots, at three port accesses a read, makes 96 entries.
    ASSERT_EQ(log.size(), 32u * 3);
    expectThreeStepAccesses(log);
    for (size_t i = 0; i < log.size(); i += 3) {
        // The slot number sits at bit 11: entry 9 opens the access to slot 3, so its word is
        // 0x80001800.
        EXPECT_EQ(log[i].value, 0x80000000u | (static_cast<uint32_t>(i / 3) << 11));
        EXPECT_EQ(log[i + 1].port, 0xCFC);
        EXPECT_EQ(log[i + 1].width, 16);
    }
}

TEST_F(PciProbeTest, FindDeviceReportsTheLowestMatchingSlotAndStopsThere) {
    // Slots 1 and 4 each match only one of the two ids, so both must be compared. Slot 9 is a
    // second full match that must never be reached.
    FakePciBus bus({{1, {0x10EC, 0x8139, 0xE001u, 0x05}},  // right vendor, other device
                    {4, {0x1AF4, 0x8029, 0xE101u, 0x06}},  // other vendor, same device id
                    {6, {0x10EC, 0x8029, 0xC101u, 0x0A}},
                    {9, {0x10EC, 0x8029, 0xC201u, 0x0B}}});
    PciAccess pci;
    const PciDeviceInfo info = pci.findDevice(0x10EC, 0x8029);
    EXPECT_EQ(info.notFound, 0);
    EXPECT_EQ(info.deviceNumber, 6);
    EXPECT_EQ(info.vendorId, 0x10EC);
    EXPECT_EQ(info.deviceId, 0x8029);
    EXPECT_EQ(info.baseAddress, 0xC101u);
    EXPECT_EQ(info.irqLine, 0x0Au);
    EXPECT_EQ(info.vendorName.getLength(), 0);
    EXPECT_EQ(info.deviceName.getLength(), 0);
    expectThreeStepAccesses(fake().portLog);
    EXPECT_EQ(slotsTouched(fake().portLog), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    // Empty slots: 1 read; occupied ones 2; the match 2 more (BAR 0, interrupt line).
    EXPECT_EQ(fake().portLog.size(), 3u * (4 * 1 + 2 * 2 + 4));
    // The last access takes the final three log entries, so the data read is the second from the
    // end. Offset 0x3C is 4-byte aligned, hence port 0xCFC.
    const PortAccess& irqRead = fake().portLog[fake().portLog.size() - 2];
    EXPECT_EQ(irqRead.port, 0xCFC);
    EXPECT_EQ(irqRead.width, 8);
}

TEST_F(PciProbeTest, FindDeviceFindsADeviceInSlotZero) {
    FakePciBus bus({{0, {0x10EC, 0x8029, 0x300u, 0x09}}});
    PciAccess pci;
    const PciDeviceInfo info = pci.findDevice(0x10EC, 0x8029);
    EXPECT_EQ(info.notFound, 0);
    // Slot 0 is a valid result, so callers must test notFound and not deviceNumber to detect a
    // miss.
    EXPECT_EQ(info.deviceNumber, 0);
}

TEST_F(PciProbeTest, DeviceIdFfffNeverMatches) {
    FakePciBus bus({{2, {0x10EC, 0xFFFF, 0xC001u, 0x0B}}});
    PciAccess pci;
    // Both ids are what slot 2 really holds, and the search must still report a miss.
    EXPECT_EQ(pci.findDevice(0x10EC, 0xFFFF).notFound, 1);
    // Vendor 0xFFFF marks an empty slot, so it is never found either.
    EXPECT_EQ(pci.findDevice(0xFFFF, 0xFFFF).notFound, 1);
}

TEST_F(PciProbeTest, ProbePrintsTheNetworkCardThenThatTheSecondDeviceIsMissing) {
    FakePciBus bus(defaultBoard());
    PciAccess pci;
    ::testing::internal::CaptureStdout();
    const int result = runPciProbe(&pci);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, 0);
    // The slot is printed in decimal, the base address and interrupt line in lowercase hex without
    // prefix or padding. The space before the last newline is part of the expected text.
    EXPECT_EQ(out, "DeviceNo=3\nBaseAd=c001\nIrqLine=b\nDevice Not Exist!! \n");
}

TEST_F(PciProbeTest, ProbeOnABoardWithNeitherDevicePrintsMissingTwice) {
    FakePciBus bus({{0, {0x8086, 0x1237, 0, 0}}});
    PciAccess pci;
    ::testing::internal::CaptureStdout();
    const int result = runPciProbe(&pci);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Device Not Exist!! \nDevice Not Exist!! \n");
    // Missing devices are reported in the text only; the result stays 0.
    EXPECT_EQ(result, 0);
}

TEST_F(PciProbeTest, ProbeFindsBothDevicesWhenPresent) {
    // Slot 17 shows the decimal slot number, since hex would print 11. It also shows that the
    // second search covers the whole bus and not just the slots near the first match.
    FakePciBus bus({{3, {0x10EC, 0x8029, 0xC001u, 0x0B}}, {17, {0x10AA, 0x80AA, 0xFEB00000u, 0xFF}}});
    PciAccess pci;
    ::testing::internal::CaptureStdout();
    runPciProbe(&pci);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "DeviceNo=3\nBaseAd=c001\nIrqLine=b\nDeviceNo=17\nBaseAd=feb00000\nIrqLine=ff\n");
}

}  // namespace
