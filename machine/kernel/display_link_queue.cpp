// The display link's outgoing queue: what waits while the display does not
// read, with snapshots kept to their newest copy.
#include "machine/kernel/display_link.h"

#include <sys/epoll.h>

namespace tarn {

using display::LinkKind;
using display::readRecord;

namespace {

// Messages of which only the newest matters: each replaces the one before.
bool isSnapshot(LinkKind kind) {
    switch (kind) {
    case LinkKind::Framebuffer:
    case LinkKind::WindowImage:
    case LinkKind::Windows:
    case LinkKind::Processes:
    case LinkKind::Apps: return true;
    default: return false;
    }
}

// Window images replace the one of the same window.
bool sameSnapshot(LinkKind kind, const std::string& a, const std::string& b) {
    if (kind != LinkKind::WindowImage) return true;
    std::string_view x = a, y = b;
    uint32_t idA = 0, idB = 0;
    return readRecord(x, idA) && readRecord(y, idB) && idA == idB;
}

}  // namespace

void BrowserDisplayLink::clearQueue() {
    queue_.clear();
    latest_.clear();
    queuedBytes_ = 0;
}

void BrowserDisplayLink::send(LinkKind kind, std::string_view payload, int passFd) {
    if (!attached_) return;
    if (queue_.empty() && latest_.empty()) {
        const auto r = link_.trySend(kind, payload, passFd);
        if (r == display::LinkChannel::SendResult::Sent) return;
        if (r == display::LinkChannel::SendResult::Failed) {
            ended("is gone");
            return;
        }
        hooks_.loop().modify(link_.fd(), EPOLLIN | EPOLLOUT);
    }
    if (!isSnapshot(kind) && queuedBytes_ + payload.size() + kQueuedOverhead > kMaxQueuedBytes) {
        ++droppedLines_;
        return;
    }
    Outgoing message{kind, std::string(payload), UniqueFd::copyOf(passFd)};
    if (isSnapshot(kind)) return keepLatest(std::move(message));
    queuedBytes_ += message.payload.size() + kQueuedOverhead;
    queue_.push_back(std::move(message));
}

void BrowserDisplayLink::keepLatest(Outgoing message) {
    // The replaced copy goes and the new one comes last, so a window list
    // still follows the images it names.
    for (auto it = latest_.begin(); it != latest_.end(); ++it)
        if (it->kind == message.kind && sameSnapshot(message.kind, it->payload, message.payload)) {
            latest_.erase(it);
            break;
        }
    latest_.push_back(std::move(message));
}

void BrowserDisplayLink::flushQueue() {
    // Queued messages first, then the snapshots that came meanwhile.
    while (!queue_.empty() || !latest_.empty()) {
        const bool queued = !queue_.empty();
        Outgoing& o = queued ? queue_.front() : latest_.front();
        const auto r = link_.trySend(o.kind, o.payload, o.fd.get());
        if (r == display::LinkChannel::SendResult::Full) return;
        if (queued) {
            queuedBytes_ -= o.payload.size() + kQueuedOverhead;
            queue_.pop_front();
        } else {
            latest_.erase(latest_.begin());
        }
    }
    hooks_.loop().modify(link_.fd(), EPOLLIN);
    if (droppedLines_ > 0) {
        const std::string note = "(the display missed " + std::to_string(droppedLines_) + " log lines)";
        droppedLines_ = 0;
        send(LinkKind::KernelLine, note);
    }
}

}  // namespace tarn
