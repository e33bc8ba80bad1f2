// The pictures the screen is made of, as the kernel shares them with the
// display: the framebuffer memfd and each window's front image, mapped read
// only, with the windows' places and stacking. Composes them with the
// kernel's own compositor, so the page shows what a screendump shows.
#pragma once

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "machine/display/frame_encoder.h"
#include "machine/display/link_channel.h"

namespace tarn::display {

class SharedImage {
public:
    SharedImage() = default;
    ~SharedImage();
    SharedImage(const SharedImage&) = delete;
    SharedImage& operator=(const SharedImage&) = delete;

    // Maps size bytes of fd read only and takes the fd (closed here).
    bool map(int fd, uint64_t size);
    void unmap();
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

private:
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

class ScreenSource {
public:
    static constexpr int kWidth = 800;
    static constexpr int kHeight = 600;

    // The link's records; false (and nothing changed) for a malformed one.
    bool setFramebuffer(const FramebufferInfo& info, int fd);
    bool setWindowImage(const WindowImageInfo& info, int fd);
    bool setWindows(std::string_view payload);

    // True when a composed screen may now differ from the last one: the
    // windows changed, or the framebuffer's bytes differ from those seen by
    // the last compose.
    bool mayHaveChanged() const;
    void markChanged() { changed_ = true; }

    // The composed 800 x 600 screen.
    void compose(RgbImage& out);

    const std::vector<WindowInfo>& windows() const { return windows_; }

private:
    struct Window {
        WindowImageInfo info{};
        SharedImage image;
    };

    FramebufferInfo fbInfo_{};
    SharedImage framebuffer_;
    std::vector<uint8_t> lastFramebuffer_;
    std::map<uint32_t, Window> images_;
    std::vector<WindowInfo> windows_;  // bottom to top
    bool changed_ = true;
};

}  // namespace tarn::display
