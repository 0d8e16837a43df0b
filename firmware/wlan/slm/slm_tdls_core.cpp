// TDLS action frames: the receive entry of the firmware receive queue (PTI, PTR,
// channel-switch request and response), the PTI and PTR templates and frames, the
// QoS NULL to a peer and the TDLS indication to the HAL.
#include <cstring>

#include "hal_bmu.h"
#include "hal_internal.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "slm_common.h"
#include "slm_link.h"
#include "slm_main.h"
#include "slm_callees.h"
#include "slm_rx_route.h"
#include "slm_tdls.h"
#include "slm_tdls_util.h"
#include "slm_tx.h"
#include "wlan_log.h"
#include "wlan_util_io.h"

// Power save sits above the link manager: the copy of a received BD chain.
__attribute__((weak)) uint32_t PwrSaveUtility_CopyBDPDU2Mem(void* dst, uint32_t bdIdx, uint32_t dstSize);

namespace {

constexpr char kLogSource[] = "slm_tdls_core.cpp";
// The LLC/SNAP header that slmTdlsBuildActionBd puts before the TDLS payload, ending in the
// EtherType 0x890D. The receive entry compares incoming frames with the same eight bytes, so both
// directions change together.
constexpr uint8_t kSnap[8] = {0xaa, 0xaa, 0x03, 0x00, 0x00, 0x00, 0x89, 0x0d};
constexpr uint32_t kCopyCap = 512;  // TDLS action frames are short; longer ones are not read
constexpr uint8_t kTdlsTid = 4;
constexpr uint16_t kTdlsIndId = 542, kTdlsIndLen = 12;

using hal_bytes::ld32;
using hal_bytes::st32;

// Takes the next 12-bit sequence number and returns it as a Sequence Control value with fragment
// number 0. The top four bits of slmUtilMgmtSeq are kept and the number wraps: from 0x1fff the
// result is 0xfff0 and 0x1000 is stored.
uint16_t next_seq() {
  const uint16_t seq = slmUtilMgmtSeq & 0xfff;
  slmUtilMgmtSeq = static_cast<uint16_t>((slmUtilMgmtSeq & 0xf000) | ((seq + 1) & 0xfff));
  return static_cast<uint16_t>(seq << 4);
}

// The BD descriptor words and the header of a data frame at the header offset (air order).
uint32_t build_header(uint8_t* bd, uint8_t txSta, uint8_t queue, uint8_t fc0, bool qos, uint8_t tid, bool toDs,
                      bool protect, const uint8_t* a1, const uint8_t* a2, const uint8_t* a3, uint32_t mpdu) {
  const uint32_t hdrLen = qos ? 26 : 24;
  // The whole template is cleared first, so the fields not written below, such as the Duration
  // bytes, stay zero even when an old template is rebuilt.
  std::memset(bd, 0, SLM_TDLS_TEMPLATE_LEN);
  bd[3] = 0x19;
  // The three shifted fields are the payload offset, the header offset and the header length. The
  // length in the top byte is what slmTdlsTemplateHdrLen later uses to find the payload.
  st32(bd + 12, (SLM_TDLS_HDR_OFFSET + hdrLen) << 7 | SLM_TDLS_HDR_OFFSET << 16 | hdrLen << 24);
  // The MPDU length in the upper half is read back by slmTdlsSwapTemplate, so it has to cover
  // header and payload.
  st32(bd + 16, (qos ? uint32_t{tid} << 8 : 0) | mpdu << 16);
  st32(bd + 20, uint32_t{queue & 0x1fu} << 7 | 3u << 12 | uint32_t{txSta} << 16);
  uint8_t* h = bd + SLM_TDLS_HDR_OFFSET;
  h[0] = fc0;
  h[1] = static_cast<uint8_t>((toDs ? 0x01 : 0) | (protect ? 0x40 : 0));
  std::memcpy(h + 4, a1, 6);
  std::memcpy(h + 10, a2, 6);
  std::memcpy(h + 16, a3, 6);
  // This number is provisional in a template: slmTdlsSwapTemplate writes a fresh one into the copy
  // that is sent.
  const uint16_t ctl = next_seq();
  h[22] = static_cast<uint8_t>(ctl);
  h[23] = static_cast<uint8_t>(ctl >> 8);
  if (qos) h[24] = tid;
  return hdrLen;
}

// The peer's link: its BSS with a valid self and access-point station.
struct Link {
  tHalStaEntry* peer;
  tHalBssEntry* bss;
  tHalStaEntry* self;
  tHalStaEntry* ap;
};
// Resolves the stations behind a TDLS peer through the BSS it belongs to. On true, all four
// pointers are set; on false some may already be filled, so callers give up at once. `who` only
// names the caller in the log.
bool link_of(uint8_t sta, Link* l, const char* who) {
  if (!slmTdlsStaValid(sta)) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: Invalid STA !!!! peerTdlsStaIdx:%d", who, sta);
    return false;
  }
  l->peer = &hal_table::g_sta[sta];
  l->bss = slmTdlsBssOf(sta);
  if (!l->bss) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: Invalid BSS !!!! bssIdx:%d", who, l->peer->bssIdx);
    return false;
  }
  const uint8_t self = l->bss->selfStaIdx, ap = l->bss->peerStaIdx;
  if (!slmTdlsStaValid(self) || !slmTdlsStaValid(ap)) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: Invalid STA !!!! bssSelfStaIdx:%d staIdForBss:%d", who, self, ap);
    return false;
  }
  l->self = &hal_table::g_sta[self];
  l->ap = &hal_table::g_sta[ap];
  return true;
}
bool is_qos(const tHalStaEntry* s) { return s->flags & 0x10; }

// The station whose address `sa` is: a valid TDLS peer, else 255.
uint8_t peer_by_mac(const uint8_t* sa) {
  // Matching on the address alone would not do: the access point also has a station entry, and
  // staType 4 keeps the search to TDLS peers.
  for (uint8_t s = 0; s < SLM_TDLS_STAS; ++s)
    if (slmTdlsStaValid(s) && hal_table::g_sta[s].staType == 4 && std::memcmp(hal_table::g_sta[s].mac, sa, 6) == 0)
      return s;
  return 255;
}

void drop_head(uint16_t bdIdx, uint32_t wq) {
  // The BD leaves the work queue before it is released, so that the queue does not still point at
  // a BD that is back in the free pool.
  halBmu_CmdReadWqPop(wq, "slmTdlsFrameHandler", __LINE__);
  slmCommonReleaseBd(bdIdx, "slmTdlsFrameHandler", __LINE__);
}

// The PTI from a peer: answered while this station sleeps towards it, else dropped.
void rx_pti(uint8_t sta, const uint8_t* body, uint32_t bodyLen) {
  slmTdlsStaPrivInfo& r = gSlmTdlsStaPriv[sta];
  // State 0 means this station is not in power save towards the peer, so there is no buffered
  // traffic to negotiate and no PTR is sent.
  if (r.tdlsSelfStaPowerSaveState == 0) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "PTI frame (Action Type %d) from TDLS peer %d dropped BD IDX was %d \n", 4, sta, 0);
    return;
  }
  // slmTdlsSendPtrFrame copies body bytes 11 to 31 of the PTI, so a shorter one must not reach it.
  if (bodyLen < SLM_TDLS_PTI_LEN) return;
  WLAN_LOG(WLAN_MODULE_SLM, 2, "Rx PTI:  dialogToken:%x ", body[11]);
  slmTdlsSendPtrFrame(sta, body);
}

// The PTR from a peer: accepted when it answers our last PTI.
void rx_ptr(uint8_t sta, const uint8_t* body, uint32_t bodyLen) {
  slmTdlsStaPrivInfo& r = gSlmTdlsStaPriv[sta];
  const uint8_t* pti = r.ptiTemplate + SLM_TDLS_HDR_OFFSET + slmTdlsTemplateHdrLen(r.ptiTemplate);
  // Both the dialog token and the 20-byte Link Identifier at offset 12 have to match the last PTI.
  // With token 1 outstanding, a PTR carrying token 0 is logged as invalid and the PTR timer runs
  // on, so the time-out can still be reported.
  if (bodyLen >= SLM_TDLS_PTR_LEN && (r.templatesValid & 1) && body[11] == r.dialogToken &&
      std::memcmp(body + 12, pti + 12, 20) == 0) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "correct PTR frame recieved :) :) :) ");
    CorexTimer_Stop(&r.ptrTimer);
    // A matching PTR counts as the end of a service period; the indication window for the next PTI
    // is measured from this time.
    r.lastSericePeriodInMs = slmTdlsNowMs();
  } else {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "Invalid PTR frame recieved :( :( :( ");
  }
}

}  // namespace

// --- Shared helpers -------------------------------------------------------------------------
bool slmTdlsStaValid(uint8_t s) { return s < SLM_TDLS_STAS && (hal_table::g_sta[s].flags & 1); }
// Returns the BSS entry of a valid station, or null when the station is invalid, its index is not
// 0 or 1, or the entry is not marked valid. Callers must test the result.
tHalBssEntry* slmTdlsBssOf(uint8_t s) {
  if (!slmTdlsStaValid(s)) return nullptr;
  const uint8_t b = hal_table::g_sta[s].bssIdx;
  return b < 2 && (hal_table::g_bss[b].flags & 1) ? &hal_table::g_bss[b] : nullptr;
}
uint32_t slmTdlsNowMs() {
  uint32_t ticks = 0;
  return PwrSave_GetTimestamp(&ticks) / 1000;
}
uint32_t slmTdlsTemplateHdrLen(const uint8_t* bd) { return ld32(bd + 12) >> 24; }

uint32_t slmTdlsBuildActionBd(uint8_t* bd, uint8_t txSta, uint8_t queue, bool qos, bool toDs, bool protect,
                              const uint8_t* a1, const uint8_t* a2, const uint8_t* a3, const uint8_t* payload,
                              uint32_t payloadLen) {
  // The 10 bytes are the eight of LLC/SNAP plus payload type and category. `payload` therefore
  // begins with the action code, and its byte i is found at body offset 10 + i.
  const uint32_t hdrLen = qos ? 26 : 24, mpdu = hdrLen + 10 + payloadLen;
  // The size is checked with the MPDU rounded up to whole words, because the later word swap
  // touches the padding too: 61 bytes occupy 64. Returning 0 leaves the old template untouched.
  if (SLM_TDLS_HDR_OFFSET + ((mpdu + 3) & ~3u) > SLM_TDLS_TEMPLATE_LEN) return 0;
  build_header(bd, txSta, queue, qos ? 0x88 : 0x08, qos, kTdlsTid, toDs, protect, a1, a2, a3, mpdu);
  uint8_t* b = bd + SLM_TDLS_HDR_OFFSET + hdrLen;
  std::memcpy(b, kSnap, 8);
  b[8] = 2;    // payload type TDLS
  b[9] = 12;   // category TDLS
  if (payloadLen) std::memcpy(b + 10, payload, payloadLen);
  return mpdu;
}

uint32_t slmTdlsSwapTemplate(const uint8_t* tmpl, uint8_t* out) {
  // Work is done on a copy, since the template must stay in air order for the senders to patch it
  // by byte offset. The result is the BD length including header offset and padding.
  std::memcpy(out, tmpl, SLM_TDLS_TEMPLATE_LEN);
  // Every frame sent from a template is a new frame: it takes the next number.
  const uint16_t ctl = next_seq();
  out[SLM_TDLS_HDR_OFFSET + 22] = static_cast<uint8_t>(ctl);
  out[SLM_TDLS_HDR_OFFSET + 23] = static_cast<uint8_t>(ctl >> 8);
  const uint32_t mpdu = ld32(out + 16) >> 16;
  slmCommonSwapWords(out + SLM_TDLS_HDR_OFFSET, mpdu);
  return SLM_TDLS_HDR_OFFSET + ((mpdu + 3) & ~3u);
}

uint32_t slmTdlsPushTemplate(const uint8_t* tmpl, const char* who) {
  // The index of a free BD is in the low 11 bits of the allocation register; zero means none is
  // available, and the frame is not sent.
  const uint32_t bd = WLAN_Util_RegRead(SLM_REG_BMU_ALLOC) & 0x7ff;
  if (!bd) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, " [SLM:TDLS] %s: Zero BdIdx  ", who);
    return 1;
  }
  uint8_t b[SLM_TDLS_TEMPLATE_LEN];
  slmTdlsSwapTemplate(tmpl, b);
  slmCommonWriteBd(bd, b);
  slmCommonPushBd(bd, 6, who, __LINE__);
  return 0;
}

// --- Receive -----------------------------------------------------------------------------
uint32_t slmTdlsFrameHandler(uint16_t bdIdx, uint32_t wq) {
  // The return value tells the caller who owns the frame. With 1 the BD is still at the head of
  // the work queue and untouched; with 0 it has been popped and released here, even if the frame
  // was then ignored.
  uint8_t b[SLM_BD_LEN];
  if (!slmCommonReadBd(bdIdx, b)) return 1;
  const uint32_t hdrOff = ld32(b + 12) >> 16 & 0xff, hdrLen = ld32(b + 12) >> 24, mpdu = ld32(b + 16) >> 16;
  // The header offset must be word-aligned for the swap below, and the limits keep the subtraction
  // for inBd from wrapping.
  if ((hdrOff & 3) || hdrOff + 28 > SLM_BD_LEN || hdrLen < 24 || hdrLen > 30) return 1;
  // The header, the LLC/SNAP and the action code, as far as they are in the BD.
  uint8_t h[SLM_BD_LEN];
  const uint32_t inBd = SLM_BD_LEN - hdrOff;
  std::memcpy(h, b + hdrOff, inBd);
  // Received bytes are stored swapped within 32-bit words. Only complete words are swapped, so a
  // tail of one to three bytes is left alone.
  slmCommonSwapWords(h, inBd & ~3u);
  if ((h[0] & 0x0c) != 0x08) return 1;
  const bool qosData = (h[0] & 0x80) != 0;
  // When the descriptor gives 24 bytes for a QoS frame, its QoS Control field is not counted in
  // the header. The two bytes are added, so the body starts at 26 in either case.
  const uint32_t qosOffset = qosData && hdrLen == 24 ? 2 : 0, body = hdrLen + qosOffset;
  // A frame too short for its LLC/SNAP header, payload type, category and action is not ours.
  if (mpdu < body + 11 || body + 11 > inBd) return 1;
  const uint8_t* llc = h + body;
  if (std::memcmp(llc, kSnap, 8) != 0 || llc[8] != 2 || llc[9] != 12) return 1;
  const uint8_t action = llc[10];
  WLAN_LOG(WLAN_MODULE_SLM, 4, "TDLS Received Other(%d) TDLS Frame\n", action);
  if (action != 4 && action != 5 && action != 6 && action != 9) return 1;
  // The source: Address 3 through the access point, Address 2 directly.
  const uint8_t sta = peer_by_mac((h[1] & 0x02) ? h + 16 : h + 10);
  if (sta == 255) return 1;  // not one of our peers: the host's
  // The buffer is static to keep it off the stack. There is a single copy, so a second call must
  // not start while the parsers still read from it.
  static uint8_t frame[kCopyCap + 128];
  const bool copied = PwrSaveUtility_CopyBDPDU2Mem && PwrSaveUtility_CopyBDPDU2Mem(frame, bdIdx, sizeof frame) == 0;
  // The BD is given back before the result of the copy is looked at: an unreadable frame from a
  // known peer is dropped here and does not go to the host.
  drop_head(bdIdx, wq);
  if (!copied) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "TDLS frame (action %d) from peer %d unreadable, dropped", action, sta);
    return 0;
  }
  uint8_t* f = frame + hdrOff;
  const uint32_t stored = (mpdu + 3) & ~3u;
  slmCommonSwapWords(f, stored);
  const uint8_t* p = f + body;
  const uint32_t bodyLen = mpdu - body;
  switch (action) {
    // The PTI and PTR handlers get the body with LLC/SNAP first, so the action code is at 10 and
    // the token at 11. The channel-switch parsers get the whole frame and the body offset.
    case 4: rx_pti(sta, p, bodyLen); break;
    case 9: rx_ptr(sta, p, bodyLen); break;
    case 5: slmTdlsParseChannelSwitchReq(sta, f, mpdu, body); break;
    default: slmTdlsParseChannelSwitchRsp(sta, f, mpdu, body); break;
  }
  return 0;
}

// --- Templates and frames ------------------------------------------------------------------
uint32_t slmTdlsPreparePtiFrameTemplate(uint8_t sta) {
  Link l{};
  if (!link_of(sta, &l, __func__)) return 1;
  slmTdlsStaPrivInfo& r = gSlmTdlsStaPriv[sta];
  const bool peerInit = slmTdlsHalPeer(sta)->peerFlag != 0;
  uint8_t pl[SLM_TDLS_PTI_LEN - 10] = {};
  pl[0] = 4;  // action PTI; the dialog token follows
  pl[2] = 101;
  pl[3] = 18;
  std::memcpy(pl + 4, l.ap->mac, 6);
  // The Link Identifier holds BSSID, initiator, responder. If the peer set the link up, its
  // address comes first and ours second; otherwise they are the other way round.
  std::memcpy(pl + 10, peerInit ? l.peer->mac : l.self->mac, 6);
  std::memcpy(pl + 16, peerInit ? l.self->mac : l.peer->mac, 6);
  pl[22] = 106;
  pl[23] = 1;
  // The PTI travels by way of the access point: that is the transmit station and Address 1, To DS
  // is set, and Address 3 names the peer as destination.
  const uint32_t n = slmTdlsBuildActionBd(r.ptiTemplate, l.bss->peerStaIdx, is_qos(l.ap) ? 4 : 8, is_qos(l.peer), true,
                                          l.bss->encType != 0, l.ap->mac, l.self->mac, l.peer->mac, pl, sizeof pl);
  if (n) r.templatesValid |= 1;
  return n ? 0 : 1;
}

uint32_t slmTdlsPreparePtrFrameTemplate(uint8_t sta) {
  Link l{};
  if (!link_of(sta, &l, __func__)) return 1;
  slmTdlsStaPrivInfo& r = gSlmTdlsStaPriv[sta];
  uint8_t pl[SLM_TDLS_PTR_LEN - 10] = {};
  pl[0] = 9;  // action PTR; the token and the Link Identifier come from the PTI
  // Unlike the PTI, the PTR goes straight to the peer: To DS is clear and Address 3 is the BSSID.
  const uint32_t n = slmTdlsBuildActionBd(r.ptrTemplate, sta, is_qos(l.peer) ? 4 : 8, is_qos(l.peer), false,
                                          l.bss->encType != 0, l.peer->mac, l.self->mac, l.ap->mac, pl, sizeof pl);
  if (n) r.templatesValid |= 2;
  return n ? 0 : 1;
}

uint32_t slmTdlsSendPtiFrame(uint8_t sta, uint8_t bufferStatus) {
  if (sta >= SLM_TDLS_STAS || !(gSlmTdlsStaPriv[sta].templatesValid & 1)) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: no PTI template for sta %d", __func__, sta);
    return 1;
  }
  slmTdlsStaPrivInfo& r = gSlmTdlsStaPriv[sta];
  uint8_t t[SLM_TDLS_TEMPLATE_LEN];
  std::memcpy(t, r.ptiTemplate, sizeof t);
  uint8_t* p = t + SLM_TDLS_HDR_OFFSET + slmTdlsTemplateHdrLen(t);
  // The token is raised in the record so that rx_ptr can compare against it. A cleared record
  // makes the first PTI carry 1, and a failed push uses up its token as well.
  p[11] = ++r.dialogToken;
  // The low four bits report which access categories hold frames for the peer. The upper four stay
  // as the template has them.
  p[34] = static_cast<uint8_t>((p[34] & 0xf0) | (bufferStatus & 0x0f));
  WLAN_LOG(WLAN_MODULE_SLM, 2, "TX PTI: dialogToken:%x staid:%d buffstatus:%d ", r.dialogToken, sta, bufferStatus);
  if (slmTdlsPushTemplate(t, __func__) != 0) return 1;
  WLAN_LOG(WLAN_MODULE_SLM, 2, " [SLM:TDLS] %s: Sent TDLS PTI frame bdIdx:%d", __func__, 0);
  return 0;
}

uint32_t slmTdlsSendPtrFrame(uint8_t sta, const uint8_t* pti) {
  if (sta >= SLM_TDLS_STAS || !(gSlmTdlsStaPriv[sta].templatesValid & 2)) return 1;
  slmTdlsStaPrivInfo& r = gSlmTdlsStaPriv[sta];
  uint8_t t[SLM_TDLS_TEMPLATE_LEN];
  std::memcpy(t, r.ptrTemplate, sizeof t);
  uint8_t* p = t + SLM_TDLS_HDR_OFFSET + slmTdlsTemplateHdrLen(t);
  // The PTR repeats the PTI's token and Link Identifier byte for byte, which is how the peer pairs
  // it with its request. `pti` must therefore hold at least 32 bytes.
  p[11] = pti[11];
  std::memcpy(p + 12, pti + 12, 20);
  if (slmTdlsPushTemplate(t, __func__) != 0) return 1;
  const bool peerPs = slmCommonStaInPs(sta) != 0;
  WLAN_LOG(WLAN_MODULE_SLM, 2, " [SLM:TDLS] %s: Sent TDLS PTR frame peerPS:%d staid:%d", __func__, peerPs, sta);
  if (peerPs) {
    // The peer sleeps too: deliver what it buffered for us instead of buffering ours.
    const uint16_t del = slmTdlsHalPeer(sta)->delEnbQidMask;
    // A result of 8 or more means no delivery-enabled queue was found, and the null frame below is
    // left out.
    const uint8_t q = slmTdlsLowestQueue(del);
    tHalBssEntry* bss = slmTdlsBssOf(sta);
    if (q < 8 && bss) {
      Common_SendNullFrm(bss->bssIdx, bss->selfStaIdx, sta, 1u | uint32_t{q} << 16 | uint32_t{q} << 20);
      WLAN_Util_BusyWait(100);
    }
    WLAN_LOG(WLAN_MODULE_SLM, 2, "[SLM:TDLS] %s: Responding with PTR, delivering instead of buffering", __func__);
    slmTdlsBtqmSetUapsdCfg(sta);
  }
  return 0;
}

uint32_t slmTdlsSendQoSNullFrm(uint8_t sta, uint8_t tid) {
  Link l{};
  if (!link_of(sta, &l, __func__)) return 1;
  const uint32_t bd = WLAN_Util_RegRead(SLM_REG_BMU_ALLOC) & 0x7ff;
  if (!bd) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, " [SLM:TDLS] %s: Zero BdIdx  ", __func__);
    return 1;
  }
  uint8_t t[SLM_TDLS_TEMPLATE_LEN];
  // The TID serves as queue number too. There is no body, so the MPDU length is just the 26-byte
  // QoS header.
  build_header(t, sta, static_cast<uint8_t>(tid & 0xf), 0xc8, true, static_cast<uint8_t>(tid & 0xf), false, false,
               l.peer->mac, l.self->mac, l.ap->mac, 26);
  uint8_t b[SLM_TDLS_TEMPLATE_LEN];
  slmTdlsSwapTemplate(t, b);
  slmCommonWriteBd(bd, b);
  slmCommonPushBd(bd, 6, __func__, __LINE__);
  return 0;
}

uint32_t slmSendTdlsIndication(uint8_t sta, uint8_t reason, uint8_t status) {
  uint8_t job[SLM_JOB_LEN] = {};
  job[0] = SLM_JOB_TDLS_IND;
  uint8_t* m = job + 4;
  hal_bytes::st16(m, kTdlsIndId);
  hal_bytes::st16(m + 2, kTdlsIndLen);
  // The mask clears bits 24 to 30 of the serial in the message; the counter itself runs on
  // unmasked.
  hal_bytes::st32(m + 4, slmFw2HostSerial++ & 0x80ffffffu);
  m[8] = sta;
  m[9] = status;
  // Reason 1 is translated to 25 for the HAL, and other reasons pass unchanged.
  m[10] = reason == 1 ? 25 : reason;
  const uint32_t rc = slmJobPost(job, 1);
  if (rc != 0) WLAN_LOG(WLAN_MODULE_SLM, 1, "[SLM] RWLANFW_JOB_DEL_STA_IND: slmJobPost returned FAILURE with status:%d", rc);
  return rc;
}
