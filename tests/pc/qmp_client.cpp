/*
 * Speaks QMP over a connected stream socket: commands go out as one line of JSON, and lines coming
 * back are sorted into answers and events. open() must succeed first, and the key, mouse and
 * screendump helpers only build arguments for execute(). execute() writes the request, then calls
 * readMessage() until an answer turns up, storing the events it meets on the way. Bytes read past
 * the end of a line wait in pending_ for the next call.
 */
#include "tests/pc/qmp_client.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

namespace tarntest {

QmpClient::~QmpClient() { close(); }

// May be called repeatedly, since fd_ is -1 afterwards. Dropping pending_ keeps half a line of the
// old connection from being glued to the next greeting; events_ is kept.
void QmpClient::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    pending_.clear();
}

// The descriptor belongs to the client from here on, and a failed open() closes it. The time
// counts separately for greeting and negotiation: with 5000 ms, the two waits can add up to about
// 10 seconds.
bool QmpClient::open(int fd, int timeoutMs, std::string& error) {
    close();
    fd_ = fd;
    nlohmann::json greeting;
    if (!readMessage(greeting, monotonicMs() + timeoutMs) || !greeting.contains("QMP")) {
        error = "no QMP greeting";
        close();
        return false;
    }
    // QEMU accepts no other command until this one has been answered.
    const QmpReply reply = execute("qmp_capabilities", nlohmann::json::object(), timeoutMs);
    if (!reply.ok) {
        error = "qmp_capabilities: " + reply.error;
        close();
        return false;
    }
    return true;
}

bool QmpClient::readMessage(nlohmann::json& message, long long deadlineMs) {
    for (;;) {
        // Buffered lines are served before the clock is looked at, so a complete line is returned
        // even when the deadline has passed.
        const size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            const std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            message = nlohmann::json::parse(line, nullptr, false);
            if (message.is_discarded()) continue;  // not one of QEMU's objects; never seen in practice
            return true;
        }
        const long long left = deadlineMs - monotonicMs();
        if (left <= 0) return false;
        pollfd p = {fd_, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left));
        // A signal restarts the loop, which computes the remaining time afresh, so interruptions
        // don't lengthen the wait.
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        char buffer[8192];
        const ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        pending_.append(buffer, static_cast<size_t>(n));
    }
}

QmpReply QmpClient::execute(const std::string& command, const nlohmann::json& arguments, int timeoutMs) {
    QmpReply reply;
    if (fd_ < 0) {
        reply.error = "QMP is not connected";
        return reply;
    }
    nlohmann::json request = {{"execute", command}};
    if (!arguments.empty()) request["arguments"] = arguments;
    const std::string out = request.dump() + "\n";
    size_t written = 0;
    while (written < out.size()) {
        const ssize_t n = write(fd_, out.data() + written, out.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            reply.error = "QMP connection lost";
            return reply;
        }
        written += static_cast<size_t>(n);
    }
    // The time starts once the request is written; the write loop itself has no deadline.
    const long long deadline = monotonicMs() + timeoutMs;
    nlohmann::json message;
    while (readMessage(message, deadline)) {
        if (message.contains("event")) {
            events_.push_back(message);
            continue;
        }
        if (message.contains("return")) {
            reply.ok = true;
            reply.value = message["return"];
            return reply;
        }
        if (message.contains("error")) {
            // Without a "desc" the whole error object becomes the text.
            reply.error = message["error"].value("desc", message["error"].dump());
            return reply;
        }
    }
    reply.error = "no answer to " + command + " in time";
    return reply;
}

QmpReply QmpClient::sendKey(const std::vector<std::string>& qcodes, int holdMs) {
    nlohmann::json keys = nlohmann::json::array();
    for (const std::string& q : qcodes) keys.push_back({{"type", "qcode"}, {"data", q}});
    return execute("send-key", {{"keys", keys}, {"hold-time", holdMs}});
}

QmpReply QmpClient::keyEvent(const std::string& qcode, bool down) {
    const nlohmann::json event = {{"type", "key"},
                                  {"data", {{"down", down}, {"key", {{"type", "qcode"}, {"data", qcode}}}}}};
    return execute("input-send-event", {{"events", nlohmann::json::array({event})}});
}

QmpReply QmpClient::mouseMove(int dx, int dy) {
    // Both axes travel in one command, so a diagonal move is one request; an axis that doesn't
    // move is sent as 0.
    const nlohmann::json events = nlohmann::json::array({{{"type", "rel"}, {"data", {{"axis", "x"}, {"value", dx}}}},
                                                         {{"type", "rel"}, {"data", {{"axis", "y"}, {"value", dy}}}}});
    return execute("input-send-event", {{"events", events}});
}

QmpReply QmpClient::mouseButton(const std::string& button, bool down) {
    const nlohmann::json event = {{"type", "btn"}, {"data", {{"down", down}, {"button", button}}}};
    return execute("input-send-event", {{"events", nlohmann::json::array({event})}});
}

QmpReply QmpClient::screendump(const std::string& path) {
    return execute("screendump", {{"filename", path}, {"format", "png"}});
}

}  // namespace tarntest
