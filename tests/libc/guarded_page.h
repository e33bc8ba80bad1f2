// A page of memory followed by one that cannot be touched: a text placed at
// its very end shows any read or write past the text as a crash, and the
// readers that take eight bytes at a time must stop at the page boundary.
#pragma once

#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

namespace tarnlibc_test {

class GuardedPage {
public:
    GuardedPage() {
        size_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        base_ = static_cast<char*>(
            mmap(nullptr, 2 * size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        if (base_ != MAP_FAILED) mprotect(base_ + size_, size_, PROT_NONE);
    }
    ~GuardedPage() {
        if (base_ != MAP_FAILED) munmap(base_, 2 * size_);
    }
    GuardedPage(const GuardedPage&) = delete;
    GuardedPage& operator=(const GuardedPage&) = delete;

    bool ok() const { return base_ != MAP_FAILED; }

    // Room for `bytes` bytes ending at the boundary.
    char* last(size_t bytes) const { return base_ + size_ - bytes; }

    // The text with its NUL as the page's last byte, `before` bytes earlier
    // than that.
    const char* place(const std::string& text, size_t before = 0) const {
        char* p = last(text.size() + 1 + before);
        memcpy(p, text.c_str(), text.size() + 1);
        return p;
    }

private:
    char* base_;
    size_t size_;
};

}  // namespace tarnlibc_test
