// The display's parts that need no network: access checks, change finding,
// the update format, the hub's handling of link records and page input.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "machine/display/access_guard.h"
#include "machine/display/connection_gate.h"
#include "machine/display/display_hub.h"
#include "machine/display/frame_encoder.h"
#include "machine/display/link_channel.h"
#include "machine/display/screen_differ.h"
#include "machine/display/screen_rect.h"
#include "machine/display/token_file.h"

using namespace tarn::display;

namespace {

// 32 lowercase hex digits, the same shape TokensAreFreshHex demands of makeToken.
const std::string kToken = "0123456789abcdef0123456789abcdef";

// Each case holds a request target, whether it is admitted and what must then be left in rest. The
// token has to fill the whole first path segment: 31 digits, 33 digits, a different value of 32
// digits and a missing leading slash are refused. The query is cut off, so "/display.js?v=1"
// leaves "/display.js".
TEST(AccessGuard, TargetNeedsTheExactToken) {
    AccessGuard guard(kToken, 8080);
    struct Case {
        std::string target;
        bool admitted;
        std::string rest;
    } cases[] = {
        {"/" + kToken + "/", true, "/"},
        {"/" + kToken + "/display.js?v=1", true, "/display.js"},
        {"/" + kToken, true, ""},
        {"/" + kToken + "?x", true, ""},
        {"/", false, ""},
        {"/display.js", false, ""},
        {"/" + kToken.substr(0, 31) + "/", false, ""},
        {"/" + kToken + "0/", false, ""},
        {"/" + std::string(32, '0') + "/", false, ""},
        {kToken + "/", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        // The marker makes an admitted target prove that it writes rest, even where the expected
        // remainder is empty. After a refusal rest is not looked at.
        std::string rest = "unchanged";
        EXPECT_EQ(guard.admitTarget(c.target, rest), c.admitted) << c.target;
        if (c.admitted) {
            EXPECT_EQ(rest, c.rest) << c.target;
        }
    }
    std::string rest;
    // The first segment of "//" is empty and so equals an empty token; a plain comparison would
    // admit it.
    EXPECT_FALSE(AccessGuard("", 8080).admitTarget("//", rest)) << "an empty token admits nothing";
}

// Any loopback port passes (an SSH tunnel brings the page on another one);
// the Origin must be the loopback origin the request names as its Host.
TEST(AccessGuard, HostAndOriginMustBeLoopback) {
    // The port may be missing, and 1 and 65535 are the two ends of its range.
    for (const char* host : {"127.0.0.1:8081", "localhost:8081", "[::1]:8081", "127.0.0.1:9999", "localhost:1",
                             "[::1]:65535", "localhost"})
        EXPECT_TRUE(AccessGuard::admitHost(host)) << host;
    // Near misses: names that merely begin with a loopback name, an empty port after the colon,
    // ports 0 and 65536 just outside the range, a leading zero, an IPv6 address without brackets
    // and a second port.
    for (const char* host :
         {"evil.example:8081", "", "127.0.0.1:8081.evil", "127.0.0.1:", "127.0.0.1:0", "127.0.0.1:65536",
          "127.0.0.1:080", "localhost.evil:80", "127.0.0.10:80", "[::1]x", "::1:80", "127.0.0.1:80:80"})
        EXPECT_FALSE(AccessGuard::admitHost(host)) << host;

    EXPECT_TRUE(AccessGuard::admitOrigin("http://127.0.0.1:8081", "127.0.0.1:8081", true));
    EXPECT_TRUE(AccessGuard::admitOrigin("http://localhost:9000", "localhost:9000", true));
    EXPECT_TRUE(AccessGuard::admitOrigin("http://[::1]:9000", "[::1]:9000", true));
    // The last argument says whether an Origin is required: the same empty value passes with false
    // and is refused with true.
    EXPECT_TRUE(AccessGuard::admitOrigin("", "127.0.0.1:8081", false));
    EXPECT_FALSE(AccessGuard::admitOrigin("", "127.0.0.1:8081", true));
    struct Case {
        const char* origin;
        const char* host;
    } refused[] = {
        {"http://evil.example", "127.0.0.1:8081"},    {"null", "127.0.0.1:8081"},
        {"http://127.0.0.1:3000", "127.0.0.1:8081"},  // another local site
        {"https://127.0.0.1:8081", "127.0.0.1:8081"}, {"http://evil.example:8081", "evil.example:8081"},
    };
    // Checked with false, so these show that an Origin that is present has to match even where
    // none is required. The last case agrees with its Host and is refused because that host is not
    // loopback.
    for (const Case& c : refused) EXPECT_FALSE(AccessGuard::admitOrigin(c.origin, c.host, false)) << c.origin;
}

TEST(AccessGuard, TokensAreFreshHex) {
    const std::string a = AccessGuard::makeToken(), b = AccessGuard::makeToken();
    EXPECT_EQ(a.size(), 32u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a, b);
    // The address puts the token in the first path segment with a slash after it, the form
    // admitTarget accepts with "/" left over.
    EXPECT_EQ(AccessGuard(a, 9000).pageAddress(), "http://127.0.0.1:9000/" + a + "/");
}

// The token file: made private on first use, read back after, and refused
// when it is a symlink or holds something else.
TEST(TokenFile, KeepsOneTokenPrivately) {
    // mkdtemp writes the generated name over the X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char dir[] = "/tmp/tarn-token-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/token";
    std::string first, again, error;
    ASSERT_TRUE(loadOrCreateToken(path, first, error)) << error;
    EXPECT_EQ(first.size(), 32u);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Loosens the mode on purpose: the next load has to return the same token and also set the
    // mode back to 0600.
    chmod(path.c_str(), 0644);
    ASSERT_TRUE(loadOrCreateToken(path, again, error)) << error;
    EXPECT_EQ(again, first);
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "made private again";

    const std::string link = std::string(dir) + "/link";
    ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
    // The link leads to a valid token file, so it is the link that causes the refusal and not the
    // content behind it.
    EXPECT_FALSE(loadOrCreateToken(link, again, error));
    const std::string junk = std::string(dir) + "/junk";
    FILE* f = fopen(junk.c_str(), "w");
    fputs("not a token\n", f);
    fclose(f);
    EXPECT_FALSE(loadOrCreateToken(junk, again, error));
    EXPECT_NE(error.find("holds no token"), std::string::npos) << error;
    EXPECT_FALSE(loadOrCreateToken(std::string(dir) + "/no/such/folder", again, error));
    // rmdir removes only an empty directory, so the files go first.
    for (const std::string& p : {path, link, junk}) unlink(p.c_str());
    rmdir(dir);
}

// The gate: bounds per peer and in all; an older connection still waiting
// for its request gives way to a new one, a busy one never does.
TEST(ConnectionGate, WaitingConnectionsGiveWayBusyOnesDoNot) {
    // Four places in all and two per peer, small enough for the steps below to reach both bounds.
    ConnectionGate gate(4, 2);
    std::vector<std::string> closed;
    auto admit = [&](const std::string& peer, const std::string& name) {
        // The callback records the name, so closed lists the connections that were pushed out, in
        // order. name is captured by value because the caller's string is a temporary that is gone
        // by the time the gate closes the connection.
        return gate.admit(peer, [&closed, name] { closed.push_back(name); });
    };
    const uint64_t a1 = admit("a", "a1");
    const uint64_t a2 = admit("a", "a2");
    ASSERT_NE(a1, 0u);
    ASSERT_NE(a2, 0u);
    // Peer a is full: its oldest waiting one goes.
    const uint64_t a3 = admit("a", "a3");
    EXPECT_NE(a3, 0u);
    EXPECT_EQ(closed, (std::vector<std::string>{"a1"}));
    // Both of a's are busy: a new one of a is refused, one of b is not.
    gate.busy(a2);
    gate.busy(a3);
    // Id 0 means refused. Two of the four places are still free here, so it is the bound per peer
    // that refuses a4.
    EXPECT_EQ(admit("a", "a4"), 0u);
    const uint64_t b1 = admit("b", "b1");
    const uint64_t c1 = admit("c", "c1");
    ASSERT_NE(b1, 0u);
    ASSERT_NE(c1, 0u);
    EXPECT_EQ(gate.count(), 4u);
    // Full in all: the oldest waiting one of any peer goes (b1, not the busy a's).
    EXPECT_NE(admit("d", "d1"), 0u);
    EXPECT_EQ(closed, (std::vector<std::string>{"a1", "b1"}));
    // Now a2, a3 and c1 are busy and d1 alone is waiting, so e1 can push out nothing but d1. Once
    // e1 is busy too, no connection is left that could give way.
    gate.busy(c1);
    const uint64_t e1 = admit("e", "e1");  // d1 gives way; c1 is busy now
    gate.busy(e1);
    EXPECT_EQ(closed, (std::vector<std::string>{"a1", "b1", "d1"}));
    // Everything busy: refused; a place comes back when one leaves, and a
    // kept-alive connection waiting again may give way once more.
    EXPECT_EQ(admit("f", "f1"), 0u);
    gate.leave(c1);
    EXPECT_NE(admit("f", "f1"), 0u);
    // a2 and f1 both wait now. a2 has to go although f1 began waiting earlier, so age is counted
    // from admission.
    gate.waiting(a2);
    EXPECT_NE(admit("g", "g1"), 0u);
    EXPECT_EQ(closed.back(), "a2");
    EXPECT_EQ(gate.count(), 4u);
    // a1 was pushed out when a3 came, so its id no longer stands for a place.
    gate.leave(a1);  // already gone: nothing changes
    EXPECT_EQ(gate.count(), 4u);
}

// A black picture with three bytes per pixel and no padding between rows. set changes only the
// green byte, at offset 1, so the differ has to notice a difference in a single channel.
struct Picture {
    int w, h;
    std::vector<uint8_t> rgb;
    Picture(int width, int height) : w(width), h(height), rgb(static_cast<size_t>(width) * height * 3, 0) {}
    void set(int x, int y, uint8_t v) { rgb[(static_cast<size_t>(y) * w + x) * 3 + 1] = v; }
};

TEST(ScreenDiffer, FindsChangedTilesAndJoinsThem) {
    // Tiles of 16 x 16 split 100 x 70 into 7 columns and 5 bands; the last column is 100 - 96 = 4
    // pixels wide and the last band 70 - 64 = 6 high.
    ScreenDiffer differ(16);
    Picture before(100, 70), after(100, 70);
    EXPECT_TRUE(differ.diff(before.rgb.data(), after.rgb.data(), 100, 70).empty());

    after.set(17, 3, 9);  // tile (1, 0)
    EXPECT_EQ(differ.diff(before.rgb.data(), after.rgb.data(), 100, 70), (std::vector<ScreenRect>{{16, 0, 16, 16}}));

    // Neighbouring tiles in a band join; the same columns join down the
    // bands; the last column and band are cut at the picture's edge.
    after.set(40, 5, 9);   // tile (2, 0)
    after.set(20, 20, 9);  // tile (1, 1)
    after.set(40, 30, 9);  // tile (2, 1)
    after.set(99, 69, 9);  // tile (6, 4): 4 wide, 6 high
    // The four tiles from (1, 0) to (2, 1) come back as one rect of 32 x 32 at x 16, while the
    // tile in the corner touches none of them and stays separate.
    EXPECT_EQ(differ.diff(before.rgb.data(), after.rgb.data(), 100, 70),
              (std::vector<ScreenRect>{{16, 0, 32, 32}, {96, 64, 4, 6}}));
}

TEST(DirtyRegion, DropsCoveredRectsAndCollapsesWhenLong) {
    DirtyRegion region;
    region.add({0, 0, 10, 10});
    // Lies inside the first rect, and the next one has no width, so neither adds an entry.
    region.add({2, 2, 3, 3});
    region.add({0, 0, 0, 5});
    EXPECT_EQ(region.rects().size(), 1u);
    // Covers the stored rect, which is dropped in its favour.
    region.add({0, 0, 20, 20});
    EXPECT_EQ(region.rects(), (std::vector<ScreenRect>{{0, 0, 20, 20}}));
    // These single pixels are two columns apart, so none covers another and the list really grows.
    // Together with the rect already held they are one more than kMaxRects.
    for (int i = 0; i < static_cast<int>(DirtyRegion::kMaxRects); ++i) region.add({100 + 2 * i, 50, 1, 1});
    ASSERT_EQ(region.rects().size(), 1u);
    // The collapsed rect is the bounding box of everything added: it starts at the large rect's
    // corner (0, 0), ends at the right edge of the last pixel, and is 50 + 1 = 51 high.
    EXPECT_EQ(region.rects()[0], (ScreenRect{0, 0, 100 + 2 * (static_cast<int>(DirtyRegion::kMaxRects) - 1) + 1, 51}));
}

TEST(FrameEncoder, WritesClippedRectsWithTheirPixels) {
    RgbImage image;
    image.resize(4, 3);
    // Each byte holds its own index, so the expected pixels can be worked out: pixel (x, y) starts
    // at (y * 4 + x) * 3, which is 21 for (3, 1) and 33 for (3, 2).
    for (size_t i = 0; i < image.rgb.size(); ++i) image.rgb[i] = static_cast<uint8_t>(i);
    // The first rect sticks out at the right and bottom; the second is off
    // the picture and is left out.
    const std::string out = encodeScreenUpdate(image, {{3, 1, 5, 5}, {10, 10, 2, 2}});
    // The four 16-bit values just before the pixels, low byte first, are 3, 1, 1 and 2: the rect
    // at (3, 1) is clipped from 5 x 5 to 1 wide and 2 high.
    const std::vector<uint8_t> expected = {1, 0, 1, 0, 3, 0, 1, 0, 1, 0, 2, 0,
                                           // pixel (3,1) then (3,2)
                                           21, 22, 23, 33, 34, 35};
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end()), expected);
}

TEST(FrameEncoder, JsonStringsAreEscapedAndValidUtf8) {
    std::string out;
    // C3 A9 is a complete two-byte character and passes unchanged. FF cannot occur in UTF-8 and E2
    // 82 is a three-byte sequence cut short, so each of these three bytes becomes EF BF BD, the
    // replacement character U+FFFD.
    appendJsonString(out, std::string("a\"b\\c\n\x01<\xC3\xA9\xFF\xE2\x82", 13));
    EXPECT_EQ(out, "\"a\\\"b\\\\c\\n\\u0001<\xC3\xA9\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"");
}

TEST(FrameEncoder, JoinsLogBatchesOfOneKind) {
    struct Case {
        std::string batch, more, joined;
        bool ok;
    } cases[] = {
        {"{\"t\":\"klog\",\"lines\":[\"a\"]}", "{\"t\":\"klog\",\"lines\":[\"b\",\"c\"]}",
         "{\"t\":\"klog\",\"lines\":[\"a\",\"b\",\"c\"]}", true},
        {"{\"t\":\"klog\",\"lines\":[]}", "{\"t\":\"klog\",\"lines\":[\"b\"]}", "{\"t\":\"klog\",\"lines\":[\"b\"]}",
         true},
        {"{\"t\":\"klog\",\"lines\":[\"a\"]}", "{\"t\":\"klog\",\"lines\":[]}", "{\"t\":\"klog\",\"lines\":[\"a\"]}",
         true},
        {"{\"t\":\"console\",\"lines\":[{\"text\":\"]}\"}]}", "{\"t\":\"console\",\"lines\":[{\"text\":\"x\"}]}",
         "{\"t\":\"console\",\"lines\":[{\"text\":\"]}\"},{\"text\":\"x\"}]}", true},
        // Another kind, or not a batch: nothing joined.
        {"{\"t\":\"klog\",\"lines\":[\"a\"]}", "{\"t\":\"console\",\"lines\":[\"b\"]}",
         "{\"t\":\"klog\",\"lines\":[\"a\"]}", false},
        {"{\"t\":\"klog\",\"lines\":[\"a\"]}", "{\"t\":\"klog\"}", "{\"t\":\"klog\",\"lines\":[\"a\"]}", false},
        {"{\"t\":\"klog\",\"lines\":[\"a\"", "{\"t\":\"klog\",\"lines\":[\"b\"]}", "{\"t\":\"klog\",\"lines\":[\"a\"",
         false},
    };
    // appendLogLines works on the batch in place, so each case gets a copy. Where it returns
    // false, joined repeats the original batch: a refused join must leave it untouched. The cases
    // with an empty list check that no stray comma appears, and the one with "]}" inside a string
    // that this text is not taken for the end of the list.
    for (const Case& c : cases) {
        std::string batch = c.batch;
        EXPECT_EQ(appendLogLines(batch, c.more), c.ok) << c.batch << " + " << c.more;
        EXPECT_EQ(batch, c.joined);
    }
}

TEST(LinkChannel, CarriesRecordsAndOneDescriptor) {
    int a, b;
    ASSERT_TRUE(LinkChannel::makePair(a, b));
    LinkChannel kernel(a), display(b);
    const int memfd = memfd_create("image", MFD_CLOEXEC);
    ASSERT_GE(memfd, 0);
    ASSERT_EQ(write(memfd, "pixels", 6), 6);
    ASSERT_TRUE(kernel.send(LinkKind::Framebuffer, "info", memfd));
    // The sender gives up its descriptor at once; the record has to carry one that still reaches
    // the file, and the receiver closes that one itself.
    close(memfd);
    ASSERT_TRUE(kernel.send(LinkKind::Apps, ""));

    LinkMessage m;
    ASSERT_EQ(display.receive(m), 1);
    EXPECT_EQ(m.kind, LinkKind::Framebuffer);
    EXPECT_EQ(m.payload, "info");
    ASSERT_GE(m.fd, 0);
    char back[6];
    // pread takes its offset as an argument, so the file position, which the write above moved to
    // 6, does not matter.
    EXPECT_EQ(pread(m.fd, back, 6, 0), 6);
    EXPECT_EQ(std::string(back, 6), "pixels");
    close(m.fd);
    ASSERT_EQ(display.receive(m), 1);
    EXPECT_EQ(m.kind, LinkKind::Apps);
    // m is reused and still held the first record's descriptor number, so receive has to set fd
    // even when none came along.
    EXPECT_EQ(m.fd, -1);
    // receive has three outcomes: 1 for a record, 0 when none is waiting, and -1 once the other
    // end is closed and drained.
    EXPECT_EQ(display.receive(m), 0);
    kernel.close();
    EXPECT_EQ(display.receive(m), -1);
}

// A page as the hub sees it.
struct RecordingClient : HubClient {
    std::vector<std::string> texts;
    std::vector<ScreenRect> dirty;
    // Collects across calls, so a test clears dirty before the step it wants to look at alone.
    void screenDirty(const std::vector<ScreenRect>& rects) override {
        dirty.insert(dirty.end(), rects.begin(), rects.end());
    }
    void post(const std::string& json) override { texts.push_back(json); }
    bool saw(const std::string& part) const {
        for (const std::string& t : texts)
            if (t.find(part) != std::string::npos) return true;
        return false;
    }
};

// Ties a hub to one end of a link pair and holds the other end in the kernel's place. Tests hand
// records to the hub directly through handleLink and read what it sends towards the kernel with
// nextToKernel.
class HubTest : public ::testing::Test {
protected:
    void SetUp() override {
        int a, b;
        ASSERT_TRUE(LinkChannel::makePair(a, b));
        // hub_ got the address of display_ when the fixture was built; reset only gives the two
        // existing channels their descriptors.
        kernel_.reset(a);
        display_.reset(b);
    }

    LinkMessage message(LinkKind kind, std::string payload, int fd = -1) {
        LinkMessage m;
        m.kind = kind;
        m.payload = std::move(payload);
        m.fd = fd;
        return m;
    }

    // A memfd of size bytes filled with value, and its mapping.
    int memfd(size_t size, uint8_t value, uint8_t** mapping) {
        const int fd = memfd_create("test", MFD_CLOEXEC);
        EXPECT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
        *mapping = static_cast<uint8_t*>(mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
        memset(*mapping, value, size);
        // The mapping is shared with the file behind the descriptor, so a test can draw into a
        // picture after handing it to the hub. It is kept here for TearDown to unmap.
        maps_.push_back({*mapping, size});
        return fd;
    }

    void TearDown() override {
        for (auto& m : maps_) munmap(m.first, m.second);
    }

    std::string nextToKernel(LinkKind& kind) {
        LinkMessage m;
        if (kernel_.receive(m) != 1) return "<none>";
        kind = m.kind;
        return m.payload;
    }

    LinkChannel kernel_, display_;
    // Declared after display_, whose address it takes, and therefore destroyed before it.
    DisplayHub hub_{&display_};
    std::vector<std::pair<uint8_t*, size_t>> maps_;
};

TEST_F(HubTest, ComposesFramebufferAndWindowsAndSendsOnlyChanges) {
    uint8_t* fb;
    // 800 pixels of 32 bits make 3200 bytes per row, and 600 such rows make the size.
    FramebufferInfo info{800, 600, 32, 3200, 800 * 600 * 4};
    std::string payload;
    appendRecord(payload, info);
    LinkMessage m = message(LinkKind::Framebuffer, payload, memfd(info.size, 0x10, &fb));
    ASSERT_TRUE(hub_.handleLink(m));

    RecordingClient page;
    hub_.join(&page);
    EXPECT_TRUE(page.saw("\"t\":\"hello\",\"width\":800,\"height\":600"));
    ASSERT_EQ(page.dirty, (std::vector<ScreenRect>{{0, 0, 800, 600}}));
    EXPECT_EQ(hub_.screen().rgb[0], 0x10);
    page.dirty.clear();

    EXPECT_FALSE(hub_.refresh()) << "nothing drawn, nothing sent";
    EXPECT_TRUE(page.dirty.empty());

    fb[(300 * 800 + 400) * 4 + 2] = 0xFF;  // red of pixel (400, 300)
    EXPECT_TRUE(hub_.refresh());
    // One changed pixel reports its whole tile: 400 = 25 * 16 is already a tile edge, and 300
    // falls into the band that starts at 18 * 16 = 288.
    EXPECT_EQ(page.dirty, (std::vector<ScreenRect>{{400, 288, 16, 16}}));
    // Red sits at offset 2 of a framebuffer pixel and at offset 0 in the composed picture, so this
    // also checks the change of channel order.
    EXPECT_EQ(hub_.screen().rgb[(300 * 800 + 400) * 3], 0xFF);

    // A window: its image, then its place; gone again when the list drops it.
    uint8_t* pixels;
    // Window 7, 10 x 10 pixels with 40 bytes per row, 400 bytes in all.
    WindowImageInfo image{7, 10, 10, 40, 400};
    payload.clear();
    appendRecord(payload, image);
    LinkMessage im = message(LinkKind::WindowImage, payload, memfd(400, 0xFF, &pixels));
    ASSERT_TRUE(hub_.handleLink(im));
    WindowInfo w{};
    w.id = 7;
    // Puts the window partly off the screen: it spans columns 795 to 804, and the last visible one
    // is 799.
    w.x = 795;
    w.y = 0;
    w.width = 10;
    w.height = 10;
    w.flags = 1;
    payload.clear();
    appendRecord(payload, uint32_t{1});
    appendRecord(payload, w);
    LinkMessage wm = message(LinkKind::Windows, payload);
    ASSERT_TRUE(hub_.handleLink(wm));
    page.dirty.clear();
    EXPECT_TRUE(hub_.refresh());
    // The visible part, columns 795 to 799 and rows 0 to 9, lies within the one tile that starts
    // at 49 * 16 = 784.
    EXPECT_EQ(page.dirty, (std::vector<ScreenRect>{{784, 0, 16, 16}}));
    EXPECT_EQ(hub_.screen().rgb[(5 * 800 + 799) * 3 + 1], 0xFF);

    payload.clear();
    // A window list is a count followed by that many records, so a lone 0 takes the window away.
    appendRecord(payload, uint32_t{0});
    LinkMessage none = message(LinkKind::Windows, payload);
    ASSERT_TRUE(hub_.handleLink(none));
    EXPECT_TRUE(hub_.refresh());
    // The same pixel shows the framebuffer's fill value again, so the window has left no trace in
    // the composed picture.
    EXPECT_EQ(hub_.screen().rgb[(5 * 800 + 799) * 3 + 1], 0x10);
}

TEST_F(HubTest, RefusesMalformedRecords) {
    uint8_t* fb;
    std::string payload;
    // Says 800 x 600 at 32 bpp but maps only a page.
    appendRecord(payload, FramebufferInfo{800, 600, 32, 3200, 800 * 600 * 4});
    const int small = memfd_create("small", MFD_CLOEXEC);
    ASSERT_EQ(ftruncate(small, 4096), 0);
    LinkMessage m = message(LinkKind::Framebuffer, payload, small);
    EXPECT_FALSE(hub_.handleLink(m));
    payload.clear();
    // The file has the full size this time, which leaves the depth of 12 as the reason for the
    // refusal.
    appendRecord(payload, FramebufferInfo{800, 600, 12, 3200, 800 * 600 * 4});
    LinkMessage badDepth = message(LinkKind::Framebuffer, payload, memfd(800 * 600 * 4, 0, &fb));
    EXPECT_FALSE(hub_.handleLink(badDepth));
    // The count, low byte first, announces two windows, but no record follows.
    LinkMessage shortList = message(LinkKind::Windows, std::string("\x02\0\0\0", 4));
    EXPECT_FALSE(hub_.handleLink(shortList));
    // Thread 1 and a name length of 0x50 = 80, with only two bytes left to take the name from.
    LinkMessage badLine = message(LinkKind::ConsoleLine, std::string("\1\0\0\0\x50\0ab", 8));
    EXPECT_FALSE(hub_.handleLink(badLine));
}

TEST_F(HubTest, LogsAndProcessesReachPagesOldAndNew) {
    RecordingClient early;
    hub_.join(&early);
    std::string line;
    // A console record is the thread number, the length of the program's name, and then name and
    // text with nothing between them: the 9 splits off "tape_demo" and leaves the text from
    // "Command" on.
    appendRecord(line, uint32_t{0x12});
    appendRecord(line, uint16_t{9});
    line += "tape_demoCommand \"ok\"\n";
    LinkMessage c = message(LinkKind::ConsoleLine, line);
    ASSERT_TRUE(hub_.handleLink(c));
    LinkMessage k = message(LinkKind::KernelLine, "boot done");
    ASSERT_TRUE(hub_.handleLink(k));
    EXPECT_FALSE(early.saw("tape_demo")) << "lines go out together on flush";
    hub_.flushText();
    // Thread 0x12 appears as decimal 18, the quotes are escaped and the line feed at the end is
    // gone.
    EXPECT_TRUE(early.saw(
        "{\"t\":\"console\",\"lines\":[{\"name\":\"tape_demo\",\"thread\":18,\"text\":\"Command \\\"ok\\\"\"}]}"));
    EXPECT_TRUE(early.saw("{\"t\":\"klog\",\"lines\":[\"boot done\"]}"));

    std::string procs;
    appendRecord(procs, uint32_t{1});
    ProcessInfo p{};
    p.thread = 3;
    p.parent = 1;
    setField(p.name, "shell_server");
    setField(p.state, "receiving");
    appendRecord(procs, p);
    LinkMessage pm = message(LinkKind::Processes, procs);
    ASSERT_TRUE(hub_.handleLink(pm));
    // Unlike log lines, the process list reaches the page without a flushText.
    EXPECT_TRUE(early.saw("\"name\":\"shell_server\",\"state\":\"receiving\""));

    RecordingClient late;
    // Joining alone has to bring the earlier console line, the kernel line and the process list;
    // no further record or flush follows.
    hub_.join(&late);
    EXPECT_TRUE(late.saw("\"text\":\"Command \\\"ok\\\"\""));
    EXPECT_TRUE(late.saw("\"boot done\""));
    EXPECT_TRUE(late.saw("shell_server"));
    hub_.leave(&late);
    hub_.leave(&early);
    EXPECT_EQ(hub_.clientCount(), 0u);
}

// A page that is dropped when it is sent a console batch, as one that has
// fallen too far behind is from within post.
struct DroppedClient : RecordingClient {
    DisplayHub* hub = nullptr;
    void post(const std::string& json) override {
        // Records the batch before leaving, so that it counts for this page too.
        RecordingClient::post(json);
        // rfind with position 0 is a test for a prefix. leave runs while the hub is still sending
        // the batch, so the hub's set of clients changes in the middle of its own broadcast.
        if (json.rfind("{\"t\":\"console\"", 0) == 0) hub->leave(this);
    }
};

TEST_F(HubTest, PagesDroppedDuringABroadcastCostTheOthersNothing) {
    // Dropped pages next to each other, first and last: each page that stays
    // gets every batch exactly once.
    RecordingClient stays[3];
    DroppedClient dropped[4];
    HubClient* order[] = {&dropped[0], &stays[0], &dropped[1], &dropped[2], &stays[1], &stays[2], &dropped[3]};
    for (DroppedClient& d : dropped) d.hub = &hub_;
    for (HubClient* c : order) hub_.join(c);
    auto consoleBatches = [](const RecordingClient& c) {
        return std::count_if(c.texts.begin(), c.texts.end(),
                             [](const std::string& t) { return t.rfind("{\"t\":\"console\"", 0) == 0; });
    };
    for (int batch = 1; batch <= 2; ++batch) {
        std::string line;
        appendRecord(line, uint32_t{5});
        appendRecord(line, uint16_t{4});
        line += "chat line " + std::to_string(batch);
        LinkMessage c = message(LinkKind::ConsoleLine, line);
        ASSERT_TRUE(hub_.handleLink(c));
        hub_.flushText();
        for (const RecordingClient& s : stays) EXPECT_EQ(consoleBatches(s), batch);
        // A dropped page got batch 1 and left from within it, so its count is still 1 after batch
        // 2.
        for (const DroppedClient& d : dropped) EXPECT_EQ(consoleBatches(d), 1);
    }
    EXPECT_EQ(hub_.clientCount(), 3u);
    for (RecordingClient& s : stays) hub_.leave(&s);
}

TEST_F(HubTest, PageInputIsCheckedBeforeItReachesTheKernel) {
    LinkMessage apps = message(LinkKind::Apps, "kelvo\ntape_demo\n../etc\nbad/name\n");
    ASSERT_TRUE(hub_.handleLink(apps));
    // The two names with a slash are not taken into the list. The list also limits what a page may
    // start: shell_server is refused below because it was never announced.
    EXPECT_EQ(hub_.apps(), (std::vector<std::string>{"kelvo", "tape_demo"}));
    RecordingClient page;
    hub_.join(&page);  // the screen is 800 x 600 from here on

    LinkKind kind{};
    // The first byte selects the kind of input and is taken off; the two key bytes go on as they
    // came.
    EXPECT_TRUE(hub_.handlePage(std::string("\x01\xe0\x48", 3)));
    EXPECT_EQ(nextToKernel(kind), "\xe0\x48");
    EXPECT_EQ(kind, LinkKind::ScanCodes);

    // Coordinates are 16 bits, low byte first: 0x031F is 799 and 0x0257 is 599, the last pixel on
    // the screen.
    EXPECT_TRUE(hub_.handlePage(std::string("\x02\x01\x01\x1f\x03\x57\x02", 7)));  // down, left, (799, 599)
    const std::string pointer = nextToKernel(kind);
    EXPECT_EQ(kind, LinkKind::Pointer);
    PointerInfo p;
    // The view points into the named string, which keeps the bytes alive while the record is read.
    std::string_view in = pointer;
    ASSERT_TRUE(readRecord(in, p));
    EXPECT_EQ(p.action, kPointerDown);
    EXPECT_EQ(p.button, 1);
    EXPECT_EQ(p.x, 799);
    EXPECT_EQ(p.y, 599);

    EXPECT_TRUE(hub_.handlePage("\x03kelvo"));
    EXPECT_EQ(nextToKernel(kind), "kelvo");
    EXPECT_EQ(kind, LinkKind::StartProgram);

    const std::string refused[] = {
        "",
        "\x01",  // no key bytes
        "\x01" + std::string(DisplayHub::kMaxKeyBytes + 1, '\x1e'),
        std::string("\x02\x01\x01\x20\x03\x00\x00", 7),  // x = 800
        std::string("\x02\x03\x01\x00\x00\x00\x00", 7),  // no such action
        std::string("\x02\x01\x09\x00\x00\x00\x00", 7),  // no such button
        std::string("\x02\x01\x01\x00\x00\x00", 6),      // short
        "\x03../etc",
        "\x03/APPS/kelvo",
        "\x03shell_server",
        "\x09",
    };
    for (const std::string& r : refused) EXPECT_FALSE(hub_.handlePage(r)) << testing::PrintToString(r);
    // One check for the whole list: no refused input may have put a record on the link.
    EXPECT_EQ(nextToKernel(kind), "<none>");
    hub_.leave(&page);
}

// Text is typed key by key on the US layout (Shift where needed, a line end
// of any kind is Enter); End reaches the kernel only for a live thread.
TEST_F(HubTest, TypesTextEndsLiveThreadsAndResets) {
    RecordingClient page;
    hub_.join(&page);
    LinkKind kind{};
    // The literal is split after \x04 because a hex escape runs on over all hex digits that
    // follow, and a and B are hex digits.
    EXPECT_TRUE(
        hub_.handlePage("\x04"
                        "aB\\n\r\n"));
    // A key gives its code on press and the same code with the top bit set on release, so a is 1e
    // and 9e. The capital B lies between Shift's 2a and aa. The length of 12 is 2 + 4 + 2 + 2 + 2.
    EXPECT_EQ(nextToKernel(kind), std::string("\x1e\x9e"          // a
                                              "\x2a\x30\xb0\xaa"  // Shift B
                                              "\x2b\xab"          // backslash as it stands
                                              "\x31\xb1"          // n
                                              "\x1c\x9c",
                                              12));  // CR LF: one Enter
    EXPECT_EQ(kind, LinkKind::ScanCodes);
    // The last character is not on the US layout, so the whole text is refused and the sending
    // page gets a notice.
    EXPECT_FALSE(
        hub_.handlePage("\x04"
                        "caf\xc3\xa9",
                        &page));
    EXPECT_TRUE(page.saw("\"t\":\"notice\""));
    EXPECT_FALSE(hub_.handlePage("\x04" + std::string(DisplayHub::kMaxTypeBytes + 1, 'a')));

    std::string procs;
    appendRecord(procs, uint32_t{2});
    ProcessInfo p{};
    p.thread = 0x21;
    setField(p.name, "kelvo");
    setField(p.state, "receiving");
    appendRecord(procs, p);
    // Reuses the record for a second thread of the same name, one that has already ended.
    p.thread = 0x22;
    setField(p.state, "ended 0");
    appendRecord(procs, p);
    LinkMessage pm = message(LinkKind::Processes, procs);
    ASSERT_TRUE(hub_.handleLink(pm));
    EXPECT_TRUE(hub_.handlePage(std::string("\x05\x21\0\0\0", 5)));
    // Being the next record on the link, this also shows that the refused texts sent nothing, not
    // even the keys for c, a and f.
    EXPECT_EQ(nextToKernel(kind), std::string("\x21\0\0\0", 4));
    EXPECT_EQ(kind, LinkKind::EndProcess);
    // An ended thread, a thread the list does not have, a thread number of only three bytes, and a
    // reset with an extra byte.
    for (const std::string& r : {std::string("\x05\x22\0\0\0", 5), std::string("\x05\x23\0\0\0", 5),
                                 std::string("\x05\x21\0\0", 4), std::string("\x06x")})
        EXPECT_FALSE(hub_.handlePage(r)) << testing::PrintToString(r);
    EXPECT_TRUE(hub_.handlePage("\x06"));
    EXPECT_EQ(nextToKernel(kind), "");
    EXPECT_EQ(kind, LinkKind::ResetMachine);
    EXPECT_EQ(nextToKernel(kind), "<none>");
    hub_.leave(&page);
}

// The Trace button: presses reach the kernel, every page sees whether a
// trace runs, and the stopped trace goes to the page that stopped it.
TEST_F(HubTest, TracePressesReachTheKernelAndTheFileThePageThatStopped) {
    RecordingClient starter, stopper;
    hub_.join(&starter);
    hub_.join(&stopper);
    LinkKind kind{};
    // The second argument tells the hub which page the input came from.
    EXPECT_TRUE(hub_.handlePage(std::string("\x07\x01", 2), &starter));
    EXPECT_EQ(nextToKernel(kind), "\x01");
    EXPECT_EQ(kind, LinkKind::TraceControl);
    // The state byte is missing, is neither 0 nor 1, or is followed by another byte.
    for (const std::string& r : {std::string("\x07"), std::string("\x07\x02"), std::string("\x07\x01\x01", 3)})
        EXPECT_FALSE(hub_.handlePage(r)) << testing::PrintToString(r);
    EXPECT_EQ(nextToKernel(kind), "<none>");

    LinkMessage running = message(LinkKind::TraceState, std::string(1, kTraceRunning));
    ASSERT_TRUE(hub_.handleLink(running));
    EXPECT_TRUE(starter.saw("{\"t\":\"trace\",\"running\":true}"));
    RecordingClient late;
    hub_.join(&late);
    // A page that joins during a trace has to learn of it without a new record from the kernel.
    EXPECT_TRUE(late.saw("\"running\":true"));

    EXPECT_TRUE(hub_.handlePage(std::string("\x07\x00", 2), &stopper));
    EXPECT_EQ(nextToKernel(kind), std::string(1, '\0'));
    const std::string json = "{\"traceEvents\":[]}";
    uint8_t* mapping;
    // Exactly as long as the JSON text, since traceFile is compared with the whole content.
    const int fd = memfd(json.size(), 0, &mapping);
    memcpy(mapping, json.data(), json.size());
    LinkMessage stopped = message(LinkKind::TraceState, std::string(1, kTraceStopped), fd);
    ASSERT_TRUE(hub_.handleLink(stopped));
    EXPECT_EQ(hub_.traceFile(), json);
    EXPECT_TRUE(stopper.saw("\"t\":\"traceFile\""));
    EXPECT_FALSE(starter.saw("\"t\":\"traceFile\""));
    EXPECT_TRUE(starter.saw("{\"t\":\"trace\",\"running\":false}"));

    EXPECT_TRUE(hub_.handlePage(std::string("\x07\x00", 2), &stopper));
    // The text after the state byte is the reason; the page sees it between "Trace: " and a full
    // stop.
    LinkMessage refused = message(LinkKind::TraceState, std::string(1, kTraceRefused) + "no trace is running");
    ASSERT_TRUE(hub_.handleLink(refused));
    EXPECT_TRUE(stopper.saw("Trace: no trace is running."));
    // A file only with a stop, and a stop only with a file.
    LinkMessage bare = message(LinkKind::TraceState, std::string(1, kTraceStopped));
    EXPECT_FALSE(hub_.handleLink(bare));
    LinkMessage extra = message(LinkKind::TraceState, std::string(1, kTraceRunning), memfd(4, 0, &mapping));
    EXPECT_FALSE(hub_.handleLink(extra));
    // Neither refused record may replace or clear the trace received before.
    EXPECT_EQ(hub_.traceFile(), json);
    for (RecordingClient* c : {&starter, &stopper, &late}) hub_.leave(c);
}

// However much a program prints, a new page's backlog stays within bounds.
TEST_F(HubTest, BacklogIsBoundedInBytes) {
    const std::string text(16 * 1024, 'x');
    // 500 lines of 16 KiB make 8,192,000 bytes of text, all handed over before a page has joined.
    for (int i = 0; i < 500; ++i) {
        std::string line;
        appendRecord(line, uint32_t{5});
        appendRecord(line, uint16_t{4});
        line += "chat" + text;
        LinkMessage c = message(LinkKind::ConsoleLine, line);
        ASSERT_TRUE(hub_.handleLink(c));
    }
    hub_.flushText();
    RecordingClient late;
    hub_.join(&late);
    size_t bytes = 0;
    for (const std::string& t : late.texts) bytes += t.size();
    // bytes counts whole messages, including the JSON around the lines and whatever else a join
    // posts, hence the extra 64 KiB. The lower bound keeps the hub from meeting the limit by
    // throwing away nearly everything.
    EXPECT_LE(bytes, DisplayHub::kConsoleBacklogBytes + 64 * 1024);
    EXPECT_GE(bytes, DisplayHub::kConsoleBacklogBytes / 2);
    hub_.leave(&late);
}

}  // namespace
