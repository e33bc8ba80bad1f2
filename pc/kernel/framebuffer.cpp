/*
 * Sets up the display adapter and hands its memory to programs. initializeFramebuffer finds the
 * adapter, sets the mode and records the result in one shared structure, which the other functions
 * read; until then, or without an adapter, its physical address stays 0 and they report no pages
 * or fail. Mode registers are reached through an index port and a data port. The depth is picked
 * separately from the command line and passed in by the caller.
 */
#include "framebuffer.h"

#include "pc/abi/syscalls.h"
#include "cpu.h"
#include "paging.h"
#include "pci.h"
#include "physical_memory.h"

namespace kernel {

namespace {

constexpr uint16_t kVbeIndex = 0x1CE, kVbeData = 0x1CF;
enum : uint16_t {
    kVbeId = 0,
    kVbeXres = 1,
    kVbeYres = 2,
    kVbeBpp = 3,
    kVbeEnable = 4,
    kVbeVirtualWidth = 6,
    kVbeVirtualHeight = 7,
    kVbeYOffset = 9,
};
constexpr uint16_t kVbeEnabled = 0x01, kVbeEightBitDac = 0x20, kVbeLinear = 0x40;
constexpr uint16_t kDacWriteIndex = 0x3C8, kDacData = 0x3C9;
// Where a Bochs VBE adapter without a PCI function puts its linear
// framebuffer.
constexpr uint32_t kIsaVbeFramebuffer = 0xE0000000u;
constexpr uint32_t kDepths[] = {8, 15, 16, 24, 32};
constexpr uint32_t kDefaultDepth = 32;

Framebuffer theFramebuffer;

// The index port selects the register the data port then reaches, so the two writes belong
// together. Each access sets the index anew and depends on no earlier one.
void vbeWrite(uint16_t index, uint16_t value) {
    outw(kVbeIndex, index);
    outw(kVbeData, value);
}

uint16_t vbeRead(uint16_t index) {
    outw(kVbeIndex, index);
    return inw(kVbeData);
}

// At 8 bits per pixel a pixel is an index into the adapter's palette: it
// gets the 3-3-2 colours Screen draws with (red in the top bits), each
// component widened to 8 bits by repeating its bits.
void loadColourCubePalette() {
    // For example 5, binary 101, becomes 10110110 or 0xB6, and 7 becomes 0xFF, so full intensity
    // stays full.
    auto widen3 = [](uint32_t v) { return static_cast<uint8_t>((v << 5) | (v << 2) | (v >> 1)); };
    // The index is set once: the palette moves to its next entry after every three data writes, in
    // the order red, green, blue.
    outb(kDacWriteIndex, 0);
    for (uint32_t i = 0; i < 256; ++i) {
        outb(kDacData, widen3(i >> 5));
        outb(kDacData, widen3((i >> 2) & 7));
        outb(kDacData, static_cast<uint8_t>((i & 3) * 0x55));
    }
}

}  // namespace

uint32_t screenDepthFromCommandLine(const char* line, bool* known) {
    *known = true;
    for (const char* at = line; *at != 0; ++at) {
        // The word must start the line or follow a space, so "xbpp=16" is passed over. The tests
        // run left to right and stop at the first mismatch, which keeps them from reading past the
        // terminator. Only the first such word counts.
        if ((at != line && at[-1] != ' ') || at[0] != 'b' || at[1] != 'p' || at[2] != 'p' || at[3] != '=') continue;
        uint32_t value = 0;
        const char* digit = at + 4;
        // The bound keeps long numbers from overflowing: "100000" stops at 1000 with digits left
        // over, so the word does not end there and is refused.
        for (; *digit >= '0' && *digit <= '9' && value < 1000; ++digit)
            value = value * 10 + static_cast<uint32_t>(*digit - '0');
        const bool wordEnds = *digit == 0 || *digit == ' ';
        for (uint32_t depth : kDepths)
            if (wordEnds && digit != at + 4 && value == depth) return depth;
        *known = false;
        return kDefaultDepth;
    }
    return kDefaultDepth;
}

void initializeFramebuffer(uint32_t bpp) {
    const uint16_t id = vbeRead(kVbeId);
    if (id < 0xB0C0 || id > 0xB0CF) return;
    // BAR 0 of the PCI display is its framebuffer; an ISA adapter keeps its own.
    uint32_t slot = 0;
    // The low four bits of a memory BAR are type flags, not address bits.
    const uint32_t physical = pciFind(0x1234, 0x1111, slot) ? (pciRead(0, slot, 0, 0x10) & 0xFFFFFFF0u)
                                                            : kIsaVbeFramebuffer;
    // The adapter takes a new size and depth only while disabled, so it is switched off first and
    // on again after them.
    vbeWrite(kVbeEnable, 0);
    vbeWrite(kVbeXres, 800);
    vbeWrite(kVbeYres, 600);
    vbeWrite(kVbeBpp, static_cast<uint16_t>(bpp));
    vbeWrite(kVbeEnable, kVbeEnabled | kVbeLinear | (bpp == 8 ? kVbeEightBitDac : 0));
    if (bpp == 8) loadColourCubePalette();
    theFramebuffer.physical = physical;
    // The mode is read back, so the record holds what the adapter accepted rather than what was
    // asked.
    theFramebuffer.width = vbeRead(kVbeXres);
    theFramebuffer.height = vbeRead(kVbeYres);
    theFramebuffer.bpp = vbeRead(kVbeBpp);
    // Rows are as long as the virtual width, which may exceed the visible one. Bytes per pixel
    // round up: 15 bits give (15 + 7) / 8 = 2.
    theFramebuffer.pitch = vbeRead(kVbeVirtualWidth) * ((theFramebuffer.bpp + 7) / 8);
}

const Framebuffer& framebuffer() { return theFramebuffer; }

uint32_t framebufferPages() {
    if (theFramebuffer.physical == 0 || theFramebuffer.height == 0) return 0;
    return vbeRead(kVbeVirtualHeight) / theFramebuffer.height;
}

bool showFramebufferPage(uint32_t n) {
    if (n >= framebufferPages()) return false;
    const uint16_t offset = static_cast<uint16_t>(n * theFramebuffer.height);
    vbeWrite(kVbeYOffset, offset);
    // Reading the offset back shows whether the adapter took it; page 1 of a 600-row mode needs
    // row 600.
    return vbeRead(kVbeYOffset) == offset;
}

bool mapFramebuffer(Process& p) {
    const Framebuffer& fb = theFramebuffer;
    if (fb.physical == 0) return false;
    if (p.framebufferMapped) return true;
    const uint32_t bytes = fb.pitch * fb.height;
    // At 800 x 600 and 32 bits this is 1,920,000 bytes, which takes 469 pages of 4 KiB, the last
    // one partly used.
    for (uint32_t offset = 0; offset < bytes; offset += kPageSize) {
        if (!mapPage(p.directory, tarn_pc::USER_FRAMEBUFFER + offset, fb.physical + offset,
                     kPageUser | kPageWritable | kPageBorrowed | kPageNoExecute))
            return false;  // the pages mapped so far go with the address space
    }
    // Set only once every page is mapped, so a call after a failure starts again from the first
    // page.
    p.framebufferMapped = true;
    return true;
}

}  // namespace kernel
