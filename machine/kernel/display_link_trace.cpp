// The page's Trace button: a start, or a stop whose trace-event JSON goes
// to the display in a memfd, which the page then downloads.
#include "machine/kernel/display_link.h"

#include <sys/mman.h>
#include <unistd.h>

#include "machine/trace/trace_json.h"

namespace tarn {

using display::LinkKind;

namespace {

// A memfd holding text, sealed so it stays as written; an empty one when
// there is no memory for it.
UniqueFd sealedText(const std::string& text) {
    UniqueFd fd(memfd_create("tarn-trace", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!fd) return fd;
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd.get(), text.data() + done, text.size() - done);
        if (n <= 0) return UniqueFd();
        done += static_cast<size_t>(n);
    }
    fcntl(fd.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    return fd;
}

}  // namespace

void BrowserDisplayLink::traceFromPage(std::string_view request) {
    uint8_t start = 0;
    if (!display::readRecord(request, start) || !request.empty() || start > 1) return;
    std::string error;
    const std::string refused(1, static_cast<char>(display::kTraceRefused));
    if (start == 1) {
        // A trace started elsewhere (the monitor's) is not thrown away from
        // the page: the button shows it running, and a stop takes it.
        if (hooks_.traceRunning())
            send(LinkKind::TraceState, refused + "one is running already");
        else if (!hooks_.startTrace(error))
            send(LinkKind::TraceState, refused + error);
        sentTraceRunning_ = !hooks_.traceRunning();  // so that the state goes out below
        return sendTraceState();
    }
    TraceLog log;
    if (!hooks_.stopTrace(log, error)) {
        send(LinkKind::TraceState, refused + error);
        sentTraceRunning_ = !hooks_.traceRunning();
        return sendTraceState();
    }
    sentTraceRunning_ = false;
    const UniqueFd file = sealedText(traceJson(log));
    if (!file) {
        send(LinkKind::TraceState, refused + "no memory for the trace's file");
        send(LinkKind::TraceState, std::string(1, static_cast<char>(display::kTraceIdle)));
        return;
    }
    send(LinkKind::TraceState, std::string(1, static_cast<char>(display::kTraceStopped)), file.get());
}

void BrowserDisplayLink::sendTraceState() {
    const bool running = hooks_.traceRunning();
    if (running == sentTraceRunning_) return;
    sentTraceRunning_ = running;
    send(LinkKind::TraceState, std::string(1, static_cast<char>(running ? display::kTraceRunning : display::kTraceIdle)));
}

}  // namespace tarn
