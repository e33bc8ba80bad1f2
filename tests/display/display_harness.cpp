// A stand-in kernel for the display's browser tests: the real display link
// and tarn-display on a framebuffer, windows and logs that the test drives
// line by line on stdin. What the page sends comes back as lines on stdout.
//
//   display_harness --display-dir DIR --root ROOT [--listen PORT] [--token-file PATH]
//
// Commands: fill X Y W H RRGGBB | window ID X Y W H AARRGGBB | unwindow ID
//           console NAME THREAD TEXT | klog TEXT | process THREAD NAME STATE
//           | flood COUNT BYTES (console lines, process list changes and
//           screen changes) | quit
// Output:   "Tarn display: URL", "keys HEX...", "pointer ACTION BUTTON X Y",
//           "start PATH", "end THREAD", "reset", "ok" after each command.
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "machine/kernel/compositor.h"
#include "machine/link/machine_link.h"
#include "platform/screen.h"

namespace {

using namespace tarn;

// The view is what windows() hands out. The byte count is kept beside it because munmap needs the
// mapping's length when the window goes.
struct Window {
    WindowView view;
    size_t bytes;
};

// Answers the display link from plain vectors and one shared framebuffer. command() changes that
// state and then tells the observers, while calls coming from the link are printed through say()
// for the test to check.
class HarnessHooks : public MachineLink {
public:
    HarnessHooks() {
        fb_.width = 800;
        fb_.height = 600;
        fb_.bpp = 32;
        fb_.bytes = 800 * 600 * 4;
        // A new memfd has length zero, so it must be sized before the mapping is touched, or the
        // first pixel write raises SIGBUS. The fresh pages read as zero.
        fb_.memfd = memfd_create("framebuffer", MFD_CLOEXEC);
        if (ftruncate(fb_.memfd, static_cast<off_t>(fb_.bytes)) != 0) perror("ftruncate");
        pixels_ = static_cast<uint8_t*>(mmap(nullptr, fb_.bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fb_.memfd, 0));
        fb_.pixels = pixels_;
    }

    EventLoop& loop() override { return loop_; }
    void addObserver(KernelObserver* o) override { observers_.push_back(o); }
    // The slot is set to null rather than erased, so an observer may remove itself while a
    // notification loop is walking the vector. Every such loop must therefore test for null.
    void removeObserver(KernelObserver* o) override {
        for (auto& p : observers_)
            if (p == o) p = nullptr;
    }
    std::vector<ProcessView> processes() const override { return processes_; }
    std::vector<std::string> about() const override { return {"display harness"}; }
    std::vector<ConsoleLine> consoleLines() const override { return console_; }
    // The comparison is strict, so a caller passes the last sequence it has seen. Stored lines are
    // numbered from 1, so passing 0 returns them all.
    std::vector<ConsoleLine> consoleLinesAfter(uint64_t sequence) const override {
        std::vector<ConsoleLine> out;
        for (const ConsoleLine& c : console_)
            if (c.sequence > sequence) out.push_back(c);
        return out;
    }
    std::vector<std::string> kernelLog() const override { return klog_; }
    // The line is stored before the observers run, so one that calls kernelLog() from its callback
    // already finds it there.
    void kernelNote(const std::string& line) override {
        klog_.push_back(line);
        for (auto* o : observers_)
            if (o) o->kernelLogLineAdded(line);
    }
    FramebufferView framebuffer() const override { return fb_; }
    std::vector<WindowView> windows() const override {
        std::vector<WindowView> out;
        for (const Window& w : windows_) out.push_back(w.view);
        return out;
    }
    // Layers go to compose() in the order the windows were created, over the framebuffer's current
    // pixels.
    void composeScreen(std::vector<uint8_t>& rgb) const override {
        std::vector<WindowImage> layers;
        for (const Window& w : windows_)
            layers.push_back(WindowImage{w.view.x, w.view.y, w.view.outerWidth, w.view.outerHeight, w.view.front});
        compose(FramebufferImage{pixels_, fb_.width, fb_.height, fb_.bpp}, layers, rgb);
    }
    bool screendump(const std::string&, std::string& error) override {
        error = "not in the harness";
        return false;
    }
    bool pushScanCodes(const uint8_t* bytes, size_t count, std::string&) override {
        std::string line = "keys";
        // Room for a space, two hex digits and the terminating null. Bytes 0x1e and 0x9e print as
        // "keys 1e 9e".
        char hex[4];
        for (size_t i = 0; i < count; ++i) {
            snprintf(hex, sizeof hex, " %02x", bytes[i]);
            line += hex;
        }
        say(line);
        return true;
    }
    // The button comes before the coordinates: button 1 pressed at x 20, y 30 prints "pointer down
    // 1 20 30".
    void pointerEvent(int x, int y, int button, PointerAction action) override {
        const char* name = action == PointerAction::Down ? "down" : action == PointerAction::Up ? "up" : "move";
        say("pointer " + std::string(name) + " " + std::to_string(button) + " " + std::to_string(x) + " " +
            std::to_string(y));
    }
    // Only reports the request. The process list stays as it is until the test sends a process
    // command of its own.
    int startProgram(const std::string& path, uint32_t*) override {
        say("start " + path);
        return 0;
    }
    // The thread is printed in hex without a prefix, the same form the process command reads.
    bool endProgram(uint32_t thread) override {
        char hex[16];
        snprintf(hex, sizeof hex, "%x", thread);
        say(std::string("end ") + hex);
        return true;
    }
    bool resetSystem(std::string&) override {
        say("reset");
        return true;
    }

    // Runs one line, without its newline. Once std::hex is applied it stays set on the stream, so
    // decimal fields have to be read before it. An unknown verb changes nothing but still gets its
    // "ok".
    void command(const std::string& line) {
        std::istringstream in(line);
        std::string verb;
        in >> verb;
        if (verb == "fill") {
            int x, y, w, h;
            unsigned colour;
            in >> x >> y >> w >> h >> std::hex >> colour;
            // Clips at the right and bottom edges: "fill 790 0 20 1 ff0000" writes columns 790 to
            // 799 only. No observer is told about the change.
            for (int r = y; r < y + h && r < fb_.height; ++r)
                for (int c = x; c < x + w && c < fb_.width; ++c)
                    tarn::core::storeFramebufferPixel(pixels_ + (static_cast<size_t>(r) * fb_.width + c) * 4, 32, colour);
        } else if (verb == "window") {
            Window w{};
            unsigned colour;
            in >> w.view.id >> w.view.x >> w.view.y >> w.view.outerWidth >> w.view.outerHeight >> std::hex >> colour;
            // Four bytes a pixel, widened before multiplying: a 100 by 50 window takes 20000
            // bytes.
            w.bytes = static_cast<size_t>(w.view.outerWidth) * w.view.outerHeight * 4;
            w.view.frontMemfd = memfd_create("window", MFD_CLOEXEC);
            if (ftruncate(w.view.frontMemfd, static_cast<off_t>(w.bytes)) != 0) perror("ftruncate");
            auto* p = static_cast<uint32_t*>(
                mmap(nullptr, w.bytes, PROT_READ | PROT_WRITE, MAP_SHARED, w.view.frontMemfd, 0));
            for (size_t i = 0; i < w.bytes / 4; ++i) p[i] = colour;
            w.view.front = p;
            w.view.visible = w.view.presented = true;
            w.view.presentCount = 1;
            windows_.push_back(w);
            for (auto* o : observers_)
                if (o) o->windowsChanged();
        } else if (verb == "unwindow") {
            uint32_t id;
            in >> id;
            for (size_t i = 0; i < windows_.size(); ++i) {
                if (windows_[i].view.id != id) continue;
                // Unmapping and closing come before the erase, which drops the harness's own
                // record of the pointer, length and descriptor.
                munmap(const_cast<uint32_t*>(windows_[i].view.front), windows_[i].bytes);
                close(windows_[i].view.frontMemfd);
                windows_.erase(windows_.begin() + static_cast<long>(i));
                break;
            }
            for (auto* o : observers_)
                if (o) o->windowsChanged();
        } else if (verb == "console") {
            ConsoleLine c{};
            // Lines are never removed from console_, so its size plus one gives rising numbers
            // that start at 1.
            c.sequence = console_.size() + 1;
            in >> c.name >> std::hex >> c.thread;
            // std::ws drops the blanks before the text. Spaces inside it are kept up to the end of
            // the line.
            std::getline(in >> std::ws, c.text);
            console_.push_back(c);
            for (auto* o : observers_)
                if (o) o->consoleLineAdded(c);
        } else if (verb == "klog") {
            std::string text;
            std::getline(in >> std::ws, text);
            kernelNote(text);
        } else if (verb == "process") {
            // process TID NAME STATE [/PATH]
            ProcessView p{};
            in >> std::hex >> p.thread >> p.name >> p.state;
            std::string path;
            // The path is optional. A successful read is never empty, so looking at its first
            // character is valid, and a word without a leading slash is ignored.
            if (in >> path && path[0] == '/') p.path = path;
            p.parent = 0xFFFFFFFF;
            processes_.push_back(p);
            for (auto* o : observers_)
                if (o) o->processesChanged();
        } else if (verb == "state") {
            // state TID STATE: a change the kernel sends no notice of.
            uint32_t thread = 0;
            std::string state;
            in >> std::hex >> thread >> state;
            // No observer is called here, so the new state shows only when processes() is read
            // again.
            for (ProcessView& p : processes_)
                if (p.thread == thread) p.state = state;
        } else if (verb == "flood") {
            size_t count = 0, bytes = 0;
            in >> count >> bytes;
            for (size_t i = 0; i < count; ++i) {
                ConsoleLine c{};
                c.sequence = console_.size() + 1;
                c.name = "flood";
                c.thread = 0x77;
                c.text = std::string(bytes, static_cast<char>('a' + i % 26));
                for (auto* o : observers_)
                    if (o) o->consoleLineAdded(c);
                // One line in sixteen also changes the process list and the screen. A count of 40
                // does so at 0, 16 and 32, adding threads 0x1000, 0x1010 and 0x1020.
                if (i % 16 == 0) {
                    processes_.push_back(
                        ProcessView{static_cast<uint32_t>(0x1000 + i), "flood", "", 0xFFFFFFFF, "running", ""});
                    for (auto* o : observers_)
                        if (o) o->processesChanged();
                    const unsigned colour = static_cast<unsigned>(i * 0x010203);
                    // Writing every seventh pixel spreads the change over the whole screen. At i =
                    // 16 the colour is 0x102030.
                    for (size_t p = 0; p < fb_.bytes / 4; p += 7) reinterpret_cast<uint32_t*>(pixels_)[p] = colour;
                }
            }
        } else if (verb == "quit") {
            loop_.stop();
        }
        // Observers are called directly, so their callbacks have returned by the time this is
        // printed.
        say("ok");
    }

    static void say(const std::string& line) {
        printf("%s\n", line.c_str());
        // Stdout is fully buffered on a pipe, so without the flush a test waiting for a reply
        // could hang.
        fflush(stdout);
    }

private:
    EventLoop loop_;
    FramebufferView fb_{};
    uint8_t* pixels_;
    std::vector<KernelObserver*> observers_;
    std::vector<ProcessView> processes_;
    std::vector<ConsoleLine> console_;
    std::vector<std::string> klog_;
    std::vector<Window> windows_;
};

}  // namespace

int main(int argc, char** argv) {
    DisplayOptions options;
    options.mode = "browser";
    // Options are taken in pairs. An unknown name is skipped together with its value, and a last
    // option without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--display-dir")
            options.machineBinary = std::string(argv[i + 1]) + "/tarn-machine";
        else if (arg == "--listen")
            options.listenPort = atoi(argv[i + 1]);
        else if (arg == "--token-file")
            options.tokenFile = argv[i + 1];
    }
    HarnessHooks hooks;
    std::string error;
    std::unique_ptr<DisplayLink> link = startDisplayLink(hooks, options, error);
    if (!link) {
        fprintf(stderr, "display_harness: %s\n", error.c_str());
        return 1;
    }
    std::string pending;
    hooks.loop().watch(0, 1 /* EPOLLIN */, [&](uint32_t) {
        char buffer[4096];
        const ssize_t n = read(0, buffer, sizeof buffer);
        // End of input or a read error ends the run, so closing the pipe works like quit.
        if (n <= 0) {
            hooks.loop().unwatch(0);
            hooks.loop().stop();
            return;
        }
        pending.append(buffer, static_cast<size_t>(n));
        size_t end;
        // A read may hold several commands or part of one. "klog a", a newline and "klo" run the
        // first and keep "klo" for the next read. Lines already read after a quit still run.
        while ((end = pending.find('\n')) != std::string::npos) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!line.empty()) hooks.command(line);
        }
    });
    hooks.loop().run();
    // The link was given a reference to hooks, so it is destroyed while hooks and its loop still
    // exist.
    link.reset();
    return 0;
}
