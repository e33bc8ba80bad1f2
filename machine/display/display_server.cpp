#include "machine/display/display_server.h"

#include <boost/asio/dispatch.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <memory>
#include <sys/resource.h>
#include <time.h>

#include "machine/display/png_encoder.h"

namespace tarn::display {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// What a browser shows for an address without this boot's token: most
// often an old page of a machine that has been restarted since.
const char kForbiddenPage[] =
    "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Tarn machine: not this address</title>"
    "</head>\n<body><h1>This address is not (or no longer) valid</h1>\n"
    "<p>The Tarn machine makes a new address each time it starts. If it was restarted, it printed its new "
    "address (a line starting with \"Tarn display:\") in the terminal where it was started.</p>\n"
    "<p>To keep one address across restarts, start it with <code>--token-file FILE</code>.</p>\n</body></html>\n";

// "tarn-screendump-2026-12-21-083015.png" or "tarn-trace-....json", in
// local time.
std::string downloadName(const char* kind, const char* extension) {
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    strftime(stamp, sizeof stamp, "%Y-%m-%d-%H%M%S", &local);
    return std::string("tarn-") + kind + "-" + stamp + "." + extension;
}

// One page's WebSocket: screen updates and JSON texts out, input in. At
// most one write is in flight. Screen parts gather in a DirtyRegion and are
// encoded from the screen as it is when the socket can take them, so a page
// that falls behind skips stale frames and gets the newest state. Texts wait
// in a queue; snapshots (process list, programs, screen size) replace an
// unsent one of their kind, and log lines join an unsent batch of theirs, so
// a page that falls behind catches up in a few messages. What a page has not
// taken, the queue and the message being written, is bounded in bytes: a
// page past the bound is dropped, and reconnects afresh. So is a page that
// has not taken the message in flight for kStallSeconds while more waits
// (screen updates too, which gather rather than queue).
class PageSocket : public HubClient, public std::enable_shared_from_this<PageSocket> {
public:
    static constexpr size_t kMaxUntakenBytes = 4 << 20;

    // A page whose browser does not compress gets screen updates at this
    // rate at most (permessage-deflate makes them about 30 times smaller).
    static constexpr size_t kUncompressedBytesPerSecond = 2000000;

    // A write hands the socket an uncompressed message whole, as one frame,
    // and a compressed one in parts of this much output. In Beast's 4 kB
    // steps a page that reads fell behind a flood: 360 steps for a screen,
    // each waiting its turn among every other page and the kernel's link.
    static constexpr size_t kWriteStepBytes = 64 << 10;

    static constexpr int kStallSeconds = 10;

    PageSocket(tcp::socket socket, DisplayServer& server)
        : ws_(std::move(socket)), server_(server), budget_(ws_.get_executor()), stall_(ws_.get_executor()) {}
    ~PageSocket() override {
        server_.hub().leave(this);
        server_.releasePage();
    }

    void start(http::request<http::string_body> request) {
        websocket::stream_base::timeout timeouts{};
        timeouts.handshake_timeout = std::chrono::seconds(30);
        timeouts.idle_timeout = websocket::stream_base::none();
        timeouts.keep_alive_pings = false;  // an idle screen sends nothing
        ws_.set_option(timeouts);
        ws_.read_message_max(16 * 1024);
        ws_.write_buffer_bytes(kWriteStepBytes);
        ws_.auto_fragment(false);
        // Screen updates (large flat areas) and texts compress about 30
        // times; level 1 keeps the cost small.
        websocket::permessage_deflate deflate;
        deflate.server_enable = true;
        deflate.compLevel = 1;
        deflate.memLevel = 8;
        ws_.set_option(deflate);
        compressed_ = request[http::field::sec_websocket_extensions].find("permessage-deflate") !=
                      std::string_view::npos;
        ws_.async_accept(request, [self = shared_from_this()](beast::error_code ec) {
            if (ec) return;
            self->open_ = true;
            self->server_.hub().join(self.get());
            self->read();
        });
    }

    void screenDirty(const std::vector<ScreenRect>& rects) override {
        for (const ScreenRect& r : rects) dirty_.add(r);
        pump();
    }

    void post(const std::string& json) override {
        if (!open_) return;
        const TextKind* kind = textKind(json);
        Text* older = kind != nullptr ? unsent(kind) : nullptr;
        const size_t replaced = older != nullptr && kind->waiting == Waiting::Replaced ? older->json.size() : 0;
        if (untakenBytes() - replaced + json.size() > kMaxUntakenBytes) {
            fail();
            return;
        }
        if (older == nullptr) {
            texts_.push_back(Text{kind, json});
            queuedBytes_ += json.size();
        } else {
            queuedBytes_ -= older->json.size();
            if (kind->waiting == Waiting::Replaced || !appendLogLines(older->json, json)) older->json = json;
            queuedBytes_ += older->json.size();
        }
        pump();
    }

private:
    // Texts of these kinds wait as one: a newer snapshot replaces the
    // unsent one, newer log lines join the unsent batch. "t" comes first.
    enum class Waiting { Replaced, Joined };
    struct TextKind {
        Waiting waiting;
        const char* head;
    };
    static constexpr TextKind kTextKinds[] = {
        {Waiting::Replaced, "{\"t\":\"processes\","}, {Waiting::Replaced, "{\"t\":\"apps\","},
        {Waiting::Replaced, "{\"t\":\"hello\","},     {Waiting::Joined, "{\"t\":\"console\","},
        {Waiting::Joined, "{\"t\":\"klog\","},
    };

    struct Text {
        const TextKind* kind;  // or null: the text waits on its own
        std::string json;
    };

    static const TextKind* textKind(const std::string& json) {
        for (const TextKind& k : kTextKinds)
            if (json.rfind(k.head, 0) == 0) return &k;
        return nullptr;
    }

    Text* unsent(const TextKind* kind) {
        for (Text& t : texts_)
            if (t.kind == kind) return &t;
        return nullptr;
    }

    // Given to the page and not yet taken: the queue, and the message in
    // flight until the socket has all of it.
    size_t untakenBytes() const { return queuedBytes_ + (writing_ ? out_.size() : 0); }

    void read() {
        ws_.async_read(in_, [self = shared_from_this()](beast::error_code ec, size_t) {
            if (ec) {
                self->fail();
                return;
            }
            if (self->ws_.got_binary()) {
                const auto data = self->in_.cdata();
                const std::string_view message(static_cast<const char*>(data.data()), data.size());
                if (self->server_.hub().handlePage(message, self.get())) self->server_.noteInput();
            }
            self->in_.consume(self->in_.size());
            self->read();
        });
    }

    void pump() {
        if (!open_) return;
        if (writing_) {
            dropIfStalled();
            return;
        }
        if (!texts_.empty()) {
            out_ = std::move(texts_.front().json);
            queuedBytes_ -= out_.size();
            texts_.pop_front();
            ws_.text(true);
        } else if (!dirty_.empty()) {
            if (!compressed_ && waitForBudget()) return;
            out_ = encodeScreenUpdate(server_.hub().screen(), dirty_.rects());
            dirty_.clear();
            ws_.binary(true);
            // Without compression a screen update may not come sooner than
            // the budget allows; the parts changed meanwhile gather.
            nextScreenAt_ = Clock::now() +
                            std::chrono::microseconds(out_.size() * 1000000 / kUncompressedBytesPerSecond);
        } else {
            return;
        }
        writing_ = true;
        writeSince_ = Clock::now();
        stall_.expires_at(writeSince_ + std::chrono::seconds(kStallSeconds));
        stall_.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (!ec) self->dropIfStalled();
        });
        ws_.async_write(net::buffer(out_), [self = shared_from_this()](beast::error_code ec, size_t) {
            self->writing_ = false;
            self->stall_.cancel();
            // A full screen is 1.4 MB: an idle page keeps none of it.
            std::string().swap(self->out_);
            if (ec) {
                self->fail();
                return;
            }
            self->pump();
        });
    }

    // true when the next screen update must wait (a timer then pumps).
    bool waitForBudget() {
        if (Clock::now() >= nextScreenAt_) return false;
        if (budgetArmed_) return true;
        budgetArmed_ = true;
        budget_.expires_at(nextScreenAt_);
        budget_.async_wait([self = shared_from_this()](beast::error_code) {
            self->budgetArmed_ = false;
            self->pump();
        });
        return true;
    }

    // The page has read nothing of the message in flight for too long while
    // more waits for it: it is let go.
    void dropIfStalled() {
        const bool more = !texts_.empty() || !dirty_.empty();
        if (open_ && writing_ && more && Clock::now() - writeSince_ >= std::chrono::seconds(kStallSeconds)) fail();
    }

    void fail() {
        if (!open_) return;
        budget_.cancel();
        stall_.cancel();
        open_ = false;
        texts_.clear();
        queuedBytes_ = 0;
        server_.hub().leave(this);
        beast::error_code ignored;
        beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(ws_).socket().close(ignored);
    }

    websocket::stream<beast::tcp_stream> ws_;
    DisplayServer& server_;
    beast::flat_buffer in_;
    std::deque<Text> texts_;
    size_t queuedBytes_ = 0;
    DirtyRegion dirty_;
    bool compressed_ = false;
    Clock::time_point nextScreenAt_{};
    net::steady_timer budget_;
    bool budgetArmed_ = false;
    net::steady_timer stall_;
    Clock::time_point writeSince_{};
    std::string out_;
    bool open_ = false;
    bool writing_ = false;
};

// One HTTP connection: the page's files, the screendump, or the upgrade to
// the page's WebSocket. Everything needs the token, this server's Host, and
// no foreign Origin. It holds a place at the server's gate while it lives.
class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
public:
    // A request's headers must be in within this long (also between the
    // requests of a kept-alive connection); an answer must be taken within
    // kWriteSeconds.
    static constexpr int kRequestSeconds = 5;
    static constexpr int kWriteSeconds = 30;

    HttpConnection(tcp::socket socket, DisplayServer& server) : stream_(std::move(socket)), server_(server) {}
    ~HttpConnection() { server_.gate().leave(ticket_); }

    void start(uint64_t ticket) {
        ticket_ = ticket;
        read();
    }

    // Made to give way to a newer connection at the gate.
    void drop() {
        ticket_ = 0;
        stream_.close();
    }

private:
    void read() {
        parser_.emplace();
        parser_->header_limit(8192);
        parser_->body_limit(0);
        server_.gate().waiting(ticket_);
        stream_.expires_after(std::chrono::seconds(kRequestSeconds));
        http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, size_t) {
            if (ec) {
                self->close();
                return;
            }
            self->server_.gate().busy(self->ticket_);
            self->handle(self->parser_->release());
        });
    }

    void handle(http::request<http::string_body> request) {
        const AccessGuard& guard = server_.guard();
        const bool upgrade = websocket::is_upgrade(request);
        std::string rest;
        const std::string target(request.target());
        const std::string_view host = request[http::field::host];
        if (!AccessGuard::admitHost(host) || !AccessGuard::admitOrigin(request[http::field::origin], host, upgrade) ||
            !guard.admitTarget(target, rest)) {
            respond(request, http::status::forbidden, "text/html; charset=utf-8", kForbiddenPage);
            return;
        }
        if (upgrade) {
            if (rest != "/ws") {
                respond(request, http::status::not_found, "text/plain; charset=utf-8", "Not found\n");
                return;
            }
            if (!server_.reservePage()) {
                respond(request, http::status::service_unavailable, "text/plain; charset=utf-8",
                        "Too many pages are open on this machine\n");
                return;
            }
            stream_.expires_never();
            server_.gate().leave(ticket_);
            ticket_ = 0;
            std::make_shared<PageSocket>(stream_.release_socket(), server_)->start(std::move(request));
            return;
        }
        if (request.method() != http::verb::get && request.method() != http::verb::head) {
            respond(request, http::status::method_not_allowed, "text/plain; charset=utf-8", "Method not allowed\n");
            return;
        }
        if (rest.empty()) {
            // "/TOKEN" alone: to the page, so that its relative links work.
            auto response = makeResponse(request, http::status::moved_permanently, "text/plain; charset=utf-8",
                                         "Moved\n");
            response.set(http::field::location, "/" + guard.token() + "/");
            send(std::move(response));
            return;
        }
        if (rest == "/screendump.png") {
            const std::string png = encodePng(server_.hub().composeNow());
            if (png.empty()) {
                respond(request, http::status::internal_server_error, "text/plain; charset=utf-8", "No screen\n");
                return;
            }
            auto response = makeResponse(request, http::status::ok, "image/png", png);
            response.set(http::field::content_disposition,
                         "attachment; filename=\"" + downloadName("screendump", "png") + "\"");
            send(std::move(response));
            return;
        }
        if (rest == "/trace.json") {
            // The newest trace a page's Trace button stopped.
            const std::string& trace = server_.hub().traceFile();
            if (trace.empty()) {
                respond(request, http::status::not_found, "text/plain; charset=utf-8",
                        "No trace has been stopped from the page yet\n");
                return;
            }
            auto response = makeResponse(request, http::status::ok, "application/json", trace);
            response.set(http::field::content_disposition,
                         "attachment; filename=\"" + downloadName("trace", "json") + "\"");
            send(std::move(response));
            return;
        }
        const PageAsset* asset = server_.assets().find(rest);
        if (asset == nullptr) {
            respond(request, http::status::not_found, "text/plain; charset=utf-8", "Not found\n");
            return;
        }
        send(makeResponse(request, http::status::ok, asset->contentType, asset->body));
    }

    http::response<http::string_body> makeResponse(const http::request<http::string_body>& request, http::status status,
                                                   const std::string& type, const std::string& body) {
        http::response<http::string_body> response{status, request.version()};
        response.set(http::field::content_type, type);
        response.set(http::field::cache_control, "no-store");
        response.set("X-Content-Type-Options", "nosniff");
        response.set("X-Frame-Options", "DENY");
        response.set("Referrer-Policy", "no-referrer");
        // 'self' covers the page's own WebSocket, whatever port a tunnel
        // brings it on.
        response.set("Content-Security-Policy",
                     "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
                     "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
        response.keep_alive(request.keep_alive());
        if (request.method() != http::verb::head) response.body() = body;
        response.content_length(body.size());
        return response;
    }

    void respond(const http::request<http::string_body>& request, http::status status, const std::string& type,
                 const std::string& body) {
        send(makeResponse(request, status, type, body));
    }

    void send(http::response<http::string_body> response) {
        auto held = std::make_shared<http::response<http::string_body>>(std::move(response));
        const bool keepAlive = held->keep_alive();
        stream_.expires_after(std::chrono::seconds(kWriteSeconds));
        http::async_write(stream_, *held, [self = shared_from_this(), held, keepAlive](beast::error_code ec, size_t) {
            if (ec || !keepAlive) {
                self->close();
                return;
            }
            self->read();
        });
    }

    void close() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    }

    beast::tcp_stream stream_;
    DisplayServer& server_;
    uint64_t ticket_ = 0;
    beast::flat_buffer buffer_;
    boost::optional<http::request_parser<http::string_body>> parser_;
};

// As many descriptors as the host lets this process have: each connection
// and page holds one.
void raiseDescriptorLimit() {
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur >= files.rlim_max) return;
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
}

}  // namespace

DisplayServer::DisplayServer(net::io_context& io, DisplayHub& hub, const PageAssets& assets, std::string token)
    : io_(io), hub_(hub), assets_(assets), acceptor_(io), timer_(io), acceptPause_(io), guard_(std::move(token), 0) {}

bool DisplayServer::reservePage() {
    if (pages_ >= kMaxPages) return false;
    ++pages_;
    return true;
}

bool DisplayServer::listen(uint16_t port, bool exact, std::string& error) {
    if (guard_.token().empty()) {
        error = "no random source for the access token";
        return false;
    }
    const int tries = port == 0 || exact ? 1 : 100;
    beast::error_code ec;
    for (int i = 0; i < tries && static_cast<int>(port) + i <= 65535; ++i) {
        const tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"), static_cast<uint16_t>(port + i));
        acceptor_.close(ec);
        acceptor_.open(endpoint.protocol(), ec);
        if (ec) break;
        acceptor_.set_option(net::socket_base::reuse_address(true), ec);
        acceptor_.bind(endpoint, ec);
        if (ec) continue;
        acceptor_.listen(net::socket_base::max_listen_connections, ec);
        if (ec) continue;
        guard_ = AccessGuard(guard_.token(), acceptor_.local_endpoint().port());
        return true;
    }
    error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + ec.message();
    if (exact) error += " (give another --listen PORT, or none to take the first free one from 8080)";
    return false;
}

void DisplayServer::start() {
    raiseDescriptorLimit();
    accept();
    schedule(kIdleMs);
}

void DisplayServer::accept() {
    acceptor_.async_accept([this](beast::error_code ec, tcp::socket socket) {
        if (!acceptor_.is_open()) return;
        if (ec) {
            // Out of descriptors (or another failure that would fail again
            // at once): wait a little rather than spin on it.
            acceptPause_.expires_after(std::chrono::milliseconds(kAcceptPauseMs));
            acceptPause_.async_wait([this](beast::error_code) { accept(); });
            return;
        }
        admit(std::move(socket));
        accept();
    });
}

void DisplayServer::admit(tcp::socket socket) {
    beast::error_code ec;
    const tcp::endpoint peer = socket.remote_endpoint(ec);
    if (ec) return;  // already gone; the socket closes here
    auto connection = std::make_shared<HttpConnection>(std::move(socket), *this);
    std::weak_ptr<HttpConnection> weak = connection;
    const uint64_t ticket = gate_.admit(peer.address().to_string(), [weak] {
        if (auto c = weak.lock()) c->drop();
    });
    // Refused: the connection closes as it goes out of scope.
    if (ticket != 0) connection->start(ticket);
}

void DisplayServer::noteInput() {
    lastInput_ = Clock::now();
    const auto soon = lastInput_ + std::chrono::milliseconds(kAfterInputMs);
    if (nextPoll_ > soon) schedule(kAfterInputMs);
}

void DisplayServer::schedule(int ms) {
    nextPoll_ = Clock::now() + std::chrono::milliseconds(ms);
    timer_.expires_at(nextPoll_);
    timer_.async_wait([this](beast::error_code ec) {
        if (!ec) poll();
    });
}

void DisplayServer::poll() {
    const auto now = Clock::now();
    // Without a page there is nobody to send to; the first page to join
    // gets a fresh compose.
    if (hub_.clientCount() > 0 && hub_.refresh()) lastChange_ = now;
    int next = kIdleMs;
    if (now - lastInput_ < std::chrono::milliseconds(250))
        next = kAfterInputMs;
    else if (now - lastChange_ < std::chrono::seconds(1))
        next = kAfterChangeMs;
    schedule(next);
}

}  // namespace tarn::display
