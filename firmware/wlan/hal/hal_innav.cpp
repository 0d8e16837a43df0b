// Indoor-navigation measurement over the request's BSSIDs, one channel change each.
#include "hal_innav.h"

#include <cstring>

#include "hal_channel.h"
#include "hal_context.h"
#include "hal_fw.h"
#include "hal_internal.h"
#include "hal_msg.h"
#include "hal_rxp.h"
#include "hal_table.h"
#include "wlan_pal.h"

using hal_bytes::ld16;
using hal_bytes::ld32;
using hal_bytes::st16;
using hal_bytes::st32;

tHalInNavState halInNav;

namespace {

constexpr uint32_t kParamLen = 13;
constexpr uint32_t kFwReqLen = 20;

const uint8_t* bssid_record(uint32_t i) { return halInNav.req + HAL_INNAV_REQ_MIN_LEN + 8 * i; }

// The 44-byte answer without results (status 5).
uint32_t send_empty(tHalMacContext* pMac, uint32_t tag) {
  void* mem = nullptr;
  if (palAllocateCommandBuff(&mem, HAL_INNAV_RSP_EMPTY_LEN) != PAL_STATUS_SUCCESS || !mem) {
    HAL_LOG(pMac, 2, "Memory Allocation Failed!");
    return 5;
  }
  auto* m = static_cast<uint8_t*>(mem);
  std::memset(m, 0, HAL_INNAV_RSP_EMPTY_LEN);
  st16(m, 124);
  st32(m + 4, HAL_INNAV_RSP_EMPTY_LEN);
  st16(m + 10, 36);
  st32(m + 12, 5);
  st32(m + 16, tag);
  HAL_LOG(pMac, 3, ">>>f #BSSIDs = %u, rtsctsTag = %u", 0, tag);
  if (halSendUmacMsg(pMac, m, HAL_INNAV_RSP_EMPTY_LEN) != 0) {
    HAL_LOG(pMac, 2, "WLAN_HAL_START_INNAV_MEAS_RSP Failed");
    palFreeCommandBuff(m);
    return 5;
  }
  return 0;
}

void finish(tHalMacContext* pMac) {
  tHalInNavState& s = halInNav;
  halRxp_setSystemRxpFilterMode(pMac, s.savedFilterMode, 1);
  s.active = 0;
  pMac->hal.homeChannel = s.savedChannel;
  pMac->hal.cbState = s.savedCbState;
  halInNav_SendInNavMeasRspToLim(pMac);
  if (s.req) palFreeCommandBuff(s.req);
  if (s.rsp) palFreeMemory(s.rsp);
  s.req = nullptr;
  s.rsp = nullptr;
  s.rspSize = 0;
}

void back_done(tHalMacContext* pMac, uint32_t, uint32_t, uint16_t) {
  if (halInNav.active) finish(pMac);
}

// Back to the saved channel; a return the PHY refuses still ends the sequence.
void go_back(tHalMacContext* pMac) {
  const uint32_t r =
      halPhy_ChangeChannel(pMac, halInNav.savedChannel, 0, 0, 0, back_done, 0, 0, HAL_NUM_BSSID, 7);
  if (r != 0) {
    HAL_LOG(pMac, 2, "INNAV: return to channel %d refused (%d)", halInNav.savedChannel, r);
    finish(pMac);
  }
}

void tuned(tHalMacContext* pMac, uint32_t, uint32_t status, uint16_t) {
  uint8_t* param = halInNav.param;
  halInNav.param = nullptr;
  if (!halInNav.active) {
    if (param) palFreeMemory(param);
    return;
  }
  if (!param) {
    HAL_LOG(pMac, 2, "in halInNav_StartInNavMeasPostSetChannel pData is NULL");
    go_back(pMac);
    return;
  }
  // A channel the PHY could not set ends the sequence with what was collected.
  if (status != 0 || halInNav_SendStartInNavMeasMesg(pMac, param) != 0) {
    if (status != 0) palFreeMemory(param);
    go_back(pMac);
  }
}

}  // namespace

uint32_t halInNav_HandleStartInNavMeasReq(tHalMacContext* pMac, void* msg, uint32_t len) {
  auto* m = static_cast<uint8_t*>(msg);
  const uint32_t tag = len >= HAL_INNAV_REQ_MIN_LEN ? ld16(m + 22) : 0;
  // One sequence at a time: the running one goes on and is answered.
  if (halInNav.active) {
    HAL_LOG(pMac, 2, "INNAV: a measurement is running");
    palFreeCommandBuff(msg);
    send_empty(pMac, tag);
    return 5;
  }
  // The BSSID records must all be inside the request.
  if (len < HAL_INNAV_REQ_MIN_LEN || len < HAL_INNAV_REQ_MIN_LEN + 8u * m[18]) {
    HAL_LOG(pMac, 2, "INNAV: Incorrect message length %d", len);
    palFreeCommandBuff(msg);
    send_empty(pMac, tag);
    return 5;
  }
  tHalInNavState& s = halInNav;
  s.req = m;
  s.active = 1;
  s.savedChannel = pMac->hal.homeChannel;
  s.savedCbState = pMac->hal.cbState;
  s.savedFilterMode = pMac->hal.rxp.systemMode;
  s.next = 0;
  s.rsp = nullptr;
  s.rspSize = 0;
  halRxp_setSystemRxpFilterMode(pMac, eRXP_MODE_8192, 1);
  s.rtsctsTag = tag;
  HAL_LOG(pMac, 3, ">>> INNAV: Req: tag(%u) #bssids(%u)\n", tag, m[18]);
  return halInNav_StartInNavMeas(pMac);
}

uint32_t halInNav_StartInNavMeas(tHalMacContext* pMac) {
  tHalInNavState& s = halInNav;
  if (!s.active) return 5;
  if (s.next >= s.req[18]) {
    go_back(pMac);
    return 0;
  }
  void* mem = nullptr;
  if (palAllocateMemory(&mem, kParamLen) != PAL_STATUS_SUCCESS || !mem) {
    HAL_LOG(pMac, 2, "INNAV: fail to alloc mem for the measurement parameters");
    go_back(pMac);
    return 5;
  }
  auto* param = static_cast<uint8_t*>(mem);
  const uint8_t* rec = bssid_record(s.next);
  std::memcpy(param, s.req + 12, 6);
  param[6] = s.req[19];
  std::memcpy(param + 7, rec, 6);
  s.measured = s.next;
  const uint16_t index = s.next++;
  HAL_LOG(pMac, 3, "Setting the channel to %d", rec[6]);
  s.param = param;
  const uint32_t r = halPhy_ChangeChannel(pMac, rec[6], 0, 0, 0, tuned, 0, 0, static_cast<uint8_t>(index), 7);
  if (r != 0) {
    if (s.param) palFreeMemory(s.param);
    s.param = nullptr;
    go_back(pMac);
  }
  return 0;
}

uint32_t halInNav_SendStartInNavMeasMesg(tHalMacContext* pMac, uint8_t* param) {
  void* mem = nullptr;
  if (palAllocateMemory(&mem, kFwReqLen) != PAL_STATUS_SUCCESS || !mem) {
    HAL_LOG(pMac, 1, "INNAV: fail to alloc mem for RWLANFW_HOST2FW_INNAV_MEAS_START\n");
    palFreeMemory(param);
    return 5;
  }
  auto* f = static_cast<uint8_t*>(mem);
  std::memset(f, 0, kFwReqLen);
  st16(f, RWLANFW_HOST2FW_INNAV_MEAS_START);
  st16(f + 2, kFwReqLen);
  const uint8_t* bssid = param + 7;
  uint8_t sta = 255;
  if (halTable_FindStaidByAddr(pMac, bssid, &sta) != 0) {
    halTable_FindStaidByAddr(pMac, param, &sta);
    HAL_LOG(pMac, 3, ">>> INNAV: correct selfStaIdx: %d", sta);
  }
  f[10] = sta;
  f[11] = 1;
  f[12] = bssid[3];
  f[13] = bssid[2];
  f[14] = bssid[1];
  f[15] = bssid[0];
  f[17] = param[6];
  f[18] = bssid[5];
  f[19] = bssid[4];
  HAL_LOG(pMac, 4, ">>> INNAV: pInNavBssidInfo->bssid: %x:%x:%x:%x:%x:%x", bssid[0], bssid[1], bssid[2], bssid[3],
          bssid[4], bssid[5]);
  HAL_LOG(pMac, 4, "INNAV: Sending RWLANFW_HOST2FW_INNAV_MEAS_START to FW\n");
  const uint32_t r = halFW_SendMsg(pMac, 0, RWLANFW_HOST2FW_INNAV_MEAS_START, 0, kFwReqLen, f, 1);
  palFreeMemory(param);
  palFreeMemory(f);
  HAL_LOG(pMac, 4, "INNAV: Done Sending RWLANFW_HOST2FW_INNAV_MEAS_START to FW\n");
  return r;
}

uint32_t halInNav_GetRttRssiResults(tHalMacContext* pMac, const void* fwMsg, uint32_t len) {
  tHalInNavState& s = halInNav;
  HAL_LOG(pMac, 4, "INNAV: getting the RTT and RSSI results from FW\n");
  if (!s.active || len < 12) return 5;
  const auto* f = static_cast<const uint8_t*>(fwMsg);
  uint32_t n = ld32(f + 8) >> 24;
  // Only the measurements the message holds are read.
  const uint32_t held = (len - 12) / 12;
  if (n > held) n = held;
  if (n == 0) return 0;
  const uint32_t blockLen = 8 + 16 * n;
  const uint32_t old = s.rsp ? s.rspSize : 12;
  void* mem = nullptr;
  if (palAllocateMemory(&mem, old + blockLen) != PAL_STATUS_SUCCESS || !mem) {
    if (s.rsp)
      HAL_LOG(pMac, 1, "2.fail to alloc mem for innavMeasParam.pRspParam\n");
    else
      HAL_LOG(pMac, 1, "1.INNAV: fail to alloc mem for innavMeasParam.pRspParam\n");
    return 5;
  }
  auto* b = static_cast<uint8_t*>(mem);
  std::memset(b, 0, old + blockLen);
  if (s.rsp) {
    std::memcpy(b, s.rsp, s.rspSize);
    palFreeMemory(s.rsp);
  }
  st16(b, static_cast<uint16_t>((s.rsp ? ld16(b) : 0) + 1));
  st16(b + 2, static_cast<uint16_t>(old + blockLen));
  uint8_t* blk = b + old;
  const uint8_t* rec = bssid_record(s.measured);
  std::memcpy(blk, rec, 6);
  blk[6] = static_cast<uint8_t>(n);
  blk[7] = pMac->hal.homeChannel;
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* w = f + 12 + 12 * i;
    const uint32_t w0 = ld32(w);
    uint8_t* r = blk + 8 + 16 * i;
    r[0] = static_cast<uint8_t>(w0 >> 25);
    st16(r + 4, static_cast<uint16_t>((w0 >> 14) & 0x7FF));
    r[6] = static_cast<uint8_t>(w0);
    std::memcpy(r + 8, w + 4, 8);
  }
  s.rsp = b;
  s.rspSize = old + blockLen;
  return 0;
}

uint32_t halInNav_HandleFwMeasRsp(tHalMacContext* pMac, void* msg, uint32_t len) {
  if (!halInNav.active) {
    HAL_LOG(pMac, 2, "INNAV: result with no measurement running");
    return 0;
  }
  halInNav_GetRttRssiResults(pMac, msg, len);
  return halInNav_StartInNavMeas(pMac);
}

uint32_t halInNav_SendInNavMeasRspToLim(tHalMacContext* pMac) {
  tHalInNavState& s = halInNav;
  if (!s.rsp) return send_empty(pMac, s.rtsctsTag);
  st32(s.rsp + 8, s.rtsctsTag);
  const uint16_t blocks = ld16(s.rsp);
  uint32_t size = 20;
  for (uint32_t i = 0, at = 12; i < blocks && at + 8 <= s.rspSize; ++i) {
    const uint32_t n = s.rsp[at + 6];
    HAL_LOG(pMac, 4, "numSuccessfulMeasurements = %d, channel = %u", n, s.rsp[at + 7]);
    size += 8 + 16 * n;
    at += 8 + 16 * n;
  }
  HAL_LOG(pMac, 4, "alloc size = %d", size);
  HAL_LOG(pMac, 4, "#BSSIDs = %d, rtsctsTag = %u", blocks, s.rtsctsTag);
  void* mem = nullptr;
  if (palAllocateCommandBuff(&mem, size) != PAL_STATUS_SUCCESS || !mem) {
    HAL_LOG(pMac, 2, "Memory Allocation Failed!");
    return 5;
  }
  auto* m = static_cast<uint8_t*>(mem);
  std::memset(m, 0, size);
  st16(m, 124);
  st32(m + 4, size);
  std::memcpy(m + 8, s.rsp, s.rspSize < size - 8 ? s.rspSize : size - 8);
  st32(m + 12, 0);
  if (halSendUmacMsg(pMac, m, size) != 0) {
    HAL_LOG(pMac, 2, "WLAN_HAL_START_INNAV_MEAS_RSP Failed");
    palFreeCommandBuff(m);
    return 5;
  }
  return 0;
}
