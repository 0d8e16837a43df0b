// Rate adaptation's per-station algorithm (see hal_ra_adapt.h). Every period a station
// measures the PER of the rate in use over a window of periods; in sampling it compares
// the goodput of a candidate with the current rate's and keeps the better one, in the
// steady state it moves down on bad periods and samples upwards on good ones.
#include "hal_ra_adapt.h"

#include <cstring>

#include "hal_bmu.h"
#include "hal_context.h"
#include "hal_debug.h"
#include "hal_tpe.h"
#include "hal_internal.h"
#include "hal_ra.h"
#include "hal_ra_core.h"
#include "hal_ra_ctx.h"
#include "hal_ra_stats.h"
#include "hal_ra_sta.h"
#include "hal_ra_tables.h"
#include "hal_rate_table.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "slm_main.h"
#include "wlan_log.h"
#include "wlan_util_io.h"

namespace {

// Runs one station's rate control each tick. ra_AdaptSta refreshes the cached transmit counters
// and calls ra_doRateAdapt, which does the link-loss accounting, turns the counters into a Period,
// and feeds a window that both the sampling and the steady state judge. Every rate decision ends
// in start_sample, go_back or a direct program call, so gRaStaCtx[sta].rate (on trial) and the
// station record's currentRate (accepted) may differ only while a candidate is being sampled. The
// remaining entry points start, fix, limit or report a station's rates and share the same two
// per-station records.
constexpr const char* kLogSource = "raAdapt";
constexpr uint32_t kNone = HAL_RATE_NONE;
constexpr uint32_t kCcaBusyUs = 0xfb0814cc;
constexpr uint32_t kTsfLow = 0xfb081418;
constexpr uint8_t kNoChoice = 0xff;
// kIdle lasts until the first tick starts the station. kSampling measures slot candIdx, where 0 is
// the current rate itself. kStaying watches the accepted rate, and kException makes the next tick
// initialise the station again.
enum : uint8_t { kIdle = 0, kSampling = 1, kStaying = 2, kException = 3 };

// An index past the table reads the row of kNone, so the helpers below can be called with an unset
// or out-of-range rate without overrunning the table.
const tHalRateEntry& row(uint32_t r) { return gHalRateTable[r < HAL_RATE_ROWS ? r : kNone]; }
uint32_t act(uint32_t r) { return row(r).actTput; }
uint32_t phy(uint32_t r) { return row(r).phyRate; }
int32_t sens(uint32_t r) { return row(r).sens; }
bool ht_sgi(uint32_t r) { return (row(r).property & (HAL_RATE_HT | HAL_RATE_SGI)) == (HAL_RATE_HT | HAL_RATE_SGI); }

tHalRaInfo& info(uint8_t sta) { return hal_table::g_sta[sta].ra; }
const tHalRaGlobalInfo& glob() { return halGetMacContext()->hal.raGlobal; }
uint32_t now_us() { return WLAN_Util_RegRead(kTsfLow); }

// The result is the first index into a station's stats array, so these ranges must agree with the
// layout of the rate table. Rate 100, for instance, gives class 1 and rate 120 gives class 2.
uint32_t bw_class(uint32_t rate) {
  if (rate >= 114 && rate <= 136) return 2;
  if ((rate >= 40 && rate <= 63) || (rate >= 87 && rate <= 113)) return 1;
  return 0;
}

// The period's figures that the window and the log use.
struct Period {
  // frames and failedFrames count MPDUs, while attempts and failures follow raPerAlgoSelection and
  // may count something else. check_enough_samples picks the pair it needs.
  uint32_t frames = 0, failedFrames = 0, attempts = 0, failures = 0;
};

uint32_t g_lastLogMs;
uint32_t g_consecPer100;  // one count for every station (reliable-multicast leader check)

// Callers save the old rate before they overwrite it and pass it as `from`. The state printed is
// the one at the moment of the call, so logging before or after start_sample or go_back changes
// the SAMP/STAY column. The elapsed time is measured from the last logged line of whichever
// station wrote it, because g_lastLogMs is shared.
void log_transition(uint8_t sta, uint32_t from, uint32_t to, uint32_t attempts, uint32_t per, uint32_t cca,
                    uint32_t code) {
  if (gHalRaLogSetting != 2) return;
  const uint32_t nowMs = gRaCore.ticks * glob().raPeriod;
  const uint32_t since = nowMs - g_lastLogMs;
  g_lastLogMs = nowMs;
  WLAN_LOG(WLAN_MODULE_SLM, 1, "\n%10u %d %4dM(%2d)->%4dM(%2d) %5d %3d %3d %5s %s", since, sta, phy(from) / 10,
           halRate_HalRate2TpeRate(from), phy(to) / 10, halRate_HalRate2TpeRate(to), attempts, per, cca,
           gRaStaCtx[sta].state == kSampling ? "SAMP" : "STAY", ra_LogCodeName(code));
}

void program(uint8_t sta, uint32_t rate) { ra_ApplyRate(sta, rate); }

void clear_window(tRaStaCtx& c) {
  c.winFrames = c.winFailedFrames = c.winAttempts = c.winFailures = 0;
  c.winCcaUs = c.winCounterA = c.winCounterB = 0;
  c.winPeriods = 0;
}

// The station's rate mode picks which of its three floors applies. A mode not listed gives kNone,
// which callers recognise as "no floor" by testing minRate < kNone.
uint32_t compute_min_rate(const tHalRaInfo& ra) {
  switch (ra.opRateMode) {
    case 6: return ra.minHtRate;
    case 3: return ra.min11bRate;
    case 4:
    case 5:
    case 7: return ra.minOfdmRate;
    default: return kNone;
  }
}

// The candidate choice from slot `from` with threshold PER `threshold` (-1: none): the
// slot of the chosen candidate, or -1.
int choose_candidate(uint8_t sta, uint32_t from, int32_t threshold) {
  tRaStaCtx& c = gRaStaCtx[sta];
  const tHalRaInfo& ra = info(sta);
  // Sampling lists are built for BSS 0 and 1 only (see ra_StartAutoRate), and a fixed station has
  // no use for a candidate.
  if (ra.rateAdaptMode != 1 || ra.bssIdx >= 2) return -1;
  const uint32_t cur = ra.currentRate;
  if (cur >= HAL_RA_RATES) return -1;
  const uint16_t* list = gRaSamplingTable[ra.bssIdx][cur];
  // Throughput scaled by the share that got through. With act 650 and a PER of 10 this is 90 x 650
  // = 58500, so a candidate with act 600 is still worth a look (60000), while one with act 580 is
  // not (58000).
  const uint32_t goodput = (100u - c.perByCand[0]) * act(cur);
  const uint32_t A = 100u * act(cur);
  // Without a threshold the limit becomes 0, and since the allowed PER is an unsigned byte, the
  // PER test further down then never rejects a candidate.
  const int32_t thr = threshold < 0 ? 0 : threshold;
  int chosen = -1;
  for (uint32_t s = from; s < RA_SAMPLING_SLOTS && chosen < 0; ++s) {
    const uint32_t q = list[s];
    if (q >= HAL_RA_RATES || q == cur || !ra_IsRateUsable(sta, q)) continue;
    const uint32_t p = row(q).property;
    if ((p & HAL_RATE_VHT) && ra.opRateMode != 7) continue;
    if (ra.opRateMode == 7) {
      if (ra.chanWidth == 0 && (p & (HAL_RATE_40MHZ | HAL_RATE_80MHZ))) continue;
      if (ra.chanWidth == 1 && (p & HAL_RATE_80MHZ)) continue;
    }
    // Even without any loss the candidate could not beat what the current rate delivers now, so
    // trying it would be wasted.
    if (100u * act(q) <= goodput) continue;
    // A candidate with a lower sensitivity figure than the current rate is taken at once. The PER
    // limits below apply only to those with an equal or higher figure.
    if (sens(q) < sens(cur)) {
      chosen = static_cast<int>(s);
      break;
    }
    // Flag 4 remembers that an HT short-guard-interval rate lost against a current rate that was
    // not one. Such candidates are passed over until the flag is cleared by a rate change or by
    // the next sampling started from the steady state.
    if ((c.flags & 4) && ht_sgi(q)) continue;
    // Each 10 units of sensitivity difference move one step through the limit table, and the clamp
    // keeps the index inside it: a difference of 35 uses entry 3, and 140 uses entry 10.
    int32_t d = (sens(q) - sens(cur)) / 10;
    if (d > 10) d = 10;
    if (d < 0) d = 0;
    const int32_t allowed = glob().goodPerThreshBySensitivity[d];
    // The current PER is too high for this step up. The search ends unless the previous choice was
    // made for the same current rate. In that case, if the PER has not risen since, a faster
    // candidate is accepted anyway; otherwise the next slot is tried.
    if (allowed < thr) {
      if (c.lastCandRate == kNoChoice || c.lastCandRate != (cur & 0xff)) break;
      if (c.lastCandPer >= thr) {
        if (act(q) > act(cur)) chosen = static_cast<int>(s);
      }
      continue;
    }
    // The candidate must promise over 5 percent more than the current rate at no loss. For act 650
    // the bar is 65000 + 3250 = 68250, so 683 passes and 682 does not.
    if (100u * act(q) > A + (A / 2) / 10) chosen = static_cast<int>(s);
  }
  // Stored for the comparison in the next call, as the low byte only, which is why the test above
  // masks the current rate. A search ended by break gets here too; the early returns leave the old
  // values.
  c.lastCandRate = static_cast<uint8_t>(cur);
  if (threshold >= 0) c.lastCandPer = static_cast<uint8_t>(threshold);
  return chosen;
}

// Enters sampling. With per = -1 the current rate is measured first as the baseline (slot 0). With
// a known PER that serves as the baseline, and a candidate can go on the air immediately, unless
// the station already sits at its minimum rate.
void start_sample(uint8_t sta, int32_t per) {
  tRaStaCtx& c = gRaStaCtx[sta];
  tHalRaInfo& ra = info(sta);
  c.state = kSampling;
  // 100 marks a slot as not measured yet, which makes its goodput 0. The known PER must be stored
  // before choose_candidate runs, because that reads slot 0.
  for (uint8_t& p : c.perByCand) p = 100;
  if (per >= 0) c.perByCand[0] = static_cast<uint8_t>(per);
  if (ra.currentRate == ra.minRate) WLAN_LOG(WLAN_MODULE_SLM, 4, "ra start %d", ra.currentRate);
  c.candIdx = 0;
  c.rate = ra.currentRate;
  if (per >= 0 && ra.currentRate != ra.minRate) {
    const int s = choose_candidate(sta, 0, per);
    if (s > 0) {
      c.candIdx = static_cast<uint8_t>(s);
      c.rate = gRaSamplingTable[ra.bssIdx][ra.currentRate][s];
    }
  }
  program(sta, c.rate);
  c.lastSampleTime = now_us();
}

// Drops the trial, puts the accepted rate back on the air and returns to the steady state.
// perByCand[0] is left alone because steady_state compares later windows with it, and
// tryAgainCount is kept so that repeated bad baselines add up to a jump.
void go_back(uint8_t sta, const Period& w, uint32_t per, uint32_t cca) {
  tRaStaCtx& c = gRaStaCtx[sta];
  tHalRaInfo& ra = info(sta);
  const uint32_t from = c.rate;
  c.rate = ra.currentRate;
  c.candIdx = 0;
  program(sta, c.rate);
  c.state = kStaying;
  c.badPeriods = 0;
  c.goodPeriods = 0;
  c.lastSampleTime = now_us();
  log_transition(sta, from, c.rate, w.attempts, per, cca, RA_LOG_BACK_TO_CURRENT_RATE);
}

// The retry target: the first retry rate of the current rate (fixed chains) or the rate of
// the current rate's first retry position.
uint32_t retry_target(uint8_t sta) {
  // The result depends on currentRate, so callers must ask before they change it. They also check
  // it against HAL_RA_RATES, since no usable retry rate may come back.
  const tHalRaInfo& ra = info(sta);
  if (ra.raStaFlags & HAL_RA_STA_FIXED_CHAINS) {
    uint16_t a = kNone, b = kNone;
    ra_GetRetryRates(sta, ra.currentRate, &a, &b);
    return a;
  }
  return ra_MapRateIdx(gRaStaCtx[sta].stats[bw_class(ra.currentRate)][1].rateIndex);
}

// Adds the period to the window; true with the window's PER when it closed.
bool check_enough_samples(uint8_t sta, const Period& p, uint32_t ccaUs, uint32_t* per, uint32_t* cca,
                          Period* window) {
  tRaStaCtx& c = gRaStaCtx[sta];
  const tHalRaGlobalInfo& g = glob();
  // Periods accumulate until one of the reasons below closes the window, so a quiet station is
  // judged over a longer time instead of on a handful of frames.
  c.winFrames += p.frames;
  c.winFailedFrames += p.failedFrames;
  c.winAttempts += p.attempts;
  c.winFailures += p.failures;
  c.winCcaUs += ccaUs;
  ++c.winPeriods;
  const uint32_t a = g.raPerAlgoSelection ? c.winAttempts : c.winFrames;
  const uint32_t f = g.raPerAlgoSelection ? c.winFailures : c.winFailedFrames;
  uint32_t reason = 0;
  // A window closes on enough traffic, on enough failures, or when all but at most one attempt
  // failed (5 attempts with 4 failures qualify, given consecFailThreshold is met). Only sampling
  // also closes on time, provided something was sent, so that a trial cannot hang on a slow link.
  if (a >= g.minTxPerSample)
    reason = 1;
  else if (f >= g.failThreshold)
    reason = 2;
  else if (a <= f + 1 && f >= g.consecFailThreshold)
    reason = 3;
  else if (c.state == kSampling && c.winPeriods >= g.minPeriodsPerSample && a > 0)
    reason = 4;
  if (reason == 0) {
    // A window that stayed empty too long starts afresh, so that its idle time does not water down
    // the CCA share of later traffic.
    if (c.winPeriods > g.minPeriodsPerSample && a == 0) clear_window(c);
    return false;
  }
  *per = ra_ComputePer(a, f, c.candIdx);
  // Guards the division below. The busy share is the summed microseconds over the window's length:
  // 50000 us in 2 periods of 100 ms gives 25 percent.
  if (c.winPeriods == 0 || g.raPeriod == 0) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "Unexpected sampleCount %d raPeriod %d", c.winPeriods, g.raPeriod);
    *cca = 0;
  } else {
    *cca = static_cast<uint8_t>(100ull * c.winCcaUs / (uint64_t{g.raPeriod} * c.winPeriods * 1000));
  }
  if (*per > g.minPerCheckMediumBusyThresh && *per < g.maxPerCheckMediumBusyThresh && *cca > g.ccaBusyPercentThresh)
    WLAN_LOG(WLAN_MODULE_SLM, 4, "cca %u discount %d per(post-discount) %d", *cca,
             g.perDiscountFactor * (*cca - g.ccaBusyPercentThresh) / 10, *per);
  // The figures are copied out before clear_window wipes them. attempts and failures are the pair
  // the PER was computed from.
  window->frames = c.winFrames;
  window->failedFrames = c.winFailedFrames;
  window->attempts = a;
  window->failures = f;
  clear_window(c);
  return true;
}

void evaluate_sample(uint8_t sta, uint32_t per, uint32_t cca, const Period& w) {
  tRaStaCtx& c = gRaStaCtx[sta];
  tHalRaInfo& ra = info(sta);
  const tHalRaGlobalInfo& g = glob();
  // Stored first, because the comparison below and later steady-state windows read the PERs from
  // this array.
  c.perByCand[c.candIdx] = static_cast<uint8_t>(per);
  if (c.candIdx != 0) {
    // A PER below perIgnoreThreshold counts as no loss, so small random losses do not tip the
    // comparison.
    const auto goodput = [&](uint32_t p, uint32_t rate) { return (p < g.perIgnoreThreshold ? 100 : 100 - p) * act(rate); };
    const uint32_t gc = goodput(c.perByCand[0], ra.currentRate), gs = goodput(per, c.rate);
    // The candidate must win by at least 5 percent: against a goodput of 50000 it needs 52500.
    // This keeps two nearly equal rates from swapping back and forth.
    if (gs >= gc + (gc / 2) / 10) {
      const uint32_t from = ra.currentRate;
      if (c.rate != kNone) ra.currentRate = c.rate;
      c.extraStay = 0;
      c.flags &= static_cast<uint8_t>(~4);
      log_transition(sta, from, ra.currentRate, w.attempts, per, cca, RA_LOG_ACCEPT_NEW_SAMPLE_RATE);
      // The accepted rate becomes slot 0 and is measured anew before any further step. Its list of
      // candidates differs from the old rate's.
      start_sample(sta, -1);
    } else {
      if (ht_sgi(c.rate) && !ht_sgi(ra.currentRate)) c.flags |= 4;
      go_back(sta, w, per, cca);
    }
  } else if (per >= g.perBadLinkJumpRetryRateThreshold) {
    // With tryAgainBeforeJumpCount 2, the first two bad baselines only return to the current rate
    // and the third one jumps. A baseline below the threshold resets the count.
    if (c.tryAgainCount++ < g.tryAgainBeforeJumpCount) {
      log_transition(sta, c.rate, c.rate, w.attempts, per, cca, RA_LOG_TRY_AGAIN_B4_JUMP_TO_RETRY);
      go_back(sta, w, per, cca);
    } else {
      const uint32_t target = retry_target(sta), from = ra.currentRate;
      // Without a usable retry rate the current rate stays, and it is still measured again.
      if (target < HAL_RA_RATES) ra.currentRate = static_cast<uint16_t>(target);
      c.tryAgainCount = 0;
      log_transition(sta, from, ra.currentRate, w.attempts, per, cca, RA_LOG_JUMP_TO_RETRY_RATE);
      start_sample(sta, -1);
    }
  } else {
    c.tryAgainCount = 0;
    // Slot 0 is the baseline just measured, so the search begins at slot 1. The state remains
    // kSampling, and the next closed window is credited to the new candIdx.
    const int s = choose_candidate(sta, 1, static_cast<int32_t>(per));
    if (s > 0) {
      c.candIdx = static_cast<uint8_t>(s);
      c.rate = gRaSamplingTable[ra.bssIdx][ra.currentRate][s];
      program(sta, c.rate);
      log_transition(sta, ra.currentRate, c.rate, w.attempts, per, cca, RA_LOG_TRY_OTHER_SAMPLE_RATE);
    } else {
      log_transition(sta, ra.currentRate, ra.currentRate, w.attempts, per, cca, RA_LOG_STAY_DUE_TO_NO_BETTER_RATE);
      go_back(sta, w, per, cca);
    }
  }
  // The index is checked before the write, so a bad value in the station record cannot reach past
  // the history ring.
  if (ra.lastRatesIdx >= HAL_RA_LAST_RATES) ra.lastRatesIdx = 0;
  ra.lastRates[ra.lastRatesIdx] = static_cast<uint16_t>(phy(c.rate));
  ra.lastRatesIdx = static_cast<uint8_t>((ra.lastRatesIdx + 1) % HAL_RA_LAST_RATES);
  c.lastSampleTime = now_us();
}

void steady_state(uint8_t sta, bool samplingAllowed, bool closed, uint32_t per, uint32_t cca, const Period& w) {
  tRaStaCtx& c = gRaStaCtx[sta];
  tHalRaInfo& ra = info(sta);
  const tHalRaGlobalInfo& g = glob();
  // Timed sampling comes first and needs no closed window, so a station with little traffic
  // samples too. With a 100 ms period and sampleAllPeriod 50 it is due after 5,000,000 us; the
  // unsigned subtraction survives a wrap of the 32-bit clock.
  if (samplingAllowed && now_us() - c.lastSampleTime >= 1000u * g.raPeriod * g.sampleAllPeriod) {
    c.flags &= static_cast<uint8_t>(~4);
    start_sample(sta, closed ? static_cast<int32_t>(per) : -1);
    log_transition(sta, ra.currentRate, c.rate, w.attempts, per, cca, RA_LOG_START_SAMPLE_NEW_RATE);
    // A partly filled window belongs to the old rate and must not count towards the new trial.
    clear_window(c);
    c.lastSampleTime = now_us();
    return;
  }
  if (!closed) return;
  const uint32_t p = w.attempts ? per : 0, q = c.perByCand[0];
  // Bad periods.
  if (p < q || (p - q <= g.perBadLinkJumpThreshold && p < g.perBadLinkJumpRetryRateThreshold)) {
    c.badPeriods = 0;
  } else {
    uint32_t target = kNone;
    bool held = false;
    // A fixed station has samplingAllowed false, so it ends up counting bad periods without ever
    // changing its rate.
    if (p < g.perBadLinkJumpRetryRateThreshold || !samplingAllowed) {
      c.tryAgainCount = 0;
    } else if (c.tryAgainCount++ < g.tryAgainBeforeJumpCount) {
      held = true;
      log_transition(sta, ra.currentRate, ra.currentRate, w.attempts, p, cca, RA_LOG_TRY_AGAIN_B4_JUMP_TO_RETRY);
    } else {
      target = retry_target(sta);
    }
    ++c.badPeriods;
    // A held period still adds to badPeriods but may not lower the rate. Otherwise a move needs
    // either enough bad periods or a retry rate to jump to.
    if (!held && (c.badPeriods >= g.badLinkPersistencyThresh || target < HAL_RA_RATES) && samplingAllowed) {
      uint32_t chosen = ra.currentRate;
      if (target < HAL_RA_RATES) {
        chosen = target;
      } else {
        c.perByCand[0] = static_cast<uint8_t>(p);
        // The fastest slower candidate the row lists (slots 1.. hold the slower rates
        // from the fastest down).
        const uint16_t* list = gRaSamplingTable[ra.bssIdx < 2 ? ra.bssIdx : 0][ra.currentRate];
        for (uint32_t s = 1; s < RA_SAMPLING_SLOTS; ++s) {
          const uint32_t r = list[s];
          if (r < HAL_RA_RATES && ra_IsRateUsable(sta, r) && act(r) < act(ra.currentRate)) {
            chosen = r;
            break;
          }
        }
      }
      c.extraStay = 0;
      const uint32_t from = ra.currentRate;
      ra.currentRate = static_cast<uint16_t>(chosen);
      c.badPeriods = 0;
      log_transition(sta, from, chosen, w.attempts, p, cca, RA_LOG_LOWER_RATE_ON_HIGH_PER);
      // The new rate has no PER of its own yet, so it is measured as a baseline. Returning here
      // keeps the same window from being counted as a good period below.
      start_sample(sta, -1);
      return;
    }
  }
  // Good periods.
  if (p >= g.perGoodLinkSampleThreshold && (p >= q || q - p <= g.perGoodLinkJumpThreshold)) {
    c.goodPeriods = 0;
    return;
  }
  ++c.goodPeriods;
  if (c.goodPeriods >= g.goodLinkPersistencyThresh + c.extraStay && samplingAllowed) {
    c.flags &= static_cast<uint8_t>(~4);
    c.perByCand[0] = static_cast<uint8_t>(p);
    // This call only finds out whether trying is worthwhile. start_sample searches again from slot
    // 0, and by then lastCandRate and lastCandPer already hold the values stored by this call.
    const int s = choose_candidate(sta, 1, static_cast<int32_t>(p));
    c.goodPeriods = 0;
    if (s <= 0) {
      log_transition(sta, ra.currentRate, ra.currentRate, w.attempts, p, cca, RA_LOG_STAY_BEST_RATE_ON_LOW_PER);
      return;
    }
    // Each sampling started on good periods makes the next one wait longer, up to sampleAllPeriod,
    // so a station already at its best rate is disturbed less. Accepting a new rate or stepping
    // down resets the wait.
    c.extraStay = g.extraStayIncThreshold == 0 ? 0 : static_cast<uint16_t>(c.extraStay + g.extraStayIncThreshold);
    if (c.extraStay > g.sampleAllPeriod) c.extraStay = g.sampleAllPeriod;
    c.tryAgainCount = 0;
    start_sample(sta, static_cast<int32_t>(p));
    log_transition(sta, ra.currentRate, c.rate, w.attempts, p, cca, RA_LOG_START_SAMPLE_ON_LOW_PER);
  }
}

void link_accounting(uint8_t sta) {
  tRaStaCtx& c = gRaStaCtx[sta];
  const tHalRaGlobalInfo& g = glob();
  uint32_t A = 0, S = 0;
  // All bandwidth classes and retry positions are summed: for link loss it matters only whether
  // the station answered at all, not at which rate.
  for (const auto& bw : c.stats)
    for (const tRaTpeStats& s : bw) {
      A += s.totalTxMpdus;
      S += s.totalRespMpdus;
    }
  c.mpduAttemptTotal += A;
  uint32_t r = ra_GetMaxRetries(sta);
  if (r == 0) r = 1;  // a descriptor without a retry count
  bool counting = false;
  if (A > 0) {
    c.pendingTxFailures = 0;
    // A single answered MPDU proves the link alive and clears the whole failure history.
    if (S > 0) {
      c.consecFailPeriods = c.observedPeriods = c.failedFrames = 0;
      c.failTotal = 0;
    } else {
      ++c.consecFailPeriods;
      c.failedFrames = static_cast<uint16_t>(c.failedFrames + A);
      c.failTotal += c.failedFrames / r;
      WLAN_LOG(WLAN_MODULE_SLM, 2, "RA staId = %d, TxCount = %d linkFlcnt = %d lastNFrmSeqNum = %x\n", sta, A,
               c.consecFailPeriods, 0);
      counting = true;
    }
  } else if (c.pendingTxFailures > 0) {
    // Failures reported without any attempts in the cache are scaled by the retry count to match
    // counted attempts: 3 failures with 4 retries add 3 to failTotal and 12 to failedFrames.
    const uint32_t P = c.pendingTxFailures;
    ++c.consecFailPeriods;
    c.failTotal += P;
    c.failedFrames = static_cast<uint16_t>(c.failedFrames + r * P);
    c.pendingTxFailures = 0;
    counting = true;
  }
  // Only failing periods count. An idle period neither advances nor resets the time that
  // check_link_fail compares with the timeout.
  if (counting) ++c.observedPeriods;
  // A threshold of 0 turns the report off. The total restarts at 0 even when the job could not be
  // posted, so the next report needs a full threshold of new failures.
  if (g.weakLinkFailThresh != 0 && c.failTotal >= g.weakLinkFailThresh) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "RA staId = %d, TxCount = %d, maxretry =%d NumFrames = %x, globalCnt=%d\n", sta, A,
             r, c.failedFrames, c.failTotal);
    uint8_t job[SLM_JOB_LEN] = {};
    job[0] = RA_JOB_WEAK_LINK;
    job[4] = sta;
    hal_bytes::st32(job + 8, c.failTotal);
    WLAN_LOG(WLAN_MODULE_SLM, 2, "FW2H Weak Link staId: %d FailedTxFrame=%d\r\n", sta, c.failTotal);
    if (slmJobPost(job, 1) != 0) WLAN_LOG(WLAN_MODULE_SLM, 2, "Could not post message to slmJob");
    c.failTotal = 0;
  }
}

void check_link_fail(tHalMacContext* pMac, uint8_t sta) {
  tRaStaCtx& c = gRaStaCtx[sta];
  const tHalStaEntry& e = hal_table::g_sta[sta];
  // The index must be checked before it is used on the BSS table.
  if (e.bssIdx >= HAL_NUM_BSSID) return;
  const tHalBssEntry& b = hal_table::g_bss[e.bssIdx];
  const uint8_t kind = b.systemRole;
  if (!(kind >= 1 && kind <= 5) && kind != 7) return;
  const uint32_t t = e.linkTimeout;
  // A timeout of 0 disables the check. Otherwise the failing periods are converted to
  // milliseconds: 30 periods of 100 ms reach a timeout of 3000.
  if (t == 0 || uint32_t{glob().raPeriod} * c.observedPeriods < t) return;
  // For roles 3 and 1 the timeout alone is not enough; at least 200 failed frames are needed as
  // well, plus 60 failing periods for role 3 and 61 for role 1.
  if (kind == 3 && (c.failedFrames < 200 || c.consecFailPeriods < 60)) return;
  if (kind == 1) {
    if (!(c.failedFrames >= 200 && c.consecFailPeriods > 60)) return;
    WLAN_LOG(WLAN_MODULE_SLM, 2,
             "Enqueue frame count: %d apLinkMonitorBeacons: %d Link Fail Tx: %d  Beacon interval: %d Kind of "
             "disconnection is %s\n ",
             0, 0, c.failedFrames, b.beaconInterval, c.failedFrames <= 200 ? "KA Based" : "RA Based");
  }
  ra_SendDelStaInd(sta, 1);
  WLAN_LOG(WLAN_MODULE_SLM, 2, "Link fail sta %d sample %d link fail %d threshold %d\n ", sta, c.observedPeriods,
           c.consecFailPeriods, t);
  (void)pMac;
  // Starting over keeps the indication from being repeated on every following tick while the
  // station is still present.
  c.consecFailPeriods = c.observedPeriods = c.failedFrames = 0;
}

}  // namespace

// The names are keyed by plain numbers while callers pass the RA_LOG_ constants, so the two must
// be changed together.
const char* ra_LogCodeName(uint32_t code) {
  switch (code) {
    case 1: return "INIT_FIXED_RATE";
    case 2: return "INIT_AUTO_RATE";
    case 3: return "LINK_FAILED";
    case 4: return "ACCEPT_NEW_SAMPLE_RATE";
    case 5: return "BACK_TO_CURRENT_RATE";
    case 6: return "JUMP_TO_RETRY_RATE";
    case 7: return "STAY_DUE_TO_NO_BETTER_RATE";
    case 8: return "TRY_OTHER_SAMPLE_RATE";
    case 9: return "EXCESSIVE_LINK_IDLE";
    case 10: return "START_SAMPLE_NEW_RATE";
    case 11: return "START_QUICK_SAMPLE_NEW_RATE";
    case 12: return "LOWER_RATE_ON_HIGH_PER";
    case 13: return "START_SAMPLE_ON_LOW_PER";
    case 14: return "STAY_BEST_RATE_ON_LOW_PER";
    case 15: return "BOOST_RATE_ON_LOW_PER";
    case 16: return "TRY_AGAIN_B4_JUMP_TO_RETRY";
    case 17: return "CPER_BETTER_THAN_PPER";
    case 18: return "BAR_TX_FAILURES";
    case 101: return "EXCESIVE_STAY";
    case 102: return "NO_ENOUGH_SAMPLES";
    default: return "UNKNOWN";
  }
}

bool ra_IsStaActive(tHalMacContext*, uint32_t staIdx) {
  return staIdx < RA_NUM_STA && (hal_table::g_sta[staIdx].ra.raFlags & HAL_RA_ACTIVE);
}

// Mode 0 makes ra_doRateAdapt hold the station in kStaying with sampling off. doProgram is false
// when the caller writes the rates itself, as ra_SetFixedRates does. An out-of-range station or
// rate is ignored silently.
void ra_SetFixedRate(uint8_t sta, uint32_t rate, bool doProgram) {
  if (sta >= RA_NUM_STA || rate >= HAL_RA_RATES) return;
  tRaStaCtx& c = gRaStaCtx[sta];
  tHalRaInfo& ra = info(sta);
  const uint32_t from = ra.currentRate;
  c.rate = static_cast<uint16_t>(rate);
  ra.currentRate = static_cast<uint16_t>(rate);
  ra.rateAdaptMode = 0;
  c.retryMode = 2;
  c.pendingTxFailures = 0;
  if (doProgram) program(sta, rate);
  log_transition(sta, from, rate, 0, 0, 0, RA_LOG_INIT_FIXED_RATE);
}

void ra_StartAutoRate(uint8_t sta) {
  if (sta == 0 || sta >= RA_NUM_STA) return;
  tRaStaCtx& c = gRaStaCtx[sta];
  tHalRaInfo& ra = info(sta);
  const tHalRaGlobalInfo& g = glob();
  ra.minRate = static_cast<uint16_t>(compute_min_rate(ra));
  WLAN_LOG(WLAN_MODULE_SLM, 4, "staId %d minDataRate **** %d", sta, ra.minRate);
  c.retryMode = g.rMode;
  c.retryRate2 = g.sRate;
  c.retryRate3 = g.tRate;
  c.lastCandRate = kNoChoice;
  c.lastCandPer = 0;
  // The mode must be set before start_sample, since choose_candidate refuses any other mode. The
  // retry chains and the sampling list are likewise built before the first rate is programmed.
  ra.rateAdaptMode = 1;
  ra_BuildRetryChains(sta);
  if (ra.bssIdx < 2) ra_BuildSamplingTable(ra.bssIdx, sta, 0);
  // The start is the lowest valid rate, raised to the floor if that is faster, and the record's
  // startRate is the fallback when neither is usable. Sampling then climbs from there.
  uint32_t start = ra_GetLowestValidRate(ra);
  if (ra.minRate < kNone && phy(ra.minRate) > phy(start)) start = ra.minRate;
  const uint32_t from = ra.currentRate;
  ra.currentRate = static_cast<uint16_t>(start < HAL_RA_RATES ? start : ra.startRate);
  c.state = kIdle;
  c.badPeriods = c.tryAgainCount = 0;
  c.goodPeriods = c.extraStay = 0;
  clear_window(c);
  c.consecFailPeriods = c.observedPeriods = c.failedFrames = 0;
  c.failTotal = 0;
  c.pendingTxFailures = 0;
  start_sample(sta, -1);
  log_transition(sta, from, ra.currentRate, 0, 0, 0, RA_LOG_INIT_AUTO_RATE);
}

uint32_t ra_InitSta(uint8_t sta) {
  if (sta >= RA_NUM_STA) return RA_STATUS_BAD_PARAM;
  tHalRaInfo& ra = info(sta);
  // A fixed station keeps its rate across a new initialisation; one marked fixed without a valid
  // rate is switched to automatic.
  if (ra.rateAdaptMode == 0 && ra.currentRate < HAL_RA_RATES)
    ra_SetFixedRate(sta, ra.currentRate, true);
  else
    ra_StartAutoRate(sta);
  return 0;
}

void ra_SetStaMinRates(uint16_t minHt, uint16_t minOfdm, uint16_t min11b, uint8_t sta, uint32_t requester) {
  if (sta >= RA_NUM_STA || !(info(sta).raFlags & HAL_RA_ACTIVE)) return;
  tHalRaInfo& ra = info(sta);
  // Bit n of the mask means that requester n holds a floor. Requester 1 gives way while requester
  // 0 holds one.
  if (requester == 1 && (ra.minRateReqMask & 1)) return;
  // Three times kNone withdraws the request. The mask is updated before the unchanged-values
  // return below, so ownership is recorded even when the rates stay the same.
  const bool clear = minHt == kNone && minOfdm == kNone && min11b == kNone;
  if (clear)
    ra.minRateReqMask &= static_cast<uint16_t>(~(1u << requester));
  else
    ra.minRateReqMask |= static_cast<uint16_t>(1u << requester);
  if (ra.minHtRate == minHt && ra.minOfdmRate == minOfdm && ra.min11bRate == min11b) return;
  ra.minHtRate = minHt;
  ra.minOfdmRate = minOfdm;
  ra.min11bRate = min11b;
  if (ra.rateAdaptMode != 1) return;
  ra.minRate = static_cast<uint16_t>(compute_min_rate(ra));
  // Only a floor faster than the current rate forces a restart. Otherwise the rate in use may
  // stay, and just the retry chains have to respect the new floor.
  if (ra.minRate < kNone && phy(ra.minRate) > phy(ra.currentRate))
    ra_StartAutoRate(sta);
  else
    ra_BuildRetryChains(sta);
}

void ra_ApplyToAllStas(uint16_t minHt, uint16_t minOfdm, uint16_t min11b) {
  for (uint32_t i = 0; i < RA_NUM_STA; ++i)
    if (info(static_cast<uint8_t>(i)).raFlags & HAL_RA_ACTIVE)
      ra_SetStaMinRates(minHt, minOfdm, min11b, static_cast<uint8_t>(i), 0);
}

void ra_doRateAdapt(tHalMacContext* pMac, uint8_t sta) {
  tRaStaCtx& c = gRaStaCtx[sta];
  tHalRaInfo& ra = info(sta);
  const tHalRaGlobalInfo& g = glob();
  if (!(ra.raFlags & HAL_RA_ACTIVE)) return;
  bool samplingAllowed = true;
  // Set on every tick, so a station switched to a fixed rate in the middle of a trial leaves
  // sampling at once. Its windows and link checks go on.
  if (ra.rateAdaptMode == 0) {
    c.state = kStaying;
    samplingAllowed = false;
  }
  // Runs before the rate check below, which may discard the period for the PER: attempts at
  // another rate still say whether the link is alive.
  link_accounting(sta);
  const uint32_t ccaNow = WLAN_Util_RegRead(kCcaBusyUs);
  // The register is a running count, so the period's share is the difference from the last read;
  // unsigned arithmetic covers a wrap.
  const uint32_t ccaUs = ccaNow - c.lastCcaRead;
  c.lastCcaRead = ccaNow;
  WLAN_LOG(WLAN_MODULE_SLM, 4, "ra_doRateAdapt : delata CCA us %d   ms %d", ccaUs, ccaUs / 1000);
  c.ring[c.periodIdx % RA_PERIOD_RING].ccaUs = ccaUs;
  const tRaTpeStats& s = c.stats[bw_class(c.rate)][0];
  // The counters still belong to another rate, for example just after a change, and would be
  // charged to the wrong one. The period is skipped but periodIdx advances, so the ring keeps one
  // slot per tick.
  if (s.totalTxMpdus && phy(s.rateIndex) != phy(ra_MapRateIdx(c.rate))) {
    ++c.periodIdx;
    return;
  }
  Period p;
  p.frames = s.totalTxMpdus;
  // Responses can exceed the attempts seen in one period, and the clamp keeps the unsigned
  // difference from becoming huge.
  p.failedFrames = s.totalRespMpdus > s.totalTxMpdus ? 0 : s.totalTxMpdus - s.totalRespMpdus;
  // Selection 0 counts MPDUs, 1 counts PPDUs with their ack timeouts, and any other value counts
  // hybrid attempts less responses: 100 attempts with 80 responses give 20 failures.
  switch (g.raPerAlgoSelection) {
    case 0:
      p.attempts = p.frames;
      p.failures = p.failedFrames;
      break;
    case 1:
      p.attempts = s.totalTxPpdus;
      p.failures = s.totalAckTimeoutPpdus;
      break;
    default:
      p.attempts = s.totalHybridTx;
      p.failures = s.totalHybridTx > s.totalRespMpdus ? s.totalHybridTx - s.totalRespMpdus : 0;
  }
  if (c.pendingTxFailures > 0) {
    const uint32_t extra = c.pendingTxFailures * ra_GetMaxRetries(sta);
    p.frames += extra;
    p.failedFrames += extra;
    p.attempts += extra;
    p.failures += extra;
    c.tryAgainCount = static_cast<uint8_t>(g.tryAgainBeforeJumpCount);
    WLAN_LOG(WLAN_MODULE_SLM, 2, "RA EXCEPTION failedTx=%d, maxRetries=%d", c.pendingTxFailures, ra_GetMaxRetries(sta));
    log_transition(sta, c.rate, c.rate, p.attempts, 0, 0, RA_LOG_BAR_TX_FAILURES);
  }
  // Reliable-multicast leader check of fixed stations with fixed retry chains.
  if (ra.rateAdaptMode == 0 && (ra.raStaFlags & HAL_RA_STA_FIXED_CHAINS)) {
    // Only an unbroken run of total losses counts. A period with no attempts, or with anything
    // less than 100 percent, starts the count again.
    if (p.attempts && ra_ComputePer(p.attempts, p.failures, 0) == 100) {
      if (++g_consecPer100 >= halLbp_GetMinBadPeriod()) {
        halLbp_InsertBlackListLeader(pMac);
        g_consecPer100 = 0;
      }
    } else {
      g_consecPer100 = 0;
    }
  }
  check_link_fail(pMac, sta);
  uint32_t per = 0, cca = 0;
  Period w;
  switch (c.state) {
    case kSampling:
      if (check_enough_samples(sta, p, ccaUs, &per, &cca, &w)) evaluate_sample(sta, per, cca, w);
      break;
    case kStaying: {
      // steady_state is called even while the window is open, because its timed sampling does not
      // depend on a result.
      const bool closed = check_enough_samples(sta, p, ccaUs, &per, &cca, &w);
      steady_state(sta, samplingAllowed, closed, per, cca, w);
      break;
    }
    case kException:
      WLAN_LOG(WLAN_MODULE_SLM, 2, "RA EXCEPTION (%d)", sta);
      ra_InitSta(sta);
      break;
    default:
      // Not started yet: the station's first tick starts it (its tables and chains are
      // built by the automatic start).
      if (ra.rateAdaptMode == 1)
        ra_StartAutoRate(sta);
      else
        start_sample(sta, -1);
  }
  ++c.periodIdx;
}

void ra_CheckTxPer(tHalMacContext* pMac, uint8_t sta) {
  tRaTxPerTracking& t = gRaCore.perTracking;
  const uint32_t bw = bw_class(gRaStaCtx[sta].rate) == 1 ? 1 : 0;
  uint8_t block[640] = {};
  halTpe_ReadStaStats(pMac, sta, block);
  const uint32_t revision = halGetChipRevision(pMac);
  uint32_t sums[5] = {};
  for (uint32_t pos = 0; pos < RA_RETRY_POS; ++pos)
    for (uint32_t k = 0; k < RA_CNT_KINDS; ++k)
      sums[k] += hal_bytes::ld16(block + ra_TpeStatsOffset(revision, bw, pos, k));
  uint32_t* stored = t.sums[bw];
  // No baseline has been stored for this bandwidth yet, so this check only records one and leaves
  // the judgement to the next.
  if (stored[RA_CNT_HYBRID] == 0) {
    std::memcpy(stored, sums, sizeof sums);
    return;
  }
  uint32_t d[5];
  // The counters are 16 bits wide, so differences are taken modulo 65536: from 65530 to 4 is 10
  // attempts.
  for (uint32_t k = 0; k < 5; ++k) d[k] = (sums[k] - stored[k]) & 0xFFFF;
  std::memcpy(stored, sums, sizeof sums);
  const uint32_t failures = d[RA_CNT_HYBRID] > d[RA_CNT_RESP] ? d[RA_CNT_HYBRID] - d[RA_CNT_RESP] : 0;
  const uint32_t per = ra_ComputePer(d[RA_CNT_HYBRID], failures, 0);
  if (d[RA_CNT_HYBRID] >= t.minTx && per >= t.perThreshold) halMsg_SendTxPerHitInd(pMac);
}

void ra_AdaptSta(tHalMacContext* pMac, uint32_t staIdx) {
  const auto sta = static_cast<uint8_t>(staIdx);
  const tHalRaInfo& ra = info(sta);
  if (ra.raStaKind != HAL_RA_KIND_PEER && !(ra.raStaFlags & HAL_RA_STA_FIXED_CHAINS)) return;
  // Stations from 16 up are handled under the power-save lock. The early return stands before the
  // lock is taken; a return added further down would have to release it.
  const bool locked = staIdx >= 16;
  if (locked) PwrSaveUtility_EnterLock();
  // The cache must be refreshed first, because ra_doRateAdapt and link_accounting read only the
  // cached counters.
  ra_TpeUpdateStatsCache(pMac, sta, nullptr);
  ra_doRateAdapt(pMac, sta);
  tRaTxPerTracking& t = gRaCore.perTracking;
  if (t.enable) {
    const uint32_t now = now_us();
    // A stamp of 0 means no check has run yet and lets the first one through immediately.
    if (t.lastCheckTsf == 0 || now - t.lastCheckTsf >= t.intervalUs) {
      ra_CheckTxPer(pMac, sta);
      t.lastCheckTsf = now;
    }
  }
  if (locked) PwrSaveUtility_ExitLock();
}

uint32_t ra_ParamUpdate(tHalMacContext* pMac, uint32_t item, uint32_t value) {
  // Items are compared as whole values, not as a bit mask, so two of them added together match no
  // case and are accepted without effect.
  switch (item) {
    case HAL_RA_PARAM_REINIT_STA:
      if (value < RA_NUM_STA && (info(static_cast<uint8_t>(value)).raFlags & HAL_RA_ACTIVE))
        ra_InitSta(static_cast<uint8_t>(value));
      return 0;
    case HAL_RA_PARAM_TABLES:
      ra_BuildRateRanks();
      return 0;
    case HAL_RA_PARAM_BSS: {
      // The BSS index sits in bits 7 and 8 of the value: 0x80 selects BSS 1 and 0x100 BSS 2.
      const uint32_t bss = value >> 7 & 3;
      for (uint32_t i = 0; i < RA_NUM_STA; ++i) {
        const tHalRaInfo& ra = info(static_cast<uint8_t>(i));
        if (hal_table::sta_valid(pMac, i) && (ra.raFlags & HAL_RA_ACTIVE) && ra.bssIdx == bss)
          program(static_cast<uint8_t>(i), gRaStaCtx[i].rate ? gRaStaCtx[i].rate : ra.currentRate);
      }
      return 0;
    }
    default: return 0;
  }
}

uint32_t ra_SetFixedRates(tHalMacContext*, uint32_t staIdx, uint32_t slot, uint32_t rate1, uint32_t rate2,
                          uint32_t rate3) {
  const auto sta = static_cast<uint8_t>(staIdx);
  // One kNone among the three is enough to hand the station back to automatic control.
  if (rate1 == kNone || rate2 == kNone || rate3 == kNone) {
    ra_StartAutoRate(sta);
    return 0;
  }
  ra_SetFixedRate(sta, rate1, false);
  gRaStaCtx[sta].state = kStaying;
  return ra_ProgramRates(sta, slot, rate1, rate2, rate3);
}

uint32_t ra_GetStaStats(uint8_t sta, uint32_t print) {
  if (sta >= RA_NUM_STA) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "Invalid STA %u link unknown", sta);
    // Refusals return the throughput of rate 0 instead of an error code, so a caller cannot tell
    // them from a real low figure.
    return act(0);
  }
  const tHalRaInfo& ra = info(sta);
  if (!(ra.raFlags & HAL_RA_ACTIVE)) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "RA invalid STA %u", sta);
    return act(0);
  }
  if (ra.raStaKind != 1 && ra.raStaKind != 2) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "RA only for Peer STA %u", sta);
    return act(0);
  }
  const tRaStaCtx& c = gRaStaCtx[sta];
  // A period of 0 would divide by zero below.
  const uint32_t period = glob().raPeriod ? glob().raPeriod : 1;
  PwrSaveUtility_EnterLock();
  uint64_t cca = 0, frames = 0, acks = 0, weighted = 0;
  for (uint32_t i = 0; i < RA_PERIOD_RING; ++i) {
    const tRaPeriodRecord& r = c.ring[i];
    cca += r.ccaUs;
    if (print) WLAN_LOG(WLAN_MODULE_SLM, 1, "Sample-%2u cca %u per %u", i, r.ccaUs, r.per);
    for (uint32_t bw = 0; bw < RA_BW_CLASSES; ++bw) {
      for (uint32_t pos = 0; pos < RA_RETRY_POS; ++pos) {
        frames += r.tx[bw][pos];
        acks += r.ack[bw][pos];
        // Each rate is weighted by the frames sent at it, in 64 bits, so the quotient below is the
        // average over frames, not over periods.
        weighted += uint64_t{r.tx[bw][pos]} * act(r.rate[bw][pos]);
      }
      if (print)
        WLAN_LOG(WLAN_MODULE_SLM, 1, "   [%2u MHz] Rate %4u Tx %4u Ack %4u", 20u << bw, r.rate[bw][0], r.tx[bw][0],
                 r.ack[bw][0]);
    }
  }
  PwrSaveUtility_ExitLock();
  // The divisor is ten periods in microseconds: with 100 ms periods, 250000 us of busy time give
  // 25 percent.
  uint32_t busy = static_cast<uint32_t>(100 * cca / (10000ull * period));
  if (busy > 100) busy = 100;
  const uint32_t phyRate = frames ? static_cast<uint32_t>(weighted / frames) : act(ra.currentRate);
  const uint32_t txTput = frames ? static_cast<uint32_t>(1500 * frames / (130ull * period)) : 0;
  // The free share of the average rate plus what the station already sends. With busy 25, phyRate
  // 650 and txTput 150 this is 487 + 150 = 637.
  const uint32_t capacity = (100 - busy) * phyRate / 100 + txTput;
  if (print) {
    WLAN_LOG(WLAN_MODULE_SLM, 1, "CCA %u Tx %u Ack %u Phy-Rate %u Tx-Tput %u Credential %u Tx-Capacity %u", busy,
             static_cast<uint32_t>(frames), static_cast<uint32_t>(acks), phyRate, txTput, 100, capacity);
    WLAN_LOG(WLAN_MODULE_SLM, 1, "Next-sample %u", c.periodIdx);
  }
  // A result above this limit is not believed, and the current rate's table throughput is returned
  // in its place.
  if (capacity > 4333) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "Invalid linkCapacity %u Use rate %u TPUT %u", capacity, ra.currentRate,
             act(ra.currentRate));
    return act(ra.currentRate);
  }
  return capacity;
}
