/*
 * Checks the pool allocator through the layout it leaves in memory as well as through the pointers
 * it returns. A small wrapper lays a pool over its own storage and walks the raw block headers
 * into a list of size and used pairs, which most cases compare with a list worked out by hand. The
 * buffers are sized so that header, payload and end marker bytes add up exactly, and changing one
 * number shifts the expected lists. The final test passes a null manager to reach the system heap
 * and also covers the byte routines.
 */
#include "mmem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Eight bytes in front of each payload. The size leaves out the header itself, so the next header
// lies 8 + size bytes further on.
struct Header {
  uint32_t size;
  uint32_t used;
};

// A pool over an aligned buffer, with the block list readable for checks.
class Pool {
 public:
  // The 64-bit elements keep the start aligned, so no bytes are lost there and a pool of 64 bytes
  // begins as one free block of 64 - 16 = 48.
  explicit Pool(uint32_t bytes) : storage_(bytes / 8 + 2, 0) {
    mgr_ = MMemMgrCreate(storage_.data(), bytes);
  }
  MMemMgr mgr() const { return mgr_; }

  // (size, used) of every block up to the end marker.
  std::vector<std::pair<uint32_t, uint32_t>> Blocks() const {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    auto* p = static_cast<uint8_t*>(mgr_);
    for (;;) {
      Header h;
      std::memcpy(&h, p, sizeof h);
      if (h.size == 0xFFFFFFFFu) break;
      out.emplace_back(h.size, h.used);
      // For {8, 1}, {32, 0} the headers sit at offsets 0 and 16 and the end marker at 56. Only
      // that marker stops the walk, so a wrong size in a header would send it astray.
      p += 8 + h.size;
    }
    return out;
  }

 private:
  std::vector<uint64_t> storage_;
  MMemMgr mgr_ = nullptr;
};

using Blocks = std::vector<std::pair<uint32_t, uint32_t>>;

constexpr uint32_t G = MMEM_POOL_GRANULE;

// The smallest pool is an 8-byte header, one granule of payload and the 8-byte end marker, hence
// 16 + G.
TEST(MemoryPool, CreateNeedsRoomForOneGranule) {
  alignas(8) uint8_t buf[64] = {};
  EXPECT_EQ(MMemMgrCreate(nullptr, 64), nullptr);
  EXPECT_EQ(MMemMgrCreate(buf, 16 + G - 1), nullptr);
  EXPECT_EQ(MMemMgrCreate(buf + 1, 16 + G), nullptr);  // less after aligning the start
  MMemMgr pool = MMemMgrCreate(buf, 16 + G);
  ASSERT_EQ(pool, static_cast<void*>(buf));
  EXPECT_EQ(GetMaxAllocMemSize(pool), G);
  // One free block {T - 16, 0}, ended by the marker {0xFFFFFFFF, 0} at T - 8.
  std::memset(buf, 0xA5, sizeof buf);
  // The buffer was just filled with 0xA5, so the zeros checked below must have been written by the
  // create call.
  ASSERT_EQ(MMemMgrCreate(buf, 48), static_cast<void*>(buf));
  Header first, end;
  std::memcpy(&first, buf, sizeof first);
  std::memcpy(&end, buf + 40, sizeof end);
  EXPECT_EQ(first.size, 32u);
  EXPECT_EQ(first.used, 0u);
  EXPECT_EQ(end.size, 0xFFFFFFFFu);
  EXPECT_EQ(end.used, 0u);
}

TEST(MemoryPool, MisalignedBufferStartsAtFirstAlignedAddress) {
  alignas(8) uint8_t buf[128] = {};
  MMemMgr pool = MMemMgrCreate(buf + 1, 100);
  EXPECT_EQ(pool, static_cast<void*>(buf + G));
  // The buffer ends at offset 101 and the pool starts at G. With G = 8, 93 bytes are left, rounded
  // down to 88, less 16 for header and marker: 72.
  EXPECT_EQ(GetMaxAllocMemSize(pool), ((101 - G) & ~(G - 1)) - 16);
}

TEST(MemoryPool, PayloadsAreAlignedForPointers) {
  Pool pool(512);
  for (uint32_t n : {1u, 3u, 5u, 12u, 20u}) {
    void* p = MMemAlloc(pool.mgr(), n);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(void*), 0u) << n;
  }
}

// A split needs 32 payload bytes left after the new header. Request 8 leaves 48 - 8 - 8 = 32 and
// splits; request 12 leaves less for either granule, so the caller gets all 48.
TEST(MemoryPool, AllocationRoundsAndSplitsOnlyWithThirtyTwoSpare) {
  struct Case {
    uint32_t request;
    Blocks after;
  };
  // One free block of 48 payload bytes to start with.
  const Case cases[] = {
      {0, {{48, 0}}},
      {1, {{G, 1}, {40 - G, 0}}},
      {8, {{8, 1}, {32, 0}}},
      {12, {{48, 1}}},
      {48, {{48, 1}}},
      {49, {{48, 0}}},
  };
  for (const Case& c : cases) {
    Pool pool(48 + 16);
    ASSERT_EQ(pool.Blocks(), (Blocks{{48, 0}}));
    void* p = MMemAlloc(pool.mgr(), c.request);
    EXPECT_EQ(p != nullptr, c.after.front().second == 1) << c.request;
    EXPECT_EQ(pool.Blocks(), c.after) << "request " << c.request;
  }
}

TEST(MemoryPool, OversizedRequestYieldsNull) {
  Pool pool(256);
  EXPECT_EQ(MMemAlloc(pool.mgr(), 0xFFFFFFFFu), nullptr);
  // Rounding this up to a multiple of 4 already passes 32 bits and would wrap to 0, which must not
  // turn into a tiny successful block.
  EXPECT_EQ(MMemAlloc(pool.mgr(), 0xFFFFFFFDu), nullptr);
  EXPECT_EQ(MMemRealloc(pool.mgr(), nullptr, 0xFFFFFFFFu), nullptr);
}

TEST(MemoryPool, FreeMergesWithBothNeighbours) {
  Pool pool(4 * (40 + 8) + 8);
  void* a = MMemAlloc(pool.mgr(), 40);
  void* b = MMemAlloc(pool.mgr(), 40);
  void* c = MMemAlloc(pool.mgr(), 40);
  void* d = MMemAlloc(pool.mgr(), 40);
  ASSERT_TRUE(a && b && c && d);
  MMemFree(pool.mgr(), a);
  MMemFree(pool.mgr(), c);
  EXPECT_EQ(pool.Blocks(), (Blocks{{40, 0}, {40, 1}, {40, 0}, {40, 1}}));
  MMemFree(pool.mgr(), b);
  // Both absorbed headers turn into payload, which is where the extra 16 comes from.
  EXPECT_EQ(pool.Blocks(), (Blocks{{40 * 3 + 16, 0}, {40, 1}}));
}

TEST(MemoryPool, FreeingFirstBlockMergesWithFreeSecond) {
  Pool pool(200);
  void* a = MMemAlloc(pool.mgr(), 16);
  const uint32_t rest = pool.Blocks()[1].first;
  MMemFree(pool.mgr(), a);
  EXPECT_EQ(pool.Blocks(), (Blocks{{16 + 8 + rest, 0}}));
  MMemFree(pool.mgr(), nullptr);  // no effect
  int not_ours = 0;
  MMemFree(pool.mgr(), &not_ours);  // unknown pointer: the walk stops at the end marker
  EXPECT_EQ(pool.Blocks(), (Blocks{{16 + 8 + rest, 0}}));
}

TEST(MemoryPool, ReallocGrowsInPlaceOrMoves) {
  // 16 used, then a free block of `follower` bytes: grow to 40 in place (the block's
  // size becomes 16 + follower + 8, split at 40 when 32 or more would remain), or move.
  struct Case {
    uint32_t follower;
    Blocks head;  // empty: the block moves
  };
  // The last case would reach 16 + 16 + 8 = 40, exactly the request, and still moves: growth in
  // place needs more than the requested size.
  const Case cases[] = {
      {24, {{48, 1}, {8, 1}}},
      {48, {{72, 1}, {8, 1}}},  // 24 would remain: no split
      {56, {{40, 1}, {32, 0}, {8, 1}}},
      {16, {}},
  };
  for (const Case& c : cases) {
    Pool pool(16 + 8 + c.follower + 8 + 8 + 8 + 64 + 8 + 8);
    void* p = MMemAlloc(pool.mgr(), 16);
    // The guard keeps the gap from merging with the tail when both are freed, and the 64-byte tail
    // is where a moved block can land.
    void* gap = MMemAlloc(pool.mgr(), c.follower);
    void* guard = MMemAlloc(pool.mgr(), 8);
    void* tail = MMemAlloc(pool.mgr(), 64);
    ASSERT_TRUE(p && gap && guard && tail);
    MMemFree(pool.mgr(), gap);
    MMemFree(pool.mgr(), tail);
    std::memset(p, 0x5A, 16);
    void* q = MMemRealloc(pool.mgr(), p, 40);
    ASSERT_NE(q, nullptr);
    Blocks got = pool.Blocks();
    if (!c.head.empty()) {
      EXPECT_EQ(q, p) << c.follower;
      got.resize(c.head.size());
      EXPECT_EQ(got, c.head) << "follower " << c.follower;
    } else {
      EXPECT_NE(q, p);
      // The old block is freed after the move and merges with the gap in front of the guard.
      EXPECT_EQ(got.front(), (std::pair<uint32_t, uint32_t>{16 + 8 + c.follower, 0}));
      for (int i = 0; i < 16; ++i) EXPECT_EQ(static_cast<uint8_t*>(q)[i], 0x5A);
    }
  }
}

TEST(MemoryPool, ReallocShrinkSplitsOnlyAboveThirtyTwo) {
  struct Case {
    uint32_t to;
    Blocks head;
  };
  // Shrinking is stricter than allocating: going to 32 leaves 72 - 32 - 8 = 32 and does not split,
  // while going to 24 leaves 40 and does.
  const Case cases[] = {
      {72, {{72, 1}, {40, 1}}},  // equal: nothing changes
      {32, {{72, 1}, {40, 1}}},
      {24, {{24, 1}, {40, 0}, {40, 1}}},
  };
  for (const Case& c : cases) {
    Pool pool(72 + 8 + 40 + 8 + 8);
    void* p = MMemAlloc(pool.mgr(), 72);
    void* guard = MMemAlloc(pool.mgr(), 40);
    ASSERT_TRUE(p && guard);
    EXPECT_EQ(MMemRealloc(pool.mgr(), p, c.to), p);
    Blocks got = pool.Blocks();
    got.resize(c.head.size());
    EXPECT_EQ(got, c.head) << "shrink to " << c.to;
  }
}

TEST(MemoryPool, ShrinkAbsorbsFreeFollower) {
  Pool pool(72 + 8 + 40 + 8 + 8);
  void* p = MMemAlloc(pool.mgr(), 72);
  void* next = MMemAlloc(pool.mgr(), 40);
  MMemFree(pool.mgr(), next);
  EXPECT_EQ(MMemRealloc(pool.mgr(), p, 24), p);
  // The cut-off part has 72 - 24 - 8 = 40 bytes, then gains the follower's header and its 40
  // bytes.
  EXPECT_EQ(pool.Blocks(), (Blocks{{24, 1}, {40 + 8 + 40, 0}}));
}

TEST(MemoryPool, ReallocEdgeCases) {
  Pool pool(128);
  void* p = MMemAlloc(pool.mgr(), 8);
  ASSERT_NE(p, nullptr);
  // Size 0 yields null but does not free: the block stays in use, as the next check shows.
  EXPECT_EQ(MMemRealloc(pool.mgr(), p, 0), nullptr);
  EXPECT_EQ(pool.Blocks().front(), (std::pair<uint32_t, uint32_t>{8, 1}));
  void* q = MMemRealloc(pool.mgr(), nullptr, 8);
  EXPECT_NE(q, nullptr);
  EXPECT_NE(q, p);
  // A failed move leaves the block and its contents.
  std::memset(p, 7, 8);
  EXPECT_EQ(MMemRealloc(pool.mgr(), p, 4096), nullptr);
  EXPECT_EQ(static_cast<uint8_t*>(p)[7], 7);
}

TEST(MemoryPool, MaxAllocSize) {
  EXPECT_EQ(GetMaxAllocMemSize(nullptr), 2u);
  Pool pool(48 + 16);
  ASSERT_NE(MMemAlloc(pool.mgr(), 48), nullptr);
  EXPECT_EQ(GetMaxAllocMemSize(pool.mgr()), 0u);
  EXPECT_EQ(MMemAlloc(pool.mgr(), 4), nullptr);
}

TEST(MemoryLayer, SystemHeapAndByteRoutines) {
  auto* p = static_cast<uint8_t*>(MMemAlloc(nullptr, 16));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(MMemSet(p, 0x1AB, 16), p);
  // Only the low byte of the fill value counts.
  EXPECT_EQ(p[15], 0xAB);
  p = static_cast<uint8_t*>(MMemRealloc(nullptr, p, 32));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[0], 0xAB);
  uint8_t q[4] = {1, 2, 3, 4};
  MMemMove(q + 1, q, 3);
  // The ranges overlap; a plain forward byte copy would smear the 1 and leave q[3] at 1.
  EXPECT_EQ(q[3], 3);
  EXPECT_LT(MMemCmp(q, "\x02", 1), 0);
  EXPECT_EQ(MMemCpy(p, q, 4), p);
  EXPECT_EQ(MMemCmp(p, q, 4), 0);
  MMemFree(nullptr, p);
}

}  // namespace
