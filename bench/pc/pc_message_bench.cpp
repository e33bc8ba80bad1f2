// Boots the Tarn PC in QEMU, runs msg_bench from the test console and prints
// its figures: the message round trip between two processes beside the null
// system call, in the guest's cycles (RDTSC).
#include <stdio.h>

#include <regex>
#include <string>

#include "tests/pc/pc_machine.h"

int main() {
    tarntest::PcMachine machine;
    if (!machine.booted()) {
        fprintf(stderr, "pc_message_bench: the PC did not boot: %s\n", machine.bootError().c_str());
        return 1;
    }
    const tarntest::StartResult started = machine.start("/TESTS/msg_bench");
    if (!started.ok) {
        fprintf(stderr, "pc_message_bench: start /TESTS/msg_bench: %s\n", started.error.c_str());
        return 1;
    }
    const std::string tag = "^msg_bench\\[" + started.tid + "\\] msg_bench: ";
    if (!machine.waitConsoleLine(tag, 300)) {
        fprintf(stderr, "pc_message_bench: no result from msg_bench\n");
        return 1;
    }
    const std::regex result(tag + "null=([0-9]+) roundtrip=([0-9]+) ratio=([0-9.]+)$");
    for (const std::string& line : machine.consoleLines()) {
        std::smatch m;
        if (!std::regex_search(line, m, result)) continue;
        const unsigned long trip = std::stoul(m[2]);
        printf("PC (QEMU, TCG), guest cycles by RDTSC, median of 31 batches of 256:\n");
        printf("  null system call (SYS_NULL)            %8s\n", m[1].str().c_str());
        printf("  message round trip, two processes      %8lu  (one way about %lu)\n", trip, trip / 2);
        printf("  ratio round trip / null system call    %8s\n", m[3].str().c_str());
        // Under TCG every guest instruction is emulated and the time-stamp
        // counter runs at the host's rate, so the cycles are the emulator's;
        // the ratio carries over to hardware better than the cycles do.
        printf("  one way is %.0f times a few hundred (300) cycles\n", trip / 2 / 300.0);
        return 0;
    }
    for (const std::string& line : machine.programLines("msg_bench"))
        fprintf(stderr, "pc_message_bench: msg_bench says: %s\n", line.c_str());
    return 1;
}
