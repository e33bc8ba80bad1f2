// Who may use the display: a request must carry the boot's random token as
// the first path segment, name a loopback address as its Host (any port, so
// that an SSH tunnel from another port works), and (when it has an Origin,
// which a WebSocket upgrade from a browser always does) come from that same
// loopback origin.
#pragma once

#include <stdint.h>

#include <string>
#include <string_view>

namespace tarn::display {

class AccessGuard {
public:
    AccessGuard(std::string token, uint16_t port);

    // 32 hexadecimal digits from the kernel's random source; empty on failure.
    static std::string makeToken();

    const std::string& token() const { return token_; }
    uint16_t port() const { return port_; }
    // "http://127.0.0.1:PORT/TOKEN/"
    std::string pageAddress() const;

    // target is the request line's target ("/TOKEN/app.js?x"). On success
    // rest is what follows the token without the query ("/app.js"; "" for
    // "/TOKEN" alone).
    bool admitTarget(std::string_view target, std::string& rest) const;
    // The Host header: 127.0.0.1, localhost or [::1], with any port (keeps a
    // rebound DNS name from reaching the page; the token does the rest).
    static bool admitHost(std::string_view host);
    // The Origin header: "http://" and an admitted Host, the one the request
    // names; an absent one (empty) passes only when not required.
    static bool admitOrigin(std::string_view origin, std::string_view host, bool required);

private:
    bool tokenEquals(std::string_view candidate) const;

    std::string token_;
    uint16_t port_;
};

}  // namespace tarn::display
