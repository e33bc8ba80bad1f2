// Shared memory regions, named by a handle.
#pragma once

#include <stdint.h>

namespace TarnAPI {
namespace MemoryMap {

// Address of the region in this process, or null when the handle names none.
uint8_t* map(uint32_t handle);

// Drops this process's mapping of the region. 0 on success.
int unmap(uint32_t handle);

// Makes a new region of the given size; its handle, or 0 on failure.
uint32_t create(uint32_t size);

// Size in bytes of a region this process has mapped, 0 if none.
uint32_t size(uint32_t handle);

}  // namespace MemoryMap
}  // namespace TarnAPI
