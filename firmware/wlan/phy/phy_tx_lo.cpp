// TX LO calibration and the TX IQ correction tables: the LO correction pair of
// each TX gain index found by a 2-D search on the leakage seen through the
// envelope detector and the calibration capture, the IQ correction writers and
// readers (main table and housekeeping taps), and their cache copies.
#include <cstring>

#include "hal_context.h"
#include "hal_phy.h"
#include "phy_cal.h"
#include "selvarn_ctrl.h"
#include "wlan_log.h"
#include "wlan_pal.h"

namespace {

constexpr const char* kLogSource = "phyTxLo";
constexpr uint32_t kLoTable = 0xfb015800, kIqTable = 0xfb018800, kEntryBytes = 32;
constexpr uint32_t kHkTaps[6] = {0xfb001408, 0xfb00140c, 0xfb001410, 0xfb001414, 0xfb001418, 0xfb00141c};
constexpr int32_t kGiveUp = 39;  // invalid captures a search tolerates
constexpr uint32_t kSearchPasses = 256;

int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

uint8_t* lo_set() {
  const bool second = !gNvDownloadedAtColdBoot && phyCal_GetXpaFlag();
  return calTable[phyCal_GetBand()] + (second ? phy_cal::kTxLoXpa : phy_cal::kTxLo);
}

void put16(uint8_t* p, int32_t v) {
  const int16_t s = static_cast<int16_t>(v);
  std::memcpy(p, &s, 2);
}

int32_t measure(uint32_t mode) {
  if (mode == 2) return phyTxLoMeasure(static_cast<int32_t>(phyTxCalState.curTone) / 4);
  phyRegWrite(0xfb008000, mode);
  phyRegWrite(0xfb008004, 1);
  palSleepUsNoYield(50);
  return static_cast<int32_t>(phyRegRead(0xfb00802c));
}

int32_t probe(uint32_t gain, int32_t i, int32_t q, uint32_t mode) {
  phyTxLoSetCorrection(gain, static_cast<uint32_t>(clamp(i, 0, 0x7fffffff)), static_cast<uint32_t>(clamp(q, 0, 0x7fffffff)));
  phyCal_SetTxGain(gain, 0);
  return measure(mode);
}

bool gave_up() { return phyCalBw.invalidCaptures > kGiveUp; }

}  // namespace

void phyTxLoSetCorrection(uint32_t gainIdx, uint32_t i, uint32_t q) {
  if (gainIdx >= phy_cal::kTxLoEntries) return;
  const uint32_t base = kLoTable + gainIdx * kEntryBytes;
  i = i > 255 ? 255 : i;
  q = q > 255 ? 255 : q;
  phyRegField(base, 15, 12, (rfSynthShadow & (1u << 8)) ? 10 : 0);
  phyRegWrite(base + 4, i | q << 8);
  for (uint32_t w = 2; w < 8; ++w) phyRegWrite(base + 4 * w, phyRegRead(base + 4 * w));
}

void phyTxLoGetCorrection(uint8_t out[2], uint32_t gainIdx) {
  const uint32_t v = phyRegRead(kLoTable + (gainIdx % phy_cal::kTxLoEntries) * kEntryBytes + 4);
  out[0] = static_cast<uint8_t>(v);
  out[1] = static_cast<uint8_t>(v >> 8);
}

void phyTxLoSaveToCache(void) {
  uint8_t* set = lo_set();
  for (uint32_t k = 0; k < phy_cal::kTxLoEntries; ++k) phyTxLoGetCorrection(set + 2 * k, k);
}

int32_t phyTxLoMeasure(int32_t tone) {
  bool done = false;
  for (uint32_t n = 0; n < 4 && !done; ++n) {
    if (n) palSleepUsNoYield(500);
    done = phyCal_CaptureTrigger() != 0;
  }
  int32_t samples[PHY_CAL_FFT_POINTS];
  phyCal_ReadCapture(samples);
  tPhyCplx in[PHY_CAL_FFT_POINTS], out[PHY_CAL_FFT_POINTS];
  int32_t peak = 0;
  for (uint32_t k = 0; k < PHY_CAL_FFT_POINTS; ++k) {
    in[k] = {samples[k] >> 2, 0};
    const int32_t m = samples[k] < 0 ? -samples[k] : samples[k];
    peak = m > peak ? m : peak;
  }
  const uint32_t threshold = phyRegRead(0xfb00142c) & 0xffff;
  if (phyRegRead(0xfb00143c) < threshold || peak >= static_cast<int32_t>(((4 * threshold + 1) * 511) >> 4)) {
    ++phyCalBw.invalidCaptures;
    return -1;
  }
  phyCal_HwFft(in, out, 0);
  const tPhyCplx& b = out[static_cast<uint32_t>(tone + 32) & 63];
  return b.i * b.i + b.q * b.q;
}

void phyTxLoSearch(uint8_t out[2], uint32_t gain, uint32_t i0, uint32_t q0, uint32_t mode) {
  int32_t i = static_cast<int32_t>(i0), q = static_cast<int32_t>(q0);
  int32_t m0 = probe(gain, i, q, mode);
  int32_t sI = 16, sQ = 16, dI = 1, dQ = 1;
  int32_t bestI = i, bestQ = q, best = m0;
  bool haveBest = m0 >= 0;
  auto halve = [](int32_t s) { return s > 1 ? s / 2 : 1; };
  for (uint32_t r = 0; r < kSearchPasses && !gave_up(); ++r) {
    const int32_t mI = probe(gain, i + sI * dI, q, mode);
    const int32_t mQ = probe(gain, i, q + sQ * dQ, mode);
    if (gave_up()) break;
    int32_t ni = i, nq = q;
    const bool vI = mI >= 0, vQ = mQ >= 0;
    // The coordinate whose probe gained moves; the other turns round.
    if (vI && mI < m0 && (!vQ || mQ > m0)) {
      dQ = -dQ;
      if (r) sQ = halve(sQ);
      ni = i + sI * dI;
    } else if (vQ && mQ < m0 && (!vI || mI > m0)) {
      dI = -dI;
      if (r) sI = halve(sI);
      nq = q + sQ * dQ;
    } else {
      if ((!vI && !vQ) || ((vI ? mI : mQ) > m0 && (vQ ? mQ : mI) > m0)) {
        dI = -dI, dQ = -dQ;
        if (r) sI = halve(sI), sQ = halve(sQ);
      }
      ni = i + sI * dI, nq = q + sQ * dQ;
    }
    if (ni < 0 || ni > 255) ni = clamp(ni, 0, 255), sI = halve(sI);
    if (nq < 0 || nq > 255) nq = clamp(nq, 0, 255), sQ = halve(sQ);
    const int32_t m = probe(gain, ni, nq, mode);
    if (m >= 0) {
      if (!haveBest || m < best) bestI = ni, bestQ = nq, best = m, haveBest = true;
      m0 = m, i = ni, q = nq;
    }
    if (sI == 1 && sQ == 1) break;
  }
  // The best point once more before it is taken.
  probe(gain, bestI, bestQ, mode);
  const bool ok = phyCalBw.invalidCaptures < kGiveUp + 1;
  out[0] = static_cast<uint8_t>(ok ? bestI : 127);
  out[1] = static_cast<uint8_t>(ok ? bestQ : 127);
}

void phyTxLoCal(const uint8_t* list, uint32_t fillOthers, uint32_t useEnvDet) {
  phyCal_SetCalMode(0);
  const bool agcWasZero = agcRead(RWLAN_AGC_AGC_RESET_REG) == 0;
  phyCal_SetResetReg();
  phyCal_LoopbackOn(0);
  const uint8_t toneIdx = static_cast<uint8_t>(phyCalBw.txBwMHz / 20 - 1);
  phyCal_SetTxTone(toneIdx, static_cast<int32_t>(phyTxCalState.curTone));
  uint8_t result[phy_cal::kTxLoEntries][2];
  bool listed[phy_cal::kTxLoEntries] = {};
  for (uint32_t n = 0; n < phy_cal::kTxLoEntries && list[n] != 0xff; ++n) {
    const uint32_t g = list[n];
    if (g >= phy_cal::kTxLoEntries) continue;
    if (useEnvDet) {
      phyTxLoSetCorrection(g, 127, 127);
      phyCal_SetTxGain(g, 0);
      tPhyEnvDetSetting s;
      find_env_det_settings(&s, 0, toneIdx, 10);
      phyRegField(0xfb001430, 7, 5, 1);
    }
    phyTxLoSearch(result[g], g, 127, 127, 2);
    phyTxLoSetCorrection(g, result[g][0], result[g][1]);
    phyCalBw.invalidCaptures = 0;
    listed[g] = true;
  }
  if (fillOthers) {
    int32_t from = -1, first = -1;
    for (uint32_t g = 0; g < phy_cal::kTxLoEntries; ++g)
      if (listed[g] && first < 0) first = static_cast<int32_t>(g);
    for (uint32_t g = 0; first >= 0 && g < phy_cal::kTxLoEntries; ++g) {
      if (listed[g]) {
        from = static_cast<int32_t>(g);
        continue;
      }
      const uint8_t* r = result[from >= 0 ? from : first];
      phyTxLoSetCorrection(g, r[0], r[1]);
    }
  }
  phyTxLoSaveToCache();
  phyCal_StopTxTone();
  phyCal_LoopbackOff();
  if (agcWasZero) phyCal_PulseResetReg();
  phyCal_SetCalMode(1);
}

void phyTxLoCalOne(uint32_t gainIdx, uint32_t fillOthers) {
  // The LO table has 32 entries; the word after entry 31 is another register.
  if (gainIdx >= phy_cal::kTxLoEntries) {
    WLAN_LOG(WLAN_MODULE_HAL, 2, "phyTxLoCalOne: gain index %d refused", gainIdx);
    return;
  }
  const uint8_t list[2] = {static_cast<uint8_t>(gainIdx), 0xff};
  phyTxLoCal(list, fillOthers, 1);
}

// --- IQ correction tables -------------------------------------------------------------

void phyTxIqSetCorrection(uint32_t gainIdx, const int32_t coeffs[10], uint32_t corrMode) {
  if (corrMode == 1) {
    for (uint32_t k = 0; k < 3; ++k) {
      phyRegField(kHkTaps[k], 8, 0, static_cast<uint32_t>(phyCal_Saturate(coeffs[k], 9)) & 0x1ff);
      phyRegField(kHkTaps[3 + k], 8, 0, static_cast<uint32_t>(phyCal_Saturate(coeffs[5 + k], 9)) & 0x1ff);
    }
    return;
  }
  if (corrMode != 0 || gainIdx >= phy_cal::kTxIqEntries) return;
  const uint32_t base = kIqTable + gainIdx * kEntryBytes;
  uint32_t words[6];
  for (uint32_t w = 0; w < 6; ++w) words[w] = phyRegRead(base + 4 * w);
  int32_t stream[10];  // interleaved a0, b0, a1, b1, ...
  for (uint32_t k = 0; k < 10; ++k) stream[k] = coeffs[k % 2 ? 5 + k / 2 : k / 2];
  phyCal_PackTaps9(stream, words);
  for (uint32_t w = 0; w < 6; ++w) phyRegWrite(base + 4 * w, words[w]);
  for (uint32_t w = 6; w < 8; ++w) phyRegWrite(base + 4 * w, phyRegRead(base + 4 * w));
}

void phyTxIqGetCorrection(uint32_t gainIdx, int32_t coeffs[10], uint32_t corrMode) {
  std::memset(coeffs, 0, 10 * sizeof *coeffs);
  if (corrMode == 1) {
    for (uint32_t k = 0; k < 3; ++k) {
      coeffs[k] = phyCal_SignExtend(phyRegRead(kHkTaps[k]) & 0x1ff, 9);
      coeffs[5 + k] = phyCal_SignExtend(phyRegRead(kHkTaps[3 + k]) & 0x1ff, 9);
    }
    return;
  }
  if (corrMode != 0 || gainIdx >= phy_cal::kTxIqEntries) return;
  const uint32_t base = kIqTable + gainIdx * kEntryBytes;
  uint32_t words[6];
  for (uint32_t w = 0; w < 6; ++w) words[w] = phyRegRead(base + 4 * w);
  int32_t stream[10];
  phyCal_UnpackTaps9(words, stream);
  for (uint32_t k = 0; k < 10; ++k) coeffs[k % 2 ? 5 + k / 2 : k / 2] = stream[k];
}

void phyHkIqSet(const int32_t coeffs[10]) { phyTxIqSetCorrection(0, coeffs, 1); }
void phyHkIqGet(int32_t coeffs[10]) { phyTxIqGetCorrection(0, coeffs, 1); }

void phyHkIqSaveToCache(void) {
  int32_t c[10];
  phyHkIqGet(c);
  uint8_t* e = calTable[phyCal_GetBand()];
  for (uint32_t k = 0; k < 3; ++k) {
    put16(e + phy_cal::kHkIqA + 2 * k, c[k]);
    put16(e + phy_cal::kHkIqB + 2 * k, c[5 + k]);
  }
}

void phyTxIqSaveToCache(void) {
  uint8_t* e = calTable[phyCal_GetBand()];
  for (uint32_t g = 0; g < phy_cal::kTxIqEntries; ++g) {
    uint8_t* p = e + phy_cal::kTxIq + phy_cal::kTxIqBytes * g;
    int32_t c[10];
    phyTxIqGetCorrection(g, c, 0);
    const uint32_t base = kIqTable + g * kEntryBytes;
    const uint32_t w5 = phyRegRead(base + 20), w6 = phyRegRead(base + 24);
    put16(p + phy_cal::kTxIqField9, phyCal_SignExtend((w5 >> 10 & 0x3f) | (w6 & 7) << 6, 9));
    put16(p + phy_cal::kTxIqField6a, static_cast<int32_t>(w6 >> 3 & 0x3f));
    put16(p + phy_cal::kTxIqField6b, static_cast<int32_t>(w6 >> 9 & 0x3f));
    for (uint32_t k = 0; k < 5; ++k) {
      put16(p + phy_cal::kTxIqA + 2 * k, c[k]);
      put16(p + phy_cal::kTxIqB + 2 * k, c[5 + k]);
    }
  }
}
