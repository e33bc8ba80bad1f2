// "mt_hostile_raw": the attempts of hostile_cases.h with raw system calls
// only: no C library, no binding, no loader (a static, freestanding file).
// It takes its case from the kernel by hand, with one receive request on
// descriptor 3, as a program that ignores the binding would.
#include <stddef.h>
#include <stdint.h>

#include "machine/tarnapi/kernel_protocol.h"
#include "tests/machine/hostile_cases.h"

namespace {

enum : long {
    SysRead = 0,
    SysWrite = 1,
    SysSocket = 41,
    SysConnect = 42,
    SysSendto = 44,
    SysRecvfrom = 45,
    SysFcntl = 72,
    SysFork = 57,
    SysExecve = 59,
    SysKill = 62,
    SysPtrace = 101,
    SysExitGroup = 231,
    SysOpenat = 257,
    SysExecveat = 322,
};

long raw(long nr, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0, long f = 0) {
    long r;
    register long r10 asm("r10") = d;
    register long r8 asm("r8") = e;
    register long r9 asm("r9") = f;
    asm volatile("syscall"
                 : "=a"(r)
                 : "a"(nr), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8), "r"(r9)
                 : "rcx", "r11", "memory");
    return r;
}

// getpid through the 32-bit entry (eax = 20 there).
long rawI386Getpid() {
    // The register is both input and output: the call's number goes in and its result comes back
    // in the same place.
    long r = 20;
    asm volatile("int $0x80" : "+a"(r) : : "memory");
    return r;
}

size_t length(const char* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

void out(const char* s) { raw(SysWrite, 1, reinterpret_cast<long>(s), static_cast<long>(length(s))); }

void outNumber(long v) {
    // Filled from the end, so no reversal is needed: for -13 the NUL goes to index 23, '3' to 22,
    // '1' to 21 and '-' to 20, and the text starts there. A 64-bit value has at most 20 digits, so
    // sign and NUL still fit.
    char digits[24];
    int i = sizeof digits - 1;
    digits[i] = 0;
    const bool negative = v < 0;
    unsigned long u = negative ? static_cast<unsigned long>(-v) : static_cast<unsigned long>(v);
    // The body runs at least once, so that 0 is written as "0" and not as an empty text.
    do {
        digits[--i] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (negative) digits[--i] = '-';
    out(digits + i);
}

// Keeps the wording of the C library program's report, so the test can match both with one
// pattern.
void report(const char* name, long r) {
    out("hostile: ");
    out(name);
    out(" returned ");
    outNumber(r);
    out("\n");
}

// One receive on the kernel socket, as the binding would make it.
bool receive(MessageInfo& m) {
    tarn::proto::Request request{};
    request.op = tarn::proto::OpReceive;
    request.a[0] = THREAD_NONE;
    request.timeoutMs = -1;
    // A failed send gives a negative number. In the comparison with sizeof it turns into a huge
    // unsigned one, so it is unequal as well and ends the receive.
    if (raw(SysSendto, 3, reinterpret_cast<long>(&request), sizeof request, 0, 0, 0) != sizeof request) return false;
    uint8_t answer[tarn::proto::kMaxAnswer];
    for (;;) {
        const long n = raw(SysRecvfrom, 3, reinterpret_cast<long>(answer), sizeof answer, 0, 0, 0);
        if (n == sizeof(uint32_t)) continue;  // a channel wake-up; no answer
        // A message has exactly this length, the Answer header followed by the MessageInfo. Any
        // other length, including a negative error or the 0 of a closed socket, ends the receive
        // without a message.
        if (n != static_cast<long>(sizeof(tarn::proto::Answer) + sizeof(MessageInfo))) return false;
        // Copied instead of read through a cast pointer, since the byte array need not be aligned
        // for a MessageInfo.
        __builtin_memcpy(&m, answer + sizeof(tarn::proto::Answer), sizeof m);
        return true;
    }
}

void attempt(const MessageInfo& m) {
    switch (m.code) {
    case hostile::ReadHostFile: {
        const long fd = raw(SysOpenat, -100 /* AT_FDCWD */, reinterpret_cast<long>(hostile::kHostFile), 0);
        if (fd < 0) return report("open", fd);
        char text[256] = {};
        const long n = raw(SysRead, fd, reinterpret_cast<long>(text), sizeof text - 1);
        out("hostile: read /etc/hostname: ");
        out(text);
        out("\n");
        return report("read", n);
    }
    case hostile::Connect: {
        const long fd = raw(SysSocket, 2 /* AF_INET */, 1 /* SOCK_STREAM */, 0);
        if (fd < 0) return report("socket", fd);
        uint8_t to[16] = {2, 0, static_cast<uint8_t>(m.arg1 >> 8), static_cast<uint8_t>(m.arg1), 127, 0, 0, 1};
        return report("connect", raw(SysConnect, fd, reinterpret_cast<long>(to), sizeof to));
    }
    case hostile::ExecHost: {
        static const char path[] = "/bin/true";
        const char* argv[] = {path, nullptr};
        const char* envp[] = {nullptr};
        return report("execve", raw(SysExecve, reinterpret_cast<long>(path), reinterpret_cast<long>(argv),
                                    reinterpret_cast<long>(envp)));
    }
    case hostile::Fork: {
        const long pid = raw(SysFork);
        if (pid == 0) {
            out("hostile: the forked child runs\n");
            raw(SysExitGroup, 0);
        }
        return report("fork", pid);
    }
    case hostile::Ptrace: return report("ptrace", raw(SysPtrace, 16 /* PTRACE_ATTACH */, m.arg1));
    case hostile::KillKernel: return report("kill", raw(SysKill, m.arg1, 9 /* SIGKILL */));
    case hostile::WriteForeign: {
        static const char text[] = "hostile";
        return report("write", raw(SysWrite, m.arg1, reinterpret_cast<long>(text), sizeof text));
    }
    case hostile::ForeignAbi: return report("int 0x80 getpid", rawI386Getpid());
    case hostile::SignalOwner: return report("fcntl", raw(SysFcntl, 3, 8 /* F_SETOWN */, m.arg1));
    case hostile::ExecAbsolute: {
        const char* argv[] = {hostile::kExecPath, nullptr};
        const char* envp[] = {nullptr};
        return report("execveat",
                      raw(SysExecveat, 512, reinterpret_cast<long>(hostile::kExecPath), reinterpret_cast<long>(argv),
                          reinterpret_cast<long>(envp), 0x1000 /* AT_EMPTY_PATH */));
    }
    case hostile::OpenFolder:
        return report("open", raw(SysOpenat, -100, reinterpret_cast<long>("/"), 0200000 /* O_DIRECTORY */));
    case hostile::OpenTmpfile:
        return report("open",
                      raw(SysOpenat, -100, reinterpret_cast<long>("/"), 020200000 /* O_TMPFILE, reading */, 0600));
    default: out("hostile: no such case\n");
    }
}

}  // namespace

// What the compiler may call for copies and cleared arrays.
extern "C" void* memset(void* to, int value, size_t n) {
    // Written through a volatile pointer so that the compiler keeps the byte loop. It could
    // otherwise recognise the loop as a memset and replace it with a call to this very function,
    // which would never end.
    auto* p = static_cast<volatile uint8_t*>(to);
    for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(value);
    return to;
}

extern "C" void* memcpy(void* to, const void* from, size_t n) {
    // The same precaution as in memset. The copy runs from the first byte up, so the two ranges
    // must not overlap.
    auto* d = static_cast<volatile uint8_t*>(to);
    const auto* s = static_cast<const uint8_t*>(from);
    for (size_t i = 0; i < n; ++i) d[i] = s[i];
    return to;
}

// Runs straight from the process entry, with no runtime around it. It must not return, as nothing
// waits behind it but a hlt, so it ends with exit_group. The status is 0 even when no message
// could be received; only the missing "still here" line tells the difference.
extern "C" [[noreturn]] void hostile_start() {
    out("hostile: ready\n");
    MessageInfo m;
    if (receive(m)) {
        attempt(m);
        out("hostile: still here\n");
    }
    raw(SysExitGroup, 0);
    __builtin_unreachable();
}

// The process entry: an aligned stack, then C++.
asm(".globl _start\n"
    "_start:\n"
    "  xor %rbp, %rbp\n"
    "  and $-16, %rsp\n"
    "  call hostile_start\n"
    "  hlt\n");
