// The AVX2 kernels: the shared body at eight pixels a register. Built with
// AVX2 enabled for this file alone; they run only where the processor and
// the system have AVX2.
#include <immintrin.h>

#include "vantrel/engine/blend_lanes.h"

namespace Vantrel {

namespace {

struct Lanes256 {
    using Reg = __m256i;
    static constexpr int32_t kPixels = 8;

    static Reg load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void store(uint8_t* p, Reg v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    static Reg words(uint32_t w) { return _mm256_set1_epi32(static_cast<int>(w)); }
    static Reg quads(uint64_t q) { return _mm256_set1_epi64x(static_cast<long long>(q)); }
    static Reg firstPixels(int32_t n) {
        return _mm256_load_si256(reinterpret_cast<const __m256i*>(kFirstPixels.lanes[n]));
    }
    // Unpacking and packing work within each 128-bit half, so the pixels
    // come back in their order.
    static Reg scale(Reg v, Reg keep) {
        const Reg zero = _mm256_setzero_si256();
        const Reg lo = _mm256_mulhi_epu16(_mm256_unpacklo_epi8(v, zero), keep);
        const Reg hi = _mm256_mulhi_epu16(_mm256_unpackhi_epi8(v, zero), keep);
        return _mm256_packus_epi16(lo, hi);
    }
    static Reg addBytes(Reg a, Reg b) { return _mm256_add_epi8(a, b); }
    static Reg bitAnd(Reg a, Reg b) { return _mm256_and_si256(a, b); }
    static Reg bitOr(Reg a, Reg b) { return _mm256_or_si256(a, b); }
    static Reg andNot(Reg a, Reg b) { return _mm256_andnot_si256(a, b); }
    static Reg select(Reg mask, Reg chosen, Reg other) { return _mm256_blendv_epi8(other, chosen, mask); }
};

}  // namespace

const BlendKernels kAvx2BlendKernels = laneKernels<Lanes256>("avx2");

}  // namespace Vantrel
