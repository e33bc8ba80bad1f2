// What the kernel offers to a display (or any other front end living in the
// kernel process): read access to its state with change notices, and the
// input entry points. Everything is called on the kernel's event-loop thread.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "machine/kernel/event_loop.h"

namespace tarn {

struct ProcessView {
    uint32_t thread;
    std::string name;    // program file name, e.g. "MONITOR.BIN"
    std::string path;    // as started, e.g. "/SERVERS/MONITOR.BIN"
    uint32_t parent;     // 0xFFFFFFFF for none
    std::string state;   // "running", "receiving", "ended"
    std::string exitStatus;  // "" while alive; "0", "1", "signal 11 (Segmentation fault)", "killed", ...
};

struct ConsoleLine {
    uint64_t sequence;   // 1, 2, 3, ... in the order the lines came
    uint32_t thread;     // 0 for the kernel's own lines
    std::string name;    // program name, "kernel" for the kernel's own lines
    std::string text;    // the program's own text, without the newline
    // "name[thread-in-hex] text", as `console` prints it.
    std::string tagged() const;
};

struct FramebufferView {
    int memfd;              // shared memory; map it read-only
    const uint8_t* pixels;  // the kernel's own mapping
    int width;
    int height;
    int bpp;                // 8, 15, 16, 24 or 32
    size_t bytes;           // width * height * bytes per pixel
};

struct WindowView {
    uint32_t id;
    uint32_t owner;        // owner thread
    int x, y;              // outer frame on the screen
    int clientWidth, clientHeight;
    int outerWidth, outerHeight;
    std::string caption;
    bool visible;
    bool presented;        // has a front image (after the first present)
    int frontMemfd;        // front image, outerWidth * outerHeight 0xAARRGGBB; -1 before the first present
    const uint32_t* front; // the kernel's own mapping of it, or null
    uint64_t presentCount; // goes up with every present
};

enum class PointerAction { Down, Up, Move };

// Change notices. Override what you need.
class KernelObserver {
public:
    virtual ~KernelObserver() {}
    virtual void processesChanged() {}
    virtual void consoleLineAdded(const ConsoleLine&) {}
    virtual void kernelLogLineAdded(const std::string&) {}
    // A window was created, destroyed, moved, resized, shown, hidden,
    // raised, re-captioned or presented.
    virtual void windowsChanged() {}
};

class MachineHooks {
public:
    virtual ~MachineHooks() {}

    virtual EventLoop& loop() = 0;
    virtual void addObserver(KernelObserver* observer) = 0;
    virtual void removeObserver(KernelObserver* observer) = 0;

    virtual std::vector<ProcessView> processes() const = 0;
    // The newest lines (the log keeps a bounded number).
    virtual std::vector<ConsoleLine> consoleLines() const = 0;
    virtual std::vector<std::string> kernelLog() const = 0;

    // Programs write the framebuffer directly, without telling the kernel:
    // a display compares it at its own frame rate.
    virtual FramebufferView framebuffer() const = 0;
    // Bottom of the stack first.
    virtual std::vector<WindowView> windows() const = 0;
    // The composed screen, 800 * 600 * 3 bytes RGB (what screendump writes).
    virtual void composeScreen(std::vector<uint8_t>& rgb) const = 0;

    // Input. false when the keyboard controller dropped bytes.
    virtual bool pushScanCodes(const uint8_t* bytes, size_t count) = 0;
    // Screen coordinates; button as MOUSE_BUTTON_ in hosted_windows.h.
    virtual void pointerEvent(int x, int y, int button, PointerAction action) = 0;
    // As tarnapi_call_process_execute_file(path, 0): the result code.
    virtual int startProgram(const std::string& path) = 0;
    // As the monitor's `kill`: false when there is no such live thread.
    virtual bool endProgram(uint32_t thread) = 0;
    // Reboots the system: every program ended, the boot programs started
    // again (the monitor's system_reset). false when it cannot now.
    virtual bool resetSystem() { return false; }
};

// The browser display's side in the kernel process. The kernel makes one at
// boot when --display browser is given and keeps it for the machine's life.
struct DisplayOptions {
    std::string mode;   // "browser"
    int listenPort = -1; // --listen PORT (0: any free one); -1: 8080 or the next free one
    std::string tokenFile;  // --token-file PATH: the page's token kept across restarts
    std::string machineBinary;  // path of the running tarn-machine (for finding tarn-display)
};

class DisplayLink {
public:
    virtual ~DisplayLink() {}
};

// Implemented in display_link.cpp; null with an error text on failure.
std::unique_ptr<DisplayLink> startDisplayLink(MachineHooks& hooks, const DisplayOptions& options, std::string& error);

}  // namespace tarn
