// The off-channel arbiter's operations: the reference-counted context, reservations
// and channel requests, the priority rules, the HAL's init-scan and finish-scan
// requests, the PHY switch, the timers and the HAL's answers. The state machine that
// serialises them is wlan_wca_sm.cpp.
#include "wlan_wca.h"

#include <cstring>

#include "hal_channel.h"
#include "hal_context.h"
#include "hal_life.h"
#include "hal_scan_msgs.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "slm_mcc.h"
#include "slm_callees.h"
#include "wlan_log.h"
#include "wlan_pal.h"
#include "wca_links.h"

namespace {
constexpr char kLogSource[] = "wlan_wca.cpp";
#define WCA_LOG(level, ...) WLAN_LOG(WLAN_MODULE_SLM, (level), __VA_ARGS__)
constexpr uint32_t kErr = 2;
constexpr uint32_t kInfo = 3;
constexpr uint32_t kTrace = 4;

// Index 2 x type + sub-priority; a lower value is the higher priority.
constexpr int32_t kPriority[24] = {2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 17, 16, 15, 20, 19, 18, 23, 22, 21};
// The one context of the system (the dwell timers' callbacks get their slot only).
tWcaCtx* g_ctx;

void st16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
void st32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

int32_t priority_of(uint8_t type, uint8_t sub) {
  const uint32_t i = 2u * type + sub;
  // Types and sub-priorities beyond the table rank below every listed one.
  return i < 24 ? kPriority[i] : 24;
}

bool valid_open(tWcaCtx* c, uint8_t id, const char* fn) {
  if (id >= WCA_MAX_REQUESTS) {
    WCA_LOG(kErr, "--%s:Invalid ReqId : %d", fn, id);
    return false;
  }
  if (!c->slots[id].inUse || c->openCount == 0) {
    WCA_LOG(kErr, "--%s:Invalid Req : %d", fn, id);
    return false;
  }
  return true;
}

void free_record(tWcaCtx* c, tWcaRequest* r) { CorexList_Append(&c->wcaFreeReqList, &r->link); }

// Scan mode of a slot's HAL requests.
uint32_t scan_mode(const tWcaSlot& s) { return s.type == 6 ? 5 : s.type <= 1 ? 4 : 2; }

// The BSS list of the vdevs that are up at `at` (two bytes) and its count at `at + 2`.
uint8_t fill_bss_list(tHalMacContext* pMac, uint8_t* list_at) {
  uint8_t list[8] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  uint8_t frameType = 0;
  uint32_t n = WLANWMI_GetUpStaList ? WLANWMI_GetUpStaList(pMac, list, &frameType) : 0;
  if (n > 2) n = 2;  // the requests hold two BSS indexes
  std::memcpy(list_at, list, 2);
  if (n < 2) list_at[1] = 0;
  if (n < 1) list_at[0] = 0;
  list_at[2] = static_cast<uint8_t>(n);
  return static_cast<uint8_t>(n);
}

void vdev_mac(tHalMacContext* pMac, uint32_t vdev, uint8_t* out) {
  if (!WLANWMI_GetVdevMacAddr || WLANWMI_GetVdevMacAddr(pMac, vdev, out) != 0) std::memset(out, 0, 6);
}

void tap(const char* handler, const void* msg, uint32_t len) {
  if (WLANWMI_TapHalRequest) WLANWMI_TapHalRequest(handler, msg, len);
}

void init_scan_expiry(void* context, palTimer*);
void dwell_expiry(void* context, palTimer*);
}  // namespace

// --- Context -----------------------------------------------------------------------------
tWcaCtx* WCA_Attach(void** handle, tHalMacContext* pMac) {
  static const char* const fn = "WCA_Attach";
  if (handle == nullptr) {
    WCA_LOG(kErr, "++%s: Invalid pointer to handler", fn);
    return nullptr;
  }
  if (g_ctx != nullptr) {
    ++g_ctx->refCount;
    *handle = g_ctx;
    return g_ctx;
  }
  void* mem = nullptr;
  if (palAllocateMemory(&mem, sizeof(tWcaCtx)) != 0 || mem == nullptr) {
    WCA_LOG(kErr, "++%s: Failed to Allocate WCA Memory Context", fn);
    *handle = nullptr;
    return nullptr;
  }
  auto* c = static_cast<tWcaCtx*>(mem);
  std::memset(c, 0, sizeof *c);
  c->pMac = pMac;
  c->activeSlot = WCA_INVALID_ID;
  g_ctx = c;
  *handle = c;
  bool ok = true;
  if (palTimerAlloc(&c->initScanTimer, 0, init_scan_expiry, c) != 0) {
    WCA_LOG(kErr, "++%s: Cannot Allocate initScanTimer!", fn);
    ok = false;
  }
  CorexList_Init(&c->wcaFreeReqList);
  CorexList_Init(&c->wcaPendingReqList);
  for (tWcaRequest& r : c->requests) CorexList_Append(&c->wcaFreeReqList, &r.link);
  c->refCount = 1;
  for (uint32_t i = 0; ok && i < WCA_MAX_REQUESTS; ++i)
    if (palTimerAlloc(&c->slots[i].chDwellTimer, 0, dwell_expiry, &c->slots[i]) != 0) {
      WCA_LOG(kErr, "++%s: Cannot Allocate chDwellTimer!", fn);
      ok = false;
    }
  if (ok && WCASM_Init(c) != 0) {
    WCA_LOG(kErr, "++%s: Cannot Initialize WCA SM !", fn);
    ok = false;
  }
  if (!ok) {
    WCA_Detach(handle);
    return nullptr;
  }
  return c;
}

void WCA_Detach(void** handle) {
  if (handle == nullptr || *handle == nullptr) {
    WCA_LOG(kErr, "++%s: Invalid pointer to handler", "WCA_Detach");
    return;
  }
  auto* c = static_cast<tWcaCtx*>(*handle);
  *handle = nullptr;
  if (c->refCount) --c->refCount;
  if (c->refCount != 0) return;
  WCASM_DeInit(c);
  for (tWcaSlot& s : c->slots)
    if (s.chDwellTimer) palTimerFree(s.chDwellTimer);
  if (c->initScanTimer) palTimerFree(c->initScanTimer);
  if (g_ctx == c) g_ctx = nullptr;
  palFreeMemory(c);
}

void* WCA_GetCtx(tHalMacContext* pMac) { return pMac ? pMac->hal.wcaCtx : nullptr; }

uint32_t WCA_IsBusy(void* ctx) {
  auto* c = static_cast<tWcaCtx*>(ctx);
  if (c == nullptr) return 0;
  for (const tWcaSlot& s : c->slots)
    if (s.inUse) return 1;
  return 0;
}

// --- Priorities ------------------------------------------------------------------------------
uint32_t WCA_PriorityValue(const tWcaSlot* s) { return static_cast<uint32_t>(priority_of(s->type, s->subPriority)); }

bool WCA_IsHigherPriority(const tWcaSlot* a, const tWcaSlot* b) {
  return priority_of(a->type, a->subPriority) < priority_of(b->type, b->subPriority);
}

uint32_t WCA_IsHigherPriorityReqExist(tWcaCtx* c, const tWcaReqDesc* d) {
  const int32_t mine = priority_of(d->type, d->subPriority);
  for (const tWcaSlot& s : c->slots)
    if (s.inUse && priority_of(s.type, s.subPriority) < mine) return 1;
  return 0;
}

uint8_t WCA_SelectRequest(tWcaCtx* c) {
  uint8_t best = WCA_INVALID_ID;
  for (uint8_t i = 0; i < WCA_MAX_REQUESTS; ++i) {
    const tWcaSlot& s = c->slots[i];
    if (!s.inUse || (s.flags & WCA_FLAG_SUSPENDED)) continue;
    if (best == WCA_INVALID_ID || WCA_IsHigherPriority(&s, &c->slots[best])) best = i;
  }
  return best;
}

bool WCA_ShouldPreempt(tWcaCtx* c, uint8_t candidate, uint8_t active) {
  if (candidate >= WCA_MAX_REQUESTS || active >= WCA_MAX_REQUESTS) return false;
  const tWcaSlot& n = c->slots[candidate];
  const tWcaSlot& a = c->slots[active];
  if (n.mode == WCA_MODE_WMI_FILTER && n.channel == a.channel) return true;
  return WCA_IsHigherPriority(&n, &a);
}

// --- Reservations and requests ---------------------------------------------------------------
uint32_t WCA_BeginOffchannel(void* ctx, uint8_t mode, const tWcaReqDesc* d, uint8_t* reqId, uint16_t noaDuration) {
  static const char* const fn = "WCA_BeginOffchannel";
  auto* c = static_cast<tWcaCtx*>(ctx);
  if (reqId) *reqId = WCA_INVALID_ID;
  if (c == nullptr || d == nullptr || reqId == nullptr || d->startCb == nullptr || d->finishCb == nullptr) {
    WCA_LOG(kErr, "++%s: Invalid Parameter", fn);
    return WCA_STATUS_INVALID_PARAM;
  }
  uint8_t idx = WCA_INVALID_ID;
  for (uint8_t i = 0; i < WCA_MAX_REQUESTS; ++i)
    if (!c->slots[i].inUse) {
      idx = i;
      break;
    }
  if (c->openCount != 0 && mode == WCA_MODE_SCAN && WCA_IsHigherPriorityReqExist(c, d)) {
    WCA_LOG(kErr, "++%s: High priority WCA request in progress refuse current request!", fn);
    return WCA_STATUS_REFUSED;
  }
  if (idx == WCA_INVALID_ID) {
    WCA_LOG(kErr, "++%s: OffChannel Request Table Is Full!", fn);
    return WCA_STATUS_FAILURE;
  }
  WCA_LOG(kInfo, "++%s: Storing OffChannel request at Index : %d", fn, idx);
  tWcaSlot& s = c->slots[idx];
  palTimer* timer = s.chDwellTimer;
  s = tWcaSlot{};
  s.chDwellTimer = timer;
  s.type = d->type;
  s.subPriority = d->subPriority;
  s.beginCb = d->beginCb;
  s.endCb = d->endCb;
  s.startCb = d->startCb;
  s.finishCb = d->finishCb;
  s.cbCtx = d->cbCtx;
  s.vdevId = d->vdevId;
  s.channel = d->channel;
  s.channelInfo = d->channelInfo;
  s.flags = d->flags;
  s.mode = mode;
  s.inUse = 1;
  s.noaDuration = noaDuration;
  // Counted before the event is sent: a caller on another task may be preempted by
  // the workloop that handles it.
  ++c->slotCount;
  ++c->openCount;
  *reqId = idx;
  WCA_SendEvent(c, WCA_EVENT_BEGIN, idx);
  return WCA_STATUS_PENDING;
}

uint32_t WCA_NewRequest(void* ctx, uint8_t id, uint8_t channel, uint32_t duration) {
  static const char* const fn = "WCA_NewRequest";
  auto* c = static_cast<tWcaCtx*>(ctx);
  WCA_LOG(kInfo, "++%s: Req Id : %d, Channel=%d, Duration=%d", fn, id, channel, duration);
  if (c == nullptr || !valid_open(c, id, fn)) return WCA_STATUS_FAILURE;
  auto* r = reinterpret_cast<tWcaRequest*>(CorexList_PopHead(&c->wcaFreeReqList));
  if (r == nullptr) {
    WCA_LOG(kErr, "++%s: Cannot Queue WCA Request. wcaFreeReqList is Empty!", fn);
    return WCA_STATUS_FAILURE;
  }
  r->channel = channel;
  r->duration = duration;
  r->slot = &c->slots[id];
  r->reqId = id;
  CorexList_Append(&c->wcaPendingReqList, &r->link);
  ++c->pendingCount;
  WCA_LOG(kTrace, "--%s: Pending : %d", fn, c->pendingCount);
  WCA_SendEvent(c, WCA_EVENT_NEW_REQUEST, id);
  return WCA_STATUS_SUCCESS;
}

void WCA_CompleteRequest(tWcaCtx* c, tWcaRequest* r, uint32_t status) {
  if (r == nullptr || r->reqId >= WCA_MAX_REQUESTS) {
    WCA_LOG(kErr, "%s: pReq is Invalid", "WCA_CompleteRequest");
    return;
  }
  tWcaSlot& s = c->slots[r->reqId];
  const uint8_t id = r->reqId, channel = r->channel;
  // The record is free again before the client hears of it: the callback may queue
  // the next channel at once.
  free_record(c, r);
  if (s.finishCb) s.finishCb(id, channel, s.cbCtx, status);
}

tWcaRequest* WCA_ReqSelectRemove(tWcaCtx* c, uint8_t id) {
  static const char* const fn = "WCA_ReqSelectRemove";
  if (c->wcaPendingReqList.first == nullptr) {
    WCA_LOG(kTrace, "++%s: wcaPendingReqList is Empty \n", fn);
    return nullptr;
  }
  for (CorexListNode* n = c->wcaPendingReqList.first; n != nullptr; n = n->next) {
    auto* r = reinterpret_cast<tWcaRequest*>(n);
    WCA_LOG(kTrace, "++%s:  Nextreq : %x\n", fn, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(r)));
    if (r->reqId == id) {
      CorexList_Remove(&c->wcaPendingReqList, n);
      if (c->pendingCount) --c->pendingCount;
      return r;
    }
  }
  return nullptr;
}

void WCA_CancelRequest(void* ctx, uint8_t id) {
  static const char* const fn = "WCA_CancelRequest";
  auto* c = static_cast<tWcaCtx*>(ctx);
  if (c == nullptr || !valid_open(c, id, fn)) return;
  if (id == c->activeSlot) {
    WCA_SendEvent(c, WCA_EVENT_CANCEL, id);
    return;
  }
  tWcaRequest* r = WCA_ReqSelectRemove(c, id);
  if (r == nullptr) {
    WCA_LOG(kErr, "--%s: the request %d doesn't existed", fn, id);
    return;
  }
  WCA_CompleteRequest(c, r, WCA_STATUS_ENDED);
}

void WCA_EndOffchannel(void* ctx, uint8_t id, uint32_t keepEndCb) {
  static const char* const fn = "WCA_EndOffchannel";
  auto* c = static_cast<tWcaCtx*>(ctx);
  if (c == nullptr || id >= WCA_MAX_REQUESTS || !c->slots[id].inUse || c->openCount == 0) {
    WCA_LOG(kErr, "--%s:Invalid Req : %d", fn, id);
    return;
  }
  --c->openCount;
  tWcaSlot& s = c->slots[id];
  if (keepEndCb == 0) s.endCb = nullptr;
  if (id == c->activeSlot) {
    WCA_SendEvent(c, WCA_EVENT_END, id);
    return;
  }
  // A reservation that never ran: its queued channels end with it.
  while (tWcaRequest* r = WCA_ReqSelectRemove(c, id)) free_record(c, r);
  --c->slotCount;
  s.inUse = 0;
}

void WCA_ReqResume(void* ctx, uint8_t id) {
  static const char* const fn = "WCA_ReqResume";
  auto* c = static_cast<tWcaCtx*>(ctx);
  if (c == nullptr || id >= WCA_MAX_REQUESTS || !c->slots[id].inUse || c->openCount == 0 ||
      !(c->slots[id].flags & WCA_FLAG_SUSPENDED)) {
    WCA_LOG(kErr, "--%s:Invalid Req : %d", fn, id);
    return;
  }
  c->slots[id].flags &= static_cast<uint16_t>(~WCA_FLAG_SUSPENDED);
  WCA_SendEvent(c, WCA_EVENT_BEGIN, id);
}

void WCA_NotifyPostReqProcess(void* ctx, uint8_t id) {
  auto* c = static_cast<tWcaCtx*>(ctx);
  if (c == nullptr || id >= WCA_MAX_REQUESTS) return;
  const tWcaSlot& s = c->slots[id];
  if (s.inUse && s.mode == WCA_MODE_WMI_FILTER) WCA_SendHalFinishScan(c->pMac, id);
}

void WCA_FlushPendingRequests(tWcaCtx* c, uint32_t status) {
  while (auto* r = reinterpret_cast<tWcaRequest*>(CorexList_PopHead(&c->wcaPendingReqList))) {
    if (c->pendingCount) --c->pendingCount;
    const tWcaSlot& s = c->slots[r->reqId];
    if (s.startCb) s.startCb(r->reqId, r->channel, s.cbCtx, status);
    free_record(c, r);
  }
}

// --- HAL requests ----------------------------------------------------------------------------
uint32_t WCA_SendHalInitScan(tHalMacContext* pMac, uint8_t slot) {
  static const char* const fn = "WCA_SendHalInitScan";
  tWcaCtx* c = g_ctx;
  if (c == nullptr || slot >= WCA_MAX_REQUESTS) return 1;
  tWcaSlot& s = c->slots[slot];
  void* mem = nullptr;
  if (palAllocateCommandBuff(&mem, HAL_INIT_SCAN_CON_LEN) != 0 || mem == nullptr) {
    WCA_LOG(kErr, "++%s: Failed to allocate memory for command buffer", fn);
    return 1;
  }
  auto* m = static_cast<uint8_t*>(mem);
  std::memset(m, 0, HAL_INIT_SCAN_CON_LEN);
  st16(m, 4);
  st32(m + 4, HAL_INIT_SCAN_CON_LEN);
  const uint8_t count = fill_bss_list(pMac, m + 45);
  WCA_LOG(kInfo, "++%s: BSSCnt %d", fn, count);
  uint8_t required = 1;
  if (s.type <= 1) {
    if (count == 0) {
      required = 0;
    } else if (halMsg_isChangeChannelReqd(pMac, s.channel, s.channelInfo) == 0) {
      WCA_LOG(kInfo, "++%s: ChannelChange NOT Required NewCh :%d", fn, s.channel);
      required = 0;
    }
  }
  s.offchannelRequired = required;
  WCA_LOG(kInfo, "++%s: Offchannel Required : %d", fn, required);
  if (!required) {
    palFreeCommandBuff(m);
    c->initScanDone = 1;
    WCA_SendEvent(c, WCA_EVENT_OFFCHANNEL_START_COMPLETE, WCA_STATUS_SUCCESS);
    return 0;
  }
  st32(m + 8, scan_mode(s));
  vdev_mac(pMac, s.vdevId, m + 12);
  m[18] = count ? 1 : 0;  // notifyBss
  m[19] = 2;              // frameType
  m[20] = 0;              // frameLength
  WCA_LOG(kTrace, "NoA Info: scanDuration %x", s.noaDuration);
  st16(m + 49, s.noaDuration);
  uint8_t go = 2;
  uint8_t useNoa = 0;
  if (halPS_GetP2pGoBssIdx(pMac, &go) && !halPS_IsNoaActive(pMac, go)) {
    useNoa = 1;
    const tHalBssEntry* e = go < 2 ? halBssTableGetBssInfo(go) : nullptr;
    if (s.mode == WCA_MODE_SCAN && s.channel != 0 && e != nullptr && (e->flags & 1) && e->channel == s.channel) {
      WCA_LOG(kInfo, "%s Skip NOA", fn);
      useNoa = 0;
    }
  }
  if (WLANSCAN_IsSpecialScan && WLANSCAN_IsSpecialScan(pMac)) useNoa = 0;
  m[48] = useNoa;
  const uint32_t t = palTimerStart(c->initScanTimer, WCA_INIT_SCAN_TIMEOUT_MS);
  if (t != 0) {
    WCA_LOG(kErr, "++%s: Failed To Start initScanTimer Status : %d ", fn, t);
    palFreeCommandBuff(m);
    return 1;
  }
  tap("halMsg_InitScanCon", m, HAL_INIT_SCAN_CON_LEN);
  const uint32_t r = halMsg_InitScanCon(pMac, m, HAL_INIT_SCAN_CON_LEN, eHALMSG_SRC_WMI_HOST);
  if (r != 0) {
    WCA_LOG(kErr, "++%s: halMsg_InitScanCon Failed Status : %d", fn, r);
    palTimerStop(c->initScanTimer);
    return 1;
  }
  return 0;
}

uint32_t WCA_SendHalFinishScan(tHalMacContext* pMac, uint8_t slot) {
  static const char* const fn = "WCA_SendHalFinishScan";
  tWcaCtx* c = g_ctx;
  if (c == nullptr || slot >= WCA_MAX_REQUESTS) return 1;
  tWcaSlot& s = c->slots[slot];
  if (!s.offchannelRequired) {
    c->initScanDone = 0;
    WCA_SendEvent(c, WCA_EVENT_OFFCHANNEL_END_COMPLETE, WCA_STATUS_SUCCESS);
    return 0;
  }
  void* mem = nullptr;
  if (palAllocateCommandBuff(&mem, HAL_FINISH_SCAN_LEN) != 0 || mem == nullptr) {
    WCA_LOG(kErr, "++%s: Failed to allocated Command Buf", fn);
    return 1;
  }
  auto* m = static_cast<uint8_t*>(mem);
  std::memset(m, 0, HAL_FINISH_SCAN_LEN);
  st16(m, 10);
  st32(m + 4, HAL_FINISH_SCAN_LEN);
  const uint32_t mode = scan_mode(s);
  st32(m + 8, mode);
  if (mode == 4 && !(s.flags & WCA_FLAG_CANCELLED)) {
    m[12] = s.channel;
    st32(m + 13, s.channelInfo);
  } else if (!mcc_IsStarted()) {
    for (uint8_t i = 0; i < 2; ++i) {
      const tHalBssEntry* e = halBssTableGetBssInfo(i);
      if (e == nullptr || !(e->flags & 1)) continue;
      m[12] = static_cast<uint8_t>(e->channel);
      st32(m + 13, e->cbState);
      break;
    }
  }
  vdev_mac(pMac, s.vdevId, m + 17);
  m[24] = 2;  // frameType
  m[25] = 0;  // frameLength
  const uint8_t count = fill_bss_list(pMac, m + 50);
  m[23] = count ? 1 : 0;  // notifyBss
  s.finishSent = 1;
  tap("halMsg_FinishScan", m, HAL_FINISH_SCAN_LEN);
  const uint32_t r = halMsg_FinishScan(pMac, m, HAL_FINISH_SCAN_LEN, eHALMSG_SRC_WMI_HOST);
  if (r != 0) {
    WCA_LOG(kErr, "++%s: halMsg_FinishScan Failed Status : %d", fn, r);
    return 1;
  }
  return 0;
}

// --- Channel switch ---------------------------------------------------------------------------
namespace {
void switch_complete(tHalMacContext*, uint32_t, uint32_t status, uint16_t) {
  WCA_LOG(kInfo, "++%s: status : %d", "WCA_SwitchChannelComplete", status);
  const uint8_t result = status == 0 ? 0 : static_cast<uint8_t>(WCA_STATUS_FAILURE);
  if (g_ctx) WCA_SendEvent(g_ctx, WCA_EVENT_CHANNEL_SWITCH_COMPLETE, result);
}
}  // namespace

uint32_t WCA_SwitchChannel(tWcaRequest* r) {
  static const char* const fn = "WCA_SwitchChannel";
  tWcaCtx* c = g_ctx;
  if (c == nullptr || r == nullptr) return WCA_STATUS_FAILURE;
  tHalMacContext* pMac = c->pMac;
  const tWcaSlot& s = *r->slot;
  uint32_t status = WCA_STATUS_SUCCESS;
  if (s.type > 1 && halMsg_isChangeChannelReqd(pMac, r->channel, s.channelInfo) != 0) {
    const uint32_t p = halPhy_ChangeChannel(pMac, r->channel, 1, 0, 0, switch_complete, 0, 0xbb66, 2, 8);
    if (p == 0) return 1;  // the completion sends the event
    WCA_LOG(kErr, "++%s: halPhy_ChangeChannel Failed Status : %d", fn, p);
    status = WCA_STATUS_FAILURE;
  }
  WCA_SendEvent(c, WCA_EVENT_CHANNEL_SWITCH_COMPLETE, static_cast<uint8_t>(status));
  WCA_LOG(kTrace, "--%s: status=%d wcaStatus=%d", fn, status, status);
  return status;
}

// --- HAL answers and timers ---------------------------------------------------------------------
void WCA_InitScanResponse(void* ctx, uint32_t status) {
  auto* c = static_cast<tWcaCtx*>(ctx);
  if (c == nullptr) return;
  palTimerStop(c->initScanTimer);
  if (status != 0) {
    WCA_LOG(kErr, "++%s: Init Scan Response Failure Status : 0x%x", "WCA_InitScanResponse", status);
    WCA_SendEvent(c, WCA_EVENT_OFFCHANNEL_START_COMPLETE, WCA_STATUS_INIT_SCAN_FAILURE);
    return;
  }
  c->initScanDone = 1;
  // The home channel the HAL goes back to.
  c->pMac->hal.prevOperChannel = c->pMac->hphy.curChannel;
  c->pMac->hal.prevCbState = static_cast<uint16_t>(c->pMac->hphy.curCbState);
  WCA_SendEvent(c, WCA_EVENT_OFFCHANNEL_START_COMPLETE, WCA_STATUS_SUCCESS);
}

void WCA_FinishScanResponse(void* ctx, uint32_t status) {
  auto* c = static_cast<tWcaCtx*>(ctx);
  if (c == nullptr) return;
  if (status != 0) WCA_LOG(kErr, "++%s: Finish Scan Response Failure Status : 0x%x", "WCA_FinishScanResponse", status);
  c->initScanDone = 0;
  WCA_SendEvent(c, WCA_EVENT_OFFCHANNEL_END_COMPLETE, status == 0 ? 0 : static_cast<uint8_t>(WCA_STATUS_FAILURE));
}

namespace {
void init_scan_expiry(void* context, palTimer*) {
  auto* c = static_cast<tWcaCtx*>(context);
  palTimerStop(c->initScanTimer);
  if (c->initScanDone == 0) {
    WCA_LOG(kErr, "++%s: WLAN_HAL_INIT_SCAN_REQ Failure Timed out!", "WCA_InitScanExpiry");
    WCA_SendEvent(c, WCA_EVENT_OFFCHANNEL_START_COMPLETE, WCA_STATUS_FAILURE);
  }
}

void dwell_expiry(void*, palTimer*) {
  tWcaCtx* c = g_ctx;
  if (c && c->pWcaActiveReq) WCA_SendEvent(c, WCA_EVENT_DWELL_EXPIRED, c->pWcaActiveReq->reqId);
}
}  // namespace

void WCA_SendEvent(tWcaCtx* c, uint16_t event, uint8_t data) {
  if (c == nullptr || c->sm == nullptr || !wlan_sm_dispatch) return;
  if (event == WCA_EVENT_NOA_CLEAR)
    wlan_sm_dispatch(c->sm, &c->smInfo, c, event, 0, nullptr);
  else
    wlan_sm_dispatch(c->sm, &c->smInfo, c, event, 1, &data);
}
