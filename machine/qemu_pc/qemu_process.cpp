/*
 * Starts QEMU on the PC image and takes its two serial ports and QMP as connected Unix sockets.
 * start() keeps a fixed order: check the boot files, lock the run folder, remove old sockets,
 * listen, make a terminal if VNC is used, fork QEMU, then accept its connections. pid_ is positive
 * while there is a child to wait for and -1 otherwise; ended(), stop() and the destructor rely on
 * that.
 */
#include "machine/qemu_pc/qemu_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "machine/kernel/event_loop.h"

namespace tarn {

namespace {

// start() pairs these by index with com1_, com2_ and qmp_, so the order must match there.
const char* const kListened[] = {"com1.sock", "com2.sock", "qmp.sock"};

int listenOn(const std::string& path) {
    sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    // The copy below takes the closing zero too, so a path exactly as long as sun_path does not
    // fit.
    if (path.size() >= sizeof addr.sun_path) return -1;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    unlink(path.c_str());  // left by an earlier run: the lock says none is using it
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 1) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Makes each folder along the path: "build/pc/run" gives "build", "build/pc", then the whole.
// Starting at 1 skips the slash of an absolute path, which would give an empty name; a folder that
// exists already is no error.
bool makeFolders(const std::string& path) {
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') continue;
        const std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return true;
}

}  // namespace

bool QemuProcess::lockRunDir(std::string& error) {
    if (!makeFolders(runDir_)) {
        error = "cannot make the run folder " + runDir_ + ": " + strerror(errno);
        return false;
    }
    // The lock belongs to the open descriptor, not to the file's existence: the kernel drops it
    // when this process ends, so a lock file left behind blocks nobody. O_CLOEXEC keeps QEMU from
    // holding it on.
    lock_ = open(path("lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock_ < 0 || flock(lock_, LOCK_EX | LOCK_NB) != 0) {
        error = "another tarn-pc runs in " + runDir_ + " (give it another --run-dir)";
        return false;
    }
    return true;
}

std::vector<std::string> qemuCommandLine(const QemuOptions& o) {
    const auto at = [&o](const char* name) { return o.runDir + "/" + name; };
    std::vector<std::string> args = {"qemu-system-i386", "-accel", "tcg", "-m", std::to_string(o.memoryMb)};
    if (!o.cpu.empty()) args.insert(args.end(), {"-cpu", o.cpu});
    if (!o.cdrom.empty()) {
        args.insert(args.end(), {"-cdrom", o.cdrom, "-boot", "d"});
    } else {
        args.insert(args.end(), {"-kernel", o.imageDir + "/tarn-kernel.elf", "-initrd",
                                 o.rootArchive.empty() ? o.imageDir + "/root.tar" : o.rootArchive});
        // A whole command line wins over bpp. Without one, bpp 16 gives "bpp=16", and 32 gives
        // nothing, so that no -append is passed.
        const std::string line = !o.kernelCommandLine.empty() ? o.kernelCommandLine
                                 : o.bpp != 32                ? "bpp=" + std::to_string(o.bpp)
                                                              : "";
        if (!line.empty()) args.insert(args.end(), {"-append", line});
    }
    // The NE2000 for pci_probe, its peer a user network that lets no packet
    // leave the host (without a peer QEMU warns at every boot).
    args.insert(args.end(),
                {"-nic", "none", "-netdev", "user,id=net0,restrict=on", "-device", "ne2k_pci,addr=3,netdev=net0"});
    if (o.screen == QemuScreen::Vnc)
        args.insert(args.end(), {"-display", "curses", "-vnc", "unix:" + at("vnc.sock")});
    else
        args.insert(args.end(), {"-display", "none"});
    if (o.endOnReset) args.push_back("-no-reboot");
    // The first three sockets have no server=on: QEMU connects to them as a client, so start()
    // must be listening already. Its own monitor is the other way round, and wait=off lets the PC
    // run with nobody connected there. The first -serial is COM1, the second COM2.
    args.insert(
        args.end(),
        {"-chardev", "socket,id=com1,path=" + at("com1.sock"), "-chardev", "socket,id=com2,path=" + at("com2.sock"),
         "-chardev", "socket,id=qmp,path=" + at("qmp.sock"), "-serial", "chardev:com1", "-serial", "chardev:com2",
         "-mon", "chardev=qmp,mode=control", "-monitor", "unix:" + at("qemu-monitor.sock") + ",server=on,wait=off"});
    args.insert(args.end(), o.extraArgs.begin(), o.extraArgs.end());
    return args;
}

// Looks before QEMU is started, so that the error can name the files and the way to build them.
// The fallback to root.tar is the same as in qemuCommandLine(); change both together.
bool QemuProcess::checkBootFiles(const QemuOptions& options, std::string& error) const {
    struct stat st;
    if (!options.cdrom.empty()) {
        if (stat(options.cdrom.c_str(), &st) == 0) return true;
        error = "no bootable image " + options.cdrom + " (build it with `make iso`)";
        return false;
    }
    const std::string kernel = options.imageDir + "/tarn-kernel.elf";
    const std::string root = options.rootArchive.empty() ? options.imageDir + "/root.tar" : options.rootArchive;
    if (stat(kernel.c_str(), &st) == 0 && stat(root.c_str(), &st) == 0) return true;
    error = "no PC image: " + kernel + " or " + root + " is missing (build it with `make build-pc`)";
    return false;
}

bool QemuProcess::start(const QemuOptions& options, std::string& error) {
    runDir_ = options.runDir;
    if (!checkBootFiles(options, error) || !lockRunDir(error)) return false;
    // QEMU itself makes these two. They may be removed only once the lock is held, or a running
    // QEMU would lose its sockets.
    unlink(vncSocket().c_str());
    unlink(monitorSocket().c_str());

    // The sockets listen before QEMU connects to them.
    int listeners[3];
    // All three are tried even after a failure, so that each entry of listeners is set when the
    // loop below closes them.
    bool listening = true;
    for (int i = 0; i < 3; ++i) {
        listeners[i] = listenOn(path(kListened[i]));
        listening = listening && listeners[i] >= 0;
    }
    const bool vnc = options.screen == QemuScreen::Vnc;
    // The terminal comes before the fork because the child opens it by terminalName_.
    const bool spawned = listening && (!vnc || openTerminal(error)) && spawn(qemuCommandLine(options), error);
    if (!listening) error = "cannot listen on the sockets in " + runDir_;
    // QEMU connects to all three while it starts, before the machine runs.
    int* connected[3] = {&com1_, &com2_, &qmp_};
    // One deadline for all three connections together, not 30 s for each.
    const uint64_t deadline = EventLoop::nowMs() + kConnectMs;
    for (int i = 0; i < 3; ++i) {
        while (spawned && *connected[i] < 0 && EventLoop::nowMs() < deadline && !ended()) {
            // Waiting in steps of 100 ms lets ended() notice a QEMU that died early, instead of
            // sitting out the deadline.
            pollfd p = {listeners[i], POLLIN, 0};
            if (poll(&p, 1, 100) > 0) *connected[i] = accept4(listeners[i], nullptr, nullptr, SOCK_CLOEXEC);
        }
        // Reached without a spawn too, where the wait above is skipped and only the listeners are
        // closed.
        if (listeners[i] >= 0) close(listeners[i]);
    }
    if (!spawned) return false;
    if (com1_ < 0 || com2_ < 0 || qmp_ < 0) {
        // A partial set is of no use to the caller: the descriptors are closed and go back to -1.
        // A QEMU that still runs is left to stop() or the destructor.
        for (int* fd : connected) {
            if (*fd >= 0) close(*fd);
            *fd = -1;
        }
        error = ended() ? "QEMU ended while starting: " + logTail() : "QEMU did not connect its serial ports and QMP";
        return false;
    }
    return true;
}

// Makes a pseudo-terminal: this side stays in terminal_, and QEMU's side is opened by name in the
// child. The name is copied because ptsname() returns a buffer of its own.
bool QemuProcess::openTerminal(std::string& error) {
    terminal_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    const char* name = terminal_ >= 0 && grantpt(terminal_) == 0 && unlockpt(terminal_) == 0 ? ptsname(terminal_)
                                                                                             : nullptr;
    if (name == nullptr) {
        error = std::string("cannot make a terminal for QEMU's display: ") + strerror(errno);
        return false;
    }
    terminalName_ = name;
    // 25 rows of 80 columns; a new pseudo-terminal starts with a size of 0 by 0.
    const winsize size{25, 80, 0, 0};
    ioctl(terminal_, TIOCSWINSZ, &size);
    return true;
}

// QEMU ends with this process, however it ends.
bool QemuProcess::spawn(const std::vector<std::string>& args, std::string& error) {
    std::vector<char*> argv;
    // execvp wants pointers to writable text; copy owns it and is filled before the fork.
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int log = open(logFile().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    // Taken before the fork. If the parent dies before prctl takes effect, no signal comes, but
    // getppid() then differs and the child ends itself.
    const pid_t parent = getpid();
    pid_ = log >= 0 && null >= 0 ? fork() : -1;
    if (pid_ == 0) {
        // Signals blocked for the event loop's watch stay blocked in QEMU
        // otherwise, and Ctrl-C on the terminal is this program's to take.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        setpgid(0, 0);
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(127);
        // The curses display draws on our terminal; without one, QEMU's
        // output goes to its log.
        const int terminal = terminalName_.empty() ? -1 : open(terminalName_.c_str(), O_RDWR | O_NOCTTY);
        const int in = terminalName_.empty() ? null : terminal;
        const int out = terminalName_.empty() ? log : terminal;
        // Errors go to the log with or without a terminal, so logTail() can show them. The copies
        // made by dup2 stay open across exec, unlike the O_CLOEXEC originals.
        if (in < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(log, 2) < 0) _exit(127);
        setenv("TERM", "vt100", 1);
        execvp(argv[0], argv.data());
        // Reached only when exec failed. _exit leaves the parent's buffered output and exit
        // handlers alone.
        const char message[] = "cannot run qemu-system-i386 (Debian's qemu-system-x86)\n";
        ssize_t ignored = write(2, message, sizeof message - 1);
        (void)ignored;
        _exit(127);
    }
    if (log >= 0) close(log);
    if (null >= 0) close(null);
    if (pid_ < 0) {
        error = std::string("cannot start QEMU: ") + strerror(errno);
        return false;
    }
    return true;
}

bool QemuProcess::ended() {
    // WNOHANG gives 0 while QEMU runs. Once it is reaped its number may go to another process, so
    // pid_ is cleared and stop() cannot kill a stranger.
    if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;
    return pid_ < 0;
}

// Asks ended() every 10 ms. With a timeout of 0, as from the destructor, it asks once and then
// kills at once.
void QemuProcess::stop(int timeoutMs) {
    const uint64_t deadline = EventLoop::nowMs() + static_cast<uint64_t>(timeoutMs);
    while (!ended() && EventLoop::nowMs() < deadline) {
        const timespec pause{0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

QemuProcess::~QemuProcess() {
    stop(0);
    // The connections and the terminal are their readers' to close; the lock goes with us.
    if (lock_ >= 0) close(lock_);
}

std::string QemuProcess::logTail() const {
    std::ifstream in(logFile());
    std::stringstream text;
    text << in.rdbuf();
    std::string all = text.str();
    // Cut by bytes, so the first line may be a partial one: a log of 5000 bytes gives its last
    // 2000. A log that cannot be opened gives "".
    return all.size() > 2000 ? all.substr(all.size() - 2000) : all;
}

}  // namespace tarn
