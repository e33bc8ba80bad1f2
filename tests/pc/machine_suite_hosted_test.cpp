// The machine suite on the hosted Tarn machine.
#include "tests/pc/hosted_machine.h"
#include "tests/pc/machine_suite.h"

namespace tarntest {
namespace {

// A program that reads through a null pointer dies of the signal; built
// with AddressSanitizer (as the whole asan preset is), the sanitizer takes
// the fault and ends it with status 1.
#if defined(__SANITIZE_ADDRESS__)
constexpr char kNullReadStatus[] = "1";
#else
constexpr char kNullReadStatus[] = "signal 11 (Segmentation fault)";
#endif

std::unique_ptr<MachineDriver> bootHosted(const BootOptions& options) {
    return std::make_unique<HostedMachine>(options);
}

INSTANTIATE_TEST_SUITE_P(Hosted, MachineSuite, ::testing::Values(MachineKind{"hosted", bootHosted, kNullReadStatus}),
                         machineKindName);

}  // namespace
}  // namespace tarntest
