/*
 * Keeps the Process entries in a map ordered by thread id and answers lookups and counts by
 * walking it. Each entry is owned through a unique_ptr, so a reference from add() stays good while
 * others come and go, until forgetFinished() drops that entry.
 */
#include "machine/kernel/process_table.h"

#include <stdio.h>
#include <strings.h>

namespace tarn {

std::string threadText(uint32_t thread) {
    char b[16];
    snprintf(b, sizeof b, "%x", thread);
    return b;
}

std::string Process::label() const { return name + "[" + threadText(thread) + "]"; }

Process& ProcessTable::add() {
    auto owned = std::make_unique<Process>();
    Process& p = *owned;
    p.thread = nextThread_++;
    // Neither THREAD_NONE (no parent) nor 0 (the kernel's own console lines) may become a
    // program's id.
    if (nextThread_ == THREAD_NONE) nextThread_ = 1;  // never reached in practice
    entries_[p.thread] = std::move(owned);
    return p;
}

Process* ProcessTable::find(uint32_t thread) {
    auto it = entries_.find(thread);
    return it == entries_.end() ? nullptr : it->second.get();
}

const Process* ProcessTable::find(uint32_t thread) const {
    auto it = entries_.find(thread);
    return it == entries_.end() ? nullptr : it->second.get();
}

const Process* ProcessTable::findByName(const std::string& name) const {
    // strcasecmp stops at the first null byte, so without this a name with one inside would match
    // on its front part.
    if (name.find('\0') != std::string::npos) return nullptr;
    for (const auto& entry : entries_)
        if (!entry.second->ended && strcasecmp(entry.second->name.c_str(), name.c_str()) == 0)
            return entry.second.get();
    return nullptr;
}

size_t ProcessTable::live() const {
    size_t count = 0;
    // Adds 0 or 1 for each entry. An ended program still counts until it is reaped.
    for (const auto& entry : entries_) count += entry.second->pid > 0 && !entry.second->reaped;
    return count;
}

size_t ProcessTable::liveChildren(uint32_t parent) const {
    size_t count = 0;
    for (const auto& entry : entries_)
        count += entry.second->parent == parent && entry.second->pid > 0 && !entry.second->reaped;
    return count;
}

// With keep 1 and finished threads 3, 5 and 9, it drops 3 and 5; unfinished entries between them
// stay.
void ProcessTable::forgetFinished(size_t keep) {
    size_t count = 0;
    for (const auto& entry : entries_) count += entry.second->finished();
    for (auto it = entries_.begin(); it != entries_.end() && count > keep;) {
        if (it->second->finished()) {
            it = entries_.erase(it);
            --count;
        } else {
            ++it;
        }
    }
}

}  // namespace tarn
