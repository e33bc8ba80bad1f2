// Draws a window's outer frame into its surface: border, caption bar with
// the caption text, and the close box.
#pragma once

#include "forms/window_backend.h"
#include "platform/managed/system_string.h"

namespace tarn {
namespace forms {

class FramePainter {
public:
    static constexpr uint32_t kBorderColor = 0xFF404040u;
    static constexpr uint32_t kCaptionColor = 0xFF000080u;
    static constexpr uint32_t kCaptionTextColor = 0xFFFFFFFFu;
    static constexpr uint32_t kCloseBoxColor = 0xFFC0C0C0u;
    static constexpr uint32_t kCloseMarkColor = 0xFF000000u;
    static constexpr int kCaptionTextLeft = 4;  // from the caption bar's left edge

    static void paint(const WindowSurface& surface, int clientWidth, const System::String& caption);
};

}  // namespace forms
}  // namespace tarn
