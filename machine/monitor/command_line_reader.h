// Cuts what a monitor source sends into command lines. A line longer than
// kMaxLine is refused whole: it becomes one refusal ("line too long: N
// bytes") once its newline comes, and nothing of it runs.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

namespace tarn {

class CommandLineReader {
public:
    static constexpr size_t kMaxLine = 64 * 1024;

    struct Piece {
        std::string text;     // the line, without its newline (and a CR before it)
        std::string refusal;  // or why it is refused, with text empty
    };

    // More bytes; the lines they complete are added to out.
    void take(const char* data, size_t size, std::vector<Piece>& out);
    // The source has ended: an unfinished last line counts as finished.
    void finish(std::vector<Piece>& out);
    // Part of a line has come, its newline not yet.
    bool midLine() const { return !partial_.empty() || overlongBytes_ > 0; }

private:
    void complete(std::vector<Piece>& out);

    std::string partial_;
    size_t overlongBytes_ = 0;  // of a line past kMaxLine, those dropped so far
};

}  // namespace tarn
