// From a monitor `sendkey` to the shell's redrawn band on the running
// machine. The framebuffer is watched directly through the machine's own
// shared-memory file, so the time ends when the cursor bar has moved.
// Side by side: the same `sendkey` round trip for a key the shell draws
// nothing for (Shift), the part the monitor and the keyboard server take.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>

#include "tests/machine/machine_session.h"
#include "bench/shell/summary_reporter.h"

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr int kBarRow = 578;  // the cursor bar's first row

tarntest::MachineSession* machine = nullptr;
const uint8_t* framebuffer = nullptr;
int shellCursor = 0;  // where the shell's cursor stands, kept across runs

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

bool ready(benchmark::State& state) {
    if (machine == nullptr) machine = new tarntest::MachineSession({"--bpp", "32"});
    if (!machine->booted()) {
        state.SkipWithError(("machine did not boot: " + machine->bootError()).c_str());
        return false;
    }
    if (framebuffer == nullptr) framebuffer = mapFramebuffer(machine->pid());
    if (framebuffer == nullptr) {
        state.SkipWithError("framebuffer not found");
        return false;
    }
    return true;
}

// A character then Backspace, alternately: each moves the cursor bar.
void BM_SendkeyToRedrawnBand(benchmark::State& state) {
    if (!ready(state)) return;
    for (auto _ : state) {
        const int cursor = shellCursor;
        const bool insert = cursor == 0;
        const int next = insert ? 1 : 0;
        const auto start = std::chrono::steady_clock::now();
        machine->command(insert ? "sendkey a" : "sendkey backspace");
        while (!(barAt(next) && !barAt(cursor))) {
            if (std::chrono::steady_clock::now() - start > std::chrono::seconds(5)) {
                state.SkipWithError("the band was not redrawn");
                return;
            }
        }
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        shellCursor = next;
    }
}
BENCHMARK(BM_SendkeyToRedrawnBand)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_SendkeyIgnoredKey(benchmark::State& state) {
    if (!ready(state)) return;
    for (auto _ : state) machine->command("sendkey shift");
}
BENCHMARK(BM_SendkeyIgnoredKey)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double redrawn = 0, ignored = 0;
    for (const auto& e : reporter.microseconds) {
        if (e.first.rfind("BM_SendkeyToRedrawnBand", 0) == 0) redrawn = e.second;
        if (e.first.rfind("BM_SendkeyIgnoredKey", 0) == 0) ignored = e.second;
    }
    if (redrawn > 0 && ignored > 0)
        printf("\nsendkey to redrawn band: %.1f us = %.2f x the sendkey round trip of an ignored key (%.1f us)\n",
               redrawn, redrawn / ignored, ignored);
    delete machine;
    benchmark::Shutdown();
    return 0;
}
