#include "llm_sniff.h"
#include "llm_power.h"

#include "bt_dbg.h"
#include "bt_timer.h"
#include "cxm.h"
#include "llm_cxm.h"
#include "llm_activity.h"
#include "llm_connmngr.h"
#include "llm_data.h"
#include "llm_jobs.h"
#include "llm_lmp.h"
#include "llm_lmp_engine.h"
#include "llm_pending.h"
#include "llm_txp.h"
#include "msg_const.h"
#include "slc_frame.h"
#include "sys_db.h"

// The power-control parameter record's defaults, byte by byte:
// - 0 initial level 6: one step below the top, so the first too-weak report can
//   still be met with a step up while the link starts loud enough to be heard;
// - 1 maximum GFSK level 7: the power table's eight levels, 0-7 (the LE links use
//   level 7 as their fixed level);
// - 2 cap 4: the level a peer that cannot ask for less power gets, the middle of
//   the table, so it is not blasted at full power;
// - 3, 4 DQPSK maximum 6 and minimum 1, 5, 6 8DPSK maximum 5 and minimum 1: the
//   EDR modulations' power amplifier backs off one and two steps below the GFSK
//   top, and neither goes to the lowest level, where their error rate climbs;
// - 7, 8 too-weak and too-strong limits 3: three one-second evaluations in a row
//   outside the range before a request, so a fading dip does not trigger one;
// - 12-13 golden low 256, 14-15 golden high 8192 (received-signal measure scale,
//   16 the receiver's floor): low is 24 dB above the floor, so the link has its
//   margin, and the range is 15 dB wide, more than two of the peer's power steps
//   of up to 8 dB, so one step never crosses it;
// - 16 range code 3 scale 16, 17 range code 1 scale 4: the level register's
//   attenuated ranges read 16 and 4 times coarser than the plain range.
uint8_t LLM_powerControlParams[LLM_PC_PARAMS_SIZE] = {
    6, 7, 4, 6, 1, 5, 1, 3, 3, 0, 0, 0, 0x00, 0x01, 0x00, 0x20, 16, 4,
};
LLM_SupervisionState LLM_supervision;

namespace {
constexpr uint32_t kClockMask = 0x0FFFFFFF;
constexpr uint32_t kHalfRange = 0x8000000;
constexpr uint32_t kShortExtension = 3077;
constexpr uint8_t kParams = LLM_LMP_FLAG_OWN | LLM_LMP_FLAG_ACK;
constexpr uint8_t kExtPowerControlReq = 31, kExtPowerControlRes = 32;
constexpr uint8_t kIncrPower = 31, kDecrPower = 32, kMaxPower = 33, kMinPower = 34;
constexpr uint8_t kSupervisionTimeout = 55;

uint8_t param(uint32_t i) { return LLM_powerControlParams[i]; }
uint16_t param16(uint32_t i) {
  return static_cast<uint16_t>(LLM_powerControlParams[i] | LLM_powerControlParams[i + 1] << 8);
}
bool peer_feature(const LLM_LmRecord* conn, uint32_t byte, uint8_t bit) {
  return (conn->proc.remote_features[byte] & bit) != 0;
}
bool local_feature(uint32_t byte, uint8_t bit) { return (LLM_getLocalFeatures()[byte] & bit) != 0; }
bool enhanced(const LLM_LmRecord* conn) { return peer_feature(conn, 7, 0x04) && local_feature(7, 0x04); }
bool before(uint32_t a, uint32_t b) { return ((b - a) & kClockMask) <= kHalfRange; }

void send_ext_byte(LLM_LmRecord* conn, uint8_t ext, uint8_t value, uint8_t flags) {
  if (uint8_t* pdu = LLM_lmpAllocExt(flags, LLM_lmpInitiatorTid(conn->link), ext, 1)) {
    pdu[4] = value;
    LLM_lmpQueue(conn, pdu);
  }
}
void send_power_request(LLM_LmRecord* conn, uint8_t opcode) {
  if (uint8_t* pdu = LLM_lmpAlloc(kParams, LLM_lmpInitiatorTid(conn->link), opcode, 1)) {
    pdu[3] = 0;
    LLM_lmpQueue(conn, pdu);
  }
}

// A request to the peer: up (1), down (0) or to the maximum (2).
void ask_peer(LLM_LmRecord* conn, uint8_t step) {
  LLM_LmProcState& s = conn->proc;
  s.power_request_pending = 1;
  s.power_flags = static_cast<uint8_t>(s.power_flags & ~(step == 0 ? LLM_POWER_PEER_MAX : LLM_POWER_PEER_MIN));
  if (enhanced(conn)) send_ext_byte(conn, kExtPowerControlReq, step, LLM_LMP_FLAG_OWN);
  else send_power_request(conn, step == 0 ? kDecrPower : kIncrPower);
}

bool evaluated(const LLM_LmRecord* conn) {
  const LLM_LinkRecord* link = conn->link;
  if (!link || LLM_isExemptLink(link)) return false;
  const uint8_t st = conn->proc.security_state;
  if (st == LMP_PROCsROLE_SWITCH_W4_LC_ROLE_SWITCH || st == LMP_PROCs_txDETACH) return false;
  if (conn->proc.cm_state != CMs_CONNECTED && !LLM_scoIsActiveLink(link)) return false;
  return peer_feature(conn, 2, 0x04);
}

void evaluate(LLM_LmRecord* conn) {
  LLM_LmProcState& s = conn->proc;
  LLM_PowerState& p = conn->power;
  if (LLM_CxmState.flags & 1) {
    if ((s.power_flags & LLM_POWER_PEER_MAX) || s.power_request_pending) return;
    if (enhanced(conn)) {
      static const msg_const_record kMaxPowerText = {
          static_cast<uint16_t>(__LINE__), MSG_SSID_DFLT, MSG_LEGACY_HIGH,
          "LLM_evaluateGenPowerControl: Sending max power request due to coex issues...", "llm_power"};
      msg_send_plain(&kMaxPowerText);
    }
    ask_peer(conn, 2);
    return;
  }
  // A link not heard yet has no measure to compare.
  if (!(conn->txp.measure_flags & LLM_TXP_FIRST_SAMPLE)) return;
  const uint32_t m = conn->txp.measure;
  if (m < param16(LLM_PC_GOLDEN_LOW)) {
    if (++p.too_weak < param(LLM_PC_WEAK_LIMIT)) return;
    p.too_weak = 0;
    if (!(s.power_flags & LLM_POWER_PEER_MAX) && !s.power_request_pending) ask_peer(conn, 1);
  } else if (m > param16(LLM_PC_GOLDEN_HIGH)) {
    if (++p.too_strong < param(LLM_PC_STRONG_LIMIT)) return;
    p.too_strong = 0;
    if (!(s.power_flags & LLM_POWER_PEER_MIN) && !s.power_request_pending) ask_peer(conn, 0);
  } else {
    p.too_weak = p.too_strong = 0;
  }
}

// One modulation's field of LMP_power_control_res: 2 at or above its top, 3 at or
// below its floor, else 1.
uint8_t field(uint8_t level, uint8_t top, uint8_t floor) { return level >= top ? 2 : level <= floor ? 3 : 1; }
}  // namespace

void LLM_powerControlInit(LLM_LinkRecord* link) {
  if (!link || !link->lm) return;
  LLM_PowerState& p = link->lm->power;
  p = {};
  p.level = param(LLM_PC_INITIAL_LEVEL);
}

void LLM_powerCapCheck(LLM_LinkRecord* link) {
  LLM_LmRecord* conn = link ? link->lm : nullptr;
  if (!conn) return;
  if (peer_feature(conn, 1, 0x02) && local_feature(2, 0x04)) return;
  if (conn->proc.test_active) return;
  conn->power.level = param(LLM_PC_CAP_LEVEL);
}

void LLM_evaluateGenPowerControl(void) {
  for (LLM_LmRecord* conn : SYS_DB_linkList.acl)
    if (conn && evaluated(conn)) evaluate(conn);
}

// Timer 48, on the period configuration item 21 gives: the evaluation runs when this
// device does power control and some BR/EDR link other than the one the scheduler is
// serving exists.
void LLM_timer48(void) {
  if (!local_feature(1, 0x02)) return;
  for (const LLM_LmRecord* conn : SYS_DB_linkList.acl)
    if (conn && conn->link && conn->link != SLC_activity.link) return LLM_evaluateGenPowerControl();
}

void LLM_powerAnswer(LLM_LmRecord* conn, const uint8_t* pdu, uint8_t opcode) {
  LLM_PowerState& p = conn->power;
  const uint8_t tid = pdu && (pdu[1] & 0x1F) >= 1 ? (pdu[2] & 1) : (LLM_lmpInitiatorTid(conn->link) ^ 1);
  if (opcode == kIncrPower) {
    const bool may = conn->proc.test_active || p.level < param(LLM_PC_CAP_LEVEL) || peer_feature(conn, 1, 0x02);
    if (p.level < param(LLM_PC_MAX_LEVEL) && may) ++p.level;
    else LLM_lmpSend(conn, tid, kMaxPower);
  } else if (opcode == kDecrPower) {
    if (p.level == 0) LLM_lmpSend(conn, tid, kMinPower);
    else --p.level;
  }
}

void LLM_powerControlAnswer(LLM_LmRecord* conn, const uint8_t* pdu) {
  LLM_PowerState& p = conn->power;
  const uint8_t request = pdu[4];
  const uint8_t top = param(LLM_PC_MAX_LEVEL);
  if (request == 2) p.level = top;
  else if (request == 1 && p.level < top) ++p.level;
  else if (request == 0 && p.level > 0) --p.level;
  uint8_t response = field(p.level, top, 0);
  if (local_feature(3, 0x02))
    response |= static_cast<uint8_t>(field(p.level, param(LLM_PC_DQPSK_MAX), param(LLM_PC_DQPSK_MIN)) << 2);
  if (local_feature(3, 0x04))
    response |= static_cast<uint8_t>(field(p.level, param(LLM_PC_8DPSK_MAX), param(LLM_PC_8DPSK_MIN)) << 4);
  if (uint8_t* out = LLM_lmpAllocExt(0, pdu[2] & 1, kExtPowerControlRes, 1)) {
    out[4] = response;
    LLM_lmpQueue(conn, out);
  }
}

uint8_t LLM_powerEvent(LLM_LmRecord* conn, uint8_t event, const uint8_t* pdu) {
  if (!conn || !conn->link) return LMP_ERR_UNSPECIFIED;
  if (event == 0) {  // the peer's features are known during set-up
    LLM_powerCapCheck(conn->link);
    return 0;
  }
  if (event == 0xFF) {  // the test mode: the connection's power to the top
    conn->power.level = param(LLM_PC_MAX_LEVEL);
    return 0;
  }
  const uint32_t length = pdu ? pdu[1] & 0x1F : 0;
  if (length >= 1 && pdu[2] >> 1 == LLM_LMP_ESCAPE) {
    if (length < 3) return LMP_ERR_INVALID_PARAMS;
    LLM_powerControlAnswer(conn, pdu);
    return 0;
  }
  LLM_powerAnswer(conn, pdu, event);
  return 0;
}

// --- Supervision ---------------------------------------------------------------------------

namespace {
bool direct_deadline(uint8_t state) { return state == 3 || state == 132 || state == 133 || state == 14; }
bool skipped_state(uint8_t state) { return state == 0 || state == 11 || state == 12 || state == 42; }

void drop(LLM_LinkRecord* link, uint8_t kind) {
  LLM_LmRecord* conn = link->lm;
  if (conn && kind == LLM_LINK_ACL) {
    (void)LLM_cmEvent(conn, CMeSUPERVISION_TIMEOUT, 0x08);
    return;
  }
  LLM_LmReleaseJob job = {link->link_index, 0x08, 1};
  (void)LLM_lmEvent(LLM_LM_EV_RELEASE, link, &job);
}

void mark_critical(LLM_LinkRecord* link) {
  LLM_LmRecord* conn = link->lm;
  if (!direct_deadline(link->state) && conn) {
    LLM_withdrawLinkServiceJob(conn);
    if (!LLM_lmpIsSlave(link) && !(link->state & 0x40)) {
      link->priority = 1;
      if (conn->sched.credit < 1) conn->sched.credit = 1;
      conn->sched.link_flags |= 0x02;
    }
  }
  const bool first = !(link->supervision_flags & LLM_SUP_WARNED);
  link->supervision_flags |= LLM_SUP_WARNED;
  LLM_supervision.critical |= 1u << link->link_index;
  if (first) {
    LLM_supervision.told = 1;
    CxM_MSG_BT2CP_LinkCritical(1);
  }
}
}  // namespace

void LLM_supervisionCheck(uint32_t now) {
  now &= kClockMask;
  uint32_t nearest = 0;
  bool any = false;
  auto note = [&](uint32_t at) {
    const uint32_t distance = (at - now) & kClockMask;
    if (!any || distance < nearest) nearest = distance;
    any = true;
  };
  for (uint32_t i = 0; i < LLM_LINK_COUNT; ++i) {
    const LLM_LinkTableEntry& e = LLM_linkTable[i];
    LLM_LinkRecord* link = e.record;
    const uint32_t bit = 1u << i;
    if (!link || (e.kind != LLM_LINK_ACL && e.kind != LLM_LINK_LE) || LLM_isExemptLink(link) || !link->lm ||
        link == LLM_pageScanLink()) {
      LLM_supervision.critical &= ~bit;
      continue;
    }
    const uint32_t t = link->lm->proc.supervision_timeout;
    if (t == 0 || skipped_state(link->state)) {
      LLM_supervision.critical &= ~bit;
      continue;
    }
    const uint32_t last = link->last_activity & kClockMask;
    const uint32_t warning = (last + t) & kClockMask;
    if (!direct_deadline(link->state) && before(now, warning) && now != warning) {
      // Heard from within half the timeout: not critical (again).
      link->supervision_flags = static_cast<uint8_t>(link->supervision_flags & ~LLM_SUP_WARNED);
      LLM_supervision.critical &= ~bit;
      note(warning);
      continue;
    }
    if (!direct_deadline(link->state)) mark_critical(link);
    uint32_t deadline = last + 2 * t;
    if (link->supervision_flags & LLM_SUP_EXTEND_SHORT) deadline += kShortExtension;
    else if (link->supervision_flags & LLM_SUP_EXTEND_TIMEOUT) deadline += t;
    if (e.kind == LLM_LINK_LE && !LLM_lmpIsSlave(link)) {
      uint16_t latency = 0, interval = 0;
      LLM_LE_connectionTiming(link, &latency, &interval);
      // p and t are slots, the clock counts half slots: a master's LE link ends
      // after its whole timeout (or ten latency periods), not half of it.
      const uint32_t p = 2u * interval * (latency ? latency : 1u);
      if (p) deadline = last + 2 * (t / p < 11 ? 10 * p : t);
    }
    deadline &= kClockMask;
    if (!before(now, deadline) || now == deadline) {
      LLM_supervision.critical &= ~bit;
      drop(link, e.kind);
      continue;
    }
    note(deadline);
  }
  if (LLM_supervision.told && !LLM_supervision.critical) {
    LLM_supervision.told = 0;
    CxM_MSG_BT2CP_LinkCritical(0);
  }
  if (any) {
    bt_core_timer_start(LLM_TIMER_SUPERVISION, nearest / 2 ? nearest / 2 : 1, BT_TIMER_UNIT_SLOTS);
    LLM_supervision.timer_running = 1;
  } else {
    LLM_supervision.timer_running = 0;
  }
}

uint8_t LLM_supervisionTimeoutProc(LLM_LinkRecord* link, uint8_t event, const uint8_t* pdu) {
  LLM_LmRecord* conn = link ? link->lm : nullptr;
  if (!conn) return 0x0C;
  LLM_PowerState& p = conn->power;
  uint8_t status = 0x0C;
  if (event == LLM_STO_EV_HCI_WRITE && p.sto_state == 0) {
    if (!link->piconet) {
      PFAL_DBG_Fault("llm_lnkmngr", 4382);
    } else if (!LLM_lmpIsSlave(link) && pdu) {
      p.sto_new = static_cast<uint16_t>(pdu[5] | pdu[6] << 8);
      uint8_t value[2] = {pdu[5], pdu[6]};
      if (uint8_t* out = LLM_lmpAlloc(kParams, LLM_lmpInitiatorTid(link), kSupervisionTimeout, 2)) {
        out[3] = value[0];
        out[4] = value[1];
        LLM_lmpQueue(conn, out);
      }
      if (LLM_ssrSupervisionChanged(conn, p.sto_new)) p.sto_flags |= 1;
      p.sto_state = LLM_STO_WAITING;
      status = 0;
    }
  } else if (event == LLM_STO_EV_ACK && p.sto_state == LLM_STO_WAITING) {
    conn->proc.supervision_timeout = p.sto_new;
    if (p.sto_flags & 1) {
      (void)LLM_sniffProcedure(conn, LMP_PROCeEVAL_SSR_STATUS, nullptr);
      p.sto_flags = static_cast<uint8_t>(p.sto_flags & ~1);
    }
    link->supervision_flags = static_cast<uint8_t>(link->supervision_flags & ~LLM_SUP_WARNED);
    if (p.sto_new) {
      const uint32_t now = SYS_DB_GetNativeClock();
      link->last_activity = now & kClockMask;
      LLM_supervisionCheck(now);
    }
    p.sto_state = 0;
    status = 0;
  }
  if (BT_DBG_LogMask() & BT_DBG_MASK_PACKETS) {
    const uint8_t trace[3] = {p.sto_state, event, link->link_index};
    PFAL_DBG_LogPacket(2, 130, trace, sizeof trace);
  }
  return status;
}
