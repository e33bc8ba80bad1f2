#include "platform/managed/system_string.h"

#include <string.h>

namespace System {

namespace {

char emptyText[1] = {0};

int measure(const char* text, int length) {
    if (text == nullptr) return 0;
    if (length < 0) return static_cast<int>(strlen(text));
    // Never read past a NUL that comes before the given length.
    const void* nul = memchr(text, 0, static_cast<size_t>(length));
    // With length 10, "abc" gives 3; with length 4, "abcdef" gives 4.
    return nul ? static_cast<int>(static_cast<const char*>(nul) - text) : length;
}

}  // namespace

String::String() : buffer_(emptyText), length_(0) {}

String::String(const char* text, int length) : buffer_(emptyText), length_(0) { assign(text, measure(text, length)); }

String::String(const String& other) : buffer_(emptyText), length_(0) { assign(other.buffer_, other.length_); }

String::~String() {
    // The shared empty byte did not come from new[], so it must not be deleted.
    if (buffer_ != emptyText) delete[] buffer_;
}

String& String::operator=(const char* text) {
    // The text may lie inside our own buffer: copy it before freeing.
    String copy(text);
    assign(copy.buffer_, copy.length_);
    return *this;
}

String& String::operator=(const String& other) {
    if (this != &other) assign(other.buffer_, other.length_);
    return *this;
}

bool String::operator==(const String& other) const {
    return length_ == other.length_ && memcmp(buffer_, other.buffer_, static_cast<size_t>(length_)) == 0;
}

bool String::operator==(const char* text) const {
    const int n = measure(text, -1);
    return length_ == n && memcmp(buffer_, text ? text : "", static_cast<size_t>(n)) == 0;
}

void String::assign(const char* text, int length) {
    char* fresh = emptyText;
    if (length > 0) {
        fresh = new char[static_cast<size_t>(length) + 1];
        memcpy(fresh, text, static_cast<size_t>(length));
        fresh[length] = 0;
    }
    // Freed only after the new text is copied, so a failed allocation leaves the old value intact.
    if (buffer_ != emptyText) delete[] buffer_;
    buffer_ = fresh;
    length_ = length > 0 ? length : 0;
}

}  // namespace System
