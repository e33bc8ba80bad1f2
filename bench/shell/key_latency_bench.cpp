// One key on an idle machine: from a monitor `scancode` to the shell's
// redrawn band on the running machine. The framebuffer is watched directly
// through the machine's own shared-memory file, so the time ends when the
// cursor bar has moved. Keys go one at a time with idle gaps long enough for
// every process to go to sleep, so each one pays every wake-up on its way.
// Side by side, interleaved: the `scancode` round trip of a key the shell
// draws nothing for (Shift), the part the monitor itself takes.
//
// Side by side as well, the same chain without the machine: three plain
// processes, the bench writing a byte to a socket, the second waking on it
// and waking the third with a futex, the third storing a word the bench
// watches, with the same idle gaps: what this host's wake-ups cost anyway.
// The host's other load comes and goes over seconds, so the two are timed
// in turn, round by round, and compared block by block (the median of the
// blocks' ratios, their spread printed beside it).
//
// With --hops (as root, where the host has tracefs) the bench also records
// the host scheduler's wake-ups and switches around every timed key and
// prints, per hop, the median time from the scancode to that point: when
// each process of the key's path was woken and when it got a CPU
// (TARN_HOPS_DUMP=1 also writes every key's raw trace to stderr). Last, the
// machine's share of a core while idle, kernel and programs together.
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <linux/futex.h>

#include "bench/table_row.h"
#include "tests/machine/machine_session.h"

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr int kBarRow = 578;  // the cursor bar's first row

const uint8_t* framebuffer = nullptr;

// The machine's framebuffer: its shared-memory file "tarn-framebuffer".
const uint8_t* mapFramebuffer(pid_t pid) {
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return nullptr;
    const uint8_t* found = nullptr;
    while (dirent* e = readdir(d)) {
        const std::string path = dir + "/" + e->d_name;
        char target[256] = {0};
        if (readlink(path.c_str(), target, sizeof target - 1) <= 0) continue;
        if (std::string(target).rfind("/memfd:tarn-framebuffer", 0) != 0) continue;
        const int fd = open(path.c_str(), O_RDONLY);
        if (fd < 0) continue;
        struct stat st;
        if (fstat(fd, &st) == 0 && st.st_size == kWidth * kHeight * 4) {
            void* p = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
            if (p != MAP_FAILED) found = static_cast<const uint8_t*>(p);
        }
        close(fd);
        if (found) break;
    }
    closedir(d);
    return found;
}

bool barAt(int position) {
    const uint8_t* p = framebuffer + (static_cast<size_t>(kBarRow) * kWidth + 58 + 8 * position) * 4;
    return p[0] == 0xFF && p[1] == 0xFF && p[2] == 0xFF;
}

// Timed rounds, in blocks: every round times one key, one ignored key and
// one pass through the plain chain, the key and the chain in turn first, so
// that neither always follows the other; each block gives a ratio of the
// two medians, and the figure is the median of the blocks' ratios, with
// their spread. The first rounds only warm the path up and are not counted.
constexpr int kWarmupRounds = 20;
constexpr int kBlocks = 7;
constexpr int kRoundsPerBlock = 40;
constexpr int kGapMs = 25;  // idle time before every key
// The key's band against the same chain of bare processes: one cold
// wake-up of an idle CPU on a virtual machine costs more than any fixed
// budget, so the machine is held to what the host's wake-ups cost anyway.
constexpr double kChainRatioTarget = 1.1;
constexpr double kIdleTargetPercent = 1;
using Clock = std::chrono::steady_clock;

double microseconds(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

void idleGap() {
    const timespec gap = {0, kGapMs * 1000000L};
    nanosleep(&gap, nullptr);
}

// The pids of a process's children (from /proc/PID/task/PID/children).
std::vector<pid_t> childrenOf(pid_t pid) {
    std::vector<pid_t> out;
    const std::string path = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children";
    FILE* f = fopen(path.c_str(), "re");
    if (f == nullptr) return out;
    int child;
    while (fscanf(f, "%d", &child) == 1) out.push_back(child);
    fclose(f);
    return out;
}

std::string commOf(pid_t pid) {
    char name[64] = {0};
    FILE* f = fopen(("/proc/" + std::to_string(pid) + "/comm").c_str(), "re");
    if (f == nullptr) return "";
    if (fgets(name, sizeof name, f) == nullptr) name[0] = 0;
    fclose(f);
    std::string text(name);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// utime + stime of a process and all its descendants, in clock ticks.
long treeTicks(pid_t pid) {
    long ticks = 0;
    FILE* f = fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "re");
    if (f != nullptr) {
        char text[1024] = {0};
        const size_t n = fread(text, 1, sizeof text - 1, f);
        fclose(f);
        text[n] = 0;
        // Fields 14 and 15, counted after the ")" that ends the name.
        const char* at = strrchr(text, ')');
        unsigned long utime = 0, stime = 0;
        if (at != nullptr && sscanf(at + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) == 2)
            ticks = static_cast<long>(utime + stime);
    }
    for (pid_t child : childrenOf(pid)) ticks += treeTicks(child);
    return ticks;
}

// The share of one core the machine (kernel and programs) takes while idle.
double idleCorePercent(pid_t machine, int seconds) {
    const long before = treeTicks(machine);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const long used = treeTicks(machine) - before;
    return 100.0 * static_cast<double>(used) / static_cast<double>(sysconf(_SC_CLK_TCK) * seconds);
}

// The plain reference of the key's path: the bench writes a byte to a
// socket; a relay process wakes on it and wakes a drawer process with a
// futex; the drawer stores the byte's number, which the bench watches.
class PlainWakeChain {
public:
    ~PlainWakeChain() {
        if (socket_ >= 0) close(socket_);  // the relay sees the end and stops the drawer
        for (pid_t child : children_) waitpid(child, nullptr, 0);
        if (shared_ != nullptr) munmap(shared_, sizeof *shared_);
    }

    bool start() {
        void* memory = mmap(nullptr, sizeof *shared_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) return false;
        shared_ = new (memory) Shared{};
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
        const pid_t drawer = fork();
        if (drawer == 0) {
            close(pair[0]);  // the relay alone must hold the socket, to see its end
            close(pair[1]);
            draw();
        }
        const pid_t relay = drawer < 0 ? -1 : fork();
        if (relay == 0) {
            close(pair[0]);
            this->relay(pair[1]);
        }
        close(pair[1]);
        socket_ = pair[0];
        for (pid_t child : {drawer, relay})
            if (child > 0) children_.push_back(child);
        return children_.size() == 2;
    }

    // One wake-up through the chain; its time, or a negative one when it
    // did not arrive.
    double fire() {
        const uint32_t next = ++sent_;
        const char byte = 1;
        const Clock::time_point start = Clock::now();
        if (write(socket_, &byte, 1) != 1) return -1;
        while (__atomic_load_n(&shared_->seen, __ATOMIC_ACQUIRE) != next) {
            if (Clock::now() - start > std::chrono::seconds(5)) return -1;
            sched_yield();  // as the key's watcher does
        }
        return microseconds(Clock::now() - start);
    }

private:
    struct Shared {
        uint32_t wake;  // bumped by the relay; the drawer sleeps on it
        uint32_t seen;  // stored by the drawer; 0xFFFFFFFF: stop
    };
    static constexpr uint32_t kStop = 0xFFFFFFFFu;

    static long futex(uint32_t* word, int op, uint32_t value) {
        return syscall(SYS_futex, word, op, value, nullptr, nullptr, 0);
    }

    [[noreturn]] void relay(int socket) {
        char byte;
        while (read(socket, &byte, 1) == 1) {
            __atomic_add_fetch(&shared_->wake, 1, __ATOMIC_RELEASE);
            futex(&shared_->wake, FUTEX_WAKE, 1);
        }
        __atomic_store_n(&shared_->wake, kStop, __ATOMIC_RELEASE);
        futex(&shared_->wake, FUTEX_WAKE, 1);
        _exit(0);
    }

    [[noreturn]] void draw() {
        for (uint32_t seen = 0;;) {
            const uint32_t now = __atomic_load_n(&shared_->wake, __ATOMIC_ACQUIRE);
            if (now == kStop) _exit(0);
            if (now == seen) {
                futex(&shared_->wake, FUTEX_WAIT, now);
                continue;
            }
            seen = now;
            __atomic_store_n(&shared_->seen, seen, __ATOMIC_RELEASE);
        }
    }

    Shared* shared_ = nullptr;
    int socket_ = -1;
    uint32_t sent_ = 0;
    std::vector<pid_t> children_;
};

// The host scheduler's events around each key, from tracefs: when each
// process of the key's path was woken and when it got a CPU.
class HopTrace {
public:
    ~HopTrace() {
        for (const char* event : kEvents) {
            writeFile(std::string(kEventsDir) + event + "/enable", "0");
            writeFile(std::string(kEventsDir) + event + "/filter", "0");
        }
        if (marker_ >= 0) close(marker_);
    }

    // Traces the machine's kernel process and the path's programs (children
    // of their launchers, or of the kernel itself when unconfined).
    bool start(pid_t machine) {
        pids_[0] = machine;
        for (pid_t child : childrenOf(machine)) {
            std::vector<pid_t> candidates = childrenOf(child);
            candidates.push_back(child);
            for (pid_t c : candidates)
                for (int i = 1; i < kPathLength; ++i)
                    if (commOf(c) == kPath[i]) pids_[i] = c;
        }
        std::string waking, switches;
        for (int i = 0; i < kPathLength; ++i) {
            if (pids_[i] <= 0) return false;
            const std::string id = std::to_string(pids_[i]);
            waking += std::string(i ? " || " : "") + "pid == " + id;
            switches += std::string(i ? " || " : "") + "next_pid == " + id;
        }
        if (!writeFile(std::string(kEventsDir) + "sched_waking/filter", waking.c_str()) ||
            !writeFile(std::string(kEventsDir) + "sched_switch/filter", switches.c_str()))
            return false;
        for (const char* event : kEvents)
            if (!writeFile(std::string(kEventsDir) + event + "/enable", "1")) return false;
        marker_ = open((std::string(kDir) + "trace_marker").c_str(), O_WRONLY | O_CLOEXEC);
        return marker_ >= 0 && writeFile(std::string(kDir) + "tracing_on", "1");
    }

    void clear() { writeFile(std::string(kDir) + "trace", ""); }
    void mark(const char* text) {
        const ssize_t ignored = write(marker_, text, strlen(text));
        (void)ignored;
    }

    // Reads the trace of one key (between the marks "tarn-key start" and
    // "tarn-key seen") and keeps, per process of the path, the times from
    // the start to its first wake-up and to its first switch-in.
    void collect() {
        std::string text;
        const int fd = open((std::string(kDir) + "trace").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        char buffer[65536];
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
        close(fd);
        if (getenv("TARN_HOPS_DUMP")) fprintf(stderr, "=====\n%s", text.c_str());
        double start = -1, woken[kPathLength], running[kPathLength];
        for (int i = 0; i < kPathLength; ++i) woken[i] = running[i] = -1;
        for (size_t at = 0; at < text.size();) {
            size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            const std::string line = text.substr(at, end - at);
            at = end + 1;
            const double t = timestamp(line);
            if (t < 0) continue;
            if (line.find("tarn-key start") != std::string::npos) start = t;
            if (start < 0) continue;
            if (line.find("tarn-key seen") != std::string::npos) {
                seen_.push_back((t - start) * 1e6);
                break;
            }
            for (int i = 0; i < kPathLength; ++i) {
                const std::string id = std::to_string(pids_[i]);
                if (woken[i] < 0 &&
                    line.find("sched_waking: comm=" + std::string(kPath[i]) + " pid=" + id + " ") != std::string::npos)
                    woken[i] = t;
                if (running[i] < 0 && line.find("next_pid=" + id + " ") != std::string::npos) running[i] = t;
            }
        }
        if (start < 0) return;
        for (int i = 0; i < kPathLength; ++i) {
            if (woken[i] >= 0) woken_[i].push_back((woken[i] - start) * 1e6);
            if (running[i] >= 0) running_[i].push_back((running[i] - start) * 1e6);
        }
    }

    void print() const {
        printf("\nhops, median us from the scancode (keys where the step was seen):\n");
        for (int i = 0; i < kPathLength; ++i)
            printf("  %-16s woken %8.1f (%zu)   on a CPU %8.1f (%zu)\n", kPath[i], median(woken_[i]), woken_[i].size(),
                   median(running_[i]), running_[i].size());
        printf("  band seen        %8.1f (%zu)\n", median(seen_), seen_.size());
    }

private:
    // The processes of a key's path, in the order the key reaches them.
    static constexpr const char* kPath[] = {"tarn-machine", "keyboard_server", "shell_server"};
    static constexpr int kPathLength = sizeof kPath / sizeof kPath[0];
    static constexpr const char* kDir = "/sys/kernel/tracing/";
    static constexpr const char* kEventsDir = "/sys/kernel/tracing/events/sched/";
    static constexpr const char* kEvents[] = {"sched_waking", "sched_switch"};

    static bool writeFile(const std::string& path, const char* text) {
        const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0) return false;
        const bool ok = write(fd, text, strlen(text)) == static_cast<ssize_t>(strlen(text));
        close(fd);
        return ok;
    }

    // The seconds of a trace line ("... [003] d..2. 1234.567890: ..."), -1 for none.
    static double timestamp(const std::string& line) {
        const size_t colon = line.find(": ");
        if (colon == std::string::npos) return -1;
        const size_t space = line.rfind(' ', colon);
        if (space == std::string::npos) return -1;
        char* end = nullptr;
        const double t = strtod(line.c_str() + space + 1, &end);
        return end == line.c_str() + colon ? t : -1;
    }

    static double median(const std::vector<double>& v) { return v.empty() ? 0.0 : percentile(v, 0.5); }

    int marker_ = -1;
    pid_t pids_[kPathLength] = {};
    std::vector<double> woken_[kPathLength], running_[kPathLength];
    std::vector<double> seen_;
};

}  // namespace

int main(int argc, char** argv) {
    const bool hops = argc > 1 && strcmp(argv[1], "--hops") == 0;
    tarntest::MachineSession machine({"--bpp", "32"});
    if (!machine.booted()) {
        fprintf(stderr, "shell_key_latency_bench: the machine did not boot: %s\n", machine.bootError().c_str());
        return 1;
    }
    framebuffer = mapFramebuffer(machine.pid());
    if (framebuffer == nullptr) {
        fprintf(stderr, "shell_key_latency_bench: the framebuffer was not found\n");
        return 1;
    }
    HopTrace trace;
    if (hops && !trace.start(machine.pid())) {
        fprintf(stderr, "shell_key_latency_bench: --hops needs tracefs (as root) and the path's processes\n");
        return 1;
    }
    PlainWakeChain plain;
    if (!plain.start()) {
        fprintf(stderr, "shell_key_latency_bench: the plain wake chain did not start\n");
        return 1;
    }
    std::vector<double> band, ignored, chain, blockRatios;
    int cursor = 0;
    // One key that moves the cursor bar, timed to the redrawn band; -1 when
    // the band was not redrawn.
    auto timeKey = [&]() -> double {
        // 'a' (make 1e, break 9e) where the line is empty, else Backspace
        // (0e, 8e): either moves the cursor bar.
        const bool insert = cursor == 0;
        const int next = insert ? 1 : 0;
        if (hops) trace.clear();
        idleGap();
        if (hops) trace.mark("tarn-key start");
        const Clock::time_point start = Clock::now();
        machine.post(insert ? "scancode 1e" : "scancode 0e");
        while (!(barAt(next) && !barAt(cursor))) {
            if (Clock::now() - start > std::chrono::seconds(5)) return -1;
            // The watcher must not keep the machine off its core: the
            // kernel, woken by the monitor line, may be queued right here.
            sched_yield();
        }
        const double took = microseconds(Clock::now() - start);
        if (hops) {
            trace.mark("tarn-key seen");
            trace.collect();
        }
        machine.answer();
        cursor = next;
        machine.command(insert ? "scancode 9e" : "scancode 8e");
        return took;
    };
    const int rounds = kWarmupRounds + kBlocks * kRoundsPerBlock;
    for (int round = 0; round < rounds; ++round) {
        const bool counted = round >= kWarmupRounds;
        double key = -1, through = -1;
        if (round % 2 == 0) key = timeKey();
        idleGap();
        through = plain.fire();
        if (round % 2 != 0) key = timeKey();
        if (key < 0) {
            fprintf(stderr, "shell_key_latency_bench: the band was not redrawn\n");
            return 1;
        }
        if (through < 0) {
            fprintf(stderr, "shell_key_latency_bench: the plain wake chain stalled\n");
            return 1;
        }

        idleGap();
        const Clock::time_point shift = Clock::now();
        machine.command("scancode 2a");
        const double shiftTook = microseconds(Clock::now() - shift);
        machine.command("scancode aa");
        if (!counted) continue;
        band.push_back(key);
        chain.push_back(through);
        ignored.push_back(shiftTook);
        if (band.size() % kRoundsPerBlock == 0) {
            const std::vector<double> blockBand(band.end() - kRoundsPerBlock, band.end());
            const std::vector<double> blockChain(chain.end() - kRoundsPerBlock, chain.end());
            blockRatios.push_back(percentile(blockBand, 0.5) / percentile(blockChain, 0.5));
        }
    }
    // Every process asleep: the machine's kernel and its programs, 4 s.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double idle = idleCorePercent(machine.pid(), 4);
    const double median = percentile(band, 0.5), p90 = percentile(band, 0.9);
    const double worst = *std::max_element(band.begin(), band.end());
    const double monitor = percentile(ignored, 0.5);
    printf("%zu single keys (after %d warm-up rounds) in %d blocks, %d ms idle before each\n", band.size(),
           kWarmupRounds, kBlocks, kGapMs);
    printf("scancode to redrawn band: median %.1f us, p90 %.1f us, worst %.1f us\n", median, p90, worst);
    printf("scancode round trip of an ignored key: median %.1f us; the band takes %.2f x that\n", monitor,
           median / monitor);
    const double plainMedian = percentile(chain, 0.5);
    printf(
        "plain three-process wake chain (socket, futex, shared word): median %.1f us, p90 %.1f us; the band takes "
        "%.2f x that over all keys\n",
        plainMedian, percentile(chain, 0.9), median / plainMedian);
    const double ratio = percentile(blockRatios, 0.5);
    const double lowest = *std::min_element(blockRatios.begin(), blockRatios.end());
    const double highest = *std::max_element(blockRatios.begin(), blockRatios.end());
    printf("band vs chain, each block's ratio of medians:");
    for (double r : blockRatios) printf(" %.2f", r);
    printf("\n  median %.2f x, spread %.2f-%.2f x\n", ratio, lowest, highest);
    printf("idle machine (kernel and programs): %.2f %% of a core (target < %.0f %%)\n", idle, kIdleTargetPercent);
    if (hops) trace.print();
    char figure[128];
    snprintf(figure, sizeof figure, "%.3fx, blocks %.2f-%.2fx (%.0f us vs %.0f us)", ratio, lowest, highest, median,
             plainMedian);
    printTableRow("key → band, idle machine vs a plain three-process cold wake chain", "<= 1.1x", figure,
                  ratio <= kChainRatioTarget);
    return 0;
}
