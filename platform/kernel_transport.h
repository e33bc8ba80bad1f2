// The kernel calls each binding of the System API brings: the hosted one
// asks tarn-machine over its socket, the PC one makes int 0x80 calls. Every
// API call that has more to it than one kernel call (message records, the
// key registration exchange, argument checks) is shared and built on these.
#pragma once

#include <stdint.h>

#include "platform/message_info.h"

namespace tarn_transport {

// The longest path a program may name, without its terminating 0.
constexpr uint32_t kMaxProgramPath = 1023;

// Queues the record for the thread; its sender is cleared and its length
// fits its text. 0 when queued.
int deliver(uint32_t thread, const MessageInfo& record);

// Takes the next message into `into`: from any thread when `from` is
// THREAD_NONE and code is 0, else only one from that thread (and, unless
// code is 0, of that code). timeoutMs 0 does not wait, a negative one waits
// without limit. 0 when one was taken; into is written only then.
int take(MessageInfo& into, uint32_t from, uint32_t code, int timeoutMs);

// deliver, then take, as one kernel call where the binding has one: sent gets
// deliver's result. A failed deliver skips the take (non-zero) unless
// takeAfterFailedSend is set. What take returns.
int exchange(uint32_t thread, const MessageInfo& record, bool takeAfterFailedSend, MessageInfo& into, uint32_t from,
             uint32_t code, int timeoutMs, int& sent);

// The main thread of the program named so, or THREAD_NONE. name is not null.
uint32_t lookUpMainThread(const char* name);

// The calling thread.
uint32_t ownThread();

// Starts the program at path (length characters, at most kMaxProgramPath);
// the result code of tarnapi_call_process_execute_file.
int startProgram(const char* path, uint32_t length, int flag);

// Appends text (not null) to the kernel log; what the kernel answers.
int printKernelLog(const char* text);

}  // namespace tarn_transport
