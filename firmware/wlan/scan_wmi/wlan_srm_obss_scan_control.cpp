// The OBSS scan: start and stop indications per BSS, the trigger timer, one scan at
// a time through the scan module, the trigger events of the frames its scans hear
// and the 20/40 BSS Coexistence Management frames it sends after each scan.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "err.h"
#include "hal_context.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "rf_channel.h"
#include "slm_tx.h"
#include "wlan_util_io.h"
#include "wlan_log.h"
#include "wlan_pal.h"
#include "wlan_srm_obss_scan.h"
#include "wlan_srm_rm.h"
#include "wlan_srm_router.h"

ObssScanCtx gObssScanCtx;

namespace {
constexpr char kLogSource[] = "wlan_srm_obss_scan_control";
#define OS_LOG(level, ...) WLAN_LOG(WLAN_MODULE_SRM, (level), __VA_ARGS__)

constexpr uint32_t kMaxElements = 61;
constexpr uint8_t kEidSsid = 0, kEidDs = 3, kEidHtCap = 45, kEidOpClasses = 59, kEidCoex = 72, kEidIntolerant = 73;
constexpr uint32_t kHdrOff = 44, kHdrLen = 24, kBodyOff = 68, kFixedMpdu = 32;
constexpr uint32_t kBadChannelIndex = 82, kFallbackIndex = 5;

static_assert(offsetof(tHalStaEntry, staIdx2) == 28, "byte 28 of the station entry");

uint16_t ld16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t ld32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
void st32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void start_timer(ObssScanCtx* c) {
  palTimerStart(c->timer, 1000u * c->triggerInterval);
  c->timerRunning = 1;
}
void set_state(ObssScanCtx* c, uint8_t s, const char* fn) {
  c->state = s;
  OS_LOG(3, "%s:state=%d", fn, s);
}
bool any_active(const ObssScanCtx* c) {
  for (const ObssBssEntry& e : c->bss)
    if (e.active) return true;
  return false;
}

// The 128-byte transmit descriptor with the frame's fixed part, in byte order.
void build_template(ObssScanCtx* c) {
  uint8_t* t = c->bdTemplate;
  std::memset(t, 0, OBSS_BD_LEN);
  t[3] = 0x19;
  t[0] = static_cast<uint8_t>((t[0] | 1u << 3) & ~(1u << 4));
  t[14] = kHdrOff;
  t[15] = kHdrLen;
  st32(t + 12, (ld32(t + 12) & ~(0x1FFu << 7)) | kBodyOff << 7);
  t[18] = static_cast<uint8_t>(kFixedMpdu);
  t[19] = 0;
  st32(t + 16, (ld32(t + 16) & ~(0x3Fu << 8)) | 1u << 12);
  st32(t + 20, (ld32(t + 20) & ~(0x7Fu << 7)) | 9u << 7);
  t[kHdrOff] = 0xD0;  // management, subtype 13 (Action)
  uint8_t* b = t + kBodyOff;
  b[0] = 4;  // Public
  b[1] = 0;  // 20/40 BSS Coexistence Management
  b[2] = kEidCoex;
  b[3] = 1;
  b[4] = 0;
  b[5] = kEidIntolerant;
  b[6] = 1;
  b[7] = 0;
}

void end_stop(ObssScanCtx* c, const char*) {
  if (!any_active(c)) WLANSRM_OBSS_SCAN_StopScan();
}
}  // namespace

bool WLANSRM_OBSS_SCAN_ParseStartInd(const uint8_t* msg, uint32_t length, ObssBssEntry* e) {
  static const char* const fn = "WLANSRM_OBSS_SCAN_HandleStartScanInd";
  if (!msg || length < OBSS_START_IND_LEN) return false;
  const uint8_t* b = msg + 8;
  ObssBssEntry n{};
  n.scanType = ld32(b + 4);
  n.passiveDwell = ld16(b + 8);
  n.activeDwell = ld16(b + 10);
  n.triggerInterval = ld16(b + 12);
  n.passiveTotal = ld16(b + 14);
  n.activeTotal = ld16(b + 16);
  n.transitionDelay = ld16(b + 18);
  n.activityThreshold = ld16(b + 20);
  OS_LOG(3, " ST:%d PDT:%d ADT:%d ===CWTT:%d=== PTPC:%d ATPC:%d TDF:%d SAT:%d", n.scanType, n.passiveDwell,
         n.activeDwell, n.triggerInterval, n.passiveTotal, n.activeTotal, n.transitionDelay, n.activityThreshold);
  n.selfStaIdx = b[22];
  n.bssIdx = b[23];
  n.fortyMhzIntolerant = b[24];
  n.channelCount = b[25];
  OS_LOG(3, "selfStaIdx:%d bssIdx:%d fortyMHZIntolerent:%d", n.selfStaIdx, n.bssIdx, n.fortyMhzIntolerant);
  OS_LOG(3, "%s: scantype:%d channelCount:%d ", fn, n.scanType, n.channelCount);
  n.operatingClass = b[106];
  n.ieLen = ld16(b + 107);
  // The trigger interval is the period of the scans in seconds: none would scan
  // without a pause, holding the radio off the BSS channel.
  if (n.triggerInterval == 0) {
    OS_LOG(2, "%s: trigger interval 0, ignoring scan request", fn);
    return false;
  }
  // The entry holds 80 channels and 450 IE bytes.
  if (n.channelCount > OBSS_MAX_CHANNELS || n.ieLen > OBSS_MAX_IE) {
    OS_LOG(2, "%s: %d channels or %d IE bytes exceed the entry, ignoring scan request", fn, n.channelCount, n.ieLen);
    return false;
  }
  for (uint32_t i = 0; i < n.channelCount; ++i) {
    const uint8_t ch = b[26 + i];
    if (ch < 1 || ch > 14) {
      OS_LOG(2, "%s: %d 5GHz/Invalid channel found in OBSS channel list, ignoring scan request ", fn, ch);
      return false;
    }
    uint32_t idx = rfGetChannelIndex(ch, 0);
    if (idx >= kBadChannelIndex) idx = kFallbackIndex;
    n.channels[i] = rfGetChannelFreqByIdx(idx);
    OS_LOG(4, "+ch=%d(%d MHz)", ch, n.channels[i]);
  }
  std::memcpy(n.ie, b + 109, n.ieLen);
  *e = n;
  return true;
}

void WLANSRM_OBSS_SCAN_Init(void) {
  ObssScanCtx* c = &gObssScanCtx;
  *c = ObssScanCtx{};
  c->vdevId = OBSS_VDEV;
  c->pMac = halGetMacContext();
  c->scan = WLANSCAN_GetScanHandle(c->pMac);
  if (!c->scan) {
    OS_LOG(1, "OS:scan request reg failed");
    return;
  }
  if (palTimerAlloc(&c->timer, 0, WLANSRM_OBSS_SCAN_BSSChannelWidthTriggerTimeout, c) != PAL_STATUS_SUCCESS) {
    OS_LOG(1, "OS:BSSChannelWidthTriggerTimer alloc fail");
    return;
  }
  c->router = static_cast<RxMgmtRouter*>(WLANSCAN_GetFrmHandle(c->scan));
  if (!c->router) {
    OS_LOG(1, "Scan get frame Handler returned NULL");
    return;
  }
  WLANRxMgmtFrRt_Register(c->router, RXMGMT_FR_BEACON | RXMGMT_FR_PROBE_RSP | RXMGMT_FR_PROBE_REQ | RXMGMT_FR_ACTION,
                          1, OBSS_ROUTER_ID, WLANSRM_OBSS_SCAN_RxFrameHandler, c->pMac);
  c->eventMask = OBSS_EVENT_MASK;
  if (WLANSCAN_RegisterEventHandler(c->scan, OBSS_REQUESTOR, WLANSRM_OBSS_SCAN_ScanEventHandler, c->eventMask, c) !=
      0) {
    OS_LOG(1, "OS:scan engine reg failed");
    ERR_FATAL_FILE(kLogSource, "scan engine reg fail", 0, 0, 0);
  }
  const WLANSRM_RM_ClientRecord record = {WLANSRM_OBSS_SCAN_MRMCback, c};
  if (WLANSRM_RM_Client_Register(SRM_CLIENT_OBSS, &record) != 0) {
    OS_LOG(1, "OS:MRM reg failed");
    ERR_FATAL_FILE(kLogSource, "MRM reg fail", 0, 0, 0);
  }
  build_template(c);
  set_state(c, OBSS_IDLE, "WLANSRM_OBSS_SCAN_Init");
  c->registered = 1;
}

void WLANSRM_OBSS_SCAN_Deinit(void) {
  ObssScanCtx* c = &gObssScanCtx;
  if (!c->scan) {
    OS_LOG(1, "OS:scan engine unreg failed");
    return;
  }
  if (!c->router) {
    OS_LOG(1, "Scan get frame Handler returned NULL");
    return;
  }
  WLANRxMgmtFrRt_Unregister(c->router, OBSS_ROUTER_ID);
  WLANSCAN_UnregisterEventHandler(c->scan, WLANSRM_OBSS_SCAN_ScanEventHandler, c);
  WLANSRM_RM_Client_Deregister(SRM_CLIENT_OBSS);
  c->registered = 0;
  if (c->timer) {
    palTimerStop(c->timer);
    if (palTimerFree(c->timer) != PAL_STATUS_SUCCESS) OS_LOG(1, "OS:BSSChannelWidthTriggerTimer free fail");
    c->timer = nullptr;
  }
}

uint32_t WLANSRM_OBSS_SCAN_MRMCback(void* ctx, uint32_t, uint32_t msgType, void* msg, uint32_t length,
                                    uint8_t* freeMsg) {
  auto* c = static_cast<ObssScanCtx*>(ctx);
  OS_LOG(3, "%s: Received message type %d", "WLANSRM_OBSS_SCAN_MRMCback", msgType);
  const auto* m = static_cast<const uint8_t*>(msg);
  switch (msgType) {
    case OBSS_START_SCAN_IND: return WLANSRM_OBSS_SCAN_HandleStartScanInd(c, m, length, freeMsg);
    case OBSS_STOP_SCAN_IND: return WLANSRM_OBSS_SCAN_HandleStopScanInd(c, m, length, freeMsg);
    case OBSS_DELETE_BSS_REQ: return WLANSRM_OBSS_SCAN_HandleDelBSSReq(c, m, length, freeMsg);
    default: return 0;
  }
}

uint32_t WLANSRM_OBSS_SCAN_HandleStartScanInd(ObssScanCtx* c, const uint8_t* msg, uint32_t length,
                                              uint8_t* freeMsg) {
  static const char* const fn = "WLANSRM_OBSS_SCAN_HandleStartScanInd";
  *freeMsg = 1;
  if (!c || !msg) {
    OS_LOG(2, "Invalid input params in %s", fn);
    return 1;
  }
  OS_LOG(3, "%s received in state=%d", fn, c->state);
  // The indication's fields run to byte 567.
  if (length < OBSS_START_IND_LEN) {
    OS_LOG(2, "%s: indication of %d bytes refused", fn, length);
    return 1;
  }
  if (c->state != OBSS_IDLE) {
    OS_LOG(2, "%s: Start OBSS Scan Request Ignored in state %d", fn, c->state);
    return 1;
  }
  const uint8_t bssIdx = msg[8 + 23];
  if (bssIdx >= OBSS_BSS_ENTRIES) {
    OS_LOG(2, "%s: Invalid BSS Idx from host %d", fn, bssIdx);
    return 1;
  }
  ObssBssEntry& e = c->bss[bssIdx];
  if (!WLANSRM_OBSS_SCAN_ParseStartInd(msg, length, &e)) {
    e.active = 0;
    return 1;
  }
  e.active = 1;
  if (c->timerRunning) palTimerStop(c->timer);
  c->triggerInterval = c->triggerInterval == 0 ? e.triggerInterval : std::min(c->triggerInterval, e.triggerInterval);
  OS_LOG(3, "%s: starting BSSChannelWidthTriggerTimer with min interval:%d", fn, c->triggerInterval);
  start_timer(c);
  return 1;
}

uint32_t WLANSRM_OBSS_SCAN_HandleStopScanInd(ObssScanCtx* c, const uint8_t* msg, uint32_t length, uint8_t* freeMsg) {
  static const char* const fn = "WLANSRM_OBSS_SCAN_HandleStopScanInd";
  *freeMsg = 1;
  if (!c || !msg) {
    OS_LOG(2, "Invalid input params in %s", fn);
    return 1;
  }
  OS_LOG(3, "%s received in state=%d", fn, c->state);
  if (length < OBSS_STOP_IND_LEN) {
    OS_LOG(2, "%s: indication of %d bytes refused", fn, length);
    return 1;
  }
  if (msg[8] < OBSS_BSS_ENTRIES) c->bss[msg[8]].active = 0;
  end_stop(c, fn);
  return 1;
}

uint32_t WLANSRM_OBSS_SCAN_HandleDelBSSReq(ObssScanCtx* c, const uint8_t* msg, uint32_t length, uint8_t*) {
  static const char* const fn = "WLANSRM_OBSS_SCAN_HandleDelBSSReq";
  // The request goes on to the HAL, which owns it: the free flag stays as it is.
  if (!c || !msg) {
    OS_LOG(2, "Invalid input params in %s", fn);
    return 0;
  }
  OS_LOG(3, "%s received in state=%d", fn, c->state);
  if (length < 9) return 0;
  if (msg[8] < OBSS_BSS_ENTRIES && c->bss[msg[8]].active) {
    c->bss[msg[8]].active = 0;
    end_stop(c, fn);
  }
  return 0;
}

void WLANSRM_OBSS_SCAN_WmiStartScan(void* msg, uint32_t length, uint8_t* freeMsg) {
  ObssScanCtx* c = &gObssScanCtx;
  if (!c->registered) {
    OS_LOG(2, "OBSS scan not registered");
    *freeMsg = 1;
    return;
  }
  WLANSRM_OBSS_SCAN_HandleStartScanInd(c, static_cast<const uint8_t*>(msg), length, freeMsg);
}

void WLANSRM_OBSS_SCAN_WmiStopScan(void* msg, uint32_t length, uint8_t* freeMsg) {
  ObssScanCtx* c = &gObssScanCtx;
  if (!c->registered) {
    OS_LOG(2, "OBSS scan not registered");
    *freeMsg = 1;
    return;
  }
  WLANSRM_OBSS_SCAN_HandleStopScanInd(c, static_cast<const uint8_t*>(msg), length, freeMsg);
}

void WLANSRM_OBSS_SCAN_DebugStart(uint8_t selfStaIdx, uint8_t bssIdx) {
  static uint8_t m[OBSS_START_IND_LEN];
  std::memset(m, 0, sizeof(m));
  m[0] = OBSS_START_SCAN_IND;
  m[2] = 1;
  st32(m + 4, OBSS_START_IND_LEN);
  uint8_t* b = m + 8;
  st32(b + 4, 0x7FFFFFFF);
  b[12] = 5;
  b[14] = 200;
  b[16] = 20;
  b[22] = selfStaIdx;
  b[23] = bssIdx;
  b[25] = 11;
  for (uint8_t ch = 1; ch <= 11; ++ch) b[25 + ch] = ch;
  uint8_t freeMsg = 0;
  WLANSRM_OBSS_SCAN_HandleStartScanInd(&gObssScanCtx, m, sizeof(m), &freeMsg);
}

void WLANSRM_OBSS_SCAN_DebugStop(uint8_t bssIdx) {
  uint8_t m[OBSS_STOP_IND_LEN] = {OBSS_STOP_SCAN_IND, 0, 1, 0, OBSS_STOP_IND_LEN, 0, 0, 0, bssIdx};
  uint8_t freeMsg = 0;
  WLANSRM_OBSS_SCAN_HandleStopScanInd(&gObssScanCtx, m, sizeof(m), &freeMsg);
}

void WLANSRM_OBSS_SCAN_DebugSendFrame(uint8_t selfStaIdx, uint32_t tebCount) {
  gObssScanCtx.tebCount = tebCount;
  build_template(&gObssScanCtx);
  WLANSRM_OBSS_SCAN_send2040CoexistenceFrame(selfStaIdx);
}

// The HAL dump command's entries: a test scan for the station and BSS given, and a
// message of type 9 handed to the OBSS client as the resource manager hands its
// messages, bare header (the client takes no type 9: it logs the type and ignores it;
// the command's two bytes have no field to go to).
void ObssScan_TestStart(uint8_t selfStaIdx, uint8_t bssIdx) { WLANSRM_OBSS_SCAN_DebugStart(selfStaIdx, bssIdx); }
void ObssScan_TestPostStart(uint8_t, uint8_t) {
  uint8_t m[8] = {9, 0, 1, 0, 8, 0, 0, 0};
  uint8_t freeMsg = 0;
  WLANSRM_OBSS_SCAN_MRMCback(&gObssScanCtx, 0, 9, m, sizeof(m), &freeMsg);
}

uint32_t WLANSRM_OBSS_SCAN_StopScan(void) {
  static const char* const fn = "WLANSRM_OBSS_SCAN_StopScan";
  ObssScanCtx* c = &gObssScanCtx;
  if (!c->registered) {
    OS_LOG(2, "%s: Client not registered with scan engine", fn);
    return 0;
  }
  if (c->state == OBSS_STOP_REQUESTED) {
    OS_LOG(3, "%s: Scan stop already requested", fn);
    return 0;
  }
  if (c->state == OBSS_SCANNING) {
    set_state(c, OBSS_STOP_REQUESTED, fn);
    WLANSCAN_Stop(c->scan, OBSS_REQUESTOR, c->scanId, SCAN_MATCH_ID, c->vdevId);
    return 1;
  }
  palTimerStop(c->timer);
  c->timerRunning = 0;
  OS_LOG(3, "%s: Client not scanning, state %d", fn, c->state);
  return 0;
}

void WLANSRM_OBSS_SCAN_BSSChannelWidthTriggerTimeout(void* context, palTimer* timer) {
  static const char* const fn = "WLANSRM_OBSS_SCAN_BSSChannelWidthTriggerTimeout";
  auto* c = static_cast<ObssScanCtx*>(context);
  OS_LOG(3, "%s BSS ChannelWidthTrigger Timer expired in state=%d", fn, c->state);
  c->timerRunning = 0;
  palTimerStop(timer);
  if (c->state != OBSS_IDLE) {
    OS_LOG(2, "%s: Start Scan Offload Request Ignored in state", fn);
    return;
  }
  const ObssBssEntry* e = nullptr;
  for (const ObssBssEntry& b : c->bss)
    if (b.active) {
      e = &b;
      break;
    }
  if (!e) return;
  ScanRequestParams& p = c->params;
  p = ScanRequestParams{};
  p.vdev_id = c->vdevId;
  p.vdev_subtype = 0;
  p.bss_type = 3;
  p.self_sta_idx = e->selfStaIdx;
  halTable_GetStaMac(c->pMac, e->selfStaIdx, p.self_mac);
  OS_LOG(3, "%s: vdev=0x%x,vdevST=%d,BssRole=%d,selfStaIdx=%d", fn, p.vdev_id, p.vdev_subtype, p.bss_type,
         p.self_sta_idx);
  p.min_active_dwell = p.max_active_dwell = e->activeTotal;
  p.min_passive_dwell = p.max_passive_dwell = e->passiveTotal;
  const uint8_t* m = p.self_mac;
  OS_LOG(3, "%s: selfMac=%02x%02x.%02x%02x.%02x%02x, aDwell=%d/%d,pDwell=%d/%d", fn, m[0], m[1], m[2], m[3], m[4], m[5],
         p.min_active_dwell, p.max_active_dwell, p.min_passive_dwell, p.max_passive_dwell);
  p.probe_delay = 0;
  p.min_rest_time = 110;
  p.max_rest_time = 220;
  p.idle_time = 200;
  p.burst_duration = 300;
  p.max_scan_time = 50000;
  OS_LOG(3, "%s: Change parameters to enable burst/split scans.", fn);
  if (e->scanType != 0) {
    p.probe_spacing_time = static_cast<uint16_t>(e->activeTotal / 2);
    p.probe_max_count = 2;
    p.flags = 0xAE;
  } else {
    p.flags = 0xAC;
  }
  OS_LOG(3, "%s: minRest=%d, maxRest=%d, rptPrb=%d, prbSpace=%d, idle=%d, maxScan=%d, prbDel=%d, nPrb=%d", fn,
         p.min_rest_time, p.max_rest_time, p.repeat_probe_time, p.probe_spacing_time, p.idle_time, p.max_scan_time,
         p.probe_delay, p.probe_max_count);
  p.num_chan = static_cast<uint16_t>(std::min<uint32_t>(e->channelCount, SCAN_MAX_CHANNELS));
  OS_LOG(3, "%s: channel NumChan %d", fn, p.num_chan);
  for (uint32_t i = 0; i < p.num_chan; ++i) {
    p.chan_list[i] = e->channels[i];
    OS_LOG(4, "+ch=%d MHz", p.chan_list[i]);
  }
  if (e->scanType != 0) p.num_ssids = 1;  // the wildcard SSID
  p.num_bssid = 1;
  std::memset(p.bssid_list[0], 0xff, 6);
  p.ie_len = e->ieLen;
  p.ie_data = e->ieLen ? e->ie : nullptr;
  OS_LOG(3, "%s: nCh=%d, nSsid=%d, nBssid=%d, ieLen=%d", fn, p.num_chan, p.num_ssids, p.num_bssid, p.ie_len);
  if (++c->scanId == 0) c->scanId = 1;
  OS_LOG(3, "ctrlFlags=0x%x,burst=%d,scanEvts=0x%x,scanId=%d", p.flags, p.burst_duration, c->eventMask, c->scanId);
  OS_LOG(3, "%s: current pOBSSScanCtx->osState:%d", fn, c->state);
  set_state(c, OBSS_SCANNING, fn);
  uint32_t id = c->scanId;
  (void)WLANSCAN_Start(c->scan, &p, c->eventMask, OBSS_REQUESTOR, OBSS_SUB_REQUESTOR, OBSS_PRIORITY, &id);
  OS_LOG(3, "%s Submitted the scan request to scan engine with Id: %d", fn, c->scanId);
}

void WLANSRM_OBSS_SCAN_ScanEventHandler(tHalMacContext*, const ScanEventRecord* e, void* arg) {
  static const char* const fn = "WLANSRM_OBSS_SCAN_ScanEventHandler";
  auto* c = static_cast<ObssScanCtx*>(arg);
  if (!c || !e) return;
  OS_LOG(3, "%s:scanid=%d,evnt=0x%x,rsn=0x%x,ch=%d", fn, e->scan_id & 0xffff, e->event, e->reason, e->channel);
  if ((e->scan_id & 0xffff) != c->scanId) {
    OS_LOG(3, "%s:scanid(%d)!=evnt scanid(%d)", fn, c->scanId, e->scan_id & 0xffff);
    return;
  }
  switch (e->event) {
    case WMI_SCAN_EVENT_STARTED: break;
    case WMI_SCAN_EVENT_COMPLETED:
      if (c->state == OBSS_STOP_REQUESTED) {
        OS_LOG(3, "%s: Scan event %d received in state %d!", fn, e->event, c->state);
      } else if (c->state != OBSS_SCANNING) {
        OS_LOG(2, "%s: Scan event %d received in wrong state %d!", fn, e->event, c->state);
      } else {
        WLANSRM_OBSS_SCAN_send2040CoexistenceFramePerBSS();
        start_timer(c);
        set_state(c, OBSS_IDLE, fn);
      }
      break;
    case WMI_SCAN_EVENT_DEQUEUED:
    case WMI_SCAN_EVENT_START_FAILED:
      if (c->state != OBSS_SCANNING && c->state != OBSS_STOP_REQUESTED) {
        OS_LOG(2, "%s: Scan event %d received in wrong state %d!", fn, e->event, c->state);
      } else {
        set_state(c, OBSS_IDLE, fn);
        start_timer(c);
      }
      break;
    default: OS_LOG(4, "%s: Ignore scan event=%d", fn, e->event); break;
  }
}

void WLANSRM_OBSS_SCAN_RecordTriggerEvents(ObssScanCtx* c, const uint8_t* body, uint32_t len, uint8_t subtype,
                                           uint8_t rxChannel) {
  if (subtype == 13) {
    static const char* const fn = "WLANSRM_OBSS_SCAN_ActionFrame_RecordTriggerEvents";
    if (len < 2 || body[0] != 4 || body[1] != 0) {
      OS_LOG(4, "%s: This Action frame is not processed = %d:%d", fn, len ? body[0] : 0, len > 1 ? body[1] : 0);
      return;
    }
    // A 20/40 BSS Coexistence element whose Forty MHz Intolerant bit (bit 1) is set.
    if (len >= 5 && body[2] == kEidCoex && body[3] >= 1 && (body[4] & 0x02)) {
      ++c->tebCount;
      OS_LOG(3, "%s: ACTION TEB Detected :%d", fn, c->tebCount);
    }
    return;
  }
  static const char* const fn = "WLANSRM_OBSS_SCAN_ManagementFrame_RecordTriggerEvents";
  const uint32_t skip = subtype == 4 ? 0 : 12;
  if (len < skip + 2 || body[skip] != kEidSsid) {
    OS_LOG(4, "%s: SSID IE not there", fn);
    return;
  }
  const uint8_t* ie = body + skip;
  uint32_t rest = len - skip;
  OS_LOG(4, "%s: frameLength:%d SSID:%c%c%c%c", fn, len, rest > 2 ? ie[2] : ' ', rest > 3 ? ie[3] : ' ',
         rest > 4 ? ie[4] : ' ', rest > 5 ? ie[5] : ' ');
  uint32_t dsChannel = 0, opClass = 0;
  bool ht = false;
  for (uint32_t n = 0; n < kMaxElements && rest >= 2; ++n) {
    const uint8_t id = ie[0], l = ie[1];
    if (2u + l > rest) {
      OS_LOG(2, "%s: Invalid eidLen:%d remainingLen:%d In the frame", fn, l, rest);
      break;
    }
    if (id == kEidDs && l >= 1) {
      dsChannel = ie[2];
      OS_LOG(4, "%s: DS Param present currentChannel:%d ", fn, dsChannel);
    } else if (id == kEidHtCap && l >= 2) {
      ht = true;
      const uint16_t info = ld16(ie + 2);
      OS_LOG(4, "%s: HT capability IE present htCapabilitiesInfo:%x%x", fn, ie[3], ie[2]);
      if (info & 1u << 14) {
        ++c->tebCount;
        OS_LOG(3, "%s: MGMT TEB Detected :%d", fn, c->tebCount);
      }
    } else if (id == kEidOpClasses && l >= 1) {
      opClass = ie[2];
      OS_LOG(4, "%s: supported opearting classes IS present currentOperatingClass:%d ", fn, opClass);
    }
    ie += 2u + l;
    rest -= 2u + l;
  }
  if (ht || c->teaCount >= OBSS_TEA_ENTRIES) return;
  OS_LOG(4, "%s: TEA Detected ", fn);
  if (!dsChannel) {
    dsChannel = rxChannel;
    OS_LOG(4, "%s: NO DS param set, so getting chan from RXBD %d ", fn, dsChannel);
  }
  for (uint32_t i = 0; i < c->teaCount; ++i)
    if (c->tea[i].channel == dsChannel && c->tea[i].operatingClass == opClass) {
      OS_LOG(4, "%s: TEA already present chan:%d, operating class:%d", fn, dsChannel, opClass);
      return;
    }
  c->tea[c->teaCount++] = {static_cast<uint8_t>(dsChannel), static_cast<uint8_t>(opClass)};
  OS_LOG(3, "%s: New TEA chan:%d, operating class:%d", fn, dsChannel, opClass);
}

uint32_t WLANSRM_OBSS_SCAN_RxFrameHandler(RxMgmtRouter*, RxMgmtFrameInfo* f, void*) {
  static const char* const fn = "WLANSRM_OBSS_SCAN_RxFrameHandler";
  ObssScanCtx* c = &gObssScanCtx;
  if (!f) return 0;
  if (WlanFrameProc_TakeFlatMgmt(f, 1u << 8 | 1u << 5 | 1u << 4 | 1u << 13, fn)) {
    // The body in byte order, a copy: the flat buffer stays as the router made it.
    static uint8_t body[RXMGMT_FLAT_BUF_LEN];
    const uint32_t len = std::min<uint32_t>(WlanFrameProc_CopyBody(f, body, sizeof(body)), sizeof(body));
    WLANSRM_OBSS_SCAN_RecordTriggerEvents(c, body, len, f->ucSubType, static_cast<uint8_t>(WlanFrameProc_RxBdChannel(f)));
  }
  f->result = 0;
  return 0;
}

void WLANSRM_OBSS_SCAN_send2040CoexistenceFramePerBSS(void) {
  ObssScanCtx* c = &gObssScanCtx;
  for (uint32_t i = 0; i < OBSS_BSS_ENTRIES; ++i) {
    if (!c->bss[i].active) continue;
    OS_LOG(3, "%s: sending 20/40 coexistance frame for bssId %d", "WLANSRM_OBSS_SCAN_send2040CoexistenceFramePerBSS",
           i);
    WLANSRM_OBSS_SCAN_send2040CoexistenceFrame(c->bss[i].selfStaIdx);
  }
  c->tebCount = 0;
  c->teaCount = 0;
  std::memset(c->tea, 0, sizeof(c->tea));
}

void WLANSRM_OBSS_SCAN_send2040CoexistenceFrame(uint8_t selfStaIdx) {
  static const char* const fn = "WLANSRM_OBSS_SCAN_send2040CoexistenceFrame";
  ObssScanCtx* c = &gObssScanCtx;
  tHalMacContext* pMac = c->pMac ? c->pMac : halGetMacContext();
  if (!hal_table::sta_valid(pMac, selfStaIdx)) {
    OS_LOG(2, "%s: Invalid selfStaIdx:%d", fn, selfStaIdx);
    return;
  }
  const tHalStaEntry& self = hal_table::g_sta[selfStaIdx];
  const uint8_t bssIdx = self.bssIdx;
  if (bssIdx >= OBSS_BSS_ENTRIES || !hal_table::bss_valid(pMac, bssIdx)) {
    OS_LOG(2, "%s: Invalid bssIdx:%d", fn, bssIdx);
    return;
  }
  const tHalBssEntry& bss = hal_table::g_bss[bssIdx];
  const uint8_t peer = bss.peerStaIdx;
  if (!hal_table::sta_valid(pMac, peer)) {
    OS_LOG(2, "%s: Invalid staIdForBss:%d", fn, peer);
    return;
  }
  const uint32_t bd = WLAN_Util_RegRead(SLM_REG_BMU_ALLOC);
  if (bd == 0) {
    OS_LOG(2, "%s: Zero BdIdx  ", fn);
    return;
  }
  if (!Common_BdIdxToAddr(bd)) {
    OS_LOG(2, "%s: BdIdx %d has no address", fn, bd);
    return;
  }
  uint8_t d[OBSS_BD_LEN];
  std::memcpy(d, c->bdTemplate, OBSS_BD_LEN);
  st32(d + 88, peer);
  uint8_t dpu = 0;
  halTable_GetStaDpuIdx(pMac, peer, &dpu);
  st32(d + 92, dpu);
  st32(d, (ld32(d) & ~(7u << 21)) | (hal_table::g_sta[peer].staIdx2 & 7u) << 21);
  uint8_t* h = d + kHdrOff;
  std::memcpy(h + 4, bss.bssid, 6);
  std::memcpy(h + 10, self.mac, 6);
  std::memcpy(h + 16, bss.bssid, 6);
  OS_LOG(3, "%s: TEA:%d TEB:%d ", fn, c->teaCount, c->tebCount);
  const ObssBssEntry& e = c->bss[bssIdx];
  uint8_t* b = d + kBodyOff;
  b[4] = static_cast<uint8_t>((e.fortyMhzIntolerant ? 0x02 : 0) | (c->tebCount ? 0x04 : 0));
  uint32_t mpdu = kFixedMpdu;
  if (c->teaCount) {
    b[7] = e.operatingClass;
    uint32_t reported = 0;
    for (uint32_t i = 0; i < c->teaCount; ++i) {
      OS_LOG(4, "%s: chan:%d operatingclass:%d", fn, c->tea[i].channel, c->tea[i].operatingClass);
      if (c->tea[i].operatingClass != e.operatingClass) continue;
      // The report holds 14 channels, the first recorded.
      if (reported >= OBSS_MAX_REPORT_CHANNELS) break;
      if (kHdrOff + mpdu + 1 > OBSS_BD_LEN) {
        OS_LOG(2, "%s: frame length is exeeding more than one BD %d", fn, mpdu);
        break;
      }
      b[8 + reported++] = c->tea[i].channel;
      ++b[6];
      ++mpdu;
      OS_LOG(4, "%s: Adding channel: %d in frame EID:%d ", fn, c->tea[i].channel, kEidIntolerant);
    }
  }
  d[18] = static_cast<uint8_t>(mpdu);
  d[19] = static_cast<uint8_t>(mpdu >> 8);
  slmCommonSwapWords(h, kHdrLen);
  slmCommonSwapWords(b, mpdu - kHdrLen);
  slmCommonWriteBd(bd, d);
  slmCommonPushBd(bd, 6, fn, __LINE__);
}
