/*
 * Runs the monitor's text commands against a MachineLink. run splits a line, finds its first word
 * in kCommands and calls that entry's handler, which checks the arguments, asks the machine and
 * writes its answer, ending in ok or an error. A handler that has to wait returns a MonitorWaiter
 * instead, whose finish step writes the answer once done says true or the deadline passes; null
 * means the answer is already written. A trace that could not be written to its file stays in
 * unsavedTrace_ between commands.
 */
#include "machine/monitor/monitor_commands.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <re2/re2.h>

#include "machine/devices/scan_code_encoder.h"
#include "machine/monitor/monitor_arguments.h"
#include "machine/monitor/replacing_file.h"
#include "machine/tarnapi/hosted_windows.h"
#include "machine/trace/trace_json.h"

namespace tarn {

namespace {

// Help lines are wrapped to fit a terminal of 80 columns.
constexpr size_t kHelpColumns = 79;

// Fills each line with as many words as fit and ends it with a newline; empty text gives an empty
// result. With 5 columns, "ab cd ef" becomes "ab cd" and "ef". A word longer than the columns gets
// a line of its own, uncut.
std::string wrapped(const std::string& text, size_t columns) {
    std::string out, line;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(at, end - at);
        // The 1 is the blank that would join the word to the line.
        if (!line.empty() && line.size() + 1 + word.size() > columns) {
            out += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        at = end + 1;
    }
    if (!line.empty()) out += line + "\n";
    return out;
}

// Shared by 'info windows' and wait-window, so both print the same form. The size is the client
// area's, while x and y are those of the outer frame.
std::string windowLine(const WindowView& w) {
    char line[128];
    snprintf(line, sizeof line, "%u owner=%x x=%d y=%d w=%d h=%d %s caption=", w.id, w.owner, w.x, w.y, w.clientWidth,
             w.clientHeight, w.visible ? "visible" : "hidden");
    // The caption is joined as a string, so its length is not bound by the buffer, which has to
    // hold only the numbers and fixed words.
    return line + std::string("\"") + w.caption + "\"";
}

// A wait whose answer is the line find() gave when it first said true, or
// the error when the seconds run out first.
std::unique_ptr<MonitorWaiter> waitForLine(int seconds, const char* timeoutError,
                                           std::function<bool(std::string& found)> find) {
    // done and finish are separate closures that run at different times: done leaves the line in
    // this shared string and finish prints it from there.
    auto found = std::make_shared<std::string>();
    auto waiter = std::make_unique<MonitorWaiter>();
    // With 0 seconds the deadline is the present moment.
    waiter->deadlineMs = EventLoop::nowMs() + static_cast<uint64_t>(seconds) * 1000;
    waiter->done = [find = std::move(find), found] { return find(*found); };
    // timeoutError is kept as a bare pointer until the wait ends, so callers must pass text that
    // lives that long, such as a string literal.
    waiter->finish = [found, timeoutError](MonitorOutput& o, bool timedOut) {
        if (timedOut) return o.error(timeoutError);
        o.line(*found);
        o.ok();
    };
    return waiter;
}

// Lower case and without a prefix, the form parseThread reads back: thread 26 is shown as 1a and
// can be typed as 1a.
std::string hex(uint32_t v) {
    char b[16];
    snprintf(b, sizeof b, "%x", v);
    return b;
}

// The result codes of a program start, as `start` prints them.
struct ResultMeaning {
    int code;
    const char* meaning;
};

// Codes 4 and 5 share one text; the number that withMeaning prints in front tells them apart.
const ResultMeaning kResultMeanings[] = {
    {0, "started"},
    {1, "no such file"},
    {2, "cannot start: out of memory or host resources"},
    {3, "cannot read the file"},
    {4, "shared memory error"},
    {5, "shared memory error"},
    {6, "too many programs running"},
    {-1, "not a program"},
};

// A code that is not in the table still gets an answer: 9 gives "9 (unknown result)".
std::string withMeaning(int code) {
    for (const ResultMeaning& r : kResultMeanings)
        if (r.code == code) return std::to_string(code) + " (" + r.meaning + ")";
    return std::to_string(code) + " (unknown result)";
}

// What `info` shows.
struct InfoTopic {
    const char* name;
    const char* what;
};

// help, info and infoTopicNames read this table, but info picks what to print with its own chain
// of comparisons. A new topic needs an entry here, a branch there and a place in the usage texts.
const InfoTopic kInfoTopics[] = {
    {"processes", "TID (hex), name, state, host pid (- once ended), exit status"},
    {"pci", "the PCI devices: slot, vendor, device, base address, interrupt line"},
    {"windows", "id, owner, position, size, visibility and caption of each window"},
    {"machine", "what machine this is and how to reach it (PC: also 'info qemu')"},
};

// What a machine lacks, as the refusal names it.
struct FeatureName {
    MachineFeature feature;
    // Completes the sentence "this machine has no ...", so it is a noun phrase without an article.
    const char* missing;
};

// needs() takes its refusal from here. A feature without an entry would be refused with no answer
// written at all, so a new MachineFeature that a command asks for needs a line here.
const FeatureName kFeatureNames[] = {
    {MachineFeature::FramebufferDump, "framebuffer of its own apart from the screen (use screendump)"},
    {MachineFeature::WindowList, "window list"},
    {MachineFeature::Pci, "PCI listing"},
    {MachineFeature::Messages, "message path from the monitor"},
    {MachineFeature::Settle, "way to tell that its programs have settled"},
    {MachineFeature::HostProcesses, "host processes"},
    {MachineFeature::Trace, "message trace"},
};

}  // namespace

// Each entry holds the name, the alias or null, the usage, the one-line summary, the long help and
// the handler. The help list follows this order, and a lookup returns the first match, so names
// and aliases must not clash.
const MonitorCommands::Command MonitorCommands::kCommands[] = {
    {"help", nullptr, "help [COMMAND]", "list the commands, or explain one", "list the commands, or explain one",
     &MonitorCommands::help},
    {"info", nullptr, "info TOPIC", "processes, pci, windows or machine",
     "the machine's state: 'info' alone lists what it can show", &MonitorCommands::info},
    {"console", nullptr, "console [NAME]", "the console, or one program's lines",
     "the console log, or the lines of one program (or 'kernel')", &MonitorCommands::console},
    {"klog", nullptr, "klog", "the kernel log", "the kernel log", &MonitorCommands::klog},
    {"wait-output", nullptr, "wait-output [--any] REGEX [SECONDS]", "wait for a console line that matches",
     "wait until a console line that arrives after this command matches (its text or its tagged form); "
     "--any looks at the lines already there too. RE2 syntax, matched in linear time; SECONDS is 10 by "
     "default. Prints the line",
     &MonitorCommands::waitOutput},
    {"wait-window", nullptr, "wait-window CAPTION [SECONDS]", "wait for a window to show",
     "wait until a visible window whose caption holds CAPTION has shown its first picture; SECONDS "
     "is 10 by default. Prints the window as 'info windows' does",
     &MonitorCommands::waitWindow},
    {"sync", nullptr, "sync [SECONDS]", "wait until every program has handled its input",
     "wait until every program has handled what it was sent: the keyboard is drained, every mailbox is "
     "empty, and every program that took a message or was started since it last waited is back waiting "
     "in receive (or has ended). A program that computes without ever waiting keeps sync waiting until "
     "its SECONDS (10 by default) run out. It says nothing of what a program does after it has "
     "waited: use wait-window or wait-output for that",
     &MonitorCommands::sync},
    {"sleep", nullptr, "sleep SECONDS", "wait, e.g. sleep 0.5",
     "wait SECONDS (a decimal number, at most 3600) before the next command", &MonitorCommands::sleep},
    {"start", nullptr, "start PATH|NAME", "start a program (NAME is /APPS/NAME)",
     "start a program as the shell does (a NAME without a folder is /APPS/NAME); prints the result code "
     "with its meaning and the new thread",
     &MonitorCommands::start},
    {"send", nullptr, "send TID CODE [A1 [A2 [A3]]]", "send a message (TID in hex)",
     "send a message from MONITOR.BIN's thread (TID in hex)", &MonitorCommands::send},
    {"kill", nullptr, "kill TID", "end a program",
     "end a program (TID in hex); the console says it was ended "
     "by the monitor",
     &MonitorCommands::kill},
    {"sendkey", nullptr, "sendkey KEYS", "press keys, e.g. ctrl-alt-delete",
     "press and release keys: names joined by '-' are held together, e.g. shift-a, A (a capital, with "
     "Shift), ret, ctrl-alt-delete, pause, asterisk, menu, f1, kp_enter (Tab completes the names)",
     &MonitorCommands::sendkey},
    {"type", nullptr, "type TEXT", "type text on the US layout",
     "type the rest of the line on the US layout; "
     "\\n is Enter",
     &MonitorCommands::type},
    {"scancode", nullptr, "scancode HEX...", "raw keyboard controller bytes", "raw bytes into the keyboard controller",
     &MonitorCommands::scancode},
    {"screendump", nullptr, "screendump FILE", "the composed screen as PNG", "the composed screen as PNG",
     &MonitorCommands::screendump},
    {"fbdump", nullptr, "fbdump FILE", "the framebuffer alone as PNG", "the framebuffer alone as PNG",
     &MonitorCommands::fbdump},
    {"trace", nullptr, "trace start | trace stop FILE", "record every message; stop writes the JSON",
     "trace start records every message (sender, receiver, code, time), program start and end, interrupt "
     "and window present (a trace already running starts afresh); trace stop FILE ends it and writes it "
     "as trace-event JSON, which Perfetto (ui.perfetto.dev) and chrome://tracing open: one track per "
     "program, an arrow per message. Prints how many events it holds and how many were lost to the full "
     "buffer. When FILE cannot be written the trace is kept for another trace stop",
     &MonitorCommands::trace},
    {"mouse", nullptr, "mouse X Y down|up|move [BUTTON]", "a pointer event",
     "a pointer event at screen coordinates (button 1 by default)", &MonitorCommands::mouse},
    {"close-window", nullptr, "close-window ID", "ask a window's owner to close it", "ask a window's owner to close it",
     &MonitorCommands::closeWindow},
    {"system_reset", nullptr, "system_reset", "reboot the system",
     "reboot the system: every program is ended, the screen cleared, and MONITOR.BIN boots the servers again",
     &MonitorCommands::systemReset},
    {"quit", "q", "quit", "end the machine ('q' for short)", "end the machine and all its programs ('q' for short)",
     &MonitorCommands::quit},
};

// The machine is held by reference and has to outlive this object. quit is called without a test
// for being empty, so it must be a real function.
MonitorCommands::MonitorCommands(MachineLink& machine, std::function<void()> quit)
    : machine_(machine), quit_(std::move(quit)) {}

// On false the refusal has already been written, so a handler just returns null after it; a second
// error would answer the command twice. Handlers check their arguments first, so wrong usage is
// reported even on a machine that lacks the feature.
bool MonitorCommands::needs(MachineFeature feature, MonitorOutput& out) {
    if (machine_.has(feature)) return true;
    for (const FeatureName& f : kFeatureNames)
        if (f.feature == feature) out.error(std::string("this machine has no ") + f.missing);
    return false;
}

std::string MonitorCommands::helpText() const {
    std::string text;
    for (const Command& c : kCommands) {
        // The whole line has to fit this buffer, or snprintf cuts it and the newline is lost. A
        // usage over 31 characters, such as the 35 of wait-output, is not cut: its summary just
        // starts further right.
        char line[160];
        snprintf(line, sizeof line, "%-31s %s\n", c.usage, c.summary);
        text += line;
    }
    text += "'help COMMAND' tells more. Lines starting with # are comments.\n";
    return text;
}

// The comparison is exact, case included. The result points into the static table, so it stays
// valid and is not to be freed.
const MonitorCommands::Command* MonitorCommands::find(const std::string& name) {
    for (const Command& c : kCommands)
        if (name == c.name || (c.alias != nullptr && name == c.alias)) return &c;
    return nullptr;
}

std::vector<std::string> MonitorCommands::infoTopicNames() {
    std::vector<std::string> names;
    for (const InfoTopic& t : kInfoTopics) names.push_back(t.name);
    return names;
}

// An alias follows its own name, so the list ends with "quit" and "q".
std::vector<std::string> MonitorCommands::commandNames() {
    std::vector<std::string> names;
    for (const Command& c : kCommands) {
        names.push_back(c.name);
        if (c.alias != nullptr) names.push_back(c.alias);
    }
    return names;
}

// Comparing handlers rather than names makes the alias count too. "quit now" is not a quit: it has
// two words, and run answers it with the usage error.
bool MonitorCommands::isQuit(const std::string& line) {
    std::vector<std::string> words;
    std::string ignored;
    if (!splitArguments(line, words, ignored) || words.size() != 1) return false;
    const Command* c = find(words[0]);
    return c != nullptr && c->handler == &MonitorCommands::quit;
}

// Callers have to ask this before run, which knows no comments and would answer "# note" with an
// unknown command error. An empty or blank line is not a comment.
bool MonitorCommands::isComment(const std::string& line) {
    const size_t first = line.find_first_not_of(" \t");
    return first != std::string::npos && line[first] == '#';
}

// A line that gets no further than this method is answered with one error: an open quote, no words
// at all, or an unknown command. Past that, the handler owns the answer.
std::unique_ptr<MonitorWaiter> MonitorCommands::run(const std::string& line, MonitorOutput& out) {
    std::vector<std::string> args;
    std::string error;
    if (!splitArguments(line, args, error)) {
        out.error(error);
        return nullptr;
    }
    if (args.empty()) {
        out.error("empty command");
        return nullptr;
    }
    // The raw text after the command word (for `type`).
    size_t at = line.find_first_not_of(" \t");
    // args is not empty here, so the line has a character that is not blank and the search starts
    // at the command word.
    at = line.find_first_of(" \t", at);
    // Just the one blank after the command word is skipped, so further blanks belong to the text:
    // "type  hi" with two blanks types " hi".
    std::string rest = at == std::string::npos ? "" : line.substr(at + 1);
    const Command* c = find(args[0]);
    if (c == nullptr) {
        out.error("unknown command '" + args[0] + "' (try help)");
        return nullptr;
    }
    // Handlers count from their first argument: in "kill 1a", args[0] is "1a".
    args.erase(args.begin());
    return (this->*c->handler)(args, rest, out);
}

std::unique_ptr<MonitorWaiter> MonitorCommands::help(const std::vector<std::string>& args, const std::string&,
                                                     MonitorOutput& out) {
    if (args.size() > 1) {
        out.error("usage: help [COMMAND]");
        return nullptr;
    }
    if (args.empty()) {
        out.write(helpText());
        out.ok();
        return nullptr;
    }
    const Command* c = find(args[0]);
    if (c == nullptr) {
        out.error("unknown command '" + args[0] + "' (try help)");
        return nullptr;
    }
    out.line("usage: " + std::string(c->usage));
    out.write(wrapped(c->help, kHelpColumns));
    // The topics are added from the table, so the long help of info does not have to repeat them.
    if (c->handler == &MonitorCommands::info)
        for (const InfoTopic& t : kInfoTopics) out.line("  info " + std::string(t.name) + ": " + t.what);
    out.ok();
    return nullptr;
}

std::unique_ptr<MonitorWaiter> MonitorCommands::info(const std::vector<std::string>& args, const std::string&,
                                                     MonitorOutput& out) {
    if (args.empty()) {
        for (const InfoTopic& t : kInfoTopics) out.line(std::string(t.name) + ": " + t.what);
        out.ok();
        return nullptr;
    }
    if (args.size() != 1) {
        out.error("usage: info processes|pci|windows|machine");
        return nullptr;
    }
    if (args[0] == "processes") {
        // HOSTPID is the program's own host process while it lives, and
        // nothing ("-") once it has ended or on a machine without them.
        out.line("TID NAME STATE HOSTPID STATUS");
        const bool pids = machine_.has(MachineFeature::HostProcesses);
        for (const ProcessView& p : machine_.processes()) {
            // The && binds tighter than the ?:, so hostPid is asked only for a live program on a
            // machine with host processes. Its -1 for no process prints as "-" too.
            const long host = pids && p.state != "ended" ? machine_.hostPid(p.thread) : -1;
            const std::string pid = host >= 0 ? std::to_string(host) : "-";
            // An empty exit status is shown as "-", so that the last column is not left blank
            // while a program lives.
            out.line(hex(p.thread) + " " + p.name + " " + p.state + " " + pid + " " +
                     (p.exitStatus.empty() ? "-" : p.exitStatus));
        }
    } else if (args[0] == "pci") {
        if (!needs(MachineFeature::Pci, out)) return nullptr;
        // The text is written as it comes, so the machine has to supply its own newlines; the
        // other topics go through line() entry by entry.
        out.write(machine_.pciText());
    } else if (args[0] == "machine" || args[0] == "qemu") {
        // "qemu" is taken on every machine and gives the same lines as "machine".
        for (const std::string& l : machine_.about()) out.line(l);
    } else if (args[0] == "windows") {
        if (!needs(MachineFeature::WindowList, out)) return nullptr;
        for (const WindowView& w : machine_.windows()) out.line(windowLine(w));
    } else {
        out.error("usage: info processes|pci|windows|machine");
        return nullptr;
    }
    out.ok();
    return nullptr;
}

// The name is compared whole but without regard to case: monitor.bin finds the lines of
// MONITOR.BIN, and monitor finds none. Several threads of one program name are shown together, in
// log order. A name that matches nothing gives a plain ok.
std::unique_ptr<MonitorWaiter> MonitorCommands::console(const std::vector<std::string>& args, const std::string&,
                                                        MonitorOutput& out) {
    if (args.size() > 1) {
        out.error("usage: console [NAME]");
        return nullptr;
    }
    for (const ConsoleLine& l : machine_.consoleLines())
        if (args.empty() || strcasecmp(l.name.c_str(), args[0].c_str()) == 0) out.line(l.tagged());
    out.ok();
    return nullptr;
}

std::unique_ptr<MonitorWaiter> MonitorCommands::klog(const std::vector<std::string>& args, const std::string&,
                                                     MonitorOutput& out) {
    if (!args.empty()) {
        out.error("usage: klog");
        return nullptr;
    }
    for (const std::string& l : machine_.kernelLog()) out.line(l);
    out.ok();
    return nullptr;
}

std::unique_ptr<MonitorWaiter> MonitorCommands::waitOutput(const std::vector<std::string>& given, const std::string&,
                                                           MonitorOutput& out) {
    // The copy lets --any be dropped, after which the pattern is args[0] and the seconds are
    // args[1] in both forms.
    std::vector<std::string> args = given;
    const bool any = !args.empty() && args[0] == "--any";
    if (any) args.erase(args.begin());
    int seconds = 0;
    if (args.empty() || args.size() > 2 || !parseSeconds(args, 1, seconds)) {
        out.error("usage: wait-output [--any] REGEX [SECONDS]");
        return nullptr;
    }
    // RE2 matches in time linear in the text: no pattern can stall the machine.
    RE2::Options options;
    // A bad pattern is reported in the answer through error(), so RE2 need not log it as well.
    options.set_log_errors(false);
    // An RE2 object cannot be copied, while a std::function needs a closure that can be; the
    // shared pointer meets both and keeps the pattern alive as long as the wait.
    auto pattern = std::make_shared<RE2>(args[0], options);
    if (!pattern->ok()) {
        out.error("bad regular expression: " + pattern->error());
        return nullptr;
    }
    // Without --any only what comes after the command counts: a line of an
    // earlier boot or run cannot answer a wait for the next one.
    uint64_t newest = 0;
    // Sequence numbers start at 1, so leaving newest at 0 takes in every line the log still holds.
    // If the newest line is 41, a wait without --any looks from 42 on.
    if (!any) {
        const std::vector<ConsoleLine> lines = machine_.consoleLines();
        if (!lines.empty()) newest = lines.back().sequence;
    }
    // The position lives outside the closure so that it lasts from one round to the next. It moves
    // on for lines that do not match too, so no line is tested twice.
    auto seen = std::make_shared<uint64_t>(newest);
    return waitForLine(seconds, "no matching output in time", [this, pattern, seen](std::string& found) {
        // This runs after every round of work: only the new lines.
        for (const ConsoleLine& l : machine_.consoleLinesAfter(*seen)) {
            *seen = l.sequence;
            // Both forms are tried so that a pattern can be anchored to the program's own text or
            // name the program. For the text "ready" from thread 5 of CLOCK.BIN, ^ready$ matches
            // the first and CLOCK.*ready the tagged "CLOCK.BIN[5] ready".
            if (RE2::PartialMatch(l.text, *pattern) || RE2::PartialMatch(l.tagged(), *pattern)) {
                found = l.tagged();
                return true;
            }
        }
        return false;
    });
}

std::unique_ptr<MonitorWaiter> MonitorCommands::waitWindow(const std::vector<std::string>& args, const std::string&,
                                                           MonitorOutput& out) {
    int seconds = 0;
    // An empty caption is refused because every string contains it, so the wait would end at the
    // first window shown.
    if (args.empty() || args.size() > 2 || args[0].empty() || !parseSeconds(args, 1, seconds)) {
        out.error("usage: wait-window CAPTION [SECONDS]");
        return nullptr;
    }
    if (!needs(MachineFeature::WindowList, out)) return nullptr;
    const std::string caption = args[0];
    // A window that is already up counts, unlike the lines of a plain wait-output. Where several
    // match, the one lowest in the stack is printed, since windows() lists from the bottom. The
    // closure uses this object, which must outlive the wait.
    return waitForLine(seconds, "no such window in time", [this, caption](std::string& found) {
        for (const WindowView& w : machine_.windows())
            if (w.visible && w.presented && w.caption.find(caption) != std::string::npos) {
                found = windowLine(w);
                return true;
            }
        return false;
    });
}

std::unique_ptr<MonitorWaiter> MonitorCommands::sleep(const std::vector<std::string>& args, const std::string&,
                                                      MonitorOutput& out) {
    double seconds = 0;
    if (args.size() != 1 || !parseDecimalSeconds(args[0], seconds)) {
        out.error("usage: sleep SECONDS (0 to 3600, e.g. 0.5)");
        return nullptr;
    }
    auto waiter = std::make_unique<MonitorWaiter>();
    // Adding 0.5 before the cast rounds to the nearest millisecond instead of down: 0.25 gives
    // 250, and 0.0006 gives 1 rather than 0.
    waiter->deadlineMs = EventLoop::nowMs() + static_cast<uint64_t>(seconds * 1000 + 0.5);
    // The wait can end only by its deadline, which is the success here, so finish ignores whether
    // it timed out.
    waiter->done = [] { return false; };
    waiter->finish = [](MonitorOutput& o, bool) { o.ok(); };
    return waiter;
}

std::unique_ptr<MonitorWaiter> MonitorCommands::sync(const std::vector<std::string>& args, const std::string&,
                                                     MonitorOutput& out) {
    int seconds = 0;
    // Here the seconds are the first argument, hence index 0, where the other waits use 1.
    if (args.size() > 1 || !parseSeconds(args, 0, seconds)) {
        out.error("usage: sync [SECONDS]");
        return nullptr;
    }
    if (!needs(MachineFeature::Settle, out)) return nullptr;
    auto waiter = std::make_unique<MonitorWaiter>();
    waiter->deadlineMs = EventLoop::nowMs() + static_cast<uint64_t>(seconds) * 1000;
    // The machine is asked afresh at each check, so the answer reflects its state then and not
    // when the command was given.
    waiter->done = [this] { return machine_.settled(); };
    waiter->finish = [](MonitorOutput& o, bool timedOut) {
        if (timedOut) return o.error("the machine did not settle in time");
        o.ok();
    };
    return waiter;
}

std::unique_ptr<MonitorWaiter> MonitorCommands::start(const std::vector<std::string>& args, const std::string&,
                                                      MonitorOutput& out) {
    if (args.size() != 1 || args[0].empty()) {
        out.error("usage: start PATH|NAME");
        return nullptr;
    }
    // As the shell: a plain name is a program of /APPS/.
    const std::string path = args[0].find('/') == std::string::npos ? "/APPS/" + args[0] : args[0];
    // The id is printed only for result 0, so THREAD_NONE does not reach the answer when the start
    // is refused.
    uint32_t thread = THREAD_NONE;
    const int r = machine_.startProgram(path, &thread);
    out.line(withMeaning(r));
    if (r == 0) out.line("thread " + hex(thread));
    // A refused start still ends in ok: the command did its work, and the result code on the first
    // line tells how the start went.
    out.ok();
    return nullptr;
}

std::unique_ptr<MonitorWaiter> MonitorCommands::send(const std::vector<std::string>& args, const std::string&,
                                                     MonitorOutput& out) {
    // values holds CODE and then A1 to A3, and what is not given stays 0. "send 5 0x10 -1" goes to
    // thread 5 with code 16, arg1 0xFFFFFFFF, and arg2 and arg3 0.
    uint32_t to = 0, values[4] = {0, 0, 0, 0};
    bool good = args.size() >= 2 && args.size() <= 5 && parseThread(args[0], to);
    // The test of good stops the loop at the first bad number. It also keeps the loop from running
    // at all with too many arguments, which would write past the end of values.
    for (size_t i = 1; good && i < args.size(); ++i) good = parseU32(args[i], values[i - 1]);
    if (!good) {
        out.error("usage: send TID CODE [A1 [A2 [A3]]]");
        return nullptr;
    }
    if (!needs(MachineFeature::Messages, out)) return nullptr;
    MessageInfo m{};
    m.code = values[0];
    m.arg1 = values[1];
    m.arg2 = values[2];
    m.arg3 = values[3];
    const int r = machine_.sendMessage(to, m);
    if (r != 0) {
        out.error(r == 2 ? "the mailbox is full" : "no such thread (or it has ended)");
        return nullptr;
    }
    out.ok();
    return nullptr;
}

std::unique_ptr<MonitorWaiter> MonitorCommands::kill(const std::vector<std::string>& args, const std::string&,
                                                     MonitorOutput& out) {
    uint32_t thread = 0;
    if (args.size() != 1 || !parseThread(args[0], thread)) {
        out.error("usage: kill TID");
        return nullptr;
    }
    std::string name = "?";
    // The name is looked up before the program is ended, so the note does not depend on what the
    // list holds afterwards. For an unknown id it stays "?", and endProgram then decides the
    // answer.
    for (const ProcessView& p : machine_.processes())
        if (p.thread == thread) name = p.name;
    if (!machine_.endProgram(thread)) {
        out.error("no such thread (or it has ended)");
        return nullptr;
    }
    // The note is added only once the end has succeeded, so a refused kill leaves no trace in the
    // console.
    machine_.consoleNote(name + "[" + hex(thread) + "] ended by the monitor");
    out.ok();
    return nullptr;
}

// The common last step of sendkey, type and scancode: it writes the one answer, so they must write
// nothing after it. The bytes go in with a single call because the machine takes all of them or
// none; split up, a refusal halfway could leave a key held down.
void MonitorCommands::pushKeys(const std::vector<uint8_t>& bytes, MonitorOutput& out) {
    std::string error;
    if (!machine_.pushScanCodes(bytes.data(), bytes.size(), error)) return out.error(error);
    out.ok();
}

std::unique_ptr<MonitorWaiter> MonitorCommands::sendkey(const std::vector<std::string>& args, const std::string&,
                                                        MonitorOutput& out) {
    if (args.size() != 1) {
        out.error("usage: sendkey KEYS");
        return nullptr;
    }
    std::vector<uint8_t> bytes;
    std::string error;
    if (!encodeKeyCombo(args[0], bytes, error)) {
        out.error(error);
        return nullptr;
    }
    pushKeys(bytes, out);
    return nullptr;
}

// Works on the raw rest of the line, since the split words no longer tell how many blanks stood
// between them.
std::unique_ptr<MonitorWaiter> MonitorCommands::type(const std::vector<std::string>&, const std::string& rest,
                                                     MonitorOutput& out) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (rest.empty()) {
        out.error("usage: type TEXT");
        return nullptr;
    }
    // The whole text is encoded before anything is pushed, so text that cannot be encoded types
    // nothing.
    if (!encodeText(rest, bytes, error)) {
        out.error(error);
        return nullptr;
    }
    pushKeys(bytes, out);
    return nullptr;
}

std::unique_ptr<MonitorWaiter> MonitorCommands::scancode(const std::vector<std::string>& args, const std::string&,
                                                         MonitorOutput& out) {
    std::vector<uint8_t> bytes;
    for (const std::string& a : args) {
        long long v = 0;
        // Every byte is checked before the first is sent, so "1e zz" pushes nothing. The range
        // keeps the cast below exact: 100 is refused, not cut to 0.
        if (!parseNumber(a, 16, 0, 0xFF, v)) {
            out.error("not a hex byte: " + a);
            return nullptr;
        }
        bytes.push_back(static_cast<uint8_t>(v));
    }
    if (bytes.empty()) {
        out.error("usage: scancode HEX...");
        return nullptr;
    }
    pushKeys(bytes, out);
    return nullptr;
}

std::unique_ptr<MonitorWaiter> MonitorCommands::screendump(const std::vector<std::string>& args, const std::string&,
                                                           MonitorOutput& out) {
    if (args.size() != 1) {
        out.error("usage: screendump FILE");
        return nullptr;
    }
    std::string error;
    if (!machine_.screendump(args[0], error)) {
        out.error(error);
        return nullptr;
    }
    out.ok();
    return nullptr;
}

std::unique_ptr<MonitorWaiter> MonitorCommands::fbdump(const std::vector<std::string>& args, const std::string&,
                                                       MonitorOutput& out) {
    if (args.size() != 1) {
        out.error("usage: fbdump FILE");
        return nullptr;
    }
    // Asked first so that the refusal can point to screendump, which the plain error of a machine
    // without this feature does not.
    if (!needs(MachineFeature::FramebufferDump, out)) return nullptr;
    std::string error;
    if (!machine_.fbdump(args[0], error)) {
        out.error(error);
        return nullptr;
    }
    out.ok();
    return nullptr;
}

std::unique_ptr<MonitorWaiter> MonitorCommands::trace(const std::vector<std::string>& args, const std::string&,
                                                      MonitorOutput& out) {
    // The two forms differ in length as well as in the first word, so "trace start x" and "trace
    // stop" without a file both get the usage error.
    const bool start = args.size() == 1 && args[0] == "start";
    const bool stop = args.size() == 2 && args[0] == "stop" && !args[1].empty();
    if (!start && !stop) {
        out.error("usage: trace start | trace stop FILE");
        return nullptr;
    }
    if (!needs(MachineFeature::Trace, out)) return nullptr;
    std::string error;
    if (start) {
        // The comma writes the error and then returns null. An unsaved trace is dropped only after
        // the new one has started, so a failed start does not lose it.
        if (!machine_.startTrace(error)) return out.error(error), nullptr;
        unsavedTrace_.reset();
        out.ok();
        return nullptr;
    }
    // stopTrace hands a recording out and ends it, so the log is stored before the file is tried.
    // If the writing fails, the next trace stop finds it here, skips the machine and goes straight
    // to writing.
    if (!unsavedTrace_) {
        // Filled on the side and moved in on success, so a failed stop does not leave an empty
        // trace behind as if it were one to save.
        auto log = std::make_unique<TraceLog>();
        if (!machine_.stopTrace(*log, error)) return out.error(error), nullptr;
        unsavedTrace_ = std::move(log);
    }
    const std::string json = traceJson(*unsavedTrace_);
    const bool written = writeReplacingFile(
        args[1],
        [&json](FILE* file, std::string& why) {
            if (fwrite(json.data(), 1, json.size(), file) == json.size()) return true;
            // errno is read at once after the short write, before another call can change it.
            why = strerror(errno);
            return false;
        },
        error);
    if (!written) {
        out.error(error + " (the trace is kept: trace stop FILE writes it)");
        return nullptr;
    }
    // The counts are read from the log, so this has to come before the reset that frees it.
    out.line(std::to_string(unsavedTrace_->events.size()) + " events, " + std::to_string(unsavedTrace_->dropped) +
             " lost to a full buffer");
    unsavedTrace_.reset();
    out.ok();
    return nullptr;
}

std::unique_ptr<MonitorWaiter> MonitorCommands::mouse(const std::vector<std::string>& args, const std::string&,
                                                      MonitorOutput& out) {
    long long x = 0, y = 0, button = MOUSE_BUTTON_LEFT;
    // The range is that of a signed 16-bit number, so the casts to int lose nothing, and negative
    // coordinates are let through to the machine. A button that is not given keeps the left one
    // set above.
    const bool good = (args.size() == 3 || args.size() == 4) && parseNumber(args[0], 10, -32768, 32767, x) &&
                      parseNumber(args[1], 10, -32768, 32767, y) &&
                      (args[2] == "down" || args[2] == "up" || args[2] == "move") &&
                      (args.size() == 3 || parseNumber(args[3], 10, 0, 3, button));
    if (!good) {
        out.error("usage: mouse X Y down|up|move [BUTTON]");
        return nullptr;
    }
    // The check above let only three words through, so what is neither down nor up is move.
    const PointerAction action = args[2] == "down" ? PointerAction::Down
                                 : args[2] == "up" ? PointerAction::Up
                                                   : PointerAction::Move;
    machine_.pointerEvent(static_cast<int>(x), static_cast<int>(y), static_cast<int>(button), action);
    out.ok();
    return nullptr;
}

std::unique_ptr<MonitorWaiter> MonitorCommands::closeWindow(const std::vector<std::string>& args, const std::string&,
                                                            MonitorOutput& out) {
    long long id = 0;
    // Window ids are decimal, as windowLine prints them, unlike the hex thread ids. The upper
    // bound makes the cast to 32 bits exact.
    if (args.size() != 1 || !parseNumber(args[0], 10, 0, 0xFFFFFFFFLL, id)) {
        out.error("usage: close-window ID");
        return nullptr;
    }
    if (!needs(MachineFeature::WindowList, out)) return nullptr;
    if (!machine_.closeWindow(static_cast<uint32_t>(id))) {
        out.error("no such window");
        return nullptr;
    }
    // This ok says that the owner was asked; the window may still be open when the answer arrives.
    out.ok();
    return nullptr;
}

std::unique_ptr<MonitorWaiter> MonitorCommands::systemReset(const std::vector<std::string>& args, const std::string&,
                                                            MonitorOutput& out) {
    if (!args.empty()) {
        out.error("usage: system_reset");
        return nullptr;
    }
    std::string error;
    // The reset may be refused, for instance when the machine cannot do it now, and its reason is
    // passed on as the answer.
    if (!machine_.resetSystem(error)) {
        out.error(error);
        return nullptr;
    }
    out.ok();
    return nullptr;
}

std::unique_ptr<MonitorWaiter> MonitorCommands::quit(const std::vector<std::string>& args, const std::string&,
                                                     MonitorOutput& out) {
    if (!args.empty()) {
        out.error("usage: quit");
        return nullptr;
    }
    // The answer is written before quit_ is called, since that ends the machine and the output may
    // not be served afterwards.
    out.ok();
    quit_();
    return nullptr;
}

}  // namespace tarn
