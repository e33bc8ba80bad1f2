// qemu-system-i386 booting the PC image, with its COM1, COM2 and QMP on
// Unix sockets at fixed paths in a run folder (this program listens there
// and QEMU connects) and QEMU's own monitor on a socket of its own there.
// tarn-pc shows its screen through a VNC socket; the PC tests run it with
// no display and take pictures through QMP. One QEMU at a time holds the
// run folder.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tarn {

// How QEMU shows the PC's screen.
enum class QemuScreen {
    // A VNC socket, with QEMU's curses display on a terminal of our own
    // (terminal()): alone, the VNC server slows its refresh to 3 s while the
    // screen is still, and a key's echo waits for it; the curses display
    // keeps it at 30 ms.
    Vnc,
    // No display: pictures only through QMP's screendump.
    None,
};

struct QemuOptions {
    std::string imageDir;     // tarn-kernel.elf and root.tar
    std::string rootArchive;  // the root archive booted; "" for imageDir's root.tar
    // A bootable CD image (the ISO of `make iso`) instead: the firmware boots
    // GRUB from it, and GRUB the kernel with the ISO's own command line.
    std::string cdrom;
    std::string runDir;             // the sockets, QEMU's log, the lock
    int bpp = 32;                   // the kernel's command line: bpp=N (32, the kernel's default, needs none)
    std::string kernelCommandLine;  // a whole kernel command line instead ("bpp=16 ..."); bpp is then unused
    int memoryMb = 128;
    // The processor QEMU models. qemu32 with NX, so that the kernel keeps
    // stacks, heaps and data from being run as code (QEMU's default qemu32
    // has no NX); "" for that default.
    std::string cpu = "qemu32,+nx";
    QemuScreen screen = QemuScreen::Vnc;
    bool endOnReset = false;             // QEMU ends when the PC resets instead of booting again
    std::vector<std::string> extraArgs;  // appended to QEMU's command line
};

// QEMU's command line for these options, its sockets in runDir.
std::vector<std::string> qemuCommandLine(const QemuOptions& options);

class QemuProcess {
public:
    static constexpr int kConnectMs = 30000;

    QemuProcess() = default;
    ~QemuProcess();  // kills QEMU when it still runs
    QemuProcess(const QemuProcess&) = delete;
    QemuProcess& operator=(const QemuProcess&) = delete;

    // Starts QEMU and takes its three connections; false with the reason.
    bool start(const QemuOptions& options, std::string& error);
    // The connections are the caller's to close.
    int com1() const { return com1_; }
    int com2() const { return com2_; }
    int qmp() const { return qmp_; }
    // The terminal QEMU's curses display writes to (QemuScreen::Vnc; -1
    // otherwise): read and drop what comes.
    int terminal() const { return terminal_; }

    std::string path(const std::string& name) const { return runDir_ + "/" + name; }
    std::string vncSocket() const { return path("vnc.sock"); }
    std::string monitorSocket() const { return path("qemu-monitor.sock"); }
    std::string logFile() const { return path("qemu.log"); }
    // The last lines QEMU wrote on its own output (why it failed).
    std::string logTail() const;

    // Waits up to timeoutMs for QEMU to end (after QMP's quit), then kills it.
    void stop(int timeoutMs);
    bool ended();  // true once QEMU has ended (and been waited for), or before it starts

private:
    bool checkBootFiles(const QemuOptions& options, std::string& error) const;
    bool lockRunDir(std::string& error);
    bool openTerminal(std::string& error);
    bool spawn(const std::vector<std::string>& args, std::string& error);

    std::string runDir_;
    int lock_ = -1;
    pid_t pid_ = -1;
    int com1_ = -1;
    int com2_ = -1;
    int qmp_ = -1;
    int terminal_ = -1;
    std::string terminalName_;
};

}  // namespace tarn
