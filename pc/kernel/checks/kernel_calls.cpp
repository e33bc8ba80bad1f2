// A native program that checks the kernel's calls from ring 3, where the
// system's own programs do not reach: bad pointers, mailbox bound, message
// order, IRQ line ownership, path confinement, heap and shared regions,
// exchanges with another program. Started as "/TESTS/kernel_calls" it runs
// the checks and prints "kernel_calls: all N checks passed" (or one line per
// failure); started by another path it is a helper the checks need
// ("/TESTS/Kernel_Calls" the echo, any other the IRQ line helper).
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "pc/abi/syscalls.h"
#include "platform/tarnapi.h"

namespace {

using namespace tarn_pc;

constexpr uint32_t MSG_HELPER_DONE = 900;
constexpr uint32_t MSG_ECHO = 910;       // answered with MSG_ECHO_BACK, arg1 + 1, arg2 = its sender
constexpr uint32_t MSG_ECHO_BACK = 911;  // arg3 = what the echo's x87 register held across its receive
constexpr uint32_t MSG_ECHO_STOP = 912;
constexpr char kEchoPath[] = "/TESTS/Kernel_Calls";
constexpr uint32_t kHelperIrq = 9;
// Must equal the kernel's own mailbox bound, because messages() expects exactly this many sends to
// succeed.
constexpr uint32_t kMailboxLimit = 1024;

// EDX is in and out: SYS_SEND_RECEIVE answers its send's result there.
uint32_t call(uint32_t number, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0, uint32_t d = 0) {
    uint32_t result;
    __asm__ volatile("int $0x80" : "=a"(result), "+d"(d) : "b"(number), "S"(a), "D"(b), "c"(c) : "memory");
    return result;
}

uint32_t address(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

int checks = 0;
int failures = 0;

// Counts every check but prints only failures, so a good run ends with the single summary line.
void check(bool ok, const char* what) {
    ++checks;
    if (ok) return;
    ++failures;
    printf("kernel_calls: FAIL %s\n", what);
}

uint32_t sendTo(uint32_t thread, uint32_t code, uint32_t arg1 = 0) {
    MessageInfo m;
    memset(&m, 0, sizeof m);
    m.code = code;
    m.arg1 = arg1;
    return call(SYS_SEND, thread, address(&m));
}

// A system call with a value on the x87 stack across it: what the register
// holds after the call (the kernel keeps each program's FPU state its own).
uint32_t callHoldingFpu(uint32_t held, uint32_t number, uint32_t a, uint32_t b, uint32_t c, uint32_t& result) {
    uint32_t after = 0;
    __asm__ volatile(
        "fildl %[held]\n"
        "int $0x80\n"
        "fistpl %[after]\n"
        : "=a"(result), [after] "=m"(after), "+c"(c)
        : "b"(number), "S"(a), "D"(b), [held] "m"(held)
        : "memory", "edx");
    return after;
}

// A receive that checks the registers the kernel must give back as they
// were (all but EAX): false when one changed.
bool receiveKeepsRegisters(MessageInfo& into) {
    uint32_t result, c = 0x1234C0DE, d = 0xD00DFEED, b = SYS_RECEIVE, s = address(&into), di = 0xFFFFFFFFu;
    __asm__ volatile("int $0x80" : "=a"(result), "+b"(b), "+S"(s), "+D"(di), "+c"(c), "+d"(d) : : "memory");
    return result == 0 && b == SYS_RECEIVE && s == address(&into) && di == 0xFFFFFFFFu && c == 0x1234C0DE &&
           d == 0xD00DFEED;
}

// The echo: answers each MSG_ECHO and waits for the next in one call, its
// receive's record in turn within one page and across two (the kernel
// writes the first in place, the second through its checked copy), with a
// value of its own on the x87 stack across each wait.
alignas(4096) uint8_t straddle[2 * 4096];

int echo() {
    const uint32_t parent = call(SYS_GET_PARENT_THREAD, THREAD_NONE);
    MessageInfo first;
    sendTo(parent, MSG_READY);
    if (!receiveKeepsRegisters(first)) sendTo(parent, MSG_ECHO_STOP);  // the parent counts it as a failure
    MessageInfo* records[2] = {&first, reinterpret_cast<MessageInfo*>(straddle + 4096 - 76)};
    MessageInfo* got = records[0];
    for (uint32_t n = 0;; ++n) {
        if (got->code != MSG_ECHO) return got->code == MSG_ECHO_STOP ? 0 : 1;
        MessageInfo answer;
        memset(&answer, 0, sizeof answer);
        answer.code = MSG_ECHO_BACK;
        answer.arg1 = got->arg1 + 1;
        answer.arg2 = got->from;
        MessageInfo* next = records[(n + 1) % 2];
        const ExchangeRequest request{parent, THREAD_NONE, 0, -1, 0};
        uint32_t result = 0;
        const uint32_t held = 0x5EC0 + n;
        answer.arg3 = held;
        if (callHoldingFpu(held, SYS_SEND_RECEIVE, address(&request), address(&answer), address(next), result) !=
                held ||
            result != 0)
            return 1;
        got = next;
    }
}

// Exchanges with the echo, another program: each answer comes back whole
// and stamped, the registers and the x87 state of each side its own.
void twoPrograms(uint32_t self) {
    if (call(SYS_EXECUTE_FILE, address(kEchoPath), 0) != 0) return check(false, "the echo starts");
    MessageInfo ready;
    const bool up = call(SYS_RECEIVE_FROM, address(&ready), THREAD_NONE, MSG_READY, 10000) == 0;
    check(up, "the echo reports");
    if (!up) return;
    const uint32_t echoThread = ready.from;
    bool whole = true, fpuOwn = true;
    for (uint32_t n = 0; n < 200 && whole; ++n) {
        MessageInfo out, back;
        memset(&out, 0, sizeof out);
        out.code = MSG_ECHO;
        out.arg1 = n;
        const ExchangeRequest request{echoThread, echoThread, 0, 10000, 0};
        uint32_t result = 0;
        const uint32_t held = 0xA11 + n;
        fpuOwn = fpuOwn && callHoldingFpu(held, SYS_SEND_RECEIVE, address(&request), address(&out), address(&back),
                                          result) == held;
        whole = result == 0 && back.code == MSG_ECHO_BACK && back.from == echoThread && back.arg1 == n + 1 &&
                back.arg2 == self && back.arg3 == 0x5EC0 + n;
    }
    check(whole, "an exchange with another program is answered, in place and through the copy");
    check(fpuOwn, "each program's x87 state is its own across exchanges");
    sendTo(echoThread, MSG_ECHO_STOP);
}

// The helper: owns a line, says so to its parent, ends.
int helper() {
    // THREAD_NONE asks for the caller's own parent.
    const uint32_t parent = call(SYS_GET_PARENT_THREAD, THREAD_NONE);
    const uint32_t claimed = call(SYS_SET_IRQ_RECEIVER, kHelperIrq);
    const uint32_t taken = call(SYS_SET_IRQ_RECEIVER, 5);  // the parent's
    MessageInfo m;
    memset(&m, 0, sizeof m);
    m.code = MSG_HELPER_DONE;
    m.arg1 = claimed;
    m.arg2 = taken;
    call(SYS_SEND, parent, address(&m));
    return 0;
}

void messages(uint32_t self) {
    MessageInfo m, got;
    for (uint32_t i = 1; i <= 3; ++i) sendTo(self, 100 + i, i);
    check(call(SYS_RECEIVE_FROM, address(&got), self, 103, 0) == 0 && got.arg1 == 3,
          "receive by code takes its message");
    check(call(SYS_RECEIVE, address(&got), 0) == 0 && got.code == 101, "the others stay in order (first)");
    check(call(SYS_RECEIVE, address(&got), 0) == 0 && got.code == 102, "the others stay in order (second)");
    check(call(SYS_RECEIVE, address(&got), 0) == 1, "a poll of an empty mailbox gives 1");
    check(call(SYS_RECEIVE_FROM, address(&got), 0x7777, 0, 20) == 1, "a receive from nobody runs out of time");

    memset(&m, 'x', sizeof m);
    m.code = 9;
    m.from = 0x1234;
    m.length = 500;
    call(SYS_SEND, self, address(&m));
    check(call(SYS_RECEIVE, address(&got), 0) == 0 && got.from == self && got.length == 127 && got.str[127] == 0,
          "the kernel stamps the sender and bounds the text");

    uint32_t sent = 0, r = 0;
    while ((r = sendTo(self, 7)) == 0 && sent < 2 * kMailboxLimit) ++sent;
    check(sent == kMailboxLimit && r == 2, "a mailbox holds 1024 messages, then refuses with 2");
    while (call(SYS_RECEIVE, address(&got), 0) == 0) {
    }
    check(sendTo(0x7777, 1) == 1, "a send to no thread gives 1");
}

// SYS_SEND_RECEIVE: the receive's result in EAX, the send's in EDX.
uint32_t exchangeAt(uint32_t request, const MessageInfo* out, MessageInfo* in, uint32_t& sent) {
    uint32_t result;
    __asm__ volatile("int $0x80"
                     : "=a"(result), "=d"(sent)
                     : "b"(SYS_SEND_RECEIVE), "S"(request), "D"(out), "c"(in)
                     : "memory");
    return result;
}

uint32_t exchange(const ExchangeRequest& request, const MessageInfo* out, MessageInfo* in, uint32_t& sent) {
    return exchangeAt(address(&request), out, in, sent);
}

// A send and a receive in one call, to this thread itself: the message is
// queued, then taken as a receive with the request's filter takes it.
void exchanges(uint32_t self) {
    MessageInfo out, got;
    memset(&out, 0, sizeof out);
    uint32_t sent = 99;
    out.code = 201;
    check(exchange({self, self, 0, 0, 0}, &out, &got, sent) == 0 && sent == 0 && got.code == 201 && got.from == self,
          "a send and receive in one call takes its own message");
    sendTo(self, 202);
    out.code = 203;
    check(exchange({self, self, 203, 0, 0}, &out, &got, sent) == 0 && got.code == 203,
          "the receive of a send and receive keeps to its filter");
    check(call(SYS_RECEIVE, address(&got), 0) == 0 && got.code == 202, "what the filter passed over stays queued");
    check(exchange({0x7777, THREAD_NONE, 0, 0, 0}, &out, &got, sent) == 1 && sent == 1,
          "a failed send is not waited after");
    sendTo(self, 204);
    check(exchange({0x7777, THREAD_NONE, 0, 0, 1}, &out, &got, sent) == 0 && sent == 1 && got.code == 204,
          "a failed send is waited after when asked");
    check(exchange({self, THREAD_NONE, 0, 0, 0}, reinterpret_cast<const MessageInfo*>(0x1000), &got, sent) ==
                  SYS_ERROR_FAULT &&
              sent == SYS_ERROR_FAULT,
          "a message in kernel memory is refused, in both results");
    check(exchange({self, THREAD_NONE, 0, 0, 0}, &out, reinterpret_cast<MessageInfo*>(&call), sent) ==
              SYS_ERROR_FAULT,
          "a receive into code is refused");
    check(call(SYS_RECEIVE, address(&got), 0) == 1, "a refused send and receive sends nothing");
    check(call(SYS_SEND_RECEIVE, 0x2000, address(&out), address(&got)) == SYS_ERROR_FAULT,
          "a request in kernel memory is refused");
}

void pointers() {
    MessageInfo got;
    check(call(SYS_SEND, 1, 0x1000) == SYS_ERROR_FAULT, "a message in kernel memory is refused");
    check(call(SYS_SEND, 1, 0xFFFFFFF0u) == SYS_ERROR_FAULT, "a message wrapping past 4 GiB is refused");
    check(call(SYS_RECEIVE, address(reinterpret_cast<const void*>(&call)), 0) == SYS_ERROR_FAULT,
          "a receive into program text is refused");
    check(call(SYS_LOOKUP_MAIN_THREAD, 0x100) == SYS_ERROR_FAULT, "a name in kernel memory is refused");
    check(call(SYS_LOG_PRINT, 0xC0000000u) == SYS_ERROR_FAULT, "a text on no page is refused");
    check(call(SYS_CONSOLE_WRITE, address(&got), 0x7FFFFFFF) == SYS_ERROR_FAULT,
          "a text running off its pages is refused");
    check(call(SYS_EXECUTE_FILE, 0x2000, 0) == SYS_ERROR_FAULT, "a path in kernel memory is refused");
    check(call(99) == SYS_ERROR_UNKNOWN, "an unknown call number gives SYS_ERROR_UNKNOWN");
}

// Records on the edges of what the program may touch: each is refused with
// SYS_ERROR_FAULT, the program goes on, and a refused call neither sends,
// takes nor writes anything.
int initialized = 1;  // in the first page of the data segment, after read-only data

void pointerEdges(uint32_t self) {
    initialized = 2;  // written, so that it stays in the data segment
    const uint32_t end = call(SYS_HEAP_GROW, 0);
    if (call(SYS_HEAP_GROW, 4096) != end) {
        check(false, "the heap grows for the pointer edges");
        return;
    }
    const uint32_t heapTop = end + 4096;  // nothing mapped from here
    const uint32_t dataPage = address(&initialized) & ~0xFFFu;
    struct Edge {
        uint32_t record;
        const char* what;
    };
    const Edge edges[] = {
        {heapTop - 76, "a record running onto an unmapped page"},
        {0xFFFFFFFFu - sizeof(MessageInfo) + 1, "a record ending at the last byte, on no page"},
        {0xFFFFFFFFu - 75, "a record wrapping past 4 GiB into the kernel's memory"},
        {USER_BASE - 76, "a record starting in the kernel's memory"},
    };
    MessageInfo out, got;
    memset(&out, 0, sizeof out);
    uint32_t sent = 99;
    for (const Edge& e : edges) {
            const bool sendRefused = call(SYS_SEND, self, e.record) == SYS_ERROR_FAULT;
        const bool receiveRefused = sendTo(self, 301) == 0 && call(SYS_RECEIVE, e.record, 0) == SYS_ERROR_FAULT &&
                                    call(SYS_RECEIVE, address(&got), 0) == 0 && got.code == 301;
        const bool exchangeRefused =
            exchange({self, THREAD_NONE, 0, 0, 0}, reinterpret_cast<const MessageInfo*>(e.record), &got, sent) ==
                SYS_ERROR_FAULT &&
            sent == SYS_ERROR_FAULT &&
            exchange({self, THREAD_NONE, 0, 0, 0}, &out, reinterpret_cast<MessageInfo*>(e.record), sent) ==
                SYS_ERROR_FAULT;
        if (!sendRefused || !receiveRefused || !exchangeRefused)
            printf("kernel_calls: at 0x%x send %d receive %d exchange %d\n", e.record, sendRefused, receiveRefused,
                   exchangeRefused);
        check(sendRefused && receiveRefused && exchangeRefused, e.what);
        check(call(SYS_RECEIVE, address(&got), 0) == 1, "a refused call leaves nothing queued");
    }
    // Written into: from read-only data into the data segment; across the
    // heap's last page, where nothing of the answer may land.
    check(call(SYS_RECEIVE, dataPage - 76, 0) == SYS_ERROR_FAULT && sendTo(self, 302) == 0 &&
              call(SYS_RECEIVE, dataPage - 76, 0) == SYS_ERROR_FAULT && call(SYS_RECEIVE, address(&got), 0) == 0 &&
              got.code == 302,
          "a receive into a record that starts on a read-only page is refused");
    volatile uint32_t* tail = reinterpret_cast<volatile uint32_t*>(heapTop - 8);
    tail[0] = 0x5EED0001u;
    tail[1] = 0x5EED0002u;
    check(call(SYS_FRAMEBUFFER, heapTop - 8) == SYS_ERROR_FAULT && tail[0] == 0x5EED0001u && tail[1] == 0x5EED0002u,
          "an answer running onto an unmapped page is refused and writes nothing");
    // The heap's last byte (0x5E, of the mark above) is no end of text.
    check(call(SYS_LOG_PRINT, heapTop - 1) == SYS_ERROR_FAULT, "a text running onto an unmapped page is refused");
    check(exchangeAt(heapTop - 8, &out, &got, sent) == SYS_ERROR_FAULT && sent == SYS_ERROR_FAULT &&
              call(SYS_RECEIVE, address(&got), 0) == 1,
          "a request running onto an unmapped page is refused and sends nothing");
}

void programs() {
    check(call(SYS_LOOKUP_MAIN_THREAD, address("KEYBOARD_SERVER")) != THREAD_NONE, "names are looked up in any case");
    check(call(SYS_LOOKUP_MAIN_THREAD, address("no_such_program")) == THREAD_NONE, "an unknown name gives none");
    check(call(SYS_GET_PARENT_THREAD, 0x7777) == THREAD_NONE, "no thread has no parent");
    struct Case {
        const char* path;
        int32_t code;
    };
    static const Case kCases[] = {
        {"/TESTS/no_such_program", 1}, {"/TESTS", 1},
        {"TESTS/kernel_calls", 1},     {"/TESTS/../TESTS/kernel_calls", 1},
        {"/TESTS/not_a_program", -1},  {"/TESTS/broken_program", -1},
    };
    for (const Case& c : kCases) {
        const int32_t r = static_cast<int32_t>(call(SYS_EXECUTE_FILE, address(c.path), 0));
        if (r != c.code) printf("kernel_calls: start %s gave %d, not %d\n", c.path, r, c.code);
        check(r == c.code, "the launcher's codes");
    }
}

void irqLines(uint32_t self) {
    check(call(SYS_SET_IRQ_RECEIVER, 1) != 0, "the keyboard's line has its owner");
    check(call(SYS_SET_IRQ_RECEIVER, 0) != 0 && call(SYS_SET_IRQ_RECEIVER, 2) != 0, "lines 0 and 2 are the kernel's");
    check(call(SYS_SET_IRQ_RECEIVER, 12) != 0, "line 12 is the kernel's (the mouse)");
    check(call(SYS_SET_IRQ_RECEIVER, 16) != 0, "there are 16 lines");
    check(call(SYS_SET_IRQ_RECEIVER, 5) == 0 && call(SYS_SET_IRQ_RECEIVER, 5) == 0,
          "an owner may claim its line again");

    // The helper takes line 9, cannot take 5, and ends: 9 is free again.
    check(call(SYS_EXECUTE_FILE, address("/tests/./KERNEL_CALLS"), 0) == 0, "paths match in any case");
    MessageInfo done;
    const bool reported = call(SYS_RECEIVE_FROM, address(&done), THREAD_NONE, MSG_HELPER_DONE, 10000) == 0;
    check(reported && done.arg1 == 0 && done.arg2 != 0, "a line another thread owns is refused");
    check(reported && call(SYS_GET_PARENT_THREAD, done.from) == self, "a started program's parent is its starter");
    if (!reported) return;
    for (int i = 0; i < 1000 && sendTo(done.from, 1) == 0; ++i) {
        MessageInfo m;
        call(SYS_RECEIVE_FROM, address(&m), 0x7777, 0, 10);
    }
    check(sendTo(done.from, 1) == 1, "a send to an ended thread gives 1");
    check(call(SYS_SET_IRQ_RECEIVER, kHelperIrq) == 0, "a line is free once its owner ended");
}

void memory() {
    // Growing by 0 bytes changes nothing and returns the current end of the heap.
    const uint32_t end = call(SYS_HEAP_GROW, 0);
    const bool grew = call(SYS_HEAP_GROW, 4096) == end && call(SYS_HEAP_GROW, 0) == end + 4096;
    check(grew, "the heap grows by pages");
    // Writing to the new page proves that it is really mapped; otherwise the program would fault
    // here.
    if (grew) *reinterpret_cast<volatile uint32_t*>(end) = 1;
    check(call(SYS_HEAP_GROW, 100) == 0, "the heap grows by whole pages only");
    check(call(SYS_HEAP_GROW, 0x7FFFF000u) == 0, "the heap cannot take all memory");

    const uint32_t handle = call(SYS_SHARED_CREATE, 10000);
    check(handle != 0 && call(SYS_SHARED_SIZE, handle) == 10000, "a region has the size asked for");
    const uint32_t at = call(SYS_SHARED_MAP, handle);
    check(at >= USER_SHARED_BASE && call(SYS_SHARED_MAP, handle) == at, "a region maps once per program");
    // Offset 8000 is in the region's second page (4096 to 8191), so the check covers more than the
    // first. The value is read back after an unmap and a new map.
    if (at != 0) *reinterpret_cast<volatile uint32_t*>(at + 8000) = 77;
    check(call(SYS_SHARED_UNMAP, handle) == 0 && call(SYS_SHARED_UNMAP, handle) != 0, "a region unmaps once");
    const uint32_t again = call(SYS_SHARED_MAP, handle);
    check(again != 0 && *reinterpret_cast<volatile uint32_t*>(again + 8000) == 77, "a region keeps its contents");
    check(call(SYS_SHARED_MAP, 0x7777) == 0 && call(SYS_SHARED_CREATE, 0) == 0, "no region, no empty region");

    FramebufferInfo fb;
    // The pitch follows from the mode: 800 pixels x 4 bytes = 3200.
    check(call(SYS_FRAMEBUFFER, address(&fb)) == 0 && fb.address == USER_FRAMEBUFFER && fb.width == 800 &&
              fb.height == 600 && fb.bpp == 32 && fb.pitch == 3200,
          "the framebuffer is 800 x 600 x 32");
}

}  // namespace

int tarn_main(List<char*>* args) {
    const char* path = args != nullptr && args->size() > 0 ? args->get(0) : "";
    if (strcmp(path, kEchoPath) == 0) return echo();
    if (strcmp(path, "/TESTS/kernel_calls") != 0) return helper();
    const uint32_t self = call(SYS_GET_THREAD_ID);
    messages(self);
    exchanges(self);
    twoPrograms(self);
    pointers();
    programs();
    irqLines(self);
    memory();
    pointerEdges(self);
    if (failures == 0)
        printf("kernel_calls: all %d checks passed\n", checks);
    else
        printf("kernel_calls: %d of %d checks failed\n", failures, checks);
    return failures == 0 ? 0 : 1;
}
