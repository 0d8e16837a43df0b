// The batch scan's host messages, its period timer, one scan at a time through the
// scan module and the capture of the beacons and probe responses of its scans.
#include <cstring>

#include "err.h"
#include "hal_clock.h"
#include "hal_context.h"
#include "hal_table.h"
#include "rf_channel.h"
#include "wconn_util.h"
#include "wlan_log.h"
#include "wlan_pal.h"
#include "wlan_srm_batchscan.h"
#include "wlan_srm_rm.h"
#include "wlan_srm_router.h"
#include "wlan_util_io.h"

BatchScanCtx gBatchScanCtx;

namespace {
constexpr char kLogSource[] = "wlan_srm_batchscan_main";
#define BS_LOG(level, ...) WLAN_LOG(WLAN_MODULE_SRM, (level), __VA_ARGS__)

constexpr uint32_t kResultHeader = 34, kListHeader = 9;
constexpr uint32_t kFirst24Row = 0, kLast24Row = 13, kFirst5Row = 21, kLast5Row = 45;

uint32_t ld32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
void st32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint8_t* new_msg(uint16_t type, uint32_t length) { return WLANSRM_RM_NewHostMsg(type, length); }
uint32_t now_ms() { return static_cast<uint32_t>(halSysTimerGetTicks() / 19200); }

void build_params(BatchScanCtx* c) {
  ScanRequestParams& p = c->params;
  p = ScanRequestParams{};
  p.vdev_id = BATCHSCAN_VDEV;
  p.bss_type = 3;
  p.self_sta_idx = 1;
  halTable_GetStaMac(c->pMac, 1, p.self_mac);
  p.min_active_dwell = 20;
  p.max_active_dwell = 30;
  p.min_passive_dwell = 120;
  p.max_passive_dwell = 120;
  p.min_rest_time = 110;
  p.max_rest_time = 220;
  p.repeat_probe_time = 15;
  p.idle_time = 200;
  p.max_scan_time = 30000;
  p.probe_max_count = 2;
  std::memset(p.bssid_list[0], 0xff, 6);
  p.flags = 0x2E;
  p.burst_duration = 240;
  if (c->band & 1)
    for (uint32_t i = kFirst24Row; i <= kLast24Row; ++i) p.chan_list[p.num_chan++] = rfGetChannelFreqByIdx(i);
  if (c->band & 2)
    for (uint32_t i = kFirst5Row; i <= kLast5Row && p.num_chan < SCAN_MAX_CHANNELS; ++i)
      p.chan_list[p.num_chan++] = rfGetChannelFreqByIdx(i);
}
}  // namespace

uint32_t WLANSRM_BatchScan_FitScans(uint32_t scans, uint32_t best, uint32_t budget) {
  // The largest m not above `scans` with 34 + m x (9 + 45 n) within the budget,
  // computed at once: a host's count of billions must not be counted down.
  const uint64_t list = kListHeader + uint64_t{BATCHSCAN_RECORD_LEN} * best;
  if (budget < kResultHeader) return 0;
  const uint64_t fit = (budget - kResultHeader) / list;
  return static_cast<uint32_t>(fit < scans ? fit : scans);
}

void WLANSRM_BatchScan_Init(void) {
  static const char* const fn = "WLANSRM_BatchScan_Init";
  BatchScanCtx* c = &gBatchScanCtx;
  tHalMacContext* pMac = halGetMacContext();
  ScanModule* scan = WLANSCAN_GetScanHandle(pMac);
  if (!scan) {
    BS_LOG(1, "%s: firmware init failure (scanhandle==NULL). Ignored.", fn);
    return;
  }
  auto* router = static_cast<RxMgmtRouter*>(WLANSCAN_GetFrmHandle(scan));
  if (!router) {
    BS_LOG(1, "%s: firmware init failure (pRxMgmtRt==NULL). Ignored.", fn);
    return;
  }
  *c = BatchScanCtx{};
  c->pMac = pMac;
  c->scan = scan;
  c->router = router;
  if (palTimerAlloc(&c->periodTimer, 0, WLANSRM_BatchScan_PeriodTimeout, c) != PAL_STATUS_SUCCESS)
    BS_LOG(1, "BatchScan:apScanTmr alloc fail");
  c->state = BATCHSCAN_IDLE;
  WLANRxMgmtFrRt_Register(router, RXMGMT_FR_BEACON | RXMGMT_FR_PROBE_RSP, 1, BATCHSCAN_ROUTER_ID,
                          WLANSRM_BatchScan_FrmHandler, c);
  c->eventMask = BATCHSCAN_EVENT_MASK;
  if (WLANSCAN_RegisterEventHandler(scan, BATCHSCAN_REQUESTOR, WLANSRM_BatchScan_EventHandler, c->eventMask, c) != 0) {
    BS_LOG(1, "BS:scan engine reg failed");
    ERR_FATAL_FILE(kLogSource, "scan engine reg fail", 0, 0, 0);
  }
  const WLANSRM_RM_ClientRecord record = {WLANSRM_BatchScan_ClientMsgHandler, c};
  if (WLANSRM_RM_Client_Register(SRM_CLIENT_BATCHSCAN, &record) != 0) {
    BS_LOG(1, "BS:MRM reg failed");
    ERR_FATAL_FILE(kLogSource, "MRM reg fail", 0, 0, 0);
  }
  c->budget = BATCHSCAN_BUDGET;
  WLANSRM_BatchScanCacheReset(c);
  c->registered = 1;
}

void WLANSRM_BatchScan_Deinit(void) {
  static const char* const fn = "WLANSRM_BatchScan_Deinit";
  BatchScanCtx* c = &gBatchScanCtx;
  if (!c->scan) {
    BS_LOG(1, "%s: firmware init failure (scanhandle==NULL). Ignored.", fn);
    return;
  }
  if (!c->router) {
    BS_LOG(1, "%s: firmware init failure (pRxMgmtRt==NULL). Ignored.", fn);
    return;
  }
  WLANSRM_BatchScan_ScanSchedulerStop(c);
  if (c->periodTimer && palTimerFree(c->periodTimer) != PAL_STATUS_SUCCESS) BS_LOG(1, "BS:apScanTmr free fail");
  if (c->registered) {
    WLANRxMgmtFrRt_Unregister(c->router, BATCHSCAN_ROUTER_ID);
    WLANSCAN_UnregisterEventHandler(c->scan, WLANSRM_BatchScan_EventHandler, c);
    WLANSRM_RM_Client_Deregister(SRM_CLIENT_BATCHSCAN);
    c->registered = 0;
  }
  *c = BatchScanCtx{};
}

uint32_t WLANSRM_BatchScan_ClientMsgHandler(void* userData, uint32_t, uint32_t msgType, void* msg, uint32_t length,
                                            uint8_t* freeMsg) {
  auto* c = static_cast<BatchScanCtx*>(userData);
  *freeMsg = 1;
  switch (msgType) {
    case BATCHSCAN_START_REQ: WLANSRM_BatchScan_ScanSchedulerStart(c, static_cast<const uint8_t*>(msg), length); return 1;
    case BATCHSCAN_GET_RESULTS_REQ: WLANSRM_BatchScan_SendResults(c); return 1;
    case BATCHSCAN_STOP_REQ: WLANSRM_BatchScan_ScanSchedulerStop(c); return 1;
    default: return 0;
  }
}

void WLANSRM_BatchScan_ScanSchedulerStart(BatchScanCtx* c, const uint8_t* msg, uint32_t length) {
  if (c->state == BATCHSCAN_RUNNING) WLANSRM_BatchScan_ScanSchedulerStop(c);
  // The request's four fields end at byte 21: a shorter one is refused.
  bool valid = msg && length >= BATCHSCAN_START_REQ_MIN;
  uint32_t freq = 0, scans = 0, best = 0, band = 0;
  if (valid) {
    freq = ld32(msg + 8);
    scans = ld32(msg + 12);
    best = ld32(msg + 16);
    band = msg[20];
    valid = freq >= BATCHSCAN_MIN_FREQUENCY && scans != 0 && best != 0;
  }
  if (valid) {
    // Lists kept through an abort lie in slots of the old layout: the new one starts afresh.
    if (c->state == BATCHSCAN_WAITING) WLANSRM_BatchScanCacheReset(c);
    c->frequency = freq;
    c->scansToKeep = scans;
    c->bestCount = best;
    c->band = band ? band : 3;
    build_params(c);
  } else {
    BS_LOG(2, "BatchScan: Update param failed");
  }
  uint32_t m = 0;
  if (valid) {
    m = WLANSRM_BatchScan_FitScans(c->scansToKeep, c->bestCount, c->budget);
    c->scansToKeep = m;
  }
  BS_LOG(3, "SEND SET_BATCH_SCAN_RSP with mscan = %d", m);
  uint8_t* rsp = new_msg(BATCHSCAN_SET_RSP, BATCHSCAN_SET_RSP_LEN);
  st32(rsp + 8, m);
  WLANSRM_RM_FwdMsg(MSG_DIR_HAL2Host, rsp, BATCHSCAN_SET_RSP_LEN);
  if (m == 0) {
    BS_LOG(2, "BatchScan: SET Failure");
    WLANSRM_BatchScan_ScanSchedulerStop(c);
    return;
  }
  if (c->state == BATCHSCAN_IDLE) c->state = BATCHSCAN_WAITING;
  palTimerStart(c->periodTimer, WLAN_Util_Thousandfold(c->frequency));  // seconds
  WLANSRM_BatchScan_StartScan(c);
  c->state = BATCHSCAN_RUNNING;
}

uint32_t WLANSRM_BatchScan_ScanSchedulerStop(BatchScanCtx* c) {
  if (c->state == BATCHSCAN_RUNNING) {
    palTimerStop(c->periodTimer);
    WLANSRM_BatchScan_StopScan(c);
  }
  c->state = BATCHSCAN_IDLE;
  c->scanStarted = c->scanRequested = 0;
  WLANSRM_BatchScanCacheReset(c);
  return 1;
}

void WLANSRM_BatchScan_PeriodTimeout(void* context, palTimer* timer) {
  auto* c = static_cast<BatchScanCtx*>(context);
  BS_LOG(3, "Schedule next scan%d:{%d}", c->state, c->scanRequested);
  if (c->state == BATCHSCAN_WAITING || c->state == BATCHSCAN_RUNNING) {
    if (c->state == BATCHSCAN_RUNNING && c->scanStarted && c->scanRequested) WLANSRM_BatchScan_StopScan(c);
    WLANSRM_BatchScan_StartScan(c);
    palTimerStart(timer, WLAN_Util_Thousandfold(c->frequency));
  } else {
    palTimerStop(timer);
  }
}

void WLANSRM_BatchScan_StartScan(BatchScanCtx* c) {
  if (!c->scan) {
    BS_LOG(2, "%s: firmware init failure (scanhandle==NULL). Ignored.", "WLANSRM_BatchScan_StartScan");
    return;
  }
  if (!c->registered) {
    BS_LOG(2, "Batch Scan:start-nreg:");
    return;
  }
  c->scanRequested = 1;
  WLANSRM_BatchScanCacheOpenList(c);
  ++c->scanId;
  uint32_t id = c->scanId;
  (void)WLANSCAN_Start(c->scan, &c->params, c->eventMask, BATCHSCAN_REQUESTOR, BATCHSCAN_SUB_REQUESTOR,
                       BATCHSCAN_PRIORITY, &id);
}

void WLANSRM_BatchScan_StopScan(BatchScanCtx* c) {
  if (!c->scan) {
    BS_LOG(2, "%s: firmware init failure (scanhandle==NULL). Ignored.", "WLANSRM_BatchScan_StopScan");
    return;
  }
  if (!c->registered) {
    BS_LOG(2, "BS:stop-nreg:{%d}", c->state);
    return;
  }
  if (!c->scanStarted && !c->scanRequested) return;
  WLANSCAN_Stop(c->scan, BATCHSCAN_REQUESTOR, c->scanId, SCAN_MATCH_ID, c->params.vdev_id);
}

void WLANSRM_BatchScan_EventHandler(tHalMacContext*, const ScanEventRecord* e, void* arg) {
  auto* c = static_cast<BatchScanCtx*>(arg);
  if (!c || !e) return;
  BS_LOG(3, "BatchScan:scanid=%d,evnt=0x%x,rsn=0x%x,ch=%d", e->scan_id & 0xffff, e->event, e->reason, e->channel);
  if ((e->scan_id & 0xffff) != (c->scanId & 0xffff)) {
    BS_LOG(3, "BS:scanid(%d)!=evnt scanid(%d)", c->scanId, e->scan_id & 0xffff);
    return;
  }
  switch (e->event) {
    case WMI_SCAN_EVENT_STARTED: c->scanStarted = 1; break;
    case WMI_SCAN_EVENT_COMPLETED:
      BS_LOG(3, "BatchScan Complete");
      if (c->scanStarted) {
        c->scanStarted = c->scanRequested = 0;
        WLANSRM_BatchScanCacheCompleteList(c);
      }
      break;
    case WMI_SCAN_EVENT_DEQUEUED:
    case WMI_SCAN_EVENT_START_FAILED:
      BS_LOG(3, "BatchScan Abort");
      if (c->state != BATCHSCAN_IDLE && c->scanRequested) {
        c->scanStarted = c->scanRequested = 0;
        c->state = BATCHSCAN_WAITING;
        WLANSRM_BatchScanCacheAbortList(c);
      }
      break;
    default: BS_LOG(4, "%s: Ignore scan event=%d", "WLANSRM_BatchScan_EventHandler", e->event); break;
  }
}

bool WLANSRM_BatchScan_ParseBody(const uint8_t* body, uint32_t len, uint8_t* record) {
  // The SSID element after the 12 fixed bytes, if it opens the elements.
  if (len >= 14 && body[12] == 0) {
    const uint32_t n = body[13];
    if (n > 32) {
      BS_LOG(2, "SSID length %d corrupted\n", n);
      return false;
    }
    if (14 + n > len) return false;
    std::memcpy(record + 6, body + 14, n);
  } else {
    BS_LOG(4, "no SSID\n");
  }
  return true;
}

uint32_t WLANSRM_BatchScan_FrmHandler(RxMgmtRouter*, RxMgmtFrameInfo* f, void* arg) {
  static const char* const fn = "WLANSRM_BatchScan_FrmHandler";
  auto* c = static_cast<BatchScanCtx*>(arg);
  if (!c || !f) return 0;
  if (!WlanFrameProc_TakeFlatMgmt(f, 1u << 8 | 1u << 5, fn)) return 0;
  // The body in byte order; static, as the workloop's stack is small.
  static uint8_t body[RXMGMT_FLAT_BUF_LEN];
  const uint32_t len = WlanFrameProc_CopyBody(f, body, sizeof(body));
  uint8_t record[BATCHSCAN_RECORD_LEN] = {};
  std::memcpy(record, f->SA, 6);
  if (!WLANSRM_BatchScan_ParseBody(body, len < sizeof(body) ? len : sizeof(body), record)) return 0;
  record[39] = static_cast<uint8_t>(WlanFrameProc_RxBdChannel(f));
  record[40] = static_cast<uint8_t>(static_cast<int8_t>(WlanFrameProc_RxBdRssi(f)));
  st32(record + 41, now_ms());
  WLANSRM_BatchScanCacheAdd(c, record);
  return 0;
}

void WLANSRM_BatchScan_SendResults(BatchScanCtx* c) {
  uint8_t* m = nullptr;
  uint32_t length = BATCHSCAN_EMPTY_RESULT_LEN;
  if (c->state == BATCHSCAN_RUNNING && gBatchScanStore.ring.head && c->scansToKeep != 0) {
    length = kResultHeader + c->scansToKeep * (kListHeader + BATCHSCAN_RECORD_LEN * c->bestCount);
    m = new_msg(BATCHSCAN_RESULT_IND, length);
    m[8 + 8] = 1;
    uint32_t written = 0;
    const uint32_t lists = WLANSRM_BatchScanCacheTakeLists(c, m + 8 + 9, length - 8 - 9, &written);
    st32(m + 8 + 4, lists);
  } else {
    m = new_msg(BATCHSCAN_RESULT_IND, length);
    m[8 + 8] = 1;
  }
  st32(m + 8, now_ms());
  BS_LOG(3, "SEND RESULT IND = %d Len = %d", BATCHSCAN_RESULT_IND, length);
  WLANSRM_RM_FwdMsg(MSG_DIR_HAL2Host, m, length);
}
