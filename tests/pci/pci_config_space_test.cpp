/*
 * Drives an emulated PCI configuration space through its I/O ports: an address word goes to 0xCF8
 * and the selected register comes back through 0xCFC to 0xCFF. The tests fill the space from the
 * default board, from option texts or from a folder of device files, then read registers back, for
 * the most part through readConfig. Each test builds its own PciConfigSpace, so no device carries
 * over to another test. Within a test the order of filling matters, since a later load or add can
 * replace what is there.
 */
#include "machine/devices/pci_config_space.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace {

using tarn::PciConfigSpace;

// Packs the address word: enable in bit 31, bus from bit 16, slot from bit 11, function from bit
// 8, and the offset with its low two bits dropped. Slot 3, offset 0x3C gives 0x80000000 + 0x1800 +
// 0x3C = 0x8000183C.
constexpr uint32_t address(int bus, int slot, int function, int offset, bool enable = true) {
    return (enable ? 0x80000000u : 0u) | (static_cast<uint32_t>(bus) << 16) | (static_cast<uint32_t>(slot) << 11) |
           (static_cast<uint32_t>(function) << 8) | static_cast<uint32_t>(offset & 0xFC);
}

// One access as a program makes it: address, data read, address cleared.
uint32_t readConfig(PciConfigSpace& pci, int slot, int offset, int width, int function = 0, int bus = 0) {
    pci.write(0xCF8, 32, address(bus, slot, function, offset));
    // The offset's low two bits, which the address word drops, pick the data port instead: offset
    // 0x0B selects the register at 0x08 and is read at port 0xCFF.
    const uint32_t value = pci.read(static_cast<uint16_t>(0xCFC + (offset & 3)), width);
    pci.write(0xCF8, 32, address(bus, slot, function, offset, false));
    // Only the bits of the asked width are compared. 32 is handled apart because shifting a 32-bit
    // value by 32 is undefined.
    return width == 32 ? value : value & ((1u << width) - 1);
}

TEST(PciConfigSpace, ClaimsExactlyTheEightConfigurationPorts) {
    PciConfigSpace pci;
    EXPECT_FALSE(pci.claims(0xCF7));
    for (uint16_t port = 0xCF8; port <= 0xCFF; ++port) EXPECT_TRUE(pci.claims(port)) << port;
    EXPECT_FALSE(pci.claims(0xD00));
}

TEST(PciConfigSpace, AddressPortLatchesThirtyTwoBitWritesAndReadsThemBack) {
    PciConfigSpace pci;
    pci.write(0xCF8, 32, 0x8000183Cu);
    EXPECT_EQ(pci.read(0xCF8, 32), 0x8000183Cu);
    // Narrower writes must leave the latched word alone; if this byte were taken, the 0x3C at the
    // bottom of the word would be lost.
    pci.write(0xCF8, 8, 0x00);
    pci.write(0xCF8, 16, 0x0000);
    EXPECT_EQ(pci.read(0xCF8, 32), 0x8000183Cu);
}

TEST(PciConfigSpace, DefaultBoardAnswersAtItsFourSlots) {
    PciConfigSpace pci;
    pci.addDefaultBoard();
    struct Slot {
        int slot;
        uint16_t vendor, device;
        uint8_t baseClass;
    };
    const Slot slots[] = {
        {0, 0x8086, 0x1237, 0x06}, {1, 0x8086, 0x7000, 0x06}, {2, 0x1234, 0x1111, 0x03}, {3, 0x10EC, 0x8029, 0x02}};
    for (const Slot& s : slots) {
        SCOPED_TRACE(s.slot);
        EXPECT_EQ(readConfig(pci, s.slot, 0x00, 16), s.vendor);
        EXPECT_EQ(readConfig(pci, s.slot, 0x02, 16), s.device);
        // The vendor is the low half and the device the high half, so slot 3 reads 0x802910EC.
        EXPECT_EQ(readConfig(pci, s.slot, 0x00, 32), (static_cast<uint32_t>(s.device) << 16) | s.vendor);
        EXPECT_EQ(readConfig(pci, s.slot, 0x0B, 8), s.baseClass);
    }
    // Bit 0 of a base address register marks I/O space and bit 1 is no part of the address, so
    // both are masked off before checking that a port base is set.
    const uint32_t bar0 = readConfig(pci, 3, 0x10, 32);
    EXPECT_EQ(bar0 & 1u, 1u) << "an I/O base address";
    EXPECT_NE(bar0 & ~3u, 0u);
    EXPECT_NE(readConfig(pci, 3, 0x3C, 8), 0u);
    EXPECT_EQ(readConfig(pci, 3, 0x3D, 8), 1u) << "interrupt pin INTA";
    EXPECT_EQ(pci.deviceCount(), 4u);
}

TEST(PciConfigSpace, ByteLanesOfTheDataPortSelectBytesOfTheRegister) {
    PciConfigSpace pci;
    pci.addDefaultBoard();
    pci.write(0xCF8, 32, address(0, 3, 0, 0x00));
    // Registers are little-endian: 0x802910EC lies as EC 10 29 80 on ports 0xCFC to 0xCFF. A
    // 16-bit read at 0xCFD takes the middle bytes 10 and 29, giving 0x2910.
    EXPECT_EQ(pci.read(0xCFC, 8) & 0xFF, 0xECu);
    EXPECT_EQ(pci.read(0xCFD, 8) & 0xFF, 0x10u);
    EXPECT_EQ(pci.read(0xCFE, 8) & 0xFF, 0x29u);
    EXPECT_EQ(pci.read(0xCFF, 8) & 0xFF, 0x80u);
    EXPECT_EQ(pci.read(0xCFE, 16) & 0xFFFF, 0x8029u);
    EXPECT_EQ(pci.read(0xCFD, 16) & 0xFFFF, 0x2910u);
    // The low two bits of the address word do not choose the byte.
    pci.write(0xCF8, 32, address(0, 3, 0, 0x00) | 2);
    EXPECT_EQ(pci.read(0xCFC, 16) & 0xFFFF, 0x10ECu);
}

TEST(PciConfigSpace, AllOnesWhereNoDeviceAnswers) {
    PciConfigSpace pci;
    pci.addDefaultBoard();
    EXPECT_EQ(readConfig(pci, 4, 0x00, 32), 0xFFFFFFFFu) << "empty slot";
    EXPECT_EQ(readConfig(pci, 31, 0x00, 16), 0xFFFFu) << "last slot";
    EXPECT_EQ(readConfig(pci, 3, 0x00, 32, 1), 0xFFFFFFFFu) << "absent function";
    EXPECT_EQ(readConfig(pci, 3, 0x00, 32, 0, 1), 0xFFFFFFFFu) << "another bus";
    pci.write(0xCF8, 32, address(0, 3, 0, 0x00, false));
    EXPECT_EQ(pci.read(0xCFC, 32), 0xFFFFFFFFu) << "enable bit clear";
    // The spaces are read-only.
    pci.write(0xCF8, 32, address(0, 3, 0, 0x3C));
    // The register at 0x3C holds a nonzero interrupt line and pin in slot 3, so a zero write that
    // took effect would show.
    const uint32_t before = pci.read(0xCFC, 32);
    pci.write(0xCFC, 32, 0);
    EXPECT_EQ(pci.read(0xCFC, 32), before);
}

TEST(PciConfigSpace, AddDeviceParsesItsOptionText) {
    struct Case {
        const char* option;
        int slot, function;
        uint32_t id, bar0;
        uint8_t irq;
    };
    // The text is slot[.function]:vendor:device[:bar0[:irq]], all in hex, with or without 0x and
    // in either case. A missing bar0 reads as 0 and a missing irq as 0xFF.
    const Case cases[] = {
        {"5:10aa:80aa", 5, 0, 0x80AA10AAu, 0, 0xFF},
        {"1f:10EC:8029:c101", 0x1F, 0, 0x802910ECu, 0xC101, 0xFF},
        {"0x3:0x10ec:0x8029:0xc001:0xb", 3, 0, 0x802910ECu, 0xC001, 0x0B},
        {"4.2:8086:7010:fd000000:e", 4, 2, 0x70108086u, 0xFD000000u, 0x0E},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        PciConfigSpace pci;
        std::string error;
        ASSERT_TRUE(pci.addDevice(c.option, error)) << error;
        EXPECT_EQ(readConfig(pci, c.slot, 0x00, 32, c.function), c.id);
        EXPECT_EQ(readConfig(pci, c.slot, 0x10, 32, c.function), c.bar0);
        EXPECT_EQ(readConfig(pci, c.slot, 0x3C, 8, c.function), c.irq);
    }
}

TEST(PciConfigSpace, AddDeviceRefusesTextThatDoesNotFit) {
    // Among the range errors, slot 20 is hex for 32, one past the last slot 1f; function 8 is past
    // 7; an irq of 100 needs more than 8 bits. Vendor ffff is refused because that is what an
    // empty slot reads as. A refusal must set an error and add no device.
    for (const char* option : {"", "3", "3:10ec", "20:10ec:8029", "3.8:10ec:8029", "3:ffff:8029", "3:10ec:18029",
                               "3:10ec:8029:100000000", "3:10ec:8029:c001:100", "3:10ec:8029:c001:b:0", "x:10ec:8029",
                               "3:10eg:8029", "3::8029", "-1:10ec:8029", "3:10ec:8029:"}) {
        SCOPED_TRACE(option);
        PciConfigSpace pci;
        std::string error;
        EXPECT_FALSE(pci.addDevice(option, error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(pci.deviceCount(), 0u);
    }
}

TEST(PciConfigSpace, AddedDevicesReplaceTheirSlotAndMarkMultiFunctionSlots) {
    PciConfigSpace pci;
    pci.addDefaultBoard();
    std::string error;
    ASSERT_TRUE(pci.addDevice("3:10ec:8029:e001:5", error));
    EXPECT_EQ(pci.deviceCount(), 4u);
    EXPECT_EQ(readConfig(pci, 3, 0x10, 32), 0xE001u);
    // Bit 7 of the header type at 0x0E marks a slot with several functions. Adding 1.1 must set it
    // in function 0, which was there before, since software scanning the bus looks there before it
    // tries the other functions.
    EXPECT_EQ(readConfig(pci, 1, 0x0E, 8) & 0x80u, 0u);
    ASSERT_TRUE(pci.addDevice("1.1:8086:7010", error));
    EXPECT_EQ(readConfig(pci, 1, 0x0E, 8) & 0x80u, 0x80u);
    EXPECT_EQ(readConfig(pci, 1, 0x02, 16, 1), 0x7010u);
}

// Gives each test a fresh temporary folder laid out as one subfolder per device, named
// domain:bus:slot.function, with the raw register bytes in a file called config.
class HostFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array,
        // and root_ is set only after the call.
        char name[] = "/tmp/tarn-pci-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        root_ = name;
    }
    void TearDown() override {
        const std::string command = "rm -rf '" + root_ + "'";
        EXPECT_EQ(system(command.c_str()), 0);
    }
    void addConfig(const std::string& entry, uint16_t vendor, uint16_t device, size_t size) {
        const std::string dir = root_ + "/" + entry;
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
        std::string bytes(size, '\0');
        bytes[0] = static_cast<char>(vendor & 0xFF);
        bytes[1] = static_cast<char>(vendor >> 8);
        bytes[2] = static_cast<char>(device & 0xFF);
        bytes[3] = static_cast<char>(device >> 8);
        if (size > 0x3C) bytes[0x3C] = 0x0A;
        std::ofstream(dir + "/config", std::ios::binary) << bytes;
    }
    std::string root_;
};

TEST_F(HostFolder, LoadsFunctionZeroOfBusZeroOnly) {
    addConfig("0000:00:05.0", 0x10EC, 0x8139, 64);
    addConfig("0000:00:1f.0", 0x8086, 0x2918, 256);
    // From here on every entry must be skipped: in turn for function 1, bus 1, domain 1, text
    // after the name, and a vendor of ffff.
    addConfig("0000:00:05.1", 0x10EC, 0x0001, 64);
    addConfig("0000:01:00.0", 0x10DE, 0x1234, 64);
    addConfig("0001:00:06.0", 0x10DE, 0x5678, 64);
    addConfig("0000:00:07.0junk", 0x10DE, 0x9999, 64);
    addConfig("0000:00:08.0", 0xFFFF, 0xFFFF, 64);
    PciConfigSpace pci;
    std::string error;
    ASSERT_TRUE(pci.loadFromFolder(root_, error)) << error;
    EXPECT_EQ(pci.deviceCount(), 2u);
    EXPECT_EQ(readConfig(pci, 5, 0x00, 32), 0x813910ECu);
    EXPECT_EQ(readConfig(pci, 5, 0x3C, 8), 0x0Au);
    // The file for slot 5 ends at 64 bytes, so 0x40 is the first offset past it. It reads 0 and
    // not all ones because the device itself is present.
    EXPECT_EQ(readConfig(pci, 5, 0x40, 32), 0u) << "bytes the host did not give read as 0";
    EXPECT_EQ(readConfig(pci, 0x1F, 0x02, 16), 0x2918u);
    EXPECT_EQ(readConfig(pci, 5, 0x00, 32, 1), 0xFFFFFFFFu);
    const std::string text = pci.describe();
    EXPECT_NE(text.find("00:05.0 10ec:8139"), std::string::npos) << text;
    EXPECT_NE(text.find("(host)"), std::string::npos) << text;
}

TEST_F(HostFolder, HostDevicesReplaceTheBoardButNotAddedDevices) {
    addConfig("0000:00:01.0", 0x8086, 0x1234, 64);
    addConfig("0000:00:05.0", 0x10EC, 0x8139, 64);
    PciConfigSpace pci;
    pci.addDefaultBoard();
    std::string error;
    ASSERT_TRUE(pci.addDevice("5:10aa:80aa", error));
    ASSERT_TRUE(pci.loadFromFolder(root_, error)) << error;
    // Slot 1 now comes from the folder and slot 5 keeps the device added by option, although the
    // folder has one there too. The board's other slots are gone, which leaves two.
    EXPECT_EQ(pci.deviceCount(), 2u);
    EXPECT_EQ(readConfig(pci, 1, 0x00, 32), 0x12348086u);
    EXPECT_EQ(readConfig(pci, 5, 0x00, 32), 0x80AA10AAu);
    EXPECT_EQ(readConfig(pci, 3, 0x00, 32), 0xFFFFFFFFu);
}

TEST_F(HostFolder, AHostWithoutAPciBusPresentsNoDevices) {
    PciConfigSpace pci;
    pci.addDefaultBoard();
    std::string error;
    // A missing folder counts as success with nothing found, and it still clears the default
    // board.
    EXPECT_TRUE(pci.loadFromFolder(root_ + "/missing", error)) << error;
    EXPECT_EQ(pci.deviceCount(), 0u);
    EXPECT_EQ(pci.describe(), "no PCI devices\n");
}

TEST(PciConfigSpace, LoadsThisHostsDevicesWithoutError) {
    PciConfigSpace pci;
    std::string error;
    EXPECT_TRUE(pci.loadFromHost(error)) << error;
    for (int slot = 0; slot < 32; ++slot) {
        // What this machine holds is unknown, so empty slots are passed over and a found device is
        // checked only for a real vendor id.
        const uint32_t id = readConfig(pci, slot, 0x00, 32);
        if (id != 0xFFFFFFFFu) {
            EXPECT_NE(id & 0xFFFF, 0xFFFFu);
        }
    }
}

TEST(PciConfigSpace, DescribeListsEveryFunctionInSlotOrder) {
    PciConfigSpace pci;
    std::string error;
    // Slot 9 goes in before the board, so the listing shows both that addDefaultBoard keeps an
    // added device and that the order follows the slots, not the calls.
    ASSERT_TRUE(pci.addDevice("9:10aa:80aa:fe000000:7", error));
    pci.addDefaultBoard();
    EXPECT_EQ(pci.describe(),
              "00:00.0 8086:1237 class 060000 bar0 00000000 irq 00 host bridge\n"
              "00:01.0 8086:7000 class 060100 bar0 00000000 irq 00 ISA bridge\n"
              "00:02.0 1234:1111 class 030000 bar0 fd000008 irq 00 VGA\n"
              "00:03.0 10ec:8029 class 020000 bar0 0000c001 irq 0b RTL8029 network card\n"
              "00:09.0 10aa:80aa class ff0000 bar0 fe000000 irq 07\n");
}

}  // namespace
