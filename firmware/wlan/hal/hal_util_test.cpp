// The power-save message decision through "WLAN_CTRL" and the link manager's
// path, and the utilities' arithmetic.
#include <gtest/gtest.h>

#include <cstring>

#include "firmware_test.h"
#include "hal_context.h"
#include "hal_msg.h"
#include "hal_core.h"
#include "hal_mem_map.h"
#include "hal_slm_if.h"
#include "hal_table.h"
#include "hal_start_event.h"
#include "hal_util.h"
#include "wlan_test_support.h"

namespace {

using wlan_test::hal_msg;
using wlan_test::Rig;

FW_TEST(HalUtil, PowerSaveHoldsTheHostForHostMessagesNotForSlm529) {
  Rig rig(chip);
  rig.open_ports();
  halGetMacContext()->hal.psState = 0x20;
  const uint32_t holds = pending_wlan_calls.host_busy_holds, releases = pending_wlan_calls.host_busy_releases;
  rig.send(hal_msg(46, 16));  // a host message without a handler
  EXPECT_EQ(pending_wlan_calls.host_busy_holds, holds + 1);
  EXPECT_EQ(pending_wlan_calls.host_busy_releases, releases + 1);
  EXPECT_EQ(rig.host_ids().back(), 46u);
  // Link-manager messages reach the HAL through the receive callback too.
  static uint32_t types[] = {529, 513};
  for (uint32_t t : types) {
    static uint32_t type;
    type = t;
    pending_wlan_steer.on_slm_job = [] {
      void* m = nullptr;
      WCONN_Util_CommandBufferMalloc(12, &m);
      std::memset(m, 0, 12);
      std::memcpy(m, &type, 2);
      WLANHAL_BalRxMsgCback(halGetMacContext(), WLANBAL_DIR_SLM2HAL, m, 12);
    };
    const uint32_t before = pending_wlan_calls.host_busy_holds;
    rig.host.component([] { WCONN_Util_PostMsg(gWlanMtpCtx.workloop, WLANMTP_PRI_SLM_JOB, nullptr, 0); });
    chip.run_until_idle();
    EXPECT_EQ(pending_wlan_calls.host_busy_holds - before, t == 529 ? 0u : 1u) << t;
  }
  EXPECT_TRUE(wlan_test::pools_full());
}

FW_TEST(HalUtil, DtimArithmeticAndRegulatoryPower) {
  Rig rig(chip);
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
  EXPECT_EQ(pending_hal_calls.del_sta_helpers, 1u);
  EXPECT_EQ(pending_hal_calls.del_sta_rsps, 1u);
  EXPECT_EQ(pending_hal_calls.lbp_del_stas, 1u);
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

}  // namespace
