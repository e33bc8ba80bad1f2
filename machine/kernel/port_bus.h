// The machine's I/O port bus: each port belongs to at most one device;
// a port nobody claims reads as all ones and ignores writes.
#pragma once

#include <stdint.h>

#include <vector>

#include "machine/devices/port_device.h"

namespace tarn {

class PortBus {
public:
    void attach(PortDevice& device) { devices_.push_back(&device); }
    // width is 8, 16 or 32 (checked by the caller); values are cut to it.
    uint32_t read(uint16_t port, int width) const;
    void write(uint16_t port, int width, uint32_t value) const;

    static bool validWidth(uint32_t width) { return width == 8 || width == 16 || width == 32; }

private:
    PortDevice* deviceAt(uint16_t port) const;
    static uint32_t mask(int width) { return width == 32 ? 0xFFFFFFFFu : (1u << width) - 1; }

    std::vector<PortDevice*> devices_;
};

}  // namespace tarn
