/*
 * Keeps a string in a NUL-terminated buffer that grows by doubling. A string that has never held
 * text points at one shared static byte and has capacity 0, so a capacity above 0 marks a heap
 * buffer that must be freed. Assignments go through assign() and appends through insert(); both
 * call reserve() before they write.
 */
#include "platform/cstring.h"

#include <string.h>

namespace TarnAPI {

namespace {

char emptyText[1] = {0};

int textLength(const char* text, int length) {
    if (text == nullptr) return 0;
    if (length < 0) return static_cast<int>(strlen(text));
    // Never read past a NUL that comes before the given length.
    const void* nul = memchr(text, 0, static_cast<size_t>(length));
    // "abc" with a given length of 10 counts as 3 characters, with a length of 2 as 2.
    return nul ? static_cast<int>(static_cast<const char*>(nul) - text) : length;
}

}  // namespace

CString::CString() : buffer_(emptyText), length_(0), capacity_(0) {}

CString::CString(const char* text, int length) : buffer_(emptyText), length_(0), capacity_(0) {
    assign(text, textLength(text, length));
}

CString::CString(const CString& other) : buffer_(emptyText), length_(0), capacity_(0) {
    assign(other.buffer_, other.length_);
}

CString::~CString() {
    if (capacity_ > 0) delete[] buffer_;
}

CString& CString::operator=(const char* text) {
    if (text == buffer_) return *this;
    // The text may lie inside our own buffer: copy it before reallocating.
    CString copy(text);
    assign(copy.buffer_, copy.length_);
    return *this;
}

CString& CString::operator=(const CString& other) {
    if (&other != this) assign(other.buffer_, other.length_);
    return *this;
}

CString& CString::operator+=(const CString& other) {
    insert(length_, other);
    return *this;
}

CString& CString::operator+=(const char* text) {
    insert(length_, CString(text));
    return *this;
}

void CString::insert(int pos, const CString& s) {
    if (s.length_ == 0) return;
    if (pos < 0) pos = 0;
    if (pos > length_) pos = length_;
    const CString copy(s);  // s may be *this
    reserve(length_ + copy.length_);
    // Opens the gap; the ranges can overlap, hence memmove. Inserting "XY" at 1 into "abcd" moves
    // "bcd" from 1 to 3. The old NUL is not moved, so a new one is written at the end.
    memmove(buffer_ + pos + copy.length_, buffer_ + pos, static_cast<size_t>(length_ - pos));
    memcpy(buffer_ + pos, copy.buffer_, static_cast<size_t>(copy.length_));
    length_ += copy.length_;
    buffer_[length_] = 0;
}

void CString::remove(int pos, int count) {
    if (pos < 0 || pos >= length_ || count <= 0) return;
    // Subtracting avoids the overflow that pos + count could have with a huge count.
    if (count > length_ - pos) count = length_ - pos;
    memmove(buffer_ + pos, buffer_ + pos + count, static_cast<size_t>(length_ - pos - count));
    length_ -= count;
    buffer_[length_] = 0;
}

void CString::assign(const char* text, int length) {
    // With the length at 0, reserve() carries over one byte instead of the old text.
    length_ = 0;
    if (length > 0) {
        reserve(length);
        memcpy(buffer_, text, static_cast<size_t>(length));
        length_ = length;
    }
    // At capacity 0 the buffer is the shared byte, which is already 0 and must stay so for other
    // strings.
    if (capacity_ > 0) buffer_[length_] = 0;
}

void CString::reserve(int length) {
    if (length <= capacity_) return;
    // The capacity leaves out the NUL, hence the extra byte allocated below. A first request for
    // 40 characters goes 15, 30, 60.
    int capacity = capacity_ < 15 ? 15 : capacity_;
    while (capacity < length) capacity *= 2;
    char* grown = new char[capacity + 1];
    memcpy(grown, buffer_, static_cast<size_t>(length_) + 1);
    if (capacity_ > 0) delete[] buffer_;
    buffer_ = grown;
    capacity_ = capacity;
}

}  // namespace TarnAPI
