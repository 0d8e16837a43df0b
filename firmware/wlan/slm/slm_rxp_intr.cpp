#include "slm_rxp_intr.h"

#include <cstring>
#include <initializer_list>

#include "dal_timer.h"
#include "dalsys.h"
#include "err.h"
#include "hal_debug.h"
#include "hal_context.h"
#include "hal_intr_regs.h"
#include "hal_rxp.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "pwrsave_links.h"
#include "pwrsave_lock.h"
#include "slm_common.h"
#include "slm_main.h"
#include "slm_mgmt_frame.h"
#include "slm_callees.h"
#include "wlan_log.h"

namespace {

constexpr char kLogSource[] = "slm_rxp_intr.cpp";
constexpr uint32_t kTimerVersion = 0x10001;
constexpr uint32_t kCallbackEventAttr = 0xA0;
constexpr uint8_t kWakeJob = 27, kWakeReasonElement = 15;
constexpr uint8_t kSetNone = 0, kSetBss = 1, kSetP2p = 2;

struct RxpSet {
  uint32_t tim, timClear, dtim, eid;
  const char* regFail[4];
  const char* deregFail[4];
};
const RxpSet kSets[2] = {
    {SLM_RXP_TIM_SET, SLM_RXP_TIM_CLEAR, SLM_RXP_DTIM, SLM_RXP_EID_BSS,
     {"Failed in Register RWLAN_IRQ_ECPU_RXP_BSS_EID0_PRESENT RxpIntr: (%x)",
      "Failed in Register RWLAN_IRQ_ECPU_RXP_BSS_EID1_PRESENT RxpIntr: (%x)",
      "Failed in Register RWLAN_IRQ_ECPU_RXP_BSS_EID0_ABSENT RxpIntr: (%x)",
      "Failed in Register RWLAN_IRQ_ECPU_RXP_BSS_EID1_ABSENT RxpIntr: (%x)"},
     {"Failed in De-Register RWLAN_IRQ_ECPU_RXP_BSS_EID0_PRESENT RxpIntr: (%x)",
      "Failed in De-Register RWLAN_IRQ_ECPU_RXP_BSS_EID1_PRESENT RxpIntr: (%x)",
      "Failed in De-Register RWLAN_IRQ_ECPU_RXP_BSS_EID0_ABSENT RxpIntr: (%x)",
      "Failed in De-Register RWLAN_IRQ_ECPU_RXP_BSS_EID1_ABESENT RxpIntr: (%x)"}},
    {SLM_RXP_P2P_TIM_SET, SLM_RXP_P2P_TIM_CLEAR, SLM_RXP_P2P_DTIM, SLM_RXP_EID_P2P,
     {"Failed in Register RWLAN_IRQ_ECPU_RXP_P2P_EID0_PRESENT RxpIntr: (%x)",
      "Failed in Register RWLAN_IRQ_ECPU_RXP_P2P_EID1_PRESENT RxpIntr: (%x)",
      "Failed in Register RWLAN_IRQ_ECPU_P2P_BSS_EID0_ABSENT RxpIntr: (%x)",
      "Failed in Register RWLAN_IRQ_ECPU_P2P_BSS_EID1_ABSENT RxpIntr: (%x)"},
     {"Failed in De-Register RWLAN_IRQ_ECPU_RXP_P2P_EID0_PRESENT RxpIntr: (%x)",
      "Failed in De-Register RWLAN_IRQ_ECPU_RXP_P2P_EID1_PRESENT RxpIntr: (%x)",
      "Failed in De-Register RWLAN_IRQ_ECPU_RXP_P2P_EID0_ABSENT RxpIntr: (%x)",
      "Failed in De-Register RWLAN_IRQ_ECPU_RXP_P2P_EID1_ABESENT RxpIntr: (%x)"}},
};
const tHalIntrCback kEidHandlers[4] = {slmIsrRxpEid0PresentHandler, slmIsrRxpEid1PresentHandler,
                                       slmIsrRxpEid0AbsentHandler, slmIsrRxpEid1AbsentHandler};

struct {
  DalDeviceHandle* timerDev;
  DALSYSEventHandle oomEvent;
  uint8_t set[SLM_NUM_BSS];  // the set registered for each BSS
} g_rxp;

uint32_t post_rxp_job(void* context, uint32_t source) {
  return PwrSaveUtility_PostRxpIntrIndJob ? PwrSaveUtility_PostRxpIntrIndJob(context, source) : 0;
}
uint32_t post_oom_job(void* context, uint32_t source) {
  return PwrSaveUtility_PostRxpSysOutOfMemoryJob ? PwrSaveUtility_PostRxpSysOutOfMemoryJob(context, source) : 0;
}

uint32_t reg(void* context, uint32_t source, uint32_t enable, tHalIntrCback cb, const char* failText) {
  halIntrClear(source);
  const uint32_t r = halRegisterIntrCback(context, source, 1, enable, cb);
  if (r) WLAN_LOG(WLAN_MODULE_SLM, 1, failText, r);
  return r;
}
void release(uint32_t source, const char* failText) {
  if (const uint32_t r = halDeRegisterIntrCback(nullptr, source, 1)) WLAN_LOG(WLAN_MODULE_SLM, 1, failText, r);
}

// The set a BSS's RXP context type selects: type 1 the BSS context, others the P2P one.
uint8_t set_for_type(const tHalBssEntry* bss) { return bss->tsfSlot == 1 ? kSetBss : kSetP2p; }

void register_set(const RxpSet& s, void* context, uint32_t eidEnable) {
  const char* kFail = "Failed in Register RxpIntr: (%x)";
  reg(context, s.tim, 1, post_rxp_job, kFail);
  reg(context, s.dtim, 1, post_rxp_job, kFail);
  reg(context, s.timClear, 1, s.tim == SLM_RXP_TIM_SET ? slmIsrRxpTimClear : slmIsrRxpP2pTimClear, kFail);
  for (uint32_t i = 0; i < 4; ++i) reg(context, s.eid + i, eidEnable, kEidHandlers[i], s.regFail[i]);
}
void release_set(const RxpSet& s) {
  const char* kFail = "Failed in De-Register RxpIntr: (%x)";
  release(s.tim, kFail);
  release(s.timClear, kFail);
  release(s.dtim, kFail);
  for (uint32_t i = 0; i < 4; ++i) release(s.eid + i, s.deregFail[i]);
}

// The set registered for the BSS, else the one its type selects.
uint8_t set_of(const tHalBssEntry* bss) {
  const uint8_t kept = bss->bssIdx < SLM_NUM_BSS ? g_rxp.set[bss->bssIdx] : kSetNone;
  return kept != kSetNone ? kept : set_for_type(bss);
}

// The entry checks of the handlers: false (and the handler's line) when the BSS is
// missing or not valid.
bool valid(const tHalBssEntry* bss, const char* unknown, const char* invalid) {
  if (!bss || bss->bssIdx >= SLM_NUM_BSS) {
    WLAN_LOG(WLAN_MODULE_SLM, 1, "%s", unknown);
    return false;
  }
  if (!(bss->flags & 1)) {
    WLAN_LOG(WLAN_MODULE_SLM, 1, "%s", invalid);
    return false;
  }
  return true;
}

void chip_up() {
  if (PwrSaveUtility_WlanChipPwrUp) PwrSaveUtility_WlanChipPwrUp();
}

// The element handlers' swap: this source off, its partner on (BSS or P2P context).
void swap(const tHalBssEntry* bss, uint32_t offset, uint32_t partner) {
  const uint8_t type = bss->tsfSlot;
  const uint32_t base = type == 1 ? SLM_RXP_EID_BSS : type == 3 ? SLM_RXP_EID_P2P : 0;
  if (!base) return;
  halIntrDisable(base + offset, 0, 0);
  halIntrEnable(base + partner, 0, 0);
}

void post_element_wake(const tHalBssEntry* bss) {
  uint8_t job[SLM_JOB_LEN] = {kWakeJob};
  job[4] = bss->bssIdx;
  job[5] = kWakeReasonElement;
  slmJobPost(job, 1);
}

uint8_t& element_state(const tHalBssEntry* bss) {
  return slmCommonGetBssPrivInfo(bss->bssIdx)->pwr.bcnFilterQuietState;
}

}  // namespace

void slmRxpJobSet(uint8_t* params, tHalBssEntry* bss, uint32_t source) {
  std::memcpy(params, &bss, sizeof bss);
  std::memcpy(params + 8, &source, 4);
}
void slmRxpJobGet(const uint8_t* params, tHalBssEntry** bss, uint32_t* source) {
  std::memcpy(bss, params, sizeof *bss);
  std::memcpy(source, params + 8, 4);
}

uint8_t slmRxpRegisteredSet(uint8_t bssIdx) { return bssIdx < SLM_NUM_BSS ? g_rxp.set[bssIdx] : kSetNone; }

uint32_t slmRxpInitInterrupts(void) {
  const char* kFail = "Failed in Register RxpIntr: (%x)";
  std::memset(g_rxp.set, 0, sizeof g_rxp.set);
  reg(nullptr, SLM_RXP_TIM_SET, 1, post_rxp_job, kFail);
  reg(nullptr, SLM_RXP_DTIM, 1, post_rxp_job, kFail);
  reg(nullptr, SLM_RXP_P2P_TIM_SET, 1, post_rxp_job, kFail);
  reg(nullptr, SLM_RXP_P2P_DTIM, 1, post_rxp_job, kFail);
  reg(nullptr, SLM_RXP_TIM_CLEAR, 1, slmIsrRxpTimClear, kFail);
  reg(nullptr, SLM_RXP_P2P_TIM_CLEAR, 1, slmIsrRxpP2pTimClear, kFail);
  reg(nullptr, SLM_RXP_OOM, 1, post_oom_job, kFail);
  if (!g_rxp.timerDev && DAL_DeviceAttachEx(nullptr, DALDEVICEID_TIMER, kTimerVersion, &g_rxp.timerDev) != DAL_SUCCESS) {
    g_rxp.timerDev = nullptr;
    WLAN_LOG(WLAN_MODULE_SLM, 1, "RxpIntr: Failed to attach DAL timer");
    return 0;
  }
  if (DALSYS_EventCreate(kCallbackEventAttr, &g_rxp.oomEvent, nullptr) != DAL_SUCCESS)
    ERR_FATAL_FILE(kLogSource, "slmRxpInitInterrupts: DALSYS_EventCreate RXPOOMIntEnabletimerfailure ", 0, 0, 0);
  if (DALSYS_SetupCallbackEvent(g_rxp.oomEvent, slmRxpOOMIntEnableTimeoutHandler, nullptr) != DAL_SUCCESS)
    ERR_FATAL_FILE(kLogSource, "slmRxpInitInterrupts: DALSYS_SetupCallbackEvent RXPOOMIntEnabletimerfailure ", 0, 0, 0);
  reg(nullptr, SLM_RXP_EOSP, 1, post_rxp_job, kFail);
  reg(nullptr, SLM_RXP_MORE_DATA_CLEAR, 0, slmIsrRxpMoreDataClear, kFail);
  reg(nullptr, SLM_RXP_A2_MISS, 0, post_rxp_job, kFail);
  return 0;
}

uint32_t slmRxpDeinitInterrupts(void) {
  const char* kFail = "Failed in De-Register RxpIntr: (%x)";
  for (uint32_t s : {SLM_RXP_TIM_SET, SLM_RXP_TIM_CLEAR, SLM_RXP_DTIM, SLM_RXP_OOM}) release(s, kFail);
  if (g_rxp.oomEvent) {
    if (g_rxp.timerDev) reinterpret_cast<const DalTimerInterface*>(g_rxp.timerDev->pVtbl)->UnRegister(g_rxp.timerDev, g_rxp.oomEvent);
    DALSYS_DestroyObject(g_rxp.oomEvent);
    g_rxp.oomEvent = nullptr;
  }
  for (uint32_t s : {SLM_RXP_P2P_TIM_SET, SLM_RXP_P2P_TIM_CLEAR, SLM_RXP_P2P_DTIM, SLM_RXP_EOSP,
                     SLM_RXP_MORE_DATA_CLEAR, SLM_RXP_A2_MISS})
    release(s, kFail);
  std::memset(g_rxp.set, 0, sizeof g_rxp.set);
  return 0;
}

void slmRxpRegisterBssIntr(tHalBssEntry* bss) {
  if (!bss || bss->bssIdx >= SLM_NUM_BSS) {
    WLAN_LOG(WLAN_MODULE_SLM, 1, "RxpIntr: Unknown Bss context");
    return;
  }
  const uint8_t set = set_for_type(bss);
  register_set(kSets[set - 1], bss, 0);
  g_rxp.set[bss->bssIdx] = set;
}

void slmRxpDeregisterBssIntr(tHalBssEntry* bss) {
  if (!bss || bss->bssIdx >= SLM_NUM_BSS) {
    WLAN_LOG(WLAN_MODULE_SLM, 1, "DeregRxpIntr: Unknown Bss context");
    return;
  }
  release_set(kSets[set_of(bss) - 1]);
  g_rxp.set[bss->bssIdx] = kSetNone;
}

void slmRxpResetBssIntr(tHalBssEntry* bss) {
  if (!bss || bss->bssIdx >= SLM_NUM_BSS) {
    WLAN_LOG(WLAN_MODULE_SLM, 1, "DeregRxpIntr: Unknown Bss context");
    return;
  }
  const RxpSet& s = kSets[set_of(bss) - 1];
  release_set(s);
  g_rxp.set[bss->bssIdx] = kSetNone;
  register_set(s, nullptr, 1);
}

uint32_t PwrSave_ReinitRxpIntrOnTsfChange(uint8_t exceptBssIdx) {
  const uint32_t token = PwrSaveUtility_EnterLock();
  for (uint8_t b = 0; b < SLM_NUM_BSS; ++b) {
    if (b == exceptBssIdx) continue;
    tHalBssEntry* bss = halBssTableGetBssInfo(b);
    if (!bss || !(bss->flags & 1) || g_rxp.set[b] == kSetNone) continue;
    const uint8_t want = set_for_type(bss);
    if (g_rxp.set[b] == want) continue;
    WLAN_LOG(WLAN_MODULE_SLM, 2, "BSS Tsf is changed, Reinitialze RXP interrupts");
    // The old set goes back to the defaults; the new one is taken from its defaults,
    // unless another BSS holds it (a source takes one registration at a time).
    bool held = false;
    for (uint8_t o = 0; o < SLM_NUM_BSS; ++o) held = held || (o != b && g_rxp.set[o] == want);
    slmRxpResetBssIntr(bss);
    if (held) continue;
    release_set(kSets[want - 1]);
    slmRxpRegisterBssIntr(bss);
  }
  PwrSaveUtility_ExitLock(token);
  return 0;
}

// --- Job 26 ------------------------------------------------------------------------------
void slmIsrRxpTimBitSet(tHalBssEntry* bss, uint32_t source) {
  if (!valid(bss, "TIM Intr Isr:Unknown Bss Ctxt", "TIM Intr Isr:Invalid Bss Indx")) return;
  // Woken for a TBTT only: the beacon's arrival goes into the early-wake history before
  // the power-up ends that mode.
  if (gPwrSaveGlobalCtx.bNtbttWake && PwrSaveBmps_RecordEarlyWake) {
    const PwrSaveBssPsInfo& p = slmCommonGetBssPrivInfo(bss->bssIdx)->pwr;
    PwrSaveBmps_RecordEarlyWake(bss, 0, static_cast<uint8_t>(p.uConsBcnMiss));
  }
  WLAN_LOG(WLAN_MODULE_SLM, 2, "slmIsrRxpTimBitSet : TIM INTR");
  const uint32_t token = PwrSaveUtility_EnterLock();
  chip_up();
  if (PwrSaveBmps_TimIntrHandler) PwrSaveBmps_TimIntrHandler(bss, source);
  PwrSaveUtility_ExitLock(token);
  slmCoexRxpIntrHandler(bss, 0);
}

void slmIsrRxpP2pTimBitSet(tHalBssEntry* bss, uint32_t source) {
  if (!valid(bss, "IsrRxpP2pTimBit:Unknown Bss Ctxt", "IsrRxpP2pTimBit:Invalid Bss Indx")) return;
  chip_up();
  if (PwrSaveBmps_TimIntrHandler) PwrSaveBmps_TimIntrHandler(bss, source);
  slmCoexRxpIntrHandler(bss, 3);
}

namespace {
void dtim_bit_set(tHalBssEntry* bss, uint32_t source, bool p2p) {
  if (!valid(bss, "IsrRxpDtimBit:Unknown Bss Ctxt", "IsrRxpDtimBit:Invalid Bss Indx")) return;
  if (!p2p) {
    const PwrSaveBssPsInfo& p = slmCommonGetBssPrivInfo(bss->bssIdx)->pwr;
    if (p.uBssPsFlags & BSS_PS_BMPS) {
      // Group frames the hardware filters for a sleeping host: nothing to wake for.
      if (PwrSaveBmps_IsDtimCheckAllowed && PwrSaveBmps_IsDtimCheckAllowed(bss)) {
        halIntrClear(source);
        return;
      }
      if (PwrSaveUtility_RestoreRxpTimRegs) {
        PwrSaveUtility_RestoreRxpTimRegs();
      }
    }
    WLAN_LOG(WLAN_MODULE_SLM, 2, "slmIsrRxpDtimBitSet : DTIM1 INTR");
  }
  chip_up();
  if (PwrSaveBmps_DtimIntrHandler) PwrSaveBmps_DtimIntrHandler(bss);
  slmCoexRxpIntrHandler(bss, p2p ? 5 : 2);
}
}  // namespace

void slmIsrRxpDtimBitSet(tHalBssEntry* bss, uint32_t source) { dtim_bit_set(bss, source, false); }
void slmIsrRxpP2pDtimBitSet(tHalBssEntry* bss, uint32_t source) { dtim_bit_set(bss, source, true); }

void slmIsrRxpEosp(tHalBssEntry* bss, uint32_t) {
  chip_up();
  if (valid(bss, "IsrRxpEosp:Unknown Bss Ctxt", "IsrRxpEosp:Invalid Bss Indx") && PwrSaveBmps_EospIntrHandler)
    PwrSaveBmps_EospIntrHandler(bss);
}

void slmIsrRxpA2Miss(tHalBssEntry* bss, uint32_t source) {
  chip_up();
  if (valid(bss, "IsrRxpA2miss:Unknown Bss Ctxt", "IsrRxpA2miss:Invalid Bss Indx"))
    WLAN_LOG(WLAN_MODULE_SLM, 2, "slmIsrRxpA2Miss: Interrupt(%d)", source);
}

uint32_t slmRxpIntrIndJob(void* params) {
  tHalBssEntry* bss = nullptr;
  uint32_t source = 0;
  slmRxpJobGet(static_cast<const uint8_t*>(params), &bss, &source);
  switch (source) {
    case SLM_RXP_TIM_SET: slmIsrRxpTimBitSet(bss, source); break;
    case SLM_RXP_P2P_TIM_SET: slmIsrRxpP2pTimBitSet(bss, source); break;
    case SLM_RXP_DTIM: slmIsrRxpDtimBitSet(bss, source); break;
    case SLM_RXP_P2P_DTIM: slmIsrRxpP2pDtimBitSet(bss, source); break;
    case SLM_RXP_EOSP: slmIsrRxpEosp(bss, source); break;
    case SLM_RXP_A2_MISS: slmIsrRxpA2Miss(bss, source); break;
    default:
      WLAN_LOG(WLAN_MODULE_SLM, 1, "Unknown Int Src (%d)", source);
      return 0;
  }
  halIntrClear(source);
  return 0;
}

uint32_t slmIsrRxpTimClear(void* context, uint32_t source) {
  tHalBssEntry* bss = static_cast<tHalBssEntry*>(context);
  if (PwrSaveBmps_TimClearIntrHandler) PwrSaveBmps_TimClearIntrHandler(bss, source);
  slmCoexRxpIntrHandler(bss, 1);
  halIntrClear(source);
  return 0;
}

uint32_t slmIsrRxpP2pTimClear(void* context, uint32_t source) {
  tHalBssEntry* bss = static_cast<tHalBssEntry*>(context);
  if (valid(bss, "IsrRxptimClear:Unknown Bss Ctxt", "IsrRxpp2ptimclear:Invalid Bss Indx")) {
    if (PwrSaveBmps_TimClearIntrHandler) PwrSaveBmps_TimClearIntrHandler(bss, source);
    slmCoexRxpIntrHandler(bss, 4);
  }
  halIntrClear(source);
  return 0;
}

// The engine does nothing more when the More Data bit clears.
uint32_t slmIsrRxpMoreDataClear(void* context, uint32_t source) {
  valid(static_cast<tHalBssEntry*>(context), "IsrRxpMoreDataClear:Unknown Bss Ctxt", "IsrRxpMoreDataClr:Invalid Bss Indx");
  halIntrClear(source);
  return 0;
}

uint32_t slmIsrRxpEid0PresentHandler(void* context, uint32_t source) {
  halIntrClear(source);
  tHalBssEntry* bss = static_cast<tHalBssEntry*>(context);
  if (!valid(bss, "EID 0 Present Isr:Unknown Bss Ctxt", "EID 0 Present Isr:Invalid Bss Indx")) return 0;
  swap(bss, 0, 2);
  WLAN_LOG(WLAN_MODULE_SLM, 2, "HW IE Parsing: CH SW IE Present Interrupt received \r\n");
  element_state(bss) |= 1;
  if (slmConfigureFwToFilterAllBcns) slmConfigureFwToFilterAllBcns(bss);
  post_element_wake(bss);
  return 0;
}

uint32_t slmIsrRxpEid1PresentHandler(void* context, uint32_t source) {
  halIntrClear(source);
  tHalBssEntry* bss = static_cast<tHalBssEntry*>(context);
  if (!valid(bss, "EID 1 Present Isr:Unknown Bss Ctxt", "EID 1 Present Isr:Invalid Bss Indx")) return 0;
  swap(bss, 1, 3);
  WLAN_LOG(WLAN_MODULE_SLM, 2, "HW Quiet IE Parsing");
  uint8_t quiet[6] = {};
  halRxp_GetQuietIe(halGetMacContext(), bss, quiet);
  slmQuietStart(bss, quiet);
  element_state(bss) |= 2;
  post_element_wake(bss);
  return 0;
}

uint32_t slmIsrRxpEid0AbsentHandler(void* context, uint32_t source) {
  halIntrClear(source);
  tHalBssEntry* bss = static_cast<tHalBssEntry*>(context);
  if (!valid(bss, "EID 0 Absent Isr:Unknown Bss Ctxt", "EID 0 Absent Isr:Invalid Bss Indx")) return 0;
  swap(bss, 2, 0);
  WLAN_LOG(WLAN_MODULE_SLM, 2, "HW IE Parsing: CH SW IE Absent Interrupt received \r\n");
  element_state(bss) &= static_cast<uint8_t>(~1u);
  if (slmResetBeaconFilterConfiguration) slmResetBeaconFilterConfiguration(bss);
  post_element_wake(bss);
  return 0;
}

uint32_t slmIsrRxpEid1AbsentHandler(void* context, uint32_t source) {
  halIntrClear(source);
  tHalBssEntry* bss = static_cast<tHalBssEntry*>(context);
  if (!valid(bss, "EID 1 Absent Isr:Unknown Bss Ctxt", "EID 1 Absent Isr:Invalid Bss Indx")) return 0;
  swap(bss, 3, 1);
  WLAN_LOG(WLAN_MODULE_SLM, 2, "HW IE Parsing: Quiet IE absent Interrupt received \r\n");
  element_state(bss) &= static_cast<uint8_t>(~2u);
  slmQuietStop(bss->bssIdx);
  post_element_wake(bss);
  return 0;
}

// --- The quiet period of the quiet element ----------------------------------------------
void slmQuietStart(tHalBssEntry* bss, const uint8_t* quiet) {
  if (!bss || !quiet) return;
  slmQuietElement q{};
  q.count = quiet[0];
  q.period = quiet[1];
  q.duration = static_cast<uint16_t>(quiet[2] | quiet[3] << 8);
  q.offset = static_cast<uint16_t>(quiet[4] | quiet[5] << 8);
  Common_ProcessQuietElement(bss, &q);
}

void slmQuietStop(uint8_t bssIdx) {
  if (bssIdx >= SLM_NUM_BSS) return;
  Common_StopQuietProcessing(halBssTableGetBssInfo(bssIdx));
}

// --- Job 49 and the re-enable timer ---------------------------------------------------------
uint32_t slmRxpSysOutOfMemoryJob(void* params) {
  tHalBssEntry* bss = nullptr;
  uint32_t source = 0;
  slmRxpJobGet(static_cast<const uint8_t*>(params), &bss, &source);
  halDebug_DumpRegs();
  halDebug_DumpWqs();
  chip_up();
  if (PwrSave_RegulateTrafficIntrHandler) PwrSave_RegulateTrafficIntrHandler(bss, source);
  halIntrClear(source);
  if (g_rxp.oomEvent && g_rxp.timerDev) {
    const auto* timer = reinterpret_cast<const DalTimerInterface*>(g_rxp.timerDev->pVtbl);
    if (timer->Register(g_rxp.timerDev, g_rxp.oomEvent, SLM_RXP_OOM_REARM_US) != DAL_SUCCESS)
      ERR_FATAL_FILE(kLogSource, "slmRxpSysOutOfMemoryJob: RXP_OOMTimerHandle cannot be registered ", 0, 0, 0);
  }
  return 0;
}

void slmRxpOOMIntEnableTimeoutHandler(void*) {
  if (g_rxp.timerDev && g_rxp.oomEvent)
    reinterpret_cast<const DalTimerInterface*>(g_rxp.timerDev->pVtbl)->UnRegister(g_rxp.timerDev, g_rxp.oomEvent);
  halIntrEnable(SLM_RXP_OOM, 0, 0);
}
