// The RX IQ correction table: 40 gain rows of five I and five Q taps (9-bit, one
// bit stream per row), their cache copy in `calTable` and the restore from it.
#include <cstring>

#include "hal_phy.h"
#include "hw_wait.h"
#include "phy_cal.h"
#include "wlan_log.h"
#include "wlan_pal.h"

namespace {

constexpr const char* kLogSource = "phyRxIq";

constexpr uint32_t kRows = 0xfb009000, kRowBytes = 32;

// The row writers keep every value within -255..255.
int32_t clamp255(int32_t v) { return v < -255 ? -255 : v > 255 ? 255 : v; }

uint32_t row_base(uint32_t row) { return kRows + (row % PHY_RX_IQ_ROWS) * kRowBytes; }

void read_words(uint32_t row, uint32_t words[6]) {
  for (uint32_t w = 0; w < 6; ++w) words[w] = phyRegRead(row_base(row) + 4 * w);
}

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

void phyCalFftMeasure(const int32_t* tones, uint32_t n, int16_t (*out)[2]) {
  phyRegRmw(0xfb008004, 0, 1);
  const uint32_t before = phyRegRead(0xfb00d004);
  hw_wait_polls([](void*) { return (phyRegRead(0xfb008038) & 0xc000u) != 0; }, nullptr, 100, 19);
  const bool moved = hw_wait_polls(
      [](void* p) { return phyRegRead(0xfb00d004) != *static_cast<const uint32_t*>(p); },
      const_cast<uint32_t*>(&before), 100, 19);
  if (!moved) WLAN_LOG(WLAN_MODULE_HAL, 2, "\nalert cal measure did not return from busy, timeout\n");
  palSleepUsNoYield(20);
  phyRegWrite(0xfb00d000, 1);
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t bin = phyCal_ToneToFftBin(tones[k]);
    const uint32_t w0 = phyRegRead(0xfb00c000 + 8 * bin), w1 = phyRegRead(0xfb00c004 + 8 * bin);
    WLAN_LOG(WLAN_MODULE_HAL, 4, "\ntone=%d, index = %d fft_measurement = (%x, %x)\n", tones[k], bin, w0, w1);
    out[k][0] = static_cast<int16_t>(phyCal_SignExtend(w0 & 0xfff, 12));
    out[k][1] = static_cast<int16_t>(phyCal_SignExtend((w0 >> 12 & 0xf) | (w1 & 0xff) << 4, 12));
  }
  phyRegWrite(0xfb00d000, 0);
}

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
  if (i1 == 0 && q1 == 0) {
    *phaseEst = 0, *ssb = 100;
  } else if (i0 == 0 && q0 == 0) {
    *phaseEst = 100, *ssb = -100;
  } else {
    const int64_t p0 = i0 * i0 + q0 * q0, x = -512 * (i0 * q1 + q0 * i1);
    const int64_t ax = x < 0 ? -x : x;
    int64_t ph = ax / p0;
    if (10 * (ax % p0) / p0 > 4) ++ph;  // rounded by the first decimal
    *phaseEst = static_cast<int32_t>(x < 0 ? -ph : ph);
    *ssb = static_cast<int32_t>(p0 / (i1 * i1 + q1 * q1));
  }
  phyRegWrite(0xfb008000, 0);
}
