// Random byte streams through the scan-code decoder. Every event must carry
// exactly one of KEYMOD_DOWN and KEYMOD_UP and at most one held-key bit; a
// character is an 8-bit value sign-extended; each queued event is taken
// exactly once and none is left behind (leaks show under the sanitizer).
#include <stdint.h>
#include <stdlib.h>

#include "keyboard/scan_code_decoder.h"

namespace {

constexpr uint32_t kHeldBits = KEYMOD_SHIFT | KEYMOD_ALT | KEYMOD_CTRL | KEYMOD_WIN | KEYMOD_MENU;
constexpr uint32_t kKnownBits = KEYMOD_DOWN | KEYMOD_UP | kHeldBits | KEYMOD_CHAR;

void check(bool condition) {
    if (!condition) abort();
}

int bitCount(uint32_t v) {
    int n = 0;
    for (; v != 0; v &= v - 1) ++n;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ScanCodeDecoder decoder;
    decoder.initialize();
    for (size_t i = 0; i < size; ++i) {
        const int queued = decoder.decode(data[i]);
        check(queued == 0 || queued == 1);
        KeyInfo event;
        KeyInfo* taken = decoder.takeEvent(&event);
        check((taken != nullptr) == (queued == 1));
        check(decoder.takeEvent(&event) == nullptr);
        if (taken == nullptr) continue;

        const uint32_t m = event.modifiers;
        check((m & ~kKnownBits) == 0);
        check(bitCount(m & (KEYMOD_DOWN | KEYMOD_UP)) == 1);
        check(bitCount(m & kHeldBits) <= 1);
        check((m & KEYMOD_DOWN) == ((data[i] & 0x80) == 0 ? KEYMOD_DOWN : 0u));
        check(event.keycode != 0 && event.keycode <= 0xFF);
        if (m & KEYMOD_CHAR) {
            const int32_t c = static_cast<int32_t>(event.charcode);
            check(c >= -128 && c <= 127 && c != 0);
        }
    }
    return 0;
}
