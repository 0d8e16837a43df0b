// Temporary versions of the link manager's later callees (see slm_pending_stubs.h).
#include "hal_ra_tables.h"
#include "hal_internal.h"
#include "chip_io.h"
#include "hal_ps.h"
#include "pwrsave_ctx.h"
#include "pwrsave_dma.h"
#include "pwrsave_links.h"
#include "pwrsave_lock.h"
#include "slm_pending_stubs.h"
#include "wlan_log.h"

#include "hal_clock.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "slm_common.h"
#include "slm_rx_route.h"
#include "slm_tx.h"
#include "wlan_util_io.h"

#include <cstring>

SlmPendingRecord slm_pending_calls;
SlmPendingSteer slm_pending_steer;
SlmPendingJobs slm_pending_jobs;

namespace {
void record(const char* name, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0) {
  SlmPendingCall& c = slm_pending_calls.calls[slm_pending_calls.count++ % SLM_PENDING_KEPT];
  c = {name, {a0, a1, a2, a3}};
}
void record_job(const void* params) {
  uint8_t* j = slm_pending_jobs.job[slm_pending_jobs.count++ % SLM_PENDING_JOBS_KEPT];
  std::memcpy(j, static_cast<const uint8_t*>(params) - 4, SLM_JOB_LEN);
}

// Jobs and messages of later work: recorded by type or id.
uint32_t pending_job(void* params) {
  record("job", static_cast<uint8_t*>(params)[-4]);
  record_job(params);
  if (slm_pending_steer.onJob) slm_pending_steer.onJob();
  return 0;
}
uint32_t pending_msg(void* msg, uint32_t length, uint8_t*) {
  record("msg", hal_bytes::ld16(msg), length);
  return 0;
}
constexpr uint8_t kEmptyJobs[] = {20, 34, 58, 59, 60, 62, 63, 65, 66};
constexpr uint16_t kEmptyMsgs[] = {0x109, 0x11C, 0x121, 0x129, 0x12A, 0x13F, 0x140};
}  // namespace

// Calls of built entries that the start-up and life-cycle tests count beside the
// stand-ins (the SoftAP's init, de-init, protection mask and pre-beacon timer).
void slm_pending_trace(const char* name, uint32_t a0, uint32_t a1) { record(name, a0, a1); }

// The ring keeps the last SLM_PENDING_KEPT calls.
uint32_t slm_pending_count(const char* name, uint32_t from) {
  const uint32_t count = slm_pending_calls.count;
  const uint32_t oldest = count > SLM_PENDING_KEPT ? count - SLM_PENDING_KEPT : 0;
  uint32_t n = 0;
  for (uint32_t i = from > oldest ? from : oldest; i < count; ++i)
    n += std::strcmp(slm_pending_calls.calls[i % SLM_PENDING_KEPT].name, name) == 0;
  return n;
}
const SlmPendingCall* slm_pending_last(const char* name) {
  const uint32_t count = slm_pending_calls.count;
  const uint32_t oldest = count > SLM_PENDING_KEPT ? count - SLM_PENDING_KEPT : 0;
  for (uint32_t i = count; i-- > oldest;) {
    const SlmPendingCall& c = slm_pending_calls.calls[i % SLM_PENDING_KEPT];
    if (std::strcmp(c.name, name) == 0) return &c;
  }
  return nullptr;
}

void slmPendingJobTable(SlmJobHandler* table) {
  for (uint32_t t = 0; t < SLM_JOB_TYPES; ++t) table[t] = pending_job;
  for (uint8_t t : kEmptyJobs) table[t] = nullptr;
}
void slmPendingMsgTable(SlmMsgHandler* table) {
  for (uint32_t i = 0; i < SLM_MSG_SLOTS; ++i) table[i] = pending_msg;
  for (uint16_t id : kEmptyMsgs) table[id - SLM_MSG_BASE] = nullptr;
}

#define SLM_PENDING0(fn) \
  uint32_t fn(void) {    \
    record(#fn);         \
    return 0;            \
  }
SLM_PENDING0(slmUtilTxState_Reset)
#undef SLM_PENDING0

#define SLM_PENDING_BSS(fn)    \
  uint32_t fn(uint8_t bssIdx) { \
    record(#fn, bssIdx);        \
    return 0;                   \
  }
SLM_PENDING_BSS(slmStopStaLinkTimers)
SLM_PENDING_BSS(slmOffloadBssInit)
SLM_PENDING_BSS(slmPmDeferQueue_StaCleanup)
SLM_PENDING_BSS(slmReleaseStaIface)
#undef SLM_PENDING_BSS

#define SLM_PENDING_BSS2(fn)                    \
  uint32_t fn(uint8_t bssIdx, uint32_t value) { \
    record(#fn, bssIdx, value);                  \
    return 0;                                    \
  }
SLM_PENDING_BSS2(slmPmDeferQueue_StopFlush)
#undef SLM_PENDING_BSS2

uint32_t slmPwrSaveSubsystemDown(void) { return slm_pending_steer.subsystemDown; }
// The cd20 and d0b thresholds of the first AGC map variant; cs20 and the fourth
// register are named when the AGC map gives its slots by name.
uint32_t slmDiagAgcAddr(uint32_t which) {
  constexpr uint32_t kAddr[4] = {0xfb013c50, 0xfb013d40, 0, 0};
  return which < 4 ? kAddr[which] : 0;
}

// --- Callees of the frame, BTQM, link-monitor, receive-routing and beacon code ----
#define SLM_PENDING_U8(fn)      \
  uint32_t fn(uint8_t value) {  \
    record(#fn, value);         \
    return 0;                   \
  }
SLM_PENDING_U8(halMsg_CountBssBeacon)
#undef SLM_PENDING_U8

uint32_t slmVstaEnDisBss(uint8_t bssIdx, uint32_t enable, uint32_t reasonMask) {
  return record("slmVstaEnDisBss", bssIdx, enable, reasonMask), 0;
}
uint32_t slmRaGetStaActivity(uint8_t staIdx) { return staIdx < 41 ? slm_pending_steer.raActivity[staIdx] : 0; }
uint32_t slmRaIsBusy(void) { return slm_pending_steer.raBusy; }
uint32_t halRxp_RouteMgmtSubtype(uint32_t subtype, uint32_t toFirmware) {
  return record("halRxp_RouteMgmtSubtype", subtype, toFirmware), 0;
}


// --- Callees of the firmware receive work queues 16 and 17 ----------------------------------
SlmRxWqSteer slm_rx_wq_steer;
uint32_t halRxp_GetDefaultPushDestWq(tHalMacContext*, uint32_t bdIdx) {
  return record("halRxp_GetDefaultPushDestWq", bdIdx), slm_rx_wq_steer.defPushWq;
}

// --- Callees of the PM-frame sender --------------------------------------------------------
#include "hal_table_entries.h"
void slmTxDataTxComplete(uint32_t status) { record("slmTxDataTxComplete", status); }
void halMTU_SetBkoffParams(uint32_t index, uint32_t cw, uint32_t value) { record("halMTU_SetBkoffParams", index, cw, value); }

// --- Callees of MCC ---------------------------------------------------------------------------
SlmScanSteer slm_scan_steer;
slmScanUapsdInfo slmScanGetUapsdInfo(uint8_t b) { return b < 2 ? slm_scan_steer.uapsd[b] : slmScanUapsdInfo{}; }

// --- Callees of the SoftAP's virtual stations ---------------------------------------------
void Common_BtqmStaQueueCtrl(uint8_t staIdx, uint32_t enable) { record("Common_BtqmStaQueueCtrl", staIdx, enable); }
void Common_FlushBtqmQueues(uint8_t staIdx) { record("Common_FlushBtqmQueues", staIdx); }
void halBmu_RecordBckupQFix(tHalMacContext*, uint32_t index, uint32_t queue, uint32_t value) {
  record("halBmu_RecordBckupQFix", index, queue, value);
}
