// The command line of tarn-machine.
#pragma once

#include <string>
#include <vector>

#include "machine/kernel/program_limits.h"

namespace tarn {

struct MachineOptions {
    std::string monitor = "stdio";  // "stdio" or "unix:PATH"
    std::string script;             // --script FILE
    bool quiet = false;             // --quiet: a script's commands are not echoed
    int bpp = 32;
    std::string root;  // default: the build's root folder
    std::string apps;  // --apps DIR: more programs for /APPS, from outside the root
    bool init = false;
    std::string display = "none";  // "browser" or "none"
    int listenPort = -1;           // --listen PORT; -1: 8080 or the next free one
    std::string tokenFile;         // --token-file PATH
    std::vector<std::string> pciDevices;
    bool defaultPci = true;
    bool pciFromHost = false;
    bool sandbox = true;     // --no-sandbox turns confinement off
    int maxPrograms = 1024;  // live programs at a time; more starts are refused
    ProgramLimits limits;    // --program-memory, --max-children
    bool help = false;
    // "vsync": a window present returns at the screen's next refresh (60 Hz);
    // "immediate": at once, frames taken as fast as they come.
    std::string present = "vsync";
};

// false with error set for a bad command line.
bool parseMachineOptions(int argc, char** argv, MachineOptions& options, std::string& error);

std::string machineUsage();

}  // namespace tarn
