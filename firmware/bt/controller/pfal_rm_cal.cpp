// Radio calibration, temperature compensation and correlator thresholds.
#include "pfal_rm_cal.h"

#include <climits>
#include <cstring>
#include <initializer_list>

#include "bt_config.h"
#include "bt_dbg.h"
#include "chip_io.h"
#include "dalsys.h"
#include "hw_wait.h"
#include "pfal_lc.h"
#include "pfal_rm_hw.h"
#include "sys_db.h"
#include "sys_util.h"

// Calibrates the radio from configuration records, keeps it adjusted as temperature changes, and
// computes correlator thresholds for sync words. A full calibration first saves registers into
// PFAL_RM_cal, then classifies, sweeps and checks as the enable bits of item 85 ask; a wake writes
// that record back instead, so it depends on an earlier full run. The temperature service is meant
// for repeated calls: one requests a reading, a later one filters it, derives a band and writes
// that band's registers. The threshold functions use none of this state, only their arguments and
// item 60.
PFAL_RM_CalState PFAL_RM_cal;
void (*PFAL_RM_HW_calibrateHook)(uint32_t reason);
void (*PFAL_RM_HW_serviceHook)(void);

namespace {

constexpr const char* kFile = "PFAL_RM_HW";
constexpr uint32_t kClockMask = 0x0FFFFFFF;
constexpr uint32_t kHalfRange = 0x8000000;

// An absent item or an offset past its end reads as 0, so without item 85 every enable bit is
// clear and a full calibration skips its optional steps.
uint8_t byte_of(uint16_t id, uint32_t at) {
  const uint8_t* p = BT_CFG_Item(id);
  return p && at < BT_CFG_ItemLength(id) ? p[at] : 0;
}
uint16_t u16_of(uint16_t id, uint32_t at) {
  return static_cast<uint16_t>(byte_of(id, at) | byte_of(id, at + 1) << 8);
}
uint32_t u32_at(const uint8_t* p) {
  return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<uint32_t>(p[3]) << 24;
}
uint32_t enables() { return static_cast<uint32_t>(u16_of(85, 0)) | static_cast<uint32_t>(u16_of(85, 2)) << 16; }

uint8_t rd(uint16_t r) { return PFAL_RM_HW_RegRead(r); }
void wr(uint16_t r, uint8_t v) { PFAL_RM_HW_RegWrite(r, v); }

void save_registers() {
  PFAL_RM_CalState& c = PFAL_RM_cal;
  for (uint32_t i = 0; i < 18; ++i) c.saved[i] = rd(PFAL_RM_SAVED_REGS[i]);
  for (uint32_t w = 0; w < 8; ++w) {
    uint32_t v = 0;
    for (uint32_t b = 0; b < 4; ++b) v |= static_cast<uint32_t>(rd(static_cast<uint16_t>(700 + 4 * w + b))) << (8 * b);
    c.saved_words[w] = v;
  }
  const uint16_t extra[5] = {574, 573, 475, 476, 477};
  for (uint32_t i = 0; i < 5; ++i) c.saved_extra[i] = rd(extra[i]);
  for (uint16_t i = 0; i < 8; ++i) c.saved_565[i] = rd(static_cast<uint16_t>(565 + i));
  // Index 17 is register 608, so this line depends on the order of PFAL_RM_SAVED_REGS; saved_of
  // and keep_saved look up by number and do not.
  PFAL_RM_HW_state.reg608 = c.saved[17];
}

uint8_t saved_of(uint16_t reg) {
  for (uint32_t i = 0; i < 18; ++i)
    if (PFAL_RM_SAVED_REGS[i] == reg) return PFAL_RM_cal.saved[i];
  return 0;
}
void keep_saved(uint16_t reg, uint8_t v) {
  for (uint32_t i = 0; i < 18; ++i)
    if (PFAL_RM_SAVED_REGS[i] == reg) PFAL_RM_cal.saved[i] = v;
}

void restore_registers() {
  const PFAL_RM_CalState& c = PFAL_RM_cal;
  // Only part of the saved list is written here: apply_band writes 360, 362, 363 and 564, and
  // common_end writes 565-572.
  for (uint16_t r : {339, 368, 369, 341, 329, 345, 499, 295, 296}) wr(r, saved_of(r));
  for (uint32_t w = 0; w < 8; ++w)
    for (uint32_t b = 0; b < 4; ++b) wr(static_cast<uint16_t>(700 + 4 * w + b), static_cast<uint8_t>(c.saved_words[w] >> (8 * b)));
  const uint16_t extra[5] = {574, 573, 475, 476, 477};
  for (uint32_t i = 0; i < 5; ++i) wr(extra[i], c.saved_extra[i]);
  wr(361, saved_of(361));
}

// The number of ascending u16 thresholds of item 85 at `at` that `count` reaches.
uint32_t rank(uint32_t count, uint32_t at, uint32_t n) {
  // Equality counts as reached. Thresholds 100, 200, 300 and a count of 200 give 2; the result
  // runs from 0 to n, so a table indexed by it needs n + 1 entries.
  uint32_t k = 0;
  for (uint32_t i = 0; i < n; ++i)
    if (count >= u16_of(85, at + 2 * i)) ++k;
  return k;
}

void process_classification() {
  PFAL_RM_CalState& c = PFAL_RM_cal;
  if (byte_of(85, PFAL_RM_I85_SOURCE) & 1) {
    c.corner_fine = byte_of(85, PFAL_RM_I85_FINE) > 8 ? 8 : byte_of(85, PFAL_RM_I85_FINE);
    c.corner = byte_of(85, PFAL_RM_I85_CORNER) > 2 ? 2 : byte_of(85, PFAL_RM_I85_CORNER);
  } else {
    // Ring measurement: two reads of 487 give the count.
    for (uint16_t r = 484; r <= 486; ++r) (void)rd(r);
    // The first read is the high byte, the second the low one, so the two reads cannot be merged
    // or swapped.
    uint32_t count = static_cast<uint32_t>(rd(487)) << 8;
    count |= rd(487);
    if (PFAL_RM_HW_state.chip_variant == 3) count = static_cast<uint32_t>(count * 1.25);
    c.corner_fine = static_cast<uint8_t>(rank(count, PFAL_RM_I85_RING_THRESH, 8));
    // Three fine steps make one corner: 0-2 give 0, 3-5 give 1, 6-8 give 2.
    c.corner = static_cast<uint8_t>(c.corner_fine / 3 > 2 ? 2 : c.corner_fine / 3);
  }
  const uint8_t* i87 = BT_CFG_Item(87);
  // The eight-byte sub-tables lie in reverse corner order. The pointer leads into the item itself,
  // so it is usable only while that storage stays in place.
  c.correction = i87 ? i87 + (c.corner == 2 ? 0 : c.corner == 1 ? 8 : 16) : nullptr;
}

void second_classification() {
  PFAL_RM_CalState& c = PFAL_RM_cal;
  c.index_a = rank(PFAL_RM_HW_Measure(1), PFAL_RM_I85_SECOND_THRESH, 4);
  c.index_b = rank(PFAL_RM_HW_Measure(0), PFAL_RM_I85_SECOND_THRESH + 8, 2);
  if (c.index_a > 4) c.index_a = 4;
  if (c.index_b > 2) c.index_b = 2;
  c.selector_a = byte_of(85, PFAL_RM_I85_SELECTOR_A + c.index_a);
  c.selector_b = byte_of(85, PFAL_RM_I85_SELECTOR_B + c.index_b);
}

void regulator_check() {
  PFAL_RM_CalState& c = PFAL_RM_cal;
  PFAL_RM_HW_SetReg474();
  auto settled = [](void*) { return PFAL_RM_HW_RegRead(474) < 128; };
  // A timeout is counted and reported but does not end the check; the fields below are still
  // derived, and regulator_ok comes from a fresh read.
  if (!hw_wait_polls(settled, nullptr, 1, PFAL_RM_REGULATOR_POLLS - 1)) {
    ++c.faults;
    PFAL_DBG_Fault(kFile, __LINE__);
  }
  const uint8_t r482 = rd(482), r481 = rd(481);
  // With r482 = 0x53, bits 4-6 are 5 and give 0x82 | 0x28 = 0xAA; bits 0-1 are 3 and give 0x81 |
  // 0x18 = 0x99.
  c.regulator[0] = static_cast<uint8_t>(0x82 | ((r482 >> 4) & 7) * 8);
  c.regulator[1] = static_cast<uint8_t>(0x81 | (r482 & 3) << 3);
  c.regulator[2] = (r481 & 0x10) ? 0x88 : 0x80;
  c.regulator_ok = rd(474) < 128;
}

void common_end() {
  PFAL_RM_HW_WriteTrimRegs();
  for (uint16_t i = 0; i < 8; ++i) wr(static_cast<uint16_t>(565 + i), PFAL_RM_cal.saved_565[i]);
}

// Apply the band's triplet and the half band's pair; indices outside the item's
// tables are skipped.
void apply_band() {
  PFAL_RM_CalState& c = PFAL_RM_cal;
  // Triplets are stored from the highest band down: band 0 reads item bytes 41-43, band 9 bytes
  // 14-16. A forced band of 10 to 15 makes t negative and writes nothing.
  const int32_t t = 27 - 3 * static_cast<int32_t>(c.band);
  if (t >= 0 && t + 2 < 30) {
    const uint8_t a = byte_of(86, 14 + t), b = byte_of(86, 15 + t);
    const uint8_t d = static_cast<uint8_t>(byte_of(86, 16 + t) + 4 * byte_of(36, 11));
    wr(362, a);
    wr(363, b);
    wr(564, d);
    keep_saved(362, a);
    keep_saved(363, b);
    keep_saved(564, d);
  }
  // Also stored in reverse, two bytes for each of 5 half bands x 5 x 3 selector values. Half band
  // 1 with selectors 2 and 1 gives 148 - 44 = 104, so bytes 148 and 149.
  const int32_t j = 148 - (30 * c.half_band + 6 * c.selector_a + 2 * c.selector_b);
  if (j >= 0 && j + 1 < 150) {
    wr(360, byte_of(86, 44 + j));
    wr(361, byte_of(86, 45 + j));
  }
}

}  // namespace

// x is a new reading and y the previous result, already times 8; a / n is the weight of the old
// value. x = 40, y = 400, a = 3, n = 4 give 1520 / 4 = 380, that is 47.5. With n = 0 there is no
// smoothing and no division.
uint16_t PFAL_RM_HW_TempFilter(int32_t x, int32_t y, int32_t a, int32_t n) {
  if (n == 0) return static_cast<uint16_t>(8 * x);
  return static_cast<uint16_t>((8 * x * n + a * y - 8 * a * x) / n);
}

int32_t PFAL_RM_HW_MeasureEngine(void) {
  wr(686, 1);
  auto done = [](void*) { return (PFAL_RM_HW_RegRead(690) & 1) != 0; };
  if (!hw_wait_polls(done, nullptr, 10, PFAL_RM_MEASURE_POLLS - 1)) {
    ++PFAL_RM_cal.faults;
    PFAL_DBG_Fault(kFile, __LINE__);
    return INT32_MIN;
  }
  uint32_t u = static_cast<uint32_t>(rd(687)) << 16 | static_cast<uint32_t>(rd(688)) << 8 | rd(689);
  // Extends the sign from 24 to 32 bits: 0xFFFFFE becomes -2. No 24-bit result can equal
  // INT32_MIN, which leaves that value free to mark a timeout.
  if (u & 0x800000) u |= 0xFF000000u;
  return static_cast<int32_t>(u);
}

// Failed measurements are passed over, ties keep the earlier value, and if nothing succeeds the
// result is `first`. The register is left at the last value tried, so the caller must write the
// result itself.
uint8_t PFAL_RM_HW_SweepSearch(uint16_t reg, uint8_t first, uint8_t last, uint8_t step) {
  uint8_t best = first;
  int32_t best_m = INT32_MAX;
  if (!step) step = 1;
  // The counter is wider than the register: with last = 255 an 8-bit one would wrap and never end.
  // A step of 0 is raised to 1 for the same reason.
  for (uint32_t v = first; v <= last; v += step) {
    wr(reg, static_cast<uint8_t>(v));
    const int32_t m = PFAL_RM_HW_MeasureEngine();
    if (m != INT32_MIN && m < best_m) {
      best_m = m;
      best = static_cast<uint8_t>(v);
    }
  }
  return best;
}

namespace {
// The hardware tone generator on, then off.
void tone(bool on) {
  if (on) {
    out_dword(0xFB3FF030, 2);
    out_dword(0xFB3FF034, 4999);
    out_dword(0xFB3FF02C, 4119);
    out_dword(0xFB3FF0A0, 8);
  } else {
    out_dword(0xFB3FF0A0, 0);
  }
}
}  // namespace

void PFAL_RM_HW_SweepCalibration(void) {
  const uint16_t mask = u16_of(85, PFAL_RM_I85_STEP_MASK);
  const uint8_t first = byte_of(85, PFAL_RM_I85_SWEEP_FIRST), last = byte_of(85, PFAL_RM_I85_SWEEP_LAST);
  const uint8_t step = byte_of(85, PFAL_RM_I85_SWEEP_STEP);
  const uint8_t kept577 = rd(577), kept578 = rd(578);
  tone(true);
  for (uint16_t k = 0; k < 16; ++k) {
    if (!(mask & 1u << k)) continue;
    // 577 is settled first and holds its best value while 578 is searched. Step k stores the pair
    // in 700 + 2k and 701 + 2k, so step 3 fills 706 and 707.
    wr(577, PFAL_RM_HW_SweepSearch(577, first, last, step));
    wr(578, PFAL_RM_HW_SweepSearch(578, first, last, step));
    wr(static_cast<uint16_t>(700 + 2 * k), rd(577));
    wr(static_cast<uint16_t>(701 + 2 * k), rd(578));
  }
  tone(false);
  PFAL_RM_CalState& c = PFAL_RM_cal;
  // save_registers ran before the sweep, so the words are read again; otherwise a wake would
  // restore the values from before it.
  for (uint32_t w = 0; w < 8; ++w) {
    uint32_t v = 0;
    for (uint32_t b = 0; b < 4; ++b) v |= static_cast<uint32_t>(rd(static_cast<uint16_t>(700 + 4 * w + b))) << (8 * b);
    c.saved_words[w] = v;
  }
  wr(577, kept577);
  wr(578, kept578);
}

void PFAL_RM_HW_Calibrate(uint32_t reason) {
  if (reason == 2) {
    restore_registers();
    PFAL_RM_HW_ServiceRadio();
    common_end();
    return;
  }
  PFAL_LC_ResetClockState();
  out_dword(0xFB3401A0, 0xFF);
  save_registers();
  wr(603, rd(603));
  wr(604, rd(604));
  DALSYS_BusyWait(500);
  const uint32_t en = enables();
  if (en & PFAL_RM_CAL_PROCESS) process_classification();
  if (en & PFAL_RM_CAL_SECOND) second_classification();
  // The sweep runs only at start. On other full runs registers 700-731 keep what they hold, which
  // save_registers has just recorded.
  if ((en & PFAL_RM_CAL_SWEEP) && reason == 0) PFAL_RM_HW_SweepCalibration();
  if (en & PFAL_RM_CAL_REGULATOR) regulator_check();
  DALSYS_BusyWait(500);
  // Drops any outstanding temperature request, so PFAL_RM_HW_ServiceRadio ignores a ready reading
  // until it has asked for a new one.
  PFAL_RM_cal.pending = 0;
  if (byte_of(85, PFAL_RM_I85_FLAGS) & 2) PFAL_RM_cal.reg112 = rd(112);
  common_end();
}

void PFAL_RM_HW_ServiceRadio(void) {
  PFAL_RM_CalState& c = PFAL_RM_cal;
  const uint8_t* i86 = BT_CFG_Item(86);
  if (!i86 || !(i86[0] & 1)) return;
  // Bit 7 fixes the band without measuring: 0xB6 means band 6 and half band 3.
  if (i86[1] & 0x80) {
    c.band = i86[1] & 0x0F;
    c.half_band = (i86[1] >> 4) & 7;
    apply_band();
    return;
  }
  const uint32_t now = SYS_DB_GetNativeClock() & kClockMask;
  const uint32_t period = PFAL_RM_TICKS_PER_SECOND * i86[2];
  if ((rd(352) & 1) && c.pending) {
    c.pending = 0;
    const uint8_t t = rd(353);
    const int32_t x = static_cast<int32_t>(t) + c.temp_offset;
    if (!c.started) {
      c.filtered = static_cast<uint16_t>(x * 8);
      c.started = 1;
    } else {
      c.filtered = PFAL_RM_HW_TempFilter(x, c.filtered, i86[3], i86[4]);
    }
    c.raw = t;
    c.next_time = (now + period) & kClockMask;
    c.temp_code = static_cast<uint8_t>((c.filtered + 4) >> 3);
    uint8_t band = 0;
    // Nine thresholds in bytes 5-13 give bands 0-9, matching the ten triplets, and half bands 0-4,
    // matching the five groups in apply_band.
    for (uint32_t i = 13; i >= 5; --i)
      if (i86[i] <= c.temp_code) ++band;
    c.band = band;
    c.half_band = band / 2;
    wr(351, 0);
    // Clears the ready bit, so that this reading is not taken as the answer to the next request.
    wr(352, rd(352) & 0xFE);
    apply_band();
    return;
  }
  // The clock wraps at 28 bits, so times are compared by masked difference: now = 5 and next_time
  // = 0x0FFFFFFE differ by 7, which counts as past.
  const bool past = ((now - c.next_time) & kClockMask) < kHalfRange;
  const uint32_t ahead = (c.next_time - now) & kClockMask;
  // A due time more than one period ahead cannot come from the current clock and period, so it
  // triggers a reading at once. next_time moves only when a reading is taken, so the request is
  // repeated on later calls until then.
  if (!c.started || past || (ahead < kHalfRange && ahead > period)) {
    c.pending = 1;
    wr(351, 4);
  }
}

// --- Correlator thresholds -----------------------------------------------------------

int32_t PFAL_RM_HW_RoundShift(int32_t x, uint8_t s) {
  if (s == 0) return x;
  // Widened to 64 bits so that adding the half cannot overflow near INT32_MAX. Halves round
  // upward: 5 shifted by 1 gives 3, -5 gives -2.
  return static_cast<int32_t>((static_cast<int64_t>(x) + (int64_t{1} << (s - 1))) >> s);
}

namespace {
int64_t rs(int64_t x, uint32_t s) { return s ? (x + (int64_t{1} << (s - 1))) >> s : x; }
}  // namespace

uint32_t PFAL_RM_HW_CorrThreshold(const uint8_t* word, uint32_t bits, const uint8_t* params, uint32_t configured,
                                  uint32_t kind) {
  if (!word || bits == 0 || bits > 64) return configured & 0x3F000000u;
  int64_t P[7] = {};
  if (params)
    for (uint32_t i = 0; i < 7; ++i) P[i] = static_cast<int32_t>(u32_at(params + 4 * i));
  uint8_t b[66];
  for (uint32_t i = 1; i <= bits; ++i) b[i] = (word[(i - 1) / 8] >> ((i - 1) % 8)) & 1;
  // Each end gets an imagined neighbour opposite to the edge bit, so the loop can treat the first
  // and last bits like the others.
  b[0] = static_cast<uint8_t>(1 - b[1]);
  b[bits + 1] = static_cast<uint8_t>(1 - b[bits]);
  int64_t A[4] = {};
  for (uint32_t i = 1; i <= bits; ++i) {
    const uint32_t s = b[i - 1] + b[i + 1];
    if (s == 0) {
      A[0] += P[0], A[1] -= P[2], A[2] += P[1], A[3] -= P[3];
    } else if (s == 1) {
      A[0] += 0x1000000, A[2] += 0x1000000;
    } else {
      A[0] += P[0], A[1] += P[2], A[2] += P[1], A[3] += P[3];
    }
  }
  auto sq = [](int64_t v) { return rs(v, 16) * rs(v, 16); };
  // The pair with the smaller squared magnitude is used, and the first one on a tie.
  const bool second = sq(A[0]) + sq(A[1]) > sq(A[2]) + sq(A[3]);
  const int64_t x = second ? A[2] : A[0], y = second ? A[3] : A[1];
  const int64_t mag = sq(x) + sq(y);
  // Distance from a full-scale magnitude, scaled alike for each kind. For kind 0, 64 bits adding
  // 0x1000000 each sum to 0x40000000; rounded by 16 and squared that is 0x10000000, so u = 0.
  const int64_t u = kind == 0 ? 0x10000000 - mag : kind == 1 ? 4 * (0x4000000 - mag) : 8 * (0x2000000 - mag);
  const int64_t c = rs(u, 2), e = rs(u, 16) * rs(u, 16);
  // Third-order series for a square root, 1 - v/2 - v²/8 - v³/16 with v = u / 2^28 and 0x400000 as
  // one. For v = 1/4 it gives 3633152, about 0.866 of full scale. The next lines scale the root
  // back for kinds 1 and 2.
  int64_t m = 0x400000 - rs(c, 5) - rs(e, 5) - rs(c, 16) * rs(e, 16);
  if (kind == 1) m = rs(m, 1);
  else if (kind == 2) m = 362 * rs(m, 10);
  const int64_t t = rs(m - rs(P[4] * P[5], 6) * P[6], 8);
  // With m = 0x400000 and nothing subtracted, t is 0x4000 and the threshold 0x40000, within the 19
  // bits kept below.
  const int64_t threshold = rs(t * t, 10);
  return (static_cast<uint32_t>(threshold) & 0x7FFFF) | (configured & 0x3F000000u);
}

// Without item 60 the parameters and the configured word count as zero, and a threshold is still
// computed.
void PFAL_RM_HW_BrCorrThreshold(SYS_AccessCode* r, uint32_t bits) {
  if (!r) return;
  const uint8_t* i60 = BT_CFG_Item(BT_CFG_ITEM_CORRELATOR);
  r->threshold = PFAL_RM_HW_CorrThreshold(r->sync_word, bits, i60 ? i60 + 12 : nullptr, i60 ? u32_at(i60) : 0, 0);
  r->marker = 90;
}

void PFAL_RM_HW_LeCorrThreshold(SYS_LeSyncContext* ctx, uint32_t bits) {
  if (!ctx) return;
  const uint8_t* i60 = BT_CFG_Item(BT_CFG_ITEM_CORRELATOR);
  uint8_t aa[4];
  // Splits the address low byte first, so its bit 0 is the first bit of the word. Only four bytes
  // exist, hence the limit of 32 bits.
  for (uint32_t i = 0; i < 4; ++i) aa[i] = static_cast<uint8_t>(ctx->access_address >> (8 * i));
  ctx->threshold = PFAL_RM_HW_CorrThreshold(aa, bits > 32 ? 32 : bits, i60 ? i60 + 40 : nullptr,
                                            i60 ? u32_at(i60 + 8) : 0, 1);
  ctx->threshold_param = 40;
  ctx->marker = 90;
}

// Parameters and configured word come from the record, not item 60, so the caller must fill them
// in first; null `params` count as zeros.
void PFAL_RM_HW_AntCorrThreshold(PFAL_RM_AntSync* r, uint32_t bits) {
  if (!r) return;
  r->threshold = PFAL_RM_HW_CorrThreshold(r->sync_word, bits, r->params, r->configured, 2);
  r->param = r->config_byte;
  r->marker = 16;
}
