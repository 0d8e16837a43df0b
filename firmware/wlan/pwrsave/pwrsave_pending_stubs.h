// Interim versions of later power-save and power-manager entries the timers
// call, each recorded; the issues that build them replace them.
#pragma once

#include <cstdint>

#include "dalsys.h"

// Power manager timers: a handle per allocation; Start returns the test-set
// result (0 accepted).
uint32_t KVT_PM_TimerAlloc(void** handle, DALSYSEventHandle event);
uint32_t KVT_PM_TimerStart(void* handle, uint32_t delayUs, uint32_t periodic);
uint32_t KVT_PM_TimerStop(void* handle);
void KVT_PM_TimerFree(void* handle);

struct PwrSavePendingRecord {
  uint32_t allocs, starts, stops, frees;
  uint32_t lastDelayUs, lastPeriodic;
  void* lastHandle;
  uint32_t startResult;  // what KVT_PM_TimerStart returns
};
extern PwrSavePendingRecord pwrsave_pending;

// --- Callees of the engine (pwrsave_pwrdown.cpp, pwrsave_engine.cpp) --------------------
struct tHalBssEntry;
// Coexistence on the WLAN side (coexistence issue): whether it protects the session
// it serves, that session's BSS (2: none) and each BSS's record, of which the
// engine uses the state byte and the BMPS byte.
struct slmCoexBssRecord {
  uint8_t state;
  uint8_t bmps;
};
uint32_t slmCoexIsActiveForCurrentSession(void);
uint8_t slmCoex_getActiveSessionBssIdx(void);
slmCoexBssRecord* slmCoexGetBssRecord(uint8_t bssIdx);
// The wake-on-WLAN wake indication (frames-received issue).
void PwrSave_WOWLIndication(uint32_t reason, uint32_t kind, uint32_t a, uint32_t b, tHalBssEntry* bss);
// Job 15, the BMPS power-down sequence (sleep-cycle issue): recorded, and the chip
// stays up as after a refused attempt (uPwrDownStep back to 0).
uint32_t slmPsBmpsPwrDownSeq(void* params);

// TideLink events (offloads issue), the U-APSD switch to PM1 (U-APSD issue), the
// data-window and NULL-PM1 beacon-miss timer callbacks (doze-cycle issue).
void PwrSave_TideLinkEvent(tHalBssEntry* bss, uint32_t event);
void PwrSaveUapsd_PrepareSwitchToPm1Mode(uint8_t bssIdx, uint32_t arg);
void PwrSaveBmps_UcastDataReceptionTimeoutHandler(void* bss);
void PwrSaveBmps_NullPm1BcnMissTimeoutHandler(void* bss);

struct PwrSaveEnginePending {
  uint32_t tideLinkEvents, lastTideLinkEvent;
  uint32_t uapsdPm1Switches;
  uint32_t udataTimeouts, pm1BcnMissTimeouts;
  uint32_t coexActive;        // slmCoexIsActiveForCurrentSession
  uint8_t coexSessionBss = 2;  // slmCoex_getActiveSessionBssIdx
  slmCoexBssRecord coex[2];
  uint32_t wowlIndications, lastWowlReason;
  uint32_t pwrDownJobs;  // slmPsBmpsPwrDownSeq
};
extern PwrSaveEnginePending pwrsave_engine_pending;

// --- Callees of the power-save message handlers (pwrsave_slm_msgs.cpp) ------------------
// The TBTT wake-up (sleep-cycle issue); BET and the
// early-wake margin, RSSI samples and beacon filter (doze-cycle issue); the ADU restore
// table (sleep-cycle issue); U-APSD and speculative PS-Poll work (U-APSD/IMPS issue);
// traffic regulation, heartbeats, periodic TX and the other wake-up works (offloads and
// doze-cycle issues); the link manager's PS-Poll template, coexistence probing and
// quiet period. Each records its name and first argument.
typedef void (*PwrSaveTimerHandler)(void* arg);
void PwrSave_SetBssTsfReg(tHalBssEntry* bss);
void PwrSave_ResetRssiSamples(tHalBssEntry* bss);
uint32_t PwrSave_GetEarlyWakeMarginUs(tHalBssEntry* bss);
void PwrSave_SetAduTableStamp(uint32_t stamp);
void PwrSaveUtility_RefreshBetEntries(tHalBssEntry* bss);
void PwrSaveUtility_SetTimIntrArmBits(uint32_t arm);
void PwrSave_StopPeriodicTxPtrnTimer(tHalBssEntry* bss);
void PwrSave_StartPeriodicTxPtrnTimer(tHalBssEntry* bss);
void PwrSave_StartRegulation(void);
void PwrSaveUtility_NtbttTimerHandler(void* bss);
void PwrSaveUtility_WlanChipPwrUp(void);
void slmPsImpsWakeSeq(void);
void PwrSaveUapsd_BuildTrgFrmTemplate(tHalBssEntry* bss);
void PwrSaveUapsd_PrepareDynWmmPs(tHalBssEntry* bss);
void PwrSaveUapsd_StopDynWmmPs(tHalBssEntry* bss);
void PwrSaveUapsd_UpdateTimEnabledAc(tHalBssEntry* bss);
PwrSaveTimerHandler PwrSaveUtility_AcServiceIntervalHandler(uint32_t ac);
void PwrSaveBmps_RssiMonitor(tHalBssEntry* bss);
void PwrSaveUtility_AcTrigTimerWork(tHalBssEntry* bss, uint32_t ac);
void PwrSave_KeepAliveTimerHandler(tHalBssEntry* bss);
void PwrSave_ArpTimerHandler(tHalBssEntry* bss);
void SpecPsPollTimerHandler(tHalBssEntry* bss);
void PwrSave_LphbUdpGenerateJob(tHalBssEntry* bss);
void PwrSave_LphbUdpTimeoutJob(tHalBssEntry* bss);
void PwrSave_LphbTcpTimeoutJob(tHalBssEntry* bss);
void PwrSave_LphbTcpGenerateJob(tHalBssEntry* bss);
void PwrSave_SendPeriodicTxPtrn(uint8_t staIdx);
void slmCoexDynActiveProbeOff(uint8_t bssIdx);
void slmResetBeaconFilterConfiguration(tHalBssEntry* bss);
void slmQuietStop(uint8_t bssIdx);
// The BSS's PS-Poll template at rate index 1 (the link manager's templates issue).
void slmComposePsPollTemplate(uint8_t bssIdx);

// Callees of the wake entry and the wake-up lead (pwrsave_settings.cpp): the host-awake
// move of dozing BSSs to PM0 (doze-cycle issue), the host DXE channel suspend (sleep-cycle
// issue), the alternate register write path (scan/WMI issue), the PHY's NV settle time
// and band option (PHY bring-up issue; test-set: `pwrsave_interim.settleTime` found when
// non-zero, `band2Option`).
struct tHalMacContext;
void PwrSaveBmps_HostAwakeToPm0(void);
void PwrSaveUtility_SuspendHostDxeChannels(void);
void WLAN_Util_RegWriteAlt(uint32_t address, uint32_t value);
uint32_t halPhy_GetNvSettleTime(tHalMacContext* pMac, uint8_t band, uint32_t* value);
uint8_t halPhy_GetNvBandOption(tHalMacContext* pMac, uint8_t band);

constexpr uint32_t PWRSAVE_INTERIM_KEPT = 64;
struct PwrSaveInterimCall {
  const char* name;
  uintptr_t arg;
};
struct PwrSaveInterimRecord {
  uint32_t count;
  PwrSaveInterimCall calls[PWRSAVE_INTERIM_KEPT];
  uint32_t settleTime;       // the NV settle time (0: the NV data holds none)
  uint8_t band2Option;
};
extern PwrSaveInterimRecord pwrsave_interim;
// Calls of `name` recorded from entry `from` on.
uint32_t pwrsave_interim_count(const char* name, uint32_t from = 0);
