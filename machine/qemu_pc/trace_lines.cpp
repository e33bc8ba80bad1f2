#include "machine/qemu_pc/trace_lines.h"

#include <utility>

namespace tarn {

namespace {

constexpr uint32_t kNoParent = 0xFFFFFFFF;

// Reads the next word of text from at (one blank between words, none at the
// start) and moves at past it and its blank.
bool nextWord(const std::string& text, size_t& at, std::string& word) {
    if (at >= text.size() || text[at] == ' ') return false;
    const size_t blank = text.find(' ', at);
    const size_t end = blank == std::string::npos ? text.size() : blank;
    word = text.substr(at, end - at);
    at = blank == std::string::npos ? text.size() : blank + 1;
    return true;
}

int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// A whole word in base 10 or 16 (lower case), no sign, at most max.
bool number(const std::string& word, unsigned base, uint64_t max, uint64_t& out) {
    if (word.empty() || word.size() > 20) return false;
    uint64_t v = 0;
    for (char c : word) {
        const int d = digitValue(c);
        if (d < 0 || static_cast<unsigned>(d) >= base) return false;
        if (v > (max - static_cast<unsigned>(d)) / base) return false;
        v = v * base + static_cast<unsigned>(d);
    }
    out = v;
    return true;
}

bool thread(const std::string& word, uint32_t& out) {
    uint64_t v = 0;
    if (!number(word, 16, 0xFFFFFFFFu, v)) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

bool value32(const std::string& word, uint32_t& out) {
    uint64_t v = 0;
    if (!number(word, 10, 0xFFFFFFFFu, v)) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

// A name or a status: the rest of the line, printable, not empty.
bool text(const std::string& rest, size_t at, std::string& out) {
    if (at >= rest.size() || rest.size() - at > TraceLineReader::kMaxText) return false;
    for (size_t i = at; i < rest.size(); ++i)
        if (static_cast<unsigned char>(rest[i]) < 0x20 || rest[i] == 0x7F) return false;
    out = rest.substr(at);
    return true;
}

}  // namespace

bool TraceLineReader::take(const std::string& line) {
    size_t at = 0;
    std::string word;
    // A blank at the end would pass for an empty last word.
    if (ended_ || (!line.empty() && line.back() == ' ') || !nextWord(line, at, word)) return false;
    const std::string rest = line.substr(at);
    if (word == "live") {
        size_t i = 0;
        std::string tid;
        TraceProgram p{0, ""};
        if (nextWord(rest, i, tid) && thread(tid, p.thread) && text(rest, i, p.name)) {
            log_.programs.push_back(std::move(p));
            return true;
        }
    } else if (word == "trace") {
        size_t i = 0;
        std::string end, events, dropped;
        if (nextWord(rest, i, end) && end == "end" && nextWord(rest, i, events) && nextWord(rest, i, dropped) &&
            i == rest.size() && number(events, 10, UINT64_MAX, endEvents_) &&
            number(dropped, 10, UINT64_MAX, endDropped_)) {
            ended_ = true;
            return true;
        }
    } else if (takeEvent(word, rest)) {
        return true;
    }
    return false;
}

bool TraceLineReader::takeEvent(const std::string& word, const std::string& rest) {
    TraceEvent e;
    if (word == "msg") e.kind = TraceKind::Message;
    else if (word == "start") e.kind = TraceKind::ProgramStart;
    else if (word == "end") e.kind = TraceKind::ProgramEnd;
    else if (word == "irq") e.kind = TraceKind::Interrupt;
    else if (word == "present") e.kind = TraceKind::Present;
    else return false;
    size_t i = 0;
    std::string ns, tid, a, b;
    if (!nextWord(rest, i, ns) || !number(ns, 10, UINT64_MAX, e.timeNs) || !nextWord(rest, i, tid) ||
        !thread(tid, e.thread))
        return false;
    bool good = false;
    switch (e.kind) {
    case TraceKind::Message:
        good = nextWord(rest, i, a) && thread(a, e.peer) && nextWord(rest, i, b) && value32(b, e.code) &&
               i == rest.size();
        break;
    case TraceKind::ProgramStart:
        good = nextWord(rest, i, a) && (a == "-" ? (e.peer = kNoParent, true) : thread(a, e.peer)) &&
               text(rest, i, e.text);
        break;
    case TraceKind::ProgramEnd: good = text(rest, i, e.text); break;
    case TraceKind::Interrupt:
    case TraceKind::Present: good = nextWord(rest, i, a) && value32(a, e.peer) && i == rest.size(); break;
    }
    if (!good) return false;
    // Past the bound it is counted by the end line's tally.
    if (log_.events.size() < kMaxEvents) log_.events.push_back(std::move(e));
    return true;
}

bool TraceLineReader::finish(TraceLog& out, std::string& error) {
    if (!ended_) {
        error = "the PC's trace ended without its end line";
        return false;
    }
    const uint64_t came = log_.events.size();
    if (came > endEvents_) {
        error = "the PC's trace has more events than its end line says";
        return false;
    }
    // Lost: the events the kernel had no room for, and those its end line
    // counts that did not come as good lines.
    log_.dropped = endDropped_ + (endEvents_ - came);
    out = std::move(log_);
    *this = TraceLineReader();
    return true;
}

}  // namespace tarn
