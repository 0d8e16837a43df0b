// The timing unit on the chip model: the pure-11g request of its start, the merge
// of the BSSs on a channel, the contention windows and DIFS, the SIFS, retry and
// beacon registers and the TSF pairs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "chip_wlan.h"
#include "firmware_test.h"
#include "hal_context.h"
#include "hal_internal.h"
#include "hal_mtu.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "hwunits_callees.h"
#include "wlan_util_io.h"
#include "wlan_test_support.h"

namespace {

using wlan_test::Rig;

// The 68 data bytes of the last timing-set request (0x10A, type 7, byte 0 = 2;
// the EDCA path sends 1 there) since `from`.
std::vector<uint8_t> last_timing_request(uint32_t from) {
  std::vector<uint8_t> data;
  for (uint32_t i = from; i < pending_hal_calls.slm_kept && i < PENDING_SLM_KEPT; ++i) {
    const pending_slm_msg& m = pending_hal_calls.slm[i];
    if (m.id == 0x10A && hal_bytes::ld16(m.body + 10) == 7 && hal_bytes::ld16(m.body + 8) == 68 && m.body[12] == 2)
      data.assign(m.body + 12, m.body + 80);
  }
  return data;
}

FW_TEST(HalMtu, StartSendsThePure11gTimingSet) {
  Rig rig(chip);
  rig.open_ports();
  pending_hal_calls.slm_kept = 0;
  rig.send(wlan_test::hal_msg(0, 16));
  chip.run_until_idle();
  const std::vector<uint8_t> r = last_timing_request(0);
  ASSERT_EQ(r.size(), 68u);
  EXPECT_EQ(std::vector<uint8_t>(r.begin(), r.begin() + 4), (std::vector<uint8_t>{2, 1, 0, 0}));
  EXPECT_EQ(hal_bytes::ld32(&r[4]), 0x03ff000fu);  // backoff 0: 2^4 - 1, 2^10 - 1
  EXPECT_EQ(std::vector<uint8_t>(r.begin() + 36, r.begin() + 44), (std::vector<uint8_t>{37, 37, 28, 28, 28, 28, 73, 37}));
  EXPECT_EQ(hal_bytes::ld32(&r[60]), 0x005a1309u);
  EXPECT_EQ(hal_bytes::ld32(&r[64]), 0x28007714u);
  sim::AddressSpace& m = chip.memory();
  EXPECT_EQ(m.hw_value(HAL_MTU_SIFS), 1200u);
  EXPECT_EQ(m.hw_value(HAL_MTU_BKOFF_FIELD), 0x00249249u);
  EXPECT_EQ(m.hw_value(HAL_MTU_BKOFF_CTRL) >> 24, 0xffu);
  EXPECT_EQ(m.hw_value(HAL_MTU_CFG_1570) >> 10 & 0x7fff, 1200u);
  EXPECT_EQ(m.hw_value(HAL_MTU_VALID_BSSID) >> 16, 0x1fu);
  EXPECT_EQ(m.hw_value(HAL_MTU_CFG_157C) >> 8 & 0xff, 0x76u);
  EXPECT_EQ(m.hw_value(HAL_MTU_CONTROL) & 7, 7u);
  EXPECT_EQ(m.hw_value(HAL_MTU_CFG_1410) >> 16 & 0x3f, 0x11u);
  EXPECT_EQ(halGetMacContext()->hal.mtu.mode, MTU_MODE_11G_PURE);
}

// The unit takes sources 43-45: each is handled (logged and cleared).
FW_TEST(HalMtu, StartTakesSources43To45) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  for (uint32_t source = 43; source <= 45; ++source) {
    const uint32_t before = wlan_test::logged_count("MTU Interrupt Status", WLAN_LOG_RING_IRQ);
    chip.wlan().raise_source(source);
    chip.run_until_idle();
    EXPECT_FALSE(chip.wlan().source_pending(source)) << source;
    EXPECT_EQ(wlan_test::logged_count("MTU Interrupt Status", WLAN_LOG_RING_IRQ), before + 1) << source;
  }
}

FW_TEST(HalMtu, TimingSetsRegistersAndMerge) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  sim::AddressSpace& m = chip.memory();
  uint32_t bk7 = 0, valid2 = 9, valid3 = 0;
  uint32_t sifs11a = 0;
  std::vector<uint8_t> by_11b, by_11g, edca;
  rig.host.component([&] {
    bk7 = __halMTU_ac2BkoffIndex(pMac, 7);
    halMTU_updateTimingParams(pMac, MTU_MODE_11A, HAL_MTU_NO_BSS);
    sifs11a = WLAN_Util_RegRead(HAL_MTU_SIFS);
    halMTU_SetRetryLimits(pMac, 7, 4);
    valid2 = halMTU_UpdateValidBssid(pMac, 2, 1);
    valid3 = halMTU_UpdateValidBssid(pMac, 3, 1);
    halMTU_UpdateValidBssid(pMac, 0, 0);
    halMTU_SetBeaconCount(pMac, 1);
    // Two BSSs on channel 6: an 11b one (slot 20) and a pure 11g one (slot 9).
    const uint8_t b0[6] = {0x02, 0xaa, 0, 0, 0, 1}, b1[6] = {0x02, 0xaa, 0, 0, 0, 2};
    uint8_t i0 = 9, i1 = 9;
    halTable_GetBssIndex(pMac, b0, &i0);
    halTable_GetBssIndex(pMac, b1, &i1);
    halTable_SetBssTimingPair(pMac, i0, 6, 0);
    halTable_SetBssTimingPair(pMac, i1, 6, 0);
    hal_table::g_bss[i0].nwType = 1;
    halTable_SetBssOperFlags(pMac, 1u << 6, i1);  // short slot
    uint32_t from = pending_hal_calls.slm_kept = 0;
    halMTU_updateTimingParams(pMac, halMTU_getMode(pMac, i0), i0);
    halMTU_updateTimingParams(pMac, halMTU_getMode(pMac, i1), i1);
    by_11g = last_timing_request(from);
    from = pending_hal_calls.slm_kept = 0;
    halMTU_updateTimingParams(pMac, halMTU_getMode(pMac, i0), i0);
    by_11b = last_timing_request(from);
    // The 11g BSS alone, with EDCA values: a short-slot change sends its EDCA timing.
    halTable_ClearBss(pMac, i0);
    hal_table::g_bss[i1].edcaValid = 1;
    pMac->hal.edca[0].aciAifsn = 3 << 4;  // BE: AIFSN 3
    pMac->hal.edca[0].cw = 4 << 4 | 6;
    pMac->hal.edca[3].aciAifsn = 2 << 4;  // VO: AIFSN 2
    pMac->hal.edca[3].cw = 2 << 4 | 3;
    from = pending_hal_calls.slm_kept = 0;
    halMTU_Update11gSlot(pMac, 1, i1);
    edca = last_timing_request(from);
  });
  EXPECT_EQ(bk7, MTU_BKID_AC_VO);
  EXPECT_TRUE(wlan_test::logged("Invalid ac (7)"));
  EXPECT_EQ(sifs11a, 1680u);
  EXPECT_EQ(m.hw_value(HAL_MTU_RETRY_0), 0x47474747u);
  EXPECT_EQ(m.hw_value(HAL_MTU_RETRY_1), 0x47474747u);
  EXPECT_EQ(valid2, 0u);  // index 2 of two BSSs is accepted
  EXPECT_EQ(valid3, 5u);
  EXPECT_EQ(m.hw_value(HAL_MTU_BEACON_CTRL) >> 24 & 0x2f, 0x21u);  // count 1, multi-BSS bit 29
  // Whichever BSS is updated, the request carries the 11b set (slot 20, EIFS 364).
  for (const auto* r : {&by_11g, &by_11b}) {
    ASSERT_EQ(r->size(), 68u);
    EXPECT_EQ((*r)[3], 6);
    EXPECT_EQ(hal_bytes::ld32(&(*r)[60]), 364u << 16 | 30u << 8 | 20u);
    EXPECT_EQ((*r)[36 + 6], 150);
  }
  ASSERT_EQ(edca.size(), 68u);
  EXPECT_EQ(edca[36 + MTU_BKID_AC_BE], 3 * 9 + 10);
  EXPECT_EQ(edca[36 + MTU_BKID_AC_VO], 2 * 9 + 10);
  EXPECT_EQ(hal_bytes::ld32(&edca[4 + 4 * MTU_BKID_AC_BE]), 63u << 16 | 15u);
  EXPECT_EQ(edca[36 + 0], 37);  // backoffs outside the categories keep the defaults
}

// The four default sets, backoffs 0-7 in order, as the timing unit's table gives them.
TEST(HalMtuDefaults, SetsOfTheFourModes) {
  struct Row {
    uint8_t difs[8];
    uint16_t cwMin[8], cwMax[8];
    uint16_t eifs;
    uint8_t pifs, slot, cca, sifs, oneUs, beaconSlot, aifsn;
  } rows[4] = {
      {{43, 43, 34, 34, 34, 34, 79, 43}, {4, 4, 2, 4, 2, 3, 4, 4}, {10, 10, 3, 10, 3, 4, 10, 10}, 90, 25, 9, 40, 16, 119, 9, 2},
      {{70, 70, 50, 50, 50, 50, 150, 70}, {5, 5, 3, 5, 3, 4, 5, 5}, {10, 10, 4, 10, 4, 5, 10, 10}, 364, 30, 20, 40, 10, 119, 20, 0},
      {{70, 70, 50, 50, 50, 50, 150, 70}, {5, 5, 2, 4, 3, 4, 5, 5}, {10, 10, 3, 10, 4, 5, 10, 10}, 90, 30, 20, 40, 10, 119, 20, 2},
      {{37, 37, 28, 28, 28, 28, 73, 37}, {4, 4, 2, 4, 2, 3, 4, 4}, {10, 10, 3, 10, 3, 4, 10, 10}, 90, 19, 9, 40, 10, 119, 20, 2},
  };
  const tHalMtuParams* d = halMTU_GetDefaultParams();
  for (int mode = 0; mode < 4; ++mode) {
    const Row& w = rows[mode];
    const tHalMtuParams& p = d[mode];
    for (int b = 0; b < 8; ++b) {
      EXPECT_EQ(p.difs[b], w.difs[b]) << "mode " << mode << " backoff " << b;
      EXPECT_EQ(p.cwMin[b], w.cwMin[b]) << "mode " << mode << " backoff " << b;
      EXPECT_EQ(p.cwMax[b], w.cwMax[b]) << "mode " << mode << " backoff " << b;
    }
    EXPECT_EQ(std::vector<int>({p.eifs, p.pifs, p.slot, p.ccaMissLimit, p.sifs, p.oneUsLimit, p.beaconSlotLimit, p.aifsn}),
              std::vector<int>({w.eifs, w.pifs, w.slot, w.cca, w.sifs, w.oneUs, w.beaconSlot, w.aifsn}))
        << "mode " << mode;
  }
}

// The print of a mode's default set, a mode past the four printing the pure-11g set.
FW_TEST(HalMtu, PrintOfADefaultSet) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  const struct {
    uint32_t mode;
    const char* name;
    int difs[8], cwMin[8], cwMax[8];
    int eifs, pifs, slot, cca, sifs, oneUs, beaconSlot;
  } cases[] = {
      {1, "11B", {70, 70, 50, 50, 50, 50, 150, 70}, {5, 5, 3, 5, 3, 4, 5, 5}, {10, 10, 4, 10, 4, 5, 10, 10},
       364, 30, 20, 40, 10, 119, 20},
      {9, "11G PURE", {37, 37, 28, 28, 28, 28, 73, 37}, {4, 4, 2, 4, 2, 3, 4, 4}, {10, 10, 3, 10, 3, 4, 10, 10},
       90, 19, 9, 40, 10, 119, 20},
  };
  for (const auto& c : cases) {
    uint32_t r = 9;
    rig.host.component([&] { r = halMTU_printMTUParams(halGetMacContext(), c.mode); });
    EXPECT_EQ(r, 0u);
    char line[5][160];
    std::snprintf(line[0], sizeof line[0], "**** %s: Local Parameters **** \n", c.name);
    const int* rows[3] = {c.difs, c.cwMin, c.cwMax};
    const char* heads[3] = {"DIFS:  ", "cwMin: ", "cwMax: "};
    for (int i = 0; i < 3; ++i) {
      const int* v = rows[i];
      std::snprintf(line[1 + i], sizeof line[1 + i], "%s%4d  %4d  %4d  %4d  %4d  %4d  %4d  %4d \n", heads[i], v[0], v[1],
                    v[2], v[3], v[4], v[5], v[6], v[7]);
    }
    std::snprintf(line[4], sizeof line[4], "EIFS: %d,   PIFS: %d,   SLOT: %d \n", c.eifs, c.pifs, c.slot);
    for (const char* l : line) EXPECT_TRUE(wlan_test::logged(l)) << c.mode << ": " << l;
    char last[120];
    std::snprintf(last, sizeof last, "CCA miss limit: %d  SIFS: %d  1us_limit: %d  Beacon Slot Limit %d \n", c.cca, c.sifs,
                  c.oneUs, c.beaconSlot);
    EXPECT_TRUE(wlan_test::logged(last)) << c.mode;
  }
}

// The single-register operations: valid-BSSID bits set by flag 1 and cleared by any
// other flag, the IBSS control bits, and the timer bits cleared for indices 0-7 only.
FW_TEST(HalMtu, ValidBssidIbssAndTimerBits) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  sim::AddressSpace& m = chip.memory();
  uint32_t valid[3] = {}, ibss[2] = {}, timer[3] = {};
  rig.host.component([&] {
    WLAN_Util_RegWrite(HAL_MTU_VALID_BSSID, 0);
    halMTU_UpdateValidBssid(pMac, 1, 1);
    valid[0] = WLAN_Util_RegRead(HAL_MTU_VALID_BSSID);
    halMTU_UpdateValidBssid(pMac, 0, 2);  // not 1: clears, also a bit that is clear
    halMTU_UpdateValidBssid(pMac, 0, 1);
    valid[1] = WLAN_Util_RegRead(HAL_MTU_VALID_BSSID);
    halMTU_UpdateValidBssid(pMac, 1, 2);
    valid[2] = WLAN_Util_RegRead(HAL_MTU_VALID_BSSID);
    WLAN_Util_RegWrite(HAL_MTU_CONTROL, 0);
    halMTU_SetIbssControl(pMac, 0);
    ibss[0] = WLAN_Util_RegRead(HAL_MTU_CONTROL);
    halMTU_SetIbssControl(pMac, 1);
    ibss[1] = WLAN_Util_RegRead(HAL_MTU_CONTROL);
    WLAN_Util_RegWrite(HAL_MTU_TIMER_BITS, 0xffffffff);
    halMTU_ClearTimerBits(pMac, 3);
    timer[0] = WLAN_Util_RegRead(HAL_MTU_TIMER_BITS);
    halMTU_ClearTimerBits(pMac, 8);
    timer[1] = WLAN_Util_RegRead(HAL_MTU_TIMER_BITS);
    halMTU_ClearTimerBits(pMac, 7);
    timer[2] = WLAN_Util_RegRead(HAL_MTU_TIMER_BITS);
  });
  EXPECT_EQ(valid[0], 0x2u);
  EXPECT_EQ(valid[1], 0x3u);
  EXPECT_EQ(valid[2], 0x1u);
  EXPECT_EQ(ibss[0], 0x20u);
  EXPECT_EQ(ibss[1], 0x20020u);
  EXPECT_EQ(timer[0], ~(1u << 3 | 3u << 22));
  EXPECT_EQ(timer[1], timer[0]);
  EXPECT_EQ(timer[2], ~(1u << 3 | 3u << 22 | 1u << 7 | 3u << 30));
  EXPECT_EQ(m.hw_value(HAL_MTU_TIMER_BITS), timer[2]);
}

FW_TEST(HalMtu, TsfPairsAdvanceWithVirtualTime) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  uint32_t lo = 0, hi = 0;
  rig.host.component([&] { halMTU_WriteTsf(pMac, 0xfffffff0u, 7, 3); });
  chip.clock().advance(sim::Clock::kTicksPerSecond / 1000);  // 1 ms
  rig.host.component([&] { halMTU_ReadTsf(pMac, &lo, &hi, 3); });
  const uint64_t tsf = static_cast<uint64_t>(hi) << 32 | lo;
  // At least the 1 ms advanced (the component calls take virtual time of their own).
  EXPECT_GE(tsf, (uint64_t{7} << 32 | 0xfffffff0u) + 1000);
  EXPECT_LT(tsf, (uint64_t{7} << 32 | 0xfffffff0u) + 1000000);
  EXPECT_EQ(chip.wlan().mtu().tsf(0) < tsf, true);  // mode 1's pair is its own
  EXPECT_EQ(halMTU_GetTsfRegister(2), 0xfb0815d8u);
  EXPECT_EQ(halMTU_GetTsfRegister(7), 0xfb081418u);
}

}  // namespace

namespace {

// The backoff enables, the beacon controls and timing, the register pairs and a BSS's
// TSF register pair of each TSF mode, as the register table lists them.
FW_TEST(HalMtu, BackoffBeaconAndPairRegisters) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  sim::AddressSpace& m = chip.memory();
  uint8_t aifsn = 0;
  uint32_t refused[2] = {}, ok = 9, ctrl[4] = {}, difs = 0;
  uint16_t high = 0;
  rig.host.component([&] {
    refused[0] = halMTU_GetAcAifsn(pMac, 4, &aifsn);
    refused[1] = halMTU_GetAcAifsn(pMac, 0, nullptr);
    ok = halMTU_GetAcAifsn(pMac, MTU_MODE_11G_PURE, &aifsn);
    // Backoff 5: bit 5, byte 1 of the second DIFS-limit register, its word; 8 is ignored.
    WLAN_Util_RegWrite(HAL_MTU_BKOFF_CTRL, 0);
    WLAN_Util_RegWrite(HAL_MTU_DIFS_4TO7, 0x44332211);
    halMTU_EnableBackoff(pMac, 5, 0x9a, 0x1234);
    halMTU_EnableBackoff(pMac, 8, 0x9a, 0x5678);
    halMTU_EnableBackoff(pMac, 6, 0, 0x77);
    ctrl[0] = WLAN_Util_RegRead(HAL_MTU_BKOFF_CTRL);
    difs = WLAN_Util_RegRead(HAL_MTU_DIFS_4TO7);
    halMTU_DisableBackoff(pMac, 5, 0);
    ctrl[1] = WLAN_Util_RegRead(HAL_MTU_BKOFF_CTRL);
    // Beacons: enable sets 0x11000000, disable clears bit 28 only.
    WLAN_Util_RegWrite(HAL_MTU_BEACON_CTRL, 0x00000005);
    halMTU_SetBeaconTransmission(1);
    ctrl[2] = WLAN_Util_RegRead(HAL_MTU_BEACON_CTRL);
    halMTU_DisableBeaconTransmission();
    ctrl[3] = WLAN_Util_RegRead(HAL_MTU_BEACON_CTRL);
    WLAN_Util_RegWrite(HAL_MTU_VALID_BSSID, 0x0000abcd);
    halMTU_SetBssidValidBits(pMac, 0x12345);
    WLAN_Util_RegWrite(HAL_MTU_CONTROL, 0);
    halMTU_SetBeaconTiming(pMac, 0x00640000, 10240);
    halMTU_GetBeaconTimingHigh(pMac, &high);
    halMTU_WritePairA(pMac, 0xa1, 0xa2);
    halMTU_WritePairB(pMac, 0xb1, 0xb2);
  });
  EXPECT_EQ(std::vector<uint32_t>(refused, refused + 2), (std::vector<uint32_t>{5, 5}));
  EXPECT_EQ(ok, 0u);
  EXPECT_EQ(aifsn, halMTU_GetDefaultParams()[MTU_MODE_11G_PURE].aifsn);
  EXPECT_EQ(ctrl[0], 1u << 5 | 1u << 6);
  EXPECT_EQ(difs, 0x44339a11u);
  EXPECT_EQ(m.hw_value(HAL_MTU_BKOFF_WORD + 4 * 5), 0x1234u);
  EXPECT_EQ(m.hw_value(HAL_MTU_BKOFF_WORD + 4 * 6), 0x77u);
  EXPECT_EQ(ctrl[1], 1u << 6);
  EXPECT_EQ(ctrl[2], 0x11000005u);
  EXPECT_EQ(ctrl[3], 0x01000005u);
  EXPECT_EQ(m.hw_value(HAL_MTU_VALID_BSSID), 0x2345abcdu);
  EXPECT_EQ(m.hw_value(HAL_MTU_BEACON_TIMING + 4), 10240u);
  EXPECT_EQ(m.hw_value(HAL_MTU_CONTROL) & 0x10, 0x10u);
  EXPECT_EQ(high, 0x64);
  const uint32_t pairs[4] = {HAL_MTU_PAIR_A, HAL_MTU_PAIR_A + 4, HAL_MTU_PAIR_B, HAL_MTU_PAIR_B + 4};
  const uint32_t want[4] = {0xa1, 0xa2, 0xb1, 0xb2};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(m.hw_value(pairs[i]), want[i]) << i;
  uint32_t a = 0, b = 0;
  rig.host.component([&] { halMTU_ReadPairA(pMac, &a, &b); });
  EXPECT_EQ(a, 0xa1u);
  EXPECT_EQ(b, 0xa2u);
  // The TSF register pair of each mode.
  const struct {
    uint32_t mode, reg;
  } modes[] = {{2, 0xfb0815d8}, {3, 0xfb0815ec}, {5, 0xfb081658}, {1, 0xfb081418}, {4, 0xfb081418}};
  for (const auto& t : modes) EXPECT_EQ(halMTU_GetTsfRegister(t.mode), t.reg) << t.mode;
}

// The backoff index of each access category, the disable's bounds, the hold mask
// in bits 8-15, the eight 3-bit backoff fields, the valid-BSSID count of bits 0-15
// and the beacon interval in bits 0-15.
FW_TEST(HalMtu, BackoffIndicesHoldsFieldsAndCounts) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  sim::AddressSpace& m = chip.memory();
  uint32_t index[5] = {}, ctrl[4] = {}, held[2] = {};
  uint8_t count = 0;
  rig.host.component([&] {
    for (uint32_t ac = 0; ac < 5; ++ac) index[ac] = __halMTU_ac2BkoffIndex(pMac, ac);
    WLAN_Util_RegWrite(HAL_MTU_BKOFF_CTRL, 0);
    halMTU_DisableBackoff(pMac, 2, 0);  // a control of 0: nothing to clear
    ctrl[0] = WLAN_Util_RegRead(HAL_MTU_BKOFF_CTRL);
    WLAN_Util_RegWrite(HAL_MTU_BKOFF_CTRL, 0x800000ffu);
    halMTU_DisableBackoff(pMac, 2, 0);
    ctrl[1] = WLAN_Util_RegRead(HAL_MTU_BKOFF_CTRL);
    halMTU_DisableBackoff(pMac, 31, 0);
    halMTU_DisableBackoff(pMac, 32, 0);
    ctrl[2] = WLAN_Util_RegRead(HAL_MTU_BKOFF_CTRL);
    halMTU_SetBkoffMaskBits(pMac, 0x1f0);
    held[0] = halMTU_GetBkoffMaskBits(pMac);
    halMTU_ClearBkoffMaskBits(pMac, 0x130);
    held[1] = halMTU_GetBkoffMaskBits(pMac);
    ctrl[3] = WLAN_Util_RegRead(HAL_MTU_BKOFF_CTRL);
    halMTU_SetBkoffField(pMac, 0, 5);
    WLAN_Util_RegWrite(HAL_MTU_VALID_BSSID, 0xffff0105u);
    halMTU_GetValidBssidCount(pMac, &count);
    WLAN_Util_RegWrite(HAL_MTU_BEACON_CTRL, 0x12345678u);
    halMTU_SetBeaconInterval(pMac, 0x0064);
  });
  const uint32_t want_index[5] = {7, 6, 5, 4, 4};
  for (int ac = 0; ac < 5; ++ac) EXPECT_EQ(index[ac], want_index[ac]) << ac;
  EXPECT_EQ(ctrl[0], 0u);
  EXPECT_EQ(ctrl[1], 0x800000fbu);
  EXPECT_EQ(ctrl[2], 0x000000fbu);
  EXPECT_EQ(held[0], 0xf0u);
  EXPECT_EQ(held[1], 0xc0u);
  EXPECT_EQ(ctrl[3], 0xc0fbu);
  EXPECT_EQ(m.hw_value(HAL_MTU_BKOFF_FIELD), 0xb6db6du);  // 5 in each of the eight fields
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(m.hw_value(HAL_MTU_BEACON_CTRL), 0x12340064u);
}

// The contention-window word of an access category (kept in a valid BSS's set at its
// backoff) and the DIFS of each category from its record's AIFSN (bits 4-7):
// AIFSN x slot + SIFS in the BSS's set, both DIFS-limit words handed back.
FW_TEST(HalMtu, ContentionWindowAndAifsOfABss) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  uint8_t bss = 9;
  uint8_t word[4] = {}, difs[8] = {};
  rig.host.component([&] {
    const uint8_t bssid[6] = {0x02, 0xaa, 0, 0, 0, 7};
    ASSERT_EQ(halTable_GetBssIndex(pMac, bssid, &bss), 0u);
    tHalMtuParams& set = pMac->hal.mtu.bss[bss];
    set.slot = 9;
    set.sifs = 16;
    for (uint8_t b = 0; b < 8; ++b) set.difs[b] = static_cast<uint8_t>(b + 1);
    halMTU_updateCW(pMac, 1, 3, 9, word, bss);
    halMTU_updateCW(pMac, 2, 2, 3, nullptr, bss);
    // AIFSN 2, 7, 3, 1 with the ACM bit and low bits set around them.
    const tHalEdcaRecord edca[4] = {{0x2f, 0, 0}, {0x78, 0, 0}, {0x30, 0, 0}, {0x1f, 0, 0}};
    halMTU_updateAIFS(pMac, edca, difs, bss);
  });
  ASSERT_LT(bss, 2);
  EXPECT_EQ(hal_bytes::ld32(word), 0x01ff0007u);  // 2^3 - 1, 2^9 - 1
  const tHalMtuParams& set = pMac->hal.mtu.bss[bss];
  EXPECT_EQ(set.cwMin[6], 3);
  EXPECT_EQ(set.cwMax[6], 9);
  EXPECT_EQ(set.cwMin[5], 2);
  EXPECT_EQ(set.cwMax[5], 3);
  EXPECT_EQ(hal_bytes::ld32(difs), 0x04030201u);
  // Backoffs 4-7 from categories 3, 2, 1, 0: 25, 43, 79, 34.
  EXPECT_EQ(hal_bytes::ld32(difs + 4), 25u | 43u << 8 | 79u << 16 | 34u << 24);
  EXPECT_EQ(set.difs[7], 34);
}

// A BSS's MTU mode: 5 GHz is 11a, network type 1 is 11b, else the short-slot bit (bit 6
// of the operating flags) makes pure 11g and its absence mixed 11g; index 2 (no BSS)
// is pure 11g. The beacon count takes bits 24-27 modulo 16, with bit 29 set for a
// count of two or more.
FW_TEST(HalMtu, ModeOfABssAndTheBeaconCount) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  const struct {
    uint8_t band, nwType;
    uint32_t flags, mode;
  } cases[] = {
      {2, 0, 0, MTU_MODE_11A},       {2, 1, 1u << 6, MTU_MODE_11A},      {1, 1, 1u << 6, MTU_MODE_11B},
      {1, 0, 1u << 6, MTU_MODE_11G_PURE}, {1, 0, 1u << 7, MTU_MODE_11G_MIXED}, {1, 0, 0, MTU_MODE_11G_MIXED},
      {1, 0, 1u << 5, MTU_MODE_11G_MIXED},
  };
  for (const auto& c : cases) {
    uint32_t mode = 99, none = 99;
    rig.host.component([&] {
      const uint8_t bssid[6] = {0x02, 0xaa, 0, 0, 0, 1};
      uint8_t bss = 9;
      halTable_GetBssIndex(pMac, bssid, &bss);  // added, or found (15) on the next rounds
      ASSERT_LT(bss, 2);
      hal_table::g_bss[bss].rfBand = c.band;
      hal_table::g_bss[bss].nwType = c.nwType;
      halTable_SetBssOperFlags(pMac, c.flags, bss);
      mode = halMTU_getMode(pMac, bss);
      none = halMTU_getMode(pMac, 2);
    });
    EXPECT_EQ(mode, c.mode) << int(c.band) << " " << int(c.nwType) << " " << std::hex << c.flags;
    EXPECT_EQ(none, MTU_MODE_11G_PURE);
  }
  const struct {
    uint32_t count, valid0, nibble, multi;
  } counts[] = {{0, 0, 0, 0}, {1, 1, 1, 0}, {1, 0, 1, 1}, {2, 1, 2, 1}, {0x13, 1, 3, 1}, {15, 0, 15, 1}};
  for (const auto& c : counts) {
    uint32_t v = 0;
    rig.host.component([&] {
      WLAN_Util_RegWrite(HAL_MTU_BEACON_CTRL, 0xf0ffffffu);
      halMTU_UpdateValidBssid(pMac, 0, c.valid0);
      halMTU_SetBeaconCount(pMac, c.count);
      v = WLAN_Util_RegRead(HAL_MTU_BEACON_CTRL);
    });
    EXPECT_EQ(v >> 24 & 0xf, c.nibble) << c.count;
    EXPECT_EQ(v >> 29 & 1, c.multi) << c.count;
    EXPECT_EQ(v & 0x00ffffffu, 0x00ffffffu) << c.count;  // the other bits kept
  }
  // A BSS index that names no valid BSS has no channel: no BSS shares it, so the
  // update bails out and leaves the SIFS register (even with a valid BSS on channel 1).
  uint32_t sifs = 0;
  rig.host.component([&] {
    const uint8_t bssid[6] = {0x02, 0xaa, 0, 0, 0, 1};
    uint8_t bss = 9;
    halTable_GetBssIndex(pMac, bssid, &bss);  // the BSS of the rounds above
    ASSERT_EQ(bss, 0);
    halTable_SetBssTimingPair(pMac, bss, 1, 0);
    pMac->hal.mtu.bss[bss].slot = 9;
    WLAN_Util_RegWrite(HAL_MTU_SIFS, 0x5a5a);
    halMTU_updateTimingParams(pMac, MTU_MODE_11G_PURE, 1);
    sifs = WLAN_Util_RegRead(HAL_MTU_SIFS);
  });
  EXPECT_EQ(sifs, 0x5a5au);
  EXPECT_TRUE(wlan_test::logged("Something fishy!!! bail out"));
}

}  // namespace
