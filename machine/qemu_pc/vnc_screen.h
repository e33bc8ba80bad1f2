// The PC's screen, read from QEMU's VNC server on a Unix socket with
// libvncclient: QEMU sends the rectangles that changed, and they land in a
// memfd framebuffer (800 * 600 * 4, 0x00RRGGBB, whatever mode the PC runs
// in) that the browser display maps and compares as it does the hosted
// machine's.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "machine/kernel/event_loop.h"
#include "machine/link/machine_link.h"

typedef struct _rfbClient rfbClient;

namespace tarn {

class VncScreen {
public:
    static constexpr int kReconnectMs = 100;
    static constexpr int kReportAfterFailures = 50;
    explicit VncScreen(EventLoop& loop);
    ~VncScreen();
    VncScreen(const VncScreen&) = delete;
    VncScreen& operator=(const VncScreen&) = delete;

    // Connects to QEMU's VNC socket; false with the reason.
    bool connect(const std::string& socketPath, std::string& error);
    // The current picture (memfd -1 before the first one).
    FramebufferView view() const;
    // Rectangles received so far (for the run's statistics).
    uint64_t rectangles() const { return rectangles_; }

private:
    static int8_t allocate(rfbClient* client);
    static void gotRectangle(rfbClient* client, int x, int y, int w, int h);
    bool makeFramebuffer(int width, int height);
    void releaseFramebuffer();
    void onReadable();
    void disconnect();
    void reconnectLater();

    EventLoop& loop_;
    rfbClient* client_ = nullptr;
    int memfd_ = -1;
    uint8_t* pixels_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    size_t bytes_ = 0;
    uint64_t rectangles_ = 0;
    std::string socketPath_;
    uint64_t reconnectTimer_ = 0;
    int failures_ = 0;
};

}  // namespace tarn
