// Access to the PCI configuration space through configuration mechanism #1:
// an address word written to CONFIG_ADDRESS selects bus, device, function and
// register; the value is then read at CONFIG_DATA.
#pragma once

#include <stdint.h>

#include "pci/pci_device_info.h"

const uint16_t PCI_CONFIG_ADDRESS = 0xCF8;
const uint16_t PCI_CONFIG_DATA = 0xCFC;

class PciAccess {
public:
    // Gains port access from the kernel.
    PciAccess();
    ~PciAccess() {}

    // One configuration read of width 1, 2 or 4 bytes (1 and 2 zero-extended).
    // Any other width reads nothing and gives 0xFFFFFFFF; the address word is
    // still written with the enable bit set and then cleared.
    uint32_t readConfig(uint8_t bus, uint8_t device, uint8_t function, uint8_t offset, uint8_t width);

    // Searches bus 0, function 0, slots 0..31 in order for the first device
    // with these ids. Device id 0xFFFF never matches.
    PciDeviceInfo findDevice(uint16_t vendorId, uint16_t deviceId);

    // The address word for a register, enable bit set.
    static uint32_t addressWord(uint8_t bus, uint8_t device, uint8_t function, uint8_t offset);

private:
    // Address write, data read, address write with the enable bit clear.
    uint32_t access(uint8_t bus, uint8_t device, uint8_t function, uint8_t offset, uint8_t width);
};
