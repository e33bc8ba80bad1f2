// "mt_bench": the Tarn side of the message benchmarks. It times message
// round trips and one-way streams to a peer and prints the results.
#include <stdio.h>
#include <time.h>

#include "platform/hosted_api.h"
#include "platform/tarnapi.h"

enum : uint32_t {
    BENCH_ROUND_TRIPS = 200,  // arg1 = peer, arg2 = count, arg3 = run number: a send, then a receive
    BENCH_ECHO = 201,         // arg2 = 1: the reply goes with the wait for the next message, as one call
    BENCH_ONE_WAY = 202,  // arg1 = peer, arg2 = count
    BENCH_STREAM = 203,
    BENCH_STREAM_END = 204,
    BENCH_EXCHANGES = 205,  // as BENCH_ROUND_TRIPS, each send with the wait for its answer as one call
};

namespace {

uint64_t nowNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

void roundTrips(uint32_t peer, uint32_t count, uint32_t run) {
    MessageInfo m;
    const uint64_t start = nowNs();
    for (uint32_t i = 0; i < count; ++i) {
        TarnAPI::Message::send(peer, BENCH_ECHO, i, 0, 0, nullptr);
        tarnhost_receive_from(&m, peer, BENCH_ECHO, -1);
    }
    printf("bench: round-trips %u run %u ns %llu\n", count, run, static_cast<unsigned long long>(nowNs() - start));
}

void exchanges(uint32_t peer, uint32_t count, uint32_t run) {
    MessageInfo request, m;
    const uint64_t start = nowNs();
    for (uint32_t i = 0; i < count; ++i) {
        TarnAPI::Message::create(&request, BENCH_ECHO, i, 1, 0, nullptr);
        tarnhost_send_receive_from(peer, &request, &m, peer, BENCH_ECHO, -1, nullptr);
    }
    printf("bench: exchanges %u run %u ns %llu\n", count, run, static_cast<unsigned long long>(nowNs() - start));
}

void oneWay(uint32_t peer, uint32_t count, uint32_t run) {
    MessageInfo m;
    const uint64_t start = nowNs();
    for (uint32_t i = 0; i < count; ++i) {
        // A full mailbox refuses the send; try again once the peer caught up.
        while (TarnAPI::Message::send(peer, BENCH_STREAM, i, 0, 0, nullptr) != 0) {
        }
    }
    // The end marker is refused like any message while the mailbox is
    // full; one that is dropped leaves this side waiting for its reply.
    while (TarnAPI::Message::send(peer, BENCH_STREAM_END, 0, 0, 0, nullptr) != 0) {
    }
    tarnhost_receive_from(&m, peer, BENCH_STREAM_END, -1);
    printf("bench: one-way %u run %u ns %llu\n", count, run, static_cast<unsigned long long>(nowNs() - start));
}

}  // namespace

int tarn_main(List<char*>*) {
    printf("bench: ready %x\n", TarnAPI::System::getThreadID());
    MessageInfo m;
    bool have = false;
    for (;;) {
        if (!have) {
            have = TarnAPI::Message::receive(&m) == 0;
            continue;
        }
        have = false;
        switch (m.code) {
        case BENCH_ROUND_TRIPS: roundTrips(m.arg1, m.arg2, m.arg3); break;
        case BENCH_EXCHANGES: exchanges(m.arg1, m.arg2, m.arg3); break;
        case BENCH_ONE_WAY: oneWay(m.arg1, m.arg2, m.arg3); break;
        case BENCH_ECHO:
            if (m.arg2 == 1) {
                have = tarnhost_reply_receive(&m, m.arg1, 0, nullptr, &m, nullptr) == 0;
                break;
            }
            TarnAPI::Message::reply(&m, m.arg1, 0, nullptr);
            break;
        case BENCH_STREAM_END: TarnAPI::Message::reply(&m, m.arg1, 0, nullptr); break;
        default: break;
        }
    }
}
