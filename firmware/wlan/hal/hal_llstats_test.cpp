// Link-layer statistics through "WLAN_CTRL": set, get and clear with their notify
// messages, the measurement states around the BSS's configuration, the radio
// group's times on virtual time, and the table limits of the peer and rate records.
#include <gtest/gtest.h>

#include <cstring>

#include "firmware_test.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "pwrsave_engine.h"
#include "hal_chmove_test_support.h"
#include "hal_llstats.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "pwrsave_engine.h"

namespace {

using namespace chmove_test;

Msg ll_req(uint16_t type, uint8_t iface, uint32_t mask = 0, uint8_t stop = 0, uint32_t len = 0) {
  const uint32_t lens[3] = {HAL_LL_SET_LEN, HAL_LL_GET_LEN, HAL_LL_CLEAR_LEN};
  const uint32_t n = len ? len : lens[(type - 262) / 2];
  Msg m = hal_msg(type, n < 21 ? 21 : n);
  m.resize(n);
  st32(m.data() + 4, n);
  st32(m.data() + 8, 0x77);
  if (n > 12) m[12] = iface;
  if (type != 262 && n >= 17) st32(m.data() + 13, mask);
  if (type == 266 && n >= 18) m[17] = stop;
  return m;
}

struct Answer {
  uint32_t status = 0xeeee;
  Packets notifies;
};

Answer ll(ChRig& S, const Msg& m, uint16_t rspType, uint32_t rspLen) {
  Answer a;
  Packets p = S.send(m);
  EXPECT_FALSE(p.empty());
  if (p.empty()) return a;
  EXPECT_EQ(type_of(p[0]), rspType);
  EXPECT_EQ(p[0].size(), rspLen);
  a.status = ld32(p[0].data() + 8);
  for (size_t i = 1; i < p.size(); ++i) {
    EXPECT_EQ(type_of(p[i]), 268);
    a.notifies.push_back(p[i]);
  }
  return a;
}

// One case of the built-in exercise: its result and what reached the host.
Packets self_exercise(ChRig& S, uint32_t c, uint32_t* result) {
  S.rig.host.component([&] { *result = linklayerfeature_DoUnitTest(c, S.pMac); });
  S.rig.chip.run_until_idle();
  Packets p = S.rig.apps.read_packets(S.rig.wlan);
  S.rig.chip.run_until_idle();
  return p;
}

uint8_t add_self(ChRig& S) {
  Msg self = hal_msg(125, HAL_ADD_STA_SELF_LEN);
  std::memcpy(self.data() + 8, kSelf, 6);
  EXPECT_EQ(S.status(self, 126, HAL_ADD_STA_SELF_RSP_LEN), 0u);
  return S.last[12];
}

// The measurement states: get before set, the radio-only state with zero interface and
// peer messages, the masks, the stop, and the move to state 2 at the BSS's configuration.
FW_TEST(HalLlStats, StatesMasksAndNotifies) {
  ChRig S(chip);
  const uint8_t self = add_self(S);
  Answer a = ll(S, ll_req(264, self, 7), 265, 17);
  EXPECT_EQ(a.status, 5u);
  EXPECT_TRUE(a.notifies.empty());

  a = ll(S, ll_req(262, self), 263, 17);
  EXPECT_EQ(a.status, 0u);
  EXPECT_EQ(gHalLlMeas[self].state, 1);
  a = ll(S, ll_req(264, self, 7), 265, 17);
  EXPECT_EQ(a.status, 0u);
  ASSERT_EQ(a.notifies.size(), 3u);
  // The set request cleared the channels (no scan runs): the radio message is the zero one.
  EXPECT_EQ(gHalLlRadio.numChannels, 0u);
  EXPECT_EQ(a.notifies[0].size(), HAL_LL_NOTIFY_HDR + 65);
  EXPECT_EQ(ld32(a.notifies[0].data() + 8), 1u);
  EXPECT_EQ(a.notifies[0][12], self);
  EXPECT_EQ(ld32(a.notifies[0].data() + 13), 0x77u);
  EXPECT_EQ(a.notifies[1].size(), HAL_LL_IFACE_LEN);  // zero interface message
  EXPECT_EQ(ld32(a.notifies[1].data() + 8), 2u);
  EXPECT_EQ(a.notifies[2].size(), 25u);  // zero peer count
  EXPECT_EQ(ld32(a.notifies[2].data() + 21), 0u);

  // Mask 0x13 loses bit 4: two notifies; mask 0 is refused; group 8 sends nothing.
  EXPECT_EQ(ll(S, ll_req(264, self, 0x13), 265, 17).notifies.size(), 2u);
  a = ll(S, ll_req(264, self, 0), 265, 17);
  EXPECT_EQ(a.status, 5u);
  EXPECT_TRUE(a.notifies.empty());
  a = ll(S, ll_req(264, self, 8), 265, 17);
  EXPECT_EQ(a.status, 0u);
  EXPECT_TRUE(a.notifies.empty());

  // The BSS's configuration moves the state to 2; the interface message is real.
  EXPECT_EQ(S.status(config_bss(), 17, sizeof(tHalConfigBssRsp)), 0u);
  EXPECT_EQ(gHalLlMeas[self].state, 2);
  EXPECT_EQ(gHalLlMeas[self].associated, 1);
  // Power save's average of the BSS's beacons: one sample of -61 dBm.
  halBssTableGetBssInfo(0)->psParams.numBcnPerRssiAvg = 1;
  PwrSave_GetBssPsInfo(0)->rssi.ucNumRssiSamples = 1;
  PwrSave_GetBssPsInfo(0)->rssi.rssiSum = 39;
  gHalLlIface[0].beaconsRx = 12;
  gHalLlIface[0].ac[1].txMpdu = 3;
  const uint32_t slot = halLlStats_GetPeerSlot(0, 3);
  gHalLlIface[0].peer[slot].ac[1].txMpdu = 4;
  a = ll(S, ll_req(264, self, 2), 265, 17);
  ASSERT_EQ(a.notifies.size(), 1u);
  const Msg& f = a.notifies[0];
  ASSERT_EQ(f.size(), HAL_LL_IFACE_LEN);
  EXPECT_EQ(ld32(f.data() + 79), 12u);
  EXPECT_EQ(static_cast<int32_t>(ld32(f.data() + 95)), -61);
  EXPECT_EQ(f[107 + 57], 1);                       // access category 1
  EXPECT_EQ(ld32(f.data() + 107 + 57 + 1), 7u);    // its tx_mpdu with the peer's added

  // Clear with mask 0 and stop 1: status 0, nothing cleared, the measurement stopped.
  Packets p = S.send(ll_req(266, self, 0, 1));
  ASSERT_EQ(p.size(), 1u);
  ASSERT_EQ(p[0].size(), 22u);
  EXPECT_EQ(ld32(p[0].data() + 8), 0u);
  EXPECT_EQ(ld32(p[0].data() + 17), 0u);
  EXPECT_EQ(p[0][21], 0);
  EXPECT_EQ(gHalLlMeas[self].state, 0);
  // Wrong lengths and ids.
  p = S.send(ll_req(266, self, 1, 0, 17));
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0][21], 5);
  EXPECT_EQ(ll(S, ll_req(262, 41), 263, 17).status, 5u);
  EXPECT_EQ(ll(S, ll_req(262, self, 0, 0, 20), 263, 17).status, 5u);

  // The BSS's deletion moves a running measurement back to 1.
  EXPECT_EQ(ll(S, ll_req(262, self), 263, 17).status, 0u);
  EXPECT_EQ(gHalLlMeas[self].state, 2);
  Msg del = hal_msg(18, HAL_DELETE_REQ_LEN);
  del[8] = 0;
  EXPECT_EQ(S.status(del, 19, HAL_DELETE_RSP_LEN), 0u);
  EXPECT_EQ(gHalLlMeas[self].state, 1);
  EXPECT_EQ(gHalLlMeas[self].associated, 0);
  EXPECT_EQ(gHalLlIface[0].numPeers, 0u);
}

// The radio group on virtual time: on-time is the powered time; 46 channels fit one
// 1031-byte message; the current channel counts until now.
FW_TEST(HalLlStats, RadioTimesAndChannels) {
  ChRig S(chip);
  const uint8_t self = add_self(S);
  EXPECT_EQ(ll(S, ll_req(262, self), 263, 17).status, 0u);
  const uint64_t start = gHalLlRadio.lastPowerUp;  // the set request restarted it
  S.rig.host.component([] { NextChannelStartcalc(11, 0); });  // a channel change
  chip.run_for(250 * kTicksPerMs);
  Answer a = ll(S, ll_req(264, self, 1), 265, 17);
  ASSERT_EQ(a.notifies.size(), 1u);
  const uint32_t onTime = ld32(a.notifies[0].data() + 25);
  const uint64_t powered = (chip.clock().now() - start) / kTicksPerMs;
  EXPECT_GE(onTime, 250u);
  EXPECT_LE(onTime, powered);
  // The current channel's time counts up to now too.
  const uint32_t channels = ld32(a.notifies[0].data() + 61);
  ASSERT_GE(channels, 1u);
  EXPECT_GE(ld32(a.notifies[0].data() + 65 + 13), 250u);

  // All 46 slots in use.
  S.rig.host.component([] {
    for (uint32_t i = 0; i < HAL_LL_NUM_SLOTS; ++i) {
      uint32_t found = 0;
      halChanStats_FindSlot(100 + i, &found);
    }
  });
  a = ll(S, ll_req(264, self, 1), 265, 17);
  ASSERT_EQ(a.notifies.size(), 1u);
  EXPECT_EQ(a.notifies[0].size(), 1031u);
  EXPECT_EQ(ld32(a.notifies[0].data() + 61), 46u);
}

// The tables' limits and the peer messages' split below 4096 bytes.
FW_TEST(HalLlStats, PeerAndRateLimitsAndSplit) {
  ChRig S(chip);
  S.join();
  uint8_t self = 255;
  S.rig.host.component([&] { halTable_GetBssSelfStaIdxForBss(S.pMac, 0, &self); });
  // The set request clears the interface group of the associated BSS: fill it after.
  EXPECT_EQ(ll(S, ll_req(262, self), 263, 17).status, 0u);
  S.rig.host.component([] {
    for (uint8_t sta = 0; sta < 16; ++sta) EXPECT_EQ(halLlStats_GetPeerSlot(0, sta + 1), sta);
    EXPECT_EQ(halLlStats_GetPeerSlot(0, 17), HAL_LL_NUM_PEERS);
    EXPECT_EQ(halLlStats_GetPeerSlot(0, 5), 4u);  // found again
    EXPECT_EQ(halLlStats_GetPeerSlot(2, 5), HAL_LL_NUM_PEERS);
    for (uint32_t peer = 0; peer < 16; ++peer) {
      for (uint16_t rate = 0; rate < 50; ++rate) {
        uint8_t present = 9;
        EXPECT_EQ(halLlStats_GetRateSlot(rate, peer, 0, &present), rate);
        EXPECT_EQ(present, 0);
        gHalLlIface[0].peer[peer].numRates++;
        gHalLlIface[0].peer[peer].rate[rate].record.txMpdu = 1000 * peer + rate;
      }
      uint8_t present = 0;
      EXPECT_EQ(halLlStats_GetRateSlot(50, peer, 0, &present), HAL_LL_NUM_RATES);
      EXPECT_EQ(halLlStats_GetRateSlot(7, peer, 0, &present), 7u);
      EXPECT_EQ(present, 1);
    }
  });
  EXPECT_TRUE(wlan_test::logged("Rate array full"));
  EXPECT_EQ(gHalLlMeas[self].state, 2);
  Answer a = ll(S, ll_req(264, self, 4), 265, 17);
  ASSERT_EQ(a.notifies.size(), 8u);
  for (size_t i = 0; i < a.notifies.size(); ++i) {
    const Msg& m = a.notifies[i];
    EXPECT_LT(m.size(), 4096u);
    EXPECT_EQ(m.size(), 25u + 2 * (15 + 32 * 50));
    EXPECT_EQ(ld32(m.data() + 8), 4u);
    EXPECT_EQ(ld32(m.data() + 17), i < 7 ? 1u : 0u) << i;
    EXPECT_EQ(ld32(m.data() + 21), 2u);
    EXPECT_EQ(ld32(m.data() + 25 + 11), 50u);
    EXPECT_EQ(ld32(m.data() + 25 + 15 + 8), 1000u * (2 * i));  // first rate record's tx_mpdu
  }
}

// The built-in exercise: each of its 34 cases feeds its request to the handler of its
// kind, which answers the host once with the status its rules give (the print cases
// send nothing). The table is read from the exercise's cases as inputs: set, then gets
// of each mask, clears of each group bit, a stop, then the refused ids and lengths.
FW_TEST(HalLlStats, SelfExerciseCases) {
  constexpr int kAny = -1;
  struct Want {
    uint16_t type;   // 0: nothing reaches the host
    uint32_t status;
    int notifies;    // kAny where the peer group's count depends on the join
    int cleared;     // the clear response's cleared mask, or kAny
    int id;          // kOwn: the own interface; kBad: 41 or more; kUnset: a valid id never set
  };
  constexpr int kOwn = 0, kBad = 1, kUnset = 2;
  const Want want[34] = {
      {263, 0, 0, kAny, kOwn},  {265, 0, 1, kAny, kOwn},  {265, 0, kAny, kAny, kOwn},
      {265, 0, kAny, kAny, kOwn},  {265, 0, kAny, kAny, kOwn},  {265, 0, kAny, kAny, kOwn},
      {265, 5, 0, kAny, kOwn},  {265, 0, 0, kAny, kOwn},  {267, 0, 0, 0x01, kOwn},
      {267, 0, 0, 0x02, kOwn},  {267, 0, 0, 0x04, kOwn},  {267, 0, 0, 0x08, kOwn},
      {267, 0, 0, 0x10, kOwn},  {267, 0, 0, 0x20, kOwn},  {267, 0, 0, 0x40, kOwn},
      {267, 0, 0, 0x80, kOwn},  {267, 0, 0, 0xFF, kOwn},  {267, 0, 0, 0, kOwn},
      {265, 5, 0, kAny, kOwn},  {263, 5, 0, kAny, kBad},  {263, 5, 0, kAny, kOwn},
      {265, 5, 0, kAny, kOwn},  {267, 5, 0, 0, kOwn},  {265, 5, 0, kAny, kUnset},
      {267, 5, 0, 0, kUnset},  {263, 0, 0, kAny, kOwn},  {267, 0, 0, 0, kOwn},
      {267, 0, 0, 0, kOwn},  {0, 0, 0, kAny, kAny},  {0, 0, 0, kAny, kAny},
      {0, 0, 0, kAny, kAny},  {0, 0, 0, kAny, kAny},  {0, 0, 0, kAny, kAny},
      {0, 0, 0, kAny, kAny},
  };
  ChRig S(chip);
  S.join();
  int own = kAny;  // the one interface id of every case that names its own
  for (uint32_t c = 1; c <= 34; ++c) {
    const Want& w = want[c - 1];
    uint32_t r = 9;
    Packets p = self_exercise(S, c, &r);
    EXPECT_EQ(r, 0u) << c;
    if (!w.type) {
      EXPECT_TRUE(p.empty()) << c;
      continue;
    }
    ASSERT_FALSE(p.empty()) << c;
    EXPECT_EQ(type_of(p[0]), w.type) << c;
    ASSERT_EQ(p[0].size(), w.type == 267 ? 22u : 17u) << c;
    EXPECT_EQ(ld32(p[0].data() + 8), w.status) << c;
    const uint8_t iface = p[0][w.type == 267 ? 12 : 16];
    if (w.id == kOwn && own == kAny) own = iface;
    if (w.id == kBad) {
      EXPECT_GE(iface, HAL_LL_NUM_IFACE_IDS) << c;
    } else {
      EXPECT_LT(iface, HAL_LL_NUM_IFACE_IDS) << c;
      EXPECT_EQ(iface == own, w.id == kOwn) << c;
    }
    if (w.cleared != kAny) {
      EXPECT_EQ(ld32(p[0].data() + 17), static_cast<uint32_t>(w.cleared)) << c;
    }
    if (w.notifies != kAny) {
      EXPECT_EQ(p.size() - 1, static_cast<size_t>(w.notifies)) << c;
    }
    if (w.type == 267 && w.status == 0) {  // only a stop request ends the measurement
      EXPECT_EQ(gHalLlMeas[iface].state == 0, c == 18 || c == 28) << c;
    }
  }
  EXPECT_TRUE(wlan_test::logged("EXECUTING CASE 34"));
  uint32_t r = 0;
  S.rig.host.component([&] { r = linklayerfeature_DoUnitTest(35, S.pMac); });
  EXPECT_EQ(r, 5u);
  EXPECT_TRUE(wlan_test::pools_full());
}

// Without a self station on the first interface the cases address interface 0.
FW_TEST(HalLlStats, SelfExerciseWithoutASelfStationUsesInterfaceZero) {
  ChRig S(chip);
  for (uint32_t c : {1u, 2u}) {
    uint32_t r = 9;
    Packets p = self_exercise(S, c, &r);
    EXPECT_EQ(r, 0u) << c;
    ASSERT_FALSE(p.empty()) << c;
    EXPECT_EQ(type_of(p[0]), c == 1 ? 263 : 265) << c;
    EXPECT_EQ(p[0][16], 0) << c;
  }
}

}  // namespace

namespace {

// A channel's slot: found again when it is in use (slot 0 too); a new channel takes
// the first free slot and writes its whole record: width, the channel's frequency,
// the centre frequency and a zero second centre, over whatever the slot held.
FW_TEST(HalLlStats, ChannelSlotsAreFoundOrFilledWhole) {
  ChRig S(chip);
  tHalLlRadioStats& r = gHalLlRadio;
  const tHalLlRadioStats kept = r;
  for (uint32_t i = 0; i < HAL_LL_NUM_SLOTS; ++i) r.slot[i].inUse = 0;
  r.slot[0].inUse = 1;
  r.slot[0].channel = 3;
  r.numChannels = 1;
  std::memset(r.slot[1].info, 0xee, sizeof r.slot[1].info);
  S.rig.host.component([&] { halChanStats_StartSlot(S.pMac, 3, 0); });
  EXPECT_EQ(r.curSlot, 0u);
  EXPECT_EQ(r.numChannels, 1u);
  S.rig.host.component([&] { halChanStats_StartSlot(S.pMac, 11, 0); });
  ASSERT_EQ(r.curSlot, 1u);
  EXPECT_EQ(r.numChannels, 2u);
  EXPECT_EQ(r.slot[1].channel, 11);
  const uint8_t* info = r.slot[1].info;
  EXPECT_EQ(info[0], 0);  // 20 MHz
  EXPECT_EQ(hal_bytes::ld32(info + 1), 2462u);
  EXPECT_EQ(hal_bytes::ld32(info + 5), 2462u);
  EXPECT_EQ(hal_bytes::ld32(info + 9), 0u);
  r = kept;
}

}  // namespace
