// The hosted machine's way to the core's compositor (kernel_core/compositor.h):
// the same pixels, composed into a vector. The screendump, the browser
// display and the kernel's composed screen all use it.
#pragma once

#include <vector>

#include "kernel_core/compositor.h"

namespace tarn {

using core::bytesPerPixel;
using core::FramebufferImage;
using core::framebufferPixel;
using core::WindowImage;

// Writes fb.width * fb.height * 3 bytes (R, G, B) into rgb. windows run from
// the bottom of the stack to the top.
inline void compose(const FramebufferImage& fb, const std::vector<WindowImage>& windows, std::vector<uint8_t>& rgb) {
    const size_t width = fb.width > 0 ? static_cast<size_t>(fb.width) : 0;
    const size_t height = fb.height > 0 ? static_cast<size_t>(fb.height) : 0;
    rgb.resize(width * height * 3);
    core::compose(fb, windows.data(), windows.size(), rgb.data());
}

}  // namespace tarn
