// The first-program guide's example, as the guide has it, started from the
// added programs folder as /APPS/hello: its greeting and its message to
// itself reach the console.
#include <gtest/gtest.h>

#include <memory>

#if TARN_GUIDE_MACHINE_HOSTED
#include "tests/pc/hosted_machine.h"
#else
#include "tests/pc/pc_machine.h"
#endif

namespace tarntest {
namespace {

std::unique_ptr<MachineDriver> bootMachine() {
#if TARN_GUIDE_MACHINE_HOSTED
    BootOptions options;
    options.extraArgs = {"--apps", TARN_GUIDE_APPS};
    return std::make_unique<HostedMachine>(options, 30);
#else
    PcBootOptions options;
    options.rootArchive = PcMachine::imageDir() + "/root-guide.tar";
    return std::make_unique<PcMachine>(options);
#endif
}

TEST(GuideExample, RunsAsTheGuideSays) {
    auto machine = bootMachine();
    ASSERT_TRUE(machine->booted()) << machine->bootError();
    const size_t before = machine->consoleLines().size();
    const StartResult started = machine->start("/APPS/hello");
    ASSERT_TRUE(started.ok) << started.error;
    EXPECT_TRUE(machine->waitConsoleLine("hello.*Hello from my first Tarn program", 20, before));
    EXPECT_TRUE(machine->waitConsoleLine("hello.*message 42 \\(argument 7\\) from thread [0-9a-f]+: a note to myself",
                                         20, before));
    EXPECT_EQ(machine->waitEndStatus(started.tid, 20), "0");
}

#if TARN_GUIDE_MACHINE_HOSTED
// How programs are confined, as the kernel log says it at boot.
std::string confinement(MachineDriver& machine) {
    for (const std::string& line : machine.kernelLog())
        if (line.find("programs run") != std::string::npos) return line;
    return "(no word of confinement)";
}

TEST(GuideExample, AnAddedProgramsFolderKeepsProgramsConfinedAsBefore) {
    HostedMachine plain;
    ASSERT_TRUE(plain.booted()) << plain.bootError();
    auto added = bootMachine();
    ASSERT_TRUE(added->booted()) << added->bootError();
    EXPECT_EQ(confinement(*added), confinement(plain));
}
#endif

}  // namespace
}  // namespace tarntest
