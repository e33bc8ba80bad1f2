// The monitor's command line on a terminal (libedit): a prompt, line
// editing, history and completion (Tab: the words a completer offers). Text printed while a line is
// being typed (answers that come later, console lines) goes above it: the
// typed line is taken away, the text printed, and the line drawn again as it
// was, so nothing tears it.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct editline;
struct history;

namespace tarn {

class TerminalEditor {
public:
    using LineHandler = std::function<void(const std::string& line)>;
    // The whole words that could stand for the last word of the text left
    // of the cursor.
    using Completer = std::function<std::vector<std::string>(const std::string& before)>;

    // One editor at a time (libedit keeps one line state).
    TerminalEditor() = default;
    ~TerminalEditor();
    TerminalEditor(const TerminalEditor&) = delete;
    TerminalEditor& operator=(const TerminalEditor&) = delete;

    // Shows the prompt on the terminal at standard input and output. Each
    // finished line goes to onLine; onEnd runs at end of input (Ctrl-D on an
    // empty line).
    bool start(const std::string& prompt, LineHandler onLine, std::function<void()> onEnd);
    // Without one, Tab completes the command word.
    void setCompleter(Completer completer) { completer_ = std::move(completer); }
    // Standard input is readable.
    void onReadable();
    // Writes text to fd (standard output or error) above the line being typed.
    void print(int fd, const std::string& text);
    // Takes the prompt away and gives the terminal back as it was.
    void stop();

    bool active() const { return active_; }

private:
    static const char* promptOf(editline* el);
    static unsigned char complete(editline* el, int key);

    editline* el_ = nullptr;
    history* history_ = nullptr;
    bool inLine_ = false;  // a finished line is being handled: nothing is typed
    bool active_ = false;
    LineHandler onLine_;
    std::function<void()> onEnd_;
    Completer completer_;
    std::string prompt_;
};

}  // namespace tarn
