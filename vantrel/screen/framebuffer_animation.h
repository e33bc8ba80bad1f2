// vantrel_screen's animation loop: the Vantrel engine drawn straight onto
// the framebuffer, one scene every 600 frames (the first for 300). Each
// frame's rows go to the screen as the renderer finishes them, so the
// program keeps no view of its own.
#pragma once

#include <stdint.h>

#include "platform/screen.h"
#include "vantrel/screen/screen_rows.h"

namespace Vantrel {

class FramebufferAnimation {
public:
    static constexpr int32_t kMinimumBpp = 16;
    static constexpr int32_t kFirstSceneFrames = 300;
    static constexpr int32_t kSceneFrames = 600;

    explicit FramebufferAnimation(TarnAPI::Screen& screen);

    // The mode needs 16 bits per pixel or more.
    bool modeAccepted() const { return bpp_ >= kMinimumBpp; }
    // The mode line and the refusal line.
    void printRefusal() const;

    // Builds scene 1.
    void begin();

    // One frame: scroll, render onto the screen, then the scene countdown.
    void showFrame();

    int32_t sceneNumber() const { return sceneNumber_; }
    int32_t countdown() const { return countdown_; }

private:
    FramebufferAnimation(const FramebufferAnimation&) = delete;
    FramebufferAnimation& operator=(const FramebufferAnimation&) = delete;

    int32_t bpp_;
    int32_t width_;
    int32_t height_;
    ScreenRows screenRows_;
    int32_t sceneNumber_ = 1;
    int32_t countdown_ = kFirstSceneFrames;
};

}  // namespace Vantrel
