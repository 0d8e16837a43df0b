// IBSS peer information, rate updates, transmit-failure monitoring, the self station's
// broadcast rates and the channel list through "WLAN_CTRL".
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "firmware_test.h"
#include "hal_channel.h"
#include "hal_chmove_test_support.h"
#include "hal_lbp.h"
#include "hal_life.h"
#include "hal_mtu.h"
#include "hal_start_event.h"
#include "hal_table_entries.h"
#include "hal_peer_msgs.h"
#include "slm_common.h"
#include "wlan_scan_wmi.h"
#include "hal_rate_table.h"
#include "hal_ps_offload.h"
#include "hal_table.h"
#include "hal_tpe.h"
#include "hal_callees.h"
#include "wlan_scan.h"

namespace {

using namespace chmove_test;

constexpr uint8_t kPeers[3] = {5, 6, 7};

uint32_t ofdm54() {
  for (uint32_t i = 0; i < 138; ++i)
    if (gHalRateTable[i].phyRate == 540 && (gHalRateTable[i].property & HAL_RATE_OFDM) &&
        !(gHalRateTable[i].property & (HAL_RATE_DISABLED | HAL_RATE_DUP)))
      return i;
  return 287;
}

void set_rates(ChRig& S, uint8_t sta, uint32_t rate) {
  S.rig.host.component([&] {
    for (uint32_t kind : {HAL_TPE_RATE_20MHZ, HAL_TPE_RATE_40MHZ, HAL_TPE_RATE_80MHZ}) {
      uint8_t* g = halTpe_GetStaDescRateInfo(S.pMac, sta, kind);
      st32(g, (ld32(g) & ~0x1ffu) | rate);
      halTpe_SetStaDescRateInfo(S.pMac, sta, kind, g);
    }
  });
}

Msg peer_info(uint8_t bss, uint8_t all, uint8_t sta, uint16_t version = 0) {
  Msg m = hal_msg(227, 11);
  st16(m.data() + 2, version);
  m[8] = bss;
  m[9] = all;
  m[10] = sta;
  return m;
}

FW_TEST(HalPeers, IbssPeerInformation) {
  ChRig S(chip);
  S.join();
  const uint32_t rate = ofdm54();
  S.rig.host.component([&] {
    halSetBssRoleAndPersona(S.pMac, 2, 0, 0);
    for (uint8_t p : kPeers) {
      const uint8_t mac[6] = {0x02, 0x33, 0, 0, 0, p};
      halTable_AddPeerSta(S.pMac, p, mac, kBssid);
      halTable_SetStaBssIdx(S.pMac, p, 0);
      wlan_test::set_sta_rssi(p, -40 - p);
    }
  });
  for (uint8_t p : kPeers) set_rates(S, p, rate);
  // All peers: three records of rate, MCS, flags and RSSI; the link manager counted
  // them as they were added.
  slmCommonGetBssPrivInfo(0)->ibss.numPeers = 3;
  EXPECT_EQ(S.status(peer_info(0, 1, 0), 228, 13 + 42), 0u);
  EXPECT_EQ(S.last[12], 3);
  EXPECT_FALSE(wlan_test::logged("Mis-match in number of peers stored"));
  for (uint32_t i = 0; i < 3; ++i) {
    const uint8_t* r = S.last.data() + 13 + 14 * i;
    EXPECT_EQ(r[0], kPeers[i]);
    EXPECT_EQ(ld32(r + 1), 108u);
    EXPECT_EQ(ld32(r + 5), 0u);
    EXPECT_EQ(ld32(r + 9), 1u);
    EXPECT_EQ(static_cast<int8_t>(r[13]), -40 - kPeers[i]);
  }
  // The link manager counts 2 while 3 exist: the response holds the three found.
  slmCommonGetBssPrivInfo(0)->ibss.numPeers = 2;
  EXPECT_EQ(S.status(peer_info(0, 1, 0), 228, 13 + 42), 0u);
  EXPECT_EQ(S.last[12], 3);
  EXPECT_TRUE(wlan_test::logged("Mis-match in number of peers stored: 2 calculated:3"));
  slmCommonGetBssPrivInfo(0)->ibss.numPeers = 0;
  // One peer; the refusals answer 27 bytes with nothing behind the status.
  EXPECT_EQ(S.status(peer_info(0, 0, 6), 228, 27), 0u);
  EXPECT_EQ(S.last[12], 1);
  EXPECT_EQ(S.last[13], 6);
  struct Case {
    const char* what;
    Msg req;
    uint32_t status;
  } cases[] = {
      {"BSS 2", peer_info(2, 1, 0), 16},
      {"BSS 1 not valid", peer_info(1, 1, 0), 13},
      {"station 41", peer_info(0, 0, 41), 7},
      {"station 10 not valid", peer_info(0, 0, 10), 14},
      {"a short request", hal_msg(227, 10), 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(S.status(c.req, 228, 27), c.status) << c.what;
    for (uint32_t i = 12; i < 27; ++i) EXPECT_EQ(S.last[i], 0) << c.what;
  }
  // The dump command's request logs its answer instead.
  EXPECT_TRUE(S.send(peer_info(0, 1, 0, 255)).empty());
  EXPECT_TRUE(wlan_test::logged("since the command is issued by dump command"));
  // An AP BSS is not an IBSS.
  S.rig.host.component([&] { halSetBssRoleAndPersona(S.pMac, 1, 0, 0); });
  EXPECT_EQ(S.status(peer_info(0, 0, 6), 228, 27), 6u);
}

Msg rate_update(int32_t rmcast, uint32_t mcast24, uint32_t mcast5 = 0) {
  Msg m = hal_msg(229, 46);
  std::memcpy(m.data() + 16, kBssid, 6);
  st32(m.data() + 22, static_cast<uint32_t>(rmcast));
  st32(m.data() + 30, mcast24);
  st32(m.data() + 38, mcast5);
  return m;
}

FW_TEST(HalPeers, RateUpdatesMonitoringAndBroadcastRates) {
  ChRig S(chip);
  S.join();
  // Reliable multicast: -1 leaves the setting, 0 clears it.
  gHalLbp.fixedRate = 77;
  EXPECT_TRUE(S.send(rate_update(-1, 0)).empty());
  EXPECT_EQ(gHalLbp.fixedRate, 77);
  EXPECT_TRUE(S.send(rate_update(0, 0)).empty());
  EXPECT_EQ(gHalLbp.fixedRate, 0);
  // The 2.4 GHz multicast rate on the 2.4 GHz BSS: its broadcast station's rates.
  uint32_t expected = 287;
  for (uint32_t i = 0; i < HAL_RATE_ROWS && expected == 287; ++i)
    if (gHalRateTable[i].phyRate == 110 && !(gHalRateTable[i].property & HAL_RATE_DISABLED))
      for (uint32_t k = 0; k < HAL_RATE_ROWS; ++k)
        if (gHalRateTable[k].tpeRate == gHalRateTable[i].tpeRate) {
          expected = k;
          break;
        }
  ASSERT_LT(expected, 287u);
  // A broadcast station of the BSS (type 2).
  const uint8_t bcast = 9;
  S.rig.host.component([&] {
    const uint8_t mac[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    halTable_AddPeerSta(S.pMac, bcast, mac, kBssid);
    halTable_SetStaType(S.pMac, bcast, 2);
    halTable_SetStaBssIdx(S.pMac, bcast, 0);
  });
  EXPECT_TRUE(S.send(rate_update(-1, 110)).empty());
  uint32_t word = 0;
  S.rig.host.component([&] { word = ld32(halTpe_GetStaDescRateInfo(S.pMac, bcast, HAL_TPE_RATE_20MHZ)); });
  EXPECT_EQ(word & 0x1ff, expected);
  EXPECT_EQ(S.pMac->hal.life.mcastRateIdx, expected);
  // A 5 GHz rate leaves the 2.4 GHz BSS alone; an unknown rate and a short update too.
  const uint16_t before = S.pMac->hal.life.mcastRateIdx;
  S.send(rate_update(-1, 0, 60));
  S.send(rate_update(-1, 12345));
  Msg shortUpdate = rate_update(-1, 20);
  shortUpdate.resize(45);
  st32(shortUpdate.data() + 4, 45);
  S.send(shortUpdate);
  EXPECT_EQ(S.pMac->hal.life.mcastRateIdx, before);
  EXPECT_TRUE(wlan_test::logged("RATE_UPDATE_IND of 45 bytes dropped"));

  // Transmit-failure monitoring.
  Msg mon = hal_msg(230, 9);
  mon[8] = 50;
  EXPECT_TRUE(S.send(mon).empty());
  EXPECT_EQ(S.pMac->hal.raGlobal.weakLinkFailThresh, 50);

  // A band change rewrites the self station's broadcast rates: 5 GHz takes the default
  // rate for the third word.
  uint8_t self = 0;
  uint16_t def = 0, mc = 0;
  uint32_t r = 9;
  S.rig.host.component([&] {
    halTable_GetBssSelfStaIdxForBss(S.pMac, 0, &self);
    halTable_SetStaIface(S.pMac, self, 1);  // the interface the band change rewrites
    halGetDefaultAndMulticastRates(S.pMac, 2, &def, &mc);
    S.pMac->hphy.chanReq.band = 2;
    S.pMac->hphy.chanReq.channel = 36;
    halSetNewChannelParams(S.pMac);
  });
  uint8_t g[12] = {};
  S.rig.host.component([&] { std::memcpy(g, halTpe_GetStaDescRateInfo(S.pMac, self, HAL_TPE_RATE_BD), 12); });
  EXPECT_EQ(ld32(g) & 0x1ff, mc);
  EXPECT_EQ(ld32(g + 4) & 0x1ff, def);
  EXPECT_EQ(ld32(g + 8) & 0x1ff, def);
  // Back on 2.4 GHz: the third word takes rate index 8 (0 only in medium-access mode
  // 1) with the power of rate 8; the HAL's three rate indices follow the descriptor.
  uint32_t mode = 9, p8 = 99, pDef = 99;
  S.rig.host.component([&] {
    halGetDefaultAndMulticastRates(S.pMac, 1, &def, &mc);
    S.pMac->hphy.chanReq.band = 1;
    S.pMac->hphy.chanReq.channel = 6;
    halSetNewChannelParams(S.pMac);
    std::memcpy(g, halTpe_GetStaDescRateInfo(S.pMac, self, HAL_TPE_RATE_BD), 12);
    mode = halMTU_getMode(S.pMac, 0);
    p8 = halRate_GetMaxTxPwrIdxForBdRate(S.pMac, 1, 8, self);
    pDef = halRate_GetMaxTxPwrIdxForBdRate(S.pMac, 1, def, self);
  });
  const uint32_t third = mode == 1 ? 0 : 8;
  EXPECT_EQ(ld32(g) & 0x1ff, mc);
  EXPECT_EQ(ld32(g + 4) & 0x1ff, def);
  EXPECT_EQ(ld32(g + 4) >> 14 & 0x1f, pDef & 0x1f);
  EXPECT_EQ(ld32(g + 8) & 0x1ff, third);
  EXPECT_EQ(ld32(g + 8) >> 14 & 0x1f, p8 & 0x1f);
  EXPECT_EQ(S.pMac->hal.life.mcastRateIdx, mc);
  S.rig.host.component([&] {
    EXPECT_EQ(halGetNonBcnRateIdx(S.pMac), def);
    EXPECT_EQ(halGetNonBcnRateIdx2(S.pMac), third);
  });
  S.rig.host.component([&] { r = halUpdateBdRateParams(S.pMac, 41, 1); });
  EXPECT_EQ(r, 5u);
  S.rig.host.component([&] { r = halUpdateBdRateParams(S.pMac, halBssTableGetBssInfo(0)->peerStaIdx, 1); });
  EXPECT_EQ(r, 5u);  // not a self station
}

Msg chan_list(uint32_t c, uint32_t mhz0 = 2412, uint32_t len = 0) {
  Msg m = hal_msg(208, len ? len : 24 * c + 9);
  m[8] = static_cast<uint8_t>(c);
  for (uint32_t i = 0; i < c && 9 + 24 * i + 24 <= m.size(); ++i) {
    uint8_t* r = m.data() + 9 + 24 * i;
    st32(r, mhz0 + 5 * (i % 13));
    st32(r + 12, i == 0 ? 0x80 : 0);
  }
  return m;
}

// The HAL's records are the scan module's channel records.
static_assert(sizeof(tHalChanListRecord) == sizeof(ScanChannelInfo), "same record size");
static_assert(offsetof(tHalChanListRecord, words) == offsetof(ScanChannelInfo, mhz), "host words from word 1");
static_assert(offsetof(tHalChanListRecord, scanChannel) == offsetof(ScanChannelInfo, channel), "channel word");

FW_TEST(HalPeers, ChannelList) {
  ChRig S(chip);
  pending_stats_calls = {};
  struct Case {
    const char* what;
    Msg req;
    uint32_t status, count;
  } cases[] = {
      {"47 channels", chan_list(47), 0, 47},
      {"48 channels", chan_list(48), 5, 0},
      {"every frequency unknown", chan_list(3, 1000), 5, 0},
      {"shorter than its records", chan_list(3, 2412, 24 * 3 + 8), 5, 0},
  };
  ScanModule* scan = nullptr;
  S.rig.host.component([&] { scan = WLANSCAN_GetScanHandle(S.pMac); });
  ASSERT_NE(scan, nullptr);
  for (const Case& c : cases) {
    EXPECT_EQ(S.status(c.req, 209), c.status) << c.what;
    // A refused list leaves the scan module's list as it was.
    EXPECT_EQ(scan->num_channels, 47u) << c.what;
    EXPECT_EQ(scan->channels[0].mhz, 2412u) << c.what;
    EXPECT_EQ(scan->channels[0].channel, 1u) << c.what;
    EXPECT_EQ(scan->channels[0].flags & SCAN_CHAN_FLAG_PASSIVE, SCAN_CHAN_FLAG_PASSIVE) << c.what;
    EXPECT_EQ(scan->channels[46].channel, 8u) << c.what;  // record 46: 2412 + 5 x 7
  }
  EXPECT_EQ(gHalChanList.records[46].channel, 8u);
  EXPECT_EQ(gHalChanList.records[0].words[3], 0x80u);
  // The accepted list rebuilt the regulatory domain's 11d list: 2412 MHz is supported.
  const uint8_t* list = nullptr;
  S.rig.host.component([&] { list = WLANWMI_Scan11dList(S.pMac); });
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list[0], 1u);
}

// The aggregation-control word of the extended context: 0 after boot, so not supported.
FW_TEST(HalPeers, AggregationControlWord) {
  ChRig S(chip);
  uint32_t got[2] = {9, 9};
  S.rig.host.component([&] {
    got[0] = Is_Aggregation_ctrl_Supported(S.pMac);
    gHalExtContext.aggregationCtrl = 5;
    got[1] = Is_Aggregation_ctrl_Supported(S.pMac);
    gHalExtContext.aggregationCtrl = 0;
  });
  EXPECT_EQ(got[0], 0u);
  EXPECT_EQ(got[1], 1u);
  EXPECT_TRUE(wlan_test::logged("Is_Aggregation_ctrl_Supported: value = 5"));
}

}  // namespace
