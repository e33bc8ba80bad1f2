/*
 * Checks the string class through its text, its length and the NUL that ends its buffer. The cases
 * concentrate on positions and counts outside the string, and on calls whose argument is the
 * string itself or points into its buffer.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/cstring.h"

using TarnAPI::CString;

namespace {
// Builds the result from the stored length and not from the NUL, so a wrong length shows up as
// wrong text.
std::string text(const CString& s) { return std::string(s.getBuffer(), static_cast<size_t>(s.getLength())); }
}  // namespace

TEST(CString, ConstructsFromTextLengthAndCopies) {
    EXPECT_EQ(text(CString()), "");
    EXPECT_EQ(CString().getBuffer()[0], '\0');
    EXPECT_EQ(text(CString("hello")), "hello");
    EXPECT_EQ(text(CString("hello", 3)), "hel");
    EXPECT_EQ(text(CString("hi", 10)), "hi");  // never reads past the NUL
    EXPECT_EQ(text(CString(nullptr)), "");
    CString a("abc");
    CString b(a);
    // Both strings are changed after the copy, so a shared buffer would show in one of them.
    b += "d";
    a.remove(0, 1);
    EXPECT_EQ(text(a), "bc");
    EXPECT_EQ(text(b), "abcd");
}

TEST(CString, InsertAtEndsAndMiddle) {
    struct Case {
        const char* start;
        int pos;
        const char* piece;
        const char* expected;
    } cases[] = {
        {"", 0, "x", "x"},        {"abc", 0, "X", "Xabc"},  {"abc", 3, "X", "abcX"}, {"abc", 1, "XY", "aXYbc"},
        {"abc", -4, "X", "Xabc"}, {"abc", 99, "X", "abcX"}, {"abc", 1, "", "abc"},
    };
    // A negative position inserts at the front and one past the end appends.
    for (const Case& c : cases) {
        CString s(c.start);
        s.insert(c.pos, CString(c.piece));
        EXPECT_EQ(text(s), c.expected) << c.start << " @" << c.pos;
        EXPECT_EQ(s.getBuffer()[s.getLength()], '\0');
    }
}

TEST(CString, RemoveAtEndsAndMiddle) {
    struct Case {
        int pos, count;
        const char* expected;
    } cases[] = {
        {0, 1, "bcde"},  {4, 1, "abcd"},   {1, 2, "ade"},   {2, 99, "ab"},
        {5, 1, "abcde"}, {-1, 1, "abcde"}, {0, 0, "abcde"}, {0, 5, ""},
    };
    // A count that is too large is cut to the characters left, while a start outside the text,
    // such as 5 or -1, removes nothing.
    for (const Case& c : cases) {
        CString s("abcde");
        s.remove(c.pos, c.count);
        EXPECT_EQ(text(s), c.expected) << c.pos << "," << c.count;
        EXPECT_EQ(s.getBuffer()[s.getLength()], '\0');
    }
}

TEST(CString, AppendAssignAndSelfUse) {
    CString s;
    for (int i = 0; i < 100; ++i) s += CString("x");
    EXPECT_EQ(s.getLength(), 100);
    CString t("ab");
    t += t;
    EXPECT_EQ(text(t), "abab");
    // The source is also the target: "ab" + "abab" + "ab" gives eight characters. Moving the tail
    // before the piece has been copied would corrupt it.
    t.insert(2, t);
    EXPECT_EQ(text(t),
              "ababab"
              "ab");
    t = t.getBuffer() + 2;  // text from inside its own buffer
    EXPECT_EQ(text(t), "ababab");
    t = t;
    EXPECT_EQ(text(t), "ababab");
    CString u;
    u = t;
    t = "z";
    EXPECT_EQ(text(u), "ababab");
    EXPECT_EQ(text(t), "z");
}
