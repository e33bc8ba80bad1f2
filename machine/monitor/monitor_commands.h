// The monitor's commands: one table, one entry per command with its help
// (their arguments: monitor_arguments.h; Tab's completions:
// monitor_completion.cpp).
#pragma once

#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "machine/link/machine_link.h"
#include "machine/monitor/monitor_arguments.h"

namespace tarn {

// Where a command's answer goes. Every answer ends with ok() or error().
class MonitorOutput {
public:
    virtual ~MonitorOutput() {}
    virtual void write(const std::string& text) = 0;
    void line(const std::string& text) { write(text + "\n"); }
    void ok() { write("ok\n"); }
    void error(const std::string& reason) {
        ++errors_;
        write("error: " + reason + "\n");
    }
    // Answers that ended in an error so far.
    uint64_t errors() const { return errors_; }

private:
    uint64_t errors_ = 0;
};

// A command that has to wait: done() is re-checked after every round of the
// event loop; when it is true, or the time runs out, finish(out, timedOut)
// writes the answer.
struct MonitorWaiter {
    std::function<bool()> done;
    uint64_t deadlineMs = 0;
    std::function<void(MonitorOutput& out, bool timedOut)> finish;
};

class MonitorCommands {
public:
    MonitorCommands(MachineLink& machine, std::function<void()> quit);

    // Runs one line. Returns a waiter when the command waits; otherwise the
    // whole answer is written to out.
    std::unique_ptr<MonitorWaiter> run(const std::string& line, MonitorOutput& out);

    // One line a command, each under 80 columns.
    std::string helpText() const;
    // Every command word (for completion on a terminal).
    static std::vector<std::string> commandNames();
    // Tab on a terminal: the whole words that could stand for the last
    // (possibly empty) word of `before`, the text left of the cursor:
    // command words, `info` topics, program names for `start` (from /APPS
    // and /SERVERS), key names for `sendkey`, file names for `screendump`
    // and `fbdump` and after `trace stop`, `trace`'s sub-words (a folder
    // ends in '/').
    std::vector<std::string> completions(const std::string& before) const;
    // A line whose first non-blank character is '#': not run, no answer.
    static bool isComment(const std::string& line);
    // The line ends the machine (quit, q).
    static bool isQuit(const std::string& line);
    MachineLink& machine() const { return machine_; }

private:
    struct Command {
        const char* name;
        const char* alias;  // a short form, or null
        const char* usage;
        const char* summary;  // for the list `help` prints: usage and summary fit 80 columns
        const char* help;     // the whole story, for `help COMMAND`
        std::unique_ptr<MonitorWaiter> (MonitorCommands::*handler)(const std::vector<std::string>& args,
                                                                   const std::string& rest, MonitorOutput& out);
    };
    static const Command kCommands[];
    static const Command* find(const std::string& name);
    // What `info` can show, by name.
    static std::vector<std::string> infoTopicNames();

    std::unique_ptr<MonitorWaiter> help(const std::vector<std::string>&, const std::string&, MonitorOutput&);
    std::unique_ptr<MonitorWaiter> info(const std::vector<std::string>&, const std::string&, MonitorOutput&);
    std::unique_ptr<MonitorWaiter> console(const std::vector<std::string>&, const std::string&, MonitorOutput&);
    std::unique_ptr<MonitorWaiter> klog(const std::vector<std::string>&, const std::string&, MonitorOutput&);
    std::unique_ptr<MonitorWaiter> waitOutput(const std::vector<std::string>&, const std::string&, MonitorOutput&);
    std::unique_ptr<MonitorWaiter> sync(const std::vector<std::string>&, const std::string&, MonitorOutput&);
    std::unique_ptr<MonitorWaiter> sleep(const std::vector<std::string>&, const std::string&, MonitorOutput&);
    std::unique_ptr<MonitorWaiter> waitWindow(const std::vector<std::string>&, const std::string&, MonitorOutput&);
    std::unique_ptr<MonitorWaiter> start(const std::vector<std::string>&, const std::string&, MonitorOutput&);
    std::unique_ptr<MonitorWaiter> send(const std::vector<std::string>&, const std::string&, MonitorOutput&);
    std::unique_ptr<MonitorWaiter> kill(const std::vector<std::string>&, const std::string&, MonitorOutput&);
    std::unique_ptr<MonitorWaiter> sendkey(const std::vector<std::string>&, const std::string&, MonitorOutput&);
    std::unique_ptr<MonitorWaiter> type(const std::vector<std::string>&, const std::string&, MonitorOutput&);
    std::unique_ptr<MonitorWaiter> scancode(const std::vector<std::string>&, const std::string&, MonitorOutput&);
    std::unique_ptr<MonitorWaiter> screendump(const std::vector<std::string>&, const std::string&, MonitorOutput&);
    std::unique_ptr<MonitorWaiter> fbdump(const std::vector<std::string>&, const std::string&, MonitorOutput&);
    std::unique_ptr<MonitorWaiter> trace(const std::vector<std::string>&, const std::string&, MonitorOutput&);
    std::unique_ptr<MonitorWaiter> mouse(const std::vector<std::string>&, const std::string&, MonitorOutput&);
    std::unique_ptr<MonitorWaiter> closeWindow(const std::vector<std::string>&, const std::string&, MonitorOutput&);
    std::unique_ptr<MonitorWaiter> systemReset(const std::vector<std::string>&, const std::string&, MonitorOutput&);
    std::unique_ptr<MonitorWaiter> quit(const std::vector<std::string>&, const std::string&, MonitorOutput&);

    void pushKeys(const std::vector<uint8_t>& bytes, MonitorOutput& out);
    // false, with "this machine has no ..." written, when the machine lacks it.
    bool needs(MachineFeature feature, MonitorOutput& out);

    MachineLink& machine_;
    std::function<void()> quit_;
    // A stopped trace whose file could not be written, for the next
    // `trace stop FILE`; dropped by `trace start`.
    std::unique_ptr<TraceLog> unsavedTrace_;
};

}  // namespace tarn
