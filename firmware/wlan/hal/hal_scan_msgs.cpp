// The scan messages. Init scan holds transmission and asks the link manager to leave
// the channel; each start scan moves the radio to one channel; finish scan flushes
// the self stations' management queue, returns to the operating channel and asks
// the link manager to resume. Every channel change feeds the channel-time
// statistics.
#include "hal_scan_msgs.h"

#include <cstring>

#include "hal_bmu.h"
#include "hal_cfg.h"
#include "hal_channel.h"
#include "hal_pwrsave_links.h"
#include "hal_clock.h"
#include "hal_context.h"
#include "hal_fw.h"
#include "hal_internal.h"
#include "hal_ps_offload.h"
#include "hal_llstats.h"
#include "hal_msg.h"
#include "hal_mtu.h"
#include "hal_rxp.h"
#include "hal_table.h"
#include "hal_callees.h"
#include "scan_links.h"
#include "slm_links.h"
#include "wlan_pal.h"
#include "wlan_txpwr_mgr.h"
#include "wlan_util_io.h"

using hal_bytes::ld16;
using hal_bytes::ld32;
using hal_bytes::st16;
using hal_bytes::st32;

tHalScanState gHalScan = {HAL_STATE_SCAN_DONE, 0, 0, 0, nullptr, nullptr};
uint8_t bOffloadedScanInProgress;

namespace {

constexpr uint32_t kRegQueueCtrl = 0xfb08008c;  // bit 25 during the flush
constexpr uint32_t kRegQueueCtrl2 = 0xfb0800f0;  // bit 2 cleared during the flush
constexpr uint32_t kMgmtQueue = 10;

void free_msg(void* msg) {
  if (msg) palFreeCommandBuff(msg);
}

uint32_t send_status(tHalMacContext* pMac, uint16_t type, uint32_t status, const char* name) {
  void* mem = nullptr;
  if (palAllocateCommandBuff(&mem, 12) != PAL_STATUS_SUCCESS || !mem) {
    HAL_LOG(pMac, 2, "Memory Allocation Failed!");
    return 5;
  }
  auto* m = static_cast<uint8_t*>(mem);
  std::memset(m, 0, 12);
  st16(m, type);
  st32(m + 4, 12);
  st32(m + 8, status);
  const uint32_t r = halSendUmacMsg(pMac, m, 12);
  if (r != 0) {
    HAL_LOG(pMac, 2, "%s send Failed", name);
    palFreeCommandBuff(m);
  }
  return r;
}

// The firmware request's fields from an init (finish = false) or finish request.
tHalFwScanParams scan_params(const uint8_t* m, bool finish) {
  tHalFwScanParams p{};
  p.scanMode = ld32(m + 8);
  const uint32_t at = finish ? 17 : 12;
  std::memcpy(p.bssid, m + at, 6);
  p.notifyBss = m[at + 6];
  p.frameType = m[at + 7];
  p.frameLength = m[at + 8];
  std::memcpy(p.frameHeader, m + at + 9, 24);
  p.bssIdx[0] = m[at + 33];
  p.bssIdx[1] = m[at + 34];
  p.activeBssCnt = m[at + 35];
  return p;
}

// A request that names BSSs to resolve must name valid ones, and its frame header
// is at most the 24 bytes it carries.
bool scan_params_ok(tHalMacContext* pMac, const tHalFwScanParams& p) {
  if (!p.notifyBss) return true;
  if (p.frameLength > 24) {
    HAL_LOG(pMac, 2, "Invalid frameLength %d", p.frameLength);
    return false;
  }
  const uint32_t n = p.activeBssCnt < 2 ? p.activeBssCnt : 2;
  for (uint32_t i = 0; i < n; ++i) {
    if (p.bssIdx[i] >= HAL_NUM_BSSID || halTable_IsBssValid(pMac, p.bssIdx[i]) != 0) {
      HAL_LOG(pMac, 2, "Invalid bssIdx %d", p.bssIdx[i]);
      return false;
    }
  }
  return true;
}

void take_source(tHalMacContext* pMac, uint32_t source) {
  if (gHalScan.source != eHALMSG_SRC_NONE)
    HAL_LOG(pMac, 2, "%s: Warning: the current scan source (%d) is not cleared. New src=%d", __func__,
            gHalScan.source, source);
  gHalScan.source = static_cast<uint8_t>(source);
}

void record_scan_time(uint32_t at, uint64_t now) { std::memcpy(gHalScanTimeRecord + at, &now, 8); }

// Step 5 of the init: power-save arbitration, then the init proper.
void arbitrate(tHalMacContext* pMac, void* msg) {
  uint32_t pending = 0;
  if (wlanPower_ScanRequest && wlanPower_ScanRequest(pMac, halMsg_HandlePSInitScan, msg, &pending) != 0) {
    free_msg(msg);
    halMsg_SendInitScanRsp(pMac, 5);
    return;
  }
  if (pending) return;
  halMsg_HandlePSInitScan(pMac, 0, msg);
}

uint32_t init_scan(tHalMacContext* pMac, void* msg, uint32_t len, uint32_t source, bool con) {
  take_source(pMac, source);
  HAL_LOG(pMac, 3, "halMsg_InitScan SCAN source = %u", source);
  auto* m = static_cast<uint8_t*>(msg);
  if (len != (con ? HAL_INIT_SCAN_CON_LEN : HAL_INIT_SCAN_LEN)) {
    HAL_LOG(pMac, 2, "Incorrect message length");
    free_msg(msg);
    halMsg_SendInitScanRsp(pMac, 5);
    return 0;
  }
  if (gHalScan.opState == HAL_STATE_PERIODIC_CAL) {
    HAL_LOG(pMac, 2, "Periodic Calibration in progress. Scan denied");
    free_msg(msg);
    halMsg_SendInitScanRsp(pMac, 5);
    return 0;
  }
  if (!scan_params_ok(pMac, scan_params(m, false))) {
    free_msg(msg);
    halMsg_SendInitScanRsp(pMac, 5);
    return 0;
  }
  gHalScan.conVariant = con ? 1 : 0;
  if (con) {
    if (m[48] != 0 && ld16(m + 49) != 0) {
      if (halPS_UpdateSingleNoA(pMac, halMsg_HandleNoAStartMsg, msg, 0) != 0) {
        free_msg(msg);
        halMsg_SendInitScanRsp(pMac, 5);
        return 0;
      }
      bOffloadedScanInProgress = 1;
      return 0;
    }
  } else if (source == eHALMSG_SRC_NONE || source == eHALMSG_SRC_HOST) {
    const uint64_t now = halSysTimerGetTicks();
    gHalLlRadio.hostScanStart = now;
    record_scan_time(40, now);
    gHalLlRadio.scanFlags |= HAL_LL_SCAN_HOST;
    HAL_LOG(pMac, 4, "InitScan HostInitiatedScanStartTime is = %u \n", static_cast<uint32_t>(now));
  }
  arbitrate(pMac, msg);
  return 0;
}

void start_scan_done(tHalMacContext* pMac, uint32_t, uint32_t status, uint16_t) {
  void* msg = gHalScan.startMsg;
  gHalScan.startMsg = nullptr;
  if (!msg) return;
  void* mem = nullptr;
  uint8_t* rsp = nullptr;
  if (palAllocateCommandBuff(&mem, HAL_START_SCAN_RSP_LEN) == PAL_STATUS_SUCCESS && mem) {
    rsp = static_cast<uint8_t*>(mem);
    std::memset(rsp, 0, HAL_START_SCAN_RSP_LEN);
    st16(rsp, 7);
    st32(rsp + 4, HAL_START_SCAN_RSP_LEN);
  } else {
    HAL_LOG(pMac, 2, "Memory Allocation Failed!");
  }
  if (status != 0) {
    HAL_LOG(pMac, 2, "halPhy_ChangeChannel failed\n");
  } else {
    uint32_t (*const pnoEvent)(uint32_t) = WLANSRM_PNO_ScanEventHandler;
    const uint32_t pno = pnoEvent ? pnoEvent(0) : 0;
    halRxp_setSystemRxpFilterMode(pMac, pno ? eRXP_PROXIMITY_MODE : eRXP_SCAN_MODE, 1);
    if (rsp && pMac->hal.hostHalVersion > 0x200) {
      uint32_t lo = 0, hi = 0;
      halMTU_ReadTsf(pMac, &lo, &hi, 1);
      st32(rsp + 12, lo);
      st32(rsp + 16, hi);
      const int8_t regMax = pMac->hal.homeChannel ? cfgGetRegulatoryMaxTransmitPower(pMac, pMac->hal.homeChannel)
                                                  : static_cast<int8_t>(127);
      const int8_t mgmt = wlanTxPwrMgr_ReturnTxMgmtPwr(pMac, HAL_NUM_BSSID);
      rsp[20] = static_cast<uint8_t>(regMax < mgmt ? regMax : mgmt);
    }
  }
  free_msg(msg);
  if (!rsp) return;
  st32(rsp + 8, status);
  halMsg_SendStartScanRsp(pMac, rsp);
}

void send_start_refusal(tHalMacContext* pMac, uint32_t status) {
  void* mem = nullptr;
  if (palAllocateCommandBuff(&mem, HAL_START_SCAN_RSP_LEN) != PAL_STATUS_SUCCESS || !mem) {
    HAL_LOG(pMac, 2, "Memory Allocation Failed!");
    return;
  }
  auto* rsp = static_cast<uint8_t*>(mem);
  std::memset(rsp, 0, HAL_START_SCAN_RSP_LEN);
  st16(rsp, 7);
  st32(rsp + 4, HAL_START_SCAN_RSP_LEN);
  st32(rsp + 8, status);
  halMsg_SendStartScanRsp(pMac, rsp);
}

void finish_scan_done(tHalMacContext* pMac, uint32_t, uint32_t status, uint16_t) {
  void* msg = gHalScan.finishMsg;
  gHalScan.finishMsg = nullptr;
  if (!msg) return;
  if (status != 0) {
    HAL_LOG(pMac, 2, "FinishScanPostSetChan error: status %d\n", status);
    free_msg(msg);
    halMsg_FinishScanRspStep(pMac, 5);
    return;
  }
  const tHalFwScanParams p = scan_params(static_cast<uint8_t*>(msg), true);
  const uint32_t r = halFW_SendScanStopMesg(pMac, &p);
  free_msg(msg);
  if (r != 0) halMsg_FinishScanRspStep(pMac, r);
}

// Holds every queue, flushes the management queue of both self stations and
// restores the queue registers, with interrupts locked.
void flush_self_mgmt_queues(tHalMacContext* pMac) {
  if (slmCommonIntrLock) slmCommonIntrLock();
  const uint32_t held = halMTU_GetBkoffMaskBits(pMac);
  halMTU_SetBkoffMaskBits(pMac, 0xFF);
  const uint32_t ctrl = WLAN_Util_RegRead(kRegQueueCtrl), ctrl2 = WLAN_Util_RegRead(kRegQueueCtrl2);
  WLAN_Util_RegWrite(kRegQueueCtrl, ctrl | 1u << 25);
  WLAN_Util_RegWrite(kRegQueueCtrl2, ctrl2 & ~(1u << 2));
  const uint8_t wlanSelf = halGetSelfStaIdFromIface(pMac, 1), p2pSelf = halGetSelfStaIdFromIface(pMac, 2);
  if (wlanSelf != 255 && halBmu_FlushBtqmFrames_forStaidQid(pMac, wlanSelf, kMgmtQueue) != 0)
    HAL_LOG(pMac, 2, "Error while flushing frames from self_sta_wlan_bcast_mgmt");
  if (p2pSelf != 255 && halBmu_FlushBtqmFrames_forStaidQid(pMac, p2pSelf, kMgmtQueue) != 0)
    HAL_LOG(pMac, 2, "Error while flushing frames from self_sta_p2p_bcast_mgmt");
  WLAN_Util_RegWrite(kRegQueueCtrl, ctrl);
  WLAN_Util_RegWrite(kRegQueueCtrl2, ctrl2);
  halMTU_ClearBkoffMaskBits(pMac, 0xFF & ~held);
  if (slmCommonIntrUnlock) slmCommonIntrUnlock();
}

}  // namespace

uint32_t halMsg_InitScan(tHalMacContext* pMac, void* msg, uint32_t len, uint32_t source) {
  return init_scan(pMac, msg, len, source, false);
}

uint32_t halMsg_InitScanCon(tHalMacContext* pMac, void* msg, uint32_t len, uint32_t source) {
  return init_scan(pMac, msg, len, source, true);
}

uint32_t halMsg_InitScanHost(tHalMacContext* pMac, void* msg, uint32_t len) {
  return halMsg_InitScan(pMac, msg, len, eHALMSG_SRC_HOST);
}
uint32_t halMsg_InitScanConHost(tHalMacContext* pMac, void* msg, uint32_t len) {
  return halMsg_InitScanCon(pMac, msg, len, eHALMSG_SRC_HOST);
}
uint32_t halMsg_FinishScanHost(tHalMacContext* pMac, void* msg, uint32_t len) {
  return halMsg_FinishScan(pMac, msg, len, eHALMSG_SRC_HOST);
}

void halMsg_HandleNoAStartMsg(tHalMacContext* pMac, uint32_t status, void* msg) {
  if (status != 0) {
    bOffloadedScanInProgress = 0;
    HAL_LOG(pMac, 2, "NoA Start failed with status=%d, reset bOffloadedScanInProgress=%d", status,
            bOffloadedScanInProgress);
    free_msg(msg);
    halMsg_SendInitScanRsp(pMac, 5);
    return;
  }
  arbitrate(pMac, msg);
}

void halMsg_HandlePSInitScan(tHalMacContext* pMac, uint32_t status, void* msg) {
  if (status != 0) {
    free_msg(msg);
    halMsg_SendInitScanRsp(pMac, 5);
    return;
  }
  if (halMsg_HandleInitScan(pMac, static_cast<uint8_t*>(msg) + 8) != 0) {
    halMsg_ScanComplete(pMac);
    free_msg(msg);
    halMsg_SendInitScanRsp(pMac, 5);
    return;
  }
  gHalScan.opState = HAL_STATE_SCAN_INIT;
  gHalScan.inProgress = 1;
  if (gHalScan.conVariant) bOffloadedScanInProgress = 1;
  free_msg(msg);
}

uint32_t halMsg_HandleInitScan(tHalMacContext* pMac, const uint8_t* body) {
  const tHalFwScanParams p = scan_params(body - 8, false);
  halMTU_SetBkoffMaskBits(pMac, 0xF0);
  if (p.scanMode == 1 || p.scanMode == 2 || p.scanMode == 5) halRxp_SetScanModeBit(pMac, 1);
  const uint32_t r = halFW_SendScanStartMesg(pMac, &p);
  if (r != 0) HAL_LOG(pMac, 2, "halFW_SendScanStartMesg failed");
  return r;
}

void halMsg_ScanComplete(tHalMacContext* pMac) {
  gHalScan.opState = HAL_STATE_SCAN_DONE;
  gHalScan.inProgress = 0;
  halMTU_ClearBkoffMaskBits(pMac, 0xF0);
  halRxp_SetScanModeBit(pMac, 0);
  halRxp_setSystemRxpFilterMode(pMac, eRXP_IDLE_MODE, 1);
}

void halMsg_SendInitScanRsp(tHalMacContext* pMac, uint32_t status) {
  const uint8_t source = gHalScan.source;
  gHalScan.source = eHALMSG_SRC_NONE;
  if (source == eHALMSG_SRC_NONE) {
    HAL_LOG(pMac, 2, "Warning: the scan sources is invalid");
    HAL_LOG(pMac, 2, "Error: InitScanRsp has invalid msg source.");
  } else if (source == eHALMSG_SRC_WMI_HOST) {
    HAL_LOG(pMac, 3, "InitScanRsp msg source is eHALMSG_SRC_WMI_HOST.");
    if (WCA_InitScanResponse) WCA_InitScanResponse(pMac->hal.wcaCtx, status);
    return;
  } else if (source == eHALMSG_SRC_SCAN_ENGINE) {
    HAL_LOG(pMac, 3, "InitScanRsp msg source is eHALMSG_SRC_SCAN_ENGINE.");
    if (WLANWMI_InitScanRspHandler) WLANWMI_InitScanRspHandler(pMac, status);
    return;
  }
  HAL_LOG(pMac, 3, "Sending WLAN_HAL_INIT_SCAN_RSP : status %d ", status);
  send_status(pMac, 5, status, "WLAN_HAL_INIT_SCAN_RSP");
}

void halMsg_HandlePSInitScanResumeBmps(tHalMacContext* pMac, uint32_t status) {
  if (status != 0) HAL_LOG(pMac, 2, "Resume BMPS Failed!");
  halMsg_ScanComplete(pMac);
  halMsg_SendInitScanRsp(pMac, 5);
}

uint32_t halMsg_StartScan(tHalMacContext* pMac, void* msg, uint32_t len) {
  if (len != HAL_START_SCAN_LEN) {
    HAL_LOG(pMac, 2, "Incorrect message length");
    free_msg(msg);
    send_start_refusal(pMac, 5);
    return 0;
  }
  // One start scan waits for its channel change at a time; a second would lose the first.
  if (gHalScan.startMsg) {
    HAL_LOG(pMac, 2, "StartScan while the previous one waits for its channel");
    free_msg(msg);
    send_start_refusal(pMac, 5);
    return 0;
  }
  const uint8_t channel = static_cast<uint8_t*>(msg)[8];
  HAL_LOG(pMac, 3, "StartScan (Channel = %d) \n", channel);
  gHalScan.startMsg = msg;
  const uint32_t r = halPhy_ChangeChannel(pMac, channel, 0, 0, 0, start_scan_done, 0, 0, 2, 0);
  if (r != 0) {
    HAL_LOG(pMac, 2, "halPhy_ChangeChannel failed\n");
    gHalScan.startMsg = nullptr;
    free_msg(msg);
    send_start_refusal(pMac, 5);
    return 0;
  }
  CurrentChannelEndCalc(gHalLlRadio.curChannel, gHalLlRadio.curSlot);
  if (gHalLlRadio.curSlot < HAL_LL_NUM_SLOTS)
    HAL_LOG(pMac, 4, "Current channel on time=%u", gHalLlRadio.slot[gHalLlRadio.curSlot].onTimeMs);
  NextChannelStartcalc(channel, 0);
  return 0;
}

uint32_t halMsg_EndScan(tHalMacContext* pMac, void* msg, uint32_t len) {
  uint32_t status = 0;
  if (len == HAL_END_SCAN_LEN) {
    halRxp_setSystemRxpFilterMode(pMac, eRXP_IDLE_MODE, 1);
  } else {
    HAL_LOG(pMac, 2, "Incorrect message length");
    status = 5;
  }
  free_msg(msg);
  if (gHalLlRadio.numChannels == 0) gHalLlRadio.numChannels = 1;
  halMsg_SendEndScanRsp(pMac, status);
  return 0;
}

void halMsg_SendStartScanRsp(tHalMacContext* pMac, uint8_t* rsp) {
  HAL_LOG(pMac, 3, "Sending WLAN_HAL_START_SCAN_RSP : status %d", ld32(rsp + 8));
  if (halSendUmacMsg(pMac, rsp, HAL_START_SCAN_RSP_LEN) != 0) {
    HAL_LOG(pMac, 2, "WLAN_HAL_START_SCAN_RSP send Failed");
    palFreeCommandBuff(rsp);
  }
}

void halMsg_SendEndScanRsp(tHalMacContext* pMac, uint32_t status) {
  HAL_LOG(pMac, 3, "Sending WLAN_HAL_END_SCAN_RSP (status %d)\n", status);
  send_status(pMac, 9, status, "WLAN_HAL_END_SCAN_RSP");
}

uint32_t halMsg_FinishScan(tHalMacContext* pMac, void* msg, uint32_t len, uint32_t source) {
  take_source(pMac, source);
  HAL_LOG(pMac, 3, "halMsg_FinishScan msg_src = %u", source);
  auto* m = static_cast<uint8_t*>(msg);
  if (len != HAL_FINISH_SCAN_LEN) {
    HAL_LOG(pMac, 2, "Incorrect message length");
    free_msg(msg);
    halMsg_FinishScanRspStep(pMac, 5);
    return 0;
  }
  const tHalFwScanParams p = scan_params(m, true);
  if (!scan_params_ok(pMac, p) || gHalScan.finishMsg) {
    if (gHalScan.finishMsg) HAL_LOG(pMac, 2, "FinishScan while the previous one waits for its channel");
    free_msg(msg);
    halMsg_FinishScanRspStep(pMac, 5);
    return 0;
  }
  uint8_t channel = m[12];
  uint32_t cbState = ld32(m + 13) & 0xFFFF;
  HAL_LOG(pMac, 3, "FinishScan (Channel = %d, cbState = %d)", channel, cbState);
  if (channel == 0) {
    channel = static_cast<uint8_t>(pMac->hal.prevOperChannel);
    cbState = pMac->hal.prevCbState;
  }
  bOffloadedScanInProgress = 0;
  flush_self_mgmt_queues(pMac);
  gHalScan.finishMsg = msg;
  if (channel == 0) {
    HAL_LOG(pMac, 2, "Previous channel is invalid\n");
    finish_scan_done(pMac, 0, 0, 0);
  } else {
    const uint32_t force = p.scanMode == 4 || p.scanMode == 6 ? 0 : 1;
    const uint32_t r = halPhy_ChangeChannel(pMac, channel, force, cbState, 1, finish_scan_done, 0, 0, 2, 0);
    if (r != 0) {
      HAL_LOG(pMac, 2, "halPhy_ChangeChannel failed\n");
      gHalScan.finishMsg = nullptr;
      free_msg(msg);
      halMsg_FinishScanRspStep(pMac, 5);
      return 0;
    }
    halChanStats_MoveTo(channel, cbState);
  }
  HAL_LOG(pMac, 3, "halMsg_FinishScan SCAN source = %u", source);
  if (source == eHALMSG_SRC_HOST) {
    tHalLlRadioStats& r = gHalLlRadio;
    const uint64_t now = halSysTimerGetTicks();
    r.hostScanEnd = now;
    record_scan_time(48, now);
    r.hostScanOnTimeMs += halMsg_TsfDiffToMs(r.hostScanStart, r.hostScanEnd);
    r.scanFlags &= ~HAL_LL_SCAN_HOST;
    HAL_LOG(pMac, 4, "FinishScan HostInitiatedScanStartTime is = %u", static_cast<uint32_t>(r.hostScanStart));
    HAL_LOG(pMac, 4, "FinishScan HostInitiatedScanEndTime is = %u", static_cast<uint32_t>(r.hostScanEnd));
    HAL_LOG(pMac, 4, "FinishScan HostInitiatedScanonTime at the end of SCAN is = %u", r.hostScanOnTimeMs);
  }
  return 0;
}

void halMsg_HandlePSFinishScan(tHalMacContext* pMac, uint32_t status) {
  if (status != 0) HAL_LOG(pMac, 2, "Resume BMPS Failed!");
  halMsg_FinishScanRspStep(pMac, status != 0 ? 5 : 0);
}

void halMsg_FinishScanRspStep(tHalMacContext* pMac, uint32_t status) {
  halMsg_ScanComplete(pMac);
  halMsg_SendFinishScanRsp(pMac, status);
}

void halMsg_SendFinishScanRsp(tHalMacContext* pMac, uint32_t status) {
  const uint8_t source = gHalScan.source;
  gHalScan.source = eHALMSG_SRC_NONE;
  if (source == eHALMSG_SRC_WMI_HOST) {
    HAL_LOG(pMac, 3, "msg source is eHALMSG_SRC_WMI_HOST.");
    if (WCA_FinishScanResponse) WCA_FinishScanResponse(pMac->hal.wcaCtx, status);
    return;
  }
  if (source == eHALMSG_SRC_SCAN_ENGINE) {
    HAL_LOG(pMac, 3, "msg source is eHALMSG_SRC_SCAN_ENGINE.");
    if (WLANWMI_FinishScanRspHandler) WLANWMI_FinishScanRspHandler(pMac, status);
    return;
  }
  if (source == eHALMSG_SRC_NONE) HAL_LOG(pMac, 2, "Error: has invalid msg source.");
  HAL_LOG(pMac, 3, "Sending WLAN_HAL_FINISH_SCAN_RSP : status %d\n", status);
  send_status(pMac, 11, status, "WLAN_HAL_FINISH_SCAN_RSP");
}
