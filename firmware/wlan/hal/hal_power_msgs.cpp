// Power parameters, thermal mitigation and the small host indications. Each request is
// checked to hold the fields it carries before one is read; a short one answers 5
// (the indications, which have no answer, log it).
#include "hal_power_msgs.h"

#include <cstring>

#include "hal_context.h"
#include "hal_core.h"
#include "hal_internal.h"
#include "hal_mem_map.h"
#include "hal_msg.h"
#include "hal_ps.h"
#include "hal_named_only.h"
#include "hal_ra_sta.h"
#include "hal_ps_offload.h"
#include "hal_table.h"
#include "hal_util.h"
#include "hal_tpe.h"
#include "hal_callees.h"
#include "wlan_pal.h"
#include "wlan_txpwr_mgr.h"
#include "wmi_links.h"

using hal_bytes::ld16;
using hal_bytes::ld32;
using hal_bytes::st16;
using hal_bytes::st32;

// Zero at start-up, as any C++ global. halMsg_SetPowerParams fills the request-wide fields and the
// bytes of the BSSs valid at that moment, so the slot of an invalid BSS keeps what it held before.
tHalPowerParams gHalPowerParams;

namespace {

// Transmit power caps in dBm, indexed by thermal level: level 2 gives 13. Slot 0 is a placeholder,
// because thermal() clears the cap at level 0 instead of looking one up.
constexpr int8_t kThermalCap[5] = {0, 17, 13, 10, 7};
constexpr uint32_t kAmpduField = 0x7FFFFu << 6;  // bits 6-24 of the descriptor's word at 20

// Builds the 12-byte answer: type at 0, length at 4, status at 8. Returns 28 when no buffer is
// available. After a failed send the buffer is still this function's to free, and the send's own
// error goes back to the caller.
uint32_t send_status(tHalMacContext* pMac, uint16_t type, uint32_t status, const char* failed) {
  uint8_t* m = halUtil_NewBuffer(pMac, 12);
  if (!m) return 28;
  st16(m, type);
  st32(m + 4, 12);
  st32(m + 8, status);
  const uint32_t r = halSendUmacMsg(pMac, m, 12);
  if (r != 0) {
    HAL_LOG(pMac, 2, "%s", failed);
    palFreeCommandBuff(m);
  }
  return r;
}

// The hook's presence is tested before the call, so without it WMI counts as inactive and the host
// gets its HAL answers. A result of 0 from the hook means those answers are withheld.
bool wmi_active() { return WLANWMI_ShouldSendHalRsp && WLANWMI_ShouldSendHalRsp() == 0; }

// The range test runs first, so the table is not asked about an index past its end. The table
// reports a valid BSS as 0, hence the comparison.
bool bss_valid(tHalMacContext* pMac, uint8_t b) { return b < HAL_NUM_BSSID && halTable_IsBssValid(pMac, b) == 0; }

// The BSS of an interface address: its BSSID, or the address of its self station (a
// station interface's own address is not its BSSID).
uint32_t bss_of_iface(tHalMacContext* pMac, const uint8_t* mac, uint8_t* bssIdx) {
  // A BSSID match wins; the walk over self stations below is the fallback, and 13 means neither
  // search found the address.
  if (halTable_FindBssidByAddr(pMac, mac, bssIdx) == 0) return 0;
  for (uint8_t b = 0; b < HAL_NUM_BSSID; ++b) {
    uint8_t self = 0, own[6] = {};
    // A BSS that is invalid, has no self station or whose station address cannot be read is passed
    // over, and the search goes on. The comparison therefore sees an address that was really read,
    // not the zeros own starts with.
    if (!bss_valid(pMac, b) || halTable_GetBssSelfStaIdxForBss(pMac, b, &self) != 0 ||
        halTable_GetStaMac(pMac, self, own) != 0)
      continue;
    if (std::memcmp(own, mac, 6) == 0) {
      *bssIdx = b;
      return 0;
    }
  }
  return 13;
}

// Common body of the start and stop indications. It owns msg and frees it on each return. The 15
// bytes it needs are the 8-byte header, one byte at 8 and the interface address at 9 to 14.
uint32_t dhcp(tHalMacContext* pMac, void* msg, uint32_t len, uint16_t id, const char* failed) {
  const auto* q = static_cast<const uint8_t*>(msg);
  if (len < HAL_DHCP_IND_LEN) {
    HAL_LOG(pMac, 2, "DHCP indication of %d bytes refused", len);
    palFreeCommandBuff(msg);
    return 5;
  }
  uint8_t* s = halUtil_NewSlmMsg(pMac, id, 12);
  if (!s) {
    palFreeCommandBuff(msg);
    return 28;
  }
  s[8] = q[8];
  uint8_t bss = 0;
  // The link manager's message carries a BSS index in byte 9 where the host sent an address. If
  // the address matches no BSS, nothing has been sent yet, so both buffers are freed here.
  if (bss_of_iface(pMac, q + 9, &bss) != 0) {
    HAL_LOG(pMac, 2, "Not a valid BSS IDX");
    palFreeCommandBuff(s);
    palFreeCommandBuff(msg);
    return 13;
  }
  s[9] = bss;
  const uint32_t r = halSendSlmMsg(pMac, s, 12);
  if (r != 0) HAL_LOG(pMac, 2, "%s", failed);
  palFreeCommandBuff(msg);
  return r;
}

// Switches A-MPDU off for the peers at levels 1 to 4 and back on at 0; with cap set, the power
// limit follows kThermalCap. Asking for the current level returns 0 with nothing touched, and a
// level of 5 or more returns 6 before any change, which also keeps the table index in range.
uint32_t thermal(tHalMacContext* pMac, uint32_t level, bool cap) {
  if (level == pMac->hal.thermalLevel) {
    HAL_LOG(pMac, 3, "Thermal Mitigation already at level %d", level);
    return 0;
  }
  if (level >= 5) {
    HAL_LOG(pMac, 2, "Invalid Thermal Mitigation Level %d", level);
    return 6;
  }
  if (level == 0)
    halThermalMitigationEnableAmpdu(pMac);
  else
    halThermalMitigationDisableAmpdu(pMac);
  if (cap) {
    if (level == 0)
      halThermal_ClearTxPowerCap(pMac);
    else
      halThermal_SetTxPowerCap(pMac, kThermalCap[level]);
  }
  pMac->hal.thermalLevel = level;
  pMac->hal.thermalWord = 0;
  HAL_LOG(pMac, 3, "Thermal Mitigation set to level %d mode %d", level, cap ? 1 : 0);
  return 0;
}

// Each station has 12 bytes: a "saved" flag at 0 and the saved A-MPDU field at 4. Station 3 starts
// at byte 36.
uint8_t* thermal_backup(tHalMacContext* pMac, uint32_t sta) { return pMac->hal.thermalBackups + 12 * sta; }

// Type-1 (peer) stations of the hardware table.
template <typename F>
void for_peers(tHalMacContext* pMac, F f) {
  for (uint8_t sta = 0; sta < 16 && sta < pMac->hal.staTableSize; ++sta) {
    uint8_t type = 255;
    if (halTable_GetStaType(pMac, sta, &type) == 0 && type == 1) f(sta);
  }
}

}  // namespace

// --- Power parameters --------------------------------------------------------------------
uint32_t halMsg_SetPowerRsp(tHalMacContext* pMac, uint32_t status) {
  return send_status(pMac, 167, status, "Set Power Rsp send Failed");
}

uint32_t halMsg_SetPowerParams(tHalMacContext* pMac, void* msg, uint32_t len) {
  const auto* q = static_cast<const uint8_t*>(msg);
  if (len < HAL_POWER_PARAMS_MIN) {
    HAL_LOG(pMac, 2, "SET_POWER_PARAMS_REQ of %d bytes refused", len);
    palFreeCommandBuff(msg);
    return halMsg_SetPowerRsp(pMac, 5);
  }
  tHalPowerParams& p = gHalPowerParams;
  p.ignoreDtim = ld32(q + 8);
  p.listenInterval = ld32(q + 16);
  HAL_LOG(pMac, 3, "### uIgnoreDTIM flag:%d LI:%d ###", p.ignoreDtim, p.listenInterval);
  // Byte 32 is the first one past the minimum request, so it is read only when len is above 32. A
  // 32-byte request gets 10; a 36-byte one with 7 there gets 7.
  const uint8_t second = len > 32 ? q[32] : 10;
  for (uint8_t b = 0; b < HAL_NUM_BSSID; ++b) {
    if (!bss_valid(pMac, b)) continue;
    p.bss[b].psBytes[0] = q[12];
    p.bss[b].psBytes[1] = second;
  }
  // Hands both values to power save. The listen interval matters most:
  // halPS_HandleEnterBmpsReqInternal refuses to enter BMPS while its copy is 0.
  halPS_HandleCfgChange(pMac, 55, p.ignoreDtim);
  halPS_HandleCfgChange(pMac, 48, p.listenInterval);
  halMsg_SetPowerRsp(pMac, 0);
  palFreeCommandBuff(msg);
  return 0;
}

void halMsg_SetBssPsByte(tHalMacContext*, uint8_t bssIdx, uint8_t value) {
  if (bssIdx < HAL_NUM_BSSID) gHalPowerParams.bss[bssIdx].psBytes[0] = value;
}

// --- Thermal mitigation ---------------------------------------------------------------------
uint32_t halMsg_SendThermalMitigationRsp(tHalMacContext* pMac, uint32_t status) {
  return send_status(pMac, 179, status, "Set thermal mitigation response send failed!");
}

uint32_t hal_HandleThermalMitigationMode0(tHalMacContext* pMac, uint32_t level) { return thermal(pMac, level, false); }
uint32_t hal_HandleThermalMitigationMode1(tHalMacContext* pMac, uint32_t level) { return thermal(pMac, level, true); }

uint32_t halMsg_SetThermalMitigationReq(tHalMacContext* pMac, void* msg, uint32_t len) {
  const auto* q = static_cast<const uint8_t*>(msg);
  // Starting at 5 covers both the short request and the unknown mode; thermal() replaces it with 0
  // or 6. The answer goes out in each case, without the WMI test that the VHT handler makes.
  uint32_t status = 5;
  if (len < HAL_THERMAL_REQ_LEN) {
    HAL_LOG(pMac, 2, "SET_THERMAL_MITIGATION_REQ of %d bytes refused", len);
  } else {
    const uint32_t mode = ld32(q + 8), level = ld32(q + 12);
    if (mode == 0)
      status = hal_HandleThermalMitigationMode0(pMac, level);
    else if (mode == 1)
      status = hal_HandleThermalMitigationMode1(pMac, level);
    else
      HAL_LOG(pMac, 2, "Invalid Thermal Mitigation Mode %d", mode);
  }
  halMsg_SendThermalMitigationRsp(pMac, status);
  palFreeCommandBuff(msg);
  return status;
}

void halThermalMitigationDisableAmpdu(tHalMacContext* pMac) {
  for_peers(pMac, [&](uint8_t sta) {
    uint8_t* backup = thermal_backup(pMac, sta);
    // A set flag means the field is already saved and cleared. Going from level 1 to level 3 comes
    // through here again, and a second save would store the cleared field, leaving level 0 nothing
    // to restore.
    if (ld32(backup) != 0) {
      HAL_LOG(pMac, 3, "ampdu_valid already backed up for sta id %d\n", sta);
      return;
    }
    uint8_t word[4];
    // A failed read returns before the flag is set, so the next change to a non-zero level tries
    // this station again.
    if (halTpe_ReadStaDescPart(pMac, sta, 20, word, 4) != 0) {
      HAL_LOG(pMac, 2, "Could not retrieve TPE STA descriptor for sta id %d", sta);
      return;
    }
    const uint32_t v = ld32(word);
    st32(backup, 1);
    st32(backup + 4, v & kAmpduField);
    pMac->hal.ampduReasonMask[sta] |= HAL_THERMAL_AMPDU_REASON;
    // Clears the field and keeps the other bits: 0x806AF347 is written back as 0x80000007, with
    // 0x006AF340 held in the backup.
    st32(word, v & ~kAmpduField);
    halTpe_WriteStaDescPart(pMac, sta, 20, word, 4);
  });
}

void halThermalMitigationEnableAmpdu(tHalMacContext* pMac) {
  for_peers(pMac, [&](uint8_t sta) {
    uint8_t* backup = thermal_backup(pMac, sta);
    if (ld32(backup) == 0) return;
    st32(backup, 0);
    uint32_t& mask = pMac->hal.ampduReasonMask[sta];
    mask &= ~HAL_THERMAL_AMPDU_REASON;
    // Other bits in the mask are other reasons to hold A-MPDU off. While one is set, the
    // descriptor stays as it is and only the thermal reason is withdrawn.
    if (mask != 0) return;
    uint8_t word[4];
    if (halTpe_ReadStaDescPart(pMac, sta, 20, word, 4) != 0) {
      HAL_LOG(pMac, 2, "Could not retrieve TPE STA descriptor for sta id %d", sta);
      return;
    }
    // Merges the saved field into a freshly read word, so bits outside the field that changed
    // since the backup are kept.
    st32(word, (ld32(word) & ~kAmpduField) | (ld32(backup + 4) & kAmpduField));
    halTpe_WriteStaDescPart(pMac, sta, 20, word, 4);
  });
}

int8_t halThermal_SetTxPowerCap(tHalMacContext* pMac, int8_t dBm) {
  // The constraint goes into slot 4, the one halThermal_ClearTxPowerCap resets, and is applied
  // before the management power is read back. The result is the lower of that power and dBm;
  // thermal() ignores it.
  wlanTxPwrMgr_SetConstraintGlobal(pMac, 4, dBm);
  wlanTxPwrMgr_ApplyConstraintsToAll(pMac);
  const int8_t mgmt = wlanTxPwrMgr_ReturnTxMgmtPwr(pMac, halTable_GetFirstValidBssIdx(pMac));
  return mgmt < dBm ? mgmt : dBm;
}

void halThermal_ClearTxPowerCap(tHalMacContext* pMac) {
  wlanTxPwrMgr_ResetConstraintGlobal(pMac, 4);
  wlanTxPwrMgr_ApplyConstraintsToAll(pMac);
}

// --- VHT operating mode ---------------------------------------------------------------------
uint32_t halMsg_updateVhtOpModeparamRsp(tHalMacContext* pMac, uint32_t status) {
  HAL_LOG(pMac, 3, "Sending WLAN_HAL_UPDATE_VHT_OP_MODE_RSP : status %d ", status);
  return send_status(pMac, 183, status, "WLAN_HAL_UPDATE_VHT_OP_MODE_RSP send Failed");
}

uint32_t halMsg_updateVhtOpModeParamReq(tHalMacContext* pMac, void* msg, uint32_t len) {
  const auto* q = static_cast<const uint8_t*>(msg);
  uint32_t status = 5;
  if (len < HAL_VHT_OP_MODE_LEN) {
    HAL_LOG(pMac, 2, "UPDATE_VHT_OP_MODE_REQ of %d bytes refused", len);
  } else {
    const uint16_t mode = ld16(q + 8), sta = ld16(q + 10);
    HAL_LOG(pMac, 3, "halMsg_updateVhtOpModeParamReq: opMode = %d, staId = %d\n", mode, sta);
    uint8_t caps = 0, raMode = 0;
    // The 16-bit station number is checked before the casts to 8 bits; otherwise 256 would turn
    // into station 0.
    if (sta < HAL_NUM_STA && halMacRaGetStaCaps(pMac, static_cast<uint8_t>(sta), &caps, &raMode) == 0) {
      // Bit 0 of the capabilities is 40 MHz; the second byte flags 80 MHz.
      uint8_t wide = 0;
      // Mode 0 clears bit 0 and leaves wide at 0, mode 1 sets bit 0 alone, and 2 or more sets
      // both.
      if (mode == 0) {
        caps &= static_cast<uint8_t>(~1u);
      } else {
        caps |= 1;
        wide = mode == 1 ? 0 : 1;
      }
      status = halMacRaStaCapModeUpdate(pMac, static_cast<uint8_t>(sta), caps, wide) == 0 ? 0 : 5;
    } else {
      HAL_LOG(pMac, 2, "UPDATE_VHT_OP_MODE_REQ for station %d refused", sta);
    }
  }
  palFreeCommandBuff(msg);
  if (!wmi_active()) halMsg_updateVhtOpModeparamRsp(pMac, status);
  return status;
}

// --- Class-B statistics, DHCP, proximity ---------------------------------------------------
uint32_t halMsg_ClassBStatsInd(tHalMacContext* pMac, void* msg, uint32_t len) {
  if (len < HAL_CLASS_B_LEN) {
    HAL_LOG(pMac, 2, "CLASS_B_STATS_IND of %d bytes refused", len);
    palFreeCommandBuff(msg);
    return 5;
  }
  uint8_t* s = halUtil_NewSlmMsg(pMac, RWLANFW_HOST2FW_CLASS_B_STATS_IND, HAL_CLASS_B_LEN);
  if (!s) {
    palFreeCommandBuff(msg);
    return 28;
  }
  // Copies the 824 bytes after the header; the new message keeps the header halUtil_NewSlmMsg gave
  // it. Bytes of a longer indication past 832 are not passed on.
  std::memcpy(s + 8, static_cast<const uint8_t*>(msg) + 8, HAL_CLASS_B_LEN - 8);
  const uint32_t r = halSendSlmMsg(pMac, s, HAL_CLASS_B_LEN);
  if (r != 0) HAL_LOG(pMac, 2, "RWLANFW_HOST2FW_CLASS_B_STATS_IND send Failed");
  palFreeCommandBuff(msg);
  return r;
}

uint32_t halMsg_DhcpStartInd(tHalMacContext* pMac, void* msg, uint32_t len) {
  return dhcp(pMac, msg, len, RWLANFW_HOST2FW_DHCP_START, "RWLANFW_HOST2FW_DHCP_START send Failed");
}
uint32_t halMsg_DhcpStopInd(tHalMacContext* pMac, void* msg, uint32_t len) {
  return dhcp(pMac, msg, len, RWLANFW_HOST2FW_DHCP_STOP, "RWLANFW_HOST2FW_DHCP_STOP send Failed");
}

uint32_t halMsg_SendSetWifiProximityRsp(tHalMacContext* pMac, uint32_t status) {
  HAL_LOG(pMac, 3, "Sending WLAN_HAL_WIFI_PROXIMITY_RSP : status %d ", status);
  return send_status(pMac, 194, status, "WLAN_HAL_WIFI_PROXIMITY_RSP send Failed");
}

uint32_t halMsg_SetWifiProximityParamReq(tHalMacContext* pMac, void* msg, uint32_t len) {
  const auto* q = static_cast<const uint8_t*>(msg);
  uint32_t status = 5;
  uint8_t ap = HAL_NUM_BSSID;
  // Stops at the first valid BSS whose role is 1. If ap still equals HAL_NUM_BSSID afterwards,
  // there was none.
  for (uint8_t b = 0; b < HAL_NUM_BSSID && ap == HAL_NUM_BSSID; ++b)
    if (bss_valid(pMac, b) && halGetBssSystemRole(pMac, b) == 1) ap = b;
  if (len < HAL_PROXIMITY_REQ_LEN) {
    HAL_LOG(pMac, 2, "WIFI_PROXIMITY_REQ of %d bytes refused", len);
  } else if (ap == HAL_NUM_BSSID) {
    const uint8_t* b = q + 25;
    HAL_LOG(pMac, 2, "No valid AP BSS exists ");
    HAL_LOG(pMac, 2, "invalid BSSID %x:%x:%x:%x:%x:%x ", b[0], b[1], b[2], b[3], b[4], b[5]);
  } else if (uint8_t* s = halUtil_NewSlmMsg(pMac, RWLANFW_HOST2FW_SET_WIFI_PROXIMITY_REQ, 68)) {
    st16(s + 8, q[8]);
    for (uint32_t i = 0; i < 4; ++i) st32(s + 12 + 4 * i, ld32(q + 9 + 4 * i));
    s[67] = ap;
    HAL_LOG(pMac, 3, "Wifi proximity params ch %d, Dur %d, Int %d, mode %d, bssidx %d", q[8], ld32(q + 9),
            ld32(q + 13), ld32(q + 17), ap);
    const uint8_t ssidLen = q[31];
    // The length comes from the host and sizes the copy below, so it is checked first. The full 32
    // bytes fill offsets 35 to 66 of the 68-byte message, just short of the BSS index at 67.
    if (ssidLen == 0 || ssidLen > 32) {
      HAL_LOG(pMac, 2, "Invalid Ssid Length %d", ssidLen);
      palFreeCommandBuff(s);
    } else {
      s[34] = ssidLen;
      std::memcpy(s + 35, q + 32, ssidLen);
      std::memcpy(s + 28, q + 25, 6);
      HAL_LOG(pMac, 4, "ssid Len %d", ssidLen);
      HAL_LOG(pMac, 4, "bssid %x:%x:%x:%x:%x:%x ", q[25], q[26], q[27], q[28], q[29], q[30]);
      status = halSendSlmMsg(pMac, s, 68) == 0 ? 0 : 5;
      if (status != 0) HAL_LOG(pMac, 2, "RWLANFW_HOST2FW_SET_WIFI_PROXIMITY_REQ send Failed");
    }
  } else {
    status = 28;
  }
  palFreeCommandBuff(msg);
  halMsg_SendSetWifiProximityRsp(pMac, status);
  return status;
}

// --- Relays of the link manager's indications ----------------------------------------------
uint32_t halMsg_SendBdTxComp1Ind(tHalMacContext* pMac, const void* msg) {
  // Under WMI the word at 8 goes to the WMI hook, if there is one, and no host buffer is made.
  if (wmi_active()) {
    if (WLANWMI_SendTxCompleteInd) WLANWMI_SendTxCompleteInd(pMac, ld32(static_cast<const uint8_t*>(msg) + 8));
    return 0;
  }
  uint8_t* m = halUtil_NewBuffer(pMac, 12);
  if (!m) return 5;
  std::memcpy(m, msg, 12);
  const uint32_t r = halSendUmacMsg(pMac, m, 12);
  if (r != 0) {
    HAL_LOG(pMac, 2, "WLAN_TX_COMPL_IND send Failed");
    palFreeCommandBuff(m);
  }
  return r;
}

void halMsg_SendDelBdInd(tHalMacContext* pMac, void* msg) {
  // msg is copied and not freed here. With no buffer the indication is dropped, and there is no
  // status to tell the caller so.
  uint8_t* m = halUtil_NewBuffer(pMac, 28);
  if (!m) return;
  std::memcpy(m, msg, 28);
  const uint8_t* b = m + 22;
  HAL_LOG(pMac, 3, "Send WLAN_HAL_DEL_BA_IND message HAL: STA: %d BSSID: %x %x %x %x %x %x; TID: %d  RC: %d ",
          ld16(m + 8), b[0], b[1], b[2], b[3], b[4], b[5], m[16], ld32(m + 18));
  if (halSendUmacMsg(pMac, m, 28) != 0) palFreeCommandBuff(m);
}
