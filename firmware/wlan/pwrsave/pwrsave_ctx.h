// The single power-save context of the firmware, `PwrSaveGlobalCtx`: the lock
// fields first, then the engine's global state in its fixed order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "corex_timer.h"
#include "dalsys.h"

struct DalDeviceHandle;
struct tHalFwConfig;

constexpr uint32_t PWRSAVE_TRACE_RECORDS = 50;
// One record of the power-save trace ring: the event code at byte 11, the TSF at
// bytes 48-55; the other bytes belong to the power-down and power-up steps.
struct PwrSaveTraceRecord {
  uint8_t bytes[48];
  uint64_t tsf;
};
static_assert(offsetof(PwrSaveTraceRecord, tsf) == 48);
constexpr uint32_t PWRSAVE_TRACE_CODE_BYTE = 11;

// A deferred completion: the whole job record, then its pending flag.
struct PwrSaveDeferredJob {
  uint8_t job[128];
  uint8_t pending;
};

struct PwrSaveGlobalCtx {
  // The lock.
  DALSYSSyncHandle hPwrSaveSync;  // interrupt-masking sync object; nests
  DALSYSSyncObj syncObj;
  volatile uint8_t bPwrSaveLockHeld;  // 1 after every enter, 0 after every exit (not a count)
  // The engine.
  tHalFwConfig* pFwConfig;
  void* pPsStats;
  void* pHwCounters;
  uint32_t uPsFlags;       // PS_FLAG_* bits
  uint32_t uHostIntrMask;  // host interrupt status bits that must be clear before a power-down
  uint32_t uFwdWq;         // the work queue frames are passed on to; 255 frees them
  uint32_t uSavedRxpTim0, uSavedRxpTim1;
  CorexTimer retryTimer;
  uint16_t uPwrDownStep;  // 0 none, 3 job 15 posted, later steps of the BMPS power-down
  uint32_t uTxCntIdleThresh;
  uint32_t uWakeLeadUs;  // wake-up lead before a TBTT, microseconds
  uint32_t psTraceIndex;
  PwrSaveTraceRecord psTrace[PWRSAVE_TRACE_RECORDS];
  uint32_t uBcnMissCnt;
  uint8_t bRingState;
  uint32_t uPm1BssMap;       // bit n: BSS n announced asleep
  uint32_t uPwrDownRefusal;  // refusal bits of the last permission check
  uint32_t uBmpsPwrDownFailCnt, uBmpsPwrDownFailReasons;
  uint32_t bWakeJobPending;
  uint8_t bBcnMissAssert;
  uint32_t uBcnMissAssertLimit;
  uint32_t uFwSleepTime;  // the debug command's firmware sleep time (nothing reads it)
  uint8_t ucRegulateState;
  CorexTimer regulateTimer;
  uint32_t uRegulateTime;
  uint32_t bRegulateUseIntr;
  CorexTimer dxeKeepTimer;
  uint32_t uPsFlags2;  // PS_FLAG2_* bits
  DalDeviceHandle* hTimerDev;  // the DAL timer device (0x2000003)
  uint32_t uPwrDownInDown;
  uint32_t bNtbttWake;
  // Power-down requests, the FW status messages and the deferred suspend completion.
  uint16_t uFwStatusSeqNum;
  PwrSaveDeferredJob suspendJob;
  uint32_t uPwrDownRefusalCnt;  // consecutive refused power-down requests
  // The engine's two frame buffers with a guard word after each pointer, the event
  // the interrupt controller's wake-up callback triggers and the controller device.
  uint8_t* pBcnBuf;
  uint32_t uBcnBufGuard;
  uint8_t* pDataBuf;
  uint32_t uDataBufGuard;
  DALSYSEventHandle hPsEvent;
  DALSYSEventObj psEventObj;
  DalDeviceHandle* hIntrCtrl;
  // The sleep cycle: the RXP interrupt arm bits the wake-up sets again, the per-wake
  // word the wake-up clears, the restore list version the ADU table was refreshed for
  // (0xFFFFFFFF forces a refresh).
  uint32_t uSavedRxpIntrArm;
  uint32_t uPerWakeWord;
  uint32_t uDxeListKey;
};
extern PwrSaveGlobalCtx gPwrSaveGlobalCtx;

static_assert(offsetof(PwrSaveGlobalCtx, bPwrSaveLockHeld) < offsetof(PwrSaveGlobalCtx, pFwConfig));
static_assert(offsetof(PwrSaveGlobalCtx, uPsFlags) < offsetof(PwrSaveGlobalCtx, retryTimer));
static_assert(offsetof(PwrSaveGlobalCtx, uPwrDownStep) < offsetof(PwrSaveGlobalCtx, uWakeLeadUs));
static_assert(offsetof(PwrSaveGlobalCtx, uPm1BssMap) < offsetof(PwrSaveGlobalCtx, uPwrDownRefusal));
static_assert(offsetof(PwrSaveGlobalCtx, dxeKeepTimer) < offsetof(PwrSaveGlobalCtx, uPsFlags2));
static_assert(offsetof(PwrSaveGlobalCtx, uPsFlags2) < offsetof(PwrSaveGlobalCtx, bNtbttWake));

// uPsFlags.
constexpr uint32_t PS_FLAG_TELESCOPIC_AWAKE = 0x1;
constexpr uint32_t PS_FLAG_PWRDOWN_REFUSED = 0x2;
constexpr uint32_t PS_FLAG_LINK_LOSS = 0x4;
constexpr uint32_t PS_FLAG_CHIP_POWERED_DOWN = 0x80000;
constexpr uint32_t PS_FLAG_REGULATE_INTR = 0x100000;
constexpr uint32_t PS_FLAG_CMEM_SAVED = 0x200000;
constexpr uint32_t PS_FLAG_RXP_TIM_SWAPPED = 0x400000;
constexpr uint32_t PS_FLAG_NO_PWRDOWN = 0x800000;
// uPsFlags2.
constexpr uint32_t PS_FLAG2_ADU_REFRESH = 0x1;
constexpr uint32_t PS_FLAG2_PWRDOWN_STARTED = 0x2;
constexpr uint32_t PS_FLAG2_SCAN_RUNNING = 0x200;
constexpr uint32_t PS_FLAG2_IMPS = 0x400;
constexpr uint32_t PS_FLAG2_FORCED_TX_COMPL = 0x800;
constexpr uint32_t PS_FLAG2_HOST_WAKE_DEFERRED = 0x1000;
constexpr uint32_t PS_FLAG2_SKIP_COLLAPSE = 0x2000;
