// Watching windows and programs of a running Tarn machine through its
// monitor: "info windows" and "info processes" parsed, with waiting.
#pragma once

#include <stdio.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>

#include "tests/machine/machine_session.h"

struct WindowInfo {
    bool found = false;
    unsigned id = 0;
    unsigned owner = 0;
    int x = 0, y = 0, width = 0, height = 0;
    bool visible = false;
    std::string caption;
};

// The first window with this caption, as "info windows" lists it.
inline WindowInfo findWindow(tarntest::MachineSession& m, const std::string& caption) {
    WindowInfo w;
    for (const std::string& line : m.command("info windows").lines) {
        WindowInfo c;
        char state[16] = {0};
        if (sscanf(line.c_str(), "%u owner=%x x=%d y=%d w=%d h=%d %15s", &c.id, &c.owner, &c.x, &c.y, &c.width,
                   &c.height, state) != 7)
            continue;
        const size_t at = line.find("caption=\"");
        if (at == std::string::npos || line.back() != '"') continue;
        c.caption = line.substr(at + 9, line.size() - at - 10);
        c.visible = std::string(state) == "visible";
        c.found = true;
        if (c.caption == caption) return c;
    }
    return w;
}

inline WindowInfo waitForVisibleWindow(tarntest::MachineSession& m, const std::string& caption, int seconds = 20) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        WindowInfo w = findWindow(m, caption);
        if (w.found && w.visible) return w;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WindowInfo();
}

// The exit status column of the program once it has ended, or "" when it
// has not ended in time.
inline std::string waitForExit(tarntest::MachineSession& m, const std::string& name, int seconds = 20) {
    return m.waitExitStatus(name, seconds);
}

// The screen, as the monitor composes it now.
inline bool screenNow(tarntest::MachineSession& m, tarntest::Image& image, const std::string& name = "screen.png") {
    const std::string path = m.tempPath(name);
    return m.command("screendump " + path).ok && tarntest::readPng(path, image);
}
