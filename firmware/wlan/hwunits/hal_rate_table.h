// The rate tables of the transmit path: the HAL rate table (288 rows indexed by the
// HAL rate index), the TPE rate template (274 rows of two words, from which the TPE
// hardware rate table is built), the fixed-rate configuration map and the per-rate
// power indices. Part of the HAL library.
#pragma once

#include <array>
#include <cstdint>

struct tHalMacContext;

constexpr uint32_t HAL_RATE_ROWS = 288;
constexpr uint32_t HAL_RATE_INVALID = 286;  // the invalid-rate row
constexpr uint32_t HAL_RATE_NONE = 287;     // the all-zero no-rate row
constexpr uint32_t HAL_RATE_POWER_ROWS = 286;
constexpr uint32_t HAL_TPE_RATES = 274;  // also "no TPE rate"
constexpr uint32_t HAL_CFG_FIXED_RATES = 227;

// `property` flags and fields.
constexpr uint32_t HAL_RATE_11B = 0x0001;
constexpr uint32_t HAL_RATE_40MHZ = 0x0002;
constexpr uint32_t HAL_RATE_DUP = 0x0004;
constexpr uint32_t HAL_RATE_HT = 0x0008;
constexpr uint32_t HAL_RATE_MIMO = 0x0010;
constexpr uint32_t HAL_RATE_SGI = 0x0020;
constexpr uint32_t HAL_RATE_SHORT_PREAMBLE = 0x0040;
constexpr uint32_t HAL_RATE_OFDM = 0x0100;
constexpr uint32_t HAL_RATE_80MHZ = 0x1000;
constexpr uint32_t HAL_RATE_DISABLED = 0x2000;
constexpr uint32_t HAL_RATE_MIRVEK = 0x4000;
constexpr uint32_t HAL_RATE_VHT = 0x8000;
constexpr uint32_t halRate_Modulation(uint32_t property) { return property >> 16 & 7; }
constexpr uint32_t halRate_CodingRate(uint32_t property) { return property >> 20 & 7; }

struct tHalRateEntry {
  uint16_t phyRate;  // 100 kb/s
  uint16_t actTput;  // 100 kb/s
  int16_t sens;
  uint16_t ieMcsIdx;
  uint16_t sensRank;
  uint16_t rateRank;
  uint32_t property;
  uint16_t tpeRate;
};

struct tTpeRateTemplate {
  uint32_t w0;
  uint32_t w1;
};

// One row of the run-time TPE rate table: the 28-bit hardware word; the second word
// stays zero.
struct tTpeRateTableEntry {
  uint32_t word;
  uint32_t unused;
};

extern const std::array<tHalRateEntry, HAL_RATE_ROWS> gHalRateTable;
extern const std::array<tTpeRateTemplate, HAL_TPE_RATES> gTpeRateTemplate;
extern const std::array<uint16_t, HAL_CFG_FIXED_RATES> gCfgFixedRate2TpeRate;
extern tTpeRateTableEntry gTpeRateTable[HAL_TPE_RATES];
extern uint8_t gRatePwrIdx[HAL_RATE_POWER_ROWS];
extern uint32_t gRaTpeRateTxPktCount[HAL_RATE_POWER_ROWS];  // PPDUs sent per rate
// The control-response power table of the link manager: the run-time TPE rate table.
extern tTpeRateTableEntry* const halCtrlRspPwrTable;

// The hardware word of a template row (response rates, power, legacy response).
uint32_t halRate_TemplateToHwWord(const tTpeRateTemplate& t);
// Builds the run-time TPE rate table from the template (the hardware is not written).
void halRate_BuildTpeRateTable(void);

uint32_t halRate_ValidateRateIdx(uint32_t halRate);
uint32_t halRate_HalRate2TpeRate(uint32_t halRate);
uint32_t halRate_TpeRate2CfgFixedRate(tHalMacContext* pMac, uint32_t tpeRate, uint32_t* cfgFixedRate);
uint32_t halRate_PhyRate2TpeRateIndex(tHalMacContext* pMac, uint32_t rate, uint32_t txFlags, uint16_t* tpeRate);
uint32_t halRate_GetTpeRateCode(uint32_t tpeRate);
uint32_t halRate_TpeRate2PhyRate(tHalMacContext* pMac, uint32_t tpeRate);
uint32_t halRate_EnableRate(tHalMacContext* pMac, uint32_t enable, uint32_t halRate);
bool halRate_IsRateEnabled(uint32_t halRate);
void halRate_SetRatePwrIdx(tHalMacContext* pMac, uint32_t rate, uint8_t powerIndex);
uint32_t halRate_GetAmpduSpacingBytes(uint32_t halRate, uint32_t density);

// Module "RateTable Init": builds the TPE rate table and loads it into the hardware.
uint32_t halRate_Start(tHalMacContext* pMac, void* parameter);
uint32_t halRateTable_Start(tHalMacContext* pMac, void* parameter);
// Writes rows first..end-1 to the hardware; stops at the first failing write.
uint32_t halRate_UpdateTpeRateTable(tHalMacContext* pMac, uint32_t first, uint32_t end);

// `cfgFixedRate` value -> TPE rate index; 274 for a value of 227 or more.
uint32_t halRate_GetTpeRateIdx(tHalMacContext* pMac, uint32_t cfgFixedRate);

// Per-BSS power. The BSS's R2P table (null for an index of 2 or more).
uint8_t* halRate_GetBssR2pTable(uint8_t bssIdx);
// Copies the power indices of rates first..end-1 into the BSS's table: 16 for an
// invalid BSS, 5 for first > end or end > 286.
uint32_t halRate_TxPwrIndexToFW(tHalMacContext* pMac, uint8_t bssIdx, uint32_t first, uint32_t end);
uint32_t halRate_GetPowerIndex(tHalMacContext* pMac, uint8_t bssIdx, uint32_t halRate, uint8_t* out);
void halRate_SetRespPwrIdx(tHalMacContext* pMac, uint32_t rate, uint8_t powerIndex, uint32_t write);
uint32_t halRate_GetMaxTxPowerdBm(tHalMacContext* pMac, uint8_t bssIdx, int8_t* dBm);
void halRate_DumpR2PTable(tHalMacContext* pMac);
void halRate_CopyTxPktCount(tHalMacContext* pMac, void* out);

// Protection for frames at a rate (0 none): applies while BSS 0 and the station's BSS
// report 11b stations and the rate is not an 11b rate. Keeps the protection setting
// and the RTS threshold in rate adaptation's global settings.
uint32_t halRate_GetProtPolicyForRate(tHalMacContext* pMac, uint8_t staIdx, uint32_t unused1, uint32_t unused2,
                                      uint32_t halRate, uint32_t* policy);
// The maximum power index of a broadcast rate on the station's BSS, capped by the
// BSS's per-band power when configuration item 80 is above 512; 0 without a BSS.
uint32_t halRate_GetMaxTxPwrIdxForBdRate(tHalMacContext* pMac, uint32_t band, uint32_t halRate, uint8_t staIdx);
