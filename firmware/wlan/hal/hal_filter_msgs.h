// Packet filters and multicast lists: the host's requests re-packed for the link
// manager's packet-filter code, and the match counts it returns (535) sent on.
#pragma once

#include <cstdint>

struct tHalMacContext;

constexpr uint16_t RWLANFW_HOST2FW_SET_PACKET_FILTER = 0x125, RWLANFW_HOST2FW_CLEAR_PACKET_FILTER = 0x126;
constexpr uint16_t RWLANFW_HOST2FW_MATCH_COUNT_REQ = 0x127, RWLANFW_HOST2FW_SET_MCADDR_LIST_REQ = 0x128;
constexpr uint16_t RWLANFW_FW2HOST_MATCH_COUNT_RSP = 535;
constexpr uint32_t HAL_MCAST_MAX = 240;          // addresses the messages hold
constexpr uint32_t HAL_MCAST_SLM_LEN = 1460;
constexpr uint32_t HAL_FILTER_RULE_LEN = 22;
constexpr uint32_t HAL_FILTER_SLM_MAX = 4096;    // the largest command buffer
constexpr uint32_t HAL_MATCH_COUNT_RSP_LEN = 117;
constexpr uint32_t HAL_MATCH_COUNT_SLM_LEN = 340;  // through the BSS word at 336

uint32_t halMsg_SetMulticastListInFw(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halMsg_SetPacketFilterInFw(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halMsg_ClearPacketFilterInFw(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halMsg_ReqPacketMatchCntToFw(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halMsg_SendSetMulticastListRsp(tHalMacContext* pMac, uint32_t status, uint8_t bssIdx);
uint32_t halMsg_SendSetPacketFilterRsp(tHalMacContext* pMac, uint32_t status, uint8_t bssIdx);
uint32_t halMsg_SendClearPacketFilterRsp(tHalMacContext* pMac, uint32_t status, uint8_t bssIdx);
uint32_t halMsg_SendMatchCountRsp(tHalMacContext* pMac, uint32_t status, uint8_t bssIdx);
uint32_t halMsg_SendMatchCountInd(tHalMacContext* pMac, const uint8_t* fwMsg);
// The SLM-to-HAL entry of 535 (a message shorter than its BSS word is refused).
uint32_t halFW_HandleMatchCountRsp(tHalMacContext* pMac, void* msg, uint32_t len);
