// The off-channel arbiter: the one owner of off-channel time while the WMI layer runs.
// A client opens a reservation (begin), queues channel requests (channel, dwell) on it
// and closes it (end). Reservations run one at a time by priority: the home channel's
// traffic is suspended through the HAL's init-scan request (request source 2), the
// PHY is moved to each channel for its dwell, and the finish-scan request brings it
// home. A reservation of higher priority preempts one of lower priority. The
// five-state machine (WCASM, engine 6) runs on the shared state-machine engine, so
// every event is handled later on the "MTP" workloop, in the order sent.
#pragma once

#include <cstdint>

#include "../wmi/wlan_sm.h"
#include "corex_timer.h"

struct tHalMacContext;
struct palTimer;

constexpr uint32_t WCA_MAX_REQUESTS = 10;
constexpr uint8_t WCA_INVALID_ID = 0xff;
constexpr uint8_t WCA_SM_ID = 6;
constexpr uint32_t WCA_INIT_SCAN_TIMEOUT_MS = 10500;

// Results and callback status.
enum : uint32_t {
  WCA_STATUS_SUCCESS = 0,
  WCA_STATUS_PENDING = 1,
  WCA_STATUS_INVALID_PARAM = 2,
  WCA_STATUS_INIT_SCAN_FAILURE = 4,
  WCA_STATUS_FAILURE = 5,
  WCA_STATUS_PREEMPTED = 6,
  WCA_STATUS_REFUSED = 7,
  WCA_STATUS_ENDED = 8,
};

// Client modes.
enum : uint8_t { WCA_MODE_WMI_FILTER = 1, WCA_MODE_SCAN = 9 };

// Slot flags.
enum : uint16_t {
  WCA_FLAG_SUSPENDED = 1u << 0,
  WCA_FLAG_NOA_WAIT = 1u << 1,
  WCA_FLAG_NOTIFY_PS = 1u << 2,
  WCA_FLAG_CANCELLED = 1u << 4,
  WCA_FLAG_PREEMPTED = 1u << 5,
};

// States and events of the machine.
enum : uint8_t {
  WCASM_IDLE = 0,
  WCASM_PENDING_OFFCHANNEL_START,
  WCASM_PENDING_CHANNEL_CHANGE,
  WCASM_CHANNEL_DWELL,
  WCASM_PENDING_OFFCHANNEL_END,
  WCASM_STATES
};
enum : uint16_t {
  WCA_EVENT_NEW_REQUEST = 0,
  WCA_EVENT_CHANNEL_SWITCH_COMPLETE = 1,
  WCA_EVENT_DWELL_EXPIRED = 2,
  WCA_EVENT_CANCEL = 3,
  WCA_EVENT_BEGIN = 4,
  WCA_EVENT_END = 5,
  WCA_EVENT_OFFCHANNEL_START_COMPLETE = 6,
  WCA_EVENT_OFFCHANNEL_END_COMPLETE = 7,
  WCA_EVENT_NOA_CLEAR = 8,
};

typedef void (*tWcaReservationCb)(uint8_t reqId, void* cbCtx, uint32_t status);
typedef void (*tWcaChannelCb)(uint8_t reqId, uint32_t channel, void* cbCtx, uint32_t status);

// What a client gives at the begin. beginCb and endCb may be absent; startCb and
// finishCb are required.
struct tWcaReqDesc {
  uint8_t type;         // row of the priority table
  uint8_t subPriority;  // column
  tWcaReservationCb beginCb;
  tWcaReservationCb endCb;
  tWcaChannelCb startCb;
  tWcaChannelCb finishCb;
  void* cbCtx;
  uint32_t vdevId;
  uint8_t channel;
  uint8_t channelInfo;
  uint16_t flags;
};

struct tWcaSlot;
// One queued channel request.
struct tWcaRequest {
  CorexListNode link;
  uint8_t channel;
  uint32_t duration;  // ms
  tWcaSlot* slot;
  uint8_t reqId;
};

// One open reservation, indexed by its request id.
struct tWcaSlot {
  uint8_t type, subPriority;
  tWcaReservationCb beginCb, endCb;
  tWcaChannelCb startCb, finishCb;
  void* cbCtx;
  uint32_t vdevId;
  uint8_t mode;
  uint8_t inUse;
  palTimer* chDwellTimer;
  uint8_t offchannelRequired;
  uint8_t channel, channelInfo;
  uint16_t noaDuration;
  uint16_t flags;
  uint8_t finishSent;
};

struct tWcaCtx {
  uint8_t refCount;
  tHalMacContext* pMac;
  tWcaRequest requests[WCA_MAX_REQUESTS];
  tWcaSlot slots[WCA_MAX_REQUESTS];
  uint32_t slotCount;
  uint32_t openCount;
  CorexList wcaFreeReqList;
  CorexList wcaPendingReqList;
  uint32_t pendingCount;
  tWcaRequest* pWcaProcessReq;
  tWcaRequest* pWcaActiveReq;
  uint32_t preemptPending;
  uint32_t cancelPending;
  WlanSmDef* sm;
  WlanSmInfo smInfo;
  uint32_t initScanDone;
  uint8_t activeSlot;
  palTimer* initScanTimer;
};

// --- Operations (wlan_wca.cpp) ---------------------------------------------------------
// The context, created on the first attach (and stored through `handle`), or null.
tWcaCtx* WCA_Attach(void** handle, tHalMacContext* pMac);
void WCA_Detach(void** handle);
// The context the WMI layer stored in the HAL context, or null.
void* WCA_GetCtx(tHalMacContext* pMac);
uint32_t WCA_BeginOffchannel(void* ctx, uint8_t mode, const tWcaReqDesc* desc, uint8_t* reqId, uint16_t noaDuration);
uint32_t WCA_NewRequest(void* ctx, uint8_t reqId, uint8_t channel, uint32_t duration);
void WCA_CancelRequest(void* ctx, uint8_t reqId);
void WCA_EndOffchannel(void* ctx, uint8_t reqId, uint32_t keepEndCb);
void WCA_ReqResume(void* ctx, uint8_t reqId);
void WCA_NotifyPostReqProcess(void* ctx, uint8_t reqId);
// The HAL's answers to the arbiter's init-scan and finish-scan requests.
void WCA_InitScanResponse(void* ctx, uint32_t status);
void WCA_FinishScanResponse(void* ctx, uint32_t status);
uint32_t WCA_IsBusy(void* ctx);

// --- Internal operations shared by the machine ---------------------------------------------
uint32_t WCA_PriorityValue(const tWcaSlot* slot);
// True when slot a has the better (lower) priority value.
bool WCA_IsHigherPriority(const tWcaSlot* a, const tWcaSlot* b);
uint32_t WCA_IsHigherPriorityReqExist(tWcaCtx* ctx, const tWcaReqDesc* desc);
void WCA_CompleteRequest(tWcaCtx* ctx, tWcaRequest* req, uint32_t status);
tWcaRequest* WCA_ReqSelectRemove(tWcaCtx* ctx, uint8_t reqId);
uint8_t WCA_SelectRequest(tWcaCtx* ctx);
bool WCA_ShouldPreempt(tWcaCtx* ctx, uint8_t candidate, uint8_t active);
uint32_t WCA_SendHalInitScan(tHalMacContext* pMac, uint8_t slot);
uint32_t WCA_SendHalFinishScan(tHalMacContext* pMac, uint8_t slot);
uint32_t WCA_SwitchChannel(tWcaRequest* req);
void WCA_FlushPendingRequests(tWcaCtx* ctx, uint32_t status);
// Queues event `event` with one byte of data for the machine.
void WCA_SendEvent(tWcaCtx* ctx, uint16_t event, uint8_t data);

// --- State machine (wlan_wca_sm.cpp) ------------------------------------------------------
uint32_t WCASM_Init(tWcaCtx* ctx);
void WCASM_DeInit(tWcaCtx* ctx);
uint8_t WCASM_State(const tWcaCtx* ctx);
const char* WCASM_StateName(uint8_t state);
