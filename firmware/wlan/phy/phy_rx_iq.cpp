// The RX IQ correction table: 40 gain rows of five I and five Q taps (9-bit, one
// bit stream per row), their cache copy in `calTable` and the restore from it.
#include <cstring>

#include "hal_phy.h"
#include "phy_cal.h"

namespace {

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
