/*
 * Sits between the kernel link and the pages. Link records go through handleLink, which updates
 * the kept state and broadcasts it as JSON. Page messages go through handlePage, which checks them
 * against that same state before sending a record back over the link. Log lines only gather until
 * flushText, and screen changes only mark the source until refresh composes and compares the
 * picture. A page that joins gets the kept state first and then the same broadcasts as the others.
 */
#include "machine/display/display_hub.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "machine/devices/scan_code_encoder.h"

namespace tarn::display {

namespace {

// Accepts 1 to 64 letters, digits, underscores, hyphens and dots, but not "." or "..". A slash
// fails the character test, so "a/b" is dropped and a listed name is always a single path
// component.
bool validAppName(std::string_view name) {
    if (name.empty() || name.size() > 64) return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-' || c == '.';
        if (!ok) return false;
    }
    return name != "." && name != "..";
}

std::string noticeJson(const std::string& text) {
    std::string json = "{\"t\":\"notice\",\"text\":";
    appendJsonString(json, text);
    return json + "}";
}

}  // namespace

void LogBacklog::add(std::string entry, size_t maxEntries, size_t maxBytes) {
    // Counted before the move, which leaves entry without its text.
    bytes += entry.size();
    entries.push_back(std::move(entry));
    ++pending;
    // The newest entry stays even if it alone exceeds maxBytes, so the log is never empty after an
    // add.
    while (entries.size() > 1 && (entries.size() > maxEntries || bytes > maxBytes)) {
        bytes -= entries.front().size();
        entries.pop_front();
    }
    // Trimming can drop lines that were never broadcast. With 1000 entries, all pending, and a
    // limit of 1000, one more makes pending 1001 while one entry goes, so it returns to 1000.
    // Without this, entries.size() - pending in join and flushText would wrap around.
    pending = std::min(pending, entries.size());
}

void DisplayHub::join(HubClient* client) {
    // Composed before the client is listed, so hello carries the real size and the client is not
    // sent the first screen twice.
    if (!composed_) refresh();
    clients_.push_back(client);
    client->post(helloJson());
    client->post(appsJson());
    client->post(processesJson_);
    // The backlog, without what flushText is about to send to everyone.
    if (console_.entries.size() > console_.pending) {
        // With 10 entries of which 3 are pending, the first 7 go out here and the next flushText
        // brings the last 3, so the page sees each line once.
        std::deque<std::string> sent(console_.entries.begin(), console_.entries.end() - console_.pending);
        client->post(consoleJson(sent, 0));
    }
    if (kernel_.entries.size() > kernel_.pending) {
        std::deque<std::string> sent(kernel_.entries.begin(), kernel_.entries.end() - kernel_.pending);
        client->post(kernelJson(sent, 0));
    }
    if (traceRunning_) client->post(traceJson());
    client->screenDirty({ScreenRect{0, 0, screen_.width, screen_.height}});
}

void DisplayHub::leave(HubClient* client) {
    // Leaving twice does no harm: PageSocket calls this when it fails and again from its
    // destructor.
    clients_.erase(std::remove(clients_.begin(), clients_.end(), client), clients_.end());
    // Keeps a later trace answer from being posted to a client that is gone.
    if (traceAsker_ == client) traceAsker_ = nullptr;
}

template <typename Send>
void DisplayHub::forEachClient(Send send) {
    // Over a copy: leave() shifts the list, which would skip the client
    // after the one that left and hand the last one the message twice.
    const std::vector<HubClient*> clients = clients_;
    // A client that left during the loop is still in the copy and may already be destroyed, so
    // membership is checked before each call.
    for (HubClient* c : clients)
        if (std::find(clients_.begin(), clients_.end(), c) != clients_.end()) send(c);
}

bool DisplayHub::handleLink(LinkMessage& m) {
    std::string_view in = m.payload;
    const int fd = m.fd;
    // From here the descriptor belongs to this call. The image cases pass it to source_,
    // traceState closes it itself, and a case that breaks out has it closed at the end.
    m.fd = -1;
    switch (m.kind) {
    case LinkKind::Framebuffer: {
        FramebufferInfo info;
        if (!readRecord(in, info)) break;
        return source_.setFramebuffer(info, fd);
    }
    case LinkKind::WindowImage: {
        WindowImageInfo info;
        if (!readRecord(in, info)) break;
        return source_.setWindowImage(info, fd);
    }
    case LinkKind::Windows:
        // These records carry no descriptor; one that does is treated as malformed, and the break
        // gets the descriptor closed.
        if (fd >= 0) break;
        return source_.setWindows(in);
    case LinkKind::ScreenChanged:
        if (fd >= 0) break;
        source_.markChanged();
        return true;
    case LinkKind::ConsoleLine: {
        uint32_t thread;
        uint16_t nameLength;
        // The layout is thread, name length, name, then text to the end. With a name length of 5,
        // the name is bytes 6 to 10 and the text starts at byte 11.
        if (fd >= 0 || !readRecord(in, thread) || !readRecord(in, nameLength) || in.size() < nameLength) break;
        std::string entry = "{\"name\":";
        appendJsonString(entry, in.substr(0, nameLength));
        entry += ",\"thread\":" + std::to_string(thread) + ",\"text\":";
        std::string_view text = in.substr(nameLength);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
        appendJsonString(entry, text);
        entry += '}';
        console_.add(std::move(entry), kBacklogLines, kConsoleBacklogBytes);
        return true;
    }
    case LinkKind::KernelLine: {
        if (fd >= 0) break;
        std::string_view text = in;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
        // Stored unescaped, so the byte limit counts plain text here but whole JSON objects for
        // the console.
        kernel_.add(std::string(text), kBacklogLines, kKernelBacklogBytes);
        return true;
    }
    case LinkKind::Processes: {
        uint32_t count;
        // The size must match exactly, which is why the reads in the loop go unchecked. It is
        // tested before liveThreads_ is cleared, so a malformed record leaves the earlier list in
        // force.
        if (fd >= 0 || !readRecord(in, count) || in.size() != static_cast<size_t>(count) * sizeof(ProcessInfo)) break;
        std::string json = "{\"t\":\"processes\",\"list\":[";
        liveThreads_.clear();
        for (uint32_t i = 0; i < count; ++i) {
            ProcessInfo p;
            readRecord(in, p);
            // Ended threads still appear in the page's list but stay out of liveThreads_, so a
            // request to end one is refused.
            if (fieldText(p.state).rfind("ended", 0) != 0) liveThreads_.insert(p.thread);
            if (i) json += ',';
            json += "{\"thread\":" + std::to_string(p.thread) + ",\"parent\":" + std::to_string(p.parent) +
                    ",\"name\":";
            appendJsonString(json, fieldText(p.name));
            json += ",\"state\":";
            appendJsonString(json, fieldText(p.state));
            json += (p.flags & kProcessSystem) != 0 ? ",\"system\":true}" : ",\"system\":false}";
        }
        json += "]}";
        processesJson_ = std::move(json);
        broadcast(processesJson_);
        return true;
    }
    case LinkKind::Apps: {
        if (fd >= 0) break;
        std::vector<std::string> names;
        size_t start = 0;
        // With "a\n", start reaches 2, equal to the size, and yields one last empty name, which
        // validAppName drops.
        while (start <= in.size()) {
            size_t end = in.find('\n', start);
            if (end == std::string_view::npos) end = in.size();
            const std::string_view name = in.substr(start, end - start);
            if (validAppName(name)) names.emplace_back(name);
            start = end + 1;
        }
        std::sort(names.begin(), names.end());
        apps_ = std::move(names);
        broadcast(appsJson());
        return true;
    }
    case LinkKind::TraceState: return traceState(in, fd);
    default: break;
    }
    if (fd >= 0) ::close(fd);
    return false;
}

bool DisplayHub::handlePage(std::string_view message, HubClient* from) {
    if (message.empty()) return false;
    const uint8_t kind = static_cast<uint8_t>(message[0]);
    message.remove_prefix(1);
    switch (kind) {
    case kInputKeys:
        if (message.empty() || message.size() > kMaxKeyBytes) return false;
        // Makes the next refresh compose even if the kernel reports no change.
        source_.markChanged();
        return link_ != nullptr && link_->send(LinkKind::ScanCodes, message);
    case kInputPointer: {
        if (message.size() != 6) return false;
        PointerInfo p;
        p.action = static_cast<uint8_t>(message[0]);
        p.button = static_cast<uint8_t>(message[1]);
        // Coordinates arrive low byte first: 0x2C then 0x01 gives 0x012C, or 300. The casts to
        // uint8_t keep bytes above 127 from being sign-extended.
        p.x = static_cast<uint16_t>(static_cast<uint8_t>(message[2]) | (static_cast<uint8_t>(message[3]) << 8));
        p.y = static_cast<uint16_t>(static_cast<uint8_t>(message[4]) | (static_cast<uint8_t>(message[5]) << 8));
        // Checked against the last composed screen; at a width of 640 the largest x accepted is
        // 639.
        if (p.action > kPointerUp || p.button > 3 || p.x >= screen_.width || p.y >= screen_.height) return false;
        std::string payload;
        appendRecord(payload, p);
        return link_ != nullptr && link_->send(LinkKind::Pointer, payload);
    }
    case kInputStart:
        // Only a program the kernel listed in /APPS/ can be started.
        if (std::find(apps_.begin(), apps_.end(), message) == apps_.end()) return false;
        return link_ != nullptr && link_->send(LinkKind::StartProgram, message);
    case kInputType: return typeText(message, from);
    case kInputEnd: {
        uint32_t thread;
        // The thread must be in the newest process list, so one started since then is refused
        // until the next list arrives.
        if (!readRecord(message, thread) || !message.empty() || liveThreads_.count(thread) == 0) return false;
        std::string payload;
        appendRecord(payload, thread);
        return link_ != nullptr && link_->send(LinkKind::EndProcess, payload);
    }
    case kInputReset:
        if (!message.empty()) return false;
        return link_ != nullptr && link_->send(LinkKind::ResetMachine, "");
    case kInputTrace:
        if (message.size() != 1 || static_cast<uint8_t>(message[0]) > 1) return false;
        // Set before sending, so the answer has a page to go to; the latest press replaces an
        // earlier asker.
        traceAsker_ = from;
        return link_ != nullptr && link_->send(LinkKind::TraceControl, message);
    default: return false;
    }
}

// The kernel's answer to a Trace press: running, refused (why), or the
// stopped trace's JSON in a memfd, which the page that stopped it downloads.
bool DisplayHub::traceState(std::string_view in, int fd) {
    uint8_t code = 0;
    // A descriptor must come with the stopped code and with no other: running with one and stopped
    // without one both fail.
    if (!readRecord(in, code) || code > kTraceIdle || (fd >= 0) != (code == kTraceStopped)) {
        if (fd >= 0) ::close(fd);
        return false;
    }
    HubClient* asker = traceAsker_;
    if (code == kTraceRefused) {
        // The state that follows says whether one runs.
        if (asker != nullptr) asker->post(noticeJson("Trace: " + std::string(in) + "."));
        return true;
    }
    traceRunning_ = code == kTraceRunning;
    if (code == kTraceStopped) {
        traceAsker_ = nullptr;
        struct stat st;
        std::string json;
        // The size is checked before the string grows to it.
        bool good = fstat(fd, &st) == 0 && st.st_size >= 0 && static_cast<uint64_t>(st.st_size) <= kMaxTraceBytes;
        if (good) json.resize(static_cast<size_t>(st.st_size));
        // pread may return less than asked, so 10 bytes can arrive as 6 and then 4. Explicit
        // offsets make the descriptor's current position irrelevant. A result of 0 or -1 ends the
        // loop as a failure.
        for (size_t done = 0; good && done < json.size();) {
            const ssize_t n = pread(fd, json.data() + done, json.size() - done, static_cast<off_t>(done));
            good = n > 0;
            if (good) done += static_cast<size_t>(n);
        }
        ::close(fd);
        // Stored before the asker hears of it, since the page then fetches it. On failure the
        // previous trace stays available.
        if (good) traceFile_ = std::move(json);
        broadcast(traceJson());
        if (asker != nullptr)
            asker->post(good ? "{\"t\":\"traceFile\",\"href\":\"trace.json\"}"
                             : noticeJson("The trace was too large to hand to the page."));
        return good;
    }
    broadcast(traceJson());
    return true;
}

std::string DisplayHub::traceJson() const {
    return traceRunning_ ? "{\"t\":\"trace\",\"running\":true}" : "{\"t\":\"trace\",\"running\":false}";
}

bool DisplayHub::typeText(std::string_view text, HubClient* from) {
    if (text.empty() || text.size() > kMaxTypeBytes) return false;
    // A backslash before an n is typed as it stands; a line end of any kind
    // is one Enter; a character no key makes is named.
    std::vector<uint8_t> bytes;
    std::string error;
    // All or nothing: one character that cannot be encoded means no scan codes are sent.
    if (!tarn::encodeLiteralText(std::string(text), bytes, error)) {
        if (from != nullptr)
            from->post(
                noticeJson("Nothing was typed: " + error + " (the machine types the characters of a US keyboard)."));
        return false;
    }
    source_.markChanged();
    // The view points into bytes, which must stay alive until send returns.
    const std::string_view payload(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return link_ != nullptr && link_->send(LinkKind::ScanCodes, payload);
}

void DisplayHub::flushText() {
    // Pending lines are the last ones in the deque, so the broadcast starts at size minus pending.
    // LinkReader calls this after draining a batch, which joins its lines into one message.
    if (console_.pending > 0) {
        broadcast(consoleJson(console_.entries, console_.entries.size() - console_.pending));
        console_.pending = 0;
    }
    if (kernel_.pending > 0) {
        broadcast(kernelJson(kernel_.entries, kernel_.entries.size() - kernel_.pending));
        kernel_.pending = 0;
    }
}

bool DisplayHub::refresh() {
    if (composed_ && !source_.mayHaveChanged()) return false;
    source_.compose(next_);
    if (!composed_ || next_.width != screen_.width || next_.height != screen_.height) {
        composed_ = true;
        std::swap(screen_, next_);
        // After the swap next_ holds the old picture, so this compares new size with old. Hello
        // goes before the rectangles so that pages learn the size first.
        if (screen_.width != next_.width || screen_.height != next_.height) broadcast(helloJson());
        const ScreenRect whole{0, 0, screen_.width, screen_.height};
        forEachClient([&](HubClient* c) { c->screenDirty({whole}); });
        return true;
    }
    // Reached only when both pictures have the same size, which the comparison relies on.
    std::vector<ScreenRect> rects = differ_.diff(screen_.rgb.data(), next_.rgb.data(), next_.width, next_.height);
    // Swapped before clients are told, because screenDirty may encode from screen() at once. The
    // old buffer is reused for the next compose.
    std::swap(screen_, next_);
    if (rects.empty()) return false;
    forEachClient([&](HubClient* c) { c->screenDirty(rects); });
    return true;
}

const RgbImage& DisplayHub::composeNow() {
    // Without the mark refresh could return early with an older picture. Any difference found also
    // goes to the pages, since screen_ becomes the base of the next comparison.
    source_.markChanged();
    refresh();
    return screen_;
}

void DisplayHub::broadcast(const std::string& json) {
    forEachClient([&](HubClient* c) { c->post(json); });
}

std::string DisplayHub::appsJson() const {
    // "t" must stay the first key here and in the other builders: PageSocket recognises
    // replaceable and joinable texts by how they begin.
    std::string json = "{\"t\":\"apps\",\"names\":[";
    for (size_t i = 0; i < apps_.size(); ++i) {
        if (i) json += ',';
        appendJsonString(json, apps_[i]);
    }
    return json + "]}";
}

std::string DisplayHub::helloJson() const {
    const int w = screen_.width > 0 ? screen_.width : ScreenSource::kWidth;
    const int h = screen_.height > 0 ? screen_.height : ScreenSource::kHeight;
    return "{\"t\":\"hello\",\"width\":" + std::to_string(w) + ",\"height\":" + std::to_string(h) + "}";
}

std::string DisplayHub::consoleJson(const std::deque<std::string>& entries, size_t from) {
    std::string json = "{\"t\":\"console\",\"lines\":[";
    for (size_t i = from; i < entries.size(); ++i) {
        if (i > from) json += ',';
        // Entries are already JSON objects, so escaping them again would corrupt them; kernelJson
        // escapes its plain lines instead.
        json += entries[i];
    }
    return json + "]}";
}

std::string DisplayHub::kernelJson(const std::deque<std::string>& entries, size_t from) {
    std::string json = "{\"t\":\"klog\",\"lines\":[";
    for (size_t i = from; i < entries.size(); ++i) {
        if (i > from) json += ',';
        appendJsonString(json, entries[i]);
    }
    return json + "]}";
}

}  // namespace tarn::display
