// The screen: the Bochs VBE adapter (QEMU's standard VGA, PCI 1234:1111)
// set to 800 x 600 x 32 with its linear framebuffer, which programs map.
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

void initializeFramebuffer();
const Framebuffer& framebuffer();
// Maps the framebuffer into p at USER_FRAMEBUFFER; false when there is none.
bool mapFramebuffer(Process& p);

}  // namespace kernel
