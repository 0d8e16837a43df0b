// The TX power module: a PHY rate on a channel to a TX power index under the NV
// rate-to-power table and the regulatory limits, the conversions between power index,
// hundredths of a dBm, dBm and milliwatts, and the forced TX power of the host's
// override constraint. Runs on the WLAN control workloop ("MTP").
#pragma once

#include <cstdint>

struct tHalMacContext;

constexpr uint32_t PHY_RATES = 124;          // PHY rate enumeration; 124 is "no PHY rate"
constexpr uint32_t PHY_RATE_NONE = 124;
constexpr uint32_t PHY_NV_RATES = 123;       // rates of one pwrOptimum row
constexpr uint32_t PHY_VIRTUAL_RATE_FIRST = 275;  // HAL rate indices 275..287
constexpr uint32_t NUM_RF_VR_RATE = 13;
constexpr uint32_t PHY_RF_CHANNELS = 82;
constexpr uint32_t PHY_RF_SUBBANDS = 5;

// NV layout of one regulatory-domain record (568 bytes).
constexpr uint32_t PHY_REG_DOMAIN_BYTES = 568;
constexpr uint32_t PHY_REG_ANTENNA_GAIN = 164;   // 5 x 32-bit
constexpr uint32_t PHY_REG_BRATE_OFFSET = 184;   // 14 x 32-bit
constexpr uint32_t PHY_REG_GNRATE_OFFSET = 240;  // 82 x 32-bit
// NV cache offsets the module reads.
constexpr uint32_t PHY_NV_PLUT = 7648;           // plutCharacterized [82][256]
constexpr uint32_t PHY_NV_PLUT_PDADC_OFFSET = 28640;
constexpr uint32_t PHY_NV_VERSION = 71;

// Production-test power state (the production test's forced index and power).
struct tPhyPttPowerState {
  uint32_t powerCtrlMode;     // 1 forced index, 2 forced power
  int16_t testForcedTxPower;  // hundredths of a dBm
  uint8_t forcedIndex;
  uint8_t lastIndex;
  uint8_t evalConfig;         // route forced powers through the regulatory evaluation
  uint8_t evalForced;         // a forced power was commanded
};
extern tPhyPttPowerState phyPttPower;
// Saturation power per effective channel in tenths of a dBm (open-loop conversion).
extern uint8_t phyPsat[PHY_RF_CHANNELS];
// The last desired powers in whole dBm: [0] rate 0 on band 0, [1] rate 7 elsewhere.
extern int16_t maxPwr[2];
// The combo gain word: the gain the production test's set-power command programs (its
// power word), handed to the predistortion channel calibration; 0 until it is set.
extern uint32_t clpcComboGain;

int8_t halPhyGetRegDomainLimit(tHalMacContext* pMac, uint32_t phyRate, uint32_t channel);
uint32_t halPhyGetPowerForRate(tHalMacContext* pMac, uint32_t phyRate, uint32_t mode, int8_t limit, uint8_t* index,
                               uint32_t channel);
uint32_t halPhyGetPowerForVirtualRate(tHalMacContext* pMac, uint32_t phyRate, uint32_t halRate, uint32_t pwrMode,
                                      uint8_t* relPower);
uint32_t halPhyGetScpcPowerForRate(tHalMacContext* pMac, uint32_t rate, uint32_t powerIdx, int8_t* dBm);
uint32_t halPhyGetPowerDbmForRate(tHalMacContext* pMac, uint32_t rate, uint32_t powerIdx, int8_t* dBm);
void halPhyPowerIdxEnc(tHalMacContext* pMac, int32_t absPower, uint8_t* index);
void halPhyScpcPowerIdxForChannel(tHalMacContext* pMac, int32_t absPower, uint8_t* index, uint32_t channel);
uint32_t halPhyConvertMwToPowerIdx(tHalMacContext* pMac, uint16_t mW, uint8_t* index);
uint32_t halPhyConvertPowerIdxToMw(tHalMacContext* pMac, uint8_t index, uint16_t* mW);
uint32_t halPhyGetMaxTxPowerIndex(tHalMacContext* pMac, uint32_t rfBand, int8_t limit, uint8_t* index);
uint32_t halPhyGetPwrFromRate2PwrTable(tHalMacContext* pMac, uint32_t phyRate, int16_t* power);
uint32_t halPhyGetRegDomain(tHalMacContext* pMac);
uint32_t phyEnableOverrideTxPower(tHalMacContext* pMac, int8_t dBm);
uint32_t phyDisableOverrideTxPower(tHalMacContext* pMac);
// The channel index of the NV's per-channel tables (images before NV version 3 hold 80).
uint32_t phyEffectiveChannel(tHalMacContext* pMac, uint32_t ch);
// The rate class of the firmware-configuration offsets (0, 1 or 2).
uint32_t phyRateClass(uint32_t phyRate);
