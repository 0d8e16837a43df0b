// The scan notification's completion steps (SLM job 28) and its answers to the HAL.
#include <cstring>

#include "hal_context.h"
#include "hal_feat_caps.h"
#include "hal_internal.h"
#include "hal_slm_if.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "pwrsave_links.h"
#include "slm_ap.h"
#include "slm_coex.h"
#include "slm_coex_links.h"
#include "slm_link.h"
#include "slm_main.h"
#include "slm_mcc.h"
#include "slm_callees.h"
#include "slm_pm_frm.h"
#include "slm_scan_notify.h"
#include "slm_tdls.h"
#include "slm_tdls_util.h"
#include "wlan_log.h"

namespace {

// Walks the scan notification from one PM frame to the next and answers the HAL at its end. A
// frame's outcome is packed into a job by slmScanPostPmComplete, comes back through
// slmScanJobHandler, and slmScanPmFrameComplete picks the start, stop or TDLS step by the frame's
// source. A step sends the next frame, reverts a failed phase, or finishes through slmScanSendRsp.
// Progress lives in the shared scan record, which slmScanNotifyPeers fills before the first frame
// goes out and which these steps advance and clear.
constexpr char kLogSource[] = "slm_scan_notify.cpp";
constexpr uint32_t kNumSta = 41;
constexpr uint8_t kJobScanPmComplete = 28;

auto& P = gSlmPmDeferQueue.scan;

// Set when the start message asks for it. It outlives single frames, so the start step has to
// clear it once the access points are done.
bool ignore_flag() { return slmCommonFlags & SLM_FLAG_START_SCAN_IGNORE_TX_COMP; }
void clear_ignore_flag() { slmCommonFlags &= ~SLM_FLAG_START_SCAN_IGNORE_TX_COMP; }

// Proto power save state of a TDLS peer: 0 is none, 1 means the PM 1 frame is under way, 3 means
// the peer took it, 2 means the PM 0 frame is under way. The modulo keeps the index inside the
// array for an out-of-range station.
uint8_t& tdls_ps_state(uint8_t sta) { return gSlmTdlsStaPriv[sta % SLM_TDLS_STAS].tdlsSelfStaPowerSaveState; }

// Null when the station index is 41 or more, the station is not valid, or its BSS index lies
// outside the table, so callers must test the result.
tHalBssEntry* peer_bss(uint8_t peer) {
  if (peer >= kNumSta || !(hal_table::g_sta[peer].flags & 1)) return nullptr;
  const uint8_t b = hal_table::g_sta[peer].bssIdx;
  return b < SLM_NUM_BSS ? &hal_table::g_bss[b] : nullptr;
}

// A failed frame answers the phase with status 2; a fire-and-forget frame ends here.
bool ended_early(bool failed, uint8_t ignore, bool start) {
  if (failed) {
    WLAN_LOG(WLAN_MODULE_SLM, 2,
             start ? "Send scan start response as failure \n" : "Send scan stop response as failure \n");
    slmScanSendRsp(start ? RWLANFW_FW2HOST_SCAN_START_RSP : RWLANFW_FW2HOST_SCAN_STOP_RSP, SLM_SCAN_FAILED);
    return true;
  }
  // An ignored frame belongs to a phase that is answered elsewhere: slmScanNotifyPeers answered at
  // once, or a TDLS failure sent it as a revert. Going on would answer the HAL twice.
  if (ignore != 0) {
    WLAN_LOG(WLAN_MODULE_SLM, 2,
             start ? "Scan Start - Exit due to ignore tx comp\n" : "Scan Stop - Exit due to ignore tx comp\n");
    return true;
  }
  return false;
}

void start_complete(uint8_t sent, uint8_t ignore, uint8_t self, uint8_t peer) {
  const bool failed = !sent && !ignore_flag() && ignore == 0;
  if (failed) {
    // Put the station's PM state back as it was before the scan.
    uint8_t pm = 0;
    tHalBssEntry* bss = peer_bss(peer);
    // An awake BSS returns to PM 1 only if coexistence is active for the session, otherwise to 0.
    // A BSS in power save gets power save's own value, and a peer without a BSS gets 0.
    if (bss && PwrSave_IsBssPwrActive(bss->bssIdx) != 0)
      pm = slmCoexIsActiveForCurrentSession() ? 1 : 0;
    else if (bss && PwrSave_GetScanPmState)
      pm = static_cast<uint8_t>(PwrSave_GetScanPmState(bss));
    slmPmUpdateStaPmState(pm, self, peer);
    P.isStartScanSource = 0;
  }
  if (ended_early(failed, ignore, true)) return;
  slmPmUpdateStaPmState(0, self, peer);
  // With two access points the first completion moves the index from 0 to 1 and sends to the
  // second; the next one makes it 2, which equals the count, and the TDLS peer's turn comes.
  ++P.currentIdx;
  if (P.currentIdx < P.count) {
    slmPmSendFrm(PM_SRC_SCAN_START, 1, 1, 0, nullptr, nullptr, 0, P.peers[P.currentIdx][0],
                 P.peers[P.currentIdx][1]);
    return;
  }
  if (P.tdlsEntry == 0) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "Tdls Entry is not valid\n");
  } else {
    const uint8_t t = P.tdls[1];
    const bool buffers = t < kNumSta && (hal_table::g_sta[t].flags & 1) && slmTdlsHalPeer(t)->tpuBufferStaSupport;
    if (!buffers) {
      WLAN_LOG(WLAN_MODULE_SLM, 2, "TDLS Peer Sta Idx - %d does not support Buffer STA -- Scan Phase : %d Status: %d ",
               t, 1, 0);
    } else if (P.pm1AfterPm0 == 1) {
      // Must be cleared before the TDLS frame goes out: tdls_complete returns without answering
      // while the flag is set, and the HAL would wait for its 516.
      clear_ignore_flag();
      slmPmSendFrm(PM_SRC_TDLS_SCAN, 1, 1, 0, nullptr, nullptr, 0, P.tdls[0], P.tdls[1]);
      tdls_ps_state(t) = 1;
      return;  // the answer waits for the peer's frame
    }
  }
  clear_ignore_flag();
  P.currentIdx = 0;
  P.count = 0;
  slmScanSendRsp(RWLANFW_FW2HOST_SCAN_START_RSP, SLM_SCAN_OK);
}

// A cookie of 0 lets stop_complete carry on with the next access point; 1 makes the frame's
// completion end there.
void send_stop_frame(uint8_t pm, uint8_t cookie, const uint8_t* rec) {
  slmPmSendFrm(PM_SRC_SCAN_END, pm, 1, cookie, nullptr, nullptr, 0, rec[0], rec[1]);
}

void stop_complete(uint8_t sent, uint8_t ignore) {
  // The ignore flag of scan-start frames plays no part here. A failure answers 517 with status 2
  // at once, and access points further down the list are not told.
  if (ended_early(!sent && ignore == 0, ignore, false)) return;
  ++P.currentIdx;
  if (P.currentIdx < P.count) {
    const uint8_t pm = slmScanPmSettingFor(P.peers[P.currentIdx]);
    send_stop_frame(pm, 0, P.peers[P.currentIdx]);
    WLAN_LOG(WLAN_MODULE_SLM, 2, "Send Null Pm=%d frame to peer %d during Finish Scan phase\n", pm,
             P.peers[P.currentIdx][1]);
    return;
  }
  slmScanSendRsp(RWLANFW_FW2HOST_SCAN_STOP_RSP, SLM_SCAN_OK);
}

// Status 0 means the frame was sent, 3 that it could not be queued, and other values that sending
// failed. Together with the peer's state this tells entering from leaving.
void tdls_complete(uint8_t ignore, uint8_t self, uint8_t peer, uint8_t status) {
  uint8_t& ps = tdls_ps_state(peer);
  WLAN_LOG(WLAN_MODULE_SLM, 2, "[TDLS Scan Start] Src %d peerSta %d res %d Old peerPsStat %d ignTxComp %d",
           PM_SRC_TDLS_SCAN, peer, status, ps, ignore_flag() ? 1 : 0);
  if (ignore_flag() || ignore != 0) {
    clear_ignore_flag();
    WLAN_LOG(WLAN_MODULE_SLM, 2, "Tx complete ignored for TDLS frame sent to %d\n", peer);
    return;
  }
  if (status == 0) {
    if (ps == 1) {
      ps = 3;
      if (P.isStartScanSource == 1) {
        // The TDLS entry must be 0 before the stop: note_tdls_peer keeps an existing entry, so
        // pm1AfterPm0 would stay 1 and the peer would not get its PM 0 frame first.
        P.currentIdx = P.count = P.tdlsEntry = 0;
        WLAN_LOG(WLAN_MODULE_SLM, 2, "Send Start Scan success for TDLS Scan isStartScanSource = %d \n",
                 P.isStartScanSource);
        slmScanSendRsp(RWLANFW_FW2HOST_SCAN_START_RSP, SLM_SCAN_OK);
      } else {
        WLAN_LOG(WLAN_MODULE_SLM, 1, "isStartScanSource = %d, something has gone wrong", P.isStartScanSource);
      }
    } else if (ps == 2) {
      ps = 0;
      P.tdlsEntry = 0;
      WLAN_LOG(WLAN_MODULE_SLM, 2, "Came out of Proto PS wrt the TDLS PEER, isStartScanSource = %d \n",
               P.isStartScanSource);
      // The stop handler clears isStartScanSource after the notification has sent this frame, so 0
      // here confirms the stop phase. The access points follow now, starting with cookie 0 so that
      // stop_complete continues and answers.
      if (P.isStartScanSource == 0) {
        const uint8_t* rec = P.peers[P.currentIdx & 1];
        const uint8_t pm = slmScanPmSettingFor(rec);
        WLAN_LOG(WLAN_MODULE_SLM, 2, "SLM_PM_SENT_FROM_SCAN_STOP sent out PM=0 frame currentIdx %d to %d pmSetting %d\n",
                 P.currentIdx, rec[1], pm);
        send_stop_frame(pm, 0, rec);
      } else {
        WLAN_LOG(WLAN_MODULE_SLM, 2, "We should not be here....isStartScanSource in-consistent\n");
      }
    }
  } else if (ps == 1 && P.pm1AfterPm0 == 1) {
    ps = 0;
    WLAN_LOG(WLAN_MODULE_SLM, 2, "TDLS ENTER PROTO PS failed - tpe pm %d selfSta %d peerSta %d\n", 1, self, peer);
    if (P.tdlsEntry == 0) {
      WLAN_LOG(WLAN_MODULE_SLM, 2, "TDLS PM=0 revert frame could not be sent\n");
    } else {
      P.tdlsEntry = 0;
      // With status 3 the peer never heard PM 1, so resetting the PM state is enough. Otherwise it
      // may have, and a PM 0 frame goes out with cookie 1, its completion ignored.
      if (status == 3) {
        slmPmUpdateStaPmState(0, P.tdls[0], P.tdls[1]);
        WLAN_LOG(WLAN_MODULE_SLM, 2, "Update the TPE settings %d for self %d, peer %d\n", 0, P.tdls[0], P.tdls[1]);
      } else {
        slmPmSendFrm(PM_SRC_TDLS_SCAN, 0, 1, 1, nullptr, nullptr, 0, P.tdls[0], P.tdls[1]);
        WLAN_LOG(WLAN_MODULE_SLM, 2, "TDLS PM=0 revert frame sent out to %d pmSetting %d\n", P.tdls[1], 0);
      }
    }
    // The access points were already told that the station sleeps, so each recorded one is
    // reverted too. The second bound keeps the loop inside the record array.
    for (uint8_t i = 0; i < P.count && i < SLM_SCAN_MAX_PEERS; ++i) {
      if (status == 3) {
        slmPmUpdateStaPmState(0, P.peers[i][0], P.peers[i][1]);
        WLAN_LOG(WLAN_MODULE_SLM, 2, "Scan Start Update the TPE settings 0 for self %d,  peer %d\n", P.peers[i][0],
                 P.peers[i][1]);
      } else {
        slmPmSendFrm(PM_SRC_SCAN_START, 0, 1, 1, nullptr, nullptr, 0, P.peers[i][0], P.peers[i][1]);
      }
    }
    P.currentIdx = P.count = P.isStartScanSource = 0;
    WLAN_LOG(WLAN_MODULE_SLM, 2, "Send scan start response as failure \n");
    slmScanSendRsp(RWLANFW_FW2HOST_SCAN_START_RSP, SLM_SCAN_FAILED);
  } else if (ps == 2 && P.pm1AfterPm0 == 0) {
    ps = 0;
    P.tdlsEntry = 0;
    // The peer is told before the access points at the stop, so currentIdx is still 0 and this
    // covers the whole list.
    for (uint8_t i = P.currentIdx; i < P.count && i < SLM_SCAN_MAX_PEERS; ++i) {
      if (status == 3) {
        slmPmUpdateStaPmState(0, P.peers[i][0], P.peers[i][1]);
        WLAN_LOG(WLAN_MODULE_SLM, 2, "Scan Stop Update the TPE settings 0 for self %d, peer %d\n", P.peers[i][0],
                 P.peers[i][1]);
      } else {
        send_stop_frame(0, 1, P.peers[i]);
      }
    }
    P.currentIdx = P.count = 0;
    WLAN_LOG(WLAN_MODULE_SLM, 2, "Send scan stop response as failure \n");
    slmScanSendRsp(RWLANFW_FW2HOST_SCAN_STOP_RSP, SLM_SCAN_FAILED);
  } else {
    // Leaves the state as it is and sends no answer, for example on a stray failure for a peer
    // already in state 3.
    WLAN_LOG(WLAN_MODULE_SLM, 1,
             "Inconsistent TDLS PsState %d pm1AfterPm0 %d seen during EXIT PROTO PS in timeout or Tx Failure leg\n",
             ps, P.pm1AfterPm0);
  }
  WLAN_LOG(WLAN_MODULE_SLM, 2, "[TDLS Scan Stop] peerStaIdx %d  New peerPsState %d ignTxComp %d", peer, ps,
           ignore_flag() ? 1 : 0);
}

}  // namespace

void slmScanPmFrameComplete(uint32_t source, uint8_t phase, uint8_t sent, uint8_t ignore, uint8_t self, uint8_t peer,
                            uint8_t status) {
  WLAN_LOG(WLAN_MODULE_SLM, 2,
           "source %x sentforStart = %d, frameSent = %d, self = %d peer = %d, StartScanIgnoreTxComp = %d ignoreTxComp = %d",
           source, phase, sent, self, peer, ignore_flag() ? 1 : 0, ignore);
  if (source == PM_SRC_SCAN_START) {
    // A frame that was not sent counts as sent while the host asked to ignore it.
    if (!sent && ignore_flag()) sent = 1;
    start_complete(sent, ignore, self, peer);
  } else if (source == PM_SRC_SCAN_END) {
    stop_complete(sent, ignore);
  } else if (source == PM_SRC_TDLS_SCAN) {
    tdls_complete(ignore, self, peer, status);
  }
}

void slmScanPostPmComplete(uint32_t source, uint8_t phase, uint8_t sent, uint8_t ignore, const uint8_t* record,
                           uint8_t status) {
  uint8_t job[SLM_JOB_LEN] = {};
  job[0] = kJobScanPmComplete;
  // The completion record starts at byte 4 of the job: source in bytes 0 to 3, then self, peer,
  // ignore, phase, sent and status. This order differs from the parameters'.
  uint8_t* r = job + 4;
  std::memcpy(r, &source, 4);
  r[4] = record[0];
  r[5] = record[1];
  r[6] = ignore;
  r[7] = phase;
  r[8] = sent;
  r[9] = status;
  if (slmJobPost(job, 1) != 0) WLAN_LOG(WLAN_MODULE_SLM, 1, "%s: slmJobPost failed source %x", __func__, source);
}

void slmScanJobHandler(uint32_t source, uint8_t phase, uint8_t sent, uint8_t ignore, uint8_t self, uint8_t peer,
                       uint8_t status) {
  slmScanPmFrameComplete(source, phase, sent, ignore, self, peer, status);
}

uint32_t slmScanSendRsp(uint16_t type, uint32_t status) {
  const bool start = type == RWLANFW_FW2HOST_SCAN_START_RSP;
  // A failed start undoes the beacon protection and the MCC suspension that the start handler set
  // up.
  if (start && status == SLM_SCAN_FAILED) {
    ApBeacon_SetProtectionMask(1, 2);
    mcc_Resume();
  }
  // Stays 1 when no message could be allocated; the steps around it still run.
  uint32_t result = 1;
  if (uint8_t* m = slmNewRsp(type, SLM_SCAN_RSP_LEN)) {
    std::memcpy(m + 8, &status, 4);
    result = slmSendMsgToHal(m, SLM_SCAN_RSP_LEN, 0, 0);
  }
  // The monitors restart after a stop of any status and after a start with status 2. A successful
  // start leaves them paused while the radio is away.
  if (halMsg_GetHostWlanFeatCaps(8) == 1 && (!start || status == SLM_SCAN_FAILED)) {
    if (RssiMonTmrStart) RssiMonTmrStart(nullptr);
    PeerLinkMonResumeAll();
  }
  return result;
}

uint8_t slmScanPmSettingFor(const uint8_t* rec) {
  for (uint8_t b = 0; b < SLM_NUM_BSS; ++b)
    if (hal_table::g_bss[b].selfStaIdx == rec[0] && hal_table::g_bss[b].peerStaIdx == rec[1])
      return static_cast<uint8_t>(slmCoexGetPmSetting(b));
  return static_cast<uint8_t>(slmCoexGetPmSetting(0));
}

slmScanPmState slmScanGetPmState(void) {
  return {P.count, P.currentIdx, P.isStartScanSource, P.tdlsEntry, P.pm1AfterPm0};
}
