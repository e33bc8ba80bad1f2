// Finds a program file inside the machine's root folder. A Tarn path such as
// "/APPS/name" resolves only inside the root: no "..", symlink or absolute
// host path leads out, and names match without regard to case (the core's
// path rules, kernel_core/program_path.h).
#pragma once

#include <string>

#include "kernel_core/launch_result.h"
#include "machine/kernel/unique_fd.h"

namespace tarn {

// The launcher's result codes, the same on both machines.
enum LoadResult : int {
    LoadStarted = core::LaunchStarted,
    LoadNoSuchFile = core::LaunchNoSuchFile,
    LoadCannotStart = core::LaunchCannotStart,
    LoadNotReadable = core::LaunchNotReadable,
    LoadTooManyPrograms = core::LaunchTooManyPrograms,  // --max-programs run already
    LoadNotAProgram = core::LaunchNotAProgram,
};

struct ResolvedProgram {
    UniqueFd file;     // the opened file (O_CLOEXEC)
    std::string name;  // its file name as laid out
};

class ProgramLoader {
public:
    // root is a host folder; check valid().
    explicit ProgramLoader(const std::string& root);
    ProgramLoader(const ProgramLoader&) = delete;
    ProgramLoader& operator=(const ProgramLoader&) = delete;

    bool valid() const { return rootFd_.valid(); }
    const std::string& root() const { return root_; }

    // LoadStarted with out filled when path names a readable program file,
    // else the code that says why not.
    int resolve(const std::string& path, ResolvedProgram& out) const;

    // The file's path for posix_spawn: it runs the very file resolve opened.
    static std::string execPath(int fd);

private:
    std::string root_;
    UniqueFd rootFd_;
};

}  // namespace tarn
