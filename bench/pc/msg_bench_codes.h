// The messages between msg_bench and msg_echo.
#pragma once

#include <stdint.h>

constexpr uint32_t MSG_BENCH_PING = 0x7B01;  // answered with the same code and arg1
constexpr uint32_t MSG_BENCH_STOP = 0x7B02;  // ends msg_echo
