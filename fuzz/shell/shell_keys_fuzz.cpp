// Key sequences into the shell: after every key the cursor stays inside the
// line and the history within its bound; the redraw of the final state
// draws nothing outside the console band.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "platform/key_info.h"
#include "shell/console_view.h"
#include "shell/shell_server.h"
#include "tests/fakes/fake_platform.h"

namespace {

// Mostly the editing keys, so that lines grow, get recalled and are run.
const uint32_t kKeys[] = {KEY_BACKSPACE, KEY_ENTER, KEY_LEFT, KEY_UP, KEY_RIGHT, KEY_DOWN, 0x41, 0x20, 0x10};

// A framebuffer a little larger than the band's screen, so that a stray
// pixel right or below the band lands in memory that can be checked.
constexpr int kWidth = 832;
constexpr int kHeight = 608;
constexpr uint8_t kMark = 0x5A;
constexpr int kFirstCheckedRow = 540;

bool outsideBandUntouched(const FakePlatform& p) {
    for (int y = kFirstCheckedRow; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            if (x < 800 && y >= 560 && y < 600) continue;
            const uint8_t* px = &p.framebuffer[(static_cast<size_t>(y) * kWidth + x) * 4];
            if (px[0] != kMark || px[1] != kMark || px[2] != kMark || px[3] != kMark) return false;
        }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FakePlatform::reset();
    FakePlatform& p = FakePlatform::instance();
    p.screenWidth = kWidth;
    p.screenHeight = kHeight;
    // One framebuffer for all inputs; only the rows that are checked are marked again.
    static std::vector<uint8_t> framebuffer(static_cast<size_t>(kWidth) * kHeight * 4, kMark);
    p.framebuffer.swap(framebuffer);
    memset(&p.framebuffer[static_cast<size_t>(kFirstCheckedRow) * kWidth * 4], kMark,
           static_cast<size_t>(kHeight - kFirstCheckedRow) * kWidth * 4);
    exitRequested = 0;
    size_t at = 0;
    // Start results come from the input too; a shell change gets its notice.
    p.startResult = [&](const std::string&, int) { return at < size ? static_cast<int>(data[at] % 9) - 1 : 0; };
    p.onReceiveExhausted = [&p] { p.script(MSG_READY); };

    ShellServer shell;
    shell.openHistory();
    for (; at + 1 < size; at += 2) {
        const uint8_t k = data[at];
        const uint32_t keycode = kKeys[k % (sizeof kKeys / sizeof kKeys[0])];
        const uint32_t modifiers = KEYMOD_DOWN | ((k & 0x80) ? uint32_t{KEYMOD_CHAR} : 0u);
        const uint32_t charcode = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(data[at + 1])));
        shell.onKey(keycode, modifiers, charcode);
        const InputLine& line = shell.getLine();
        if (line.getCursor() < 0 || line.getCursor() > line.getLength()) abort();
        if (shell.getHistory().getCount() < 1 || shell.getHistory().getCount() > HISTORY_CAPACITY) abort();
        exitRequested = 0;
    }
    {
        ConsoleView view;
        view.drawConsole();
        view.drawInputLine(TarnAPI::CString(shell.getLine().getText()));
        view.drawCursor(shell.getLine().getCursor());
        view.drawMessage(TarnAPI::CString(shell.getResultMessage()));
    }
    if (!outsideBandUntouched(p)) abort();
    p.framebuffer.swap(framebuffer);
    return 0;
}
