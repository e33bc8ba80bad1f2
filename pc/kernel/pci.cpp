/*
 * Reads PCI configuration space by writing an address to one port and fetching the dword from
 * another, and scans the 32 devices of bus 0 for an id pair.
 */
#include "pci.h"

#include "cpu.h"

namespace kernel {

uint32_t pciRead(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset) {
    // The offset is rounded down to a dword: 0x0E reads the one at 0x0C.
    outl(0xCF8, 0x80000000u | (bus << 16) | (device << 11) | (function << 8) | (offset & 0xFC));
    return inl(0xCFC);
}

bool pciFind(uint16_t vendor, uint16_t deviceId, uint32_t& slot) {
    for (uint32_t device = 0; device < 32; ++device) {
        const uint32_t id = pciRead(0, device, 0, 0);
        if ((id & 0xFFFF) == vendor && (id >> 16) == deviceId) {
            slot = device;
            return true;
        }
    }
    return false;
}

}  // namespace kernel
