// The benchmark loads TARNLIBC outside the machine: its kernel log goes nowhere.
#include "platform/kernel_log.h"

int tarnapi_kernel_log_print(const char*) { return 0; }
