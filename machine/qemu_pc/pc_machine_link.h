// The Tarn PC in QEMU as a MachineLink: the same monitor and browser page
// as the hosted machine, driving QEMU. Keys and the mouse go in through QMP
// (input-send-event: key numbers, Pause as its own key, PS/2 motion), the
// screen comes from QEMU's VNC server, the console and the kernel log from
// COM1, and processes, start, kill, send and klog are commands of the PC
// kernel's test console on COM2, and so is the message trace (the kernel's
// ring, read back by trace_lines.h).
#pragma once

#include <stdint.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "machine/kernel/console_log.h"
#include "machine/link/machine_link.h"
#include "machine/qemu_pc/pointer_moves.h"
#include "machine/qemu_pc/qemu_process.h"
#include "machine/qemu_pc/qmp_channel.h"
#include "machine/qemu_pc/stream_lines.h"
#include "machine/qemu_pc/test_console_client.h"
#include "machine/qemu_pc/vnc_screen.h"

namespace tarn {

class PcMachineLink : public MachineLink {
public:
    // Input batches go to QEMU this far apart, so that the PC's keyboard
    // and mouse queues (16 bytes) drain between them.
    static constexpr int kInputGapMs = 4;
    static constexpr size_t kKeyEventsPerBatch = 2;
    // The largest motion of one PS/2 packet, per axis.
    static constexpr int kMaxStep = 120;
    // How often the process list is asked for, to tell the page of changes.
    static constexpr int kProcessPollMs = 1000;
    // A process list this young answers `info processes` without asking again.
    static constexpr uint64_t kFreshProcessesMs = 150;
    // The longest wait for a trace to come over COM2 (the test console's
    // client gives up on an answer after twice its own wait).
    static constexpr int kTraceAnswerMs = 2 * TestConsoleClient::kAnswerMs;

    PcMachineLink(EventLoop& loop, QemuOptions options);
    ~PcMachineLink() override;

    // Starts QEMU and connects to it; false with the reason.
    bool start(std::string& error);
    // "boot finished" on COM1 (after every boot).
    void onBootFinished(std::function<void()> booted) { booted_ = std::move(booted); }
    // Asks QEMU to end, and makes sure it does.
    void shutdown();
    const QemuProcess& qemu() const { return qemu_; }

    EventLoop& loop() override { return loop_; }
    void addObserver(KernelObserver* observer) override;
    void removeObserver(KernelObserver* observer) override;
    bool has(MachineFeature feature) const override;
    std::vector<std::string> about() const override;

    std::vector<ProcessView> processes() const override;
    std::vector<ConsoleLine> consoleLines() const override;
    std::vector<ConsoleLine> consoleLinesAfter(uint64_t sequence) const override;
    std::vector<std::string> kernelLog() const override;

    FramebufferView framebuffer() const override { return screen_.view(); }
    // The PC composes its windows into its own framebuffer.
    std::vector<WindowView> windows() const override { return {}; }
    void composeScreen(std::vector<uint8_t>& rgb) const override;
    bool screendump(const std::string& path, std::string& error) override;

    bool pushScanCodes(const uint8_t* bytes, size_t count, std::string& error) override;
    void pointerEvent(int x, int y, int button, PointerAction action) override;
    int startProgram(const std::string& path, uint32_t* thread) override;
    bool endProgram(uint32_t thread) override;
    bool resetSystem(std::string& error) override;

    std::string pciText() const override;
    int sendMessage(uint32_t to, const MessageInfo& message) override;
    bool startTrace(std::string& error) override;
    bool stopTrace(TraceLog& log, std::string& error) override;
    // Kept here, not asked for: the page asks at every poll, and COM2 is
    // tarn-pc's alone, so only this link starts or stops the PC's trace.
    bool traceRunning() const override { return traceRunning_; }

private:
    void onConsoleLine(const std::string& line);
    void onQmpEvent(const nlohmann::json& event);
    void rebooted();
    void queueInput(nlohmann::json events);
    void sendInput();
    void pollProcesses();
    // Takes a "ps" answer; true when the list differs from the one before.
    bool takeProcesses(const TestConsoleAnswer& answer) const;
    void notifyProcesses();

    EventLoop& loop_;
    QemuOptions options_;
    QemuProcess qemu_;
    std::unique_ptr<StreamLines> com1_;
    std::unique_ptr<TestConsoleClient> com2_;
    std::unique_ptr<QmpChannel> qmp_;
    std::unique_ptr<StreamLines> display_;  // QEMU's curses display, dropped
    VncScreen screen_;
    ConsoleLog console_;
    KernelLog klog_;
    std::vector<KernelObserver*> observers_;
    std::function<void()> booted_;

    std::deque<nlohmann::json> input_;  // batches of input events not sent yet
    uint64_t inputTimer_ = 0;
    uint64_t lastInputMs_ = 0;
    PointerMoves pointer_;
    uint32_t buttons_ = 0;  // bit per button held

    mutable std::vector<ProcessView> processes_;
    mutable uint64_t processesMs_ = 0;
    uint64_t pollTimer_ = 0;
    bool polling_ = false;
    bool stopping_ = false;
    bool traceRunning_ = false;
};

}  // namespace tarn
