// The display's HTTP and WebSocket server (Boost.Beast on Asio), on the
// loopback address only: serves the page, the screendump and one WebSocket
// per page, and polls the screen for changes at a rate that follows
// activity.
#pragma once

#include <stdint.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <string>

#include "machine/display/access_guard.h"
#include "machine/display/connection_gate.h"
#include "machine/display/display_hub.h"
#include "machine/display/page_assets.h"

namespace tarn::display {

class DisplayServer {
public:
    // How often the screen is compared, by how recently something happened.
    static constexpr int kAfterInputMs = 8;    // for 250 ms after page input
    static constexpr int kAfterChangeMs = 16;  // for 1 s after a change
    static constexpr int kIdleMs = 100;

    // Pages open at once; one more is refused (each costs a few MB).
    static constexpr size_t kMaxPages = 32;
    // After a failed accept (no descriptor left), the next waits this long.
    static constexpr int kAcceptPauseMs = 50;

    DisplayServer(boost::asio::io_context& io, DisplayHub& hub, const PageAssets& assets, std::string token);

    // Binds 127.0.0.1:port; unless exact, the next free port above it (up
    // to 100 tries). Port 0 takes any free one. false with a reason.
    bool listen(uint16_t port, bool exact, std::string& error);
    uint16_t port() const { return guard_.port(); }
    const AccessGuard& guard() const { return guard_; }
    // Starts accepting and polling.
    void start();

    // Page input arrived: compare the screen soon and often for a while.
    void noteInput();

    // A place for one more page; false when kMaxPages are open.
    bool reservePage();
    void releasePage() { --pages_; }

    DisplayHub& hub() { return hub_; }
    ConnectionGate& gate() { return gate_; }
    const PageAssets& assets() const { return assets_; }

private:
    void accept();
    void admit(boost::asio::ip::tcp::socket socket);
    void schedule(int ms);
    void poll();

    boost::asio::io_context& io_;
    DisplayHub& hub_;
    const PageAssets& assets_;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::steady_timer timer_;
    boost::asio::steady_timer acceptPause_;
    AccessGuard guard_;
    ConnectionGate gate_;
    std::chrono::steady_clock::time_point lastInput_{};
    std::chrono::steady_clock::time_point lastChange_{};
    std::chrono::steady_clock::time_point nextPoll_{};
    size_t pages_ = 0;
};

}  // namespace tarn::display
