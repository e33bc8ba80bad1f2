// The PC's screen when windows are about: the adapter shows a second page
// of its memory that the kernel composes, while programs that draw on the
// framebuffer (the shell's band, vantrel_screen) keep writing the first.
//
//   page 0 (what programs map)   page 1 (what the adapter shows once active)
//   +----------------------+     +----------------------+
//   | framebuffer programs | --> | page 0, then windows |
//   |                      |     | bottom first, then   |
//   +----------------------+     | the pointer          |
//                                +----------------------+
//
// Until the first window or mouse movement the adapter shows page 0 itself
// and nothing is copied. Once active, each 60 Hz refresh recomposes the rows
// that changed: rows programs wrote (the dirty bits of their framebuffer
// pages), rows a window or the pointer covered or covers now. The kernel
// reaches the adapter's memory through a window at the top of its own GiB.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "kernel_core/compositor.h"

namespace kernel {

struct PointerSprite {
    int x = 0;
    int y = 0;
    bool shown = false;
};

class ScreenCompositor {
public:
    static constexpr int kMaxRows = 1200;
    static constexpr int kPointerWidth = 8;
    static constexpr int kPointerHeight = 12;

    // After the framebuffer is set: maps the adapter's memory for the kernel
    // and checks that it holds a second page.
    void initialize();
    bool available() const { return front_ != nullptr; }
    bool active() const { return active_; }
    // The adapter shows the composed page from the next refresh on.
    void activate();

    void markRows(int top, int bottom);  // rows [top, bottom), clipped
    // Rows of the framebuffer that programs wrote since the last refresh.
    void collectProgramWrites();
    // Recomposes the marked rows: framebuffer, windows bottom first, pointer.
    void refresh(const tarn::core::WindowImage* windows, size_t count, const PointerSprite& pointer);

private:
    void composeRow(int y, const tarn::core::WindowImage* windows, size_t count, const PointerSprite& pointer);

    uint8_t* back_ = nullptr;   // page 0 in the kernel's view
    uint8_t* front_ = nullptr;  // page 1
    int width_ = 0;
    int height_ = 0;
    int bpp_ = 0;
    int bytes_ = 0;
    uint32_t pitch_ = 0;
    bool active_ = false;
    bool pageShown_ = false;  // the adapter shows the composed page
    bool dirty_[kMaxRows] = {};
    bool anyDirty_ = false;
};

ScreenCompositor& screenCompositor();

}  // namespace kernel
