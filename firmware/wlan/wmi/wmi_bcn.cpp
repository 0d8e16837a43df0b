// Beacon and probe-response templates, the P2P group owner's beacon element, and a
// station's beacon filter.
#include <cstring>

#include "hal_templates.h"
#include "wmi_callees.h"
#include "wlan_log.h"
#include "wlan_pal.h"
#include "wmi_groups.h"
#include "wmi_msg.h"
#include "wmi_vdev.h"
#include "wmi_vdev_internal.h"

using namespace wmi_groups;
using wmi_vdev_internal::ld32;
using wmi_vdev_internal::st32;

namespace {
constexpr uint32_t kErr = 2;
constexpr uint32_t kTrace = 4;
constexpr uint32_t kBeaconReqLen = 408;
constexpr uint32_t kBeaconArea = 380;  // bytes 16-395
constexpr uint32_t kProbeReqLen = 434;
constexpr uint32_t kProbeArea = 384;   // bytes 8-391
constexpr uint32_t kP2pIeMax = 50;
constexpr uint32_t kAddFilterReqLen = 90;
constexpr uint32_t kRemFilterReqLen = 22;


// The send-beacon request of the vdev's kept template, P2P element and TIM offset;
// null when it cannot be allocated.
uint8_t* build_beacon(const tWmiVdevEntry* v) {
  constexpr const char* kLogSource = "wmi_bcn_mgmt_cmd_handler";
  uint8_t* m = alloc_zeroed(kBeaconReqLen);
  if (m == nullptr) {
    WMI_LOG(kErr, "Failed to allocate tSendBeaconReqMsg");
    return nullptr;
  }
  put16(m, 63);
  st32(m + 4, kBeaconReqLen);
  const uint32_t len = v->bcnTemplateLen + v->p2pIeLen;
  st32(m + 8, len);
  st32(m + 12, len);
  std::memcpy(m + 16, v->bcnTemplate, v->bcnTemplateLen);
  std::memcpy(m + 16 + v->bcnTemplateLen, v->p2pIe, v->p2pIeLen);
  std::memcpy(m + 396, v->selfMac, 6);
  st32(m + 402, v->timIeOffset);
  put16(m + 406, static_cast<uint16_t>(v->bcnTemplateLen + 4));
  return m;
}

// Sends the beacon at once when the vdev is up, else hands it to the vdev for its up.
void send_or_keep(tHalMacContext* pMac, tWmiVdevEntry* v, uint8_t* m, bool p2p) {
  constexpr const char* kLogSource = "wmi_bcn_mgmt_cmd_handler";
  if (v->flags & WMI_VDEV_UP) {
    if (p2p) WMI_LOG(kTrace, "calling halMsg_SendBeaconParam with P2P");
    if (to_hal("halMsg_SendBeaconParam", halMsg_SendBeaconParam, pMac, m, kBeaconReqLen) != 0)
      WMI_LOG(kErr, "halMsg_SendBeaconParam failed");
    if (!p2p) WLANWMI_FilterResumeBeacon(pMac);
  } else {
    WLANWMI_VdevStorePendingBeaconParams(v, m);
  }
}

void beacon_template(tHalMacContext* pMac, WmiTlvParamInfo* tlvs) {
  constexpr const char* kLogSource = "wmi_bcn_mgmt_cmd_handler";
  const uint8_t* f = fixed(tlvs);
  tWmiVdevEntry* v = f ? WLANWMI_FindVdev(ld32(f + 4)) : nullptr;
  if (v == nullptr) return;
  uint32_t have = 0;
  const uint8_t* data = byte_array(tlvs, 2, &have);
  const uint32_t tim = ld32(f + 8), len = ld32(f + 12);
  WMI_LOG(kTrace, "vdev_id=%d  buf_len=%d  tim_ie_offset=%d data=0x%p p2pIElen = %d", v->vdev_id, len, tim,
          static_cast<const void*>(data), v->p2pIeLen);
  // The template must have come whole and, with the P2P element, fit the request.
  if (len > have || len + v->p2pIeLen > kBeaconArea) {
    WMI_LOG(kErr, "Beacon template size more than buffer size");
    return;
  }
  uint8_t mac[6];
  if (WLANWMI_GetVdevSelfMac(v->vdev_id, mac) != 0) return;
  if (len != 0) std::memcpy(v->bcnTemplate, data, len);
  v->bcnTemplateLen = len;
  v->timIeOffset = tim + 4;
  uint8_t* m = build_beacon(v);
  if (m == nullptr) return;
  WMI_LOG(kTrace, "timIeOffset %d", v->timIeOffset);
  send_or_keep(pMac, v, m, false);
}

void probe_template(tHalMacContext* pMac, WmiTlvParamInfo* tlvs) {
  constexpr const char* kLogSource = "wmi_bcn_mgmt_cmd_handler";
  WMI_LOG(kTrace, "WMI proberesp template");
  const uint8_t* f = fixed(tlvs);
  uint32_t have = 0;
  const uint8_t* data = byte_array(tlvs, 2, &have);
  if (f == nullptr) return;
  const uint32_t len = ld32(f + 8);
  if (len > have || len > kProbeArea) {
    WMI_LOG(kErr, "Probe response template size %d more than buffer size", len);
    return;
  }
  uint8_t* m = alloc_zeroed(kProbeReqLen);
  if (m == nullptr) {
    WMI_LOG(kErr, "Failed to allocate tSendProbeRespReqMsg");
    return;
  }
  if (WLANWMI_GetVdevSelfMac(ld32(f + 4), m + 428) != 0) {
    palFreeCommandBuff(m);
    return;
  }
  put16(m, 68);
  st32(m + 4, kProbeReqLen);
  if (len != 0) std::memcpy(m + 8, data, len);
  st32(m + 392, len);
  if (to_hal("halMsg_UpdateProbeRspTemplate", halMsg_UpdateProbeRspTemplate, pMac, m, kProbeReqLen) != 0)
    WMI_LOG(kErr, "halMsg_UpdateProbeRspTemplate failed");
}

void p2p_ie(tHalMacContext* pMac, WmiTlvParamInfo* tlvs) {
  constexpr const char* kLogSource = "wmi_p2p_cmd_handler";
  const uint8_t* f = fixed(tlvs);
  if (f == nullptr) return;
  uint32_t have = 0;
  const uint8_t* ie = byte_array(tlvs, 1, &have);
  const uint32_t len = ld32(f + 8);
  WMI_LOG(kTrace, "vdev_id=%d  buf_len=%d vdev_subtype=%d\n", ld32(f + 4), len, WLANWMI_GetVdevSubtype(ld32(f + 4)));
  tWmiVdevEntry* v = WLANWMI_FindVdev(ld32(f + 4));
  if (v == nullptr) return;
  if (len > kP2pIeMax || len > have || v->vdev_subtype != 3 || v->bcnTemplateLen + len > kBeaconArea) {
    WMI_LOG(kErr, "P2P IE size more than P2P IE buffer size");
    return;
  }
  if (len != 0) std::memcpy(v->p2pIe, ie, len);
  v->p2pIeLen = len;
  if (v->bcnTemplateLen == 0) {
    WMI_LOG(kTrace, "Beacon template length zero - exiting");
    return;
  }
  uint8_t* m = build_beacon(v);
  if (m != nullptr) send_or_keep(pMac, v, m, true);
}

// The element checks a station's beacon filter may install, in the HAL's order.
struct BcnFilterIe {
  uint8_t eid, presence, offset, value, mask, ref;
};
constexpr BcnFilterIe kBcnFilterIeTable[12] = {
    {3, 0, 0, 0, 0x00, 0},  {42, 0, 0, 0, 0xf8, 0}, {12, 0, 0, 0, 0xf0, 0}, {46, 0, 0, 0, 0xf0, 0},
    {37, 1, 0, 0, 0x00, 0}, {40, 1, 0, 0, 0x00, 0}, {61, 0, 0, 0, 0x00, 0}, {61, 0, 1, 0, 0xf8, 0},
    {61, 0, 2, 0, 0xeb, 0}, {61, 0, 5, 0, 0xfd, 0}, {32, 0, 0, 0, 0x00, 0}, {199, 0, 0, 0, 0x00, 0},
};
static_assert(sizeof kBcnFilterIeTable == 72, "12 records of 6 bytes");

uint32_t add_filter(tHalMacContext* pMac, WmiTlvParamInfo* tlvs) {
  constexpr const char* kLogSource = "wmi_bcn_filter_cmd_handler";
  const uint8_t* f = fixed(tlvs);
  const uint32_t id = f ? ld32(f + 4) : 0;
  tWmiVdevEntry* v = f ? WLANWMI_FindVdev(id) : nullptr;
  const uint8_t* map = fixed(tlvs, 1);
  if (v == nullptr || map == nullptr) {
    WMI_LOG(kErr, "Failed to find VDEV[vdev_id=%d]", id);
    return 1;
  }
  uint8_t* m = alloc_zeroed(kAddFilterReqLen);
  if (m == nullptr) {
    WMI_LOG(kErr, "Failed to add beacon filter. unable to alloc memory");
    return 1;
  }
  uint16_t n = 0;
  for (const BcnFilterIe& r : kBcnFilterIeTable) {
    if (ld32(map + 4 * (r.eid / 32)) >> (r.eid % 32) & 1) {
      std::memcpy(m + 18 + 6 * n, &r, 6);
      ++n;
      WMI_LOG(kTrace, "BCN Filter: element ID %d passed eid:%d", r.eid, r.eid);
    } else {
      WMI_LOG(kTrace, "BCN Filter: element ID %d not passed", r.eid);
    }
  }
  put16(m + 10, 0x73cf);
  put16(m + 14, n);
  m[16] = static_cast<uint8_t>(v->bssIdx);
  WLANWMI_TapHalRequest("halPS_HandleAddBeaconFilter", m, kAddFilterReqLen);
  return halPS_HandleAddBeaconFilter(pMac, m, kAddFilterReqLen) != 0 ? 1 : 0;
}

uint32_t remove_filter(tHalMacContext* pMac, WmiTlvParamInfo* tlvs) {
  constexpr const char* kLogSource = "wmi_bcn_filter_cmd_handler";
  const uint8_t* f = fixed(tlvs);
  const uint32_t id = f ? ld32(f + 4) : 0;
  if (f == nullptr || WLANWMI_FindVdev(id) == nullptr) {
    WMI_LOG(kErr, "Failed to find VDEV[vdev_id=%d]", id);
    return 1;
  }
  uint8_t* m = alloc_zeroed(kRemFilterReqLen);
  if (m == nullptr) {
    WMI_LOG(kErr, "Failed to add beacon filter. unable to alloc memory");
    return 1;
  }
  m[8] = 12;
  for (uint32_t i = 0; i < 12; ++i) m[9 + i] = kBcnFilterIeTable[i].eid;
  WLANWMI_TapHalRequest("halPS_HandleRemBeaconFilter", m, kRemFilterReqLen);
  return halPS_HandleRemBeaconFilter(pMac, m, kRemFilterReqLen) != 0 ? 1 : 0;
}
}  // namespace

uint32_t WLANWMI_BcnMgmtCommandHandler(tHalMacContext* pMac, uint32_t id, WmiTlvParamInfo* tlvs, uint32_t,
                                       uint8_t*) {
  constexpr const char* kLogSource = "wmi_bcn_mgmt_cmd_handler";
  const char* name = nullptr;
  switch (id) {
    case 0x7001: name = "WMI_BCN_TX_CMDID"; break;
    case 0x7003: name = "WMI_BCN_TMPL_CMDID"; break;
    case 0x7004: name = "WMI_BCN_FILTER_RX_CMDID"; break;
    case 0x7005: name = "WMI_PRB_REQ_FILTER_RX_CMDID"; break;
    case 0x7007: name = "WMI_PRB_TMPL_CMDID"; break;
    default:
      WMI_LOG(kErr, "%s: %d: Unhandled Bcn Mgmt command %x", "WLANWMI_BcnMgmtCommandHandler", __LINE__, id);
      return 0;
  }
  WMI_LOG(kTrace, "%s: %d: %s", "WLANWMI_BcnMgmtCommandHandler", __LINE__, name);
  if (id == 0x7003) beacon_template(pMac, tlvs);
  if (id == 0x7007) probe_template(pMac, tlvs);
  return 0;
}

uint32_t WLANWMI_P2PCommandHandler(tHalMacContext* pMac, uint32_t id, WmiTlvParamInfo* tlvs, uint32_t, uint8_t*) {
  constexpr const char* kLogSource = "wmi_p2p_cmd_handler";
  if (id == 0xd003) p2p_ie(pMac, tlvs);
  else WMI_LOG(kErr, "%s: %d: Unhandled P2P command %x", "WLANWMI_P2PCommandHandler", __LINE__, id);
  return 0;
}

uint32_t WLANWMI_BcnFilterCommandHandler(tHalMacContext* pMac, uint32_t id, WmiTlvParamInfo* tlvs, uint32_t,
                                         uint8_t*) {
  constexpr const char* kLogSource = "wmi_bcn_filter_cmd_handler";
  if (id == 0x12001) {
    WMI_LOG(kTrace, "WMI_ADD_BCN_FILTER_CMDID");
    return add_filter(pMac, tlvs);
  }
  if (id == 0x12002) {
    WMI_LOG(kTrace, "WMI_RMV_BCN_FILTER_CMDID");
    return remove_filter(pMac, tlvs);
  }
  return 0;
}
