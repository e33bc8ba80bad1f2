#include "machine/kernel/spawn_signals.h"
#include "machine/kernel/display_link.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <strings.h>
#include <sys/epoll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>

extern char** environ;

namespace tarn {

using display::appendRecord;
using display::LinkKind;
using display::LinkMessage;
using display::readRecord;
using display::setField;

namespace {

// "/a/b" gives "/a" and a bare name gives ".". "/x" gives an empty string, so appending "/name"
// still makes an absolute path.
std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// The kernel separates the arguments with NUL bytes, so empty arguments and ones with spaces
// survive. If the file cannot be read the list is empty, and machineRoot falls back to its
// default.
std::vector<std::string> machineArguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    for (size_t start = 0; start < all.size();) {
        const size_t end = all.find('\0', start);
        args.push_back(all.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return args;
}

// The machine's root folder: its --root argument, else the root laid out
// beside the machine's own build folder.
std::string machineRoot(const std::vector<std::string>& args, const std::string& machineBinary) {
    // The two-word form is searched through all arguments first, so it wins over --root= wherever
    // either stands.
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "--root") return args[i + 1];
    for (const std::string& a : args)
        if (a.rfind("--root=", 0) == 0) return a.substr(7);
    // "/opt/build/tarn-machine" gives "/opt/root".
    return folderOf(folderOf(machineBinary)) + "/root";
}

PointerAction pointerAction(uint8_t action) {
    switch (action) {
    case display::kPointerDown: return PointerAction::Down;
    case display::kPointerUp: return PointerAction::Up;
    default: return PointerAction::Move;
    }
}

// A slash or ".." would lead out of the folder the name is appended to, and a NUL would end the
// path early once it is used as a C string.
bool plainProgramName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

}  // namespace

// A folder that cannot be opened gives an empty list.
std::vector<std::string> listPrograms(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return names;
    while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name.empty() || name[0] == '.') continue;
        struct stat st;
        const std::string path = folder + "/" + name;
        // lstat: a symlink is not a program here, as the loader refuses it too.
        if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IXUSR) == 0) continue;
        names.push_back(name);
    }
    closedir(dir);
    // readdir promises no order; sorting keeps sendApps from taking a mere reordering for a
    // change.
    std::sort(names.begin(), names.end());
    return names;
}

BrowserDisplayLink::BrowserDisplayLink(MachineLink& hooks, std::string appsFolder)
    : hooks_(hooks), appsFolder_(std::move(appsFolder)) {}

BrowserDisplayLink::~BrowserDisplayLink() {
    hooks_.removeObserver(this);
    if (timer_ != 0) hooks_.loop().cancelTimer(timer_);
    if (processTimer_ != 0) hooks_.loop().cancelTimer(processTimer_);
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
    int pair[2];
    if (!display::LinkChannel::makePair(pair[0], pair[1])) {
        error = "cannot make the display's link socket";
        return false;
    }
    UniqueFd mine(pair[0]), theirs(pair[1]);
    // The display's end goes to fd 3 in the child; the pair is close-on-exec,
    // so no other program inherits it.
    if (theirs.get() == 3) theirs = theirs.duplicate(4);
    posix_spawnattr_t attr;
    initSpawnSignals(attr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, theirs.get(), 3);
    // Without --listen the page is on 8080 or the next free port; an explicit
    // port is taken or the display fails (0: any free port).
    std::vector<std::string> args = {displayPath, "--link-fd", "3"};
    if (options.listenPort < 0)
        args.insert(args.end(), {"--listen-from", std::to_string(kDefaultPort)});
    else
        args.insert(args.end(), {"--listen", std::to_string(options.listenPort)});
    if (!options.tokenFile.empty()) args.insert(args.end(), {"--token-file", options.tokenFile});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid_, displayPath.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    theirs.reset();
    if (rc != 0) {
        pid_ = -1;
        error = "cannot start " + displayPath;
        return false;
    }
    link_.reset(mine.release());
    if (!awaitListening(error)) return false;
    const int fd = link_.fd();
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);

    watching_ = hooks_.loop().watch(fd, EPOLLIN, [this](uint32_t events) { onReady(events); });
    hooks_.addObserver(this);
    sendFramebuffer();
    sendWindows();
    sendApps();
    sendProcesses();
    for (const ConsoleLine& line : hooks_.consoleLines()) consoleLineAdded(line);
    for (const std::string& line : hooks_.kernelLog()) kernelLogLineAdded(line);
    timer_ = hooks_.loop().addTimer(kCheckMs, [this] { check(); });
    processTimer_ = hooks_.loop().addTimer(kProcessPollMs, [this] { pollProcesses(); });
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

void BrowserDisplayLink::ended(const char* why) {
    // Unwatching needs the descriptor, so it comes before the close. The child is not reaped here
    // but in the destructor, and the object stays registered as an observer whose sends now do
    // nothing.
    if (watching_) hooks_.loop().unwatch(link_.fd());
    watching_ = false;
    link_.close();
    clearQueue();
    fprintf(stderr, "tarn-machine: the browser display %s\n", why);
}

void BrowserDisplayLink::onReady(uint32_t events) {
    if (events & EPOLLOUT) flushQueue();
    // flushQueue can end the link through send, so watching_ is tested again. Hang-ups and errors
    // go to the reader too, which takes the messages still waiting before it meets the end.
    if (watching_ && (events & (EPOLLIN | EPOLLHUP | EPOLLERR))) onReadable();
}

void BrowserDisplayLink::onReadable() {
    LinkMessage message;
    for (int i = 0; i < 256; ++i) {
        const int r = link_.receive(message);
        if (r == 0) return;
        if (r < 0) {
            ended("has ended");
            return;
        }
        UniqueFd(std::exchange(message.fd, -1)).reset();  // the display passes none
        handle(message);
    }
}

void BrowserDisplayLink::handle(LinkMessage& m) {
    std::string_view in = m.payload;
    switch (m.kind) {
    case LinkKind::Listening: {
        uint16_t port;
        if (!readRecord(in, port)) return;
        printf("Tarn display: %.*s\n", static_cast<int>(in.size()), in.data());
        fflush(stdout);
        return;
    }
    case LinkKind::ScanCodes: {
        std::string why;
        hooks_.pushScanCodes(reinterpret_cast<const uint8_t*>(in.data()), in.size(), why);
        return;
    }
    case LinkKind::Pointer: {
        display::PointerInfo p;
        if (!readRecord(in, p) || p.button > 3) return;
        hooks_.pointerEvent(p.x, p.y, p.button, pointerAction(p.action));
        return;
    }
    case LinkKind::StartProgram: {
        // Only a program of /APPS/ by its plain name.
        const std::string name(in);
        if (!plainProgramName(name)) return;
        const int code = hooks_.startProgram("/APPS/" + name, nullptr);
        if (code != 0)
            fprintf(stderr, "tarn-machine: the display could not start /APPS/%s (code %d)\n", name.c_str(), code);
        return;
    }
    case LinkKind::EndProcess: {
        uint32_t thread;
        if (!readRecord(in, thread) || !in.empty()) return;
        std::string name = "?";
        for (const ProcessView& p : hooks_.processes())
            if (p.thread == thread) name = p.name;
        if (!hooks_.endProgram(thread)) {
            fprintf(stderr, "tarn-machine: the display could not end thread %x\n", thread);
            return;
        }
        char who[32];
        snprintf(who, sizeof who, "[%x]", thread);
        hooks_.consoleNote(name + who + " ended from the page");
        return;
    }
    case LinkKind::TraceControl: return traceFromPage(in);
    case LinkKind::ResetMachine:
        if (in.empty()) {
            std::string why;
            if (!hooks_.resetSystem(why))
                fprintf(stderr, "tarn-machine: the display could not reset: %s\n", why.c_str());
        }
        return;
    default: return;
    }
}

void BrowserDisplayLink::sendFramebuffer() {
    const FramebufferView fb = hooks_.framebuffer();
    // Remembered even when there is no framebuffer yet, so check notices when one appears.
    sentFramebuffer_ = fb;
    if (fb.memfd < 0) return;
    display::FramebufferInfo info{};
    info.width = static_cast<uint32_t>(fb.width);
    info.height = static_cast<uint32_t>(fb.height);
    info.bpp = static_cast<uint32_t>(fb.bpp);
    // Bytes per row come from the total: 1920000 bytes in 600 rows give 3200. A height of zero
    // gives 0 instead of a division by zero.
    info.pitch = static_cast<uint32_t>(fb.height > 0 ? fb.bytes / fb.height : 0);
    info.size = fb.bytes;
    std::string payload;
    appendRecord(payload, info);
    send(LinkKind::Framebuffer, payload, fb.memfd);
}

void BrowserDisplayLink::sendWindows() {
    const std::vector<WindowView> windows = hooks_.windows();
    std::map<uint32_t, SentImage> now;
    std::string list;
    // The list is a count followed by that many fixed-size records.
    appendRecord(list, static_cast<uint32_t>(windows.size()));
    for (const WindowView& w : windows) {
        // A new or resized front image is passed once; the display keeps it
        // mapped and sees every later present through the same memory.
        auto sent = sentImages_.find(w.id);
        const bool fresh = sent == sentImages_.end() || sent->second.memfd != w.frontMemfd ||
                           sent->second.width != w.outerWidth || sent->second.height != w.outerHeight;
        if (w.frontMemfd >= 0 && fresh) {
            display::WindowImageInfo info{};
            info.id = w.id;
            info.width = static_cast<uint32_t>(w.outerWidth);
            info.height = static_cast<uint32_t>(w.outerHeight);
            info.pitch = info.width * 4;
            // Widened before multiplying, so a large image does not overflow 32 bits.
            info.size = static_cast<uint64_t>(info.pitch) * info.height;
            std::string payload;
            appendRecord(payload, info);
            send(LinkKind::WindowImage, payload, w.frontMemfd);
        }
        // The map is rebuilt from the windows that exist now, so closed ones drop out and a window
        // whose image went away gets it passed anew when it returns.
        if (w.frontMemfd >= 0) now[w.id] = SentImage{w.frontMemfd, w.outerWidth, w.outerHeight, w.presentCount};
        display::WindowInfo info{};
        info.id = w.id;
        info.x = w.x;
        info.y = w.y;
        info.width = static_cast<uint32_t>(w.outerWidth);
        info.height = static_cast<uint32_t>(w.outerHeight);
        // Bit 0 is set only for a visible window that has presented and has an image; others are
        // still listed, with the flag clear.
        info.flags = (w.visible && w.presented && w.frontMemfd >= 0) ? 1u : 0u;
        setField(info.title, w.caption);
        appendRecord(list, info);
    }
    // Images count as sent even if they are only waiting, since send does not drop snapshots for
    // lack of room.
    sentImages_ = std::move(now);
    send(LinkKind::Windows, list);
}

void BrowserDisplayLink::sendApps() {
    std::string text;
    // The machine's own list (the hosted one has --apps' programs in it), or
    // the folder's.
    std::vector<std::string> names = hooks_.programNames("APPS");
    if (names.empty()) names = listPrograms(appsFolder_);
    for (const std::string& name : names) text += name + "\n";
    if (text == sentApps_) return;
    sentApps_ = text;
    send(LinkKind::Apps, text);
}

void BrowserDisplayLink::check() {
    // Re-armed first, so timer_ holds the pending timer for the destructor to cancel. The
    // framebuffer and the program folder are polled here because none of the observer calls in
    // this class reports them.
    timer_ = hooks_.loop().addTimer(kCheckMs, [this] { check(); });
    if (!watching_) return;
    const FramebufferView fb = hooks_.framebuffer();
    if (fb.memfd != sentFramebuffer_.memfd || fb.width != sentFramebuffer_.width ||
        fb.height != sentFramebuffer_.height || fb.bpp != sentFramebuffer_.bpp || fb.bytes != sentFramebuffer_.bytes)
        sendFramebuffer();
    sendApps();
}

// Starts and ends are sent at the next poll: a burst of them is one table.
void BrowserDisplayLink::processesChanged() {}

void BrowserDisplayLink::pollProcesses() {
    processTimer_ = hooks_.loop().addTimer(kProcessPollMs, [this] { pollProcesses(); });
    sendProcesses();
    sendTraceState();
}

void BrowserDisplayLink::sendProcesses() {
    const std::vector<ProcessView> list = hooks_.processes();
    std::string payload;
    appendRecord(payload, static_cast<uint32_t>(list.size()));
    for (const ProcessView& p : list) {
        display::ProcessInfo info{};
        info.thread = p.thread;
        info.parent = p.parent;
        setField(info.name, p.name);
        setField(info.state, p.exitStatus.empty() ? p.state : p.state + " " + p.exitStatus);
        // The boot list's programs are there too (MONITOR.BIN starts the page's
        // and the monitor's programs as well, so the parent does not tell).
        const bool server = strncasecmp(p.path.c_str(), "/SERVERS/", 9) == 0;
        info.flags = server ? display::kProcessSystem : 0;
        appendRecord(payload, info);
    }
    if (payload == sentProcesses_) return;
    sentProcesses_ = payload;
    send(LinkKind::Processes, payload);
}

void BrowserDisplayLink::consoleLineAdded(const ConsoleLine& line) {
    std::string payload;
    appendRecord(payload, line.thread);
    const std::string name = line.name.substr(0, 64);
    // The name carries a 16-bit length because the text follows it directly; the text needs none,
    // as it runs to the end of the payload.
    appendRecord(payload, static_cast<uint16_t>(name.size()));
    payload += name;
    payload.append(line.text, 0, 16 * 1024);
    send(LinkKind::ConsoleLine, payload);
}

void BrowserDisplayLink::kernelLogLineAdded(const std::string& line) {
    // At most 16 KB of a line is sent, which bounds the size of one message.
    send(LinkKind::KernelLine, std::string_view(line).substr(0, 16 * 1024));
}

void BrowserDisplayLink::windowsChanged() { sendWindows(); }

std::unique_ptr<DisplayLink> startDisplayLink(MachineLink& hooks, const DisplayOptions& options, std::string& error) {
    if (options.mode != "browser") {
        error = "unknown display " + options.mode;
        return nullptr;
    }
    // tarn-display is built beside tarn-machine.
    const std::string display = folderOf(options.machineBinary) + "/tarn-display";
    if (access(display.c_str(), X_OK) != 0) {
        error = display + " is not built; running headless";
        return nullptr;
    }
    const std::string apps = !options.appsFolder.empty()
                                 ? options.appsFolder
                                 : machineRoot(machineArguments(), options.machineBinary) + "/APPS";
    auto link = std::make_unique<BrowserDisplayLink>(hooks, apps);
    if (!link->start(display, options, error)) return nullptr;
    return link;
}

}  // namespace tarn
