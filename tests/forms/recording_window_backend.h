// A window system for toolkit tests: windows are plain memory, every
// present keeps a copy of the picture, events are scripted at points of a
// virtual clock that waiting moves forward (no real time passes).
#pragma once

#include <stdint.h>

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "forms/window_backend.h"

struct RecordedWindow {
    int x = 0;
    int y = 0;
    int clientWidth = 0;
    int clientHeight = 0;
    std::string caption;
    bool visible = false;
    bool destroyed = false;
    std::vector<uint32_t> surface;                // outer frame, row after row
    std::vector<std::vector<uint32_t>> presents;  // a copy of the surface at each present
    int presentsWhileHidden = 0;
    int outerWidth() const;
    int outerHeight() const;
    // A client pixel of the last presented picture.
    uint32_t shownClientPixel(int cx, int cy) const;
};

class RecordingWindowBackend : public tarn::forms::WindowBackend {
public:
    bool create(int x, int y, int clientWidth, int clientHeight, const char* caption,
                tarn::forms::WindowSurface* surface) override;
    bool resize(tarn::forms::WindowSurface* surface, int clientWidth, int clientHeight) override;
    void destroy(tarn::forms::WindowSurface* surface) override;
    void setCaption(uint32_t window, const char* caption) override;
    void move(uint32_t window, int x, int y) override;
    void show(uint32_t window, bool visible) override;
    bool present(uint32_t window) override;
    bool waitEvent(tarn::forms::WindowEvent* event, int timeoutMs) override;
    uint64_t nowMs() override { return now; }

    // Delivers the event once the clock reaches atMs.
    void script(uint64_t atMs, tarn::forms::WindowEvent::Kind kind, uint32_t window, int x = 0, int y = 0,
                int button = 0);

    std::map<uint32_t, RecordedWindow> windows;
    uint32_t nextId = 1;
    uint64_t now = 1000;
    int waitsWithoutLimit = 0;  // waits that would have blocked for good
    // Called after each present with the window and its number of presents.
    std::function<void(uint32_t window, size_t presents)> onPresent;
    // What present answers: true for a window system that paces presents itself.
    bool pacesPresents = false;

private:
    struct Scripted {
        uint64_t at;
        tarn::forms::WindowEvent event;
    };
    std::deque<Scripted> script_;
};
