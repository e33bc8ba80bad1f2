/*
 * Reads PCI configuration registers through a pair of I/O ports and searches bus 0 for a device by
 * its ids. The search and the public read both go through access(), which selects a register at
 * the address port, reads the data port and then deselects it. The constructor asks the kernel for
 * port access, so it has to run before the first read.
 */
#include "pci/pci_access.h"

#include "platform/ports.h"

namespace {

const uint32_t kEnableBit = 0x80000000u;
const uint8_t kVendorIdOffset = 0x00;
const uint8_t kDeviceIdOffset = 0x02;
const uint8_t kBaseAddress0Offset = 0x10;
const uint8_t kInterruptLineOffset = 0x3C;
const uint16_t kNoDevice = 0xFFFF;
const uint8_t kSlotCount = 32;

}  // namespace

PciAccess::PciAccess() { syscall_get_io(); }

// Device 3 on bus 0, function 0, offset 0x3C gives 0x80000000 | 0x1800 | 0x3C = 0x8000183C. The
// masks keep a device or function number that is too large out of the neighbouring fields.
uint32_t PciAccess::addressWord(uint8_t bus, uint8_t device, uint8_t function, uint8_t offset) {
    return kEnableBit | (static_cast<uint32_t>(bus) << 16) | (static_cast<uint32_t>(device & 0x1F) << 11) |
           (static_cast<uint32_t>(function & 0x07) << 8) | (offset & 0xFCu);
}

uint32_t PciAccess::access(uint8_t bus, uint8_t device, uint8_t function, uint8_t offset, uint8_t width) {
    const uint32_t address = addressWord(bus, device, function, offset);
    // The address word selects a whole 32-bit register, so the low two offset bits pick the bytes
    // at the data port: offset 0x02 is read at 0xCFE.
    const uint16_t dataPort = static_cast<uint16_t>(PCI_CONFIG_DATA + (offset & 3));
    uint32_t value = 0xFFFFFFFFu;
    outp32(PCI_CONFIG_ADDRESS, address);
    if (width == 1) {
        value = inp8(dataPort);
    } else if (width == 2) {
        value = inp16(dataPort);
    } else if (width == 4) {
        value = inp32(dataPort);
    }
    outp32(PCI_CONFIG_ADDRESS, address & ~kEnableBit);
    return value;
}

uint32_t PciAccess::readConfig(uint8_t bus, uint8_t device, uint8_t function, uint8_t offset, uint8_t width) {
    return access(bus, device, function, offset, width);
}

PciDeviceInfo PciAccess::findDevice(uint16_t vendorId, uint16_t deviceId) {
    PciDeviceInfo info;
    info.notFound = 1;
    info.deviceNumber = 0;
    info.vendorId = 0;
    info.deviceId = 0;
    info.baseAddress = 0;
    info.irqLine = 0;
    for (uint8_t slot = 0; slot < kSlotCount; ++slot) {
        const uint16_t vendor = static_cast<uint16_t>(access(0, slot, 0, kVendorIdOffset, 2));
        // An empty slot reads as all ones, so its device id is not asked for.
        if (vendor == kNoDevice) continue;
        const uint16_t device = static_cast<uint16_t>(access(0, slot, 0, kDeviceIdOffset, 2));
        if (vendor != vendorId || device == kNoDevice || device != deviceId) continue;
        info.notFound = 0;
        info.deviceNumber = slot;
        info.vendorId = vendor;
        info.deviceId = deviceId;
        info.baseAddress = access(0, slot, 0, kBaseAddress0Offset, 4);
        info.irqLine = access(0, slot, 0, kInterruptLineOffset, 1);
        return info;
    }
    return info;
}
