// The host's transmit-power messages. The requests become constraints of the TX-power
// manager; a request shorter than the fields it carries answers 5 without acting.
#include "hal_txpwr_msgs.h"

#include <algorithm>
#include <cstring>

#include "hal_channel.h"
#include "hal_context.h"
#include "hal_internal.h"
#include "hal_msg.h"
#include "hal_ra.h"
#include "hal_ra_sta.h"
#include "hal_table.h"
#include "phy_tx_power.h"
#include "wlan_log.h"
#include "wlan_pal.h"
#include "wlan_txpwr_mgr.h"

namespace {

constexpr uint16_t kSetTxPowerRsp = 135, kGetTxPowerRsp = 137, kSetMaxRsp = 116, kSetMaxPerBandRsp = 218;
constexpr uint32_t kSetTxPowerLen = 13, kGetTxPowerLen = 9, kSetMaxLen = 21, kSetMaxPerBandLen = 13;
constexpr uint32_t kHostTxPower = 8, kHostMaxPerBss = 10;  // per-BSS constraint kinds
constexpr uint32_t kGlobal24GHz = 0, kGlobal5GHz = 1;      // global constraint kinds
constexpr uint8_t kMaxPowerIndex = 31;

uint32_t respond_power(tHalMacContext* pMac, uint16_t type, int8_t dBm, uint32_t status) {
  uint8_t body[5];
  body[0] = static_cast<uint8_t>(dBm);
  hal_bytes::st32(body + 1, status);
  return halMsg_SendBodyMsg(pMac, type, HAL_MSG_HEADER_LEN + sizeof body, body);
}

}  // namespace

uint32_t halMsg_SendBodyMsg(tHalMacContext* pMac, uint16_t type, uint32_t len, const uint8_t* body) {
  void* mem = nullptr;
  if (palAllocateCommandBuff(&mem, len) != PAL_STATUS_SUCCESS || !mem) return 28;
  auto* m = static_cast<uint8_t*>(mem);
  std::memset(m, 0, HAL_MSG_HEADER_LEN);
  hal_bytes::st16(m, type);
  hal_bytes::st32(m + 4, len);
  if (len > HAL_MSG_HEADER_LEN) std::memcpy(m + HAL_MSG_HEADER_LEN, body, len - HAL_MSG_HEADER_LEN);
  const uint32_t r = halSendUmacMsg(pMac, m, len);
  if (r != 0) {
    HAL_LOG(pMac, 2, "response %d send failed\n", type);
    palFreeCommandBuff(m);
  }
  return r;
}

uint32_t halMsg_SendSetTxPowerRsp(tHalMacContext* pMac, uint32_t status) {
  uint8_t body[4];
  hal_bytes::st32(body, status);
  return halMsg_SendBodyMsg(pMac, kSetTxPowerRsp, HAL_MSG_HEADER_LEN + sizeof body, body);
}

uint32_t halMsg_SendGetTxPowerRsp(tHalMacContext* pMac, uint32_t status, uint32_t mW) {
  uint8_t body[8];
  hal_bytes::st32(body, status);
  hal_bytes::st32(body + 4, mW);
  return halMsg_SendBodyMsg(pMac, kGetTxPowerRsp, HAL_MSG_HEADER_LEN + sizeof body, body);
}

uint32_t halMsg_sendsetTxPowerLimitRsp(tHalMacContext* pMac, int8_t dBm, uint32_t status) {
  return respond_power(pMac, kSetMaxRsp, dBm, status);
}

uint32_t halMsg_sendsetTxPowerLimitPerBandRsp(tHalMacContext* pMac, int8_t dBm, uint32_t status) {
  return respond_power(pMac, kSetMaxPerBandRsp, dBm, status);
}

uint32_t halMsg_SetTxPower(tHalMacContext* pMac, void* msg, uint32_t len) {
  const auto* m = static_cast<const uint8_t*>(msg);
  uint32_t status = 5;
  if (len >= kSetTxPowerLen) {
    const uint32_t mW = hal_bytes::ld16(m + 8);
    const uint8_t bssIdx = m[12];
    const uint32_t offset = halUtil_ClassifyChannel(pMac->hal.homeChannel) == 2 ? 7 : 0;
    uint8_t index = 0;
    status = halPhyConvertMwToPowerIdx(pMac, static_cast<uint16_t>(mW), &index);
    if (status != 0) {
      HAL_LOG(pMac, 2, "Failed to convert txPower %d mW \n", mW);
    } else {
      HAL_LOG(pMac, 3, "Converting txPower from: %d mW  -> index=%d \n", mW, index);
      int8_t dBm = -1;
      if (halPhyGetScpcPowerForRate(pMac, offset, index, &dBm) != 0) dBm = -1;
      wlanTxPwrMgr_SetConstraintPerBss(pMac, kHostTxPower, bssIdx, dBm);
      status = wlanTxPwrMgr_ApplyConstraintsToBSS(pMac, bssIdx);
      halMacRaSendParamUpdate(pMac, HAL_RA_PARAM_RATE_POWER, 0x890000u + (static_cast<uint32_t>(index) << 8));
    }
  }
  palFreeCommandBuff(msg);
  halMsg_SendSetTxPowerRsp(pMac, status);
  return status;
}

uint32_t halMsg_GetTxPower(tHalMacContext* pMac, void* msg, uint32_t len) {
  const auto* m = static_cast<const uint8_t*>(msg);
  uint32_t status = 5, mW = 0;
  if (len >= kGetTxPowerLen) {
    const uint8_t staIdx = m[8];
    uint8_t bssIdx = HAL_NUM_BSSID, index = 0;
    if ((status = halTable_IsStaValid(pMac, staIdx)) != 0) {
      HAL_LOG(pMac, 2, "Invalid sta index %d\n", staIdx);
    } else if (halTable_GetBssIndexForSta(pMac, &bssIdx, staIdx),
               wlanTxPwrMgr_GetMaxTxPwrIdxForRate(pMac, bssIdx, halMacRaGetStaRate(pMac, staIdx), &index) != 0) {
      HAL_LOG(pMac, 2, "wlanTxPwrMgr_GetMaxTxPwrIdxForRate() failed \n");
      status = 5;
    } else {
      index = std::min(index, kMaxPowerIndex);
      uint16_t converted = 0;
      status = halPhyConvertPowerIdxToMw(pMac, index, &converted);
      mW = converted;
      if (status != 0) {
        HAL_LOG(pMac, 2, "Failed to convert txPower index %d \n", index);
        mW = 0;
      } else {
        HAL_LOG(pMac, 3, "Converting txPowerTemplateIndex %d  -> %d mW \n", index, mW);
      }
    }
  }
  palFreeCommandBuff(msg);
  halMsg_SendGetTxPowerRsp(pMac, status, mW);
  return status;
}

uint32_t halMsg_setTxPowerLimit(tHalMacContext* pMac, void* msg, uint32_t len) {
  const auto* m = static_cast<const uint8_t*>(msg);
  uint32_t status = 5;
  int8_t answer = 0;
  if (len >= kSetMaxLen) {
    static const uint8_t kEveryBss[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    const int8_t dBm = static_cast<int8_t>(m[20]);
    answer = dBm;
    uint8_t bssIdx = HAL_NUM_BSSID;
    if (std::memcmp(m + 8, kEveryBss, 6) == 0) {
      wlanTxPwrMgr_SetConstraintGlobal(pMac, kGlobal24GHz, dBm);
      wlanTxPwrMgr_SetConstraintGlobal(pMac, kGlobal5GHz, dBm);
      status = wlanTxPwrMgr_ApplyConstraintsToAll(pMac);
      answer = std::min(dBm, wlanTxPwrMgr_ReturnTxMgmtPwr(pMac, static_cast<uint8_t>(pMac->hal.bssTableSize)));
    } else if (halTable_FindBssidByAddr(pMac, m + 8, &bssIdx) != 0) {
      HAL_LOG(pMac, 2, "Not a valid BSS IDX");
      status = 0;
    } else {
      wlanTxPwrMgr_SetConstraintPerBss(pMac, kHostMaxPerBss, bssIdx, dBm);
      status = wlanTxPwrMgr_ApplyConstraintsToBSS(pMac, bssIdx);
      answer = wlanTxPwrMgr_ReturnTxMgmtPwr(pMac, bssIdx);
    }
  }
  palFreeCommandBuff(msg);
  halMsg_sendsetTxPowerLimitRsp(pMac, answer, status);
  return status;
}

uint32_t halMsg_setTxPowerLimitPerBand(tHalMacContext* pMac, void* msg, uint32_t len) {
  const auto* m = static_cast<const uint8_t*>(msg);
  uint32_t status = 5;
  int8_t dBm = 0;
  if (len >= kSetMaxPerBandLen) {
    const uint32_t band = hal_bytes::ld32(m + 8);
    dBm = static_cast<int8_t>(m[12]);
    if (band == 1) {
      HAL_LOG(pMac, 3, "Setting power for 2.4 GHz band !");
    } else if (band == 2) {
      HAL_LOG(pMac, 3, "Setting power for 5.0 GHz band !");
    } else {
      HAL_LOG(pMac, 2, "ERROR - Invalid band info !");
    }
    status = 6;
    if (band == 1 || band == 2) {
      wlanTxPwrMgr_SetConstraintGlobal(pMac, band == 1 ? kGlobal24GHz : kGlobal5GHz, dBm);
      status = wlanTxPwrMgr_ApplyConstraintsToAll(pMac);
    }
  }
  palFreeCommandBuff(msg);
  halMsg_sendsetTxPowerLimitPerBandRsp(pMac, dBm, status);
  return status;
}
