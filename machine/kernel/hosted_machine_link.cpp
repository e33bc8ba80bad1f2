/*
 * Turns the monitor's and the display's requests into calls on one Kernel and puts its answers in
 * the form they expect. Where the kernel reports just true or false, the failure text is written
 * here, and pixels become PNG files here too. Requests that need a thread to act for are made in
 * the monitor's. Nothing is remembered between calls.
 */
#include "machine/kernel/hosted_machine_link.h"

#include <iterator>

#include "machine/kernel/compositor.h"
#include "machine/monitor/png_writer.h"

namespace tarn {

bool HostedMachineLink::has(MachineFeature) const {
    // The hosted kernel has every feature.
    return true;
}

std::vector<std::string> HostedMachineLink::about() const {
    return {"the hosted Tarn machine: every program a confined host process", "root " + kernel_.options().root};
}

std::vector<ConsoleLine> HostedMachineLink::consoleLinesAfter(uint64_t sequence) const {
    // Steps back over the new lines only, not over the whole log: waits
    // ask for them after every round of work.
    const auto& lines = kernel_.consoleLog().lines();
    auto first = lines.end();
    while (first != lines.begin() && std::prev(first)->sequence > sequence) --first;
    return std::vector<ConsoleLine>(first, lines.end());
}

bool HostedMachineLink::screendump(const std::string& path, std::string& error) {
    std::vector<uint8_t> rgb;
    kernel_.composeScreen(rgb);
    return writePng(path, rgb, Kernel::kScreenWidth, Kernel::kScreenHeight, error);
}

bool HostedMachineLink::fbdump(const std::string& path, std::string& error) {
    const FramebufferView fb = kernel_.framebuffer();
    std::vector<uint8_t> rgb;
    // Size and depth come from the framebuffer's own view, while screendump has the kernel compose
    // the screen.
    compose(FramebufferImage{fb.pixels, fb.width, fb.height, fb.bpp}, {}, rgb);
    return writePng(path, rgb, fb.width, fb.height, error);
}

bool HostedMachineLink::pushScanCodes(const uint8_t* bytes, size_t count, std::string& error) {
    if (kernel_.pushScanCodes(bytes, count)) return true;
    error = "the keyboard buffer is full";
    return false;
}

int HostedMachineLink::startProgram(const std::string& path, uint32_t* thread) {
    return kernel_.spawn(path, 0, kernel_.monitorThread(), thread);
}

bool HostedMachineLink::resetSystem(std::string& error) {
    if (kernel_.resetSystem()) return true;
    error = "the machine is still booting";
    return false;
}

bool HostedMachineLink::stopTrace(TraceLog& log, std::string& error) {
    if (kernel_.stopTrace(log)) return true;
    error = "no trace is running (trace start begins one)";
    return false;
}

int HostedMachineLink::sendMessage(uint32_t to, const MessageInfo& message) {
    return kernel_.deliver(to, message, kernel_.monitorThread());
}

}  // namespace tarn
