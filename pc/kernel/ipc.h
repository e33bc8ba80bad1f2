// Messages between threads: the kernel core's mailbox takes a MessageInfo,
// stamping the sender, and hands it to a receiver that waits for it; this
// file blocks and wakes the threads.
#pragma once

#include <stdint.h>

#include "kernel_core/mailbox.h"
#include "platform/message_info.h"
#include "process.h"

namespace kernel {

constexpr uint32_t kKernelThread = tarn::core::kKernelSender;  // the sender of interrupts

// 0 queued (or handed over); 1 no such live thread; 2 its mailbox is full.
uint32_t deliver(uint32_t to, const MessageInfo& message, uint32_t from);
// A program's send of its record at address: as deliver, SYS_ERROR_FAULT for
// a bad address. The record is copied once, to the receiver's mailbox or
// straight into the record of a receive that waits for it.
uint32_t sendFromUser(uint32_t to, uint32_t address, uint32_t from);
// The current thread's receive into the program's record at address:
// 0 stored, 1 time ran out (timeoutMs 0 = only look, -1 = no limit),
// SYS_ERROR_FAULT for a bad record address.
uint32_t receive(uint32_t address, uint32_t from, uint32_t code, int32_t timeoutMs);
// SYS_SEND_RECEIVE: the send of the record at sendAddress, then the receive
// the ExchangeRequest at requestAddress asks for, into receiveAddress. The
// caller's wait is in place before the receiver of its message runs. The
// receive's result; the send's goes to sent.
uint32_t sendAndReceive(uint32_t requestAddress, uint32_t sendAddress, uint32_t receiveAddress, uint32_t from,
                        uint32_t& sent);

}  // namespace kernel
