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
    std::string answer(1, static_cast<char>(display::kTraceRefused));
    if (start == 1) {
        if (hooks_.startTrace(error)) answer[0] = static_cast<char>(display::kTraceRunning);
        send(LinkKind::TraceState, answer + error);
        return;
    }
    TraceLog log;
    if (!hooks_.stopTrace(log, error)) {
        send(LinkKind::TraceState, answer + error);
        return;
    }
    const UniqueFd file = sealedText(traceJson(log));
    if (!file) {
        send(LinkKind::TraceState, answer + "no memory for the trace's file");
        return;
    }
    answer[0] = static_cast<char>(display::kTraceStopped);
    send(LinkKind::TraceState, answer, file.get());
}

}  // namespace tarn
