// Writes a file the safe way for names a user types: the bytes go into a new
// file beside the target (made by this call, no link followed), which then
// takes the name. Whatever held the name before (a link to somewhere else
// included) is replaced, never written through, and a failed write leaves
// the old file as it was.
#pragma once

#include <stdio.h>

#include <functional>
#include <string>

namespace tarn {

// fill writes the contents to the open file; false with the reason when it
// cannot. false with "cannot write PATH: ..." when anything fails.
bool writeReplacingFile(const std::string& path, const std::function<bool(FILE*, std::string& why)>& fill,
                        std::string& error);

}  // namespace tarn
