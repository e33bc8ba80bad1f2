/*
 * Turns a program path into an open, checked file by walking it one folder at a time from
 * descriptors opened at construction. resolve splits the path and tries the root, then, for a
 * two-part APPS path, the second folder; resolveIn walks the parts and finds each name by reading
 * its directory. The caller gets the opened file rather than a path, and execPath names that
 * descriptor for the start.
 */
#include "machine/kernel/program_loader.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "kernel_core/program_path.h"

namespace tarn {

namespace {

// A program path has at most one part for every two of its bytes.
constexpr int kMaxParts = static_cast<int>(core::kMaxProgramPath / 2) + 1;

// The entry of dir whose name matches part, compared without case; an exact
// match wins.
bool findEntry(const UniqueFd& dir, const core::PathPart& part, std::string& found) {
    // Opened anew, not duplicated: a duplicate shares the read position with dir, and a second
    // search of the same folder would begin where the first one stopped.
    UniqueFd fd(openat(dir.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return false;
    DIR* listing = fdopendir(fd.get());
    if (listing == nullptr) return false;
    fd.release();  // the DIR has it now
    core::BestName best;
    while (dirent* e = readdir(listing)) {
        if (best.offer(core::matchName(part.text, part.length, e->d_name, strlen(e->d_name)))) found = e->d_name;
        if (best.exact()) break;
    }
    closedir(listing);
    return best.found();
}

bool isElf(const unsigned char magic[4]) {
    return magic[0] == 0x7F && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';
}

// The length test comes first, so "APPS2" does not match and the comparison stays within the
// part's four bytes.
bool isAppsFolder(const core::PathPart& part) { return part.length == 4 && strncasecmp(part.text, "APPS", 4) == 0; }

// The plain files of the folder dir (not followed when a link).
void listFiles(const UniqueFd& dir, std::vector<std::string>& names) {
    UniqueFd fd = dir.duplicate();
    if (!fd) return;
    DIR* listing = fdopendir(fd.get());
    if (listing == nullptr) return;
    fd.release();  // the DIR has it now
    while (dirent* e = readdir(listing)) {
        struct stat st;
        if (e->d_name[0] != '.' && fstatat(dir.get(), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            names.push_back(e->d_name);
    }
    closedir(listing);
}

}  // namespace

ProgramLoader::ProgramLoader(const std::string& root, const std::string& apps)
    : root_(root), apps_(apps), rootFd_(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (!apps.empty()) appsFd_.reset(open(apps.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

int ProgramLoader::resolve(const std::string& path, ResolvedProgram& out) const {
    core::PathPart parts[kMaxParts];
    const int count = core::splitProgramPath(path.data(), path.size(), parts, kMaxParts);
    if (!rootFd_ || count <= 0) return LoadNoSuchFile;
    const int r = resolveIn(rootFd_, parts, count, out);
    // The second folder is tried when the root has no such file; any other answer stands, so a
    // root file that is not a program still hides one of the same name. For "/APPS/name" the
    // search there is for "name" alone; a path of three parts never gets there.
    if (r != LoadNoSuchFile || !appsFd_ || count != 2 || !isAppsFolder(parts[0])) return r;
    return resolveIn(appsFd_, parts + 1, 1, out);
}

std::vector<std::string> ProgramLoader::list(const std::string& folder) const {
    std::vector<std::string> names;
    core::PathPart part{folder.data(), folder.size()};
    std::string entry;
    if (rootFd_ && !folder.empty() && folder.find('/') == std::string::npos && findEntry(rootFd_, part, entry)) {
        UniqueFd dir(openat(rootFd_.get(), entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (dir) listFiles(dir, names);
    }
    if (appsFd_ && isAppsFolder(part)) listFiles(appsFd_, names);
    // unique drops neighbours only, so the sort must come first; a name found in both folders is
    // then listed once.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

int ProgramLoader::resolveIn(const UniqueFd& folder, const core::PathPart* parts, int count,
                             ResolvedProgram& out) const {
    // The walk replaces dir at each step, which must not close the caller's folder.
    UniqueFd dir = folder.duplicate();
    if (!dir) return LoadCannotStart;
    for (int i = 0; i + 1 < count; ++i) {
        std::string entry;
        if (!findEntry(dir, parts[i], entry)) return LoadNoSuchFile;
        // O_NOFOLLOW: a symlinked folder does not lead anywhere.
        dir.reset(openat(dir.get(), entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!dir) return errno == EACCES ? LoadNotReadable : LoadNoSuchFile;
    }
    std::string entry;
    if (!findEntry(dir, parts[count - 1], entry)) return LoadNoSuchFile;
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; the fstat below then refuses
    // it, on the opened file itself, not on its name.
    UniqueFd file(openat(dir.get(), entry.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!file) return errno == EACCES ? LoadNotReadable : LoadNoSuchFile;

    struct stat st;
    if (fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return LoadNoSuchFile;
    unsigned char magic[4] = {0, 0, 0, 0};
    const ssize_t n = pread(file.get(), magic, sizeof magic, 0);
    if (n < 0) return LoadNotReadable;
    // A file shorter than four bytes ends up here too.
    if (n != 4 || !isElf(magic)) return LoadNotAProgram;
    out.file = std::move(file);
    out.name = entry;
    return LoadStarted;
}

// The path has meaning only in a process that holds fd. O_CLOEXEC does no harm to a spawn: the
// descriptor closes once the exec has succeeded.
std::string ProgramLoader::execPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace tarn
