// The read-only root file system: a ustar archive the boot loader loaded as
// a module. A path such as "/APPS/name" is looked up inside it only, by the
// kernel core's path rules: ".." is refused, "." and empty parts are
// skipped, and names match without regard to case (an exact match wins).
// Only regular files are found.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "kernel_core/program_path.h"

namespace kernel {

struct ArchiveFile {
    const uint8_t* data;
    uint32_t size;
    char name[101];  // the last part of its path, as laid out
};

class RootArchive {
public:
    static constexpr size_t kMaxPath = tarn::core::kMaxProgramPath;

    void open(uint32_t start, uint32_t end);
    bool present() const { return start_ != 0; }
    uint32_t fileCount() const;
    // false when path names no regular file of the archive.
    bool find(const char* path, ArchiveFile& out) const;

private:
    uint32_t start_ = 0;
    uint32_t end_ = 0;
};

RootArchive& rootArchive();

}  // namespace kernel
