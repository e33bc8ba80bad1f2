// QEMU's machine protocol (QMP) on the event loop: one JSON object a line
// each way. Commands carry an id; their answers go to the command's
// callback, or back to a caller that waits for them in place. Events go to
// onEvent.
#pragma once

#include <stdint.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "machine/qemu_pc/stream_lines.h"

namespace tarn {

struct QmpAnswer {
    bool ok = false;
    nlohmann::json value;  // the "return" member
    std::string error;     // QEMU's description, or why there was no answer
};

class QmpChannel {
public:
    using Done = std::function<void(const QmpAnswer&)>;

    QmpChannel(EventLoop& loop, int fd);
    // Waits for QEMU's greeting and leaves the negotiation mode.
    bool negotiate(int timeoutMs, std::string& error);

    // Sends a command; done (if any) gets the answer when it comes.
    void send(const std::string& command, const nlohmann::json& arguments, Done done = Done());
    // Sends a command and waits for its answer.
    QmpAnswer call(const std::string& command, const nlohmann::json& arguments, int timeoutMs);

    void onEvent(std::function<void(const nlohmann::json& event)> handler) { onEvent_ = std::move(handler); }
    bool open() const { return stream_.open(); }

private:
    void onLine(const std::string& line);

    StreamLines stream_;
    uint64_t nextId_ = 1;
    std::map<uint64_t, Done> waiting_;
    bool greeted_ = false;
    std::function<void(const nlohmann::json&)> onEvent_;
};

}  // namespace tarn
