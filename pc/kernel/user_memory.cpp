#include "user_memory.h"

#include "pc/abi/syscalls.h"
#include "cpu.h"
#include "paging.h"
#include "physical_memory.h"
#include "scheduler.h"
#include "message_path.h"

extern "C" {
uint32_t user_copy(void* dst, const void* src, uint32_t bytes);

// The fix-up table's entries (user_access.S, the probes of
// user_memory.h), from linker.ld.
struct UserAccessFixup {
    uint32_t start, end, resume;
};
extern const UserAccessFixup user_access_fixups[];
extern const UserAccessFixup user_access_fixups_end[];
}

namespace kernel {

namespace {

constexpr uint32_t kPageFault = 14;

}  // namespace

MESSAGE_PATH bool userRangeValid(uint32_t address, uint32_t length, bool write) {
    if (!detail::inUserHalf(address, length)) return false;
    if (length == 0) return true;
    const uint32_t lastPage = (address + (length - 1)) & ~(kPageSize - 1);
    // One byte of every page the range touches, the first at address.
    for (uint32_t at = address;; at = (at & ~(kPageSize - 1)) + kPageSize) {
        if (!(write ? detail::byteWritable(at) : detail::byteReadable(at))) return false;
        if ((at & ~(kPageSize - 1)) == lastPage) return true;
    }
}

MESSAGE_PATH bool copyFromUser(void* dst, uint32_t src, uint32_t length) {
    if (!detail::inUserHalf(src, length)) return false;
    return user_copy(dst, reinterpret_cast<const void*>(src), length) == 0;
}

MESSAGE_PATH bool copyToUser(uint32_t dst, const void* src, uint32_t length) {
    if (!detail::inUserHalf(dst, length)) return false;
    // Within one page the first store faults if any does; over several,
    // every page is tried first so that a failed copy writes nothing.
    if (length != 0 && (dst & ~(kPageSize - 1)) != ((dst + (length - 1)) & ~(kPageSize - 1)) &&
        !userRangeValid(dst, length, true))
        return false;
    return user_copy(reinterpret_cast<void*>(dst), src, length) == 0;
}

bool copyStringFromUser(char* dst, size_t cap, uint32_t src, size_t* length) {
    size_t n = 0;
    uint32_t checkedUpTo = src;  // [src, checkedUpTo) is known readable
    while (n + 1 < cap) {
        const uint32_t at = src + static_cast<uint32_t>(n);
        if (at < src) return false;
        // Checks once a page: a text starting at page offset 0xFFE is checked there and again two
        // bytes later, with 4 KiB pages. The second condition forces the check for the first byte.
        if (at >= checkedUpTo || checkedUpTo == src) {
            if (!userRangeValid(at, 1, false)) return false;
            checkedUpTo = (at & ~(kPageSize - 1)) + kPageSize;
            // Past the topmost page the sum wraps to 0, so the highest address takes its place.
            if (checkedUpTo == 0) checkedUpTo = 0xFFFFFFFFu;
        }
        const char c = *reinterpret_cast<const char*>(at);
        if (c == 0) break;
        dst[n++] = c;
    }
    dst[n] = 0;
    if (length) *length = n;
    return true;
}

bool resumeAtUserAccessFixup(InterruptFrame& frame) {
    if (frame.vector != kPageFault || frame.fromUser() || readCr2() < tarn_pc::USER_BASE) return false;
    for (const UserAccessFixup* f = user_access_fixups; f != user_access_fixups_end; ++f) {
        if (frame.eip >= f->start && frame.eip < f->end) {
            frame.eip = f->resume;
            frame.eax = 1;
            return true;
        }
    }
    return false;
}

}  // namespace kernel
