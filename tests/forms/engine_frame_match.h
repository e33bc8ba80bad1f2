// Which frame of vantrel_gui's animation a window's client area shows: a
// local engine steps through the frames as the program paints them.
#pragma once

#include <stdint.h>

#include <vector>

#include "tests/machine/machine_session.h"
#include "vantrel/engine/vantrel_engine.h"

namespace tarntest {

// The frame number (from 1) whose view equals the 256 x 256 client area at
// (left, top), or 0 when none of the first upTo does. The scroll positions
// carry on across scene changes, so the frames do not repeat.
inline int matchingEngineFrame(const Image& screen, int left, int top, int upTo) {
    Vantrel::sceneIndex = 1;
    Vantrel::sceneCountdown = 301;
    Vantrel::firstFrame = true;
    Vantrel::startScenes();
    std::vector<uint8_t> view(Vantrel::VIEW_BYTES);
    for (int frame = 1; frame <= upTo; ++frame) {
        Vantrel::stepFrame(view.data());
        bool same = true;
        for (int row = 0; row < 256 && same; ++row)
            for (int col = 0; col < 256 && same; ++col) {
                const uint8_t* p = &view[static_cast<size_t>((row * 256 + col) * 4)];
                const uint32_t rgb = (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[0];
                same = screen.pixel(left + col, top + row) == rgb;
            }
        if (same) return frame;
    }
    return 0;
}

}  // namespace tarntest
