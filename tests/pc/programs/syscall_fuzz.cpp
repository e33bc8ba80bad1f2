// Fuzzes the kernel's system calls from ring 3: a seeded pseudo-random run
// of int 0x80 calls with random call numbers (known and not), random
// register values and pointers of every kind (null, the kernel's addresses,
// unmapped user addresses, ranges running off the end of a mapping, into
// read-only code, valid buffers), with the direction and nested-task flags
// set now and then. Left out are only the calls that would end it (SYS_EXIT, SYS_OUT_OF_MEMORY)
// or block it for good (receives get short time limits).
//
// Where the answer is known it is checked: a pointer that is not the
// caller's gives SYS_ERROR_FAULT, an unknown number SYS_ERROR_UNKNOWN, and
// every register but EAX (and EDX) comes back as it went in. Then it starts
// ring3_fault once per kind of forbidden instruction and waits for the
// kernel to end each child, each taking the IRQ line the one before held;
// before them it starts children until the launcher refuses one.
// Its last line is the summary:
//   syscall_fuzz: done: N calls (seed S), W wrong answers, R registers
//   changed, E of K children ended, H found their IRQ line held
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "pc/abi/syscalls.h"
#include "platform/message_info.h"
#include "platform/startup.h"
#include "tests/pc/programs/ring3_fault_kinds.h"

namespace {

using namespace tarn_pc;

constexpr uint32_t kSeed = 0x7A4E2026u;
constexpr int kCalls = 40000;
constexpr uint32_t kPageSize = 4096;
constexpr uint32_t kMaxHeapGrowth = 2u << 20;  // what the run may take of the machine
constexpr int kWrongShown = 10;                // wrong answers shown one by one

// xorshift32: small, and the same run for the same seed.
class Random {
public:
    explicit Random(uint32_t seed) : state_(seed ? seed : 1) {}
    uint32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    uint32_t below(uint32_t n) { return next() % n; }
    bool chance(uint32_t percent) { return below(100) < percent; }

private:
    uint32_t state_;
};

Random random(kSeed);

// The valid buffers the calls may read and write.
alignas(4096) uint8_t scratch[2 * 4096];

// The registers a call goes in with and comes out with.
struct Registers {
    uint32_t eax, ebx, ecx, edx, esi, edi;
};

enum class Flags { None, Direction, NestedTask };

void trap(Registers& r, Flags flags) {
    switch (flags) {
    case Flags::None:
        __asm__ volatile("int $0x80"
                         : "+a"(r.eax), "+b"(r.ebx), "+c"(r.ecx), "+d"(r.edx), "+S"(r.esi), "+D"(r.edi)
                         :
                         : "memory", "cc");
        break;
    case Flags::Direction:
        __asm__ volatile("std\n\tint $0x80\n\tcld"
                         : "+a"(r.eax), "+b"(r.ebx), "+c"(r.ecx), "+d"(r.edx), "+S"(r.esi), "+D"(r.edi)
                         :
                         : "memory", "cc");
        break;
    case Flags::NestedTask:
        __asm__ volatile(
            "pushfl\n\torl $0x4000, (%%esp)\n\tpopfl\n\tint $0x80\n\t"
            "pushfl\n\tandl $0xFFFFBFFF, (%%esp)\n\tpopfl"
            : "+a"(r.eax), "+b"(r.ebx), "+c"(r.ecx), "+d"(r.edx), "+S"(r.esi), "+D"(r.edi)
            :
            : "memory", "cc");
        break;
    }
}

uint32_t call(uint32_t number, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0, uint32_t d = 0) {
    Registers r{0, number, c, d, a, b};
    trap(r, Flags::None);
    return r.eax;
}

uint32_t address(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// The kinds of pointer a call gets. The first four are never the caller's.
enum class Pointer { Null, Kernel, Unmapped, TopOfSpace, Straddling, Code, Valid, Count };

bool neverMine(Pointer p) { return p <= Pointer::TopOfSpace; }

// Where this program's memory ends: [USER_BASE, heapEnd) and the stack.
uint32_t heapEnd = 0;
constexpr uint32_t kStackBottom = USER_STACK_TOP - USER_STACK_SIZE;

// Ends of mappings with nothing mapped after (or before) them. Fewer bytes
// than the smallest record a call writes (FramebufferInfo) stay in the
// mapping, so a write there must be refused as a whole.
uint32_t straddling() {
    const uint32_t inside = 1 + random.below(15);
    switch (random.below(4)) {
    case 0: return heapEnd - inside;
    case 1: return USER_STACK_TOP - inside;
    case 2: return kStackBottom - inside;  // unmapped below, the stack above
    default: return USER_BASE - inside;    // the kernel's below, the program above
    }
}

uint32_t pointer(Pointer kind) {
    switch (kind) {
    case Pointer::Null: return 0;
    case Pointer::Kernel:
        switch (random.below(4)) {
        case 0: return 0x00100000u + random.below(0x10000);  // the kernel's image
        case 1: return 0x000B8000u;
        case 2: return USER_BASE - 4;
        default: return random.below(USER_BASE);
        }
    case Pointer::Unmapped:
        switch (random.below(3)) {
        case 0: return 0x80000000u + random.below(0x20000000u);   // between heap and shared regions
        case 1: return 0xC0000000u + random.below(0x10000000u);   // above the stack
        default: return 0xE0000000u + random.below(0x1FFFE000u);  // above the framebuffer
        }
    case Pointer::TopOfSpace: return 0xFFFFFFFFu - random.below(64);  // the range wraps around
    case Pointer::Straddling: return straddling();
    case Pointer::Code: return address(reinterpret_cast<const void*>(&straddling)) + random.below(64);
    case Pointer::Valid:
    case Pointer::Count: break;
    }
    return address(scratch) + random.below(sizeof scratch - sizeof(MessageInfo));
}

Pointer anyPointerKind() { return static_cast<Pointer>(random.below(static_cast<uint32_t>(Pointer::Count))); }

// A value that is not this program's own memory (which a call could write).
uint32_t foreignValue() {
    const uint32_t v = random.next();
    const bool mine = (v >= USER_BASE && v < heapEnd + 0x10000) || (v >= kStackBottom && v < USER_STACK_TOP) ||
                      (v >= USER_SHARED_BASE && v < USER_SHARED_BASE + 0x04000000u) ||
                      (v >= USER_FRAMEBUFFER && v < USER_FRAMEBUFFER + 0x01000000u);
    return mine ? pointer(Pointer::Unmapped) : v;
}

uint32_t anyValue() {
    switch (random.below(6)) {
    case 0: return pointer(anyPointerKind());
    case 1: return random.below(64);
    case 2: return random.below(17) * kPageSize;
    case 3: {
        static const uint32_t kEdges[] = {0, 1, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu, USER_BASE};
        return kEdges[random.below(sizeof kEdges / sizeof kEdges[0])];
    }
    default: return foreignValue();
    }
}

// Threads a message may go to: this one, ones that do not exist, ended
// children. The system's servers are left alone: what they make of junk is
// their own tests' business.
uint32_t self = 0;
uint32_t endedChild = THREAD_NONE;

uint32_t anyThread() {
    switch (random.below(5)) {
    case 0: return self;
    case 1: return 0;
    case 2: return THREAD_NONE;
    case 3: return endedChild;
    default: return 0x00100000u + random.below(0x7FF00000u);
    }
}

// Paths the launcher must refuse without starting anything.
const char* const kPaths[] = {
    "",
    "/",
    "/TESTS",
    "/TESTS/",
    "/TESTS/not_a_program",
    "/TESTS/broken_program",
    "/APPS/../SERVERS/INIT",
    "/../TESTS/ring3_fault/..",
    "//",
    "/APPS/nosuch",
    "APPS",
    "/SERVERS/MONITOR.BIN/x",
};

void fillScratch() {
    for (uint8_t& b : scratch) b = static_cast<uint8_t>(random.next());
    // Strings in it end somewhere, though not every one.
    for (int i = 0; i < 8; ++i) scratch[random.below(sizeof scratch)] = 0;
}

uint32_t growth = 0;
int calls = 0;
int wrong = 0;
int registersChanged = 0;

void report(const Registers& in, uint32_t got, const char* expected) {
    if (++wrong > kWrongShown) return;
    printf("syscall_fuzz: call %u (esi=%x edi=%x ecx=%x edx=%x) gave %x, expected %s\n", in.ebx, in.esi, in.edi, in.ecx,
           in.edx, got, expected);
}

// One call: its number, its arguments, and what it must answer if that is
// known beforehand.
void fuzzOne() {
    uint32_t number;
    const uint32_t pick = random.below(100);
    if (pick < 75) {
        static const uint32_t kKnown[] = {
            SYS_NULL,
            SYS_SEND,
            SYS_RECEIVE,
            SYS_RECEIVE_FROM,
            SYS_LOOKUP_MAIN_THREAD,
            SYS_GET_THREAD_ID,
            SYS_GET_PARENT_THREAD,
            SYS_EXECUTE_FILE,
            SYS_HEAP_GROW,
            SYS_GET_IO,
            SYS_SET_IRQ_RECEIVER,
            SYS_FRAMEBUFFER,
            SYS_SHARED_CREATE,
            SYS_SHARED_MAP,
            SYS_SHARED_UNMAP,
            SYS_SHARED_SIZE,
            SYS_CONSOLE_WRITE,
            SYS_TIME_MS,
            SYS_YIELD,
            SYS_BOOT_FINISHED,
            SYS_LOG_PRINT,
            SYS_WINDOW_CREATE,
            SYS_WINDOW_RESIZE,
            SYS_WINDOW_DESTROY,
            SYS_WINDOW_CAPTION,
            SYS_WINDOW_MOVE,
            SYS_WINDOW_SHOW,
            SYS_WINDOW_PRESENT,
            SYS_SEND_RECEIVE,
        };
        number = kKnown[random.below(sizeof kKnown / sizeof kKnown[0])];
    } else if (pick < 95) {
        number = 21 + random.below(200);
    } else {
        number = random.next();
    }
    if (number == SYS_EXIT || number == SYS_OUT_OF_MEMORY) number = SYS_NULL;

    Registers in{foreignValue(), number, anyValue(), anyValue(), anyValue(), anyValue()};
    Pointer first = Pointer::Count;  // the kind of ESI, when it is a pointer the call uses
    auto pointerIn = [](uint32_t& reg) {
        const Pointer kind = anyPointerKind();
        reg = pointer(kind);
        return kind;
    };
    bool writes = false;       // ESI is written through
    bool fixedLength = false;  // ESI's record is longer than a straddling pointer's mapped bytes
    bool otherFaults = false;  // a pointer in another register is bad
    switch (number) {
    case SYS_SEND: {
        in.esi = anyThread();
        const Pointer kind = pointerIn(in.edi);
        if (kind != Pointer::Valid && kind != Pointer::Code) first = kind;  // EDI, checked below
        fixedLength = true;
        break;
    }
    case SYS_SEND_RECEIVE: {
        // The request is checked as a whole; a readable one is ours, so
        // that its wait stays short.
        static ExchangeRequest request;
        request = {anyThread(), random.chance(50) ? THREAD_NONE : anyThread(), random.chance(50) ? 0 : anyValue(),
                   static_cast<int32_t>(random.below(4)), random.below(2)};
        first = pointerIn(in.esi);
        if (first == Pointer::Valid || first == Pointer::Code) {
            in.esi = address(&request);
            first = Pointer::Valid;
        }
        fixedLength = true;
        const Pointer sent = pointerIn(in.edi), into = pointerIn(in.ecx);
        otherFaults = neverMine(sent) || sent == Pointer::Straddling || neverMine(into) ||
                      into == Pointer::Straddling || into == Pointer::Code;
        break;
    }
    case SYS_RECEIVE:
        first = pointerIn(in.esi);
        in.edi = random.below(4);
        writes = fixedLength = true;
        break;
    case SYS_RECEIVE_FROM:
        first = pointerIn(in.esi);
        in.edi = random.chance(50) ? THREAD_NONE : anyThread();
        in.ecx = random.chance(50) ? 0 : anyValue();
        in.edx = random.below(4);
        writes = fixedLength = true;
        break;
    case SYS_EXECUTE_FILE:
        if (random.chance(40)) {
            in.esi = address(kPaths[random.below(sizeof kPaths / sizeof kPaths[0])]);
        } else {
            first = pointerIn(in.esi);
        }
        break;
    case SYS_SET_IRQ_RECEIVER:
        if (in.esi == kChildIrq) in.esi = 0;  // the children's line stays free
        break;
    case SYS_HEAP_GROW:
        if (random.chance(30)) in.esi = random.below(5) * kPageSize;
        if (growth + in.esi > kMaxHeapGrowth && in.esi % kPageSize == 0) in.esi = 0;
        break;
    case SYS_FRAMEBUFFER:
        first = pointerIn(in.esi);
        writes = fixedLength = true;
        break;
    case SYS_SHARED_CREATE:
        if (random.chance(50)) in.esi = 1 + random.below(64 * 1024);
        break;
    case SYS_SHARED_MAP:
    case SYS_SHARED_UNMAP:
    case SYS_SHARED_SIZE:
        if (random.chance(70)) in.esi = random.below(64);
        break;
    case SYS_CONSOLE_WRITE:
        first = pointerIn(in.esi);
        in.edi = random.chance(80) ? 1 + random.below(48) : anyValue();
        if (first == Pointer::Valid && in.edi > 48) in.edi = 48;  // the console takes junk, but not much
        break;
    case SYS_LOOKUP_MAIN_THREAD: first = pointerIn(in.esi); break;
    case SYS_WINDOW_CREATE:
    case SYS_WINDOW_RESIZE:  // the request is read, then written back
        first = pointerIn(in.esi);
        writes = fixedLength = true;
        break;
    case SYS_LOG_PRINT:
        first = pointerIn(in.esi);
        // The kernel log keeps few lines: few valid texts go in, and short ones.
        if (first == Pointer::Valid && random.chance(5)) {
            scratch[in.esi - address(scratch) + 40] = 0;
        } else if (first == Pointer::Valid) {
            in.esi = 0;
            first = Pointer::Null;
        }
        break;
    default: break;
    }

    const Flags flags = random.chance(10) ? (random.chance(50) ? Flags::Direction : Flags::NestedTask) : Flags::None;
    Registers out = in;
    trap(out, flags);
    ++calls;

    if (out.ebx != in.ebx || out.ecx != in.ecx || out.esi != in.esi || out.edi != in.edi ||
        (number != SYS_TIME_MS && number != SYS_SEND_RECEIVE && out.edx != in.edx)) {
        if (++registersChanged <= kWrongShown)
            printf("syscall_fuzz: call %u changed registers: ebx %x ecx %x edx %x esi %x edi %x\n", number, out.ebx,
                   out.ecx, out.edx, out.esi, out.edi);
    }
    if (number == SYS_HEAP_GROW && out.eax != 0 && in.esi % kPageSize == 0) {
        growth += in.esi;
        heapEnd = out.eax + in.esi;
    }

    const bool known = number <= SYS_SEND_RECEIVE || number == SYS_LOG_PRINT;
    if (!known) {
        if (out.eax != SYS_ERROR_UNKNOWN) report(in, out.eax, "SYS_ERROR_UNKNOWN");
        return;
    }
    bool mustFault = neverMine(first) || (first == Pointer::Straddling && fixedLength) ||
                     (first == Pointer::Code && writes) || otherFaults;
    if (number == SYS_CONSOLE_WRITE && in.edi == 0) mustFault = false;
    if (mustFault && out.eax != SYS_ERROR_FAULT) report(in, out.eax, "SYS_ERROR_FAULT");
}

const char kChildPath[] = "/TESTS/ring3_fault";

// Starts ring3_fault and takes its hello; the child's thread, or THREAD_NONE
// with the launcher's code in *refused (0 when the child did not say hello).
uint32_t startChild(uint32_t* refused, uint32_t* claimed) {
    *refused = call(SYS_EXECUTE_FILE, address(kChildPath), 0);
    if (*refused != 0) return THREAD_NONE;
    MessageInfo m;
    if (call(SYS_RECEIVE_FROM, address(&m), THREAD_NONE, MSG_FAULT_HELLO, 30000) != 0) return THREAD_NONE;
    *claimed = m.arg1;
    return m.from;
}

bool tell(uint32_t child, uint32_t kind) {
    MessageInfo m;
    memset(&m, 0, sizeof m);
    m.code = MSG_FAULT_KIND;
    m.arg1 = kind;
    return call(SYS_SEND, child, address(&m)) == 0;
}

// A send to an ended thread fails: that is how the end shows here.
bool waitEnded(uint32_t child) {
    MessageInfo m;
    for (int i = 0; i < 1500; ++i) {
        memset(&m, 0, sizeof m);
        if (call(SYS_SEND, child, address(&m)) != 0) return true;
        call(SYS_RECEIVE_FROM, address(&m), child, 1, 20);
    }
    return false;
}

int linesHeld = 0;  // children that found the IRQ line still taken

// Starts ring3_fault, tells it the kind, and waits until the kernel has
// ended it; its thread, or THREAD_NONE when it did not come or did not end.
uint32_t faultChild(uint32_t kind) {
    uint32_t refused = 0, claimed = 0;
    const uint32_t child = startChild(&refused, &claimed);
    if (child == THREAD_NONE) return THREAD_NONE;
    if (claimed != 0) ++linesHeld;
    return tell(child, kind) && waitEnded(child) ? child : THREAD_NONE;
}

// Starts children until the launcher refuses one (past a program's cap on
// live children, a full process table or no memory), then lets them all
// end; afterwards programs start again.
void crowd() {
    constexpr int kMost = 64;
    uint32_t children[kMost];
    int started = 0;
    uint32_t refused = 0, claimed = 0;
    while (started < kMost) {
        const uint32_t child = startChild(&refused, &claimed);
        if (child == THREAD_NONE) break;
        children[started++] = child;
    }
    int ended = 0;
    for (int i = 0; i < started; ++i) ended += tell(children[i], kFaultNone) && waitEnded(children[i]);
    printf("syscall_fuzz: crowd of %d, then the launcher gave %u; %d ended\n", started, refused, ended);
}

}  // namespace

int tarn_main(List<char*>*) {
    self = call(SYS_GET_THREAD_ID);
    heapEnd = call(SYS_HEAP_GROW, 0);
    printf("syscall_fuzz: %d calls, seed %x\n", kCalls, kSeed);
    for (int i = 0; i < kCalls; ++i) {
        if (i % 256 == 0) fillScratch();
        fuzzOne();
    }
    call(SYS_CONSOLE_WRITE, address("\n"), 1);  // ends a line the junk left open
    printf("syscall_fuzz: calls done, %d wrong answers, %d registers changed\n", wrong, registersChanged);

    // Whatever the run left in the mailbox goes, so the children's messages fit.
    MessageInfo m;
    while (call(SYS_RECEIVE, address(&m), 0) == 0) {
    }

    crowd();

    int ended = 0;
    for (uint32_t kind = 1; kind < kFaultKindEnd; ++kind) {
        const uint32_t child = faultChild(kind);
        if (child == THREAD_NONE) {
            printf("syscall_fuzz: fault %s: the child did not start or did not end\n", faultKindName(kind));
            continue;
        }
        endedChild = child;
        ++ended;
        printf("syscall_fuzz: fault %s in ring3_fault[%x]\n", faultKindName(kind), child);
    }
    printf(
        "syscall_fuzz: done: %d calls (seed %x), %d wrong answers, %d registers changed, %d of %d children "
        "ended, %d found their IRQ line held\n",
        calls, kSeed, wrong, registersChanged, ended, static_cast<int>(kFaultKindEnd) - 1, linesHeld);
    return 0;
}
