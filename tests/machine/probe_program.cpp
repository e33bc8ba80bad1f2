// "mt_probe": a Tarn program that machine tests steer with messages. Each
// message code asks for one behaviour; everything it sees is printed.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <linux/futex.h>

#include <string>

#include "platform/hosted_api.h"
#include "platform/programs.h"
#include "machine/tarnapi/hosted_windows.h"
#include "machine/tarnapi/kernel_connection.h"
#include "platform/tarnapi.h"

enum : uint32_t {
    PROBE_SEND = 100,             // arg1 = thread, arg2 = value: send PROBE_ECHO and wait for the reply
    PROBE_ECHO = 101,             // reply with arg1 + 1
    PROBE_PORT_NO_IO = 102,       // read a port without asking for I/O
    PROBE_PORT_WITH_IO = 103,     // ask for I/O, then read the keyboard status port
    PROBE_GARBAGE = 104,          // write garbage to the kernel socket
    PROBE_DRAW = 105,             // arg1 = colour: fill (0,0)-(99,99) of the framebuffer
    PROBE_WINDOW = 106,           // arg1, arg2 = position: a 100 x 50 window, all green
    PROBE_EXIT = 107,             // exit(arg1)
    PROBE_ABORT = 108,            // end by a signal
    PROBE_CHANNEL_GARBAGE = 109,  // put a request of no known kind on the message channel
    PROBE_LATE_SEND = 110,        // as PROBE_SEND, after 20 ms of quiet (the kernel has gone to sleep)
    PROBE_SET_IRQ = 111,          // arg1 = line: ask for its interrupts and print the result
    PROBE_EMPTY_PACKET = 112,     // send a zero-length packet to the kernel, then keep printing
    PROBE_CLOSE_KERNEL = 113,     // close the kernel socket, then keep printing
    PROBE_ROUND_TRIPS = 114,     // arg1 = peer, arg2 = count, arg3 = seed: PROBE_PAUSED_ECHO round trips, random pauses
    PROBE_PAUSED_ECHO = 115,     // wait arg2 us, then reply with arg1 + 1 (quietly)
    PROBE_REGION_CREATE = 116,   // arg1 = bytes: make a region, map it, write its first page, print its handle
    PROBE_REGION_MAP = 117,      // arg1 = handle: map it and print whether that worked
    PROBE_REGION_UNMAP = 118,    // arg1 = handle: unmap it
    PROBE_CHATTER = 119,         // print arg1 lines of 4000 bytes, then "probe: chatter done"
    PROBE_HOG = 120,             // take memory 1 MiB at a time, touching it, until it ends
    PROBE_START_CHILDREN = 121,  // start arg1 more probes, printing each result code
    // The combined send and receive calls:
    PROBE_EXCHANGES = 122,   // arg1 = peer, arg2 = count, arg3 = seed: as PROBE_ROUND_TRIPS, each one call
    PROBE_SERVE = 123,       // arg1 = count: answer that many PROBE_PAUSED_ECHOs, each reply with the next wait
    PROBE_ORDER = 124,       // arg1 = peer: items 1-3 sent, item 4 sent with a wait for an answer that never comes
    PROBE_ORDER_ITEM = 125,  // printed by the default case
    PROBE_EXCHANGE = 126,    // arg1 = thread: one send of PROBE_ECHO with the wait for its answer
    PROBE_REPLY_TO = 127,    // arg1 = thread: reply to it and wait for the next message, as one call
    PROBE_BIG_NEW = 128,     // arg1 = MiB: take them with one new, touch them, print "probe: took N MiB"
    PROBE_LOST_WAKE = 129,   // sleep on a channel answer as if its wake-up had been lost; print when woken
};

namespace {

void sendAndWait(uint32_t to, uint32_t value) {
    const int r = TarnAPI::Message::send(to, PROBE_ECHO, value, 0, 0, nullptr);
    printf("probe: send to %x -> %d\n", to, r);
    MessageInfo answer;
    if (r == 0 && tarnhost_receive_from(&answer, to, PROBE_ECHO, 5000) == 0)
        printf("probe: reply from %x code %u arg1 %u\n", answer.from, answer.code, answer.arg1);
}

// A pause of up to 2 ms, mostly short: sometimes the other side is still
// looking for the message, sometimes it has gone to sleep.
uint32_t randomPauseUs(uint32_t& state) {
    state = state * 1103515245u + 12345u;
    const uint32_t r = state >> 8;
    return r % 4 == 0 ? r % 2000 : r % 60;
}

void pauseUs(uint32_t us) {
    if (us == 0) return;
    const timespec t = {0, static_cast<long>(us) * 1000};
    nanosleep(&t, nullptr);
}

// Round trips to a peer with random pauses on both sides; each answer must
// come back with its own value.
void roundTrips(uint32_t peer, uint32_t count, uint32_t seed) {
    uint32_t state = seed, done = 0;
    for (; done < count; ++done) {
        if (TarnAPI::Message::send(peer, PROBE_PAUSED_ECHO, done, randomPauseUs(state), 0, nullptr) != 0) break;
        MessageInfo answer;
        if (tarnhost_receive_from(&answer, peer, PROBE_PAUSED_ECHO, 10000) != 0 || answer.arg1 != done + 1) break;
        pauseUs(randomPauseUs(state));
    }
    printf("probe: round trips %u of %u, late answers %u\n", done, count,
           tarn::KernelConnection::instance().lateAnswers());
}

// As roundTrips, each send and the wait for its answer as one call.
void exchanges(uint32_t peer, uint32_t count, uint32_t seed) {
    uint32_t state = seed, done = 0;
    for (; done < count; ++done) {
        MessageInfo request, answer;
        TarnAPI::Message::create(&request, PROBE_PAUSED_ECHO, done, randomPauseUs(state), 0, nullptr);
        if (tarnhost_send_receive_from(peer, &request, &answer, peer, PROBE_PAUSED_ECHO, 10000, nullptr) != 0 ||
            answer.arg1 != done + 1)
            break;
        pauseUs(randomPauseUs(state));
    }
    printf("probe: exchanges %u of %u, late answers %u\n", done, count,
           tarn::KernelConnection::instance().lateAnswers());
}

// A server's loop: each reply goes with the wait for the next request.
void serve(uint32_t count) {
    MessageInfo m;
    uint32_t served = 0;
    if (count > 0 && TarnAPI::Message::receive(&m) == 0) {
        for (;;) {
            pauseUs(m.arg2);
            if (++served == count) {
                TarnAPI::Message::reply(&m, m.arg1 + 1, 0, nullptr);
                break;
            }
            if (tarnhost_reply_receive(&m, m.arg1 + 1, 0, nullptr, &m, nullptr) != 0) break;
        }
    }
    printf("probe: served %u\n", served);
}

// Items 1-3 as plain sends, item 4 with a wait that runs out: the peer must
// print them in that order.
void sendInOrder(uint32_t peer) {
    for (uint32_t item = 1; item <= 3; ++item) TarnAPI::Message::send(peer, PROBE_ORDER_ITEM, item, 0, 0, nullptr);
    MessageInfo request, answer;
    TarnAPI::Message::create(&request, PROBE_ORDER_ITEM, 4, 0, 0, nullptr);
    int sent = -1;
    const int r = tarnhost_send_receive_from(peer, &request, &answer, peer, PROBE_ORDER_ITEM, 300, &sent);
    printf("probe: order sent -> %d, wait -> %d\n", sent, r);
}

void exchangeWith(uint32_t to) {
    MessageInfo request, answer;
    TarnAPI::Message::create(&request, PROBE_ECHO, 5, 0, 0, nullptr);
    int sent = -1;
    const uint64_t start = tarnhost_now_ms();
    const int r = tarnhost_send_receive_from(to, &request, &answer, to, PROBE_ECHO, 10000, &sent);
    printf("probe: exchange with %x -> %d sent %d%s\n", to, r, sent,
           r == 0 ? (" answer " + std::to_string(answer.arg1)).c_str()
                  : (tarnhost_now_ms() - start < 5000 ? " at once" : " late"));
}

void replyTo(uint32_t to) {
    MessageInfo request, next;
    TarnAPI::Message::create(&request, PROBE_ECHO, 0, 0, 0, nullptr);
    request.from = to;
    int replied = -1;
    const int r = tarnhost_reply_receive(&request, 1, 0, nullptr, &next, &replied);
    printf("probe: reply to %x -> %d, then got code=%x (%d)\n", to, replied, next.code, r);
}

// A wake-up lost on purpose: a receive that the kernel answers at once is
// posted by hand, its answer awaited with the sleep flag clear (so the
// kernel wakes nobody), and only then does the probe go to sleep on it. The
// kernel's rescue check is what wakes it; the sleep's own limit (10 s) is
// only there so that a machine without the check fails instead of hanging.
void sleepThroughLostWake() {
    tarn::KernelConnection& connection = tarn::KernelConnection::instance();
    tarn::proto::MessageChannel* c = connection.channel();
    if (c == nullptr) return (void)printf("probe: no channel\n");
    tarn::proto::Request r = tarn::proto::makeRequest(tarn::proto::OpReceive, THREAD_NONE, 0);
    r.timeoutMs = 0;
    memcpy(&c->request, &r, sizeof r);
    const uint32_t seq = connection.nextChannelSeq();
    __atomic_store_n(&c->requestSeq, seq, __ATOMIC_SEQ_CST);
    if (__atomic_load_n(&c->kernelAsleep, __ATOMIC_SEQ_CST) != 0) {
        tarn::proto::Request wake = tarn::proto::makeRequest(tarn::proto::OpChannelWake);
        send(connection.fd(), &wake, sizeof wake, MSG_NOSIGNAL);
    }
    while (__atomic_load_n(&c->answerSeq, __ATOMIC_SEQ_CST) != seq) sched_yield();
    __atomic_store_n(&c->programAsleep, seq, __ATOMIC_SEQ_CST);
    const uint64_t start = tarnhost_now_ms();
    const timespec limit = {10, 0};
    syscall(SYS_futex, &c->answerSeq, FUTEX_WAIT, seq, &limit, nullptr, 0);
    __atomic_store_n(&c->programAsleep, 0u, __ATOMIC_SEQ_CST);
    const uint64_t slept = tarnhost_now_ms() - start;
    printf("probe: lost wake-up %s after %llu ms, late answers %u\n", slept < 5000 ? "rescued" : "not rescued",
           static_cast<unsigned long long>(slept), connection.lateAnswers());
}

// What a program cut off from the kernel does: goes on printing, with no
// kernel call, until something ends it.
[[noreturn]] void keepPrinting() {
    for (;;) {
        printf("probe: still running\n");
        fflush(stdout);
        usleep(100 * 1000);
    }
}

}  // namespace

int tarn_main(List<char*>*) {
    printf("probe: ready %x\n", TarnAPI::System::getThreadID());
    for (;;) {
        MessageInfo m;
        if (TarnAPI::Message::receive(&m) != 0) continue;
        switch (m.code) {
        case PROBE_SEND: sendAndWait(m.arg1, m.arg2); break;
        case PROBE_LATE_SEND:
            usleep(20 * 1000);
            sendAndWait(m.arg1, m.arg2);
            break;
        case PROBE_ROUND_TRIPS: roundTrips(m.arg1, m.arg2, m.arg3); break;
        case PROBE_EXCHANGES: exchanges(m.arg1, m.arg2, m.arg3); break;
        case PROBE_SERVE: serve(m.arg1); break;
        case PROBE_ORDER: sendInOrder(m.arg1); break;
        case PROBE_EXCHANGE: exchangeWith(m.arg1); break;
        case PROBE_REPLY_TO: replyTo(m.arg1); break;
        case PROBE_LOST_WAKE: sleepThroughLostWake(); break;
        case PROBE_HOG:
            for (unsigned mib = 1;; ++mib) {
                char* block = new char[1 << 20];
                memset(block, static_cast<int>(mib), 1 << 20);
                if (mib % 64 == 0) printf("probe: holding %u MiB\n", mib);
            }
        case PROBE_BIG_NEW: {
            const size_t bytes = static_cast<size_t>(m.arg1) << 20;
            char* block = new char[bytes];
            memset(block, 1, bytes);
            printf("probe: took %u MiB at %p\n", m.arg1, static_cast<void*>(block));
            break;
        }
        case PROBE_START_CHILDREN:
            for (uint32_t i = 0; i < m.arg1; ++i)
                printf("probe: child %u: %d\n", i, tarnapi_call_process_execute_file("/TESTS/mt_probe", 0));
            break;
        case PROBE_CHATTER: {
            const std::string line(4000, 'c');
            for (uint32_t i = 0; i < m.arg1; ++i) printf("%s\n", line.c_str());
            printf("probe: chatter done\n");
            fflush(stdout);
            break;
        }
        case PROBE_PAUSED_ECHO:
            pauseUs(m.arg2);
            TarnAPI::Message::reply(&m, m.arg1 + 1, 0, nullptr);
            break;
        case PROBE_ECHO:
            printf("probe: got %u from %x arg1 %u\n", m.code, m.from, m.arg1);
            TarnAPI::Message::reply(&m, m.arg1 + 1, 0, nullptr);
            break;
        case PROBE_PORT_NO_IO:
            printf("probe: reading a port without I/O\n");
            inp8(0x64);
            printf("probe: still alive\n");
            break;
        case PROBE_PORT_WITH_IO: {
            const int r = syscall_get_io();
            printf("probe: get_io %d, port 0x64 = %x\n", r, inp8(0x64));
            break;
        }
        case PROBE_GARBAGE: {
            printf("probe: writing garbage\n");
            const char junk[] = "this is not a request at all";
            const ssize_t ignored = write(tarn::KernelConnection::instance().fd(), junk, sizeof junk);
            (void)ignored;
            MessageInfo next;
            TarnAPI::Message::receive(&next);
            printf("probe: survived garbage\n");
            break;
        }
        case PROBE_CHANNEL_GARBAGE: {
            tarn::proto::MessageChannel* c = tarn::KernelConnection::instance().channel();
            if (c == nullptr) {
                printf("probe: no channel\n");
                break;
            }
            printf("probe: writing garbage\n");
            c->request = tarn::proto::makeRequest(0x7777);
            __atomic_add_fetch(&c->requestSeq, 1, __ATOMIC_SEQ_CST);
            const tarn::proto::Request wake = tarn::proto::makeRequest(tarn::proto::OpChannelWake);
            const ssize_t ignored = write(tarn::KernelConnection::instance().fd(), &wake, sizeof wake);
            (void)ignored;
            usleep(500 * 1000);
            printf("probe: survived garbage\n");
            break;
        }
        case PROBE_DRAW: {
            TarnAPI::Screen screen;
            screen.fillRect16(0, 0, 100, 100, m.arg1);
            printf("probe: drew %x at %d bpp\n", m.arg1, screen.getBpp());
            break;
        }
        case PROBE_WINDOW: {
            uint32_t id = 0, surface = 0;
            if (tarnhost_window_create(static_cast<int>(m.arg1), static_cast<int>(m.arg2), 100, 50, "probe", &id,
                                       &surface) != 0) {
                printf("probe: window failed\n");
                break;
            }
            uint32_t* pixels = reinterpret_cast<uint32_t*>(TarnAPI::MemoryMap::map(surface));
            const uint32_t count = TarnAPI::MemoryMap::size(surface) / 4;
            for (uint32_t i = 0; pixels && i < count; ++i) pixels[i] = 0xFF00FF00u;
            tarnhost_window_present(id);
            tarnhost_window_show(id, 1);
            printf("probe: window %u\n", id);
            break;
        }
        case PROBE_REGION_CREATE: {
            const uint32_t handle = TarnAPI::MemoryMap::create(m.arg1);
            uint8_t* memory = handle != 0 ? TarnAPI::MemoryMap::map(handle) : nullptr;
            if (memory != nullptr) memset(memory, 0x5A, m.arg1 < 4096 ? m.arg1 : 4096);
            printf("probe: region %u of %u bytes %s\n", handle, m.arg1, memory != nullptr ? "made" : "refused");
            break;
        }
        case PROBE_REGION_MAP:
            printf("probe: map %u %s\n", m.arg1, TarnAPI::MemoryMap::map(m.arg1) != nullptr ? "ok" : "failed");
            break;
        case PROBE_REGION_UNMAP: printf("probe: unmap %u -> %d\n", m.arg1, TarnAPI::MemoryMap::unmap(m.arg1)); break;
        case PROBE_SET_IRQ:
            printf("probe: set_irq %u -> %d\n", m.arg1, syscall_set_irq_receiver(static_cast<int>(m.arg1)));
            break;
        case PROBE_EMPTY_PACKET: {
            const ssize_t n = send(tarn::KernelConnection::instance().fd(), "", 0, MSG_NOSIGNAL);
            printf("probe: sent an empty packet (%zd)\n", n);
            keepPrinting();
        }
        case PROBE_CLOSE_KERNEL:
            close(tarn::KernelConnection::instance().fd());
            printf("probe: closed the kernel socket\n");
            keepPrinting();
        case PROBE_EXIT: printf("probe: exiting with %u\n", m.arg1); exit(static_cast<int>(m.arg1));
        case PROBE_ABORT:
            signal(SIGABRT, SIG_DFL);
            raise(SIGABRT);
            break;
        default:
            printf("probe: message code=%x arg1=%x arg2=%x arg3=%x from=%x\n", m.code, m.arg1, m.arg2, m.arg3, m.from);
            break;
        }
    }
}
