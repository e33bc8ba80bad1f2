// Prints the shell's console band as it must look, for the browser tests:
// 40 lines of 800 characters, '#' for a lit pixel and '.' for a dark one.
//
//   shell_band INPUT CURSOR MESSAGE
#include <stdio.h>
#include <stdlib.h>

#include "tests/shell/band_drawing.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: shell_band INPUT CURSOR MESSAGE\n");
        return 2;
    }
    const std::vector<uint32_t> band = shelltest::expectedBand(argv[1], atoi(argv[2]), argv[3]);
    for (int y = 0; y < shelltest::kBandHeight; ++y) {
        for (int x = 0; x < shelltest::kBandWidth; ++x) putchar(band[y * shelltest::kBandWidth + x] ? '#' : '.');
        putchar('\n');
    }
    return 0;
}
