// Rate adaptation's host messages: the transmit-PER watch (SET_TX_PER_TRACKING_REQ,
// answered by 155) and its hit indication (156).
#include <cstring>

#include "hal_context.h"
#include "hal_internal.h"
#include "hal_msg.h"
#include "hal_ra.h"
#include "hal_txpwr_msgs.h"
#include "wlan_log.h"
#include "wlan_pal.h"

namespace {
constexpr uint16_t kTrackingRsp = 155, kPerHitInd = 156;
constexpr uint32_t kTrackingReqLen = 15;  // header, enable, period, ratio, u32 minimum
constexpr uint8_t kDefaultRatio = 5, kDefaultMinimum = 5;
}  // namespace

uint32_t halMacRaSetTxPerTracking(tHalMacContext* pMac, const uint8_t* body) {
  if (!body || body[1] == 0) return 5;
  uint8_t ratio = body[2];
  if (ratio == 0 || ratio > 10) ratio = kDefaultRatio;
  uint32_t minimum = hal_bytes::ld32(body + 3);
  if (minimum == 0) minimum = kDefaultMinimum;
  uint8_t d[12] = {};
  // The link manager answers with the one HAL context; the word names it.
  hal_bytes::st32(d, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pMac)));
  d[4] = body[0] == 1 ? 1 : 0;
  d[5] = body[1];
  d[6] = ratio;
  hal_bytes::st32(d + 8, minimum);
  return halMacRaSendCtrl(pMac, HAL_RA_CTRL_PER_TRACKING, sizeof d, d);
}

uint32_t halMsg_SendTxPerTrackingRsp(tHalMacContext* pMac, uint32_t status) {
  uint8_t body[4];
  hal_bytes::st32(body, status);
  return halMsg_SendBodyMsg(pMac, kTrackingRsp, HAL_MSG_HEADER_LEN + sizeof body, body);
}

uint32_t halMsg_SetTxPerTrackingReq(tHalMacContext* pMac, void* msg, uint32_t len) {
  const uint8_t* body = len >= kTrackingReqLen ? static_cast<const uint8_t*>(msg) + HAL_MSG_HEADER_LEN : nullptr;
  if (!body) HAL_LOG(pMac, 2, "halMsg_SetTxPerTrackingReq: parameter is NULL");
  const uint32_t status = halMacRaSetTxPerTracking(pMac, body);
  palFreeCommandBuff(msg);
  const uint32_t sent = halMsg_SendTxPerTrackingRsp(pMac, status);
  return sent == 28 ? 28 : status;
}

uint32_t halMsg_SendTxPerHitInd(tHalMacContext* pMac) {
  return halMsg_SendBodyMsg(pMac, kPerHitInd, HAL_MSG_HEADER_LEN, nullptr);
}
