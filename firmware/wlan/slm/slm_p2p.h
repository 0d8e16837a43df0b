// P2P notice of absence: the group owner's NoA and CTWindow (announced in its
// beacon template, driven by the group-owner timer on interrupt 35, the single NoA
// for off-channel work), the host's P2P message 0x11E and job 30, and the P2P
// client's absence schedule built from the peer group owner's beacons (the client
// timer on interrupt 34 and the power-save hooks).
#pragma once

#include <cstdint>

#include "corex_timer.h"

struct tHalBssEntry;

// A NoA descriptor (13 bytes on the air: count, duration, interval, start; little-endian).
struct P2pNoADesc {
  uint8_t count;      // 255: continuous
  uint32_t duration;  // us
  uint32_t interval;  // us
  uint32_t start;     // low word of the TSF
};
constexpr uint32_t P2P_NOA_DESC_LEN = 13;

// Bits of the P2P flags word of the BSS record (`p2pFlags`).
enum : uint32_t {
  P2P_FLAG_CTW_PENDING = 1u << 0,
  P2P_FLAG_NOA_PENDING = 1u << 1,
  P2P_FLAG_SNOA_PENDING = 1u << 2,
  P2P_FLAG_INDEX_SHIFT = 3,  // bits 3-10 the NoA index
  P2P_FLAG_IND_START = 1u << 11,
  P2P_FLAG_IND_STOP = 1u << 12,
  P2P_FLAG_KEEP_PROT = 1u << 13,
  P2P_FLAG_TSF_SYNC = 1u << 15,
};

// Group owner state (the client's is below).
struct SlmP2pGo {
  P2pNoADesc noa;        // announced periodic NoA
  P2pNoADesc reqNoa;     // requested periodic NoA
  P2pNoADesc singleNoa;  // announced single NoA
  uint8_t oppPsCtw, reqOppPsCtw;  // bit 0 OppPS, bits 1-7 CTWindow (TU)
  uint32_t nextAbsence;           // TSF low word of the next absence start
  uint32_t periodsDone, periodsTotal;
  uint8_t timerState;  // P2P_GO_TMR_*
  uint32_t roleWord;   // low half non-zero: no group-owner change (set by the SLM layer)
  CorexTimer singleNoaTimer, tsfSyncTimer;
};
enum : uint8_t { P2P_GO_TMR_STOPPED = 0, P2P_GO_TMR_PRESENCE = 1, P2P_GO_TMR_IDLE = 2, P2P_GO_TMR_WAIT_ABSENCE = 3, P2P_GO_TMR_ABSENT = 4 };

// One request of the client schedule.
struct P2pClientReq {
  uint8_t awake;     // 1 presence window, 0 absence
  uint8_t priority;  // 1 periodic absence, 2 CT window, 3 one-shot absence
  uint8_t count;     // 255: continuous
  uint32_t duration, interval;  // us
  uint64_t start;               // TSF us
};
struct P2pClientEvent {
  uint64_t next;
  uint8_t inside, expired, evaluated;
};
constexpr uint32_t P2P_MAX_REQS = 4;
constexpr uint8_t P2P_NONE = 0xff;
struct SlmP2pClient {
  uint16_t noaIndex;  // 255: none
  uint8_t numReq;
  uint8_t ctw;  // bit 0 OppPS, bits 1-7 CTWindow (TU)
  P2pClientReq req[P2P_MAX_REQS];
  uint16_t order[P2P_MAX_REQS];
  P2pClientEvent ev[P2P_MAX_REQS];
  uint64_t nextTbtt, lastTbtt;
  uint32_t timingWord;  // bits 13-28 the peer's beacon interval (TU)
  uint64_t nextTimeout;
  uint8_t absent, deferredPause, justPoweredUp;
  uint8_t governing;     // the request governing the last calculation (P2P_NONE: none)
};
struct SlmP2pState {
  SlmP2pGo go;
  SlmP2pClient client;
};

// The HAL-to-SLM message 0x11E and job 30 (48-byte body).
constexpr uint32_t P2P_MSG_LEN = 48;
uint32_t slmP2pMsgHandler(const uint8_t* msg, uint32_t length, uint8_t* freeFlag);
uint32_t slmP2pJobHandler(void* params);          // job 30
uint32_t slmHandle_P2pNoAAttrJob(void* params);   // job 33
uint32_t P2P_ClientTimerJob(void* params);        // job 47
uint32_t slmP2pDeinit(void);

// Group owner.
void P2P_InitGoTimer(uint8_t bssIdx);
void P2P_StartGoTmr(void);
uint32_t P2P_StopGoTmr(uint8_t bssIdx);
void P2P_ApplyPendingNoA(uint8_t bssIdx);
uint32_t P2P_UpdateBeaconNoA(tHalBssEntry* bss);
// Writes the attribute into the beacon template at device address `templateAddr`
// (384 bytes, words byte-reversed); 0 when written or nothing was due.
uint32_t P2P_WriteNoAAttribute(uint8_t bssIdx, uint32_t templateAddr);
void P2P_ReapplyNoA(uint8_t bssIdx);
void P2P_ResetGoNoA(uint8_t bssIdx);
void P2P_GoNoaStop(uint8_t bssIdx);  // a legacy client joined: NoA and OppPS off
// The pending NoA start (start 1, job 32) or stop (538) indication with a status.
uint32_t P2P_SendNoaInd(uint8_t bssIdx, uint32_t start, uint32_t status);
void P2P_PostSingleNoAHandler(uint8_t bssIdx);
uint32_t P2P_SendSlmMsgSingleNoAExpired(uint8_t bssIdx);
uint32_t P2P_GoTimerIsr(void* context, uint32_t source);  // interrupt 35
uint32_t P2P_GetGoRemainingNoATime(uint32_t* remainingMs);
uint32_t P2P_IsGoSingleNoAActive(void);
// MCC's periodic descriptor (13 bytes; clear 1 drops it).
uint32_t P2P_SetMccNoADescriptor(uint8_t bssIdx, const uint8_t* descriptor, uint32_t clear);
// The computed start of a new NoA: after the next TBTT, one beacon interval and 10 ms on.
uint32_t P2P_ComputeNoAStart(uint8_t bssIdx);
void P2P_StopTsfSyncTimer(uint8_t bssIdx);

// Client.
void P2P_InitClient(uint8_t bssIdx);
void P2P_InitClientTimer(void);
// A beacon's P2P element (from its id byte) -> 1 when it holds a NoA attribute;
// `changed` 1 when the schedule was rebuilt.
uint32_t P2P_ClientScheduleUpdate(uint8_t bssIdx, const uint8_t* element, uint32_t inPowerSave, uint64_t timestamp,
                                  uint32_t* changed);
uint32_t P2P_FirstBeacon(uint8_t bssIdx);
uint32_t P2P_IsWaitingFirstBeacon(uint8_t bssIdx);
uint32_t P2P_CancelClientSchedule(uint8_t bssIdx);
uint32_t P2P_HasClientSchedule(uint8_t bssIdx);
uint32_t P2P_ClientTimerHandler(uint8_t bssIdx);
uint32_t P2P_ClientTimerIsr(void* context, uint32_t source);  // interrupt 34
void P2P_EnableClientTimer(void);
uint32_t P2P_DisableClientTimer(uint8_t bssIdx);
uint32_t P2P_PowerDownHook(uint8_t bssIdx);
void P2P_PowerUp(uint8_t bssIdx);
uint32_t P2P_IsPwrDownAllowed(uint8_t bssIdx);
// The schedule calculation at TSF `now`: 1 when `nextTimeout` is set; `awake` and
// the governing request (P2P_NONE: none).
uint32_t P2P_calc_schedules(SlmP2pClient& c, uint64_t now, uint64_t* nextTimeout, uint8_t* awake, uint8_t* governing);
// A 32-bit TSF start extended to 64 bits near `tsf`.
uint64_t P2P_ExtendStart(uint32_t start, uint64_t tsf);

// Registers and interrupt sources.
constexpr uint32_t P2P_REG_GO_COMPARE = 0xfb081498;
constexpr uint32_t P2P_REG_GO_ENABLE = 0xfb080ee0;
constexpr uint32_t P2P_REG_OWN_TBTT_LO = 0xfb081598, P2P_REG_OWN_TBTT_HI = 0xfb08159c;
constexpr uint32_t P2P_REG_CLIENT_COUNTER = 0xfb081428;
constexpr uint32_t P2P_REG_CLIENT_DURATION = 0xfb081494;
constexpr uint32_t P2P_REG_TIMER_CTRL = 0xfb081440;
constexpr uint32_t P2P_REG_CLIENT_CFG = 0xfb08154c;
constexpr uint32_t P2P_INTR_CLIENT = 34, P2P_INTR_GO = 35;
// SLM jobs and SLM-to-HAL messages.
constexpr uint8_t P2P_JOB_MSG = 30, P2P_JOB_NOA_STARTED = 32, P2P_JOB_NOA_ATTR = 33, P2P_JOB_CLIENT_TIMER = 47;
constexpr uint16_t P2P_MSG_NOA_ATTR = 533, P2P_MSG_NOA_STOP = 538, P2P_MSG_TSF_SYNC_RSP = 539;
// The NoA attribute job's record from byte 4 (the SLM-to-HAL message 533): u16 id,
// u16 length 40, u32 BSS index, u8 OppPS, u8 CTWindow, u8 descriptors, u8 NoA index,
// then two 13-byte descriptors.
constexpr uint32_t P2P_NOA_ATTR_MSG_LEN = 40;
