// The calibration-by-number entry, the RX filter codes from the chip code, the
// ADC sample capture of the calibration engine with its AC power measure, and the
// production test's small helpers (detector code, TX gain word, PLUT bytes, RSSI band
// correction).
#include <algorithm>
#include <cstring>

#include "hal_context.h"
#include "hal_phy.h"
#include "hw_wait.h"
#include "phy_cal.h"
#include "phy_cal_waveforms.h"
#include "phy_callees.h"
#include "phy_clpc.h"

namespace {

// Runs single calibrations by number, selects RX filter settings and measures received power from
// captured ADC samples. The capture fills `g_adc`, the 256-sample reader takes its values from
// there, and the AC power measure reduces them to the one number by which the filter tuning ranks
// its settings. Routines that borrow registers read them first and write them back at the end. The
// remaining helpers serve the production test and translate its packed words and indices into
// register writes.
constexpr uint32_t kAdcSamples = 1024;
constexpr uint32_t kCaptureGain = 10;  // the AGC field table's capture gain

// Holds the last capture between calls: a call with start 0 refills it, and a later call with
// another start reads on in the same samples.
uint16_t g_adc[kAdcSamples][2];

}  // namespace

uint16_t phyRxFilterSubBandCodes[PHY_RX_FILTER_SUB_BANDS][2] = {{8, 16}, {8, 16}, {8, 16}, {8, 16}, {8, 16}, {8, 16}};

// An index out of range falls back to row 0, so the caller always gets a valid pair.
const uint16_t* phyCal_RxFilterCodes(uint32_t subBand) {
  return phyRxFilterSubBandCodes[subBand < PHY_RX_FILTER_SUB_BANDS ? subBand : 0];
}

namespace {
// Written by the set-up and put back by the restore, so the two must be called in pairs. A second
// set-up before the restore would save the 15 written by the first.
uint32_t pdetSavedAgc04;
}  // namespace

void phyPdetGainSetup(void) {
  phyRegRmw(0xfb013c08, 0, 1u << 8 | 1u << 4 | 1u);
  phyRegRmw(0xfb013c24, 0xffu, 1u << 7 | 70);
  phyRegRmw(0xfb013c28, 0, 1);
  pdetSavedAgc04 = phyRegRead(0xfb013c04);
  phyRegWrite(0xfb013c04, 15);
}

void phyPdetGainRestore(void) {
  phyRegRmw(0xfb013c08, 1u << 8, 0);
  phyRegRmw(0xfb013c24, 1u << 7, 0);
  phyRegWrite(0xfb013c04, pdetSavedAgc04);
}

// Tries 4 values of a and 8 of b, measures each pair five times and keeps the one with the highest
// power, so one run takes 160 captures. The winner goes to the registers and to the current
// sub-band's row. The return value packs both, for example a = 10 and b = 18 give 2578.
uint32_t phyRxFilterTune(void) {
  phyRxDcoCal(2);
  int64_t best = -10000;
  uint32_t bestA = 2, bestB = 2;
  for (uint32_t a = 2; a <= 14; a += 4) {
    for (uint32_t b = 2; b <= 30; b += 4) {
      phyRegField(0xfb000904, 7, 4, a);
      phyRegField(0xfb000910, 7, 3, b);
      uint32_t p[5];
      for (uint32_t& v : p) v = phyAdcAcPower();
      std::sort(p, p + 5);
      // Averaging the three smallest of five readings keeps up to two bursts from favouring a
      // setting. The sum needs 64 bits, because each reading may be as large as 0xffffffff.
      const int64_t score = (static_cast<int64_t>(p[0]) + p[1] + p[2]) / 3;
      // The strict comparison keeps the earlier pair on a tie.
      if (score > best) best = score, bestA = a, bestB = b;
    }
  }
  phyRegField(0xfb000904, 7, 4, bestA);
  phyRegField(0xfb000910, 7, 3, bestB);
  uint16_t* kept = phyRxFilterSubBandCodes[phyCal_GetSubBand()];
  kept[0] = static_cast<uint16_t>(bestA);
  kept[1] = static_cast<uint16_t>(bestB);
  return bestA * 256 + bestB;
}

// Runs on chain 0 and then puts back the caller's chain and three register words, so a calibration
// may change them freely. Id 0xff returns before any register access; another unknown id
// calibrates nothing but still goes through the restore and the final write.
void phyCalRunById(uint32_t, uint32_t calId) {
  if (calId == 0xff) return;
  const uint32_t chain = halPhyCtx.chainSelect;
  halPhyCtx.chainSelect = 0;
  const uint32_t mode = phyRegRead(0xfb010008), g0 = phyRegRead(0xfb010000), g1 = phyRegRead(0xfb010004);
  switch (calId) {
    case 1: phyRxDcoCal(2); break;
    case 2: phyRfDcoCal(1); break;
    case 3: phyRfDcoCal(0); break;
    case 4: phyTxLoCalOne(0, 1); break;
    case 5: phyRxIqCal(10, 50, 1); break;
    default: break;
  }
  halPhyCtx.chainSelect = chain;
  phyRegWrite(0xfb010008, mode);
  phyRegWrite(0xfb010000, g0);
  phyRegWrite(0xfb010004, g1);
  phyRegWrite(0xfb010014, 1);
}

void phyRxFilterCodeFromChip(void) {
  // Has to be read before the reset register is set below; it decides whether the closing pulse is
  // given.
  const bool agcWasZero = agcRead(RWLAN_AGC_AGC_RESET_REG) == 0;
  phyCal_SetResetReg();
  const uint32_t code = phyRegRead(0xfb000000) & 0xff;
  // Codes up to 14 leave both filter fields as they are.
  if (code > 14) {
    uint32_t best = 0, distance = 10000;
    for (uint32_t k = 0; k < PHY_RX_FILTER_CODES; ++k) {
      // Subtracting the smaller from the larger avoids unsigned wrap. Code 40 is 2 away from a row
      // with 38 and 3 from one with 43, so 38 wins; on a tie the earlier row stays.
      const uint32_t c = phyRxFilterCodeTable[k][0], d = c > code ? c - code : code - c;
      if (d < distance) distance = d, best = k;
    }
    phyRegField(0xfb000904, 7, 4, phyRxFilterCodeTable[best][1]);
    phyRegField(0xfb000910, 7, 3, phyRxFilterCodeTable[best][2]);
  }
  if (agcWasZero) phyCal_PulseResetReg();
}

// Copies `count` I/Q pairs of 4 bytes each to `out`, and returns 5 if the range passes the 1024
// samples. Only start 0 triggers the hardware, so a caller reading in pieces must begin at 0.
uint32_t phyAdcCapture(uint32_t start, uint32_t count, uint32_t signedMode, void* out) {
  if (start + count > kAdcSamples) return 5;
  if (start == 0) {
    const uint32_t s400 = phyRegRead(0xfb016400), s404 = phyRegRead(0xfb016404);
    const uint32_t s20 = agcRead(RWLAN_AGC_RC20_REG);
    phyCal_HoldTxCtrl();
    phyRegRmw(0xfb016400, 0, 0x200);
    phyRegRmw(0xfb016404, 0, 0x182);
    phyCal_ReleaseTxCtrl();
    agcField(RWLAN_AGC_RC20_REG, 5, 0, kCaptureGain);
    phyRegRmw(0xfb004000, 1u << 13 | 1u << 5 | 7u << 1, 1u << 6);
    phyRegRmw(0xfb004028, 0x3fu << 8, 1u << 7);
    phyRegField(0xfb00402c, 0, 0, signedMode == 1);
    phyRegField(0xfb00403c, 13, 0, 0);
    phyRegField(0xfb004040, 13, 0, 0x3ff);
    // Cleared before the start, so the wait below cannot be satisfied by the count of an earlier
    // capture.
    phyRegField(0xfb004074, 15, 0, 0);
    phyRegRmw(0xfb004010, 0, 1);
    hw_wait_polls([](void*) { return phyRegRead(0xfb004074) > 0x3ff; }, nullptr, 1, 1000);
    for (uint32_t k = 0; k < kAdcSamples; ++k) {
      const uint32_t w0 = phyRegRead(0xfb006000 + 8 * k), w1 = phyRegRead(0xfb006004 + 8 * k);
      const uint32_t i = w0 & 0x7ff, q = (w1 & 0x3f) << 5 | (w0 >> 11 & 0x1f);
      // Signed mode reads 11-bit two's complement, so 0x7ff is -1. Otherwise the code is offset by
      // 1024, so 0 becomes -1024 and 2047 becomes 1023.
      const int32_t vi = signedMode == 1 ? phyCal_SignExtend(i, 11) : static_cast<int32_t>(i) - 1024;
      const int32_t vq = signedMode == 1 ? phyCal_SignExtend(q, 11) : static_cast<int32_t>(q) - 1024;
      g_adc[k][0] = static_cast<uint16_t>(vi);
      g_adc[k][1] = static_cast<uint16_t>(vq);
    }
    phyCal_HoldTxCtrl();
    phyRegWrite(0xfb016400, s400);
    phyRegWrite(0xfb016404, s404);
    agcWrite(RWLAN_AGC_RC20_REG, s20);
    phyCal_ReleaseTxCtrl();
  }
  std::memcpy(out, g_adc[start], 4 * count);
  return 0;
}

// Above 256 it returns and leaves `out` untouched. Otherwise it fills 256 rows whatever `n` is,
// since a capture from 0 refreshes the whole of `g_adc`; the int16 cast brings back the sign.
void phyAdcCapture256(uint32_t n, int32_t out[256][2]) {
  if (n > 256) return;
  uint16_t pairs[256][2];
  phyAdcCapture(0, n, 0, pairs);
  for (uint32_t k = 0; k < 256; ++k) {
    out[k][0] = static_cast<int16_t>(g_adc[k][0]);
    out[k][1] = static_cast<int16_t>(g_adc[k][1]);
  }
}

uint32_t phyAdcAcPower(void) {
  int32_t s[256][2];
  phyAdcCapture256(256, s);
  int64_t si = 0, sq = 0;
  // The factor 8 keeps three fraction bits in the integer mean. Samples alternating between 0 and
  // 1 have a scaled mean of 4 and a power of 256 * 16 = 4096; unscaled, their mean would be cut to
  // 0. The result is in units 64 times finer than squared samples.
  for (auto& v : s) si += 8 * v[0], sq += 8 * v[1];
  const int64_t mi = si / 256, mq = sq / 256;
  uint64_t p = 0;
  for (auto& v : s) {
    const int64_t di = 8 * v[0] - mi, dq = 8 * v[1] - mq;
    p += static_cast<uint64_t>(di * di + dq * dq);
  }
  // A strong signal passes 32 bits: it reads as the largest power instead of wrapping.
  return p > 0xffffffffu ? 0xffffffffu : static_cast<uint32_t>(p);
}

// The cache flag is raised just for the set-up call and then put back. On chip versions above 1
// the range and the 11-bit code follow after the set-up, so the test's values are the last ones
// written.
void phyPtt_SetHdetCode(uint32_t mode, uint32_t code) {
  const uint8_t saved = halPhyState.useCacheValues;
  halPhyState.useCacheValues = 1;  // the set-up takes the cached detector values
  // A negative command index leaves the PLUT and gain table A as the test set them.
  clpc_cal_setup(mode, -1, phyRfConfig.clpc_ext_coupler, 0);
  halPhyState.useCacheValues = saved;
  if (rfGetChipVersion() > 1) {
    phyRegField(CLPC_PDADC_RANGE, 1, 0, clpcPdadcRangeSelect & 3);
    phyRegField(0xfb01004c, 10, 0, code & 0x7ff);
  }
}

void phyPtt_SetTxGain(uint32_t word) {
  // The low byte is passed unsigned and the next one signed: 0xfe0a gives 10 and -2.
  phyCal_SetTxGain(word & 0xff, static_cast<int8_t>(word >> 8 & 0xff));
}

void phyPtt_GetTxGainTableByte(uint8_t idx, uint8_t* out) {
  *out = static_cast<uint8_t>(phyRegRead(CLPC_PLUT + 4u * idx));
}

void phyPtt_SetTxGainTableByte(uint8_t idx, const uint8_t* in) { phyRegWrite(CLPC_PLUT + 4u * idx, *in); }

// Steps at 5 GHz without external LNA: -33 becomes -36, -34 becomes -36, -42 becomes -43, and -47
// stays. With the external LNA only values below -70 move, so -71 becomes -69. At 2.4 GHz values
// above -35, or -45 with the external LNA, rise by 1.
int8_t phyPtt_AdjustPowerIndex(int8_t p) {
  int32_t r = p;
  if (phyCal_GetBand() == 0) {
    if (p > (phyRfConfig.extLNA2G ? -45 : -35)) r = p + 1;
  } else if (!phyRfConfig.extLNA5G) {
    if (p >= -33)
      r = p - 3;
    else if (p >= -41)
      r = p - 2;
    else if (p > -47)
      r = p - 1;
  } else if (p < -70) {
    r = p + 2;
  }
  return static_cast<int8_t>(r);
}
