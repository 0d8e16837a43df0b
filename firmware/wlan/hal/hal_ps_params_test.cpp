// The BSS power-save parameter blocks: the defaults a joined BSS gets, the
// listen-interval fit and the rounding done before a BMPS entry, the CFG hook
// through WLAN_HAL_UPDATE_CFG_REQ, the U-APSD AC and RSSI threshold requests on
// "WLAN_CTRL", and the station-add values.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "firmware_test.h"
#include "hal_chmove_test_support.h"
#include "hal_ps.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "hal_callees.h"

namespace {

using chmove_test::ChRig;
using chmove_test::Msg;
using hal_bytes::st32;
using wlan_test::cfg_rec;
using wlan_test::hal_msg;
using wlan_test::u32v;

Msg update_cfg(const std::vector<Msg>& recs) {
  Msg list;
  for (const auto& r : recs) list.insert(list.end(), r.begin(), r.end());
  Msg m = hal_msg(48, static_cast<uint32_t>(12 + list.size()));
  st32(m.data() + 8, static_cast<uint32_t>(list.size()));
  std::memcpy(m.data() + 12, list.data(), list.size());
  return m;
}

// The enter-BMPS request as the HAL reads it: bss, TBTT, DTIM count and period,
// RSSI filter period, beacons per average, the RSSI filter bit.
Msg enter_bmps(uint8_t bss, uint8_t dtim, uint32_t rssiPeriod = 0, uint32_t len = 28) {
  Msg m = hal_msg(78, len);
  m[8] = bss;
  m[18] = dtim;
  st32(m.data() + 19, rssiPeriod);
  return m;
}

// The first valid station of BSS 0.
uint8_t station_of_bss0() {
  for (uint8_t i = 0; i < HAL_NUM_STA; ++i)
    if ((hal_table::g_sta[i].flags & 1) && hal_table::g_sta[i].bssIdx == 0) return i;
  return 255;
}

}  // namespace

FW_TEST(HalPsParams, JoinedBssGetsItsDefaultsAndTheCfgValues) {
  ChRig r(chip);
  r.join();
  r.rig.host.component([&] {
    const tHalBssPsParams& p = hal_table::g_bss[0].psParams;
    EXPECT_EQ(p.bcnFilterPeriod, 10);     // CFG 50
    EXPECT_EQ(p.rssiFilterPeriod, 20);    // CFG 53
    EXPECT_EQ(p.ucBcnMissWaitBi, 40);     // CFG 49
    EXPECT_EQ(p.ucActiveWindowMs, 20);    // CFG 28
    EXPECT_EQ(p.ucUdataTimeoutMs, 20);    // CFG 107
    EXPECT_EQ(p.earlyWakeWord & 0xFFFF, 2000u);
    EXPECT_EQ(p.earlyWakeWord >> 18 & 0xFF, 50u);
    EXPECT_EQ(p.ucBcnRxWindowMs, 25);
    EXPECT_EQ(p.ucUapsdSpTimeoutMs, 3);
    EXPECT_EQ(p.keepAliveWord & 0xFF, 5u);
    EXPECT_EQ(p.defaultWord, 1000);
    EXPECT_EQ(p.defaultByte, 4);
  });
}

FW_TEST(HalPsParams, ListenIntervalFitsTheDtimPeriod) {
  struct Case {
    uint16_t dtim, li, fit;
  } cases[] = {{3, 2, 1}, {4, 3, 2}, {2, 5, 2}, {6, 4, 3}, {12, 5, 4}, {7, 3, 1}, {3, 0, 1}, {0, 0, 1}};
  for (const Case& c : cases)
    EXPECT_EQ(halPS_FitListenInterval(c.dtim, c.li), c.fit) << "DTIM " << c.dtim << " LI " << c.li;
}

// The virtual device's power-save setting keeps its low 16 bits.
FW_TEST(HalPsParams, VdevPsParamKeepsTheLowHalf) {
  EXPECT_EQ(halPS_SetVdevPsParam(nullptr, 0x12345), 0u);
  EXPECT_EQ(halPS_GetContext(nullptr)->vdevPsParam, 0x2345);
}

FW_TEST(HalPsParams, BmpsEntryComputesListenIntervalAndRoundsThePeriods) {
  ChRig r(chip);
  r.join();
  struct Case {
    const char* what;
    uint8_t dtim;
    uint16_t li;
    uint8_t skip, skipLimit, bcnPeriod;
    uint32_t rssiPeriod;
    uint16_t wantLi;
    uint8_t wantBcnPeriod, wantRssiPeriod;
  } cases[] = {
      {"fit 3, 2", 3, 2, 0, 0, 0, 0, 1, 0, 0},
      {"fit 4, 3", 4, 3, 0, 0, 0, 0, 2, 0, 0},
      {"fit 2, 5", 2, 5, 0, 0, 0, 0, 2, 0, 0},
      {"modulated DTIM 3 with DTIM 1", 1, 1, 3, 10, 0, 0, 3, 0, 0},
      {"modulated DTIM 3 with DTIM 4", 4, 1, 3, 10, 0, 0, 8, 0, 0},
      {"beacon filter 5 with LI 2", 2, 2, 0, 0, 5, 9, 2, 4, 8},
      {"beacon filter 5 with LI 7", 7, 7, 0, 0, 5, 3, 7, 7, 7},
      {"listen interval 0 with the DTIM ignored", 3, 0, 0, 0, 0, 0, 1, 0, 0},
  };
  for (const Case& c : cases) {
    r.rig.host.component([&] {
      tHalPsContext* ps = halPS_GetContext(r.pMac);
      halPS_SetListenIntervalParam(ps, c.li);
      ps->ignoreDtim = c.li == 0;
      tHalBssPsParams& p = hal_table::g_bss[0].psParams;
      p.numDtimSkip = c.skip;
      p.maxSkipBeacons = c.skipLimit;
      p.bcnFilterPeriod = c.bcnPeriod;
      Msg m = enter_bmps(0, c.dtim, c.rssiPeriod);
      EXPECT_EQ(halPS_UpdateFwSysConfig(r.pMac, m.data(), static_cast<uint32_t>(m.size())), 0u) << c.what;
      EXPECT_EQ(p.fwListenInterval, c.wantLi) << c.what;
      EXPECT_EQ(p.bcnFilterPeriod, c.wantBcnPeriod) << c.what;
      EXPECT_EQ(p.rssiFilterPeriod, c.wantRssiPeriod) << c.what;
      EXPECT_EQ(hal_table::g_bss[0].dtimPeriod, c.dtim) << c.what;
      ps->ignoreDtim = 0;
    });
  }
}

// The beacons per RSSI average and the RSSI filter bit come from the request only when
// the host's version (CFG 80) is 513 or more and the request holds them (28 bytes); the
// retry period is 3 ms after the start.
FW_TEST(HalPsParams, RssiAverageNeedsTheNewHostAndTheLongRequest) {
  ChRig r(chip);
  r.join();
  EXPECT_EQ(gHalFwConfig.retryPeriodMs, 3u);
  struct Case {
    uint32_t version, len;
    bool applied;
  } cases[] = {{512, 28, false}, {513, 23, false}, {513, 27, false}, {513, 28, true}, {0x10000, 28, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(r.status(update_cfg({cfg_rec(80, u32v(c.version))}), 49), 0u) << c.version;
    r.rig.host.component([&] {
      tHalBssPsParams& p = hal_table::g_bss[0].psParams;
      p.numBcnPerRssiAvg = 2;
      p.uPsFeatures &= ~PS_FEAT_RSSI_FILTER;
      Msg m = enter_bmps(0, 1, 0, c.len);
      if (c.len >= 28) {
        st32(m.data() + 23, 7);
        m[27] = 1;
      }
      EXPECT_EQ(halPS_UpdateFwSysConfig(r.pMac, m.data(), c.len), 0u) << c.version << " " << c.len;
      EXPECT_EQ(p.numBcnPerRssiAvg, c.applied ? 7 : 2) << c.version << " " << c.len;
      EXPECT_EQ((p.uPsFeatures & PS_FEAT_RSSI_FILTER) != 0, c.applied) << c.version << " " << c.len;
    });
  }
  // Shorter than the DTIM fields: refused.
  r.rig.host.component([&] {
    Msg m = hal_msg(78, 22);
    m[18] = 1;
    EXPECT_EQ(halPS_UpdateFwSysConfig(r.pMac, m.data(), 22), 5u);
  });
}

FW_TEST(HalPsParams, CfgChangesReachTheHalStateAndEveryBss) {
  ChRig r(chip);
  Msg caps = hal_msg(175, 24);
  caps[8 + 1] = 1;  // host capability 8: the peer link monitor
  r.send(caps);
  r.join();
  tHalPsContext* ps = nullptr;
  r.rig.host.component([&] { ps = halPS_GetContext(r.pMac); });
  EXPECT_EQ(r.status(update_cfg({cfg_rec(59, u32v(1))}), 49), 0u);
  EXPECT_EQ(ps->telTransLI, 3);  // CFG 60's default
  EXPECT_EQ(ps->telMaxLI, 5);    // CFG 62's default
  // CFG 60 alone leaves the telescopic values until CFG 59 is written again.
  EXPECT_EQ(r.status(update_cfg({cfg_rec(60, u32v(6))}), 49), 0u);
  EXPECT_EQ(ps->telTransLI, 3);
  EXPECT_EQ(r.status(update_cfg({cfg_rec(59, u32v(1))}), 49), 0u);
  EXPECT_EQ(ps->telTransLI, 6);
  EXPECT_EQ(r.status(update_cfg({cfg_rec(59, u32v(0))}), 49), 0u);
  EXPECT_EQ(ps->telTransLI, 0);
  EXPECT_EQ(ps->telMaxLI, 0);

  EXPECT_EQ(r.status(update_cfg({cfg_rec(49, u32v(7)), cfg_rec(48, u32v(4)), cfg_rec(56, u32v(1)),
                                 cfg_rec(29, u32v(1)), cfg_rec(51, u32v(2)), cfg_rec(114, u32v(3))}),
                     49),
            0u);
  const tHalBssPsParams& p = hal_table::g_bss[0].psParams;
  EXPECT_EQ(p.ucBcnMissWaitBi, 7);
  EXPECT_EQ(hal_table::g_bss[1].psParams.ucBcnMissWaitBi, 7);  // every entry of the table
  EXPECT_TRUE(wlan_test::logged("AdjustLinkMonitor MaxMissBeacon 7"));
  EXPECT_EQ(ps->listenInterval, 4);
  EXPECT_EQ(p.uPsFeatures & (PS_FEAT_BET | PS_FEAT_BCN_FILTER), PS_FEAT_BET | PS_FEAT_BCN_FILTER);
  EXPECT_EQ(p.ucMaxPsPollBeforePm0, 2);
  EXPECT_TRUE(wlan_test::logged("FC: Cfg  3")) << "CFG 114 reaches TideLink";
  // The self station's listen interval replaces CFG 48 until the next change.
  r.rig.host.component([&] { halPS_SetListenIntervalParam(ps, 9); });
  EXPECT_EQ(ps->listenInterval, 9);
}

FW_TEST(HalPsParams, UapsdAcAndRssiThresholdRequests) {
  ChRig r(chip);
  r.join();
  uint8_t sta = 255;
  r.rig.host.component([&] { sta = station_of_bss0(); });
  ASSERT_NE(sta, 255);
  auto ac_req = [&](uint8_t station, uint8_t ac, uint32_t len = 23) {
    Msg m = hal_msg(93, len);
    m[8] = station;
    m[9] = ac;
    if (len >= 23) {
      m[10] = 6;
      st32(m.data() + 11, 20);
      st32(m.data() + 15, 2000);
      st32(m.data() + 19, 30);
    }
    return m;
  };
  auto rssi_req = [&](uint32_t len = 12) {
    Msg m = hal_msg(91, len);
    if (len >= 12) {
      m[8] = 0xB0, m[9] = 0xA6, m[10] = 0x9C;
      m[11] = 0xFF;
    }
    return m;
  };
  const tHalBssPsParams& p = hal_table::g_bss[0].psParams;
  struct Case {
    const char* what;
    Msg msg;
    uint16_t rsp;
    uint32_t status;
  } cases[] = {
      {"AC 4 names no record", ac_req(sta, 4), 101, 5},
      {"U-APSD request one byte short", ac_req(sta, 2, 22), 101, 5},
      {"unknown station: status 0, nothing stored", ac_req(40, 1), 101, 0},
      {"RSSI request one byte short", rssi_req(11), 106, 5},
  };
  for (const Case& c : cases) EXPECT_EQ(r.status(c.msg, c.rsp), c.status) << c.what;
  for (const auto& ac : p.uapsdAc) EXPECT_EQ(ac.delayInterval, 0u);
  EXPECT_EQ(p.rssiThresholds[0], 0);

  EXPECT_EQ(r.status(ac_req(sta, 2), 101), 0u);
  EXPECT_EQ(p.uapsdAc[2].serviceInterval, 20);
  EXPECT_EQ(p.uapsdAc[2].userPriority, 6);
  EXPECT_EQ(p.uapsdAc[2].suspendInterval, 2000u);
  EXPECT_EQ(p.uapsdAc[2].delayInterval, 30u);
  EXPECT_EQ(r.status(rssi_req(), 106), 0u);
  EXPECT_EQ(p.rssiThresholds[0], 0xB0);
  EXPECT_EQ(p.rssiThresholds[2], 0x9C);
  EXPECT_EQ(p.rssiThresholdFlags, 0x3F);
}

FW_TEST(HalPsParams, StationAddValuesAndTheCheckedPeerEntry) {
  ChRig r(chip);
  r.join();
  r.rig.host.component([&] {
    const uint8_t sta = station_of_bss0();
    tHalBssPsParams& p = hal_table::g_bss[0].psParams;
    p.psPollWord = 0xC00000FF;
    EXPECT_EQ(halPS_PreparePsPoll(r.pMac, sta, 0x3AB, 0x35), 0u);
    EXPECT_EQ(p.psPollWord, 0xC00000FFu | 0x1ABu << 8 | 0x15u << 17);
    EXPECT_EQ(halPS_PreparePsPoll(r.pMac, 40, 1, 1), 5u);  // no BSS

    const uint8_t addr[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(halPS_SetPeerParams(r.pMac, 255, addr), 5u);
    tHalStaEntry& e = hal_table::g_sta[sta];
    const uint8_t named = e.staIdx2;
    e.staIdx2 = 41;  // past the station table: nothing written
    p.uPsFeatures = 0;
    EXPECT_EQ(halPS_SetPeerParams(r.pMac, sta, addr), 5u);
    EXPECT_EQ(p.uPsFeatures, 0u);
    e.staIdx2 = named;
    EXPECT_EQ(halPS_SetPeerParams(r.pMac, sta, addr), 0u);
    EXPECT_EQ(hal_table::g_sta[named].psAddrLo, 0x04030201u);
    EXPECT_EQ(hal_table::g_sta[named].psAddrHi, 0x0605);
    EXPECT_EQ(p.uPsFeatures, PS_FEAT_TRAFFIC_REG);
  });
}
