// Every row kernel gives the bytes of the plain rule, for every run length
// and alignment, and touches nothing outside the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "vantrel/engine/row_blend.h"

using namespace Vantrel;

namespace {

using Kernel = void (*)(uint8_t* first, int32_t count, const BlendTerms& terms);

// Every kernel set this build has and this processor runs, complete.
std::vector<const BlendKernels*> kernelSets() {
    std::vector<const BlendKernels*> sets;
    for (int32_t i = 0; i < blendKernelSetCount(); ++i) sets.push_back(&blendKernelSet(i));
    return sets;
}

// Two rows of a block kernel, 32 pixels apart.
const BlendKernels* gSet = nullptr;
void twoRows(uint8_t* first, int32_t count, const BlendTerms& terms) {
    gSet->blendBlock(first, count, 2, 4 * 32, terms);
}
void padded(uint8_t* first, int32_t count, const BlendTerms& terms) { gSet->blendRunPadded(first, count, terms); }

void expectKernelFollowsTheRule(Kernel kernel, const char* name, bool opaque) {
    const uint32_t keeps[] = {0, 1, 0x8000, 0xD000, 0xFFFF, 0x10000};
    const uint32_t colors[] = {0x000000, 0xFFFFFF, 0x4E56DD, 0x1112E3DD};
    uint32_t seed = 12345;
    for (uint32_t keep : keeps)
        for (uint32_t color : colors)
            for (int offset = 0; offset < 4; ++offset)
                for (int count = 0; count <= 21; ++count) {
                    // Two rows of 32 pixels; the run starts `offset` pixels into each.
                    std::vector<uint8_t> input(4 * 64);
                    for (size_t i = 0; i < input.size(); ++i) {
                        seed = seed * 1103515245u + 12345u;
                        input[i] = (opaque && i % 4 == 3) ? 0xFF : static_cast<uint8_t>(seed >> 24);
                    }
                    std::vector<uint8_t> got = input, rule = input;
                    const BlendTerms terms = makeBlendTerms(color, keep);
                    kernel(&got[4 + 4 * offset], count, terms);
                    const uint32_t channel[3] = {color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF};
                    const int rows = opaque ? 1 : 2;
                    for (int r = 0; r < rows; ++r)
                        for (int i = 0; i < count; ++i)
                            for (int b = 0; b < 3; ++b) {
                                uint8_t& p = rule[4 * 32 * r + 4 + 4 * offset + 4 * i + b];
                                p = static_cast<uint8_t>(((p * keep) >> 16) + ((channel[b] * (65536 - keep)) >> 16));
                            }
                    ASSERT_EQ(got, rule) << name << " keep " << keep << " count " << count << " offset " << offset;
                }
}

}  // namespace

// The set in use is the last one the processor runs, and names the
// instruction set it is built for.
TEST(RowBlend, TheWidestSetIsInUse) {
    const std::vector<const BlendKernels*> sets = kernelSets();
    ASSERT_GE(sets.size(), 1u);
    EXPECT_STREQ(sets.front()->name, "plain");
    EXPECT_EQ(&blendKernels(), sets.back());
    EXPECT_EQ(hasWidestBlend(), std::string(sets.back()->name) == "avx512");
    EXPECT_EQ(hasWidestBlend(), sets.back()->composeRowInPlace != nullptr);
    for (const BlendKernels* set : sets) {
        EXPECT_NE(set->blendBlock, nullptr) << set->name;
        EXPECT_NE(set->blendRunPadded, nullptr) << set->name;
        EXPECT_NE(set->blendViewBlocks, nullptr) << set->name;
        EXPECT_NE(set->blendRowSpans, nullptr) << set->name;
        EXPECT_NE(set->spreadViewRow, nullptr) << set->name;
        EXPECT_NE(set->clearViewRows, nullptr) << set->name;
    }
}

TEST(RowBlend, BlockKernelsFollowThePlainRule) {
    for (const BlendKernels* set : kernelSets()) {
        gSet = set;
        expectKernelFollowsTheRule(twoRows, set->name, false);
    }
}

// The padded kernels may run past the run (the test rows leave room) but
// must put back every byte they do not blend.
TEST(RowBlend, PaddedKernelsFollowThePlainRule) {
    for (const BlendKernels* set : kernelSets()) {
        gSet = set;
        expectKernelFollowsTheRule(padded, set->name, true);
    }
}

namespace {

using ViewKernel = void (*)(uint8_t*, const ViewBlock*, const uint16_t*, int32_t, int32_t, int32_t);

// A view-block kernel blends exactly the block's pixels in the given rows,
// in list order, for runs at both view edges and of every width up to 90
// (one to six 64-byte chunks, one to six register groups, and their ends).
void expectViewKernelFollowsTheRule(ViewKernel kernel, const char* name) {
    const int32_t starts[] = {0, 1, 5, 100, 166, 216, 240, 247, 248, 251, 252, 253, 255};
    const uint32_t keeps[] = {0xD000, 0x10000};
    const int32_t top = 2, bottom = 6;  // of an 8-row view band
    uint32_t seed = 777;
    for (uint32_t keep : keeps)
        for (int32_t x0 : starts)
            for (int32_t count = 1; x0 + count <= 256 && count <= 90; ++count) {
                // Two overlapping blocks, the second cut by the rows.
                ViewBlock blocks[2];
                blocks[0] = {static_cast<int16_t>(x0), static_cast<int16_t>(x0 + count), 1, 4,
                             makeBlendTerms(0x4E56DD, keep)};
                blocks[1] = {static_cast<int16_t>(x0), static_cast<int16_t>(x0 + count), 3, 8,
                             makeBlendTerms(0x1112E3DD, keep)};
                const uint16_t order[] = {1, 0};
                // The view at a byte offset in a larger buffer: 0, or 1 for a
                // view whose pixels are not at multiples of 4. Bytes around
                // the view must not change.
                for (size_t offset : {size_t{0}, size_t{1}}) {
                    std::vector<uint8_t> got(8 * kViewRowBytes + 64);
                    for (size_t i = 0; i < got.size(); ++i) {
                        seed = seed * 1103515245u + 12345u;
                        got[i] = (i + 4 - offset) % 4 == 3 ? 0xFF : static_cast<uint8_t>(seed >> 24);
                    }
                    std::vector<uint8_t> rule = got;
                    for (uint16_t b : order) {
                        const ViewBlock& v = blocks[b];
                        const uint32_t color = b == 0 ? 0x4E56DDu : 0x1112E3DDu;
                        const uint32_t channel[3] = {color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF};
                        for (int32_t y = v.y0 > top ? v.y0 : top; y < (v.y1 < bottom ? v.y1 : bottom); ++y)
                            for (int32_t x = v.x0; x < v.x1; ++x)
                                for (int c = 0; c < 3; ++c) {
                                    uint8_t& p = rule[offset + static_cast<size_t>(y * kViewRowBytes + 4 * x + c)];
                                    p = static_cast<uint8_t>(((p * keep) >> 16) +
                                                             ((channel[c] * (65536 - keep)) >> 16));
                                }
                    }
                    kernel(got.data() + offset + top * kViewRowBytes, blocks, order, 2, top, bottom);
                    ASSERT_EQ(got, rule) << name << " keep " << keep << " x0 " << x0 << " count " << count << " offset "
                                         << offset;
                }
            }
}

}  // namespace

TEST(RowBlend, ViewBlockKernelsFollowThePlainRule) {
    for (const BlendKernels* set : kernelSets()) expectViewKernelFollowsTheRule(set->blendViewBlocks, set->name);
}

namespace {

// Row-span kernels on a padded opaque row: three overlapping spans in list
// order, at both ends of the row and of every width up to 40; nothing
// outside the spans changes, the padding included.
void expectRowSpansFollowTheRule(void (*kernel)(uint8_t*, const ViewBlock*, const uint16_t*, int32_t),
                                 const char* name) {
    const int32_t starts[] = {0, 3, 17, 216, 240, 248, 252, 255};
    const uint32_t colors[] = {0x4E56DD, 0x1112E3DD, 0x000000};
    uint32_t seed = 99;
    for (uint32_t keep : {0xD000u, 0x10000u})
        for (int32_t x0 : starts)
            for (int32_t count = 1; x0 + count <= 256 && count <= 40; ++count) {
                ViewBlock blocks[3];
                blocks[0] = {static_cast<int16_t>(x0), static_cast<int16_t>(x0 + count), 0, 1,
                             makeBlendTerms(colors[0], keep)};
                const int32_t x1 = x0 + count / 2;
                blocks[1] = {static_cast<int16_t>(x1), static_cast<int16_t>(x0 + count), 0, 1,
                             makeBlendTerms(colors[1], keep)};
                blocks[2] = {0, static_cast<int16_t>(x0 + 1), 0, 1, makeBlendTerms(colors[2], keep)};
                const uint16_t order[] = {2, 0, 1};
                std::vector<uint8_t> got(256 * 4 + kRunPadBytes);
                for (size_t i = 0; i < got.size(); ++i) {
                    seed = seed * 1103515245u + 12345u;
                    got[i] = i % 4 == 3 ? 0xFF : static_cast<uint8_t>(seed >> 24);
                }
                std::vector<uint8_t> rule = got;
                for (uint16_t b : order) {
                    const uint32_t channel[3] = {colors[b] & 0xFF, (colors[b] >> 8) & 0xFF, (colors[b] >> 16) & 0xFF};
                    for (int32_t x = blocks[b].x0; x < blocks[b].x1; ++x)
                        for (int c = 0; c < 3; ++c) {
                            uint8_t& p = rule[static_cast<size_t>(4 * x + c)];
                            p = static_cast<uint8_t>(((p * keep) >> 16) + ((channel[c] * (65536 - keep)) >> 16));
                        }
                }
                kernel(got.data(), blocks, order, 3);
                ASSERT_EQ(got, rule) << name << " keep " << keep << " x0 " << x0 << " count " << count;
            }
}

}  // namespace

TEST(RowBlend, RowSpanKernelsFollowThePlainRule) {
    for (const BlendKernels* set : kernelSets()) expectRowSpansFollowTheRule(set->blendRowSpans, set->name);
}

// A row spread over view rows, and a clear, land in exactly those rows,
// byte for byte, wherever the view starts against the cache lines.
TEST(RowBlend, SpreadRowAndClearWriteExactlyTheRows) {
    for (const BlendKernels* set : kernelSets()) {
        std::vector<uint8_t> row(kViewRowBytes);
        for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i * 7 + 3);
        const std::vector<uint8_t> white(kViewRowBytes, 0xFF);
        for (bool clear : {false, true})
            for (size_t offset : {0, 4, 17, 60})
                for (int32_t rows : {1, 2, 5}) {
                    std::vector<uint8_t> buffer(8 * kViewRowBytes + 128, 0x5A);
                    // The view's first row at `offset` bytes past a 64-byte boundary.
                    const size_t start = (64 - reinterpret_cast<uintptr_t>(buffer.data()) % 64) % 64 + offset;
                    uint8_t* view = buffer.data() + start;
                    if (clear)
                        set->clearViewRows(view + kViewRowBytes, rows);
                    else
                        set->spreadViewRow(view + kViewRowBytes, row.data(), rows);
                    const std::vector<uint8_t>& expected = clear ? white : row;
                    for (size_t i = 0; i < buffer.size(); ++i) {
                        const bool inside = i >= start + kViewRowBytes && i < start + (1 + rows) * kViewRowBytes;
                        ASSERT_EQ(buffer[i], inside ? expected[(i - start) % kViewRowBytes] : 0x5A)
                            << set->name << (clear ? " clear" : " spread") << " offset " << offset << " rows "
                            << rows << " byte " << i;
                    }
                }
    }
}

// A row drawn in place starts white and takes the spans in list order,
// overlaps and both row ends included; the rows around it keep every
// byte. Without the kernel nothing is written at all.
TEST(RowBlend, RowInPlaceWritesOnlyItsRow) {
    const uint32_t colors[] = {0x4E56DD, 0x1112E3DD, 0x000000};
    for (uint32_t keep : {0xD000u, 0x10000u})
        for (int32_t x0 : {0, 5, 16, 200, 241, 255}) {
            const int32_t x1 = x0 + (256 - x0 < 30 ? 256 - x0 : 30);
            ViewBlock blocks[3] = {
                {static_cast<int16_t>(x0), static_cast<int16_t>(x1), 0, 1, makeBlendTerms(colors[0], keep)},
                {static_cast<int16_t>((x0 + x1) / 2), 256, 0, 1, makeBlendTerms(colors[1], keep)},
                {0, static_cast<int16_t>(x0 + 1), 0, 1, makeBlendTerms(colors[2], keep)}};
            const uint16_t order[] = {2, 0, 1};
            std::vector<uint8_t> got(3 * kViewRowBytes, 0x5A);
            std::vector<uint8_t> rule = got;
            if (!composeRowInPlace(got.data() + kViewRowBytes, blocks, order, 3)) {
                ASSERT_EQ(got, rule) << "wrote without the kernel";
                GTEST_SKIP() << "no AVX-512 on this processor or build";
            }
            uint8_t* row = rule.data() + kViewRowBytes;
            std::fill(row, row + kViewRowBytes, uint8_t{0xFF});
            for (uint16_t b : order) {
                const uint32_t channel[3] = {colors[b] & 0xFF, (colors[b] >> 8) & 0xFF, (colors[b] >> 16) & 0xFF};
                for (int32_t x = blocks[b].x0; x < blocks[b].x1; ++x)
                    for (int c = 0; c < 3; ++c) {
                        uint8_t& p = row[4 * x + c];
                        p = static_cast<uint8_t>(((p * keep) >> 16) + ((channel[c] * (65536 - keep)) >> 16));
                    }
            }
            ASSERT_EQ(got, rule) << "keep " << keep << " x0 " << x0;
        }
}
