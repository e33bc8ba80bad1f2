// The fixed error lines of the managed-object layer. Each prints its line
// with printf and ends the program with exit(1).
#pragma once

namespace System {

[[noreturn]] void managedNullPointer();
[[noreturn]] void managedArrayNull();
[[noreturn]] void managedArrayOutOfRange(int index, int length);
[[noreturn]] void managedArrayOutOfMemory();

}  // namespace System
