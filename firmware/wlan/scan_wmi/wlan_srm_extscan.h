// The extended scan: background scans of up to 16 buckets of channels, each scanned
// every multiple of a base period, the strongest access points of each scan kept in a
// result store for the host, a hotlist of BSSIDs and a watch of significant RSSI
// changes. Client 7 of the resource and message manager, scan requestor 32, and a
// receiver of beacons and probe responses at the RX management-frame router (byte
// 12). The engine is wlan_srm_extscan_control.cpp; the host messages, the frame and
// the scan-event handlers are wlan_srm_extscan_if.cpp. Everything runs on the "MTP"
// workloop.
#pragma once

#include <cstdint>

#include "wlan_scan.h"

struct tHalMacContext;
struct palTimer;
struct RxMgmtRouter;
struct RxMgmtFrameInfo;

constexpr uint32_t EXTSCAN_REQUESTOR = 32;
constexpr uint8_t EXTSCAN_ROUTER_ID = 12;
constexpr uint32_t EXTSCAN_SUB_REQUESTOR = uint32_t{EXTSCAN_ROUTER_ID} << 24;
constexpr uint8_t EXTSCAN_PRIORITY = 2;
constexpr uint32_t EXTSCAN_EVENT_MASK = 0xFF;
constexpr uint32_t EXTSCAN_VDEV = 0xFACE;
constexpr uint32_t EXTSCAN_RSP_TIMEOUT_MS = 10000;
constexpr uint32_t EXTSCAN_RSP_TIMEOUT_LIMIT = 15;

constexpr uint32_t EXTSCAN_MAX_BUCKETS = 16;
constexpr uint32_t EXTSCAN_MAX_BUCKET_CHANNELS = 16;
constexpr uint32_t EXTSCAN_MAX_SCAN_BSS = 128;
constexpr uint32_t EXTSCAN_STORE_BSS = 128;
constexpr uint32_t EXTSCAN_RING = 256;
constexpr uint32_t EXTSCAN_MAX_HOTLIST = 128;
constexpr uint32_t EXTSCAN_MAX_SIG_AP = 64;
constexpr uint32_t EXTSCAN_MAX_SAMPLES = 8;
constexpr uint16_t EXTSCAN_NO_HEAD = 0xFFFF;

// Host messages.
enum : uint16_t {
  EXTSCAN_START_REQ = 269,
  EXTSCAN_START_RSP = 270,
  EXTSCAN_GET_CAP_REQ = 271,
  EXTSCAN_GET_CAP_RSP = 272,
  EXTSCAN_STOP_REQ = 273,
  EXTSCAN_STOP_RSP = 274,
  EXTSCAN_GET_SCAN_REQ = 275,
  EXTSCAN_GET_SCAN_RSP = 276,
  EXTSCAN_HOTLIST_SET_REQ = 277,
  EXTSCAN_HOTLIST_SET_RSP = 278,
  EXTSCAN_HOTLIST_RESET_REQ = 279,
  EXTSCAN_HOTLIST_RESET_RSP = 280,
  EXTSCAN_SIG_RSSI_SET_REQ = 281,
  EXTSCAN_SIG_RSSI_SET_RSP = 282,
  EXTSCAN_SIG_RSSI_RESET_REQ = 283,
  EXTSCAN_SIG_RSSI_RESET_RSP = 284,
  EXTSCAN_RESULT_IND = 285,
  EXTSCAN_HOTLIST_MATCH_IND = 286,
  EXTSCAN_SIG_RSSI_RESULT_IND = 287,
  EXTSCAN_PROGRESS_IND = 288,
  EXTSCAN_RESULT_AVAILABLE_IND = 289,
  EXTSCAN_MAC_SPOOFED_SCAN_REQ = 292,
};
// Exact lengths of the requests.
enum : uint32_t {
  EXTSCAN_START_REQ_LEN = 2512,
  EXTSCAN_SHORT_REQ_LEN = 13,
  EXTSCAN_GET_SCAN_REQ_LEN = 14,
  EXTSCAN_HOTLIST_SET_REQ_LEN = 2321,
  EXTSCAN_RESET_REQ_LEN = 12,
  EXTSCAN_SIG_RSSI_SET_REQ_LEN = 1181,
  EXTSCAN_MAC_SPOOFED_REQ_LEN = 22,
};
constexpr uint32_t EXTSCAN_BUCKET_ENTRY_LEN = 155;
constexpr uint32_t EXTSCAN_AP_ENTRY_LEN = 18;
constexpr uint32_t EXTSCAN_RSP_LEN = 16, EXTSCAN_CAP_RSP_LEN = 48;
constexpr uint32_t EXTSCAN_IND_MAX = 4096, EXTSCAN_IND_PREFIX = 17;
constexpr uint32_t EXTSCAN_RESULT_ENTRY_LEN = 67, EXTSCAN_CHANGE_ENTRY_LEN = 43;
constexpr uint32_t EXTSCAN_STATUS_OK = 0, EXTSCAN_STATUS_FAIL = 4;

enum : uint8_t {
  EXTSCAN_NOT_STARTED = 0,
  EXTSCAN_IDLE = 1,
  EXTSCAN_SCANNING = 2,
  EXTSCAN_PROCESSING = 3,
  EXTSCAN_SUSPENDED = 4,
};
// Significant-change states.
enum : uint8_t { EXTSCAN_SIG_NONE = 0, EXTSCAN_SIG_LOST = 1, EXTSCAN_SIG_HIGH = 2, EXTSCAN_SIG_LOW = 3 };

struct ExtScanChannel {
  uint32_t channel;  // channel number
  uint32_t dwell;
  uint8_t passive;
};
struct ExtScanBucket {
  uint8_t index;
  uint32_t band;  // stored only
  uint32_t multiplier;
  uint32_t countdown;
  uint8_t reportEvents;
  uint8_t numChannels;
  ExtScanChannel channels[EXTSCAN_MAX_BUCKET_CHANNELS];
};

struct ExtScanSsid {
  uint8_t length;
  uint8_t ssid[32];
};

// One scan's BSSs, hashed on the sum of the BSSID bytes.
struct ExtScanScanEntry {
  uint32_t channel;
  int32_t rssi;
  uint64_t timestamp;  // us
  uint8_t bssid[6];
  ExtScanSsid ssid;
  uint8_t next;  // EXTSCAN_MAX_SCAN_BSS: end of chain
};
struct ExtScanScanTable {
  uint16_t count;
  uint16_t heads[EXTSCAN_MAX_SCAN_BSS];
  ExtScanScanEntry entries[EXTSCAN_MAX_SCAN_BSS];
};

// The result store the host reads.
struct ExtScanStoreBss {
  uint8_t bssid[6];
  uint32_t channel;
  ExtScanSsid ssid;
  uint16_t next;
};
struct ExtScanRssiRecord {
  int32_t rssi;
  uint64_t timestamp;
  uint16_t bssIndex;
};
struct ExtScanResultStore {
  uint16_t count;
  uint16_t heads[EXTSCAN_STORE_BSS];
  ExtScanStoreBss bss[EXTSCAN_STORE_BSS];
  ExtScanRssiRecord ring[EXTSCAN_RING];
  uint16_t writePos;
  uint16_t fill;
  uint8_t resultsAvailableSent;
  uint8_t bufferFullArmed;
};

struct ExtScanHotlistAp {
  uint8_t bssid[6];
  int32_t rssiThreshold;
  uint32_t channel;
  uint16_t next;
  uint8_t reported;
};
struct ExtScanHotlist {
  uint8_t set;
  uint32_t requestId;
  uint32_t apCount;
  uint16_t* heads;
  ExtScanHotlistAp* aps;
};

struct ExtScanSigAp {
  uint8_t bssid[6];
  int32_t low, high;
  uint32_t channel;
  uint32_t lostCount;
  uint8_t reportedState, reportPending, currentState;
  uint8_t sampleWrite, sampleCount;
  int32_t samples[EXTSCAN_MAX_SAMPLES];
};
struct ExtScanSigWatch {
  uint8_t set;
  uint32_t requestId;
  uint8_t rssiSampleSize;
  uint32_t lostSampleSize;
  uint32_t minBreaching;
  uint32_t apCount;
  uint32_t breachCount;
  ExtScanSigAp* aps;
};

struct ExtScanCtx {
  uint8_t state;
  palTimer* bucketTimer;
  palTimer* rspTimer;
  ScanRequestParams params;
  uint32_t reportThreshold;
  uint32_t basePeriod;
  uint32_t maxApPerScan;
  uint32_t startRequestId;
  uint16_t timing[3];  // stored only
  uint8_t bucketCount;
  ExtScanBucket* buckets;
  uint16_t dueBitmap;
  uint8_t allBucketsPending;
  uint8_t scanOngoing;
  uint8_t registered;
  uint16_t scanId;
  int32_t currentBucket;
  uint8_t restartPending;
  uint8_t applying;  // a start request's configuration is being applied
  uint32_t rspTimeouts;
  uint8_t spoofPrefix[3];
  uint32_t getRequestId;  // of the last results request
  ExtScanHotlist hotlist;
  ExtScanSigWatch sig;
  tHalMacContext* pMac;
  ScanModule* scan;
  RxMgmtRouter* router;
};
extern ExtScanCtx gExtScanCtx;
extern ExtScanScanTable gExtScanScanTable;
extern ExtScanResultStore gExtScanStore;

// --- Engine (wlan_srm_extscan_control.cpp) ---------------------------------------------
// Start-up and shutdown, from the HAL's firmware start and stop.
void WLANSRM_ExtScan_Init(void);
void WLANSRM_ExtScan_Deinit(void);
// The link manager's coexistence code: its 2.4 GHz aggregation indication changed.
void WLANSRM_ExtScan_EnableDisable(uint32_t disable);
uint32_t WLANSRM_ExtScan_IsSAPRunning(void);
// The validated start request's configuration (the request's body bytes); false
// when the buckets could not be allocated.
bool WLANSRM_ExtScan_ApplyConfig(const uint8_t* msg);
void WLANSRM_ExtScan_LoadDefaultParams(ExtScanCtx* c);
void WLANSRM_ExtScan_StartScan(ExtScanCtx* c);
void WLANSRM_ExtScan_StopScan(ExtScanCtx* c);
// The host's stop: timers and scan stopped, buckets freed, store cleared, state 0.
void WLANSRM_ExtScan_StopAll(ExtScanCtx* c);
void WLANSRM_ExtScan_ScanTimeout(void* context, palTimer* timer);
void WLANSRM_ExtScan_RspTimeout(void* context, palTimer* timer);
void WLANSRM_ExtScan_Complete(ExtScanCtx* c, uint32_t reason, bool aborted);
void WLANSRM_ExtScan_ClearStore(void);
void WLANSRM_ExtScan_ClearScanTable(void);
void WLANSRM_ExtScan_FreeHotlist(ExtScanCtx* c);
void WLANSRM_ExtScan_FreeSigWatch(ExtScanCtx* c);
// Enters a BSS heard in the running scan; false when the table is full.
bool WLANSRM_ExtScan_AddScanBss(const uint8_t* bssid, const ExtScanSsid& ssid, uint32_t channel, int32_t rssi,
                                uint64_t timestamp);
uint32_t WLANSRM_ExtScan_Hash(const uint8_t* bssid, uint32_t modulo);

// --- Host interface, frame and event handlers (wlan_srm_extscan_if.cpp) -----------------
uint32_t WLANSRM_ExtScan_ClientMsgHandler(void* userData, uint32_t direction, uint32_t msgType, void* msg,
                                          uint32_t length, uint8_t* freeMsg);
uint32_t WLANSRM_ExtScan_FrameHandler(RxMgmtRouter* router, RxMgmtFrameInfo* frame, void* arg);
void WLANSRM_ExtScan_EventHandler(tHalMacContext* pMac, const ScanEventRecord* event, void* arg);
// The checks of a start request beyond its sender (its length, counts and periods
// against the default dwell times): 0 or 4.
uint32_t WLANSRM_ExtScan_CheckStartReq(const uint8_t* msg, uint32_t length, const ScanRequestParams& defaults);
// A beacon or probe-response body in byte order heard on `channel`: false when it is
// dropped (no SSID element first, an SSID above 32 bytes, another DS channel).
bool WLANSRM_ExtScan_ParseBeacon(const uint8_t* body, uint32_t length, uint32_t channel, ExtScanSsid* ssid);
// Indications the engine sends.
void WLANSRM_ExtScan_SendProgressInd(ExtScanCtx* c, uint32_t event);
void WLANSRM_ExtScan_SendResultAvailableInd(ExtScanCtx* c);
void WLANSRM_ExtScan_SendHotlistInd(ExtScanCtx* c, const uint16_t* scanIdx, uint32_t count);
void WLANSRM_ExtScan_SendSigRssiInd(ExtScanCtx* c);
void WLANSRM_ExtScan_SendResults(ExtScanCtx* c);
