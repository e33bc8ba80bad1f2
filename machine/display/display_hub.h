// The display's state between the kernel's link and the pages: the composed
// screen, the console and kernel logs, the process list and the programs
// that can be started. Pages join as HubClients and get what changed; their
// input goes to the kernel over the link.
#pragma once

#include <stdint.h>

#include <deque>
#include <set>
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

// What a page sends, first byte of each binary message: scan codes,
// a pointer event, a program to start, text to type (UTF-8, typed on the
// US layout as the monitor's `type` does), a thread to end (u32), a reset,
// the Trace button (u8: 1 start, 0 stop and download).
enum PageInput : uint8_t {
    kInputKeys = 1,
    kInputPointer = 2,
    kInputStart = 3,
    kInputType = 4,
    kInputEnd = 5,
    kInputReset = 6,
    kInputTrace = 7,
};

// A bounded log: the newest lines within a count and a byte limit, with
// those not yet broadcast at the end.
struct LogBacklog {
    std::deque<std::string> entries;
    size_t bytes = 0;
    size_t pending = 0;

    void add(std::string entry, size_t maxEntries, size_t maxBytes);
};

class DisplayHub {
public:
    static constexpr size_t kBacklogLines = 1000;
    static constexpr size_t kConsoleBacklogBytes = 1 << 20;
    static constexpr size_t kKernelBacklogBytes = 256 << 10;
    static constexpr size_t kMaxKeyBytes = 32;
    static constexpr size_t kMaxTypeBytes = 8192;

    explicit DisplayHub(LinkChannel* link) : link_(link) {}

    void join(HubClient* client);
    void leave(HubClient* client);
    size_t clientCount() const { return clients_.size(); }

    // One record from the kernel. false for a malformed one (ignored).
    bool handleLink(LinkMessage& message);
    // One binary message from a page. false when it is malformed or not
    // allowed (nothing is sent then); what the page should be told goes to
    // from as a "notice".
    bool handlePage(std::string_view message, HubClient* from = nullptr);

    // Sends the log lines gathered since the last call, one message a kind.
    void flushText();

    // Recomposes when something may have changed and hands the changed
    // rectangles to every client. true when the screen changed.
    bool refresh();
    const RgbImage& screen() const { return screen_; }
    // Composes afresh, for a screendump of this moment.
    const RgbImage& composeNow();

    const std::vector<std::string>& apps() const { return apps_; }
    // The trace-event JSON of the newest trace stopped from a page; empty
    // before the first.
    const std::string& traceFile() const { return traceFile_; }
    // The largest trace file taken from the kernel.
    static constexpr size_t kMaxTraceBytes = 512u << 20;

private:
    void broadcast(const std::string& json);
    // Calls send for each client; one may leave meanwhile (a page that falls
    // too far behind does, from post), and the others still get theirs.
    template <typename Send>
    void forEachClient(Send send);
    std::string appsJson() const;
    std::string helloJson() const;
    std::string traceJson() const;
    bool traceState(std::string_view in, int fd);
    bool typeText(std::string_view text, HubClient* from);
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
    LogBacklog console_;
    LogBacklog kernel_;
    std::string processesJson_ = "{\"t\":\"processes\",\"list\":[]}";
    std::set<uint32_t> liveThreads_;
    std::vector<std::string> apps_;
    bool traceRunning_ = false;
    HubClient* traceAsker_ = nullptr;  // the page whose stop the trace goes to
    std::string traceFile_;
};

}  // namespace tarn::display
