// PNO control: start-up and shutdown, the scan timer's schedule, the start of one
// channel's scan, the stop, the supervision of the scan engine's answer and the
// completion of a scan with the found-network report.
#include <cstring>

#include "err.h"
#include "hal_clock.h"
#include "rf_channel.h"
#include "wconn_util.h"
#include "wlan_log.h"
#include "wlan_pal.h"
#include "wlan_srm_pno.h"
#include "wlan_srm_rm.h"
#include "wlan_srm_router.h"

PnoContext gPnoCtx;
PnoHistoryEntry gPnoHistory[PNO_HISTORY_ENTRIES];
uint16_t gPnoHistoryIndex;
uint32_t gWlanSrmScanOffloadStatus;

namespace {
constexpr char kLogSource[] = "wlan_srm_pno_control";
#define PNO_LOG(level, ...) WLAN_LOG(WLAN_MODULE_SRM, (level), __VA_ARGS__)

constexpr uint32_t kRouterKinds = RXMGMT_FR_BEACON | RXMGMT_FR_PROBE_RSP | RXMGMT_FR_ACTION;
constexpr uint32_t kScanEventMask = 0xFF;

void st16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void st32(uint8_t* p, uint32_t v) {
  st16(p, v);
  st16(p + 2, v >> 16);
}

void start_rsp_timer(PnoContext* c) {
  palTimerStop(c->seRspTmr);
  palTimerStart(c->seRspTmr, PNO_RSP_TIMEOUT_MS);
}

void defaults(PnoContext* c) {
  std::memset(c, 0, sizeof *c);
  c->state = PNO_STATE_IDLE;
  c->timers.count = 1;
  c->timers.entries[0] = {5, 0};
}

void send_found_ind(const PnoStoredNetwork& n) {
  const uint32_t len = PNO_FOUND_IND_HDR + n.frameLength;
  void* buf = nullptr;
  WCONN_Util_CommandBufferMalloc(len, &buf);
  if (!buf) {
    PNO_LOG(1, "Memory Allocation Failed on pref netw found ind");
    return;
  }
  auto* m = static_cast<uint8_t*>(buf);
  std::memset(m, 0, len);
  st16(m, PNO_MSG_PREF_NETW_FOUND_IND);
  st32(m + 4, len);
  m[8] = n.ssid.length;
  std::memcpy(m + 9, n.ssid.ssid, n.ssid.length);
  m[41] = n.bestRssi;
  st16(m + 42, n.frameLength);
  std::memcpy(m + PNO_FOUND_IND_HDR, n.frame, n.frameLength);
  WLANSRM_RM_FwdMsg(MSG_DIR_HAL2Host, m, len);
}

// The found networks of the cycle: the strongest is reported when the host's filters
// accept it; the result store starts afresh either way.
void report_found(PnoContext* c) {
  void* mem = nullptr;
  if (palAllocateMemory(&mem, sizeof(PnoStoredNetwork)) != PAL_STATUS_SUCCESS || !mem) {
    PNO_LOG(1, "Memory Allocation Failed for newlist");
    WLANSRM_PNO_ArmScanTimer();
    return;
  }
  auto* best = static_cast<PnoStoredNetwork*>(mem);
  int32_t at = -1;
  for (uint32_t i = 0; i < PNO_MAX_NETWORKS; ++i)
    if (c->stored[i].found && (at < 0 || c->stored[i].bestRssi < c->stored[at].bestRssi)) at = static_cast<int32_t>(i);
  *best = c->stored[at];
  std::memset(c->stored, 0, sizeof c->stored);
  c->foundCount = 0;
  c->foundIndex = 0;
  PNO_LOG(2, "Best RSSI: %d for index %d sys th: %d", best->bestRssi, at, c->rssiFilter);
  bool report = false;
  if (c->mode != 4) {
    report = c->rssiFilter == 0 || c->rssiFilter >= best->bestRssi;
  } else {
    const uint32_t avg = best->rssiCount ? best->rssiSum / best->rssiCount : best->bestRssi;
    if (c->ageCount > PNO_AGE_THRESHOLD && (best->rssiThreshold == 0 || avg <= best->rssiThreshold)) {
      report = true;
      c->ageCount = 0;
    }
  }
  if (!report) {
    WLANSRM_PNO_ArmScanTimer();
  } else if (c->state == PNO_STATE_IDLE) {
    PNO_LOG(2, "PNO:scanRsp-not enabled:{%d}", c->state);
    WLANSRM_PNO_StopScanTimer();
  } else {
    WLANSRM_PNO_ArmScanTimer();
    send_found_ind(*best);
  }
  palFreeMemory(mem);
}
}  // namespace

void WLANSRM_PNO_History(uint32_t reqEnable, uint32_t reqNetworks, uint32_t reqMode) {
  uint16_t i = static_cast<uint16_t>(gPnoHistoryIndex + 1);
  if (i > PNO_HISTORY_ENTRIES - 1) i = 0;
  gPnoHistoryIndex = i;
  gPnoHistory[i] = {halSysTimerGetTicks(), reqEnable, gPnoCtx.enabled, gPnoCtx.mode, reqNetworks, reqMode,
                    gPnoCtx.state};
}

void WLANSRM_PNO_SendStatus(uint32_t type, uint32_t status) {
  void* buf = nullptr;
  WCONN_Util_CommandBufferMalloc(12, &buf);
  if (!buf) {
    PNO_LOG(1, "Memory Allocation Failed on %s resp", type == PNO_MSG_SET_PREF_NETWORK_RSP ? "pref netw list" : "pno");
    return;
  }
  auto* m = static_cast<uint8_t*>(buf);
  st16(m, type);
  st16(m + 2, 0);
  st32(m + 4, 12);
  st32(m + 8, status);
  WLANSRM_RM_FwdMsg(MSG_DIR_HAL2Host, m, 12);
}

// --- Life ----------------------------------------------------------------------------
void WLANSRM_PnoScan_Init(tHalMacContext* pMac) {
  PnoContext* c = &gPnoCtx;
  defaults(c);
  c->pMac = pMac;
  if (palTimerAlloc(&c->apScanTmr, 0, WLANSRM_PNO_ApScanTimeout, c) != PAL_STATUS_SUCCESS)
    PNO_LOG(1, "PNO:apScanTmr alloc fail");
  if (palTimerAlloc(&c->seRspTmr, 0, WLANSRM_PNO_RspTimeout, c) != PAL_STATUS_SUCCESS)
    PNO_LOG(1, "PNO:seRspTmr alloc fail");
  c->scan = WLANSCAN_GetScanHandle(pMac);
  if (!c->scan) {
    PNO_LOG(1, "PNO:NULL scanHandle");
    return;
  }
  c->router = static_cast<RxMgmtRouter*>(WLANSCAN_GetFrmHandle(c->scan));
  if (!c->router) {
    PNO_LOG(1, "PNO:NULL frmHandle");
    return;
  }
  WLANRxMgmtFrRt_Register(c->router, kRouterKinds, 1, PNO_ROUTER_BYTE, WLANSRM_PNO_RxFrFilterProxy, c);
  if (WLANSCAN_RegisterEventHandler(c->scan, PNO_SCAN_REQUESTOR, WLANSRM_PNO_ScanEventHandler, kScanEventMask, c) != 0)
    ERR_FATAL_FILE(kLogSource, "scan engine reg fail", 0, 0, 0);
  const WLANSRM_RM_ClientRecord record = {WLANSRM_RM_HandlePnoClientMsg, c};
  if (WLANSRM_RM_Client_Register(SRM_CLIENT_PNO, &record) != 0) ERR_FATAL_FILE(kLogSource, "MRM reg fail", 0, 0, 0);
  c->scanRegistered = 1;
}

void WLANSRM_PnoScan_Stop(tHalMacContext*) {
  PnoContext* c = &gPnoCtx;
  if (c->apScanTmr && palTimerFree(c->apScanTmr) != PAL_STATUS_SUCCESS) PNO_LOG(1, "PNO:apScanTmr free fail");
  if (c->seRspTmr && palTimerFree(c->seRspTmr) != PAL_STATUS_SUCCESS) PNO_LOG(1, "PNO:seRspTmr free fail");
  if (c->scanRegistered) {
    WLANRxMgmtFrRt_Unregister(c->router, PNO_ROUTER_BYTE);
    WLANSCAN_UnregisterEventHandler(c->scan, WLANSRM_PNO_ScanEventHandler, c);
    // A message reaching the client after the stop would find no timers.
    WLANSRM_RM_Client_Deregister(SRM_CLIENT_PNO);
  }
  gWlanSrmScanOffloadStatus &= ~PNO_SO_STATUS_ACTIVE;
  std::memset(c, 0, sizeof *c);
}

// --- Schedule ------------------------------------------------------------------------
// The first arming after an enable uses the table's first entry; each later arming
// counts one more repeat of the current entry (an entry's repeat count is the number
// of scans at its interval, 0 for ever) or moves to the next entry. The last entry
// repeats for ever.
void WLANSRM_PNO_ArmScanTimer(void) {
  PnoContext* c = &gPnoCtx;
  if (!c->timers.count) c->timers = {1, {{5, 0}}};
  if (!c->scheduleStarted) {
    c->scheduleStarted = 1;
    c->timerIndex = 0;
    c->repeatCount = 0;
  } else {
    const PnoTimerEntry& e = c->timers.entries[c->timerIndex];
    if (e.repeat == 0 || c->repeatCount + 1u < e.repeat) {
      ++c->repeatCount;
    } else if (c->timerIndex + 1u < c->timers.count) {
      ++c->timerIndex;
      c->repeatCount = 0;
    }
  }
  const uint32_t ms = c->timers.entries[c->timerIndex].interval * (c->mode == 4 ? 500u : 1000u);
  PNO_LOG(3, "PNO:apScanTmr=%d", ms);
  palTimerStop(c->apScanTmr);
  palTimerStart(c->apScanTmr, ms);
}

void WLANSRM_PNO_StopScanTimer(void) { palTimerStop(gPnoCtx.apScanTmr); }

void WLANSRM_PNO_ApScanTimeout(void*, palTimer*) { WLANSRM_PNO_StartScan(); }

void WLANSRM_PNO_Disable(void) {
  PnoContext* c = &gPnoCtx;
  WLANSRM_PNO_StopScanTimer();
  gWlanSrmScanOffloadStatus &= ~PNO_SO_STATUS_ACTIVE;
  c->enabled = 0;
  c->state = PNO_STATE_IDLE;
  c->mode = 0;
  c->numNetworks = 0;
  std::memset(c->networks, 0, sizeof c->networks);
  c->channelCount = 0;
  c->channelIndex = 0;
  std::memset(c->stored, 0, sizeof c->stored);
  c->foundCount = 0;
  c->foundIndex = 0;
  PNO_LOG(2, "PNO DISABLE");
}

// --- One scan ------------------------------------------------------------------------
void WLANSRM_PNO_StartScan(void) {
  static const char* const fn = "WLANSRM_PNO_StartScan";
  PnoContext* c = &gPnoCtx;
  if (!c->scanRegistered) {
    PNO_LOG(2, "PNO:start-nreg:{%d}", c->state);
    return;
  }
  if (c->state == PNO_STATE_IDLE) {
    PNO_LOG(2, "PNO:start-not enabled:{%d}", c->state);
    WLANSRM_PNO_StopScanTimer();
    return;
  }
  // One request at a time: a start while one is still with the scan engine counts as a
  // failed scan and waits for the next timer expiry.
  if (c->scanQueued) {
    PNO_LOG(1, "PNO:bScanQueued=%d scanId=%d: start deferred", c->scanQueued, c->scanId);
    ++c->failedScans;
    WLANSRM_PNO_ArmScanTimer();
    return;
  }
  if (c->channelIndex >= c->channelCount) {
    PNO_LOG(1, "Memory Allocation Failed for pnoNetworkList");
    c->channelIndex = 0;
    return;
  }
  if (c->foundCount == 0) {
    std::memset(c->stored, 0, sizeof c->stored);
    c->foundIndex = 0;
  }
  const PnoChannelEntry& e = c->channelTable[c->channelIndex];
  PNO_LOG(3, "Store Scan Request");
  c->reqNetworks = e.numNetworks > PNO_MAX_NETWORKS ? PNO_MAX_NETWORKS : e.numNetworks;
  std::memcpy(c->reqList, e.networks, c->reqNetworks * sizeof(PnoChannelNetwork));
  PNO_LOG(3, "Total %d networks requested", c->reqNetworks);
  ScanRequestParams p = c->params;
  for (uint32_t i = 0; i < c->reqNetworks && p.num_ssids < SCAN_MAX_SSIDS; ++i) {
    if (c->reqList[i].netType != PNO_NET_TYPE_HIDDEN) continue;
    PNO_LOG(3, "Memory Allocation for Hidden n/w");
    p.ssid_list[p.num_ssids].length = c->reqList[i].ssid.length;
    std::memcpy(p.ssid_list[p.num_ssids].ssid, c->reqList[i].ssid.ssid, c->reqList[i].ssid.length);
    ++p.num_ssids;
  }
  uint32_t idx = rfGetChannelIndex(e.channel, 0);
  if (idx >= INVALID_RF_CHANNEL) {
    PNO_LOG(1, "%s: inv chIndex=%d-uChIdx=%d,ch=%d", fn, c->channelIndex, idx, e.channel);
    idx = 0;
  }
  p.num_chan = 1;
  p.chan_list[0] = rfGetChannelFreqByIdx(idx);
  PNO_LOG(3, "+ch=%d(%d MHz)", e.channel, p.chan_list[0]);
  if (++c->scanId == 0) c->scanId = 1;
  if (c->spoofPrefix[0] | c->spoofPrefix[1] | c->spoofPrefix[2]) {
    std::memcpy(p.self_mac, c->spoofPrefix, 3);
    WLANSCAN_GenerateRandomMac(c->pMac, p.self_mac);
    std::memcpy(c->spoofMac, p.self_mac, 6);
    PNO_LOG(3, "rand 3 %02x, 4 %02x 5 %02x ", p.self_mac[3], p.self_mac[4], p.self_mac[5]);
  }
  c->rspTimeouts = 0;
  start_rsp_timer(c);
  ++c->scanQueued;
  c->scanRunning = 1;
  uint32_t id = c->scanId;
  (void)WLANSCAN_Start(c->scan, &p, 0, PNO_SCAN_REQUESTOR, PNO_SUB_REQUESTOR, 0, &id);
}

uint32_t WLANSRM_PNO_StopScan(uint8_t reason) {
  PnoContext* c = &gPnoCtx;
  if (!c->scanRegistered) {
    PNO_LOG(2, "PNO:stop-nreg:{%d}", c->state);
    return 1;
  }
  PNO_LOG(2, "PNO: stop-uR=0x%x,r=0x%x,scanId=%d", c->stopReasons, reason, c->scanId);
  c->stopReasons |= reason;
  c->rspTimeouts = 0;
  start_rsp_timer(c);
  (void)WLANSCAN_Stop(c->scan, PNO_SCAN_REQUESTOR, c->scanId, SCAN_MATCH_ID, 0);
  return 0;
}

// No answer from the scan engine: while the scheduler is suspended for the manager the
// wait goes on (at most 15 times); otherwise the request is given up, cancelled at the
// engine, and the scan completes as failed, which re-arms the schedule.
void WLANSRM_PNO_RspTimeout(void*, palTimer*) {
  PnoContext* c = &gPnoCtx;
  palTimerStop(c->seRspTmr);
  ++c->rspTimeouts;
  if (!WLANSCAN_IsScanEnabled(c->pMac) && c->rspTimeouts < PNO_RSP_TIMEOUT_LIMIT) {
    PNO_LOG(2, "seRspTO:{%d,%d}, cnt %d", c->state, c->scanId, c->rspTimeouts);
    palTimerStart(c->seRspTmr, PNO_RSP_TIMEOUT_MS);
    return;
  }
  PNO_LOG(1, "PNO: scan engine response timeout, scanId=%d cancelled (cnt %d)", c->scanId, c->rspTimeouts);
  if (!c->scanRunning) return;
  // Events of the given-up request are ignored from here on.
  c->scanRunning = 0;
  if (c->scan) (void)WLANSCAN_Stop(c->scan, PNO_SCAN_REQUESTOR, c->scanId, SCAN_MATCH_ID, 0);
  WLANSRM_PNO_ScanComplete(0);
}

// --- Completion ----------------------------------------------------------------------
void WLANSRM_PNO_ScanComplete(uint32_t bSucc) {
  PnoContext* c = &gPnoCtx;
  palTimerStop(c->seRspTmr);
  PNO_LOG(2, "PNO:cmpl-bSucc=%d,stopResn=0x%x,bStopNextResume=%d:{%d}", bSucc, c->stopReasons, c->stopNextResume,
          c->state);
  if (c->scanQueued) --c->scanQueued;
  c->scanRunning = 0;
  if (c->stopReasons) {
    // Each reason finishes what waited for the stop, in the order the reasons name
    // them; a stopped cycle does not go on.
    const uint8_t r = c->stopReasons;
    c->stopReasons = 0;
    if (r != PNO_STOP_DISABLE && r != PNO_STOP_CONNECT && r != PNO_STOP_RESUME)
      PNO_LOG(2, "PNO:multiple stop reasons 0x%x", r);
    if (r & PNO_STOP_CONNECT) WLANSRM_RM_MsgCback();
    if (r & PNO_STOP_DISABLE) {
      WLANSRM_PNO_Disable();
      PNO_LOG(2, "PNO:DISABLE");
      WLANSRM_PNO_SendStatus(PNO_MSG_SET_PREF_NETWORK_RSP, PNO_STATUS_OK);
    }
    if (r & PNO_STOP_RESUME) {
      if (c->stopNextResume) {
        c->stopNextResume = 0;
        WLANSRM_PNO_SendStatus(PNO_MSG_HOST_RESUME_RSP, PNO_STATUS_OK);
      } else {
        WLANSRM_RM_MsgCback();
      }
    }
    return;
  }
  if (!bSucc) {
    // A refused, dequeued or abandoned scan: the cycle starts again at the next expiry.
    ++c->failedScans;
    c->channelIndex = 0;
    if (c->state != PNO_STATE_IDLE && c->state != PNO_STATE_PAUSED) WLANSRM_PNO_ArmScanTimer();
    return;
  }
  if (++c->channelIndex < c->channelCount) {
    PNO_LOG(3, "PNO:START scan");
    WLANSRM_PNO_StartScan();
    return;
  }
  c->channelIndex = 0;
  ++c->ageCount;
  uint32_t found = 0;
  for (const PnoStoredNetwork& s : c->stored) found += s.found;
  if (!found) {
    if (c->state != PNO_STATE_IDLE) WLANSRM_PNO_ArmScanTimer();
    return;
  }
  report_found(c);
}
