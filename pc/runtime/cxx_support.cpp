// What compiled C++ expects of its runtime when it is built without
// exceptions and RTTI: the pure-virtual trap and the guards of static
// locals. A program has one thread, so a guard is a plain flag.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

extern "C" {

// A call through a slot that an abstract class left empty ends the program
// with a clear line instead of running on.
void __cxa_pure_virtual() {
    printf("ERROR: pure virtual function called\n");
    exit(1);
}

int __cxa_guard_acquire(uint64_t* guard) { return *reinterpret_cast<uint8_t*>(guard) == 0 ? 1 : 0; }
void __cxa_guard_release(uint64_t* guard) { *reinterpret_cast<uint8_t*>(guard) = 1; }
void __cxa_guard_abort(uint64_t*) {}

}  // extern "C"
