// Layouts of the shared memory that every processor reads: the fixed items, the
// heap information, the allocation table, the partition table of contents and
// partition headers. Fields are little-endian at the offsets given; the
// accessors below are the only way the firmware reads or writes them.
#pragma once

#include <cstdint>
#include <cstring>

namespace smem_le {
inline uint32_t ld32(const void* p) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}
inline uint16_t ld16(const void* p) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  return static_cast<uint16_t>(b[0] | b[1] << 8);
}
inline uint8_t ld8(const void* p) { return *static_cast<const uint8_t*>(p); }
inline void st32(void* p, uint32_t v) {
  uint8_t* b = static_cast<uint8_t*>(p);
  b[0] = static_cast<uint8_t>(v);
  b[1] = static_cast<uint8_t>(v >> 8);
  b[2] = static_cast<uint8_t>(v >> 16);
  b[3] = static_cast<uint8_t>(v >> 24);
}
inline void st16(void* p, uint16_t v) {
  uint8_t* b = static_cast<uint8_t*>(p);
  b[0] = static_cast<uint8_t>(v);
  b[1] = static_cast<uint8_t>(v >> 8);
}
inline void st8(void* p, uint8_t v) { *static_cast<uint8_t*>(p) = v; }
inline uint32_t ld32(const void* base, uint32_t off) { return ld32(static_cast<const uint8_t*>(base) + off); }
inline uint16_t ld16(const void* base, uint32_t off) { return ld16(static_cast<const uint8_t*>(base) + off); }
inline uint8_t ld8(const void* base, uint32_t off) { return ld8(static_cast<const uint8_t*>(base) + off); }
inline void st32(void* base, uint32_t off, uint32_t v) { st32(static_cast<uint8_t*>(base) + off, v); }
inline void st16(void* base, uint32_t off, uint16_t v) { st16(static_cast<uint8_t*>(base) + off, v); }
inline void st8(void* base, uint32_t off, uint8_t v) { st8(static_cast<uint8_t*>(base) + off, v); }
}  // namespace smem_le

// Hosts of the shared memory.
constexpr uint32_t SMEM_APPS = 0;
constexpr uint32_t SMEM_MODEM = 1;
constexpr uint32_t SMEM_KDSP = 2;
constexpr uint32_t SMEM_PYXA = 4;  // this processor
constexpr uint32_t SMEM_RPM = 6;
constexpr uint32_t SMEM_NUM_HOSTS = 7;
constexpr uint32_t SMEM_INVALID_HOST = 8;

// Item numbers.
constexpr uint32_t SMEM_VERSION_INFO = 3;
constexpr uint32_t SMEM_HEAP_INFO = 1;
constexpr uint32_t SMEM_ALLOCATION_TABLE = 2;
constexpr uint32_t SMEM_SPINLOCK_ARRAY = 7;
constexpr uint32_t SMEM_LAST_FIXED_BUFFER = 8;
constexpr uint32_t SMEM_SMD_BASE_ID = 14;
constexpr uint32_t SMEM_SMEM_LOG_IDX = 78;
constexpr uint32_t SMEM_SMEM_LOG_EVENTS = 79;
constexpr uint32_t SMEM_SMSM_SHARED_STATE = 85;
constexpr uint32_t SMEM_VERSION_SMD = 107;
constexpr uint32_t SMEM_VERSION_SMSM = 109;
constexpr uint32_t SMEM_VERSION_SMD_NWAY_LOOP = 110;
constexpr uint32_t SMEM_SMD_CHANNEL_TABLE = 13;
constexpr uint32_t SMEM_SMSM_INT_INFO = 333;
constexpr uint32_t SMEM_SMD_FIFO_BASE_ID = 338;
constexpr uint32_t SMEM_SMEM_LOG_POWER_IDX = 405;
constexpr uint32_t SMEM_SMEM_LOG_POWER_WRAP = 406;
constexpr uint32_t SMEM_SMEM_LOG_POWER_EVENTS = 407;
constexpr uint32_t SMEM_SMEM_LOG_MPROC_WRAP = 417;
constexpr uint32_t SMEM_SMSM_SIZE_INFO = 419;
constexpr uint32_t SMEM_SMD_LOOPBACK_REGISTER = 420;
constexpr uint32_t SMEM_SSR_REASON_WCNSS0 = 422;
constexpr uint32_t SMEM_SMP2P_APPS_BASE = 427;  // + 4: the application processor's item to us
constexpr uint32_t SMEM_SMP2P_PYXA_BASE = 451;  // + destination host
constexpr uint32_t SMEM_IMAGE_VERSION_TABLE = 469;
constexpr uint32_t SMEM_NUM_ITEMS = 478;
constexpr uint32_t SMEM_INVALID = 478;

// This processor's slot of every version array.
constexpr uint32_t SMEM_VERSION_SLOT = 11;
constexpr uint32_t SMEM_VERSION_ARRAY_BYTES = 128;
constexpr uint32_t SMEM_VERSION_MAJOR = 0x000B2002;

// Locating the block.
constexpr uint32_t SMEM_TARG_INFO_ADDR = 0xFE802FF0;
constexpr uint32_t SMEM_TARG_INFO_IDENTIFIER = 0x49494953;  // "SIII"
constexpr uint32_t SMEM_DEFAULT_BASE = 0x0FA00000;
constexpr uint32_t SMEM_DEFAULT_SIZE = 0x200000;

// Heap information (item 1).
namespace smem_heap_info {
constexpr uint32_t kInitialized = 0, kFreeOffset = 4, kHeapRemaining = 8, kSize = 16;
}
// Allocation-table entry (item 2, 16 bytes per item).
namespace smem_alloc_entry {
constexpr uint32_t kAllocated = 0, kOffset = 4, kSize = 8, kBaseAddr = 12, kBytes = 16;
constexpr uint32_t kBaseAddrMask = 0xFFFFFFFCu;
}

// Partition table of contents: the last 4 KB of the block.
constexpr uint32_t SMEM_TOC_SIZE = 4096;
constexpr uint32_t SMEM_TOC_IDENTIFIER = 0x434F5424;  // "$TOC"
constexpr uint32_t SMEM_TOC_MAX_EXCLUSIONS = 7;
namespace smem_toc {
constexpr uint32_t kIdentifier = 0, kVersion = 4, kNumEntries = 8, kEntries = 32;
constexpr uint32_t kEntryBytes = 48;
// Entry fields.
constexpr uint32_t kOffset = 0, kSize = 4, kFlags = 8, kHost0 = 12, kHost1 = 14, kCacheLine = 16;
}
// Partition header (first 32 bytes of a partition).
constexpr uint32_t SMEM_PARTITION_IDENTIFIER = 0x54525024;  // "$PRT"
namespace smem_part_hdr {
constexpr uint32_t kIdentifier = 0, kHost0 = 4, kHost1 = 6, kSize = 8, kOffsetFreeUncached = 12,
                   kOffsetFreeCached = 16, kBytes = 32;
}
// Partition item header (16 bytes).
constexpr uint16_t SMEM_ALLOCATION_CANARY = 0xA5A5;
namespace smem_part_item {
constexpr uint32_t kCanary = 0, kItem = 2, kSize = 4, kPaddingData = 8, kPaddingHeader = 10,
                   kBytes = 16;
}

// The hardware mutexes: register of lock id n in the "CORE_TOP_CSR" region.
constexpr uint32_t SMEM_HW_MUTEX_OFFSET = 0x4000;
constexpr uint32_t SMEM_HW_MUTEX_STRIDE = 0x80;
constexpr uint32_t SMEM_SPINLOCK_OWNER_TAG = SMEM_PYXA + 1;
