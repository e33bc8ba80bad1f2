/*
 * Fills a temporary file in the target's own folder and renames it over the target. The folder is
 * held open as a descriptor, and create, rename and unlink all work relative to it, so they act on
 * the same folder even if its path changes meanwhile. A failure after the temporary file exists
 * removes it again.
 */
#include "machine/monitor/replacing_file.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/random.h>
#include <unistd.h>

namespace tarn {

namespace {

// The folder part ("." for a bare name) and the file name of path.
void splitPath(const std::string& path, std::string& folder, std::string& name) {
    // "a/b" gives "a" and "b", "/b" gives "/" and "b"; "a/" leaves an empty name, which the caller
    // refuses.
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        folder = ".";
        name = path;
    } else {
        folder = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
}

// A new file beside the target, made by this call (O_EXCL, no link
// followed); its descriptor and name, or -1.
int createTemporary(int folderFd, const std::string& name, std::string& temporary) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        uint32_t random = 0;
        if (getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
            random ^= static_cast<uint32_t>(getpid()) * 2654435761u + attempt;
        char suffix[16];
        snprintf(suffix, sizeof suffix, ".%08x", random);
        temporary = "." + name + suffix;
        const int fd = openat(folderFd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        // Only a name already taken is worth another try; other errors go back with errno set for
        // the message.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

bool writeReplacingFile(const std::string& path, const std::function<bool(FILE*, std::string& why)>& fill,
                        std::string& error) {
    std::string folder, name;
    splitPath(path, folder, name);
    if (name.empty() || name == "." || name == "..") {
        error = "cannot write " + path + ": no file name";
        return false;
    }
    const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) {
        error = "cannot write " + path + ": " + strerror(errno);
        return false;
    }
    std::string temporary;
    const int fd = createTemporary(folderFd, name, temporary);
    if (fd < 0) {
        error = "cannot write " + path + ": " + strerror(errno);
        close(folderFd);
        return false;
    }
    FILE* file = fdopen(fd, "wb");
    std::string why;
    bool good = file != nullptr && fill(file, why);
    if (!good) error = "cannot write " + path + ": " + (file ? why : std::string(strerror(errno)));
    if (file != nullptr) {
        // Buffered bytes may reach the disk only here, so a full disk can show first in fclose. An
        // earlier reason from fill is kept.
        if (fclose(file) != 0 && good) {
            error = "cannot write " + path + ": " + strerror(errno);
            good = false;
        }
    } else {
        close(fd);
    }
    // Renamed only after a good close, so the name never points to a half-written file.
    if (good && renameat(folderFd, temporary.c_str(), folderFd, name.c_str()) != 0) {
        error = "cannot write " + path + ": " + strerror(errno);
        good = false;
    }
    if (!good) unlinkat(folderFd, temporary.c_str(), 0);
    close(folderFd);
    return good;
}

}  // namespace tarn
