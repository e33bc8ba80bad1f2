// The kernel's end of the browser display: starts tarn-display with one end
// of a link socket, shares the framebuffer and the windows' front images
// with it (memfds), forwards the process table and the logs, and feeds the
// page's keys, pointer and program starts to the kernel. The HTTP side
// lives entirely in tarn-display.
#pragma once

#include <sys/types.h>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "machine/display/link_channel.h"
#include "machine/kernel/restart_backoff.h"
#include "machine/kernel/unique_fd.h"
#include "machine/link/machine_link.h"

namespace tarn {

class BrowserDisplayLink : public DisplayLink, public KernelObserver {
public:
    // How often the framebuffer's mode and the list of /APPS/ are checked.
    static constexpr int kCheckMs = 2000;
    // How often the process table is compared with what the page was sent:
    // a program's state ("running", "receiving") changes without a notice.
    // Notices of starts and ends are sent at most this often too; the newest
    // table wins.
    static constexpr int kProcessPollMs = 200;
    // What may wait for a display that does not read, in payload bytes
    // plus kQueuedOverhead a message; past it, log lines are dropped (and
    // counted). Snapshots (framebuffer, window images and list, process
    // list, apps) never queue up: only the newest of each waits.
    static constexpr size_t kMaxQueuedBytes = 8u << 20;
    static constexpr size_t kQueuedOverhead = 64;
    static constexpr int kDefaultPort = 8080;
    // How long the display may take to listen (a loaded machine is slow).
    static constexpr int kStartMs = 30000;

    // A display that ends is started again on the same port with the same
    // token: at once, unless it ended twice or more in a row within
    // 10 s of its start; then after 500 ms, doubling with each further quick
    // end up to 30 s.
    static constexpr RestartBackoff::Rule kRestart{500, 30000, 10000, 1};
    // How long a display whose link is gone may take to end before it is killed.
    static constexpr int kEndGraceMs = 2000;

    BrowserDisplayLink(MachineLink& hooks, std::string appsFolder);
    ~BrowserDisplayLink() override;

    // Starts display at the given path and waits until it listens; false
    // with a reason.
    bool start(const std::string& display, const DisplayOptions& options, std::string& error);

    // The host pid of the running display, -1 while there is none.
    pid_t displayPid() const { return pid_; }

    void processesChanged() override;
    void consoleLineAdded(const ConsoleLine& line) override;
    void kernelLogLineAdded(const std::string& line) override;
    void windowsChanged() override;

private:
    struct Outgoing {
        display::LinkKind kind;
        std::string payload;
        UniqueFd fd;  // a copy owned by the queue, or none
    };

    struct SentImage {
        int memfd;
        int width;
        int height;
        uint64_t presentCount;
    };

    // Sends now or queues until the display has room: snapshots replace
    // their older copy, other messages queue up to kMaxQueuedBytes.
    void send(display::LinkKind kind, std::string_view payload, int passFd = -1);
    void keepLatest(Outgoing message);
    void flushQueue();
    void clearQueue();
    void onReady(uint32_t events);
    void onReadable();
    void handle(display::LinkMessage& message);
    // The page's Trace button (display_link_trace.cpp): a press, and the
    // trace's state when it changed elsewhere (the monitor's trace).
    void traceFromPage(std::string_view request);
    void sendTraceState();
    void sendFramebuffer();
    void sendWindows();
    void sendApps();
    void check();
    void pollProcesses();
    void sendProcesses();

    // The display's process (display_link_process.cpp): started, watched,
    // reaped and started again.
    bool spawnDisplay(std::string& error);
    bool awaitListening(std::string& error);
    void attach();
    void ended(const char* why);
    void onStarting(uint32_t events);
    void awaitEnd(uint64_t sinceMs);
    void displayEnded(int waitStatus);
    void restart();
    void restartFailed(const std::string& why);
    void scheduleRestart();

    MachineLink& hooks_;
    std::string appsFolder_;
    std::string displayPath_;
    DisplayOptions options_;
    uint16_t port_ = 0;         // where the display listened first: it comes back there
    std::string token_;         // the page's token, kept across restarts
    display::LinkChannel link_;
    pid_t pid_ = -1;
    bool watching_ = false;     // the link is watched (the display is attached or starting)
    bool attached_ = false;     // the display listens and gets the machine's state
    bool starting_ = false;     // started again, its first word awaited
    RestartBackoff backoff_{kRestart};
    std::string endText_;       // how the display ended, for the line when it is back
    uint64_t endTimer_ = 0;     // waits for an unlinked display to end
    uint64_t restartTimer_ = 0;
    uint64_t startTimer_ = 0;   // the deadline of a restart's first word
    uint64_t timer_ = 0;
    uint64_t processTimer_ = 0;
    std::string sentProcesses_;
    FramebufferView sentFramebuffer_{-1, nullptr, 0, 0, 0, 0};
    std::map<uint32_t, SentImage> sentImages_;
    std::string sentApps_;
    std::deque<Outgoing> queue_;  // in order, before the snapshots
    size_t queuedBytes_ = 0;
    std::vector<Outgoing> latest_;  // snapshots, oldest first
    size_t droppedLines_ = 0;
    bool sentTraceRunning_ = false;
};

// The token of a page address "http://127.0.0.1:PORT/TOKEN/", or "".
std::string tokenOfPageAddress(const std::string& address);

// Lists the program files of a folder (regular files, executable), sorted.
std::vector<std::string> listPrograms(const std::string& folder);

}  // namespace tarn
