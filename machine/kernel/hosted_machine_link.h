// The hosted kernel as a MachineLink: what the monitor and the browser
// display reach it through. A thin layer over Kernel's own methods.
#pragma once

#include "machine/kernel/kernel.h"
#include "machine/link/machine_link.h"

namespace tarn {

// Holds no machine state of its own, so every answer is the kernel's at the moment of the call.
// The kernel is neither owned nor copied: it must outlive the link.
class HostedMachineLink : public MachineLink {
public:
    explicit HostedMachineLink(Kernel& kernel) : kernel_(kernel) {}

    // The loop the kernel itself runs on, so a caller's timers and watches share its one thread
    // and need no locks.
    EventLoop& loop() override { return kernel_.loop(); }
    void addObserver(KernelObserver* observer) override { kernel_.addObserver(observer); }
    void removeObserver(KernelObserver* observer) override { kernel_.removeObserver(observer); }
    bool has(MachineFeature feature) const override;
    std::vector<std::string> about() const override;

    std::vector<ProcessView> processes() const override { return kernel_.processes(); }
    // Copies the whole log at each call; a caller that asks repeatedly is better served by
    // consoleLinesAfter, which copies the new lines alone.
    std::vector<ConsoleLine> consoleLines() const override { return kernel_.consoleLines(); }
    std::vector<ConsoleLine> consoleLinesAfter(uint64_t sequence) const override;
    std::vector<std::string> kernelLog() const override { return kernel_.kernelLog(); }

    FramebufferView framebuffer() const override { return kernel_.framebuffer(); }
    std::vector<WindowView> windows() const override { return kernel_.windows(); }
    void composeScreen(std::vector<uint8_t>& rgb) const override { kernel_.composeScreen(rgb); }
    bool screendump(const std::string& path, std::string& error) override;

    bool pushScanCodes(const uint8_t* bytes, size_t count, std::string& error) override;
    void pointerEvent(int x, int y, int button, PointerAction action) override {
        kernel_.pointerEvent(x, y, button, action);
    }
    int startProgram(const std::string& path, uint32_t* thread) override;
    bool endProgram(uint32_t thread) override { return kernel_.killThread(thread); }
    bool resetSystem(std::string& error) override;

    bool fbdump(const std::string& path, std::string& error) override;
    bool closeWindow(uint32_t id) override { return kernel_.windowManager().requestClose(id); }
    std::string pciText() const override { return kernel_.pci().describe(); }
    int sendMessage(uint32_t to, const MessageInfo& message) override;
    // Settled means the keyboard is drained and no live program has a message queued or taken; a
    // program that merely computes does not count against it.
    bool settled() const override { return kernel_.idle(); }
    long hostPid(uint32_t thread) const override { return kernel_.hostPid(thread); }
    void consoleNote(const std::string& line) override { kernel_.kernelLine(line); }
    std::vector<std::string> programNames(const std::string& folder) const override {
        return kernel_.programNames(folder);
    }
    // Cannot fail here: the error text is left untouched. Whether a trace is running already is
    // for the caller to ask first through traceRunning, as the page's button does.
    bool startTrace(std::string&) override {
        kernel_.startTrace();
        return true;
    }
    // False when no trace is running, with the reason in error.
    bool stopTrace(TraceLog& log, std::string& error) override;
    bool traceRunning() const override { return kernel_.traceRunning(); }

private:
    Kernel& kernel_;
};

}  // namespace tarn
