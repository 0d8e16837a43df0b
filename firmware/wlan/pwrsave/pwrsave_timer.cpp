// Power-save timers on the DAL timer device and the power manager's timers:
// starts from a TSF target, periodic re-arms, expiries that call the owner only
// while the BSS is in power save and no scan runs, the BSS timer sets and the
// keep-alive handlers.
#include "pwrsave_timer.h"

#include <initializer_list>

#include "cli_log.h"
#include "dal_timer.h"
#include "err.h"
#include "hal_clock.h"
#include "hal_table_entries.h"
#include "kvt_pm_timer.h"
#include "pwrsave_bmps_tsf.h"
#include "pwrsave_engine.h"
#include "pwrsave_lock.h"
#include "slm_coex.h"
#include "slm_common.h"
#include "slm_main.h"
#include "slm_callees.h"
#include "wlan_log.h"
#include "wlan_mtp.h"

namespace {

constexpr char kLogSource[] = "pwrsave_timer.cpp";
constexpr uint32_t kWorkloopTimerEvent = 0x90, kCallbackTimerEvent = 0xA0, kPmTimerEvent = 0x10;
constexpr uint32_t kLog = CLI_LOG_MODULE_PWRSAVE;

PwrSaveBssTimers g_bss[2];

uint32_t handler_word(PwrSaveTimerHandler h) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(reinterpret_cast<void*>(h)));
}

enum class BssCheck { Missing, Invalid, Valid };
BssCheck check_bss(const tHalBssEntry* bss) {
  if (!bss) return BssCheck::Missing;
  if (!(bss->flags & 1) || bss->bssIdx >= 2) return BssCheck::Invalid;
  return BssCheck::Valid;
}
// The BSS is in power save while the engine keeps it in BMPS.
bool in_power_save(const tHalBssEntry* bss) { return (PwrSave_GetBssPsInfo(bss->bssIdx)->uBssPsFlags & BSS_PS_BMPS) != 0; }
bool scan_running() { return (gPwrSaveGlobalCtx.uPsFlags2 & PS_FLAG2_SCAN_RUNNING) != 0; }

DalDeviceHandle* timer_device() {
  if (!gPwrSaveGlobalCtx.hTimerDev &&
      DAL_DeviceAttachEx(nullptr, DALDEVICEID_TIMER, 0x10001, &gPwrSaveGlobalCtx.hTimerDev) != DAL_SUCCESS)
    gPwrSaveGlobalCtx.hTimerDev = nullptr;
  return gPwrSaveGlobalCtx.hTimerDev;
}

// The shared steps 1-5 of a DAL timer's expiry.
int32_t dal_expiry(PwrSaveDalTimer* t, const char* invalidMsg, const char* delMsg) {
  if (!t->bStarted) return -1;  // a late expiry after a stop
  const uint32_t token = PwrSaveUtility_EnterLock();
  if (t->bFirstShot) {
    if (PwrSaveUtility_DalTimerArm(t->hEvent, t->uPeriodUs) == -1) {
      PwrSaveUtility_ExitLock(token);
      cliLogPrintf(kLog, 2, "NEWERR");
      return -1;
    }
    t->bFirstShot = 0;
  }
  PwrSaveUtility_ExitLock(token);
  tHalBssEntry* bss = static_cast<tHalBssEntry*>(t->pHandlerArg);
  switch (check_bss(bss)) {
    case BssCheck::Missing: return 0;
    case BssCheck::Invalid:
      cliLogPrintf(kLog, 1, "%s", invalidMsg);
      PwrSave_NtbttTimerUnregister(t);
      return -1;
    case BssCheck::Valid: break;
  }
  if (in_power_save(bss)) {
    if (!scan_running() && t->pfnHandler) t->pfnHandler(bss);
  } else {
    cliLogPrintf(kLog, 2, "%s", delMsg);
    PwrSave_NtbttTimerUnregister(t);
  }
  return 0;
}

// A timer of the BMPS set on the "MTP" workloop.
void make_workloop_timer(PwrSaveDalTimer& t) {
  if (DALSYS_EventCreate(kWorkloopTimerEvent, &t.hEvent, nullptr) != DAL_SUCCESS)
    ERR_FATAL_FILE(kLogSource, "PwrSaveUtility_InitBssBmpsTimers: DALSYS_EventCreate failure ", 0, 0, 0);
  if (DALSYS_AddEventToWorkLoop(gWlanMtpCtx.workloop, TimerPeriodic_CB, &t, t.hEvent, nullptr) != DAL_SUCCESS)
    ERR_FATAL_FILE(kLogSource, "PwrSaveUtility_InitBssBmpsTimers: DALSYS_AddEventToWorkLoop failure ", 0, 0, 0);
}

void destroy_dal_timer(PwrSaveDalTimer& t) {
  if (!t.hEvent) return;
  t.bStarted = 0;
  PwrSaveUtility_DalTimerDisarm(t.hEvent);
  DALSYS_DestroyObject(t.hEvent);
  t.hEvent = nullptr;
}

PwrSaveBssTimers* timers_of(const slmCommonBssPrivInfo* priv) {
  for (uint32_t i = 0; i < 2; ++i)
    if (slmCommonGetBssPrivInfo(i) == priv) return &g_bss[i];
  return nullptr;
}

void keep_alive(void* arg, uint8_t kind) {
  tHalBssEntry* bss = static_cast<tHalBssEntry*>(arg);
  switch (check_bss(bss)) {
    case BssCheck::Missing: cliLogPrintf(kLog, 1, "KeepAliveTimer :Unknown Bss Ctxt"); return;
    case BssCheck::Invalid: cliLogPrintf(kLog, 1, "KeepAliveTimer :Invalid Bss Indx"); return;
    case BssCheck::Valid: break;
  }
  if (kind == PWRSAVE_TIMER_KIND_KEEPALIVE1)
    g_bss[bss->bssIdx].ullLastKeepAliveUs = halSysTimerTicksToUs(halSysTimerGetTicks());
  uint8_t job[SLM_JOB_LEN] = {PWRSAVE_TIMER_JOB};
  job[4] = bss->bssIdx;
  job[5] = kind & 0x0f;
  slmJobPost(job, 1);
}

}  // namespace

PwrSaveBssTimers* PwrSave_GetBssTimers(uint32_t bssIdx) { return bssIdx < 2 ? &g_bss[bssIdx] : nullptr; }

int32_t PwrSaveUtility_DalTimerArm(DALSYSEventHandle hEvent, uint32_t intervalUs) {
  DalDeviceHandle* dev = timer_device();
  if (!dev) return -1;
  const auto* timer = reinterpret_cast<const DalTimerInterface*>(dev->pVtbl);
  return timer->RegisterPeriodic(dev, hEvent, intervalUs, intervalUs) == DAL_SUCCESS ? 0 : -1;
}

int32_t PwrSaveUtility_DalTimerDisarm(DALSYSEventHandle hEvent) {
  DalDeviceHandle* dev = timer_device();
  if (!dev) return -1;
  return reinterpret_cast<const DalTimerInterface*>(dev->pVtbl)->UnRegister(dev, hEvent) == DAL_SUCCESS ? 0 : 1;
}

int32_t CorexDalTsfBasedPeriodicTimer_Start(PwrSaveDalTimer* t, uint64_t firstTsf, uint32_t periodUs,
                                            PwrSaveTimerHandler handler, tHalBssEntry* bss) {
  const uint32_t token = PwrSaveUtility_EnterLock();
  if (t->bStarted) {
    PwrSaveUtility_ExitLock(token);
    WLAN_LOG(WLAN_MODULE_SLM, 1, "Timer with handle  %0x: Start Failed", handler_word(handler));
    return 0;
  }
  t->uPeriodUs = periodUs;
  t->bFirstShot = 1;
  t->pfnHandler = handler;
  t->pHandlerArg = bss;
  switch (check_bss(bss)) {
    case BssCheck::Missing:
      PwrSaveUtility_ExitLock(token);
      cliLogPrintf(kLog, 1, "CorexDalTsfBasedPeriodicTimer_Start :Unknown Bss Ctxt");
      return 0;
    case BssCheck::Invalid:
      PwrSaveUtility_ExitLock(token);
      cliLogPrintf(kLog, 1, "CorexDalTsfBasedPeriodicTimer_Start :Invalid Bss Indx");
      return 0;
    case BssCheck::Valid: break;
  }
  const uint64_t now = PwrSave_GetBssTsf(bss);
  uint64_t target = firstTsf;
  if (firstTsf <= now) {
    target = PwrSave_GetNextTbttAfter(firstTsf, now, periodUs, nullptr);
    cliLogPrintf(kLog, 2, "E:%x", static_cast<uint32_t>(firstTsf));
    cliLogPrintf(kLog, 2, "C:%x", static_cast<uint32_t>(now));
  }
  uint32_t delay = static_cast<uint32_t>(target - now);
  if (delay <= PWRSAVE_TIMER_MIN_DELAY_US) delay += periodUs;  // never armed closer than 300 us
  const int32_t armed = PwrSaveUtility_DalTimerArm(t->hEvent, delay);
  cliLogPrintf(kLog, 2, "Time %u", delay);
  if (armed == -1) {
    PwrSaveUtility_ExitLock(token);
    cliLogPrintf(kLog, 1, "Timer with handler %0x: Reg Failed", handler_word(handler));
    return -1;
  }
  t->bStarted = 1;
  PwrSaveUtility_ExitLock(token);
  return 0;
}

int32_t CorexDalPeriodicTimer_Start(PwrSaveDalTimer* t, uint32_t periodUs, uint32_t opt1, uint32_t opt2, uint32_t opt3,
                                    PwrSaveTimerHandler handler, void* handlerArg) {
  const uint32_t token = PwrSaveUtility_EnterLock();
  int32_t result = 0;
  t->uPeriodUs = periodUs;
  t->bFirstShot = 0;  // armed with the period itself: no first-shot re-arm
  if (t->bStarted) {
    PwrSaveUtility_DalTimerDisarm(t->hEvent);
    result = PwrSaveUtility_DalTimerArm(t->hEvent, periodUs);
  } else {
    t->uOpt1 = opt1;
    t->uOpt2 = opt2;
    t->uOpt3 = opt3;
    t->pfnHandler = handler;
    t->pHandlerArg = handlerArg;
    result = PwrSaveUtility_DalTimerArm(t->hEvent, periodUs);
    if (result == 0) t->bStarted = 1;
  }
  PwrSaveUtility_ExitLock(token);
  return result == 0 ? 0 : -1;
}

uint32_t PwrSave_NtbttTimerUnregister(PwrSaveDalTimer* t) {
  const uint32_t token = PwrSaveUtility_EnterLock();
  t->bStarted = 0;
  const int32_t r = PwrSaveUtility_DalTimerDisarm(t->hEvent);
  PwrSaveUtility_ExitLock(token);
  if (r) cliLogPrintf(kLog, 2, "Ntbtt Timer Unregister Failed");
  return 0;
}

uint32_t CorexPmTsfBasedPeriodicTimer_Start(PwrSavePmTimer* t, uint64_t firstTsf, uint32_t periodUs,
                                            PwrSaveTimerHandler handler, tHalBssEntry* bss) {
  const uint32_t token = PwrSaveUtility_EnterLock();
  if (t->bRunning) {
    PwrSaveUtility_ExitLock(token);
    cliLogPrintf(kLog, 2, "NTBTT Timer Start Failed");
    return 1;
  }
  t->uPeriodUs = periodUs;
  t->bRestartPending = 1;
  t->pfnHandler = handler;
  t->pHandlerArg = bss;
  switch (check_bss(bss)) {
    case BssCheck::Missing:
      PwrSaveUtility_ExitLock(token);
      cliLogPrintf(kLog, 1, "CorexPmTsfBasedPeriodicTimer_Start :Unknown Bss Ctxt");
      return 1;
    case BssCheck::Invalid:
      PwrSaveUtility_ExitLock(token);
      cliLogPrintf(kLog, 1, "CorexPmTsfBasedPeriodicTimer_Start :Invalid Bss Indx");
      return 1;
    case BssCheck::Valid: break;
  }
  const uint64_t now = PwrSave_GetBssTsf(bss);
  uint64_t target = firstTsf;
  if (now >= firstTsf) {
    target = PwrSave_GetNextTbttAfter(firstTsf, now, periodUs, nullptr);
  } else if (firstTsf - now > 2ull * periodUs) {
    cliLogPrintf(kLog, 2, "Timer value too large. Recalculate timer. E:%u, C:%u", static_cast<uint32_t>(firstTsf),
                 static_cast<uint32_t>(now));
    target = PwrSave_GetNextTbttAfter(g_bss[bss->bssIdx].ullRefTbtt, now, periodUs, nullptr) - gPwrSaveGlobalCtx.uWakeLeadUs;
  }
  uint32_t delay = static_cast<uint32_t>(target - now);
  if (delay <= PWRSAVE_TIMER_MIN_DELAY_US) delay += periodUs;
  cliLogPrintf(kLog, 2, "E:%u", static_cast<uint32_t>(target));
  cliLogPrintf(kLog, 2, "C:%u", static_cast<uint32_t>(now));
  const uint32_t r = KVT_PM_TimerStart(&t->hTimer, delay, 1);
  cliLogPrintf(kLog, 2, "Time %u", delay);
  if (r) {
    PwrSaveUtility_ExitLock(token);
    cliLogPrintf(kLog, 2, "NTBTT Timer Reg Failed");
    return r;
  }
  t->bRunning = 1;
  ++t->uStartCnt;
  t->uStartDelayUs = delay;
  PwrSaveUtility_ExitLock(token);
  return 0;
}

uint32_t PwrSave_PmTimerUnregister(PwrSavePmTimer* t) {
  const uint32_t token = PwrSaveUtility_EnterLock();
  t->bRunning = 0;
  KVT_PM_TimerStop(&t->hTimer);
  PwrSaveUtility_ExitLock(token);
  return 0;
}

uint32_t TimerPeriodic_CB(DALSYSEventHandle, void* timer) {
  dal_expiry(static_cast<PwrSaveDalTimer*>(timer), "TimerPeriodic_CB :Invalid Bss Indx", "Del DalTimer");
  return 0;
}

void TimerPeriodic_EventCallback(void* timer) {
  dal_expiry(static_cast<PwrSaveDalTimer*>(timer), "TimerPeriodic_EventCallback :Invalid Bss Indx",
             "Del DalTimer in TimerPeriodic_EventCallback");
}

uint32_t PmTimerPeriodic_CB(DALSYSEventHandle, void* timer) {
  PwrSavePmTimer* t = static_cast<PwrSavePmTimer*>(timer);
  const uint32_t token = PwrSaveUtility_EnterLock();
  if (t->bRestartPending == 1) {
    if (KVT_PM_TimerStart(&t->hTimer, t->uPeriodUs, 1)) {
      PwrSaveUtility_ExitLock(token);
      cliLogPrintf(kLog, 2, "PM Timer Start Failed");
      return 0;  // a workloop handler's 1 would end the workloop
    }
    t->bRestartPending = 0;
  }
  PwrSaveUtility_ExitLock(token);
  tHalBssEntry* bss = static_cast<tHalBssEntry*>(t->pHandlerArg);
  switch (check_bss(bss)) {
    case BssCheck::Missing: return 0;
    case BssCheck::Invalid:
      cliLogPrintf(kLog, 1, "PmTimerPeriodic_CB :Invalid Bss Indx");
      PwrSave_PmTimerUnregister(t);
      return 0;
    case BssCheck::Valid: break;
  }
  if (in_power_save(bss)) {
    if (!scan_running() && t->pfnHandler) t->pfnHandler(bss);
  } else {
    cliLogPrintf(kLog, 2, "Del PmTimer");
    PwrSave_PmTimerUnregister(t);
  }
  return 0;
}

int32_t PwrSaveUtility_InitBssBmpsTimers(slmCommonBssPrivInfo* priv) {
  cliLogPrintf(kLog, 2, "Add BSS BMPS Timers");
  PwrSaveBssTimers* b = timers_of(priv);
  if (!b) ERR_FATAL_FILE(kLogSource, "PwrSaveUtility_InitBssBmpsTimers: no BSS record", 0, 0, 0);
  PwrSavePmTimer& n = b->ntbtt;
  if (DALSYS_EventCreate(kPmTimerEvent, &n.hEvent, nullptr) != DAL_SUCCESS)
    ERR_FATAL_FILE(kLogSource, "PwrSaveUtility_InitBssBmpsTimers: DALSYS_EventCreate failure ", 0, 0, 0);
  if (DALSYS_AddEventToWorkLoop(gWlanMtpCtx.workloop, PmTimerPeriodic_CB, &n, n.hEvent, nullptr) != DAL_SUCCESS)
    ERR_FATAL_FILE(kLogSource, "PwrSaveUtility_InitBssBmpsTimers: DALSYS_AddEventToWorkLoop failure ", 0, 0, 0);
  // The TBTT timer runs inside the low-power image too (type 1).
  if (KVT_PM_TimerAlloc(KVT_PM_TIMER_UBSP, n.hEvent, &n.hTimer) != 0)
    ERR_FATAL_FILE(kLogSource, "PwrSaveUtility_InitTimers: Failed to create BPS NTBTT Timer ", 0, 0, 0);
  n.bAllocated = 1;
  PwrSaveDalTimer* workloop[] = {&b->keepAlive1, &b->keepAlive2};
  for (PwrSaveDalTimer* t : workloop) make_workloop_timer(*t);
  if (DALSYS_EventCreate(kWorkloopTimerEvent, &b->hbUdpGenerate.hEvent, nullptr) != DAL_SUCCESS ||
      DALSYS_AddEventToWorkLoop(gWlanMtpCtx.workloop, TimerPeriodic_CB, &b->hbUdpGenerate, b->hbUdpGenerate.hEvent,
                                nullptr) != DAL_SUCCESS)
    ERR_FATAL_FILE(kLogSource, "PwrSaveUtility_InitBssBmpsTimers: DALSYS_AddEventToWorkLoop UdpGenerateTimerfailure ",
                   0, 0, 0);
  if (DALSYS_EventCreate(kWorkloopTimerEvent, &b->hbTcpGenerate.hEvent, nullptr) != DAL_SUCCESS ||
      DALSYS_AddEventToWorkLoop(gWlanMtpCtx.workloop, TimerPeriodic_CB, &b->hbTcpGenerate, b->hbTcpGenerate.hEvent,
                                nullptr) != DAL_SUCCESS)
    ERR_FATAL_FILE(kLogSource, "PwrSaveUtility_InitBssBmpsTimers: DALSYS_AddEventToWorkLoop TcpGenerateTimerfailure ",
                   0, 0, 0);
  if (DALSYS_EventCreate(kCallbackTimerEvent, &b->hbUdpTimeout.hEvent, nullptr) != DAL_SUCCESS ||
      DALSYS_SetupCallbackEvent(b->hbUdpTimeout.hEvent, TimerPeriodic_EventCallback, &b->hbUdpTimeout) != DAL_SUCCESS)
    ERR_FATAL_FILE(kLogSource, "PwrSaveUtility_InitBssBmpsTimers: DALSYS_SetupCallbackEvent UdpTimeoutTimerfailure ",
                   0, 0, 0);
  if (DALSYS_EventCreate(kCallbackTimerEvent, &b->hbTcpTimeout.hEvent, nullptr) != DAL_SUCCESS ||
      DALSYS_SetupCallbackEvent(b->hbTcpTimeout.hEvent, TimerPeriodic_EventCallback, &b->hbTcpTimeout) != DAL_SUCCESS)
    ERR_FATAL_FILE(kLogSource, "PwrSaveUtility_InitBssBmpsTimers: DALSYS_SetupCallbackEvent TcpTimeoutTimerfailure ",
                   0, 0, 0);
  make_workloop_timer(b->p2pPower);
  return 0;
}

int32_t PwrSaveUtility_DeinitBssBmpsTimers(slmCommonBssPrivInfo* priv) {
  cliLogPrintf(kLog, 2, "Delete BSS BMPS Timers");
  if (!priv) ERR_FATAL_FILE(kLogSource, "DeinitBssTimers: NULL POINTER FOR BSSPRIV!!!", 0, 0, 0);
  PwrSaveBssTimers* b = timers_of(priv);
  if (!b) return -1;
  for (PwrSaveDalTimer* t : {&b->keepAlive1, &b->keepAlive2, &b->hbUdpGenerate, &b->hbTcpGenerate, &b->hbUdpTimeout,
                             &b->hbTcpTimeout, &b->p2pPower})
    destroy_dal_timer(*t);
  if (b->ntbtt.bAllocated) {
    b->ntbtt.bRunning = 0;
    KVT_PM_TimerFree(&b->ntbtt.hTimer);
    b->ntbtt.bAllocated = 0;
    b->ntbtt.hTimer = 0;
  }
  if (b->ntbtt.hEvent) {
    DALSYS_DestroyObject(b->ntbtt.hEvent);
    b->ntbtt.hEvent = nullptr;
  }
  return 0;
}

uint32_t PwrSaveUtility_InitBssUapsdTimers(tHalBssEntry* bss) {
  if (check_bss(bss) != BssCheck::Valid) return 0;
  for (PwrSaveDalTimer& t : g_bss[bss->bssIdx].uapsdTrigger) {
    if (DALSYS_EventCreate(kCallbackTimerEvent, &t.hEvent, nullptr) != DAL_SUCCESS)
      ERR_FATAL_FILE(kLogSource, "PwrSaveUtility_InitBssUapsdTimers: DALSYS_EventCreate failure ", 0, 0, 0);
    if (DALSYS_SetupCallbackEvent(t.hEvent, TimerPeriodic_EventCallback, &t) != DAL_SUCCESS)
      ERR_FATAL_FILE(kLogSource, "PwrSaveUtility_InitBssUapsdTimers: DALSYS_SetupCallbackEvent failure ", 0, 0, 0);
  }
  return 0;
}

uint32_t PwrSaveUtility_DeinitBssUapsdTimers(tHalBssEntry* bss) {
  if (check_bss(bss) != BssCheck::Valid) return 0;
  for (PwrSaveDalTimer& t : g_bss[bss->bssIdx].uapsdTrigger) destroy_dal_timer(t);
  return 0;
}

uint32_t PwrSaveUtility_InitBssSpecPsPollTimers(tHalBssEntry* bss) {
  if (check_bss(bss) != BssCheck::Valid) return 0;
  PwrSaveDalTimer& t = g_bss[bss->bssIdx].specPsPoll;
  if (DALSYS_EventCreate(kWorkloopTimerEvent, &t.hEvent, nullptr) != DAL_SUCCESS)
    ERR_FATAL_FILE(kLogSource, "PwrSaveUtility_InitBssSpecPsPollTimers: DALSYS_EventCreate failure ", 0, 0, 0);
  if (DALSYS_AddEventToWorkLoop(gWlanMtpCtx.workloop, TimerPeriodic_CB, &t, t.hEvent, nullptr) != DAL_SUCCESS)
    ERR_FATAL_FILE(kLogSource, "PwrSaveUtility_InitBssSpecPsPollTimers: DALSYS_AddEventToWorkLoop failure ", 0, 0, 0);
  return 0;
}

uint32_t PwrSaveUtility_DeinitBssSpecPsPollTimers(tHalBssEntry* bss) {
  if (check_bss(bss) != BssCheck::Valid) return 0;
  destroy_dal_timer(g_bss[bss->bssIdx].specPsPoll);
  return 0;
}

void PwrSave_KeepAliveTimerCb(void* bss) { keep_alive(bss, PWRSAVE_TIMER_KIND_KEEPALIVE1); }
void PwrSave_KeepAliveTimer2Cb(void* bss) { keep_alive(bss, PWRSAVE_TIMER_KIND_KEEPALIVE2); }
