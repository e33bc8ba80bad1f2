/*
 * Builds the checks that tests share on top of the virtual consoleLines() and processes(), so
 * every machine gets them without code of its own. Nothing is cached: each call reads the lines or
 * the table afresh, and the two wait methods repeat process() until the row fits or the time is
 * up. The free functions work on rows and lines already fetched.
 */
#include "tests/pc/machine_driver.h"

#include <unistd.h>

#include <chrono>
#include <regex>

namespace tarntest {

std::vector<std::string> MachineDriver::programLines(const std::string& name) {
    std::vector<std::string> texts;
    const std::string prefix = name + "[";
    for (const std::string& line : consoleLines()) {
        if (line.compare(0, prefix.size(), prefix) != 0) continue;
        // The tag ends at the first "] " after the name: "tape_demo[1f] Hello" gives "Hello". A
        // line without that ending is left out.
        const size_t tagEnd = line.find("] ", prefix.size());
        if (tagEnd != std::string::npos) texts.push_back(line.substr(tagEnd + 2));
    }
    return texts;
}

ProcessRow MachineDriver::process(const std::string& who) {
    ProcessRow found;
    found.state = "absent";
    for (const ProcessRow& r : processes())
        if (r.tid == who || r.name == who) found = r;
    return found;
}

bool MachineDriver::waitProcessState(const std::string& who, const std::string& state, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // The table is read before the clock is looked at, so even 0 seconds gives one check.
    do {
        if (process(who).state == state) return true;
        usleep(100 * 1000);
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

std::string MachineDriver::waitEndStatus(const std::string& who, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    do {
        const ProcessRow row = process(who);
        if (row.state == "ended" && row.status != "?") return row.status;
        usleep(50 * 1000);
    } while (std::chrono::steady_clock::now() < end);
    return "";
}

// A row with an empty state counts as not alive; "blocked" and "receiving" do count.
bool isAlive(const ProcessRow& row) { return row.state != "ended" && row.state != "absent" && !row.state.empty(); }

bool anyContains(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

bool anyMatches(const std::vector<std::string>& lines, const std::string& regex) {
    const std::regex pattern(regex);
    for (const std::string& line : lines)
        if (std::regex_search(line, pattern)) return true;
    return false;
}

std::string withThread(std::string regex, const std::string& tid) {
    // A pattern without "TID" comes back unchanged, so callers can pass either kind.
    const size_t at = regex.find("TID");
    if (at != std::string::npos) regex.replace(at, 3, tid);
    return regex;
}

}  // namespace tarntest
