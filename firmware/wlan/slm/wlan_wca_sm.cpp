// The off-channel arbiter's state machine (engine 6): IDLE, PENDING OFFCHANNEL START,
// PENDING CHANNEL CHANGE, CHANNEL DWELL and PENDING OFFCHANNEL END. One reservation
// at a time passes START -> (CHANGE <-> DWELL)* -> END; IDLE chooses the next by
// priority. Each handler returns whether it took the event.
#include <cstring>

#include "pwrsave_links.h"
#include "slm_callees.h"
#include "wlan_log.h"
#include "wlan_pal.h"
#include "wlan_wca.h"
#include "wca_links.h"

namespace {
constexpr char kLogSource[] = "wlan_wca_sm.cpp";
#define WCA_LOG(level, ...) WLAN_LOG(WLAN_MODULE_SLM, (level), __VA_ARGS__)
constexpr uint32_t kErr = 2;
constexpr uint32_t kInfo = 3;
constexpr uint32_t kTrace = 4;

tWcaCtx* ctx_of(void* p) { return static_cast<tWcaCtx*>(p); }
void go(tWcaCtx* c, uint8_t state) { wlan_sm_transition(c->sm, &c->smInfo, c, state); }
uint8_t byte_of(uint32_t len, const void* data) { return len && data ? *static_cast<const uint8_t*>(data) : 0; }
tWcaSlot* active(tWcaCtx* c) { return c->activeSlot < WCA_MAX_REQUESTS ? &c->slots[c->activeSlot] : nullptr; }

void start_failed(tWcaCtx* c) {
  WCA_LOG(kErr, "++%s: WLAN_HAL_INIT_SCAN_REQ Failure!", "WCASM");
  WCA_SendEvent(c, WCA_EVENT_OFFCHANNEL_START_COMPLETE, WCA_STATUS_FAILURE);
}

void noa_finished(tHalMacContext*, uint32_t, void*);

// Waits for a running absence of the P2P group owner to end before the init scan.
void noa_check(tWcaCtx* c) {
  uint8_t go = 2;
  if (halPS_GetP2pGoBssIdx(c->pMac, &go) && halPS_IsNoaActive(c->pMac, go)) {
    WCA_LOG(kInfo, "++%s:P2P NOA In Progress. Wait for NOA Finish Callback!", "WCASM_p2p_noa_check");
    if (halPS_WaitForSingleNoA(c->pMac, noa_finished, c) != 0) {
      start_failed(c);
    } else if (tWcaSlot* s = active(c)) {
      s->flags |= WCA_FLAG_NOA_WAIT;
    }
    return;
  }
  WCA_SendEvent(c, WCA_EVENT_NOA_CLEAR, 0);
}

void noa_finished(tHalMacContext*, uint32_t, void* arg) {
  tWcaCtx* c = ctx_of(arg);
  tWcaSlot* s = active(c);
  if (s && (s->flags & WCA_FLAG_NOA_WAIT)) {
    s->flags &= static_cast<uint16_t>(~WCA_FLAG_NOA_WAIT);
    WCA_SendEvent(c, WCA_EVENT_NOA_CLEAR, 0);
  }
}

void ps_notified(tHalMacContext*, uint32_t, void* arg) { noa_check(ctx_of(arg)); }

// --- IDLE ---------------------------------------------------------------------------------------
uint32_t idle_entry(void* p) {
  tWcaCtx* c = ctx_of(p);
  c->activeSlot = WCA_INVALID_ID;
  c->initScanDone = 0;
  if (c->slotCount != 0 || c->pendingCount != 0) WCA_SendEvent(c, WCA_EVENT_BEGIN, WCA_INVALID_ID);
  return 0;
}

uint32_t idle_event(void* p, uint32_t event, uint32_t len, void* data) {
  tWcaCtx* c = ctx_of(p);
  const uint8_t id = byte_of(len, data);
  switch (event) {
    case WCA_EVENT_CANCEL:
      if (tWcaRequest* r = WCA_ReqSelectRemove(c, id)) WCA_CompleteRequest(c, r, WCA_STATUS_ENDED);
      return 1;
    case WCA_EVENT_BEGIN: {
      const uint8_t sel = WCA_SelectRequest(c);
      WCA_LOG(kInfo, "++%s: Selected Request : 0x%x ", "WCASM_Idle", sel);
      if (sel != WCA_INVALID_ID) {
        c->activeSlot = sel;
        go(c, WCASM_PENDING_OFFCHANNEL_START);
      }
      return 1;
    }
    default:
      return 0;
  }
}

// --- PENDING OFFCHANNEL START -----------------------------------------------------------------------
uint32_t start_entry(void* p) {
  tWcaCtx* c = ctx_of(p);
  c->pWcaProcessReq = nullptr;
  c->cancelPending = c->preemptPending = 0;
  tWcaSlot* s = active(c);
  if (s == nullptr) return 0;
  s->offchannelRequired = 0;
  s->finishSent = 0;
  s->flags &= static_cast<uint16_t>(~(WCA_FLAG_NOA_WAIT | WCA_FLAG_CANCELLED | WCA_FLAG_PREEMPTED));
  if (s->flags & WCA_FLAG_NOTIFY_PS) {
    WCA_LOG(kInfo, "++%s: Notify VDEV_START pwrsave!", "WCASM_PendingOffchannelStart");
    uint32_t pending = 0;
    if (wlanPower_ExtEvent) wlanPower_ExtEvent(c->pMac, 0, s->vdevId, ps_notified, c, &pending);
    if (!pending) noa_check(c);
  } else {
    WCA_LOG(kInfo, "++%s: Directly Proceed to NOA Check!", "WCASM_PendingOffchannelStart");
    noa_check(c);
  }
  return 0;
}

uint32_t start_event(void* p, uint32_t event, uint32_t len, void* data) {
  tWcaCtx* c = ctx_of(p);
  const uint8_t v = byte_of(len, data);
  tWcaSlot* s = active(c);
  if (s == nullptr) return 0;
  switch (event) {
    case WCA_EVENT_BEGIN:
      if (v < WCA_MAX_REQUESTS && v != c->activeSlot && c->slots[v].inUse && WCA_IsHigherPriority(&c->slots[v], s)) {
        c->preemptPending = 1;
        if (s->flags & WCA_FLAG_NOA_WAIT) {
          s->flags &= static_cast<uint16_t>(~WCA_FLAG_NOA_WAIT);
          WCA_SendEvent(c, WCA_EVENT_OFFCHANNEL_START_COMPLETE, WCA_STATUS_FAILURE);
        }
      }
      return 1;
    case WCA_EVENT_CANCEL:
      if (v != c->activeSlot) return 0;
      s->flags |= WCA_FLAG_CANCELLED;
      c->cancelPending = 1;
      return 1;
    case WCA_EVENT_END:
      if (v != c->activeSlot) return 0;
      s->flags &= static_cast<uint16_t>(~WCA_FLAG_NOA_WAIT);
      go(c, WCASM_PENDING_OFFCHANNEL_END);
      return 1;
    case WCA_EVENT_NOA_CLEAR:
      if (c->preemptPending || c->cancelPending) {
        WCA_SendEvent(c, WCA_EVENT_OFFCHANNEL_START_COMPLETE, WCA_STATUS_FAILURE);
      } else if (WCA_SendHalInitScan(c->pMac, c->activeSlot) != 0) {
        start_failed(c);
      }
      return 1;
    case WCA_EVENT_OFFCHANNEL_START_COMPLETE: {
      uint32_t status = v;
      WCA_LOG(kInfo, "WCA_EVENT_OFFCHANNEL_START_COMPLETE ReqId : %d EventDataLen : %d WcaStatus : %d", c->activeSlot,
              len, status);
      uint8_t next = WCASM_PENDING_CHANNEL_CHANGE;
      if (c->preemptPending || c->cancelPending || status != 0) {
        next = WCASM_PENDING_OFFCHANNEL_END;
        if (c->preemptPending) status = WCA_STATUS_PREEMPTED;
        if (status == 0) status = WCA_STATUS_ENDED;  // cancelled before it began
      }
      c->preemptPending = c->cancelPending = 0;
      if (s->beginCb) s->beginCb(c->activeSlot, s->cbCtx, status);
      go(c, next);
      return 1;
    }
    default:
      return 0;
  }
}

// --- PENDING CHANNEL CHANGE -----------------------------------------------------------------------
uint32_t change_entry(void* p) {
  tWcaCtx* c = ctx_of(p);
  WCA_LOG(kTrace, "++%s: pWcaCtx->pWcaProcessReq : 0x%x ", "WCASM_PendingChannelChange",
          static_cast<uint32_t>(reinterpret_cast<uintptr_t>(c->pWcaProcessReq)));
  c->cancelPending = 0;
  if (c->pWcaProcessReq == nullptr) c->pWcaProcessReq = WCA_ReqSelectRemove(c, c->activeSlot);
  if (c->pWcaProcessReq != nullptr && WCA_SwitchChannel(c->pWcaProcessReq) == WCA_STATUS_FAILURE)
    WCA_LOG(kErr, "--%s: WCA_SwitchChannel Failed", "WCASM_PendingChannelChange");
  return 0;
}

uint32_t change_event(void* p, uint32_t event, uint32_t len, void* data) {
  tWcaCtx* c = ctx_of(p);
  const uint8_t v = byte_of(len, data);
  tWcaSlot* s = active(c);
  if (s == nullptr) return 0;
  switch (event) {
    case WCA_EVENT_NEW_REQUEST:
      if (c->pWcaProcessReq == nullptr) {
        c->pWcaProcessReq = WCA_ReqSelectRemove(c, c->activeSlot);
        if (c->pWcaProcessReq != nullptr) go(c, WCASM_PENDING_CHANNEL_CHANGE);
      }
      return 1;
    case WCA_EVENT_BEGIN:
      if (v < WCA_MAX_REQUESTS && v != c->activeSlot && c->slots[v].inUse && WCA_IsHigherPriority(&c->slots[v], s))
        c->preemptPending = 1;
      return 1;
    case WCA_EVENT_CANCEL:
      if (c->pWcaProcessReq == nullptr || v != c->pWcaProcessReq->reqId) return 0;
      s->flags |= WCA_FLAG_CANCELLED;
      c->cancelPending = 1;
      return 1;
    case WCA_EVENT_END:
      if (v != c->activeSlot) return 0;
      go(c, WCASM_PENDING_OFFCHANNEL_END);
      return 1;
    case WCA_EVENT_CHANNEL_SWITCH_COMPLETE: {
      tWcaRequest* r = c->pWcaProcessReq;
      if (r == nullptr) return 0;
      uint32_t status = v;
      if (!c->preemptPending && !c->cancelPending && status == 0) {
        go(c, WCASM_CHANNEL_DWELL);
      } else if (!c->preemptPending && status == 0) {
        c->preemptPending = c->cancelPending = 0;
        c->pWcaProcessReq = nullptr;
        WCA_CompleteRequest(c, r, WCA_STATUS_ENDED);
        go(c, WCASM_PENDING_CHANNEL_CHANGE);
      } else {
        if (c->preemptPending) status = WCA_STATUS_PREEMPTED;
        if (s->startCb) {
          WCA_LOG(kInfo, "++%s:  Calling StartCb With Status : %x  %x %x", "WCASM_PendingChannelChange", status,
                  c->preemptPending, c->cancelPending);
          s->startCb(r->reqId, r->channel, s->cbCtx, status);
        }
        c->preemptPending = c->cancelPending = 0;
        c->pWcaProcessReq = nullptr;
        WCA_CompleteRequest(c, r, status);
        go(c, WCASM_PENDING_OFFCHANNEL_END);
      }
      return 1;
    }
    default:
      return 0;
  }
}

// --- CHANNEL DWELL ----------------------------------------------------------------------------
uint32_t dwell_entry(void* p) {
  tWcaCtx* c = ctx_of(p);
  c->pWcaActiveReq = c->pWcaProcessReq;
  c->pWcaProcessReq = nullptr;
  tWcaRequest* r = c->pWcaActiveReq;
  WCA_LOG(kTrace, "++%s: ActiveReq : 0x%x ", "WCASM_ChannelDwell", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(r)));
  if (r == nullptr) return 0;
  tWcaSlot* s = r->slot;
  uint32_t status = 0;
  const uint32_t t = palTimerStart(s->chDwellTimer, r->duration);
  if (t != 0) {
    WCA_LOG(kErr, "++%s: Failed To Start chDwellTimer Status : %d ", "WCASM_ChannelDwell", t);
    status = WCA_STATUS_FAILURE;
  }
  if (s->startCb) s->startCb(r->reqId, r->channel, s->cbCtx, status);
  if (status == WCA_STATUS_FAILURE) WCA_SendEvent(c, WCA_EVENT_CANCEL, r->reqId);
  return 0;
}

uint32_t dwell_exit(void* p) {
  tWcaCtx* c = ctx_of(p);
  tWcaRequest* r = c->pWcaActiveReq;
  WCA_LOG(kTrace, "++%s pWcaCtx->pWcaActiveReq : 0x%x", "WCASM_ChannelDwellExit",
          static_cast<uint32_t>(reinterpret_cast<uintptr_t>(r)));
  if (r == nullptr) return 0;
  tWcaSlot* s = r->slot;
  palTimerStop(s->chDwellTimer);
  uint32_t status = WCA_STATUS_ENDED;
  if (s->flags & WCA_FLAG_PREEMPTED) {
    status = WCA_STATUS_PREEMPTED;
    s->flags &= static_cast<uint16_t>(~WCA_FLAG_PREEMPTED);
  }
  c->pWcaActiveReq = nullptr;
  WCA_CompleteRequest(c, r, status);
  return 0;
}

uint32_t dwell_event(void* p, uint32_t event, uint32_t len, void* data) {
  tWcaCtx* c = ctx_of(p);
  const uint8_t v = byte_of(len, data);
  tWcaRequest* r = c->pWcaActiveReq;
  if (r == nullptr) return 0;
  switch (event) {
    case WCA_EVENT_DWELL_EXPIRED:
      go(c, WCASM_PENDING_CHANNEL_CHANGE);
      return 1;
    case WCA_EVENT_CANCEL:
      if (v != r->reqId) return 0;
      r->slot->flags |= WCA_FLAG_CANCELLED;
      go(c, WCASM_PENDING_CHANNEL_CHANGE);
      return 1;
    case WCA_EVENT_BEGIN:
      if (v != WCA_INVALID_ID && v != r->reqId && WCA_ShouldPreempt(c, v, r->reqId)) {
        r->slot->flags |= WCA_FLAG_PREEMPTED;
        go(c, WCASM_PENDING_OFFCHANNEL_END);
      }
      return 1;
    case WCA_EVENT_END:
      // The reservation closes while its channel dwells: the dwell ends and the
      // machine goes home.
      if (v != c->activeSlot) return 0;
      go(c, WCASM_PENDING_OFFCHANNEL_END);
      return 1;
    default:
      return 0;
  }
}

// --- PENDING OFFCHANNEL END -----------------------------------------------------------------------
uint32_t end_entry(void* p) {
  tWcaCtx* c = ctx_of(p);
  tWcaSlot* s = active(c);
  if (c->initScanDone == 1 && s != nullptr && s->finishSent == 0) {
    if (WCA_SendHalFinishScan(c->pMac, c->activeSlot) != 0)
      WCA_SendEvent(c, WCA_EVENT_OFFCHANNEL_END_COMPLETE, WCA_STATUS_FAILURE);
  } else {
    WCA_SendEvent(c, WCA_EVENT_OFFCHANNEL_END_COMPLETE, WCA_STATUS_SUCCESS);
  }
  return 0;
}

uint32_t end_event(void* p, uint32_t event, uint32_t len, void* data) {
  tWcaCtx* c = ctx_of(p);
  if (event != WCA_EVENT_OFFCHANNEL_END_COMPLETE) return 0;
  const uint8_t status = byte_of(len, data);
  tWcaSlot* s = active(c);
  if (s != nullptr && s->inUse) {
    const uint8_t id = c->activeSlot;
    --c->slotCount;
    s->inUse = 0;
    if (s->endCb) s->endCb(id, s->cbCtx, status);
    if (tWcaRequest* r = WCA_ReqSelectRemove(c, id)) WCA_CompleteRequest(c, r, WCA_STATUS_ENDED);
    // Channels still queued on a reservation that is gone end with it.
    while (tWcaRequest* r = WCA_ReqSelectRemove(c, id)) WCA_CompleteRequest(c, r, WCA_STATUS_ENDED);
  }
  go(c, WCASM_IDLE);
  return 1;
}

const WlanSmStateEntry kStates[] = {
    {WCASM_IDLE, "IDLE", idle_entry, nullptr, idle_event},
    {WCASM_PENDING_OFFCHANNEL_START, "PENDING OFFCHANNEL START", start_entry, nullptr, start_event},
    {WCASM_PENDING_CHANNEL_CHANGE, "PENDING CHANNEL CHANGE", change_entry, nullptr, change_event},
    {WCASM_CHANNEL_DWELL, "CHANNEL DWELL", dwell_entry, dwell_exit, dwell_event},
    {WCASM_PENDING_OFFCHANNEL_END, "PENDING OFFCHANNEL END", end_entry, nullptr, end_event},
};
const WlanSmDesc kDesc = {WCASM_IDLE, WCASM_STATES, kStates};
}  // namespace

uint32_t WCASM_Init(tWcaCtx* c) {
  if (!sm_shared_create || !wlan_sm_init_state) return WCA_STATUS_FAILURE;
  c->sm = sm_shared_create(0, 4, 0, WCA_SM_ID, &kDesc, 0, 0);
  if (c->sm == nullptr) return WCA_STATUS_FAILURE;
  wlan_sm_init_state(c->sm, &c->smInfo);
  return 0;
}

void WCASM_DeInit(tWcaCtx* c) {
  if (c->sm && sm_shared_delete) sm_shared_delete(c->sm);
  c->sm = nullptr;
}

uint8_t WCASM_State(const tWcaCtx* c) { return static_cast<uint8_t>(c->smInfo & 0xff); }

const char* WCASM_StateName(uint8_t state) { return state < WCASM_STATES ? kStates[state].name : "UNKNOWN"; }
