// The shared object exports exactly the library's 43 functions.
#include <gtest/gtest.h>
#include <stdio.h>

#include <set>
#include <string>

#include "tests/libc/tarnlibc_loader.h"

namespace {

// Runs nm over the library's dynamic symbol table and compares the names it prints with a fixed
// set, so a missing export and an extra one both fail.
TEST(Exports, ExactlyTheLibraryFunctions) {
    const std::string command = std::string("nm -D --defined-only '") + tarnlibc_test::libraryPath() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(nullptr, pipe);
    std::set<std::string> symbols;
    char line[512];
    while (fgets(line, sizeof line, pipe) != nullptr) {
        char address[64], type[8], name[256];
        // Lines without all three fields are skipped; each width is one below its array's size,
        // which leaves room for the NUL.
        if (sscanf(line, "%63s %7s %255s", address, type, name) == 3) symbols.insert(name);
    }
    // A failed command would leave the set empty or partial, so its status is checked before the
    // names.
    ASSERT_EQ(0, pclose(pipe));

    const std::set<std::string> expected = {
        "vsprintf",  "sprintf", "itos",     "itosn",    "_Z5uitosPcjijc", "_Z6uitosnPcijijc",
        "ftos",      "__power", "strcpy2",  "strncpy2", "strtoi",         "strtol",
        "strtoul",   "atoi",    "vsscanf",  "sscanf",   "isascii",        "isdigit",
        "isupper",   "islower", "isalpha",  "isalnum",  "isblank",        "iscntrl",
        "isgraph",   "isprint", "ispunct",  "isspace",  "isxdigit",       "toupper",
        "tolower",   "sin",     "cos",      "tan",      "sqrt",           "atan",
        "atan2",     "acos",    "_Z4fabsd", "modf",     "floor",          "_Z17syscall_log_printPKc",
        "logprintf",
    };
    // A set drops duplicates, so a name listed twice would show up here.
    ASSERT_EQ(43u, expected.size());
    EXPECT_EQ(expected, symbols);
}

}  // namespace
