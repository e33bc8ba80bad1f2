// Measures with the time-stamp counter, in the guest's cycles, a message
// round trip to another process (msg_echo answers each message and waits
// for the next in one call) and the null system call, and prints both with
// their ratio. The round trip is timed twice: the request and the wait for
// its answer as one call (as the toolkit's calls go), and as a send, then a
// receive.
#include <stdint.h>
#include <stdio.h>

#include "bench/pc/msg_bench_codes.h"
#include "pc/abi/syscalls.h"
#include "platform/hosted_api.h"
#include "platform/tarnapi.h"

namespace {

constexpr int kBatch = 256;   // operations timed together
constexpr int kBatches = 31;  // the median batch counts

uint64_t cycles() {
    uint32_t low, high;
    __asm__ volatile("rdtsc" : "=a"(low), "=d"(high));
    return (static_cast<uint64_t>(high) << 32) | low;
}

void nullCall() {
    uint32_t result;
    __asm__ volatile("int $0x80" : "=a"(result) : "b"(tarn_pc::SYS_NULL) : "memory", "edx");
    (void)result;
}

bool roundTrip(uint32_t partner, uint32_t n) {
    MessageInfo request, answer;
    TarnAPI::Message::create(&request, MSG_BENCH_PING, n, 0, 0, nullptr);
    int sent = 1;
    return tarnhost_send_receive_from(partner, &request, &answer, partner, 0, -1, &sent) == 0 && sent == 0 &&
           answer.from == partner && answer.arg1 == n;
}

bool splitRoundTrip(uint32_t partner, uint32_t n) {
    MessageInfo m;
    return TarnAPI::Message::send(partner, MSG_BENCH_PING, n) == 0 && TarnAPI::Message::receive(&m) == 0 &&
           m.from == partner && m.arg1 == n;
}

// The median of the batches' cycles per operation.
uint32_t median(uint32_t* values, int count) {
    for (int i = 1; i < count; ++i)
        for (int j = i; j > 0 && values[j - 1] > values[j]; --j) {
            const uint32_t t = values[j];
            values[j] = values[j - 1];
            values[j - 1] = t;
        }
    return values[count / 2];
}

uint32_t perOperation(uint64_t start, uint64_t end) { return static_cast<uint32_t>(end - start) / kBatch; }

// One batch of round trips of one kind into *per (cycles each); false, said
// on the console, when one failed.
bool timeTrips(bool (*trip)(uint32_t, uint32_t), const char* kind, uint32_t partner, uint32_t& n, uint32_t* per) {
    const uint64_t start = cycles();
    for (int i = 0; i < kBatch; ++i)
        if (!trip(partner, ++n)) {
            printf("msg_bench: %sround trip %u failed\n", kind, n);
            return false;
        }
    *per = perOperation(start, cycles());
    return true;
}

}  // namespace

int tarn_main(List<char*>*) {
    if (tarnapi_call_process_execute_file("/TESTS/msg_echo", 0) != 0) {
        printf("msg_bench: cannot start /TESTS/msg_echo\n");
        return 1;
    }
    MessageInfo ready;
    if (TarnAPI::Message::receive(&ready) != 0 || ready.code != MSG_READY) {
        printf("msg_bench: msg_echo did not report\n");
        return 1;
    }
    const uint32_t partner = ready.from;

    uint32_t nullCycles[kBatches], tripCycles[kBatches], splitCycles[kBatches];
    uint32_t n = 0;
    // Batches of the two alternate, so that both see the same machine.
    for (int b = -1; b < kBatches; ++b) {  // batch -1 warms up
        const uint64_t start = cycles();
        for (int i = 0; i < kBatch; ++i) nullCall();
        const uint32_t nullPer = perOperation(start, cycles());
        uint32_t tripPer = 0, splitPer = 0;
        if (!timeTrips(roundTrip, "", partner, n, &tripPer) ||
            !timeTrips(splitRoundTrip, "send-then-receive ", partner, n, &splitPer))
            return 1;
        if (b >= 0) {
            nullCycles[b] = nullPer;
            tripCycles[b] = tripPer;
            splitCycles[b] = splitPer;
        }
    }
    TarnAPI::Message::send(partner, MSG_BENCH_STOP);

    const uint32_t nullMedian = median(nullCycles, kBatches);
    const uint32_t tripMedian = median(tripCycles, kBatches);
    const uint32_t splitMedian = median(splitCycles, kBatches);
    const uint32_t ratio100 = nullMedian ? tripMedian * 100u / nullMedian : 0;
    printf("msg_bench: null=%u roundtrip=%u ratio=%u.%02u split=%u\n", nullMedian, tripMedian, ratio100 / 100,
           ratio100 % 100, splitMedian);
    return 0;
}
