// Boots the Tarn PC in QEMU, runs vantrel_frames from the test console and
// prints the engine's guest cycles per frame with each kernel set the
// emulated processor runs (the plain one and SSE2 on QEMU's default CPU),
// and the plain set's cycles over the widest set's.
#include <stdio.h>

#include <regex>
#include <string>

#include "tests/pc/pc_machine.h"

int main() {
    tarntest::PcMachine machine;
    if (!machine.booted()) {
        fprintf(stderr, "vantrel_pc_frames_bench: the PC did not boot: %s\n", machine.bootError().c_str());
        return 1;
    }
    const tarntest::StartResult started = machine.start("/TESTS/vantrel_frames");
    if (!started.ok) {
        fprintf(stderr, "vantrel_pc_frames_bench: start /TESTS/vantrel_frames: %s\n", started.error.c_str());
        return 1;
    }
    const std::string tag = "^vantrel_frames\\[" + started.tid + "\\] vantrel_frames: ";
    if (!machine.waitConsoleLine(tag + "done", 600)) {
        fprintf(stderr, "vantrel_pc_frames_bench: no result from vantrel_frames\n");
        return 1;
    }
    const std::regex setLine(tag + "set=([a-z0-9]+) cycles=([0-9]+)$");
    const std::regex doneLine(tag + "done ratio=([0-9.]+)$");
    printf(
        "Vantrel engine on the PC (QEMU, TCG), guest cycles per frame by RDTSC, scenes 0-5,\n"
        "fastest of 3 rounds of 16 frames a scene, per kernel set:\n");
    for (const std::string& line : machine.consoleLines()) {
        std::smatch m;
        if (std::regex_search(line, m, setLine))
            printf("  %-8s %10s cycles/frame\n", m[1].str().c_str(), m[2].str().c_str());
        else if (std::regex_search(line, m, doneLine))
            printf("  plain / widest set: %sx\n", m[1].str().c_str());
    }
    return 0;
}
