#include "machine/kernel/program_loader.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace tarn {

namespace {

constexpr size_t kMaxPath = 512;

bool splitPath(const std::string& path, std::vector<std::string>& parts) {
    if (path.empty() || path[0] != '/' || path.size() > kMaxPath) return false;
    size_t start = 1;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part == "..") return false;
        if (part.find('\0') != std::string::npos) return false;
        if (!part.empty() && part != ".") parts.push_back(part);
        start = end + 1;
    }
    return !parts.empty();
}

// The entry of dirFd whose name equals name, compared without case; an exact
// match wins.
bool findEntry(const UniqueFd& dirFd, const std::string& name, std::string& found) {
    UniqueFd fd(openat(dirFd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return false;
    DIR* dir = fdopendir(fd.get());
    if (dir == nullptr) return false;
    fd.release();  // the DIR has it now
    bool any = false;
    while (dirent* e = readdir(dir)) {
        if (name == e->d_name) {
            found = e->d_name;
            any = true;
            break;
        }
        if (!any && strcasecmp(name.c_str(), e->d_name) == 0) {
            found = e->d_name;
            any = true;
        }
    }
    closedir(dir);
    return any && found != "." && found != "..";
}

bool isElf(const unsigned char magic[4]) {
    return magic[0] == 0x7F && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';
}

}  // namespace

ProgramLoader::ProgramLoader(const std::string& root)
    : root_(root), rootFd_(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}

int ProgramLoader::resolve(const std::string& path, ResolvedProgram& out) const {
    std::vector<std::string> parts;
    if (!rootFd_ || !splitPath(path, parts)) return LoadNoSuchFile;

    UniqueFd dir = rootFd_.duplicate();
    if (!dir) return LoadCannotStart;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        std::string entry;
        if (!findEntry(dir, parts[i], entry)) return LoadNoSuchFile;
        // O_NOFOLLOW: a symlinked folder does not lead anywhere.
        dir.reset(openat(dir.get(), entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!dir) return errno == EACCES ? LoadNotReadable : LoadNoSuchFile;
    }
    std::string entry;
    if (!findEntry(dir, parts.back(), entry)) return LoadNoSuchFile;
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
