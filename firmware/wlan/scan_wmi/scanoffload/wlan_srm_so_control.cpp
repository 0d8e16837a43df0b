// The scan-offload client: start-up and shutdown, the manager's callback with the
// host's start and stop, the scan request built from the host's message, the scan
// events that end the scan and the frame filter that hands every frame to the host.
#include <cstring>

#include "err.h"
#include "hal_table.h"
#include "rf_channel.h"
#include "wlan_log.h"
#include "wlan_srm_rm.h"
#include "wlan_srm_router.h"
#include "wlan_srm_so.h"

tSoClient gSoClient;

namespace {
constexpr char kLogSource[] = "wlan_srm_so_control";
#define SO_LOG(level, ...) WLAN_LOG(WLAN_MODULE_SRM, (level), __VA_ARGS__)

uint32_t rd32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t rd16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

void send_status(uint16_t type, uint32_t status) {
  uint8_t* m = WLANSRM_RM_NewHostMsg(type, 12);
  for (uint32_t i = 0; i < 4; ++i) m[8 + i] = static_cast<uint8_t>(status >> (8 * i));
  WLANSRM_RM_FwdMsg(MSG_DIR_HAL2Host, m, 12);
}

void set_state(tSoClient* c, uint8_t state) {
  c->state = state;
  SO_LOG(2, "%s:state=%d", "WLANSRM_SO", state);
}
}  // namespace

// --- Life --------------------------------------------------------------------------------
void WLANSRM_SO_Init(tHalMacContext* pMac) {
  tSoClient* c = &gSoClient;
  std::memset(c, 0, sizeof *c);
  c->pMac = pMac;
  c->scan = WLANSCAN_GetScanHandle(pMac);
  if (!c->scan) {
    SO_LOG(1, "SO:NULL scanHandle");
    return;
  }
  c->router = static_cast<RxMgmtRouter*>(WLANSCAN_GetFrmHandle(c->scan));
  if (!c->router) {
    SO_LOG(1, "SO:NULL frmHandle");
    return;
  }
  WLANRxMgmtFrRt_Register(c->router, RXMGMT_FR_BEACON | RXMGMT_FR_PROBE_RSP, 1, SO_ROUTER_ID,
                          WLANSRM_SORxFrFilterProxy, c);
  c->eventMask = SO_EVENT_MASK;
  if (WLANSCAN_RegisterEventHandler(c->scan, SO_SCAN_REQUESTOR, WLANSRM_SO_ScanEventHandler, c->eventMask, c) != 0) {
    SO_LOG(1, "SO:scan engine reg failed");
    ERR_FATAL_FILE(kLogSource, "scan engine reg fail", 0, 0, 0);
  }
  const WLANSRM_RM_ClientRecord record = {WLANSRM_SO_MRMCback, c};
  if (WLANSRM_RM_Client_Register(SRM_CLIENT_SO, &record) != 0) {
    SO_LOG(1, "SO:MRM reg failed");
    ERR_FATAL_FILE(kLogSource, "MRM reg fail", 0, 0, 0);
  }
  set_state(c, SO_ST_IDLE);
  c->registered = 1;
}

void WLANSRM_SO_DeInit(tHalMacContext* pMac) {
  tSoClient* c = &gSoClient;
  ScanModule* scan = WLANSCAN_GetScanHandle(pMac);
  RxMgmtRouter* router = scan ? static_cast<RxMgmtRouter*>(WLANSCAN_GetFrmHandle(scan)) : nullptr;
  if (!scan) {
    SO_LOG(1, "SO:NULL scanHandle");
  } else if (!router) {
    SO_LOG(1, "SO:NULL frmHandle");
  } else if (c->registered) {
    (void)WLANRxMgmtFrRt_Unregister(router, SO_ROUTER_ID);
    (void)WLANSCAN_UnregisterEventHandler(scan, WLANSRM_SO_ScanEventHandler, c);
    c->registered = 0;
  }
  // Host messages after the stop pass the manager.
  (void)WLANSRM_RM_Client_Deregister(SRM_CLIENT_SO);
  std::memset(c, 0, sizeof *c);
}

// --- Host messages -----------------------------------------------------------------------
uint32_t WLANSRM_SO_MRMCback(void* userData, uint32_t, uint32_t msgType, void* msg, uint32_t length,
                             uint8_t* freeMsg) {
  SO_LOG(3, "%s: Received message type %d", "WLANSRM_SO_MRMCback", msgType);
  auto* c = static_cast<tSoClient*>(userData);
  const auto* m = static_cast<const uint8_t*>(msg);
  if (msgType == SO_MSG_START_REQ) {
    WLANSRM_SO_StartScanOffload(c, m, length, freeMsg);
    return SRM_MSG_HANDLED;
  }
  if (msgType == SO_MSG_STOP_REQ) {
    WLANSRM_SO_StopScanOffload(c, m, length, freeMsg);
    return SRM_MSG_HANDLED;
  }
  return SRM_MSG_FORWARD;
}

uint32_t WLANSRM_SO_BuildRequest(const uint8_t* m, uint32_t length, ScanRequestParams* p) {
  static const char* const fn = "WLANSRM_SO_StartScanOffload";
  if (!m || length < SO_REQ_FIXED_LEN) {
    SO_LOG(1, "%s: request of %d bytes, %d needed", fn, length, SO_REQ_FIXED_LEN);
    return SO_STATUS_REFUSED;
  }
  const uint32_t ieLen = rd16(m + 469);
  if (ieLen > length - SO_REQ_FIXED_LEN) {
    SO_LOG(1, "%s: IE length %d past the message end (%d)", fn, ieLen, length);
    return SO_STATUS_REFUSED;
  }
  const uint32_t nSsid = m[33] < SO_MAX_SSIDS ? m[33] : SO_MAX_SSIDS;
  for (uint32_t i = 0; i < nSsid; ++i)
    if (m[34 + 33 * i] > 32) {
      SO_LOG(1, "%s: SSID %d of length %d", fn, i, m[34 + 33 * i]);
      return SO_STATUS_REFUSED;
    }
  std::memset(p, 0, sizeof *p);
  const bool active = rd32(m + 375) != 0;
  const uint32_t minDwell = rd32(m + 379), maxDwell = rd32(m + 383);
  p->vdev_id = SO_REQUESTOR_WORD;
  p->vdev_subtype = 0;
  p->bss_type = 3;
  p->self_sta_idx = 1;
  (void)halTable_GetStaMac(gSoClient.pMac, 1, p->self_mac);
  SO_LOG(3, "%s: Overwriting the Active dwell times. From orig=%d/%d to new=%d/%d.", fn, minDwell, maxDwell, 40, 60);
  p->min_active_dwell = 40;
  p->max_active_dwell = 60;
  p->min_passive_dwell = static_cast<uint16_t>(minDwell);
  p->max_passive_dwell = static_cast<uint16_t>(maxDwell);
  p->min_rest_time = 110;
  p->max_rest_time = 220;
  p->repeat_probe_time = 0;
  p->probe_spacing_time = active ? static_cast<uint16_t>(minDwell / 2) : 0;
  p->idle_time = 200;
  p->max_scan_time = 50000;
  p->probe_delay = 0;
  p->probe_max_count = active ? 2 : 0;
  const uint32_t nCh = m[388] < SO_MAX_CHANNELS ? m[388] : SO_MAX_CHANNELS;
  for (uint32_t i = 0; i < nCh; ++i) {
    const uint32_t idx = rfGetChannelIndex(m[389 + i], 0);
    p->chan_list[i] = rfGetChannelFreqByIdx(idx < INVALID_RF_CHANNEL ? idx : 5);
    SO_LOG(3, "+ch=%d(%d MHz)", m[389 + i], p->chan_list[i]);
  }
  p->num_chan = static_cast<uint16_t>(nCh);
  for (uint32_t i = 0; i < nSsid; ++i) {
    p->ssid_list[i].length = m[34 + 33 * i];
    std::memcpy(p->ssid_list[i].ssid, m + 35 + 33 * i, p->ssid_list[i].length);
  }
  p->num_ssids = static_cast<uint8_t>(nSsid);
  // An active scan without SSIDs probes for the wildcard SSID.
  if (active && nSsid == 0) p->num_ssids = 1;
  const uint32_t nBssid = m[8] < SO_MAX_BSSIDS ? m[8] : SO_MAX_BSSIDS;
  for (uint32_t i = 0; i < nBssid; ++i) std::memcpy(p->bssid_list[i], m + 9 + 6 * i, 6);
  p->num_bssid = static_cast<uint8_t>(nBssid);
  if (nBssid == 0) {
    std::memset(p->bssid_list[0], 0xff, 6);
    p->num_bssid = 1;
  }
  p->ie_len = static_cast<uint16_t>(ieLen);
  p->ie_data = ieLen ? m + SO_REQ_FIXED_LEN : nullptr;
  p->flags = active ? 0xAE : 0xAC;
  p->burst_duration = 240;
  return SO_STATUS_OK;
}

void WLANSRM_SO_StartScanOffload(tSoClient* c, const uint8_t* m, uint32_t length, uint8_t* freeMsg) {
  static const char* const fn = "WLANSRM_SO_StartScanOffload";
  *freeMsg = 1;
  if (!c || !m) {
    SO_LOG(1, "Invalid input params in %s", fn);
    WLANSRM_SO_SendStartScanOffloadScanResp(SO_STATUS_REFUSED);
    return;
  }
  SO_LOG(2, "%s received in state=%d", fn, c->state);
  if (c->state != SO_ST_IDLE) {
    SO_LOG(2, "%s: Start Scan Offload Request Ignored in state", fn);
    WLANSRM_SO_SendStartScanOffloadScanResp(SO_STATUS_REFUSED);
    return;
  }
  ScanRequestParams p;
  if (WLANSRM_SO_BuildRequest(m, length, &p) != SO_STATUS_OK) {
    WLANSRM_SO_SendStartScanOffloadScanResp(SO_STATUS_REFUSED);
    return;
  }
  if (++c->scanId == 0) c->scanId = 1;
  c->requestorWord = SO_REQUESTOR_WORD;
  SO_LOG(2, "ctrlFlags=0x%x,burst=%d,scanEvts=0x%x,scanId=%d", p.flags, p.burst_duration, SO_EVENT_MASK, c->scanId);
  set_state(c, SO_ST_SCANNING);
  uint32_t id = c->scanId;
  // A request the scan module cannot queue comes back as a start-failed event.
  (void)WLANSCAN_Start(c->scan, &p, 0, SO_SCAN_REQUESTOR, 0, SO_SCAN_PRIORITY, &id);
  WLANSRM_SO_SendStartScanOffloadScanResp(SO_STATUS_OK);
}

void WLANSRM_SO_StopScanOffload(tSoClient* c, const uint8_t* m, uint32_t, uint8_t* freeMsg) {
  static const char* const fn = "WLANSRM_SO_StopScanOffload";
  *freeMsg = 1;
  if (!c || !m) {
    SO_LOG(1, "Invalid input params in %s", fn);
    WLANSRM_SO_SendStopScanOffloadScanResp(SO_STATUS_REFUSED);
    return;
  }
  SO_LOG(2, "%s received in state=%d", fn, c->state);
  WLANSRM_SO_SendStopScanOffloadScanResp(WLANSRM_SO_StopScan() == 1 ? SO_STATUS_OK : SO_STATUS_REFUSED);
}

uint32_t WLANSRM_SO_StopScan(void) {
  static const char* const fn = "WLANSRM_SO_StopScan";
  tSoClient* c = &gSoClient;
  if (!c->registered) {
    SO_LOG(2, "%s: Client not registered with scan engine", fn);
    return 0;
  }
  if (c->state == SO_ST_STOPPING) {
    SO_LOG(2, "%s: Scan stop already requested", fn);
    return 0;
  }
  if (c->state != SO_ST_SCANNING) {
    SO_LOG(2, "%s: Client not scanning, state %d", fn, c->state);
    return 0;
  }
  set_state(c, SO_ST_STOPPING);
  (void)WLANSCAN_Stop(c->scan, SO_SCAN_REQUESTOR, c->scanId, SCAN_MATCH_ID, SO_REQUESTOR_WORD);
  return 1;
}

// --- Host messages out -------------------------------------------------------------------
void WLANSRM_SO_SendStartScanOffloadScanResp(uint32_t status) {
  SO_LOG(2, "%s-status=%d", "WLANSRM_SO_SendStartScanOffloadScanResp", status);
  send_status(SO_MSG_START_RSP, status);
}

void WLANSRM_SO_SendStopScanOffloadScanResp(uint32_t status) {
  SO_LOG(2, "%s-status=%d", "WLANSRM_SO_SendStopScanOffloadScanResp", status);
  send_status(SO_MSG_STOP_RSP, status);
}

void WLANSRM_SO_SendHostScanOffloadEvent(uint32_t event, uint32_t channel, uint32_t scanId) {
  SO_LOG(2, "%s: Sending scan offload event=%d", "WLANSRM_SO_SendHostScanOffloadEvent", event);
  uint8_t* m = WLANSRM_RM_NewHostMsg(SO_MSG_IND, 20);
  const uint32_t words[3] = {event, channel, scanId};
  for (uint32_t w = 0; w < 3; ++w)
    for (uint32_t i = 0; i < 4; ++i) m[8 + 4 * w + i] = static_cast<uint8_t>(words[w] >> (8 * i));
  WLANSRM_RM_FwdMsg(MSG_DIR_HAL2Host, m, 20);
}

// --- Scan events and frames --------------------------------------------------------------
void WLANSRM_SO_ScanEventHandler(tHalMacContext*, const ScanEventRecord* e, void* arg) {
  static const char* const fn = "WLANSRM_SO_ScanEventHandler";
  auto* c = static_cast<tSoClient*>(arg);
  if (!e || !c) return;
  const uint32_t id = e->scan_id & 0xFFFF;
  SO_LOG(3, "%s:scanid=%d,evnt=0x%x,rsn=0x%x,ch=%d", fn, id, e->event, e->reason, e->channel);
  if (id != c->scanId) {
    SO_LOG(2, "%s:scanid(%d)!=evnt scanid(%d)", fn, c->scanId, id);
    return;
  }
  switch (e->event) {
    case WMI_SCAN_EVENT_STARTED: break;
    case WMI_SCAN_EVENT_COMPLETED:
    case WMI_SCAN_EVENT_DEQUEUED:
    case WMI_SCAN_EVENT_START_FAILED:
      if (c->state != SO_ST_SCANNING && c->state != SO_ST_STOPPING) {
        SO_LOG(2, "%s: Scan event %d received in wrong state %d!", fn, e->event, c->state);
        return;
      }
      WLANSRM_SO_SendHostScanOffloadEvent(e->event, e->channel, c->scanId);
      set_state(c, SO_ST_IDLE);
      break;
    default: SO_LOG(3, "%s: Ignore scan event=%d", fn, e->event); break;
  }
}

uint32_t WLANSRM_SORxFrFilterProxy(RxMgmtRouter*, RxMgmtFrameInfo* f, void*) {
  SO_LOG(4, "%s called", "WLANSRM_SORxFrFilterProxy");
  if (f) f->result = RXMGMT_FORWARD;
  return 0;
}
