// Shared regions and the framebuffer: the kernel hands over a memfd, the
// library maps it into the process.
#include <sys/mman.h>
#include <unistd.h>

#include <map>

#include "machine/tarnapi/kernel_connection.h"
#include "platform/memory_map.h"
#include "platform/screen.h"

using tarn::KernelConnection;
using tarn::proto::Answer;
using tarn::proto::Request;

namespace {

// Asks the kernel for shared memory and keeps it mapped in this process. A region is created by
// size, which gives a handle but no memory here; mapping the handle brings a file descriptor that
// becomes an address. The table from handle to mapping is shared by the region calls, so a size or
// an unmap works only after a successful map. The screen takes the same descriptor route but keeps
// its mapping in the object.
struct Mapping {
    uint8_t* address;
    size_t size;
};

std::map<uint32_t, Mapping>& mappings() {
    static std::map<uint32_t, Mapping> table;
    return table;
}

// Takes over fd and closes it on every path; the mapping stays valid after the close. A size of 0
// is turned away first because mmap refuses it.
uint8_t* mapFd(int fd, size_t size) {
    if (fd < 0 || size == 0) {
        if (fd >= 0) close(fd);
        return nullptr;
    }
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    return p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
}

}  // namespace

namespace TarnAPI {
namespace MemoryMap {

uint8_t* map(uint32_t handle) {
    auto it = mappings().find(handle);
    // A repeated map gives the same address without asking the kernel. No count is kept, so one
    // unmap ends it for every holder of that address.
    if (it != mappings().end()) return it->second.address;
    int fd = -1;
    const Answer a = KernelConnection::instance().call(tarn::proto::makeRequest(tarn::proto::OpRegionMap, handle),
                                                       nullptr, 0, nullptr, 0, &fd);
    if (a.result != 0) {
        if (fd >= 0) close(fd);
        return nullptr;
    }
    uint8_t* p = mapFd(fd, a.v[0]);
    if (p != nullptr) mappings()[handle] = Mapping{p, a.v[0]};
    return p;
}

int unmap(uint32_t handle) {
    auto it = mappings().find(handle);
    if (it == mappings().end()) return 1;
    munmap(it->second.address, it->second.size);
    mappings().erase(it);
    KernelConnection::instance().call(tarn::proto::makeRequest(tarn::proto::OpRegionUnmap, handle));
    return 0;
}

uint32_t create(uint32_t size) {
    const Answer a = KernelConnection::instance().call(tarn::proto::makeRequest(tarn::proto::OpRegionCreate, size));
    return a.result == 0 ? a.v[0] : 0;
}

uint32_t size(uint32_t handle) {
    auto it = mappings().find(handle);
    return it == mappings().end() ? 0 : static_cast<uint32_t>(it->second.size);
}

}  // namespace MemoryMap

Screen::Screen() : vram_(nullptr), bpp_(0), width_(0), height_(0), handle_(0) {
    int fd = -1;
    const Answer a = KernelConnection::instance().call(tarn::proto::makeRequest(tarn::proto::OpScreenOpen), nullptr, 0,
                                                       nullptr, 0, &fd);
    if (a.result != 0) {
        if (fd >= 0) close(fd);
        return;
    }
    const int width = static_cast<int>(a.v[0]), height = static_cast<int>(a.v[1]), bpp = static_cast<int>(a.v[2]);
    // Bits per pixel round up to whole bytes: 800 x 600 at 15 bpp is 800 * 600 * 2 = 960000.
    const size_t bytes = static_cast<size_t>(width) * height * ((bpp + 7) / 8);
    vram_ = mapFd(fd, bytes);
    if (vram_ == nullptr) return;
    width_ = width;
    height_ = height;
    bpp_ = bpp;
    // handle_ holds the byte length here, which the destructor needs for munmap.
    handle_ = static_cast<uint32_t>(bytes);
}

Screen::~Screen() {
    if (vram_ != nullptr) munmap(vram_, handle_);
}

}  // namespace TarnAPI
