// The monitor on a terminal: tarn-machine on a pty, typed at as a person
// would, with its prompt, history and console lines printed above the line
// being typed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/machine/machine_session.h"

extern char** environ;

using tarntest::monotonicMs;

namespace {

constexpr char kPrompt[] = "(tarn) ";

// The machine with its standard input, output and error on a pty.
class TerminalMachine {
public:
    TerminalMachine() {
        int slave = -1;
        winsize size = {24, 100, 0, 0};
        if (openpty(&master_, &slave, nullptr, nullptr, &size) != 0) return;
        std::vector<std::string> args = {tarntest::MachineSession::binary(), "--display", "none", "--root",
                                         tarntest::MachineSession::rootDir()};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e)
            if (strncmp(*e, "TERM=", 5) != 0) env.push_back(*e);
        env.push_back("TERM=xterm");
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        for (int fd = 0; fd < 3; ++fd) posix_spawn_file_actions_adddup2(&actions, slave, fd);
        posix_spawn_file_actions_addclose(&actions, master_);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
        if (posix_spawn(&pid_, argv[0], &actions, &attr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        close(slave);
    }

    ~TerminalMachine() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
    }

    bool running() const { return pid_ > 0; }

    void type(const std::string& keys) { ASSERT_EQ(write(master_, keys.data(), keys.size()), (ssize_t)keys.size()); }

    // Reads until the screen output holds `text` after what was taken
    // before; true when it came in time.
    bool waitFor(const std::string& text, int seconds = 30) {
        const long long deadline = monotonicMs() + seconds * 1000LL;
        for (;;) {
            const size_t at = output_.find(text, taken_);
            if (at != std::string::npos) {
                taken_ = at + text.size();
                return true;
            }
            const long long left = deadline - monotonicMs();
            if (left <= 0) return false;
            pollfd p = {master_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
            char buffer[4096];
            const ssize_t n = read(master_, buffer, sizeof buffer);
            if (n <= 0) return false;
            output_.append(buffer, static_cast<size_t>(n));
        }
    }

    // What came after the last waitFor match, up to now.
    std::string rest() const { return output_.substr(taken_); }
    const std::string& output() const { return output_; }

    // The exit status once the machine has ended, -1 if not in time.
    int waitExit(int seconds) {
        const long long deadline = monotonicMs() + seconds * 1000LL;
        while (monotonicMs() < deadline) {
            char buffer[4096];
            pollfd p = {master_, POLLIN, 0};
            if (poll(&p, 1, 50) > 0 && read(master_, buffer, sizeof buffer) > 0) continue;
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
        }
        return -1;
    }

private:
    int master_ = -1;
    pid_t pid_ = -1;
    std::string output_;
    size_t taken_ = 0;
};

TEST(MonitorTerminalTest, PromptHistoryAndLinesAboveTheTypedOne) {
    TerminalMachine m;
    ASSERT_TRUE(m.running());
    ASSERT_TRUE(m.waitFor("This terminal is now the machine's monitor")) << m.output();
    ASSERT_TRUE(m.waitFor(kPrompt)) << m.output();

    m.type("info\r");
    ASSERT_TRUE(m.waitFor("processes: ")) << m.output();
    ASSERT_TRUE(m.waitFor("ok\r\n")) << m.output();
    ASSERT_TRUE(m.waitFor(kPrompt)) << m.output();

    // Up brings the last line back; Enter runs it again.
    m.type("\x1b[A");
    ASSERT_TRUE(m.waitFor("info")) << m.output();
    m.type("\r");
    ASSERT_TRUE(m.waitFor("processes: ")) << m.output();
    ASSERT_TRUE(m.waitFor(kPrompt)) << m.output();

    // An answer that comes while a line is half typed goes above it, and
    // the typed text is drawn again after it, still being edited.
    m.type("wait-output NEVER-PRINTED 2\r");
    ASSERT_TRUE(m.waitFor(kPrompt)) << m.output();
    m.type("hel");
    ASSERT_TRUE(m.waitFor("error: no matching output in time\r\n", 30)) << m.output();
    ASSERT_TRUE(m.waitFor(std::string(kPrompt) + "hel")) << m.output();
    m.type("p sync\r");
    ASSERT_TRUE(m.waitFor("usage: sync [SECONDS]")) << m.output();

    // Tab completes the command word.
    m.type("system_r\t");
    ASSERT_TRUE(m.waitFor("eset ")) << m.output();
    m.type("\x15help q\r");  // Ctrl-U clears the line first
    ASSERT_TRUE(m.waitFor("usage: quit")) << m.output();
    // ... and the words after it: topics, programs from the root's folders.
    m.type("info p\t");
    ASSERT_TRUE(m.waitFor("info p")) << m.output();
    m.type("\x15start tape_d\t");
    ASSERT_TRUE(m.waitFor("emo ")) << m.output();
    m.type("\x15start /SERVERS/shell_s\t");
    ASSERT_TRUE(m.waitFor("erver ")) << m.output();
    m.type("\x15");

    // Console lines come above the prompt as well.
    m.type("start tape_demo\r");
    ASSERT_TRUE(m.waitFor("0 (started)")) << m.output();
    ASSERT_TRUE(m.waitFor("] zyxw")) << m.output();
    ASSERT_TRUE(m.waitFor(kPrompt)) << m.output();

    // Ctrl-D on an empty line ends the machine.
    m.type("\x04");
    EXPECT_EQ(m.waitExit(30), 0);
}

}  // namespace
