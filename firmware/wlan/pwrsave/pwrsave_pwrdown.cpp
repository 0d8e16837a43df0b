// Chip power-down requests, the deferred completions of BMPS enter, exit and
// suspend, and the FW status message to the HAL. Power-down itself always runs
// later in a job on the "MTP" workloop; a request only posts that job.
#include <cstring>
#include <initializer_list>

#include "cli_log.h"
#include "hal_feat_caps.h"
#include "pwrsave_rssi_mon.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "hal_internal.h"
#include "pwrsave_engine.h"
#include "pwrsave_lock.h"
#include "slm_coex.h"
#include "pwrsave_rxframes.h"
#include "pwrsave_timer.h"
#include "slm_common.h"
#include "slm_link.h"
#include "slm_main.h"
#include "slm_callees.h"
#include "slm_pm_frm.h"
#include "wlan_log.h"

namespace {

constexpr char kLogSource[] = "pwrsave_pwrdown.cpp";
constexpr uint32_t kFeatLinkMon = 8;
constexpr uint32_t kWowlConnLossWake = 1u << 16;

uint32_t post_job_type(uint8_t type, uint8_t byte4 = 0) {
  uint8_t job[SLM_JOB_LEN] = {type};
  job[4] = byte4;
  return slmJobPost(job, 1);
}

// Posts a deferred completion and clears its pending flag when the post succeeds.
bool post_deferred(PwrSaveDeferredJob& d) {
  if (slmJobPost(d.job, 1) != 0) return false;
  d.pending = 0;
  return true;
}

void unregister_bss_timers(uint8_t bssIdx) {
  PwrSaveBssTimers* t = PwrSave_GetBssTimers(bssIdx);
  if (!t) return;
  PwrSave_PmTimerUnregister(&t->ntbtt);
  for (PwrSaveDalTimer* d : {&t->keepAlive1, &t->keepAlive2, &t->hbUdpGenerate, &t->hbTcpGenerate, &t->hbUdpTimeout,
                             &t->hbTcpTimeout})
    PwrSave_NtbttTimerUnregister(d);
}

}  // namespace

void PwrSaveUtility_RequestPwrDown(void) {
  PwrSaveGlobalCtx& g = gPwrSaveGlobalCtx;
  const uint32_t token = PwrSaveUtility_EnterLock();
  if (g.uPsFlags2 & PS_FLAG2_IMPS) {
    post_job_type(PWRSAVE_JOB_IMPS_PWRDOWN);  // the IMPS job copes with repeated posts
  } else if (PwrSave_IsPwrDownAllowed() && g.uPwrDownStep == 0) {
    // The step is set before the post: the job may run as soon as it is queued.
    g.uPwrDownStep = PWRSAVE_PWRDOWN_REQUESTED;
    if (post_job_type(PWRSAVE_JOB_BMPS_PWRDOWN) == 0) {
      g.uPwrDownRefusalCnt = 0;
    } else {
      g.uPwrDownStep = 0;
    }
  } else if (++g.uPwrDownRefusalCnt >= PWRSAVE_REFUSALS_PER_REPORT) {
    g.uPwrDownRefusalCnt = 0;
    Common_PostSendDebugInfoJob(PWRSAVE_DEBUG_INFO_REFUSALS, g.uPwrDownRefusal);
  }
  PwrSaveUtility_ExitLock(token);
}

void PwrSaveUtility_RequestNtbttPwrDown(uint8_t bssIdx) {
  const uint8_t active = slmCoex_getActiveSessionBssIdx();
  if (active < SLM_NUM_BSS) {
    const slmCoexBssRecord* c = slmCoexGetBssRecord(active);
    if (c && c->state == 1 && c->bmps == 0) return;  // coexistence keeps the chip up
  }
  const uint32_t token = PwrSaveUtility_EnterLock();
  post_job_type(PWRSAVE_JOB_NTBTT_PWRDOWN, bssIdx);
  PwrSaveUtility_ExitLock(token);
}

void PwrSaveUtility_BmpsEnterDeferredPost(uint32_t txOk, const tHalBssEntry* bss) {
  cliLogPrintf(4, 2, "BMPS ENTER DEFERRED POST");
  PwrSaveBssPsInfo* p = bss ? PwrSave_GetBssPsInfo(bss->bssIdx) : nullptr;
  if (!p) return;
  hal_bytes::st32(p->enterJob.job + PWRSAVE_JOB_STATUS_OFFSET, txOk == 1 ? 0 : 1);
  slmCoexBssRecord* coex = slmCoexGetBssRecord(bss->bssIdx);
  if (coex) coex->bmps = 0;
  auto* entry = const_cast<tHalBssEntry*>(bss);
  if (txOk) {
    if (halMsg_GetHostWlanFeatCaps(kFeatLinkMon)) {
      RssiMonTmrStop(entry);
      PeerLinkMonStop(entry);
    }
    if (post_deferred(p->enterJob)) PwrSaveUtility_RequestPwrDown();
    return;
  }
  // The PM1 NULL failed: the BSS stays awake.
  if (!slmCoexIsActiveForCurrentSession()) slmPmUpdateStaPmState(0, bss->selfStaIdx, bss->peerStaIdx);
  if (coex) coex->bmps = 0;
  unregister_bss_timers(bss->bssIdx);
  CorexTimer_Stop(&p->bcnRxTimer);
  CorexTimer_Stop(&p->bcnFilterTimer);
  p->uBssPsFlags &= ~BSS_PS_BMPS;
  if (bss->psParams.uPsFeatures & PS_FEAT_KEEP_ALIVE) StartStaKeepAliveTimer(entry);
  gPwrSaveGlobalCtx.uPsFlags |= PS_FLAG_LINK_LOSS;
  post_deferred(p->enterJob);
}

void PwrSaveUtility_BmpsExitDeferredPost(uint32_t txOk, const tHalBssEntry* bss) {
  cliLogPrintf(4, 2, "BMPS EXIT DEFERRED POST");
  PwrSaveBssPsInfo* p = bss ? PwrSave_GetBssPsInfo(bss->bssIdx) : nullptr;
  if (!p) return;
  hal_bytes::st32(p->exitJob.job + PWRSAVE_JOB_STATUS_OFFSET, txOk == 1 ? 0 : 1);
  post_deferred(p->exitJob);
}

void PwrSaveUtility_BmpsSuspendDeferredPost(uint32_t txOk) {
  PwrSaveGlobalCtx& g = gPwrSaveGlobalCtx;
  uint8_t* status = g.suspendJob.job + PWRSAVE_SUSPEND_JOB_STATUS_OFFSET;
  if (hal_bytes::ld32(status) == 0) {  // a failure already recorded stays
    if (g.uPsFlags2 & PS_FLAG2_FORCED_TX_COMPL) {
      WLAN_LOG(WLAN_MODULE_SLM, 2, "ForcedTxCompl Status to SUCCESS");
      txOk = 1;
    }
    hal_bytes::st32(status, txOk == 1 ? 0 : 1);
  }
  for (uint8_t b = 0; b < SLM_NUM_BSS; ++b) {
    const tHalBssEntry* bss = halBssTableGetBssInfo(b);
    if (!bss || !(bss->flags & 1) || !PwrSave_IsStaRole(bss->systemRole)) continue;
    const uint32_t f = PwrSave_GetBssPsInfo(b)->uBssPsFlags;
    if ((f & BSS_PS_BMPS) && (f & BSS_PS_SCAN_PM1)) return;  // the last completion posts
  }
  cliLogPrintf(4, 2, "BMPS SUSPEND DEFERRED POST");
  post_deferred(g.suspendJob);
}

void PwrSaveUtility_SendFwStatusMsg(uint32_t event, const uint32_t* payload, uint8_t bssIdx) {
  if (event == PWRSAVE_FW_STATUS_LINK_LOST) {
    tHalBssEntry* bss = halBssTableGetBssInfo(bssIdx);
    const uint32_t wowl = bss ? bss->psParams.uPsFeatures : 0;
    if (wowl & kWowlConnLossWake) {
      PwrSave_WOWLIndication(PWRSAVE_WAKE_REASON_LINK, PWRSAVE_WAKE_ARG_BCN_LOSS, nullptr, 0, bss);
    } else if (wowl & PS_FEAT_WOWL) {
      return;  // wake-on-WLAN is on and link loss does not wake the host
    }
  }
  uint8_t job[SLM_JOB_LEN];
  PwrSaveUtility_BuildFwStatusJob(job, event, payload, bssIdx, gPwrSaveGlobalCtx.uFwStatusSeqNum++);
  slmJobPost(job, 1);
}

uint32_t PwrSaveUtility_BuildFwStatusJob(uint8_t* job, uint32_t event, const uint32_t* payload, uint8_t bssIdx,
                                         uint16_t seq) {
  std::memset(job, 0, SLM_JOB_LEN);
  job[0] = PWRSAVE_JOB_FORWARD;
  uint8_t* m = job + 4;
  const uint32_t len = payload ? PWRSAVE_FW_STATUS_PAYLOAD_LEN : PWRSAVE_FW_STATUS_LEN;
  hal_bytes::st16(m, PWRSAVE_FW_STATUS_MSG);
  hal_bytes::st16(m + 2, static_cast<uint16_t>(len));
  hal_bytes::st32(m + 4, seq);
  hal_bytes::st32(m + 8, event);
  m[12] = bssIdx;
  if (payload) std::memcpy(m + 16, payload, 9 * sizeof(uint32_t));
  return len;
}
