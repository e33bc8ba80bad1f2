// A program that only waits: a live child that costs no processor time.
#include "platform/startup.h"
#include "tests/pc/programs/raw_calls.h"

int tarn_main(List<char*>*) { rawcalls::waitForever(); }
