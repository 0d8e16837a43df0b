// Channel switch: the host (and the WMI layer's vdev restart) moves a running BSS to
// another channel; the power constraints are applied again for the new channel and
// the management transmit power in force is answered.
#pragma once

#include <cstdint>

struct tHalMacContext;

constexpr uint32_t HAL_CH_SWITCH_LEN = 28;
constexpr uint32_t HAL_CH_SWITCH_SHORT_LEN = 14;  // the older form without the addresses
constexpr uint32_t HAL_CH_SWITCH_V1_LEN = 32;
constexpr uint32_t HAL_CH_SWITCH_RSP_LEN = 20;
constexpr uint32_t HAL_CH_SWITCH_V1_RSP_LEN = 24;

// The response record handed between the steps.
struct tHalSwitchChannelRsp {
  uint32_t status;
  uint8_t channel;
  int8_t txMgmtPower;
  uint8_t spare[6];
  uint32_t source;  // V1 only
};

// The request body (from offset 8): channel, local power constraint, u32 cbState,
// txMgmtPower (written back), s8 maximum power, self station MAC, BSSID, (V1) u32 source.
constexpr uint32_t HAL_CH_SWITCH_BODY_LEN = 24;

uint32_t halMsg_ChannelSwitch(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halMsg_ChannelSwitchV1(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halMsg_PostChannelSwitchHelper(tHalMacContext* pMac, uint8_t* body, tHalSwitchChannelRsp* rsp);
uint32_t halMsg_PostChannelSwitchV1Helper(tHalMacContext* pMac, uint8_t* body, tHalSwitchChannelRsp* rsp);
void halMsg_SendHalSwitchChannelRsp(tHalMacContext* pMac, const tHalSwitchChannelRsp* rsp);
void halMsg_SendHalSwitchChannelV1Rsp(tHalMacContext* pMac, const tHalSwitchChannelRsp* rsp);
// The switch requests waiting for their channel change (each holds its command buffer).
uint32_t halMsg_PendingChannelSwitches(void);
