// The toolkit's string value: an owned, NUL-terminated UTF-8 text.
#pragma once

#include <stdint.h>

namespace System {

class String {
public:
    String();
    // A length of -1 takes the text up to its terminating NUL; a null text
    // gives the empty string.
    String(const char* text, int length = -1);
    String(const String& other);
    ~String();

    String& operator=(const char* text);
    String& operator=(const String& other);

    bool operator==(const String& other) const;
    bool operator!=(const String& other) const { return !(*this == other); }
    bool operator==(const char* text) const;

    // Bytes of UTF-8, without the NUL.
    int get_Length() const { return length_; }
    const char* get_Chars() const { return buffer_; }

private:
    void assign(const char* text, int length);

    char* buffer_;
    int length_;
};

}  // namespace System
