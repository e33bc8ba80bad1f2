// tarn-machine: boots the Tarn machine and runs its event loop.
#include <stdio.h>

#include "machine/kernel/machine.h"
#include "machine/kernel/machine_options.h"
#include "machine/kernel/stop_signal_watch.h"

#ifndef TARN_DEFAULT_ROOT
#define TARN_DEFAULT_ROOT "root"
#endif

int main(int argc, char** argv) {
    // Before any thread exists, so that all of them share the mask.
    tarn::StopSignalWatch::blockSignals();
    tarn::MachineOptions options;
    std::string error;
    if (!tarn::parseMachineOptions(argc, argv, options, error)) {
        fprintf(stderr, "tarn-machine: %s\n%s", error.c_str(), tarn::machineUsage().c_str());
        return 2;
    }
    if (options.help) {
        printf("%s", tarn::machineUsage().c_str());
        return 0;
    }
    if (options.root.empty()) options.root = TARN_DEFAULT_ROOT;
    setvbuf(stdout, nullptr, _IOLBF, 0);
    tarn::Machine machine(options);
    return machine.run();
}
