// vantrel_screen's animation loop: the Vantrel engine drawn straight onto
// the framebuffer, one scene every 600 frames (the first for 300).
#pragma once

#include <stdint.h>

#include "platform/screen.h"

namespace Vantrel {

class FramebufferAnimation {
public:
    static constexpr int32_t kMinimumBpp = 16;
    static constexpr int32_t kFirstSceneFrames = 300;
    static constexpr int32_t kSceneFrames = 600;

    explicit FramebufferAnimation(TarnAPI::Screen& screen);
    ~FramebufferAnimation();

    // The mode needs 16 bits per pixel or more.
    bool modeAccepted() const { return bpp_ >= kMinimumBpp; }
    // The mode line and the refusal line.
    void printRefusal() const;

    // Builds scene 1 and allocates the view; false when the view cannot be
    // allocated.
    bool begin();

    // One frame: scroll, render, copy to the screen, then the scene countdown.
    void showFrame();

    int32_t sceneNumber() const { return sceneNumber_; }
    int32_t countdown() const { return countdown_; }
    const uint8_t* view() const { return view_; }

private:
    FramebufferAnimation(const FramebufferAnimation&) = delete;
    FramebufferAnimation& operator=(const FramebufferAnimation&) = delete;

    uint8_t* framebuffer_;
    int32_t bpp_;
    int32_t width_;
    int32_t height_;
    uint8_t* view_ = nullptr;
    int32_t sceneNumber_ = 1;
    int32_t countdown_ = kFirstSceneFrames;
};

}  // namespace Vantrel
