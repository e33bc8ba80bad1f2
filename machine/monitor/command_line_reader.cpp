/*
 * Splits incoming bytes at newlines, holding an unfinished line in partial_ between calls of take,
 * or just its length in overlongBytes_ once it is too long. At a newline complete adds one Piece
 * and clears that state for the next line; finish does the same for a last line that has no
 * newline.
 */
#include "machine/monitor/command_line_reader.h"

#include <string.h>

namespace tarn {

void CommandLineReader::take(const char* data, size_t size, std::vector<Piece>& out) {
    while (size > 0) {
        const char* newline = static_cast<const char*>(memchr(data, '\n', size));
        const size_t part = newline ? static_cast<size_t>(newline - data) : size;
        if (overlongBytes_ > 0) {
            overlongBytes_ += part;
        } else if (partial_.size() + part > kMaxLine) {
            // Past the limit: only its length is kept from here on.
            overlongBytes_ = partial_.size() + part;
            // Swapping gives the memory back, which clear() need not do.
            std::string().swap(partial_);
        } else {
            partial_.append(data, part);
        }
        if (!newline) return;
        complete(out);
        data += part + 1;
        size -= part + 1;
    }
}

void CommandLineReader::finish(std::vector<Piece>& out) {
    if (!partial_.empty() || overlongBytes_ > 0) complete(out);
}

void CommandLineReader::complete(std::vector<Piece>& out) {
    if (overlongBytes_ > 0) {
        out.push_back(Piece{"", "line too long: " + std::to_string(overlongBytes_) + " bytes"});
        overlongBytes_ = 0;
        return;
    }
    if (!partial_.empty() && partial_.back() == '\r') partial_.pop_back();
    out.push_back(Piece{std::move(partial_), ""});
    partial_.clear();
}

}  // namespace tarn
