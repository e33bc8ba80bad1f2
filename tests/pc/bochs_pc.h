// The Tarn ISO booted in Bochs, a second PC model, stricter than QEMU's:
// Debian's Bochs under a virtual X server (xvfb-run), its i440FX board with
// the PCI VGA in slot 1, COM1 written to a file. Bochs cannot dump its
// screen on request, so the X server keeps its screen in a file (Xvfb's
// -fbdir, XWD format) and the screen is read from there: the Bochs window
// sits at the top left of it, the PC's screen below the window's tool bar.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/machine/machine_session.h"

namespace tarntest {

class BochsPc {
public:
    // Starts Bochs on the ISO; running() says whether that worked, else
    // error() says why.
    explicit BochsPc(const std::string& iso);
    ~BochsPc();  // ends Bochs and its X server
    BochsPc(const BochsPc&) = delete;
    BochsPc& operator=(const BochsPc&) = delete;

    // The tools Bochs needs that are not on this host ("" when all are).
    static std::string missingTools();

    bool running() const { return pid_ > 0; }
    const std::string& error() const { return error_; }

    // COM1's lines so far.
    std::vector<std::string> consoleLines() const;
    // True once a COM1 line holds the text, within the time given.
    bool waitConsoleText(const std::string& text, int seconds) const;

    // The whole screen of the X server Bochs draws in.
    bool xScreen(Image& screen) const;
    // Bochs's own output and log, for failure messages.
    std::string output() const;

    std::string path(const std::string& name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
    pid_t pid_ = -1;  // the process group of xvfb-run, the X server and Bochs
    std::string error_;
};

// The part of a picture with its top-left corner at (left, top).
Image cropped(const Image& picture, int left, int top, int width, int height);

// An XWD file of 24- or 32-bit pixels (what Xvfb keeps with -fbdir); false
// for any other.
bool readXwd(const std::string& path, Image& image);

}  // namespace tarntest
