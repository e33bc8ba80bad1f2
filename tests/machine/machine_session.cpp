/*
 * Runs a machine as a child process for a test and talks to it over the line protocol of its
 * monitor socket. Starting makes a temporary folder for the socket and the log, spawns the program
 * and tries to connect until the monitor accepts or the child ends. Commands are written as lines
 * and their replies read back in the same order through one buffer, so each command sent needs its
 * answer read before the next one's can be understood. The waiting and listing helpers are built
 * on such commands. Destruction ends the child first and then removes the folder.
 */
#include "tests/machine/machine_session.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

// Handed to posix_spawn, so the machine runs with the test's own environment.
extern char** environ;

namespace tarntest {

// For deadlines and durations only: the value does not jump when the wall clock is set. Fractions
// are cut off, so 12 s and 345678901 ns give 12345.
long long monotonicMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::vector<HostChild> hostChildren(pid_t parent, const std::string& name) {
    std::vector<HostChild> found;
    DIR* dir = opendir("/proc");
    if (dir == nullptr) return found;
    while (dirent* e = readdir(dir)) {
        // Entries of /proc that are not processes have names that do not start with a digit; atoi
        // turns them into 0 and they are skipped.
        const pid_t pid = static_cast<pid_t>(atoi(e->d_name));
        if (pid <= 0) continue;
        // Read plainly: a process may go between the open and the read.
        const int fd = open((std::string("/proc/") + e->d_name + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        char buffer[512];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        close(fd);
        const std::string text(buffer, n > 0 ? static_cast<size_t>(n) : 0);
        // The name stands in parentheses and may itself hold blanks or parentheses, hence the
        // first opening and the last closing one. In "42 (a b) S 7" the closing one is at 7, so
        // the state is read from 9 and the parent after it. A failed read leaves the text empty
        // and ends here too.
        const size_t open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 2));
        HostChild c{pid, '?'};
        long ppid = 0;
        rest >> c.state >> ppid;
        if (ppid == parent && text.substr(open + 1, close - open - 1) == name) found.push_back(c);
    }
    closedir(dir);
    return found;
}

namespace {

// Makes one monitor argument of any text without newlines, the reverse of what splitArguments
// undoes: a\b "c" is sent as "a\\b \"c\"".
std::string quoteArgument(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

std::string MonitorAnswer::text() const {
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) out += '\n';
        out += lines[i];
    }
    return out;
}

// The first word of the first line: "0 2f" gives "0", and a line without a blank is returned
// whole. Empty when the answer had no lines.
std::string MonitorAnswer::resultCode() const {
    return lines.empty() ? std::string() : lines[0].substr(0, lines[0].find(' '));
}

// Packed as 0xRRGGBB. In an image 10 wide, pixel (2, 1) starts at byte (1 * 10 + 2) * 3 = 36.
// Outside the image the result is 0, the same as a black pixel.
uint32_t Image::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    const size_t at = (static_cast<size_t>(y) * width + x) * 3;
    return (static_cast<uint32_t>(rgb[at]) << 16) | (static_cast<uint32_t>(rgb[at + 1]) << 8) | rgb[at + 2];
}

// The default is relative, so without TARN_BUILD_DIR the tests must run from the folder that holds
// build.
std::string MachineSession::buildDir() {
    const char* dir = getenv("TARN_BUILD_DIR");
    return dir ? dir : "build/default";
}

std::string MachineSession::rootDir() { return buildDir() + "/root"; }
std::string MachineSession::binary() { return buildDir() + "/machine/tarn-machine"; }

MachineSession::MachineSession(const std::vector<std::string>& extraArgs, int bootSeconds) {
    std::vector<std::string> args = {"--display", "none", "--root", rootDir()};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    start(binary(), args, bootSeconds);
}

MachineSession::MachineSession(const std::string& program, const std::vector<std::string>& args, int bootSeconds) {
    start(program, args, bootSeconds);
}

// Failures are not thrown but left in bootError_. The monitor accepting a connection is what
// counts as booted.
void MachineSession::start(const std::string& program, std::vector<std::string> args, int bootSeconds) {
    char pattern[] = "/tmp/tarn-test-XXXXXX";
    if (!mkdtemp(pattern)) {
        bootError_ = "cannot make a temporary folder";
        return;
    }
    dir_ = pattern;
    socketPath_ = dir_ + "/monitor.sock";
    args.insert(args.end(), {"--monitor", "unix:" + socketPath_});
    pid_ = launch(args, dir_ + "/machine.log", &bootError_, program);
    if (pid_ < 0) return;

    const long long deadline = monotonicMs() + bootSeconds * 1000LL;
    while (monotonicMs() < deadline) {
        int status = 0;
        // Looked at before each attempt to connect, so a machine that dies early is reported at
        // once and not after the full boot time. The child is reaped here, and pid_ must be
        // cleared so that quit does not wait for or signal a number the system may have given to
        // another process.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = status;
            pid_ = -1;
            bootError_ = "the machine ended during boot";
            return;
        }
        if (connectMonitor()) return;
        usleep(20000);
    }
    bootError_ = "the monitor did not open in time";
}

pid_t MachineSession::launch(const std::vector<std::string>& args, const std::string& logPath, std::string* error,
                             const std::string& program) {
    std::vector<std::string> words = {program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of words, which must therefore stay unchanged until the
    // spawn is done.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in this order in the child. Output has to be opened on 1 before it is copied
    // to 2, or errors would go to the test's own output and not to the log.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc == 0) return pid;
    // posix_spawn returns the error number itself, so the text comes from rc and not from errno.
    if (error) *error = "cannot start " + words[0] + ": " + strerror(rc);
    return -1;
}

// Opens a further connection that the caller owns and must close; the session's own stays as it
// is. Gives -1 when nothing accepts on the socket.
int MachineSession::connectClient() const {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath_.c_str());
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool MachineSession::connectMonitor() {
    fd_ = connectClient();
    return fd_ >= 0;
}

bool MachineSession::reconnect(int seconds) {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    // Half a line or unread replies of the old connection would otherwise be taken for answers on
    // the new one.
    pending_.clear();
    // Try until an answer comes (the monitor may be busy, or refusing
    // clients while it has too many).
    const long long deadline = monotonicMs() + seconds * 1000LL;
    while (monotonicMs() < deadline) {
        if (connectMonitor()) {
            // Connecting alone proves little, since a connection can be accepted and then dropped
            // or left waiting. This attempt may wait 5 seconds, so the call can run past its limit
            // by about that much.
            if (command("info", 5).ok) return true;
            close(fd_);
            fd_ = -1;
            pending_.clear();
        }
        usleep(20000);
    }
    return false;
}

MachineSession::~MachineSession() {
    // The machine has to be gone before its folder is removed, as it still writes its log there.
    quit();
    if (!dir_.empty()) {
        unlink(socketPath_.c_str());
        // Leave the folder (and its files) when a test wants to look at them.
        if (!getenv("TARN_KEEP_TEST_FILES")) {
            std::error_code ignored;
            std::filesystem::remove_all(dir_, ignored);
        }
    }
}

// Never empty, even after a good boot, because the heading and the log are always added. It is
// text for a failure message, not a test for one.
std::string MachineSession::bootError() const { return bootError_ + "\n--- machine output ---\n" + machineOutput(); }

std::string MachineSession::tempPath(const std::string& name) const { return dir_ + "/" + name; }

std::string MachineSession::machineOutput() const {
    std::ifstream in(dir_ + "/machine.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Bytes after the newline, or a line not yet complete, stay in pending_ for the next call, so a
// timeout loses nothing. The buffer is searched before the clock is read: a line already received
// is returned even with a timeout of zero or less.
bool MachineSession::readLine(std::string& line, int timeoutMs) {
    const long long deadline = monotonicMs() + timeoutMs;
    for (;;) {
        const size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            line = pending_.substr(0, end);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            pending_.erase(0, end + 1);
            return true;
        }
        const long long left = deadline - monotonicMs();
        if (left <= 0) return false;
        pollfd p = {fd_, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        char buffer[4096];
        const ssize_t n = read(fd_, buffer, sizeof buffer);
        // A closed connection looks the same to the caller as a timeout.
        if (n <= 0) return false;
        pending_.append(buffer, static_cast<size_t>(n));
    }
}

// A socket may take only part of a long batch, so the rest is written from where it stopped. False
// can mean that some of the lines were already sent.
bool MachineSession::writeText(const std::string& text) {
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = write(fd_, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<size_t>(n);
    }
    return true;
}

// Collects lines until "ok" or "error:" closes the answer. If time runs out first, the lines
// received so far are kept and ok stays false.
MonitorAnswer MachineSession::readAnswer(long long deadlineMs) {
    MonitorAnswer answer;
    std::string reply;
    while (readLine(reply, static_cast<int>(deadlineMs - monotonicMs()))) {
        if (reply == "ok") {
            answer.ok = true;
            return answer;
        }
        if (reply.rfind("error:", 0) == 0) {
            // Skips "error:" and the blank after it, 7 characters: "error: bad name" gives "bad
            // name".
            answer.error = reply.size() > 7 ? reply.substr(7) : "";
            return answer;
        }
        answer.lines.push_back(reply);
    }
    answer.error = "no answer in time";
    return answer;
}

MonitorAnswer MachineSession::command(const std::string& line, int timeoutSeconds) {
    return commands({line}, timeoutSeconds).front();
}

// Answers are matched to commands by position alone, and one deadline covers them all. The whole
// batch is written before the first reply is read, so the replies must fit the socket's buffers;
// flood is for batches whose answers do not matter.
std::vector<MonitorAnswer> MachineSession::commands(const std::vector<std::string>& lines, int timeoutSeconds) {
    std::vector<MonitorAnswer> answers(lines.size());
    if (fd_ < 0) {
        for (MonitorAnswer& a : answers) a.error = "no machine";
        return answers;
    }
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    if (!writeText(text)) {
        for (MonitorAnswer& a : answers) a.error = "monitor connection lost";
        return answers;
    }
    const long long deadline = monotonicMs() + timeoutSeconds * 1000LL;
    for (MonitorAnswer& a : answers) a = readAnswer(deadline);
    return answers;
}

// Sends without waiting, which lets a test act while the command is running. Each post needs one
// call of answer before the next command, or that command would get this one's reply.
bool MachineSession::post(const std::string& line) { return fd_ >= 0 && writeText(line + "\n"); }

MonitorAnswer MachineSession::answer(int timeoutSeconds) { return readAnswer(monotonicMs() + timeoutSeconds * 1000LL); }

bool MachineSession::flood(const std::vector<std::string>& lines, int timeoutSeconds) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    if (fd_ < 0 || !writeText(text)) return false;
    const long long deadline = monotonicMs() + timeoutSeconds * 1000LL;
    std::string reply;
    // Throws replies away until none has come for 2 seconds or the deadline has passed.
    while (monotonicMs() < deadline && readLine(reply, 2000)) {
    }
    // The monitor has gone quiet: a marker's answer now arrives whole.
    static int markers = 0;
    // The number makes each marker new, and the quotes in the search below keep flood-marker-1
    // from matching flood-marker-12. Finding it shows that the replies before it are used up and
    // the next command starts in step.
    const std::string marker = "flood-marker-" + std::to_string(++markers);
    if (!writeText(marker + "\n")) return false;
    while (readLine(reply, static_cast<int>(deadline - monotonicMs())))
        if (reply.find("'" + marker + "'") != std::string::npos) return true;
    return false;
}

bool MachineSession::waitOutput(const std::string& regex, int seconds) {
    // The monitor gets the shorter limit: for 20 seconds there, 30 are allowed here. Its own reply
    // about running out of time then arrives and is read, instead of being left for the next
    // command.
    return command("wait-output --any " + quoteArgument(regex) + " " + std::to_string(seconds), seconds + 10).ok;
}

std::string MachineSession::console(const std::string& name) {
    return command(name.empty() ? "console" : "console " + name).text();
}

// A command that fails without lines gives an empty list, so callers cannot tell it from a machine
// with no programs.
std::vector<ProcessRow> MachineSession::processes() {
    std::vector<ProcessRow> rows;
    const MonitorAnswer a = command("info processes");
    for (const std::string& line : a.lines) {
        std::istringstream in(line);
        ProcessRow r;
        std::string pid;
        if (!(in >> r.tid >> r.name >> r.state >> pid) || r.tid == "TID") continue;  // the heading
        r.pid = pid == "-" ? -1 : atol(pid.c_str());
        std::getline(in >> std::ws, r.status);  // a reason the kernel gave may hold blanks
        rows.push_back(r);
    }
    return rows;
}

// Accepts a thread id or a name; with a name, the first ended row that matches counts, even one
// from an earlier run. A status of "?" is not known yet and is waited for. The table is read at
// least once, even for 0 seconds, and "" means time ran out.
std::string MachineSession::waitExitStatus(const std::string& who, int seconds) {
    const long long end = monotonicMs() + seconds * 1000LL;
    do {
        for (const ProcessRow& r : processes())
            if ((r.tid == who || r.name == who) && r.state == "ended" && r.status != "?") return r.status;
        usleep(50 * 1000);
    } while (monotonicMs() < end);
    return "";
}

bool MachineSession::sync(int seconds) { return command("sync " + std::to_string(seconds), seconds + 10).ok; }

// May be called more than once: after the first call there is no process left and the stored
// status is returned. The result is the exit code, or -1 when a signal ended the machine or it had
// to be forced.
int MachineSession::quit(int seconds) {
    if (fd_ >= 0) {
        const char quitLine[] = "quit\n";
        // The result does not matter, as the wait below finds out whether the machine ended.
        ssize_t ignored = write(fd_, quitLine, sizeof quitLine - 1);
        (void)ignored;
        close(fd_);
        fd_ = -1;
    }
    if (pid_ < 0) return status_;
    const long long deadline = monotonicMs() + seconds * 1000LL;
    for (;;) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return status_;
        }
        if (monotonicMs() > deadline) break;
        usleep(10000);
    }
    // Until it is reaped the child keeps its process id, so both signals can reach only this
    // machine. SIGKILL cannot be caught, which is why the wait after it needs no time limit.
    kill(pid_, SIGTERM);
    usleep(200000);
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    status_ = -1;
    return status_;
}

// The image is meaningful only when this returns true; a file that breaks off midway leaves the
// size set and the pixels incomplete.
bool readPng(const std::string& path, Image& image) {
    png_image png;
    memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
    // The format must be set before the size is computed, as PNG_IMAGE_SIZE depends on it: 3 bytes
    // a pixel, so 4 by 2 pixels take 24. libpng converts other kinds of PNG to this layout, the
    // one Image::pixel reads.
    png.format = PNG_FORMAT_RGB;
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.rgb.assign(PNG_IMAGE_SIZE(png), 0);
    if (!png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr)) {
        png_image_free(&png);
        return false;
    }
    return true;
}

}  // namespace tarntest
