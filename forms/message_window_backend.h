// The half of a window system that both machines share: window events come
// as messages from the kernel (sender 0) with the codes of
// machine/tarnapi/hosted_windows.h, and the clock is the kernel's.
#pragma once

#include "forms/window_backend.h"
#include "platform/message_info.h"

namespace tarn {
namespace forms {

class MessageWindowBackend : public WindowBackend {
public:
    bool waitEvent(WindowEvent* event, int timeoutMs) override;
    uint64_t nowMs() override;

    // The window event a kernel message carries, if it is one.
    static bool toEvent(const MessageInfo& m, WindowEvent* event);
};

}  // namespace forms
}  // namespace tarn
