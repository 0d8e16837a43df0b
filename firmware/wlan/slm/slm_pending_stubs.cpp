// Temporary versions of the link manager's later callees (see slm_pending_stubs.h).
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

uint32_t slm_pending_count(const char* name, uint32_t from) {
  uint32_t n = 0;
  for (uint32_t i = from; i < slm_pending_calls.count && i < SLM_PENDING_KEPT; ++i)
    n += std::strcmp(slm_pending_calls.calls[i].name, name) == 0;
  return n;
}
const SlmPendingCall* slm_pending_last(const char* name) {
  for (uint32_t i = slm_pending_calls.count < SLM_PENDING_KEPT ? slm_pending_calls.count : SLM_PENDING_KEPT; i-- > 0;)
    if (std::strcmp(slm_pending_calls.calls[i].name, name) == 0) return &slm_pending_calls.calls[i];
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
#undef SLM_PENDING_BSS

uint32_t slmPmDeferQueue_Init(uint32_t corexInit) { return record("slmPmDeferQueue_Init", corexInit), 0; }
uint32_t PwrSave_Init(uint32_t word16, uint32_t word12) { return record("PwrSave_Init", word16, word12), 0; }
uint32_t ra_InitSharedTable(void* initMsg) { return record("ra_InitSharedTable", word(initMsg)), 0; }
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
