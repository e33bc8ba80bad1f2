/*
 * Turns the arguments of tarn-machine into a MachineOptions and holds the help text. One pass goes
 * from left to right: an if chain compares each word with the option names, and an option with a
 * value takes the next word through a small lambda that moves the loop index on. The first bad
 * argument ends the pass with a one-line error, and fields set by earlier arguments keep their new
 * values then, so the options are to be used after a true result alone. What is not given keeps
 * the struct's default; a repeated option overwrites its earlier value, except --pci-device, which
 * adds to a list.
 */
#include "machine/kernel/machine_options.h"

#include <stdlib.h>

namespace tarn {

namespace {

// Reads a whole decimal number in low..high and leaves out untouched on failure, so callers may
// pass an option field directly. A text without digits fails because strtol leaves end at its
// start, and "80x" because end stops at the x. A number too large for long comes back as the
// largest long, which the range check refuses for the bounds used here.
bool parseInt(const std::string& text, int low, int high, int& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    const long v = strtol(text.c_str(), &end, 10);
    if (*end != 0 || v < low || v > high) return false;
    out = static_cast<int>(v);
    return true;
}

}  // namespace

// main() prints this after the error text for a bad command line, and alone for --help. The
// defaults and limits in it are plain text, so a change to MachineOptions, ProgramLimits or a
// check in the parser needs the same change here.
std::string machineUsage() {
    return "usage: tarn-machine [OPTION]...\n"
           "Boots the Tarn machine: the kernel starts MONITOR.BIN, which boots the keyboard server and the\n"
           "shell. Without --monitor the terminal becomes the machine's monitor ('help' lists its commands;\n"
           "'quit', Ctrl-D, SIGINT or SIGTERM end the machine).\n"
           "\n"
           "  --monitor stdio|unix:PATH  where monitor commands come from: standard input (the default) or a\n"
           "                             Unix socket at PATH (up to 16 clients at once)\n"
           "  --script FILE              run FILE's monitor commands first, one a line (# starts a comment);\n"
           "                             each is echoed as '> COMMAND' before its answer; the exit status is 1\n"
           "                             when one of them failed or a wait timed out\n"
           "  --quiet                    do not echo the script's commands\n"
           "  --bpp 8|15|16|24|32        the framebuffer's bits per pixel (default 32)\n"
           "  --root DIR                 the machine's root folder, holding APPS/ and SERVERS/ (default: the\n"
           "                             build's root)\n"
           "  --apps DIR                 add DIR's programs to /APPS (a name the root's APPS/ has wins);\n"
           "                             the root folder is not touched\n"
           "  --init                     start /SERVERS/INIT before MONITOR.BIN\n"
           "  --display browser|none     browser: serve the screen, keyboard and mouse to a web page on\n"
           "                             127.0.0.1 and print its address; none (the default): headless\n"
           "  --listen PORT              the browser display's port; a busy one is an error (default: 8080\n"
           "                             or the next free port)\n"
           "  --token-file PATH          keep the display's address token in PATH (mode 0600), so the page's\n"
           "                             address stays the same across restarts\n"
           "  --pci-device SLOT[.FUNCTION]:VENDOR:DEVICE[:BAR0[:IRQ]]\n"
           "                             add a PCI device (hex numbers); may be given more than once\n"
           "  --no-default-pci           leave out the default board's PCI devices\n"
           "  --pci-from-host            copy the host's PCI devices (from /sys) into the machine\n"
           "  --present vsync|immediate  vsync (the default): a window's present returns at the screen's next\n"
           "                             refresh, 60 a second; immediate: at once (benchmarks)\n"
           "  --no-sandbox               start programs unconfined (to debug one under a host debugger)\n"
           "  --max-programs N           live programs at a time (default 1024); a start beyond it gets\n"
           "                             result code 6\n"
           "  --max-children N           live programs one program may have started (default 64); a start\n"
           "                             beyond it gets result code 6\n"
           "  --program-memory SIZE      each program's memory limit, e.g. 512M or 2G (default 256M)\n"
           "  -h, --help                 show this help and end\n";
}

bool parseMachineOptions(int argc, char** argv, MachineOptions& options, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next word whatever it looks like: "--script --quiet" makes "--quiet" the
        // script's name. Because i is captured by reference, the loop's own step then passes over
        // the value instead of reading it as an option.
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
            // Does not end the pass: a bad argument after --help still gives false, and main()
            // then prints the error and returns 2 instead of 0.
            options.help = true;
        } else if (arg == "--monitor") {
            if (!value(v)) return false;
            // rfind with position 0 tests for a prefix. "unix:" is 5 characters long, so a size of
            // 5 or less means that no path follows it.
            if (v != "stdio" && (v.rfind("unix:", 0) != 0 || v.size() <= 5)) {
                error = "--monitor takes stdio or unix:PATH";
                return false;
            }
            options.monitor = v;
        } else if (arg == "--script") {
            // Any word is accepted here; whether the file can be read does not show during
            // parsing.
            if (!value(options.script)) return false;
        } else if (arg == "--quiet") {
            options.quiet = true;
        } else if (arg == "--bpp") {
            if (!value(v)) return false;
            int bpp = 0;
            // The range alone would let numbers such as 12 through, so the list of depths is
            // checked as well. The local bpp keeps such a number out of the options.
            if (!parseInt(v, 8, 32, bpp) || (bpp != 8 && bpp != 15 && bpp != 16 && bpp != 24 && bpp != 32)) {
                error = "--bpp takes 8, 15, 16, 24 or 32";
                return false;
            }
            options.bpp = bpp;
        } else if (arg == "--root") {
            // An empty value has the same effect as leaving the option out: main() puts the
            // build's root in its place.
            if (!value(options.root)) return false;
        } else if (arg == "--apps") {
            if (!value(options.apps)) return false;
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
            // 0 is a valid value here (any free port), while the default of -1 stands for "not
            // given". The lower bound of 0 keeps the two apart, as -1 cannot be typed.
            if (!parseInt(v, 0, 65535, options.listenPort)) {
                error = "--listen takes a port number";
                return false;
            }
        } else if (arg == "--token-file") {
            if (!value(options.tokenFile)) return false;
        } else if (arg == "--pci-device") {
            if (!value(v)) return false;
            // Kept as raw text, in the order given; the slot, vendor and device syntax is not
            // checked here.
            options.pciDevices.push_back(v);
        } else if (arg == "--no-default-pci") {
            options.defaultPci = false;
        } else if (arg == "--pci-from-host") {
            options.pciFromHost = true;
        } else if (arg == "--present") {
            if (!value(v)) return false;
            if (v != "vsync" && v != "immediate") {
                error = "--present takes vsync or immediate";
                return false;
            }
            options.present = v;
        } else if (arg == "--no-sandbox") {
            options.sandbox = false;
        } else if (arg == "--max-programs") {
            if (!value(v)) return false;
            // The lower bound of 1 means that 0 is an error, not a way to ask for no limit.
            if (!parseInt(v, 1, 65536, options.maxPrograms)) {
                error = "--max-programs takes a number from 1 to 65536";
                return false;
            }
        } else if (arg == "--max-children") {
            if (!value(v)) return false;
            if (!parseInt(v, 1, 65536, options.limits.maxChildren)) {
                error = "--max-children takes a number from 1 to 65536";
                return false;
            }
        } else if (arg == "--program-memory") {
            if (!value(v)) return false;
            // Like parseInt, this writes the field on success alone, so a refused size leaves the
            // default of 256 MiB in place.
            if (!parseMemorySize(v, options.limits.memoryBytes)) {
                error = "--program-memory takes a size from 16M to 1024G (a number of bytes, or with K, M or G)";
                return false;
            }
        } else {
            // Words without a dash end up here too, as there are no positional arguments, and so
            // does "--bpp=16", since names are compared whole.
            error = "unknown option " + arg;
            return false;
        }
    }
    return true;
}

}  // namespace tarn
