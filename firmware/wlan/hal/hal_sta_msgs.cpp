// The station host messages: add and delete of the self station, configure and
// delete station (with the delete postponed until the deauthentication frame's
// acknowledgement), the EDCA update, and the reliable-multicast clean-up after a
// deletion. Also the helpers the life-cycle modules share.
#include <cstring>

#include "hal_cfg.h"
#include "hal_channel.h"
#include "hal_context.h"
#include "hal_core.h"
#include "hal_feat_caps.h"
#include "hal_ps.h"
#include "hal_internal.h"
#include "hal_life.h"
#include "hal_life_internal.h"
#include "hal_msg.h"
#include "hal_start_event.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "hal_callees.h"
#include "wmi_links.h"
#include "hal_lbp.h"
#include "wlan_pal.h"

using hal_bytes::ld16;
using hal_bytes::ld32;
using hal_bytes::st16;
using hal_bytes::st32;

namespace {

constexpr uint32_t kCfgDriverType = 34;
constexpr uint32_t kCfgMaxMpdus = 10;
constexpr uint8_t kBroadcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};


palTimer* g_delStaTimer;

void del_sta_timeout(void*, palTimer*) {
  tHalMacContext* pMac = halGetMacContext();
  pMac->hal.life.delStaTimerArmed = 0;
  if (!pMac->hal.deauthDeletePending) return;
  HAL_LOG(pMac, 2, "No acknowledgement for the deauthentication; deleting station %d", pMac->hal.deauthStaIdx);
  hal_HandleDeauthDisassocRspAckStatus(pMac, 1);
}

}  // namespace

// --- Shared helpers ---------------------------------------------------------------------

uint8_t halGetDriverTypeByte(tHalMacContext* pMac) { return static_cast<uint8_t>(halCfg_Value(pMac, kCfgDriverType)); }

bool hal_life::both_caps(uint32_t bit) {
  return halMsg_GetHostWlanFeatCaps(bit) != 0 && halMsg_GetFwWlanFeatCaps(bit) != 0;
}

// The extended fields are only there when the request has the extended length, which
// takes bit 2 on both sides: a version-1 request from a host without it is read short.
bool hal_life::extended_block(tHalMacContext* pMac) {
  return pMac->hal.life.lastMsgVersion == 1 && both_caps(2);
}

bool hal_life::host_mode(void) { return !WLANWMI_ShouldSendHalRsp || WLANWMI_ShouldSendHalRsp() != 0; }

void hal_life::snapshot_ampdu(tHalMacContext* pMac, uint8_t staIdx, uint32_t bits) {
  HAL_LOG(pMac, 4, "snapshot sta %d ampdu 0x%x", staIdx, bits);
  if (staIdx >= 16) return;
  // The thermal-mitigation backup record of the station: value, and taken.
  uint8_t* rec = pMac->hal.thermalBackups + 12 * staIdx;
  st32(rec, 1);
  st32(rec + 4, bits);
  st32(rec + 8, 1);
  pMac->hal.ampduReasonMask[staIdx] |= 1u << 3;
}

void hal_life::release_sta_sessions(tHalMacContext* pMac, uint8_t staIdx) {
  if (staIdx >= HAL_BA_STATIONS) return;
  const tHalBaStaState& s = pMac->hal.ba.sta[staIdx];
  const uint8_t tx = s.txBitmap, rx = s.rxBitmap;
  for (uint8_t tid = 0; tid < HAL_BA_TIDS; ++tid) {
    uint8_t del[4] = {staIdx, 0, tid, 1};
    if (tx >> tid & 1) baDelBASession(pMac, del);
    del[3] = 0;
    if (rx >> tid & 1) baDelBASession(pMac, del);
  }
  baReleaseStaSessions(pMac, staIdx);
}

uint32_t hal_life::send_status(tHalMacContext* pMac, uint16_t type, uint32_t len, uint32_t status,
                               const uint8_t* tail, uint32_t tailLen, const char* failed) {
  void* mem = nullptr;
  if (palAllocateCommandBuff(&mem, len) != 0 || !mem) {
    HAL_LOG(pMac, 2, "Memory Allocation Failed!");
    return 5;
  }
  auto* m = static_cast<uint8_t*>(mem);
  std::memset(m, 0, len);
  st16(m, type);
  st32(m + 4, len);
  if (len >= 12) st32(m + 8, status);
  if (tail && tailLen && 12 + tailLen <= len) std::memcpy(m + 12, tail, tailLen);
  const uint32_t r = halSendUmacMsg(pMac, m, len);
  if (r != 0) {
    halLog(pMac, 2, failed, __func__, __LINE__);
    palFreeCommandBuff(m);
  }
  return r;
}

// --- Self station -------------------------------------------------------------------------

uint32_t halMsg_AddStaSelf(tHalMacContext* pMac, void* msg, uint32_t len) {
  const auto* m = static_cast<const uint8_t*>(msg);
  uint32_t status = 0;
  uint8_t sta = 0, sig = 0;
  if (len == HAL_ADD_STA_SELF_OLD_LEN) {
    HAL_LOG(pMac, 4, "OLD HOST %d", len);
  } else if (len == HAL_ADD_STA_SELF_LEN) {
    HAL_LOG(pMac, 4, "NEW HOST %d", len);
  } else {
    HAL_LOG(pMac, 2, "INCOMPATIBLE SELF STA message length %d", len);
    status = 5;
  }
  if (status == 0 && !halIsStarted(pMac)) {
    HAL_LOG(pMac, 2, "ADD_STA_SELF before the HAL start");
    status = 5;
  }
  uint8_t mac[6] = {};
  if (status == 0) std::memcpy(mac, m + 8, 6);
  const uint32_t persona = len == HAL_ADD_STA_SELF_LEN ? ld32(m + 18) : 0;
  auto step = [&]() -> uint32_t {
    halSetBcnRateIdx(pMac, 8);
    halSetNonBcnRateIdx(pMac, 8);
    halSetMulticastRateIdx(pMac, 8);
    halTpe_SetMaxMpdusInAmpdu(pMac, halCfg_Value(pMac, kCfgMaxMpdus));
    halTpe_SetSelfStaEnable(pMac, 1);
    halTpe_SetTimingValue(pMac, pMac->hal.timing[0]);
    halTpe_SetSelfStaConstants(pMac);
    uint32_t r = halTable_GetStaId(pMac, 0, kBroadcast, mac, &sta, 0);
    if (r != 0) {
      HAL_LOG(pMac, 2, "halTable_GetStaId() failed: %d\n", r);
      return 5;
    }
    if (halTable_UpdateSelfStaRefCount(pMac, sta, 1) > 1) return 31;
    halTable_SetStaType(pMac, sta, 0);
    halTable_SetStaIface(pMac, sta, static_cast<uint8_t>(persona));
    HAL_LOG(pMac, 2, "Added self station index = %d\n", sta);
    const uint32_t band = halUtil_ClassifyChannel(pMac->hal.homeChannel);
    if ((r = halMsg_UpdateRateAndTPEDesc(pMac, sta, mac, band)) != 0) {
      HAL_LOG(pMac, 2, "Unable to update TPE");
      return r;
    }
    if ((r = halBmu_sta_enable_disable_control(pMac, sta, 1)) != 0) {
      HAL_LOG(pMac, 2, "Unable to update BMU");
      return r;
    }
    halTable_SetStaDpuIdx(pMac, sta, 0);
    halTable_SetStaBcastDpuIdx(pMac, sta, 0);
    halTable_SetStaBcastMgmtDpuIdx(pMac, sta, 0);
    pMac->hal.life.selfDpuIdx = 0;
    halDpu_GetSignature(pMac, 0, &sig);
    halMsg_addStaUpdateRPE(pMac, sta, 0);
    if (halRxp_AddEntry(pMac, sta, mac, 0, 0, 0, 0, 0, sig, sig, sig, halGetDriverTypeByte(pMac), 0, 0) != 0)
      return 5;
    if (pMac->hal.life.psBackupMask) halPS_RegBckupIndirectRegisters(pMac);
    halGetStaTableGetStaInfo(sta)->flags |= 0x40;
    if (slmSelfStaAdded) slmSelfStaAdded();
    if (Common_CxmHostReady) Common_CxmHostReady();
    return 0;
  };
  if (status == 0) status = step();
  palFreeCommandBuff(msg);
  if (!hal_life::host_mode()) {
    HAL_LOG(pMac, 2, "Don't send add self sta rsp to host %d", status);
    return status;
  }
  const uint8_t tail[3] = {sta, 0, sig};
  hal_life::send_status(pMac, 126, HAL_ADD_STA_SELF_RSP_LEN, status, tail, 3,
                        "%s: %d: WLAN_HAL_ADD_STA_SELF_RSP send Failed");
  return status;
}

void halMsg_SendDelStaSelfRsp(tHalMacContext* pMac, uint32_t status, const uint8_t* mac) {
  if (!hal_life::host_mode()) {
    if (WLANWMI_DelStaSelfRspHandler) WLANWMI_DelStaSelfRspHandler(pMac, status, mac);
    return;
  }
  hal_life::send_status(pMac, 128, HAL_DEL_STA_SELF_RSP_LEN, status, mac, 6,
                        "%s: %d: WLAN_HAL_DEL_STA_SELF_RSP send Failed!!!");
}

uint32_t halMsg_DelStaSelf(tHalMacContext* pMac, void* msg, uint32_t len) {
  const auto* m = static_cast<const uint8_t*>(msg);
  uint8_t mac[6] = {};
  uint32_t status = 5;
  if (len >= HAL_DEL_STA_SELF_LEN) {
    std::memcpy(mac, m + 8, 6);
    HAL_LOG(pMac, 2, "Del STA self %x %x %x %x %x %x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    uint8_t sta = 0, type = 255;
    status = halTable_FindStaidByAddr(pMac, mac, &sta);
    if (status != 0) {
      HAL_LOG(pMac, 2, "Invalid sta addr for delete\n");
    } else if (halTable_GetStaType(pMac, sta, &type) != 0 || type != 0) {
      // A station of another type is not the self station: refused, nothing changed.
      HAL_LOG(pMac, 2, "Invalid sta id %d", sta);
      status = 7;
    } else if (halTable_UpdateSelfStaRefCount(pMac, sta, 0) != 0) {
      status = 30;
    } else if (halBmu_sta_enable_disable_control(pMac, sta, 3) != 0) {
      status = 5;
    } else {
      const uint32_t rx = halRxp_DelEntry(pMac, mac);
      if (rx != 0) HAL_LOG(pMac, 2, "Failed at halRxp_DelEntry()  %X \n", rx);
      if (pMac->hal.life.psBackupMask) halPS_RegBckupIndirectRegisters(pMac);
      halMacRaStaDel(pMac, sta);
      status = halFW_DelStaReq(pMac, sta);
      if (status != 0) HAL_LOG(pMac, 2, "halFW_DelStaReq failed for station id %d", sta);
      halTable_ClearSta(pMac, sta);
    }
  }
  palFreeCommandBuff(msg);
  halMsg_SendDelStaSelfRsp(pMac, status, mac);
  return status;
}

// --- Configure and delete station ------------------------------------------------------------

namespace {

uint32_t cb_state_for(uint32_t channel, uint32_t width) {
  static const uint8_t k40lo[] = {36, 44, 52, 60, 100, 108, 116, 124, 132, 140, 149, 157};
  static const uint8_t k40hi[] = {40, 48, 56, 64, 104, 112, 120, 128, 136, 144, 153, 161};
  static const uint8_t k80[4][5] = {
      {36, 52, 100, 116, 149}, {40, 56, 104, 120, 153}, {44, 60, 108, 124, 157}, {48, 64, 112, 128, 161}};
  if (width == 1) {
    for (uint8_t c : k40lo)
      if (c == channel) return 1;
    for (uint8_t c : k40hi)
      if (c == channel) return 3;
    return 0;
  }
  if (width == 2) {
    for (uint32_t i = 0; i < 4; ++i)
      for (uint8_t c : k80[i])
        if (c == channel) return 7 + i;
  }
  return 0;
}

void send_config_sta_rsp(tHalMacContext* pMac, const tHalAddStaResult& r) {
  if (!hal_life::host_mode()) {
    if (WLANWMI_PeerConfigStaRspHandler) WLANWMI_PeerConfigStaRspHandler(pMac, &r);
    return;
  }
  hal_life::send_status(pMac, 13, HAL_CONFIG_STA_RSP_LEN, r.status, &r.staIdx, 8,
                        "%s: %d: WLAN_HAL_CONFIG_STA_RSP send Failed");
}

// The request a channel change holds until its continuation runs.
uint8_t* g_configStaMsg;

void config_sta_done(tHalMacContext* pMac, uint32_t, uint32_t status, uint16_t) {
  uint8_t* msg = g_configStaMsg;
  g_configStaMsg = nullptr;
  if (!msg) return;
  tHalAddStaResult r{};
  r.status = status;
  if (status != 0) {
    HAL_LOG(pMac, 2, "halChangeChannel() failed \n");
  } else {
    auto* p = reinterpret_cast<tHalStaParams*>(msg + 8);
    if (halMsg_AddStaHelper(pMac, p, &r) != 0) HAL_LOG(pMac, 2, "halMsg_AddStaHelper() failed \n");
  }
  pMac->hal.life.chanChangePending = 0;
  send_config_sta_rsp(pMac, r);
  palFreeCommandBuff(msg);
}

}  // namespace

uint32_t halMsg_ConfigSta(tHalMacContext* pMac, void* msg, uint32_t len) {
  auto* m = static_cast<uint8_t*>(msg);
  const uint32_t want = hal_life::both_caps(2) ? HAL_CONFIG_STA_REQ_EXT_LEN : HAL_CONFIG_STA_REQ_LEN;
  if (len != want || !halIsStarted(pMac)) {
    if (len != want)
      HAL_LOG(pMac, 2, "Incorrect message length %d", len);
    else
      HAL_LOG(pMac, 2, "CONFIG_STA before the HAL start");
    tHalAddStaResult r{};
    r.status = 5;
    send_config_sta_rsp(pMac, r);
    palFreeCommandBuff(msg);
    return 5;
  }
  pMac->hal.life.lastMsgVersion = ld16(m + 2);
  auto* p = reinterpret_cast<tHalStaParams*>(m + 8);
  const uint32_t context = 0;
  g_configStaMsg = m;
  if (p->staType != 4) {
    config_sta_done(pMac, context, 0, 0);
    return 0;
  }
  uint8_t bssIdx = HAL_NUM_BSSID;
  uint32_t status = 0;
  uint32_t width = p->txChannelWidthSet;
  if (halTable_FindBssidByAddr(pMac, p->bssId, &bssIdx) != 0) {
    HAL_LOG(pMac, 2, "halTable_FindBssidByAddr() fail\n");
    status = 5;
  } else if (hal_life::extended_block(pMac) && p->vhtTxChannelWidthSet > 1) {
    HAL_LOG(pMac, 2, "unsupported vhtTxChannelWidthSet %d", p->vhtTxChannelWidthSet);
    status = 5;
  } else if (hal_life::extended_block(pMac) && p->vhtTxChannelWidthSet == 1) {
    width = 2;
  }
  if (status == 0) {
    uint16_t channel = 0, cb = 0;
    halTable_GetBssTimingPair(pMac, bssIdx, &channel, &cb);
    const uint32_t cbState = cb_state_for(channel, width);
    if (halMsg_isChangeChannelReqd(pMac, static_cast<uint8_t>(channel), cbState)) {
      pMac->hal.life.chanChangePending = 1;
      if (halPhy_ChangeChannel(pMac, static_cast<uint8_t>(channel), 1, cbState, 1, config_sta_done, context, 0, bssIdx,
                               5) != 0)
        status = 5;
      else
        return 0;
    } else {
      HAL_LOG(pMac, 2, "halphy change channel call not reqd in config sta");
      config_sta_done(pMac, context, 0, 0);
      return 0;
    }
  }
  g_configStaMsg = nullptr;
  tHalAddStaResult r{};
  r.status = status;
  send_config_sta_rsp(pMac, r);
  palFreeCommandBuff(msg);
  return status;
}

void halMsg_SendDelStaRsp(tHalMacContext* pMac, uint32_t status, uint8_t staIdx) {
  hal_life::send_status(pMac, 15, HAL_DELETE_RSP_LEN, status, &staIdx, 1, "%s: %d: WLAN_HAL_DELETE_STA_RSP send Failed");
}

uint32_t halMsg_DelSta(tHalMacContext* pMac, void* msg, uint32_t len) {
  const auto* m = static_cast<const uint8_t*>(msg);
  tHalGroup& h = pMac->hal;
  if (len < HAL_DELETE_REQ_LEN) {
    palFreeCommandBuff(msg);
    halMsg_SendDelStaRsp(pMac, 5, 0);
    return 5;
  }
  uint8_t sta = m[8];
  palFreeCommandBuff(msg);
  if (h.deauthWaiting) {
    if (h.deauthDeletePending) {
      // One delete waits already: this one is refused, the first stays pending.
      halMsg_SendDelStaRsp(pMac, 5, sta);
      return 5;
    }
    HAL_LOG(pMac, 2, "\n Postpone Delaying del station id %d after receiving ack", sta);
    h.deauthDeletePending = 1;
    h.deauthStaIdx = sta;
    if (!g_delStaTimer) palTimerAlloc(&g_delStaTimer, 0, del_sta_timeout, nullptr);
    if (g_delStaTimer) {
      palTimerStart(g_delStaTimer, HAL_DEL_STA_ACK_TIMEOUT_US / 1000);
      h.life.delStaTimerArmed = 1;
    }
    return 0;
  }
  const uint32_t status = halMsg_DelStaHelper(pMac, &sta);
  if (status != 0) HAL_LOG(pMac, 2, "halMsg_DelStaHelper failed for station id %d", sta);
  halMsg_SendDelStaRsp(pMac, status, sta);
  halMsg_LbpDelSta(pMac, sta);
  return status;
}

// The acknowledgement entry completes the pending delete; its timer is not needed then.
void hal_life::cancel_del_sta_timer(tHalMacContext* pMac) {
  if (g_delStaTimer && pMac->hal.life.delStaTimerArmed) palTimerStop(g_delStaTimer);
  pMac->hal.life.delStaTimerArmed = 0;
}

// --- EDCA update ------------------------------------------------------------------------------

uint32_t halMsg_UpdateEdcaParams(tHalMacContext* pMac, void* msg, uint32_t len) {
  const auto* m = static_cast<const uint8_t*>(msg);
  uint32_t status = 5;
  if (len != HAL_UPD_EDCA_LEN) {
    HAL_LOG(pMac, 2, "Incorrect message length");
  } else if (!halIsStarted(pMac)) {
    // The start's WMM defaults would replace the parameters.
    HAL_LOG(pMac, 2, "UPD_EDCA_PARAMS before the HAL start");
  } else {
    const uint16_t bss = ld16(m + 8);
    if (bss >= HAL_NUM_BSSID || halTable_IsBssValid(pMac, static_cast<uint8_t>(bss)) != 0) {
      HAL_LOG(pMac, 2, "Invalid BSSindex %d\n", bss);
    } else {
      status = halMsg_updateEdcaParamHelper(pMac, static_cast<uint8_t>(bss), m + 10, m + 14, m + 18, m + 22);
      if (status != 0) HAL_LOG(pMac, 2, "halMsg_updateEdcaParamHelper() fail");
    }
  }
  palFreeCommandBuff(msg);
  hal_life::send_status(pMac, 37, HAL_STATUS_RSP_LEN, status, nullptr, 0,
                        "%s: %d: WLAN_HAL_UPD_EDCA_PARAMS_RSP send Failed");
  return status;
}

// --- Reliable-multicast clean-up -------------------------------------------------------------

void halMsg_LbpDelSta(tHalMacContext* pMac, uint8_t staIdx) {
  tHalLbpTables& s = gHalLbp;
  if (s.numXmitSessions != 0) {
    for (tHalLbpSession& t : s.xmitter) {
      if (t.state != 1 || t.leaderStaIdx != staIdx) continue;
      HAL_LOG(pMac, 2, "RMCAST Leader Deleted %u", staIdx);
      halLbp_DeleteBlackListLeader(pMac, staIdx);
      uint8_t leader[6] = {}, leaderSta = 0;
      tHalLbpLeaderSession& bl = pMac->hal.lbp;
      if (halMsg_LbpSuggestLeader(pMac, t.bssIdx, leader, &leaderSta, bl.blackList, bl.numBlistLeader) != 0) {
        HAL_LOG(pMac, 2, "RMCAST No new Leader candidate for %u", staIdx);
        std::memset(leader, 0, 6);
      } else {
        HAL_LOG(pMac, 2, "RMCAST new leader %x:%x:%x:%x:%x:%x", leader[0], leader[1], leader[2], leader[3], leader[4],
                leader[5]);
      }
      halMsg_LbpSendPickNewLeader(pMac, leader, &t);
      t.state = 0x20;
      std::memset(t.leaderMac, 0, 6);
      t.leaderStaIdx = 0;
      if (--s.numXmitSessions == 0) {
        halMsg_LeaderMonitorEnable(pMac, 0);
        halMsg_LbpSetBcastStaRates(pMac);
        halMsg_ConfigureBcastStaAckPolicy(pMac, 0);
        break;
      }
    }
  }
  if (s.numLeadSessions != 0) {
    for (tHalLbpSession& l : s.leader) {
      if (l.state != 1 || l.xmitterStaIdx != staIdx) continue;
      HAL_LOG(pMac, 2, "RMCAST Tranmitetr Deleted %u", staIdx);
      --s.numLeadSessions;
      l = tHalLbpSession{};
      if (s.numLeadSessions != 0)
        halMsg_LbpUpdateRmcastCtrl(pMac);
      else
        halRxp_DisableReliableMcast(pMac);
      break;
    }
  }
}
