// Messages between threads: send, receive, reply, and thread look-up.
#pragma once

#include <stdint.h>

#include "platform/message_info.h"

namespace TarnAPI {
namespace Message {

// 0 when the message was queued for the thread; non-zero when the thread
// does not exist, has ended, or its mailbox is full.
int send(uint32_t thread, uint32_t code, uint32_t arg1 = 0, uint32_t arg2 = 0, uint32_t arg3 = 0,
         const char* text = nullptr);
int send(uint32_t thread, MessageInfo* info);

// Blocks until a message is there; 0 when one was stored into *info.
int receive(MessageInfo* info);

// Fills the record; the sender field is left for the kernel to stamp.
void create(MessageInfo* info, uint32_t code, uint32_t arg1, uint32_t arg2, uint32_t arg3, const char* text);

// Answers the sender of *info with a message of the same code.
int reply(MessageInfo* info, uint32_t arg1, uint32_t arg2, const char* text);

// Main thread of the process whose program file has this name, or THREAD_NONE.
uint32_t lookupMainThread(const char* name);

}  // namespace Message

namespace System {

// Thread that started this process, or THREAD_NONE.
uint32_t getParentThreadID();

// This process's own (main) thread.
uint32_t getThreadID();

}  // namespace System
}  // namespace TarnAPI
