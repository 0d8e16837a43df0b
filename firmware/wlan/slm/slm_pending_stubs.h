// Entries of modules that the link manager calls and later work builds, with
// their final names and signatures. Each temporary version records its call
// (name and arguments) in slm_pending_calls and returns the success value.
#pragma once

#include <cstdint>

#include "pwrsave_bss.h"   // the BSS power state (PwrSave_IsBssPwrActive)
#include "pwrsave_lock.h"  // the power-save timestamps
#include "slm_coex.h"  // the coexistence entries the modules below call
#include "slm_ap.h"    // the SoftAP entries the modules below call
#include "slm_main.h"

struct SlmPendingCall {
  const char* name;
  uint32_t args[4];
};
constexpr uint32_t SLM_PENDING_KEPT = 256;
struct SlmPendingRecord {
  uint32_t count;
  SlmPendingCall calls[SLM_PENDING_KEPT];
};
extern SlmPendingRecord slm_pending_calls;
// Jobs whose work later issues build (and the delete-BA indication of job 41):
// the type and the parameters from byte 4, in order.
constexpr uint32_t SLM_PENDING_JOBS_KEPT = 32;
struct SlmPendingJobs {
  uint32_t count;
  uint8_t job[SLM_PENDING_JOBS_KEPT][SLM_JOB_LEN];
};
extern SlmPendingJobs slm_pending_jobs;
// The names recorded from call `from` on, in order.
uint32_t slm_pending_count(const char* name, uint32_t from = 0);
const SlmPendingCall* slm_pending_last(const char* name);
void slm_pending_trace(const char* name, uint32_t a0 = 0, uint32_t a1 = 0);

// Jobs and messages whose handlers later work builds: every non-empty slot of
// the two tables gets a recording handler here.
void slmPendingJobTable(SlmJobHandler* table);
void slmPendingMsgTable(SlmMsgHandler* table);

// Start-up and shut-down of the SLM modules, in the order the init and de-init
// handlers call them.
uint32_t slmUtilTxState_Reset(void);

struct tHalMacContext;
struct tHalBssEntry;

// Coexistence, power save and the receive path.
uint32_t slmPwrSaveSubsystemDown(void);
// The AGC registers of the health monitor (cd20, d0b, cs20 and the fourth), by
// the AGC map of the chip version; 0 = not mapped.
uint32_t slmDiagAgcAddr(uint32_t which);

struct tHalMacContext;
struct tHalBssEntry;

// The BSS and station add and delete (their later owners in brackets).
uint32_t slmStopStaLinkTimers(uint8_t staIdx);                  // link monitor
uint32_t slmOffloadBssInit(uint8_t bssIdx);
uint32_t slmPmDeferQueue_StopFlush(uint8_t bssIdx, uint32_t queueClass);  // PM defer queue
uint32_t slmPmDeferQueue_StaCleanup(uint8_t staIdx);
uint32_t slmReleaseStaIface(uint8_t staIdx);


// Steering of the temporary versions by tests.
struct SlmPendingSteer {
  uint32_t subsystemDown;       // slmPwrSaveSubsystemDown
  void (*onJob)(void);          // run on the MTP by each interim job handler, when set
  // The frame, BTQM, link-monitor and receive-path callees below.
  uint32_t raActivity[41];      // slmRaGetStaActivity
  uint32_t raBusy;              // slmRaIsBusy
};
extern SlmPendingSteer slm_pending_steer;

// --- Callees of the frame, BTQM, link-monitor, receive-routing and beacon code ----
// Virtual stations (SoftAP module).
uint32_t slmVstaEnDisBss(uint8_t bssIdx, uint32_t enable, uint32_t reasonMask);
// Rate adaptation's activity counter of a station and its busy flag.
uint32_t slmRaGetStaActivity(uint8_t staIdx);
uint32_t slmRaIsBusy(void);
// The HAL's "BSS set up" test (its BSS descriptor field written): a valid entry here.
// Sets the element's presence bit; nonzero when its content changed.
// Beacon statistics, the IBSS heartbeat and peer check.
uint32_t halMsg_CountBssBeacon(uint8_t bssIdx);
// The receive processor's management-subtype routing.
uint32_t halRxp_RouteMgmtSubtype(uint32_t subtype, uint32_t toFirmware);

// --- Callees of the firmware receive work queues 16 and 17 ----------------------------------
// The default-push queue the HAL picks for a frame.
uint32_t halRxp_GetDefaultPushDestWq(tHalMacContext* pMac, uint32_t bdIdx);
struct SlmRxWqSteer {
  uint32_t defPushWq;       // halRxp_GetDefaultPushDestWq
};
extern SlmRxWqSteer slm_rx_wq_steer;

// --- Callees of the PM-frame sender --------------------------------------------------------
// The requesters' completion reports.
void slmTxDataTxComplete(uint32_t status);
// The MTU's software backoff.
void halMTU_SetBkoffParams(uint32_t index, uint32_t contentionWindow, uint32_t value);

// --- Callees of the scan notification (slm_scan_notify*.cpp) ----------------------------
// A BSS's BMPS and U-APSD flags with its U-APSD PM word.
struct slmScanUapsdInfo {
  uint8_t bmps, uapsd;
  uint32_t uapsdPm;
};
slmScanUapsdInfo slmScanGetUapsdInfo(uint8_t bssIdx);
struct SlmScanSteer {
  slmScanUapsdInfo uapsd[2];
};
extern SlmScanSteer slm_scan_steer;



// The off-channel arbiter's P2P group-owner lookups and single-absence wait are the
// HAL's (hal_ps_offload.h).
#include "hal_ps_offload.h"

// --- Callees of the SoftAP's virtual stations (slm_ap_vsta_*.cpp) ---------------------------
// The BTQM enable (1) or disable (0) of a general-purpose slot's station queues, the
// flush of a station's BTQM queues, and the BMU's trace of a backup-queue fix (the
// station, queue and head before the fix). Recorded.
void Common_BtqmStaQueueCtrl(uint8_t staIdx, uint32_t enable);
void Common_FlushBtqmQueues(uint8_t staIdx);
void halBmu_RecordBckupQFix(tHalMacContext* pMac, uint32_t index, uint32_t queue, uint32_t value);
