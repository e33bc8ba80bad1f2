// The result of a PCI device search.
#pragma once

#include <stdint.h>

#include "platform/cstring.h"

struct PciDeviceInfo {
    int32_t notFound;             // 0 when a matching device was found, 1 when none was
    uint8_t deviceNumber;         // device number 0..31 on bus 0
    uint16_t vendorId;            // vendor id read from the device
    uint16_t deviceId;            // the device id searched for (equal to the device's)
    TarnAPI::CString vendorName;  // left empty by the search
    TarnAPI::CString deviceName;  // left empty by the search
    uint32_t baseAddress;         // raw base address register 0, flag bits included
    uint32_t irqLine;             // interrupt line register, an 8-bit value
};
