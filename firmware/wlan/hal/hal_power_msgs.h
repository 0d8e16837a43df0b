// Power parameters, thermal mitigation and the small host indications: VHT operating
// mode, DHCP start and stop, class-B statistics, Wi-Fi proximity, and the link
// manager's transmit-completion and block-ack-deletion indications relayed to the host.
#pragma once

#include <cstdint>

struct tHalMacContext;

constexpr uint32_t HAL_POWER_PARAMS_MIN = 32, HAL_THERMAL_REQ_LEN = 16, HAL_VHT_OP_MODE_LEN = 12;
constexpr uint32_t HAL_CLASS_B_LEN = 832, HAL_DHCP_IND_LEN = 15, HAL_PROXIMITY_REQ_LEN = 64;
constexpr uint16_t RWLANFW_HOST2FW_CLASS_B_STATS_IND = 0x136, RWLANFW_HOST2FW_DHCP_START = 0x137;
constexpr uint16_t RWLANFW_HOST2FW_DHCP_STOP = 0x138, RWLANFW_HOST2FW_SET_WIFI_PROXIMITY_REQ = 0x13a;
constexpr uint32_t HAL_THERMAL_AMPDU_REASON = 1u << 3;

// The HAL's power-save parameters and the per-BSS words these messages keep: the two
// power-save bytes, the offload flag word (bit 12 the host's setting, bit 7 while the
// host is suspended) and the key-state bytes of job 35.
struct tHalBssMsgState {
  uint8_t psBytes[2];
  uint32_t offloadFlags;
  uint8_t keyState[2];
};
struct tHalPowerParams {
  uint32_t ignoreDtim, listenInterval;
  tHalBssMsgState bss[2];
};
extern tHalPowerParams gHalPowerParams;

uint32_t halMsg_SetPowerParams(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halMsg_SetThermalMitigationReq(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halMsg_updateVhtOpModeParamReq(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halMsg_ClassBStatsInd(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halMsg_DhcpStartInd(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halMsg_DhcpStopInd(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halMsg_SetWifiProximityParamReq(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halMsg_SetPowerRsp(tHalMacContext* pMac, uint32_t status);
uint32_t halMsg_SendThermalMitigationRsp(tHalMacContext* pMac, uint32_t status);
uint32_t halMsg_updateVhtOpModeparamRsp(tHalMacContext* pMac, uint32_t status);
uint32_t halMsg_SendSetWifiProximityRsp(tHalMacContext* pMac, uint32_t status);
uint32_t hal_HandleThermalMitigationMode0(tHalMacContext* pMac, uint32_t level);
uint32_t hal_HandleThermalMitigationMode1(tHalMacContext* pMac, uint32_t level);
void halThermalMitigationDisableAmpdu(tHalMacContext* pMac);
void halThermalMitigationEnableAmpdu(tHalMacContext* pMac);
int8_t halThermal_SetTxPowerCap(tHalMacContext* pMac, int8_t dBm);
void halThermal_ClearTxPowerCap(tHalMacContext* pMac);
// The link manager's indications in host format: 12 and 28 bytes.
uint32_t halMsg_SendBdTxComp1Ind(tHalMacContext* pMac, const void* msg);
void halMsg_SendDelBdInd(tHalMacContext* pMac, void* msg);
void halMsg_SetBssPsByte(tHalMacContext* pMac, uint8_t bssIdx, uint8_t value);
