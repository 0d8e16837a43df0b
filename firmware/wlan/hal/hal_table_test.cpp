// The station and BSS tables: allocation rules, duplicates, clearing and the
// protection counters.
#include <gtest/gtest.h>

#include <vector>

#include "firmware_test.h"
#include "hal_context.h"
#include "hal_stats.h"
#include "hal_table.h"
#include "hal_callees.h"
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

// Placement of new stations under virtual-station support: the peer-placement flag,
// the AP BSS whose hardware slots are kept for stations that need them, and the
// last free hardware slot kept for the other BSS's infrastructure peer.
FW_TEST(HalTable, VirtualStationPlacementRules) {
  Rig rig(chip);
  struct {
    uint32_t placed_flag, ap_sw, ap_hw, last_hw_kept, last_hw_given;
  } r{};
  rig.host.component([&] {
    tHalMacContext* pMac = halGetMacContext();
    pMac->hal.vstaSupport = 1;
    pMac->hal.staTableSize = 41;
    const uint8_t b0[6] = {2, 0, 0, 0, 0, 0x30}, b1[6] = {2, 0, 0, 0, 0, 0x31};
    uint8_t bss0 = 9, bss1 = 9, idx = 0;
    auto mac = [](uint8_t n) { return std::vector<uint8_t>{2, 0, 0, 0, 4, n}; };
    // The flag puts a peer on a virtual index although 1..11 are free.
    pMac->hal.peerPlacement = 1;
    halTable_GetStaId(pMac, 1, b0, mac(1).data(), &idx, 0);
    r.placed_flag = idx;
    halTable_ClearSta(pMac, idx);
    pMac->hal.peerPlacement = 0;
    // An AP BSS in link state 1 with few virtual stations: a software peer goes
    // virtual, a peer that needs a hardware slot gets one.
    halTable_GetBssIndex(pMac, b0, &bss0);
    halSetBssRoleAndPersona(pMac, 1, bss0, 0);
    halMsg_storeBssLinkState(pMac, 1, bss0);
    halTable_GetStaId(pMac, 1, b0, mac(2).data(), &idx, 0);
    r.ap_sw = idx;
    halTable_GetStaId(pMac, 1, b0, mac(3).data(), &idx, 1);
    r.ap_hw = idx;
    halTable_ClearSta(pMac, static_cast<uint8_t>(r.ap_sw));
    halTable_ClearSta(pMac, static_cast<uint8_t>(r.ap_hw));
    // Two self stations and the hardware slots full but 5: while the other BSS
    // has no infrastructure peer, the last hardware slot is kept for it.
    halSetBssRoleAndPersona(pMac, 3, bss0, 0);
    halTable_GetBssIndex(pMac, b1, &bss1);
    halSetBssRoleAndPersona(pMac, 3, bss1, 0);
    halTable_GetStaId(pMac, 3, b0, mac(0).data(), &idx, 0);
    halTable_AddSelfSta(pMac, 1, mac(10).data(), 0);
    halTable_AddSelfSta(pMac, 2, mac(11).data(), 1);
    for (uint8_t i = 3; i <= 11; ++i) {
      if (i == 5) continue;
      halTable_AddPeerSta(pMac, i, mac(static_cast<uint8_t>(20 + i)).data(), b0);
      halTable_SetStaBssIdx(pMac, i, bss0);
    }
    halTable_GetStaId(pMac, 1, b0, mac(4).data(), &idx, 0);
    r.last_hw_kept = idx;
    halTable_ClearSta(pMac, idx);
    halTable_SetStaBssIdx(pMac, 3, bss1);  // now the other BSS has its peer
    halMsg_storeBssLinkState(pMac, 0, bss0);
    halTable_GetStaId(pMac, 1, b0, mac(4).data(), &idx, 0);
    r.last_hw_given = idx;
  });
  EXPECT_GE(r.placed_flag, 16u);
  EXPECT_EQ(r.ap_sw, 16u);
  EXPECT_EQ(r.ap_hw, 1u);
  EXPECT_EQ(r.last_hw_kept, 16u);
  EXPECT_EQ(r.last_hw_given, 5u);
}

// The accessors' checks: the index against the table size, then (for most) the
// valid bit, each with its own failure result; a failed call changes nothing.
FW_TEST(HalTable, AccessorChecksAndFields) {
  Rig rig(chip);
  struct Case {
    const char* what;
    uint32_t got, want;
  };
  std::vector<Case> cases;
  uint8_t nibble_after = 0, signature_generation = 0, ssid[33] = {};
  rig.host.component([&] {
    tHalMacContext* pMac = halGetMacContext();
    const uint8_t bssid[6] = {2, 0, 0, 0, 0, 0x40}, mac[6] = {2, 0, 0, 0, 5, 1};
    uint8_t sta = 0, bss = 0, byte = 0;
    uint16_t word16 = 0;
    uint32_t value = 0;
    halTable_GetStaId(pMac, 1, bssid, mac, &sta, 0);  // index 1
    halTable_ClearSta(pMac, 1);                        // generation 1, entry free
    const uint32_t words[6] = {};
    cases = {
        {"type of a free station", halTable_GetStaType(pMac, 1, &byte), 7},
        {"signature of a free station", halTable_GetStaSignature(pMac, 1, &byte), 18},
        {"auth state of a free station", halTable_SetStaAuthState(pMac, 1, 1), 18},
        {"encryption of a free station", halTable_SetStaEncType(pMac, 1, 4), 0},
        {"encryption past the table", halTable_SetStaEncType(pMac, 41, 4), 7},
        {"MAC past the table", halTable_GetStaMac(pMac, 200, ssid), 7},
        {"broadcast-rate flag past the table", halTable_SetStaBcastRateFlag(pMac, 41, 1), 7},
        {"reference count past the table", halTable_UpdateSelfStaRefCount(pMac, 41, 1), 0},
        {"rate block past the table", halTable_GetStaRateInfoPtr(pMac, 41) == nullptr ? 0u : 1u, 0},
        {"role past the table", halGetBssSystemRole(pMac, 2), 0},
        {"persona past the table", halGetBssPersona(pMac, 2), 255},
        {"DPU of a free BSS", halTable_GetBssDpuIdx(pMac, 0, &byte), 16},
        {"DPU set on a free BSS", halTable_SetBssDpuIdx(pMac, 0, 3), 0},
        {"beacon interval of a free BSS", halTable_GetBssBeaconInterval(pMac, 0, &word16), 7},
        {"SSID of a free BSS", halTable_GetBssSsid(pMac, 0, ssid), 7},
        {"member bit past the BSS table", halTable_BssAddSta(pMac, 2, 1), 16},
        {"member bit past the station table", halTable_BssAddSta(pMac, 0, 41), 7},
        {"members of a BSS past the table", halTable_BssHasMembers(pMac, 2), 16},
        {"address of a free BSS", halTable_FindAddrByBssid(pMac, 0, ssid), 13},
        {"power value without a BSS", halTable_GetBssValueForBand(pMac, 0, &value), 16},
    };
    halTable_GetBssIndex(pMac, bssid, &bss);
    halTable_GetStaId(pMac, 1, bssid, mac, &sta, 0);  // a peer of that BSS
    cases.push_back({"zero beacon interval", halTable_SetBeaconIntervalForBss(pMac, bss, 0), 5});
    cases.push_back({"block-ack record for TID 8", halTable_SetStaBaRecord(pMac, sta, 8, words), 5});
    cases.push_back({"block-ack index for TID 8", halTable_SetStaBaSessionIdx(pMac, sta, 8, 1), 5});
    cases.push_back({"peer station index past the table", halTable_SetStaIndexForBss(pMac, bss, 41), 7});
    cases.push_back({"station 0 reports BSS 0", (halTable_GetStaId(pMac, 3, bssid, mac, &sta, 0),
                                                 halTable_SetStaBssIdx(pMac, 0, 1),
                                                 halTable_GetBssIndexForSta(pMac, &byte, 0), byte), 0});
    halTable_BssAddSta(pMac, bss, 1);
    cases.push_back({"members after adding", halTable_BssHasMembers(pMac, bss), 1});
    gHalStats.overflow[1][40] = 3;
    halTable_ClearSta(pMac, 1);  // a peer leaves its BSS's bitmap
    cases.push_back({"members after clearing the peer", halTable_BssHasMembers(pMac, bss), 0});
    cases.push_back({"statistics shadows cleared", gHalStats.overflow[1][40], 0});
    halTable_GetStaId(pMac, 1, bssid, mac, &sta, 0);
    halTable_SetStaAuthState(pMac, sta, 1);
    halTable_GetStaSignature(pMac, sta, &nibble_after);
    signature_generation = nibble_after & 3;
    halTable_SetBssOperFlags(pMac, 21u << 27, bss);
    uint32_t power = 0;
    halTable_GetBssValueForBand(pMac, 1, &power);
    cases.push_back({"BSS power index", power, 21});
  });
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  EXPECT_EQ(nibble_after & 4, 4);         // authenticated
  EXPECT_EQ(signature_generation, 2u);    // two clears of index 1 so far
}

FW_TEST(HalTable, DirectLookupPastTheTableIsFatal) {
  Rig rig(chip);
  rig.host.component([] { halGetStaTableGetStaInfo(41); });
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().message, "halGetStaTableGetStaInfo: Invalid STA Index %d");
  EXPECT_EQ(chip.halt().args[0], 41u);
}

FW_TEST(HalTable, GlobalRoleAndPersonas) {
  Rig rig(chip);
  struct {
    uint32_t none, one_given, one_from_bss, two, sta_role, sta_role_unknown, persona_unknown, mask, mask_cleared;
    uint32_t other_role, other_status, connected;
  } r{};
  rig.host.component([&] {
    tHalMacContext* pMac = halGetMacContext();
    const uint8_t b0[6] = {2, 0, 0, 0, 0, 0x50}, b1[6] = {2, 0, 0, 0, 0, 0x51}, mac[6] = {2, 0, 0, 0, 6, 1};
    uint8_t bss0 = 0, bss1 = 0, sta = 0, role = 0;
    halSetGlobalSystemRole(pMac, 0, 0);
    r.none = pMac->hal.systemRole;
    halTable_GetBssIndex(pMac, b0, &bss0);
    halSetBssRoleAndPersona(pMac, 2, bss0, 0);
    halSetGlobalSystemRole(pMac, 1, bss0);
    r.one_given = pMac->hal.systemRole;
    halSetGlobalSystemRole(pMac, 0, bss0);
    r.one_from_bss = pMac->hal.systemRole;
    r.other_status = halTable_GetOtherBssRole(pMac, bss0, &role);
    halTable_GetBssIndex(pMac, b1, &bss1);
    halSetBssRoleAndPersona(pMac, 1, bss1, 3);
    halSetGlobalSystemRole(pMac, 0, bss1);
    r.two = pMac->hal.systemRole;
    halTable_GetOtherBssRole(pMac, bss0, &role);
    r.other_role = role;
    uint8_t n = 0, list[2] = {};
    halTable_GetNumConnectedBss(pMac, &n, list);
    r.connected = n;
    halTable_GetStaId(pMac, 1, b0, mac, &sta, 0);
    r.sta_role = halGetSystemRoleForSta(pMac, sta);
    r.sta_role_unknown = halGetSystemRoleForSta(pMac, 255);
    r.persona_unknown = halGetPersonaForSta(pMac, 30);
    r.mask = halGetPersonaMask(pMac);
    halClearPersonaMaskBit(pMac, 3);
    r.mask_cleared = halGetPersonaMask(pMac);
  });
  EXPECT_EQ(r.none, 3u);
  EXPECT_EQ(r.one_given, 1u);
  EXPECT_EQ(r.one_from_bss, 2u);
  EXPECT_EQ(r.other_status, 16u);
  EXPECT_EQ(r.two, 6u);
  EXPECT_EQ(r.other_role, 1u);
  EXPECT_EQ(r.connected, 1u);  // the AP group owner is not a connection
  EXPECT_EQ(r.sta_role, 2u);
  EXPECT_EQ(r.sta_role_unknown, 6u);
  EXPECT_EQ(r.persona_unknown, 255u);
  EXPECT_EQ(r.mask, 0x09u);
  EXPECT_EQ(r.mask_cleared, 0x01u);
}

FW_TEST(HalTable, LeaderBlacklist) {
  Rig rig(chip);
  std::vector<uint32_t> inserts;
  struct {
    uint32_t count, first, second, rssi, delete_free, count_after, moved_last, last_zeroed, zero_leader;
  } r{};
  rig.host.component([&] {
    tHalMacContext* pMac = halGetMacContext();
    tHalLbpLeaderSession& s = pMac->hal.lbp;
    for (uint8_t leader : {3, 4, 5, 6, 7, 3, 8, 9, 10, 11}) wlan_test::set_sta_rssi(leader, -61);
    for (uint8_t leader : {3, 4, 5, 6, 7, 3, 8, 9, 10, 11}) {
      s.leaderStaIdx = leader;
      inserts.push_back(halLbp_InsertBlackListLeader(pMac));
    }
    const uint8_t mac[6] = {2, 0, 0, 0, 7, 1}, bssid[6] = {2, 0, 0, 0, 7, 2};
    r.delete_free = halLbp_DeleteBlackListLeader(pMac, 4);  // no valid station 4
    halTable_AddPeerSta(pMac, 4, mac, bssid);
    halLbp_DeleteBlackListLeader(pMac, 4);
    r.count_after = s.numBlistLeader;
    r.first = s.blackList[0].staIdx;
    r.second = s.blackList[1].staIdx;
    r.rssi = static_cast<uint32_t>(s.blackList[1].avgRssi);
    r.moved_last = s.blackList[6].staIdx;
    r.last_zeroed = s.blackList[7].staIdx;
    // Only the listed records count: the zeroed ones after them list no station 0.
    s = tHalLbpLeaderSession{};
    s.leaderStaIdx = 0;
    r.zero_leader = halLbp_InsertBlackListLeader(pMac);
  });
  const std::vector<uint32_t> want = {0, 0, 0, 0, 0, 2, 0, 0, 0, 11};
  EXPECT_EQ(inserts, want);  // a listed leader again: 2; a ninth distinct one: 11
  EXPECT_EQ(r.delete_free, 5u);
  EXPECT_EQ(r.count_after, 7u);
  EXPECT_EQ(r.first, 3u);
  EXPECT_EQ(r.second, 5u);  // the later records moved down
  EXPECT_EQ(r.rssi, static_cast<uint32_t>(-61));
  EXPECT_EQ(r.moved_last, 10u);  // the last record moved down too
  EXPECT_EQ(r.last_zeroed, 0u);
  EXPECT_EQ(r.zero_leader, 0u);
}

FW_TEST(HalTable, DumpsAndTdlsPeers) {
  Rig rig(chip);
  uint32_t peers = 0;
  uint8_t flags[41] = {};
  rig.host.component([&] {
    tHalMacContext* pMac = halGetMacContext();
    // Every byte of each address differs, so each column shows its own byte.
    const uint8_t bssid[6] = {2, 0x44, 0x55, 0x66, 0xc, 0}, tdls[6] = {2, 0x11, 0x22, 0x33, 0xc, 5};
    uint8_t bss = 0, sta = 0;
    halTable_GetBssIndex(pMac, bssid, &bss);
    halTable_SetBeaconIntervalForBss(pMac, bss, 100);
    halTable_SetBssOperFlags(pMac, 1u << 0 | 1u << 5, bss);
    halTable_GetStaId(pMac, 4, bssid, tdls, &sta, 0);
    halTable_BssAddSta(pMac, bss, sta);
    halTable_GetBssTdlsPeerInfo(bss, flags, &peers);
    const uint8_t last[6] = {2, 0x77, 0x88, 0x99, 0xc, 40};
    halTable_AddPeerSta(pMac, 40, last, bssid);  // the member bitmap's byte 5
    halTable_BssAddSta(pMac, bss, 40);
    halTableDbg_dumpStaTable(pMac);
    halTableDbg_dumpBssTable(pMac);
  });
  EXPECT_EQ(peers, 1u);
  EXPECT_EQ(flags[1], 1);
  EXPECT_TRUE(wlan_test::logged("Idx MAC-Address       Dpu Bss"));
  EXPECT_TRUE(wlan_test::logged("  1 02:11:22:33:0c:05 255   0 02:44:55:66:0c:00"));
  EXPECT_TRUE(wlan_test::logged("Maximum BSS Table size - 2"));
  EXPECT_TRUE(wlan_test::logged(" BSS 0: 02:44:55:66:0c:00 self "));
  EXPECT_TRUE(wlan_test::logged("\tSTAidx: 0, STA bmap: 2 0 0 0 0 1 0 0"));
  EXPECT_TRUE(wlan_test::logged("\tShortPreamble: 1, 11gCoexist:0  11bCoexist:0  "));
  EXPECT_TRUE(wlan_test::logged("\tNonGfPresent: 0 RIFS:1 HT20Coexist:0 "));
}

FW_TEST(HalTable, TdlsPeerCountOfABssPastTheTableIsFatal) {
  Rig rig(chip);
  rig.host.component([] {
    uint32_t n = 0;
    halTable_GetBssTdlsPeerInfo(2, nullptr, &n);
  });
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().message, "idx %d is Out of Bounds");
  EXPECT_EQ(chip.halt().args[0], 2u);
  EXPECT_TRUE(wlan_test::logged("idx 2 is Out of Bounds"));
}

}  // namespace
