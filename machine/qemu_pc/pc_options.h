// The command line of tarn-pc.
#pragma once

#include <string>
#include <vector>

#include "machine/qemu_pc/qemu_process.h"

namespace tarn {

struct PcOptions {
    QemuOptions qemu;
    std::string monitor = "stdio";  // "stdio" or "unix:PATH"
    std::string script;             // --script FILE
    std::string display = "none";   // "browser" or "none"
    int listenPort = -1;            // --listen PORT; -1: 8080 or the next free one
    std::string tokenFile;          // --token-file PATH
    std::string appsFolder;         // the page's program list; default: the image's root/APPS
    int bootSeconds = 120;          // how long the first boot may take
    bool help = false;
};

// false with error set for a bad command line.
bool parsePcOptions(int argc, char** argv, PcOptions& options, std::string& error);

std::string pcUsage();

}  // namespace tarn
