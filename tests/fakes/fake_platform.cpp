#include "tests/fakes/fake_platform.h"

#include <stdlib.h>
#include <string.h>

#include "platform/tarnapi.h"

void FakePlatform::script(uint32_t code, uint32_t arg1, uint32_t arg2, uint32_t arg3, uint32_t from) {
    MessageInfo info;
    // Fields that script does not set reach the receiver as zero.
    memset(&info, 0, sizeof info);
    info.code = code;
    info.arg1 = arg1;
    info.arg2 = arg2;
    info.arg3 = arg3;
    info.from = from;
    incoming.push_back(info);
}

// Rounds depth up to whole bytes, so 15 bits take two. Bytes are joined lowest first, and at 32
// bits the fourth is left out. Outside the screen the result is 0, the same as black.
uint32_t FakePlatform::pixel(int x, int y) const {
    const int bytes = (screenBpp + 7) / 8;
    const size_t at = (static_cast<size_t>(y) * screenWidth + x) * bytes;
    if (x < 0 || y < 0 || x >= screenWidth || y >= screenHeight || at + bytes > framebuffer.size()) return 0;
    if (bytes == 2) return static_cast<uint32_t>(framebuffer[at] | (framebuffer[at + 1] << 8));
    if (bytes == 1) return framebuffer[at];
    return static_cast<uint32_t>(framebuffer[at] | (framebuffer[at + 1] << 8) | (framebuffer[at + 2] << 16));
}

namespace {

FakePlatform& fake() { return FakePlatform::instance(); }

// A portReader callback takes precedence and leaves the queued values untouched. Otherwise each
// read uses up one queued value for that port, then falls back to portDefault. The log gets the
// value after masking: 0x1FF read at width 8 is logged and returned as 0xFF.
uint32_t readPort(uint16_t port, int width) {
    FakePlatform& p = fake();
    uint32_t value = p.portDefault;
    if (p.portReader) {
        value = p.portReader(port, width);
    } else {
        auto it = p.portReads.find(port);
        if (it != p.portReads.end() && !it->second.empty()) {
            value = it->second.front();
            it->second.pop_front();
        }
    }
    if (width == 8) value &= 0xFF;
    if (width == 16) value &= 0xFFFF;
    p.portLog.push_back({false, port, width, value});
    return value;
}

void writePort(uint16_t port, int width, uint32_t value) {
    FakePlatform& p = fake();
    // Logged before the callback runs, so portWriter already finds this write in portLog.
    p.portLog.push_back({true, port, width, value});
    if (p.portWriter) p.portWriter(port, width, value);
}

}  // namespace

namespace TarnAPI {

namespace System {
uint32_t getParentThreadID() { return fake().parentThread; }
}  // namespace System

namespace MemoryMap {

// Records even unknown handles, which yield null, as do empty regions. The pointer leads into the
// stored region itself, so the test sees what is written there.
uint8_t* map(uint32_t handle) {
    fake().mapped.push_back(handle);
    auto it = fake().regions.find(handle);
    return it == fake().regions.end() || it->second.empty() ? nullptr : it->second.data();
}

// Only records the call; the region keeps its contents and can be mapped again.
int unmap(uint32_t handle) {
    fake().unmapped.push_back(handle);
    return 0;
}

uint32_t create(uint32_t size) {
    // Starts at the region count plus one and skips handles the test has taken. If only region 2
    // exists, the search starts at 2 and returns 3.
    uint32_t handle = static_cast<uint32_t>(fake().regions.size()) + 1;
    while (fake().regions.count(handle)) ++handle;
    fake().regions[handle] = std::vector<uint8_t>(size, 0);
    return handle;
}

uint32_t size(uint32_t handle) {
    auto it = fake().regions.find(handle);
    return it == fake().regions.end() ? 0 : static_cast<uint32_t>(it->second.size());
}

}  // namespace MemoryMap

Screen::Screen() : vram_(nullptr), bpp_(0), width_(0), height_(0), handle_(0) {
    FakePlatform& p = fake();
    const size_t bytes = static_cast<size_t>(p.screenWidth) * p.screenHeight * ((p.screenBpp + 7) / 8);
    // Reallocates only when the size differs, so reopening a screen of the same size keeps what
    // was drawn.
    if (p.framebuffer.size() != bytes) p.framebuffer.assign(bytes, 0);
    vram_ = p.framebuffer.data();
    bpp_ = p.screenBpp;
    width_ = p.screenWidth;
    height_ = p.screenHeight;
    ++p.screensOpened;
}

// Leaves the framebuffer in place, so pixel() still works after the screen closes.
Screen::~Screen() { ++fake().screensClosed; }

}  // namespace TarnAPI

int syscall_get_io() {
    ++fake().ioGrants;
    return 0;
}

uint8_t inp8(uint16_t port) { return static_cast<uint8_t>(readPort(port, 8)); }
uint16_t inp16(uint16_t port) { return static_cast<uint16_t>(readPort(port, 16)); }
uint32_t inp32(uint16_t port) { return readPort(port, 32); }
void outp8(uint16_t port, uint8_t value) { writePort(port, 8, value); }
void outp16(uint16_t port, uint16_t value) { writePort(port, 16, value); }
void outp32(uint16_t port, uint32_t value) { writePort(port, 32, value); }

int syscall_set_irq_receiver(int irq) {
    fake().irqReceivers.push_back(irq);
    return 0;
}
