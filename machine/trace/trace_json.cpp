#include "machine/trace/trace_json.h"

#include <inttypes.h>
#include <stdio.h>

#include <algorithm>
#include <map>

namespace tarn {

namespace {

constexpr uint32_t kNoParent = 0xFFFFFFFF;
constexpr int kMachinePid = 1;
// The kernel's own track; no program has thread 0 as its id on a track of
// its own (the kernel's messages come from it).
constexpr uint32_t kKernelTrack = 0;
// A slice lasts until the next event on its track, at most this long, so
// slices never overlap in part (a viewer would cut them) and stay wide
// enough to see and click.
constexpr uint64_t kLongestSliceNs = 20000;

// Appends text as a JSON string: quotes, backslashes and control bytes
// escaped, bytes that are no UTF-8 turned into U+FFFD, so a program's
// name or status can never break the document.
void appendString(std::string& out, const std::string& text) {
    out += '"';
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
            ++i;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
        } else {
            // The length of a well-formed sequence starting here, or 0.
            size_t len = 0;
            uint32_t lowest = 0;
            if (c >= 0xC2 && c <= 0xDF) len = 2, lowest = 0x80;
            else if (c >= 0xE0 && c <= 0xEF) len = 3, lowest = 0x800;
            else if (c >= 0xF0 && c <= 0xF4) len = 4, lowest = 0x10000;
            uint32_t point = len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
            bool ok = len != 0 && i + len <= n;
            for (size_t k = 1; ok && k < len; ++k) {
                const unsigned char d = static_cast<unsigned char>(text[i + k]);
                if ((d & 0xC0) != 0x80) ok = false;
                point = (point << 6) | (d & 0x3F);
            }
            ok = ok && point >= lowest && point <= 0x10FFFF && !(point >= 0xD800 && point <= 0xDFFF);
            if (ok) {
                out.append(text, i, len);
                i += len;
            } else {
                out += "\xEF\xBF\xBD";
                ++i;
            }
        }
    }
    out += '"';
}

std::string hex(uint32_t value) {
    char buf[16];
    snprintf(buf, sizeof buf, "0x%" PRIx32, value);
    return buf;
}

// Microseconds with the nanoseconds kept, e.g. 12.345.
std::string micros(uint64_t ns) {
    char buf[32];
    snprintf(buf, sizeof buf, "%" PRIu64 ".%03" PRIu64, ns / 1000, ns % 1000);
    return buf;
}

class TraceWriter {
public:
    explicit TraceWriter(const TraceLog& log) : log_(log) {}

    std::string write() {
        nameTracks();
        planSlices();
        out_ = "{\"displayTimeUnit\":\"ns\",\"otherData\":{\"dropped\":" + std::to_string(log_.dropped) +
               ",\"events\":" + std::to_string(log_.events.size()) + "},\"traceEvents\":[";
        writeMetadata();
        uint64_t flow = 0;
        for (const TraceEvent& e : log_.events) writeEvent(e, ++flow);
        out_ += "\n]}\n";
        return out_;
    }

private:
    // One slice: its track and start; the ends are worked out in planSlices.
    struct Slice {
        uint32_t track;
        uint64_t ns;
    };

    void nameTracks() {
        names_[kKernelTrack] = "kernel";
        for (const TraceProgram& p : log_.programs) nameTrack(p.thread, p.name);
        for (const TraceEvent& e : log_.events)
            if (e.kind == TraceKind::ProgramStart) nameTrack(e.thread, e.text);
    }

    // A thread id the kernel gave again to a later program keeps one track
    // with both names.
    void nameTrack(uint32_t thread, const std::string& name) {
        auto it = names_.find(thread);
        if (it == names_.end()) {
            names_[thread] = traceTrackName(name, thread);
        } else {
            const std::string tagged = traceTrackName(name, thread);
            if (it->second != tagged && it->second.find(tagged) == std::string::npos) it->second += " / " + tagged;
        }
    }

    // Every event puts one slice on each track it concerns.
    std::vector<Slice> slicesOf(const TraceEvent& e) const {
        switch (e.kind) {
        case TraceKind::Message:
            return {{e.thread, e.timeNs}, {e.peer, e.timeNs}};
        case TraceKind::ProgramStart:
            if (e.peer == kNoParent) return {{kKernelTrack, e.timeNs}, {e.thread, e.timeNs}};
            return {{e.peer, e.timeNs}, {e.thread, e.timeNs}};
        case TraceKind::Interrupt:
            return {{kKernelTrack, e.timeNs}, {e.thread, e.timeNs}};
        case TraceKind::ProgramEnd:
        case TraceKind::Present:
            break;
        }
        return {{e.thread, e.timeNs}};
    }

    void planSlices() {
        std::map<uint32_t, std::vector<uint64_t>> times;
        for (const TraceEvent& e : log_.events)
            for (const Slice& s : slicesOf(e)) times[s.track].push_back(s.ns);
        for (auto& [track, list] : times) {
            // Events come oldest first; a clock that went back is sorted out.
            std::sort(list.begin(), list.end());
            // Each distinct start lasts until the next distinct start.
            std::map<uint64_t, uint64_t>& ends = ends_[track];
            for (size_t i = 0; i < list.size(); ++i) {
                if (ends.count(list[i])) continue;
                size_t j = i + 1;
                while (j < list.size() && list[j] == list[i]) ++j;
                uint64_t dur = kLongestSliceNs;
                if (j < list.size() && list[j] - list[i] < dur) dur = list[j] - list[i];
                ends[list[i]] = dur;
            }
        }
    }

    std::string trackName(uint32_t thread) const {
        auto it = names_.find(thread);
        return it != names_.end() ? it->second : traceTrackName("?", thread);
    }

    void writeMetadata() {
        beginRecord();
        out_ += "{\"ph\":\"M\",\"name\":\"process_name\",\"pid\":1,\"tid\":0,\"args\":{\"name\":\"Tarn machine\"}}";
        for (const auto& [thread, name] : names_) {
            beginRecord();
            out_ += "{\"ph\":\"M\",\"name\":\"thread_name\",\"pid\":1,\"tid\":" + std::to_string(thread) +
                    ",\"args\":{\"name\":";
            appendString(out_, name);
            out_ += "}}";
            // The kernel's track first, then the programs by thread.
            beginRecord();
            out_ += "{\"ph\":\"M\",\"name\":\"thread_sort_index\",\"pid\":1,\"tid\":" + std::to_string(thread) +
                    ",\"args\":{\"sort_index\":" + std::to_string(thread == kKernelTrack ? -1 : 0) + "}}";
        }
    }

    void beginRecord() {
        if (!first_) out_ += ',';
        first_ = false;
        out_ += '\n';
    }

    // A slice with its arguments (already a JSON object's members).
    void slice(uint32_t track, uint64_t ns, const char* category, const std::string& name, const std::string& args) {
        beginRecord();
        out_ += "{\"ph\":\"X\",\"cat\":\"";
        out_ += category;
        out_ += "\",\"name\":";
        appendString(out_, name);
        out_ += ",\"pid\":1,\"tid\":" + std::to_string(track) + ",\"ts\":" + micros(ns) +
                ",\"dur\":" + micros(ends_[track][ns]) + ",\"args\":{" + args + "}}";
    }

    // A flow arrow from one track's slice to another's that start at ns.
    // Both ends sit inside their slices (viewers bind an end to the slice
    // around it, and one at a slice's very start may come before it).
    void flow(uint64_t id, uint32_t from, uint32_t to, uint64_t start, const char* category) {
        const uint64_t shorter = std::min(ends_[from][start], ends_[to][start]);
        const uint64_t ns = start + shorter / 2;
        for (int end = 0; end < 2; ++end) {
            beginRecord();
            out_ += "{\"ph\":\"";
            out_ += end == 0 ? "s" : "f";
            out_ += "\",\"cat\":\"";
            out_ += category;
            out_ += "\",\"name\":\"";
            out_ += category;
            out_ += "\",\"id\":" + std::to_string(id) + ",\"pid\":1,\"tid\":" + std::to_string(end == 0 ? from : to) +
                    ",\"ts\":" + micros(ns);
            if (end == 1) out_ += ",\"bp\":\"e\"";
            out_ += '}';
        }
    }

    std::string member(const char* key, const std::string& value) const {
        std::string m = "\"";
        m += key;
        m += "\":";
        appendString(m, value);
        return m;
    }

    void writeEvent(const TraceEvent& e, uint64_t id) {
        switch (e.kind) {
        case TraceKind::Message: {
            const std::string args = member("from", trackName(e.thread)) + "," + member("to", trackName(e.peer)) +
                                     "," + member("code", hex(e.code));
            slice(e.thread, e.timeNs, "message", "send " + hex(e.code), args);
            slice(e.peer, e.timeNs, "message", "receive " + hex(e.code), args);
            flow(id, e.thread, e.peer, e.timeNs, "message");
            break;
        }
        case TraceKind::ProgramStart: {
            const uint32_t parent = e.peer == kNoParent ? kKernelTrack : e.peer;
            const std::string args = member("program", e.text) + "," + member("thread", hex(e.thread)) + "," +
                                     member("parent", e.peer == kNoParent ? "none" : trackName(e.peer));
            slice(parent, e.timeNs, "program", "start " + e.text, args);
            slice(e.thread, e.timeNs, "program", "started", args);
            flow(id, parent, e.thread, e.timeNs, "program");
            break;
        }
        case TraceKind::ProgramEnd:
            slice(e.thread, e.timeNs, "program", "end " + e.text,
                  member("program", trackName(e.thread)) + "," + member("status", e.text));
            break;
        case TraceKind::Interrupt: {
            const std::string args = member("irq", std::to_string(e.peer)) + "," + member("to", trackName(e.thread));
            slice(kKernelTrack, e.timeNs, "interrupt", "IRQ " + std::to_string(e.peer), args);
            slice(e.thread, e.timeNs, "interrupt", "IRQ " + std::to_string(e.peer), args);
            flow(id, kKernelTrack, e.thread, e.timeNs, "interrupt");
            break;
        }
        case TraceKind::Present:
            slice(e.thread, e.timeNs, "window", "present window " + std::to_string(e.peer),
                  member("window", std::to_string(e.peer)) + "," + member("owner", trackName(e.thread)));
            break;
        }
    }

    const TraceLog& log_;
    std::map<uint32_t, std::string> names_;
    std::map<uint32_t, std::map<uint64_t, uint64_t>> ends_;  // track -> slice start -> duration
    std::string out_;
    bool first_ = true;
};

}  // namespace

std::string traceTrackName(const std::string& name, uint32_t thread) {
    char tag[16];
    snprintf(tag, sizeof tag, "[%x]", thread);
    return name + tag;
}

std::string traceJson(const TraceLog& log) {
    return TraceWriter(log).write();
}

}  // namespace tarn
