// The host's transmit-power messages on "WLAN_CTRL": what each request asks of the
// TX-power manager and the PHY, and what its response carries.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "firmware_test.h"
#include "hal_context.h"
#include "hal_internal.h"
#include "hal_ra.h"
#include "hal_ra_pending_stubs.h"
#include "hal_table.h"
#include "pending_stubs.h"
#include "wlan_test_support.h"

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

FW_TEST(HalTxPower, MaximumPowerLimits) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  rig.host.component([&] {
    uint8_t bss = 9;
    halTable_GetBssIndex(pMac, kBssid, &bss);
  });
  pending_life_steer.mgmt_power = 12;
  const uint8_t unknown[6] = {0x02, 0, 0, 0, 0x44, 9}, every[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  struct Case {
    const char* what;
    std::vector<uint8_t> req;
    Limit rsp;
  };
  const Case cases[] = {
      {"per band 2.4 GHz", per_band(1, 15), {218, 13, 15, 0}},
      {"per band 5 GHz", per_band(2, 14), {218, 13, 14, 0}},
      {"per band 3", per_band(3, 13), {218, 13, 13, 6}},
      {"per band short", per_band(1, 15, 12), {218, 13, 0, 5}},
      {"unknown BSSID", set_max(unknown, 9), {116, 13, 9, 0}},
      {"known BSSID: the BSS's management power", set_max(kBssid, 9), {116, 13, 12, 0}},
      {"every BSS, below the management power", set_max(every, 10), {116, 13, 10, 0}},
      {"every BSS, above it", set_max(every, 20), {116, 13, 12, 0}},
      {"set max short", set_max(every, 20, 20), {116, 13, 0, 5}},
  };
  for (const Case& c : cases) EXPECT_EQ(limit(ask(rig, c.req)), c.rsp) << c.what;
  // Both global constraints hold the last every-BSS value; the BSS's own limit is kind 10.
  EXPECT_EQ(pending_ra_calls.global_dBm[0], 20);
  EXPECT_EQ(pending_ra_calls.global_dBm[1], 20);
  EXPECT_EQ(pending_life_calls.last_max_power, 9);
  // A failing recomputation is the host's status.
  pending_ra_steer.apply_all_status = 3;
  EXPECT_EQ(limit(ask(rig, per_band(2, 7))), (Limit{218, 13, 7, 3}));
  EXPECT_EQ(pending_ra_calls.global_dBm[1], 7);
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
  // Set: the mW value converts to index 9; rate adaptation hears item 8 with it.
  pending_ra_steer.mw_index = 9;
  pending_hal_calls.slm_kept = 0;
  const uint32_t applies = pending_life_calls.pwr_applies;
  std::vector<uint8_t> r = ask(rig, set_power(100, 0));
  ASSERT_EQ(r.size(), 12u);
  EXPECT_EQ(hal_bytes::ld16(r.data()), 135u);
  EXPECT_EQ(hal_bytes::ld32(r.data() + 8), 0u);
  EXPECT_EQ(pending_ra_calls.last_mw, 100u);
  EXPECT_EQ(pending_life_calls.last_max_power, 10);  // the PHY's dBm of index 9 (closed loop), kind 8
  EXPECT_EQ(pending_life_calls.pwr_applies, applies + 1);
  bool sent = false;
  for (uint32_t i = 0; i < pending_hal_calls.slm_kept && i < PENDING_SLM_KEPT; ++i) {
    const pending_slm_msg& m = pending_hal_calls.slm[i];
    if (m.id == RWLANFW_RA_CTRL_MSG && hal_bytes::ld16(m.body + 10) == HAL_RA_CTRL_PARAM)
      sent = hal_bytes::ld32(m.body + 12) == HAL_RA_PARAM_RATE_POWER && hal_bytes::ld32(m.body + 16) == 0x890900u;
  }
  EXPECT_TRUE(sent);
  // A failed conversion is answered with its status.
  pending_ra_steer.mw_to_index_status = 4;
  r = ask(rig, set_power(100, 0));
  EXPECT_EQ(hal_bytes::ld32(r.data() + 8), 4u);
  EXPECT_EQ(pending_life_calls.pwr_applies, applies + 1);
  EXPECT_TRUE(wlan_test::logged("Failed to convert txPower 100 mW"));
  r = ask(rig, set_power(100, 0, 12));
  EXPECT_EQ(hal_bytes::ld32(r.data() + 8), 5u);

  // Get: {status, mW}; the index is capped at 31.
  struct Case {
    const char* what;
    std::vector<uint8_t> req;
    uint8_t maxIndex;
    uint32_t status, mW;
  };
  const Case cases[] = {
      {"index 20", get_power(sta), 20, 0, 200},
      {"index 40 reports 31", get_power(sta), 40, 0, 310},
      {"invalid station", get_power(30), 20, 7, 0},
      {"short", get_power(sta, 8), 20, 5, 0},
  };
  for (const Case& c : cases) {
    pending_halcore2_steer.max_pwr_idx = c.maxIndex;
    r = ask(rig, c.req);
    ASSERT_EQ(r.size(), 16u) << c.what;
    EXPECT_EQ(hal_bytes::ld16(r.data()), 137u) << c.what;
    EXPECT_EQ(hal_bytes::ld32(r.data() + 8), c.status) << c.what;
    EXPECT_EQ(hal_bytes::ld32(r.data() + 12), c.mW) << c.what;
  }
  pending_ra_steer.index_to_mw_status = 2;
  r = ask(rig, get_power(sta));
  EXPECT_EQ(hal_bytes::ld32(r.data() + 8), 2u);
  EXPECT_EQ(hal_bytes::ld32(r.data() + 12), 0u);
}

}  // namespace
