// The RX management-frame router: registration, scan tracking, diversion on and
// off, the drain of the scan-result queue and the verdicts; the frame-processing
// utilities; the scan cache.
#include "wlan_srm_router.h"

#include <cstring>

#include "dalsys.h"
#include "hal_bmu.h"
#include "hal_context.h"
#include "hal_core.h"
#include "hal_rxp.h"
#include "pwrsave_dma.h"
#include "slm_rx.h"
#include "slm_rx_route.h"
#include "slm_tx.h"
#include "wlan_log.h"
#include "wlan_scan.h"

ScanCache gWlanScanCache;

namespace {
constexpr char kLogSource[] = "WlanRxMgmtRt";
#define RT_LOG(level, ...) WLAN_LOG(WLAN_MODULE_SRM, (level), __VA_ARGS__)

constexpr uint32_t kBdLen = 128;
constexpr uint32_t kEvNone = 0, kEvNewRxFrames = 1;
constexpr uint8_t kStateIdle = 0;
// The flat copy: one frame at a time, the BD image followed by the frame. Taken from
// the system heap once (the copy engine reaches only chip memory) and kept.
uint8_t* g_flat;

const char* event_name(uint32_t e) { return e == kEvNewRxFrames ? "NEW_RX_FRAMES" : e == kEvNone ? "NONE" : "?"; }

uint32_t idle_entry(void*) {
  RT_LOG(4, "%s called.", "WLANFRM_SM_StateIdleEntry");
  return 0;
}
uint32_t idle_event(void*, uint32_t event, uint32_t, void*) {
  if (event != kEvNewRxFrames) {
    RT_LOG(3, "state=%s event=%s not handled", "IDLE", event_name(event));
    return 0;
  }
  RT_LOG(4, "state=%s event=%s", "IDLE", event_name(event));
  WlanRxMgmtRt_ProcScanResultsWQ();
  return 1;
}
const WlanSmStateEntry kStates[] = {{kStateIdle, "IDLE", idle_entry, nullptr, idle_event}};
const WlanSmDesc kDesc = {kStateIdle, 1, kStates};

uint32_t ld32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
// Header byte i of a frame in the BD's word-wise big-endian layout.
uint8_t hdr_byte(const uint8_t* hdr, uint32_t i) { return hdr[(i & ~3u) + 3 - (i & 3u)]; }

struct BdFields {
  uint32_t bodyOff, hdrOff, hdrLen, mpduLen;
};
BdFields bd_fields(const uint8_t* bd) {
  const uint32_t w3 = ld32(bd + 12);
  return {w3 >> 7 & 0x1ff, w3 >> 16 & 0xff, w3 >> 24, ld32(bd + 16) >> 16};
}

bool takes_part(const RxMgmtRouter* r, const RxMgmtRegistration& e) {
  return (e.ulFlags & RXMGMT_FLAG_ALL_SCANS) || e.fwRequestorID == r->currRequestor;
}

void update_interest(RxMgmtRouter* r) {
  uint32_t m = 0;
  for (int32_t i = 0; i < r->clients.count; ++i) m |= r->clients.entries[i].ulInterestedFrSubTypes;
  for (int32_t i = 0; i < r->observers.count; ++i) m |= r->observers.entries[i].ulInterestedFrSubTypes;
  if (m == r->ulInterestedFrSubTypes) return;
  RT_LOG(3, "%s: Change in interested frame. New=0x%x, old=0x%x", "WLANRxMgmtFrRt_UpdateInterestedFrSubType", m,
         r->ulInterestedFrSubTypes);
  r->ulInterestedFrSubTypes = m;
  if (m & ~0xFu) RT_LOG(1, "%s: Error: unsupported frame types=0x%x", "WLANRxMgmtFrRt_UpdateInterestedFrSubType", m);
}

uint32_t unregister_from(RxMgmtRouter* r, RxMgmtRegList* list, uint8_t requestor) {
  static const char* const fn = "WLANRxMgmtFrRt_UnregisterFromList";
  const bool clients = list == &r->clients;
  int32_t at = -1;
  for (int32_t i = 0; i < list->count; ++i)
    if (list->entries[i].fwRequestorID == requestor) {
      at = i;
      break;
    }
  if (at < 0) {
    RT_LOG(3, "%s: Error: Cannot find this registration. fwRequestorID=0x%x", fn, requestor);
    return RXMGMT_STATUS_FAIL;
  }
  if (clients && r->currScanValid && r->iReqClientIdx == at) {
    RT_LOG(2, "%s: Warning: current scan client (index=%d) is unregistered", fn, at);
    r->iReqClientIdx = -1;
  }
  const int32_t last = list->count - 1;
  list->entries[at] = list->entries[last];
  list->entries[last] = RxMgmtRegistration{};
  --list->count;
  if (clients && r->currScanValid && r->iReqClientIdx == last && at != last) r->iReqClientIdx = at;
  return 0;
}

void register_to(RxMgmtRouter* r, RxMgmtRegList* list, uint32_t kinds, uint32_t flags, uint8_t requestor,
                 RxMgmtFrCallback cb, void* arg, const char* fn) {
  RT_LOG(3, "%s: FrameSubTypes=0x%x Flags=0x%x ReqId=0x%x", fn, kinds, flags, requestor);
  if (!r) return;
  if (list == &r->clients && (flags & RXMGMT_FLAG_ALL_SCANS))
    RT_LOG(1, "%s: ERROR: Support for getting all scan results is unavailable at this moment.", fn);
  unregister_from(r, list, requestor);
  if (list->count >= static_cast<int32_t>(WLANRxMgmtFrRt_MAX_NUM_CLIENTS)) {
    RT_LOG(1, "%s: Cannot register more client since we are all max (%d). Change WLANRxMgmtFrRt_MAX_NUM_CLIENTS", fn,
           WLANRxMgmtFrRt_MAX_NUM_CLIENTS);
  } else {
    const int32_t i = list->count++;
    list->entries[i] = RxMgmtRegistration{cb, arg, kinds, flags, requestor};
    RT_LOG(3,
           "%s: [%d] registered. fwRequestorID=0x%x, callback fn=%p, arg=%p, ulInterestedFrSubTypes=0x%x, "
           "ulFlags=0x%x",
           fn, i, requestor, reinterpret_cast<void*>(cb), arg, kinds, flags);
  }
  update_interest(r);
}

uint32_t sub_requestor(const RxMgmtRouter* r) { return r->currScan[4]; }
uint32_t scan_id(const RxMgmtRouter* r) { return r->currScan[5]; }

void store_curr_scan(RxMgmtRouter* r, const ScanEventRecord* e) {
  static const char* const fn = "WLANRxMgmtFrRt_StoreCurrScanInfo";
  std::memcpy(r->currScan, e, sizeof r->currScan);
  r->currRequestor = static_cast<uint8_t>(sub_requestor(r) >> 24);
  bool matched = false;
  for (int32_t i = 0; i < r->clients.count; ++i) {
    const RxMgmtRegistration& c = r->clients.entries[i];
    if (!takes_part(r, c)) continue;
    r->iReqClientIdx = i;
    RT_LOG(3, "%s: client=%d RequestorID=0x%x/0x%x matched flags=0x%x", fn, i, c.fwRequestorID, r->currRequestor,
           c.ulFlags);
    matched = true;
    break;
  }
  if (!matched) {
    for (int32_t i = 0; i < r->observers.count; ++i) {
      const RxMgmtRegistration& o = r->observers.entries[i];
      if (!takes_part(r, o)) continue;
      RT_LOG(3, "%s: observer=%d RequestorID=0x%x/0x%x matched flags=0x%x", fn, i, o.fwRequestorID,
             r->currRequestor, o.ulFlags);
      matched = true;
      break;
    }
    // With no client taking part there is no main client, whoever else looks.
    r->iReqClientIdx = -1;
    if (!matched) RT_LOG(3, "%s: No match. current scan requestor ID (0x%x)", fn, sub_requestor(r));
  }
  RT_LOG(3, "%s: Diverge Mgmt Frames, pRxMgmtRt->ulInterestedFrSubTypes=0x%x, iReqClientIdx=%d", fn,
         r->ulInterestedFrSubTypes, r->iReqClientIdx);
  r->currScanValid = 1;
}

void disable_routing(RxMgmtRouter* r) {
  RT_LOG(3, "%s: called, pRxMgmtRt->bDivergeMgmtFrames=%d", "WLANRxMgmtFrRt_DisableFrameRouting",
         r->bDivergeMgmtFrames);
  r->bDivergeMgmtFrames = 0;
  WlanRxMgmtRt2Hal_SetDivergeMask(0);
}

// The OR of the masks of the list's entries taking part in the scan.
bool diverge_mask(const RxMgmtRouter* r, const RxMgmtRegList& list, uint32_t* mask) {
  bool any = false;
  *mask = 0;
  for (int32_t i = 0; i < list.count; ++i) {
    const RxMgmtRegistration& e = list.entries[i];
    if (!takes_part(r, e)) continue;
    RT_LOG(4, "%s: client=%d RequestorID=0x%x/0x%x matched flags=0x%x list=%p",
           "WLANRxMgmtFrRt_CalculateDivergeFrame", i, e.fwRequestorID, r->currRequestor, e.ulFlags,
           static_cast<const void*>(&list));
    *mask |= e.ulInterestedFrSubTypes;
    any = true;
  }
  return any;
}

void enable_routing(RxMgmtRouter* r) {
  static const char* const fn = "WLANRxMgmtFrRt_EnableFrameRouting";
  uint32_t cm = 0, om = 0;
  const bool c = diverge_mask(r, r->clients, &cm), o = diverge_mask(r, r->observers, &om);
  if (!c && !o) {
    RT_LOG(3, "%s: No match. current scan requestor ID (0x%x)", fn, sub_requestor(r));
    return;
  }
  RT_LOG(3, "%s: Diverge Mgmt Frames: client=%d:0x%x observer=%d:0x%x", fn, c, cm, o, om);
  r->bDivergeMgmtFrames = 1;
  WlanRxMgmtRt2Hal_SetDivergeMask(cm | om);
}

RxMgmtRouter* router_of(tHalMacContext* pMac) {
  ScanModule* s = WLANSCAN_GetScanHandle(pMac);
  auto* r = s ? static_cast<RxMgmtRouter*>(s->pFrmHandle) : nullptr;
  if (!r) RT_LOG(2, "%s: pScanModule->pFrmHandle is NULL!", "WLANRxMgmtFrRt_GetHandle");
  return r;
}

void discard_bd(uint32_t bd) {
  RT_LOG(4, "%s: BdIdx=%08X", "WlanRxMgmtRt_DiscardBd", bd);
  halBmu_ReleaseBd(bd);
}
}  // namespace

// --- Router life ---------------------------------------------------------------------
uint32_t WLANRxMgmtFrRt_Open(RxMgmtRouter** handle) {
  RT_LOG(3, "%s: incoming *ppRxMgmtRt=%p", "WLANRxMgmtFrRt_Open", handle ? static_cast<void*>(*handle) : nullptr);
  void* mem = nullptr;
  if (!handle || DALSYS_Malloc(sizeof(RxMgmtRouter), &mem) != DAL_SUCCESS || !mem) {
    RT_LOG(1, "Failed to allocate size=%d", static_cast<uint32_t>(sizeof(RxMgmtRouter)));
    if (handle) *handle = nullptr;
    return RXMGMT_STATUS_FAIL;
  }
  std::memset(mem, 0, sizeof(RxMgmtRouter));
  *handle = static_cast<RxMgmtRouter*>(mem);
  return 0;
}

void WLANRxMgmtFrRt_Close(RxMgmtRouter** handle) {
  RT_LOG(3, "%s: incoming *ppRxMgmtRt=%p", "WLANRxMgmtFrRt_Close", handle ? static_cast<void*>(*handle) : nullptr);
  if (!handle || !*handle) return;
  DALSYS_Free(*handle);
  *handle = nullptr;
}

uint32_t WLANRxMgmtFrRt_Start(RxMgmtRouter* r, tHalMacContext* pMac) {
  static const char* const fn = "WLANRxMgmtFrRt_Start";
  RT_LOG(3, "%s: incoming pRxMgmtRt=%p", fn, static_cast<void*>(r));
  ScanModule* scan = WLANSCAN_GetScanHandle(pMac);
  if (!r || !scan) {
    RT_LOG(1, "%s: WLANSCAN_GetScanHandle is NULL. scan needs to be initialized first.", fn);
    return RXMGMT_STATUS_FAIL;
  }
  // BDs a previous run left in the cache go back to the idle lists.
  static bool cache_ready = false;
  if (cache_ready) {
    for (ScanCacheEntry& e : gWlanScanCache.entries) {
      discard_bd(e.beaconBd);
      discard_bd(e.probeRspBd);
    }
  }
  if (!g_flat) {
    void* mem = nullptr;
    if (DALSYS_Malloc(RXMGMT_FLAT_BUF_LEN, &mem) != DAL_SUCCESS || !mem) {
      RT_LOG(1, "Failed to allocate size=%d", RXMGMT_FLAT_BUF_LEN);
      return RXMGMT_STATUS_FAIL;
    }
    g_flat = static_cast<uint8_t*>(mem);
  }
  std::memset(r, 0, sizeof *r);
  r->pMac = pMac;
  r->iReqClientIdx = -1;
  r->sm = sm_shared_create(0, 4, 0, RXMGMT_REQUESTOR, &kDesc, 0, 0);
  if (!r->sm) return RXMGMT_STATUS_FAIL;
  wlan_sm_init_state(r->sm, &r->smState);
  if (WLANSCAN_RegisterEventHandler(scan, RXMGMT_REQUESTOR, WLANRxMgmtFrRt_ScanEventHandler, 0x800000FFu, r) != 0) {
    RT_LOG(1, "%s: scan engine reg failed", fn);
    sm_shared_delete(r->sm);
    r->sm = nullptr;
    return RXMGMT_STATUS_FAIL;
  }
  RT_LOG(3, "%s: success, handle=%p", fn, static_cast<void*>(r));
  WlanRxMgmtRt_ScanCacheInit();
  cache_ready = true;
  return 0;
}

uint32_t WLANRxMgmtFrRt_Stop(RxMgmtRouter* r) {
  static const char* const fn = "WLANRxMgmtFrRt_Stop";
  RT_LOG(3, "%s: incoming pRxMgmtRt=%p", fn, static_cast<void*>(r));
  if (!r) {
    RT_LOG(1, "%s: Missing pointer; cannot free module object. %p", fn, static_cast<void*>(r));
    return RXMGMT_STATUS_FAIL;
  }
  if (ScanModule* scan = WLANSCAN_GetScanHandle(r->pMac))
    WLANSCAN_UnregisterEventHandler(scan, WLANRxMgmtFrRt_ScanEventHandler, r);
  else
    RT_LOG(2, "%s: Warning, WLANSCAN_GetScanHandle is NULL. Skip WLANSCAN_UnregisterEventHandler()", fn);
  if (r->sm) sm_shared_delete(r->sm);
  r->sm = nullptr;
  return 0;
}

// --- Registration --------------------------------------------------------------------
void WLANRxMgmtFrRt_Register(RxMgmtRouter* r, uint32_t kinds, uint32_t flags, uint8_t requestor, RxMgmtFrCallback cb,
                             void* arg) {
  register_to(r, r ? &r->clients : nullptr, kinds, flags, requestor, cb, arg, "WLANRxMgmtFrRt_Register");
}
void WLANRxMgmtFrRt_ObserverRegister(RxMgmtRouter* r, uint32_t kinds, uint32_t flags, uint8_t requestor,
                                     RxMgmtFrCallback cb, void* arg) {
  register_to(r, r ? &r->observers : nullptr, kinds, flags, requestor, cb, arg, "WLANRxMgmtFrRt_ObserverRegister");
}
namespace {
uint32_t unregister(RxMgmtRouter* r, bool clients, uint8_t requestor, const char* fn) {
  RT_LOG(3, "%s: ReqId=0x%x", fn, requestor);
  if (!r) return RXMGMT_STATUS_FAIL;
  const uint32_t st = unregister_from(r, clients ? &r->clients : &r->observers, requestor);
  if (st == 0) update_interest(r);
  return st;
}
}  // namespace
uint32_t WLANRxMgmtFrRt_Unregister(RxMgmtRouter* r, uint8_t requestor) {
  return unregister(r, true, requestor, "WLANRxMgmtFrRt_Unregister");
}
uint32_t WLANRxMgmtFrRt_ObserverUnregister(RxMgmtRouter* r, uint8_t requestor) {
  return unregister(r, false, requestor, "WLANRxMgmtFrRt_ObserverUnregister");
}

RxMgmtRouter* WLANRxMgmtFrRt_GetHandle(void) {
  tHalMacContext* pMac = halGetMacContext();
  ScanModule* s = WLANSCAN_GetScanHandle(pMac);
  if (!s) {
    RT_LOG(2, "%s: WLANSCAN_GetScanHandle returns NULL!", "WLANRxMgmtFrRt_GetHandle");
    return nullptr;
  }
  return router_of(pMac);
}

// --- Scan tracking and diversion ----------------------------------------------------
void WLANRxMgmtFrRt_ScanEventHandler(tHalMacContext*, const ScanEventRecord* e, void* arg) {
  static const char* const fn = "WLANRxMgmtFrRt_ScanEventHandler";
  auto* r = static_cast<RxMgmtRouter*>(arg);
  if (!r || !e) return;
  RT_LOG(3, "%s: pRxMgmtRt=%p, requestor=0x%x, scanid=0x%x,evnt=0x%x,rsn=0x%x,ch=%d", fn, static_cast<void*>(r),
         e->sub_requestor, e->scan_id, e->event, e->reason, e->channel);
  switch (e->event) {
    case WMI_SCAN_EVENT_STARTED:
    case WMI_SCAN_EVENT_RESTARTED:
      store_curr_scan(r, e);
      if (r->bDivergeMgmtFrames) RT_LOG(2, "%s: Warn: traffic not suspended. Event=%d", fn, e->event);
      break;
    case WMI_SCAN_EVENT_COMPLETED:
    case WMI_SCAN_EVENT_PREEMPTED:
      r->currScanValid = 0;
      r->iReqClientIdx = -1;
      if (r->bDivergeMgmtFrames) {
        RT_LOG(2, "%s: Warn: traffic not suspended. Event=%d, disable Frame Routing", fn, e->event);
        disable_routing(r);
      }
      break;
    case WMI_SCAN_EVENT_BSS_CHANNEL:
      if (r->bDivergeMgmtFrames) RT_LOG(2, "%s: Warn: traffic not suspended. Event=%d", fn, e->event);
      break;
    case WMI_SCAN_EVENT_FOREIGN_CHANNEL: break;
    default: RT_LOG(4, "%s: Ignore scan event=%d", fn, e->event); break;
  }
}

void WLANRxMgmtFrRt_PostScanSuspTraffic(tHalMacContext* pMac) {
  static const char* const fn = "WLANRxMgmtFrRt_PostScanSuspTraffic";
  RxMgmtRouter* r = router_of(pMac);
  if (!r) return;
  RT_LOG(3, "%s: called, scanHandle=%p, pRxMgmtRt->bDivergeMgmtFrames=%d", fn, static_cast<void*>(r),
         r->bDivergeMgmtFrames);
  if (!r->currScanValid) {
    RT_LOG(1, "%s: Error: No scan in progress, pRxMgmtRt->bDivergeMgmtFrames=%d", fn, r->bDivergeMgmtFrames);
    return;
  }
  RT_LOG(3, "%s: called, requestor=0x%x, scan_id=0x%x", fn, sub_requestor(r), scan_id(r));
  if (r->bDivergeMgmtFrames)
    RT_LOG(2, "%s: Warn: already suspended, scanHandle=%p, pRxMgmtRt->bDivergeMgmtFrames=%d", fn,
           static_cast<void*>(r), r->bDivergeMgmtFrames);
  enable_routing(r);
}

void WLANRxMgmtFrRt_PostScanResumeTraffic(tHalMacContext* pMac) {
  static const char* const fn = "WLANRxMgmtFrRt_PostScanResumeTraffic";
  RxMgmtRouter* r = router_of(pMac);
  if (!r) return;
  RT_LOG(3, "%s: called, scanHandle=%p, pRxMgmtRt->bDivergeMgmtFrames=%d", fn, static_cast<void*>(r),
         r->bDivergeMgmtFrames);
  if (!r->bDivergeMgmtFrames)
    RT_LOG(3, "%s: Warn: not suspended, scanHandle=%p, pRxMgmtRt->bDivergeMgmtFrames=%d", fn, static_cast<void*>(r),
           r->bDivergeMgmtFrames);
  disable_routing(r);
}

// --- Frames --------------------------------------------------------------------------
void WLANRxMgmtFrRt_Rx_Mgmt_Fr_Ind(void) {
  static const char* const fn = "WLANRxMgmtFrRt_Rx_Mgmt_Fr_Ind";
  RxMgmtRouter* r = WLANRxMgmtFrRt_GetHandle();
  if (!r || !r->sm) {
    RT_LOG(1, "%s: WLANRxMgmtFrRt_GetHandle returns NULL!", fn);
    return;
  }
  RT_LOG(4, "%s: Posting WLAN_FRM_EVENT_NEW_RX_FRAMES", fn);
  wlan_sm_dispatch(r->sm, &r->smState, r, kEvNewRxFrames, 0, nullptr);
}

void WlanRxMgmtRt_ProcScanResultsWQ(void) {
  static const char* const fn = "WlanRxMgmtRt_ProcScanResultsWQ";
  RxMgmtRouter* r = WLANRxMgmtFrRt_GetHandle();
  if (!r) {
    RT_LOG(1, "%s: Error: WLANRxMgmtFrRt_GetHandle() returns NULL", fn);
    slmFlushSrcWq2DestWq(RXMGMT_SCAN_RESULT_WQ, RXMGMT_HOST_WQ);
  } else {
    const RxMgmtRegistration* main = nullptr;
    if (r->iReqClientIdx >= 0 && r->iReqClientIdx < r->clients.count)
      main = &r->clients.entries[r->iReqClientIdx];
    else if (r->iReqClientIdx != -1)
      RT_LOG(1, "%s: Error: Invalid current client index (%d) dropped all frames.", fn, r->iReqClientIdx);
    for (uint32_t head; (head = halBmu_CmdReadWqHead(RXMGMT_SCAN_RESULT_WQ, fn, __LINE__)) != 0;) {
      RxMgmtFrameInfo f{};
      f.ucSrcWqIndex = RXMGMT_SCAN_RESULT_WQ;
      f.uTopBDIndex = head;
      for (int32_t i = 0; i < r->observers.count; ++i) {
        const RxMgmtRegistration& o = r->observers.entries[i];
        if (o.callback && takes_part(r, o)) (void)o.callback(r, &f, o.arg);
      }
      if (!main || !main->callback) {
        RT_LOG(4, "%s:no client cbk, sink BD (%u)", fn, head);
        // An observer may have flattened the frame: it is off the queue already.
        if (!f.InFlatBuffer) halBmu_ReleaseBd(halBmu_CmdReadWqPop(RXMGMT_SCAN_RESULT_WQ, fn, __LINE__));
        continue;
      }
      f.result = RXMGMT_DROP;
      main->callback(r, &f, main->arg);
      uint32_t verdict = f.result;
      if (f.bUnusable) verdict = RXMGMT_DROP;
      switch (verdict) {
        case RXMGMT_FORWARD:
          RT_LOG(4, "%s: Forward to host. InFlatBuffer=%d, uTopBDIndex=%08X", fn, f.InFlatBuffer, f.uTopBDIndex);
          if (!f.InFlatBuffer) {
            slmCommonPushBd(halBmu_CmdReadWqPop(RXMGMT_SCAN_RESULT_WQ, fn, __LINE__), RXMGMT_HOST_WQ, fn, __LINE__);
          } else {
            WlanFrameProc_GetBdFormat(&f, RXMGMT_HOST_WQ);
            RT_LOG(4, "%s: Flat memory converted to BD and forwarded;", fn);
          }
          break;
        case RXMGMT_CACHE: {
          RT_LOG(4, "%s: Frame sent to scan cache Flat=%d", fn, f.InFlatBuffer);
          uint32_t bd = 0;
          if (!f.InFlatBuffer) {
            bd = halBmu_CmdReadWqPop(RXMGMT_SCAN_RESULT_WQ, fn, __LINE__);
          } else {
            WlanFrameProc_GetBdFormat(&f, RXMGMT_UNFLATTEN_WQ);
            bd = halBmu_CmdReadWqPop(RXMGMT_UNFLATTEN_WQ, fn, __LINE__);
            RT_LOG(4, "%s: Unflatten buffer BdIdx=%08X (Fr=%08X)", fn, bd, f.uTopBDIndex);
          }
          if (bd) WlanRxMgmtRt_ScanCacheAdd(&f, bd);
          break;
        }
        default:
          if (verdict != RXMGMT_DROP) RT_LOG(2, "%s: rx frame is not handled. Drop it", fn);
          RT_LOG(4, "%s: Frame dropped. InFlatBuffer=%d, uTopBDIndex=%08X", fn, f.InFlatBuffer, f.uTopBDIndex);
          if (!f.InFlatBuffer) halBmu_ReleaseBd(halBmu_CmdReadWqPop(RXMGMT_SCAN_RESULT_WQ, fn, __LINE__));
          break;
      }
    }
    RT_LOG(4, "%s:no more BDs", fn);
  }
  RT_LOG(4, "%s: Re-enable the SCAN result WQ interrupt", fn);
  WlanRxMgmtRt2Hal_IntrEnableScanResultWq();
}

// --- Frame-processing utilities ------------------------------------------------------
void WlanFrameProc_GetHeaderInfo(RxMgmtFrameInfo* f) {
  static const char* const fn = "WlanFrameProc_GetHeaderInfo";
  if (!f || f->bHeaderInfoValid) return;
  if (f->InFlatBuffer) {
    if (!f->pMacHdr) return;
    const uint16_t fc = static_cast<uint16_t>(hdr_byte(f->pMacHdr, 0) | hdr_byte(f->pMacHdr, 1) << 8);
    f->ucType = fc >> 2 & 3;
    f->ucSubType = fc >> 4 & 0xF;
    f->bHeaderInfoValid = 1;
    return;
  }
  uint8_t bd[kBdLen];
  if (!slmCommonReadBd(f->uTopBDIndex, bd)) {
    RT_LOG(1, "%s: Error! Failed to Get BD Address TopBD=%08X", fn, f->uTopBDIndex);
    f->ucType = f->ucSubType = 0;
    std::memset(f->DA, 0, 6);
    std::memset(f->SA, 0, 6);
    return;
  }
  // The header's first 16 bytes must lie in the BD and inside the frame.
  const BdFields b = bd_fields(bd);
  if (b.hdrOff + 16 > kBdLen || b.mpduLen < 16) {
    RT_LOG(1, "%s: Error! header offset %d / length %d outside the BD TopBD=%08X", fn, b.hdrOff, b.mpduLen,
           f->uTopBDIndex);
    return;
  }
  const uint8_t* h = bd + b.hdrOff;
  const uint16_t fc = static_cast<uint16_t>(hdr_byte(h, 0) | hdr_byte(h, 1) << 8);
  f->ucType = fc >> 2 & 3;
  f->ucSubType = fc >> 4 & 0xF;
  for (uint32_t i = 0; i < 6; ++i) {
    f->DA[i] = hdr_byte(h, 4 + i);
    f->SA[i] = hdr_byte(h, 10 + i);
  }
  f->bHeaderInfoValid = 1;
}

void WlanFrameProc_GetFlatBuf(RxMgmtFrameInfo* f) {
  static const char* const fn = "WlanFrameProc_GetFlatBuf";
  if (!f || f->InFlatBuffer) return;
  if (!f->ucSrcWqIndex || !f->uTopBDIndex || !g_flat) {
    RT_LOG(1, "%s: Error: ucSrcWqIndex (%02X) or uTopBDIndex(%08X) is invalid.", fn, f->ucSrcWqIndex,
           f->uTopBDIndex);
    return;
  }
  uint8_t bd[kBdLen];
  if (!slmCommonReadBd(f->uTopBDIndex, bd)) {
    f->bUnusable = 1;
    return;
  }
  // The flat buffer takes the BD image and the frame behind its header offset; a
  // frame that does not fit, or whose offsets do not describe it, stays in BDs.
  const BdFields b = bd_fields(bd);
  if (b.hdrOff + b.mpduLen > RXMGMT_FLAT_BUF_LEN || b.hdrOff < 32 || b.bodyOff < b.hdrOff ||
      b.bodyOff > b.hdrOff + b.mpduLen || b.hdrLen > b.mpduLen) {
    RT_LOG(1, "%s: frame of %d bytes at offset %d not flattened (BdIdx=%08X)", fn, b.mpduLen, b.hdrOff,
           f->uTopBDIndex);
    f->bUnusable = 1;
    return;
  }
  const uint32_t srcWq = f->ucSrcWqIndex, topBd = f->uTopBDIndex;
  if (PwrSaveUtility_ConvertBDPDU2Mem(g_flat, srcWq) != 0) {
    RT_LOG(1, "%s: copy of BdIdx=%08X failed", fn, topBd);
    f->bUnusable = 1;
    return;
  }
  f->ucSrcWqIndex = 0;
  f->uTopBDIndex = 0;
  f->pFrBuf = f->pRxBd = g_flat;
  f->pMacHdr = g_flat + b.hdrOff;
  f->pMpdu = g_flat + b.bodyOff;
  f->uPayLoadLength = b.mpduLen - b.hdrLen;
  f->mpduLength = b.mpduLen;
  f->hdrToBody = b.bodyOff - b.hdrOff;
  RT_LOG(4,
         "%s: ucOrigSrcWqIndex=%02X, uOrigBDIdx=%08X, pRxBd->mpduLength=%d, uPayLoadLength=%d, "
         "pRxBd->mpduHeaderLength=%d, fc=0x%x.",
         fn, srcWq, topBd, b.mpduLen, f->uPayLoadLength, b.hdrLen,
         static_cast<uint32_t>(hdr_byte(f->pMacHdr, 0) | hdr_byte(f->pMacHdr, 1) << 8));
  f->InFlatBuffer = 1;
}

bool WlanFrameProc_TakeFlatMgmt(RxMgmtFrameInfo* f, uint32_t subtypes, const char* fn) {
  if (!f) return false;
  WlanFrameProc_GetHeaderInfo(f);
  if (!f->bHeaderInfoValid) {
    RT_LOG(2, "%s: Error: !pFrInfo->bHeaderInfoValid, drop frame", fn);
    return false;
  }
  if (f->ucType != 0) {
    RT_LOG(4, "%s: Drop frame, ucType (%d) not mgmt", fn, f->ucType);
    return false;
  }
  if (!(subtypes >> f->ucSubType & 1)) {
    RT_LOG(4, "%s: Drop frame, ucSubType (%d) unwanted", fn, f->ucSubType);
    return false;
  }
  WlanFrameProc_GetFlatBuf(f);
  if (!f->InFlatBuffer) {
    RT_LOG(2, "%s: Error: !pFrInfo->InFlatBuffer, drop frame", fn);
    return false;
  }
  RT_LOG(4, "%s: Rx Mgmt frame, ucSubType (%d) to be processed", fn, f->ucSubType);
  return true;
}

uint32_t WlanFrameProc_CopyBody(const RxMgmtFrameInfo* f, uint8_t* out, uint32_t size) {
  if (!f || !f->InFlatBuffer || !f->pMpdu || !f->pFrBuf) return 0;
  // The body lies inside the flat buffer (the copy checked its offsets); its words
  // start word-aligned there, so the swap reads no byte past the buffer.
  const uint32_t start = static_cast<uint32_t>(f->pMpdu - f->pFrBuf);
  uint32_t len = f->uPayLoadLength;
  if (start > RXMGMT_FLAT_BUF_LEN || len > RXMGMT_FLAT_BUF_LEN - start) return 0;
  for (uint32_t i = 0; i < len && i < size; ++i) {
    const uint32_t at = (i & ~3u) + 3 - (i & 3u);
    out[i] = start + at < RXMGMT_FLAT_BUF_LEN ? f->pMpdu[at] : 0;
  }
  return len;
}

int32_t WlanFrameProc_RxBdRssi(const RxMgmtFrameInfo* f) {
  if (!f || !f->InFlatBuffer || !f->pRxBd) return -100;
  const uint32_t w = ld32(f->pRxBd + 28);
  const uint32_t a = w >> 16 & 0xff, b = w >> 24 & 0xff;
  return static_cast<int32_t>(a > b ? a : b) - 100;
}

uint32_t WlanFrameProc_RxBdChannel(const RxMgmtFrameInfo* f) {
  if (!f || !f->InFlatBuffer || !f->pRxBd) return 0;
  const uint32_t w0 = ld32(f->pRxBd);
  const uint32_t field = (w0 >> 13 & 0xf) | (w0 >> 11 & 1) << 4;
  if ((ld32(f->pRxBd + 68) >> 24 & 3) == 2) return halRxp_ChannelCodeConvert(halGetMacContext(), field, 1);
  return field;
}

void WlanFrameProc_GetBdFormat(RxMgmtFrameInfo* f, uint32_t destWq) {
  static const char* const fn = "WlanFrameProc_GetBdFormat";
  if (!f || !f->InFlatBuffer) return;
  if (!f->pFrBuf || !f->pRxBd || !f->pMacHdr || !f->pMpdu) {
    RT_LOG(1, "%s: Error: pFrBuf (%p) or pRxBd(%p) or pMacHdr(%p) or pMpdu(%p) invalid.", fn,
           static_cast<void*>(f->pFrBuf), static_cast<void*>(f->pRxBd), static_cast<void*>(f->pMacHdr),
           static_cast<void*>(f->pMpdu));
    return;
  }
  const uint32_t hdrOff = static_cast<uint32_t>(f->pMacHdr - f->pFrBuf);
  PwrSaveUtility_ConvertMem2BDPDU(f->pFrBuf, hdrOff + f->mpduLength, destWq);
  f->uTopBDIndex = halBmu_CmdReadWqHead(destWq, fn, __LINE__);
  f->ucSrcWqIndex = static_cast<uint8_t>(destWq);
  f->InFlatBuffer = 0;
  f->bHeaderInfoValid = 0;
  RT_LOG(4, "%s: WQ=%02X BdIdx=%08X", fn, destWq, f->uTopBDIndex);
}

// --- Scan cache ----------------------------------------------------------------------
namespace {
ScanCacheEntry* entry_of(CorexListNode* n) { return reinterpret_cast<ScanCacheEntry*>(n); }

ScanCacheEntry* get_free_entry() {
  static const char* const fn = "WlanRxMgmtRt_GetFreeEntry";
  ScanCache& c = gWlanScanCache;
  if (c.freeCount == 0) {
    RT_LOG(2, "%s: No more free entries head=%p", fn, static_cast<void*>(c.freeList.first));
    return nullptr;
  }
  CorexListNode* n = CorexList_PopHead(&c.freeList);
  if (!n) {
    RT_LOG(1, "%s: Inconsistent state! Free=%d pHead=%p", fn, c.freeCount, static_cast<void*>(c.freeList.first));
    return nullptr;
  }
  ScanCacheEntry* e = entry_of(n);
  e->beaconBd = e->probeRspBd = 0;
  --c.freeCount;
  RT_LOG(4, "%s: Return entry %04X Free=%d", fn, e->id, c.freeCount);
  return e;
}

ScanCacheEntry* search_queue(CorexList* bucket, const RxMgmtFrameInfo* f) {
  static const char* const fn = "WlanRxMgmtRt_ScanEntrySearchQueue";
  RT_LOG(4, "%s: type=(%d:%d) SRC=%02X:%02X:%02X:%02X:%02X:%02X", fn, f->ucType, f->ucSubType, f->SA[0], f->SA[1],
         f->SA[2], f->SA[3], f->SA[4], f->SA[5]);
  for (CorexListNode* n = bucket->first; n; n = n->next)
    if (std::memcmp(entry_of(n)->sa, f->SA, 6) == 0) {
      RT_LOG(4, "%s: FOUND", fn);
      return entry_of(n);
    }
  RT_LOG(4, "%s: NOT FOUND", fn);
  return nullptr;
}

// Keeps the BD in the entry's empty slot of its kind; otherwise releases it.
void update_entry(ScanCacheEntry* e, const RxMgmtFrameInfo* f, uint32_t bd) {
  static const char* const fn = "WlanRxMgmtRt_UpdateScanEntry";
  RT_LOG(4, "%s: ProbeRspBd=%08X BeaconBd=%08X NewBdIdx=%08X", fn, e->probeRspBd, e->beaconBd, bd);
  uint32_t* slot = nullptr;
  if (f->ucType == 0 && f->ucSubType == 5) slot = &e->probeRspBd;
  if (f->ucType == 0 && f->ucSubType == 8) slot = &e->beaconBd;
  if (slot && *slot == 0) {
    *slot = bd;
    return;
  }
  discard_bd(bd);
}
}  // namespace

void WlanRxMgmtRt_ScanCacheInit(void) {
  ScanCache& c = gWlanScanCache;
  CorexList_Init(&c.freeList);
  for (CorexList& b : c.buckets) CorexList_Init(&b);
  for (uint32_t i = 0; i < SCAN_CACHE_ENTRIES; ++i) {
    ScanCacheEntry& e = c.entries[i];
    e = ScanCacheEntry{};
    e.id = 0xA000 + i;
    CorexList_Append(&c.freeList, &e.link);
  }
  c.freeCount = SCAN_CACHE_ENTRIES;
}

void WlanRxMgmtRt_ScanCacheAdd(RxMgmtFrameInfo* f, uint32_t bd) {
  static const char* const fn = "WlanRxMgmtRt_ScanCacheAdd";
  RT_LOG(4, "%s: Scan Cache Flat=%d BdIdx=%08X", fn, f->InFlatBuffer, bd);
  // Every frame the cache does not keep goes back to the idle lists.
  if (f->InFlatBuffer) {
    RT_LOG(2, "%s: frame in flat form refused", fn);
    discard_bd(bd);
    return;
  }
  WlanFrameProc_GetHeaderInfo(f);
  if (!f->bHeaderInfoValid) {
    RT_LOG(2, "%s: Error: !pFrInfo->bHeaderInfoValid, drop frame", fn);
    discard_bd(bd);
    return;
  }
  CorexList* bucket = &gWlanScanCache.buckets[f->SA[5] & 0x1F];
  ScanCacheEntry* e = search_queue(bucket, f);
  if (!e) {
    e = get_free_entry();
    if (!e) {
      RT_LOG(2, "%s: Failed to create entry", "WlanRxMgmtRt_CreateScanEntry");
      discard_bd(bd);
      return;
    }
    std::memcpy(e->sa, f->SA, 6);
    RT_LOG(4, "%s: Created Entry[%02X] SRC=%02X:%02X:%02X:%02X:%02X:%02X", "WlanRxMgmtRt_CreateScanEntry", e->id,
           e->sa[0], e->sa[1], e->sa[2], e->sa[3], e->sa[4], e->sa[5]);
    update_entry(e, f, bd);
    if (bucket->first)
      CorexList_InsertBefore(bucket, bucket->first, &e->link);
    else
      CorexList_Append(bucket, &e->link);
    return;
  }
  update_entry(e, f, bd);
}

void WlanRxMgmtRt_ScanCacheForwardToHost(void) {
  static const char* const fn = "WlanRxMgmtRt_ScanCacheForwardToHost";
  ScanCache& c = gWlanScanCache;
  for (uint32_t q = 0; q < SCAN_CACHE_BUCKETS; ++q) {
    while (CorexListNode* n = CorexList_PopHead(&c.buckets[q])) {
      ScanCacheEntry* e = entry_of(n);
      slmCommonPushBd(e->probeRspBd, RXMGMT_HOST_WQ, fn, __LINE__);
      slmCommonPushBd(e->beaconBd, RXMGMT_HOST_WQ, fn, __LINE__);
      RT_LOG(4, "%s: Queue[%d] Entry[%02X] BdIx=(%08X,%08X) SRC=%02X:%02X:%02X:%02X:%02X:%02X", fn, q, e->id,
             e->probeRspBd, e->beaconBd, e->sa[0], e->sa[1], e->sa[2], e->sa[3], e->sa[4], e->sa[5]);
      e->probeRspBd = e->beaconBd = 0;
      CorexList_Append(&c.freeList, &e->link);
      ++c.freeCount;
    }
  }
}
