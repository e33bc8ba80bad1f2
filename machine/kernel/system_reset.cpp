// Booting the system's programs, at boot and again on a reset.
#include <string.h>

#include "machine/kernel/kernel.h"

namespace tarn {

int Kernel::startBootPrograms() {
    if (options_.init) {
        const int r = spawn("/SERVERS/INIT", 0, THREAD_NONE);
        if (r != 0) kernelLine("cannot start /SERVERS/INIT (code " + std::to_string(r) + ")");
    }
    uint32_t monitor = THREAD_NONE;
    const int r = spawn("/SERVERS/MONITOR.BIN", 0, THREAD_NONE, &monitor);
    if (r != 0) kernelLine("cannot start /SERVERS/MONITOR.BIN (code " + std::to_string(r) + ")");
    monitorThread_ = monitor;
    return r;
}

void Kernel::systemReset() {
    // During boot MONITOR.BIN's end would count as the end of the boot.
    if (shuttingDown_ || !bootFinished_) return;
    kernelLine("system reset");
    // Every program ends as `kill` ends one; their windows, regions and
    // interrupt lines go with them.
    for (auto& entry : processes_)
        if (alive(entry.second.get())) endProcess(*entry.second, "reset");
    // Keys typed before the reset are not for the new system.
    while (!keyboard_.drained()) keyboard_.read(KeyboardController::kDataPort, 8);
    memset(framebuffer_->memory(), 0, framebuffer_->size());
    startBootPrograms();
}

}  // namespace tarn
