// Finds a program file inside the machine's root folder. A Tarn path such as
// "/APPS/name" resolves only inside the root: no "..", symlink or absolute
// host path leads out, and names match without regard to case (the core's
// path rules, kernel_core/program_path.h). An added programs folder (--apps)
// answers for "/APPS/name" when the root's APPS/ has no such name.
#pragma once

#include <string>
#include <vector>

#include "kernel_core/launch_result.h"
#include "kernel_core/program_path.h"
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
    // root is a host folder, apps an added programs folder or empty; check
    // valid().
    explicit ProgramLoader(const std::string& root, const std::string& apps = "");
    ProgramLoader(const ProgramLoader&) = delete;
    ProgramLoader& operator=(const ProgramLoader&) = delete;

    bool valid() const { return rootFd_.valid() && (apps_.empty() || appsFd_.valid()); }
    const std::string& root() const { return root_; }

    // LoadStarted with out filled when path names a readable program file,
    // else the code that says why not.
    int resolve(const std::string& path, ResolvedProgram& out) const;

    // The file's path for posix_spawn: it runs the very file resolve opened.
    static std::string execPath(int fd);

    // The names of the plain files in a top folder of the root ("APPS",
    // without regard to case), the added folder's too for APPS; sorted, each
    // once.
    std::vector<std::string> list(const std::string& folder) const;

private:
    // Resolves the count parts inside the folder dir.
    int resolveIn(const UniqueFd& folder, const core::PathPart* parts, int count, ResolvedProgram& out) const;

    std::string root_;
    std::string apps_;
    UniqueFd rootFd_;
    UniqueFd appsFd_;
};

}  // namespace tarn
