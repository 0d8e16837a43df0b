// TDLS off-channel switching: the peer's off-channel set-up, the channel-switch
// request and response templates and frames, their reception, the four per-peer
// timers, the completion of the frames sent through the PM-frame sender and the
// host command that starts or stops an off channel. The off channel is a pseudo
// BSS that MCC time-shares with the base BSS.
#include <cstring>

#include "hal_table.h"
#include "hal_table_entries.h"
#include "pwrsave_lock.h"
#include "slm_fw_rx_wq.h"
#include "slm_mcc.h"
#include "slm_callees.h"
#include "slm_pm_frm.h"
#include "slm_rx.h"
#include "slm_rx_route.h"
#include "slm_tdls.h"
#include "slm_tdls_util.h"
#include "slm_tx.h"
#include "wlan_log.h"
#include "wlan_util_io.h"

// Moves a TDLS link to another channel and back. As initiator, the station has MCC schedule a
// pseudo BSS, sends a request and waits for the response under a timer. As responder, it first
// sends a PM 1 frame to the access point; its completion sends the response, whose completion
// starts the switch timer that changes the channel. Progress is kept in the peer's gSlmTdlsStaPriv
// record as state, role and frame tracker, and the timer handlers receive that record.
// gSlmTdlsOffChannelCfg holds the times used for our own requests.
slmTdlsOffChannelCfg gSlmTdlsOffChannelCfg = {0, 5, 10, 10};

namespace {

constexpr char kLogSource[] = "slm_tdls_offchan.cpp";
constexpr uint32_t SLM_REG_TDLS_DPU_ROUTING = 0xfb0818f8;
// This code's bit in slmFwDataPathMask, where each reason for keeping the firmware in the receive
// path has its own bit.
constexpr uint32_t kTdlsReasonBit = 1u << SLM_FWDP_TDLS;
constexpr uint8_t kPseudoBssRole = 8;  // the role MCC schedules as the pseudo-beaconing TDLS BSS
// The status for a refused switch: sent when we decline a request, and recognised when a peer
// declines ours.
constexpr uint16_t kStatusDecline = 37;

uint16_t ld16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void st16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
// Saturates instead of wrapping, since the timing fields have 16 bits: 70 ms would be 70000 us and
// is sent as 65535.
uint16_t us16(uint32_t us) { return static_cast<uint16_t>(us > 0xffff ? 0xffff : us); }

// A stored switch value in microseconds for the Channel Switch Timing element.
uint16_t to_us(uint16_t v, uint8_t raw) { return raw ? v : us16(uint32_t{v} * 1000); }
// ... and in milliseconds for our timers (a peer's raw microseconds round up).
uint32_t to_ms(uint16_t v, uint8_t raw) {
  // The result is at least 1, so a stored zero still gives the timer a period. Raw values round
  // up: 300 us becomes 1 ms.
  if (!raw) return v ? v : 1;
  const uint32_t ms = (uint32_t{v} + 999) / 1000;
  return ms ? ms : 1;
}
// A peer's switch value: 1000 us or more becomes ms, kept to its low 8 bits.
uint16_t keep_peer_value(uint16_t us, uint8_t* raw) {
  *raw = us < 1000;
  // Multiplying by 16777 and shifting by 24 divides by 1000 without a division: 5000 us gives 5
  // and 1999 us gives 1. The largest input, 65535, gives 65, so the 8-bit mask loses nothing.
  // Values below 1000 are kept in microseconds and marked raw.
  return *raw ? us : static_cast<uint16_t>((((uint32_t{us} + 1) * 16777) >> 24) & 0xff);
}


// Points at the LLC/SNAP header behind the MAC header, so the action code is at offset 10, as in a
// received body. The template must have been built, for its header length comes from the
// descriptor.
uint8_t* payload_of(uint8_t* tmpl) { return tmpl + SLM_TDLS_HDR_OFFSET + slmTdlsTemplateHdrLen(tmpl); }

// The Link Identifier of both switch frames: BSSID, this station as initiator, the peer.
void link_id(uint8_t* p, const tHalStaEntry& ap, const tHalStaEntry& self, const tHalStaEntry& peer) {
  p[0] = 101;
  p[1] = 18;
  std::memcpy(p + 2, ap.mac, 6);
  std::memcpy(p + 8, self.mac, 6);
  std::memcpy(p + 14, peer.mac, 6);
}

// The stations a switch frame of `sta` names; false (logged) when one is not valid.
bool stations(uint8_t sta, const char* who, tHalBssEntry** bss, tHalStaEntry** self, tHalStaEntry** ap) {
  // The checks run from peer to BSS to the BSS's own stations, because each index comes from the
  // entry before it. The output pointers may be used only after a true result.
  if (!slmTdlsStaValid(sta)) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "\n %s: TDLS Off Ch invalid STA Id %d\n", who, sta);
    return false;
  }
  *bss = slmTdlsBssOf(sta);
  if (!*bss) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "\n %s: TDLS Off Ch invalid BSS Id %d\n", who, hal_table::g_sta[sta].bssIdx);
    return false;
  }
  if (!slmTdlsStaValid((*bss)->selfStaIdx) || !slmTdlsStaValid((*bss)->peerStaIdx)) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "\n %s: TDLS Off Ch invalid self STA Id %d\n", who, (*bss)->selfStaIdx);
    return false;
  }
  *self = &hal_table::g_sta[(*bss)->selfStaIdx];
  *ap = &hal_table::g_sta[(*bss)->peerStaIdx];
  return true;
}

// A switch frame's template for `sta`: `pl` (action code first, the Link Identifier at
// `linkAt` and the Channel Switch Timing element's header at `timingAt` filled here).
uint32_t prepare_template(uint8_t sta, uint8_t* pl, uint32_t n, uint32_t linkAt, uint32_t timingAt, uint8_t* tmpl,
                          uint8_t validBit, const char* who) {
  // Offsets here count from the action code and are 10 lower than those used when sending. A
  // request's timing element at 26 thus has its header at body offset 36 and its two times at 38
  // and 40, where slmTdlsSendChannelSwitchRequest writes them.
  tHalBssEntry* bss;
  tHalStaEntry *self, *ap;
  if (!stations(sta, who, &bss, &self, &ap)) return 1;
  const tHalStaEntry& peer = hal_table::g_sta[sta];
  link_id(pl + linkAt, *ap, *self, peer);
  pl[timingAt] = 104;
  pl[timingAt + 1] = 4;
  WLAN_LOG(WLAN_MODULE_SLM, 4, "\n TDLS off ch StaIndex %u, DPUIndex %u\n", sta, peer.dpuIdx);
  const bool qos = peer.flags & 0x10;
  // The frame goes directly to the peer, with To DS clear and the access point's address, the
  // BSSID, as Address 3.
  if (!slmTdlsBuildActionBd(tmpl, sta, 4, qos, false, bss->encType != 0, peer.mac, self->mac, ap->mac, pl, n)) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: TDLS Off Ch Prepare Payload Failed ", who);
    return 1;
  }
  // The bit is set only after a successful build, and the senders test it before they copy the
  // template: 1 stands for the request, 2 for the response.
  gSlmTdlsStaPriv[sta].chswTemplatesValid |= validBit;
  return 0;
}

uint32_t prepare_req_template(uint8_t sta, uint8_t channel, uint8_t operClass, uint8_t offset) {
  if (sta >= SLM_TDLS_STAS) return 1;
  // Action 5, target channel and operating class come first, then a three-byte element with the
  // channel offset. The Link Identifier follows at 6, and its 20 bytes put the timing element at
  // 26.
  uint8_t pl[SLM_TDLS_CHSW_REQ_LEN - 10] = {5, channel, operClass, 62, 1, offset};
  return prepare_template(sta, pl, sizeof pl, 6, 26, gSlmTdlsStaPriv[sta].chswReqTemplate, 1, __func__);
}

uint32_t prepare_rsp_template(uint8_t sta, uint16_t status) {
  if (sta >= SLM_TDLS_STAS) return 1;
  // Action 6 and a two-byte status put the Link Identifier at 3 and the timing element at 23. The
  // status is written again for each response sent.
  uint8_t pl[SLM_TDLS_CHSW_RSP_LEN - 10] = {6};
  st16(pl + 1, status);
  return prepare_template(sta, pl, sizeof pl, 3, 23, gSlmTdlsStaPriv[sta].chswRspTemplate, 2, __func__);
}

slmTdlsStaPrivInfo* rec(uint8_t sta) { return sta < SLM_TDLS_STAS ? &gSlmTdlsStaPriv[sta] : nullptr; }

// Gives the BSS index set aside for the peer's off channel. There are two BSS entries, so any
// larger value is reduced to 2, which callers read as none.
uint8_t pseudo_bss(uint8_t sta) {
  const uint8_t p = slmTdlsHalPeer(sta)->pseudoBss;
  return p < 2 ? p : 2;
}

// Started once a switch has been agreed, by initiator and responder alike. It also runs before a
// return to the base channel; the handler decides the direction from role and state.
void start_switch_timer(slmTdlsStaPrivInfo& r) {
  CorexTimer_Start(&r.tdlsChannelSwitchTimer, to_ms(r.switchTime, r.switchTimeRaw), 0, 0, 0,
                   slmTdlsChannelSwitchTimerHandler, &r);
}

void release_reason() {
  // The lock covers test and change of the mask, which other reasons share. The firmware leaves
  // the data path only when the last bit is gone: if another reason is still set, just this bit is
  // cleared.
  PwrSaveUtility_EnterLock();
  if (slmFwDataPathMask & kTdlsReasonBit) {
    slmFwDataPathMask &= ~kTdlsReasonBit;
    if (slmFwDataPathMask == 0) slmRxWqRemoveFwFromDataPath(SLM_FWDP_TDLS);
  }
  PwrSaveUtility_ExitLock();
}

}  // namespace

// --- Set-up and removal of a peer ------------------------------------------------------------
void slmUpdateTdlsStaPrivInfo(const uint8_t* body, uint32_t len) {
  // Stores what the establish command says about the peer's off-channel abilities. The body has
  // support at 12, the peer's class at 13, ours at 14, the channel count at 15 with the list from
  // 16, and the class count at 144 with its list from 145.
  const uint8_t sta = static_cast<uint8_t>(ld16(body + 10));
  if (!slmTdlsStaValid(sta)) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: Invalid STA staIdx%d", __func__, sta);
    return;
  }
  tHalBssEntry* bss = slmTdlsBssOf(sta);
  if (!bss) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: Invalid BSS Index:%d ", __func__, hal_table::g_sta[sta].bssIdx);
    return;
  }
  if (bss->selfStaIdx >= SLM_TDLS_STAS || !slmTdlsStaValid(bss->selfStaIdx)) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: Invalid self STA Index:%d ", __func__, bss->selfStaIdx);
    return;
  }
  slmTdlsStaPrivInfo& r = gSlmTdlsStaPriv[sta];
  r.tdlsOffChannelSupport = body[12];
  r.operClass = body[13];
  // Our own operating class is kept in the record of the BSS's self station, not in the peer's.
  gSlmTdlsStaPriv[bss->selfStaIdx].operClass = body[14];
  const uint8_t nCh = body[15];
  // An oversized count is logged and leaves the stored list as it was; the rest of the command is
  // still processed.
  if (nCh >= 128) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "Invalid channel len:%d", nCh);
  } else {
    r.validChannelsLen = nCh;
    if (nCh) std::memcpy(r.validChannels, body + 16, nCh);
  }
  // The class list may run past a body that holds only its length byte: only what is there is read.
  const uint8_t nCl = len > 144 ? body[144] : 0;
  if (nCl >= 32) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "Invalid operating class len:%d", nCl);
  } else {
    // The class list is cut to the bytes that arrived: with a body of 150 bytes and a count of 10,
    // five classes are stored.
    const uint32_t avail = len > 145 ? len - 145 : 0;
    r.validOperClassesLen = static_cast<uint8_t>(nCl < avail ? nCl : avail);
    if (r.validOperClassesLen) std::memcpy(r.validOperClasses, body + 145, r.validOperClassesLen);
  }
  WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: staid:%d validChannelsLen:%d validOperClassesLen:%d", __func__, sta,
           r.validChannelsLen, r.validOperClassesLen);
  WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: selfCurrOperClass:%d peerCurrOperClass:%d", __func__, body[14], body[13]);
}

uint32_t slmTdlsOffChannelInit(uint8_t sta) {
  if (!slmTdlsStaValid(sta)) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "\n %s: TDLS Off Ch invalid STA %d %p %dp\n", __func__, sta, nullptr, 0);
    return 1;
  }
  if (!slmTdlsBssOf(sta)) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "\n %s: TDLS Off Ch invalid bssIdx %d %p %dp\n", __func__,
             hal_table::g_sta[sta].bssIdx, nullptr, 0);
    return 1;
  }
  const uint32_t routing = WLAN_Util_RegRead(SLM_REG_TDLS_DPU_ROUTING);
  // Only the low byte of the routing register is replaced. When it already holds 7, both the
  // routing call and the write are skipped, so a second peer does not disturb running traffic.
  if ((routing & 0xff) != 7) {
    Common_ControlDpuRoutingGracefully(0);
    WLAN_Util_RegWrite(SLM_REG_TDLS_DPU_ROUTING, (routing & ~0xffu) | 7);
  }
  PwrSaveUtility_EnterLock();
  if (!(slmFwDataPathMask & kTdlsReasonBit)) {
    // The firmware is placed in the data path by the first reason alone; if another one is already
    // set, adding the bit is enough.
    if (slmFwDataPathMask == 0) slmRxWqPlaceFwInDataPath(SLM_FWDP_TDLS);
    slmFwDataPathMask |= kTdlsReasonBit;
  }
  PwrSaveUtility_ExitLock();
  // The response template is made at set-up so that a peer's request can be answered at any time.
  // The request template has to wait for the host's command, which brings the channel.
  if (prepare_rsp_template(sta, 0) != 0) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: Preparing Channel Switch Template Failed ", __func__);
    return 1;
  }
  return 0;
}

void slmTdlsOffChannelDeinit(uint8_t sta) {
  // The reason is shared with peer U-APSD: it stays while a peer still runs U-APSD.
  if (!slmTdlsAnyUapsdPeer()) release_reason();
  slmTdlsStopOffChannel(sta);
}

// --- The host's command ----------------------------------------------------------------------
uint32_t slmTdlsOffChannelSwitchReqMsgHandler(const uint8_t* body, uint32_t) {
  // Mode 1 starts an off channel and any other mode stops it. The caller has made sure of 16 body
  // bytes, so offset 15 may be read; a zero target is refused in either mode.
  const uint8_t sta = body[10], mode = body[12], operClass = body[13], target = body[14], offset = body[15];
  if (target == 0) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: TDLS off channel can't be done as targetChannel is %d", __func__, target);
    return 25;
  }
  if (mode != 1) {
    slmTdlsSetOffChannelState(sta, 0);
    slmTdlsStopOffChannel(sta);
    return 0;
  }
  if (prepare_req_template(sta, target, operClass, offset) != 0) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: Preparing Channel Switch Template Failed ", __func__);
    return 25;
  }
  const uint8_t p = pseudo_bss(sta);
  tHalBssEntry* base = slmTdlsBssOf(sta);
  // The pseudo BSS must be an entry of its own: sharing the index with the base BSS would
  // overwrite the live connection's channel and stations below.
  if (p >= 2 || !base || p == base->bssIdx) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: no pseudo BSS for sta %d (%d)", __func__, sta, p);
    return 25;
  }
  // A running off channel is withdrawn from MCC before its entry is rewritten, so MCC does not
  // schedule an entry that is half old and half new.
  if (gSlmTdlsOffChannelCfg.flags & 1) slmTdlsStopOffChannel(sta);
  // The pseudo BSS: the base BSS's timing and stations on the target channel.
  tHalBssEntry& e = hal_table::g_bss[p];
  e.flags |= 1;
  e.bssIdx = p;
  // Beacon interval and DTIM period are copied from the base BSS because the off channel has no
  // access point whose beacons could supply them.
  e.beaconInterval = base->beaconInterval;
  e.dtimPeriod = base->dtimPeriod;
  e.channel = target;
  e.cbState = offset;
  // In this entry the peer station is the TDLS peer itself, whereas in the base BSS the same field
  // names the access point.
  e.peerStaIdx = sta;
  e.selfStaIdx = base->selfStaIdx;
  e.systemRole = kPseudoBssRole;
  // The entry is complete before MCC is told about it: slmTdlsStartOffChannel hands over just the
  // index, and MCC reads the rest from the table.
  gSlmTdlsOffChannelCfg.flags |= 1;
  mcc_StoreBssRxpMode(p);
  slmTdlsStartOffChannel(sta);
  return 0;
}

uint32_t slmTdlsStartOffChannel(uint8_t sta) {
  WLAN_LOG(WLAN_MODULE_SLM, 4, "Calling start of off channel\n");
  const slmTdlsStaPrivInfo* r = rec(sta);
  WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: TDLS Off Channel start staId %u offChannelState %u\n ", __func__, sta,
           r ? r->tdlsOffChannelState : 0);
  const uint8_t p = pseudo_bss(sta);
  if (!slmTdlsStaValid(sta) || p >= 2) return 1;
  gSlmTdlsOffChannelCfg.flags |= 1;
  mcc_AddBss(p);
  return 0;
}

uint32_t slmTdlsStopOffChannel(uint8_t sta) {
  WLAN_LOG(WLAN_MODULE_SLM, 4, "Calling stop off channel\n");
  const uint8_t p = pseudo_bss(sta);
  // Returns 1 without touching MCC if the pseudo entry was never filled, so the call does no harm
  // for a peer that had no off channel.
  if (!slmTdlsStaValid(sta) || p >= 2 || !(hal_table::g_bss[p].flags & 1)) return 1;
  WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: TDLS Off Channel stop staId %u\n ", __func__, sta);
  gSlmTdlsOffChannelCfg.flags &= static_cast<uint8_t>(~1u);
  mcc_DelBss(p);
  return 0;
}

void slmTdlsSetOffChannelState(uint8_t sta, uint8_t state) {
  slmTdlsStaPrivInfo* r = rec(sta);
  if (!r) return;
  // In a peer's record, state 0 is the base channel and 2 the off channel; state 1 is used in the
  // access point's record while a PM 1 frame is pending. Going to 0 also forgets role and tracker,
  // so the next exchange starts afresh.
  r->tdlsOffChannelState = state;
  if (state == 0) r->tdlsOffchannelFrameTracker = r->tdlsOffchannelRole = 0;
}

uint8_t slmTdlsSelectOffchannel(uint8_t sta) {
  const tHalBssEntry* bss = slmTdlsBssOf(sta);
  if (!bss) return 0;
  if (bss->channel >= 14) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: TDLS links is already on 5GHz channel %d so no off channel", __func__, bss->channel);
    return 0;
  }
  const slmTdlsStaPrivInfo& r = gSlmTdlsStaPriv[sta];
  // Takes the first channel numbered 36 or higher in the peer's list, so the order of the list is
  // the order of preference. Zero means that no off channel was found.
  for (uint8_t i = 0; i < r.validChannelsLen && i < SLM_TDLS_MAX_CHANNELS; ++i)
    if (r.validChannels[i] >= 36) return r.validChannels[i];
  return 0;
}

uint8_t slmTdlsGetOffChannelFlags(void) { return gSlmTdlsOffChannelCfg.flags; }
uint32_t slmTdlsSetSwitchTime(uint16_t ms) { return gSlmTdlsOffChannelCfg.switchTime = ms, 0; }
uint32_t slmTdlsSetSwitchTimeout(uint16_t ms) { return gSlmTdlsOffChannelCfg.switchTimeout = ms, 0; }
uint32_t slmTdlsSetChSwitchRspTimeout(uint16_t ms) { return gSlmTdlsOffChannelCfg.rspTimeout = ms, 0; }
uint32_t slmTdlsSetOffChannelTiming(uint16_t ms) { return slmTdlsSetChSwitchRspTimeout(ms); }

// --- Initiator -------------------------------------------------------------------------------
uint32_t slmTdlsSendChannelSwitchRequest(uint8_t sta, uint8_t channel) {
  slmTdlsStaPrivInfo* r = rec(sta);
  if (!r || !slmTdlsStaValid(sta) || !(r->chswTemplatesValid & 1)) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "\n %s: TDLS Off Ch invalid STA Id %d\n", __func__, sta);
    return 1;
  }
  if (r->tdlsOffchannelFrameTracker == 2) return 0;  // the peer's own request is being answered
  // The lock is held from the copy to the timer start, so the frame, the stored times and the
  // tracker change together.
  PwrSaveUtility_EnterLock();
  uint8_t t[SLM_TDLS_TEMPLATE_LEN];
  std::memcpy(t, r->chswReqTemplate, sizeof t);
  uint8_t* p = payload_of(t);
  // The caller's channel replaces the one in the template; operating class and channel offset stay
  // as the host's command set them.
  p[11] = channel;
  // Our configured times replace any a peer left in the record, and the raw marks are cleared
  // because these are milliseconds. A value of 5 goes out as 5000 us.
  r->switchTime = gSlmTdlsOffChannelCfg.switchTime;
  r->switchTimeout = gSlmTdlsOffChannelCfg.switchTimeout;
  r->switchTimeRaw = r->switchTimeoutRaw = 0;
  st16(p + 38, to_us(r->switchTime, 0));
  st16(p + 40, to_us(r->switchTimeout, 0));
  const uint32_t rc = slmTdlsPushTemplate(t, __func__);
  // Role, tracker and response timer change only when the frame was queued. After a failed push
  // the record does not claim an outstanding request.
  if (rc == 0) {
    r->tdlsOffchannelRole = 1;
    r->tdlsOffchannelFrameTracker = 1;
    CorexTimer_Start(&r->tdlsChannelSwitchResponseTimer, gSlmTdlsOffChannelCfg.rspTimeout, 0, 0, 0,
                     slmTdlsChannelSwitchResponseTimerHandler, r);
  }
  PwrSaveUtility_ExitLock();
  return rc;
}

void slmTdlsChannelSwitchResponseTimerHandler(void* record) {
  slmTdlsStaPrivInfo& r = *static_cast<slmTdlsStaPrivInfo*>(record);
  WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: Channel switch response frame not received stay backon the base channel  ", __func__);
  // An unanswered request ends the exchange: state, role and tracker go back to 0, and MCC is then
  // asked to return to the slot of the base BSS.
  slmTdlsSetOffChannelState(r.staIdx, 0);
  const tHalBssEntry* bss = slmTdlsBssOf(r.staIdx);
  if (bss) mcc_PostSwitchBss(mcc_GetSlotOfBss(bss->bssIdx), bss->bssIdx);
}

uint32_t slmTdlsParseChannelSwitchRsp(uint8_t sta, const uint8_t* frame, uint32_t len, uint32_t bodyOff) {
  if (!slmTdlsStaValid(sta)) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "TDLS Off Ch TDLS Sta invalid!!! %u\n", sta);
    return 0;
  }
  slmTdlsStaPrivInfo& r = gSlmTdlsStaPriv[sta];
  WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: tdlsOffChannelState:%d tdlsOffchannelFrameTracker:%d", __func__,
           r.tdlsOffChannelState, r.tdlsOffchannelFrameTracker);
  // A response is accepted if we have a request outstanding or the exchange has already left state
  // 0. The second case lets a peer announce the return to the base channel without a request.
  if (r.tdlsOffChannelState == 0 && r.tdlsOffchannelFrameTracker != 1) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "unsolicited channel switch response drop it !!!!!!!!!!\n");
    return 0;
  }
  // The fixed length covers the timing fields up to body offset 38, so the reads below stay inside
  // the frame.
  if (len < bodyOff + SLM_TDLS_CHSW_RSP_LEN) return 0;
  const uint8_t* p = frame + bodyOff;
  const uint16_t status = ld16(p + 11);
  WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: Tdls Off Ch %u, %u, %u, %u, %u\n", __func__, sta, p[10], status, ld16(p + 35),
           ld16(p + 37));
  WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: tdlsOffChannelState:%d tdlsOffchannelRole:%d \n", __func__, r.tdlsOffChannelState,
           r.tdlsOffchannelRole);
  // A responder on the off channel is waiting to go home under the return timer. The peer's
  // response makes that timer needless, as the switch timer started below takes over. Otherwise
  // the response answers our request, and the request's time-out is stopped.
  if (r.tdlsOffChannelState == 2 && r.tdlsOffchannelRole == 2) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: Deleting tdlsReturnToBaseChannelTimer", __func__);
    CorexTimer_Stop(&r.tdlsReturnToBaseChannelTimer);
  } else {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: Deleting tdlsChannelSwitchResponseTimer", __func__);
    CorexTimer_Stop(&r.tdlsChannelSwitchResponseTimer);
  }
  // Only status 0 arms the switch. A declined request stops the response timer but starts no
  // other.
  if (status == 0) {
    start_switch_timer(r);
    r.tdlsOffchannelFrameTracker = 4;
  } else if (status == kStatusDecline) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: status decline in channel switch response", __func__);
  }
  return 0;
}

// --- Responder -------------------------------------------------------------------------------
uint32_t slmTdlsParseChannelSwitchReq(uint8_t sta, const uint8_t* frame, uint32_t len, uint32_t bodyOff) {
  if (!slmTdlsStaValid(sta)) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "TDLS Off Ch TDLS Sta invalid!!! %u\n", sta);
    return 0;
  }
  tHalBssEntry* bss = slmTdlsBssOf(sta);
  if (!bss || !slmTdlsStaValid(bss->peerStaIdx)) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "TDLS Off Ch TDLS pBssEntry is NULL index %u!!!\n", sta);
    return 0;
  }
  slmTdlsStaPrivInfo& r = gSlmTdlsStaPriv[sta];
  // Both sides may ask at the same moment. While our own request is outstanding the peer's is
  // dropped, so the two exchanges do not overwrite each other's role and times.
  if (r.tdlsOffchannelFrameTracker == 1) {
    WLAN_LOG(WLAN_MODULE_SLM, 2,
             " Recieved a channel switch req frame from a TDLS STA from which we are expecting a channel switch "
             "response so drop the packet !!!\n");
    return 0;
  }
  if (len < bodyOff + SLM_TDLS_CHSW_REQ_LEN) return 0;
  const uint8_t* p = frame + bodyOff;
  const uint16_t time = ld16(p + 38), timeout = ld16(p + 40);
  WLAN_LOG(WLAN_MODULE_SLM, 2,
           "%s: Tdls Off Ch action:%u, %u, targetchan:%u, regClass:%d chanoffset:%u switchtime:%u,switchTimeout:%u, "
           "bssSelfStaIdx:%u, staIdForBss:%u\n",
           __func__, p[10], sta, p[11], p[12], p[15], time, timeout, bss->selfStaIdx, bss->peerStaIdx);
  // Support value 3 makes this station decline. The response is sent directly, with no PM 1 frame,
  // because it will not leave the channel.
  if (r.tdlsOffChannelSupport == 3) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: Send channel switch response with failure status \n", __func__);
    slmTdlsSendChannelSwitchResponse(sta, kStatusDecline, 0);
    return 0;
  }
  WLAN_LOG(WLAN_MODULE_SLM, 2, "%s:%d sending PM1 frame \n", __func__, __LINE__);
  // The completion of the PM frame reports the access point's index, not the peer's. The pending
  // request is therefore noted in the access point's record, with the peer's index beside it.
  slmTdlsStaPrivInfo& apRec = gSlmTdlsStaPriv[bss->peerStaIdx];
  apRec.tdlsOffChannelState = 1;
  apRec.offChanReqRecieveTdlsStaIdx = sta;
  // Channel, offset and times are saved before the PM frame is sent, since its completion leads to
  // the response that repeats the times and to the switch that needs the channel.
  r.offChannel = p[11];
  r.channelOffset = p[15];
  r.switchTime = keep_peer_value(time, &r.switchTimeRaw);
  r.switchTimeout = keep_peer_value(timeout, &r.switchTimeoutRaw);
  r.tdlsOffchannelFrameTracker = 2;
  slmPmSendFrm(PM_SRC_TDLS_OFFCHAN, 1, 1, 0, nullptr, nullptr, 0, bss->selfStaIdx, bss->peerStaIdx);
  return 0;
}

void slmTdlsOffChannelHandleTxCompleteInterrupt(uint32_t source, uint32_t status, uint8_t sta) {
  WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: Tx complete int %u, %u sourceFlag:%x\n", __func__, status, sta, source);
  // `sta` means a different station for each source: the access point for the PM frame, the TDLS
  // peer for the response. The source is a bit mask, so both parts are tested separately.
  if (source & PM_SRC_TDLS_OFFCHAN) {
    if (sta >= SLM_TDLS_STAS) {
      WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: Invalid STA index !!!!! %u\n", __func__, sta);
    } else {
      slmTdlsStaPrivInfo& ap = gSlmTdlsStaPriv[sta];
      WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: pApStaPriv->tdlsOffChannelState:%d ", __func__, ap.tdlsOffChannelState);
      // State 1 marks a PM 1 frame sent for a peer's request. The PM 0 frame sent on return has
      // the same source, and its completion does nothing when no request is pending.
      if (ap.tdlsOffChannelState == 1) {
        const uint8_t peer = ap.offChanReqRecieveTdlsStaIdx;
        if (!slmTdlsStaValid(peer)) {
          WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: Invalid offChanReqRecieveTdlsStaIdx !!!!! %u\n", __func__, peer);
        } else if (status == 0) {
          WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: Sending Channel Switch Rsp staIndex %u\n", __func__, peer);
          // Accepting waits for the access point to acknowledge PM 1, as it then buffers our
          // frames while we are away. If that frame failed we stay, and the peer is told with a
          // decline.
          slmTdlsSendChannelSwitchResponse(peer, 0, 1);
        } else {
          slmTdlsSendChannelSwitchResponse(peer, kStatusDecline, 0);
        }
        // Cleared after either answer, so a later completion from the same source does not send a
        // second response.
        ap.tdlsOffChannelState = 0;
      }
    }
  }
  if (source & PM_SRC_TDLS_CHSW_RSP) {
    if (sta >= SLM_TDLS_STAS) {
      WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: Invalid staIndex !!!!! %u\n", __func__, sta);
    } else if (status != 0) {
      WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: Failed to Tx the channel switch response frame ", __func__);
    } else {
      WLAN_LOG(WLAN_MODULE_SLM, 2,
               "%s: Tx complete interrupt for channel switch response frame is recieved staid:%u txNullFrameStatus:%d \n",
               __func__, sta, status);
      // The switch time counts from the moment the response has gone out. If it was not delivered,
      // the peer does not know of the agreement and no switch is started.
      start_switch_timer(gSlmTdlsStaPriv[sta]);
    }
  }
}

uint32_t slmTdlsSendChannelSwitchResponse(uint8_t sta, uint16_t status, uint8_t viaPmSender) {
  slmTdlsStaPrivInfo* r = rec(sta);
  if (!r || !slmTdlsStaValid(sta) || !(r->chswTemplatesValid & 2)) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "\n %s: TDLS off ch Invalid STA!!!\n", __func__);
    return 1;
  }
  tHalBssEntry* bss = slmTdlsBssOf(sta);
  if (!bss) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "\n %s: TDLS off ch Invalid bssIdx %d!!!\n", __func__, hal_table::g_sta[sta].bssIdx);
    return 1;
  }
  uint8_t t[SLM_TDLS_TEMPLATE_LEN];
  std::memcpy(t, r->chswRspTemplate, sizeof t);
  uint8_t* p = payload_of(t);
  st16(p + 11, status);
  // The timing element in microseconds, as the request carries it.
  st16(p + 35, to_us(r->switchTime, r->switchTimeRaw));
  // The request's times are returned in microseconds. A peer's 5400 us was stored as 5 ms and goes
  // back as 5000; 800 us was kept raw and goes back as 800.
  st16(p + 37, to_us(r->switchTimeout, r->switchTimeoutRaw));
  uint32_t rc = 0;
  if (viaPmSender) {
    // This path reports a completion, which starts the switch timer. The swapped copy lives in the
    // record because the PM sender is given a pointer to it, and a buffer on the stack would be
    // gone after the return.
    const uint32_t n = slmTdlsSwapTemplate(t, r->chswRspWork);
    r->chswRspWork[0] |= 1u << 4;
    slmPmSendFrm(PM_SRC_TDLS_CHSW_RSP, 0, 1, 0, r->chswRspWork, nullptr, n, bss->selfStaIdx, sta);
  } else {
    rc = slmTdlsPushTemplate(t, __func__);
  }
  // A station that answers without having asked becomes the responder. An initiator keeps role 1,
  // so its next switch still goes through MCC.
  if (r->tdlsOffchannelRole == 0) r->tdlsOffchannelRole = 2;
  r->tdlsOffchannelFrameTracker = 3;
  return rc;
}

// --- Switching -------------------------------------------------------------------------------
void slmTdlsSwitchChannel(slmTdlsStaPrivInfo* r, uint8_t to) {
  WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: Channel Switch to %d\n", __func__, to);
  if (!r || !slmTdlsStaValid(r->staIdx)) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "\n %s: TDLS Off Ch invalid STA %p %dp\n", __func__, static_cast<void*>(r), 0);
    return;
  }
  tHalBssEntry* bss = slmTdlsBssOf(r->staIdx);
  if (!bss) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "\n %s: TDLS Off Ch invalid bssIdx %p\n", __func__, nullptr);
    return;
  }
  // Going out, the access point's queues are handled before the radio leaves its channel, so that
  // its frames are not sent on the peer's. Coming back, the channel and offset are taken from the
  // BSS entry.
  if (to == 1) {
    Common_BtqmStaCmd(bss->peerStaIdx, 5);
    mcc_SetChannel(r->offChannel, r->channelOffset, bss->bssIdx);
  } else {
    Common_BtqmStaCmd(bss->peerStaIdx, 1);
    Common_BtqmStaCmd(bss->peerStaIdx, 4);
    mcc_SetChannel(static_cast<uint8_t>(bss->channel), bss->cbState, bss->bssIdx);
  }
}

// Ends the agreed switch time and changes the channel in the direction that role and state call
// for. The responder sets the channel itself; the initiator leaves it to MCC's slots.
void slmTdlsChannelSwitchTimerHandler(void* record) {
  slmTdlsStaPrivInfo& r = *static_cast<slmTdlsStaPrivInfo*>(record);
  tHalBssEntry* bss = slmTdlsBssOf(r.staIdx);
  if (!bss) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: pBssEntry NULL !! bssIdx:%d \n", __func__,
             r.staIdx < SLM_TDLS_STAS ? hal_table::g_sta[r.staIdx].bssIdx : 2);
    return;
  }
  WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: BssId %u staId %u\n ", __func__, bss->bssIdx, r.staIdx);
  WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: tdlsOffchannelRole:%d tdlsOffChannelState:%d \n", __func__, r.tdlsOffchannelRole,
           r.tdlsOffChannelState);
  if (r.tdlsOffchannelRole != 2) {
    // The initiator: MCC moves between the base and the pseudo BSS.
    if (r.tdlsOffChannelState != 2) {
      mcc_ActionSwitch();
    } else {
      // MCC is suspended around the swap, so that its own schedule does not act on slots that are
      // being exchanged.
      mcc_Suspend();
      mcc_ActionSwapSlots();
      mcc_ActionSwitch();
      mcc_Resume();
    }
  } else if (r.tdlsOffChannelState == 2) {
    // The channel is restored before PM 0 is sent, because the access point can hear that frame
    // only on its own channel.
    slmTdlsSwitchChannel(&r, 0);
    r.tdlsOffChannelState = 0;
    WLAN_LOG(WLAN_MODULE_SLM, 2, "%s:%d sending PM0 frame \n", __func__, __LINE__);
    slmPmSendFrm(PM_SRC_TDLS_OFFCHAN, 0, 1, 0, nullptr, nullptr, 0, bss->selfStaIdx, bss->peerStaIdx);
  } else {
    slmTdlsSwitchChannel(&r, 1);
    r.tdlsOffChannelState = 2;
    // The frame count on arrival is remembered, so that the time-out handler can tell whether the
    // peer has been heard or served since.
    r.prevTxRxFrameCount = r.currentTxRxFrameCount;
    CorexTimer_Start(&r.tdlsChannelSwitchTimeoutTimer, to_ms(r.switchTimeout, r.switchTimeoutRaw), 0, 0, 0,
                     slmTdlsChannelSwitchTimeoutTimerHandler, &r);
  }
}

void slmTdlsChannelSwitchTimeoutTimerHandler(void* record) {
  slmTdlsStaPrivInfo& r = *static_cast<slmTdlsStaPrivInfo*>(record);
  WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: Previous frame count %lu current count %lu\n", __func__,
           static_cast<unsigned long>(r.prevTxRxFrameCount), static_cast<unsigned long>(r.currentTxRxFrameCount));
  // Equal counters mean that nothing was exchanged during the switch time-out: the peer probably
  // did not arrive, and waiting for the next beacon would waste the time.
  if (r.prevTxRxFrameCount == r.currentTxRxFrameCount) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: No frames received on off channel switch to base channel\n", __func__);
    slmTdlsSwitchChannel(&r, 0);
    r.tdlsOffChannelState = 0;
    return;
  }
  tHalBssEntry* bss = slmTdlsBssOf(r.staIdx);
  if (!bss) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "\n %s: TDLS Off Ch invalid BSS %p %dp\n", __func__, nullptr, 0);
    return;
  }
  mccBeaconInfo& info = mccContext.bssInfo[bss->bssIdx].beaconInfo;
  uint32_t tbtt = info.nextTbttTick;
  const uint32_t now = WLAN_Util_RegRead(MCC_REG_TICK);
  WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: Frame received staying on off channel tbtt %lu curr %lu\n", __func__,
           static_cast<unsigned long>(tbtt), static_cast<unsigned long>(now));
  // The signed difference stays correct when the tick counter wraps: a target of 0x100 seen from
  // 0xffffff00 is 512 ticks ahead. A target that has passed is replaced by an estimate of the next
  // beacon time.
  if (static_cast<int32_t>(tbtt - now) <= 0) {
    // If no interval in microseconds has been stored, it is worked out from the BSS entry in units
    // of 1024 us: an interval of 100 gives 102400.
    const uint32_t bi = info.bcnIntervalUs ? info.bcnIntervalUs : uint32_t{bss->beaconInterval} * 1024;
    tbtt = mcc_GuessNextTbtt(now, bi, &info.refTbttTick, &info.rollOver);
    WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: Guessed next tbtt %lu curr %lu refTbttTick %lu tbttRollOver %u\n", __func__,
             static_cast<unsigned long>(tbtt), static_cast<unsigned long>(now),
             static_cast<unsigned long>(info.refTbttTick), info.rollOver);
  }
  if (tbtt != 0) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "Stay on the offchannel till %lu\n", static_cast<unsigned long>(tbtt));
    // The stay is rounded down to whole milliseconds, so the timer does not run past the beacon:
    // 50400 ticks give 50 ms. Less than one millisecond becomes 1.
    const uint32_t ms = (tbtt - now) / 1000;
    CorexTimer_Start(&r.tdlsReturnToBaseChannelTimer, ms ? ms : 1, 0, 0, 0, slmTdlsReturnToBaseChannelTimerHandler,
                     &r);
  }
}

void slmTdlsReturnToBaseChannelTimerHandler(void* record) {
  slmTdlsStaPrivInfo& r = *static_cast<slmTdlsStaPrivInfo*>(record);
  WLAN_LOG(WLAN_MODULE_SLM, 2, "%s Staid for switching to base channel %u", __func__, r.staIdx);
  // The return is announced to the peer by an unasked response with status 0. The switch timer
  // then runs as for the way out, and its handler finds state 2 and goes back to the base channel.
  slmTdlsSendChannelSwitchResponse(r.staIdx, 0, 0);
  start_switch_timer(r);
}
