/*
 * Checks what a ConsoleView draws by reading pixels back from the fake platform's framebuffer. The
 * fixture resets the shared FakePlatform before a test, the view then draws into its framebuffer,
 * and the band is compared either pixel by pixel or as a whole against expectedBand, where a
 * cursor of -1 stands for no bar. Changes to the fake screen must come before the view is built.
 * The font table is also checked directly, without a view.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "shell/console_view.h"
#include "tests/shell/shell_test_support.h"

using namespace shelltest;

namespace {

class ConsoleViewTest : public ::testing::Test {
protected:
    void SetUp() override { FakePlatform::reset(); }
    uint32_t bandPixel(int x, int y) const { return FakePlatform::instance().pixel(x, kBandTop + y); }
};

TEST_F(ConsoleViewTest, DrawConsoleShowsPromptCursorAndMessagePrefix) {
    {
        // The inner scope destroys the view before the counters are read, so the close counted
        // below comes from its destructor. The band has to be read while the view still exists.
        ConsoleView view;
        view.drawConsole();
        EXPECT_EQ(bandDifference(drawnBand(), expectedBand("", 0, "")), 0);
    }
    EXPECT_EQ(FakePlatform::instance().screensOpened, 1);
    EXPECT_EQ(FakePlatform::instance().screensClosed, 1);
}

TEST_F(ConsoleViewTest, CursorBarColumns) {
    ConsoleView view;
    view.drawConsole();
    struct {
        // Cells are 8 pixels wide and start at column 10, and the text begins at cell 6. Position
        // 0 thus covers 58 to 65, and position 3, just after "abc", starts at 10 + 9 * 8 = 82.
        int position, first, last;
    } cases[] = {{0, 58, 65}, {3, 82, 89}};
    for (auto c : cases) {
        SCOPED_TRACE(c.position);
        // Redrawing the line first clears the bar of the previous case, which would otherwise
        // still be lit.
        view.drawInputLine(TarnAPI::CString("abc"));
        view.drawCursor(c.position);
        for (int row : {18, 19}) {
            EXPECT_EQ(bandPixel(c.first - 1, row), 0u);
            for (int x = c.first; x <= c.last; ++x) EXPECT_EQ(bandPixel(x, row), 0xFFFFFFu) << x;
            EXPECT_EQ(bandPixel(c.last + 1, row), 0u);
        }
        EXPECT_EQ(bandPixel(c.first, 17), 0u);
        EXPECT_EQ(bandPixel(c.first, 20), 0u);
    }
}

TEST_F(ConsoleViewTest, RedrawingTheInputLineRemovesTheOldCursorBar) {
    ConsoleView view;
    view.drawConsole();
    view.drawMessage(TarnAPI::CString("File not found"));
    view.drawInputLine(TarnAPI::CString("ls"));
    EXPECT_EQ(bandDifference(drawnBand(), expectedBand("ls", -1, "File not found")), 0);
}

TEST_F(ConsoleViewTest, GlyphsComeFromTheFontTableByUnsignedCode) {
    ConsoleView view;
    view.drawConsole();
    // Where char is signed, 0xB1 is -79, so the code must be made unsigned before it indexes the
    // table.
    const char text[] = {'\xB1', ' ', '\xFD', 0};
    view.drawInputLine(TarnAPI::CString(text));
    // Cell 6 holds 0xB1: the katakana glyph at index 177, drawn row by row.
    int lit = 0;
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 8; ++c) {
            const bool set = (consoleFont[177][r] & (0x80u >> c)) != 0;
            lit += set;
            EXPECT_EQ(bandPixel(58 + c, 2 + r), set ? 0xFFFFFFu : 0u) << r << "," << c;
        }
    EXPECT_GT(lit, 10);
    // The blank space glyph still takes its cell: 0xFD lands in cell 8.
    EXPECT_EQ(bandDifference(drawnBand(), expectedBand(text, -1, "")), 0);
}

TEST_F(ConsoleViewTest, FontCodePageLayout) {
    auto blank = [](int code) {
        for (int r = 0; r < 16; ++r)
            if (consoleFont[code][r] != 0) return false;
        return true;
    };
    // Rows are stored wider than a glyph, but only the low eight bits may be set, bit 0x80 being
    // the leftmost column.
    for (int code = 0; code < 256; ++code)
        for (int r = 0; r < 16; ++r) EXPECT_EQ(consoleFont[code][r] & 0xFFFFFF00u, 0u) << code;
    const int drawn[] = {1,    7,    9,    11,   14,   16,   18,   20,   23,   25,   31,   0x21, 0x5C,
                         0x7E, 0x80, 0x81, 0x82, 0x86, 0x8F, 0x91, 0x9F, 0xA1, 0xB1, 0xDF, 0xE0, 0xFD};
    for (int code : drawn) EXPECT_FALSE(blank(code)) << code;
    const int blanks[] = {0, 8, 10, 12, 13, 17, 19, 24, 0x20, 0x7F, 0x83, 0x85, 0x90, 0xA0, 0xFE, 0xFF};
    for (int code : blanks) EXPECT_TRUE(blank(code)) << code;
    // 0x5C is the yen sign, not the backslash that 0x80 holds.
    EXPECT_NE(0, memcmp(consoleFont[0x5C], consoleFont[0x80], sizeof consoleFont[0]));
}

TEST_F(ConsoleViewTest, NothingIsDrawnOutsideTheBandHoweverLongTheText) {
    FakePlatform& p = FakePlatform::instance();
    p.screenWidth = 1024;
    p.screenHeight = 768;
    // Every byte gets the same non-zero fill, so a stray write shows up even if it is black.
    p.framebuffer.assign(static_cast<size_t>(1024) * 768 * 4, 0x5A);
    const std::string full(300, '\xDB');  // a katakana that fills its cell widely
    {
        ConsoleView view;
        view.drawConsole();
        view.drawInputLine(TarnAPI::CString(full.c_str()));
        view.drawCursor(91);
        // Position 92 would start at column 10 + 98 * 8 = 794 and run past column 799. It must be
        // dropped whole, as must 1000 and -5; the expected band holds the bar of 91 alone.
        view.drawCursor(92);
        view.drawCursor(1000);
        view.drawCursor(-5);
        view.drawMessage(TarnAPI::CString(full.c_str()));
    }
    const uint32_t untouched = 0x5A5A5A;
    int outside = 0;
    for (int y = 0; y < 768; ++y)
        for (int x = 0; x < 1024; ++x) {
            const bool inBand = x < 800 && y >= 560 && y < 600;
            if (!inBand) outside += p.pixel(x, y) != untouched;
        }
    EXPECT_EQ(outside, 0);
    // The last cell that fits is 97 (columns 786-793); the bar reaches cell 97 too.
    std::vector<uint32_t> expected = expectedBand(full.substr(0, 92), 91, full.substr(0, 92));
    EXPECT_EQ(bandDifference(drawnBand(), expected), 0);
}

}  // namespace
