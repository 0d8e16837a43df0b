// Wake-on-WLAN: the host's wake patterns, magic-packet address and wake events, the
// enter and exit of the HAL's wake-on-WLAN mode around the host's suspend, and the
// wake indication reported to the host.
#include <cstring>

#include "hal_context.h"
#include "hal_msg.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "wmi_callees.h"
#include "wlan_log.h"
#include "wlan_pal.h"
#include "wmi_groups.h"
#include "wmi_msg.h"
#include "wmi_vdev.h"
#include "wmi_vdev_internal.h"

using namespace wmi_groups;
using wmi_vdev_internal::ld32;
using wmi_vdev_internal::mac_from_words;
using wmi_vdev_internal::st32;

namespace {
constexpr const char* kLogSource = "wmi_wow_cmd_handler";
constexpr uint32_t kErr = 2;
constexpr uint32_t kTrace = 4;
constexpr uint32_t kPatternBytes = 148;  // each of a bitmap pattern's two fields
constexpr uint32_t kMaxPatternId = 22;
constexpr uint32_t kAddPatternMsg = 280, kDelPatternMsg = 281, kDelPatternLen = 36;
constexpr uint32_t kEnterReqLen = 28, kExitReqLen = 9;


uint32_t send_slm(tHalMacContext* pMac, uint8_t* m, uint32_t len) {
  WLANWMI_TapHalRequest("halSendSlmMsg", m, len);
  const uint32_t r = halSendSlmMsg(pMac, m, len);
  if (r != 0) {
    WMI_LOG(kErr, "WOW: Failed to send message to firmware (0x%x)\n", r);
    palFreeCommandBuff(m);
    return 1;
  }
  return 0;
}

uint32_t add_bitmap_pattern(tHalMacContext* pMac, const uint8_t* f, WmiTlvParamInfo* tlvs) {
  tWmiVdevEntry* v = WLANWMI_FindVdev(ld32(f + 4));
  if (v == nullptr) {
    WMI_LOG(kErr, "WOW: Failed to find VDEV[vdev_id=%d]", ld32(f + 4));
    return 1;
  }
  const uint8_t* p = fixed(tlvs, 1);
  if (p == nullptr || tlvs[1].num_elements == 0) {
    WMI_LOG(kErr, "Failed to find magic_pattern info");
    return 1;
  }
  const uint32_t off = ld32(p + 300), plen = ld32(p + 304), mlen = ld32(p + 308), id = ld32(p + 312);
  // Each field holds 148 bytes, and the message's length is one byte.
  if (plen == 0 || mlen == 0 || id >= kMaxPatternId || plen > kPatternBytes || mlen > kPatternBytes ||
      16 + plen + mlen > 255) {
    WMI_LOG(kErr, "WOW: Error in parameters: Pattern size (%d), mask size (%d), Id (%d)\n", plen, mlen, id);
    return 1;
  }
  const uint32_t len = 16 + plen + mlen;
  uint8_t* m = alloc_zeroed(len);
  if (m == nullptr) {
    WMI_LOG(kErr, "WOW: Failed to allocate memory");
    return 1;
  }
  put16(m, kAddPatternMsg);
  put16(m + 2, len & 0xff);
  m[8] = static_cast<uint8_t>(v->bssIdx);
  m[9] = 1;
  m[12] = static_cast<uint8_t>(ld32(f + 8));
  m[13] = static_cast<uint8_t>(off);
  m[14] = static_cast<uint8_t>(plen);
  m[15] = static_cast<uint8_t>(mlen);
  std::memcpy(m + 16, p + 4, plen);
  std::memcpy(m + 16 + plen, p + 4 + kPatternBytes, mlen);
  return send_slm(pMac, m, len);
}

uint32_t add_pattern(tHalMacContext* pMac, WmiTlvParamInfo* tlvs) {
  const uint8_t* f = fixed(tlvs);
  if (f == nullptr) {
    WMI_LOG(kErr, "WOW: Failed to find VDEV[vdev_id=%d]", 0);
    return 1;
  }
  const uint32_t type = ld32(f + 12);
  if (type == 0) return add_bitmap_pattern(pMac, f, tlvs);
  if (type != 5) {
    WMI_LOG(kErr, "WOW add pattern type not supported");
    return 1;
  }
  tWmiVdevEntry* v = WLANWMI_FindVdev(ld32(f + 4));
  if (v == nullptr) {
    WMI_LOG(kErr, "Failed to find VDEV[vdev_id=%d]", ld32(f + 4));
    return 1;
  }
  const uint8_t* magic = fixed(tlvs, 4);
  if (magic == nullptr || tlvs[4].num_elements == 0) {
    WMI_LOG(kErr, "Failed to find magic_pattern info");
    return 1;
  }
  mac_from_words(v->wowMagicMac, ld32(magic + 4), ld32(magic + 8));
  return 0;
}

uint32_t del_pattern(tHalMacContext* pMac, const uint8_t* f) {
  const uint32_t id = f ? ld32(f + 4) : 0;
  tWmiVdevEntry* v = f ? WLANWMI_FindVdev(id) : nullptr;
  if (v == nullptr) {
    WMI_LOG(kErr, "Failed to find VDEV[vdev_id=%d]", id);
    return 1;
  }
  if (ld32(f + 8) >= kMaxPatternId) {
    WMI_LOG(kErr, "WOW Invalid pattern ID");
    return 1;
  }
  uint8_t* m = alloc_zeroed(kDelPatternLen);
  if (m == nullptr) {
    WMI_LOG(kErr, "Failed to allocate memory");
    return 1;
  }
  put16(m, kDelPatternMsg);
  put16(m + 2, kDelPatternLen);
  m[8] = static_cast<uint8_t>(v->bssIdx);
  m[9] = 1;
  m[12] = static_cast<uint8_t>(ld32(f + 8));
  return send_slm(pMac, m, kDelPatternLen);
}

uint32_t wake_events(const uint8_t* f) {
  const uint32_t id = f ? ld32(f + 4) : 0;
  tWmiVdevEntry* v = f ? WLANWMI_FindVdev(id) : nullptr;
  if (v == nullptr) {
    WMI_LOG(kErr, "Failed to find VDEV[vdev_id=%d]", id);
    return 1;
  }
  const uint32_t bits = ld32(f + 12);
  if (ld32(f + 8) == 1) v->wowEventBitmap |= bits;
  else v->wowEventBitmap &= ~bits;
  WMI_LOG(kTrace, "WOW: event add bitmap: %x current bitmap: %x", bits, v->wowEventBitmap);
  return 0;
}

bool bss_valid(uint8_t b) {
  const tHalBssEntry* e = halBssTableGetBssInfo(b);
  return e != nullptr && (e->flags & 1);
}

uint32_t enter_wow(tHalMacContext* pMac) {
  for (uint8_t b = 0; b < HAL_NUM_BSSID; ++b) {
    if (!bss_valid(b)) continue;
    const tWmiVdevEntry* v = WLANWMI_FindVdev_FromBssIdx(b);
    if (v == nullptr) {
      WMI_LOG(kErr, "Unable to find vdev for bssIdx %d !!!", b);
      break;
    }
    const uint32_t ev = v->wowEventBitmap;
    WMI_LOG(kTrace, "WOW: event current bitmap: %x", ev);
    uint8_t* m = alloc_zeroed(kEnterReqLen);
    if (m == nullptr) {
      WMI_LOG(kErr, "Failed to send WOWL_ENTER req. unable to alloc memory");
      break;
    }
    auto bit = [ev](uint32_t n) { return static_cast<uint8_t>(ev >> n & 1); };
    m[8] = bit(3);
    std::memcpy(m + 9, v->wowMagicMac, 6);
    m[15] = m[16] = bit(9);
    m[18] = bit(2);
    m[19] = bit(8);
    m[22] = bit(6);
    m[23] = bit(5);
    m[24] = bit(7);
    m[25] = bit(4);
    m[26] = bit(0);
    m[27] = b;
    WLANWMI_TapHalRequest("halPS_EnterWowlReq", m, kEnterReqLen);
    const uint32_t r = halPS_EnterWowlReq(pMac, m, kEnterReqLen);
    if (r != 0) break;
  }
  return WLANWMI_PdevSuspend(pMac, 0);
}

uint32_t exit_wow(tHalMacContext* pMac) {
  WLANWMI_PdevResume(pMac, 0);
  for (uint8_t b = 0; b < HAL_NUM_BSSID; ++b) {
    if (!bss_valid(b)) continue;
    if (tWmiVdevEntry* v = WLANWMI_FindVdev_FromBssIdx(b)) v->wowEventBitmap = 0;
    else WMI_LOG(kErr, "Unable to find vdev for bssIdx %d !!!", b);
    uint8_t* m = alloc_zeroed(kExitReqLen);
    if (m == nullptr) {
      WMI_LOG(kErr, "Failed to send WOWL_EXIT req. unable to alloc memory");
      return 1;
    }
    m[8] = b;
    WLANWMI_TapHalRequest("halPS_ExitWowlReq", m, kExitReqLen);
    const uint32_t r = halPS_ExitWowlReq(pMac, m, kExitReqLen);
    if (r != 0) return 1;
  }
  return 0;
}
}  // namespace

uint32_t WLANWMI_WowCommandHandler(tHalMacContext* pMac, uint32_t id, WmiTlvParamInfo* tlvs, uint32_t, uint8_t*) {
  switch (id) {
    case 0x13001: WMI_LOG(kTrace, "WMI_WOW_ADD_WAKE_PATTERN_CMDID"); return add_pattern(pMac, tlvs);
    case 0x13002: WMI_LOG(kTrace, "WMI_WOW_DEL_WAKE_PATTERN_CMDID"); return del_pattern(pMac, fixed(tlvs));
    case 0x13003: WMI_LOG(kTrace, "WMI_WOW_ENABLE_DISABLE_WAKE_EVENT_CMDID"); return wake_events(fixed(tlvs));
    case 0x13004: WMI_LOG(kTrace, "WMI_WOW_ENABLE_CMDID"); return enter_wow(pMac);
    case 0x13005: WMI_LOG(kTrace, "WMI_WOW_HOSTWAKEUP_FROM_SLEEP_CMDID"); return exit_wow(pMac);
    default: return 0;
  }
}

uint32_t WLANWMI_WowWakeReason(uint32_t hal_reason, uint8_t first_byte) {
  if (hal_reason == 1 && first_byte == 34) return 3;
  if (hal_reason == 1 && first_byte == 35) return 4;
  return WLANWMI_HalWakeReasonToWmi(hal_reason);
}

uint32_t WLANWMI_SendWowWakeupEvent(tHalMacContext* pMac, const uint8_t* ind, uint32_t len) {
  if (ind == nullptr || len < 28) return 1;
  uint32_t vdev_id = 0;
  if (WLANWMI_FindVdevId_FromBssIdx(ind[15], &vdev_id) != 0) {
    WMI_LOG(kErr, "WOW: Unable to find vdev_id for bssIdx %d !!!", ind[15]);
    return 1;
  }
  const uint32_t reason = WLANWMI_WowWakeReason(ind[8], ind[12]);
  const bool carries = reason == 5 || reason == 6 || reason == 7 || reason == 9 || reason == 10;
  uint32_t plen = ind[13] > kPatternBytes ? kPatternBytes : ind[13];
  // The packet is what came after the indication's header, no more.
  if (plen > len - 28) plen = len - 28;
  const bool copied = carries && ld32(ind + 16) != 0;
  if (!copied) plen = 0;
  const uint32_t padded = (plen + 3) & ~3u;
  const uint32_t size = (reason == 9 ? 52 : 36) + padded;
  uint8_t* e = alloc_zeroed(size);
  if (e == nullptr) {
    WMI_LOG(kErr, "WOW: Memory Allocation Failed!");
    return 1;
  }
  uint32_t data_len = reason == 9 ? 16 : 0;
  st32(e, 0x00310010);
  st32(e + 4, vdev_id);
  st32(e + 12, reason);
  uint8_t* p = e + 20;
  if (reason == 9) {
    st32(p, WmiTlvHeader(18, 16));
    st32(p + 4, 0x0032000c);
    st32(p + 12, ld32(ind + 12));
    st32(p + 16, ld32(ind + 20));
    p += 20;
  } else {
    st32(p, WmiTlvHeader(18, 0));
    p += 4;
  }
  st32(p, WmiTlvHeader(17, padded));
  std::memcpy(p + 4, ind + 28, plen);
  data_len += plen;
  p += 4 + padded;
  st32(p, WmiTlvHeader(18, 0));
  st32(p + 4, WmiTlvHeader(18, 0));
  st32(e + 16, data_len);
  WMI_LOG(kTrace, "send WMI_WOW_WAKEUP_HOST_EVENTID to host. Wake reason = %d, Data len = %d", reason, data_len);
  const uint32_t r = WLANWMI_SendEvent(pMac, 0x13001, e, size);
  if (r != 0) WMI_LOG(kErr, "Unable to send WMI_WOW_WAKEUP_HOST_EVENTID to host !!!");
  palFreeCommandBuff(e);
  return r;
}
