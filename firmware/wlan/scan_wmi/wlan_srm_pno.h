// Preferred-network offload (PNO): the host hands the firmware up to 16 preferred
// networks and sleeps; PNO scans for them one channel per request on a timer
// schedule (scan requestor 27, router byte 3), matches the beacons and probe
// responses heard against the list (SSID, security, RSSI) and wakes the host with a
// found-network indication carrying the best match's frame. Client 1 of the resource
// and message manager; it also watches the connection messages and the host's
// suspend and resume.
//
// wlan_srm_pno_control.cpp: start-up, shutdown, scan timer, start, stop, response
//   supervision and completion.
// wlan_srm_pno_if.cpp: the manager client's message handler and the host messages,
//   the frame filter and the scan events.
// wlan_srm_pno_main.cpp: the request decoding, the channel table, the prepared scan
//   parameters and the result matching.
#pragma once

#include <cstdint>

#include "wlan_scan.h"

struct tHalMacContext;
struct palTimer;
struct RxMgmtRouter;
struct RxMgmtFrameInfo;

constexpr uint32_t PNO_SCAN_REQUESTOR = 27;
constexpr uint8_t PNO_ROUTER_BYTE = 3;
constexpr uint32_t PNO_SUB_REQUESTOR = uint32_t{PNO_ROUTER_BYTE} << 24;
constexpr uint32_t PNO_MAX_NETWORKS = 16;
constexpr uint32_t PNO_MAX_CHANNELS = 60;
constexpr uint32_t PNO_MAX_TIMERS = 10;
constexpr uint32_t PNO_TEMPLATE_MAX = 450;
constexpr uint32_t PNO_MAX_FRAME = 800;
constexpr uint32_t PNO_RSP_TIMEOUT_MS = 10000;
constexpr uint32_t PNO_RSP_TIMEOUT_LIMIT = 15;
constexpr uint32_t PNO_HISTORY_ENTRIES = 256;
constexpr uint32_t PNO_AGE_THRESHOLD = 20;

// Request sizes and layout of WLAN_HAL_SET_PREF_NETWORK_REQ (current and older form).
constexpr uint32_t PNO_PREF_REQ_LEN = 2717, PNO_PREF_REQ_OLD_LEN = 2653;
constexpr uint32_t PNO_NET_ENTRY_LEN = 107, PNO_NET_ENTRY_OLD_LEN = 103;
constexpr uint32_t PNO_TIMER_TABLE_LEN = 81;
constexpr uint32_t PNO_UPDATE_REQ_LEN = 83, PNO_RSSI_FILTER_REQ_LEN = 9, PNO_SPOOF_REQ_LEN = 22;
constexpr uint32_t PNO_FOUND_IND_HDR = 44;

// Message types PNO handles and sends.
enum : uint32_t {
  PNO_MSG_CONFIG_BSS_REQ = 16,
  PNO_MSG_DELETE_BSS_REQ = 18,
  PNO_MSG_JOIN_REQ = 20,
  PNO_MSG_HOST_SUSPEND_IND = 131,
  PNO_MSG_HOST_RESUME_REQ = 132,
  PNO_MSG_HOST_RESUME_RSP = 133,
  PNO_MSG_SET_PREF_NETWORK_REQ = 147,
  PNO_MSG_SET_PREF_NETWORK_RSP = 148,
  PNO_MSG_SET_RSSI_FILTER_REQ = 149,
  PNO_MSG_SET_RSSI_FILTER_RSP = 150,
  PNO_MSG_UPDATE_SCAN_PARAM_REQ = 151,
  PNO_MSG_UPDATE_SCAN_PARAM_RSP = 152,
  PNO_MSG_PREF_NETW_FOUND_IND = 153,
  PNO_MSG_MAC_SPOOFED_SCAN_REQ = 292,
};
constexpr uint32_t PNO_STATUS_OK = 0, PNO_STATUS_FAIL = 4;
constexpr uint32_t PNO_UPDATE_RSP_FLAG = 0x8000;

enum : uint8_t { PNO_STATE_IDLE = 1, PNO_STATE_ACTIVE = 2, PNO_STATE_STARTING = 3, PNO_STATE_STOPPING = 4,
                 PNO_STATE_PAUSED = 5 };
enum : uint8_t { PNO_STOP_DISABLE = 1, PNO_STOP_CONNECT = 2, PNO_STOP_RESUME = 4 };
// The network-type byte that marks a hidden network (probed for by name).
constexpr uint8_t PNO_NET_TYPE_HIDDEN = 2;
// A security value of the host that matches any access point.
constexpr uint32_t PNO_SECURITY_ANY = 0x7FFFFFFF;
// The PNO-active bit of the shared scan-offload status word.
constexpr uint32_t PNO_SO_STATUS_ACTIVE = 0x8;

struct PnoSsid {
  uint8_t length;
  uint8_t ssid[32];
};

// One network of the host's request (current form).
struct PnoNetworkEntry {
  PnoSsid ssid;
  uint32_t auth, enc, extra;
  uint8_t numChannels;
  uint8_t channels[PNO_MAX_CHANNELS];
  uint8_t rssiThreshold;
};

struct PnoTimerEntry {
  uint32_t interval;  // s (half-seconds in mode 4)
  uint32_t repeat;    // 0: for ever
};
struct PnoTimerTable {
  uint8_t count;
  PnoTimerEntry entries[PNO_MAX_TIMERS];
};

struct PnoTemplate {
  uint16_t length;
  uint8_t bytes[PNO_TEMPLATE_MAX];
};

// A decoded, checked WLAN_HAL_SET_PREF_NETWORK_REQ.
struct PnoPrefRequest {
  uint32_t enable, mode, numNetworks;
  PnoNetworkEntry networks[PNO_MAX_NETWORKS];
  PnoTimerTable timers;
  PnoTemplate templates[2];  // 2.4 GHz, 5 GHz
};

// A network as a channel entry holds it.
struct PnoChannelNetwork {
  PnoSsid ssid;
  uint32_t auth, enc, extra;
  uint8_t netType;  // low byte of `extra`
  uint8_t rssiThreshold;
};
struct PnoChannelEntry {
  uint8_t channel;
  uint8_t numNetworks;
  PnoChannelNetwork networks[PNO_MAX_NETWORKS];
};

// The result of one requested network in the current cycle.
struct PnoStoredNetwork {
  PnoSsid ssid;
  uint8_t valid, found, foundIndex;
  uint8_t rssiThreshold;
  uint32_t rssiSum, rssiCount;
  uint8_t bestRssi;  // magnitude of the dBm value
  uint64_t timestamp;
  uint16_t frameLength;
  uint8_t frame[PNO_MAX_FRAME];  // air order
};

struct PnoHistoryEntry {
  uint64_t ticks;
  uint32_t reqEnable, enabled, mode, reqNetworks, reqMode, state;
};

struct PnoContext {
  uint8_t state;
  uint8_t enabled;
  uint8_t scanRunning;
  uint32_t mode;
  uint8_t stopReasons;
  uint8_t timerIndex;
  uint8_t repeatCount;
  uint8_t scheduleStarted;  // the first arming after an enable takes entry 0 as it is
  PnoTimerTable timers;
  uint32_t numNetworks;
  PnoNetworkEntry networks[PNO_MAX_NETWORKS];
  uint8_t channelIndex;
  uint8_t channelCount;
  PnoChannelEntry channelTable[PNO_MAX_CHANNELS];
  uint8_t allowedCount;
  uint8_t allowed[PNO_MAX_CHANNELS];
  uint8_t updateFlags[2];
  PnoTemplate templates[2];
  ScanRequestParams params;  // prepared (dwell times from the last update request)
  uint8_t dwellSet;
  uint16_t dwell[4];  // active min/max, passive min/max
  // The request's network list: the networks of the channel being scanned.
  uint8_t reqNetworks;
  PnoChannelNetwork reqList[PNO_MAX_NETWORKS];
  PnoStoredNetwork stored[PNO_MAX_NETWORKS];
  uint8_t foundCount;
  uint8_t foundIndex;
  uint8_t spoofPrefix[3];
  uint8_t spoofMac[6];
  uint8_t spoofProgrammed;
  // Host state.
  uint8_t rssiFilter;
  uint8_t hostSuspended;
  uint8_t stopNextResume;
  uint8_t ageCount;
  uint8_t scanRegistered;
  uint16_t scanId;
  // Scan-engine supervision and counters.
  uint8_t scanQueued;
  uint32_t rspTimeouts;
  uint32_t failedScans;
  uint64_t scanStartTicks;
  uint64_t onTimeTicks;
  palTimer* apScanTmr;
  palTimer* seRspTmr;
  tHalMacContext* pMac;
  ScanModule* scan;
  RxMgmtRouter* router;
};
extern PnoContext gPnoCtx;
extern PnoHistoryEntry gPnoHistory[PNO_HISTORY_ENTRIES];
extern uint16_t gPnoHistoryIndex;
// The scan-offload status word shared with the scan offload (bit 0x8: PNO active).
extern uint32_t gWlanSrmScanOffloadStatus;

// --- Control (wlan_srm_pno_control.cpp) ------------------------------------------------
void WLANSRM_PnoScan_Init(tHalMacContext* pMac);
void WLANSRM_PnoScan_Stop(tHalMacContext* pMac);
void WLANSRM_PNO_StartScan(void);
// 0 when a stop was asked (the completion follows), 1 when nothing is to be waited for.
uint32_t WLANSRM_PNO_StopScan(uint8_t reason);
void WLANSRM_PNO_ArmScanTimer(void);
void WLANSRM_PNO_StopScanTimer(void);
void WLANSRM_PNO_ScanComplete(uint32_t bSucc);
void WLANSRM_PNO_ApScanTimeout(void* context, palTimer* timer);
void WLANSRM_PNO_RspTimeout(void* context, palTimer* timer);
// Ends an enable: timer stopped, PNO bit cleared, idle, networks cleared.
void WLANSRM_PNO_Disable(void);
void WLANSRM_PNO_SendStatus(uint32_t type, uint32_t status);
void WLANSRM_PNO_History(uint32_t reqEnable, uint32_t reqNetworks, uint32_t reqMode);

// --- Host interface (wlan_srm_pno_if.cpp) -----------------------------------------------
uint32_t WLANSRM_RM_HandlePnoClientMsg(void* userData, uint32_t direction, uint32_t msgType, void* msg,
                                       uint32_t length, uint8_t* freeMsg);
void WLANSRM_PNO_HostSetPrefNetwork(const uint8_t* msg, uint32_t length);
void WLANSRM_PNO_HostSetRSSIFilter(const uint8_t* msg, uint32_t length);
void WLANSRM_PNO_HostUpdateScanParams(const uint8_t* msg, uint32_t length);
uint32_t WLANSRM_PNO_HostSuspend(const uint8_t* msg, uint32_t length);
uint32_t WLANSRM_PNO_HostResume(uint8_t* freeMsg);
uint32_t WLANSRM_PNO_HostConnect(void);
uint32_t WLANSRM_PNO_HostDisconnect(void);
void WLANSRM_PNO_MacSpoofedScanReq(const uint8_t* msg, uint32_t length);
uint32_t WLANSRM_PNO_RxFrFilterProxy(RxMgmtRouter* router, RxMgmtFrameInfo* frame, void* arg);
void WLANSRM_PNO_ScanEventHandler(tHalMacContext* pMac, const ScanEventRecord* event, void* arg);
// The HAL's start-scan continuation asks with event 0 whether the receive filter should
// run in proximity mode: non-zero while PNO is enabled in mode 4.
uint32_t WLANSRM_PNO_ScanEventHandler(uint32_t event);

// --- Stored request and matching (wlan_srm_pno_main.cpp) --------------------------------
// Decodes a WLAN_HAL_SET_PREF_NETWORK_REQ of either form into `out`; 0, or 4 for a wrong
// size or a value beyond its table (SSID above 32, channels above 60, timers above 10).
uint32_t WLANSRM_PNO_DecodePrefNetwork(const uint8_t* msg, uint32_t length, PnoPrefRequest* out);
// The older form turned into the current one (`out` takes 2717 bytes).
void WLANSRM_PNO_MapOld2New(const uint8_t* old, uint8_t* out);
// The channel table of `ctx` from its networks and allowed channels.
void WLANSRM_PNO_BuildChannelTable(PnoContext* ctx);
// The prepared scan parameters: defaults, self MAC and the dwell values.
void WLANSRM_PNO_PrepareScanParams(PnoContext* ctx);
// Whether the host's security values accept the access point's first codes.
uint32_t WLANSRM_PNO_SecurityMatch(uint32_t hostAuth, uint32_t hostEnc, uint32_t apAuth, uint32_t apCipher);
// A frame (air order, `length` bytes) with the SSID and codes the parser gave, heard at
// `rssi` (magnitude): recorded against the request's network list.
void WLANSRM_PNO_PopulateScanResult(PnoContext* ctx, const uint8_t* ssid, uint8_t ssidLength, uint32_t auth,
                                    uint32_t cipher, uint8_t rssi, const uint8_t* frame, uint32_t length);
