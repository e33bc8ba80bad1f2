/*
 * Builds the picture the adapter shows, row by row, in a second page of its memory: a copy of the
 * page programs draw on, then the windows in array order, then the pointer. Work is passed along
 * as one dirty flag per row, set by markRows() and cleared by refresh(). Until initialize() has
 * succeeded and activate() has run, collectProgramWrites() and refresh() do nothing. Collecting
 * must come before refreshing if program writes are to appear in the same refresh.
 */
#include "screen_compositor.h"

#include "pc/abi/syscalls.h"
#include "cpu.h"
#include "framebuffer.h"
#include "paging.h"
#include "physical_memory.h"
#include "process_table.h"
#include "text.h"

namespace kernel {

namespace {

using tarn::core::WindowImage;

// The top 16 MiB of the kernel's identity-mapped GiB, which the page
// allocator leaves alone (kPhysicalLimit), shows the adapter's memory.
constexpr uint32_t kScreenWindow = kPhysicalLimit;
constexpr uint32_t kScreenWindowBytes = 0x40000000u - kPhysicalLimit;
constexpr uint32_t kLargePage = 4u << 20;

ScreenCompositor theCompositor;

// The pointer: '#' its black outline, '.' its white inside.
constexpr const char* kPointerShape[ScreenCompositor::kPointerHeight] = {
    "#       ", "##      ", "#.#     ", "#..#    ", "#...#   ", "#....#  ",
    "#.....# ", "#......#", "#..#####", "#.#     ", "##      ", "#       ",
};

// A window pixel over a screen pixel, blended as the shared compositor
// blends it.
void blend(uint8_t* p, int bpp, uint32_t argb) {
    // Only a partly transparent pixel needs the screen pixel read back; alpha 0 leaves it alone
    // and 255 replaces it.
    const uint32_t a = argb >> 24;
    if (a == 0) return;
    const uint32_t c = a == 255 ? argb : tarn::core::blendPixel(tarn::core::framebufferPixel(p, bpp), argb);
    tarn::core::storeFramebufferPixel(p, bpp, c);
}

// The result may equal height, because markRows() also clamps its exclusive end with this: rows
// [-5, 3) become [0, 3).
int clampRow(int y, int height) { return y < 0 ? 0 : y > height ? height : y; }

}  // namespace

ScreenCompositor& screenCompositor() { return theCompositor; }

void ScreenCompositor::initialize() {
    const Framebuffer& fb = framebuffer();
    bytes_ = tarn::core::bytesPerPixel(static_cast<int>(fb.bpp));
    // Large pages can only map a physical address aligned to 4 MiB. Every early return here leaves
    // front_ null, so available() stays false and activate() has no effect.
    if (fb.physical == 0 || bytes_ == 0 || (fb.physical % kLargePage) != 0) return;
    if (fb.height * 2 > kMaxRows || fb.pitch * fb.height * 2 > kScreenWindowBytes) return;
    if (framebufferPages() < 2) return;
    mapKernelLargePages(kScreenWindow, fb.physical, kScreenWindowBytes);
    width_ = static_cast<int>(fb.width);
    height_ = static_cast<int>(fb.height);
    bpp_ = static_cast<int>(fb.bpp);
    pitch_ = fb.pitch;
    back_ = reinterpret_cast<uint8_t*>(kScreenWindow);
    // Page 1 follows page 0 directly: with a pitch of 3200 bytes and 600 rows it starts 1,920,000
    // bytes in.
    front_ = back_ + pitch_ * fb.height;
}

void ScreenCompositor::activate() {
    if (!available() || active_) return;
    active_ = true;
    // Page 1 holds no composed picture yet, so the first refresh has to fill all of it, not just
    // what changed.
    markRows(0, height_);
    pageShown_ = false;  // shown once the next refresh has composed all of it
}

void ScreenCompositor::markRows(int top, int bottom) {
    top = clampRow(top, height_);
    bottom = clampRow(bottom, height_);
    for (int y = top; y < bottom; ++y) dirty_[y] = true;
    if (top < bottom) anyDirty_ = true;
}

void ScreenCompositor::collectProgramWrites() {
    if (!active_) return;
    const uint32_t bytes = pitch_ * static_cast<uint32_t>(height_);
    for (int i = 0; i < ProcessTable::kSlots; ++i) {
        Process& p = processTable().at(i);
        if (!p.alive() || !p.isUser() || !p.framebufferMapped) continue;
        for (uint32_t offset = 0; offset < bytes; offset += kPageSize) {
            if (!takeDirtyBit(p.directory, tarn_pc::USER_FRAMEBUFFER + offset)) continue;
            // A page rarely starts or ends on a row boundary, so the first row rounds down and the
            // end rounds up. With 4096-byte pages and a pitch of 3200, offset 4096 marks rows [1,
            // 3). The last page may reach past the screen; markRows() clips that.
            markRows(static_cast<int>(offset / pitch_), static_cast<int>((offset + kPageSize + pitch_ - 1) / pitch_));
        }
    }
}

void ScreenCompositor::refresh(const WindowImage* windows, size_t count, const PointerSprite& pointer) {
    if (!active_ || !anyDirty_) return;
    anyDirty_ = false;
    for (int y = 0; y < height_; ++y) {
        if (!dirty_[y]) continue;
        dirty_[y] = false;
        composeRow(y, windows, count, pointer);
    }
    // The switch comes after the rows are composed, so no half-filled page is shown. If it fails,
    // the next refresh with a dirty row tries again.
    if (!pageShown_) pageShown_ = showFramebufferPage(1);
}

void ScreenCompositor::composeRow(int y, const WindowImage* windows, size_t count, const PointerSprite& pointer) {
    uint8_t* row = front_ + pitch_ * static_cast<uint32_t>(y);
    // Starting from page 0 wipes the windows and pointer drawn here earlier; without it,
    // translucent pixels would blend over their own last result.
    memcpy(row, back_ + pitch_ * static_cast<uint32_t>(y), static_cast<size_t>(width_) * static_cast<size_t>(bytes_));
    for (size_t i = 0; i < count; ++i) {
        const WindowImage& w = windows[i];
        if (w.pixels == nullptr || y < w.y || y >= w.y + w.height) continue;
        // Clips to the screen while src keeps the window's own columns: a window at x = -10, 50
        // wide, fills columns 0 to 39 from its pixels 10 to 49.
        const int x0 = w.x < 0 ? 0 : w.x;
        const int x1 = w.x + w.width > width_ ? width_ : w.x + w.width;
        const uint32_t* src = w.pixels + static_cast<size_t>(y - w.y) * static_cast<size_t>(w.width);
        if (bpp_ == 32) {
            // The common case, opaque pixels on a 32-bit screen, is a plain store.
            uint32_t* dst = reinterpret_cast<uint32_t*>(row);
            for (int x = x0; x < x1; ++x) {
                const uint32_t p = src[x - w.x];
                if ((p >> 24) == 0xFF)
                    dst[x] = p & 0xFFFFFFu;
                else
                    blend(row + x * 4, 32, p);
            }
            continue;
        }
        for (int x = x0; x < x1; ++x) blend(row + x * bytes_, bpp_, src[x - w.x]);
    }
    if (!pointer.shown || y < pointer.y || y >= pointer.y + kPointerHeight) return;
    const char* shape = kPointerShape[y - pointer.y];
    for (int c = 0; c < kPointerWidth; ++c) {
        const int x = pointer.x + c;
        // The pointer may hang over either side of the screen, and blanks in its shape let the
        // picture below show through.
        if (x < 0 || x >= width_ || shape[c] == ' ') continue;
        tarn::core::storeFramebufferPixel(row + x * bytes_, bpp_, shape[c] == '#' ? 0 : 0xFFFFFFu);
    }
}

}  // namespace kernel
