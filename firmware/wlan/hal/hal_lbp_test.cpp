// Reliable multicast in an IBSS through "WLAN_CTRL": the leader request (suggest and
// become leader), the host's update indications, the leader monitor on virtual time and
// the clean-up at station and BSS deletion.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "firmware_test.h"
#include "hal_context.h"
#include "hal_core.h"
#include "hal_internal.h"
#include "hal_lbp.h"
#include "hal_life.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "hal_tpe.h"
#include "hal_callees.h"
#include "slm_main.h"
#include "slm_sw_templates.h"
#include "slm_tx.h"
#include "wlan_test_support.h"

namespace {

using wlan_test::hal_msg;
using wlan_test::Rig;

constexpr uint64_t kMs = sim::Clock::kTicksPerSecond / 1000;
const uint8_t kBssid[6] = {0x02, 0, 0, 0, 0x51, 1};
const uint8_t kSelf[6] = {0x02, 0, 0, 0, 0x51, 0x10};
const uint8_t kBcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
const uint8_t kPeer[3][6] = {{0x02, 0, 0, 0, 0x51, 2}, {0x02, 0, 0, 0, 0x51, 3}, {0x02, 0, 0, 0, 0x51, 4}};
const uint8_t kUnknown[6] = {0x02, 0, 0, 0, 0x51, 0x77};

// An IBSS on channel 6: its self station, broadcast station and three peers.
struct Ibss {
  uint8_t bss = 2, self = 0, bcast = 0, peer[3] = {};
};

Ibss make_ibss(Rig& rig, tHalMacContext* pMac) {
  Ibss n;
  gHalLbp = tHalLbpTables{};  // the previous image's sessions and timer are gone
  rig.host.component([&] {
    halTable_GetBssIndex(pMac, kBssid, &n.bss);
    tHalBssEntry& b = hal_table::g_bss[n.bss];
    b.flags |= 1;
    b.systemRole = 2;
    b.channel = 6;
    halTable_GetStaId(pMac, 0, kBssid, kSelf, &n.self, 0);
    halTable_GetStaId(pMac, 2, kBssid, kBcast, &n.bcast, 0);
    for (int i = 0; i < 3; ++i) halTable_GetStaId(pMac, 1, kBssid, kPeer[i], &n.peer[i], 0);
    for (uint8_t s : {n.self, n.bcast, n.peer[0], n.peer[1], n.peer[2]}) hal_table::g_sta[s].bssIdx = n.bss;
    b.selfStaIdx = n.self;
    b.bcastStaIdx = n.bcast;
    halMsg_LbpAddSta(pMac, n.bcast);
  });
  const int32_t rssi[3] = {-60, -70, -65};
  for (int i = 0; i < 3; ++i) wlan_test::set_sta_rssi(n.peer[i], rssi[i]);
  return n;
}

std::vector<uint8_t> leader_req(uint32_t type, const uint8_t* xmitter, uint32_t len = 18) {
  std::vector<uint8_t> m = hal_msg(219, len);
  if (len >= 18) {
    hal_bytes::st32(m.data() + 8, type);
    std::memcpy(m.data() + 12, xmitter, 6);
  }
  return m;
}
std::vector<uint8_t> update_ind(uint32_t indication, uint32_t role, const uint8_t* xmitter, const uint8_t* leader,
                                uint32_t len = 34) {
  std::vector<uint8_t> m = hal_msg(221, len);
  if (len >= 34) {
    hal_bytes::st32(m.data() + 8, indication);
    hal_bytes::st32(m.data() + 12, role);
    std::memcpy(m.data() + 16, xmitter, 6);
    std::memcpy(m.data() + 28, leader, 6);
  }
  return m;
}

std::vector<std::vector<uint8_t>> talk(Rig& rig, const std::vector<uint8_t>& m) {
  rig.send(m);
  auto rsp = rig.apps.read_packets(rig.wlan);
  rig.chip.run_until_idle();
  return rsp;
}

uint32_t ack_word(Rig& rig, tHalMacContext* pMac, uint8_t sta) {
  uint8_t desc[260] = {};
  rig.host.component([&] { halTpe_ReadStaDesc(pMac, sta, desc); });
  return hal_bytes::ld32(desc + 0x10);
}

// The acknowledgement template of leader slot `slot`: descriptor words, then the MPDU
// in frame order (empty without a template).
std::vector<uint8_t> ack_template(Rig& rig, uint8_t slot) {
  std::vector<uint8_t> t;
  rig.host.component([&] {
    if (!slmGlobalCtx.ackTemplate[slot]) return;
    t.resize(SLM_ACK_TEMPLATE_LEN);
    halReadDeviceMemory(slmGlobalCtx.ackTemplate[slot], t.data(), SLM_ACK_TEMPLATE_LEN);
    slmCommonSwapWords(t.data() + SLM_TMPL_MPDU, SLM_ACK_TEMPLATE_LEN - SLM_TMPL_MPDU);
  });
  return t;
}

struct Reset {
  uint32_t slot1 = slmGlobalCtx.ackTemplate[1];
  ~Reset() { slmGlobalCtx.ackTemplate[1] = slot1; }
};

FW_TEST(HalLbp, LeaderRequestsSuggestAndBecomeLeader) {
  Reset reset;
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  const Ibss n = make_ibss(rig, pMac);

  // Suggest: the weakest acceptable peer (-70 dBm) in a 76-byte answer.
  auto rsp = talk(rig, leader_req(0, kPeer[0]));
  ASSERT_EQ(rsp.size(), 1u);
  ASSERT_EQ(rsp[0].size(), 76u);
  EXPECT_EQ(hal_bytes::ld16(rsp[0].data()), 220u);
  EXPECT_EQ(hal_bytes::ld32(rsp[0].data() + 8), 0u);
  EXPECT_EQ(hal_bytes::ld32(rsp[0].data() + 12), 0u);
  EXPECT_EQ(0, std::memcmp(rsp[0].data() + 16, kPeer[0], 6));
  EXPECT_EQ(0, std::memcmp(rsp[0].data() + 28, kPeer[1], 6));

  // Become leader for peer 0: reliable multicast on in the receive processor.
  struct Case {
    const char* what;
    std::vector<uint8_t> req;
    uint32_t status;
    uint8_t count;
  };
  const Case cases[] = {
      {"become leader", leader_req(1, kPeer[0]), 0, 1},
      {"again: nothing changes", leader_req(1, kPeer[0]), 0, 1},
      {"unknown transmitter: the lookup's status", leader_req(1, kUnknown), 0xff, 1},
      {"short request", leader_req(1, kPeer[0], 17), 5, 1},
  };
  for (const Case& c : cases) {
    rsp = talk(rig, c.req);
    ASSERT_EQ(rsp.size(), 1u) << c.what;
    if (c.status != 0xff)
      EXPECT_EQ(hal_bytes::ld32(rsp[0].data() + 8), c.status) << c.what;
    else
      EXPECT_NE(hal_bytes::ld32(rsp[0].data() + 8), 0u) << c.what;
    EXPECT_EQ(gHalLbp.numLeadSessions, c.count) << c.what;
  }
  EXPECT_EQ(pMac->hal.rxp.rmcastOn, 1);
  // The WLAN core's FIQ (line 122) re-registered at priority 1: the controller's
  // priority byte holds it in bits 3-7.
  EXPECT_EQ(chip.interrupts().priority(122), 1u << 3);
  // The acknowledgement to the transmitter, at rate index 0 on the 2.4 GHz channel.
  const std::vector<uint8_t> ack = ack_template(rig, 0);
  ASSERT_EQ(ack.size(), SLM_ACK_TEMPLATE_LEN);
  EXPECT_EQ(hal_bytes::ld32(ack.data()), 0x1c035u);
  EXPECT_EQ(hal_bytes::ld32(ack.data() + 4) & SLM_TMPL_RATE_MASK, 0u);
  EXPECT_EQ(ack[SLM_TMPL_MPDU], 0xd4);
  EXPECT_EQ(0, std::memcmp(ack.data() + SLM_TMPL_MPDU + 4, kPeer[0], 6));
  const tHalLbpSession& s = gHalLbp.leader[0];
  EXPECT_EQ(s.state, 1);
  EXPECT_EQ(s.leaderStaIdx, n.self);
  EXPECT_EQ(0, std::memcmp(s.leaderMac, kSelf, 6));
  EXPECT_EQ(s.xmitterHalf[2], 0x5102);

  // A slot without an acknowledgement template refuses the session.
  reset.slot1 = slmGlobalCtx.ackTemplate[1];
  slmGlobalCtx.ackTemplate[1] = 0;
  rsp = talk(rig, leader_req(1, kPeer[1]));
  EXPECT_EQ(hal_bytes::ld32(rsp[0].data() + 8), 5u);
  EXPECT_TRUE(wlan_test::logged("RMCAST ACK template fail"));
  slmGlobalCtx.ackTemplate[1] = reset.slot1;
  // Sixteen sessions: the seventeenth is refused before the scan.
  for (uint32_t i = 1; i < HAL_LBP_LEADERS; ++i) {
    gHalLbp.leader[i].state = 1;
    gHalLbp.leader[i].xmitterStaIdx = static_cast<uint8_t>(100 + i);
  }
  gHalLbp.numLeadSessions = 16;
  rsp = talk(rig, leader_req(1, kPeer[1]));
  EXPECT_EQ(hal_bytes::ld32(rsp[0].data() + 8), 5u);
  EXPECT_TRUE(wlan_test::logged("RMCAST exceed Leader sessions 16"));
  for (uint32_t i = 1; i < HAL_LBP_LEADERS; ++i) gHalLbp.leader[i] = tHalLbpSession{};
  gHalLbp.numLeadSessions = 1;

  // The host cancels the leader session: reliable multicast off again.
  rsp = talk(rig, update_ind(1, 0, kPeer[0], kSelf));
  EXPECT_TRUE(rsp.empty());
  EXPECT_EQ(gHalLbp.numLeadSessions, 0);
  EXPECT_EQ(pMac->hal.rxp.rmcastOn, 0);
  EXPECT_EQ(chip.interrupts().priority(122), 7u << 3);
  // The BSS's self station cannot be found (the BSS is no longer valid): logged, the
  // request released without an answer.
  rig.host.component([&] { hal_table::g_bss[n.bss].flags &= ~1; });
  rsp = talk(rig, leader_req(1, kPeer[0]));
  EXPECT_TRUE(rsp.empty());
  EXPECT_TRUE(wlan_test::logged("RMCAST Self STA not found BSS"));
}

FW_TEST(HalLbp, TransmitterSessionAndLeaderMonitor) {
  Reset reset;
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  const Ibss n = make_ibss(rig, pMac);

  // Accepted as transmitter with peer 0 (-60 dBm) as leader.
  EXPECT_TRUE(talk(rig, update_ind(0, 1, kSelf, kPeer[0])).empty());
  EXPECT_EQ(gHalLbp.numXmitSessions, 1);
  EXPECT_NE(gHalLbp.monitorTimer, nullptr);
  EXPECT_EQ(ack_word(rig, pMac, n.bcast), HAL_LBP_ACK_ON);
  // A second indication for the same transmitter reuses its record.
  EXPECT_TRUE(talk(rig, update_ind(0, 1, kSelf, kPeer[2])).empty());
  EXPECT_EQ(gHalLbp.numXmitSessions, 1);
  EXPECT_EQ(gHalLbp.xmitter[0].leaderStaIdx, n.peer[2]);
  EXPECT_TRUE(talk(rig, update_ind(0, 1, kSelf, kPeer[0])).empty());
  // Short and wrong-role indications change nothing.
  EXPECT_TRUE(talk(rig, update_ind(0, 1, kSelf, kPeer[1], 33)).empty());
  EXPECT_TRUE(talk(rig, update_ind(0, 0, kSelf, kPeer[1])).empty());
  EXPECT_EQ(gHalLbp.xmitter[0].leaderStaIdx, n.peer[0]);

  // The monitor every 10 s: the leader 8 dB above the suggestion (-68 dBm) is replaced,
  // 7 dB above it is kept.
  struct Case {
    int32_t suggested;
    size_t indications;
  };
  for (const Case& c : {Case{-68, 1}, Case{-67, 0}}) {
    wlan_test::set_sta_rssi(n.peer[1], c.suggested);
    rig.chip.run_for(HAL_LBP_MONITOR_MS * kMs + kMs);
    auto rsp = rig.apps.read_packets(rig.wlan);
    rig.chip.run_until_idle();
    ASSERT_EQ(rsp.size(), c.indications) << c.suggested;
    if (c.indications) {
      ASSERT_EQ(rsp[0].size(), 82u);
      EXPECT_EQ(hal_bytes::ld16(rsp[0].data()), 221u);
      EXPECT_EQ(hal_bytes::ld32(rsp[0].data() + 8), 2u);
      EXPECT_EQ(hal_bytes::ld32(rsp[0].data() + 12), 1u);
      EXPECT_EQ(0, std::memcmp(rsp[0].data() + 16, kSelf, 6));
      EXPECT_EQ(0, std::memcmp(rsp[0].data() + 28, kPeer[0], 6));
      EXPECT_EQ(0, std::memcmp(rsp[0].data() + 34, kPeer[1], 6));
    }
  }

  // Cancel with a leader address no station has: the session still goes.
  EXPECT_TRUE(talk(rig, update_ind(1, 1, kSelf, kUnknown)).empty());
  EXPECT_EQ(gHalLbp.numXmitSessions, 0);
  EXPECT_EQ(gHalLbp.xmitter[0].state, 0);
  EXPECT_EQ(gHalLbp.monitorTimer, nullptr);
  EXPECT_EQ(ack_word(rig, pMac, n.bcast), HAL_LBP_ACK_OFF);
  EXPECT_EQ(gHalLbp.xmitter[0].minBlacklistCount, 2);  // the leader-choice parameters stay
}

FW_TEST(HalLbp, StationAndBssDeletion) {
  Reset reset;
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  const Ibss n = make_ibss(rig, pMac);
  talk(rig, update_ind(0, 1, kSelf, kPeer[0]));
  talk(rig, leader_req(1, kPeer[2]));
  ASSERT_EQ(gHalLbp.numXmitSessions, 1);
  ASSERT_EQ(gHalLbp.numLeadSessions, 1);

  // Deleting the leader station: the host is asked to pick a new leader; the record
  // keeps state 0x20.
  rig.host.component([&] { halMsg_LbpDelSta(pMac, n.peer[0]); });
  auto rsp = rig.apps.read_packets(rig.wlan);
  rig.chip.run_until_idle();
  ASSERT_EQ(rsp.size(), 1u);
  EXPECT_EQ(rsp[0].size(), 82u);
  EXPECT_EQ(gHalLbp.xmitter[0].state, 0x20);
  EXPECT_EQ(gHalLbp.numXmitSessions, 0);
  // A peer added to the BSS is offered as the new leader of that record.
  rig.host.component([&] { halMsg_LbpAddSta(pMac, n.peer[1]); });
  rsp = rig.apps.read_packets(rig.wlan);
  rig.chip.run_until_idle();
  ASSERT_EQ(rsp.size(), 1u);
  EXPECT_EQ(0, std::memcmp(rsp[0].data() + 34, kPeer[1], 6));
  // The next accepted indication reuses the record and counts it again.
  talk(rig, update_ind(0, 1, kSelf, kPeer[1]));
  EXPECT_EQ(gHalLbp.xmitter[0].state, 1);
  EXPECT_EQ(gHalLbp.xmitter[1].state, 0);
  EXPECT_EQ(gHalLbp.numXmitSessions, 1);

  // The BSS's deletion resets both tables.
  rig.host.component([&] { halMsg_LbpDelBss(pMac); });
  EXPECT_EQ(gHalLbp.numXmitSessions, 0);
  EXPECT_EQ(gHalLbp.numLeadSessions, 0);
  EXPECT_EQ(gHalLbp.xmitter[0].state, 0);
  EXPECT_EQ(gHalLbp.leader[0].state, 0);
  EXPECT_EQ(gHalLbp.monitorTimer, nullptr);
  EXPECT_EQ(pMac->hal.rxp.rmcastOn, 0);
}

}  // namespace
