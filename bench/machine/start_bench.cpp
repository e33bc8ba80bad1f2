// What confinement costs a program's start, and the boot: a confined start
// (the machine's launcher forks the program into its own PID namespace under
// the filter) against an unconfined one (posix_spawn), both through the
// kernel's own start path; and the time from starting tarn-machine to its
// "booted" line against the boot's four processes spawned bare.
// Candidate and reference are interleaved, round by round, in one run.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/table_row.h"
#include "machine/kernel/event_loop.h"
#include "machine/kernel/sandbox.h"
#include "machine/kernel/unique_fd.h"

extern char** environ;

namespace {

using tarn::Sandbox;
using tarn::UniqueFd;

constexpr int kStartRounds = 60;
constexpr int kBootRounds = 12;

double nowUs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

std::string buildDir() { return TARN_BENCH_BUILD_DIR; }

// One machine's sandbox, as the kernel holds it.
struct StartPath {
    tarn::EventLoop loop;
    Sandbox sandbox{loop, [](pid_t, const std::string&) {}, [](const std::string&) {}};
    bool ready = false;
    double prepareUs = 0;  // the launcher's start, with its namespaces and file view

    explicit StartPath(bool confine) {
        sandbox.useLauncher(buildDir() + "/machine/tarn-launch");
        std::string line, error;
        const double before = nowUs();
        ready = sandbox.prepare(buildDir() + "/root", "", confine, line, error);
        prepareUs = nowUs() - before;
        if (!ready) fprintf(stderr, "sandbox: %s\n", error.c_str());
        if (confine && sandbox.mode() != Sandbox::Mode::Namespaces)
            fprintf(stderr, "note: %s\n", line.c_str());
    }

    // Microseconds until the program file runs (the kernel's start returns),
    // then waits for the program's end outside the timing; -1 on failure.
    double startOnce(int programFile) {
        UniqueFd socket, theirSocket, outRead, outWrite, errRead, errWrite;
        if (!UniqueFd::socketPair(SOCK_SEQPACKET, socket, theirSocket) || !UniqueFd::pipe(outRead, outWrite) ||
            !UniqueFd::pipe(errRead, errWrite))
            return -1;
        theirSocket.raise();
        outWrite.raise();
        errWrite.raise();
        int result = 0;
        std::string why;
        const double before = nowUs();
        const pid_t pid = sandbox.start(
            {"/TESTS/mt_quick", programFile, outWrite.get(), errWrite.get(), theirSocket.get(), false}, result, why);
        const double took = nowUs() - before;
        if (pid < 0) {
            fprintf(stderr, "start failed (code %d): %s\n", result, why.c_str());
            return -1;
        }
        // The program sees its kernel go and ends.
        theirSocket.reset();
        outWrite.reset();
        errWrite.reset();
        socket.reset();
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        sandbox.ended(pid, status);
        return took;
    }
};

// Microseconds from starting tarn-machine (with extra arguments) to its
// "booted" line; the machine is then ended. -1 on failure.
double bootOnce(const std::vector<std::string>& extra) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return -1;
    const std::string binary = buildDir() + "/machine/tarn-machine";
    const std::string socketPath = "/tmp/tarn-start-bench-" + std::to_string(getpid()) + ".sock";
    std::vector<std::string> args = {binary, "--display", "none", "--root", buildDir() + "/root", "--monitor",
                                     "unix:" + socketPath};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const double before = nowUs();
    const int rc = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    double took = -1;
    if (rc == 0) {
        std::string text;
        char buffer[4096];
        ssize_t n;
        while (text.find("Tarn machine booted") == std::string::npos && (n = read(out[0], buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<size_t>(n));
        if (text.find("Tarn machine booted") != std::string::npos) took = nowUs() - before;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    close(out[0]);
    unlink(socketPath.c_str());
    return took;
}

// The boot's four processes (the launcher and the three programs of the
// boot), each started bare by posix_spawn and waited for, one after
// another: without a kernel to serve them, each ends at once, having loaded
// all it links.
const char* const kBootProcesses[] = {"machine/tarn-launch", "root/SERVERS/MONITOR.BIN", "root/SERVERS/keyboard_server",
                                      "root/SERVERS/shell_server"};

// Microseconds for the four bare spawns and their ends.
double fourSpawns() {
    const double before = nowUs();
    for (const char* relative : kBootProcesses) {
        std::string path = buildDir() + "/" + relative;
        char* argv[] = {path.data(), nullptr};
        char* envp[] = {nullptr};
        pid_t pid = -1;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) return -1;
        waitpid(pid, nullptr, 0);
    }
    return nowUs() - before;
}

void printRatio(const char* row, double candidate, double reference, double target, const char* unit) {
    const double ratio = candidate / reference;
    char figure[160], goal[32];
    snprintf(figure, sizeof figure, "%.2fx (%.0f vs %.0f %s)", ratio, candidate, reference, unit);
    snprintf(goal, sizeof goal, "<= %.0fx", target);
    printTableRow(row, goal, figure, ratio <= target);
}

}  // namespace

int main() {
    signal(SIGPIPE, SIG_IGN);
    const std::string quick = buildDir() + "/root/TESTS/mt_quick";
    UniqueFd file(open(quick.c_str(), O_RDONLY | O_CLOEXEC));
    file.raise();  // clear of the descriptors a start sets up, as the kernel's
    if (!file) {
        fprintf(stderr, "no %s\n", quick.c_str());
        return 1;
    }
    StartPath confined(true), unconfined(false);
    if (!confined.ready || !unconfined.ready) return 1;
    std::vector<double> confinedUs, unconfinedUs;
    for (int i = 0; i < kStartRounds; ++i) {
        const double c = confined.startOnce(file.get());
        const double u = unconfined.startOnce(file.get());
        if (c < 0 || u < 0) return 1;
        // The first rounds warm the caches and the launcher.
        if (i < 5) continue;
        confinedUs.push_back(c);
        unconfinedUs.push_back(u);
    }
    printf("the launcher's start (namespaces, file view, filters): %.0f us\n", confined.prepareUs);
    printRatio("confined program start vs unconfined", median(confinedUs), median(unconfinedUs), 2, "us, medians");

    std::vector<double> bootUs, spawnUs, openBootUs;
    for (int i = 0; i < kBootRounds; ++i) {
        const double b = bootOnce({});
        const double s = fourSpawns();
        const double o = bootOnce({"--no-sandbox"});
        if (b < 0 || s < 0 || o < 0) {
            fprintf(stderr, "a boot failed\n");
            return 1;
        }
        if (i < 2) continue;
        bootUs.push_back(b);
        spawnUs.push_back(s);
        openBootUs.push_back(o);
    }
    printf("boot to \"booted\", median: confined %.0f us, --no-sandbox %.0f us; its four processes spawned bare "
           "one after another %.0f us\n",
           median(bootUs), median(openBootUs), median(spawnUs));
    printRatio("boot to boot finished vs four bare posix_spawns", median(bootUs), median(spawnUs), 3, "us, medians");
    return 0;
}
