// Where formatted text goes. Both cursors take the same calls, so the
// writers are written once for both:
//
// - OutputCursor: a caller's buffer and a capacity. Every character is
//   counted; only those within the capacity are stored, so a bounded writer
//   learns the full length without overrunning its buffer.
// - DirectCursor: a buffer the caller guarantees has room for the whole
//   text (sprintf, itos, ftos); nothing is tested.
//
// A writer asks fits(n) before it writes n characters at at() and moves on
// with advance(n); put, fill and append test character by character.
#pragma once

#include <stddef.h>

namespace tarnlibc {

class OutputCursor {
public:
    static constexpr size_t kUnbounded = static_cast<size_t>(-1);
    static constexpr bool kAlwaysFits = false;

    OutputCursor(char* buffer, size_t capacity) : buffer_(buffer), capacity_(capacity) {}

    void put(char c) {
        if (position_ < capacity_) buffer_[position_] = c;
        ++position_;
    }
    void fill(char c, long count) {
        for (; count > 0; --count) put(c);
    }
    void append(const char* text, size_t length) {
        if (fits(length)) {
            char* p = at();
            for (size_t i = 0; i < length; ++i) p[i] = text[i];
            position_ += length;
            return;
        }
        for (size_t i = 0; i < length; ++i) put(text[i]);
    }

    // Characters produced so far, stored or not.
    size_t position() const { return position_; }
    // Characters actually stored in the buffer.
    size_t stored() const { return position_ < capacity_ ? position_ : capacity_; }

    bool fits(size_t count) const { return position_ <= capacity_ && capacity_ - position_ >= count; }
    char* at() const { return buffer_ + position_; }
    void advance(size_t count) { position_ += count; }

private:
    char* buffer_;
    size_t capacity_;
    size_t position_ = 0;
};

class DirectCursor {
public:
    static constexpr bool kAlwaysFits = true;

    explicit DirectCursor(char* buffer) : start_(buffer), next_(buffer) {}

    void put(char c) { *next_++ = c; }
    void fill(char c, long count) {
        for (; count > 0; --count) *next_++ = c;
    }
    void append(const char* text, size_t length) {
        for (size_t i = 0; i < length; ++i) next_[i] = text[i];
        next_ += length;
    }

    size_t position() const { return static_cast<size_t>(next_ - start_); }
    size_t stored() const { return position(); }

    bool fits(size_t) const { return true; }
    char* at() const { return next_; }
    void advance(size_t count) { next_ += count; }

private:
    char* start_;
    char* next_;
};

}  // namespace tarnlibc
