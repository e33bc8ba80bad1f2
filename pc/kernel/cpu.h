// Small wrappers around the i386 instructions the kernel needs.
#pragma once

#include <stdint.h>

namespace kernel {

// The "a" constraint puts the value in al, and "Nd" lets the port be an immediate byte when it is
// a constant up to 255 and dx otherwise. The instruction has no output, and volatile marks it as a
// side effect to be kept.
inline void outb(uint16_t port, uint8_t value) { __asm__ volatile("outb %0, %1" : : "a"(value), "Nd"(port)); }
inline void outw(uint16_t port, uint16_t value) { __asm__ volatile("outw %0, %1" : : "a"(value), "Nd"(port)); }
inline void outl(uint16_t port, uint32_t value) { __asm__ volatile("outl %0, %1" : : "a"(value), "Nd"(port)); }

inline uint8_t inb(uint16_t port) {
    uint8_t v;
    __asm__ volatile("inb %1, %0" : "=a"(v) : "Nd"(port));
    return v;
}

inline uint16_t inw(uint16_t port) {
    uint16_t v;
    __asm__ volatile("inw %1, %0" : "=a"(v) : "Nd"(port));
    return v;
}

inline uint32_t inl(uint16_t port) {
    uint32_t v;
    __asm__ volatile("inl %1, %0" : "=a"(v) : "Nd"(port));
    return v;
}

inline uint32_t readCr0() {
    uint32_t v;
    __asm__ volatile("mov %%cr0, %0" : "=r"(v));
    return v;
}
// The memory clobber stops the compiler from carrying memory accesses across the write, since
// paging and write protection can change with it.
inline void writeCr0(uint32_t v) { __asm__ volatile("mov %0, %%cr0" : : "r"(v) : "memory"); }
// CR2 holds the address of the latest page fault, so it must be read before another one can
// happen.
inline uint32_t readCr2() {
    uint32_t v;
    __asm__ volatile("mov %%cr2, %0" : "=r"(v));
    return v;
}
inline uint32_t readCr3() {
    uint32_t v;
    __asm__ volatile("mov %%cr3, %0" : "=r"(v));
    return v;
}
// Loading CR3 also drops the cached translations of pages not marked global.
inline void writeCr3(uint32_t v) { __asm__ volatile("mov %0, %%cr3" : : "r"(v) : "memory"); }
inline uint32_t readCr4() {
    uint32_t v;
    __asm__ volatile("mov %%cr4, %0" : "=r"(v));
    return v;
}
inline void writeCr4(uint32_t v) { __asm__ volatile("mov %0, %%cr4" : : "r"(v) : "memory"); }

// Drops the cached translation of the one page holding the address; without it, a changed
// page-table entry may go unnoticed.
inline void invalidatePage(uint32_t address) { __asm__ volatile("invlpg (%0)" : : "r"(address) : "memory"); }

inline void cpuid(uint32_t leaf, uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d) {
    __asm__ volatile("cpuid" : "=a"(a), "=b"(b), "=c"(c), "=d"(d) : "a"(leaf), "c"(0));
}

// The processor's time-stamp counter: cycles since it was reset.
inline uint64_t readTimeStamp() {
    uint32_t low, high;
    __asm__ volatile("rdtsc" : "=a"(low), "=d"(high));
    return (static_cast<uint64_t>(high) << 32) | low;
}

inline void halt() { __asm__ volatile("hlt"); }
inline void disableInterrupts() { __asm__ volatile("cli" : : : "memory"); }
// Enables interrupts and waits for one; the pair cannot be split by an interrupt.
inline void waitForInterrupt() { __asm__ volatile("sti; hlt; cli" : : : "memory"); }

// A non-maskable interrupt ends hlt even after cli, hence the loop.
[[noreturn]] inline void stop() {
    for (;;) __asm__ volatile("cli; hlt");
}

}  // namespace kernel
