// The remaining host messages of the HAL family: the production-test pass-through,
// the responses and indications other firmware parts raise (BT-AMP event response,
// delete-station context, coexistence), P2P group-owner notice of absence, host
// suspend and resume, the DPU control request and the three link-manager jobs that end in the HAL.
#pragma once

#include <cstdint>

struct tHalMacContext;

constexpr uint32_t HAL_PTT_AREA = 2785, HAL_PTT_REQ_LEN = 8 + HAL_PTT_AREA, HAL_PTT_RSP_LEN = 2797;
constexpr uint32_t HAL_P2P_GONOA_LEN = 27, HAL_P2P_MSG_LEN = 48, HAL_P2P_RECORD = 40;
constexpr uint32_t HAL_DELETE_STA_CONTEXT_IND_LEN = 26, HAL_COEX_IND_LEN = 28;
constexpr uint16_t HAL_RESUME_INTERNAL = 0x7fff;  // the version of an internal resume request
constexpr uint32_t HAL_SUSPEND_ROUTING_REASON = 0x20;

// What a coexistence indication of type 4 saved for the type 5 that restores it.
struct tHalCoexSave {
  uint8_t saved;
  uint16_t beaconRate, descRate;
};
// Message 177's flag and address (the receive path's unprotected-frame peer).
struct tHalIndState {
  uint8_t dpuCtrlFlag;
  uint8_t noaStartMode;  // set: a NoA start goes to power save, not to the host
  tHalCoexSave coex;
};
extern tHalIndState gHalInd;

uint32_t halMsg_ProcessPttReq(tHalMacContext* pMac, void* msg, uint32_t len);
// The production test's station: station 1 set up again as a self station of its BSS
// (BSS 0 when it has none) with the test rates, its transmit descriptor, BMU disabled,
// DPU index 0, and its RPE and RXP entries. 7 when station 1 is not in the table.
constexpr uint8_t HAL_FRAME_GEN_STA = 1;
uint32_t halMsg_SetupFrameGenPeerSta(tHalMacContext* pMac);
uint32_t halMsg_SendProcessPttRsp(tHalMacContext* pMac, const uint8_t* area, uint32_t status);
void halMsg_SendBTAmpEventMesgRsp(tHalMacContext* pMac, uint32_t status);
// 67: the firmware's station deletion and the BMU's unknown-transmitter frames (reason 4,
// with the frame for the WMI layer's event).
void halMsg_SendDeleteStaContextInd(tHalMacContext* pMac, uint16_t aid, uint8_t staIdx, uint32_t reason,
                                    const uint8_t* staAddr, const uint8_t* bssAddr, const uint8_t* frame = nullptr);
uint32_t halMsg_SetP2PGoPsReq(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halMsg_SetP2PGoPsRsp(tHalMacContext* pMac, uint32_t status);
uint32_t halFW_SetP2PGoPs(tHalMacContext* pMac, const uint8_t* body);
uint32_t halFW_SendP2pMsg(tHalMacContext* pMac, uint32_t kind, const void* data, uint32_t length);
uint32_t halMsg_SendCoexInd(tHalMacContext* pMac, uint32_t type, const uint32_t* params, tHalCoexSave* save);
uint32_t halMsg_HostSuspendInd(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halMsg_HostResumeReq(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halMsg_HostResumeRsp(tHalMacContext* pMac, uint32_t status);
uint32_t halMsg_DpuControlReq(tHalMacContext* pMac, void* msg, uint32_t len);
// Link-manager jobs 35 (set-key done), 28 (scan side) and 32 (P2P NoA started), given
// the job's parameters (the record after the job type word).
uint32_t halFW_HandleSetKeyDoneJob(void* params);
uint32_t halFW_HandleScanJob(void* params);
uint32_t halFW_HandleNoAStartedJob(void* params);
