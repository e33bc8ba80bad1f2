// Keys as QEMU's single input events (QMP input-send-event), each one down
// and up on its own, reaching the shell. Typing, the band and CHSH are
// checked on every machine (machine_suite.cpp).
#include <gtest/gtest.h>

#include "tests/pc/pc_machine.h"
#include "tests/pc/screen_band.h"

namespace {

TEST(PcShell, KeysSentAsSingleInputEventsReachTheShell) {
    tarntest::PcMachine machine;
    ASSERT_TRUE(machine.booted()) << machine.bootError();
    for (const char* key : {"c", "h", "s", "h"}) {
        ASSERT_TRUE(machine.qmp().keyEvent(key, true).ok);
        ASSERT_TRUE(machine.qmp().keyEvent(key, false).ok);
    }
    EXPECT_TRUE(tarntest::bandShows(machine, "chsh", 4, ""));
    ASSERT_TRUE(machine.qmp().keyEvent("backspace", true).ok);
    ASSERT_TRUE(machine.qmp().keyEvent("backspace", false).ok);
    EXPECT_TRUE(tarntest::bandShows(machine, "chs", 3, ""));
}

}  // namespace
