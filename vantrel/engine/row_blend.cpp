// The colour terms, and the choice of kernel set: what the processor and
// the system run is read once with CPUID (and XGETBV for the registers the
// system saves), and each set is completed from the narrower ones.
#include "vantrel/engine/row_blend.h"

#if defined(VANTREL_SSE2_KERNELS)
#include <cpuid.h>
#endif

#include "vantrel/engine/blend_kernel_sets.h"

namespace Vantrel {

BlendTerms makeBlendTerms(uint32_t color, uint32_t keep) {
    const uint32_t weight = kFullKeep - keep;
    BlendTerms t;
    t.keep = keep;
    t.blue = static_cast<uint8_t>(((color & 0xFF) * weight) >> 16);
    t.green = static_cast<uint8_t>((((color >> 8) & 0xFF) * weight) >> 16);
    t.red = static_cast<uint8_t>((((color >> 16) & 0xFF) * weight) >> 16);
    return t;
}

namespace {

// The instruction sets the kernels use that this processor and its system run.
struct ProcessorSets {
    bool sse2 = false, avx2 = false, avx512 = false;
};

#if defined(VANTREL_WIDE_KERNELS)

// The register state the system saves and restores (XCR0), where the
// system has enabled XGETBV (CPUID.1:ECX bit 27); 0 elsewhere.
uint32_t savedRegisterState(uint32_t leaf1Ecx) {
    if ((leaf1Ecx & (1u << 27)) == 0) return 0;
    uint32_t low, high;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return low;
}

#endif

#if defined(VANTREL_SSE2_KERNELS)

ProcessorSets readProcessorSets() {
    ProcessorSets sets;
    uint32_t a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return sets;
    sets.sse2 = (d & (1u << 26)) != 0;
#if defined(VANTREL_WIDE_KERNELS)
    const uint32_t leaf1Ecx = c;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return sets;
    const uint32_t state = savedRegisterState(leaf1Ecx);
    // AVX2 needs the SSE and AVX halves saved (bits 1, 2); AVX-512 also the
    // mask registers and both upper parts of the 512-bit registers (5, 6, 7).
    // Leaf 7 EBX: bit 5 AVX2, 16 AVX-512F, 30 BW, 31 VL.
    sets.avx2 = sets.sse2 && (b & (1u << 5)) != 0 && (state & 0x06u) == 0x06u;
    const uint32_t avx512 = (1u << 16) | (1u << 30) | (1u << 31);
    sets.avx512 = sets.avx2 && (b & avx512) == avx512 && (state & 0xE6u) == 0xE6u;
#endif
    return sets;
}

#else

ProcessorSets readProcessorSets() { return {}; }

#endif

// Entries the wider set lacks come from the narrower one.
BlendKernels over(const BlendKernels& narrower, const BlendKernels& wider) {
    BlendKernels k = wider;
    if (k.blendBlock == nullptr) k.blendBlock = narrower.blendBlock;
    if (k.blendRunPadded == nullptr) k.blendRunPadded = narrower.blendRunPadded;
    if (k.blendViewBlocks == nullptr) k.blendViewBlocks = narrower.blendViewBlocks;
    if (k.blendRowSpans == nullptr) k.blendRowSpans = narrower.blendRowSpans;
    if (k.composeRowInPlace == nullptr) k.composeRowInPlace = narrower.composeRowInPlace;
    if (k.spreadViewRow == nullptr) k.spreadViewRow = narrower.spreadViewRow;
    if (k.clearViewRows == nullptr) k.clearViewRows = narrower.clearViewRows;
    return k;
}

// The complete sets this processor runs, narrowest first.
struct KernelSets {
    BlendKernels sets[4];
    int32_t count = 0;
    bool widest = false;

    KernelSets() {
        sets[count++] = kPortableBlendKernels;
        const ProcessorSets has = readProcessorSets();
#if defined(VANTREL_SSE2_KERNELS)
        if (has.sse2) add(kSse2BlendKernels);
#endif
#if defined(VANTREL_WIDE_KERNELS)
        if (has.avx2) add(kAvx2BlendKernels);
        if (has.avx512) {
            add(kAvx512BlendKernels);
            widest = true;
        }
#endif
        (void)has;
    }
    void add(const BlendKernels& wider) {
        sets[count] = over(sets[count - 1], wider);
        ++count;
    }
};

const KernelSets& kernelSets() {
    static const KernelSets sets;
    return sets;
}

// The set in use: the widest, unless a benchmark has put another.
const BlendKernels* inUse = nullptr;

const BlendKernels& chosen() {
    if (inUse == nullptr) inUse = &kernelSets().sets[kernelSets().count - 1];
    return *inUse;
}

}  // namespace

const BlendKernels& blendKernels() { return chosen(); }

int32_t blendKernelSetCount() { return kernelSets().count; }

const BlendKernels& blendKernelSet(int32_t index) { return kernelSets().sets[index]; }

void useBlendKernelSet(int32_t index) {
    if (index >= 0 && index < kernelSets().count) inUse = &kernelSets().sets[index];
}

bool hasWidestBlend() { return kernelSets().widest; }

void blendBlock(uint8_t* first, int32_t count, int32_t rows, int32_t stride, const BlendTerms& terms) {
    chosen().blendBlock(first, count, rows, stride, terms);
}

void blendRunPadded(uint8_t* first, int32_t count, const BlendTerms& terms) {
    chosen().blendRunPadded(first, count, terms);
}

void blendViewBlocks(uint8_t* rows, const ViewBlock* blocks, const uint16_t* order, int32_t count, int32_t top,
                     int32_t bottom) {
    chosen().blendViewBlocks(rows, blocks, order, count, top, bottom);
}

void blendRowSpans(uint8_t* row, const ViewBlock* blocks, const uint16_t* order, int32_t count) {
    chosen().blendRowSpans(row, blocks, order, count);
}

bool composeRowInPlace(uint8_t* row, const ViewBlock* blocks, const uint16_t* order, int32_t count) {
    const BlendKernels& k = chosen();
    if (k.composeRowInPlace == nullptr) return false;
    k.composeRowInPlace(row, blocks, order, count);
    return true;
}

void spreadViewRow(uint8_t* first, const uint8_t* row, int32_t rows) { chosen().spreadViewRow(first, row, rows); }

void clearViewRows(uint8_t* first, int32_t rows) { chosen().clearViewRows(first, rows); }

}  // namespace Vantrel
