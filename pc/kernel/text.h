// Text helpers for a kernel without a C library: the memory functions the
// compiler may call, and a small line builder for log and console lines.
#pragma once

#include <stddef.h>
#include <stdint.h>

extern "C" {
void* memcpy(void* dst, const void* src, size_t n);
void* memmove(void* dst, const void* src, size_t n);
void* memset(void* dst, int value, size_t n);
int memcmp(const void* a, const void* b, size_t n);
}

namespace kernel {

size_t textLength(const char* s);
size_t textLength(const char* s, size_t max);
bool textEqual(const char* a, const char* b);
// ASCII comparison without regard to case, of a (length n) and b (length m).
bool textEqualNoCase(const char* a, size_t n, const char* b, size_t m);
// Copies at most cap - 1 characters and always ends with NUL.
void copyText(char* dst, size_t cap, const char* src);

// Builds one line of text in a fixed buffer; what does not fit is dropped.
class LineBuilder {
public:
    static constexpr size_t kCapacity = 240;

    LineBuilder& text(const char* s);
    LineBuilder& text(const char* s, size_t n);
    LineBuilder& character(char c);
    LineBuilder& decimal(int32_t v);
    LineBuilder& unsignedDecimal(uint64_t v);
    LineBuilder& hex(uint32_t v);   // lower case, no leading zeros
    LineBuilder& hex8(uint32_t v);  // "0x" and eight digits
    // "NAME[TID]" as program lines are tagged.
    LineBuilder& tag(const char* name, uint32_t thread);

    const char* str() const { return buffer_; }
    size_t length() const { return length_; }

private:
    char buffer_[kCapacity + 1] = {};
    size_t length_ = 0;
};

}  // namespace kernel
