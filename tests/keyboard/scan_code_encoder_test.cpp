#include "machine/devices/scan_code_encoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keyboard/scan_code_decoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(ScanCodeEncoder, KeyCombos) {
    const struct {
        const char* keys;
        Bytes bytes;
    } cases[] = {
        {"a", {0x1E, 0x9E}},
        {"shift-a", {0x2A, 0x1E, 0x9E, 0xAA}},
        {"Shift-A", {0x2A, 0x1E, 0x9E, 0xAA}},
        {"ctrl-alt-delete", {0x1D, 0x38, 0xE0, 0x53, 0xE0, 0xD3, 0xB8, 0x9D}},
        {"ret", {0x1C, 0x9C}},
        {"kp_enter", {0xE0, 0x1C, 0xE0, 0x9C}},
        {"up", {0xE0, 0x48, 0xE0, 0xC8}},
        {"alt_r", {0xE0, 0x38, 0xE0, 0xB8}},
        {"meta_l", {0xE0, 0x5B, 0xE0, 0xDB}},
        {"kp_8", {0x48, 0xC8}},
        {"f12", {0x58, 0xD8}},
        {"!", {0x2A, 0x02, 0x82, 0xAA}},        // a character that needs Shift brings it
        {"shift-!", {0x2A, 0x02, 0x82, 0xAA}},  // but not twice
        {"minus", {0x0C, 0x8C}},
    };
    for (const auto& c : cases) {
        Bytes out;
        std::string error;
        ASSERT_TRUE(tarn::encodeKeyCombo(c.keys, out, error)) << c.keys << ": " << error;
        EXPECT_EQ(out, c.bytes) << c.keys;
    }
}

TEST(ScanCodeEncoder, UnknownKeysAreErrorsAndAddNothing) {
    for (const char* keys : {"", "foo", "ctrl-", "a--b", "shift-nokey"}) {
        Bytes out = {0x42};
        std::string error;
        EXPECT_FALSE(tarn::encodeKeyCombo(keys, out, error)) << keys;
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(out, Bytes{0x42}) << keys;
    }
    // A character no US key makes is named as the user sees it.
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"caf\xC3\xA9", "cannot type '\xC3\xA9' (U+00E9)"},
        {"\xE2\x82\xAC"
         "5",
         "cannot type '\xE2\x82\xAC' (U+20AC)"},
        {"\xF0\x9F\x99\x82", "cannot type '\xF0\x9F\x99\x82' (U+1F642)"},
        {"ab\xE9", "cannot type 0xE9 (not UTF-8)"},  // a Latin-1 byte, no sequence
        {"a\xC3", "cannot type 0xC3 (not UTF-8)"},   // cut short
        {"\x01", "cannot type 0x01"},
    };
    for (const auto& c : cases) {
        Bytes out;
        std::string error;
        EXPECT_FALSE(tarn::encodeText(c.text, out, error)) << c.text;
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(out.empty());
    }
}

TEST(ScanCodeEncoder, TextPressesShiftForCapitals) {
    Bytes out;
    std::string error;
    // The text holds a backslash and an n, two characters, which are typed as Enter (0x1C, 0x9C).
    // Shift goes up again before the 'i'.
    ASSERT_TRUE(tarn::encodeText("Hi\\n", out, error)) << error;
    EXPECT_EQ(out, (Bytes{0x2A, 0x23, 0xA3, 0xAA, 0x17, 0x97, 0x1C, 0x9C}));
}

TEST(ScanCodeEncoder, LiteralTextTypesBackslashesAndOneEnterPerLineEnd) {
    const struct {
        const char* text;
        Bytes bytes;
    } cases[] = {
        {"\\n", {0x2B, 0xAB, 0x31, 0xB1}},
        {"\r\n", {0x1C, 0x9C}},
        {"\r", {0x1C, 0x9C}},
        {"\n\n", {0x1C, 0x9C, 0x1C, 0x9C}},
    };
    for (const auto& c : cases) {
        Bytes out;
        std::string error;
        ASSERT_TRUE(tarn::encodeLiteralText(c.text, out, error)) << error;
        EXPECT_EQ(out, c.bytes) << c.text;
    }
}

// Every printable character typed through the encoder comes back out of the
// decoder as that character, on a press and a release.
TEST(ScanCodeEncoder, TextRoundTripsThroughTheDecoder) {
    std::string text;
    for (char c = 0x20; c < 0x7F; ++c) text += c;
    text += "\t\n";
    Bytes bytes;
    std::string error;
    ASSERT_TRUE(tarn::encodeText(text, bytes, error)) << error;

    ScanCodeDecoder decoder;
    decoder.initialize();
    std::string pressed, released;
    for (uint8_t b : bytes) {
        if (decoder.decode(b) != 1) continue;
        KeyInfo info;
        decoder.takeEvent(&info);
        // The Shift presses that the encoder adds make events of their own, but without a
        // character, so they are skipped.
        if (!(info.modifiers & KEYMOD_CHAR)) continue;
        (info.modifiers & KEYMOD_DOWN ? pressed : released) += static_cast<char>(info.charcode);
    }
    std::string expected = text;
    expected.back() = '\r';  // Enter's character
    EXPECT_EQ(pressed, expected);
    EXPECT_EQ(released, expected);
}

}  // namespace
