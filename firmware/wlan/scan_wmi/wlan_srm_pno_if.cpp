// PNO's interfaces: the resource and message manager's client handler with the host
// messages and the connection, suspend and resume interplay, the frame filter at the
// RX management-frame router and the scan-event handler.
#include <cstring>

#include "hal_clock.h"
#include "hal_rxp.h"
#include "wlan_log.h"
#include "wlan_pal.h"
#include "wlan_srm_parser.h"
#include "wlan_srm_pno.h"
#include "wlan_srm_rm.h"
#include "wlan_srm_router.h"

namespace {
constexpr char kLogSource[] = "wlan_srm_pno_if";
#define PNO_LOG(level, ...) WLAN_LOG(WLAN_MODULE_SRM, (level), __VA_ARGS__)

uint32_t rd32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t rd16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// The receive descriptor's RSSI byte (word 7, bits 24-31) is the dBm value plus 100.
uint8_t rssi_magnitude(const uint8_t* bd) {
  const uint8_t b = bd[31];
  return b >= 100 ? 0 : static_cast<uint8_t>(100 - b);
}

// The frame copied out of the flat buffer in air order.
uint8_t g_frame[PNO_MAX_FRAME];

void spoof_program(PnoContext* c) {
  if (c->spoofProgrammed || !(c->spoofPrefix[0] | c->spoofPrefix[1] | c->spoofPrefix[2])) return;
  if (halRxp_addRandomAddr1Entry(c->pMac, c->spoofMac) == 0) c->spoofProgrammed = 1;
}
void spoof_remove(PnoContext* c) {
  if (!c->spoofProgrammed) return;
  (void)halRxp_deleteRandomAddr1Entry(c->pMac, c->spoofMac);
  c->spoofProgrammed = 0;
}

void enable(PnoContext* c, const PnoPrefRequest& r) {
  gWlanSrmScanOffloadStatus |= PNO_SO_STATUS_ACTIVE;
  c->enabled = 1;
  c->mode = r.mode;
  c->ageCount = PNO_AGE_THRESHOLD;
  c->numNetworks = r.numNetworks;
  std::memcpy(c->networks, r.networks, sizeof c->networks);
  if (r.timers.count) c->timers = r.timers;
  c->scheduleStarted = 0;
  c->timerIndex = 0;
  c->repeatCount = 0;
  c->templates[0] = r.templates[0];
  c->templates[1] = r.templates[1];
  WLANSRM_PNO_BuildChannelTable(c);
  WLANSRM_PNO_PrepareScanParams(c);
  switch (c->mode) {
    case 0:
    case 4:
      PNO_LOG(2, "IMM PNO scan");
      c->state = PNO_STATE_STARTING;
      WLANSRM_PNO_StartScan();
      break;
    case 1:
      if (c->hostSuspended) {
        c->state = PNO_STATE_STARTING;
        WLANSRM_PNO_StartScan();
      } else {
        WLANSRM_PNO_SendStatus(PNO_MSG_SET_PREF_NETWORK_RSP, PNO_STATUS_OK);
      }
      break;
    case 3:
      c->state = PNO_STATE_ACTIVE;
      WLANSRM_PNO_ArmScanTimer();
      WLANSRM_PNO_SendStatus(PNO_MSG_SET_PREF_NETWORK_RSP, PNO_STATUS_OK);
      break;
    default:
      // Mode 2 and modes above 4 start nothing and are not answered.
      break;
  }
}

void disable(PnoContext* c) {
  PNO_LOG(2, "PNO:dis-bScan=%d:{%d}", c->scanRunning, c->state);
  if (c->state != PNO_STATE_ACTIVE || (!c->scanRunning && !c->scanQueued)) {
    WLANSRM_PNO_Disable();
    WLANSRM_PNO_SendStatus(PNO_MSG_SET_PREF_NETWORK_RSP, PNO_STATUS_OK);
    return;
  }
  c->state = PNO_STATE_STOPPING;
  if (WLANSRM_PNO_StopScan(PNO_STOP_DISABLE) != 0) {
    WLANSRM_PNO_Disable();
    WLANSRM_PNO_SendStatus(PNO_MSG_SET_PREF_NETWORK_RSP, PNO_STATUS_OK);
  }
}
}  // namespace

// --- Host messages -------------------------------------------------------------------
void WLANSRM_PNO_HostSetPrefNetwork(const uint8_t* msg, uint32_t length) {
  PnoContext* c = &gPnoCtx;
  void* mem = nullptr;
  if (palAllocateMemory(&mem, sizeof(PnoPrefRequest)) != PAL_STATUS_SUCCESS || !mem) {
    PNO_LOG(1, "Memory Allocation Failed!");
    WLANSRM_PNO_SendStatus(PNO_MSG_SET_PREF_NETWORK_RSP, PNO_STATUS_FAIL);
    return;
  }
  auto* r = static_cast<PnoPrefRequest*>(mem);
  if (WLANSRM_PNO_DecodePrefNetwork(msg, length, r) != PNO_STATUS_OK) {
    WLANSRM_PNO_SendStatus(PNO_MSG_SET_PREF_NETWORK_RSP, PNO_STATUS_FAIL);
    palFreeMemory(mem);
    return;
  }
  PNO_LOG(2, "PNO : Received host message to SETUP PNO %d in state: %d mode %d configured %d", r->enable, c->state,
          r->mode, c->enabled);
  WLANSRM_PNO_History(r->enable, rd32(msg + 16), r->mode);
  if (!r->enable) {
    disable(c);
  } else if (c->enabled) {
    PNO_LOG(2, "PNO ALREADY ENABLED");
    WLANSRM_PNO_SendStatus(PNO_MSG_SET_PREF_NETWORK_RSP, PNO_STATUS_FAIL);
  } else {
    enable(c, *r);
  }
  palFreeMemory(mem);
}

void WLANSRM_PNO_HostSetRSSIFilter(const uint8_t* msg, uint32_t length) {
  if (!msg || length != PNO_RSSI_FILTER_REQ_LEN) {
    PNO_LOG(1, "Invalid input params in WLANSRM_PNO_HostSetRSSIFilter");
    WLANSRM_PNO_SendStatus(PNO_MSG_SET_RSSI_FILTER_RSP, PNO_STATUS_FAIL);
    return;
  }
  gPnoCtx.rssiFilter = msg[8];
  WLANSRM_PNO_SendStatus(PNO_MSG_SET_RSSI_FILTER_RSP, PNO_STATUS_OK);
}

void WLANSRM_PNO_HostUpdateScanParams(const uint8_t* msg, uint32_t length) {
  PnoContext* c = &gPnoCtx;
  if (!msg || length != PNO_UPDATE_REQ_LEN) {
    PNO_LOG(1, "Invalid size of struct in WLANSRM_HostUpdateScanParams");
    WLANSRM_PNO_SendStatus(PNO_MSG_UPDATE_SCAN_PARAM_RSP, PNO_STATUS_FAIL | PNO_UPDATE_RSP_FLAG);
    return;
  }
  if (msg[10] > PNO_MAX_CHANNELS) {
    PNO_LOG(1, "WLANSRM_HostUpdateScanParams: %d channels, at most %d", msg[10], PNO_MAX_CHANNELS);
    WLANSRM_PNO_SendStatus(PNO_MSG_UPDATE_SCAN_PARAM_RSP, PNO_STATUS_FAIL | PNO_UPDATE_RSP_FLAG);
    return;
  }
  // The word at 79 is not taken from the host.
  PNO_LOG(3, "Old host - defaulting to old update scan req");
  // The two flag bytes are kept; the prepared request takes the channel list and the
  // four dwell values.
  c->updateFlags[0] = msg[8];
  c->updateFlags[1] = msg[9];
  c->allowedCount = msg[10];
  std::memcpy(c->allowed, msg + 11, c->allowedCount);
  for (uint32_t i = 0; i < 4; ++i) c->dwell[i] = rd16(msg + 71 + 2 * i);
  c->dwellSet = 1;
  WLANSRM_PNO_PrepareScanParams(c);
  WLANSRM_PNO_SendStatus(PNO_MSG_UPDATE_SCAN_PARAM_RSP, PNO_STATUS_OK | PNO_UPDATE_RSP_FLAG);
}

uint32_t WLANSRM_PNO_HostSuspend(const uint8_t* msg, uint32_t length) {
  PnoContext* c = &gPnoCtx;
  c->hostSuspended = 1;
  if (c->mode == 1 && c->enabled && msg && length >= 16 && rd32(msg + 12) == 0) {
    c->state = PNO_STATE_ACTIVE;
    WLANSRM_PNO_StartScan();
  }
  return SRM_MSG_FORWARD;
}

uint32_t WLANSRM_PNO_HostResume(uint8_t* freeMsg) {
  PnoContext* c = &gPnoCtx;
  c->hostSuspended = 0;
  bool stopping = false;
  if (c->mode == 2 && c->enabled) {
    c->state = PNO_STATE_ACTIVE;
    WLANSRM_PNO_StartScan();
  } else if (c->mode == 1 && (c->state == PNO_STATE_ACTIVE || c->state == PNO_STATE_PAUSED)) {
    if (c->scanRunning)
      stopping = WLANSRM_PNO_StopScan(PNO_STOP_RESUME) == 0;
    else
      WLANSRM_PNO_StopScanTimer();
    c->state = PNO_STATE_IDLE;
  }
  if (!stopping) {
    if (c->stopNextResume) {
      PNO_LOG(2, "Stopping the WLANSRM_HostResume");
      c->stopNextResume = 0;
      WLANSRM_PNO_SendStatus(PNO_MSG_HOST_RESUME_RSP, PNO_STATUS_OK);
      *freeMsg = 1;
      return SRM_MSG_HANDLED;
    }
    PNO_LOG(3, "Sending to HAL the  WLANSRM_HostResume");
    return SRM_MSG_FORWARD;
  }
  if (c->stopNextResume) {
    PNO_LOG(2, "WLANSRM_HostResume: PNO not stopped; dont fwd");
    *freeMsg = 1;
    return SRM_MSG_HANDLED;
  }
  PNO_LOG(2, "WLANSRM_HostResume: PNO not stopped; msg buffered");
  return SRM_MSG_HOLD;
}

uint32_t WLANSRM_PNO_HostConnect(void) {
  PnoContext* c = &gPnoCtx;
  bool stopping = false;
  if (c->state == PNO_STATE_ACTIVE) {
    if (c->scanRunning)
      stopping = WLANSRM_PNO_StopScan(PNO_STOP_CONNECT) == 0;
    else
      WLANSRM_PNO_StopScanTimer();
    c->state = PNO_STATE_IDLE;
    if (c->enabled && c->hostSuspended) {
      if (c->mode != 4) {
        c->state = PNO_STATE_PAUSED;
      } else {
        c->enabled = 0;
        gWlanSrmScanOffloadStatus &= ~PNO_SO_STATUS_ACTIVE;
      }
    }
  }
  return stopping ? SRM_MSG_HOLD : SRM_MSG_FORWARD;
}

uint32_t WLANSRM_PNO_HostDisconnect(void) {
  PnoContext* c = &gPnoCtx;
  if (c->state == PNO_STATE_PAUSED && c->enabled && (c->mode == 0 || (c->mode == 1 && c->hostSuspended))) {
    PNO_LOG(2, "PNO configured but not disabled before connect PNO Config %d State %d", c->enabled, c->state);
    c->state = PNO_STATE_ACTIVE;
    WLANSRM_PNO_ArmScanTimer();
  }
  return SRM_MSG_FORWARD;
}

void WLANSRM_PNO_MacSpoofedScanReq(const uint8_t* msg, uint32_t length) {
  PnoContext* c = &gPnoCtx;
  if (!msg || length != PNO_SPOOF_REQ_LEN) {
    PNO_LOG(1, "Invalid size of struct in WLANSRM_PNO_MacSpoofedScanReq tMacSpoofedScanReqMsg %u host length %u",
            PNO_SPOOF_REQ_LEN, length);
    return;
  }
  const uint8_t* mac = msg + 8;
  if (!(mac[0] | mac[1] | mac[2])) {
    PNO_LOG(2, "Disable Rand Mac Addr OUI 0 %02x, 1 %02x 2 %02x ", mac[0], mac[1], mac[2]);
    std::memset(c->spoofPrefix, 0, 3);
    return;
  }
  std::memcpy(c->spoofPrefix, mac, 3);
  PNO_LOG(2, "Change Mac Addr OUI 0 %02x, 1 %02x 2 %02x %02x %02x %02x", mac[0], mac[1], mac[2], mac[3], mac[4],
          mac[5]);
}

uint32_t WLANSRM_RM_HandlePnoClientMsg(void*, uint32_t, uint32_t msgType, void* msg, uint32_t length,
                                       uint8_t* freeMsg) {
  const auto* m = static_cast<const uint8_t*>(msg);
  switch (msgType) {
    case PNO_MSG_SET_PREF_NETWORK_REQ: WLANSRM_PNO_HostSetPrefNetwork(m, length); break;
    case PNO_MSG_SET_RSSI_FILTER_REQ: WLANSRM_PNO_HostSetRSSIFilter(m, length); break;
    case PNO_MSG_UPDATE_SCAN_PARAM_REQ: WLANSRM_PNO_HostUpdateScanParams(m, length); break;
    case PNO_MSG_HOST_SUSPEND_IND: return WLANSRM_PNO_HostSuspend(m, length);
    case PNO_MSG_HOST_RESUME_REQ: return WLANSRM_PNO_HostResume(freeMsg);
    case PNO_MSG_CONFIG_BSS_REQ:
    case PNO_MSG_JOIN_REQ: return WLANSRM_PNO_HostConnect();
    case PNO_MSG_DELETE_BSS_REQ: return WLANSRM_PNO_HostDisconnect();
    case PNO_MSG_MAC_SPOOFED_SCAN_REQ: WLANSRM_PNO_MacSpoofedScanReq(m, length); return SRM_MSG_FORWARD;
    default: return SRM_MSG_FORWARD;
  }
  // PNO's own requests are consumed; the manager frees them.
  *freeMsg = 1;
  return SRM_MSG_HANDLED;
}

// --- Frames --------------------------------------------------------------------------
// Beacons and probe responses heard during PNO's scan: the header information and the
// flat copy are made here (the router hands the frame as it lies in its BDs); the
// frame's SSID and security come from the manager's parser, checked against the
// channel being scanned.
uint32_t WLANSRM_PNO_RxFrFilterProxy(RxMgmtRouter*, RxMgmtFrameInfo* f, void*) {
  static const char* const fn = "WLANSRM_PNO_RxFrFilterProxy";
  PnoContext* c = &gPnoCtx;
  if (!f) return 0;
  WlanFrameProc_GetHeaderInfo(f);
  if (!f->bHeaderInfoValid) {
    PNO_LOG(2, "%s: Error: !pFrInfo->bHeaderInfoValid, drop frame", fn);
    return 0;
  }
  if (f->ucType != 0) {
    PNO_LOG(3, "%s: Drop frame, ucType (%d) not mgmt", fn, f->ucType);
    return 0;
  }
  if (f->ucSubType != 8 && f->ucSubType != 5) {
    PNO_LOG(3, "%s: Drop frame, ucSubType (%d) unwanted", fn, f->ucSubType);
    return 0;
  }
  WlanFrameProc_GetFlatBuf(f);
  if (!f->InFlatBuffer || !f->pFrBuf || !f->pMacHdr || !f->pMpdu || !f->pRxBd) {
    PNO_LOG(2, "%s: frame not in one flat buffer, dropped", fn);
    return 0;
  }
  if (f->mpduLength > PNO_MAX_FRAME) {
    PNO_LOG(2, " %s MPDU length (%d) too long\n", fn, f->mpduLength);
    return 0;
  }
  // The frame is read word-wise up to its last whole word, and the body from the word
  // it starts on: both must lie in the buffer, the body inside the frame.
  const uint32_t hdrOff = static_cast<uint32_t>(f->pMacHdr - f->pFrBuf);
  if ((hdrOff & 3u) || (f->hdrToBody & 3u) || f->pMpdu != f->pMacHdr + f->hdrToBody ||
      hdrOff + ((f->mpduLength + 3u) & ~3u) > RXMGMT_FLAT_BUF_LEN || f->hdrToBody + f->uPayLoadLength > f->mpduLength) {
    PNO_LOG(2, "%s: frame of %d bytes at %d outside the flat buffer", fn, f->mpduLength, hdrOff);
    return 0;
  }
  const uint8_t channel =
      c->channelIndex < c->channelCount ? c->channelTable[c->channelIndex].channel : static_cast<uint8_t>(0);
  uint8_t ssid[33];
  uint8_t ssidLength = 0;
  uint32_t auth[SRM_AUTH_COUNT], cipher[SRM_CIPHER_COUNT];
  uint16_t capability = 0;
  if (WLANSRM_SM_ParseManagementFrame(f->pMpdu, f->uPayLoadLength, ssid, &ssidLength, auth, cipher, &capability,
                                      channel, 1) != SRM_PARSE_OK)
    return 0;
  for (uint32_t i = 0; i < f->mpduLength; ++i) g_frame[i] = f->pMacHdr[(i & ~3u) + 3 - (i & 3u)];
  WLANSRM_PNO_PopulateScanResult(c, ssid, ssidLength, auth[0], cipher[0], rssi_magnitude(f->pRxBd), g_frame,
                                 f->mpduLength);
  return 0;
}

// --- Scan events ---------------------------------------------------------------------
void WLANSRM_PNO_ScanEventHandler(tHalMacContext*, const ScanEventRecord* e, void*) {
  static const char* const fn = "WLANSRM_PNO_ScanEventHandler";
  PnoContext* c = &gPnoCtx;
  if (!e) return;
  const uint32_t id = e->scan_id & 0xFFFF;
  PNO_LOG(3, "PNO:scanid=%d,evnt=0x%x,rsn=0x%x,ch=%d", id, e->event, e->reason, e->channel);
  WLANSRM_PNO_History(e->event, e->reason, id);
  if (id != c->scanId) {
    PNO_LOG(2, "PNO:scanid(%d)!=evnt scanid(%d)", c->scanId, id);
    return;
  }
  if (!c->scanRunning) {
    PNO_LOG(2, "%s: scan %d was given up; event 0x%x ignored", fn, id, e->event);
    return;
  }
  // The enable's response waits for the first event of its scan.
  if (c->state == PNO_STATE_STARTING && (c->mode == 0 || (c->mode == 1 && c->hostSuspended))) {
    c->state = PNO_STATE_ACTIVE;
    WLANSRM_PNO_SendStatus(PNO_MSG_SET_PREF_NETWORK_RSP, PNO_STATUS_OK);
  }
  switch (e->event) {
    case WMI_SCAN_EVENT_STARTED:
    case WMI_SCAN_EVENT_RESTARTED:
      spoof_program(c);
      c->scanStartTicks = halSysTimerGetTicks();
      break;
    case WMI_SCAN_EVENT_PREEMPTED:
    case WMI_SCAN_EVENT_COMPLETED:
    case WMI_SCAN_EVENT_START_FAILED:
      spoof_remove(c);
      if (c->scanStartTicks) c->onTimeTicks += halSysTimerGetTicks() - c->scanStartTicks;
      c->scanStartTicks = 0;
      if (e->event != WMI_SCAN_EVENT_PREEMPTED) WLANSRM_PNO_ScanComplete(e->event == WMI_SCAN_EVENT_COMPLETED);
      break;
    case WMI_SCAN_EVENT_DEQUEUED:
      spoof_remove(c);
      WLANSRM_PNO_ScanComplete(0);
      break;
    default: PNO_LOG(4, "%s: Ignore scan event=%d", fn, e->event); break;
  }
}

uint32_t WLANSRM_PNO_ScanEventHandler(uint32_t) { return gPnoCtx.enabled && gPnoCtx.mode == 4 ? 1 : 0; }
