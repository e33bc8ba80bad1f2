/*
 * Sets the display adapter's mode through an index port and a data port, then records what the
 * adapter reports back. If the adapter is not found or its id is outside the accepted range,
 * physical stays 0, which mapFramebuffer takes as no screen. initializeFramebuffer must therefore
 * run before a program asks for the mapping.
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
enum : uint16_t { kVbeId = 0, kVbeXres = 1, kVbeYres = 2, kVbeBpp = 3, kVbeEnable = 4, kVbeVirtualWidth = 6 };
constexpr uint16_t kVbeEnabled = 0x01, kVbeLinear = 0x40;

Framebuffer theFramebuffer;

void vbeWrite(uint16_t index, uint16_t value) {
    outw(kVbeIndex, index);
    outw(kVbeData, value);
}

uint16_t vbeRead(uint16_t index) {
    outw(kVbeIndex, index);
    return inw(kVbeData);
}

}  // namespace

void initializeFramebuffer() {
    uint32_t slot = 0;
    if (!pciFind(0x1234, 0x1111, slot)) return;
    const uint16_t id = vbeRead(kVbeId);
    if (id < 0xB0C0 || id > 0xB0CF) return;
    // The mode registers are written with the display disabled, and the new mode starts when it is
    // enabled again.
    vbeWrite(kVbeEnable, 0);
    vbeWrite(kVbeXres, 800);
    vbeWrite(kVbeYres, 600);
    vbeWrite(kVbeBpp, 32);
    vbeWrite(kVbeEnable, kVbeEnabled | kVbeLinear);
    // The low four bits of a memory BAR are flags, not address.
    theFramebuffer.physical = pciRead(0, slot, 0, 0x10) & 0xFFFFFFF0u;
    theFramebuffer.width = vbeRead(kVbeXres);
    theFramebuffer.height = vbeRead(kVbeYres);
    theFramebuffer.bpp = vbeRead(kVbeBpp);
    theFramebuffer.pitch = vbeRead(kVbeVirtualWidth) * (theFramebuffer.bpp / 8);
}

const Framebuffer& framebuffer() { return theFramebuffer; }

bool mapFramebuffer(Process& p) {
    const Framebuffer& fb = theFramebuffer;
    if (fb.physical == 0) return false;
    if (p.framebufferMapped) return true;
    // At 800 x 600 x 32 with a virtual width of 800, pitch is 3200 and bytes is 1920000, which
    // takes 469 pages of 4096 bytes.
    const uint32_t bytes = fb.pitch * fb.height;
    for (uint32_t offset = 0; offset < bytes; offset += kPageSize) {
        if (!mapPage(p.directory, tarn_pc::USER_FRAMEBUFFER + offset, fb.physical + offset,
                     kPageUser | kPageWritable | kPageBorrowed))
            return false;  // the pages mapped so far go with the address space
    }
    p.framebufferMapped = true;
    return true;
}

}  // namespace kernel
