// The host's transmit-power messages on "WLAN_CTRL": what each request asks of the
// TX-power manager and the PHY, and what its response carries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "firmware_test.h"
#include "hal_channel.h"
#include "hal_context.h"
#include "hal_internal.h"
#include "hal_phy.h"
#include "hal_ra.h"
#include "hal_table.h"
#include "hal_callees.h"
#include "phy_tx_power.h"
#include "rf_channel.h"
#include "txpwr_test_support.h"
#include "wlan_test_support.h"
#include "wlan_txpwr_mgr.h"

namespace {

using wlan_test::hal_msg;
using wlan_test::Rig;

const uint8_t kBssid[6] = {0x02, 0, 0, 0, 0x44, 1};

// One request and its single response.
std::vector<uint8_t> ask(Rig& rig, const std::vector<uint8_t>& m) {
  rig.send(m);
  auto rsp = rig.apps.read_packets(rig.wlan);
  rig.chip.run_until_idle();
  return rsp.size() == 1 ? rsp[0] : std::vector<uint8_t>{};
}

std::vector<uint8_t> set_max(const uint8_t* bssid, int8_t dBm, uint32_t len = 21) {
  std::vector<uint8_t> m = hal_msg(115, len);
  if (len >= 21) {
    std::memcpy(m.data() + 8, bssid, 6);
    m[20] = static_cast<uint8_t>(dBm);
  }
  return m;
}
std::vector<uint8_t> per_band(uint32_t band, int8_t dBm, uint32_t len = 13) {
  std::vector<uint8_t> m = hal_msg(217, len);
  if (len >= 13) {
    hal_bytes::st32(m.data() + 8, band);
    m[12] = static_cast<uint8_t>(dBm);
  }
  return m;
}
std::vector<uint8_t> set_power(uint16_t mW, uint8_t bss, uint32_t len = 13) {
  std::vector<uint8_t> m = hal_msg(134, len);
  if (len >= 13) {
    hal_bytes::st16(m.data() + 8, mW);
    m[12] = bss;
  }
  return m;
}
std::vector<uint8_t> get_power(uint8_t sta, uint32_t len = 9) {
  std::vector<uint8_t> m = hal_msg(136, len);
  if (len >= 9) m[8] = sta;
  return m;
}

// The limit responses: {type, length, s8 power at 8, u32 status at 9}.
struct Limit {
  uint16_t type;
  uint32_t length;
  int8_t dBm;
  uint32_t status;
  bool operator==(const Limit& o) const {
    return type == o.type && length == o.length && dBm == o.dBm && status == o.status;
  }
};
Limit limit(const std::vector<uint8_t>& r) {
  if (r.size() < 13) return {0, static_cast<uint32_t>(r.size()), 0, 0};
  return {hal_bytes::ld16(r.data()), hal_bytes::ld32(r.data() + 4), static_cast<int8_t>(r[8]),
          hal_bytes::ld32(r.data() + 9)};
}
std::ostream& operator<<(std::ostream& os, const Limit& l) {
  return os << "{" << l.type << ", " << l.length << ", " << int(l.dBm) << ", " << l.status << "}";
}

// The management power the TX power manager gives a BSS index, and its constraints.
int8_t mgmt_power(Rig& rig, uint8_t bss) {
  int8_t v = 0;
  rig.host.component([&] { v = wlanTxPwrMgr_ReturnTxMgmtPwr(halGetMacContext(), bss); });
  return v;
}
int8_t global(Rig& rig, uint32_t type) {
  int8_t v = 0;
  rig.host.component([&] { wlanTxPwrMgr_GetConstraintGlobal(halGetMacContext(), type, &v); });
  return v;
}

FW_TEST(HalTxPower, MaximumPowerLimits) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  uint8_t bss = 9;
  rig.host.component([&] { halTable_GetBssIndex(pMac, kBssid, &bss); });
  const uint8_t unknown[6] = {0x02, 0, 0, 0, 0x44, 9}, every[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  // What a case answers: a fixed power, the BSS's management power, or the smaller of
  // the value and the management power of the BSS count (every BSS).
  enum Answer { kFixed, kBssMgmt, kEveryMin };
  struct Case {
    const char* what;
    std::vector<uint8_t> req;
    Limit rsp;
    Answer answer;
  };
  const Case cases[] = {
      {"per band 2.4 GHz", per_band(1, 15), {218, 13, 15, 0}, kFixed},
      {"per band 5 GHz", per_band(2, 14), {218, 13, 14, 0}, kFixed},
      {"per band 3", per_band(3, 13), {218, 13, 13, 6}, kFixed},
      {"per band short", per_band(1, 15, 12), {218, 13, 0, 5}, kFixed},
      {"unknown BSSID", set_max(unknown, 9), {116, 13, 9, 0}, kFixed},
      {"known BSSID: the BSS's management power", set_max(kBssid, 9), {116, 13, 0, 0}, kBssMgmt},
      {"every BSS 10", set_max(every, 10), {116, 13, 10, 0}, kEveryMin},
      {"every BSS 20", set_max(every, 20), {116, 13, 20, 0}, kEveryMin},
      {"set max short", set_max(every, 20, 20), {116, 13, 0, 5}, kFixed},
  };
  for (const Case& c : cases) {
    const Limit got = limit(ask(rig, c.req));
    Limit want = c.rsp;
    if (c.answer == kBssMgmt) want.dBm = mgmt_power(rig, bss);
    if (c.answer == kEveryMin) want.dBm = std::min(c.rsp.dBm, mgmt_power(rig, HAL_NUM_BSSID));
    EXPECT_EQ(got, want) << c.what;
  }
  // Both global constraints hold the last every-BSS value; the BSS's own limit is type 10.
  EXPECT_EQ(global(rig, MAX_TX_PWR_2G), 20);
  EXPECT_EQ(global(rig, MAX_TX_PWR_5G), 20);
  int8_t own = 0;
  rig.host.component([&] { wlanTxPwrMgr_GetConstraintPerBss(pMac, TX_PWR_LIMIT_BSS, bss, &own); });
  EXPECT_EQ(own, 9);
  EXPECT_EQ(limit(ask(rig, per_band(2, 7))), (Limit{218, 13, 7, 0}));
  EXPECT_EQ(global(rig, MAX_TX_PWR_5G), 7);
}

FW_TEST(HalTxPower, SetAndGetTransmitPower) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  uint8_t sta = 0;
  rig.host.component([&] {
    uint8_t bss = 9;
    const uint8_t mac[6] = {0x02, 0, 0, 0, 0x45, 1};
    halTable_GetBssIndex(pMac, kBssid, &bss);
    halTable_GetStaId(pMac, 1, kBssid, mac, &sta, 0);
  });
  // Set: the mW value converts to the PHY's index; the BSS's override constraint (type 8)
  // takes that index's dBm and rate adaptation hears item 8 with the index.
  uint8_t index = 0;
  int8_t dBm = 0;
  rig.host.component([&] {
    halPhyConvertMwToPowerIdx(pMac, 100, &index);
    halPhyGetScpcPowerForRate(pMac, halUtil_ClassifyChannel(pMac->hal.homeChannel) == 2 ? 7 : 0, index, &dBm);
  });
  pending_hal_calls.slm_kept = 0;
  std::vector<uint8_t> r = ask(rig, set_power(100, 0));
  ASSERT_EQ(r.size(), 12u);
  EXPECT_EQ(hal_bytes::ld16(r.data()), 135u);
  EXPECT_EQ(hal_bytes::ld32(r.data() + 8), 0u);
  int8_t override = 0;
  rig.host.component([&] { wlanTxPwrMgr_GetConstraintPerBss(pMac, OVERRIDE_TX_PWR_BSS, 0, &override); });
  EXPECT_EQ(override, dBm);
  bool sent = false;
  for (uint32_t i = 0; i < pending_hal_calls.slm_kept && i < PENDING_SLM_KEPT; ++i) {
    const pending_slm_msg& m = pending_hal_calls.slm[i];
    if (m.id == RWLANFW_RA_CTRL_MSG && hal_bytes::ld16(m.body + 10) == HAL_RA_CTRL_PARAM)
      sent = hal_bytes::ld32(m.body + 12) == HAL_RA_PARAM_RATE_POWER &&
             hal_bytes::ld32(m.body + 16) == (0x890000u | static_cast<uint32_t>(index) << 8);
  }
  EXPECT_TRUE(sent);
  // Without a current channel the conversion fails and is answered with its status.
  const uint32_t channel = halPhyCtx.curRfChannelIdx;
  halPhyCtx.curRfChannelIdx = INVALID_RF_CHANNEL;
  r = ask(rig, set_power(100, 0));
  EXPECT_EQ(hal_bytes::ld32(r.data() + 8), 5u);
  EXPECT_TRUE(wlan_test::logged("Failed to convert txPower 100 mW"));
  halPhyCtx.curRfChannelIdx = channel;
  r = ask(rig, set_power(100, 0, 12));
  EXPECT_EQ(hal_bytes::ld32(r.data() + 8), 5u);

  // Get: {status, mW} of the station rate's index under no constraint, capped at 31.
  rig.host.component([&] { wlanTxPwrMgr_ResetAllConstraints(pMac); });
  auto mw_of = [&](uint8_t i) {
    uint16_t mW = 0;
    rig.host.component([&] { halPhyConvertPowerIdxToMw(pMac, i, &mW); });
    return static_cast<uint32_t>(mW);
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> req;
    uint8_t maxIndex;
    uint32_t status, mW;
  };
  const Case cases[] = {
      {"index 20", get_power(sta), 20, 0, mw_of(20)},
      {"index 40 reports 31", get_power(sta), 40, 0, mw_of(31)},
      {"invalid station", get_power(30), 20, 7, 0},
      {"short", get_power(sta, 8), 20, 5, 0},
  };
  for (const Case& c : cases) {
    txpwr_test::set_rate_powers(c.maxIndex);
    r = ask(rig, c.req);
    ASSERT_EQ(r.size(), 16u) << c.what;
    EXPECT_EQ(hal_bytes::ld16(r.data()), 137u) << c.what;
    EXPECT_EQ(hal_bytes::ld32(r.data() + 8), c.status) << c.what;
    EXPECT_EQ(hal_bytes::ld32(r.data() + 12), c.mW) << c.what;
  }
  EXPECT_GT(mw_of(20), 0u);
  halPhyCtx.curRfChannelIdx = INVALID_RF_CHANNEL;
  r = ask(rig, get_power(sta));
  EXPECT_EQ(hal_bytes::ld32(r.data() + 8), 5u);
  EXPECT_EQ(hal_bytes::ld32(r.data() + 12), 0u);
  halPhyCtx.curRfChannelIdx = channel;
}

}  // namespace
