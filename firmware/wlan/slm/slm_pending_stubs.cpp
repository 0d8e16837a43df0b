// Temporary versions of the link manager's later callees (see slm_pending_stubs.h).
#include "hal_ra_tables.h"
#include "hal_internal.h"
#include "slm_pending_stubs.h"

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
uint32_t word(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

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
SLM_PENDING0(slmPmDeferQueue_Deinit)
SLM_PENDING0(slmUtilIntr92_Init)
SLM_PENDING0(slmUtilIntr92_Deinit)
SLM_PENDING0(slmUtilIntr119_Init)
SLM_PENDING0(slmUtilIntr119_Deinit)
SLM_PENDING0(slmUtilIntr120And71_Init)
SLM_PENDING0(slmUtilIntr120_Deinit)
SLM_PENDING0(slmUtilTxState_Reset)
SLM_PENDING0(slmRxpInitInterrupts)
SLM_PENDING0(slmRxpDeinitInterrupts)
SLM_PENDING0(slmCoexInit)
SLM_PENDING0(slmCoexDeinit)
SLM_PENDING0(PwrSave_Deinit)
SLM_PENDING0(ApBeacon_Deinit)
SLM_PENDING0(wlanAntennaCtrl_Init)
SLM_PENDING0(slmCommonRegisterIntrCallbacks)
SLM_PENDING0(slmCommonDeregisterIntrCallbacks)
SLM_PENDING0(mcc_Init)
SLM_PENDING0(slmP2pDeinit)
#undef SLM_PENDING0

#define SLM_PENDING_BSS(fn)    \
  uint32_t fn(uint8_t bssIdx) { \
    record(#fn, bssIdx);        \
    return 0;                   \
  }
SLM_PENDING_BSS(slmInitCtsTemplate)
SLM_PENDING_BSS(slmCoexConnSetupStart)
SLM_PENDING_BSS(slmCoexConnSetupEnd)
SLM_PENDING_BSS(slmCoexConnTerminated)
SLM_PENDING_BSS(slmCoexSapClientConnSetupEnd)
SLM_PENDING_BSS(slmCoexP2PGOClientConnSetupEnd)
SLM_PENDING_BSS(slmComposeCtsTemplate)
SLM_PENDING_BSS(PwrSave_ReinitRxpIntrOnTsfChange)
SLM_PENDING_BSS(PwrSave_ReinitBcnTracking)
SLM_PENDING_BSS(PwrSave_StaBssSetup)
SLM_PENDING_BSS(PwrSave_StaBssStop)
SLM_PENDING_BSS(PwrSave_StopKeepAliveOffloadTimer)
SLM_PENDING_BSS(PwrSave_TxPtrnBssInit)
SLM_PENDING_BSS(PwrSave_StopPeriodicTxPtrn)
SLM_PENDING_BSS(RssiMonTmrStart)
SLM_PENDING_BSS(RssiMonTmrStop)
SLM_PENDING_BSS(StopStaKeepAliveTimer)
SLM_PENDING_BSS(slmStopStaLinkTimers)
SLM_PENDING_BSS(ApBeacon_UpdateSoftApBeacon)
SLM_PENDING_BSS(ApBeacon_StopPreBeaconTmr)
SLM_PENDING_BSS(slmCoexGoBeaconUpdate)
SLM_PENDING_BSS(slmCoexClearNoaEntry)
SLM_PENDING_BSS(P2P_GoNoaStart)
SLM_PENDING_BSS(P2P_GoNoaStop)
SLM_PENDING_BSS(P2P_GoNoaCleanup)
SLM_PENDING_BSS(P2P_GoNoaRestart)
SLM_PENDING_BSS(P2P_StartClientTimers)
SLM_PENDING_BSS(P2P_DisableClientTimer)
SLM_PENDING_BSS(slmRxpIntrRegister)
SLM_PENDING_BSS(slmRxpIntrRelease)
SLM_PENDING_BSS(slmPktFilterBssInit)
SLM_PENDING_BSS(slmOffloadBssInit)
SLM_PENDING_BSS(mcc_AddBss)
SLM_PENDING_BSS(mcc_DelBss)
SLM_PENDING_BSS(mcc_AddSta)
SLM_PENDING_BSS(mcc_DelSta)
SLM_PENDING_BSS(slmRaBssDel)
SLM_PENDING_BSS(slmRaStaDel)
SLM_PENDING_BSS(slmPmDeferQueue_StaCleanup)
SLM_PENDING_BSS(ApVstaMgmt_UpdateTdlsVsta)
SLM_PENDING_BSS(ApVstaMgmt_AddTdlsVsta)
SLM_PENDING_BSS(ApVstaMgmt_DelTdlsVsta)
SLM_PENDING_BSS(slmReleaseStaIface)
SLM_PENDING_BSS(slmIbssHeartbeatStart)
#undef SLM_PENDING_BSS

#define SLM_PENDING_BSS2(fn)                    \
  uint32_t fn(uint8_t bssIdx, uint32_t value) { \
    record(#fn, bssIdx, value);                  \
    return 0;                                    \
  }
SLM_PENDING_BSS2(ApSoftAp_StopTimer)
SLM_PENDING_BSS2(ApSoftAp_SetBeaconSource)
SLM_PENDING_BSS2(slmCoexIbssBeaconInterval)
SLM_PENDING_BSS2(slmCoexUpdateNoaStatus)
SLM_PENDING_BSS2(slmPmDeferQueue_StopFlush)
#undef SLM_PENDING_BSS2

uint32_t CommonUtility_CleanupFwRecvWq(void) { return record("CommonUtility_CleanupFwRecvWq"), 0; }
uint32_t CommonUtility_ClearVhtGroupRegs(void) { return record("CommonUtility_ClearVhtGroupRegs"), 0; }
uint32_t PwrSave_GetStaPsSetting(void) { return slm_pending_steer.psSetting; }
uint8_t PwrSaveUtility_GetOtherActiveBss(uint8_t) { return slm_pending_steer.otherActiveBss; }
uint64_t PwrSave_GetBssTsf(uint8_t) { return slm_pending_steer.bssTsf; }
uint32_t PeerLinkMonStart(tHalBssEntry* bss) { return record("PeerLinkMonStart", word(bss)), 0; }
uint32_t PeerLinkMonStop(tHalBssEntry* bss) { return record("PeerLinkMonStop", word(bss)), 0; }
uint32_t P2P_UpdateBeaconNoA(tHalBssEntry* bss) { return record("P2P_UpdateBeaconNoA", word(bss)), 0; }
uint32_t wlanAntennaCtrl_IsAdaptiveControlSupported(uint8_t) { return slm_pending_steer.antennaSupported; }
uint32_t wlanAntennaCtrl_EnableAdaptiveControl(uint8_t bssIdx, uint8_t staIdx) {
  return record("wlanAntennaCtrl_EnableAdaptiveControl", bssIdx, staIdx), 0;
}
uint32_t wlanAntennaCtrl_DisableAdaptiveControl(uint8_t bssIdx, uint8_t staIdx) {
  return record("wlanAntennaCtrl_DisableAdaptiveControl", bssIdx, staIdx), 0;
}
uint32_t ath_AddBss(tHalMacContext*, uint8_t bssIdx) { return record("ath_AddBss", bssIdx), 0; }
uint32_t ath_DelBss(tHalMacContext*, uint8_t bssIdx) { return record("ath_DelBss", bssIdx), 0; }
uint32_t ApSoftAp_StartTimer(uint8_t bssIdx, uint32_t which, uint32_t periodMs) {
  return record("ApSoftAp_StartTimer", bssIdx, which, periodMs), 0;
}
uint32_t ApBeacon_SetProtectionMask(uint32_t value, uint32_t end) {
  return record("ApBeacon_SetProtectionMask", value, end), 0;
}
uint32_t slmCoexMsgWlanEventExtended(uint32_t event, uint8_t bssIdx) {
  return record("slmCoexMsgWlanEventExtended", event, bssIdx), 0;
}
uint32_t slmCoexTbttUpdate(uint32_t time, uint32_t interval, uint32_t low) {
  return record("slmCoexTbttUpdate", time, interval, low), 0;
}
uint32_t P2P_SendNoaInd(uint8_t bssIdx, uint32_t start, uint32_t reason) {
  return record("P2P_SendNoaInd", bssIdx, start, reason), 0;
}
uint32_t slmRaStaAdd(uint8_t staIdx, uint8_t selfStaIdx) { return record("slmRaStaAdd", staIdx, selfStaIdx), 0; }
uint32_t Common_UpdateDpuRxMgmtRoutingBitmap(uint8_t bssIdx, uint32_t bitmap, uint32_t bit, uint32_t set) {
  return record("Common_UpdateDpuRxMgmtRoutingBitmap", bssIdx, bitmap, bit, set), 0;
}
uint32_t ApBeacon_RecvPmFrameFromAp(uint8_t* mac) {
  std::memcpy(mac, slm_pending_steer.apPmMac, 6);
  for (uint8_t b : slm_pending_steer.apPmMac)
    if (b) return 1;
  return 0;
}

uint32_t slmPmDeferQueue_Init(uint32_t corexInit) { return record("slmPmDeferQueue_Init", corexInit), 0; }
uint32_t PwrSave_Init(uint32_t word16, uint32_t word12) { return record("PwrSave_Init", word16, word12), 0; }
// Rate adaptation's shared-table set-up under the link manager's name (recorded for the
// init-order test).
uint32_t ra_InitSharedTable(void* initMsg) {
  record("ra_InitSharedTable", word(initMsg));
  return ra_InitSharedTables(initMsg);
}
uint32_t ApBeacon_Init(void* initMsg) { return record("ApBeacon_Init", word(initMsg)), 0; }

uint32_t slmCoexMsgWlanEvent(uint32_t event, uint8_t bssIdx) { return record("slmCoexMsgWlanEvent", event, bssIdx), 0; }
void slmCoexChannelChangeInfo(uint8_t channel) { record("slmCoexChannelChangeInfo", channel); }
uint32_t mcc_IsStarted(void) { return slm_pending_steer.mccStarted; }
uint32_t mcc_ForceBssIdx(uint8_t bssIdx, uint8_t value) { return record("mcc_ForceBssIdx", bssIdx, value), 0; }
uint8_t mcc_GetCurrentSlotChannel(void) { return slm_pending_steer.mccSlotChannel; }
uint32_t mcc_StoreEdcaParams(uint8_t channel, const uint8_t*) { return record("mcc_StoreEdcaParams", channel), 0; }
uint32_t mcc_StoreCoexParams(uint8_t channel, uint8_t setting) {
  return record("mcc_StoreCoexParams", channel, setting), 0;
}
uint32_t mcc_ChannelSwitchAnnouncement(uint8_t bssIdx, uint16_t channel, uint16_t secondary, uint8_t otherBss) {
  return record("mcc_ChannelSwitchAnnouncement", bssIdx, channel, secondary, otherBss), 0;
}
uint32_t slmPwrSaveSubsystemDown(void) { return slm_pending_steer.subsystemDown; }
uint32_t slmRxWq_GetLastRssi(uint32_t* out) { return *out = slm_pending_steer.lastRssi, 0; }
uint32_t slmRxWq_GetRxPktCount(uint32_t* out) { return *out = slm_pending_steer.rxPktCount, 0; }
void WLANRxMgmtFrRt_Rx_Mgmt_Fr_Ind(void) { record("WLANRxMgmtFrRt_Rx_Mgmt_Fr_Ind"); }
void halMsg_SendDelBdInd(tHalMacContext*, void* job) {
  record("halMsg_SendDelBdInd");
  record_job(job);
}
// The cd20 and d0b thresholds of the first AGC map variant; cs20 and the fourth
// register are named when the AGC map gives its slots by name.
uint32_t slmDiagAgcAddr(uint32_t which) {
  constexpr uint32_t kAddr[4] = {0xfb013c50, 0xfb013d40, 0, 0};
  return which < 4 ? kAddr[which] : 0;
}
