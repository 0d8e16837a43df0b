// The other processors' side of the shared memory, two of them against each other
// (the connectivity processor's part played by a second processor): the block's
// bring-up, items in the legacy heap, in the partition and in the secondary region,
// the hardware spinlock, the packet channels in the byte and the word layouts (their
// handshake, FIFO indices, packet headers, signals and notifications), and the state
// bits, loopback table, failure reason and point-to-point items.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "chip.h"
#include "peer_smem.h"

namespace {

namespace smem = sim::smem;
using Bytes = std::vector<uint8_t>;
using sim::SmemPeer;

constexpr uint32_t kPart = 0x80000;  // the partition shared with host 4
constexpr uint32_t kPartSize = 0xc0000;

struct Rig {
  sim::Chip chip;
  sim::PeerBus bus{chip};
  SmemPeer apps{0}, modem{1}, rpm{6};
  explicit Rig(bool partitions = false) {
    for (uint32_t line : {56u, 62u, 63u, 64u, 66u, 60u}) chip.interrupts().set_edge(line, true);
    apps.attach(bus);
    modem.attach(bus);
    rpm.attach(bus);
    apps.lay_out(partitions);
  }
  uint8_t* at(uint32_t offset) { return static_cast<uint8_t*>(chip.memory().to_host(smem::kBase + offset, 4)); }
  uint32_t word(uint32_t offset) { return smem::ld32(at(offset)); }
  uint32_t entry(uint32_t item, uint32_t field) { return word(smem::kAllocTable + item * smem::kEntryBytes + 4 * field); }
  // An interrupt line pulsed since the last look.
  bool took(uint32_t line) {
    const bool p = chip.interrupts().pending(line);
    chip.interrupts().set_pending(line, false);
    return p;
  }
};

// The bring-up: the information block, fixed items 0..8 back to back from offset 0
// (0 64 bytes, 3 128, 1 16, 2 8192, 4 8, 5 4, 6 200, 7 32, 8 4), the heap after them
// up to the legacy heap's end, this host's version slot, and the table of contents
// naming the partition with host 4 and its header.
TEST(SmemPeer, LayOutWritesTheBlocksFixedParts) {
  Rig r(true);
  const uint8_t* info = static_cast<uint8_t*>(r.chip.memory().to_host(smem::kTargInfo, 12));
  EXPECT_EQ(smem::ld32(info), smem::kTargInfoId);
  EXPECT_EQ(smem::ld32(info + 4), smem::kSize);
  EXPECT_EQ(smem::ld32(info + 8), smem::kBase);
  const uint32_t fixed[][3] = {{0, 0, 64},    {3, 64, 128},   {1, 192, 16},   {2, 208, 8192}, {4, 8400, 8},
                               {5, 8408, 4}, {6, 8412, 200}, {7, 8612, 32}, {8, 8644, 4}};
  for (const auto& f : fixed) {
    EXPECT_EQ(r.entry(f[0], 0), 1u) << f[0];
    EXPECT_EQ(r.entry(f[0], 1), f[1]) << f[0];
    EXPECT_EQ(r.entry(f[0], 2), f[2]) << f[0];
  }
  EXPECT_EQ(r.entry(9, 0), 0u);
  EXPECT_EQ(r.word(smem::kHeapInfo), 1u);
  EXPECT_EQ(r.apps.heap_free_offset(), smem::kFixedEnd);
  EXPECT_EQ(r.apps.heap_remaining(), 0x80000u - smem::kFixedEnd);
  EXPECT_EQ(r.apps.version_slot(3, 0), 0x000b2002u);
  EXPECT_EQ(r.apps.version_slot(3, 1), 0u);
  const uint32_t toc = smem::kSize - 4096;
  EXPECT_EQ(r.word(toc), smem::kTocId);
  EXPECT_EQ(r.word(toc + 4), 1u);
  EXPECT_EQ(r.word(toc + 8), 1u);
  EXPECT_EQ(r.word(toc + 32), kPart);
  EXPECT_EQ(r.word(toc + 36), kPartSize);
  EXPECT_EQ(smem::ld16(r.at(toc + 44)), 4u);
  EXPECT_EQ(smem::ld16(r.at(toc + 46)), 0u);
  EXPECT_EQ(r.word(toc + 48), 32u);
  EXPECT_EQ(r.word(kPart), smem::kPartId);
  EXPECT_EQ(smem::ld16(r.at(kPart + 4)), 4u);
  EXPECT_EQ(smem::ld16(r.at(kPart + 6)), 0u);
  EXPECT_EQ(r.word(kPart + 8), kPartSize);
  EXPECT_EQ(r.word(kPart + 12), smem::kPartHeader);
  EXPECT_EQ(r.word(kPart + 16), kPartSize);

  // Versions: this host's slot of array 3, and of another array made in the heap.
  r.modem.set_version(3, 0x1234);
  EXPECT_EQ(r.apps.version_slot(3, 1), 0x1234u);
  EXPECT_EQ(r.apps.version_slot(3, 0), 0x000b2002u);
  r.modem.set_version(460, 0x77);
  EXPECT_EQ(r.apps.version_slot(460, 1), 0x77u);
  EXPECT_EQ(r.entry(460, 2), 128u);
  EXPECT_EQ(r.apps.version_slot(461, 1), 0u);

  // Laid out again without partitions: no table of contents.
  r.apps.lay_out(false);
  EXPECT_EQ(r.word(toc), 0u);
  EXPECT_EQ(r.word(kPart), 0u);
  EXPECT_EQ(r.apps.version_slot(3, 1), 0u);
}

// Legacy items: each allocation takes its size rounded up to 8 from the heap's free
// offset (the entry names offset and size), a second allocation finds the first, and
// an allocation the remaining bytes or the block cannot hold gives nothing.
TEST(SmemPeer, LegacyHeapItems) {
  Rig r;
  uint8_t* a = r.modem.alloc_item(100, 13);
  ASSERT_EQ(a, r.at(smem::kFixedEnd));
  EXPECT_EQ(r.entry(100, 0), 1u);
  EXPECT_EQ(r.entry(100, 1), smem::kFixedEnd);
  EXPECT_EQ(r.entry(100, 2), 16u);
  EXPECT_EQ(r.entry(100, 3), 0u);
  EXPECT_EQ(r.modem.heap_free_offset(), smem::kFixedEnd + 16);
  EXPECT_EQ(r.modem.heap_remaining(), 0x80000u - smem::kFixedEnd - 16);
  uint32_t size = 0;
  EXPECT_EQ(r.apps.find_item(100, &size), a);
  EXPECT_EQ(size, 16u);
  EXPECT_EQ(r.apps.alloc_item(100, 64), a);
  EXPECT_EQ(r.modem.heap_free_offset(), smem::kFixedEnd + 16);
  EXPECT_EQ(r.modem.alloc_item(101, 8), r.at(smem::kFixedEnd + 16));
  uint32_t off = 0;
  EXPECT_TRUE(r.modem.heap_entry(101, &off, &size));
  EXPECT_EQ(off, smem::kFixedEnd + 16);
  EXPECT_EQ(size, 8u);
  EXPECT_FALSE(r.modem.heap_entry(102, &off, &size));
  EXPECT_EQ(r.modem.find_item(102), nullptr);
  EXPECT_EQ(r.modem.find_item(smem::kNumItems), nullptr);

  // Exactly the remaining bytes, then one byte more than remain.
  smem::st32(r.at(smem::kHeapInfo + 8), 16);
  EXPECT_EQ(r.modem.alloc_item(103, 17), nullptr);
  EXPECT_EQ(r.modem.heap_remaining(), 16u);
  EXPECT_NE(r.modem.alloc_item(104, 16), nullptr);
  EXPECT_EQ(r.modem.heap_remaining(), 0u);
  // A free offset at the block's end.
  smem::st32(r.at(smem::kHeapInfo + 8), 0x100000);
  smem::st32(r.at(smem::kHeapInfo + 4), smem::kSize - 8);
  EXPECT_EQ(r.modem.alloc_item(105, 16), nullptr);
  smem::st32(r.at(smem::kHeapInfo + 4), smem::kSize - 16);
  EXPECT_EQ(r.modem.alloc_item(106, 16), r.at(smem::kSize - 16));
  smem::st32(r.at(smem::kHeapInfo + 4), smem::kSize + 8);
  EXPECT_EQ(r.modem.alloc_item(107, 0), nullptr);
}

// An entry is only as good as the region it names: the block (offset and size within
// it) or the secondary region (the region word's low two bits ignored).
TEST(SmemPeer, ItemsInTheBlockOrTheSecondaryRegion) {
  Rig r;
  uint8_t* secondary = static_cast<uint8_t*>(r.chip.memory().to_host(smem::kSecondaryBase, smem::kSecondarySize));
  ASSERT_NE(secondary, nullptr);
  struct Row {
    uint32_t offset, size, region;
    bool found;
  };
  const Row rows[] = {
      {smem::kSize - 16, 16, 0, true},
      {smem::kSize - 16, 17, 0, false},
      {smem::kSize, 0, 0, true},
      {smem::kSize + 1, 0, 0, false},
      {smem::kSecondarySize - 16, 16, smem::kSecondaryBase, true},
      {smem::kSecondarySize - 16, 17, smem::kSecondaryBase, false},
      {smem::kSecondarySize + 1, 0, smem::kSecondaryBase, false},
      {0x10, 16, smem::kSecondaryBase | 3, true},
      {0x10, 16, smem::kSecondaryBase + 4, false},
  };
  for (const Row& row : rows) {
    uint8_t* e = r.at(smem::kAllocTable + 200 * smem::kEntryBytes);
    smem::st32(e, 1);
    smem::st32(e + 4, row.offset);
    smem::st32(e + 8, row.size);
    smem::st32(e + 12, row.region);
    uint32_t size = 0;
    uint8_t* got = r.modem.find_item(200, &size);
    uint8_t* want = (row.region & ~3u) ? secondary + row.offset : r.at(0) + row.offset;
    EXPECT_EQ(got, row.found ? want : nullptr) << row.offset << " " << row.size << " " << row.region;
    if (row.found) {
      EXPECT_EQ(size, row.size);
    }
  }
  r.rpm.place_in_secondary(201, 0x1e00, 0x58);
  EXPECT_EQ(r.entry(201, 0), 1u);
  EXPECT_EQ(r.entry(201, 3), smem::kSecondaryBase);
  EXPECT_EQ(r.modem.find_item(201), secondary + 0x1e00);
  smem::st32(r.at(smem::kAllocTable + 201 * smem::kEntryBytes), 2);  // not "allocated"
  EXPECT_EQ(r.modem.find_item(201), nullptr);
}

// Items of the partition with host 4: a 16-byte header (canary, item, size rounded
// to 8, the padding) after the free uncached offset, which moves past it; items
// from the top (cached) are found below their header. A broken header or offsets that
// disagree end the search; a full partition gives nothing.
TEST(SmemPeer, PartitionItems) {
  Rig r(true);
  const uint32_t h = kPart;
  uint8_t* a = r.apps.alloc_item(200, 10);
  ASSERT_EQ(a, r.at(h + 32 + 16));
  EXPECT_EQ(smem::ld16(r.at(h + 32)), smem::kCanary);
  EXPECT_EQ(smem::ld16(r.at(h + 34)), 200u);
  EXPECT_EQ(r.word(h + 36), 16u);
  EXPECT_EQ(smem::ld16(r.at(h + 40)), 6u);
  EXPECT_EQ(r.word(h + 12), 32u + 16 + 16);
  EXPECT_EQ(r.apps.alloc_item(201, 24), r.at(h + 80));
  EXPECT_EQ(r.word(h + 12), 80u + 24);
  uint32_t size = 0;
  EXPECT_EQ(r.apps.find_item(200, &size), a);
  EXPECT_EQ(size, 16u);
  EXPECT_EQ(r.apps.find_item(201, &size), r.at(h + 80));
  EXPECT_EQ(size, 24u);
  EXPECT_EQ(r.apps.alloc_item(200, 10), a) << "found again";
  EXPECT_EQ(r.modem.find_item(200), nullptr) << "the modem shares no partition";
  EXPECT_EQ(r.apps.alloc_item(202, 8, true), r.at(smem::kFixedEnd)) << "a legacy item";

  // An item from the top: its header in the last cache line, its data below it.
  const uint32_t top = h + kPartSize - 32;
  smem::st16(r.at(top), smem::kCanary);
  smem::st16(r.at(top + 2), 300);
  smem::st32(r.at(top + 4), 40);
  smem::st16(r.at(top + 8), 2);
  smem::st32(r.at(h + 16), kPartSize - 32 - 40);
  EXPECT_EQ(r.apps.find_item(300, &size), r.at(top - 40));
  EXPECT_EQ(size, 40u);
  smem::st32(r.at(top + 4), 41);  // past the free cached offset
  EXPECT_EQ(r.apps.find_item(300), nullptr);
  smem::st32(r.at(top + 4), 40);

  // A broken canary before an item hides it.
  smem::st16(r.at(h + 32), 0x5a5a);
  EXPECT_EQ(r.apps.find_item(201), nullptr);
  smem::st16(r.at(h + 32), smem::kCanary);
  smem::st32(r.at(h + 36), 80);  // the first item's size past the free offset
  EXPECT_EQ(r.apps.find_item(201), nullptr);
  smem::st32(r.at(h + 36), 16);
  EXPECT_EQ(r.apps.find_item(201), r.at(h + 80));

  // Room: exactly a header and 8 bytes, then one byte less.
  smem::st32(r.at(h + 16), 104 + 16 + 8);
  EXPECT_EQ(r.apps.alloc_item(203, 8), r.at(h + 104 + 16));
  smem::st32(r.at(h + 16), r.word(h + 12) + 16 + 8 - 1);
  EXPECT_EQ(r.apps.alloc_item(204, 8), nullptr);
  smem::st32(r.at(h + 16), r.word(h + 12) - 1);  // uncached past cached
  EXPECT_EQ(r.apps.alloc_item(205, 8), nullptr);
  EXPECT_EQ(r.apps.find_item(200), nullptr);

  // A table of contents entry that runs past the table: no partition.
  smem::st32(r.at(h + 16), kPartSize);
  smem::st32(r.at(h + 8), smem::kSize - 4096 - kPart + 1);
  EXPECT_EQ(r.apps.find_item(200), nullptr);
  smem::st32(r.at(h + 8), smem::kSize - 4096 - kPart);
  smem::st32(r.at(h + 16), smem::kSize - 4096 - kPart);
  EXPECT_EQ(r.apps.find_item(200), a);
}

// Spinlock 3 through the hardware mutex: the first owner holds it until it frees it.
// (The peers are named after their host.)
TEST(SmemPeer, SpinlockHasOneOwner) {
  Rig r;
  EXPECT_STREQ(r.apps.name(), "apps");
  EXPECT_STREQ(r.modem.name(), "modem");
  EXPECT_STREQ(SmemPeer(2).name(), "dsp");
  EXPECT_STREQ(r.rpm.name(), "rpm");
  EXPECT_STREQ(SmemPeer(5).name(), "peer5");
  EXPECT_TRUE(r.apps.take_spinlock(3));
  EXPECT_FALSE(r.modem.take_spinlock(3));
  EXPECT_TRUE(r.modem.take_spinlock(4));
  r.apps.release_spinlock(3);
  EXPECT_TRUE(r.modem.take_spinlock(3));
  EXPECT_EQ(r.chip.memory().read(sim::kHwMutexBase + 3 * sim::kHwMutexStride, 4), 2u);
  EXPECT_FALSE(r.apps.take_spinlock(3));
}

// A packet channel on edge 0 (hosts 0 and 1), byte layout: the table entry (slot 1 the
// first free one: name, index, type word, openers), the header item and FIFO item of
// its index, the first host's half first (state word, then DSR, CTS, CD, RI, data
// written, data read, state changed, read-notify-off bytes, read and write indices).
TEST(SmemPeer, ChannelHandshakeAndPacketsInTheByteLayout) {
  Rig r;
  const int a = r.apps.open_port("LOOPBACK", 0, 64);
  ASSERT_EQ(a, 0);
  EXPECT_TRUE(r.took(63));
  uint32_t size = 0;
  uint8_t* table = r.apps.find_item(smem::kChannelTable, &size);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(size, smem::kChannelTableBytes);
  uint8_t* e = table + smem::kChannelEntryBytes;
  EXPECT_EQ(std::string(reinterpret_cast<char*>(e)), "LOOPBACK");
  EXPECT_EQ(smem::ld32(e + 20), 1u);
  EXPECT_EQ(smem::ld32(e + 24), 0x200u);
  EXPECT_EQ(smem::ld32(e + 28), 1u);
  EXPECT_EQ(r.apps.channel_index(a), 1u);
  EXPECT_EQ(r.apps.fifo_size(a), 64u);
  uint8_t* hdr = r.apps.find_item(smem::kChannelHeaderBase + 1, &size);
  ASSERT_NE(hdr, nullptr);
  EXPECT_EQ(size, 40u);
  uint8_t* fifos = r.apps.find_item(smem::kChannelFifoBase + 1, &size);
  ASSERT_NE(fifos, nullptr);
  EXPECT_EQ(size, 128u);
  EXPECT_EQ(smem::ld32(hdr), static_cast<uint32_t>(smem::kOpening));
  EXPECT_EQ(Bytes(hdr + 4, hdr + 12), (Bytes{1, 1, 1, 0, 0, 0, 1, 0}));
  EXPECT_FALSE(r.apps.port_open(a));

  const int m = r.modem.open_port("LOOPBACK", 0, 4096);  // the FIFOs are there already
  ASSERT_EQ(m, 0);
  EXPECT_TRUE(r.took(62));
  EXPECT_FALSE(r.took(63));
  EXPECT_EQ(smem::ld32(e + 28), 2u);
  EXPECT_EQ(r.modem.fifo_size(m), 64u);
  EXPECT_EQ(smem::ld32(hdr + 20), static_cast<uint32_t>(smem::kOpened)) << "the other side was opening";
  EXPECT_EQ(hdr[10], 0) << "the modem took the apps side's state change";
  EXPECT_EQ(hdr[20 + 10], 1);
  EXPECT_EQ(r.modem.remote_state(m), static_cast<uint32_t>(smem::kOpening));
  EXPECT_TRUE(r.apps.quiescent(r.bus));
  EXPECT_TRUE(r.took(63));
  EXPECT_TRUE(r.apps.port_open(a));
  EXPECT_TRUE(r.modem.port_open(m));
  EXPECT_EQ(hdr[20 + 10], 0);
  EXPECT_TRUE(r.modem.quiescent(r.bus)) << "it takes the state change";
  EXPECT_FALSE(r.modem.quiescent(r.bus)) << "nothing more to do";
  EXPECT_FALSE(r.apps.quiescent(r.bus));

  // A packet: a 20-byte header whose first word is the length, then the bytes; the
  // writer's index and data-written flag; the reader's index in the writer's half and
  // its data-read flag.
  EXPECT_EQ(r.apps.room(a), 40u);
  ASSERT_TRUE(r.apps.write_packet(a, "hello"));
  EXPECT_TRUE(r.took(63));
  EXPECT_EQ(smem::ld32(fifos), 5u);
  EXPECT_EQ(Bytes(fifos + 4, fifos + 20), Bytes(16, 0));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(fifos + 20), 5), "hello");
  EXPECT_EQ(smem::ld32(hdr + 16), 25u);
  EXPECT_EQ(hdr[8], 1);
  EXPECT_EQ(r.modem.bytes_available(m), 25u);
  EXPECT_EQ(r.apps.room(a), 15u);
  std::vector<Bytes> got = r.modem.read_packets(m);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], (Bytes{'h', 'e', 'l', 'l', 'o'}));
  EXPECT_EQ(smem::ld32(hdr + 12), 25u);
  EXPECT_EQ(hdr[20 + 9], 1);
  EXPECT_TRUE(r.took(62));
  EXPECT_EQ(r.modem.bytes_available(m), 0u);
  EXPECT_TRUE(r.modem.read_packets(m).empty());
  EXPECT_FALSE(r.took(62)) << "nothing read: no notification";

  // A packet that fills the FIFO to its last free byte, across its end; then not even
  // an empty packet fits.
  EXPECT_EQ(r.apps.room(a), 40u);
  Bytes big(40);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(0x80 + i);
  ASSERT_TRUE(r.apps.write_packet(a, big.data(), 40));
  EXPECT_EQ(smem::ld32(hdr + 16), (25u + 60) % 64);
  EXPECT_EQ(r.apps.room(a), 0u);
  EXPECT_FALSE(r.apps.write_packet(a, nullptr, 0));
  EXPECT_EQ(r.modem.bytes_available(m), 60u);
  hdr[11] = 1;  // the apps side wants no read notifications
  got = r.modem.read_packets(m);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], big);
  EXPECT_FALSE(r.took(62));

  // Two packets at once, the second only partly there: the first is read, the reader
  // stops at the second's header.
  hdr[11] = 0;
  ASSERT_TRUE(r.apps.write_packet(a, "ab"));
  const uint8_t partial[20 + 3] = {10, 0, 0, 0};
  EXPECT_EQ(r.apps.write_raw(a, partial, sizeof partial), sizeof partial);
  got = r.modem.read_packets(m);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], (Bytes{'a', 'b'}));
  EXPECT_EQ(r.modem.bytes_available(m), 23u);
  EXPECT_EQ(r.modem.read_raw(m, 4), (Bytes{10, 0, 0, 0}));
  EXPECT_EQ(r.modem.bytes_available(m), 19u);
  EXPECT_EQ(r.modem.read_raw(m).size(), 19u);
  // More than fits: write_raw takes what does.
  EXPECT_EQ(r.apps.write_raw(a, Bytes(100, 1).data(), 100), 60u);
  EXPECT_EQ(r.apps.write_raw(a, Bytes(1, 1).data(), 1), 0u);
  EXPECT_EQ(r.modem.read_raw(m).size(), 60u);
  // A write index outside the FIFO: nothing is read.
  r.apps.poke_write_index(a, 64);
  EXPECT_TRUE(r.modem.read_packets(m).empty());

  // Signals: each side's own bytes, read by the other.
  r.modem.set_signal(m, 0, 0);
  EXPECT_EQ(r.apps.remote_signal(a, 0), 0u);
  EXPECT_EQ(r.apps.remote_signal(a, 1), 1u);
  r.modem.set_signal(m, 3, 1);
  EXPECT_EQ(r.apps.remote_signal(a, 3), 1u);
  EXPECT_EQ(hdr[20 + 10], 1);
}

// Closing and opening again: the other side follows to closed, and an open after a
// close starts both FIFOs afresh.
TEST(SmemPeer, ChannelCloseAndReopen) {
  Rig r;
  const int a = r.apps.open_port("DATA5", 0, 64);
  const int m = r.modem.open_port("DATA5", 0, 64);
  r.apps.quiescent(r.bus);
  ASSERT_TRUE(r.apps.port_open(a));
  ASSERT_TRUE(r.apps.write_packet(a, "xyz"));
  r.modem.close_port(m);
  EXPECT_TRUE(r.took(62));
  EXPECT_EQ(r.modem.own_state(m), static_cast<uint32_t>(smem::kClosed));
  EXPECT_TRUE(r.apps.quiescent(r.bus));
  EXPECT_EQ(r.apps.own_state(a), static_cast<uint32_t>(smem::kClosed));
  EXPECT_FALSE(r.apps.port_open(a));
  r.modem.quiescent(r.bus);
  EXPECT_EQ(r.modem.own_state(m), static_cast<uint32_t>(smem::kClosed)) << "a closed port stays closed";

  const int m2 = r.modem.open_port("DATA5", 0, 64);
  EXPECT_EQ(r.modem.own_state(m2), static_cast<uint32_t>(smem::kOpening)) << "the other side is closed";
  EXPECT_TRUE(r.apps.quiescent(r.bus));
  EXPECT_EQ(r.modem.bytes_available(m2), 0u) << "the unread bytes are gone";
  EXPECT_EQ(r.apps.own_state(a), static_cast<uint32_t>(smem::kOpened));
  EXPECT_EQ(r.apps.room(a), 40u) << "its write index starts again";
  r.modem.quiescent(r.bus);
  EXPECT_TRUE(r.modem.port_open(m2));
  ASSERT_TRUE(r.apps.write_packet(a, "q"));
  const std::vector<Bytes> got = r.modem.read_packets(m2);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], Bytes{'q'});

  // The other side closing (state closing) also closes this one; a closed port that
  // was not asked to open stays closed whatever the other side does.
  r.modem.poke_state(m2, smem::kClosing);
  EXPECT_TRUE(r.apps.quiescent(r.bus));
  EXPECT_EQ(r.apps.own_state(a), static_cast<uint32_t>(smem::kClosed));
  r.apps.close_port(a);
  r.modem.poke_state(m2, smem::kOpened);
  r.apps.quiescent(r.bus);
  EXPECT_EQ(r.apps.own_state(a), static_cast<uint32_t>(smem::kClosed));
  // poke_remote_state leaves the other half as a stopped processor would.
  r.apps.poke_remote_state(a, smem::kOpened);
  EXPECT_EQ(r.modem.own_state(m2), static_cast<uint32_t>(smem::kOpened));
  for (uint32_t s = 0; s < 3; ++s) EXPECT_EQ(r.apps.remote_signal(a, s), 1u) << s;
  EXPECT_EQ(r.apps.remote_signal(a, 3), 0u);
}

// The word layout of a channel with the resource-power processor (edge 16, hosts 1
// and 6): 44-byte halves of words, the read index at 36 and the write index at 40;
// the resource-power processor's interrupt is line 56.
TEST(SmemPeer, ChannelInTheWordLayout) {
  Rig r;
  const int m = r.modem.open_port("rpm_x", 16, 256);
  const int p = r.rpm.open_port("rpm_x", 16, 256);
  EXPECT_TRUE(r.took(56));
  ASSERT_GE(m, 0);
  ASSERT_GE(p, 0);
  uint32_t size = 0;
  uint8_t* hdr = r.modem.find_item(smem::kChannelHeaderBase + r.modem.channel_index(m), &size);
  ASSERT_NE(hdr, nullptr);
  EXPECT_EQ(size, 88u);
  EXPECT_EQ(smem::ld32(hdr), static_cast<uint32_t>(smem::kOpening));
  for (uint32_t f = 1; f <= 3; ++f) EXPECT_EQ(smem::ld32(hdr + 4 * f), 1u) << f;
  EXPECT_EQ(smem::ld32(hdr + 44), static_cast<uint32_t>(smem::kOpened));
  r.modem.quiescent(r.bus);
  EXPECT_TRUE(r.modem.port_open(m));
  ASSERT_TRUE(r.rpm.write_packet(p, "abcd"));
  EXPECT_EQ(smem::ld32(hdr + 44 + 40), 24u);
  EXPECT_EQ(smem::ld32(hdr + 44 + 20), 1u);
  const std::vector<Bytes> got = r.modem.read_packets(m);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], (Bytes{'a', 'b', 'c', 'd'}));
  EXPECT_EQ(smem::ld32(hdr + 44 + 36), 24u);
  EXPECT_EQ(smem::ld32(hdr + 24), 1u) << "the modem's data-read word";
  EXPECT_EQ(r.rpm.room(p), 256u - 4 - 20);
}

// Streaming channels carry bytes without packet headers (flow 1 in the type word); the
// table's entries are listed and found by name and edge; a FIFO too small for a
// header and a word, or a full table, gives no port.
TEST(SmemPeer, StreamingChannelsAndTheTable) {
  Rig r;
  const int a = r.apps.open_port("DS", 0, 64, true);
  const int m = r.modem.open_port("DS", 0, 64, true);
  r.apps.quiescent(r.bus);
  ASSERT_TRUE(r.apps.port_open(a));
  EXPECT_EQ(r.apps.room(a), 60u);
  ASSERT_TRUE(r.apps.write_packet(a, "stream"));
  ASSERT_TRUE(r.apps.write_packet(a, "ing"));
  EXPECT_EQ(r.modem.bytes_available(m), 9u);
  const std::vector<Bytes> got = r.modem.read_packets(m);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(std::string(got[0].begin(), got[0].end()), "streaming");
  EXPECT_EQ(smem::ld32(r.apps.find_item(smem::kChannelTable) + smem::kChannelEntryBytes + 24), 0x100u);

  EXPECT_TRUE(r.apps.channel_exists("DS", 0));
  EXPECT_FALSE(r.apps.channel_exists("DS", 1));
  EXPECT_FALSE(r.apps.channel_exists("D", 0));
  EXPECT_EQ(r.modem.channel_entry("SECOND_CHANNEL_NAME_LONG", 7, false, false), 2);
  const std::vector<SmemPeer::Channel> all = r.apps.channels();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].name, "DS");
  EXPECT_EQ(all[0].edge, 0u);
  EXPECT_EQ(all[1].name, "SECOND_CHANNEL_NAME_");  // cut to the field's 20 bytes, no NUL
  EXPECT_EQ(all[1].edge, 7u);
  EXPECT_TRUE(r.apps.channel_exists("SECOND_CHANNEL_NAME_", 7));
  EXPECT_EQ(smem::ld32(r.apps.find_item(smem::kChannelTable) + 2 * smem::kChannelEntryBytes + 28), 0u);
  // An entry whose type word has no flow yet takes this opener's.
  smem::st32(r.apps.find_item(smem::kChannelTable) + 2 * smem::kChannelEntryBytes + 24, 7);
  EXPECT_EQ(r.apps.channel_entry("SECOND_CHANNEL_NAME_", 7, true, true), 2);
  EXPECT_EQ(smem::ld32(r.apps.find_item(smem::kChannelTable) + 2 * smem::kChannelEntryBytes + 24), 0x107u);
  EXPECT_EQ(smem::ld32(r.apps.find_item(smem::kChannelTable) + 2 * smem::kChannelEntryBytes + 28), 1u);

  EXPECT_EQ(r.apps.open_port("SMALL", 0, 23), -1);
  EXPECT_GE(r.apps.open_port("SMALL2", 0, 24), 0);
  for (int i = 0; r.apps.channel_entry("C" + std::to_string(i), 0, false, false) >= 0; ++i) ASSERT_LT(i, 64);
  EXPECT_EQ(r.apps.channels().size(), 63u) << "slots 1-63";
  EXPECT_EQ(r.apps.channel_entry("another", 0, false, false), -1);
  EXPECT_EQ(r.apps.channel_entry("DS", 0, false, false), 1) << "an existing one is still found";
}

// The state bits, the loopback table, the failure reason and the point-to-point item.
TEST(SmemPeer, StateBitsLoopbackFailureReasonAndPointToPoint) {
  Rig r;
  EXPECT_EQ(r.apps.smsm_state(3), 0u);
  EXPECT_FALSE(r.apps.firmware_error_state());
  r.modem.smsm_set(3, 0x41);
  EXPECT_FALSE(r.took(66)) << "only the application processor signals state bits";
  r.apps.smsm_set(3, 0x100, 0x1);
  EXPECT_TRUE(r.took(66));
  EXPECT_EQ(r.apps.smsm_state(3), 0x140u);
  EXPECT_TRUE(r.modem.firmware_error_state());
  r.apps.smsm_set(3, 0, smem::kSmsmReset);
  EXPECT_FALSE(r.modem.firmware_error_state());
  EXPECT_EQ(r.entry(smem::kSmsmState, 2), 32u);

  EXPECT_EQ(r.apps.smsm_mask(1, 2), 0u);
  uint8_t* masks = r.apps.alloc_item(smem::kSmsmMasks, 4 * 8 * 8, true);
  for (uint32_t i = 0; i < 64; ++i) smem::st32(masks + 4 * i, 0x1000 + i);
  EXPECT_EQ(r.apps.smsm_mask(1, 2), 0x1000u + 1 * 5 + 2);
  uint8_t* hosts = r.apps.alloc_item(smem::kSmsmSizeInfo, 8, true);
  smem::st32(hosts, 7);
  EXPECT_EQ(r.apps.smsm_mask(1, 2), 0x1000u + 1 * 7 + 2);

  EXPECT_EQ(r.apps.failure_reason(), "");
  uint8_t* why = r.apps.alloc_item(smem::kSsrReason, 80, true);
  std::memcpy(why, "wlan: fatal", 12);
  EXPECT_EQ(r.modem.failure_reason(), "wlan: fatal");
  std::memset(why, 'x', 80);
  EXPECT_EQ(r.modem.failure_reason(), std::string(80, 'x'));
  smem::st32(r.at(smem::kAllocTable + smem::kSsrReason * smem::kEntryBytes + 8), 8);
  EXPECT_EQ(r.modem.failure_reason(), std::string(8, 'x'));

  r.apps.create_loopback_table(2);
  r.apps.loopback_request(1, 1, "LOOPBACK_PORT_NAME_TOO_LONG", 6, 1024, 2, 1);
  EXPECT_TRUE(r.took(63));
  uint8_t* lb = r.apps.find_item(smem::kLoopbackTable) + smem::kLoopbackEntryBytes;
  EXPECT_EQ(smem::ld32(lb), 1u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(lb + 8)), "LOOPBACK_PORT_NAME_");
  EXPECT_EQ(smem::ld32(lb + 28), 6u);
  EXPECT_EQ(smem::ld32(lb + 32), 1024u);
  EXPECT_EQ(lb[36], 2);
  EXPECT_EQ(lb[37], 1);
  r.apps.loopback_request(1, 3);
  EXPECT_EQ(smem::ld32(lb), 3u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(lb + 8)), "LOOPBACK_PORT_NAME_") << "no name: kept";
  smem::st32(lb + 4, 0xabcd);
  EXPECT_EQ(r.apps.loopback_response(1), 0xabcdu);
  r.apps.loopback_poke(1, 38, 0x5a);
  EXPECT_EQ(lb[38], 0x5a);

  r.apps.smp2p_open(true, 12);
  EXPECT_TRUE(r.took(64));
  uint8_t* out = r.apps.smp2p_outbound();
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out, r.apps.find_item(smem::kSmp2pToPyxa[0]));
  EXPECT_EQ(smem::ld32(out), smem::kSmp2pId);
  EXPECT_EQ(smem::ld32(out + 4), 0x101u);
  EXPECT_EQ(smem::ld16(out + 8), 0u);
  EXPECT_EQ(smem::ld16(out + 10), 4u);
  EXPECT_EQ(smem::ld16(out + 12), 12u);
  EXPECT_EQ(smem::ld16(out + 14), 0u);
  r.apps.smp2p_create_entry("wlan_ready", 5);
  r.apps.smp2p_create_entry("wlan_power_state_long", 6);
  EXPECT_EQ(smem::ld16(out + 14), 2u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out + 20)), "wlan_ready");
  EXPECT_EQ(smem::ld32(out + 36), 5u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out + 40), 16), "wlan_power_state");
  EXPECT_EQ(smem::ld32(out + 56), 6u);
  r.apps.smp2p_write("wlan_ready", 9);
  EXPECT_EQ(smem::ld32(out + 36), 9u);
  EXPECT_EQ(smem::ld32(out + 56), 6u);
  r.modem.smp2p_open(false);
  EXPECT_TRUE(r.took(60));
  EXPECT_EQ(smem::ld32(r.modem.smp2p_outbound() + 4), 1u);
  EXPECT_EQ(smem::ld16(r.modem.smp2p_outbound() + 8), 1u);

  // Inbound: the connectivity processor's item towards this host.
  uint32_t value = 0;
  EXPECT_FALSE(r.apps.smp2p_read("x", &value));
  uint8_t* in = r.apps.alloc_item(smem::kSmp2pFromPyxa + 0, smem::kSmp2pBytes);
  EXPECT_EQ(r.apps.smp2p_inbound(), in);
  EXPECT_FALSE(r.apps.smp2p_read("x", &value)) << "no id yet";
  smem::st32(in, smem::kSmp2pId);
  smem::st16(in + 14, 17);
  for (uint32_t i = 0; i < 16; ++i) {
    const std::string name = "e" + std::to_string(i);
    std::memcpy(in + 20 + 20 * i, name.c_str(), name.size() + 1);
    smem::st32(in + 36 + 20 * i, 100 + i);
  }
  EXPECT_TRUE(r.apps.smp2p_read("e15", &value));
  EXPECT_EQ(value, 115u);
  EXPECT_TRUE(r.apps.smp2p_read("e0", &value));
  EXPECT_EQ(value, 100u);
  EXPECT_FALSE(r.apps.smp2p_read("e16", &value));
  smem::st16(in + 14, 3);
  EXPECT_FALSE(r.apps.smp2p_read("e3", &value));
  EXPECT_TRUE(r.apps.smp2p_read("e2", &value));
  EXPECT_EQ(value, 102u);
}

}  // namespace
