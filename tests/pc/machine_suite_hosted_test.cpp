// The machine suite on the hosted Tarn machine.
#include "tests/pc/hosted_machine.h"
#include "tests/pc/machine_suite.h"

namespace tarntest {
namespace {

std::unique_ptr<MachineDriver> bootHosted() { return std::make_unique<HostedMachine>(); }

INSTANTIATE_TEST_SUITE_P(Hosted, MachineSuite,
                         ::testing::Values(MachineKind{"hosted", bootHosted, "signal 11 (Segmentation fault)"}),
                         machineKindName);

}  // namespace
}  // namespace tarntest
