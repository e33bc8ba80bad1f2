/*
 * Checks System::String, the type names of managed objects and the order of their virtual
 * functions. The string tests cover how length is measured and that assignment copies the text.
 * The object tests call through base references to see the overrides, and compare virtual table
 * positions with fixed numbers.
 */
#include "platform/managed/object.h"

#include <gtest/gtest.h>

#include "platform/managed/array_list.h"
#include "platform/managed/event_handler.h"
#include "platform/managed/system_string.h"
#include "tests/forms/virtual_slot.h"

using System::EventArgs;
using System::Object;
using System::String;

namespace {

TEST(StringTest, LengthMinusOneMeasuresTheTextAndAGivenLengthStopsAtANul) {
    EXPECT_EQ(String("Vantrel for GUI", -1).get_Length(), 15);
    EXPECT_EQ(String("Vantrel", 3).get_Length(), 3);
    EXPECT_TRUE(String("Vantrel", 3) == "Van");
    // The array holds five characters around a NUL, so the given 5 is only an upper limit and
    // counting ends after "ab".
    EXPECT_EQ(String("ab\0cd", 5).get_Length(), 2);
    EXPECT_EQ(String(nullptr, -1).get_Length(), 0);
    EXPECT_STREQ(String().get_Chars(), "");
    // UTF-8 is kept byte for byte: U+3000 is three bytes.
    EXPECT_EQ(String("\xE3\x80\x80orz").get_Length(), 6);
}

TEST(StringTest, AssignmentCopiesEvenFromItsOwnText) {
    String s("hello world");
    // The source points six characters into the buffer being replaced, so the text has to be
    // copied before that buffer is freed or overwritten.
    s = s.get_Chars() + 6;
    EXPECT_TRUE(s == "world");
    String t;
    t = s;
    s = "changed";
    EXPECT_TRUE(t == "world");
    String& alias = t;
    t = alias;
    EXPECT_TRUE(t == "world");
}

TEST(ObjectTest, TypeNamesAndToString) {
    Object o;
    EventArgs e;
    // Going through an Object reference makes the result depend on virtual dispatch, not on the
    // static type.
    Object& asObject = e;
    EXPECT_TRUE(o.get_TypeName() == "System.Object");
    EXPECT_TRUE(asObject.get_TypeName() == "System.EventArgs");
    EXPECT_TRUE(asObject.ToString() == "System.EventArgs");
    EXPECT_EQ(o.refCount, 0);
    System::Collections::ArrayList<int> list;
    EXPECT_TRUE(static_cast<Object&>(list).ToString() == "System.Collections.ArrayList");
}

TEST(ObjectTest, VirtualOperationsKeepTheirOrder) {
    typedef System::Collections::ArrayList<System::Pointer<Object> > List;
    struct Case {
        const char* name;
        long slot;
        long expected;
    };
    // An override keeps its base's slot, so EventArgs::get_TypeName stays at 0. Functions a class
    // adds follow Object's slots 0 to 3 and start at 4.
    const Case cases[] = {
        {"Object::get_TypeName", virtualSlot(&Object::get_TypeName), 0},
        {"Object::ToString", virtualSlot(&Object::ToString), 1},
        {"EventArgs::get_TypeName", virtualSlot(&EventArgs::get_TypeName), 0},
        {"ArrayList::Add", virtualSlot(&List::Add), 4},
        {"ArrayList::RemoveAt", virtualSlot(&List::RemoveAt), 5},
        {"ArrayList::Remove", virtualSlot(&List::Remove), 6},
        {"ArrayList::IndexOf", virtualSlot(&List::IndexOf), 7},
        {"EventHandlerBase::Invoke", virtualSlot(&System::EventHandlerBase::Invoke), 4},
    };
    for (const Case& c : cases) EXPECT_EQ(c.slot, c.expected) << c.name;
}

}  // namespace
