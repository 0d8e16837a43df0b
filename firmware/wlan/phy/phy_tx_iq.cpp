// TX IQ calibration and the housekeeping TX calibrations: the centre taps of the
// IQ correction searched on the image seen through the calibration capture, the
// correction filter designed from the tone results, and the housekeeping LO and IQ
// runs of the tone-generator path (used by the RX IQ calibration).
#include <cstring>

#include "hal_context.h"
#include "hal_phy.h"
#include "phy_cal.h"
#include "phy_cal_waveforms.h"
#include "wlan_log.h"
#include "wlan_pal.h"

namespace {

constexpr const char* kLogSource = "phyTxIq";
constexpr int32_t kInvalidImage = 100000000;  // an invalid capture counts as a very large image
constexpr uint32_t kMaxEstimateTones = 11;

struct tStage {
  uint32_t coarse, iterations, stepB, stepA;
};

// The housekeeping path's saved words.
struct tHkSaved {
  uint32_t toneGen, capture, agc04;
} g_hk;

int32_t measure_image(int32_t bin) {
  const int32_t m = phyTxLoMeasure(bin);
  return m < 0 ? kInvalidImage : m;
}

void write_mid(uint32_t gainIdx, uint32_t corrMode, int32_t a, int32_t b) {
  int32_t c[10];
  phyTxIqGetCorrection(gainIdx, c, corrMode);
  const uint32_t mid = corrMode == 1 ? 1 : 2;
  c[mid] = a;
  c[5 + mid] = b;
  phyTxIqSetCorrection(gainIdx, c, corrMode);
  phyCal_SetTxGain(gainIdx, 0);
}

void hk_setup(uint32_t loadWaveform, uint32_t mode, bool iqVariant) {
  if (loadWaveform == 1) phyCal_LoadWaveform256(phyCalWaveform256, PHY_CAL_WAVEFORM256_ENTRIES);
  phyCal_SetLoopbackMode(mode);
  if (mode == 3) {
    if ((phyRegRead(0xfb000000) & (1u << 8)) == 0)
      phyRegRmw(0xfb000e20, 0, 1u << 13);
    else
      phyRegRmw(0xfb000e10, 0, 1u << 15);
  }
  phyCal_HoldTxCtrl();
  phyRegRmw(0xfb016408, 0, 0x24);
  phyRegRmw(0xfb016404, 0, 0x40);
  phyRegRmw(0xfb016008, 0, 0xd);
  phyCal_ReleaseTxCtrl();
  g_hk.toneGen = phyRegRead(0xfb001400);
  phyRegField(0xfb001400, 14, 6, 0x1f);
  g_hk.capture = phyRegRead(0xfb001430);
  phyRegField(0xfb001430, 7, 5, 1);
  phyRegWrite(0xfb00800c, 0x3ff);
  g_hk.agc04 = agcRead(RWLAN_AGC_BANDWIDTH_CONFIG_REG);
  agcWrite(RWLAN_AGC_BANDWIDTH_CONFIG_REG, 15);
  if (iqVariant) phyRegRmw(0xfb018000, 1u << 1, 0);
}

void hk_restore(uint32_t mode) {
  if (mode == 2) phyCal_SetLoopbackMode(0);
  phyCal_HoldTxCtrl();
  phyRegRmw(0xfb016408, 0x24, 0);
  phyRegRmw(0xfb016008, 0xd, 0);
  phyRegRmw(0xfb016404, 0x40, 0);
  phyCal_ReleaseTxCtrl();
  phyRegWrite(0xfb001400, g_hk.toneGen);
  phyRegWrite(0xfb001430, g_hk.capture);
  agcRmw(RWLAN_AGC_CONFIG_XR_REG, 1u << 8, 0);
  agcRmw(RWLAN_AGC_RC24_REG, 1u << 7, 0);
  agcWrite(RWLAN_AGC_BANDWIDTH_CONFIG_REG, g_hk.agc04);
}

void env_det(uint32_t mode, uint32_t variant) {
  tPhyEnvDetSetting s;
  find_env_det_settings(&s, mode, variant, 10);
  phyRegField(0xfb001430, 7, 5, 1);
}

void search_stages(tPhyCplx* result, int32_t tone, uint32_t gainIdx, uint32_t corrMode, const tStage (&st)[2],
                   uint32_t useEnvDet) {
  int32_t ab[2];
  phyTxIqSearchTone(ab, tone, gainIdx, corrMode, st[0].coarse, st[0].iterations, st[0].stepB, st[0].stepA,
                    useEnvDet);
  phyTxIqSearchTone(ab, tone, gainIdx, corrMode, st[1].coarse, st[1].iterations, st[1].stepB, st[1].stepA, 0);
  *result = {ab[0], ab[1]};
}

void write_taps(uint32_t gainIdx, const tPhyQcorOut& q) {
  int32_t c[10];
  for (uint32_t k = 0; k < 5; ++k) c[k] = q.a[k], c[5 + k] = q.b[k];
  phyTxIqSetCorrection(gainIdx, c, 0);
}

}  // namespace

int32_t phyTxIqSearchBin(int32_t tone, uint32_t corrMode) {
  if (corrMode == 2) return tone;
  const int32_t h = tone / 2;
  return h < -32 ? h + 64 : h >= 32 ? h - 64 : h;
}

void phyTxIqSearchTone(int32_t out[2], int32_t tone, uint32_t gainIdx, uint32_t corrMode, uint32_t coarse,
                       uint32_t iterations, uint32_t stepB, uint32_t stepA, uint32_t useEnvDet) {
  const int32_t bin = phyTxIqSearchBin(tone, corrMode);
  const uint32_t mid = corrMode == 1 ? 1 : 2;
  int32_t A = 0, B = 0;
  if (coarse == 1) {
    const int32_t zero[10] = {};
    phyTxIqSetCorrection(gainIdx, zero, corrMode);
  } else {
    int32_t c[10];
    phyTxIqGetCorrection(gainIdx, c, corrMode);
    A = c[mid], B = c[5 + mid];
  }
  if (useEnvDet) env_det(1, static_cast<uint32_t>(phyCalBw.rxBwMHz / 20 - 1));
  write_mid(gainIdx, corrMode, A, B);
  int32_t m0 = measure_image(bin), best = m0, bestA = A, bestB = B;
  int32_t dA = 1, dB = 1;
  const int32_t sA = static_cast<int32_t>(stepA), sB = static_cast<int32_t>(stepB);
  int32_t prevA[2] = {A, A}, prevB[2] = {B, B};  // the two points before the current one
  for (uint32_t k = 1; k <= iterations; ++k) {
    int32_t mA = m0, mB = m0;
    if (sA == 0) {
      dA = 0;
    } else {
      write_mid(gainIdx, corrMode, A + sA * dA, B);
      mA = measure_image(bin);
      if (mA >= m0) dA = -dA;
    }
    if (sB == 0) {
      dB = 0;
    } else {
      write_mid(gainIdx, corrMode, A, B + sB * dB);
      mB = measure_image(bin);
      if (mB >= m0) dB = -dB;
    }
    const int64_t eA = static_cast<int64_t>(mA) - m0, eB = static_cast<int64_t>(mB) - m0;
    if ((eB < 0 ? -eB : eB) < (eA < 0 ? -eA : eA))
      A += sA * dA;
    else
      B += sB * dB;
    write_mid(gainIdx, corrMode, A, B);
    m0 = measure_image(bin);
    if (m0 < best) best = m0, bestA = A, bestB = B;
    // Back and forth between two points: the search has settled.
    const bool swinging = A == prevA[0] && B == prevB[0] && (A != prevA[1] || B != prevB[1]);
    prevA[0] = prevA[1], prevB[0] = prevB[1];
    prevA[1] = A, prevB[1] = B;
    if (phyTxCalState.hk0 == 1 && swinging) break;
  }
  write_mid(gainIdx, corrMode, bestA, bestB);
  out[0] = bestA;
  out[1] = bestB;
}

void phyTxIqEstimate(tPhyQcorOut* coeffs, uint32_t numTaps, const tPhyToneList* list, uint32_t gainIdx,
                     uint32_t useEnvDet, uint32_t tapMode) {
  const uint32_t bwIdx = list->bwMHz == 80 ? 2 : list->bwMHz == 40 ? 1 : 0;
  const uint32_t n = list->count < kMaxEstimateTones ? list->count : kMaxEstimateTones;
  const tStage fine[2] = {{1, 18, 10, 10}, {0, 18, 4, 4}}, quick[2] = {{1, 9, 20, 20}, {0, 9, 4, 4}};
  tPhyCplx results[kMaxEstimateTones] = {};
  const int32_t zero[10] = {};
  for (uint32_t t = 0; t < n; ++t) {
    phyCal_SetTxTone(bwIdx, list->tones[t]);
    phyTxIqSetCorrection(gainIdx, zero, 0);
    phyCal_SetTxGain(gainIdx, 0);
    search_stages(&results[t], list->tones[t], gainIdx, 0, phyTxCalState.hk1 == 1 ? fine : quick, useEnvDet);
    WLAN_LOG(WLAN_MODULE_HAL, 4, "txiq tone=%d: a=%d, b=%d", list->tones[t], results[t].i, results[t].q);
  }
  phyCal_StopTxTone();
  calUtils_compQcor(coeffs, results, numTaps, list, tapMode, 0);
}

void phyTxIqCal(const uint8_t* gainList, uint32_t fillOthers, uint32_t numTaps, uint32_t enablePath,
                uint32_t toneMode, uint32_t tapMode) {
  WLAN_LOG(WLAN_MODULE_HAL, 2, "TX IQ calibration: %d taps, tone mode %d", numTaps, toneMode);
  phyCal_SetCalMode(0);
  phyRfConfig.oneToneCal = 1;  // the in-progress byte: tone lists of mode 2 hold one tone
  phyTxCalState.hk0 = phyTxCalState.hk1 = 1;
  const bool agcWasZero = agcRead(RWLAN_AGC_AGC_RESET_REG) == 0;
  phyCal_SetResetReg();
  phyCal_LoopbackOn(enablePath);
  phyRegRmw(0xfb018000, 1u << 1, 0);
  if (numTaps >= 1 && numTaps <= 5) {
    tPhyToneList list;
    calUtils_compCalBwToneIdx_new(&list, toneMode, 0);
    int32_t prev = -1;
    tPhyQcorOut q = {};
    for (uint32_t n = 0; n < phy_cal::kTxIqEntries && gainList[n] != 0xff; ++n) {
      const uint32_t g = gainList[n];
      if (g >= phy_cal::kTxIqEntries) continue;
      phyTxIqEstimate(&q, numTaps, &list, g, enablePath, tapMode);
      write_taps(g, q);
      phyCal_TxGainApply();
      if (fillOthers == 1) {
        // The first result fills every index; each later one the indices since the previous.
        const uint32_t from = prev < 0 ? 0 : static_cast<uint32_t>(prev) + 1;
        const uint32_t to = prev < 0 ? phy_cal::kTxIqEntries : g;
        for (uint32_t k = from; k < to; ++k) write_taps(k, q);
      }
      prev = static_cast<int32_t>(g);
    }
    if (fillOthers == 1 && prev >= 0)
      for (uint32_t k = static_cast<uint32_t>(prev) + 1; k < phy_cal::kTxIqEntries; ++k) write_taps(k, q);
  }
  phyTxIqSaveToCache();
  phyCal_LoopbackOff();
  palSleepUsNoYield(1000);
  phyRfConfig.oneToneCal = 0;
  if (agcWasZero) phyCal_PulseResetReg();
  phyCal_SetCalMode(1);
}

void phyTxIqCalOne(uint32_t gainIdx, uint32_t allGains) {
  if (!allGains && gainIdx >= phy_cal::kTxIqEntries) return;
  const uint8_t list[2] = {static_cast<uint8_t>(allGains == 1 ? 15 : gainIdx), 0xff};
  phyTxIqCal(list, 1, 5, 1, 2, 1);
}

void phyHkTxLoCal(const uint8_t* gains, uint32_t n, int32_t tone, uint32_t useEnvDet, uint32_t measureMode) {
  hk_setup(0, measureMode, false);
  phyCal_SetTone(tone);
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t g = gains[k];
    if (g >= phy_cal::kTxLoEntries) continue;
    if (useEnvDet && measureMode == 2) {
      phyTxLoSetCorrection(g, 127, 127);
      phyCal_SetTxGain(g, 0);
      env_det(2, phyCalBw.rxBwMHz);
    }
    uint8_t r[2];
    phyTxLoSearch(r, g, 127, 127, measureMode);
    phyTxLoSetCorrection(g, r[0], r[1]);
    phyCal_TxGainApply();
  }
  hk_restore(measureMode);
}

void phyHkTxIqCal(uint32_t gainIdx, uint32_t loadWaveform, uint32_t toneMode) {
  phyRfConfig.oneToneCal = 1;  // stays set: the later tone lists of mode 2 hold one tone
  phyTxCalState.hk0 = phyTxCalState.hk1 = 1;
  hk_setup(loadWaveform, 2, true);
  tPhyToneList list;
  calUtils_compCalBwToneIdx_new(&list, toneMode, 2);
  if (list.count < 4) {
    const tStage hk[2] = {{1, 15, 5, 10}, {0, 15, 2, 4}};
    tPhyCplx results[4] = {};
    for (uint32_t t = 0; t < list.count; ++t) {
      phyCal_SetTxGain(gainIdx, 0);
      phyCal_SetTone(list.tones[t]);
      search_stages(&results[t], list.tones[t], gainIdx, 1, hk, 0);
    }
    phyRegWrite(0xfb008000, 3);
    tPhyQcorOut q;
    calUtils_compQcor(&q, results, 3, &list, 0, 1);
    int32_t c[10] = {};
    for (uint32_t k = 0; k < 3; ++k) c[k] = q.a[k], c[5 + k] = q.b[k];  // the middle tap lands at 1
    phyHkIqSet(c);
    phyHkIqSaveToCache();
  }
  hk_restore(2);
}
