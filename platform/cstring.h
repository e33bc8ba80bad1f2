// The platform's string value: owns a NUL-terminated copy of its characters.
#pragma once

namespace TarnAPI {

class CString {
public:
    CString();
    // length -1 takes the text up to its NUL; a null text gives an empty string.
    CString(const char* text, int length = -1);
    CString(const CString& other);
    ~CString();

    CString& operator=(const char* text);
    CString& operator=(const CString& other);
    CString& operator+=(const CString& other);
    CString& operator+=(const char* text);

    // Inserts s before position pos (clamped to 0..length).
    void insert(int pos, const CString& s);
    // Removes up to count characters from pos; out-of-range parts are ignored.
    void remove(int pos, int count);

    const char* getBuffer() const { return buffer_; }
    int getLength() const { return length_; }
    operator const char*() const { return buffer_; }

private:
    void assign(const char* text, int length);
    void reserve(int length);

    char* buffer_;
    int length_;
    int capacity_;
};

}  // namespace TarnAPI
