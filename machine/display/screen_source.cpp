#include "machine/display/screen_source.h"

#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "machine/kernel/compositor.h"

namespace tarn::display {

SharedImage::~SharedImage() { unmap(); }

bool SharedImage::map(int fd, uint64_t size) {
    unmap();
    struct stat st;
    // The memfd must really hold what the record says, or reading it would
    // fault.
    const bool fits = fd >= 0 && size > 0 && fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) >= size;
    void* p = fits ? mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0) : MAP_FAILED;
    // A mapping outlives its descriptor, so the descriptor can be closed whether or not mmap
    // succeeded.
    if (fd >= 0) ::close(fd);
    if (p == MAP_FAILED) return false;
    data_ = static_cast<const uint8_t*>(p);
    size_ = size;
    return true;
}

void SharedImage::unmap() {
    if (data_ != nullptr) munmap(const_cast<uint8_t*>(data_), size_);
    data_ = nullptr;
    size_ = 0;
}

bool ScreenSource::setFramebuffer(const FramebufferInfo& info, int fd) {
    const int bytes = tarn::bytesPerPixel(static_cast<int>(info.bpp));
    // Computed in 64 bits so large sizes from the record do not wrap; at the limit, 4096 * 4096 *
    // 4 is 67108864 bytes.
    const uint64_t need = static_cast<uint64_t>(info.width) * info.height * bytes;
    if (bytes == 0 || info.width == 0 || info.height == 0 || info.width > 4096 || info.height > 4096 ||
        info.size < need) {
        if (fd >= 0) ::close(fd);
        return false;
    }
    if (!framebuffer_.map(fd, info.size)) return false;
    fbInfo_ = info;
    // The empty copy no longer matches the new mapping's size, so nothing of the old framebuffer
    // is compared with it.
    lastFramebuffer_.clear();
    changed_ = true;
    return true;
}

bool ScreenSource::setWindowImage(const WindowImageInfo& info, int fd) {
    const uint64_t need = static_cast<uint64_t>(info.width) * info.height * 4;
    if (info.width == 0 || info.height == 0 || info.width > 4096 || info.height > 4096 || info.size < need) {
        if (fd >= 0) ::close(fd);
        return false;
    }
    Window& w = images_[info.id];
    // operator[] may just have created the entry, so a failed map removes it and compose never
    // meets a window without pixels.
    if (!w.image.map(fd, info.size)) {
        images_.erase(info.id);
        return false;
    }
    w.info = info;
    changed_ = true;
    return true;
}

bool ScreenSource::setWindows(std::string_view payload) {
    uint32_t count;
    if (!readRecord(payload, count) || payload.size() != static_cast<size_t>(count) * sizeof(WindowInfo)) return false;
    std::vector<WindowInfo> list(count);
    std::set<uint32_t> ids;
    for (WindowInfo& w : list) {
        readRecord(payload, w);
        w.title[sizeof w.title - 1] = '\0';
        ids.insert(w.id);
    }
    // Images of windows that are gone are unmapped.
    for (auto it = images_.begin(); it != images_.end();) it = ids.count(it->first) ? std::next(it) : images_.erase(it);
    windows_ = std::move(list);
    changed_ = true;
    return true;
}

bool ScreenSource::mayHaveChanged() const {
    if (changed_) return true;
    const uint8_t* fb = framebuffer_.data();
    if (fb == nullptr) return false;
    // The sizes are compared first, so memcmp runs only over equal lengths. Pixels of window
    // images are not compared; drawing there has to be announced through markChanged.
    return lastFramebuffer_.size() != framebuffer_.size() ||
           memcmp(lastFramebuffer_.data(), fb, lastFramebuffer_.size()) != 0;
}

void ScreenSource::compose(RgbImage& out) {
    changed_ = false;
    const uint8_t* fb = framebuffer_.data();
    if (fb != nullptr) lastFramebuffer_.assign(fb, fb + framebuffer_.size());
    // The copy just taken is what gets composed, so a program drawing during
    // the compose cannot make the page and the change check disagree.
    tarn::FramebufferImage image{fb != nullptr ? lastFramebuffer_.data() : nullptr, static_cast<int>(fbInfo_.width),
                                 static_cast<int>(fbInfo_.height), static_cast<int>(fbInfo_.bpp)};
    std::vector<tarn::WindowImage> layers;
    for (const WindowInfo& w : windows_) {
        if ((w.flags & 1) == 0) continue;  // hidden
        auto it = images_.find(w.id);
        if (it == images_.end()) continue;
        const WindowImageInfo& info = it->second.info;
        layers.push_back(tarn::WindowImage{w.x, w.y, static_cast<int>(info.width), static_cast<int>(info.height),
                                           reinterpret_cast<const uint32_t*>(it->second.image.data())});
    }
    if (fb == nullptr) {
        image.width = kWidth;
        image.height = kHeight;
    }
    tarn::compose(image, layers, out.rgb);
    out.width = image.width;
    out.height = image.height;
}

}  // namespace tarn::display
