// A shared-memory region: a sealed memfd (it can be neither shrunk nor
// grown, so no process can make another one's mapping fault).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "machine/kernel/unique_fd.h"

namespace tarn {

class SharedRegion {
public:
    // An all-zero region of size bytes; check valid().
    SharedRegion(const char* name, size_t size);
    ~SharedRegion();
    SharedRegion(const SharedRegion&) = delete;
    SharedRegion& operator=(const SharedRegion&) = delete;

    bool valid() const { return fd_.valid() && memory_ != nullptr; }
    int fd() const { return fd_.get(); }
    // A descriptor of its own for the region, to hand to a program.
    UniqueFd duplicateFd() const { return fd_.duplicate(); }
    size_t size() const { return size_; }
    // The kernel's own read-write mapping.
    uint8_t* memory() const { return memory_; }

private:
    UniqueFd fd_;
    size_t size_ = 0;
    uint8_t* memory_ = nullptr;
};

}  // namespace tarn
