// The cost of one key press in the shell: onKey plus the redraw of the input
// line, the cursor bar and the message line, on the memory framebuffer of the
// fake platform (the drawing code is the same one the machine runs).
// Measured side by side with the bare clearing of the two band parts, the
// floor any redraw pays. Prints each redraw's time against the 50 us budget
// and against that floor.
#include <benchmark/benchmark.h>
#include <stdio.h>

#include <map>
#include <string>

#include "platform/key_info.h"
#include "platform/screen.h"
#include "shell/console_view.h"
#include "shell/shell_server.h"
#include "tests/fakes/fake_platform.h"
#include "bench/shell/summary_reporter.h"

namespace {

constexpr double kBudgetMicroseconds = 50.0;
constexpr uint32_t kLetterKey = 0x41;

// Types length characters, then alternates one character and Backspace,
// so the line keeps its length while every iteration is a full key press.
void BM_KeyRedraw(benchmark::State& state) {
    FakePlatform::reset();
    const int length = static_cast<int>(state.range(0));
    ShellServer shell;
    shell.openHistory();
    ConsoleView view;
    view.drawConsole();
    for (int i = 0; i < length; ++i) shell.onKey(kLetterKey, KEYMOD_DOWN | KEYMOD_CHAR, 'A' + i % 26);
    const TarnAPI::CString message("Command excute");
    bool insert = true;
    for (auto _ : state) {
        if (insert)
            shell.onKey(kLetterKey, KEYMOD_DOWN | KEYMOD_CHAR, 'W');
        else
            shell.onKey(KEY_BACKSPACE, KEYMOD_DOWN, 0);
        insert = !insert;
        view.drawInputLine(TarnAPI::CString(shell.getLine().getText()));
        view.drawCursor(shell.getLine().getCursor());
        view.drawMessage(TarnAPI::CString(message));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_KeyRedraw)->Arg(0)->Arg(20)->Arg(91);

// The two fills every redraw starts with: 21 rows of input band, 18 of message band.
void BM_BandClear(benchmark::State& state) {
    FakePlatform::reset();
    TarnAPI::Screen screen;
    for (auto _ : state) {
        screen.fillRect16(0, 560, 800, 21, 0);
        screen.fillRect16(0, 582, 800, 18, 0);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BandClear);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto clear = reporter.microseconds.find("BM_BandClear");
    printf("\none key's redraw (onKey, input line, cursor bar, message line):\n");
    for (const auto& entry : reporter.microseconds) {
        if (entry.first.rfind("BM_KeyRedraw/", 0) != 0) continue;
        printf("  %-18s %8.2f us  = %.3f of the %.0f us budget", entry.first.c_str(), entry.second,
               entry.second / kBudgetMicroseconds, kBudgetMicroseconds);
        if (clear != reporter.microseconds.end() && clear->second > 0)
            printf("  = %.2f x the bare band clear (%.2f us)", entry.second / clear->second, clear->second);
        printf("\n");
    }
    benchmark::Shutdown();
    return 0;
}
