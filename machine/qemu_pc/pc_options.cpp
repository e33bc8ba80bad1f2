/*
 * Fills a PcOptions from the command line of tarn-pc and holds its help text. parsePcOptions()
 * takes the arguments as name and value pairs, checks numbers through number() and words against
 * fixed choices, and stops at the first mistake with a message in error. The struct brings the
 * defaults, so an option that is not given leaves its field alone.
 */
#include "machine/qemu_pc/pc_options.h"

#include <errno.h>
#include <stdlib.h>

namespace tarn {

namespace {

// Takes the whole text as one decimal number from low to high; out changes only on success. With 8
// to 32, "16" passes, while "16x" fails because strtol stops at the x.
bool number(const std::string& text, long low, long high, int& out) {
    char* end = nullptr;
    errno = 0;
    const long v = strtol(text.c_str(), &end, 10);
    // Empty text needs its own test: strtol leaves end on the closing zero, as if everything had
    // been read. Overflow of a long shows in errno, hence the reset before the call.
    if (text.empty() || *end != 0 || errno != 0 || v < low || v > high) return false;
    out = static_cast<int>(v);
    return true;
}

}  // namespace

// The defaults are written out as text here, so a changed default in PcOptions needs the same
// change below.
std::string pcUsage() {
    return "usage: tarn-pc [options]\n"
           "  --image-dir DIR      tarn-kernel.elf and root.tar (default: build/pc/image)\n"
           "  --root-archive FILE  the root archive to boot (default: the image's root.tar)\n"
           "  --run-dir DIR        sockets and QEMU's log (default: build/pc/run)\n"
           "  --bpp 8|15|16|24|32  the screen mode, on the kernel's command line (default 32)\n"
           "  --memory MB          the PC's memory (default 128)\n"
           "  --monitor stdio|unix:PATH   where the (tarn) monitor reads (default stdio)\n"
           "  --script FILE        monitor commands run first\n"
           "  --display browser|none      the browser page (default none)\n"
           "  --listen PORT        the page's port (default 8080 or the next free one)\n"
           "  --token-file PATH    the page's token, kept across runs\n"
           "  --apps-folder DIR    the programs the page offers (default: the image's root/APPS)\n"
           "  --boot-seconds N     how long the first boot may take (default 120)\n"
           "  --qemu-arg ARG       one more argument for QEMU (may repeat)\n"
           "  --help\n";
}

bool parsePcOptions(int argc, char** argv, PcOptions& options, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes no value, and parsing goes on: a mistake later on the line still fails.
        if (arg == "--help") {
            options.help = true;
            continue;
        }
        if (i + 1 >= argc) {
            // Nothing follows this argument, so even an unknown "--x" is reported as lacking a
            // value.
            error = arg.rfind("--", 0) == 0 ? arg + " needs a value" : "unknown argument " + arg;
            return false;
        }
        // Taken as it stands, even with leading dashes: `--script --help` names a script "--help".
        const std::string value = argv[++i];
        int n = 0;
        if (arg == "--image-dir")
            options.qemu.imageDir = value;
        else if (arg == "--run-dir")
            options.qemu.runDir = value;
        else if (arg == "--root-archive")
            options.qemu.rootArchive = value;
        else if (arg == "--bpp") {
            // The range alone would let 12 through, so the depths are listed too.
            if (!number(value, 8, 32, n) || (n != 8 && n != 15 && n != 16 && n != 24 && n != 32)) {
                error = "--bpp takes 8, 15, 16, 24 or 32";
                return false;
            }
            options.qemu.bpp = n;
        } else if (arg == "--memory") {
            if (!number(value, 32, 3072, n)) {
                error = "--memory takes 32 to 3072 (MB)";
                return false;
            }
            options.qemu.memoryMb = n;
        } else if (arg == "--monitor") {
            // A size of 5 is a bare "unix:" with no path after it.
            if (value != "stdio" && (value.rfind("unix:", 0) != 0 || value.size() == 5)) {
                error = "--monitor takes stdio or unix:PATH";
                return false;
            }
            options.monitor = value;
        } else if (arg == "--script")
            options.script = value;
        else if (arg == "--display") {
            if (value != "browser" && value != "none") {
                error = "--display takes browser or none";
                return false;
            }
            options.display = value;
        } else if (arg == "--listen") {
            // 0 is accepted and stays distinct from -1, which means no port was given.
            if (!number(value, 0, 65535, n)) {
                error = "--listen takes a port (0 to 65535)";
                return false;
            }
            options.listenPort = n;
        } else if (arg == "--token-file")
            options.tokenFile = value;
        else if (arg == "--apps-folder")
            options.appsFolder = value;
        else if (arg == "--boot-seconds") {
            if (!number(value, 1, 3600, n)) {
                error = "--boot-seconds takes 1 to 3600";
                return false;
            }
            options.bootSeconds = n;
        } else if (arg == "--qemu-arg")
            options.qemu.extraArgs.push_back(value);
        else {
            error = "unknown option " + arg;
            return false;
        }
    }
    return true;
}

}  // namespace tarn
