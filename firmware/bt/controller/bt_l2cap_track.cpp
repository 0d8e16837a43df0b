// The L2CAP profile tracking of the ACL data path and its report to the
// coexistence manager.
#include "bt_l2cap_track.h"

#include <cstdio>
#include <initializer_list>

#include "bt_core.h"
#include "bt_dbg.h"
#include "bt_llm.h"
#include "cxm.h"
#include "llm_scan_jobs.h"
#include "sys_db.h"

uint16_t BT_L2capGlobalSummary;

namespace {

constexpr uint32_t kEventProfiles = 20;
constexpr uint16_t kPsmRfcomm = 3, kPsmBnep = 15, kPsmHid = 17, kPsmHidInt = 19, kPsmAvdtp = 25, kPsmObex = 0x1487;

// A profile's requested and established bits, its direction bit and its CID.
struct Profile {
  uint16_t requested, established, direction;
  uint16_t LLM_LinkRecord::*cid;
};
constexpr Profile kRfcomm = {BT_L2CAP_RFCOMM_REQ, BT_L2CAP_RFCOMM, 1u << 5, &LLM_LinkRecord::l2cap_rfcomm_cid};
constexpr Profile kHid = {BT_L2CAP_HID_REQ, BT_L2CAP_HID, 1u << 3, &LLM_LinkRecord::l2cap_hid_cid};
constexpr Profile kBnep = {BT_L2CAP_BNEP_REQ, BT_L2CAP_BNEP, 1u << 7, &LLM_LinkRecord::l2cap_bnep_cid};
constexpr Profile kAvdtp = {BT_L2CAP_AVDTP_REQ, BT_L2CAP_A2DP, 1u << 1, &LLM_LinkRecord::l2cap_avdtp_req_cid};
constexpr Profile kObex = {BT_L2CAP_OBEX_REQ, BT_L2CAP_OBEX, 1u << 10, &LLM_LinkRecord::l2cap_obex_cid};
// The order in which a Connection Response is matched.
constexpr const Profile* kResponseOrder[] = {&kRfcomm, &kHid, &kBnep, &kAvdtp, &kObex};

// The L2CAP bytes of one packet: reads past the HCI data length answer nothing.
struct L2cap {
  const uint8_t* at;
  uint32_t n;
  bool has(uint32_t i, uint32_t bytes) const { return i + bytes <= n; }
  uint8_t u8(uint32_t i) const { return at[i]; }
  uint16_t u16(uint32_t i) const { return static_cast<uint16_t>(at[i] | at[i + 1] << 8); }
};

bool dir_bit(const LLM_LinkRecord* r, const Profile& p) { return (r->l2cap_directions & p.direction) != 0; }
void set_dir(LLM_LinkRecord* r, const Profile& p, uint32_t d) {
  r->l2cap_directions = static_cast<uint16_t>(d ? r->l2cap_directions | p.direction : r->l2cap_directions & ~p.direction);
}

void changed() { bt_llm_TriggerEvent(kEventProfiles); }

void set_flags(LLM_LinkRecord* r, uint16_t set, uint16_t clear) {
  const uint16_t f = static_cast<uint16_t>((r->profile_flags & ~clear) | set);
  if (f == r->profile_flags) return;
  r->profile_flags = f;
  changed();
}

void data_packet(LLM_LinkRecord* r, const L2cap& l, uint16_t len, uint16_t cid, uint32_t d) {
  const uint16_t f = r->profile_flags;
  if ((f & BT_L2CAP_RFCOMM) && !(f & (BT_L2CAP_STREAMING | BT_L2CAP_LARGE)) && len >= 367)
    set_flags(r, BT_L2CAP_LARGE, 0);
  if (len != 3 || !(r->profile_flags & BT_L2CAP_A2DP) || !l.has(5, 1)) return;
  const uint16_t want = dir_bit(r, kAvdtp) == (d != 0) ? r->l2cap_avdtp_rsp_cid : r->l2cap_avdtp_req_cid;
  if (cid != want) return;
  switch (l.u8(5) & 0x3F) {
    case 7: set_flags(r, BT_L2CAP_STREAMING, BT_L2CAP_LARGE); break;
    case 8:
    case 9:
    case 10: set_flags(r, 0, BT_L2CAP_STREAMING); break;
    default: break;
  }
}

void connection_request(LLM_LinkRecord* r, uint16_t psm, uint16_t source, uint32_t d) {
  const Profile* p = nullptr;
  switch (psm) {
    case kPsmAvdtp:
      if (r->profile_flags & BT_L2CAP_A2DP) return;  // the media channel of an established A2DP
      p = &kAvdtp;
      break;
    case kPsmRfcomm: p = &kRfcomm; break;
    case kPsmBnep: p = &kBnep; break;
    case kPsmHid:
    case kPsmHidInt: p = &kHid; break;
    case kPsmObex: p = &kObex; break;
    default: return;
  }
  r->*(p->cid) = source;
  set_dir(r, *p, d);
  r->profile_flags |= p->requested;
  changed();
}

void connection_response(LLM_LinkRecord* r, uint16_t dest, uint16_t source, uint16_t result, uint32_t d) {
  if (result > 1) return;  // only success and pending complete a channel
  for (const Profile* p : kResponseOrder) {
    if (!(r->profile_flags & p->requested) || r->*(p->cid) != source || dir_bit(r, *p) == (d != 0)) continue;
    r->profile_flags = static_cast<uint16_t>((r->profile_flags & ~p->requested) | p->established);
    if (p == &kAvdtp) r->l2cap_avdtp_rsp_cid = dest;
    changed();
  }
}

void disconnection(LLM_LinkRecord* r, bool request, uint16_t dest, uint16_t source, uint32_t d) {
  const bool m = request ? d == 1 : d == 0;
  if (r->profile_flags & BT_L2CAP_A2DP) {
    const uint16_t want = dir_bit(r, kAvdtp) == m ? source : dest;
    if (r->l2cap_avdtp_req_cid == want) {
      r->profile_flags = static_cast<uint16_t>(r->profile_flags & ~(BT_L2CAP_A2DP | BT_L2CAP_STREAMING));
      set_dir(r, kAvdtp, 0);
      changed();
    }
  }
  for (const Profile* p : {&kHid, &kRfcomm, &kBnep, &kObex}) {
    if (!(r->profile_flags & p->established)) continue;
    const uint16_t cid = r->*(p->cid);
    if (cid != source || !(dir_bit(r, *p) == m || cid == dest)) continue;
    r->profile_flags = static_cast<uint16_t>(r->profile_flags & ~p->established);
    set_dir(r, *p, 0);
    changed();
  }
}

}  // namespace

void BT_L2capTrack(LLM_LinkRecord* r, const uint8_t* p, uint32_t d) {
  if (!r || !p || p[0] == 0) return;
  const uint32_t hci_len = static_cast<uint32_t>(p[2] | p[3] << 8);
  const L2cap l = {p + 4, hci_len};
  if (!l.has(0, 4)) return;
  const uint16_t len = l.u16(0), cid = l.u16(2);
  if (len < 8 || len > 12) return data_packet(r, l, len, cid, d);
  if (cid != 1 || !l.has(4, 4)) return;
  const uint8_t code = l.u8(4);
  const uint16_t cmd_len = l.u16(6);
  const uint16_t a = l.has(8, 2) ? l.u16(8) : 0, b = l.has(10, 2) ? l.u16(10) : 0;
  switch (code) {
    case 2:
      if (len == 8 && cmd_len == 4 && l.has(8, 4)) connection_request(r, a, b, d);
      return;
    case 3:
      if (len == 12 && cmd_len == 8 && l.has(8, 8) && (r->profile_flags & BT_L2CAP_REQUESTED))
        connection_response(r, a, b, l.u16(12), d);
      return;
    case 6:
    case 7:
      if (len == 8 && cmd_len == 4 && l.has(8, 4)) disconnection(r, code == 6, a, b, d);
      return;
    default: return;
  }
}

void hif_server_CollectLinkConnTypes(void) {
  uint16_t per[SYS_DB_PICONETS] = {};
  uint16_t all = 0;
  const LLM_LinkRecord* paging = LLM_pageScanRec.job ? LLM_pageScanRec.setup_link : nullptr;
  for (const LLM_LinkTableEntry& e : LLM_linkTable) {
    const LLM_LinkRecord* r = e.record;
    if (!r || e.kind != LLM_LINK_ACL || !r->piconet || r == paging) continue;
    for (uint32_t i = 0; i < SYS_DB_PICONETS; ++i)
      if (SYS_DB_piconets[i] == r->piconet) per[i] = static_cast<uint16_t>(per[i] | r->profile_flags);
    all = static_cast<uint16_t>(all | r->profile_flags);
  }
  for (uint32_t i = 0; i < SYS_DB_PICONETS; ++i)
    if (SYS_DB_piconets[i]) SYS_DB_piconets[i]->profile_summary = per[i];
  BT_L2capGlobalSummary = all;
}

uint32_t BT_L2capProfileBits(uint16_t f, uint8_t kind) {
  uint32_t bits = 0;
  const bool rfcomm = f & BT_L2CAP_RFCOMM;
  const bool streaming = (f & BT_L2CAP_A2DP) && (f & BT_L2CAP_STREAMING);
  if (rfcomm && !(f & BT_L2CAP_STREAMING)) bits |= 1;
  if (streaming) bits |= rfcomm ? 3 : 2;
  if (f & BT_L2CAP_HID) bits |= 4;
  if (f & BT_L2CAP_BNEP) bits |= 8;
  if (f & (BT_L2CAP_LARGE | BT_L2CAP_OBEX)) bits |= 16;
  if (kind == 1) bits |= 128;
  return bits;
}

void PF_DBG_ReportLinkProfilesToCoex(void) {
  for (const LLM_LinkTableEntry& e : LLM_linkTable) {
    const LLM_LinkRecord* r = e.record;
    if (!r || e.kind != LLM_LINK_ACL || !r->lm) continue;
    CxM_MSG_BT2CP_Profile(r->handle, BT_L2capProfileBits(r->profile_flags, e.kind));
  }
}

void hif_server_LogL2capConnStatus(uint16_t f) {
  if (!(BT_DBG_LogMask() & 0x2)) return;
  if (f & BT_L2CAP_RFCOMM) BT_DBG_LogText(2, "BB L2CAP Conn Status: Est RFCOMM");
  if (f & BT_L2CAP_A2DP) BT_DBG_LogText(2, "BB L2CAP Conn Status: Est A2DP");
  if (f & BT_L2CAP_HID) BT_DBG_LogText(2, "BB L2CAP Conn Status: Est HID");
  if (f & BT_L2CAP_BNEP) BT_DBG_LogText(2, "BB L2CAP Conn Status: Est BNEP");
  if (f == 0) BT_DBG_LogText(2, "BB L2CAP Conn Status: None");
  if (f & BT_L2CAP_OBEX) BT_DBG_LogText(2, "BB L2CAP Conn Status: Obex over L2cap");
}

void BT_L2capProfileEvent(void) {
  const uint16_t old = BT_L2capGlobalSummary;
  hif_server_CollectLinkConnTypes();
  const uint16_t now = BT_L2capGlobalSummary;
  const bool log = BT_DBG_LogMask() & 0x2;
  if (log) {
    char text[64];
    std::snprintf(text, sizeof text, "Last Setting %x current Setting %x", old, now);
    BT_DBG_LogText(2, text);
  }
  if (((old ^ now) & BT_L2CAP_REPORTABLE) == 0) {
    if (log) BT_DBG_LogText(2, "Not updating CxM");
    return;
  }
  PF_DBG_ReportLinkProfilesToCoex();
  hif_server_LogL2capConnStatus(now);
}
