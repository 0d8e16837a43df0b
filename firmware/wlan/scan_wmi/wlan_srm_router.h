// The RX management-frame router of the scan module: while a scan visits a foreign
// channel the receive path diverts the management frames its registrants asked for
// into the scan-result queue (18); the router drains it, shows every frame to the
// observers and to the client owning the scan, and forwards the frame to the host
// (queue 24), drops it or keeps it in the scan cache as the client decides. Also
// the frame-processing utilities its receivers use and the scan cache.
#pragma once

#include <cstdint>

#include "corex_timer.h"
#include "wlan_sm.h"

struct tHalMacContext;
struct ScanEventRecord;
struct RxMgmtRouter;

constexpr uint32_t WLANRxMgmtFrRt_MAX_NUM_CLIENTS = 10;
constexpr uint32_t RXMGMT_REQUESTOR = 23;  // the router's scan-event requestor and engine number
constexpr uint32_t RXMGMT_SCAN_RESULT_WQ = 18, RXMGMT_HOST_WQ = 24, RXMGMT_UNFLATTEN_WQ = 19;
constexpr uint32_t RXMGMT_FLAT_BUF_LEN = 2048;
constexpr uint32_t RXMGMT_STATUS_FAIL = 5;

// Frame kinds of a registrant's mask.
enum : uint32_t {
  RXMGMT_FR_BEACON = 1u << 0,
  RXMGMT_FR_PROBE_RSP = 1u << 1,
  RXMGMT_FR_PROBE_REQ = 1u << 2,
  RXMGMT_FR_ACTION = 1u << 3,
};
constexpr uint32_t RXMGMT_FLAG_ALL_SCANS = 1u << 1;  // takes part in every scan

// Verdicts a client sets in `result`.
enum : uint32_t { RXMGMT_DROP = 0, RXMGMT_FORWARD = 1, RXMGMT_CACHE = 2 };

// The record the router builds for every frame and hands to every callback.
struct RxMgmtFrameInfo {
  uint32_t result;
  uint8_t InFlatBuffer;
  uint8_t* pFrBuf;
  uint8_t* pRxBd;
  uint8_t* pMacHdr;
  uint8_t* pMpdu;
  uint32_t uPayLoadLength;
  uint32_t mpduLength;
  uint32_t hdrToBody;
  uint8_t ucSrcWqIndex;
  uint32_t uTopBDIndex;
  uint8_t bHeaderInfoValid;
  uint8_t ucType;
  uint8_t ucSubType;
  uint8_t DA[6];
  uint8_t SA[6];
  // Set when the frame cannot be flattened (it does not fit the flat buffer, or its
  // BD's offsets do not describe it): whatever the verdict, the router releases it.
  uint8_t bUnusable;
};

// Called for each diverted frame (clients: set `result`) or each frame of a scan the
// observer takes part in (observers only look; the return value is not read).
typedef uint32_t (*RxMgmtFrCallback)(RxMgmtRouter* router, RxMgmtFrameInfo* frame, void* arg);

struct RxMgmtRegistration {
  RxMgmtFrCallback callback;
  void* arg;
  uint32_t ulInterestedFrSubTypes;
  uint32_t ulFlags;
  uint8_t fwRequestorID;
};
struct RxMgmtRegList {
  int32_t count;
  RxMgmtRegistration entries[WLANRxMgmtFrRt_MAX_NUM_CLIENTS];
};

struct RxMgmtRouter {
  tHalMacContext* pMac;
  RxMgmtRegList clients;
  RxMgmtRegList observers;
  uint32_t ulInterestedFrSubTypes;
  WlanSmDef* sm;
  WlanSmInfo smState;
  uint8_t bDivergeMgmtFrames;
  uint8_t currScanValid;
  uint8_t currRequestor;
  int32_t iReqClientIdx;
  uint32_t currScan[7];  // the ScanEventRecord of the last STARTED or RESTARTED
};

// Router life and registration.
uint32_t WLANRxMgmtFrRt_Open(RxMgmtRouter** handle);
uint32_t WLANRxMgmtFrRt_Start(RxMgmtRouter* router, tHalMacContext* pMac);
uint32_t WLANRxMgmtFrRt_Stop(RxMgmtRouter* router);
void WLANRxMgmtFrRt_Close(RxMgmtRouter** handle);
void WLANRxMgmtFrRt_Register(RxMgmtRouter* router, uint32_t frameKinds, uint32_t flags, uint8_t requestor,
                             RxMgmtFrCallback callback, void* arg);
void WLANRxMgmtFrRt_ObserverRegister(RxMgmtRouter* router, uint32_t frameKinds, uint32_t flags, uint8_t requestor,
                                     RxMgmtFrCallback callback, void* arg);
uint32_t WLANRxMgmtFrRt_Unregister(RxMgmtRouter* router, uint8_t requestor);
uint32_t WLANRxMgmtFrRt_ObserverUnregister(RxMgmtRouter* router, uint8_t requestor);
void WLANRxMgmtFrRt_PostScanSuspTraffic(tHalMacContext* pMac);
void WLANRxMgmtFrRt_PostScanResumeTraffic(tHalMacContext* pMac);
void WLANRxMgmtFrRt_Rx_Mgmt_Fr_Ind(void);
RxMgmtRouter* WLANRxMgmtFrRt_GetHandle(void);
void WLANRxMgmtFrRt_ScanEventHandler(tHalMacContext* pMac, const ScanEventRecord* event, void* router);
void WlanRxMgmtRt_ProcScanResultsWQ(void);

// Frame-processing utilities.
void WlanFrameProc_GetHeaderInfo(RxMgmtFrameInfo* frame);
void WlanFrameProc_GetFlatBuf(RxMgmtFrameInfo* frame);
void WlanFrameProc_GetBdFormat(RxMgmtFrameInfo* frame, uint32_t destWq);
// A scan client's intake of a frame: header information, a management frame of one
// of the subtypes in `subtypes` (bit n: subtype n), flattened; each refusal logged
// in `fn`'s name. True when the frame is to be read.
bool WlanFrameProc_TakeFlatMgmt(RxMgmtFrameInfo* frame, uint32_t subtypes, const char* fn);
// The body of a flattened frame in air byte order (the flat copy keeps the receive
// path's word order): at most `size` bytes copied; the body's length, 0 when the
// frame is not flat.
uint32_t WlanFrameProc_CopyBody(const RxMgmtFrameInfo* frame, uint8_t* out, uint32_t size);
// Receive descriptor fields of a flattened frame: the stronger of the two chains'
// RSSI in dBm, and the channel number (the 5 GHz channel code converted).
int32_t WlanFrameProc_RxBdRssi(const RxMgmtFrameInfo* frame);
uint32_t WlanFrameProc_RxBdChannel(const RxMgmtFrameInfo* frame);

// Scan cache: the first beacon and the first probe response of each transmitter.
constexpr uint32_t SCAN_CACHE_ENTRIES = 128, SCAN_CACHE_BUCKETS = 32;
struct ScanCacheEntry {
  CorexListNode link;
  uint32_t id;  // 0xA000 + index
  uint8_t sa[6];
  uint32_t beaconBd;
  uint32_t probeRspBd;  // 0: none
};
struct ScanCache {
  ScanCacheEntry entries[SCAN_CACHE_ENTRIES];
  CorexList freeList;
  uint32_t freeCount;
  CorexList buckets[SCAN_CACHE_BUCKETS];
};
extern ScanCache gWlanScanCache;
void WlanRxMgmtRt_ScanCacheInit(void);
void WlanRxMgmtRt_ScanCacheAdd(RxMgmtFrameInfo* frame, uint32_t bd);
void WlanRxMgmtRt_ScanCacheForwardToHost(void);
