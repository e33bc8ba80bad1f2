#include "keyboard/scan_code_decoder.h"

#include <gtest/gtest.h>

#include <string.h>

#include <vector>

namespace {

constexpr uint32_t DOWN = KEYMOD_DOWN, UP = KEYMOD_UP, SHIFT = KEYMOD_SHIFT, CTRL = KEYMOD_CTRL, ALT = KEYMOD_ALT,
                   WIN = KEYMOD_WIN, MENU = KEYMOD_MENU, CHR = KEYMOD_CHAR;

// A small keyboard: enough keys to tell the two maps and the modifiers apart.
struct TestMaps {
    uint32_t plain[128] = {};
    uint32_t e0[128] = {};
    uint8_t top[256] = {};
    uint8_t topShift[256] = {};

    TestMaps() {
        plain[0x48] = 0x68;        // keypad 8
        plain[0x2A] = 0xA0;        // left Shift
        plain[0x36] = 0xA1;        // right Shift
        plain[0x1D] = 0xA2;        // left Ctrl
        plain[0x38] = 0xA4;        // left Alt
        plain[0x1E] = 0x41;        // A
        plain[0x10] = 0x12345651;  // only the low byte counts: key 0x51
        e0[0x48] = 0x26;           // Up
        e0[0x1D] = 0xA3;           // right Ctrl
        e0[0x38] = 0xA5;           // right Alt
        e0[0x5B] = 0x5B;           // left Windows
        e0[0x5D] = 0x5D;           // Menu
        top[0x41] = 'a';
        topShift[0x41] = 'A';
        top[0x51] = 0xA5;  // a character above 0x7F
        topShift[0x51] = 0xA5;
    }
};

struct Event {
    uint32_t keycode;
    uint32_t modifiers;
    uint32_t charcode;  // compared only with KEYMOD_CHAR
    bool operator==(const Event& o) const {
        // The modifiers are already known to be equal here, so testing KEYMOD_CHAR on one side is
        // enough.
        return keycode == o.keycode && modifiers == o.modifiers &&
               (!(modifiers & KEYMOD_CHAR) || charcode == o.charcode);
    }
};

// gtest uses this to print events when a comparison fails.
std::ostream& operator<<(std::ostream& os, const Event& e) {
    return os << std::hex << "{key 0x" << e.keycode << " mod 0x" << e.modifiers << " chr 0x" << e.charcode << "}";
}

void prepare(ScanCodeDecoder& decoder, const TestMaps& maps) {
    // Must come first: initialize() loads the tables for keyboard type one, and called later it
    // would replace the test's own.
    decoder.initialize();
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(decoder.setKeyMaps(maps.plain, maps.e0), 1);
    ASSERT_EQ(decoder.setKeyTopMaps(maps.top, maps.topShift), 1);
}

// Feeds the bytes as the server does: one takeEvent after each event.
std::vector<Event> feed(ScanCodeDecoder& decoder, const std::vector<uint8_t>& bytes) {
    std::vector<Event> events;
    for (uint8_t b : bytes) {
        // Prefix, acknowledge and unmapped bytes complete no event, so there is nothing to take.
        if (decoder.decode(b) != 1) continue;
        KeyInfo info;
        EXPECT_EQ(decoder.takeEvent(&info), &info);
        events.push_back({info.keycode, info.modifiers, info.charcode});
    }
    return events;
}

class DecoderTest : public ::testing::Test {
protected:
    void SetUp() override { prepare(decoder, maps); }

    TestMaps maps;
    ScanCodeDecoder decoder;
};

struct SequenceCase {
    const char* what;
    std::vector<uint8_t> bytes;
    std::vector<Event> events;
};

TEST_F(DecoderTest, ByteSequences) {
    // An event shows one modifier at most, ranked Shift, Ctrl, Alt, Windows, Menu, while lower
    // ones stay held underneath. With 0x1D then 0x2A the events show Ctrl, then Shift; releasing
    // Shift by 0xAA brings Ctrl back. While Ctrl is shown, 0x1E carries no character. Left and
    // right keys share one flag, so releasing either clears it.
    const SequenceCase cases[] = {
        {"plain map", {0x48}, {{0x68, DOWN, 0}}},
        {"E0 map", {0xE0, 0x48}, {{0x26, DOWN, 0}}},
        {"acknowledge keeps the prefix", {0xE0, 0xFA, 0x48}, {{0x26, DOWN, 0}}},
        {"second E0 keeps the prefix", {0xE0, 0xE0, 0x48}, {{0x26, DOWN, 0}}},
        {"acknowledge alone", {0xFA}, {}},
        {"unmapped E0 code consumes the prefix", {0xE0, 0x2A, 0x48}, {{0x68, DOWN, 0}}},
        {"release uses the code without bit 7", {0xC8, 0xE0, 0xC8}, {{0x68, UP, 0}, {0x26, UP, 0}}},
        {"E1 is the release of 0x61", {0xE1, 0x48}, {{0x68, DOWN, 0}}},
        {"low byte of the map entry", {0x10}, {{0x51, DOWN | CHR, 0xFFFFFFA5u}}},
        {"character on press and release", {0x1E, 0x9E}, {{0x41, DOWN | CHR, 'a'}, {0x41, UP | CHR, 'a'}}},
        {"Shift press and release",
         {0x2A, 0x1E, 0xAA},
         {{0xA0, DOWN | SHIFT, 0}, {0x41, DOWN | SHIFT | CHR, 'A'}, {0xA0, UP, 0}}},
        {"Shift outranks Ctrl",
         {0x1D, 0x2A, 0x1E},
         {{0xA2, DOWN | CTRL, 0}, {0xA0, DOWN | SHIFT, 0}, {0x41, DOWN | SHIFT | CHR, 'A'}}},
        {"Shift release shows the Ctrl still held",
         {0x1D, 0x2A, 0xAA, 0x1E},
         {{0xA2, DOWN | CTRL, 0}, {0xA0, DOWN | SHIFT, 0}, {0xA0, UP | CTRL, 0}, {0x41, DOWN | CTRL, 0}}},
        {"Ctrl outranks Alt",
         {0x38, 0xE0, 0x1D, 0x48},
         {{0xA4, DOWN | ALT, 0}, {0xA3, DOWN | CTRL, 0}, {0x68, DOWN | CTRL, 0}}},
        {"Alt outranks Windows",
         {0xE0, 0x5B, 0xE0, 0x38, 0x48},
         {{0x5B, DOWN | WIN, 0}, {0xA5, DOWN | ALT, 0}, {0x68, DOWN | ALT, 0}}},
        {"Windows outranks Menu",
         {0xE0, 0x5D, 0xE0, 0x5B, 0x48},
         {{0x5D, DOWN | MENU, 0}, {0x5B, DOWN | WIN, 0}, {0x68, DOWN | WIN, 0}}},
        {"releasing one of two Shifts clears Shift",
         {0x2A, 0x36, 0xB6, 0x1E},
         {{0xA0, DOWN | SHIFT, 0}, {0xA1, DOWN | SHIFT, 0}, {0xA1, UP, 0}, {0x41, DOWN | CHR, 'a'}}},
        {"left and right Ctrl share one flag",
         {0x1D, 0xE0, 0x9D, 0x48},
         {{0xA2, DOWN | CTRL, 0}, {0xA3, UP, 0}, {0x68, DOWN, 0}}},
    };
    for (const SequenceCase& c : cases) {
        // Some cases end with a modifier still held, which would change the events of the next
        // case if the decoder were reused.
        ScanCodeDecoder fresh;
        prepare(fresh, maps);
        EXPECT_EQ(feed(fresh, c.bytes), c.events) << c.what;
    }
}

TEST_F(DecoderTest, SignExtendsCharactersAboveSevenBits) {
    ASSERT_EQ(decoder.decode(0x10), 1);
    KeyInfo info;
    decoder.takeEvent(&info);
    // The table byte 0xA5 is 165; read as a signed byte it is 165 - 256 = -91, which widens to
    // 0xFFFFFFA5.
    EXPECT_EQ(static_cast<int32_t>(info.charcode), -91);
    EXPECT_EQ(info.charcode, 0xFFFFFFA5u);
}

TEST_F(DecoderTest, TakeEventReturnsNewestFirstAndNullWhenEmpty) {
    KeyInfo info;
    // A recognisable fill, so that any write to the record by the empty takeEvent() would show.
    memset(&info, 0x5A, sizeof info);
    EXPECT_EQ(decoder.takeEvent(&info), nullptr);
    EXPECT_EQ(info.keycode, 0x5A5A5A5Au);  // untouched

    // Two bytes are decoded without taking an event in between, so two events pile up. They come
    // back last in, first out: 0x41 before 0x68.
    ASSERT_EQ(decoder.decode(0x48), 1);
    ASSERT_EQ(decoder.decode(0x1E), 1);
    ASSERT_EQ(decoder.takeEvent(&info), &info);
    EXPECT_EQ(info.keycode, 0x41u);
    ASSERT_EQ(decoder.takeEvent(&info), &info);
    EXPECT_EQ(info.keycode, 0x68u);
    EXPECT_EQ(decoder.takeEvent(&info), nullptr);
}

TEST_F(DecoderTest, MissingTablesCopyNothing) {
    // These values differ from the installed ones, so even a partial copy would show: 0x48 would
    // give 0x99, or 0x1E would give 'z'.
    TestMaps other;
    other.plain[0x48] = 0x99;
    other.top[0x41] = 'z';
    other.topShift[0x41] = 'Z';
    EXPECT_EQ(decoder.setKeyMaps(other.plain, nullptr), 0);
    EXPECT_EQ(decoder.setKeyMaps(nullptr, other.e0), 0);
    EXPECT_EQ(decoder.setKeyTopMaps(nullptr, other.topShift), 0);
    EXPECT_EQ(decoder.setKeyTopMaps(other.top, nullptr), 0);
    // A keyboard type without tables is refused in the same way, and the maps in use stay.
    EXPECT_EQ(decoder.loadKeyMaps(static_cast<TarnAPI::Keys::KeyboardType>(7)), 0);
    EXPECT_EQ(decoder.loadKeyTopMaps(static_cast<TarnAPI::Keys::KeyboardType>(7)), 0);
    EXPECT_EQ(feed(decoder, {0x48, 0x1E}), (std::vector<Event>{{0x68, DOWN, 0}, {0x41, DOWN | CHR, 'a'}}));
}

TEST(ScanCodeDecoder, WithoutMapsNoByteMakesAnEvent) {
    ScanCodeDecoder decoder;
    // The counter is an int because a uint8_t would wrap from 255 to 0 and never end the loop.
    for (int b = 0; b < 256; ++b) EXPECT_EQ(decoder.decode(static_cast<uint8_t>(b)), 0);
    // The temporary maps are gone after this statement, so the next line passes only if the
    // decoder holds its own copy of the tables.
    prepare(decoder, TestMaps());
    EXPECT_EQ(feed(decoder, {0x48}), (std::vector<Event>{{0x68, DOWN, 0}}));
}

TEST(ScanCodeDecoder, InitializeLoadsKeyboardTypeOne) {
    ScanCodeDecoder decoder;
    decoder.initialize();
    // Shift, h, release h, release Shift, Enter: "H" then a carriage return.
    EXPECT_EQ(feed(decoder, {0x2A, 0x23, 0xA3, 0xAA, 0x1C}), (std::vector<Event>{{0xA0, DOWN | SHIFT, 0},
                                                                                 {0x48, DOWN | SHIFT | CHR, 'H'},
                                                                                 {0x48, UP | SHIFT | CHR, 'H'},
                                                                                 {0xA0, UP, 0},
                                                                                 {0x0D, DOWN | CHR, '\r'}}));
}

TEST(ScanCodeDecoder, KeyInfoFromCode) {
    const struct {
        uint8_t code;
        uint32_t keycode;
    } cases[] = {
        {1, 8},       {3, 13},  {21, 103}, {22, 104}, {23, 105}, {24, 109}, {25, 100},    {26, 101},    {27, 102},
        {28, 107},    {29, 97}, {30, 98},  {31, 99},  {33, 110}, {46, 110}, {47, 111},    {0x61, 0x41}, {0x7A, 0x5A},
        {0x41, 0x41}, {32, 32}, {48, 48},  {57, 57},  {0, 0},    {2, 2},    {0xFF, 0xFF},
    };
    ScanCodeDecoder decoder;
    for (const auto& c : cases) {
        KeyInfo info = {0, 0, 0xABCD};
        decoder.keyInfoFromCode(c.code, 0x85, &info);
        EXPECT_EQ(info.keycode, c.keycode) << "code " << int(c.code);
        EXPECT_EQ(info.modifiers, 0x85u);
        EXPECT_EQ(info.charcode, 0xABCDu);
    }
}

}  // namespace
