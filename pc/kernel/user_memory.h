// Access to the current program's memory. Every pointer a program passes
// goes through here: it must lie at USER_BASE or above and on pages the
// program may read (or write). The processor checks the pages: the copies
// and probes touch the program's memory directly, and a page fault on one
// of their instructions makes the access fail instead of stopping the
// kernel (user_access.S).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "interrupt_frame.h"
#include "physical_memory.h"
#include "pc/abi/syscalls.h"
#include "scheduler.h"

namespace kernel {

bool userRangeValid(uint32_t address, uint32_t length, bool write);
bool copyFromUser(void* dst, uint32_t src, uint32_t length);
// Nothing is written unless all of the range can be.
bool copyToUser(uint32_t dst, const void* src, uint32_t length);
// Copies a NUL-terminated text of at most cap - 1 characters (longer ones
// are cut); false when the text runs onto a page the program cannot read
// before its end or the cut.
bool copyStringFromUser(char* dst, size_t cap, uint32_t src, size_t* length = nullptr);

// A page fault in the kernel: when it was one of the accesses above, the
// frame now resumes at its fix-up (the access fails) and this is true.
bool resumeAtUserAccessFixup(InterruptFrame& frame);

// The probes, inline for the message path.
// A one-byte touch of the program's memory whose fault resumes right after
// it with EAX = 1 (resumeAtUserAccessFixup): EAX is 0 when the byte could be
// touched.
#define USER_PROBE(instruction, address, failed)                                     \
    __asm__ volatile("xor %0, %0\n"                                                  \
                     "1: " instruction " $0, (%1)\n"                                 \
                     "2:\n"                                                          \
                     ".pushsection .user_access_fixups, \"a\"\n"                     \
                     ".balign 4\n"                                                   \
                     ".long 1b, 2b, 2b\n"                                            \
                     ".popsection"                                                   \
                     : "=&a"(failed)                                                 \
                     : "r"(address)                                                  \
                     : "cc", "memory")

namespace detail {

// Whether the byte at address can be read, or written: written with its
// own value, which nothing can change in between (the kernel runs with
// interrupts off on the one processor).
inline __attribute__((always_inline)) bool byteReadable(uint32_t address) {
    uint32_t failed;
    USER_PROBE("cmpb", address, failed);
    return failed == 0;
}

inline __attribute__((always_inline)) bool byteWritable(uint32_t address) {
    uint32_t failed;
    USER_PROBE("orb", address, failed);
    return failed == 0;
}

// Whether [address, address + length) lies in the current program's half
// of the address space, without wrapping; its pages are not looked at.
inline __attribute__((always_inline)) bool inUserHalf(uint32_t address, uint32_t length) {
    if (address < tarn_pc::USER_BASE) return false;
    if (length != 0 && address + (length - 1) < address) return false;
    return currentProcess()->isUser();
}

}  // namespace detail

// userRangeValid for a record of at most a page, inline: its first and its
// last byte are tried.
inline __attribute__((always_inline)) bool userRecordValid(uint32_t address, uint32_t length, bool write) {
    if (!detail::inUserHalf(address, length)) return false;
    if (length == 0) return true;
    const uint32_t last = address + (length - 1);
    if (!(write ? detail::byteWritable(address) : detail::byteReadable(address))) return false;
    if ((last & ~(kPageSize - 1)) == (address & ~(kPageSize - 1))) return true;
    return write ? detail::byteWritable(last) : detail::byteReadable(last);
}

}  // namespace kernel
