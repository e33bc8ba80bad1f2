// Whether the host's CPUs are crowded: more processes want to run than the
// host has CPUs (the kernel's own when it may use more). Looking for work then only hands the CPU to the busy
// ones: a look yields at every turn, and every yield gives a busy process a
// whole time slice while the answer waits (the host's scheduler also moves
// a yielder back in its order at every yield). So on a crowded host the
// kernel sleeps at once when it has nothing to do, pins no woken program
// onto its CPU, and tells the programs to sleep for their answers too; a
// wake-up, not a turn among the busy ones, then brings each back.
#pragma once

#include <stdint.h>

namespace tarn {

class HostLoad {
public:
    // The count is read again at most this often.
    static constexpr uint64_t kSampleNs = 10000000;

    // True while the host's runnable processes outnumber the host's CPUs,
    // as last read: no system call, so it can sit on a message's path.
    static bool crowded();
    // Reads the count again when the last reading is older than kSampleNs;
    // the kernel's loop calls it where it has nothing to do.
    static void refresh();

    // The runnable processes in /proc/loadavg's "R/T" field; -1 unreadable.
    static int runnableTasks(const char* loadavgText);
};

}  // namespace tarn
