// The vector and the plain row kernels give the same bytes, for every run
// length and alignment, and touch nothing outside the run.
#include <gtest/gtest.h>

#include <vector>

#include "vantrel/engine/row_blend.h"

using namespace Vantrel;

TEST(RowBlend, VectorKernelMatchesThePlainRule) {
    const uint32_t keeps[] = {0, 1, 0x8000, 0xD000, 0xFFFF, 0x10000};
    const uint32_t colors[] = {0x000000, 0xFFFFFF, 0x4E56DD, 0x1112E3DD};
    uint32_t seed = 12345;
    for (uint32_t keep : keeps)
        for (uint32_t color : colors)
            for (int offset = 0; offset < 4; ++offset)
                for (int count = 0; count <= 21; ++count) {
                    std::vector<uint8_t> input(4 * 32);
                    for (uint8_t& b : input) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
                    std::vector<uint8_t> vec = input, plain = input, rule = input;
                    const BlendTerms terms = makeBlendTerms(color, keep);
                    uint8_t* start = &vec[4 + 4 * offset];
                    blendBlockVector(start, count, 1, 0, terms);
                    blendBlockPortable(&plain[4 + 4 * offset], count, 1, 0, terms);
                    const uint32_t channel[3] = {color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF};
                    for (int i = 0; i < count; ++i)
                        for (int b = 0; b < 3; ++b) {
                            uint8_t& p = rule[4 + 4 * offset + 4 * i + b];
                            p = static_cast<uint8_t>(((p * keep) >> 16) + ((channel[b] * (65536 - keep)) >> 16));
                        }
                    ASSERT_EQ(vec, rule) << "keep " << keep << " count " << count << " offset " << offset;
                    ASSERT_EQ(plain, rule) << "keep " << keep << " count " << count << " offset " << offset;
                }
}
