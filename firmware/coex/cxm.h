// The coexistence manager's public entry points: the module record, the posting
// functions through which Bluetooth, ANT, BLE and WLAN report to the control
// plane, the callback records the radios register, the data-plane entry points
// called on the radios' own threads, and the coexistence timers and clock.
#pragma once

#include <cstdint>

#include "tmc.h"

// --- Module record and start-up ------------------------------------------------------
constexpr int CXM_GETTER_NULL_RECORD = static_cast<int>(0xffff8007u);
constexpr uint32_t CXM_CP_INIT_FAILED = 0xffff8001u;
int CxM_GetModuleInterface(radio_module_if* record);
int CxM_ModuleInit(void);
int CxM_ModuleStart(void);
int CxM_ModuleNop(void);
uint32_t CxM_CP_Init(void);
void CxM_Crash_Handler_Cb(void);

// --- Bluetooth ----------------------------------------------------------------------
// The 13 entries the Bluetooth link manager registers, in its order.
struct CxM_BtRegistration {
  void (*AFH_ChanMap)(uint32_t selector);
  void (*LTE_AFHChanMap)(uint32_t first, uint32_t last);
  uint32_t (*getBtClkN)(uint32_t* clock);  // 28 bits of half slots; also the result
  void (*ConfigCoex_helper)(uint32_t on);
  void (*RoleSwitch2M)(uint32_t handle);
  void (*SetLocalLps)(uint32_t handle, uint32_t value);
  uint32_t (*getBtPiconetClkN)(uint32_t* clock, uint32_t handle);  // 0: no such link
  void (*LTE_ConnectedState)(uint32_t state);
  void (*ForcePTALowPriority)(uint32_t on);
  uint32_t (*IsBTLinkCritical)(void);
  uint32_t (*CalClockOffset)(uint32_t tdd_config, uint32_t clock_offset, uint32_t reference);  // 1, 0: failure
  void (*LTE_SetFrameSyncCapture)(uint32_t on);
  uint32_t (*SimGetRand)(void);
};
int CxM_CP_btRegister(const CxM_BtRegistration* record);

void CxM_MSG_BT2CP_ConnEstStart(void);
void CxM_MSG_BT2CP_ConnEstEnd(void);
void CxM_MSG_BT2CP_ACLConnection(uint32_t handle, uint32_t role, uint32_t word, uint32_t addr0,
                                 uint32_t addr1, uint32_t addr2);
void CxM_MSG_BT2CP_Sniff(uint32_t handle, uint32_t a, uint32_t b, uint32_t state, uint32_t c);
void CxM_MSG_BT2CP_xSCOStart(uint32_t handle, uint32_t word, uint32_t tsco, uint32_t window);
void CxM_MSG_BT2CP_Disconnect(uint32_t handle);
void CxM_MSG_BT2CP_HciReset(void);
void CxM_MSG_BT2CP_Inquiry(uint32_t on, uint32_t a, uint32_t b, uint32_t c);
void CxM_MSG_BT2CP_Page(uint32_t on);
void CxM_CP_PostCheckPolicy(void);
void CxM_MSG_BT2CP_Profile(uint32_t handle, uint32_t profile);
void CxM_MSG_BT2CP_A2DPStart(uint32_t handle, uint32_t on);
void CxM_MSG_BT2CP_TxPower(uint32_t handle, uint32_t max_power, uint32_t min_power, uint32_t tx_power);
void CxM_MSG_BT2CP_RecoveryMode(uint32_t on);
void CxM_MSG_BT2CP_LinkCritical(uint32_t critical);
void CxM_MSG_BT2CP_LEScan(uint32_t on, uint32_t interval, uint32_t window);
void CxM_MSG_BT2CP_LEConnect(uint32_t state, uint32_t handle, uint32_t interval, uint32_t latency,
                             uint32_t anchor);
void CxM_MSG_BT2CP_LEConnectStart(uint32_t handle, uint32_t interval, uint32_t latency, uint32_t anchor);
void CxM_MSG_BT2CP_LEDisconnect(uint32_t handle);
void CxM_MSG_BT2CP_LEConnectUpdate(uint32_t handle, uint32_t interval, uint32_t latency, uint32_t anchor);
void CxM_MSG_ANT2CP_Event(uint32_t event, uint32_t channel, uint32_t period, uint32_t phase,
                          uint32_t burst, uint32_t rf);

// Data plane of BLE and ANT (the Bluetooth and ANT threads, no lock).
void CXM_DP_bleDataStart(uint32_t handle);
void CXM_DP_bleDataDone(uint32_t handle);
uint32_t CxM_DP_bleAllDataDone(void);
uint32_t CxM_DP_antCheckActivity(uint32_t unused, uint32_t q, uint32_t p);
uint32_t CxM_DP_antCheckActivityEx(uint32_t unused, uint32_t q, uint32_t p);

// --- Bluetooth data plane (the Bluetooth controller's threads and interrupts) -------
// Results 1 allowed, 0 denied; times in half slots of the Bluetooth clock.
uint32_t CxM_DP_btCheckActivityAllowed(uint32_t priority, uint32_t type, uint32_t level, uint32_t handle);
uint32_t CxM_DP_btCheckRxActivityAllowed(uint32_t priority, uint32_t type, uint32_t handle);
uint32_t CxM_DP_btCheckPriority(uint32_t handle, uint32_t priority, uint32_t type);
uint32_t CxM_DP_btCheckPriorityEx(uint32_t handle, uint32_t priority, uint32_t type);
uint32_t CxM_DP_getBtCoexMode(void);
void CxM_DP_btUpdateLinkParams(uint32_t flag, uint32_t, uint32_t, uint32_t second, uint32_t first, uint32_t handle);
void CxM_DP_btCountEvent(uint32_t index);
void CxM_MSG_BT2CP_Event(uint32_t activity, uint32_t on, uint32_t, uint32_t slots, uint32_t extra);
uint32_t CxM_inBtPreScanWindow(void);
uint32_t CxM_inBtPostScanWindow(void);
void CxM_DP_btComputeNextWindow(uint32_t force, uint32_t half_slots);
void CxM_DP_scoScheduleWindow(uint32_t force);
void CxM_DP_btEnhA2dpSchedule(uint32_t handle, uint32_t instant, uint32_t slots);
uint32_t CxM_DP_scoProtectLength(void);
uint32_t CxM_DP_scoWindowEnd(void);
// The baseband's scan activity bits (0x10000 page scan, 0x20000 inquiry scan) of
// `btState`, set or cleared under the shared-state mutex.
void CxM_DP_btActivityUpdate(uint32_t bits, uint32_t set);
// The next instant (half slots) of a link's periodic service window and the link's
// coexistence value, kept per handle (0-29) until the next notice.
void CxM_DP_btPeriodicWindow(uint16_t handle, uint32_t instant, uint16_t value);
struct CxM_BtPeriodicWindow {
  uint32_t instant;
  uint16_t value;
  uint8_t valid;
};
constexpr uint32_t CXM_BT_PERIODIC_HANDLES = 30;
extern CxM_BtPeriodicWindow CxM_btPeriodicWindows[CXM_BT_PERIODIC_HANDLES];
// The current 1 ms LTE sub-frame (0-9) into `index`, and the row of the current TDD
// configuration (bytes 3-12 the ten sub-frame types, 1 a downlink one).
const uint8_t* CxM_DP_lteTddFrameInfo(uint8_t* index);
// Called by the Bluetooth link manager's LTE frame-clock simulation.
void CxM_LTE_SimFrameSync(uint32_t reset);
// The largest Bluetooth transmit power back-off (dB) for the current LTE uplink
// frequency: the level of the LTE band table's entry (10 when none matches).
int32_t CxM_DP_btMaxPowerBackoff(uint32_t technology, uint32_t mode);

// --- WLAN ---------------------------------------------------------------------------
// What WLAN's profile configuration fills.
struct CxM_WlanProfileConfig {
  uint32_t forcedBtc;
  uint32_t intervalLimits[2];
  uint32_t durations[18];
  uint32_t selectors[4];
  uint32_t btcFastWlanConnPreffered;
  uint32_t extraDurations[2];
  uint32_t lastWord;
};
// The LTE victim configuration WLAN fills in the same call (10 entries).
constexpr int CXM_VICTIM_ENTRIES = 10;
struct CxM_VictimConfig {
  uint32_t lteRange[CXM_VICTIM_ENTRIES];   // upper MHz << 16 | lower MHz
  uint32_t wlanChan[CXM_VICTIM_ENTRIES];   // 2.4 GHz mask, or bit 31 and a 5 GHz range
  uint32_t params[CXM_VICTIM_ENTRIES];
  uint32_t flags[CXM_VICTIM_ENTRIES];
  uint32_t config;       // C0
  uint32_t txActiveMode;
  uint32_t tdmWindow;    // W
};
// The channel-avoidance list sent with command 4.
struct CxM_AvoidList {
  uint32_t count;
  struct { uint32_t start_mhz, end_mhz; } range[4];
};

// The 22 callbacks of WLAN's coexistence module, in slot order.
struct CxM_WlanCallbacks {
  uint32_t (*coexWlanGetPolledDIDStatus)(void);
  uint32_t (*coexWlanStartInterval)(uint32_t nominal, uint32_t max, uint32_t prot, uint32_t cts2s,
                                    uint32_t hdc_sniff, uint32_t ant_overlap);
  int32_t (*coexWlanMsgCp2WlanEnterCoex)(uint32_t setting);
  uint32_t (*coexWlanReadTsf)(uint32_t* low, uint32_t* high);
  uint32_t (*coexWlanMsgCp2WlanNoaOn)(uint32_t absent_us, uint32_t interval_us, uint32_t count);
  uint32_t (*coexWlanMsgCp2WlanNoaOFF)(void);
  uint32_t (*coexWlanGetProfileConfig)(CxM_WlanProfileConfig* config, CxM_VictimConfig* victims);
  uint32_t (*coexWlanChangeThreeWireSetting)(const void* mcc_intervals);
  uint32_t (*coexWlanChangePmControlSetting)(const void* mcc_intervals);
  uint32_t (*coexWlanChangeQueueControlSetting)(uint32_t on);
  uint32_t (*coexWlanMccCoexSchedGuidance)(const void* mcc_intervals);
  uint32_t (*coexWlanDynamicGrant)(void);
  int32_t (*coexWlanSetResetSARBackoff)(uint32_t on);
  uint32_t (*coexWlanGetCurrentWlanTxPower)(void);
  int32_t (*coexWlanSetResetWlanTxPowerGlobalConstraint)(uint32_t max_power, uint32_t on);
  int32_t (*coexWlanSendCommand)(uint32_t command, const void* value);
  uint32_t (*coexWlanCoexTimer)(void);
  int32_t (*coexWlanSendProtection)(uint32_t value);  // slot 17: coexWlanSendCommand(value)
  uint32_t (*coexWlanDisableBmps)(uint32_t on);
  uint32_t (*coexWlanDisableUapsd)(uint32_t on);
  uint32_t (*coexWlanTriggerWlanActivityChangeStatus)(uint32_t value);
  uint32_t (*coexWlanNotifyBTConnState)(uint32_t no_connection);
};
int CxM_CP_wlanRegister(const CxM_WlanCallbacks* record);
int CxM_CP_wlanDeregister(void);

int CxM_MSG_WLAN2CP_Event(uint32_t event, uint32_t value);
int CxM_MSG_WLAN2CP_ExEvent(uint32_t event, uint32_t value1, uint32_t value2);
int CxM_MSG_WLAN2CP_WlanChannel(uint32_t channel);
int CxM_MSG_WLAN2CP_BeaconInfo(uint32_t beacon_tsf, uint32_t period, uint32_t dtim_tsf,
                               uint32_t dtim_count, uint32_t session, uint32_t dhcp_flag);
int CxM_MSG_WLAN2CP_ModeAck(uint32_t status, uint32_t setting);
// WLAN's RX monitor report; -1 when it could not be posted.
int CxM_MSG_WLAN2CP_RxMonitor(uint32_t rssi, uint32_t state, uint32_t a, uint32_t b, uint32_t extra);
// LTE high-priority receive blocks WLAN in hardware (on) or lets it go (off).
void CxM_DP_lteHighPriorityRx(uint32_t on);
int CxM_MSG_WLAN2CP_SetNoaStatus(uint32_t status);
int CxM_MSG_CP2CP_PostScanEnd(void);
int CxM_MSG_WLAN2CP_WlanActivityState(uint32_t state, uint32_t handle);
int CxM_MSG_WLAN2CP_SetHostReady(uint32_t status);
int CxM_MSG_WLAN2CP_ShortPreferPspoll(uint32_t usage, uint32_t bss_index);

// Direct WLAN entry points (WLAN's thread).
void CxM_DP_wlanEarlyGrantRelease(void);
int CxM_DP_wlanClientStatus(uint32_t value, uint32_t session);
void CxM_DP_wlanMccInd(uint32_t type, uint32_t value, uint32_t time);
uint32_t CxM_DP_getHBMonStatus(void);
uint32_t CxM_DP_isBtConnected(void);
void CxM_DP_wlanScanState(uint32_t on);
void CxM_DP_wlanPowerEvent(uint32_t event);
int CxM_DP_wlanBeaconNotice(uint32_t beacon_tsf, uint32_t period, uint32_t dtim_tsf,
                            uint32_t dtim_count, uint32_t session, uint32_t dhcp_flag);
int CxM_DP_wlanIbssBeacon(uint32_t value, uint32_t session);
void CxM_DP_lte_Wlan_Block(void);
void CxM_DP_lte_Wlan_UnBlock(void);

// --- Coexistence timers and clock ----------------------------------------------------
typedef void (*CxM_TimerCallback)(uint32_t argument);
uint32_t CxM_CLOCK_Get(void);
uint32_t CxM_CLOCK_GetLive(void);
int32_t CxM_TIMER_Init(void);
uint32_t CxM_TIMER_Assign(uint32_t time, uint32_t period, CxM_TimerCallback callback,
                          uint32_t argument, uint32_t unit);
void CxM_TIMER_StopByCallback(CxM_TimerCallback callback);
void CxM_TIMER_Free(uint32_t timer_bit);
void CxM_TIMER_Reset(void);
void CxM_TIMER_ArmWlanGrant(uint32_t time_us);
void CxM_TIMER_StopWlanGrant(void);
uint32_t CxM_TIMER_Isr(void);
uint32_t CxM_BLE_FindLink(uint32_t handle);
uint32_t CxM_ANT_OverlapsWlan(void);
