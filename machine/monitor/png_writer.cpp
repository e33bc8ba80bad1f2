#include "machine/monitor/png_writer.h"

#include <errno.h>
#include <fcntl.h>
#include <png.h>
#include <stdio.h>
#include <string.h>
#include <sys/random.h>
#include <unistd.h>

namespace tarn {

namespace {

// The folder part ("." for a bare name) and the file name of path.
void splitPath(const std::string& path, std::string& folder, std::string& name) {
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
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

bool writePng(const std::string& path, const std::vector<uint8_t>& rgb, int width, int height, std::string& error) {
    if (width <= 0 || height <= 0 || rgb.size() < static_cast<size_t>(width) * height * 3) {
        error = "no image";
        return false;
    }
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
    // The picture goes to a new file, which then takes the name: whatever
    // the name was (a link to somewhere else included) is replaced, never
    // written through.
    std::string temporary;
    const int fd = createTemporary(folderFd, name, temporary);
    if (fd < 0) {
        error = "cannot write " + path + ": " + strerror(errno);
        close(folderFd);
        return false;
    }
    FILE* file = fdopen(fd, "wb");
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    bool good = file != nullptr && png_image_write_to_stdio(&image, file, 0, rgb.data(), width * 3, nullptr);
    if (!good) error = std::string("cannot write ") + path + ": " + (file ? image.message : strerror(errno));
    png_image_free(&image);
    if (file != nullptr) {
        if (fclose(file) != 0 && good) {
            error = "cannot write " + path + ": " + strerror(errno);
            good = false;
        }
    } else {
        close(fd);
    }
    if (good && renameat(folderFd, temporary.c_str(), folderFd, name.c_str()) != 0) {
        error = "cannot write " + path + ": " + strerror(errno);
        good = false;
    }
    if (!good) unlinkat(folderFd, temporary.c_str(), 0);
    close(folderFd);
    return good;
}

}  // namespace tarn
