// Port accesses of programs that asked for I/O rights, on the port bus.
#include <stdio.h>

#include "machine/kernel/kernel.h"

namespace tarn {

void Kernel::portRequest(Process& p, const proto::Request& r) {
    const uint32_t port = r.a[0], width = r.a[1];
    if (port > 0xFFFF || !PortBus::validWidth(width)) return malformed(p, "a bad port access");
    if (!p.ioGranted) {
        char line[160];
        snprintf(line, sizeof line, "general protection fault: %s accessed port 0x%x without I/O permission",
                 p.label().c_str(), port);
        kernelLine(line);
        endProcess(p, "general protection fault");
        return;
    }
    const auto at = static_cast<uint16_t>(port);
    uint32_t value = 0;
    if (r.op == proto::OpPortIn)
        value = ports_.read(at, static_cast<int>(width));
    else
        ports_.write(at, static_cast<int>(width), r.a[2]);
    lineLowered();  // a device read empty by polling no longer interrupts for it
    answer(p, 0, value);
}

}  // namespace tarn
