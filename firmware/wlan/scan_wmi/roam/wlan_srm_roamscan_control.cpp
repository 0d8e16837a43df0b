// The roam scan's control: the history ring, the RSSI-threshold registrations sent to
// the HAL, the stop, the scan start with its response watchdog, the scan events, the
// completion with the candidates' hand-over or the empty-scan back-off, and the
// refresh timer.
#include <cstring>

#include "hal_clock.h"
#include "timetick.h"
#include "wlan_log.h"
#include "wlan_pal.h"
#include "wlan_srm_rm.h"
#include "wlan_srm_roamscan.h"

RoamHistoryEntry gRoamHistory[ROAM_HISTORY_ENTRIES];
uint32_t on_time_roam_scan;
uint32_t gRoamScanChannelReports;

namespace {
constexpr char kLogSource[] = "wlan_srm_roamscan_control";
#define ROAM_LOG(level, ...) WLAN_LOG(WLAN_MODULE_SRM, (level), __VA_ARGS__)

tRoamScanCtx* ctx() { return gRoamScan.ctx; }

uint64_t now_us() { return halSysTimerTicksToUs(halSysTimerGetTicks()); }

void start_rsp_timer(tRoamScanCtx* c) {
  palTimerStop(c->seRspTmr);
  palTimerStart(c->seRspTmr, ROAM_RSP_TIMEOUT_MS);
  ROAM_LOG(3, "seRspTmr=%d:{%d,%d}", ROAM_RSP_TIMEOUT_MS, c->state, c->substate);
}

void stop_rsp_timer(tRoamScanCtx* c) {
  palTimerStop(c->seRspTmr);
  ROAM_LOG(3, "stopSERspTmr:{%d,%d}", c->state, c->substate);
}

void register_kind(uint8_t kind, int8_t t1, uint8_t t1Up, uint8_t t1Down, int8_t t2, uint8_t t2Up, uint8_t t2Down) {
  ctx()->regKind = kind;
  (void)WLANSRM_ROAM_SendThreshReq(t1, t1Up, t1Down, t2, t2Up, t2Down, 0, 0, 0);
}

// The end of an abort the stop asked for: the stop reasons decide what follows.
void complete_abort(tRoamScanCtx* c) {
  const uint16_t r = c->stopReasons;
  ROAM_LOG(2, "cmpl-uR=0x%x", r);
  if (r & (ROAM_STOP_HOST | ROAM_STOP_DISCONNECT | ROAM_STOP_CLEANUP)) {
    c->substate = ROAM_SUB_DEREG;
    WLANSRM_ROAM_Dereg();
    WLANSRM_ROAM_ResetScanState();
    c->substate = ROAM_SUB_IDLE;
    if (r & ROAM_STOP_HOST) {
      c->registered = 0;
      WLANSRM_ROAM_History(ROAM_UNCHANGED, ROAM_UNCHANGED, ROAM_EV_STOP_ANSWERED, r);
      WLANSRM_ROAM_SendRsoRsp(ROAM_STATUS_OK);
    }
    if (r & ROAM_STOP_DISCONNECT) WLANSRM_RM_MsgCback();
  } else {
    // Reasons 4 and 8, and any reason the stop did not name (treated as 4): the lookup
    // registration is made again.
    if (r & ~(ROAM_STOP_RSSI_UP | ROAM_STOP_UPDATE)) ROAM_LOG(1, "cmpl: wrong roam scan state");
    c->substate = ROAM_SUB_DEREG;
    WLANSRM_ROAM_Dereg();
    WLANSRM_ROAM_ResetScanState();
    c->substate = ROAM_SUB_THR_WAIT;
    WLANSRM_ROAM_RegLookupDown();
    if (r & ROAM_STOP_UPDATE) WLANSRM_ROAM_SendRsoRsp(ROAM_STATUS_OK);
  }
  c->stopReasons = 0;
}
}  // namespace

// --- History -----------------------------------------------------------------------------
void WLANSRM_ROAM_History(uint8_t newState, uint8_t newSubstate, uint8_t event, uint32_t data) {
  uint16_t i = static_cast<uint16_t>(gRoamScan.historyIndex + 1);
  if (i >= ROAM_HISTORY_ENTRIES) i = 0;
  gRoamScan.historyIndex = i;
  const tRoamScanCtx* c = ctx();
  RoamHistoryEntry& e = gRoamHistory[i];
  e = {};
  e.time = timetick_get();
  e.state = c ? c->state : 0;
  e.substate = c ? c->substate : 0;
  e.newState = newState;
  e.newSubstate = newSubstate;
  e.event = event;
  e.data = data;
}

// --- Registrations -----------------------------------------------------------------------
int WLANSRM_ROAM_SendThreshReq(int8_t t1, uint8_t t1Up, uint8_t t1Down, int8_t t2, uint8_t t2Up, uint8_t t2Down,
                               int8_t t3, uint8_t t3Up, uint8_t t3Down) {
  uint8_t* m = WLANSRM_RM_NewHostMsg(ROAM_MSG_SET_RSSI_THRESH_REQ, 12);
  if (!m) {
    ROAM_LOG(1, "malloc fail");
    return -1;
  }
  m[8] = static_cast<uint8_t>(t1);
  m[9] = static_cast<uint8_t>(t2);
  m[10] = static_cast<uint8_t>(t3);
  m[11] = static_cast<uint8_t>((t1Up ? 1 : 0) | (t1Down ? 2 : 0) | (t2Up ? 4 : 0) | (t2Down ? 8 : 0) |
                               (t3Up ? 16 : 0) | (t3Down ? 32 : 0));
  WLANSRM_RM_FwdMsg(MSG_DIR_Host2HAL, m, 12);
  return 0;
}

void WLANSRM_ROAM_RegUp(void) {
  tRoamScanCtx* c = ctx();
  ROAM_LOG(2, "regUP=%d:{%d,%d}", c->upThreshold, c->state, c->substate);
  WLANSRM_ROAM_History(ROAM_UNCHANGED, ROAM_UNCHANGED, ROAM_EV_UP_REG, static_cast<uint8_t>(c->upThreshold));
  register_kind(0, c->upThreshold, 1, 0, 0, 0, 0);
}

void WLANSRM_ROAM_RegLookupDown(void) {
  tRoamScanCtx* c = ctx();
  ROAM_LOG(2, "regLkupDN=%d:{%d,%d}", c->curLookupThreshold, c->state, c->substate);
  WLANSRM_ROAM_History(ROAM_UNCHANGED, ROAM_UNCHANGED, ROAM_EV_LOOKUP_DOWN_REG,
                       static_cast<uint8_t>(c->curLookupThreshold));
  register_kind(1, c->curLookupThreshold, 0, 1, 0, 0, 0);
}

void WLANSRM_ROAM_RegUpAndDown(void) {
  tRoamScanCtx* c = ctx();
  ROAM_LOG(2, "regDN=%d,regUP=%d:{%d,%d}", c->curLookupThreshold, c->upThreshold, c->state, c->substate);
  WLANSRM_ROAM_History(ROAM_UNCHANGED, ROAM_UNCHANGED, ROAM_EV_LOOKUP_DOWN_REG,
                       static_cast<uint8_t>(c->curLookupThreshold));
  register_kind(7, c->upThreshold, 1, 0, c->curLookupThreshold, 0, 1);
}

void WLANSRM_ROAM_Dereg(void) { (void)WLANSRM_ROAM_SendThreshReq(0, 0, 0, 0, 0, 0, 0, 0, 0); }

// --- Stop --------------------------------------------------------------------------------
uint32_t WLANSRM_ROAM_Stop(uint16_t reason) {
  tRoamScanCtx* c = ctx();
  if (!c->clientRegistered) {
    ROAM_LOG(2, "stop-unreg,r=0x%x:{%d,%d}", reason, c->state, c->substate);
    return 1;
  }
  ROAM_LOG(2, "stop-uR=0x%x,r=0x%x", c->stopReasons, reason);
  if (c->substate == ROAM_SUB_ABORTING) {
    c->stopReasons |= reason;
    ROAM_LOG(2, "stop-abort inprog:{%d,%d}", c->state, c->substate);
    return 0;
  }
  if (c->state == ROAM_ST_IDLE) return 1;
  if (c->state == ROAM_ST_SCANNING) {
    ROAM_LOG(2, "stop:{%d,%d}", c->state, c->substate);
    if (c->substate == ROAM_SUB_SCAN_REQUESTED || c->substate == ROAM_SUB_SCAN_STARTED) {
      c->stopReasons |= reason;
      WLANSRM_ROAM_History(ROAM_UNCHANGED, ROAM_SUB_ABORTING, ROAM_EV_STOP, reason);
      c->substate = ROAM_SUB_ABORTING;
      c->timeouts = 0;
      start_rsp_timer(c);
      (void)WLANSCAN_Stop(c->scan, ROAM_SCAN_REQUESTOR, c->scanId, SCAN_MATCH_ID, c->tmpl.vdev_id);
      return 0;
    }
    WLANSRM_ROAM_StopRefTimer();
  }
  WLANSRM_ROAM_History(ROAM_UNCHANGED, ROAM_UNCHANGED, ROAM_EV_STOP, reason);
  if (c->state != ROAM_ST_REPORTED) {
    c->substate = ROAM_SUB_DEREG;
    WLANSRM_ROAM_Dereg();
  }
  WLANSRM_ROAM_ResetScanState();
  if (reason == ROAM_STOP_RSSI_UP || reason == ROAM_STOP_UPDATE) {
    if (c->state == ROAM_ST_REPORTED) {
      ROAM_LOG(2, "stop-r=0x%x:{e-%d,%d}", reason, c->state, c->substate);
      return 1;
    }
    ROAM_LOG(2, "stop:{%d,%d}->{%d,%d}", c->state, c->substate, c->state, ROAM_SUB_THR_WAIT);
    c->substate = ROAM_SUB_THR_WAIT;
    WLANSRM_ROAM_RegLookupDown();
  } else {
    c->substate = ROAM_SUB_IDLE;
  }
  return 1;
}

// --- Scan --------------------------------------------------------------------------------
void WLANSRM_ROAM_StartScan(void) {
  tRoamScanCtx* c = ctx();
  if (!c->clientRegistered) {
    ROAM_LOG(2, "start-unreg:{%d,%d}->{%d,%d}", c->state, c->substate, ROAM_ST_SCANNING, ROAM_SUB_SCAN_DONE);
    c->state = ROAM_ST_SCANNING;
    c->substate = ROAM_SUB_SCAN_DONE;
    WLANSRM_ROAM_ScanComplete();
    return;
  }
  ScanRequestParams p = c->tmpl;
  WLANSRM_ROAM_PrepChannelList(&p);
  const uint16_t rest = c->useOccupied ? c->scanTimerPeriod : 0;
  p.min_rest_time = p.max_rest_time = rest;
  // Probes spread over the dwell; a dwell shorter than the probe count sends one per ms.
  uint16_t repeat = static_cast<uint16_t>(c->numProbes ? c->maxDwell / c->numProbes : 0);
  uint16_t probes = c->numProbes;
  if (repeat == 0) {
    repeat = 1;
    probes = c->maxDwell;
  }
  p.repeat_probe_time = repeat;
  p.probe_max_count = probes;
  if (++c->scanId == 0) c->scanId = 1;
  WLANSRM_ROAM_History(ROAM_ST_SCANNING, ROAM_SUB_SCAN_REQUESTED, ROAM_EV_SCAN_START, c->scanId);
  ROAM_LOG(2, "start:{%d,%d}->{%d,%d}", c->state, c->substate, ROAM_ST_SCANNING, ROAM_SUB_SCAN_REQUESTED);
  c->state = ROAM_ST_SCANNING;
  c->substate = ROAM_SUB_SCAN_REQUESTED;
  ROAM_LOG(3, "vdev=0x%x,vdevST=%d,BssRole=%d,selfStaIdx=%d", p.vdev_id, p.vdev_subtype, p.bss_type, p.self_sta_idx);
  ROAM_LOG(3, "selfMac=%02x%02x.%02x%02x.%02x%02x, aDwell=%d/%d,pDwell=%d/%d", p.self_mac[0], p.self_mac[1],
           p.self_mac[2], p.self_mac[3], p.self_mac[4], p.self_mac[5], p.min_active_dwell, p.max_active_dwell,
           p.min_passive_dwell, p.max_passive_dwell);
  ROAM_LOG(3, "minRest=%d, maxRest=%d, rptPrb=%d, prbSpace=%d, idle=%d, maxScan=%d, prbDel=%d, nPrb=%d",
           p.min_rest_time, p.max_rest_time, p.repeat_probe_time, p.probe_spacing_time, p.idle_time, p.max_scan_time,
           p.probe_delay, p.probe_max_count);
  ROAM_LOG(3, "nCh=%d, nSsid=%d, nBssid=%d, ieLen=%d", p.num_chan, p.num_ssids, p.num_bssid, p.ie_len);
  ROAM_LOG(3, "ctrlFlags=0x%x,burst=%d,scanEvts=0x%x,scanId=%d", p.flags, p.burst_duration, ROAM_SCAN_EVENT_MASK,
           c->scanId);
  c->scanStartUs = now_us();
  c->timeouts = 0;
  start_rsp_timer(c);
  uint32_t id = c->scanId;
  (void)WLANSCAN_Start(c->scan, &p, 0, ROAM_SCAN_REQUESTOR, ROAM_SUB_REQUESTOR, ROAM_SCAN_PRIORITY, &id);
}

// No answer from the scan engine: while the scheduler is disabled the wait goes on (15
// times at most); then the scan is cancelled and completes without candidates.
void WLANSRM_ROAM_SeRspTimeout(void*, palTimer*) {
  tRoamScanCtx* c = ctx();
  ++c->timeouts;
  WLANSRM_ROAM_History(ROAM_UNCHANGED, ROAM_UNCHANGED, ROAM_EV_RSP_TIMER, c->timeouts);
  if (!WLANSCAN_IsScanEnabled(c->pMac) && c->timeouts < ROAM_RSP_TIMEOUT_LIMIT) {
    ROAM_LOG(2, "seRspTO:{%d,%d}, cnt %d", c->state, c->substate, c->timeouts);
    palTimerStart(c->seRspTmr, ROAM_RSP_TIMEOUT_MS);
    return;
  }
  ROAM_LOG(2, "seRspTO:{%d,%d}", c->state, c->substate);
  ROAM_LOG(1, "scan engine response timeout");
  if (c->state != ROAM_ST_SCANNING ||
      (c->substate != ROAM_SUB_SCAN_REQUESTED && c->substate != ROAM_SUB_SCAN_STARTED &&
       c->substate != ROAM_SUB_ABORTING))
    return;
  // The given-up scan's later events carry an id that is no longer current.
  const uint16_t id = c->scanId;
  if (++c->scanId == 0) c->scanId = 1;
  (void)WLANSCAN_Stop(c->scan, ROAM_SCAN_REQUESTOR, id, SCAN_MATCH_ID, c->tmpl.vdev_id);
  c->candidatesFound = 0;
  c->candidates = 0;
  WLANSRM_ROAM_ScanComplete();
}

void WLANSRM_ROAM_ScanEventHandler(tHalMacContext*, const ScanEventRecord* e, void*) {
  static const char* const fn = "WLANSRM_ROAM_ScanEventHandler";
  tRoamScanCtx* c = ctx();
  if (!e || !c) return;
  const uint32_t id = e->scan_id & 0xFFFF;
  ROAM_LOG(3, "%s: scanid=%04X,evnt=0x%x,rsn=0x%x,ch=%d", fn, id, e->event, e->reason, e->channel);
  if (id != c->scanId) {
    ROAM_LOG(2, "scanid(%d)!=evnt scanid(%d)", c->scanId, id);
    WLANSRM_ROAM_History(ROAM_UNCHANGED, ROAM_UNCHANGED, ROAM_EV_SCAN_COMPLETE, id);
    return;
  }
  stop_rsp_timer(c);
  bool complete = false;
  const uint64_t now = now_us();
  switch (e->event) {
    case WMI_SCAN_EVENT_STARTED:
      if (c->substate == ROAM_SUB_SCAN_REQUESTED) {
        ROAM_LOG(2, "startevt:{%d,%d}->{%d,%d}", c->state, c->substate, c->state, ROAM_SUB_SCAN_STARTED);
        c->substate = ROAM_SUB_SCAN_STARTED;
      } else {
        ROAM_LOG(2, "startevt:{%d,e-%d}", c->state, c->substate);
      }
      c->onTimeStart = now;
      ROAM_LOG(3, "WMI_SCAN_EVENT_STARTED: StartTime is %u", static_cast<uint32_t>(now));
      break;
    case WMI_SCAN_EVENT_COMPLETED:
      ROAM_LOG(3, "WMI_SCAN_EVENT_COMPLETED: Before on_time_roam_scan is %u", on_time_roam_scan);
      if (c->onTimeStart) on_time_roam_scan += static_cast<uint32_t>(now - c->onTimeStart);
      c->onTimeStart = 0;
      ROAM_LOG(3, "WMI_SCAN_EVENT_COMPLETED: EndTime is %u on_time_roam_scan is %u", static_cast<uint32_t>(now),
               on_time_roam_scan);
      complete = true;
      break;
    case WMI_SCAN_EVENT_BSS_CHANNEL: ++gRoamScanChannelReports; break;
    case WMI_SCAN_EVENT_FOREIGN_CHANNEL: break;
    case WMI_SCAN_EVENT_DEQUEUED:
      ROAM_LOG(3, "WMI_SCAN_EVENT_DEQUEUED:");
      complete = true;
      break;
    case WMI_SCAN_EVENT_PREEMPTED:
      if (c->onTimeStart) on_time_roam_scan += static_cast<uint32_t>(now - c->onTimeStart);
      c->onTimeStart = 0;
      ROAM_LOG(3, "WMI_SCAN_EVENT_PREEMPTED: EndTime is %u on_time_roam_scan is %u", static_cast<uint32_t>(now),
               on_time_roam_scan);
      break;
    case WMI_SCAN_EVENT_START_FAILED:
      ROAM_LOG(3, "WMI_SCAN_EVENT_START_FAILED:");
      complete = true;
      break;
    case WMI_SCAN_EVENT_RESTARTED:
      c->onTimeStart = now;
      ROAM_LOG(3, "WMI_SCAN_EVENT_RESTARTED: StartTime is %u", static_cast<uint32_t>(now));
      break;
    default: ROAM_LOG(3, "%s: Ignore scan event=%d", fn, e->event); break;
  }
  if (!complete) return;
  ROAM_LOG(2, "cmplevt:{%d,%d}", c->state, c->substate);
  WLANSRM_ROAM_History(ROAM_UNCHANGED, ROAM_UNCHANGED, ROAM_EV_SCAN_COMPLETE, e->event);
  WLANSRM_ROAM_ScanComplete();
}

// --- Completion --------------------------------------------------------------------------
void WLANSRM_ROAM_ScanComplete(void) {
  tRoamScanCtx* c = ctx();
  palTimerStop(c->seRspTmr);
  if (c->substate == ROAM_SUB_ABORTING) {
    complete_abort(c);
    return;
  }
  ROAM_LOG(2, "cmpl-bFound=%d:{%d,%d}", c->candidatesFound, c->state, c->substate);
  c->substate = ROAM_SUB_SCAN_DONE;
  if (c->candidatesFound) {
    c->candidatesFound = 0;
    c->substate = ROAM_SUB_DEREG;
    WLANSRM_ROAM_Dereg();
    WLANSRM_ROAM_ForwardCandidates(c->candidates);
    WLANSRM_ROAM_History(ROAM_ST_REPORTED, ROAM_SUB_IDLE, ROAM_EV_SCAN_COMPLETE, c->candidates);
    c->state = ROAM_ST_REPORTED;
    c->substate = ROAM_SUB_IDLE;
    WLANSRM_ROAM_ResetScanState();
    return;
  }
  if (c->scanTrigger == 1) WLANSRM_ROAM_HandleEmptyScan();
}

void WLANSRM_ROAM_HandleEmptyScan(void) {
  tRoamScanCtx* c = ctx();
  ++c->emptyScans;
  ROAM_LOG(2, "cmpl-uEmpty=%d", c->emptyScans);
  if (c->emptyRefreshPeriod != 0) {
    c->useOccupied = 0;
    c->scanEndUs = now_us();
    const uint32_t d = static_cast<uint32_t>((c->scanEndUs - c->scanStartUs) / 1000);
    const uint32_t p = c->emptyRefreshPeriod;
    ROAM_LOG(2, "Start=%d,End=%d,Delta=%d,EmptyScanPeriod=%d", static_cast<uint32_t>(c->scanStartUs),
             static_cast<uint32_t>(c->scanEndUs), d, p);
    WLANSRM_ROAM_StartRefTimer(c->scanStartUs && p > d && p - d > 1 ? p - d : p);
    c->scanStartUs = c->scanEndUs = 0;
    return;
  }
  switch (c->emptyScans) {
    case 1: {
      const uint8_t from = c->substate;
      c->substate = ROAM_SUB_THR_WAIT;
      const int8_t before = c->curLookupThreshold;
      c->curLookupThreshold = static_cast<int8_t>(c->curLookupThreshold - 3);
      ROAM_LOG(2, "cmpl-uEmpty=%d,rxSens=%d,thr=%d,curr=%d:{%d,%d}->{%d,%d}", c->emptyScans, c->rxSensThreshold,
               before, c->curLookupThreshold, c->state, from, c->state, c->substate);
      const int sens = c->rxSensThreshold < 0 ? -c->rxSensThreshold : c->rxSensThreshold;
      const int cur = c->curLookupThreshold < 0 ? -c->curLookupThreshold : c->curLookupThreshold;
      if (c->rxSensThreshold != 0 && sens - cur > 2) {
        c->emptyScans = 0;
        ROAM_LOG(2, "cmpl-uEmpty reset to 0");
      }
      WLANSRM_ROAM_RegUpAndDown();
      break;
    }
    case 2:
      c->useOccupied = 0;
      WLANSRM_ROAM_StartScan();
      break;
    case 3:
      c->useOccupied = 0;
      WLANSRM_ROAM_StartRefTimer(c->refreshPeriod);
      break;
    default:
      WLANSRM_ROAM_ResetScanState();
      c->substate = ROAM_SUB_EMPTY_LIMIT;
      c->scanTrigger = 0;
      break;
  }
}

// --- Refresh timer -----------------------------------------------------------------------
void WLANSRM_ROAM_StartRefTimer(uint32_t ms) {
  tRoamScanCtx* c = ctx();
  ROAM_LOG(2, "refTmr=%d:{%d,%d}", ms, c->state, c->substate);
  c->substate = ROAM_SUB_REF_RUNNING;
  (void)WLANSCAN_TimerStop(c->timerDev, c->refreshTmr);
  (void)WLANSCAN_TimerStart(c->timerDev, c->refreshTmr, ms);
}

void WLANSRM_ROAM_StopRefTimer(void) {
  tRoamScanCtx* c = ctx();
  (void)WLANSCAN_TimerStop(c->timerDev, c->refreshTmr);
  if (c->substate == ROAM_SUB_REF_RUNNING) c->substate = ROAM_SUB_REF_STOPPED;
}

void WLANSRM_ROAM_RefreshScanTimeout(void*) {
  tRoamScanCtx* c = ctx();
  if (!c) return;
  (void)WLANSCAN_TimerStop(c->timerDev, c->refreshTmr);
  if (c->substate != ROAM_SUB_REF_RUNNING) {
    ROAM_LOG(2, "refTO:{%d,e-%d}", c->state, c->substate);
    return;
  }
  WLANSRM_ROAM_History(ROAM_UNCHANGED, ROAM_SUB_REF_EXPIRED, ROAM_EV_REF_TIMEOUT, 0);
  ROAM_LOG(2, "refTO:{%d,%d}->{%d,%d}", c->state, c->substate, c->state, ROAM_SUB_REF_EXPIRED);
  c->substate = ROAM_SUB_REF_EXPIRED;
  WLANSRM_ROAM_StartScan();
}
