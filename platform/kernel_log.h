// The kernel log: a log kept by the kernel apart from the programs' consoles.
#pragma once

// Appends a text to the kernel log. Returns what the kernel answers (0 = done).
int tarnapi_kernel_log_print(const char* text);
