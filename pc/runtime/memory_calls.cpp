// Shared regions and the framebuffer: the kernel maps them into the
// program's address space, the runtime remembers where.
#include <stdlib.h>

#include "pc/runtime/system_call.h"
#include "platform/memory_map.h"
#include "platform/screen.h"

using tarn_pc::pointerArgument;
using tarn_pc::systemCall;

namespace {

struct Mapping {
    uint32_t handle;
    uint8_t* address;
    uint32_t size;
};

// The regions this program has mapped, in the order it mapped them.
class MappingTable {
public:
    Mapping* find(uint32_t handle) {
        for (uint32_t i = 0; i < count_; ++i)
            if (entries_[i].handle == handle) return &entries_[i];
        return nullptr;
    }

    bool add(const Mapping& mapping) {
        if (count_ == capacity_) {
            const uint32_t grown = capacity_ == 0 ? 8 : capacity_ * 2;
            Mapping* entries = static_cast<Mapping*>(realloc(entries_, grown * sizeof(Mapping)));
            if (entries == nullptr) return false;
            entries_ = entries;
            capacity_ = grown;
        }
        entries_[count_++] = mapping;
        return true;
    }

    void remove(Mapping* entry) { *entry = entries_[--count_]; }

private:
    Mapping* entries_ = nullptr;
    uint32_t count_ = 0;
    uint32_t capacity_ = 0;
};

MappingTable mappings;

}  // namespace

namespace TarnAPI {
namespace MemoryMap {

uint8_t* map(uint32_t handle) {
    if (Mapping* known = mappings.find(handle)) return known->address;
    const uint32_t address = systemCall(tarn_pc::SYS_SHARED_MAP, handle);
    if (address == 0 || address >= tarn_pc::SYS_ERROR_UNKNOWN) return nullptr;
    const Mapping mapping{handle, reinterpret_cast<uint8_t*>(address), systemCall(tarn_pc::SYS_SHARED_SIZE, handle)};
    if (!mappings.add(mapping)) {
        systemCall(tarn_pc::SYS_SHARED_UNMAP, handle);
        return nullptr;
    }
    return mapping.address;
}

int unmap(uint32_t handle) {
    Mapping* known = mappings.find(handle);
    if (known == nullptr) return 1;
    mappings.remove(known);
    systemCall(tarn_pc::SYS_SHARED_UNMAP, handle);
    return 0;
}

uint32_t create(uint32_t size) {
    const uint32_t handle = systemCall(tarn_pc::SYS_SHARED_CREATE, size);
    return handle >= tarn_pc::SYS_ERROR_UNKNOWN ? 0 : handle;
}

uint32_t size(uint32_t handle) {
    const Mapping* known = mappings.find(handle);
    return known == nullptr ? 0 : known->size;
}

}  // namespace MemoryMap

// The drawing code writes rows of width * bytes-per-pixel: a mode whose rows
// are padded is not taken rather than drawn askew.
Screen::Screen() : vram_(nullptr), bpp_(0), width_(0), height_(0), handle_(0) {
    tarn_pc::FramebufferInfo info{};
    if (systemCall(tarn_pc::SYS_FRAMEBUFFER, pointerArgument(&info)) != 0) return;
    const uint32_t bytesPerPixel = (info.bpp + 7) / 8;
    if (info.address == 0 || info.pitch != info.width * bytesPerPixel) return;
    vram_ = reinterpret_cast<uint8_t*>(info.address);
    width_ = static_cast<int>(info.width);
    height_ = static_cast<int>(info.height);
    bpp_ = static_cast<int>(info.bpp);
    handle_ = info.pitch * info.height;
}

// The framebuffer stays mapped at its fixed place until the program ends:
// another Screen of this program finds it there again.
Screen::~Screen() {}

}  // namespace TarnAPI
