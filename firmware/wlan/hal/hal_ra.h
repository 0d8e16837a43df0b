// Rate adaptation on the HAL side: the global settings record `tHalRaGlobalInfo`
// (in the HAL context), its settings table (item numbers, help names, defaults),
// the module "Rate-Adaptation" and the RA control messages the HAL sends to the
// link manager (message 0x120), whose handler posts them as link-manager job 18.
#pragma once

#include <cstddef>
#include <cstdint>

struct tHalMacContext;

constexpr uint32_t HAL_RA_GOOD_PER_STEPS = 12;

struct tHalRaGlobalInfo {
  uint8_t rMode;
  uint8_t sRate;
  uint8_t tRate;
  uint8_t raPerAlgoSelection;
  uint16_t rtsThreshold;
  uint8_t protPolicy;
  uint8_t txFailExceptionThresh;
  uint8_t perIgnoreThreshold;
  uint8_t extraStayIncThreshold;
  uint8_t consecFailThreshold;
  uint8_t failThreshold;
  uint8_t perBadLinkJumpRetryRateThreshold;
  uint8_t perBadLinkJumpThreshold;
  uint8_t perGoodLinkSampleThreshold;
  uint8_t perGoodLinkJumpThreshold;
  uint16_t goodLinkPersistencyThresh;
  uint16_t badLinkPersistencyThresh;
  uint8_t minTxPerSample;
  uint8_t minPeriodsPerSample;
  uint16_t linkIdleSamples;
  uint16_t sampleAllPeriod;
  uint16_t quickSamplePeriod;
  uint8_t lowerSensSampleRates;
  uint8_t higherSensSampleRates;
  uint16_t raPeriod;  // milliseconds
  uint16_t retry1SensitivityDiff;
  uint16_t retry2SensitivityDiff;
  int16_t betterRateMaxSensDiff;
  int16_t lowerRateMinSensDiff;
  uint16_t agcFalseDetectCountThresh;
  uint8_t boostRateMaxSensDiff;
  uint8_t addr1DropCountThresh;
  uint8_t perDiscountFactor;
  uint8_t maxPerCheckMediumBusyThresh;
  uint8_t minPerCheckMediumBusyThresh;
  uint8_t ccaBusyPercentThresh;
  uint8_t turnOffAggrPerThresh;
  uint8_t turnOffAggrCcaThresh;
  uint8_t enoughSamplesWaitDisableAggr;
  uint8_t turnOnProtectionCcaThresh;
  uint16_t min11gRateIdx;
  uint16_t min11nRateIdx;
  uint16_t tryAgainBeforeJumpCount;
  uint16_t min11bRateIdx;
  int8_t rssiFloorOffThresh;  // dBm
  int8_t rssiFloorOnThresh;   // dBm
  uint16_t weakLinkFailThresh;
  uint8_t goodPerThreshBySensitivity[HAL_RA_GOOD_PER_STEPS];
};
static_assert(sizeof(tHalRaGlobalInfo) == 76, "tHalRaGlobalInfo layout");
static_assert(offsetof(tHalRaGlobalInfo, raPeriod) == 30, "tHalRaGlobalInfo layout");
static_assert(offsetof(tHalRaGlobalInfo, min11gRateIdx) == 52, "tHalRaGlobalInfo layout");
static_assert(offsetof(tHalRaGlobalInfo, goodPerThreshBySensitivity) == 64, "tHalRaGlobalInfo layout");

// One setting of `tHalRaGlobalInfo`: the item number of the settings command (0: not
// settable), its help name (null: no help line), where it lives and its default.
struct tHalRaSetting {
  uint8_t item;
  const char* help;
  uint8_t offset;
  uint8_t width;  // 1 or 2 bytes
  bool isSigned;
  int32_t defaultValue;
  const char* name;  // the field's name (station record dumps)
};
// Every field but `goodPerThreshBySensitivity` (item 7), in field order.
extern const tHalRaSetting gHalRaSettings[];
extern const uint32_t gHalRaSettingCount;
constexpr uint32_t HAL_RA_ITEM_GOOD_PER = 7;
constexpr uint32_t HAL_RA_ITEM_PERIOD = 8;
constexpr uint32_t HAL_RA_ITEMS = 41;  // items 41 and up are refused

// The value of a setting in the record (sign-extended for the signed ones).
int32_t halRa_SettingValue(const tHalRaGlobalInfo& g, const tHalRaSetting& s);

// The RA control message (0x120, 32 bytes): the link manager's 8-byte header, u16 data
// length (at most 20), u16 type, 20 data bytes.
constexpr uint16_t RWLANFW_RA_CTRL_MSG = 0x120;
constexpr uint32_t HAL_RA_CTRL_LEN = 32;
constexpr uint32_t HAL_RA_CTRL_DATA = 20;
constexpr uint8_t HAL_SLM_JOB_RA_CTRL = 18;
enum : uint16_t { HAL_RA_CTRL_TICK = 0, HAL_RA_CTRL_TIMER = 1, HAL_RA_CTRL_PARAM = 2, HAL_RA_CTRL_FIXED = 3,
                  HAL_RA_CTRL_PER_TRACKING = 4 };
// Timer-control commands and parameter-update items.
constexpr uint16_t HAL_RA_TIMER_START = 1;
constexpr uint16_t HAL_RA_TIMER_STOP = 2;
constexpr uint16_t HAL_RA_TIMER_PERIOD = 3;
enum : uint32_t { HAL_RA_PARAM_BSS = 1, HAL_RA_PARAM_TABLES = 4, HAL_RA_PARAM_RATE_POWER = 8,
                  HAL_RA_PARAM_GLOBAL = 16, HAL_RA_PARAM_REINIT_STA = 32 };

// Module "Rate-Adaptation": the start writes the settings' defaults; the stop does nothing.
uint32_t halMacRaStart(tHalMacContext* pMac, void* parameter);
uint32_t halMacRaStop(tHalMacContext* pMac, void* parameter);

uint32_t halMacRaSendCtrl(tHalMacContext* pMac, uint16_t type, uint16_t length, const void* data);
uint32_t halMacRaSendParamUpdate(tHalMacContext* pMac, uint32_t item, uint32_t value);
uint32_t halMacRaSetPeriod(tHalMacContext* pMac, uint16_t period);
// Control type 3: station, bandwidth slot and its three rates (any 287: automatic again).
uint32_t halMacRaSendFixedRates(tHalMacContext* pMac, uint32_t staIdx, uint32_t slot, uint32_t rate1, uint32_t rate2,
                                uint32_t rate3);

// The settings command: item 0 shows the help only; item 7 stores `index` at position
// `value` of `goodPerThreshBySensitivity`; item 8 sets the period and restarts the timer
// with it; every other stored item is announced with parameter item 16.
void halMacRaGlobalCfgCmd(tHalMacContext* pMac, uint32_t item, uint32_t value, uint32_t index);

// The transmit-PER watch: `body` is SET_TX_PER_TRACKING_REQ from offset 8 (u8 enable,
// u8 period in seconds, u8 ratio in tens of percent, u32 minimum transmissions). 5
// without a body or with period 0; a ratio of 0 or above 10 and a minimum of 0 become
// 5. Sends control type 4.
uint32_t halMacRaSetTxPerTracking(tHalMacContext* pMac, const uint8_t* body);
// WLAN_HAL_SET_TX_PER_TRACKING_REQ (154): a request under 15 bytes answers 5.
uint32_t halMsg_SetTxPerTrackingReq(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halMsg_SendTxPerTrackingRsp(tHalMacContext* pMac, uint32_t status);
// WLAN_HAL_TX_PER_HIT_IND (156, the 8-byte header only).
uint32_t halMsg_SendTxPerHitInd(tHalMacContext* pMac);

// PER in percent of a window: 100 x failures / attempts, plus 1 when the remainder is at
// least half the attempts (rounded down), at most 100; no attempts give 100 while a
// candidate slot other than 0 is under test, else 0.
uint32_t ra_ComputePer(uint32_t attempts, uint32_t failures, uint32_t candIdx);
// Second-copy HAL rate indices folded back: 138..208 -> -72, 226..265 -> -210.
uint32_t ra_MapRateIdx(uint32_t halRate);
void ra_MemZero(void* buffer, uint32_t size);

// The link manager's handler of message 0x120: 25 for a length other than 32, 2 when
// no command buffer is free; otherwise the message becomes job 18.
uint32_t ra_HandleCtrlMsg(void* msg, uint32_t length, uint8_t* freeFlag);
