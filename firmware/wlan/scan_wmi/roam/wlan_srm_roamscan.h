// Roam-scan offload (RSO): the host hands the firmware the search for a better access
// point of its connection. The roam scan follows the link's RSSI through threshold
// registrations with the HAL, scans the neighbour channels when the RSSI falls below
// the lookup threshold, keeps the beacons and probe responses of suitable candidates
// and pushes them onto the host's receive queue (24). Client 2 of the scan and roam
// manager, scan requestor 5 (sub-requestor byte 2), request id 2 of the frame router.
// Everything runs on the "MTP" workloop.
//
// wlan_srm_roamscan_if.cpp: the manager's message filter, the host request and the
//   HAL's threshold answers and RSSI notifications.
// wlan_srm_roamscan_control.cpp: registrations, stop, scan start, events, completion,
//   empty-scan back-off, timers and the history ring.
// wlan_srm_roamscan_main.cpp: init and de-init, channel list, the frame filter with
//   the candidate store and the hand-over to the host.
// wlan_srm_roamscan_motionaided.cpp: the motion-aided context (never enabled).
#pragma once

#include <cstdint>

#include "dalsys.h"
#include "wlan_scan.h"

struct tHalMacContext;
struct palTimer;
struct RxMgmtRouter;
struct RxMgmtFrameInfo;
struct DalDeviceHandle;

constexpr uint32_t ROAM_SCAN_REQUESTOR = SCAN_REQUESTOR_ROAM;
constexpr uint32_t ROAM_SUB_REQUESTOR = 0x02000000;
constexpr uint8_t ROAM_ROUTER_ID = 2;
constexpr uint8_t ROAM_SCAN_PRIORITY = 3;
constexpr uint32_t ROAM_SCAN_EVENT_MASK = 0xFF;
constexpr uint32_t ROAM_TEMPLATE_REQUESTOR = 0xFACE;
constexpr uint32_t ROAM_RSP_TIMEOUT_MS = 10000;
constexpr uint32_t ROAM_RSP_TIMEOUT_LIMIT = 15;
constexpr uint32_t ROAM_MAX_CHANNELS = 80;
constexpr uint32_t ROAM_MAX_CANDIDATES = 10;
constexpr uint32_t ROAM_HISTORY_ENTRIES = 256;
constexpr uint32_t ROAM_CATEGORY_BYTES = 15;
// A slot holds the receive descriptor and the largest flat frame the router delivers.
constexpr uint32_t ROAM_SLOT_LEN = 2048;

// Host and HAL messages the roam scan takes or sends.
enum : uint32_t {
  ROAM_MSG_DELETE_STA_REQ = 14,
  ROAM_MSG_DELETE_BSS_REQ = 18,
  ROAM_MSG_SET_RSSI_THRESH_REQ = 91,
  ROAM_MSG_SET_RSSI_THRESH_RSP = 106,
  ROAM_MSG_RSSI_NOTIFICATION_IND = 112,
  ROAM_MSG_DEL_STA_SELF_REQ = 127,
  ROAM_MSG_RSO_REQ = 191,
  ROAM_MSG_RSO_RSP = 192,
  ROAM_MSG_MOTION_START = 250,
  ROAM_MSG_MOTION_STOP = 251,
};
constexpr uint32_t ROAM_RSO_REQ_LEN = 1215;  // through the mobility-domain id at 1213
constexpr uint32_t ROAM_STATUS_OK = 0, ROAM_STATUS_REFUSED = 4;

// RSSI zones and steps.
enum : uint8_t { ROAM_ST_IDLE = 0, ROAM_ST_ABOVE = 1, ROAM_ST_MAWC_WAIT = 2, ROAM_ST_SCANNING = 3,
                 ROAM_ST_REPORTED = 4 };
enum : uint8_t {
  ROAM_SUB_IDLE = 0,
  ROAM_SUB_THR_WAIT = 1,
  ROAM_SUB_DEREG = 2,
  ROAM_SUB_REF_RUNNING = 3,
  ROAM_SUB_REF_STOPPED = 4,
  ROAM_SUB_REF_EXPIRED = 5,
  ROAM_SUB_SCAN_REQUESTED = 6,
  ROAM_SUB_SCAN_STARTED = 7,
  ROAM_SUB_ABORTING = 8,
  ROAM_SUB_SCAN_DONE = 9,
  ROAM_SUB_EMPTY_LIMIT = 10,
};
constexpr uint8_t ROAM_UNCHANGED = 255;
// Stop reasons.
enum : uint16_t { ROAM_STOP_HOST = 1, ROAM_STOP_DISCONNECT = 2, ROAM_STOP_RSSI_UP = 4, ROAM_STOP_UPDATE = 8,
                  ROAM_STOP_CLEANUP = 16 };
// History event codes.
enum : uint8_t {
  ROAM_EV_RSP_TIMER = 0,
  ROAM_EV_UP_REG = 1,
  ROAM_EV_LOOKUP_DOWN_REG = 2,
  ROAM_EV_RSSI_UP = 3,
  ROAM_EV_RSSI_DOWN = 4,
  ROAM_EV_SCAN_START = 5,
  ROAM_EV_STOP = 6,
  ROAM_EV_SCAN_COMPLETE = 7,
  ROAM_EV_CHANNEL_LIST = 8,
  ROAM_EV_REF_TIMEOUT = 9,
  ROAM_EV_REQUEST = 10,
  ROAM_EV_START = 11,
  ROAM_EV_RESTART = 12,
  ROAM_EV_STOP_ANSWERED = 13,
  ROAM_EV_MAWC_DOWN_REG = 21,
};

struct RoamHistoryEntry {
  uint32_t time;  // 32.768 kHz ticks
  uint8_t state, substate, newState, newSubstate;
  uint8_t event;
  uint8_t pad[3];
  uint32_t data;
};
static_assert(sizeof(RoamHistoryEntry) == 16, "16-byte history records");

// The host's request as decoded (the offsets of WLAN_HAL_ROAM_SCAN_OFFLOAD_REQ).
struct RsoRequest {
  uint32_t rsoEnable;
  int8_t lookupThreshold;
  uint8_t rssiDiff, cacheType, command, reason;
  uint16_t scanTimer, refreshTimer, minDwell, maxDwell, emptyRefreshTimer;
  uint8_t numValid;
  uint8_t valid[ROAM_MAX_CHANNELS];
  uint8_t ese;
  uint16_t homeAwayTime;
  uint32_t mawcEnabled;
  uint8_t numProbes;
  int8_t rxSensitivity;
  uint8_t roamOffload;
  uint8_t prefer5GHz, rssiCatGap, select5GHzMargin;
  uint8_t ssidLength;
  uint8_t ssid[32];
  uint8_t bssid[6];
  uint32_t auth, ucast, mcast;
  uint8_t numOccupied;
  uint8_t occupied[ROAM_MAX_CHANNELS];
  uint8_t mdiePresent;
  uint16_t mdid;
};

// One stored candidate: the receive descriptor and the frame as the flat buffer held them.
struct RoamCandidateSlot {
  uint32_t length;
  uint8_t bssid[6];
  uint8_t bytes[ROAM_SLOT_LEN];
};

struct tRoamScanCtx {
  uint8_t state, substate;
  uint8_t regKind;
  uint8_t scanTrigger;
  ScanRequestParams tmpl;
  int8_t lookupThreshold, curLookupThreshold, rxSensThreshold, upThreshold;
  uint8_t rssiDiff;
  uint16_t scanTimerPeriod, refreshPeriod, emptyRefreshPeriod;
  uint8_t channelListKind;  // 1 static, 2 learned
  uint8_t startReason;
  uint8_t numValid;
  uint8_t valid[ROAM_MAX_CHANNELS];
  uint8_t numOccupied;
  uint8_t occupied[ROAM_MAX_CHANNELS];
  uint8_t useOccupied;
  uint8_t curBssid[6];
  uint32_t auth, ucast, mcast;
  uint8_t ese, mdiePresent;
  uint16_t mdid;
  uint8_t prefer5GHz, rssiCatGap, select5GHzMargin;
  uint8_t category[ROAM_CATEGORY_BYTES];
  uint8_t ssidLength;
  uint8_t ssid[32];
  uint8_t numProbes;
  uint16_t maxDwell, homeAwayTime;
  int8_t curRssi;
  uint8_t emptyScans, candidates, candidatesFound;
  uint8_t roamOffload;
  uint16_t stopReasons;
  uint8_t registered;
  uint8_t clientRegistered;
  uint16_t scanId;
  uint32_t timeouts;
  uint64_t scanStartUs, scanEndUs;
  uint64_t onTimeStart;
  palTimer* seRspTmr;
  DalDeviceHandle* timerDev;
  DALSYSEventHandle refreshTmr;
  tHalMacContext* pMac;
  ScanModule* scan;
  RxMgmtRouter* router;
};

// The motion-aided context: present, never enabled.
struct tRoamMawcCtx {
  uint8_t enabled;
  uint8_t moving;
  palTimer* periodicScanTimer;
  palTimer* stationaryStateTimer;
};

// The holder through which the roam scan's records are reached.
struct tRoamScanHolder {
  uint16_t historyIndex;
  tRoamScanCtx* ctx;
  tRoamMawcCtx* mawc;
};
extern tRoamScanHolder gRoamScan;
extern RoamHistoryEntry gRoamHistory[ROAM_HISTORY_ENTRIES];
// Microseconds the roam scans spent off channel, and the per-channel bookkeeping count.
extern uint32_t on_time_roam_scan;
extern uint32_t gRoamScanChannelReports;

// --- Host and HAL messages (wlan_srm_roamscan_if.cpp) ------------------------------------
uint32_t WLANSRM_ROAM_MsgFilter(void* userData, uint32_t direction, uint32_t msgType, void* msg, uint32_t length,
                                uint8_t* freeMsg);
// Decodes and checks a WLAN_HAL_ROAM_SCAN_OFFLOAD_REQ: 0, or 4 for a message shorter
// than its last field, an SSID above 32 bytes or a channel count above 80.
uint32_t WLANSRM_ROAM_DecodeRsoReq(const uint8_t* msg, uint32_t length, RsoRequest* out);
void WLANSRM_ROAM_RsoReq(const uint8_t* msg, uint32_t length);
uint32_t WLANSRM_ROAM_HostThreshReq(void);
uint32_t WLANSRM_ROAM_ThreshRsp(void);
uint32_t WLANSRM_ROAM_RssiInd(const uint8_t* msg, uint32_t length);
uint32_t WLANSRM_ROAM_Disconnect(uint32_t msgType, const uint8_t* msg, uint32_t length);
void WLANSRM_ROAM_SendRsoRsp(uint32_t status);

// --- Control (wlan_srm_roamscan_control.cpp) ---------------------------------------------
void WLANSRM_ROAM_History(uint8_t newState, uint8_t newSubstate, uint8_t event, uint32_t data);
int WLANSRM_ROAM_SendThreshReq(int8_t t1, uint8_t t1Up, uint8_t t1Down, int8_t t2, uint8_t t2Up, uint8_t t2Down,
                               int8_t t3, uint8_t t3Up, uint8_t t3Down);
void WLANSRM_ROAM_RegUp(void);
void WLANSRM_ROAM_RegLookupDown(void);
void WLANSRM_ROAM_RegUpAndDown(void);
void WLANSRM_ROAM_Dereg(void);
// 1 when the roam scan stopped now, 0 when an abort runs and the stop completes with it.
uint32_t WLANSRM_ROAM_Stop(uint16_t reason);
void WLANSRM_ROAM_StartScan(void);
void WLANSRM_ROAM_ScanComplete(void);
void WLANSRM_ROAM_HandleEmptyScan(void);
void WLANSRM_ROAM_StartRefTimer(uint32_t ms);
void WLANSRM_ROAM_StopRefTimer(void);
void WLANSRM_ROAM_RefreshScanTimeout(void* context);
void WLANSRM_ROAM_SeRspTimeout(void* context, palTimer* timer);
void WLANSRM_ROAM_ScanEventHandler(tHalMacContext* pMac, const ScanEventRecord* event, void* arg);

// --- Scanning and frames (wlan_srm_roamscan_main.cpp) -------------------------------------
void WLANSRM_ROAM_Init(tHalMacContext* pMac);
void WLANSRM_ROAM_DeInit(tHalMacContext* pMac);
void WLANSRM_ROAM_ResetScanState(void);
void WLANSRM_ROAM_PrepChannelList(ScanRequestParams* p);
uint32_t WLANSRM_ROAM_RxFrFilterProxy(RxMgmtRouter* router, RxMgmtFrameInfo* frame, void* arg);
// 0 accepts the access point as a candidate, -1 rejects it.
int WLANSRM_ROAM_IsCandidate(const uint8_t* ssid, uint8_t ssidLength, uint8_t rssi, const uint32_t* auth,
                             const uint32_t* ciphers, const uint8_t* bssid, uint8_t channel);
void WLANSRM_ROAM_ForwardCandidates(uint32_t count);

// --- Motion-aided mode (wlan_srm_roamscan_motionaided.cpp) -------------------------------
void WLANSRM_ROAM_MawcInit(void);
void WLANSRM_ROAM_MawcDeInit(void);
void WLANSRM_ROAM_MotionEvent(uint32_t msgType);

// --- Test view (test builds read these) ---------------------------------------------------
struct RoamScanView {
  uint8_t state, substate, emptyScans, candidates, registered, clientRegistered;
  uint16_t scanId, historyIndex;
  int8_t curLookupThreshold;
};
RoamScanView WLANSRM_ROAM_TestView(void);
