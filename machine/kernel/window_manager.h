// The machine's windows: their table and stacking order, their surfaces and
// front images, and the hit-testing of pointer events.
#pragma once

#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "machine/link/machine_link.h"
#include "machine/kernel/shared_region.h"

namespace tarn {

struct Window {
    uint32_t id = 0;
    uint32_t owner = 0;
    int x = 0, y = 0;
    int clientWidth = 0, clientHeight = 0;
    std::string caption;
    bool visible = false;
    uint64_t presentCount = 0;
    std::shared_ptr<SharedRegion> surface;  // drawn by the owner
    uint32_t surfaceHandle = 0;             // its region handle (set by the kernel)
    std::unique_ptr<SharedRegion> front;    // what the screen shows; null before the first present
    int frontWidth = 0, frontHeight = 0;    // outer size of the front image

    int outerWidth() const;
    int outerHeight() const;
};

class WindowManager {
public:
    static constexpr size_t kMaxWindowsPerOwner = 64;

    // Sends an event message to a window's owner.
    using EventSink = std::function<void(uint32_t owner, uint32_t code, uint32_t arg1, uint32_t arg2, uint32_t arg3)>;

    WindowManager(EventSink events, std::function<void()> changed);

    static bool validClientSize(int w, int h);

    // A hidden window on top of the stack, or null (bad size, too many
    // windows, no memory).
    Window* create(uint32_t owner, int x, int y, int w, int h, const std::string& caption);
    Window* find(uint32_t id);
    // Gives the window a new all-zero surface; the old one's handle goes to
    // *oldHandle.
    bool resize(Window& w, int clientWidth, int clientHeight, uint32_t* oldHandle);
    bool present(Window& w);
    void move(Window& w, int x, int y);
    void show(Window& w, bool visible);
    void setCaption(Window& w, const std::string& caption);
    // Removes it; its surface handle goes to *handle.
    bool destroy(uint32_t id, uint32_t* handle);
    // Removes every window of the owner; their surface handles are returned.
    std::vector<uint32_t> destroyOwnedBy(uint32_t owner);
    // Sends MSG_WINDOW_CLOSE to the owner.
    bool requestClose(uint32_t id);

    // Screen coordinates; see hosted_windows.h for what each part does.
    void pointer(int x, int y, int button, PointerAction action);

    // Bottom first.
    const std::vector<std::unique_ptr<Window>>& stack() const { return stack_; }
    std::vector<WindowView> views() const;

private:
    Window* topmostAt(int x, int y);
    void raise(Window& w);
    void clientEvent(Window& w, uint32_t code, int x, int y, int button);

    EventSink events_;
    std::function<void()> changed_;
    std::vector<std::unique_ptr<Window>> stack_;
    uint32_t nextId_ = 1;

    uint32_t dragging_ = 0;  // window dragged by its caption bar
    int dragDx_ = 0, dragDy_ = 0;
    uint32_t captured_ = 0;  // window that got a press in its client area
    int capturedButton_ = 0;
};

}  // namespace tarn
