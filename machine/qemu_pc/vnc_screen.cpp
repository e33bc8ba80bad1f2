#include "machine/qemu_pc/vnc_screen.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <rfb/rfbclient.h>

namespace tarn {

namespace {

// The tag under which the client keeps its VncScreen.
int kScreenTag;

// QEMU is on the same host: raw rectangles cost the least time.
const char kEncodings[] = "raw";

// libvncclient's own messages stay quiet; its failures come back as false.
void quiet(const char*, ...) {}

}  // namespace

VncScreen::VncScreen(EventLoop& loop) : loop_(loop) {}

VncScreen::~VncScreen() {
    if (reconnectTimer_ != 0) loop_.cancelTimer(reconnectTimer_);
    disconnect();
    releaseFramebuffer();
}

bool VncScreen::connect(const std::string& socketPath, std::string& error) {
    socketPath_ = socketPath;
    // TARN_PC_VNC_LOG=1 shows libvncclient's own messages.
    if (getenv("TARN_PC_VNC_LOG") == nullptr) {
        rfbClientLog = quiet;
        rfbClientErr = quiet;
    }
    client_ = rfbGetClient(8, 3, 4);
    if (client_ == nullptr) {
        error = "cannot make a VNC client";
        return false;
    }
    // Little-endian 0x00RRGGBB, the layout of a 32-bit Tarn framebuffer.
    client_->format.redShift = 16;
    client_->format.greenShift = 8;
    client_->format.blueShift = 0;
    client_->format.redMax = client_->format.greenMax = client_->format.blueMax = 255;
    client_->appData.encodingsString = kEncodings;
    client_->appData.useRemoteCursor = FALSE;
    client_->canHandleNewFBSize = TRUE;
    client_->MallocFrameBuffer = allocate;
    client_->GotFrameBufferUpdate = gotRectangle;
    client_->programName = "tarn-pc";
    // A path that names a socket is connected to as one.
    free(client_->serverHost);  // rfbGetClient's empty default
    client_->serverHost = strdup(socketPath.c_str());
    client_->serverPort = 0;
    rfbClientSetClientData(client_, &kScreenTag, this);
    if (!rfbInitClient(client_, nullptr, nullptr)) {
        client_ = nullptr;  // rfbInitClient has freed it
        error = "cannot open QEMU's VNC screen at " + socketPath;
        return false;
    }
    loop_.watch(client_->sock, EPOLLIN, [this](uint32_t) { onReadable(); });
    return true;
}

void VncScreen::onReadable() {
    // One message a round, and what the client has already buffered.
    do {
        if (!HandleRFBServerMessage(client_)) {
            // QEMU does not always announce a new screen size before it
            // sends rectangles of it (while the PC boots): a new connection
            // starts from the size it has now.
            disconnect();
            reconnectLater();
            return;
        }
    } while (client_->buffered > 0);
}

void VncScreen::reconnectLater() {
    if (reconnectTimer_ != 0) return;
    reconnectTimer_ = loop_.addTimer(kReconnectMs, [this] {
        reconnectTimer_ = 0;
        std::string error;
        if (client_ == nullptr && !connect(socketPath_, error)) {
            if (++failures_ == kReportAfterFailures) fprintf(stderr, "tarn-pc: %s; trying on\n", error.c_str());
            reconnectLater();
            return;
        }
        failures_ = 0;
    });
}

void VncScreen::disconnect() {
    if (client_ == nullptr) return;
    loop_.unwatch(client_->sock);
    client_->frameBuffer = nullptr;  // ours, in the memfd
    rfbClientCleanup(client_);
    client_ = nullptr;
}

int8_t VncScreen::allocate(rfbClient* client) {
    auto* self = static_cast<VncScreen*>(rfbClientGetClientData(client, &kScreenTag));
    if (!self->makeFramebuffer(client->width, client->height)) return FALSE;
    client->frameBuffer = self->pixels_;
    return TRUE;
}

void VncScreen::gotRectangle(rfbClient* client, int, int, int, int) {
    static_cast<VncScreen*>(rfbClientGetClientData(client, &kScreenTag))->rectangles_++;
}

bool VncScreen::makeFramebuffer(int width, int height) {
    if (width <= 0 || height <= 0) return false;
    // The same size again (a new connection): the display keeps its mapping.
    if (pixels_ != nullptr && width == width_ && height == height_) return true;
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    // The new memfd before the old one closes, so that the display sees a
    // different descriptor and maps it afresh.
    const int fd = memfd_create("tarn-pc-screen", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
        if (fd >= 0) close(fd);
        return false;
    }
    void* map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        close(fd);
        return false;
    }
    releaseFramebuffer();
    memfd_ = fd;
    pixels_ = static_cast<uint8_t*>(map);
    width_ = width;
    height_ = height;
    bytes_ = bytes;
    return true;
}

void VncScreen::releaseFramebuffer() {
    if (pixels_ != nullptr) munmap(pixels_, bytes_);
    if (memfd_ >= 0) close(memfd_);
    pixels_ = nullptr;
    memfd_ = -1;
}

FramebufferView VncScreen::view() const { return FramebufferView{memfd_, pixels_, width_, height_, 32, bytes_}; }

}  // namespace tarn
