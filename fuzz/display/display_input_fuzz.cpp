// A page's binary input messages (keys, pointer, program starts and any
// other kind) through the display hub. Whatever a page sends, the hub
// passes on to the kernel only well-formed records: key bytes within the
// limit, pointer events on the screen, starts of programs the kernel listed;
// a message the hub refuses sends nothing.
#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "machine/display/display_hub.h"
#include "machine/display/link_channel.h"

namespace {

using namespace tarn::display;

void check(bool condition) {
    if (!condition) abort();
}

struct Fixture {
    LinkChannel toKernel;     // the hub's end
    LinkChannel fromDisplay;  // the kernel's end
    DisplayHub hub{&toKernel};

    Fixture() {
        int a = -1, b = -1;
        check(LinkChannel::makePair(a, b));
        toKernel.reset(a);
        fromDisplay.reset(b);
        // An 800 x 600 framebuffer and two programs, as the kernel announces them.
        const FramebufferInfo info{800, 600, 32, 800 * 4, 800 * 600 * 4};
        const int fd = memfd_create("fuzz-framebuffer", MFD_CLOEXEC);
        check(fd >= 0 && ftruncate(fd, static_cast<off_t>(info.size)) == 0);
        LinkMessage fb;
        fb.kind = LinkKind::Framebuffer;
        appendRecord(fb.payload, info);
        fb.fd = fd;
        check(hub.handleLink(fb));
        LinkMessage apps;
        apps.kind = LinkKind::Apps;
        apps.payload = "tape_demo\nkelvo\n";
        check(hub.handleLink(apps));
        hub.refresh();
    }

    // What reached the kernel's end: each record must be one the kernel can
    // take as it is.
    size_t drain() {
        size_t records = 0;
        LinkMessage m;
        while (fromDisplay.receive(m) == 1) {
            ++records;
            const bool passedFd = m.fd >= 0;
            if (passedFd) close(m.fd);
            check(!passedFd);
            switch (m.kind) {
            case LinkKind::ScanCodes: check(!m.payload.empty() && m.payload.size() <= DisplayHub::kMaxKeyBytes); break;
            case LinkKind::Pointer: {
                std::string_view in = m.payload;
                PointerInfo p;
                check(readRecord(in, p) && in.empty());
                check(p.action <= kPointerUp && p.button <= 3 && p.x < 800 && p.y < 600);
                break;
            }
            case LinkKind::StartProgram: check(m.payload == "tape_demo" || m.payload == "kelvo"); break;
            default: break;
            }
            m = LinkMessage{};
        }
        return records;
    }
};

}  // namespace

// The input is a run of messages, each a length byte and that many bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture* fixture = new Fixture;
    size_t at = 0;
    while (at < size) {
        const size_t length = data[at++];
        const size_t take = length < size - at ? length : size - at;
        const std::string_view message(reinterpret_cast<const char*>(data + at), take);
        at += take;
        const bool accepted = fixture->hub.handlePage(message);
        const size_t records = fixture->drain();
        if (!accepted) check(records == 0);
    }
    return 0;
}
