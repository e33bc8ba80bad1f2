// The program's operator new. Built without exceptions, a plain new that
// cannot have its memory has no way to tell its caller: the program tells
// the kernel it is out of memory and ends at once, so the kernel log says
// "NAME[tid] ended: out of memory" for sure rather than by a guess from how
// the program died. new (std::nothrow) gives null to its caller, which
// handles it (the library's own would call the plain new here). Under the
// address sanitizer its runtime keeps new and delete (it pairs them itself;
// that build has no memory limit either).
#if defined(__SANITIZE_ADDRESS__)
#define TARN_SANITIZED_ALLOCATION 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARN_SANITIZED_ALLOCATION 1
#endif
#endif

#if !defined(TARN_SANITIZED_ALLOCATION)

#include <new>
#include <stdlib.h>
#include <unistd.h>

#include "machine/tarnapi/kernel_connection.h"

namespace {

[[noreturn]] void endOutOfMemory() {
    tarn::KernelConnection& kernel = tarn::KernelConnection::instance();
    // The answer comes once the kernel has marked the program, so the mark
    // is there before the program's end is seen.
    if (kernel.connected()) kernel.call(tarn::proto::makeRequest(tarn::proto::OpOutOfMemory));
    _exit(tarn::proto::kOutOfMemoryExitStatus);
}

// A block of size bytes (alignment 0: malloc's own), null when memory
// cannot be had. A handler the program set may free some, and it is tried
// again.
void* allocate(size_t size, size_t alignment) {
    if (size == 0) size = 1;
    if (alignment != 0 && alignment < sizeof(void*)) alignment = sizeof(void*);
    for (;;) {
        void* block = nullptr;
        if (alignment == 0) {
            block = malloc(size);
        } else if (posix_memalign(&block, alignment, size) != 0) {
            block = nullptr;
        }
        if (block) return block;
        const std::new_handler handler = std::get_new_handler();
        if (!handler) return nullptr;
        handler();
    }
}

void* allocateOrEnd(size_t size, size_t alignment) {
    void* block = allocate(size, alignment);
    if (!block) endOutOfMemory();
    return block;
}

}  // namespace

void* operator new(size_t size) { return allocateOrEnd(size, 0); }
void* operator new[](size_t size) { return allocateOrEnd(size, 0); }
void* operator new(size_t size, std::align_val_t alignment) {
    return allocateOrEnd(size, static_cast<size_t>(alignment));
}
void* operator new[](size_t size, std::align_val_t alignment) {
    return allocateOrEnd(size, static_cast<size_t>(alignment));
}

void* operator new(size_t size, const std::nothrow_t&) noexcept { return allocate(size, 0); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return allocate(size, 0); }
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate(size, static_cast<size_t>(alignment));
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate(size, static_cast<size_t>(alignment));
}

// Every block above is malloc's: delete in all its forms gives it back.
void operator delete(void* block) noexcept { free(block); }
void operator delete[](void* block) noexcept { free(block); }
void operator delete(void* block, size_t) noexcept { free(block); }
void operator delete[](void* block, size_t) noexcept { free(block); }
void operator delete(void* block, std::align_val_t) noexcept { free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { free(block); }
void operator delete(void* block, size_t, std::align_val_t) noexcept { free(block); }
void operator delete[](void* block, size_t, std::align_val_t) noexcept { free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { free(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { free(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { free(block); }

#endif
