// The HAL side of the link-manager interface ("Firmware/SLM" module): the
// firmware configuration block, the start and stop handshakes that carry the
// host's start and stop responses, the message builders and the handlers of
// the link manager's answers.
#pragma once

#include <cstdint>

struct tHalMacContext;

uint32_t halFW_Open(tHalMacContext* pMac, void* parameter);
uint32_t halFW_Start(tHalMacContext* pMac, void* parameter);
uint32_t halFW_Stop(tHalMacContext* pMac, void* parameter);
uint32_t halFW_Close(tHalMacContext* pMac, void* parameter);
void halFW_SetFwReadyState(tHalMacContext* pMac, uint8_t state);
void halFW_SetFwMailbox(tHalMacContext* pMac, uint32_t value);
void halFW_UpdateCoexCfg(tHalMacContext* pMac, uint32_t cfgId);
// Host pointer of the firmware configuration block (424 bytes, chip RAM).
uint8_t* halFW_ConfigBlock(tHalMacContext* pMac);

uint32_t halFW_SendMsg(tHalMacContext* pMac, uint8_t module, uint16_t id, uint16_t seq, uint32_t length,
                       const void* buffer, uint8_t respond);
uint32_t halFW_MsgReq(tHalMacContext* pMac, uint16_t type, uint16_t length, const void* data);
uint32_t halFW_UpdateEDCAparams(tHalMacContext* pMac, const uint8_t* params);
uint32_t halFW_SendSetChannelMesg(tHalMacContext* pMac, const uint8_t* record);
uint32_t halFW_SendConnectionStatusMesg(tHalMacContext* pMac, uint32_t linkState, uint8_t bssIdx);
uint32_t halFW_UpdateAddBssRxpTsfMode(tHalMacContext* pMac, uint8_t bssIdx, uint8_t mode);
uint32_t halFW_WriteProbeRspToMemory(tHalMacContext* pMac, const uint8_t* frame, uint8_t bssIdx, uint32_t slot,
                                     uint32_t length);

uint32_t halFW_UpdateBAMsg(tHalMacContext* pMac, uint8_t tid, uint8_t staIdx, uint8_t direction);
uint32_t halFW_UpdateCoexistparams(tHalMacContext* pMac, uint8_t coex11b, uint8_t channel);
uint32_t halFW_SendTdlsCmdMsg(tHalMacContext* pMac, uint16_t cmdType, uint16_t length, const void* data,
                              uint8_t respond);
uint8_t mapHostToFwBssSystemRole(tHalMacContext* pMac, uint32_t role);
uint32_t halFW_SendConnectionEndMesg(tHalMacContext* pMac, uint8_t bssIdx);
// The handler of WLAN_HAL_SIGNAL_BTAMP_EVENT_REQ (72).
uint32_t halFW_SendBTAmpEventMesg(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halFW_HandleSlmInitRspMsg(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halFW_HandleSlmDeInitRspMsg(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halFW_HandleSetChannelRsp(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halFW_HandleFwDelStaMsg(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halFW_HandleFwStatusMsg(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halFW_HandleTdlsIndMsg(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halFW_HandleIbssPeerInactivityInd(tHalMacContext* pMac, void* msg, uint32_t len);

// The scan parameters of the init-scan and finish-scan bodies.
struct tHalFwScanParams {
  uint32_t scanMode;
  uint8_t bssid[6];
  uint8_t notifyBss, frameType, frameLength;
  uint8_t frameHeader[24];
  uint8_t bssIdx[2];
  uint8_t activeBssCnt;  // 0-2
};
uint32_t halFW_SendScanStartMesg(tHalMacContext* pMac, const tHalFwScanParams* params);
uint32_t halFW_SendScanStopMesg(tHalMacContext* pMac, const tHalFwScanParams* params);
uint32_t halFW_HandleScanStartRspMsg(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halFW_HandleScanStopRspMsg(tHalMacContext* pMac, void* msg, uint32_t len);
// Hands the link manager the record of a BSS (hal_slm_if.h, SLM_BSS_REC_*).
uint32_t halFW_AddBssReq(tHalMacContext* pMac, uint8_t bssIdx, uint8_t update);
// The handler of WLAN_HAL_IP_FORWARD_TABLE_UPDATE_IND (232).
uint32_t halFW_HandleIpForwardTableUpdateInd(tHalMacContext* pMac, void* msg, uint32_t len);

// The probe-response template slot: a 44-byte descriptor, then the frame.
constexpr uint32_t HAL_PROBE_RSP_SLOT = 384;
constexpr uint32_t HAL_PROBE_RSP_DESC = 44;
