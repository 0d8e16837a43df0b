// The medium-access timing unit (MTU): the four default timing sets (11a, 11b,
// mixed and pure 11g), each BSS's copy, the merge of the BSSs on one channel into
// the link manager's 68-byte EDCA/timing request, the contention windows and DIFS
// of the access categories, the SIFS, backoff control, retry and beacon registers
// and the TSF register pairs. Part of the HAL library.
#pragma once

#include <cstdint>

struct tHalMacContext;
struct tHalEdcaRecord;

enum : uint32_t { MTU_MODE_11A = 0, MTU_MODE_11B = 1, MTU_MODE_11G_MIXED = 2, MTU_MODE_11G_PURE = 3 };
constexpr uint32_t MTU_BKID_AC_BE = 7, MTU_BKID_AC_BK = 6, MTU_BKID_AC_VI = 5, MTU_BKID_AC_VO = 4;
constexpr uint32_t HAL_MTU_NO_BSS = 2;

constexpr uint32_t HAL_MTU_DIFS_0TO3 = 0xfb081400;
constexpr uint32_t HAL_MTU_DIFS_4TO7 = 0xfb081404;
constexpr uint32_t HAL_MTU_CFG_1410 = 0xfb081410;
constexpr uint32_t HAL_MTU_TIMER_BITS = 0xfb081440;
constexpr uint32_t HAL_MTU_BKOFF_WORD = 0xfb081444;
constexpr uint32_t HAL_MTU_CFG_1570 = 0xfb081570;
constexpr uint32_t HAL_MTU_BKOFF_FIELD = 0xfb081574;
constexpr uint32_t HAL_MTU_CFG_157C = 0xfb08157c;
constexpr uint32_t HAL_MTU_CONTROL = 0xfb08158c;
constexpr uint32_t HAL_MTU_BEACON_TIMING = 0xfb081590;
constexpr uint32_t HAL_MTU_PAIR_A = 0xfb081598;
constexpr uint32_t HAL_MTU_PAIR_B = 0xfb0815a0;
constexpr uint32_t HAL_MTU_BEACON_CTRL = 0xfb0815a8;
constexpr uint32_t HAL_MTU_VALID_BSSID = 0xfb0815ac;
constexpr uint32_t HAL_MTU_RETRY_0 = 0xfb0815c4;
constexpr uint32_t HAL_MTU_RETRY_1 = 0xfb0815c8;
constexpr uint32_t HAL_MTU_SIFS = 0xfb0815e0;
constexpr uint32_t HAL_MTU_INT_ENABLE = 0xfb080e58;
constexpr uint32_t HAL_MTU_INT_STATUS = 0xfb080e60;
constexpr uint32_t HAL_MTU_PULSE = 0xfb080cb8;

// `tHalMtuParams`, the timing parameter set.
struct tHalMtuParams {
  uint8_t difs[8];
  uint16_t cwMin[8];
  uint16_t cwMax[8];
  uint16_t eifs;
  uint8_t pifs, slot, ccaMissLimit, sifs, oneUsLimit, beaconSlotLimit, aifsn;
};

// The MTU's part of the HAL context: the mode of the last request and each BSS's
// timing set.
struct tHalMtuState {
  uint32_t mode;
  tHalMtuParams bss[2];
};

uint32_t halMTU_Start(tHalMacContext* pMac, void* parameter);
uint32_t halMTU_Stop(tHalMacContext* pMac, void* parameter);
uint32_t __halMTU_ac2BkoffIndex(tHalMacContext* pMac, uint32_t ac);
uint32_t halMTU_getMode(tHalMacContext* pMac, uint32_t bssIdx);
void halMTU_updateTimingParams(tHalMacContext* pMac, uint32_t mode, uint32_t bssIdx);
void halMTU_update11gSlotTimingParams(tHalMacContext* pMac, uint32_t mode, uint32_t bssIdx);
void halMTU_Update11gSlot(tHalMacContext* pMac, uint32_t shortSlot, uint32_t bssIdx);
uint32_t halMsg_mergeMTUTimingParamMultipleSession(tHalMacContext* pMac, uint16_t channel);
// The contention-window word of one access category (little-endian into `word`
// when given); for a BSS other than 2 the exponents go into the BSS's set.
void halMTU_updateCW(tHalMacContext* pMac, uint32_t ac, uint8_t minExp, uint8_t maxExp, uint8_t* word, uint32_t bssIdx);
// The DIFS of the four access categories into the BSS's set; the two DIFS words
// (eight bytes, little-endian) into `difs`.
void halMTU_updateAIFS(tHalMacContext* pMac, const tHalEdcaRecord* edca, uint8_t* difs, uint32_t bssIdx);
void halMTU_setDifsRegisters(tHalMacContext* pMac, tHalMtuParams set, uint32_t* out);
uint32_t halMTU_GetAcAifsn(tHalMacContext* pMac, uint32_t mode, uint8_t* aifsn);
const tHalMtuParams* halMTU_GetDefaultParams(void);
// The SIFS of a mode's default set (modes 0..3; others are ignored).
void halMTU_SetDefaultSifs(uint32_t mode, uint8_t sifs);
uint32_t halMTU_printMTUParams(tHalMacContext* pMac, uint32_t mode);
void halMTU_EnableBackoff(tHalMacContext* pMac, uint32_t backoff, uint8_t difs, uint32_t word);
void halMTU_DisableBackoff(tHalMacContext* pMac, uint32_t backoff, uint32_t value);
void halMTU_ReleaseBkoffHold(tHalMacContext* pMac, uint32_t mask);
// The software-backoff bit and contention window of one backoff index
// (hwunits_named_only.cpp: no register is given, nothing is written).
void halMTU_SetBkoffParams(uint32_t index, uint32_t contentionWindow, uint32_t value);
// The 3-bit value into all eight fields of 0xfb081574 (the channel set-up calls it
// once per backoff with one value).
void halMTU_SetBkoffField(tHalMacContext* pMac, uint32_t backoff, uint32_t value);
void halMTU_SetRetryLimits(tHalMacContext* pMac, uint32_t shortLimit, uint32_t longLimit);
uint32_t halMTU_UpdateValidBssid(tHalMacContext* pMac, uint32_t beaconIndex, uint32_t valid);
uint32_t halMTU_GetValidBssidCount(tHalMacContext* pMac, uint8_t* count);
void halMTU_SetBeaconInterval(tHalMacContext* pMac, uint16_t interval);
void halMTU_SetMultiBssBeaconValue(tHalMacContext* pMac, uint32_t value);
void halMTU_SetBeaconCount(tHalMacContext* pMac, uint32_t count);
void halMTU_DisableBeaconTransmission(void);
void halMTU_SetBeaconTransmission(uint32_t enable);
void halMTU_SetBssidValidBits(tHalMacContext* pMac, uint32_t value);
void halMTU_SetBeaconTiming(tHalMacContext* pMac, uint32_t first, uint32_t second);
uint32_t halMTU_GetBeaconTimingHigh(tHalMacContext* pMac, uint16_t* out);
void halMTU_SetIbssControl(tHalMacContext* pMac, uint32_t flag);
uint32_t halMTU_GetTsfRegister(uint32_t tsfMode);
void halMTU_ReadTsf(tHalMacContext* pMac, uint32_t* low, uint32_t* high, uint32_t tsfMode);
void halMTU_WriteTsf(tHalMacContext* pMac, uint32_t low, uint32_t high, uint32_t tsfMode);
uint32_t halMTU_GetBssTsf(tHalMacContext* pMac, uint32_t* tsf, uint8_t bssIdx);
void halMTU_ClearTimerBits(tHalMacContext* pMac, uint32_t index);
void halMTU_WritePairA(tHalMacContext* pMac, uint32_t first, uint32_t second);
void halMTU_ReadPairA(tHalMacContext* pMac, uint32_t* first, uint32_t* second);
void halMTU_WritePairB(tHalMacContext* pMac, uint32_t first, uint32_t second);
uint32_t halMTU_DefInterruptHandler(tHalMacContext* pMac, uint32_t source);
