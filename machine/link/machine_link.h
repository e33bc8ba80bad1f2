// What a machine offers to its front ends, the monitor and the browser
// display: its state with change notices, its input, and the monitor's
// verbs. Two machines implement it: the hosted kernel
// (machine/kernel/hosted_machine_link.h) and the PC in QEMU
// (machine/qemu_pc/pc_machine_link.h). Everything is called on the
// machine's event-loop thread.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "machine/kernel/event_loop.h"
#include "machine/trace/trace_event.h"
#include "platform/message_info.h"

namespace tarn {

struct ProcessView {
    uint32_t thread;
    std::string name;        // program file name, e.g. "MONITOR.BIN"
    std::string path;        // as started, e.g. "/SERVERS/MONITOR.BIN"
    uint32_t parent;         // 0xFFFFFFFF for none
    std::string state;       // "running", "receiving", "ended"
    std::string exitStatus;  // "" while alive; "0", "1", "signal 11 (Segmentation fault)", "killed", ...
};

struct ConsoleLine {
    uint64_t sequence;  // 1, 2, 3, ... in the order the lines came
    uint32_t thread;    // 0 for the kernel's own lines
    std::string name;   // program name, "kernel" for the kernel's own lines
    std::string text;   // the program's own text, without the newline
    // "name[thread-in-hex] text", as `console` prints it.
    std::string tagged() const;
};

struct FramebufferView {
    int memfd;              // shared memory; map it read-only
    const uint8_t* pixels;  // the machine's own mapping
    int width;
    int height;
    int bpp;       // 8, 15, 16, 24 or 32
    size_t bytes;  // width * height * bytes per pixel
};

struct WindowView {
    uint32_t id;
    uint32_t owner;  // owner thread
    int x, y;        // outer frame on the screen
    int clientWidth, clientHeight;
    int outerWidth, outerHeight;
    std::string caption;
    bool visible;
    bool presented;         // has a front image (after the first present)
    int frontMemfd;         // front image, outerWidth * outerHeight 0xAARRGGBB; -1 before the first present
    const uint32_t* front;  // the machine's own mapping of it, or null
    uint64_t presentCount;  // goes up with every present
};

enum class PointerAction { Down, Up, Move };

// What not every machine can do. A verb that needs a feature the machine
// lacks is refused with "this machine has no ...".
enum class MachineFeature {
    FramebufferDump,  // the framebuffer alone, without the windows
    WindowList,       // the window list and closing a window by its id
    Pci,              // the PCI devices as the machine's configuration space has them
    Messages,         // a message from the monitor's thread to any thread
    Settle,           // telling when every program is back waiting for work
    HostProcesses,    // programs are host processes with a pid
    Trace,            // a trace of every message, start, end, interrupt and present
};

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

class MachineLink {
public:
    virtual ~MachineLink() {}

    virtual EventLoop& loop() = 0;
    virtual void addObserver(KernelObserver* observer) = 0;
    virtual void removeObserver(KernelObserver* observer) = 0;
    virtual bool has(MachineFeature) const { return false; }
    // Lines for `info machine`: what machine this is and how to reach it.
    virtual std::vector<std::string> about() const = 0;

    virtual std::vector<ProcessView> processes() const = 0;
    // The newest lines (the log keeps a bounded number).
    virtual std::vector<ConsoleLine> consoleLines() const = 0;
    // The lines with a sequence number above the given one, oldest first.
    virtual std::vector<ConsoleLine> consoleLinesAfter(uint64_t sequence) const = 0;
    virtual std::vector<std::string> kernelLog() const = 0;

    // Programs write the framebuffer directly, without telling the kernel:
    // a display compares it at its own frame rate.
    virtual FramebufferView framebuffer() const = 0;
    // Bottom of the stack first.
    virtual std::vector<WindowView> windows() const = 0;
    // The composed screen, width * height * 3 bytes RGB.
    virtual void composeScreen(std::vector<uint8_t>& rgb) const = 0;
    // The composed screen into a PNG file; false with the reason.
    virtual bool screendump(const std::string& path, std::string& error) = 0;

    // Set-1 scan codes, as a keyboard sends them. false with the reason when
    // they cannot all go in (none then do): a full buffer, or on a machine
    // that takes whole keys only, bytes that are no key's.
    virtual bool pushScanCodes(const uint8_t* bytes, size_t count, std::string& error) = 0;
    // Screen coordinates; button as MOUSE_BUTTON_ in hosted_windows.h.
    virtual void pointerEvent(int x, int y, int button, PointerAction action) = 0;
    // As tarnapi_call_process_execute_file(path, 0): the result code, and
    // the new thread when it started (thread may be null).
    virtual int startProgram(const std::string& path, uint32_t* thread) = 0;
    // false when there is no such live thread (or it cannot be ended now).
    virtual bool endProgram(uint32_t thread) = 0;
    // Reboots the system: every program ended, the boot programs started
    // again. false with the reason when it cannot now.
    virtual bool resetSystem(std::string& error) = 0;

    // Only with the matching feature.
    // FramebufferDump: the framebuffer alone into a PNG file.
    virtual bool fbdump(const std::string&, std::string& error) {
        error = "no framebuffer dump";
        return false;
    }
    // WindowList: asks a window's owner to close it; false for no such window.
    virtual bool closeWindow(uint32_t) { return false; }
    // Pci: the devices, one line each.
    virtual std::string pciText() const { return std::string(); }
    // Messages: 0 when queued, 1 for no such thread, 2 for a full mailbox.
    virtual int sendMessage(uint32_t, const MessageInfo&) { return 1; }
    // Settle: every program has handled what it was sent: the keyboard is
    // drained, every mailbox is empty, and every program that took a message
    // or was started since it last waited is back waiting in receive (or
    // has ended).
    virtual bool settled() const { return true; }
    // A line of the machine's own in its console ("kernel"), e.g. who ended
    // a program.
    virtual void consoleNote(const std::string&) {}
    // The program files of a top folder ("APPS", "SERVERS"), sorted; empty
    // when the machine cannot list them.
    virtual std::vector<std::string> programNames(const std::string&) const { return {}; }
    // HostProcesses: the host process of a thread, -1 for none.
    virtual long hostPid(uint32_t) const { return -1; }
    // Trace: starts recording (a trace already running starts afresh);
    // stopTrace hands out what was recorded and stops. false with the reason.
    virtual bool startTrace(std::string& error) {
        error = "no message trace";
        return false;
    }
    virtual bool stopTrace(TraceLog&, std::string& error) {
        error = "no message trace";
        return false;
    }
    // Whether a trace runs now, whoever started it (the page's Trace button
    // shows it).
    virtual bool traceRunning() const { return false; }
};

// The browser display's side in the machine's process. The machine makes
// one at boot when the browser display is asked for and keeps it for its life.
struct DisplayOptions {
    std::string mode;           // "browser"
    int listenPort = -1;        // --listen PORT (0: any free one); -1: 8080 or the next free one
    std::string tokenFile;      // --token-file PATH: the page's token kept across restarts
    std::string machineBinary;  // path of the running machine program (tarn-display sits beside it)
    std::string appsFolder;     // the programs the page offers; "" for the hosted machine's root/APPS
};

class DisplayLink {
public:
    virtual ~DisplayLink() {}
};

// Implemented in display_link.cpp; null with an error text on failure.
std::unique_ptr<DisplayLink> startDisplayLink(MachineLink& machine, const DisplayOptions& options, std::string& error);

}  // namespace tarn
