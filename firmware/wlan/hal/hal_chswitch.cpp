// Channel switch (42) and its form with the requester (252): the PHY's channel
// change, then the transmit-power constraints of the BSS for the new channel.
#include "hal_chswitch.h"

#include <cstring>

#include "hal_channel.h"
#include "hal_context.h"
#include "hal_feat_caps.h"
#include "hal_internal.h"
#include "hal_life.h"
#include "hal_llstats.h"
#include "hal_msg.h"
#include "hal_mtu.h"
#include "hal_table.h"
#include "hal_tpe.h"
#include "hal_callees.h"
#include "wlan_pal.h"
#include "wlan_txpwr_mgr.h"
#include "wmi_links.h"
#include "../hwunits/hwunits_callees.h"

using hal_bytes::ld32;
using hal_bytes::st16;
using hal_bytes::st32;

namespace {

// A switch waiting for its channel change: the request and its body as a full record.
struct PendingSwitch {
  void* msg;
  uint8_t body[HAL_CH_SWITCH_BODY_LEN];
  uint32_t len;
};
PendingSwitch g_switch, g_switchV1;

constexpr uint32_t kConstraintMaxPower = 9;
constexpr uint32_t kR2PRates = 286;

uint8_t find_bss(tHalMacContext* pMac, const uint8_t* bssid, uint8_t channel) {
  uint8_t bssIdx = HAL_NUM_BSSID;
  if (halTable_FindBssidByAddr(pMac, bssid, &bssIdx) == 0 && bssIdx < HAL_NUM_BSSID) {
    HAL_LOG(pMac, 4, "halTable_FindBssidByAddr(). valid bssIdx : %d\n", bssIdx);
    return bssIdx;
  }
  bssIdx = HAL_NUM_BSSID;
  HAL_LOG(pMac, 2, "halTable_FindBssidByAddr() fail. Use invalid bssIdx : %d channel : %d\n", bssIdx, channel);
  return bssIdx;
}

// The regulatory limit, the maximum power as constraint 9, the rate-to-power table
// and the constraints for a known BSS; its management power into `power`.
uint32_t apply_bss_power(tHalMacContext* pMac, uint8_t bssIdx, const uint8_t* body, int8_t* power) {
  const uint8_t channel = body[0];
  const uint32_t cbState = ld32(body + 2);
  const int8_t maxPower = static_cast<int8_t>(body[7]);
  wlanTxPwrMgr_SetRegDomainLimitForChannel(pMac, bssIdx, channel, cbState);
  wlanTxPwrMgr_SetConstraintPerBss(pMac, kConstraintMaxPower, bssIdx, maxPower);
  HAL_LOG(pMac, 3, "Channel Switch: SetConstraint(BSSIDX = %d, Power(dBm) = %d)", bssIdx, maxPower);
  const uint32_t status = wlanTxPwrMgr_CreateR2PTable(pMac, 2, 0, kR2PRates, 0, 1, 0);
  wlanTxPwrMgr_ApplyConstraintsToBSS(pMac, bssIdx);
  *power = wlanTxPwrMgr_ReturnTxMgmtPwr(pMac, bssIdx);
  return status;
}

uint8_t* new_rsp(tHalMacContext* pMac, uint16_t type, uint32_t len, const tHalSwitchChannelRsp* rsp) {
  void* mem = nullptr;
  if (palAllocateCommandBuff(&mem, len) != PAL_STATUS_SUCCESS || !mem) {
    HAL_LOG(pMac, 2, "Memory Allocation Failed!");
    return nullptr;
  }
  auto* m = static_cast<uint8_t*>(mem);
  std::memset(m, 0, len);
  st16(m, type);
  st32(m + 4, len);
  st32(m + 8, rsp->status);
  m[12] = rsp->channel;
  m[13] = static_cast<uint8_t>(rsp->txMgmtPower);
  return m;
}

void switch_done(tHalMacContext* pMac, uint32_t, uint32_t status, uint16_t) {
  PendingSwitch p = g_switch;
  g_switch = {};
  if (!p.msg) return;
  tHalSwitchChannelRsp rsp{};
  rsp.channel = p.body[0];
  if (status != 0) {
    HAL_LOG(pMac, 2, "halChangeChannel to CH %d failed", p.body[0]);
    rsp.status = status;
  } else {
    if (halMsg_PostChannelSwitchHelper(pMac, p.body, &rsp) != 0)
      HAL_LOG(pMac, 2, "halMsg_PostChannelSwitchHelper failed");
    // The full form carries the power in force back in its request.
    if (p.len == HAL_CH_SWITCH_LEN) static_cast<uint8_t*>(p.msg)[14] = static_cast<uint8_t>(rsp.txMgmtPower);
  }
  halMsg_SendHalSwitchChannelRsp(pMac, &rsp);
  palFreeCommandBuff(p.msg);
}

void switch_v1_done(tHalMacContext* pMac, uint32_t, uint32_t status, uint16_t) {
  PendingSwitch p = g_switchV1;
  g_switchV1 = {};
  if (!p.msg) return;
  tHalSwitchChannelRsp rsp{};
  rsp.channel = p.body[0];
  if (status != 0) {
    HAL_LOG(pMac, 2, "halChangeChannel to CH %d failed", p.body[0]);
    rsp.status = status;
  } else if (halMsg_PostChannelSwitchV1Helper(pMac, p.body, &rsp) != 0) {
    HAL_LOG(pMac, 2, "halMsg_PostChannelSwitchHelper failed");
  }
  rsp.source = ld32(p.body + 20);
  halMsg_SendHalSwitchChannelV1Rsp(pMac, &rsp);
  palFreeCommandBuff(p.msg);
}

void refuse(tHalMacContext* pMac, void* msg, uint32_t status, uint8_t channel, bool v1, uint32_t source) {
  tHalSwitchChannelRsp rsp{};
  rsp.status = status;
  rsp.channel = channel;
  rsp.source = source;
  if (v1)
    halMsg_SendHalSwitchChannelV1Rsp(pMac, &rsp);
  else
    halMsg_SendHalSwitchChannelRsp(pMac, &rsp);
  if (msg) palFreeCommandBuff(msg);
}

}  // namespace

uint32_t halMsg_ChannelSwitch(tHalMacContext* pMac, void* msg, uint32_t len) {
  auto* m = static_cast<uint8_t*>(msg);
  if (len != HAL_CH_SWITCH_LEN && len != HAL_CH_SWITCH_SHORT_LEN) {
    HAL_LOG(pMac, 2, "Incorrect message length = %d", len);
    refuse(pMac, msg, 5, 0, false, 0);
    return 0;
  }
  // One switch waits for its channel change at a time; a second would lose the first.
  if (g_switch.msg) {
    HAL_LOG(pMac, 2, "ChannelSwitch while the previous one waits for its channel");
    refuse(pMac, msg, 5, m[8], false, 0);
    return 0;
  }
  // The body as a full record: the older form has no maximum power (127, no limit)
  // and no addresses.
  PendingSwitch p{};
  p.msg = msg;
  p.len = len;
  std::memcpy(p.body, m + 8, len - 8);
  if (len == HAL_CH_SWITCH_SHORT_LEN) p.body[7] = 127;
  const uint8_t channel = p.body[0];
  const uint32_t cbState = ld32(p.body + 2);
  uint8_t bssIdx = find_bss(pMac, p.body + 14, channel);
  HAL_LOG(pMac, 3, "ChannelSwitch to CH %d cbState %d)", channel, cbState);
  if (pMac->hal.hostHalVersion <= 0x200) pMac->hal.localPowerConstraint = p.body[1];
  halChanStats_MoveTo(channel, cbState);
  g_switch = p;
  const uint32_t r = halPhy_ChangeChannel(pMac, channel, 0, cbState, 1, switch_done, 0, 0, bssIdx, 1);
  if (r != 0) {
    HAL_LOG(pMac, 2, "halChangeChannelto CH %d fail", channel);
    g_switch = {};
    refuse(pMac, msg, r, channel, false, 0);
    return 0;
  }
  if (halMsg_GetHostWlanFeatCaps(0)) {
    const uint8_t* b = p.body + 14;
    HAL_LOG(pMac, 4, "bssid %x %x %x %x %x %x\n", b[0], b[1], b[2], b[3], b[4], b[5]);
    bssIdx = find_bss(pMac, b, channel);
  } else {
    bssIdx = 0;
  }
  halMTU_updateTimingParams(pMac, halMTU_getMode(pMac, bssIdx), bssIdx);
  return 0;
}

uint32_t halMsg_PostChannelSwitchHelper(tHalMacContext* pMac, uint8_t* body, tHalSwitchChannelRsp* rsp) {
  rsp->channel = body[0];
  if (pMac->hal.hostHalVersion <= 0x200) {
    rsp->status = 0;
    rsp->txMgmtPower = static_cast<int8_t>(body[6]);
    return 0;
  }
  uint8_t bssIdx = HAL_NUM_BSSID;
  int8_t power = 0;
  uint32_t status = 0;
  if (halTable_FindBssidByAddr(pMac, body + 14, &bssIdx) != 0 || bssIdx >= HAL_NUM_BSSID) {
    HAL_LOG(pMac, 3, "Not a valid BSS IDX");
    uint16_t rate = halGetNonBcnRateIdx(pMac);
    const uint16_t others[2] = {halGetNonBcnRateIdx2(pMac), pMac->hal.life.mcastRateIdx};
    for (uint16_t o : others) rate = o < rate ? o : rate;
    uint8_t powerIdx = 0;
    wlanTxPwrMgr_GetMaxTxPwrIdxForRate(pMac, HAL_NUM_BSSID, rate, &powerIdx);
    uint8_t self = 255;
    if (halTable_FindStaidByAddr(pMac, body + 8, &self) == 0)
      halTpe_UpdateStaDescForChannel(pMac, self, 3, powerIdx);
    const int8_t maxPower = static_cast<int8_t>(body[7]), mgmt = wlanTxPwrMgr_ReturnTxMgmtPwr(pMac, HAL_NUM_BSSID);
    power = maxPower < mgmt ? maxPower : mgmt;
  } else {
    wlanTxPwrMgr_ResetAllConstraintsPerBSS(pMac, bssIdx);
    HAL_LOG(pMac, 3, "TVK: Per Bss constraints for Bss:%d reset", bssIdx);
    status = apply_bss_power(pMac, bssIdx, body, &power);
  }
  body[6] = static_cast<uint8_t>(power);
  rsp->status = status;
  rsp->txMgmtPower = power;
  return status;
}

void halMsg_SendHalSwitchChannelRsp(tHalMacContext* pMac, const tHalSwitchChannelRsp* rsp) {
  if (WLANWMI_ShouldSendHalRsp && WLANWMI_ShouldSendHalRsp() == 0) {
    if (WLANWMI_VdevRestartRspHandler) WLANWMI_VdevRestartRspHandler(pMac, rsp->status);
    return;
  }
  uint8_t* m = new_rsp(pMac, 43, HAL_CH_SWITCH_RSP_LEN, rsp);
  if (!m) return;
  HAL_LOG(pMac, 3, "Sending WLAN_HAL_CH_SWITCH_RSP : status %d ", rsp->status);
  if (halSendUmacMsg(pMac, m, HAL_CH_SWITCH_RSP_LEN) != 0) palFreeCommandBuff(m);
}

uint32_t halMsg_ChannelSwitchV1(tHalMacContext* pMac, void* msg, uint32_t len) {
  auto* m = static_cast<uint8_t*>(msg);
  if (len != HAL_CH_SWITCH_V1_LEN) {
    HAL_LOG(pMac, 2, "Incorrect message length: %d", len);
    refuse(pMac, msg, 5, 0, true, 0);
    return 0;
  }
  const uint32_t source = ld32(m + 28);
  if (g_switchV1.msg) {
    HAL_LOG(pMac, 2, "ChannelSwitch while the previous one waits for its channel");
    refuse(pMac, msg, 5, m[8], true, source);
    return 0;
  }
  PendingSwitch p{};
  p.msg = msg;
  p.len = len;
  std::memcpy(p.body, m + 8, HAL_CH_SWITCH_BODY_LEN);
  const uint8_t channel = p.body[0];
  const uint32_t cbState = ld32(p.body + 2);
  const uint8_t bssIdx = find_bss(pMac, p.body + 14, channel);
  HAL_LOG(pMac, 3, "ChannelSwitch to CH %d cbState %d source: %d", channel, cbState, source);
  if (pMac->hal.hostHalVersion <= 0x200) pMac->hal.localPowerConstraint = p.body[1];
  g_switchV1 = p;
  const uint32_t r = halPhy_ChangeChannel(pMac, channel, 0, cbState, 1, switch_v1_done, 0, 0, bssIdx, source);
  if (r != 0) {
    HAL_LOG(pMac, 2, "halChangeChannelto CH %d fail", channel);
    g_switchV1 = {};
    refuse(pMac, msg, r, channel, true, source);
  }
  return 0;
}

uint32_t halMsg_PostChannelSwitchV1Helper(tHalMacContext* pMac, uint8_t* body, tHalSwitchChannelRsp* rsp) {
  const uint32_t source = ld32(body + 20);
  rsp->channel = body[0];
  rsp->status = 0;
  if (source != 3) {
    HAL_LOG(pMac, 3, "param->channelSwitchSrc: %d ", source);
    return 0;
  }
  uint8_t bssIdx = HAL_NUM_BSSID;
  if (halTable_FindBssidByAddr(pMac, body + 14, &bssIdx) != 0 || bssIdx >= HAL_NUM_BSSID) {
    rsp->status = 5;
    return 5;
  }
  int8_t power = 0;
  apply_bss_power(pMac, bssIdx, body, &power);
  rsp->txMgmtPower = power;
  halMTU_updateTimingParams(pMac, halMTU_getMode(pMac, bssIdx), bssIdx);
  uint8_t ac[4][4] = {};
  const tHalEdcaRecord* e = halMsg_GetBssEdca(bssIdx);
  for (uint32_t i = 0; i < 4 && e; ++i) {
    ac[i][0] = e[i].aciAifsn;
    ac[i][1] = e[i].cw;
    st16(ac[i] + 2, e[i].txop);
  }
  rsp->status = halMsg_updateEdcaParamHelper(pMac, bssIdx, ac[0], ac[1], ac[2], ac[3]);
  return rsp->status;
}

void halMsg_SendHalSwitchChannelV1Rsp(tHalMacContext* pMac, const tHalSwitchChannelRsp* rsp) {
  uint8_t* m = new_rsp(pMac, 253, HAL_CH_SWITCH_V1_RSP_LEN, rsp);
  if (!m) return;
  st32(m + 20, rsp->source);
  HAL_LOG(pMac, 3, "Sending WLAN_HAL_CH_SWITCH_V1_RSP : status %d ", rsp->status);
  if (halSendUmacMsg(pMac, m, HAL_CH_SWITCH_V1_RSP_LEN) != 0) {
    HAL_LOG(pMac, 2, "WLAN_HAL_CH_SWITCH_RSP send fail");
    palFreeCommandBuff(m);
  }
}

uint32_t halMsg_PendingChannelSwitches(void) { return (g_switch.msg ? 1u : 0u) + (g_switchV1.msg ? 1u : 0u); }
