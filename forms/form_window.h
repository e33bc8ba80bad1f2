// The window behind a form: the window system's id and the surface the
// toolkit draws the whole outer frame into.
#pragma once

#include <stdint.h>

#include "forms/window_backend.h"

namespace System {
namespace Tarn {
namespace Forms {

struct FormWindow {
    tarn::forms::WindowSurface surface;
    bool dirty = false;        // the surface has a picture not yet presented
    uint64_t lastPresent = 0;  // when it was last presented, on the window system's clock
    bool paced = false;        // the window system paces presents (learnt from the first one)
};

}  // namespace Forms
}  // namespace Tarn
}  // namespace System
