// The other processors' view of the shared memory: offsets and sizes of every
// record they share with the connectivity processor, and little-endian field
// access. Written from the shared layouts alone (no firmware header), so a
// test through a peer checks the bytes the firmware really writes.
#pragma once

#include <cstdint>

namespace sim::smem {

inline uint32_t ld32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline uint16_t ld16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline void st32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void st16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// The block and the information block that locates it.
constexpr uint32_t kTargInfo = 0xfe802ff0;
constexpr uint32_t kTargInfoId = 0x49494953;
constexpr uint32_t kBase = 0x0fa00000;
constexpr uint32_t kSize = 0x200000;

// Fixed items: version array (item 3) at 64, heap information (item 1) at 192,
// allocation table (item 2) at 208, the rest up to 8648.
constexpr uint32_t kVersionArray = 64;
constexpr uint32_t kHeapInfo = 192;  // initialised, free offset, remaining, reserved
constexpr uint32_t kAllocTable = 208;
constexpr uint32_t kFixedEnd = 8648;
constexpr uint32_t kNumItems = 478;
constexpr uint32_t kEntryBytes = 16;  // allocated, offset, size, region word
constexpr uint32_t kRegionMask = ~3u;  // region word bits 31..2: a secondary region's base

// The secondary region: the resource-power processor's message RAM. That processor
// places its channel with this one there at fixed offsets.
constexpr uint32_t kSecondaryBase = 0xfc428000;
constexpr uint32_t kSecondarySize = 0x4000;
constexpr uint32_t kRpmHeaderOffset = 0x1e00;  // halves at 0xfc429e00 and 0xfc429e2c
constexpr uint32_t kRpmFifoOffset = 0x2000;    // FIFOs at 0xfc42a000 and 0xfc42a400
constexpr uint32_t kRpmFifoSize = 1024;

// Version arrays: 32 u32 slots; the connectivity processor writes slot 11.
constexpr uint32_t kPyxaSlot = 11;

// Partitions.
constexpr uint32_t kTocId = 0x434f5424;
constexpr uint32_t kPartId = 0x54525024;
constexpr uint32_t kPartHeader = 32;  // id, host0 u16, host1 u16, size, free uncached, free cached
constexpr uint16_t kCanary = 0xa5a5;
constexpr uint32_t kItemHeader = 16;  // canary u16, item u16, size, pad data u16, pad header u16

// Packet channels.
constexpr uint32_t kChannelTable = 13;
constexpr uint32_t kChannelHeaderBase = 14;
constexpr uint32_t kChannelFifoBase = 338;
constexpr uint32_t kChannelEntryBytes = 32;  // name[20], index, type word, references
constexpr uint32_t kChannelTableBytes = 2048;
constexpr uint32_t kPacketHeader = 20;
// Half fields, in units of the layout's field width (1 byte, or 4 for the word layout).
enum HalfField { kState, kDsr, kCts, kCd, kRi, kDataWritten, kDataRead, kStateChanged, kReadNotifyOff };
constexpr uint32_t kByteHalf = 20;  // read index at 12, write index at 16
constexpr uint32_t kWordHalf = 44;  // read index at 36, write index at 40
enum ChannelState { kClosed, kOpening, kOpened, kFlushing, kClosing, kReset, kResetOpening };

// Edges: the two hosts of each.
constexpr uint8_t kEdgeHosts[19][2] = {{0, 1}, {0, 2}, {1, 2}, {0, 3}, {1, 3}, {2, 3}, {0, 4},
                                       {1, 4}, {2, 4}, {3, 4}, {0, 5}, {1, 5}, {2, 5}, {3, 5},
                                       {4, 5}, {0, 6}, {1, 6}, {2, 6}, {4, 6}};

// Loopback table (item 420): 44-byte entries.
constexpr uint32_t kLoopbackTable = 420;
constexpr uint32_t kLoopbackEntryBytes = 44;

// Shared state bits: the connectivity processor's entry, and its reset bit
// (set on a fatal error).
constexpr uint32_t kSmsmSizeInfo = 419;
constexpr uint32_t kSmsmState = 85;
constexpr uint32_t kSmsmMasks = 333;
constexpr uint32_t kSmsmPyxaEntry = 3;
constexpr uint32_t kSmsmReset = 0x40;

// The connectivity processor's failure reason (item 422): text, NUL-padded.
constexpr uint32_t kSsrReason = 422;
constexpr uint32_t kSsrReasonBytes = 80;

// Point-to-point state: 20-byte header, 16 entries of 16-byte name and u32 value.
constexpr uint32_t kSmp2pId = 0x504d5324;
constexpr uint32_t kSmp2pBytes = 340;
constexpr uint32_t kSmp2pFromPyxa = 451;  // + destination host
constexpr uint32_t kSmp2pToPyxa[7] = {431, 439, 447, 0, 0, 0, 463};

}  // namespace sim::smem
