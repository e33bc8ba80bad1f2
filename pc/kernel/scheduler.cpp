#include "scheduler.h"

#include "cpu.h"
#include "fpu.h"
#include "gdt.h"
#include "interrupt_frame.h"
#include "kernel_log.h"
#include "paging.h"
#include "physical_memory.h"
#include "pit.h"
#include "process_table.h"
#include "text.h"
#include "message_path.h"

extern "C" void switch_context(uint32_t* saveEsp, uint32_t newEsp);
extern "C" void thread_entry();
extern "C" void frame_resume();
extern "C" void interrupt_return();

namespace kernel {

namespace {

Process idleThread;
MESSAGE_PATH_DATA Process* current = &idleThread;
MESSAGE_PATH_DATA Process* switchedFrom = nullptr;
MESSAGE_PATH_DATA bool wantSwitch = false;
MESSAGE_PATH_DATA Process* handOffNext = nullptr;  // handOffOnBlock()'s receiver, until the switch
MESSAGE_PATH_DATA uint64_t nextDeadline = 0;       // the earliest receive deadline, 0 = none
// One bit per table slot whose thread is ready: the pick looks at these
// words, not at every process record.
MESSAGE_PATH_DATA uint64_t readySlots = 0;
MESSAGE_PATH_DATA uint64_t bootSlots = 0;   // the boot servers' slots
MESSAGE_PATH_DATA uint64_t freshSlots = 0;  // threads started or woken that have not run kFreshMs since
static_assert(ProcessTable::kSlots <= 64, "one bit per slot");

uint32_t reloadCycles = 0;

uint64_t cycles() { return readTimeStamp(); }

// The median over batches of reloads of the current page directory.
uint32_t measureReload() {
    constexpr int kBatches = 9, kBatch = 32;
    uint32_t per[kBatches];
    const uint32_t directory = readCr3();
    for (int b = 0; b < kBatches; ++b) {
        const uint64_t start = cycles();
        for (int i = 0; i < kBatch; ++i) writeCr3(directory);
        per[b] = static_cast<uint32_t>((cycles() - start) / kBatch);
    }
    for (int i = 1; i < kBatches; ++i)
        for (int j = i; j > 0 && per[j - 1] > per[j]; --j) {
            const uint32_t t = per[j];
            per[j] = per[j - 1];
            per[j - 1] = t;
        }
    return per[kBatches / 2];
}

// Valid only for processes in the table. idleThread lies outside it, so it must not be blocked or
// retired.
uint64_t slotBit(const Process& p) { return uint64_t{1} << processTable().indexOf(&p); }

uint32_t stackTop(const Process& p) { return p.kernelStack + kKernelStackPages * kPageSize; }

// Where a thread that resumes from its frame switches to: below the frame
// its entry saved, the four registers switch_context restores (unused) and
// a return that leaves through that frame: straight into the stubs' exit
// when there is nothing left to do, else through frame_resume (the end of
// the switch, and what every return to a program checks). What else its
// kernel stack held is not needed any more.
MESSAGE_PATH uint32_t frameResumeStack(const Process& p, bool direct) {
    auto* words = reinterpret_cast<uint32_t*>(&savedFrame(p)) - 5;
    words[4] = reinterpret_cast<uint32_t>(direct ? interrupt_return : frame_resume);
    return reinterpret_cast<uint32_t>(words);
}

}  // namespace

// Runs on the stack of the thread just switched to: an ended thread's
// kernel stack can go now that nobody runs on it.
MESSAGE_PATH void finishSwitch() {
    Process* prev = switchedFrom;
    switchedFrom = nullptr;
    if (prev != nullptr && prev->state == ThreadState::Ended && prev->kernelStack != 0) {
        freePages(prev->kernelStack, kKernelStackPages);
        prev->kernelStack = 0;
    }
}

namespace {

MESSAGE_PATH Process* pickNext() {
    if (readySlots == 0) return &idleThread;
    // The first band with a ready thread; in it, the first ready slot
    // after the current one, round the table.
    uint64_t band = readySlots & bootSlots;
    if (band == 0) band = readySlots & freshSlots;
    if (band == 0) band = readySlots;
    const int from = current == &idleThread ? ProcessTable::kSlots : processTable().indexOf(current) + 1;
    const uint64_t after = from >= 64 ? 0 : band & ~((uint64_t{1} << from) - 1);
    const uint64_t pick = after != 0 ? after : band;
    return &processTable().at(__builtin_ctzll(pick));
}

MESSAGE_PATH void switchTo(Process* next) {
    Process* prev = current;
    if (next == prev) return;
    if (next->isUser()) {
        setKernelStack(stackTop(*next));
        setPortAccess(next->ioGranted);
        switchAddressSpace(next->directory);
        fpuSwitchedTo(*next);
    } else {
        setPortAccess(false);
        switchAddressSpace(kernelDirectory());
    }
    next->sliceLeft = kTimeSliceMs;
    current = next;
    switchedFrom = prev;
    if (next->resumeFromFrame) {
        // A hand-off from a live sender (the usual case) leaves no stack to
        // free, no switch wanted and no end to check.
        const bool direct = prev->state != ThreadState::Ended && !wantSwitch && !next->killRequested;
        if (direct) switchedFrom = nullptr;
        next->resumeFromFrame = false;
        next->savedEsp = frameResumeStack(*next, direct);
    }
    switch_context(&prev->savedEsp, next->savedEsp);
    finishSwitch();
}

}  // namespace

MESSAGE_PATH Process* currentProcess() { return current; }

MESSAGE_PATH InterruptFrame& savedFrame(const Process& p) {
    return *reinterpret_cast<InterruptFrame*>(stackTop(p) - sizeof(InterruptFrame));
}

void initializeScheduler() {
    idleThread.state = ThreadState::Ready;
    idleThread.thread = 0;
    copyText(idleThread.name, sizeof idleThread.name, "idle");
    reloadCycles = measureReload();
    kernelLog().add(
        LineBuilder().text("page-directory reload: ").decimal(static_cast<int32_t>(reloadCycles)).text(" cycles"));
}

MESSAGE_PATH void schedule() {
    wantSwitch = false;
    Process* next = pickNext();
    if (next == current) current->sliceLeft = kTimeSliceMs;  // nobody else wants the processor
    switchTo(next);
}

MESSAGE_PATH void makeReady(Process& p) {
    p.state = ThreadState::Ready;
    readySlots |= slotBit(p);
    freshSlots |= slotBit(p);
    p.freshLeft = kFreshMs;
}

void setBootServer(Process& p) {
    p.bootServer = true;
    bootSlots |= slotBit(p);
}

void retireCurrent() {
    current->state = ThreadState::Ended;
    readySlots &= ~slotBit(*current);
    bootSlots &= ~slotBit(*current);
    freshSlots &= ~slotBit(*current);
    schedule();
    for (;;) {
    }
}

MESSAGE_PATH void blockCurrent() {
    current->state = ThreadState::Blocked;
    readySlots &= ~slotBit(*current);
    if (current->waitDeadline != 0 && (nextDeadline == 0 || current->waitDeadline < nextDeadline))
        nextDeadline = current->waitDeadline;
    Process* next = handOffNext;
    handOffNext = nullptr;
    if (next != nullptr && next->state == ThreadState::Ready) {
        wantSwitch = false;
        switchTo(next);
    } else {
        schedule();
    }
}

void wake(Process& p) {
    // Ignoring other states keeps an ended thread from being made ready again.
    if (p.state != ThreadState::Blocked) return;
    makeReady(p);
    wantSwitch = true;
}

MESSAGE_PATH void handOff(Process& p) {
    if (p.state != ThreadState::Blocked) return;
    makeReady(p);
    wantSwitch = false;
    switchTo(&p);
}

MESSAGE_PATH void handOffOnBlock(Process& p) {
    if (p.state != ThreadState::Blocked) return;
    makeReady(p);
    handOffNext = &p;
}

MESSAGE_PATH void runHandOff() {
    Process* next = handOffNext;
    handOffNext = nullptr;
    if (next == nullptr || next->state != ThreadState::Ready || next == current) return;
    wantSwitch = false;
    switchTo(next);
}

uint32_t addressSpaceReloadCycles() { return reloadCycles; }

void schedulerTick() {
    const uint64_t now = nowMs();
    if (nextDeadline != 0 && now >= nextDeadline) {
        nextDeadline = 0;
        ProcessTable& table = processTable();
        for (int i = 0; i < ProcessTable::kSlots; ++i) {
            Process& p = table.at(i);
            if (p.state != ThreadState::Blocked || p.waitDeadline == 0) continue;
            if (p.waitDeadline <= now)
                wake(p);
            else if (nextDeadline == 0 || p.waitDeadline < nextDeadline)
                nextDeadline = p.waitDeadline;
        }
    }
    if (current == &idleThread) return;
    if (current->sliceLeft > 0 && --current->sliceLeft == 0) wantSwitch = true;
    if (current->freshLeft > 0 && --current->freshLeft == 0) freshSlots &= ~slotBit(*current);  // back with the rest
}

MESSAGE_PATH bool switchWanted() { return wantSwitch; }

void yieldCurrent() { schedule(); }

void runIdle() {
    for (;;) {
        // Returns when control comes back to the idle thread, that is, once no slot is ready.
        schedule();
        waitForInterrupt();
    }
}

void prepareUserThread(Process& p, uint32_t entry, uint32_t userStack) {
    InterruptFrame* frame = &savedFrame(p);
    memset(frame, 0, sizeof *frame);
    frame->gs = frame->fs = frame->es = frame->ds = kUserData;
    frame->eip = entry;
    frame->cs = kUserCode;
    frame->eflags = 0x202;  // interrupts on, no port privilege
    frame->userEsp = userStack;
    frame->userSs = kUserData;
    auto* words = reinterpret_cast<uint32_t*>(frame) - 5;
    words[0] = 0;  // edi
    words[1] = 0;  // esi
    words[2] = 0;  // ebx
    words[3] = 0;  // ebp
    words[4] = reinterpret_cast<uint32_t>(thread_entry);
    p.savedEsp = reinterpret_cast<uint32_t>(words);
    initialFpuState(p.fpuState);
}

}  // namespace kernel

// A new thread does not return through switchTo, so the cleanup after the switch is done here
// instead.
extern "C" void thread_first_run() { kernel::finishSwitch(); }
