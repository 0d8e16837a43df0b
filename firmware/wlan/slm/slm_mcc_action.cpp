// MCC channel-switch action: the state machine that leaves the BSS of the
// current slot (NULL with PM=1, CTS-to-self, or holding the own beacons),
// drains the frames still on the way, retunes the PHY and arrives at the BSS of
// the next slot (RXP mode, EDCA, queues, NULL with PM=0).
#include "slm_mcc.h"

#include <cstring>

#include "hal_channel.h"
#include "hal_context.h"
#include "hal_core.h"
#include "hal_internal.h"
#include "hal_rxp.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "hw_wait.h"
#include "slm_common.h"
#include "slm_link.h"
#include "slm_callees.h"
#include "slm_sw_templates.h"
#include "slm_tdls.h"
#include "slm_pm_frm.h"
#include "slm_tx.h"
#include "wlan_log.h"
#include "wlan_util_io.h"

namespace {
constexpr char kLogSource[] = "slm_mcc_action.cpp";
constexpr uint32_t kMccBtqmReason = 1u << 2;
constexpr uint32_t kRegMtuTimerEnable = 0xfb081464;
mccAction& A() { return mccContext.action; }
mccSwitchTiming& T() { return mccContext.timing; }
bool bss_valid(uint8_t b) { return b < MCC_MAX_BSS && hal_table::bss_valid(halGetMacContext(), b); }
tHalBssEntry& bss_entry(uint8_t b) { return hal_table::g_bss[b]; }
uint32_t rx_count() { return WLAN_Util_RegRead(MCC_REG_RX_COUNT); }
void start_wait(uint32_t ms) {
  CorexTimer_Start(&mccContext.timer[1], ms, 0, 0, 0, mcc_ActionWaitTimeoutHandler, &A());
}
void queues(uint8_t b, uint32_t enable) {
  if (!bss_valid(b)) return;
  Common_EnDisBtqmForBss(b, enable, 0, nullptr, kMccBtqmReason);
  Common_PauseResumeLinkMonitor(b, enable);
}
bool idle(void*) { return mccContext.action.state == MCC_ACTION_IDLE; }
}  // namespace

void mcc_ActionInit(void) {
  std::memset(&A(), 0, sizeof A());
  std::memset(&T(), 0, sizeof T());
  A().state = MCC_ACTION_IDLE;
  A().curSlot = A().nextSlot = MCC_NONE;
  A().drainCounter = 255;
}

uint32_t mcc_NullSendTimeMs(uint32_t us) { return us / 1000 + (us % 1000 > 150 ? 1 : 0); }

uint32_t mcc_SwitchBss(uint8_t cur, uint8_t next) {
  std::memset(&T(), 0, sizeof T());
  if (A().state != MCC_ACTION_IDLE) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "Wrong State %X\n", A().state);
    return 3;
  }
  A().state = MCC_ACTION_SWITCHING_NULL_PM1;
  A().curSlot = cur;
  A().nextSlot = next;
  A().drainCounter = 255;
  const uint8_t b = mcc_FirstBss(cur);
  const auto dwell = [](uint8_t s) {
    return static_cast<unsigned long>(s < MCC_MAX_SLOTS ? mccContext.ChannelInfo.slot[s].maxChannelDwellTime : 0);
  };
  WLAN_LOG(WLAN_MODULE_SLM, 4, "%s: active channel dwell %lu next max_channel_dwell_time %lu\n", __func__, dwell(cur),
           dwell(next));
  if (b >= MCC_MAX_BSS) {
    A().state = MCC_ACTION_SWITCHING_WAIT_TIMER;
    mcc_ActionWaitTimeoutHandler(&A());
    return 0;
  }
  if (A().cts2selfMode[b] == 1) {
    if (rx_count() == A().lastRxCount[b]) {
      if (--mccStatic.ctsCountdown == 0) {
        mccStatic.ctsCountdown = 3;
        WLAN_LOG(WLAN_MODULE_SLM, 4, "%s: Switching back from CTS mode", __func__);
        mcc_SetSchedulerScheme(mccContext.selfBeaconBssIdx < MCC_MAX_BSS ? 2 : 1);
      }
    } else {
      mccStatic.ctsCountdown = 3;
    }
  }
  const uint32_t now = mcc_Now();
  if (mcc_BssIsSelfBeaconing(b) && mcc_BssIsPseudoBeaconing(b)) {
    A().leaveStatus[b] = 1;
    A().pm1DoneTick = A().pm1Tick = 0;
    A().state = MCC_ACTION_SWITCHING_WAIT_TIMER;
    const uint32_t t = gSlmTdlsOffChannelCfg.switchTime;
    WLAN_LOG(WLAN_MODULE_SLM, 4, "%s: Moving to base channel so send channel switch rsp seitchTime %u\n", __func__, t);
    if (slmTdlsSendChannelSwitchResponse(bss_entry(b).peerStaIdx, 0, 0) == 0) start_wait(t);
    return 0;
  }
  if (mcc_BssIsSelfBeaconing(b)) {
    ApBeacon_SetProtectionMask(0, 4);
    A().leaveStatus[b] = 1;
    A().pm1DoneTick = A().pm1Tick = 0;
    A().state = MCC_ACTION_SWITCHING_WAIT_TIMER;
    const uint32_t early = mcc_CfgGetTxEarlyStopTime(cur);
    if (early) start_wait(early);
    else mcc_ActionWaitTimeoutHandler(&A());
    return 0;
  }
  A().leaveStatus[b] = 0;
  A().pm1Tick = now;
  if (A().cts2selfMode[b]) {
    WLAN_LOG(WLAN_MODULE_SLM, 4, "send cts2self\n");
    slmSendCts2Self(MCC_CTS2SELF_US, b);
    mcc_HandleTxCompleteInterrupt(0, 1);
    return 0;
  }
  WLAN_LOG(WLAN_MODULE_SLM, 4, "Sending null frame to bss %u\n", b);
  const uint32_t status = mcc_SendNullFrame(b, 1);
  if (status != 0) mcc_HandleTxCompleteInterrupt(status, 1);
  return status;
}

void mcc_HandleTxCompleteInterrupt(uint32_t status, uint32_t isPm1) {
  WLAN_Util_RegClearBits(kRegMtuTimerEnable, 1u << 2);
  const uint8_t b = mcc_FirstBss(mccContext.sched.curSlot);
  if (b >= MCC_MAX_BSS) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: curBss invalid. (activeSlot %d) ignored", __func__, mccContext.sched.curSlot);
    return;
  }
  const uint32_t now = mcc_Now();
  if (status != 0 && status != 6) {
    const uint32_t start = isPm1 ? A().pm1Tick : T().pm0Tick;
    WLAN_LOG(WLAN_MODULE_SLM, 2, "NULL %d Failed: status %d [%d %d %d] (slot %d->%d, state %d)\n", isPm1, status, now,
             start, now - start, A().curSlot, A().nextSlot, A().state);
  }
  switch (A().state) {
    case MCC_ACTION_IDLE:
      A().pm0Status[b] = static_cast<uint8_t>(status);
      T().pm0DoneTick = now;
      mcc_CheckAndSwitch();
      return;
    case MCC_ACTION_SWITCHING_NULL_PM1: {
      if (!isPm1) break;
      A().pm1DoneTick = now;
      A().leaveStatus[b] = static_cast<uint8_t>(status);
      const uint32_t s = mcc_NullSendTimeMs(now - A().pm1Tick);
      const uint8_t slot = mccContext.bssInfo[b].slotIdx;
      const uint32_t drain = mcc_CfgGetRxDrainTime(slot), ns = mcc_CfgGetMaxNullSendTime();
      const int32_t r = static_cast<int32_t>(drain > ns ? drain : ns) - static_cast<int32_t>(s);
      const uint32_t d = status == 0 ? drain : 0;
      A().state = MCC_ACTION_SWITCHING_WAIT_TIMER;
      uint32_t a = d != 0 && r > 0 ? (d < static_cast<uint32_t>(r) ? d : static_cast<uint32_t>(r)) : 0;
      A().waitMs = a;
      A().drainUsedUs = A().drainRxCount = A().drainStartTick = A().drainEndTick = A().drainLastRx = 0;
      A().drainCounter = 255;
      WLAN_LOG(WLAN_MODULE_SLM, 4, "NlFrmTx: s %u r %d d %u a %u t %lu\n", s, r, d, a,
               static_cast<unsigned long>(now - A().pm1Tick));
      const uint8_t nb = mcc_FirstBss(A().nextSlot);
      if (mcc_BssIsPseudoBeaconing(nb)) {
        const tHalBssEntry& e = bss_entry(nb);
        slmTdlsSendChannelSwitchRequest(e.peerStaIdx, static_cast<uint8_t>(e.channel));
        return;
      }
      if (a > 0) {
        if (mcc_CfgGetEnableAdaptiveRxDrain(slot)) {
          const uint32_t step = mcc_CfgGetRxDrainStep(slot);
          A().drainCounter = static_cast<uint8_t>(step ? a / step : 0);
          A().drainLastRx = rx_count();
          A().drainStartTick = now;
          if (A().drainCounter != 0) {
            --A().drainCounter;
            a = step;
          }
        }
        WLAN_LOG(WLAN_MODULE_SLM, 4, "actionWaitTimeMs %u rx drain ctr %d)\n", a, A().drainCounter);
        start_wait(a);
      } else {
        mcc_ActionWaitTimeoutHandler(&A());
      }
      return;
    }
    case MCC_ACTION_ABORT_SWITCH:
      if (mcc_PostSwitchBss(mccContext.sched.curSlot, b) != 0) mcc_CheckAndSwitch();
      return;
    default: break;
  }
  WLAN_LOG(WLAN_MODULE_SLM, 3, "NULL %d completed when state = %d. ignored\n", isPm1, A().state);
}

void mcc_ActionWaitTimeoutHandler(void*) {
  if (A().state != MCC_ACTION_SWITCHING_WAIT_TIMER) {
    WLAN_LOG(WLAN_MODULE_SLM, 3, "%s: expired at state %d. ignore\n", __func__, A().state);
    return;
  }
  mcc_ActionSwitch();
}

uint32_t mcc_AdaptiveRxDrainAction(mccAction* a) {
  if (a->drainCounter == 255) return 0;
  const uint32_t counter = rx_count();
  const uint32_t delta = counter - a->drainLastRx;
  a->drainRxCount += delta;
  a->drainEndTick = mcc_Now();
  const uint8_t slot = a->curSlot;
  if (delta != 0 && a->drainCounter == 0) {
    const uint8_t b = mcc_FirstBss(slot);
    if (mcc_CfgGetEnableCTS2SELFMode()) {
      WLAN_LOG(WLAN_MODULE_SLM, 4, "%s:slot %u Rx drain over use CTS2Self", __func__, slot);
      mcc_SetSchedulerScheme(4);
      if (b < MCC_MAX_BSS) {
        mcc_SendNullFrame(b, slmCoexGetMccCoexPmState(b, 0));
        slmSendCts2Self(MCC_CTS2SELF_US, b);
      }
    } else {
      WLAN_LOG(WLAN_MODULE_SLM, 4, "%s slot %u Leaky but dont do CTS2SELF since feature is disabled\n", __func__, slot);
    }
  } else if (a->drainCounter != 0 && (mccContext.selfBeaconBssIdx < MCC_MAX_BSS || delta != 0)) {
    WLAN_LOG(WLAN_MODULE_SLM, 4, "Will wait for another drain step\n");
    --a->drainCounter;
    a->drainLastRx = counter;
    start_wait(mcc_CfgGetRxDrainStep(slot));
    return 1;
  }
  a->drainUsedUs = a->drainEndTick - a->drainStartTick;
  WLAN_LOG(WLAN_MODULE_SLM, 4, "RX Drain S %u U %u A %u P %u C %u", slot, a->drainUsedUs, a->waitMs, a->drainRxCount,
           a->drainCounter);
  if (slot < MCC_MAX_SLOTS) {
    auto& ring = a->ring[slot];
    ring.planned[ring.index] = a->waitMs;
    ring.used[ring.index] = a->drainUsedUs;
    ring.received[ring.index] = a->drainRxCount;
    ring.index = static_cast<uint8_t>((ring.index + 1) % 16);
  }
  return 0;
}

void mcc_ActionSwitch(void) {
  if (mcc_CfgGetEnableAdaptiveRxDrain(A().curSlot) && mcc_AdaptiveRxDrainAction(&A())) return;
  const uint8_t nb = mcc_FirstBss(A().nextSlot), cb = mcc_FirstBss(A().curSlot);
  if (nb == 255) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "Invalid BssIdx return gracefully");
    return;
  }
  queues(cb, 0);
  slmCoexMccIndicationHandler(1, cb, nb, 0);
  mcc_PolicyMakerNoteSwitch(A().curSlot, A().nextSlot);
  if (mcc_SetChannel(static_cast<uint8_t>(bss_entry(nb).channel), bss_entry(nb).cbState, cb) != 0) {
    // The PHY refused the channel: the radio is still on the old one, so the
    // switch ends as an abort does, back in the slot being left.
    WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: channel %u refused, back to slot %u\n", __func__, bss_entry(nb).channel,
             A().curSlot);
    if (cb < MCC_MAX_BSS) mcc_PostSwitchBss(A().curSlot, cb);
    else A().state = MCC_ACTION_IDLE;
    return;
  }
  if (mcc_BssIsPseudoBeaconing(nb)) slmTdlsSetOffChannelState(bss_entry(nb).peerStaIdx, 2);
  else if (mcc_BssIsPseudoBeaconing(cb)) slmTdlsSetOffChannelState(bss_entry(cb).peerStaIdx, 0);
  mcc_PostSwitchBss(A().nextSlot, nb);
  slmCoexMccIndicationHandler(2, nb, MCC_NONE, 0);
}

uint32_t mcc_PostSwitchBss(uint8_t slotIdx, uint8_t bssIdx) {
  if (bssIdx >= MCC_MAX_BSS) return 0;
  const uint32_t mode = mccContext.bssInfo[bssIdx].mccRxpMode;
  halRxp_setBssRxpMode(halGetMacContext(), mode);
  WLAN_LOG(WLAN_MODULE_SLM, 4, "%s: RxpMode is %x for bss %u", __func__, mode, bssIdx);
  mcc_EnterSlot(slotIdx);
  const uint32_t now = mcc_Now();
  uint32_t status = 0;
  if (mcc_BssIsSelfBeaconing(bssIdx)) {
    if (!mcc_BssIsPseudoBeaconing(bssIdx)) ApBeacon_SetProtectionMask(1, 4);
    A().state = MCC_ACTION_IDLE;
    A().pm0Status[bssIdx] = 2;
    T().pm0Tick = T().pm0DoneTick = now;
    if (mcc_BssIsPseudoBeaconing(bssIdx)) {
      const uint8_t peer = bss_entry(bssIdx).peerStaIdx;
      WLAN_LOG(WLAN_MODULE_SLM, 4, "%s: Sending null frame to tdls peer %u\n", __func__, peer);
      slmTdlsSendQoSNullFrm(peer, 0);
    }
  } else {
    A().pm0Status[bssIdx] = 0;
    T().pm0Tick = now;
    A().state = MCC_ACTION_IDLE;
    if (A().cts2selfMode[bssIdx]) {
      WLAN_LOG(WLAN_MODULE_SLM, 4, "cts2self no need to send pm=0\n");
    } else {
      WLAN_LOG(WLAN_MODULE_SLM, 4, "%s: Sending null frame to bss %u\n", __func__, bssIdx);
      status = mcc_SendNullFrame(bssIdx, slmCoexGetMccCoexPmState(bssIdx, 0));
    }
  }
  if (A().cts2selfMode[bssIdx]) A().lastRxCount[bssIdx] = rx_count();
  queues(bssIdx, 1);
  return status;
}

void mcc_CheckAndSwitch(void) {
  if (mcc_IsStarted() || mcc_IsSlotValid(mccContext.sched.curSlot)) return;
  const uint8_t other = mcc_OtherSlot(mccContext.sched.curSlot < MCC_MAX_SLOTS ? mccContext.sched.curSlot : 1);
  if (!mcc_IsSlotValid(other)) return;
  WLAN_LOG(WLAN_MODULE_SLM, 4, "%s: Moving to active", __func__);
  mcc_SwitchBss(mccContext.sched.curSlot, other);
}

void mcc_AbortSwitch(void) {
  switch (A().state) {
    case MCC_ACTION_SWITCHING_NULL_PM1:
      A().state = MCC_ACTION_ABORT_SWITCH;
      WLAN_LOG(WLAN_MODULE_SLM, 4, "MCC_ACTION_SWITCHING_NULL_PM1\n");
      return;
    case MCC_ACTION_SWITCHING_WAIT_TIMER:
      WLAN_LOG(WLAN_MODULE_SLM, 4, "MCC_ACTION_SWITCHING_WAIT_TIMER\n");
      CorexTimer_Stop(&mccContext.timer[1]);
      mcc_PostSwitchBss(A().curSlot, mcc_FirstBss(A().curSlot));
      if (A().state != MCC_ACTION_IDLE) A().state = MCC_ACTION_IDLE;  // an empty slot left nothing to enter
      return;
    case MCC_ACTION_IDLE: WLAN_LOG(WLAN_MODULE_SLM, 4, "MCC_ACTION_IDLE\n"); return;
    case MCC_ACTION_ABORT_SWITCH: WLAN_LOG(WLAN_MODULE_SLM, 4, "MCC_ACTION_ABORT_SWITCH\n"); return;
    default: WLAN_LOG(WLAN_MODULE_SLM, 2, "Unknown State %d--Cannot abort switch BSS\n", A().state);
  }
}

// Polls every 10 us, at most 100 polls per ms of maxNullSendTime, then forces IDLE.
void mcc_WaitActionIdle(void) {
  if (!hw_wait_polls(idle, nullptr, 10, 100u * mcc_CfgGetMaxNullSendTime())) A().state = MCC_ACTION_IDLE;
}

uint32_t mcc_SendNullFrame(uint8_t bssIdx, uint8_t pm) {
  if (!bss_valid(bssIdx)) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "Invalid Bssid %d\n", bssIdx);
    return 5;
  }
  const tHalBssEntry& e = bss_entry(bssIdx);
  const uint8_t peer = e.peerStaIdx;
  if (!hal_table::sta_valid(halGetMacContext(), peer) || hal_table::g_sta[peer].bssIdx != bssIdx) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "No Peer Station entry!!!\n");
    return 4;
  }
  slmPmSendFrm(pm ? PM_SRC_MCC_PM1 : PM_SRC_MCC_PM0, pm ? 1 : 0, 0, 0, nullptr, nullptr, 0, e.selfStaIdx, peer);
  return 0;
}

void mcc_EnableSelfSta(uint8_t bssIdx, uint32_t enable) {
  WLAN_LOG(WLAN_MODULE_SLM, 4, "Enable Self Sta %d\n", enable);
  if (!bss_valid(bssIdx)) return;
  tHalBssEntry& e = bss_entry(bssIdx);
  Common_EnDisBtqmSta(&e, e.selfStaIdx, enable, 0, nullptr, kMccBtqmReason);
}

uint32_t mcc_SetChannel(uint8_t channel, uint16_t cbState, uint8_t bssIdx) {
  Common_SetSwitchGuardBit(1);
  T().chswStartTick = mcc_Now();
  const uint32_t status = halSetChannel(halGetMacContext(), channel, cbState, 0, 0, 2, bssIdx);
  T().chswEndTick = mcc_Now();
  WLAN_LOG(WLAN_MODULE_SLM, 4, "CH_SW_T: %u", T().chswEndTick - T().chswStartTick);
  Common_SetSwitchGuardBit(0);
  if (status != 0) WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: channel %u refused by the PHY (%u)\n", __func__, channel, status);
  return status;
}

void mcc_ActionSwapSlots(void) {
  const uint8_t t = A().curSlot;
  A().curSlot = A().nextSlot;
  A().nextSlot = t;
}
uint32_t mcc_ActionReturnToCurSlot(uint8_t bssIdx) { return mcc_PostSwitchBss(A().curSlot, bssIdx); }
uint8_t mcc_GetActionState(void) { return A().state; }
void mcc_SetCts2SelfMode(uint8_t bssIdx, uint8_t mode) {
  if (bssIdx < MCC_MAX_BSS) A().cts2selfMode[bssIdx] = mode;
}
