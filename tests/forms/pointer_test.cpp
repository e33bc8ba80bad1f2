/*
 * Checks the counting handle Pointer: copies raise the count, release and reassignment lower it,
 * and the object is deleted when it reaches zero. Probe's destruction counter shows when deletion
 * happens, while the tests read the count through raw pointers kept beside the handles. The
 * remaining cases cover conversion between base and derived handles, types without a count of
 * their own, and access through an empty handle.
 */
#include "platform/managed/pointer.h"

#include <gtest/gtest.h>

#include "tests/forms/managed_probe.h"

using System::Object;
using System::Pointer;

// The header only declares this static member, so a program that uses it needs one definition.
int Probe::destroyed = 0;

namespace {

class PointerTest : public ::testing::Test {
protected:
    // The counter is static and outlives a test, so each test has to start it from zero.
    void SetUp() override { Probe::destroyed = 0; }
};

struct Derived : Probe {
    Derived() : Probe(7) {}
};

TEST_F(PointerTest, HandlesShareTheObjectsOwnCountAndTheLastOneDeletes) {
    Probe* p = new Probe(1);
    {
        Pointer<Probe> a(p);
        EXPECT_EQ(a.refCount, &p->refCount);
        EXPECT_FALSE(a.ownsCount);
        EXPECT_EQ(p->refCount, 1);
        {
            Pointer<Probe> b(a);
            // Starting empty and then assigning covers copy assignment beside b's copy
            // construction: a, b and c make the count 3.
            Pointer<Probe> c;
            c = a;
            EXPECT_EQ(p->refCount, 3);
            EXPECT_EQ(b->id, 1);
            EXPECT_EQ((*c).id, 1);
        }
        EXPECT_EQ(p->refCount, 1);
        EXPECT_EQ(Probe::destroyed, 0);
    }
    EXPECT_EQ(Probe::destroyed, 1);
}

TEST_F(PointerTest, ReleaseEmptiesTheHandleAndAnEmptyHandleReleasesNothing) {
    Pointer<Probe> a(new Probe());
    a.release();
    EXPECT_EQ(a.get(), nullptr);
    EXPECT_EQ(a.refCount, nullptr);
    EXPECT_EQ(Probe::destroyed, 1);
    a.release();
    Pointer<Probe> none(static_cast<Probe*>(nullptr));
    EXPECT_EQ(none.refCount, nullptr);
    EXPECT_EQ(Probe::destroyed, 1);
}

TEST_F(PointerTest, ReassignmentReleasesTheOldObjectAndSelfAssignmentChangesNothing) {
    Probe* first = new Probe(1);
    Probe* second = new Probe(2);
    Pointer<Probe> a(first);
    Pointer<Probe>& alias = a;
    a = alias;
    // Assigning the raw pointer already held must neither delete the object nor count it twice, so
    // the count stays 1.
    a = first;
    EXPECT_EQ(first->refCount, 1);
    a = second;
    EXPECT_EQ(Probe::destroyed, 1);
    EXPECT_EQ(second->refCount, 1);
    // The new object is taken before the old one goes, even when the old
    // handle holds the only reference to the one that holds the new.
    Pointer<Probe> b(second);
    a = b;
    // Here a and b both hold second, at count 2. Emptying a leaves 1, and emptying b below deletes
    // it as the second destruction.
    a = Pointer<Probe>();
    EXPECT_EQ(second->refCount, 1);
    b = static_cast<Probe*>(nullptr);
    EXPECT_EQ(Probe::destroyed, 2);
}

TEST_F(PointerTest, DerivedHandlesConvertToBaseHandlesSharingOneCount) {
    Derived* d = new Derived();
    Pointer<Derived> derived(d);
    Pointer<Object> base(derived);
    EXPECT_EQ(d->refCount, 2);
    // The count falls from 2 to 1, so base alone keeps the object alive.
    derived.release();
    EXPECT_EQ(Probe::destroyed, 0);
    Pointer<Probe> back = System::StaticCast<Probe>(base);
    EXPECT_EQ(back->id, 7);
    base.release();
    back.release();
    EXPECT_EQ(Probe::destroyed, 1);  // through the virtual destructor
}

TEST_F(PointerTest, AnythingThatIsNotAnObjectGetsACountWordOfItsOwn) {
    Pointer<int> a(new int(5));
    EXPECT_TRUE(a.ownsCount);
    Pointer<int> b(a);
    EXPECT_EQ(*a.refCount, 2);
    EXPECT_EQ(*b, 5);
    // This takes the separate count from 2 to 1, so b must still be able to read the int.
    a.release();
    EXPECT_EQ(*b, 5);
    // ASan checks that the count word and the int go with the last handle.
}

TEST_F(PointerTest, MemberAccessThroughAnEmptyHandleEndsTheProgram) {
    Pointer<Probe> empty;
    EXPECT_EQ(empty.get(), nullptr);  // reading the raw pointer is allowed
    // The statement runs in a child process, so its exit leaves this test running and the second
    // form of access can be checked too.
    EXPECT_EXITS_WITH_LINE(empty->id = 1, "^ERROR: \\[Pointer\\] null reference exception\n$");
    EXPECT_EXITS_WITH_LINE((*empty).id = 1, "^ERROR: \\[Pointer\\] null reference exception\n$");
}

}  // namespace
