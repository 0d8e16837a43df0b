// Peer U-APSD towards a TDLS peer. The sleeping side: after a quiet inactivity
// period the station tells the peer it sleeps (QoS NULL with PM 1 through the
// PM-frame sender), answers the peer's PTIs and wakes after enough frames in
// service periods. The buffer side: frames for a sleeping peer are held in the
// BTQM and announced by a PTI through the access point; the peer's trigger frames
// open a service period.
#include <cstring>

#include "hal_internal.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "pwrsave_lock.h"
#include "slm_fw_rx_wq.h"
#include "slm_callees.h"
#include "slm_pm_frm.h"
#include "slm_rx.h"
#include "slm_rx_route.h"
#include "slm_ap.h"
#include "slm_common.h"
#include "slm_tdls.h"
#include "slm_tdls_util.h"
#include "slm_tx.h"
#include "hw_wait.h"
#include "wlan_log.h"
#include "wlan_util_io.h"

// Power save sits above the link manager: its chip power-down veto is a weak reference.
__attribute__((weak)) void PwrSave_SetNoPwrDownFlag(uint32_t on);

// One configuration serves every peer. Its fields differ in unit: tdlsPuapsdInactivityTime counts
// seconds, tdlsPtrTimeoutMs milliseconds, tdlsPuIndicationWindow beacon intervals and
// tdlsPuapsdRxFrameThresholdInSP frames.
slmTdlsSysCfg gSlmTdlsSysCfg;

namespace {

constexpr char kLogSource[] = "slm_tdls_puapsd.cpp";
// The DPU routing register: a low byte of 7 routes the peers' frames to the firmware queue.
constexpr uint32_t SLM_REG_TDLS_DPU_ROUTING = 0xfb0818f8;
// This module's bit in slmFwDataPathMask, a mask with one bit per reason for the firmware to sit
// in the data path.
constexpr uint32_t kTdlsReasonBit = 1u << SLM_FWDP_TDLS;

constexpr uint32_t kRegTxHold = 0xfb081464;    // bits 8-15 hold the transmit engine
constexpr uint32_t kRegTxStatus = 0xfb080eb4;  // bit 6 while a frame is being sent
// Both bits must be set for a period to count as running; sp_running compares against the whole
// mask.
constexpr uint32_t kSpBits = 1u << 12 | 1u << 14;  // a service period runs
// Access category of each TID (bit of the PU Buffer Status element).
constexpr uint8_t kTidAc[8] = {1, 0, 0, 1, 2, 2, 3, 3};

bool sta_valid(uint8_t s) { return slmTdlsStaValid(s); }

using hal_bytes::ld32;

// One bounded BTQM register poll of 10 us steps: false (logged) when it never ended.
bool poll_clear(uint32_t reg, uint32_t bit, const char* what, uint8_t sta) {
  // The lambda captures nothing, so the register and bit reach it through this struct and the void
  // pointer.
  struct Arg {
    uint32_t reg, bit;
  } a{reg, bit};
  if (hw_wait_polls([](void* p) {
        const Arg& x = *static_cast<Arg*>(p);
        return !(WLAN_Util_RegRead(x.reg) & x.bit);
      }, &a, 10, SLM_TDLS_BTQM_POLLS))
    return true;
  WLAN_LOG(WLAN_MODULE_SLM, 1, "[TDLS] %s of sta %d did not finish in %d polls", what, sta, SLM_TDLS_BTQM_POLLS);
  return false;
}
// Loads a station's BTQM configuration words (bounded).
bool select_sta(uint8_t sta, uint32_t reg) {
  // Bit 31 stays set while the command runs. A plain station index loads the words into the data
  // registers; index + 0x100 stores them back after they were changed.
  WLAN_Util_RegWrite(SLM_REG_STA_CONFIG, reg);
  return poll_clear(SLM_REG_STA_CONFIG, 0x80000000u, "BTQM station select", sta);
}
// The service-period bits of the station's BTQM configuration (false when unreadable).
bool sp_running(uint8_t sta, bool* running) {
  // On failure *running is left untouched, so callers preset it to false and test the return
  // value.
  if (!select_sta(sta, sta)) return false;
  *running = (WLAN_Util_RegRead(SLM_REG_STA_CONFIG_DATA) & kSpBits) == kSpBits;
  return true;
}
// With a beacon interval of 100 and a window of 1 this gives 100 ms. An unknown BSS gives 0, so
// the indication is then hardly delayed.
uint32_t pu_window_ms(uint8_t sta) {
  const tHalBssEntry* b = slmTdlsBssOf(sta);
  return b ? uint32_t{b->beaconInterval} * gSlmTdlsSysCfg.tdlsPuIndicationWindow : 0;
}
void arm_ptr_timer(slmTdlsStaPrivInfo& r) {
  CorexTimer_Start(&r.ptrTimer, gSlmTdlsSysCfg.tdlsPtrTimeoutMs, 0, 0, 0, slmTdlsPtrTimeoutHandler, &r);
}
// Checks the range but not whether the station is valid, which lets the dump scan all indexes.
bool peer_in_ps(uint8_t sta) { return sta < SLM_TDLS_STAS && (slmCommonGetStaPrivInfo(sta)->inPS & 1); }

// The self station of the peer's BSS (255 when the BSS is unknown).
uint8_t self_of(uint8_t peer) {
  if (!sta_valid(peer)) return 255;
  // The BSS index is checked before it is used, and bit 0 of the BSS flags must be set for
  // selfStaIdx to count.
  const uint8_t b = hal_table::g_sta[peer].bssIdx;
  return b < 2 && (hal_table::g_bss[b].flags & 1) ? hal_table::g_bss[b].selfStaIdx : 255;
}

// Seconds become milliseconds: 3 arms 3000. The handler has to arm the timer again itself to watch
// a further period.
void arm_inactivity(slmTdlsStaPrivInfo& r) {
  CorexTimer_Start(&r.inactivityTimer, uint32_t{gSlmTdlsSysCfg.tdlsPuapsdInactivityTime} * 1000, 0, 0, 0,
                   slmTdlsInactivityTimerHandler, &r);
}

}  // namespace

// Decides whether the firmware is still needed in the data path. A peer counts while its station
// entry is valid and it has at least one delivery- or trigger-enabled queue.
bool slmTdlsAnyUapsdPeer() {
  for (uint8_t s = 0; s < SLM_TDLS_STAS; ++s) {
    if (!sta_valid(s) || hal_table::g_sta[s].staType != 4) continue;
    if (slmTdlsHalPeer(s)->delEnbQidMask || slmTdlsHalPeer(s)->trigEnbQidMask) return true;
  }
  return false;
}

namespace {

void log_state(uint32_t status, uint8_t sta) {
  WLAN_LOG(WLAN_MODULE_SLM, 2, "[TDLS] txNullFrameStatus:%d staIndex:%d  pTdlsStaPriv->tdlsSelfStaPowerSaveState: %d ",
           status, sta, gSlmTdlsStaPriv[sta].tdlsSelfStaPowerSaveState);
}

// Gives up the TDLS reason of the firmware's place in the receive data path.
void release_data_path() {
  // Returning when the bit is clear makes a repeated release harmless.
  if (!(slmFwDataPathMask & kTdlsReasonBit)) return;
  WLAN_LOG(WLAN_MODULE_SLM, 2, "Removing FW from data path from source RWLANFW_TDLS_MODULE");
  PwrSaveUtility_EnterLock();
  slmFwDataPathMask &= ~kTdlsReasonBit;
  // Other reasons may still need the firmware there, so it leaves only when the last bit is gone.
  // The lock keeps the clearing and the test together.
  if (slmFwDataPathMask == 0) slmRxWqRemoveFwFromDataPath(SLM_FWDP_TDLS);
  PwrSaveUtility_ExitLock();
}

}  // namespace

void slmTdlsPuapsdInit(uint8_t sta) {
  if (sta >= SLM_TDLS_STAS) return;
  slmTdlsStaPrivInfo& r = gSlmTdlsStaPriv[sta];
  slmTdlsStopAllTimers(r);  // a running timer must leave the list before the record is cleared
  r = slmTdlsStaPrivInfo{};
  // Clearing the record wiped the index too. The timer handlers receive just the record and find
  // their station through this field.
  r.staIdx = sta;
  slmTdlsPreparePtiFrameTemplate(sta);
  slmTdlsPreparePtrFrameTemplate(sta);
  WLAN_LOG(WLAN_MODULE_SLM, 2, "[TDLS] update DPU routing flag to route packets to FW WQ ");
  const uint32_t routing = WLAN_Util_RegRead(SLM_REG_TDLS_DPU_ROUTING);
  // With the low byte already 7, as after an earlier peer's set-up, the routing is not touched
  // again. Otherwise the upper 24 bits are kept.
  if ((routing & 0xff) != 7) {
    Common_ControlDpuRoutingGracefully(0);
    WLAN_Util_RegWrite(SLM_REG_TDLS_DPU_ROUTING, (routing & ~0xffu) | 7);
  }
  const uint8_t bufferSta = slmTdlsHalPeer(sta)->tpuBufferStaSupport;
  WLAN_LOG(WLAN_MODULE_SLM, 2, " [SLM:TDLS] %s called with staid:%d bufferStaCapable:%d  tdlsPuapsdMask:%x", __func__,
           sta, gSlmTdlsSysCfg.bufferStaCapable, gSlmTdlsSysCfg.tdlsPuapsdMask);
  WLAN_LOG(WLAN_MODULE_SLM, 2, "pSysCfg->tdlsPuapsdInactivityTime:%d pSysCfg->tdlsPuapsdRxFrameThresholdInSP:%d",
           gSlmTdlsSysCfg.tdlsPuapsdInactivityTime, gSlmTdlsSysCfg.tdlsPuapsdRxFrameThresholdInSP);
  const uint16_t del = slmTdlsHalPeer(sta)->delEnbQidMask, trig = slmTdlsHalPeer(sta)->trigEnbQidMask;
  // A peer without U-APSD queues does not bring the firmware into the data path, and a bit already
  // set is not placed twice.
  if (!(slmFwDataPathMask & kTdlsReasonBit) && (del || trig)) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "Placing FW in data path from source RWLANFW_TDLS_MODULE");
    PwrSaveUtility_EnterLock();
    // The test for an empty mask must come before this module's bit is added, or the firmware
    // would never be placed.
    if (slmFwDataPathMask == 0) slmRxWqPlaceFwInDataPath(SLM_FWDP_TDLS);
    slmFwDataPathMask |= kTdlsReasonBit;
    PwrSaveUtility_ExitLock();
  }
  // The station goes to sleep by itself only towards a peer that can buffer for it; an inactivity
  // time of 0 turns this off.
  if (bufferSta && gSlmTdlsSysCfg.tdlsPuapsdInactivityTime != 0) arm_inactivity(r);
  // The weak symbol is null when power save is not linked in, hence the test before the call.
  if (PwrSave_SetNoPwrDownFlag) PwrSave_SetNoPwrDownFlag(1);
}

void slmTdlsPuapsdDeinit(uint8_t sta) {
  if (sta >= SLM_TDLS_STAS) return;
  slmTdlsStaPrivInfo& r = gSlmTdlsStaPriv[sta];
  // The peer being torn down still counts if its station entry is valid, so the firmware then
  // stays in the data path until a later call finds no such peer.
  if (!slmTdlsAnyUapsdPeer()) release_data_path();
  if (PwrSave_SetNoPwrDownFlag) PwrSave_SetNoPwrDownFlag(0);
  CorexTimer_Stop(&r.inactivityTimer);
  CorexTimer_Stop(&r.ptiWindowTimer);
  CorexTimer_Stop(&r.ptrTimer);
  // Stopping the timer does not clear this flag, and slmTdlsStartPeerTrafficIndTimer refuses to
  // start while it is set.
  r.ptiTimerRunning = 0;
  WLAN_LOG(WLAN_MODULE_SLM, 2, " Remove FW from Data path ");
}

// Compares the frame counter with its value at the previous expiry. With 5 now and 3 before, the
// timer is armed again and 5 is remembered; if the next expiry still finds 5, the period was quiet
// and the PM 1 frame goes out.
void slmTdlsInactivityTimerHandler(void* record) {
  slmTdlsStaPrivInfo& r = *static_cast<slmTdlsStaPrivInfo*>(record);
  WLAN_LOG(WLAN_MODULE_SLM, 2, "powersave state:%d currentTxRxFrameCount:%d prevTxRxFrameCount:%d",
           r.tdlsSelfStaPowerSaveState, r.currentTxRxFrameCount, r.prevTxRxFrameCount);
  // Any state but awake ends here without arming again, so the timer stays off during sleep and
  // its transitions.
  if (r.tdlsSelfStaPowerSaveState != 0) return;
  if (r.currentTxRxFrameCount != r.prevTxRxFrameCount) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "#### Restart Inactivity timer ####");
    arm_inactivity(r);
  } else {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "#### Met the crieteria to enter TDLS PUAPSD Power save mode #### ");
    slmPmSendFrm(PM_SRC_TDLS_PUAPSD, 1, 1, 0, nullptr, nullptr, 0, self_of(r.staIdx), r.staIdx);
    // State 1 means PM 1 is sent but not confirmed; slmTdlsPuapsdTxComplete moves it on to 3 or
    // back to 0.
    r.tdlsSelfStaPowerSaveState = 1;
  }
  // Frames received during sleep raise the counter as well, so after waking the first expiry may
  // see a difference and wait one more period.
  r.prevTxRxFrameCount = r.currentTxRxFrameCount;
}

// Settles the two waiting states: 1 (PM 1 sent) becomes 3, asleep, and 2 (PM 0 sent) becomes 0,
// awake. States 0 and 3 are unchanged by any status, so the completion of a test frame sent while
// awake alters nothing.
void slmTdlsPuapsdTxComplete(uint32_t status, uint8_t sta) {
  if (sta >= SLM_TDLS_STAS) return;
  slmTdlsStaPrivInfo& r = gSlmTdlsStaPriv[sta];
  log_state(status, sta);
  uint8_t& ps = r.tdlsSelfStaPowerSaveState;
  if (status == 0) {
    if (ps == 1) {
      ps = 3;
    } else if (ps == 2) {
      ps = 0;
      arm_inactivity(r);
    }
  } else if (status == 1) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, " PM TRANS tx failed with time out so deliver it through PTI ");
  } else if (ps == 1) {
    // The peer was not told of the sleep, so the station counts as awake and a new quiet period
    // must pass before the next attempt.
    ps = 0;
    arm_inactivity(r);
  } else if (ps == 2) {
    // The wake-up did not get through; back in state 3, the service periods are counted again and
    // can trigger another PM 0 frame.
    ps = 3;
  }
  log_state(status, sta);
}

// Any pm other than 1 sends PM 0. The power-save state stays as it was, and with the timer stopped
// an awake station does not fall asleep by itself.
void slmTdlsTestSendNullFrm(uint8_t sta, uint8_t pm) {
  if (sta >= SLM_TDLS_STAS) return;
  slmPmSendFrm(PM_SRC_TDLS_PUAPSD, pm == 1 ? 1 : 0, 1, 0, nullptr, nullptr, 0, self_of(sta), sta);
  CorexTimer_Stop(&gSlmTdlsStaPriv[sta].inactivityTimer);
}

// The dump command's entries.
uint32_t slmTdlsSendNullFrmWithPm(uint8_t sta, uint8_t pm) {
  if (!sta_valid(sta)) return 5;  // the host's station index: only a TDLS peer gets the frame
  WLAN_LOG(WLAN_MODULE_SLM, 2, "[TDLS]Sending Null frame with PM bit set staidx:%d", sta);
  slmTdlsTestSendNullFrm(sta, pm);
  return 0;
}
void slmTdlsPrintPuapsdState(uint8_t sta) { slmTdlsDumpPuapsdState(sta); }
void slmTdlsPrintPuapsdConfig(uint8_t sta) {
  if (!sta_valid(sta)) return;
  const uint16_t del = slmTdlsHalPeer(sta)->delEnbQidMask, trig = slmTdlsHalPeer(sta)->trigEnbQidMask;
  WLAN_LOG(WLAN_MODULE_SLM, 0, "[TDLS] sta %d delEnbQidMask:%x trigEnbQidMask:%x maxSpLen:%d", sta, del, trig,
           slmTdlsHalPeer(sta)->maxSp);
}
// The index is ignored because the place in the data path is shared by all peers. Unlike the
// teardown, this does not ask whether a peer still has U-APSD queues.
uint32_t slmTdlsRemoveFwFromDataPath(uint8_t) {
  release_data_path();
  return 0;
}

void slmTdlsDumpPuapsdState(uint8_t sta) {
  if (!sta_valid(sta)) return;
  // These stay 0 when the station select times out, so zeros in the dump can also mean unreadable.
  uint32_t c2 = 0, c3 = 0, c4 = 0;
  if (select_sta(sta, sta)) {
    c2 = WLAN_Util_RegRead(SLM_REG_STA_CONFIG_DATA);
    c3 = WLAN_Util_RegRead(SLM_REG_STA_CONFIG_DATA + 4);
    c4 = WLAN_Util_RegRead(SLM_REG_STA_CONFIG_DATA + 8);
  }
  uint32_t data = 0, events = 0;
  ApPwrSave_GetStaDataStatus(sta, &data, &events);
  uint64_t psBitmap = 0;
  for (uint8_t s = 0; s < SLM_TDLS_STAS; ++s)
    if (peer_in_ps(s)) psBitmap |= uint64_t{1} << s;
  WLAN_LOG(WLAN_MODULE_SLM, 0, "[TDLS] sta %d btqm cfg %x %x %x dataAvailable:%x staPowerSaveEvents:%x", sta, c2, c3, c4,
           data, events);
  WLAN_LOG(WLAN_MODULE_SLM, 0, "[TDLS] power save sta bitmap %x%08x state %d", static_cast<uint32_t>(psBitmap >> 32),
           static_cast<uint32_t>(psBitmap), gSlmTdlsStaPriv[sta].tdlsSelfStaPowerSaveState);
}

// --- Frames received from a peer ---------------------------------------------------------------
void slmTdlsRxDataFrameHandler(const uint8_t* bd) {
  const uint8_t sta = bd[21];
  if (!sta_valid(sta) || hal_table::g_sta[sta].staType != 4) return;
  const uint32_t hdrOff = ld32(bd + 12) >> 16 & 0xff;
  // The swap below works on whole words, so the header must be word-aligned, and all 28 bytes must
  // lie inside the BD. 28 is the 24-byte header plus 2 bytes of QoS control, rounded up to a word.
  if ((hdrOff & 3) || hdrOff + 28 > SLM_BD_LEN) return;
  uint8_t h[28];
  std::memcpy(h, bd + hdrOff, sizeof h);
  slmCommonSwapWords(h, sizeof h);
  // Data frames of a QoS subtype (QoS data, QoS NULL) carry the EOSP and More Data bits.
  if ((h[0] & 0x0c) != 0x08 || !(h[0] & 0x80)) return;
  const bool pm = h[1] & 0x10, moreData = h[1] & 0x20, eosp = h[24] & 0x10;
  slmTdlsStaPrivInfo& r = gSlmTdlsStaPriv[sta];
  slmCommonStaPrivInfo& s = *slmCommonGetStaPrivInfo(sta);
  // A PM 0 frame from a peer recorded as asleep shows that it woke. This stands before the subtype
  // check so that a QoS NULL stops the timer too, and before inPS is updated, since it needs the
  // old value.
  if (gSlmTdlsSysCfg.bufferStaCapable && (s.inPS & 1) && !pm) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "PTR timer deleted for STA-%d", sta);
    CorexTimer_Stop(&r.ptrTimer);
  }
  if ((h[0] >> 4) != 8) return;  // the rest looks at QoS data frames only
  ++r.currentTxRxFrameCount;
  // This station asleep towards the peer: count the frames of its service periods.
  if (r.tdlsSelfStaPowerSaveState == 3) {
    if (eosp) {
      ++r.tdlsRxFrameInServicePeriod;
      WLAN_LOG(WLAN_MODULE_SLM, 2, "eosp:%d source staid:%dpStaTdlsPriv->tdlsRxFrameInServicePeriod:%d", 1, sta,
               r.tdlsRxFrameInServicePeriod);
      // With a threshold of 2, two More Data frames and the EOSP frame make 3 and wake the
      // station; one and the EOSP frame make 2 and do not.
      if (r.tdlsRxFrameInServicePeriod > gSlmTdlsSysCfg.tdlsPuapsdRxFrameThresholdInSP) {
        slmPmSendFrm(PM_SRC_TDLS_PUAPSD, 0, 1, 0, nullptr, nullptr, 0, self_of(sta), sta);
        // Leaving state 3 ends the counting, so no second PM 0 frame is sent while this one is
        // pending.
        r.tdlsSelfStaPowerSaveState = 2;
      }
      // Each service period is judged alone; counts do not add up across periods.
      r.tdlsRxFrameInServicePeriod = 0;
    } else if (moreData) {
      ++r.tdlsRxFrameInServicePeriod;
    }
  }
  // The buffer side: the peer's power state, its end of service period and its triggers.
  if (!gSlmTdlsSysCfg.bufferStaCapable) return;
  const bool changed = pm != ((s.inPS & 1) != 0);
  if (changed) {
    // Only bit 0 is the power state; the other bits of inPS are kept.
    s.inPS = static_cast<uint8_t>((s.inPS & ~1u) | (pm ? 1 : 0));
    WLAN_LOG(WLAN_MODULE_SLM, 2, " Rx frame from staid:%d seqnum:%x isPowerStateChanged:%d pStaPriv->inPS:%d", sta,
             (h[22] | h[23] << 8) >> 4, 1, s.inPS & 1);
    // The frame that reports a change is not taken as a trigger: the first PM 1 frame just records
    // the sleep, and the next one without EOSP can open a service period.
    return;
  }
  if (!(s.inPS & 1)) return;
  // slmTdlsTxController measures the indication window from this time.
  if (eosp) r.lastSericePeriodInMs = slmTdlsNowMs();
  else slmTdlsHandleTriggerFrame(sta);
}

void slmTdlsHandleTriggerFrame(uint8_t sta) {
  if (!sta_valid(sta)) return;
  uint32_t data = 0, events = 0;
  ApPwrSave_GetStaDataStatus(sta, &data, &events);
  WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: dataAvailable:0x%x staPowerSaveEvents:0x%x ", __func__, data, events);
  // With no delivery-enabled queue there is no TID for the QoS NULL, and the q < 8 test below
  // skips it.
  const uint8_t q = slmTdlsLowestQueue(slmTdlsHalPeer(sta)->delEnbQidMask);
  tHalBssEntry* bss = slmTdlsBssOf(sta);
  if (data == 0 && q < 8 && bss) {
    // Nothing buffered: the service period ends at once with an EOSP QoS NULL.
    Common_SendNullFrm(bss->bssIdx, bss->selfStaIdx, sta, 1u | 1u << 6 | uint32_t{q} << 16 | uint32_t{q} << 20);
    WLAN_Util_BusyWait(100);
  }
  bool sp = false;
  // A trigger during a running period leaves the BTQM configuration alone, and so does an
  // unreadable state.
  if (!sp_running(sta, &sp)) return;
  if (!sp) slmTdlsBtqmSetUapsdCfg(sta);
}

void slmTdlsBtqmSetUapsdCfg(uint8_t sta) {
  if (!sta_valid(sta)) return;
  // The words must be loaded before they are modified. Failing here returns before command 0 is
  // given, so no path leaves it without its matching command 1.
  if (!select_sta(sta, sta)) return;
  Common_BtqmStaCmd(sta, 0);
  const uint8_t maxSp = slmTdlsHalPeer(sta)->maxSp;
  const uint16_t del = slmTdlsHalPeer(sta)->delEnbQidMask, trig = slmTdlsHalPeer(sta)->trigEnbQidMask;
  uint32_t c2 = WLAN_Util_RegRead(SLM_REG_STA_CONFIG_DATA);
  // The old length in bits 8-10 has to be cleared first, or it would mix with the new one.
  c2 &= ~(1u << 4 | 7u << 8 | 1u << 13);
  // 0 stands for all frames and sets bits 8-10 (0x700). Otherwise the low two bits go to bits
  // 9-10: 2 gives 0x400, and 6 also gives 0x400.
  c2 |= maxSp == 0 ? 7u << 8 : uint32_t{maxSp & 3u} << 9;
  c2 |= kSpBits;
  WLAN_Util_RegWrite(SLM_REG_STA_CONFIG_DATA, c2);
  // Delivery mask in the upper half, trigger mask in the lower: 0x0f and 0x05 give 0x000f0005.
  WLAN_Util_RegWrite(SLM_REG_STA_CONFIG_DATA + 4, uint32_t{del} << 16 | trig);
  const bool stored = select_sta(sta, sta + 0x100u);
  WLAN_LOG(WLAN_MODULE_SLM, 2, "uStaIdx:%d pSta->delEnbQidMask:0x%x pSta->trigEnbQidMask:0x%x pSta->maxSPLen:%d", sta,
           del, trig, maxSp);
  if (!stored) WLAN_LOG(WLAN_MODULE_SLM, 1, "[TDLS] sta %d U-APSD configuration not confirmed", sta);
  Common_BtqmStaCmd(sta, 1);
}

// --- Frames for a sleeping peer ------------------------------------------------------------------
void slmTdlsTxController(uint16_t bdIdx, const uint8_t* bd) {
  const uint8_t sta = static_cast<uint8_t>(ld32(bd + 20) >> 16);
  const uint32_t hdrOff = ld32(bd + 12) >> 16 & 0xff;
  // A BD that cannot be interpreted is still queued, just without an announcement. Every path of
  // this function enqueues the BD exactly once.
  if (!sta_valid(sta) || (hdrOff & 3) || hdrOff + 4 > SLM_BD_LEN) {
    CommonUtility_BtqmEnqueueFrm(bdIdx);
    return;
  }
  uint8_t fc[4];
  std::memcpy(fc, bd + hdrOff, 4);
  slmCommonSwapWords(fc, 4);
  const uint8_t type = fc[0] >> 2 & 3, subtype = fc[0] >> 4;
  // QoS subtypes and plain NULL frames go on: first bytes 0x88 and 0x48 pass, while 0x08, data
  // without QoS, is queued directly.
  if (type != 2 || !((subtype & 8) || subtype == 4)) {
    CommonUtility_BtqmEnqueueFrm(bdIdx);
    return;
  }
  slmTdlsStaPrivInfo& r = gSlmTdlsStaPriv[sta];
  const uint8_t tid = static_cast<uint8_t>(ld32(bd + 16) >> 8 & 7);
  // From here to the unlock the station's queue and the transmitter are held, so that the buffer
  // state read below still holds when the frame is queued.
  PwrSaveUtility_EnterLock();
  Common_BtqmStaCmd(sta, 0);
  WLAN_Util_RegSetBits(kRegTxHold, 0xff00);
  WLAN_Util_BusyWait(100);
  // The hold does not cover a frame already being sent, so its end is awaited.
  const bool idle = poll_clear(kRegTxStatus, 1u << 6, "TX idle wait", sta);
  WLAN_Util_BusyWait(100);
  uint32_t data = 0, events = 0;
  bool sp = false;
  // A stuck transmitter or station select leaves the announcement out; the frame still queues.
  if (idle && sp_running(sta, &sp)) {
    ApPwrSave_GetStaDataStatus(sta, &data, &events);
    WLAN_LOG(WLAN_MODULE_SLM, 2, "seqnum:%x dataAvailable:%x btqm_frm_count:%d staPowerSaveEvents:%x", 0, data,
             Common_BtqmGetStaFrameCount(sta), events);
    const uint32_t now = slmTdlsNowMs();
    if (sp) r.lastSericePeriodInMs = now;
    // Only a frame that finds the queues empty outside a service period needs announcing; with
    // data already waiting, no further PTI is started here.
    if (data == 0 && !sp) {
      // The unsigned difference survives a wrap of the clock: from 0xfffffff0 to 0x10 is 0x20 ms.
      const uint32_t window = pu_window_ms(sta), diff = now - r.lastSericePeriodInMs;
      WLAN_LOG(WLAN_MODULE_SLM, 2, "[TDLS UAPSD]pTdlsStaPriv->lastSericePeriodInMs:%d diffTsfMs:%d tdlsPUIndicationWindowInMs:%d ",
               r.lastSericePeriodInMs, diff, window);
      // With a window of 100 ms, 250 ms since the last service period sends the PTI at once, while
      // 40 ms starts the timer for the remaining 60.
      if (diff > window) {
        CorexTimer_Stop(&r.ptiWindowTimer);
        r.ptiTimerRunning = 0;
        // The frame is not queued yet, so its own TID supplies the buffer status: TID 5 is
        // category 2, bit 0x04. The wait for the PTR starts only if the PTI was sent.
        if (slmTdlsSendPtiFrame(sta, static_cast<uint8_t>(1u << kTidAc[tid])) == 0) arm_ptr_timer(r);
      } else {
        WLAN_LOG(WLAN_MODULE_SLM, 2, "[TDLS UAPSD]%s:%d Just Starting the PTI timer %d", __func__, __LINE__,
                 window - diff);
        slmTdlsStartPeerTrafficIndTimer(sta, window - diff);
      }
    } else {
      WLAN_LOG(WLAN_MODULE_SLM, 2, "[TDLS UAPSD]%s:%d No Need to send PTI frame ", __func__, __LINE__);
    }
  }
  // Queuing must follow the check above; done earlier, the frame itself would make data non-zero
  // and suppress its announcement.
  CommonUtility_BtqmEnqueueFrm(bdIdx);
  if (data != 0 && sp) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, " Adding Delay ");
    WLAN_Util_BusyWait(100);
  }
  // The holds are released in reverse order, also after a failed idle wait.
  WLAN_Util_RegClearBits(kRegTxHold, 0xff00);
  Common_BtqmStaCmd(sta, 1);
  PwrSaveUtility_ExitLock();
}

void slmTdlsStartPeerTrafficIndTimer(uint8_t sta, uint32_t ms) {
  if (sta >= SLM_TDLS_STAS) return;
  slmTdlsStaPrivInfo& r = gSlmTdlsStaPriv[sta];
  // A running timer keeps its deadline, so a steady flow of frames cannot keep postponing the PTI.
  if (r.ptiTimerRunning) {
    WLAN_LOG(WLAN_MODULE_SLM, 1, "%s: PTI timer is already running ", __func__);
    return;
  }
  // A remainder of 0, when the elapsed time equals the window, becomes 1 ms.
  CorexTimer_Start(&r.ptiWindowTimer, ms ? ms : 1, 0, 0, 0, slmTdlsPeerTrafficIndCheckHandler, &r);
  r.ptiTimerRunning = 1;
}

void slmTdlsPeerTrafficIndCheckHandler(void* record) {
  slmTdlsStaPrivInfo& r = *static_cast<slmTdlsStaPrivInfo*>(record);
  WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: PTI WINDOW Timer expired ", __func__);
  // The one-shot has fired, so the flag is cleared to let a later frame start it again.
  r.ptiTimerRunning = 0;
  slmTdlsCheckBtqmAndSendPtiFrame(r.staIdx);
}

// Reads the queues afresh, since the peer may have fetched its frames while the window ran; with
// nothing left no PTI is sent. Data bits 0x41, queues 0 and 6, map to categories 1 and 3 and give
// status 0x0a.
void slmTdlsCheckBtqmAndSendPtiFrame(uint8_t sta) {
  if (!sta_valid(sta)) return;
  uint32_t data = 0, events = 0;
  ApPwrSave_GetStaDataStatus(sta, &data, &events);
  uint8_t status = 0;
  for (uint8_t q = 0; q < 8; ++q) {
    if (!(data & 1u << q)) continue;
    WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: data avail on uQid:%d ", __func__, q);
    status = static_cast<uint8_t>(status | 1u << kTidAc[q]);
  }
  if (!status) return;
  WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: bufferStatus:%x ", __func__, status);
  if (slmTdlsSendPtiFrame(sta, status) == 0) arm_ptr_timer(gSlmTdlsStaPriv[sta]);
}

// Runs when no PM 0 frame stopped the timer in time. The frames stay queued and the HAL is told;
// the argument 1 reaches it as reason 25.
void slmTdlsPtrTimeoutHandler(void* record) {
  const slmTdlsStaPrivInfo& r = *static_cast<slmTdlsStaPrivInfo*>(record);
  slmSendTdlsIndication(r.staIdx, 1, 0);
}
