/*
 * Boots the ISO in Bochs inside a virtual X server, as a child process group, and learns what
 * happens through files in one temporary folder. The constructor makes the folder, writes the
 * configuration there and forks; console text, screen and logs are then read back from files that
 * the child processes write. The destructor ends the group first and removes the folder after it.
 * The free functions at the end decode the X server's screen file and cut a part out of a picture.
 */
#include "tests/pc/bochs_pc.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace tarntest {

namespace {

// Bochs on its own could run for ever; the test ends it sooner, and this
// bounds it even if the test itself dies first.
constexpr int kLifetimeSeconds = 300;

// A file that does not exist or cannot be read gives "", so polling a file before anything has
// written it simply finds no text.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// With PATH unset the list of folders is empty and nothing is found. Empty entries are skipped, so
// the current folder is not searched through them.
bool onPath(const std::string& tool) {
    const char* path = getenv("PATH");
    std::istringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && access((dir + "/" + tool).c_str(), X_OK) == 0) return true;
    return false;
}

// The firmware Debian's bochsbios and vgabios install.
constexpr char kBios[] = "/usr/share/bochs/BIOS-bochs-latest";
constexpr char kVgaBios[] = "/usr/share/vgabios/vgabios.bin";

// The caller makes sure that four bytes exist at the offset. Reading through unsigned char keeps
// bytes above 0x7F from being sign-extended; the bytes 00 00 00 07 give 7.
uint32_t bigEndian32(const std::string& data, size_t at) {
    const auto* b = reinterpret_cast<const unsigned char*>(data.data() + at);
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
}

}  // namespace

std::string BochsPc::missingTools() {
    std::string missing;
    // xvfb-run is a script that itself calls Xvfb and xauth, so finding the script alone would not
    // be enough.
    for (const char* tool : {"bochs", "xvfb-run", "Xvfb", "xauth", "timeout"})
        if (!onPath(tool)) missing += std::string(missing.empty() ? "" : ", ") + tool;
    for (const char* file : {kBios, kVgaBios})
        if (access(file, R_OK) != 0) missing += std::string(missing.empty() ? "" : ", ") + file;
    return missing;
}

BochsPc::BochsPc(const std::string& iso) {
    // Checked before anything is created: on this path dir_ stays empty and pid_ stays -1, which
    // leaves the destructor nothing to end or remove.
    if (access(iso.c_str(), R_OK) != 0) {
        error_ = "no bootable image " + iso + ": build it with `make iso`";
        return;
    }
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/tarn-bochs-XXXXXX";
    if (!mkdtemp(pattern)) {
        error_ = "cannot make a temporary folder";
        return;
    }
    dir_ = pattern;
    // Xvfb puts its screen file into an existing folder, so the folder must be there before the
    // server starts.
    std::filesystem::create_directory(path("screen"));
    // ips and sync=none: emulated time runs as fast as the host allows.
    // Bochs's PCI VGA is the 1234:1111 display with its linear framebuffer
    // in BAR 0.
    std::ofstream(path("bochsrc")) << "megs: 128\n"
                                   << "romimage: file=" << kBios << "\n"
                                   << "vgaromimage: file=" << kVgaBios << "\n"
                                   << "pci: enabled=1, chipset=i440fx, slot1=pcivga\n"
                                   << "ata0-master: type=cdrom, path=\"" << iso << "\", status=inserted\n"
                                   << "boot: cdrom\n"
                                   << "cpu: ips=100000000\n"
                                   << "clock: sync=none\n"
                                   << "com1: enabled=1, mode=file, dev=" << path("com1.txt") << "\n"
                                   << "display_library: x\n"
                                   << "mouse: enabled=0\n"
                                   << "log: " << path("bochs.log") << "\n"
                                   << "panic: action=fatal\nerror: action=report\n"
                                   << "info: action=ignore\ndebug: action=ignore\n";
    // Debian's Bochs is built with its debugger, which waits at the first
    // instruction: "continue".
    std::ofstream(path("debugger.rc")) << "c\n";
    std::ofstream(path("com1.txt")).flush();

    // argv below holds pointers into these strings, so they have to live until execvp has run.
    // Building them before the fork also leaves the child little to do before it execs.
    const std::string lifetime = std::to_string(kLifetimeSeconds);
    const std::string server = "-screen 0 1024x768x24 -fbdir " + path("screen");
    const std::string rc = path("bochsrc"), commands = path("debugger.rc");
    // timeout sends SIGTERM after 300 seconds and SIGKILL 5 seconds later if that was not enough.
    // xvfb-run's -a picks a free display number, so another X server on the host does not get in
    // the way.
    const char* argv[] = {
        "timeout", "-k",       "5",   lifetime.c_str(), "xvfb-run", "-a", "-s", server.c_str(), "bochs", "-q",
        "-f",      rc.c_str(), "-rc", commands.c_str(), nullptr};
    // Both descriptors close on exec; the copies dup2 makes in the child do not inherit that flag
    // and stay open as its standard streams.
    const int log = open(path("output.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    // If either file failed to open, nothing is forked and -1 leads to the same error path as a
    // failed fork.
    pid_ = log >= 0 && null >= 0 ? fork() : -1;
    if (pid_ == 0) {
        // A group of its own, so that ending it ends the X server too.
        if (setpgid(0, 0) != 0 || dup2(null, 0) < 0 || dup2(log, 1) < 0 || dup2(log, 2) < 0) _exit(127);
        // execvp returns only on failure. _exit then ends the child without running the test's
        // exit handlers or flushing its copied stdio buffers a second time.
        execvp(argv[0], const_cast<char* const*>(argv));
        _exit(127);
    }
    if (log >= 0) close(log);
    if (null >= 0) close(null);
    if (pid_ < 0) error_ = std::string("cannot start Bochs: ") + strerror(errno);
}

BochsPc::~BochsPc() {
    if (pid_ > 0) {
        // The negative number addresses the whole group. SIGTERM comes first to give xvfb-run and
        // Bochs up to 5 seconds to end by themselves.
        kill(-pid_, SIGTERM);
        const long long deadline = monotonicMs() + 5000;
        while (waitpid(pid_, nullptr, WNOHANG) == 0 && monotonicMs() < deadline) usleep(20000);
        // Sent even when the group's leader has already ended, since other members may still run.
        // If the loop did not reap the leader, the waitpid below does, so no zombie stays behind.
        kill(-pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    // Setting the variable to any value, even an empty one, keeps the folder for inspection. The
    // error_code form of remove_all reports a failed removal without throwing, which matters in a
    // destructor.
    if (!dir_.empty() && !getenv("TARN_KEEP_TEST_FILES")) {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
}

// The last entry may be a line still being written, because getline also returns text that has no
// newline yet. Only the newline is removed; a carriage return before it stays in the line.
std::vector<std::string> BochsPc::consoleLines() const {
    std::vector<std::string> lines;
    std::istringstream in(readFile(path("com1.txt")));
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// The file is read before the child's state is checked, so text already there counts even if Bochs
// has ended. The file is looked at once even when seconds is 0.
bool BochsPc::waitConsoleText(const std::string& text, int seconds) const {
    const long long deadline = monotonicMs() + seconds * 1000LL;
    do {
        if (readFile(path("com1.txt")).find(text) != std::string::npos) return true;
        if (waitpid(pid_, nullptr, WNOHANG) != 0) return false;  // Bochs ended
        usleep(100 * 1000);
    } while (monotonicMs() < deadline);
    return false;
}

// Xvfb names the file after the screen number, here 0. Until it has written a complete header and
// all pixel rows, readXwd refuses the file and this returns false.
bool BochsPc::xScreen(Image& screen) const { return readXwd(path("screen/Xvfb_screen0"), screen); }

std::string BochsPc::output() const {
    return "--- COM1 ---\n" + readFile(path("com1.txt")) + "--- Bochs ---\n" + readFile(path("output.txt")) +
           "--- Bochs log ---\n" + readFile(path("bochs.log"));
}

// A part that reaches outside the picture is not clipped: the result is a default Image.
Image cropped(const Image& picture, int left, int top, int width, int height) {
    Image part;
    if (left < 0 || top < 0 || left + width > picture.width || top + height > picture.height) return part;
    part.width = width;
    part.height = height;
    part.rgb.resize(size_t(width) * height * 3);
    // Pixels are three bytes each and rows have no padding. With a picture 1024 wide, left 10 and
    // top 20, the first row is copied from byte (20 * 1024 + 10) * 3 = 61470.
    for (int y = 0; y < height; ++y)
        memcpy(&part.rgb[size_t(y) * width * 3], &picture.rgb[(size_t(top + y) * picture.width + left) * 3],
               size_t(width) * 3);
    return part;
}

// XWD: a header of big-endian 32-bit fields (its size first), the window's
// name, the colour map (12 bytes an entry), then the pixel rows.
bool readXwd(const std::string& path, Image& image) {
    const std::string data = readFile(path);
    constexpr size_t kFields = 25;
    // 25 fields are 100 bytes, and the last field read below starts at byte 76, so this one check
    // covers all the header reads.
    if (data.size() < kFields * 4) return false;
    const uint32_t headerSize = bigEndian32(data, 0), version = bigEndian32(data, 4);
    const uint32_t format = bigEndian32(data, 8);
    const uint32_t width = bigEndian32(data, 16), height = bigEndian32(data, 20);
    const uint32_t byteOrder = bigEndian32(data, 28), bitsPerPixel = bigEndian32(data, 44);
    const uint32_t bytesPerLine = bigEndian32(data, 48);
    const uint32_t redMask = bigEndian32(data, 56), greenMask = bigEndian32(data, 60), blueMask = bigEndian32(data, 64);
    const uint32_t colours = bigEndian32(data, 76);
    // Version 7, ZPixmap, 32 bits a pixel with 8-bit channels.
    if (version != 7 || format != 2 || bitsPerPixel != 32 || redMask != 0xFF0000 || greenMask != 0xFF00 ||
        blueMask != 0xFF || width == 0 || width > 8192 || height == 0 || height > 8192 || bytesPerLine < width * 4)
        return false;
    // Computed as size_t so that large header values do not wrap at 32 bits. A header of 160 bytes
    // and 256 colours put the first pixel at 160 + 3072 = 3232.
    const size_t pixels = size_t(headerSize) + size_t(colours) * 12;
    // Together with bytesPerLine >= width * 4 this keeps every pixel read inside the data. The
    // image is written only after this point, so a refused file leaves it unchanged.
    if (pixels + size_t(bytesPerLine) * height > data.size()) return false;
    image.width = int(width);
    image.height = int(height);
    image.rgb.resize(size_t(width) * height * 3);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const auto* p = reinterpret_cast<const unsigned char*>(data.data() + pixels + size_t(y) * bytesPerLine +
                                                                   x * 4);
            // Byte order 0 means the least significant byte comes first: 30 20 10 00 becomes
            // 0x00102030, stored as red 10, green 20, blue 30.
            uint32_t v = byteOrder == 0 ? (uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0])
                                        : (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
            unsigned char* out = &image.rgb[(size_t(y) * width + x) * 3];
            out[0] = uint8_t(v >> 16);
            out[1] = uint8_t(v >> 8);
            out[2] = uint8_t(v);
        }
    return true;
}

}  // namespace tarntest
