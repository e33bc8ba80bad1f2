// The ISO of `make iso` boots like a real PC boots it: the firmware starts
// GRUB from the CD, GRUB loads the kernel and the root archive as a
// Multiboot kernel and its module, and the system comes up with its screen
// set and the shell's band drawn. Once in QEMU, once in Bochs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/pc/bochs_pc.h"
#include "tests/pc/pc_machine.h"
#include "tests/pc/screen_band.h"

namespace tarntest {
namespace {

constexpr int kScreenWidth = 800, kScreenHeight = 600;

TEST(PcIsoTest, BootsInQemuFromTheCd) {
    PcBootOptions options;
    options.cdrom = PcMachine::isoPath();
    PcMachine machine(options);
    ASSERT_TRUE(machine.booted()) << machine.bootError();
    EXPECT_TRUE(anyContains(machine.consoleLines(), "kernel: screen: 800x600x32 at 0x"))
        << ::testing::PrintToString(machine.consoleLines());
    EXPECT_TRUE(bandShows(machine, "", 0, ""));
    ASSERT_TRUE(machine.typeText("nosuch\n"));
    EXPECT_TRUE(bandShows(machine, "", 0, "File not found"));
}

// The PC's screen inside the X server's: at (left, top), under Bochs's tool bar.
struct ScreenAt {
    const Image& x;
    int left, top;
    int width = kScreenWidth, height = kScreenHeight;
    uint32_t pixel(int px, int py) const { return x.pixel(left + px, top + py); }
};

// Where in the X screen the PC's screen shows the band as the shell draws it
// at boot; false when it is nowhere (the window's place is searched, since
// the tool bar's height is Bochs's own business).
bool findBootBand(const Image& x, int& left, int& top) {
    const std::vector<uint32_t> expected = shelltest::expectedBand("", 0, "");
    for (top = 0; top + kScreenHeight <= x.height && top <= 120; ++top)
        for (left = 0; left + kScreenWidth <= x.width && left <= 16; ++left) {
            std::vector<uint32_t> band;
            if (shelltest::readBand(ScreenAt{x, left, top}, band) && band == expected) return true;
        }
    return false;
}

TEST(PcIsoTest, BootsInBochsWithThePciVga) {
    const std::string missing = BochsPc::missingTools();
    if (!missing.empty())
        GTEST_SKIP() << "Bochs cannot run here: no " << missing << " (scripts/bootstrap.sh installs them)";
    BochsPc bochs(PcMachine::isoPath());
    ASSERT_TRUE(bochs.running()) << bochs.error();
    ASSERT_TRUE(bochs.waitConsoleText("MONITOR.BIN: boot finished", 60)) << bochs.output();
    // Bochs's PCI VGA has its linear framebuffer at 0xC0000000.
    EXPECT_TRUE(anyContains(bochs.consoleLines(), "kernel: screen: 800x600x32 at 0xc0000000")) << bochs.output();

    // Bochs redraws its window on its own timer: look until the band is there.
    Image x;
    int left = -1, top = -1;
    bool found = false;
    const long long deadline = monotonicMs() + 30000;
    while (!found && monotonicMs() < deadline) {
        ASSERT_TRUE(bochs.xScreen(x)) << "no X screen in " << bochs.path("screen");
        found = findBootBand(x, left, top);
        if (!found) usleep(200 * 1000);
    }
    ASSERT_TRUE(found) << "the shell's band is not on Bochs's screen\n" << bochs.output();
    // Above the band the screen is black, as the kernel leaves it.
    const Image screen = cropped(x, left, top, kScreenWidth, kScreenHeight);
    int lit = 0;
    for (int py = 0; py < shelltest::kBandTop; ++py)
        for (int px = 0; px < kScreenWidth; ++px) lit += screen.pixel(px, py) != 0;
    EXPECT_EQ(lit, 0);
}

}  // namespace
}  // namespace tarntest
