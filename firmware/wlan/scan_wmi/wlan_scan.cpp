// The scan module: the engine's container and front door. It holds the scheduler,
// the state machine's state, the supported channels and the scan-event handlers,
// delivers every scan event to the handlers and then lets the scheduler react.
#include <cstring>

#include "hal_clock.h"
#include "hal_context.h"
#include "hal_rxp.h"
#include "prng.h"
#include "scan_wmi_callees.h"
#include "wlan_log.h"
#include "wlan_pal.h"
#include "wlan_scan.h"
#include "wlan_srm_router.h"
#include "wmi_msg.h"

namespace {
constexpr char kLogSource[] = "wlan_scan";
#define SCAN_LOG(level, ...) WLAN_LOG(WLAN_MODULE_SRM, (level), __VA_ARGS__)

constexpr uint32_t kAgeTimerMs = 30000;
// A found mark lapses when it is older than the aging period.
constexpr uint64_t kAgeLimitTicks = 19200ull * kAgeTimerMs;

ScanModule* g_scanHandle;

constexpr ScanChannelInfo chan(uint32_t number, uint32_t mhz, uint32_t flags, uint32_t reg1) {
  return ScanChannelInfo{0, mhz, mhz, 0, flags, reg1, 6, number, 0, 0};
}
constexpr uint32_t k24 = 0x0C1E1606, kDfs = 0x02181606, k5 = 0x01111606;
}  // namespace

const ScanChannelInfo kScanDefaultChannels[SCAN_DEFAULT_CHANNELS] = {
    chan(1, 2412, 0x1, k24),      chan(6, 2437, 0x1, k24),      chan(11, 2462, 0x1, k24),
    chan(7, 2442, 0x1, k24),      chan(52, 5260, 0x1880, kDfs), chan(56, 5280, 0x1880, kDfs),
    chan(60, 5300, 0x1880, kDfs), chan(64, 5320, 0x1880, kDfs), chan(36, 5180, 0x1800, k5),
    chan(40, 5200, 0x1800, k5),   chan(44, 5220, 0x1800, k5),   chan(48, 5240, 0x1800, k5),
    chan(2, 2417, 0x1, k24),      chan(3, 2422, 0x1, k24),      chan(4, 2427, 0x1, k24),
    chan(5, 2432, 0x1, k24),      chan(8, 2447, 0x1, k24),      chan(9, 2452, 0x1, k24),
    chan(10, 2457, 0x1, k24),     chan(149, 5745, 0x1800, k5),  chan(153, 5765, 0x1800, k5),
    chan(157, 5785, 0x1800, k5),  chan(161, 5805, 0x1800, k5),  chan(165, 5825, 0x1800, k5),
    chan(100, 5500, 0x1880, kDfs), chan(104, 5520, 0x1880, kDfs), chan(108, 5540, 0x1880, kDfs),
    chan(112, 5560, 0x1880, kDfs), chan(116, 5580, 0x1880, kDfs), chan(120, 5600, 0x1880, kDfs),
    chan(124, 5620, 0x1880, kDfs), chan(128, 5640, 0x1880, kDfs), chan(132, 5660, 0x1880, kDfs),
    chan(136, 5680, 0x1880, kDfs), chan(140, 5700, 0x1880, kDfs),
};

namespace {
const char* const kStopped = "%s: firmware has stopped (WLANSCAN_GetScanHandle(pMac)==NULL). Ignored.";

uint32_t scan_rx_proxy(RxMgmtRouter* router, RxMgmtFrameInfo* frame, void* arg);

void destroy(ScanModule* s) {
  if (!s) return;
  if (s->pFrmHandle) {
    auto* router = static_cast<RxMgmtRouter*>(s->pFrmHandle);
    WLANRxMgmtFrRt_ObserverUnregister(router, SCAN_OBSERVER_REQUESTOR);
    WLANRxMgmtFrRt_Stop(router);
    WLANRxMgmtFrRt_Close(&router);
    s->pFrmHandle = nullptr;
  }
  if (s->sched) {
    const uint32_t r = WLANSCANSCHED_DeInit(&s->sched);
    if (r != 0) SCAN_LOG(2, "%s: WLANSCANSCHED_DeInit failed status=%d", "WLANSCAN_DeInit", r);
  }
  if (s->apBcnFoundAgeTimer) {
    palTimerStop(s->apBcnFoundAgeTimer);
    if (palTimerFree(s->apBcnFoundAgeTimer) != PAL_STATUS_SUCCESS)
      SCAN_LOG(2, "Freeing timer failed: apBcnFoundAgeTimer");
    s->apBcnFoundAgeTimer = nullptr;
  }
  if (s->sm) {
    const uint32_t r = WLANSCAN_SM_Deinit(s);
    if (r != 0) SCAN_LOG(2, "%s: WLANSCAN_SM_Deinit failed status=%d", "WLANSCAN_DeInit", r);
  }
  std::memset(s, 0, sizeof *s);
  WLANSCAN_Free(s);
}

bool same_handler(const ScanEventHandler& a, const ScanEventHandler& b) {
  return a.callback == b.callback && a.requestor == b.requestor && a.mask == b.mask && a.arg == b.arg;
}
}  // namespace

// --- Life cycle ------------------------------------------------------------------------
uint32_t WLANSCAN_Init(ScanModule** slot, tHalMacContext* pMac) {
  const uint32_t size = sizeof(ScanModule) + SCAN_MAX_HANDLERS * sizeof(ScanEventHandler);
  auto* s = static_cast<ScanModule*>(WLANSCAN_Alloc(size));
  if (!s) {
    SCAN_LOG(1, "Failed to allocate scanhandle=%p", static_cast<void*>(s));
    *slot = nullptr;
    return 1;
  }
  std::memset(s, 0, size);
  s->handlers = reinterpret_cast<ScanEventHandler*>(s + 1);
  s->handler_capacity = SCAN_MAX_HANDLERS;
  s->pMac = pMac;
  s->wca_req_id = 0xff;
  palTimer* t = nullptr;
  if (palTimerAlloc(&t, 0, WLANSCAN_AgeOutBeaconFound, s) != PAL_STATUS_SUCCESS) {
    WLANSCAN_Free(s);
    *slot = nullptr;
    SCAN_LOG(1, "Timer allocation failed: apBcnFoundAgeTimer");
    return 1;
  }
  s->apBcnFoundAgeTimer = t;
  // The slot holds the module from here on: the state machine's and the
  // scheduler's set-up look it up.
  *slot = s;
  uint32_t r = WLANSCAN_SM_Init(s);
  if (r != 0) {
    destroy(s);
    *slot = nullptr;
    SCAN_LOG(1, "%s: WLANSCAN_SM_Init failed status=%d", "WLANSCAN_Init", r);
    return 1;
  }
  r = WLANSCANSCHED_Init(&s->sched, s, pMac);
  if (r != 0) {
    destroy(s);
    *slot = nullptr;
    SCAN_LOG(1, "%s: wlan_scan_scheduler_init failed status=%d", "WLANSCAN_Init", r);
    return 1;
  }
  s->wca = nullptr;
  RxMgmtRouter* router = nullptr;
  r = WLANRxMgmtFrRt_Open(&router);
  s->pFrmHandle = router;
  if (r == 0) r = WLANRxMgmtFrRt_Start(router, pMac);
  if (r != 0) {
    destroy(s);
    *slot = nullptr;
    SCAN_LOG(1, "%s: WLANRxMgmtFrRt_Open failed status=%d", "WLANSCAN_Init", r);
    return 1;
  }
  if (!WLANWMI_IsInitialized()) WLANSCAN_SetChanList(s, kScanDefaultChannels, SCAN_DEFAULT_CHANNELS);
  WLANRxMgmtFrRt_ObserverRegister(router, RXMGMT_FR_BEACON | RXMGMT_FR_PROBE_RSP, RXMGMT_FLAG_ALL_SCANS,
                                  SCAN_OBSERVER_REQUESTOR, scan_rx_proxy, s);
  return 0;
}

uint32_t WLANSCAN_DeInit(ScanModule** slot) {
  if (!slot || !*slot) {
    SCAN_LOG(2, "%s: Missing pointer; cannot free scan engine object. %p/%p", "WLANSCAN_DeInit",
             static_cast<void*>(slot), slot ? static_cast<void*>(*slot) : nullptr);
    return 1;
  }
  destroy(*slot);
  *slot = nullptr;
  return 0;
}

uint32_t WLANSCAN_Init(tHalMacContext* pMac) { return WLANSCAN_Init(&g_scanHandle, pMac); }
void WLANSCAN_DeInit(tHalMacContext*) { WLANSCAN_DeInit(&g_scanHandle); }

ScanModule* WLANSCAN_GetScanHandle(tHalMacContext* pMac) {
  if (!pMac) {
    SCAN_LOG(2, "%s: Warning: pMac is NULL. Return NULL for Scan Handle.", "WLANSCAN_GetScanHandle");
    return nullptr;
  }
  return g_scanHandle;
}

namespace {
// The firmware's module, or null with the firmware-stopped line naming `fn`.
ScanModule* module_of(tHalMacContext* pMac, const char* fn) {
  ScanModule* s = WLANSCAN_GetScanHandle(pMac);
  if (!s) SCAN_LOG(2, kStopped, fn);
  return s;
}
}  // namespace

void* WLANSCAN_GetFrmHandle(ScanModule* scan) {
  if (!scan) {
    SCAN_LOG(2, "%s: firmware has stopped (scanHandle==NULL). Ignored.", "WLANSCAN_GetFrmHandle");
    return nullptr;
  }
  if (!WLANSCAN_GetScanHandle(scan->pMac)) {
    SCAN_LOG(2, kStopped, "WLANSCAN_GetFrmHandle");
    return nullptr;
  }
  if (!scan->pFrmHandle) SCAN_LOG(2, "%s: FRM Handle is NULL!", "WLANSCAN_GetFrmHandle");
  return scan->pFrmHandle;
}

// --- Requests --------------------------------------------------------------------------
uint32_t WLANSCAN_Start(ScanModule* scan, const ScanRequestParams* p, uint32_t caller_word, uint32_t requestor,
                        uint32_t sub_requestor, uint8_t priority, uint32_t* scan_id) {
  const uint8_t* m = p->self_mac;
  SCAN_LOG(3, "%s: ScanId=%04X Req=%02X/%08X pr=%d StaIdx=%d flags=%08X SelfSta=%02X:%02X:%02X:%02X:%02X:%02X",
           "WLANSCAN_Start", *scan_id & 0xffff, requestor & 0xff, sub_requestor, priority, p->self_sta_idx, p->flags,
           m[0], m[1], m[2], m[3], m[4], m[5]);
  uint32_t id = *scan_id;
  const uint32_t r = WLANSCANSCHED_AddRequest(scan->sched, p, caller_word, requestor, sub_requestor, priority, &id);
  if (r != 0) {
    WLANSCAN_SendStartFailedEvent(scan, requestor, sub_requestor, id, p->vdev_id);
    return r;
  }
  *scan_id = id;
  return 0;
}

uint32_t WLANSCAN_Stop(ScanModule* scan, uint32_t requestor, uint32_t scan_id, uint32_t match_type, uint32_t vdev) {
  SCAN_LOG(3, "%s: scan_id=%04X req=%04X ReqType=%08X vdev=%d", "WLANSCAN_Stop", scan_id & 0xffff, requestor,
           match_type, vdev);
  const uint32_t match = (scan_id & 0xffff) | (requestor & 0xff) << 16 | (match_type & 0xff000000u);
  return WLANSCANSCHED_CancelRequestById(scan->sched, vdev, requestor, match, 0);
}

uint32_t WLANSCAN_UpdateRequest(ScanModule* scan, uint32_t requestor, uint32_t sub_requestor, uint32_t scan_id,
                                uint32_t update_flags, uint8_t priority, uint16_t min_rest, uint16_t max_rest) {
  return WLANSCANSCHED_UpdateRequest(scan->sched, requestor, sub_requestor, scan_id, update_flags, priority, min_rest,
                                     max_rest);
}

// The WMI layer's suspension of the firmware's scan module.
uint32_t WLANSCANSCHED_DisableScanScheduler(tHalMacContext* pMac, uint32_t requestor, uint32_t ms) {
  ScanModule* s = module_of(pMac, "WLANSCANSCHED_DisableScanScheduler");
  return s && s->sched ? WLANSCANSCHED_DisableScanScheduler(s->sched, requestor, ms) : 1;
}
uint32_t WLANSCANSCHED_EnableScanScheduler(tHalMacContext* pMac, uint32_t requestor) {
  ScanModule* s = module_of(pMac, "WLANSCANSCHED_EnableScanScheduler");
  return s && s->sched ? WLANSCANSCHED_EnableScanScheduler(s->sched, requestor) : 1;
}

uint32_t WLANSCAN_EnableScanScheduler(ScanModule* scan, uint32_t requestor) {
  return WLANSCANSCHED_EnableScanScheduler(scan->sched, requestor);
}
uint32_t WLANSCAN_DisableScanScheduler(ScanModule* scan, uint32_t requestor, uint32_t duration_ms) {
  return WLANSCANSCHED_DisableScanScheduler(scan->sched, requestor, duration_ms);
}
uint32_t WLANSCAN_SetSchedPriorityTable(ScanModule* scan, uint32_t bss_type, uint8_t rows,
                                        uint32_t (*table)[WMI_SCAN_PRIORITY_COUNT]) {
  return WLANSCANSCHED_SetPriorityTable(scan->sched, bss_type, rows, table);
}
uint32_t WLANSCAN_GetSchedPriorityTable(ScanModule* scan, uint32_t bss_type, ScanPriorityTable* out) {
  return WLANSCANSCHED_GetPriorityTable(scan->sched, bss_type, out);
}

uint8_t WLANSCAN_GetCurrentScanPriority(tHalMacContext* pMac) {
  if (!pMac) {
    SCAN_LOG(2, "%s: Warning: pMac is NULL. Return WMI_SCAN_PRIORITY_COUNT ", "WLANSCAN_GetCurrentScanPriority");
    return WMI_SCAN_PRIORITY_COUNT;
  }
  ScanModule* s = WLANSCAN_GetScanHandle(pMac);
  if (!s || !s->sched) return WMI_SCAN_PRIORITY_COUNT;
  return WLANSCANSCHED_GetCurrentPriority(s->sched);
}

uint32_t WLANSCAN_IsScanEnabled(tHalMacContext* pMac) {
  if (!pMac) {
    SCAN_LOG(2, "%s: Warning: pMac is NULL. Return WMI_SCAN_PRIORITY_COUNT ", "WLANSCAN_IsScanEnabled");
    return 0;
  }
  ScanModule* s = WLANSCAN_GetScanHandle(pMac);
  return s && s->sched ? s->sched->enabled : 0;
}

void WLANSCAN_SetRunningPriority(ScanModule* scan, uint8_t priority) {
  if (scan->flags & SCAN_MOD_IN_PROG) scan->priority = priority;
}

// --- Event handlers --------------------------------------------------------------------
uint32_t WLANSCAN_RegisterEventHandler(ScanModule* scan, uint32_t requestor, ScanEventCallback callback, uint32_t mask,
                                       void* arg) {
  WLANSCAN_UnregisterEventHandler(scan, callback, arg);
  if (scan->num_handlers >= scan->handler_capacity) return 1;
  scan->handlers[scan->num_handlers++] = {callback, requestor, mask, arg};
  return 0;
}

uint32_t WLANSCAN_UnregisterEventHandler(ScanModule* scan, ScanEventCallback callback, void* arg) {
  for (uint32_t i = 0; i < scan->num_handlers && i < SCAN_MAX_HANDLERS; ++i) {
    if (scan->handlers[i].callback == callback && scan->handlers[i].arg == arg) {
      scan->handlers[i] = scan->handlers[scan->num_handlers - 1];
      scan->handlers[--scan->num_handlers] = {};
      return 0;
    }
  }
  return 1;
}

uint32_t WLANSCAN_InternalEventHandler(ScanModule* scan, uint32_t requestor, const ScanEventRecord* record) {
  if (scan->sched) WLANSCANSCHED_PreProcessEvent(scan->sched, record);
  if (scan->num_handlers > SCAN_MAX_HANDLERS) {
    SCAN_LOG(1, "%s: Data Corruption! num_handlers=%d/%d", "WLANSCAN_InternalEventHandler", scan->num_handlers,
             SCAN_MAX_HANDLERS);
  } else {
    ScanEventHandler snapshot[SCAN_MAX_HANDLERS];
    const uint32_t n = scan->num_handlers;
    std::memcpy(snapshot, scan->handlers, n * sizeof(ScanEventHandler));
    for (uint32_t i = 0; i < n; ++i) {
      const ScanEventHandler& h = snapshot[i];
      bool live = i < scan->num_handlers && same_handler(scan->handlers[i], h);
      for (uint32_t j = 0; !live && j < scan->num_handlers; ++j) live = same_handler(scan->handlers[j], h);
      if (!live) {
        SCAN_LOG(3, "%s: Skip event handler since it is unreg. Type=%d. cb=0x%x, arg=0x%x",
                 "WLANSCAN_InternalEventHandler", h.requestor, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h.callback)),
                 static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h.arg)));
        continue;
      }
      if (!h.callback) {
        SCAN_LOG(2, "%s: ss_event_handlers[%d]==NULL arg=%p num_handlers=%d/%d", "WLANSCAN_InternalEventHandler", i,
                 h.arg, scan->num_handlers, SCAN_MAX_HANDLERS);
        continue;
      }
      if ((h.mask & record->event) == 0) continue;
      if (record->event >= 0x100 || h.requestor == requestor || (h.mask & 0x80000000u))
        h.callback(scan->pMac, record, h.arg);
    }
  }
  if (scan->sched) WLANSCANSCHED_PostProcessEvent(scan->sched, record);
  return 0;
}

void WLANSCAN_SendStartFailedEvent(ScanModule* scan, uint32_t requestor, uint32_t sub_requestor, uint32_t scan_id,
                                   uint32_t vdev) {
  SCAN_LOG(2, "%s: Failed to start new scan: ScanId=%04X Req=%02X/%08X", "WLANSCAN_SendStartFailedEvent",
           scan_id & 0xffff, requestor & 0xff, sub_requestor);
  WLANSCAN_SM_DeliverEvent(scan, WMI_SCAN_EVENT_START_FAILED, WMI_SCAN_REASON_NONE, 0, requestor, sub_requestor,
                           scan_id, vdev);
}

// --- Channels --------------------------------------------------------------------------
uint32_t WLANSCAN_SetChanList(ScanModule* scan, const ScanChannelInfo* records, uint32_t count) {
  static const char* const fn = "WLANSCAN_SetChanList";
  if (count > SCAN_MAX_CHANNELS) SCAN_LOG(2, "%s: too many supported channels %d/%d", fn, count, SCAN_MAX_CHANNELS);
  bool changed = false;
  for (uint32_t i = 0; i < count; ++i) {
    const ScanChannelInfo& r = records[i];
    if (i >= SCAN_MAX_CHANNELS) {
      SCAN_LOG(3, "%s: skipped idx=%d ch=%4d phy_mode=%d, reg_pwr=%d", fn, i, r.mhz, r.flags & 0x3f,
               r.reg_info_1 >> 16 & 0xff);
      continue;
    }
    if (i < scan->num_channels && scan->channels[i].mhz != r.mhz && !changed) {
      SCAN_LOG(2, "%s: Channel list changed; need to stop scans idx=%d ch=%4d", fn, i, r.mhz);
      changed = true;
    }
    scan->channels[i] = r;
    SCAN_LOG(4, "%s: idx=%d ch=%4d phy_mode=%d, reg_pwr=%d", fn, i, r.mhz, r.flags & 0x3f, r.reg_info_1 >> 16 & 0xff);
  }
  scan->num_channels = static_cast<uint8_t>(count < SCAN_MAX_CHANNELS ? count : SCAN_MAX_CHANNELS);
  SCAN_LOG(3, "%s: %d/%d supported channels bCancelStartedScans=%d", fn, scan->num_channels, SCAN_MAX_CHANNELS,
           changed ? 1 : 0);
  if (changed && scan->sched) WLANSCANSCHED_CancelStartedRequests(scan->sched, 0);
  return 0;
}

const ScanChannelInfo* WLANSCAN_FindChannel(const ScanModule* scan, uint32_t mhz) {
  for (uint32_t i = 0; i < scan->num_channels; ++i)
    if (scan->channels[i].mhz == mhz) return &scan->channels[i];
  return nullptr;
}

void WLANSCAN_GetChannelNumbers(const ScanModule* scan, uint16_t* out) {
  for (uint32_t i = 0; i < SCAN_MAX_CHANNELS; ++i) {
    out[i] = static_cast<uint16_t>(scan->channels[i].channel);
    SCAN_LOG(5, "ucChannel number %d", out[i]);
  }
}

// --- Indications from the HAL ----------------------------------------------------------
void WLANWMI_InitScanRspHandler(tHalMacContext* pMac, uint32_t status) {
  if (ScanModule* s = module_of(pMac, "WLANWMI_InitScanRspHandler")) WLANSCAN_SM_SuspendTrafficComplete(s, status != 0 ? 1 : 0);
}

void WLANWMI_FinishScanRspHandler(tHalMacContext* pMac, uint32_t status) {
  if (ScanModule* s = module_of(pMac, "WLANWMI_FinishScanRspHandler")) WLANSCAN_SM_ResumeTrafficComplete(s, status);
}

void WLANWMI_Scan_BtCoexIndication(tHalMacContext* pMac, uint32_t on) {
  if (ScanModule* s = module_of(pMac, "WLANWMI_Scan_BtCoexIndication")) WLANSCAN_SM_SetBtCoexActive(s, on != 0 ? 1 : 0);
}

void WLANSCAN_BeaconMissIndication(tHalMacContext* pMac, uint8_t bssIdx) {
  if (ScanModule* s = module_of(pMac, "WLANSCAN_BeaconMissIndication")) WLANSCAN_SM_BeaconMissIndication(s, bssIdx);
}

uint32_t WLANSCAN_IsSpecialScan(tHalMacContext* pMac) {
  ScanModule* s = module_of(pMac, "WLANSCAN_IsSpecialScan");
  if (!s) return 0;
  const uint32_t top = s->sub_requestor >> 24;
  return (s->flags & SCAN_MOD_IN_PROG) && s->requestor == SCAN_REQUESTOR_SPECIAL && (top == 9 || top == 10) ? 1 : 0;
}

namespace {
uint32_t scan_rx_proxy(RxMgmtRouter*, RxMgmtFrameInfo* frame, void* arg) {
  static const char* const fn = "WLANSCAN_RxFrFilterProxy";
  auto* s = static_cast<ScanModule*>(arg);
  WlanFrameProc_GetHeaderInfo(frame);
  const RxMgmtFrameInfo& h = *frame;
  if (!h.bHeaderInfoValid) {
    SCAN_LOG(3, "%s: Error: !pFrInfo->bHeaderInfoValid, drop frame", fn);
  } else if (h.ucType != 0) {
    SCAN_LOG(3, "%s: Drop frame, ucType (%d) not mgmt", fn, h.ucType);
  } else if (h.ucSubType != 8 && h.ucSubType != 5) {
    SCAN_LOG(3, "%s: Drop frame, ucSubType (%d) unwanted", fn, h.ucSubType);
  } else {
    SCAN_LOG(4, "%s: Rx Mgmt frame, ucSubType (%d) to be processed", fn, h.ucSubType);
    if (s) WLANSCAN_SM_BeaconReceived(s, h.ucSubType == 8 ? 1 : 0);
  }
  return 0;  // the proxy only looks at the frame
}
}  // namespace

// --- Random addresses ------------------------------------------------------------------
// Bytes 3-5 come from the firmware's random source; an address that one of the three
// RXP address search tables already holds is drawn again, at most 16 times, after
// which the device keeps its own address.
void WLANSCAN_GenerateRandomMac(tHalMacContext* pMac, uint8_t* mac) {
  uint8_t own[6];
  std::memcpy(own, mac, 6);
  const tHalRxpSearchTable* t = pMac ? pMac->hal.rxp.table : nullptr;
  for (uint32_t tries = 0; tries < SCAN_RANDOM_MAC_TRIES; ++tries) {
    uint8_t r[3] = {0, 0, 0};
    // The clients' source needs the clock driver; without it the generator is read
    // with its clock switched on directly.
    if (rng_get_data(r, 3) != PRNG_SUCCESS && PrngML_getdata_lite(r, 3) != PRNG_SUCCESS) {
      const uint64_t ticks = halSysTimerGetTicks();
      for (uint32_t i = 0; i < 3; ++i) r[i] = static_cast<uint8_t>(ticks >> (8 * i) ^ tries);
    }
    std::memcpy(mac + 3, r, 3);
    bool collides = false;
    for (uint32_t l = 0; t && l < 3; ++l) {
      const uint32_t count = t->bounds[l].count < HAL_RXP_LIST_ROOM ? t->bounds[l].count : HAL_RXP_LIST_ROOM;
      if (checkIfAddrExist(t->list[l], count, mac) >= 0) {
        SCAN_LOG(3, "%d collide 3 %02x, 4 %02x 5 %02x", l + 1, mac[3], mac[4], mac[5]);
        collides = true;
      }
    }
    SCAN_LOG(4, "didn't collide collide 3 %02x, 4 %02x 5 %02x", mac[3], mac[4], mac[5]);
    if (!collides) return;
  }
  std::memcpy(mac, own, 6);
  SCAN_LOG(2, "%s: %d random addresses collided; keeping %02x:%02x:%02x:%02x:%02x:%02x", "WLANSCAN_GenerateRandomMac",
           SCAN_RANDOM_MAC_TRIES, mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
}

// The header lies in a BD's word-wise big-endian layout: byte k of the air frame
// sits at (k & ~3) | (3 - (k & 3)).
void WLANSCAN_RewriteRandomMacHeader(tHalMacContext*, uint8_t* header, const uint8_t* mac) {
  auto at = [&](uint32_t k) -> uint8_t& { return header[(k & ~3u) | (3 - (k & 3))]; };
  uint8_t a[3][6];
  for (uint32_t n = 0; n < 3; ++n)
    for (uint32_t i = 0; i < 6; ++i) a[n][i] = at(4 + 6 * n + i);
  SCAN_LOG(4, "Rnd MAC ADDR selfMac=%02x%02x.%02x%02x.%02x%02x", a[0][0], a[0][1], a[0][2], a[0][3], a[0][4], a[0][5]);
  SCAN_LOG(4, "TA=%02x%02x.%02x%02x.%02x%02x", a[1][0], a[1][1], a[1][2], a[1][3], a[1][4], a[1][5]);
  SCAN_LOG(4, "ADDR3=%02x%02x.%02x%02x.%02x%02x", a[2][0], a[2][1], a[2][2], a[2][3], a[2][4], a[2][5]);
  SCAN_LOG(4, "fc=%02x duration=%02x seqnum=%02x qosfield=%02x", at(0), at(2), at(22), at(24));
  for (uint32_t i = 0; i < 6; ++i) at(4 + i) = mac[i];
}

// --- Probe IEs from the host and beacon-found marks ------------------------------------
uint32_t WLANSCAN_SetHtProbeIe(ScanModule* scan, const uint8_t* ie, uint32_t length) {
  WLANSCAN_SetProbeReqIe(scan->pProbeReqOrderedIeInfo, 45, ie, length, 1, 1);
  return 0;
}
uint32_t WLANSCAN_SetVhtProbeIe(ScanModule* scan, const uint8_t* ie, uint32_t length) {
  WLANSCAN_SetProbeReqIe(scan->pProbeReqOrderedIeInfo, 191, ie, length, 1, 1);
  return 0;
}

void WLANSCAN_BeaconReceived(ScanModule* scan, uint32_t mhz) {
  bool marked = false;
  for (uint32_t i = 0; i < scan->num_channels; ++i) {
    ScanChannelInfo& c = scan->channels[i];
    if (c.mhz != mhz || !(c.flags & SCAN_CHAN_FLAG_PASSIVE)) continue;
    c.found = 1;
    c.found_time = static_cast<uint32_t>(halSysTimerGetTicks());
    marked = true;
  }
  if (marked && !(scan->flags & SCAN_MOD_AGING_TIMER)) {
    if (palTimerStart(scan->apBcnFoundAgeTimer, kAgeTimerMs) != PAL_STATUS_SUCCESS)
      SCAN_LOG(2, "%s: Failed to start aging timer", "WLANSCAN_BeaconReceived");
    else
      scan->flags |= SCAN_MOD_AGING_TIMER;
  }
}

void WLANSCAN_AgeOutBeaconFound(void* context, palTimer*) {
  auto* s = static_cast<ScanModule*>(context);
  if (!s) return;
  s->flags &= ~SCAN_MOD_AGING_TIMER;
  const uint32_t now = static_cast<uint32_t>(halSysTimerGetTicks());
  bool again = false;
  for (uint32_t i = 0; i < s->num_channels; ++i) {
    ScanChannelInfo& c = s->channels[i];
    if (!(c.flags & SCAN_CHAN_FLAG_PASSIVE) || !c.found) continue;
    if (static_cast<uint32_t>(now - c.found_time) >= kAgeLimitTicks)
      c.found = 0;
    else
      again = true;
  }
  if (again && palTimerStart(s->apBcnFoundAgeTimer, kAgeTimerMs) == PAL_STATUS_SUCCESS)
    s->flags |= SCAN_MOD_AGING_TIMER;
}
