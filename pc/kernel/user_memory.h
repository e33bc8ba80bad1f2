// Access to the current program's memory. Every pointer a program passes
// goes through here: it must lie at USER_BASE or above and on pages the
// program may read (or write). The processor checks the pages: the copies
// and probes touch the program's memory directly, and a page fault on one
// of their instructions makes the access fail instead of stopping the
// kernel (user_access.S).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "interrupt_frame.h"

namespace kernel {

bool userRangeValid(uint32_t address, uint32_t length, bool write);
bool copyFromUser(void* dst, uint32_t src, uint32_t length);
// Nothing is written unless all of the range can be.
bool copyToUser(uint32_t dst, const void* src, uint32_t length);
// Copies a NUL-terminated text of at most cap - 1 characters (longer ones
// are cut); false when the text runs onto a page the program cannot read
// before its end or the cut.
bool copyStringFromUser(char* dst, size_t cap, uint32_t src, size_t* length = nullptr);

// A page fault in the kernel: when it was one of the accesses above, the
// frame now resumes at its fix-up (the access fails) and this is true.
bool resumeAtUserAccessFixup(InterruptFrame& frame);

}  // namespace kernel
