// The link between the kernel and the display server: a Unix socket of
// sequenced packets, one record a packet, each a 16-bit kind and its
// payload, with at most one file descriptor passed along (a memfd).
#pragma once

#include <stdint.h>

#include <string>
#include <string_view>

namespace tarn::display {

enum class LinkKind : uint16_t {
    // kernel -> display
    Framebuffer = 1,    // FramebufferInfo, fd: the framebuffer's memfd
    WindowImage = 2,    // WindowImageInfo, fd: the window's front image
    Windows = 3,        // u32 count, WindowInfo[count] bottom to top
    ScreenChanged = 4,  // (empty) something may have been drawn
    ConsoleLine = 5,    // u32 thread, u16 name length, name, text
    KernelLine = 6,     // text
    Processes = 7,      // u32 count, ProcessInfo[count]
    Apps = 8,           // names, one a line
    TraceState = 9,     // u8 kTrace*; kTraceStopped: fd, a memfd of the trace's JSON; kTraceRefused: why
    // display -> kernel
    Listening = 100,     // u16 port, the page's address
    ScanCodes = 101,     // bytes
    Pointer = 102,       // PointerInfo
    StartProgram = 103,  // a program name in /APPS/
    EndProcess = 104,    // u32 thread: ended as the monitor's `kill` does
    ResetMachine = 105,  // (empty) reboot the system
    Failed = 106,        // why the display cannot serve (instead of Listening)
    TraceControl = 107,  // u8: 1 start a message trace, 0 stop it and hand it out
};

// What a TraceState says.
enum TraceStateCode : uint8_t {
    kTraceStopped = 0,  // stopped from the page: the file comes with it
    kTraceRunning = 1,
    kTraceRefused = 2,  // the page's press could not be done
    kTraceIdle = 3,     // none runs (one started elsewhere was stopped there)
};

struct FramebufferInfo {
    uint32_t width;
    uint32_t height;
    uint32_t bpp;
    uint32_t pitch;  // bytes per row
    uint64_t size;   // bytes mapped
};

struct WindowImageInfo {
    uint32_t id;
    uint32_t width;
    uint32_t height;
    uint32_t pitch;
    uint64_t size;
};

struct WindowInfo {
    uint32_t id;
    int32_t x;
    int32_t y;
    uint32_t width;
    uint32_t height;
    uint32_t flags;
    char title[64];
};

struct ProcessInfo {
    uint32_t thread;
    uint32_t parent;
    char name[64];
    char state[48];  // "running", "ended 0", ...
    uint32_t flags;  // kProcessSystem
};

// A program of /SERVERS (the boot list's are there): ending it may take the
// keyboard or the shell away until Reset, so the page asks first.
constexpr uint32_t kProcessSystem = 1;

enum PointerAction : uint8_t { kPointerMove = 0, kPointerDown = 1, kPointerUp = 2 };

// Buttons as the kernel numbers them: 0 none, 1 left, 2 right, 3 middle.
struct PointerInfo {
    uint8_t action;
    uint8_t button;
    uint16_t x;
    uint16_t y;
};

struct LinkMessage {
    LinkKind kind = LinkKind::ScreenChanged;
    std::string payload;
    int fd = -1;  // owned by the receiver
};

class LinkChannel {
public:
    static constexpr size_t kMaxPacket = 256 * 1024;

    explicit LinkChannel(int fd = -1) : fd_(fd) {}
    ~LinkChannel();
    LinkChannel(const LinkChannel&) = delete;
    LinkChannel& operator=(const LinkChannel&) = delete;

    // A connected pair; false when the kernel refuses one.
    static bool makePair(int& a, int& b);

    int fd() const { return fd_; }
    // Takes fd, closing the one held before.
    void reset(int fd) {
        close();
        fd_ = fd;
    }
    void close();

    enum class SendResult { Sent, Full, Failed };
    // One packet. Full: a non-blocking socket has no room now.
    SendResult trySend(LinkKind kind, std::string_view payload, int passFd = -1);
    // One packet; false when the peer is gone, the packet is too large or
    // there is no room.
    bool send(LinkKind kind, std::string_view payload, int passFd = -1) {
        return trySend(kind, payload, passFd) == SendResult::Sent;
    }
    // 1: a message; 0: nothing there now (non-blocking sockets); -1: the
    // peer closed or sent something malformed.
    int receive(LinkMessage& out);

private:
    int fd_;
    std::string buffer_;
};

// Packs plain records into payloads and reads them back.
template <typename T>
void appendRecord(std::string& out, const T& value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <typename T>
bool readRecord(std::string_view& in, T& value) {
    if (in.size() < sizeof value) return false;
    __builtin_memcpy(&value, in.data(), sizeof value);
    in.remove_prefix(sizeof value);
    return true;
}

// Copies text into a fixed field, cut to fit, always terminated.
template <size_t N>
void setField(char (&field)[N], std::string_view text) {
    const size_t n = text.size() < N - 1 ? text.size() : N - 1;
    __builtin_memcpy(field, text.data(), n);
    __builtin_memset(field + n, 0, N - n);
}

template <size_t N>
std::string fieldText(const char (&field)[N]) {
    size_t n = 0;
    while (n < N && field[n] != '\0') ++n;
    return std::string(field, n);
}

}  // namespace tarn::display
