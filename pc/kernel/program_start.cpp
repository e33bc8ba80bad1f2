/*
 * Builds a process from an archive file and takes the running one apart again. startProgram()
 * checks the file and the parent's share, then fills a slot with an address space, a kernel stack,
 * the loaded image and a user stack, and makes it ready last; a failure on the way gives
 * everything back through dropProcess(). endCurrent() releases the same things for the running
 * process and does not return. The monitor's thread id and the boot-finished flag decide which
 * children count as boot servers.
 */
#include "program_start.h"

#include "pc/abi/syscalls.h"
#include "console_output.h"
#include "elf_loader.h"
#include "fpu.h"
#include "irq_lines.h"
#include "kernel_log.h"
#include "paging.h"
#include "physical_memory.h"
#include "process_table.h"
#include "root_archive.h"
#include "scheduler.h"
#include "shared_regions.h"
#include "trace_ring.h"
#include "window_calls.h"
#include "text.h"

namespace kernel {

namespace {

constexpr uint32_t kStackBottom = tarn_pc::USER_STACK_TOP - tarn_pc::USER_STACK_SIZE;
uint32_t monitorThread = THREAD_NONE;
bool bootFinished = false;

// On failure the pages mapped so far stay in the directory, and the caller frees them by
// destroying it; only the frame that could not be mapped has to be freed here.
bool mapStack(uint32_t directory) {
    for (uint32_t page = kStackBottom; page < tarn_pc::USER_STACK_TOP; page += kPageSize) {
        const uint32_t frame = allocatePage();
        if (frame == 0) return false;
        if (!mapPage(directory, page, frame, kPageUser | kPageWritable | kPageNoExecute)) {
            freePage(frame);
            return false;
        }
    }
    return true;
}

// argc, argv[0] (the path as started), a null pointer; the text above them.
uint32_t layOutArguments(uint32_t directory, const char* path) {
    const uint32_t topPage = tarn_pc::USER_STACK_TOP - kPageSize;
    // The new space is not loaded, so its stack is written through the kernel's own mapping of the
    // frame. Masking drops the entry's flag bits, and the lambda holds only for addresses within
    // this top page, which mapStack() must have mapped before.
    const uint32_t frame = pageEntry(directory, topPage) & ~(kPageSize - 1);
    auto at = [frame, topPage](uint32_t virt) { return reinterpret_cast<uint8_t*>(frame + (virt - topPage)); };
    const uint32_t length = static_cast<uint32_t>(textLength(path));
    // Room for the text and its terminator, rounded up to 16 bytes: a 15-character path takes 16,
    // a 16-character one 32. The three words then go 16 bytes lower, so for the shorter path the
    // program starts with its stack pointer 32 below the top.
    uint32_t sp = tarn_pc::USER_STACK_TOP - ((length + 1 + 15) & ~15u);
    const uint32_t text = sp;
    memcpy(at(text), path, length + 1);
    sp -= 16;
    const uint32_t words[3] = {1, text, 0};
    memcpy(at(sp), words, sizeof words);
    return sp;
}

void dropProcess(Process& p) {
    if (p.directory != 0) destroyAddressSpace(p.directory);
    if (p.kernelStack != 0) freePages(p.kernelStack, kKernelStackPages);
    // The reset also marks the slot Free, so it can be allocated again at once.
    p = Process{};
}

// Why parent may start no program now, or null. The caller says it once
// per program in the kernel log, so a program that keeps trying does not
// fill the log.
const char* startRefusal(const Process& parent) {
    if (parent.bootServer) return nullptr;
    if (processTable().liveChildren(parent.thread) >= kMaxLiveChildren) return "16 live programs of its own";
    // With 9 slots free a start still goes ahead and leaves 8; with 8 it is refused.
    if (processTable().freeSlots() <= kSlotsKeptForBootServers)
        return "the last 8 process slots are kept for the boot servers";
    return nullptr;
}

const char* lastPart(const char* path) {
    const char* name = path;
    for (const char* c = path; *c; ++c)
        if (*c == '/') name = c + 1;
    return name;
}

}  // namespace

int32_t startProgram(const char* path, uint32_t parent, uint32_t* thread) {
    ArchiveFile file;
    if (!rootArchive().find(path, file)) return kNoSuchFile;
    if (file.size < 4 || file.data[0] != 0x7F || file.data[1] != 'E' || file.data[2] != 'L' || file.data[3] != 'F')
        return kNotAProgram;
    if (Process* starter = parent != THREAD_NONE ? processTable().find(parent) : nullptr) {
        if (const char* why = startRefusal(*starter)) {
            if (!starter->startRefusalLogged)
                kernelLog().add(LineBuilder()
                                    .tag(starter->name, starter->thread)
                                    .text(" may not start ")
                                    .text(path)
                                    .text(": ")
                                    .text(why));
            starter->startRefusalLogged = true;
            return kNoRoom;
        }
    }
    Process* p = processTable().allocate();
    if (p == nullptr) return kCannotStart;
    p->directory = createAddressSpace();
    p->kernelStack = allocatePages(kKernelStackPages);
    // Both were requested before this check, so either may be missing; dropProcess() skips the one
    // that is 0.
    if (p->directory == 0 || p->kernelStack == 0) {
        dropProcess(*p);
        return kCannotStart;
    }
    LoadedImage image;
    const ElfResult loaded = loadElf(file.data, file.size, p->directory, image);
    if (loaded != ElfResult::Loaded || !mapStack(p->directory)) {
        dropProcess(*p);
        return loaded == ElfResult::NotAProgram ? kNotAProgram : kCannotStart;
    }
    copyText(p->name, sizeof p->name, file.name[0] ? file.name : lastPart(path));
    copyText(p->path, sizeof p->path, path);
    p->parent = parent;
    // The heap starts out empty, right behind the loaded image.
    p->heapStart = p->heapEnd = image.end;
    prepareUserThread(*p, image.entry, layOutArguments(p->directory, path));
    // The id comes only after every step that can fail, so a failed start uses none up, and before
    // the process is made ready, so it never runs without one.
    processTable().assignThread(*p);
    traceRing().started(*p);
    makeReady(*p);
    // monitorThread is THREAD_NONE until it is set, so without the first test the kernel's own
    // starts would match it.
    if (parent != THREAD_NONE && parent == monitorThread && !bootFinished) setBootServer(*p);
    if (thread) *thread = p->thread;
    return kStarted;
}

void setMonitorThread(uint32_t thread) {
    monitorThread = thread;
    if (Process* p = processTable().find(thread)) setBootServer(*p);
}

uint32_t markBootFinished(uint32_t caller) {
    if (caller != monitorThread || bootFinished) return 1;
    bootFinished = true;
    kernelLog().add("boot finished");
    return 0;
}

void endCurrent(int32_t status, const char* reason) {
    Process& p = *currentProcess();
    flushConsoleLine(p);
    if (reason != nullptr) {
        kernelLog().add(LineBuilder().tag(p.name, p.thread).text(" ended: ").text(reason));
        copyText(p.endReason, sizeof p.endReason, reason);
    }
    p.exitStatus = status;
    traceRing().ended(p);
    irqLines().ownerEnded(p);
    fpuOwnerEnded(p);
    windowsProcessEnded(p);
    sharedRegions().processEnded(p);
    p.mailbox.clear();
    // This space is still the loaded one, and destroyAddressSpace() must not be given the space in
    // CR3.
    switchAddressSpace(kernelDirectory());
    destroyAddressSpace(p.directory);
    p.directory = 0;
    if (p.thread == monitorThread && !bootFinished) {
        kernelLog().add("MONITOR.BIN ended during boot");
        bootFinished = true;
    }
    // The kernel stack is not freed above because this code is still running on it; the process
    // table does not reuse the slot until kernelStack is 0.
    retireCurrent();
}

}  // namespace kernel
