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
  m[12] = 1;
  m[13] = offChannel;
  m[14] = 81;
  m[15] = 83;
  m[16] = 3;
  m[17] = 1, m[18] = 6, m[19] = 11, m[20] = 0xee;  // one byte past the count
  m[145] = 2;
  m[146] = 81, m[147] = 115, m[148] = 0xee;
  return m;
}

// The last TDLS command the link manager got: its type and data (from message offset 12).
const pending_slm_msg* tdls_cmd(const ChRig& S) { return S.slm_sent(RWLANFW_TDLS_CMD); }

FW_TEST(HalTdls, LinkTeardownAndSwitch) {
  ChRig S(chip);
  S.join();
  tHalMacContext* pMac = S.pMac;
  EXPECT_EQ(S.status(config_sta(kPeer, 4), 13, HAL_CONFIG_STA_RSP_LEN), 0u);
  uint8_t peer = 255, ap = 255;
  S.rig.host.component([&] {
    halTable_FindStaidByAddr(pMac, kPeer, &peer);
    halTable_GetStaIndexForBss(pMac, 0, &ap);
  });
  ASSERT_LT(peer, 41);

  struct Case {
    Msg req;
    uint32_t status;
    uint16_t sta;
  } refusals[] = {
      {link_est(peer, 0, 0, 177), 5, 0},
      {link_est(ap, 0, 0), 5, ap},  // not a TDLS peer
      {link_est(41, 0, 0), 6, 41},
  };
  for (const Case& c : refusals) {
    EXPECT_EQ(S.status(c.req, 199, HAL_TDLS_RSP_LEN), c.status) << c.sta;
    EXPECT_EQ(hal_bytes::ld16(S.last.data() + 12), c.sta);
  }

  // Off-channel allowed and supported: a pseudo BSS and the lists copied by their counts.
  halTdls.offChannelCapable = 1;
  pending_hal_calls.slm_kept = 0;
  EXPECT_EQ(S.status(link_est(peer, 0x25, 1), 199, HAL_TDLS_RSP_LEN), 0u);
  const pending_slm_msg* cmd = tdls_cmd(S);
  ASSERT_NE(cmd, nullptr);
  EXPECT_EQ(hal_bytes::ld16(cmd->body + 8), HAL_TDLS_CMD_LINK_EST_LEN);
  EXPECT_EQ(hal_bytes::ld16(cmd->body + 10), 1);
  const uint8_t* d = cmd->body + 12;
  EXPECT_EQ(hal_bytes::ld16(d + 10), peer);
  EXPECT_EQ(d[12], 1);
  EXPECT_EQ(d[13], 81);
  EXPECT_EQ(d[14], 83);
  EXPECT_EQ(d[15], 3);
  EXPECT_EQ(d[16 + 2], 11);
  EXPECT_EQ(d[16 + 3], 0);  // past the count: not copied
  const uint8_t pseudo = halTdls.peer[peer].pseudoBss;
  ASSERT_LT(pseudo, HAL_NUM_BSSID);
  EXPECT_EQ(halTable_IsBssValid(pMac, pseudo), 0u);
  // U-APSD byte 0x25: mask 5 in both nibbles, service period 1.
  EXPECT_EQ(halTdls.peer[peer].delEnbQidMask, halBmu_UapsdMaskToBmuBits(0x55));
  EXPECT_EQ(halTdls.peer[peer].trigEnbQidMask, halBmu_UapsdMaskToBmuBits(0x5));
  EXPECT_EQ(halTdls.peer[peer].maxSp, 1);

  // Teardown: type 2 and the pseudo BSS removed; a short one and 45 get no answer.
  pending_hal_calls.slm_kept = 0;
  Msg down = hal_msg(200, 10);
  st16(down.data() + 8, peer);
  EXPECT_EQ(S.status(down, 201, HAL_TDLS_RSP_LEN), 0u);
  cmd = tdls_cmd(S);
  ASSERT_NE(cmd, nullptr);
  EXPECT_EQ(hal_bytes::ld16(cmd->body + 10), 2);
  EXPECT_EQ(hal_bytes::ld16(cmd->body + 12 + 10), peer);
  EXPECT_NE(halTable_IsBssValid(pMac, pseudo), 0u);
  st16(down.data() + 8, 45);
  EXPECT_TRUE(S.send(down).empty());
  EXPECT_TRUE(S.send(hal_msg(200, 9)).empty());

  // Off-channel not allowed: the lists are ignored, no pseudo BSS.
  halTdls.offChannelCapable = 0;
  pending_hal_calls.slm_kept = 0;
  EXPECT_EQ(S.status(link_est(peer, 0, 1), 199, HAL_TDLS_RSP_LEN), 0u);
  cmd = tdls_cmd(S);
  ASSERT_NE(cmd, nullptr);
  EXPECT_EQ(cmd->body[12 + 12], 0);
  EXPECT_EQ(cmd->body[12 + 15], 0);
  EXPECT_EQ(halTdls.peer[peer].pseudoBss, 255);

  // Channel switch: type 3 with the request's bytes 10-13.
  Msg sw = hal_msg(290, HAL_TDLS_CHAN_SWITCH_LEN);
  st16(sw.data() + 8, peer);
  sw[10] = 1, sw[11] = 115, sw[12] = 36, sw[13] = 1;
  pending_hal_calls.slm_kept = 0;
  EXPECT_EQ(S.status(sw, 291, HAL_TDLS_RSP_LEN), 0u);
  cmd = tdls_cmd(S);
  ASSERT_NE(cmd, nullptr);
  EXPECT_EQ(hal_bytes::ld16(cmd->body + 10), 3);
  EXPECT_EQ(hal_bytes::ld16(cmd->body + 8), HAL_TDLS_CMD_CHAN_SWITCH_LEN);
  EXPECT_EQ(std::memcmp(cmd->body + 12 + 12, sw.data() + 10, 4), 0);
  st16(sw.data() + 8, ap);
  EXPECT_EQ(S.status(sw, 291, HAL_TDLS_RSP_LEN), 5u);
  Msg shortSw = hal_msg(290, 45);
  EXPECT_EQ(S.status(shortSw, 291, HAL_TDLS_RSP_LEN), 5u);

  // A link event of the peer: its queue cleaned, the indication with its association id.
  uint16_t aid = 0;
  S.rig.host.component([&] { aid = halGetStaTableGetStaInfo(peer)->assocId; });
  S.rig.host.component([&] {
    void* mem = nullptr;
    WCONN_Util_CommandBufferMalloc(12, &mem);
    auto* m = static_cast<uint8_t*>(mem);
    std::memset(m, 0, 12);
    st16(m, RWLANFW_FW2HOST_TDLS_IND);
    m[2] = 12;
    m[8] = peer, m[9] = 1, m[10] = 7;
    halHandleSlmMsg(pMac, m, 12);
  });
  chip.run_until_idle();
  Packets ind = S.rig.apps.read_packets(S.rig.wlan);
  ASSERT_EQ(ind.size(), 1u);
  ASSERT_EQ(ind[0].size(), HAL_TDLS_IND_LEN);
  EXPECT_EQ(type_of(ind[0]), 202);
  EXPECT_EQ(hal_bytes::ld16(ind[0].data() + 8), aid);
  EXPECT_EQ(hal_bytes::ld16(ind[0].data() + 10), peer);
  EXPECT_EQ(hal_bytes::ld16(ind[0].data() + 12), 1);
  EXPECT_EQ(hal_bytes::ld16(ind[0].data() + 14), 7);
}

}  // namespace
