#include "machine/launcher/program_root.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <strings.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <vector>

namespace tarn {
namespace launch {

const HostPath kHostPaths[] = {
    {"/lib", "shared libraries (or the link to them)"},
    {"/lib64", "the loader's folder (or the link to it)"},
    {"/usr/lib", "shared libraries"},
    {"/usr/lib64", "the loader"},
    {"/etc/ld.so.cache", "the loader's index of the libraries"},
    {"/dev/null", "the null device"},
};
const size_t kHostPathCount = sizeof kHostPaths / sizeof kHostPaths[0];

namespace {

// The new root is built on a tmpfs mounted here (inside the new mount
// namespace only), then pivoted to. Sources are held open first, so nothing
// the tmpfs covers is lost.
constexpr const char* kNewRoot = "/tmp";

struct Source {
    std::string path;  // inside the new root
    int fd = -1;       // O_PATH, for a folder or a file
    bool folder = false;
    bool device = false;
    std::string linkTarget;  // for a symbolic link
};

bool fail(std::string& error, const std::string& what) {
    error = what + ": " + strerror(errno);
    return false;
}

std::string fdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// The flags of a mount a user namespace may not clear, read from the source.
unsigned long lockedFlags(int fd) {
    struct statvfs st;
    if (fstatvfs(fd, &st) != 0) return 0;
    unsigned long flags = 0;
    if (st.f_flag & ST_NOSUID) flags |= MS_NOSUID;
    if (st.f_flag & ST_NODEV) flags |= MS_NODEV;
    if (st.f_flag & ST_NOEXEC) flags |= MS_NOEXEC;
    if (st.f_flag & ST_NOATIME) flags |= MS_NOATIME;
    if (st.f_flag & ST_NODIRATIME) flags |= MS_NODIRATIME;
    if (st.f_flag & ST_RELATIME) flags |= MS_RELATIME;
    if (!(st.f_flag & (ST_NOATIME | ST_RELATIME))) flags |= MS_STRICTATIME;
    return flags;
}

bool makeParents(const std::string& path, std::string& error) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return fail(error, "mkdir " + part);
    }
    return true;
}

bool openSource(int dirFd, const char* name, const std::string& inside, std::vector<Source>& out, std::string& error) {
    struct stat st;
    if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return true;  // the host has none
    Source s;
    s.path = inside;
    if (S_ISLNK(st.st_mode)) {
        char target[PATH_MAX];
        const ssize_t n = readlinkat(dirFd, name, target, sizeof target - 1);
        if (n <= 0) return fail(error, "readlink " + inside);
        s.linkTarget.assign(target, static_cast<size_t>(n));
        out.push_back(s);
        return true;
    }
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode) && !S_ISCHR(st.st_mode)) return true;
    s.fd = openat(dirFd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (s.fd < 0) return fail(error, "open " + inside);
    s.folder = S_ISDIR(st.st_mode);
    s.device = S_ISCHR(st.st_mode);
    out.push_back(s);
    return true;
}

// A name at the top of the machine's root folder that would hide a host path.
bool clashes(const char* name) {
    static const char* const kReserved[] = {"lib", "lib64", "usr", "etc", "dev", "proc"};
    for (const char* r : kReserved)
        if (strcasecmp(name, r) == 0) return true;
    return false;
}

// The kernel's descriptors of the root folder and the programs folder belong
// to the host's mount namespace, whose mounts cannot be bound here: a folder
// is opened again by its path, and must be the same folder.
int reopenFolder(int kernelFd, const std::string& what, std::string& error) {
    char path[PATH_MAX];
    const ssize_t n = readlink(fdPath(kernelFd).c_str(), path, sizeof path - 1);
    if (n <= 0) {
        fail(error, what + "'s path");
        return -1;
    }
    path[n] = 0;
    const int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat was, is;
    if (fd < 0 || fstat(kernelFd, &was) != 0 || fstat(fd, &is) != 0 || was.st_dev != is.st_dev ||
        was.st_ino != is.st_ino) {
        if (fd >= 0) close(fd);
        errno = ESTALE;
        fail(error, "open " + what + " " + path);
        return -1;
    }
    return fd;
}

bool isFolder(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

// The plain files of a folder as sources in `inside`, skipping names taken
// (compared without case, as the loader does).
bool fileSources(int folderFd, const std::string& inside, std::vector<std::string>& taken, std::vector<Source>& out,
                 std::string& error) {
    const int fd = dup(folderFd);
    DIR* dir = fd < 0 ? nullptr : fdopendir(fd);
    if (dir == nullptr) {
        if (fd >= 0) close(fd);
        return fail(error, "read " + inside);
    }
    bool good = true;
    while (dirent* e = readdir(dir)) {
        struct stat st;
        if (e->d_name[0] == '.' || fstatat(folderFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        bool clash = false;
        for (const std::string& t : taken) clash = clash || strcasecmp(t.c_str(), e->d_name) == 0;
        if (clash) continue;
        taken.push_back(e->d_name);
        if (!openSource(folderFd, e->d_name, inside + "/" + e->d_name, out, error)) {
            good = false;
            break;
        }
    }
    closedir(dir);
    return good;
}

// /APPS made of the root's APPS/ and the added folder, file by file. The
// added folder is opened again by its path, as the root folder is.
bool mergedAppsSources(int rootFd, const char* name, int kernelAppsFd, std::vector<Source>& out, std::string& error) {
    const int appsFd = reopenFolder(kernelAppsFd, "the programs folder", error);
    if (appsFd < 0) return false;
    const int fd = openat(rootFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        close(appsFd);
        return fail(error, std::string("open /") + name);
    }
    Source folder;
    folder.path = std::string("/") + name;
    folder.folder = true;  // made in the new root, nothing bound over it
    out.push_back(folder);
    std::vector<std::string> taken;
    const bool good = fileSources(fd, folder.path, taken, out, error) &&
                      fileSources(appsFd, folder.path, taken, out, error);
    close(fd);
    close(appsFd);
    return good;
}

bool rootFolderSources(int kernelRootFd, int appsFd, std::vector<Source>& out, std::string& error) {
    const int rootFd = reopenFolder(kernelRootFd, "the root folder", error);
    if (rootFd < 0) return false;
    const int fd = dup(rootFd);
    if (fd < 0) {
        close(rootFd);
        return fail(error, "open the root folder");
    }
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        close(fd);
        close(rootFd);
        return fail(error, "read the root folder");
    }
    bool good = true;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.' || clashes(e->d_name)) continue;
        struct stat st;
        // Links in the root folder lead nowhere, as for the loader.
        if (fstatat(rootFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode)) continue;
        if (appsFd >= 0 && S_ISDIR(st.st_mode) && strcasecmp(e->d_name, "APPS") == 0) {
            if (!mergedAppsSources(rootFd, e->d_name, appsFd, out, error)) {
                good = false;
                break;
            }
            continue;
        }
        if (!openSource(rootFd, e->d_name, std::string("/") + e->d_name, out, error)) {
            good = false;
            break;
        }
    }
    closedir(dir);
    close(rootFd);
    return good;
}

bool hostSources(std::vector<Source>& out, std::string& error) {
    for (size_t i = 0; i < kHostPathCount; ++i)
        if (!openSource(AT_FDCWD, kHostPaths[i].path, kHostPaths[i].path, out, error)) return false;
    return true;
}

bool place(const Source& s, std::string& error) {
    const std::string target = std::string(kNewRoot) + s.path;
    if (!makeParents(target, error)) return false;
    if (!s.linkTarget.empty()) {
        if (symlink(s.linkTarget.c_str(), target.c_str()) != 0) return fail(error, "symlink " + s.path);
        return true;
    }
    if (s.folder) {
        if (mkdir(target.c_str(), 0755) != 0 && errno != EEXIST) return fail(error, "mkdir " + s.path);
        if (s.fd < 0) return true;  // a folder made here, its entries bound one by one
    } else {
        const int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) return fail(error, "create " + s.path);
        close(fd);
    }
    const std::string from = fdPath(s.fd);
    if (mount(from.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        // A source with mounts below it is bound whole (a user namespace
        // may not uncover what they hide).
        if (errno != EINVAL || mount(from.c_str(), target.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
            return fail(error, "bind " + s.path);
    }
    const unsigned long flags = MS_REMOUNT | MS_BIND | MS_RDONLY | MS_NOSUID | (s.device ? 0 : MS_NODEV) |
                                lockedFlags(s.fd);
    if (mount(nullptr, target.c_str(), nullptr, flags, nullptr) != 0) return fail(error, "read-only " + s.path);
    return true;
}

}  // namespace

bool enterProgramRoot(int rootFd, int appsFd, bool withProc, std::string& error) {
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return fail(error, "private mounts");
    std::vector<Source> sources;
    bool good = rootFolderSources(rootFd, isFolder(appsFd) ? appsFd : -1, sources, error) &&
                hostSources(sources, error);
    if (good && mount("tarn", kNewRoot, "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "mode=0755,size=256k") != 0)
        good = fail(error, "tmpfs for the new root");
    for (size_t i = 0; good && i < sources.size(); ++i) good = place(sources[i], error);
    for (const Source& s : sources)
        if (s.fd >= 0) close(s.fd);
    if (!good) return false;

    if (withProc) {
        // The host's /proc, which each program's supervisor covers with a
        // /proc of the program's own PID namespace before the program runs
        // (a user namespace may mount a /proc only where one is in view).
        const std::string proc = std::string(kNewRoot) + "/proc";
        if (mkdir(proc.c_str(), 0555) != 0) return fail(error, "mkdir /proc");
        if (mount("/proc", proc.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) return fail(error, "bind /proc");
    }
    if (mount(nullptr, kNewRoot, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC,
              nullptr) != 0)
        return fail(error, "read-only root");
    // The new root goes over the old one, which is then let go of.
    if (chdir(kNewRoot) != 0) return fail(error, "chdir to the new root");
    if (syscall(SYS_pivot_root, ".", ".") != 0) return fail(error, "pivot_root");
    if (umount2(".", MNT_DETACH) != 0) return fail(error, "detach the host's root");
    if (chdir("/") != 0) return fail(error, "chdir /");
    return true;
}

}  // namespace launch
}  // namespace tarn
