/*
 * Dispatches system calls by the number saved in the interrupt frame and writes results back into
 * that frame's registers. handleSystemCall answers the message calls and the null call itself and
 * hands any other number to handleOtherCall, which picks a helper or passes the number on to the
 * window calls. The helpers here that read or fill user memory check the range or use the
 * user_memory copy functions first, and answer SYS_ERROR_FAULT when that fails.
 */
#include "syscalls.h"

#include "pc/abi/syscalls.h"
#include "platform/message_info.h"
#include "console_output.h"
#include "framebuffer.h"
#include "ipc.h"
#include "irq_lines.h"
#include "kernel_log.h"
#include "paging.h"
#include "physical_memory.h"
#include "port_policy.h"
#include "pit.h"
#include "process_table.h"
#include "program_start.h"
#include "root_archive.h"
#include "scheduler.h"
#include "shared_regions.h"
#include "text.h"
#include "user_memory.h"
#include "window_calls.h"
#include "message_path.h"

namespace kernel {

namespace {

using namespace tarn_pc;

constexpr size_t kMaxName = 256;
constexpr size_t kMaxLogText = 1024;
constexpr uint32_t kConsoleChunk = 256;

uint32_t sendCall(Process& p, uint32_t to, uint32_t address) { return sendFromUser(to, address, p.thread); }

// copyStringFromUser cuts a long string instead of failing, so a length of 256 can mean a name
// that was cut. It is refused before the search, which might otherwise match on the cut text; 255
// characters is the longest name looked up.
uint32_t lookupCall(uint32_t address) {
    char name[kMaxName + 1];
    size_t length = 0;
    if (!copyStringFromUser(name, sizeof name, address, &length)) return SYS_ERROR_FAULT;
    if (length == kMaxName) return THREAD_NONE;  // longer than any name
    Process* found = processTable().findByName(name);
    return found ? found->thread : THREAD_NONE;
}

// THREAD_NONE as the argument asks about the caller itself. As a result it can mean either an
// unknown thread or a program started without a parent.
uint32_t parentCall(Process& p, uint32_t thread) {
    if (thread == THREAD_NONE) return p.parent;
    Process* q = processTable().find(thread);
    return q ? q->parent : THREAD_NONE;
}

uint32_t executeCall(Process& p, uint32_t address) {
    // One character more than the longest path, plus the NUL: a path that is too long then shows
    // as length kMaxPath + 1 and is refused, instead of being cut to a different, valid path.
    char path[RootArchive::kMaxPath + 2];
    size_t length = 0;
    if (!copyStringFromUser(path, sizeof path, address, &length)) return SYS_ERROR_FAULT;
    if (length > RootArchive::kMaxPath) return static_cast<uint32_t>(kNoSuchFile);
    return static_cast<uint32_t>(startProgram(path, p.thread));
}

// Grows the heap by whole pages and returns its old end, where the new memory starts. A result of
// 0 means refused, with the heap as it was; growing by 0 bytes just reads the current end.
uint32_t heapGrowCall(Process& p, uint32_t bytes) {
    if (bytes % kPageSize != 0) return 0;
    const uint32_t old = p.heapEnd;
    if (bytes == 0) return old;
    // Both limits compare against the room that is left, since heapEnd + bytes could wrap past 32
    // bits for a huge request and then look small.
    if (bytes > USER_SHARED_BASE - p.heapEnd) return 0;
    if (bytes > kMaxHeapBytes - (p.heapEnd - p.heapStart)) {
        // Logged once per process, so a program that keeps asking cannot fill the kernel log.
        if (!p.heapRefusalLogged)
            kernelLog().add(LineBuilder()
                                .tag(p.name, p.thread)
                                .text(" heap refused past ")
                                .unsignedDecimal(kMaxHeapBytes >> 20)
                                .text(" MiB"));
        p.heapRefusalLogged = true;
        return 0;
    }
    const uint32_t pages = bytes / kPageSize;
    // The grow must leave kReservedForKernel pages free, counted before any page is taken.
    if (freePageCount() < pages + kReservedForKernel) return 0;
    for (uint32_t i = 0; i < pages; ++i) {
        const uint32_t frame = allocatePage();
        if (frame == 0 ||
            !mapPage(p.directory, old + i * kPageSize, frame, kPageUser | kPageWritable | kPageNoExecute)) {
            if (frame != 0) freePage(frame);
            // Undoes the pages mapped so far. The frame's address is read from the page entry,
            // with the low flag bits masked off, so this has to come before unmapPage.
            for (uint32_t j = 0; j < i; ++j) {
                const uint32_t virt = old + j * kPageSize;
                freePage(pageEntry(p.directory, virt) & ~(kPageSize - 1));
                unmapPage(p.directory, virt);
            }
            return 0;
        }
    }
    // Moved only once every page is mapped, so a failed grow leaves the old end in force.
    p.heapEnd = old + bytes;
    return old;
}

uint32_t framebufferCall(Process& p, uint32_t address) {
    // Tested before the mapping, so that a bad address fails without giving the process the
    // framebuffer.
    if (!userRangeValid(address, sizeof(FramebufferInfo), true)) return SYS_ERROR_FAULT;
    if (!mapFramebuffer(p)) return 1;
    const Framebuffer& fb = framebuffer();
    const FramebufferInfo info{USER_FRAMEBUFFER, fb.width, fb.height, fb.bpp, fb.pitch};
    return copyToUser(address, &info, sizeof info) ? 0 : SYS_ERROR_FAULT;
}

uint32_t consoleCall(Process& p, uint32_t address, uint32_t length) {
    // The whole range is tested before the first chunk, so a bad buffer prints nothing at all. The
    // text then passes through a kernel buffer: 600 bytes go out as 256, 256 and 88.
    if (!userRangeValid(address, length, false)) return SYS_ERROR_FAULT;
    char chunk[kConsoleChunk];
    for (uint32_t done = 0; done < length;) {
        const uint32_t n = length - done < kConsoleChunk ? length - done : kConsoleChunk;
        memcpy(chunk, reinterpret_cast<const void*>(address + done), n);
        consoleWrite(p, chunk, n);
        done += n;
    }
    return 0;
}

// One kernel-log line per line of the text, each tagged with the program.
uint32_t logCall(Process& p, uint32_t address) {
    // Text past 1024 characters is cut without an error. A single line is also bound by
    // LineBuilder's capacity, which its tag counts against.
    char text[kMaxLogText + 1];
    size_t length = 0;
    if (!copyStringFromUser(text, sizeof text, address, &length)) return SYS_ERROR_FAULT;
    size_t start = 0;
    while (start < length) {
        size_t end = start;
        while (end < length && text[end] != '\n') ++end;
        kernelLog().add(LineBuilder().tag(p.name, p.thread).character(' ').text(text + start, end - start));
        // Steps over the line break. "a\n\nb" gives three log lines, the middle one empty, while a
        // break at the very end adds none.
        start = end + 1;
    }
    return 0;
}

// Low half in EAX, high half in EDX: 0x100000002 becomes EAX 2 and EDX 1.
void setResult64(InterruptFrame& f, uint64_t v) {
    f.eax = static_cast<uint32_t>(v);
    f.edx = static_cast<uint32_t>(v >> 32);
}

// Every call but the message calls: kept apart from the message path's
// pages (never inlined into it).
__attribute__((noinline)) void handleOtherCall(InterruptFrame& f, Process& p) {
    const uint32_t a = f.esi, b = f.edi, c = f.ecx;
    uint32_t r = 0;
    switch (f.ebx) {
    // This case and the next have no break and count on endCurrent not returning; otherwise an
    // exit would run on into the out-of-memory case.
    case SYS_EXIT: endCurrent(static_cast<int32_t>(a), nullptr);
    case SYS_OUT_OF_MEMORY: endCurrent(1, "out of memory");
    case SYS_LOOKUP_MAIN_THREAD: r = lookupCall(a); break;
    case SYS_GET_THREAD_ID: r = p.thread; break;
    case SYS_GET_PARENT_THREAD: r = parentCall(p, a); break;
    case SYS_EXECUTE_FILE: r = executeCall(p, a); break;
    case SYS_HEAP_GROW: r = heapGrowCall(p, a); break;
    case SYS_GET_IO: r = grantPortAccess(p); break;
    case SYS_SET_IRQ_RECEIVER: r = irqLines().claim(p, a); break;
    case SYS_FRAMEBUFFER: r = framebufferCall(p, a); break;
    case SYS_SHARED_CREATE: r = sharedRegions().create(p, a); break;
    case SYS_SHARED_MAP: r = sharedRegions().map(p, a); break;
    case SYS_SHARED_UNMAP: r = sharedRegions().unmap(p, a); break;
    case SYS_SHARED_SIZE: r = sharedRegions().size(a); break;
    case SYS_CONSOLE_WRITE: r = consoleCall(p, a, b); break;
    // Returns at once, because the shared store to EAX at the end would overwrite the low half of
    // the time with 0.
    case SYS_TIME_MS: setResult64(f, nowMs()); return;
    case SYS_YIELD: yieldCurrent(); break;
    case SYS_BOOT_FINISHED: r = markBootFinished(p.thread); break;
    case SYS_LOG_PRINT: r = logCall(p, a); break;
    default: r = isWindowCall(f.ebx) ? windowCall(p, f.ebx, a, b, c) : SYS_ERROR_UNKNOWN; break;
    }
    f.eax = r;
}

}  // namespace

// The message calls by plain tests, no jump through a table (in another
// page); the rest apart.
MESSAGE_PATH void handleSystemCall(InterruptFrame& f) {
    Process& p = *currentProcess();
    const uint32_t a = f.esi, b = f.edi, c = f.ecx, d = f.edx;
    switch (f.ebx) {
    // The send's result goes into the frame before the receive waits: a
    // send that finishes the receive for this thread leaves it in place.
    case SYS_SEND_RECEIVE: f.eax = sendAndReceive(a, b, c, p.thread, f.edx); return;
    case SYS_SEND: f.eax = sendCall(p, a, b); return;
    // The plain receive passes THREAD_NONE and 0 where SYS_RECEIVE_FROM passes EDI and ECX. The
    // signed last argument therefore sits in EDI here but in EDX there.
    case SYS_RECEIVE: f.eax = receive(a, THREAD_NONE, 0, static_cast<int32_t>(b)); return;
    case SYS_RECEIVE_FROM: f.eax = receive(a, b, c, static_cast<int32_t>(d)); return;
    case SYS_NULL: f.eax = 0; return;
    default: handleOtherCall(f, p); return;
    }
}

}  // namespace kernel
