// Rate adaptation's station records: the supported and valid bitmaps of the station
// set-up, the fixed-or-automatic choice, configuration changes and the dumps.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "firmware_test.h"
#include "hal_cfg.h"
#include "hal_context.h"
#include "hal_feat_caps.h"
#include "hal_internal.h"
#include "hal_ra.h"
#include "hal_ra_sta.h"
#include "hal_rate_table.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "wlan_test_support.h"

namespace {

using wlan_test::Rig;

const uint8_t kBssid[6] = {0x02, 0, 0, 0, 0x61, 1};

void set_cfg(tHalMacContext* pMac, uint32_t id, uint32_t value) {
  const tHalCfgItem* item = halCfg_FindItem(id);
  ASSERT_NE(item, nullptr);
  std::memcpy(pMac->halCfg.bytes + item->offset, &value, 4);
}

// A host rate set: mode, the four 11b and eight OFDM codes, HT MCS byte 0, maximum data
// rate and the VHT maps (MCS 0-9).
std::vector<uint8_t> rate_set(uint32_t mode, uint8_t htMcs, uint16_t maxDataRate = 0) {
  std::vector<uint8_t> r(66, 0);
  hal_bytes::st32(r.data(), mode);
  const uint16_t b[4] = {2, 4, 11, 22}, o[8] = {12, 18, 24, 36, 48, 72, 96, 108};
  for (int i = 0; i < 4; ++i) hal_bytes::st16(r.data() + 4 + 2 * i, b[i]);
  for (int i = 0; i < 8; ++i) hal_bytes::st16(r.data() + 12 + 2 * i, o[i]);
  r[40] = htMcs;
  hal_bytes::st16(r.data() + 56, maxDataRate);
  hal_bytes::st16(r.data() + 58, 0xfffe);
  hal_bytes::st16(r.data() + 62, 0xfffe);
  return r;
}

// A BSS on `channel` with its self station (no rate set of its own) and one peer.
struct Bss {
  uint8_t bss = 2, self = 0, peer = 0;
};
Bss make_bss(Rig& rig, tHalMacContext* pMac, uint16_t channel, uint8_t peerByte) {
  Bss n;
  rig.host.component([&] {
    uint8_t bssid[6];
    std::memcpy(bssid, kBssid, 6);
    bssid[5] = static_cast<uint8_t>(channel);
    halTable_GetBssIndex(pMac, bssid, &n.bss);
    tHalBssEntry& b = hal_table::g_bss[n.bss];
    b.flags |= 1;
    b.channel = channel;
    b.operFlags = 1;  // short preamble
    const uint8_t selfMac[6] = {0x02, 0, 0, 0, 0x62, peerByte};
    const uint8_t peerMac[6] = {0x02, 0, 0, 0, 0x63, peerByte};
    halTable_GetStaId(pMac, 0, bssid, selfMac, &n.self, 0);
    halTable_GetStaId(pMac, 1, bssid, peerMac, &n.peer, 0);
    b.selfStaIdx = n.self;
    hal_table::g_sta[n.self].bssIdx = hal_table::g_sta[n.peer].bssIdx = n.bss;
    hal_table::g_sta[n.peer].flags |= 4;  // HT capable
  });
  return n;
}

FW_TEST(HalRaSta, StationSetUpBitmaps) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  const Bss g = make_bss(rig, pMac, 6, 1);
  const Bss a = make_bss(rig, pMac, 36, 2);
  // caps bits: 0 bonding, 1 MIMO, 2 short GI 20, 3 short GI 40, 4 short preamble.
  struct Case {
    const char* what;
    uint8_t sta;
    uint32_t mode;
    uint8_t caps;
    uint32_t mirvek;
    uint32_t supported[3], valid[3];
    uint32_t word8Supported, word8Valid;  // rates 256..287
  };
  const Case cases[] = {
      // 11n peer on 2.4 GHz, MCS 0-7, short GI at 20 MHz: 11b 0-3, OFDM 8-15, HT 16-31, no
      // 40 MHz rows; the Mirvek HT row 277 only under item 64.
      {"11n SGI20, item 64 on", g.peer, 6, 0x04, 1, {0xFFFFFF0F, 0, 0}, {0xFFFFFF0F, 0, 0}, 1u << 21, 0x1Fu << 19},
      {"11n SGI20, item 64 off", g.peer, 6, 0x04, 0, {0xFFFFFF0F, 0, 0}, {0xFFFFFF0F, 0, 0}, 0, 0x1Fu << 19},
      // Short preamble on a short-preamble BSS adds the rows 4-7.
      {"11n short preamble", g.peer, 6, 0x10, 0, {0x00FFFFFF, 0, 0}, {0x00FFFFFF, 0, 0}, 0, 0x1Fu << 19},
      // Bonding with short GI at 40 MHz: 40-55.
      {"11n bonded", g.peer, 6, 0x09, 1, {0x00FFFF0F, 0x00FFFF00, 0}, {0x00FFFF0F, 0x00FFFF00, 0}, 1u << 23,
       0x1Fu << 19},
      // A mode-3 station on a 5 GHz BSS: nothing.
      {"11b on 5 GHz", a.peer, 3, 0x00, 1, {0, 0, 0}, {0, 0, 0}, 0, 0},
      {"11a on 5 GHz", a.peer, 5, 0x00, 1, {0x0000FF00, 0, 0}, {0x0000FF00, 0, 0}, 0, 0},
  };
  for (const Case& c : cases) {
    set_cfg(pMac, 64, c.mirvek);
    const std::vector<uint8_t> rs = rate_set(c.mode, 0xFF);
    rig.host.component([&] { halMacRaStaInit(pMac, c.sta, rs.data(), c.caps, 0); });
    const tHalRaInfo& ra = *halMacRaGetInfo(c.sta);
    for (int w = 0; w < 3; ++w) {
      EXPECT_EQ(ra.supportedRates[w], c.supported[w]) << c.what << " supported word " << w;
      EXPECT_EQ(ra.validRates[w], c.valid[w]) << c.what << " valid word " << w;
    }
    EXPECT_EQ(ra.supportedRates[8], c.word8Supported) << c.what;
    EXPECT_EQ(ra.validRates[8], c.word8Valid) << c.what;
    EXPECT_EQ(ra.opRateMode, c.mode) << c.what;
    EXPECT_EQ(ra.rateAdaptMode, 1) << c.what;  // automatic
  }
  set_cfg(pMac, 64, 1);
  // Start rates: 1 Mb/s for 11n on 2.4 GHz, 6 Mb/s for 11a.
  EXPECT_EQ(halMacRaGetInfo(a.peer)->currentRate, 8);
  EXPECT_EQ(halMacRaGetStaRate(pMac, a.peer), 8u);
  EXPECT_EQ(halMacRaGetStaRate(pMac, 40), HAL_RATE_NONE);
  // Once the self station has a rate set, the peer's valid rates are bounded by it.
  rig.host.component([&] {
    const std::vector<uint8_t> self = rate_set(5, 0);
    halMacRaStaInit(pMac, a.self, self.data(), 0, 0);
    const std::vector<uint8_t> peer = rate_set(6, 0xFF);
    halMacRaStaInit(pMac, a.peer, peer.data(), 0x04, 0);
  });
  EXPECT_EQ(halMacRaGetInfo(a.peer)->validRates[0], 0x0000FF00u);
  EXPECT_EQ(halMacRaGetInfo(a.peer)->supportedRates[0], 0xFFFFFF00u);
}

// An 11ac peer on 5 GHz with the VHT maps at MCS 0-9: HT 16-23, OFDM 8-15, VHT 20 MHz rows
// 66-74 (row 75, MCS 9, is disabled), 40 MHz 90-97 and 99-100, 80 MHz 114-121 and 123-124;
// with short GI and bonding also the twins 12 rows on and the HT 40 MHz rows. A map
// whose MCS 0-7 code is 3 (not supported) adds no VHT row.
FW_TEST(HalRaSta, VhtStationBitmaps) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  // VHT is a capability of both sides: the host announces bit 2.
  std::vector<uint8_t> caps = wlan_test::hal_msg(175, 24);
  caps[8] = 1u << 2;
  rig.send(caps);
  rig.apps.read_packets(rig.wlan);
  chip.run_until_idle();
  ASSERT_TRUE(halMsg_GetFwWlanFeatCaps(2));
  const Bss a = make_bss(rig, pMac, 36, 2);
  set_cfg(pMac, 64, 0);
  struct Case {
    const char* what;
    uint8_t caps;
    uint16_t map;
    uint32_t words[5];
  } cases[] = {
      {"long GI, 20 MHz", 0x00, 0xfffe, {0x00FFFF00, 0, 0xFC0007FC, 0x1BFC001B, 0}},
      {"short GI, bonded", 0x0D, 0xfffe, {0xFFFFFF00, 0x00FFFF00, 0xFC7FC7FC, 0xDBFDBFDB, 0x1BF}},
      {"MCS 0-7 only", 0x00, 0xfffc, {0x00FFFF00, 0, 0xFC0003FC, 0x03FC0003, 0}},
      {"no VHT", 0x00, 0xffff, {0x00FFFF00, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> rs = rate_set(7, 0xFF);
    hal_bytes::st16(rs.data() + 58, c.map);
    hal_bytes::st16(rs.data() + 62, c.map);
    rig.host.component([&] { halMacRaStaInit(pMac, a.peer, rs.data(), c.caps, 0); });
    const tHalRaInfo& ra = *halMacRaGetInfo(a.peer);
    for (int w = 0; w < 5; ++w) EXPECT_EQ(ra.supportedRates[w], c.words[w]) << c.what << " word " << w;
  }
}

FW_TEST(HalRaSta, FixedOrAutomatic) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  const Bss g = make_bss(rig, pMac, 6, 3);
  uint32_t cfg1Mb = 0, cfg54Mb = 0;
  ASSERT_EQ(halRate_TpeRate2CfgFixedRate(pMac, 0, &cfg1Mb), 0u);
  ASSERT_EQ(halRate_TpeRate2CfgFixedRate(pMac, 15, &cfg54Mb), 0u);
  struct Case {
    const char* what;
    uint32_t cfg;
    uint8_t caps;
    uint16_t maxDataRate;
    uint8_t mode;
    uint16_t rate;
  };
  const Case cases[] = {
      {"1 Mb/s, long preamble", cfg1Mb, 0x00, 0, 0, 0},
      {"1 Mb/s for a short-preamble station: row 4", cfg1Mb, 0x10, 0, 0, 4},
      {"54 Mb/s", cfg54Mb, 0x00, 0, 0, 15},
      {"54 Mb/s above a maximum of 48: automatic", cfg54Mb, 0x00, 48, 1, 0},
      {"no fixed rate", 0, 0x00, 0, 1, 0},
  };
  for (const Case& c : cases) {
    set_cfg(pMac, 18, c.cfg);
    const std::vector<uint8_t> rs = rate_set(4, 0, c.maxDataRate);
    rig.host.component([&] { halMacRaStaInit(pMac, g.peer, rs.data(), c.caps, 0); });
    const tHalRaInfo& ra = *halMacRaGetInfo(g.peer);
    EXPECT_EQ(ra.rateAdaptMode, c.mode) << c.what;
    EXPECT_EQ(ra.currentRate, c.rate) << c.what;
    if (c.mode == 0) {
      EXPECT_EQ(ra.fixedRate, c.rate) << c.what;
    }
  }
  // Configuration changes: 22 chooses again for every station, 18 fixes every station
  // that can use the rate.
  const std::vector<uint8_t> max48 = rate_set(4, 0, 48);
  set_cfg(pMac, 18, 0);
  rig.host.component([&] { halMacRaStaInit(pMac, g.peer, max48.data(), 0, 0); });
  set_cfg(pMac, 18, cfg54Mb);
  rig.host.component([&] { halMacRaCfgChange(pMac, 22); });
  EXPECT_EQ(halMacRaGetInfo(g.peer)->rateAdaptMode, 1);  // its maximum is 48
  const std::vector<uint8_t> rs = rate_set(4, 0);
  rig.host.component([&] {
    halMacRaStaInit(pMac, g.peer, rs.data(), 0, 0);
    set_cfg(pMac, 18, cfg1Mb);
    halMacRaCfgChange(pMac, 18);
  });
  EXPECT_EQ(halMacRaGetInfo(g.peer)->rateAdaptMode, 0);
  EXPECT_EQ(halMacRaGetInfo(g.peer)->currentRate, 0);
  set_cfg(pMac, 18, 0);
  rig.host.component([&] { halMacRaCfgChange(pMac, 22); });
  EXPECT_EQ(halMacRaGetInfo(g.peer)->rateAdaptMode, 1);
  rig.host.component([&] { halMacRaCfgChange(pMac, 77); });
  EXPECT_TRUE(wlan_test::logged("Unsupported CFG 77"));

  // Capabilities, rate codes, add and delete.
  uint8_t flags = 0, mode = 9;
  rig.host.component([&] { halMacRaStaCapModeUpdate(pMac, g.peer, 0x14, 0); });
  EXPECT_EQ(halMacRaGetStaCaps(pMac, g.peer, &flags, &mode), 0u);
  EXPECT_EQ(flags, 0x14);
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(halMacRaGetStaCaps(pMac, 40, &flags, &mode), 1u);
  uint32_t hal = 0;
  EXPECT_EQ(halMacRaIsRateCode(pMac, 0x80 | 108, &hal), 0u);
  EXPECT_EQ(hal, 15u);
  EXPECT_EQ(halMacRaIsRateCode(pMac, 0, &hal), 1u);
  EXPECT_EQ(halMacRaIsRateCode(pMac, 127, &hal), 1u);
  rig.host.component([&] { EXPECT_EQ(halMacRaStaAdd(pMac, 40, 1), 1u); });
  rig.host.component([&] { EXPECT_EQ(halMacRaStaDel(pMac, g.peer), 0u); });
  EXPECT_EQ(halMacRaGetInfo(g.peer)->opRateMode, 0);
}

FW_TEST(HalRaSta, RatesDump) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  const Bss g = make_bss(rig, pMac, 6, 4);
  const std::vector<uint8_t> rs = rate_set(6, 0xFF);
  rig.host.component([&] {
    halMacRaStaInit(pMac, g.peer, rs.data(), 0x04, 0);
    halMacRaDumpStaRates(pMac, g.peer, g.peer);
    halMacRaDumpStaRates(pMac, pMac->hal.staTableSize, pMac->hal.staTableSize + 3);
    halMacRaDumpRateTable(pMac);
  });
  EXPECT_TRUE(wlan_test::logged("CurRate    1.0Mbps (HAL0 Tpe0) AUTO mode"));
  EXPECT_TRUE(wlan_test::logged("  AND   Valid Rate: ffffff0f 00000000"));
  char invalid[32];
  std::snprintf(invalid, sizeof invalid, "STA %u: invalid sta", pMac->hal.staTableSize);
  EXPECT_TRUE(wlan_test::logged(invalid));
  EXPECT_TRUE(wlan_test::logged(" 15. S 15(0x f)  540M"));
  // Retry chains, sampling rows and statistics; refusals print one line.
  rig.host.component([&] {
    halMacRaDumpStaRateInfo(pMac, 40);
    halMacRaDumpSamplingTable(pMac, 2, 0);
    halMacRaDumpSamplingTable(pMac, g.bss, 284);
    halMacRaDumpStats(pMac, g.peer);
    halMacRaDumpStats(pMac, pMac->hal.staTableSize);
  });
  EXPECT_TRUE(wlan_test::logged("staIdx 40 invalid"));
  EXPECT_TRUE(wlan_test::logged("bssIdx 2 invalid"));
  EXPECT_TRUE(wlan_test::logged("Dumping BSS"));
  EXPECT_TRUE(wlan_test::logged("Non sampled candidate rate."));
  EXPECT_TRUE(wlan_test::logged("RA Statistic for 80MHz"));
  EXPECT_TRUE(wlan_test::logged("Tertiary Rate stats"));
}

}  // namespace
