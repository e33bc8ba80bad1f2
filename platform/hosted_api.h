// Calls of the hosted System API that exist only on the Tarn machine: the
// toolkit's dispatching, the boot stand-ins and test programs use them.
#pragma once

#include <stdint.h>

#include "platform/message_info.h"

// Waits at most timeoutMs milliseconds for a message (0 = do not wait,
// negative = wait without limit). 0 when one was stored into *info, 1 when
// the time ran out.
int tarnhost_receive_timeout(MessageInfo* info, int timeoutMs);

// Takes a message if one is waiting: 0 when one was stored, 1 when none.
int tarnhost_try_receive(MessageInfo* info);

// Like tarnhost_receive_timeout, but takes only a message from the given
// thread (and, unless code is 0, of that code); other messages stay queued in
// their order.
int tarnhost_receive_from(MessageInfo* info, uint32_t from, uint32_t code, int timeoutMs);

// A request awaiting its answer, as one call: sends *request to thread (as
// TarnAPI::Message::send) and, once it is queued, waits as
// tarnhost_receive_from for a message from `from` (and, unless code is 0, of
// that code). 0 when one was stored into *answer. A send that fails is not
// waited for: non-zero, and *sendResult (when not null) gets its result.
int tarnhost_send_receive_from(uint32_t thread, MessageInfo* request, MessageInfo* answer, uint32_t from,
                               uint32_t code, int timeoutMs, int* sendResult);

// A server's reply and its wait for the next request, as one call:
// TarnAPI::Message::reply, then TarnAPI::Message::receive (which happens
// even when the reply fails). What receive returns; the reply's result goes
// to *replyResult when it is not null.
int tarnhost_reply_receive(MessageInfo* request, uint32_t arg1, uint32_t arg2, const char* text, MessageInfo* next,
                           int* replyResult);

// Parent thread of another thread, or THREAD_NONE.
uint32_t tarnhost_parent_of(uint32_t thread);

// The monitor stand-in calls this when its boot list is done: from then on
// the machine takes monitor commands.
void tarnhost_boot_finished();

// Milliseconds on a steady clock (for timers).
uint64_t tarnhost_now_ms();
