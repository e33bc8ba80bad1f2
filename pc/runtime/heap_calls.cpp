// malloc and friends, and new and delete, on the program's heap. The kernel
// grows the heap at its end on request.
#include <new>
#include <stdio.h>
#include <stdlib.h>

#include "pc/runtime/console_output.h"
#include "pc/runtime/heap.h"
#include "pc/runtime/system_call.h"

namespace {

void* growHeap(size_t bytes) {
    const uint32_t oldEnd = tarn_pc::systemCall(tarn_pc::SYS_HEAP_GROW, static_cast<uint32_t>(bytes));
    if (oldEnd == 0 || oldEnd >= tarn_pc::SYS_ERROR_UNKNOWN) return nullptr;
    return reinterpret_cast<void*>(oldEnd);
}

tarn_pc::HeapAllocator heap(growHeap);

// Built without exceptions, a plain new has no way to report failure to its
// caller: the program says how much it asked for, and the kernel ends it
// "out of memory".
void* allocateOrEnd(size_t size) {
    void* block = heap.allocate(size);
    if (block == nullptr) {
        printf("ERROR: out of memory (%u bytes asked for)\n", static_cast<unsigned>(size));
        tarn_pc::consoleFlush();
        for (;;) tarn_pc::systemCall(tarn_pc::SYS_OUT_OF_MEMORY);
    }
    return block;
}

}  // namespace

namespace std {
const nothrow_t nothrow{};
}  // namespace std

extern "C" {

void* malloc(size_t size) { return heap.allocate(size); }
void* calloc(size_t count, size_t size) { return heap.allocateZeroed(count, size); }
void* realloc(void* block, size_t size) { return heap.resize(block, size); }
void free(void* block) { heap.release(block); }

}  // extern "C"

void* operator new(size_t size) { return allocateOrEnd(size); }
void* operator new[](size_t size) { return allocateOrEnd(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return heap.allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return heap.allocate(size); }
void operator delete(void* block) noexcept { heap.release(block); }
void operator delete[](void* block) noexcept { heap.release(block); }
void operator delete(void* block, size_t) noexcept { heap.release(block); }
void operator delete[](void* block, size_t) noexcept { heap.release(block); }
