// Loads a static ELF32 i386 executable, linked at USER_BASE or above, into
// an address space: each loadable segment on fresh pages, its file bytes
// copied and the rest zeroed.
#pragma once

#include <stdint.h>

namespace kernel {

enum class ElfResult { Loaded, NotAProgram, OutOfMemory };

struct LoadedImage {
    uint32_t entry;
    uint32_t end;  // the first page above every segment
};

ElfResult loadElf(const uint8_t* file, uint32_t size, uint32_t directory, LoadedImage& out);

}  // namespace kernel
