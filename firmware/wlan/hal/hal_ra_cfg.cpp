// Rate adaptation's global settings: one table gives each field its item number,
// help name and default, and the module start, the settings command and its help all
// read it. The RA control messages to the link manager are built here too.
#include <cstring>

#include "hal_cfg.h"
#include "hal_context.h"
#include "hal_fw.h"
#include "hal_internal.h"
#include "hal_ra.h"
#include "slm_links.h"
#include "wlan_log.h"
#include "wlan_pal.h"

#define RA_SETTING(item, help, field, def)                                                             \
  {item, help, static_cast<uint8_t>(offsetof(tHalRaGlobalInfo, field)), sizeof(tHalRaGlobalInfo::field), \
   static_cast<decltype(tHalRaGlobalInfo::field)>(-1) < 0, def, #field}

const tHalRaSetting gHalRaSettings[] = {
    RA_SETTING(0, nullptr, rMode, 4),
    RA_SETTING(0, nullptr, sRate, 0),
    RA_SETTING(0, nullptr, tRate, 0),
    RA_SETTING(9, "RA_PER_ALGO_SELECTION", raPerAlgoSelection, 2),
    RA_SETTING(0, nullptr, rtsThreshold, 0),
    RA_SETTING(0, nullptr, protPolicy, 0),
    RA_SETTING(29, "TX_FAIL_EXCEPTION_THRESH", txFailExceptionThresh, 3),
    RA_SETTING(28, "PER_LOW_IGNORE_THRESH", perIgnoreThreshold, 7),
    RA_SETTING(27, "GOOD_SAMPLE_EXTRA_STAY_INC", extraStayIncThreshold, 2),
    RA_SETTING(11, "SAMPLE_FAILURES_THRESHOLD", consecFailThreshold, 3),
    RA_SETTING(10, "TOTAL_FAILURES_THRESHOLD", failThreshold, 7),
    RA_SETTING(25, "BADLINK_RETRYJMP_THRESH", perBadLinkJumpRetryRateThreshold, 80),
    RA_SETTING(1, "PER_BADLINK_JMPTHRESH", perBadLinkJumpThreshold, 25),
    RA_SETTING(4, "PER_GOODLINK_SAMPLETHRESH", perGoodLinkSampleThreshold, 10),
    RA_SETTING(2, "PER_GOODLINK_JMPTHRESH", perGoodLinkJumpThreshold, 5),
    RA_SETTING(6, "GOODLINK_PERSIST_THRESH", goodLinkPersistencyThresh, 2),
    RA_SETTING(5, "BADLINK_PERSIST_THRESH", badLinkPersistencyThresh, 2),
    RA_SETTING(17, "SAMPLE_MIN_PKTS", minTxPerSample, 10),
    RA_SETTING(18, nullptr, minPeriodsPerSample, 50),
    RA_SETTING(26, "LINK_IDLE_SAMPLES", linkIdleSamples, 3000),
    RA_SETTING(12, "STAY_SAMPLE_ALL_PERIODS", sampleAllPeriod, 40),
    RA_SETTING(14, "QUICK_SAMPLE_PERIOD", quickSamplePeriod, 5),
    RA_SETTING(21, nullptr, lowerSensSampleRates, 11),
    RA_SETTING(22, "HIGHER_SENS_SAMPLE_RATES", higherSensSampleRates, 12),
    RA_SETTING(8, "RA_PERIOD", raPeriod, 50),
    RA_SETTING(19, "RETRY1_SENSITIVITY_DIFF", retry1SensitivityDiff, 20),
    RA_SETTING(20, "RETRY2_SENSITIVITY_DIFF", retry2SensitivityDiff, 70),
    RA_SETTING(23, "BETTER_TPUT_MAX_SENS_DIFF", betterRateMaxSensDiff, 70),
    RA_SETTING(24, "LOWER_TPUT_MIN_SENS_DIFF", lowerRateMinSensDiff, 15),
    RA_SETTING(33, "AGC_FALSE_DETECT_COUNT_THR", agcFalseDetectCountThresh, 100),
    RA_SETTING(30, "BOOST_RATE_MAX_SENSDIFF", boostRateMaxSensDiff, 50),
    RA_SETTING(32, "ADDR1_DROP_COUNT_THRES", addr1DropCountThresh, 100),
    RA_SETTING(36, "PER_DISCOUNT_FACTOR", perDiscountFactor, 12),
    RA_SETTING(35, "MAX_PER_CHECK_MEDIUM_BUSY_THRES", maxPerCheckMediumBusyThresh, 90),
    RA_SETTING(34, "MIN_PER_CHECK_MEDIUM_BUSY_THRES", minPerCheckMediumBusyThresh, 30),
    RA_SETTING(31, "RA_GLOBCFG_CCA_BUSY_PERCENT_THRES", ccaBusyPercentThresh, 50),
    RA_SETTING(38, "TURN_OFF_AGGREGATION_PER_THRESH", turnOffAggrPerThresh, 99),
    RA_SETTING(39, "TURN_OFF_AGGREGATION_CCA_THRESH", turnOffAggrCcaThresh, 99),
    RA_SETTING(40, "NUM_ENOUGH_SAMPLES_WAIT_DISABLE_AGGREGATION", enoughSamplesWaitDisableAggr, 2),
    RA_SETTING(37, "TURN_ON_PROTECTION_CCA_THRESH", turnOnProtectionCcaThresh, 60),
    RA_SETTING(0, nullptr, min11gRateIdx, 287),
    RA_SETTING(0, nullptr, min11nRateIdx, 287),
    RA_SETTING(0, nullptr, tryAgainBeforeJumpCount, 3),
    RA_SETTING(0, nullptr, min11bRateIdx, 287),
    RA_SETTING(0, nullptr, rssiFloorOffThresh, -74),
    RA_SETTING(0, nullptr, rssiFloorOnThresh, -65),
    RA_SETTING(0, nullptr, weakLinkFailThresh, 0),
};
#undef RA_SETTING
const uint32_t gHalRaSettingCount = sizeof(gHalRaSettings) / sizeof(gHalRaSettings[0]);

namespace {

constexpr const char* kLogSource = "halRa";
constexpr uint8_t kGoodPerBySensitivity[] = {10, 10, 9, 9, 8, 8, 7, 7, 6, 6};
constexpr const char* kGoodPerHelp = "GOODLINK_PERTHRESH_BY_SENS";

uint8_t* field(tHalRaGlobalInfo& g, const tHalRaSetting& s) { return reinterpret_cast<uint8_t*>(&g) + s.offset; }

void store(tHalRaGlobalInfo& g, const tHalRaSetting& s, uint32_t value) {
  if (s.width == 1) {
    *field(g, s) = static_cast<uint8_t>(value);
  } else {
    const uint16_t v = static_cast<uint16_t>(value);
    std::memcpy(field(g, s), &v, 2);
  }
}

const tHalRaSetting* setting_for_item(uint32_t item) {
  if (item == 0) return nullptr;
  for (uint32_t i = 0; i < gHalRaSettingCount; ++i)
    if (gHalRaSettings[i].item == item) return &gHalRaSettings[i];
  return nullptr;
}

void show_help(tHalMacContext* pMac) {
  const tHalRaGlobalInfo& g = pMac->hal.raGlobal;
  halLog(pMac, 1, "%d\tShow this help message\n\n", 0);
  for (uint32_t item = 1; item < HAL_RA_ITEMS; ++item) {
    if (item == HAL_RA_ITEM_GOOD_PER) {
      const uint8_t* t = g.goodPerThreshBySensitivity;
      halLog(pMac, 1, "%d\t%s\n", item, kGoodPerHelp);
      halLog(pMac, 1, "\t  0:%d 1:%d 2:%d 3:%d 4:%d 5:%d 6:%d 7:%d\n", t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7]);
      continue;
    }
    const tHalRaSetting* s = setting_for_item(item);
    if (s && s->help) halLog(pMac, 1, "%d\t%-26s  Current:%d\n", item, s->help, halRa_SettingValue(g, *s));
  }
}

}  // namespace

int32_t halRa_SettingValue(const tHalRaGlobalInfo& g, const tHalRaSetting& s) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&g) + s.offset;
  if (s.width == 1) return s.isSigned ? static_cast<int8_t>(*p) : *p;
  uint16_t v = 0;
  std::memcpy(&v, p, 2);
  return s.isSigned ? static_cast<int16_t>(v) : v;
}

uint32_t halMacRaStart(tHalMacContext* pMac, void*) {
  tHalRaGlobalInfo& g = pMac->hal.raGlobal;
  for (uint32_t i = 0; i < gHalRaSettingCount; ++i)
    store(g, gHalRaSettings[i], static_cast<uint32_t>(gHalRaSettings[i].defaultValue));
  std::memset(g.goodPerThreshBySensitivity, 0, sizeof g.goodPerThreshBySensitivity);
  std::memcpy(g.goodPerThreshBySensitivity, kGoodPerBySensitivity, sizeof kGoodPerBySensitivity);
  return 0;
}

uint32_t halMacRaStop(tHalMacContext*, void*) { return 0; }

uint32_t halMacRaSendCtrl(tHalMacContext* pMac, uint16_t type, uint16_t length, const void* data) {
  uint8_t m[HAL_RA_CTRL_LEN] = {};
  const uint16_t n = length > HAL_RA_CTRL_DATA ? HAL_RA_CTRL_DATA : length;
  hal_bytes::st16(m + 8, n);
  hal_bytes::st16(m + 10, type);
  if (data && n) std::memcpy(m + 12, data, n);
  return halFW_SendMsg(pMac, 0, RWLANFW_RA_CTRL_MSG, 0, HAL_RA_CTRL_LEN, m, 0);
}

uint32_t halMacRaSendParamUpdate(tHalMacContext* pMac, uint32_t item, uint32_t value) {
  uint8_t d[8];
  hal_bytes::st32(d, item);
  hal_bytes::st32(d + 4, value);
  return halMacRaSendCtrl(pMac, HAL_RA_CTRL_PARAM, sizeof d, d);
}

uint32_t halMacRaSendFixedRates(tHalMacContext* pMac, uint32_t staIdx, uint32_t slot, uint32_t rate1, uint32_t rate2,
                                uint32_t rate3) {
  const uint32_t words[5] = {staIdx, slot, rate1, rate2, rate3};
  return halMacRaSendCtrl(pMac, HAL_RA_CTRL_FIXED, sizeof words, words);
}

uint32_t halMacRaSetPeriod(tHalMacContext* pMac, uint16_t period) {
  uint8_t d[4];
  hal_bytes::st16(d, HAL_RA_TIMER_PERIOD);
  hal_bytes::st16(d + 2, period);
  return halMacRaSendCtrl(pMac, HAL_RA_CTRL_TIMER, sizeof d, d);
}

void halMacRaGlobalCfgCmd(tHalMacContext* pMac, uint32_t item, uint32_t value, uint32_t index) {
  tHalRaGlobalInfo& g = pMac->hal.raGlobal;
  if (item != 0) {
    halLog(pMac, 1, "Set item %d = %d \n", item, value);
    const tHalRaSetting* s = setting_for_item(item);
    if (item == HAL_RA_ITEM_GOOD_PER && value < HAL_RA_GOOD_PER_STEPS) {
      g.goodPerThreshBySensitivity[value] = static_cast<uint8_t>(index);
      halMacRaSendParamUpdate(pMac, HAL_RA_PARAM_GLOBAL, item);
    } else if (item == HAL_RA_ITEM_PERIOD) {
      store(g, *s, value);
      halMacRaSetPeriod(pMac, g.raPeriod);
    } else if (s) {
      store(g, *s, value);
      halMacRaSendParamUpdate(pMac, HAL_RA_PARAM_GLOBAL, item);
    } else {
      // Items without a field, and positions past the sensitivity table.
      halLog(pMac, 4, "Item %d value %d ignored\n", item, value);
    }
  }
  show_help(pMac);
}

uint32_t ra_HandleCtrlMsg(void* msg, uint32_t length, uint8_t*) {
  if (length != HAL_RA_CTRL_LEN) return 25;
  void* buffer = nullptr;
  if (palAllocateCommandBuff(&buffer, 128) != 0 || !buffer) return 2;
  uint8_t* job = static_cast<uint8_t*>(buffer);
  std::memset(job, 0, 128);
  job[0] = HAL_SLM_JOB_RA_CTRL;
  std::memcpy(job + 4, msg, HAL_RA_CTRL_LEN);
  if (!slmJobPost || slmJobPost(job, 0) != 0) {
    if (!slmJobPost) palFreeCommandBuff(buffer);
    WLAN_LOG(WLAN_MODULE_SLM, 2, "RA control job post failed");
    return 2;
  }
  return 0;
}
