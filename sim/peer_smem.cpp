/*
 * Acts as one remote processor on a shared memory block: it builds the block's tables, finds and
 * allocates items in them, and runs channels, loopback requests, state bits and point-to-point
 * entries on top. Channel, state and point-to-point updates follow one pattern, which is to store
 * into shared memory and then pulse an interrupt line on the bus. Incoming interrupts are merely
 * recorded, and the port handshakes move on when quiescent() runs. Items live either in a
 * partition shared with host 4 or in the legacy table and heap, and the choice decides where later
 * lookups must search. The bus has to be attached before memory or a line is touched, and a layout
 * must exist before items are used.
 */
#include "peer_smem.h"

#include <algorithm>
#include <cstring>

#include "chip.h"
#include "chip_ram_fill.h"

namespace sim {

using namespace smem;

namespace {
// The legacy heap stops where the partition below begins, so heap items cannot grow into it.
constexpr uint32_t kLegacyHeapEnd = 0x80000;
struct PartitionPlan {
  uint32_t remote;  // the partition's other host (the first is host 4)
  uint32_t offset, size;
};
// The resource-power processor shares no partition: its channel lives in its own
// message RAM, through the legacy table.
constexpr PartitionPlan kPartitions[] = {{0, 0x80000, 0xc0000}};
// Written to the table of contents by lay_out() and used by part_find() as the stride of cached
// headers; the two must agree, since part_find() does not read it back.
constexpr uint32_t kCacheLine = 32;

// Rounds up to a multiple of 8: 13 gives 16, and 16 stays 16.
uint32_t round8(uint32_t v) { return (v + 7) & ~7u; }

}  // namespace

SmemPeer::SmemPeer(uint32_t host) : host_(host) {
  name_ = host == 0 ? "apps" : host == 1 ? "modem" : host == 2 ? "dsp" : host == 6 ? "rpm" : "peer" + std::to_string(host);
}

void SmemPeer::attach(PeerBus& bus) { bus_ = &bus; }

uint8_t* SmemPeer::ram(uint32_t chip_addr, uint32_t len) {
  return static_cast<uint8_t*>(bus_->ram(chip_addr, len));
}

// --- Bring-up -------------------------------------------------------------------------

void SmemPeer::lay_out(bool with_partitions) {
  uint8_t* info = ram(kTargInfo, 16);
  st32(info, kTargInfoId);
  st32(info + 4, kSize);
  st32(info + 8, kBase);
  uint8_t* b = base();
  clear_host_ram(b, kSize);
  // Fixed items 0..8 are allocated in the table at their fixed offsets.
  const uint32_t fixed[][2] = {{0, 64}, {3, 128}, {1, 16}, {2, 8192}, {4, 8},
                               {5, 4},  {6, 200}, {7, 32}, {8, 4}};
  // Offsets are the running sum of the sizes, so the order of the list is part of the layout: item
  // 0 at 0, item 3 at 64, item 1 at 192, item 2 at 208, item 4 at 8400.
  uint32_t off = 0;
  for (auto& f : fixed) {
    uint8_t* e = b + kAllocTable + f[0] * kEntryBytes;
    st32(e, 1);
    st32(e + 4, off);
    st32(e + 8, f[1]);
    off += f[1];
  }
  // Heap bookkeeping: the word at 4 is the next free offset, the one at 8 the bytes remaining.
  // alloc_item() moves both by the same amount.
  st32(b + kHeapInfo + 4, kFixedEnd);
  st32(b + kHeapInfo + 8, kLegacyHeapEnd - kFixedEnd);
  st32(b + kHeapInfo, 1);
  // This processor's slot of the shared memory's own version array.
  st32(b + kVersionArray + 4 * host_, 0x000b2002);
  // With no table of contents partition() finds nothing, and items go through the legacy table.
  if (!with_partitions) return;
  uint8_t* toc = b + kSize - 4096;
  st32(toc, kTocId);
  st32(toc + 4, 1);
  st32(toc + 8, static_cast<uint32_t>(sizeof kPartitions / sizeof kPartitions[0]));
  uint8_t* e = toc + 32;
  for (const PartitionPlan& p : kPartitions) {
    st32(e, p.offset);
    st32(e + 4, p.size);
    // The host pair is stored here and again in the partition header; partition() matches on this
    // copy.
    st16(e + 12, 4);
    st16(e + 14, static_cast<uint16_t>(p.remote));
    st32(e + 16, kCacheLine);
    uint8_t* h = b + p.offset;
    st32(h, kPartId);
    st16(h + 4, 4);
    st16(h + 6, static_cast<uint16_t>(p.remote));
    st32(h + 8, p.size);
    // Two free marks face each other: uncached items grow up from the header, cached ones grow
    // down from the end. An empty partition has all its space between them.
    st32(h + 12, kPartHeader);
    st32(h + 16, p.size);
    e += 48;
  }
}

// A version item is an array with one word per host, so host 2 writes at byte 8. Item 3 is reached
// at its fixed place; other items are created on first use, in the legacy heap.
void SmemPeer::set_version(uint32_t item, uint32_t version) {
  uint8_t* a = item == 3 ? base() + kVersionArray : alloc_item(item, 128, true);
  st32(a + 4 * host_, version);
}

uint32_t SmemPeer::version_slot(uint32_t item, uint32_t slot) {
  uint8_t* a = item == 3 ? base() + kVersionArray : legacy_find(item, nullptr);
  return a ? ld32(a + 4 * slot) : 0;
}

// --- Items ------------------------------------------------------------------------------

bool SmemPeer::take_spinlock(uint32_t id) {
  uint32_t reg = kHwMutexBase + kHwMutexStride * id;
  bus_->write(reg, host_ + 1);
  return (bus_->read(reg) & 0xff) == host_ + 1;
}

void SmemPeer::release_spinlock(uint32_t id) { bus_->write(kHwMutexBase + kHwMutexStride * id, 0); }

// Finds the partition this host shares with host 4, with the pair accepted in either order. The
// first matching entry decides: if its range is bad the answer is null and later entries are not
// tried.
uint8_t* SmemPeer::partition() {
  uint8_t* b = base();
  uint8_t* toc = b + kSize - 4096;
  if (ld32(toc) != kTocId) return nullptr;
  uint32_t n = ld32(toc + 8);
  // The count comes from shared memory, so the walk is capped at 7 entries whatever it says.
  for (uint32_t i = 0; i < n && i < 7; i++) {
    uint8_t* e = toc + 32 + 48 * i;
    uint32_t h0 = ld16(e + 12) & 0xff, h1 = ld16(e + 14) & 0xff;
    if (!((h0 == 4 && h1 == host_) || (h1 == 4 && h0 == host_))) continue;
    // Only a partition wholly before the table of contents (a test may have put
    // anything into the table or the header).
    uint32_t off = ld32(e);
    // Testing the offset first keeps the subtraction from wrapping. It also bounds the partition
    // size that part_find() relies on.
    if (off >= kSize - 4096 || ld32(b + off + 8) > kSize - 4096 - off) return nullptr;
    return b + off;
  }
  return nullptr;
}

// Walks the uncached items upwards, then the cached ones downwards. A wrong canary or a size
// reaching past the free mark ends the search with null, because the position of the next item
// could not be trusted.
uint8_t* SmemPeer::part_find(uint8_t* h, uint32_t item, uint32_t* size) {
  uint32_t free_u = ld32(h + 12), free_c = ld32(h + 16), psize = ld32(h + 8);
  if (free_u > free_c || free_c > psize) return nullptr;
  for (uint32_t off = kPartHeader; off + kItemHeader <= free_u;) {
    uint8_t* ih = h + off;
    if (ld16(ih) != kCanary) return nullptr;
    uint32_t isz = ld32(ih + 4);
    if (isz > free_u - off - kItemHeader) return nullptr;
    if (ld16(ih + 2) == item) {
      // The size leaves out the padding and is then rounded up again: an item requested with 20
      // bytes is stored as 24 with 4 of padding, and is reported as 24.
      if (size) *size = round8(isz - ld16(ih + 8));
      return ih + kItemHeader;
    }
    off += kItemHeader + isz;
  }
  uint32_t slot = kCacheLine;  // a 16-byte header padded to one cache line
  // Cached items have their header above their data. In a partition of 0xc0000 the first header is
  // at 0xbffe0; with 64 bytes of data the item starts at 0xbffa0, which is also the top for the
  // next one.
  for (uint32_t top = psize; top >= free_c + slot;) {
    uint8_t* ih = h + top - slot;
    if (ld16(ih) != kCanary) return nullptr;
    uint32_t isz = ld32(ih + 4);
    if (isz > top - slot - free_c) return nullptr;
    if (ld16(ih + 2) == item) {
      if (size) *size = round8(isz - ld16(ih + 8));
      return ih - isz;
    }
    top -= slot + isz;
  }
  return nullptr;
}

// Returns null for an item number out of range, an entry not marked allocated, or a range outside
// its region. The offset is checked before it is subtracted, so a huge value cannot wrap into a
// valid one.
uint8_t* SmemPeer::legacy_find(uint32_t item, uint32_t* size) {
  if (item >= kNumItems) return nullptr;
  uint8_t* e = base() + kAllocTable + item * kEntryBytes;
  if (ld32(e) != 1) return nullptr;
  uint32_t off = ld32(e + 4), sz = ld32(e + 8), region = ld32(e + 12) & kRegionMask;
  // In the block, or in the secondary region; anything else is outside both.
  const uint32_t limit = region == 0 ? kSize : region == kSecondaryBase ? kSecondarySize : 0;
  if (off > limit || sz > limit - off) return nullptr;
  if (size) *size = sz;
  return region == 0 ? base() + off : ram(kSecondaryBase, kSecondarySize) + off;
}

// Points an entry at the secondary region directly, without taking heap space; legacy_find() then
// resolves the offset against that region.
void SmemPeer::place_in_secondary(uint32_t item, uint32_t offset, uint32_t size) {
  uint8_t* e = base() + kAllocTable + item * kEntryBytes;
  st32(e + 4, offset);
  st32(e + 8, size);
  st32(e + 12, kSecondaryBase);
  st32(e, 1);
}

// Looks in the partition first and falls back to the legacy table. alloc_item() has no such
// fallback, so with a partition it can create a second item under a number that exists in the
// legacy table.
uint8_t* SmemPeer::find_item(uint32_t item, uint32_t* size) {
  if (uint8_t* h = partition()) {
    if (uint8_t* a = part_find(h, item, size)) return a;
  }
  return legacy_find(item, size);
}

// Reports the raw table values without the range checks of legacy_find(), so the offset may lie
// outside the block.
bool SmemPeer::heap_entry(uint32_t item, uint32_t* offset, uint32_t* size) {
  uint8_t* e = base() + kAllocTable + item * kEntryBytes;
  if (ld32(e) != 1) return false;
  *offset = ld32(e + 4);
  *size = ld32(e + 8);
  return true;
}
uint32_t SmemPeer::heap_free_offset() { return ld32(base() + kHeapInfo + 4); }
uint32_t SmemPeer::heap_remaining() { return ld32(base() + kHeapInfo + 8); }

// Returns the existing item if there is one, whatever its size, so callers that depend on the size
// must look it up. Otherwise it takes space from the partition, or from the legacy heap when asked
// to or when no partition exists. Null means no room.
uint8_t* SmemPeer::alloc_item(uint32_t item, uint32_t size, bool legacy) {
  take_spinlock(3);
  uint8_t* h = legacy ? nullptr : partition();
  uint8_t* found = h ? part_find(h, item, nullptr) : legacy_find(item, nullptr);
  uint8_t* result = found;
  if (!found) {
    uint32_t want = round8(size);
    if (h) {
      uint32_t free_u = ld32(h + 12);
      // Crossed free marks are refused first, since the unsigned difference would wrap to a huge
      // amount of room.
      if (free_u > ld32(h + 16) || ld32(h + 16) - free_u < kItemHeader + want) {
        release_spinlock(3);
        return nullptr;  // no room left in the partition
      }
      uint8_t* ih = h + free_u;
      std::memset(ih, 0, kItemHeader + want);
      st16(ih, kCanary);
      st16(ih + 2, static_cast<uint16_t>(item));
      st32(ih + 4, want);
      // The padding lets part_find() recover the requested size: 20 bytes are stored as 24 with 4
      // noted here.
      st16(ih + 8, static_cast<uint16_t>(want - size));
      st32(h + 12, free_u + kItemHeader + want);
      result = ih + kItemHeader;
    } else {
      uint8_t* hi = base() + kHeapInfo;
      uint32_t off = ld32(hi + 4), rem = ld32(hi + 8);
      // The heap words sit in shared memory and may hold anything, so the new item is also held to
      // the block itself.
      if (rem >= want && off <= kSize && want <= kSize - off) {
        st32(hi + 4, off + want);
        st32(hi + 8, rem - want);
        uint8_t* e = base() + kAllocTable + item * kEntryBytes;
        st32(e + 4, off);
        st32(e + 8, want);
        st32(e + 12, 0);
        // The flag goes in last, because a lookup treats an entry with 1 here as complete.
        st32(e, 1);
        result = base() + off;
      }
    }
  }
  release_spinlock(3);
  return result;
}

// --- Ports ------------------------------------------------------------------------------

uint32_t SmemPeer::smd_line() const { return host_ == 0 ? 63 : host_ == 1 ? 62 : host_ == 6 ? 56 : 156; }
void SmemPeer::interrupt_smd() { bus_->pulse(smd_line()); }
// Host 0 alone has a line for state bits here; for other hosts the call does nothing.
void SmemPeer::interrupt_smsm() { if (host_ == 0) bus_->pulse(66); }
void SmemPeer::interrupt_smp2p() { bus_->pulse(host_ == 0 ? 64 : host_ == 1 ? 60 : 157); }

// Creates the table if it is missing, whereas channel_exists() and channels() just look and leave
// memory unchanged.
uint8_t* SmemPeer::channel_table() {
  return alloc_item(kChannelTable, kChannelTableBytes, partition() == nullptr);
}

bool SmemPeer::channel_exists(const std::string& name, uint32_t edge) {
  uint8_t* t = partition() ? part_find(partition(), kChannelTable, nullptr) : legacy_find(kChannelTable, nullptr);
  if (!t) return false;
  for (uint32_t i = 0; i < 64; i++) {
    uint8_t* e = t + i * kChannelEntryBytes;
    // The name field is 20 bytes and need not end in a zero, hence the bounded compare. A zero
    // first byte marks a free slot, and the low byte of the word at 24 is the edge.
    if (e[0] && (ld32(e + 24) & 0xff) == edge && strncmp(reinterpret_cast<char*>(e), name.c_str(), 20) == 0)
      return true;
  }
  return false;
}

std::vector<SmemPeer::Channel> SmemPeer::channels() {
  std::vector<Channel> out;
  uint8_t* t = partition() ? part_find(partition(), kChannelTable, nullptr) : legacy_find(kChannelTable, nullptr);
  if (!t) return out;
  for (uint32_t i = 0; i < 64; i++) {
    uint8_t* e = t + i * kChannelEntryBytes;
    if (!e[0]) continue;
    out.push_back({std::string(reinterpret_cast<char*>(e), strnlen(reinterpret_cast<char*>(e), 20)), ld32(e + 24) & 0xff});
  }
  return out;
}

// Finds or claims the table slot for a name and edge, and returns its index, which open_port()
// adds to the header and FIFO item numbers. With reference set it also raises the slot's count at
// byte 28.
int SmemPeer::channel_entry(const std::string& name, uint32_t edge, bool streaming, bool reference) {
  // A layout left wrong (by a test, on purpose) may give no room for the port: -1.
  uint8_t* t = channel_table();
  if (!t) return -1;
  uint32_t flow = streaming ? 1 : 2;
  // Taken after channel_table(), since alloc_item() uses and releases the same lock; taken
  // earlier, it would be gone before the scan.
  take_spinlock(3);
  int found = -1, free_slot = -1;
  for (uint32_t i = 0; i < 64; i++) {
    uint8_t* e = t + i * kChannelEntryBytes;
    if (!e[0]) {
      // Slot 0 is not handed to a new channel, though an entry already there can still match.
      if (i != 0 && free_slot < 0) free_slot = static_cast<int>(i);
      continue;
    }
    if ((ld32(e + 24) & 0xff) == edge && strncmp(reinterpret_cast<char*>(e), name.c_str(), 20) == 0) {
      found = static_cast<int>(i);
      break;
    }
  }
  if (found < 0 && free_slot < 0) {
    release_spinlock(3);
    return -1;
  }
  if (found < 0) {
    found = free_slot;
    uint8_t* e = t + found * kChannelEntryBytes;
    std::memset(e, 0, kChannelEntryBytes);
    std::memcpy(e, name.c_str(), std::min<size_t>(name.size(), 20));
    st32(e + 20, static_cast<uint32_t>(found));
    // Transfer type above the edge byte: a packet channel on edge 3 gives 0x203, a streaming one
    // 0x103.
    st32(e + 24, flow << 8 | edge);
  } else {
    uint8_t* e = t + found * kChannelEntryBytes;
    // An entry that exists without a transfer type gets this side's; a type already set is left
    // alone.
    if (((ld32(e + 24) >> 8) & 0xf) == 0) st32(e + 24, flow << 8 | edge);
  }
  uint8_t* e = t + found * kChannelEntryBytes;
  if (reference) st32(e + 28, ld32(e + 28) + 1);
  release_spinlock(3);
  return found;
}

// Returns a handle, the position in ports_, or -1. close_port() leaves the entry in place, so
// handles of other ports stay valid. The port keeps raw pointers to its header and FIFOs.
int SmemPeer::open_port(const std::string& name, uint32_t edge, uint32_t fifo_size, bool streaming) {
  Port p;
  p.name = name;
  p.edge = edge;
  p.streaming = streaming;
  // Edges that touch host 6 use a header with one 32-bit word per field; the others pack the
  // fields into bytes.
  p.word = kEdgeHosts[edge][0] == 6 || kEdgeHosts[edge][1] == 6;
  p.first = kEdgeHosts[edge][0] == host_;
  const int found = channel_entry(name, edge, streaming, true);
  if (found < 0) return -1;
  p.index = static_cast<uint32_t>(found);
  p.header = alloc_item(kChannelHeaderBase + p.index, p.word ? 88 : 40);
  uint32_t fsz = 0;
  // The FIFOs are looked up where the header was made: with a partition, a
  // legacy item of the same number is another channel's alias (the firmware
  // gives its channels legacy numbers of their own for peers without one).
  uint8_t* part = partition();
  uint8_t* existing = part ? part_find(part, kChannelFifoBase + p.index, &fsz)
                           : legacy_find(kChannelFifoBase + p.index, &fsz);
  if (uint8_t* f = existing) {
    p.fifos = f;
    // One item holds the FIFOs of both directions, so each gets half: a 16384-byte item means 8192
    // each way. An existing item's size overrides fifo_size.
    p.fifo = fsz / 2;
  } else {
    p.fifos = alloc_item(kChannelFifoBase + p.index, 2 * fifo_size);
    p.fifo = fifo_size;
  }
  // free_bytes() holds back 4 bytes, so a smaller FIFO could not take even the header of an empty
  // packet.
  if (!p.header || !p.fifos || p.fifo < kPacketHeader + 4) return -1;
  p.open_requested = true;
  ports_.push_back(p);
  Port& q = ports_.back();
  uint8_t* own = own_half(q);
  // Opening (again) starts both FIFOs afresh, as the firmware's side does.
  st32(own + write_index_off(q), 0);
  // This side advances the write index in its own half and the read index in the other half. The
  // remaining two belong to the peer and are not reset here.
  st32(remote_half(q) + read_index_off(q), 0);
  set_field(q, own, kDsr, 1);
  set_field(q, own, kCts, 1);
  set_field(q, own, kCd, 1);
  set_field(q, own, kState, kOpening);
  set_field(q, own, kStateChanged, 1);
  // If the peer is already opening or opened, the port reaches the opened state at once instead of
  // at the next quiescent().
  service_port(q);
  interrupt_smd();
  return static_cast<int>(ports_.size() - 1);
}

void SmemPeer::close_port(int port) {
  Port& p = ports_[port];
  // Without this, service_port() would reopen the port while the peer is still open.
  p.open_requested = false;
  set_field(p, own_half(p), kState, kClosed);
  set_field(p, own_half(p), kStateChanged, 1);
  interrupt_smd();
}

uint8_t* SmemPeer::own_half(const Port& p) { return p.header + (p.first ? 0 : (p.word ? kWordHalf : kByteHalf)); }
uint8_t* SmemPeer::remote_half(const Port& p) { return p.header + (p.first ? (p.word ? kWordHalf : kByteHalf) : 0); }

// The state is a full word at offset 0 in both layouts. Other fields number from 1: field 3 is at
// byte 12 in the word layout and at byte 6 in the byte layout.
uint32_t SmemPeer::field(const Port& p, uint8_t* half, int f) {
  if (f == kState) return ld32(half);
  return p.word ? ld32(half + 4 * f) : half[4 + (f - 1)];
}
void SmemPeer::set_field(const Port& p, uint8_t* half, int f, uint32_t v) {
  if (f == kState) return st32(half, v);
  if (p.word)
    st32(half + 4 * f, v);
  else
    half[4 + (f - 1)] = static_cast<uint8_t>(v);
}

uint32_t SmemPeer::own_state(int port) { return field(ports_[port], own_half(ports_[port]), kState); }
uint32_t SmemPeer::remote_state(int port) { return field(ports_[port], remote_half(ports_[port]), kState); }
bool SmemPeer::port_open(int port) { return own_state(port) == kOpened && remote_state(port) == kOpened; }

// Signals count from kDsr, so signal 0 is kDsr itself.
void SmemPeer::set_signal(int port, uint32_t signal, uint32_t value) {
  Port& p = ports_[port];
  set_field(p, own_half(p), kDsr + static_cast<int>(signal), value);
  set_field(p, own_half(p), kStateChanged, 1);
  interrupt_smd();
}
uint32_t SmemPeer::remote_signal(int port, uint32_t signal) {
  return field(ports_[port], remote_half(ports_[port]), kDsr + static_cast<int>(signal));
}

// The handshake: this side opens once the other side is opening or opened,
// and closes when the other side closes after having been open.
bool SmemPeer::service_port(Port& p) {
  uint8_t* own = own_half(p);
  uint8_t* rem = remote_half(p);
  bool acted = false;
  // The sender raises these flags in its own half and the receiver clears them there, which is why
  // this side writes into the remote half.
  if (field(p, rem, kStateChanged)) set_field(p, rem, kStateChanged, 0), acted = true;
  if (field(p, rem, kDataRead)) set_field(p, rem, kDataRead, 0), acted = true;
  if (field(p, rem, kDataWritten)) set_field(p, rem, kDataWritten, 0), acted = true;
  uint32_t mine = field(p, own, kState), theirs = field(p, rem, kState);
  uint32_t next = mine;
  // A port closed because the peer left still has open_requested set, so it opens again when the
  // peer returns; one closed by close_port() stays closed.
  if (p.open_requested && (mine == kOpening || mine == kClosed) && (theirs == kOpening || theirs == kOpened))
    next = kOpened;
  else if (mine == kOpened && (theirs == kClosed || theirs == kClosing))
    next = kClosed;
  if (next != mine) {
    // The other side opening the channel again starts both FIFOs afresh, as a
    // first open does.
    if (next == kOpened && mine == kClosed) {
      st32(own + write_index_off(p), 0);
      st32(rem + read_index_off(p), 0);
    }
    set_field(p, own, kState, next);
    set_field(p, own, kStateChanged, 1);
    interrupt_smd();
    acted = true;
  }
  return acted;
}

// Just collects the bits; the work that an interrupt announces is done in quiescent().
void SmemPeer::interrupt_from_core(PeerBus&, uint32_t bits) { interrupts_taken_ |= bits; }

bool SmemPeer::quiescent(PeerBus&) {
  bool acted = false;
  // The call stands before the "or" so that each port is serviced; the other way round, the first
  // port that acted would stop the rest from being called.
  for (Port& p : ports_) acted = service_port(p) || acted;
  return acted;
}

uint32_t SmemPeer::bytes_available(int port) {
  Port& p = ports_[port];
  uint8_t* rem = remote_half(p);
  uint32_t r = ld32(rem + read_index_off(p)), w = ld32(rem + write_index_off(p));
  // Adding the size first handles a wrapped writer: with size 1024, read 1000 and write 20, 44
  // bytes wait. Equal indexes mean empty.
  return (w + p.fifo - r) % p.fifo;
}

// Holds back 4 bytes so a full FIFO does not look empty: an empty one of 1024 has 1020 free. The
// size is added twice because write index plus 4 can exceed read index plus one size. The result
// relies on writers staying within it.
uint32_t SmemPeer::free_bytes(Port& p) {
  uint8_t* own = own_half(p);
  uint32_t r = ld32(own + read_index_off(p)), w = ld32(own + write_index_off(p));
  return (r + 2 * p.fifo - w - 4) % p.fifo;
}

// Payload space for the next write: a packet port also has to fit its header.
uint32_t SmemPeer::room(int port) {
  Port& p = ports_[port];
  uint32_t free = free_bytes(p);
  if (p.streaming) return free;
  return free > kPacketHeader ? free - kPacketHeader : 0;
}

// Copies with wrap-around, or writes zeros when src is null. The caller must have checked the
// space, as nothing here stops it overrunning unread bytes.
void SmemPeer::put_bytes(Port& p, const uint8_t* src, uint32_t n) {
  uint8_t* own = own_half(p);
  uint8_t* f = tx_fifo(p);
  // Held to the FIFO: the index sits in shared memory, where a test may have put
  // any value into it.
  uint32_t w = ld32(own + write_index_off(p)) % p.fifo;
  for (uint32_t i = 0; i < n; i++) {
    f[w] = src ? src[i] : 0;
    w = (w + 1) % p.fifo;
  }
  // Stored after the bytes, so the reader does not see an index covering data not yet written.
  st32(own + write_index_off(p), w);
}

void SmemPeer::notify_written(Port& p, bool interrupt) {
  set_field(p, own_half(p), kDataWritten, 1);
  if (interrupt) interrupt_smd();
}

// Writes the whole packet or nothing. With interrupt false the data flag is still set but no line
// is pulsed.
bool SmemPeer::write_packet(int port, const void* data, uint32_t len, bool interrupt) {
  Port& p = ports_[port];
  // The header counts too: room() is 0 both for exactly a header's worth of
  // space and for less, and an empty packet must not write over unread bytes.
  uint64_t need = static_cast<uint64_t>(len) + (p.streaming ? 0 : kPacketHeader);
  if (free_bytes(p) < need) return false;
  if (!p.streaming) {
    uint8_t hdr[kPacketHeader] = {};
    st32(hdr, len);
    put_bytes(p, hdr, kPacketHeader);
  }
  put_bytes(p, static_cast<const uint8_t*>(data), len);
  notify_written(p, interrupt);
  return true;
}

// Writes as much as fits, without a header, and returns that count. On a packet port the caller
// supplies the header bytes itself, which allows a packet to be sent in pieces.
uint32_t SmemPeer::write_raw(int port, const void* data, uint32_t len, bool interrupt) {
  Port& p = ports_[port];
  uint32_t n = std::min(len, free_bytes(p));
  put_bytes(p, static_cast<const uint8_t*>(data), n);
  if (n) notify_written(p, interrupt);
  return n;
}

// A packet port yields each complete packet waiting, an empty one included; a streaming port
// yields at most one chunk, limited by raw_limit_.
std::vector<std::vector<uint8_t>> SmemPeer::read_packets(int port) {
  Port& p = ports_[port];
  uint8_t* rem = remote_half(p);
  uint8_t* f = rx_fifo(p);
  std::vector<std::vector<uint8_t>> out;
  uint32_t r = ld32(rem + read_index_off(p));
  uint32_t w = ld32(rem + write_index_off(p));
  // An index outside the FIFO would make the copy read beyond it, so nothing is taken and the
  // indexes stay as they are.
  if (r >= p.fifo || w >= p.fifo) return out;
  auto take = [&](uint8_t* dst, uint32_t n) {
    for (uint32_t i = 0; i < n; i++) {
      dst[i] = f[r];
      r = (r + 1) % p.fifo;
    }
  };
  bool read_any = false;
  while (true) {
    uint32_t avail = (w + p.fifo - r) % p.fifo;
    if (avail == 0) break;
    if (p.streaming) {
      avail = std::min(avail, raw_limit_);
      if (avail == 0) break;
      std::vector<uint8_t> bytes(avail);
      take(bytes.data(), avail);
      out.push_back(bytes);
      read_any = true;
      break;
    }
    if (avail < kPacketHeader) break;
    uint8_t hdr[kPacketHeader];
    uint32_t save = r;
    take(hdr, kPacketHeader);
    uint32_t len = ld32(hdr);
    // The rest of the packet has not arrived: with a length of 100 and 60 bytes after the header,
    // the reader steps back to the header and leaves it for a later call.
    if (len > avail - kPacketHeader) {
      r = save;
      break;
    }
    std::vector<uint8_t> pkt(len);
    take(pkt.data(), len);
    out.push_back(pkt);
    read_any = true;
  }
  // Moved after the copying, because it gives the space back to the writer.
  st32(rem + read_index_off(p), r);
  // The writer can switch off read notices through a field in its half; then neither the flag nor
  // the interrupt is raised.
  if (read_any && field(p, rem, kReadNotifyOff) == 0) {
    set_field(p, own_half(p), kDataRead, 1);
    interrupt_smd();
  }
  return out;
}

// Borrows the streaming path of read_packets() for any port and restores both settings afterwards.
// raw_limit_ must return to its maximum, or later streaming reads would be cut short.
std::vector<uint8_t> SmemPeer::read_raw(int port, uint32_t max) {
  Port& p = ports_[port];
  bool streaming = p.streaming;
  p.streaming = true;  // a streaming read takes the bytes as they are
  raw_limit_ = max;
  std::vector<std::vector<uint8_t>> got = read_packets(port);
  raw_limit_ = UINT32_MAX;
  p.streaming = streaming;
  return got.empty() ? std::vector<uint8_t>{} : std::move(got[0]);
}

// Forces this side's state past the handshake. open_requested is unchanged, so service_port() may
// move the port on: a forced kClosed goes back to kOpened if the port was requested and the peer
// is open.
void SmemPeer::poke_state(int port, uint32_t state) {
  Port& p = ports_[port];
  set_field(p, own_half(p), kState, state);
  set_field(p, own_half(p), kStateChanged, 1);
  interrupt_smd();
}

// Plays the other side by writing its half, without a change flag or an interrupt.
void SmemPeer::poke_remote_state(int port, uint32_t state) {
  Port& p = ports_[port];
  set_field(p, remote_half(p), kState, state);
  for (int f : {kDsr, kCts, kCd}) set_field(p, remote_half(p), f, 1);
}

// Stores the value unchecked; put_bytes() reduces it to the FIFO size at the next write.
void SmemPeer::poke_write_index(int port, uint32_t value) {
  Port& p = ports_[port];
  st32(own_half(p) + write_index_off(p), value);
  set_field(p, own_half(p), kDataWritten, 1);
  interrupt_smd();
}

// --- Loopback ------------------------------------------------------------------------------

void SmemPeer::create_loopback_table(uint32_t entries) {
  // Placed in the legacy heap even when a partition exists, because the loopback methods below
  // search there. They need this to have run first.
  alloc_item(kLoopbackTable, entries * kLoopbackEntryBytes, true);
}

// An empty port name leaves the entry's earlier parameters in place and changes just the request
// word.
void SmemPeer::loopback_request(uint32_t entry, uint32_t request, const std::string& port_name,
                                uint32_t edge, uint32_t fifo, uint8_t transfer, uint8_t kind) {
  uint8_t* e = legacy_find(kLoopbackTable, nullptr) + entry * kLoopbackEntryBytes;
  if (!port_name.empty()) {
    std::memset(e + 8, 0, 20);
    // At most 19 characters, so the cleared twentieth byte ends the name.
    std::memcpy(e + 8, port_name.c_str(), std::min<size_t>(port_name.size(), 19));
    st32(e + 28, edge);
    st32(e + 32, fifo);
    e[36] = transfer;
    e[37] = kind;
  }
  // The request word follows its parameters, so whoever acts on it finds them in place.
  st32(e, request);
  interrupt_smd();
}

void SmemPeer::loopback_poke(uint32_t entry, uint32_t offset, uint8_t value) {
  legacy_find(kLoopbackTable, nullptr)[entry * kLoopbackEntryBytes + offset] = value;
}

uint32_t SmemPeer::loopback_response(uint32_t entry) {
  return ld32(legacy_find(kLoopbackTable, nullptr) + entry * kLoopbackEntryBytes + 4);
}

// --- Shared state bits ------------------------------------------------------------------------

uint32_t SmemPeer::smsm_state(uint32_t entry) {
  uint8_t* s = legacy_find(kSmsmState, nullptr);
  return s ? ld32(s + 4 * entry) : 0;
}

void SmemPeer::smsm_set(uint32_t entry, uint32_t set_bits, uint32_t clear_bits) {
  uint8_t* s = alloc_item(kSmsmState, 8 * 4, true);
  // Clearing comes before setting, so a bit in both masks ends up set: 0110 with clear 0010 and
  // set 0011 gives 0111.
  st32(s + 4 * entry, (ld32(s + 4 * entry) & ~clear_bits) | set_bits);
  interrupt_smsm();
}

uint32_t SmemPeer::smsm_mask(uint32_t entry, uint32_t host) {
  uint8_t* m = legacy_find(kSmsmMasks, nullptr);
  uint8_t* info = legacy_find(kSmsmSizeInfo, nullptr);
  // The masks form a table with one row per entry and one column per host. The width is read from
  // the size item, or is 5 if that is missing or zero: entry 1, host 2 is then word 7.
  uint32_t hosts = info && ld32(info) ? ld32(info) : 5;
  return m ? ld32(m + 4 * (entry * hosts + host)) : 0;
}

bool SmemPeer::firmware_error_state() { return (smsm_state(kSmsmPyxaEntry) & kSmsmReset) != 0; }

std::string SmemPeer::failure_reason() {
  uint32_t size = 0;
  const uint8_t* item = find_item(kSsrReason, &size);
  if (!item) return {};
  // The text ends at the first zero or at this limit, so the item need not be terminated.
  const uint32_t limit = size < kSsrReasonBytes ? size : kSsrReasonBytes;
  if (item < base() || item + limit > base() + kSize) return {};  // not inside the block
  uint32_t n = 0;
  while (n < limit && item[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(item), n);
}

// --- Point-to-point state -------------------------------------------------------------------

void SmemPeer::smp2p_open(bool restart_feature, uint16_t total_entries) {
  uint8_t* h = alloc_item(kSmp2pToPyxa[host_], kSmp2pBytes);
  st32(h, kSmp2pId);
  st16(h + 8, static_cast<uint16_t>(host_));
  st16(h + 10, 4);
  st16(h + 12, total_entries);
  st16(h + 14, 0);
  st32(h + 16, 0);
  // The version word goes in last, so a side waiting for a nonzero version finds the rest of the
  // header filled. With the restart feature it is 0x101.
  st32(h + 4, 1u | (restart_feature ? 0x100u : 0u));
  interrupt_smp2p();
}

void SmemPeer::smp2p_create_entry(const std::string& name, uint32_t value) {
  uint8_t* h = smp2p_outbound();
  uint16_t n = ld16(h + 14);
  // Entries start at byte 20 and take 20 bytes each, 16 of name and 4 of value, so the second is
  // at 40.
  uint8_t* e = h + 20 + 20 * n;
  std::memset(e, 0, 16);
  std::memcpy(e, name.c_str(), std::min<size_t>(name.size(), 16));
  st32(e + 16, value);
  // The count rises after the entry is filled, so a reader that walks up to the count does not
  // meet a half-written one.
  st16(h + 14, static_cast<uint16_t>(n + 1));
  interrupt_smp2p();
}

// Updates entries with a matching name; an unknown name changes nothing, but the interrupt is
// still sent.
void SmemPeer::smp2p_write(const std::string& name, uint32_t value) {
  uint8_t* h = smp2p_outbound();
  for (uint16_t i = 0; i < ld16(h + 14); i++) {
    uint8_t* e = h + 20 + 20 * i;
    if (strncmp(reinterpret_cast<char*>(e), name.c_str(), 16) == 0) st32(e + 16, value);
  }
  interrupt_smp2p();
}

bool SmemPeer::smp2p_read(const std::string& name, uint32_t* value) {
  uint8_t* h = smp2p_inbound();
  if (!h || ld32(h) != kSmp2pId) return false;
  // The count is the other side's word, so the search is held to 16 entries. When nothing matches,
  // the caller's value is left untouched.
  uint16_t n = std::min<uint16_t>(ld16(h + 14), 16);
  for (uint16_t i = 0; i < n; i++) {
    uint8_t* e = h + 20 + 20 * i;
    if (strncmp(reinterpret_cast<char*>(e), name.c_str(), 16) == 0) {
      *value = ld32(e + 16);
      return true;
    }
  }
  return false;
}

// Can be called before attach(), and then gives an empty list.
std::vector<WlanHostFrame> SmemPeer::read_wlan_dma() {
  return bus_ ? bus_->take_wlan_host_frames() : std::vector<WlanHostFrame>{};
}

}  // namespace sim
