// Shared state bits and the image version table through the peer's view.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fatal_test_support.h"
#include "firmware_test.h"
#include "hostcomm_test_support.h"
#include "image_version.h"
#include "smem.h"
#include "smsm.h"

namespace {
struct Change {
  uint32_t entry, old_v, new_v;
};
// Shared by the tests in this file; on_change appends to it in the order of the calls.
std::vector<Change> g_changes;
void on_change(smsm_entry_type e, uint32_t o, uint32_t n, void*) { g_changes.push_back({e, o, n}); }
}  // namespace

FW_TEST(Smsm, OwnWordStartsInitialisedAndPeerBitChangesRunCallbacks) {
  int32_t reg1 = 0, reg2 = 0, dereg = 0;
  auto& apps = hostcomm_test::boot(chip, [&] {
    smem_init();
    smsm_init();
    reg1 = smsm_cb_register(SMSM_APPS_STATE, 0x40, on_change, nullptr);
    // Same function and data, so this widens the first registration to 0xC0 and answers 2.
    // Removing 0x80 next leaves 0x40 and answers 1.
    reg2 = smsm_cb_register(SMSM_APPS_STATE, 0x80, on_change, nullptr);
    dereg = smsm_cb_deregister(SMSM_APPS_STATE, 0x80, on_change);
  });
  chip.run_until_idle();
  EXPECT_EQ(reg1, 1);
  EXPECT_EQ(reg2, 2);
  EXPECT_EQ(dereg, 1);
  EXPECT_EQ(apps.smsm_state(3), 0x08000001u);
  EXPECT_EQ(apps.smsm_mask(0, 3), 0x40u);
  apps.smsm_set(0, 0x80);  // not watched
  chip.run_until_idle();
  EXPECT_TRUE(g_changes.empty());
  apps.smsm_set(0, 0x40);
  chip.run_until_idle();
  ASSERT_EQ(g_changes.size(), 1u);
  // Only the watched bit is tested, because the callback gets the whole word, which also shows
  // unwatched bits such as the 0x80 set earlier.
  EXPECT_EQ(g_changes[0].new_v & 0x40, 0x40u);
  hostcomm_test::on_core(chip, [] { smsm_state_set(SMSM_PYXA_STATE, SMSM_PROC_AWAKE); });
  // PROC_AWAKE joins the start value: 0x08000001 | 0x1000.
  EXPECT_EQ(apps.smsm_state(3), 0x08001001u);
}

// The application processor is interrupted when a bit it watches
// in this processor's word changes, and only then; this processor's own column of
// masks starts cleared whatever it held.
FW_TEST(Smsm, UpdatesInterruptTheApplicationProcessorForTheBitsItWatches) {
  static uint32_t own_masks[8];
  auto& apps = hostcomm_test::boot(chip, [] { smem_init(); });
  chip.run_until_idle();
  // Allocated before smsm_init so that it can be filled first; 160 bytes is what smsm_init
  // requests with its default counts.
  uint8_t* masks = apps.alloc_item(333, 8 * 5 * 4, true);  // 5 hosts, 8 entries
  ASSERT_NE(masks, nullptr);
  // A nonzero filler tells a column that was cleared from one that was left alone.
  std::memset(masks, 0xEE, 8 * 5 * 4);
  hostcomm_test::on_core(chip, [] { smsm_init(); });
  for (uint32_t e = 0; e < 8; ++e) {
    own_masks[e] = apps.smsm_mask(e, 3);
    EXPECT_EQ(own_masks[e], 0u) << e;
    EXPECT_EQ(apps.smsm_mask(e, 0), 0xEEEEEEEEu) << e;  // the other columns are not this processor's
  }
  // Row 3, column 0, byte 60. This replaces the filler, so of entry 3 only bit 8 is watched from
  // here on.
  sim::smem::st32(masks + 4 * (3 * 5 + 0), 0x100);  // the application processor watches bit 8 of entry 3
  struct Step {
    uint32_t clear, set;
    // From 0x08000001 the word goes to 0x08000201, 0x08000301, the same again, 0x08000201,
    // 0x08000301 and 0x08000101. Bit 8 changes in the second, fourth and fifth steps. The fifth
    // names 0x200 in both masks, so that bit stays set, and the last changes 0x200 alone.
    size_t interrupts;
  } steps[] = {{0, 0x200, 0}, {0, 0x100, 1}, {0, 0x100, 0}, {0x100, 0, 1}, {0x200, 0x300, 1}, {0xFFFFFFFFu, 0x08000101u, 0}};
  for (const Step& s : steps) {
    // A difference is counted because smsm_init raises an interrupt too: the filler mask includes
    // 0x08000000, which the start value sets.
    const size_t before = chip.outgoing_interrupts().size();
    // Static so that the lambda can read it without a capture.
    static Step now;
    now = s;
    hostcomm_test::on_core(chip, [] { smsm_state_update(SMSM_PYXA_STATE, now.clear, now.set); });
    EXPECT_EQ(chip.outgoing_interrupts().size() - before, s.interrupts) << std::hex << s.clear << " " << s.set;
  }
  EXPECT_EQ(apps.smsm_state(3), 0x08000101u);
}

FW_TEST(ImageVersion, WritesOwnEntryOnlyAndRefusesBadIndex) {
  // 9 is none of the expected results, so a call that never ran fails its check.
  uint32_t init = 9, set13 = 9, set7 = 9, set32 = 9;
  auto& apps = hostcomm_test::boot(chip, [&] {
    smem_init();
    init = image_version_init();
    set13 = image_version_set(IMAGE_INDEX_PYXA);
    set7 = image_version_set(7);
    // The first index past the table: 4096 bytes at 128 per entry make 32 entries, 0 to 31.
    set32 = image_version_set(32);
    image_uuid_init();
  }, false);
  // Another processor's entry written before this image starts survives.
  uint8_t* t = apps.alloc_item(469, 4096, true);
  // Copies 8 characters without a terminator, so the comparison below also needs the next byte to
  // be zero.
  std::memcpy(t + 128 * 1, "01:modem", 8);
  chip.run_until_idle();
  EXPECT_EQ(init, 0u);
  EXPECT_EQ(set13, 0u);
  EXPECT_EQ(set7, 0u);
  EXPECT_EQ(set32, 5u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(t + 128 * 1)), "01:modem");
  // Compares just the first three characters, the index prefix.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(t + 128 * 7), 3), "07:");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(t + 128 * 13)), "13:SELVARN.FW.1.0-00001");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(t + 128 * 13 + 75)), "PYXA");
  EXPECT_EQ(t[128 * 13 + 95], ':');
  EXPECT_EQ(std::string(reinterpret_cast<char*>(t + 128 * 13 + 96)), "selvarnfw");
  EXPECT_EQ(std::string(image_uuid()), "00000000-0000-0000-0000-000000000000");
}

namespace {
// Only the addresses matter: they are two distinct data pointers for registrations, and the values
// are not read.
int g_token_a, g_token_b;
}  // namespace

// Callbacks on this processor's own word: an update runs those whose bits changed, an
// update that changes nothing runs none; deregistration answers 1 while bits remain,
// 2 when the registration goes and 0 for a callback not registered.
FW_TEST(Smsm, OwnWordCallbacksAndDeregistrationResults) {
  auto& apps = hostcomm_test::boot(chip, [] {
    smem_init();
    smsm_init();
    // Drops what an earlier test may have recorded, so the indexes checked below start at 0.
    g_changes.clear();
    EXPECT_EQ(smsm_cb_register(SMSM_PYXA_STATE, 0x1000, on_change, &g_token_a), 1);
    // Merges into one registration that watches 0x81000.
    EXPECT_EQ(smsm_cb_register(SMSM_PYXA_STATE, 0x80000, on_change, &g_token_a), 2);
    EXPECT_EQ(smsm_state_get(SMSM_PYXA_STATE), 0x08000001u);
    smsm_state_set(SMSM_PYXA_STATE, 0x1000);
    smsm_state_set(SMSM_PYXA_STATE, 0x1000);  // no bit changes: no call
    // Both watched bits change in a single update, which gives one call, from 0x08001001 to
    // 0x08080001.
    smsm_state_update(SMSM_PYXA_STATE, 0x1000, 0x80000);
    // No call, but the bit stays in the word and so appears in the old value of the third record.
    smsm_state_set(SMSM_PYXA_STATE, 0x40);  // not watched
    EXPECT_EQ(smsm_state_get(SMSM_PYXA_STATE), 0x08080041u);
    EXPECT_EQ(smsm_cb_deregister(SMSM_PYXA_STATE, 0x1000, on_change), 1);
    // 0x1000 is already clear and no longer watched; 0x80000 falls and is still watched, so this
    // makes the third and last call.
    smsm_state_clear(SMSM_PYXA_STATE, 0x1000 | 0x80000);
    EXPECT_EQ(smsm_cb_deregister(SMSM_PYXA_STATE, 0x80000, on_change), 2);
    EXPECT_EQ(smsm_cb_deregister(SMSM_PYXA_STATE, 0x80000, on_change), 0);
    // The bit rises again with nothing registered: the word changes while the record stays at
    // three.
    smsm_state_set(SMSM_PYXA_STATE, 0x80000);
  });
  chip.run_until_idle();
  // Checked first, since a fatal error in the body would leave the record short; the size
  // assertion then guards the indexing.
  ASSERT_FALSE(chip.core().halted());
  ASSERT_EQ(g_changes.size(), 3u);
  EXPECT_EQ(g_changes[0].entry, 3u);
  EXPECT_EQ(g_changes[0].old_v, 0x08000001u);
  EXPECT_EQ(g_changes[0].new_v, 0x08001001u);
  EXPECT_EQ(g_changes[1].old_v, 0x08001001u);
  EXPECT_EQ(g_changes[1].new_v, 0x08080001u);
  EXPECT_EQ(g_changes[2].old_v, 0x08080041u);
  EXPECT_EQ(g_changes[2].new_v, 0x00000041u | 0x08000000u);
  EXPECT_EQ(apps.smsm_state(3), 0x08080041u);
  EXPECT_EQ(apps.smsm_mask(3, 3), 0u);  // nothing registered on it any more
}

namespace {
// body is a plain function pointer, so the cases must be lambdas without captures.
struct SmsmFatal {
  const char* name;
  void (*body)();
  const char* message;
};
// Apart from the read before the start, each case runs smsm_init first, so that it reaches its own
// check. Entry 8 is the first index out of range with the default 8 entries.
const SmsmFatal kSmsmFatals[] = {
    {"read before the start", [] { smsm_state_get(0); }, "smsm_state_get: smsm not initialized"},
    {"read entry 8",
     [] {
       smsm_init();
       smsm_state_get(8);
     },
     "Assertion (uint32)entry < smsm_info.num_entries failed"},
    {"update entry 8",
     [] {
       smsm_init();
       smsm_state_set(8, 1);
     },
     "Assertion (uint32)entry < SMSM_NUM_ENTRIES && (uint32)entry < info->num_entries failed"},
    {"update another processor's entry",
     [] {
       // The entry is in range, so the bounds check passes and the owner check, 0 against 3, is
       // what stops it.
       smsm_init();
       smsm_state_set(SMSM_APPS_STATE, 1);
     },
     "Assertion info->state_shadow[entry].owner == info->this_host failed"},
    {"register entry 8",
     [] {
       smsm_init();
       smsm_cb_register(8, 1, on_change, nullptr);
     },
     "Assertion (uint32)entry < SMSM_NUM_ENTRIES && (uint32)entry < info->num_entries failed"},
    {"deregister entry 8",
     [] {
       // Nothing needs to be registered, because the range is checked before the list is searched.
       smsm_init();
       smsm_cb_deregister(8, 1, on_change);
     },
     "Assertion (uint32)entry < SMSM_NUM_ENTRIES && (uint32)entry < info->num_entries failed"},
    {"same callback with other data",
     [] {
       smsm_init();
       // The two calls use different bits, which shows that the function alone identifies a
       // registration and the data must then agree.
       smsm_cb_register(SMSM_APPS_STATE, 1, on_change, &g_token_a);
       smsm_cb_register(SMSM_APPS_STATE, 2, on_change, &g_token_b);
     },
     "smsm_cb_register: cb_data must match existing callback registration"},
};
// Hands the current case to the captureless lambda below, which cannot capture the loop variable.
const SmsmFatal* g_smsm_fatal;
}  // namespace

// None of these messages has a format, so none carries an argument.
TEST(Smsm, MisusesAreFatal) {
  for (const SmsmFatal& c : kSmsmFatals) {
    g_smsm_fatal = &c;  // the child sees it
    kernel_test::expect_fatal({c.name,
                               [] {
                                 // Runs ahead of every case because smsm_init allocates its items
                                 // from shared memory.
                                 smem_init();
                                 g_smsm_fatal->body();
                               },
                               c.message, "smsm"},
                              [](sim::Chip& chip, void (*body)()) { hostcomm_test::boot(chip, body); });
  }
}
