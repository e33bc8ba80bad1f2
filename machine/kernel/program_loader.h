// Finds a program file inside the machine's root folder. A Tarn path such as
// "/APPS/name" resolves only inside the root: no "..", symlink or absolute
// host path leads out, and names match without regard to case.
#pragma once

#include <string>

#include "machine/kernel/unique_fd.h"

namespace tarn {

enum LoadResult : int {
    LoadStarted = 0,
    LoadNoSuchFile = 1,
    LoadCannotStart = 2,
    LoadNotReadable = 3,
    // The machine runs as many programs as it allows (--max-programs). The
    // code stays clear of the launcher's other results (4 and 5 are taken
    // by shared-memory errors on the real platform).
    LoadTooManyPrograms = 6,
    LoadNotAProgram = -1,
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
