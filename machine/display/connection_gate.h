// How many HTTP connections the display holds, in all and from one peer
// address. A connection over a bound is closed at once, unless an older one
// (of that peer, or any for the bound in all) still waits for a request:
// that one gives way, so that connections held half-open cannot keep a
// real page out. A connection counts from its accept until it ends or
// becomes a page's WebSocket (pages have their own bound).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <list>
#include <map>
#include <string>

namespace tarn::display {

class ConnectionGate {
public:
    static constexpr size_t kMaxConnections = 256;
    static constexpr size_t kMaxPerPeer = 128;

    using Close = std::function<void()>;

    explicit ConnectionGate(size_t maxConnections = kMaxConnections, size_t maxPerPeer = kMaxPerPeer)
        : max_(maxConnections), maxPerPeer_(maxPerPeer) {}

    // A new connection from peer; close ends it if it later has to give
    // way (it is called before admit returns, for the one that does). Its
    // ticket, or 0 when it is refused (and should be closed at once).
    uint64_t admit(const std::string& peer, Close close);
    // The connection's request is being read or answered: it no longer gives
    // way. waiting: it waits for its next request again.
    void busy(uint64_t ticket);
    void waiting(uint64_t ticket);
    // The connection has ended (or is a page now).
    void leave(uint64_t ticket);

    size_t count() const { return entries_.size(); }
    size_t evictions() const { return evictions_; }
    size_t refusals() const { return refusals_; }

private:
    struct Entry {
        uint64_t ticket;
        std::string peer;
        bool waiting;
        Close close;
    };
    using Entries = std::list<Entry>;

    // Ends the oldest waiting connection (of peer, or any when peer is
    // null); false when every one is busy.
    bool evictOldest(const std::string* peer);

    size_t max_;
    size_t maxPerPeer_;
    uint64_t next_ = 1;
    Entries entries_;  // oldest first
    std::map<uint64_t, Entries::iterator> byTicket_;
    std::map<std::string, size_t> perPeer_;
    size_t evictions_ = 0;
    size_t refusals_ = 0;
};

}  // namespace tarn::display
