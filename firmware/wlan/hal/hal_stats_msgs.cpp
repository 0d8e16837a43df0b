// The statistics requests: GET_STATS assembles the blocks its mask selects with the
// station's RSSI, link capacity and SNR; TSM_STATS reports one TID's transmit delay
// histogram and uplink counts.
#include <cstring>

#include "hal_bmu.h"
#include "hal_context.h"
#include "hal_feat_caps.h"
#include "hal_internal.h"
#include "hal_ps_offload.h"
#include "hal_msg.h"
#include "hal_mtu.h"
#include "hal_ra_adapt.h"
#include "hal_stats.h"
#include "hal_table.h"
#include "hal_tpe.h"
#include "hal_util.h"
#include "hal_mem_map.h"
#include "hal_ps.h"
#include "hal_callees.h"
#include "slm_links.h"
#include "wlan_pal.h"
#include "wmi_links.h"

using hal_bytes::ld16;
using hal_bytes::ld32;
using hal_bytes::st16;
using hal_bytes::st32;

namespace {

constexpr uint32_t kHeader = 24, kTrailer = 12;
constexpr uint32_t kRaBytes = 92, kBkoffRecord = 20;

bool wmi_active() { return WLANWMI_ShouldSendHalRsp && WLANWMI_ShouldSendHalRsp() == 0; }

// Fills a zeroed response; `valid` is 0 for a request the HAL refuses (status 5, no blocks).
void build(tHalMacContext* pMac, uint8_t* m, uint32_t staIdx, uint32_t mask, uint32_t valid) {
  const uint32_t blocks = halStats_BlockBytes(mask);
  st32(m + 12, staIdx);
  st32(m + 16, mask);
  st16(m + 20, WLAN_HAL_GET_STATS_RSP);
  st16(m + 22, static_cast<uint16_t>(blocks + 28));
  if (!valid) {
    st32(m + 8, 5);
    return;
  }
  const uint8_t psState = halPS_GetPsState(pMac);
  if (psState == 1 || psState == 2) {
    HAL_LOG(pMac, 2, "Return error status if the device is in IMPS\n");
    st32(m + 8, 5);
    return;
  }
  const uint8_t sta = static_cast<uint8_t>(staIdx);
  uint8_t area[HAL_STATS_TPE_AREA_MAX] = {};
  const uint32_t areaLen = halTpeGeometry.stats <= sizeof area ? halTpeGeometry.stats : sizeof area;
  if (areaLen < kRaBytes + 8 * kBkoffRecord || halTpe_ReadStaStats(pMac, sta, area) != 0) {
    HAL_LOG(pMac, 2, "halReadDeviceMemory Failed Return error status \n");
    st32(m + 8, 5);
    return;
  }
  halStats_TrackOverflows(pMac, sta, area);
  uint8_t* p = m + kHeader;
  if (mask & 0x01) {
    halStats_FillPerStaTxStats(pMac, p, area, sta);
    p += HAL_STATS_TX_BLOCK;
  }
  if (mask & 0x02) {
    halStats_FillGlobalRxStats(pMac, p, sta);
    p += HAL_STATS_GLOBAL_RX_BLOCK;
  }
  if (mask & 0x04) {
    __halMacHandlePEGlobalClassBStatsReq(pMac, p, sta);
    p += HAL_STATS_CLASS_B_BLOCK;
  }
  if (mask & 0x08) {
    halStats_FillPerStaRxStats(pMac, p, area, sta);
    p += HAL_STATS_RX_BLOCK;
  }
  if (mask & 0x20) {
    halStats_FillPerStaAggrStats(pMac, p, area, sta);
    p += HAL_STATS_AGGR_BLOCK;
  }
  st32(p + 4, ra_GetStaStats ? ra_GetStaStats(sta, 0) : 0);
  st32(p + 8, CommonUtility_getSNR ? CommonUtility_getSNR(sta) : 0);
}

}  // namespace

uint32_t halStats_BlockBytes(uint32_t mask) {
  return (mask & 0x01 ? HAL_STATS_TX_BLOCK : 0) + (mask & 0x02 ? HAL_STATS_GLOBAL_RX_BLOCK : 0) +
         (mask & 0x04 ? HAL_STATS_CLASS_B_BLOCK : 0) + (mask & 0x08 ? HAL_STATS_RX_BLOCK : 0) +
         (mask & 0x20 ? HAL_STATS_AGGR_BLOCK : 0);
}

uint32_t halMsg_SendGetStatsRsp(tHalMacContext* pMac, uint8_t* rsp, uint32_t length, uint32_t staIdx) {
  if (wmi_active()) {
    // The event's counters are words of the transmit block, which sits right after the
    // header when the mask selected it; without it only the header is handed over, so
    // that no other block's words pass for transmit counters.
    uint8_t bss = 2;
    halTable_GetBssIndexForSta(pMac, &bss, static_cast<uint8_t>(staIdx));
    const bool tx_block = length >= kHeader && (ld32(rsp + 16) & 0x01) != 0;
    if (WLANWMI_SendUpdateStatsEvent)
      WLANWMI_SendUpdateStatsEvent(pMac, rsp, tx_block ? length : kHeader, staIdx, bss, 0, 0);
    palFreeCommandBuff(rsp);
    return 0;
  }
  const uint32_t r = halSendUmacMsg(pMac, rsp, length);
  if (r != 0) {
    HAL_LOG(pMac, 2, "WLAN_HAL_GET_STATS_RSP send Failed");
    palFreeCommandBuff(rsp);
  }
  return r;
}

uint32_t halMsg_GetStatsRsp(tHalMacContext* pMac, uint32_t staIdx, uint32_t mask, uint32_t rssi, uint32_t valid) {
  const uint32_t len = kHeader + halStats_BlockBytes(mask) + kTrailer;
  uint8_t* m = halUtil_NewHostMsg(pMac, WLAN_HAL_GET_STATS_RSP, len);
  if (!m) return 28;
  build(pMac, m, staIdx, mask, valid);
  st32(m + len - kTrailer, rssi);
  return halMsg_SendGetStatsRsp(pMac, m, len, staIdx);
}

uint32_t halMsg_FormGetStatsRsp(tHalMacContext* pMac, uint32_t staIdx, uint32_t mask, uint32_t valid,
                                tHalStatsRspHolder** holder) {
  *holder = nullptr;
  void* mem = nullptr;
  if (palAllocateMemory(&mem, sizeof(tHalStatsRspHolder)) != PAL_STATUS_SUCCESS || !mem) return 28;
  const uint32_t len = kHeader + halStats_BlockBytes(mask) + kTrailer;
  uint8_t* m = halUtil_NewHostMsg(pMac, WLAN_HAL_GET_STATS_RSP, len);
  if (!m) {
    palFreeMemory(mem);
    return 28;
  }
  build(pMac, m, staIdx, mask, valid);
  auto* h = static_cast<tHalStatsRspHolder*>(mem);
  *h = {m, len, m + len - kTrailer};
  *holder = h;
  return 0;
}

uint32_t halMsg_GetStatsReq(tHalMacContext* pMac, void* msg, uint32_t len) {
  const auto* m = static_cast<const uint8_t*>(msg);
  // A short request or a station past the tables answers 5 with zero blocks: the
  // index selects the TPE statistics slot and the shadow records.
  const bool whole = len >= HAL_GET_STATS_REQ_LEN;
  const uint32_t staIdx = whole ? ld32(m + 8) : 0, mask = whole ? ld32(m + 12) : 0;
  const uint32_t valid = whole && staIdx < pMac->hal.staTableSize && staIdx < HAL_NUM_STA;
  if (!valid) HAL_LOG(pMac, 2, "GET_STATS_REQ of %d bytes for station %d refused", len, staIdx);
  if (halUtil_IsPowerSaveActive(pMac) == 0 && halMsg_GetHostWlanFeatCaps(8) == 0) {
    const uint32_t r = halMsg_GetStatsRsp(pMac, staIdx, mask, 0, valid);
    palFreeCommandBuff(msg);
    return r;
  }
  tHalStatsRspHolder* holder = nullptr;
  const uint32_t r = halMsg_FormGetStatsRsp(pMac, staIdx, mask, valid, &holder);
  if (r != 0) {
    HAL_LOG(pMac, 2, "Could not form GET_STATS_RSP\n");
    palFreeCommandBuff(msg);
    return r;
  }
  return halPS_GetRssi(pMac, msg, len, static_cast<uint8_t>(staIdx), mask, 0, holder);
}

uint32_t halMsg_GetTSMStatsRsp(tHalMacContext* pMac, void* msg, uint32_t len) {
  const auto* q = static_cast<const uint8_t*>(msg);
  uint8_t* m = halUtil_NewHostMsg(pMac, WLAN_HAL_TSM_STATS_RSP, HAL_TSM_STATS_RSP_LEN);
  if (!m) {
    palFreeCommandBuff(msg);
    return 28;
  }
  uint32_t status = 0;
  const uint8_t tid = len >= HAL_TSM_STATS_REQ_LEN ? q[8] : 0;
  if (len < HAL_TSM_STATS_REQ_LEN || tid > 15) {
    HAL_LOG(pMac, 2, "TSM_STATS_REQ of %d bytes for TID %d refused", len, tid);
    status = 5;
  } else if (halBmu_GetTSMStats(pMac, tid, m + 8) != 0) {
    HAL_LOG(pMac, 2, "halBmu_GetTSMStats failed!!!\n");
    status = 5;
  } else {
    uint8_t bss = 0, sta = 0;
    if (halTable_FindBssidByAddr(pMac, q + 9, &bss) != 0 || halTable_FindStaInBss(pMac, bss, &sta) != 0) {
      HAL_LOG(pMac, 2, "halTable_FindStaInBss failed Invalid Bss Index!!!\n");
      status = 5;
    } else {
      uint8_t area[HAL_STATS_TPE_AREA_MAX] = {};
      // TIDs 0 and 3 best effort, 1 and 2 background, 4 and 5 video, 6 to 15 voice.
      static const uint8_t kAc[8] = {0, 1, 1, 0, 2, 2, 3, 3};
      const uint32_t ac = tid < 8 ? kAc[tid] : 3;
      const uint32_t bkoff = __halMTU_ac2BkoffIndex(pMac, ac);
      if (halTpe_ReadStaStats(pMac, sta, area) != 0) {
        HAL_LOG(pMac, 2, "halReadDeviceMemory Failed Return error status \n");
        status = 5;
      } else if (bkoff >= 8) {
        HAL_LOG(pMac, 2, "Invalid bkOffIdx!!!\n");
        status = 5;
      } else {
        const uint8_t* rec = area + kRaBytes + kBkoffRecord * bkoff;
        const uint16_t count = ld16(rec), loss = ld16(rec + 6);
        HAL_LOG(pMac, 4, "UplinkPktCount =%d UplinkPktLoss=%d\n", count, loss);
        st16(m + 26, loss);
        st16(m + 28, count);
      }
    }
  }
  st32(m + 8, status);
  m[30] = m[31] = m[32] = 0;
  palFreeCommandBuff(msg);
  const uint32_t r = halSendUmacMsg(pMac, m, HAL_TSM_STATS_RSP_LEN);
  if (r != 0) {
    HAL_LOG(pMac, 2, "WLAN_HAL_TSM_STATS_RSP send Failed");
    palFreeCommandBuff(m);
  }
  return r;
}
