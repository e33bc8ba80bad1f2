/*
 * Builds the region step by step and fills in memory_ and fd_ last, so an early return leaves
 * valid() false and nothing to unmap.
 */
#include "machine/kernel/shared_region.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace tarn {

SharedRegion::SharedRegion(const char* name, size_t size) : size_(size) {
    if (size == 0) return;
    UniqueFd fd(memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!fd) return;
    // The size is set before the seals, because F_SEAL_GROW would refuse the ftruncate.
    if (ftruncate(fd.get(), static_cast<off_t>(size)) != 0 ||
        fcntl(fd.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0)
        return;
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
    if (p == MAP_FAILED) return;
    memory_ = static_cast<uint8_t*>(p);
    fd_ = std::move(fd);
}

SharedRegion::~SharedRegion() {
    if (memory_ != nullptr) munmap(memory_, size_);
}

}  // namespace tarn
