/*
 * Splits paths into parts and compares them with names without copying: each PathPart points into
 * the caller's text, which must outlive it. splitProgramPath checks the path as a whole and leaves
 * the cutting to splitPathParts; matchParts compares two split paths through matchName and keeps
 * the poorest result.
 */
#include "kernel_core/program_path.h"

namespace tarn {
namespace core {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

int splitPathParts(const char* text, size_t length, PathPart* parts, int maxParts) {
    int count = 0;
    size_t i = 0;
    while (i < length) {
        while (i < length && text[i] == '/') ++i;
        const size_t start = i;
        while (i < length && text[i] != '/') {
            if (text[i] == 0) return -1;
            ++i;
        }
        const size_t n = i - start;
        // A trailing slash leaves an empty last part, so "/Bin//./ls/" gives just "Bin" and "ls".
        if (n == 0 || (n == 1 && text[start] == '.')) continue;
        if (n == 2 && text[start] == '.' && text[start + 1] == '.') return -1;
        // Tested only when a part is about to be stored, so maxParts parts followed by slashes or
        // "." still pass.
        if (count == maxParts) return -1;
        parts[count++] = PathPart{text + start, n};
    }
    return count;
}

int splitProgramPath(const char* path, size_t length, PathPart* parts, int maxParts) {
    if (path == nullptr || length == 0 || length > kMaxProgramPath || path[0] != '/') return -1;
    const int count = splitPathParts(path, length, parts, maxParts);
    return count > 0 ? count : -1;
}

NameMatch matchName(const char* want, size_t wantLength, const char* have, size_t haveLength) {
    if (wantLength != haveLength) return NameMatch::None;
    bool exact = true;
    for (size_t i = 0; i < wantLength; ++i) {
        if (want[i] == have[i]) continue;
        if (lower(want[i]) != lower(have[i])) return NameMatch::None;
        exact = false;
    }
    return exact ? NameMatch::Exact : NameMatch::NoCase;
}

NameMatch matchParts(const PathPart* want, int wantCount, const PathPart* have, int haveCount) {
    if (wantCount != haveCount) return NameMatch::None;
    NameMatch weakest = NameMatch::Exact;
    for (int i = 0; i < wantCount && weakest != NameMatch::None; ++i) {
        const NameMatch m = matchName(want[i].text, want[i].length, have[i].text, have[i].length);
        // Relies on NameMatch running from None up to Exact: "BIN/ls" against "bin/ls" gives
        // NoCase, then Exact, and NoCase stays.
        if (m < weakest) weakest = m;
    }
    return weakest;
}

}  // namespace core
}  // namespace tarn
