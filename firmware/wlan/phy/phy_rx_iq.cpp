// The RX IQ correction table: 40 gain rows of five I and five Q taps (9-bit, one
// bit stream per row), their cache copy in `calTable` and the restore from it.
#include <cstring>

#include "hal_phy.h"
#include "hw_wait.h"
#include "phy_cal.h"
#include "phy_cal_waveforms.h"
#include "wlan_log.h"
#include "wlan_pal.h"

namespace {

constexpr const char* kLogSource = "phyRxIq";

constexpr uint32_t kRows = 0xfb009000, kRowBytes = 32;

// The row writers keep every value within -255..255.
int32_t clamp255(int32_t v) { return v < -255 ? -255 : v > 255 ? 255 : v; }

// The row wraps modulo the table size, so row 40 addresses row 0 and no access runs past the last
// row.
uint32_t row_base(uint32_t row) { return kRows + (row % PHY_RX_IQ_ROWS) * kRowBytes; }

void read_words(uint32_t row, uint32_t words[6]) {
  for (uint32_t w = 0; w < 6; ++w) words[w] = phyRegRead(row_base(row) + 4 * w);
}

// The cache is a byte array, so values are copied out with memcpy rather than read through a cast
// pointer, which could break alignment and aliasing rules.
int16_t s16(const uint8_t* p) {
  int16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

}  // namespace

void phyRxIqReadCoeffRow(uint32_t row, int32_t coeffI[5], int32_t coeffQ[5]) {
  uint32_t words[6];
  read_words(row, words);
  int32_t v[10];
  phyCal_UnpackTaps9(words, v);
  for (uint32_t k = 0; k < 5; ++k) coeffI[k] = v[k], coeffQ[k] = v[5 + k];
}

// Builds the row from zeroed words, so nothing of the old row survives. The copy in the cache has
// room for one row and does not depend on the row number: it holds whichever row was written last.
void phyRxIqWriteCoeffRow(uint32_t row, const int32_t coeffI[5], const int32_t coeffQ[5]) {
  uint32_t words[8] = {};
  int32_t v[10];
  for (uint32_t k = 0; k < 5; ++k) v[k] = clamp255(coeffI[k]), v[5 + k] = clamp255(coeffQ[k]);
  phyCal_PackTaps9(v, words);
  words[5] &= 0x3ff;  // a whole row is written: nothing kept above the taps
  uint8_t* image = calTable[phyCal_GetBand()] + phy_cal::kRxIqImage;
  for (uint32_t w = 0; w < 8; ++w) {
    phyRegWrite(row_base(row) + 4 * w, words[w]);
    std::memcpy(image + 4 * w, &words[w], 4);
  }
}

// Starts from the words read back, so the other eight taps stay as they are. Values are clamped
// (-400 becomes -255), and the row image in the cache is not updated.
void phyRxIqSetCentreTaps(uint32_t row, int32_t ci, int32_t cq) {
  uint32_t words[6];
  read_words(row, words);
  int32_t v[10];
  phyCal_UnpackTaps9(words, v);
  v[2] = clamp255(ci);
  v[7] = clamp255(cq);
  phyCal_PackTaps9(v, words);
  for (uint32_t w = 0; w < 6; ++w) phyRegWrite(row_base(row) + 4 * w, words[w]);
}

void phyRxIqGetCentreTaps(uint32_t row, int32_t* ci, int32_t* cq) {
  int32_t i[5], q[5];
  phyRxIqReadCoeffRow(row, i, q);
  *ci = i[2];
  *cq = q[2];
}

void phyRxIqClearTable(void) {
  for (uint32_t row = 0; row < PHY_RX_IQ_ROWS; ++row)
    for (uint32_t w = 0; w < 8; ++w) phyRegWrite(row_base(row) + 4 * w, 0);
}

void phyRxIqSaveToCache(void) {
  uint8_t* cache = calTable[phyCal_GetBand()] + phy_cal::kRxIq;
  for (uint32_t row = 0; row < PHY_RX_IQ_ROWS; ++row) {
    int32_t i[5], q[5];
    phyRxIqReadCoeffRow(row, i, q);
    for (uint32_t k = 0; k < 5; ++k) {
      const int16_t a = static_cast<int16_t>(i[k]), b = static_cast<int16_t>(q[k]);
      std::memcpy(cache + phy_cal::kRxIqRowBytes * row + 2 * k, &a, 2);
      std::memcpy(cache + phy_cal::kRxIqRowBytes * row + 10 + 2 * k, &b, 2);
    }
  }
}

void phyRxIqRestoreFromCache(void) {
  phyRxIqClearTable();
  const uint8_t* cache = calTable[phyCal_GetBand()] + phy_cal::kRxIq;
  const int32_t zero[5] = {};
  for (uint32_t row = 0; row < PHY_RX_IQ_ROWS; ++row) {
    int32_t i[5];
    for (uint32_t k = 0; k < 5; ++k) i[k] = s16(cache + phy_cal::kRxIqRowBytes * row + 2 * k);
    phyRxIqWriteCoeffRow(row, i, zero);
  }
}

// Starts a capture, waits for it, then reads the bin of each requested tone into out as {I, Q}.
// Each of the two waits is bounded at 20 polls of 100 us. A timeout is not reported to the caller:
// it is logged, and the bins are read as they stand.
void phyCalFftMeasure(const int32_t* tones, uint32_t n, int16_t (*out)[2]) {
  phyRegRmw(0xfb008004, 0, 1);
  const uint32_t before = phyRegRead(0xfb00d004);
  hw_wait_polls([](void*) { return (phyRegRead(0xfb008038) & 0xc000u) != 0; }, nullptr, 100, 20);
  const bool moved = hw_wait_polls(
      [](void* p) { return phyRegRead(0xfb00d004) != *static_cast<const uint32_t*>(p); },
      const_cast<uint32_t*>(&before), 100, 20);
  if (!moved) WLAN_LOG(WLAN_MODULE_HAL, 2, "\nalert cal measure did not return from busy, timeout\n");
  palSleepUsNoYield(20);
  // Holds the capture while the bins are read; the 0 at the end releases it.
  phyRegWrite(0xfb00d000, 1);
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t bin = phyCal_ToneToFftBin(tones[k]);
    const uint32_t w0 = phyRegRead(0xfb00c000 + 8 * bin), w1 = phyRegRead(0xfb00c004 + 8 * bin);
    WLAN_LOG(WLAN_MODULE_HAL, 4, "\ntone=%d, index = %d fft_measurement = (%x, %x)\n", tones[k], bin, w0, w1);
    out[k][0] = static_cast<int16_t>(phyCal_SignExtend(w0 & 0xfff, 12));
    // Q is split over the two words: its low 4 bits are bits 15..12 of w0, its high 8 bits are
    // bits 7..0 of w1. For -200 (0xf38) that is 8 in w0 and 0xf3 in w1.
    out[k][1] = static_cast<int16_t>(phyCal_SignExtend((w0 >> 12 & 0xf) | (w1 & 0xff) << 4, 12));
  }
  phyRegWrite(0xfb00d000, 0);
}

// Compares the bin at the tone (signal) with the one at its negative (image). The amplitude
// estimate is a 9-bit signed register value, the phase estimate is computed from the bins, and ssb
// is a plain power ratio, not dB.
void phyRxIqMeasureImage(int32_t tone, int32_t* ampEst, int32_t* phaseEst, int32_t* ssb) {
  phyRegWrite(0xfb008000, 3);
  phyRegWrite(0xfb00800c, 0x3ff);
  const int32_t tones[2] = {tone, -tone};
  int16_t m[2][2];
  phyCalFftMeasure(tones, 2, m);
  const int64_t i0 = m[0][0], q0 = m[0][1], i1 = m[1][0], q1 = m[1][1];
  *ampEst = phyCal_SignExtend(phyRegRead(0xfb008044) & 0x1ff, 9);
  WLAN_LOG(WLAN_MODULE_HAL, 4, "tone=%d, sig=(%d, %d), img=(%d, %d), ampEst=%d", tone, static_cast<int32_t>(i0),
           static_cast<int32_t>(q0), static_cast<int32_t>(i1), static_cast<int32_t>(q1), *ampEst);
  // An empty image or signal bin is handled first, as it would make one of the divisions below
  // divide by zero.
  if (i1 == 0 && q1 == 0) {
    *phaseEst = 0, *ssb = 100;
  } else if (i0 == 0 && q0 == 0) {
    *phaseEst = 100, *ssb = -100;
  } else {
    // With signal (1024, 0) and image (0, 5), p0 is 1048576 and x is -2621440: 2.5 rounds to 3,
    // the phase is -3 and ssb is 1048576 / 25 = 41943. The products need 64 bits, since 512 times
    // the sum can reach 2^32.
    const int64_t p0 = i0 * i0 + q0 * q0, x = -512 * (i0 * q1 + q0 * i1);
    const int64_t ax = x < 0 ? -x : x;
    int64_t ph = ax / p0;
    if (10 * (ax % p0) / p0 > 4) ++ph;  // rounded by the first decimal
    *phaseEst = static_cast<int32_t>(x < 0 ? -ph : ph);
    *ssb = static_cast<int32_t>(p0 / (i1 * i1 + q1 * q1));
  }
  phyRegWrite(0xfb008000, 0);
}

// --- The calibration -----------------------------------------------------------------

uint32_t phyAltLoopback;

namespace {

// Carries what must be put back: the AGC values saved by rxiq_setup, and the TX LO correction and
// DCO codes saved by phyRxIqCal. rxiq_restore relies on both having run.
struct tRxIqCalState {
  uint8_t dcoI, dcoQ;
  uint32_t toneMode = 2;  // the list holds one or two tones
  uint32_t scratch;
  const tPhyToneList* list;
  uint32_t agc04, agc14bit2;
  uint32_t loI, loQ;
} g_rxiq;

constexpr uint32_t kMaxIterations = 20;
// A power ratio, about 47 dB.
constexpr int32_t kGoodSsb = 50000;

void zero_row(uint32_t row) {
  const int32_t zero[5] = {};
  phyRxIqWriteCoeffRow(row, zero, zero);
}

// The TX-side loop-back bits, set at the set-up and cleared at the restore (with the
// TX control word held).
void loopback_tx_bits(bool on) {
  struct Bits {
    uint32_t address, bits;
  };
  static constexpr Bits kOn[] = {{0xfb016408, 0x2c}, {0xfb016008, 0xd}, {0xfb013008, 0x22}, {0xfb016404, 0x40}};
  static constexpr Bits kOff[] = {{0xfb013008, 0x22}, {0xfb016408, 0x2c}, {0xfb016008, 0xd}, {0xfb016404, 0x40}};
  phyCal_HoldTxCtrl();
  // One loop serves both directions: the bits go into the set mask when switching on and into the
  // clear mask when switching off, leaving the other bits alone. The two lists differ in order;
  // 0xfb013008 comes third when setting and first when clearing.
  for (const Bits& b : on ? kOn : kOff) phyRegRmw(b.address, on ? 0 : b.bits, on ? b.bits : 0);
  phyCal_ReleaseTxCtrl();
}

void rxiq_setup(void) {
  // Both values must be read before the writes below replace them.
  g_rxiq.agc04 = agcRead(RWLAN_AGC_BANDWIDTH_CONFIG_REG);
  g_rxiq.agc14bit2 = agcRead(RWLAN_AGC_RC14_REG) >> 2 & 1;
  agcWrite(RWLAN_AGC_BANDWIDTH_CONFIG_REG, 15);
  agcRmw(RWLAN_AGC_RC0C_REG, 0xbu, 0);
  agcRmw(RWLAN_AGC_RC14_REG, 0, 1u << 2);
  phyCal_LoadWaveform256(phyCalWaveform256, PHY_CAL_WAVEFORM256_ENTRIES);
  agcRmw(RWLAN_AGC_CONFIG_XR_REG, 1u << 4, 1u << 8 | 1u);
  phyRegWrite(0xfb008008, 0);
  phyRegField(0xfb00800c, 11, 0, 0x3ff);
  phyRegRmw(0xfb008054, 1, 0);
  phyRegField(0xfb008048, 3, 0, 4);
  phyRegRmw(0xfb00803c, 0, 1);
  // Clears earlier corrections, so that the image is measured uncorrected at first.
  for (uint32_t row = PHY_RX_IQ_ROWS; row-- > 0;) zero_row(row);
  loopback_tx_bits(true);
}

// Not an exact reverse of the set-up: some registers get fixed values, such as 0x3f in 0xfb00800c,
// and the 4 in 0xfb008048 stays.
void rxiq_restore(uint32_t txGainIdx) {
  phyCal_SetLoopbackMode(0);
  phyRegRmw(0xfb012018, 3u << 8, 0);
  loopback_tx_bits(false);
  phyRegField(0xfb00800c, 11, 0, 0x3f);
  phyRegRmw(0xfb008054, 0, 1);
  agcRmw(RWLAN_AGC_CONFIG_XR_REG, 1u << 8, 0);
  agcRmw(RWLAN_AGC_RC24_REG, 1u << 7, 0);
  phyRegRmw(0xfb00803c, 1, 0);
  agcRmw(RWLAN_AGC_RC0C_REG, 0xbu, 0);
  agcField(RWLAN_AGC_RC14_REG, 2, 2, g_rxiq.agc14bit2);
  agcWrite(RWLAN_AGC_BANDWIDTH_CONFIG_REG, g_rxiq.agc04);
  phyTxLoSetCorrection(txGainIdx, g_rxiq.loI, g_rxiq.loQ);
  phyRxDcoSetCode(0, g_rxiq.dcoI, g_rxiq.dcoQ);
}

// The centre taps (cpm, ca) of one tone that gave the best signal-to-image ratio.
tPhyCplx iterate_tone(int32_t tone, uint32_t row, uint32_t txGainIdx, uint32_t rxGain) {
  phyCal_SetTone(tone);
  phyCal_SetTxGain(txGainIdx, 0);
  phyCal_ForceRxGain(rxGain);
  zero_row(row);
  int32_t ca = 0, cpm = 0, best = -10000;
  tPhyCplx result = {0, 0};
  // Scales the tone index for the measurement: 40 MHz gives 2, 80 MHz gives 4, and anything below
  // 20 MHz falls back to 1 to avoid dividing by zero.
  const int32_t div = phyCalBw.rxBwMHz / 20 ? phyCalBw.rxBwMHz / 20 : 1;
  for (uint32_t it = 0; it < kMaxIterations; ++it) {
    if (it == 0) {
      phyRxIqSetCentreTaps(row, cpm, ca);
      phyCal_AgcApply();
    } else {
      // Later rounds take the taps back from the row, so the pair kept with a ratio is the clamped
      // one that was really in use.
      phyRxIqGetCentreTaps(row, &cpm, &ca);
    }
    WLAN_LOG(WLAN_MODULE_HAL, 4, "iter %d: ca = %d, cpm= %d\n", it, ca, cpm);
    phyCal_ToneOn();
    int32_t amp, phase, ssb;
    phyRxIqMeasureImage(tone / div, &amp, &phase, &ssb);
    WLAN_LOG(WLAN_MODULE_HAL, 4, "iter %d: ampEst = %d, phaseEst = %d, ssb = %d", it, amp, phase, ssb);
    phyCal_ToneOff();
    // Must come before the update below, which already computes the next pair.
    if (ssb > best) best = ssb, result = {cpm, ca};
    if (best > kGoodSsb) break;
    if (it == 0) {
      ca = amp / 2, cpm = phase / 2;
    } else {
      // Moves by a quarter of the estimate, rounded: ca = 30 with amp = -6 gives 116 >> 2 = 29.
      // The first update, from zero, takes half the estimate instead.
      ca = phyCal_Saturate((4 * ca + amp + 2) >> 2, 9);
      cpm = phyCal_Saturate((4 * cpm + phase + 2) >> 2, 9);
    }
    WLAN_LOG(WLAN_MODULE_HAL, 4, "1: ca = %d, cpm = %d\n", ca, cpm);
    phyRxIqSetCentreTaps(row, cpm, ca);
    // The new taps are applied before the next round switches the tone on.
    phyCal_AgcApplyWrite();
  }
  return result;
}

}  // namespace

void phyRxIqCal(uint32_t txGainIdx, uint32_t rxGain, uint32_t runHkTxCal) {
  rxiq_setup();
  tPhyToneList list;
  calUtils_compCalBwToneIdx_new(&list, g_rxiq.toneMode, 2);
  g_rxiq.list = &list;
  WLAN_LOG(WLAN_MODULE_HAL, 2, "\nnumTone=%d, tones=(%d, %d) rx_bw_cfg = %d\n", list.count, list.tones[0],
           list.tones[1], phyCalBw.rxBwMHz);
  // Two gain steps share a row: gain 50 gives row 25.
  const uint32_t row = static_cast<uint32_t>(static_cast<int32_t>(rxGain) >> 1) % PHY_RX_IQ_ROWS;
  uint8_t lo[2];
  phyTxLoGetCorrection(lo, txGainIdx);
  // LO correction and DCO codes are saved here because the TX calibrations and the DCO sweep below
  // may change them.
  g_rxiq.loI = lo[0], g_rxiq.loQ = lo[1];
  uint32_t di, dq;
  phyRxDcoGetCode(0, &di, &dq);
  g_rxiq.dcoI = static_cast<uint8_t>(di), g_rxiq.dcoQ = static_cast<uint8_t>(dq);
  if (runHkTxCal) {
    const uint8_t gain = static_cast<uint8_t>(txGainIdx);
    phyHkTxLoCal(&gain, 1, 12, 1, 2);
    phyTxLoGetCorrection(lo, txGainIdx);
    WLAN_LOG(WLAN_MODULE_HAL, 2, "HKTxlo read back corr_i=%d, corr_q=%d @ gain=%d", lo[0], lo[1], txGainIdx);
    phyHkTxIqCal(txGainIdx, 1, 2);
    int32_t hk[10];
    phyHkIqGet(hk);
    WLAN_LOG(WLAN_MODULE_HAL, 2, "hktxiq read back %d, %d", hk[1], hk[6]);
  }
  phyCal_SetLoopbackMode(phyAltLoopback ? 5 : 3);
  // Finds DCO codes for this gain with the tone on; they serve this calibration only, as
  // rxiq_restore puts the earlier ones back.
  phyRxDcoSweep(rxGain, 1);
  palSleepUsNoYield(50);
  phyCal_ToneOff();
  phyRxDcoGetCode(0, &di, &dq);
  phyCal_ForceRxGain(rxGain);
  WLAN_LOG(WLAN_MODULE_HAL, 2, "\nDCO correction=%d, %d", di, dq);
  tPhyCplx imb[2] = {};
  const uint32_t n = list.count < 2 ? list.count : 2;
  for (uint32_t t = 0; t < n; ++t) imb[t] = iterate_tone(list.tones[t], row, txGainIdx, rxGain);
  tPhyQcorOut q;
  calUtils_compQcor(&q, imb, 5, &list, 0, 2);
  for (uint32_t t = 0; t < n; ++t) WLAN_LOG(WLAN_MODULE_HAL, 4, "imb[%d]: = %d, %d\n", t, imb[t].i, imb[t].q);
  for (uint32_t k = 0; k < 5; ++k) WLAN_LOG(WLAN_MODULE_HAL, 4, "coeff[%d]: = %d, %d\n", k, q.a[k], q.b[k]);
  phyRxIqWriteCoeffRow(row, q.a, q.b);
  // One result, measured at a single gain, goes to all rows. The save has to follow, since it
  // reads the table back.
  for (uint32_t r = PHY_RX_IQ_ROWS; r-- > 0;) phyRxIqWriteCoeffRow(r, q.a, q.b);
  phyRxIqSaveToCache();
  // list is a local variable, so the pointer must not outlive this call.
  g_rxiq.list = nullptr;
  rxiq_restore(txGainIdx);
}
