// The two programs tape_demo carries.
#pragma once

// Prints "Hello, Tarn!" (131 characters).
extern const char TAPE_GREETING_PROGRAM[];
// Prints the alphabet up in capitals, a line break, the alphabet down in
// small letters and a line break (140 characters).
extern const char TAPE_ALPHABET_PROGRAM[];
