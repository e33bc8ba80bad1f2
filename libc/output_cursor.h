// Where formatted text goes: a caller's buffer and a capacity. Every
// character is counted; only those within the capacity are stored, so a
// bounded writer learns the full length without overrunning its buffer.
#pragma once

#include <stddef.h>

namespace tarnlibc {

class OutputCursor {
public:
    static constexpr size_t kUnbounded = static_cast<size_t>(-1);

    OutputCursor(char* buffer, size_t capacity) : buffer_(buffer), capacity_(capacity) {}

    void put(char c) {
        if (position_ < capacity_) buffer_[position_] = c;
        ++position_;
    }
    void fill(char c, long count) {
        for (; count > 0; --count) put(c);
    }
    void append(const char* text, size_t length) {
        for (size_t i = 0; i < length; ++i) put(text[i]);
    }

    // Characters produced so far, stored or not.
    size_t position() const { return position_; }
    // Characters actually stored in the buffer.
    size_t stored() const { return position_ < capacity_ ? position_ : capacity_; }
    bool unbounded() const { return capacity_ == kUnbounded; }
    // The next free byte; only for an unbounded cursor.
    char* next() const { return buffer_ + position_; }
    void advance(size_t count) { position_ += count; }

private:
    char* buffer_;
    size_t capacity_;
    size_t position_ = 0;
};

}  // namespace tarnlibc
