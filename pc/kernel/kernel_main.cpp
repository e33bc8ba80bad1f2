// The kernel's start: devices and tables set up, the root archive found,
// then the monitor stand-in started and the boot thread becomes the idle
// thread.
#include <stdint.h>

#include "platform/message_info.h"
#include "cpu.h"
#include "fpu.h"
#include "framebuffer.h"
#include "gdt.h"
#include "idt.h"
#include "kernel_log.h"
#include "multiboot.h"
#include "paging.h"
#include "physical_memory.h"
#include "pic.h"
#include "pit.h"
#include "program_start.h"
#include "root_archive.h"
#include "scheduler.h"
#include "serial.h"
#include "text.h"
#include "window_calls.h"

extern "C" void (*_init_array_start[])();
extern "C" void (*_init_array_end[])();

namespace kernel {

namespace {

BootInfo boot;

bool commandLineHas(const char* word) {
    const size_t n = textLength(word);
    const char* line = boot.commandLine;
    const size_t length = textLength(line);
    // The bound keeps line[at + n] no further than the terminator. Only whole words match: "init"
    // is found at 7 in "bpp=16 init", but not in "initrd", where an 'r' follows.
    for (size_t at = 0; at + n <= length; ++at)
        if (memcmp(line + at, word, n) == 0 && (at == 0 || line[at - 1] == ' ') &&
            (line[at + n] == 0 || line[at + n] == ' '))
            return true;
    return false;
}

// A failed start is logged and boot goes on; the monitor thread is set only after a successful
// one.
void start(const char* path, bool monitor) {
    uint32_t thread = 0;
    const int32_t r = startProgram(path, THREAD_NONE, &thread);
    if (r != kStarted) {
        kernelLog().add(LineBuilder().text("cannot start ").text(path).text(" (code ").decimal(r).text(")"));
        return;
    }
    if (monitor) setMonitorThread(thread);
}

}  // namespace

}  // namespace kernel

extern "C" [[noreturn]] void kernel_main(uint32_t magic, uint32_t info) {
    using namespace kernel;
    // Runs the constructors of global objects before the code below uses them.
    for (auto* f = _init_array_start; f != _init_array_end; ++f) (*f)();
    com1.initialize();
    com2.initialize();
    kernelLog().add("Tarn PC kernel booting");
    // The serial ports and the log are already up, so this failure can still be reported before
    // the kernel stops.
    if (!readBootInfo(magic, info, boot)) {
        kernelLog().add("not started by a Multiboot loader");
        stop();
    }
    initializeGdt();
    // Each gate names the kKernelCode segment, so the GDT comes first.
    initializeIdt();
    initializePic();
    initializePit();
    // Can run before the page allocator is set up, since the kernel's own tables are static
    // arrays.
    initializePaging();
    // Asked only after initializePaging(), which decides between the two layouts.
    kernelLog().add(
        pagesCanBeNonExecutable()
            ? "paging: PAE with NX: stacks, heaps and data not executable"
            : "paging: 32-bit, the processor has no PAE with NX: every page a program reads it can execute");
    initializePhysicalMemory(boot);
    initializeFpu();
    initializeScheduler();
    // Starts true so that only a depth the parser rejects brings the message below.
    bool depthKnown = true;
    initializeFramebuffer(screenDepthFromCommandLine(boot.commandLine, &depthKnown));
    if (!depthKnown) kernelLog().add("bpp= takes 8, 15, 16, 24 or 32; the screen stays at 32");
    initializeWindows();
    // 256 pages of 4 KiB make one MiB; the division rounds down, so 1000 free pages show as 3 MiB.
    kernelLog().add(LineBuilder().text("memory: ").unsignedDecimal(freePageCount() / 256).text(" MiB free"));
    const Framebuffer& fb = framebuffer();
    if (fb.physical != 0)
        kernelLog().add(LineBuilder()
                            .text("screen: ")
                            .unsignedDecimal(fb.width)
                            .character('x')
                            .unsignedDecimal(fb.height)
                            .character('x')
                            .unsignedDecimal(fb.bpp)
                            .text(" at ")
                            .hex8(fb.physical));
    else
        kernelLog().add("screen: no Bochs VBE adapter");
    // A missing archive does not stop the boot: the starts below still run, and one that fails
    // logs its own code.
    if (boot.moduleStart == 0) {
        kernelLog().add("no root archive was passed (use -initrd)");
    } else {
        rootArchive().open(boot.moduleStart, boot.moduleEnd);
        kernelLog().add(LineBuilder().text("root archive: ").unsignedDecimal(rootArchive().fileCount()).text(" files"));
    }
    // INIT is started only when the command line asks for it, ahead of the monitor and without
    // becoming the monitor thread.
    if (commandLineHas("init")) start("/SERVERS/INIT", false);
    start("/SERVERS/MONITOR.BIN", true);
    runIdle();
}
