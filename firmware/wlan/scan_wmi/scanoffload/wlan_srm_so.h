// The scan-offload client: the host has the firmware run one scan on its behalf
// (WLAN_HAL_START_SCAN_OFFLOAD_REQ), every beacon and probe response the router
// offers the client goes to the host's receive queue, and the end of the scan comes
// back as WLAN_HAL_SCAN_OFFLOAD_IND. Client 3 of the scan and roam manager, scan
// requestor 28, request id 0 of the frame router; started at the firmware start and
// stopped at its stop. Everything runs on the "MTP" workloop.
#pragma once

#include <cstdint>

#include "wlan_scan.h"

struct tHalMacContext;
struct RxMgmtRouter;
struct RxMgmtFrameInfo;

constexpr uint32_t SO_SCAN_REQUESTOR = 28;
constexpr uint8_t SO_ROUTER_ID = 0;
constexpr uint32_t SO_EVENT_MASK = 0x53;
constexpr uint32_t SO_REQUESTOR_WORD = 0xABCD;
constexpr uint8_t SO_SCAN_PRIORITY = 4;
constexpr uint32_t SO_MAX_BSSIDS = 4, SO_MAX_SSIDS = 10, SO_MAX_CHANNELS = 48;
constexpr uint32_t SO_REQ_FIXED_LEN = 471;  // the request up to its IE bytes

enum : uint32_t {
  SO_MSG_START_REQ = 204,
  SO_MSG_START_RSP = 205,
  SO_MSG_STOP_REQ = 206,
  SO_MSG_STOP_RSP = 207,
  SO_MSG_UPDATE_CHANNEL_LIST_REQ = 208,
  SO_MSG_IND = 210,
};
constexpr uint32_t SO_STATUS_OK = 0, SO_STATUS_REFUSED = 5;

enum : uint8_t { SO_ST_UNINIT = 0, SO_ST_IDLE = 1, SO_ST_SCANNING = 2, SO_ST_STOPPING = 3 };

struct tSoClient {
  uint8_t state;
  uint8_t registered;
  uint32_t eventMask;
  uint16_t scanId;
  uint32_t requestorWord;
  tHalMacContext* pMac;
  ScanModule* scan;
  RxMgmtRouter* router;
};
extern tSoClient gSoClient;

void WLANSRM_SO_Init(tHalMacContext* pMac);
void WLANSRM_SO_DeInit(tHalMacContext* pMac);
uint32_t WLANSRM_SO_MRMCback(void* userData, uint32_t direction, uint32_t msgType, void* msg, uint32_t length,
                             uint8_t* freeMsg);
// Builds the scan request of a WLAN_HAL_START_SCAN_OFFLOAD_REQ: 0, or 5 for a message
// shorter than its fixed part or its IE bytes, or an SSID above 32 bytes.
uint32_t WLANSRM_SO_BuildRequest(const uint8_t* msg, uint32_t length, ScanRequestParams* out);
void WLANSRM_SO_StartScanOffload(tSoClient* record, const uint8_t* msg, uint32_t length, uint8_t* freeMsg);
void WLANSRM_SO_StopScanOffload(tSoClient* record, const uint8_t* msg, uint32_t length, uint8_t* freeMsg);
uint32_t WLANSRM_SO_StopScan(void);
void WLANSRM_SO_ScanEventHandler(tHalMacContext* pMac, const ScanEventRecord* event, void* arg);
uint32_t WLANSRM_SORxFrFilterProxy(RxMgmtRouter* router, RxMgmtFrameInfo* frame, void* arg);
void WLANSRM_SO_SendStartScanOffloadScanResp(uint32_t status);
void WLANSRM_SO_SendStopScanOffloadScanResp(uint32_t status);
void WLANSRM_SO_SendHostScanOffloadEvent(uint32_t event, uint32_t channel, uint32_t scanId);
