/*
 * Runs the link manager's procedures for one connection as a state machine: each event first goes
 * through a handler that acts in whatever state the link is in, and if that does not finish it,
 * the handler for the link's current security_state takes over. State 0 starts procedures, while
 * other states hand the event to the security, role switch, multislot, QoS or detach code. A PDU
 * that arrives too early waits on a per-link deferral queue and is replayed, one at a time, once
 * the link is idle again. LLM_secReset is the common way back to idle and frees the buffers the
 * procedure held. Buffer ownership runs through the kept flag, g_owned and random_buffer, which
 * together make sure that each buffer is freed once.
 */
#include "llm_activity.h"
#include "llm_connmngr.h"
#include "llm_lmp_engine.h"

#include <cstring>

#include "bt_buf.h"
#include "bt_config.h"
#include "bt_core.h"
#include "bt_dbg.h"
#include "llm_data.h"
#include "llm_hci_cmd.h"
#include "llm_hci_event.h"
#include "llm_lmp.h"
#include "llm_packet_types.h"
#include "llm_pending.h"
#include "llm_sec_proc.h"
#include "llm_timer.h"
#include "sys_db.h"

namespace {

// Time the host gets to answer a link key request, 30.2 seconds, before the response timer fires.
constexpr uint32_t kHostResponseMs = 30200;

// Lists the events whose buffer is a received PDU. Only for these may byte 1 be read as a length
// and byte 2 as opcode and transaction id. An event added to the engine with a PDU buffer must be
// listed here too, or a refusal of it sends the peer nothing.
bool pdu_event(uint8_t event) {
  switch (event) {
    case 0x04: case 0x07: case 0x0B: case 0x0C: case 0x27: case 0x2A: case 0x2D: case 0x30:
    case 0x3B: case 0x6B: case 0x79: case 0x7A: case 0x8E: case 0xAA: return true;
    default: return false;
  }
}

uint8_t handle_of(const LLM_LmRecord* conn) { return conn->link ? conn->link->link_index : 30; }
uint8_t local_tid(const LLM_LmRecord* conn) { return LLM_lmpInitiatorTid(conn->link); }
// The link's poll interval in slots; a link that never set one polls at the default 40.
uint16_t poll_of(const LLM_LmRecord* conn) { return conn->proc.poll_interval ? conn->proc.poll_interval : 40; }

// Tracing needs both bit 3 of byte 7 in the debug configuration item and the packet bit in the log
// mask. A missing configuration item turns it off.
bool trace_on() {
  const uint8_t* item = BT_CFG_Item(BT_CFG_ITEM_DEBUG);
  return item && (item[7] & 0x08) && (BT_DBG_LogMask() & BT_DBG_MASK_PACKETS);
}
// Called at the end of a step, so the state recorded is the one the event led to, not the one it
// arrived in.
void trace(const LLM_LmRecord* conn, uint8_t event) {
  if (!trace_on()) return;
  const uint8_t rec[3] = {conn->proc.security_state, event, handle_of(conn)};
  PFAL_DBG_LogPacket(2, BT_DBG_PKT_LLM_SEQ, rec, sizeof rec);
}

// A peer request the engine refuses: LMP_not_accepted (or _ext) of its opcode with
// the request's transaction id.
void refuse_pdu(LLM_LmRecord* conn, const uint8_t* pdu, uint8_t reason) {
  // The low five bits of byte 1 are the length counted from byte 2. With length 0 there is no
  // opcode to answer, so nothing is sent. Byte 2 holds the opcode above the transaction id: 0x17
  // gives opcode 11 and id 1. An escape opcode has its extended opcode in byte 3.
  if (!pdu || (pdu[1] & 0x1F) < 1) return;
  const uint8_t op = pdu[2] >> 1, tid = pdu[2] & 1;
  if (op == LLM_LMP_ESCAPE) LLM_lmpSendNotAcceptedExt(conn, tid, pdu[3], reason);
  else LLM_lmpSendNotAccepted(conn, tid, op, reason);
}

// fail s: status s, reset, outcome 7 with s.
uint8_t fail(LLM_LmRecord* conn, uint8_t status) {
  // The reset comes first, so the connection manager is told of the failure when the link is
  // already idle and the procedure's buffers are gone.
  LLM_secReset(conn);
  (void)LLM_cmEvent(conn, LLM_CM_PROC_FAILED, status);
  return status;
}
// A security step's refusal: a peer request gets LMP_not_accepted with it.
uint8_t refused_step(LLM_LmRecord* conn, uint8_t event, const uint8_t* buf, uint8_t status) {
  // The refusal must go out before fail: the reset inside fail may free buf, for example when it
  // was stored as random_buffer, and refuse_pdu still reads the opcode from it.
  if (pdu_event(event)) refuse_pdu(conn, buf, status);
  return fail(conn, status);
}

// A deferred PDU the step took off the deferral queue: the engine owns it and
// frees it at the end of the step unless it keeps it as its random buffer.
uint8_t* g_owned;
void take_from_queue(LLM_LmRecord* conn, uint8_t* buf) {
  LLM_LmProcState& s = conn->proc;
  // A PDU that was delivered directly is not queued_event and is left alone; its caller still owns
  // it.
  if (!buf || buf != s.queued_event) return;
  (void)BT_BufQueueRemove(&conn->queues[LLM_Q_LMP_DEFERRED], buf);
  // Cleared so that an LLM_secReset later in the same step does not free the buffer that g_owned
  // now covers.
  s.queued_event = nullptr;
  g_owned = buf;
}

// True only if all four agree: the link flag, the host setting, and the feature bit in page 2 of
// both the peer and the local device.
bool secure_connections(const LLM_LmRecord* conn) {
  const LLM_LmProcState& s = conn->proc;
  uint8_t page2[8];
  LLM_getLocalFeaturePage(2, page2);
  return (s.link_flags & 0x2000) && LLM_HCI_HostSecureConnections() && (s.remote_page2[1] & 1) && (page2[1] & 1);
}

// --- State-independent events --------------------------------------------------------------

// True when the event ended the step here.
bool state_independent(LLM_LmRecord* conn, uint8_t event, uint8_t* buf, bool* kept, uint8_t* status) {
  // A false return passes the event on to the state's own handler, possibly after work was already
  // done here, as for a legacy LMP_au_rand. The status stays 0 unless a case sets it.
  LLM_LmProcState& s = conn->proc;
  LLM_LinkRecord* link = conn->link;
  const bool slave = LLM_lmpIsSlave(link);
  switch (event) {
    case LMP_PROCeLMP_DETACH: {
      // A repeated detach does not restart the timer; LLM_detachState gets it instead.
      if (s.security_state == LMP_PROCs_rxDETACH_W4_TIMER) return false;
      // The reason is the first parameter, so it is present only from length 2 up. A missing or
      // zero reason is recorded as 0x13.
      const uint8_t reason = buf && (buf[1] & 0x1F) >= 2 ? buf[3] : 0;
      s.detach_reason = reason ? reason : 0x13;
      LLM_setLinkEncryptionPending(conn, 0);
      LLM_timerStop(LLM_TK_DETACH, handle_of(conn));
      // The wait is 3 poll intervals for a slave and 6 for a master. At the default interval of 40
      // slots that is 120 or 240 slots.
      LLM_timerStart(LLM_TK_DETACH, handle_of(conn), (slave ? 3u : 6u) * poll_of(conn), LLM_TIMER_SLOTS_UNIT,
                     nullptr);
      // This test must precede the assignment below, which overwrites the state that shows a role
      // switch was under way.
      if (s.security_state == LMP_PROCsROLE_SWITCH_W4_LC_ROLE_SWITCH) LLM_roleSwitchAbort(conn, LMP_ERR_UNSPECIFIED);
      s.security_state = LMP_PROCs_rxDETACH_W4_TIMER;
      return true;
    }
    case LMP_PROCeINITIATE_LMP_DETACH: {
      // If no buffer can be allocated the PDU is skipped, but the timer and the state change still
      // follow, so the detach goes ahead without it.
      if (uint8_t* pdu = LLM_lmpAlloc(LLM_LMP_FLAG_ACK, local_tid(conn), LMP_DETACH, 1)) {
        pdu[3] = s.disconnect_reason;
        LLM_lmpQueue(conn, pdu);
      }
      s.hold_back = 0;
      LLM_timerStart(LLM_TK_DETACH, handle_of(conn), 6u * poll_of(conn), LLM_TIMER_SLOTS_UNIT, nullptr);
      s.security_state = LMP_PROCs_txDETACH;
      return true;
    }
    case LMP_PROCeLMP_AU_RAND: {
      if (secure_connections(conn)) {
        const uint8_t st = s.security_state;
        // In these states (idle, three pairing waits and the secure authentication wait) the state
        // handler takes the challenge itself. In the others it is put back as a job to be tried
        // again later.
        if (st == 0 || st == 3 || st == 4 || st == 6 || st == 59 || !buf) return false;
        take_from_queue(conn, buf);
        // The job queue owns the buffer from here on, so the end of the step must not free it;
        // setting kept tells the caller the same.
        g_owned = nullptr;
        buf[0] = LMP_PROCeLMP_AU_RAND;
        // The handle replaces the PDU length in byte 1, so after this the buffer can no longer be
        // checked with the usual length test.
        buf[1] = handle_of(conn);
        BT_BufQueuePut(buf, &BT_Queues[BT_Q_LLM_JOBS]);
        bt_llm_TriggerEvent(BT_LLM_EV_HCI_CMD);
        *kept = true;
        return true;
      }
      // Key type 3 means no key is loaded. A successful lookup changes it to 0, which is why the
      // same test is repeated right after.
      if (s.key_type == 3) (void)LLM_secLookUpStoredKey(conn);
      if (s.key_type == 3) return false;  // no key: the state decides
      uint8_t reason = 0;
      // A master that is itself waiting for the peer's response reports a collision; a slave in
      // the same state goes on and answers. States 9 to 11 belong to encryption setup and stop,
      // where a new challenge is refused.
      if (s.security_state == 2 && !slave) reason = LMP_ERR_COLLISION;
      else if (s.security_state == 5) reason = LMP_ERR_DIFFERENT_COLLISION;
      else if (s.security_state >= 9 && s.security_state <= 11) reason = LMP_ERR_NOT_ALLOWED;
      // The claimant's answer is attempted only if no collision was found. On success the event
      // still goes on to the state handler, which finishes the bookkeeping.
      if (!reason) reason = LLM_secClaimantStep(conn, buf);
      if (!reason) return false;
      refuse_pdu(conn, buf, reason);
      *status = reason;
      return true;
    }
    case LMP_PROCeR_SEMI_PERMANENT_KEY: {
      s.key_type = 0;
      LLM_lmpSendAccepted(conn, 0, 50);
      // If both low link flags are clear, the host is told of completion at once. Otherwise the
      // change is left as a pending request of kind 2, the same way as for a temporary key below.
      if (!(s.link_flags & 3)) {
        LLM_HCI_sendMasterLinkKeyComplete(0, handle_of(conn), 0);
      } else {
        s.proc_kind = 2;
        s.initiator_id = 0;
        s.sec_requests |= 0x0020;
      }
      // The deferred PDU and its event code are a pair and are cleared together.
      if (s.deferred_pdu) {
        BT_BufFree(s.deferred_pdu);
        s.deferred_pdu = nullptr;
        s.deferred_event = 0;
      }
      return true;
    }
    case LMP_PROCeR_MASTER_LINK_KEY:
      LLM_secTempKeyReceived(conn, buf);
      s.key_type = 1;
      s.proc_kind = 2;
      s.initiator_id = 0;
      s.sec_requests |= 0x0020;
      // The request fields are set before this call, which continues the procedure; a failure
      // there resets the link and is reported through fail.
      if (uint8_t st = LLM_secAfterKeyExchange(conn, 0)) *status = fail(conn, st);
      return true;
    case LMP_PROCeLMP_NOT_ACCEPT_SWITCH_REQ:
      // While the link waits for the switch, its own state handler deals with the refusal.
      if (s.security_state == LMP_PROCsROLE_SWITCH_W4_LC_ROLE_SWITCH) return false;
      BT_DBG_LogText(1, "Unhandled LMP_NOT_ACCEPTED");
      // Byte 3 holds the refused opcode and byte 4 the reason, so a reason needs length 3 or more.
      // A missing or zero reason becomes the unspecified error.
      LLM_roleSwitchAbort(conn, buf && (buf[1] & 0x1F) >= 3 && buf[4] ? buf[4] : uint8_t{LMP_ERR_UNSPECIFIED});
      return true;
    case LMP_PROCeLMP_ACCEPT_SLOT_REQ:
    case LMP_PROCeLMP_NOT_ACCEPT_SLOT_REQ:
      // Outside the multislot wait, an accept and a refusal lead to the same thing: the packet
      // types are worked out again from the host's choice.
      if (s.security_state == LMP_PROCsMULTISLOT_W4_RESP) return false;
      LLM_queuePacketTypeJob(conn, 0, conn->proc.host_packet_types);
      return true;
    case 0x27:
    case 0x2A:
    case 0x2D:
    case 0x30:
      // A refusal here answers the peer but does not call fail, so a procedure that is already
      // running keeps its state.
      if (uint8_t st = LLM_secEncryptionEvent(conn, event, buf)) {
        refuse_pdu(conn, buf, st);
        *status = st;
      }
      return true;
    default: return false;
  }
}

// --- State 0 --------------------------------------------------------------------------------

uint8_t authenticate(LLM_LmRecord* conn, uint8_t event) {
  // Chooses one of three ways: verify with a key already held, ask the host for a key, or start
  // pairing. The first is taken only when Secure Simple Pairing is off or event 0x31 is masked;
  // otherwise the host is asked even if a key is held.
  LLM_LmProcState& s = conn->proc;
  if (s.key_type == 3) (void)LLM_secLookUpStoredKey(conn);
  const bool key = s.key_type != 3;
  if ((!LLM_hciSettings.ssp_mode || !LLM_HCI_EventEnabled(0x31)) && key) {
    s.proc_kind = 3;
    s.initiator_id = local_tid(conn);
    // Set only for an explicit authentication request, so one started for a new connection runs
    // without this mark.
    if (event == LMP_PROCeSTART_AUTHENTICATION) s.sec_requests |= 0x0040;
    if (uint8_t st = LLM_secVerifierStep(conn)) return fail(conn, st);
    return 0;
  }
  if (LLM_HCI_EventEnabled(0x17)) {
    s.proc_kind = 3;
    s.initiator_id = local_tid(conn);
    if (event == LMP_PROCeSTART_AUTHENTICATION) s.sec_requests |= 0x0040;
    // Hold back, event, timer and state belong together: state 1 waits for the host's reply, and
    // the timer limits that wait.
    s.hold_back = 1;
    LLM_HCI_sendAddrEvent(0x17, conn->link->peer_addr);
    LLM_timerStart(LLM_TK_HOST_RESPONSE, handle_of(conn), kHostResponseMs, LLM_TIMER_MS, nullptr);
    s.security_state = 1;
    return 0;
  }
  // Reached only when the host has masked the link key request event, so it cannot be asked.
  if (uint8_t st = LLM_secStartPairing(conn)) return fail(conn, st);
  return 0;
}

uint8_t idle(LLM_LmRecord* conn, uint8_t event, uint8_t* buf, bool* kept) {
  // Returns 0 when the event was handled, an error when a step was refused, and
  // LLM_PROC_NOT_ACCEPTED for an event that state 0 does not know.
  LLM_LmProcState& s = conn->proc;
  // Only a PDU event's buffer is read as a PDU (others may be small records).
  const uint8_t tid = pdu_event(event) && buf && (buf[1] & 0x1F) >= 1 ? (buf[2] & 1) : 0;
  switch (event) {
    case LMP_PROCeSTART_AUTH_NEW_CONN:
      s.engine_flags |= 1;
      return authenticate(conn, event);
    case LMP_PROCeSTART_AUTHENTICATION: return authenticate(conn, event);
    case LMP_PROCeSTART_KEY_CHANGE:
      s.proc_kind = 1;
      s.initiator_id = local_tid(conn);
      // Clears bit 0x0004 and sets 0x0002 without touching the rest: 0x0105 becomes 0x0103.
      s.transaction_flags = static_cast<uint16_t>((s.transaction_flags & ~0x0004) | 0x0002);
      if (uint8_t st = LLM_secStartKeyChange(conn)) return fail(conn, st);
      return 0;
    case LMP_PROCeLMP_IN_RAND: {
      // Taken off the queue before anything can fail, so that a replayed PDU is freed at the end
      // of the step on each path that does not keep it.
      take_from_queue(conn, buf);
      // With the PIN request event masked the host could never supply a PIN, so pairing is refused
      // straight away.
      if (!LLM_HCI_EventEnabled(0x16)) {
        LLM_lmpSendNotAccepted(conn, tid, LMP_IN_RAND, 0x18);
        return 0x18;
      }
      s.initiator_id = tid;
      s.transaction_flags |= 0x0002;
      if (uint8_t st = LLM_secPeerPairing(conn, buf)) return refused_step(conn, event, buf, st);
      return 0;
    }
    case LMP_PROCeLMP_AU_RAND: {
      take_from_queue(conn, buf);
      // Needed for Secure Connections links: in state 0 the common handler lets their challenge
      // through before it looks for a stored key.
      if (s.key_type == 3) (void)LLM_secLookUpStoredKey(conn);
      if (s.key_type != 3) {
        // Kept as the random buffer, which the reset frees.
        if (buf) {
          // An older random buffer is freed before it is replaced; the comparison avoids freeing
          // the very buffer about to be stored.
          if (s.random_buffer && s.random_buffer != buf) BT_BufFree(s.random_buffer);
          s.random_buffer = buf;
          *kept = true;
        }
        if (secure_connections(conn)) {
          if (uint8_t st = LLM_secResponderStep(conn, buf)) return refused_step(conn, event, buf ? buf : nullptr, st);
          return 0;
        }
        // Without Secure Connections, LLM_secClaimantStep has already run before this point, so
        // only the cleanup is left. The reset frees buf through random_buffer and clears that
        // pointer, so from then on only the kept flag stops the end of the step from freeing it a
        // second time.
        LLM_secReset(conn);
        return 0;
      }
      if (LLM_HCI_EventEnabled(0x17)) {
        // Kind 4 marks an authentication the peer began, against kind 3 for a local one. The
        // challenge is stored because it can be answered only after the host has returned the key.
        s.proc_kind = 4;
        s.initiator_id = tid;
        s.sec_requests |= 0x0080;
        if (buf) {
          s.random_buffer = buf;
          *kept = true;
        }
        s.hold_back = 1;
        LLM_HCI_sendAddrEvent(0x17, conn->link->peer_addr);
        LLM_timerStart(LLM_TK_HOST_RESPONSE, handle_of(conn), kHostResponseMs, LLM_TIMER_MS, nullptr);
        s.security_state = 1;
        return 0;
      }
      // No key is held and the host cannot be asked for one, so the peer gets reason 0x06 and the
      // link stays idle.
      LLM_lmpSendNotAccepted(conn, tid, LMP_AU_RAND, 0x06);
      return 0;
    }
    case 0x08:
    case 0x09: return 0;
    case LMP_PROCeLMP_UNIT_KEY:
    case LMP_PROCeLMP_COMB_KEY:
      // Marks a key change begun by the peer: the transaction id in the PDU differs from the one
      // this side uses for its own requests.
      if (local_tid(conn) != tid) s.transaction_flags |= 0x0100;
      s.transaction_flags |= 0x0002;
      s.initiator_id = tid;
      if (uint8_t st = LLM_secPeerKeyChange(conn, event, buf)) return refused_step(conn, event, buf, st);
      return 0;
    case LMP_PROCeHCI_HOST_RESPONSE_TO: LLM_disconnectUnlessIdle(conn->link, 0x10); return 0;
    case 0x25: case 0x26: case 0x2D: case 0x31: case 0x78: case 0x79: case 0x7A: case 0x7C: case 0xA5: case 0xAA:
      if (uint8_t st = LLM_secEncryptionEvent(conn, event, buf)) return refused_step(conn, event, buf, st);
      return 0;
    case LMP_PROCeO_ROLE_SWITCH: return LLM_roleSwitchStart(conn->link, &s);
    case LMP_PROCeR_NC_ROLE_SWITCH:
    case LMP_PROCeLMP_SWITCH_REQ: {
      const uint8_t st = LLM_roleSwitchRequest(conn, conn->link, &s, buf);
      // On a refusal the procedure is reset and the link manager is still told that the switch is
      // done.
      if (st) {
        LLM_secReset(conn);
        (void)LLM_lmEvent(LLM_LM_EV_SWITCH_DONE, conn->link, nullptr);
      }
      return st;
    }
    case LMP_PROCeEVAL_MULTISLOT_CTRL_REQ: return LLM_multislotStart(conn);
    case LMP_PROCeSEMI_PERMANENT_KEY:
      // Key type 0 is already the semi-permanent key, so there is nothing to switch. The case
      // below does the same check for the temporary key, type 1.
      if (s.key_type == 0) return 0;
      if (uint8_t st = LLM_secSemiPermanentSwitch(conn)) return fail(conn, st);
      return 0;
    case LMP_PROCeMASTER_LINK_KEY:
      if (s.key_type == 1) return 0;
      // A failure is reported to the connection manager through fail, while the caller of the step
      // still gets 0.
      if (uint8_t st = LLM_secSendTempKey(conn)) (void)fail(conn, st);
      return 0;
    case LMP_PROCeINITIATE_QUALITY_OF_SERVICE_REQ: return LLM_qosStart(conn, buf);
    case LMP_PROCeLMP_PEER_SSP:
      take_from_queue(conn, buf);
      if (uint8_t st = LLM_sspPeerStart(conn, buf)) return refused_step(conn, event, buf, st);
      return 0;
    default: return LLM_PROC_NOT_ACCEPTED;
  }
}

// Tells which states go to LLM_secStateEvent. States such as 13, 14, 49 to 51 and 54 to 58 have
// names in LLM_lmpProcStateName but are not accepted here, so unless the common handler takes
// them, events in those states have no effect.
bool security_state(uint8_t st) {
  return (st >= 1 && st <= 12) || st == 27 || st == 35 || st == 36 || (st >= 43 && st <= 48) || st == 52 ||
         st == 53 || st == 59 || st == 60;
}

}  // namespace

// Main entry for an event. If kept comes back true the caller must no longer use or free buf; if
// false, the caller still owns a buffer it delivered directly.
uint8_t LLM_lmpProcEventKeep(LLM_LmRecord* conn, uint8_t event, uint8_t* buf, bool* kept) {
  bool keep_local = false;
  if (!kept) kept = &keep_local;
  *kept = false;
  if (!conn || !conn->link) return LLM_PROC_NOT_ACCEPTED;
  LLM_LmProcState& s = conn->proc;
  uint8_t status = 0;
  // Steps can nest, since a handler may call back into the engine. Saving the outer step's owned
  // buffer and restoring it at the end keeps the inner step from freeing or losing it.
  uint8_t* const outer_owned = g_owned;
  g_owned = nullptr;
  if (!state_independent(conn, event, buf, kept, &status)) {
    // Read once, so exactly one handler runs even if that handler moves the link to another state.
    const uint8_t st = s.security_state;
    if (st == LMP_PROCsIDLE) status = idle(conn, event, buf, kept);
    else if (st == LMP_PROCsROLE_SWITCH_W4_LC_ROLE_SWITCH) status = LLM_roleSwitchState(conn, event, buf, kept);
    else if (st == LMP_PROCsMULTISLOT_W4_RESP) status = LLM_multislotState(conn, event, buf);
    else if (st == LMP_PROCs_rxDETACH_W4_TIMER || st == LMP_PROCs_txDETACH) status = LLM_detachState(conn, event);
    else if (st == LMP_PROCsQOS_W4_RES) status = LLM_qosState(conn, event, buf);
    else if (security_state(st)) status = LLM_secStateEvent(conn, event, buf, kept);
    // A named-only state ignores every event.
  }
  // A deferred PDU taken off the queue and not kept is freed with the step.
  if (g_owned && g_owned != s.random_buffer && !*kept) BT_BufFree(g_owned);
  g_owned = outer_owned;
  // Only the deferred and lent-to-keep forms may leave a buffer with the engine.
  if (kept == &keep_local && keep_local) PFAL_DBG_Fault("llm_lmp_engine", __LINE__);
  trace(conn, event);
  return status;
}

// Gives the other procedure modules the same refusal order: answer the peer, reset, then report
// the failure.
uint8_t LLM_secRefusedStep(LLM_LmRecord* conn, uint8_t event, const uint8_t* buf, uint8_t status) {
  return refused_step(conn, event, buf, status);
}

// For callers that go on owning buf. With no kept pointer supplied, a handler that keeps the
// buffer raises the debug fault, because the caller could not learn of it.
uint8_t LLM_lmpProcEvent(LLM_LmRecord* conn, uint8_t event, uint8_t* buf) {
  return LLM_lmpProcEventKeep(conn, event, buf, nullptr);
}

void LLM_secDefer(LLM_LmRecord* conn, uint8_t event, uint8_t* buf) {
  if (!conn || !buf) return;
  // LLM_secRunDeferred reads the event code back from this byte when it replays the PDU.
  buf[0] = event;  // byte 1 stays: a deferred PDU keeps its length there
  BT_BufQueuePut(buf, &conn->queues[LLM_Q_LMP_DEFERRED]);
  bt_llm_TriggerEvent(BT_LLM_EV_HCI_CMD);
}

// Replays only the oldest deferred PDU, and only when the link is idle and no other replay is
// pending. If the step ends in idle without having taken the PDU, the reset removes and frees it,
// so a refused event cannot block the queue. If the step moved to another state without taking it,
// it stays queued until a later LLM_secReset.
void LLM_secRunDeferred(LLM_LmRecord* conn) {
  if (!conn || !conn->link) return;
  LLM_LmProcState& s = conn->proc;
  if (s.security_state != LMP_PROCsIDLE || s.queued_event) return;
  uint8_t* head = conn->queues[LLM_Q_LMP_DEFERRED].head;
  if (!head) return;
  // Marks the head while it is still linked in the queue; take_from_queue and LLM_secReset
  // recognise it by this pointer.
  s.queued_event = head;
  bool kept = false;
  (void)LLM_lmpProcEventKeep(conn, head[0], head, &kept);
  // An event the idle state refused, or one whose step ended at once: it leaves the queue.
  if (s.security_state == LMP_PROCsIDLE && s.queued_event == head) LLM_secReset(conn);
}

// Ends the current procedure. Pointers to the random buffer, deferred PDU or queued event are
// invalid afterwards. The key type, procedure kind and request bits are not touched, so a loaded
// key survives.
void LLM_secReset(LLM_LmRecord* conn) {
  if (!conn) return;
  LLM_LmProcState& s = conn->proc;
  if (s.random_buffer) BT_BufFree(s.random_buffer);
  // The PIN and the pairing context go through LLM_secFreeSecret instead of the plain buffer free
  // used for PDUs.
  LLM_secFreeSecret(s.held_pin);
  if (s.deferred_pdu) BT_BufFree(s.deferred_pdu);
  s.held_pin = nullptr;
  s.deferred_pdu = nullptr;
  s.deferred_event = 0;
  LLM_secFreeSecret(static_cast<uint8_t*>(s.ssp_context));
  if (uint8_t* q = s.queued_event) {
    (void)BT_BufQueueRemove(&conn->queues[LLM_Q_LMP_DEFERRED], q);
    BT_BufFree(q);
  }
  s.random_buffer = nullptr;
  s.ssp_context = nullptr;
  s.queued_event = nullptr;
  // Idle must be set before pending work is signalled, because LLM_secRunDeferred does nothing in
  // any other state.
  s.security_state = LMP_PROCsIDLE;
  LLM_pageScanModeServeMark(conn);
  LLM_signalPendingWork();
}

// Processes at most one held PDU per call and drops those with opcode 0 on the way. With opcodes
// 0, 0, 11, 8 queued, the first two are freed, 11 is processed and 8 stays for the next call.
void LLM_secReleaseHeldPdu(LLM_LmRecord* conn) {
  if (!conn) return;
  while (uint8_t* pdu = BT_BufQueueGet(&conn->queues[LLM_Q_LMP_HELD])) {
    if ((pdu[2] >> 1) == 0) {
      BT_BufFree(pdu);
      continue;
    }
    LLM_lmpProcess(conn, pdu);
    return;
  }
}

void LLM_secHeldPdu(LLM_LmRecord* conn, uint8_t* pdu) {
  if (!conn || !pdu) return;
  if ((pdu[2] >> 1) == 0) return BT_BufFree(pdu);
  LLM_lmpProcess(conn, pdu);
}

// Only looks: the PDU returned is still linked in the held queue and belongs to it. The ext
// argument counts only for the escape opcode, where the extended opcode in byte 3 must match and
// the length must cover it.
uint8_t* LLM_secFindHeldPdu(LLM_LmRecord* conn, uint8_t opcode, uint8_t ext) {
  if (!conn) return nullptr;
  for (uint8_t* b = conn->queues[LLM_Q_LMP_HELD].head; b; b = BT_BufHeader(b)->next) {
    if ((b[2] >> 1) != opcode) continue;
    if (opcode == LLM_LMP_ESCAPE && ((b[1] & 0x1F) < 2 || b[3] != ext)) continue;
    return b;
  }
  return nullptr;
}

// Copies the stored key for the peer's address into the link and sets key type 0. When nothing
// matches, the key type is left as it was, so callers can test it again instead of using the
// result.
bool LLM_secLookUpStoredKey(LLM_LmRecord* conn) {
  const uint8_t* table = SYS_DB_StoredKeyTable;
  if (!conn || !conn->link || !table) return false;
  for (uint32_t i = 0; i < table[0]; ++i) {
    // An entry is a 6-byte address followed by a 16-byte key. Entry 2 starts at offset 4 + 44 = 48
    // and its key at 54.
    const uint8_t* e = table + 4 + 22 * i;  // the table of Write Stored Link Key: count, 3 spare, entries
    if (std::memcmp(e, conn->link->peer_addr, 6) != 0) continue;
    std::memcpy(conn->link->link_key, e + 6, 16);
    conn->proc.key_type = 0;
    return true;
  }
  return false;
}

const char* LLM_lmpProcStateName(uint8_t state) {
  // Indexed directly by state number, so each "?" holds the place of an unnamed state. Removing
  // one would shift every later name.
  static const char* const kNames[LMP_PROC_STATES] = {
      "LMP_PROCsIDLE", "LMP_PROCsAUTHEN_W4_HOST_LINK_KEY", "LMP_PROCsAUTHEN_W4_SRES", "LMP_PROCsPAIRING_W4_PIN",
      "LMP_PROCsPAIRING_W4_INIT_KEY_RESP", "LMP_PROCsPAIRING_W4_NEW_KEY", "LMP_PROCsPAIRING_W4_MUTUAL_AUTH_REQ",
      "LMP_PROCsENCRYPTION_W4_MODE", "LMP_PROCsENCRYPTION_W4_MASK_REQ", "LMP_PROCsENCRYPTION_KEY_SIZE_NEGOTIATION",
      "LMP_PROCsENCRYPTION_W4_START_ENCRYPTION", "LMP_PROCsENCRYPTION_STOP_W4_STOP",
      "LMP_PROCsENCRYPTION_STOP_W4_MODE", "LMP_PROCsKEY_CHANGE_W4_KEY_TYPE",
      "LMP_PROCsKEY_CHANGE_W4_C_NEW_KEY_AUTH_REQ", "LMP_PROCsROLE_SWITCH_W4_LC_ROLE_SWITCH", "?", "?", "?", "?",
      "?", "LMP_PROCsMULTISLOT_W4_RESP", "?", "?", "?", "?", "?", "LMP_PROCsLINK_KEY_TYPE_CHANGE",
      "LMP_PROCs_rxDETACH_W4_TIMER", "LMP_PROCs_txDETACH", "LMP_PROCsQOS_W4_RES", "?", "?", "?", "?",
      "LMP_PROCsENCRYPTION_W4_PAUSE_REQ_I", "LMP_PROCsENCRYPTION_W4_PAUSE_REQ_RI", "?", "?", "?", "?", "?", "?",
      "LMP_PROCsSPAIRING_INIT_W4_HCI_IO_CAPABILITIES", "LMP_PROCsSPAIRING_W4_HCI_IO_CAPABILITIES",
      "LMP_PROCsSPAIRING_W4_LMP_IO_CAPABILITIES", "LMP_PROCsSPAIRING_INITIATE_PUBLIC_KEY",
      "LMP_PROCsSPAIRING_W4_PUBLIC_KEY", "LMP_PROCsSPAIRING_AUTHEN_STAGE1", "LMP_PROCsSPAIRING_W4_CONFIRM",
      "LMP_PROCsSPAIRING_W4_NONCE", "LMP_PROCsSPAIRING_W4_HCI_CONFIRM", "LMP_PROCsSPAIRING_DHKEY_W4_STATUS",
      "LMP_PROCsSPAIRING_DHKEY_W4_DHKEY_CHECK", "LMP_PROCsSPAIRING_W4_HCI_PASSKEY",
      "LMP_PROCsSPAIRING_W4_HCI_REMOTE_OOB_DATA", "LMP_PROCsSPAIRING_W4_NONCE_ERROR", "LMP_PROCsEDR_W4_TX_ACK",
      "LMP_PROCsLSTO_CHANGE_PND", "LMP_PROCsAUTHEN_SECURE_W4_AU_RAND", "LMP_PROCsAUTHEN_SECURE_W4_SRES"};
  return state < LMP_PROC_STATES ? kNames[state] : "INVALID_SEC_STATE";
}

const char* LLM_lmpProcEventName(uint8_t event) {
  struct Name {
    uint8_t code;
    const char* text;
  };
  // Event codes have wide gaps, so names are found by search instead of by index. Some handled
  // events, such as 0x27, have no entry and show as "?".
  static const Name kNames[] = {
      {0x00, "LMP_PROCeNONE"}, {0x01, "LMP_PROCeSTART_AUTH_NEW_CONN"}, {0x02, "LMP_PROCeSTART_AUTHENTICATION"},
      {0x03, "LMP_PROCeSTART_KEY_CHANGE"}, {0x04, "LMP_PROCeLMP_IN_RAND"}, {0x05, "LMP_PROCeLMP_ACCEPT_IN_RAND"},
      {0x06, "LMP_PROCeLMP_NOT_ACCEPT_IN_RAND"}, {0x07, "LMP_PROCeLMP_AU_RAND"},
      {0x08, "LMP_PROCeLMP_ACCEPT_AU_RAND"}, {0x09, "LMP_PROCeLMP_NOT_ACCEPT_AU_RAND"}, {0x0A, "LMP_PROCeLMP_SRES"},
      {0x0B, "LMP_PROCeLMP_UNIT_KEY"}, {0x0C, "LMP_PROCeLMP_COMB_KEY"}, {0x0D, "LMP_PROCeSECURITY_SEQ_TIMER"},
      {0x0E, "LMP_PROCeLMP_DETACH"}, {0x0F, "LMP_PROCeDETACH_TI_EXPIRE"}, {0x10, "LMP_PROCeINITIATE_LMP_DETACH"},
      {0x11, "LMP_PROCeLMS_LMP_DETACH_ACK"}, {0x12, "LMP_PROCeHCI_PIN_RESPONSE"}, {0x13, "LMP_PROCeHCI_NO_PIN"},
      {0x14, "LMP_PROCeHCI_HOST_RESPONSE_TO"}, {0x15, "LMP_PROCeHCI_NO_LINK_KEY"},
      {0x16, "LMP_PROCeHCI_VALID_LINK_KEY"}, {0x36, "LMP_PROCeLMP_NOT_ACCEPT_UNIT_KEY"},
      {0x37, "LMP_PROCeLMP_NOT_ACCEPT_COMB_KEY"}, {0x38, "LMP_PROCeO_ROLE_SWITCH"},
      {0x39, "LMP_PROCeR_NC_ROLE_SWITCH"}, {0x3A, "LMP_PROCeLMP_NOT_ACCEPT_SLOT_OFFSET"},
      {0x3B, "LMP_PROCeLMP_SWITCH_REQ"}, {0x3C, "LMP_PROCeLMP_ACCEPT_SWITCH_REQ"},
      {0x3D, "LMP_PROCeLMP_NOT_ACCEPT_SWITCH_REQ"}, {0x3E, "LMP_PROCeLMS_LMP_ACK"},
      {0x41, "LMP_PROCeLMS_PICONET_SWITCH_COMPLETE"}, {0x60, "LMP_PROCeLMP_MAX_SLOT"},
      {0x61, "LMP_PROCeLMP_ACCEPT_SLOT_REQ"}, {0x62, "LMP_PROCeLMP_NOT_ACCEPT_SLOT_REQ"},
      {0x63, "LMP_PROCeEVAL_MULTISLOT_CTRL_REQ"}, {0x68, "LMP_PROCeLMP_USE_SEMI_PERMANENT_KEY_ACCEPTED"},
      {0x69, "LMP_PROCeLMP_USE_SEMI_PERMANENT_KEY_NOT_ACCEPTED"}, {0x6A, "LMP_PROCeSEMI_PERMANENT_KEY"},
      {0x6B, "LMP_PROCeR_SEMI_PERMANENT_KEY"}, {0x6C, "LMP_PROCeMASTER_LINK_KEY"},
      {0x6D, "LMP_PROCeR_MASTER_LINK_KEY"}, {0x6E, "LMP_PROCeINITIATE_QUALITY_OF_SERVICE_REQ"},
      {0x6F, "LMP_PROCeLMP_ACCEPT_QUALITY_OF_SERVICE_REQ"}, {0x70, "LMP_PROCeLMP_NOT_ACCEPT_QUALITY_OF_SERVICE_REQ"},
      {0x71, "LMP_PROCeLMP_NOT_ACCEPT_CREATE_CONNECTION_REQ"}, {0x81, "LMP_PROCeLMP_SRES_TX_NOTIFY"},
      {0xA7, "LMP_PROCeHCI_WRITE_LINK_SUPERVISION_TIMEOUT"}};
  for (const Name& n : kNames)
    if (n.code == event) return n.text;
  return "?";
}

// True for a detach begun by either side. A null link, or one with no connection record, counts as
// not detaching.
bool LLM_isDetaching(const LLM_LinkRecord* link) {
  const LLM_LmRecord* conn = link ? link->lm : nullptr;
  return conn && (conn->proc.security_state == LMP_PROCs_rxDETACH_W4_TIMER ||
                  conn->proc.security_state == LMP_PROCs_txDETACH);
}
