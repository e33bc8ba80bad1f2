// The packets between a program's System API library and the kernel: one
// request packet, one answer packet, over a SOCK_SEQPACKET Unix socket.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/message_info.h"

namespace tarn {
namespace proto {

// Environment variable holding the socket's fd number in a program.
constexpr const char* kKernelFdVariable = "TARN_KERNEL_FD";

enum Op : uint32_t {
    OpSend = 1,   // a[0] = thread; payload MessageInfo
    OpReceive,    // a[0] = from filter (THREAD_NONE = any), a[1] = code filter (0 = any), timeout
    OpLookup,     // payload = name
    OpParent,     // answer v[0]
    OpSelf,       // answer v[0]
    OpParentOf,   // a[0] = thread
    OpExecute,    // a[0] = flag; payload = path
    OpKernelLog,  // payload = text
    OpGetIo,
    OpPortIn,         // a[0] = port, a[1] = width
    OpPortOut,        // a[0] = port, a[1] = width, a[2] = value
    OpSetIrq,         // a[0] = irq
    OpRegionCreate,   // a[0] = size; answer v[0] = handle
    OpRegionMap,      // a[0] = handle; answer fd, v[0] = size
    OpRegionUnmap,    // a[0] = handle
    OpScreenOpen,     // answer fd, v[0] = width, v[1] = height, v[2] = bpp
    OpWindowCreate,   // a[0] = x, a[1] = y, a[2] = w, a[3] = h; payload = caption
    OpWindowCaption,  // a[0] = id; payload = caption
    OpWindowMove,     // a[0] = id, a[1] = x, a[2] = y
    OpWindowResize,   // a[0] = id, a[1] = w, a[2] = h
    OpWindowShow,     // a[0] = id, a[1] = visible
    OpWindowPresent,  // a[0] = id
    OpWindowDestroy,  // a[0] = id
    OpBootFinished,
    OpChannelOpen,  // answer fd of the program's MessageChannel page
    OpChannelWake,  // the kernel looks at the channel again; no answer
    // A send, then a receive, as one request: a[0] = thread to send to,
    // a[1] = from filter, a[2] = code filter, a[3] = SendReceiveFlags,
    // timeout as OpReceive; payload MessageInfo. Answer: the receive's, with
    // v[0] = the send's result; a failed send skips the receive (result 1)
    // unless SendReceiveAlways is set.
    OpSendReceive,
    // The program could not have the memory it asked for and ends at once:
    // the kernel says it ended "out of memory". It marks only its sender.
    OpOutOfMemory,
    OpLast
};

struct Request {
    uint32_t op;
    uint32_t a[4];
    int32_t timeoutMs;  // OpReceive: -1 = no limit, 0 = do not wait
    uint32_t payloadLength;
};

// A request with its operation and up to four arguments, everything else 0.
inline Request makeRequest(uint32_t op, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0) {
    Request r{};
    r.op = op;
    r.a[0] = a0;
    r.a[1] = a1;
    r.a[2] = a2;
    r.a[3] = a3;
    return r;
}

enum SendReceiveFlags : uint32_t {
    SendReceiveAlways = 1,  // receive even when the send failed (a reply, then the next request)
};

struct Answer {
    int32_t result;
    uint32_t v[3];
    uint32_t payloadLength;  // a MessageInfo after a receive that stored one
};

// The status a program ends with after OpOutOfMemory.
constexpr int kOutOfMemoryExitStatus = 137;

constexpr size_t kMaxPayload = 1024;
constexpr size_t kMaxRequest = sizeof(Request) + kMaxPayload;
constexpr size_t kMaxAnswer = sizeof(Answer) + sizeof(MessageInfo);

// The fast path for sends, receives and port accesses: a page shared by the
// kernel and one program. The program writes a request and bumps requestSeq
// (never to 0); the kernel writes the answer and sets answerSeq to that
// number. While both sides are busy nothing else is needed. A side that is about to sleep says
// so first and looks once more; the other side, seeing that after it
// published, wakes it. The kernel sets kernelAsleep before it sleeps in
// epoll, and the program wakes it with an OpChannelWake request on the
// socket. The program writes into programAsleep the number of the answer it
// sleeps for, in a futex wait on answerSeq; the kernel, having published
// that very answer, wakes the word. The number ties the wake to its answer:
// a kernel late with the previous one (descheduled between its publishing
// and its look) finds another number and leaves the flag alone, so the
// next wait keeps its wake-up. The program's sleep has no time limit (a
// timed sleep arms a host timer at every wait, on the hot path): a wake-up
// that went missing all the same is the kernel's to catch. While answers
// flow it looks every kRescueCheckMs for a program asleep on an answer
// already published that it did not wake, wakes it at the second sighting
// and counts it in rescuedWakes and its log. Every field is read and
// written with the __atomic built-ins where the other side may be writing;
// the kernel copies a request out before it checks it. While the kernel
// keeps the program on its own CPU (sharedCpu set; a wake-up after a long
// sleep), the program sleeps for its answers at once: looking would only
// keep the kernel from giving them.
struct MessageChannel {
    alignas(64) uint32_t requestSeq;  // written by the program
    Request request;
    MessageInfo requestMessage;
    alignas(64) uint32_t kernelAsleep;  // written by the kernel
    uint32_t sharedCpu;                 // written by the kernel
    uint32_t rescuedWakes;              // written by the kernel: wake-ups it owed and gave only at its check
    alignas(64) uint32_t answerSeq;     // written by the kernel
    Answer answer;
    MessageInfo answerMessage;
    alignas(64) uint32_t programAsleep;  // written by the program: the answer it sleeps for, 0 awake
};
constexpr size_t kChannelBytes = 4096;
// How often the kernel looks for a program asleep on an answer it was not
// woken for, while answers flow.
constexpr int kRescueCheckMs = 200;
static_assert(sizeof(MessageChannel) <= kChannelBytes, "the channel fits one page");

// The longest a program looks for its answer before it sleeps, in ns, when
// it has cores to spare (about what a sleep and a wake-up cost on a virtual
// machine); the library learns how much of it pays.
constexpr uint64_t kProgramLookCapNs = 100000;

}  // namespace proto
}  // namespace tarn
