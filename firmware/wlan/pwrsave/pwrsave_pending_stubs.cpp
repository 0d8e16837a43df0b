#include "pwrsave_pending_stubs.h"

#include <cstring>

#include "hal_ps.h"
#include "pwrsave_lock.h"
#include "wlan_bal.h"
#include "wlan_util_io.h"

PwrSavePendingRecord pwrsave_pending;

namespace {
uint8_t g_handles[4];  // distinct handles for the records' BSSes
}

uint32_t KVT_PM_TimerAlloc(void** handle, DALSYSEventHandle) {
  *handle = &g_handles[pwrsave_pending.allocs++ % 4];
  return 0;
}
uint32_t KVT_PM_TimerStart(void* handle, uint32_t delayUs, uint32_t periodic) {
  ++pwrsave_pending.starts;
  pwrsave_pending.lastHandle = handle;
  pwrsave_pending.lastDelayUs = delayUs;
  pwrsave_pending.lastPeriodic = periodic;
  return pwrsave_pending.startResult;
}
uint32_t KVT_PM_TimerStop(void*) { return ++pwrsave_pending.stops, 0; }
void KVT_PM_TimerFree(void*) { ++pwrsave_pending.frees; }

PwrSaveEnginePending pwrsave_engine_pending;
uint32_t slmCoexIsActiveForCurrentSession(void) { return pwrsave_engine_pending.coexActive; }
uint8_t slmCoex_getActiveSessionBssIdx(void) { return pwrsave_engine_pending.coexSessionBss; }
slmCoexBssRecord* slmCoexGetBssRecord(uint8_t bssIdx) {
  return bssIdx < 2 ? &pwrsave_engine_pending.coex[bssIdx] : nullptr;
}
void PwrSave_WOWLIndication(uint32_t reason, uint32_t, uint32_t, uint32_t, tHalBssEntry*) {
  ++pwrsave_engine_pending.wowlIndications;
  pwrsave_engine_pending.lastWowlReason = reason;
}
uint32_t slmPsBmpsPwrDownSeq(void*) {
  ++pwrsave_engine_pending.pwrDownJobs;
  gPwrSaveGlobalCtx.uPwrDownStep = 0;
  return 0;
}
void PwrSave_TideLinkEvent(tHalBssEntry*, uint32_t event) {
  ++pwrsave_engine_pending.tideLinkEvents;
  pwrsave_engine_pending.lastTideLinkEvent = event;
}
void PwrSaveUapsd_PrepareSwitchToPm1Mode(uint8_t, uint32_t) { ++pwrsave_engine_pending.uapsdPm1Switches; }
void PwrSaveBmps_UcastDataReceptionTimeoutHandler(void*) { ++pwrsave_engine_pending.udataTimeouts; }
void PwrSaveBmps_NullPm1BcnMissTimeoutHandler(void*) { ++pwrsave_engine_pending.pm1BcnMissTimeouts; }

// --- Callees of the power-save message handlers -------------------------------------------
PwrSaveInterimRecord pwrsave_interim;
namespace {
void note(const char* name, uintptr_t arg = 0) {
  pwrsave_interim.calls[pwrsave_interim.count++ % PWRSAVE_INTERIM_KEPT] = {name, arg};
}
uintptr_t word(const void* p) { return reinterpret_cast<uintptr_t>(p); }
void ac_service_interval(void* bss) { note("PwrSaveUtility_AcServiceInterval", word(bss)); }
}  // namespace
uint32_t pwrsave_interim_count(const char* name, uint32_t from) {
  const uint32_t count = pwrsave_interim.count;
  const uint32_t oldest = count > PWRSAVE_INTERIM_KEPT ? count - PWRSAVE_INTERIM_KEPT : 0;
  uint32_t n = 0;
  for (uint32_t i = from > oldest ? from : oldest; i < count; ++i)
    n += std::strcmp(pwrsave_interim.calls[i % PWRSAVE_INTERIM_KEPT].name, name) == 0;
  return n;
}
void PwrSaveBmps_HostAwakeToPm0(void) { note("PwrSaveBmps_HostAwakeToPm0"); }
void PwrSaveUtility_SuspendHostDxeChannels(void) { note("PwrSaveUtility_SuspendHostDxeChannels"); }
void WLAN_Util_RegWriteAlt(uint32_t address, uint32_t value) {
  note("WLAN_Util_RegWriteAlt", address);
  WLAN_Util_RegWrite(address, value);
}
uint32_t halPhy_GetNvSettleTime(tHalMacContext*, uint8_t band, uint32_t* value) {
  note("halPhy_GetNvSettleTime", band);
  if (!pwrsave_interim.settleTime) return 1;
  *value = pwrsave_interim.settleTime;
  return 0;
}
uint8_t halPhy_GetNvBandOption(tHalMacContext*, uint8_t) { return pwrsave_interim.band2Option; }
#define PWRSAVE_INTERIM_BSS(fn) \
  void fn(tHalBssEntry* bss) { note(#fn, word(bss)); }
PWRSAVE_INTERIM_BSS(PwrSave_SetBssTsfReg)
PWRSAVE_INTERIM_BSS(PwrSave_ResetRssiSamples)
PWRSAVE_INTERIM_BSS(PwrSaveUtility_RefreshBetEntries)
PWRSAVE_INTERIM_BSS(PwrSave_StopPeriodicTxPtrnTimer)
PWRSAVE_INTERIM_BSS(PwrSave_StartPeriodicTxPtrnTimer)
PWRSAVE_INTERIM_BSS(PwrSaveUapsd_BuildTrgFrmTemplate)
PWRSAVE_INTERIM_BSS(PwrSaveUapsd_PrepareDynWmmPs)
PWRSAVE_INTERIM_BSS(PwrSaveUapsd_StopDynWmmPs)
PWRSAVE_INTERIM_BSS(PwrSaveUapsd_UpdateTimEnabledAc)
PWRSAVE_INTERIM_BSS(PwrSaveBmps_RssiMonitor)
PWRSAVE_INTERIM_BSS(PwrSave_KeepAliveTimerHandler)
PWRSAVE_INTERIM_BSS(PwrSave_ArpTimerHandler)
PWRSAVE_INTERIM_BSS(SpecPsPollTimerHandler)
PWRSAVE_INTERIM_BSS(PwrSave_LphbUdpGenerateJob)
PWRSAVE_INTERIM_BSS(PwrSave_LphbUdpTimeoutJob)
PWRSAVE_INTERIM_BSS(PwrSave_LphbTcpTimeoutJob)
PWRSAVE_INTERIM_BSS(PwrSave_LphbTcpGenerateJob)
PWRSAVE_INTERIM_BSS(slmResetBeaconFilterConfiguration)
#undef PWRSAVE_INTERIM_BSS
uint32_t PwrSave_GetEarlyWakeMarginUs(tHalBssEntry* bss) { return note("PwrSave_GetEarlyWakeMarginUs", word(bss)), 0; }
void PwrSave_SetAduTableStamp(uint32_t stamp) { note("PwrSave_SetAduTableStamp", stamp); }
void PwrSaveUtility_SetTimIntrArmBits(uint32_t arm) { note("PwrSaveUtility_SetTimIntrArmBits", arm); }
void PwrSave_StartRegulation(void) { note("PwrSave_StartRegulation"); }
void PwrSaveUtility_NtbttTimerHandler(void* bss) { note("PwrSaveUtility_NtbttTimerHandler", word(bss)); }
void PwrSaveUtility_WlanChipPwrUp(void) { note("PwrSaveUtility_WlanChipPwrUp"); }
void slmPsImpsWakeSeq(void) { note("slmPsImpsWakeSeq"); }
PwrSaveTimerHandler PwrSaveUtility_AcServiceIntervalHandler(uint32_t) { return ac_service_interval; }
void PwrSaveUtility_AcTrigTimerWork(tHalBssEntry*, uint32_t ac) { note("PwrSaveUtility_AcTrigTimerWork", ac); }
void PwrSave_SendPeriodicTxPtrn(uint8_t staIdx) { note("PwrSave_SendPeriodicTxPtrn", staIdx); }
void slmCoexDynActiveProbeOff(uint8_t bssIdx) { note("slmCoexDynActiveProbeOff", bssIdx); }
void slmQuietStop(uint8_t bssIdx) { note("slmQuietStop", bssIdx); }
void slmComposePsPollTemplate(uint8_t bssIdx) { note("slmComposePsPollTemplate", bssIdx); }
