// The Tarn machine's kernel: the process table, one mailbox per thread, the
// program loader, shared regions, interrupts, the port bus with its devices,
// the framebuffer, the windows and the logs. Everything runs on the event
// loop's thread. The class is one, its code is split by concern: see
// extending.md for which file holds what.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "machine/devices/keyboard_controller.h"
#include "machine/devices/pci_config_space.h"
#include "machine/kernel/console_log.h"
#include "machine/kernel/kernel_trace.h"
#include "machine/kernel/machine_options.h"
#include "machine/kernel/port_bus.h"
#include "machine/kernel/process_table.h"
#include "machine/link/machine_link.h"
#include "machine/kernel/program_loader.h"
#include "machine/kernel/region_table.h"
#include "machine/kernel/restart_backoff.h"
#include "machine/kernel/sandbox.h"
#include "machine/kernel/shared_region.h"
#include "machine/kernel/unique_fd.h"
#include "machine/kernel/wake_placement.h"
#include "kernel_core/irq_lines.h"
#include "kernel_core/present_clock.h"
#include "kernel_core/window_manager.h"
#include "machine/tarnapi/kernel_protocol.h"
#include "platform/message_info.h"

namespace tarn {

class Kernel : private InterruptLine, private core::IrqHost, private core::WindowMemory, private core::WindowEvents {
public:
    static constexpr int kScreenWidth = 800;
    static constexpr int kScreenHeight = 600;
    static constexpr uint32_t kKernelThread = core::kKernelSender;  // sender of interrupts and window events
    // Ended programs whose entries (and status) stay in the process table;
    // older ones are forgotten, so the table does not grow with every start.
    static constexpr size_t kKeptEndedPrograms = 128;

    Kernel(const MachineOptions& options, EventLoop& loop);
    ~Kernel() override;

    // Devices, framebuffer, root folder; then starts INIT (with --init) and
    // MONITOR.BIN. false with error when the machine cannot run.
    bool boot(std::string& error);
    bool bootFinished() const { return bootFinished_; }
    void onBootFinished(std::function<void()> callback) { bootCallback_ = std::move(callback); }
    // Ends every program and waits for them.
    void shutdown();

    // Starts a program; its result code. parent THREAD_NONE for the kernel.
    int spawn(const std::string& path, int flag, uint32_t parent, uint32_t* thread = nullptr);
    // A message from another thread (stamped with from); 0 when queued.
    int deliver(uint32_t to, MessageInfo message, uint32_t from);
    bool killThread(uint32_t thread);
    // The host process of a thread, -1 for none.
    pid_t hostPid(uint32_t thread) const;
    uint32_t monitorThread() const { return monitorThread_; }
    // Keyboard drained, every mailbox empty, every thread that took a
    // message is back in receive (or has ended).
    bool idle() const;
    // The program files of a top folder of the root (with --apps' for APPS).
    std::vector<std::string> programNames(const std::string& folder) const;

    KeyboardController& keyboard() { return keyboard_; }
    PciConfigSpace& pci() { return pci_; }
    core::WindowManager& windowManager() { return windows_; }
    const ConsoleLog& consoleLog() const { return console_; }
    const KernelLog& kernelLogLines() const { return klog_; }
    // A line of the kernel's own in the console log.
    void kernelLine(const std::string& text);
    // A line in the kernel log.
    void kernelLogLine(const std::string& text);
    const MachineOptions& options() const { return options_; }

    // What HostedMachineLink shows of the kernel.
    EventLoop& loop() { return loop_; }
    void addObserver(KernelObserver* observer);
    void removeObserver(KernelObserver* observer);
    std::vector<ProcessView> processes() const;
    std::vector<ConsoleLine> consoleLines() const;
    std::vector<std::string> kernelLog() const;
    FramebufferView framebuffer() const;
    std::vector<WindowView> windows() const;
    void composeScreen(std::vector<uint8_t>& rgb) const;
    bool pushScanCodes(const uint8_t* bytes, size_t count);
    void pointerEvent(int x, int y, int button, PointerAction action);
    int startProgram(const std::string& path);
    bool endProgram(uint32_t thread) { return killThread(thread); }
    // Every program is ended, the keyboard and the framebuffer start afresh,
    // and INIT (with --init) and MONITOR.BIN start again, which boot the
    // servers. false while the first boot is still running. The monitor's
    // system_reset and the display's reset use it (system_reset.cpp).
    bool resetSystem();
    // The message trace (kernel_trace.cpp): start afresh, or hand out what
    // was recorded and stop (false when none runs).
    void startTrace();
    bool stopTrace(TraceLog& out) { return trace_.stop(out); }
    bool traceRunning() const { return trace_.running(); }

private:
    // InterruptLine (the devices)
    void raise(int irq) override;
    // core::IrqHost. The hosted lines have no mask: a device still holding
    // its line up fires again when the line opens.
    void maskLine(int) override {}
    void unmaskLine(int line) override;
    core::IrqDelivery offerInterrupt(uint32_t owner, const MessageInfo& message) override;
    bool threadAlive(uint32_t thread) override;
    void claimIrq(Process& p, uint32_t irq);
    // The device's line is down: the keyboard's once its bytes were read.
    void lineLowered();
    // Answers p's waiting receive with the message handed over to it.
    void answerHandedOver(Process& p);
    // Answers p's receive; v[0] carries the send of a combined request.
    void answerReceive(Process& p, int32_t result, const MessageInfo* message);

    // core::WindowMemory: surfaces are regions only their owner maps, front
    // images memfds the display maps.
    bool allocateSurface(uint32_t owner, size_t bytes, core::WindowPixels& out) override;
    bool allocateFront(size_t bytes, core::WindowPixels& out) override;
    void releaseSurface(const core::WindowPixels& surface) override;
    void releaseFront(const core::WindowPixels& front) override;
    // core::WindowEvents
    void windowEvent(uint32_t owner, uint32_t code, uint32_t arg1, uint32_t arg2, uint32_t arg3) override;
    void windowsChanged() override { notifyWindows(); }

    // INIT (with --init) and MONITOR.BIN; boot finishes when MONITOR.BIN says so.
    void startBootPrograms();

    // A server MONITOR.BIN started during boot. One that ends without being
    // asked to is started again, with the servers booted after it, which may
    // depend on it (boot_servers.cpp).
    // A server that ran 10 s ended steadily and starts again after 100 ms;
    // each quick end in a row doubles the pause, up to 30 s.
    static constexpr RestartBackoff::Rule kBootServerRestart{100, 30000, 10000, -1};
    struct BootServer {
        std::string path;
        uint32_t thread = THREAD_NONE;
        RestartBackoff backoff{kBootServerRestart};
        uint64_t timer = 0;
    };
    void noteBootServer(const std::string& path, uint32_t thread);
    // p, reaped, may be a boot server.
    void bootServerEnded(const Process& p);
    // Starts server i again (what ended is said in line), and those after it.
    void restartBootServers(size_t i, const std::string& line);
    void forgetBootServers();

    Process* find(uint32_t thread) { return processes_.find(thread); }
    const Process* find(uint32_t thread) const { return processes_.find(thread); }
    bool alive(const Process* p) const { return p != nullptr && !p->ended; }
    void watchProcess(Process& p);

    void onSocket(Process& p, uint32_t events);
    void onPipe(Process& p, bool stderrPipe);
    void onSignal();
    void reapChildren();
    // Drops the oldest ended entries beyond kKeptEndedPrograms.
    void forgetEndedPrograms() { processes_.forgetFinished(kKeptEndedPrograms); }
    // A zero-length packet or the end of the connection (recv gave 0).
    void onEmptyRead(Process& p);

    void handleRequest(Process& p, const uint8_t* data, size_t size);
    // The requests about programs and the machine (names, starts, logs, I/O).
    void programRequest(Process& p, const proto::Request& r, const std::string& text);
    void regionRequest(Process& p, const proto::Request& r);
    void kernelLogRequest(Process& p, const std::string& text);
    // p, pinned for its wake-up, gets its own CPUs back.
    void unpin(Process& p);
    void messageRequest(Process& p, const proto::Request& r, const MessageInfo& m);
    void openChannel(Process& p);
    // Takes a new request from p's channel; false when there is none.
    bool pollChannel(Process& p);
    bool pollChannels();
    void setChannelsAsleep(bool asleep);
    void answerOnChannel(Process& p, const proto::Answer& a, const MessageInfo* message);
    // Wakes a program found twice asleep on an answer it was not woken for
    // (a lost wake-up), and logs it; runs every kRescueCheckMs while answers
    // flow or a program is found so.
    void rescueStrandedWaiters();
    // OpPortIn / OpPortOut, from the socket or the channel.
    void portRequest(Process& p, const proto::Request& r);
    void closeChannel(Process& p);
    void malformed(Process& p, const char* what);
    void answer(Process& p, int32_t result, uint32_t v0 = 0, uint32_t v1 = 0, uint32_t v2 = 0,
                const MessageInfo* message = nullptr, UniqueFd fd = UniqueFd());
    void flushOutput(Process& p);
    void receive(Process& p, uint32_t from, uint32_t code, int32_t timeoutMs);
    void endProcess(Process& p, const std::string& reason);
    void badSystemCall(pid_t pid, const std::string& call);
    void closeWatched(UniqueFd& fd);
    void consoleFromProgram(Process& p, const std::string& text);

    void windowRequest(Process& p, const proto::Request& r, const std::string& text);
    // p's present waits for the next screen refresh.
    void awaitRefresh(Process& p);
    // Answers every present that waited for this screen refresh.
    void screenRefresh();
    void notifyProcesses();
    void notifyWindows();

    const MachineOptions options_;
    EventLoop& loop_;
    std::unique_ptr<ProgramLoader> loader_;
    std::unique_ptr<Sandbox> sandbox_;
    KeyboardController keyboard_;
    PciConfigSpace pci_;
    PortBus ports_;
    std::unique_ptr<SharedRegion> framebuffer_;
    RegionTable regions_;
    core::WindowManager windows_;
    std::map<uint32_t, std::unique_ptr<SharedRegion>> fronts_;  // the windows' front images
    uint32_t nextFront_ = 1;
    core::PresentClock presentClock_;
    uint64_t presentTimer_ = 0;
    ConsoleLog console_;
    KernelLog klog_;
    std::vector<KernelObserver*> observers_;
    WakePlacement placement_;

    ProcessTable processes_;
    std::vector<Process*> channelOwners_;  // live processes with a channel
    uint64_t rescueTimer_ = 0;             // the next rescue check, 0 for none
    bool answeredSinceRescueCheck_ = false;
    core::IrqLines irqLines_{*this};

    std::vector<BootServer> bootServers_;  // in boot order

    UniqueFd signalFd_;
    uint32_t monitorThread_ = THREAD_NONE;
    bool bootFinished_ = false;
    std::function<void()> bootCallback_;
    bool shuttingDown_ = false;
    KernelTrace trace_;
};

}  // namespace tarn
