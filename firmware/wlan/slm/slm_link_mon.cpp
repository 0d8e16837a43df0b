// Peer link monitor, keep-alive, TIM in full power and the link indications: see
// slm_link.h.
#include "slm_link.h"

#include <cstring>

#include "hal_core.h"
#include "hal_feat_caps.h"
#include "hal_internal.h"
#include "hal_msg.h"
#include "hal_slm_if.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "pwrsave_links.h"
#include "slm_common.h"
#include "slm_main.h"
#include "slm_callees.h"
#include "slm_pm_frm.h"
#include "wlan_log.h"
#include "wlan_pal.h"

namespace {
constexpr char kLogSource[] = "slm_link_mon.cpp";
constexpr uint32_t kFeatLinkMon = 8;

bool feature() { return halMsg_GetHostWlanFeatCaps(kFeatLinkMon) != 0; }
bool bss_valid(const tHalBssEntry* bss) { return bss->flags & 1; }
slmCommonBssPrivInfo& rec_of(const tHalBssEntry* bss) { return *slmCommonGetBssPrivInfo(bss->bssIdx); }
// The common checks; false (logged) for a missing or invalid entry.
bool check(const tHalBssEntry* bss, const char* op) {
  if (!bss || bss->bssIdx >= SLM_NUM_BSS) {
    WLAN_LOG(WLAN_MODULE_SLM, 1, "%s: Unknown Bss Ctxt", op);
    return false;
  }
  if (!bss_valid(bss)) {
    WLAN_LOG(WLAN_MODULE_SLM, 1, "%s: Invalid Bss Indx", op);
    return false;
  }
  return true;
}
uint32_t full_period(const tHalBssEntry* bss) { return uint32_t{bss->beaconInterval} * rec_of(bss).maxMissedBeacons; }
void start_timer(tHalBssEntry* bss, uint32_t period) {
  CorexTimer_Start(&rec_of(bss).linkMonTimer, period, 0, 0, 0, Common_PostPeerLinkMonJob, bss);
}
bool pausable(const tHalBssEntry* bss) {
  return bss && bss->bssIdx < SLM_NUM_BSS && bss_valid(bss) && (bss->halBssPersona == 2 || bss->systemRole == 3) &&
         (rec_of(bss).linkMonFlags & SLM_LINK_MON_RUNNING);
}
}  // namespace

uint16_t slmFw2HostSerial;
uint32_t slmDebugInfoLastTicks;
uint32_t slmTimNullFramesSent;

uint32_t PeerLinkMonStart(tHalBssEntry* bss) {
  if (!feature() || !check(bss, "PeerLinkMonStart")) return 0;
  slmCommonBssPrivInfo& rec = rec_of(bss);
  slmCommonIntrLock();
  if (rec.maxMissedBeacons == 0) {
    WLAN_LOG(WLAN_MODULE_SLM, 1, "StartLinkMonTmr: MaxMissBeacon is Zero!");
  } else {
    start_timer(bss, full_period(bss));
    rec.linkMonFlags |= SLM_LINK_MON_RUNNING;
    WLAN_LOG(WLAN_MODULE_SLM, 2, "StartLinkMonitor BssIdx %d", bss->bssIdx);
  }
  slmCommonIntrUnlock();
  return 0;
}

uint32_t PeerLinkMonStop(tHalBssEntry* bss) {
  if (!feature() || !check(bss, "PeerLinkMonStop")) return 0;
  slmCommonBssPrivInfo& rec = rec_of(bss);
  slmCommonIntrLock();
  CorexTimer_Stop(&rec.linkMonTimer);
  rec.linkMonFlags &= ~SLM_LINK_MON_RUNNING;
  rec.linkMonWord &= 1u << 30;
  WLAN_LOG(WLAN_MODULE_SLM, 2, "StopLinkMonitor BssIdx %d", bss->bssIdx);
  slmCommonIntrUnlock();
  return 0;
}

uint32_t PeerLinkMonReset(tHalBssEntry* bss) {
  if (!feature() || !check(bss, "PeerLinkMonReset")) return 0;
  slmCommonBssPrivInfo& rec = rec_of(bss);
  slmCommonIntrLock();
  CorexTimer_Stop(&rec.linkMonTimer);
  const uint32_t period = full_period(bss);
  if (rec.linkMonWord & SLM_LINK_MON_PAUSED) {
    rec.linkMonWord = (rec.linkMonWord & ~SLM_LINK_MON_TIME) | (period & SLM_LINK_MON_TIME);
  } else if (rec.maxMissedBeacons) {
    start_timer(bss, period);
  }
  WLAN_LOG(WLAN_MODULE_SLM, 4, "ResetLinkMonitor BssIdx %d", bss->bssIdx);
  slmCommonIntrUnlock();
  return 0;
}

void PeerLinkMonPause(tHalBssEntry* bss) {
  if (!feature() || !pausable(bss)) return;
  slmCommonBssPrivInfo& rec = rec_of(bss);
  slmCommonIntrLock();
  if (rec.linkMonWord & SLM_LINK_MON_PAUSED) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "Already timer got paused...");
  } else {
    const uint32_t left = rec.linkMonTimer.active ? CorexTimer_GetRemaining(&rec.linkMonTimer) : 0;
    rec.linkMonWord = (rec.linkMonWord & (1u << 30)) | SLM_LINK_MON_PAUSED | (left & SLM_LINK_MON_TIME);
    CorexTimer_Stop(&rec.linkMonTimer);
    WLAN_LOG(WLAN_MODULE_SLM, 2, "PauseLinkMonitor BssIdx %d Cnt %d", bss->bssIdx, left);
  }
  slmCommonIntrUnlock();
}

void PeerLinkMonResume(tHalBssEntry* bss) {
  if (!feature() || !pausable(bss)) return;
  slmCommonBssPrivInfo& rec = rec_of(bss);
  slmCommonIntrLock();
  if (!(rec.linkMonWord & SLM_LINK_MON_PAUSED)) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "Already timer got started Hence ignore..");
    slmCommonIntrUnlock();
    return;
  }
  const uint32_t left = rec.linkMonWord & SLM_LINK_MON_TIME;
  rec.linkMonWord &= ~SLM_LINK_MON_PAUSED;
  if (left) {
    start_timer(bss, left);
  } else {
    Common_PostPeerLinkMonJob(bss);
  }
  WLAN_LOG(WLAN_MODULE_SLM, 2, "ResumeLinkMonitor BssIdx %d Exp %d", bss->bssIdx, left);
  slmCommonIntrUnlock();
}

void PeerLinkMonPauseAll(void) {
  for (uint8_t b = 0; b < SLM_NUM_BSS; ++b) PeerLinkMonPause(halBssTableGetBssInfo(b));
}
void PeerLinkMonResumeAll(void) {
  for (uint8_t b = 0; b < SLM_NUM_BSS; ++b) PeerLinkMonResume(halBssTableGetBssInfo(b));
}

void Common_PauseResumeLinkMonitor(uint8_t bssIdx, uint32_t resume) {
  if (bssIdx >= SLM_NUM_BSS) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "Invalid Bssidx\n");
    return;
  }
  tHalBssEntry* bss = halBssTableGetBssInfo(bssIdx);
  if (!bss || !bss_valid(bss)) return;
  const uint8_t persona = bss->halBssPersona;
  if (persona != 0 && persona != 2) return;
  if (resume) {
    WLAN_LOG(WLAN_MODULE_SLM, 4, "Resume the timer for the Bss:%d Persona:%d", bssIdx, persona);
    PeerLinkMonResume(bss);
  } else {
    WLAN_LOG(WLAN_MODULE_SLM, 4, "Pause the timer for the Bss:%d Persona:%d", bssIdx, persona);
    PeerLinkMonPause(bss);
  }
}

void PeerLinkMonAdjust(uint8_t maxMissedBeacons) {
  if (!feature()) return;
  slmCommonIntrLock();
  for (uint8_t b = 0; b < SLM_NUM_BSS; ++b) {
    tHalBssEntry* bss = halBssTableGetBssInfo(b);
    if (!bss || !bss_valid(bss) || !(bss->halBssPersona == 2 || bss->systemRole == 3)) continue;
    if (!PwrSave_IsBssPwrActive(b)) continue;
    PeerLinkMonStop(bss);
    rec_of(bss).maxMissedBeacons = maxMissedBeacons;
    if (maxMissedBeacons) PeerLinkMonStart(bss);
  }
  WLAN_LOG(WLAN_MODULE_SLM, 2, "AdjustLinkMonitor MaxMissBeacon %d", maxMissedBeacons);
  slmCommonIntrUnlock();
}

void Common_PostPeerLinkMonJob(void* arg) {
  tHalBssEntry* bss = static_cast<tHalBssEntry*>(arg);
  if (!bss || bss->bssIdx >= SLM_NUM_BSS) return;
  if (!(rec_of(bss).halRecord[SLM_BSS_REC_ASSOCIATED] & 1)) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: wlanState not associated!!!", "Common_PostPeerLinkMonJob");
    return;
  }
  uint8_t job[SLM_JOB_LEN] = {SLM_JOB_PEER_LINK_MON};
  job[4] = bss->bssIdx;
  if (slmJobPost(job, 1) != 0) {
    WLAN_LOG(WLAN_MODULE_SLM, 1, "Posting LinkMon Job Failed");
    // The loss would never be reported with the monitor left expired: run the
    // full period again so that the next expiry reports it.
    PeerLinkMonReset(bss);
  }
}

uint32_t PeerLinkMonHdlr(void* params) {
  const uint8_t bssIdx = static_cast<const uint8_t*>(params)[0];
  if (bssIdx >= SLM_NUM_BSS) {
    WLAN_LOG(WLAN_MODULE_SLM, 1, "PeerLinkMonHdlr: Unknown Bss Ctxt");
    return 0;
  }
  tHalBssEntry* bss = halBssTableGetBssInfo(bssIdx);
  if (!bss || !bss_valid(bss)) {
    WLAN_LOG(WLAN_MODULE_SLM, 1, "PeerLinkMonHdlr: Invalid Bss Indx");
    return 0;
  }
  slmCommonBssPrivInfo& rec = rec_of(bss);
  if (rec.maxMissedBeacons == 0) {
    WLAN_LOG(WLAN_MODULE_SLM, 1, "PeerLinkMonHdlr: MaxMissBeacon is Zero!");
    return 0;
  }
  WLAN_LOG(WLAN_MODULE_SLM, 1, "Sending LinkLoss Indication BssIdx %d", bssIdx);
  rec.ps.beaconWord &= ~1u;  // the next beacon goes to the host again
  PeerLinkMonReset(bss);
  const uint32_t coexState = slmCoexGetSessionState(bssIdx);
  const uint32_t mode = slmCoexGetOpMode();
  if ((coexState & 0x11) && (mode == 0 || mode == 1 || mode == 7)) {
    slmCoexDynActiveProbeOn(bssIdx);
    return 0;
  }
  uint8_t msg[16] = {};
  hal_bytes::st16(msg, RWLANFW_FW2HOST_STATUS);
  hal_bytes::st16(msg + 2, 16);
  hal_bytes::st16(msg + 4, slmFw2HostSerial++);
  msg[7] &= 0x80;
  hal_bytes::st32(msg + 8, 10);
  msg[12] = bssIdx;
  slmSendMsgToHal(msg, 16, 0, 1);
  return 0;
}

void StartStaKeepAliveTimer(tHalBssEntry* bss) {
  if (!check(bss, "StartStaKeepAliveTimer")) return;
  slmCommonBssPrivInfo& rec = rec_of(bss);
  slmCommonIntrLock();
  CorexTimer_Stop(&rec.keepAliveTimer);
  // A period of 0 would fire once at the next tick and then not for 2^32 ticks.
  if (const uint32_t s = slmCommonKeepAliveSec(bss))
    CorexTimer_Start(&rec.keepAliveTimer, s * 1000, 1, 0, 0, PwrSave_KeepAliveTimerCb, bss);
  slmCommonIntrUnlock();
  WLAN_LOG(WLAN_MODULE_SLM, 4, "StartStaKeepAliveTimer BssIdx %d", bss->bssIdx);
}

void StopStaKeepAliveTimer(tHalBssEntry* bss) {
  if (!check(bss, "StopStaKeepAliveTimer")) return;
  slmCommonIntrLock();
  CorexTimer_Stop(&rec_of(bss).keepAliveTimer);
  slmCommonIntrUnlock();
  WLAN_LOG(WLAN_MODULE_SLM, 4, "StopStaKeepAliveTimer BssIdx %d", bss->bssIdx);
}

void slmCommonTimIntrHandler(tHalBssEntry* bss, uint32_t) {
  if (!bss || bss->bssIdx >= SLM_NUM_BSS) {
    WLAN_LOG(WLAN_MODULE_SLM, 1, "TIM Intr :Unknown Bss Ctxt");
    return;
  }
  if (!bss_valid(bss)) {
    WLAN_LOG(WLAN_MODULE_SLM, 1, "TIM Intr :Invalid Bss Indx");
    return;
  }
  if (bss->halBssPersona != 0 && bss->halBssPersona != 2) return;
  if (rec_of(bss).pwr.uBssPsFlags & BSS_PS_BMPS) return;
  WLAN_LOG(WLAN_MODULE_SLM, 2, "TIM Set in Full Power Mode. Send Null data\n");
  if (slmPmUpdatePendingEntry(bss->bssIdx, 0, PM_SRC_TIM_WAKE) == 1) return;
  slmPmSendFrm(PM_SRC_TIM_WAKE, 0, 0, 0, nullptr, nullptr, 0, bss->selfStaIdx, bss->peerStaIdx);
  ++slmTimNullFramesSent;
}

uint32_t slmHandleWeakStaLinkInd(void* params) {
  const uint8_t staIdx = static_cast<const uint8_t*>(params)[0];
  tHalMacContext* pMac = halGetMacContext();
  void* buf = nullptr;
  if (palAllocateCommandBuff(&buf, WLAN_HAL_TX_FAIL_IND_LEN) != 0 || !buf) {
    halLog(pMac, 2, "%s: %d: Memory Allocation Failed!", "slmHandleWeakStaLinkInd", __LINE__);
    return 5;
  }
  uint8_t* m = static_cast<uint8_t*>(buf);
  std::memset(m, 0, WLAN_HAL_TX_FAIL_IND_LEN);
  hal_bytes::st16(m, WLAN_HAL_TX_FAIL_IND);
  hal_bytes::st32(m + 4, WLAN_HAL_TX_FAIL_IND_LEN);
  if (staIdx < SLM_NUM_STA) {
    slmCommonStaPrivInfo& rec = *slmCommonGetStaPrivInfo(staIdx);
    hal_bytes::st16(m + 8, rec.txFailSeq++);
    const tHalStaEntry* sta = halGetStaTableGetStaInfo(staIdx);
    if (sta) std::memcpy(m + 12, sta->mac, 6);
  }
  hal_bytes::st16(m + 10, staIdx);
  const uint32_t status = halSendUmacMsg(pMac, m, WLAN_HAL_TX_FAIL_IND_LEN);
  if (status != 0) {
    halLog(pMac, 2, "%s: %d: WLAN_HAL_TX_FAIL_IND send Failed", "slmHandleWeakStaLinkInd", __LINE__);
    palFreeCommandBuff(m);
  }
  return status;
}

void Common_PostDeauthDisassocAckJob(uint8_t value) {
  uint8_t job[SLM_JOB_LEN] = {SLM_JOB_DEAUTH_DISASSOC_ACK};
  job[4] = value;
  if (slmJobPost(job, 1) != 0) WLAN_LOG(WLAN_MODULE_SLM, 1, "Posting DeAuthDisAssocStatus Job Failed");
}

void Common_PostSendDebugInfoJob(uint32_t reason, uint32_t value) {
  uint32_t now = 0;
  PwrSave_GetTimestamp(&now);
  if (slmDebugInfoLastTicks != 0) {
    const uint64_t elapsed = uint64_t{now - slmDebugInfoLastTicks} * 10 / 32000 * 100;
    if (elapsed < 60000000) return;
  }
  slmDebugInfoLastTicks = now;
  uint8_t job[SLM_JOB_LEN] = {SLM_JOB_SEND_DEBUG_INFO};
  hal_bytes::st32(job + 4, reason);
  hal_bytes::st32(job + 8, value);
  if (slmJobPost(job, 1) != 0) WLAN_LOG(WLAN_MODULE_SLM, 2, "slmjob post failed: RWLANFW_JOB_SEND_DEBUG_INFO");
}
