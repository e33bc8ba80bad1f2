#include "machine/kernel/host_load.h"

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "machine/tarnapi/spin_budget.h"

namespace tarn {

namespace {

struct Sample {
    int fd = -2;  // -2 not opened yet, -1 not readable
    int cores = 1;
    uint64_t atNs = 0;
    bool crowded = false;
};

Sample& sample() {
    static Sample s;
    return s;
}

}  // namespace

int HostLoad::runnableTasks(const char* text) {
    // "0.52 0.58 0.59 3/682 16070": the fourth field, before its slash.
    const char* at = text;
    for (int field = 0; field < 3; ++field) {
        at = strchr(at, ' ');
        if (at == nullptr) return -1;
        ++at;
    }
    char* end = nullptr;
    const long n = strtol(at, &end, 10);
    if (end == at || *end != '/' || n < 0) return -1;
    return static_cast<int>(n);
}

bool HostLoad::crowded() { return sample().crowded; }

void HostLoad::refresh() {
    Sample& s = sample();
    const uint64_t now = SpinBudget::nowNs();
    if (s.fd != -2 && now - s.atNs < kSampleNs) return;
    s.atNs = now;
    if (s.fd == -2) {
        s.fd = open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
        // The count is the whole host's, so it is weighed against the whole
        // host's CPUs: a kernel pinned to one of them (taskset) is not
        // crowded by programs running on the others.
        const long online = sysconf(_SC_NPROCESSORS_ONLN);
        s.cores = SpinBudget::usableCores();
        if (online > s.cores) s.cores = static_cast<int>(online);
    }
    char text[128];
    const ssize_t n = s.fd < 0 ? -1 : pread(s.fd, text, sizeof text - 1, 0);
    if (n <= 0) {
        s.crowded = false;
        return;
    }
    text[n] = 0;
    // The count includes the kernel itself, running as it reads.
    s.crowded = runnableTasks(text) > s.cores;
}

}  // namespace tarn
