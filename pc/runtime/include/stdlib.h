// Memory and the end of a native Tarn program.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

void* malloc(size_t size);
void* calloc(size_t count, size_t size);
void* realloc(void* block, size_t size);
void free(void* block);

// Flushes the console and ends the program with this status.
__attribute__((noreturn)) void exit(int status);

#ifdef __cplusplus
}
#endif
