#include "machine/kernel/program_loader.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
bool findEntry(int dirFd, const std::string& name, std::string& found) {
    const int fd = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        close(fd);
        return false;
    }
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

bool isAppsFolder(const std::string& name) { return strcasecmp(name.c_str(), "APPS") == 0; }

// The plain files of the folder dirFd (not followed when a link).
void listFiles(int dirFd, std::vector<std::string>& names) {
    const int fd = dup(dirFd);
    if (fd < 0) return;
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        close(fd);
        return;
    }
    while (dirent* e = readdir(dir)) {
        struct stat st;
        if (e->d_name[0] != '.' && fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            names.push_back(e->d_name);
    }
    closedir(dir);
}

}  // namespace

ProgramLoader::ProgramLoader(const std::string& root, const std::string& apps) : root_(root), apps_(apps) {
    rootFd_ = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (!apps.empty()) appsFd_ = open(apps.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

ProgramLoader::~ProgramLoader() {
    if (rootFd_ >= 0) close(rootFd_);
    if (appsFd_ >= 0) close(appsFd_);
}

int ProgramLoader::resolve(const std::string& path, ResolvedProgram& out) const {
    std::vector<std::string> parts;
    if (rootFd_ < 0 || !splitPath(path, parts)) return LoadNoSuchFile;
    const int r = resolveIn(rootFd_, parts, out);
    if (r != LoadNoSuchFile || appsFd_ < 0 || parts.size() != 2 || !isAppsFolder(parts[0])) return r;
    return resolveIn(appsFd_, {parts[1]}, out);
}

std::vector<std::string> ProgramLoader::list(const std::string& folder) const {
    std::vector<std::string> names;
    std::string entry;
    if (rootFd_ >= 0 && folder.find('/') == std::string::npos && findEntry(rootFd_, folder, entry)) {
        const int fd = openat(rootFd_, entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            listFiles(fd, names);
            close(fd);
        }
    }
    if (appsFd_ >= 0 && isAppsFolder(folder)) listFiles(appsFd_, names);
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

int ProgramLoader::resolveIn(int folderFd, const std::vector<std::string>& parts, ResolvedProgram& out) const {
    int dirFd = dup(folderFd);
    if (dirFd < 0) return LoadCannotStart;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        std::string entry;
        if (!findEntry(dirFd, parts[i], entry)) {
            close(dirFd);
            return LoadNoSuchFile;
        }
        // O_NOFOLLOW: a symlinked folder does not lead anywhere.
        const int next = openat(dirFd, entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(dirFd);
        if (next < 0) return errno == EACCES ? LoadNotReadable : LoadNoSuchFile;
        dirFd = next;
    }
    std::string entry;
    if (!findEntry(dirFd, parts.back(), entry)) {
        close(dirFd);
        return LoadNoSuchFile;
    }
    const int fd = openat(dirFd, entry.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    const int openError = errno;
    close(dirFd);
    if (fd < 0) return openError == EACCES ? LoadNotReadable : LoadNoSuchFile;

    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return LoadNoSuchFile;
    }
    unsigned char magic[4] = {0, 0, 0, 0};
    const ssize_t n = pread(fd, magic, sizeof magic, 0);
    if (n < 0) {
        close(fd);
        return LoadNotReadable;
    }
    if (n != 4 || magic[0] != 0x7F || magic[1] != 'E' || magic[2] != 'L' || magic[3] != 'F') {
        close(fd);
        return LoadNotAProgram;
    }
    out.fd = fd;
    out.name = entry;
    return LoadStarted;
}

std::string ProgramLoader::execPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace tarn
