// MCC timing constants: one block of global and per-slot values in ms, set by
// parameter number at run time and read through one getter per field.
#include "slm_mcc.h"

#include "hal_cfg.h"
#include "hal_context.h"
#include "hal_core.h"
#include "hal_internal.h"
#include "slm_callees.h"
#include "wlan_log.h"

namespace {
// Keeps the timing block inside mccContext and turns parts of it into switch costs for the
// scheduler. Run-time requests come in through mcc_SetConfigParams, which finds the parameter in a
// table of limits and refuses values outside them. The mcc_CfgSet functions skip those limits and
// let the scheduling code write directly. mcc_SetConfigDefaults has to run for each slot before
// the getters give useful values, since they read the block as it stands.
constexpr char kLogSource[] = "slm_mcc_cfg.cpp";
// Filled by position, so the numbers must stay in the member order of mccSlotCfg. The fallbacks in
// the per-slot getters are separate literals and do not follow a change made here.
constexpr mccSlotCfg kSlotDefaults = {5, 0, 2, 1, 10, 100, 2, 3, 10};
mccCfg& C() { return mccContext.cfg; }

// One row per numeric parameter: lo and hi are both allowed values, and field yields the address
// of the live byte to change.
struct Ranged {
  uint32_t id;
  bool global;
  uint8_t lo, hi;
  // Takes a slot even for global values, so that one loop can serve both kinds; the accessors of
  // global fields ignore the argument.
  uint8_t* (*field)(uint8_t slot);
};
uint8_t* f_slice(uint8_t) { return &C().scheduleTimeSlice; }
uint8_t* f_nullSend(uint8_t) { return &C().maxNullSendTime; }
uint8_t* f_chSwitch(uint8_t) { return &C().channelSwitchTime; }
uint8_t* f_txEarly(uint8_t s) { return &C().slot[s].txEarlyStopTime; }
uint8_t* f_rxDrain(uint8_t s) { return &C().slot[s].rxDrainTime; }
uint8_t* f_minCh(uint8_t s) { return &C().slot[s].minChannelTime; }
uint8_t* f_park(uint8_t s) { return &C().slot[s].parkBeforeTbttTime; }
uint8_t* f_dtim(uint8_t s) { return &C().slot[s].minChannelTimeAfterDtimTbtt; }
uint8_t* f_margin(uint8_t s) { return &C().slot[s].tooCloseMargin; }
uint8_t* f_step(uint8_t s) { return &C().slot[s].rxDrainStep; }
// Numbers 11, 13 and 14 have no row because they are on/off flags, handled in the switch of
// mcc_SetConfigParams. Each upper limit fits a byte, which makes the narrowing store after the
// range test lossless.
constexpr Ranged kRanged[] = {
    {1, true, 5, 20, f_slice},  {2, true, 1, 15, f_nullSend}, {3, false, 1, 10, f_txEarly},
    {4, false, 1, 15, f_rxDrain}, {5, true, 1, 20, f_chSwitch}, {6, false, 5, 20, f_minCh},
    {7, false, 1, 5, f_park},    {8, false, 5, 15, f_dtim},     {9, false, 1, 3, f_margin},
    {12, false, 1, 5, f_step},
};
}  // namespace

// The global values are rewritten on each call, whichever slot is named, so resetting one slot
// also undoes run-time changes to the shared times. A slot index out of range resets the globals
// alone.
void mcc_SetConfigDefaults(uint8_t slotIdx) {
  C().scheduleTimeSlice = 10;
  C().maxNullSendTime = 9;
  C().channelSwitchTime = 4;
  C().enableCTS2SELFMode = 1;
  C().enableNullPmSwBackoff = 1;
  tHalMacContext* pMac = halGetMacContext();
  // The condition groups as (no context, or item 115 nonzero) ? 1 : 0. Without a context the
  // feature is on, and the short circuit keeps the configuration lookup from running.
  C().enableAdaptiveRxDrainFeature = static_cast<uint8_t>(!pMac || halCfg_Value(pMac, 115) ? 1 : 0);
  if (slotIdx < MCC_MAX_SLOTS) C().slot[slotIdx] = kSlotDefaults;
}

// The slot index is checked first for global parameters too, so setting one still needs a valid
// slot. A refused value leaves the old one in place.
void mcc_SetConfigParams(uint8_t slotIdx, uint32_t paramId, uint32_t value) {
  if (slotIdx >= MCC_MAX_SLOTS) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "Invalid slotIdx : %d \n", slotIdx);
    return;
  }
  WLAN_LOG(WLAN_MODULE_SLM, 4, "%s: Configure Param[%d] %d to %d\n", __func__, slotIdx, paramId, value);
  mccSlotCfg& s = C().slot[slotIdx];
  for (const Ranged& r : kRanged) {
    if (r.id != paramId) continue;
    uint8_t* f = r.field(slotIdx);
    // Compared at full 32-bit width: 266 does not pass for a stored 10 although its low byte is
    // 10, and it then fails the range test.
    if (value == *f) return;
    if (value < r.lo || value > r.hi) {
      WLAN_LOG(WLAN_MODULE_SLM, 2, "Invalid Configuration value min :%d to max :%d\n", r.lo, r.hi);
      return;
    }
    *f = static_cast<uint8_t>(value);
    return;
  }
  const uint8_t flag = value ? 1 : 0;
  switch (paramId) {
    case 11:
      s.enableAdaptiveRxDrain = flag;
      // Switching adaptive drain on starts the drain time at the longest NULL send time, 9 by
      // default; switching it off returns it to 5. mcc_CfgSetEnableAdaptiveRxDrain changes the
      // flag alone.
      s.rxDrainTime = flag ? C().maxNullSendTime : 5;
      return;
    case 13: C().enableNullPmSwBackoff = flag; return;
    case 14: C().enableCTS2SELFMode = flag; return;
    default: WLAN_LOG(WLAN_MODULE_SLM, 2, "Uknown configuration parameter : %d \n", paramId);
  }
}

void mcc_DumpConfig(void) {
  WLAN_LOG(WLAN_MODULE_SLM, 4, "scheduleTimeSlice = %d\n", C().scheduleTimeSlice);
  WLAN_LOG(WLAN_MODULE_SLM, 4, "maxNullSendTime = %d\n", C().maxNullSendTime);
  WLAN_LOG(WLAN_MODULE_SLM, 4, "enableAdaptiveRxDrainFeature = %d\n", C().enableAdaptiveRxDrainFeature);
  WLAN_LOG(WLAN_MODULE_SLM, 4, "enableCTS2SELFMode = %d\n", C().enableCTS2SELFMode);
  WLAN_LOG(WLAN_MODULE_SLM, 4, "enableNullPmSwBackoff = %d\n", C().enableNullPmSwBackoff);
  for (uint8_t i = 0; i < MCC_MAX_SLOTS; ++i) {
    const mccSlotCfg& s = C().slot[i];
    WLAN_LOG(WLAN_MODULE_SLM, 4, "MCC Configuration parameter for slotIdx %d\n", i);
    WLAN_LOG(WLAN_MODULE_SLM, 4, "rxDrainTime = %d\n", s.rxDrainTime);
    WLAN_LOG(WLAN_MODULE_SLM, 4, "txEarlyStopTime = %d\n", s.txEarlyStopTime);
    WLAN_LOG(WLAN_MODULE_SLM, 4, "channelSwitchTime = %d\n", C().channelSwitchTime);
    WLAN_LOG(WLAN_MODULE_SLM, 4, "minChannelTime = %d\n", s.minChannelTime);
    WLAN_LOG(WLAN_MODULE_SLM, 4, "maxAllowanceChannelTime = %d\n", s.maxAllowanceChannelTime);
    WLAN_LOG(WLAN_MODULE_SLM, 4, "tooCloseMargin = %d\n", s.tooCloseMargin);
    WLAN_LOG(WLAN_MODULE_SLM, 4, "parkBeforeTbttTime = %d\n", s.parkBeforeTbttTime);
    WLAN_LOG(WLAN_MODULE_SLM, 4, "minChannelTimeAfterDtimTbtt = %d\n", s.minChannelTimeAfterDtimTbtt);
    WLAN_LOG(WLAN_MODULE_SLM, 4, "enableAdaptiveRxDrain = %d\n", s.enableAdaptiveRxDrain);
    WLAN_LOG(WLAN_MODULE_SLM, 4, "rxDrainStep = %d\n", s.rxDrainStep);
  }
}

uint8_t mcc_CfgGetScheduleTimeSlice(void) { return C().scheduleTimeSlice; }
uint8_t mcc_CfgGetMaxNullSendTime(void) { return C().maxNullSendTime; }
uint8_t mcc_CfgGetChannelSwitchTime(void) { return C().channelSwitchTime; }
uint8_t mcc_CfgGetEnableAdaptiveRxDrainFeature(void) { return C().enableAdaptiveRxDrainFeature; }
uint8_t mcc_CfgGetEnableCTS2SELFMode(void) { return C().enableCTS2SELFMode; }
uint8_t mcc_CfgGetEnableNullPmSwBackoff(void) { return C().enableNullPmSwBackoff; }

// The power-management frame path's MCC values: a PM0 indication waits the minimum
// channel time of the BSS's slot, a PM1 indication the longest NULL send time; the
// NULL-frame software backoff after a PM1 timeout follows its enable.
uint32_t mcc_GetBssPm0Timeout(uint8_t bssIdx) { return mcc_CfgGetMinChannelTime(mcc_GetSlotOfBss(bssIdx)); }
// The BSS index is unused because the NULL send time is shared by both slots.
uint32_t mcc_GetBssPm1Timeout(uint8_t) { return mcc_CfgGetMaxNullSendTime(); }
uint32_t mcc_IsNullBackoffWaAllowed(void) { return mcc_CfgGetEnableNullPmSwBackoff(); }
// Per-slot getters answer the defaults for a slot index of 2 or more (the drain
// step gives 0 there).
#define MCC_SLOT_GETTER(Name, field, fallback) \
  uint8_t mcc_CfgGet##Name(uint8_t s) { return s < MCC_MAX_SLOTS ? C().slot[s].field : (fallback); }
MCC_SLOT_GETTER(RxDrainTime, rxDrainTime, 5)
MCC_SLOT_GETTER(EnableAdaptiveRxDrain, enableAdaptiveRxDrain, 0)
MCC_SLOT_GETTER(RxDrainStep, rxDrainStep, 0)
MCC_SLOT_GETTER(TxEarlyStopTime, txEarlyStopTime, 1)
MCC_SLOT_GETTER(MinChannelTime, minChannelTime, 10)
MCC_SLOT_GETTER(MaxAllowanceChannelTime, maxAllowanceChannelTime, 100)
MCC_SLOT_GETTER(TooCloseMargin, tooCloseMargin, 2)
MCC_SLOT_GETTER(ParkBeforeTbttTime, parkBeforeTbttTime, 3)
MCC_SLOT_GETTER(MinChannelTimeAfterDtimTbtt, minChannelTimeAfterDtimTbtt, 10)
#undef MCC_SLOT_GETTER

void mcc_CfgSetRxDrainTime(uint8_t s, uint8_t v) {
  if (s < MCC_MAX_SLOTS) C().slot[s].rxDrainTime = v;
}
void mcc_CfgSetEnableAdaptiveRxDrain(uint8_t s, uint8_t v) {
  if (s < MCC_MAX_SLOTS) C().slot[s].enableAdaptiveRxDrain = v ? 1 : 0;
}
// No range test here, unlike parameter 2 with its 1 to 15; the scheduling schemes store 9 or 3.
void mcc_CfgSetMaxNullSendTime(uint8_t v) { C().maxNullSendTime = v; }
void mcc_CfgSetEnableCTS2SELFMode(uint8_t v) { C().enableCTS2SELFMode = v ? 1 : 0; }

// Gives microseconds from millisecond settings. With the defaults a self-beaconing slot costs (4 +
// 1) * 1000 = 5000, and another slot (4 + 9) * 1000 = 13000, because the longer of drain 5 and
// NULL send 9 counts, not their sum.
uint32_t mcc_GetSwitchCost(uint8_t slotIdx) {
  const uint32_t sw = C().channelSwitchTime;
  // An empty slot gives BSS 255, which counts as not self-beaconing, so it falls through to the
  // drain formula.
  if (mcc_BssIsSelfBeaconing(mcc_FirstBss(slotIdx))) return (sw + mcc_CfgGetTxEarlyStopTime(slotIdx)) * 1000;
  const uint32_t drain = mcc_CfgGetRxDrainTime(slotIdx), ns = C().maxNullSendTime;
  return (sw + (drain > ns ? drain : ns)) * 1000;
}
