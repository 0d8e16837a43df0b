// The boot debug record: a 4 KB page at a fixed address that debuggers and crash
// tools read. Offsets are fixed.
#pragma once

#include <cstdint>

constexpr uint32_t BOOT_DEBUG_RECORD_ADDR = 0x0d7c0000;
constexpr uint32_t BOOT_DEBUG_WARM_BOOT_COUNT = 0x00;
constexpr uint32_t BOOT_DEBUG_PROGRESS = 0x04;
constexpr uint32_t BOOT_DEBUG_RELOC_OFFSET = 0x08;
constexpr uint32_t BOOT_DEBUG_STACK_POINTER = 0x0c;
constexpr uint32_t BOOT_DEBUG_CACHED_MAP_TIME = 0x10;    // 2 x u64
constexpr uint32_t BOOT_DEBUG_UNCACHED_MAP_TIME = 0x20;  // 2 x u64
constexpr uint32_t BOOT_DEBUG_IN_INTERRUPT = 0x30;
constexpr uint32_t BOOT_DEBUG_CURR_TASK = 0x34;
