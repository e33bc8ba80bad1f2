#include "user_memory.h"

#include "pc/abi/syscalls.h"
#include "paging.h"
#include "physical_memory.h"
#include "scheduler.h"
#include "text.h"
#include "message_path.h"

namespace kernel {

MESSAGE_PATH bool userRangeValid(uint32_t address, uint32_t length, bool write) {
    if (address < tarn_pc::USER_BASE) return false;
    if (length == 0) return true;
    const uint32_t last = address + (length - 1);
    if (last < address) return false;
    const Process* p = currentProcess();
    if (!p->isUser()) return false;
    const uint32_t need = kPagePresent | kPageUser | (write ? kPageWritable : 0u);
    for (uint32_t page = address & ~(kPageSize - 1);; page += kPageSize) {
        if ((pageEntry(p->directory, page) & need) != need) return false;
        if (page >= (last & ~(kPageSize - 1))) break;
    }
    return true;
}

MESSAGE_PATH bool copyFromUser(void* dst, uint32_t src, uint32_t length) {
    if (!userRangeValid(src, length, false)) return false;
    memcpy(dst, reinterpret_cast<const void*>(src), length);
    return true;
}

MESSAGE_PATH bool copyToUser(uint32_t dst, const void* src, uint32_t length) {
    if (!userRangeValid(dst, length, true)) return false;
    memcpy(reinterpret_cast<void*>(dst), src, length);
    return true;
}

bool copyStringFromUser(char* dst, size_t cap, uint32_t src, size_t* length) {
    size_t n = 0;
    uint32_t checkedUpTo = src;  // [src, checkedUpTo) is known readable
    while (n + 1 < cap) {
        const uint32_t at = src + static_cast<uint32_t>(n);
        if (at < src) return false;
        if (at >= checkedUpTo || checkedUpTo == src) {
            if (!userRangeValid(at, 1, false)) return false;
            checkedUpTo = (at & ~(kPageSize - 1)) + kPageSize;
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

}  // namespace kernel
