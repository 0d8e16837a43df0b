// The power-save message decision through "WLAN_CTRL" and the link manager's
// path, and the utilities' arithmetic.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "firmware_test.h"
#include "hal_ps.h"
#include "hal_context.h"
#include "hal_msg.h"
#include "hal_core.h"
#include "hal_mem_map.h"
#include "hal_slm_if.h"
#include "hal_table.h"
#include "hal_tpe.h"
#include "chip.h"
#include "chip_io.h"
#include "hal_start_event.h"
#include "hal_util.h"
#include "wlan_pal.h"
#include "hal_callees.h"
#include "slm_test_support.h"
#include "txpwr_test_support.h"
#include "wlan_test_support.h"
#include "wlan_util_io.h"

namespace {

using wlan_test::hal_msg;
using wlan_test::Rig;

FW_TEST(HalUtil, PowerSaveHoldsTheHostForHostMessagesNotForSlm529) {
  Rig rig(chip);
  rig.open_ports();
  // The firmware holds the chip awake (as after the power-save module's start).
  rig.host.component([] { WLAN_Util_RegWrite(HAL_PS_CCU_MUTEX7, 0x80000700); });
  // Each hold ends with the release word written to mutex 7.
  static uint32_t releases;
  releases = 0;
  sim::Register& mutex = chip.memory().reg(HAL_PS_CCU_MUTEX7);
  auto latch = mutex.on_write;
  mutex.on_write = [latch](uint32_t old, uint32_t written) {
    latch(old, written);
    if (written == 0x100) ++releases;
  };
  halPS_GetContext(halGetMacContext())->psState = 0x20;
  rig.send(hal_msg(46, 16));  // a host message without a handler
  EXPECT_EQ(releases, 1u);
  EXPECT_TRUE(wlan_test::logged("Acquired = 1,0"));
  EXPECT_EQ(rig.host_ids().back(), 46u);
  // The holds take no command buffer (the count is taken here: two buffers of the
  // unstarted WLAN stay out from about this point, with or without the hold).
  const uint32_t freeAfterFirst = WCONN_Util_PoolFreeCount(0);
  // Link-manager messages reach the HAL through the receive callback too.
  static uint32_t types[] = {529, 513};
  for (uint32_t t : types) {
    static uint32_t type;
    type = t;
    slm_test::job_hook = [] {
      void* m = nullptr;
      WCONN_Util_CommandBufferMalloc(12, &m);
      std::memset(m, 0, 12);
      std::memcpy(m, &type, 2);
      WLANHAL_BalRxMsgCback(halGetMacContext(), WLANBAL_DIR_SLM2HAL, m, 12);
    };
    const uint32_t before = releases;
    rig.host.component([] { slm_test::post_pending_job(); });
    chip.run_until_idle();
    EXPECT_EQ(releases - before, t == 529 ? 0u : 1u) << t;
  }
  rig.send(hal_msg(46, 16));
  // Its statistics answer (completed by power save's RSSI answer) is read off the port.
  rig.apps.read_packets(rig.wlan);
  chip.run_until_idle();
  halPS_GetContext(halGetMacContext())->psState = 0;
  mutex.on_write = latch;
  EXPECT_EQ(WCONN_Util_PoolFreeCount(0), freeAfterFirst);
  for (int p = 1; p < WCONN_UTIL_NUM_POOLS; ++p) EXPECT_EQ(WCONN_Util_PoolFreeCount(p), WCONN_Util_PoolSlots(p)) << p;
}

FW_TEST(HalUtil, DtimArithmeticAndRegulatoryPower) {
  Rig rig(chip);
  // Beacon interval 100 TU: a DTIM count c of period p lies (p - c) x 102400 us back;
  // a count outside 1..p-1 or a period below 2 leaves the TSF, a delta not below
  // the TSF gives 102400 x p.
  struct Dtim {
    uint32_t tsf;
    uint8_t period, count;
    uint64_t want, got;
  } dtims[] = {{1000000, 2, 1, 1000000 - 102400, 0}, {1000000, 3, 2, 1000000 - 102400, 0},
               {1000000, 3, 4, 1000000, 0},          {1000000, 1, 0, 1000000, 0},
               {1000000, 3, 0, 1000000, 0},          {102400, 2, 1, 204800, 0},
               {102401, 2, 1, 1, 0}};
  uint8_t words[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, shortWord[3] = {1, 2, 3};
  uint64_t least = 0, tbtt = 0, wide = 0;
  uint8_t p14 = 0, reduced = 0, zero = 0;
  uint32_t gcd = 0;
  rig.host.component([&] {
    tHalMacContext* pMac = halGetMacContext();
    const uint8_t bssid[6] = {2, 1, 2, 3, 4, 5};
    uint8_t bss = 9;
    halTable_GetBssIndex(pMac, bssid, &bss);
    halTable_SetBeaconIntervalForBss(pMac, bss, 100);
    halUtil_GetLeastRefDtimTbtt(pMac, bss, 1000000, &least, 3);
    halUtil_GetDtimTbtt(pMac, 0, 1000000, 0, bss, 3, 1, &tbtt);
    for (Dtim& d : dtims) halUtil_GetDtimTbtt(pMac, 0, d.tsf, 0, bss, d.period, d.count, &d.got);
    halUtil_BigEndianToHost32(pMac, words, 10);
    halUtil_BigEndianToHost32(pMac, shortWord, 3);
    // 60000 TU x 100 x 1024 passes 32 bits: the delta is taken in 64.
    halTable_SetBeaconIntervalForBss(pMac, bss, 60000);
    halUtil_GetDtimTbtt(pMac, 0, 0, 2, bss, 101, 1, &wide);
    halUtil_GetRegulatoryPower(pMac, 14, 10, &p14);
    halUtil_GetRegulatoryPower(pMac, 1, 40, &reduced);
    halUtil_GetRegulatoryPower(pMac, 0, 0, &zero);
    gcd = halUtil_Gcd(12, 18);
  });
  EXPECT_EQ(least, 78400u);
  EXPECT_EQ(tbtt, 1000000u - 2 * 100 * 1024u);
  EXPECT_EQ(wide, (2ull << 32) - 60000ull * 100 * 1024);
  EXPECT_EQ(p14, 20);
  EXPECT_EQ(reduced, 0);  // 30 - 40 stops at 0, not 246
  EXPECT_EQ(zero, 127);
  EXPECT_EQ(gcd, 6u);
  for (const Dtim& d : dtims) EXPECT_EQ(d.got, d.want) << d.tsf << " " << int(d.period) << "/" << int(d.count);
  // Each whole word is reversed in place; the two bytes past the last word and a
  // buffer shorter than a word stay.
  EXPECT_EQ(std::vector<uint8_t>(words, words + 10), (std::vector<uint8_t>{4, 3, 2, 1, 8, 7, 6, 5, 9, 10}));
  EXPECT_EQ(std::vector<uint8_t>(shortWord, shortWord + 3), (std::vector<uint8_t>{1, 2, 3}));
}

}  // namespace

namespace {

FW_TEST(HalStartEventNeighbours, DeauthAcknowledgementAndRates) {
  Rig rig(chip);
  uint32_t r[3] = {};
  uint16_t def = 0, mcast = 0, def5 = 0, mcast5 = 0;
  rig.host.component([&] {
    tHalMacContext* pMac = halGetMacContext();
    pMac->hal.deauthDeletePending = 1;
    pMac->hal.deauthStaIdx = 5;
    r[0] = hal_HandleDeauthDisassocRspAckStatus(pMac, 3);  // failed ack: deleted anyway
    pMac->hal.deauthWaiting = 1;
    r[1] = hal_HandleDeauthDisassocRspAckStatus(pMac, 0);
    r[2] = hal_HandleDeauthDisassocRspAckStatus(pMac, 0);
    halGetDefaultAndMulticastRates(pMac, 1, &def, &mcast);
    halGetDefaultAndMulticastRates(pMac, 2, &def5, &mcast5);
  });
  EXPECT_EQ(r[0], 5u);
  // The remembered station 5 was never added: the delete ran and refused it.
  EXPECT_TRUE(wlan_test::logged("Invalid sta index 5"));
  EXPECT_EQ(halGetMacContext()->hal.deauthStaIdx, 0);
  EXPECT_EQ(r[1], 0u);
  EXPECT_TRUE(wlan_test::logged("Received DeAuthDisAssoc Ind before delSta Req"));
  EXPECT_EQ(r[2], 0u);
  EXPECT_TRUE(wlan_test::logged("Invalid DeAuthDisAssoc Indication received"));
  EXPECT_EQ(mcast, 0u);  // items 23 and 25 (fixed rate 1, 11b 1 Mb/s) are TPE rate 0
  EXPECT_EQ(def, 0u);
  EXPECT_EQ(mcast5, 8u);  // item 24 (0, automatic) has no TPE rate: the fallback of other bands
  EXPECT_EQ(def5, 8u);    // item 26 (5, OFDM 6 Mb/s) is TPE rate 8
}

FW_TEST(HalStartEventNeighbours, ThermalCleanUpOfADeletedStation) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  uint32_t field[3] = {};
  rig.host.component([&] {
    tHalMacContext* pMac = halGetMacContext();
    const uint32_t word3 = halMemMap_Get(pMac, MEMMAP_TPE_STA) + 3 * halTpeGeometry.block + 20;
    const uint32_t all = 0xFFFFFFFFu;
    halWriteDeviceMemory(word3, &all, 4);
    for (uint8_t sta : {3, 20}) {
      if (sta < 16) pMac->hal.ampduReasonMask[sta] = 1u << 3;
      pMac->hal.thermalBackups[12 * (sta % 41)] = 1;
    }
    halThermalMitigationClearSta(pMac, 20);  // stations from 16 on: nothing
    field[2] = pMac->hal.thermalBackups[12 * 20];
    halThermalMitigationClearSta(pMac, 3);
    halReadDeviceMemory(word3, &field[0], 4);
    field[1] = pMac->hal.thermalBackups[12 * 3];
  });
  EXPECT_EQ(field[0], ~(0x7FFFFu << 6));  // the A-MPDU field cleared, the rest kept
  EXPECT_EQ(field[1], 0u);
  EXPECT_EQ(field[2], 1u);
}

FW_TEST(HalUtil, ProtectionCodeAndHardwareStations) {
  Rig rig(chip);
  std::vector<uint32_t> codes, active;
  uint32_t with_vsta = 0, without = 0;
  rig.host.component([&] {
    tHalMacContext* pMac = halGetMacContext();
    for (uint8_t setting : {0, 1, 2, 3, 4, 5, 6}) {
      pMac->hal.protectionSetting = setting;
      uint32_t code = 99;
      halUtil_GetCfgProtectionCode(pMac, &code);
      codes.push_back(code);
    }
    pMac->hal.vstaSupport = 1;
    with_vsta = halUtil_GetNumHwStationsSupported(pMac);
    pMac->hal.vstaSupport = 0;
    pMac->hal.staTableSize = 12;
    without = halUtil_GetNumHwStationsSupported(pMac);
    // Power save is active in every state but 0.
    for (uint32_t state : {0u, 1u, 2u, 0x20u}) {
      halPS_GetContext(pMac)->psState = state;
      active.push_back(halUtil_IsPowerSaveActive(pMac));
    }
    halPS_GetContext(pMac)->psState = 0;
  });
  EXPECT_EQ(active, (std::vector<uint32_t>{0, 1, 1, 1}));
  EXPECT_EQ(codes, (std::vector<uint32_t>{0, 5, 2, 3, 2, 7, 0}));
  EXPECT_EQ(with_vsta, 16u);
  EXPECT_EQ(without, 12u);
  EXPECT_TRUE(wlan_test::logged("GetNumStations 12"));
}

// The rate-information word takes the rate, the power index, the A-MPDU spacing of
// the station's density code and the protection policy into their fields and keeps
// every other bit; the 20 MHz series of the broadcast stations of one BSS are
// rewritten in their device descriptors, a rate of 274 is left alone, and a station
// past the descriptor region writes nothing.
FW_TEST(HalUtil, RateInformationWriters) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  uint32_t word = 0;
  uint8_t sta[4] = {};
  rig.host.component([&] {
    txpwr_test::set_rate_powers(0x15);
    const uint8_t b0[6] = {2, 0, 0, 0, 8, 0}, b1[6] = {2, 0, 0, 0, 8, 1};
    uint8_t bss0 = 0, bss1 = 0;
    halTable_GetBssIndex(pMac, b0, &bss0);
    halTable_GetBssIndex(pMac, b1, &bss1);
    // 11b stations on the BSS and protection setting 3: policy 3 for non-11b rates.
    halTable_SetBssOperFlags(pMac, 0x4, bss0);
    pMac->hal.protectionSetting = 3;
    const uint8_t m[4][6] = {{2, 0, 0, 0, 9, 0}, {2, 0, 0, 0, 9, 1}, {2, 0, 0, 0, 9, 2}, {2, 0, 0, 0, 9, 3}};
    halTable_GetStaId(pMac, 3, b0, m[0], &sta[0], 0);  // AP broadcast station of BSS 0
    halTable_GetStaId(pMac, 2, b0, m[1], &sta[1], 0);  // BSS station of BSS 0
    halTable_GetStaId(pMac, 2, b1, m[2], &sta[2], 0);  // of BSS 1: not touched
    halTable_GetStaId(pMac, 1, b0, m[3], &sta[3], 0);  // a peer: not touched
    // Density code 7 at rate 47: 270 spacing bytes, a quarter field of 68.
    halTable_SetStaAddByte(pMac, sta[1], 7);
    word = 0xFFFFFFFFu;
    halUtil_SetStaRateInfo(pMac, &word, sta[1], bss0, 47);
    halUtil_UpdateBcastStaRates(pMac, bss0, 40, 274);
    halUtil_UpdateStaRates(pMac, 12, bss0, 41, 41);  // no descriptor slot: nothing at all
  });
  EXPECT_EQ(word, 47u | 0x15u << 14 | 68u << 19 | 3u << 26 | 0x00003E00u | 0xE0000000u);
  auto group_word = [&](uint32_t s, uint32_t offset) {
    const auto* d = static_cast<const uint8_t*>(chip_to_host(halTpe_GetStaDescAddr(pMac, s), HAL_TPE_DESC_MAX));
    uint32_t w = 0;
    if (d) std::memcpy(&w, d + offset, sizeof w);
    return w;
  };
  const uint32_t k20MHz = HAL_TPE_RATE_INFO_OFFSET, kBd = HAL_TPE_RATE_INFO_OFFSET + 2 * HAL_TPE_RATE_GROUP;
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(group_word(sta[i], k20MHz) & 0x1FFu, 40u) << i;
    EXPECT_EQ(group_word(sta[i], k20MHz) >> 14 & 0x1Fu, 0x15u) << i;
    EXPECT_EQ(group_word(sta[i], kBd) & 0x1FFu, 0u) << i;  // 274: the BD series kept
  }
  for (int i = 2; i < 4; ++i) EXPECT_EQ(group_word(sta[i], k20MHz) & 0x1FFu, 0u) << i;
  EXPECT_TRUE(wlan_test::logged("error halTpe_GetStaDescRateInfo ra rate"));
  EXPECT_FALSE(wlan_test::logged("error halTpe_GetStaDescRateInfo bd rate"));
  EXPECT_TRUE(wlan_test::logged("Update BCAST STA 0 raRateIndex 40  bdRateIndex 274"));
  EXPECT_TRUE(wlan_test::logged("Update BCAST STA 1 raRateIndex 40  bdRateIndex 274"));
}

// Address/value records at a running offset: registers keep their low 24 bits, other
// addresses their top nibble or their low 24 bits with bit 24; then the 19-entry BMU
// re-initialisation list.
FW_TEST(HalUtil, RegisterListsInDeviceMemory) {
  Rig rig(chip);
  constexpr uint32_t kBase = 0xfb29756c;
  uint32_t offset = kBase, after_default = 0;
  uint32_t words[6 + 38] = {};
  rig.host.component([&] {
    tHalMacContext* pMac = halGetMacContext();
    const tHalRegListEntry list[3] = {{0xfb080e38, 7}, {0x40001000, 8}, {0x0d7b0000, 9}};
    halUtil_WriteRegList(pMac, list, 3, &offset);
    halUtil_WriteDefaultRegList(pMac, &offset);
    after_default = offset;
    halReadDeviceMemory(kBase, words, sizeof words);
  });
  EXPECT_EQ(after_default, kBase + 8 * 22);
  const uint32_t want[6] = {0x080e38, 7, 0x40001000, 8, 0x017b0000, 9};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(words[i], want[i]) << i;
  const uint32_t* d = words + 6;
  EXPECT_EQ(d[0], 0x080091u);  // fixed 0x7ff to 0xfb080090
  EXPECT_EQ(d[1], 0x7ffu);
  EXPECT_EQ(d[20], 0xa0080170u);  // the poll of bit 30
  EXPECT_EQ(d[21], 30u);
  EXPECT_EQ(d[22], 0x87ff21u);  // the BD link of BD 2047, fixed
  EXPECT_EQ(d[26], 0x801b09u);  // WQ 27 head 1
  EXPECT_EQ(d[27], 1u);
  EXPECT_EQ(d[36], 0x800019u);  // WQ 0 count 0x780
  EXPECT_EQ(d[37], 0x780u);
  // The whole BMU list in order: fixed writes (bit 0) with their values, refreshed
  // registers (value read at use), the poll.
  constexpr uint32_t kRefreshed = 0xffffffffu;
  const struct {
    uint32_t address, value;
  } bmu[HAL_DEFAULT_REG_LIST_LEN] = {
      {0xfb080091, 0x7ff},      {0xfb080e38, kRefreshed}, {0xfb080e48, kRefreshed}, {0xfb080c00, kRefreshed},
      {0xfb080f30, kRefreshed}, {0xfb080140, kRefreshed}, {0xfb080000, kRefreshed}, {0xfb080f34, kRefreshed},
      {0xfb08025c, kRefreshed}, {0xfb080170, kRefreshed}, {0xa0080170, 30},         {0xfb87ff21, 0},
      {0xfb08006d, 0xfffffff},  {0xfb801b09, 1},          {0xfb801b11, 0x7f},       {0xfb801b19, 0x7f},
      {0xfb800009, 0x80},       {0xfb800011, 0x7ff},      {0xfb800019, 0x780},
  };
  const tHalRegListEntry* list = halUtil_GetDefaultRegList();
  for (uint32_t i = 0; i < HAL_DEFAULT_REG_LIST_LEN; ++i) {
    EXPECT_EQ(list[i].address, bmu[i].address) << i;
    if (bmu[i].value != kRefreshed) {
      EXPECT_EQ(list[i].value, bmu[i].value) << i;
    }
  }
}

// A new host message: zeroed, its type at 0 and its length at 4; a new link-manager
// message: its id at 0 and its length at 2.
FW_TEST(HalUtil, NewMessagesCarryTypeAndLength) {
  Rig rig(chip);
  std::vector<uint8_t> host, slm;
  rig.host.component([&] {
    tHalMacContext* pMac = halGetMacContext();
    void* dirty = nullptr;  // the slot the new message takes, left dirty
    WCONN_Util_CommandBufferMalloc(40, &dirty);
    std::memset(dirty, 0xff, 40);
    WCONN_Util_CommandBufferFree(dirty);
    uint8_t* h = halUtil_NewHostMsg(pMac, 0x1234, 40);
    host.assign(h, h + 40);
    uint8_t* m = halUtil_NewSlmMsg(pMac, 0x0567, 24);
    slm.assign(m, m + 24);
    palFreeCommandBuff(h);
    palFreeCommandBuff(m);
  });
  std::vector<uint8_t> want(40, 0);
  want[0] = 0x34, want[1] = 0x12, want[4] = 40;
  EXPECT_EQ(host, want);
  want.assign(24, 0);
  want[0] = 0x67, want[1] = 0x05, want[2] = 24;
  EXPECT_EQ(slm, want);
}

}  // namespace
