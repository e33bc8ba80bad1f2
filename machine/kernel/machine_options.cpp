#include "machine/kernel/machine_options.h"

#include <stdlib.h>

namespace tarn {

namespace {

bool parseInt(const std::string& text, int low, int high, int& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    const long v = strtol(text.c_str(), &end, 10);
    if (*end != 0 || v < low || v > high) return false;
    out = static_cast<int>(v);
    return true;
}

}  // namespace

std::string machineUsage() {
    return "usage: tarn-machine [--monitor stdio|unix:PATH] [--script FILE] [--bpp 8|15|16|24|32]\n"
           "                    [--root DIR] [--init] [--display browser|none] [--listen PORT]\n"
           "                    [--pci-device SLOT:VENDOR:DEVICE[:BAR0[:IRQ]]]... [--no-default-pci]\n"
           "                    [--pci-from-host] [--max-programs N]\n";
}

bool parseMachineOptions(int argc, char** argv, MachineOptions& options, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                error = arg + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        std::string v;
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--monitor") {
            if (!value(v)) return false;
            if (v != "stdio" && (v.rfind("unix:", 0) != 0 || v.size() <= 5)) {
                error = "--monitor takes stdio or unix:PATH";
                return false;
            }
            options.monitor = v;
        } else if (arg == "--script") {
            if (!value(options.script)) return false;
        } else if (arg == "--bpp") {
            if (!value(v)) return false;
            int bpp = 0;
            if (!parseInt(v, 8, 32, bpp) || (bpp != 8 && bpp != 15 && bpp != 16 && bpp != 24 && bpp != 32)) {
                error = "--bpp takes 8, 15, 16, 24 or 32";
                return false;
            }
            options.bpp = bpp;
        } else if (arg == "--root") {
            if (!value(options.root)) return false;
        } else if (arg == "--init") {
            options.init = true;
        } else if (arg == "--display") {
            if (!value(v)) return false;
            if (v != "browser" && v != "none") {
                error = "--display takes browser or none";
                return false;
            }
            options.display = v;
        } else if (arg == "--listen") {
            if (!value(v)) return false;
            if (!parseInt(v, 0, 65535, options.listenPort)) {
                error = "--listen takes a port number";
                return false;
            }
        } else if (arg == "--pci-device") {
            if (!value(v)) return false;
            options.pciDevices.push_back(v);
        } else if (arg == "--no-default-pci") {
            options.defaultPci = false;
        } else if (arg == "--pci-from-host") {
            options.pciFromHost = true;
        } else if (arg == "--max-programs") {
            if (!value(v)) return false;
            if (!parseInt(v, 1, 65536, options.maxPrograms)) {
                error = "--max-programs takes a number from 1 to 65536";
                return false;
            }
        } else {
            error = "unknown option " + arg;
            return false;
        }
    }
    return true;
}

}  // namespace tarn
