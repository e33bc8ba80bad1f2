// Used when the browser display is not part of the build.
#include "machine/link/machine_link.h"

namespace tarn {

std::unique_ptr<DisplayLink> startDisplayLink(MachineLink&, const DisplayOptions&, std::string& error) {
    error = "the browser display is not built; running headless";
    return nullptr;
}

}  // namespace tarn
