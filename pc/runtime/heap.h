// A program's heap: boundary-tagged blocks with free lists by size, carved
// from memory that a grow function hands out at the heap's end.
//
// Every block starts with two words: the size of the block before it (kept
// only while that one is free) and its own size with two flags. Free blocks
// are linked into bins; neighbours are merged on free. The highest block is
// the top: new memory extends it, and blocks that no bin can serve are cut
// from it.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace tarn_pc {

class HeapAllocator {
public:
    // Hands out at least `bytes` more bytes (a multiple of the page size),
    // returning their start, or null when there is no more memory.
    typedef void* (*GrowFunction)(size_t bytes);

    static constexpr size_t kAlignment = 16;
    static constexpr size_t kPageSize = 4096;

    explicit constexpr HeapAllocator(GrowFunction grow) : grow_(grow), top_(nullptr), segmentEnd_(nullptr), bins_() {}

    void* allocate(size_t size);
    void release(void* block);
    void* resize(void* block, size_t size);
    void* allocateZeroed(size_t count, size_t size);

    // Bytes the caller may use in a block it got from this heap.
    static size_t usableSize(const void* block);

private:
    struct Block;
    static constexpr int kBinCount = 160;

    static int binFor(size_t size);
    void link(Block* block);
    void unlink(Block* block);
    Block* takeFromBins(size_t size);
    Block* takeFromTop(size_t size);
    bool growTop(size_t size);
    void closeSegment();
    void split(Block* block, size_t size);
    void freeBlock(Block* block);

    GrowFunction grow_;
    Block* top_;
    uint8_t* segmentEnd_;
    Block* bins_[kBinCount];
};

}  // namespace tarn_pc
