// TDLS links: the host's link-established, teardown and off-channel switch requests,
// the link manager's TDLS commands built from them, and the host's TDLS indication.
#pragma once

#include <cstdint>

struct tHalMacContext;

constexpr uint32_t HAL_TDLS_LINK_EST_LEN = 178;
constexpr uint32_t HAL_TDLS_TEARDOWN_MIN_LEN = 10;
constexpr uint32_t HAL_TDLS_CHAN_SWITCH_LEN = 46;
constexpr uint32_t HAL_TDLS_RSP_LEN = 14;
constexpr uint32_t HAL_TDLS_IND_LEN = 16;
constexpr uint16_t HAL_TDLS_CMD_LINK_EST_LEN = 180;
constexpr uint16_t HAL_TDLS_CMD_TEARDOWN_LEN = 12;
constexpr uint16_t HAL_TDLS_CMD_CHAN_SWITCH_LEN = 48;

// The TDLS fields of a peer station (kept beside the station table, whose layout the
// link manager reads).
struct tHalTdlsPeer {
  uint8_t peerFlag;
  uint8_t tpuBufferStaSupport;
  uint16_t delEnbQidMask, trigEnbQidMask;
  uint8_t maxSp;
  uint8_t pseudoBss;  // 255: none
};
struct tHalTdlsState {
  uint8_t offChannelCapable;  // off-channel operation allowed (0 by default)
  tHalTdlsPeer peer[41];
};
extern tHalTdlsState halTdls;

uint32_t halMsg_tdlsLinkEstablishedReq(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halMsg_tdlsLinkTeardownReq(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halMsg_tdlsOffChannelSwitchReq(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halMsg_sendTdlsLinkEstablishedRsp(tHalMacContext* pMac, uint16_t staIdx, uint32_t status);
uint32_t halMsg_sendTdlsLinkTeardownRsp(tHalMacContext* pMac, uint16_t staIdx, uint32_t status);
uint32_t halMsg_tdlsOffChannelSwitchRsp(tHalMacContext* pMac, uint16_t staIdx, uint32_t status);
// The link manager's TDLS commands (types 1, 2, 3).
uint32_t halFW_SendTdlsLinkEstablishMsg(tHalMacContext* pMac, const uint8_t* body);
uint32_t halFW_SendTdlsLinkTeardownMsg(tHalMacContext* pMac, uint16_t staIdx);
uint32_t halFW_HandleTdlsOffChannelSwitchReq(tHalMacContext* pMac, const uint8_t* body);
// The host's TDLS indication (202) of a link event the link manager reported.
uint32_t halMsg_SendTdlsInd(tHalMacContext* pMac, uint8_t staIdx, uint8_t status, uint8_t reasonCode);
