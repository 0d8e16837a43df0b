// The remaining host messages and indications of the HAL family.
#include "hal_ind_msgs.h"

#include <cstring>

#include "hal_cfg.h"
#include "hal_channel.h"
#include "hal_context.h"
#include "hal_dpu.h"
#include "hal_bmu.h"
#include "hal_mtu.h"
#include "hal_rxp.h"
#include "hal_start_event.h"
#include "ptt.h"
#include "hal_feat_caps.h"
#include "hal_fw.h"
#include "hal_internal.h"
#include "hal_ps_offload.h"
#include "hal_life.h"
#include "hal_life_internal.h"
#include "hal_msg.h"
#include "hal_power_msgs.h"
#include "hal_pwrsave_links.h"
#include "hal_table.h"
#include "hal_util.h"
#include "hal_table_entries.h"
#include "hal_tpe.h"
#include "msg_const.h"
#include "hal_callees.h"
#include "scan_links.h"
#include "slm_links.h"
#include "wlan_pal.h"
#include "wlan_txpwr_mgr.h"
#include "wmi_links.h"

using hal_bytes::ld16;
using hal_bytes::ld32;
using hal_bytes::st16;
using hal_bytes::st32;

tHalIndState gHalInd;

namespace {

constexpr uint32_t kBdRateWord = 0x34;  // the descriptor's BD rate of class 1

uint32_t send(tHalMacContext* pMac, uint8_t* m, uint32_t len, const char* failed) {
  const uint32_t r = halSendUmacMsg(pMac, m, len);
  if (r != 0) {
    HAL_LOG(pMac, 2, "%s", failed);
    palFreeCommandBuff(m);
  }
  return r;
}

uint32_t send_status(tHalMacContext* pMac, uint16_t type, uint32_t status, const char* failed) {
  uint8_t* m = halUtil_NewHostMsg(pMac, type, 12);
  if (!m) return 28;
  st32(m + 8, status);
  return send(pMac, m, 12, failed);
}

bool wmi_active() { return WLANWMI_ShouldSendHalRsp && WLANWMI_ShouldSendHalRsp() == 0; }
bool bss_valid(tHalMacContext* pMac, uint8_t b) { return b < HAL_NUM_BSSID && halTable_IsBssValid(pMac, b) == 0; }

// Suspend (set) and resume (clear) of the routing reason and the offload flag's bit 7.
void suspend_bsses(tHalMacContext* pMac, bool suspend) {
  const bool offload = slmRouteIsOffloadInactive && slmRouteIsOffloadInactive() == 0;
  for (uint8_t b = 0; b < HAL_NUM_BSSID; ++b) {
    if (!bss_valid(pMac, b)) continue;
    uint32_t& f = gHalPowerParams.bss[b].offloadFlags;
    f = suspend ? (f & ~(1u << 7)) | (f >> 12 & 1) << 7 : f & ~(1u << 7);
    if (offload && Common_UpdateDpuRxRoutingBitmap)
      Common_UpdateDpuRxRoutingBitmap(b, HAL_SUSPEND_ROUTING_REASON, suspend ? 1 : 0);
  }
}

uint32_t set_rate(uint32_t word, uint32_t rate) { return (word & ~0x1ffu) | (rate & 0x1ff); }
// 1 Mb/s long preamble moves to 2 Mb/s: rate 0 to 1, 4 to 5.
uint32_t coex_rate(uint32_t rate) { return rate == 0 ? 1 : rate == 4 ? 5 : rate; }

}  // namespace

// --- Production test --------------------------------------------------------------------
uint32_t halMsg_SendProcessPttRsp(tHalMacContext* pMac, const uint8_t* area, uint32_t status) {
  uint8_t* m = halUtil_NewHostMsg(pMac, 71, HAL_PTT_RSP_LEN);
  if (!m) return 5;
  st32(m + 8, status);
  if (area) std::memcpy(m + 12, area, HAL_PTT_AREA);
  HAL_LOG(pMac, 3, "Sending WLAN_HAL_PROCESS_PTT_RSP : status %d", status);
  return send(pMac, m, HAL_PTT_RSP_LEN, "WLAN_HAL_PROCESS_PTT_RSP send Failed");
}

uint32_t halMsg_ProcessPttReq(tHalMacContext* pMac, void* msg, uint32_t len) {
  auto* m = static_cast<uint8_t*>(msg);
  if (len < 8) {
    HAL_LOG(pMac, 2, "PROCESS_PTT_REQ of %d bytes refused", len);
    halMsg_SendProcessPttRsp(pMac, nullptr, 5);
    palFreeCommandBuff(msg);
    return 5;
  }
  uint8_t* area = m + 8;
  if (len < HAL_PTT_REQ_LEN) {
    // The test module works on the whole area in place: a shorter request is handed
    // over as a zeroed area of full size holding what came.
    static uint8_t full[HAL_PTT_AREA];
    std::memset(full, 0, sizeof full);
    std::memcpy(full, m + 8, len - 8);
    area = full;
  }
  pttProcessMsg(pMac, area);
  halMsg_SendProcessPttRsp(pMac, area, 0);
  palFreeCommandBuff(msg);
  return 0;
}

// The production test's station (tx modes 1 and 2): the generator's frames leave as
// station 1, a self station at the band's test rates.
uint32_t halMsg_SetupFrameGenPeerSta(tHalMacContext* pMac) {
  const uint8_t sta = HAL_FRAME_GEN_STA;
  if (halTable_IsStaValid(pMac, sta) != 0) {
    HAL_LOG(pMac, 2, "halMsg_SetupFrameGenPeerSta: station %d not in the table", sta);
    return 7;
  }
  uint8_t bss = HAL_NUM_BSSID;
  if (halTable_GetBssIndexForSta(pMac, &bss, sta) != 0 || bss >= HAL_NUM_BSSID) bss = 0;
  halSetNonBcnRateIdx(pMac, 8);
  halTable_SetStaType(pMac, sta, 0);
  tHalStaParams p{};
  uint16_t def = 0, mcast = 0;
  halGetDefaultAndMulticastRates(pMac, halUtil_ClassifyChannel(pMac->hphy.curChannel), &def, &mcast);
  uint16_t second = halMTU_getMode(pMac, bss) == 1 ? 0 : 8;
  uint32_t linkState = 0;
  halTable_GetBssLinkState(pMac, bss, &linkState);
  if (linkState == 2 || linkState == 3) mcast = second = 8;
  halSetMulticastRateIdx(pMac, mcast);
  halSetNonBcnRateIdx2(pMac, second);
  halCfg_GetStaMac(pMac, p.staMac);
  std::memcpy(p.bssId, halBssTableGetBssInfo(bss)->bssid, 6);
  p.staIdx = sta;
  p.bssIdx = bss;
  p.staType = 0;
  const uint8_t role = halGetBssSystemRole(pMac, bss);
  uint32_t status = halTpe_addStaUpdateTPE(pMac, &p, role);
  if (status != 0) {
    HAL_LOG(pMac, 2, "halMsg_addStaUpdateTPE failed - %x", status);
    return status;
  }
  halBmu_sta_enable_disable_control(pMac, sta, 0);
  halTable_SetStaDpuIdx(pMac, sta, 0);
  halMsg_addStaUpdateRPE(pMac, sta, 0);
  uint8_t bc = 255, mg = 255, sig[3] = {};
  halTable_GetStaBcastDpuIdx(pMac, sta, &bc);
  halTable_GetStaBcastMgmtDpuIdx(pMac, sta, &mg);
  halDpu_GetSignature(pMac, 0, &sig[0]);
  halDpu_GetSignature(pMac, bc, &sig[1]);
  halDpu_GetSignature(pMac, mg, &sig[2]);
  status = halRxp_AddEntry(pMac, sta, p.staMac, 0, 0, 0, bc, mg, sig[0], sig[1], sig[2], halGetDriverTypeByte(pMac), 0,
                           0);
  if (status != 0) HAL_LOG(pMac, 2, "halRxp_addEntry failed, status = %x", status);
  return status;
}

// --- Responses and indications of other parts --------------------------------------------
void halMsg_SendBTAmpEventMesgRsp(tHalMacContext* pMac, uint32_t status) {
  send_status(pMac, 73, status, "WLAN_HAL_SIGNAL_BTAMP_EVENT_RSP send Failed");
}

void halMsg_SendDeleteStaContextInd(tHalMacContext* pMac, uint16_t aid, uint8_t staIdx, uint32_t reason,
                                    const uint8_t* staAddr, const uint8_t* bssAddr, const uint8_t* frame) {
  if (wmi_active()) {
    if (reason == 4) {
      if (WLANWMI_SendRxErrorInd) WLANWMI_SendRxErrorInd(pMac, bssAddr, staAddr, frame);
    } else if (WLANWMI_SendStaKickoutEvent) {
      WLANWMI_SendStaKickoutEvent(pMac, staAddr);
    }
    return;
  }
  uint8_t* m = halUtil_NewHostMsg(pMac, 67, HAL_DELETE_STA_CONTEXT_IND_LEN);
  if (!m) return;
  st16(m + 8, aid);
  st16(m + 10, staIdx);
  std::memcpy(m + 12, bssAddr, 6);
  std::memcpy(m + 18, staAddr, 6);
  st16(m + 24, static_cast<uint16_t>(reason));
  send(pMac, m, HAL_DELETE_STA_CONTEXT_IND_LEN, "WLAN_HAL_DELETE_STA_CONTEXT_IND send Failed");
}

uint32_t halMsg_SendCoexInd(tHalMacContext* pMac, uint32_t type, const uint32_t* params, tHalCoexSave* save) {
  if (wmi_active()) {
    // Bluetooth traffic start and stop go to the scan code; the aggregation requests
    // (4 off, 5 on) to the block-ack events with the MAC the parameters start with.
    if ((type == 2 || type == 3) && WLANWMI_Scan_BtCoexIndication)
      WLANWMI_Scan_BtCoexIndication(pMac, type == 2 ? 1 : 0);
    if ((type == 4 || type == 5) && WLANWMI_BA_BtCoexIndication) {
      uint16_t addr[3];
      std::memcpy(addr, params, sizeof addr);
      WLANWMI_BA_BtCoexIndication(pMac, type == 5 ? 1 : 0, addr);
    }
    return 0;
  }
  uint8_t* m = halUtil_NewHostMsg(pMac, 129, HAL_COEX_IND_LEN);
  if (!m) return 28;
  st32(m + 8, type);
  for (uint32_t i = 0; i < 4; ++i) st32(m + 12 + 4 * i, params[i]);
  static const msg_const_record kCoexTrace = {static_cast<uint16_t>(__LINE__), MSG_SSID_DFLT, MSG_LEGACY_HIGH,
                                              "Coex indication type %d params %x %x %x %x", "hal_ind_msgs"};
  msg_send_var(&kCoexTrace, 5, type, params[0], params[1], params[2], params[3]);
  const tHalBssEntry* b = halBssTableGetBssInfo(0);
  if ((type == 4 || type == 5) && bss_valid(pMac, 0) && halGetBssPersona(pMac, 0) == 1 && b) {
    const uint8_t sta = b->peerStaIdx;
    uint8_t desc[HAL_TPE_DESC_MAX];
    if (halTpe_ReadStaDesc(pMac, sta, desc) == 0) {
      uint32_t word = ld32(desc + kBdRateWord);
      bool changed = false;
      if (type == 4) {
        const uint32_t beacon = halGetBcnRateIdx(pMac), rate = word & 0x1ff;
        *save = {1, static_cast<uint16_t>(beacon), static_cast<uint16_t>(rate)};
        halSetBcnRateIdx(pMac, static_cast<uint16_t>(coex_rate(beacon)));
        uint8_t power = 0;
        wlanTxPwrMgr_GetMaxTxPwrIdxForRate(pMac, 0, coex_rate(rate), &power);
        word = (set_rate(word, coex_rate(rate)) & ~(0x1fu << 14)) | (power & 0x1fu) << 14;
        changed = true;
      } else if (save->saved) {
        // Only a type 4 saved the rates a type 5 restores.
        halSetBcnRateIdx(pMac, save->beaconRate);
        word = set_rate(word, save->descRate);
        halSetNonBcnRateIdx(pMac, save->descRate);
        save->saved = 0;
        changed = true;
      }
      if (changed) {
        st32(desc + kBdRateWord, word);
        halTpe_SetStaDesc(pMac, sta, desc);
        halTpe_UpdateBeacon(pMac, nullptr, 0, 0);
      }
    }
  }
  return send(pMac, m, HAL_COEX_IND_LEN, "WLAN_HAL_COEX_IND send Failed");
}

// --- P2P group-owner power save -----------------------------------------------------------
uint32_t halFW_SendP2pMsg(tHalMacContext* pMac, uint32_t kind, const void* data, uint32_t length) {
  uint8_t bss = 0;
  if (kind == 2 || kind == 4 || kind == 6) {
    const uint8_t persona = kind == 6 ? 2 : 3;
    bss = HAL_NUM_BSSID;
    for (uint8_t b = 0; b < HAL_NUM_BSSID && bss == HAL_NUM_BSSID; ++b)
      if (bss_valid(pMac, b) && halGetBssPersona(pMac, b) == persona) bss = b;
    if (bss == HAL_NUM_BSSID) {
      if (kind == 6)
        HAL_LOG(pMac, 2, "Trying to send RWLANFW_P2P_TSF_SYNCH_REQ But no P2P Client is available!!!");
      else
        HAL_LOG(pMac, 2,
                "Trying to send RWLANFW_P2P_UPDATE_GO_PS or RWLANFW_P2P_WAIT_FOR_SINGLE_NOABut no P2P Go is "
                "available!!!");
      return 5;
    }
  }
  void* mem = nullptr;
  const uint32_t r = palAllocateCommandBuff(&mem, HAL_P2P_MSG_LEN);
  if (r != PAL_STATUS_SUCCESS || !mem) {
    HAL_LOG(pMac, 2, "Memory Allocation Failed!!!");
    return r ? r : 4;
  }
  auto* m = static_cast<uint8_t*>(mem);
  std::memset(m, 0, HAL_P2P_MSG_LEN);
  const uint32_t n = length < HAL_P2P_RECORD ? length : HAL_P2P_RECORD;
  st16(m, static_cast<uint16_t>(kind));
  st16(m + 2, static_cast<uint16_t>(n));
  st32(m + 4, bss);
  if (data && n) std::memcpy(m + 8, data, n);
  uint8_t out[4] = {};
  if (slmP2pMsgHandler) slmP2pMsgHandler(m, HAL_P2P_MSG_LEN, out);
  palFreeCommandBuff(m);
  return 0;
}

uint32_t halFW_SetP2PGoPs(tHalMacContext* pMac, const uint8_t* body) {
  // The body from offset 8: opportunistic power save, CT window, NoA count, duration,
  // interval, single-NoA duration, power-save selection.
  const uint8_t opp = body[0] & 1, sel = body[18] & 7, count = body[5];
  const uint32_t ct = ld32(body + 1) & 0x7f, dur = ld32(body + 6), interval = ld32(body + 10);
  const uint32_t single = ld32(body + 14);
  uint8_t rec[HAL_P2P_RECORD] = {};
  uint32_t w0 = static_cast<uint32_t>(sel) << 29;
  if (sel == 4) w0 |= 1u << 28;
  st32(rec, w0);
  rec[7] = count;
  st32(rec + 8, dur);
  st32(rec + 12, interval);
  rec[23] = 1;
  st32(rec + 24, single);
  rec[39] = static_cast<uint8_t>(opp << 7 | ct);
  HAL_LOG(pMac, 3,
          "Sending message RWLANFW_P2P_UPDATE_GO_NOA to FW:                     NoA: PS Sel=%x OppPS=%x CtWindow=%x "
          "PNoA Duration=%d                     PNoA Interval=%d PNoACnt=%x SNoA Duration=%d\n",
          sel, opp, ct, dur, interval, count, single);
  return halFW_SendP2pMsg(pMac, 2, rec, HAL_P2P_RECORD);
}

uint32_t halMsg_SetP2PGoPsRsp(tHalMacContext* pMac, uint32_t status) {
  return send_status(pMac, 120, status, "WLAN_HAL_SET_P2P_GONOA_RSP send Failed");
}

uint32_t halMsg_SetP2PGoPsReq(tHalMacContext* pMac, void* msg, uint32_t len) {
  HAL_LOG(pMac, 3, "P2P set NOA REQ");
  uint32_t status = 5;
  if (len < HAL_P2P_GONOA_LEN)
    HAL_LOG(pMac, 2, "SET_P2P_GONOA_REQ of %d bytes refused", len);
  else
    status = halFW_SetP2PGoPs(pMac, static_cast<const uint8_t*>(msg) + 8);
  halMsg_SetP2PGoPsRsp(pMac, status);
  palFreeCommandBuff(msg);
  return status;
}

// --- Host suspend and resume -----------------------------------------------------------------
uint32_t halMsg_HostSuspendInd(tHalMacContext* pMac, void* msg, uint32_t len) {
  if (len < 12) {
    HAL_LOG(pMac, 2, "Host suspend indication of %d bytes refused", len);
    palFreeCommandBuff(msg);
    return 5;
  }
  const uint32_t setting = ld32(static_cast<const uint8_t*>(msg) + 8);
  HAL_LOG(pMac, 3, "halMsg_HostSuspendInd: host setting %d ", setting);
  halPS_SetMcastBcastFilter(pMac, setting, 1);
  halPS_UpdateHostSuspendFilters(pMac, 0);
  palFreeCommandBuff(msg);
  suspend_bsses(pMac, true);
  return 0;
}

uint32_t halMsg_HostResumeRsp(tHalMacContext* pMac, uint32_t status) {
  return send_status(pMac, 133, status, "WLAN_HAL_HOST_RESUME_RSP send Failed");
}

uint32_t halMsg_HostResumeReq(tHalMacContext* pMac, void* msg, uint32_t len) {
  const auto* q = static_cast<const uint8_t*>(msg);
  if (len < 9) {
    HAL_LOG(pMac, 2, "Host resume request of %d bytes refused", len);
    palFreeCommandBuff(msg);
    return 5;
  }
  if (Common_ClearPsRxStats) Common_ClearPsRxStats();
  HAL_LOG(pMac, 3, "halMsg_HostResumeReq: host setting %d ", q[8]);
  halPS_SetMcastBcastFilter(pMac, q[8], 0);
  halPS_UpdateHostSuspendFilters(pMac, 1);
  suspend_bsses(pMac, false);
  if (ld16(q + 2) != HAL_RESUME_INTERNAL && !wmi_active()) halMsg_HostResumeRsp(pMac, 0);
  palFreeCommandBuff(msg);
  return 0;
}

// --- DPU control (177) -----------------------------------------------------------------------
uint32_t halMsg_DpuControlReq(tHalMacContext* pMac, void* msg, uint32_t len) {
  const auto* q = static_cast<const uint8_t*>(msg);
  if (len < 15) {
    HAL_LOG(pMac, 2, "DPU control request of %d bytes refused", len);
    palFreeCommandBuff(msg);
    return 5;
  }
  gHalInd.dpuCtrlFlag = q[8];
  std::memcpy(pMac->hal.rxp.peerAddr, q + 9, 6);
  halDpu_SetControlBit15(pMac, q[8]);
  palFreeCommandBuff(msg);
  return 0;
}

// --- Link-manager jobs -------------------------------------------------------------------------
uint32_t halFW_HandleSetKeyDoneJob(void* params) {
  tHalMacContext* pMac = halGetMacContext();
  const auto* r = static_cast<const uint8_t*>(params);
  const uint8_t bss = r[8], enc = r[9];
  if (bss >= pMac->hal.bssTableSize || bss >= HAL_NUM_BSSID) return 0;
  halFW_SendConnectionEndMesg(pMac, bss);
  if (halGetBssSystemRole(pMac, bss) == 3) {
    uint8_t* k = gHalPowerParams.bss[bss].keyState;
    k[0] |= 1;
    k[1] = enc != 0 ? 1 : 0;
  }
  return 0;
}

// The link manager's scan-notification completion step (source, phase, sent, ignore,
// self station, peer station, status); the link manager sits above the HAL.
__attribute__((weak)) void slmScanJobHandler(uint32_t source, uint8_t phase, uint8_t sent, uint8_t ignore,
                                             uint8_t selfSta, uint8_t peerSta, uint8_t status);

uint32_t halFW_HandleScanJob(void* params) {
  const auto* r = static_cast<const uint8_t*>(params);
  if (slmScanJobHandler) slmScanJobHandler(ld32(r), r[7], r[8], r[6], r[4], r[5], r[9]);
  return 0;
}

uint32_t halFW_HandleNoAStartedJob(void* params) {
  tHalMacContext* pMac = halGetMacContext();
  const auto* r = static_cast<const uint8_t*>(params);
  uint8_t rec[16] = {};
  st16(rec, 532);
  st16(rec + 2, 16);
  st32(rec + 8, ld32(r));
  st32(rec + 12, ld32(r + 4));
  if (halMsg_GetHostWlanFeatCaps(7) == 1 && !gHalInd.noaStartMode)
    halPS_SendNoAStartIndToHost(pMac, rec);
  else
    halPS_HandleFwP2pNoAStarted(pMac, rec);
  return 0;
}
