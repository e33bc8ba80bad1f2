#include "pc/runtime/heap.h"

#include <string.h>

namespace tarn_pc {

namespace {

constexpr size_t kInUse = 1;
constexpr size_t kPreviousInUse = 2;
constexpr size_t kFlags = kInUse | kPreviousInUse;
// Memory is asked for in steps of at least this much.
constexpr size_t kGrowStep = 64 * 1024;
constexpr int kExactBins = 64;  // sizes below 1024, one bin per 16 bytes
constexpr size_t kHeader = 2 * sizeof(size_t);

constexpr size_t roundUp(size_t n, size_t to) { return (n + to - 1) & ~(to - 1); }

}  // namespace

struct HeapAllocator::Block {
    size_t previousSize;  // valid while the block before is free
    size_t head;          // size | flags
    Block* next;          // free blocks only
    Block* previous;

    size_t size() const { return head & ~kFlags; }
    bool inUse() const { return (head & kInUse) != 0; }
    bool previousInUse() const { return (head & kPreviousInUse) != 0; }
    Block* following() { return reinterpret_cast<Block*>(reinterpret_cast<uint8_t*>(this) + size()); }
    Block* preceding() { return reinterpret_cast<Block*>(reinterpret_cast<uint8_t*>(this) - previousSize); }
    void* payload() { return reinterpret_cast<uint8_t*>(this) + kHeader; }
    static Block* of(void* payload) { return reinterpret_cast<Block*>(static_cast<uint8_t*>(payload) - kHeader); }
    void setSize(size_t size) { head = size | (head & kFlags); }
};

namespace {

constexpr size_t kMinBlock = roundUp(kHeader + 2 * sizeof(void*), HeapAllocator::kAlignment);
// Larger requests cannot be told apart from wrapped sizes.
constexpr size_t kMaxRequest = ~static_cast<size_t>(0) / 2;

size_t blockSizeFor(size_t request) {
    const size_t size = roundUp(request + kHeader, HeapAllocator::kAlignment);
    return size < kMinBlock ? kMinBlock : size;
}

}  // namespace

int HeapAllocator::binFor(size_t size) {
    if (size < kExactBins * kAlignment) return static_cast<int>(size / kAlignment);
    // Four bins per power of two above that.
    int log = 0;
    for (size_t s = size; s > 1; s >>= 1) ++log;
    const int quarter = static_cast<int>((size >> (log - 2)) & 3);
    const int bin = kExactBins + (log - 10) * 4 + quarter;
    return bin < kBinCount ? bin : kBinCount - 1;
}

void HeapAllocator::link(Block* block) {
    const int bin = binFor(block->size());
    block->previous = nullptr;
    block->next = bins_[bin];
    if (block->next) block->next->previous = block;
    bins_[bin] = block;
}

void HeapAllocator::unlink(Block* block) {
    if (block->previous)
        block->previous->next = block->next;
    else
        bins_[binFor(block->size())] = block->next;
    if (block->next) block->next->previous = block->previous;
}

// The first block that fits, from the request's own bin upwards.
HeapAllocator::Block* HeapAllocator::takeFromBins(size_t size) {
    for (int bin = binFor(size); bin < kBinCount; ++bin) {
        for (Block* b = bins_[bin]; b != nullptr; b = b->next) {
            if (b->size() < size) continue;
            unlink(b);
            b->head |= kInUse;
            b->following()->head |= kPreviousInUse;
            split(b, size);
            return b;
        }
    }
    return nullptr;
}

// Cuts the front of an in-use block down to size; the rest is freed.
void HeapAllocator::split(Block* block, size_t size) {
    const size_t rest = block->size() - size;
    if (rest < kMinBlock) return;
    block->setSize(size);
    Block* tail = block->following();
    tail->head = rest | kInUse | kPreviousInUse;
    freeBlock(tail);
}

bool HeapAllocator::growTop(size_t size) {
    // The top must keep room for its own header after the cut.
    const size_t need = size + kMinBlock;
    const size_t have = top_ ? top_->size() : 0;
    size_t ask = roundUp((need > have ? need - have : 0) + kAlignment, kPageSize);
    if (ask < kGrowStep) ask = kGrowStep;
    uint8_t* fresh = static_cast<uint8_t*>(grow_(ask));
    if (fresh == nullptr) return false;

    if (top_ != nullptr && fresh == segmentEnd_) {
        segmentEnd_ = fresh + ask;
        top_->setSize(static_cast<size_t>(segmentEnd_ - reinterpret_cast<uint8_t*>(top_)) & ~(kAlignment - 1));
        return true;
    }
    if (top_ != nullptr) closeSegment();
    // The first block starts where its payload is aligned.
    uint8_t* start = reinterpret_cast<uint8_t*>(roundUp(reinterpret_cast<uintptr_t>(fresh) + kHeader, kAlignment) -
                                                kHeader);
    const size_t usable = static_cast<size_t>(fresh + ask - start) & ~(kAlignment - 1);
    if (usable < kMinBlock) return false;
    top_ = reinterpret_cast<Block*>(start);
    top_->previousSize = 0;
    top_->head = usable | kPreviousInUse;
    segmentEnd_ = fresh + ask;
    return true;
}

// New memory that does not follow on from the old: the old top becomes a
// free block, closed by an in-use fence at the old segment's end.
void HeapAllocator::closeSegment() {
    Block* old = top_;
    top_ = nullptr;
    const size_t rest = old->size() - kMinBlock;
    old->head |= kInUse;
    if (rest < kMinBlock) return;  // too small to keep: all of it is the fence
    old->setSize(rest);
    old->following()->head = kMinBlock | kInUse | kPreviousInUse;
    freeBlock(old);
}

HeapAllocator::Block* HeapAllocator::takeFromTop(size_t size) {
    while (top_ == nullptr || top_->size() < size + kMinBlock)
        if (!growTop(size)) return nullptr;
    Block* block = top_;
    const size_t rest = block->size() - size;
    block->head = size | kInUse | (block->head & kPreviousInUse);
    top_ = block->following();
    top_->head = rest | kPreviousInUse;
    return block;
}

void* HeapAllocator::allocate(size_t size) {
    if (size > kMaxRequest) return nullptr;
    const size_t need = blockSizeFor(size);
    Block* block = takeFromBins(need);
    if (block == nullptr) block = takeFromTop(need);
    return block ? block->payload() : nullptr;
}

// Merges a block that was in use with its free neighbours and files it.
void HeapAllocator::freeBlock(Block* block) {
    block->head &= ~kInUse;
    if (!block->previousInUse()) {
        Block* before = block->preceding();
        unlink(before);
        before->setSize(before->size() + block->size());
        block = before;
    }
    Block* after = block->following();
    if (after == top_) {
        block->setSize(block->size() + after->size());
        top_ = block;
        return;
    }
    if (!after->inUse()) {
        unlink(after);
        block->setSize(block->size() + after->size());
        after = block->following();
    }
    after->previousSize = block->size();
    after->head &= ~kPreviousInUse;
    link(block);
}

void HeapAllocator::release(void* payload) {
    if (payload == nullptr) return;
    Block* block = Block::of(payload);
    if (!block->inUse()) return;  // already free: nothing to do twice
    freeBlock(block);
}

size_t HeapAllocator::usableSize(const void* payload) {
    return Block::of(const_cast<void*>(payload))->size() - kHeader;
}

void* HeapAllocator::resize(void* payload, size_t size) {
    if (payload == nullptr) return allocate(size);
    if (size == 0) {
        release(payload);
        return nullptr;
    }
    if (size > kMaxRequest) return nullptr;
    Block* block = Block::of(payload);
    const size_t need = blockSizeFor(size);
    if (need <= block->size()) {
        split(block, need);
        return payload;
    }
    Block* after = block->following();
    if (after == top_ && block->size() + after->size() >= need + kMinBlock) {
        const size_t rest = block->size() + after->size() - need;
        block->setSize(need);
        top_ = block->following();
        top_->head = rest | kPreviousInUse;
        return payload;
    }
    if (after != top_ && !after->inUse() && block->size() + after->size() >= need) {
        unlink(after);
        block->setSize(block->size() + after->size());
        block->following()->head |= kPreviousInUse;
        split(block, need);
        return payload;
    }
    void* moved = allocate(size);
    if (moved == nullptr) return nullptr;
    memcpy(moved, payload, block->size() - kHeader);
    release(payload);
    return moved;
}

void* HeapAllocator::allocateZeroed(size_t count, size_t size) {
    if (size != 0 && count > kMaxRequest / size) return nullptr;
    void* block = allocate(count * size);
    if (block) memset(block, 0, count * size);
    return block;
}

}  // namespace tarn_pc
