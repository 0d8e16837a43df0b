// The join and link-state requests: the BSS's link state with its receive
// filter and link-manager notification, and the join's channel change.
#include <cstring>

#include "hal_channel.h"
#include "hal_chswitch.h"
#include "hal_context.h"
#include "hal_fw.h"
#include "hal_internal.h"
#include "hal_ind_msgs.h"
#include "hal_link_msgs.h"
#include "hal_life.h"
#include "hal_llstats.h"
#include "hal_msg.h"
#include "hal_table.h"
#include "hal_callees.h"
#include "slm_links.h"
#include "wlan_pal.h"

using hal_bytes::ld32;
using hal_bytes::st16;
using hal_bytes::st32;

namespace {

uint32_t filter_mode(uint32_t state, bool* ok) {
  *ok = true;
  switch (state) {
    case 0: return 0;
    case 1: return 0x2;
    case 2: return 0x4;
    case 3: return 0x8;
    case 4: return 0x80;
    case 5: return 0x100;
    case 6: return 0x200;
    case 7: return 0x400;
    case 10: return 0x1;
    case 14: return 0x8000;
    case 15: return 0x10000;
    default: *ok = false; return 0;
  }
}

uint32_t send_status_rsp(tHalMacContext* pMac, uint16_t type, uint32_t len, uint32_t status, int8_t power) {
  void* mem = nullptr;
  if (palAllocateCommandBuff(&mem, len) != PAL_STATUS_SUCCESS || !mem) {
    HAL_LOG(pMac, 2, "Memory Allocation Failed!!!");
    return 5;
  }
  auto* m = static_cast<uint8_t*>(mem);
  std::memset(m, 0, len);
  st16(m, type);
  st32(m + 4, len);
  st32(m + 8, status);
  if (len > 12) m[12] = static_cast<uint8_t>(power);
  uint32_t r = halSendUmacMsg(pMac, m, len);
  if (r != 0) palFreeCommandBuff(m);
  return r;
}

// A join request kept until its channel change completes.
struct JoinRequest {
  uint8_t* msg;
  uint32_t len;
};
JoinRequest g_join;

void join_done(tHalMacContext* pMac, uint32_t, uint32_t status, uint16_t) {
  uint8_t* m = g_join.msg;
  if (!m) return;
  int8_t power = 0;
  if (status != 0) {
    HAL_LOG(pMac, 2, "halChangeChannel to CH %d failed", m[14]);
  } else {
    // The channel-switch record: channel, local power constraint, bonding state,
    // power in force, maximum power, own MAC, BSSID.
    uint8_t record[HAL_CH_SWITCH_BODY_LEN] = {};
    record[0] = m[14];
    std::memcpy(record + 2, m + 22, 4);
    if (pMac->hal.hostHalVersion > 512) {
      record[7] = g_join.len > 30 ? m[30] : 0;
      std::memcpy(record + 8, m + 15, 6);
      std::memcpy(record + 14, m + 8, 6);
    } else {
      record[1] = m[21];
    }
    tHalSwitchChannelRsp rsp{};
    status = halMsg_PostChannelSwitchHelper(pMac, record, &rsp);
    if (status != 0) HAL_LOG(pMac, 2, "halMsg_PostChannelSwitchHelper failed");
    power = rsp.txMgmtPower;
    if (pMac->hal.hostHalVersion <= 512) power = 0;
  }
  send_status_rsp(pMac, 21, 13, status, power);
  g_join.msg = nullptr;
  palFreeCommandBuff(m);
}

}  // namespace

uint32_t halMsg_handleBssLinkState(tHalMacContext* pMac, uint32_t linkState, const uint8_t* bssid, uint8_t bssIdx,
                                   uint8_t selfStaIdx) {
  bool ok = false;
  uint32_t mode = filter_mode(linkState, &ok);
  if (!ok) {
    HAL_LOG(pMac, 2, "Invalid state %d ", linkState);
    return 5;
  }
  if (linkState == 14 || linkState == 15) halFW_SendP2pMsg(pMac, 1, nullptr, 0);
  halRxp_setBssRxpFilterMode(pMac, mode, bssid, bssIdx, selfStaIdx);
  if (mcc_StoreBssRxpMode) mcc_StoreBssRxpMode(bssIdx);
  switch (linkState) {
    case 0: {
      halFW_SendConnectionStatusMesg(pMac, 0, bssIdx);
      if (bssIdx != 0xff) {
        uint32_t r = halTable_ClearBss(pMac, bssIdx);
        if (r != 0) HAL_LOG(pMac, 2, "halTable_ClearBss() fail (error 0x%x, bss %d)\n", r, bssIdx);
      }
      break;
    }
    case 1:
      if (bssIdx == 0xff) {
        uint32_t r = halTable_GetBssIndex(pMac, bssid, &bssIdx);
        if (r != 0) HAL_LOG(pMac, 2, "halTable_GetBssIndex failed (error %d)", r);
      }
      break;
    case 2: halFW_SendConnectionStatusMesg(pMac, 2, bssIdx); break;
    case 14:
    case 15:
      if (bssIdx >= 2) {
        HAL_LOG(pMac, 2, "Invalid BSSID %d ", bssIdx);
        bssIdx = 0;
      }
      halFW_SendConnectionStatusMesg(pMac, linkState, bssIdx);
      break;
    default: break;
  }
  if (bssIdx < pMac->hal.bssTableSize) halMsg_storeBssLinkState(pMac, linkState, bssIdx);
  return 0;
}

uint32_t halMsg_ProcessSetLinkState(tHalMacContext* pMac, uint32_t linkState, const uint8_t* bssid,
                                    const uint8_t* ownMac) {
  uint8_t bssIdx = 0xff, staIdx = 255;
  if (halTable_FindBssidByAddr(pMac, bssid, &bssIdx) != 0) bssIdx = 0xff;
  if (halTable_FindStaidByAddr(pMac, ownMac, &staIdx) != 0) staIdx = 255;
  return halMsg_handleBssLinkState(pMac, linkState, bssid, bssIdx, staIdx);
}

uint32_t halMsg_SetLinkState(tHalMacContext* pMac, void* msg, uint32_t len) {
  const auto* m = static_cast<const uint8_t*>(msg);
  uint32_t status = 5;
  if (len == 24) {
    halMsg_ProcessSetLinkState(pMac, ld32(m + 14), m + 8, m + 18);
    status = 0;
  }
  send_status_rsp(pMac, 45, 12, status, 0);
  palFreeCommandBuff(msg);
  return status;
}

const void* halMsg_PendingJoin(void) { return g_join.msg; }

uint32_t halMsg_JoinReq(tHalMacContext* pMac, void* msg, uint32_t len) {
  auto* m = static_cast<uint8_t*>(msg);
  uint32_t linkState = 1;
  if (len == 31) {
    linkState = ld32(m + 26);
  } else if (len == 30) {
    HAL_LOG(pMac, 2, "Old Message used by Host.");
  }
  if ((len != 30 && len != 31) || (linkState != 1 && linkState != 5)) {
    if (len == 31) HAL_LOG(pMac, 2, "Invalid LinkState received in JOIN_REQ linkState:%d", linkState);
    send_status_rsp(pMac, 21, 13, 5, 0);
    palFreeCommandBuff(msg);
    return 5;
  }
  // One join at a time: a second one while the first still waits for its channel
  // change would overwrite the kept request and lose its buffer.
  if (g_join.msg) {
    HAL_LOG(pMac, 2, "JOIN_REQ while a join waits for its channel change");
    send_status_rsp(pMac, 21, 13, 5, 0);
    palFreeCommandBuff(msg);
    return 5;
  }
  halMsg_ProcessSetLinkState(pMac, linkState, m + 8, m + 15);
  if (pMac->hal.hostHalVersion <= 512) pMac->hal.localPowerConstraint = m[21];
  const uint8_t channel = m[14];
  const uint32_t cbState = ld32(m + 22);
  uint8_t bssid[6];
  std::memcpy(bssid, m + 8, 6);  // the request may be answered and freed below
  uint32_t r = 20;
  g_join = {m, len};
  if (halMsg_isChangeChannelReqd(pMac, channel, cbState))
    r = halPhy_ChangeChannel(pMac, channel, 1, cbState, 1, join_done, 0, 0, 2, 6);
  if (r == 20) {
    join_done(pMac, 0, 0, 0);
  } else if (r != 0) {
    HAL_LOG(pMac, 2, "halChangeChannelto CH %d fail", channel);
    g_join.msg = nullptr;
    send_status_rsp(pMac, 21, 13, 5, 0);
    palFreeCommandBuff(msg);
    return 5;
  }
  halChanStats_MoveTo(channel, cbState);
  halRxp_ResetJoinFilterRegs(pMac, 0);
  uint8_t bssIdx = 2;
  if (halTable_FindBssidByAddr(pMac, bssid, &bssIdx) == 0) {
    HAL_LOG(pMac, 4, "Send pre assoc notification");
    halFW_SendConnectionStatusMesg(pMac, 1, bssIdx);
  }
  return 0;
}
