// The predistortion calibration (see phy_dpd_cal.h).
#include "phy_dpd_cal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "agc_reg_map.h"
#include "hal_context.h"
#include "hal_phy.h"
#include "phy_cal.h"
#include "phy_cal_layout.h"
#include "phy_dpd_estimator.h"
#include "phy_dpd_tables.h"
#include "phy_callees.h"
#include "phy_rf_config.h"
#include "wlan_log.h"
#include "wlan_pal.h"

int16_t dpdCaptureY[1024 * 2];
int32_t dpdWork[5][128];
uint16_t dpdWaveI[256], dpdWaveQ[256];
uint32_t dpdLastAttempts, dpdAttemptsTotal, dpdLastPhase;

namespace {

constexpr const char* kLogSource = "phyDpdCal";
constexpr uint32_t kToneMem = 0xfb001800;
constexpr uint32_t kSensedPower = 0xfb010034, kPdadcRange = 0xfb010048, kPlut = 0xfb010800;
constexpr uint32_t kTxGainTable = 0xfb015800;
constexpr uint32_t kDefaultPhases[9] = {118, 163, 208, 253, 298, 343, 388, 433, 478};

int16_t g_phaseCapture[1024 * 2];
int32_t g_out[10][128];

uint32_t freq() { return agcRead(RWLAN_AGC_CHANNEL_FREQ_REG) & 0x1fff; }

// The two-array load of the tone memory, then the playback set-up.
void load_tone(const uint16_t* i, const uint16_t* q, uint32_t n) {
  for (uint32_t k = 0; k < n; ++k) {
    phyRegWrite(kToneMem + 8 * k, i[k] & 0x3ffu);
    phyRegWrite(kToneMem + 8 * k + 4, q[k] & 0x3ffu);
  }
  phyRegRmw(0xfb001420, 0, 1u << 13);
}

void capture(int16_t* out) { phyDpdCapture(1024, reinterpret_cast<uint16_t*>(out)); }

uint8_t* band_entry() { return calTable[phyCal_GetBand()]; }

void put_u32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
uint32_t get_u32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Byte offset of entry i of cached array k.
uint32_t cache_offset(uint32_t k, uint32_t i) {
  if (k == 0 && i < 2) return phy_cal::kDpdTableHead + 2 * i;
  return phy_cal::kDpdTableCache + 256 * k + 2 * i;
}

int32_t plut_dbm(uint32_t k) { return static_cast<int32_t>((phyRegRead(kPlut + 4 * (k & 0xff)) & 0xff) >> 2) + 6; }

struct KeptLo {
  uint8_t codes[32][2];
};

// Steps 1 to 3 of a measurement: keep the LO corrections, transmit with one gain row.
void start_transmission(KeptLo* kept, uint32_t powerIdx, uint32_t row) {
  for (uint32_t g = 0; g < 32; ++g) phyTxLoGetCorrection(kept->codes[g], g);
  phyDbgPktgen_Stop();
  uint32_t words[8];
  for (uint32_t w = 0; w < 8; ++w) words[w] = phyRegRead(kTxGainTable + 32 * (row & 31) + 4 * w) & 0xffff;
  for (uint32_t r = 0; r < 32; ++r)
    for (uint32_t w = 0; w < 8; ++w) phyRegWrite(kTxGainTable + 32 * r + 4 * w, words[w]);
  static uint8_t frame[128];
  const uint8_t addr[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
  phyDbgPktgen_Start(powerIdx & 0xff, 7, 100, 2, 255, frame, 0, 20, 1, 0, 0, addr, addr, addr, 1);
  palSleepUsNoYield(100);
}

// Step 5: stop, reload the gain table of the channel and put the LO corrections back.
void end_transmission(const KeptLo& kept) {
  phyDbgPktgen_Stop();
  phyLoadTxGainLut(static_cast<uint8_t>(phyDpdChannelOfFreq(freq())), 1);
  for (uint32_t g = 0; g < 32; ++g) phyTxLoSetCorrection(g, kept.codes[g][0], kept.codes[g][1]);
}

uint32_t read_sensed() {
  const uint32_t raw = phyRegRead(kSensedPower);
  WLAN_LOG(WLAN_MODULE_HAL, 2, "RWLAN_TPC_SENSED_PWR0_REG=%x, rawval=%d (%x)", kSensedPower, raw, raw);
  return raw;
}

}  // namespace

void phyDpdLoadRampWaveform(uint32_t amp, uint32_t k) {
  if (k >= DPD_PHASES) k = DPD_PHASES - 1;
  const int32_t re = phsArrayReal[k], im = phsArrayImg[k];
  WLAN_LOG(WLAN_MODULE_HAL, 4, "amp=%d", amp);
  WLAN_LOG(WLAN_MODULE_HAL, 4, "phy_start_idx=%d", k);
  WLAN_LOG(WLAN_MODULE_HAL, 4, "phsArray_new[%d].real=%d", k, re);
  WLAN_LOG(WLAN_MODULE_HAL, 4, "phsArray_new[%d].img=%d", k, im);
  for (uint32_t i = 0; i < 256; ++i) {
    const int32_t x = static_cast<int32_t>(dpdRampTable[i] * amp / 360);
    dpdWaveI[i] = static_cast<uint16_t>(((x * re - x * im) >> 10) & 0x3ff);
    dpdWaveQ[i] = static_cast<uint16_t>(((x * im + x * re) >> 10) & 0x3ff);
  }
  load_tone(dpdWaveI, dpdWaveQ, 256);
}

uint32_t phyDpdPhaseSearch(const uint32_t* list, uint32_t n, int32_t wI, int32_t wQ) {
  uint32_t best = list[0];
  int64_t score = 10000;
  phyCal_ToneOff();
  for (uint32_t c = 0; c < n; ++c) {
    const uint32_t k = std::min<uint32_t>(list[c], DPD_PHASES - 1);
    const uint16_t vi = static_cast<uint16_t>((phsArrayReal[k] * 360 / 1000) & 0x3ff);
    const uint16_t vq = static_cast<uint16_t>((phsArrayImg[k] * 360 / 1000) & 0x3ff);
    load_tone(&vi, &vq, 1);
    phyRegField(0xfb001404, 15, 0, 0);
    phyCal_ToneOn();
    capture(g_phaseCapture);
    phyCal_ToneOff();
    int32_t si = 0, sq = 0;
    for (uint32_t s = 0; s < 1024; ++s) si += g_phaseCapture[2 * s], sq += g_phaseCapture[2 * s + 1];
    const int64_t m = int64_t{wI} * std::abs(si / 1024) + int64_t{wQ} * std::abs(sq / 1024);
    if (std::llabs(m) < score) score = std::llabs(m), best = list[c];
  }
  return best;
}

uint32_t phyDpdBackOffPhase(uint32_t searched) {
  const int32_t p = static_cast<int32_t>(searched) - 90;
  return static_cast<uint32_t>(std::clamp<int32_t>(p, 0, DPD_PHASES - 1));
}

uint32_t phyDpdChannelOfFreq(uint32_t f) {
  if (f == 2484) return 14;
  if (f < 2484) return (f - 2407) / 5;
  if (f > 4900) return (f - 5000) / 5;
  return 14;
}

void phyDpdTuneChannel(tHalPhyGroup* ctx, uint32_t f) {
  rfProgramChannelCode(ctx, phyDpdChannelOfFreq(f));
  palSleepUsNoYield(5);
}

void phyDpdFrontEndSetup(tHalPhyGroup* ctx, uint32_t txGain, uint32_t loadWaveform) {
  const uint32_t f = freq(), v = rfGetChipVersion();
  agcWrite(RWLAN_AGC_BANDWIDTH_CONFIG_REG, 15);
  if (v == 13 && phyRfConfig.rfDovaULTvariant) {
    static constexpr uint32_t kRf13[][2] = {{0xfb000f00, 4},      {0xfb000a64, 0x400},  {0xfb000c3c, 0x80},
                                            {0xfb000004, 10},     {0xfb000400, 5},      {0xfb000800, 0x1101},
                                            {0xfb000804, 0x8805}, {0xfb000818, 0xf900}, {0xfb00084c, 0x7e3},
                                            {0xfb000854, 0xba},   {0xfb000834, 0x25df}};
    for (const auto& w : kRf13) phyRegWrite(w[0], w[1]);
  } else {
    phyRegWrite(0xfb000804, 0x8005);
    phyRegWrite(0xfb000834, 0x25df);
    phyRegWrite(0xfb00084c, 0x7e3);
    phyRegWrite(0xfb000c3c, 0x80);
    phyRegRmw(0xfb0006ac, 0, 0xc);
    phyRegWrite(0xfb000854, 0x3f);
  }
  if (v != 13) {
    static constexpr uint32_t kFilter[][2] = {{0xfb000900, 0x809c}, {0xfb000904, 0x80a1}, {0xfb000908, 0x3e03},
                                              {0xfb000910, 0xc0},   {0xfb000968, 0x1fc1}, {0xfb00096c, 0x10},
                                              {0xfb000ab8, 0xfcd8}, {0xfb000d28, 0x1890}, {0xfb000910, 0}};
    for (const auto& w : kFilter) phyRegWrite(w[0], w[1]);
    // 0 up to 5320 MHz, 0xf0 above, and the third setting 0x90 above 5560 MHz.
    phyRegWrite(0xfb000910, f <= 5320 ? 0 : f <= 5560 ? 0xf0 : 0x90);
  }
  phyDpdLoadGainTable(f);
  if (loadWaveform) phyDpdLoadRampWaveform(360, DPD_PHASE_ZERO);
  phyRegRmw(0xfb001404, 0xff00, 0xff);
  phyRegField(0xfb001400, 5, 0, 1);
  phyRegRmw(0xfb001484, 0, 1u << 11);
  phyRegField(0xfb000400, 3, 0, 5);
  phyCal_SetTxGain(txGain, 0);
  phyDpdTuneChannel(ctx, f);
}

void phyDpdSetRxGain(uint32_t g) {
  phyRegWrite(0xfb000804, 0x864);
  phyCal_SetRxGainOverride(1, g);
  phyRegWrite(0xfb000804, 0x8185);
}

void phyDpdPrepare(tHalPhyGroup* ctx, uint32_t txGain, uint32_t doLoCal, uint32_t doIqCal, uint32_t dcoSweep,
                   int32_t rxGain) {
  const uint32_t kept804 = phyRegRead(0xfb000804);
  phyCal_SetTxGain(txGain, 0);
  if (doLoCal) {
    const uint8_t gains[2] = {static_cast<uint8_t>(txGain), 0xff};
    phyHkTxLoCal(gains, 1, 12, 1, 2);
  }
  palSleepUsNoYield(20000);
  if (doIqCal) phyHkTxIqCal(txGain, 1, 2);
  phyDpdFrontEndSetup(ctx, txGain, 1);
  if (rxGain >= 0) {
    phyCal_ToneOff();
    phyRegWrite(0xfb000804, 0x864);
    phyCal_SetRxGainOverride(1, static_cast<uint32_t>(rxGain));
    phyRegWrite(0xfb000804, kept804);
    if (dcoSweep) {
      phyDpdLoadRampWaveform(0, DPD_PHASE_ZERO);
      phyRxDcoSweepLog(static_cast<uint32_t>(rxGain), 1);
      phyCal_ToneOff();
    }
  }
}

void phyDpdRestoreFrontEnd(void) {
  phyRegWrite(0xfb000804, 0x864);
  phyRegWrite(0xfb000834, 0x39df);
  phyRegWrite(0xfb00084c, 0x7e4);
  phyRegField(0xfb0006ac, 3, 2, 2);
  phyRegField(0xfb000854, 3, 0, 8);
  static constexpr uint32_t kBack[][2] = {{0xfb000900, 0},    {0xfb000904, 0x8781}, {0xfb000908, 3},
                                          {0xfb000910, 0x78}, {0xfb000968, 0},      {0xfb00096c, 0}};
  for (const auto& w : kBack) phyRegWrite(w[0], w[1]);
  const uint32_t f = freq();
  phyCal_ResetAgcGain();
  phyRegRmw(0xfb000400, 0xf, 0);
  agcRmw(RWLAN_AGC_BANDWIDTH_CONFIG_REG, 3, 0);
  phyLoadRxGainLut(f);
}

void phyDpdCapture(tHalPhyGroup* ctx, uint32_t txGain, uint32_t doLoCal, uint32_t doIqCal, uint32_t dcoSweep,
                   uint32_t doRxIq, int32_t rxGain, int16_t* buffer) {
  phyDpdPrepare(ctx, txGain, doLoCal, doIqCal, dcoSweep, rxGain);
  if (doRxIq) {
    phyRxIqCal(txGain, static_cast<uint32_t>(rxGain), 1);
    phyDpdFrontEndSetup(ctx, txGain, 0);
    phyDpdSetRxGain(static_cast<uint32_t>(rxGain));
  }
  const bool g24 = freq() < 4000;
  const int32_t wI = g24 ? 0 : 1, wQ = g24 ? 1 : -1;
  const uint32_t coarse = phyDpdPhaseSearch(kDefaultPhases, 9, wI, wQ);
  uint32_t fine[15];
  for (int32_t j = 0; j < 15; ++j)
    fine[j] = static_cast<uint32_t>(std::clamp<int32_t>(static_cast<int32_t>(coarse) - 28 + 4 * j, 0, DPD_PHASES - 1));
  dpdLastPhase = phyDpdBackOffPhase(phyDpdPhaseSearch(fine, 15, wI, wQ));
  phyDpdLoadRampWaveform(360, dpdLastPhase);
  phyCal_ToneOn();
  capture(buffer);
  palSleepUsNoYield(5000);
  phyCal_ToneOff();
  phyDpdRestoreFrontEnd();
}

bool phyDpdCaptureAccepted(const int16_t* y, uint32_t attempt) {
  int32_t lo = 1000, hi = -1000;
  for (uint32_t s = 0; s < 256; ++s) lo = std::min<int32_t>(lo, y[2 * s]), hi = std::max<int32_t>(hi, y[2 * s]);
  WLAN_LOG(WLAN_MODULE_HAL, 2, "DPD capture: min=%d, max=%d, attempt=%d", lo, hi, attempt);
  return std::abs(hi) <= std::abs(lo);
}

void phyDpdCompute(const int16_t* y) {
  const uint32_t b = phyCal_GetBand();
  int32_t* out[10];
  for (uint32_t k = 0; k < 10; ++k) out[k] = g_out[k];
  const uint32_t r = dpdFx_Calibrate(0, 192, 384, -24, 1024, 192, y, 384, out);
  for (uint32_t k = 0; k < 5; ++k) std::memcpy(dpdWork[k], g_out[k], sizeof dpdWork[k]);
  if (r == 0) ++calTable[b][phy_cal::kDpdZeroCount];
  calTable[b][phy_cal::kDpdBand] = static_cast<uint8_t>(b);
}

void phyDpdWriteTableEntry(uint32_t i, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) {
  const uint32_t base = DPD_TABLE_BASE + 16 * (i & 127);
  const uint32_t ua = static_cast<uint32_t>(a) & 0xfff, ub = static_cast<uint32_t>(b) & 0xfff;
  const uint32_t uc = static_cast<uint32_t>(c) & 0xfff, ud = static_cast<uint32_t>(d) & 0xfff;
  phyRegWrite(base, ua | (ub & 0xf) << 12);
  phyRegWrite(base + 4, (ub >> 4 & 0xff) | (uc & 0xff) << 8);
  phyRegWrite(base + 8, (uc >> 8 & 0xf) | ud << 4);
  phyRegWrite(base + 12, static_cast<uint32_t>(e) & 0xfff);
}

void phyDpdWriteTable(const int32_t* a, const int32_t* b, const int32_t* c, const int32_t* d, const int32_t* e) {
  for (uint32_t i = 0; i < 128; ++i) phyDpdWriteTableEntry(i, a[i], b[i], c[i], d[i], e[i]);
}

void phyDpdTableToCache(void) {
  uint8_t* entry = band_entry();
  for (uint32_t i = 0; i < 128; ++i) {
    const uint32_t base = DPD_TABLE_BASE + 16 * i;
    uint64_t bits = 0;
    for (uint32_t w = 0; w < 4; ++w) bits |= uint64_t{phyRegRead(base + 4 * w) & 0xffff} << (16 * w);
    for (uint32_t k = 0; k < 5; ++k) {
      const int16_t v = static_cast<int16_t>(phyCal_SignExtend(static_cast<uint32_t>(bits >> (12 * k)) & 0xfff, 12));
      std::memcpy(entry + cache_offset(k, i), &v, 2);
    }
  }
}

int16_t phyDpdCachedEntry(uint32_t band, uint32_t k, uint32_t i) {
  int16_t v;
  std::memcpy(&v, calTable[band < PHY_CAL_BANDS ? band : 0] + cache_offset(k % 5, i & 127), 2);
  return v;
}

void phyDpdCal(tHalPhyGroup* ctx, uint32_t txGain, uint32_t doLoCal, uint32_t doIqCal, uint32_t dcoSweep,
               uint32_t doRxIq, uint32_t, int32_t rxGain, uint32_t, uint32_t writeTable) {
  const uint32_t v = rfGetChipVersion(), b = phyCal_GetBand();
  rfSaveRegsForDpd();
  bool accepted = false;
  uint32_t attempts = 0;
  for (uint32_t n = 0; n < DPD_MAX_ATTEMPTS && !accepted;) {
    rfRestoreRegsForDpd();
    if (b != 0) n = 10;
    if (v == 13 && b == 0 && phyRfConfig.rfDovaULTvariant) n = 10, phyRfConfig.bypassDovaWA = 1;
    dpdRunning = 1;
    WLAN_LOG(WLAN_MODULE_HAL, 2, "************** tx_gain=%d (%x)", txGain, txGain);
    phyDpdCapture(ctx, txGain, doLoCal, doIqCal, dcoSweep, doRxIq, rxGain, dpdCaptureY);
    accepted = phyDpdCaptureAccepted(dpdCaptureY, n);
    ++n, ++attempts, ++dpdAttemptsTotal;
  }
  dpdLastAttempts = attempts;
  if (!accepted) WLAN_LOG(WLAN_MODULE_HAL, 2, "DPD capture: no capture passed in %d attempts, the last is used", attempts);
  phyDpdCompute(dpdCaptureY);
  if (writeTable) phyDpdWriteTable(dpdWork[0], dpdWork[1], dpdWork[2], dpdWork[3], dpdWork[4]);
  rfRestoreRegsForDpd();
  phyDpdTableToCache();
  updateTxLoCorrectFromCacheToHw();
  phyTxIqRestoreFromCache();
  phyRxDcoRestoreFromCache();
  dpdRunning = 0;
}

uint32_t phyDpdScalePdadc(uint32_t raw, uint32_t off, uint32_t r) {
  if (r == 0) return std::min<uint32_t>(raw >> 3, 255);  // (an index of the 256-entry PLUT)
  const uint32_t d = raw > off ? raw - off : 0;
  if (r == 1) return d >= 1024 ? 255 : d >> 2;
  if (r == 2) return d >= 512 ? 255 : d >> 1;
  return std::min<uint32_t>(d, 255);
}

int32_t phyDpdMeasureTxPower(uint32_t off, int32_t t, uint32_t p, uint32_t, uint32_t row) {
  KeptLo kept;
  start_transmission(&kept, p, row);
  const uint32_t raw = read_sensed();
  const uint32_t k = phyDpdScalePdadc(raw, off, phyRegRead(kPdadcRange) & 3);
  const int32_t result = t - plut_dbm(k);
  end_transmission(kept);
  return result;
}

int32_t phyDpdPowerCheck(uint32_t off, int32_t t, uint32_t p, uint32_t, uint32_t row, uint32_t measure) {
  uint8_t* e = band_entry();
  if (measure != 1) return t - plut_dbm(get_u32(e + phy_cal::kDpdPdadcIdx));
  KeptLo kept;
  start_transmission(&kept, p, row);
  const uint32_t raw = read_sensed();
  put_u32(e + phy_cal::kDpdSensedRaw, raw);
  put_u32(e + phy_cal::kDpdPdadcIdx, phyDpdScalePdadc(raw, off, phyRegRead(kPdadcRange) & 3));
  end_transmission(kept);
  return 0;
}
