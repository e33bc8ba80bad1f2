// The system-level machine tests, written once against the machine driver
// and run on every machine: each machine's test program instantiates
// MachineSuite with its own MachineKind.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/pc/machine_driver.h"

namespace tarntest {

struct MachineKind {
    const char* name;  // the instantiation's suffix: "hosted", "pc"
    std::unique_ptr<MachineDriver> (*boot)(const BootOptions& options);
    // How the process table shows a program that read through a null
    // pointer once it has ended: each machine says it its own way.
    const char* nullReadStatus;
};

class MachineSuite : public ::testing::TestWithParam<MachineKind> {
protected:
    void SetUp() override;

    // Another machine of the same kind, booted with these options, for a
    // test that needs more than the default one.
    std::unique_ptr<MachineDriver> bootAnother(const BootOptions& options) { return GetParam().boot(options); }

    std::unique_ptr<MachineDriver> machine;
};

// For INSTANTIATE_TEST_SUITE_P: names the tests after the machine.
std::string machineKindName(const ::testing::TestParamInfo<MachineKind>& info);

}  // namespace tarntest
