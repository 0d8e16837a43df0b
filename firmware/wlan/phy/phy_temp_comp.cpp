// Temperature compensation of the transmit gain: the housekeeping temperature
// sensor with its fuse-trimmed room-temperature reference, and every 1024th call
// the open-loop attenuation word (SCPC) or the closed-loop power lookup (CLPC)
// adjusted for the change since the reference.
#include "hal_context.h"
#include "hal_phy.h"
#include "phy_cal.h"
#include "phy_callees.h"
#include "wlan_log.h"
#include "wlan_pal.h"

namespace {

constexpr const char* kLogSource = "phyTempComp";
constexpr uint32_t kSavedRegs[5] = {0xfb000e40, 0xfb000e34, 0xfb000ab0, 0xfb000aac, 0xfb0014d0};
constexpr uint32_t kModeClpc3 = 1, kModeClpc2 = 5, kModeScpc = 4;
constexpr int32_t kScale = 1100, kFactor = 4;

tPhyRfConfig& rf() { return phyRfConfig; }
bool is_rf13() { return rfGetChipVersion() == 13; }
int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }
uint32_t power_mode() { return phyRegRead(0xfb010008) & 7; }

void fuse_pulse() { phyCal_FuseSensePulse(); }

// The NV's slope bytes: SCPC band 0, SCPC other bands, CLPC band 0, CLPC other bands.
int32_t nv_adjustment(bool scpc, int32_t prev, int32_t cur) {
  const uint8_t* n = &rf().scpc_2G_xdB_downAt70C;
  const uint32_t at = (scpc ? 0 : 4) + (phyCal_GetBand() ? 2 : 0);
  const int32_t v = cur <= prev ? (prev - cur) * static_cast<int8_t>(n[at]) / 45
                                : (cur - prev) * static_cast<int8_t>(n[at + 1]) / 55;
  WLAN_LOG(WLAN_MODULE_HAL, 2, "+++++ dig_adjusted_by_nv=%d", v);
  return v;
}

void save_and_prepare() {
  for (uint32_t k = 0; k < 5; ++k) phyTempState.saved[k] = phyRegRead(kSavedRegs[k]);
  phyRegWrite(0xfb000e40, 0x1e78);
  phyRegWrite(0xfb000e34, 0x1080);
  phyRegRmw(0xfb000ab0, 0, 1u << 15);
  phyRegField(0xfb000aac, 7, 4, 5);
  phyTempState.current = phyTempSensorRead();
  phyTempState.previous = phyTempState.reference;
}

void restore_saved() {
  for (uint32_t k = 0; k < 5; ++k) phyRegWrite(kSavedRegs[k], phyTempState.saved[k]);
}

void write_atten(int32_t v) {
  const int32_t second = clamp(v + rf().scpc_11b_vs_ofdm_offset, 0, 31);
  clpcInitOlOffset = static_cast<uint32_t>(second << 6 | v);
  phyRegWrite(0xfb010050, clpcInitOlOffset);
}

void gain_change(int32_t slope) {
  tPhyTempState& t = phyTempState;
  const int64_t base = int64_t{kFactor} * kScale * slope;
  const int32_t adj = nv_adjustment(rf().isSCPC == 1, t.previous, t.current);
  t.previous = t.reference;
  if (rf().isSCPC == 1) {
    int64_t x = base * (t.current - t.reference);
    x += x < 0 ? -500000 : 500000;
    const int32_t q = static_cast<int32_t>(x / 1000000);
    const int32_t atten = clamp(adj + 10 - q, 0, 31);
    WLAN_LOG(WLAN_MODULE_HAL, 2, "applied new_dig_atten = %d", atten);
    write_atten(atten);
    t.previous = t.current;
    WLAN_LOG(WLAN_MODULE_HAL, 2, "readback = %x, calTable[0].init_ol_offset=%d, scpc_11b_offset=%d, new_dig_atten=%d ",
             phyRegRead(0xfb010050), clpcInitOlOffset, rf().scpc_11b_vs_ofdm_offset, atten);
  } else {
    const int32_t d = t.current - t.reference;
    const int64_t x = d < 1 ? base * d : -(base * d);
    const int32_t dig = clamp(adj + static_cast<int32_t>(x / 1000000), -16, 16);
    WLAN_LOG(WLAN_MODULE_HAL, 2, "after adjustment: CLPC dig_adj=%d", dig);
    FillPlutFromNvCacheTempCompCorr(dig);
  }
}

// The counter rule: act on every 1024th run; count every run.
bool counter_acts() { return tempCmpSwCountInterval++ % 1024 == 0; }

}  // namespace

tPhyTempState phyTempState = {0, 0, 0, 0, 0, 0, 1000, 1000, 0xff, {}};
uint32_t tempCmpSwCountInterval;

int32_t phyTempSensorRead(void) {
  phyRegWrite(0xfb0014d0, 1);
  palSleepUsNoYield(1000);
  const int32_t v = static_cast<int32_t>(phyRegRead(0xfb0014d4));
  WLAN_LOG(WLAN_MODULE_HAL, 2, ">>>>>>>>>>>RFIC_WLAN_HKADC_READOUT_REG=%d", v);
  return v;
}

void phyCal_FuseSensePulse(void) {
  phyRegRmw(0xfb000198, 0, 1u << 1);
  palSleepUsNoYield(20);
  phyRegRmw(0xfb000198, 1u << 1, 0);
  palSleepUsNoYield(100);
}

void phyTempSensorFuseRead(void) {
  tPhyTempState& t = phyTempState;
  if (t.fuseReads > 4) {
    WLAN_LOG(WLAN_MODULE_HAL, 4,
             ">>>>>>>>>>>actualSensorReadingAtRoomTemp=%d, nominalSensorReadingAtRoomTemp=%d, tfuseSensorOffset=%d",
             t.reference, t.nominal, t.tfuseSensorOffset);
    return;
  }
  uint32_t value;
  if (is_rf13() && rf().rfDovaULTvariant == 0) {
    value = 0;
    for (int k = 0; k < 3; ++k) fuse_pulse();
    value = (phyRegRead(0xfb0001b8) >> 4 & 0xf) | (phyRegRead(0xfb0001bc) & 3) << 4 | (phyRegRead(0xfb0001b0) >> 2 & 3) << 4;
  } else if (is_rf13()) {
    fuse_pulse();
    value = phyRegRead(0xfb0001b0);
  } else {
    fuse_pulse();
    value = phyRegRead(0xfb0001dc);
  }
  t.rawFuse = value;
  if (!coldBootCalEnabled) ++t.fuseReads;
  WLAN_LOG(WLAN_MODULE_HAL, 2, ">>>>>>>>>>>regVal(tfuse)=%d", value);
  if ((value & 0xff) == 0xff) {
    t.tfuseSensorOffset = 0;
    t.reference = t.nominal;
    WLAN_LOG(WLAN_MODULE_HAL, 2, ">>>>>>>>>>>nominalSensorReadingAtRoomTemp=%d, tfuseSensorOffset=%d", t.nominal, 0);
  } else {
    t.tfuseSensorOffset = static_cast<int8_t>(value & 0xff);
    t.reference = t.nominal + t.tfuseSensorOffset;
    WLAN_LOG(WLAN_MODULE_HAL, 2, ">>>>>>>>>>>regVal=%d, nominalSensorReadingAtRoomTemp=%d, tfuseSensorOffset=%d", value,
             t.nominal, t.tfuseSensorOffset);
  }
  WLAN_LOG(WLAN_MODULE_HAL, 2, ">>>>>>>>>>>actualSensorReadingAtRoomTemp=%d", t.reference);
}

uint32_t phyTempCompEnables(void) {
  if (rf().scpcTempCmpEnableNV != 1 && rf().clpcTempCmpEnableNV != 1) {
    rf().TFuseEnableRaw = rf().tempCmpTFuseEnable = rf().tempCmpTFuseEnableCLPC = 0;
    return 0;
  }
  if (is_rf13()) {
    rf().TFuseEnableRaw = 1;
  } else {
    palSleepUsNoYield(500);
    rf().TFuseEnableRaw = static_cast<uint8_t>(phyRegRead(0xfb0001b8) >> 1 & 1);
    palSleepUsNoYield(500);
  }
  rf().tempCmpTFuseEnable = rf().scpcTempCmpEnableNV == 1;
  rf().tempCmpTFuseEnableCLPC = rf().clpcTempCmpEnableNV == 1;
  WLAN_LOG(WLAN_MODULE_HAL, 2, "Tfuse=%d, tempCmpTFuseEnable=%d", rf().TFuseEnableRaw, rf().tempCmpTFuseEnable);
  WLAN_LOG(WLAN_MODULE_HAL, 2, "Tfuse=%d, tempCmpTFuseEnable=%d, tempCmpTFuseEnableCLPC=%d", rf().TFuseEnableRaw,
           rf().tempCmpTFuseEnable, rf().tempCmpTFuseEnableCLPC);
  return 16u * rf().tempCmpTFuseEnableCLPC + rf().tempCmpTFuseEnable;
}

void phyScpcStart(void) {
  phyTempState.hotFlag = 0;
  phyTempCompEnables();
  phyTempSensorFuseRead();
  const uint8_t was = rf().isSCPC;
  rf().isSCPC = 1;
  tempCmpSwCountInterval = 1024;
  SCPCTempCompensation();
  rf().isSCPC = was;
}

void SCPCTempCompensation(void) {
  if (rf().TFuseEnableRaw == 0 || rf().isSCPC != 1 || rf().tempCmpTFuseEnable == 0) return;
  if (!counter_acts()) return;
  tPhyTempState& t = phyTempState;
  save_and_prepare();
  WLAN_LOG(WLAN_MODULE_HAL, 2,
           "SCPCTempCompensation: TFuseEnableRaw=%d, isSCPC =%d, tempCmpTFuseEnable=%d, tempCmpSwCountInterval=%d",
           rf().TFuseEnableRaw, rf().isSCPC, rf().tempCmpTFuseEnable, tempCmpSwCountInterval);
  t.hotFlag = t.hotEnable == 1 && t.current - t.reference > 16;
  const bool fell = t.current < t.previous;
  const int32_t slope = phyCal_GetBand() ? -25 : !fell ? -64 : is_rf13() ? -24 : -44;
  WLAN_LOG(WLAN_MODULE_HAL, 2, ">>>>>>>>>>>previousTemperature=%d, currentTemperature=%d, temp_grad_x1000=%d",
           t.previous, t.current, slope);
  gain_change(slope);
  restore_saved();
}

void CLPCTempCompensation(void) {
  const uint32_t mode = power_mode();
  if (rf().TFuseEnableRaw == 0 || (mode != kModeClpc3 && mode != kModeClpc2) || rf().tempCmpTFuseEnableCLPC == 0)
    return;
  if (!counter_acts()) return;
  tPhyTempState& t = phyTempState;
  save_and_prepare();
  WLAN_LOG(WLAN_MODULE_HAL, 2,
           "CLPCTempCompensation: TFuseEnableRaw=%d, isSCPC =%d, tempCmpTFuseEnableCLPC=%d, tempCmpSwCountInterval=%d",
           rf().TFuseEnableRaw, rf().isSCPC, rf().tempCmpTFuseEnableCLPC, tempCmpSwCountInterval);
  const bool fell = t.current < t.previous;
  const int32_t slope = rf().clpcSlopeID == 1 && phyCal_GetBand() == 0 ? (fell ? -44 : -19) : 0;
  WLAN_LOG(WLAN_MODULE_HAL, 2,
           ">>>>>>>>>>>previousTemperature=%d, currentTemperature=%d, temp_grad_x1000=%d, tfuseSensorOffset=%d",
           t.previous, t.current, slope, t.tfuseSensorOffset);
  gain_change(slope);
  restore_saved();
}

void phyScpcInitialAtten(uint32_t x) {
  const int32_t base = phyTempState.hotEnable == 1 || rf().tempCmpTFuseEnable != 0 ? 10 : 0;
  int32_t v = base - static_cast<int32_t>(x);
  if (rf().tempCmpTFuseEnable == 1 && rf().TFuseEnableRaw == 0) {
    v += phyCal_GetBand() ? static_cast<int8_t>(rf().custom_rf_gain_5G) : static_cast<int8_t>(rf().custom_rf_gain_2_4G);
    v = clamp(v, 0, 31);
  }
  write_atten(v & 0x3f);
}

void phyTempCompDispatch(uint32_t init) {
  const uint32_t mode = power_mode();
  const bool clpcMode = mode == kModeClpc3 || mode == kModeClpc2;
  if (init == 1) {
    if (clpcMode && !rf().tempCmpTFuseEnableCLPC && !rf().TFuseEnableRaw) {
      WLAN_LOG(WLAN_MODULE_HAL, 2, "phyTempCompDispatch: CLPC compensation off");
      return;
    }
    if (mode == kModeScpc && !rf().tempCmpTFuseEnable && !rf().TFuseEnableRaw) {
      WLAN_LOG(WLAN_MODULE_HAL, 2, "phyTempCompDispatch: SCPC compensation off");
      phyScpcInitialAtten(0);
      return;
    }
    tempCmpSwCountInterval = 1024;
  }
  if (tempCmpSwCountInterval % 1024 != 0) {
    ++tempCmpSwCountInterval;
    return;
  }
  WLAN_LOG(WLAN_MODULE_HAL, 2, "curMode=%d,HW_PWR_MODE_CODEWORD_CLPC_3=%d, HW_PWR_MODE_CODEWORD_CLPC_2=%d ", mode,
           kModeClpc3, kModeClpc2);
  if ((rf().isSCPC != 1 && !clpcMode) || (!rf().tempCmpTFuseEnable && !rf().tempCmpTFuseEnableCLPC) ||
      rf().TFuseEnableRaw != 1)
    return;
  WLAN_LOG(WLAN_MODULE_HAL, 2, "isSCPC=%d ", rf().isSCPC);
  const uint32_t band = phyCal_GetBand();
  if ((clpcMode && rf().tempCmpTFuseEnableCLPC == 1 && band != 0 && rf().scpcUser5G == 0) ||
      (band == 0 && rf().scpcUser2G == 0)) {
    WLAN_LOG(WLAN_MODULE_HAL, 2, "calling CLPCTempCompensation ");
    CLPCTempCompensation();
  } else if ((rf().tempCmpTFuseEnable == 1 && rf().TFuseEnableRaw == 1 && rf().isSCPC == 1 && band != 0 &&
              rf().scpcUser5G == 1) ||
             (band == 0 && rf().scpcUser2G == 1)) {
    WLAN_LOG(WLAN_MODULE_HAL, 2, "calling SCPCTempCompensation ");
    SCPCTempCompensation();
  } else {
    WLAN_LOG(WLAN_MODULE_HAL, 2, "note calling neither SCPCTempCompensation nor CLPCTempCompensation ");
    phyScpcInitialAtten(0);
  }
}

void phyPowerModeSelect(void) { phyChooseTpcMode(phyCal_GetBand()); }
