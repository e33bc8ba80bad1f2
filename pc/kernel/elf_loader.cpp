/*
 * Turns an ELF file held in memory into mapped, filled pages of an address space. loadElf checks
 * the file header, then takes the program headers in file order, and each loadable one is checked,
 * mapped and copied before the next is looked at. The copy writes to frames at their physical
 * addresses, so the kernel must have them mapped one to one, while the target directory need not
 * be the active one. A failure part way undoes nothing: pages mapped by then stay in the
 * directory.
 */
#include "elf_loader.h"

#include "pc/abi/syscalls.h"
#include "paging.h"
#include "physical_memory.h"
#include "text.h"

namespace kernel {

namespace {

// The fields follow the file's layout with no padding, 52 bytes in all, so that one memcpy fills
// the struct.
struct ElfHeader {
    uint8_t ident[16];
    uint16_t type;
    uint16_t machine;
    uint32_t version;
    uint32_t entry;
    uint32_t phoff;
    uint32_t shoff;
    uint32_t flags;
    uint16_t ehsize;
    uint16_t phentsize;
    uint16_t phnum;
    uint16_t shentsize;
    uint16_t shnum;
    uint16_t shstrndx;
};

struct ProgramHeader {
    uint32_t type;
    uint32_t offset;
    uint32_t vaddr;
    uint32_t paddr;
    uint32_t filesz;
    uint32_t memsz;
    uint32_t flags;
    uint32_t align;
};

constexpr uint32_t kLoad = 1;
constexpr uint32_t kExecutable = 1;  // program-header flags
constexpr uint32_t kWritable = 2;
constexpr uint32_t kImageLimit = tarn_pc::USER_SHARED_BASE;

bool headerValid(const uint8_t* file, uint32_t size, ElfHeader& h) {
    if (size < sizeof h) return false;
    memcpy(&h, file, sizeof h);
    if (h.ident[0] != 0x7F || h.ident[1] != 'E' || h.ident[2] != 'L' || h.ident[3] != 'F') return false;
    if (h.ident[4] != 1 || h.ident[5] != 1) return false;  // 32-bit, little-endian
    if (h.type != 2 || h.machine != 3) return false;       // executable, i386
    if (h.phentsize != sizeof(ProgramHeader) || h.phnum == 0) return false;
    // The offset is tested first so that the subtraction cannot wrap. With a size of 100 and phoff
    // 52, 48 bytes are left: one 32-byte header fits, two do not.
    if (h.phoff > size || static_cast<uint64_t>(h.phnum) * sizeof(ProgramHeader) > size - h.phoff) return false;
    return h.entry >= tarn_pc::USER_BASE && h.entry < kImageLimit;
}

bool segmentValid(const ProgramHeader& ph, uint32_t size) {
    if (ph.filesz > ph.memsz) return false;
    if (ph.offset > size || ph.filesz > size - ph.offset) return false;
    if (ph.vaddr < tarn_pc::USER_BASE || ph.memsz > kImageLimit - ph.vaddr) return false;
    return true;
}

// Maps every page of the segment: writable only if the segment is,
// executable only if it is; a page two segments share becomes writable if
// either is, and executable if either is.
bool mapSegment(const ProgramHeader& ph, uint32_t directory) {
    const uint32_t first = ph.vaddr & ~(kPageSize - 1);
    const uint32_t end = ph.vaddr + ph.memsz;
    // No-execute is an inverse permission: its bit is set when the segment lacks the executable
    // flag.
    const uint32_t flags = kPageUser | ((ph.flags & kWritable) ? kPageWritable : 0u) |
                           ((ph.flags & kExecutable) ? 0u : static_cast<uint32_t>(kPageNoExecute));
    for (uint32_t page = first; page < end; page += kPageSize) {
        const uint32_t entry = pageEntry(directory, page);
        if (entry & kPagePresent) {
            // Combining with OR suits the writable bit but would let no-execute win, so that bit
            // is removed and put back only when both segments have it. Read-only code sharing a
            // page with writable data gives a page both writable and executable.
            uint32_t merged = ((entry & 0xFFF) | flags) & ~static_cast<uint32_t>(kPageNoExecute);
            if (entry & flags & kPageNoExecute) merged |= kPageNoExecute;
            if (!mapPage(directory, page, entry & ~(kPageSize - 1), merged)) return false;
            continue;
        }
        const uint32_t frame = allocatePage();
        if (frame == 0) return false;
        if (!mapPage(directory, page, frame, flags)) {
            // This frame is not in the directory yet, so nothing else would give it back.
            freePage(frame);
            return false;
        }
    }
    return true;
}

// Goes page by page because neighbouring virtual pages can lie in unrelated frames. With 4 KiB
// pages, 0x300 bytes starting 0xF00 into a page are copied as 0x100 and then 0x200.
void copySegment(const ProgramHeader& ph, const uint8_t* file, uint32_t directory) {
    uint32_t done = 0;
    while (done < ph.filesz) {
        const uint32_t virt = ph.vaddr + done;
        const uint32_t frame = pageEntry(directory, virt) & ~(kPageSize - 1);
        const uint32_t offset = virt & (kPageSize - 1);
        uint32_t n = kPageSize - offset;
        if (n > ph.filesz - done) n = ph.filesz - done;
        memcpy(reinterpret_cast<void*>(frame + offset), file + ph.offset + done, n);
        done += n;
    }
}

}  // namespace

ElfResult loadElf(const uint8_t* file, uint32_t size, uint32_t directory, LoadedImage& out) {
    ElfHeader h;
    if (!headerValid(file, size, h)) return ElfResult::NotAProgram;
    uint32_t end = 0;
    bool any = false;
    for (uint32_t i = 0; i < h.phnum; ++i) {
        ProgramHeader ph;
        // The table may start at an unaligned offset, so each header is copied out before use.
        memcpy(&ph, file + h.phoff + i * sizeof ph, sizeof ph);
        if (ph.type != kLoad || ph.memsz == 0) continue;
        if (!segmentValid(ph, size)) return ElfResult::NotAProgram;
        if (!mapSegment(ph, directory)) return ElfResult::OutOfMemory;
        copySegment(ph, file, directory);  // fresh pages are zero: the rest is bss
        const uint32_t segmentEnd = (ph.vaddr + ph.memsz + kPageSize - 1) & ~(kPageSize - 1);
        // Segments may come in any address order, so the highest rounded end is kept.
        if (segmentEnd > end) end = segmentEnd;
        any = true;
    }
    if (!any) return ElfResult::NotAProgram;
    // The result is written only on success; after a failure the caller's struct is as it was.
    out.entry = h.entry;
    out.end = end;
    return ElfResult::Loaded;
}

}  // namespace kernel
