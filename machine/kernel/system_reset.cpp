// Starting the boot programs, at boot and again at a system reset.
#include <string.h>

#include "machine/kernel/kernel.h"

namespace tarn {

void Kernel::startBootPrograms() {
    if (options_.init) {
        const int r = spawn("/SERVERS/INIT", 0, THREAD_NONE);
        if (r != 0) kernelLine("cannot start /SERVERS/INIT (code " + std::to_string(r) + ")");
    }
    uint32_t monitor = THREAD_NONE;
    const int r = spawn("/SERVERS/MONITOR.BIN", 0, THREAD_NONE, &monitor);
    monitorThread_ = monitor;
    if (r != 0) {
        kernelLine("cannot start /SERVERS/MONITOR.BIN (code " + std::to_string(r) + "); booting without it");
        bootFinished_ = true;
        if (bootCallback_) bootCallback_();
    }
}

bool Kernel::resetSystem() {
    if (!bootFinished_ || shuttingDown_) return false;
    kernelLine("system reset: ending every program and booting again");
    for (auto& entry : processes_) {
        Process& p = *entry.second;
        if (!p.ended) endProcess(p, "ended by a system reset");
    }
    // The controller forgets the bytes that waited, the screen goes black.
    while (!keyboard_.drained()) keyboard_.read(KeyboardController::kDataPort, 1);
    lineLowered();
    if (framebuffer_) memset(framebuffer_->memory(), 0, framebuffer_->size());
    // The first boot's callback (the monitor, the display) has run; the new
    // boot finishes quietly when MONITOR.BIN says so.
    bootCallback_ = nullptr;
    bootFinished_ = false;
    startBootPrograms();
    return true;
}

}  // namespace tarn
