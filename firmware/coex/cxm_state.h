// The coexistence manager's state, private to firmware/coex: `CxM_State`, the
// WLAN session and aux records, the policy history, the callback records, and the
// helpers every control-plane module shares (logging, locking, unit conversion).
#pragma once

#include <cstdint>

#include "cxm.h"
#include "dalsys.h"
#include "wlan_log.h"

// --- Logging: WLAN_Log, module 6 -----------------------------------------------------
#define CXM_LOG(level, ...) WLAN_Log(kLogSource, __LINE__, WLAN_MODULE_CXM, (level), __VA_ARGS__)
constexpr uint32_t CXM_ERR = 2, CXM_KEY = 3, CXM_DBG = 4, CXM_TMR = 5;

// --- Settings and bits --------------------------------------------------------------
constexpr uint8_t CXM_SETTING_NONE = 8;

constexpr uint32_t BT_INQUIRY = 1u << 0, BT_PAGE = 1u << 1, BT_SCAN = 1u << 2, BT_SCO = 1u << 3,
                   BT_ACL = 1u << 4, BT_SNIFF = 1u << 5, BT_HDC = 1u << 6, BT_CONN_EST = 1u << 8,
                   BT_ACTIVITY13 = 1u << 13, BT_RECOVERY = 1u << 14, BT_PAGE_LOW = 1u << 15;

constexpr uint32_t W_CONNECTING = 1u << 0, W_SCAN = 1u << 1, W_STA = 1u << 2, W_EV8A = 1u << 3,
                   W_POST_SCAN = 1u << 4, W_SOFTAP = 1u << 6, W_EV8B = 1u << 7, W_GO = 1u << 8,
                   W_P2P_CLIENT = 1u << 9, W_DHCP = 1u << 10, W_P2P_SETUP = 1u << 12,
                   W_POST_CONN = 1u << 13, W_DHCP_DONE = 1u << 15, W_IBSS = 1u << 16,
                   W_IBSS2 = 1u << 17;
// A session is active when its state has any of these.
constexpr uint32_t W_ACTIVE_MASK = W_CONNECTING | W_POST_CONN | W_STA | W_EV8A | W_EV8B | W_SOFTAP |
                                   W_P2P_SETUP | W_P2P_CLIENT | W_GO | W_DHCP_DONE | (1u << 14);

constexpr uint8_t REG_BT = 0x1, REG_WLAN = 0x2, REG_ANT = 0x4;
constexpr uint8_t BLE_HEAVY_SCAN = 0x1, BLE_CONN = 0x2, BLE_CONN2 = 0x4;
constexpr uint8_t ACL_PROFILE_A2DP = 0x2, ACL_PROFILE_RFCOMM_HEAVY = 0x10, ACL_PROFILE_EDR = 0x80;
constexpr uint16_t AUX_BEACON_WINDOW = 0x1, AUX_POWERED_OFF = 0x2;

constexpr int CXM_ACL_ENTRIES = 7, CXM_BLE_ENTRIES = 7, CXM_ANT_ENTRIES = 7, CXM_SESSIONS = 2;
constexpr int CXM_TDLS_PEERS = 32, CXM_COUNTERS = 17;
constexpr uint32_t CXM_BLE_FREE = 0xffffffffu;  // no connection handle takes this value

// --- Records ------------------------------------------------------------------------
struct CxM_SniffRecord {
  uint8_t hdc;
  uint8_t blocked;      // the interval handlers gave this instant to WLAN
  uint8_t attempts;     // sniff attempts per instant
  uint8_t armed;        // the next instant is known and not yet protected
  uint8_t guidance;
  uint32_t nextSniff;   // CxM clock ticks
  uint32_t duration;    // ticks
  uint32_t spareWord;
  uint32_t interval;    // ticks
  uint32_t attempt;     // ticks
};

struct CxM_AclEntry {
  uint8_t handle;  // 0 = free
  uint8_t role;
  uint8_t budget;
  uint8_t aclActive;
  uint8_t profile;
  uint8_t txPower;
  uint8_t linkParam[2];
  uint32_t workaround;
  uint32_t a2dpNext;    // enhanced A2DP: clock ticks at the end of the next burst
  CxM_SniffRecord* sniff;
};

struct CxM_ScoRecord {
  uint8_t handle;
  uint8_t spare;
  uint8_t twoTwo;
  uint16_t intervalUs;
  uint16_t betweenUs;
  uint16_t betweenHs;
  uint16_t windowUs;
};

struct CxM_ScoWindow {
  uint32_t start;
  uint32_t end;
  uint8_t twoEv3;
  uint8_t suppress[2];
  uint16_t counter;
};

struct CxM_BleEntry {
  uint32_t handle;  // CXM_BLE_FREE when free
  uint32_t intervalUs;
  uint32_t latency;
  uint32_t firstAnchor;
  uint32_t lastDataStart;
  uint32_t nextAnchor;
  int32_t driftUs;
  uint8_t dataDone;
};

struct CxM_AntEntry {
  int8_t id;  // -1 = free
  uint32_t phase;
  uint32_t timeMs;
  uint8_t burst;
  uint8_t after;
  uint32_t time2Ms;
  uint8_t state;  // 1 opened, 2 closed, 4 active, 8, 0x10
  uint8_t rf;     // MHz above 2400
  uint8_t turn;   // the interval handlers gave this channel its ANT part
  uint8_t skips;
};

struct CxM_NoaRecord {
  uint8_t changed;
  uint8_t active;          // bit 0
  uint8_t enabled;
  uint8_t goConnPending;
  uint8_t disableReason;
  uint8_t disableReasonApplied;
  uint8_t restartPending;
  uint16_t chanMask2g;
  uint8_t bleFlags;        // B
};

struct CxM_StateType {
  uint32_t btState;
  uint32_t word2;
  uint8_t caAccept;
  uint16_t antActivity;    // A
  uint32_t lteFlags;       // L
  uint16_t pbFlags;
  uint8_t tddIndex;
  uint8_t tddValid;        // the LTE TDD configuration above is valid
  struct {
    uint8_t curWlan, curBtc, pendWlan, pendBtc, prevWlan, prevBtc, outstanding;
    DALSYSSyncHandle policyMutex, priorityMutex;
    uint8_t threshold;
    uint8_t forcedBtc;
  } policy;
  uint32_t durations[18];
  struct {
    uint32_t selector;
    uint32_t flags[3];
    uint32_t btcFastWlanConnPreffered;
    uint8_t regFlags;
    uint8_t counters[2];
    uint32_t selectors[4];
    uint32_t intervalLimits[2];
    uint32_t extraDurations[2];
    uint32_t lastWord;
    uint32_t scoIntervalTicks, scoBetweenTicks, scoWindowTicks;
    uint8_t aclActiveCount, sniffCount, hdcCount, scoCount;
  } profile;
  CxM_ScoRecord sco;
  CxM_ScoWindow scoWindow;
  uint32_t scoFallback;
  struct { uint8_t mode; uint8_t a; uint8_t b; uint32_t c; } btWindow;  // 8, 30, 0, 0xa3d70a
  CxM_AclEntry acl[CXM_ACL_ENTRIES];
  uint32_t counters[CXM_COUNTERS];
  uint32_t counters2[CXM_COUNTERS];
  uint8_t linkParamFlag;
  CxM_BleEntry ble[CXM_BLE_ENTRIES];
  CxM_NoaRecord noa;
  struct { uint16_t lastRssi, lastState, rssi; int8_t pending; uint16_t dropped; uint8_t openAnt; } rxMon;
  CxM_AntEntry ant[CXM_ANT_ENTRIES];
  uint8_t antFlags;
  uint8_t antChanged;
  uint8_t victimValid;
  CxM_VictimConfig victims;
  uint8_t lteUpdate;
  uint8_t lteTdm;           // bit 0 RX monitor reports a bad state, bit 1 forced TDM from low RSSI
  uint8_t stickyTdm;        // configuration: time division stays on for clients
  uint8_t bufferedRange;
  uint16_t wwanConnected;
  uint16_t wwanFeature;     // F
  CxM_AvoidList avoid;
  uint8_t lteQueue;         // 8 = nothing queued
  uint8_t hostReady;
  uint8_t lastNoConn;       // last no-connection value told to WLAN (2 = never)
  uint8_t wlanGrantArmed;
  uint8_t stompCounter;
  uint8_t lastSentWlan;     // last WLAN setting sent while powered off
  uint16_t lastSentCompanion;
  uint32_t intervalLimits2[2];
  struct { uint8_t streaming, noProtection; } a2dp;
  // The SCO slot bookkeeping of the interval handlers.
  struct { uint32_t credit; uint16_t consecutiveWlan; uint8_t busy[2]; uint8_t blocks; } scoSlots;
  uint32_t lteUlFreqKhz;                 // LTE uplink frequency, kHz
  uint32_t simUlTime, simDlTime;         // the frame-sync simulation's frame times (22 bits)
  uint8_t bleFound;                      // BLE phase byte of the interval handlers
  struct { uint32_t scanEnd, prot; uint8_t cts2s, type; } bleInterval;
  DALSYSSyncHandle antMutex, intervalMutex, sharedMutex, timingMutex, rxMonMutex, txDutyMutex, hpEventMutex;
};
extern CxM_StateType CxM_State;

struct CxM_BeaconRecord {
  uint8_t untilDtim;
  uint32_t nextBeacon;   // ticks
  uint32_t beaconTsf;    // us
  uint32_t periodUs;
  uint32_t periodTicks;
  uint32_t nextDtim;     // ticks
  uint32_t dtimTsf;
  uint32_t dtimCount;
  uint16_t dhcpFlag;
  uint16_t dhcpCompanion;
};
struct CxM_TdlsTable {
  uint8_t linkUp;
  struct { uint16_t flags; uint8_t connected; uint8_t spare; } peer[CXM_TDLS_PEERS];
};
struct CxM_IbssRecord {
  uint32_t beacon;
  uint32_t word;
  uint8_t byte;
};
struct CxM_WlanSessionType {
  uint16_t governing;
  uint16_t channel;
  uint32_t state[CXM_SESSIONS];
  uint16_t sessionChannel[CXM_SESSIONS];
  uint8_t pendingBand[CXM_SESSIONS];
  uint8_t appliedBand[CXM_SESSIONS];
  CxM_BeaconRecord beacon[CXM_SESSIONS];
  CxM_TdlsTable tdls[CXM_SESSIONS];
  CxM_IbssRecord ibss[CXM_SESSIONS];
  uint16_t mccContext;
  uint16_t mccResolved;   // the context was computed for the latest indication
  uint16_t mccType;       // 0, 1 or 2 as WLAN indicated
  uint16_t mccSession;    // the session the indication names
  uint16_t btStomp;
  uint8_t shortPrefer[CXM_SESSIONS];
};
extern CxM_WlanSessionType CxM_WlanSession;

struct CxM_WlanAuxType {
  uint16_t threeWire;
  uint16_t power;         // AUX_BEACON_WINDOW, AUX_POWERED_OFF
  uint8_t concurrency;
  uint8_t beaconGuard;
  uint8_t scan, scanSub[2];
  uint8_t activity;       // WLAN activity byte
  uint8_t event31;
  uint32_t mode;          // the threshold lookup's "WLAN mode" word; nothing writes it
  uint8_t powerPending;   // bits 0x1 and 0x2: a WLAN power-on waits for its timer
  uint8_t mccQueueState;
  uint8_t mccState[2];
  struct { uint32_t type, value, at, end; } mccPhase;
};
extern CxM_WlanAuxType CxM_WlanAux;

// The policy-input snapshot of the last decision.
struct CxM_PolicyInputs {
  uint8_t lteLow, bleFlags, antLow;
  uint16_t btLow;
  uint32_t state[CXM_SESSIONS];
  uint16_t sessionChannel[CXM_SESSIONS];
  uint16_t channel;
};
extern CxM_PolicyInputs CxM_PolicySnapshot;

struct CxM_PolicyHistoryType {
  uint16_t btc[8], bt[8], wlan[8][2];
  uint16_t btcIndex, btIndex, wlanIndex;
  uint8_t owner[16];      // owners of the intervals started
  uint16_t ownerIndex;
};
extern CxM_PolicyHistoryType CxM_PolicyHistory;

// The LTE band table: a frequency f (MHz) is in an entry when lower < f <= upper;
// its level is the band's subframe level and Bluetooth's largest power back-off.
struct CxM_LteBand {
  uint16_t lower, upper;
  int8_t level;
};
extern CxM_LteBand CxM_LteBandTable[10];

// The Bluetooth callbacks the manager calls (defaults log "_stub" and return 0).
struct CxM_BtCallbacksType {
  void (*ForcePTALowPriority)(uint32_t on);
  void (*AFH_ChanMap)(uint32_t selector);
  void (*LTE_AFHChanMap)(uint32_t first, uint32_t last);
  void (*ConfigCoex_helper)(uint32_t on);
  void (*RoleSwitch2M)(uint32_t handle);
  void (*SetLocalLps)(uint32_t handle, uint32_t value);
  void (*LTE_ConnectedState)(uint32_t state);
  uint32_t (*IsBTLinkCritical)(void);
  uint32_t (*CalClockOffset)(uint32_t a, uint32_t b, uint32_t c);
  void (*LTE_SetFrameSyncCapture)(uint32_t on);
  uint32_t (*SimGetRand)(void);
  uint32_t (*getBtClkN)(uint32_t* clock);
  uint32_t (*getBtPiconetClkN)(uint32_t* clock, uint32_t handle);
};
extern CxM_BtCallbacksType CxM_BtCallbacks;
extern CxM_WlanCallbacks CxM_WlanCallbacksRecord;
extern uint8_t CxM_LteAfh[2];

// --- Shared helpers -----------------------------------------------------------------
// Conversions truncate and keep the low 32 bits, the coexistence clock's width.
inline uint32_t cxm_us_to_ticks(double us) { return static_cast<uint32_t>(static_cast<uint64_t>(us * 19.2)); }
inline uint32_t cxm_half_slots_to_ticks(uint32_t hs) { return static_cast<uint32_t>(uint64_t{hs} * 6000); }
inline bool cxm_is_24ghz(uint32_t channel) { return channel < 16; }
inline bool cxm_registered(uint8_t bits) { return (CxM_State.profile.regFlags & bits) == bits; }

// The one interrupt lock under any of its names.
inline void cxm_lock(DALSYSSyncHandle h) { DALSYS_SyncEnter(h); }
inline void cxm_unlock(DALSYSSyncHandle h) { DALSYS_SyncLeave(h); }

// Posting: a command buffer of words, posted at priority 1 to "CxM".
struct CxM_PostTexts {
  const char* malloc_failed;
  const char* notify_failed;
  const char* free_failed;
};
int cxm_post(const uint32_t* words, uint32_t count, const CxM_PostTexts& texts);

// Concurrency: both sessions active on different session channels (MCC) or on one (SCC).
bool CxM_CP_IsMcc(void);
bool CxM_CP_IsScc(void);
bool CxM_CP_SessionActive(uint32_t s);

// Policy engine (cxm_policy.cpp).
void CxM_CP_CheckPolicySetting(void);
void CxM_CP_ReevaluatePolicySetting(void);
void CxM_CP_EnterPolicySetting(void);
int32_t CxM_CP_RequestWlanMode(uint8_t setting);
uint8_t CxM_CP_GetPriorityThreshold(uint8_t btc, uint8_t interval_state, uint32_t wlan_mode);
uint8_t CxM_CP_WLAN_ResolvePolicy(uint8_t btc);
uint8_t CxM_CP_ResolveSessionPolicy(uint32_t s);
uint8_t CxM_CP_ResolveBtPolicy(void);
uint16_t CxM_CP_SelectGoverningSession(void);
uint16_t CxM_CP_HighestPrioritySession(void);
void CxM_CP_Set3Wire(uint32_t on);
void CxM_CP_ProcModeAck(uint32_t status, uint32_t setting);
void CxM_CP_ModeRequestTimeout(void);
void CxM_CP_WlanAckTimeout(void);
uint8_t CxM_CP_ThresholdNow(void);
uint32_t CxM_CP_WlanNeedsProtection(void);

// Control-plane timers (cxm_cp_msg.cpp).
void CxM_CP_StartCoexModeTimer(uint32_t us);
void CxM_CP_StopCoexModeTimer(void);
void CxM_CP_StartWlanAckTimer(uint32_t us);
void CxM_CP_StopWlanAckTimer(void);
void CxM_CP_StartCpsTimer(uint32_t us);
void CxM_CP_StartBtRecoveryTimer(uint32_t us);
void CxM_CP_StopBtRecoveryTimer(void);
void CxM_CP_StartPostScanTimer(uint32_t us);
void CxM_CP_StopPostScanTimer(void);
void CxM_CP_StartDhcpTimer(uint32_t us);
void CxM_CP_StopDhcpTimer(void);
void CxM_CP_StartP2pGoConnTimer(uint32_t us);
void CxM_CP_StopP2pGoConnTimer(void);
void CxM_CP_SetupBtStomp(uint32_t us);
void CxM_CP_ResetBtStomp(void);

// Handlers of the message types; nonzero runs the policy check.
uint32_t CxM_CP_ProcBtMessage(const uint32_t* msg);
uint32_t CxM_CP_ProcWlanMessage(const uint32_t* msg);
uint32_t CxM_CP_ProcAntMessage(const uint32_t* msg);
uint32_t CxM_CP_ProcBleMessage(const uint32_t* msg);

// Bluetooth side (cxm_bt.cpp).
void CxM_CP_NotifyBtConnState(void);
void CxM_CP_ResumeLinkRoles(void);
void CxM_CP_ResetLinkLps(void);
uint8_t CxM_CP_FindAclEntry(uint32_t handle);
uint32_t CxM_CP_AclA2dpCritical(void);
uint32_t CxM_CP_AclActiveNoA2dp(void);
uint32_t CxM_CP_AclActiveHid(void);
uint8_t CxM_CP_FindActiveA2dpLink(void);
void CxM_CP_ResetBtState(void);
void CxM_CP_BtCallbacksDefault(void);

// WLAN side (cxm_wlan_if.cpp).
uint32_t CxM_DP_wlanCallback_getProfileConfig(void);
uint32_t CxM_CP_WlanPolledDidStatus(void);
void CxM_CP_WlanReadTsf(uint32_t* low, uint32_t* high);
void CxM_CP_WlanNoaOn(uint32_t absent, uint32_t interval, uint32_t count);
void CxM_CP_WlanNoaOff(void);
void CxM_CP_WlanDynamicGrant(void);
uint32_t CxM_CP_WlanSetRxMonitoring(uint32_t on);
uint32_t CxM_CP_WlanTxAllowed(uint32_t allowed);
uint32_t CxM_CP_WlanCommand6(void);
void CxM_CP_WlanCallbacksDefault(void);
void CxM_CP_ResolveNoAPolicy(void);
void CxM_CP_ResolveNoaStatus(void);
void CxM_CP_WriteBuiltInVictims(void);
void CxM_DP_wlanBeaconGuardStart(uint32_t);
void CxM_DP_wlanBeaconGuardEnd(uint32_t);

// BLE and ANT (cxm_ble_ant.cpp).
void CxM_CP_ClearBleTable(void);
uint32_t CxM_CP_countBleConnections(void);
void CxM_CP_ClearAntTable(void);
int CxM_CP_AntRegistered(void);
int CxM_CP_AntDeregistered(void);

// Start-up (cxm_module.cpp): the "HXP_CLIENT" task's end.
void CxM_HXP_Client_RegisterDone(void);
uint8_t CxM_HXP_Client_InProgress(void);
uint32_t CxM_CP_MsgHandler(uint32_t* message, uint32_t length);
void CxM_CP_RaiseEndInterval(void);
void CxM_CP_ResetEndInterval(void);
void CxM_CP_CleanupIbssBeaconInfo(uint32_t s);
uint32_t CxM_HXP_Client_Trigger_Register_Thread(void);
uint32_t CxM_LTE_ReadNotices(void);
// Packets the reader handed to the header decoder.
uint32_t CxM_LTE_ReadPackets(void);
