#include "machine/monitor/terminal_editor.h"

#include <histedit.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <vector>

#include "machine/monitor/monitor_commands.h"

namespace tarn {

namespace {

constexpr int kHistoryLines = 500;
constexpr char kEndOfInput = 4;  // Ctrl-D

void writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

}  // namespace

TerminalEditor::~TerminalEditor() { stop(); }

const char* TerminalEditor::promptOf(editline* el) {
    void* self = nullptr;
    el_get(el, EL_CLIENTDATA, &self);
    return static_cast<TerminalEditor*>(self)->prompt_.c_str();
}

// Tab completes the word left of the cursor with what the completer offers.
unsigned char TerminalEditor::complete(editline* el, int) {
    void* self = nullptr;
    el_get(el, EL_CLIENTDATA, &self);
    const TerminalEditor& editor = *static_cast<TerminalEditor*>(self);
    const LineInfo* li = el_line(el);
    const std::string line(li->buffer, static_cast<size_t>(li->cursor - li->buffer));
    const size_t blank = line.find_last_of(" \t");
    const std::string before = blank == std::string::npos ? line : line.substr(blank + 1);
    std::vector<std::string> matches;
    if (editor.completer_) {
        matches = editor.completer_(line);
    } else if (blank == std::string::npos) {
        for (const std::string& name : MonitorCommands::commandNames())
            if (name.compare(0, before.size(), before) == 0) matches.push_back(name);
    }
    if (matches.empty()) return CC_ERROR;
    std::string common = matches[0];
    for (const std::string& m : matches) {
        size_t n = 0;
        while (n < common.size() && n < m.size() && common[n] == m[n]) ++n;
        common.resize(n);
    }
    if (matches.size() == 1 && common.back() != '/') common += ' ';
    if (common.size() > before.size()) {
        el_insertstr(el, common.c_str() + before.size());
        return CC_REFRESH;
    }
    // Several commands begin so: list them below the line.
    std::string list = "\n";
    for (const std::string& m : matches) list += m + "  ";
    list += "\n";
    writeAll(1, list);
    return CC_REDISPLAY;
}

bool TerminalEditor::start(const std::string& prompt, LineHandler onLine, std::function<void()> onEnd) {
    if (active_ || !isatty(0) || !isatty(1)) return false;
    el_ = el_init("tarn-machine", stdin, stdout, stderr);
    if (el_ == nullptr) return false;
    history_ = history_init();
    HistEvent ev;
    history(history_, &ev, H_SETSIZE, kHistoryLines);
    history(history_, &ev, H_SETUNIQUE, 1);
    onLine_ = std::move(onLine);
    onEnd_ = std::move(onEnd);
    prompt_ = prompt;
    el_set(el_, EL_CLIENTDATA, this);
    el_set(el_, EL_EDITOR, "emacs");
    el_set(el_, EL_SIGNAL, 0);  // the machine takes its signals itself
    el_set(el_, EL_PROMPT, promptOf);
    el_set(el_, EL_HIST, history, history_);
    // The wide form keeps these static texts; the narrow one copies them
    // and never frees the copies.
    el_wset(el_, EL_ADDFN, L"tarn-complete", L"complete a monitor command", complete);
    el_set(el_, EL_BIND, "^I", "tarn-complete", nullptr);
    // One character at a time, so that the event loop goes on between keys.
    el_set(el_, EL_UNBUFFERED, 1);
    active_ = true;
    return true;
}

void TerminalEditor::onReadable() {
    if (!active_) return;
    int count = 0;
    const char* got = el_gets(el_, &count);
    if (got == nullptr || count <= 0) return;
    const std::string text(got, static_cast<size_t>(count));
    const bool ended = text.size() == 1 && text[0] == kEndOfInput;
    const bool finished = text.back() == '\n' || text.back() == '\r';
    if (!ended && !finished) return;
    if (ended) {
        writeAll(1, "\n");
        stop();
        if (onEnd_) onEnd_();
        return;
    }
    std::string line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.find_first_not_of(" \t") != std::string::npos) {
        HistEvent ev;
        history(history_, &ev, H_ENTER, line.c_str());
    }
    // A fresh line after this one: leaving unbuffered mode and coming back
    // starts it, with its prompt.
    inLine_ = true;
    el_set(el_, EL_UNBUFFERED, 0);
    if (onLine_) onLine_(line);
    if (!active_) return;
    el_set(el_, EL_UNBUFFERED, 1);
    inLine_ = false;
}

void TerminalEditor::print(int fd, const std::string& text) {
    if (!active_ || inLine_) return writeAll(fd, text);
    // Take the prompt and the typed text off the screen, print there, and
    // have libedit draw them again below.
    writeAll(1, "\r\033[J");
    writeAll(fd, text);
    el_set(el_, EL_REFRESH);
}

void TerminalEditor::stop() {
    if (!active_) return;
    active_ = false;
    el_end(el_);
    el_ = nullptr;
    history_end(history_);
    history_ = nullptr;
}

}  // namespace tarn
