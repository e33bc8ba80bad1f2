#include "vantrel/engine/run_compositor.h"

namespace Vantrel {

namespace {

constexpr int32_t kViewSize = 256;

}  // namespace

bool RunCompositor::enter(uint16_t index, int32_t chunk) {
    uint16_t* list = lists_[chunk];
    int32_t k = listed_[chunk]++;
    const bool last = k == 0 || list[k - 1] < index;
    for (; k > 0 && list[k - 1] > index; --k) list[k] = list[k - 1];
    list[k] = index;
    return last;
}

int32_t RunCompositor::leave(uint16_t index, int32_t chunk) {
    uint16_t* list = lists_[chunk];
    const int32_t n = listed_[chunk];
    int32_t kept = 0;
    for (int32_t k = 0; k < n; ++k) {
        const uint16_t v = list[k];
        list[kept] = v;
        kept += v != index;
    }
    listed_[chunk] = kept;
    return kept;
}

void RunCompositor::compose(const ViewBlock* rects, int32_t count, RowSink& sink) {
    // Every rectangle enters on its top row and leaves on the row below
    // its last: the events, ordered by row by counting, those that leave
    // a row before those that enter it.
    int32_t starts[2 * (kViewSize + 1) + 1] = {};
    for (int32_t i = 0; i < count; ++i) {
        ++starts[2 * rects[i].y1 + 1];
        ++starts[2 * rects[i].y0 + 2];
    }
    for (int32_t k = 0; k < 2 * (kViewSize + 1); ++k) starts[k + 1] += starts[k];
    for (int32_t i = 0; i < count; ++i) {
        events_[starts[2 * rects[i].y1]++] = static_cast<uint16_t>(i);
        events_[starts[2 * rects[i].y0 + 1]++] = static_cast<uint16_t>(i | kEnters);
    }
    const int32_t events = 2 * count;

    // The row's chunks lie at the view's chunks: with the view's first
    // pixel `shift` bytes past a 64-byte boundary, the row starts as far
    // into the first chunk and a seventeenth chunk takes its end.
    const BlendKernels& kernels = blendKernels();
    uint8_t* view = sink.view();
    const int32_t shift = view != nullptr ? static_cast<int32_t>(reinterpret_cast<uintptr_t>(view) & 63) : 0;
    skew_ = shift / 4;
    const int32_t chunks = shift != 0 ? kChunks : kChunks - 1;
    uint8_t* row = line_ + shift;
    for (int32_t c = 0; c < chunks; ++c) {
        listed_[c] = 0;
        kernels.composeChunk(line_ + 64 * c, 16 * c - skew_, rects, lists_[c], 0);
    }

    int32_t e = 0;
    int32_t y = 0;
    while (y < kViewSize) {
        // This row's events. A rectangle that enters last in drawing order
        // among a chunk's is blended over the chunk as it is; a chunk left
        // with no rectangle is white again; any other chunk is worked out
        // again from its list once the row's events are in.
        uint32_t dirty = 0;
        for (; e < events; ++e) {
            const uint16_t event = events_[e];
            const uint16_t i = event & ~kEnters;
            const ViewBlock& r = rects[i];
            const bool enters = (event & kEnters) != 0;
            if ((enters ? r.y0 : r.y1) != y) break;
            for (uint32_t bits = chunksOf(r); bits != 0; bits &= bits - 1) {
                const int32_t c = __builtin_ctz(bits);
                uint8_t* chunk = line_ + 64 * c;
                if (enters) {
                    if (enter(i, c))
                        kernels.blendChunk(chunk, 16 * c - skew_, rects, &i, 1);
                    else
                        dirty |= 1u << c;
                } else if (leave(i, c) == 0) {
                    kernels.composeChunk(chunk, 16 * c - skew_, rects, nullptr, 0);
                } else {
                    dirty |= 1u << c;
                }
            }
        }
        for (; dirty != 0; dirty &= dirty - 1) {
            const int32_t c = __builtin_ctz(dirty);
            kernels.composeChunk(line_ + 64 * c, 16 * c - skew_, rects, lists_[c], listed_[c]);
        }
        // The row holds down to the next row where a rectangle starts or ends.
        int32_t next = kViewSize;
        if (e < events) {
            const uint16_t event = events_[e];
            const ViewBlock& r = rects[event & ~kEnters];
            next = (event & kEnters) != 0 ? r.y0 : r.y1;
            if (next > kViewSize) next = kViewSize;
        }
        sink.takeRepeatedRow(y, next - y, row);
        y = next;
    }
}

}  // namespace Vantrel
