// The one sender of the firmware's own power-management frames (NULL with the PM
// bit set or clear, the TDLS QoS NULL, a few caller-built frames): one frame in
// flight at a time, later requests composed at once and parked in a 40-slot ring
// (the defer queue) in arrival order. The TX-BD-complete interrupt (96) ends the
// frame in flight: a retransmission when the requester asked for one, else a
// report to the requester and the next queued frame. An indication timer bounds
// the wait. The PM bit lives in the TPE station descriptors of both stations,
// set before the frame is queued.
#pragma once

#include <cstdint>

#include "corex_timer.h"

constexpr uint32_t PM_SRC_SCAN_START = 0x0001, PM_SRC_SCAN_END = 0x0002, PM_SRC_COEX = 0x0004, PM_SRC_BMPS = 0x0008,
                   PM_SRC_INNAV = 0x0010, PM_SRC_MCC_PM0 = 0x0020, PM_SRC_MCC_PM1 = 0x0040,
                   PM_SRC_TDLS_PUAPSD = 0x0080, PM_SRC_TIM_WAKE = 0x0100, PM_SRC_TDLS_OFFCHAN = 0x0200,
                   PM_SRC_TDLS_CHSW_RSP = 0x0400, PM_SRC_IBSS = 0x0800, PM_SRC_SIG_QUALITY = 0x1000,
                   PM_SRC_TX_DATA = 0x4000, PM_SRC_TDLS_SCAN = 0x8000, PM_SRC_RETRANSMIT = 255;

constexpr uint32_t SLM_PM_SLOTS = 40;
constexpr uint8_t SLM_PM_SLOT_EMPTY = 255;
constexpr uint32_t SLM_PM_TX_SOURCE = 96;
// The TX-BD-complete status (low 4 bits: 0 sent, 3 or 5 failed, other odd
// values: the hardware still retries) and the TPE's software PM register.
constexpr uint32_t SLM_REG_TX_STATUS = 0xfb082148;
constexpr uint32_t SLM_REG_TPE_SW_PM = 0xfb08217c;
constexpr uint32_t SLM_PM_HDR_OFFSET = 44;
constexpr uint32_t SLM_PM_DESC_PM_BYTE = 0x17;  // bit 1: the station is in power save

struct slmPmDeferSlot {
  uint64_t enqTicks;
  uint32_t bdIdx;  // 0: a PM-state change only
  uint32_t source;
  uint8_t pm;      // 0, 1, 2 (retransmission); 255 empty
  uint8_t retryOnFail;
  uint8_t cookie;
  uint8_t selfStaIdx;
  uint8_t peerStaIdx;
  uint8_t* frame;
  void* buffer;
  uint32_t frmLen;  // non-zero: the sender owns `buffer`
};

struct slmPmDeferQueueRec {
  uint8_t readIdx, writeIdx;
  uint32_t pmSendSource;  // sources in flight; 0 idle
  uint8_t retransCount;
  uint16_t seqCtrl;       // low 12 bits: the next sequence number
  uint32_t bdIdx;
  uint8_t retryOnFail, cookie, retransDone, spare, peerStaIdx, selfStaIdx;
  uint8_t* frame;
  void* buffer;
  uint32_t frmLen;
  uint32_t indTimeoutMs;
  CorexTimer indTimer;
  // The scan's PM bookkeeping (the scan notification owns it; read here): the
  // access-point records {self, peer, spare} in message order, the count and the
  // one in flight, the flag that keeps the self PM bit clear, the TDLS-peer record
  // whose third byte gets the outcome (0 sent, 1 timeout, 2 failed, 3 not sent),
  // whether it is valid and whether the peer follows the access points.
  struct {
    uint8_t peers[2][3];
    uint8_t count;
    uint8_t currentIdx;
    uint8_t isStartScanSource;
    uint8_t tdls[3];
    uint8_t tdlsEntry;
    uint8_t pm1AfterPm0;
  } scan;
  slmPmDeferSlot slots[SLM_PM_SLOTS];
};
extern slmPmDeferQueueRec gSlmPmDeferQueue;

// MCC requests that find the station already in the asked state.
struct slmPmMccInStateRec {
  uint8_t peerStaIdx, selfStaIdx;
  uint32_t source;
  uint32_t delayMs;
  CorexTimer timer;
};
extern slmPmMccInStateRec gSlmPmMccInState;

// Settings and counters: the PM-frame retry limit (the firmware configuration's
// byte) and the NULL-frame software-backoff counters of each BSS.
extern uint8_t slmPmFrmRetryLimit;
struct slmPmStatsRec {
  uint32_t retransmissions, unknownSource, maxRetriedNoSource, sinkBds;
  struct {
    uint32_t downCount, sentCount;
  } nullBkoff[2];
};
extern slmPmStatsRec slmPmStats;

void slmPmSendFrm(uint32_t source, uint8_t pm, uint8_t retryOnFail, uint8_t cookie, uint8_t* frame, void* buffer,
                  uint32_t frmLen, uint8_t selfStaIdx, uint8_t peerStaIdx);
void slmPmEnqueueBdIdx(uint32_t source, uint8_t pm, uint8_t retryOnFail, uint8_t cookie, uint8_t* frame, void* buffer,
                       uint32_t frmLen, uint32_t bdIdx, uint8_t selfStaIdx, uint8_t peerStaIdx);
void slmPmSendBdIdx(uint32_t source, uint8_t pm, uint8_t retryOnFail, uint8_t cookie, uint8_t* frame, void* buffer,
                    uint32_t frmLen, uint32_t bdIdx, uint8_t selfStaIdx, uint8_t peerStaIdx);
uint32_t slmPmComposeFrm(uint32_t source, uint8_t pm, uint8_t* frame, void* buffer, uint32_t frmLen,
                         uint8_t selfStaIdx, uint8_t peerStaIdx);
void slmPmUpdateStaPmState(uint8_t pm, uint8_t selfStaIdx, uint8_t peerStaIdx);
// 0 the queue is empty, 1 a queued frame of that source for that BSS now has pm, 2 none.
uint32_t slmPmUpdatePendingEntry(uint8_t bssIdx, uint8_t pm, uint32_t source);
void slmPmFlushPsEntryFromDeferQueue(uint8_t bssIdx);
void slmPmResetDeferQueueForSource(uint32_t source);
// A deleted station's queued frames: each BD back to the free pool, its buffer freed and
// its slot emptied (the indices stay; emptied slots are skipped when reached), so a
// station that takes the index later never gets them.
void slmPmDeferQueue_StaCleanup(uint8_t staIdx);
uint32_t slmPmInit(void);
uint32_t slmPmDeinit(void);
uint32_t slmIsrCombinedTxBdComplete(void* context, uint32_t source);
void slmPmIndTimeoutHandler(void* arg);
