// The calibration helpers every RF calibration shares: cache initialisers, the
// calibration and loop-back modes, the RX gain override, the tone generators, the
// capture and the baseband FFT engine, fixed-point helpers, the calibration tone
// list and the correction-filter design.
#include <cstring>

#include "hal_core.h"
#include "hal_phy.h"
#include "hw_wait.h"
#include "phy_cal.h"
#include "phy_cal_waveforms.h"
#include "wlan_log.h"
#include "wlan_pal.h"

namespace {

constexpr const char* kLogSource = "phyCalUtils";

template <typename F>
bool poll(F cond, uint32_t poll_us, uint32_t polls) {
  return hw_wait_polls([](void* p) { return (*static_cast<F*>(p))(); }, &cond, poll_us, polls);
}

bool is_rf13() { return rfGetChipVersion() == 13; }
bool rf_bit8_clear() { return (phyRegRead(0xfb000000) & (1u << 8)) == 0; }

// Waits up to 20 x 100 us for the measurement engine to run and for a new capture.
void wait_measurement(uint32_t counter_before) {
  poll([] { return (phyRegRead(0xfb008038) & 0xc000u) != 0; }, 100, 20);
  if (!poll([counter_before] { return phyRegRead(0xfb00d004) != counter_before; }, 100, 20))
    WLAN_LOG(WLAN_MODULE_HAL, 2, "\nalert cal measure did not return from busy, timeout\n");
}

}  // namespace

tPhyCalBwRecord phyCalBw = {0, 20, 20, 0, {0, 0, 0, 0}};
tPhyTxCalState phyTxCalState = {0, 0, 0, 12, 0, 0, 0};
uint8_t phyCalRecord[PHY_CAL_RECORD_BYTES];

uint32_t phyCal_GetBandFlag2(void) { return phyCal_GetBand() ? phyRfConfig.extLNA5G : phyRfConfig.extLNA2G; }

void phyTxLoInitCache(void) {
  for (auto& e : calTable) std::memset(e + phy_cal::kTxLo, 127, 4 * phy_cal::kTxLoEntries);
}

void phyRxDcoInitCache(void) {
  for (auto& e : calTable) e[phy_cal::kRxDcoI] = e[phy_cal::kRxDcoQ] = e[phy_cal::kRxDco2I] = e[phy_cal::kRxDco2Q] = 127;
}

void phyCal_SetCalMode(uint32_t leave) {
  if (leave == 0)
    phyRegRmw(0xfb000694, 0xf, 2u << 2 | 2u);
  else
    phyRegRmw(0xfb000694, 0xf, 0);
  palSleepUsNoYield(1000);
}

void phyCal_ResetAgcGain(void) {
  agcWrite(RWLAN_AGC_AGC_RESET_REG, 1);
  agcRmw(RWLAN_AGC_RC24_REG, 0xffu, 0);
  agcWrite(RWLAN_AGC_AGC_RESET_REG, 0);
}

void phyCal_SetRxGainOverride(uint32_t override, uint32_t gain) {
  const uint32_t saved = phyRegRead(0xfb015008);
  phyRegRmw(0xfb015008, 0, 1u << 2);
  const uint32_t n = agcRead(RWLAN_AGC_RC38_REG);
  for (uint32_t k = 0; k < n && k < 256; ++k) {
    agcRmw(RWLAN_AGC_RC24_REG, 0xffu, (override & 1) << 7 | (gain & 0x7f));
    agcRmw(RWLAN_AGC_RC28_REG, 0, 1);
  }
  phyRegWrite(0xfb015008, saved);
}

void phyCal_ForceRxGain(uint32_t gain) { phyCal_SetRxGainOverride(1, gain); }
void phyCal_AgcApply(void) { agcRmw(RWLAN_AGC_RC28_REG, 0, 1); }
void phyCal_AgcApplyWrite(void) { agcWrite(RWLAN_AGC_RC28_REG, 1); }

void phyCal_SetLoopbackMode(uint32_t mode) {
  phyRegWrite(0xfb000e00, 0xb3d8);
  phyRegWrite(0xfb000e04, 0xe400);
  phyRegRmw(0xfb000e08, 3u << 11, 0);
  phyRegRmw(0xfb000e0c, 1u << 4, 0);
  phyRegWrite(0xfb000d04, 0);
  if (rf_bit8_clear()) phyRegWrite(0xfb000c30, 0xfc00);
  if (mode < 2)
    phyRegField(0xfb000400, 4, 0, mode);
  else
    phyRegField(0xfb000400, 4, 0, 0x10 | (mode & 0xf));
  if (mode == 1 || mode == 2) {
    if (is_rf13()) {
      phyRegWrite(0xfb000e00, 0x7019);
      phyRegWrite(0xfb000e04, 0);
      phyRegWrite(0xfb000e08, 0x800);
    } else {
      phyRegWrite(0xfb000e00, 0x70d9);
    }
    phyRegWrite(0xfb000e04, 0xe400);
    phyRegRmw(0xfb000e08, 0, 0x1800);
    if (rf_bit8_clear())
      phyRegRmw(0xfb000e0c, 0, 1u << 4);
    else if (mode == 1)
      phyRegWrite(0xfb000d04, 0xfe00);
  } else if (mode == 3) {
    if (rf_bit8_clear())
      phyRegRmw(0xfb000e20, 0, 1u << 13);
    else
      phyRegRmw(0xfb000e10, 0, 1u << 15);
  }
}

void phyCal_LoopbackOn(uint32_t loadWaveform) {
  phyTxCalState.savedAgc04 = agcRead(RWLAN_AGC_BANDWIDTH_CONFIG_REG);
  agcWrite(RWLAN_AGC_BANDWIDTH_CONFIG_REG, 15);
  phyCal_SetLoopbackMode(1);
  phyRegWrite(0xfb008008, 0);
  phyRegWrite(0xfb00800c, 0x3ff);
  phyRegWrite(0xfb008000, 3);
  phyRegRmw(0xfb008054, 0, 1);
  phyRegField(0xfb001430, 7, 5, 1);
  phyRegRmw(0xfb001400, 1u << 14, 0);
  phyCal_HoldTxCtrl();
  phyRegRmw(0xfb016404, 0, 0x40);
  phyRegRmw(0xfb016408, 0, 0x2c);
  phyRegRmw(0xfb016008, 0, 0xd);
  phyCal_ReleaseTxCtrl();
  if (loadWaveform == 1) phyCal_LoadWaveform640(phyCalWaveform640);
  agcWrite(RWLAN_AGC_AGC_RESET_REG, 1);
}

void phyCal_LoopbackOff(void) {
  phyCal_SetLoopbackMode(0);
  phyRegRmw(0xfb013008, 0, 0x22);
  phyRegRmw(0xfb013008, 0x22, 0);
  phyRegRmw(0xfb016008, 3u << 2, 0);
  phyRegWrite(0xfb00800c, 0x3f);
  phyRegWrite(0xfb008000, 0);
  agcWrite(RWLAN_AGC_BANDWIDTH_CONFIG_REG, phyTxCalState.savedAgc04);
  phyRegRmw(0xfb008058, 1, 0);
  agcWrite(RWLAN_AGC_AGC_RESET_REG, 0);
}

void phyCal_TxGainApply(void) {
  const uint32_t saved = phyRegRead(0xfb013008);
  phyRegWrite(0xfb013008, saved | 0xa2);
  phyRegWrite(0xfb010014, 1);
  palSleepUsNoYield(5);
  phyRegWrite(0xfb013008, saved);
}

void phyCal_SetTone(int32_t t) {
  if (t & 1) return;  // only even tones exist
  uint32_t bits, word;
  if (t < 0) {
    bits = static_cast<uint32_t>(-t / 2), word = 0x80ff;
  } else if (t > 0) {
    bits = static_cast<uint32_t>(t / 2), word = 0x007f;
  } else {
    bits = 1, word = 0x0100;
  }
  phyRegField(0xfb001400, 5, 0, bits & 0x3f);
  phyRegField(0xfb001404, 15, 0, word);
  phyRegRmw(0xfb001484, 0, 1u << 11);
}

void phyCal_SetTxTone(uint32_t bwIdx, int32_t t) {
  const int32_t bw = bwIdx == 1 ? 40 : bwIdx == 2 ? 80 : 20;
  uint32_t sign = 0, amplitude, step;
  if (t < 0) {
    sign = 0x80, amplitude = 0xff, step = static_cast<uint32_t>((-t * 80 / bw) / 6);
  } else if (t == 0) {
    amplitude = 0x280, step = 2;
  } else if (t == 4) {
    sign = 0x100, amplitude = 0x27f, step = static_cast<uint32_t>(2 * (80 / bw));
  } else {
    amplitude = 0x7f, step = static_cast<uint32_t>((t * 80 / bw) / 6);
  }
  phyTxCalState.curTone = static_cast<uint32_t>(t);
  // The waveform engine's tone mode: amplitude with its sign word, and the phase step.
  phyWfmStart(0, amplitude | sign, step, sign, 1);
}

void phyCal_StopTxTone(void) {
  if (phyWfmPlaying()) phyWfmStop();
}

void phyCal_LoadWaveform640(const int16_t* table) {
  phyCal_HoldTxCtrl();
  phyRegRmw(0xfb016404, 0, 0x180);
  phyRegRmw(0xfb016400, 0, 0x200);
  const bool scale = is_rf13();
  for (uint32_t k = 0; k < PHY_CAL_WAVEFORM640_ENTRIES; ++k) {
    int32_t i = table[2 * k], q = table[2 * k + 1];
    if (scale) i = i * 7 / 10, q = q * 7 / 10;
    const uint32_t ui = static_cast<uint32_t>(i), uq = static_cast<uint32_t>(q);
    phyRegWrite(0xfb006000 + 8 * k, (ui & 0x7ff) | (uq & 0x1f) << 11);
    phyRegWrite(0xfb006004 + 8 * k, (uq >> 5 & 0x20) ? (uq >> 5 & 0x3f) | 0xffc0 : uq >> 5 & 0x3f);  // signed 6 bits
  }
  phyWfmStart(0, 0x7f, 1, 0, 1);
  palSleepUsNoYield(100);
  phyWfmStop();
  phyCal_ReleaseTxCtrl();
}

uint32_t phyCal_CaptureTrigger(void) {
  halSyncEnter();
  // Stop the capture engine around the tone, then run it again.
  phyRegRmw(0xfb015000, 1u << 6, 0x84);
  phyRegRmw(0xfb015000, 0xc4, 0);
  phyRegWrite(0xfb015008, 0xffff);
  palSleepUsNoYield(10);
  phyRegWrite(0xfb015008, 0);
  phyRegRmw(0xfb015000, 1u << 7, 0x44);
  palSleepUsNoYield(10);
  phyRegRmw(0xfb015000, 0, 0x44);
  const bool done = poll([] { return (phyRegRead(0xfb015004) & (1u << 4)) != 0; }, 10, 640);
  phyRegWrite(0xfb015008, 0xf);
  phyRegRmw(0xfb015008, 1u << 2, 0);
  halSyncLeave();
  return done ? 1 : 0;
}

void phyCal_ReadCapture(int32_t buf[PHY_CAL_FFT_POINTS]) {
  for (uint32_t k = 0; k < PHY_CAL_FFT_POINTS; ++k)
    buf[k] = phyCal_SignExtend(phyRegRead(0xfb001500 + 4 * k), 16);
}

void phyCal_CaptureStats(int32_t out[3]) {
  for (uint32_t n = 0; n < 60 && !phyCal_CaptureTrigger(); ++n) palSleepUsNoYield(40);
  int32_t buf[PHY_CAL_FFT_POINTS];
  phyCal_ReadCapture(buf);
  int32_t sum = 0, lo = buf[0], hi = buf[0];
  for (int32_t v : buf) {
    sum += v;
    lo = v < lo ? v : lo;
    hi = v > hi ? v : hi;
  }
  out[0] = sum >> 6;
  out[1] = lo;
  out[2] = hi;
}

void phyCal_HwFft(const tPhyCplx* in, tPhyCplx* out, uint32_t shift) {
  const uint32_t regs[] = {0xfb016404, 0xfb016408, 0xfb008000, 0xfb00800c, 0xfb008054, 0xfb008058, 0xfb00d000};
  uint32_t saved[7];
  for (uint32_t k = 0; k < 7; ++k) saved[k] = phyRegRead(regs[k]);
  const uint32_t savedAgc = agcRead(RWLAN_AGC_BANDWIDTH_CONFIG_REG);
  phyCal_HoldTxCtrl();
  phyRegRmw(0xfb016404, 0, 0x40);
  phyRegRmw(0xfb016408, 0, 0x2c);
  phyRegRmw(0xfb016008, 0, 0xd);
  phyRegWrite(0xfb008000, 3);
  phyRegWrite(0xfb00800c, 0x3ff);
  phyRegRmw(0xfb008054, 0, 1);
  phyRegRmw(0xfb008058, 0, 1);
  for (uint32_t k = 0; k < PHY_CAL_FFT_POINTS; ++k) {
    phyRegWrite(0xfb008800 + 8 * k, static_cast<uint32_t>(in[k].i) << shift);
    phyRegWrite(0xfb008804 + 8 * k, static_cast<uint32_t>(in[k].q) << shift);
  }
  const uint32_t before = phyRegRead(0xfb00d004);
  phyRegRmw(0xfb008004, 0, 1);
  wait_measurement(before);
  phyRegWrite(0xfb008000, 0);
  phyRegWrite(0xfb00d000, 1);
  for (uint32_t k = 0; k < PHY_CAL_FFT_POINTS; ++k) {
    const uint32_t w0 = phyRegRead(0xfb00c000 + 8 * k), w1 = phyRegRead(0xfb00c004 + 8 * k);
    out[phyCal_BitReverse6(k)] = {phyCal_SignExtend(w0 & 0xfff, 12),
                                  phyCal_SignExtend((w0 >> 12 & 0xf) | (w1 & 0xff) << 4, 12)};
  }
  for (uint32_t k = 0; k < 7; ++k) phyRegWrite(regs[k], saved[k]);
  agcWrite(RWLAN_AGC_BANDWIDTH_CONFIG_REG, savedAgc);
  phyCal_ReleaseTxCtrl();
}

uint32_t phyCal_BitReverse(uint32_t x, uint32_t n) {
  uint32_t r = 0;
  for (uint32_t b = 0; b < n; ++b) r |= ((x >> b) & 1u) << (n - 1 - b);
  return r;
}
uint32_t phyCal_BitReverse6(uint32_t x) { return phyCal_BitReverse(x, 6); }
uint32_t phyCal_ToneToFftBin(int32_t t) { return phyCal_BitReverse6(static_cast<uint32_t>(t + 32) & 63); }

int32_t phyCal_SignExtend(uint32_t x, uint32_t n) {
  const uint32_t m = n >= 32 ? 0xffffffffu : (1u << n) - 1;
  const uint32_t v = x & m;
  return n < 32 && (v >> (n - 1)) ? static_cast<int32_t>(v | ~m) : static_cast<int32_t>(v);
}

uint32_t phyCal_ClampUnsigned(int32_t x, uint32_t n) {
  const int64_t hi = (int64_t{1} << n) - 1;
  return static_cast<uint32_t>(x < 0 ? 0 : x > hi ? hi : x);
}

int32_t phyCal_Saturate(int32_t x, uint32_t n) {
  const int32_t hi = static_cast<int32_t>((1u << (n - 1)) - 1), lo = -hi - 1;
  return x < lo ? lo : x > hi ? hi : x;
}

int32_t phyCal_OrSignExtend(uint32_t x, uint32_t n) {
  if (n == 0 || n >= 32 || !((x >> (n - 1)) & 1)) return static_cast<int32_t>(x);
  return static_cast<int32_t>(x | ~((1u << n) - 1));
}

void phyCal_PackTaps9(const int32_t values[10], uint32_t words[6]) {
  for (uint32_t w = 0; w < 5; ++w) words[w] &= ~0xffffu;
  words[5] &= ~0x3ffu;
  for (uint32_t k = 0; k < 10; ++k) {
    const uint32_t v = static_cast<uint32_t>(phyCal_Saturate(values[k], 9)) & 0x1ff;
    for (uint32_t b = 0; b < 9; ++b)
      if (v >> b & 1) words[(9 * k + b) / 16] |= 1u << ((9 * k + b) % 16);
  }
}

void phyCal_UnpackTaps9(const uint32_t words[6], int32_t values[10]) {
  for (uint32_t k = 0; k < 10; ++k) {
    uint32_t v = 0;
    for (uint32_t b = 0; b < 9; ++b) v |= (words[(9 * k + b) / 16] >> ((9 * k + b) % 16) & 1u) << b;
    values[k] = phyCal_SignExtend(v, 9);
  }
}

void calUtils_compCalBwToneIdx_new(tPhyToneList* list, uint32_t mode, uint32_t sel) {
  std::memset(list, 0, sizeof *list);
  const uint32_t bw = sel <= 1 ? phyCalBw.txBwMHz : phyCalBw.rxBwMHz;
  const int32_t bins = static_cast<int32_t>(bw * 1000000u / 312500u);
  const int32_t s = bw == 80 ? 24 : bw == 40 ? 12 : bw == 20 ? 6 : 0;
  uint32_t n = 0;
  auto put = [&](uint32_t at, int32_t v) {
    if (at >= 24) {
      WLAN_LOG(WLAN_MODULE_HAL, 2, "%s: %d: Array bound exceeded!", "calUtils_compCalBwToneIdx_new", __LINE__);
      return;
    }
    list->tones[at] = v;
  };
  if (mode == 0 || mode == 1) {
    if (s == 0) return;  // no step for this bandwidth: the zeroed record
    const int32_t half = bins / 2 / s;
    if (mode == 0) {
      n = static_cast<uint32_t>(2 * half + 1);
      const int32_t m = half;  // the middle index
      for (int32_t k = 0; k < static_cast<int32_t>(n); ++k) {
        const int32_t d = k - m;  // steps from the middle; the middle holds 4
        put(static_cast<uint32_t>(k), d == 0 ? 4 : d * s);
      }
    } else {
      n = static_cast<uint32_t>(half + 2);
      put(0, -s);
      put(1, 4);
      for (uint32_t k = 2; k < n; ++k) put(k, s * static_cast<int32_t>(k - 1));
    }
  } else if (mode == 2) {
    const int32_t k = static_cast<int32_t>(bw * 1000000u / 20000000u);
    if (phyRfConfig.oneToneCal) {
      n = 1;
      put(0, 12 * k);
    } else {
      n = 2;
      put(0, -12 * k);
      put(1, 12 * k);
    }
  } else {
    return;
  }
  list->bwMHz = static_cast<uint16_t>(bw);
  list->count = static_cast<uint16_t>(n);
}

void calUtils_compQcor(tPhyQcorOut* out, const tPhyCplx* imb, uint32_t numTaps, const tPhyToneList* list,
                       uint32_t tapMode, uint32_t designMode) {
  std::memset(out, 0, sizeof *out);
  const uint32_t taps = tapMode == 1 ? 3 : 5;
  out->taps = taps;
  const uint32_t c = (taps - 1) / 2;
  if (designMode == 2) {
    // Centre tap only; a one-tone list designs it from that tone alone.
    const bool one = phyRfConfig.oneToneCal || !list || list->count < 2;
    out->a[c] = one ? imb[0].i : (imb[0].i + imb[1].i) / 2;
    out->b[c] = one ? imb[0].q : imb[1].q;
    return;
  }
  const uint32_t n = list->count < 11 ? list->count : 11;
  if (n == 0) return;
  int32_t ma = 0, mb = 0;
  for (uint32_t k = 0; k < n; ++k) ma += imb[k].i, mb += imb[k].q;
  ma /= static_cast<int32_t>(n);
  mb /= static_cast<int32_t>(n);
  int32_t a[PHY_CAL_FFT_POINTS] = {}, b[PHY_CAL_FFT_POINTS] = {};
  auto place = [&](uint32_t pos, int32_t da, int32_t db, bool withB) {
    if (pos >= PHY_CAL_FFT_POINTS) {
      WLAN_LOG(WLAN_MODULE_HAL, 2, "%s: %d: Array bound breached(temp_idx=%d)\n", "calUtils_compQcor", __LINE__, pos);
      return;
    }
    a[pos] = da;
    if (withB) b[pos] = db;
  };
  if (designMode == 0) {
    const uint32_t mid = n / 2;
    for (uint32_t k = mid; k < n; ++k) place(k - mid, imb[k].i - ma, imb[k].q - mb, true);
    for (uint32_t k = 0; k < mid; ++k) place(n - 1 - 2 * k, imb[k].i - ma, imb[k].q - mb, true);
    b[0] = imb[mid].q - mb;
  } else {
    for (uint32_t k = 1; k < n; ++k) {
      place(k, imb[k].i - ma, imb[k].q - mb, true);
      if (2 * k <= PHY_CAL_FFT_POINTS) place(PHY_CAL_FFT_POINTS - 2 * k, -(imb[k].i - ma), imb[k].q - mb, true);
    }
    b[0] = imb[0].q - mb;
  }
  tPhyCplx in[PHY_CAL_FFT_POINTS] = {}, res[PHY_CAL_FFT_POINTS];
  for (uint32_t k = 0; k < 63; ++k) in[k] = {a[62 - k], b[62 - k]};
  phyCal_HwFft(in, res, 4);
  tPhyCplx r[PHY_CAL_FFT_POINTS] = {};
  for (uint32_t k = 1; k < PHY_CAL_FFT_POINTS; ++k) r[k] = {res[64 - k].i / 4, res[64 - k].q / 4};
  r[32].i += ma;
  r[32].q += mb;
  const uint32_t u = (numTaps ? numTaps - 1 : 0) / 2;
  for (uint32_t i = c - (u < c ? u : c); i <= c + (u < c ? u : c); ++i) {
    out->a[i] = r[32 - u + i].i;
    out->b[i] = r[32 - u + i].q;
  }
}
