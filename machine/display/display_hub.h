// The display's state between the kernel's link and the pages: the composed
// screen, the console and kernel logs, the process list and the programs
// that can be started. Pages join as HubClients and get what changed; their
// input goes to the kernel over the link.
#pragma once

#include <stdint.h>

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "machine/display/frame_encoder.h"
#include "machine/display/link_channel.h"
#include "machine/display/screen_differ.h"
#include "machine/display/screen_source.h"

namespace tarn::display {

class HubClient {
public:
    virtual ~HubClient() = default;
    // Parts of the screen to send (from DisplayHub::screen()) when the
    // client can.
    virtual void screenDirty(const std::vector<ScreenRect>& rects) = 0;
    virtual void post(const std::string& json) = 0;
};

// What a page sends, first byte of each binary message.
enum PageInput : uint8_t { kInputKeys = 1, kInputPointer = 2, kInputStart = 3 };

class DisplayHub {
public:
    static constexpr size_t kBacklogLines = 1000;
    static constexpr size_t kMaxKeyBytes = 32;

    explicit DisplayHub(LinkChannel* link) : link_(link) {}

    void join(HubClient* client);
    void leave(HubClient* client);
    size_t clientCount() const { return clients_.size(); }

    // One record from the kernel. false for a malformed one (ignored).
    bool handleLink(LinkMessage& message);
    // One binary message from a page. false when it is malformed or not
    // allowed (nothing is sent then).
    bool handlePage(std::string_view message);

    // Sends the log lines gathered since the last call, one message a kind.
    void flushText();

    // Recomposes when something may have changed and hands the changed
    // rectangles to every client. true when the screen changed.
    bool refresh();
    const RgbImage& screen() const { return screen_; }
    // Composes afresh, for a screendump of this moment.
    const RgbImage& composeNow();

    const std::vector<std::string>& apps() const { return apps_; }

private:
    void broadcast(const std::string& json);
    std::string appsJson() const;
    std::string helloJson() const;
    static std::string consoleJson(const std::deque<std::string>& entries, size_t from);
    static std::string kernelJson(const std::deque<std::string>& entries, size_t from);

    LinkChannel* link_;
    std::vector<HubClient*> clients_;
    ScreenSource source_;
    ScreenDiffer differ_;
    RgbImage screen_;
    RgbImage next_;
    bool composed_ = false;

    // Console entries are kept as their JSON objects, kernel lines as text.
    std::deque<std::string> console_;
    std::deque<std::string> kernel_;
    size_t consolePending_ = 0;  // entries at the end not yet broadcast
    size_t kernelPending_ = 0;
    std::string processesJson_ = "{\"t\":\"processes\",\"list\":[]}";
    std::vector<std::string> apps_;
};

}  // namespace tarn::display
