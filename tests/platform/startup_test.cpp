/*
 * Checks that the start routine hands the argument list to main and passes its result back, and
 * that function lists run only between their markers. Results are kept in static variables,
 * because the called functions are plain pointers and cannot capture locals.
 */
#include <gtest/gtest.h>

#include "platform/argument_list.h"
#include "platform/startup.h"

namespace {
// Starts at -1, which no real count can equal, so a main that never ran would show.
int seenCount = -1;
char* seenFirst = nullptr;
int recordingMain(List<char*>* args) {
    seenCount = args->size();
    seenFirst = args->get(0);
    return 42;
}
}  // namespace

TEST(Startup, RunsMainWithTheArgumentListAndReturnsItsResult) {
    char name[] = "/APPS/x";
    char* items[] = {name};
    TarnAPI::ArgumentList args(items, 1);
    EXPECT_EQ(tarnapi_start(recordingMain, &args), 42);
    EXPECT_EQ(seenCount, 1);
    EXPECT_EQ(seenFirst, name);
    EXPECT_EQ(args.get(1), nullptr);
    EXPECT_EQ(args.get(-1), nullptr);
}

TEST(Startup, FunctionListsRunBetweenTheirMarkers) {
    static int calls = 0;
    struct Counter {
        static void bump() { ++calls; }
    };
    // The first entry is the start marker and 0 ends the list; the two entries between them are
    // called.
    uintptr_t list[] = {0xFFFFFFFFu, reinterpret_cast<uintptr_t>(&Counter::bump),
                        reinterpret_cast<uintptr_t>(&Counter::bump), 0};
    invokeFuncList(list);
    EXPECT_EQ(calls, 2);
    // Without the start marker nothing is called, so the count stays at 2.
    uintptr_t unmarked[] = {reinterpret_cast<uintptr_t>(&Counter::bump), 0};
    invokeFuncList(unmarked);
    EXPECT_EQ(calls, 2);
}
