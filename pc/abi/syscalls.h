// The system-call interface of the Tarn PC kernel, shared by the kernel
// (pc/kernel) and the program runtime (pc/runtime).
//
// A program calls the kernel with software interrupt 0x80:
//   EBX = call number
//   ESI = first argument, EDI = second, ECX = third, EDX = fourth
//   EAX = result (EDX = high word where a call returns 64 bits)
// Every other register is preserved. TARNLIBC's syscall_log_print is call 61
// with the text in ESI, exactly as libc/syscall_log_print_int80.cpp issues it.
//
// Pointers passed in are checked by the kernel: a pointer outside the
// caller's user space ends the call with SYS_ERROR_FAULT, never the kernel.
#pragma once

#include <stdint.h>

namespace tarn_pc {

enum SyscallNumber : uint32_t {
    SYS_NULL = 0,                // does nothing; returns 0 (benchmarks)
    SYS_EXIT = 1,                // ESI = status; does not return
    SYS_SEND = 2,                // ESI = thread, EDI = MessageInfo*; 0 = delivered
    SYS_RECEIVE = 3,             // ESI = MessageInfo*, EDI = timeout ms (-1 = none, 0 = poll);
                                 // 0 = stored, 1 = time ran out
    SYS_RECEIVE_FROM = 4,        // ESI = MessageInfo*, EDI = from thread, ECX = code (0 = any),
                                 // EDX = timeout ms; other messages stay queued in order
    // A send and the receive after it, as one call (a request awaiting its
    // answer, a server's reply and its next wait): ESI = ExchangeRequest*,
    // EDI = MessageInfo* to send, ECX = MessageInfo* to receive into. The
    // caller waits before the receiver of its message runs, so an answer is
    // handed straight back. EAX = the receive's result (as SYS_RECEIVE_FROM;
    // 1 when a failed send was not waited after), EDX = the send's (as
    // SYS_SEND); SYS_ERROR_FAULT in both for a bad pointer, nothing sent.
    SYS_SEND_RECEIVE = 29,
    SYS_LOOKUP_MAIN_THREAD = 5,  // ESI = program name; thread or THREAD_NONE
    SYS_GET_THREAD_ID = 6,       // the caller's thread
    SYS_GET_PARENT_THREAD = 7,   // ESI = thread (THREAD_NONE = the caller); its parent or THREAD_NONE
    SYS_EXECUTE_FILE = 8,        // ESI = path, EDI = flag; 0 = started, else the launcher's result code
    SYS_HEAP_GROW = 9,           // ESI = bytes (multiple of 4096); old end of the heap, 0 = refused
    SYS_GET_IO = 10,             // grants the caller port access; 0 = granted
    SYS_SET_IRQ_RECEIVER = 11,   // ESI = irq; 0 = the caller owns the line, non-zero = refused
    SYS_FRAMEBUFFER = 12,        // ESI = FramebufferInfo*; maps the framebuffer into the caller; 0 = done
    SYS_SHARED_CREATE = 13,      // ESI = size; handle, 0 = refused
    SYS_SHARED_MAP = 14,         // ESI = handle; address in the caller, 0 = refused
    SYS_SHARED_UNMAP = 15,       // ESI = handle; 0 = done
    SYS_SHARED_SIZE = 16,        // ESI = handle; size, 0 = no such region
    SYS_CONSOLE_WRITE = 17,      // ESI = text, EDI = length; the program's console output (COM1)
    SYS_TIME_MS = 18,            // milliseconds since boot, EAX low, EDX high
    SYS_YIELD = 19,              // gives up the rest of the time slice
    SYS_BOOT_FINISHED = 20,      // the monitor stand-in's boot list is done
    // Windows (the GUI toolkit's window system). A window's surface covers
    // its outer frame (machine/tarnapi/window_frame.h): 32-bit pixels
    // 0xAARRGGBB, outer width per row, mapped into the owner by the kernel.
    // Window events are kernel messages (sender 0) with the codes of
    // machine/tarnapi/hosted_windows.h, as on the Tarn machine.
    SYS_WINDOW_CREATE = 21,   // ESI = WindowRequest* (x, y, width, height, caption in; window,
                              // surface out); 0 = made, hidden
    SYS_WINDOW_RESIZE = 22,   // ESI = WindowRequest* (window, width, height in; surface out); 0 = done,
                              // the old surface is unmapped
    SYS_WINDOW_DESTROY = 23,  // ESI = window; 0 = done
    SYS_WINDOW_CAPTION = 24,  // ESI = window, EDI = UTF-8 text, ECX = its length; 0 = done
    SYS_WINDOW_MOVE = 25,     // ESI = window, EDI = outer x, ECX = outer y; 0 = done
    SYS_WINDOW_SHOW = 26,     // ESI = window, EDI = visible (0/1); 0 = done
    SYS_WINDOW_PRESENT = 27,  // ESI = window; copies the surface to the screen's image of it and
                              // returns at the screen's next refresh (60 Hz); 0 = done
    SYS_OUT_OF_MEMORY = 28,   // ends the caller, whose allocation found no memory; the kernel log
                              // says "NAME[tid] ended: out of memory"; does not return
    SYS_LOG_PRINT = 61,       // ESI = NUL-terminated text; kernel log; 0 = written
};

// Results every call may give besides its own.
constexpr uint32_t SYS_ERROR_FAULT = 0xFFFFFFF2u;    // a pointer argument is not the caller's
constexpr uint32_t SYS_ERROR_UNKNOWN = 0xFFFFFFF1u;  // no such call number

constexpr uint8_t SYSCALL_VECTOR = 0x80;

// What SYS_SEND_RECEIVE reads: where the message goes, then the receive's
// filter (from THREAD_NONE = anyone, code 0 = any) and time limit (ms,
// -1 = none, 0 = only look).
struct ExchangeRequest {
    uint32_t to;
    uint32_t from;
    uint32_t code;
    int32_t timeoutMs;
    uint32_t receiveAfterFailedSend;  // non-zero: receive even when the send fails
};

// What SYS_FRAMEBUFFER fills in.
struct FramebufferInfo {
    uint32_t address;  // in the caller's address space
    uint32_t width;
    uint32_t height;
    uint32_t bpp;
    uint32_t pitch;  // bytes per row
};

// What SYS_WINDOW_CREATE and SYS_WINDOW_RESIZE read and fill in.
struct WindowRequest {
    uint32_t window;        // in for resize, out for create
    int32_t x, y;           // outer frame's top-left corner (create)
    int32_t width, height;  // client size
    uint32_t caption;       // UTF-8 text, not NUL-terminated (create; 0 = none)
    uint32_t captionLength;
    uint32_t surface;  // out: where the surface is mapped in the caller
};

// A program's address space. Below USER_BASE is the kernel's (mapped in
// every address space, supervisor only); programs are static ELF32
// executables linked at USER_BASE.
constexpr uint32_t USER_BASE = 0x40000000u;
constexpr uint32_t USER_SHARED_BASE = 0xA0000000u;  // shared regions are mapped from here up
constexpr uint32_t USER_WINDOW_BASE = 0xC0000000u;  // window surfaces, one 4 MiB slot each
constexpr uint32_t USER_WINDOW_SLOT = 4u << 20;     // the largest surface
constexpr uint32_t USER_WINDOW_SLOTS = 64;
constexpr uint32_t USER_FRAMEBUFFER = 0xD0000000u;  // the framebuffer's mapping
constexpr uint32_t USER_STACK_TOP = 0xBFFFF000u;    // the stack grows down from here
constexpr uint32_t USER_STACK_SIZE = 256u * 1024u;

// At entry (_start) the stack holds, from ESP up: argc, then argv[0..argc-1]
// (pointers to NUL-terminated strings on the same stack), then 0.
// argv[0] is the program's path as it was started.

}  // namespace tarn_pc
