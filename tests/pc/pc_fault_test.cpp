// The reasons the PC kernel logs when a program faults: `NAME[TID] ended:
// REASON`, with the port named before a port access without permission.
// That each misbehaving program ends alone while the shell goes on is
// checked on every machine (machine_suite.cpp).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/pc/pc_machine.h"

using tarntest::anyMatches;
using tarntest::PcMachine;
using tarntest::withThread;

namespace {

// Regular expressions; TID stands for the program's thread.
struct Fault {
    const char* program;
    std::vector<const char*> logLines;
};

const Fault kFaults[] = {
    {"port_toucher",
     {"^port_toucher\\[TID\\] used port 0xcf8 without I/O permission$",
      "^port_toucher\\[TID\\] ended: general protection fault$"}},
    {"null_deref", {"^null_deref\\[TID\\] ended: page fault at 0x00000000$"}},
};

TEST(PcFaults, TheKernelLogSaysWhyAFaultingProgramEnded) {
    PcMachine machine;
    ASSERT_TRUE(machine.booted()) << machine.bootError();
    for (const Fault& f : kFaults) {
        SCOPED_TRACE(f.program);
        const tarntest::StartResult started = machine.start(std::string("/TESTS/") + f.program);
        ASSERT_TRUE(started.ok) << started.error;
        EXPECT_TRUE(machine.waitProcessState(started.tid, "ended", 120));
        const std::vector<std::string> log = machine.kernelLog();
        for (const char* line : f.logLines) {
            const std::string reason = withThread(line, started.tid);
            EXPECT_TRUE(anyMatches(log, reason)) << reason << "\n" << ::testing::PrintToString(log);
        }
    }
}

}  // namespace
