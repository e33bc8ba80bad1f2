// Frame geometry of a window on the Tarn machine, shared by the toolkit (which
// draws the frame), the kernel (which hit-tests pointer events) and the
// display. A window's surface covers its whole outer frame:
//
//   +-- border ----------------------------------------+
//   | caption bar (kCaptionHeight)          [close box] |
//   +---------------------------------------------------+
//   | client area (client width x client height)        |
//   +-- border ----------------------------------------+
//
// Coordinates inside the surface: (0,0) is the outer top-left corner.
#pragma once

namespace tarn {
namespace WindowFrame {

constexpr int kBorder = 2;          // on every side
constexpr int kCaptionHeight = 20;  // below the top border, above the client area
constexpr int kCloseBoxSize = 16;   // square
constexpr int kCloseBoxMargin = 2;  // from the right border and the caption bar's top

// Largest client size the kernel accepts.
constexpr int kMaxClientWidth = 2048;
constexpr int kMaxClientHeight = 2048;

constexpr int outerWidth(int clientWidth) { return clientWidth + 2 * kBorder; }
constexpr int outerHeight(int clientHeight) { return clientHeight + kCaptionHeight + 2 * kBorder; }

// Client area origin inside the surface.
constexpr int clientLeft() { return kBorder; }
constexpr int clientTop() { return kBorder + kCaptionHeight; }

// Caption bar inside the surface: x in [kBorder, outerWidth - kBorder),
// y in [kBorder, kBorder + kCaptionHeight).
constexpr bool inCaption(int clientWidth, int x, int y) {
    return x >= kBorder && x < outerWidth(clientWidth) - kBorder && y >= kBorder && y < kBorder + kCaptionHeight;
}

// Close box inside the surface (top-right of the caption bar).
constexpr int closeBoxLeft(int clientWidth) {
    return outerWidth(clientWidth) - kBorder - kCloseBoxMargin - kCloseBoxSize;
}
constexpr int closeBoxTop() { return kBorder + kCloseBoxMargin; }
constexpr bool inCloseBox(int clientWidth, int x, int y) {
    return x >= closeBoxLeft(clientWidth) && x < closeBoxLeft(clientWidth) + kCloseBoxSize && y >= closeBoxTop() &&
           y < closeBoxTop() + kCloseBoxSize;
}

constexpr bool inClient(int clientWidth, int clientHeight, int x, int y) {
    return x >= clientLeft() && x < clientLeft() + clientWidth && y >= clientTop() && y < clientTop() + clientHeight;
}

}  // namespace WindowFrame
}  // namespace tarn
