// Closed-loop power control set-up, HDET calibration, detector readings, the
// software CLPC loop and the RX LNA/GM code cache (see phy_clpc.h).
#include "phy_clpc.h"

#include "hal_context.h"
#include "hal_internal.h"
#include "hal_phy.h"
#include "hw_wait.h"
#include "phy_cal.h"
#include "phy_callees.h"
#include "wlan_log.h"
#include "wlan_pal.h"

namespace {

constexpr const char* kLogSource = "phyClpcMfg";
constexpr uint32_t kDetCtrl = 0xfb000004;   // bit 8: detector path
constexpr uint32_t kTiaE38 = 0xfb000e38, kTiaE48 = 0xfb000e48, kTiaE3c = 0xfb000e3c;
constexpr uint32_t kHdetE40 = 0xfb000e40;
constexpr uint32_t kDetEnable5 = 0xfb000e08, kDetEnable24 = 0xfb000e18;
constexpr uint32_t kTiaDefault3c = 0x688f, kTia5g3c = 0x7e8f;
constexpr uint32_t kCouplerTypeByte = 70;   // nvCache fields: couplerType

struct Tia {
  uint16_t e48, e38;
};
// Per 2.4 GHz channel index 0..13 ({e48, e38}; e3c 0x688f).
constexpr Tia kTiaProfile1[14] = {{0, 4096},   {0, 4096},   {16, 4096}, {64, 4096}, {96, 4096}, {128, 4096}, {160, 4096},
                                  {176, 4096}, {176, 4096}, {64, 0},    {32, 0},    {0, 0},     {16, 4096},  {48, 0}};
constexpr Tia kTiaProfile2[14] = {{64, 4096},  {64, 4096},  {64, 4096},  {64, 4096},  {64, 4096},  {80, 6144},  {96, 8192},
                                  {80, 8192},  {80, 10240}, {64, 10240}, {64, 12288}, {64, 14336}, {48, 14336}, {16, 14336}};
constexpr Tia kTiaProfile3[14] = {{96, 0}, {224, 0}, {224, 0}, {192, 0}, {128, 0}, {64, 0}, {0, 0},
                                  {0, 0},  {0, 0},   {0, 0},   {0, 0},   {0, 0},   {192, 0}, {192, 0}};

struct State {
  uint32_t savedTpcMode;
  uint32_t rfVersion;
  uint32_t bandOld;
  uint8_t couplerHighKnown, couplerHigh;
} g;

uint32_t freq() { return agcRead(RWLAN_AGC_CHANNEL_FREQ_REG) & 0x1fff; }
uint32_t u32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The PHY's 13-bit loop word: the TPC loop's RC delay of the production-test record.
uint32_t loop_word() { return pttPhyRecord.tpc_rc_delay; }

uint32_t tpc_code(uint32_t mode) { return mode == 2 ? 5 : mode == 3 ? 1 : mode == 1 ? 4 : 2; }

bool ext_det_on_band() {
  return phyCal_GetBand() == 0 ? phyRfConfig.clpc_ext_det_2_4G == 1 : phyRfConfig.clpc_ext_det_5Ge == 1;
}

void fill_plut(uint32_t v) {
  for (uint32_t i = 0; i < 256; ++i) phyRegWrite(CLPC_PLUT + 4 * i, v);
}
void fill_gain_a(uint32_t v) {
  for (uint32_t i = 0; i < 32; ++i) phyRegWrite(CLPC_GAIN_A + 4 * i, v);
}
void det_register_defaults() {
  phyRegField(CLPC_TX_DETECTOR_REG, 7, 4, 8);
  phyRegField(CLPC_TX_DETECTOR_REG, 3, 0, 15);
}

void write_tia(uint32_t e38, uint32_t e48, uint32_t e3c) {
  phyRegWrite(kTiaE38, e38);
  phyRegWrite(kTiaE48, e48);
  phyRegWrite(kTiaE3c, e3c);
}

// The HDET triple's place in calTable: per 2.4 GHz channel for band 0 with
// hdetcal2GEnable, else per band.
uint8_t* hdet_triple(uint32_t band) {
  if (band == 0 && phyRfConfig.hdetcal2GEnable) {
    const uint32_t f = freq();
    uint32_t ch = f == 2484 ? 14 : f > 2407 ? (f - 2407) / 5 : 0;
    if (ch >= phy_cal::kHdet24Entries) {
      // 4.9 GHz channels share calibration band 0 and give no 2.4 GHz index.
      halLog(halGetMacContext(), 1, "%s: %d: Array bound breached(ch=%d)!\n", "clpc_cal_run_hdet_dcoc_new", __LINE__,
             ch);
      ch = phy_cal::kHdet24Entries - 1;
    }
    return calTable[0] + phy_cal::kHdet24Settings + 12 * ch;
  }
  return calTable[band] + phy_cal::kHdetSetting;
}

bool hdet_done(void*) { return (phyRegRead(CLPC_HDET_CTRL) >> 15 & 1) != 0; }

// TPC mode register held at 0 around a gain-table rewrite.
struct TpcHold {
  uint32_t saved = phyRegRead(CLPC_TPC_MODE_REG);
  TpcHold() { phyRegWrite(CLPC_TPC_MODE_REG, 0); }
  ~TpcHold() { phyRegWrite(CLPC_TPC_MODE_REG, saved); }
};

void sleep_ms(uint32_t ms) { palSleepUsNoYield(1000 * ms); }

// The TPC mode of a set-up (step 3 of the closed-loop set-up); SCPC also marks isSCPC
// when `markScpc`.
void set_tpc_mode(uint32_t mode, bool markScpc) {
  if (mode == 1) {
    phyRegRmw(kDetCtrl, 1u << 8, 0);
    phyRegWrite(CLPC_PLUT, 15);
    phyRegWrite(CLPC_GAIN_A, phyCal_GetTxGainCode());
    phyRegWrite(0xfb010050, u32(calTable[0] + 0xcac));
    const uint32_t v = rfGetChipVersion() == 13 && phyRfConfig.rfDovaULTvariant ? 15 : 29;
    phyRegWrite(0xfb01847c, v);
    phyRegWrite(0xfb018484, v);
    if (markScpc) {
      phyRfConfig.isSCPC = 1;
      WLAN_LOG(WLAN_MODULE_HAL, 4, "clpc_cal_sw_cal_setup: invoked mode 1, isSCPC=%d", phyRfConfig.isSCPC);
    }
  } else if (mode != 2 && mode != 3) {
    phyRegRmw(kDetCtrl, 1u << 8, 0);
  }
  phyRegWrite(CLPC_TPC_MODE_REG, tpc_code(mode));
}

void sw_setup_common(uint32_t mode, uint32_t gainA, uint32_t plut, bool hdetSetup) {
  g.savedTpcMode = phyRegRead(CLPC_TPC_MODE_REG);
  const uint32_t f = freq();
  fill_gain_a(gainA);
  fill_plut(plut);
  if (g.savedTpcMode != 2 && f < 3000 && phyRfConfig.extPA2G == 0) phyRegWrite(0xfb01001c, 1);
  phyRegWrite(0xfb010018, 31);
  phyRegRmw(kDetCtrl, 0, 1u << 8);
  phyRegWrite(CLPC_HDET_OVERRIDE, 0);
  phyRegWrite(CLPC_HDET_CTRL, 0x5080);
  sleep_ms(50);
  phyRegWrite(CLPC_HDET_CTRL, 0x1080);
  if (f > 3000) phyRegField(CLPC_HDET_CTRL, 13, 11, 4);
  det_register_defaults();
  if (!hdetSetup) clpc_cal_run_hdet_dcoc_new();
  phyRegRmw(0xfb0014d0, 0, 1);
  phyRegWrite(0xfb015030, 1332);
  phyRegField(0xfb010030, 12, 0, loop_word() & 0x1fff);
  if (hdetSetup) phyRegWrite(0xfb010050, u32(calTable[0] + 0xcac));
  set_tpc_mode(mode, true);
  if (hdetSetup) clpc_cal_run_hdet_dcoc_new();
}

void write_gain_tables(int32_t rf, int32_t dg, bool spaced) {
  TpcHold hold;
  for (uint32_t i = 0; i < 32; ++i) {
    phyRegField(CLPC_GAIN_A + 4 * i, 4, 0, static_cast<uint32_t>(rf));
    if (spaced) sleep_ms(4);
    if (dg >= 0) phyRegField(CLPC_GAIN_B + 4 * i, 3, 0, static_cast<uint32_t>(dg));
  }
  sleep_ms(100);
}

}  // namespace

int32_t clpcCurrentMpi;
uint32_t clpcInitOlOffset;
uint32_t clpcPdadcRangeSelect;
tClpcSwCal clpcSwCal;
tPhyCalMemory phyCalMemory;

void clpc_cal_forget_coupler(void) { g.couplerHighKnown = 0; }

uint32_t clpc_cal_is_ext_coupler_high(void) {
  if (g.couplerHighKnown) return g.couplerHigh;
  const uint8_t couplerType = halGetMacContext()->hphy.nvCache[kCouplerTypeByte];
  g.couplerHigh = couplerType == 3 && freq() > 5200 ? 1 : 0;
  g.couplerHighKnown = 1;
  return g.couplerHigh;
}

uint32_t clpc_cal_range_by_freq(uint32_t f) {
  if (f <= 5200) return 3;
  if (f <= 5400) return 2;
  if (f <= 5600) return 1;
  return 0;
}

uint32_t clpc_cal_determine_pdadec_range_select(void) {
  const tPhyRfConfig& rf = phyRfConfig;
  WLAN_LOG(WLAN_MODULE_HAL, 4, "*****clpc_cal_determine_pdadec_range_select(): clpc_ext_coupler=%d, custom_clpc_range_select=%d",
           rf.clpc_ext_coupler, rf.custom_clpc_range_select);
  if (rf.custom_clpc_range_select) {
    uint32_t r = rf.custom_clpc_range_select >> (2 * phyCal_GetBand()) & 3;
    if (r == 0) r = 1;
    WLAN_LOG(WLAN_MODULE_HAL, 4, "*****nv rangeSelect=%d", r);
    return r;
  }
  if (rf.clpc_ext_coupler) {
    const uint32_t f = freq();
    WLAN_LOG(WLAN_MODULE_HAL, 4, "*****chFreq=%d", f);
    const uint32_t r = f <= 5200 ? 2 : 1;
    WLAN_LOG(WLAN_MODULE_HAL, 4, "*****rangeSelect=%d", r);
    return r;
  }
  return 1;
}

uint32_t clpc_cal_run_hdet_dcoc_new(void) {
  const uint32_t band = phyCal_GetBand();
  if (halPhyState.useCacheValues) {
    phyRegRmw(CLPC_HDET_OVERRIDE, 0, 1u << 15);
    const uint8_t* t = hdet_triple(band);
    phyRegField(CLPC_HDET_OVERRIDE, 12, 12, u32(t + 4) & 1);
    phyRegField(CLPC_HDET_OVERRIDE, 13, 13, u32(t + 8) & 1);
    phyRegField(CLPC_HDET_OVERRIDE, 11, 5, u32(t) & 0x7f);
    g.bandOld = band;
    return u32(calTable[band] + phy_cal::kHdetSetting) & 0x7f;
  }
  for (int round = 0; round < 2; ++round) {
    WLAN_LOG(WLAN_MODULE_HAL, 4, "going in: useCacheValues=%d, bandOld=%d, band=%d", halPhyState.useCacheValues,
             g.bandOld, band);
    phyRegRmw(CLPC_HDET_OVERRIDE, 1u << 15, 0);
    phyRegRmw(CLPC_HDET_CTRL, 0, 1u << 15);
    // The calibration does not fail: after 40 more polls the result is read anyway.
    hw_wait_polls(hdet_done, nullptr, 50, 40);
    palSleepUsNoYield(50);
    const uint32_t r = phyRegRead(CLPC_HDET_RESULT);
    uint8_t* t = hdet_triple(band);
    put32(t, r & 0x7f);
    put32(t + 4, r >> 7 & 1);
    put32(t + 8, r >> 8 & 1);
    palSleepUsNoYield(100);
  }
  g.bandOld = band;
  const uint8_t* t = hdet_triple(band);
  WLAN_LOG(WLAN_MODULE_HAL, 4, "going in hw hdetcal: hdetCalCode=%d, hdetRcal=%d, hdetScal=%d", u32(t), u32(t + 4),
           u32(t + 8));
  return u32(calTable[band] + phy_cal::kHdetSetting) & 0x7f;
}

void clpc_cal_get_tia_setting(uint32_t* e38, uint32_t* e48, uint32_t* e3c) {
  const tPhyRfConfig& rf = phyRfConfig;
  const uint32_t v = rfGetChipVersion(), f = freq();
  const bool g24 = f <= 3000;
  auto set = [&](uint32_t a, uint32_t b, uint32_t c) { *e38 = a, *e48 = b, *e3c = c; };
  if (v == 13 && rf.rfDovaULTvariant && !rf.override_2G_CLPC_Mode3 && g24) return set(17664, 0, 26767);
  if (v == 2 && rf.hw_sku_id != 0 && rf.hw_sku_id != 5 && !rf.clpc_ext_coupler) {
    if (g24) return set(1792, 0, 26767);
    if (f < 5221) return set(0, 64, 32399);
    if (f < 5401) return set(64, 64, 32399);
    if (f < 5521) return set(96, 0, 32399);
    if (f < 5601) return set(128, 0, 32399);
    if (f < 5800) return set(160, 0, 32399);
    if (f < 5900) return set(128, 0, 30863);
    return;
  }
  if (v >= 3) {
    if (g24) return set(1280, 0, 26767);
    // By the six-way sub-band: the low two 16, the middle two 48, the top one 0.
    const uint32_t s = phyCal_GetSubBand();
    return set(96, s <= 2 ? 16 : s <= 4 ? 48 : 0, 32399);
  }
}

void overrideTiaSettingFromNv(void) {
  const uint32_t profile = phyRfConfig.tiaProfileID;
  if (profile == 0 || profile > 3) return;
  const uint32_t f = freq();
  uint32_t e38 = 0, e48 = 0, e3c = kTiaDefault3c;
  if (f >= 2400 && f <= 2484) {
    const Tia* table = profile == 1 ? kTiaProfile1 : profile == 2 ? kTiaProfile2 : kTiaProfile3;
    const uint32_t idx = phyCal_GetChannelIndex24() - 1;  // channel index 0 wraps past the end
    uint32_t row = idx;
    if (row >= 14) {
      halLog(halGetMacContext(), 1, "%s: %d: Array bound breached(idx=%d)!\n", __func__, __LINE__,
             static_cast<int32_t>(idx));
      row = 13;
    }
    e48 = table[row].e48;
    e38 = table[row].e38;
  } else if (profile == 1) {
    WLAN_LOG(WLAN_MODULE_HAL, 4, "index 1: Use CH's TIA tuning, 00,10,40,60 etc");
    e3c = kTia5g3c;
    if (f <= 3000) e48 = 32;
    else if (f <= 5320) {
    } else if (f <= 5520) e38 = 4096;
    else if (f <= 5660) e38 = 8192;
    else if (f <= 5680) e38 = 10240;
    else if (f <= 5730) e48 = 32, e38 = 10240;
    else if (f <= 5745) e48 = 32, e38 = 8192;
    else if (f <= 5800) e38 = 8192;
    else if (f < 5900) e38 = 6144;
  } else if (profile == 3) {
    if (f <= 3000) e48 = 192;
    else if (f <= 5240) e48 = 64, e3c = kTia5g3c;
    else if (f < 5900) e38 = 4096, e3c = kTia5g3c;
  }
  write_tia(e38, e48, e3c);
}

void clpc_cal_setup(uint32_t mode, int32_t cmd, uint32_t, uint32_t) {
  const tPhyRfConfig& rf = phyRfConfig;
  const uint32_t hi = clpc_cal_is_ext_coupler_high();
  g.rfVersion = rfGetChipVersion();
  const uint32_t f = freq();
  if (mode == 2 || mode == 3) {
    phyRegWrite(CLPC_TPC_MODE_REG, 2);
    phyRegRmw(kDetCtrl, 1u << 8, 0);
    g.savedTpcMode = phyRegRead(CLPC_TPC_MODE_REG);
    for (uint32_t i = 0; i < 32; ++i) phyRegRmw(CLPC_GAIN_B + 4 * i, 0xf, 0);
    const uint32_t r = f > 3000 ? (hi ? 0 : clpc_cal_range_by_freq(f)) : 3;
    if (cmd >= 0) {
      fill_plut(2 * static_cast<uint32_t>(cmd));
      if (!pttGainTablesFrozen) fill_gain_a(static_cast<uint32_t>(cmd));
    }
    if (hi)
      phyRegField(kTiaE38, 15, 11, 0);
    else if (g.rfVersion < 3)
      f > 3000 ? phyRegField(kTiaE38, 7, 5, r) : phyRegField(kTiaE38, 10, 8, r);
    phyRegWrite(kTiaE48, 0);
    phyRegWrite(kTiaE3c, kTiaDefault3c);
    uint32_t e38 = phyRegRead(kTiaE38), e48 = 0, e3c = kTiaDefault3c;
    if (rf.hw_sku_id != 0 && !rf.clpc_ext_coupler) {
      clpc_cal_get_tia_setting(&e38, &e48, &e3c);
      write_tia(e38, e48, e3c);
    }
    phyRegRmw(kDetCtrl, 0, 1u << 8);
    phyRegWrite(CLPC_HDET_OVERRIDE, 0);
    phyRegWrite(CLPC_HDET_CTRL, 0x5080);
    phyRegWrite(kHdetE40, 7800);
    phyRegWrite(CLPC_HDET_CTRL, 0x1080);
    if (f > 3000) phyRegField(CLPC_HDET_CTRL, 13, 11, hi ? 7 : 4);
    det_register_defaults();
    phyRegRmw(0xfb0014d0, 0, 1);
    phyRegWrite(0xfb015030, 1332);
    const bool extDet = ext_det_on_band();
    if (hi && extDet) {
      phyRegField(CLPC_HDET_CTRL, 10, 7, 2);
      phyRegRmw(kHdetE40, 0, 1u << 15);
    }
    clpcPdadcRangeSelect = clpc_cal_determine_pdadec_range_select();
    phyRegField(0xfb010030, 12, 0, loop_word() & 0x1fff);
    if (rf.clpc_ext_coupler == 1 && !extDet && g.rfVersion > 2) {
      phyRegField(CLPC_HDET_CTRL, 10, 7, 1);
      phyRegField(CLPC_HDET_CTRL, 13, 11, 7);
      e38 = phyRegRead(kTiaE38), e48 = phyRegRead(kTiaE48), e3c = phyRegRead(kTiaE3c);
      clpc_cal_get_tia_setting(&e38, &e48, &e3c);
      write_tia(e38, e48, e3c);
    }
    overrideTiaSettingFromNv();
    clpc_cal_run_hdet_dcoc_new();
    palSleepUsNoYield(100);
  }
  set_tpc_mode(mode, false);
  if (g.savedTpcMode != 2 && f < 3000 && rf.extPA2G == 0) phyRegWrite(0xfb01001c, 1);
  phyRegWrite(0xfb010018, 23);
  phyRegWrite(0xfb010030, loop_word() & 0xffff);
}

void clpc_cal_sw_cal_setup(uint32_t mode, uint32_t idx) { sw_setup_common(mode, idx, 2 * idx, false); }
void clpc_cal_hdet_setup(uint32_t mode) { sw_setup_common(mode, 31, 62, true); }

void clpc_cal_end(void) {
  phyRegRmw(kDetCtrl, 1u << 8, 0);
  phyRegWrite(CLPC_TPC_MODE_REG, g.savedTpcMode);
}

uint32_t clpc_cal_read_pd_avg(void) {
  uint32_t sum = 0;
  for (int i = 0; i < 4; ++i) sum += phyRegRead(CLPC_DETECTOR_SW);
  return sum / 4;
}

void clpc_cal_sw_cal_step(uint32_t clpcMode, int32_t txCmdPwr, const uint8_t* table, int32_t pwrMin, int32_t pwrMax,
                          uint32_t step) {
  tClpcSwCal& s = clpcSwCal;
  const auto cmd_index = [&] { return static_cast<uint8_t>(2 * (txCmdPwr - 100 * pwrMin) / 100); };
  if (step == 1) {
    if (pwrMax - pwrMin != 16 || txCmdPwr < 100 * pwrMin || txCmdPwr >= 100 * pwrMax) return;
    WLAN_LOG(WLAN_MODULE_HAL, 4, "clpcMode = %d, txCmdPwr=%d, pwrMax=%d, pwrMin=%d", clpcMode, txCmdPwr, pwrMax, pwrMin);
    phyTxLoCalOne(phyCal_GetTxGainCode(), 1);
    s.txCmdPwrIdx = cmd_index();
    WLAN_LOG(WLAN_MODULE_HAL, 4, "txCmdPwrIdx = %d", s.txCmdPwrIdx);
    WLAN_LOG(WLAN_MODULE_HAL, 4, "chFreq = %d", freq());
    clpc_cal_sw_cal_setup(clpcMode, s.txCmdPwrIdx);
    for (uint32_t i = 0; i < 32; ++i) phyRegField(CLPC_GAIN_B + 4 * i, 3, 0, 8);
    phyRegWrite(CLPC_PDADC_OFFSET, 0);
    return;
  }
  if (!table) return;
  if (step == 2) {
    s.txCmdPwrIdx = cmd_index();
    const uint32_t i = s.txCmdPwrIdx & 31;
    s.rfGain = static_cast<int16_t>(phyRegRead(CLPC_GAIN_A + 4 * i) & 0x1f);
    s.dgGain = static_cast<int16_t>(phyRegRead(CLPC_GAIN_B + 4 * i) & 0xf);
    s.cmdPwr = static_cast<int16_t>(4 * s.txCmdPwrIdx);
    WLAN_LOG(WLAN_MODULE_HAL, 4, "cmdPwr = %d,(txCmdPwrIdx(%d) * 4)=%d", s.cmdPwr, s.txCmdPwrIdx, 4 * s.txCmdPwrIdx);
    WLAN_LOG(WLAN_MODULE_HAL, 4, "rfGain = %d,dgGain=%d", s.rfGain, s.dgGain);
    s.isRfDone = 0, s.dir0 = 1, s.dir1 = 0, s.curPwr = 0, s.cnt_ = 0;
  }
  s.pdReadOut = clpc_cal_read_pd_avg();
  // Readings above the detector's zero level give PDADC 0.
  const int32_t pd = (1547 - static_cast<int32_t>(s.pdReadOut)) >> 3;
  s.pdadc = static_cast<uint32_t>(pd < 0 ? 0 : pd > 255 ? 255 : pd);
  s.curPwr = table[s.pdadc];
  s.pwrDiff = static_cast<int16_t>(s.cmdPwr - s.curPwr);
  if (!s.isRfDone) {
    if (s.pwrDiff < 0) {
      --s.rfGain, s.dir1 = -1;
    } else if (s.pwrDiff == 0) {
      s.isRfDone = 1, s.dir1 = s.dir0;
    } else {
      ++s.rfGain, s.dir1 = 1;
    }
    if (s.rfGain < 0) {
      s.rfGain = 0, s.isRfDone = 1;
    } else if (s.rfGain > 31) {
      s.rfGain = 31, s.isRfDone = 1;
    } else if (s.cnt_ > 0 && s.dir0 != s.dir1) {
      s.isRfDone = 1;
    } else {
      write_gain_tables(s.rfGain, -1, false);
    }
    WLAN_LOG(WLAN_MODULE_HAL, 4, "cnt_=%d, dir0=%d, dir1=%d", s.cnt_, s.dir0, s.dir1);
    s.dir0 = s.dir1;
  } else {
    if (s.pwrDiff < 0 && s.dgGain > 0) {
      --s.dgGain;
      WLAN_LOG(WLAN_MODULE_HAL, 4, "pwrDiff < 0 and dgGain > 0");
    } else if (s.pwrDiff < 0 && s.dgGain == 0 && s.rfGain > 0) {
      --s.rfGain, s.dgGain = 2;
      WLAN_LOG(WLAN_MODULE_HAL, 4, "pwrDiff < 0 and dgGain == 0 and rfGain > 0");
    } else if (s.pwrDiff > 0 && s.dgGain < 15) {
      ++s.dgGain;
      WLAN_LOG(WLAN_MODULE_HAL, 4, "pwrDiff > 0 and dgGain < 15");
    } else if (s.pwrDiff > 0 && s.dgGain == 15 && s.rfGain < 31) {
      ++s.rfGain, s.dgGain = 13;
      WLAN_LOG(WLAN_MODULE_HAL, 4, "pwrDiff > 0 and dgGain == 15 and rfGain < 31");
    }
    write_gain_tables(s.rfGain, s.dgGain, true);
  }
  WLAN_LOG(WLAN_MODULE_HAL, 4, "isRfDone=%d, pdReadOut=%d, pdadc=%d", s.isRfDone, s.pdReadOut, s.pdadc);
  WLAN_LOG(WLAN_MODULE_HAL, 4, "curPwr=%d, rfGain=%d, dgGain=%d", s.curPwr, s.rfGain, s.dgGain);
  ++s.cnt_;
}

uint32_t clpc_cal_get_max_pwr_idx(void) { return freq() <= 3000 ? 23 : 19; }

void clpc_cal_set_gain(uint32_t mode, uint32_t a, uint32_t b, uint32_t c) {
  const uint32_t v = rfGetChipVersion();
  if (mode == 1) {
    const int8_t cmd = static_cast<int8_t>(clpc_cal_get_max_pwr_idx() - a);
    clpc_cal_setup(2, cmd, v == 1 ? 0 : phyRfConfig.clpc_ext_coupler, v >= 2 ? 1 : 0);
    return;
  }
  uint32_t value = c;
  if (!(mode == 0 && a == 0 && b == 0)) {
    phyRegRmw(freq() > 3000 ? kDetEnable5 : kDetEnable24, 1u << 15, 0);
    value = c - 1;
  }
  for (int i = 0; i < 3; ++i) {
    phyRegWrite(CLPC_GAIN_A, value);
    sleep_ms(50);
  }
}

void clpc_cal_set_gain_entry(uint32_t i, uint32_t rf, uint32_t dg) {
  if (i >= 32) return;
  TpcHold hold;
  phyRegField(CLPC_GAIN_A + 4 * i, 4, 0, rf & 0x1f);
  sleep_ms(2);
  phyRegField(CLPC_GAIN_B + 4 * i, 3, 0, dg & 0xf);
  sleep_ms(2);
}

uint32_t clpc_cal_read_pd(void) {
  const uint32_t v = rfGetChipVersion();
  const bool ext = phyRfConfig.clpc_ext_coupler && v != 1, hwLoop = v >= 2;
  WLAN_LOG(WLAN_MODULE_HAL, 4, "ext_coupler = %d, isHwLoop=%d", phyRfConfig.clpc_ext_coupler, hwLoop ? 1 : 0);
  uint32_t sum = 0;
  if (ext || hwLoop) {
    for (int i = 0; i < 10; ++i) {
      const uint32_t tmp = phyRegRead(CLPC_PDADC_REG);
      sum += tmp;
      WLAN_LOG(WLAN_MODULE_HAL, 4, "tmp = %d, avgLen=%d, pdReadOut=%d", tmp, 10, sum / (i + 1));
      sleep_ms(50);
    }
    return sum / 10;
  }
  for (int i = 0; i < 4; ++i) {
    sum += phyRegRead(CLPC_DETECTOR_SW);
    sleep_ms(2);
  }
  return sum / 4;
}

uint32_t clpc_cal_hdet_dco_search(uint32_t mode) {
  if (mode == 1) {
    phyRegRmw(CLPC_HDET_CTRL, 0, 1u << 15);
    return phyRegRead(CLPC_HDET_RESULT) & 0x7f;
  }
  phyRegRmw(0xfb013008, 0, 0x00e2);
  phyRegRmw(0xfb012018, 1u << 4, 1u << 9);
  uint32_t code = 0;
  for (code = 0; code < 127; ++code) phyRegWrite(CLPC_HDET_OVERRIDE, 1u << 15 | code << 5);
  code = 126;
  phyRegWrite(CLPC_HDET_OVERRIDE, 1u << 15 | code << 5);
  phyRegRmw(0xfb012018, 1u << 9 | 1u << 4, 0);
  phyRegRmw(0xfb013008, 0x00e2, 0);
  return code;
}

uint32_t clpc_cal_scale_pdadc(uint32_t raw, uint32_t offset, uint32_t range) {
  const uint32_t d = raw - offset;  // unsigned: a raw value below the offset saturates
  switch (range) {
    case 0: return raw >> 3;
    case 1: return d < 1024 ? d >> 2 : 255;
    case 2: return d < 512 ? d >> 1 : 255;
    case 3: return d < 256 ? d : 255;
    default:
      WLAN_LOG(WLAN_MODULE_HAL, 2, "Error: incorrect pdadc_range value!!  It must be 0, 1, 2, or 3.");
      return 0;
  }
}

int8_t clpc_cal_pdadc_from_raw(uint32_t v) {
  const uint32_t r = phyRegRead(CLPC_PDADC_RANGE) & 3;
  const uint32_t shift = r == 0 ? 4 : r == 1 ? 3 : r == 2 ? 2 : 1;
  int32_t off = static_cast<int32_t>(phyRegRead(CLPC_PDADC_OFFSET) & 0x7ff);
  if (off & 0x400) off -= 0x800;
  return static_cast<int8_t>((static_cast<int32_t>(v) - off) >> shift);
}

int8_t clpc_cal_set_pdadc_offset(uint32_t v) {
  const uint32_t r = phyRegRead(CLPC_PDADC_RANGE) & 3;
  int32_t off = static_cast<int32_t>(v >> 3 & 0x7ff);
  if (off & 0x400) off -= 0x800;
  off -= r == 0 ? 64 : r == 1 ? 32 : r == 2 ? 16 : 8;
  phyRegField(CLPC_PDADC_OFFSET, 10, 0, static_cast<uint32_t>(off) & 0x7ff);
  return clpc_cal_pdadc_from_raw(v);
}

uint32_t clpc_cal_measure_pd(void) {
  clpc_cal_setup(2, 0, phyRfConfig.clpc_ext_coupler, 0);
  clpc_cal_run_hdet_dcoc_new();
  sleep_ms(50);
  const uint32_t en = freq() > 3000 ? kDetEnable5 : kDetEnable24;
  phyRegRmw(en, 0, 1u << 15);
  sleep_ms(50);
  uint32_t sum = 0;
  for (int i = 0; i < 10; ++i) {
    sum += phyRegRead(CLPC_PDADC_REG);
    sleep_ms(50);
  }
  phyRegRmw(en, 1u << 15, 0);
  return sum / 10;
}

uint32_t clpc_cal_read_detector(void) {
  phyRegWrite(0xfb01000c, 1);
  sleep_ms(20);
  return phyRegRead(CLPC_PDADC_REG);
}

void clpc_cal_load_plut(const uint8_t* bytes) {
  for (uint32_t i = 0; i < 128; ++i) phyRegWrite(CLPC_PLUT + 4 * i, bytes[i]);
  for (uint32_t k = 0; k < 16; ++k)
    for (uint32_t e = 2 * k; e <= 2 * k + 1; ++e) {
      phyRegWrite(CLPC_GAIN_A + 4 * e, 0);
      phyRegWrite(CLPC_GAIN_B + 4 * e, 15);
    }
}

uint32_t phyCalMemory_StoreLnaCodes(void) {
  tPhyCalMemory& m = phyCalMemory;
  m.busy = 1;
  phyPdetGainSetup();
  const uint32_t r = phyRxFilterTune();
  phyPdetGainRestore();
  const uint32_t s = phyCal_GetSubBand();
  uint16_t lna = static_cast<uint16_t>(r >> 8 & 0xff), gm = static_cast<uint16_t>(r & 0xff);
  if (s > 1) {
    if (lna > m.lna[s - 1]) lna = m.lna[s - 1];
    if (gm > m.gm[s - 1]) gm = m.gm[s - 1];
  }
  m.lna[s] = lna;
  m.gm[s] = gm;
  WLAN_LOG(WLAN_MODULE_HAL, 4, "band=%d,lna_code=%d,  gm_code=%d", s, lna, gm);
  m.busy = 0;
  return lna | static_cast<uint32_t>(gm) << 16;
}

uint32_t phyCalMeasureDcSum(void) {
  uint32_t sum = 0;
  for (uint32_t sel = 0; sel < 2; ++sel) {
    phyRegRmw(0xfb008000, 0, 1);
    phyRegWrite(0xfb00800c, 1023);
    phyRegField(0xfb008008, 2, 2, sel);
    phyRegRmw(0xfb008004, 0, 1);
    palSleepUsNoYield(20);
    sum += phyRegRead(0xfb00802c);
  }
  return sum;
}
