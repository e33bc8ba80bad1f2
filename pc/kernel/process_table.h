// Every process the kernel has started. Ended ones stay listed (as the
// hosted machine lists them) until their slot is needed again.
#pragma once

#include <stdint.h>

#include "process.h"

namespace kernel {

class ProcessTable {
public:
    static constexpr int kSlots = 48;

    // A free slot for a new process; null when every slot holds a live
    // process. It gets its thread id once it has been loaded.
    Process* allocate();
    void assignThread(Process& p);
    Process* find(uint32_t thread);
    // Slots a new process could take.
    int freeSlots() const;
    // Live processes whose parent is thread.
    int liveChildren(uint32_t thread) const;
    // The live process whose program file has this name (any case).
    Process* findByName(const char* name);
    Process& at(int i) { return slots_[i]; }
    int indexOf(const Process* p) const { return static_cast<int>(p - slots_); }

private:
    // Each slot's thread id as last assigned, side by side: a look-up by id
    // reads these words (one page), then only the record it finds, which
    // it checks (a slot dropped since keeps a stale id here).
    uint32_t threads_[kSlots] = {};
    Process slots_[kSlots];
    uint32_t lastThread_ = 0;  // ids count up from 1
};

ProcessTable& processTable();

}  // namespace kernel
