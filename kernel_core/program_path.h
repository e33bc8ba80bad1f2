// How a program path names a file under the machine's root: absolute, split
// at '/', empty and "." parts skipped, ".." refused (a path never leads out
// of the root). Each part matches a name of the root without regard to ASCII
// case, an exact match winning over a case-blind one.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace tarn {
namespace core {

constexpr size_t kMaxProgramPath = 512;  // bytes

struct PathPart {
    const char* text;
    size_t length;
};

// Splits text (absolute or not) into at most maxParts parts. The count, or
// -1 when a part is "..", holds a zero byte, or there are too many parts.
int splitPathParts(const char* text, size_t length, PathPart* parts, int maxParts);

// Splits a program path: the count of parts (at least 1), or -1 when the path
// is refused (empty, not absolute, over kMaxProgramPath, no part at all, or
// as splitPathParts refuses it).
int splitProgramPath(const char* path, size_t length, PathPart* parts, int maxParts);

enum class NameMatch : uint8_t { None, NoCase, Exact };

// How a wanted name matches one found in a folder.
NameMatch matchName(const char* want, size_t wantLength, const char* have, size_t haveLength);
// The weakest match over parts of the same count (None when the counts differ).
NameMatch matchParts(const PathPart* want, int wantCount, const PathPart* have, int haveCount);

// Picks among candidates offered in turn: the first exact match, else the
// first case-blind one.
class BestName {
public:
    // true when this candidate is now the best (keep it).
    bool offer(NameMatch m) {
        if (m <= best_) return false;
        best_ = m;
        return true;
    }
    bool found() const { return best_ != NameMatch::None; }
    bool exact() const { return best_ == NameMatch::Exact; }

private:
    NameMatch best_ = NameMatch::None;
};

}  // namespace core
}  // namespace tarn
