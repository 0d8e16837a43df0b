// Vdev parameters, keys and the host indications: WMI_VDEV_SET_PARAM_CMDID,
// WMI_VDEV_INSTALL_KEY_CMDID with its WEP cache and report, and the TX-completion,
// MIC-failure, receive-error, kick-out, roam and beacon-interval indications.
// No key byte is ever logged: the key lines carry index, length and flags only.
#include <cstring>

#include "hal_cfg.h"
#include "hal_channel.h"
#include "hal_context.h"
#include "hal_life.h"
#include "hal_ps.h"
#include "hal_ra_tables.h"
#include "hal_table.h"
#include "hal_vdev_msgs.h"
#include "wmi_callees.h"
#include "wmi_groups.h"
#include "wlan_log.h"
#include "wlan_pal.h"
#include "wmi_msg.h"
#include "wmi_vdev.h"
#include "wmi_vdev_internal.h"

namespace {
using namespace wmi_vdev_internal;
constexpr const char* kLogSource = "wmi_vdev_cmd_handler";
constexpr uint32_t kErr = 2;
constexpr uint32_t kTrace = 4;
constexpr uint32_t kKeyCmdLen = 96;

uint8_t g_lastCachedResult;
uint32_t g_rssiMonitoringMode;


// Wipes then frees a buffer that held key bytes.
void wipe_free(void* p, uint32_t len) {
  volatile auto* b = static_cast<volatile uint8_t*>(p);
  for (uint32_t i = 0; i < len; ++i) b[i] = 0;
  palFreeCommandBuff(p);
}

struct Cipher {
  uint32_t hal, htt;
};
Cipher translate(uint32_t cipher, uint32_t len) {
  switch (cipher) {
    case 1:
      return len == 5 ? Cipher{1, 3} : Cipher{2, 2};
    case 2:
      return {3, 4};
    case 4:
      return {4, 6};
    case 5:
      return {5, 7};
    case 7:
      return {6, 1};
    default:
      return {0, 0};
  }
}

// The key length of a command, or 0 when its bytes cannot be trusted: longer than
// the bytes that came with it or than a HAL key, or a TKIP key not of 32 bytes.
uint32_t checked_key_len(const uint8_t* cmd, uint32_t keyBytes) {
  const uint32_t len = ld32(cmd + 84);
  if (len == 0 || len > keyBytes || len > HAL_MAX_KEY_LEN) return 0;
  if (ld32(cmd + 24) == 2 && len != 32) return 0;
  return len;
}

void fill_key_record(tHalKeyRecord* k, const uint8_t* cmd, const uint8_t* key, uint32_t len, bool ap) {
  const bool group = ld32(cmd + 20) & 1;
  k->keyId = static_cast<uint8_t>(ld32(cmd + 16));
  k->unicast = group ? 0 : 1;
  k->keyDirection = group ? (ap ? 0 : 1) : 2;
  std::memcpy(k->keyRsc, cmd + 28, 8);
  k->paeRole = ap ? 1 : 0;
  k->keyLength = static_cast<uint16_t>(len);
  if (ld32(cmd + 24) == 2) {
    // TKIP: the two 8-byte MIC halves swap places behind the first 16 bytes.
    std::memcpy(k->key, key, 16);
    std::memcpy(k->key + 16, key + 24, 8);
    std::memcpy(k->key + 24, key + 16, 8);
  } else {
    std::memcpy(k->key, key, len);
  }
}

void log_key_info(const tHalKeyRecord& k) {
  WMI_LOG(kTrace, "Key info: key index:%d key_len:%d, unicast:%d dir:%d", k.keyId, k.keyLength, k.unicast,
          k.keyDirection);
}

void send_key_report(tHalMacContext* pMac, const uint8_t* cmd, const uint8_t* key, uint32_t refused) {
  const uint32_t id = ld32(cmd + 4);
  tWmiVdevEntry* v = WLANWMI_FindVdev(id);
  if (v == nullptr) return;
  const bool group = ld32(cmd + 20) & 1;
  uint8_t peer = WMI_INVALID_IDX;
  uint8_t mac[6];
  mac_from_words(mac, ld32(cmd + 8), ld32(cmd + 12));
  if (v->BssType == WMI_ROLE_STA) {
    peer = v->peerStaIdx;
  } else {
    WMI_LOG(kTrace, "SAP mode vID=%d", id);
    if (group) {
      peer = v->SelfStaIdx;
      WMI_LOG(kTrace, "Sending self peer=%d for BSS", peer);
    } else {
      tWmiPeerEntry* p = WLANWMI_FindPeer(pMac, mac, v);
      if (p == nullptr) {
        WMI_LOG(kErr, "Failed to find PEER for VdevID=%d", id);
        return;
      }
      peer = p->staIdx;
    }
  }
  const Cipher c = translate(ld32(cmd + 24), ld32(cmd + 84));
  uint8_t ind[16] = {};
  ind[0] = 6;
  ind[1] = peer;
  ind[2] = static_cast<uint8_t>(c.htt);
  ind[3] = group ? 0 : 1;
  if (ld32(cmd + 24) == 2) std::memcpy(ind + 4, key + 24, 8);
  st32(ind + 12, refused);
  WMI_LOG(kTrace, "Send HTT event to host. peer index:%d sec_type:%d unicast:%d\n", peer, c.htt, ind[3]);
  const uint32_t sent = WLANWMI_SendHTTMessage(pMac, ind, sizeof ind);
  if (sent != 0) WMI_LOG(kErr, "ERROR Sending htt-sec-ind");
  volatile uint8_t* wipe = ind + 4;
  for (uint32_t i = 0; i < 8; ++i) wipe[i] = 0;
  uint8_t body[28];
  st32(body, 0x002A0018);
  st32(body + 4, id);
  if (v->BssType == WMI_ROLE_STA) {
    st32(body + 8, v->peer_mac_addr31to0);
    st32(body + 12, v->peer_mac_addr47to32);
  } else {
    st32(body + 8, ld32(cmd + 8));
    st32(body + 12, ld32(cmd + 12));
  }
  st32(body + 16, ld32(cmd + 16));
  st32(body + 20, ld32(cmd + 20));
  st32(body + 24, sent != 0 ? 1 : 0);
  WMI_LOG(kTrace, "Send WMI event to host. key index:%d key_flags:%x\n", ld32(cmd + 16), ld32(cmd + 20));
  WLANWMI_SendEvent(pMac, 0x5003, body, sizeof body);
}

uint32_t install(tHalMacContext* pMac, const uint8_t* cmd, const uint8_t* key, uint32_t keyBytes) {
  const uint32_t len = checked_key_len(cmd, keyBytes);
  if (len == 0) {
    // A key whose length the bytes do not bear out reaches no HAL request.
    WMI_LOG(kErr, "Install key refused: key length %d", ld32(cmd + 84));
    uint8_t body[28];
    st32(body, 0x002A0018);
    std::memcpy(body + 4, cmd + 4, 12);
    std::memcpy(body + 16, cmd + 16, 8);
    st32(body + 24, 1);
    WLANWMI_SendEvent(pMac, 0x5003, body, sizeof body);
    return 1;
  }
  if (ld32(cmd + 20) & 1) {
    WMI_LOG(kTrace, "Install BCAST key");
    return WLANWMI_InstallBssKey(pMac, cmd, key);
  }
  WMI_LOG(kTrace, "Install UCAST key");
  return WLANWMI_InstallStaKey(pMac, cmd, key);
}

void cache_wep_key(const uint8_t* cmd, const uint8_t* key, uint32_t keyBytes) {
  const uint32_t id = ld32(cmd + 4), ix = ld32(cmd + 16), flags = ld32(cmd + 20);
  tWmiVdevEntry* v = WLANWMI_FindVdev(id);
  if (v == nullptr) {
    WMI_LOG(kErr, "Failed to find VDEV[vdev_id=%d]", id);
    return;
  }
  if (ix > 3) {
    WMI_LOG(kErr, "Invalid Key index %x", ix);
    return;
  }
  const uint32_t len = checked_key_len(cmd, keyBytes);
  if (len == 0) {
    WMI_LOG(kErr, "Invalid key length %d", ld32(cmd + 84));
    return;
  }
  const uint32_t slot = ix + ((flags & 1) ? 4 : 0);
  if (v->cachedKeys[slot] != nullptr) return;
  void* m = nullptr;
  palAllocateCommandBuff(&m, kKeyCmdLen + len);
  std::memcpy(m, cmd, kKeyCmdLen);
  std::memcpy(static_cast<uint8_t*>(m) + kKeyCmdLen, key, len);
  v->cachedKeys[slot] = static_cast<uint8_t*>(m);
  WMI_LOG(kTrace, "Cached keys vdev=%d, key_ix:%d, flags:%x, key_cipher:%d, keylen:%d", id, ix, flags, ld32(cmd + 24),
          len);
}

void apply_protection(tHalMacContext* pMac, tWmiVdevEntry* v, uint32_t mode) {
  WMI_LOG(kTrace, "Setting Protection Mode : %d for vdev_id : %d\n", mode, v->vdev_id);
  if (mode > 2) {
    WMI_LOG(kErr, "Invalid request of Protection Mode : %d for vdev_id : %d\n", mode, v->vdev_id);
    return;
  }
  uint8_t block[14] = {};
  block[0] = static_cast<uint8_t>(v->bssIdx);
  if (halUtil_ClassifyChannel(v->currChannel) == 2) {
    block[7] = mode != 0;
    block[12] = 0x20;
  } else {
    block[6] = mode != 0;
    block[12] = 0x10;
  }
  WLANWMI_updateBeaconParam(pMac, block);
}

void set_rts(tHalMacContext* pMac, tWmiVdevEntry* v, uint32_t value) {
  v->pendingFlags = static_cast<uint8_t>(v->pendingFlags | WMI_VDEV_PEND_RTS);
  v->rtsThreshold = value;
  // Configuration item 0x0b, the RTS threshold, then the transmit engine.
  uint8_t rec[12] = {0x0b, 0, 4, 0, 0, 0, 0, 0};
  std::memcpy(rec + 8, &value, 4);
  wlan_hal_cfg_update(pMac, sizeof rec, rec);
  halMsg_SetRtsThreshold(pMac, value);
}
}  // namespace

uint32_t WLANWMI_AggrTrigEventEnable;

uint32_t WLANWMI_VdevSetParam(tHalMacContext* pMac, uint32_t vdev_id, uint32_t id, uint32_t value) {
  tWmiVdevEntry* v = WLANWMI_FindVdev(vdev_id);
  if (v == nullptr) {
    WMI_LOG(kErr, "Failed to find VDEV[vdev_id=%d]", vdev_id);
    return 1;
  }
  switch (id) {
    case 1:
      WMI_LOG(kTrace, "WMI_VDEV_PARAM_RTS_THRESHOLD 0x%x", value);
      set_rts(pMac, v, value);
      break;
    case 2:
      WMI_LOG(kTrace, "WMI_VDEV_PARAM_FRAGMENTATION_THRESHOLD 0x%x", value);
      v->pendingFlags = static_cast<uint8_t>(v->pendingFlags | WMI_VDEV_PEND_FRAG);
      v->fragThreshold = value;
      break;
    case 3:
      WMI_LOG(kTrace, "WMI_VDEV_PARAM_BEACON_INTERVAL 0x%x", value);
      v->pendingBeaconInterval = static_cast<uint16_t>(value);
      v->pendingFlags = static_cast<uint8_t>(v->pendingFlags | WMI_VDEV_PEND_BI);
      break;
    case 4:
      halPS_SetVdevPsParam(pMac, value & 0xffff);
      break;
    case 7:
      WMI_LOG(kTrace, "WMI_VDEV_PARAM_SLOT_TIME 0x%x", value);
      break;
    case 8:
      WMI_LOG(kTrace, "WMI_VDEV_PARAM_PREAMBLE 0x%x", value);
      break;
    case 13:
      WMI_LOG(kTrace, "WMI_VDEV_PARAM_DTIM_PERIOD 0x%x", value);
      v->pendingDtimPeriod = static_cast<uint8_t>(value);
      v->pendingFlags = static_cast<uint8_t>(v->pendingFlags | WMI_VDEV_PEND_DTIM);
      break;
    case 20:
      WMI_LOG(kTrace, "WMI_VDEV_PARAM_FEATURE_WMM 0x%x", value);
      v->pendingFlags = static_cast<uint8_t>((v->pendingFlags | WMI_VDEV_PEND_WMM) & ~WMI_VDEV_PEND_WMM_VALUE);
      if (value & 1) v->pendingFlags = static_cast<uint8_t>(v->pendingFlags | WMI_VDEV_PEND_WMM_VALUE);
      break;
    case 26:
      WMI_LOG(kTrace, "WMI_VDEV_PARAM_PROTECTION_MODE 0x%x", value);
      apply_protection(pMac, v, value);
      break;
    case 45:
      WMI_LOG(kTrace, "Received WMI_VDEV_PARAM_TXBF");
      v->txBfParams = static_cast<uint8_t>(value);
      WMI_LOG(kTrace, "TXBF params received in wmi. subfee:%x mubfee:%x subfer:%x mutxbfer%x", value & 1,
              (value >> 1) & 1, (value >> 2) & 1, (value >> 3) & 1);
      break;
    case 61: {
      WMI_LOG(kTrace, "Received WMI_VDEV_PARAM_MAX_RATE %d", value);
      WMI_LOG(kTrace, "MaxRate %dkbps\n", value & 0xffff);
      if (v->BssType == WMI_ROLE_AP) {
        for (CorexListNode* n = v->peerList.first; n != nullptr; n = n->next) {
          const auto* p = reinterpret_cast<tWmiPeerEntry*>(n);
          if (p->staIdx == WMI_INVALID_IDX) continue;
          WMI_LOG(kTrace, "MaxRate STA ID %d\n", p->staIdx);
          ra_SetStaMaxRate(p->staIdx, value & 0xffff);
        }
      } else if (v->peerStaIdx != WMI_INVALID_IDX) {
        WMI_LOG(kTrace, "MaxRate STA ID %d\n", v->peerStaIdx);
        ra_SetStaMaxRate(v->peerStaIdx, value & 0xffff);
      }
      break;
    }
    case 65:
      WMI_LOG(kTrace, "WMI_VDEV_PARAM_AGGR_TRIG_EVENT_ENABLE val %d", value);
      WLANWMI_AggrTrigEventEnable = value;
      break;
    default: {
      const bool quiet = id == 5 || id == 6 || (id >= 9 && id <= 12) || (id >= 14 && id <= 17) ||
                         (id >= 21 && id <= 25) || (id >= 27 && id <= 38) || (id >= 40 && id <= 44);
      if (!quiet) WMI_LOG(kErr, "Unhandled VDEV command %x=0x%x", id, value);
      break;
    }
  }
  return 0;
}

uint32_t WLANWMI_Vdev_Install_Key(tHalMacContext* pMac, WmiTlvParamInfo* tlvs) {
  const auto* cmd = static_cast<const uint8_t*>(tlvs[0].tlv_ptr);
  const auto* key = static_cast<const uint8_t*>(tlvs[1].tlv_ptr);
  const uint32_t keyBytes = key ? tlvs[1].num_elements : 0;
  uint8_t mac[6];
  mac_from_words(mac, ld32(cmd + 8), ld32(cmd + 12));
  const uint32_t id = ld32(cmd + 4);
  WMI_LOG(kTrace, "Vdev_Install_Key for %x:%x:%x:%x:%x:%x vdev=%d, key_ix:%d,         flags:%x, key_cipher:%d, keylen:%d",
          mac[0], mac[1], mac[2], mac[3], mac[4], mac[5], id, ld32(cmd + 16), ld32(cmd + 20), ld32(cmd + 24),
          ld32(cmd + 84));
  tWmiVdevEntry* v = WLANWMI_FindVdev(id);
  if (ld32(cmd + 24) == 1 && (v == nullptr || !(v->flags & WMI_VDEV_STARTED))) {
    WMI_LOG(kTrace, "VDEV not started cache WEP keys");
    cache_wep_key(cmd, key, keyBytes);
    return 0;
  }
  return install(pMac, cmd, key, keyBytes);
}

uint32_t WLANWMI_InstallStaKey(tHalMacContext* pMac, const uint8_t* cmd, const uint8_t* key) {
  WMI_LOG(kTrace, "Install STA key");
  const uint32_t id = ld32(cmd + 4);
  tWmiVdevEntry* v = WLANWMI_FindVdev(id);
  if (v == nullptr) {
    WMI_LOG(kErr, "Failed to find VDEV[vdev_id=%d]", id);
    return 1;
  }
  const uint32_t len = ld32(cmd + 84);
  const Cipher c = translate(ld32(cmd + 24), len);
  uint8_t sta = WMI_INVALID_IDX;
  if (v->BssType == WMI_ROLE_STA) {
    sta = v->peerStaIdx;
  } else {
    WMI_LOG(kTrace, "SAP mode vID=%d", id);
    uint8_t mac[6];
    mac_from_words(mac, ld32(cmd + 8), ld32(cmd + 12));
    tWmiPeerEntry* p = WLANWMI_FindPeer(pMac, mac, v);
    if (p == nullptr) {
      WMI_LOG(kErr, "Failed to find PEER for VdevID=%d", id);
      return 1;
    }
    sta = p->staIdx;
  }
  if (sta == WMI_INVALID_IDX) {
    WMI_LOG(kErr, "Invalid STA ID staIdx = %x, bssIdx = %x vdev_id= %x\n", sta, v->bssIdx, id);
    return 0;
  }
  constexpr uint32_t kLen = 8 + sizeof(tHalSetStaKeyParams);
  void* m = nullptr;
  palAllocateCommandBuff(&m, kLen);
  std::memset(m, 0, kLen);
  auto* b = static_cast<uint8_t*>(m);
  b[2] = 1;
  auto* p = reinterpret_cast<tHalSetStaKeyParams*>(b + 8);
  p->staIdx = sta;
  p->encType = c.hal;
  WMI_LOG(kTrace, "%s: enc=%d\n", "WLANWMI_InstallStaKey", c.hal);
  if (ld32(cmd + 20) & 2) {
    p->wepType = 0;
    WMI_LOG(kTrace, "Install static WEP STA key");
  } else {
    p->wepType = 1;
    WMI_LOG(kTrace, "Install dynamic WEP STA key");
  }
  p->defWEPIdx = static_cast<uint8_t>(ld32(cmd + 16));
  fill_key_record(&p->key[0], cmd, key, len, v->BssType == WMI_ROLE_AP);
  p->singleTidRc = 0;
  WMI_LOG(kTrace, "Set Sta key. key_ix:%d encType:%d staid:%d", ld32(cmd + 16), c.hal, sta);
  log_key_info(p->key[0]);
  WLANWMI_TapHalRequest("halMsg_SetStaKey", m, kLen);
  const uint32_t refused = halMsg_SetStaKey(pMac, m, kLen) != 0 ? 1 : 0;
  send_key_report(pMac, cmd, key, refused);
  return refused;
}

uint32_t WLANWMI_InstallBssKey(tHalMacContext* pMac, const uint8_t* cmd, const uint8_t* key) {
  const uint32_t id = ld32(cmd + 4);
  uint8_t bss = WMI_INVALID_IDX;
  if (WLANWMI_FindBssIdx_FromVdevID(id, &bss) != 0) {
    WMI_LOG(kErr, "FindBssIdx_FromVdevID error %x=0x%x", id, bss);
    return 1;
  }
  if (bss == WMI_INVALID_IDX) {
    WMI_LOG(kErr, "Invalid BSS INDEX bssIdx = %x vdev_id= %x\n", bss, id);
    return 0;
  }
  tWmiVdevEntry* v = WLANWMI_FindVdev(id);
  const uint32_t len = ld32(cmd + 84);
  const Cipher c = translate(ld32(cmd + 24), len);
  constexpr uint32_t kLen = HAL_SET_BSSKEY_LEN;
  void* m = nullptr;
  palAllocateCommandBuff(&m, kLen);
  std::memset(m, 0, kLen);
  auto* r = static_cast<tHalSetBssKeyReq*>(m);
  r->header.msgVersion = 1;
  r->bssIdx = bss;
  r->encType = c.hal;
  WMI_LOG(kTrace, "%s: enc=%d\n", "WLANWMI_InstallBssKey", c.hal);
  r->numKeys = 1;
  fill_key_record(&r->key[0], cmd, key, len, v && v->BssType == WMI_ROLE_AP);
  r->singleTidRc = 0;
  WMI_LOG(kTrace, "Set BSS key. encType:%d, bssIdx:%d", c.hal, bss);
  log_key_info(r->key[0]);
  WLANWMI_TapHalRequest("halMsg_SetBssKey", m, kLen);
  const uint32_t refused = halMsg_SetBssKey(pMac, m, kLen) != 0 ? 1 : 0;
  if (ld32(cmd + 24) != 7) send_key_report(pMac, cmd, key, refused);
  return refused;
}

uint32_t WLANWMI_InstallCachedWepKeys(tHalMacContext* pMac, uint32_t vdev_id, uint8_t* found) {
  WMI_LOG(kTrace, "Install cached WEP keys");
  *found = 0;
  tWmiVdevEntry* v = WLANWMI_FindVdev(vdev_id);
  if (v == nullptr) return g_lastCachedResult;
  for (uint32_t slot = 0; slot < WMI_VDEV_CACHED_KEYS; ++slot) {
    uint8_t* c = v->cachedKeys[slot];
    if (c == nullptr) continue;
    *found = 1;
    const uint32_t len = ld32(c + 84);
    if ((ld32(c + 20) & 1) == 0) {
      WMI_LOG(kTrace, "Cached UCAST WEP key available");
      g_lastCachedResult = static_cast<uint8_t>(WLANWMI_InstallStaKey(pMac, c, c + kKeyCmdLen));
    } else {
      WMI_LOG(kTrace, "Cached BCAST WEP key available");
      g_lastCachedResult = static_cast<uint8_t>(WLANWMI_InstallBssKey(pMac, c, c + kKeyCmdLen));
    }
    wipe_free(c, kKeyCmdLen + len);
    v->cachedKeys[slot] = nullptr;
  }
  return g_lastCachedResult;
}

void WLANWMI_VdevFreeCachedKeys(tWmiVdevEntry* v) {
  for (uint8_t*& c : v->cachedKeys) {
    if (c == nullptr) continue;
    wipe_free(c, kKeyCmdLen + ld32(c + 84));
    c = nullptr;
  }
}

void WLANWMI_VdevStorePendingBeaconParams(tWmiVdevEntry* v, uint8_t* buffer) {
  WMI_LOG(kTrace, "Entry - vdev_id = %d\n", v->vdev_id);
  if (v->pendingBeaconParams) palFreeCommandBuff(v->pendingBeaconParams);
  v->pendingBeaconParams = buffer;
}

uint32_t WLANWMI_SendTxCompleteInd(tHalMacContext* pMac, uint32_t status) {
  WMI_LOG(kTrace, "TX COMPLETE INDICATION status:%d", status);
  uint8_t m[4];
  st32(m, 5u | (status == 0 ? 1u : 0u) << 8);
  if (WLANWMI_SendHTTMessage(pMac, m, sizeof m) != 0) {
    WMI_LOG(kErr, "Unable to send TX complete indication event to host !!!");
    return 1;
  }
  return 0;
}

namespace {
uint8_t ext_tid(const uint8_t* bd, const uint8_t* hdr) {
  return (hdr[0] & 8) ? static_cast<uint8_t>((ld32(bd + 16) >> 8) & 0xf) : 16;
}
}  // namespace

uint32_t WLANWMI_SendMicErrorInd(tHalMacContext* pMac, const uint8_t* mic, const uint8_t* bd) {
  const uint32_t off = (ld32(bd + 12) >> 16) & 0xff;
  const uint8_t* hdr = bd + off;
  // The header, whatever its length, must lie inside the 128-byte descriptor.
  uint32_t hlen = 0;
  if (off + 2 <= WMI_BD_SIZE) {
    hlen = ((hdr[1] & 0xc0) == 0xc0) ? 32 : 26;
    if (!(hdr[0] & 8)) hlen -= 2;
  }
  if (hlen == 0 || off + hlen > WMI_BD_SIZE) {
    WMI_LOG(kErr, "MIC failure header at %d beyond the descriptor", off);
    return 1;
  }
  uint8_t sta = WMI_INVALID_IDX;
  uint8_t ta[6];
  std::memcpy(ta, hdr + 10, 6);
  if (halTable_FindStaidByAddr(pMac, ta, &sta) != 0) {
    WMI_LOG(kErr, "Unable to find peer ID");
    return 1;
  }
  const uint8_t tid = ext_tid(bd, hdr);
  const uint32_t mcast = mic[24] & 1;
  uint8_t m[20 + 32] = {};
  m[0] = 8;
  m[1] = 9;
  m[2] = sta;
  st32(m + 4, (tid & 0x1fu) | mcast << 6 | 1u << 7 | hlen << 8 | 1u << 24);
  // The stored header words are byte-reversed back into frame order; a last word that
  // would run past the descriptor is read only up to its end.
  for (uint32_t w = 0; w < (hlen + 3) / 4; ++w)
    for (uint32_t b = 0; b < 4 && 4 * w + b < 32; ++b) {
      const uint32_t from = 4 * w + 3 - b;
      m[20 + 4 * w + b] = off + from < WMI_BD_SIZE ? hdr[from] : 0;
    }
  WMI_LOG(kTrace, "peer id:%d mcast:%d, l2hdrbytes:%d, ext_tid:%d header_len:%d", sta, mcast, hlen, tid, hlen);
  return WLANWMI_SendHTTMessage(pMac, m, 20 + hlen);
}

uint32_t WLANWMI_SendStaKickoutEvent(tHalMacContext* pMac, const uint8_t* mac) {
  WMI_LOG(kTrace, "Kickout STA %x:%x:%x:%x:%x:%x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
  uint8_t body[16] = {};
  st32(body, 0x002B000C);
  std::memcpy(body + 4, mac, 4);
  body[8] = mac[4];
  body[9] = mac[5];
  if (WLANWMI_SendEvent(pMac, 0x6001, body, sizeof body) != 0) {
    WMI_LOG(kErr, "Unable to send event to host !!!");
    return 1;
  }
  return 0;
}

uint32_t WLANWMI_SendRxErrorInd(tHalMacContext* pMac, const uint8_t* rxMac, const uint8_t* txMac, const uint8_t* bd) {
  WMI_LOG(kTrace, "RX ERROR INDICATION");
  tWmiVdevEntry* v = nullptr;
  if (WLANWMI_FindVdev_FromSelfMac(rxMac, &v) != 0) {
    WMI_LOG(kErr, "Failed to get Vdev from selfmac");
    return 1;
  }
  const uint32_t off = bd ? (ld32(bd + 12) >> 16) & 0xff : WMI_BD_SIZE;
  const uint8_t tid = off + 2 <= WMI_BD_SIZE ? ext_tid(bd, bd + off) : 16;
  uint8_t m[20] = {};
  m[0] = 8;
  m[1] = 5;
  m[2] = 255;
  st32(m + 4, tid & 0x1fu);
  std::memcpy(m + 8, txMac, 6);
  m[14] = static_cast<uint8_t>(v->vdev_id);
  if (WLANWMI_SendHTTMessage(pMac, m, sizeof m) != 0) {
    WMI_LOG(kErr, "Unable to send RX Error indication event to host !!!");
    return 1;
  }
  return 0;
}

uint32_t WLANWMI_SendRoamEvent(tHalMacContext* pMac, uint32_t bssIdx, uint32_t reason, uint32_t rssi) {
  uint32_t id = 0;
  if (WLANWMI_FindVdevId_FromBssIdx(bssIdx, &id) != 0) {
    WMI_LOG(kErr, "Unable to find vdev_id for bssIdx %d !!!", bssIdx);
    return 1;
  }
  if (!WLANWMI_IsVdevUp(id)) {
    WMI_LOG(kErr, "%s VDEV : %d Is not up yet. Do Not Send Roam Event to Host\n", "WLANWMI_SendRoamEvent", id);
    return 1;
  }
  WMI_LOG(kTrace, "Roam event: bssid:%d, vdev_id:%d, reason:%d", bssIdx, id, reason);
  uint8_t body[16];
  st32(body, 0x0030000C);
  st32(body + 4, id);
  st32(body + 8, reason);
  st32(body + 12, rssi);
  if (WLANWMI_SendEvent(pMac, 0xB001, body, sizeof body) != 0) {
    WMI_LOG(kErr, "Unable to send event to host !!!");
    return 1;
  }
  return 0;
}

uint32_t WLANWMI_SendMccBcnIntvlChange(tHalMacContext* pMac, uint32_t vdev_id, uint32_t interval) {
  WMI_LOG(kTrace, "MCC Bcn Intvl Change for Vdev Id:%d BcnIntvl:%d", vdev_id, interval);
  uint8_t body[12];
  st32(body, 0x00CE0008);
  st32(body + 4, vdev_id);
  st32(body + 8, interval);
  return WLANWMI_SendEvent(pMac, 0x5004, body, sizeof body);
}

void WLANWMI_Vdev_SetRssiThreshold(uint32_t vdev_id, int8_t threshold) {
  tWmiVdevEntry* v = WLANWMI_FindVdev(vdev_id);
  if (v == nullptr) WMI_LOG(kErr, "%s: Failed to find VDEV[vdev_id=%d]", "WLANWMI_Vdev_SetRssiThreshold", vdev_id);
  else v->rssiThreshold = threshold;
}
int8_t WLANWMI_Vdev_GetRssiThreshold(uint32_t vdev_id) {
  tWmiVdevEntry* v = WLANWMI_FindVdev(vdev_id);
  if (v == nullptr) {
    WMI_LOG(kErr, "%s: Failed to find VDEV[vdev_id=%d]", "WLANWMI_Vdev_GetRssiThreshold", vdev_id);
    return -100;
  }
  return v->rssiThreshold;
}
void WLANWMI_Vdev_SetMonitoringPeriod(uint32_t vdev_id, uint32_t value) {
  tWmiVdevEntry* v = WLANWMI_FindVdev(vdev_id);
  if (v == nullptr) WMI_LOG(kErr, "%s: Failed to find VDEV[vdev_id=%d]", "WLANWMI_Vdev_SetMonitoringPeriod", vdev_id);
  else v->monitoringPeriod = value;
}
void WLANWMI_Vdev_SetRssiChangeThreshold(uint32_t vdev_id, uint32_t value) {
  tWmiVdevEntry* v = WLANWMI_FindVdev(vdev_id);
  if (v == nullptr) WMI_LOG(kErr, "%s: Failed to find VDEV[vdev_id=%d]", "WLANWMI_Vdev_SetRssiChangeThreshold", vdev_id);
  else v->rssiChangeThreshold = value;
}
void WLANWMI_SetRssiMonitoringMode(uint32_t value) { g_rssiMonitoringMode = value; }

uint32_t WLANWMI_HalWakeReasonToWmi(uint32_t reason) {
  static const uint32_t k[] = {10, 9, 6, 7, 0, 5, 1};
  return reason >= 1 && reason <= 7 ? k[reason - 1] : 0xFFFFFFFFu;
}
