// tarn-display: the browser display of the Tarn machine. The kernel starts
// it with one end of the link socket; it serves the page on 127.0.0.1 and
// reports the page's address back over the link.
//
//   tarn-display --link-fd N [--listen PORT | --listen-from PORT]
//                [--token-file PATH | --token-fd N] [--assets DIR] [--name NAME]
//
// --listen takes that port or fails; --listen-from takes the first free
// port from there on. --token-fd: the token the page had before, from the
// kernel, when it starts the display again.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <string>

#include "machine/display/display_hub.h"
#include "machine/kernel/program_limits.h"
#include "machine/display/display_server.h"
#include "machine/display/link_channel.h"
#include "machine/display/page_assets.h"
#include "machine/display/token_file.h"

#ifndef TARN_DISPLAY_ASSETS
#define TARN_DISPLAY_ASSETS "."
#endif

namespace {

using namespace tarn::display;
namespace net = boost::asio;

struct Options {
    int linkFd = -1;
    long port = 8080;
    bool exactPort = false;
    std::string tokenFile;
    int tokenFd = -1;
    std::string assets = TARN_DISPLAY_ASSETS;
    std::string name = "Tarn machine";  // the machine's name on the page
};

bool parseNumber(const char* text, long low, long high, long& out) {
    char* end = nullptr;
    const long v = strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < low || v > high) return false;
    out = v;
    return true;
}

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return false;
        const char* value = argv[++i];
        long n;
        if (arg == "--link-fd" && parseNumber(value, 0, 1 << 20, n))
            o.linkFd = static_cast<int>(n);
        else if ((arg == "--listen" || arg == "--listen-from") && parseNumber(value, 0, 65535, n)) {
            o.port = n;
            o.exactPort = arg == "--listen";
        } else if (arg == "--token-file")
            o.tokenFile = value;
        else if (arg == "--token-fd" && parseNumber(value, 0, 1 << 20, n))
            o.tokenFd = static_cast<int>(n);
        else if (arg == "--assets")
            o.assets = value;
        else if (arg == "--name")
            o.name = value;
        else
            return false;
    }
    return o.linkFd >= 0 && (o.tokenFile.empty() || o.tokenFd < 0);
}

// Reads the link whenever it has records; the display ends with the kernel.
class LinkReader {
public:
    LinkReader(net::io_context& io, LinkChannel& link, DisplayHub& hub)
        : io_(io), link_(link), hub_(hub), watch_(io, ::dup(link.fd())) {}

    void start() {
        watch_.async_wait(net::posix::stream_descriptor::wait_read, [this](boost::system::error_code ec) {
            if (ec) return;
            if (!drain()) {
                io_.stop();
                return;
            }
            start();
        });
    }

private:
    bool drain() {
        LinkMessage message;
        for (int i = 0; i < 256; ++i) {
            const int r = link_.receive(message);
            if (r < 0) return false;
            if (r == 0) break;
            hub_.handleLink(message);
        }
        hub_.flushText();
        return true;
    }

    net::io_context& io_;
    LinkChannel& link_;
    DisplayHub& hub_;
    net::posix::stream_descriptor watch_;
};

// Tells the kernel why the display cannot serve (it reports it), or says
// it here when the kernel cannot be told.
int fail(LinkChannel& link, const std::string& why) {
    if (!link.send(LinkKind::Failed, why)) fprintf(stderr, "tarn-display: %s\n", why.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        fprintf(stderr,
                "usage: tarn-display --link-fd N [--listen PORT | --listen-from PORT] [--token-file PATH | "
                "--token-fd N] [--assets DIR] [--name NAME]\n");
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    // Ended before the kernel, after any program, when the host runs out
    // of memory (raising from the kernel's own score needs no privilege).
    tarn::setOwnOomScore(tarn::kDisplayOomScore);
    LinkChannel link(options.linkFd);

    PageAssets assets;
    std::string error;
    if (!assets.load(options.assets, options.name, error)) return fail(link, error);
    std::string token;
    if (options.tokenFd >= 0) {
        if (!readTokenFd(options.tokenFd, token, error)) return fail(link, error);
    } else if (options.tokenFile.empty())
        token = AccessGuard::makeToken();
    else if (!loadOrCreateToken(options.tokenFile, token, error))
        return fail(link, error);

    net::io_context io(1);
    DisplayHub hub(&link);
    DisplayServer server(io, hub, assets, token);
    if (!server.listen(static_cast<uint16_t>(options.port), options.exactPort, error)) return fail(link, error);
    std::string listening;
    const uint16_t port = server.port();
    appendRecord(listening, port);
    listening += server.guard().pageAddress();
    if (!link.send(LinkKind::Listening, listening)) {
        fprintf(stderr, "tarn-display: the kernel's link is gone\n");
        return 1;
    }

    LinkReader reader(io, link, hub);
    reader.start();
    server.start();
    io.run();
    return 0;
}
