// The shell server: registers for key events, announces itself, draws its
// console and edits, recalls and runs command lines until a CHSH hands the
// console to another shell.
#pragma once

#include <stdint.h>

#include "platform/cstring.h"
#include "shell/command_history.h"
#include "shell/input_line.h"
#include "shell/server.h"

// Key codes the shell acts on (Windows virtual-key numbers).
constexpr uint32_t KEY_BACKSPACE = 8;
constexpr uint32_t KEY_ENTER = 13;
constexpr uint32_t KEY_LEFT = 37;
constexpr uint32_t KEY_UP = 38;
constexpr uint32_t KEY_RIGHT = 39;
constexpr uint32_t KEY_DOWN = 40;

// Set to 1 by a successful CHSH; the message loop ends when it is non-zero.
extern uint8_t exitRequested;

class ShellServer : public Server {
public:
    ShellServer();
    void run() override;
    ~ShellServer() override;

    // One key-down event: an edit, a history step or the Enter command.
    int onKey(uint32_t keycode, uint32_t modifiers, uint32_t charcode);

    // The first entry of the history: the open entry for typing.
    void openHistory();

    const InputLine& getLine() const { return line; }
    CommandHistory& getHistory() { return history; }
    const TarnAPI::CString& getResultMessage() const { return resultMessage; }

private:
    void startUp();
    void shutDown();
    void stepHistory(int32_t selector);
    void enterCommand();
    void changeShell();
    void storeEnteredLine();
    void showResult(int32_t code);

    InputLine line;
    CommandHistory history;
    TarnAPI::CString resultMessage;
};
