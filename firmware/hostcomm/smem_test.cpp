// Shared-memory items against the block the application processor laid out.
#include <gtest/gtest.h>

#include "firmware_test.h"
#include "hostcomm_test_support.h"
#include "smem.h"
#include "spinlock.h"

// Runs each scenario as firmware on a simulated chip, then checks from outside what it stored,
// what the peer sees in shared memory and how the chip halted. A scenario body runs only during
// run_until_idle, so peer settings made between boot and that call are in place before smem_init,
// and results may be read only afterwards. Results come back through a struct captured by
// reference or through statics, which have to outlive the run.
FW_TEST(Smem, FixedAndDynamicItemsAndVersionSlot) {
  struct Seen {
    uint8_t* base;
    void* item4;
    void* item4_wrong;
    void* a;
    void* a_again;
    uint32_t agree;
  } s{};
  auto& apps = hostcomm_test::boot(chip, [&s] {
    smem_init();
    s.base = smem_get_base_addr();
    s.item4 = smem_alloc(4, 8);
    // Item 4 already exists with 8 bytes, so asking for 16 has to give null instead of the same
    // address.
    s.item4_wrong = smem_alloc(4, 16);
    // 13 bytes round up to 16, the next multiple of 8, so the following request for 16 matches the
    // stored size and returns the same item.
    s.a = smem_alloc(100, 13);
    s.a_again = smem_alloc(100, 16);
    s.agree = smem_version_set(120, 7, 0xFFFFFFFF);
  }, false);
  chip.run_until_idle();
  EXPECT_EQ(s.item4, s.base + 8400);
  EXPECT_EQ(s.item4_wrong, nullptr);
  EXPECT_EQ(s.a, s.a_again);
  uint32_t off = 0, size = 0;
  ASSERT_TRUE(apps.heap_entry(100, &off, &size));
  EXPECT_EQ(size, 16u);
  EXPECT_EQ(static_cast<uint8_t*>(s.a), s.base + off);
  EXPECT_EQ(s.agree, 1u);  // only this processor wrote
  // 0x000B2002 & 0xFFFF0000 leaves 0x000B0000; item 120 was set with a full mask, so its 7 arrives
  // unchanged.
  EXPECT_EQ(apps.version_slot(3, 11), 0x000B0000u);  // the major part under the mask
  EXPECT_EQ(apps.version_slot(120, 11), 7u);
}

FW_TEST(Smem, ItemEndingAtBlockEndIsValidAndRecordingKeepsHeapOffset) {
  struct Seen {
    void* at_end;
    uint32_t size;
    uint32_t free_before, free_after;
  } s{};
  auto& apps = hostcomm_test::boot(chip, [&s] {
    smem_init();
    uint8_t* base = smem_get_base_addr();
    // The item's last byte is the last byte of the block, so a range check has to accept an end
    // equal to the block size and refuse only what lies beyond it.
    smem_set_item_address(200, base + smem_get_size() - 64, 64);
    s.at_end = smem_get_item(200, &s.size);
  }, false);
  // Has to be read before the run, because the scenario records the item during it.
  uint32_t before = apps.heap_free_offset();
  chip.run_until_idle();
  EXPECT_NE(s.at_end, nullptr);
  EXPECT_EQ(s.size, 64u);
  EXPECT_EQ(apps.heap_free_offset(), before);  // the recorded item is not in the heap
}

FW_TEST(Smem, PartitionItemsAndLegacyHosts) {
  struct Seen {
    int32_t st_alloc, st_again, st_mismatch, st_lookup, st_host4, st_cached;
    void* addr;
    void* lookup;
  } s{};
  auto& apps = hostcomm_test::boot(chip, [&s] {
    smem_init();
    // Host 0, item 300, 24 bytes. The buffer field starts null and is filled in by the call.
    smem_alloc_params_type p = {0, 300, 24, nullptr, 0};
    s.st_alloc = smem_alloc_ex(&p);
    s.addr = p.buffer;
    smem_alloc_params_type again = {0, 300, 24, nullptr, 0};
    s.st_again = smem_alloc_ex(&again);
    smem_alloc_params_type other = {0, 300, 64, nullptr, 0};
    // The item holds 24 bytes, so 64 has to report a mismatch and leave the first allocation
    // alone.
    s.st_mismatch = smem_alloc_ex(&other);
    smem_alloc_params_type look = {0, 300, 0, nullptr, 0};
    s.st_lookup = smem_get_addr_ex(&look);
    s.lookup = look.buffer;
    smem_alloc_params_type h4 = {4, 301, 8, nullptr, 0};
    s.st_host4 = smem_alloc_ex(&h4);
    smem_alloc_params_type c = {0, 302, 10, nullptr, SMEM_ALLOC_FLAG_CACHED};
    s.st_cached = smem_alloc_ex(&c);
  });
  chip.run_until_idle();
  EXPECT_EQ(s.st_alloc, SMEM_STATUS_SUCCESS);
  EXPECT_EQ(s.st_again, SMEM_STATUS_SUCCESS);
  EXPECT_EQ(s.st_mismatch, SMEM_STATUS_SIZE_MISMATCH);
  EXPECT_EQ(s.st_lookup, SMEM_STATUS_SUCCESS);
  EXPECT_EQ(s.lookup, s.addr);
  EXPECT_EQ(apps.find_item(300), s.addr);  // the peer finds it in the partition
  uint32_t off = 0, size = 0;
  // A partition item must not also take an entry in the legacy heap table.
  EXPECT_FALSE(apps.heap_entry(300, &off, &size));
  EXPECT_EQ(s.st_host4, SMEM_STATUS_SUCCESS);
  EXPECT_TRUE(apps.heap_entry(301, &off, &size));  // host 4: the legacy heap
  EXPECT_EQ(s.st_cached, SMEM_STATUS_SUCCESS);
  EXPECT_NE(apps.find_item(302), nullptr);
}

FW_TEST(Smem, NestedSpinlockClearsOnlyAtLastUnlockAndPeerIsKeptOut) {
  struct Seen {
    uint32_t owner_nested, owner_after_one, owner_after_all;
  } s{};
  auto& apps = hostcomm_test::boot(chip, [&s] {
    smem_init();
    spin_lock(5);
    spin_lock(5);
    s.owner_nested = spin_lock_owner(5);
    spin_unlock(5);
    s.owner_after_one = spin_lock_owner(5);
    spin_unlock(5);
    s.owner_after_all = spin_lock_owner(5);
    // Left held on purpose: the peer's attempt on lock 6 is checked after the scenario has ended.
    spin_lock(6);
  });
  chip.run_until_idle();
  EXPECT_EQ(s.owner_nested, 5u);
  EXPECT_EQ(s.owner_after_one, 5u);
  // Two locks need two unlocks: the owner stays set after the first and reads 0, a free lock,
  // after the second.
  EXPECT_EQ(s.owner_after_all, 0u);
  EXPECT_FALSE(apps.take_spinlock(6));  // held by this processor
  EXPECT_TRUE(apps.take_spinlock(5));
}

FW_TEST(Smem, MissingHeapIsFatal) {
  // Adds the peer by hand and starts only the kernel, so smem_init meets a block whose heap info
  // is not set up.
  chip.add_peer(std::make_unique<sim::SmemPeer>(0));
  hostcomm_test::scenario() = [] { smem_init(); };
  hostcomm_test::boot_kernel(chip);
  chip.run_until_idle();
  EXPECT_EQ(chip.halt().message, "Can't initialize heap info");
}

// A size within 7 of 2^32 has no multiple of 8 in 32 bits: it is refused, never
// rounded to an item of 0 bytes.
struct HugeSizeCase {
  uint32_t item;
  bool existing;  // the item exists already, with 0 bytes
  uint32_t size;
  const char* message;
};
// 0xFFFFFFF9 + 7 is 2^32, which wraps to 0 in 32 bits, so it is the smallest size that cannot be
// rounded. In the last case a wrapped 0 would match the existing 0-byte item and wrongly succeed.
const HugeSizeCase kHugeSizes[] = {
    {150, false, 0xFFFFFFF9u, "Out of shared memory have %d requested %d for %d"},
    {151, false, 0xFFFFFFFFu, "Out of shared memory have %d requested %d for %d"},
    {152, true, 0xFFFFFFFFu, "Invalid SMEM buffer size requested for memory %d."},
};
// Carries the current case into AllocHugeSize and its captureless lambda; it has to be set before
// each run.
const HugeSizeCase* g_huge;

void AllocHugeSize(sim::Chip& chip) {
  static void* got;
  static uint32_t remaining;
  auto& apps = hostcomm_test::boot(chip, [] {
    smem_init();
    if (g_huge->existing) smem_alloc(g_huge->item, 0);
    // Read before the failing call, since the halt message is expected to report this amount as
    // its first argument.
    remaining = smem_heap_remaining();
    got = smem_alloc(g_huge->item, g_huge->size);
  }, false);
  const uint32_t free_before = apps.heap_free_offset();
  chip.run_until_idle();
  ASSERT_TRUE(chip.halt().halted) << g_huge->size << " gave " << got;
  EXPECT_EQ(chip.halt().message, g_huge->message) << g_huge->size;
  if (!g_huge->existing) {
    EXPECT_EQ(chip.halt().args[0], remaining);
    EXPECT_EQ(chip.halt().args[1], g_huge->size);
    EXPECT_EQ(chip.halt().args[2], g_huge->item);
    uint32_t off = 0, size = 0;
    // The refusal has to come before the item's table entry or the heap offset changes.
    EXPECT_FALSE(apps.heap_entry(g_huge->item, &off, &size)) << g_huge->size;
    EXPECT_EQ(apps.heap_free_offset(), free_before);
  } else {
    EXPECT_EQ(chip.halt().args[0], g_huge->item);
  }
}

TEST(Smem, SizeTooLargeToRoundIsRefusedWithoutAllocating) {
  for (const HugeSizeCase& c : kHugeSizes) {
    g_huge = &c;
    sim::testing::run_isolated(AllocHugeSize);
  }
}

// The start-up compares the major part only (mask 0xFFFF0000 of 0x000B2002): a peer
// of another minor version agrees, one of another major version is fatal with the
// firmware's own version as the parameter.
void BootBesidePeerVersion(sim::Chip& chip, uint32_t peer_version) {
  auto& apps = hostcomm_test::boot(chip, [] { smem_init(); }, false);
  // Written after boot but before the run, so smem_init finds this version when it compares.
  apps.set_version(3, peer_version);
  chip.run_until_idle();
}
FW_TEST(Smem, PeerOfAnotherMinorVersionAgrees) {
  BootBesidePeerVersion(chip, 0x000B2003);
  EXPECT_FALSE(chip.halt_seen());
}
FW_TEST(Smem, PeerOfAnotherMajorVersionIsFatal) {
  BootBesidePeerVersion(chip, 0x000C2002);
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().message, "smem_init: major version (%d) does not match all procs!");
  EXPECT_EQ(chip.halt().args[0], 0x000B2002u);  // the one parameter; the other two are 0
  EXPECT_EQ(chip.halt().args[1], 0u);
  EXPECT_EQ(chip.halt().args[2], 0u);
}
