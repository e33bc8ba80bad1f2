// Character classes from one table of class bits for the 128 characters.
#include "libc/char_class.h"

namespace tarnlibc {

namespace {

// Letters and alphanumerics need no bit of their own, because has() accepts a mask of several
// classes.
enum ClassBit : unsigned short {
    kDigit = 1 << 0,
    kUpper = 1 << 1,
    kLower = 1 << 2,
    kBlank = 1 << 3,
    kControl = 1 << 4,
    kGraph = 1 << 5,
    kPrint = 1 << 6,
    kPunct = 1 << 7,
    kSpace = 1 << 8,
    kHexDigit = 1 << 9,
};

// For example, 'A' collects kUpper, kHexDigit, kGraph and kPrint, which is 0x262, while a tab
// collects kBlank, kControl and kSpace.
constexpr unsigned short classesOf(int c) {
    unsigned short bits = 0;
    if (c >= '0' && c <= '9') bits |= kDigit | kHexDigit;
    if (c >= 'A' && c <= 'Z') bits |= kUpper;
    if (c >= 'a' && c <= 'z') bits |= kLower;
    if ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')) bits |= kHexDigit;
    if (c == '\t' || c == ' ') bits |= kBlank;
    if (c <= 31 || c == 127) bits |= kControl;
    if (c >= 33 && c <= 126) bits |= kGraph;
    if (c >= 32 && c <= 126) bits |= kPrint;
    // This reads the digit and letter bits, so it must stay below the lines that set them.
    if (c >= 33 && c <= 126 && !(bits & (kDigit | kUpper | kLower))) bits |= kPunct;
    if ((c >= 9 && c <= 13) || c == ' ') bits |= kSpace;
    return bits;
}

struct ClassTable {
    unsigned short bits[128];
    constexpr ClassTable() : bits() {
        for (int c = 0; c < 128; ++c) bits[c] = classesOf(c);
    }
};

// Being constexpr, the table is filled at compile time and needs no start-up code.
constexpr ClassTable kTable;

int has(int c, unsigned short mask) {
    // The bounds test must come before the look-up: -1, for example, would index before the table.
    if (c < 0 || c > 127) return 0;
    // One matching bit is enough, and the result is brought down to 1 even where the bit is 256.
    return (kTable.bits[c] & mask) != 0 ? 1 : 0;
}

}  // namespace

int isascii(int c) { return c >= 0 && c <= 127 ? 1 : 0; }
int isdigit(int c) { return has(c, kDigit); }
int isupper(int c) { return has(c, kUpper); }
int islower(int c) { return has(c, kLower); }
int isalpha(int c) { return has(c, kUpper | kLower); }
int isalnum(int c) { return has(c, kDigit | kUpper | kLower); }
int isblank(int c) { return has(c, kBlank); }
int iscntrl(int c) { return has(c, kControl); }
int isgraph(int c) { return has(c, kGraph); }
int isprint(int c) { return has(c, kPrint); }
int ispunct(int c) { return has(c, kPunct); }
int isspace(int c) { return has(c, kSpace); }
int isxdigit(int c) { return has(c, kHexDigit); }
int toupper(int c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }
int tolower(int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

}  // namespace tarnlibc
