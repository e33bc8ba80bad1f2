// The monitor's arguments: a command line split into words, and the
// numbers, thread ids and seconds its commands take.
#pragma once

#include <stdint.h>
#include <stddef.h>

#include <string>
#include <vector>

namespace tarn {

// The seconds a wait takes when none are given, and the most it takes.
constexpr int kDefaultWaitSeconds = 10;
constexpr int kMaxWaitSeconds = 3600;

// Splits a command line into blank-separated arguments; a double-quoted
// argument may hold blanks, and \" and \\ inside quotes stand for " and \.
bool splitArguments(const std::string& line, std::vector<std::string>& args, std::string& error);

// A whole number in `base` (0: C's prefixes) from low to high; false for
// anything else.
bool parseNumber(const std::string& text, int base, long long low, long long high, long long& out);
// Thread ids are written in hex, as `info processes` shows them.
bool parseThread(const std::string& text, uint32_t& out);
// A 32-bit value in any base, negative ones as their two's complement.
bool parseU32(const std::string& text, uint32_t& out);
// args[index] as whole seconds (0 to kMaxWaitSeconds), kDefaultWaitSeconds
// when it is not given.
bool parseSeconds(const std::vector<std::string>& args, size_t index, int& seconds);
// Seconds as a decimal number ("2", "0.25"), 0 to kMaxWaitSeconds.
bool parseDecimalSeconds(const std::string& text, double& seconds);

}  // namespace tarn
