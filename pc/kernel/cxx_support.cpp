// What the compiler expects of a C++ run time, kept to the kernel's needs:
// a call of a pure virtual function (an interface called while its object is
// built or torn down) is a kernel bug; the kernel logs it and stops.
#include "cpu.h"
#include "kernel_log.h"

extern "C" void __cxa_pure_virtual() {
    kernel::kernelLog().add("kernel stopped: pure virtual function called");
    kernel::stop();
}
