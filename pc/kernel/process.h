// A program's process: one address space and one thread, as every Tarn
// program has. The thread id names both.
#pragma once

#include <stdint.h>

#include "mailbox.h"

namespace kernel {

enum class ThreadState : uint8_t { Free, Ready, Blocked, Ended };

struct SharedMapping {
    uint32_t handle;  // 0 = slot unused
    uint32_t address;
    uint32_t size;  // bytes mapped (whole pages)
};

struct Process {
    static constexpr int kNameLength = 64;
    static constexpr int kPathLength = 128;
    static constexpr int kMaxMappings = 16;
    static constexpr int kLineLength = 200;
    static constexpr int kEndReasonLength = 64;

    // What the message path reads and writes comes first, together, so a
    // message touches few of the record's pages.
    ThreadState state = ThreadState::Free;
    uint32_t thread = 0;
    uint32_t directory = 0;    // page directory, 0 for kernel threads
    uint32_t kernelStack = 0;  // lowest address of its kernel stack
    uint32_t savedEsp = 0;     // while switched out
    uint32_t sliceLeft = 0;
    uint32_t freshLeft = 0;  // ms it may still run in the band of threads just started or woken
    bool ioGranted = false;
    bool killRequested = false;  // ended with "killed" before it next runs its own code
    // Blocked in a receive whose record the kernel writes in place: a send
    // may finish that call for it (ipc.cpp), result and all.
    bool receiveInFrame = false;
    // Its system call is finished: its next run goes back to ring 3 straight
    // from the frame its entry saved, not through the rest of its kernel stack.
    bool resumeFromFrame = false;
    bool ownsIrqLine = false;  // it claimed an IRQ line (they are freed only when it ends)
    uint64_t waitDeadline = 0;  // of the receive it is blocked in: ms since boot, 0 = none
    // Its messages, and the filter of a receive it is blocked in (a message
    // that matches is handed straight over).
    Mailbox mailbox;

    uint32_t parent = 0;
    char name[kNameLength] = {};
    char path[kPathLength] = {};
    uint8_t fpuState[512] __attribute__((aligned(16))) = {};

    bool bootServer = false;  // MONITOR.BIN and the programs of its boot list: scheduled first, no child cap
    bool framebufferMapped = false;
    uint32_t heapStart = 0;
    uint32_t heapEnd = 0;

    SharedMapping mappings[kMaxMappings] = {};

    char line[kLineLength] = {};  // console output not yet ended by a line break
    int lineLength = 0;
    uint32_t consoleCut = 0;  // bytes of console lines lost since the last that got out

    bool startRefusalLogged = false;  // the kernel log has said why a start of its was refused
    bool heapRefusalLogged = false;

    int32_t exitStatus = 0;
    char endReason[kEndReasonLength] = {};  // set when the kernel ended it

    bool alive() const { return state == ThreadState::Ready || state == ThreadState::Blocked; }
    bool isUser() const { return directory != 0; }
};

}  // namespace kernel
