// The page's token kept in a file, so that one address serves across
// restarts of the machine. The file is the user's own, mode 0600.
#pragma once

#include <string>

namespace tarn::display {

// Reads the token from path, or makes one and writes it there when the file
// is missing or empty. false with a reason when the file is not a regular
// file of this user or holds something else than a token.
bool loadOrCreateToken(const std::string& path, std::string& token, std::string& error);

// Reads the token the kernel hands a restarted display (a memfd, so the
// token never shows in its arguments) and closes fd. false with a reason
// when it holds no token.
bool readTokenFd(int fd, std::string& token, std::string& error);

}  // namespace tarn::display
