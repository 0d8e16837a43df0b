// The OBSS scan: for each of up to two 40 MHz-capable BSSs on 2.4 GHz, a scan of the
// host's channels every trigger interval, the trigger events of the frames heard
// (A: a BSS or station without HT capabilities, by channel and operating class; B: a
// frame that signals 40 MHz intolerance, counted), and after every completed scan
// one 20/40 BSS Coexistence Management frame per active BSS on transmit queue 6.
// Client 5 of the resource and message manager, scan requestor 30 and a receiver of
// beacons, probe responses, probe requests and action frames at the RX
// management-frame router (byte 6). Everything runs on the "MTP" workloop.
#pragma once

#include <cstdint>

#include "wlan_scan.h"

struct tHalMacContext;
struct palTimer;
struct RxMgmtRouter;
struct RxMgmtFrameInfo;

constexpr uint32_t OBSS_REQUESTOR = 30;
constexpr uint8_t OBSS_ROUTER_ID = 6;
constexpr uint32_t OBSS_SUB_REQUESTOR = uint32_t{OBSS_ROUTER_ID} << 24;
constexpr uint8_t OBSS_PRIORITY = 1;
constexpr uint32_t OBSS_EVENT_MASK = 83;
constexpr uint32_t OBSS_VDEV = 0xEFAB;
constexpr uint32_t OBSS_BSS_ENTRIES = 2;
constexpr uint32_t OBSS_MAX_CHANNELS = 80;
constexpr uint32_t OBSS_MAX_IE = 450;
constexpr uint32_t OBSS_TEA_ENTRIES = 50;
constexpr uint32_t OBSS_MAX_REPORT_CHANNELS = 14;
constexpr uint32_t OBSS_START_IND_LEN = 567, OBSS_STOP_IND_LEN = 9;
constexpr uint32_t OBSS_BD_LEN = 128;

enum : uint16_t {
  OBSS_DELETE_BSS_REQ = 18,
  OBSS_START_SCAN_IND = 254,
  OBSS_STOP_SCAN_IND = 255,
};
enum : uint8_t { OBSS_NOT_STARTED = 0, OBSS_IDLE = 1, OBSS_SCANNING = 2, OBSS_STOP_REQUESTED = 3 };

struct ObssBssEntry {
  uint8_t active;
  uint8_t bssIdx;
  uint8_t selfStaIdx;
  uint32_t scanType;  // 0 passive
  uint16_t passiveDwell, activeDwell, triggerInterval, passiveTotal, activeTotal, transitionDelay,
      activityThreshold;
  uint8_t fortyMhzIntolerant;
  uint8_t channelCount;
  uint32_t channels[OBSS_MAX_CHANNELS];  // MHz
  uint8_t operatingClass;
  uint16_t ieLen;
  uint8_t ie[OBSS_MAX_IE];
};

struct ObssTea {
  uint8_t channel;
  uint8_t operatingClass;
};

struct ObssScanCtx {
  uint8_t state;
  uint8_t registered;
  uint32_t eventMask;
  uint16_t scanId;
  uint32_t vdevId;
  ObssBssEntry bss[OBSS_BSS_ENTRIES];
  uint16_t triggerInterval;  // s, the smallest given so far
  palTimer* timer;
  uint8_t timerRunning;
  ObssTea tea[OBSS_TEA_ENTRIES];
  uint8_t teaCount;
  uint32_t tebCount;
  ScanRequestParams params;
  uint8_t bdTemplate[OBSS_BD_LEN];
  tHalMacContext* pMac;
  ScanModule* scan;
  RxMgmtRouter* router;
};
extern ObssScanCtx gObssScanCtx;

void WLANSRM_OBSS_SCAN_Init(void);
void WLANSRM_OBSS_SCAN_Deinit(void);
uint32_t WLANSRM_OBSS_SCAN_MRMCback(void* ctx, uint32_t direction, uint32_t msgType, void* msg, uint32_t length,
                                    uint8_t* freeMsg);
uint32_t WLANSRM_OBSS_SCAN_HandleStartScanInd(ObssScanCtx* ctx, const uint8_t* msg, uint32_t length,
                                              uint8_t* freeMsg);
uint32_t WLANSRM_OBSS_SCAN_HandleStopScanInd(ObssScanCtx* ctx, const uint8_t* msg, uint32_t length, uint8_t* freeMsg);
uint32_t WLANSRM_OBSS_SCAN_HandleDelBSSReq(ObssScanCtx* ctx, const uint8_t* msg, uint32_t length, uint8_t* freeMsg);
// The WMI command layer's forms of the two indications.
void WLANSRM_OBSS_SCAN_WmiStartScan(void* msg, uint32_t length, uint8_t* freeMsg);
void WLANSRM_OBSS_SCAN_WmiStopScan(void* msg, uint32_t length, uint8_t* freeMsg);
// The HAL's diagnostic commands.
void WLANSRM_OBSS_SCAN_DebugStart(uint8_t selfStaIdx, uint8_t bssIdx);
void WLANSRM_OBSS_SCAN_DebugStop(uint8_t bssIdx);
void WLANSRM_OBSS_SCAN_DebugSendFrame(uint8_t selfStaIdx, uint32_t tebCount);
// The HAL dump command's OBSS entries (command 45).
void ObssScan_TestStart(uint8_t selfStaIdx, uint8_t bssIdx);
void ObssScan_TestPostStart(uint8_t a2, uint8_t a3);
uint32_t WLANSRM_OBSS_SCAN_StopScan(void);
void WLANSRM_OBSS_SCAN_BSSChannelWidthTriggerTimeout(void* context, palTimer* timer);
void WLANSRM_OBSS_SCAN_ScanEventHandler(tHalMacContext* pMac, const ScanEventRecord* event, void* arg);
uint32_t WLANSRM_OBSS_SCAN_RxFrameHandler(RxMgmtRouter* router, RxMgmtFrameInfo* frame, void* arg);
void WLANSRM_OBSS_SCAN_send2040CoexistenceFramePerBSS(void);
void WLANSRM_OBSS_SCAN_send2040CoexistenceFrame(uint8_t selfStaIdx);
// The trigger events of one frame body in byte order (subtype 4, 5, 8 or 13) heard on
// the receive descriptor's channel.
void WLANSRM_OBSS_SCAN_RecordTriggerEvents(ObssScanCtx* ctx, const uint8_t* body, uint32_t length, uint8_t subtype,
                                           uint8_t rxChannel);
// A start indication's fields into a BSS entry: false when the indication is
// refused (too short, more than 80 channels or 450 IE bytes, a channel outside 1-14).
bool WLANSRM_OBSS_SCAN_ParseStartInd(const uint8_t* msg, uint32_t length, ObssBssEntry* entry);
