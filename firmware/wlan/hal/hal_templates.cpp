// Beacon and probe-response templates and the beacon parameters of a BSS.
#include "hal_templates.h"

#include <cstring>

#include "hal_context.h"
#include "hal_fw.h"
#include "hal_internal.h"
#include "hal_life.h"
#include "hal_msg.h"
#include "hal_named_only.h"
#include "hal_mtu.h"
#include "hal_table.h"
#include "hal_tpe.h"
#include "hal_callees.h"
#include "slm_links.h"
#include "wlan_pal.h"

using hal_bytes::ld16;
using hal_bytes::ld32;
using hal_bytes::st16;
using hal_bytes::st32;

tHalTemplates halTemplates;

namespace {

uint32_t send_status(tHalMacContext* pMac, uint16_t type, uint32_t status, const char* name) {
  void* mem = nullptr;
  if (palAllocateCommandBuff(&mem, 12) != PAL_STATUS_SUCCESS || !mem) {
    HAL_LOG(pMac, 2, "Memory Allocation Failed!");
    return 5;
  }
  auto* m = static_cast<uint8_t*>(mem);
  std::memset(m, 0, 12);
  st16(m, type);
  st32(m + 4, 12);
  st32(m + 8, status);
  if (halSendUmacMsg(pMac, m, 12) != 0) {
    HAL_LOG(pMac, 2, "%s send Failed", name);
    palFreeCommandBuff(m);
    return 5;
  }
  return 0;
}

// A beacon-template change for the AP beacon scheduler: started, and always ended.
void protection_mask(uint32_t value) {
  if (ApBeacon_SetProtectionMask) ApBeacon_SetProtectionMask(value, 1);
}

uint32_t send_beacon(tHalMacContext* pMac, const uint8_t* m, uint32_t len) {
  if (len < HAL_SEND_BEACON_LEN) {
    HAL_LOG(pMac, 2, "Incorrect message length %d", len);
    return 5;
  }
  const uint32_t length = ld32(m + 12);
  const uint8_t* bssid = m + 396;
  const uint32_t tim = ld32(m + 402);
  const uint16_t p2p = ld16(m + 406);
  // The beacon and its element offsets must lie inside the frame field.
  if (length > HAL_BEACON_MAX || tim >= length || (p2p != 0 && p2p >= length)) {
    HAL_LOG(pMac, 2, "Invalid beacon length %d TIM offset %d P2P offset %d", length, tim, p2p);
    return 5;
  }
  uint8_t bssIdx = HAL_NUM_BSSID;
  if (halTable_FindBssidByAddr(pMac, bssid, &bssIdx) != 0 || bssIdx >= HAL_NUM_BSSID) {
    HAL_LOG(pMac, 2, "Unable to find a matching BSS Index for BSSID %x:%x:%x:%x:%x:%x\n", bssid[0], bssid[1],
            bssid[2], bssid[3], bssid[4], bssid[5]);
    return 5;
  }
  if (halTpe_UpdateBeacon(pMac, m + 16, bssIdx, length) != 0) {
    HAL_LOG(pMac, 2, "Failed to write beacon template for BSSID %x:%x:%x:%x:%x:%x/BSS Index %d\n", bssid[0],
            bssid[1], bssid[2], bssid[3], bssid[4], bssid[5], bssIdx);
    return 5;
  }
  halTemplates.timOffset[bssIdx] = static_cast<uint16_t>(tim + 20);
  halTemplates.p2pOffset[bssIdx] = p2p ? static_cast<uint16_t>(p2p + 20) : 0;
  if (Common_UpdateBeacon) Common_UpdateBeacon(bssIdx);
  return 0;
}

uint8_t oper_byte(tHalMacContext* pMac, uint8_t bssIdx) {
  uint32_t flags = 0;
  halTable_GetBssOperFlagsWord(pMac, bssIdx, &flags);
  return static_cast<uint8_t>(flags);
}
void set_oper_bit(tHalMacContext* pMac, uint8_t bssIdx, uint32_t bit, bool on) {
  uint32_t flags = 0;
  halTable_GetBssOperFlagsWord(pMac, bssIdx, &flags);
  flags = on ? flags | 1u << bit : flags & ~(1u << bit);
  halTable_SetBssOperFlags(pMac, flags, bssIdx);
}

uint32_t update_beacon(tHalMacContext* pMac, const uint8_t* m, uint32_t len) {
  if (len < HAL_UPDATE_BEACON_LEN) {
    HAL_LOG(pMac, 2, "Incorrect message length %d", len);
    return 5;
  }
  const uint8_t bssIdx = m[8];
  const uint16_t bitmap = ld16(m + 20);
  HAL_LOG(pMac, 3, " pBeaconParams->paramChangeBitmap = %x\n", bitmap);
  if (!(bitmap & 0x7ff)) return 5;
  const uint32_t valid = halTable_IsBssValid(pMac, bssIdx);
  if (valid != 0) {
    HAL_LOG(pMac, 2, "Invalid BSSindex %d\n", bssIdx);
    return valid;
  }
  if (bitmap & 0x001) {
    const uint16_t interval = ld16(m + 11);
    protection_mask(0);
    if (ApBeacon_StopPreBeaconTmr) ApBeacon_StopPreBeaconTmr(bssIdx);
    halTable_SetBeaconIntervalForBss(pMac, bssIdx, interval);
    const uint32_t r = halTpe_EnableBeacon(pMac, interval);
    if (r != 0) {
      HAL_LOG(pMac, 2, "halTpe_EnableBeacon failed");
      protection_mask(1);
      return r;
    }
    if (mcc_ChangeSelfBeaconInterval) mcc_ChangeSelfBeaconInterval(static_cast<uint32_t>(interval) * 1024);
    if (ApBeacon_ReprogramBeaconTimer) ApBeacon_ReprogramBeaconTimer();
    if (ApBeacon_StartPreBeaconTmr) ApBeacon_StartPreBeaconTmr();
    protection_mask(1);
  }
  if (bitmap & 0x010) {
    const uint8_t coex = m[14] & 1;
    HAL_LOG(pMac, 3, "BcnParmUpdated: 11B Coexist changed to %d\n", coex);
    set_oper_bit(pMac, bssIdx, 2, coex);
    halTpe_Set11bCoexistTiming(pMac, bssIdx, coex);
    uint16_t channel = 0, cb = 0;
    halTable_GetBssTimingPair(pMac, bssIdx, &channel, &cb);
    uint8_t flag = 0;
    for (uint8_t b = 0; b < HAL_NUM_BSSID; ++b) {
      uint16_t ch = 0, c2 = 0;
      if (halTable_IsBssValid(pMac, b) == 0 && halTable_GetBssTimingPair(pMac, b, &ch, &c2) == 0 && ch == channel &&
          (oper_byte(pMac, b) & 0x04))
        flag = 1;
    }
    const uint32_t r = halFW_UpdateCoexistparams(pMac, flag, static_cast<uint8_t>(channel));
    if (r != 0) {
      HAL_LOG(pMac, 2, "halFW_UpdateCoexistparams() failed \n");
      return r;
    }
  }
  if (bitmap & 0x040) set_oper_bit(pMac, bssIdx, 3, m[16] & 1);
  if (bitmap & 0x020) set_oper_bit(pMac, bssIdx, 1, m[15] & 1);
  if (bitmap & 0x080) set_oper_bit(pMac, bssIdx, 4, m[17] & 1);
  if (bitmap & 0x100) {
    uint8_t* c = halTemplates.staCount;
    if (m[19] != 0) {
      if (c[0]) --c[0];
      ++c[1];
    } else {
      if (c[1]) --c[1];
      ++c[0];
    }
    HAL_LOG(pMac, 3, "updating BSS config at MTU/TPE not implemented yet\n");
  }
  if (bitmap & 0x002) {
    set_oper_bit(pMac, bssIdx, 0, m[9] & 1);
    for (uint8_t sta = 0; sta < HAL_NUM_STA; ++sta) {
      uint8_t type = 0;
      if (halTable_GetStaType(pMac, sta, &type) != 0 || type != 0) halMacRaInitStaByIdx(pMac, sta);
    }
  }
  if (bitmap & 0x004) {
    const bool shortSlot = m[10] & 1;
    if (shortSlot != ((oper_byte(pMac, bssIdx) >> 6) & 1)) {
      HAL_LOG(pMac, 3, "short slot changed %d", shortSlot);
      set_oper_bit(pMac, bssIdx, 6, shortSlot);
      halMTU_update11gSlotTimingParams(pMac, halMTU_getMode(pMac, bssIdx), bssIdx);
    }
  }
  if (bitmap & 0x1f6) halMacRaSendBssParam(pMac, bssIdx);
  return 0;
}

uint32_t probe_template(tHalMacContext* pMac, const uint8_t* m, uint32_t len) {
  if (len < HAL_PROBE_RSP_TEMPLATE_LEN) {
    HAL_LOG(pMac, 2, "Incorrect message length %d", len);
    return 5;
  }
  const uint32_t length = ld32(m + 392);
  if (length > HAL_PROBE_RSP_TEMPLATE_MAX) {
    HAL_LOG(pMac, 2, "Invalid probe response template length %d", length);
    return 5;
  }
  // The elements follow the 24-byte header and 12 fixed bytes; the search stays
  // inside the template.
  const uint32_t fixed = 36;
  uint32_t found = 0;
  const uint32_t status = halFW_FindIe(pMac, m + 8 + fixed, length > fixed ? length - fixed : 0, &found);
  if (status != 0) return status;
  const uint8_t* bssid = m + 428;
  uint8_t bssIdx = HAL_NUM_BSSID;
  if (halTable_FindBssidByAddr(pMac, bssid, &bssIdx) != 0 || bssIdx >= HAL_NUM_BSSID) {
    HAL_LOG(pMac, 2, "Unable to find a matching BSS Index for BSSID %x:%x:%x:%x:%x:%x\n", bssid[0], bssid[1],
            bssid[2], bssid[3], bssid[4], bssid[5]);
    bssIdx = HAL_NUM_BSSID;
  } else {
    uint8_t self = 0;
    halTable_GetBssSelfStaIdxForBss(pMac, bssIdx, &self);
    if (halFW_WriteProbeRspToMemory(pMac, m + 8, bssIdx, self, length) != 0)
      HAL_LOG(pMac, 2, "Failed to write the probe response template of BSS %d", bssIdx);
  }
  halFW_SetProbeRspTemplateInfo(pMac, bssIdx, m + 396, found);
  return 0;
}

}  // namespace

void halFW_SetProbeRspTemplateInfo(tHalMacContext*, uint8_t bssIdx, const uint8_t* bitmap, uint32_t found) {
  tHalProbeRspInfo info;
  std::memcpy(info.bitmap, bitmap, sizeof info.bitmap);
  info.found = found;
  halTemplates.probeRspGlobal = info;
  if (bssIdx < HAL_NUM_BSSID) halTemplates.probeRsp[bssIdx] = info;
}

uint32_t halMsg_SendBeaconRsp(tHalMacContext* pMac, uint32_t status) {
  return send_status(pMac, 64, status, "WLAN_HAL_SEND_BEACON_RSP");
}
uint32_t halMsg_UpdateBeaconRsp(tHalMacContext* pMac, uint32_t status) {
  return send_status(pMac, 62, status, "WLAN_HAL_UPDATE_BEACON_RSP");
}
uint32_t halMsg_UpdateProbeRspTemplateRsp(tHalMacContext* pMac, uint32_t status) {
  return send_status(pMac, 69, status, "WLAN_HAL_UPDATE_PROBE_RSP_TEMPLATE_RSP");
}

uint32_t halMsg_SendBeaconParam(tHalMacContext* pMac, void* msg, uint32_t len) {
  protection_mask(0);
  const uint32_t status = send_beacon(pMac, static_cast<uint8_t*>(msg), len);
  protection_mask(1);
  palFreeCommandBuff(msg);
  halMsg_SendBeaconRsp(pMac, status);
  return 0;
}

uint32_t halMsg_updateBeaconParam(tHalMacContext* pMac, void* msg, uint32_t len) {
  const uint32_t status = update_beacon(pMac, static_cast<uint8_t*>(msg), len);
  palFreeCommandBuff(msg);
  halMsg_UpdateBeaconRsp(pMac, status);
  return 0;
}

uint32_t halMsg_UpdateProbeRspTemplate(tHalMacContext* pMac, void* msg, uint32_t len) {
  const uint32_t status = probe_template(pMac, static_cast<uint8_t*>(msg), len);
  halMsg_UpdateProbeRspTemplateRsp(pMac, status);
  palFreeCommandBuff(msg);
  return 0;
}
