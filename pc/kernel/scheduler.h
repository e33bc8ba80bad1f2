// Round-robin scheduling of the ready threads, with time slices from the
// timer, in three bands: the boot servers first; then threads that have
// just started or woken, for their first kFreshMs of running; then the rest
// (programs that spin). So a key reaches the keyboard server and the shell,
// and what it starts runs, however many programs spin. The kernel runs with
// interrupts off, so a thread leaves the processor only here. When nothing
// is ready the idle thread halts.
#pragma once

#include <stdint.h>

#include "process.h"

namespace kernel {

constexpr uint32_t kKernelStackPages = 4;
constexpr uint32_t kTimeSliceMs = 10;
// How long a thread just started or woken runs ahead of the spinning ones
// before it joins them: room to start a program, or to answer a key.
constexpr uint32_t kFreshMs = 50;

struct InterruptFrame;

Process* currentProcess();
// Where a user thread's entry to the kernel saved its registers: the top of
// its kernel stack.
InterruptFrame& savedFrame(const Process& p);
// Called first on the stack of a thread just switched to (the end of a
// switch, done by the thread that is switched to).
void finishSwitch();
// Makes the boot code the idle thread; called once.
void initializeScheduler();
// Runs the next ready thread; returns when this one is chosen again.
void schedule();
// A new thread joins the ready ones.
void makeReady(Process& p);
// p (MONITOR.BIN or a server of its boot list) runs ahead of other programs.
void setBootServer(Process& p);
// The current thread has ended: runs another one, never to return; the next
// thread frees its kernel stack.
[[noreturn]] void retireCurrent();
// Blocks the current thread until wake() (or its receive deadline).
void blockCurrent();
void wake(Process& p);
// Wakes p and runs it at once in place of the current thread, which stays
// ready (a send to a receiver that waits: no pass through the pick). A p
// whose call the sender finished (resumeFromFrame) goes straight back to
// ring 3 from its frame.
void handOff(Process& p);
// As handOff, but the switch waits for the current thread's next step in
// the same call: its block (it then runs p in its place, no pick) or
// runHandOff() (it stays ready). A send-and-receive uses it so that the
// sender waits before the receiver runs.
void handOffOnBlock(Process& p);
void runHandOff();
// Cycles of one page-directory reload (CR3), measured at start and put in
// the kernel log, beside which the message path's cost can be read.
uint32_t addressSpaceReloadCycles();
// The timer's share: deadlines and the time slice.
void schedulerTick();
// Set when the running program should give up the processor at its next
// return to ring 3.
bool switchWanted();
void yieldCurrent();
// The idle loop: never returns.
[[noreturn]] void runIdle();
// Lays out a new thread's kernel stack so that its first run returns to
// ring 3 at entry with the stack pointer userStack.
void prepareUserThread(Process& p, uint32_t entry, uint32_t userStack);

}  // namespace kernel
