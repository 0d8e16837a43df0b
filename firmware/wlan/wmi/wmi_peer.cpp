// The WMI peer commands: the peer pool of AP vdevs, Config STA requests built from
// peer create and associate, deletes, parameters, and the HTT peer messages that
// answer them. A STA vdev's one peer, its AP, lives in the vdev record.
#include <cstring>

#include "hal_channel.h"
#include "hal_context.h"
#include "hal_feat_caps.h"
#include "hal_life.h"
#include "hal_link_msgs.h"
#include "hal_power_msgs.h"
#include "hal_table.h"
#include "wmi_callees.h"
#include "slm_mcc.h"
#include "wlan_log.h"
#include "wlan_pal.h"
#include "wmi_groups.h"
#include "wmi_msg.h"
#include "wmi_vdev.h"
#include "wmi_vdev_internal.h"

namespace {
using namespace wmi_vdev_internal;
// Carries out the WMI peer commands and keeps the records of the peers on AP vdevs.
// WLANWMI_PeerCommandHandler checks the fixed record and dispatches. On an AP vdev, create and
// associate both run WLANWMI_PeerCreateOrAssoc, which sends a Config STA request and learns the
// outcome from the record's pending flag, cleared by WLANWMI_PeerConfigStaRspHandler. On a STA
// vdev a create is cached in the vdev until the start command, and associate later reads the AP's
// address from that cache. WLANWMI_PeerInit must run before any peer is allocated.
constexpr const char* kLogSource = "wmi_peer_cmd_handler";
constexpr uint32_t kErr = 2;
constexpr uint32_t kTrace = 4;

// Static storage for the peer records. A record has one link, so it can be on the free list or on
// one vdev's peerList, not on both.
tWmiPeerPool g_pool;
// Records handed out at present; used for the log lines alone.
uint32_t g_allocated;


// The failure peer information for a peer: station 255 and a status byte.
uint32_t send_peer_failure(tHalMacContext* pMac, const uint8_t* mac, uint8_t status) {
  uint8_t m[WMI_HTT_PEER_INFO_LEN] = {};
  m[0] = 1;
  st32(m + 4, WMI_INVALID_IDX);
  std::memcpy(m + 8, mac, 6);
  m[16] = status;
  return WLANWMI_SendHTTMessage(pMac, m, sizeof m);
}

// Gives a zeroed Config STA request and its length. The caller needs *len twice: to size the
// parameter copy that starts at byte 8, and for halMsg_ConfigSta.
uint8_t* alloc_config_sta(uint32_t* len) {
  *len = WLANWMI_ConfigStaLen();
  void* m = nullptr;
  palAllocateCommandBuff(&m, *len);
  std::memset(m, 0, *len);
  auto* b = static_cast<uint8_t*>(m);
  b[2] = 1;
  return b;
}

void add_vht(tHalStaParams* p) {
  p->extFlags = static_cast<uint8_t>(p->extFlags & ~7);
  // A VHT MCS map has two bits per spatial stream, lowest stream first. 0xfffe is 2 for stream 1
  // (MCS 0-9) and 3, not supported, for streams 2 to 8.
  p->rxMcsMap = 0xfffe;
  p->rxHighestRate = 0;
  p->txMcsMap = 0xfffe;
  p->txHighestRate = 0;
  p->vhtCapable = p->vhtTxChannelWidthSet = 0;
}

// The VHT rate set of a peer-assoc and the LDPC bits (a null rate set adds none).
void apply_vht(tHalStaParams* p, const uint8_t* assoc, const uint8_t* vht) {
  const uint32_t flags = ld32(assoc + 24);
  const bool vhtOn = ac_both() && ((flags >> 25) & 1);
  if (vhtOn && vht != nullptr) {
    p->vhtCapable = 1;
    p->rxMcsMap = static_cast<uint16_t>(ld32(vht + 8));
    p->rxHighestRate = static_cast<uint16_t>(ld32(vht + 4));
    p->txMcsMap = static_cast<uint16_t>(ld32(vht + 16));
    p->txHighestRate = static_cast<uint16_t>(ld32(vht + 12));
    p->vhtTxChannelWidthSet = (flags >> 26) & 1;
    WMI_LOG(kTrace, "peer_assoc.rx_mcs_set %x\n", p->rxMcsMap);
    WMI_LOG(kTrace, "peer_assoc.rx_max_rate %x\n", p->rxHighestRate);
    WMI_LOG(kTrace, "peer_assoc.tx_mcs_set %x\n", p->txMcsMap);
    WMI_LOG(kTrace, "peer_assoc.tx_max_rate %x\n", p->txHighestRate);
    WMI_LOG(kTrace, "peer_assoc.vhtCapable %d\n", p->vhtCapable);
    WMI_LOG(kTrace, "peer_assoc.txWidth %d\n", p->vhtTxChannelWidthSet);
  }
  const uint8_t ldpc = (flags >> 16) & 1;
  // VHT LDPC goes to bit 1 and HT LDPC to bit 0. A peer with flag bits 12, 16 and 25 set on a
  // build with 11ac ends with both bits, value 3. Without VHT or HT the matching bit keeps its
  // former value.
  if (vhtOn) p->extFlags = static_cast<uint8_t>((p->extFlags & ~2) | ldpc << 1);
  if (p->htCapable) p->extFlags = static_cast<uint8_t>((p->extFlags & ~1) | ldpc);
  WMI_LOG(kTrace, "peer_assoc.ldpc %x\n", ldpc);
}

// The first three sizes must match exactly, while the last is a lower bound: 0xffff gives 3,
// 0x20000 gives 4, and a size between the steps such as 0x5000 gives 0.
uint8_t ampdu_size(uint32_t mpdu) {
  if (mpdu == 0x3fff) return 1;
  if (mpdu == 0x7fff) return 2;
  if (mpdu == 0xffff) return 3;
  if (mpdu >= 0x1ffff) return 4;
  return 0;
}
uint8_t ampdu_density(uint32_t d) { return d == 1 ? 1 : d == 2 ? 4 : d == 4 ? 5 : d == 8 ? 6 : d == 16 ? 7 : 0; }

// Rates are in units of 500 kb/s with the top bit marking a basic rate, so that bit is masked off.
// 0x8c becomes 12, which is 6 Mb/s and OFDM; 0x82 becomes 2, which is 1 Mb/s and not.
bool is_ofdm_rate(uint8_t r) {
  static const uint8_t k[] = {12, 18, 24, 36, 48, 72, 96, 108};
  for (uint8_t x : k)
    if ((r & 0x7f) == x) return true;
  return false;
}

uint32_t peer_create(tHalMacContext* pMac, WmiTlvParamInfo* tlvs, uint32_t tlv_len, void* msg, uint8_t* free_flag) {
  const char* fn = "WLANWMI_PeerCommandHandler";
  const uint8_t* f = fixed_of(tlvs, 0);
  const uint32_t id = ld32(f + 4);
  // The vdev's own address is not a peer. It is accepted without a record and without a message to
  // the host.
  if (WLANWMI_IsVdevSelfMac(id, ld32(f + 8), ld32(f + 12))) {
    WMI_LOG(kTrace, "Its peer create with self mac ignoring the command");
    return 0;
  }
  uint8_t mac[6];
  mac_from_words(mac, ld32(f + 8), ld32(f + 12));
  tWmiVdevEntry* v = WLANWMI_FindVdev(id);
  if (v == nullptr) {
    WMI_LOG(kErr, "Failed to find VDEV[vdev_id=%d]", id);
    const uint32_t s = send_peer_failure(pMac, mac, 1);
    if (s != 0) WMI_LOG(kErr, "Error: Unable to send HTT PEER Info for peer-peer sta failure with status %d", s);
    return 1;
  }
  uint32_t status = 0;
  // A result of 1 means the filter took the command over. Status 0 then means it is queued for
  // later, so the message must outlive this call and *free_flag is cleared. Any other status is
  // answered to the host as a failure.
  if (wmi_filter_peer_create(pMac, v, tlvs, tlv_len, msg, &status) == 1) {
    if (status == 0) {
      WMI_LOG(kTrace, "%s: WMI Filter will process this PEER_CREATE cmd after the CB get called", fn);
      *free_flag = 0;
      return 0;
    }
    WMI_LOG(kErr, "%s: WMI Filter failed to queue PEER_CMD request", fn);
    const uint32_t s = send_peer_failure(pMac, mac, 1);
    if (s != 0) WMI_LOG(kErr, "Error: Unable to send HTT PEER Info for peer-peer sta failure with status %d", s);
    return status;
  }
  if (v->BssType == WMI_ROLE_AP) {
    WLANWMI_PeerCreateOrAssoc(pMac, f, nullptr, nullptr, nullptr, 0);
  } else if (v->BssType == WMI_ROLE_STA && v->bssIdx == WMI_INVALID_IDX) {
    WMI_LOG(kTrace, "AP Peer being added, cache the command for a vdev start command");
    *free_flag = 0;
    WLANWMI_Vdev_SaveStaModePeerCreate(tlvs, msg, id);
  }
  return 0;
}

uint32_t peer_delete(tHalMacContext* pMac, const uint8_t* f) {
  const uint32_t id = ld32(f + 4);
  tWmiVdevEntry* v = WLANWMI_FindVdev(id);
  if (v == nullptr) {
    WMI_LOG(kErr, "Failed to find VDEV[vdev_id=%d]", id);
    return 1;
  }
  if (WLANWMI_IsVdevSelfMac(id, ld32(f + 8), ld32(f + 12))) {
    halLog(pMac, 4, "%s: %d: Its peer delete with self mac ignoring the command", "WLANWMI_PeerCommandHandler", __LINE__);
    return 0;
  }
  wmi_filter_peer_delete(pMac, f);
  mcc_PolicyMakerDumpConfig();
  mcc_PolicyMakerDumpClassBStats();
  uint8_t mac[6];
  mac_from_words(mac, ld32(f + 8), ld32(f + 12));
  if (v->BssType == WMI_ROLE_AP) {
    tWmiPeerEntry* p = WLANWMI_FindPeer(pMac, mac, v);
    if (p == nullptr) {
      WMI_LOG(kErr, "Failed to find PEER for VdevID=%d", id);
      return 1;
    }
    // The index is taken first because removal puts the record back in the pool, where the next
    // allocation may wipe it.
    const uint8_t sta = p->staIdx;
    WMI_LOG(kTrace, "Vdev_id=%d StaIdx=%d", id, sta);
    WLANWMI_RemovePeerFromVdev(pMac, v, p);
    WLANWMI_PeerDelete(pMac, sta, 1);
    return 0;
  }
  if (v->BssType == WMI_ROLE_STA) {
    WMI_LOG(kTrace, "Peer delete received on vdev %d", id);
    WLANWMI_Print_MacAddress(pMac, "Peer Mac to be deleted", mac);
    WLANWMI_TapHalRequest("halMsg_ProcessSetLinkState", mac, 6);
    // Teardown on a STA vdev: link state 0 goes to the HAL, then into the vdev, and the BSS is
    // deleted last. No pool record is involved.
    halMsg_ProcessSetLinkState(pMac, 0, mac, v->selfMac);
    WLANWMI_LinkStateUpdate(pMac, v, 0);
    WLANWMI_VdevHandleDelBss(pMac, v);
  }
  return 0;
}

// Handles parameters 3, 4 and 9 and ignores others without a log line. The vdev may be null on
// entry to a branch: 3 and 4 test it themselves, and 9 works from the MAC address alone.
void peer_set_param(tHalMacContext* pMac, const uint8_t* f) {
  halLog(pMac, 4, "%s: %d: Rceived command WMI_PEER_SET_PARAM_CMDID", "WLANWMI_PeerCommandHandler", __LINE__);
  const uint32_t id = ld32(f + 4), param = ld32(f + 16), value = ld32(f + 20);
  tWmiVdevEntry* v = WLANWMI_FindVdev(id);
  if (param == 3) {
    if (value == 0) return;
    if (v != nullptr && v->bssIdx != WMI_INVALID_IDX) {
      WMI_LOG(kTrace, "Open assoc peer authenticated");
      halMsg_sendSetKeyDoneMsg(pMac, static_cast<uint8_t>(v->bssIdx), 0);
    } else {
      WMI_LOG(kErr, "Valid bss not found for VDEV[%d]", id);
    }
  } else if (param == 4) {
    WMI_LOG(kTrace, "Received WMI_PEER_CHWIDTH %d", value);
    if (v == nullptr) {
      WMI_LOG(kErr, "Unable to locate pVdev[%d]", id);
      return;
    }
    if (v->BssType != WMI_ROLE_STA) {
      WMI_LOG(kErr, "Received WMI_PEER_CHWIDTH %d for Unsupported mode SAP/P2P GO Mode", value);
      return;
    }
    // Widths above 80 MHz have no HAL form.
    if (value > 2) return;
    void* m = nullptr;
    palAllocateCommandBuff(&m, 12);
    std::memset(m, 0, 12);
    auto* b = static_cast<uint8_t*>(m);
    // In this 12-byte request byte 8 is the width and byte 10 the station index of the AP peer.
    b[8] = static_cast<uint8_t>(value);
    b[10] = v->peerStaIdx;
    WMI_LOG(kTrace, "Received WMI_PEER_CHWIDTH for peer %d", v->peerStaIdx);
    WLANWMI_TapHalRequest("halMsg_updateVhtOpModeParamReq", b, 12);
    halMsg_updateVhtOpModeParamReq(pMac, b, 12);
  } else if (param == 9) {
    if (value != 0) {
      WMI_LOG(kErr, "Error - DHCP START command received. NOT Supported !");
      return;
    }
    void* m = nullptr;
    palAllocateCommandBuff(&m, 15);
    std::memset(m, 0, 15);
    auto* b = static_cast<uint8_t*>(m);
    // The address fills bytes 9 to 14, the end of the 15-byte request.
    mac_from_words(b + 9, ld32(f + 8), ld32(f + 12));
    WMI_LOG(kTrace, "DHCP STOP command received. Sending to HAL !");
    halLog(pMac, 4, "%s: %d: ----DHCP STOP Peer-MAC: %x:%x:%x:%x:%x:%x \n", "WLANWMI_PeerCommandHandler", __LINE__, b[9],
           b[10], b[11], b[12], b[13], b[14]);
    WLANWMI_TapHalRequest("halMsg_DhcpStopInd", b, 15);
    halMsg_DhcpStopInd(pMac, b, 15);
  }
}

// On an AP vdev this updates the pooled peer. On a STA vdev it configures the AP as a station,
// then refreshes the vdev's own station, reports the peer ready for TX and last moves the link to
// state 2. The results of those STA steps are not looked at, so that path returns 0.
uint32_t peer_assoc(tHalMacContext* pMac, WmiTlvParamInfo* tlvs) {
  const uint8_t* a = fixed_of(tlvs, 0);
  const uint32_t id = ld32(a + 12);
  halLog(pMac, 4, "%s: %d: Recieved command WMI_PEER_ASSOC_CMDID for peer(%x:%x) as %d", "WLANWMI_PeerCommandHandler",
         __LINE__, ld32(a + 4), ld32(a + 8), ld32(a + 16));
  tWmiVdevEntry* v = WLANWMI_FindVdev(id);
  if (v == nullptr) return 1;
  const WmiTlvParamInfo* legacy = &tlvs[1];
  const WmiTlvParamInfo* ht = &tlvs[2];
  const auto* vht = static_cast<const uint8_t*>(tlvs[3].tlv_ptr);
  if (v->BssType == WMI_ROLE_AP) return WLANWMI_PeerCreateOrAssoc(pMac, a, legacy, ht, vht, 1);
  if (v->BssType != WMI_ROLE_STA) return 0;
  // The station context of the BSS request: the AP peer's parameters.
  tHalStaParams ctx{};
  // Stays all zero when no peer create was cached. Otherwise it is the address from that create,
  // and it is also the one used for the link state below.
  uint8_t ap[6] = {};
  if (v->peerCreateTlvs && v->peerCreateTlvs[0].tlv_ptr) {
    const auto* pc = static_cast<const uint8_t*>(v->peerCreateTlvs[0].tlv_ptr);
    mac_from_words(ap, ld32(pc + 8), ld32(pc + 12));
  }
  WLANWMI_FillDefaultStaParams(&ctx, ap, ap, 1, 0);
  // Runs after the defaults so that the host's values replace them, including the station address,
  // which is taken from the assoc record.
  WLANWMI_ApplyPeerAssocCompleteCmdId_ToConfigStaParams(pMac, &ctx, a, v, legacy, ht, 1, v->peerStaIdx);
  // Overrides the value just derived from flag bit 29.
  ctx.fwValue = 0;
  const auto* rates = static_cast<const uint8_t*>(legacy->tlv_ptr);
  WLANWMI_STAPeerAssocCmdHandler(pMac, a, rates, rates ? legacy->num_elements : 0, &ctx);
  WLANWMI_UpdateSelfSta(pMac, a, legacy, ht, vht);
  WLANWMI_SendPeerTxReady(pMac, v->peerStaIdx);
  WMI_LOG(kTrace, "SENT Peer Tx READY %d AID %d\n", v->peerStaIdx, v->assocId);
  WLANWMI_TapHalRequest("halMsg_ProcessSetLinkState", ap, 6);
  halMsg_ProcessSetLinkState(pMac, 2, ap, v->selfMac);
  WLANWMI_LinkStateUpdate(pMac, v, 2);
  return 0;
}
}  // namespace

// This length also decides how much of tHalStaParams is sent, since WLANWMI_PeerCreateOrAssoc
// copies length - 8 bytes of it.
uint32_t WLANWMI_ConfigStaLen(void) {
  if (ac_both()) {
    WMI_LOG(kTrace, "11AC Feature supported in WMI-PEER-CREATE-CMDID");
    return HAL_CONFIG_STA_REQ_EXT_LEN;
  }
  return HAL_CONFIG_STA_REQ_LEN;
}

// Puts all records on the free list after wiping them. The wipe also clears the links, so no vdev
// may still hold peers when this runs.
void WLANWMI_PeerInit(tHalMacContext* pMac) {
  pMac->hal.wmiPeerPool = &g_pool;
  std::memset(&g_pool, 0, sizeof g_pool);
  CorexList_Init(&g_pool.freeList);
  for (tWmiPeerEntry& p : g_pool.records) CorexList_Append(&g_pool.freeList, &p.link);
  g_allocated = 0;
  WMI_LOG(kTrace, "======Peer Init Done======");
}

tWmiPeerEntry* WLANWMI_AllocatePeer(tHalMacContext*) {
  // The cast relies on the link being the first thing in a peer record.
  auto* p = reinterpret_cast<tWmiPeerEntry*>(CorexList_PopHead(&g_pool.freeList));
  if (p == nullptr) return nullptr;
  ++g_allocated;
  WMI_LOG(5, "Allocate[%d] Peer=0x%08x", g_allocated, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)));
  // The link is carried across the wipe; MAC, pending flag and peer info of the previous owner are
  // gone. The station index starts as invalid until the HAL has assigned one.
  CorexListNode link = p->link;
  std::memset(p, 0, sizeof *p);
  p->link = link;
  p->staIdx = WMI_INVALID_IDX;
  return p;
}

// The record must already be off its vdev's list, because the append reuses the same link. Its
// contents stay until the next allocation clears them.
void WLANWMI_FreePeer(tHalMacContext*, tWmiPeerEntry* p) {
  --g_allocated;
  WMI_LOG(kTrace, "Freed[%d] Peer=0x%08x", g_allocated, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)));
  CorexList_Append(&g_pool.freeList, &p->link);
}

void WLANWMI_AddPeerToVdev(tWmiVdevEntry* v, tWmiPeerEntry* p) {
  CorexList_Append(&v->peerList, &p->link);
  WMI_LOG(kTrace, "Peer=0x%08x added to VdevID=%d", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)), v->vdev_id);
}

void WLANWMI_RemovePeerFromVdev(tHalMacContext* pMac, tWmiVdevEntry* v, tWmiPeerEntry* p) {
  CorexList_Remove(&v->peerList, &p->link);
  WMI_LOG(kTrace, "Peer=0x%08x removed from VdevID=%d", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)), v->vdev_id);
  WLANWMI_FreePeer(pMac, p);
}

// Returns the records to the pool and nothing more: no station is deleted in the HAL and no unmap
// is sent. The loop takes the head afresh each time, as removal changes the list under it.
void WLANWMI_RemoveAllPeers(tHalMacContext* pMac, tWmiVdevEntry* v) {
  while (v->peerList.first != nullptr)
    WLANWMI_RemovePeerFromVdev(pMac, v, reinterpret_cast<tWmiPeerEntry*>(v->peerList.first));
}

// Compares all 6 bytes and returns the first match. A null vdev is treated as an empty list.
tWmiPeerEntry* WLANWMI_FindPeer(tHalMacContext* pMac, const uint8_t* mac, tWmiVdevEntry* v) {
  for (CorexListNode* n = v ? v->peerList.first : nullptr; n != nullptr; n = n->next) {
    auto* p = reinterpret_cast<tWmiPeerEntry*>(n);
    if (std::memcmp(p->mac, mac, 6) == 0) {
      WLANWMI_Print_MacAddress(pMac, "Found --> ", mac);
      return p;
    }
  }
  WLANWMI_Print_MacAddress(pMac, "No match --> ", mac);
  return nullptr;
}

// Gives a complete starting set, to be refined by the caller. Station type 0, used for the vdev's
// own station, also gets default rates; with type 1 the rate lists stay zero until an associate
// fills them.
void WLANWMI_FillDefaultStaParams(tHalStaParams* p, const uint8_t* bssid, const uint8_t* staMac, uint8_t staType,
                                  uint8_t rmf) {
  std::memset(p, 0, sizeof *p);
  std::memcpy(p->bssId, bssid, 6);
  p->staType = staType;
  p->shortPreamble = 1;
  std::memcpy(p->staMac, staMac, 6);
  p->listenInterval = 100;
  p->txChannelWidthSet = 1;
  p->htFlag26 = 1;
  p->htFlag27 = 1;
  p->byte28 = rmf;
  p->rxpFlags[0] = 4;
  p->staIdx = WMI_INVALID_IDX;
  p->bssIdx = WMI_INVALID_IDX;
  p->opRateMode = 3;
  if (staType == 0) {
    // Basic-rate bit plus 2, 4, 11 and 22, which is 1, 2, 5.5 and 11 Mb/s. The OFDM list below
    // runs from 6 to 54 Mb/s without that bit.
    const uint16_t b[4] = {0x82, 0x84, 0x8b, 0x96};
    const uint16_t a[8] = {12, 18, 24, 36, 48, 72, 96, 108};
    std::memcpy(p->rates11b, b, sizeof b);
    std::memcpy(p->ratesOfdm, a, sizeof a);
    p->htMcsSet[0] = 0xff;
  }
  if (ac_both()) add_vht(p);
}

// Overwrites the defaults with the peer-assoc record. The vdev must not be null, but either TLV
// may be null or empty, which leaves its rate set cleared. VHT rates and LDPC are not touched
// here; apply_vht adds them.
void WLANWMI_ApplyPeerAssocCompleteCmdId_ToConfigStaParams(tHalMacContext* pMac, tHalStaParams* p,
                                                           const uint8_t* a, tWmiVdevEntry* v,
                                                           const WmiTlvParamInfo* legacy, const WmiTlvParamInfo* ht,
                                                           uint8_t staType, uint8_t staIdx) {
  const uint32_t phy = ld32(a + 60), flags = ld32(a + 24), caps = ld32(a + 28), htCap = ld32(a + 36);
  // The PHY mode gives a first value, then the capability flags overrule it, VHT before HT. PHY
  // mode 2 gives 3, but with flag bit 12 set the result is 6, and with bit 25 it is 7 whatever bit
  // 12 says.
  uint32_t nw = phy == 0 ? 5 : (phy == 1 || phy == 3) ? 4 : phy == 2 ? 3 : (phy >= 8 && phy <= 13) ? 7 : 6;
  if ((flags >> 25) & 1) nw = 7;
  else if ((flags >> 12) & 1) nw = 6;
  p->opRateMode = nw;
  std::memcpy(p->bssId, v->selfMac, 6);
  p->assocId = static_cast<uint16_t>(ld32(a + 20));
  p->staType = staType;
  p->shortPreamble = (caps >> 5) & 1;
  mac_from_words(p->staMac, ld32(a + 4), ld32(a + 8));
  p->listenInterval = static_cast<uint16_t>(ld32(a + 32));
  p->wmmEnabled = (flags >> 1) & 1;
  p->htCapable = (flags >> 12) & 1;
  if (p->htCapable) {
    // Example for the fields from htCap: 0x006c has bits 2, 3, 5 and 6 set, so mcs[0] is 3,
    // htFlag26 and htFlag27 are 1 and the others are 0.
    p->dataWait = (ld32(a + 64) >> 11) & 1;
    p->txChannelWidthSet = (flags >> 13) & 1;
    p->byte22 = (htCap >> 15) & 1;
    p->mcs[0] = (htCap >> 2) & 3;
    p->bytes41[0] = (htCap >> 10) & 1;
    p->byte25 = (htCap >> 11) & 1;
    p->bytes41[2] = (htCap >> 12) & 1;
    p->htFlag26 = (htCap >> 6) & 1;
    p->htFlag27 = (htCap >> 5) & 1;
    WMI_LOG(kTrace, "tx_width %d\n", p->txChannelWidthSet);
  } else {
    // The defaults set the channel width and both htFlag fields to 1. Without this reset a peer
    // that lacks HT would be handed to the HAL with them still on.
    p->dataWait = p->txChannelWidthSet = p->byte22 = p->mcs[0] = p->bytes41[0] = p->byte25 = p->bytes41[2] = 0;
    p->htFlag26 = p->htFlag27 = 0;
    WMI_LOG(kTrace, "tx_width %d htdisabled\n", p->txChannelWidthSet);
  }
  const uint32_t mpdu = ld32(a + 40);
  p->maxAmpduSize = ampdu_size(mpdu);
  WMI_LOG(kTrace, "NEW.maxAmpduSize %d, peer_max_mpdu %x", p->maxAmpduSize, mpdu);
  p->ampduDensity = ampdu_density(ld32(a + 44));
  WMI_LOG(kTrace, "NEW.maxAmpduDensity %d", p->ampduDensity);
  // Replaces the rmf argument given to the defaults with bit 1 of the vdev's start flags.
  p->byte28 = (v->startFlags >> 1) & 1;
  WMI_LOG(kTrace, "%s:rmfEnabled %d pVdev->flags %x", "WLANWMI_ApplyPeerAssocCompleteCmdId_ToConfigStaParams", p->byte28,
          v->startFlags);
  p->rxpFlags[0] = 4;
  // Marks the request as a change to the existing station staIdx. A peer create does not come
  // through here, so there the field stays 0.
  p->updateSta = 1;
  p->staIdx = staIdx;
  p->bssIdx = static_cast<uint8_t>(v->bssIdx);
  // Provisional: callers may replace it after this returns.
  p->fwValue = (flags >> 29) & 1;
  WMI_LOG(kTrace, "NoA Info:p2pCapableSta %d\n", p->fwValue);
  // Legacy rates: at most 12, OFDM ones into the 8-slot list, the rest into the 4-slot list.
  std::memset(p->rates11b, 0, sizeof p->rates11b);
  std::memset(p->ratesOfdm, 0, sizeof p->ratesOfdm);
  const auto* r = legacy ? static_cast<const uint8_t*>(legacy->tlv_ptr) : nullptr;
  const uint32_t n = r ? (legacy->num_elements > 12 ? 12 : legacy->num_elements) : 0;
  uint32_t nb = 0, na = 0;
  for (uint32_t i = 0; i < n; ++i) {
    WMI_LOG(kTrace, "rates[%d] set to %x", i, r[i]);
    // The mask is used for sorting alone; the stored rate keeps its basic bit. 0x82, 0x0c, 0x96
    // give rates11b {0x82, 0x96} and ratesOfdm {0x0c}. Once a list is full, further rates of its
    // kind are skipped.
    if (is_ofdm_rate(r[i])) {
      if (na < 8) {
        p->ratesOfdm[na] = r[i];
        WMI_LOG(kTrace, "llarates[%d] set to %x", na, r[i]);
        ++na;
      }
    } else if (nb < 4) {
      p->rates11b[nb] = r[i];
      WMI_LOG(kTrace, "llbrates[%d] set to %x", nb, r[i]);
      ++nb;
    }
  }
  std::memset(p->htMcsSet, 0, sizeof p->htMcsSet);
  const auto* h = ht ? static_cast<const uint8_t*>(ht->tlv_ptr) : nullptr;
  const uint32_t nh = h ? ht->num_elements : 0;
  WMI_LOG(kTrace, "Number of MCS Rates from host:%d", nh);
  for (uint32_t i = 0; i < nh; ++i)
    if (h[i] < 8) p->htMcsSet[0] = static_cast<uint8_t>(p->htMcsSet[0] | 1u << h[i]);
  (void)pMac;
}

// One path for two record layouts: a create has the vdev id at 4 and the address at 8 and 12, an
// associate has the id at 12 and the address at 4 and 8. A create takes a new record from the
// pool, while an associate needs one already on the vdev. Returns 1 on failure; only a create
// reports that to the host.
uint32_t WLANWMI_PeerCreateOrAssoc(tHalMacContext* pMac, const uint8_t* f, const WmiTlvParamInfo* legacy,
                                   const WmiTlvParamInfo* ht, const uint8_t* vht, uint32_t assoc) {
  uint8_t mac[6];
  const uint32_t id = assoc ? ld32(f + 12) : ld32(f + 4);
  mac_from_words(mac, assoc ? ld32(f + 4) : ld32(f + 8), assoc ? ld32(f + 8) : ld32(f + 12));
  WLANWMI_Print_MacAddress(pMac, assoc ? "Peer Mac to be updated " : "Peer Mac to be added ", mac);
  tWmiVdevEntry* v = WLANWMI_FindVdev(id);
  if (v == nullptr) return 1;
  tWmiPeerEntry* p = nullptr;
  if (assoc) {
    p = WLANWMI_FindPeer(pMac, mac, v);
    if (p == nullptr) {
      WMI_LOG(kErr, "Failed to find PEER for VDEV[vdev_id=%d]", id);
      return 1;
    }
  } else {
    p = WLANWMI_AllocatePeer(pMac);
    if (p == nullptr) {
      WMI_LOG(kErr, "Failed to allocate PEER for VDEV[vdev_id=%d]", id);
      send_peer_failure(pMac, mac, 1);
      return 1;
    }
  }
  uint32_t len = 0;
  uint8_t* req = alloc_config_sta(&len);
  WMI_LOG(kTrace, "Filling the CONFIG_STA command for vdev 0x%d", id);
  auto* sp = reinterpret_cast<tHalStaParams*>(req + 8);
  tHalStaParams params{};
  WLANWMI_FillDefaultStaParams(&params, v->selfMac, mac, 1, 0);
  if (assoc) {
    WLANWMI_ApplyPeerAssocCompleteCmdId_ToConfigStaParams(pMac, &params, f, v, legacy, ht, 1, p->staIdx);
    // For a host that matches this namespace and is older than 15.1.0, the flag is set whatever
    // bit 29 of the assoc flags says.
    if (wmi_host_ns_matches(0x5f4b5654, 0x00004c4d, 0, 0) && wmi_is_build_version_of_host_older(15, 1, 0))
      params.fwValue = 1;
    apply_vht(&params, f, vht);
  } else {
    params.fwValue = 1;  // the P2P-capable flag
    // Channel class 2 needs mode 5; on the others the default of 3 stands.
    if (halUtil_ClassifyChannel(v->currChannel) == 2) params.opRateMode = 5;
    p->vdev_id = id;
    std::memcpy(p->mac, mac, 6);
    // The record must carry its MAC and be on the list before the HAL call, because the response
    // handler finds it there by address.
    WLANWMI_AddPeerToVdev(v, p);
  }
  std::memcpy(sp, &params, len - 8);
  // Set before the call and cleared by WLANWMI_PeerConfigStaRspHandler on success. It is tested
  // straight after the call, so the response has to arrive while halMsg_ConfigSta is still
  // running. If it is still 1 afterwards, the request failed.
  p->pending = 1;
  WLANWMI_TapHalRequest("halMsg_ConfigSta", req, len);
  halMsg_ConfigSta(pMac, req, len);
  if (assoc) {
    // A failed associate leaves the peer on its vdev, unlike a failed create, which takes its
    // record back off.
    if (p->pending) {
      WMI_LOG(kErr, "Error: halMsg_ConfigSta failed for peer assoc with staIndx%d", p->staIdx);
      return 1;
    }
    if (WLANWMI_SendPeerTxReady(pMac, p->staIdx) != 0)
      WMI_LOG(kErr, "Error: Unable to send HTT PEER Tx Ready for peer sta with staIndx%d", p->staIdx);
    else WMI_LOG(kTrace, "send SAP PEER Tx Ready staIndx%d", p->staIdx);
    return 0;
  }
  if (!p->pending) {
    // staIdx and the body of peerInfo were filled in by the response handler. The vdev id and the
    // address are written into the message here, just before it goes to the host.
    WLANWMI_Vdev_SavePeerStaIdx(id, p->staIdx, mac, ld32(f + 8), ld32(f + 12));
    p->peerInfo[9] = static_cast<uint8_t>(id);
    std::memcpy(p->peerInfo + 10, mac, 6);
    if (WLANWMI_SendHTTMessage(pMac, p->peerInfo, sizeof p->peerInfo) != 0)
      WMI_LOG(kErr, "Error: Unable to send HTT PEER Info for peer-peer sta with staIndx%d", p->staIdx);
    return 0;
  }
  WMI_LOG(kErr, "Error: halMsg_ConfigSta failed for peer create with staIndx%d", p->staIdx);
  // p is back in the pool after this, so the failure message uses the local copy of the address.
  WLANWMI_RemovePeerFromVdev(pMac, v, p);
  const uint32_t s = send_peer_failure(pMac, mac, 2);
  if (s != 0) WMI_LOG(kErr, "Error: Unable to send HTT PEER Info for peer-peer sta failure with status %d", s);
  return 1;
}

// The result names just a station, so the peer is traced step by step: station to BSS, BSS to
// vdev, station to MAC, then MAC to record on that vdev's list. Any step that fails returns early
// with pending still set, which WLANWMI_PeerCreateOrAssoc reads as failure.
void WLANWMI_PeerConfigStaRspHandler(tHalMacContext* pMac, const void* record) {
  const auto* r = static_cast<const tHalAddStaResult*>(record);
  WMI_LOG(kTrace, "Add Sta returns status=%d", r->status);
  WMI_LOG(kTrace, "Add Sta returns staIdx=%d", r->staIdx);
  WMI_LOG(kTrace, "Add Sta returns bssIdx=%d", r->bssIdx);
  WMI_LOG(kTrace, "Add Sta returns dpuIndex=%d", r->dpuIndex);
  WMI_LOG(kTrace, "Add Sta returns bcastDpuIndex=%d", r->bcastDpuIndex);
  WMI_LOG(kTrace, "Add Sta returns bcastMgmtDpuIdx=%d", r->bcastMgmtDpuIdx);
  WMI_LOG(kTrace, "Add Sta returns ucUcastSig=%d", r->ucUcastSig);
  WMI_LOG(kTrace, "Add Sta returns ucBcastSig=%d", r->ucBcastSig);
  WMI_LOG(kTrace, "Add Sta returns ucMgmtSig=%d", r->ucMgmtSig);
  if (r->status != 0) {
    WMI_LOG(kErr, "Failed to create peer sta");
    return;
  }
  uint8_t bss = WMI_INVALID_IDX;
  if (halTable_GetBssIndexForSta(pMac, &bss, r->staIdx) != 0) {
    WMI_LOG(kErr, "Failed to get bssIndex for staIndex=%d", r->staIdx);
    return;
  }
  uint32_t id = 0;
  if (WLANWMI_FindVdevId_FromBssIdx(bss, &id) != 0) {
    WMI_LOG(kErr, "Failed to get vdev_id for bssIndex=%d", bss);
    return;
  }
  tWmiVdevEntry* v = WLANWMI_FindVdev(id);
  if (v == nullptr) {
    WMI_LOG(kErr, "Failed to find VDEV for vdev_id=%d", id);
    return;
  }
  uint8_t mac[6] = {};
  if (halTable_GetStaMac(pMac, r->staIdx, mac) != 0) {
    WMI_LOG(kErr, "Failed to find Mac Address for staIndex=%d", r->staIdx);
    return;
  }
  tWmiPeerEntry* p = WLANWMI_FindPeer(pMac, mac, v);
  if (p == nullptr) {
    WMI_LOG(kErr, "Failed to find PEER from Mac address");
    return;
  }
  const uint8_t dpu[3] = {r->dpuIndex, r->bcastDpuIndex, r->bcastMgmtDpuIdx};
  const uint8_t sig[3] = {r->ucUcastSig, r->ucBcastSig, r->ucMgmtSig};
  WLANWMI_BuildPeerInfo(p->peerInfo, r->staIdx, dpu, sig, WMI_PEER_KIND_AP, 0, 0, p->mac);
  p->staIdx = r->staIdx;
  p->pending = 0;
}

uint32_t WLANWMI_PeerDelete(tHalMacContext* pMac, uint8_t staIdx, uint32_t sendUnmap) {
  WMI_LOG(kTrace, "Delete peer with staIdx %d", staIdx);
  // The helper takes the index by pointer, so it gets a copy and the unmap below uses the original
  // argument.
  uint8_t sta = staIdx;
  const uint32_t r = halMsg_DelStaHelper(pMac, &sta);
  WMI_LOG(kTrace, "Delete peer returned %d", r);
  // The unmap goes out whatever the HAL returned, so the host drops its mapping even when the
  // deletion reports an error.
  if (sendUnmap) {
    WLANWMI_SendPeerUnmap(pMac, staIdx);
    WMI_LOG(kTrace, "%s: Sent peer unmap of sta %d", "WLANWMI_PeerDelete", staIdx);
  }
  return r;
}

// Applies what was negotiated with the AP to the vdev's own station, as type 0 and under
// SelfStaIdx. It uses halMsg_AddStaHelper, which fills a result on the stack, so the pending flag
// and the response handler play no part.
uint32_t WLANWMI_UpdateSelfSta(tHalMacContext* pMac, const uint8_t* a, const WmiTlvParamInfo* legacy,
                               const WmiTlvParamInfo* ht, const uint8_t* vht) {
  tWmiVdevEntry* v = WLANWMI_FindVdev(ld32(a + 12));
  if (v == nullptr) return 1;
  tHalStaParams params{};
  WLANWMI_FillDefaultStaParams(&params, v->selfMac, v->selfMac, 0, 0);
  WLANWMI_ApplyPeerAssocCompleteCmdId_ToConfigStaParams(pMac, &params, a, v, legacy, ht, 0, v->SelfStaIdx);
  // The step before wrote the AP's address from the assoc record into staMac; this puts the vdev's
  // own address back.
  std::memcpy(params.staMac, v->selfMac, 6);
  apply_vht(&params, a, vht);
  WLANWMI_TapHalRequest("halMsg_AddStaHelper", &params, sizeof params);
  tHalAddStaResult res{};
  if (halMsg_AddStaHelper(pMac, &params, &res) != 0) {
    WMI_LOG(kErr, "Update Self Sta Failed\n");
    return 1;
  }
  WMI_LOG(kTrace,
          "staIdx %d bssIdx %d dpuIndex %d bcastDpuIndex %d bcastMgmtDpuIdx %d ucUcastSig %d ucBcastSig %d ucMgmtSig %d",
          res.staIdx, res.bssIdx, res.dpuIndex, res.bcastDpuIndex, res.bcastMgmtDpuIdx, res.ucUcastSig, res.ucBcastSig,
          res.ucMgmtSig);
  return 0;
}

// Entry point for peer commands. Only a create can clear *free_flag, and then the message stays in
// use after the return. Unknown ids are logged and return 0.
uint32_t WLANWMI_PeerCommandHandler(tHalMacContext* pMac, uint32_t id, WmiTlvParamInfo* tlvs, uint32_t tlv_len,
                                    void* msg, uint8_t* free_flag) {
  if (pMac == nullptr || tlvs == nullptr) return 1;
  const uint8_t* f = fixed_of(tlvs, 0);
  // Commands 0x6001 to 0x6005 may read f, so a missing record stops them here. The later ids just
  // log and can do without it.
  if (f == nullptr && id >= 0x6001 && id <= 0x6005) {
    // A command without its fixed record: a create is answered as refused.
    WMI_LOG(kErr, "PEER command %x without its fixed parameters", id);
    if (id == 0x6001) {
      // The peer's address would have been in the missing record, so the refusal carries zeros.
      static const uint8_t kNone[6] = {};
      send_peer_failure(pMac, kNone, 1);
    }
    return 1;
  }
  switch (id) {
    case 0x6001:
      return peer_create(pMac, tlvs, tlv_len, msg, free_flag);
    case 0x6002:
      return peer_delete(pMac, f);
    case 0x6003:
      if (WLANWMI_IsVdevSelfMac(ld32(f + 4), ld32(f + 8), ld32(f + 12)))
        halLog(pMac, 4, "%s: %d: Its peer delete with self mac ignoring the command", "WLANWMI_PeerCommandHandler",
               __LINE__);
      return 0;
    case 0x6004:
      peer_set_param(pMac, f);
      return 0;
    case 0x6005:
      return peer_assoc(pMac, tlvs);
    case 0x6006:
      halLog(pMac, 4, "%s: %d: Rceived command WMI_PEER_ADD_WDS_ENTRY_CMDID", "WLANWMI_PeerCommandHandler", __LINE__);
      return 0;
    case 0x6007:
      halLog(pMac, 4, "%s: %d: Rceived command WMI_PEER_REMOVE_WDS_ENTRY_CMDID", "WLANWMI_PeerCommandHandler", __LINE__);
      return 0;
    case 0x6008:
      halLog(pMac, 4, "%s: %d: Rceived command WMI_PEER_MCAST_GROUP_CMDID", "WLANWMI_PeerCommandHandler", __LINE__);
      return 0;
    default:
      halLog(pMac, 4, "%s: %d: Received UNKNOWN Peer cmd\n", "WLANWMI_PeerCommandHandler", __LINE__);
      return 0;
  }
}
