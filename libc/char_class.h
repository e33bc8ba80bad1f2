// Character classes and case mapping over 7-bit ASCII: only 0..127 are
// characters; every other int is in no class and is mapped to itself.
//
// Each is one bounds test and one look-up in a table of 256 entries (the
// upper 128 in no class and mapped to themselves), inline so that the
// exported functions are a few instructions each.
#pragma once

namespace tarnlibc {

enum CharClassBit : unsigned {
    CLASS_DIGIT,
    CLASS_UPPER,
    CLASS_LOWER,
    CLASS_ALPHA,
    CLASS_ALNUM,
    CLASS_BLANK,
    CLASS_CONTROL,
    CLASS_GRAPH,
    CLASS_PRINT,
    CLASS_PUNCT,
    CLASS_SPACE,
    CLASS_HEX_DIGIT,
    CLASS_COUNT
};

// For each class, 256 entries of 1 or 0; then the two case maps.
struct CharClassTable {
    unsigned char member[CLASS_COUNT][256];
    unsigned char upper[256];
    unsigned char lower[256];

    static constexpr bool isMember(CharClassBit which, int c) {
        if (c > 127) return false;
        const bool digit = c >= '0' && c <= '9';
        const bool up = c >= 'A' && c <= 'Z';
        const bool low = c >= 'a' && c <= 'z';
        const bool graph = c >= 33 && c <= 126;
        switch (which) {
        case CLASS_DIGIT: return digit;
        case CLASS_UPPER: return up;
        case CLASS_LOWER: return low;
        case CLASS_ALPHA: return up || low;
        case CLASS_ALNUM: return digit || up || low;
        case CLASS_BLANK: return c == '\t' || c == ' ';
        case CLASS_CONTROL: return c <= 31 || c == 127;
        case CLASS_GRAPH: return graph;
        case CLASS_PRINT: return c >= 32 && c <= 126;
        case CLASS_PUNCT: return graph && !(digit || up || low);
        case CLASS_SPACE: return (c >= 9 && c <= 13) || c == ' ';
        case CLASS_HEX_DIGIT: return digit || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
        case CLASS_COUNT: break;
        }
        return false;
    }

    constexpr CharClassTable() : member(), upper(), lower() {
        for (int c = 0; c < 256; ++c) {
            for (unsigned which = 0; which < CLASS_COUNT; ++which)
                member[which][c] = isMember(static_cast<CharClassBit>(which), c) ? 1 : 0;
            upper[c] = static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 32 : c);
            lower[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        }
    }
};

inline constexpr CharClassTable kCharClasses{};

inline bool inTable(int c) { return static_cast<unsigned>(c) < 256u; }

template <CharClassBit B>
inline int hasClass(int c) {
    return inTable(c) ? kCharClasses.member[B][c] : 0;
}

inline int isascii(int c) { return static_cast<unsigned>(c) < 128u ? 1 : 0; }
inline int isdigit(int c) { return hasClass<CLASS_DIGIT>(c); }
inline int isupper(int c) { return hasClass<CLASS_UPPER>(c); }
inline int islower(int c) { return hasClass<CLASS_LOWER>(c); }
inline int isalpha(int c) { return hasClass<CLASS_ALPHA>(c); }
inline int isalnum(int c) { return hasClass<CLASS_ALNUM>(c); }
inline int isblank(int c) { return hasClass<CLASS_BLANK>(c); }
inline int iscntrl(int c) { return hasClass<CLASS_CONTROL>(c); }
inline int isgraph(int c) { return hasClass<CLASS_GRAPH>(c); }
inline int isprint(int c) { return hasClass<CLASS_PRINT>(c); }
inline int ispunct(int c) { return hasClass<CLASS_PUNCT>(c); }
inline int isspace(int c) { return hasClass<CLASS_SPACE>(c); }
inline int isxdigit(int c) { return hasClass<CLASS_HEX_DIGIT>(c); }
inline int toupper(int c) { return inTable(c) ? kCharClasses.upper[c] : c; }
inline int tolower(int c) { return inTable(c) ? kCharClasses.lower[c] : c; }

}  // namespace tarnlibc
