// The interval scheduler: the descriptor of one interval, the scheduler's running
// record, its statistics and flags, the handler table's handlers, the
// multi-channel concurrency handling, the data-plane entries that build
// intervals, and the TDD frame-timing record. Private to firmware/coex.
#pragma once

#include <cstdint>

#include "cxm.h"

// One interval: callers build it on their stack, CxM_INTERVAL_setup copies it.
struct CxM_IntervalDescriptor {
  uint8_t type;                 // 0..21 (larger values run as 21)
  uint8_t owner;                // 0 WLAN, 1 Bluetooth, 2 both (SCO), 3 LTE
  uint32_t endTime[2];          // TSF at the expected end (low, high)
  uint32_t lastStart[2];        // TSF of the last WLAN start (low, high)
  uint32_t duration;            // us; 0 arms no end timer
  uint32_t max;
  uint32_t nominal;
  uint32_t protectEnd;          // clock ticks
  uint32_t prot;
  uint8_t cts2s;
  uint8_t sniffProtect;
  uint8_t firstWlan;
  uint8_t grant;
  CxM_TimerCallback endHandler;
};
constexpr uint8_t CXM_OWNER_WLAN = 0, CXM_OWNER_BT = 1, CXM_OWNER_SCO = 2, CXM_OWNER_LTE = 3;

// The running descriptor and the scheduler's running values. Besides the fields
// the handlers use, it holds the values the control plane keeps here.
struct CxM_IntervalInfoType {
  CxM_IntervalDescriptor d;
  uint8_t running;                 // a chain has been started and not stopped
  uint8_t state;                   // the running owner; 0 when stopped
  uint8_t sniffProtectInProgress, cts2sNeeded, firstInterval, recording, scanProtect;
  uint32_t btAccumulatedTime, accumulated2;
  uint32_t wlanDefaultLen, extStep, dynLongWlanNomLenUs, dflt[5];
  uint32_t a2dpSaved[2], a2dpRemainder, a2dpNominal;
  uint32_t extCount, extCounter;   // the extension limit and the extensions granted
  uint32_t flagWord;               // evaluates the extension without BT data
  uint8_t btBusy;
  uint32_t wlanRunStart, powerOffAt;
  uint32_t maxWlanRun, wlanRun;
  uint32_t scoRetryLimit, scoBlock[3];  // decay shift, growth exponent, credit limit
  uint32_t slotRing[10], lenRing[10], extRing[10], dRing[10];
  uint8_t btRxIndex, roleIndex;
  uint32_t prevCounters[16];
  uint32_t noaCounter;
  uint32_t antLen;
  uint32_t sampleRings[4][10];
  uint8_t sampleIndex[4];
  // Control-plane values.
  uint8_t earlyReleaseInhibit;
  uint8_t dhcpByte;
  uint32_t dhcpWord;
  uint32_t limits[2];              // extension limit, SCO limit (10 and 15)
  uint32_t a2dpBudget, a2dpBudgetSaved;
  uint32_t btWindowUs, wlanWindowUs;
  uint32_t scoBlankingThreshold;
  uint32_t dynLongBtExtAllowedDHCP, scoBlankingThresholdDHCP;
  uint32_t shortestBleIntervalUs;
};
extern CxM_IntervalInfoType CxM_IntervalInfo;

struct CxM_IntervalStatsType {
  uint32_t usageInWlan, usageInBt;   // half slots
  uint32_t avgWlan, avgBt;           // percent
  uint32_t dflt[2];                  // first default duration, default Bluetooth length
  uint32_t staticWlanLen, staticBtLen;
  uint32_t linkCritical;
};
extern CxM_IntervalStatsType CxM_IntervalStats;

// The Bluetooth clock samples the checks take.
struct CxM_BtSamplesType {
  uint8_t txFlag, rxFlag;
  uint32_t tx, rxFirst, rxPrev, rxLatest;
};
extern CxM_BtSamplesType CxM_BtSamples;

// Values the resolvers and handlers read: their sources and defaults are in
// cxm_interval.cpp (kConfiguredValues).
enum CxM_Configured : uint32_t {
  CXM_CFG_A2DP_NOMINAL,
  CXM_CFG_HID_NOMINAL,
  CXM_CFG_HID_EXT_TARGET,
  CXM_CFG_EXT_MAXIMUM,
  CXM_CFG_SCO_VALUE,
  CXM_CFG_LINK_CRITICAL,
  CXM_CFG_SETUP_WLAN,
  CXM_CFG_SETUP_BT,
  CXM_CFG_PAGE_WLAN,
  CXM_CFG_PAGE_BT,
  CXM_CFG_HID_PAIR_WLAN,
  CXM_CFG_HID_PAIR_BT,
  CXM_CFG_ANT_LEN,
  CXM_CFG_DHCP_BT,
  CXM_CFG_DHCP_WLAN,
  CXM_CFG_COUNT
};
uint32_t CxM_INTERVAL_Configured(CxM_Configured which);

// Scheduler core (cxm_interval.cpp).
void CXM_INTERVAL_Init(uint8_t setting);
void CxM_INTERVAL_Stop(void);
void CxM_INTERVAL_Reschedule(void);
void CxM_INTERVAL_SetDurations(uint32_t profile_index);
void CxM_INTERVAL_setup(const CxM_IntervalDescriptor* descriptor, uint32_t argument);
void CxM_INTERVAL_InitDescriptor(CxM_IntervalDescriptor* d);
void CxM_INTERVAL_CopyTimes(CxM_IntervalDescriptor* d);
void CxM_INTERVAL_recordInterval(void);
void CxM_Interval_resolveDynamicShortParams(void);
void CxM_Interval_resolveDynamicLongParams(void);
uint32_t CxM_INTERVAL_ExtCount(uint32_t t);
void CxM_INTERVAL_driftCorrection(uint32_t* expected_end, uint32_t* length);
void CxM_Interval_checkBtRecoveryMode(void);
void CxM_INTERVAL_wlan_power_off_hlr(void);
void CxM_INTERVAL_wlan_power_on_hlr(void);
void CxM_INTERVAL_WlanPowerOnTimerCb(uint32_t argument);
uint32_t CxM_INTERVAL_ScoBlankingThreshold(uint32_t duration_us);
void CxM_INTERVAL_StopEarlyReleaseHandlers(void);
void CxM_INTERVAL_InitSampleRings(void);
void CxM_INTERVAL_SnapshotCounters(void);
void CxM_TSF_Add(const uint32_t a[2], const uint32_t b[2], uint32_t out[2]);
void CxM_TSF_Add32(const uint32_t a[2], uint32_t b, uint32_t out[2]);
uint32_t CxM_TSF_Less(const uint32_t a[2], const uint32_t b[2]);
int64_t CxM_TSF_Sub(const uint32_t a[2], const uint32_t b[2]);
uint32_t CxM_CP_WlanStartInterval(uint32_t nominal, uint32_t max, uint32_t prot, uint32_t cts2s);

// Time helpers shared by the handlers.
inline uint32_t cxm_ticks_to_us(uint32_t ticks) { return static_cast<uint32_t>(ticks / 19.2); }
inline bool cxm_ahead(uint32_t t, uint32_t now) { return t - now < 0x80000000u; }
inline bool cxm_before(uint32_t a, uint32_t b) { return b - a >= 1 && b - a <= 0x80000000u; }

// Handlers and their lookups (cxm_interval_hlr.cpp).
extern const CxM_TimerCallback CxM_INTERVAL_HandlerTable[22];
void CxM_INTERVAL_empty_hlr(uint32_t);
void CxM_INTERVAL_dyn_short_wlan_hlr(uint32_t);
void CxM_INTERVAL_dyn_short_bt_hlr(uint32_t);
void CxM_INTERVAL_dyn_long_bt_hlr(uint32_t);
void CxM_INTERVAL_dyn_long_wlan_hlr(uint32_t);
void CxM_INTERVAL_static_long_wlan_hlr(uint32_t);
void CxM_INTERVAL_static_long_bt_hlr(uint32_t);
void CxM_INTERVAL_sniff_wlan_hlr(uint32_t);
void CxM_INTERVAL_sniff_bt_hlr(uint32_t);
void CxM_INTERVAL_lte_wlan_grant_hlr(uint32_t);
void CxM_INTERVAL_dyn_hid_long_wlan_hlr(uint32_t);
void CxM_INTERVAL_dyn_hid_long_bt_hlr(uint32_t);
void CxM_INTERVAL_ant_wlan_hlr(uint32_t);
void CxM_INTERVAL_ant_hlr(uint32_t);
void CxM_INTERVAL_hid_active_wlan_hlr(uint32_t);
void CxM_INTERVAL_hid_active_bt_hlr(uint32_t);
void CxM_INTERVAL_long_sniff_protect_scheduling_hlr(uint32_t);
void CxM_INTERVAL_ble_hlr(uint32_t);
void CxM_INTERVAL_static_long_enh_a2dp_wlan_hlr(uint32_t);
void CxM_INTERVAL_static_long_enh_a2dp_bt_hlr(uint32_t);
struct CxM_SniffRecord;
CxM_SniffRecord* CxM_INTERVAL_GetNextSniff(uint32_t now);
CxM_SniffRecord* CxM_INTERVAL_FindSniffInWindow(uint32_t start, uint32_t length, uint32_t mode, uint32_t* found);
uint32_t CxM_INTERVAL_SniffEnd(const CxM_SniffRecord* r, uint32_t with_length);
uint32_t CxM_Interval_grantBtExt(void);
uint32_t CxM_INTERVAL_blockSCO(void);
uint32_t CxM_Interval_resolveStaticLongParams(void);
uint32_t CxM_INTERVAL_ble_anchor_available(uint32_t start, uint32_t end);
uint32_t CxM_INTERVAL_ble_earliest_anchor(uint32_t now);
void CxM_INTERVAL_StartBle(CxM_IntervalDescriptor* d, uint32_t from_scan, uint32_t force);
uint32_t CxM_INTERVAL_StartBleIfDue(CxM_IntervalDescriptor* d, uint32_t flag);
uint32_t CxM_INTERVAL_GetBtLongLen(void);
uint32_t CxM_INTERVAL_GetBtUsageLen(void);
void CxM_INTERVAL_ant_init(CxM_IntervalDescriptor* d);
void CxM_Interval_checkBtRx(void);
void CxM_Interval_roleWorkaround(void);

// Multi-channel concurrency (cxm_mcc.cpp).
void CxM_INTERVAL_mcc_Init(void);
void CxM_INTERVAL_mcc_Start(void);
void CxM_INTERVAL_mcc_Stop(void);
void CxM_INTERVAL_mcc_ResolveContext(void);
void CxM_Interval_Mcc_Interval_Setup(uint32_t argument);
void CxM_INTERVAL_mcc_SetThreeWire(uint32_t mode, uint32_t on);
void CxM_INTERVAL_mcc_SetPmQueueControl(uint32_t pm, uint32_t queue);
void CxM_INTERVAL_mcc_long_evaluateSchedule(void);
uint32_t CxM_INTERVAL_mcc_BtDemand(void);
uint32_t CxM_INTERVAL_mcc_Alternate(void);
void CxM_INTERVAL_mcc_RunContextHandler(uint32_t context, uint32_t argument);
void CxM_DP_wlanMccRestart(void);
struct CxM_MccAlternationType { uint8_t state, limit[2], count[2], policy24; };
extern CxM_MccAlternationType CxM_MccAlternation;
struct CxM_MccGuidanceType { uint32_t time24, time5, tbtt; uint8_t flag; uint32_t lastEval; };
extern CxM_MccGuidanceType CxM_MccGuidance;
// What the three WLAN calls of the MCC handling carry.
struct CxM_MccBytes { uint8_t b[3]; };

// Data-plane helpers (cxm_dp.cpp); the entry points are in cxm.h.
uint32_t CxM_DP_btNextScanEnd(uint32_t activity, uint32_t now, uint32_t d);
uint32_t CxM_DP_lteCurrentSubframe(const uint8_t** row);
int32_t CxM_DP_lteSubframeLevel(uint32_t subframe, uint32_t uplink);
int32_t CxM_DP_lteBandLevel(uint32_t frequency_khz);
struct CxM_BtScanTimingType {
  uint32_t preLen, postLen, postGuard, preStart, scanEnd, end20000, end10000, nextEnd;
};
extern CxM_BtScanTimingType CxM_BtScanTiming;

// TDD pattern table and frame-sync capture (cxm_tdd.cpp).
extern const uint8_t CxM_TddPatternTable[7][13];
struct CxM_TddFrameTimingType {
  uint8_t configCaptured, cxmRollFlag, dlRollFlag, cxmRolls, dlRolls, subframeOffset;
  uint32_t ulEnd, dlStart;
  uint64_t dlTime;
  uint32_t midPoint;
  uint64_t capturedCount;
  int32_t midMinusDl;
  int32_t refToCxm;
};
extern CxM_TddFrameTimingType CxM_TddFrameTiming;
void CxM_LTE_FrameSyncCapture(uint32_t ul, uint32_t unused, uint64_t dl);

