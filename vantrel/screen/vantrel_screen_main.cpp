// vantrel_screen: the Vantrel animation on the raw framebuffer. Refuses
// modes below 16 bits per pixel; otherwise runs until it is ended from
// outside.
#include "platform/screen.h"
#include "platform/startup.h"
#include "vantrel/screen/framebuffer_animation.h"

int tarn_main(List<char*>*) {
    TarnAPI::Screen screen;
    Vantrel::FramebufferAnimation animation(screen);
    if (!animation.modeAccepted()) {
        animation.printRefusal();
        return -1;
    }
    animation.begin();
    for (;;) animation.showFrame();
}
