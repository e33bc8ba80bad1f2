// Boots a Tarn machine headless for one test and drives it through its
// monitor socket: one command a line, each answer ending in "ok" or
// "error: REASON".
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace tarntest {

struct MonitorAnswer {
    bool ok = false;
    std::string error;               // the REASON of "error: REASON"
    std::vector<std::string> lines;  // the lines before "ok" / "error:"
    std::string text() const;        // the lines joined with '\n'
    // For `start`: the result code, the first word of "0 (started)".
    std::string resultCode() const;
};

// A line of `info processes`: TID NAME STATE HOSTPID STATUS.
struct ProcessRow {
    std::string tid;  // hex
    std::string name;
    std::string state;   // "running", "receiving" or "ended"
    long pid = -1;       // the program's host process; -1 once it has ended
    std::string status;  // "-" while it runs, "?" once ended until the kernel has reaped it
};

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;            // width * height * 3 bytes, rows top to bottom
    uint32_t pixel(int x, int y) const;  // 0xRRGGBB
};

class MachineSession {
public:
    // Starts build/<dir>/machine/tarn-machine --display none
    // --monitor unix:SOCKET --root build/<dir>/root, then the extra arguments,
    // and waits until its monitor takes commands.
    explicit MachineSession(const std::vector<std::string>& extraArgs = {}, int bootSeconds = 30);
    // Starts another program with the same monitor (tarn-pc): program, its
    // arguments, then --monitor unix:SOCKET; waits as above.
    MachineSession(const std::string& program, const std::vector<std::string>& args, int bootSeconds);
    ~MachineSession();  // quits the machine; kills it when it does not end in time

    MachineSession(const MachineSession&) = delete;
    MachineSession& operator=(const MachineSession&) = delete;

    bool booted() const { return fd_ >= 0; }
    // Why the boot failed, with the machine's own output.
    std::string bootError() const;

    MonitorAnswer command(const std::string& line, int timeoutSeconds = 30);
    // The lines in one write, so the monitor runs them back to back; their
    // answers in order. Keep a batch small enough for the socket buffers.
    std::vector<MonitorAnswer> commands(const std::vector<std::string>& lines, int timeoutSeconds = 60);
    // A command in two halves, for timing what it sets off rather than its
    // answer: post writes the line, answer reads its answer.
    bool post(const std::string& line);
    MonitorAnswer answer(int timeoutSeconds = 30);
    // A flood: the lines in one write, without reading their answers as
    // they come (so the monitor may drop some); then everything up to the
    // answer of a marker command is read and dropped. false when the
    // marker's answer does not come in time.
    bool flood(const std::vector<std::string>& lines, int timeoutSeconds = 60);

    // "wait-output --any REGEX SECONDS": true when a console line, one
    // already there included, matches in time.
    bool waitOutput(const std::string& regex, int seconds = 10);
    // The console log ("console" or "console NAME") as text.
    std::string console(const std::string& name = "");
    // "sync": every mailbox empty, the keyboard drained.
    bool sync(int seconds = 10);

    // The process table, from `info processes`.
    std::vector<ProcessRow> processes();
    // Waits until the process whose thread id (hex) or name is `who` has
    // ended and been reaped; its exit status, or "" when that does not
    // happen in time.
    std::string waitExitStatus(const std::string& who, int seconds = 20);

    // A path inside this session's own temporary folder.
    std::string tempPath(const std::string& name) const;
    // What the machine process wrote to its stdout and stderr so far.
    std::string machineOutput() const;
    // Ends the machine and returns its exit status (-1 if it had to be killed).
    int quit(int seconds = 10);
    pid_t pid() const { return pid_; }
    // The monitor connection, for tests that read and write it themselves.
    int monitorFd() const { return fd_; }
    // One more client of the monitor, for the caller to read, write and
    // close; -1 when the monitor does not take it.
    int connectClient() const;
    // Closes the monitor connection and connects again; false when the
    // monitor does not take the new one in time.
    bool reconnect(int seconds = 10);

    static std::string buildDir();
    static std::string rootDir();
    static std::string binary();
    // Starts binary() with these arguments, its standard input at end of
    // file and its stdout and stderr written to logPath; its process id, or
    // -1 with the reason in *error. The caller waits for it.
    static pid_t launch(const std::vector<std::string>& args, const std::string& logPath, std::string* error = nullptr,
                        const std::string& program = binary());

private:
    void start(const std::string& program, std::vector<std::string> args, int bootSeconds);
    // One attempt; true when the monitor took the connection.
    bool connectMonitor();
    bool readLine(std::string& line, int timeoutMs);
    bool writeText(const std::string& text);
    MonitorAnswer readAnswer(long long deadlineMs);

    std::string dir_;
    std::string socketPath_;
    pid_t pid_ = -1;
    int fd_ = -1;
    int status_ = -1;
    std::string pending_;
    std::string bootError_;
};

// Milliseconds of the monotonic clock, for deadlines.
long long monotonicMs();

// A host process and its state letter from /proc (R, S, Z, ...).
struct HostChild {
    pid_t pid = -1;
    char state = '?';
};
// The children of parent whose command name is name, zombies among them.
std::vector<HostChild> hostChildren(pid_t parent, const std::string& name);

// Reads an 8-bit RGB or RGBA PNG (screendump, fbdump); false on failure.
bool readPng(const std::string& path, Image& image);

}  // namespace tarntest
