/*
 * Checks a list that keeps its elements in an array of slots and lengthens that array by a fixed
 * step when it is full. One subclass reads the slot count and step that the base class holds;
 * another overrides size() and removeAt() to show which calls the searching methods make. Every
 * test builds its own lists, so the tests share no state.
 */
#include "keyboard/growable_list.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Exposes the slots so growth can be checked.
class InspectableList : public GrowableList<uint32_t> {
public:
    InspectableList(int32_t initial, int32_t step) : GrowableList<uint32_t>(initial, step) {}
    int32_t slots() const { return capacity; }
    int32_t step() const { return growth; }
};

// The list comes by non-const reference because size() is not a const method. Elements are read
// through size() and get(), so the result is what a caller sees and leaves unused slots out.
std::vector<uint32_t> contents(List<uint32_t>& list) {
    std::vector<uint32_t> out;
    for (int32_t i = 0; i < list.size(); ++i) out.push_back(list.get(i));
    return out;
}

TEST(GrowableList, NonPositiveSizesFallBackToFive) {
    // Each argument falls back on its own: {0, 7} gives 5 slots with step 7, and {7, 0} gives 7
    // slots with step 5.
    const int32_t cases[][2] = {{0, 0}, {-3, -1}, {0, 7}, {7, 0}};
    for (const auto& c : cases) {
        InspectableList list(c[0], c[1]);
        EXPECT_EQ(list.slots(), c[0] > 0 ? c[0] : 5);
        EXPECT_EQ(list.step(), c[1] > 0 ? c[1] : 5);
        EXPECT_EQ(list.size(), 0);
        EXPECT_EQ(list.isEmpty(), 1);
    }
}

TEST(GrowableList, GrowsByTheFixedStepAndKeepsOrder) {
    InspectableList list(5, 5);
    std::vector<uint32_t> expected;
    // Growth waits for an add that finds no free slot: the fifth add fills the 5 slots and leaves
    // them at 5, the sixth makes them 10 and the eleventh 15.
    const int32_t slotsAfter[] = {5, 5, 5, 5, 5, 10, 10, 10, 10, 10, 15};
    for (uint32_t i = 0; i < 11; ++i) {
        list.add(100 + i);
        expected.push_back(100 + i);
        EXPECT_EQ(list.slots(), slotsAfter[i]) << "after add " << i + 1;
    }
    EXPECT_EQ(contents(list), expected);

    InspectableList small(1, 3);
    for (uint32_t i = 0; i < 5; ++i) small.add(i);
    EXPECT_EQ(small.slots(), 7);  // 1, then 1 + 3, then 4 + 3
    EXPECT_EQ(contents(small), (std::vector<uint32_t>{0, 1, 2, 3, 4}));
}

TEST(GrowableList, OutOfRangeIndexesGiveZeroAndChangeNothing) {
    GrowableList<uint32_t> list(5, 5);
    EXPECT_EQ(list.get(0), 0u);
    EXPECT_EQ(list.removeAt(0), 0u);
    list.add(4);
    list.add(6);
    // Index 2 lies within the 5 slots but past the 2 elements, so the limit has to be the element
    // count, not the capacity.
    for (int32_t index : {-1, 2, 100}) {
        EXPECT_EQ(list.removeAt(index), 0u);
        EXPECT_EQ(list.get(index), 0u);
    }
    EXPECT_EQ(contents(list), (std::vector<uint32_t>{4, 6}));
}

TEST(GrowableList, RemovalsCloseTheGapInOrder) {
    GrowableList<uint32_t> list(5, 5);
    for (uint32_t v : {1, 2, 3, 4, 5, 6}) list.add(v);
    // Each index refers to the list as the previous removal left it: without 1 it is 2 3 4 5 6, so
    // index 2 is 4; then 2 3 5 6 remain and the last index, 3, is 6.
    EXPECT_EQ(list.removeAt(0), 1u);
    EXPECT_EQ(list.removeAt(2), 4u);
    EXPECT_EQ(list.removeAt(list.size() - 1), 6u);
    EXPECT_EQ(contents(list), (std::vector<uint32_t>{2, 3, 5}));

    GrowableList<uint32_t> one(5, 5);
    one.add(9);
    EXPECT_EQ(one.removeAt(one.size() - 1), 9u);
    EXPECT_EQ(one.isEmpty(), 1);
}

TEST(GrowableList, RemoveElementTakesTheEarliestOccurrence) {
    GrowableList<uint32_t> list(5, 5);
    for (uint32_t v : {7, 9, 7}) list.add(v);
    EXPECT_EQ(list.removeElement(7), 7u);
    EXPECT_EQ(contents(list), (std::vector<uint32_t>{9, 7}));
    EXPECT_EQ(list.contains(7), 1);
    EXPECT_EQ(list.removeElement(8), 0u);
    EXPECT_EQ(list.contains(8), 0);
    EXPECT_EQ(contents(list), (std::vector<uint32_t>{9, 7}));
}

TEST(GrowableList, StoredZeroLooksLikeNoElement) {
    GrowableList<uint32_t> list(5, 5);
    list.add(0);
    EXPECT_EQ(list.contains(0), 1);
    // Index 5 is out of range and gives 0, just like the stored 0 at index 0. The returned value
    // alone can't tell the two apart; size() or contains() can.
    EXPECT_EQ(list.get(0), list.get(5));
    EXPECT_EQ(list.removeElement(0), 0u);
    EXPECT_EQ(list.isEmpty(), 1);
}

TEST(GrowableList, PointerElementsAreComparedByIdentityAndNotReleased) {
    // Equal values at different addresses: a list that compared what the pointers point to would
    // take &b for &a.
    int a = 1, b = 1;
    GrowableList<int*> list(5, 5);
    list.add(&a);
    EXPECT_EQ(list.contains(&b), 0);
    EXPECT_EQ(list.removeElement(&b), nullptr);
    EXPECT_EQ(list.removeElement(&a), &a);
    EXPECT_EQ(list.removeAt(0), nullptr);
}

// removeElement and contains go through the virtual size() and removeAt().
class CountingList : public GrowableList<uint32_t> {
public:
    CountingList() : GrowableList<uint32_t>(5, 5) {}
    // A negative limit means the real size; otherwise the list claims to hold `limit` elements.
    int32_t size() override { return limit < 0 ? GrowableList<uint32_t>::size() : limit; }
    uint32_t removeAt(int32_t index) override {
        removeCalls.push_back(index);
        return GrowableList<uint32_t>::removeAt(index);
    }
    int32_t limit = -1;
    std::vector<int32_t> removeCalls;
};

TEST(GrowableList, RemoveElementAndContainsFollowOverrides) {
    CountingList list;
    for (uint32_t v : {1, 2, 3}) list.add(v);
    list.limit = 2;  // the override hides the third element
    EXPECT_EQ(list.contains(3), 0);
    EXPECT_EQ(list.removeElement(3), 0u);
    EXPECT_TRUE(list.removeCalls.empty());
    // With size() answering 2 the search covers indexes 0 and 1. The 3 at index 2 is missed
    // without a removeAt() call, while the 2 at index 1 leads to exactly one call, with index 1.
    EXPECT_EQ(list.removeElement(2), 2u);
    EXPECT_EQ(list.removeCalls, (std::vector<int32_t>{1}));
}

}  // namespace
