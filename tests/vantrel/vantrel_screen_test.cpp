#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "platform/startup.h"
#include "tests/fakes/fake_platform.h"
#include "vantrel/engine/vantrel_engine.h"
#include "vantrel/screen/framebuffer_animation.h"
#include "vantrel/screen/pixel_format.h"
#include "vantrel/screen/screen_rows.h"
#include "vantrel/screen/view_blitter.h"

using namespace Vantrel;

namespace {

// Fills buffers before a call, so that a byte still holding it afterwards counts as not written.
constexpr uint8_t kUntouched = 0xA5;

// A framebuffer larger than the view, filled with a marker byte.
void prepareScreen(int width, int height, int bpp) {
    // The reset comes first, so counters such as screensClosed do not carry over from an earlier
    // test.
    FakePlatform::reset();
    FakePlatform& p = FakePlatform::instance();
    p.screenWidth = width;
    p.screenHeight = height;
    p.screenBpp = bpp;
    // Bits are rounded up to whole bytes: 15 bpp gives (15 + 7) / 8 = 2 bytes a pixel, and 24
    // gives 3.
    p.framebuffer.assign(static_cast<size_t>(width) * height * ((bpp + 7) / 8), kUntouched);
}

// What one view pixel becomes on the screen.
std::vector<uint8_t> expectedPixel(const uint8_t* v, int bytes) {
    if (bytes == 2) {
        // Keeps the top 5, 6 and 5 bits of view bytes 2, 1 and 0. For 248, 223, 221 that is 0xD800
        // | 0x06E0 | 0x001F = 0xDEFF, stored low byte first.
        const uint32_t w = ((v[2] << 8) & 0xF800) | ((v[1] << 3) & 0x07E0) | (v[0] >> 3);
        return {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8)};
    }
    // Wider pixels take the first three view bytes unchanged; bytes from the fourth on keep the
    // marker, as the view's own fourth byte is not copied.
    std::vector<uint8_t> px(static_cast<size_t>(bytes), kUntouched);
    px[0] = v[0];
    px[1] = v[1];
    px[2] = v[2];
    return px;
}

// Every screen byte: the converted view inside the top-left 256 x 256,
// the marker everywhere else (and in the fourth byte of 32-bit pixels).
void expectScreenShows(const uint8_t* view, int width, int height, int bytes) {
    const std::vector<uint8_t>& fb = FakePlatform::instance().framebuffer;
    int wrong = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t* got = &fb[(static_cast<size_t>(y) * width + x) * bytes];
            std::vector<uint8_t> want(static_cast<size_t>(bytes), kUntouched);
            if (x < 256 && y < 256) want = expectedPixel(view + (y * 256 + x) * 4, bytes);
            // The count rises for every wrong pixel, but only the first four are described, so a
            // broken blit does not flood the log.
            if (memcmp(got, want.data(), want.size()) != 0 && ++wrong < 5)
                ADD_FAILURE() << "pixel " << x << "," << y << " bytes " << bytes;
        }
    EXPECT_EQ(wrong, 0);
}

}  // namespace

TEST(BlitView, ConvertsTo565ForTwoBytesPerPixel) {
    std::vector<uint8_t> view(VIEW_BYTES, 0xFF);
    const uint8_t blended[4] = {248, 223, 221, 0xFF};
    memcpy(&view[(1 * 256 + 2) * 4], blended, 4);
    std::vector<uint8_t> fb(300 * 260 * 2, 0);
    blitView(view.data(), fb.data(), 300, 260, 2);
    // Reads a 16-bit pixel low byte first, at the screen's stride of 300 pixels, not the view's
    // 256.
    auto word = [&](int x, int y) { return fb[(y * 300 + x) * 2] | (fb[(y * 300 + x) * 2 + 1] << 8); };
    EXPECT_EQ(word(0, 0), 0xFFFF);
    EXPECT_EQ(word(2, 1), 0xDEFF);
    EXPECT_EQ(word(255, 255), 0xFFFF);
    // The first column and the first row past the view must keep the zero fill.
    EXPECT_EQ(word(256, 0), 0);
    EXPECT_EQ(word(0, 256), 0);
}

TEST(BlitView, ShowsTheViewAtEveryAcceptedDepth) {
    // A view with a different value in every byte.
    std::vector<uint8_t> view(VIEW_BYTES);
    for (size_t i = 0; i < view.size(); ++i) view[i] = static_cast<uint8_t>(i * 7 + i / 1024);
    const struct { int bpp, bytes; } modes[] = {{16, 2}, {24, 3}, {32, 4}};
    // 253 columns: rows that end part-way through a multi-pixel step.
    for (int width : {300, 253})
        for (const auto& m : modes) {
            prepareScreen(width, 270, m.bpp);
            blitView(view.data(), FakePlatform::instance().framebuffer.data(), width, 270, m.bytes);
            expectScreenShows(view.data(), width, 270, m.bytes);
        }
}

TEST(BlitView, WritesOnlyWhatFitsOnASmallScreen) {
    std::vector<uint8_t> view(VIEW_BYTES, 0x11);
    // Holds exactly the 100 x 50 screen, so the copy has to be cut in both directions, and every
    // byte of it must come from the view.
    std::vector<uint8_t> fb(100 * 50 * 3, kUntouched);
    blitView(view.data(), fb.data(), 100, 50, 3);
    for (uint8_t b : fb) ASSERT_EQ(b, 0x11);
}

TEST(VantrelScreen, RefusesModesBelow16Bits) {
    const struct {
        int bpp;
        const char* modeLine;
    } modes[] = {{8, "user mode screen (x, y) = (640, 480) 8bpp\n"},
                 {15, "user mode screen (x, y) = (640, 480) 15bpp\n"}};
    for (const auto& m : modes) {
        prepareScreen(640, 480, m.bpp);
        testing::internal::CaptureStdout();
        const int result = tarn_main(nullptr);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, -1);
        EXPECT_EQ(out, std::string(m.modeLine) + "sorry, this demo needs 16bpp or higher Video mode\n");
        EXPECT_EQ(FakePlatform::instance().screensClosed, 1);
        for (uint8_t b : FakePlatform::instance().framebuffer) ASSERT_EQ(b, kUntouched);
    }
}

TEST(VantrelScreen, AcceptsSixteenBitsAndUp) {
    for (int bpp : {16, 24, 32}) {
        prepareScreen(640, 480, bpp);
        TarnAPI::Screen screen;
        FramebufferAnimation animation(screen);
        EXPECT_TRUE(animation.modeAccepted()) << bpp;
    }
}

TEST(VantrelScreen, ShowsScene1For300FramesThenEachSceneFor600) {
    prepareScreen(320, 260, 32);
    TarnAPI::Screen screen;
    FramebufferAnimation animation(screen);
    testing::internal::CaptureStdout();
    animation.begin();
    EXPECT_EQ(animation.sceneNumber(), 1);
    EXPECT_EQ(animation.countdown(), 300);

    const struct { int frame, scene; } changes[] = {{300, 2}, {900, 3}, {1500, 4}, {2100, 5}, {2700, 0}, {3300, 1}};
    int frame = 0;
    BoardState before;
    std::vector<uint8_t> view(VIEW_BYTES);
    for (const auto& change : changes) {
        while (frame < change.frame - 1) {
            animation.showFrame();
            ++frame;
        }
        ASSERT_NE(animation.sceneNumber(), change.scene);
        saveBoard(before);
        animation.showFrame();  // the old scene's last frame, then the change
        ++frame;
        ASSERT_EQ(animation.sceneNumber(), change.scene) << "frame " << frame;
        EXPECT_EQ(animation.countdown(), 600);
        // The new scene is fresh; it scrolls once before its first frame.
        std::vector<BoardItem> built(board, board + BOARD_SIZE);
        makeScene(change.scene);
        EXPECT_EQ(memcmp(built.data(), board, sizeof board), 0);
        // The frame on screen is the old scene's last one.
        restoreBoard(before);
        scrollBoard();
        renderView(view.data());
        expectScreenShows(view.data(), 320, 260, 4);
        makeScene(change.scene);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // a good mode prints nothing
}

namespace {

// The frame of the engine's board drawn both ways: rows straight onto a
// screen, and renderView followed by blitView; the two framebuffers must
// match byte for byte, the screen's own bytes included.
void expectRowsMatchBlit(int width, int height, int bytes, const char* what, int frame) {
    const size_t size = static_cast<size_t>(width) * height * bytes;
    std::vector<uint8_t> direct(size), blitted(size);
    // Both buffers start with the same varied pattern, so bytes that neither path writes stay
    // equal, while a byte written by just one of them is likely to show.
    for (size_t i = 0; i < size; ++i) direct[i] = blitted[i] = static_cast<uint8_t>(i * 13 + 5);
    ScreenRows rows(direct.data(), width, height, bytes);
    // Both drawings use the same board, with no scroll in between.
    renderRows(rows);
    std::vector<uint8_t> view(VIEW_BYTES);
    renderView(view.data());
    blitView(view.data(), blitted.data(), width, height, bytes);
    size_t at = 0;
    while (at < size && direct[at] == blitted[at]) ++at;
    ASSERT_EQ(at, size) << what << " frame " << frame << " " << width << "x" << height << " at " << bytes
                        << " bytes a pixel: first difference at byte " << at;
}

}  // namespace

TEST(ScreenRows, ShowWhatBlitViewShowsForEveryScene) {
    const struct {
        int width, height, bytes;
    } screens[] = {{800, 600, 2}, {800, 600, 3}, {800, 600, 4}, {253, 200, 3}, {260, 256, 4}, {300, 270, 5}};
    for (int scene = 0; scene < 6; ++scene) {
        makeScene(scene);
        for (int frame = 1; frame <= 600; ++frame) {
            scrollBoard();
            // Compares at frames 1, 98, 195 and so on up to 583, seven for each scene, so the
            // scroll positions vary without comparing all 600.
            if (frame % 97 != 1) continue;
            for (const auto& s : screens) expectRowsMatchBlit(s.width, s.height, s.bytes, "scene", frame);
        }
    }
}

TEST(ScreenRows, ShowWhatBlitViewShowsForBoardsBeyondOnePass) {
    // More visible copies than the renderer gathers in one pass.
    makeScene(-1);
    // An emptied board still has the settings of the scene built before it, so they are set here
    // and do not depend on test order.
    applySettings({0, 0, 64, 64, 100, 100});
    addItem(0, 0, 16, 3, 3, depthColor(16));
    addItem(8, 24, 16, 5, 2, depthColor(400));
    for (int bytes : {2, 3, 4}) expectRowsMatchBlit(300, 260, bytes, "many copies", 1);
}

// Every converter writes the pixels of the per-pixel rule and nothing past
// them: the plain loops (the PC's), the SSE2 kernels and the widest.
TEST(PixelFormat, ConvertersWriteExactlyTheirPixels) {
    std::vector<uint8_t> src(VIEW_SIZE * 4);
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 29 + i / 7);
    for (auto convert : {convertViewRowPlain, convertViewRowVector, convertViewRow})
        for (int bytes : {2, 3, 4, 6})
            for (int count : {0, 1, 2, 7, 8, 15, 16, 17, 31, 33, 200, 255, 256}) {
                std::vector<uint8_t> got(static_cast<size_t>(VIEW_SIZE + 2) * bytes, kUntouched);
                convert(src.data(), got.data(), count, bytes);
                std::vector<uint8_t> want(got.size(), kUntouched);
                for (int c = 0; c < count; ++c) {
                    const std::vector<uint8_t> px = expectedPixel(&src[static_cast<size_t>(c) * 4], bytes);
                    memcpy(&want[static_cast<size_t>(c) * bytes], px.data(), px.size());
                }
                ASSERT_EQ(got, want) << bytes << " bytes a pixel, " << count << " pixels";
            }
}

// A row written to several screen rows lands in each of them whole and
// nowhere else, at every depth and for rows narrower than the view.
TEST(PixelFormat, RepeatedRowsWriteExactlyTheirPixels) {
    std::vector<uint8_t> src(VIEW_SIZE * 4);
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 31 + 7);
    for (auto convert : {convertViewRowRepeatedVector, convertViewRowRepeated})
        for (int bytes : {2, 3, 4, 6})
            for (int count : {1, 17, 255, 256})
                for (int rows : {1, 3}) {
                    // The pitch is four pixels wider than the view, so a full row is still
                    // followed by a gap that must keep the marker.
                    const int64_t pitch = static_cast<int64_t>(VIEW_SIZE + 4) * bytes;
                    // Room for four rows while at most three are written, so one row too many
                    // shows up as a mismatch.
                    std::vector<uint8_t> got(static_cast<size_t>(pitch) * 4, kUntouched);
                    convert(src.data(), got.data(), pitch, rows, count, bytes);
                    std::vector<uint8_t> want(got.size(), kUntouched);
                    for (int r = 0; r < rows; ++r)
                        for (int c = 0; c < count; ++c) {
                            const std::vector<uint8_t> px = expectedPixel(&src[static_cast<size_t>(c) * 4], bytes);
                            memcpy(&want[static_cast<size_t>(r * pitch + c * bytes)], px.data(), px.size());
                        }
                    ASSERT_EQ(got, want) << bytes << " bytes a pixel, " << count << " pixels, " << rows << " rows";
                }
}
