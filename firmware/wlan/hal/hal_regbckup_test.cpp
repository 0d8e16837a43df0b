// The re-initialisation image on the chip model: its fixed part at START, the lists
// of a channel, the entry builders, refresh and software replay, and a power
// collapse replayed by the ADU.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "chip_wlan.h"
#include "firmware_test.h"
#include "hal_context.h"
#include "hal_core.h"
#include "hal_ps.h"
#include "hal_regbckup.h"
#include "hal_regbckup_lists.h"
#include "hal_table_entries.h"
#include "wlan_test_support.h"
#include "wlan_util_io.h"

namespace {

using wlan_test::Rig;

uint32_t word_at(sim::Chip& chip, uint32_t address) {
  uint32_t v = 0;
  std::memcpy(&v, chip.memory().to_host(address, 4), 4);
  return v;
}

struct Started {
  explicit Started(sim::Chip& c) : rig(c) {
    auto rsp = rig.open_and_start();
    EXPECT_EQ(rsp.size(), 1u);
  }
  Rig rig;
  tHalMacContext* pMac = halGetMacContext();
  tHalRegBckupState& s = pMac->hal.regBckup;
};

FW_TEST(HalRegBckup, StartWritesTheFixedPartOfTheImage) {
  Started st(chip);
  const uint32_t base = st.s.imageBase;
  ASSERT_NE(base, 0u);
  EXPECT_EQ(word_at(chip, base), 0x080cbcu);
  EXPECT_EQ(word_at(chip, base + 4), 0u);
  // The 2.4 GHz PHY list in the ADU's form, then four fillers up to 608 entries.
  EXPECT_EQ(st.s.phyStart, base + 8);
  EXPECT_EQ(word_at(chip, base + 8), halRegBckup_PhyList24[0].address & 0xffffffu);
  for (uint32_t i = 604; i < 608; ++i) {
    EXPECT_EQ(word_at(chip, base + 8 + 8 * i), HAL_REGBCKUP_FILLER);
    EXPECT_EQ(word_at(chip, base + 12 + 8 * i), HAL_REGBCKUP_FILLER);
  }
  EXPECT_EQ(st.s.phyEnd, base + 8 + 8 * 608);
  // The BMU re-initialisation list's first entry, fixed.
  EXPECT_EQ(word_at(chip, st.s.phyEnd), 0x080091u);
  EXPECT_EQ(word_at(chip, st.s.phyEnd + 4), 0x7ffu);
  EXPECT_EQ(st.s.fixedEnd, st.s.phyEnd + 8 * 19);
  EXPECT_EQ(chip.memory().hw_value(0xfb0828f4), 251u);
  EXPECT_TRUE(wlan_test::logged("Filled in 4 Wait Dummy Cmds"));
}

FW_TEST(HalRegBckup, ListsByChannelComeFromOneTable) {
  Started st(chip);
  struct Case {
    uint32_t index, cb;
    uint32_t phyStatus, kind;
    const tHalRegListEntry* phy;
    const tHalRegListEntry* rf;
    uint32_t rfCount;
  } cases[] = {
      {50, 0, 0, 1, halRegBckup_PhyList24, halRegBckup_RfList24_40, 150},
      {5, 0, 0, 0, halRegBckup_PhyList24, halRegBckup_RfList24_20, 148},
      {20, 0, 0, 2, halRegBckup_PhyList5, halRegBckup_RfList5_20, 149},
      {60, 0, 0, 3, halRegBckup_PhyList5, halRegBckup_RfList5_40, 149},
      {60, 4, 0, 3, halRegBckup_PhyList5, halRegBckup_RfList5_80, 149},
      {82, 0, 5, 0, nullptr, halRegBckup_RfList24_20, 148},
  };
  for (const Case& c : cases) {
    const tHalRegListEntry* list = nullptr;
    uint32_t count = 0, kind = 0;
    EXPECT_EQ(halPS_UpdatePhyRegListForCurrentChannel(st.pMac, c.index, &list, &count, &kind), c.phyStatus)
        << c.index;
    if (c.phy) {
      EXPECT_EQ(list, c.phy) << c.index;
      EXPECT_EQ(kind, c.kind) << c.index;
    }
    uint32_t rfCount = 0;
    EXPECT_EQ(halRegBckup_SelectRfList(st.pMac, c.index, c.cb, &list, &rfCount), 0u);
    EXPECT_EQ(list, c.rf) << c.index;
    EXPECT_EQ(rfCount, c.rfCount) << c.index;
  }
  // The RF list's channel ranges at their borders, and the width setting that
  // overrides the channel from 4 on.
  struct RfCase {
    uint32_t index, cb;
    const tHalRegListEntry* rf;
    uint32_t count;
  } rf_cases[] = {
      {0, 0, halRegBckup_RfList24_20, 148},   {13, 0, halRegBckup_RfList24_20, 148},
      {14, 0, halRegBckup_RfList5_20, 149},   {45, 0, halRegBckup_RfList5_20, 149},
      {46, 0, halRegBckup_RfList24_40, 150},  {54, 0, halRegBckup_RfList24_40, 150},
      {55, 0, halRegBckup_RfList5_40, 149},   {81, 0, halRegBckup_RfList5_40, 149},
      {82, 0, halRegBckup_RfList24_20, 148},  {5, 3, halRegBckup_RfList24_20, 148},
      {5, 4, halRegBckup_RfList5_80, 149},    {50, 5, halRegBckup_RfList5_80, 149},
  };
  for (const RfCase& c : rf_cases) {
    const tHalRegListEntry* list = nullptr;
    uint32_t count = 0;
    EXPECT_EQ(halRegBckup_SelectRfList(st.pMac, c.index, c.cb, &list, &count), 0u);
    EXPECT_EQ(list, c.rf) << c.index << " cb " << c.cb;
    EXPECT_EQ(count, c.count) << c.index << " cb " << c.cb;
  }
  // An 80 MHz entry loads the 5 GHz list (kind 4); the PHY region stays 608 entries.
  st.pMac->hphy.curCbState = 4;
  st.rig.host.component([&] { EXPECT_EQ(halPS_UpdatePhyRegisterSet(st.pMac, 0), 0u); });
  EXPECT_EQ(hal_table::g_bss[0].phyBckupKind, 4u);
  EXPECT_EQ(word_at(chip, st.s.phyStart + 8 * 604), halRegBckup_PhyList5[604].address & 0xffffffu);
  EXPECT_EQ(word_at(chip, st.s.phyEnd), 0x080091u);
  st.pMac->hphy.curCbState = 0;
  // An unknown chip version leaves the table and fails the channel update.
  chip.wlan().set_chip_version(0x30000000);
  const tHalRegListEntry* before = st.s.phyList24;
  st.rig.host.component([&] { halRegBckup_SetPhyListsForChip(st.pMac); });
  EXPECT_EQ(st.s.phyList24, before);
  EXPECT_TRUE(wlan_test::logged("Unknown chip_version 0x30000000"));
  const tHalRegListEntry* list = nullptr;
  uint32_t count = 0, kind = 0;
  EXPECT_EQ(halPS_UpdatePhyRegListForCurrentChannel(st.pMac, 5, &list, &count, &kind), 5u);
}

// A power-save entry the host asks for before the image exists, or while the PHY is
// on no known channel, is refused: nothing is written, the firmware goes on.
// The BMU configuration list the software recovery writes back, in its order; the
// two writes of 0xfb0800f0 with their own values are fixed.
FW_TEST(HalRegBckup, BmuConfigListHoldsTheBmuRegistersInOrder) {
  const uint32_t kFixed = HAL_REGBCKUP_FIXED;
  const tHalRegListEntry expected[] = {
      {0xfb080140, 0}, {0xfb080000, 0}, {0xfb080138, 0}, {0xfb080144, 0}, {0xfb080148, 0},
      {0xfb080154, 0}, {0xfb0800f0 | kFixed, 0x10000000}, {0xfb08025c, 0}, {0xfb0800f0 | kFixed, 0x1f},
      {0xfb080088, 0}, {0xfb0800f0, 0}, {0xfb0800f4, 0}, {0xfb080014, 0}, {0xfb080018, 0},
      {0xfb08001c, 0}, {0xfb080020, 0}, {0xfb080024, 0}, {0xfb080028, 0}, {0xfb08002c, 0},
      {0xfb080030, 0}, {0xfb080034, 0}, {0xfb0801ec, 0}, {0xfb080208, 0}, {0xfb080210, 0},
      {0xfb080220, 0}, {0xfb080224, 0}, {0xfb08013c, 0}, {0xfb080188, 0}, {0xfb080008, 0},
  };
  static_assert(sizeof expected / sizeof expected[0] == 29);
  ASSERT_EQ(HAL_REGBCKUP_BMU_CONFIG_ENTRIES, 29u);
  const tHalRegListEntry* list = halRegBckup_GetBmuConfigList();
  for (uint32_t i = 0; i < 29; ++i) {
    EXPECT_EQ(list[i].address, expected[i].address) << i;
    // Only the fixed entries' values are the list's own; the rest come from the registers.
    if (expected[i].address & kFixed) {
      EXPECT_EQ(list[i].value, expected[i].value) << i;
    }
  }
}

FW_TEST(HalRegBckup, PhySetWithoutImageOrChannelIsRefused) {
  Rig rig(chip);
  rig.open_ports();
  tHalMacContext* pMac = halGetMacContext();
  uint32_t r = 9;
  rig.host.component([&] { r = halPS_UpdatePhyRegisterSet(pMac, 0); });
  EXPECT_EQ(r, 5u);
  EXPECT_TRUE(wlan_test::logged("PHY register backup not laid out"));
  rig.send(wlan_test::hal_msg(0, 16));
  ASSERT_EQ(rig.apps.read_packets(rig.wlan).size(), 1u);
  chip.run_until_idle();
  pMac->hphy.curChannel = 0;
  pMac->hphy.curCbState = 0;
  rig.host.component([&] { r = halPS_UpdatePhyRegisterSet(pMac, 0); });
  EXPECT_EQ(r, 5u);
  EXPECT_TRUE(wlan_test::logged("PHY on no known channel (0, cb 0)"));
  EXPECT_FALSE(chip.core().halted());
}

FW_TEST(HalRegBckup, EntriesRefreshAndSoftwareReplay) {
  Started st(chip);
  tHalMacContext* pMac = st.pMac;
  // Insert slots: laid out as fillers, filled, emptied by register 0, index 5 refused.
  uint32_t cursor = st.s.fixedEnd;
  ASSERT_EQ(halRegBckup_LoadInsertSlots(pMac, &cursor), 0u);
  const uint32_t slot1 = st.s.insertStart + 8;
  EXPECT_EQ(halRegBckup_InsertRegEntry(pMac, 1, 0xfb081234, 7, 1), 0u);
  EXPECT_EQ(word_at(chip, slot1), 0x081235u);
  EXPECT_EQ(word_at(chip, slot1 + 4), 7u);
  EXPECT_EQ(halRegBckup_InsertRegEntry(pMac, 1, 0, 0, 0), 0u);
  EXPECT_EQ(word_at(chip, slot1), HAL_REGBCKUP_FILLER);
  EXPECT_EQ(halRegBckup_InsertRegEntry(pMac, 5, 0xfb081234, 7, 1), 5u);
  // In power save the live slot is rewritten and a non-fixed entry counts.
  halPS_GetContext(pMac)->psState = 1;
  const uint32_t shared = st.s.sharedEntryCount;
  EXPECT_EQ(halRegBckup_InsertRegEntry(pMac, 2, 0xfb081238, 9, 0), 0u);
  EXPECT_EQ(word_at(chip, st.s.insertStart + 16), 0x081238u);
  EXPECT_EQ(st.s.sharedEntryCount, shared + 1);
  halPS_GetContext(pMac)->psState = 0;
  // Laid out again further on, the slots keep their entries at the new place.
  uint32_t again = cursor;
  ASSERT_EQ(halRegBckup_LoadInsertSlots(pMac, &again), 0u);
  EXPECT_EQ(again, cursor + 8 * HAL_REGBCKUP_INSERT_SLOTS);
  EXPECT_EQ(st.s.insertStart, cursor);
  EXPECT_EQ(word_at(chip, cursor + 8), HAL_REGBCKUP_FILLER);
  EXPECT_EQ(word_at(chip, cursor + 16), 0x081238u);
  EXPECT_EQ(word_at(chip, cursor + 20), 9u);

  // Poll entries hold the register's low 24 bits; the replay polls the register.
  tHalRegListEntry list[6];
  halRegBckup_PutPollEntry(pMac, &list[0], 0xfb080174, 0, 31, 0x80000000u, 0);
  EXPECT_EQ(list[0].address, 0xa0080174u);
  EXPECT_EQ(list[0].value, 0x1fu);
  // Refresh: a non-fixed write takes the live value, a fixed one keeps its own.
  chip.memory().hw_set(0xfb081240, 0x55);
  chip.memory().hw_set(0xfb081244, 0x66);
  list[1] = {0xfb081240, 0};
  list[2] = {0xfb081244 | HAL_REGBCKUP_FIXED, 0x77};
  list[3] = {HAL_REGBCKUP_WAIT + 600, 0};
  list[4] = {HAL_REGBCKUP_END, 0};
  list[5] = {0xfb081248, 0x99};
  halRegBckup_RefreshList(list, 6);
  EXPECT_EQ(list[1].value, 0x55u);
  EXPECT_EQ(list[2].value, 0x77u);
  // Replay: the poll passes, the writes land, the wait takes 5 us, the end marker
  // stops it before the last entry.
  chip.memory().hw_set(0xfb081244, 0);
  const uint64_t t0 = chip.clock().now();
  uint32_t r = 1;
  uint64_t spent = 0;
  st.rig.host.component([&] {
    const uint64_t a = chip.clock().now();
    r = halRegBckup_ReplayList(pMac, list, 6);
    spent = chip.clock().now() - a;
  });
  (void)t0;
  EXPECT_EQ(r, 0u);
  EXPECT_GE(spent, 96u);  // 5 us of 19.2 MHz ticks
  EXPECT_EQ(chip.memory().hw_value(0xfb081244), 0x77u);
  EXPECT_EQ(chip.memory().hw_value(0xfb081248), 0u);
  // A poll that never matches gives up after its bound with 5.
  chip.memory().hw_set(0xfb080174, 0x80000000u);
  st.rig.host.component([&] { r = halRegBckup_ReplayList(pMac, list, 1); });
  EXPECT_EQ(r, 5u);
  chip.memory().hw_set(0xfb080174, 0);
}

// The recovery lists merged: the 29 BMU configuration entries, then list A, then
// list B, each in its order.
FW_TEST(HalRegBckup, RecoveryListsMergeInOrder) {
  Started st(chip);
  tHalMacContext* pMac = st.pMac;
  st.s.listACount = 0;
  st.s.listBCount = 0;
  ASSERT_EQ(halRegBckup_AppendA(pMac, 0xfb081300, 0x11), 0u);
  ASSERT_EQ(halRegBckup_AppendA(pMac, 0xfb081304, 0x22), 0u);
  ASSERT_EQ(halRegBckup_AppendB(pMac, 0xfb081308, 0x33), 0u);
  uint32_t n = 0;
  ASSERT_EQ(halRegBckup_MergeRecoveryLists(pMac, &n), 0u);
  ASSERT_EQ(n, 29u + 3u);
  const tHalRegListEntry* c = halRegBckup_RecoveryList('C');
  const tHalRegListEntry* bmu = halRegBckup_GetBmuConfigList();
  const tHalRegListEntry* expected[32];
  for (uint32_t i = 0; i < 29; ++i) expected[i] = &bmu[i];
  expected[29] = &halRegBckup_RecoveryList('A')[0];
  expected[30] = &halRegBckup_RecoveryList('A')[1];
  expected[31] = &halRegBckup_RecoveryList('B')[0];
  for (uint32_t i = 0; i < 32; ++i) {
    EXPECT_EQ(c[i].address, expected[i]->address) << i;
    EXPECT_EQ(c[i].value, expected[i]->value) << i;
  }
  EXPECT_NE(expected[29]->address, expected[30]->address);
}

FW_TEST(HalRegBckup, AnAddressZeroInARefreshIsFatal) {
  Started st(chip);
  tHalRegListEntry list[2] = {{0xfb081240, 0}, {0, 0}};
  st.rig.host.component([&] { halRegBckup_RefreshList(list, 2); });
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().message, "WLAN fatal error - ADU Reinit");
}

// After a power collapse the ADU's replay of the image rebuilds the idle lists and
// brings every register of the MAC configuration list back.
FW_TEST(HalRegBckup, PowerCollapseRoundTrip) {
  Started st(chip);
  tHalMacContext* pMac = st.pMac;
  uint32_t cursor = st.s.phyEnd;
  st.rig.host.component([&] {
    // The BMU re-initialisation list again with the started BMU's values.
    EXPECT_EQ(halRegBckup_LoadBmuReinitList(pMac, &cursor), 0u);
    EXPECT_EQ(cursor, st.s.fixedEnd);
    EXPECT_EQ(halRegBckup_LoadMacConfigList(pMac, &cursor), 0u);
    EXPECT_EQ(halRegBckup_LoadDxeList(pMac, &cursor), 0u);
    EXPECT_EQ(halPS_UpdateRfRegisterSet(pMac, &cursor), 0u);
    EXPECT_EQ(halRegBckup_LoadInsertSlots(pMac, &cursor), 0u);
    EXPECT_EQ(halRegBckup_LoadTwoEntryList(pMac, &cursor), 0u);
    halRegBckup_WriteTableEndCmd(pMac, cursor);
  });
  std::vector<uint32_t> before;
  for (const tHalRegListEntry& e : halRegBckup_MacConfigList)
    before.push_back((e.address >> 28) == 0xf ? chip.memory().hw_value(e.address & ~3u) : 0);
  chip.wlan().collapse();
  EXPECT_EQ(chip.wlan().bmu().wq(0).nr, 0u);
  chip.wlan().adu().start_replay(st.s.imageBase, st.s.imageLength / 4);
  for (int i = 0; i < 1000 && chip.wlan().adu().replay_running(); ++i) chip.run_for(19200);
  const auto& result = chip.wlan().adu().replay_result();
  ASSERT_TRUE(result.ended);
  EXPECT_EQ(result.poll_timeouts, 0u);
  sim::BmuModel& bmu = chip.wlan().bmu();
  EXPECT_EQ(bmu.wq(27).head, 1u);
  EXPECT_EQ(bmu.queue(27).size(), 127u);
  EXPECT_EQ(bmu.queue(0).size(), 1920u);
  EXPECT_EQ(bmu.queue(0).front(), 128u);
  EXPECT_EQ(bmu.check_ownership(), "");
  for (size_t i = 0; i < before.size(); ++i) {
    const uint32_t a = halRegBckup_MacConfigList[i].address;
    if ((a >> 28) != 0xf || (a & HAL_REGBCKUP_FIXED)) continue;
    // The TSF counters are restored and run on.
    if (a == 0xfb081418 || a == 0xfb0815d8 || a == 0xfb0815ec || a == 0xfb081658) continue;
    EXPECT_EQ(chip.memory().hw_value(a & ~3u), before[i]) << std::hex << a;
  }
}

}  // namespace
