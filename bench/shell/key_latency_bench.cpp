// One key on an idle machine: from a monitor `scancode` to the shell's
// redrawn band on the running machine. The framebuffer is watched directly
// through the machine's own shared-memory file, so the time ends when the
// cursor bar has moved. Keys go one at a time with idle gaps long enough for
// every process to go to sleep, so each one pays every wake-up on its way.
// Side by side, interleaved: the `scancode` round trip of a key the shell
// draws nothing for (Shift), the part the monitor itself takes.
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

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

constexpr int kKeys = 200;   // timed keys, and as many ignored ones
constexpr int kGapMs = 25;   // idle time before every key
constexpr double kMedianTargetUs = 100, kP90TargetUs = 300;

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

}  // namespace

int main() {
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
    std::vector<double> band, ignored;
    int cursor = 0;
    for (int i = 0; i < kKeys; ++i) {
        // 'a' (make 1e, break 9e) where the line is empty, else Backspace
        // (0e, 8e): either moves the cursor bar.
        const bool insert = cursor == 0;
        const int next = insert ? 1 : 0;
        idleGap();
        const Clock::time_point start = Clock::now();
        machine.post(insert ? "scancode 1e" : "scancode 0e");
        while (!(barAt(next) && !barAt(cursor))) {
            if (Clock::now() - start > std::chrono::seconds(5)) {
                fprintf(stderr, "shell_key_latency_bench: the band was not redrawn\n");
                return 1;
            }
            // The watcher must not keep the machine off its core: the
            // kernel, woken by the monitor line, may be queued right here.
            sched_yield();
        }
        band.push_back(microseconds(Clock::now() - start));
        machine.answer();
        cursor = next;
        machine.command(insert ? "scancode 9e" : "scancode 8e");

        idleGap();
        const Clock::time_point shift = Clock::now();
        machine.command("scancode 2a");
        ignored.push_back(microseconds(Clock::now() - shift));
        machine.command("scancode aa");
    }
    const double median = percentile(band, 0.5), p90 = percentile(band, 0.9);
    const double worst = *std::max_element(band.begin(), band.end());
    const double monitor = percentile(ignored, 0.5);
    printf("%d single keys, %d ms idle before each\n", kKeys, kGapMs);
    printf("scancode to redrawn band: median %.1f us (target <= %.0f), p90 %.1f us (target <= %.0f), worst %.1f us\n",
           median, kMedianTargetUs, p90, kP90TargetUs, worst);
    printf("scancode round trip of an ignored key: median %.1f us; the band takes %.2f x that\n", monitor,
           median / monitor);
    printf("%s\n", median <= kMedianTargetUs && p90 <= kP90TargetUs ? "targets met" : "TARGETS MISSED");
    return 0;
}
