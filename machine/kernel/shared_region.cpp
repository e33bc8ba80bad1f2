/*
 * Creates, sizes, seals and maps a memfd in the constructor; a failed step leaves fd_ at -1 and
 * memory_ null, so valid() is false.
 */
#include "machine/kernel/shared_region.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace tarn {

SharedRegion::SharedRegion(const char* name, size_t size) : size_(size) {
    if (size == 0) return;
    fd_ = memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd_ < 0) return;
    // The size must be set before the seals, since F_SEAL_GROW would refuse it; F_SEAL_SEAL then
    // fixes the set of seals.
    if (ftruncate(fd_, static_cast<off_t>(size)) != 0 ||
        fcntl(fd_, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
        close(fd_);
        fd_ = -1;
        return;
    }
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (p == MAP_FAILED) {
        close(fd_);
        fd_ = -1;
        return;
    }
    memory_ = static_cast<uint8_t*>(p);
}

SharedRegion::~SharedRegion() {
    if (memory_ != nullptr) munmap(memory_, size_);
    if (fd_ >= 0) close(fd_);
}

}  // namespace tarn
