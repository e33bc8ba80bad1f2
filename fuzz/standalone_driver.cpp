// Runs a fuzz target without libFuzzer: a fixed number of pseudo-random
// inputs of varying length from a fixed seed, so every run is the same.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
    const long runs = argc > 1 ? strtol(argv[1], nullptr, 10) : 10000;
    uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&state]() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    std::vector<uint8_t> input;
    for (long run = 0; run < runs; ++run) {
        const size_t size = next() % 512;
        input.resize(size);
        for (size_t i = 0; i < size; ++i) input[i] = static_cast<uint8_t>(next());
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    printf("%ld inputs run\n", runs);
    return 0;
}
