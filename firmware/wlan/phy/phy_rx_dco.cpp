// RX DC-offset calibration: the DCO correction codes of 0xfb000acc, found by a
// successive approximation on the AGC's DC estimate (power-on search), by an
// exhaustive sweep on the calibration measurement block, or by the power-on
// search halved; kept per calibration band in bytes 0 and 1 of `calTable`.
#include "hal_context.h"
#include "hal_phy.h"
#include "phy_cal.h"
#include "wlan_log.h"
#include "wlan_pal.h"

namespace {

constexpr const char* kLogSource = "phyRxDco";
constexpr uint32_t kDcoReg = 0xfb000acc;

// Shared by the routines below. phyRxDcoCal sets the settle count that phyCalMeasureDc waits on
// through settle_b, and t0 and t1 are also rewritten by the sweep that does not log.
struct DcoState {
  uint8_t logLevel;
  uint32_t settleA, settleB, pollLimit;
  uint32_t t0, t1, t2;
  uint32_t savedOverride, savedAgc04;
} g;

uint32_t timer() { return phyRegRead(0xfb0815d4); }

// Integer division, then one more: count 10 gives 25 us, count 2 gives 5 us, and count 0 still
// waits 1 us.
void settle_b() { palSleepUsNoYield(g.settleB * 240 / 100 + 1); }  // settle count B x 240 loop turns

// One measurement of the AGC estimate at a code pair.
int32_t measure_at(uint32_t i, uint32_t q, int16_t* ei, int16_t* eq) {
  phyRxDcoSetCode(0, i, q);
  palSleepUsNoYield(40);
  phyCal_ForceRxGain(agcRead(RWLAN_AGC_INIT_GAIN_REG) & 0x7f);
  return phyRxDcoReadEstimate(ei, eq);
}

int32_t read11(uint32_t raw) { return phyCal_SignExtend(raw & 0x7ff, 11); }

}  // namespace

void phyRxDcoSetCode(uint32_t, uint32_t i, uint32_t q) {
  phyRegRmw(kDcoReg, 0xffffu, (i & 0xff) << 8 | (q & 0xff));
}

void phyRxDcoGetCode(uint32_t, uint32_t* i, uint32_t* q) {
  const uint32_t v = phyRegRead(kDcoReg);
  *i = v >> 8 & 0xff;
  *q = v & 0xff;
}

// Stores what the register holds now, so the codes must be set before the call, with the band
// still the one they were found in.
void phyRxDcoSaveToCache(void) {
  uint32_t i, q;
  phyRxDcoGetCode(0, &i, &q);
  uint8_t* e = calTable[phyCal_GetBand()];
  e[phy_cal::kRxDcoI] = static_cast<uint8_t>(i);
  e[phy_cal::kRxDcoQ] = static_cast<uint8_t>(q);
}

void phyRxDcoRestoreFromCache(void) {
  const uint8_t* e = calTable[phyCal_GetBand()];
  phyRxDcoSetCode(0, e[phy_cal::kRxDcoI], e[phy_cal::kRxDcoQ]);
}

// Reads a 10-bit two's complement number and doubles it: 511 gives 1022, 512 gives -1024, 1023
// gives -2. Input above 1023 gives 0.
int16_t phyRxDcoEstimateValue(uint32_t raw) {
  const int32_t v = raw > 1023 ? 0 : raw > 511 ? static_cast<int32_t>(raw) - 1024 : static_cast<int32_t>(raw);
  return static_cast<int16_t>(2 * v);
}

// Waits for either branch to differ from its first reading, for at most 8 polls of 50 us. Returns
// 0 on a change and -1 if nothing moved; a steady estimate therefore also ends in -1, and the last
// readings are stored in both cases.
int32_t phyRxDcoReadEstimate(int16_t* i, int16_t* q) {
  const int16_t fi = phyRxDcoEstimateValue(agcRead(RWLAN_AGC_RCC4_REG) & 0x3ff);
  const int16_t fq = phyRxDcoEstimateValue(agcRead(RWLAN_AGC_RCC8_REG) & 0x3ff);
  int16_t ni = fi, nq = fq;
  uint32_t unchanged = 0;
  int32_t status = -1;
  while (unchanged < 8) {
    palSleepUsNoYield(50);
    ni = phyRxDcoEstimateValue(agcRead(RWLAN_AGC_RCC4_REG) & 0x3ff);
    nq = phyRxDcoEstimateValue(agcRead(RWLAN_AGC_RCC8_REG) & 0x3ff);
    if (ni != fi || nq != fq) {
      status = 0;
      break;
    }
    ++unchanged;
  }
  WLAN_LOG(WLAN_MODULE_HAL, 2, "to_cnt = %d", status == 0 ? unchanged : 0);
  *i = ni;
  *q = nq;
  return status;
}

void phyRxDcoSearch(uint32_t* outI, uint32_t* outQ) {
  const uint32_t savedA = agcRead(RWLAN_AGC_RD1C_REG) & 0x7f, savedB = agcRead(RWLAN_AGC_RD00_REG) & 0xff;
  agcField(RWLAN_AGC_RD1C_REG, 6, 0, 60);
  agcWrite(RWLAN_AGC_RD00_REG, 0);
  int16_t ei, eq;
  measure_at(0, 0, &ei, &eq);
  const bool sI0 = ei < 0, sQ0 = eq < 0;
  int32_t i = 128, q = 128;
  // The steps 64 to 1 add up to 127, so the codes stay within 1..255 and fit their 8-bit fields.
  for (int32_t step = 64; step > 0; step /= 2) {
    measure_at(static_cast<uint32_t>(i), static_cast<uint32_t>(q), &ei, &eq);
    i += (ei < 0) == sI0 ? step : -step;
    q += (eq < 0) == sQ0 ? step : -step;
  }
  phyRxDcoSetCode(0, static_cast<uint32_t>(i) & 0xff, static_cast<uint32_t>(q) & 0xff);
  agcField(RWLAN_AGC_RD1C_REG, 6, 0, savedA);
  agcField(RWLAN_AGC_RD00_REG, 7, 0, savedB);
  *outI = static_cast<uint32_t>(i) & 0xff;
  *outQ = static_cast<uint32_t>(q) & 0xff;
}

void phyRxDcoCal(uint32_t mode) {
  const bool fast = halPhyState.fastCal != 0;
  g.settleA = g.settleB = fast ? 2 : 10;
  g.pollLimit = fast ? 100 : 1000;
  // Bit 2 of mode changes nothing but the log level of the result line; bits 1..0 go to the
  // receive path set-up.
  g.logLevel = (mode & 4) ? 2 : 4;
  g.t0 = timer();
  // Receive path set-up for mode & 3.
  g.savedOverride = agcRead(RWLAN_AGC_RC24_REG) >> 7 & 1;
  g.savedAgc04 = agcRead(RWLAN_AGC_BANDWIDTH_CONFIG_REG);
  agcWrite(RWLAN_AGC_BANDWIDTH_CONFIG_REG, 15);
  agcRmw(RWLAN_AGC_RC24_REG, 1u << 7, 0);
  phyRegWrite(0xfb008000, 0);
  phyRegRmw(0xfb000a64, 3u << 10, (mode & 3) << 10 | 0x4200);
  phyRegRmw(0xfb000ac4, 3u << 3 | 3u << 5, 1u << 7 | 1u << 2 | 3u);
  phyRegWrite(0xfb000ac8, 0xc700);
  agcRmw(RWLAN_AGC_SAT_STEP_REG, 1u << 6, 1u << 7);
  agcField(RWLAN_AGC_RD1C_REG, 6, 0, 60);
  agcField(RWLAN_AGC_RD00_REG, 7, 0, 0);
  uint32_t i, q;
  phyRxDcoSearch(&i, &q);
  WLAN_Log(kLogSource, __LINE__, WLAN_MODULE_HAL, g.logLevel, "2nd path return, restore %d, %d", i, q);
  g.t1 = timer();
  phyRxDcoSetCode(0, i, q);
  agcRmw(RWLAN_AGC_SAT_STEP_REG, 1u << 7, 1u << 6);
  // These two fields end at fixed values, not at those found on entry; the search has merely put
  // back the 60 and 0 written above.
  agcField(RWLAN_AGC_RD1C_REG, 6, 0, 10);
  agcField(RWLAN_AGC_RD00_REG, 7, 0, 0x50);
  agcWrite(RWLAN_AGC_BANDWIDTH_CONFIG_REG, g.savedAgc04);
  agcRmw(RWLAN_AGC_RC24_REG, 1u << 7, g.savedOverride << 7);
  phyCal_SetRxGainOverride(0, g.savedOverride);
  g.t2 = timer();
  phyRxDcoSaveToCache();
}

// Halves the codes with truncation, so 201 becomes 100, and overwrites the cache entry that
// phyRxDcoCal has just saved.
void phyRxDcoCalHalfScale(uint32_t) {
  phyRxDcoCal(2);
  uint32_t i, q;
  phyRxDcoGetCode(0, &i, &q);
  phyRxDcoSetCode(0, i / 2, q / 2);
  phyRxDcoSaveToCache();
}

void phyCalMeasureDc(int32_t* i, int32_t* q) {
  const uint32_t saved = agcRead(RWLAN_AGC_BANDWIDTH_CONFIG_REG);
  agcWrite(RWLAN_AGC_BANDWIDTH_CONFIG_REG, 15);
  phyRegWrite(0xfb008000, 1);
  phyRegRmw(0xfb008008, 1u << 2, 0);
  phyRegWrite(0xfb008004, 1);
  settle_b();
  *i = read11(phyRegRead(0xfb008028));
  phyRegRmw(0xfb008008, 0, 1u << 2);
  phyRegWrite(0xfb008004, 1);
  settle_b();
  *q = read11(phyRegRead(0xfb008028));
  phyRegWrite(0xfb008000, 0);
  agcWrite(RWLAN_AGC_BANDWIDTH_CONFIG_REG, saved);
}

namespace {
void sweep(uint32_t gain, uint32_t toneOn, bool logging) {
  if (!logging) g.t0 = timer();
  // Above any 8-bit magnitude, so code 0 always replaces the starting values.
  int32_t bestI = 10000, bestQ = 10000;
  uint32_t codeI = 127, codeQ = 127;
  for (uint32_t c = 0; c <= 254; ++c) {
    phyCal_ToneOff();
    // Both branches get the same code, so one pass of 255 codes serves both; each keeps its own
    // best.
    phyRxDcoSetCode(0, c, c);
    phyCal_ForceRxGain(gain);
    if (toneOn) phyCal_ToneOn();
    palSleepUsNoYield(40);
    int32_t i, q;
    phyCalMeasureDc(&i, &q);
    const int32_t mi = static_cast<int8_t>(i & 0xff), mq = static_cast<int8_t>(q & 0xff);
    // The strict comparison keeps the lowest code on a tie: with magnitude 3 at codes 90 and 91,
    // 90 stays.
    if ((mi < 0 ? -mi : mi) < bestI) bestI = mi < 0 ? -mi : mi, codeI = c;
    if ((mq < 0 ? -mq : mq) < bestQ) bestQ = mq < 0 ? -mq : mq, codeQ = c;
  }
  phyCal_ToneOff();
  phyRxDcoSetCode(0, codeI, codeQ);
  if (!logging) {
    g.t1 = timer();
    return;
  }
  WLAN_LOG(WLAN_MODULE_HAL, 2, "best_i=%d, best_q=%d", codeI, codeQ);
  // The logging sweep leaves the tone on if it was asked for; the other one returns with it off.
  if (toneOn) phyCal_ToneOn();
}
}  // namespace

void phyRxDcoSweep(uint32_t gain, uint32_t toneOn) { sweep(gain, toneOn, false); }
void phyRxDcoSweepLog(uint32_t gain, uint32_t toneOn) { sweep(gain, toneOn, true); }
