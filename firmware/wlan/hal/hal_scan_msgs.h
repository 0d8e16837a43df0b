// The scan messages: init (and its notice-of-absence variant), start, end and finish
// scan, for the host and for the firmware's own requesters (the off-channel arbiter,
// source 2, and the scan engine, source 3), which take the init and finish answers
// by call.
#pragma once

#include <cstdint>

struct tHalMacContext;

constexpr uint32_t HAL_INIT_SCAN_LEN = 48;
constexpr uint32_t HAL_INIT_SCAN_CON_LEN = 51;
constexpr uint32_t HAL_START_SCAN_LEN = 9;
constexpr uint32_t HAL_END_SCAN_LEN = 9;
constexpr uint32_t HAL_FINISH_SCAN_LEN = 53;
constexpr uint32_t HAL_START_SCAN_RSP_LEN = 21;

// Scan sources.
constexpr uint8_t eHALMSG_SRC_NONE = 0;
constexpr uint8_t eHALMSG_SRC_HOST = 1;
constexpr uint8_t eHALMSG_SRC_WMI_HOST = 2;
constexpr uint8_t eHALMSG_SRC_SCAN_ENGINE = 3;

// HAL operating states of the scan.
constexpr uint32_t HAL_STATE_SCAN_INIT = 10;
constexpr uint32_t HAL_STATE_SCAN_DONE = 11;
constexpr uint32_t HAL_STATE_PERIODIC_CAL = 12;

struct tHalScanState {
  uint32_t opState;  // the HAL operating-state word (10, 11, 12 while a periodic calibration runs)
  uint8_t source;
  uint8_t inProgress;
  uint8_t conVariant;  // the init in progress came as the notice-of-absence variant
  void* startMsg;      // a start scan waiting for its channel change
  void* finishMsg;     // a finish scan waiting for its channel change
};
extern tHalScanState gHalScan;
extern uint8_t bOffloadedScanInProgress;

// Handlers (each owns `msg` and returns 0).
uint32_t halMsg_InitScan(tHalMacContext* pMac, void* msg, uint32_t len, uint32_t source);
uint32_t halMsg_InitScanCon(tHalMacContext* pMac, void* msg, uint32_t len, uint32_t source);
uint32_t halMsg_StartScan(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halMsg_EndScan(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halMsg_FinishScan(tHalMacContext* pMac, void* msg, uint32_t len, uint32_t source);
// The dispatcher's rows (source 1).
uint32_t halMsg_InitScanHost(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halMsg_InitScanConHost(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halMsg_FinishScanHost(tHalMacContext* pMac, void* msg, uint32_t len);

void halMsg_SendInitScanRsp(tHalMacContext* pMac, uint32_t status);
void halMsg_SendFinishScanRsp(tHalMacContext* pMac, uint32_t status);
// Sends the 21-byte START_SCAN_RSP the caller filled (it takes the buffer), and END_SCAN_RSP.
void halMsg_SendStartScanRsp(tHalMacContext* pMac, uint8_t* rsp);
void halMsg_SendEndScanRsp(tHalMacContext* pMac, uint32_t status);
uint32_t halMsg_HandleInitScan(tHalMacContext* pMac, const uint8_t* body);
void halMsg_ScanComplete(tHalMacContext* pMac);
// Continuations.
void halMsg_HandlePSInitScan(tHalMacContext* pMac, uint32_t status, void* msg);
void halMsg_HandleNoAStartMsg(tHalMacContext* pMac, uint32_t status, void* msg);
void halMsg_HandlePSInitScanResumeBmps(tHalMacContext* pMac, uint32_t status);
void halMsg_HandlePSFinishScan(tHalMacContext* pMac, uint32_t status);
// Scan completion followed by the finish answer.
void halMsg_FinishScanRspStep(tHalMacContext* pMac, uint32_t status);
