// The program pattern: tarn_main copies the arguments into an Array of
// String and runs Main between Application::Initialize and Dispose. This
// test brings its own Main and Application.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/argument_list.h"
#include "platform/managed/forms/application.h"
#include "platform/managed/program.h"
#include "tests/forms/managed_probe.h"

namespace {
std::vector<std::string> calls;
std::vector<std::string> seenArgs;
int seenShare = 0;
bool indexFirstArgument = false;
}  // namespace

namespace System {
namespace Tarn {
namespace Forms {
void Application::Initialize() { calls.push_back("Initialize"); }
void Application::Dispose() { calls.push_back("Dispose"); }
}  // namespace Forms
}  // namespace Tarn
}  // namespace System

void Main(System::Array<System::String> args) {
    calls.push_back("Main");
    seenShare = args.refCount ? *args.refCount : 0;
    if (indexFirstArgument) args[0] = "x";
    for (int i = 0; i < args.length; ++i) seenArgs.push_back(args[i].get_Chars());
}

namespace {

TEST(ProgramPatternTest, CopiesTheArgumentsAndRunsMainBetweenInitializeAndDispose) {
    char a0[] = "/APPS/kelvo";
    char a1[] = "\xE3\x80\x80x";
    char* items[] = {a0, a1};
    TarnAPI::ArgumentList list(items, 2);
    EXPECT_EQ(tarn_main(&list), 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"Initialize", "Main", "Dispose"}));
    EXPECT_EQ(seenArgs, (std::vector<std::string>{"/APPS/kelvo", "\xE3\x80\x80x"}));
    EXPECT_EQ(seenShare, 2);  // Main's copy shares the block with the pattern's array
}

TEST(ProgramPatternDeathTest, IndexZeroOfAnEmptyArgumentListIsOutOfRange) {
    TarnAPI::ArgumentList list(nullptr, 0);
    indexFirstArgument = true;
    EXPECT_EXITS_WITH_LINE(tarn_main(&list), "^ERROR: \\[Array\\] out of range \\(0/0\\)\n$");
    indexFirstArgument = false;
}

}  // namespace
