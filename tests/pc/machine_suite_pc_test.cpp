// The machine suite on the Tarn PC in QEMU.
#include "tests/pc/machine_suite.h"
#include "tests/pc/pc_machine.h"

namespace tarntest {
namespace {

std::unique_ptr<MachineDriver> bootPc(const BootOptions& options) {
    PcBootOptions pc;
    pc.bpp = options.bpp;
    return std::make_unique<PcMachine>(pc);
}

INSTANTIATE_TEST_SUITE_P(Pc, MachineSuite, ::testing::Values(MachineKind{"pc", bootPc, "page fault at 0x00000000"}),
                         machineKindName);

}  // namespace
}  // namespace tarntest
