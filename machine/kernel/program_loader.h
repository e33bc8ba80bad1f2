// Finds a program file inside the machine's root folder. A Tarn path such as
// "/APPS/name" resolves only inside the root: no "..", symlink or absolute
// host path leads out, and names match without regard to case. An added
// programs folder (--apps) answers for "/APPS/name" when the root's APPS/
// has no such name.
#pragma once

#include <string>
#include <vector>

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
    int fd = -1;           // the opened file (O_CLOEXEC); the caller closes it
    std::string name;      // its file name as laid out
};

class ProgramLoader {
public:
    // root is a host folder, apps an added programs folder or empty; check
    // valid().
    explicit ProgramLoader(const std::string& root, const std::string& apps = "");
    ~ProgramLoader();
    ProgramLoader(const ProgramLoader&) = delete;
    ProgramLoader& operator=(const ProgramLoader&) = delete;

    bool valid() const { return rootFd_ >= 0 && (apps_.empty() || appsFd_ >= 0); }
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
    int resolveIn(int dirFd, const std::vector<std::string>& parts, ResolvedProgram& out) const;

    std::string root_;
    std::string apps_;
    int rootFd_ = -1;
    int appsFd_ = -1;
};

}  // namespace tarn
