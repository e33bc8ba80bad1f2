#include "machine/display/access_guard.h"

#include <sys/random.h>

namespace tarn::display {

AccessGuard::AccessGuard(std::string token, uint16_t port) : token_(std::move(token)), port_(port) {}

std::string AccessGuard::makeToken() {
    unsigned char bytes[16];
    size_t got = 0;
    // getrandom may deliver fewer bytes than asked for, so the loop goes on until all 16 are
    // there.
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n <= 0) return {};
        got += static_cast<size_t>(n);
    }
    static const char digits[] = "0123456789abcdef";
    std::string token;
    for (unsigned char b : bytes) {
        token += digits[b >> 4];
        token += digits[b & 15];
    }
    return token;
}

std::string AccessGuard::pageAddress() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + token_ + "/";
}

bool AccessGuard::tokenEquals(std::string_view candidate) const {
    // Constant time in the token's length, so timing tells nothing about
    // how much of a guess was right.
    if (token_.empty() || candidate.size() != token_.size()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < token_.size(); ++i) diff |= static_cast<unsigned char>(candidate[i] ^ token_[i]);
    return diff == 0;
}

bool AccessGuard::admitTarget(std::string_view target, std::string& rest) const {
    const size_t query = target.find_first_of("?#");
    // The query is cut first, so a '/' inside it cannot be taken for the end of the token.
    if (query != std::string_view::npos) target = target.substr(0, query);
    if (target.empty() || target[0] != '/') return false;
    target.remove_prefix(1);
    const size_t slash = target.find('/');
    const std::string_view candidate = target.substr(0, slash);
    if (!tokenEquals(candidate)) return false;
    rest = slash == std::string_view::npos ? std::string() : std::string(target.substr(slash));
    return true;
}

bool AccessGuard::admitHost(std::string_view host) {
    for (std::string_view name :
         {std::string_view("127.0.0.1"), std::string_view("localhost"), std::string_view("[::1]")}) {
        if (host.substr(0, name.size()) != name) continue;
        std::string_view port = host.substr(name.size());
        if (port.empty()) return true;
        if (port[0] != ':') return false;
        port.remove_prefix(1);
        if (port.empty() || port.size() > 5 || (port.size() > 1 && port[0] == '0')) return false;
        unsigned value = 0;
        for (char c : port) {
            if (c < '0' || c > '9') return false;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        return value >= 1 && value <= 65535;
    }
    return false;
}

bool AccessGuard::admitOrigin(std::string_view origin, std::string_view host, bool required) {
    if (origin.empty()) return !required;
    const std::string_view scheme = "http://";
    return origin.substr(0, scheme.size()) == scheme && origin.substr(scheme.size()) == host && admitHost(host);
}

}  // namespace tarn::display
