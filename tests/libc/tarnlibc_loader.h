// Loads the built TARNLIBC shared object with dlopen (RTLD_LOCAL, so the
// host's libc stays the one the test process uses) and resolves the 43
// exported functions by their symbols.
#pragma once

#include <stdarg.h>

namespace tarnlibc_test {

struct Tarnlibc {
    int (*vsprintf)(char*, const char*, va_list);
    int (*sprintf)(char*, const char*, ...);
    int (*itos)(char*, int, int, unsigned, char);
    int (*itosn)(char*, int, int, int, unsigned, char);
    int (*uitos)(char*, unsigned, int, unsigned, char);
    int (*uitosn)(char*, int, unsigned, int, unsigned, char);
    int (*ftos)(char*, double, int, int, char);
    int (*power)(int, int);
    int (*strcpy2)(char*, const char*);
    int (*strncpy2)(char*, const char*, int);

    int (*strtoi)(const char*, char**, int, int, char);
    long (*strtol)(const char*, char**, int);
    unsigned long (*strtoul)(const char*, char**, int);
    int (*atoi)(const char*);
    int (*vsscanf)(const char*, const char*, va_list);
    int (*sscanf)(const char*, const char*, ...);

    int (*isascii)(int);
    int (*isdigit)(int);
    int (*isupper)(int);
    int (*islower)(int);
    int (*isalpha)(int);
    int (*isalnum)(int);
    int (*isblank)(int);
    int (*iscntrl)(int);
    int (*isgraph)(int);
    int (*isprint)(int);
    int (*ispunct)(int);
    int (*isspace)(int);
    int (*isxdigit)(int);
    int (*toupper)(int);
    int (*tolower)(int);

    double (*sin)(double);
    double (*cos)(double);
    double (*tan)(double);
    double (*sqrt)(double);
    double (*atan)(double);
    double (*atan2)(double, double);
    double (*acos)(double);
    double (*fabs)(double);
    double (*modf)(double, double*);
    double (*floor)(double);

    int (*syscall_log_print)(const char*);
    void (*logprintf)(const char*, ...);
};

// The library, loaded on first use; a missing symbol fails the test run.
const Tarnlibc& lib();

// The path of the built shared object.
const char* libraryPath();

}  // namespace tarnlibc_test
