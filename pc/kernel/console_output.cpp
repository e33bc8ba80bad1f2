#include "console_output.h"

#include "serial.h"
#include "text.h"

namespace kernel {

namespace {

constexpr uint32_t kQueueBytes = 64 * 1024;
// Programs' lines may fill the queue up to here; the rest is kept for the
// kernel's lines and the cut markers.
constexpr uint32_t kProgramBytes = kQueueBytes - 8 * 1024;
// The most bytes one drain hands over: at a tick (1 ms) and at a program's
// end, so that no write holds the machine long. A kernel line takes a larger
// share, so that a last line before a stop still gets out.
constexpr uint32_t kDrainBytes = 1024;
constexpr uint32_t kKernelDrainBytes = 4096;

class Com1Queue {
public:
    uint32_t used() const { return count_; }
    uint32_t room() const { return kQueueBytes - count_; }

    void put(const char* text, size_t length) {
        for (size_t i = 0; i < length; ++i) bytes_[(head_ + count_++) % kQueueBytes] = text[i];
    }

    void drain(uint32_t most) {
        while (count_ > 0 && most > 0 && com1.readyToSend()) {
            // The port is empty: its FIFO takes this many without a look.
            for (uint32_t n = 0; n < SerialPort::kFifoBytes && count_ > 0 && most > 0; ++n, --most) {
                com1.send(bytes_[head_]);
                head_ = (head_ + 1) % kQueueBytes;
                --count_;
            }
        }
    }

private:
    char bytes_[kQueueBytes];
    uint32_t head_ = 0;  // the next byte to send
    uint32_t count_ = 0;
};

Com1Queue queue;
uint32_t kernelCut = 0;  // bytes of kernel lines lost, told with the next one

// "TAG(N bytes of console output cut)".
LineBuilder cutMarker(const char* tag, size_t tagLength, uint32_t cut) {
    LineBuilder marker;
    marker.text(tag, tagLength).character('(').unsignedDecimal(cut).text(" bytes of console output cut)");
    return marker;
}

// One line with its tag; when it does not fit its share, it is counted in
// `cut` instead, which the next line that fits reports first.
void queueLine(const char* tag, size_t tagLength, const char* text, size_t length, uint32_t& cut, bool program) {
    const LineBuilder marker = cutMarker(tag, tagLength, cut);
    const uint32_t needed = (cut > 0 ? marker.length() + 1 : 0) + tagLength + length + 1;
    const bool fits = program ? queue.used() + needed <= kProgramBytes : needed <= queue.room();
    if (!fits) {
        cut += length + 1;
        return;
    }
    if (cut > 0) {
        queue.put(marker.str(), marker.length());
        queue.put("\n", 1);
        cut = 0;
    }
    queue.put(tag, tagLength);
    queue.put(text, length);
    queue.put("\n", 1);
}

void emit(Process& p) {
    LineBuilder tag;
    tag.tag(p.name, p.thread).character(' ');
    queueLine(tag.str(), tag.length(), p.line, static_cast<size_t>(p.lineLength), p.consoleCut, true);
    p.lineLength = 0;
}

}  // namespace

void consoleWrite(Process& p, const char* text, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == '\n') {
            emit(p);
            continue;
        }
        if (c == '\r') continue;
        // A full buffer goes out before the next character is stored, which splits an overlong
        // line without losing anything.
        if (p.lineLength == Process::kLineLength) emit(p);
        p.line[p.lineLength++] = c;
    }
}

void flushConsoleLine(Process& p) {
    if (p.lineLength > 0) emit(p);
    if (p.consoleCut > 0) {
        // The program's last word goes in the kernel's share.
        LineBuilder tag;
        tag.tag(p.name, p.thread).character(' ');
        const LineBuilder marker = cutMarker(tag.str(), tag.length(), p.consoleCut);
        if (marker.length() + 1 <= queue.room()) {
            queue.put(marker.str(), marker.length());
            queue.put("\n", 1);
        }
        p.consoleCut = 0;
    }
    queue.drain(kDrainBytes);
}

void consoleKernelLine(const char* text, size_t length) {
    static const char kTag[] = "kernel: ";
    queueLine(kTag, sizeof kTag - 1, text, length, kernelCut, false);
    queue.drain(kKernelDrainBytes);
}

void drainConsole() { queue.drain(kDrainBytes); }

}  // namespace kernel
