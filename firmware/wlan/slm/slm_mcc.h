// Multi-channel concurrency (MCC): two channel slots time-share the radio so
// that two BSSes on different channels (a station link and a P2P group owner,
// for example) are both served. The context, slots and entry points live in
// slm_mcc_if.cpp, the slice-by-slice decision in slm_mcc_sched.cpp, the switch
// state machine in slm_mcc_action.cpp, beacon tracking and the notice of
// absence in slm_mcc_stats.cpp, the timing constants in slm_mcc_cfg.cpp, the
// air-time policy maker in slm_mcc_policy.cpp and the schemes, dwell times and
// credentials again in slm_mcc_if.cpp. Slot and BSS indices are bytes; 2 means
// "none". Ticks are microseconds of the free-running counter 0xfb0815d4.
#pragma once

#include <cstdint>

#include "corex_timer.h"

constexpr uint8_t MCC_MAX_SLOTS = 2;
constexpr uint8_t MCC_MAX_BSS = 2;
constexpr uint8_t MCC_NONE = 2;
constexpr uint32_t MCC_REG_TICK = 0xfb0815d4;
constexpr uint32_t MCC_REG_RX_COUNT = 0xfb08248c;
constexpr uint32_t MCC_CTS2SELF_US = 32000;
constexpr uint32_t MCC_NO_TICK = 0xFFFFFFFF;

// --- Configuration (slm_mcc_cfg.cpp), all times in ms -------------------------------
struct mccSlotCfg {
  uint8_t rxDrainTime, enableAdaptiveRxDrain, rxDrainStep, txEarlyStopTime, minChannelTime,
      maxAllowanceChannelTime, tooCloseMargin, parkBeforeTbttTime, minChannelTimeAfterDtimTbtt;
};
struct mccCfg {
  uint8_t scheduleTimeSlice, maxNullSendTime, channelSwitchTime, enableAdaptiveRxDrainFeature, enableCTS2SELFMode,
      enableNullPmSwBackoff;
  mccSlotCfg slot[MCC_MAX_SLOTS];
};

// --- Beacon tracking (slm_mcc_stats.cpp) ---------------------------------------------
#pragma pack(push, 1)
struct NoADesc {
  uint8_t count;
  uint32_t duration, intervalUs, startTick, nextEndTick;
};
#pragma pack(pop)
struct mccNoAInfo {
  uint8_t valid, index, numNoADesc;
  NoADesc desc[2];
};
struct mccBeaconInfo {
  uint8_t valid;  // 0 unused, 1 added, 2 synchronised
  uint8_t bcnSyncState, bcnProperty, bDiffNegative, suppressBcnMiss, rollOver;
  uint8_t bcnDtimPeriod, lastDtimCount, nextDtimCount, refDtimK;
  uint32_t tsfLoAddr, bcnIntervalUs, diffTick, refTbttTick, nextTbttTick;
  mccNoAInfo noaInfo;
  uint32_t lastBcnResyncTick, lastDtimCountUpdatedTick;
  uint32_t numBcnMiss, numConsecutiveBcnMiss, recordMissedBcn;
  uint32_t recordConsecMissedBcn[14];
  uint32_t lastRcvdTsfHi, lastRcvdTsfLo;
};
constexpr uint8_t MCC_BCN_SELF = 1, MCC_BCN_ADJUSTABLE = 2, MCC_BCN_PSEUDO = 4;
constexpr uint8_t MCC_SYNC_REG = 1, MCC_SYNC_60S = 2, MCC_SYNC_MISS = 8, MCC_SYNC_DEBUG = 16;
constexpr uint8_t MCC_SUPPRESS_SUSPEND = 1, MCC_SUPPRESS_FORCE = 2;

// --- Scheduler (slm_mcc_sched.cpp) ---------------------------------------------------
constexpr uint8_t MCC_EV_TBTT = 0, MCC_EV_DTIM = 1, MCC_EV_NOA_END = 2, MCC_EV_NOA_START = 3, MCC_EVENTS = 4;
struct mccSchedEvent {
  uint8_t valid, count;
  uint16_t weight, floorWeight, curWeight;
  uint32_t period, nextTick;
  uint8_t isAbsenceStart, ignore;
};
struct mccSchedBss {
  uint8_t bssIdx, slotIdx, bcnSynced, yield, exclude, ignoreEvents;
  mccSchedEvent ev[MCC_EVENTS];
};
struct mccScheduler {
  uint8_t scheme, curSlot, nextSlot, delayMs, sliceMs, reason;
  uint8_t forceSlot, forceCount, preferSlot, preferCount;
  uint8_t eventSchedEnabled, dwellSchedEnabled;
  uint16_t adjustFactor;
  mccSchedBss bss[MCC_MAX_BSS];
};

// --- Switch action (slm_mcc_action.cpp) ----------------------------------------------
enum mccActionState : uint8_t {
  MCC_ACTION_IDLE = 0,
  MCC_ACTION_SWITCHING_NULL_PM1 = 2,
  MCC_ACTION_SWITCHING_WAIT_TIMER = 3,
  MCC_ACTION_ABORT_SWITCH = 6,
};
struct mccAction {
  uint8_t curSlot, nextSlot, state;
  uint8_t pm0Status[MCC_MAX_BSS], leaveStatus[MCC_MAX_BSS];
  uint32_t pm1Tick, pm1DoneTick, drainLastRx;
  uint8_t drainCounter;
  uint32_t waitMs, drainUsedUs, drainRxCount, drainStartTick, drainEndTick;
  struct {
    uint8_t index;
    uint32_t planned[16], used[16], received[16];
  } ring[MCC_MAX_SLOTS];
  uint8_t cts2selfMode[MCC_MAX_BSS];
  uint32_t lastRxCount[MCC_MAX_BSS];
};
struct mccSwitchTiming {
  uint32_t chswStartTick, chswEndTick, pm0Tick, pm0DoneTick;
};

// --- Context (slm_mcc_if.cpp) ---------------------------------------------------------
struct mccSlotTime {
  uint8_t suppressUpdateStayTick;
  uint32_t resumeTick, channelEnteredTick, channelStayTick;
};
struct mccEdcaSet {
  uint8_t valid;
  uint32_t a[4], b[4], c[2], d[4], e, f;
};
struct mccChannelSlot {
  uint8_t band, channel, bssIdxBitmap;
  uint32_t maxChannelDwellTime;
  uint8_t credential;
  mccSlotTime time;
  mccEdcaSet edca;
  uint8_t coexist11b;
};
struct mccBssInfo {
  uint8_t slotIdx;
  mccBeaconInfo beaconInfo;
  uint32_t mccRxpMode;
};
struct mccCoexInfo {
  uint8_t activated, u24GhzSlotIdx, u5GhzSlotIdx;
  uint32_t u24GhzDwellTime, u5GhzDwellTime;
};
constexpr uint8_t MCC_STATE_STARTED = 1, MCC_STATE_SUSPENDED = 2;
struct mccContextRec {
  uint8_t mcc_state, bcnMissRecoveryBitmap, numSwitch, selfBeaconBssIdx;
  mccScheduler sched;
  struct {
    uint8_t validSlotBitmap;
    mccChannelSlot slot[MCC_MAX_SLOTS];
  } ChannelInfo;
  mccBssInfo bssInfo[MCC_MAX_BSS];
  mccCoexInfo coexInfo;
  CorexTimer timer[3];  // 0 slice and wait, 1 action wait, 2 coexistence preference
  mccAction action;
  mccSwitchTiming timing;
  mccCfg cfg;
};
extern mccContextRec mccContext;

// Initialised data beside the context: the last scheme other than 0, 3 and 255,
// the scheme each slot last used, the beacon-miss suppression requesters per BSS,
// the scheduler's random seed and the CTS-mode countdown.
struct mccStaticRec {
  uint8_t lastScheme;
  uint8_t chanMaxPolicy[MCC_MAX_SLOTS];
  uint8_t suppressReasons[MCC_MAX_BSS];
  uint32_t seed;
  uint8_t ctsCountdown;
};
extern mccStaticRec mccStatic;

// --- Small helpers shared by the MCC files ---------------------------------------------
uint32_t mcc_Now(void);
uint8_t mcc_FirstBss(uint8_t slotIdx);  // lowest BSS of the slot; 255 when empty or slot >= 2
uint8_t mcc_OtherSlot(uint8_t slotIdx);
uint32_t mcc_NumValidSlots(void);
bool mcc_BssIsSelfBeaconing(uint8_t bssIdx);
bool mcc_BssIsPseudoBeaconing(uint8_t bssIdx);
uint8_t mcc_BandOfChannel(uint32_t channel);

// --- Context, slots, entry points ------------------------------------------------------
uint32_t mcc_Init(void);
void mcc_Start(void);
void mcc_Stop(void);
void mcc_Suspend(void);
void mcc_Resume(void);
uint32_t mcc_AddBss(uint8_t bssIdx);
int32_t mcc_AddChannel(uint8_t bssIdx, uint8_t channel, uint32_t bcnIntervalUs, uint8_t dtimPeriod, uint8_t tsfMode,
                       uint8_t isBeaconing);
void mcc_AddBssToChannel(uint8_t bssIdx, uint8_t slotIdx, uint8_t channel, uint32_t bcnIntervalUs, uint8_t dtimPeriod,
                         uint8_t tsfMode, uint8_t isBeaconing);
uint32_t mcc_DelBss(uint8_t bssIdx);
void mcc_DeleteChannel(uint8_t bssIdx);
void mcc_DelBssFromChannel(uint8_t bssIdx, uint8_t slotIdx);
uint32_t mcc_ChannelSwitchAnnouncement(uint8_t bssIdx, uint16_t newChannel, uint16_t cbState, uint8_t otherBssIdx);
void mcc_DisableNonActiveSlots(void);
uint32_t mcc_AddSta(uint8_t staIdx);
uint32_t mcc_DelSta(uint8_t staIdx);
void mcc_NotifyConnectionEnd(uint8_t bssIdx);
void mcc_StoreBssRxpMode(uint8_t bssIdx);
uint32_t mcc_GetCurrentActiveBss(uint8_t* bssIdx);
uint8_t mcc_GetValidSlotIdxFromStaIdx(uint8_t staIdx);
uint32_t mcc_IsStarted(void);
uint8_t mcc_GetCurSlot(void);
uint8_t mcc_GetValidSlotBitmap(void);
uint32_t mcc_IsSlotValid(uint8_t slotIdx);
uint8_t mcc_GetCurSlotBand(void);
uint32_t mcc_GetNumChannels(void);  // channel slots in use
uint8_t mcc_GetSlotChannel(uint8_t slotIdx);
uint8_t mcc_GetCurrentSlotChannel(void);  // channel of curSlot; 0 before MCC has a slot
uint32_t mcc_GetSlotFromChannel(uint8_t channel, uint8_t* slotIdx);
uint8_t mcc_GetSlotOfBss(uint8_t bssIdx);
// 1 while the BSS's MCC session is in its absence: MCC runs and the radio serves the
// other channel slot, or is on its way between the two.
struct tHalBssEntry;
uint32_t slmMccIsAbsent(const tHalBssEntry* bss);
uint32_t mcc_IsSelfBeaconing(uint8_t bssIdx);
uint32_t mcc_IsPseudoBeaconing(uint8_t bssIdx);
uint32_t mcc_IsForceSuspended(uint8_t bssIdx);
// The EDCA record of the link manager's EDCA update (byte 0 the kind, byte 3
// the channel, eight CW words at 4, two AIFS at 36, four TXOP at 44, two at 60)
// and the coexistence record {11b coexistence, channel}.
uint32_t mcc_UpdateEDCAParams(const uint8_t* record);
uint32_t mcc_UpdateCoexistParams(const uint8_t* record);
void mcc_EnterSlot(uint8_t slotIdx);
void mcc_EnableEventScheduler(uint32_t en);
void mcc_EnableDwellTimeScheduler(uint32_t en);
void mcc_DumpStatus(void);
void mcc_SlotTimeStart(uint8_t slotIdx, uint32_t now);
void mcc_SlotTimePause(uint8_t slotIdx);
void mcc_SlotTimeResume(uint8_t slotIdx, uint32_t now);
void mcc_SlotTimeUpdate(uint8_t slotIdx, uint32_t now);

// --- Schemes, dwell times, credentials -----------------------------------------------
uint32_t mcc_SetSchedulerScheme(uint8_t scheme);
uint32_t mcc_CalcMaxChannelDwellTime(uint8_t slotIdx, uint32_t numChannels, uint8_t scheme);
void mcc_UpdateAllMaxChannelDwellTime(uint8_t scheme);
void mcc_SetMaxChannelDwellTime(uint8_t slotIdx, uint32_t us);
void mcc_SetCredential(uint8_t slotIdx, uint8_t credential);
void mcc_SetCredentialPair(uint8_t slotIdx, uint8_t credential);
uint8_t mcc_GetCredential(uint8_t slotIdx);
void mcc_ReEvaluate(void);
void mcc_SelectSchemeAfterSync(void);
void mcc_RecoverBssEnDis(uint8_t bssIdx, uint8_t en);
void mcc_CoexSchedPrefs(uint32_t share2G, uint32_t share5G, uint32_t count, uint32_t enable);
void mcc_CoexSchedPrefsTimerHandler(void* ctx);
void mcc_CoexPrefsReset(void);
void mcc_FeatureEnable(uint32_t feature, uint32_t enable);
void mcc_EnableAdaptiveRxDrainIfAllowed(void);
void mcc_CheckGoStaBeaconIntervals(void);
uint32_t mcc_GetSwitchCost(uint8_t slotIdx);

// --- Configuration ---------------------------------------------------------------------
void mcc_SetConfigDefaults(uint8_t slotIdx);
void mcc_SetConfigParams(uint8_t slotIdx, uint32_t paramId, uint32_t value);
void mcc_DumpConfig(void);
uint8_t mcc_CfgGetScheduleTimeSlice(void);
uint8_t mcc_CfgGetMaxNullSendTime(void);
uint8_t mcc_CfgGetChannelSwitchTime(void);
uint8_t mcc_CfgGetEnableAdaptiveRxDrainFeature(void);
uint8_t mcc_CfgGetEnableCTS2SELFMode(void);
uint8_t mcc_CfgGetEnableNullPmSwBackoff(void);
// The power-management frame path's indication timeouts (ms) and backoff permission.
uint32_t mcc_GetBssPm0Timeout(uint8_t bssIdx);
uint32_t mcc_GetBssPm1Timeout(uint8_t bssIdx);
uint32_t mcc_IsNullBackoffWaAllowed(void);
uint8_t mcc_CfgGetRxDrainTime(uint8_t slotIdx);
uint8_t mcc_CfgGetEnableAdaptiveRxDrain(uint8_t slotIdx);
uint8_t mcc_CfgGetRxDrainStep(uint8_t slotIdx);
uint8_t mcc_CfgGetTxEarlyStopTime(uint8_t slotIdx);
uint8_t mcc_CfgGetMinChannelTime(uint8_t slotIdx);
uint8_t mcc_CfgGetMaxAllowanceChannelTime(uint8_t slotIdx);
uint8_t mcc_CfgGetTooCloseMargin(uint8_t slotIdx);
uint8_t mcc_CfgGetParkBeforeTbttTime(uint8_t slotIdx);
uint8_t mcc_CfgGetMinChannelTimeAfterDtimTbtt(uint8_t slotIdx);
// Stores a slot value without the range check (the schemes' own changes).
void mcc_CfgSetRxDrainTime(uint8_t slotIdx, uint8_t value);
void mcc_CfgSetEnableAdaptiveRxDrain(uint8_t slotIdx, uint8_t value);
void mcc_CfgSetMaxNullSendTime(uint8_t value);
void mcc_CfgSetEnableCTS2SELFMode(uint8_t value);

// --- Scheduler -------------------------------------------------------------------------
void mcc_SchedInit(void);
void mcc_SchedResetBss(uint8_t bssIdx);
uint32_t mcc_ForceBssIdx(uint8_t bssIdx, uint8_t count);
void mcc_SchedForceBssIdx(uint8_t bssIdx, uint8_t count);
void mcc_PreferBssIdx(uint8_t bssIdx, uint8_t count);
void mcc_SchedPreferBssIdx(uint8_t bssIdx, uint8_t count);
uint32_t mcc_YieldBssIdx(uint8_t bssIdx, uint32_t en);
uint32_t mcc_ExcludeBssIdx(uint8_t bssIdx, uint32_t en);
uint32_t mcc_IgnoreEventsBssIdx(uint8_t bssIdx, uint32_t en);
void mcc_RegisterSchedEvent(uint8_t bssIdx, uint8_t eventId, uint32_t periodUs, uint8_t count, uint8_t isAbsenceStart);
void mcc_UnRegisterSchedEvent(uint8_t bssIdx, uint8_t eventId);
void mcc_UpdateNextEventTick(uint8_t bssIdx, uint8_t eventId, uint32_t tick);
uint32_t mcc_SchedGetNextEventTick(uint8_t bssIdx, uint8_t eventId, uint32_t now);
void mcc_SchedEnableEventScheduler(uint32_t en);
void mcc_SchedEnableDwellTimeScheduler(uint32_t en);
void mcc_SchedSetBcnSynced(uint8_t bssIdx);
uint16_t mcc_SchedEventWeight(uint8_t eventId, uint32_t periodUs, uint8_t count);
void mcc_SchedComputeAdjustFactor(void);
void mcc_SchedMakeDecision(uint32_t now);
uint32_t mcc_SchedEventDecision(uint32_t now, uint8_t cur, uint32_t* nextEvent);
uint32_t mcc_SchedEventStayUs(uint8_t bssIdx, uint8_t eventId);
uint32_t mcc_SchedEventsConflict(uint8_t slotIdx, uint32_t tickA, uint32_t tickB, uint32_t windowA, uint32_t factor);
uint8_t mcc_ActionAfterUsToMs(int32_t us);
uint8_t mcc_SchedNextSliceMs(void);
void mcc_SchedulerSliceTimerHandler(void* ctx);
void mcc_SchedulerWaitActionTimerHandler(void* ctx);

// --- Switch action ---------------------------------------------------------------------
void mcc_ActionInit(void);
uint32_t mcc_SwitchBss(uint8_t curSlotIdx, uint8_t nextSlotIdx);
void mcc_HandleTxCompleteInterrupt(uint32_t status, uint32_t isPm1);
void mcc_ActionWaitTimeoutHandler(void* action);
uint32_t mcc_PostSwitchBss(uint8_t slotIdx, uint8_t bssIdx);
void mcc_CheckAndSwitch(void);
void mcc_AbortSwitch(void);
void mcc_WaitActionIdle(void);
uint32_t mcc_SendNullFrame(uint8_t bssIdx, uint8_t pm);
void mcc_EnableSelfSta(uint8_t bssIdx, uint32_t enable);
uint32_t mcc_SetChannel(uint8_t channel, uint16_t cbState, uint8_t bssIdx);
void mcc_ActionSwitch(void);
void mcc_ActionSwapSlots(void);
uint32_t mcc_ActionReturnToCurSlot(uint8_t bssIdx);
uint8_t mcc_GetActionState(void);
void mcc_SetCts2SelfMode(uint8_t bssIdx, uint8_t mode);
uint32_t mcc_AdaptiveRxDrainAction(mccAction* action);
uint32_t mcc_NullSendTimeMs(uint32_t us);

// --- Beacon tracking and notice of absence ----------------------------------------------
uint32_t mcc_GuessNextTbtt(uint32_t cur, uint32_t bcnIntervalUs, uint32_t* refTbtt, uint8_t* rollOver);
uint32_t mcc_TsfRegOfMode(uint8_t tsfMode);
void mcc_BeaconInfoReset(mccBeaconInfo* info);
void mcc_SyncTsfTick(mccBeaconInfo* info);
void mcc_RegisterBeacon(mccBeaconInfo* info, uint8_t bssIdx, uint32_t bcnIntervalUs, uint32_t refTsf,
                        uint8_t dtimPeriod, uint8_t dtimCount);
uint32_t mcc_BeaconReceived(uint32_t bdIdx);
void mcc_BcnRcvd(uint8_t bssIdx, uint32_t tsfHi, uint32_t tsfLo);
void mcc_SyncBeacon(mccBeaconInfo* info, uint8_t bssIdx, uint32_t bi, uint32_t tsfHi, uint32_t tsfLo);
void mcc_UpdateBeaconEvents(mccBeaconInfo* info, uint8_t bssIdx);
void mcc_BeaconPeriodicCheck(uint8_t bssIdx, uint32_t now);
void mcc_PostBeaconSync(mccBeaconInfo* info, uint8_t bssIdx, uint8_t reason, uint32_t tick);
void mcc_SetBcnMissSuppress(uint8_t bssIdx, uint32_t clear, uint8_t bits);
void mcc_SetBcnMissSuppressAllBut(uint8_t exceptBssIdx, uint32_t clear, uint8_t bits);
void mcc_ApplySchemeBcnMissSuppress(uint8_t bssIdx);
uint32_t mcc_UpdateDtim(uint8_t staIdx, uint8_t dtimPeriod, uint8_t dtimCount);
void mcc_ChangeSelfBeaconInterval(uint32_t bcnIntervalUs);
void mcc_AdjustSelfBeacon(uint8_t bssIdx);
uint32_t mcc_GetRemainingTickToTbttDiff(mccBeaconInfo* info, uint32_t half, uint32_t now, uint32_t biOther);
void mcc_AdjustBeaconTsf(mccBeaconInfo* info, uint8_t bssIdx, uint32_t remaining, uint32_t now);
void mcc_InsertNoA(mccBeaconInfo* info, uint8_t goBss, uint32_t insert);
uint32_t mcc_UpdateNoAAttributes(mccBeaconInfo* info, uint8_t bssIdx, uint32_t startOffset, uint32_t endOffset,
                                 uint32_t nthBeacon);
uint32_t mcc_RegisterNoAInfo(mccBeaconInfo* info, uint8_t bssIdx, uint8_t index, uint8_t numNoA,
                             const NoADesc* desc);
void mcc_CheckTsfChange(void);
void mcc_CheckBeaconChange(void);
void mcc_ResetNumMissBcn(uint8_t bssIdx);
void mcc_ResetTsfTickDiff(uint8_t bssIdx);
void mcc_DumpTriggerSynchBeacon(uint8_t bssIdx);
void mcc_DumpBeaconStatus(void);
void mcc_DumpMissedBeacons(void);
uint32_t mcc_TsfToTick(const mccBeaconInfo* info, uint32_t tsf);
uint32_t mcc_TickToTsf(const mccBeaconInfo* info, uint32_t tick);

// --- Adaptive policy maker ---------------------------------------------------------------
constexpr uint32_t MCC_CLASSB_LEN = 832;
void mcc_PolicyMakerInit(void);
uint32_t mcc_PolicyMakerStart(uint8_t slotIdx);
void mcc_PolicyMakerStop(void);
void mcc_PolicyMakerNoteSwitch(uint8_t fromSlot, uint8_t toSlot);
uint32_t mcc_PolicyMakerClassBStats(const uint8_t* msg, uint32_t length);
void mcc_PolicyMakerSetConfig(uint32_t index, uint32_t value);
void mcc_PolicyMakerDumpConfig(void);
void mcc_PolicyMakerDumpStats(void);
void mcc_PolicyMakerDumpClassBStats(void);
uint32_t mcc_PolicyMakerIsEnabled(void);
void mcc_PolicyMakerSetEnabled(uint8_t enabled);
// The link manager's message 0x136 handler.
uint32_t slmMccPolicyStatsMsgHandler(void* msg, uint32_t length, uint8_t* freeFlag);

// --- Debug stubs --------------------------------------------------------------------------
void mcc_DebugMemTrace(void);
void mcc_DebugUnitTest(void);
