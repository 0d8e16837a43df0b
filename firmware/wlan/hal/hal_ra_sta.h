// Rate adaptation's station side in the HAL: each station's rate-adaptation record
// `tHalRaInfo` (inside its station entry), built from the host's rate set and the
// station's capabilities at station add; the fixed-or-automatic choice; configuration
// changes; and the debug dumps of the stations' rates. The link manager's side reads
// the records directly and hears of changes through RA control messages.
#pragma once

#include <cstddef>
#include <cstdint>

struct tHalMacContext;

constexpr uint32_t HAL_RA_RATE_WORDS = 9;  // 288-bit rate bitmaps
constexpr uint32_t HAL_RA_RATES = 286;     // HAL rates 0..285 carry retry chains
constexpr uint32_t HAL_RA_LAST_RATES = 10;

// `raFlags` bits.
constexpr uint8_t HAL_RA_ACTIVE = 0x01, HAL_RA_CB = 0x02, HAL_RA_MIMO = 0x04, HAL_RA_SGI20 = 0x08,
                  HAL_RA_SGI40 = 0x10, HAL_RA_SHORT_PREAMBLE = 0x20;
// `raStaFlags` bits.
constexpr uint8_t HAL_RA_STA_FLAG2 = 0x04, HAL_RA_STA_FIXED_CHAINS = 0x08;
// `raStaKind`.
constexpr uint8_t HAL_RA_KIND_SELF = 0, HAL_RA_KIND_PEER = 1, HAL_RA_KIND_IBSS_BSS = 2;

struct tHalRaInfo {
  uint8_t rateAdaptMode;  // 0 fixed, 1 automatic
  uint8_t fixedRate;      // low byte of the fixed HAL rate
  uint8_t opRateMode;     // 3 11b, 4 11b/g, 5 11a or pure 11g, 6 11n, 7 11ac
  uint8_t startRate;      // low byte
  uint32_t supportedRates[HAL_RA_RATE_WORDS];
  uint32_t validRates[HAL_RA_RATE_WORDS];
  uint16_t currentRate;
  uint16_t maxDataRate;  // Mb/s, 0: no limit
  uint8_t raFlags;
  uint8_t raStaKind;
  uint8_t maxAmpduDensity;
  uint8_t bssIdx;
  uint16_t minRate;
  uint16_t minHtRate, minOfdmRate, min11bRate;
  uint8_t rssiFloorSet;
  uint16_t minRateReqMask;
  // The retry chains keep whole HAL rates: the `Mirvek` rows (276 and up) do not fit a
  // byte.
  uint16_t retry1ByRate[HAL_RA_RATES];
  uint16_t retry2ByRate[HAL_RA_RATES];
  uint32_t chanWidth;  // 0 20 MHz, 1 40 MHz, 2 80 MHz
  uint8_t raStaFlags;
  uint8_t lastRatesIdx;
  uint16_t lastRates[HAL_RA_LAST_RATES];
};
static_assert(offsetof(tHalRaInfo, supportedRates) == 4 && offsetof(tHalRaInfo, validRates) == 40 &&
                  offsetof(tHalRaInfo, currentRate) == 76 && offsetof(tHalRaInfo, raFlags) == 80 &&
                  offsetof(tHalRaInfo, minRate) == 84 && offsetof(tHalRaInfo, minRateReqMask) == 94 &&
                  offsetof(tHalRaInfo, retry1ByRate) == 96 && offsetof(tHalRaInfo, chanWidth) == 1240 &&
                  offsetof(tHalRaInfo, lastRates) == 1246,
              "tHalRaInfo layout");
static_assert(sizeof(tHalRaInfo) == 1268, "tHalRaInfo size");

inline bool halRa_BitSet(const uint32_t* bitmap, uint32_t rate) {
  return rate < 32 * HAL_RA_RATE_WORDS && (bitmap[rate / 32] >> (rate % 32) & 1);
}
inline void halRa_SetBit(uint32_t* bitmap, uint32_t rate) {
  if (rate < 32 * HAL_RA_RATE_WORDS) bitmap[rate / 32] |= 1u << (rate % 32);
}

// The RA log setting: 2 turns the transition log on, any non-zero value the station
// record dumps (set by tests and the dump commands).
extern uint8_t gHalRaLogSetting;

// The record of a station (null for an index of 41 or more).
tHalRaInfo* halMacRaGetInfo(uint8_t staIdx);

// Station set-up: `rateSet` is the host rate set (u32 mode, four 11b and eight OFDM
// u16 codes, 12 reserved bytes, the 16-byte HT MCS set, u16 maximum data rate, then the
// receive and transmit VHT MCS maps); `caps` bits 0-4: bonding, MIMO, short GI at 20
// and 40 MHz, short preamble; `caps2`: the VHT channel width (non-zero: 80 MHz).
uint32_t halMacRaStaInit(tHalMacContext* pMac, uint8_t staIdx, const void* rateSet, uint8_t caps, uint8_t caps2);
uint32_t halMacRaStaAdd(tHalMacContext* pMac, uint8_t staIdx, uint32_t kind);
uint32_t halMacRaStaDel(tHalMacContext* pMac, uint8_t staIdx);
// The IBSS BSS station's record after its add: bitmaps and start rate chosen again.
void halMacRaStaReset(tHalMacContext* pMac, uint8_t staIdx);
uint32_t halMacRaStaCapModeUpdate(tHalMacContext* pMac, uint8_t staIdx, uint8_t caps, uint8_t caps2);
uint32_t halMacRaGetStaCaps(tHalMacContext* pMac, uint8_t staIdx, uint8_t* flags, uint8_t* mode);
uint32_t halMacRaInitStaRate(tHalMacContext* pMac, uint8_t staIdx);
uint32_t halMacRaInitStaByIdx(tHalMacContext* pMac, uint8_t staIdx);
uint32_t halMacRaReinitSta(tHalMacContext* pMac, uint8_t staIdx);
void halMacRaCfgChange(tHalMacContext* pMac, uint32_t cfgId);
uint32_t halMacRaGetStaRate(tHalMacContext* pMac, uint8_t staIdx);
uint32_t halMacRaIsRateCode(tHalMacContext* pMac, uint32_t code, uint32_t* halRate);
void halSetFixedRateForAllStaByCfg(tHalMacContext* pMac);
// The BSS's operating flags as parameter item 1 (nothing while no station of the BSS is
// adapted: there is nothing to program again).
void halMacRaSendBssParam(tHalMacContext* pMac, uint8_t bssIdx);
void halMacRaTimerStart(tHalMacContext* pMac);
void halMacRaTimerStop(tHalMacContext* pMac);
// A station's valid and supported bitmaps (9 words each); the valid bitmap replaced.
void halMacRaGetRateBitmaps(tHalMacContext* pMac, uint8_t staIdx, uint32_t* valid, uint32_t* supported);
void halMacRaSetValidRateBitmap(tHalMacContext* pMac, uint8_t staIdx, const uint32_t* valid);

// Whether the station cannot use `rate` (287 or more, missing from a bitmap, disabled,
// faster than its maximum data rate).
bool halMacRaIsRateUnsupported(const tHalRaInfo& ra, uint32_t rate);

// Debug dumps.
void halMacRaDumpRateTable(tHalMacContext* pMac);
void halMacRaDumpStaRates(tHalMacContext* pMac, uint32_t first, uint32_t last);
void halMacRaDumpStaRateInfo(tHalMacContext* pMac, uint32_t staIdx);
void halMacRaDumpSamplingTable(tHalMacContext* pMac, uint32_t bssIdx, uint32_t firstRate);
void halMacRaDumpStats(tHalMacContext* pMac, uint32_t staIdx);
