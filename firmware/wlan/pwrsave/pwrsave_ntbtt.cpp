// The nTBTT cycle of a BSS in BMPS: the TBTT timer fires the wake lead plus the
// early-wake margin before each wake TBTT, the chip comes up, the beacon-miss timer
// waits for the beacon, job 23 takes the chip down again until the next wake TBTT;
// missed beacons widen the wake window and end in link loss.
#include "pwrsave_bmps_tsf.h"
#include "pwrsave_txptrn.h"
#include "pwrsave_ntbtt.h"

#include <cstring>

#include "cli_log.h"
#include "err.h"
#include "event.h"
#include "hal_clock.h"
#include "hal_core.h"
#include "hal_ps.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "pwrsave_beacon.h"
#include "pwrsave_bss.h"
#include "pwrsave_chip.h"
#include "pwrsave_engine.h"
#include "pwrsave_lock.h"
#include "pm.h"
#include "pwrsave_rxframes.h"
#include "pwrsave_rssi.h"
#include "pwrsave_rssi_mon.h"
#include "pwrsave_timer.h"
#include "slm_coex.h"
#include "slm_common.h"
#include "slm_named_only.h"
#include "slm_callees.h"
#include "wlan_util_io.h"

// Runs the sleep and wake loop of a BSS around its TBTT timer. The timer handler powers the chip
// up, picks the next wake TBTT and arms a beacon-miss timer; when that timer fires, its handler
// widens the next wake, re-arms the TBTT timer and requests the power-down that
// nTBTTWlanChipPwrDown carries out. The steps communicate through the BSS's power-save record: a
// miss leaves a flag and a count there, and the next wake sizes its window from them. Power
// transitions run between PwrSaveUtility_EnterLock and PwrSaveUtility_ExitLock, with
// uPwrDownInDown telling which side of the cycle the chip is on.
PwrSaveNtbttStats gPwrSaveNtbttStats;

namespace {
// A lost link becomes active probing instead of a report when the BSS's coexistence
// record has session bit 0 or 4 set under coexistence scheme 0, 1 or 7.
bool probe_instead(const tHalBssEntry* bss) {
  const slmCoexBssRecord* c = slmCoexGetBssRecord(bss->bssIdx);
  const uint32_t scheme = slmCoexContext.opMode;
  return c && (c->sessionBits & 0x11) && (scheme == 0 || scheme == 1 || scheme == 7);
}

constexpr uint32_t kLog = 4;
constexpr const char* kLogSource = "pwrsave_ntbtt.cpp";
constexpr uint32_t kRegEarly = 0xFB0815D4;
constexpr uint32_t kRegRxpFilt = 0xFB080920;
// Flags in uBssPsCtrl, which also holds two 4-bit listen-interval levels: the one in use in bits
// 10 to 13 and the last one chosen in bits 14 to 17. Traffic sends the next level update back to
// level 0, LeftAdj blocks a second left adjustment, and Missed lasts from a miss until the next
// wake has sized its window.
constexpr uint32_t kCtrlTraffic = 1u << 18, kCtrlLeftAdj = 1u << 19, kCtrlMissed = 1u << 27;
// An early-wake history entry: bit 31 valid, bit 30 miss, bits 24 to 27 the kind, bits 0 to 23 the
// measured time. Kind 2 with 1500 us is stored as 0x820005DC; an entry of 0 is an empty slot.
constexpr uint32_t kHistValid = 0x80000000u, kHistMiss = 0x40000000u;
constexpr uint32_t kTraceMiss = 221;

bool valid(const tHalBssEntry* bss) { return bss && bss->bssIdx < SLM_NUM_BSS && (bss->flags & 1); }
// Dereferences without a check, so the BSS index must have been validated by the caller.
PwrSaveBssPsInfo& ps(const tHalBssEntry* bss) { return *PwrSave_GetBssPsInfo(bss->bssIdx); }
bool in_bmps(const tHalBssEntry* bss) { return (ps(bss).uBssPsFlags & BSS_PS_BMPS) != 0; }
// The field can hold 0 to 15, but levels 0 to 2 are the usable ones; check for 3 and above before
// indexing aLiLevel.
uint32_t level_of(const PwrSaveBssPsInfo& p) { return (p.uBssPsCtrl >> 10) & 0xF; }
uint32_t early_step(const tHalBssEntry* bss) { return bss->psParams.earlyWakeWord & 0xFFFF; }
uint32_t miss_limit(const tHalBssEntry* bss) { return bss->psParams.keepAliveWord & 0xFF; }
uint64_t tsf_of(const tHalBssEntry* bss) { return PwrSave_GetBssTsf(bss); }

// The index is read again on every call, so a field lands in whichever record is current at that
// moment.
uint8_t* trace() { return gPwrSaveGlobalCtx.psTrace[gPwrSaveGlobalCtx.psTraceIndex % PWRSAVE_TRACE_RECORDS].bytes; }
void trace_u32(uint32_t at, uint32_t v) { std::memcpy(trace() + at, &v, 4); }

// A handler given a BSS entry checks it first.
bool check_ctx(const tHalBssEntry* bss, const char* name) {
  if (!bss) {
    cliLogPrintf(kLog, 1, "%s :Unknown Bss Ctxt", name);
    return false;
  }
  if (!valid(bss) || !PwrSave_GetBssPsInfo(bss->bssIdx)) {
    cliLogPrintf(kLog, 1, "%s :Invalid Bss Indx", name);
    return false;
  }
  return true;
}

}  // namespace

// Active probing of the coexistence scheme instead of a declaration, or FW status 10.
void PwrSaveBmps_DeclareLinkLoss(const tHalBssEntry* bss) {
  if (probe_instead(bss)) {
    slmCoexDynActiveProbeOn(bss->bssIdx);
    return;
  }
  // Reached when probing was not chosen, so the counter and the link-loss flag stand for real
  // reports and not for losses turned into probing.
  ++gPwrSaveNtbttStats.linkLossDeclared;
  PwrSaveUtility_SendFwStatusMsg(PWRSAVE_FW_STATUS_LINK_LOST, nullptr, bss->bssIdx);
  gPwrSaveGlobalCtx.uPsFlags |= PS_FLAG_LINK_LOSS;
}

namespace {

void count_bcn_miss() {
  PwrSaveGlobalCtx& g = gPwrSaveGlobalCtx;
  ++g.uBcnMissCnt;
  // The count is shared by all BSSs. With the assert enabled and a limit of 5, the sixth miss is
  // fatal.
  if (g.bBcnMissAssert && g.uBcnMissCnt > g.uBcnMissAssertLimit)
    ERR_FATAL_FILE(kLogSource, "Bmiss threshold reached.", g.uBcnMissCnt, 0, 0);
}

// Takes back the beacon that PwrSaveUtility_NtbttTimerHandler counted in advance at the wake. The
// zero test keeps the counter from wrapping, and the index test matches the handler's.
void lose_beacon_count(const tHalBssEntry* bss) {
  if (bss->bssIdx < 2 && gPwrSaveNtbttStats.bcnRx[bss->bssIdx]) --gPwrSaveNtbttStats.bcnRx[bss->bssIdx];
}

}  // namespace

// The listen interval of the level in use, in beacon intervals, or 0 for an invalid level. Code
// that divides by a product of it must handle that 0.
uint32_t PwrSave_CurrentLi(const tHalBssEntry* bss) {
  const PwrSaveBssPsInfo& p = ps(bss);
  const uint32_t l = level_of(p);
  return l < 3 ? p.aLiLevel[l].listenInterval : 0;
}

// --- Beacon tracking ----------------------------------------------------------------------

uint32_t PwrSaveBmps_GetNextWakeTbtt(uint32_t a, uint32_t b, tHalBssEntry* bss) {
  PwrSaveBssPsInfo& p = ps(bss);
  uint32_t rem = 0;
  const uint64_t tsf = tsf_of(bss);
  // a and b matter only as a product, so callers may pass beacon interval and listen interval in
  // either order. The remainder is in units of 1024 us: an interval of 100 with a listen interval
  // of 3 gives a 300-unit grid, and a remainder above 300 is logged as an error.
  p.ullNextWakeTbtt = PwrSave_GetNextTbtt(p.ullRefTbtt, tsf, a * b, &rem);
  if (p.ullNextWakeTbtt == 0 || a * b < rem)
    cliLogPrintf(kLog, 2, "Err: NTL %x TL %x NTH %x TH %x %x %x", static_cast<uint32_t>(p.ullRefTbtt),
                 static_cast<uint32_t>(tsf), static_cast<uint32_t>(p.ullRefTbtt >> 32), static_cast<uint32_t>(tsf >> 32),
                 static_cast<uint32_t>(p.ullNextWakeTbtt >> 32), static_cast<uint32_t>(p.ullNextWakeTbtt));
  return rem;
}

// Moves the listen interval one level deeper at most per call, or back to level 0 on traffic. With
// missWake set, the level in use is not advanced: the choice goes to bits 14 to 17 and the caller
// gets level 0's interval for the coming wake. An invalid level returns 0.
uint16_t PwrSaveBmps_UpdateTelescopicLi(uint64_t tsf, uint32_t traffic, uint32_t missWake, tHalBssEntry* bss) {
  PwrSaveBssPsInfo& p = ps(bss);
  const uint32_t L = level_of(p);
  if (L >= 3) {
    cliLogPrintf(kLog, 1, "Telescopic DTIM, ListIntv Invalid %d", L);
    return 0;
  }
  // Deepening needs the apps processor asleep, or the flag that permits it while awake; otherwise
  // the traffic branch below resets to level 0.
  const bool allowed = gHalFwConfig.appsAwake == 0 || (gPwrSaveGlobalCtx.uPsFlags & PS_FLAG_TELESCOPIC_AWAKE);
  uint32_t next = L;
  if (allowed && !traffic && !(p.uBssPsCtrl & kCtrlTraffic)) {
    if (missWake) {
      next = 0;
    } else if (L < 2 && p.aLiLevel[L + 1].listenInterval) {
      PwrSaveLiLevel& lv = p.aLiLevel[L];
      // A TSF behind the entry stamp would make the unsigned difference huge and deepen the level
      // at once; pulling the stamp back restarts the dwell instead.
      if (tsf < lv.enteredTsf) lv.enteredTsf = tsf;
      if (tsf - lv.enteredTsf > lv.dwellUs) {
        next = L + 1;
        p.aLiLevel[next].enteredTsf = tsf;
      }
    }
  } else {
    // Restarts level 0's dwell time and consumes the traffic flag, so one burst of traffic causes
    // one reset.
    p.aLiLevel[0].enteredTsf = tsf;
    p.uBssPsCtrl &= ~kCtrlTraffic;
    next = 0;
  }
  p.uBssPsCtrl = (p.uBssPsCtrl & ~(0xFu << 14)) | next << 14;
  if (!missWake) p.uBssPsCtrl = (p.uBssPsCtrl & ~(0xFu << 10)) | next << 10;
  // Falls back to level 0 when the level's interval, measured in level 0 intervals, reaches the
  // remaining beacon filter count. With intervals of 1 and 3 and a count of 3, 3 / 1 >= 3 drops
  // the level. The zero test also guards the division.
  if ((bss->psParams.uPsFeatures & PS_FEAT_BCN_FILTER) && p.aLiLevel[0].listenInterval &&
      p.aLiLevel[level_of(p)].listenInterval / p.aLiLevel[0].listenInterval >= p.ucBcnFltPeriod)
    p.uBssPsCtrl &= ~(0xFu << 10);
  return static_cast<uint16_t>(missWake ? p.aLiLevel[0].listenInterval : p.aLiLevel[level_of(p)].listenInterval);
}

// Writes the outcome of the current wake into the slot that PwrSaveBmps_GetEarlyWakeUs opened, so
// a second call in the same wake overwrites the first. A reading of half a beacon interval or more
// counts as a miss: with an interval of 100, from 51200 us.
void PwrSaveBmps_RecordEarlyWake(tHalBssEntry* bss, uint32_t forceMiss, uint8_t kind) {
  if (!valid(bss)) return;
  PwrSaveBssPsInfo& p = ps(bss);
  const uint32_t v = WLAN_Util_RegRead(kRegEarly);
  uint32_t& e = p.earlyWakeHist[p.earlyWakeHistIdx % 50];
  if (forceMiss || v >= uint32_t{bss->beaconInterval} * 512) {
    e = kHistValid | kHistMiss | uint32_t{kind & 0xFu} << 24;
    cliLogPrintf(kLog, 3, "MISS E:%d", gPwrSaveChip.uWakeExtUs);
  } else {
    e = kHistValid | uint32_t{kind & 0xFu} << 24 | (v & 0xFFFFFF);
    cliLogPrintf(kLog, 3, "E:%d", gPwrSaveChip.uWakeExtUs);
    cliLogPrintf(kLog, 3, "A:%d", v);
  }
}

// Summarises the 50-entry history; each output pointer may be null. Kinds 1 to 3 feed their own
// minimum and stay out of the general minimum, maximum and count. A minimum without samples is
// 0xFFFFFFFF. The result is 1 once 40 general samples exist, which is when the maximum is used for
// sizing the window.
uint32_t PwrSaveBmps_EarlyWakeStats(uint32_t* missCount, uint32_t* minEarly, uint32_t* maxEarly, uint32_t* minByKind,
                                    const tHalBssEntry* bss) {
  const PwrSaveBssPsInfo& p = ps(bss);
  uint32_t misses = 0, count = 0, mn = 0xFFFFFFFF, mx = 0, kinds[3] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
  for (uint32_t e : p.earlyWakeHist) {
    if (!(e & kHistValid)) continue;
    if (e & kHistMiss) {
      ++misses;
      continue;
    }
    const uint32_t t = e & 0xFFFFFF, k = (e >> 24) & 0xF;
    if (k >= 1 && k <= 3) {
      if (t < kinds[k - 1]) kinds[k - 1] = t;
      continue;
    }
    ++count;
    if (t < mn) mn = t;
    if (t > mx) mx = t;
  }
  if (missCount) *missCount = misses;
  if (minEarly) *minEarly = mn;
  if (maxEarly) *maxEarly = mx;
  if (minByKind) std::memcpy(minByKind, kinds, sizeof kinds);
  return count >= 40 ? 1 : 0;
}

// Decides whether the regular wake comes too late. It needs at least 15 misses in the history, no
// earlier request still flagged and 5 beacons since the last reset. On success it leaves the shift
// in uLeftAdjust, which PwrSaveUtility_RearmNtbttTimer adds to its lead.
uint32_t PwrSaveBmps_CheckLeftAdjust(tHalBssEntry* bss) {
  PwrSaveBssPsInfo& p = ps(bss);
  uint32_t misses = 0, kinds[3];
  PwrSaveBmps_EarlyWakeStats(&misses, nullptr, nullptr, kinds, bss);
  if (misses < 15 || (p.uBssPsCtrl & kCtrlLeftAdj) || p.uBcnSinceReset < 5) return 0;
  const uint32_t step = early_step(bss);
  for (uint32_t k = 3; k >= 1; --k) {
    const uint32_t m = kinds[k - 1];
    if (m == 0xFFFFFFFF) continue;
    // A wake after k misses was armed k steps earlier, so taking k steps off shows the margin of
    // an unshifted wake. With step 1000, k 2, m 2500 and an air time of 600, 500 us remain, less
    // than 600, so the adjustment becomes 2000 us. The first comparison keeps the subtraction from
    // wrapping.
    if (k * step >= m || m - k * step < p.uMaxBcnAirUs) {
      p.uBcnSinceReset = 0;
      p.uBssPsCtrl |= kCtrlLeftAdj;
      p.uLeftAdjust = k * step;
      cliLogPrintf(kLog, 2, "LeftAdjReq: %d", k);
      cliLogPrintf(kLog, 2, "ConsBcnMiss: %d %d", k, m);
      return 1;
    }
  }
  return 0;
}

// Computes how long this wake waits for its beacon. Call it once per wake, because it also
// advances the history.
uint32_t PwrSaveBmps_GetEarlyWakeUs(tHalBssEntry* bss) {
  PwrSaveBssPsInfo& p = ps(bss);
  p.earlyWakeHistIdx = static_cast<uint8_t>((p.earlyWakeHistIdx + 1) % 50);
  // Emptying the slot first drops the oldest entry from the statistics and leaves room for this
  // wake's result.
  p.earlyWakeHist[p.earlyWakeHistIdx] = 0;
  uint32_t mx = 0;
  const uint32_t ok = PwrSaveBmps_EarlyWakeStats(nullptr, nullptr, &mx, nullptr, bss);
  const uint32_t step = early_step(bss);
  uint32_t r;
  if (p.uBssPsCtrl & kCtrlMissed)
    r = ok ? mx + p.uConsBcnMiss * (step + 5000) : (step + 5000) * p.uConsBcnMiss + 12000;
  else
    r = ok ? mx : 12000;
  // Without enough history, two misses and a step of 1000 give 2 * 6000 + 12000 = 24000 us; an
  // uEarlyWakeMs of 20 caps that at 20480. Zero also yields the cap. The floor is applied last, so
  // it wins if it exceeds the cap.
  const uint32_t cap = p.uEarlyWakeMs * 1024;
  const uint32_t floor = uint32_t{bss->psParams.defaultByte} * 1024;
  if (r == 0 || r > cap) return cap;
  return r < floor ? floor : r;
}

// Raises the miss allowance ucDtimSkip by one per wake that follows no miss, up to the limit. Once
// consecutive misses reach the limit, the allowance restarts at 0 and the window becomes two
// beacon intervals, enough to span a whole one.
void PwrSaveBmps_GetDtimSkip(uint32_t* wakeExtUs, tHalBssEntry* bss) {
  PwrSaveBssPsInfo& p = ps(bss);
  const uint32_t limit = miss_limit(bss);
  if (!(p.uBssPsCtrl & kCtrlMissed) && p.ucDtimSkip < limit) ++p.ucDtimSkip;
  if (p.uConsBcnMiss >= limit) {
    p.ucDtimSkip = 0;
    *wakeExtUs = uint32_t{bss->beaconInterval} * 2048;
  }
}

void PwrSaveBmps_BcnFilterTimerHandler(tHalBssEntry* bss) {
  if (!check_ctx(bss, "bcnFilterTimer")) return;
  if (!in_bmps(bss) || !(bss->psParams.uPsFeatures & PS_FEAT_BCN_FILTER)) return;
  PwrSaveBssPsInfo& p = ps(bss);
  p.uBssPsFlags |= BSS_PS_BCN_WAIT;
  // The chip is brought up before the receive filter register is read and rewritten.
  PwrSaveUtility_WlanChipPwrUp();
  WLAN_Util_RegWrite(kRegRxpFilt, WLAN_Util_RegRead(kRegRxpFilt) & ~(1u << 21));
  PwrSaveBmps_BetOff(0);
  cliLogPrintf(kLog, 3, "bcn flt st");
  // Bits 11 to 18 of the flags count beacon reception timeouts. Below the limit the wait is the
  // receive window plus 5; from the limit on it is two beacon intervals. A window of 10 waits 15,
  // and an interval of 100 then waits 200.
  const uint32_t timeouts = (p.uBssPsFlags >> 11) & 0xFF;
  const uint32_t w = miss_limit(bss) > timeouts ? bss->psParams.ucBcnRxWindowMs + 5u : 2u * bss->beaconInterval;
  trace_u32(16, w);
  CorexTimer_Start(&p.bcnRxTimer, w, 0, 0, 1, PwrSave_BeaconReceptionTimeoutHandler, bss);
}

void PwrSave_BeaconReceptionTimeoutHandler(void* arg) {
  tHalBssEntry* bss = static_cast<tHalBssEntry*>(arg);
  if (!check_ctx(bss, "BeaconReceptionTimer")) return;
  if (!in_bmps(bss)) {
    cliLogPrintf(kLog, 2, "PwrSave_BeaconReceptionTimeoutHandler: isStaInBmps = 0");
    return;
  }
  PwrSaveBssPsInfo& p = ps(bss);
  const uint32_t n = (((p.uBssPsFlags >> 11) & 0xFF) + 1) & 0xFF;
  // Ends the beacon wait and stores the new 8-bit timeout count in one write; 255 is followed by
  // 0.
  p.uBssPsFlags = (p.uBssPsFlags & ~(BSS_PS_BCN_WAIT | 0xFFu << 11)) | n << 11;
  slm2CxmPowerEventStub(2);
  // Reloads the count that the TBTT timer handler ran down to 0, so the next filter round starts
  // from the configured period.
  if (bss->psParams.uPsFeatures & PS_FEAT_BCN_FILTER) p.ucBcnFltPeriod = bss->psParams.bcnFilterPeriod;
  count_bcn_miss();
  PwrSave_TraceEvent(kTraceMiss, tsf_of(bss));
  PwrSaveUtility_RequestPwrDown();
  lose_beacon_count(bss);
}

// Tells whether the last beacon is at least ucBcnMissWaitBi beacon intervals old: 100 and 20 give
// 2,048,000 us. A wait of 0 switches the check off.
uint32_t PwrSaveBmps_IsBcnMissed(const tHalBssEntry* bss) {
  if (!valid(bss) || !in_bmps(bss) || bss->psParams.ucBcnMissWaitBi == 0 || !slmCoexBcnMissCheck(bss->bssIdx))
    return 0;
  const PwrSaveBssPsInfo& p = ps(bss);
  const uint64_t tsf = tsf_of(bss);
  // A TSF not past the last beacon's stamp would wrap the unsigned difference into a false miss.
  if (tsf <= p.ullLastBcnTsf) return 0;
  const uint32_t elapsed = static_cast<uint32_t>(tsf - p.ullLastBcnTsf);
  const uint32_t bi = bss->beaconInterval ? bss->beaconInterval : 1;
  if (elapsed < uint32_t{bi} * bss->psParams.ucBcnMissWaitBi * 1024) return 0;
  cliLogPrintf(kLog, 2, "BMiss: %d (consBmiss %d)", elapsed / (bi * 1024), p.uConsBcnMiss);
  return 1;
}

// Stops at the first BSS that has missed its beacons and acts on that one. It returns 1 for a hit
// even when report is 0, so a caller can test without declaring a loss; probing, however, starts
// in either case.
uint32_t PwrSaveBmps_CheckBcnMissAll(uint32_t report) {
  tHalBssEntry* hit = nullptr;
  for (uint8_t b = 0; b < SLM_NUM_BSS && !hit; ++b) {
    tHalBssEntry* bss = halBssTableGetBssInfo(b);
    if (valid(bss) && PwrSaveBmps_IsBcnMissed(bss)) hit = bss;
  }
  if (!hit) return 0;
  cliLogPrintf(kLog, 0, "PwrDwn: Beacon Miss");
  if (probe_instead(hit)) {
    slmCoexDynActiveProbeOn(hit->bssIdx);
    return 1;
  }
  if (report) {
    if (hit->psParams.uPsFeatures & 0x10000) PwrSave_WOWLIndication(7, 33, nullptr, 0, hit);
    PwrSaveBmps_DeclareLinkLoss(hit);
  }
  return 1;
}

// Returns 1 when a BSS of session 0 or 2 would run out of its miss budget before about one more
// listen interval, taken as at least 3 beacon intervals. With interval 100, wait 20 and 1,800,000
// us elapsed, 248,000 us remain, below 307,200. The power-up path then leaves the beacon-miss
// timer unarmed.
uint32_t PwrSaveBmps_CheckMaxBcnMissInNextWakeup(void) {
  for (uint8_t b = 0; b < SLM_NUM_BSS; ++b) {
    tHalBssEntry* bss = halBssTableGetBssInfo(b);
    if (!valid(bss) || (bss->ucSessionId != 0 && bss->ucSessionId != 2)) continue;
    const PwrSaveBssPsInfo& p = ps(bss);
    if (!bss->psParams.ucBcnMissWaitBi) continue;
    const uint32_t budget = uint32_t{bss->beaconInterval} * bss->psParams.ucBcnMissWaitBi * 1024;
    const uint32_t elapsed = static_cast<uint32_t>(tsf_of(bss) - p.ullLastBcnTsf);
    // A budget already exceeded is skipped, which also keeps the subtraction below from wrapping.
    if (elapsed > budget) continue;
    const uint32_t remaining = budget - elapsed;
    uint32_t m = PwrSave_CurrentLi(bss);
    if (m < 3) m = 3;
    if (remaining < m * bss->beaconInterval * 1024) {
      cliLogPrintf(kLog, 2, "PwrSaveBmps_CheckMaxBcnMissInNextWakeup: maxLI %d, Remaining time %u", m, remaining);
      return 1;
    }
  }
  return 0;
}

void PwrSaveBmps_ReportBcnMissEvent(uint32_t consMiss) {
  ++gPwrSaveNtbttStats.missEvents;
  event_send_payload(PWRSAVE_EVENT_BCN_MISS, 4, &consMiss);
}

void PwrSaveBmps_NtbttBcnMissTimerHandler(void* arg) {
  tHalBssEntry* bss = static_cast<tHalBssEntry*>(arg);
  if (!check_ctx(bss, "nTbttBeaconMissTimer")) return;
  PwrSaveBssPsInfo& p = ps(bss);
  if (p.ucBcnFltPeriod) slm2CxmPowerEventStub(2);
  // The listen intervals elapsed without a beacon; an interval product of 0 counts as 1.
  uint32_t liBi = PwrSave_CurrentLi(bss) * bss->beaconInterval;
  if (liBi == 0) liBi = 1;
  const uint32_t n = static_cast<uint32_t>((tsf_of(bss) - p.ullLastBcnTsf) / 1024 / liBi);
  // The intervals missed since the last check, as a signed byte: going from 12 to 15 gives 3. A
  // count that fell, as after a received beacon, gives a value below 1 and is treated as one new
  // miss.
  int32_t delta = static_cast<int8_t>(static_cast<uint8_t>(n - p.uMissedAtLastCheck));
  p.uMissedAtLastCheck = n;
  p.uMissedWord = 0;
  if (delta < 1) {
    delta = 1;
    p.uMissedAtLastCheck = 1;
  }
  if (n >= 10)
    for (int32_t i = 0; i < delta; ++i) PwrSaveUtility_RecordRssiMiss(bss);
  // Recorded before the count rises, so the kind is the number of misses preceding this one.
  PwrSaveBmps_RecordEarlyWake(bss, 1, static_cast<uint8_t>(p.uConsBcnMiss));
  // Raises the cap used by PwrSaveBmps_GetEarlyWakeUs by 2 plus the whole 1024 us units of the
  // step: a step of 2500 adds 4.
  p.uEarlyWakeMs += 2 + (early_step(bss) & 0xFC00) / 1024;
  // The count must rise before the timer is re-armed, since the re-arm moves the wake one step
  // earlier per consecutive miss.
  ++p.uConsBcnMiss;
  p.uBssPsCtrl |= BSS_PS_CTRL_BET_OFF | kCtrlMissed;
  PwrSaveUtility_RearmNtbttTimer(1, bss);
  PwrSave_TraceEvent(kTraceMiss, tsf_of(bss));
  count_bcn_miss();
  cliLogPrintf(kLog, 2, "Bmiss BssIdx:%d ConsBcnMiss:%d Bmisscnt: %d", bss->bssIdx, p.uConsBcnMiss,
               gPwrSaveGlobalCtx.uBcnMissCnt);
  if (p.uConsBcnMiss > 2) PwrSaveBmps_ReportBcnMissEvent(p.uConsBcnMiss);
  PwrSaveUtility_RequestNtbttPwrDown(bss->bssIdx);
  lose_beacon_count(bss);
}

// --- The cycle ----------------------------------------------------------------------------

void PwrSaveUtility_NtbttTimerHandler(void* arg) {
  tHalBssEntry* bss = static_cast<tHalBssEntry*>(arg);
  if (!bss) {
    cliLogPrintf(kLog, 1, "NTBTTTimer :Unknown Bss Ctxt");
    return;
  }
  if (!valid(bss) || !PwrSave_GetBssPsInfo(bss->bssIdx)) {
    cliLogPrintf(kLog, 1, "NTBTTTimer :Invalid Bss Indx");
    return;
  }
  PwrSaveBssPsInfo& p = ps(bss);
  slmCommonLogPsEvent(0x30, p.uBssPsFlags & 1, (p.uBssPsFlags >> 2) & 1);
  // While BMPS is being left, the wake is dropped before any counter changes or the chip is
  // powered.
  if (p.uBssPsFlags & BSS_PS_EXIT_IN_PROG) {
    cliLogPrintf(kLog, 1, "NTBTTTimer :Exit Bmps in Progress");
    return;
  }
  PwrSave_HwEvent(PWRSAVE_EV_TBTT_TIMER);
  cliLogPrintf(kLog, 4, "NTBTTTimer : INCREMENT BEACON RECEIVE COUNT %d", gPwrSaveNtbttStats.bcnRx[0]);
  // Counts the beacon as received in advance; the two timeout handlers take it back through
  // lose_beacon_count.
  if (bss->bssIdx < 2) ++gPwrSaveNtbttStats.bcnRx[bss->bssIdx];
  if (bss->psParams.uPsFeatures & PS_FEAT_BCN_FILTER) {
    const uint32_t L = PwrSave_CurrentLi(bss);
    // Each wake takes the listen interval off the filter count. With 5 and an interval of 2 it
    // goes 5, 3, 1, and the third wake sets it to 0 and starts the beacon reception wait.
    if (p.ucBcnFltPeriod <= L) {
      p.ucBcnFltPeriod = 0;
      PwrSaveBmps_BcnFilterTimerHandler(bss);
    } else {
      p.ucBcnFltPeriod = static_cast<uint8_t>(p.ucBcnFltPeriod - L);
    }
    cliLogPrintf(kLog, 3, "Beacon Filter Down Cnt = %d\n", p.ucBcnFltPeriod);
  }
  PwrSave_SendPeriodicTxPtrn(bss->selfStaIdx);
  PwrSaveUtility_nTbttWlanChipPwrUp(bss);
  trace()[8] = bss->bssIdx;
  trace()[10] = p.ucBcnFltPeriod;
}

// Brings the chip up for a TBTT, plans the next wake and arms the miss timer. The WLAN interrupt
// stays disabled throughout, so each way out must enable it again, as the early return does.
void PwrSaveUtility_nTbttWlanChipPwrUp(tHalBssEntry* bss) {
  PwrSaveGlobalCtx& g = gPwrSaveGlobalCtx;
  PwrSaveBssPsInfo& p = ps(bss);
  halDisableCcuWlanIrq();
  pm_pfal_event_hook(1, 1);
  PwrSave_HwEvent(PWRSAVE_EV_NTBTT_UP);
  // The power-up sequence runs if the chip was taken down and no other power-up is busy; otherwise
  // the planned wake TBTT stays as it is.
  if (g.uPwrDownInDown && !gPwrSaveChip.bChipPwrUpBusy) {
    const uint32_t token = PwrSaveUtility_EnterLock();
    const uint64_t t = halSysTimerGetTicks();
    gPwrSaveChipPwrStats.ntbttAwakeTicks = t;
    gPwrSaveChipOn.pwrUpTick = t;
    if (gPwrSaveChipOn.slot >= 0 && gPwrSaveChipOn.slot < 4) gPwrSaveChipOn.slotStart[gPwrSaveChipOn.slot] = t;
    gPwrSaveChipOn.chipOff = 0;
    gPwrSaveChipOn.chipOn = 1;
    cliLogPrintf(kLog, 4, "PwrSaveUtility_nTbttWlanChipPwrUp: ChipPowerUpTime %u", static_cast<uint32_t>(t));
    PwrSaveUtility_BmpsChipPwrUpCore();
    PwrSave_HwEvent(PWRSAVE_EV_CORE_UP);
    // The TSF must be restored before it is read below, or the next wake would be computed from a
    // stale time.
    PwrSaveUtility_RestoreTsfAfterPwrDown();
    PwrSave_HwEvent(PWRSAVE_EV_TSF_RESTORED);
    slm2CxmPowerEventStub(2);
    // Looking from 10 ms ahead passes over a TBTT that is about to arrive, so the next wake is not
    // planned for the beacon this one awaits.
    const uint64_t tsf = tsf_of(bss) + 10000;
    const uint32_t li = PwrSaveBmps_UpdateTelescopicLi(tsf, 0, 0, bss);
    trace()[9] = static_cast<uint8_t>(li);
    uint32_t rem = 0;
    p.ullNextWakeTbtt = PwrSave_GetNextTbtt(p.ullRefTbtt, tsf, li * bss->beaconInterval, &rem);
    PwrSaveUtility_ExitLock(token);
    g.uPwrDownInDown = 0;
  }
  PwrSave_HwEvent(PWRSAVE_EV_NTBTT_UP_DONE);
  p.uSleptLiSum += PwrSave_CurrentLi(bss);
  // Bit 0x100 latches the declaration, so later wakes do not declare the same loss again.
  if (!(p.uPsPollRetryWord & 0x100) && PwrSaveBmps_IsBcnMissed(bss)) {
    cliLogPrintf(kLog, 2, "[SLM]BcnMiss Declared in PwrSaveUtility_nTbttWlanChipPwrUp");
    p.uPsPollRetryWord |= 0x100;
    const uint32_t token = PwrSaveUtility_EnterLock();
    PwrSaveUtilityWlanWakeUpEventSeq(1);
    PwrSaveUtility_ExitLock(token);
    PwrSaveBmps_DeclareLinkLoss(bss);
    halEnableCcuWlanIrq();
    return;
  }
  PwrSaveBmps_MonBssPeerRssi(bss);
  gPwrSaveChip.uWakeExtUs = uint32_t{bss->psParams.ucBcnRxWindowMs} * 1024;
  // Once the listen intervals slept add up to cfg71Value, BET is marked to be turned off; the
  // power-down acts on the mark.
  if (p.uSleptLiSum >= bss->psParams.cfg71Value) p.uBssPsCtrl |= BSS_PS_CTRL_BET_OFF;
  if (g.bNtbttWake) {
    gPwrSaveChip.uWakeExtUs = PwrSaveBmps_GetEarlyWakeUs(bss);
    PwrSaveBmps_GetDtimSkip(&gPwrSaveChip.uWakeExtUs, bss);
    // Converts to milliseconds with a margin of 2: 12000 us gives 14.
    const uint32_t T = gPwrSaveChip.uWakeExtUs / 1000 + 2;
    CorexTimer_Stop(&p.ntbttBcnMissTimer);
    if (PwrSaveBmps_CheckMaxBcnMissInNextWakeup())
      cliLogPrintf(kLog, 2, "PwrOptFeatures : Dont start the beacon miss timeout timer.");
    else
      CorexTimer_Start(&p.ntbttBcnMissTimer, T, 0, 0, 1, PwrSaveBmps_NtbttBcnMissTimerHandler, bss);
    trace_u32(16, T);
    // Cleared after both window calculations above, because they read it to tell a wake that
    // follows a miss.
    p.uBssPsCtrl &= ~kCtrlMissed;
    // A new left adjustment cuts the filter count to 1, so the next TBTT with a listen interval of
    // at least 1 runs the beacon reception wait.
    if ((bss->psParams.uPsFeatures & PS_FEAT_BCN_FILTER) && PwrSaveBmps_CheckLeftAdjust(bss)) p.ucBcnFltPeriod = 1;
  }
  halEnableCcuWlanIrq();
}

// The BSS index is the low byte of the job's second word. A null job gets index 2, which fails the
// range test; refused jobs return 25. A job whose conditions no longer hold returns 0 without
// powering down.
uint32_t nTBTTWlanChipPwrDown(const uint32_t* jobParam) {
  PwrSaveGlobalCtx& g = gPwrSaveGlobalCtx;
  const uint32_t idx = jobParam ? (jobParam[1] & 0xFF) : 2;
  if (!jobParam || idx >= 2) {
    cliLogPrintf(kLog, 1, "nTBTTWlanChipPwrDown: Null Context");
    return 25;
  }
  tHalBssEntry* bss = halBssTableGetBssInfo(static_cast<uint8_t>(idx));
  if (!valid(bss)) {
    cliLogPrintf(kLog, 1, "nTBTTWlanChipPwrDown: Invalid Bss Indx");
    return 25;
  }
  const uint32_t token = PwrSaveUtility_EnterLock();
  PwrSave_HwEvent(PWRSAVE_EV_NTBTT_DOWN);
  // Tested under the lock, so a chip that is already down is not taken down twice.
  if (g.bNtbttWake && !g.uPwrDownInDown && (g.uPsFlags & PS_FLAG_RXP_TIM_SWAPPED)) {
    PwrSaveBssPsInfo& p = ps(bss);
    // With this bit set, the pending BET-off mark and the slept sum are cleared and BET is turned
    // on; otherwise a pending mark turns BET off. Either happens before the power-down procedures.
    if (WLAN_Util_RegRead(PWRSAVE_REG_BET) & 0x400) {
      p.uBssPsCtrl &= ~BSS_PS_CTRL_BET_OFF;
      p.uSleptLiSum = 0;
      PwrSaveBmps_BetOn(1, bss);
    } else if (p.uBssPsCtrl & BSS_PS_CTRL_BET_OFF) {
      PwrSaveBmps_BetOff(1);
    }
    PwrSaveUtilityPwrDownProcedures(3);
  }
  PwrSaveUtility_ExitLock(token);
  return 0;
}

// Replaces the BSS's TBTT timer. With recalc 0 it uses ullNextWakeTbtt as stored, so the caller
// must have set it; with recalc it plans a level 0 wake, one early step sooner per consecutive
// miss.
uint32_t PwrSaveUtility_RearmNtbttTimer(uint32_t recalc, tHalBssEntry* bss) {
  PwrSaveBssPsInfo& p = ps(bss);
  PwrSaveBssTimers* t = PwrSave_GetBssTimers(bss->bssIdx);
  uint32_t li = PwrSave_CurrentLi(bss);
  PwrSave_PmTimerUnregister(&t->ntbtt);
  uint64_t tsf = tsf_of(bss);
  if ((bss->psParams.uPsFeatures & PS_FEAT_BCN_FILTER) && p.ucBcnFltPeriod < li) tsf += 10000;
  if (recalc) {
    // More consecutive misses than the allowance are passed as traffic, which restarts level 0's
    // dwell time.
    li = PwrSaveBmps_UpdateTelescopicLi(tsf, p.uConsBcnMiss > p.ucDtimSkip ? 1 : 0, 1, bss);
    trace()[9] = static_cast<uint8_t>(li);
    uint32_t rem = 0;
    p.ullNextWakeTbtt = PwrSave_GetNextTbtt(p.ullRefTbtt, tsf, li * bss->beaconInterval, &rem) -
                        uint64_t{early_step(bss)} * p.uConsBcnMiss;
  }
  // The extra lead is the left adjustment plus 300 us: 700 gives 1000. It is dropped when the
  // filter count exceeds twice the listen interval, as with 9 against 1.
  const uint32_t e = p.ucBcnFltPeriod > 2 * li ? 0 : p.uLeftAdjust + 300;
  return CorexPmTsfBasedPeriodicTimer_Start(&t->ntbtt, p.ullNextWakeTbtt - gPwrSaveGlobalCtx.uWakeLeadUs - e,
                                            li * bss->beaconInterval * 1024, PwrSaveUtility_NtbttTimerHandler, bss);
}

// Re-arms the BSSs in index order and returns 0 at the first whose next TBTT is no further off
// than the wake lead. That BSS's timer has been re-armed, but those after it have not. With no
// valid BSS the result is 1.
uint32_t PwrSaveUtility_RearmAllNtbttTimers(void) {
  uint32_t r = 1;
  for (uint8_t b = 0; b < SLM_NUM_BSS && r == 1; ++b) {
    tHalBssEntry* bss = halBssTableGetBssInfo(b);
    if (!valid(bss)) continue;
    // The level is updated before the TBTT is computed, so the stored wake time and the timer
    // period use the same listen interval.
    const uint32_t li = PwrSaveBmps_UpdateTelescopicLi(tsf_of(bss), 0, 0, bss);
    const uint32_t n = PwrSaveBmps_GetNextWakeTbtt(bss->beaconInterval, li, bss);
    PwrSaveUtility_RearmNtbttTimer((ps(bss).uBssPsCtrl & kCtrlMissed) ? 1 : 0, bss);
    const uint32_t lead = gPwrSaveGlobalCtx.uWakeLeadUs >> 10;
    if (n > lead)
      cliLogPrintf(kLog, 2, "TBTT %lu for bss:", static_cast<unsigned long>((n - lead) * 1024));
    else
      r = 0;
  }
  return r;
}
