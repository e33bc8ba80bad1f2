// qemu-system-i386 booting the PC image, with its COM1, COM2 and QMP on
// Unix sockets at fixed paths in a run folder (this program listens there
// and QEMU connects), QEMU's own monitor on a socket of its own there, and
// its screen on a VNC socket. One tarn-pc at a time holds the run folder.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tarn {

struct QemuOptions {
    std::string imageDir;     // tarn-kernel.elf and root.tar
    std::string rootArchive;  // the root archive booted; "" for imageDir's root.tar
    std::string runDir;       // the sockets, QEMU's log, the lock
    int bpp = 32;             // the kernel's command line: bpp=N
    int memoryMb = 128;
    std::vector<std::string> extraArgs;  // appended to QEMU's command line
};

class QemuProcess {
public:
    static constexpr int kConnectMs = 30000;

    QemuProcess() = default;
    ~QemuProcess();  // kills QEMU when it still runs
    QemuProcess(const QemuProcess&) = delete;
    QemuProcess& operator=(const QemuProcess&) = delete;

    // Starts QEMU and takes its three connections; false with the reason.
    bool start(const QemuOptions& options, std::string& error);
    int com1() const { return com1_; }
    int com2() const { return com2_; }
    int qmp() const { return qmp_; }
    // The terminal QEMU's curses display writes to: read and drop what comes.
    int terminal() const { return terminal_; }

    std::string path(const std::string& name) const { return runDir_ + "/" + name; }
    std::string vncSocket() const { return path("vnc.sock"); }
    std::string monitorSocket() const { return path("qemu-monitor.sock"); }
    std::string logFile() const { return path("qemu.log"); }
    // The last lines QEMU wrote on its own output (why it failed).
    std::string logTail() const;

    // Waits up to timeoutMs for QEMU to end (after QMP's quit), then kills it.
    void stop(int timeoutMs);
    bool ended();

private:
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
