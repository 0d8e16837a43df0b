// TDLS through "WLAN_CTRL": link established, teardown and off-channel switch with the
// link manager's commands (0x13D), the peer's U-APSD set-up, the off-channel pseudo
// BSS, and the indication of a link event.
#include <gtest/gtest.h>

#include <cstring>

#include "firmware_test.h"
#include "hal_chmove_test_support.h"
#include "hal_table_entries.h"
#include "hal_tdls.h"

namespace {

using namespace chmove_test;

const uint8_t kPeer[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};

Msg config_sta(const uint8_t* mac, uint8_t type) {
  Msg m = hal_msg(12, HAL_CONFIG_STA_REQ_LEN);
  auto* p = reinterpret_cast<tHalStaParams*>(m.data() + 8);
  std::memcpy(p->bssId, kBssid, 6);
  std::memcpy(p->staMac, mac, 6);
  p->staType = type;
  p->assocId = 5;
  p->wmmEnabled = 1;
  p->staIdx = 255;
  p->opRateMode = 5;
  return m;
}

Msg link_est(uint16_t sta, uint8_t uapsd, uint8_t offChannel, uint32_t len = HAL_TDLS_LINK_EST_LEN) {
  Msg m = hal_msg(198, len);
  if (len < 178) return m;
  st16(m.data() + 8, sta);
  m[10] = 1;
  m[11] = uapsd;
  m[12] = 3;
  m[13] = offChannel;
  m[14] = 81;
  m[15] = 83;
  m[16] = 3;
  m[17] = 1, m[18] = 6, m[19] = 11, m[20] = 0xee;  // one byte past the count
  m[145] = 2;
  m[146] = 81, m[147] = 115, m[148] = 0xee;
  return m;
}

// A request of `len` bytes with only its station index (when it has room for one).
Msg sized(uint16_t type, uint32_t len, uint16_t sta) {
  Msg m = hal_msg(type, len);
  if (len >= 10) st16(m.data() + 8, sta);
  return m;
}

Msg with(Msg m, size_t at, uint8_t value) {
  m[at] = value;
  return m;
}

// The last TDLS command the link manager got: its type and data (from message offset 12).
const pending_slm_msg* tdls_cmd(const ChRig& S) { return S.slm_sent(RWLANFW_TDLS_CMD); }

// The link manager's TDLS event (station, status, reason): what the host hears.
Packets tdls_event(ChRig& S, uint8_t sta, uint8_t status, uint8_t reason) {
  return S.inject(RWLANFW_FW2HOST_TDLS_IND, 12, [&](uint8_t* m) { m[8] = sta, m[9] = status, m[10] = reason; });
}

// A TDLS peer beside the joined AP: the peer's and the AP's station indices.
void add_peer(ChRig& S, uint8_t* peer, uint8_t* ap) {
  S.join();
  EXPECT_EQ(S.status(config_sta(kPeer, 4), 13, HAL_CONFIG_STA_RSP_LEN), 0u);
  S.rig.host.component([&] {
    halTable_FindStaidByAddr(S.pMac, kPeer, peer);
    halTable_GetStaIndexForBss(S.pMac, 0, ap);
  });
  ASSERT_LT(*peer, 41);
}

FW_TEST(HalTdls, LinkTeardownAndSwitch) {
  ChRig S(chip);
  tHalMacContext* pMac = S.pMac;
  uint8_t peer = 255, ap = 255;
  add_peer(S, &peer, &ap);
  ASSERT_LT(peer, 41);

  struct Case {
    Msg req;
    uint32_t status;
    uint16_t sta;
  } refusals[] = {
      {link_est(peer, 0, 0, 177), 5, 0},
      {sized(198, 9, 7), 5, 0},
      {sized(198, 10, 7), 5, 7},
      {link_est(ap, 0, 0), 5, ap},  // not a TDLS peer
      {link_est(41, 0, 0), 6, 41},
      // At most 127 channels and 31 operating classes, allowed off-channel or not.
      {with(link_est(peer, 0, 0), 16, 128), 6, peer},
      {with(link_est(peer, 0, 0), 145, 32), 6, peer},
      {with(with(link_est(peer, 0, 0), 16, 127), 145, 31), 0, peer},
  };
  for (const Case& c : refusals) {
    EXPECT_EQ(S.status(c.req, 199, HAL_TDLS_RSP_LEN), c.status) << c.sta;
    EXPECT_EQ(hal_bytes::ld16(S.last.data() + 12), c.sta);
  }

  // Off-channel allowed and supported: a pseudo BSS and the lists copied by their
  // counts; the buffer manager gets the peer's U-APSD set-up (its BSS in power save).
  halTdls.offChannelCapable = 1;
  pending_hal_calls.slm_kept = 0;
  // The peer's old configuration bits go before the new ones are set.
  S.rig.host.component([&] {
    halBssTableGetBssInfo(0)->psFlags |= 1;
    halBssTableGetBssInfo(0)->psConfig = 0;
    halBmu_StaCfgForPM(pMac, peer, 0xfc, 0, 0);
  });
  WLAN_LogSetMask(WLAN_MODULE_HAL, 4, 1);
  EXPECT_EQ(S.status(link_est(peer, 0x25, 1), 199, HAL_TDLS_RSP_LEN), 0u);
  EXPECT_TRUE(wlan_test::logged("cfgTdlsOffChannelCapable:1 peer tdlsOffChannelSupport:1"));
  EXPECT_EQ(pMac->hal.bmu.uapsdDelivery[peer], halBmu_UapsdMaskToBmuBits(0x55));
  EXPECT_EQ(pMac->hal.bmu.uapsdTrigger[peer], halBmu_UapsdMaskToBmuBits(0x5));
  EXPECT_EQ(pMac->hal.bmu.maxSp[peer], 1);
  EXPECT_EQ(chip.wlan().bmu().station(peer).config[0], 3u | 1u << 9);  // a TDLS peer, service period 1
  const pending_slm_msg* cmd = tdls_cmd(S);
  ASSERT_NE(cmd, nullptr);
  EXPECT_EQ(hal_bytes::ld16(cmd->body + 8), HAL_TDLS_CMD_LINK_EST_LEN);
  EXPECT_EQ(hal_bytes::ld16(cmd->body + 10), 1);
  EXPECT_EQ(cmd->body[7], 0);  // no answer asked of the link manager
  const uint8_t* d = cmd->body + 12;
  EXPECT_EQ(hal_bytes::ld16(d + 10), peer);
  EXPECT_EQ(d[12], 1);
  EXPECT_EQ(d[13], 81);
  EXPECT_EQ(d[14], 83);
  EXPECT_EQ(d[15], 3);
  EXPECT_EQ(d[16 + 2], 11);
  EXPECT_EQ(d[16 + 3], 0);  // past the count: not copied
  EXPECT_EQ(d[144], 2);
  EXPECT_EQ(d[145], 81);
  EXPECT_EQ(d[146], 115);
  EXPECT_EQ(d[147], 0);
  const uint8_t pseudo = halTdls.peer[peer].pseudoBss;
  ASSERT_LT(pseudo, HAL_NUM_BSSID);
  EXPECT_EQ(halTable_IsBssValid(pMac, pseudo), 0u);
  // U-APSD byte 0x25: mask 5 in both nibbles, service period 1.
  EXPECT_EQ(halTdls.peer[peer].delEnbQidMask, halBmu_UapsdMaskToBmuBits(0x55));
  EXPECT_EQ(halTdls.peer[peer].trigEnbQidMask, halBmu_UapsdMaskToBmuBits(0x5));
  EXPECT_EQ(halTdls.peer[peer].maxSp, 1);
  EXPECT_EQ(halTdls.peer[peer].peerFlag, 1);
  EXPECT_EQ(halTdls.peer[peer].tpuBufferStaSupport, 3);

  // Teardown: type 2 and the pseudo BSS removed; a short one and 45 get no answer.
  pending_hal_calls.slm_kept = 0;
  Msg down = hal_msg(200, 10);
  st16(down.data() + 8, peer);
  EXPECT_EQ(S.status(down, 201, HAL_TDLS_RSP_LEN), 0u);
  cmd = tdls_cmd(S);
  ASSERT_NE(cmd, nullptr);
  EXPECT_EQ(hal_bytes::ld16(cmd->body + 8), HAL_TDLS_CMD_TEARDOWN_LEN);
  EXPECT_EQ(hal_bytes::ld16(cmd->body + 10), 2);
  EXPECT_EQ(cmd->body[7], 0);
  EXPECT_EQ(hal_bytes::ld16(cmd->body + 12 + 10), peer);
  EXPECT_NE(halTable_IsBssValid(pMac, pseudo), 0u);
  for (uint16_t bad : {41, 45}) {
    st16(down.data() + 8, bad);
    EXPECT_TRUE(S.send(down).empty()) << bad;
  }
  EXPECT_TRUE(S.send(hal_msg(200, 9)).empty());

  // Off-channel not allowed, or not supported by the peer: the lists are ignored, no
  // pseudo BSS.
  for (uint8_t capable : {0, 1}) {
    SCOPED_TRACE(capable);
    halTdls.offChannelCapable = capable;
    pending_hal_calls.slm_kept = 0;
    EXPECT_EQ(S.status(link_est(peer, 0, !capable), 199, HAL_TDLS_RSP_LEN), 0u);
    cmd = tdls_cmd(S);
    ASSERT_NE(cmd, nullptr);
    for (int at : {12, 13, 14, 15, 16, 144, 145}) EXPECT_EQ(cmd->body[12 + at], 0) << at;
    EXPECT_EQ(halTdls.peer[peer].pseudoBss, 255);
  }
  halTdls.offChannelCapable = 0;

  // Channel switch: type 3 with the request's bytes 10-13.
  Msg sw = hal_msg(290, HAL_TDLS_CHAN_SWITCH_LEN);
  st16(sw.data() + 8, peer);
  sw[10] = 1, sw[11] = 115, sw[12] = 36, sw[13] = 1, sw[14] = 0xee;
  pending_hal_calls.slm_kept = 0;
  EXPECT_EQ(S.status(sw, 291, HAL_TDLS_RSP_LEN), 0u);
  cmd = tdls_cmd(S);
  ASSERT_NE(cmd, nullptr);
  EXPECT_EQ(hal_bytes::ld16(cmd->body + 10), 3);
  EXPECT_EQ(hal_bytes::ld16(cmd->body + 8), HAL_TDLS_CMD_CHAN_SWITCH_LEN);
  EXPECT_EQ(cmd->body[7], 0);
  EXPECT_EQ(hal_bytes::ld16(cmd->body + 12 + 10), peer);
  EXPECT_EQ(std::memcmp(cmd->body + 12 + 12, sw.data() + 10, 4), 0);
  EXPECT_EQ(cmd->body[12 + 16], 0);
  st16(sw.data() + 8, ap);
  EXPECT_EQ(S.status(sw, 291, HAL_TDLS_RSP_LEN), 5u);
  // A wrong length: 5, with the station index when the request holds one.
  for (uint32_t len : {9u, 10u, 45u, 47u}) {
    EXPECT_EQ(S.status(sized(290, len, 7), 291, HAL_TDLS_RSP_LEN), 5u) << len;
    EXPECT_EQ(hal_bytes::ld16(S.last.data() + 12), len >= 10 ? 7 : 0) << len;
  }

  // A link event of the peer: its queue cleaned, the indication with its association
  // id; a station with no entry has association id 0. Nothing for 41 and above.
  uint16_t aid = 0;
  S.rig.host.component([&] { aid = halGetStaTableGetStaInfo(peer)->assocId; });
  ASSERT_NE(aid, 0);
  ASSERT_NE(halTable_IsStaValid(pMac, 40), 0u);
  const struct {
    uint8_t sta, status, reason;
    uint16_t aid;
  } events[] = {{peer, 1, 7, aid}, {40, 2, 3, 0}};
  for (const auto& e : events) {
    SCOPED_TRACE(e.sta);
    Packets ind = tdls_event(S, e.sta, e.status, e.reason);
    ASSERT_EQ(ind.size(), 1u);
    ASSERT_EQ(ind[0].size(), HAL_TDLS_IND_LEN);
    EXPECT_EQ(type_of(ind[0]), 202);
    EXPECT_EQ(ind[0][2] | ind[0][3] << 8, 0);  // version
    EXPECT_EQ(hal_bytes::ld32(ind[0].data() + 4), HAL_TDLS_IND_LEN);
    EXPECT_EQ(hal_bytes::ld16(ind[0].data() + 8), e.aid);
    EXPECT_EQ(hal_bytes::ld16(ind[0].data() + 10), e.sta);
    EXPECT_EQ(hal_bytes::ld16(ind[0].data() + 12), e.status);
    EXPECT_EQ(hal_bytes::ld16(ind[0].data() + 14), e.reason);
  }
  EXPECT_TRUE(tdls_event(S, 41, 1, 7).empty());
  EXPECT_TRUE(wlan_test::pools_full());
}

// The handlers' own results (teardown: 5 short, 6 bad station, else 0), the senders'
// results, and a send the host cannot take: 5 and the buffer given back.
FW_TEST(HalTdls, HandlerAndSenderResults) {
  ChRig S(chip);
  uint8_t peer = 255, ap = 255;
  add_peer(S, &peer, &ap);
  ASSERT_LT(peer, 41);
  const struct {
    uint32_t len;
    uint16_t sta;
    uint32_t result;
  } teardowns[] = {{9, 0, 5}, {10, 41, 6}, {10, 45, 6}, {10, peer, 0}, {12, 40, 0}};
  for (const auto& t : teardowns) {
    SCOPED_TRACE(t.len * 100 + t.sta);
    EXPECT_EQ(hand_to(S, halMsg_tdlsLinkTeardownReq, sized(200, t.len, t.sta)), t.result);
    Packets p = S.rig.apps.read_packets(S.rig.wlan);
    EXPECT_EQ(p.size(), t.result == 0 ? 1u : 0u);
  }
  EXPECT_EQ(hand_to(S, halMsg_tdlsLinkEstablishedReq, link_est(ap, 0, 0)), 0u);
  EXPECT_EQ(hand_to(S, halMsg_tdlsOffChannelSwitchReq, hal_msg(290, 45)), 0u);
  S.rig.apps.read_packets(S.rig.wlan);
  EXPECT_TRUE(wlan_test::pools_full());

  using Sender = uint32_t (*)(tHalMacContext*, uint16_t, uint32_t);
  const struct {
    Sender send;
    uint16_t type;
  } senders[] = {{halMsg_sendTdlsLinkEstablishedRsp, 199},
                 {halMsg_sendTdlsLinkTeardownRsp, 201},
                 {halMsg_tdlsOffChannelSwitchRsp, 291}};
  for (bool open : {true, false}) {
    if (!open) close_host(S);
    for (const auto& c : senders) {
      SCOPED_TRACE(c.type + (open ? 0 : 1000));
      uint32_t taken = 99;
      const uint32_t r = send_on_dirty_slot(S, HAL_TDLS_RSP_LEN, [&] { return c.send(S.pMac, 7, 9); }, &taken);
      EXPECT_EQ(r, open ? 0u : 5u);
      EXPECT_EQ(taken, 0u);  // written and freed, or refused and given back
      if (!open) continue;
      Packets p = S.rig.apps.read_packets(S.rig.wlan);
      ASSERT_EQ(p.size(), 1u);
      Msg want(HAL_TDLS_RSP_LEN, 0);  // every byte not filled is 0
      st16(want.data(), c.type);
      want[4] = HAL_TDLS_RSP_LEN, want[8] = 9, want[12] = 7;
      EXPECT_EQ(p[0], want);
    }
    // Every byte the indication does not fill reads 0.
    uint32_t taken = 99;
    uint32_t r = send_on_dirty_slot(S, HAL_TDLS_IND_LEN, [&] { return halMsg_SendTdlsInd(S.pMac, peer, 1, 2); }, &taken);
    EXPECT_EQ(r, open ? 0u : 5u);
    EXPECT_EQ(taken, 0u);
    Packets ind = S.rig.apps.read_packets(S.rig.wlan);
    if (open) {
      ASSERT_EQ(ind.size(), 1u);
      ASSERT_EQ(ind[0].size(), HAL_TDLS_IND_LEN);
      EXPECT_EQ(ind[0][2] | ind[0][3] << 8, 0);
    }
    S.rig.host.component([&] { r = halMsg_SendTdlsInd(S.pMac, 41, 1, 2); });
    EXPECT_EQ(r, 6u);
  }
}

}  // namespace
