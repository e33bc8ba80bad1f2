// The entry of every native Tarn program. The kernel starts it at _start with
// argc, the argument pointers and a 0 on the stack; the entry runs the
// compiler's static constructors, then the platform's start-up sequence
// around tarn_main, and ends the program with its result.
#include <stdint.h>
#include <stdlib.h>

#include "platform/argument_list.h"
#include "platform/startup.h"

typedef void (*InitFunction)();

// Laid out by the program's linker script.
extern "C" InitFunction __init_array_start[];
extern "C" InitFunction __init_array_end[];

extern "C" __attribute__((noreturn, used)) void tarn_pc_entry(uint32_t* stack) {
    for (InitFunction* f = __init_array_start; f != __init_array_end; ++f) (*f)();
    TarnAPI::ArgumentList args(reinterpret_cast<char**>(stack + 1), static_cast<int32_t>(stack[0]));
    exit(tarnapi_start(tarn_main, &args));
}

// The x87 unit starts in its default state (64-bit precision, every
// exception masked), whatever the kernel's saved image holds. The stack is
// aligned to 16 bytes for the call below, as the compiler expects of every
// function's entry.
__asm__(
    ".text\n"
    ".globl _start\n"
    ".type _start, @function\n"
    "_start:\n"
    "    fninit\n"
    "    xorl %ebp, %ebp\n"
    "    movl %esp, %eax\n"
    "    andl $-16, %esp\n"
    "    subl $12, %esp\n"
    "    pushl %eax\n"
    "    call tarn_pc_entry\n"
    "    hlt\n");
