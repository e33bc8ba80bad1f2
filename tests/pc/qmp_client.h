// A small client of QEMU's machine protocol (QMP): one JSON object a line
// each way. Events that arrive between a command and its answer are kept.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/machine/machine_session.h"  // monotonicMs, the clock of every deadline here

namespace tarntest {

struct QmpReply {
    bool ok = false;
    nlohmann::json value;  // the "return" member
    std::string error;     // the error's description, or why there was no answer
};

class QmpClient {
public:
    QmpClient() = default;
    ~QmpClient();
    QmpClient(const QmpClient&) = delete;
    QmpClient& operator=(const QmpClient&) = delete;

    // Takes the connected socket, reads QEMU's greeting and leaves the
    // negotiation mode (qmp_capabilities). False, with the reason, when
    // that fails.
    bool open(int fd, int timeoutMs, std::string& error);
    bool isOpen() const { return fd_ >= 0; }
    void close();

    QmpReply execute(const std::string& command, const nlohmann::json& arguments = nlohmann::json::object(),
                     int timeoutMs = 30000);

    // send-key: the keys pressed in order, held, and released.
    QmpReply sendKey(const std::vector<std::string>& qcodes, int holdMs);
    // input-send-event: one key going down or up.
    QmpReply keyEvent(const std::string& qcode, bool down);
    // input-send-event: the mouse moved by (dx, dy), screen directions.
    QmpReply mouseMove(int dx, int dy);
    // input-send-event: a mouse button ("left", "right", "middle") going down or up.
    QmpReply mouseButton(const std::string& button, bool down);
    // screendump into a PNG file.
    QmpReply screendump(const std::string& path);

    const std::vector<nlohmann::json>& events() const { return events_; }

private:
    bool readMessage(nlohmann::json& message, long long deadlineMs);

    int fd_ = -1;
    std::string pending_;
    std::vector<nlohmann::json> events_;
};

}  // namespace tarntest
