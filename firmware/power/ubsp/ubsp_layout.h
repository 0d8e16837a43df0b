// Where the low-power image keeps what the main image reads and writes in CMEM:
// the image's parts, the fixed words and the shared records. Both images use
// these addresses; everything is little-endian.
#pragma once

#include <cstdint>

constexpr uint32_t UBSP_CMEM_BASE = 0xfb280000;
constexpr uint32_t UBSP_RO_END = 0xfb28a6ff;       // last byte of code and read-only data
constexpr uint32_t UBSP_RW_BASE = 0xfb28b000;      // initialised read-write data
constexpr uint32_t UBSP_ZI_BASE = 0xfb28c080;      // zero-initialised data
constexpr uint32_t UBSP_ZI_SIZE = 0x3250;
constexpr uint32_t UBSP_IMAGE_SIZE = 0xb9e4;       // bytes carried by the main image
constexpr uint32_t UBSP_FOOTPRINT = 0xfbe0;        // image with data and stacks

// Fixed words.
constexpr uint32_t UBSP_STACK_GUARD_ADDR = 0xfb28b02c;
constexpr uint32_t UBSP_STACK_GUARD_PLACEHOLDER = 0x0aff1e55;
constexpr uint32_t UBSP_STATE_ADDR = 0xfb28b030;
constexpr uint32_t UBSP_RELOC_OFFSET_ADDR = 0xfb28b080;  // saved at cold boot for the warm boot
constexpr uint32_t UBSP_LOW_POWER_FLAG_ADDR = 0xfb28b084;
constexpr uint32_t UBSP_RAM_VECTORS_ADDR = 0xfb28b9c4;   // 8 words
constexpr uint32_t UBSP_CMEM_CTRL_ADDR = 0xfb28b9e4;     // allocator control record
constexpr uint32_t UBSP_CMEM_POOL_ADDR = 0xfb28ba80;
constexpr uint32_t UBSP_TRACE_ON_ADDR = UBSP_ZI_BASE;    // u32, 1 while the trace unit runs

// State record fields used by the main image's calls.
constexpr uint32_t UBSP_STATE_EXITED = 5;       // u8
constexpr uint32_t UBSP_STATE_VECTOR_MODE = 6;  // u8: 0 uBSP, 1 DDR; 2 in the image
constexpr uint8_t UBSP_VECTOR_MODE_INITIAL = 2;

// Allocator control record: 12 entries {u8 allocated, u32 address, u32 size},
// then the next free address, the pool end and the bytes remaining.
constexpr uint32_t UBSP_CMEM_IDS = 12;
constexpr uint32_t UBSP_CMEM_ENTRY_SIZE = 12;
constexpr uint32_t UBSP_CMEM_ENTRY_ADDRESS = 4;
constexpr uint32_t UBSP_CMEM_ENTRY_BYTES = 8;
constexpr uint32_t UBSP_CMEM_NEXT = UBSP_CMEM_IDS * UBSP_CMEM_ENTRY_SIZE;
constexpr uint32_t UBSP_CMEM_END = UBSP_CMEM_NEXT + 4;
constexpr uint32_t UBSP_CMEM_REMAINING = UBSP_CMEM_NEXT + 8;
static_assert(UBSP_CMEM_CTRL_ADDR + UBSP_CMEM_REMAINING + 4 == UBSP_CMEM_POOL_ADDR,
              "the pool follows its control record");

// Shared record identifiers.
enum ubsp_cmem_id : uint32_t {
  UBSP_CMEM_ID_PM_CLOCKS = 0,
  UBSP_CMEM_ID_PM_TIMERS = 1,
  UBSP_CMEM_ID_FAILURE_REASON = 2,
  UBSP_CMEM_ID_SMSM = 3,
  UBSP_CMEM_ID_SMP2P = 4,
  UBSP_CMEM_ID_BT = 5,
  UBSP_CMEM_ID_WLAN = 6,
  UBSP_CMEM_ID_MODE = 7,
  UBSP_CMEM_ID_CRASH_INJECT = 8,
  UBSP_CMEM_ID_BOOT = 9,
  UBSP_CMEM_ID_SLEEP_LATENCY = 10,
  UBSP_CMEM_ID_PM_BUFFER = 11,
};

// Boot record (id 9).
constexpr uint32_t UBSP_BOOT_RECORD_SIZE = 12;
constexpr uint32_t UBSP_BOOT_RELOC_OFFSET = 0;
constexpr uint32_t UBSP_BOOT_IMAGE_COPY = 4;
constexpr uint32_t UBSP_BOOT_SAVE_AREA = 8;
// Power-manager buffer (id 11): power votes, low-power votes, flags, the request
// count n, the acknowledgement mask awaited at restore, then n 9-byte entries
// {u8 kind, u32 resource id, u32 restore value}.
constexpr uint32_t UBSP_PM_BUFFER_BYTES = 101;
constexpr uint32_t UBSP_PM_BUFFER_COUNT = 3;
constexpr uint32_t UBSP_PM_BUFFER_RESTORE_MASK = 7;
constexpr uint32_t UBSP_PM_BUFFER_ENTRIES = 11;
constexpr uint32_t UBSP_PM_BUFFER_ENTRY_BYTES = 9;
constexpr uint32_t UBSP_PM_BUFFER_MAX_ENTRIES =
    (UBSP_PM_BUFFER_BYTES - UBSP_PM_BUFFER_ENTRIES) / UBSP_PM_BUFFER_ENTRY_BYTES;

// A little-endian word at any byte address (the buffer's fields are unaligned).
uint32_t ubsp_read_u32(uint32_t address);

// Vote record of the image's power-down decision.
constexpr uint32_t UBSP_VOTE_RECORD_ADDR = 0xfb28b0e8;
constexpr uint32_t UBSP_ACK_MASK_ADDR = 0xfb28b0f4;       // bit k: ack of message id k + 1
constexpr uint32_t UBSP_REQUEST_COUNT_ADDR = 0xfb28b0f8;  // request entries n

// Request table built from the power-manager buffer: 16-byte entries {u32 resource
// type, u16 resource id, u16 pair count, u16 value length, 2 spare, u32 address of
// the pairs}, and one pair array {u32 key, u32 value} per resource type.
constexpr uint32_t UBSP_REQUEST_TABLE_ADDR = UBSP_ZI_BASE + 0x10;
constexpr uint32_t UBSP_REQUEST_ENTRY_BYTES = 16;
constexpr uint32_t UBSP_REQUEST_PAIRS_ADDR =
    UBSP_REQUEST_TABLE_ADDR + UBSP_PM_BUFFER_MAX_ENTRIES * UBSP_REQUEST_ENTRY_BYTES;

// Channel with the resource-power processor in its message RAM.
constexpr uint32_t UBSP_RPM_OWN_HALF = 0xfc429e00;
constexpr uint32_t UBSP_RPM_PEER_HALF = 0xfc429e2c;
constexpr uint32_t UBSP_RPM_DATA_WRITTEN = 0x14;
constexpr uint32_t UBSP_RPM_READ_INDEX = 0x24;
constexpr uint32_t UBSP_RPM_WRITE_INDEX = 0x28;
constexpr uint32_t UBSP_RPM_OWN_FIFO = 0xfc42a000;
constexpr uint32_t UBSP_RPM_PEER_FIFO = 0xfc42a400;
constexpr uint32_t UBSP_RPM_FIFO_SIZE = 1024;
constexpr uint32_t UBSP_RPM_IPC_REG = 0xfb21c064;
constexpr uint32_t UBSP_RPM_IPC_BIT = 4;

// Mode record (id 7).
constexpr uint32_t UBSP_MODE_EXITED = 0;
constexpr uint32_t UBSP_MODE_IN_UBSP = 1;

// The low-power image as the main image carries it.
extern const uint8_t ubsp_image[UBSP_IMAGE_SIZE];
