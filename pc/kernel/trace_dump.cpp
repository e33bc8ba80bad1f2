/*
 * Turns the stopped trace into text and feeds it to the serial port in small shares. begin()
 * builds the first line, and drain() sends bytes and builds the next line whenever one is
 * finished, until buildLine() finds none left. Lines are found by their position in the ring, so
 * the ring must not change while a dump is active.
 */
#include "trace_dump.h"

#include "pc/abi/syscalls.h"
#include "cpu.h"
#include "pit.h"
#include "serial.h"
#include "trace_ring.h"

namespace kernel {

namespace {

TraceDump theDump;

// A name or status as one line's last field: a control byte would end the
// line early, so it shows as '?'.
void appendText(LineBuilder& line, const char* text) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative and turn into
    // '?' too.
    for (; *text; ++text) line.character(static_cast<unsigned char>(*text) < 0x20 ? '?' : *text);
}

const char* kindWord(TraceKind kind) {
    switch (kind) {
    case TraceKind::Message: return "msg ";
    case TraceKind::ProgramStart: return "start ";
    case TraceKind::ProgramEnd: return "end ";
    case TraceKind::Interrupt: return "irq ";
    case TraceKind::Present: return "present ";
    }
    return "? ";
}

}  // namespace

void TraceDump::begin() {
    active_ = true;
    next_ = 0;
    sent_ = 0;
    // One rate for the whole trace, as the timer measured it so far.
    cyclesPerMs_ = cyclesPerMs();
    if (!buildLine()) active_ = false;
}

// Gives 0 when no rate is known or the stamp is not after the start. At 3000000 cycles per ms,
// 4500000 cycles are 1 whole ms plus 1500000 left over, so 1000000 + 500000 ns.
uint64_t TraceDump::nanoseconds(uint64_t stamp) const {
    const uint64_t start = traceRing().startStamp();
    if (cyclesPerMs_ == 0 || stamp <= start) return 0;
    const uint64_t cycles = stamp - start;
    // In two parts, so that no product passes 64 bits.
    return cycles / cyclesPerMs_ * 1000000 + cycles % cyclesPerMs_ * 1000000 / cyclesPerMs_;
}

bool TraceDump::buildLine() {
    const TraceRing& ring = traceRing();
    const uint32_t programs = static_cast<uint32_t>(ring.programCount());
    line_ = LineBuilder();
    // One running number covers all sections, each section taking off its own size. With 3
    // programs and 10 events, 0 to 2 are programs, 3 to 12 events, 13 the end line, 14 "ok", and
    // 15 returns false.
    uint32_t i = next_++;
    if (i < programs) {
        const TraceProgram& p = ring.program(static_cast<int>(i));
        line_.text("live ").hex(p.thread).character(' ');
        appendText(line_, p.name);
        return true;
    }
    i -= programs;
    if (i < ring.count()) {
        const TraceRecord& r = ring.at(i);
        line_.text(kindWord(r.kind)).unsignedDecimal(nanoseconds(r.stamp)).character(' ').hex(r.thread).character(' ');
        switch (r.kind) {
        case TraceKind::Message: line_.hex(r.peer).character(' ').unsignedDecimal(r.code); break;
        case TraceKind::ProgramStart:
            if (r.peer == THREAD_NONE)
                line_.character('-');
            else
                line_.hex(r.peer);
            line_.character(' ');
            appendText(line_, r.text);
            break;
        case TraceKind::ProgramEnd: appendText(line_, r.text); break;
        // For both kinds peer holds a line or window number, not a thread, so it prints in
        // decimal.
        case TraceKind::Interrupt:
        case TraceKind::Present: line_.unsignedDecimal(r.peer); break;
        }
        return true;
    }
    i -= ring.count();
    if (i == 0) {
        line_.text("trace end ").unsignedDecimal(ring.count()).character(' ').unsignedDecimal(ring.dropped());
        return true;
    }
    if (i == 1) {
        line_.text("ok");
        return true;
    }
    return false;
}

void TraceDump::drain() {
    uint32_t budget = kBytesPerTick;
    // With no measured rate this deadline is ignored and the byte budget alone ends the share.
    const uint64_t until = readTimeStamp() + cyclesPerMs_ / kTickShare;
    while (active_ && budget > 0 && com2.readyToSend() && (cyclesPerMs_ == 0 || readTimeStamp() < until)) {
        // The port is empty: its FIFO takes this many without a look.
        for (uint32_t n = 0; n < SerialPort::kFifoBytes && budget > 0; ++n, --budget) {
            // The position equal to the line's length stands for the line break, so a line of 5
            // characters takes 6 sends. sent_ lasts between calls, so a line may be split across
            // ticks.
            com2.send(sent_ < line_.length() ? line_.str()[sent_] : '\n');
            if (++sent_ <= line_.length()) continue;
            sent_ = 0;
            if (!buildLine()) {
                // The break leaves only the inner loop; clearing active_ ends the outer one.
                active_ = false;
                break;
            }
        }
    }
}

TraceDump& traceDump() { return theDump; }

}  // namespace kernel
