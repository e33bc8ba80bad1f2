/*
 * Splits program output into lines and keeps bounded logs that drop their oldest entry when full.
 */
#include "machine/kernel/console_log.h"

#include <stdio.h>

namespace tarn {

std::string ConsoleLine::tagged() const {
    // Name "shell" and thread 26 give "shell[1a] " before the text.
    char tag[32];
    snprintf(tag, sizeof tag, "[%x] ", thread);
    return name + tag + text;
}

void LineSplitter::feed(const char* bytes, size_t count, const std::function<void(const std::string&)>& emit) {
    for (size_t i = 0; i < count; ++i) {
        const char c = bytes[i];
        if (c == '\n') {
            // pending_ survives between calls, so a CR and LF that arrive in separate feeds still
            // end one line.
            if (!pending_.empty() && pending_.back() == '\r') pending_.pop_back();
            emit(pending_);
            pending_.clear();
        } else {
            pending_ += c;
            if (pending_.size() >= kMaxLine) {
                emit(pending_);
                pending_.clear();
            }
        }
    }
}

void LineSplitter::flush(const std::function<void(const std::string&)>& emit) {
    if (pending_.empty()) return;
    emit(pending_);
    pending_.clear();
}

const ConsoleLine& ConsoleLog::add(uint32_t thread, const std::string& name, const std::string& text) {
    // Sequence numbers go on rising when old lines are dropped. The returned reference holds until
    // its own line is dropped.
    if (lines_.size() >= kMaxLines) lines_.pop_front();
    lines_.push_back(ConsoleLine{next_++, thread, name, text});
    return lines_.back();
}

void KernelLog::add(const std::string& text) {
    if (lines_.size() >= kMaxLines) lines_.pop_front();
    lines_.push_back(text);
}

}  // namespace tarn
