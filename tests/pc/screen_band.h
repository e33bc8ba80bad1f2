// The shell's band read from a machine's screendumps, compared with the
// band as the shell must draw it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/pc/machine_driver.h"
#include "tests/shell/band_drawing.h"

namespace tarntest {

// Screendumps of a PC under TCG on a busy host come slower than the hosted
// machine's; the band is dumped again until it shows or this time is up.
constexpr int kBandSeconds = 60;

inline ::testing::AssertionResult bandShows(MachineDriver& machine, const std::string& input, int cursor,
                                            const std::string& message) {
    auto dump = [&machine](std::vector<uint32_t>& band, std::string& error) {
        Image screen;
        if (!machine.screendump(screen)) {
            error = "screendump failed";
            return false;
        }
        if (!shelltest::readBand(screen, band)) {
            error = "the screen is " + std::to_string(screen.width) + "x" + std::to_string(screen.height);
            return false;
        }
        return true;
    };
    return shelltest::bandShows(dump, input, cursor, message, kBandSeconds);
}

}  // namespace tarntest
