// Power parameters, thermal mitigation and the small indications through "WLAN_CTRL"
// on the infrastructure BSS: the per-BSS bytes, the thermal constraint and the A-MPDU
// fields in the TPE descriptors, VHT width, DHCP, class-B statistics and proximity.
#include <gtest/gtest.h>

#include <cstring>

#include "firmware_test.h"
#include "hal_chmove_test_support.h"
#include "hal_power_msgs.h"
#include "hal_ps.h"
#include "hal_named_only.h"
#include "hal_ps_offload.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "hal_tpe.h"
#include "hal_callees.h"
#include "wlan_txpwr_mgr.h"
#include "wmi_msg.h"

namespace {

using namespace chmove_test;
using hal_bytes::ld16;

Msg thermal(uint32_t mode, uint32_t level) {
  Msg m = hal_msg(178, 16);
  st32(m.data() + 8, mode);
  st32(m.data() + 12, level);
  return m;
}

FW_TEST(HalPower, PowerParamsAndThermalMitigation) {
  ChRig S(chip);
  S.join();
  pending_stats_calls = {};
  // Power parameters: exactly 32 bytes gives the second per-BSS byte 10.
  Msg p = hal_msg(166, 32);
  st32(p.data() + 8, 1);
  st32(p.data() + 12, 0x1234);
  st32(p.data() + 16, 3);
  EXPECT_EQ(S.status(p, 167), 0u);
  EXPECT_EQ(gHalPowerParams.bss[0].psBytes[0], 0x34);
  EXPECT_EQ(gHalPowerParams.bss[0].psBytes[1], 10);
  EXPECT_EQ(gHalPowerParams.bss[1].psBytes[1], 0);  // not a valid BSS
  // Power save takes the DTIM switch (item 55) and the listen interval (item 48).
  EXPECT_EQ(halPS_GetContext(S.pMac)->ignoreDtim, 1u);
  EXPECT_EQ(halPS_GetContext(S.pMac)->listenInterval, 3u);
  Msg longer = hal_msg(166, 36);
  longer[32] = 7;
  EXPECT_EQ(S.status(longer, 167), 0u);
  EXPECT_EQ(gHalPowerParams.bss[0].psBytes[1], 7);
  EXPECT_EQ(S.status(hal_msg(166, 31), 167), 5u);

  // Thermal mitigation on the AP station's A-MPDU field.
  uint8_t ap = 0;
  const uint32_t field = 0x1ABCDu << 6, other = 0x80000007u;
  S.rig.host.component([&] {
    halTable_GetStaIndexForBss(S.pMac, 0, &ap);
    uint8_t w[4];
    st32(w, field | other);
    halTpe_WriteStaDescPart(S.pMac, ap, 20, w, 4);
  });
  auto word20 = [&] {
    uint8_t w[4] = {};
    S.rig.host.component([&] { halTpe_ReadStaDescPart(S.pMac, ap, 20, w, 4); });
    return ld32(w);
  };
  struct Case {
    const char* what;
    uint32_t mode, level, status, level_after, word;
    int8_t thermal_cap;  // the TX power manager's thermal constraint afterwards
  } cases[] = {
      {"mode 1 level 2", 1, 2, 0, 2, other, 13},
      {"level 2 again", 1, 2, 0, 2, other, 13},
      {"level 5", 1, 5, 6, 2, other, 13},
      {"mode 2", 2, 1, 5, 2, other, 13},
      {"level 0 restores", 1, 0, 0, 0, field | other, -1},
      {"mode 0 level 3", 0, 3, 0, 3, other, -1},
      {"mode 1 level 1", 1, 1, 0, 1, other, 17},
      {"mode 1 level 3", 1, 3, 0, 3, other, 10},
      {"mode 1 level 4", 1, 4, 0, 4, other, 7},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(S.status(thermal(c.mode, c.level), 179), c.status) << c.what;
    EXPECT_EQ(S.pMac->hal.thermalLevel, c.level_after) << c.what;
    EXPECT_EQ(word20(), c.word) << c.what;
    int8_t cap = 0;
    S.rig.host.component([&] { wlanTxPwrMgr_GetConstraintGlobal(S.pMac, THERMAL_TX_PWR, &cap); });
    EXPECT_EQ(cap, c.thermal_cap) << c.what;
  }
  // Sent under WMI too.
  WLANWMI_State.initialized = 1;
  EXPECT_EQ(S.status(thermal(0, 0), 179), 0u);
  WLANWMI_State.initialized = 0;
  EXPECT_EQ(word20(), field | other);
}

FW_TEST(HalPower, VhtDhcpClassBAndProximity) {
  ChRig S(chip);
  S.join();
  uint8_t ap = 0;
  S.rig.host.component([&] { halTable_GetStaIndexForBss(S.pMac, 0, &ap); });
  // VHT operating mode 1: 40 MHz, rates chosen again; under WMI no answer.
  Msg vht = hal_msg(182, 12);
  st16(vht.data() + 8, 1);
  st16(vht.data() + 10, ap);
  EXPECT_EQ(S.status(vht, 183), 0u);
  uint8_t caps = 0;
  S.rig.host.component([&] { halMacRaGetStaCaps(S.pMac, ap, &caps, nullptr); });
  EXPECT_EQ(caps & 1, 1);
  EXPECT_EQ(halGetStaTableGetStaInfo(ap)->ra.chanWidth, 1);
  st16(vht.data() + 8, 2);
  WLANWMI_State.initialized = 1;
  EXPECT_TRUE(S.send(vht).empty());
  WLANWMI_State.initialized = 0;
  EXPECT_EQ(halGetStaTableGetStaInfo(ap)->ra.chanWidth, 2);
  st16(vht.data() + 10, 30);  // not a valid station
  EXPECT_EQ(S.status(vht, 183), 5u);
  EXPECT_EQ(S.status(hal_msg(182, 11), 183), 5u);

  // DHCP start for a station interface: its own address finds the BSS.
  pending_hal_calls.slm_kept = 0;
  Msg dhcp = hal_msg(189, 15);
  dhcp[8] = 3;
  std::memcpy(dhcp.data() + 9, kSelf, 6);
  EXPECT_TRUE(S.send(dhcp).empty());
  const pending_slm_msg* s = S.slm_sent(0x137);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->length, 12);
  EXPECT_EQ(ld16(s->body + 2), 12) << "the link-manager header's length";
  EXPECT_EQ(s->body[8], 3);
  EXPECT_EQ(s->body[9], 0);
  // The stop by BSSID; an unknown address and a short indication send nothing.
  std::memcpy(dhcp.data() + 9, kBssid, 6);
  dhcp[0] = 190;
  S.send(dhcp);
  ASSERT_NE(S.slm_sent(0x138), nullptr);
  pending_hal_calls.slm_kept = 0;
  dhcp[14] ^= 0x40;
  S.send(dhcp);
  S.send(hal_msg(189, 14));
  EXPECT_EQ(pending_hal_calls.slm_kept, 0u);

  // Class-B statistics: 824 bytes on to the link manager.
  Msg classB = hal_msg(187, 832);
  classB[8] = 0x11;
  classB[831] = 0x22;
  EXPECT_TRUE(S.send(classB).empty());
  s = S.slm_sent(0x136);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->length, 832);
  EXPECT_EQ(s->body[8], 0x11);
  pending_hal_calls.slm_kept = 0;
  S.send(hal_msg(187, 831));
  EXPECT_EQ(pending_hal_calls.slm_kept, 0u);

  // Proximity: needs an AP BSS and an SSID of 1 to 32 bytes.
  Msg prox = hal_msg(193, 64);
  prox[8] = 36;
  st32(prox.data() + 9, 100);
  st32(prox.data() + 13, 200);
  st32(prox.data() + 17, 2);
  st32(prox.data() + 21, 0xabcd);
  std::memcpy(prox.data() + 25, kBssid, 6);
  prox[31] = 4;
  std::memcpy(prox.data() + 32, "prox", 4);
  EXPECT_EQ(S.status(prox, 194), 5u);  // the infrastructure BSS is not an AP
  S.rig.host.component([&] { halSetBssRoleAndPersona(S.pMac, 1, 0, 1); });
  pending_hal_calls.slm_kept = 0;
  prox[31] = 33;
  EXPECT_EQ(S.status(prox, 194), 5u);
  EXPECT_EQ(pending_hal_calls.slm_kept, 0u);
  prox[31] = 4;
  EXPECT_EQ(S.status(prox, 194), 0u);
  s = S.slm_sent(0x13a);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->length, 68);
  EXPECT_EQ(ld16(s->body + 2), 68);
  EXPECT_EQ(ld16(s->body + 8), 36);
  EXPECT_EQ(ld32(s->body + 12), 100u);
  EXPECT_EQ(ld32(s->body + 16), 200u);
  EXPECT_EQ(ld32(s->body + 20), 2u);
  EXPECT_EQ(ld32(s->body + 24), 0xabcdu);
  EXPECT_EQ(std::memcmp(s->body + 28, kBssid, 6), 0);
  EXPECT_EQ(s->body[34], 4);
  EXPECT_EQ(std::memcmp(s->body + 35, "prox", 4), 0);
  EXPECT_EQ(s->body[67], 0);
  EXPECT_EQ(s->body[39], 0) << "nothing past the SSID's 4 bytes";
  // The SSID's length bounds: 32 bytes go, none is refused.
  prox[31] = 32;
  std::memset(prox.data() + 32, 'x', 32);
  EXPECT_EQ(S.status(prox, 194), 0u);
  s = S.slm_sent(0x13a);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->body[34], 32);
  EXPECT_EQ(s->body[35], 'x');
  EXPECT_EQ(s->body[66], 'x');
  EXPECT_EQ(std::memcmp(s->body + 28, kBssid, 6), 0);
  pending_hal_calls.slm_kept = 0;
  prox[31] = 0;
  EXPECT_EQ(S.status(prox, 194), 5u);
  EXPECT_EQ(pending_hal_calls.slm_kept, 0u);
  EXPECT_EQ(S.status(hal_msg(193, 63), 194), 5u);
}

}  // namespace

namespace {

// An exit from U-APSD for a BSS not in U-APSD is answered at once with status 0 and
// the BSS the request names: with the host's multi-session capability (bit 3) its own
// byte, without it the first valid BSS; a BSS past the table answers 13. The stop of
// speculative PS-polls has no answer.
FW_TEST(HalPower, UapsdExitAnswersForTheBssOfTheSession) {
  ChRig S(chip);
  S.join();
  auto exit_uapsd = [](uint8_t bss) {
    Msg m = hal_msg(81, 12);
    m[8] = bss;
    return m;
  };
  EXPECT_EQ(S.status(exit_uapsd(1), 100, 13), 0u);
  EXPECT_EQ(S.last[12], 0) << "no multi-session capability: the first valid BSS";
  Msg caps = hal_msg(175, 24);
  caps[8] = 1u << 3;  // multi-session
  S.send(caps);
  EXPECT_EQ(S.status(exit_uapsd(1), 100, 13), 0u);
  EXPECT_EQ(S.last[12], 1);
  EXPECT_EQ(S.status(exit_uapsd(2), 100, 13), 13u);
  EXPECT_TRUE(wlan_test::logged("BSS:1 is not in UAPSD state"));
  // A stop of speculative PS-polls outside BMPS, for a BSS past the table or too short
  // to name one is only logged: no answer, and the indication is freed.
  Msg stop = hal_msg(197, 12);
  stop[8] = 0;
  EXPECT_TRUE(S.send(stop).empty());
  stop[8] = 5;
  EXPECT_TRUE(S.send(stop).empty());
  EXPECT_TRUE(S.send(hal_msg(197, 8)).empty());
  EXPECT_TRUE(wlan_test::logged("BSS 0 is not in BMPS state"));
  EXPECT_TRUE(wlan_test::logged("Invalid BssIdx!"));
  EXPECT_TRUE(wlan_test::logged("Stop spec ps-poll indication too short"));
  EXPECT_TRUE(wlan_test::pools_full());
}

}  // namespace
