// LTE frame timing, subframe notices and WLAN power back-off: the frame starts
// kept on the coexistence clock, the per-subframe WLAN decision handed to the
// grant path, the LTE duty cycle, the SINR blackouts with their timer, the power
// decision from the two SINR averages, and the control plane's LTE messages.
#include "cxm_lte.h"

#include <initializer_list>

#include "cxm_interval.h"
#include "cxm_state.h"

// Two inputs drive the code: timing records set the frame starts, and subframe notices turn those
// starts into WLAN grants. Both share CxM_Lte, where a frame start of zero means no timing yet, so
// notices produce no grants until a timing record has been stored. The same notices carry SINR
// samples, and each subframe 0 may arm a WLAN blackout whose timer later blocks and unblocks WLAN.
// Results such as duty, power and mode are posted as messages, and CxM_CP_ProcLteMessage acts on
// them when they come back.
CxM_LteType CxM_Lte = {{}, {}, 0, 1, 0, 0, {}, 0, 0, 0, 0, 0, 0, 0, {}, 0, 0, {}, {}, {}, 0, 0, {}};

namespace {
constexpr const char* kLogSource = "cxm_lte";

uint32_t wrap(uint32_t t) { return t & CXM_LTE_TIME_MASK; }
uint32_t now22() { return wrap(CxM_CLOCK_GetLive()); }
uint32_t mode() { return CxM_State.lteFlags & CXM_LTE_MODE_MASK; }
// The power loop needs the feature bit and no mode set, so entering forced TDM stops both sampling
// and new blackouts.
bool sinr_runs() { return (CxM_State.wwanFeature & CXM_FEATURE_SINR) && mode() == 0; }
// An index of 7 or more falls back to row 0. Callers read the entry for subframe sf at position 3
// + sf.
const uint8_t* tdd_row() { return CxM_TddPatternTable[CxM_State.tddIndex < 7 ? CxM_State.tddIndex : 0]; }
// Both differences are tested because the clock wraps: if b lies just ahead of a, a - b becomes a
// huge value while b - a stays small.
bool within_subframe(uint32_t a, uint32_t b) {
  return wrap(a - b) < CXM_LTE_SUBFRAME || wrap(b - a) < CXM_LTE_SUBFRAME;
}
// A SINR of 0 or -128 is treated as no sample, even with both valid flags set.
bool usable(const lte_ml1_cxm_notify_event_ind_msg* n) {
  return n->sinr_valid && n->sinr.valid && n->sinr.sinr != 0 && n->sinr.sinr != -128;
}

// Signed division by 100 with its remainder.
struct d100 {
  int32_t q, r;
  explicit d100(int64_t v) : q(static_cast<int32_t>(v / 100)), r(static_cast<int32_t>(v % 100)) {}
};
// One step of a weighted average kept as dB plus hundredths.
void average(int32_t& avg, int32_t& rem, uint16_t w, int32_t sample) {
  int64_t v = int64_t(100 - w) * avg + int64_t(w) * sample + d100(int64_t(100 - w) * rem).q;
  d100 r(v);
  avg = r.q;
  rem = r.r;
}

// Aligns a new start against the stored one for the subframe it came with;
// `which` 0 UL, 1 DL. False when the pair must be dropped (UL only).
bool align(uint32_t& start, uint32_t stored, uint32_t sf, int which) {
  auto& L = CxM_Lte;
  uint32_t r = CxM_LTE_CheckFrameAlignment(start, stored);
  if (r == 0) {
    CXM_LOG(CXM_ERR, which ? "[LTE Coex] Invalid frame timing: Current DL start = %d, new DL start = %d"
                           : "[LTE Coex] Invalid frame timing: Current UL start = %d, new UL start = %d",
            stored, start);
    // Only a request: the timing handler does the reset once it has finished with the current
    // entry.
    L.resync = 1;
    return which != 0;
  }
  if (r == 2) {
    // The new start lies one frame behind the stored one. That is expected when the record was
    // taken late in a frame (6 to 9) and the last notice already belongs to the next (0 to 5), so
    // the start moves forward by a frame.
    if (sf >= 6 && L.lastSf <= 5) {
      start = wrap(start + CXM_LTE_FRAME);
    } else {
      CXM_LOG(CXM_ERR, which ? "[LTE Coex] (3)Frame timing is not aligned. FT sf = %d, NV sf = %d"
                             : "[LTE Coex] (1)Frame timing is not aligned. FT sf = %d, NV sf = %d",
              sf, L.lastSf);
      CXM_LOG(CXM_ERR, which ? "[LTE Coex] Don't move newDLframeStart." : "[LTE Coex] Don't move newULframeStart by 10ms.");
    }
  } else if (r == 3) {
    // The mirror case: the record already belongs to the next frame while the last notice was late
    // in the old one, so the start is pulled back by a frame.
    if (sf <= 5 && L.lastSf >= 6) {
      start = wrap(start - CXM_LTE_FRAME);
    } else {
      CXM_LOG(CXM_ERR, which ? "[LTE Coex] (4)Frame timing is not aligned. FT sf = %d, NV sf = %d"
                             : "[LTE Coex] (2)Frame timing is not aligned. FT sf = %d, NV sf = %d",
              sf, L.lastSf);
      if (which) L.resync = 1;
    }
  }
  return true;
}

// The victim flag of a notice after the range and level limits.
uint8_t victim_after_limits(const lte_ml1_cxm_subframe_notice_type& n) {
  const auto& L = CxM_Lte;
  // Lengths of two inclusive ranges, first and last index: 4 to 12 gives 9. The arithmetic is cut
  // to 8 bits.
  uint8_t c1 = static_cast<uint8_t>(n.values[3] - n.values[2] + 1);
  uint8_t c2 = static_cast<uint8_t>(n.values[6] - n.values[5] + 1);
  // Without limits the flag survives only if at least one range is 10 or longer.
  if (!L.limitsEnabled) return (c1 < 10 && c2 < 10) ? 0 : 1;
  const uint8_t len[2] = {c1, c2};
  const int8_t level[2] = {static_cast<int8_t>(n.values[1]), static_cast<int8_t>(n.values[4])};
  for (int k = 0; k < 2; ++k)
    for (const CxM_LteVictimLimit& lim : L.limits)
      if (lim.minLen <= len[k] && len[k] <= lim.maxLen && level[k] < static_cast<int8_t>(lim.level)) return 0;
  return 1;
}

void arm_block(uint32_t delay) {
  // Stopping first leaves one pending timer for this callback; an unblock still waiting from an
  // earlier blackout is cancelled too.
  CxM_TIMER_StopByCallback(CxM_LTE_SinrBlockTimerCb);
  (void)CxM_TIMER_Assign(delay, 0, CxM_LTE_SinrBlockTimerCb, 1, 1);
}

template <typename... A>
int post(const CxM_PostTexts& texts, A... words) {
  // The first word is the message id that CxM_CP_ProcLteMessage switches on; any further words are
  // its arguments, from msg[1] on.
  const uint32_t w[] = {static_cast<uint32_t>(words)...};
  return cxm_post(w, sizeof...(A), texts);
}
}  // namespace

// Returns 1 when the starts agree to within a subframe, 2 when the new one is about a frame
// earlier, 3 when it is about a frame later, and 0 when none of these fits. The bounds are
// exclusive, so a difference of exactly one subframe does not match.
uint32_t CxM_LTE_CheckFrameAlignment(uint32_t new_start, uint32_t current_start) {
  if (within_subframe(new_start, current_start)) return 1;
  if (within_subframe(new_start, current_start - CXM_LTE_FRAME)) return 2;
  if (within_subframe(new_start, current_start + CXM_LTE_FRAME)) return 3;
  return 0;
}

// Zeroed starts are what the timing handler recognises as a first message and what makes the
// notice handler return early. cur and other must stay different, since they index the two frame
// slots that are swapped at subframe 0.
void CxM_LTE_ResetFrameTiming(void) {
  auto& L = CxM_Lte;
  L.cur = 0;
  L.other = 1;
  L.lastSf = 0;
  L.frame[0] = L.frame[1] = {};
  for (CxM_LteSubframe& e : L.sf) e = {};
}

void CxM_LTE_FrameTimingHandler(const lte_ml1_cxm_frame_timing_ind_msg* record) {
  auto& L = CxM_Lte;
  if (!record->count || !(CxM_State.lteFlags & CXM_LTE_TIMING_IN_USE)) return;
  uint32_t n = record->count < LTE_ML1_CXM_MAX_TIMING_ENTRIES ? record->count : LTE_ML1_CXM_MAX_TIMING_ENTRIES;
  for (uint32_t i = 0; i < n; ++i) {
    const lte_ml1_cxm_frame_timing_entry_type& e = record->entries[i];
    uint32_t u = e.ul_subframe, d = e.dl_subframe;
    // Steps back from the reported subframe to the start of its frame: a time reported for
    // subframe 3 loses the offset and three subframe lengths.
    uint32_t newUL = wrap(e.ul_time - L.offset - u * CXM_LTE_SUBFRAME);
    uint32_t newDL = wrap(e.dl_time - L.offset - d * CXM_LTE_SUBFRAME);
    // Looked up again for each entry, because a resync in the previous pass sets cur back to 0.
    CxM_LteFrameStart& P = L.frame[L.cur];
    bool keep = true;
    if (P.ul == 0 && P.dl == 0) {
      uint32_t now = now22();
      CXM_LOG(CXM_ERR, "[LTE Coex] First frame timing message.");
      CXM_LOG(CXM_ERR, "[LTE Coex] ulsf = %d, newULframeStart = %d, newDLframeStart = %d, now = %d", u, newUL, newDL,
              now);
      // With nothing stored to align against, the clock decides: if a whole frame has already
      // passed since the start, both starts move on by one frame.
      if (wrap(newUL + CXM_LTE_FRAME) < now) {
        newUL = wrap(newUL + CXM_LTE_FRAME);
        newDL = wrap(newDL + CXM_LTE_FRAME);
        CXM_LOG(CXM_ERR, "[LTE Coex] current time is in next frame. Adjust new start to UL: %d, DL: %d, now = %d",
                newUL, newDL, now);
      }
    } else {
      // A dropped UL start skips the DL check, and neither value is stored.
      keep = align(newUL, P.ul, u, 0) && align(newDL, P.dl, d, 1);
    }
    if (keep) {
      if (e.kind == 2) {
        // This kind updates the start of a single subframe and leaves the frame starts alone. The
        // notice handler uses that start when the subframe's anchor is set.
        if (u < 10) L.sf[u].start = wrap(e.ul_time - L.offset);
      } else {
        P = {newUL, newDL};
      }
    }
    // Runs after the store on purpose: the reset also wipes what this entry just wrote, and the
    // next entry is then taken as a first message.
    if (L.resync) {
      CXM_LOG(CXM_ERR, "RESYNC TO MODEM FRAME TIMING");
      CxM_LTE_ResetFrameTiming();
      L.resync = 0;
    }
  }
}

void CxM_LTE_NotifyEventHandler(const lte_ml1_cxm_notify_event_ind_msg* N) {
  auto& L = CxM_Lte;
  // Comes before the notice check, so SINR is used even from a record with no valid notice or
  // before frame timing exists.
  if (sinr_runs()) CxM_LTE_SinrPowerBackoff(N);
  if (!N->notice_valid || L.frame[L.cur].ul == 0) return;
  uint32_t sf = N->notice.subframe;
  // align() compares this with the subframe of a timing record to tell which side of a frame
  // boundary it is on.
  L.lastSf = static_cast<uint8_t>(sf);
  if (sf == 0) {
    const CxM_LteFrameStart c = L.frame[L.cur];
    // Subframe 0 opens a new frame: the other slot gets the current starts plus one frame, then
    // the slots swap.
    L.frame[L.other] = {wrap(c.ul + CXM_LTE_FRAME), wrap(c.dl + CXM_LTE_FRAME)};
    uint8_t t = L.cur;
    L.cur = L.other;
    L.other = t;
    // Must follow the swap, because the blackout delay is computed from the DL start of the
    // current slot.
    if (sinr_runs()) CxM_MSG_WLAN_Block_SINR_Measurement(0);
    // Only the victim flags are cleared. Decisions stay, since a run granted late in the last
    // frame may reach into this one.
    for (CxM_LteSubframe& e : L.sf) e.victim = 0;
  }
  if (sf >= 10) return;
  CxM_LteSubframe& E = L.sf[sf];
  // With an anchor the stored subframe start is the reference and the frame start is derived from
  // it, once; otherwise the derivation goes the other way.
  if (E.anchor) {
    L.frame[L.cur].ul = wrap(E.start - sf * CXM_LTE_SUBFRAME);
    E.anchor = 0;
  } else {
    E.start = wrap(L.frame[L.cur].ul + sf * CXM_LTE_SUBFRAME);
  }
  uint8_t victim = N->notice.victim ? victim_after_limits(N->notice) : 0;
  E.victim = victim;
  const uint8_t* row = tdd_row();
  bool kept = false;
  uint32_t subframes = 1;
  if (mode() != 0 && (CxM_State.lteFlags & CXM_LTE_TDD)) {
    if (usable(N)) CXM_LOG(CXM_ERR, "Forced TDM sf %d: SNR = %d", sf, N->sinr.sinr);
    E.decision = (row[3 + sf] || victim) ? CXM_LTE_BLOCK : CXM_LTE_GRANT;
  } else if (E.decision) {
    kept = true;
  } else {
    E.decision = victim ? CXM_LTE_BLOCK : CXM_LTE_GRANT;
    if ((CxM_State.lteFlags & CXM_LTE_TDD) && E.decision == CXM_LTE_GRANT) {
      // Extends the grant over the following subframes whose table entry is nonzero, wrapping from
      // 9 to 0. From subframe 2 with entries 3 and 4 set and 5 clear, 3 and 4 are marked and one
      // grant of three subframes is queued.
      for (uint32_t j = (sf + 1) % 10; j != sf && row[3 + j]; j = (j + 1) % 10) {
        L.sf[j].decision = CXM_LTE_GRANT;
        ++subframes;
      }
    }
  }
  uint32_t now = now22();
  uint32_t ahead = wrap(E.start - now);
  // The difference is unsigned, so a start already in the past shows up as a very large value.
  bool late = ahead > 0x300000;
  if (late) {
    CXM_LOG(CXM_ERR, "Not align. sf = %d, sfStart = %d, curTime = %d", sf, E.start, now);
    ++L.lateNotices;
  }
  L.history[L.historyIdx] = static_cast<uint8_t>(sf);
  L.historyIdx ^= 1;
  ++L.notices;
  if (E.victim) ++L.victims;
  if (L.notices >= 1000) {
    // Adding 500 rounds to the nearest percent at 1000 notices: 154 victims give 15900 / 1000 =
    // 15, 155 give 16.
    uint32_t duty = (uint32_t{L.victims} * 100 + 500) / L.notices;
    L.notices = L.victims = 0;
    CXM_LOG(CXM_ERR, "[LTE Coex] LTE tx duty cycle = %d.", duty);
    CxM_MSG_LTE2CP_DutyCycle(duty);
    L.lastDuty = static_cast<uint8_t>(duty);
  }
  // The duty cycle above is counted even when neither grant feature is on.
  if (!(CxM_State.wwanFeature & (CXM_FEATURE_GRANTS | CXM_FEATURE_GRANTS_ALT))) return;
  if (late) {
    CXM_LOG(CXM_ERR, "### late notify event. Don't grant WLAN.");
  } else if (!kept) {
    CxM_DP_lteQueueWlanGrant(ahead, subframes * CXM_LTE_SUBFRAME, E.decision);
  }
  E.decision = 0;
}

// --- SINR blackouts and power back-off -------------------------------------------------
void CxM_MSG_WLAN_Block_SINR_Measurement(uint32_t) {
  auto& S = CxM_Lte.sinr;
  uint32_t DL = CxM_Lte.frame[CxM_Lte.cur].dl;
  uint32_t now = now22();
  if (S.blackoutMode == 1) {
    uint32_t pick;
    if (S.frame == 0) {
      pick = 1;
    } else if (S.frame == 200) {
      pick = 6;
    } else {
      if (++S.frame >= 400) S.frame = 0;
      return;
    }
    uint32_t sf0 = wrap(DL - now);
    uint32_t delay = wrap(DL + pick * CXM_LTE_SUBFRAME - now);
    // A delay that is too short, or so large that the moment has passed, is replaced by 200 ticks,
    // so the blackout still happens.
    if (delay < 200 || delay >= 0x300000 + 200) {
      CXM_LOG(CXM_ERR,
              "***CxM_MSG_WLAN_Block_SINR_Measurement Timer Mismatch*** start_time_sfn_interval %d CurrentTime %d",
              delay, now);
      delay = 200;
    }
    CXM_LOG(CXM_ERR,
            "CxM_MSG_WLAN_Block_SINR_Measurement Frame Start %d CurrTime %d sf0 Starts in %d Ticks  sf%d Starts in "
            "%d Ticks",
            DL, now, sf0, pick, delay);
    arm_block(delay);
    // The tag is the subframe before the blackout: 1 gives 0 and 6 gives 5. The OFF sample is
    // later accepted only from a record with this tag.
    S.tag = static_cast<uint8_t>((pick + 100) % 10 - 1);
    // From arming until the unblock, usable samples go to the ring instead of the ON average.
    S.measuring = 1;
    ++S.frame;
    S.ringIdx = 0;
    CXM_LOG(CXM_ERR,
            "****KELTRO frameIndex = %d, Schedule BLOCK SF = %d, CurTime = %d, Block at %d, "
            "pbInfo->IsWlanBlocked=%d",
            S.frame, pick, now, wrap(now + delay), (CxM_State.wwanFeature & 0x400) ? 1 : 0);
    return;
  }
  uint32_t at, tag;
  if (S.frame == 0) {
    at = 9600;
    tag = 0;
  } else if (S.frame == 2) {
    at = 105600;
    tag = 5;
  } else {
    if (++S.frame >= 4) S.frame = 0;
    return;
  }
  uint32_t delay = wrap(DL + at - now);
  S.tag = static_cast<uint8_t>(tag);
  S.offExpected = 1;
  ++S.frame;
  CXM_LOG(CXM_ERR, "****PYXA frameIndex = %d, Schedule BLOCK SF=%d, CurTime = %d, Block at %d ", S.frame, tag, now,
          wrap(now + delay));
  arm_block(delay);
}

// Runs in two phases: a call with block set stops WLAN and arms the same callback with 0, which
// releases it. Mode 1 holds the block for 1920000 ticks, the other mode for one subframe.
void CxM_LTE_SinrBlockTimerCb(uint32_t block) {
  auto& S = CxM_Lte.sinr;
  uint32_t now = now22();
  if (block) {
    CxM_DP_lte_Wlan_Block();
    if (S.blackoutMode == 1) S.offExpected = 1;
    (void)CxM_TIMER_Assign(S.blackoutMode == 1 ? 1920000 : CXM_LTE_SUBFRAME, 0, CxM_LTE_SinrBlockTimerCb, 0, 1);
    CXM_LOG(CXM_ERR, "**Blocked** CurTime=%d, frmStDLCxm = %d", now, CxM_Lte.frame[CxM_Lte.cur].dl);
  } else {
    CxM_DP_lte_Wlan_UnBlock();
    if (S.blackoutMode == 1) S.measuring = 0;
    CXM_LOG(CXM_ERR, "**Unblocked** CurTime=%d, pbInfo->IsWlanBlocked=%d", now,
            (CxM_State.wwanFeature & 0x400) ? 1 : 0);
  }
}

void CxM_LTE_SinrPowerBackoff(const lte_ml1_cxm_notify_event_ind_msg* N) {
  auto& S = CxM_Lte.sinr;
  // Counts every record, usable or not, so the period is measured in records and not in samples.
  ++S.notices;
  if (usable(N)) {
    int32_t s = N->sinr.sinr;
    if (S.measuring) {
      S.ring[S.ringIdx] = s;
      S.ringIdx = static_cast<uint16_t>((S.ringIdx + 1) % 8);
    } else if (S.offExpected && N->sinr.tag == S.tag) {
      int32_t m = 0;
      // The largest ring value stands for the blackout; since m starts at 0, negative samples
      // cannot pull it below 0.
      for (int32_t v : S.ring) m = v > m ? v : m;
      ++S.offCount;
      average(S.offAvg, S.offRem, S.wOff, m);
      S.offExpected = 0;
      CXM_LOG(CXM_ERR, "OFF->SF %d -> Recd SNR =%d, Last Blocked=%d, sinrWLANOFFAve = %d", N->sinr.tag, s, m,
              S.offAvg);
    } else {
      average(S.onAvg, S.onRem, S.wOn, s);
      ++S.onCount;
    }
  }
  if (S.notices < S.period) return;
  // Powers and steps are in hundredths of a dB. With gain 50, epsilon 100, OFF 14 and ON 10, the
  // step is 50 * (1400 - 1000 - 100) / 100 = 150, which lowers 2100 to 1950. Equal averages give
  // -50, so power creeps back up.
  int32_t step = d100(int64_t(S.gain) * (100 * S.offAvg - 100 * S.onAvg - S.epsilon)).q;
  if (step > S.maxStep) step = S.maxStep;
  // The limits are uneven: with the initial maxStep of 700, power can drop by 7 dB in a period but
  // rise by only 1 dB.
  if (step < -100) step = -100;
  S.lastStep = step;
  int32_t p = int32_t(S.lastPower) - step;
  if (p < S.minPower) p = S.minPower;
  if (p > S.maxPower) p = S.maxPower;
  bool changed = p != S.lastPower;
  CXM_LOG(CXM_ERR, "[PB][SINR] pNplusOne = %d, pLast = %d, needUpdate = %d", p, S.lastPower, changed ? 1 : 0);
  S.lastPower = static_cast<uint16_t>(p);
  // Divides by 100 with a multiply and shift. The factor is slightly below 1/100, so without the +
  // 1 a power of 2100 would come out as 20 and not 21.
  S.newPower = static_cast<uint16_t>((uint32_t(p + 1) * 41943) >> 22);
  CXM_LOG(CXM_ERR, "[PB][SINR]offCtr = %d, sinrWLANOFFAve = %d, countDur = %d", S.offCount, S.offAvg, S.notices);
  CXM_LOG(CXM_ERR, "[PB][SINR]onCtr = %d,  sinrWLANONAve = %d, countDur = %d", S.onCount, S.onAvg, S.notices);
  // Only the counters restart; both averages carry over into the next period.
  S.notices = S.onCount = S.offCount = 0;
  if (changed) {
    CxM_MSG_LTE2CP_SetWlanTxPower(S.newPower);
    return;
  }
  // The profile word of the Bluetooth links in use; 0x200 has no bit in it.
  uint32_t profile = 0;
  for (const CxM_AclEntry& a : CxM_State.acl)
    if (a.handle) profile |= a.profile;
  uint32_t p2pc = (profile & 0x200) ? 1 : 0;
  CXM_LOG(CXM_ERR, "[PB]WLAN TX POWER UNCHANGED pLast = %d, pMin = %d, deltaN = %d, epsilon = %d, p2pc = %d",
          S.lastPower, S.minPower, step, S.epsilon, p2pc);
  // Power is already at its floor and the loop still asks for a large cut, more than 103 with the
  // initial epsilon, so lowering power cannot help further. A link with one of the two profile
  // bits is also required.
  if (mode() != CXM_LTE_MODE_FORCED_TDM && S.lastPower == S.minPower && step > S.epsilon + 3 &&
      (profile & (0x200 | 0x4))) {
    // Set before the teardown, so that sinr_runs() is already false when the notice handler goes
    // on and no new blackout is armed behind it.
    CxM_State.lteFlags |= CXM_LTE_MODE_FORCED_TDM;
    CxM_CP_LTE_WLAN_Power_Backoff_DeInit();
    CXM_LOG(CXM_ERR, "[FORCED_TDM][SINR]TURN ON FORCED TDM");
    CxM_MSG_LTE2CP_ModeUpdate(CXM_LTE_MODE_FORCED_TDM);
  }
}

void CxM_CP_LTE_WLAN_Power_Backoff_Init(void) {
  CXM_LOG(CXM_ERR, ">CxM_CP_LTE_WLAN_Power_Backoff_Init");
  auto& S = CxM_Lte.sinr;
  S.blackoutMode = 1;
  S.measuring = 0;
  S.frame = 0;
  S.onCount = S.offCount = S.notices = 0;
  S.period = 2000;
  S.onRem = S.offRem = 0;
  // Both averages start equal, so the first steps are driven by samples and epsilon alone.
  S.onAvg = S.offAvg = 10;
  // An OFF sample moves its average by half, as these are rare; an ON sample moves its by 2
  // percent.
  S.wOff = 50;
  S.wOn = 2;
  S.gain = 50;
  S.epsilon = 100;
  S.maxStep = 700;
  S.newPower = 21;
  S.lastPower = 2100;
  S.minPower = 100;
  S.maxPower = 2100;
}

void CxM_CP_LTE_WLAN_Power_Backoff_DeInit(void) {
  CXM_LOG(CXM_ERR, ">CxM_CP_LTE_WLAN_Power_Backoff_DeInit");
  // The timer goes first, so no block can fire after the release. The explicit unblock is needed
  // because the stopped timer may have been the one due to release WLAN.
  CxM_TIMER_StopByCallback(CxM_LTE_SinrBlockTimerCb);
  CxM_DP_lte_Wlan_UnBlock();
  CxM_Lte.sinr.offExpected = 0;
  if (CxM_WlanCallbacksRecord.coexWlanSetResetWlanTxPowerGlobalConstraint) {
    int32_t r = CxM_WlanCallbacksRecord.coexWlanSetResetWlanTxPowerGlobalConstraint(0, 0);
    if (r != 0)
      CXM_LOG(CXM_ERR,
              "CxM_CP_LTE_WLAN_Power_Backoff_DeInit:coexWlanSetResetWlanTxPowerGlobalConstraint Failed 0x%X",
              static_cast<uint32_t>(r));
  }
  CXM_LOG(CXM_ERR, "<CxM_CP_LTE_WLAN_Power_Backoff_DeInit");
}

void CxM_LTE_ResetStats(void) {
  cxm_lock(CxM_State.timingMutex);
  for (CxM_LteGrantQueue* q : {&CxM_Lte.protect, &CxM_Lte.grant})
    for (CxM_LteGrantWindow& w : q->e) w.kind = 0;
  CxM_Lte.notices = CxM_Lte.victims = 0;
  CxM_Lte.lastDuty = 0;
  cxm_unlock(CxM_State.timingMutex);
}

// --- Control plane -----------------------------------------------------------------------
uint32_t CxM_CP_ProcLteMessage(const uint32_t* msg) {
  auto& st = CxM_State;
  switch (msg[0]) {
    case CXM_MSG_LTE2CP_READ_RESP:
      // An answer counts only while a read is pending, so a repeated one is ignored. Accepting it
      // sets the flag without which CxM_LTE_FrameTimingHandler drops its records.
      if (!(st.lteFlags & CXM_LTE_READ_PENDING)) return 0;
      st.lteFlags |= CXM_LTE_READ_ANSWERED;
      lte_ml1_cxm_hxp_encode_msg(LTE_ML1_CXM_READ_DONE, nullptr);
      st.lteFlags &= ~CXM_LTE_READ_PENDING;
      st.lteFlags |= CXM_LTE_TIMING_IN_USE;
      return 1;
    case CXM_MSG_LTE2CP_ACTIVATE: {
      const uint32_t one = 1;
      lte_ml1_cxm_hxp_encode_msg(LTE_ML1_CXM_ACTIVATE, &one);
      return 0;
    }
    case CXM_MSG_LTE2CP_PHR_BACKOFF: lte_ml1_cxm_hxp_encode_msg(LTE_ML1_CXM_PHR_BACKOFF, &msg[1]); return 0;
    case CXM_MSG_LTE2CP_DUTY_CYCLE: {
      cxm_lock(st.txDutyMutex);
      // Gives back the slot taken in CxM_MSG_LTE2CP_DutyCycle, whatever the percentage leads to.
      --CxM_Lte.dutyPending;
      cxm_unlock(st.txDutyMutex);
      uint32_t duty = msg[1];
      bool high = (st.lteFlags & CXM_LTE_HIGH_DUTY) != 0;
      CXM_LOG(CXM_ERR, "[LTE Coex] LTE duty cycle = %d, high duty = %d, TDM = %d", duty, high ? 1 : 0,
              mode() == CXM_LTE_MODE_FORCED_TDM ? 1 : 0);
      // Two thresholds keep the state from flapping: it turns high at 15 and low at 10, so a duty
      // of 12 leaves it as it was. Only a change returns 1.
      if (high && duty <= 10) {
        st.lteFlags &= ~CXM_LTE_HIGH_DUTY;
        CXM_LOG(CXM_ERR, "[LTE Coex] Low duty cycle");
        return 1;
      }
      if (!high && duty >= 15) {
        st.lteFlags |= CXM_LTE_HIGH_DUTY;
        CXM_LOG(CXM_ERR, "[LTE Coex] High duty cycle");
        return 1;
      }
      return 0;
    }
    case CXM_MSG_LTE2CP_MODE_UPDATE:
      CXM_LOG(CXM_ERR, "[LTE Coex] LTE state update: %d", msg[1]);
      st.lteUpdate = 1;
      return 1;
    case CXM_MSG_LTE2CP_WLAN_TX_PWR: {
      CXM_LOG(CXM_ERR, "Set New LTE Coex Constraint::%d dBm", msg[1]);
      auto set = CxM_WlanCallbacksRecord.coexWlanSetResetWlanTxPowerGlobalConstraint;
      // The second argument is 1 with a power value here, and 0 in the teardown. A missing
      // callback counts as success.
      int32_t r = set ? set(static_cast<uint8_t>(msg[1]), 1) : 0;
      if (r != 0)
        CXM_LOG(CXM_ERR, "coexWlanSetResetWlanTxPowerGlobalConstraint Failed 0x%X", static_cast<uint32_t>(r));
      return 0;
    }
    case CXM_MSG_LTE2CP_HXP_STATE_IND: return CxM_CP_LTE_HxpStateInd(msg);
    default: return 0;
  }
}

// --- Posters -----------------------------------------------------------------------------
void CxM_MSG_LTE2CP_ReadResp(const lte_ml1_cxm_read_resp_type* record) {
  (void)post({"CxM - MESSAGE ERROR - LTE Read Resp Msg Malloc Failed.", "CxM - MESSAGE ERROR - LTE Read Resp Msg Notify Failure",
              "CxM - MESSAGE ERROR - Cannot Free Read Resp Msg"},
             CXM_MSG_LTE2CP_READ_RESP, record->word0, record->word1);
}
void CxM_MSG_LTE2CP_Activate(void) {
  (void)post({"CxM - MESSAGE ERROR - Activate Msg Malloc Failed", "CxM - MESSAGE ERROR - Activate Msg Notify Failure",
              "CxM - MESSAGE ERROR - Cannot Free Activate Msg"},
             CXM_MSG_LTE2CP_ACTIVATE);
}
void CxM_MSG_LTE2CP_PhrBackoff(uint32_t max_power) {
  (void)post({"CxM - MESSAGE ERROR - Phr Backoff Msg Malloc Failed", "CxM - MESSAGE ERROR - Phr Backoff Msg Notify Failure",
              "CxM - MESSAGE ERROR - Cannot Free Phr Backoff Msg"},
             CXM_MSG_LTE2CP_PHR_BACKOFF, max_power);
}
// At most two duty messages may be waiting; further ones are dropped and counted, so a slow
// control plane is not flooded. The mutex is released before posting, and a slot is taken only if
// the post returns 0.
void CxM_MSG_LTE2CP_DutyCycle(uint32_t percent) {
  auto& L = CxM_Lte;
  cxm_lock(CxM_State.txDutyMutex);
  bool room = L.dutyPending < 2;
  if (!room) {
    ++L.dutyDropped;
    CXM_LOG(CXM_ERR, "CxM - MESSAGE ERROR - LTE Duty Cycle Msg Not sent, %d pending %d dropped so far", L.dutyPending,
            L.dutyDropped);
  }
  cxm_unlock(CxM_State.txDutyMutex);
  if (!room) return;
  if (post({"CxM - MESSAGE ERROR - LTE Duty Cycle Msg Malloc Failed.", "CxM - MESSAGE ERROR - LTE Duty Cycle Msg Notify Failure",
            "CxM - MESSAGE ERROR - Cannot Free LTE Duty Cycle Msg"},
           CXM_MSG_LTE2CP_DUTY_CYCLE, percent) == 0) {
    cxm_lock(CxM_State.txDutyMutex);
    ++L.dutyPending;
    cxm_unlock(CxM_State.txDutyMutex);
  }
}
void CxM_MSG_LTE2CP_ModeUpdate(uint32_t value) {
  (void)post({"CxM - MESSAGE ERROR - LTE Mode update Msg Malloc Failed.", "CxM - MESSAGE ERROR - LTE Mode update Msg Notify Failure",
              "CxM - MESSAGE ERROR - Cannot Free LTE Mode update Msg"},
             CXM_MSG_LTE2CP_MODE_UPDATE, value);
}
// Takes whole dBm, the rounded newPower, and not the hundredths kept in lastPower.
void CxM_MSG_LTE2CP_SetWlanTxPower(uint32_t dbm) {
  (void)post({"CxM - MESSAGE ERROR - Set WLAN tx pwr Msg Malloc Failed.", "CxM - MESSAGE ERROR - Set WLAN tx pwr Msg Notify Failure",
              "CxM - MESSAGE ERROR - Cannot Free Set WLAN tx pwr Msg"},
             CXM_MSG_LTE2CP_WLAN_TX_PWR, dbm);
}
