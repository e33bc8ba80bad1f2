// Reads a message trace in trace-event JSON (as `trace stop FILE` writes it
// on every machine) and checks the path of a command typed at the shell:
// a message from the keyboard server's track to the shell's, and after it
// the shell starting the program (a "start NAME" slice on the shell's track
// with an arrow to the new program's track).
#pragma once

#include <stdint.h>

#include <map>
#include <string>

namespace tarntest {

struct TracePathNames {
    std::string keyboard = "keyboard_server";
    std::string shell = "shell_server";
};

// "" when the path is there, else what is missing or wrong.
std::string typedLaunchProblem(const std::string& traceJson, const std::string& program,
                               const TracePathNames& names = TracePathNames());

// The tracks of a trace: thread id -> name ("shell_server[3]"); empty when
// the text is no trace.
std::map<uint64_t, std::string> traceTracks(const std::string& traceJson);

}  // namespace tarntest
