// The Tarn machine's kernel: the process table, one mailbox per thread, the
// program loader, shared regions, interrupts, the port bus with its devices,
// the framebuffer, the windows and the logs. Everything runs on the event
// loop's thread.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <array>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "machine/devices/keyboard_controller.h"
#include "machine/devices/pci_config_space.h"
#include "machine/kernel/console_log.h"
#include "machine/kernel/machine_options.h"
#include "machine/link/machine_link.h"
#include "machine/kernel/program_loader.h"
#include "machine/kernel/screen_clock.h"
#include "machine/kernel/sandbox.h"
#include "machine/kernel/shared_region.h"
#include "machine/kernel/wake_placement.h"
#include "machine/kernel/window_manager.h"
#include "machine/tarnapi/kernel_protocol.h"
#include "platform/message_info.h"

namespace tarn {

class Kernel : private InterruptLine {
public:
    static constexpr int kScreenWidth = 800;
    static constexpr int kScreenHeight = 600;
    static constexpr size_t kMailboxLimit = 1024;
    static constexpr uint32_t kKernelThread = 0;  // sender of interrupts and window events
    static constexpr int kIrqLines = 16;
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
    WindowManager& windowManager() { return windows_; }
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

private:
    struct OutPacket {
        std::vector<uint8_t> bytes;
        int fd = -1;  // sent with the packet, then closed
    };

    struct Process {
        uint32_t thread = 0;
        uint32_t parent = THREAD_NONE;
        std::string name;
        std::string path;
        pid_t pid = -1;
        bool ended = false;
        bool reaped = false;
        bool closedConnection = false;  // ended because it closed its kernel socket
        bool exiting = false;           // its socket closed as it exits: its own status is on the way
        std::string exitStatus;
        std::string endReason;  // set when the kernel ended it

        int socket = -1;
        std::deque<OutPacket> out;
        bool watchingOutput = false;  // EPOLLOUT asked for
        int stdoutPipe = -1;
        int stderrPipe = -1;
        LineSplitter stdoutLines;
        LineSplitter stderrLines;

        std::deque<MessageInfo> mailbox;
        bool tookMessage = false;
        bool waiting = false;
        uint32_t waitFrom = THREAD_NONE;
        uint32_t waitCode = 0;
        uint64_t waitTimer = 0;
        uint64_t waitSinceNs = 0;  // when the current receive began to wait, 0 for none
        WakePlacement::Pin pin;    // pinned to the kernel's CPU for a wake-up

        bool ioGranted = false;
        bool presentPending = false;  // a window present waits for the next screen refresh

        // The shared page for sends and receives (none until asked for).
        std::unique_ptr<SharedRegion> channelMemory;
        proto::MessageChannel* channel = nullptr;
        uint32_t channelSeen = 0;         // the last request number taken
        bool answerOnChannel = false;     // the request being answered came that way
        uint32_t channelAnswerSeq = 0;
    };

    struct Region {
        std::shared_ptr<SharedRegion> memory;
        uint32_t owner = 0;
        bool ownerOnly = false;  // window surfaces: only the owner maps them
        std::set<uint32_t> mappers;
    };

    // An interrupt line: one owner from its first claim until it ends. A
    // raised interrupt stays pending until the owner's mailbox takes it.
    struct IrqLine {
        uint32_t owner = THREAD_NONE;
        bool pending = false;
    };

    // InterruptLine
    void raise(int irq) override;
    void deliverInterrupt(int irq);
    void deliverPendingInterrupts(uint32_t owner);
    void claimIrq(Process& p, uint32_t irq);

    // INIT (with --init) and MONITOR.BIN; boot finishes when MONITOR.BIN says so.
    void startBootPrograms();

    Process* find(uint32_t thread);
    const Process* find(uint32_t thread) const;
    bool alive(const Process* p) const { return p != nullptr && !p->ended; }

    void onSocket(Process& p, uint32_t events);
    void onPipe(Process& p, int fd, uint32_t events);
    void onSignal();
    void reapChildren();
    // Drops the oldest ended entries beyond kKeptEndedPrograms.
    void forgetEndedPrograms();
    size_t livePrograms() const;
    // A zero-length packet or the end of the connection (recv gave 0).
    void onEmptyRead(Process& p);

    void handleRequest(Process& p, const uint8_t* data, size_t size);
    // p, pinned for its wake-up, gets its own CPUs back.
    void unpin(Process& p);
    void messageRequest(Process& p, const proto::Request& r, const MessageInfo& m);
    void openChannel(Process& p);
    // Takes a new request from p's channel; false when there is none.
    bool pollChannel(Process& p);
    bool pollChannels();
    void setChannelsAsleep(bool asleep);
    void answerOnChannel(Process& p, const proto::Answer& a, const MessageInfo* message);
    // OpPortIn / OpPortOut, from the socket or the channel.
    void portRequest(Process& p, const proto::Request& r);
    void closeChannel(Process& p);
    void malformed(Process& p, const char* what);
    void answer(Process& p, int32_t result, uint32_t v0 = 0, uint32_t v1 = 0, uint32_t v2 = 0,
                const MessageInfo* message = nullptr, int fd = -1);
    void flushOutput(Process& p);
    bool matches(const Process& p, const MessageInfo& m) const;
    void receive(Process& p, uint32_t from, uint32_t code, int32_t timeoutMs);
    void endProcess(Process& p, const std::string& reason);
    void badSystemCall(pid_t pid, const std::string& call);
    void closePipe(Process& p, int& fd);
    void consoleFromProgram(Process& p, const std::string& text);

    uint32_t registerRegion(std::shared_ptr<SharedRegion> memory, uint32_t owner, bool ownerOnly);
    void dropRegion(uint32_t handle);
    void regionOwnerEnded(uint32_t owner);
    void maybeDropOrphan(uint32_t handle);

    void windowRequest(Process& p, const proto::Request& r, const std::string& text);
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
    std::vector<PortDevice*> ports_;
    std::unique_ptr<SharedRegion> framebuffer_;
    WindowManager windows_;
    ScreenClock screenClock_;
    std::vector<uint32_t> presentWaiters_;
    ConsoleLog console_;
    KernelLog klog_;
    std::vector<KernelObserver*> observers_;
    WakePlacement placement_;

    std::map<uint32_t, std::unique_ptr<Process>> processes_;
    std::vector<Process*> channelOwners_;  // live processes with a channel
    uint32_t nextThread_ = 1;
    std::array<IrqLine, kIrqLines> irqLines_;
    std::map<uint32_t, Region> regions_;
    uint32_t nextRegion_ = 1;

    int signalFd_ = -1;
    uint32_t monitorThread_ = THREAD_NONE;
    bool bootFinished_ = false;
    std::function<void()> bootCallback_;
    bool shuttingDown_ = false;
};

}  // namespace tarn
