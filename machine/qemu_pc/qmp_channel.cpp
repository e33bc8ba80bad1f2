/*
 * Matches QMP answers to commands over a StreamLines. send() files the callback in waiting_ under
 * a new id, and onLine() takes it out again when a line with that id arrives. negotiate() has to
 * succeed before other commands, as QMP accepts none until qmp_capabilities.
 */
#include "machine/qemu_pc/qmp_channel.h"

namespace tarn {

QmpChannel::QmpChannel(EventLoop& loop, int fd)
    : stream_(loop, fd, [this](const std::string& line) { onLine(line); }) {}

bool QmpChannel::negotiate(int timeoutMs, std::string& error) {
    // The timeout counts for the greeting and again for the command, so the whole may take twice
    // as long.
    if (!stream_.waitUntil([this] { return greeted_; }, timeoutMs)) {
        error = "no greeting from QEMU's QMP";
        return false;
    }
    const QmpAnswer a = call("qmp_capabilities", nlohmann::json::object(), timeoutMs);
    if (!a.ok) error = "QMP negotiation failed: " + a.error;
    return a.ok;
}

void QmpChannel::send(const std::string& command, const nlohmann::json& arguments, Done done) {
    const uint64_t id = nextId_++;
    nlohmann::json message = {{"execute", command}, {"id", id}};
    if (!arguments.empty()) message["arguments"] = arguments;
    waiting_[id] = std::move(done);
    // On a closed stream the callback runs right here, before send() returns.
    if (!stream_.write(message.dump() + "\n")) {
        Done d = std::move(waiting_[id]);
        waiting_.erase(id);
        if (d) d(QmpAnswer{false, nullptr, "QMP is closed"});
    }
}

QmpAnswer QmpChannel::call(const std::string& command, const nlohmann::json& arguments, int timeoutMs) {
    // Shared with the callback, because an answer that comes after the timeout still writes to
    // both.
    auto answer = std::make_shared<QmpAnswer>();
    auto done = std::make_shared<bool>(false);
    answer->error = "no answer from QEMU in time";
    send(command, arguments, [answer, done](const QmpAnswer& a) {
        *answer = a;
        *done = true;
    });
    stream_.waitUntil([done] { return *done; }, timeoutMs);
    return *answer;
}

void QmpChannel::onLine(const std::string& line) {
    const nlohmann::json message = nlohmann::json::parse(line, nullptr, false);
    // Text that does not parse gives a discarded value, which is no object either.
    if (!message.is_object()) return;
    if (message.contains("QMP")) {
        greeted_ = true;
        return;
    }
    if (message.contains("event")) {
        if (onEvent_) onEvent_(message);
        return;
    }
    if (!message.contains("id") || !message["id"].is_number_unsigned()) return;
    auto it = waiting_.find(message["id"].get<uint64_t>());
    if (it == waiting_.end()) return;
    Done done = std::move(it->second);
    // Removed before the call, so the callback may send again and a second answer with this id is
    // dropped.
    waiting_.erase(it);
    if (!done) return;
    QmpAnswer a;
    a.ok = message.contains("return");
    if (a.ok)
        a.value = message["return"];
    else if (message.contains("error") && message["error"].is_object())
        a.error = message["error"].value("desc", std::string("error"));
    else
        a.error = "a malformed answer";
    done(a);
}

}  // namespace tarn
