/*
 * Fills one table of function pointers from the shared object at TARNLIBC_PATH, so that tests call
 * the library under test and not the functions of the same names in their own process. The first
 * call of lib() runs load(), which opens the object and binds each slot by its symbol. An object
 * that does not open or a symbol that is not found ends the process, so a caller of lib() gets a
 * table with no empty slot.
 */
#include "tests/libc/tarnlibc_loader.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

namespace tarnlibc_test {

namespace {

void* resolve(void* handle, const char* symbol) {
    void* address = dlsym(handle, symbol);
    if (address == nullptr) {
        fprintf(stderr, "TARNLIBC: symbol %s missing: %s\n", symbol, dlerror());
        abort();
    }
    return address;
}

// F is deduced from the slot, so the cast takes the type declared in Tarnlibc. Nothing compares it
// with the function's real signature: a changed parameter list must be changed in the struct too.
template <typename F>
void bind(void* handle, F& slot, const char* symbol) {
    slot = reinterpret_cast<F>(resolve(handle, symbol));
}

Tarnlibc load() {
    void* handle = dlopen(libraryPath(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        fprintf(stderr, "cannot load %s: %s\n", libraryPath(), dlerror());
        abort();
    }
    Tarnlibc t{};
    bind(handle, t.vsprintf, "vsprintf");
    bind(handle, t.sprintf, "sprintf");
    bind(handle, t.itos, "itos");
    bind(handle, t.itosn, "itosn");
    // The exported names of functions with C++ linkage carry their parameter types: "Pcjijc" is
    // char*, unsigned, int, unsigned, char. A changed parameter type changes the symbol, and the
    // lookup then aborts.
    bind(handle, t.uitos, "_Z5uitosPcjijc");
    bind(handle, t.uitosn, "_Z6uitosnPcijijc");
    bind(handle, t.ftos, "ftos");
    bind(handle, t.power, "__power");
    bind(handle, t.strcpy2, "strcpy2");
    bind(handle, t.strncpy2, "strncpy2");
    bind(handle, t.strtoi, "strtoi");
    bind(handle, t.strtol, "strtol");
    bind(handle, t.strtoul, "strtoul");
    bind(handle, t.atoi, "atoi");
    bind(handle, t.vsscanf, "vsscanf");
    bind(handle, t.sscanf, "sscanf");
    bind(handle, t.isascii, "isascii");
    bind(handle, t.isdigit, "isdigit");
    bind(handle, t.isupper, "isupper");
    bind(handle, t.islower, "islower");
    bind(handle, t.isalpha, "isalpha");
    bind(handle, t.isalnum, "isalnum");
    bind(handle, t.isblank, "isblank");
    bind(handle, t.iscntrl, "iscntrl");
    bind(handle, t.isgraph, "isgraph");
    bind(handle, t.isprint, "isprint");
    bind(handle, t.ispunct, "ispunct");
    bind(handle, t.isspace, "isspace");
    bind(handle, t.isxdigit, "isxdigit");
    bind(handle, t.toupper, "toupper");
    bind(handle, t.tolower, "tolower");
    bind(handle, t.sin, "sin");
    bind(handle, t.cos, "cos");
    bind(handle, t.tan, "tan");
    bind(handle, t.sqrt, "sqrt");
    bind(handle, t.atan, "atan");
    bind(handle, t.atan2, "atan2");
    bind(handle, t.acos, "acos");
    bind(handle, t.fabs, "_Z4fabsd");
    bind(handle, t.modf, "modf");
    bind(handle, t.floor, "floor");
    bind(handle, t.syscall_log_print, "_Z17syscall_log_printPKc");
    bind(handle, t.logprintf, "logprintf");
    return t;
}

}  // namespace

const char* libraryPath() { return TARNLIBC_PATH; }

const Tarnlibc& lib() {
    static const Tarnlibc loaded = load();
    return loaded;
}

}  // namespace tarnlibc_test
