// PCI configuration mechanism #1 (ports 0xCF8/0xCFC), for the kernel's own
// look at the display adapter. Programs reach PCI through the ports.
#pragma once

#include <stdint.h>

namespace kernel {

uint32_t pciRead(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset);
// The first function 0 on bus 0 with this vendor and device id; false when none.
bool pciFind(uint16_t vendor, uint16_t deviceId, uint32_t& slot);

}  // namespace kernel
