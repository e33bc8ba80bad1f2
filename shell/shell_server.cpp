/*
 * Turns key messages into edits of one working line and launches that line on Enter. run registers
 * for keys, sends the ready notice, draws the console and opens the history with an empty entry;
 * then it handles one key press at a time and redraws both text rows. The newest history entry is
 * kept open for the line being typed. A completed shell change sets exitRequested, which ends the
 * loop and leads to shutDown.
 */
#include "shell/shell_server.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/key_info.h"
#include "platform/message.h"
#include "platform/programs.h"
#include "shell/command_launcher.h"
#include "shell/console_view.h"

uint8_t exitRequested = 0;

namespace {

constexpr int KEYBOARD_SERVER = 1;
const char kReplacementShell[] = "/SERVERS/VORMIX.EX2";
const char kShellChangedMessage[] = "Change shell to VORMIX.EX2";

bool isShellChange(const char* text) { return strcmp(text, "CHSH") == 0 || strcmp(text, "chsh") == 0; }

}  // namespace

ShellServer::ShellServer() : line(), history(), resultMessage() {}

ShellServer::~ShellServer() {}

void ShellServer::run() {
    startUp();
    ConsoleView view;
    view.drawConsole();
    openHistory();

    MessageInfo message;
    while (exitRequested == 0) {
        if (TarnAPI::Message::receive(&message) != 0) continue;
        if ((message.arg2 & KEYMOD_DOWN) == 0) continue;
        onKey(message.arg1, message.arg2, message.arg3);
        view.drawInputLine(TarnAPI::CString(line.getText()));
        // Drawn after the input row, whose black fill covers rows 0 to 20 of the band and so wipes
        // the cursor bar at rows 18 and 19.
        if (exitRequested == 0) view.drawCursor(line.getCursor());
        view.drawMessage(TarnAPI::CString(resultMessage));
    }

    shutDown();
}

void ShellServer::startUp() {
    if (tarnapi_register_to_server(KEYBOARD_SERVER, 1) == 0) {
        printf("Shell: key regist error\n");
        exit(1);
    }
    uint32_t thread = TarnAPI::Message::lookupMainThread("INIT");
    if (thread == THREAD_NONE) thread = TarnAPI::System::getParentThreadID();
    if (thread == THREAD_NONE) {
        printf("ShellServer:INIT not found\n");
        exit(1);
    }
    if (TarnAPI::Message::send(thread, MSG_READY, 0, 0, 0, nullptr) != 0) printf("ShellServer:INIT error\n");
}

void ShellServer::shutDown() {
    if (tarnapi_register_to_server(KEYBOARD_SERVER, 0) == 0) printf("Shell: key unregist error\n");
}

void ShellServer::openHistory() { history.add(InputLine(line)); }

int ShellServer::onKey(uint32_t keycode, uint32_t modifiers, uint32_t charcode) {
    switch (keycode) {
    case KEY_BACKSPACE: line.deleteBackward(); break;
    case KEY_ENTER: enterCommand(); break;
    case KEY_LEFT: line.moveCursor(CURSOR_LEFT); break;
    case KEY_UP: stepHistory(HISTORY_OLDER); break;
    case KEY_RIGHT: line.moveCursor(CURSOR_RIGHT); break;
    case KEY_DOWN: stepHistory(HISTORY_NEWER); break;
    default:
        if (modifiers & KEYMOD_CHAR) {
            const char c = static_cast<char>(charcode & 0xFF);
            line.insertText(TarnAPI::CString(&c, 1));
        }
        break;
    }
    return 0;
}

void ShellServer::stepHistory(int32_t selector) {
    // Saves the edits into the entry being left before select moves current, so stepping back
    // shows them again.
    history.replaceCurrent(InputLine(line));
    line = history.select(selector);
}

void ShellServer::enterCommand() {
    if (line.getLength() == 0) return;
    if (isShellChange(line.getChars())) {
        changeShell();
    } else {
        showResult(launchCommand(line));
    }
    storeEnteredLine();
}

void ShellServer::changeShell() {
    const int result = tarnapi_call_process_execute_file(kReplacementShell, 1);
    if (result != 0) {
        showResult(result);
        return;
    }
    // Everything but the new shell's readiness notice is dropped meanwhile,
    // key events included.
    MessageInfo message;
    for (;;) {
        if (TarnAPI::Message::receive(&message) != 0) continue;
        if (message.code == MSG_READY) break;
    }
    exitRequested = 1;
    resultMessage = kShellChangedMessage;
}

void ShellServer::storeEnteredLine() {
    // Selecting the newest entry also makes it current, so replaceCurrent below fills the open
    // empty entry. It holds text when an unfinished line was left with Up: type abc, press Up,
    // then Enter, and the recalled line is added after abc.
    const InputLine newest = history.select(HISTORY_NEWEST);
    if (newest.getLength() != 0) {
        history.add(InputLine(line));
    } else {
        history.replaceCurrent(InputLine(line));
    }
    line.clear();
    // Opens the next empty entry, which counts towards the history's capacity like the others.
    history.add(InputLine(line));
}

void ShellServer::showResult(int32_t code) { resultMessage = resultMessageText(code); }
