// The screen: a Bochs VBE adapter (QEMU's standard VGA, PCI 1234:1111, or
// an ISA adapter with no PCI id, as Bochs has without its PCI display) set
// to 800 x 600 at the depth the kernel command line asks for ("bpp=8",
// 15, 16, 24 or 32; 32 by default), with its linear framebuffer, which
// programs map.
#pragma once

#include <stdint.h>

#include "process.h"

namespace kernel {

struct Framebuffer {
    uint32_t physical = 0;  // 0 = no adapter
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bpp = 0;
    uint32_t pitch = 0;
};

// The depth "bpp=N" on the command line names; 32 when there is none.
// *known is false when the word is there with a depth the adapter does not
// take (the default is used then).
uint32_t screenDepthFromCommandLine(const char* commandLine, bool* known);

void initializeFramebuffer(uint32_t bpp);
const Framebuffer& framebuffer();
// How many screens' worth of rows the adapter's memory holds at this mode.
uint32_t framebufferPages();
// The adapter shows page n (0 is the framebuffer programs map); false
// when it does not take it.
bool showFramebufferPage(uint32_t n);
// Maps the framebuffer into p at USER_FRAMEBUFFER; false when there is none.
bool mapFramebuffer(Process& p);

}  // namespace kernel
