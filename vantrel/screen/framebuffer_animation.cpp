/*
 * Runs the scenes on a screen: begin builds scene 1 and sets the countdown, then each showFrame
 * call scrolls the board and renders it into the screen's rows.
 */
#include "vantrel/screen/framebuffer_animation.h"

#include <stdio.h>

#include "vantrel/engine/vantrel_engine.h"

namespace Vantrel {

FramebufferAnimation::FramebufferAnimation(TarnAPI::Screen& screen)
    : bpp_(screen.getBpp()),
      width_(screen.getWidth()),
      height_(screen.getHeight()),
      screenRows_(screen.getVRAM(), width_, height_, bpp_ / 8) {}

void FramebufferAnimation::printRefusal() const {
    printf("user mode screen (x, y) = (%d, %d) %dbpp\n", width_, height_, bpp_);
    printf("sorry, this demo needs 16bpp or higher Video mode\n");
}

void FramebufferAnimation::begin() {
    clearBoard();
    makeScene(1);
    sceneNumber_ = 1;
    countdown_ = kFirstSceneFrames;
}

void FramebufferAnimation::showFrame() {
    scrollBoard();
    renderRows(screenRows_);
    // The frame is already drawn here, so a new scene first shows on the next call, after one
    // scroll.
    if (--countdown_ > 0) return;
    countdown_ = kSceneFrames;
    sceneNumber_ = (sceneNumber_ + 1) % SCENE_COUNT;
    makeScene(sceneNumber_);
}

}  // namespace Vantrel
