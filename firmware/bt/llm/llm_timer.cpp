#include "llm_sniff.h"
#include "llm_timer.h"
#include "llm_le_conn.h"
#include "llm_sync.h"

#include "llm_activity.h"

#include <cstring>

#include "bt_buf.h"
#include "bt_dbg.h"
#include "bt_timer.h"
#include "llm_conndb.h"
#include "llm_lmp.h"
#include "llm_lmp_engine.h"
#include "llm_lmp_features.h"
#include "llm_pending.h"
#include "sys_db.h"

LLM_TimerRecord LLM_timers[LLM_TIMER_SLOTS];

namespace {
constexpr uint8_t kEscape = 127;
constexpr uint8_t kAccepted = 3, kNotAccepted = 4, kSres = 12, kSetupComplete = 49;
constexpr uint8_t kAcceptedExt = 1, kNotAcceptedExt = 2;
constexpr uint8_t kResponseTimeout = 0x22;
constexpr uint8_t kReasonConnectionTimeout = 0x08;

uint8_t group_of(uint8_t kind) { return kind & 0xC0; }
bool is_link_kind(uint8_t kind) { return group_of(kind) == 0x40; }

void clear_slot(uint32_t s) {
  bt_core_timer_stop(LLM_TIMER_FIRST_ID + s);
  LLM_timers[s] = {};
}

bool in_list(uint8_t v, const uint8_t* list, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i)
    if (list[i] == v) return true;
  return false;
}

// Requests that wait for their own answer (keyed) or for the link's one untyped answer.
constexpr uint8_t kKeyedRequests[] = {1, 5, 19, 21, 23, 25, 37, 39, 42, 43, 44, 46, 47, 51, 58, 61, 62, 64, 65, 66};
constexpr uint8_t kKeyedExtRequests[] = {3, 11, 12, 13, 21, 23, 25, 33};
constexpr uint8_t kUntypedRequests[] = {8, 11, 15, 16, 17, 18, 50};
constexpr uint8_t kOwnResponses[] = {2, 6, 38, 40, 48, 59};
constexpr uint8_t kOwnExtResponses[] = {4, 22, 26, 34};

// The PDU's opcode, tid, (for escapes) extended opcode and the one an accepted_ext or
// not_accepted_ext answers (after its escape opcode); false when too short for them.
struct Pdu {
  uint8_t opcode, tid, ext, answered_ext;
};
bool decode(const uint8_t* pdu, uint32_t length, Pdu* out) {
  if (!pdu || length < 3) return false;
  out->opcode = pdu[2] >> 1;
  out->tid = pdu[2] & 1;
  out->ext = length > 3 ? pdu[3] : 0;
  out->answered_ext = length > 5 ? pdu[5] : 0;
  // An escape needs its extended opcode; an answer needs the answered opcode.
  if (out->opcode == kEscape && length < 4) return false;
  return true;
}

uint8_t initiator_tid(const LLM_LinkRecord* link) {
  return link->piconet && link->piconet->role != 0 ? 1 : 0;
}
}  // namespace

void LLM_timerReset(void) { std::memset(LLM_timers, 0, sizeof LLM_timers); }

uint32_t LLM_timerFreeSlots(void) {
  uint32_t n = 0;
  for (const LLM_TimerRecord& r : LLM_timers) n += r.kind == 0;
  return n;
}

void LLM_timerStart(uint8_t kind, uint8_t link, uint32_t period, uint32_t unit, const uint8_t* key) {
  for (uint32_t s = 0; s < LLM_TIMER_SLOTS; ++s) {
    LLM_TimerRecord& r = LLM_timers[s];
    if (r.kind) continue;
    r.kind = kind;
    r.link = link;
    if (key) std::memcpy(r.key, key, 4);
    bt_core_timer_start(LLM_TIMER_FIRST_ID + s, period, unit);
    return;
  }
  PFAL_DBG_Fault("llm_timer", 490);
}

void LLM_timerStop(uint8_t kind, uint8_t link) {
  bool wildcard = (kind & 0x3F) == 0;
  for (uint32_t s = 0; s < LLM_TIMER_SLOTS; ++s) {
    const LLM_TimerRecord& r = LLM_timers[s];
    if (!r.kind || r.link != link) continue;
    if (wildcard ? group_of(r.kind) == group_of(kind) : r.kind == kind) {
      clear_slot(s);
      if (!wildcard) return;
    }
  }
}

void LLM_timerRestart(uint8_t kind, uint8_t link, uint32_t period, uint32_t unit, const uint8_t* key) {
  LLM_timerStop(kind, link);
  LLM_timerStart(kind, link, period, unit, key);
}

void LLM_timerStopKeyed(uint8_t link, const uint8_t* key) {
  for (uint32_t s = 0; s < LLM_TIMER_SLOTS; ++s) {
    const LLM_TimerRecord& r = LLM_timers[s];
    if (r.kind == LLM_TK_LMP_RESPONSE && r.link == link && std::memcmp(r.key, key, 4) == 0) {
      clear_slot(s);
      return;
    }
  }
}

void LLM_timerStopKeyed4(uint8_t link, uint8_t k0, uint8_t k1, uint8_t k2, uint8_t k3) {
  const uint8_t key[4] = {k0, k1, k2, k3};
  LLM_timerStopKeyed(link, key);
}

void LLM_timerRestartLmpResponse(uint8_t link, uint32_t period, uint32_t unit, const uint8_t* key) {
  LLM_timerStopKeyed(link, key);
  LLM_timerStart(LLM_TK_LMP_RESPONSE, link, period, unit, key);
}

void LLM_timerStopLinkTimers(const LLM_LinkRecord* link) { LLM_timerStop(LLM_TK_LINK_GROUP, link->link_index); }

void LLM_timerStartConnectionGuard(const LLM_LinkRecord* link) {
  LLM_timerRestart(LLM_TK_CONN_GUARD, link->link_index, 30200, LLM_TIMER_MS, nullptr);
}

void LLM_timerOnLmpTx(const uint8_t* pdu, uint32_t length, LLM_LinkRecord* link) {
  Pdu p;
  if (!link || !decode(pdu, length, &p)) return;
  const uint8_t li = link->link_index;
  uint8_t key[4] = {p.opcode, 0, p.tid, 0};
  if (p.opcode == kEscape) {
    key[1] = p.ext;
    if (in_list(p.ext, kKeyedExtRequests, sizeof kKeyedExtRequests))
      LLM_timerRestartLmpResponse(li, LLM_LMP_RESPONSE_MS, LLM_TIMER_MS, key);
    else if ((p.ext == kAcceptedExt || p.ext == kNotAcceptedExt) && length > 5)
      LLM_timerStopKeyed4(li, kEscape, p.answered_ext, p.tid, 0);
    return;
  }
  if (in_list(p.opcode, kKeyedRequests, sizeof kKeyedRequests)) {
    LLM_timerRestartLmpResponse(li, LLM_LMP_RESPONSE_MS, LLM_TIMER_MS, key);
  } else if (p.opcode == kSetupComplete) {
    key[2] = 0;
    if (!LLM_setupCompleteReceived(link)) LLM_timerRestartLmpResponse(li, LLM_LMP_RESPONSE_MS, LLM_TIMER_MS, key);
  } else if (in_list(p.opcode, kUntypedRequests, sizeof kUntypedRequests)) {
    LLM_timerRestart(LLM_TK_LMP_UNTYPED, li, LLM_LMP_RESPONSE_MS, LLM_TIMER_MS, key);
  } else if ((p.opcode == kAccepted || p.opcode == kNotAccepted) && length > 3) {
    LLM_timerStopKeyed4(li, p.ext, 0, p.tid, 0);
  }
}

void LLM_timerOnLmpRx(const uint8_t* pdu, uint32_t length, LLM_LinkRecord* link) {
  Pdu p;
  if (!link || !decode(pdu, length, &p) || LLM_isDetaching(link)) return;
  const uint8_t li = link->link_index;
  if (p.opcode == kEscape) {
    if (in_list(p.ext, kOwnExtResponses, sizeof kOwnExtResponses))
      LLM_timerStopKeyed4(li, kEscape, static_cast<uint8_t>(p.ext - 1), p.tid, 0);
    else if ((p.ext == kAcceptedExt || p.ext == kNotAcceptedExt) && length > 5)
      LLM_timerStopKeyed4(li, kEscape, p.answered_ext, p.tid, 0);
    else if (p.ext == 12 || p.ext == 23)
      LLM_timerStopKeyed4(li, kEscape, p.ext, p.tid, 0);
    else if (p.tid == initiator_tid(link))
      LLM_timerStop(LLM_TK_LMP_UNTYPED, li);
    return;
  }
  if (in_list(p.opcode, kOwnResponses, sizeof kOwnResponses)) {
    LLM_timerStopKeyed4(li, static_cast<uint8_t>(p.opcode - 1), 0, p.tid, 0);
  } else if (p.opcode == kAccepted || p.opcode == kNotAccepted) {
    if (length > 3) LLM_timerStopKeyed4(li, p.ext, 0, p.tid, 0);
    LLM_timerStop(LLM_TK_LMP_UNTYPED, li);
  } else if (p.opcode == kSres) {
    LLM_timerStop(LLM_TK_LMP_UNTYPED, li);
  } else if (p.opcode == kSetupComplete) {
    LLM_timerStopKeyed4(li, kSetupComplete, 0, 0, 0);
  } else if (p.tid == initiator_tid(link)) {
    LLM_timerStop(LLM_TK_LMP_UNTYPED, li);
  }
}

namespace {
// The peer's answer that never came: LMP_not_accepted(_ext) with LMP Response
// Timeout, handed to the LMP dispatcher as if received.
void deliver_response_timeout(const LLM_TimerRecord& r, LLM_LinkRecord* link) {
  uint8_t* buf = BT_BufGet(&BT_StaticPools[BT_POOL_LC_RECORD]);
  if (!buf) {
    PFAL_DBG_Fault("llm_server", 3462);
    return;
  }
  std::memset(buf, 0, BT_StaticPools[BT_POOL_LC_RECORD].payload_size);
  buf[0] = r.link;
  if (r.key[0] == kEscape) {
    // LMP_not_accepted_ext as the peer would send it: {escape, 2, escape, the
    // extended opcode, reason}, so the dispatcher finds the refused opcode.
    buf[1] = 0x85;
    buf[2] = static_cast<uint8_t>(0xFE | (r.key[2] & 1));
    buf[3] = kNotAcceptedExt;
    buf[4] = kEscape;
    buf[5] = r.key[1];
    buf[6] = kResponseTimeout;
  } else {
    buf[1] = 0x83;
    buf[2] = static_cast<uint8_t>(kNotAccepted << 1 | (r.key[2] & 1));
    buf[3] = r.key[0];
    buf[4] = kResponseTimeout;
  }
  LLM_lmpDispatch(link ? link->lm : nullptr, buf);
}
}  // namespace

void LLM_timerExpiredSlot(uint16_t slot) {
  if (slot >= LLM_TIMER_SLOTS) return;
  const LLM_TimerRecord r = LLM_timers[slot];
  LLM_timers[slot] = {};
  LLM_LinkRecord* link = nullptr;
  if (is_link_kind(r.kind)) {
    link = r.link < LLM_LINK_COUNT ? LLM_linkTable[r.link].record : nullptr;
    if (!link) {
      PFAL_DBG_Fault("llm_server", 3370);
      return;
    }
  }
  switch (r.kind) {
    case LLM_TK_LT_ADDR: LLM_ltAddrRelease(r.link); break;
    case LLM_TK_CONN_GUARD: LLM_disconnectUnlessIdle(link, kReasonConnectionTimeout); break;
    case LLM_TK_LMP_UNTYPED:
    case LLM_TK_LMP_RESPONSE:
      if (r.key[0] == kSetupComplete)
        LLM_disconnectUnlessIdle(link, kReasonConnectionTimeout);
      else
        deliver_response_timeout(r, link);
      break;
    case LLM_TK_LMP_PERIODIC: LLM_lmpBackoffTimer(); break;
    case LLM_TK_ACTIVITY_SLOTS: (void)LLM_lmEvent(24, nullptr, nullptr); break;  // the inquiry length
    case LLM_TK_ACTIVITY: (void)LLM_lmEvent(22, nullptr, nullptr); break;  // the master-key collection
    case LLM_TK_PAGE_GUARD: LLM_lmPageGuardExpired(link); break;
    case LLM_TK_ENCAP:
      if (link->lm) (void)LLM_encapReceiveEvent(link->lm, LLM_ENCAP_RX_TIMEOUT, nullptr);
      break;
    case LLM_TK_SECURITY_SEQ:
      if (link->lm) (void)LLM_lmpProcEvent(link->lm, LMP_PROCeSECURITY_SEQ_TIMER, nullptr);
      break;
    case LLM_TK_DETACH:
      if (link->lm) (void)LLM_lmpProcEvent(link->lm, LMP_PROCeDETACH_TI_EXPIRE, nullptr);
      break;
    case LLM_TK_SNIFF_EXIT:
      if (link->lm) (void)LLM_sniffProcedure(link->lm, LMP_PROCeEXIT_SNIFF_TO, nullptr);
      break;
    case LLM_TK_SSR:
      if (link->lm) (void)LLM_sniffProcedure(link->lm, LMP_PROCeEVAL_SSR_STATUS, nullptr);
      break;
    case LLM_TK_HOST_RESPONSE:
      // The incoming connection's accept timeout, else the security procedures' wait.
      if (LLM_lmAcceptTimerArmed()) (void)LLM_lmEvent(10, link, nullptr);
      else if (link->lm) (void)LLM_lmpProcEvent(link->lm, LMP_PROCeHCI_HOST_RESPONSE_TO, nullptr);
      break;
    case LLM_TK_ENC_RESUME:
      if (link->lm) (void)LLM_lmpProcEvent(link->lm, LMP_PROCeENCRYPTION_RESUME_TIMEOUT, nullptr);
      break;
    case LLM_TK_SCO_HOST: (void)LLM_syncProcedure(link, LMP_PROCeHCI_HOST_RESPONSE_TO, nullptr); break;
    case LLM_TK_LE_CTRL: (void)LLM_LE_dispatchEvent(link, CMeLE_CTRL_SEQ_TIMEOUT, nullptr); break;
    case LLM_TK_LE_ENCR: (void)LLM_LE_dispatchEvent(link, CMeLE_ENCR_EVENT_TIMEOUT, nullptr); break;
    case LLM_TK_LE_DIRECTED_ADV: LLM_LE_directedAdvTimeout(link); break;
    default: break;  // no other kind has an action
  }
}
