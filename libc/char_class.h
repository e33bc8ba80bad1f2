// Character classes and case mapping over 7-bit ASCII: only 0..127 are
// characters; every other int is in no class and is mapped to itself.
#pragma once

namespace tarnlibc {

int isascii(int c);
int isdigit(int c);
int isupper(int c);
int islower(int c);
int isalpha(int c);
int isalnum(int c);
int isblank(int c);
int iscntrl(int c);
int isgraph(int c);
int isprint(int c);
int ispunct(int c);
int isspace(int c);
int isxdigit(int c);
int toupper(int c);
int tolower(int c);

}  // namespace tarnlibc
