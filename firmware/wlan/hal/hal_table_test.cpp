// The station and BSS tables: allocation rules, duplicates, clearing and the
// protection counters.
#include <gtest/gtest.h>

#include <vector>

#include "firmware_test.h"
#include "hal_context.h"
#include "hal_table.h"
#include "wlan_test_support.h"

namespace {

using wlan_test::Rig;

FW_TEST(HalTable, AllocationDuplicatesClearingAndCounters) {
  Rig rig(chip);
  struct Result {
    std::vector<uint8_t> peers;
    uint32_t dup, dup_idx, bcast, bcast_again, clear_bad, gen_back, counters[2], after_clear[2];
  } r{};
  rig.host.component([&] {
    tHalMacContext* pMac = halGetMacContext();
    pMac->hal.vstaSupport = 1;
    pMac->hal.staTableSize = 41;
    const uint8_t bssid[6] = {2, 0, 0, 0, 0, 0x10};
    for (uint8_t n = 0; n < 30; ++n) {
      const uint8_t mac[6] = {2, 0, 0, 0, 1, n};
      uint8_t idx = 0;
      if (halTable_GetStaId(pMac, 1, bssid, mac, &idx, 0) == 0) r.peers.push_back(idx);
    }
    const uint8_t again[6] = {2, 0, 0, 0, 1, 5};
    uint8_t idx = 0;
    r.dup = halTable_GetStaId(pMac, 1, bssid, again, &idx, 0);
    r.dup_idx = idx;
    const uint8_t ap1[6] = {2, 0, 0, 0, 2, 1}, ap2[6] = {2, 0, 0, 0, 2, 2};
    r.bcast = halTable_GetStaId(pMac, 3, bssid, ap1, &idx, 0);
    r.bcast_again = halTable_GetStaId(pMac, 3, bssid, ap2, &idx, 0);
    r.clear_bad = halTable_ClearBss(pMac, 2);
    // Four clears bring the generation count back: the fifth allocation of the slot
    // starts where the first did.
    for (int i = 0; i < 4; ++i) halTable_ClearSta(pMac, 1);
    const uint8_t fresh[6] = {2, 0, 0, 0, 3, 1};
    halTable_GetStaId(pMac, 1, bssid, fresh, &idx, 0);
    r.gen_back = idx;
    uint8_t b0 = 9, b1 = 9;
    const uint8_t bss0[6] = {2, 0, 0, 0, 0, 0x20}, bss1[6] = {2, 0, 0, 0, 0, 0x21};
    halTable_GetBssIndex(pMac, bss0, &b0);
    halTable_GetBssIndex(pMac, bss1, &b1);
    halTable_SetBssOperFlags(pMac, 1u << 5, b0);
    halTable_SetBssOperFlags(pMac, 1u << 5, b0);  // the same BSS again: counted once
    halTable_SetBssOperFlags(pMac, 0, b1);
    r.counters[0] = pMac->hal.protectionCount[0];
    r.counters[1] = pMac->hal.protectionCount[1];
    halTable_ClearBss(pMac, b0);
    r.after_clear[0] = pMac->hal.protectionCount[0];
    r.after_clear[1] = pMac->hal.protectionCount[1];
  });
  ASSERT_EQ(r.peers.size(), 30u);
  for (uint8_t i : r.peers) EXPECT_TRUE(i < 12 || i > 15) << +i;
  EXPECT_EQ(r.peers.front(), 1);
  EXPECT_EQ(r.dup, 12u);
  EXPECT_EQ(r.dup_idx, r.peers[5]);
  EXPECT_EQ(r.bcast, 0u);
  EXPECT_EQ(r.bcast_again, 11u);
  EXPECT_EQ(r.clear_bad, 16u);
  EXPECT_EQ(r.gen_back, 1u);
  EXPECT_EQ(r.counters[0], 1u);
  EXPECT_EQ(r.counters[1], 1u);
  EXPECT_EQ(r.after_clear[0], 1u);
  EXPECT_EQ(r.after_clear[1], 0u);
}

}  // namespace
