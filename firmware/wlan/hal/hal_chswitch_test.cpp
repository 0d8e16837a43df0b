// Channel switch (42) and its form with the requester (252) through "WLAN_CTRL":
// the answers after the link manager's set-channel answer, the power constraints of
// a known BSS, the self station's descriptor power for an unknown one, the older
// short form, the WMI mode's hand-off and the PHY's refusal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "firmware_test.h"
#include "hal_channel.h"
#include "hal_chmove_test_support.h"
#include "hal_chswitch.h"
#include "hal_clock.h"
#include "hal_llstats.h"
#include "hal_tpe.h"
#include "txpwr_test_support.h"
#include "wlan_txpwr_mgr.h"
#include "wmi_msg.h"
#include "../hwunits/hwunits_callees.h"

namespace {

using namespace chmove_test;

const uint8_t kOther[6] = {0x02, 0x99, 0x99, 0x99, 0x99, 0x99};

Msg ch_switch(uint8_t channel, uint32_t cbState, int8_t maxPower, const uint8_t* bssid, uint32_t len = 28,
              uint16_t type = 42, uint32_t source = 0) {
  Msg m = hal_msg(type, len);
  m[8] = channel;
  m[9] = 3;  // local power constraint
  if (len >= 14) st32(m.data() + 10, cbState);
  if (len >= 28) {
    m[14] = 0x55;
    m[15] = static_cast<uint8_t>(maxPower);
    std::memcpy(m.data() + 16, kSelf, 6);
    std::memcpy(m.data() + 22, bssid, 6);
  }
  if (len >= 32) st32(m.data() + 28, source);
  return m;
}

// A per-BSS constraint of the joined BSS, and the management power the TX power
// manager gives a BSS index.
int8_t constraint(ChRig& S, uint32_t type) {
  int8_t v = 0;
  S.rig.host.component([&] {
    uint8_t bss = 9;
    halTable_FindBssidByAddr(S.pMac, kBssid, &bss);
    wlanTxPwrMgr_GetConstraintPerBss(S.pMac, type, bss, &v);
  });
  return v;
}
int8_t mgmt_power(ChRig& S, bool known) {
  int8_t v = 0;
  S.rig.host.component([&] {
    uint8_t bss = HAL_NUM_BSSID;
    if (known) halTable_FindBssidByAddr(S.pMac, kBssid, &bss);
    v = wlanTxPwrMgr_ReturnTxMgmtPwr(S.pMac, bss);
  });
  return v;
}

FW_TEST(HalChSwitch, KnownUnknownShortAndV1) {
  ChRig S(chip);
  S.join();
  tHalMacContext* pMac = S.pMac;
  S.rig.host.component([&] {
    uint8_t bss = 9;
    halTable_FindBssidByAddr(pMac, kBssid, &bss);
    wlanTxPwrMgr_SetConstraintPerBss(pMac, TX_PWR_LIMIT_BSS, bss, 20);
  });

  // A known BSS: the constraints for the new channel, the BSS's management power.
  pending_hal_calls.slm_kept = 0;
  EXPECT_EQ(S.status(ch_switch(11, 0, 14, kBssid), 43, HAL_CH_SWITCH_RSP_LEN), 0u);
  EXPECT_NE(S.slm_sent(RWLANFW_HOST2FW_SET_CHANNEL_REQ), nullptr);
  EXPECT_EQ(S.last[12], 11);
  const int8_t known = mgmt_power(S, true);
  EXPECT_EQ(static_cast<int8_t>(S.last[13]), known);
  for (int i = 14; i < 20; ++i) EXPECT_EQ(S.last[i], 0) << i;
  // The per-BSS constraints were reset, then the maximum and the regulatory limit set.
  EXPECT_EQ(constraint(S, LOCAL_PWR_CONSTRAINT_BSS), 14);
  EXPECT_EQ(constraint(S, TX_PWR_LIMIT_BSS), -1);
  EXPECT_NE(constraint(S, REG_DOMAIN_TX_PWR_BSS), -1);
  EXPECT_EQ(pMac->hal.homeChannel, 11);
  EXPECT_EQ(gHalLlRadio.curChannel, 11);

  // An unknown BSSID: index 2, the self station's descriptor power for the channel.
  txpwr_test::set_rate_powers(13);
  S.rig.host.component([&] {
    uint8_t bss = 9;
    halTable_FindBssidByAddr(pMac, kBssid, &bss);
    wlanTxPwrMgr_ResetConstraintPerBss(pMac, LOCAL_PWR_CONSTRAINT_BSS, bss);
  });
  EXPECT_EQ(S.status(ch_switch(6, 0, 5, kOther), 43, HAL_CH_SWITCH_RSP_LEN), 0u);
  // The smaller of the maximum and management power; the known BSS is left alone.
  EXPECT_EQ(static_cast<int8_t>(S.last[13]), std::min<int8_t>(5, mgmt_power(S, false)));
  EXPECT_EQ(constraint(S, LOCAL_PWR_CONSTRAINT_BSS), -1);
  uint8_t self = 255;
  uint32_t word = 0;
  S.rig.host.component([&] {
    halTable_FindStaidByAddr(pMac, kSelf, &self);
    const uint8_t* g = halTpe_GetStaDescRateInfo(pMac, self, 3);
    if (g) word = ld32(g);
  });
  EXPECT_EQ(word >> 14 & 0x1f, 13u);
  EXPECT_TRUE(wlan_test::logged("Use invalid bssIdx : 2 channel : 6"));

  // The short form: no addresses, so no BSS and no self station; nothing written past it.
  EXPECT_EQ(S.status(ch_switch(1, 0, 0, kBssid, 14), 43, HAL_CH_SWITCH_RSP_LEN), 0u);
  EXPECT_EQ(S.last[12], 1);
  // 127 (no limit) against the management power.
  EXPECT_EQ(static_cast<int8_t>(S.last[13]), mgmt_power(S, false));
  EXPECT_EQ(constraint(S, LOCAL_PWR_CONSTRAINT_BSS), -1);

  // Wrong lengths.
  EXPECT_EQ(S.status(ch_switch(6, 0, 0, kBssid, 27), 43, HAL_CH_SWITCH_RSP_LEN), 5u);
  EXPECT_EQ(S.status(ch_switch(6, 0, 0, kBssid, 31, 252), 253, HAL_CH_SWITCH_V1_RSP_LEN), 5u);

  // V1 from source 2: status 0, no power work; source 3: power and the EDCA request again.
  EXPECT_EQ(S.status(ch_switch(6, 0, 12, kBssid, 32, 252, 2), 253, HAL_CH_SWITCH_V1_RSP_LEN), 0u);
  EXPECT_EQ(ld32(S.last.data() + 20), 2u);
  EXPECT_EQ(constraint(S, LOCAL_PWR_CONSTRAINT_BSS), -1);
  // The BSS's stored EDCA parameters, one record per AC, go out again unchanged.
  uint8_t joined = 9;
  S.rig.host.component([&] {
    halTable_FindBssidByAddr(pMac, kBssid, &joined);
    const uint8_t ac[4][4] = {{0x30, 0xa4, 0, 0}, {0x70, 0xa5, 0, 0}, {0x20, 0x43, 0x5e, 0}, {0x21, 0x32, 0x2f, 0}};
    EXPECT_EQ(halMsg_updateEdcaParamHelper(pMac, joined, ac[0], ac[1], ac[2], ac[3]), 0u);
  });
  std::vector<tHalEdcaRecord> edca_before(halMsg_GetBssEdca(joined), halMsg_GetBssEdca(joined) + 4);
  pending_hal_calls.slm_kept = 0;
  EXPECT_EQ(S.status(ch_switch(6, 0, 12, kBssid, 32, 252, 3), 253, HAL_CH_SWITCH_V1_RSP_LEN), 0u);
  for (int ac = 0; ac < 4; ++ac) {
    const tHalEdcaRecord& e = halMsg_GetBssEdca(joined)[ac];
    EXPECT_EQ(e.aciAifsn, edca_before[ac].aciAifsn) << ac;
    EXPECT_EQ(e.cw, edca_before[ac].cw) << ac;
    EXPECT_EQ(e.txop, edca_before[ac].txop) << ac;
  }
  EXPECT_EQ(ld32(S.last.data() + 20), 3u);
  EXPECT_EQ(static_cast<int8_t>(S.last[13]), mgmt_power(S, true));
  EXPECT_EQ(constraint(S, LOCAL_PWR_CONSTRAINT_BSS), 12);
  bool edca = false;
  for (uint32_t i = 0; i < pending_hal_calls.slm_kept && i < PENDING_SLM_KEPT; ++i) {
    const pending_slm_msg& s = pending_hal_calls.slm[i];
    if (s.id == RWLANFW_HAL_REQ && hal_bytes::ld16(s.body + 10) == 7) edca = true;
  }
  EXPECT_TRUE(edca);
  // Source 3 for an unknown BSS answers 5.
  EXPECT_EQ(S.status(ch_switch(6, 0, 12, kOther, 32, 252, 3), 253, HAL_CH_SWITCH_V1_RSP_LEN), 5u);
}

// A join's answer: above host HAL version 0x200 the request's maximum power (offset 30)
// becomes the BSS's local constraint and the answer carries the BSS's management power;
// at 0x200 the answer carries 0 and the local power constraint (offset 21) is kept.
Msg join_req(const uint8_t* bssid, uint8_t channel, uint8_t constraint, int8_t maxPower) {
  Msg m = hal_msg(20, 31);
  std::memcpy(m.data() + 8, bssid, 6);
  m[14] = channel;
  std::memcpy(m.data() + 15, kSelf, 6);
  m[21] = constraint;
  st32(m.data() + 26, 1);
  m[30] = static_cast<uint8_t>(maxPower);
  return m;
}

FW_TEST(HalJoin, AnswerCarriesTheManagementPowerAboveHostVersion0x200) {
  ChRig S(chip);
  S.join();
  tHalMacContext* pMac = S.pMac;
  const uint32_t fails = wlan_test::logged_count("Fail UMAC msg WLAN_HAL_JOIN_REQ");
  EXPECT_EQ(S.status(join_req(kBssid, 6, 4, 7), 21, 13), 0u);
  EXPECT_EQ(constraint(S, LOCAL_PWR_CONSTRAINT_BSS), 7);
  EXPECT_NE(mgmt_power(S, true), 0);
  EXPECT_EQ(static_cast<int8_t>(S.last[12]), mgmt_power(S, true));
  S.rig.host.component([&] {
    pMac->hal.hostHalVersion = 0x200;
    pMac->hal.localPowerConstraint = 0;
  });
  EXPECT_EQ(S.status(join_req(kBssid, 6, 4, 9), 21, 13), 0u);
  EXPECT_EQ(S.last[12], 0);
  EXPECT_EQ(pMac->hal.localPowerConstraint, 4);
  // Both handled: the dispatcher logs no failure.
  EXPECT_EQ(wlan_test::logged_count("Fail UMAC msg WLAN_HAL_JOIN_REQ"), fails);
  // Channel 15 has no RF row: the PHY's refusal answers 5 at once.
  EXPECT_EQ(S.status(join_req(kBssid, 15, 4, 9), 21, 13), 5u);
  EXPECT_TRUE(wlan_test::pools_full());
}

// The PHY's refusal answers its code at once; under WMI the answer goes to the vdev
// restart and no host message is sent.
FW_TEST(HalChSwitch, RefusalAndWmiMode) {
  ChRig S(chip);
  S.join();
  // A switch to the channel the PHY is on is not forced: the PHY keeps its setting
  // and the link manager's answer completes it.
  const char* kSame = "Channel(6) and CB State(0) are the same as the previous settings, so not changing.";
  const uint32_t same = wlan_test::logged_count(kSame);
  EXPECT_EQ(S.status(ch_switch(6, 0, 10, kBssid), 43, HAL_CH_SWITCH_RSP_LEN), 0u);
  EXPECT_EQ(wlan_test::logged_count(kSame), same + 1);
  // Channel 15 has no RF row: the PHY refuses with 6.
  EXPECT_EQ(S.status(ch_switch(15, 0, 10, kBssid), 43, HAL_CH_SWITCH_RSP_LEN), 6u);
  EXPECT_EQ(S.last[12], 15);
  // Under WMI the vdev restart takes the answer (its start event); no CH_SWITCH_RSP.
  WLANWMI_State.initialized = 1;
  Packets p = S.send(ch_switch(11, 0, 10, kBssid));
  WLANWMI_State.initialized = 0;
  for (const Msg& m : p) EXPECT_FALSE(m.size() == HAL_CH_SWITCH_RSP_LEN && type_of(m) == 43);
  EXPECT_EQ(S.pMac->hal.homeChannel, 11);
}

// The WLAN core's clocks follow the bandwidth of each channel the host switches to:
// the four roots as the clock table gives them (source << 8 | divider) and the
// clock select (bandwidth / 40 in both fields of 0xfb21c004).
FW_TEST(HalChSwitch, ClocksFollowTheBandwidthOfTheChannel) {
  ChRig S(chip);
  S.join();
  constexpr uint32_t k20[4] = {1 << 8 | 5, 1 << 8 | 11, 1 << 8 | 15, 1 << 8 | 7};
  constexpr uint32_t k40[4] = {2 << 8 | 5, 1 << 8 | 5, 1 << 8 | 7, 1 << 8 | 7};
  constexpr uint32_t k80[4] = {2 << 8 | 5, 2 << 8 | 5, 1 << 8 | 3, 1 << 8 | 7};
  struct Case {
    uint8_t channel;
    uint32_t cbState;
    const uint32_t* roots;
    uint32_t select;
  } cases[] = {{36, 1, k40, 1}, {36, 4, k80, 2}, {6, 0, k20, 0}, {44, 1, k40, 1}, {48, 0, k20, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(S.status(ch_switch(c.channel, c.cbState, 14, kBssid), 43, HAL_CH_SWITCH_RSP_LEN), 0u) << +c.channel;
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(chip.memory().hw_value(HAL_CLOCK_ROOTS[i]), c.roots[i]) << +c.channel << "/" << c.cbState << " root " << i;
    EXPECT_EQ(chip.memory().hw_value(0xfb21c004) >> 16 & 0xf, c.select | c.select << 2) << +c.channel;
  }
}

// The coexistence manager's view of the WLAN channels: the channel of each valid BSS,
// 0 for a BSS slot not in use.
FW_TEST(HalChSwitch, CoexChannelInfoFollowsTheBss) {
  ChRig S(chip);
  auto info = [&] {
    uint32_t first = 99, second = 99;
    S.rig.host.component([&] { EXPECT_EQ(halGetCoexChannelInfo(&first, &second), 0); });
    return std::pair{first, second};
  };
  EXPECT_EQ(info(), (std::pair<uint32_t, uint32_t>{0, 0}));
  S.join();
  EXPECT_EQ(info(), (std::pair<uint32_t, uint32_t>{6, 0}));
}

}  // namespace
