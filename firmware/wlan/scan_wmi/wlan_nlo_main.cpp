// Network-list offload's creation and destruction, its scan events, the frames the
// router hands it during its scans (matched against the network list, the matching
// frame pushed to the host) and the beacon and probe-response body parser.
#include <cstring>

#include "dalsys.h"
#include "hal_context.h"
#include "pwrsave_dma.h"
#include "hal_ps.h"
#include "wlan_log.h"
#include "wlan_nlo.h"
#include "wlan_pal.h"
#include "wlan_srm_parser.h"
#include "wlan_srm_router.h"
#include "wmi_msg.h"

namespace {
// Builds and tears down the offload's context, follows the scans it asked for and checks the
// frames received during them. Init hooks the context to the frame router and the scan module,
// which hand it back as their callback argument. For each frame the filter runs the body parser,
// compares the result with the configured networks and marks a hit in `found`. When a scan ends,
// the event handler uses `found` to shorten the SSID list, stops the offload once nothing is left,
// and posts the completion that moves the state machine on.
constexpr char kLogSource[] = "wlan_nlo_main";
#define NLO_LOG(level, ...) WLAN_LOG(WLAN_MODULE_SRM, (level), __VA_ARGS__)
constexpr uint32_t kErr = 2;
constexpr uint32_t kInfo = 3;
constexpr uint32_t kTrace = 4;

// For Init's failure paths. Init zeroes the context first, so a timer or state machine that was
// never made is still null and is skipped.
void free_context(NloContext* c) {
  if (c->apGenericTimer) palTimerFree(c->apGenericTimer);
  if (c->apNloScanTimer) palTimerFree(c->apNloScanTimer);
  WLANSCAN_NLOSM_DeInit(c);
  DALSYS_Free(c);
}

// A configured code of 0 or NLO_CODE_ANY accepts whatever was received; otherwise the two must be
// equal.
bool code_matches(uint32_t configured, uint32_t received) {
  return configured == 0 || configured == NLO_CODE_ANY || configured == received;
}
}  // namespace

// Four bytes: type, low byte of the vdev ID, two zeros. A send failure is logged but not returned.
void WLANSCAN_NLO_SendIndication(NloContext* c, uint8_t type) {
  const uint8_t m[4] = {type, static_cast<uint8_t>(c->vdevId), 0, 0};
  if (WLANWMI_SendHTTMessage(c->pMac, m, sizeof m) != 0) NLO_LOG(kErr, "Unable to send NLO indication event to host !!!");
}

// --- Creation ------------------------------------------------------------------------------------
uint32_t WLANSCAN_NLO_Init(void** slot, tHalMacContext* pMac) {
  static const char* const fn = "WLANSCAN_NLO_Init";
  // Failures up to the router lookup leave *slot as it was; later ones set it to null, and success
  // stores the context last.
  if (slot == nullptr) return 1;
  ScanModule* scan = WLANSCAN_GetScanHandle(pMac);
  if (scan == nullptr) {
    NLO_LOG(kErr, "%s: firmware init failure (scanhandle==NULL). Ignored.", fn);
    return 1;
  }
  auto* router = static_cast<RxMgmtRouter*>(WLANSCAN_GetFrmHandle(scan));
  if (router == nullptr) {
    NLO_LOG(kErr, "%s: firmware init failure (pRxMgmtRt==NULL). Ignored.", fn);
    return 1;
  }
  void* mem = nullptr;
  if (DALSYS_Malloc(sizeof(NloContext), &mem) != DAL_SUCCESS || mem == nullptr) {
    NLO_LOG(kErr, "Failed to allocate pNloContext=%p", mem);
    *slot = nullptr;
    return 1;
  }
  auto* c = static_cast<NloContext*>(mem);
  std::memset(c, 0, sizeof *c);
  c->pMac = pMac;
  c->scan = scan;
  c->router = router;
  uint32_t status = WLANSCAN_NLOSM_Init(c);
  if (status == 0 && palTimerAlloc(&c->apGenericTimer, 0, WLANSCAN_NLOSM_GenericTimerTimeout, c) != 0) {
    NLO_LOG(kErr, "Timer allocation failed: apGenericTimer");
    status = 1;
  }
  if (status == 0 && palTimerAlloc(&c->apNloScanTimer, 0, WLANSCAN_NLOSM_ScanTimerTimeout, c) != 0) {
    NLO_LOG(kErr, "Timer allocation failed: apNloScanTimer");
    status = 1;
  }
  if (status != 0) {
    NLO_LOG(kErr, "%s: WLANSCAN_SM_Init failed status=%d", fn, status);
    free_context(c);
    *slot = nullptr;
    return 1;
  }
  // Hooked up only once the timers and state machine exist, since the callbacks use the context.
  // If the second registration fails, the first is withdrawn before the free, or the router would
  // keep a dangling pointer.
  WLANRxMgmtFrRt_Register(router, RXMGMT_FR_BEACON | RXMGMT_FR_PROBE_RSP, 1, NLO_ROUTER_BYTE,
                          WLANSCAN_NLO_RxFrFilterProxy, c);
  if (WLANSCAN_RegisterEventHandler(scan, NLO_SCAN_REQUESTOR, WLANSCAN_NLO_ScanEventhandler, 0xFF, c) != 0) {
    NLO_LOG(kErr, "WLANSCAN_NLO_Init: Register Scan requestor (NLO) FAILED");
    WLANRxMgmtFrRt_Unregister(router, NLO_ROUTER_BYTE);
    free_context(c);
    *slot = nullptr;
    return 1;
  }
  c->registered = 1;
  *slot = c;
  return 0;
}

// Returns 1 and changes nothing when the context, scan module or router is missing. Otherwise it
// clears the slot, so a repeated call returns 1. A timer that fails to free is logged and does not
// stop the teardown.
uint32_t WLANSCAN_NLO_DeInit(void** slot) {
  static const char* const fn = "WLANSCAN_NLO_DeInit";
  if (slot == nullptr || *slot == nullptr) {
    NLO_LOG(kErr, "%s: Missing pointer; cannot free NLO object. %p/%p", fn, static_cast<void*>(slot),
            slot ? *slot : nullptr);
    return 1;
  }
  auto* c = static_cast<NloContext*>(*slot);
  ScanModule* scan = WLANSCAN_GetScanHandle(c->pMac);
  if (scan == nullptr) {
    NLO_LOG(kErr, "%s: firmware has stopped (scanHandle==NULL). Ignored.", fn);
    return 1;
  }
  auto* router = static_cast<RxMgmtRouter*>(WLANSCAN_GetFrmHandle(scan));
  if (router == nullptr) {
    NLO_LOG(kErr, "%s: firmware has stopped (pRxMgmtRt==NULL). Ignored.", fn);
    return 1;
  }
  if (c->registered) {
    WLANRxMgmtFrRt_Unregister(router, NLO_ROUTER_BYTE);
    WLANSCAN_UnregisterEventHandler(scan, WLANSCAN_NLO_ScanEventhandler, c);
  }
  // NLO's flag in the firmware configuration record ends with its context.
  gHalFwConfig.flags &= ~NLO_FW_CONFIG_ACTIVE;
  // Must come before the timers are freed, because it may stop apGenericTimer.
  WLANSCAN_NLOSM_CancelTimedEvent(c);
  if (c->apNloScanTimer) palTimerStop(c->apNloScanTimer);
  if (c->apNloScanTimer && palTimerFree(c->apNloScanTimer) != 0) NLO_LOG(kErr, "Freeing timer failed: apNloScanTimer");
  if (c->apGenericTimer && palTimerFree(c->apGenericTimer) != 0) NLO_LOG(kErr, "Freeing timer failed: apGenericTimer");
  c->apNloScanTimer = c->apGenericTimer = nullptr;
  WLANSCAN_NLOSM_DeInit(c);
  DALSYS_Free(c);
  *slot = nullptr;
  return 0;
}

void WLANSCAN_NLO_HostSuspend(NloContext* c) {
  if (c) c->hostSuspended = 1;
}
void WLANSCAN_NLO_HostResume(NloContext* c) {
  if (c) c->hostSuspended = 0;
}

// --- Scan events -----------------------------------------------------------------------------------
void WLANSCAN_NLO_EndOfScan(NloContext* c) {
  if (c->framesReported) {
    NLO_LOG(kInfo, "Sending HTT_ISOC_T2H_MSG_TYPE_NLO_SCAN_END to host (ScanId=%d)", c->ScanId);
    WLANSCAN_NLO_SendIndication(c, HTT_ISOC_T2H_MSG_TYPE_NLO_SCAN_END);
  }
  uint32_t kept = 0;
  // Packs the networks not found yet into the list for the next scan. With three networks and
  // found[1] set, networks 0 and 2 land in ssid_list[0] and [1], and num_ssids becomes 2.
  for (uint32_t i = 0; i < c->networkCount; ++i) {
    if (c->found[i]) {
      NLO_LOG(kTrace, "SSID[%2d] len %d skip", i, c->networks[i].ssid.length);
      continue;
    }
    c->params.ssid_list[kept] = c->networks[i].ssid;
    NLO_LOG(kTrace, "(%2d) SSID[%2d] len %d", kept, i, c->networks[i].ssid.length);
    ++kept;
  }
  c->params.num_ssids = static_cast<uint8_t>(kept);
  NLO_LOG(kInfo, "NLO: %d SSID configured, %d remained", c->networkCount, kept);
  if (kept == 0) {
    NLO_LOG(kInfo, "NLO: All SSID found, stop NLO");
    WLANSCAN_NLO_Stop(c);
  }
  // Only the per-scan counters restart. `found` stays, so a later scan does not push the same
  // network again.
  c->framesReported = c->matchSent = 0;
}

void WLANSCAN_NLO_ScanEventhandler(tHalMacContext*, const ScanEventRecord* e, void* arg) {
  auto* c = static_cast<NloContext*>(arg);
  if (c == nullptr || e == nullptr) return;
  switch (e->event) {
    case WMI_SCAN_EVENT_STARTED:
      c->scanRunning = 1;
      c->scanRequested = 0;
      c->ScanId = e->scan_id;
      break;
    // A scan that was dequeued or failed to start ends like a completed one. Without SCAN_COMPLETE
    // the state machine would stay in SCAN, where the timer's START_SCAN merely marks a rescan.
    case WMI_SCAN_EVENT_COMPLETED:
    case WMI_SCAN_EVENT_DEQUEUED:
    case WMI_SCAN_EVENT_START_FAILED:
      // Cleared before EndOfScan, which may stop the offload: the STOP_SM handling then finds no
      // scan to cancel. ScanId goes last because EndOfScan still logs it.
      c->scanRunning = c->scanRequested = 0;
      WLANSCAN_NLO_EndOfScan(c);
      WLANSCAN_NLOSM_PostEvent(c, NLO_EV_SCAN_COMPLETE);
      c->ScanId = 0;
      break;
    case WMI_SCAN_EVENT_BSS_CHANNEL:
    case WMI_SCAN_EVENT_FOREIGN_CHANNEL:
    case WMI_SCAN_EVENT_PREEMPTED:
    case WMI_SCAN_EVENT_RESTARTED:
      break;
    default:
      NLO_LOG(kTrace, "%s: Ignore this Scan event=%d.", "WLANSCAN_NLO_ScanEventhandler", e->event);
      break;
  }
}

// --- Frames ------------------------------------------------------------------------------------------
uint32_t WLANSCAN_NLO_ParseManagementFrame(uint8_t* body, uint32_t length, uint8_t* ssid, uint8_t* ssidLength,
                                           uint32_t* auth, uint32_t* enc, uint16_t* capability) {
  // Returns 1 only when both the SSID and the security information were read. After a 0 the
  // outputs may be partly written and must not be used.
  if (body == nullptr) {
    NLO_LOG(kErr, "Sanity check failed : pBuf = NULL");
    return 0;
  }
  NLO_LOG(kTrace, "usBufLen %d\n", length);
  if (length < SRM_BODY_MIN || length > SRM_BODY_MAX) {
    NLO_LOG(kErr, "Invalid usBufLen %d\n", length);
    return 0;
  }
  // The receive buffer holds each 32-bit word with its bytes reversed. The swap is done in place,
  // so every path from here must reach the second one; failures leave `ok` at 0 instead of
  // returning early.
  WLAN_Util_ByteSwapBuf(body, length);
  uint32_t ok = 0;
  *capability = static_cast<uint16_t>(body[10] | body[11] << 8);
  // The first element, at byte 12, must be the SSID (ID 0). Its length may not exceed 32 or the
  // body: a 32-byte SSID needs 14 + 32 = 46 bytes, so a 45-byte body is refused.
  const uint8_t elemLen = length >= 14 ? body[13] : 0;
  if (length < 14 || body[12] != 0) {
    NLO_LOG(kErr, "no SSID\n");
  } else if (elemLen > 32 || 14u + elemLen > length) {
    NLO_LOG(kErr, "SSID length %d corrupted\n", elemLen);
  } else {
    std::memcpy(ssid, body + 14, elemLen);
    // The terminator can land at index 32, so the caller's buffer needs 33 bytes.
    ssid[elemLen] = 0;
    *ssidLength = elemLen;
    NLO_LOG(kTrace, "SSID Capability=0x%x\n", *capability);
    for (uint32_t i = 0; i < SRM_AUTH_COUNT; ++i) auth[i] = 1;
    for (uint32_t i = 0; i < SRM_CIPHER_COUNT; ++i) enc[i] = 1;
    const uint32_t at = 14u + elemLen;
    const uint32_t s = WLANSRM_SM_ExtractSecurity(auth, enc, (*capability >> 4) & 1u, body + at, length - at, 0);
    if (s != 0) {
      NLO_LOG(kErr, "%s: extracting security info failed with status=%d", "WLANSCAN_NLO_ParseManagementFrame", s);
    } else {
      // enc[0] still at its preset 1 means no cipher was found; with the privacy bit (bit 4) that
      // is taken as WEP, code 2. Capability 0x0411 without an RSN element gives 2, while 0x0401
      // stays 1.
      if (enc[0] == 1 && (*capability & (1u << 4))) {
        NLO_LOG(kTrace, "Setting encryption to WEP due to capability %d \n", *capability);
        enc[0] = 2;
      }
      NLO_LOG(kTrace, "auth after extraction=%d,%d,%d,%d", auth[0], auth[1], auth[2], auth[3]);
      NLO_LOG(kTrace, "enc after extraction=%d,%d,%d,%d", enc[0], enc[1], enc[2], enc[3]);
      ok = 1;
    }
  }
  // Back to the receive path's layout, so the frame can still go to the host unchanged.
  WLAN_Util_ByteSwapBuf(body, length);
  return ok;
}

// Returns 0 on every path; the verdict is in f->result, set to RXMGMT_DROP before the first header
// check. A matched frame reaches the host through the push at the end, not through the router.
uint32_t WLANSCAN_NLO_RxFrFilterProxy(RxMgmtRouter*, RxMgmtFrameInfo* f, void* arg) {
  static const char* const fn = "WLANSCAN_NLO_RxFrFilterProxy";
  auto* c = static_cast<NloContext*>(arg);
  if (f == nullptr || c == nullptr) return 0;
  f->result = RXMGMT_DROP;
  WlanFrameProc_GetHeaderInfo(f);
  if (!f->bHeaderInfoValid) {
    NLO_LOG(kErr, "%s: Error: !pFrInfo->bHeaderInfoValid, drop frame", fn);
    return 0;
  }
  if (f->ucType != 0) {
    NLO_LOG(kTrace, "%s: Drop frame, ucType (%d) not mgmt", fn, f->ucType);
    return 0;
  }
  if (f->ucSubType != 8 && f->ucSubType != 5) {
    NLO_LOG(kTrace, "%s: Drop frame, ucSubType (%d) unwanted", fn, f->ucSubType);
    return 0;
  }
  NLO_LOG(kTrace, "%s: Rx Mgmt frame, ucSubType (%d) to be processed", fn, f->ucSubType);
  WlanFrameProc_GetFlatBuf(f);
  if (!f->InFlatBuffer || !f->pFrBuf || !f->pMacHdr || !f->pMpdu) {
    NLO_LOG(kErr, "%s: Error: !pFrInfo->InFlatBuffer, drop frame", fn);
    return 0;
  }
  // The body is read word-wise from the word it starts on to its last whole word, and
  // the frame pushed from the buffer's start: both must lie in the flat buffer.
  const uint32_t hdrOff = static_cast<uint32_t>(f->pMacHdr - f->pFrBuf);
  const uint32_t bodyOff = static_cast<uint32_t>(f->pMpdu - f->pFrBuf);
  // The first test guards the subtraction, which would wrap. With the body at 100, mpduLength 60
  // and hdrToBody 24, the body is 36 bytes and ends at 136; 37 bytes would count as 40. A body at
  // 101 is not on a word and is refused.
  if (f->mpduLength < f->hdrToBody || (bodyOff & 3u) || hdrOff + f->mpduLength > RXMGMT_FLAT_BUF_LEN ||
      bodyOff + ((f->mpduLength - f->hdrToBody + 3u) & ~3u) > RXMGMT_FLAT_BUF_LEN) {
    NLO_LOG(kErr, "%s: frame of %d bytes at %d outside the flat buffer", fn, f->mpduLength, hdrOff);
    return 0;
  }
  uint8_t ssid[33];
  uint8_t ssidLength = 0;
  uint32_t auth[SRM_AUTH_COUNT], enc[SRM_CIPHER_COUNT];
  uint16_t capability = 0;
  if (!WLANSCAN_NLO_ParseManagementFrame(f->pMpdu, f->mpduLength - f->hdrToBody, ssid, &ssidLength, auth, enc,
                                         &capability)) {
    NLO_LOG(kErr, "Frame parse error");
    return 0;
  }
  int32_t hit = -1;
  // The first full match wins, so a network listed twice counts on its first entry. If only the
  // security differs, the search goes on. An SSID of length 0 matches nothing, not even an empty
  // configured one.
  for (uint32_t i = 0; i < c->networkCount && hit < 0; ++i) {
    const NloNetwork& n = c->networks[i];
    if (ssidLength == 0 || ssidLength > 32 || ssidLength != n.ssid.length ||
        std::memcmp(ssid, n.ssid.ssid, ssidLength) != 0)
      continue;
    NLO_LOG(kTrace, "SSID matched : Requested SSID ");
    NLO_LOG(kTrace, "Is security a match: requested auth %d RXed auth %drequested encrypt %d RXed encrypt %d", n.auth,
            auth[0], n.enc, enc[0]);
    const bool sec = code_matches(n.auth, auth[0]) && code_matches(n.enc, enc[0]);
    NLO_LOG(kTrace, "Security match result %d\n", sec ? 1 : 0);
    if (sec) hit = static_cast<int32_t>(i);
  }
  if (hit < 0) {
    NLO_LOG(kTrace, "SSID didn't match: nothing to populate\n");
    return 0;
  }
  // Counts repeats too; the `found` check then lets only a network's first match through. The
  // match indication goes out once per scan, ahead of the first frame.
  ++c->matchCounts[hit];
  if (c->found[hit]) return 0;
  if (!c->matchSent) {
    NLO_LOG(kInfo, "Sending HTT_ISOC_T2H_MSG_TYPE_NLO_MATCH to host (ScanId=%d)", c->ScanId);
    WLANSCAN_NLO_SendIndication(c, HTT_ISOC_T2H_MSG_TYPE_NLO_MATCH);
    c->matchSent = 1;
  }
  NLO_LOG(kTrace, "PUSH");
  // The length runs from the buffer's start, so the bytes ahead of the MAC header go along: a
  // 60-byte frame at 76 gives 136.
  if (PwrSaveUtility_ConvertMem2BDPDU(f->pFrBuf, hdrOff + f->mpduLength, RXMGMT_HOST_WQ) != 0)
    NLO_LOG(kErr, "%s: frame copy to the host failed", fn);
  c->found[hit] = 1;
  ++c->framesReported;
  return 0;
}
