// The native programs' heap, run over arenas the test hands out.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <map>
#include <random>
#include <vector>

#include "pc/runtime/heap.h"

using tarn_pc::HeapAllocator;

namespace {

// Memory the heap grows into: one arena, handed out from its start. With a
// gap, each step leaves a page unused first, so no step follows the last.
struct Arena {
    static constexpr size_t kSize = 8 * 1024 * 1024;
    alignas(4096) static uint8_t memory[kSize];
    // The state is static because grow() receives only a byte count and has no other way to find
    // its arena.
    static size_t used;
    static size_t gap;
    static size_t limit;
    static int grows;

    // The fill is not zero, so a test that expects zeroed memory can't pass merely because the
    // arena was fresh.
    static void reset(size_t withGap, size_t withLimit = kSize) {
        used = 0;
        gap = withGap;
        limit = withLimit;
        grows = 0;
        memset(memory, 0xA5, kSize);
    }

    static void* grow(size_t bytes) {
        EXPECT_EQ(bytes % HeapAllocator::kPageSize, 0u);
        // The gap counts against the limit, and a refused step changes nothing. With a gap of
        // 4096, two steps of 4096 bytes start at offsets 4096 and 12288.
        if (used + gap + bytes > limit) return nullptr;
        used += gap;
        void* p = memory + used;
        used += bytes;
        ++grows;
        return p;
    }

    static bool holds(const void* p, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        // Measured against used, not kSize: a block beyond what grow() has handed out is wrong
        // even if it lies in the array.
        return b >= memory && b + n <= memory + used;
    }
};

alignas(4096) uint8_t Arena::memory[Arena::kSize];
size_t Arena::used = 0;
size_t Arena::gap = 0;
size_t Arena::limit = Arena::kSize;
int Arena::grows = 0;

class HeapAllocatorTest : public ::testing::TestWithParam<size_t> {
protected:
    // heap is constructed before this reset, so its constructor must not take memory from grow()
    // yet.
    void SetUp() override { Arena::reset(GetParam()); }
    HeapAllocator heap{Arena::grow};
};

// Two ids less than 256 apart differ in every byte, as 31 is odd: id 1 starts 31, 38 and id 2
// starts 62, 69. A block overwritten by a recent neighbour therefore shows up in intact().
uint8_t patternByte(uint32_t id, size_t i) { return static_cast<uint8_t>(id * 31 + i * 7); }

void fill(void* p, size_t n, uint32_t id) {
    for (size_t i = 0; i < n; ++i) static_cast<uint8_t*>(p)[i] = patternByte(id, i);
}

bool intact(const void* p, size_t n, uint32_t id) {
    for (size_t i = 0; i < n; ++i)
        if (static_cast<const uint8_t*>(p)[i] != patternByte(id, i)) return false;
    return true;
}

// Random allocations, frees and resizes against a record of what each live
// block must still hold; blocks must stay aligned, inside the arena and
// apart from each other.
TEST_P(HeapAllocatorTest, RandomTrafficKeepsEveryBlockIntactAndApart) {
    // The fixed seed repeats the same sequence on each run, so a reported step can be reached
    // again. Actions 0 to 4 allocate, 5 to 7 release, 8 and 9 resize.
    std::mt19937 random(1234);
    struct Live {
        size_t size;
        uint32_t id;
    };
    std::map<uint8_t*, Live> live;
    uint32_t nextId = 1;
    for (int step = 0; step < 20000; ++step) {
        const int action = static_cast<int>(random() % 10);
        if (action < 5 || live.empty()) {
            // Size 0 can come up, and even then the heap must return a block.
            const size_t size = random() % 8 == 0 ? random() % 20000 : random() % 300;
            uint8_t* p = static_cast<uint8_t*>(heap.allocate(size));
            ASSERT_NE(p, nullptr);
            ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % HeapAllocator::kAlignment, 0u);
            ASSERT_TRUE(Arena::holds(p, size));
            ASSERT_GE(HeapAllocator::usableSize(p), size);
            fill(p, size, nextId);
            live[p] = Live{size, nextId++};
        } else {
            auto it = live.begin();
            std::advance(it, random() % live.size());
            ASSERT_TRUE(intact(it->first, it->second.size, it->second.id)) << "step " << step;
            if (action < 8) {
                heap.release(it->first);
                live.erase(it);
            } else {
                // At least 1, because resizing to 0 gives null and the check below would fail.
                const size_t size = 1 + (random() % 4 == 0 ? random() % 20000 : random() % 400);
                uint8_t* const before = it->first;
                const Live old = it->second;
                // The record goes before the resize, since the block may stay where it is and its
                // new entry then has the same key.
                live.erase(it);
                uint8_t* p = static_cast<uint8_t*>(heap.resize(before, size));
                ASSERT_NE(p, nullptr);
                // Only the part common to both sizes survives: from 300 bytes to 120, the first
                // 120 are compared with the old pattern.
                ASSERT_TRUE(intact(p, size < old.size ? size : old.size, old.id));
                fill(p, size, nextId);
                live[p] = Live{size, nextId++};
            }
        }
        // Neighbours in address order must not overlap.
        if (step % 500 == 0) {
            // The map is ordered by address, so comparing each block with the end of the one
            // before it is enough.
            const uint8_t* end = nullptr;
            for (const auto& [p, block] : live) {
                ASSERT_TRUE(end == nullptr || p >= end);
                end = p + block.size;
            }
        }
    }
    for (const auto& [p, block] : live) ASSERT_TRUE(intact(p, block.size, block.id));
}

// Freed neighbours merge: the space of three freed blocks serves one that
// needs all of it, and freeing everything lets the same memory serve again
// without growing.
TEST_P(HeapAllocatorTest, FreedNeighboursMergeAndAreReused) {
    void* a = heap.allocate(100);
    void* b = heap.allocate(200);
    void* c = heap.allocate(300);
    // Keeps c from bordering the free space behind it, so that only the three blocks can merge.
    void* guard = heap.allocate(10);
    heap.release(b);
    heap.release(a);
    heap.release(c);
    // 560 bytes fit none of the freed blocks alone, the largest being 300, so getting a back shows
    // that all three became one.
    EXPECT_EQ(heap.allocate(560), a);
    heap.release(a);
    heap.release(guard);

    std::vector<void*> blocks;
    for (int i = 0; i < 100; ++i) blocks.push_back(heap.allocate(400));
    // Taken after the first hundred blocks: the second hundred must fit into the memory the heap
    // already has.
    const int grows = Arena::grows;
    for (void* p : blocks) heap.release(p);
    for (int i = 0; i < 100; ++i) ASSERT_NE(heap.allocate(400), nullptr);
    EXPECT_EQ(Arena::grows, grows);
}

// With the 4096 gap a further step would not adjoin p, so the heap's first step must already have
// room for 5000 bytes from p on.
TEST_P(HeapAllocatorTest, ResizeGrowsInPlaceIntoFreeSpaceAndShrinksInPlace) {
    uint8_t* p = static_cast<uint8_t*>(heap.allocate(64));
    fill(p, 64, 7);
    uint8_t* q = static_cast<uint8_t*>(heap.resize(p, 5000));  // p is the last block: the top follows
    EXPECT_EQ(q, p);
    EXPECT_TRUE(intact(q, 64, 7));
    EXPECT_EQ(heap.resize(q, 10), q);
    EXPECT_NE(heap.resize(nullptr, 10), nullptr);
    EXPECT_EQ(heap.resize(q, 0), nullptr);
}

INSTANTIATE_TEST_SUITE_P(ContiguousAndScattered, HeapAllocatorTest, ::testing::Values(size_t{0}, size_t{4096}));

TEST(HeapAllocatorLimits, RefusedGrowthAndOversizedRequestsGiveNullAndTheHeapGoesOn) {
    // A limit of 256 KiB makes grow() refuse the 1 MiB request below.
    Arena::reset(0, 256 * 1024);
    HeapAllocator heap(Arena::grow);
    void* small = heap.allocate(1000);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(heap.allocate(1024 * 1024), nullptr);
    EXPECT_EQ(heap.allocate(~static_cast<size_t>(0) - 8), nullptr);
    // The product overflows: with 64 bits, (2^63 - 1) * 4 wraps to 2^64 - 4.
    EXPECT_EQ(heap.allocateZeroed(~static_cast<size_t>(0) / 2, 4), nullptr);
    EXPECT_EQ(heap.resize(small, ~static_cast<size_t>(0) - 8), nullptr);
    void* other = heap.allocate(1000);
    EXPECT_NE(other, nullptr);
    // The failed resize must leave small allocated, so its memory can't be given out again.
    EXPECT_NE(other, small);
}

TEST(HeapAllocatorLimits, ZeroedBlocksAreZeroEvenWhereMemoryWasUsedBefore) {
    Arena::reset(0);
    HeapAllocator heap(Arena::grow);
    uint8_t* p = static_cast<uint8_t*>(heap.allocate(256));
    memset(p, 0xFF, 256);
    heap.release(p);
    // 64 * 4 is the 256 bytes just released, so the block may well come from the memory filled
    // with 0xFF.
    uint8_t* z = static_cast<uint8_t*>(heap.allocateZeroed(64, 4));
    ASSERT_NE(z, nullptr);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(z[i], 0) << i;
}

}  // namespace
