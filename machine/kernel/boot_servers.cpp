// The boot servers come back: a server MONITOR.BIN started during boot
// (keyboard_server, shell_server) that fails (a signal, a fault the kernel
// ended it for, an exit code other than 0) is started again, after a back-off that grows while it keeps ending soon
// after its start. The servers booted after it are started afresh too, in
// boot order, so that they find the new one (a fresh shell registers with
// the new keyboard server). Each start says so in the kernel log.
#include <algorithm>

#include "machine/kernel/kernel.h"

namespace tarn {

namespace {

// The reasons of ends someone asked for (the monitor's or the display's
// kill, a system reset), which leave the server ended; so does exit code 0,
// the server's own choice (a shell that handed the console to another).
const char* const kAskedEnds[] = {"killed", "ended by a system reset"};

bool asked(const Process& p) {
    return p.exitStatus == "0" || std::any_of(std::begin(kAskedEnds), std::end(kAskedEnds),
                                              [&](const char* reason) { return p.endReason == reason; });
}

std::string endText(const std::string& status) {
    const bool number = !status.empty() && std::all_of(status.begin(), status.end(), ::isdigit);
    return number ? "exit code " + status : status;
}

}  // namespace

void Kernel::noteBootServer(const std::string& path, uint32_t thread) {
    BootServer s;
    s.path = path;
    s.thread = thread;
    s.backoff.started(EventLoop::nowMs());
    bootServers_.push_back(s);
}

void Kernel::forgetBootServers() {
    for (BootServer& s : bootServers_)
        if (s.timer) loop_.cancelTimer(s.timer);
    bootServers_.clear();
}

void Kernel::bootServerEnded(const Process& p) {
    auto it = std::find_if(bootServers_.begin(), bootServers_.end(),
                           [&](const BootServer& s) { return s.thread == p.thread; });
    if (it == bootServers_.end()) return;
    BootServer& s = *it;
    s.thread = THREAD_NONE;
    if (shuttingDown_ || asked(p)) return;
    const int delay = s.backoff.ended(EventLoop::nowMs());
    const size_t index = static_cast<size_t>(it - bootServers_.begin());
    const std::string line = p.label() + " ended: " + endText(p.exitStatus);
    if (s.timer) loop_.cancelTimer(s.timer);
    s.timer = loop_.addTimer(delay, [this, index, line] { restartBootServers(index, line); });
}

void Kernel::restartBootServers(size_t i, const std::string& line) {
    if (i >= bootServers_.size()) return;
    bootServers_[i].timer = 0;
    if (shuttingDown_ || bootServers_[i].thread != THREAD_NONE) return;
    const std::string name = bootServers_[i].path.substr(bootServers_[i].path.rfind('/') + 1);
    // The later servers may hold on to the one that ended: they start afresh.
    for (size_t j = i + 1; j < bootServers_.size(); ++j) {
        BootServer& later = bootServers_[j];
        if (later.timer) loop_.cancelTimer(later.timer);
        later.timer = 0;
        Process* q = find(later.thread);
        later.thread = THREAD_NONE;
        if (alive(q)) endProcess(*q, "ended by the kernel (" + name + " started again)");
    }
    for (size_t j = i; j < bootServers_.size(); ++j) {
        BootServer& s = bootServers_[j];
        uint32_t thread = THREAD_NONE;
        const int r = spawn(s.path, 0, monitorThread_, &thread);
        const std::string what = j == i ? line : s.path.substr(s.path.rfind('/') + 1) + " after " + name;
        if (r != LoadStarted) {
            // Tried again later; the servers after it wait for it.
            kernelLogLine(what + "; cannot start it again (code " + std::to_string(r) + "), trying later");
            s.timer = loop_.addTimer(kBootServerRestart.maxMs, [this, j, what] { restartBootServers(j, what); });
            return;
        }
        s.thread = thread;
        s.backoff.started(EventLoop::nowMs());
        const Process* p = find(thread);
        kernelLogLine(what + "; started again as " + (p ? p->label() : s.path));
    }
}

}  // namespace tarn
