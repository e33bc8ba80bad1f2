// The renderer's rows straight onto a linear framebuffer: each finished
// run of view rows is converted to the screen's format while it is still
// in the cache, into the top-left 256 x 256 pixels of the screen. The
// screen then shows what blitView of the whole view would show, with no
// view in between.
#pragma once

#include <stdint.h>

#include "vantrel/engine/row_sink.h"

namespace Vantrel {

class ScreenRows final : public RowSink {
public:
    // The screen as blitView takes it: row pitch screenWidth *
    // bytesPerPixel, and only the part of the view that fits is shown.
    // Modes below two bytes a pixel get nothing.
    ScreenRows(uint8_t* framebuffer, int32_t screenWidth, int32_t screenHeight, int32_t bytesPerPixel);

    uint8_t* view() override { return nullptr; }
    void takeRows(int32_t top, int32_t count, const uint8_t* rows) override;
    void takeRepeatedRow(int32_t top, int32_t count, const uint8_t* row) override;

private:
    // The screen rows of view rows top to top + count - 1 that exist.
    int32_t visibleRows(int32_t top, int32_t count) const;
    uint8_t* screenRow(int32_t viewRow) const { return framebuffer_ + viewRow * pitch_; }

    uint8_t* framebuffer_;
    int64_t pitch_;
    int32_t columns_, rows_, bytesPerPixel_;
};

}  // namespace Vantrel
