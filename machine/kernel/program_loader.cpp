#include "machine/kernel/program_loader.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kernel_core/program_path.h"

namespace tarn {

namespace {

// A program path has at most one part for every two of its bytes.
constexpr int kMaxParts = static_cast<int>(core::kMaxProgramPath / 2) + 1;

// The entry of dir whose name matches part, compared without case; an exact
// match wins.
bool findEntry(const UniqueFd& dir, const core::PathPart& part, std::string& found) {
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

}  // namespace

ProgramLoader::ProgramLoader(const std::string& root)
    : root_(root), rootFd_(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}

int ProgramLoader::resolve(const std::string& path, ResolvedProgram& out) const {
    core::PathPart parts[kMaxParts];
    const int count = core::splitProgramPath(path.data(), path.size(), parts, kMaxParts);
    if (!rootFd_ || count <= 0) return LoadNoSuchFile;

    UniqueFd dir = rootFd_.duplicate();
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
    UniqueFd file(openat(dir.get(), entry.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!file) return errno == EACCES ? LoadNotReadable : LoadNoSuchFile;

    struct stat st;
    if (fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return LoadNoSuchFile;
    unsigned char magic[4] = {0, 0, 0, 0};
    const ssize_t n = pread(file.get(), magic, sizeof magic, 0);
    if (n < 0) return LoadNotReadable;
    if (n != 4 || !isElf(magic)) return LoadNotAProgram;
    out.file = std::move(file);
    out.name = entry;
    return LoadStarted;
}

std::string ProgramLoader::execPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace tarn
