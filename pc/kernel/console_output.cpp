/*
 * Gathers each program's output in its own line buffer and sends it to COM1 only as whole tagged
 * lines, so programs writing in turns do not mix within a line.
 */
#include "console_output.h"

#include "serial.h"
#include "text.h"

namespace kernel {

namespace {

void emit(Process& p) {
    LineBuilder tag;
    tag.tag(p.name, p.thread).character(' ');
    com1.write(tag.str(), tag.length());
    com1.writeLine(p.line, static_cast<size_t>(p.lineLength));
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
}

}  // namespace kernel
