// Drives key_client programs (tests/keyboard/programs) on a booted machine:
// start them, steer them with messages, read back what they printed.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/machine/machine_session.h"

namespace keytest {

// Steering messages key_client understands.
inline const char* const kQuiet = "0x7001";
inline const char* const kReport = "0x7002";
inline const char* const kUnregister = "0x7003";
inline const char* const kForge = "0x7004";
inline const char* const kShare = "0x7005";
inline const char* const kPing = "0x7006";

// Starts a client and waits until it has registered; its thread id (hex),
// or "" when it did not start or register.
inline std::string startClient(tarntest::MachineSession& session) {
    const tarntest::MonitorAnswer a = session.command("start /TESTS/key_client");
    if (!a.ok) return "";
    const std::string thread = "thread ";
    for (const std::string& line : a.lines) {
        if (line.compare(0, thread.size(), thread) != 0) continue;
        const std::string tid = line.substr(thread.size());
        const bool ready = session.waitOutput("^key_client\\[" + tid + "\\] key_client ready tid=" + tid +
                                              " registered=1$");
        return ready ? tid : "";
    }
    return "";
}

// The client's key events, "key=K mod=M chr=C" each, in the order it got them.
inline std::vector<std::string> eventsOf(tarntest::MachineSession& session, const std::string& tid) {
    std::vector<std::string> events;
    std::istringstream lines(session.console("key_client"));
    const std::string prefix = "key_client[" + tid + "] event ";
    std::string line;
    while (std::getline(lines, line)) {
        if (line.compare(0, prefix.size(), prefix) != 0) continue;
        const size_t space = line.find(' ', prefix.size());  // after the event's number
        if (space != std::string::npos) events.push_back(line.substr(space + 1));
    }
    return events;
}

// Resident anonymous memory (heap, stack) in KiB of a machine program, from
// `info processes` (TID NAME STATE HOSTPID STATUS) and /proc; -1 when it is not
// found. Pages of the program file and its libraries are left out: they come
// in as code paths are first taken, and say nothing about leaks.
inline long anonymousKiB(tarntest::MachineSession& session, const std::string& name) {
    const tarntest::MonitorAnswer a = session.command("info processes");
    for (const std::string& line : a.lines) {
        std::istringstream row(line);
        std::string tid, rowName, state, pid;
        if (!(row >> tid >> rowName >> state >> pid) || rowName != name) continue;
        std::ifstream status("/proc/" + pid + "/status");
        std::string field;
        while (status >> field) {
            if (field != "RssAnon:") continue;
            long kib = -1;
            status >> kib;
            return kib;
        }
    }
    return -1;
}

}  // namespace keytest
