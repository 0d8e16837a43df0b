// The batch scan: a scan of every channel of the chosen bands once per period, the
// strongest access points of each scan kept in a ring of scan lists inside one
// 4096-byte buffer while the host sleeps, and every completed list handed over when
// the host asks. Client 4 of the resource and message manager, scan requestor 29
// and a receiver of beacons and probe responses at the RX management-frame router
// (byte 5). Host messages, timer, scan control and frame capture are
// wlan_srm_batchscan_main.cpp; the list ring is wlan_srm_batchscan_cache.cpp.
// Everything runs on the "MTP" workloop.
#pragma once

#include <cstdint>

#include "wlan_scan.h"

struct tHalMacContext;
struct palTimer;
struct RxMgmtRouter;
struct RxMgmtFrameInfo;

constexpr uint32_t BATCHSCAN_REQUESTOR = 29;
constexpr uint8_t BATCHSCAN_ROUTER_ID = 5;
constexpr uint32_t BATCHSCAN_SUB_REQUESTOR = uint32_t{BATCHSCAN_ROUTER_ID} << 24;
constexpr uint8_t BATCHSCAN_PRIORITY = 2;
constexpr uint32_t BATCHSCAN_EVENT_MASK = 243;
constexpr uint32_t BATCHSCAN_VDEV = 0xFACE;
constexpr uint32_t BATCHSCAN_BUDGET = 4096;
constexpr uint32_t BATCHSCAN_RECORD_LEN = 45;
constexpr uint32_t BATCHSCAN_INDEX_ENTRIES = 93;
constexpr uint32_t BATCHSCAN_SUM_BITS = 1536;
constexpr uint32_t BATCHSCAN_MIN_FREQUENCY = 5;
// The start request's fields end at byte 21 (header 8, then 13 bytes).
constexpr uint32_t BATCHSCAN_START_REQ_MIN = 21;
constexpr uint32_t BATCHSCAN_SET_RSP_LEN = 12;
constexpr uint32_t BATCHSCAN_EMPTY_RESULT_LEN = 17;

enum : uint16_t {
  BATCHSCAN_START_REQ = 222,
  BATCHSCAN_SET_RSP = 223,
  BATCHSCAN_GET_RESULTS_REQ = 224,
  BATCHSCAN_RESULT_IND = 225,
  BATCHSCAN_STOP_REQ = 226,
};

enum : uint8_t {
  BATCHSCAN_NOT_STARTED = 0,
  BATCHSCAN_IDLE = 1,
  BATCHSCAN_WAITING = 2,  // running, waiting for the next period after a start or an abort
  BATCHSCAN_RUNNING = 3,
};

// One scan's list; its records (45 bytes each, packed: BSSID, SSID 33 bytes, channel,
// RSSI, receive time in ms) lie in its slot of the result buffer.
struct BatchScanList {
  uint8_t* slot;
  uint32_t nextFree;
  uint32_t apCount;
  uint8_t complete;
  BatchScanList* next;
};
struct BatchScanRing {
  BatchScanList* head;     // oldest list
  BatchScanList* current;  // the list being filled
  uint32_t count;          // lists in use
};
// The current list's records by absolute RSSI, strongest first.
struct BatchScanRssiIndex {
  uint8_t first;
  int8_t last;
  uint8_t valid;
  struct {
    uint8_t key;
    uint8_t* record;
  } entries[BATCHSCAN_INDEX_ENTRIES];
};
struct BatchScanStore {
  uint8_t buffer[BATCHSCAN_BUDGET];
  BatchScanRing ring;
  BatchScanRssiIndex index;
  uint8_t sumBits[BATCHSCAN_SUM_BITS / 8];
};
extern BatchScanStore gBatchScanStore;

struct BatchScanCtx {
  uint8_t state;
  palTimer* periodTimer;
  ScanRequestParams params;
  uint32_t frequency;  // s
  uint32_t scansToKeep;
  uint32_t bestCount;
  uint32_t band;  // bit 0 2.4 GHz, bit 1 5 GHz
  uint32_t budget;
  uint32_t scanId;
  uint32_t eventMask;
  uint8_t scanStarted;
  uint8_t scanRequested;
  uint8_t registered;
  tHalMacContext* pMac;
  ScanModule* scan;
  RxMgmtRouter* router;
};
extern BatchScanCtx gBatchScanCtx;

// --- Host messages, timer, scans, frames (wlan_srm_batchscan_main.cpp) ------------------
void WLANSRM_BatchScan_Init(void);
void WLANSRM_BatchScan_Deinit(void);
uint32_t WLANSRM_BatchScan_ClientMsgHandler(void* userData, uint32_t direction, uint32_t msgType, void* msg,
                                            uint32_t length, uint8_t* freeMsg);
void WLANSRM_BatchScan_ScanSchedulerStart(BatchScanCtx* c, const uint8_t* msg, uint32_t length);
uint32_t WLANSRM_BatchScan_ScanSchedulerStop(BatchScanCtx* c);
void WLANSRM_BatchScan_StartScan(BatchScanCtx* c);
void WLANSRM_BatchScan_StopScan(BatchScanCtx* c);
void WLANSRM_BatchScan_EventHandler(tHalMacContext* pMac, const ScanEventRecord* event, void* arg);
uint32_t WLANSRM_BatchScan_FrmHandler(RxMgmtRouter* router, RxMgmtFrameInfo* frame, void* arg);
void WLANSRM_BatchScan_PeriodTimeout(void* context, palTimer* timer);
void WLANSRM_BatchScan_SendResults(BatchScanCtx* c);
// A beacon or probe-response body in byte order into the record's SSID: false when
// the frame is dropped (an SSID element above 32 bytes or past the body).
bool WLANSRM_BatchScan_ParseBody(const uint8_t* body, uint32_t length, uint8_t* record);
// The fit rule: the scans kept so that the results message fits the budget.
uint32_t WLANSRM_BatchScan_FitScans(uint32_t scans, uint32_t best, uint32_t budget);

// --- The list ring (wlan_srm_batchscan_cache.cpp) ----------------------------------------
void WLANSRM_BatchScanCacheReset(BatchScanCtx* c);
void WLANSRM_BatchScanCacheOpenList(BatchScanCtx* c);
void WLANSRM_BatchScanCacheCompleteList(BatchScanCtx* c);
void WLANSRM_BatchScanCacheAbortList(BatchScanCtx* c);
// Adds a 45-byte record to the current list (or drops it).
void WLANSRM_BatchScanCacheAdd(BatchScanCtx* c, const uint8_t* record);
// Appends every completed list, oldest first, at `out` (room for `size` bytes) and
// frees their places; the number of lists appended and the bytes written.
uint32_t WLANSRM_BatchScanCacheTakeLists(BatchScanCtx* c, uint8_t* out, uint32_t size, uint32_t* written);
