/*
 * Hands out process records from a fixed set of slots and finds them again by thread id, parent or
 * name. A record comes into use in two steps: allocate() clears a slot, and assignThread() gives
 * it an id once the caller has filled it. Searches by id go through a side array that
 * assignThread() writes and allocate() zeroes.
 */
#include "process_table.h"

#include "text.h"
#include "message_path.h"

namespace kernel {

namespace {

ProcessTable theTable;

}  // namespace

Process* ProcessTable::allocate() {
    Process* pick = nullptr;
    for (Process& p : slots_) {
        if (p.state == ThreadState::Free) {
            pick = &p;
            break;
        }
        // Else the ended process that has been gone the longest (once its
        // kernel stack is free).
        if (p.state == ThreadState::Ended && p.kernelStack == 0 && (pick == nullptr || p.thread < pick->thread))
            pick = &p;
    }
    if (pick == nullptr) return nullptr;
    *pick = Process{};
    threads_[indexOf(pick)] = 0;
    // The slot is still marked Free here, so the caller must change its state before allocate()
    // runs again, or the same slot is handed out twice.
    return pick;
}

void ProcessTable::assignThread(Process& p) {
    // Counting steps over THREAD_NONE to 1, so no process gets that value as its id.
    if (++lastThread_ == THREAD_NONE) lastThread_ = 1;
    p.thread = lastThread_;
    threads_[indexOf(&p)] = p.thread;
}

MESSAGE_PATH Process* ProcessTable::find(uint32_t thread) {
    for (int i = 0; i < kSlots; ++i) {
        if (threads_[i] != thread) continue;
        Process& p = slots_[i];
        if (p.state != ThreadState::Free && p.thread == thread) return &p;
    }
    return nullptr;
}

int ProcessTable::freeSlots() const {
    int n = 0;
    for (const Process& p : slots_)
        if (p.state == ThreadState::Free || (p.state == ThreadState::Ended && p.kernelStack == 0)) ++n;
    return n;
}

int ProcessTable::liveChildren(uint32_t thread) const {
    int n = 0;
    for (const Process& p : slots_)
        if (p.alive() && p.parent == thread) ++n;
    return n;
}

Process* ProcessTable::findByName(const char* name) {
    const size_t n = textLength(name);
    Process* first = nullptr;  // the oldest, when several run the same file
    for (Process& p : slots_)
        if (p.alive() && textEqualNoCase(p.name, textLength(p.name), name, n) &&
            (first == nullptr || p.thread < first->thread))
            first = &p;
    return first;
}

MESSAGE_PATH ProcessTable& processTable() { return theTable; }

}  // namespace kernel
