// tarn-pc's input for QEMU: the monitor's and the page's scan codes as QMP
// key events, and the page's absolute pointer as PS/2 motion.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/devices/scan_code_encoder.h"
#include "machine/qemu_pc/key_events.h"
#include "machine/qemu_pc/pointer_moves.h"

namespace {

// "1e+ 1e-" for A down and up; "pause" for the Pause key.
std::string describe(const std::vector<tarn::QemuKeyEvent>& events) {
    std::string text;
    for (const tarn::QemuKeyEvent& e : events) {
        char item[16];
        if (e.pause)
            snprintf(item, sizeof item, "pause");
        else
            snprintf(item, sizeof item, "%x%c", e.number, e.down ? '+' : '-');
        text += (text.empty() ? "" : " ") + std::string(item);
    }
    return text;
}

TEST(QemuKeyEvents, KeysOfTheMonitorBecomeKeyNumbersInOrder) {
    const struct {
        const char* keys;
        const char* events;
    } cases[] = {
        {"a", "1e+ 1e-"},
        {"A", "2a+ 1e+ 1e- 2a-"},                        // Shift comes along and goes last
        {"ctrl-alt-delete", "1d+ 38+ d3+ d3- 38- 1d-"},  // Delete is E0 53
        {"kp_enter", "9c+ 9c-"},
        {"pause", "pause"},  // no break code: one key of its own
        {"f12", "58+ 58-"},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(tarn::encodeKeyCombo(c.keys, bytes, error)) << c.keys << ": " << error;
        std::vector<tarn::QemuKeyEvent> events;
        ASSERT_TRUE(tarn::keyEventsFromScanCodes(bytes.data(), bytes.size(), events, error)) << c.keys << ": " << error;
        EXPECT_EQ(describe(events), c.events) << c.keys;
    }
}

TEST(QemuKeyEvents, RawBytesThatAreNoWholeKeyAreRefusedWhole) {
    const struct {
        std::vector<uint8_t> bytes;
        const char* events;  // null: refused
    } cases[] = {
        {{0xE0, 0x2A, 0xE0, 0x37}, "b7+"},                     // Print Screen: QEMU adds the fake shift itself
        {{0x1E, 0xE0}, nullptr},                               // a lone prefix at the end
        {{0x1E, 0x00}, nullptr},           {{0x59}, nullptr},  // past F12
        {{0xE0, 0xE0, 0x1C}, nullptr},     {{0xE1, 0x1D, 0x45}, nullptr},  // half of Pause
    };
    for (const auto& c : cases) {
        std::vector<tarn::QemuKeyEvent> events;
        std::string error;
        const bool ok = tarn::keyEventsFromScanCodes(c.bytes.data(), c.bytes.size(), events, error);
        if (c.events == nullptr) {
            EXPECT_FALSE(ok) << describe(events);
            EXPECT_TRUE(events.empty()) << "nothing of a refused sequence is sent";
            EXPECT_FALSE(error.empty());
        } else {
            EXPECT_TRUE(ok) << error;
            EXPECT_EQ(describe(events), c.events);
        }
    }
}

TEST(PointerMoves, TheFirstMoveGoesHomeThenEachMoveIsTheDifference) {
    tarn::PointerMoves moves;
    const int home = -tarn::PointerMoves::kHomeDistance;
    auto text = [](const std::vector<tarn::PointerMove>& list) {
        std::string t;
        for (const tarn::PointerMove& m : list) t += "(" + std::to_string(m.dx) + "," + std::to_string(m.dy) + ")";
        return t;
    };
    EXPECT_EQ(text(moves.moveTo(100, 50, 800, 600)),
              "(" + std::to_string(home) + "," + std::to_string(home) + ")(100,50)");
    EXPECT_EQ(text(moves.moveTo(90, 70, 800, 600)), "(-10,20)");
    EXPECT_EQ(text(moves.moveTo(90, 70, 800, 600)), "");             // no motion, no move
    EXPECT_EQ(text(moves.moveTo(5000, -3, 800, 600)), "(709,-70)");  // clamped to 799, 0
    moves.forget();                                                  // the PC rebooted
    EXPECT_EQ(text(moves.moveTo(1, 1, 800, 600)), "(" + std::to_string(home) + "," + std::to_string(home) + ")(1,1)");
}

}  // namespace
