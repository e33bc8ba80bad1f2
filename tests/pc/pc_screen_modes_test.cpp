// The PC's screen at each depth of the kernel command line: vantrel_screen
// refuses 8 and 15 bits per pixel and at 16, 24 and 32 shows exactly the
// engine's frames, in the mode's format, in the top-left 256 x 256 only,
// while the shell keeps its band.
#include <gtest/gtest.h>
#include <unistd.h>

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "tests/pc/pc_machine.h"
#include "tests/pc/screen_band.h"
#include "vantrel/engine/vantrel_engine.h"

using tarntest::Image;
using tarntest::PcMachine;

namespace {

constexpr int kView = 256;
constexpr int kBootSeconds = 120;
constexpr int kLineSeconds = 60;

// A pixel as the mode stores it, in the bytes the program writes (QEMU's
// screendump widens each 5- or 6-bit field, its top bits are the mode's):
// 5-6-5 as two little-endian bytes at 16 bits, blue, green, red otherwise
// (the fourth byte at 32 bits is not written).
int bytesInMode(int bpp) { return bpp == 16 ? 2 : 3; }

void storeInMode(int bpp, uint32_t r, uint32_t g, uint32_t b, uint8_t* out) {
    if (bpp == 16) {
        const uint32_t v = ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
        out[0] = static_cast<uint8_t>(v);
        out[1] = static_cast<uint8_t>(v >> 8);
        return;
    }
    out[0] = static_cast<uint8_t>(b);
    out[1] = static_cast<uint8_t>(g);
    out[2] = static_cast<uint8_t>(r);
}

using Picture = std::vector<uint8_t>;  // the top-left 256 x 256, as the mode stores it

Picture dumpPicture(const Image& screen, int bpp) {
    const int bytes = bytesInMode(bpp);
    Picture picture(kView * kView * bytes);
    for (int y = 0; y < kView; ++y)
        for (int x = 0; x < kView; ++x) {
            const uint32_t p = screen.pixel(x, y);
            storeInMode(bpp, p >> 16, (p >> 8) & 0xFF, p & 0xFF, &picture[(y * kView + x) * bytes]);
        }
    return picture;
}

// The engine run here, frame by frame, as vantrel_screen runs it: scene 1
// for 300 frames, then each scene for 600.
class EngineFrames {
public:
    // `start` is what the screen showed before the first frame.
    EngineFrames(int bpp, const Picture& start) : bpp_(bpp), view_(0x40000), current_(start), previous_(start) {
        Vantrel::clearBoard();
        Vantrel::makeScene(1);
    }

    // Draws the next frame; its number (1 for the first).
    int advance() {
        previous_.swap(current_);
        Vantrel::scrollBoard();
        Vantrel::renderView(view_.data());
        const int bytes = bytesInMode(bpp_);
        for (int i = 0; i < kView * kView; ++i) {
            const uint8_t* p = &view_[i * 4];
            storeInMode(bpp_, p[2], p[1], p[0], &current_[i * bytes]);
        }
        ++frame_;
        if (--countdown_ <= 0) {
            countdown_ = 600;
            scene_ = (scene_ + 1) % 6;
            Vantrel::makeScene(scene_);
        }
        return frame_;
    }

    // Whether the picture shows the current frame: all of it, or (caught
    // while the program was writing it out) its first bytes in memory
    // order followed by the rest of the frame before (or of the screen
    // before the first frame).
    // How many bytes from the start equal the current frame, and how many
    // of the rest differ from the frame before (for a failure's message).
    std::pair<size_t, size_t> mismatch(const Picture& dump) const {
        size_t at = 0, off = 0;
        while (at < dump.size() && dump[at] == current_[at]) ++at;
        for (size_t i = at; i < dump.size(); ++i) off += dump[i] != previous_[i];
        return {at, off};
    }

    bool shows(const Picture& dump) const {
        size_t at = 0;
        while (at < dump.size() && dump[at] == current_[at]) ++at;
        if (at == dump.size()) return true;
        if (frame_ < 1) return false;
        // The pixel being written when the machine stopped may be neither
        // (a 3-byte pixel is put down in more than one store).
        size_t torn = 0;
        for (; at < dump.size(); ++at)
            if (dump[at] != previous_[at] && ++torn > kTornBytes) return false;
        return true;
    }

private:
    static constexpr size_t kTornBytes = 4;

    int bpp_;
    std::vector<uint8_t> view_;
    Picture current_;
    Picture previous_;
    int frame_ = 0;
    int countdown_ = 300;
    int scene_ = 1;
};

int changedOutsideTheView(const Image& a, const Image& b) {
    int changed = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if ((x >= kView || y >= kView) && a.pixel(x, y) != b.pixel(x, y)) ++changed;
    return changed;
}

// A screendump with the guest stopped, so that it is one moment's picture.
bool stillDump(PcMachine& machine, Image& screen) {
    if (!machine.qmp().execute("stop").ok) return false;
    const bool dumped = machine.screendump(screen);
    return machine.qmp().execute("cont").ok && dumped;
}

// vantrel_screen refuses them; the shell still draws its band (at 8 bits
// the adapter's palette must hold the colours Screen draws with).
TEST(PcScreenModes, LowDepthsAreRefusedWithTheModeLine) {
    for (int bpp : {8, 15}) {
        SCOPED_TRACE(bpp);
        PcMachine machine(kBootSeconds, "bpp=" + std::to_string(bpp));
        ASSERT_TRUE(machine.booted()) << machine.bootError();
        EXPECT_TRUE(tarntest::bandShows(machine, "", 0, ""));
        const size_t from = machine.consoleLines().size();
        const tarntest::StartResult started = machine.start("/APPS/vantrel_screen");
        ASSERT_TRUE(started.ok) << started.error;
        EXPECT_TRUE(machine.waitConsoleLine(
            "user mode screen \\(x, y\\) = \\(800, 600\\) " + std::to_string(bpp) + "bpp$", kLineSeconds, from));
        EXPECT_TRUE(machine.waitConsoleLine("sorry, this demo needs 16bpp or higher Video mode$", kLineSeconds, from));
        EXPECT_EQ(machine.waitEndStatus(started.tid, kLineSeconds), "-1");
    }
}

TEST(PcScreenModes, VantrelScreenShowsTheEngineFramesInEachMode) {
    for (int bpp : {16, 24, 32}) {
        SCOPED_TRACE(bpp);
        PcMachine machine(kBootSeconds, "bpp=" + std::to_string(bpp));
        ASSERT_TRUE(machine.booted()) << machine.bootError();
        ASSERT_TRUE(tarntest::bandShows(machine, "", 0, ""));
        Image before;
        ASSERT_TRUE(machine.screendump(before));
        ASSERT_EQ(before.width, 800);
        ASSERT_EQ(before.height, 600);

        const tarntest::StartResult started = machine.start("/APPS/vantrel_screen");
        ASSERT_TRUE(started.ok) << started.error;
        EngineFrames engine(bpp, dumpPicture(before, bpp));
        int lastFrame = 0;
        int matched = 0;
        // Three pictures, each a later frame of the engine's than the one
        // before; the first may take a while to come.
        for (int attempt = 0; attempt < 40 && matched < 3; ++attempt) {
            usleep(300 * 1000);
            Image now;
            ASSERT_TRUE(stillDump(machine, now));
            EXPECT_EQ(changedOutsideTheView(before, now), 0);
            const Picture rows = dumpPicture(now, bpp);
            if (lastFrame == 0) {
                bool drawn = false;  // the view starts white: wait for the first frame
                for (int y = 0; y < kView && !drawn; ++y) drawn = now.pixel(0, y) != before.pixel(0, y);
                if (!drawn) continue;
            }
            if (lastFrame > 0 && engine.shows(rows)) continue;  // still the frame found last
            // Frames come in order: search on from the last one found.
            bool found = false;
            std::pair<size_t, size_t> best{0, 0};
            int bestFrame = 0;
            for (int frame = lastFrame; !found && frame < lastFrame + 20000;) {
                frame = engine.advance();
                if (engine.shows(rows)) {
                    lastFrame = frame;
                    found = true;
                }
                const auto m = engine.mismatch(rows);
                if (m.first > best.first) best = m, bestFrame = frame;
            }
            ASSERT_TRUE(found) << "picture " << matched + 1 << " is no frame after " << lastFrame << " (closest: frame "
                               << bestFrame << ", its first " << best.first << " bytes, then " << best.second
                               << " bytes unlike the frame before)";
            ++matched;
            printf("%d bpp: picture %d is frame %d\n", bpp, matched, lastFrame);
        }
        EXPECT_EQ(matched, 3);
        EXPECT_TRUE(tarntest::bandShows(machine, "", 0, ""));
        EXPECT_TRUE(tarntest::isAlive(machine.process(started.tid)));
    }
}

// A Bochs VBE adapter with no PCI function (QEMU's isa-vga, as Bochs has
// without its PCI display) keeps its framebuffer at its own address.
TEST(PcScreenModes, AnIsaAdapterIsFoundAtItsOwnAddress) {
    PcMachine machine(kBootSeconds, "", {"-vga", "none", "-device", "isa-vga"});
    ASSERT_TRUE(machine.booted()) << machine.bootError();
    EXPECT_TRUE(tarntest::anyContains(machine.consoleLines(), "kernel: screen: 800x600x32 at 0xe0000000"))
        << ::testing::PrintToString(machine.consoleLines());
    EXPECT_TRUE(tarntest::bandShows(machine, "", 0, ""));
}

// A depth the adapter does not take leaves the screen at 32 bits, and says so.
TEST(PcScreenModes, AnUnknownDepthKeepsThirtyTwoBits) {
    PcMachine machine(kBootSeconds, "bpp=12");
    ASSERT_TRUE(machine.booted()) << machine.bootError();
    const std::vector<std::string> console = machine.consoleLines();
    EXPECT_TRUE(tarntest::anyContains(console, "kernel: bpp= takes 8, 15, 16, 24 or 32; the screen stays at 32"));
    EXPECT_TRUE(tarntest::anyMatches(console, "^kernel: screen: 800x600x32 at "));
}

}  // namespace
