// Block-ack sessions of a peer set up and torn down for the host, the current
// starting sequence numbers of the peers' TIDs, and the coexistence manager's
// aggregation switch reported to the host.
#include <cstring>

#include "hal_ba_ssn.h"
#include "hal_life.h"
#include "hal_life_layouts.h"
#include "hal_peer_msgs.h"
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
constexpr const char* kLogSource = "wmi_ba_cmd_handler";
constexpr uint32_t kErr = 2;
constexpr uint32_t kTrace = 4;
constexpr uint32_t kAddBaReqLen = 26;
constexpr uint32_t kDelBaReqLen = 12;
constexpr uint32_t kSsnPeerLen = 16;     // a command's peer record
constexpr uint32_t kSsnRspPeerLen = 22;  // the HAL's answer per peer: MAC, eight TID words
constexpr uint32_t kSsnEventPeerLen = 76;


// The station index of a peer of the vdev: a STA vdev's AP, else the peer found by
// its address. WMI_INVALID_IDX when there is none.
uint8_t peer_sta(tHalMacContext* pMac, tWmiVdevEntry* v, const uint8_t* mac) {
  if (v->BssType == WMI_ROLE_STA) return v->peerStaIdx;
  WMI_LOG(kTrace, "SAP mode vID=%d", v->vdev_id);
  const tWmiPeerEntry* p = WLANWMI_FindPeer(pMac, mac, v);
  if (p == nullptr) {
    WMI_LOG(kErr, "Failed to find PEER for VdevID=%d", v->vdev_id);
    return WMI_INVALID_IDX;
  }
  return p->staIdx;
}

tWmiVdevEntry* vdev_of(const uint8_t* f) {
  const uint32_t id = f ? ld32(f + 4) : 0;
  tWmiVdevEntry* v = f ? WLANWMI_FindVdev(id) : nullptr;
  if (v == nullptr) WMI_LOG(kErr, "Failed to find VDEV[vdev_id=%d]", id);
  return v;
}

uint32_t add_ba(tHalMacContext* pMac, const uint8_t* f) {
  tWmiVdevEntry* v = vdev_of(f);
  if (v == nullptr) return 1;
  uint8_t* m = alloc_zeroed(kAddBaReqLen);
  if (m == nullptr) {
    WMI_LOG(kErr, "Failed to send addba request. unable to alloc memory");
    return 1;
  }
  const uint32_t tid = ld32(f + 16), dir = ld32(f + 20), win = ld32(f + 24), ssn = ld32(f + 28),
                 timeout = ld32(f + 32), policy = ld32(f + 36);
  mac_from_words(m + 10, ld32(f + 8), ld32(f + 12));
  m[17] = static_cast<uint8_t>(tid);
  m[18] = static_cast<uint8_t>(policy);
  put16(m + 19, win);
  put16(m + 21, timeout);
  put16(m + 23, ssn);
  m[25] = static_cast<uint8_t>(dir);
  const uint8_t sta = peer_sta(pMac, v, m + 10);
  if (sta == WMI_INVALID_IDX) {
    palFreeCommandBuff(m);
    return 1;
  }
  put16(m + 8, sta);
  WMI_LOG(kTrace, "Addba station id:%d tid=%d, winsize:%d                ssn:%d, dir:%d, timeout:%d, policy:%d", sta,
          tid, win, ssn, dir, timeout, policy);
  uint32_t status = 0;
  if (to_hal("halMsg_AddBASession", halMsg_AddBASession, pMac, m, kAddBaReqLen) != 0) {
    WMI_LOG(kErr, "ADDBA session HAL API failed!!!");
    status = 1;
  }
  if (dir == 1) {
    WMI_LOG(kTrace, "Send WMI ADDBA response to HOST");
    uint32_t e[6] = {0x002f0014, v->vdev_id, ld32(f + 8), ld32(f + 12), tid, status};
    return WLANWMI_SendEvent(pMac, 0x8002, e, sizeof e);
  }
  WMI_LOG(kTrace, "Send HTT ADDBA response to HOST");
  const uint32_t h[2] = {3u | (win & 0xff) << 8 | (tid & 0xf) << 16 | static_cast<uint32_t>(sta) << 20,
                         (ssn & 0xfff) | status << 12};
  return WLANWMI_SendHTTMessage(pMac, h, sizeof h);
}

uint32_t del_ba(tHalMacContext* pMac, const uint8_t* f) {
  tWmiVdevEntry* v = vdev_of(f);
  if (v == nullptr) return 1;
  uint8_t* m = alloc_zeroed(kDelBaReqLen);
  if (m == nullptr) {
    WMI_LOG(kErr, "Failed to send delba request. unable to alloc memory");
    return 1;
  }
  uint8_t mac[6];
  mac_from_words(mac, ld32(f + 8), ld32(f + 12));
  const uint32_t tid = ld32(f + 16), dir = ld32(f + 20);
  const uint8_t sta = peer_sta(pMac, v, mac);
  if (sta == WMI_INVALID_IDX) {
    palFreeCommandBuff(m);
    return 1;
  }
  put16(m + 8, sta);
  m[10] = static_cast<uint8_t>(tid);
  m[11] = static_cast<uint8_t>(dir);
  WMI_LOG(kTrace, "AGGR: Delba station id:%d tid:%d dir:%d", sta, tid, dir);
  uint32_t status = 0;
  if (to_hal("halMsg_DelBaReq", halMsg_DelBaReq, pMac, m, kDelBaReqLen) != 0) {
    WMI_LOG(kErr, "DELBA session HAL API failed!!!");
    status = 1;
  }
  if (dir == 1) {
    WMI_LOG(kTrace, "Send WMI DELBA response to HOST vdev_ID:%d, tid:%d", v->vdev_id, tid);
    const bool sta_vdev = v->BssType == WMI_ROLE_STA;
    uint32_t e[6] = {0x002e0014, v->vdev_id, sta_vdev ? v->peer_mac_addr31to0 : ld32(f + 8),
                     sta_vdev ? v->peer_mac_addr47to32 : ld32(f + 12), tid, status};
    return WLANWMI_SendEvent(pMac, 0x8001, e, sizeof e);
  }
  WMI_LOG(kTrace, "Send HTT DELBA response to HOST tid:%d, peer_id:%d", tid, sta);
  const uint32_t h = 4u | status << 8 | (tid & 0xf) << 16 | static_cast<uint32_t>(sta) << 20;
  return WLANWMI_SendHTTMessage(pMac, &h, sizeof h);
}

void send_ssn_event(tHalMacContext* pMac, uint32_t vdev_id, const uint8_t* rsp, uint32_t n) {
  const uint32_t count = static_cast<uint32_t>(rsp[18] | rsp[19] << 8);
  if (count != n) {
    WMI_LOG(kErr, "eRROR: %s: BA Ssn Rsp not in expected format %d!=%d\n", "WLANWMI_SendBASsnEvent", count, n);
    return;
  }
  const uint32_t size = 20 + kSsnEventPeerLen * n;
  uint8_t* e = alloc_zeroed(size);
  if (e == nullptr) {
    WMI_LOG(kErr, "ERROR: %s:Failed to alloc Buffer, size=%d\n", "WLANWMI_SendBASsnEvent", size);
    return;
  }
  st32(e, 0x00d3000c);
  st32(e + 4, vdev_id);
  st32(e + 12, n);
  st32(e + 16, WmiTlvHeader(18, kSsnEventPeerLen * n));
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* r = rsp + 20 + kSsnRspPeerLen * i;
    uint8_t* p = e + 20 + kSsnEventPeerLen * i;
    st32(p, WmiTlvHeader(217, 72));
    std::memcpy(p + 4, r, 4);
    p[8] = r[4];
    p[9] = r[5];
    for (uint32_t t = 0; t < 8; ++t) {
      const uint32_t w = static_cast<uint32_t>(r[6 + 2 * t] | r[7 + 2 * t] << 8);
      st32(p + 12 + 4 * t, w & 1);
      st32(p + 44 + 4 * t, w >> 1 & 0xfff);
      WMI_LOG(kTrace, "tid %d has ssn %x %x\n", t, w & 1, w >> 1 & 0xfff);
    }
    WMI_LOG(kTrace, "peer_mac %04x %04x\n", ld32(p + 4), ld32(p + 8));
  }
  WMI_LOG(kTrace, "Send WMI BA RSP EVENT to HOST");
  WLANWMI_SendEvent(pMac, 0x8003, e, size);
  palFreeCommandBuff(e);
}

void req_ssn(tHalMacContext* pMac, WmiTlvParamInfo* tlvs) {
  const uint8_t* f = fixed(tlvs);
  // The host's count, bounded by the peer records that came.
  uint32_t n = f ? ld32(f + 8) & 0xffff : 0;
  const auto* peers = static_cast<const uint8_t*>(tlvs ? tlvs[1].tlv_ptr : nullptr);
  const uint32_t have = peers ? tlvs[1].num_elements : 0;
  if (n > have) n = have;
  WMI_LOG(kTrace, "Requesting ssn for %d peers\n", n);
  tWmiVdevEntry* v = vdev_of(f);
  if (v == nullptr) return;
  const uint32_t len = 11 + 2 * n;
  uint8_t* m = alloc_zeroed(len);
  if (m == nullptr) {
    WMI_LOG(kErr, "Failed to allocate memory for getting ba ssn vdev_id%d", v->vdev_id);
    return;
  }
  put16(m + 9, n);
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* p = peers + kSsnPeerLen * i;
    uint8_t mac[6];
    mac_from_words(mac, ld32(p + 4), ld32(p + 8));
    const uint8_t sta = peer_sta(pMac, v, mac);
    if (sta == WMI_INVALID_IDX) {
      palFreeCommandBuff(m);
      return;
    }
    m[11 + 2 * i] = sta;
    m[12 + 2 * i] = p[12];
    WMI_LOG(kTrace, "PEER for VdevID=%d staId=%d tidbitmap=%d", v->vdev_id, sta, p[12]);
  }
  WLANWMI_TapHalRequest("halMsg_BaReqSsn", m, len);
  uint8_t* rsp = halMsg_BaReqSsn(pMac, m, len);
  if (rsp == nullptr) return;
  send_ssn_event(pMac, v->vdev_id, rsp, n);
  palFreeCommandBuff(rsp);
}
}  // namespace

uint32_t WLANWMI_BaCommandHandler(tHalMacContext* pMac, uint32_t id, WmiTlvParamInfo* tlvs, uint32_t, uint8_t*) {
  switch (id) {
    case 0x1c001: WMI_LOG(kTrace, "WMI_PEER_ADDBA_CMDID"); return add_ba(pMac, fixed(tlvs));
    case 0x1c002: WMI_LOG(kTrace, "WMI_PEER_DELBA_CMDID"); return del_ba(pMac, fixed(tlvs));
    case 0x1c006: WMI_LOG(kTrace, "WMI_BA_REQ_SSN_CMDID"); req_ssn(pMac, tlvs); return 0;
    default: return 0;
  }
}

void WLANWMI_BA_BtCoexIndication(tHalMacContext* pMac, uint32_t state, const uint16_t* addr) {
  if (!Is_Aggregation_ctrl_Supported(pMac)) {
    WMI_LOG(kErr, "%s:Aggregation_ctrl_Support req by BTC is not supported", "WLANWMI_BA_BtCoexIndication");
    return;
  }
  uint8_t mac[6];
  std::memcpy(mac, addr, 6);
  tWmiVdevEntry* v = nullptr;
  if (WLANWMI_FindVdev_FromSelfMac(mac, &v) != 0 || v == nullptr) {
    WMI_LOG(kErr, "%s: Event vdev Not found mac is %x:%x:%x:%x:%x:%x:", "WLANWMI_BA_BtCoexIndication", mac[0], mac[1],
            mac[2], mac[3], mac[4], mac[5]);
    return;
  }
  const uint32_t e[3] = {0x01080008, v->vdev_id, state == 1 ? 1u : 0u};
  if (WLANWMI_SendEvent(pMac, 0x8004, e, sizeof e) != 0) WMI_LOG(kErr, "Unable to send event to host !!!");
}

uint32_t WLANWMI_SendAddBaReq(tHalMacContext* pMac, uint8_t session_id, uint8_t win_size) {
  uint8_t* m = alloc_zeroed(HAL_ADD_BA_REQ_LEN);
  if (m == nullptr) return 5;
  m[8] = session_id;
  m[9] = win_size;
  const uint32_t status = to_hal("halMsg_AddBA", halMsg_AddBA, pMac, m, HAL_ADD_BA_REQ_LEN);
  WMI_LOG(kTrace, "ADDBA request sent sessionID:%d winsize:%d status:%d", session_id, win_size, status);
  return status;
}
