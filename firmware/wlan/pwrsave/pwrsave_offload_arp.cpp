// ARP and IPv6 neighbour-discovery answers while the host sleeps, the ARP reply of
// the keep-alive, and the de-duplication of repeated router advertisements.
#include <cstring>

#include "cli_log.h"
#include "hal_bmu.h"
#include "hal_core.h"
#include "hal_internal.h"
#include "hal_power_msgs.h"
#include "hal_ps.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "pwrsave_bmps_tsf.h"
#include "pwrsave_bss.h"
#include "pwrsave_dma.h"
#include "pwrsave_engine.h"
#include "pwrsave_lock.h"
#include "pwrsave_offload.h"
#include "slm_common.h"
#include "slm_main.h"
#include "slm_callees.h"
#include "slm_tx.h"
#include "wlan_util_io.h"

PwrSaveRaFilter gPwrSaveRaFilter;
uint16_t gPwrSaveOffloadSeq;

namespace {

constexpr uint32_t kLog = CLI_LOG_MODULE_OFFLOAD;
constexpr uint32_t kRegNextFreeBd = 0xFB81082C;
constexpr uint32_t kTxWq = 6;
constexpr uint32_t kTxHdrOff = 44;
constexpr uint32_t kMaxSta = 41;
constexpr uint8_t kSnapArp[8] = {0xaa, 0xaa, 0x03, 0, 0, 0, 0x08, 0x06};
constexpr uint8_t kSnapIpv6[8] = {0xaa, 0xaa, 0x03, 0, 0, 0, 0x86, 0xdd};
constexpr uint8_t kArpRequest[8] = {0, 1, 8, 0, 6, 4, 0, 1};
constexpr uint8_t kArpReply[8] = {0, 1, 8, 0, 6, 4, 0, 2};

// The working frames, one of each (the receive path handles one frame at a time).
PwrSaveRxView g_view;
uint8_t g_msg[2048];
uint8_t g_bd[128];
// The ARP reply template: sender MAC, sender IPv4, target MAC, target IPv4.
struct {
  uint8_t senderMac[6], senderIp[4], targetMac[6], targetIp[4];
} g_arp;
// The advertisement to send: addresses and the frame's Address 3.
struct {
  uint8_t src[16], dst[16], target[16], tlla[6], addr3[6];
} g_na;
// The RA table: router address (zero: free), the last forwarded copy, its length,
// when it was forwarded and its lifetime value.
struct RaEntry {
  uint8_t router[6];
  uint8_t copy[200];
  uint32_t copyLen;
  uint64_t lastForwarded;
  uint16_t lifetime;
};
RaEntry g_ra[2];

void st32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
uint32_t ld32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void set_bits(uint8_t* bd, uint32_t word, uint32_t shift, uint32_t width, uint32_t value) {
  const uint32_t mask = ((1u << width) - 1) << shift;
  st32(bd + 4 * word, (ld32(bd + 4 * word) & ~mask) | (value << shift & mask));
}
// Writes `n` air-order bytes at BD-relative offset `at` in the stored (word-reversed)
// order; `at` is word-aligned.
void put_stored(uint8_t* base, uint32_t at, const uint8_t* air, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t o = at + i;
    base[(o & ~3u) + 3 - (o & 3)] = air[i];
  }
}

bool bss_ok(const tHalBssEntry* bss) {
  return bss && bss->bssIdx < SLM_NUM_BSS && hal_table::bss_valid(halGetMacContext(), bss->bssIdx);
}
bool keys_installed(const tHalBssEntry* bss) { return gHalPowerParams.bss[bss->bssIdx].keyState[1] != 0; }
bool sta_ok(uint32_t staIdx) { return staIdx < kMaxSta && hal_table::sta_valid(halGetMacContext(), staIdx); }
bool sta_qos(const tHalStaEntry* sta) { return (sta->flags & 0x11) == 0x11; }

// The offload record of the frame's BSS, with the mode byte chosen by `mode`; null
// when the frame names no BSS, the mode is off or the host is awake.
const PwrSaveOffloadBss* offload_for(const PwrSaveRxView* v, tHalBssEntry** bss, bool ns) {
  *bss = PwrSave_RxViewBss(v);
  if (!*bss) return nullptr;
  const PwrSaveOffloadBss* o = PwrSave_GetOffloadBss((*bss)->bssIdx);
  if (!o || !(ns ? o->nsMode : o->arpMode) || gHalFwConfig.appsAwake) return nullptr;
  return o;
}

// The 802.11 data header of a reply to the access point, in air order.
uint32_t reply_header(uint8_t* h, const tHalBssEntry* bss, const tHalStaEntry& peer, bool qos, const uint8_t a3[6],
                      uint16_t seq) {
  const uint32_t len = qos ? 26 : 24;
  std::memset(h, 0, len);
  h[0] = qos ? 0x88 : 0x08;
  h[1] = static_cast<uint8_t>(0x01 | (keys_installed(bss) ? 0x40 : 0));
  std::memcpy(h + 4, peer.bssid, 6);
  std::memcpy(h + 10, hal_table::g_sta[bss->selfStaIdx].mac, 6);
  std::memcpy(h + 16, a3, 6);
  h[22] = static_cast<uint8_t>(seq << 4);
  h[23] = static_cast<uint8_t>(seq >> 4);
  return len;
}

void put_be16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

// The ICMPv6 sum over the standard pseudo-header and the message.
uint32_t icmpv6_sum(const uint8_t src[16], const uint8_t dst[16], const uint8_t* msg, uint32_t len) {
  uint8_t pseudo[40] = {};
  std::memcpy(pseudo, src, 16);
  std::memcpy(pseudo + 16, dst, 16);
  pseudo[34] = static_cast<uint8_t>(len >> 8);
  pseudo[35] = static_cast<uint8_t>(len);
  pseudo[39] = 58;
  return PwrSave_OnesComplementSum(PwrSave_OnesComplementSum(0, pseudo, 40), msg, len);
}

}  // namespace

// --- ARP ----------------------------------------------------------------------------------
uint32_t PwrSave_HandledAsArpRequest(uint32_t bdIdx, uint32_t) {
  PwrSaveRxView* v = &g_view;
  if (!PwrSave_RxViewLoad(bdIdx, v)) return 0;
  tHalBssEntry* bss = nullptr;
  const PwrSaveOffloadBss* o = offload_for(v, &bss, false);
  if (!o) return 0;
  uint8_t p[36];
  if (v->hdrLen + 36 > v->mpduLen || !PwrSave_RxPayload(v, 0, p, 36)) return 0;
  if (std::memcmp(p, kSnapArp, 8) != 0) return 0;
  cliLogPrintf(kLog, 3, "Received ARP packet, BD index %d", static_cast<int>(bdIdx));
  if (std::memcmp(p + 8, kArpRequest, 8) != 0) return 0;
  cliLogPrintf(kLog, 3, "Received ARP Request");
  const uint8_t* sha = p + 16;
  const uint8_t* spa = p + 22;
  const uint8_t* tha = p + 26;
  const uint8_t* tpa = p + 32;
  cliLogPrintf(kLog, 3, "   Sender hardware address: %x:%x:%x:%x:%x:%x\r\n", sha[0], sha[1], sha[2], sha[3], sha[4],
               sha[5]);
  cliLogPrintf(kLog, 3, "   Sender protocol address: %d.%d.%d.%d\r\n", spa[0], spa[1], spa[2], spa[3]);
  cliLogPrintf(kLog, 3, "   Target hardware address: %x:%x:%x:%x:%x:%x\r\n", tha[0], tha[1], tha[2], tha[3], tha[4],
               tha[5]);
  cliLogPrintf(kLog, 3, "   Target protocol address: %d.%d.%d.%d\r\n", tpa[0], tpa[1], tpa[2], tpa[3]);
  const uint32_t target = static_cast<uint32_t>(tpa[0]) << 24 | static_cast<uint32_t>(tpa[1]) << 16 |
                          static_cast<uint32_t>(tpa[2]) << 8 | tpa[3];
  if (target != o->arpIpv4) return 1;
  std::memset(&g_arp, 0, sizeof g_arp);
  std::memcpy(g_arp.senderMac, hal_table::g_sta[bss->selfStaIdx].mac, 6);
  std::memcpy(g_arp.senderIp, tpa, 4);
  std::memcpy(g_arp.targetMac, sha, 6);
  std::memcpy(g_arp.targetIp, spa, 4);
  PwrSave_PrepareArpReplyPacket(bss, 0);
  return 1;
}

uint32_t PwrSave_PrepareArpReplyTxBd(uint32_t, tHalStaEntry* peer) {
  const uint32_t bd = WLAN_Util_RegRead(kRegNextFreeBd) & 0x7ff;
  halBmu_TraceCommand("PwrSave_PrepareArpReplyTxBd", __LINE__, 0xDEAD, bd, 0xDEAD);
  if (!bd) {
    cliLogPrintf(kLog, 1, "Zero BdIdx in PwrSave_PrepareArpReplyTxBd ");
    return 0;
  }
  uint8_t* b = g_bd;
  std::memset(b, 0, sizeof g_bd);
  const bool valid = peer && (peer->flags & 1);
  const bool qos = valid && sta_qos(peer);
  b[3] = 0x19;
  if (valid) {
    set_bits(b, 0, 21, 3, peer->signature & 7);
    b[0x17] = peer->dpuIdx;
  } else {
    cliLogPrintf(kLog, 1, "\n(ARP) Invalid STA!!!\n");
  }
  set_bits(b, 4, 12, 2, qos ? 2 : 1);
  set_bits(b, 5, 7, 5, qos ? 0 : 8);
  set_bits(b, 5, 12, 2, 1);
  const uint8_t bssIdx = peer ? peer->bssIdx : 0;
  set_bits(b, 5, 16, 8, bssIdx < SLM_NUM_BSS ? hal_table::g_bss[bssIdx].peerStaIdx : 0);
  const uint32_t hdrLen = qos ? 26 : 24;
  set_bits(b, 3, 16, 8, kTxHdrOff);
  set_bits(b, 3, 24, 8, hdrLen);
  set_bits(b, 4, 16, 16, hdrLen + 36);
  set_bits(b, 3, 7, 9, kTxHdrOff + hdrLen + (qos ? 2 : 0));
  return bd;
}

void PwrSave_PrepareArpReplyPacket(tHalBssEntry* bss, uint32_t fromKeepAlive) {
  if (!bss) {
    cliLogPrintf(kLog, 1, "ArpReplyTimer :Unknown Bss Ctxt");
    return;
  }
  if (!bss_ok(bss)) {
    cliLogPrintf(kLog, 1, "ArpReplyTimer :Invalid Bss Indx");
    return;
  }
  if (!sta_ok(bss->peerStaIdx)) {
    cliLogPrintf(kLog, 1, "ArpReplyTimer :Invalid Sta Indx");
    return;
  }
  tHalStaEntry& peer = hal_table::g_sta[bss->peerStaIdx];
  const uint32_t bd = PwrSave_PrepareArpReplyTxBd(0, &peer);
  if (!bd) {
    cliLogPrintf(kLog, 1, "Zero BdIdx in PwrSave_PrepareArpReplyPacket ");
    return;
  }
  const bool qos = sta_qos(&peer);
  const PwrSaveBssPsInfo* ps = PwrSave_GetBssPsInfo(bss->bssIdx);
  const PwrSaveKeepAlive* ka = ps ? &ps->keepAlive : nullptr;
  uint8_t a3[6];
  if (fromKeepAlive && ka)
    std::memcpy(a3, ka->arpDestMac, 6);
  else
    std::memcpy(a3, g_arp.targetMac, 6);
  uint8_t air[128 - kTxHdrOff] = {};
  const uint32_t hdrLen = reply_header(air, bss, peer, qos, a3, 0);
  air[22] = air[23] = 0;  // duration and sequence control stay 0
  const uint8_t* own = hal_table::g_sta[bss->selfStaIdx].mac;
  cliLogPrintf(kLog, 3, "SEND HW ADDR: %x: %x: %x: %x: %x: %x", own[0], own[1], own[2], own[3], own[4], own[5]);
  uint8_t* body = air + hdrLen + (qos ? 2 : 0);
  std::memcpy(body, kSnapArp, 8);
  std::memcpy(body + 8, kArpReply, 8);
  std::memcpy(body + 16, own, 6);
  if (fromKeepAlive && ka) {
    std::memcpy(body + 22, &ka->arpHostIp, 4);
    std::memset(body + 26, 0xff, 6);
    std::memcpy(body + 32, &ka->arpDestIp, 4);
  } else {
    std::memcpy(body + 22, g_arp.senderIp, 4);
    std::memcpy(body + 26, g_arp.targetMac, 6);
    std::memcpy(body + 32, g_arp.targetIp, 4);
  }
  put_stored(g_bd, kTxHdrOff, air, sizeof air);
  slmCommonWriteBd(bd, g_bd);
  slmCommonPushBd(bd, kTxWq, "PwrSave_PrepareArpReplyPacket", __LINE__);
  cliLogPrintf(kLog, 3, "Sent ARP Rsp");
}

// --- Neighbour discovery ------------------------------------------------------------------
uint32_t PwrSave_HandledAsNsRequest(uint32_t bdIdx, uint32_t) {
  PwrSaveRxView* v = &g_view;
  if (!PwrSave_RxViewLoad(bdIdx, v)) return 0;
  tHalBssEntry* bss = nullptr;
  const PwrSaveOffloadBss* o = offload_for(v, &bss, true);
  if (!o) return 0;
  uint8_t p[72];
  if (v->hdrLen + 72 > v->mpduLen || !PwrSave_RxPayload(v, 0, p, 72)) return 0;
  if (std::memcmp(p, kSnapIpv6, 8) != 0) return 0;
  cliLogPrintf(kLog, 3, "Received IPV6 packet\r\n");
  const uint8_t* ip6 = p + 8;
  if (ip6[6] != 58 || ip6[40] != 135) return 0;
  cliLogPrintf(kLog, 3, "Received NS packet\r\n");
  // The ICMPv6 message is as long as the IPv6 payload length says, within the frame.
  const uint32_t plen = static_cast<uint32_t>(ip6[4]) << 8 | ip6[5];
  uint8_t* msg = g_msg;
  if (plen < 24 || plen > sizeof g_msg || !PwrSave_RxPayload(v, 48, msg, plen)) return 0;
  if (icmpv6_sum(ip6 + 8, ip6 + 24, msg, plen) != 0xffff) {
    cliLogPrintf(kLog, 2, "Invalid ICMP checksum!");
    return 1;
  }
  static const uint8_t kUnspecified[16] = {};
  // Duplicate address detection: the host defends its address itself.
  if (std::memcmp(ip6 + 8, kUnspecified, 16) == 0) return 0;
  const uint8_t* target = msg + 8;
  const uint8_t* slot = nullptr;
  for (uint32_t i = 0; i < PWRSAVE_NS_SLOTS && !slot; ++i) {
    const uint8_t* s = o->nsSlots[i];
    const uint8_t flags = s[70];
    if ((flags & PWRSAVE_NS_SRC_MATCH) && std::memcmp(ip6 + 8, s, 16) != 0) continue;
    if (((flags & PWRSAVE_NS_TARGET1) && std::memcmp(target, s + 32, 16) == 0) ||
        ((flags & PWRSAVE_NS_TARGET2) && std::memcmp(target, s + 48, 16) == 0))
      slot = s;
  }
  if (!slot) return 1;
  cliLogPrintf(kLog, 3, "NS target address matched!");
  std::memcpy(g_na.src, target, 16);
  std::memcpy(g_na.dst, ip6 + 8, 16);
  std::memcpy(g_na.target, target, 16);
  std::memcpy(g_na.tlla, slot + 64, 6);
  // Address 3: the solicitation's source link-layer address option, else the frame's
  // source address (Address 3 of a frame from the distribution system).
  if (plen >= 32 && msg[24] == 1 && msg[25] == 1)
    std::memcpy(g_na.addr3, msg + 26, 6);
  else if (!PwrSave_RxRead(v, 16, g_na.addr3, 6))
    return 1;
  cliLogPrintf(kLog, 3, "SEND HW ADDR: %x: %x: %x: %x: %x: %x", g_na.tlla[0], g_na.tlla[1], g_na.tlla[2],
               g_na.tlla[3], g_na.tlla[4], g_na.tlla[5]);
  PwrSave_PrepareNsReplyPacket(bss, 0);
  return 1;
}

uint32_t PwrSave_PrepareNsReplyTxBd(uint32_t, tHalStaEntry* peer, void* frame) {
  if (!peer || !(peer->flags & 1)) {
    cliLogPrintf(kLog, 1, "\n(NS) Invalid STA!!!\n");
    return 0;
  }
  uint8_t* b = static_cast<uint8_t*>(frame);
  std::memset(b, 0, kTxHdrOff);
  b[3] = 0x19;
  set_bits(b, 0, 4, 1, 1);
  const uint8_t bssIdx = peer->bssIdx < SLM_NUM_BSS ? peer->bssIdx : 0;
  const tHalBssEntry& bss = hal_table::g_bss[bssIdx];
  if (keys_installed(&bss)) {
    set_bits(b, 0, 21, 3, peer->signature & 7);
    b[0x17] = peer->dpuIdx;
    cliLogPrintf(kLog, 3, "\n(NS) Solicited PTK dpuSig %d dpuDescIdx %d  \n", peer->signature & 7, peer->dpuIdx);
  }
  set_bits(b, 4, 12, 2, 2);
  set_bits(b, 5, 7, 5, 9);
  set_bits(b, 5, 12, 2, 0);
  set_bits(b, 3, 16, 8, kTxHdrOff);
  set_bits(b, 3, 24, 8, 24);
  set_bits(b, 4, 16, 16, 104);
  set_bits(b, 3, 7, 9, kTxHdrOff + 24);
  set_bits(b, 5, 16, 8, bss.peerStaIdx);
  return 1;
}

void PwrSave_PrepareNsReplyPacket(tHalBssEntry* bss, uint32_t) {
  if (!bss) {
    cliLogPrintf(kLog, 1, "NSReplyPacket :Unknown Bss Ctxt");
    return;
  }
  if (!bss_ok(bss)) {
    cliLogPrintf(kLog, 1, "NSReplyPacket :Invalid Bss Indx");
    return;
  }
  if (bss->peerStaIdx >= kMaxSta) {
    cliLogPrintf(kLog, 1, "NSReplyPacket :Invalid Sta Indx");
    return;
  }
  uint8_t* flat = PwrSave_OffloadTxBuf();
  if (!flat) return;
  std::memset(flat, 0, 2048);
  tHalStaEntry& peer = hal_table::g_sta[bss->peerStaIdx];
  if (!PwrSave_PrepareNsReplyTxBd(0, &peer, flat)) {
    cliLogPrintf(kLog, 1, "NSReplyPacket :Cannot get Txbd");
    return;
  }
  uint8_t air[104] = {};
  const uint16_t seq = gPwrSaveOffloadSeq;
  gPwrSaveOffloadSeq = static_cast<uint16_t>((gPwrSaveOffloadSeq + 1) & 0xfff);
  reply_header(air, bss, peer, false, g_na.addr3, seq);
  uint8_t* body = air + 24;
  std::memcpy(body, kSnapIpv6, 8);
  uint8_t* ip6 = body + 8;
  ip6[0] = 0x60;
  put_be16(ip6 + 4, 32);
  ip6[6] = 58;
  ip6[7] = 255;
  std::memcpy(ip6 + 8, g_na.src, 16);
  std::memcpy(ip6 + 24, g_na.dst, 16);
  uint8_t* icmp = ip6 + 40;
  icmp[0] = 136;
  icmp[4] = 0x60;  // Solicited, Override
  std::memcpy(icmp + 8, g_na.target, 16);
  icmp[24] = 2;
  icmp[25] = 1;
  std::memcpy(icmp + 26, g_na.tlla, 6);
  const uint16_t sum = static_cast<uint16_t>(~icmpv6_sum(g_na.src, g_na.dst, icmp, 32));
  std::memcpy(icmp + 2, &sum, 2);  // little-endian store of the complement: network order
  put_stored(flat, kTxHdrOff, air, sizeof air);
  (void)PwrSaveUtility_ConvertMem2BDPDU(flat, kTxHdrOff + 104, kTxWq);
  WLAN_Util_BusyWait(1000);
  cliLogPrintf(kLog, 3, "Sent NA advertisement \r \n");
}

// --- Router advertisements ----------------------------------------------------------------
uint32_t PwrSave_HandledAsDuplicateRa(uint32_t bdIdx, uint32_t etherType) {
  if (!gPwrSaveRaFilter.enable || etherType != 0x86dd) return 0;
  PwrSaveRxView* v = &g_view;
  if (!PwrSave_RxViewLoad(bdIdx, v)) return 0;
  const tHalBssEntry* bss = PwrSave_RxViewBss(v);
  if (!bss) {
    cliLogPrintf(kLog, 1, "ICMPV6RA: NULL BSS context");
    return 0;
  }
  if (!bss_ok(bss)) {
    cliLogPrintf(kLog, 1, "ICMPV6RA: Invalid BSS context");
    return 0;
  }
  if (v->mpduLen > 200) {
    cliLogPrintf(kLog, 1, "ICMPV6RA: invalid RA packet size");
    return 0;
  }
  uint8_t copy[200];
  const uint32_t len = v->mpduLen;
  if (v->hdrLen + 72 > len || !PwrSave_RxRead(v, 0, copy, len)) return 0;
  const uint8_t* p = copy + v->hdrLen;
  if (std::memcmp(p, kSnapIpv6, 8) != 0 || p[14] != 58 || p[48] != 134) return 0;
  const uint8_t* router = copy + 16;
  cliLogPrintf(kLog, 3, "TX ADDR %x %x %x %x %x %x", router[0], router[1], router[2], router[3], router[4], router[5]);
  const uint64_t now = PwrSave_GetBssTsf(bss);
  static const uint8_t kFree[6] = {};
  const uint64_t t = gPwrSaveRaFilter.intervalS;
  for (RaEntry& e : g_ra) {
    if (std::memcmp(e.router, kFree, 6) == 0) {
      std::memcpy(e.router, router, 6);
      std::memcpy(e.copy, copy, len);
      e.copyLen = len;
      e.lastForwarded = now;
      return 0;
    }
    if (std::memcmp(e.router, router, 6) != 0) continue;
    e.lifetime = static_cast<uint16_t>(p[48 + 22] << 8 | p[48 + 23]);
    cliLogPrintf(kLog, 3, "RA life time %d", e.lifetime);
    const uint32_t h = v->hdrLen;
    if (e.copyLen == len && std::memcmp(e.copy + h, copy + h, len - h) == 0 && now < e.lastForwarded + t * 1000000 &&
        e.lifetime > 3 * t) {
      cliLogPrintf(kLog, 3, "drop identical RA");
      return 1;
    }
    std::memcpy(e.copy, copy, len);
    e.copyLen = len;
    e.lastForwarded = now;
    return 0;
  }
  return 0;
}
