// The command line of tarn-machine.
#pragma once

#include <string>
#include <vector>

namespace tarn {

struct MachineOptions {
    std::string monitor = "stdio";  // "stdio" or "unix:PATH"
    std::string script;             // --script FILE
    int bpp = 32;
    std::string root;               // default: the build's root folder
    bool init = false;
    std::string display = "none";   // "browser" or "none"
    int listenPort = 0;
    std::vector<std::string> pciDevices;
    bool defaultPci = true;
    bool pciFromHost = false;
    int maxPrograms = 1024;         // live programs at a time; more starts are refused
    bool help = false;
};

// false with error set for a bad command line.
bool parseMachineOptions(int argc, char** argv, MachineOptions& options, std::string& error);

std::string machineUsage();

}  // namespace tarn
