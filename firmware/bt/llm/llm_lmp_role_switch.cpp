// The procedures the LMP procedure engine runs beside the security ones: the role
// switch (local and the peer's), detach, QoS on a slave link, the hand-over to the
// multi-slot negotiation and the paging-scheme announcement.
#include <cstring>

#include "bt_buf.h"
#include "bt_config.h"
#include "bt_dbg.h"
#include "cxm.h"
#include "llm_conndb.h"
#include "llm_cxm.h"
#include "llm_data.h"
#include "llm_hci_cmd.h"
#include "llm_hci_event.h"
#include "llm_jobs.h"
#include "llm_link_jobs.h"
#include "llm_lmp.h"
#include "llm_packet_types.h"
#include "llm_activity.h"
#include "llm_connmngr.h"
#include "llm_lmp_engine.h"
#include "llm_pending.h"
#include "llm_sec_proc.h"
#include "llm_timer.h"
#include "sys_db.h"

// A role switch runs in two halves: LLM_roleSwitchPrepare reserves the target piconet and LT_ADDR
// in this shared plan without moving the link, and LLM_roleSwitchFinish later moves the link or
// gives the reservations back. LLM_roleSwitchStart or LLM_roleSwitchRequest opens the switch and
// posts its job, and the job's completion event reaches LLM_roleSwitchState. LLM_roleSwitchReport
// then clears the marks and tells the host, after encryption is back if it was stopped. Detach,
// QoS and multi-slot are smaller states on the same security_state, each ending in LLM_secReset.
// The plan holds one switch, so a second Prepare overwrites it.
LLM_RoleSwitchPlan LLM_roleSwitchPlan;

namespace {

constexpr uint16_t kDefaultFlow = 0x0001;
// In slots of 625 us: a poll every 40 slots is 25 ms.
constexpr uint16_t kPollAfterSwitch = 40;
// Also in slots: 32000 are 20 s, and the 48000 below, used where a link has no timeout of its own,
// are 30 s.
constexpr uint16_t kSupervisionAfterSwitch = 32000;
constexpr uint32_t kSupervisionDefault = 48000;

uint8_t handle_of(const LLM_LmRecord* conn) { return conn->link ? conn->link->link_index : 30; }
// The last entry of the table is the piconet in which this device is master; release_piconet never
// gives it back.
SYS_DB_PiconetRecord* own_piconet() { return SYS_DB_piconets[SYS_DB_PICONETS - 1]; }
const uint8_t* local_address() {
  static const uint8_t kNone[6] = {};
  const uint8_t* addr = BT_CFG_Item(BT_CFG_ITEM_BDADDR);
  return addr ? addr : kNone;
}
// Little-endian. The top byte is cast before its shift because a byte of 0x80 or more would
// otherwise be shifted into the sign bit of an int.
uint32_t u32_at(const uint8_t* p) {
  return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<uint32_t>(p[3]) << 24;
}
uint8_t slot_of(const SYS_DB_PiconetRecord* p) {
  for (uint8_t i = 0; i < SYS_DB_PICONETS; ++i)
    if (SYS_DB_piconets[i] == p) return i;
  return LLM_INDEX_NONE;
}
// A slave piconet record the switch no longer needs goes back to its slot set.
void release_piconet(SYS_DB_PiconetRecord* p) {
  const uint8_t slot = slot_of(p);
  // The null check matters although slot_of ran first: a null pointer can match an empty table
  // entry and yield a valid slot number.
  if (!p || slot == LLM_INDEX_NONE || slot == SYS_DB_PICONETS - 1) return;
  std::memset(p->lt_slots, 0, sizeof p->lt_slots);
  std::memset(p->lt_words, 0, sizeof p->lt_words);
  p->role = 0;
  LLM_indexSetRelease(&LLM_piconetSlots, slot);
}
// An lt of 8 means the link has no LT_ADDR, so it is ignored here rather than indexing past the
// eight entries.
void clear_lt(SYS_DB_PiconetRecord* p, uint8_t lt) {
  if (!p || lt >= 8) return;
  p->lt_words[lt] = 0;
  p->lt_slots[lt] = nullptr;
}
// The link flag, the plan's active flag and the LTE clock flag change under one lock, so code that
// takes the lock never sees them disagree.
void set_marks(LLM_LmRecord* conn, uint8_t on) {
  BT_BufLock();
  conn->lm_flags = static_cast<uint8_t>(on ? conn->lm_flags | LLM_LM_FLAG_ROLE_SWITCH
                                           : conn->lm_flags & ~LLM_LM_FLAG_ROLE_SWITCH);
  LLM_roleSwitchPlan.active = on;
  // The LTE frame clock leaves the piconet clock alone while it changes hands.
  LLM_lteClock.flags = on ? LLM_lteClock.flags | LLM_LTE_ROLE_SWITCH : LLM_lteClock.flags & ~LLM_LTE_ROLE_SWITCH;
  BT_BufUnlock();
}
void withdraw_switch_job() {
  BT_BufLock();
  SLC_DispatchJob* job = LLM_roleSwitchRec.job;
  BT_BufUnlock();
  if (job) LLM_withdrawJob(&LLM_roleSwitchRec.job);
}

// The becoming master tells the peer its slot offset with the local address.
void send_slot_offset(LLM_LmRecord* conn, uint8_t tid) {
  // The offset is measured from the piconet the link is still in to the own one, so this must run
  // before LLM_roleSwitchFinish changes link->piconet.
  PFAL_LC_SlotOffset off{};
  SYS_DB_SetLinkClockOffset(&off, conn->link->piconet, own_piconet());
  conn->proc.slot_offset = off.microseconds;
  LLM_lmpSendSlotOffset(conn, tid, off.microseconds, local_address());
}

// Ends a switch step: the status is kept and encryption restarted when it was
// paused for the switch, else the host hears of it.
void end_switch(LLM_LmRecord* conn, uint8_t status) {
  LLM_LmProcState& s = conn->proc;
  // The piconet records are settled first, so encryption restarts, or the host is told, with the
  // link already in its final role.
  LLM_roleSwitchFinish(conn->link, &LLM_roleSwitchPlan, status);
  LLM_secReset(conn);
  // Bit 0x0008 was set by LLM_roleSwitchStart on an encrypted link. The status is stored before
  // the event because the report now waits for the encryption procedure; a non-zero return means
  // it did not take the event.
  if (s.transaction_flags & 0x0008) {
    s.switch_status = status;
    const bool pause = (LLM_getLocalFeatures()[5] & 0x04) && (s.remote_features[5] & 0x04);
    // The encryption procedure reports the switch once encryption is back; when it
    // refuses, the host hears of the switch here.
    if (LLM_lmpProcEvent(conn, pause ? LMP_PROCeRESUME_ENCRYPTION : LMP_PROCeSTART_ENCRYPTION_AFTER_SWITCH, nullptr))
      LLM_roleSwitchReport(conn->link, status);
    return;
  }
  LLM_roleSwitchReport(conn->link, status);
}

bool both_negotiate_paging(const LLM_LmRecord* conn) {
  return (LLM_getLocalFeatures()[2] & 0x02) && (conn->proc.remote_features[2] & 0x02);
}
bool detaching(const LLM_LmRecord* conn) {
  return conn->proc.security_state == LMP_PROCs_rxDETACH_W4_TIMER ||
         conn->proc.security_state == LMP_PROCs_txDETACH;
}

// The LT_ADDR of a master link goes after `slots`; the piconet forgets it now.
void release_lt_addr(LLM_LmRecord* conn, uint32_t slots) {
  LLM_LinkRecord* link = conn->link;
  const uint8_t lt = link->lt_addr;
  if (lt >= 1 && lt <= 7) LLM_timerStart(LLM_TK_LT_ADDR, lt, slots, LLM_TIMER_SLOTS_UNIT, nullptr);
  clear_lt(link->piconet, lt);
  link->lt_addr = 8;
}

// Only the logical transports 0-5 can change roles; anything else is a record
// the switch must not touch.
bool invalid_transport(const LLM_LmRecord* conn) {
  if (conn->kind_byte <= 5) return false;
  BT_DBG_LogText(2, "Invalid ltType");
  return true;
}

}  // namespace

// --- Role switch -----------------------------------------------------------------------------

uint8_t LLM_roleSwitchPrepare(LLM_LinkRecord* link, LLM_RoleSwitchPlan* plan) {
  // Returns 0 or an LMP error. On an error whatever was reserved has been given back and the
  // plan's piconet pointers are not written, so callers need no LLM_roleSwitchFinish.
  LLM_LmRecord* conn = link->lm;
  SYS_DB_PiconetRecord* old = link->piconet;
  SYS_DB_PiconetRecord* next = nullptr;
  uint8_t lt = link->lt_addr;
  plan->new_lt_addr = 0;
  plan->old_lt_addr = lt;
  if (!LLM_lmpIsSlave(link)) {
    // Becoming slave: a piconet record of its own for the new master.
    next = LLM_connDbAllocPiconet();
    if (!next) {
      BT_DBG_LogText(2, "No Piconet IDX for Role Switch");
      return LMP_ERR_ROLE_CHANGE;
    }
    if (invalid_transport(conn)) {
      // The record was allocated before this check, so its slot must be returned here or it would
      // stay taken.
      LLM_indexSetRelease(&LLM_piconetSlots, next->link_index);
      return LMP_ERR_ROLE_CHANGE;
    }
    next->role = 1;
  } else {
    // Becoming master: the own piconet, with an LT_ADDR there.
    if (invalid_transport(conn)) return LMP_ERR_ROLE_CHANGE;
    next = own_piconet();
    if (!next || !LLM_ltAddrAlloc(&lt)) return LMP_ERR_ROLE_CHANGE;
    plan->new_lt_addr = lt;
  }
  // A master turning slave keeps its present address number for the new record, so LT_ADDR 3 fills
  // entry 3; a slave turning master uses the one LLM_ltAddrAlloc has just put in lt.
  if (lt < 8) {
    next->lt_words[lt] = kDefaultFlow | 1;
    next->lt_slots[lt] = conn;
  }
  next->lt_words[0] = kDefaultFlow | 1;
  // The target starts with the clock offset of the piconet being left.
  if (old && next != old) next->offset = old->offset;
  plan->new_piconet = next;
  plan->old_piconet = old;
  return 0;
}

uint8_t LLM_roleSwitchStart(LLM_LinkRecord* link, LLM_LmProcState* s) {
  LLM_LmRecord* conn = link ? link->lm : nullptr;
  if (!conn) return LMP_ERR_ROLE_CHANGE;
  // Marked before anything can fail; each failure below goes through LLM_roleSwitchReport, which
  // clears the marks again.
  set_marks(conn, 1);
  if (s->link_flags & 0x0003) {
    // Encryption is paused or stopped around the switch by the encryption procedure.
    s->transaction_flags |= 0x0008;
    const bool pause = (LLM_getLocalFeatures()[5] & 0x04) && (s->remote_features[5] & 0x04);
    if (pause) s->transaction_flags |= 0x0020;
    if (uint8_t st = LLM_secEncryptionEvent(conn, pause ? 0x78 : 0x26, nullptr)) {
      // 0x0028 covers both 0x0008 and 0x0020. Left set, 0x0008 would make a later end_switch try
      // to restart encryption that was never stopped.
      s->transaction_flags = static_cast<uint16_t>(s->transaction_flags & ~0x0028);
      LLM_secReset(conn);
      LLM_roleSwitchReport(link, st);
      return st;
    }
    // Nothing is reserved or sent for the switch itself yet; only the encryption event has been
    // raised.
    return 0;
  }
  const bool slave = LLM_lmpIsSlave(link);
  const uint8_t tid = LLM_lmpInitiatorTid(link);
  if (uint8_t st = LLM_roleSwitchPrepare(link, &LLM_roleSwitchPlan)) {
    LLM_secReset(conn);
    LLM_roleSwitchReport(link, st);
    return st;
  }
  // The slot offset is queued ahead of the switch request (opcode 19), so the peer has it when the
  // request arrives.
  if (slave) send_slot_offset(conn, tid);
  uint32_t distance = 0;
  const uint32_t instant = LLM_instantAfter(LLM_linkClock(link), 10, s->poll_interval, 32, &distance);
  // Least significant byte first, as u32_at reads it back: 0x01234567 goes out as 67 45 23 01.
  const uint8_t bytes[4] = {static_cast<uint8_t>(instant), static_cast<uint8_t>(instant >> 8),
                            static_cast<uint8_t>(instant >> 16), static_cast<uint8_t>(instant >> 24)};
  LLM_lmpSendFourBytes(conn, tid, 19, bytes);
  LLM_postRoleSwitchJob(link, instant);
  s->security_state = LMP_PROCsROLE_SWITCH_W4_LC_ROLE_SWITCH;
  if (!slave) {
    LLM_postLinkServiceJob(conn);
  } else if (!(s->last_flags & 0x20) && !LLM_pollingBlocked()) {
    const uint8_t sco = LLM_scoConfiguredPriority();
    // The burst runs at 9, or one above an active SCO's priority when that is 9 or more: SCO at 12
    // gives 13, at 8 leaves 9.
    LLM_postPollBurstJob(link, LLM_scoAnyActive() && sco >= 9 ? static_cast<uint16_t>(sco + 1) : 9);
  }
  return 0;
}

uint8_t LLM_roleSwitchRequest(LLM_LmRecord* conn, LLM_LinkRecord* link, LLM_LmProcState* s, const uint8_t* pdu) {
  if (!conn || !link) return LMP_ERR_ROLE_CHANGE;
  // The answer must carry the request's tid. Without a usable PDU it is taken as the opposite of
  // the tid this side uses for its own transactions.
  const uint8_t tid = pdu && (pdu[1] & 0x1F) >= 1 ? (pdu[2] & 1) : (LLM_lmpInitiatorTid(link) ^ 1);
  auto refuse = [&](uint8_t reason) {
    LLM_lmpSendNotAccepted(conn, tid, 19, reason);
    return reason;
  };
  if ((s->link_flags & 0x0003) || s->key_type == 1) return refuse(LMP_ERR_ROLE_CHANGE);
  // Five bytes are the opcode with its tid and the four-byte instant; buf[1] holds the length in
  // its low five bits and the PDU starts at buf[2].
  if (!pdu || (pdu[1] & 0x1F) < 5) return refuse(LMP_ERR_INVALID_PARAMS);
  const uint32_t instant = u32_at(pdu + 3);
  uint32_t distance = 0;
  if (!LLM_instantReachable(LLM_linkClock(link), instant, &distance)) return refuse(0x28);
  // Last of the checks because it reserves a piconet or an LT_ADDR: a refusal after it would have
  // to undo that.
  if (uint8_t st = LLM_roleSwitchPrepare(link, &LLM_roleSwitchPlan)) return refuse(st);
  // Accepted.
  set_marks(conn, 1);
  LLM_postLinkServiceJob(conn);
  LLM_setLinkEncryptionPending(conn, 0);
  s->hold_back = 0;
  if (LLM_lmpIsSlave(link)) send_slot_offset(conn, tid);
  LLM_lmpSendAccepted(conn, tid, 19);
  LLM_postRoleSwitchJob(link, instant);
  s->security_state = LMP_PROCsROLE_SWITCH_W4_LC_ROLE_SWITCH;
  return 0;
}

// Settles the plan: a non-zero status undoes the reservations, zero moves the link. An empty plan
// changes no piconet, as when a switch ends before LLM_roleSwitchPrepare ran. The plan is emptied
// but its active flag stays until LLM_roleSwitchReport clears it.
void LLM_roleSwitchFinish(LLM_LinkRecord* link, LLM_RoleSwitchPlan* plan, uint8_t status) {
  LLM_LmRecord* conn = link ? link->lm : nullptr;
  if (!conn) return;
  SYS_DB_PiconetRecord* own = own_piconet();
  if (status) {
    if (plan->new_piconet && plan->new_piconet != own) {
      release_piconet(plan->new_piconet);  // the master stays master
    } else if (plan->new_lt_addr) {
      clear_lt(own, plan->new_lt_addr);  // the slave stays slave
      LLM_ltAddrRelease(plan->new_lt_addr);
    }
  } else if (plan->new_piconet) {
    // The link now lives in the piconet it switched to.
    if (plan->new_piconet != own) {
      // The baseband has already given the link the new master's LT_ADDR: the
      // own piconet forgets and frees the one the link had there.
      const uint8_t lt = plan->old_lt_addr;
      // The entry is cleared only if it still points to this link, so another link that now holds
      // the address is left alone.
      if (lt < 8 && own && own->lt_slots[lt] == conn) clear_lt(own, lt);
      if (lt >= 1 && lt <= 7) LLM_ltAddrRelease(lt);
    } else {
      release_piconet(plan->old_piconet);
      link->lt_addr = plan->new_lt_addr;
    }
    link->piconet = plan->new_piconet;
    conn->proc.poll_interval = conn->sched.poll_interval = kPollAfterSwitch;
    conn->proc.supervision_timeout = kSupervisionAfterSwitch;
    LLM_withdrawLinkServiceJob(conn);
  }
  *plan = {nullptr, nullptr, 0, plan->active, 0};
  // The job is withdrawn before the record is cleared, since the record holds the only pointer
  // used to find it.
  withdraw_switch_job();
  LLM_roleSwitchRec = {};
  LLM_LmProcState& s = conn->proc;
  if (s.saved_mode != 0xFF) s.mode = s.saved_mode;
  // The piconet tables and the link's piconet may have changed, so the link lists built from them
  // are collected again.
  for (SYS_DB_PiconetRecord* p : SYS_DB_piconets)
    if (p) SYS_DB_CollectDeviceLinks(p);
  SYS_DB_CollectAclLinks();
}

void LLM_roleSwitchReport(LLM_LinkRecord* link, uint8_t status) {
  LLM_LmRecord* conn = link ? link->lm : nullptr;
  if (!conn) return;
  set_marks(conn, 0);
  LLM_withdrawLinkServiceJob(conn);
  // Read after LLM_roleSwitchFinish, so on success this is the new role and on failure the old
  // one.
  const bool slave = LLM_lmpIsSlave(link);
  LLM_HCI_sendRoleChange(status, link->peer_addr, slave);
  (void)LLM_cmEvent(conn, LLM_CM_ROLE_SWITCH_DONE, status);
  (void)LLM_lmEvent(LLM_LM_EV_SWITCH_DONE, link, nullptr);
  const uint8_t* a = link->peer_addr;
  if (status == 0) {
    CxM_MSG_BT2CP_ACLConnection(link->link_index, slave ? 1 : 0, 0, a[3], a[4], a[5]);
    LLM_afhRoleSwitchUpdate(link);
  } else {
    CxM_MSG_BT2CP_ACLConnection(link->link_index, slave ? 1 : 0, 0, 0, 0, 0);
  }
}

// Unlike end_switch, this reports at once and does not restart encryption.
void LLM_roleSwitchAbort(LLM_LmRecord* conn, uint8_t status) {
  if (!conn || !conn->link) return;
  withdraw_switch_job();
  LLM_roleSwitchFinish(conn->link, &LLM_roleSwitchPlan, status);
  LLM_roleSwitchReport(conn->link, status);
}

uint8_t LLM_roleSwitchState(LLM_LmRecord* conn, uint8_t event, uint8_t* buf, bool* kept) {
  (void)kept;
  switch (event) {
    case LMP_PROCeLMP_NOT_ACCEPT_SWITCH_REQ:
    case LMP_PROCeLMP_NOT_ACCEPT_SLOT_OFFSET:
    case LMP_PROCeLMP_NOT_ACCEPT_CREATE_CONNECTION_REQ: {
      // The peer's LMP_not_accepted carries its reason; the connection manager's refusal a status byte.
      uint8_t status = 0;
      if (event == LMP_PROCeLMP_NOT_ACCEPT_CREATE_CONNECTION_REQ) status = buf ? buf[0] : 0;
      else if (buf && (buf[1] & 0x1F) >= 3) status = buf[4];
      // A refusal without a reason must not stay 0, which LLM_roleSwitchFinish would take as
      // success and move the link.
      if (!status) status = LMP_ERR_UNSPECIFIED;
      withdraw_switch_job();
      end_switch(conn, status);
      return 0;
    }
    case LMP_PROCeLMS_PICONET_SWITCH_COMPLETE:
      end_switch(conn, buf ? buf[0] : 0x35);
      return 0;
    case LMP_PROCeLMP_AU_RAND:
      // No authentication while the roles change.
      if (buf && (buf[1] & 0x1F) >= 1) LLM_lmpSendNotAccepted(conn, buf[2] & 1, LMP_AU_RAND, LMP_ERR_NOT_ALLOWED);
      return LMP_ERR_NOT_ALLOWED;
    // Acceptance only lets the switch go ahead; the state ends with the piconet switch completion.
    case LMP_PROCeLMP_ACCEPT_SWITCH_REQ: return 0;
    default: return LLM_PROC_NOT_ACCEPTED;
  }
}

// --- Detach ----------------------------------------------------------------------------------

uint8_t LLM_detachState(LLM_LmRecord* conn, uint8_t event) {
  LLM_LmProcState& s = conn->proc;
  const bool master = !LLM_lmpIsSlave(conn->link);
  // After a peer's detach only the timer ends the wait. An own detach ends on the acknowledgement
  // or, failing that, on the timer.
  if (s.security_state == LMP_PROCs_rxDETACH_W4_TIMER) {
    if (event != LMP_PROCeDETACH_TI_EXPIRE) return LLM_PROC_NOT_ACCEPTED;
  } else if (event == LMP_PROCeLMS_LMP_DETACH_ACK) {
    LLM_timerStop(LLM_TK_DETACH, handle_of(conn));
    LLM_withdrawLinkServiceJob(conn);
    // The peer has acknowledged, so three poll intervals are enough: at 40 slots that is 120, or
    // 75 ms.
    if (master) release_lt_addr(conn, 3u * (s.poll_interval ? s.poll_interval : 40u));
  } else if (event == LMP_PROCeDETACH_TI_EXPIRE) {
    LLM_withdrawLinkServiceJob(conn);
    // Without an acknowledgement the peer may still use the address, so it is held for the whole
    // supervision timeout.
    if (master) release_lt_addr(conn, s.supervision_timeout ? s.supervision_timeout : kSupervisionDefault);
  } else {
    return LLM_PROC_NOT_ACCEPTED;
  }
  // The peer's reason, or the local host's termination of an own detach. The link
  // is going: a paging-scheme announcement still marked is dropped.
  const uint8_t reason = s.security_state == LMP_PROCs_txDETACH ? 0x16 : s.detach_reason;
  s.link_flags = static_cast<uint16_t>(s.link_flags & ~LLM_LINK_FLAG_PAGE_SCAN_MODE);
  LLM_secReset(conn);
  (void)LLM_cmEvent(conn, LLM_CM_LINK_DETACHED, reason);
  return 0;
}

// --- Quality of service on a slave link ------------------------------------------------------

uint8_t LLM_qosStart(LLM_LmRecord* conn, const uint8_t* request) {
  if (!request) return LLM_PROC_NOT_ACCEPTED;
  const uint16_t poll = static_cast<uint16_t>(request[4] | request[5] << 8);
  // Kept because the master's acceptance does not repeat the value; LLM_qosState applies it then.
  conn->proc.qos_requested_poll = poll;
  LLM_lmpSendU16Byte(conn, LLM_lmpInitiatorTid(conn->link), LMP_QOS_REQ, poll, 3);
  conn->proc.security_state = LMP_PROCsQOS_W4_RES;
  return 0;
}

uint8_t LLM_qosState(LLM_LmRecord* conn, uint8_t event, const uint8_t* buf) {
  LLM_LmProcState& s = conn->proc;
  uint8_t status = 0;
  if (event == LMP_PROCeLMP_ACCEPT_QUALITY_OF_SERVICE_REQ) {
    // Both copies change together, the procedure's and the scheduler's; a refusal leaves the old
    // interval in force.
    s.poll_interval = conn->sched.poll_interval = s.qos_requested_poll;
  } else if (event == LMP_PROCeLMP_NOT_ACCEPT_QUALITY_OF_SERVICE_REQ) {
    status = buf && (buf[1] & 0x1F) >= 3 ? buf[4] : uint8_t{LMP_ERR_UNSPECIFIED};
  } else {
    return LLM_PROC_NOT_ACCEPTED;
  }
  // The host's completion goes out before the reset, which takes the request off the deferred
  // queue.
  LLM_HCI_completeQos(conn, status);
  LLM_secReset(conn);
  return 0;
}

// --- Multi-slot ------------------------------------------------------------------------------

namespace {
void multislot_done(LLM_LmRecord* conn) {
  // The count stops at zero, so an unmatched completion cannot wrap it.
  if (conn->proc.multislot_pending) --conn->proc.multislot_pending;
  LLM_secReset(conn);
}
}  // namespace

uint8_t LLM_multislotStart(LLM_LmRecord* conn) {
  // When there is nothing to wait for, the procedure ends here and the engine is free for the next
  // request.
  if (LLM_multislotEvaluate(conn) == LMP_PROCsMULTISLOT_W4_RESP)
    conn->proc.security_state = LMP_PROCsMULTISLOT_W4_RESP;
  else
    multislot_done(conn);
  return 0;
}

uint8_t LLM_multislotState(LLM_LmRecord* conn, uint8_t event, uint8_t* buf) {
  // Zero means the negotiation is over; otherwise the state stays and waits for another event.
  if (LLM_multislotResponse(conn, event, buf) == 0) multislot_done(conn);
  return 0;
}

// --- The paging scheme ------------------------------------------------------------------------

void LLM_pageScanModeReq(LLM_LinkRecord* link) {
  LLM_LmRecord* conn = link ? link->lm : nullptr;
  if (!conn || !both_negotiate_paging(conn)) return;
  LLM_lmpSendTwoBytes(conn, LLM_lmpInitiatorTid(link), 54, 0, LLM_hciSettings.page_scan_repetition_mode);
}

void LLM_pageScanModeReqAll(void) {
  if (!(LLM_getLocalFeatures()[2] & 0x02)) return;
  const LLM_LinkRecord* page_scan = LLM_pageScanLink();
  const LLM_LinkRecord* paged = LLM_pageRec.conn ? LLM_pageRec.conn->link : nullptr;
  for (const LLM_LinkTableEntry& e : LLM_linkTable) {
    LLM_LinkRecord* link = e.record;
    if (!link || e.kind != LLM_LINK_ACL || !link->lm) continue;
    // Skipped links are not even marked: the one changing roles, the one being paged and the one
    // page scan works for.
    if (LLM_roleSwitchPlan.active && LLM_roleSwitchRec.link == link) continue;
    if (link == page_scan || link == paged) continue;
    LLM_LmRecord* conn = link->lm;
    // Marked first, so a link that is detaching or has bit 0x80 set keeps the mark for
    // LLM_pageScanModeServeMark to serve later.
    conn->proc.link_flags |= LLM_LINK_FLAG_PAGE_SCAN_MODE;
    if (!detaching(conn) && !(conn->proc.last_flags & 0x80)) {
      conn->proc.link_flags = static_cast<uint16_t>(conn->proc.link_flags & ~LLM_LINK_FLAG_PAGE_SCAN_MODE);
      LLM_pageScanModeReq(link);
    }
  }
}

void LLM_pageScanModeServeMark(LLM_LmRecord* conn) {
  if (!conn || !conn->link || !(conn->proc.link_flags & LLM_LINK_FLAG_PAGE_SCAN_MODE)) return;
  // Bit 0x40 of cm_state is required: 0x47 has it, 0x23 does not. When a condition fails the mark
  // stays for a later call.
  if (!(conn->proc.cm_state & 0x40) || detaching(conn) || conn->link->state == LLM_LINK_STATE_REFUSED ||
      (conn->proc.last_flags & 0x80))
    return;
  // Cleared before sending, so one mark gives at most one announcement, even if the peer lacks the
  // feature and nothing is sent.
  conn->proc.link_flags = static_cast<uint16_t>(conn->proc.link_flags & ~LLM_LINK_FLAG_PAGE_SCAN_MODE);
  LLM_pageScanModeReq(conn->link);
}
