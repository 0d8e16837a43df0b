// Items in the partition shared with the application processor: the item
// headers and free offsets written into the shared bytes, the limits where
// uncached items (growing up) and cached items (growing down) run out of room,
// and the requests that go to the legacy table instead.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "firmware_test.h"
#include "hostcomm_test_support.h"
#include "peer_smem_layout.h"
#include "smem.h"

namespace {

using sim::smem::ld16;
using sim::smem::ld32;

// The application processor's layout: one partition {4, 0} at 0x80000 of
// 0xc0000 bytes, 32-byte cache lines.
constexpr uint32_t kPart = 0x80000;
constexpr uint32_t kPartSize = 0xc0000;

uint8_t* block(sim::Chip& chip) {
  return static_cast<uint8_t*>(chip.memory().to_host(sim::kSharedMemBase, sim::kSharedMemSize));
}

struct Req {
  uint8_t host;
  uint16_t item;
  uint32_t size;
  uint32_t flags;
  bool alloc;  // else a lookup
};
struct Got {
  int32_t st;
  uint32_t size;
  uint32_t flags;
  uint32_t offset;  // of the buffer from the partition's start (from the block's for legacy items)
};

// Boots, leaves garbage where items will go (a partition is never cleared by
// its owner), runs the requests in order and returns what each one gave.
std::vector<Got> run_requests(sim::Chip& chip, const std::vector<Req>& reqs, bool legacy_offsets = false,
                              void (*layout)(uint8_t* block) = nullptr) {
  static std::vector<Req> in;
  static std::vector<Got> out;
  in = reqs;
  out.clear();
  static bool legacy;
  legacy = legacy_offsets;
  hostcomm_test::boot(chip, [] {
    smem_init();
    uint8_t* base = smem_get_base_addr();
    for (const Req& r : in) {
      smem_alloc_params_type p = {r.host, r.item, r.size, nullptr, r.flags};
      int32_t st = r.alloc ? smem_alloc_ex(&p) : smem_get_addr_ex(&p);
      uint8_t* origin = legacy ? base : base + kPart;
      uint32_t off = p.buffer ? static_cast<uint32_t>(static_cast<uint8_t*>(p.buffer) - origin) : 0xFFFFFFFFu;
      out.push_back({st, p.size, p.flags, off});
    }
  });
  uint8_t* part = block(chip) + kPart;
  std::memset(part + 32, 0xEE, 4096 - 32);
  std::memset(part + kPartSize - 4096, 0xEE, 4096);
  if (layout) layout(block(chip));
  chip.run_until_idle();
  EXPECT_FALSE(chip.halt().halted) << chip.halt().message;
  // Every request let go of the allocation lock.
  EXPECT_TRUE(hostcomm_test::apps_peer()->take_spinlock(3));
  hostcomm_test::apps_peer()->release_spinlock(3);
  return out;
}

constexpr uint32_t kCached = SMEM_ALLOC_FLAG_CACHED;
constexpr uint32_t kOnly = SMEM_ALLOC_FLAG_PARTITION_ONLY;

void expect_header(uint8_t* h, uint16_t item, uint32_t size, uint16_t pad_data, uint16_t pad_header) {
  EXPECT_EQ(ld16(h), 0xA5A5) << item;
  EXPECT_EQ(ld16(h + 2), item);
  EXPECT_EQ(ld32(h + 4), size) << item;
  EXPECT_EQ(ld16(h + 8), pad_data) << item;
  EXPECT_EQ(ld16(h + 10), pad_header) << item;
  EXPECT_EQ(ld32(h + 12), 0u) << item;  // reserved, cleared
}

}  // namespace

FW_TEST(SmemPartition, ItemsAreLaidOutWithTheirHeadersAndFoundAgain) {
  const std::vector<Got> g = run_requests(chip, {
      {0, 300, 13, 0, true},             // 0: uncached, 16-byte data area
      {0, 301, 8, 0, true},              // 1
      {0, 302, 10, kCached, true},       // 2: cached, one 32-byte line
      {0, 303, 33, kCached, true},       // 3: two lines
      {0, 300, 0, kCached, false},       // 4: lookup clears the cached flag
      {0, 302, 0, 0, false},             // 5: lookup sets it
      {0, 303, 0, 0, false},             // 6
      {0, 300, 9, 0, true},              // 7: same rounded size: the item
      {0, 300, 17, 0, true},             // 8: another rounded size
      {0, 303, 40, 0, true},             // 9: found cached, asked uncached
      {0, 302, 24, kCached, true},       // 10: existing size 16 != 24
  });
  ASSERT_EQ(g.size(), 11u);
  const Got want[] = {
      {SMEM_STATUS_SUCCESS, 16, 0, 48},
      {SMEM_STATUS_SUCCESS, 8, 0, 80},
      {SMEM_STATUS_SUCCESS, 32, kCached, kPartSize - 64},
      {SMEM_STATUS_SUCCESS, 64, kCached, kPartSize - 160},
      {SMEM_STATUS_SUCCESS, 16, 0, 48},
      {SMEM_STATUS_SUCCESS, 16, kCached, kPartSize - 64},
      {SMEM_STATUS_SUCCESS, 40, kCached, kPartSize - 160},
      {SMEM_STATUS_SUCCESS, 16, 0, 48},
      {SMEM_STATUS_SIZE_MISMATCH, 16, 0, 48},
      {SMEM_STATUS_SUCCESS, 40, kCached, kPartSize - 160},
      {SMEM_STATUS_SIZE_MISMATCH, 16, kCached, kPartSize - 64},
  };
  for (size_t i = 0; i < g.size(); i++) {
    EXPECT_EQ(g[i].st, want[i].st) << i;
    EXPECT_EQ(g[i].size, want[i].size) << i;
    EXPECT_EQ(g[i].flags & kCached, want[i].flags) << i;
    EXPECT_EQ(g[i].offset, want[i].offset) << i;
  }
  uint8_t* part = block(chip) + kPart;
  expect_header(part + 32, 300, 16, 3, 0);
  expect_header(part + 64, 301, 8, 0, 0);
  expect_header(part + kPartSize - 32, 302, 32, 22, 16);
  expect_header(part + kPartSize - 96, 303, 64, 31, 16);
  EXPECT_EQ(ld32(part + 12), 88u);               // uncached free offset
  EXPECT_EQ(ld32(part + 16), kPartSize - 160);   // cached free offset
  // The application processor finds them where they were written.
  auto& apps = *hostcomm_test::apps_peer();
  uint32_t size = 0;
  EXPECT_EQ(apps.find_item(301, &size), part + 80);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(apps.find_item(303, &size), part + kPartSize - 160);
  EXPECT_EQ(size, 40u);
  EXPECT_EQ(smem_get_partition_sz(0), kPartSize);
  EXPECT_EQ(smem_get_partition_sz(1), 0u);
  EXPECT_EQ(smem_get_partition_sz(7), 0u);
}

// Room left: uncached items up to the cached page limit, cached items down to
// the uncached page limit, an item of exactly the room left fits.
struct RoomCase {
  const char* what;
  std::vector<Req> reqs;
  std::vector<int32_t> status;
  std::vector<uint32_t> offsets;  // of each successful buffer
};

const RoomCase* g_room;

void RunRoomCase(sim::Chip& chip) {
  const RoomCase& c = *g_room;
  const std::vector<Got> g = run_requests(chip, c.reqs);
  ASSERT_EQ(g.size(), c.status.size()) << c.what;
  for (size_t i = 0; i < g.size(); i++) {
    EXPECT_EQ(g[i].st, c.status[i]) << c.what << " #" << i;
    if (c.status[i] == SMEM_STATUS_SUCCESS) {
      EXPECT_EQ(g[i].offset, c.offsets[i]) << c.what << " #" << i;
    }
  }
}

TEST(SmemPartition, AllocationStopsExactlyAtTheRoomLeft) {
  const RoomCase cases[] = {
      {"uncached up to the end",
       {{0, 310, kPartSize - 48 + 1, 0, true},
        {0, 310, kPartSize - 48, 0, true},
        {0, 311, 8, 0, true},
        {0, 312, 8, kCached, true}},
       {SMEM_STATUS_OUT_OF_RESOURCES, SMEM_STATUS_SUCCESS, SMEM_STATUS_OUT_OF_RESOURCES,
        SMEM_STATUS_OUT_OF_RESOURCES},
       {0, 48, 0, 0}},
      {"cached down to the first page",
       {{0, 320, kPartSize - 4096 - 32 + 1, kCached, true},
        {0, 320, kPartSize - 4096 - 32 - 31, kCached, true},
        {0, 321, 4096 - 48 + 8, 0, true},
        {0, 321, 4096 - 48, 0, true},
        {0, 322, 1, 0, true}},
       {SMEM_STATUS_OUT_OF_RESOURCES, SMEM_STATUS_SUCCESS, SMEM_STATUS_OUT_OF_RESOURCES, SMEM_STATUS_SUCCESS,
        SMEM_STATUS_OUT_OF_RESOURCES},
       {0, 4096, 0, 48, 0}},
      {"an uncached item into the second page keeps cached items out of it",
       {{0, 330, 4096 - 48 + 8, 0, true},
        {0, 331, kPartSize - 8192 - 32 + 1, kCached, true},
        {0, 331, kPartSize - 8192 - 32, kCached, true}},
       {SMEM_STATUS_SUCCESS, SMEM_STATUS_OUT_OF_RESOURCES, SMEM_STATUS_SUCCESS},
       {48, 0, 8192}},
      {"a cached item keeps uncached items out of its page",
       {{0, 340, 8, kCached, true},
        {0, 341, kPartSize - 4096 - 48 + 8, 0, true},
        {0, 341, kPartSize - 4096 - 48, 0, true}},
       {SMEM_STATUS_SUCCESS, SMEM_STATUS_OUT_OF_RESOURCES, SMEM_STATUS_SUCCESS},
       {kPartSize - 64, 0, 48}},
  };
  for (const RoomCase& c : cases) {
    g_room = &c;
    sim::testing::run_isolated(RunRoomCase);
  }
}

FW_TEST(SmemPartition, BadRequestsAndLegacyHosts) {
  const uint32_t block_size = sim::kSharedMemSize;
  const std::vector<Got> g = run_requests(chip, {
      {0, 478, 0, 0, false},                 // 0: item past the last
      {7, 300, 0, 0, false},                 // 1: host past the last
      {0, 478, 8, 0, true},                  // 2
      {7, 300, 8, 0, true},                  // 3
      {0, 300, 0, 0, true},                  // 4: size 0
      {0, 300, block_size + 1, 0, true},     // 5: more than the block
      {0, 300, block_size, 0, true},         // 6: the block: no room
      {4, 350, 13, 0, true},                 // 7: this processor: legacy heap
      {4, 350, 0, 0, false},                 // 8
      {0, 350, 0, 0, false},                 // 9: host 0 falls back to the legacy table
      {0, 350, 0, kOnly, false},             // 10: unless told not to
      {1, 350, 0, 0, false},                 // 11: no partition with host 1
      {8, 350, 0, 0, false},                 // 12: no particular host
      {8, 350, 24, 0, true},                 // 13: legacy, other rounded size
      {0, 477, 0, kOnly, false},             // 14: the last item, absent
      {1, 351, 0, 0, false},                 // 15: absent from the legacy table
  }, true);
  ASSERT_EQ(g.size(), 16u);
  const int32_t want[] = {SMEM_STATUS_INVALID_PARAM, SMEM_STATUS_INVALID_PARAM, SMEM_STATUS_INVALID_PARAM,
                          SMEM_STATUS_INVALID_PARAM, SMEM_STATUS_INVALID_PARAM, SMEM_STATUS_INVALID_PARAM,
                          SMEM_STATUS_OUT_OF_RESOURCES, SMEM_STATUS_SUCCESS, SMEM_STATUS_SUCCESS,
                          SMEM_STATUS_SUCCESS, SMEM_STATUS_NOT_FOUND, SMEM_STATUS_SUCCESS,
                          SMEM_STATUS_SUCCESS, SMEM_STATUS_SIZE_MISMATCH, SMEM_STATUS_NOT_FOUND,
                          SMEM_STATUS_NOT_FOUND};
  for (size_t i = 0; i < g.size(); i++) EXPECT_EQ(g[i].st, want[i]) << i;
  uint32_t off = 0, size = 0;
  ASSERT_TRUE(hostcomm_test::apps_peer()->heap_entry(350, &off, &size));
  EXPECT_EQ(size, 16u);
  for (size_t i : {7u, 8u, 9u, 11u, 12u, 13u}) {
    EXPECT_EQ(g[i].offset, off) << i;
    EXPECT_EQ(g[i].size, 16u) << i;
  }
  EXPECT_EQ(g[15].offset, 0xFFFFFFFFu);
  // Nothing went into the partition.
  EXPECT_EQ(ld32(block(chip) + kPart + 12), 32u);
  EXPECT_EQ(ld32(block(chip) + kPart + 16), kPartSize);
}

// A second partition, shared with the modem: its items never fall back to the
// legacy table, which only host 0's lookups do.
FW_TEST(SmemPartition, OnlyHostZeroFallsBackToTheLegacyTable) {
  const std::vector<Got> g = run_requests(chip, {
      {4, 350, 8, 0, true},      // 0: a legacy item
      {0, 350, 0, 0, false},     // 1: found through the fall-back
      {1, 350, 0, 0, false},     // 2: the modem's partition only
      {1, 360, 13, 0, true},     // 3: into the modem's partition
      {1, 360, 0, 0, false},     // 4
      {0, 360, 0, kOnly, false}, // 5: not in host 0's partition
  }, false, [](uint8_t* b) {
    constexpr uint32_t kModemPart = 0x140000, kModemSize = 0x2000;
    uint8_t* toc = b + sim::kSharedMemSize - 4096;
    sim::smem::st32(toc + 8, 2);
    uint8_t* e = toc + 32 + 48;
    sim::smem::st32(e, kModemPart);
    sim::smem::st32(e + 4, kModemSize);
    sim::smem::st16(e + 12, 1);
    sim::smem::st16(e + 14, 4);
    sim::smem::st32(e + 16, 32);
    uint8_t* h = b + kModemPart;
    sim::smem::st32(h, 0x54525024);
    sim::smem::st16(h + 4, 1);
    sim::smem::st16(h + 6, 4);
    sim::smem::st32(h + 8, kModemSize);
    sim::smem::st32(h + 12, 32);
    sim::smem::st32(h + 16, kModemSize);
  });
  ASSERT_EQ(g.size(), 6u);
  const int32_t want[] = {SMEM_STATUS_SUCCESS, SMEM_STATUS_SUCCESS, SMEM_STATUS_NOT_FOUND,
                          SMEM_STATUS_SUCCESS, SMEM_STATUS_SUCCESS, SMEM_STATUS_NOT_FOUND};
  for (size_t i = 0; i < g.size(); i++) EXPECT_EQ(g[i].st, want[i]) << i;
  EXPECT_EQ(g[3].offset, 0x140000u - kPart + 48);
  EXPECT_EQ(g[4].offset, g[3].offset);
  EXPECT_EQ(g[4].size, 16u);
  EXPECT_EQ(smem_get_partition_sz(1), 0x2000u);
  EXPECT_EQ(ld32(block(chip) + 0x140000 + 12), 64u);
}
