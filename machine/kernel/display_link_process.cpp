// The display's process: the kernel starts tarn-display, waits for its first
// word, reaps it the moment it ends and starts it again on the same port
// with the same token, so that open pages reconnect by themselves. A display
// that keeps ending is started again after a growing pause.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "machine/kernel/display_link.h"
#include "machine/kernel/event_loop.h"
#include "machine/kernel/spawn_signals.h"

extern char** environ;

namespace tarn {

using display::LinkKind;
using display::LinkMessage;

namespace {

std::string endText(int waitStatus) {
    if (WIFEXITED(waitStatus)) return "exit status " + std::to_string(WEXITSTATUS(waitStatus));
    if (!WIFSIGNALED(waitStatus)) return "ended";
    const int sig = WTERMSIG(waitStatus);
    const char* name = strsignal(sig);
    return "signal " + std::to_string(sig) + (name ? std::string(" (") + name + ")" : std::string());
}

// The token handed to a restarted display, in a memfd rather than its
// arguments (which every host user may read).
UniqueFd tokenMemfd(const std::string& token) {
    UniqueFd fd(memfd_create("tarn-display-token", MFD_CLOEXEC));
    if (!fd || write(fd.get(), token.data(), token.size()) != static_cast<ssize_t>(token.size())) return UniqueFd();
    return fd;
}

}  // namespace

std::string tokenOfPageAddress(const std::string& address) {
    // "http://127.0.0.1:PORT/TOKEN/"
    if (address.size() < 2 || address.back() != '/') return "";
    const size_t slash = address.rfind('/', address.size() - 2);
    if (slash == std::string::npos || slash < 8) return "";
    return address.substr(slash + 1, address.size() - slash - 2);
}

BrowserDisplayLink::~BrowserDisplayLink() {
    hooks_.removeObserver(this);
    for (uint64_t t : {timer_, processTimer_, endTimer_, restartTimer_, startTimer_})
        if (t != 0) hooks_.loop().cancelTimer(t);
    clearQueue();
    if (watching_) hooks_.loop().unwatch(link_.fd());
    // The display ends when its link closes; it is made sure of after a while.
    link_.close();
    if (pid_ > 0) {
        for (int i = 0; i < 100; ++i) {
            const pid_t r = waitpid(pid_, nullptr, WNOHANG);
            if (r == pid_ || r < 0) return;
            const timespec pause{0, 20 * 1000 * 1000};
            nanosleep(&pause, nullptr);
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

bool BrowserDisplayLink::start(const std::string& displayPath, const DisplayOptions& options, std::string& error) {
    displayPath_ = displayPath;
    options_ = options;
    if (!spawnDisplay(error) || !awaitListening(error)) return false;
    attach();
    return true;
}

bool BrowserDisplayLink::spawnDisplay(std::string& error) {
    int pair[2];
    if (!display::LinkChannel::makePair(pair[0], pair[1])) {
        error = "cannot make the display's link socket";
        return false;
    }
    UniqueFd mine(pair[0]), theirs(pair[1]);
    // Both handed-over descriptors sit above 4 so that neither dup2 below
    // overwrites the other; all are close-on-exec, so no program inherits them.
    theirs.raise();
    std::vector<std::string> args = {displayPath_, "--link-fd", "3"};
    UniqueFd token;
    if (!token_.empty()) {
        // Started again: the same port and token, so that open pages find it.
        token = tokenMemfd(token_);
        if (!token) {
            error = "cannot hand the display its token";
            return false;
        }
        token.raise();
        args.insert(args.end(), {"--listen", std::to_string(port_), "--token-fd", "4"});
    } else {
        // Without --listen the page is on 8080 or the next free port; an
        // explicit port is taken or the display fails (0: any free port).
        if (options_.listenPort < 0)
            args.insert(args.end(), {"--listen-from", std::to_string(kDefaultPort)});
        else
            args.insert(args.end(), {"--listen", std::to_string(options_.listenPort)});
        if (!options_.tokenFile.empty()) args.insert(args.end(), {"--token-file", options_.tokenFile});
    }
    args.insert(args.end(), {"--name", options_.machineName});
    posix_spawnattr_t attr;
    initSpawnSignals(attr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, theirs.get(), 3);
    if (token) posix_spawn_file_actions_adddup2(&actions, token.get(), 4);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid_, displayPath_.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        pid_ = -1;
        error = "cannot start " + displayPath_ + ": " + strerror(rc);
        return false;
    }
    link_.reset(mine.release());
    return true;
}

bool BrowserDisplayLink::awaitListening(std::string& error) {
    // The display's first word is where it listens, or why it cannot.
    pollfd p{link_.fd(), POLLIN, 0};
    LinkMessage message;
    if (poll(&p, 1, kStartMs) == 1 && link_.receive(message) == 1) {
        UniqueFd(std::exchange(message.fd, -1)).reset();  // the display passes none
        if (message.kind == LinkKind::Listening) {
            handle(message);
            return true;
        }
        if (message.kind == LinkKind::Failed) {
            error = "the browser display cannot start: " + message.payload;
            return false;
        }
    }
    error = "the browser display did not start";
    return false;
}

void BrowserDisplayLink::attach() {
    const int fd = link_.fd();
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    if (!watching_) watching_ = hooks_.loop().watch(fd, EPOLLIN, [this](uint32_t events) { onReady(events); });
    attached_ = true;
    backoff_.started(EventLoop::nowMs());
    // A fresh display knows nothing: every snapshot goes again, then the logs.
    sentProcesses_.clear();
    sentImages_.clear();
    sentApps_.clear();
    sentFramebuffer_ = FramebufferView{-1, nullptr, 0, 0, 0, 0};
    droppedLines_ = 0;
    hooks_.addObserver(this);
    sendFramebuffer();
    sendWindows();
    sendApps();
    sendProcesses();
    for (const ConsoleLine& line : hooks_.consoleLines()) consoleLineAdded(line);
    for (const std::string& line : hooks_.kernelLog()) kernelLogLineAdded(line);
    if (timer_ == 0) timer_ = hooks_.loop().addTimer(kCheckMs, [this] { check(); });
    if (processTimer_ == 0) processTimer_ = hooks_.loop().addTimer(kProcessPollMs, [this] { pollProcesses(); });
}

void BrowserDisplayLink::ended(const char* why) {
    if (watching_) hooks_.loop().unwatch(link_.fd());
    watching_ = false;
    const bool wasAttached = attached_;
    attached_ = false;
    starting_ = false;
    if (startTimer_ != 0) hooks_.loop().cancelTimer(std::exchange(startTimer_, 0));
    link_.close();
    clearQueue();
    hooks_.removeObserver(this);
    if (wasAttached) fprintf(stderr, "tarn-machine: the browser display %s\n", why);
    if (pid_ > 0 && endTimer_ == 0) awaitEnd(EventLoop::nowMs());
}

void BrowserDisplayLink::awaitEnd(uint64_t sinceMs) {
    // The link goes with the process, so the end is near: it is reaped as
    // soon as it is there; a display that lingers without its link is killed.
    endTimer_ = 0;
    int status = 0;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_ || (r < 0 && errno == ECHILD)) {
        pid_ = -1;
        displayEnded(status);
        return;
    }
    if (EventLoop::nowMs() - sinceMs >= static_cast<uint64_t>(kEndGraceMs)) kill(pid_, SIGKILL);
    endTimer_ = hooks_.loop().addTimer(20, [this, sinceMs] { awaitEnd(sinceMs); });
}

void BrowserDisplayLink::displayEnded(int waitStatus) {
    backoff_.ended(EventLoop::nowMs());
    // Only the first of a run of failed starts names how the running display ended.
    if (endText_.empty()) endText_ = endText(waitStatus);
    scheduleRestart();
}

void BrowserDisplayLink::scheduleRestart() {
    restartTimer_ = hooks_.loop().addTimer(backoff_.pauseMs(), [this] {
        restartTimer_ = 0;
        restart();
    });
}

void BrowserDisplayLink::restart() {
    std::string why;
    if (!spawnDisplay(why)) return restartFailed(why);
    starting_ = true;
    const int fd = link_.fd();
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    watching_ = hooks_.loop().watch(fd, EPOLLIN, [this](uint32_t events) { onStarting(events); });
    startTimer_ = hooks_.loop().addTimer(kStartMs, [this] {
        startTimer_ = 0;
        if (starting_) restartFailed("it did not listen within " + std::to_string(kStartMs / 1000) + " s");
    });
}

void BrowserDisplayLink::onStarting(uint32_t) {
    LinkMessage message;
    const int r = link_.receive(message);
    if (r == 0) return;
    UniqueFd(std::exchange(message.fd, -1)).reset();
    if (r > 0 && message.kind == LinkKind::Listening) {
        starting_ = false;
        if (startTimer_ != 0) hooks_.loop().cancelTimer(std::exchange(startTimer_, 0));
        // From here on the link is read as a running display's.
        hooks_.loop().unwatch(link_.fd());
        watching_ = false;
        handle(message);
        attach();
        hooks_.kernelNote("tarn-display ended: " + endText_ + "; started again");
        endText_.clear();
        return;
    }
    std::string why = "it ended before it listened";
    if (r > 0 && message.kind == LinkKind::Failed) why = message.payload;
    restartFailed(why);
}

void BrowserDisplayLink::restartFailed(const std::string& why) {
    hooks_.kernelNote("tarn-display ended: " + endText_ + "; it cannot start again (" + why + "); next try in " +
                      std::to_string(backoff_.nextPauseMs()) + " ms");
    if (pid_ > 0) {
        // Its end, once reaped, schedules the next try.
        kill(pid_, SIGKILL);
        ended("could not start again");
        return;
    }
    backoff_.ended(EventLoop::nowMs());  // a start that did not take
    scheduleRestart();
}

}  // namespace tarn
