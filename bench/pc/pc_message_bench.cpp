// Boots the Tarn PC in QEMU, runs msg_bench from the test console and prints
// its figures: the message round trip between two processes beside the null
// system call and the kernel's own measure of one page-directory reload, in
// the guest's cycles (RDTSC).
#include <stdio.h>

#include <regex>
#include <string>

#include "bench/table_row.h"
#include "tests/pc/pc_machine.h"

namespace {

// The kernel measures one page-directory reload as it starts, in the same
// boot, and logs it.
unsigned long reloadCycles(tarntest::PcMachine& machine) {
    const std::regex line("page-directory reload: ([0-9]+) cycles");
    for (const std::string& l : machine.kernelLog()) {
        std::smatch m;
        if (std::regex_search(l, m, line)) return std::stoul(m[1]);
    }
    return 0;
}

// The row of the targets' table: one way against a null call plus one
// reload, both measured in this boot.
void printMessageRow(double oneWay, unsigned long null, unsigned long reload) {
    constexpr double kTarget = 1.5;
    const char* const row = "PC: one-way message vs null system call + one CR3 reload, guest cycles";
    if (null == 0 || reload == 0) {
        printTableRow(row, "<= 1.5x", reload == 0 ? "no reload figure in the kernel log" : "no null-call figure",
                      false);
        return;
    }
    const double ratio = oneWay / static_cast<double>(null + reload);
    char figure[96];
    snprintf(figure, sizeof figure, "%.2fx (%.0f vs %lu + %lu)", ratio, oneWay, null, reload);
    printTableRow(row, "<= 1.5x", figure, ratio <= kTarget);
}

}  // namespace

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
    const std::regex result(tag + "null=([0-9]+) roundtrip=([0-9]+) ratio=([0-9.]+) split=([0-9]+)$");
    for (const std::string& line : machine.consoleLines()) {
        std::smatch m;
        if (!std::regex_search(line, m, result)) continue;
        const unsigned long null = std::stoul(m[1]), trip = std::stoul(m[2]), split = std::stoul(m[4]);
        const unsigned long reload = reloadCycles(machine);
        printf("PC (QEMU, TCG), guest cycles by RDTSC, median of 31 batches of 256:\n");
        printf("  null system call (SYS_NULL)            %8lu\n", null);
        printf("  page-directory reload (CR3), by kernel %8lu\n", reload);
        printf("  message round trip, two processes      %8lu  (one way about %lu)\n", trip, trip / 2);
        printf("    (request and wait for the answer as one call; as a send, then a receive: %lu)\n", split);
        printf("  ratio round trip / null system call    %8s\n", m[3].str().c_str());
        if (null != 0) printf("  ratio one way / null system call       %8.2f\n", trip / 2.0 / null);
        if (reload != 0) printf("  ratio one way / CR3 reload             %8.2f\n", trip / 2.0 / reload);
        // Under TCG every guest instruction is emulated and the time-stamp
        // counter runs at the host's rate, so the cycles are the emulator's;
        // the ratio carries over to hardware better than the cycles do.
        printf("  one way is %.0f times a few hundred (300) cycles\n", trip / 2 / 300.0);
        printMessageRow(trip / 2.0, null, reload);
        return 0;
    }
    for (const std::string& line : machine.programLines("msg_bench"))
        fprintf(stderr, "pc_message_bench: msg_bench says: %s\n", line.c_str());
    return 1;
}
