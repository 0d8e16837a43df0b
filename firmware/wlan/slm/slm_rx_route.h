// The firmware receive work queue (BMU work queue 7, source 110) and the
// exception work queue (14, source 117): their handlers route each buffer on (to
// the host queue 24, the scan client's queue 18, a firmware handler or the free
// pool); the per-BSS routing bitmaps that put the firmware in the receive data
// path; the dynamic offload that hands the data path back when the firmware
// falls behind; the routing switches and the interrupt set-up.
#pragma once

#include <cstdint>

#include "corex_timer.h"

constexpr uint32_t SLM_FW_RX_WQ = 7, SLM_EXC_WQ = 14, SLM_SCAN_RESULT_WQ = 18;
constexpr uint32_t SLM_FW_RX_SOURCE = 110, SLM_EXC_SOURCE = 117;
constexpr uint32_t SLM_REG_WQ_INT_STATUS = 0xfb080e84;
constexpr uint32_t SLM_REG_WQ_INT_ENABLE[2] = {0xfb080e48, 0xfb080e38};
constexpr uint32_t SLM_REG_DEQUEUE_HOLD = 0xfb08008c;  // bit 3 while queue 7 moves
constexpr uint32_t SLM_REG_ROUTING_SWITCH = 0xfb08181c;
constexpr uint32_t SLM_REG_RX_COUNTER = 0xfb08248c;
constexpr uint32_t SLM_RX_MAX_LEN = 2048, SLM_RX_MGMT_MAX_LEN = 3872;

struct slmFwRxRoutingRec {
  uint32_t dataBitmap;  // OR of the BSSes' data routing bitmaps
  uint16_t mgmtBitmap;  // OR of their management-subtype bitmaps
  uint32_t budgetCount, budgetTime;
  CorexTimer timer;     // 50 ms
};
extern slmFwRxRoutingRec slmFwRxRouting;
struct slmDynOffloadRec {
  uint8_t setOffloadDisable;
  uint8_t disabledNow;
  uint32_t samples[10];
  uint32_t writeIndex, oldestIndex, count;
  uint32_t threshold;
  CorexTimer timer;     // 100 ms
};
extern slmDynOffloadRec slmDynOffload;
// While the receive handler runs, other code records the work-queue interrupt
// enable bits it wants set or cleared (index 0: 0xfb080e48, 1: 0xfb080e38).
struct slmRxIntrStateRec {
  uint8_t inHandler;
  uint32_t setMask[2], clearMask[2];
};
extern slmRxIntrStateRec slmRxIntrState;
// Counters of the two handlers, written only.
struct slmRxWqStatsRec {
  uint32_t fwRxBuffers, excBuffers, excProbeReqs, excToHost3, excReleased, forwarded;
};
extern slmRxWqStatsRec slmRxWqStats;
// The transmitter of the last probe response with the power-management bit the exception
// queue saw (an access point going to sleep; the BSS add compares it); all 0: none.
extern uint8_t slmRxApPmFrameMac[6];

uint32_t slmIsrCommon_fwRcvWqIntrHandler(void* ignored, uint32_t source);
uint32_t slmIsrCommonFwRcvExcWqIntrHandler(void* ignored, uint32_t source);
uint32_t slmFlushSrcWq2DestWq(uint32_t src, uint32_t dest);
uint32_t CommonUtility_CleanupFwRecvWq(void);
void Common_UpdateDpuRxRoutingBitmap(uint8_t bssIdx, uint32_t mask, uint32_t set);
uint32_t Common_UpdateDpuRxMgmtRoutingBitmap(uint8_t bssIdx, uint32_t bitmap, uint32_t mask, uint32_t set);
void Common_SetDynOffloadDisable(uint32_t value);
// The three dynamic-offload thresholds: the receive run's buffer budget, its time
// budget (both end a run and hand the data path back) and the packet rate below which
// the firmware takes the data path again (start-up: 30, 150000 and 250).
void Common_SetDynOffloadParams(uint32_t bdMin, uint32_t processTime, uint32_t pktCount);
void slmDynOffloadSet(uint32_t enable);
void slmHandleDynamicOffloadTimerHandler(void* arg);
uint32_t Common_ControlDpuRoutingGracefully(uint32_t mode);
uint32_t Common_DpuRoutingSwitch(uint32_t mode);
void Common_SetFwRoutingHold(uint32_t hold);
uint32_t slmCommonRegisterIntrCallbacks(void);
uint32_t slmCommonDeregisterIntrCallbacks(void);
