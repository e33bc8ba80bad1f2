/*
 * Checks a list of counted handles by reading its public fields and the count inside each probe. A
 * probe's expected count is the number of live handles to it, so one local Pointer and one list
 * slot make 2. The fixture zeroes the shared destruction counter before each test, which lets a
 * test state exact totals.
 */
#include "platform/managed/array_list.h"

#include <gtest/gtest.h>

#include "platform/managed/pointer.h"
#include "tests/forms/managed_probe.h"

using System::Pointer;
using System::Collections::ArrayList;

namespace {

typedef ArrayList<Pointer<Probe> > ProbeList;

class ArrayListTest : public ::testing::Test {
protected:
    void SetUp() override { Probe::destroyed = 0; }
};

TEST_F(ArrayListTest, StartsWithRoomForSixteenAndDoublesOnTheSeventeenthAdd) {
    Pointer<ProbeList> list(new ProbeList());
    EXPECT_EQ(list->capacity, 16);
    EXPECT_EQ(list->count, 0);
    EXPECT_TRUE(list->get_TypeName() == "System.Collections.ArrayList");
    // Plain pointers add no reference, so after growth the list slot is the only holder and each
    // count must be exactly 1.
    Probe* probes[17];
    for (int i = 0; i < 17; ++i) {
        probes[i] = new Probe(i);
        list->Add(Pointer<Probe>(probes[i]));
        if (i == 15) {
            EXPECT_EQ(list->capacity, 16);
        }
    }
    EXPECT_EQ(list->capacity, 32);
    EXPECT_EQ(list->count, 17);
    for (int i = 0; i < 17; ++i) {
        EXPECT_EQ(list->elements[i].get(), probes[i]);
        EXPECT_EQ(probes[i]->refCount, 1) << i;  // the move to the new block kept one reference each
    }
    EXPECT_EQ(list->elements[17].get(), nullptr);
    list.release();
    EXPECT_EQ(Probe::destroyed, 17);
}

TEST_F(ArrayListTest, RemoveAtShiftsTheLaterElementsDownAndEmptiesTheLastSlot) {
    ProbeList list;
    Pointer<Probe> a(new Probe(1)), b(new Probe(2)), c(new Probe(3));
    list.Add(a);
    list.Add(b);
    list.Add(c);
    list.RemoveAt(0);
    EXPECT_EQ(list.count, 2);
    EXPECT_EQ(list.elements[0].get(), b.get());
    EXPECT_EQ(list.elements[1].get(), c.get());
    EXPECT_EQ(list.elements[2].get(), nullptr);
    EXPECT_EQ(a->refCount, 1);
    EXPECT_EQ(b->refCount, 2);
    // One local handle and one slot; an old last slot left filled after the shift would make this
    // 3.
    EXPECT_EQ(c->refCount, 2);
    list.RemoveAt(1);
    EXPECT_EQ(list.count, 1);
    EXPECT_EQ(c->refCount, 1);
}

TEST_F(ArrayListTest, IndexOfGoesByIdentityAndRemoveOfAnAbsentObjectChangesNothing) {
    ProbeList list;
    Pointer<Probe> a(new Probe(1)), twin(new Probe(1)), b(new Probe(2));
    list.Add(a);
    list.Add(b);
    list.Add(a);
    EXPECT_EQ(list.IndexOf(a), 0);  // the first of two
    EXPECT_EQ(list.IndexOf(b), 1);
    EXPECT_EQ(list.IndexOf(twin), -1);  // equal contents, another object
    EXPECT_EQ(list.IndexOf(Pointer<Probe>()), -1);
    list.Remove(twin);
    EXPECT_EQ(list.count, 3);
    EXPECT_EQ(twin->refCount, 1);
    // The local handle and slots 0 and 2. Remove below takes out just the first match, so the
    // count falls to 2.
    EXPECT_EQ(a->refCount, 3);
    list.Remove(a);
    EXPECT_EQ(list.count, 2);
    EXPECT_EQ(list.elements[0].get(), b.get());
    EXPECT_EQ(list.elements[1].get(), a.get());
    EXPECT_EQ(a->refCount, 2);
}

TEST_F(ArrayListTest, DestructionReleasesEveryElement) {
    Pointer<Probe> kept(new Probe(1));
    {
        ProbeList list;
        list.Add(kept);
        list.Add(Pointer<Probe>(new Probe(2)));
        EXPECT_EQ(kept->refCount, 2);
    }
    EXPECT_EQ(kept->refCount, 1);
    // Only the second probe had no handle outside the list, so it alone dies with it.
    EXPECT_EQ(Probe::destroyed, 1);
}

}  // namespace
