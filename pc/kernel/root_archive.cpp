/*
 * Reads a tar archive that lies in memory, without unpacking it. forEachEntry() walks the headers
 * from block to block and hands each entry to a visitor, which can stop the walk by returning
 * false. fileCount() and find() are both such walks over the range given to open(), and what
 * find() returns points straight into the archive, so that memory has to stay in place.
 */
#include "root_archive.h"

#include "kernel_core/program_path.h"
#include "text.h"

namespace kernel {

using tarn::core::PathPart;

namespace {

constexpr uint32_t kBlock = 512;
constexpr int kMaxParts = 16;

struct UstarHeader {
    char name[100];
    char mode[8];
    char uid[8];
    char gid[8];
    char size[12];
    char mtime[12];
    char checksum[8];
    char type;
    char linkName[100];
    char magic[6];
    char version[2];
    char userName[32];
    char groupName[32];
    char deviceMajor[8];
    char deviceMinor[8];
    char prefix[155];
    char pad[12];
};
static_assert(sizeof(UstarHeader) == kBlock, "a ustar header is one block");

// Stops at the first character that is not an octal digit, so the NUL or space that ends a field
// ends the number: "00000001750" gives 1000. A field that starts with anything else gives 0.
uint32_t octal(const char* field, size_t n) {
    uint32_t v = 0;
    for (size_t i = 0; i < n && field[i] >= '0' && field[i] <= '7'; ++i)
        v = v * 8 + static_cast<uint32_t>(field[i] - '0');
    return v;
}

bool blockIsZero(const uint8_t* block) {
    for (uint32_t i = 0; i < kBlock; ++i)
        if (block[i] != 0) return false;
    return true;
}

// The entry's full name: prefix, '/', name.
size_t entryPath(const UstarHeader& h, char* out, size_t cap) {
    size_t n = 0;
    // A header field filled to its last byte has no terminator, so the lengths are bounded by the
    // field sizes. The result has no terminator either; the caller uses the returned length.
    const size_t prefixLength = textLength(h.prefix, sizeof h.prefix);
    const bool ustar = memcmp(h.magic, "ustar", 5) == 0;
    if (ustar && prefixLength > 0) {
        for (size_t i = 0; i < prefixLength && n < cap; ++i) out[n++] = h.prefix[i];
        if (n < cap) out[n++] = '/';
    }
    const size_t nameLength = textLength(h.name, sizeof h.name);
    for (size_t i = 0; i < nameLength && n < cap; ++i) out[n++] = h.name[i];
    return n;
}

template <typename Visit>
void forEachEntry(uint32_t start, uint32_t end, Visit visit) {
    uint32_t at = start;
    while (at + kBlock <= end) {
        const auto* block = reinterpret_cast<const uint8_t*>(at);
        if (blockIsZero(block)) return;
        const auto& h = *reinterpret_cast<const UstarHeader*>(block);
        const uint32_t size = octal(h.size, sizeof h.size);
        const uint32_t dataStart = at + kBlock;
        // The loop condition keeps dataStart at or below end, so this subtraction cannot wrap,
        // while dataStart + size could for a huge size.
        if (size > end - dataStart) return;  // a cut archive: what is whole stays usable
        if (!visit(h, reinterpret_cast<const uint8_t*>(dataStart), size)) return;
        // Data is padded to whole blocks: 513 bytes advance by 1024, and an empty entry by nothing
        // beyond its header.
        at = dataStart + ((size + kBlock - 1) / kBlock) * kBlock;
    }
}

// Older tar archives mark a regular file with a NUL type instead of '0'.
bool regular(const UstarHeader& h) { return h.type == '0' || h.type == 0; }

RootArchive theArchive;

}  // namespace

void RootArchive::open(uint32_t start, uint32_t end) {
    start_ = start;
    end_ = end;
}

uint32_t RootArchive::fileCount() const {
    uint32_t n = 0;
    forEachEntry(start_, end_, [&](const UstarHeader& h, const uint8_t*, uint32_t) {
        n += regular(h);
        return true;
    });
    return n;
}

bool RootArchive::find(const char* path, ArchiveFile& out) const {
    if (start_ == 0) return false;
    PathPart want[kMaxParts];
    const int wantCount = tarn::core::splitProgramPath(path, textLength(path, kMaxPath + 1), want, kMaxParts);
    if (wantCount < 0) return false;

    tarn::core::BestName best;
    forEachEntry(start_, end_, [&](const UstarHeader& h, const uint8_t* data, uint32_t size) {
        if (!regular(h)) return true;
        // The longest name is 155 + 1 + 100 = 256 characters, so entryPath() does not cut one
        // here.
        char full[256 + 2];
        const size_t n = entryPath(h, full, sizeof full);
        PathPart have[kMaxParts];
        const int haveCount = tarn::core::splitPathParts(full, n, have, kMaxParts);
        if (haveCount <= 0 || !best.offer(tarn::core::matchParts(want, wantCount, have, haveCount))) return true;
        // Each match that offer() accepts overwrites the one before, so out ends up holding the
        // last accepted. An exact match ends the walk.
        out.data = data;
        out.size = size;
        const PathPart& last = have[haveCount - 1];
        // A longer name is cut to leave room for the terminator.
        const size_t nameLength = last.length < sizeof out.name - 1 ? last.length : sizeof out.name - 1;
        memcpy(out.name, last.text, nameLength);
        out.name[nameLength] = 0;
        return !best.exact();
    });
    return best.found();
}

RootArchive& rootArchive() { return theArchive; }

}  // namespace kernel
