// Network-list offload: the host hands up to 16 networks (SSID and security) and
// leaves the searching to the firmware. NLO scans at a fast period for a few cycles,
// then at a slow period (scan engine requestor 22, router byte 1), matches the beacons
// and probe responses it hears against the list and, for each network found, wakes
// the host with an HTT match indication and hands it the frame on host queue 24. A
// found network is no longer probed for; when all are found NLO stops. One context
// per MAC context, created at the WMI layer's start (in the HAL context's slot).
//
// Modules: wlan_nlo_wmi.cpp (the configuration command 0x18001), wlan_nlo_sm.cpp (the
// state machine on engine 22 and its timers), wlan_nlo_main.cpp (creation, scan
// events, frames and their parser).
#pragma once

#include <cstdint>

#include "wlan_scan.h"
#include "wlan_sm.h"

struct tHalMacContext;
struct palTimer;
struct RxMgmtRouter;
struct RxMgmtFrameInfo;
struct WmiTlvParamInfo;

constexpr uint32_t NLO_SCAN_REQUESTOR = 22;
constexpr uint32_t NLO_SUB_REQUESTOR = 0x01000000;  // router requestor byte 1
constexpr uint8_t NLO_ROUTER_BYTE = 1;
constexpr uint8_t NLO_SM_ID = 22;
constexpr uint32_t NLO_MAX_NETWORKS = 16;
constexpr uint32_t NLO_MAX_CHANNELS = 48;
constexpr uint32_t NLO_NETWORK_RECORD_LEN = 76;
constexpr uint32_t NLO_FIXED_LEN = 60;  // with its TLV header
constexpr uint32_t NLO_SCAN_SEQ_MOD = 16384;
constexpr uint32_t NLO_FW_CONFIG_ACTIVE = 1u << 3;  // tHalFwConfig flags: NLO runs
constexpr uint32_t NLO_CODE_ANY = 0x7FFFFFFF;

// Defaults of zero configuration words (ms; cycles).
constexpr uint32_t NLO_DEFAULT_FAST_CYCLES = 5;
constexpr uint32_t NLO_DEFAULT_DWELL = 500;
constexpr uint32_t NLO_DEFAULT_REST = 100;
constexpr uint32_t NLO_DEFAULT_MAX_REST = 500;
constexpr uint32_t NLO_DEFAULT_FAST_PERIOD = 60000;
constexpr uint32_t NLO_DEFAULT_SLOW_PERIOD = 600000;

// HTT indications to the host {type, vdev, u16 0}.
constexpr uint8_t HTT_ISOC_T2H_MSG_TYPE_NLO_MATCH = 9;
constexpr uint8_t HTT_ISOC_T2H_MSG_TYPE_NLO_SCAN_END = 10;

// States and events of the machine.
enum : uint8_t { NLO_SM_IDLE = 0, NLO_SM_WAIT = 1, NLO_SM_SCAN = 2, NLO_SM_STATES };
enum : uint32_t {
  NLO_EV_NONE = 0,
  NLO_EV_ENABLE_NLO,
  NLO_EV_DISABLE_NLO,
  NLO_EV_START_SM,
  NLO_EV_STOP_SM,
  NLO_EV_SYS_SUSPEND,
  NLO_EV_SYS_RESUME,
  NLO_EV_START_SCAN,
  NLO_EV_SCAN_COMPLETE,
  NLO_EV_DELAYED_START,
  NLO_EV_UNKNOWN,
};

// One network, as the preferred-network entries hold it.
struct NloNetwork {
  ScanSsid ssid;
  uint32_t auth;
  uint32_t enc;
  uint32_t extra;
  uint8_t channelCount;
};

struct NloContext {
  uint8_t configured, enabled;
  uint8_t scanRunning, scanRequested;
  uint8_t registered;
  uint8_t hostSuspended;
  uint32_t currentPeriod;
  uint8_t networkCount;
  NloNetwork networks[NLO_MAX_NETWORKS];
  uint32_t matchCounts[NLO_MAX_NETWORKS];
  uint8_t found[NLO_MAX_NETWORKS];
  uint8_t framesReported;
  uint8_t matchSent;
  uint32_t slowPhase;
  uint32_t fastCount, slowCount;
  uint32_t scanSeq;
  // The configuration.
  uint32_t vdevId, flags, fastCycles, fastPeriod, slowPeriod, delayFlag, delayPeriod;
  ScanRequestParams params;
  tHalMacContext* pMac;
  ScanModule* scan;
  RxMgmtRouter* router;
  WlanSmDef* sm;
  WlanSmInfo smState;
  uint8_t rescanPending;
  uint32_t ScanId;
  uint32_t timedEvent;
  palTimer* apGenericTimer;
  palTimer* apNloScanTimer;
};

// --- Creation, scan events, frames (wlan_nlo_main.cpp) --------------------------------------
uint32_t WLANSCAN_NLO_Init(void** slot, tHalMacContext* pMac);
uint32_t WLANSCAN_NLO_DeInit(void** slot);
void WLANSCAN_NLO_ScanEventhandler(tHalMacContext* pMac, const ScanEventRecord* event, void* ctx);
uint32_t WLANSCAN_NLO_RxFrFilterProxy(RxMgmtRouter* router, RxMgmtFrameInfo* frame, void* ctx);
// The body of a beacon or probe response as the receive buffers hold it (word-wise
// big-endian, 4-byte aligned, the buffer covering the length rounded up to 4); it is
// swapped to byte order and back. `ssid` takes 33 bytes. 1 parsed, 0 not.
uint32_t WLANSCAN_NLO_ParseManagementFrame(uint8_t* body, uint32_t length, uint8_t* ssid, uint8_t* ssidLength,
                                           uint32_t* auth, uint32_t* enc, uint16_t* capability);
// The host's state (suspended or awake): recorded, NLO keeps running.
void WLANSCAN_NLO_HostSuspend(NloContext* ctx);
void WLANSCAN_NLO_HostResume(NloContext* ctx);
// Sends the 4-byte HTT indication `type` for the context's vdev.
void WLANSCAN_NLO_SendIndication(NloContext* ctx, uint8_t type);

// --- Configuration (wlan_nlo_wmi.cpp) ---------------------------------------------------------
uint32_t WLANWMI_NloCommandHandler(tHalMacContext* pMac, uint32_t id, WmiTlvParamInfo* tlvs, uint32_t tlv_len,
                                   uint8_t* free_flag);
uint32_t WLANSCAN_NLO_SetNloConfig(NloContext* ctx, const WmiTlvParamInfo* tlvs);
// The host's authentication and encryption types as the frame parser's codes.
uint32_t WLANSCAN_NLO_AuthCode(uint32_t hostType);
uint32_t WLANSCAN_NLO_EncCode(uint32_t hostType);

// --- State machine (wlan_nlo_sm.cpp) ------------------------------------------------------------
uint32_t WLANSCAN_NLOSM_Init(NloContext* ctx);
void WLANSCAN_NLOSM_DeInit(NloContext* ctx);
void WLANSCAN_NLOSM_PostEvent(NloContext* ctx, uint32_t event);
void WLANSCAN_NLOSM_ScheduleTimedEvent(NloContext* ctx, uint32_t delay_ms, uint32_t event);
void WLANSCAN_NLOSM_CancelTimedEvent(NloContext* ctx);
void WLANSCAN_NLOSM_GenericTimerTimeout(void* ctx, palTimer* timer);
void WLANSCAN_NLOSM_ScanTimerTimeout(void* ctx, palTimer* timer);
const char* WLANSCAN_NLOSM_EventName(uint32_t event);
// Start (with the fast-config bit set in the firmware configuration record) and stop.
void WLANSCAN_NLO_Start(NloContext* ctx);
void WLANSCAN_NLO_Stop(NloContext* ctx);
// Cancels the NLO scan requested or running.
void WLANSCAN_NLO_CancelScan(NloContext* ctx);
// The end of an NLO scan: the scan-end indication, the probe list of the networks not
// found yet (NLO stops when none is left), the per-scan counters cleared.
void WLANSCAN_NLO_EndOfScan(NloContext* ctx);
