// Rate-to-power conversion, regulatory limits, power-unit conversions and the forced
// TX power of the override constraint.
#include "phy_tx_power.h"

#include <algorithm>
#include <cstring>

#include "hal_context.h"
#include "hal_phy.h"
#include "phy_callees.h"
#include "phy_txpwr_tables.h"
#include "rf_channel.h"
#include "wlan_log.h"

namespace {

constexpr const char* kLogSource = "phyTxPower";
constexpr uint32_t kTpcModeReg = 0xfb010008;  // RWLAN_TPC_TXPWR_ENABLE_REG
constexpr uint32_t kDpdCtrl = 0xfb018000;     // bit 3: predistortion bypass
constexpr uint32_t kFtmDriver = 1;

// Offsets of the rate-class codes, hundredths of a dB, by the code's low 4 bits.
constexpr int16_t kClassOffset[16] = {0, 50, 100, 150, 200, 250, 300, 350, -400, -350, -300, -250, -200, -150, -100, -50};

// The messages the PHY's message hook takes; this firmware discards them.
void phyMsgHook(const char*) {}

int16_t ld_s16(const uint8_t* p) {
  int16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
int32_t ld_s32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
// The low 16 bits of a 32-bit NV entry, signed.
int16_t nv_low16(const uint8_t* p) { return static_cast<int16_t>(ld_s32(p) & 0xffff); }

bool is_ftm(const tHalMacContext* pMac) { return pMac->gDriverType == kFtmDriver; }
bool is_11b(uint32_t rate) { return rate < 7; }

uint32_t current_channel() { return halPhyCtx.curRfChannelIdx; }

const uint8_t* domain_record(tHalMacContext* pMac) {
  const uint8_t* t = pMac->hphy.nvTables[3];
  if (!t) return nullptr;
  const uint32_t d = pMac->hphy.regDomainIdx < 9 ? pMac->hphy.regDomainIdx : 0;
  return t + PHY_REG_DOMAIN_BYTES * d;
}

int16_t plut_pdadc_offset(tHalMacContext* pMac, uint32_t ch) {
  return ch < PHY_RF_CHANNELS ? ld_s16(pMac->hphy.nvCache + PHY_NV_PLUT_PDADC_OFFSET + 2 * ch) : 0;
}

// The 2.4 GHz channel index whose 11b offset applies: the channel itself for 0..13, the
// 20 MHz control channel for a bonded 2.4 GHz centre; none otherwise.
int32_t b_rate_channel(tHalMacContext* pMac, uint32_t ch) {
  if (ch < 14) return static_cast<int32_t>(ch);
  if (ch < RF_FIRST_BONDED_ROW || ch >= PHY_RF_CHANNELS || rfGetChannelSubBand(ch) != 0) return -1;
  const uint32_t ctrl = rfGetChannelIndex(static_cast<uint8_t>(rfGetPrimaryChannel(ch, pMac->hphy.curCbState)), 0);
  return ctrl < 14 ? static_cast<int32_t>(ctrl) : -1;
}

int16_t b_rate_offset(tHalMacContext* pMac, uint32_t ch) {
  const uint8_t* d = domain_record(pMac);
  const int32_t c = b_rate_channel(pMac, ch);
  return d && c >= 0 ? nv_low16(d + PHY_REG_BRATE_OFFSET + 4 * c) : 0;
}

int16_t gn_rate_offset(tHalMacContext* pMac, uint32_t ch) {
  const uint8_t* d = domain_record(pMac);
  return d && ch < PHY_RF_CHANNELS ? nv_low16(d + PHY_REG_GNRATE_OFFSET + 4 * ch) : 0;
}

// The channel of the 80-channel layout of images before NV version 3.
uint32_t effective_channel(tHalMacContext* pMac, uint32_t ch) {
  if (ch >= PHY_RF_CHANNELS) return 0;
  if (pMac->hphy.nvCache[PHY_NV_VERSION] >= 3 || ch < 40) return ch;
  if (ch == 40) return 39;
  if (ch <= 76) return ch - 1;
  if (ch == 77) return 75;
  return ch - 2;
}

int32_t mpi_start(uint32_t band) { return ld_s32(calTable[band < 5 ? band : 0] + phy_cal::kMpiStart); }

int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return std::min(std::max(v, lo), hi); }

uint32_t round_index(int32_t t) {
  const int32_t i = t > 0 ? (t + 1600) / 3200 : (t - 1600) / 3200;
  return static_cast<uint32_t>(clamp(i, 0, 31));
}

int32_t closed_loop_index(int32_t p) { return std::min(std::max(2 * (p - 600), 0), 3100) / 100; }

// The gain-factor index of an antenna gain a (hundredths of a dB).
uint32_t gain_factor_index(int32_t a) {
  if (a < -1000) return 0;
  if (a > 1000) return 40;
  return static_cast<uint32_t>(20 + 2 * (a / 100));
}

int32_t antenna_gain(tHalMacContext* pMac) {
  const uint8_t* d = domain_record(pMac);
  const uint32_t ch = current_channel();
  if (!d || ch >= PHY_RF_CHANNELS) return 0;
  return nv_low16(d + PHY_REG_ANTENNA_GAIN + 4 * rfGetChannelSubBand(ch));
}

}  // namespace

tPhyPttPowerState phyPttPower;
uint8_t phyPsat[PHY_RF_CHANNELS];
uint32_t clpcComboGain;
int16_t maxPwr[2];

uint32_t phyEffectiveChannel(tHalMacContext* pMac, uint32_t ch) { return effective_channel(pMac, ch); }

uint32_t phyRateClass(uint32_t r) {
  if ((r >= 15 && r <= 22) || (r >= 39 && r <= 54) || (r >= 83 && r <= 102)) return 1;
  if ((r >= 55 && r <= 62) || (r >= 103 && r <= 122)) return 2;
  return 0;
}

int8_t halPhyGetRegDomainLimit(tHalMacContext* pMac, uint32_t phyRate, uint32_t channel) {
  if (channel >= PHY_RF_CHANNELS) {
    phyMsgHook("ERROR: Invalid Channel Index\n");
    return 30;
  }
  const uint8_t* d = domain_record(pMac);
  if (!d) {
    phyMsgHook("ERROR: Regulatory domain table not present\n");
    return 30;
  }
  if (phyRate > 123) {
    phyMsgHook("ERROR: Invalid Phy rate\n");
    return 30;
  }
  return static_cast<int8_t>(d[2 * channel + 1]);
}

void halPhyScpcPowerIdxForChannel(tHalMacContext* pMac, int32_t p, uint8_t* index, uint32_t channel) {
  p = clamp(p, 600, 2200);
  if (phyRfConfig.isSCPC == 1) {
    const uint32_t band = channel < PHY_RF_CHANNELS ? rfGetChannelSubBand(channel) : 0;
    const uint32_t eff = effective_channel(pMac, channel);
    const int32_t pSat = phyPsat[eff];
    const int32_t x = 100 * mpi_start(band) - 16 * (10 * pSat - p - 600), t = 4 * x;
    WLAN_LOG(WLAN_MODULE_HAL, 4, "eff_channel=%d, calTable[%d].MpiStart=%d,  pSatValue=%d, R2P_power=%d\n", eff, band,
             mpi_start(band), pSat, p);
    *index = static_cast<uint8_t>(round_index(t));
    WLAN_LOG(WLAN_MODULE_HAL, 4, "MPI=%d temp=%d", *index, t);
    return;
  }
  *index = static_cast<uint8_t>(closed_loop_index(p));
}

void halPhyPowerIdxEnc(tHalMacContext* pMac, int32_t p, uint8_t* index) {
  p = clamp(p, 600, 2200);
  const uint32_t band = phyCal_GetBand();
  const int32_t pSat = phyPsat[effective_channel(pMac, current_channel())];
  if (phyRfConfig.isSCPC == 1) {
    const int32_t x = 100 * mpi_start(band) - 16 * (10 * pSat - p - 600), t = 4 * x;
    WLAN_LOG(WLAN_MODULE_HAL, 4, "SCPC=ON calTable[%d].MpiStart=%d,  pSatValue=%d, R2P_power=%d\n", band,
             mpi_start(band), pSat, p);
    *index = static_cast<uint8_t>(round_index(t));
    WLAN_LOG(WLAN_MODULE_HAL, 4, "MPI=%d temp=%d", *index, t);
    return;
  }
  const int32_t i = closed_loop_index(p);
  WLAN_LOG(WLAN_MODULE_HAL, 4, "calTable[%d].MpiStart=%d,  pSatdBmScaled10=%d, absPwr=%d, relPwrIndex100=%d\n", band,
           mpi_start(band), pSat, p, i * 100);
  *index = static_cast<uint8_t>(i);
}

uint32_t halPhyGetPowerForRate(tHalMacContext* pMac, uint32_t rate, uint32_t mode, int8_t limitDbm, uint8_t* index,
                               uint32_t channel) {
  if (channel == INVALID_RF_CHANNEL) channel = current_channel();
  if (rate > 123 || !index) return 5;
  if (mode == 1 || mode == 2) {
    *index = mode == 1 ? 1 : 0;
    return 0;
  }
  if (is_ftm(pMac) && phyPttPower.powerCtrlMode == 1) {
    phyPttPower.lastIndex = phyPttPower.forcedIndex;
    *index = phyPttPower.forcedIndex;
    return 0;
  }
  const uint8_t* optimum = pMac->hphy.nvTables[2];
  if (!optimum) {
    phyMsgHook("ERROR: NV_TABLE_RATE_POWER_SETTINGS not found");
    return 5;
  }
  if (!domain_record(pMac)) {
    phyMsgHook("ERROR: NV_TABLE_REGULATORY_DOMAINS not found");
    return 5;
  }
  // No channel to read the tables for, or a rate beyond the NV row: nothing is read.
  if (channel >= PHY_RF_CHANNELS || rate >= PHY_NV_RATES) return 5;
  const uint32_t sub = rfGetChannelSubBand(channel);
  int16_t limit = static_cast<int16_t>(100 * limitDbm);
  if (!is_11b(rate)) limit = static_cast<int16_t>(limit - gn_rate_offset(pMac, channel));
  const int16_t optimumEntry = nv_low16(optimum + 4 * (PHY_NV_RATES * sub + rate));
  int16_t desired = optimumEntry;
  if (is_ftm(pMac) && phyPttPower.evalConfig && phyPttPower.evalForced) desired = phyPttPower.testForcedTxPower;
  WLAN_LOG(WLAN_MODULE_HAL, 4, "Desired power: %d", desired);
  desired = std::min(desired, limit);
  if (is_ftm(pMac) && phyPttPower.powerCtrlMode == 2) desired = phyPttPower.testForcedTxPower;
  desired = static_cast<int16_t>(desired + plut_pdadc_offset(pMac, channel));
  if (is_11b(rate)) desired = static_cast<int16_t>(desired + b_rate_offset(pMac, channel));
  int32_t d = desired;
  if (phyRfConfig.isSCPC == 0) {
    const uint32_t cls = phyRateClass(rate);
    const int8_t code = cls == 1 ? phyRfConfig.rateClassPwrOffset1 : cls == 2 ? phyRfConfig.rateClassPwrOffset2 : 0;
    d += kClassOffset[static_cast<uint8_t>(code) & 0xf];
  }
  d = clamp(d, 600, 2150);
  if (phyRfConfig.isSCPC == 0) {
    const uint8_t last = pMac->hphy.nvCache[PHY_NV_PLUT + 256 * channel + 255];
    d = std::min(d, 100 * ((last >> 3) + 6));
  }
  uint8_t idx;
  if (phyRfConfig.isSCPC == 1)
    halPhyScpcPowerIdxForChannel(pMac, d, &idx, channel);
  else
    idx = static_cast<uint8_t>((2 * d - 1200) / 100);
  WLAN_LOG(WLAN_MODULE_HAL, 4,
           "rate: %d , isSCPC=%d, %d, %d %d %s  Pwrlimit: %d.%d  absPwr %d.%d  template:%d date(%d, %d,%d, %d)\n", rate,
           phyRfConfig.isSCPC, sub, 1, phyCal_GetBand(), phyRateNames[rate], limit / 100, limit % 100, d / 100,
           d % 100, idx, optimumEntry, b_rate_offset(pMac, channel), gn_rate_offset(pMac, channel),
           plut_pdadc_offset(pMac, channel));
  if (is_ftm(pMac)) phyPttPower.lastIndex = idx;
  const uint32_t band = phyCal_GetBand();
  if (band == 0 && rate == 0) maxPwr[0] = static_cast<int16_t>(d / 100);
  if (band != 0 && rate == 7) maxPwr[1] = static_cast<int16_t>(d / 100);
  WLAN_LOG(WLAN_MODULE_HAL, 4, "maxPwr[0]=%d, maxPwr[1]=%d", maxPwr[0], maxPwr[1]);
  *index = idx;
  return 0;
}

uint32_t halPhyGetPowerForVirtualRate(tHalMacContext* pMac, uint32_t, uint32_t halRate, uint32_t pwrMode,
                                      uint8_t* relPower) {
  const uint8_t* t = pMac->hphy.nvVirtualRates;
  if (!t) {
    phyMsgHook("ERROR: NV_TABLE_RATE_VIRTUAL POWER SETTINGS not found");
    return 5;
  }
  if (halRate < PHY_VIRTUAL_RATE_FIRST || halRate >= PHY_VIRTUAL_RATE_FIRST + NUM_RF_VR_RATE) {
    phyMsgHook("ERROR: virtualRateNVIndex is more than  NUM_RF_VR_RATE");
    *relPower = 1;
    return 5;
  }
  if (pwrMode != 1) {
    phyMsgHook("ERROR: Wrong pwrMode is received ");
    *relPower = 1;
    return 5;
  }
  const uint32_t ch = current_channel();
  const uint32_t sub = ch < PHY_RF_CHANNELS ? rfGetChannelSubBand(ch) : PHY_RF_SUBBANDS;
  if (sub >= PHY_RF_SUBBANDS) {
    phyMsgHook("ERROR: rfSubband is >= NUM_RF_SUBBANDS or virtualRateNVIndex >= NUM_RF_VR_RATE");
    *relPower = 1;
    return 5;
  }
  const int16_t v = nv_low16(t + 4 * (NUM_RF_VR_RATE * sub + halRate - PHY_VIRTUAL_RATE_FIRST));
  *relPower = static_cast<uint8_t>(v / 100);
  phyMsgHook("relPwr = %d\n");
  return 0;
}

uint32_t halPhyGetScpcPowerForRate(tHalMacContext* pMac, uint32_t rate, uint32_t powerIdx, int8_t* dBm) {
  const uint32_t ch = current_channel();
  const int32_t bOff = is_11b(rate) ? b_rate_offset(pMac, ch) : 0;
  if (phyRfConfig.isSCPC == 1) {
    WLAN_LOG(WLAN_MODULE_HAL, 4, "isSCPC=%d, rate = %d\n", phyRfConfig.isSCPC, rate);
    const uint32_t band = phyCal_GetBand();
    const int32_t pSat = phyPsat[effective_channel(pMac, ch)];
    const int32_t v = 100 * static_cast<int32_t>(powerIdx) - 100 * mpi_start(band) / 8 + 20 * pSat - 1200 - 2 * bOff;
    *dBm = static_cast<int8_t>(clamp((v + 100) / 200, 0, 23));
    WLAN_LOG(WLAN_MODULE_HAL, 4, "SCPC: *ret_dBm = %d\n", *dBm);
    return 0;
  }
  const int16_t v = static_cast<int16_t>(50 * static_cast<int32_t>(powerIdx) + 600 - plut_pdadc_offset(pMac, ch) - bOff);
  *dBm = static_cast<int8_t>((v + 50) / 100);
  return 0;
}

uint32_t halPhyGetPowerDbmForRate(tHalMacContext* pMac, uint32_t rate, uint32_t powerIdx, int8_t* dBm) {
  if (rate == 0 || rate == 7) {
    const uint32_t i = phyCal_GetBand() != 0 ? 1 : 0;
    *dBm = static_cast<int8_t>(maxPwr[i]);
    WLAN_LOG(WLAN_MODULE_HAL, 4, "rate = %d, maxPwr[%d] = *ret_dBm=%d", rate, i, *dBm);
    return 0;
  }
  return halPhyGetScpcPowerForRate(pMac, rate, powerIdx, dBm);
}

uint32_t halPhyConvertMwToPowerIdx(tHalMacContext* pMac, uint16_t mW, uint8_t* index) {
  if (current_channel() >= PHY_RF_CHANNELS) return 5;
  const uint32_t k = gain_factor_index(-antenna_gain(pMac));
  const uint16_t s = static_cast<uint16_t>(static_cast<uint32_t>(mW) * phyTxPwrGainFactor[k] / 128);
  if (s <= 6) {
    *index = 0;
    return 0;
  }
  uint32_t i = PHY_TXPWR_MW_ENTRIES;
  while (i > 1 && phyTxPwrMwTable[i - 1] > s) --i;
  if (i == PHY_TXPWR_MW_ENTRIES) {
    *index = 31;
    return 0;
  }
  const uint32_t below = s - phyTxPwrMwTable[i - 1], above = phyTxPwrMwTable[i] - s;
  *index = static_cast<uint8_t>(above < below ? i : i - 1);
  return 0;
}

uint32_t halPhyConvertPowerIdxToMw(tHalMacContext* pMac, uint8_t index, uint16_t* mW) {
  if (current_channel() >= PHY_RF_CHANNELS || index >= PHY_TXPWR_MW_ENTRIES) return 5;
  const uint32_t k = gain_factor_index(antenna_gain(pMac));
  *mW = static_cast<uint16_t>(static_cast<uint32_t>(phyTxPwrMwTable[index]) * phyTxPwrGainFactor[k] / 128);
  return 0;
}

uint32_t halPhyGetMaxTxPowerIndex(tHalMacContext* pMac, uint32_t rfBand, int8_t limit, uint8_t* index) {
  uint32_t rate = 0;
  if (rfBand == 2)
    rate = 7;
  else if (rfBand != 1)
    phyMsgHook("Incorrect rfBand = %d\n");
  if (halPhyGetPowerForRate(pMac, rate, 0, limit, index, current_channel()) != 0) {
    phyMsgHook("%s: %d: Failed\n");
    return 5;
  }
  phyMsgHook("%s: %d: power limit %d, power index %d\n");
  return 0;
}

uint32_t halPhyGetPwrFromRate2PwrTable(tHalMacContext* pMac, uint32_t rate, int16_t* power) {
  if (!power) {
    phyMsgHook("%s: %d: Null pointer issued to store pwr for rate");
    return 5;
  }
  const uint8_t* optimum = pMac->hphy.nvTables[2];
  const uint32_t ch = current_channel();
  if (!optimum || ch >= PHY_RF_CHANNELS || rate >= PHY_NV_RATES) return 5;
  *power = nv_low16(optimum + 4 * (PHY_NV_RATES * rfGetChannelSubBand(ch) + rate));
  phyMsgHook("%s: %d: Power for rate %d is %d\n");
  return 0;
}

uint32_t halPhyGetRegDomain(tHalMacContext* pMac) { return pMac->hphy.regDomainIdx; }

uint32_t phyEnableOverrideTxPower(tHalMacContext* pMac, int8_t dBm) {
  if (is_ftm(pMac)) {
    phyTxPwrOverride.active = 0;
    WLAN_LOG(WLAN_MODULE_HAL, 2, "%s: %d: WLAN in FTM mode, Do not override the power settings...\n", __func__,
             __LINE__);
    return 5;
  }
  int32_t steps = (dBm - 7) & 0x3f;
  if (steps & 0x20) steps -= 0x40;
  phyTxPwrOverride.power = static_cast<int8_t>(clamp(4 * steps, -39, 23));
  if (!phyTxPwrOverride.active) {
    phyTxPwrOverride.active = 1;
    phyTxPwrOverride.savedScpc = phyRfConfig.isSCPC;
    uint8_t m = static_cast<uint8_t>(phyRegRead(kTpcModeReg));
    m = m == 4 ? 1 : m == 2 ? 0 : m == 5 ? 2 : m == 1 ? 3 : m;
    phyTxPwrOverride.savedMode = m;
  }
  pttSetTpcMode(0);
  phyCal_SetTxGain(0, phyTxPwrOverride.power);
  phyRegRmw(kDpdCtrl, 0, 1u << 3);
  phyRfConfig.isSCPC = 0;
  return 0;
}

uint32_t phyDisableOverrideTxPower(tHalMacContext*) {
  if (!phyTxPwrOverride.active) return 0;
  phyTxPwrOverride.active = 0;
  phyChooseTpcMode(phyCal_GetBand());
  pttDpdBypassUpdate();
  return 0;
}
