// The receive processor's beacon and out-of-memory interrupts as power save sees
// them, in interrupt context: which TIM, DTIM, end-of-service-period and
// address-2-miss events are worth waking the firmware for (SLM job 26, with the
// broadcast window opened at a DTIM of a dozing BSS), and the out-of-memory event
// handed to the traffic regulation (SLM job 49).
#include <cstring>

#include "cli_log.h"
#include "hal_debug.h"
#include "hal_intr_regs.h"
#include "hal_ps.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "pwrsave_engine.h"
#include "pwrsave_lock.h"
#include "slm_coex.h"
#include "slm_common.h"
#include "slm_link.h"
#include "slm_main.h"
#include "slm_mcc.h"
#include "slm_callees.h"
#include "slm_rxp_intr.h"

namespace {

constexpr uint32_t kLog = 4;
constexpr uint32_t kSessionMcc = 2;
constexpr uint32_t kDtimArmed = 1u << 23;

bool is_dtim(uint32_t source) { return source == SLM_RXP_DTIM || source == SLM_RXP_P2P_DTIM; }
bool is_tim(uint32_t source) { return source == SLM_RXP_TIM_SET || source == SLM_RXP_P2P_TIM_SET; }

void post(uint8_t type, void* context, uint32_t source) {
  uint8_t job[SLM_JOB_LEN] = {type};
  slmRxpJobSet(job + 4, static_cast<tHalBssEntry*>(context), source);
  slmJobPost(job, 1);
}

}  // namespace

uint32_t PwrSaveUtility_IsAnyStaBssInPs(void) {
  for (uint8_t b = 0; b < SLM_NUM_BSS; ++b) {
    const tHalBssEntry* bss = halBssTableGetBssInfo(b);
    if (bss && (bss->flags & 1) && PwrSave_IsStaRole(bss->systemRole) &&
        (PwrSave_GetBssPsInfo(b)->uBssPsFlags & BSS_PS_BMPS))
      return 1;
  }
  return 0;
}

uint32_t PwrSaveUtility_PostRxpIntrIndJob(void* context, uint32_t source) {
  tHalBssEntry* bss = static_cast<tHalBssEntry*>(context);
  if (!bss || bss->bssIdx >= SLM_NUM_BSS) {
    cliLogPrintf(kLog, 0, "PwrSaveUtility_PostRxpIntrIndJob: Unknown Bss Ctxt");
  } else if (!(bss->flags & 1)) {
    cliLogPrintf(kLog, 0, "PwrSaveUtility_PostRxpIntrIndJob: Invalid Bss Indx");
  } else if (bss->psParams.cfg71Value & 1) {
    if (is_dtim(source) && PwrSaveUtility_IsAnyStaBssInPs()) {
      slmCommonBssPrivInfo* rec = slmCommonGetBssPrivInfo(bss->bssIdx);
      if (PwrSaveBmps_IsDtimCheckAllowed(bss)) {
        // The hardware filters the group frames the host would not take.
      } else if (!rec) {
        cliLogPrintf(kLog, 0, "PwrSaveUtility_PostRxpIntrIndJob: pBssPriv is NULL");
      } else if (rec->pwr.uBssPsCtrl & kDtimArmed) {
        PwrSaveBssPsInfo& p = rec->pwr;
        PwrSaveUtility_RestoreRxpTimRegs();
        if (!(p.uBssPsFlags & BSS_PS_BMPS)) {
          post(SLM_JOB_RXP_INTR, bss, source);
        } else if (p.bmpsState == BMPS_STATE_DOZE && !(gPwrSaveGlobalCtx.uPsFlags & PS_FLAG_LINK_LOSS)) {
          p.bBcastPending = 1;
          if (bss->ucSessionId != kSessionMcc || p.bMccPaused == 0)
            CorexTimer_Start(&p.bdataTimer, static_cast<uint8_t>(bss->psParams.earlyWakeWord >> 18), 0, 1, 0,
                             PwrSaveBmps_BcastDataReceptionTimeoutHandler, bss);
          post(SLM_JOB_RXP_INTR, bss, source);
        }
      }
    } else if (PwrSaveUtility_IsAnyStaBssInPs() || slmCoexIsActiveForCurrentSession()) {
      post(SLM_JOB_RXP_INTR, bss, source);
    } else {
      if (is_tim(source) && !mcc_IsStarted()) slmCommonTimIntrHandler(bss, source);
      post(SLM_JOB_RXP_INTR, bss, source);
    }
  }
  halIntrClear(source);
  return 0;
}

uint32_t PwrSaveUtility_PostRxpSysOutOfMemoryJob(void* context, uint32_t source) {
  cliLogPrintf(kLog, 0, "RXP System Out Of Memory");
  halDebug_RxpOomSnapshot();
  if (gPwrSaveGlobalCtx.uPsFlags & PS_FLAG_REGULATE_INTR)
    post(SLM_JOB_RXP_OOM, context, source);
  else
    cliLogPrintf(kLog, 0, "disabling RWLAN_IRQ_ECPU_RXP_SYSTEM_OUT_OF_MEMORY Interrupt");
  halIntrClear(source);
  halIntrDisable(source, 0, 0);
  return 0;
}
