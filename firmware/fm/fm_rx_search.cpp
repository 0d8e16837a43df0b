// The SEARCHING state: set-up, the per-channel cycle on the FM timers, the three
// detection algorithms with the spur filters, both sweeps with their wrap rules,
// the hybrid switching, the station list and the report.
#include "fm_rx_search.h"

#include <cstdlib>
#include <cstring>

#include "chip_io.h"
#include "fm_ctrl.h"
#include "fm_hci.h"
#include "fm_log.h"
#include "fm_rx_rds.h"
#include "fm_rx_state.h"
#include "fm_state_queue.h"
#include "pf_cfg.h"
#include "pf_platform.h"
#include "pf_tmr.h"
#include "pfal_fm_core.h"
#include "pfal_fm_rds.h"
#include "pfal_fm_ssbi.h"
#include "pfal_fm_sys.h"
#include "pfal_fm_tune.h"

// Runs one search from setup to report as a chain of timer events over a single shared state
// block. Each step picks a channel, start_tune tunes it, timer 0 programs the measurement, timer 1
// may pre-check it and timer 4 decides; the verdict either ends the search, starts a dwell, waits
// for RDS, or moves on through next_channel. The flags in ucSrchFlags tell later events whether
// they still belong to the current channel, so step and start_tune clear them. The sweep ends
// after it has wrapped and passed its start channel, and the report must go out before the state
// changes to tuning or tuned.
SRCH_VARS FM_RX_SrchVars;

// Pairs of frequency in kHz and RMSSI limit. A channel is rejected only on an exact frequency
// match with a reading below the limit: at 96000 kHz a reading of -75 is dropped, while -70 is
// kept.
const FM_SRCH_Spur FM_SRCH_FixedSpurs[FM_SRCH_FIXED_SPURS] = {
    {76750, -95}, {76800, -95},  {76850, -95},  {80150, -100},  {88150, -100}, {93400, -90}, {95950, -70},
    {96000, -70}, {96050, -70}, {100000, -105}, {100800, -90}, {104000, -90}, {104150, -100}, {106400, -106}};

namespace {

constexpr const char* kFile = "fm_rx_search.c";
constexpr uint8_t kRefused = 2;
constexpr uint8_t kAlgoMpxdcc = 0;
constexpr uint8_t kAlgoIntdet = 1;
constexpr uint8_t kSpacing200 = 0, kSpacing100 = 1, kSpacing50 = 2;
constexpr uint8_t kTimerDwell = 5;

SRCH_VARS& S = FM_RX_SrchVars;

const uint8_t* cfg() { return PF_CFG_Item(CFG_FM_RX_CONFIG); }
const uint8_t* timing() { return PF_CFG_Item(CFG_FM_RX_TIMING); }
// Assembles a little-endian signed value byte by byte, so the offset needs no alignment. The top
// byte is widened to unsigned before the shift, which keeps a set high bit from overflowing a
// signed int.
int32_t cfg32(uint32_t at) {
  const uint8_t* p = cfg() + at;
  return static_cast<int32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
}
int8_t cfg_s8(uint32_t at) { return static_cast<int8_t>(cfg()[at]); }

// The read status is ignored, so a read that fails without storing anything yields 0.
uint8_t rd(uint16_t address) {
  uint8_t v = 0;
  (void)PFAL_FM_SSBI_Read(address, &v);
  return v;
}
void wr(uint16_t address, uint8_t value) { (void)PFAL_FM_SSBI_Write(address, value); }

// True for two chip versions. They use the RMSSI and I-over-C detector whatever algorithm is
// configured, never switch algorithm, and step by 2 instead of 4 at 200 kHz spacing.
bool asat_phy() {
  uint32_t v = ChipInfo_GetVersion();
  return v == 0x100 || v == 0x110;
}
uint8_t spacing() { return FM_CTRL_GetRxChSpacing(); }
bool down() { return S.ucSrchFlags & FM_SRCH_DOWN; }
// Mode 3 counts as this algorithm whatever the configuration says. The answer selects the sweep
// function, the end-of-sweep test and the timer that follows a measurement, so these stay
// consistent with each other.
bool intdet() { return S.ucHybridAlgo == kAlgoIntdet || S.ucMode == 3; }
uint32_t khz_of(uint16_t channel) { return FM_CTRL_ChanToFreq(channel); }
void mute_output() { PFAL_FM_CORE_MuteAll(); }

// The jump after a failed first stage or pre-check, by the channel spacing.
int8_t first_stage_jump() {
  switch (spacing()) {
    case kSpacing100: return 2;
    case kSpacing50: return 1;
    case kSpacing200: return 4;
    default:
      FM_MSG(kFile, "ERROR on Channel Space");
      return 4;
  }
}

void clear_offsets() { S.lCfoFirst = S.lCfoSecond = 0; }

// --- Hybrid list (item 64) -----------------------------------------------------------

// The slot of a raw channel in the hybrid list, or -1.
int hybrid_slot(uint16_t channel) {
  const uint8_t* h = PF_CFG_Item(CFG_FM_HYBRID_LIST);
  uint32_t n = h[0] < 50 ? h[0] : 50;
  uint16_t raw = FM_CTRL_ChanToRawChan(channel);
  for (uint32_t k = 0; k < n; ++k)
    if ((h[2 + 4 * k] | h[3 + 4 * k] << 8) == raw) return static_cast<int>(k);
  return -1;
}
// The slot must come from a successful hybrid_slot call; -1 would read the bytes ahead of the
// first entry.
int8_t hybrid_threshold(int slot) {
  return static_cast<int8_t>(PF_CFG_Item(CFG_FM_HYBRID_LIST)[4 + 4 * slot]);
}

// --- Measurements ----------------------------------------------------------------------

bool sinr_check(int8_t threshold) {
  int8_t sinr = 0;
  PFAL_FM_SYS_MeasureSinr(&sinr);
  int8_t rmssi = static_cast<int8_t>(rd(0x356));
  (void)rd(0x355);
  uint8_t intf = rd(0x30D);
  FM_MSG(kFile,
         "Frequency Currently Tuned To: %d SINR: %d ucIntfCnt: %d scRmssi: %d previous_scRmssi: %d SINRThreshold: %d",
         khz_of(S.usTuneFreq), sinr, intf, rmssi, S.scPrevRmssi, threshold);
  if (sinr < threshold) return false;
  FM_MSG(kFile, "***Good station in terms of SINR only: %d***", khz_of(S.usTuneFreq));
  return true;
}

// Returns true when the channel may be kept. The configurable table is consulted first, then the
// fixed one; in both, a reading equal to the limit passes.
bool spur_check(uint32_t khz, int8_t rmssi) {
  const uint8_t* t = PF_CFG_Item(59);
  for (uint32_t k = 0; k < 30; ++k) {
    // Each entry holds the raw channel in the low 10 bits of its first two bytes, an enable bit in
    // byte 2 and a signed RMSSI limit in byte 3.
    const uint8_t* e = t + 4 * k;
    uint16_t raw = (e[0] | e[1] << 8) & 0x3FF;
    int8_t limit = static_cast<int8_t>(e[3]);
    if ((e[2] & 1) && FM_CTRL_RawChanToFreq(raw) == khz && limit > rmssi) {
      FM_MSG(kFile, "usFreq: 0x%X, read rmssi: 0x%X, spur rmssi: 0x%X", khz, static_cast<uint8_t>(rmssi),
             static_cast<uint8_t>(limit));
      return false;
    }
  }
  for (const FM_SRCH_Spur& s : FM_SRCH_FixedSpurs) {
    if (s.khz == khz && s.rmssi > rmssi) {
      FM_MSG(kFile, "Filtered out by search spur filter table, usFreq: 0x%X, read rmssi: %d, spur rmssi: %d", khz,
             rmssi, s.rmssi);
      return false;
    }
  }
  return true;
}

bool intdet_check() {
  int8_t rmssi = static_cast<int8_t>(rd(0x356));
  uint8_t intf = rd(0x30D);
  uint32_t khz = khz_of(S.usTuneFreq);
  FM_MSG(kFile,
         "Frequency Currently Tuned To: %d ucIntfCnt: %d scRmssi: %d previous_scRmssi: %d previous_channel_decision: %d",
         khz, intf, rmssi, S.scPrevRmssi, S.ucPrevChanDecision);
  bool good = sinr_check(cfg_s8(19));
  // The interference count must lie within a window, both ends included.
  good = good && intf >= cfg()[21] && intf <= cfg()[22];
  // At 100 and 50 kHz spacing a channel right after an accepted one is refused. The refusal is
  // itself stored as the previous decision, so three qualifying channels in a row give accept,
  // refuse, accept.
  good = good && !(S.ucPrevChanDecision && (spacing() == kSpacing100 || spacing() == kSpacing50));
  good = good && spur_check(khz, rmssi);
  if (good) FM_MSG(kFile, "***Good station: %d***", khz);
  S.ucPrevChanDecision = good;
  S.scPrevRmssi = rmssi;
  return good;
}

void back_to_first_stage(int8_t jump) {
  FM_MSG(kFile, "Move back to first stage");
  S.ucSearchState = 0;
  clear_offsets();
  S.scChanJump = jump;
}

// Finds a station by measuring the channel before it, the one after it and then the station
// itself. Going up towards channel 100, the first stage at 99 jumps 2 to 101, the second jumps -1
// back to 100, and the final stage jumps 3 to 103, which is 4 past the first measurement.
// scChanJump is relative to the sweep direction; sweep_staged applies it.
bool staged_check() {
  PFAL_FM_SYS_Metrics m;
  PFAL_FM_SYS_GetMetrics(&m);
  int8_t rmssi = static_cast<int8_t>(m.Rmssi);
  uint8_t side = PFAL_FM_CORE_GetSide();
  int32_t cfo12 = cfg32(8), cfo_low = cfg32(0), cfo_high = cfg32(4);
  uint32_t khz = khz_of(S.usTuneFreq);
  FM_MSG(kFile, "SrchFreq [%d] Rmssi [%d], lMpxDcc [%d], SearchState [%d], HiLo [%d] ", khz, rmssi, m.lMpxDcc,
         S.ucSearchState, side);
  FM_MSG(kFile, "CFO12 [%d] CFOLOW [%d], CFOHIGH [%d] RMSSIFIRST [%d]", cfo12, cfo_low, cfo_high, cfg_s8(27));
  // The sign is normalised for the injection side and the sweep direction, so the channel met
  // before a station is expected to read positive and the one beyond it negative in both sweeps.
  int32_t c = (side == 2) != down() ? -m.lMpxDcc : m.lMpxDcc;
  uint8_t state = S.ucSearchState;
  // An unknown state is handled as the first stage, whose two branches both store a valid state
  // again.
  if (state > 3) {
    FM_MSG(kFile, "ERROR on SearchState");
    state = 0;
  }
  switch (state) {
    case 0:
      FM_MSG(kFile, "first stage");
      if (c > cfo12) {
        FM_MSG(kFile, "Move to second stage");
        S.ucSearchState = 1;
        S.lCfoFirst = c;
        S.scChanJump = 2;
      } else {
        S.ucSearchState = 0;
        S.scChanJump = first_stage_jump();
      }
      return false;
    case 1:
      FM_MSG(kFile, "second stage");
      if (c < -cfo12) {
        FM_MSG(kFile, "Move to final stage");
        S.ucSearchState = 2;
        S.lCfoSecond = c;
        S.scChanJump = -1;
      } else if (spacing() == kSpacing100 && c > cfo12) {
        FM_MSG(kFile, "Move back to first stage with chanjump 0");
        S.ucSearchState = 0;
        clear_offsets();
        S.scChanJump = 0;
      } else if (spacing() == kSpacing100) {
        back_to_first_stage(2);
      } else if (spacing() == kSpacing50) {
        // At 50 kHz spacing the sweep returns to the channel it skipped: after 99 and 101 it
        // restarts at 100.
        back_to_first_stage(-1);
      } else {
        if (spacing() != kSpacing200) FM_MSG(kFile, "ERROR on Channel Space");
        back_to_first_stage(2);
      }
      return false;
    case 2: {
      FM_MSG(kFile, "final stage prev[%d] next[%d] cur[%d]", S.lCfoFirst, S.lCfoSecond, c);
      int8_t threshold = S.ucHybrid ? S.scHybridSinrTh : cfg_s8(19);
      // The mean of the two flank offsets shows how symmetric they are: 5000 and -4400 give 300.
      // It is computed in double, so adding two large offsets cannot overflow.
      double mean = (static_cast<double>(S.lCfoFirst) + S.lCfoSecond) / 2;
      // The cheap spur lookup runs before the SINR measurement, which is skipped for a spur. The
      // centre offset must be small and lie strictly between the two flank offsets.
      bool good = spur_check(khz, rmssi) && sinr_check(threshold) && std::abs(c) < cfo_low &&
                  (mean < 0 ? -mean : mean) < cfo_high && S.lCfoSecond < c && c < S.lCfoFirst;
      if (good) {
        FM_MSG(kFile, "Move to first stage");
        FM_MSG(kFile, "***Good station: %d***", khz);
        S.ucSearchState = 0;
        clear_offsets();
        S.scChanJump = 3;
      } else {
        int8_t jump = 3;
        if (spacing() == kSpacing50) jump = 2;
        else if (spacing() != kSpacing100 && spacing() != kSpacing200) FM_MSG(kFile, "ERROR on Channel Space");
        back_to_first_stage(jump);
      }
      return good;
    }
    default: {
      // State 3 is the band's low edge, where no channel below exists to serve as a first flank,
      // so the single-channel check decides. The state stays 3 here; sweep_staged resets it when
      // it leaves the edge.
      bool good = intdet_check();
      FM_MSG(kFile, "Finished BandMin check and go to first stage on usComputeBandMin frequency");
      return good;
    }
  }
}

// RMSSI against a running average, the multiplex offset and the previous channel's
// offset, with the I-over-C adding to the metric.
bool rmssi_iover_c_check() {
  PFAL_FM_SYS_Metrics m;
  PFAL_FM_SYS_GetMetrics(&m);
  int8_t rmssi = static_cast<int8_t>(m.Rmssi), q = static_cast<int8_t>(m.IoverC);
  FM_MSG(kFile, "SrchFreq: %d Rmssi: %d, IoverC: %d", khz_of(S.usTuneFreq), rmssi, q);
  // At 200 kHz spacing these radios move by 2, so every second channel falls between raster
  // positions. Bit 1 differing from the reference channel marks those: with reference 40, channel
  // 42 is apart and 44 is not.
  bool apart = spacing() == kSpacing200 && ((S.usPrevFreq ^ S.usTuneFreq) & 2);
  // The weak-channel list records channels judged not good, so false here means weak and on the
  // raster. This path leaves the running average and the previous-channel values untouched.
  if (S.ucMode == 3) return !(rmssi < cfg_s8(12) && (spacing() != kSpacing200 || !apart));
  // Sign-extends the 20-bit field by moving its top bit to bit 31 and shifting back: 0xFFFFF
  // becomes -1.
  int32_t v = static_cast<int32_t>((in_dword(PFAL_FM_DEMOD_BASE + 0x04) & 0xFFFFF) << 12) >> 12;
  int diff = rmssi - S.average;
  // The average follows the noise floor. With an average of -100, a reading of -104 restarts the
  // history, -98 joins it and -90 is left out, so a strong station does not raise the floor it is
  // compared with.
  if (diff < -3) {
    std::memset(S.values, 0, sizeof S.values);
    S.hist_base = 0;
    S.values[0] = rmssi;
    S.average = rmssi;
    S.hist_write = 1;
    S.hist_count = 1;
  } else if (diff <= 3) {
    S.values[S.hist_write] = rmssi;
    S.hist_write = static_cast<uint8_t>((S.hist_write + 1) & 3);
    if (S.hist_count < 4) ++S.hist_count;
    else S.hist_base = static_cast<uint8_t>((S.hist_base + 1) & 3);
  }
  if (S.hist_count) {
    int sum = 0;
    // Until four samples are held, the write index equals the count, so the first hist_count
    // entries are the valid ones. Once full, the order in the ring does not matter to the sum.
    for (uint32_t i = 0; i < S.hist_count; ++i) sum += S.values[i];
    S.average = static_cast<int8_t>(sum / S.hist_count);
  }
  int32_t prev = S.prev_offset;
  if (PFAL_FM_CORE_GetSide() == 2) prev = -prev;
  if (down()) prev = -prev;
  // A strong previous channel with high I-over-C counts by the size of its offset alone, whatever
  // its sign. The metric includes I-over-C above 2: -80 with 30 gives -50, which exceeds -56.
  if (S.prev_metric > -56 && S.prev_iover_c > 29 && prev < 0) prev = -prev;
  int8_t metric = static_cast<int8_t>(q > 2 ? rmssi + q : rmssi);
  // The average already includes this reading if it was within 3. A single sample of -100 followed
  // by -97 averages to -98, so the rise is only 1 and the channel fails.
  bool good = rmssi - S.average > 2 && std::abs(v) <= 12566 && prev >= 20106 && !apart;
  if (good) FM_MSG(kFile, "Good station: %d", khz_of(S.usTuneFreq));
  S.prev_rmssi = rmssi;
  S.prev_metric = metric;
  S.prev_iover_c = q;
  S.prev_offset = v;
  return good;
}

// The chip version is tested first, so the configured algorithm has no influence on the detector
// for those radios.
bool decide() {
  if (asat_phy()) return rmssi_iover_c_check();
  if (intdet()) return intdet_check();
  return staged_check();
}

// --- Stepping --------------------------------------------------------------------------

void sweep_intdet_up() {
  int t = S.usTuneFreq, step = S.ucStep, lo = S.usBandLo, hi = S.usBandHi;
  FM_MSG(kFile, "+Search Up: %3d %3d %1d %3d ", t, step, S.ucWrapCnt, hi);
  int n = t + step;
  if (n > hi) {
    int d = n - hi;
    ++S.ucWrapCnt;
    bool lo1 = lo & 2, hi1 = hi & 2;
    if (step == 4) {
      if (t % 4 == 0) n = lo1 ? lo + (d > 2 ? d - 2 : d) : lo;
      else if (lo1) n = hi1 ? lo + (d == 2 || d == 4 ? 0 : d) : lo + 4 - (d == 2 ? 4 : d);
      else n = hi1 ? lo + 4 - (d == 4 ? 2 : d) : lo + d;
    } else {
      // With step 2 and top 400, channel 399 overshoots by 1 and continues at 1, staying on odd
      // channels; channel 400 overshoots by 2 and continues at 0.
      n = d < step ? lo + d : lo;
    }
  }
  S.usTuneFreq = static_cast<uint16_t>(n);
  FM_MSG(kFile, "-Search Up tune freq %3d", n);
}

// Mirror of the upward sweep. With a band of 0 to 400 and step 4, channel 2 gives n -2 and d 2,
// and continues at 398, while channel 0 continues at 400. Signed ints are needed because n goes
// below zero.
void sweep_intdet_down() {
  int t = S.usTuneFreq, step = S.ucStep, lo = S.usBandLo, hi = S.usBandHi;
  FM_MSG(kFile, "+Search Down: %3d %3d %1d %3d ", t, step, S.ucWrapCnt, lo);
  int n = t - step;
  if (n < lo) {
    int d = lo - n;
    ++S.ucWrapCnt;
    bool lo1 = lo & 2, hi1 = hi & 2;
    if (step == 2) n = hi - (t - lo);
    else if (step == 1) n = hi;
    else if (t % 2 == 0) n = lo1 == hi1 ? hi - 4 + d : hi - d + 2;
    else if (lo1 && hi1) n = hi - (d == 4 ? 0 : d);
    else if (lo1 != hi1) n = hi - 4 + d;
    else n = hi - d;
  }
  S.usTuneFreq = static_cast<uint16_t>(n);
  FM_MSG(kFile, "-Search Down tune freq %3d", n);
}

// The band-minimum check follows a wrap onto the band's low edge when that edge
// lies just below the first channel of the staged sweep.
bool band_min_check() {
  switch (spacing()) {
    case kSpacing50: return true;
    case kSpacing200: return S.usBandLo == S.usComputeBandMin - 3;
    case kSpacing100: return S.usBandLo == S.usComputeBandMin - 1;
    default: return false;
  }
}

void wrap_staged(bool to_low) {
  ++S.ucWrapCnt;
  // The stored flank offsets were measured at the other end of the band and must not be combined
  // with readings taken after the wrap.
  clear_offsets();
  if (to_low && band_min_check()) {
    S.usTuneFreq = S.usBandLo;
    S.ucSearchState = 3;
  } else {
    S.usTuneFreq = static_cast<uint16_t>(to_low ? S.usComputeBandMin : S.usComputeBandMax);
    S.ucSearchState = 0;
  }
}

void sweep_staged() {
  int t = S.usTuneFreq;
  if (!down()) {
    FM_MSG(kFile, "+Search Up: %3d %3d %1d %3d %3d", t, S.scChanJump, S.ucWrapCnt, S.usComputeBandMax,
           S.ucSearchState);
    // The edge check has finished, so the regular staged sweep starts from its first channel. This
    // move is not counted as a wrap; the wrap onto the edge already was.
    if (S.ucSearchState == 3) {
      S.usTuneFreq = static_cast<uint16_t>(S.usComputeBandMin);
      S.ucSearchState = 0;
      clear_offsets();
    } else if (t + S.scChanJump > S.usComputeBandMax) {
      wrap_staged(true);
    } else {
      S.usTuneFreq = static_cast<uint16_t>(t + S.scChanJump);
    }
    FM_MSG(kFile, "-Search Up tune freq %3d", S.usTuneFreq);
    return;
  }
  FM_MSG(kFile, "+Search Down: %3d %3d %1d %3d %3d", t, S.scChanJump, S.ucWrapCnt, S.usComputeBandMin,
         S.ucSearchState);
  if (S.ucSearchState == 3) {
    S.usTuneFreq = static_cast<uint16_t>(S.usComputeBandMax);
    S.ucSearchState = 0;
    clear_offsets();
  } else if (t - S.scChanJump < S.usBandLo) {
    // A downward sweep that starts on the low edge wraps on its very first step. It then goes
    // straight to the top instead of spending an edge check on the start channel.
    bool at_start = S.usStartFreq == S.usBandLo && S.usStartFreq == S.usTuneFreq;
    ++S.ucWrapCnt;
    clear_offsets();
    if (!at_start && band_min_check()) {
      S.usTuneFreq = S.usBandLo;
      S.ucSearchState = 3;
    } else {
      S.usTuneFreq = static_cast<uint16_t>(S.usComputeBandMax);
      S.ucSearchState = 0;
    }
  } else {
    S.usTuneFreq = static_cast<uint16_t>(t - S.scChanJump);
  }
  FM_MSG(kFile, "-Search Down tune freq %3d", S.usTuneFreq);
}

// Staged first-stage measurements sit one channel before their candidate, while the other
// algorithm sits on it, so a switch also shifts the tuned channel by one. Sweeping up, reaching
// listed channel 44 retunes to 43, and the stages then visit 43, 45 and 44. Unlisted candidates
// shift the other way. The band's low edge is left alone.
void hybrid_switch() {
  if (!S.ucHybrid || S.usTuneFreq == S.usBandLo) return;
  int dir = down() ? -1 : 1;
  if (S.ucHybridAlgo == kAlgoMpxdcc) {
    uint16_t n = static_cast<uint16_t>(S.usTuneFreq + dir);
    int slot = hybrid_slot(n);
    // The switch is allowed only in the first stage; later stages are halfway through judging a
    // candidate.
    if (S.ucSearchState == 0 && slot < 0) {
      S.ucHybridAlgo = kAlgoIntdet;
      S.usTuneFreq = n;
      FM_CTRL_SetTunedChan(n);
      FM_MSG(kFile, "Freq: 0x%x Change search algorithm to FM_SEARCH_SINR_INTDET. ", n);
    } else if (slot >= 0) {
      S.scHybridSinrTh = hybrid_threshold(slot);
    }
    return;
  }
  int slot = hybrid_slot(S.usTuneFreq);
  if (slot < 0) return;
  S.ucHybridAlgo = kAlgoMpxdcc;
  S.scHybridSinrTh = hybrid_threshold(slot);
  S.usTuneFreq = static_cast<uint16_t>(S.usTuneFreq - dir);
  S.ucSearchState = 0;
  clear_offsets();
  FM_CTRL_SetTunedChan(S.usTuneFreq);
  FM_MSG(kFile, "Freq: 0x%x Change search algorithm to FM_SEARCH_SINR_MPXDCC. ", S.usTuneFreq);
}

void step() {
  if (intdet()) {
    if (down()) sweep_intdet_down();
    else sweep_intdet_up();
  } else {
    sweep_staged();
  }
  // Events still pending for the old channel are ignored once these flags are down: decide_step
  // needs the measuring flag, and rds_identity needs the waiting flag too.
  S.ucSrchFlags &= static_cast<uint8_t>(~(FM_SRCH_WAIT_RDS | FM_SRCH_DWELLING | FM_SRCH_MEASURING));
  FM_CTRL_SetTunedChan(S.usTuneFreq);
  // Must come last, since it examines the new channel and may move it by one again.
  hybrid_switch();
}

bool passed_start() {
  bool strictly = intdet();
  // A staged sweep may not end between stages. With start 40 going up, channel 41 in the second
  // stage is already past the start, but 40 itself is still to be judged.
  if (!strictly && S.ucSearchState != 0) return false;
  int t = S.usTuneFreq, s = S.usStartFreq;
  if (down()) return strictly ? t < s : t <= s;
  // The strict comparison lets the start channel be measured last, because the search steps away
  // from it before the first measurement.
  return strictly ? t > s : t >= s;
}

// The second wrap is a hard stop for sweeps in which the start test did not trigger after the
// first.
bool swept() { return S.ucWrapCnt >= 2 || (S.ucWrapCnt == 1 && passed_start()); }

// Transmit-blocked channels are skipped by the weak-channel list; the walk ends
// with the sweep.
void skip_blocked() {
  while (S.ucMode == 3 && FM_CTRL_IsTxBlockedChan(S.usTuneFreq) && !swept()) step();
}

// --- The cycle -------------------------------------------------------------------------

void start_tune() {
  // These six values must be read before the retune; program_measurement writes each of them to
  // four registers for the new channel.
  for (uint16_t i = 0; i < 6; ++i) S.aucSavedCfo[i] = rd(static_cast<uint16_t>(0x379 + i));
  static const uint16_t kLow[3] = {0x35D, 0x35E, 0x361};
  static const uint16_t kHigh[9] = {0x35F, 0x360, 0x362, 0x363, 0x364, 0x36D, 0x36E, 0x36F, 0x370};
  // The limits are opened to the signed 8-bit extremes during the tune. program_measurement later
  // puts the configured values from items 42 and 40 back into the same registers.
  for (uint16_t a : kLow) wr(a, 0x80);
  for (uint16_t a : kHigh) wr(a, 0x7F);
  wr(0x330, 0x0D);
  wr(0x32F, 0xC0);
  wr(0x332, 0x02);
  wr(0x331, 0x54);
  wr(0x333, 0x00);
  wr(0x33F, 0x0E);
  FM_RX_RDS_Reset();
  PFAL_FM_RDS_Stop();
  S.ucSrchFlags &= static_cast<uint8_t>(~(FM_SRCH_WAIT_RDS | FM_SRCH_DWELLING | FM_SRCH_MEASURING));
  PFAL_FM_CORE_DisableDccBit();
  PFAL_FM_CORE_Tune(S.usTuneFreq);
  // Timer 0 leads to program_measurement once the tune has had its settling time.
  PF_TMR_Start(0, timing()[6]);
}

void program_measurement() {
  static const uint16_t kOffsets[6][4] = {{0x311, 0x314, 0x317, 0x31A}, {0x310, 0x313, 0x316, 0x319},
                                          {0x30F, 0x312, 0x315, 0x318}, {0x31D, 0x320, 0x323, 0x326},
                                          {0x31C, 0x31F, 0x322, 0x325}, {0x31B, 0x31E, 0x321, 0x324}};
  for (uint32_t i = 0; i < 6; ++i)
    for (uint16_t a : kOffsets[i]) wr(a, S.aucSavedCfo[i]);
  wr(0x30E, 9);
  wr(0x30E, 1);
  S.ucSrchFlags |= FM_SRCH_MEASURING;
  const uint8_t* i42 = PF_CFG_Item(42);
  for (uint16_t i = 0; i < 16; ++i) wr(static_cast<uint16_t>(0x35D + i), i42[i]);
  const uint8_t* i40 = PF_CFG_Item(40);
  for (uint16_t i = 0; i < 4; ++i) wr(static_cast<uint16_t>(0x36D + i), i40[8 + i]);
  wr(0x33F, i40[5]);
  wr(0x307, 0x0B);
  wr(0x307, 0x09);
  // The staged algorithm passes through the timer 1 pre-check; the other goes directly to the
  // decision on timer 4.
  PF_TMR_Start(intdet() ? 4 : 1, timing()[14]);
}

void read_and_apply_metrics() {
  PFAL_FM_SYS_Metrics m;
  PFAL_FM_SYS_GetMetrics(&m);
  UpdateBlendIdx(&m);
  UpdateSmuteIdx(&m);
  PFAL_FM_SYS_SignalTask(&m);
  PFAL_FM_CORE_ApplyMute();
}

void finish_list();

void next_channel(bool after_dwell) {
  step();
  skip_blocked();
  // An exhausted sweep delivers the list in the list modes. Otherwise the radio returns to the
  // start channel and reports completion.
  if (swept()) {
    if (S.ucSrchFlags & FM_SRCH_LIST) return finish_list();
    S.usTuneFreq = S.usStartFreq;
    FM_CTRL_SetTunedChan(S.usTuneFreq);
    FM_RX_STATE_SEARCHING_Report(0);
    FM_RX_STATE_ChangeState(FM_RX_TUNING, S.usStartFreq);
    return;
  }
  // After a real dwell the output is still audible, so it is muted with settling and the tune is
  // left to the timer 2 event. In the other cases the tune starts at once.
  if ((S.ucMode == 1 || S.ucMode == 5) && after_dwell && FM_CTRL_GetScanTime()) {
    PFAL_FM_CORE_MuteAndSettle();
  } else {
    mute_output();
    start_tune();
  }
}

void record_station() {
  int8_t m = static_cast<int8_t>(rd(0x356));
  bool strongest = S.ucMode == 2;
  // Finds the entry to give up: the weakest in mode 2, the strongest in mode 3. Unused entries
  // hold -128 or 127 and therefore go first. A new reading must be strictly better to replace it.
  FM_SRCH_Station* pick = &S.list[0];
  for (FM_SRCH_Station& e : S.list)
    if (strongest ? e.rmssi < pick->rmssi : e.rmssi > pick->rmssi) pick = &e;
  if (strongest ? m > pick->rmssi : m < pick->rmssi) {
    *pick = {};
    pick->rmssi = m;
    pick->khz = khz_of(S.usTuneFreq);
  }
  // Counts stations found, including those that did not earn a place. A configured count of 0
  // disables the early end. Callers test the done flag afterwards, because finish_list has already
  // left the state.
  if (FM_CTRL_GetSrchListCnt() && ++S.ucListFound >= FM_CTRL_GetSrchListCnt()) {
    S.ucSrchFlags |= FM_SRCH_LIST_DONE;
    finish_list();
  }
}

// Insertion sort puts the best entry first, strongest for mode 2 and weakest for mode 3, which
// pushes unused entries to the end, where counting stops. Item 23 must be filled before the
// report, which reads the list from there.
void finish_list() {
  bool strongest = S.ucMode == 2;
  for (uint32_t i = 1; i < FM_SRCH_LIST_SIZE; ++i) {
    FM_SRCH_Station e = S.list[i];
    uint32_t j = i;
    for (; j > 0 && (strongest ? S.list[j - 1].rmssi < e.rmssi : S.list[j - 1].rmssi > e.rmssi); --j)
      S.list[j] = S.list[j - 1];
    S.list[j] = e;
  }
  int8_t untouched = strongest ? -128 : 127;
  uint32_t count = 0;
  while (count < FM_SRCH_LIST_SIZE && S.list[count].rmssi != untouched) ++count;
  uint8_t* out = PF_CFG_Item(23);
  std::memset(out, 0, PF_CFG_ItemLength(23));
  out[0] = static_cast<uint8_t>(count);
  for (uint32_t i = 0; i < FM_SRCH_LIST_SIZE; ++i) {
    uint8_t* e = out + 4 + 8 * i;
    for (uint32_t b = 0; b < 4; ++b) e[b] = static_cast<uint8_t>(S.list[i].khz >> 8 * b);
    e[4] = static_cast<uint8_t>(S.list[i].pi);
    e[5] = static_cast<uint8_t>(S.list[i].pi >> 8);
    e[6] = S.list[i].pty;
    e[7] = S.list[i].rds;
  }
  FM_RX_STATE_SEARCHING_Report(0);
  FM_CTRL_SetTunedChan(S.usPrevFreq);
  FM_RX_STATE_ChangeState(FM_RX_TUNING, S.usPrevFreq);
}

void wait_for_rds() {
  PFAL_FM_CORE_RdsSelectMode();
  S.ucSrchFlags |= FM_SRCH_WAIT_RDS;
  // The wait ends with whichever comes first: an RDS identity event or this timeout, which moves
  // to the next channel.
  PF_TMR_Start(PF_TMR_TIMER_RDS_TIMEOUT, timing()[11]);
}

// A station to dwell on (scan): announced with tune status 1, then timer 5. With
// no dwell the tune status carries the station and the dwell ends at once.
void dwell_on_station() {
  if (FM_CTRL_GetScanTime() == 0) {
    FM_CTRL_SetTunedChan(S.usTuneFreq);
    FM_CTRL_ReportTuneStatus(1);
    // Posts the same event timer 5 would deliver, so a zero dwell leaves through the normal
    // dwell-end path.
    const uint8_t over[3] = {8, kTimerDwell, 0};
    (void)FM_RX_STATE_PostEvent(over);
    return;
  }
  S.ucSrchFlags |= FM_SRCH_DWELLING;
  if (FM_CTRL_IsRdsOn()) PFAL_FM_CORE_RdsSelectMode();
  read_and_apply_metrics();
  FM_CTRL_SetTunedChan(S.usTuneFreq);
  FM_CTRL_SetRegBits(5, 0x20);
  FM_CTRL_ReportTuneStatus(1);
  // The station becomes the channel to return to if the scan is cancelled while looking for the
  // next one.
  S.usPrevFreq = S.usTuneFreq;
  PFAL_FM_CORE_EnableDccBit();
  PF_TMR_Start(kTimerDwell, 200u * FM_CTRL_GetScanTime());
}

void station_found() {
  FM_CTRL_SetTunedChan(S.usTuneFreq);
  FM_RX_STATE_SEARCHING_Report(0);
  FM_RX_STATE_ChangeState(FM_RX_TUNED, 0);
}

void decide_step() {
  // A late timer event after the sweep has moved on must not judge a channel that has not been
  // measured.
  if (!(S.ucSrchFlags & FM_SRCH_MEASURING)) return;
  bool good = decide();
  switch (S.ucMode) {
    case 0:
      if (good) return station_found();
      return next_channel(false);
    case 1:
      if (good) return dwell_on_station();
      return next_channel(false);
    case 2:
      if (!good) return next_channel(false);
      // Without a wanted programme type the station is listed at once, and RDS only adds its
      // identity. With one, recording waits until rds_identity has compared the type.
      if (FM_CTRL_GetSrchPty() == 0) record_station();
      if (S.ucSrchFlags & FM_SRCH_LIST_DONE) return;
      if (FM_CTRL_IsRdsOn()) return wait_for_rds();
      return next_channel(false);
    case 3:
      if (!good) record_station();
      if (S.ucSrchFlags & FM_SRCH_LIST_DONE) return;
      return next_channel(false);
    default:
      if (good) return wait_for_rds();
      return next_channel(false);
  }
}

void timer_step(uint8_t id) {
  switch (id) {
    case 2:
      mute_output();
      start_tune();
      break;
    case 0: program_measurement(); break;
    case 1: {
      PFAL_FM_SYS_Metrics m;
      PFAL_FM_SYS_GetMetrics(&m);
      // The pre-check saves the full measurement time on empty channels, and applies to the first
      // stage only: later stages must run to keep their sequence of flank measurements.
      if (S.ucSearchState != 0 || (sinr_check(cfg_s8(26)) && static_cast<int8_t>(m.Rmssi) > cfg_s8(27))) {
        PF_TMR_Start(4, timing()[16]);
      } else {
        FM_MSG(kFile, "first stage pre-check fails");
        S.scChanJump = first_stage_jump();
        next_channel(false);
      }
      break;
    }
    case 4: decide_step(); break;
    case kTimerDwell:
      S.ucSrchFlags &= static_cast<uint8_t>(~FM_SRCH_DWELLING);
      if (S.ucMode == 5) HCI_FM_EvtRdsScanNext(0);
      else HCI_FM_EvtScanNext(0);
      next_channel(true);
      break;
    case PF_TMR_TIMER_RDS_TIMEOUT: next_channel(false); break;
    default: break;
  }
}

FM_SRCH_Station* list_entry(uint32_t khz) {
  for (FM_SRCH_Station& e : S.list)
    if (e.khz == khz) return &e;
  return nullptr;
}

void rds_identity(const uint8_t ev[3]) {
  constexpr uint8_t kBoth = FM_SRCH_WAIT_RDS | FM_SRCH_MEASURING;
  // Both flags must be set, and the waiting flag is cleared at once, so a second identity event
  // for the same station is ignored. Stopping the timeout keeps it from advancing the sweep as
  // well.
  if ((S.ucSrchFlags & kBoth) != kBoth) return;
  S.ucSrchFlags &= static_cast<uint8_t>(~FM_SRCH_WAIT_RDS);
  PF_TMR_Stop(PF_TMR_TIMER_RDS_TIMEOUT);
  uint16_t word = static_cast<uint16_t>(ev[1] | ev[2] << 8);
  switch (S.ucMode) {
    case 4:
    case 5: {
      // The programme type is in bits 5 to 9 of block B: 0x0540 shifted right by 5 is 0x2A, and
      // the mask leaves 10.
      uint8_t pty = word >> 5 & 0x1F;
      FM_MSG(kFile, "usBlockB %d, PTY: %d", word, pty);
      if (pty != FM_CTRL_GetSrchPty()) return next_channel(false);
      if (S.ucMode == 4) return station_found();
      if (!PF_TMR_IsActive(kTimerDwell)) dwell_on_station();
      read_and_apply_metrics();
      return;
    }
    case 6:
      FM_MSG(kFile, "PI: %d", word);
      if (word != FM_CTRL_GetSrchPi()) return next_channel(false);
      FM_CTRL_SetTunedChan(S.usTuneFreq);
      FM_RX_STATE_SEARCHING_Report(0);
      read_and_apply_metrics();
      FM_RX_STATE_ChangeState(FM_RX_TUNED, 0);
      return;
    case 2: {
      if (FM_CTRL_GetSrchPty() != 0 && FM_CTRL_GetSrchPty() == S.ucPty) record_station();
      if (S.ucSrchFlags & FM_SRCH_LIST_DONE) return;
      // The station may be absent from the list when stronger ones kept it out. Identity comes
      // from the values stored by FM_RX_STATE_SEARCHING_SetRdsIdentity, which must be current
      // before this event.
      if (FM_SRCH_Station* e = list_entry(khz_of(S.usTuneFreq))) {
        e->pi = S.usPi;
        e->pty = S.ucPty;
        e->rds = 1;
      }
      return next_channel(false);
    }
    default: return;
  }
}

void back_to_previous() {
  FM_CTRL_SetTunedChan(S.usPrevFreq);
  FM_RX_STATE_ChangeState(FM_RX_TUNING, S.usPrevFreq);
}

void cancel() {
  switch (S.ucMode) {
    case 1:
      FM_RX_STATE_SEARCHING_Report(0);
      // During a dwell the listener stays on the station being heard; between stations the radio
      // goes back to the last one dwelt on, or to the original channel.
      if (PF_TMR_IsActive(kTimerDwell)) FM_RX_STATE_ChangeState(FM_RX_TUNED, 0);
      else back_to_previous();
      return;
    case 2:
    // Cancelling a list search still delivers what was collected so far.
    case 3: return finish_list();
    default:
      FM_RX_STATE_SEARCHING_Report(0);
      back_to_previous();
      return;
  }
}

void setup(uint8_t mode) {
  S.scPrevRmssi = -128;
  S.ucPrevChanDecision = 0;
  S.hist_base = S.hist_write = S.hist_count = 0;
  S.prev_rmssi = S.prev_metric = S.prev_iover_c = S.average = 0;
  std::memset(S.values, 0, sizeof S.values);
  S.prev_offset = 0;
  S.spare[0] = S.spare[1] = 0;
  FM_MSG(kFile, "FM_RX_STATE_SEARCHING_SetupParams: sinr %d noOfSinrSamples %d ucIntfLoTh %d ucIntfHiTh %d", cfg_s8(19),
         cfg()[20], cfg()[21], cfg()[22]);
  // Bit 0 of this register stays clear for the search; the report writes the same value with the
  // bit set.
  out_dword(PFAL_FM_DEMOD_BASE + 0x00, PF_CFG_Item(52)[6] * 2u);
  wr(0x307, 9);
  S.ucSrchFlags = 0;
  S.ucMode = mode;
  S.usTuneFreq = S.usPrevFreq = S.usStartFreq = FM_CTRL_GetTunedChan();

  uint8_t algo = cfg()[25];
  if (algo > 1) {
    FM_MSG(kFile, "ERROR on CFG_FM_RX_CONFIG_SRCHALGOTYPE");
    algo = kAlgoMpxdcc;
  }
  S.scHybridSinrTh = cfg_s8(19);
  // Radios that detect with RMSSI and I-over-C have no algorithm to switch: the
  // hybrid switching would only step over the listed channels.
  if (cfg()[25] == 1 && PF_CFG_Item(CFG_FM_HYBRID_LIST)[0] >= 1 && mode != 3 && !asat_phy()) {
    FM_MSG(kFile, "Use hybrid search");
    S.ucHybrid = 1;
    int slot = hybrid_slot(S.usStartFreq);
    algo = slot >= 0 ? kAlgoMpxdcc : kAlgoIntdet;
    if (slot >= 0) S.scHybridSinrTh = hybrid_threshold(slot);
  } else {
    FM_MSG(kFile, "Not use hybrid search");
    S.ucHybrid = 0;
  }
  S.ucHybridAlgo = algo;

  clear_offsets();
  S.ucWrapCnt = 0;
  S.ucSearchState = 0;
  S.usBandLo = 0;
  S.usBandHi = FM_CTRL_BandTopChan();
  // For the staged sweep the initial jump lands one channel short of the next raster channel: at
  // 200 kHz, start 40 goes to 43 upwards, just before 44, or to 37 downwards, just before 36.
  switch (spacing()) {
    case kSpacing100: S.ucStep = 2, S.scChanJump = 1; break;
    case kSpacing50: S.ucStep = 1, S.scChanJump = 0; break;
    default: S.scChanJump = 3, S.ucStep = asat_phy() ? 2 : 4; break;
  }
  // The limits are flank positions, one channel off the raster through the start channel. With
  // period 4, top 410 and r 0, the minimum is -1 + 4 = 3 and the maximum 410 - 2 + 1 = 409.
  // Channel 0 then has no lower flank, which is the case band_min_check detects.
  int period = S.scChanJump + 1, r = S.usStartFreq % period;
  int min = S.usBandLo + r - 1;
  if (min < S.usBandLo) min += period;
  S.usComputeBandMin = static_cast<int16_t>(min);
  S.usComputeBandMax = static_cast<int16_t>(S.usBandHi - (S.usBandHi - r) % period + 1);
  static const uint32_t kSpacingKhz[3] = {200, 100, 50};
  FM_MSG(kFile, "Radio Phy Version: %x", ChipInfo_GetVersion());
  FM_MSG(kFile, "Channel Spacing: %d Channel Spacing desired: %d ChanJump: %d ComputeBandMin: %d ComputeBandMax: %d",
         spacing(), spacing() < 3 ? kSpacingKhz[spacing()] : 0, S.scChanJump, S.usComputeBandMin,
         S.usComputeBandMax);

  std::memset(S.list, 0, sizeof S.list);
  S.ucListFound = 0;
  if (mode == 2 || mode == 3) {
    S.ucSrchFlags |= FM_SRCH_LIST;
    // The worst possible reading marks an entry as unused, both for replacement and for the final
    // count.
    for (FM_SRCH_Station& e : S.list) e.rmssi = mode == 2 ? -128 : 127;
    FM_MSG(kFile,
           "FM_RX_STATE_SEARCHING_SetupParams: SRCH_VARS.usPrevFreq %d SRCH_VARS.usTuneFreq %d SRCH_VARS.usStartFreq %d",
           S.usPrevFreq, S.usTuneFreq, S.usStartFreq);
  } else {
    S.ucSrchFlags &= static_cast<uint8_t>(~(FM_SRCH_LIST | FM_SRCH_LIST_DONE));
  }
  if (!FM_CTRL_IsSrchUp()) S.ucSrchFlags |= FM_SRCH_DOWN;
  S.ucAfStart = 0;
  if (mode == 7 && PF_CFG_Item(13)[6] != 0) {
    S.usTuneFreq = FM_CTRL_FreqToChan(FM_RX_STATE_AfEntry(0));
    S.ucAfStart = 1;
  }
}

}  // namespace

// The search mode travels in the high byte of the event. Stepping before the first tune makes the
// search begin beside the current channel rather than on it.
void FM_RX_STATE_SEARCHING_Enter(uint16_t event) {
  setup(static_cast<uint8_t>(event >> 8));
  step();
  // A band whose every channel is transmit-blocked ends the walk after the sweep.
  skip_blocked();
  PFAL_FM_CORE_MuteAndSettle();
}

// Event 4 cancels, 8 carries a timer number and 9 an RDS word; 7 is accepted without action. Other
// events are refused.
uint8_t FM_RX_STATE_SEARCHING_Handler(const uint8_t ev[3]) {
  switch (ev[0]) {
    case 4: cancel(); return 0;
    case 7: return 0;
    case 8: timer_step(ev[1]); return 0;
    case 9: rds_identity(ev); return 0;
    default: return kRefused;
  }
}

void FM_RX_STATE_SEARCHING_Report(uint8_t status) {
  out_dword(PFAL_FM_DEMOD_BASE + 0x00, PF_CFG_Item(52)[6] * 2u + 1);
  switch (FM_CTRL_GetSrchMode()) {
    case 0: HCI_FM_EvtSearchComplete(status); break;
    case 1:
      PF_SetManualTuneFlag(1);
      HCI_FM_EvtSearchComplete(status);
      break;
    case 2:
    case 3: {
      // Relies on finish_list having filled item 23: the count in byte 0, the entries from byte 4.
      const uint8_t* list = PF_CFG_Item(23);
      HCI_FM_EvtStationList(status, list[0], list + 4);
      break;
    }
    default: HCI_FM_EvtRdsSearchComplete(status); break;
  }
  wr(0x307, 1);
  // Puts back the five registers that start_tune overwrote for searching, using the configured
  // values of item 49.
  const uint8_t* i49 = PF_CFG_Item(49);
  wr(0x330, i49[9]);
  wr(0x32F, i49[8]);
  wr(0x332, i49[11]);
  wr(0x331, i49[10]);
  wr(0x333, i49[12]);
}

uint16_t FM_RX_STATE_SEARCHING_GetSrchFreq(void) { return S.usTuneFreq; }
// Stays 0 for a scan time of 0, since that path never sets the flag.
uint8_t FM_RX_STATE_SEARCHING_IsDwelling(void) { return (S.ucSrchFlags & FM_SRCH_DWELLING) ? 1 : 0; }

// Only stores the values; the list search copies them into its entry when the identity event
// arrives.
void FM_RX_STATE_SEARCHING_SetRdsIdentity(uint16_t pi, uint8_t pty) {
  S.usPi = pi;
  S.ucPty = pty;
}
