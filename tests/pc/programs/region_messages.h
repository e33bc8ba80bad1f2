// Between region_prober and its children, region_holder.
#pragma once

#include <stdint.h>

constexpr uint32_t MSG_REGION_MADE = 0x7E21;  // child -> parent: arg1 = a region holding kRegionText,
                                              // arg2 = regions made (low 16 bits), 16 MiB ones (high)
constexpr uint32_t MSG_REGION_END = 0x7E22;   // parent -> child: end now

constexpr char kRegionText[] = "a region's text";
