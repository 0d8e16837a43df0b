// What runs once the link manager answered its initialisation: the
// configuration-download completion, the start event with the WMM defaults, and
// the completion of a channel change.
#include <cstring>

#include "hal_cfg.h"
#include "hal_context.h"
#include "hal_core.h"
#include "hal_fw.h"
#include "hal_start_event.h"
#include "hal_internal.h"
#include "hal_life.h"
#include "hal_life_internal.h"
#include "hal_mem_map.h"
#include "hal_rate_table.h"
#include "hal_slm_if.h"
#include "hal_tpe.h"
#include "hal_callees.h"

using hal_bytes::ld16;

namespace {

// Number of significant bits of a contention window, at most 15.
uint8_t cw_exponent(uint32_t cw) {
  uint8_t n = 0;
  while (cw) {
    ++n;
    cw >>= 1;
  }
  return n > 15 ? 15 : n;
}

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

constexpr uint32_t kAcProfile[4] = {WNI_CFG_EDCA_PROFILE_BE, WNI_CFG_EDCA_PROFILE_BK, WNI_CFG_EDCA_PROFILE_VI,
                                    WNI_CFG_EDCA_PROFILE_VO};

}  // namespace

uint32_t halInitWmParam(tHalMacContext* pMac) {
  std::memset(pMac->hal.edca, 0, sizeof pMac->hal.edca);
  uint32_t mode = halMTU_getMode(pMac, 2);
  uint32_t set = mode == 1 ? 7 : (mode == 2 || mode == 3) ? 12 : 2;
  uint8_t minExp[4], maxExp[4];
  for (uint32_t ac = 0; ac < 4; ++ac) {
    const uint8_t* p = halCfg_Field(pMac, kAcProfile[ac]);
    minExp[ac] = cw_exponent(be16(p + set));
    maxExp[ac] = cw_exponent(be16(p + set + 2));
    pMac->hal.edca[ac].aciAifsn = static_cast<uint8_t>((p[0] & 1) << 3 | p[1] << 4);
    pMac->hal.edca[ac].cw = static_cast<uint8_t>(minExp[ac] << 4 | maxExp[ac]);
    pMac->hal.edca[ac].txop = p[set + 4];
  }
  uint8_t request[68] = {};
  uint16_t txop[8] = {};
  for (uint32_t i = 0; i < 4; ++i) txop[4 + i] = static_cast<uint16_t>(pMac->hal.edca[3 - i].txop * 32);
  if (halTpe_UpdateEdcaTxOp(pMac, txop, request + 44) != 0) {
    HAL_LOG(pMac, 2, "halTpe_UpdateEdcaTxOp() failed \n");
    return 5;
  }
  if (halMsg_updateRetryLimit(pMac) != 0) {
    HAL_LOG(pMac, 2, "halMsg_updateRetryLimit() failed \n");
    return 5;
  }
  for (uint32_t ac = 0; ac < 4; ++ac) halMTU_updateCW(pMac, ac, minExp[ac], maxExp[ac], request + 4 + 4 * (7 - ac), 2);
  halMTU_updateAIFS(pMac, pMac->hal.edca, request + 36, 2);
  request[0] = 1;
  request[1] = 1;
  request[2] = 0;
  request[3] = 0;
  if (halFW_UpdateEDCAparams(pMac, request) != 0) {
    HAL_LOG(pMac, 2, "halFW_UpdateEDCAparams() failed \n");
    return 5;
  }
  return 0;
}

uint32_t halProcessStartEvent(tHalMacContext* pMac) {
  if (halInitWmParam(pMac) != 0) {
    HAL_LOG(pMac, 2, "Failed at halInitWmParam() \n");
    return 1;
  }
  if (halTpe_SetCtrlUpperField(pMac, halCfg_Value(pMac, WNI_CFG_RTS_THRESHOLD)) != 0) return 1;
  const bool production = pMac->gDriverType != 1;
  if (production) halAdu_ResetUmaIdx(pMac);
  pMac->hal.protectionCount[0] = pMac->hal.protectionCount[1] = 0;
  if (production) {
    uint32_t proximity = halCfg_Value(pMac, WNI_CFG_PROXIMITY), density = halCfg_Value(pMac, WNI_CFG_NETWORK_DENSITY);
    uint32_t on = proximity == 0;
    HAL_LOG(pMac, 4, "nwDensity=%d, proximity=%d, densityOn=%d \n", density, proximity, on);
    if (halPhySetNwDensity(pMac, on, density, density) != 0) halLog(pMac, HAL_LOG_FATAL, "halPhySetNwDensity() failed\n");
    if (halRxp_addBroadcastEntry(pMac) != 0) {
      HAL_LOG(pMac, 2, "Failed at halRxp_addBroadcastEntry() \n");
      return 1;
    }
  }
  if (halIntChipEnable(pMac) != 0) halLog(pMac, HAL_LOG_FATAL, "halIntChipEnable failed\n");
  pMac->hal.thermalLevel = pMac->hal.thermalWord = 0;
  std::memset(pMac->hal.thermalBackups, 0, sizeof pMac->hal.thermalBackups);
  return 0;
}

uint32_t halProcessCfgDownloadComplete(tHalMacContext* pMac) {
  pMac->hal.cfgDownloadByte = 0;
  pMac->hal.timing[0] = pMac->hal.timing[1] = halCfg_Value(pMac, WNI_CFG_BEACON_TIMING) * 100;
  pMac->hal.timing[2] = 3000;
  if (pMac->gDriverType != 1) {
    pMac->hphy.calEnable = halCfg_Value(pMac, WNI_CFG_CAL_CONTROL) == 0;
    HAL_LOG(pMac, 4, "WNI_CFG_CAL_CONTROL %d (0-on/1-off)\n", halCfg_Value(pMac, WNI_CFG_CAL_CONTROL));
  }
  uint32_t li = halCfg_Value(pMac, WNI_CFG_LISTEN_INTERVAL);
  if (li != 0) pMac->hal.timing[2] = li * 6000 / 10;
  pMac->hal.cfgDownloadByte2 = 0;
  pMac->hal.timingCleared[0] = pMac->hal.timingCleared[1] = 0;
  return halProcessStartEvent(pMac);
}

void halChannelChangeComplete(tHalMacContext* pMac, uint32_t status) {
  tHalChannelRequest& r = pMac->hphy.chanReq;
  auto* cb = r.callback;
  // Each accepted change completes once, with the PHY's failure if it had one.
  r.callback = nullptr;
  if (status == 0) status = r.phyStatus;
  r.phyStatus = 0;
  if (cb) cb(pMac, r.context, status, r.argument);
}

uint32_t halGetDefaultAndMulticastRates(tHalMacContext* pMac, uint32_t band, uint16_t* defaultRate,
                                        uint16_t* multicastRate) {
  const bool b1 = band == 1;
  const uint32_t mcastCfg = halCfg_Value(pMac, b1 ? 23 : 24), defCfg = halCfg_Value(pMac, b1 ? 25 : 26);
  const uint16_t fallback = b1 ? 0 : 8;
  uint32_t idx = halRate_GetTpeRateIdx(pMac, mcastCfg);
  if (idx == 274) {
    HAL_LOG(pMac, 2, "Default Mcast rate CFG is invalid rate %d !! Override to index %d. \n", mcastCfg, fallback);
    idx = fallback;
  }
  *multicastRate = static_cast<uint16_t>(idx);
  idx = halRate_GetTpeRateIdx(pMac, defCfg);
  if (idx == 274) {
    HAL_LOG(pMac, 2, "Default rate CFG is invalid rate %d !! Override to index %d. \n", defCfg, fallback);
    idx = fallback;
  }
  *defaultRate = static_cast<uint16_t>(idx);
  return 0;
}

uint32_t halSetMcastRateCfg(tHalMacContext* pMac, uint32_t band, uint32_t rate) {
  const uint8_t rec[12] = {static_cast<uint8_t>(band == 1 ? 23 : 24), 0, 4, 0, 0, 0, 0, 0,
                           static_cast<uint8_t>(rate), static_cast<uint8_t>(rate >> 8),
                           static_cast<uint8_t>(rate >> 16), static_cast<uint8_t>(rate >> 24)};
  wlan_hal_cfg_update(pMac, sizeof rec, rec);
  return 0;
}

uint32_t hal_HandleDeauthDisassocRspAckStatus(tHalMacContext* pMac, uint32_t ackStatus) {
  HAL_LOG(pMac, 2, "Received hal_HandleDeauthDisassocRspAckStatus");
  if (ackStatus != 0) HAL_LOG(pMac, 2, "DeAuth DisAssoc status ack failed and status is %d", ackStatus);
  tHalGroup& h = pMac->hal;
  if (h.deauthDeletePending) {
    hal_life::cancel_del_sta_timer(pMac);
    uint8_t sta = h.deauthStaIdx;
    uint32_t r = halMsg_DelStaHelper(pMac, &sta);
    h.deauthDeletePending = 0;
    h.deauthWaiting = 0;
    if (r != 0) HAL_LOG(pMac, 2, "halMsg_DelStaHelper failed for station id %d", h.deauthStaIdx);
    halMsg_SendDelStaRsp(pMac, r, h.deauthStaIdx);
    halMsg_LbpDelSta(pMac, h.deauthStaIdx);
    h.deauthStaIdx = 0;
  } else if (h.deauthWaiting) {
    h.deauthWaiting = 0;
    HAL_LOG(pMac, 2, "Received DeAuthDisAssoc Ind before delSta Req");
  } else {
    HAL_LOG(pMac, 2, "Invalid DeAuthDisAssoc Indication received");
  }
  return ackStatus != 0 ? 5 : 0;
}

uint32_t halConfigListenMode(tHalMacContext*) { return 0; }

void halThermalMitigationClearSta(tHalMacContext* pMac, uint8_t staIdx) {
  if (staIdx >= 16) return;
  uint8_t* backup = pMac->hal.thermalBackups + 12 * staIdx;
  if (hal_bytes::ld32(backup) == 0) return;
  uint32_t& mask = pMac->hal.ampduReasonMask[staIdx];
  mask &= ~(1u << 3);
  if (mask == 0) {
    // Clear the A-MPDU field (bits 6-24 of the descriptor's word at byte 20).
    const uint32_t word = halMemMap_Get(pMac, MEMMAP_TPE_STA) + staIdx * halTpeGeometry.block + 20;
    uint32_t v = 0;
    if (halReadDeviceMemory(word, &v, 4) == 0) {
      v &= ~(0x7FFFFu << 6);
      halWriteDeviceMemory(word, &v, 4);
    }
  }
  std::memset(backup, 0, 12);
}
