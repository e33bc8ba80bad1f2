/*
 * Asks the attached devices in order for the first that claims a port, and cuts values to the
 * access width both ways; an unclaimed 8-bit read gives 0xFF.
 */
#include "machine/kernel/port_bus.h"

namespace tarn {

PortDevice* PortBus::deviceAt(uint16_t port) const {
    for (PortDevice* d : devices_)
        if (d->claims(port)) return d;
    return nullptr;
}

uint32_t PortBus::read(uint16_t port, int width) const {
    PortDevice* device = deviceAt(port);
    return device ? device->read(port, width) & mask(width) : mask(width);
}

void PortBus::write(uint16_t port, int width, uint32_t value) const {
    if (PortDevice* device = deviceAt(port)) device->write(port, width, value & mask(width));
}

}  // namespace tarn
