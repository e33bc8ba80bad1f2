// The kernel's start and end, its logs and what it shows its observers.
#include "machine/kernel/kernel.h"

#include <signal.h>
#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <sys/wait.h>

#include <algorithm>

namespace tarn {

// Wires the parts together; whatever can fail on the host waits for boot, which can report it. The
// kernel passes itself to the keyboard as its interrupt line and to the window manager as its
// memory and event sink, so those parts call back without knowing Kernel.
Kernel::Kernel(const MachineOptions& options, EventLoop& loop)
    : options_(options),
      loop_(loop),
      keyboard_(static_cast<InterruptLine&>(*this)),
      windows_(static_cast<core::WindowMemory&>(*this), static_cast<core::WindowEvents&>(*this)) {
    ports_.attach(keyboard_);
    ports_.attach(pci_);
    keyboard_.setLog([this](const std::string& text) { kernelLine(text); });
}

// Programs are ended first, while everything they use still exists. The loop is only referenced
// and may live on, and its signal watch calls into this object, so that watch and the timers are
// taken out before the members go.
Kernel::~Kernel() {
    shutdown();
    if (signalFd_) loop_.unwatch(signalFd_.get());
    if (presentTimer_) loop_.cancelTimer(presentTimer_);
    if (rescueTimer_) loop_.cancelTimer(rescueTimer_);
}

// Stops at the first step that fails, with the reason in error; the destructor copes with a
// half-done boot, since it tests what was set up. Boot programs start last, when sandbox,
// framebuffer, PCI devices and signal watch are all in place.
bool Kernel::boot(std::string& error) {
    loader_ = std::make_unique<ProgramLoader>(options_.root, options_.apps);
    if (!loader_->valid()) {
        error = "cannot open the root folder " + options_.root +
                (options_.apps.empty() ? "" : " or the programs folder " + options_.apps);
        return false;
    }
    sandbox_ = std::make_unique<Sandbox>(
        loop_, [this](pid_t pid, const std::string& call) { badSystemCall(pid, call); },
        [this](const std::string& line) {
            kernelLogLine(line);
            kernelLine(line);
        });
    std::string confinement;
    sandbox_->setLimits(options_.limits);
    // The limits' way is chosen before the launcher starts, so that it
    // starts once, with the limits of that way.
    const std::string limitsWay = options_.sandbox ? sandbox_->useCgroups() : "";
    if (!sandbox_->prepare(options_.root, options_.apps, options_.sandbox, confinement, error)) return false;
    kernelLogLine(confinement);
    if (sandbox_->launcherPid() > 0)
        kernelLogLine("tarn-launch[" + std::to_string(sandbox_->launcherPid()) + "] makes every program's process");
    if (options_.sandbox) kernelLogLine(programLimitsLine(options_.limits, setOwnOomScore(kKernelOomScore)));
    if (options_.sandbox) kernelLogLine(limitsWay);
    // Widened to size_t before multiplying, so the product is not computed in int.
    const size_t fbBytes = static_cast<size_t>(kScreenWidth) * kScreenHeight * core::bytesPerPixel(options_.bpp);
    framebuffer_ = std::make_unique<SharedRegion>("tarn-framebuffer", fbBytes);
    if (!framebuffer_->valid()) {
        error = "cannot make the framebuffer";
        return false;
    }
    if (options_.defaultPci) pci_.addDefaultBoard();
    for (const std::string& spec : options_.pciDevices) {
        std::string why;
        if (!pci_.addDevice(spec, why)) {
            error = "--pci-device " + spec + ": " + why;
            return false;
        }
    }
    if (options_.pciFromHost) {
        std::string why;
        if (!pci_.loadFromHost(why)) {
            error = "--pci-from-host: " + why;
            return false;
        }
    }

    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGCHLD);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    // Blocked first, because a signal left unblocked would take its default action, SIGTERM ending
    // the kernel, instead of waiting to be read from the signalfd.
    sigprocmask(SIG_BLOCK, &set, nullptr);
    // Writing to a program that has just gone then fails with an error instead of killing the
    // kernel.
    signal(SIGPIPE, SIG_IGN);
    signalFd_.reset(signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
    if (!signalFd_) {
        error = "cannot watch signals";
        return false;
    }
    loop_.watch(signalFd_.get(), EPOLLIN, [this](uint32_t) { onSignal(); });
    loop_.setBusyPoll([this] { return pollChannels(); }, [this](bool asleep) { setChannelsAsleep(asleep); });

    startBootPrograms();
    return true;
}

void Kernel::shutdown() {
    // Runs once: a later call, such as the destructor's, returns here.
    if (shuttingDown_) return;
    shuttingDown_ = true;
    for (auto& entry : processes_) {
        Process& p = *entry.second;
        // A reaped pid is skipped, as the host may have given its number to another process.
        if (p.pid > 0 && !p.reaped) kill(p.pid, SIGKILL);
    }
    // Waiting starts only after all have been signalled, so the programs die side by side and one
    // wait does not hold up the next kill.
    for (auto& entry : processes_) {
        Process& p = *entry.second;
        if (p.pid > 0 && !p.reaped) {
            waitpid(p.pid, nullptr, 0);
            p.reaped = true;
        }
        closeWatched(p.socket);
        closeWatched(p.stdoutPipe);
        closeWatched(p.stderrPipe);
        p.ended = true;
    }
}

// Goes to the console, under the kernel's own thread number; kernelLogLine writes the separate
// kernel log. Observers must not add or remove observers from inside these calls, as the list is
// being walked.
void Kernel::kernelLine(const std::string& text) {
    const ConsoleLine& line = console_.add(kKernelThread, "kernel", text);
    for (KernelObserver* o : observers_) o->consoleLineAdded(line);
}

void Kernel::kernelLogLine(const std::string& text) {
    klog_.add(text);
    for (KernelObserver* o : observers_) o->kernelLogLineAdded(text);
}

void Kernel::consoleFromProgram(Process& p, const std::string& text) {
    const ConsoleLine& line = console_.add(p.thread, p.name, text);
    for (KernelObserver* o : observers_) o->consoleLineAdded(line);
}

std::vector<std::string> Kernel::programNames(const std::string& folder) const {
    // Before boot has made the loader there are no programs to list, so the answer is empty.
    return loader_ ? loader_->list(folder) : std::vector<std::string>();
}

bool Kernel::idle() const {
    if (!keyboard_.drained()) return false;
    for (const auto& entry : processes_) {
        const Process& p = *entry.second;
        // Mail left behind by an ended program will not be read, so it must not keep the machine
        // from counting as idle.
        if (p.ended) continue;
        if (p.mailbox.size() != 0 || p.tookMessage) return false;
    }
    return true;
}

// ---- hooks ----

void Kernel::addObserver(KernelObserver* observer) { observers_.push_back(observer); }

// Takes out every entry of this observer, if it was added twice; an unknown one changes nothing.
// The observer itself is not deleted.
void Kernel::removeObserver(KernelObserver* observer) {
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

void Kernel::notifyProcesses() {
    for (KernelObserver* o : observers_) o->processesChanged();
}

void Kernel::notifyWindows() {
    for (KernelObserver* o : observers_) o->windowsChanged();
}

std::vector<ProcessView> Kernel::processes() const {
    std::vector<ProcessView> out;
    for (const auto& entry : processes_) {
        const Process& p = *entry.second;
        ProcessView v;
        v.thread = p.thread;
        v.name = p.name;
        v.path = p.path;
        v.parent = p.parent;
        // Ended is tested first, so a program that died while waiting is not shown as receiving.
        v.state = p.ended ? "ended" : p.waiting() ? "receiving" : "running";
        // The exit status wins, then the end reason, then "?": with an empty status and the reason
        // "killed" the view says "killed". A live program gets an empty text.
        v.exitStatus = p.ended ? (p.exitStatus.empty() ? (p.endReason.empty() ? "?" : p.endReason) : p.exitStatus) : "";
        out.push_back(v);
    }
    return out;
}

std::vector<ConsoleLine> Kernel::consoleLines() const {
    return std::vector<ConsoleLine>(console_.lines().begin(), console_.lines().end());
}

std::vector<std::string> Kernel::kernelLog() const {
    return std::vector<std::string>(klog_.lines().begin(), klog_.lines().end());
}

// Without a framebuffer the view is returned as initialized. Otherwise it points into the shared
// region without copying, so it is good only while the kernel keeps that region.
FramebufferView Kernel::framebuffer() const {
    FramebufferView v{};
    if (!framebuffer_) return v;
    v.memfd = framebuffer_->fd();
    v.pixels = framebuffer_->memory();
    v.width = kScreenWidth;
    v.height = kScreenHeight;
    v.bpp = options_.bpp;
    v.bytes = framebuffer_->size();
    return v;
}

bool Kernel::pushScanCodes(const uint8_t* bytes, size_t count) { return keyboard_.push(bytes, count); }

int Kernel::startProgram(const std::string& path) { return spawn(path, 0, monitorThread_); }

}  // namespace tarn
