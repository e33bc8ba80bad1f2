// Console output of a native Tarn program.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Formats with TARNLIBC's formatter and writes the text to the program's
// console. Returns the characters written.
int printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

#ifdef __cplusplus
}
#endif
