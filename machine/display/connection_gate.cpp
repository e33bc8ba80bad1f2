#include "machine/display/connection_gate.h"

namespace tarn::display {

uint64_t ConnectionGate::admit(const std::string& peer, Close close) {
    const auto held = perPeer_.find(peer);
    if (held != perPeer_.end() && held->second >= maxPerPeer_ && !evictOldest(&peer)) {
        ++refusals_;
        return 0;
    }
    if (entries_.size() >= max_ && !evictOldest(nullptr)) {
        ++refusals_;
        return 0;
    }
    const uint64_t ticket = next_++;
    entries_.push_back(Entry{ticket, peer, true, std::move(close)});
    byTicket_[ticket] = std::prev(entries_.end());
    ++perPeer_[peer];
    return ticket;
}

void ConnectionGate::busy(uint64_t ticket) {
    const auto it = byTicket_.find(ticket);
    if (it != byTicket_.end()) it->second->waiting = false;
}

void ConnectionGate::waiting(uint64_t ticket) {
    const auto it = byTicket_.find(ticket);
    if (it != byTicket_.end()) it->second->waiting = true;
}

void ConnectionGate::leave(uint64_t ticket) {
    const auto it = byTicket_.find(ticket);
    if (it == byTicket_.end()) return;
    const auto peer = perPeer_.find(it->second->peer);
    if (peer != perPeer_.end() && --peer->second == 0) perPeer_.erase(peer);
    entries_.erase(it->second);
    byTicket_.erase(it);
}

bool ConnectionGate::evictOldest(const std::string* peer) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (!it->waiting || (peer != nullptr && it->peer != *peer)) continue;
        Close close = std::move(it->close);
        leave(it->ticket);
        ++evictions_;
        if (close) close();
        return true;
    }
    return false;
}

}  // namespace tarn::display
