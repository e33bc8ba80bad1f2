// A program's requests to the kernel, taken apart and sent where they belong.
#include <string.h>

#include "machine/kernel/kernel.h"

namespace tarn {

namespace {

constexpr size_t kMaxNameLength = 256;

}  // namespace

// One packet carries one request: the fixed header, then its payload. Nothing is read before its
// length is checked, and a request that passes goes to the handler for its kind, which owes the
// program the answer.
void Kernel::handleRequest(Process& p, const uint8_t* data, size_t size) {
    if (size < sizeof(proto::Request)) return malformed(p, "a short request");
    proto::Request r;
    memcpy(&r, data, sizeof r);
    // The size check above keeps this subtraction from wrapping. A header followed by 5 bytes must
    // say 5; 4 or 6 is malformed.
    if (r.payloadLength != size - sizeof r || r.payloadLength > proto::kMaxPayload)
        return malformed(p, "a request with a wrong length");
    if (r.op == 0 || r.op >= proto::OpLast) return malformed(p, "an unknown request");
    // A wake-up may cross the channel request it announces, which the
    // kernel may already have taken: it is never out of turn.
    if (r.op == proto::OpChannelWake) {
        pollChannel(p);
        return;
    }
    // A blocked receive or present still has its answer to come, so a second request now would
    // leave two answers owed at once.
    if (p.waiting()) return malformed(p, "a request while waiting for a message");
    if (p.presentPending) return malformed(p, "a request while a present waits for the screen");
    // Must be cleared before the dispatch: receive() reads it to choose whether a later message is
    // written straight into the channel's page.
    p.answerOnChannel = false;
    const uint8_t* payload = data + sizeof r;

    if (r.op == proto::OpSend || r.op == proto::OpReceive || r.op == proto::OpSendReceive) {
        const bool sends = r.op != proto::OpReceive;
        if (sends && r.payloadLength != sizeof(MessageInfo)) return malformed(p, "a send without a message");
        MessageInfo m{};
        if (sends) memcpy(&m, payload, sizeof m);
        return messageRequest(p, r, m);
    }
    const std::string text(reinterpret_cast<const char*>(payload), r.payloadLength);
    switch (r.op) {
    case proto::OpChannelOpen: return openChannel(p);
    case proto::OpPortIn:
    case proto::OpPortOut: return portRequest(p, r);
    case proto::OpSetIrq: return claimIrq(p, r.a[0]);
    case proto::OpRegionCreate:
    case proto::OpRegionMap:
    case proto::OpRegionUnmap:
    case proto::OpScreenOpen: return regionRequest(p, r);
    case proto::OpWindowCreate:
    case proto::OpWindowCaption:
    case proto::OpWindowMove:
    case proto::OpWindowResize:
    case proto::OpWindowShow:
    case proto::OpWindowPresent:
    case proto::OpWindowDestroy: return windowRequest(p, r, text);
    default: return programRequest(p, r, text);
    }
}

void Kernel::programRequest(Process& p, const proto::Request& r, const std::string& text) {
    switch (r.op) {
    case proto::OpLookup: {
        if (text.size() > kMaxNameLength) return malformed(p, "an overlong name");
        const Process* q = processes_.findByName(text);
        return q ? answer(p, 0, q->thread) : answer(p, 1, THREAD_NONE);
    }
    case proto::OpParent: return answer(p, 0, p.parent);
    case proto::OpSelf: return answer(p, 0, p.thread);
    case proto::OpParentOf: {
        const Process* q = find(r.a[0]);
        return answer(p, q ? 0 : 1, q ? q->parent : THREAD_NONE);
    }
    case proto::OpExecute:
        // The text is built by length and may hold a zero byte, at which a C string would end,
        // naming another file than the one asked for.
        if (text.find('\0') != std::string::npos) return answer(p, LoadNoSuchFile);
        return answer(p, spawn(text, static_cast<int>(r.a[0]), p.thread));
    case proto::OpKernelLog: return kernelLogRequest(p, text);
    case proto::OpGetIo: p.ioGranted = true; return answer(p, 0);
    case proto::OpOutOfMemory: p.reportedOutOfMemory = true; return answer(p, 0);
    case proto::OpBootFinished:
        // Only the monitor may finish the boot, and only once. From then on spawn() notes no more
        // boot servers.
        if (p.thread != monitorThread_ || bootFinished_) return answer(p, 1);
        bootFinished_ = true;
        answer(p, 0);
        // Runs after the answer, and p is not touched afterwards, whatever the callback does.
        if (bootCallback_) bootCallback_();
        return;
    default: return malformed(p, "an unknown request");
    }
}

void Kernel::kernelLogRequest(Process& p, const std::string& text) {
    // One log line for each line of the text, each named after its program.
    size_t start = 0;
    // "a\nb\n" gives two lines: start goes 0, 2, 4 and stops at the size, so a final newline adds
    // no empty line. Empty text logs nothing and still gets its answer.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        kernelLogLine(p.label() + " " + text.substr(start, end - start));
        start = end + 1;
    }
    answer(p, 0);
}

void Kernel::regionRequest(Process& p, const proto::Request& r) {
    switch (r.op) {
    case proto::OpRegionCreate: {
        const uint32_t handle = regions_.create(p.thread, r.a[0]);
        return handle ? answer(p, 0, handle) : answer(p, 1);
    }
    case proto::OpRegionMap: {
        const SharedRegion* region = regions_.map(r.a[0], p.thread);
        // An unknown or refused region leaves fd empty, so it shares the failure answer with a
        // descriptor that could not be duplicated.
        UniqueFd fd = region ? region->duplicateFd() : UniqueFd();
        if (!fd) return answer(p, 1);
        return answer(p, 0, static_cast<uint32_t>(region->size()), 0, 0, nullptr, std::move(fd));
    }
    case proto::OpRegionUnmap: return answer(p, regions_.unmap(r.a[0], p.thread) ? 0 : 1);
    // Reached for whatever handleRequest sends here without a case above, so a new region request
    // needs its own case or it opens the screen.
    default: {  // OpScreenOpen
        UniqueFd fd = framebuffer_->duplicateFd();
        if (!fd) return answer(p, 1);
        return answer(p, 0, kScreenWidth, kScreenHeight, static_cast<uint32_t>(options_.bpp), nullptr, std::move(fd));
    }
    }
}

}  // namespace tarn
