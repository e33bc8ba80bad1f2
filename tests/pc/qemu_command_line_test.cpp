// QEMU's command line for tarn-pc (a live screen on VNC) and for the PC
// tests (no display, QEMU ending on a reset), from one builder.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "machine/qemu_pc/qemu_process.h"

namespace {

using Args = std::vector<std::string>;

bool has(const Args& args, const std::string& word) { return std::find(args.begin(), args.end(), word) != args.end(); }

// The word after the first flag, "" when the flag is not there.
std::string after(const Args& args, const std::string& flag) {
    const auto at = std::find(args.begin(), args.end(), flag);
    return at == args.end() || at + 1 == args.end() ? "" : *(at + 1);
}

tarn::QemuOptions base() {
    tarn::QemuOptions o;
    o.imageDir = "/img";
    o.runDir = "/run";
    return o;
}

TEST(QemuCommandLine, BootsTheImageWithItsSocketsInTheRunFolder) {
    const Args args = tarn::qemuCommandLine(base());
    EXPECT_EQ(args.front(), "qemu-system-i386");
    EXPECT_EQ(after(args, "-kernel"), "/img/tarn-kernel.elf");
    EXPECT_EQ(after(args, "-initrd"), "/img/root.tar");
    EXPECT_EQ(after(args, "-cpu"), "qemu32,+nx");
    EXPECT_EQ(after(args, "-m"), "128");
    EXPECT_TRUE(has(args, "socket,id=com1,path=/run/com1.sock"));
    EXPECT_TRUE(has(args, "socket,id=com2,path=/run/com2.sock"));
    EXPECT_TRUE(has(args, "socket,id=qmp,path=/run/qmp.sock"));
    EXPECT_EQ(after(args, "-mon"), "chardev=qmp,mode=control");
    EXPECT_EQ(after(args, "-monitor"), "unix:/run/qemu-monitor.sock,server=on,wait=off");
    // The NIC has a peer that lets nothing out: no warning at boot.
    EXPECT_EQ(after(args, "-netdev"), "user,id=net0,restrict=on");
}

TEST(QemuCommandLine, ScreenResetAndProcessorAsAsked) {
    // tarn-pc: VNC with the curses display beside it, a reset reboots.
    const Args live = tarn::qemuCommandLine(base());
    EXPECT_EQ(after(live, "-display"), "curses");
    EXPECT_EQ(after(live, "-vnc"), "unix:/run/vnc.sock");
    EXPECT_FALSE(has(live, "-no-reboot"));

    // The tests: no display, a reset ends QEMU, QEMU's own processor.
    tarn::QemuOptions o = base();
    o.screen = tarn::QemuScreen::None;
    o.endOnReset = true;
    o.cpu.clear();
    const Args quiet = tarn::qemuCommandLine(o);
    EXPECT_EQ(after(quiet, "-display"), "none");
    EXPECT_FALSE(has(quiet, "-vnc"));
    EXPECT_TRUE(has(quiet, "-no-reboot"));
    EXPECT_FALSE(has(quiet, "-cpu"));
}

TEST(QemuCommandLine, KernelCommandLineFromTheDepthOrWhole) {
    const struct {
        int bpp;
        const char* whole;
        const char* cdrom;
        const char* append;  // "" for no -append
    } cases[] = {
        {32, "", "", ""},  // the kernel's own default
        {16, "", "", "bpp=16"},
        {16, "bpp=12 x", "", "bpp=12 x"},
        {16, "bpp=8", "/tarn.iso", ""},  // GRUB's command line, from the ISO
    };
    for (const auto& c : cases) {
        tarn::QemuOptions o = base();
        o.bpp = c.bpp;
        o.kernelCommandLine = c.whole;
        o.cdrom = c.cdrom;
        const Args args = tarn::qemuCommandLine(o);
        EXPECT_EQ(after(args, "-append"), c.append) << c.bpp << " " << c.whole << " " << c.cdrom;
        EXPECT_EQ(has(args, "-kernel"), *c.cdrom == 0);
        if (*c.cdrom) {
            EXPECT_EQ(after(args, "-cdrom"), c.cdrom);
        }
    }
}

TEST(QemuCommandLine, RootArchiveAndExtraArgumentsLast) {
    tarn::QemuOptions o = base();
    o.rootArchive = "/other.tar";
    o.extraArgs = {"-vga", "none"};
    const Args args = tarn::qemuCommandLine(o);
    EXPECT_EQ(after(args, "-initrd"), "/other.tar");
    ASSERT_GE(args.size(), 2u);
    EXPECT_EQ(args[args.size() - 2], "-vga");
    EXPECT_EQ(args.back(), "none");
}

}  // namespace
