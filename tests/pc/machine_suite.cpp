// The system on a running machine, whichever it is: the boot list's
// servers, the launcher's codes, programs typed into the shell, the shell's
// band, its editing and history, CHSH, keys reaching the keyboard server's
// clients, pci_probe against the machine's own PCI bus, vantrel_screen's
// frames against the engine run here, the kernel log, and programs that
// misbehave ending alone.
#include "tests/pc/machine_suite.h"

#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/pc/screen_band.h"
#include "vantrel/engine/vantrel_engine.h"

namespace tarntest {

void MachineSuite::SetUp() {
    machine = GetParam().boot(BootOptions{});
    ASSERT_TRUE(machine->booted()) << machine->bootError();
}

std::string machineKindName(const ::testing::TestParamInfo<MachineKind>& info) { return info.param.name; }

namespace {

// Console waits: generous, since a PC under TCG on a loaded host is slow;
// each returns as soon as the line is there.
constexpr int kLineSeconds = 60;

const char kTapeDemoLast[] = "zyxwvutsrqponmlkjihgfedcba";

std::string tapeDemoLastLine(const std::string& tid = "[0-9a-f]+") {
    return "^tape_demo\\[" + tid + "\\] " + kTapeDemoLast + "$";
}

}  // namespace

TEST_P(MachineSuite, BootsWithTheServersOfTheBootList) {
    EXPECT_TRUE(anyContains(machine->consoleLines(), "MONITOR.BIN: boot finished"));
    EXPECT_EQ(machine->process("MONITOR.BIN").tid, "1");
    for (const char* name : {"MONITOR.BIN", "keyboard_server", "shell_server"}) {
        const ProcessRow row = machine->process(name);
        EXPECT_TRUE(isAlive(row)) << name << ": " << row.state;
    }
}

TEST_P(MachineSuite, StartRunsAProgramWithItsWholeOutput) {
    const StartResult started = machine->start("/APPS/tape_demo");
    ASSERT_TRUE(started.ok) << started.error;
    ASSERT_TRUE(machine->waitConsoleLine(tapeDemoLastLine(started.tid), kLineSeconds))
        << ::testing::PrintToString(machine->consoleLines());
    EXPECT_EQ(machine->programLines("tape_demo"),
              (std::vector<std::string>{"Hello, Tarn!", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", kTapeDemoLast}));
}

// The launcher's codes: 0 started, 1 no such program in the root.
TEST_P(MachineSuite, StartFindsProgramsCaseInsensitivelyAndOnlyInTheRoot) {
    const struct {
        const char* path;
        const char* code;
    } cases[] = {
        {"/TESTS/log_writer", "0"},
        {"/tests/LOG_WRITER", "0"},  // names match without case
        {"/TESTS//./log_writer", "0"},
        {"/APPS/nosuch", "1"},
        {"/TESTS/../TESTS/log_writer", "1"},  // no way up
        {"/APPS/../SERVERS/keyboard_server", "1"},
        {"/../../etc/passwd", "1"},
        {"/bin/true", "1"},  // absolute host paths are inside the root
        {"TESTS/log_writer", "1"},
        {"/TESTS", "1"},  // a folder
    };
    for (const auto& c : cases) {
        const StartResult started = machine->start(c.path);
        EXPECT_EQ(started.ok ? "0" : started.error, c.code) << c.path;
    }
}

TEST_P(MachineSuite, LogprintfReachesTheKernelLog) {
    ASSERT_TRUE(machine->has(Capability::KernelLog));
    const size_t from = machine->consoleLines().size();
    const StartResult started = machine->start("/TESTS/log_writer");
    ASSERT_TRUE(started.ok) << started.error;
    ASSERT_TRUE(machine->waitConsoleLine("^log_writer\\[" + started.tid + "\\] log_writer: syscall_log_print gave 0$",
                                         kLineSeconds, from));
    const std::vector<std::string> log = machine->kernelLog();
    const std::string tag = "log_writer[" + started.tid + "] ";
    EXPECT_TRUE(anyContains(log, tag + "log_writer: 2 + 3 = 5 through TARNLIBC")) << ::testing::PrintToString(log);
    EXPECT_TRUE(anyContains(log, tag + "log_writer: system call 61 itself")) << ::testing::PrintToString(log);
}

TEST_P(MachineSuite, TapeDemoTypedInTheShellPrintsItsThreeLines) {
    ASSERT_TRUE(machine->typeText("tape_demo\n"));
    ASSERT_TRUE(machine->waitConsoleLine(tapeDemoLastLine(), kLineSeconds))
        << ::testing::PrintToString(machine->consoleLines());
    EXPECT_EQ(machine->programLines("tape_demo"),
              (std::vector<std::string>{"Hello, Tarn!", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", kTapeDemoLast}));
}

// Typed lines start programs and leave the launcher's word in the band;
// Up recalls earlier lines, newest first, for editing.
TEST_P(MachineSuite, TheShellStartsTypedLinesAndRecallsThemForEditing) {
    EXPECT_TRUE(bandShows(*machine, "", 0, ""));
    ASSERT_TRUE(machine->typeText("pci_probe\n"));
    EXPECT_TRUE(machine->waitConsoleLine("^pci_probe\\[[0-9a-f]+\\] Device Not Exist!! $", kLineSeconds));
    EXPECT_TRUE(bandShows(*machine, "", 0, "Command excute"));
    ASSERT_TRUE(machine->typeText("tape_demo\n"));
    EXPECT_TRUE(machine->waitConsoleLine(tapeDemoLastLine(), kLineSeconds));
    EXPECT_TRUE(bandShows(*machine, "", 0, "Command excute"));
    ASSERT_TRUE(machine->typeText("nosuch\n"));
    EXPECT_TRUE(bandShows(*machine, "", 0, "File not found"));

    const struct {
        const char* key;
        const char* input;
        int cursor;
    } edits[] = {
        {"up", "nosuch", 6},      {"up", "tape_demo", 9},       {"up", "pci_probe", 9},
        {"left", "pci_probe", 8}, {"backspace", "pci_proe", 7},
    };
    for (const auto& e : edits) {
        ASSERT_TRUE(machine->pressKey(e.key));
        EXPECT_TRUE(bandShows(*machine, e.input, e.cursor, "File not found")) << e.key << " -> " << e.input;
    }
}

namespace {

// key_client (tests/keyboard/programs) registers with the keyboard server
// and prints each key event it gets; steered by messages from outside.
const char* const kClientShare = "0x7005";
const char* const kClientUnregister = "0x7003";
const char* const kClientForge = "0x7004";

// A started and registered client's thread, or "".
std::string startKeyClient(MachineDriver& machine) {
    const StartResult started = machine.start("/TESTS/key_client");
    if (!started.ok) return "";
    const std::string ready = withThread(
        withThread("^key_client\\[TID\\] key_client ready tid=TID registered=1$", started.tid), started.tid);
    return machine.waitConsoleLine(ready, kLineSeconds) ? started.tid : "";
}

// The client's events, "key=K mod=M chr=C" each, in the order it got them.
std::vector<std::string> keyEvents(MachineDriver& machine, const std::string& tid) {
    std::vector<std::string> events;
    const std::string prefix = "key_client[" + tid + "] event ";
    for (const std::string& line : machine.consoleLines()) {
        if (line.compare(0, prefix.size(), prefix) != 0) continue;
        const size_t space = line.find(' ', prefix.size());  // after the event's number
        if (space != std::string::npos) events.push_back(line.substr(space + 1));
    }
    return events;
}

// The client's events once it has at least `count` of them (or the time is up).
std::vector<std::string> keyEventsOnceThere(MachineDriver& machine, const std::string& tid, size_t count) {
    const long long deadline = monotonicMs() + kLineSeconds * 1000LL;
    std::vector<std::string> events = keyEvents(machine, tid);
    while (events.size() < count && monotonicMs() < deadline) {
        usleep(50 * 1000);
        events = keyEvents(machine, tid);
    }
    return events;
}

}  // namespace

TEST_P(MachineSuite, EveryKeyClientGetsEachPressAndReleaseInOrder) {
    const std::string a = startKeyClient(*machine), b = startKeyClient(*machine);
    ASSERT_FALSE(a.empty()) << ::testing::PrintToString(machine->consoleLines());
    ASSERT_FALSE(b.empty()) << ::testing::PrintToString(machine->consoleLines());
    ASSERT_TRUE(machine->pressKey("a"));
    ASSERT_TRUE(machine->pressKey("shift-b"));
    ASSERT_TRUE(machine->pressKey("up"));
    ASSERT_TRUE(machine->typeText("1!"));
    const std::vector<std::string> expected = {
        "key=41 mod=81 chr=61", "key=41 mod=82 chr=61",                          // a
        "key=a0 mod=5 chr=0",   "key=42 mod=85 chr=42", "key=42 mod=86 chr=42",  // shift-b
        "key=a0 mod=2 chr=0",   "key=26 mod=1 chr=0",   "key=26 mod=2 chr=0",    // up (behind E0)
        "key=31 mod=81 chr=31", "key=31 mod=82 chr=31",                          // 1
        "key=a0 mod=5 chr=0",   "key=31 mod=85 chr=21", "key=31 mod=86 chr=21",  // !
        "key=a0 mod=2 chr=0",
    };
    EXPECT_EQ(keyEventsOnceThere(*machine, a, expected.size()), expected);
    EXPECT_EQ(keyEventsOnceThere(*machine, b, expected.size()), expected);
}

TEST_P(MachineSuite, AKilledKeyClientIsDroppedAndTheOthersGetEveryEvent) {
    if (!machine->has(Capability::OutsideMessages)) GTEST_SKIP() << "no messages or kills from outside on this machine";
    const std::string a = startKeyClient(*machine), b = startKeyClient(*machine), c = startKeyClient(*machine);
    ASSERT_FALSE(a.empty() || b.empty() || c.empty()) << ::testing::PrintToString(machine->consoleLines());
    ASSERT_TRUE(machine->killProgram(b));
    ASSERT_FALSE(machine->waitEndStatus(b, kLineSeconds).empty());
    ASSERT_TRUE(machine->pressKey("x"));
    ASSERT_EQ(keyEventsOnceThere(*machine, a, 2).size(), 2u);
    // The error text has no line end of its own; the next line the server
    // prints completes it.
    ASSERT_TRUE(machine->sendMessage(a, kClientShare, {"1"}));
    EXPECT_TRUE(machine->waitConsoleLine(
        "^keyboard_server\\[[0-9a-f]+\\] send error to pid = " + b + "\\[share!\\]marker-1$", kLineSeconds))
        << ::testing::PrintToString(machine->programLines("keyboard_server"));

    ASSERT_TRUE(machine->pressKey("y"));
    ASSERT_EQ(keyEventsOnceThere(*machine, c, 4).size(), 4u);
    const size_t from = machine->consoleLines().size();
    ASSERT_TRUE(machine->sendMessage(c, kClientShare, {"2"}));  // no second error: b is no longer tried
    EXPECT_TRUE(machine->waitConsoleLine("^keyboard_server\\[[0-9a-f]+\\] \\[share!\\]marker-2$", kLineSeconds, from))
        << ::testing::PrintToString(machine->programLines("keyboard_server"));
    const std::vector<std::string> expected = {"key=58 mod=81 chr=78", "key=58 mod=82 chr=78", "key=59 mod=81 chr=79",
                                               "key=59 mod=82 chr=79"};
    EXPECT_EQ(keyEventsOnceThere(*machine, a, expected.size()), expected);
    EXPECT_EQ(keyEventsOnceThere(*machine, c, expected.size()), expected);
}

TEST_P(MachineSuite, AKeyRegistrationForAnotherThreadIsRefused) {
    if (!machine->has(Capability::OutsideMessages)) GTEST_SKIP() << "no messages from outside on this machine";
    const std::string a = startKeyClient(*machine), b = startKeyClient(*machine);
    ASSERT_FALSE(a.empty() || b.empty()) << ::testing::PrintToString(machine->consoleLines());
    ASSERT_TRUE(machine->sendMessage(b, kClientUnregister, {}));
    ASSERT_TRUE(machine->waitConsoleLine("^key_client\\[" + b + "\\] unregistered=1$", kLineSeconds));

    ASSERT_TRUE(machine->sendMessage(a, kClientForge, {"0x" + b}));  // a registers b's thread
    EXPECT_TRUE(machine->waitConsoleLine("^key_client\\[" + a + "\\] forge reply arg1=1$", kLineSeconds));
    // Its own thread: a second registration, answered 0, so it gets each event twice.
    ASSERT_TRUE(machine->sendMessage(a, kClientForge, {"0x" + a}));
    EXPECT_TRUE(machine->waitConsoleLine("^key_client\\[" + a + "\\] forge reply arg1=0$", kLineSeconds));

    ASSERT_TRUE(machine->pressKey("k"));
    EXPECT_EQ(keyEventsOnceThere(*machine, a, 4),
              (std::vector<std::string>{"key=4b mod=81 chr=6b", "key=4b mod=81 chr=6b", "key=4b mod=82 chr=6b",
                                        "key=4b mod=82 chr=6b"}));
    EXPECT_TRUE(keyEvents(*machine, b).empty());
}

// pci_probe looks for the network card and for a second device; for each it
// prints the slot, base address register 0 with its flag bits and the
// interrupt line as the machine has them, or that it is not there.
TEST_P(MachineSuite, PciProbeFindsTheDevicesWhereTheMachineHasThem) {
    ASSERT_TRUE(machine->has(Capability::PciQuery));
    const std::vector<PciDevice> bus = machine->pciDevices();
    ASSERT_FALSE(bus.empty());
    std::vector<std::string> expected;
    struct Wanted {
        unsigned vendor, device;
    };
    for (const Wanted w : {Wanted{0x10EC, 0x8029}, Wanted{0x10AA, 0x80AA}}) {
        const PciDevice* found = nullptr;
        for (const PciDevice& d : bus)
            if (d.vendor == w.vendor && d.device == w.device && found == nullptr) found = &d;
        if (found == nullptr) {
            expected.push_back("Device Not Exist!! ");
            continue;
        }
        char base[32], irq[32];
        snprintf(base, sizeof base, "BaseAd=%x", found->bar0);
        snprintf(irq, sizeof irq, "IrqLine=%x", found->irq);
        expected.insert(expected.end(), {"DeviceNo=" + std::to_string(found->slot), base, irq});
    }
    // Both machines have the card in slot 3 and no second device.
    ASSERT_EQ(expected.size(), 4u);
    EXPECT_EQ(expected[0], "DeviceNo=3");
    EXPECT_EQ(expected[3], "Device Not Exist!! ");

    const StartResult started = machine->start("/APPS/pci_probe");
    ASSERT_TRUE(started.ok) << started.error;
    ASSERT_TRUE(machine->waitConsoleLine("^pci_probe\\[" + started.tid + "\\] Device Not Exist!! $", kLineSeconds))
        << ::testing::PrintToString(machine->consoleLines());
    EXPECT_EQ(machine->programLines("pci_probe"), expected);
    EXPECT_EQ(machine->waitEndStatus(started.tid, kLineSeconds), "0");
}

namespace {

// pci_probe's lines once it has ended with status 0.
std::vector<std::string> probeLinesOf(MachineDriver& machine) {
    const StartResult started = machine.start("/APPS/pci_probe");
    EXPECT_TRUE(started.ok) << started.error;
    if (!started.ok) return {};
    EXPECT_EQ(machine.waitEndStatus(started.tid, kLineSeconds), "0");
    return machine.programLines("pci_probe");
}

}  // namespace

TEST_P(MachineSuite, PciProbeFindsTheDevicesOfTheBoardWhereTheyAre) {
    if (!machine->has(Capability::PciBoards)) GTEST_SKIP() << "this machine's PCI bus is fixed";
    BootOptions bare;
    bare.defaultPci = false;
    const std::unique_ptr<MachineDriver> empty = bootAnother(bare);
    ASSERT_TRUE(empty->booted()) << empty->bootError();
    EXPECT_TRUE(empty->pciDevices().empty());
    EXPECT_EQ(probeLinesOf(*empty), (std::vector<std::string>{"Device Not Exist!! ", "Device Not Exist!! "}));

    BootOptions board = bare;
    board.pciDevices = {"7:10ec:8029:e001:5", "1a:10aa:80aa:fe000000:9"};
    const std::unique_ptr<MachineDriver> added = bootAnother(board);
    ASSERT_TRUE(added->booted()) << added->bootError();
    EXPECT_EQ(probeLinesOf(*added), (std::vector<std::string>{"DeviceNo=7", "BaseAd=e001", "IrqLine=5", "DeviceNo=26",
                                                              "BaseAd=fe000000", "IrqLine=9"}));
}

namespace {

// The bits of a screendump's 0xRRGGBB that a mode of this depth keeps.
uint32_t depthMask(int bpp) { return bpp == 16 ? 0xF8FCF8u : 0xFFFFFFu; }

// The bytes a mode of this depth stores for a pixel of 0xRRGGBB, in
// address order; their number.
int storedBytes(uint32_t rgb, int bpp, uint8_t (&bytes)[3]) {
    if (bpp == 16) {
        const uint32_t v = (rgb >> 19 & 0x1F) << 11 | (rgb >> 10 & 0x3F) << 5 | (rgb >> 3 & 0x1F);
        bytes[0] = static_cast<uint8_t>(v);
        bytes[1] = static_cast<uint8_t>(v >> 8);
        return 2;
    }
    // Blue, green, red; a 32-bit mode's fourth byte is not the picture's.
    bytes[0] = static_cast<uint8_t>(rgb);
    bytes[1] = static_cast<uint8_t>(rgb >> 8);
    bytes[2] = static_cast<uint8_t>(rgb >> 16);
    return 3;
}

// vantrel_screen's frames as the engine draws them here, one after another,
// as 0xRRGGBB pixels of the top-left 256 x 256: scene 1 for 300 frames,
// then each next scene for 600.
class EngineFrames {
public:
    // Frame 0 is what the screen showed before the program started.
    explicit EngineFrames(const Image& before) : current_(kPixels), previous_(kPixels), view_(Vantrel::VIEW_BYTES) {
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) current_[y * kSide + x] = before.pixel(x, y);
        Vantrel::clearBoard();
        Vantrel::makeScene(1);
    }

    void next() {
        previous_.swap(current_);
        Vantrel::scrollBoard();
        Vantrel::renderView(view_.data());
        for (int i = 0; i < kPixels; ++i) {
            const uint8_t* p = &view_[i * 4];  // blue, green, red, a fourth byte
            current_[i] = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
        }
        ++index_;
        if (--countdown_ > 0) return;
        countdown_ = 600;
        scene_ = (scene_ + 1) % Vantrel::SCENE_COUNT;
        Vantrel::makeScene(scene_);
    }

    // Whether the screen's corner at this depth shows the current frame, or
    // the current frame drawn down to some byte over the one before: the
    // program writes the frame in address order, row by row, and a machine
    // held still (QEMU stopped between two bytes of a copy) may catch it in
    // the middle of a pixel. Row by row from the top equal to this frame,
    // then one row whose stored bytes are this frame's up to some byte and
    // the frame before's after it, then the frame before.
    bool shownOn(const Image& screen, int bpp) const {
        const uint32_t mask = depthMask(bpp);
        int y = 0;
        for (; y < kSide && rowEquals(screen, y, current_, mask); ++y) {
        }
        if (y == kSide) return true;
        bool pastTheCut = false;
        for (int x = 0; x < kSide; ++x) {
            uint8_t shown[3], now[3], before[3];
            const int n = storedBytes(screen.pixel(x, y) & mask, bpp, shown);
            storedBytes(current_[y * kSide + x] & mask, bpp, now);
            storedBytes(previous_[y * kSide + x] & mask, bpp, before);
            for (int i = 0; i < n; ++i) {
                pastTheCut = pastTheCut || shown[i] != now[i];
                if (pastTheCut && shown[i] != before[i]) return false;
            }
        }
        for (++y; y < kSide; ++y)
            if (!rowEquals(screen, y, previous_, mask)) return false;
        return true;
    }

    long index() const { return index_; }

    // The rows of the screen's corner that match neither the current frame
    // nor the one before, as ranges ("17-31 60"); their number in count.
    std::string rowsOfNeither(const Image& screen, uint32_t mask, int* count) const {
        std::string rows;
        *count = 0;
        int first = -1;
        for (int y = 0; y <= kSide; ++y) {
            const bool neither =
                y < kSide && !rowEquals(screen, y, current_, mask) && !rowEquals(screen, y, previous_, mask);
            *count += neither;
            if (neither && first < 0) first = y;
            if (neither || first < 0) continue;
            rows += (rows.empty() ? "" : " ") + std::to_string(first) + (y - 1 > first ? "-" + std::to_string(y - 1) : "");
            first = -1;
        }
        return rows;
    }

private:
    static constexpr int kSide = Vantrel::VIEW_SIZE, kPixels = kSide * kSide;

private:
    static bool rowEquals(const Image& screen, int y, const std::vector<uint32_t>& frame, uint32_t mask) {
        for (int x = 0; x < kSide; ++x)
            if ((screen.pixel(x, y) & mask) != (frame[y * kSide + x] & mask)) return false;
        return true;
    }

    std::vector<uint32_t> current_, previous_;
    std::vector<uint8_t> view_;
    long index_ = 0;
    int scene_ = 1;
    int countdown_ = 300;
};


// Pixels outside the top-left 256 x 256 that differ between two screens.
int changedOutsideTheCorner(const Image& a, const Image& b) {
    int changed = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (x >= Vantrel::VIEW_SIZE || y >= Vantrel::VIEW_SIZE) changed += a.pixel(x, y) != b.pixel(x, y);
    return changed;
}

// Where dump shows no frame of the engine: the frame from `from` on whose
// rows it matches best, and the rows it matches neither that frame nor the
// one before in.
std::string nearestFrame(const Image& before, const Image& dump, uint32_t mask, long from) {
    EngineFrames frames(before);
    while (frames.index() < from) frames.next();
    long best = -1;
    int fewest = Vantrel::VIEW_SIZE + 1;
    std::string rows;
    for (long end = from + 2000; frames.index() < end; frames.next()) {
        int count = 0;
        const std::string r = frames.rowsOfNeither(dump, mask, &count);
        if (count < fewest) {
            fewest = count;
            best = frames.index();
            rows = r;
        }
    }
    return "nearest frame " + std::to_string(best) + ", rows matching neither it nor the one before: " + rows;
}

// vantrel_screen on a machine at this depth: screendumps of its first
// frames, each equal (cut at most at one byte between two neighbours) to a frame of
// the engine run here, in order, and nothing outside the corner touched.
void expectEngineFramesOnScreen(MachineDriver& machine, int bpp) {
    SCOPED_TRACE(std::to_string(bpp) + " bpp");
    // The screen as the boot leaves it, the shell's band drawn.
    ASSERT_TRUE(bandShows(machine, "", 0, ""));
    Image before;
    ASSERT_TRUE(machine.screendump(before));
    const StartResult started = machine.start("/APPS/vantrel_screen");
    ASSERT_TRUE(started.ok) << started.error;

    // Frames come faster than a screendump reads the screen, so the
    // program is held still for each dump, a while apart, once it draws.
    bool drawn = false;
    const long long deadline = monotonicMs() + kLineSeconds * 1000LL;
    while (!drawn && monotonicMs() < deadline) {
        Image screen;
        ASSERT_TRUE(machine.screendump(screen));
        for (int y = 0; y < Vantrel::VIEW_SIZE && !drawn; ++y)
            for (int x = 0; x < Vantrel::VIEW_SIZE && !drawn; ++x) drawn = screen.pixel(x, y) != before.pixel(x, y);
        if (!drawn) usleep(20 * 1000);
    }
    ASSERT_TRUE(drawn) << "vantrel_screen drew nothing in time";
    std::vector<Image> dumps(3);
    for (Image& screen : dumps) {
        ASSERT_TRUE(machine.holdProgram(started.tid, true));
        const bool dumped = machine.screendump(screen);
        ASSERT_TRUE(machine.holdProgram(started.tid, false));
        ASSERT_TRUE(dumped);
        ASSERT_EQ(screen.width, before.width);
        ASSERT_EQ(screen.height, before.height);
        usleep(100 * 1000);
    }

    // Frames are searched from the last one found, as the dumps came in
    // order; a dump that shows none is told with where it differs, and the
    // next is searched from the last one found again.
    constexpr long kFramesSearched = 200000;  // past the last one found
    long found = 0;
    for (size_t i = 0; i < dumps.size(); ++i) {
        EngineFrames frames(before);
        while (frames.index() < found) frames.next();
        while (!frames.shownOn(dumps[i], bpp) && frames.index() < found + kFramesSearched) frames.next();
        if (frames.index() < found + kFramesSearched)
            found = frames.index();
        else
            ADD_FAILURE() << "dump " << i << " shows no frame of the engine from frame " << found << " on; "
                          << nearestFrame(before, dumps[i], depthMask(bpp), found);
        EXPECT_GT(frames.index(), 0) << "dump " << i;
        EXPECT_EQ(changedOutsideTheCorner(before, dumps[i]), 0) << "dump " << i;
    }
    EXPECT_TRUE(isAlive(machine.process(started.tid))) << "vantrel_screen ended";
}

}  // namespace

TEST_P(MachineSuite, VantrelScreenShowsTheEnginesFramesInTheTopLeftCorner) { expectEngineFramesOnScreen(*machine, 32); }

TEST_P(MachineSuite, VantrelScreenShowsTheEnginesFramesAtEveryDepthItTakes) {
    if (!machine->has(Capability::ScreenModes)) GTEST_SKIP() << "this machine boots at 32 bpp only";
    for (int bpp : {16, 24}) {
        BootOptions options;
        options.bpp = bpp;
        const std::unique_ptr<MachineDriver> m = bootAnother(options);
        ASSERT_TRUE(m->booted()) << m->bootError();
        expectEngineFramesOnScreen(*m, bpp);
    }
}

TEST_P(MachineSuite, VantrelScreenRefusesLowDepthsAndEndsWithMinusOne) {
    if (!machine->has(Capability::ScreenModes)) GTEST_SKIP() << "this machine boots at 32 bpp only";
    for (int bpp : {8, 15}) {
        SCOPED_TRACE(std::to_string(bpp) + " bpp");
        BootOptions options;
        options.bpp = bpp;
        const std::unique_ptr<MachineDriver> m = bootAnother(options);
        ASSERT_TRUE(m->booted()) << m->bootError();
        const StartResult started = m->start("/APPS/vantrel_screen");
        ASSERT_TRUE(started.ok) << started.error;
        const std::string status = m->waitEndStatus(started.tid, kLineSeconds);
        EXPECT_TRUE(status == "-1" || status == "255") << status;
        EXPECT_EQ(m->programLines("vantrel_screen"),
                  (std::vector<std::string>{"user mode screen (x, y) = (800, 600) " + std::to_string(bpp) + "bpp",
                                            "sorry, this demo needs 16bpp or higher Video mode"}));
    }
}

TEST_P(MachineSuite, TheKeyboardServerPrintsATextHandedOverInASharedRegion) {
    const StartResult started = machine->start("/TESTS/share_sender");
    ASSERT_TRUE(started.ok) << started.error;
    EXPECT_TRUE(
        machine->waitConsoleLine("^share_sender\\[" + started.tid + "\\] share_sender: sent, result 0$", kLineSeconds));
    EXPECT_TRUE(
        machine->waitConsoleLine("^keyboard_server\\[[0-9a-f]+\\] \\[share!\\]a text from share_sender$", kLineSeconds))
        << ::testing::PrintToString(machine->consoleLines());
}

TEST_P(MachineSuite, AMissingProgramShowsFileNotFoundInTheBand) {
    Image screen;
    ASSERT_TRUE(machine->screendump(screen));
    EXPECT_EQ(screen.width, 800);
    EXPECT_EQ(screen.height, 600);
    EXPECT_TRUE(bandShows(*machine, "", 0, ""));
    ASSERT_TRUE(machine->typeText("nosuch\n"));
    EXPECT_TRUE(bandShows(*machine, "", 0, "File not found"));
}

TEST_P(MachineSuite, ChshHandsTheConsoleToVormix) {
    ASSERT_TRUE(machine->typeText("chsh"));
    ASSERT_TRUE(bandShows(*machine, "chsh", 4, ""));
    ASSERT_TRUE(machine->pressKey("ret"));

    // The old shell ends with status 0 once the new one is ready.
    EXPECT_EQ(machine->waitEndStatus(machine->process("shell_server").tid, kLineSeconds), "0")
        << ::testing::PrintToString(machine->processes());
    EXPECT_TRUE(isAlive(machine->process("VORMIX.EX2"))) << machine->process("VORMIX.EX2").state;

    // The new shell has the keys now.
    ASSERT_TRUE(machine->typeText("ab"));
    ASSERT_TRUE(machine->pressKey("left"));
    EXPECT_TRUE(bandShows(*machine, "ab", 1, ""));
    ASSERT_TRUE(machine->pressKey("ret"));
    EXPECT_TRUE(bandShows(*machine, "", 0, "File not found"));
}

TEST_P(MachineSuite, ScanCodesFromTheControllerReachTheShell) {
    if (!machine->has(Capability::ScanCodes)) GTEST_SKIP() << "no raw keyboard-controller bytes on this machine";
    // "t" down and up, then a left Shift held around "a".
    ASSERT_TRUE(machine->sendScanCodes({0x14, 0x94, 0x2A, 0x1E, 0x9E, 0xAA}));
    EXPECT_TRUE(bandShows(*machine, "tA", 2, ""));
}

// Windows (kelvo's and vantrel_gui's, moved and closed with the pointer)
// join the suite here behind Capability::Windows, once the PC has them;
// until then their tests run on the hosted machine (tests/kelvo, tests/forms).

namespace {

// Regular expressions; TID stands for the program's thread.
struct Misbehaviour {
    const char* program;
    const char* firstLine;   // its console line before it misbehaves
    const char* status;      // how the process table shows its end; null: the machine's null-read status
    const char* logLine;     // a kernel log line it leaves, or null
    bool floodsTheKeyboard;  // the keys need Capability::LevelTriggeredLines
};

const Misbehaviour kMisbehaviours[] = {
    {"port_toucher", "reading port", "general protection fault", nullptr, false},
    {"null_deref", "reading address 0", nullptr, nullptr, false},
    // The flooder ends by itself after a few seconds.
    {"key_flooder", "flooding keyboard_server", "0",
     "^key_flooder\\[TID\\] key_flooder: ends after [0-9]+ messages, [0-9]+ refused by a full mailbox$", true},
};

}  // namespace

TEST_P(MachineSuite, EachMisbehavingProgramEndsAloneAndTheShellGoesOn) {
    const char* const system[] = {"MONITOR.BIN", "keyboard_server", "shell_server"};
    std::vector<std::string> systemTids;
    for (const char* name : system) systemTids.push_back(machine->process(name).tid);

    for (const Misbehaviour& m : kMisbehaviours) {
        SCOPED_TRACE(m.program);
        const size_t from = machine->consoleLines().size();
        const StartResult started = machine->start(std::string("/TESTS/") + m.program);
        ASSERT_TRUE(started.ok) << started.error;
        const std::string tag = std::string("^") + m.program + "\\[" + started.tid + "\\] " + m.program + ": ";
        ASSERT_TRUE(machine->waitConsoleLine(tag + m.firstLine, kLineSeconds, from));
        // Keys typed meanwhile start a program from the shell.
        const bool typing = !m.floodsTheKeyboard || machine->has(Capability::LevelTriggeredLines);
        if (typing) {
            ASSERT_TRUE(machine->typeText("tape_demo\n"));
        }

        EXPECT_EQ(machine->waitEndStatus(started.tid, 120), m.status ? m.status : GetParam().nullReadStatus);
        if (m.logLine) {
            const std::vector<std::string> log = machine->kernelLog();
            EXPECT_TRUE(anyMatches(log, withThread(m.logLine, started.tid))) << ::testing::PrintToString(log);
        }
        EXPECT_FALSE(anyMatches(machine->programLines(m.program), "still running"));
        if (typing) {
            EXPECT_TRUE(machine->waitConsoleLine(tapeDemoLastLine(), kLineSeconds, from));
        }
        for (size_t i = 0; i < systemTids.size(); ++i) {
            const ProcessRow row = machine->process(systemTids[i]);
            EXPECT_TRUE(isAlive(row)) << system[i] << ": " << row.state;
        }
    }
    // And once they have all gone.
    const size_t from = machine->consoleLines().size();
    ASSERT_TRUE(machine->typeText("tape_demo\n"));
    EXPECT_TRUE(machine->waitConsoleLine(tapeDemoLastLine(), kLineSeconds, from));
}

}  // namespace tarntest
