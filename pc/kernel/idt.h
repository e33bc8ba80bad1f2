// The interrupt descriptor table: faults 0-31, the remapped IRQs 32-47, and
// the system-call gate 0x80, the only one ring 3 may raise itself.
#pragma once

namespace kernel {

void initializeIdt();

}  // namespace kernel
