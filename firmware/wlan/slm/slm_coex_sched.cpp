// The coexistence interval schemes on the manager's WLAN timer: the timer and its
// function codes, the interval start from the manager, the long scheme (mode 0),
// the short scheme (mode 1), the static-BT scheme (mode 2), the one-plus scheme
// (mode 7) with its dynamic grants, the shared end-of-WLAN-time steps and the BT
// activity tracking of dynamic active probing. These run in the manager's contexts
// (its workloop and its timer interrupt) and only touch the coexistence context,
// send frames through the PM-frame sender and the PS-Poll template, or re-arm the
// timer under its sync object.
#include <cstring>

#include "pwrsave_ctx.h"
#include "pwrsave_links.h"
#include "slm_coex_links.h"
#include "slm_coex_util.h"
#include "slm_callees.h"
#include "slm_pm_frm.h"
#include "slm_sw_templates.h"

namespace {
constexpr const char* kLogSource = "slm_coex_sched";
using namespace slm_coex;

// One context is shared by all the schemes, while S(s) holds what belongs to a single session. The
// timer has one function code in this context, so arming it for one step replaces whatever step
// was pending.
slmCoexContextRec& C() { return slmCoexContext; }
uint32_t param(uint32_t i) { return slmCoexContext.schemeParams[i]; }
uint32_t G() { return param(2); }  // the long scheme's drain duration
uint32_t M() { return param(0); }  // the end-of-interval margin
uint32_t arbiter() { return bits(WLAN_Util_RegRead(COEX_REG_ARBITER), 1, 3); }
// The difference is taken unsigned and read as signed, so it stays right when the 32-bit
// microsecond clock wraps, as long as the two times are less than 2^31 apart. With a = 5 and b =
// 0xfffffffb the result is 10. A plain a < b would give the wrong order there.
int32_t sdiff(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b); }
uint32_t clamp_timeout(int32_t t, uint32_t lo, uint32_t hi) {
  // The signed comparison comes first, so a deadline already past (a negative t) becomes lo and
  // not a huge unsigned value. hi == 0 means no upper limit. With lo 10 and hi 5000, -40 gives 10
  // and 7000 gives 5000.
  if (t < static_cast<int32_t>(lo)) return lo;
  if (hi && static_cast<uint32_t>(t) > hi) return hi;
  return static_cast<uint32_t>(t);
}
bool regulate_pending() { return gPwrSaveGlobalCtx.ucRegulateState == 1; }
// Time left to the next interval end E on the session's TSF, 0 when past.
uint32_t time_to_end(uint8_t s) {
  // The comparison is made on the 64-bit TSF before subtracting, because the unsigned difference
  // would wrap to a very large time once the end has passed. cts_until_end relies on the 0 to send
  // nothing in that case.
  const uint64_t t = tsf(s);
  return C().nextIntervalEndTsf > t ? static_cast<uint32_t>(C().nextIntervalEndTsf - t) : 0;
}
void cts_until_end(uint8_t s) {
  const uint32_t left = time_to_end(s);
  if (left) slmSendCts2Self(left, s);
}
// The PS-Poll through the coexistence engine's template path.
void coex_ps_poll(uint8_t s) {
  slmCoexSessionInfo& x = S(s);
  // The poll is marked outstanding before the engine is started. While the mark stands, the short
  // and one-plus schemes send no further poll; they count the intervals it lasts and drop it after
  // a limit, so a lost answer cannot block polling for good.
  x.psPollSendTime = now_us();
  x.psPollOutstanding = 1;
  const uint32_t tmpl = slmPsPollCtsTemplates(s, SLM_TMPL_PS_POLL);
  WLAN_Util_RegWrite(SLM_REG_TMPL_ADDR, tmpl);
  // The template address must be in place before the second arbiter write. The mask clears every
  // bit that 0x182501a1 sets, so the register first holds those bits at 0 and then at 1, even if
  // an earlier poll left them set. The other bits keep the value just read.
  const uint32_t v = WLAN_Util_RegRead(COEX_REG_ARBITER) & 0xc0c0fc5eu;
  WLAN_Util_RegWrite(COEX_REG_ARBITER, v);
  WLAN_Util_RegWrite(COEX_REG_ARBITER, v | 0x182501a1u);
}
bool buffered_traffic(uint8_t s) {
  if (!in_ps(s)) return false;
  // Flag 0x20 decides which source answers. When it is set, the result depends on 0x40 being clear
  // and the beacon word is not consulted; when it is clear, a nonzero field of the beacon word
  // means traffic is waiting. A session that is not in power save reports none.
  const uint32_t f = slmCommonGetBssPrivInfo(s)->pwr.uBssPsFlags;
  if ((f & 0x20) && !(f & 0x40)) return true;
  if (!(f & 0x20) && bits(slmCommonGetBssPrivInfo(s)->ps.beaconWord, 8, 8)) return true;
  return false;
}
void end_step_1();
void end_step_2();
void code6();
void code15();
void static_bt_beacon();
void oneplus_guard();
void oneplus_non_wlan();
void bt_window_end();
void probe_start(uint8_t s);
void arm_window(uint8_t s, uint8_t code);
}  // namespace

// --- Timer ---------------------------------------------------------------------------
void slmCoexTimerSet(uint32_t timeout, uint8_t code) {
  slmCoexContextRec& c = C();
  c.lastTimerCode = code;
  // Timeouts below 100 are raised to 100, so the 10 and 25 that callers pass mean "as soon as
  // possible" and take effect as 100.
  if (timeout < 100) timeout = 100;
  c.lastTimeout = timeout;
  WLAN_LOG(WLAN_MODULE_SLM, 4, "[WWAN Coex]slmCoexTimerSet: timeout: %d func: %d", timeout, code);
  if (slmCoexTimerSync) DALSYS_SyncEnter(slmCoexTimerSync);
  // The code is stored before the timer starts, and both happen under the sync object, so a timer
  // that expires at once finds the code that belongs to it. Without a sync object the same order
  // still holds.
  c.timerFunction = code;
  slm2CxmTimerStart(timeout);
  if (slmCoexTimerSync) DALSYS_SyncLeave(slmCoexTimerSync);
}

void slmCoexTimerStop(void) {
  if (slmCoexTimerSync) DALSYS_SyncEnter(slmCoexTimerSync);
  slm2CxmTimerStop();
  C().timerFunction = 0;
  if (slmCoexTimerSync) DALSYS_SyncLeave(slmCoexTimerSync);
}

uint32_t slmIsrCoexTimer(void) {
  slmCoexContextRec& c = C();
  // The code is copied first because most handlers arm the timer again and so overwrite
  // timerFunction. With WLAN powered off nothing is run or armed, and the chain of steps stops
  // here.
  const uint8_t code = c.timerFunction;
  if (!c.wlanPowered) {
    WLAN_LOG(WLAN_MODULE_SLM, 3, "[WWAN COEX] slmIsrCoexTimer called with func=%d but power off", code);
    return 0;
  }
  WLAN_LOG(WLAN_MODULE_SLM, 4, "[WWAN COEX] slmIsrCoexTimer called with func=%d timer_reg=%u", code, now_us());
  c.lastTimerCode = code;
  const uint8_t s = slmCoex_getActiveSessionBssIdx();
  switch (code) {
    case COEX_TMR_LONG_NEW: slmCoexLongStartInterval(1, 0); break;
    case COEX_TMR_LONG_SECOND: slmCoexLongStartInterval(2, 1); break;
    case COEX_TMR_LONG_BT_ONLY:
    case COEX_TMR_LONG_RESTART: slmCoexLongStartInterval(3, 1); break;
    // longIntervalKind records how the PM frame ended: 1 acknowledged, 2 failed, 3 timed out. It
    // must be set before the call, since slmCoexLongPmSent reads the value 1 together with
    // lastPmIndication to decide whether a PS-Poll may follow.
    case COEX_TMR_LONG_PM_ACK: S(s).longIntervalKind = 1; slmCoexLongPmSent(0); break;
    case COEX_TMR_LONG_PM_FAIL: S(s).longIntervalKind = 2; slmCoexLongPmSent(1); break;
    case COEX_TMR_LONG_PM_TIMEOUT: S(s).longIntervalKind = 3; code6(); break;
    case COEX_TMR_SHORT: slmCoexShortWlanInterval(); break;
    case COEX_TMR_END_1: end_step_1(); break;
    case COEX_TMR_END_2: end_step_2(); break;
    case COEX_TMR_STATIC_BCN: static_bt_beacon(); break;
    case COEX_TMR_STATIC_NON_WLAN: slmCoexStaticBtNonWlanInterval(); break;
    case COEX_TMR_ONEPLUS_WLAN: slmCoexOnePlusWlanInterval(); break;
    case COEX_TMR_ONEPLUS_GUARD: oneplus_guard(); break;
    case COEX_TMR_ONEPLUS_NON_WLAN: oneplus_non_wlan(); break;
    case COEX_TMR_CTS_REFRESH: code15(); break;
    case COEX_TMR_BT_WINDOW: bt_window_end(); break;
    case COEX_TMR_PROBE_START:
      if (!mcc_ctx_blocks() && c.hints[0] != 1) probe_start(s);
      break;
    default:
      // A code no scheme armed: logged, nothing runs.
      WLAN_LOG(WLAN_MODULE_SLM, 2, "[WWAN COEX] slmIsrCoexTimer unknown func=%d", code);
      break;
  }
  return 0;
}

// --- Interval start ------------------------------------------------------------------
uint32_t cxm2SlmStartInterval(uint32_t length, uint32_t b, uint32_t offset, uint32_t noaFlag, uint32_t hint1,
                              uint32_t hint2) {
  slmCoexContextRec& c = C();
  const uint8_t s = slmCoex_getActiveSessionBssIdx();
  if (!bss_valid(s)) WLAN_LOG(WLAN_MODULE_SLM, 3, "cxm2SlmStartInterval() Unknown Bss Ctxt (%u)", s);
  if (!c.wlanPowered) return 0;
  // The interval start is kept on two clocks. The microsecond clock serves the timer deadlines,
  // and the TSF serves the reservations made on the air. Both are read here, close together, so
  // that the steps that follow measure from the same moment.
  c.intervalStartTime = now_us();
  const uint64_t t = tsf(s);
  c.intervalStartTsf = static_cast<uint32_t>(t);
  c.wlanIntervalLen = length;
  c.longB = b;
  c.intervalOffset = offset;
  c.hints[0] = static_cast<uint8_t>(hint1);
  c.hints[1] = static_cast<uint8_t>(hint2);
  S(s).noaFlag = static_cast<uint8_t>(noaFlag);
  // The end covers the WLAN part and the part after it. With t = 1000000, length 30000 and offset
  // 20000 the end is 1050000, so a CTS-to-self sent when the WLAN part is over reserves about
  // 20000 us. With offset 0 the previous end stays, which is why several callers test
  // intervalOffset before they reserve the air.
  if (offset) c.nextIntervalEndTsf = t + length + offset;
  // NoA of a P2P group owner.
  slmCoexSessionInfo& x = S(s);
  const uint32_t cxmMode = slmCoexCxmModeOf(c.opMode);
  if (x.p2pState == 2 && x.noa.cts && (cxmMode == 5 || cxmMode == 6) && x.noa.goBcnUpdateStatus && length) {
    auto& n = x.noa;
    if (n.active) {
      const uint16_t limit = cxmMode == 6 ? 750 : 100;
      // While NoA is active, status 5 goes out once per 750 intervals in manager mode 6 and once
      // per 100 in mode 5, and the count then starts again from 0.
      if (++n.intervalCount >= limit) {
        n.intervalCount = 0;
        slmCoexMsgUpdateNoaStatus(s, 5);
      }
    }
    if (n.syncPending == 1) {
      const uint64_t B = n.goBeaconInterval, I = n.interval;
      uint64_t w;
      if (I) {
        w = (B * 5 / I + 1) * I;
      } else {
        w = B * 5;
        WLAN_LOG(WLAN_MODULE_SLM, 3, "[SLM]cxm2SlmStartInterval: FailSafe Workaround!!!! UInterval IS ZERO");
      }
      // The start is set so that the absence ends shortly before w. Continuing with w = 600000 and
      // duration 60000, off is 539750. In mode 5 with length 30000, red is 150000 - 60000 - 30000
      // = 60000, so off drops to 479750 and startTsf becomes t + 480750. Signed arithmetic is
      // needed because red can go below zero.
      int64_t off = static_cast<int64_t>(w) - n.duration - 250;
      if (cxmMode == 5) {
        const int64_t red = static_cast<int64_t>(I) - n.duration - length;
        if (red < static_cast<int64_t>(I)) off -= red;
      }
      n.startTsf = t + static_cast<uint64_t>(off) + 1000;
      n.active = 0;
      n.wait = 1;
      sendNoASetMsg();
    } else if (n.wait && !n.active && n.startTsf <= t + (n.interval - n.duration)) {
      WLAN_LOG(WLAN_MODULE_SLM, 4, "[SLM]cxm2SlmStartInterval:NoA is now Active");
      n.active = 1;
      n.wait = 0;
      slm2CxmSetNoaStatusStub(1);
    }
  }
  c.intervalStarted = 1;
  // The scheme is not run in the manager's call but from the timer handler, about 100 us later. In
  // mode 0 a length of 0 goes directly to the closing interval, as there is no WLAN time to open.
  // For the remaining modes the values are stored and no timer is armed.
  switch (c.opMode) {
    case 0: slmCoexTimerSet(10, length == 0 ? COEX_TMR_LONG_BT_ONLY : COEX_TMR_LONG_NEW); break;
    case 1: slmCoexTimerSet(10, COEX_TMR_SHORT); break;
    case 7: slmCoexTimerSet(10, COEX_TMR_ONEPLUS_WLAN); break;
    default: break;
  }
  return 0;
}

// --- Shared helpers ---------------------------------------------------------------------
uint32_t slmCoexTxPending(void) {
  // Each register holds two counts, and the sums are compared. Limits 0x00200040 give 64 + 32 =
  // 96, and counts 0x00100050 give 80 + 16 = 96, so transmission counts as pending. Limits of zero
  // give 0, because otherwise 0 >= 0 would report pending with nothing configured.
  const uint32_t counts = WLAN_Util_RegRead(0xfb080084);
  const uint32_t limits = WLAN_Util_RegRead(0xfb080014);
  const uint32_t used = (counts & 0x7ff) + (counts >> 16);
  const uint32_t avail = (limits & 0xffff) + (limits >> 16);
  return used >= avail && avail != 0;
}

uint32_t slmCoexIsNavBasedOnSco(uint8_t s, uint32_t checkNoa) {
  // The order of the tests decides the answer. The role bits win over everything else. A group
  // owner is protected by CTS-to-self unless the caller asks for the NoA check and noaFlag is not
  // 1. Scanning is tested before the station rules, so a scanning station gets 0 even when it is
  // connected and isCts2sOnSta is set.
  const slmCoexSessionInfo& x = S(s);
  if (x.opContext & (COEX_CTX_SCC_2G | COEX_CTX_SOFTAP | COEX_CTX_IBSS)) return 1;
  if (x.opContext & COEX_CTX_GO) return !(checkNoa && x.noaFlag != 1);
  if (x.wlanState & COEX_WLAN_SCANNING) return 0;
  if ((x.wlanState & COEX_WLAN_CONNECTED) && !(x.opContext & COEX_CTX_CLIENT) && !slmCoexIsMcc() && C().isCts2sOnSta)
    return 1;
  if (x.postConnProtection) {
    // A missing configuration counts as the option being on, so a session under post-connection
    // protection then uses CTS-to-self.
    const bool option = !slmCoexHalCfg || slmCoexHalCfg->isNavBasedOnStaDuringSco;
    if (!option) {
      WLAN_LOG(WLAN_MODULE_SLM, 4, "11slmCoexIsNavBasedOnSco, isCts2sOnSta: %u, isNavBased: %u\n", C().isCts2sOnSta, 0);
      return 0;
    }
    return 1;
  }
  return 0;
}

void slmCoexResetBtActivity(void) {
  C().btTracker = {5000, 0, 0, 0};
  // The starting BT length of 250 must not be 0, because bt_window_end multiplies it to get its
  // waiting times: 5 * 250 = 1250 us or 2 * 250 = 500 us.
  for (auto& x : C().session) {
    x.btIntervalLen = 250;
    x.btFilter = {250, 250, 250.0, 0};
  }
}

void slmCoexDynProbeRestart(uint8_t s) {
  if (S(s).dynActiveProbeOn) return;
  slmCoexDynActiveProbeOn(s);
}

// --- Long scheme -------------------------------------------------------------------------
void slmCoexLongStartInterval(uint8_t kind, uint8_t pmIndication) {
  // Kind 1 opens the interval, kind 2 ends the WLAN part with room for draining downlink frames,
  // and kind 3 closes it. The method picks PM frames, PS-Polls or neither, then either sends a PM
  // frame and waits on the timer, or calls slmCoexLongPmSent at once with the reason no frame was
  // needed. Kinds 2 and 3 reuse longW, longP and the flags set by kind 1, so kind 1 has to run
  // first.
  slmCoexContextRec& c = C();
  const uint8_t s = slmCoex_getActiveSessionBssIdx();
  slmCoexSessionInfo& x = S(s);
  const bool valid = bss_valid(s);
  if (!valid) WLAN_LOG(WLAN_MODULE_SLM, 3, "slmCoexLongStartInterval() Unknown Bss Ctxt (%u)", s);
  WLAN_LOG(WLAN_MODULE_SLM, 4, "[COEX] LStart: onePmOrPsPollsUsed (%d) oneIntLengthGuidance (%d) oneRateThresholdGuidance (%d)",
           x.onePmOrPsPollsUsed, c.oneIntLengthGuidance, x.oneRateThresholdGuidance);
  // DHCP window.
  bool inside = false;
  if (valid && !(x.opContext & COEX_CTX_ROLES) && x.dhcpProtectStart) {
    const uint32_t now = static_cast<uint32_t>(tsf(s));
    // dhcpProtectStart has three meanings: 0 is no window, 1 is a window open with no start time,
    // and any other value is the low 32 bits of the TSF at its start. A dated window closes after
    // 10 s, and the unsigned subtraction stays right across a wrap of the TSF.
    if (x.dhcpProtectStart == 1) {
      inside = true;
    } else if (now - x.dhcpProtectStart >= 10000000) {
      x.dhcpProtectStart = 0;
    } else {
      inside = true;
    }
    WLAN_LOG(WLAN_MODULE_SLM, 4, "[SLM] slmCoexLongStartInterval() DHCP TSF (%u) now (%u) diff (%u) window (%u)",
             x.dhcpProtectStart, now, now - x.dhcpProtectStart, 10000000);
  }
  c.nonWlanTime[0] = c.nonWlanTime[1] = 0;
  uint32_t L = c.wlanIntervalLen;
  const uint32_t B = c.longB;
  if (kind == 1) {
    c.ctsCount = 0;
    // W is the WLAN time left after reserving the longest drain that kind 2 may use, computed in
    // 64 bits so it can go below zero. With L = 40000, three drains and G = 5000, W is 25000 and
    // PM frames are considered. With L = 20000, W is 5000, too short for that, so PS-Polls are
    // advised and W returns to the full 20000.
    int64_t W = L;
    if ((x.wlanState & COEX_WLAN_CONNECTED) && !x.postConnProtection)
      W -= int64_t{c.oneDlDrainIntervalMaxCount} * G();
    if (W < 0) W = 0;
    if (W <= 10000) {
      c.oneIntLengthGuidance = 1;
      W = L;
      WLAN_LOG(WLAN_MODULE_SLM, 4,
               "[SLM]oneIntLengthGuidance = PSPOLL,wlanInterval(%u), oneDlDrainDuration(%u), oneDlDrainIntervalMaxCount(%u)",
               static_cast<uint32_t>(W), G(), c.oneDlDrainIntervalMaxCount);
    } else {
      c.oneIntLengthGuidance = 0;
    }
    c.longW = static_cast<uint32_t>(W);
  }
  // PM frames or PS-Polls.
  const bool none = !(x.wlanState & COEX_WLAN_CONNECTED) || (x.wlanState & COEX_WLAN_SCANNING) ||
                    (x.opContext & (COEX_CTX_SOFTAP | COEX_CTX_GO | COEX_CTX_TDLS | COEX_CTX_IBSS)) ||
                    ((x.opContext & COEX_CTX_SCC_2G) &&
                     !((x.opContext & COEX_CTX_STA) && !(x.opContext & COEX_CTX_CLIENT))) ||
                    x.postConnProtection;
  // onePmOrPsPollsUsed is 0 for PM frames, 1 for PS-Polls and 2 for neither. noPmFlag is what
  // later stops the PM frame, and it also holds for kinds 2 and 3.
  auto no_pm = [&x] {
    x.onePmOrPsPollsUsed = 2;
    x.intervalState = 0;
    x.noPmFlag = 1;
  };
  // The first matching case wins, so the order is the priority: sessions that must not change
  // their power state, then DHCP protection, then the length advice, then probing and the measured
  // delay.
  if (none) {
    no_pm();
  } else if (x.opContext & COEX_CTX_SCC_2G) {
    // Of the sessions with the SCC bit, only a station without the client bit gets this far,
    // because the test for none has taken the others.
    x.onePmOrPsPollsUsed = 0;
  } else if (inside) {
    // Since W falls back to L when it is short, longW is at most 10000 here just when the whole
    // WLAN part is. An L of 20000 that was reduced to 5000 was set back to 20000 and still uses PM
    // frames.
    if (!slmCoexIsMcc() && c.longW <= 10000) no_pm();
    else x.onePmOrPsPollsUsed = 0;
  } else if (c.oneIntLengthGuidance == 1) {
    x.onePmOrPsPollsUsed = 1;
  } else if (x.dynActiveProbeOn) {
    x.onePmOrPsPollsUsed = 0;
  } else if (x.pmFrameRequest == 0 && valid && in_ps(s)) {
    x.onePmOrPsPollsUsed = 1;
  } else if (x.pmCompletionDelay > static_cast<int32_t>(L / 2) && x.oneRateThresholdGuidance == 1) {
    x.onePmOrPsPollsUsed = 1;
  } else {
    x.onePmOrPsPollsUsed = 0;
  }
  if (kind == 1) {
    if (B < L) L = B;
    WLAN_LOG(WLAN_MODULE_SLM, 4, "flag %d noa %d cts %d", c.intervalFlag, x.noaFlag, x.noa.cts);
    const bool trim = (x.opContext & (COEX_CTX_SOFTAP | COEX_CTX_IBSS | COEX_CTX_SCC_2G | COEX_CTX_TDLS)) ||
                      ((x.opContext & COEX_CTX_GO) && (x.noaFlag || x.noa.cts == 0));
    // The 200 us leave room for the CTS-to-self that must go out before the WLAN part ends. L
    // stops at 0 instead of wrapping, and longW, computed earlier, is not changed by this.
    if (c.intervalOffset && trim) L = L > 200 ? L - 200 : 0;
    c.wlanIntervalLen = L;
    // These are the two limits for the PM frame's completion delay in slmCoexLongPmSent. With B =
    // 50000 and W = 30000, longH1 is 10000 and longH2 is 25000. The first is 0 when W fills the
    // whole interval.
    c.longH1 = B > c.longW ? (B - c.longW) / 2 : 0;
    c.longH2 = B / 2;
    if (x.dynActiveProbeOn) {
      // Probing is given up after ten tries, and power save is informed if it is linked in. Until
      // then each opening interval asks for a PM frame, unless pmFrameHold forbids it.
      if (x.nullFrameTryCount >= 10) {
        if (PwrSaveUtility_SendFwStatusMsg) PwrSaveUtility_SendFwStatusMsg(10, nullptr, s);
        slmCoexDynActiveProbeOff(s);
      } else {
        ++x.nullFrameTryCount;
        if (x.pmFrameHold != 1) x.pmFrameRequest = 1;
        WLAN_LOG(WLAN_MODULE_SLM, 4, "[SLM]slmCoexDynLongWLAN: dynActiveProbeOn NullFrameTryCount = %d",
                 x.nullFrameTryCount);
      }
    }
    if (L) {
      x.intervalState = x.onePmOrPsPollsUsed == 1 ? 1 : 0;
      if (x.onePmOrPsPollsUsed < 2) x.noPmFlag = x.onePmOrPsPollsUsed == 1 ? 1 : 0;
    }
  }
  // Send-PM decision.
  bool sendPm = true;
  // The code tells slmCoexLongPmSent why no frame was sent: 2 for transmission pending, 3 for no
  // frame wanted and 4 for the power-save flag. It matters there, since 3 and 4 still allow a
  // drain while 2 counts as a failed start and triggers the activity measurement.
  uint8_t code = 0;
  if (L == 0) {
    sendPm = false;
    code = 3;
    // With no WLAN time left, even an opening call is turned into a closing one. The branches
    // below then see kind 3 and leave longP and pmCompletionDelay as they were.
    kind = 3;
  } else if (x.noPmFlag) {
    sendPm = false;
    code = 3;
  } else if (gPwrSaveGlobalCtx.uPsFlags & (1u << 9)) {
    sendPm = false;
    code = 4;
  } else if (pmIndication == 0 && (slmCoexTxPending() || regulate_pending())) {
    sendPm = false;
    code = 2;
  } else if (slmCoexIsMcc() && (!on_2g(0) || !on_2g(1) || c.mccContext != 0)) {
    sendPm = false;
    code = 3;
  }
  c.currentInterval = kind;
  WLAN_LOG(WLAN_MODULE_SLM, 4, "[curInt] currentInterval= %u timer_reg=%d", kind, now_us());
  WLAN_LOG(WLAN_MODULE_SLM, 4, "[COEX] sendPm (%d) pmIndication (%u) sendPmCode (%d)", sendPm, pmIndication, code);
  if (sendPm) {
    slmCoexBtqmVote(1);
    c.pm1FrameState = 0;
    if (valid) {
      x.lastPmIndication = pmIndication;
      x.longIntervalKind = 0;
      if (pmIndication == 1) c.pm1FrameState = 1;
      if (!pm_queued(s, pmIndication)) {
        slmCoexSetCtrlBits(0, 0, 0);
        send_pm(s, pmIndication, 0);
      }
    }
    if (kind == 1) {
      // longP is the origin for the whole interval: kinds 2 and 3 take the time already used from
      // B. With B = 50000 and 30000 us gone, their timeout is 20000. The delay of -1 means no
      // completion has been measured, which slmCoexLongPmSent treats as a reason to close. Without
      // a frame it is 0, and the full W may run.
      c.longP = now_us();
      x.pmCompletionDelay = -1;
      slmCoexTimerSet(B, COEX_TMR_LONG_PM_TIMEOUT);
    } else {
      const int32_t left = static_cast<int32_t>(B) - sdiff(now_us(), c.longP);
      slmCoexTimerSet(left > 0 ? static_cast<uint32_t>(left) : 10, COEX_TMR_LONG_PM_TIMEOUT);
    }
  } else {
    if (kind == 1) {
      c.longP = now_us();
      x.pmCompletionDelay = 0;
    }
    slmCoexLongPmSent(code);
  }
}

void slmCoexLongPmSent(uint8_t code) {
  // Runs after each PM step, whether the frame was acknowledged (0), failed (1), timed out (5) or
  // was not sent (2, 3, 4). currentInterval tells where the interval stands: from 1 it arms the
  // end of the WLAN part, from 2 it may drain once more, and in 3 it finishes up. It calls
  // slmCoexLongStartInterval and is called by it, so the state must be stored before either call.
  slmCoexContextRec& c = C();
  const uint8_t s = slmCoex_getActiveSessionBssIdx();
  slmCoexSessionInfo& x = S(s);
  const bool valid = bss_valid(s);
  const uint32_t L = c.wlanIntervalLen, B = c.longB;
  if (c.currentInterval == 1) c.lastLongPmCode = code;
  if (c.currentInterval == 2) {
    // A drain must fit into the interval from now on. With B = 50000 and G = 5000 it fits 30000 us
    // after longP, but not at 46000, where it would end at 51000. After G the timer returns here
    // through the acknowledgement code with state 2 unchanged, and the same test is made again.
    const bool drain = (code == 0 || code == 3 || code == 4) && sdiff(c.longP + G(), c.longP + B) < 0 &&
                       sdiff(now_us() + G(), c.longP + B) < 0;
    const uint32_t rx = WLAN_Util_RegRead(COEX_REG_RX_CNT_B);
    if (drain && !(rx != x.rxCounterB || c.extensionCount >= c.oneDlDrainIntervalMaxCount)) {
      slmCoexSetCtrlBits(1, 1, 1);
      c.endOfWlanTime = 1;
      slmCoexBtqmVote(1);
      ++c.extensionCount;
      x.rxCounterB = rx;
      slmCoexTimerSet(G(), COEX_TMR_LONG_PM_ACK);
      return;
    }
    c.currentInterval = 3;
    WLAN_LOG(WLAN_MODULE_SLM, 4, "[curInt] currentInterval= %u timer_reg=%d", 3, now_us());
  }
  bool measured = false;
  if (c.currentInterval == 3 || code == 1 || code == 2 || code == 5) {
    measured = true;
    const uint32_t a = WLAN_Util_RegRead(COEX_REG_RX_CNT_A), b = WLAN_Util_RegRead(COEX_REG_RX_CNT_B);
    // Counts are scaled to 10000 us of WLAN time so that intervals of different lengths compare.
    // With L = 30000, 15 frames give 5 and the state becomes 2 (active), while 6 frames give 2 and
    // keep the old state, which stops it from flipping on light traffic. State 1 needs both rates
    // at 0, and L = 0 gives that as well.
    const uint32_t ra = L ? (a - x.rxCounterA) * 10000 / L : 0, rb = L ? (b - x.rxCounterB) * 10000 / L : 0;
    uint8_t state = x.rxActivityState;
    if (ra >= 4 || rb >= 4) state = 2;
    else if (ra == 0 && rb == 0) state = 1;
    if (state != x.rxActivityState) {
      x.rxActivityState = state;
      WLAN_LOG(WLAN_MODULE_SLM, 4, "[COEX] RX activity (%u) session (%u)", state, s);
      slm2CxmWlanActivityStateStub(state, s);
    }
    x.rxCounterA = a;
    x.rxCounterB = b;
    (void)WLAN_Util_RegRead(0xfb202200);
    if (valid && (x.wlanState & COEX_WLAN_CONNECTED) && PwrSave_IsBeaconMissed && PwrSave_IsBeaconMissed(s)) {
      WLAN_LOG(WLAN_MODULE_SLM, 4, "SLMCoex: LongPmSent: Bcn Miss Detected. Start ActiveProbe \n");
      slmCoexDynActiveProbeOn(s);
    }
  }
  bool ctsSent = false;
  if (slmCoexIsNavBasedOnSco(s, 1) && c.intervalOffset) {
    // The 802.11 duration field reaches 32767 us, so a longer rest cannot be reserved by one
    // frame. 30000 us are reserved then, and the refresh timer armed at the end of this method
    // continues the reservation.
    if (time_to_end(s) > 32000) {
      slmSendCts2Self(30000, s);
      ctsSent = true;
    } else {
      cts_until_end(s);
    }
    if (measured && code != 6) slm2CxmEarlyGrantRelease();
  }
  slmCoexSetCtrlBits(1, 1, 2);
  if (c.currentInterval == 1 && valid && (WLAN_Util_RegRead(0xfb202000) & 1)) {
    WLAN_LOG(WLAN_MODULE_SLM, 4, "slmCoexLongPmSent---------->PwrSaveUtilityKickoffDXE");
    WLAN_Util_RegWrite(0xfb202400, 0x84368a4d);
    WLAN_Util_RegWrite(0xfb202500, 0x8536ce4d);
  }
  // PS-Poll step.
  if (valid && !(x.opContext & COEX_CTX_ROLES) && c.endOfWlanTime == 0 && !slmCoexTxPending()) {
    if (gPwrSaveGlobalCtx.ucRegulateState != 0 && x.pmFrameRequest != 1) {
      slmSendDeferredPsPoll(s);
    } else if (x.intervalState == 1 || buffered_traffic(s)) {
      if (!x.dynActiveProbeOn) {
        slmCoexDynProbeRestart(s);
      } else if (!mcc_ctx_blocks()) {
        // The access point delivers buffered frames on a PS-Poll when it believes the station is
        // asleep, so an acknowledged PM frame with indication 1 must come first. On the first pass
        // the pair is set to 1 and 0, the frame is queued and the method returns. The
        // acknowledgement code sets longIntervalKind to 1 and calls back, and that pass goes on to
        // the poll.
        if (!(x.lastPmIndication == 1 && x.longIntervalKind == 1)) {
          x.lastPmIndication = 1;
          x.longIntervalKind = 0;
          if (!pm_queued(s, 1)) {
            slmCoexSetCtrlBits(1, 1, 1);
            slmCoexBtqmVote(1);
            send_pm(s, 1, 0);
          }
          slmCoexTimerSet(B, COEX_TMR_LONG_PM_TIMEOUT);
          return;
        }
        if (WLAN_Util_RegRead(0xfb080e20) & 1) {
          WLAN_LOG(WLAN_MODULE_SLM, 4, "dynActiveProbeOn BT_ACT=%u", 1);
          WLAN_Util_RegClearBits(0xfb080410, 1);
          slmCoexSetCtrlBits(0, 0, 0);
          WLAN_LOG(WLAN_MODULE_SLM, 4, "dynActiveProbeOn BTC_ACTIVE_ABORT=%u", 1);
        }
        slmSendPsPoll(1, s);
      }
    }
  }
  // Next timer.
  if (c.currentInterval == 3) {
    // The closing state arms no further step except the refresh, 5000 us before the reservation
    // runs out. Otherwise the timer stays idle until something starts a new interval.
    if (ctsSent) slmCoexTimerSet(25000, COEX_TMR_CTS_REFRESH);
    return;
  }
  if (x.intervalState == 1) {
    const int32_t R = sdiff(c.intervalStartTime + L, now_us());
    // In a PS-Poll interval the end comes in two steps when there is time for it. With R = 20000
    // and M = 300, END_1 fires after 18700 us and stops new traffic, and END_2 follows 1000 us
    // later, 300 us before the end. Short rests and the listed roles go straight to END_2.
    if (R <= 1000 || (valid && ((x.opContext & (COEX_CTX_SOFTAP | COEX_CTX_GO | COEX_CTX_SCC_2G)) ||
                                (x.wlanState & COEX_WLAN_SCANNING)))) {
      c.endOfWlanTime = 1;
      slmCoexTimerSet(clamp_timeout(R - static_cast<int32_t>(M()), 10, L), COEX_TMR_END_2);
    } else {
      c.endOfWlanTime = 0;
      slmCoexTimerSet(clamp_timeout(R - static_cast<int32_t>(M()) - 1000, 10, L), COEX_TMR_END_1);
    }
    return;
  }
  const int32_t D = x.pmCompletionDelay;
  if (D < 0 || static_cast<uint32_t>(D) >= c.longH2) {
    slmCoexLongStartInterval(3, 1);
    return;
  }
  uint32_t wlanTime = c.longW;
  // A late PM frame shortens the WLAN part by twice its delay, as the closing frame may take as
  // long. With longW = 30000, longH1 = 10000 and longH2 = 25000, a delay of 8000 keeps 30000, one
  // of 12000 leaves 6000, and one of 25000 or more has already led to closing above.
  if (static_cast<uint32_t>(D) >= c.longH1) wlanTime = c.longW > 2u * D ? c.longW - 2u * D : 0;
  const int32_t t = sdiff(c.intervalStartTime + wlanTime, now_us());
  const uint32_t timeout = t > 0 ? (static_cast<uint32_t>(t) > c.longW ? c.longW : static_cast<uint32_t>(t)) : 25;
  const bool plain = (x.wlanState & COEX_WLAN_CONNECTED) && !x.postConnProtection;
  slmCoexTimerSet(timeout, plain ? COEX_TMR_LONG_SECOND : COEX_TMR_END_2);
}

namespace {
void code6() {
  slmCoexContextRec& c = C();
  // When the opening frame gets no answer the WLAN part is skipped: the state moves to closing
  // before code 5 is passed on, so slmCoexLongPmSent measures activity and arms no WLAN deadline.
  // In a later state only the control bits are set.
  if (c.currentInterval == 1) {
    c.currentInterval = 3;
    S(slmCoex_getActiveSessionBssIdx()).waitFlag = 1;
    slmCoexLongPmSent(5);
  } else {
    slmCoexSetCtrlBits(1, 1, 1);
  }
}

void code15() {
  const uint8_t s = slmCoex_getActiveSessionBssIdx();
  // The session is checked again because it may have changed during the 25000 us wait. If it no
  // longer needs the reservation, the refresh chain ends here.
  if (!(slmCoexIsSessionActive(s) && on_2g(s) && (S(s).wlanControlMethod == 2 || slmCoexIsScc()))) return;
  // With 60000 us left, the first frame reserves 30000. After 25000 there are 35000 left and
  // another 30000 are reserved. After the next 25000 the last 10000 are covered exactly and no
  // timer is armed.
  if (time_to_end(s) > 32000) {
    slmSendCts2Self(30000, s);
    slmCoexTimerSet(25000, COEX_TMR_CTS_REFRESH);
  } else {
    cts_until_end(s);
  }
}

void end_step_1() {
  slmCoexContextRec& c = C();
  c.currentInterval = 5;
  c.endOfWlanTime = 1;
  slmCoexBtqmVote(0);
  const int32_t t = sdiff(c.intervalStartTime + c.wlanIntervalLen, now_us()) - static_cast<int32_t>(M());
  slmCoexTimerSet(clamp_timeout(t, 10, c.wlanIntervalLen), COEX_TMR_END_2);
}

// The PS-Poll budget at the end of WLAN time: an answer still owed while the arbiter
// gives the air away (state 3) widens the session's extension once per change of
// the context's counter (by parameter 100, up to 7500); no PS-Poll outstanding
// narrows it by 10.
void pspoll_budget(slmCoexSessionInfo& x) {
  slmCoexContextRec& c = C();
  if (x.psPollOutstanding && arbiter() == 3) {
    if (c.changeCounter != c.changeCounterCopy) {
      c.changeCounterCopy = c.changeCounter;
      // With a step of 100 and a limit of 7500, 7450 becomes 7500. Narrowing stops at 0, so 5 does
      // not wrap. While a poll is outstanding and the arbiter is in another state, the extension
      // is left as it is.
      x.extension = x.extension + param(3) > param(5) ? param(5) : x.extension + param(3);
    }
  } else if (!x.psPollOutstanding) {
    x.extension = x.extension > param(4) ? x.extension - param(4) : 0;
  }
}

void end_step_2() {
  slmCoexContextRec& c = C();
  const uint8_t s = slmCoex_getActiveSessionBssIdx();
  slmCoexSessionInfo& x = S(s);
  c.currentInterval = 6;
  // The budget is settled first, and the CTS-to-self goes out before the time is marked as
  // non-WLAN, so the air is reserved by then. No timer is armed, so this is the last step of the
  // interval.
  pspoll_budget(x);
  slmCoexBtqmVote(0);
  if (slmCoexIsNavBasedOnSco(s, 1) && c.intervalOffset) {
    WLAN_Util_RegSetBits(0xfb082158, 1);
    WLAN_Util_RegWrite(0xfb082118, (WLAN_Util_RegRead(0xfb082118) & 0xffff) | 0xc0f0000);
    cts_until_end(s);
  }
  c.nonWlanTime[0] = c.nonWlanTime[1] = 1;
  c.endOfWlanTime = 1;
  slmCoexSetCtrlBits(1, 1, 0);
}

// --- Dynamic active probing ----------------------------------------------------------------
void probe_start(uint8_t s) {
  slmCoexContextRec& c = C();
  if (c.btTracker.forcedEnd) return;
  // bt_window_end takes the session from here rather than asking for the active one, so the window
  // is judged for the session that sent the poll even if the active session has changed meanwhile.
  c.btTracker.session = s;
  if (S(s).dynActiveProbeOn == 1 && (WLAN_Util_RegRead(0xfb080e20) & 1)) {
    WLAN_LOG(WLAN_MODULE_SLM, 4, "dynActiveProbeOn BT_ACT=%u", 1);
    WLAN_Util_RegClearBits(0xfb080410, 1);
    slmCoexSetCtrlBits(0, 0, 0);
    WLAN_LOG(WLAN_MODULE_SLM, 4, "dynActiveProbeOn BTC_ACTIVE_ABORT=%u", 1);
  }
  slmSendPsPoll(1, s);
  c.btTracker.startTime = now_us();
  arm_window(s, COEX_TMR_BT_WINDOW);
}

// Arms the next probing step so that it stays clear of the last BT length before the WLAN part
// ends. With L = 30000, bt = 2000 and 20000 us gone, T is 8000: a BT window gets min(8000, 4000) =
// 4000, while a probe due in 10000 no longer fits, so forcedEnd is set and the interval closes
// after 8000.
void arm_window(uint8_t s, uint8_t code) {
  slmCoexContextRec& c = C();
  if (c.currentInterval != 1) return;
  const uint32_t bt = S(s).btIntervalLen;
  // If bt is longer than the WLAN part, the unsigned subtraction wraps, but the sum still yields a
  // negative T, and the interval is closed at once.
  int32_t T = sdiff(c.intervalStartTime + (c.wlanIntervalLen - bt), now_us());
  if (T < 1) {
    slmCoexTimerSet(25, COEX_TMR_LONG_BT_ONLY);
    return;
  }
  if (static_cast<uint32_t>(T) > c.wlanIntervalLen) T = static_cast<int32_t>(c.wlanIntervalLen);
  const uint32_t t = static_cast<uint32_t>(T);
  if ((code == COEX_TMR_BT_WINDOW && bt >= t) || (code == COEX_TMR_PROBE_START && c.btTracker.window >= t)) {
    c.btTracker.forcedEnd = 1;
    slmCoexTimerSet(t, COEX_TMR_LONG_RESTART);
    return;
  }
  slmCoexTimerSet(code == COEX_TMR_BT_WINDOW ? (t < 2u * bt ? t : 2u * bt) : (t < c.btTracker.window ? t : c.btTracker.window),
                  code);
}

void bt_window_end() {
  const uint8_t s = C().btTracker.session;
  const uint32_t a = arbiter(), bt = S(s).btIntervalLen;
  // In arbiter states 1 and 2 the window is simply watched again, for up to two BT lengths.
  // Otherwise the next probe is scheduled: with bt = 2000 it waits 10000 us in states below 7 and
  // 4000 us in state 7, in each case limited by arm_window.
  if (a == 1 || a == 2) {
    C().btTracker.window = bt;
    arm_window(s, COEX_TMR_BT_WINDOW);
  } else {
    C().btTracker.window = (a < 7 ? 5 : 2) * bt;
    arm_window(s, COEX_TMR_PROBE_START);
  }
}
}  // namespace

// --- Short scheme ---------------------------------------------------------------------
void slmCoexShortWlanInterval(void) {
  slmCoexContextRec& c = C();
  const uint8_t s = slmCoex_getActiveSessionBssIdx();
  slmCoexSessionInfo& x = S(s);
  const bool valid = bss_valid(s);
  if (!valid) WLAN_LOG(WLAN_MODULE_SLM, 3, "slmCoexShortWlanInterval() Unknown Bss Ctxt (%u)", s);
  c.currentInterval = 4;
  const uint32_t now = now_us();
  const bool station = (x.opContext & COEX_CTX_STA) && !(x.opContext & COEX_CTX_CLIENT) && !slmCoexIsMcc();
  // The history is a ring of ten and historyNext is the slot to be written next, so the newest
  // entry is the one before it. Adding 9 instead of subtracting 1 avoids a negative index:
  // historyNext = 0 gives slot 9.
  const slmCoexRxHistory& newest = x.history[(x.historyNext + 9) % 10];
  if (station) {
    uint8_t mode = x.intervalState;
    if (!x.intervalState) {
      if (now - newest.time > 300000) {
        WLAN_LOG(WLAN_MODULE_SLM, 4,
                 "[SLM], switch to pspoll reason: mgtDiff = (%u > 300000 ?), activeWlan(%u == 2 (active)?)",
                 now - newest.time, x.rxActivityState);
        mode = 1;
      } else {
        for (uint32_t i = 0; i < 10 && !mode; ++i) {
          const slmCoexRxHistory& h = x.history[(x.historyNext + 9 - i) % 10];
          // The estimated time on air for the frame. A length of 1500 at rate 60 gives 11443 / 6 =
          // 1907, above 1000, and turns the session to PS-Polls; at rate 540 it gives 211. Rates
          // below 10 would divide by zero, so they yield 0 and are caught by the separate test for
          // low rates.
          const uint32_t air = h.rate / 10 ? static_cast<uint32_t>(h.mpduLen * 7.6293 / (h.rate / 10)) : 0;
          if ((h.valid && h.rate <= 12 && h.mpduLen > 150) || air > 1000) {
            WLAN_LOG(WLAN_MODULE_SLM, 4, "[SLM], switch to pspoll reason: dataRate(%u < 24), mpduLen (%u), timeOnAir(%u)",
                     h.rate, h.mpduLen, air);
            mode = 1;
          }
        }
      }
    } else if (now - newest.time > 30000 || x.rxActivityState != 2 || now - x.lastSwitchTime <= 200000) {
      WLAN_LOG(WLAN_MODULE_SLM, 4,
               "[SLM], continue to use PS Poll, mgtDiff(%u > 30000 ?),  activeWlan(%u == 2 (active)?), mgtSwitch(%u > 2000000 ?)",
               now - newest.time, x.rxActivityState, now - x.lastSwitchTime);
    } else {
      mode = 0;
      for (uint32_t i = 0; i < 10; ++i) {
        const slmCoexRxHistory& h = x.history[(x.historyNext + 9 - i) % 10];
        if (h.rate <= 13 || !h.valid || h.retry) {
          WLAN_LOG(WLAN_MODULE_SLM, 4, "[SLM], continue to use PS Poll, index(%u), dataRate(%u), inited(%u), retryBit(%u)",
                   i, h.rate, h.valid, h.retry);
          mode = 1;
          break;
        }
      }
    }
    if (mode != x.intervalState) {
      slm2CxmShortPreferPspollStub(mode, s);
      x.intervalState = mode;
      x.lastSwitchTime = now;
    }
    // The later of the two receive times is chosen by signed difference, which holds across a
    // clock wrap. The preference is raised when the session uses PS-Polls and has received nothing
    // for more than 800000 us.
    const uint32_t last = sdiff(newest.time, x.lastNullRxTime) > 0 ? newest.time : x.lastNullRxTime;
    slm2CxmShortSchemePreference(x.intervalState && now - last > 800000);
  } else {
    slm2CxmShortSchemePreference(0);
  }
  // NAV trim.
  uint32_t L = c.wlanIntervalLen;
  if (slmCoexIsNavBasedOnSco(s, 1) && c.intervalOffset) {
    // A handler that ran more than 300 us late gives up 300 us, and 200 us are kept for the
    // CTS-to-self. L = 10000 with a delay of 400 becomes 9500. Each step stops at 0.
    if (now - c.intervalStartTime > 300) L = L > 300 ? L - 300 : 0;
    L = L > 200 ? L - 200 : 0;
  }
  // Bookkeeping (as the one-plus scheme's steps 2 to 6).
  const bool repeat = L < 2000;
  if (x.psPollRequest == 1 && x.pmFrameHold != 1) x.pmFrameRequest = 1;
  // Intervals shorter than 2000 us do not advance the counters, so very short grants do not make a
  // poll look old. The count is taken before an owed poll sets the request, so such a poll is
  // counted from the next interval on.
  if (!repeat) x.psPollIntervals = x.psPollRequest ? x.psPollIntervals + 1 : 0;
  if (x.psPollsOwed) {
    x.psPollRequest = 1;
    --x.psPollsOwed;
  }
  if (x.dynActiveProbeOn) {
    WLAN_LOG(WLAN_MODULE_SLM, 4, "[SLM]slmCoexDynShortWLAN: dynActiveProbeOn");
    if (x.nullFrameTryCount >= 20) {
      if (PwrSaveUtility_SendFwStatusMsg) PwrSaveUtility_SendFwStatusMsg(10, nullptr, s);
      slmCoexDynActiveProbeOff(s);
    } else {
      x.psPollRequest = 1;
      ++x.nullFrameTryCount;
      if (x.pmFrameHold != 1) x.pmFrameRequest = 1;
    }
  }
  const uint32_t a = arbiter();
  if (!repeat && x.psPollOutstanding) {
    ++x.psPollOutstandingCount;
    // An unanswered poll is dropped after ten intervals, or sooner when the arbiter state is 7
    // (two) or 4 (three, unless the session uses CTS-to-self). Until the mark is cleared, the
    // decision below sends no new poll.
    if (x.psPollOutstandingCount >= 10 || (x.psPollOutstandingCount >= 2 && a == 7) ||
        (x.psPollOutstandingCount >= 3 && a == 4 && !slmCoexIsNavBasedOnSco(s, 0))) {
      x.psPollOutstandingCount = 0;
      x.psPollOutstanding = 0;
    }
    if (valid && x.nullFrameTryCount > 4 && a == 3 && x.dynActiveProbeOn) {
      slmCoexDynActiveProbeOff(s);
      slmCommonGetBssPrivInfo(s)->lastBeaconTsf = tsf(s);
    }
  }
  // PS-Poll decision.
  const bool txPending = regulate_pending() || slmCoexTxPending();
  bool psPoll = false;
  if (valid && !slmCoexIsNavBasedOnSco(s, 0)) {
    if (in_ps(s) && x.pmFrameRequest != 1) {
      if (!txPending) slmSendDeferredPsPoll(s);
    } else {
      psPoll = x.psPollRequest && !x.psPollOutstanding && !txPending && (x.wlanState & COEX_WLAN_CONNECTED) &&
               !mcc_ctx_blocks();
    }
  }
  if (valid && slmCoexIsNavBasedOnSco(s, 0) && x.dynActiveProbeOn) {
    slmCoexDynActiveProbeOff(s);
    slmCommonGetBssPrivInfo(s)->lastBeaconTsf = tsf(s);
  }
  // Next step.
  const int32_t T = sdiff(c.intervalStartTime + L, now_us());
  // With T = 8000, a guard of 1000 and M = 300, END_1 fires after 7000 us and END_2 700 us later.
  // With T = 1040 there is no room for a guard and END_2 follows after 740 us. Sessions protected
  // by CTS-to-self skip the guard, as they reserve the air in END_2.
  if (T <= static_cast<int32_t>(x.oneplusGuard + 50) || (valid && slmCoexIsNavBasedOnSco(s, 0))) {
    c.endOfWlanTime = 1;
    slmCoexTimerSet(clamp_timeout(T - static_cast<int32_t>(M()), 10, L), COEX_TMR_END_2);
  } else {
    c.endOfWlanTime = 0;
    slmCoexTimerSet(clamp_timeout(T - static_cast<int32_t>(x.oneplusGuard), 10, L), COEX_TMR_END_1);
  }
  c.nonWlanTime[0] = c.nonWlanTime[1] = 0;
  slmCoexSetCtrlBits(1, 1, 0);
  if (psPoll) {
    // The rate has to be set in the template and in the BSS entry's nine-bit field before
    // coex_ps_poll starts the engine. The poll comes after the flags and control bits have opened
    // the WLAN time.
    const uint32_t rate = x.dynActiveProbeOn && !(x.opContext & COEX_CTX_CLIENT) ? 0 : x.fallbackRate;
    slmPsPollSetRate(rate, s);
    bss(s).ctrlRatePwr = (bss(s).ctrlRatePwr & ~(0x1ffu << 8)) | (rate & 0x1ff) << 8;
    WLAN_Util_RegSetBits(0xfb082158, 1);
    WLAN_Util_RegWrite(0xfb082118, (WLAN_Util_RegRead(0xfb082118) & 0xffff) | 0x7f0f0000);
    coex_ps_poll(s);
  }
  slmCoexBtqmVote(1);
}

// --- Static-BT scheme ---------------------------------------------------------------------
void slmCoexStaticBtNonWlanInterval(void) {
  slmCoexContextRec& c = C();
  // SLM_COEX_SESSIONS is one past the last index and stands for "none found". The first
  // access-point or group-owner session is preferred, since its beacons are what this scheme has
  // to let through, and the active session is the fallback.
  uint8_t s = SLM_COEX_SESSIONS;
  for (uint8_t i = 0; i < SLM_COEX_SESSIONS && s == SLM_COEX_SESSIONS; ++i)
    if (S(i).opContext & (COEX_CTX_SOFTAP | COEX_CTX_GO)) s = i;
  if (s == SLM_COEX_SESSIONS) s = slmCoex_getActiveSessionBssIdx();
  const bool valid = bss_valid(s);
  if (!valid) WLAN_LOG(WLAN_MODULE_SLM, 3, "slmCoexStaticBtNonWlanInterval() Unknown Bss Ctxt (%u)", s);
  c.nonWlanTime[0] = c.nonWlanTime[1] = 1;
  c.endOfWlanTime = 1;
  slmCoexSetCtrlBits(1, 1, 0);
  slmCoexBtqmVote(0);
  // The handler is due 5000 us before the reservation ends, so the next CTS-to-self goes out while
  // the air is still held. With guardTime 30000 it runs again after 25000.
  uint32_t nav = c.guardTime;
  uint32_t next = c.guardTime - 5000;
  uint8_t code = COEX_TMR_STATIC_NON_WLAN;
  const slmCoexSessionInfo& x = S(s);
  const uint32_t t = static_cast<uint32_t>(tsf(s));
  if (valid && (x.opContext & (COEX_CTX_SOFTAP | COEX_CTX_GO)) && t - x.lastBeaconTsf > x.beaconIntervalUs) {
    // The target is 5000 us before the next beacon time. If the beacon is 17000 us away and
    // guardTime is 30000, the wait is 12000 and the reservation 17000, and static_bt_beacon takes
    // over at that point. A target already past gives a wait of 0 and a reservation of 5000.
    const int32_t toTbtt = sdiff(WLAN_Util_RegRead(0xfb081598), t) - 5000;
    if (toTbtt < static_cast<int32_t>(c.guardTime)) {
      const uint32_t left = toTbtt > 0 ? static_cast<uint32_t>(toTbtt) : 0;
      nav = left + 5000;
      next = left;
      code = COEX_TMR_STATIC_BCN;
    }
  }
  slmSendCts2Self(nav, s);
  slmCoexTimerSet(next, code);
}

namespace {
void static_bt_beacon() {
  slmCoexContextRec& c = C();
  const uint8_t s = slmCoex_getActiveSessionBssIdx();
  if (bss_valid(s)) slmSendCts2Self(20000, s);
  c.nonWlanTime[0] = c.nonWlanTime[1] = 0;
  c.endOfWlanTime = 0;
  slmCoexSetCtrlBits(0, 0, 0);
  slmCoexBtqmVote(1);
  // Recording the time keeps slmCoexStaticBtNonWlanInterval, due in 15000 us, from choosing the
  // beacon step again for the same beacon. The 20000 us reserved above outlast that wait by 5000.
  S(s).lastBeaconTsf = static_cast<uint32_t>(tsf(s));
  slmCoexTimerSet(15000, COEX_TMR_STATIC_NON_WLAN);
}
}  // namespace

// --- One-plus scheme ----------------------------------------------------------------------
void slmCoexOnePlusWlanInterval(void) {
  slmCoexContextRec& c = C();
  const uint8_t s = slmCoex_getActiveSessionBssIdx();
  slmCoexSessionInfo& x = S(s);
  const bool valid = bss_valid(s);
  WLAN_LOG(WLAN_MODULE_SLM, 4, "[CXM] Entering slmCoexOnePlusWlanInterval");
  bool repeat = false;
  // State 7 on entry means the previous WLAN time has not been ended, so this is a continuation.
  // The poll counters then stay put, and a poll needs more time left than the guard.
  if (c.currentInterval == 7) {
    repeat = true;
    WLAN_LOG(WLAN_MODULE_SLM, 4, "[SLM]slmCoexOnePlusWLAN: currentInterval already is _ONEPLUS_WLAN");
  } else {
    c.currentInterval = 7;
    WLAN_LOG(WLAN_MODULE_SLM, 4, "[SLM]slmCoexOnePlusWLAN: currentInterval changed 2 _ONEPLUS_WLAN");
  }
  if (x.psPollRequest == 1 && x.pmFrameHold != 1) x.pmFrameRequest = 1;
  if (!repeat) x.psPollIntervals = x.psPollRequest ? x.psPollIntervals + 1 : 0;
  const uint32_t now = now_us();
  if (valid) {
    // Beacon intervals are counted in units of 1024 us. For an interval of 100 this is 102400, so
    // between 112400 and 214800 us after bcnWindowStart the window moves on by one beacon interval
    // and a poll is requested.
    const uint32_t bi = uint32_t{bss(s).beaconInterval} * 1024;
    const uint32_t edge = x.bcnWindowStart + bi + 10000;
    if (sdiff(now, edge) > 0 && sdiff(now, edge + bi) < 0) {
      x.bcnWindowStart += bi;
      x.psPollRequest = 1;
    }
  } else if ((x.opContext & (COEX_CTX_SOFTAP | COEX_CTX_GO | COEX_CTX_TDLS | COEX_CTX_IBSS)) ||
             (x.wlanState & (COEX_WLAN_SCANNING | COEX_WLAN_CONNECTING))) {
    x.oneplusGuard = 1000;
  }
  if (x.psPollsOwed) {
    x.psPollRequest = 1;
    --x.psPollsOwed;
  }
  if (x.dynActiveProbeOn) {
    if (x.nullFrameTryCount < 20) {
      x.psPollRequest = 1;
      ++x.nullFrameTryCount;
      if (x.pmFrameHold != 1) x.pmFrameRequest = 1;
      WLAN_LOG(WLAN_MODULE_SLM, 4, "[SLM]slmCoexOnePlusWLAN: dynActiveProbeOn\n");
    } else {
      // Firmware status 10 names BSS 0 here, whatever the session.
      if (PwrSaveUtility_SendFwStatusMsg) PwrSaveUtility_SendFwStatusMsg(10, nullptr, 0);
      slmCoexDynActiveProbeOff(s);
    }
  }
  // The time of the look is renewed just when the counter has grown. Without new traffic the
  // register is therefore read again at each following interval, while after traffic the next look
  // waits 20000 us.
  if (now - x.lastTrafficLook > 20000) {
    const uint32_t v = WLAN_Util_RegRead(0xfb202200);
    if (v > x.rxCounterB) {
      x.psPollRequest = 1;
      ++x.trafficCount;
      x.rxCounterB = v;
      x.lastTrafficLook = now;
    } else {
      x.trafficCount = 0;
    }
  }
  if (!repeat && x.psPollOutstanding) {
    ++x.psPollOutstandingCount;
    bool asked = false;
    if (x.pmFrameRequest == 1 && slmCoexResumeTimeElapsed(s) && !x.dynActiveProbeOn) {
      x.pmFrameRequest = 0;
      if (PwrSaveUtility_RequestPwrDown) PwrSaveUtility_RequestPwrDown();
      asked = true;
    }
    // A poll is given up at the second new interval. If power-down was requested in this same
    // pass, the mark is kept once more and cleared at a later interval.
    if (x.psPollOutstandingCount >= 2 && !asked) {
      x.psPollOutstandingCount = 0;
      x.psPollOutstanding = 0;
    }
  }
  const bool txPending = regulate_pending() || slmCoexTxPending();
  bool psPoll = false;
  const uint32_t L = c.wlanIntervalLen;
  const int32_t T = sdiff(c.intervalStartTime + L, now_us());
  if (valid) {
    if (in_ps(s) && x.pmFrameRequest != 1) {
      WLAN_LOG(WLAN_MODULE_SLM, 4, "(5) else case");
      if (!txPending) slmSendDeferredPsPoll(s);
    } else if (x.psPollRequest) {
      psPoll = !x.psPollOutstanding && (T > static_cast<int32_t>(x.oneplusGuard) || !repeat) && !txPending &&
               (x.wlanState & COEX_WLAN_CONNECTED) && !(x.wlanState & COEX_WLAN_SCANNING);
      if (!psPoll)
        WLAN_LOG(WLAN_MODULE_SLM, 4,
                 "[CXM] timeLeft %d > twoDynamicGuardInterval %d psPollOutstanding=%d wlanIntervalType=%d outOfMemory=%d wlanState=%d",
                 T, x.oneplusGuard, x.psPollOutstanding, c.currentInterval, txPending, x.wlanState);
    }
  }
  const uint32_t reg = WLAN_Util_RegRead(0xfb0801d0);
  WLAN_LOG(WLAN_MODULE_SLM, 4, "[CXM] sendPsPoll = %d", psPoll);
  // A poll held back here leaves psPollRequest set, so a later interval can try again.
  if (reg > 2 && psPoll) {
    psPoll = false;
    WLAN_LOG(WLAN_MODULE_SLM, 4, "[CXM] sendPsPoll=0 <== regVal %d > 2", reg);
  }
  // The comparison allows 50 us on top of the guard, because a guard step armed so late would have
  // almost no time to run. The WLAN time then ends after 100 us instead.
  if (T <= static_cast<int32_t>(x.oneplusGuard + 50)) {
    c.endOfWlanTime = 1;
    slmCoexTimerSet(100, COEX_TMR_ONEPLUS_NON_WLAN);
  } else {
    c.endOfWlanTime = 0;
    slmCoexTimerSet(clamp_timeout(T - static_cast<int32_t>(x.oneplusGuard), 10, L), COEX_TMR_ONEPLUS_GUARD);
  }
  WLAN_LOG(WLAN_MODULE_SLM, 4, "[WWAN Coex] In WLAN: now(regVal): %d, nextWake: %d, nextInterval = %d, guard = %d",
           now_us(), T, L, x.oneplusGuard);
  c.nonWlanTime[0] = c.nonWlanTime[1] = 0;
  slmCoexSetCtrlBits(1, 1, 0);
  if (psPoll) coex_ps_poll(s);
  slmCoexBtqmVote(1);
}

namespace {
void oneplus_guard() {
  slmCoexContextRec& c = C();
  c.currentInterval = 8;
  c.endOfWlanTime = 1;
  slmCoexBtqmVote(0);
  // The guard step leaves the interval start and length alone, so the end is computed from the
  // same values as before. It fires M early to leave time for the work of oneplus_non_wlan.
  const int32_t t = sdiff(c.intervalStartTime + c.wlanIntervalLen, now_us()) - static_cast<int32_t>(M());
  WLAN_LOG(WLAN_MODULE_SLM, 4, "[WWAN Coex] In Guard: now: %d, nextWake: %d, intGrantTime: %d", now_us(), t,
           c.wlanIntervalLen);
  slmCoexTimerSet(clamp_timeout(t, 10, c.wlanIntervalLen), COEX_TMR_ONEPLUS_NON_WLAN);
}

void oneplus_non_wlan() {
  slmCoexContextRec& c = C();
  const uint8_t s = slmCoex_getActiveSessionBssIdx();
  slmCoexSessionInfo& x = S(s);
  c.currentInterval = 9;
  WLAN_LOG(WLAN_MODULE_SLM, 4, "[curInt] currentInterval type= %u timer reg=%d", 9, now_us());
  pspoll_budget(x);
  if ((x.opContext & (COEX_CTX_SOFTAP | COEX_CTX_GO | COEX_CTX_TDLS | COEX_CTX_IBSS)) ||
      (x.wlanState & (COEX_WLAN_SCANNING | COEX_WLAN_CONNECTING))) {
    if (x.wlanState & COEX_WLAN_SCANNING) WLAN_LOG(WLAN_MODULE_SLM, 4, "Send CTS2S for scanning/connecting.");
    // The reservation runs to nextIntervalEndTsf, which must have been set by the interval start
    // or by a type 2 grant. It is sent before the flags mark the time as non-WLAN. No timer is
    // armed after this, so the scheme waits for the manager's next call.
    cts_until_end(s);
  }
  c.nonWlanTime[0] = c.nonWlanTime[1] = 1;
  c.endOfWlanTime = 1;
  slmCoexSetCtrlBits(1, 1, 0);
  slmCoexBtqmVote(0);
}
}  // namespace

// Lets the manager change the running one-plus interval. Mode and power are checked before the
// timer is stopped, because in another mode the pending timer belongs to a different scheme. Type
// 1 gives WLAN more time, and type 2 hands the air over at once.
uint32_t cxm2SlmDynamicGrant(uint32_t, uint32_t duration, uint32_t grantType) {
  slmCoexContextRec& c = C();
  WLAN_LOG(WLAN_MODULE_SLM, 4, "[WWAN Coex] cxm2SlmDynamicGrant> opMode: %d powersave: %d", c.opMode, !c.wlanPowered);
  if (c.opMode != 7) {
    WLAN_LOG(WLAN_MODULE_SLM, 3, "[WWAN Coex] WLAN is not in ONEPLUS.");
    return 0;
  }
  if (!c.wlanPowered) {
    WLAN_LOG(WLAN_MODULE_SLM, 3, "[WWAN Coex] WLAN is power off.");
    return 0;
  }
  slmCoexTimerStop();
  const uint8_t s = slmCoex_getActiveSessionBssIdx();
  const slmCoexSessionInfo& x = S(s);
  if (grantType == 1) {
    // 15 us are taken off the grant, in signed arithmetic so that a grant of 10 becomes length 0
    // and not a huge value. The start is set to now, so the later steps measure the new length
    // from this call.
    const int32_t grant = static_cast<int32_t>(duration) - 15;
    const uint8_t before = c.currentInterval;
    c.intervalStartTime = now_us();
    c.wlanIntervalLen = grant > 0 ? static_cast<uint32_t>(grant) : 0;
    // In a running WLAN interval it is enough to move the guard: with duration 5000 and a guard of
    // 1000 it fires after 3985 us. From any other state the WLAN step must run first, because it
    // opens the air and sets state 7.
    if (c.currentInterval == 7) {
      int32_t left = grant - static_cast<int32_t>(x.oneplusGuard);
      if (left < 0) {
        WLAN_LOG(WLAN_MODULE_SLM, 3,
                 "[WWAN Coex] Extend grant but timeLeft is not enough??? intGrantTime = %d, Guard = %d", grant,
                 x.oneplusGuard);
        left = 10;
      }
      slmCoexTimerSet(static_cast<uint32_t>(left), COEX_TMR_ONEPLUS_GUARD);
    } else {
      slmCoexTimerSet(10, COEX_TMR_ONEPLUS_WLAN);
    }
    WLAN_LOG(WLAN_MODULE_SLM, 4, "[WWAN Coex] wlan interval(%d->%d): atcall: %d, duration: %d, left: %d", before,
             c.currentInterval, c.intervalStartTime, duration, grant);
  } else if (grantType == 2) {
    if (!((x.opContext & (COEX_CTX_SOFTAP | COEX_CTX_GO | COEX_CTX_TDLS | COEX_CTX_IBSS)) ||
          (x.wlanState & (COEX_WLAN_SCANNING | COEX_WLAN_CONNECTING)))) {
      WLAN_LOG(WLAN_MODULE_SLM, 3, "[WWAN Coex] Should not see non WLAN grants if we're not in SAP.");
      return 0;
    }
    // The end must be set before oneplus_non_wlan runs, since that step sends its CTS-to-self up
    // to this time and so covers the whole grant.
    c.nextIntervalEndTsf = tsf(s) + duration;
    c.grantFlag = 1;
    c.intervalStartTime = now_us();
    slmCoexTimerSet(10, COEX_TMR_ONEPLUS_NON_WLAN);
    WLAN_LOG(WLAN_MODULE_SLM, 4, "[WWAN Coex] non-wlan %s interval: %d -> %d. Next is %s in %d us", "grant",
             c.currentInterval, 9, "WLAN", duration);
  }
  return 0;
}
