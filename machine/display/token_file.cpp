#include "machine/display/token_file.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "machine/display/access_guard.h"

namespace tarn::display {

namespace {

bool isToken(const std::string& text) {
    return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Closes the descriptor on every return path of loadOrCreateToken.
class FileCloser {
public:
    explicit FileCloser(int fd) : fd_(fd) {}
    ~FileCloser() { ::close(fd_); }

private:
    int fd_;
};

}  // namespace

bool readTokenFd(int fd, std::string& token, std::string& error) {
    const FileCloser closer(fd);
    char buffer[64];
    const ssize_t n = pread(fd, buffer, sizeof buffer, 0);
    std::string text(buffer, n > 0 ? static_cast<size_t>(n) : 0);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    if (!isToken(text)) {
        error = "--token-fd " + std::to_string(fd) + ": holds no token";
        return false;
    }
    token = text;
    return true;
}

bool loadOrCreateToken(const std::string& path, std::string& token, std::string& error) {
    const std::string where = "--token-file " + path + ": ";
    // No symlink is followed: the token goes only into the file named.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = where + strerror(errno);
        return false;
    }
    FileCloser closer(fd);
    struct stat st;
    // These checks come before the mode is changed or the content is read, so another user's file
    // or a device is left alone.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        error = where + "not a regular file of this user";
        return false;
    }
    if ((st.st_mode & 0777) != 0600 && fchmod(fd, 0600) != 0) {
        error = where + "cannot make it private (mode 0600): " + strerror(errno);
        return false;
    }
    // Reading stops once 4096 bytes are held; a token is 32 characters, so a longer text is
    // refused anyway.
    std::string text;
    char buffer[128];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0 && text.size() < 4096) text.append(buffer, static_cast<size_t>(n));
    if (n < 0) {
        error = where + strerror(errno);
        return false;
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\r')) text.pop_back();
    // A file of only spaces and line ends counts as empty and gets a new token; other content is
    // never overwritten.
    if (!text.empty()) {
        if (!isToken(text)) {
            error = where + "holds no token (32 hexadecimal digits); remove it to make a new one";
            return false;
        }
        token = text;
        return true;
    }
    token = AccessGuard::makeToken();
    const std::string line = token + "\n";
    // pwrite at offset 0 ignores the position that reading left behind. A short write counts as
    // failure, and fsync pushes the token to storage before success is reported.
    if (token.empty() || pwrite(fd, line.data(), line.size(), 0) != static_cast<ssize_t>(line.size()) ||
        fsync(fd) != 0) {
        error = where + "cannot write the token";
        return false;
    }
    return true;
}

}  // namespace tarn::display
