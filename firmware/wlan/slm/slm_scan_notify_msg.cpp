// The HAL's scan start and stop messages: the pauses around a scan and the first
// PM frame (or the inline CTS-to-self) of the notification.
#include <cstring>

#include "hal_antenna_sel.h"
#include "hal_ath.h"
#include "hal_context.h"
#include "hal_cfg.h"
#include "hal_core.h"
#include "hal_feat_caps.h"
#include "hal_internal.h"
#include "hal_slm_if.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "pwrsave_links.h"
#include "slm_ap.h"
#include "pwrsave_uapsd.h"
#include "slm_coex.h"
#include "slm_coex_links.h"
#include "slm_common.h"
#include "slm_link.h"
#include "slm_main.h"
#include "slm_mcc.h"
#include "slm_callees.h"
#include "slm_pm_frm.h"
#include "slm_scan_notify.h"
#include "slm_tdls.h"
#include "wlan_log.h"
#include "wlan_txpwr_mgr.h"
#include "wlan_util_io.h"

// Turns the HAL's scan start and stop messages into the pauses around a scan and the first step of
// the notification. Both handlers call slmScanNotifyPeers, which checks the message and then arms
// an inline CTS-to-self, or records the access points to tell and sends the first PM frame. Later
// frames are driven by the completion steps, which share the scan record and the common flag word
// with this code. The answer goes out at once unless an awake access point must hear first.
uint32_t slmCommonFlags;
uint32_t gScanStartCnt, gPwrUpScanStartCnt, gScanStopCnt, gPwrUpScanStopCnt;

namespace {

constexpr char kLogSource[] = "slm_scan_notify_msg.cpp";
constexpr uint32_t kNumSta = 41;

auto& P = gSlmPmDeferQueue.scan;

// Message fields.
constexpr uint32_t kNotifyBss = 14, kFrameLength = 15, kFrameType = 16, kFlags = 17, kHeader = 20, kPairs = 44,
                   kActiveCnt = 48;

// The range test comes first because it guards the table access.
bool sta_valid(uint8_t s) { return s < kNumSta && (hal_table::g_sta[s].flags & 1); }
bool bss_valid(uint8_t b) { return b < SLM_NUM_BSS && (hal_table::g_bss[b].flags & 1); }

// The HAL's configuration word of dynamic WMM power save.
uint32_t dyn_wmm_configured() { return halCfg_Value(halGetMacContext(), PWRSAVE_CFG_DYN_WMM_PS) != 0; }

void pause_monitors(bool pause) {
  if (halMsg_GetHostWlanFeatCaps(8) != 1) return;
  if (pause) {
    if (RssiMonTmrStop) RssiMonTmrStop(nullptr);
    PeerLinkMonPauseAll();
  } else {
    if (RssiMonTmrStart) RssiMonTmrStart(nullptr);
    PeerLinkMonResumeAll();
  }
}

// The inline CTS-to-self template and its TPE registers; status 1 without a valid BSS.
uint32_t arm_cts_to_self(const uint8_t* msg) {
  tHalMacContext* pMac = halGetMacContext();
  const uint8_t first = halTable_GetFirstValidBssIdx(pMac);
  // Refuses the CTS when no BSS is valid, before the index is used on the table.
  if (!bss_valid(first)) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "No Valid BSS.CTS2SELF not sent ");
    return SLM_SCAN_NOT_POSSIBLE;
  }
  const tHalBssEntry& b = hal_table::g_bss[first];
  uint8_t t[SLM_SCAN_CTS_TEMPLATE_LEN] = {};
  uint32_t rate = 0;
  wlanTxPwrMgr_GetSwTemplateRateIndex(pMac, first, 1, 28, &rate);
  WLAN_LOG(WLAN_MODULE_SLM, 4, "inline CTS2SELF during SCAN, Rate Idx = %d\r\n", rate);
  uint8_t power = 0;
  // Takes the highest power among valid BSSs on the first one's channel. With powers 9 and 5 on
  // the same channel the result is 9; with 9 and 12 on different channels it is still 9.
  for (uint8_t i = first; i < SLM_NUM_BSS; ++i) {
    if (!bss_valid(i) || hal_table::g_bss[i].channel != b.channel) continue;
    uint8_t p = 0;
    if (wlanTxPwrMgr_GetSwTemplateTxPower(pMac, i, 1, 28, &p) == 0 && p > power) power = p;
  }
  WLAN_LOG(WLAN_MODULE_SLM, 4, "inline CTS2SELF during SCAN, txpowerIdx = %d\r\n", power);
  // Type 1 (control), subtype 12 (CTS) and a length of 14 bytes, which makes 0x1c031.
  const uint32_t w0 = 1u | 12u << 2 | 14u << 13;
  // The rate index fills the low 9 bits and the power bits 15 to 19; the masks keep either from
  // spilling into other fields.
  const uint32_t w1 = (rate & 0x1ff) | uint32_t{power & 0x1fu} << 15;
  std::memcpy(t, &w0, 4);
  std::memcpy(t + 4, &w1, 4);
  // The caller has already limited this to 24, so the copy stays inside both the message's header
  // field and the template.
  const uint32_t len = msg[kFrameLength];
  if (len) {
    std::memcpy(t + 24, msg + kHeader, len);
  } else {
    // A CTS (frame control, duration 0, receiver = the self station) in the
    // hardware's byte order: each 32-bit word reversed.
    uint8_t cts[12] = {0xc4, 0x00, 0x00, 0x00};
    if (sta_valid(b.selfStaIdx)) std::memcpy(cts + 4, hal_table::g_sta[b.selfStaIdx].mac, 6);
    // The first word c4 00 00 00 becomes 00 00 00 c4. A station address 02 11 22 33 44 55 becomes
    // 33 22 11 02, then 00 00 55 44 with the two padding bytes in front.
    for (uint32_t w = 0; w < 12; w += 4)
      for (uint32_t k = 0; k < 4; ++k) t[24 + w + k] = cts[w + 3 - k];
  }
  const uint32_t at = slmGlobalCtx.scanTemplate;
  // Writes all 512 bytes, so nothing of an earlier, longer template stays behind.
  halWriteDeviceMemory(at, t, sizeof t);
  WLAN_Util_RegWrite(SLM_REG_TPE_INLINE_CTS_ADDR, at);
  // The bits to be set are first written as 0 and then set by a second write, after the template
  // and its address are in place. Bits inside the mask keep their old value.
  uint32_t v = WLAN_Util_RegRead(SLM_REG_TPE_INLINE_CTS_CTRL) & 0xc0c0fc5e;
  WLAN_Util_RegWrite(SLM_REG_TPE_INLINE_CTS_CTRL, v);
  v |= 0x182501a1;
  WLAN_Util_RegWrite(SLM_REG_TPE_INLINE_CTS_CTRL, v);
  return SLM_SCAN_OK;
}

// Takes the BSS's single buffering TDLS peer as the scan's TDLS record.
void note_tdls_peer(uint32_t phase, const tHalBssEntry& bss) {
  // Needs capability 39 on both the host and the firmware side, and a BSS of role 3.
  if (!(halMsg_GetHostWlanFeatCaps(39) == 1 && halMsg_GetFwWlanFeatCaps(39) == 1) || bss.systemRole != 3) return;
  uint8_t flags[HAL_NUM_STA] = {};
  uint32_t n = 0;
  halTable_GetBssTdlsPeerInfo(bss.bssIdx, flags, &n);
  if (n == 0) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "Zero TDLS Peers found %d NO TDLS PS \n", n);
    return;
  }
  if (n > 1) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "Multiple TDLS Peers found %d NO TDLS PS \n", n);
    return;
  }
  WLAN_LOG(WLAN_MODULE_SLM, 2, "Single TDLS Peer found %d tdlsEntry %d TDLS PS starts \n", n, P.tdlsEntry);
  // The first recorded peer stays for the whole phase; a second BSS does not replace it.
  if (P.tdlsEntry == 1) return;
  for (uint8_t s = 0; s < kNumSta; ++s) {
    if (!flags[s]) continue;
    P.tdls[0] = bss.selfStaIdx;
    P.tdls[1] = s;
    P.tdls[2] = 0;
    P.tdlsEntry = 1;
    // 1 at the start, where the peer gets PM 1 after the access points; 0 at the stop, where it
    // gets PM 0 before them.
    P.pm1AfterPm0 = phase == 0 ? 1 : 0;
    return;
  }
}

}  // namespace

// Returns the result of sending the response when it answers here, and 0 when the answer is left
// to the completion steps. The free flag stays 1 unless the message itself is handed to the frame
// sender.
uint32_t slmScanNotifyPeers(uint32_t phase, uint8_t* msg, uint32_t length, uint8_t* freeFlag) {
  bool respondNow = true;
  uint32_t status = SLM_SCAN_OK;
  *freeFlag = 1;
  // Keeps the previous start's request from leaking into this phase; only a start message can set
  // it again.
  slmCommonFlags &= ~SLM_FLAG_START_SCAN_IGNORE_TX_COMP;
  const uint16_t type = phase == 0 ? RWLANFW_FW2HOST_SCAN_START_RSP : RWLANFW_FW2HOST_SCAN_STOP_RSP;
  // The HAL builds 52 bytes with a header of at most 24 bytes; anything else is
  // refused before a byte of it is used.
  if (!msg || length < SLM_SCAN_REQ_LEN || msg[kFrameLength] > SLM_SCAN_HDR_MAX) {
    WLAN_LOG(WLAN_MODULE_SLM, 1, "%s: malformed scan message len %d frameLength %d", __func__, length,
             msg && length > kFrameLength ? msg[kFrameLength] : 0);
    return slmScanSendRsp(type, SLM_SCAN_NOT_POSSIBLE);
  }
  const uint8_t frameLength = msg[kFrameLength];
  // Frame type 0 asks for the CTS-to-self, other types for PM frames. Without the notify byte at 1
  // nothing is sent and the answer is status 0.
  if (msg[kNotifyBss] == 1 && msg[kFrameType] == 0) {
    status = arm_cts_to_self(msg);
  } else if (msg[kNotifyBss] == 1) {
    uint8_t pm = 1;
    uint32_t source = PM_SRC_SCAN_START;
    const uint8_t* pairs = msg + kPairs;
    if (phase == 0) {
      if (msg[kFlags] & 1) slmCommonFlags |= SLM_FLAG_START_SCAN_IGNORE_TX_COMP;
    } else {
      source = PM_SRC_SCAN_END;
      // Covers the first pair only; stop_complete looks the value up again for each later pair,
      // since two BSSs can differ.
      pm = slmScanPmSettingFor(pairs);
    }
    uint8_t mccBss = 0;
    const uint32_t mcc = mcc_GetCurrentActiveBss(&mccBss);
    // Result 2 refuses the notification with status 1. Result 0 limits it to the BSS that MCC
    // names, and other results let all valid pairs through.
    if (mcc == 2) {
      status = SLM_SCAN_NOT_POSSIBLE;
    } else {
      // At most the two pairs the message has room for, whatever the count says.
      uint32_t pairsCnt = msg[kActiveCnt];
      if (pairsCnt > SLM_SCAN_MAX_PEERS) pairsCnt = SLM_SCAN_MAX_PEERS;
      P.count = 0;
      bool awakeAppended = false;
      for (uint32_t i = 0; i < pairsCnt; ++i) {
        const uint8_t self = pairs[2 * i], peer = pairs[2 * i + 1];
        if (!sta_valid(peer)) continue;
        const uint8_t bi = hal_table::g_sta[peer].bssIdx;
        if (bi >= SLM_NUM_BSS || (mcc == 0 && bi != mccBss)) continue;
        const tHalBssEntry& bss = hal_table::g_bss[bi];
        WLAN_LOG(WLAN_MODULE_SLM, 4, "pBsspBss->bssSystemRole %d", bss.systemRole);
        // An awake BSS whose role is not 1 must hear a frame before the radio moves, so it is
        // recorded and holds back the answer.
        if (PwrSave_IsBssPwrActive(bi) != 0 && bss.systemRole != 1) {
          respondNow = false;
          awakeAppended = true;
          P.peers[P.count][0] = self;
          P.peers[P.count][1] = peer;
          P.peers[P.count][2] = 0;
          ++P.count;
          note_tdls_peer(phase, bss);
          continue;
        }
        // Power save's record of the BSS: its BMPS and U-APSD flags and U-APSD PM mode.
        const slmCommonBssPrivInfo& ps = *slmCommonGetBssPrivInfo(bi);
        const uint32_t bmps = ps.pwr.uBssPsFlags & BSS_PS_BMPS ? 1 : 0;
        const uint32_t uapsd = ps.pwr.uBssPsFlags & BSS_PS_UAPSD ? 1 : 0;
        const uint32_t uapsdPm = ps.pwr.uUapsdCurrentPmMode;
        WLAN_LOG(WLAN_MODULE_SLM, 4, "TVK:: opMode %d, Bmps %d Uapsd %d cfgDyn %d U-PM %d", slmCoexContext.opMode, bmps,
                 uapsd, dyn_wmm_configured(), uapsdPm);
        // A BSS already in power save needs no frame at the start; its PM state is simply set to
        // 1.
        uint8_t pmPs = 1;
        if (phase == 1) {
          pmPs = PwrSave_GetScanPmState ? static_cast<uint8_t>(PwrSave_GetScanPmState(&bss)) : 0;
          const uint8_t m = slmCoexContext.opMode;
          // For example, mode 3 with both flags set, dynamic WMM configured and PM mode 0 records
          // a frame; mode 7 or PM mode 1 does not. The answer is not held back for it.
          if (m != 0 && m != 1 && m != 2 && m != 7 && bmps && uapsd && dyn_wmm_configured() && uapsdPm == 0) {
            P.peers[P.count][0] = self;
            P.peers[P.count][1] = peer;
            P.peers[P.count][2] = 0;
            ++P.count;
            WLAN_LOG(WLAN_MODULE_SLM, 2, "TVK: here to enqueue a Scan Stop PM frame for UAPSD %d", bi);
          }
        }
        WLAN_LOG(WLAN_MODULE_SLM, 2, "TVK: Pm %d Self %d Peer %d", pmPs, self, peer);
        slmPmUpdateStaPmState(pmPs, self, peer);
      }
      P.currentIdx = 0;
      // An awake access point holds the answer until its frame completes; frames to BSSs
      // in power save alone go out with their completion ignored, and the host is
      // answered at once.
      if (P.count != 0) {
        // At the stop the TDLS peer goes first, and tdls_complete then starts on the access
        // points. State 2 is how it recognises the leaving frame.
        if (phase == 1 && P.tdlsEntry == 1 && P.pm1AfterPm0 == 0) {
          slmPmSendFrm(PM_SRC_TDLS_SCAN, 0, 1, 0, nullptr, nullptr, 0, P.tdls[0], P.tdls[1]);
          gSlmTdlsStaPriv[P.tdls[1] % SLM_TDLS_STAS].tdlsSelfStaPowerSaveState = 2;
          WLAN_LOG(WLAN_MODULE_SLM, 2, "Null frame sent from Scan Stop for TDLS to peer - %d", P.tdls[1]);
        } else {
          // Cookie 1 ends the chain at the first completion. Two U-APSD BSSs at a stop give a
          // count of 2, yet only the first one's frame goes out, while one awake BSS makes the
          // cookie 0 and the list is walked to its end.
          const uint8_t cookie = awakeAppended ? 0 : 1;
          uint8_t* frame = frameLength ? msg + kHeader : nullptr;
          void* buffer = frameLength ? msg : nullptr;
          // The frame points into the message, so the caller must not free it; the sender does so
          // when it is done.
          if (frameLength) *freeFlag = 0;
          slmPmSendFrm(source, pm, 1, cookie, frame, buffer, frameLength, P.peers[0][0], P.peers[0][1]);
          WLAN_LOG(WLAN_MODULE_SLM, 2,
                   phase == 0 ? "Null frames sent from Scan Start to peer - %d pmBit %d"
                              : "Null frames sent from Scan Stop to peer - %d pmBit %d",
                   P.peers[0][1], pm);
        }
      }
    }
  }
  if (respondNow) return slmScanSendRsp(type, status);
  return 0;
}

uint32_t slmScanStartMsgHandler(void* msg, uint32_t length, uint8_t* freeFlag) {
  pause_monitors(true);
  ++gScanStartCnt;
  ++gPwrUpScanStartCnt;
  WLAN_LOG(WLAN_MODULE_SLM, 2, "ScanStart: gScanStartCnt:%d gPwrUpScanStartCnt:%d", gScanStartCnt,
           gPwrUpScanStartCnt);
  if (slmPsCheckDxeCsrForScan) slmPsCheckDxeCsrForScan();
  slmCoexMsgWlanEvent(0, 0);
  ApBeacon_SetProtectionMask(0, 2);
  mcc_Suspend();
  ath_SuspendForScan(halGetMacContext());
  // Set before the notification because a TDLS completion answers the start only while this is 1.
  P.isStartScanSource = 1;
  const uint32_t r = slmScanNotifyPeers(0, static_cast<uint8_t*>(msg), length, freeFlag);
  wlanAntennaCtrl_ProcessEvent(0);
  if (dyn_wmm_configured() && PwrSaveUapsd_ScanStartStop) PwrSaveUapsd_ScanStartStop(0);
  return r;
}

uint32_t slmScanStopMsgHandler(void* msg, uint32_t length, uint8_t* freeFlag) {
  ++gScanStopCnt;
  ++gPwrUpScanStopCnt;
  WLAN_LOG(WLAN_MODULE_SLM, 2, "ScanStop: gScanStopCnt:%d gPwrUpScanStopCnt:%d", gScanStopCnt, gPwrUpScanStopCnt);
  if (slmPsCheckDxeCsrForScan) slmPsCheckDxeCsrForScan();
  slmCoexMsgWlanEvent(0, 1);
  // Runs before MCC and the protection mask are released, so the first frame is chosen and handed
  // over while the scan's pauses still hold.
  const uint32_t r = slmScanNotifyPeers(1, static_cast<uint8_t*>(msg), length, freeFlag);
  ApBeacon_SetProtectionMask(1, 2);
  mcc_Resume();
  ath_ResumeAfterScan(halGetMacContext());
  wlanAntennaCtrl_ProcessEvent(1);
  if (dyn_wmm_configured() && PwrSaveUapsd_ScanStartStop) PwrSaveUapsd_ScanStartStop(1);
  // Completions arrive as later jobs and so see 0, which tdls_complete needs before it goes on to
  // the access points.
  P.isStartScanSource = 0;
  return r;
}
