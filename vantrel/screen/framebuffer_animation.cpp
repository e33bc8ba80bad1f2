#include "vantrel/screen/framebuffer_animation.h"

#include <stdio.h>
#include <stdlib.h>

#include "vantrel/engine/vantrel_engine.h"
#include "vantrel/screen/view_blitter.h"

namespace Vantrel {

FramebufferAnimation::FramebufferAnimation(TarnAPI::Screen& screen)
    : framebuffer_(screen.getVRAM()), bpp_(screen.getBpp()), width_(screen.getWidth()), height_(screen.getHeight()) {}

// The view lives as long as the program's loop; it is freed only when the
// animation ends early.
FramebufferAnimation::~FramebufferAnimation() { free(view_); }

void FramebufferAnimation::printRefusal() const {
    printf("user mode screen (x, y) = (%d, %d) %dbpp\n", width_, height_, bpp_);
    printf("sorry, this demo needs 16bpp or higher Video mode\n");
}

bool FramebufferAnimation::begin() {
    clearBoard();
    makeScene(1);
    sceneNumber_ = 1;
    countdown_ = kFirstSceneFrames;
    if (view_ == nullptr) view_ = static_cast<uint8_t*>(malloc(VIEW_BYTES));
    return view_ != nullptr;
}

void FramebufferAnimation::showFrame() {
    scrollBoard();
    renderView(view_);
    blitView(view_, framebuffer_, width_, height_, bpp_ / 8);
    if (--countdown_ > 0) return;
    countdown_ = kSceneFrames;
    sceneNumber_ = (sceneNumber_ + 1) % SCENE_COUNT;
    makeScene(sceneNumber_);
}

}  // namespace Vantrel
