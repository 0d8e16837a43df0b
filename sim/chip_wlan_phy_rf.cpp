// The RF front end of the WLAN calibrations (see chip_wlan_phy_rf.h).
#include "chip_wlan_phy_rf.h"

#include <algorithm>
#include <cmath>

#include "chip.h"
#include "chip_wlan.h"

namespace sim {

namespace {

// The AGC's DC estimate registers, I and Q, of the two AGC variants.
constexpr uint32_t kEstA[2] = {0xfb013cc4, 0xfb013cc8};
constexpr uint32_t kEstB[2] = {0xfb013cbc, 0xfb013cc0};

// Reversing twice gives the input back, so the same function maps index to slot and slot to index:
// 37 (100101) goes to 41 (101001).
uint32_t bitrev6(uint32_t x) {
  uint32_t r = 0;
  for (uint32_t b = 0; b < 6; ++b) r |= ((x >> b) & 1u) << (5 - b);
  return r;
}

// Bits above the ninth are masked off, so callers may pass a shifted stream without trimming it:
// 0x1f0 gives 496 - 512 = -16.
int32_t sign9(uint32_t v) { return static_cast<int32_t>(v & 0x1ff) - ((v & 0x100) ? 0x200 : 0); }

int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// Runs f after the handler the register already has instead of replacing it. Each call adds a
// layer, so hooking the same register twice with the same f makes its effects happen twice.
template <typename F>
void chain_write(Register& r, F f) {
  auto previous = r.on_write;
  r.on_write = [previous, f](uint32_t old_value, uint32_t written) {
    if (previous) previous(old_value, written);
    f(old_value, written);
  };
}

}  // namespace

void RfModel::fft_engine(const int32_t in_i[64], const int32_t in_q[64], int32_t out_i[64], int32_t out_q[64]) {
  const double pi = std::acos(-1.0);
  for (uint32_t j = 0; j < 64; ++j) {
    const uint32_t bin = (j + 32) & 63;  // index j holds the tone j - 32
    double re = 0, im = 0;
    for (uint32_t n = 0; n < 64; ++n) {
      // The product is reduced modulo 64 as an integer first, which keeps the angle within one
      // turn and the trigonometry accurate.
      const double a = -2 * pi * static_cast<double>(bin * n % 64) / 64;
      re += in_i[n] * std::cos(a) - in_q[n] * std::sin(a);
      im += in_i[n] * std::sin(a) + in_q[n] * std::cos(a);
    }
    const uint32_t slot = bitrev6(j);
    // Adding 0.5 before floor rounds halves upwards for negative values too (-1.5 becomes -1).
    // Even full-range 32-bit inputs stay below 2^30 after the division, so the cast fits before
    // the clamp narrows it.
    out_i[slot] = clamp(static_cast<int32_t>(std::floor(re / 256 + 0.5)), -2048, 2047);
    out_q[slot] = clamp(static_cast<int32_t>(std::floor(im / 256 + 0.5)), -2048, 2047);
  }
}

// Works from the codes and dc parameters as they stand at the call; the one-read lag belongs to
// agc_estimate_read. With gain 3, centre 100 and code 110 the result is 30.
int32_t RfModel::estimate(bool q) const {
  const uint32_t codes = chip_.memory().hw_value(kRfDcoCodes);
  const int32_t code = static_cast<int32_t>(q ? codes & 0xff : codes >> 8 & 0xff);
  return clamp(dc.gain * (code - (q ? dc.centre_q : dc.centre_i)), -512, 511);
}

int32_t RfModel::rf_dc(bool q) const {
  // Bit 5 of the field is the sign and bits 4..0 the magnitude, so 0x25 is -5 and 0x20 is another
  // zero. The product is not clamped here; the measurement result clamps the sum.
  const uint32_t field = chip_.memory().hw_value(q ? 0xfb000ab4 : 0xfb000ab0) >> 7 & 0x3f;
  const int32_t code = (field & 0x20u) ? -static_cast<int32_t>(field & 0x1f) : static_cast<int32_t>(field & 0x1f);
  return dc.rf_gain * (code - (q ? dc.rf_centre_q : dc.rf_centre_i));
}

uint32_t RfModel::agc_estimate_read(bool q, uint32_t address) {
  const bool variant_a = chip_.memory().hw_value(kWlanChipVersion) == 0x20000000;
  const uint32_t* est = variant_a ? kEstA : kEstB;
  // build() hooks both register pairs, and the chip version decides at each read which one is
  // live. The other pair answers with its stored word.
  if (address != est[q ? 1 : 0]) return chip_.memory().hw_value(address);
  if (dc.stuck) {
    if (!stuck_taken_) stuck_i_ = estimate(false), stuck_q_ = estimate(true), stuck_taken_ = true;
    return static_cast<uint32_t>(q ? stuck_q_ : stuck_i_) & 0x3ff;
  }
  bool& stale = q ? stale_q_ : stale_i_;
  const int32_t v = stale ? (q ? last_q_ : last_i_) : estimate(q);
  stale = false;
  return static_cast<uint32_t>(v) & 0x3ff;
}

// Handlers capture this, so the model has to outlive the registers' use. Call it once per chip: a
// second call would stack the write hooks and, for example, count each HDET start twice.
void RfModel::build() {
  AddressSpace& m = chip_.memory();
  chain_write(m.reg(kRfDcoCodes), [this](uint32_t old_value, uint32_t written) {
    // A write that leaves both codes as they were must not arm the lag, or the next read would
    // return an outdated estimate.
    if ((old_value & 0xffff) == (written & 0xffff)) return;
    const uint32_t now = chip_.memory().hw_value(kRfDcoCodes);
    // estimate() reads the codes from the register, so the old ones are put back just long enough
    // to compute the trailing values, then the current word is restored. Two changes without a
    // read between them leave the values of the codes before the second.
    chip_.memory().hw_set(kRfDcoCodes, old_value);
    last_i_ = estimate(false);
    last_q_ = estimate(true);
    chip_.memory().hw_set(kRfDcoCodes, now);
    stale_i_ = stale_q_ = true;
  });
  for (uint32_t a : {kEstA[0], kEstA[1], kEstB[0], kEstB[1]}) {
    const bool q = a == kEstA[1] || a == kEstB[1];
    m.reg(a).compute = [this, q, a] { return agc_estimate_read(q, a); };
  }
  // The measurement block's DC result: the branch chosen by bit 2 of 0xfb008008.
  m.reg(kRfMeasResult).compute = [this] {
    const bool q = (chip_.memory().hw_value(0xfb008008) & 4u) != 0;
    // Calls estimate() directly, so this result neither trails a code change nor obeys dc.stuck.
    // For example, an estimate of 20 plus 10 x (7 - 3) reads 60.
    return static_cast<uint32_t>(clamp(estimate(q) + rf_dc(q), -1024, 1023)) & 0x7ff;
  };
  Register& status = m.reg(kRfCaptureStatus);
  status.compute = [this] { return chip_.memory().hw_value(kRfCaptureStatus) | (hold_capture ? 0 : 0x10u); };
  // The amplitude estimate of the RX IQ loop-back.
  m.reg(0xfb008044).compute = [this] {
    // Only rxiq.enabled matters here; the loop-back mode that run_fft checks does not.
    if (!rxiq.enabled) return chip_.memory().hw_value(0xfb008044);
    int32_t cpm, ca;
    rxiq_taps(&cpm, &ca);
    return static_cast<uint32_t>(clamp(rxiq.ca0 - ca, -256, 255)) & 0x1ff;
  };
  m.reg(kRfMeasBusy).compute = [this] { return chip_.memory().hw_value(kRfMeasBusy) | (hold_engine ? 0 : 0xc000u); };
  // The transform completes inside the register write, so only the capture counter lags. A start
  // made while hold_engine is set is dropped, not run later.
  chain_write(m.reg(0xfb008004), [this](uint32_t, uint32_t written) {
    if ((written & 1u) && !hold_engine) run_fft();
  });
  const double pi = std::acos(-1.0);
  for (uint32_t k = 0; k < 64; ++k) {
    const uint32_t a = kRfCapture + 4 * k;
    // Samples are computed at each read from the codes and gain programmed at that moment, so no
    // start is needed after a change. The amplitudes stay below 2000 and 5000, so their sum fits
    // 16 signed bits.
    m.reg(a).compute = [this, a, k, pi] {
      if (!tone_enabled()) return chip_.memory().hw_value(a);
      if (lo.enabled && lo.invalid) return 0x7fffu;
      const double t = 2 * pi * static_cast<double>(k) / 64;
      double v = 0;
      if (lo.enabled) v += lo_amplitude() * std::cos(lo.bin * t);
      if (iq.enabled) v += iq_image() * std::cos(iq.bin * t);
      return static_cast<uint32_t>(static_cast<int32_t>(std::lround(v))) & 0xffff;
    };
  }
  m.reg(kRfCaptureCount).compute = [this] {
    return tone_enabled() ? 0xffffu : chip_.memory().hw_value(kRfCaptureCount);
  };
  // The capture counter moves a read after the start: the first look still sees the old count.
  m.reg(kRfFftCounter).compute = [this] {
    AddressSpace& mem = chip_.memory();
    // The decrement happens only while a capture is pending. write_bins sets 1: the first read
    // sees 1 and leaves 0, the second sees 0 and steps the counter. Two starts with no read
    // between them give a single step.
    if (fft_pending_ && fft_quiet_reads_-- == 0) {
      mem.hw_set(kRfFftCounter, mem.hw_value(kRfFftCounter) + 1);
      fft_pending_ = false;
    }
    return mem.hw_value(kRfFftCounter);
  };
  // The level of bit 15 counts, not its edge, so every write with it set is a new start. Code 0xd5
  // with rcal 3 and scal 1 is cut to 0x55, 1 and 1, giving 0x1d5.
  chain_write(m.reg(0xfb000e34), [this](uint32_t, uint32_t written) {
    if (!(written & 0x8000u)) return;
    ++hdet.starts;
    chip_.memory().hw_set(0xfb000e50, (hdet.code & 0x7f) | (hdet.rcal & 1) << 7 | (hdet.scal & 1) << 8);
  });
  m.reg(0xfb000e34).compute = [this] {
    ++hdet.ctrl_reads;
    const uint32_t v = chip_.memory().hw_value(0xfb000e34);
    return hdet.hold_busy ? v & ~0x8000u : v;
  };
  // The RX filter model takes precedence when both models are enabled.
  chain_write(m.reg(0xfb004010), [this](uint32_t, uint32_t written) {
    if ((written & 1u) && adc.enabled) run_adc_capture();
    else if ((written & 1u) && pa.enabled) run_pa_capture();
  });
  chain_write(m.reg(0xfb000000), [this](uint32_t old_value, uint32_t written) {
    // Only a rising bit 9 counts as a tuning. The final phase is never popped because pa_output
    // reads front() unconditionally; a test that replaces the list must leave at least one entry.
    if (!pa.enabled || (old_value & 0x200u) || !(written & 0x200u)) return;
    ++pa.tunes;
    if (pa.loop_phase_deg.size() > 1) pa.loop_phase_deg.pop_front();
  });
  for (uint32_t k = 0; k < 256; ++k)
    chain_write(m.reg(0xfb001800 + 8 * k), [this, k](uint32_t, uint32_t) { tone_written_ = std::max(tone_written_, k + 1); });
  chain_write(m.reg(0xfb001420), [this](uint32_t, uint32_t written) {
    // A set-up with no new entries keeps the previous length. Clearing the mark afterwards lets a
    // shorter waveform follow a longer one.
    if (!(written & 0x2000u) || tone_written_ == 0) return;
    pa.playback = tone_written_;
    tone_written_ = 0;
  });
  m.reg(0xfb010034).compute = [this] {
    AddressSpace& mem = chip_.memory();
    return pa.enabled && (mem.hw_value(0xfb004058) & 1u) ? pa.sensed : mem.hw_value(0xfb010034);
  };
  // Any written value starts a conversion. With an empty queue the value register keeps what it
  // holds.
  chain_write(m.reg(kRfHkadcStart), [this](uint32_t, uint32_t) {
    if (hkadc.empty()) return;
    chip_.memory().hw_set(kRfHkadcValue, hkadc.front());
    if (hkadc.size() > 1) hkadc.pop_front();
  });
}

double RfModel::lo_amplitude() const {
  AddressSpace& m = chip_.memory();
  const uint32_t gain = m.hw_value(0xfb010000) >> 6 & 31;
  const uint32_t codes = m.hw_value(0xfb015804 + 32 * gain);
  const double di = static_cast<double>(codes & 0xff) - lo.i0[gain];
  const double dq = static_cast<double>(codes >> 8 & 0xff) - lo.q0[gain];
  const double d = std::sqrt(di * di + dq * dq);
  // Zero at the minimum, 1000 at a distance of 8, and approaching 2000 far away, so a search
  // always sees a slope without overflow.
  return 2000 * d / (d + 8);
}

double RfModel::iq_image() const {
  AddressSpace& m = chip_.memory();
  int32_t a, b, a0, b0;
  if (iq.housekeeping) {
    a = sign9(m.hw_value(0xfb00140c)), b = sign9(m.hw_value(0xfb001418));
    a0 = iq.hk_a0, b0 = iq.hk_b0;
  } else {
    // Entry words hold the interleaved taps a0, b0, a1, b1, a2, b2, ...: a2 at
    // stream bits 36..44, b2 at 45..53.
    const uint32_t gain = (m.hw_value(0xfb010000) >> 6 & 31) % 24;
    const uint32_t base = 0xfb018800 + 32 * gain;
    uint64_t stream = 0;
    // Each word supplies 16 stream bits, so b2 at bits 45..53 spans words 2 and 3 and has to be
    // joined before it is extracted.
    for (uint32_t w = 0; w < 4; ++w) stream |= static_cast<uint64_t>(m.hw_value(base + 4 * w) & 0xffff) << (16 * w);
    a = sign9(static_cast<uint32_t>(stream >> 36)), b = sign9(static_cast<uint32_t>(stream >> 45));
    a0 = iq.a0[gain], b0 = iq.b0[gain];
  }
  const double d = std::hypot(a - a0, b - b0);
  return 5000 * d / (d + 50);
}

void RfModel::run_fft() {
  AddressSpace& m = chip_.memory();
  int32_t in_i[64], in_q[64], out_i[64], out_q[64];
  for (uint32_t k = 0; k < 64; ++k) {
    in_i[k] = static_cast<int32_t>(m.hw_value(kRfFftInput + 8 * k));
    in_q[k] = static_cast<int32_t>(m.hw_value(kRfFftInput + 8 * k + 4));
  }
  // In loop-back the bins are synthesised and the inputs just read go unused.
  if (rxiq_loopback()) {
    int32_t cpm, ca;
    rxiq_taps(&cpm, &ca);
    const int32_t sign = (m.hw_value(0xfb001404) & 0x8000u) ? -1 : 1;
    // Integer division truncates towards zero: ca0 - ca = 4 with signal 2000 gives 15 + 1 = 16,
    // and cpm - cpm0 = 8 gives 31.
    const int32_t img_i = (rxiq.ca0 - ca) * rxiq.signal / 512 + 1, img_q = (cpm - rxiq.cpm0) * rxiq.signal / 512;
    for (uint32_t j = 0; j < 64; ++j) out_i[j] = out_q[j] = 0;
    // Stopping at 31 keeps both 32 + k and 32 - k within 1..63; indices 0 and 32 stay zero. The
    // signal itself is not clamped, so it must fit 12 signed bits.
    for (int32_t k = 1; k < 32; ++k) {
      const uint32_t at = bitrev6(static_cast<uint32_t>(32 + sign * k)), mirror = bitrev6(static_cast<uint32_t>(32 - sign * k));
      out_i[at] = rxiq.signal;
      out_i[mirror] = clamp(img_i, -2048, 2047);
      out_q[mirror] = clamp(img_q, -2048, 2047);
    }
  } else {
    fft_engine(in_i, in_q, out_i, out_q);
  }
  write_bins(out_i, out_q);
}

void RfModel::run_adc_capture() {
  AddressSpace& m = chip_.memory();
  const double da = static_cast<double>(m.hw_value(0xfb000904) >> 4 & 0xf) - adc.a0;
  const double db = static_cast<double>(m.hw_value(0xfb000910) >> 3 & 0x1f) - adc.b0;
  const double d = std::hypot(da, db);
  // Falls linearly: peak 200, width 40 and d = 5 give 175. At or beyond the width the tone is
  // zero, and a width of 0 never reaches the division.
  const double amp = adc.peak * (d < adc.width ? 1 - d / adc.width : 0);
  const bool offset = (m.hw_value(0xfb00402c) & 1u) == 0;
  double burst = 0;
  // Each capture consumes one queued burst, even if the filter codes leave no tone.
  if (!adc.interferer.empty()) {
    burst = adc.interferer.front();
    adc.interferer.pop_front();
  }
  const double pi = std::acos(-1.0);
  for (uint32_t k = 0; k < 1024; ++k) {
    const double ph = 2 * pi * 4 * static_cast<double>(k % 64) / 64, pb = 3 * ph;
    int32_t i = static_cast<int32_t>(std::lround(amp * std::cos(ph) + burst * std::cos(pb)));
    int32_t q = static_cast<int32_t>(std::lround(amp * std::sin(ph) + burst * std::sin(pb)));
    if (offset) i += 1024, q += 1024;
    const uint32_t ui = static_cast<uint32_t>(i) & 0x7ff, uq = static_cast<uint32_t>(q) & 0x7ff;
    // An 11-bit component pair is split over two 16-bit words: Q's low five bits sit above I, its
    // upper six go to the second word.
    m.hw_set(0xfb006000 + 8 * k, ui | (uq & 0x1f) << 11);
    m.hw_set(0xfb006004 + 8 * k, uq >> 5);
  }
  m.hw_set(0xfb004074, 0x400);
}

void RfModel::pa_output(double i, double q, bool dpd, double* out_i, double* out_q) const {
  AddressSpace& m = chip_.memory();
  const double pi = std::acos(-1.0);
  if (dpd) {
    // The hardware works on 12-bit samples: the entry whose edge the half magnitude has
    // passed, its gain (Q9) and phase (4096 a turn) moved along their slopes.
    const double X = 4 * i, Y = 4 * q;
    const int32_t r = clamp(static_cast<int32_t>(std::hypot(X, Y) / 2), 0, 4095);
    auto field = [&m](uint32_t k, uint32_t f) {
      uint64_t bits = 0;
      for (uint32_t w = 0; w < 4; ++w) bits |= static_cast<uint64_t>(m.hw_value(0xfb019000 + 16 * k + 4 * w) & 0xffff) << (16 * w);
      return static_cast<uint32_t>(bits >> (12 * f)) & 0xfffu;
    };
    auto sign12 = [](uint32_t v) { return static_cast<int32_t>(v) - ((v & 0x800u) ? 0x1000 : 0); };
    // The search stops at the first edge above r, so edges must ascend. With r = 512, an edge of
    // 512 in entry 1 selects it, while 513 stays on entry 0.
    uint32_t k = 0;
    while (k < 127 && r >= static_cast<int32_t>(field(k + 1, 0))) ++k;
    const int32_t delta = r - (k == 0 ? 0 : static_cast<int32_t>(field(k, 0)));
    // The slope has five fraction bits: gain 512 with slope 32 at delta 512 becomes 512 + 512 =
    // 1024, a factor of 2.0.
    const int32_t g = clamp(static_cast<int32_t>(field(k, 1)) + ((delta * sign12(field(k, 2))) >> 5), 0, 2047);
    const int32_t ph = sign12(field(k, 3)) + ((delta * sign12(field(k, 4))) >> 5);
    const double a = 2 * pi * ph / 4096, gn = g / 512.0;
    // Both products need the original i and q, so neither may be overwritten before the second is
    // computed.
    const double ni = gn * (i * std::cos(a) - q * std::sin(a)), nq = gn * (q * std::cos(a) + i * std::sin(a));
    i = ni, q = nq;
  }
  const double u = std::hypot(i, q) / pa.in_scale;
  // With the defaults, u = 0.5 gives 900 x 0.5 / 1.0625, about 424, and the amplifier's own phase
  // turn is 10 x 0.25 / 1.25 = 2 degrees.
  const double amp = pa.gain * pa.alpha_a * u / (1 + pa.beta_a * u * u);
  const double turn = (pa.alpha_p_deg * u * u / (1 + pa.beta_p * u * u) + pa.loop_phase_deg.front()) * pi / 180;
  const double arg = std::atan2(q, i) + turn;
  *out_i = amp * std::cos(arg), *out_q = amp * std::sin(arg);
}

void RfModel::run_pa_capture() {
  AddressSpace& m = chip_.memory();
  ++pa.captures;
  const bool tone = (m.hw_value(0xfb001400) & 0x8000u) != 0;
  const bool dpd = (m.hw_value(0xfb018000) & 8u) == 0;
  // Before any playback set-up the length is 0; using 1 keeps the modulo below defined and plays
  // entry 0 alone.
  const uint32_t n = pa.playback ? pa.playback : 1;
  auto entry = [&m](uint32_t k, bool q) {
    const uint32_t v = m.hw_value(0xfb001800 + 8 * k + (q ? 4 : 0)) & 0x3ffu;
    return static_cast<double>(static_cast<int32_t>(v) - ((v & 0x200u) ? 0x400 : 0));
  };
  const bool offset = (m.hw_value(0xfb00402c) & 1u) == 0;
  for (uint32_t k = 0; k < 1024; ++k) {
    double oi = 0, oq = 0;
    if (tone) {
      // Sample 1 lies at 1.33, two thirds of entry 1 and one third of entry 2. The last entry
      // interpolates towards entry 0, so the waveform loops without a gap.
      const double pos = k * 4.0 / 3.0;
      const uint32_t k0 = static_cast<uint32_t>(pos) % n, k1 = (k0 + 1) % n;
      const double fr = pos - std::floor(pos);
      const double xi = entry(k0, false) * (1 - fr) + entry(k1, false) * fr;
      const double xq = entry(k0, true) * (1 - fr) + entry(k1, true) * fr;
      pa_output(xi, xq, dpd, &oi, &oq);
    }
    // Clamping comes before the offset, so -1024..1023 maps exactly onto 0..2047 in offset binary.
    int32_t i = clamp(static_cast<int32_t>(std::lround(oi)), -1024, 1023);
    int32_t q = clamp(static_cast<int32_t>(std::lround(oq)), -1024, 1023);
    if (offset) i += 1024, q += 1024;
    const uint32_t ui = static_cast<uint32_t>(i) & 0x7ff, uq = static_cast<uint32_t>(q) & 0x7ff;
    m.hw_set(0xfb006000 + 8 * k, ui | (uq & 0x1f) << 11);
    m.hw_set(0xfb006004 + 8 * k, uq >> 5);
  }
  m.hw_set(0xfb004074, 0x400);
}

bool RfModel::rxiq_loopback() const {
  const uint32_t mode = chip_.memory().hw_value(0xfb000400) & 0x1f;
  return rxiq.enabled && (mode == 0x13 || mode == 0x15);
}

void RfModel::rxiq_taps(int32_t* cpm, int32_t* ca) const {
  AddressSpace& m = chip_.memory();
  const uint32_t base = 0xfb009000 + 32 * (rxiq.row % 40);
  // The row is a 96-bit stream split at bit 64. The ca tap straddles the split: its lowest bit is
  // bit 63 of lo and the other eight start hi, so ca = 6 is stored as 0 in lo and 3 in hi.
  uint64_t lo = 0, hi = 0;
  for (uint32_t w = 0; w < 4; ++w) lo |= static_cast<uint64_t>(m.hw_value(base + 4 * w) & 0xffff) << (16 * w);
  for (uint32_t w = 4; w < 6; ++w) hi |= static_cast<uint64_t>(m.hw_value(base + 4 * w) & 0xffff) << (16 * (w - 4));
  *cpm = sign9(static_cast<uint32_t>(lo >> 18));
  *ca = sign9(static_cast<uint32_t>(lo >> 63 | hi << 1));
}

double RfModel::rxiq_error() const {
  int32_t cpm, ca;
  rxiq_taps(&cpm, &ca);
  return std::hypot(cpm - rxiq.cpm0, ca - rxiq.ca0);
}

void RfModel::write_bins(const int32_t out_i[64], const int32_t out_q[64]) {
  AddressSpace& m = chip_.memory();
  for (uint32_t s = 0; s < 64; ++s) {
    const uint32_t i = static_cast<uint32_t>(out_i[s]) & 0xfff, q = static_cast<uint32_t>(out_q[s]) & 0xfff;
    m.hw_set(kRfFftOutput + 8 * s, i | (q & 0xf) << 12);
    m.hw_set(kRfFftOutput + 8 * s + 4, q >> 4);
  }
  // Both the transform and the loop-back path end here, so every completed start arms the counter
  // step.
  fft_pending_ = true;
  fft_quiet_reads_ = 1;
}

}  // namespace sim
