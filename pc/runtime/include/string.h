// Memory and string functions of a native Tarn program.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

void* memset(void* destination, int value, size_t count);
void* memcpy(void* destination, const void* source, size_t count);
// The two regions may overlap here, whereas memcpy needs them apart.
void* memmove(void* destination, const void* source, size_t count);
int memcmp(const void* a, const void* b, size_t count);
void* memchr(const void* block, int value, size_t count);

size_t strlen(const char* text);
int strcmp(const char* a, const char* b);
int strncmp(const char* a, const char* b, size_t count);
size_t strcspn(const char* text, const char* reject);
// A source shorter than count is filled up with NULs; one of count or more characters leaves the
// destination without a terminator.
char* strncpy(char* destination, const char* source, size_t count);

#ifdef __cplusplus
}
#endif
