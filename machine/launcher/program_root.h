// The file view of a confined program: a fresh read-only root holding the
// machine's root folder's entries (so "/APPS/x" is the same path inside and
// in the machine), the host's shared libraries and loader, /dev/null and the
// toolkit's font. Nothing else of the host is there.
#pragma once

#include <string>

namespace tarn {
namespace launch {

struct HostPath {
    const char* path;
    const char* why;
};

// The host paths shown to every program (those the host has).
extern const HostPath kHostPaths[];
extern const size_t kHostPathCount;

// In a new mount namespace (of a user namespace the caller owns): builds the
// view and makes it the caller's root. rootFd is the machine's root folder;
// withProc adds the host's /proc at /proc, for each program's supervisor to
// cover with one of the program's own PID namespace (the sanitizer runtime
// reads /proc/self/maps). appsFd, when a folder, is the added programs
// folder (--apps): its files join /APPS (a name the root's APPS/ has wins).
// false with error set when a step fails.
bool enterProgramRoot(int rootFd, int appsFd, bool withProc, std::string& error);

}  // namespace launch
}  // namespace tarn
