// Packet filters and multicast lists. The HAL checks the BSS index and the request's
// layout, re-packs the request for the link manager and answers; what the link manager
// refuses (filter id, rule count, address count, rule fields) it logs itself, and the
// host still sees 0.
#include "hal_filter_msgs.h"

#include <cstring>

#include "hal_context.h"
#include "hal_feat_caps.h"
#include "hal_internal.h"
#include "hal_msg.h"
#include "hal_table.h"
#include "hal_util.h"
#include "slm_links.h"
#include "wlan_log.h"
#include "wlan_pal.h"

using hal_bytes::ld32;
using hal_bytes::st16;
using hal_bytes::st32;

namespace {

constexpr const char* kLogSource = "halFilter";

// A response: status at 8 and the BSS index at `bssAt`.
uint32_t send_rsp(tHalMacContext* pMac, uint16_t type, uint32_t len, uint32_t status, uint8_t bssIdx,
                  uint32_t bssAt, const char* name) {
  uint8_t* m = halUtil_NewBuffer(pMac, len);
  if (!m) return 28;
  st16(m, type);
  st32(m + 4, len);
  st32(m + 8, status);
  m[bssAt] = bssIdx;
  const uint32_t r = halSendUmacMsg(pMac, m, len);
  if (r != 0) {
    HAL_LOG(pMac, 2, "%s send Failed", name);
    palFreeCommandBuff(m);
  }
  return r;
}

// The BSS index of a request: from the request when the host's bit 3 says so.
uint8_t bss_of(tHalMacContext* pMac, const uint8_t* m, uint32_t at) {
  return halMsg_GetHostWlanFeatCaps(3) == 1 ? m[at] : halTable_GetFirstValidBssIdx(pMac);
}

using Responder = uint32_t (*)(tHalMacContext*, uint32_t, uint8_t);

// The common ending: the hand-off, then the request released and the answer.
uint32_t hand_off(tHalMacContext* pMac, void* msg, uint8_t* slm, uint32_t slmLen, uint8_t bss, Responder rsp,
                  const char* name, bool answer) {
  const uint32_t r = halSendSlmMsg(pMac, slm, slmLen);
  palFreeCommandBuff(msg);
  if (r != 0) {
    HAL_LOG(pMac, 2, "%s send Failed", name);
    rsp(pMac, r, bss);
    return r;
  }
  if (answer) rsp(pMac, 0, bss);
  return 0;
}

uint32_t refuse(tHalMacContext* pMac, void* msg, Responder rsp, uint32_t status, uint8_t bss) {
  palFreeCommandBuff(msg);
  rsp(pMac, status, bss);
  return status;
}

}  // namespace

uint32_t halMsg_SendSetMulticastListRsp(tHalMacContext* pMac, uint32_t status, uint8_t bssIdx) {
  return send_rsp(pMac, 158, 13, status, bssIdx, 12, "WLAN_HAL_8023_MULTICAST_LIST_RSP");
}
uint32_t halMsg_SendSetPacketFilterRsp(tHalMacContext* pMac, uint32_t status, uint8_t bssIdx) {
  return send_rsp(pMac, 160, 13, status, bssIdx, 12, "WLAN_HAL_SET_PACKET_FILTER_RSP");
}
uint32_t halMsg_SendClearPacketFilterRsp(tHalMacContext* pMac, uint32_t status, uint8_t bssIdx) {
  return send_rsp(pMac, 164, 14, status, bssIdx, 13, "WLAN_HAL_CLEAR_PACKET_FILTER_RSP");
}
uint32_t halMsg_SendMatchCountRsp(tHalMacContext* pMac, uint32_t status, uint8_t bssIdx) {
  return send_rsp(pMac, 162, HAL_MATCH_COUNT_RSP_LEN, status, bssIdx, 116,
                  "WLAN_HAL_PACKET_FILTER_MATCH_COUNT_RSP");
}

uint32_t halMsg_SetMulticastListInFw(tHalMacContext* pMac, void* msg, uint32_t len) {
  const auto* m = static_cast<const uint8_t*>(msg);
  const bool bit3 = halMsg_GetHostWlanFeatCaps(3) == 1;
  if (len < 13 || (bit3 && len < 1454)) {
    HAL_LOG(pMac, 2, "8023_MULTICAST_LIST_REQ of %d bytes refused", len);
    return refuse(pMac, msg, halMsg_SendSetMulticastListRsp, 5, 0);
  }
  const uint32_t count = ld32(m + 9);
  const uint32_t copied = count < HAL_MCAST_MAX ? count : HAL_MCAST_MAX;
  const uint8_t bss = bss_of(pMac, m, 1453);
  if (len < 13 + 6 * copied) {
    HAL_LOG(pMac, 2, "8023_MULTICAST_LIST_REQ of %d bytes for %d addresses refused", len, count);
    return refuse(pMac, msg, halMsg_SendSetMulticastListRsp, 5, bss);
  }
  if (bss >= HAL_NUM_BSSID) {
    WLAN_LOG(WLAN_MODULE_SLM, 1, "SetMultiCastList INVALID BSSIDX %d\r\n", bss);
    return refuse(pMac, msg, halMsg_SendSetMulticastListRsp, 16, bss);
  }
  uint8_t* s = halUtil_NewSlmMsg(pMac, RWLANFW_HOST2FW_SET_MCADDR_LIST_REQ, HAL_MCAST_SLM_LEN);
  if (!s) return refuse(pMac, msg, halMsg_SendSetMulticastListRsp, 28, bss);
  s[8] = m[8];
  st32(s + 12, count);
  for (uint32_t i = 0; i < copied; ++i) std::memcpy(s + 16 + 6 * i, m + 13 + 6 * i, 6);
  s[1456] = bss;
  return hand_off(pMac, msg, s, HAL_MCAST_SLM_LEN, bss, halMsg_SendSetMulticastListRsp,
                  "RWLANFW_HOST2FW_SET_MCADDR_LIST_REQ", true);
}

uint32_t halMsg_SetPacketFilterInFw(tHalMacContext* pMac, void* msg, uint32_t len) {
  const auto* m = static_cast<const uint8_t*>(msg);
  const bool bit3 = halMsg_GetHostWlanFeatCaps(3) == 1;
  const uint32_t rulesAt = bit3 ? 16 : 15;
  if (len < rulesAt) {
    HAL_LOG(pMac, 2, "SET_PACKET_FILTER_REQ of %d bytes refused", len);
    return refuse(pMac, msg, halMsg_SendSetPacketFilterRsp, 5, 0);
  }
  const uint8_t bss = bss_of(pMac, m, 15);
  const uint32_t n = m[10];
  const uint32_t slmLen = HAL_FILTER_RULE_LEN * n + HAL_FILTER_RULE_LEN;
  if (len < rulesAt + HAL_FILTER_RULE_LEN * n || slmLen > HAL_FILTER_SLM_MAX) {
    HAL_LOG(pMac, 2, "SET_PACKET_FILTER_REQ of %d bytes with %d rules refused", len, n);
    return refuse(pMac, msg, halMsg_SendSetPacketFilterRsp, 5, bss);
  }
  if (bss >= HAL_NUM_BSSID) {
    WLAN_LOG(WLAN_MODULE_SLM, 1, "SetPktFlt INVALID BSSIDX %d\r\n", bss);
    return refuse(pMac, msg, halMsg_SendSetPacketFilterRsp, 16, bss);
  }
  uint8_t* s = halUtil_NewSlmMsg(pMac, RWLANFW_HOST2FW_SET_PACKET_FILTER, slmLen);
  if (!s) return refuse(pMac, msg, halMsg_SendSetPacketFilterRsp, 28, bss);
  s[8] = bss;
  s[12] = m[8];
  s[13] = m[9];
  s[14] = m[10];
  st32(s + 16, ld32(m + 11));
  std::memcpy(s + 20, m + rulesAt, HAL_FILTER_RULE_LEN * n);
  const uint32_t r = hand_off(pMac, msg, s, slmLen, bss, halMsg_SendSetPacketFilterRsp,
                              "RWLANFW_HOST2FW_SET_PACKET_FILTER", true);
  if (r == 0 && Common_UpdateDpuRxRoutingBitmap) Common_UpdateDpuRxRoutingBitmap(bss, 2, 1);
  return r;
}

uint32_t halMsg_ClearPacketFilterInFw(tHalMacContext* pMac, void* msg, uint32_t len) {
  const auto* m = static_cast<const uint8_t*>(msg);
  const bool bit3 = halMsg_GetHostWlanFeatCaps(3) == 1;
  if (len < (bit3 ? 14u : 13u)) {
    HAL_LOG(pMac, 2, "CLEAR_PACKET_FILTER_REQ of %d bytes refused", len);
    return refuse(pMac, msg, halMsg_SendClearPacketFilterRsp, 5, 0);
  }
  const uint8_t bss = bss_of(pMac, m, 13);
  if (bss >= HAL_NUM_BSSID) {
    WLAN_LOG(WLAN_MODULE_SLM, 1, "Clear Packet Filter Invalid BssIdx %d\r\n", bss);
    return refuse(pMac, msg, halMsg_SendClearPacketFilterRsp, 16, bss);
  }
  uint8_t* s = halUtil_NewSlmMsg(pMac, RWLANFW_HOST2FW_CLEAR_PACKET_FILTER, 16);
  if (!s) return refuse(pMac, msg, halMsg_SendClearPacketFilterRsp, 28, bss);
  s[12] = m[12];
  s[13] = bss;
  return hand_off(pMac, msg, s, 16, bss, halMsg_SendClearPacketFilterRsp, "RWLANFW_HOST2FW_CLEAR_PACKET_FILTER",
                  true);
}

uint32_t halMsg_ReqPacketMatchCntToFw(tHalMacContext* pMac, void* msg, uint32_t len) {
  const auto* m = static_cast<const uint8_t*>(msg);
  const bool bit3 = halMsg_GetHostWlanFeatCaps(3) == 1;
  if (bit3 && len < 9) {
    HAL_LOG(pMac, 2, "PACKET_FILTER_MATCH_COUNT_REQ of %d bytes refused", len);
    return refuse(pMac, msg, halMsg_SendMatchCountRsp, 5, 0);
  }
  const uint8_t bss = bss_of(pMac, m, 8);
  if (bss >= HAL_NUM_BSSID) {
    WLAN_LOG(WLAN_MODULE_SLM, 1, "ReqPktMatchCnt INVALID BSSIDX %d\r\n", bss);
    return refuse(pMac, msg, halMsg_SendMatchCountRsp, 16, bss);
  }
  uint8_t* s = halUtil_NewSlmMsg(pMac, RWLANFW_HOST2FW_MATCH_COUNT_REQ, 12);
  if (!s) return refuse(pMac, msg, halMsg_SendMatchCountRsp, 28, bss);
  s[8] = bss;
  return hand_off(pMac, msg, s, 12, bss, halMsg_SendMatchCountRsp, "RWLANFW_HOST2FW_MATCH_COUNT_REQ", false);
}

uint32_t halMsg_SendMatchCountInd(tHalMacContext* pMac, const uint8_t* fw) {
  uint8_t* m = halUtil_NewBuffer(pMac, HAL_MATCH_COUNT_RSP_LEN);
  if (!m) return 28;
  st16(m, 162);
  st32(m + 4, HAL_MATCH_COUNT_RSP_LEN);
  st32(m + 8, ld32(fw + 8));
  for (uint32_t i = 0; i < 20; ++i) {
    m[16 + 5 * i] = fw[16 + 16 * i];
    st32(m + 17 + 5 * i, ld32(fw + 24 + 16 * i));
  }
  m[116] = fw[336];
  if (halSendUmacMsg(pMac, m, HAL_MATCH_COUNT_RSP_LEN) != 0) {
    HAL_LOG(pMac, 2, "WLAN_HAL_PACKET_FILTER_MATCH_COUNT_RSP send Failed");
    palFreeCommandBuff(m);
  }
  return 0;
}

uint32_t halFW_HandleMatchCountRsp(tHalMacContext* pMac, void* msg, uint32_t len) {
  if (!msg || len < HAL_MATCH_COUNT_SLM_LEN) {
    HAL_LOG(pMac, 2, "Match count message of %d bytes refused", len);
    return 5;
  }
  halMsg_SendMatchCountInd(pMac, static_cast<const uint8_t*>(msg));
  return 0;
}
