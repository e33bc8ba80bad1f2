#include "platform/managed/array.h"

#include <gtest/gtest.h>

#include "platform/managed/pointer.h"
#include "platform/managed/system_string.h"
#include "tests/forms/managed_probe.h"

using System::Array;
using System::Pointer;
using System::String;

namespace {

// Counts how many elements were destroyed, and in which order.
struct Element {
    ~Element() {
        // An element that was never given a log is destroyed without a trace.
        if (log != nullptr) log->push_back(id);
    }
    int id = 0;
    std::vector<int>* log = nullptr;
};

TEST(ArrayTest, CopiesShareTheElementsAndTheLastOneFreesTheBlockOnce) {
    std::vector<int> destroyed;
    Array<Element>* first = new Array<Element>(3);
    for (int i = 0; i < 3; ++i) {
        (*first)[i].id = i;
        (*first)[i].log = &destroyed;
    }
    ASSERT_NE(first->refCount, nullptr);
    EXPECT_EQ(*first->refCount, 1);
    Array<Element> copy(*first);
    EXPECT_EQ(copy.pointer, first->pointer);
    EXPECT_EQ(*copy.refCount, 2);
    delete first;
    EXPECT_TRUE(destroyed.empty());
    EXPECT_EQ(copy[2].id, 2);
    copy.release();
    EXPECT_EQ(destroyed, (std::vector<int>{2, 1, 0}));  // last to first
    EXPECT_EQ(copy.pointer, nullptr);
    EXPECT_EQ(copy.length, 0);
}

TEST(ArrayTest, AdoptionReleasesTheOldBlockAndTakesTheNewOne) {
    Array<String> a(2);
    a[0] = "one";
    Array<String> keep(a);
    // The handle leaves the block it shared, whose count falls from 2 to 1, and counts the adopted
    // block from 1.
    a.adopt(new String[4], 4);
    EXPECT_EQ(a.length, 4);
    EXPECT_EQ(*a.refCount, 1);
    EXPECT_EQ(*keep.refCount, 1);
    EXPECT_TRUE(keep[0] == "one");
    a.adopt(nullptr, 0);
    EXPECT_EQ(a.pointer, nullptr);
    EXPECT_EQ(a.refCount, nullptr);
}

TEST(ArrayTest, AnEmptyArrayHasAValidBlock) {
    Array<String> empty(0);
    EXPECT_NE(empty.pointer, nullptr);
    EXPECT_EQ(empty.length, 0);
    Array<String> copy(empty);
    EXPECT_EQ(*copy.refCount, 2);
}

TEST(ArrayTest, AssignmentSharesTheOtherBlock) {
    Array<int> a(2);
    Array<int> b(3);
    a[1] = 11;
    b = a;
    EXPECT_EQ(b.length, 2);
    EXPECT_EQ(b[1], 11);
    EXPECT_EQ(*a.refCount, 2);
    Array<int>& alias = b;
    // Self-assignment through an alias must leave the count at 2. Letting go of the old block
    // before taking the new one could free a block that has a single holder.
    b = alias;
    EXPECT_EQ(*a.refCount, 2);
}

struct BadIndex {
    int length;  // -1: an array with no block
    int index;
    const char* line;
};

TEST(ArrayDeathTest, RefusedIndexesPrintTheirLineAndExitWithOne) {
    const BadIndex cases[] = {
        {5, -1, "^ERROR: \\[Array\\] out of range \\(-1/5\\)\n$"},
        {5, 5, "^ERROR: \\[Array\\] out of range \\(5/5\\)\n$"},
        {0, 0, "^ERROR: \\[Array\\] out of range \\(0/0\\)\n$"},
        {-1, 0, "^ERROR: \\[Array\\] null reference exception\n$"},
    };
    for (const BadIndex& c : cases) {
        SCOPED_TRACE(c.line);
        // Index 0 is refused in two ways: a block of length 0 reports a range error of 0/0, while
        // an array without a block reports a null reference.
        Array<int> a = c.length < 0 ? Array<int>() : Array<int>(c.length);
        EXPECT_EXITS_WITH_LINE(a[c.index] = 1, c.line);
    }
}

TEST(ArrayDeathTest, ANullBlockWithAPositiveLengthIsOutOfMemory) {
    const char* line = "^ERROR: \\[Array\\] out of memory\n$";
    EXPECT_EXITS_WITH_LINE(Array<int>(nullptr, 3), line);
    Array<int> broken;
    broken.length = 2;  // no block, yet a length
    EXPECT_EXITS_WITH_LINE(Array<int> copy(broken), line);
    // Gives the array back the length that fits its null block before it is destroyed.
    broken.length = 0;
}

}  // namespace
