// Monitor command lines against a kernel that has not booted (no program
// runs, no file is written): every line gets exactly one answer, and it ends
// with "ok" or "error: REASON"; a waiting command answers when it is
// finished or timed out.
#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "machine/kernel/event_loop.h"
#include "machine/kernel/hosted_machine_link.h"
#include "machine/kernel/kernel.h"
#include "machine/kernel/machine_options.h"
#include "machine/monitor/monitor_commands.h"

namespace {

void check(bool condition) {
    if (!condition) abort();
}

class Collected : public tarn::MonitorOutput {
public:
    void write(const std::string& text) override { text_ += text; }
    std::string take() {
        std::string t;
        t.swap(text_);
        return t;
    }

private:
    std::string text_;
};

// The answer's last line.
void checkAnswer(const std::string& answer) {
    check(!answer.empty() && answer.back() == '\n');
    const size_t start = answer.find_last_of('\n', answer.size() - 2);
    const std::string last = answer.substr(start == std::string::npos ? 0 : start + 1);
    check(last == "ok\n" || last.rfind("error: ", 0) == 0);
}

// Commands that write files of the host.
bool writesFiles(const std::string& line) {
    std::vector<std::string> words;
    std::string error;
    if (!tarn::splitArguments(line, words, error) || words.empty()) return false;
    return words[0] == "screendump" || words[0] == "fbdump";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static tarn::EventLoop* loop = new tarn::EventLoop;
    tarn::MachineOptions options;
    tarn::Kernel kernel(options, *loop);
    tarn::HostedMachineLink machine(kernel);
    tarn::MonitorCommands commands(machine, [] {});
    Collected out;
    const std::string input(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    while (start <= input.size()) {
        size_t end = input.find('\n', start);
        if (end == std::string::npos) end = input.size();
        const std::string line = input.substr(start, end - start);
        start = end + 1;
        if (line.find_first_not_of(" \t") == std::string::npos || tarn::MonitorCommands::isComment(line) ||
            writesFiles(line))
            continue;
        auto waiter = commands.run(line, out);
        if (waiter) {
            check(out.take().empty());  // a waiting command answers at its end
            waiter->finish(out, !waiter->done());
        }
        checkAnswer(out.take());
    }
    return 0;
}
