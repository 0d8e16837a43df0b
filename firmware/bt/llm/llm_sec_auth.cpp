// Legacy authentication and pairing of BR/EDR links, as the LMP procedure engine
// runs them: the verifier (LMP_au_rand, E1, the SRES compare) and the claimant
// (LMP_sres), PIN pairing (LMP_in_rand, Kinit), the key exchange (LMP_comb_key,
// LMP_unit_key), the link-key change, and engine states 1-6. No key, PIN or random
// value is logged.
#include "llm_sec_proc.h"

#include <cstring>

#include "bt_buf.h"
#include "bt_config.h"
#include "bt_dbg.h"
#include "hw_wait.h"
#include "llm_connmngr.h"
#include "llm_conndb.h"
#include "llm_data.h"
#include "llm_hci_cmd.h"
#include "llm_hci_event.h"
#include "llm_link_jobs.h"
#include "llm_lmp.h"
#include "llm_lmp_engine.h"
#include "llm_pending.h"
#include "llm_sec.h"
#include "llm_timer.h"
#include "sys_db.h"

// Settings that steer the steps below. key_preference picks a combination or a unit key in
// LLM_secSendKeyPdu and LLM_secDeriveLinkKey. A nonzero fixed_pin_length together with pin_type 1
// makes pairing use fixed_pin instead of asking the host. Bit 0 of options lets state 5 take a key
// PDU under either transaction id.
LLM_SecConfig LLM_secConfig = {1, {}, 0, {}, 0};
// The initializer repeats the one above, so a changed default has to be entered in both places.
void LLM_secConfigDefaults(void) { LLM_secConfig = LLM_SecConfig{1, {}, 0, {}, 0}; }

namespace {

constexpr const char* kFile = "llm_security";
// Arms LLM_TK_SECURITY_SEQ while a key PDU is awaited; the Secure Connections states arm the same
// timer with kScAuthMs instead.
constexpr uint32_t kLmpResponseMs = 30000;
constexpr uint32_t kHostResponseMs = 30200;
constexpr uint8_t LMP_SRES = 12;
constexpr uint32_t kSspContextBytes = 212;

// The ACO of each link's last authentication, by link index.
uint8_t g_aco[LLM_LINK_COUNT][12];

// The link index serves both as the row in g_aco and as the instance number of the link's timers.
uint8_t handle_of(const LLM_LmRecord* conn) { return conn->link->link_index; }
// The transaction id of transactions this device starts. Comparing it with s.initiator_id tells
// whether the running procedure began here or at the peer.
uint8_t local_tid(const LLM_LmRecord* conn) { return LLM_lmpInitiatorTid(conn->link); }
bool slave(const LLM_LmRecord* conn) { return LLM_lmpIsSlave(conn->link); }
// Never returns null: without a configured address the callers, which hand the result straight to
// the key functions, get six zero bytes.
const uint8_t* local_addr() {
  static const uint8_t kNone[6] = {};
  const uint8_t* a = BT_CFG_Item(BT_CFG_ITEM_BDADDR);
  return a ? a : kNone;
}
// The low five bits of byte 1 are the length counted from the opcode byte, bit 0 of byte 2 is the
// transaction id, and parameters start at byte 3. A PDU with 16 parameter bytes therefore has
// length 17. A null or empty PDU yields 0, which is also a valid id, so callers that care must
// check the PDU themselves.
uint8_t pdu_tid(const uint8_t* pdu) { return pdu && (pdu[1] & 0x1F) >= 1 ? (pdu[2] & 1) : 0; }
// The 16 parameter bytes of a 17-byte PDU, or null when it is shorter.
const uint8_t* params16(const uint8_t* pdu) { return pdu && (pdu[1] & 0x1F) >= 17 ? pdu + 3 : nullptr; }

// A PDU from the LMP pool, tried until one is free (bounded by the chip's wait
// primitive), each failed try reported with the line; null when none came.
uint8_t* alloc_retry(uint32_t line, uint8_t flags, uint8_t tid, uint8_t opcode, uint32_t params) {
  // Carries the arguments and the result through the void pointer, because the callback is a
  // lambda without captures.
  struct Try {
    uint32_t line;
    uint8_t flags, tid, opcode;
    uint32_t params;
    uint8_t* got;
  } t{line, flags, tid, opcode, params, nullptr};
  auto attempt = [](void* arg) {
    auto* a = static_cast<Try*>(arg);
    a->got = LLM_lmpAlloc(a->flags, a->tid, a->opcode, a->params);
    if (!a->got) PFAL_DBG_Fault(kFile, a->line);
    return a->got != nullptr;
  };
  (void)hw_wait(attempt, &t, 625, HW_WAIT_BOUND_US);
  // The result of the wait can be dropped because got stays null when every try failed.
  return t.got;
}
// A 16-byte random value sent as the PDU, the value kept in a buffer of its own
// (bytes 0-15) for the step that follows; null when no buffer came.
uint8_t* send_kept_random(LLM_LmRecord* conn, uint32_t line, uint8_t tid, uint8_t opcode, const uint8_t* mask) {
  // Both buffers are obtained before anything is generated or queued, so a shortage leaves nothing
  // half sent and the first buffer is given back.
  uint8_t* keep = alloc_retry(line, 0, tid, opcode, 16);
  if (!keep) return nullptr;
  uint8_t* pdu = alloc_retry(line, 0, tid, opcode, 16);
  if (!pdu) {
    BT_BufFree(keep);
    return nullptr;
  }
  LLM_SP_generateRandom(keep);
  // With a mask the peer gets random XOR mask while keep retains the plain random. For example, a
  // random byte 0x5A under mask byte 0x0F goes out as 0x55 and stays 0x5A in keep.
  if (mask) LLM_SP_xorBytes(pdu + 3, 16, keep, mask);
  else std::memcpy(pdu + 3, keep, 16);
  LLM_lmpQueue(conn, pdu);
  // The caller now owns keep and normally stores it in s.random_buffer; the PDU has gone to the
  // queue and is not touched again.
  return keep;
}

void start_timer(LLM_LmRecord* conn, uint8_t kind, uint32_t ms) {
  // Stopping first means a timer of this kind that still runs for the link is restarted with the
  // new period.
  LLM_timerStop(kind, handle_of(conn));
  LLM_timerStart(kind, handle_of(conn), ms, LLM_TIMER_MS, nullptr);
}
void stop_timer(LLM_LmRecord* conn, uint8_t kind) { LLM_timerStop(kind, handle_of(conn)); }

// The contents of random_buffer depend on the state: a kept PDU of the peer in states 1 and 3, the
// own IN_RAND in state 4, the E1 result in state 2, the own key random in state 5, the own AU_RAND
// in state 59 and the derived values in state 60. Whoever stores a new buffer frees the old one
// first. Calling this with no buffer held does nothing.
void free_random(LLM_LmProcState& s) {
  if (s.random_buffer) BT_BufFree(s.random_buffer);
  s.random_buffer = nullptr;
}
// The PIN goes through LLM_secFreeSecret, not plain BT_BufFree, so that its bytes are cleared
// before the buffer returns to the pool.
void free_pin(LLM_LmProcState& s) {
  LLM_secFreeSecret(s.held_pin);
  s.held_pin = nullptr;
}
void release(LLM_LmRecord* conn) { LLM_lmpReleaseHeld(conn); }
void log_level2(const char* text) {
  if (BT_DBG_LogMask() & BT_DBG_MASK_LEVELS) BT_DBG_LogText(2, text);
}

// fail s: reset, outcome 7 with s.
uint8_t fail(LLM_LmRecord* conn, uint8_t status) {
  LLM_secReset(conn);
  (void)LLM_cmEvent(conn, LLM_CM_PROC_FAILED, status);
  // The status travels through LLM_cmEvent. The 0 tells the caller that the event has been dealt
  // with, so "return fail(...)" does not lead to a second failure report further up.
  return 0;
}
// succeed: reset, outcome 6 when a new key was made (flag bit 1, cleared), else 5.
uint8_t succeed(LLM_LmRecord* conn) {
  LLM_LmProcState& s = conn->proc;
  // Read before the flag is cleared below, as it decides which outcome is reported after the
  // reset.
  const bool new_key = s.transaction_flags & 0x0002;
  s.transaction_flags = static_cast<uint16_t>(s.transaction_flags & ~0x0002);
  LLM_secReset(conn);
  (void)LLM_cmEvent(conn, new_key ? LLM_CM_PROC_NEW_KEY : LLM_CM_PROC_SUCCESS, 0);
  return 0;
}

// A Command Complete {status, BD_ADDR} of a host reply.
void complete_addr(uint16_t opcode, uint8_t status, const uint8_t* addr) {
  LLM_HCI_SendCommandCompleteAddr(7, opcode, status, addr);
}

void send_random(LLM_LmRecord* conn, uint8_t tid, uint8_t opcode, const uint8_t value[16]) {
  (void)LLM_lmpSendBytes(conn, tid, opcode, value, 16, 16);
}

// The claimant's answer to a legacy LMP_au_rand: E1 over the current key, the
// received AU_RAND and the local address; LMP_sres with the received id, reported
// when the peer acknowledges it.
uint8_t claimant(LLM_LmRecord* conn, const uint8_t* au_rand_pdu) {
  const uint8_t* rand = params16(au_rand_pdu);
  if (!rand) return LMP_ERR_INVALID_PARAMS;
  // E1 yields 16 bytes: the first 4 are the SRES that goes on air, the other 12 are the ACO.
  uint8_t e1[16];
  LLM_E1(LLM_secCurrentKey(conn), rand, local_addr(), e1);
  // On the temporary key (key_type 1) the stored ACO stays as the last authentication with the
  // link's own key left it.
  if (conn->proc.key_type != 1) std::memcpy(g_aco[handle_of(conn)], e1 + 4, 12);
  uint8_t* pdu = alloc_retry(591, LLM_LMP_FLAG_ACK, pdu_tid(au_rand_pdu), LMP_SRES, 4);
  if (!pdu) return LMP_ERR_NO_MEMORY;
  std::memcpy(pdu + 3, e1, 4);
  LLM_lmpQueue(conn, pdu);
  return 0;
}

// Starts pairing after a verifier's refusal and ends with outcome 7 on a refusal.
void pair_or_fail(LLM_LmRecord* conn, uint8_t status_if_ssp) {
  // Legacy pairing is the fallback only when Simple Pairing is not possible on this link;
  // otherwise the procedure ends with the caller's status.
  if (LLM_secSspPossible(conn)) {
    (void)fail(conn, status_if_ssp);
    return;
  }
  // Here the status comes from the pairing start itself, not from the refusal that led here.
  if (uint8_t st = LLM_secStartPairing(conn)) (void)fail(conn, st);
}

// The own key PDU into the random buffer, then timer 0x43 and state 5.
void key_exchange_start(LLM_LmRecord* conn) {
  LLM_LmProcState& s = conn->proc;
  // With a unit key LLM_secSendKeyPdu returns null, so the old buffer has to be freed explicitly
  // before the pointer is overwritten.
  free_random(s);
  s.random_buffer = LLM_secSendKeyPdu(conn, s.initiator_id);
  start_timer(conn, LLM_TK_SECURITY_SEQ, kLmpResponseMs);
  s.security_state = 5;
}

// A key PDU of the peer in state 5 (or the peer's key change in state 0): the own
// key PDU when not sent yet, the derived key, the after-key-exchange step.
uint8_t take_key_pdu(LLM_LmRecord* conn, uint8_t event, const uint8_t* pdu, bool send_own) {
  LLM_LmProcState& s = conn->proc;
  // The own key PDU must go out before the derivation: it is masked with the current key, which
  // LLM_secDeriveLinkKey overwrites. Sent afterwards, it would be masked with the new key and the
  // peer could not unmask it.
  if (send_own) {
    free_random(s);
    s.random_buffer = LLM_secSendKeyPdu(conn, s.initiator_id);
  }
  LLM_secDeriveLinkKey(conn, event, pdu, s.random_buffer);
  free_random(s);
  // Marks that a new key was made, which lets succeed() report LLM_CM_PROC_NEW_KEY once the
  // authentication that follows has passed.
  s.transaction_flags |= 0x0002;
  if (uint8_t st = LLM_secAfterKeyExchange(conn, s.initiator_id)) return fail(conn, st);
  return 0;
}

// --- States -------------------------------------------------------------------------------

// State 1: the host's Link Key Request reply.
uint8_t state_w4_link_key(LLM_LmRecord* conn, uint8_t event, uint8_t* buf) {
  LLM_LmProcState& s = conn->proc;
  const uint8_t* addr = conn->link->peer_addr;
  switch (event) {
    case LMP_PROCeHCI_VALID_LINK_KEY:
      stop_timer(conn, LLM_TK_HOST_RESPONSE);
      // The key came from the host, so the link runs on its own link key again; 1 would select the
      // piconet's master key and 2 marks an initialization key.
      s.key_type = 0;
      s.hold_back = 0;
      complete_addr(0x040B, 0, addr);
      // Bit 0x0080 means the host was asked on behalf of the peer, whose LMP_au_rand waits in
      // random_buffer. Without it the request served a local procedure.
      if (s.sec_requests & 0x0080) {
        if (LLM_SecureConnectionsBoth(conn)) {
          // The kept PDU is detached first because the responder step ends in sc_values, which
          // frees random_buffer and stores the derived values there. The PDU is then freed here,
          // exactly once.
          uint8_t* kept_pdu = s.random_buffer;
          s.random_buffer = nullptr;
          const uint8_t st = LLM_secResponderStep(conn, kept_pdu);
          if (kept_pdu) BT_BufFree(kept_pdu);
          release(conn);
          if (st) return fail(conn, st);
          return 0;
        }
        // The peer authenticates: answer its kept LMP_au_rand.
        (void)claimant(conn, s.random_buffer);
        s.sec_requests = static_cast<uint16_t>(s.sec_requests & ~0x0080);
        s.proc_kind = 0;
        LLM_secReset(conn);
        release(conn);
        return 0;
      }
      // The peer has already sent LMP_in_rand, so the own procedure gives way: the engine is reset
      // and the held PDUs are released instead of starting an authentication.
      if (LLM_secFindHeldPdu(conn, LMP_IN_RAND, 0)) {
        LLM_secReset(conn);
        release(conn);
        return 0;
      }
      release(conn);
      if (s.security_state != 1) return 0;  // a released PDU moved the engine on
      if (uint8_t st = LLM_secStartAuthentication(conn, s.initiator_id)) return fail(conn, st);
      return 0;
    case LMP_PROCeHCI_NO_LINK_KEY:
      stop_timer(conn, LLM_TK_HOST_RESPONSE);
      complete_addr(0x040C, 0, addr);
      if (s.sec_requests & 0x0080) {
        // The refusal takes its transaction id from the kept PDU, so it has to be sent before the
        // reset.
        if (s.random_buffer) LLM_lmpSendNotAccepted(conn, pdu_tid(s.random_buffer), LMP_AU_RAND, 0x06);
        s.sec_requests = static_cast<uint16_t>(s.sec_requests & ~0x0080);
        LLM_secReset(conn);
        release(conn);
        return 0;
      }
      s.hold_back = 0;
      if (LLM_secFindHeldPdu(conn, LMP_IN_RAND, 0)) {
        LLM_secReset(conn);
        release(conn);
        return 0;
      }
      // With no key and no pairing attempt of the peer waiting, the local side starts pairing
      // itself.
      if (uint8_t st = LLM_secStartPairing(conn)) return fail(conn, st);
      return 0;
    case LMP_PROCeHCI_HOST_RESPONSE_TO:
      s.hold_back = 0;
      // The timeout status depends on whose request was open: 0x06 when the peer's LMP_au_rand was
      // waiting and is refused with the same code, 0x10 when the local side wanted to
      // authenticate.
      if (s.sec_requests & 0x0080) {
        if (s.random_buffer) LLM_lmpSendNotAccepted(conn, pdu_tid(s.random_buffer), LMP_AU_RAND, 0x06);
        s.sec_requests = static_cast<uint16_t>(s.sec_requests & ~0x0080);
        LLM_secReset(conn);
        release(conn);
        (void)LLM_cmEvent(conn, LLM_CM_PROC_FAILED, 0x06);
        return 0;
      }
      LLM_secReset(conn);
      release(conn);
      (void)LLM_cmEvent(conn, LLM_CM_PROC_FAILED, 0x10);
      return 0;
    case LMP_PROCeLMP_AU_RAND:
      // key_type 3 is set by LLM_secNewLink and lasts until a key is set up; there is no key yet
      // to answer with, so the peer's request is refused while the host is still being asked.
      if (s.key_type == 3) LLM_lmpSendNotAccepted(conn, pdu_tid(buf), LMP_AU_RAND, 0x06);
      return 0;
    default: return LLM_PROC_NOT_ACCEPTED;
  }
}

// The peer's LMP_sres in state 2, compared with the expected SRES.
void sres_received(LLM_LmRecord* conn, const uint8_t* buf) {
  LLM_LmProcState& s = conn->proc;
  // LLM_secStartAuthentication has replaced the random in this buffer by the E1 result, so its
  // first 4 bytes are the SRES the peer must send.
  const bool match = std::memcmp(buf + 3, s.random_buffer, 4) == 0;
  // Flag 0x0004 marks the second half of a mutual authentication, after which nothing more is
  // awaited.
  const bool mutual = s.transaction_flags & 0x0004;
  const bool pairing = (s.transaction_flags & 0x0002) || s.proc_kind == 2;
  free_random(s);
  if (match) {
    s.transaction_flags = static_cast<uint16_t>(s.transaction_flags & ~0x0001);
    // In pairing, a match in the first half is not the end: state 6 waits for the peer to
    // authenticate this device. In other cases the procedure is complete.
    if (!mutual && pairing) s.security_state = 6;
    else (void)succeed(conn);
    return;
  }
  // A mismatch in the first half of a pairing is only remembered here. State 6 lets the peer's own
  // check run and fails the procedure on this flag afterwards. In the second half, or outside
  // pairing, the failure is reported at once.
  s.transaction_flags |= 0x0001;
  if (mutual || !pairing) {
    LLM_lmpBackoffFailure();
    // Cleared so that no later success on this link is reported as a new key.
    s.transaction_flags = static_cast<uint16_t>(s.transaction_flags & ~0x0002);
    (void)fail(conn, LMP_ERR_AUTH_FAILURE);
    return;
  }
  s.security_state = 6;
}

// State 2: the local LMP_au_rand waits for the peer's LMP_sres.
uint8_t state_w4_sres(LLM_LmRecord* conn, uint8_t event, uint8_t* buf) {
  LLM_LmProcState& s = conn->proc;
  switch (event) {
    case 0x0A: {
      // An LMP_sres has length 5, the opcode and 4 bytes; a shorter one must not reach the
      // compare.
      if (!buf || (buf[1] & 0x1F) < 5 || !s.random_buffer) return LLM_PROC_NOT_ACCEPTED;
      // A request deferred while the SRES was awaited runs once the step is over.
      uint8_t* deferred = s.deferred_pdu;
      const uint8_t deferred_event = s.deferred_event;
      // The deferred request is detached before the step runs, which may reset the engine. This
      // function then owns the PDU and frees it after replaying the event.
      s.deferred_pdu = nullptr;
      s.deferred_event = 0;
      sres_received(conn, buf);
      if (deferred) {
        (void)LLM_lmpProcEvent(conn, deferred_event, deferred);
        BT_BufFree(deferred);
      }
      return 0;
    }
    case 0x09: {
      // The refusal holds its own opcode, the refused opcode and the reason, hence length 3 and
      // the reason in byte 4.
      const uint8_t reason = buf && (buf[1] & 0x1F) >= 3 ? buf[4] : uint8_t{LMP_ERR_UNSPECIFIED};
      // On a collision the authentication is sent again under the same id. random_buffer is left
      // in place because LLM_secStartAuthentication reuses it and fills it with a new random.
      if (reason == LMP_ERR_COLLISION) {
        if (uint8_t st = LLM_secStartAuthentication(conn, s.initiator_id)) return fail(conn, st);
        return 0;
      }
      free_random(s);
      pair_or_fail(conn, reason);
      return 0;
    }
    case LMP_PROCeLMP_AU_RAND:
      if (pdu_tid(buf) == s.initiator_id) s.transaction_flags |= 0x0004;
      return 0;
    case LMP_PROCeHCI_HOST_RESPONSE_TO: return fail(conn, 0x10);
    default: return LLM_PROC_NOT_ACCEPTED;
  }
}

// State 3: the host's PIN Code Request reply.
uint8_t state_w4_pin(LLM_LmRecord* conn, uint8_t event, uint8_t* buf, bool* kept) {
  LLM_LmProcState& s = conn->proc;
  // True when the peer started the pairing; random_buffer then holds a copy of its LMP_in_rand.
  const bool responder = s.initiator_id != local_tid(conn);
  const uint8_t* addr = conn->link->peer_addr;
  switch (event) {
    case LMP_PROCeHCI_PIN_RESPONSE: {
      complete_addr(0x040D, 0, addr);
      free_pin(s);
      // The engine takes over the host's buffer as the held PIN. Setting *kept tells the caller
      // not to free it; free_pin or LLM_secInitKey releases it later.
      s.held_pin = buf;
      *kept = true;
      stop_timer(conn, LLM_TK_HOST_RESPONSE);
      s.hold_back = 0;
      if (responder) {
        const uint8_t* in_rand = params16(s.random_buffer);
        if (!in_rand) return fail(conn, LMP_ERR_UNSPECIFIED);
        // The peer started the pairing, so this device is the claimant and the initialization key
        // is built over the local address.
        LLM_secInitKey(conn, in_rand, true);
        // Must come before free_random, since the transaction id is read from the kept PDU.
        LLM_lmpSendAccepted(conn, pdu_tid(s.random_buffer), LMP_IN_RAND);
        free_random(s);
        start_timer(conn, LLM_TK_SECURITY_SEQ, kLmpResponseMs);
        s.security_state = 5;
        release(conn);
        return 0;
      }
      // The peer's LMP_in_rand arrived while the host was being asked. The PIN just received is
      // dropped and the released PDU starts the peer's pairing instead.
      if (LLM_secFindHeldPdu(conn, LMP_IN_RAND, 0)) {
        free_pin(s);
        LLM_secReset(conn);
        release(conn);
        return 0;
      }
      free_random(s);
      if (uint8_t st = LLM_secSendInRand(conn, s.initiator_id)) return fail(conn, st);
      // Set only after the LMP_in_rand went out; the PIN stays held until state 4 learns which
      // side is the claimant.
      s.transaction_flags |= 0x0002;
      s.security_state = 4;
      release(conn);
      return 0;
    }
    case LMP_PROCeHCI_NO_PIN:
      stop_timer(conn, LLM_TK_HOST_RESPONSE);
      complete_addr(0x040E, 0, addr);
      s.hold_back = 0;
      // Refuses the peer's kept LMP_in_rand before fail() resets the engine. With a local pairing
      // there is no peer request to answer.
      if (responder && s.random_buffer) LLM_lmpSendNotAccepted(conn, pdu_tid(s.random_buffer), LMP_IN_RAND, 0x18);
      (void)fail(conn, 0x18);
      release(conn);
      return 0;
    case LMP_PROCeHCI_HOST_RESPONSE_TO:
      s.hold_back = 0;
      if (responder && s.random_buffer) LLM_lmpSendNotAccepted(conn, pdu_tid(s.random_buffer), LMP_IN_RAND, 0x06);
      (void)fail(conn, 0x06);
      release(conn);
      return 0;
    case LMP_PROCeLMP_AU_RAND:
      if (s.key_type == 3) LLM_lmpSendNotAccepted(conn, pdu_tid(buf), LMP_AU_RAND, 0x06);
      return 0;
    default: return LLM_PROC_NOT_ACCEPTED;
  }
}

// State 4: the own LMP_in_rand waits for its answer.
uint8_t state_w4_init_key_resp(LLM_LmRecord* conn, uint8_t event, uint8_t* buf) {
  LLM_LmProcState& s = conn->proc;
  switch (event) {
    case 0x05: {
      if (!s.random_buffer) return LLM_PROC_NOT_ACCEPTED;
      uint8_t in_rand[16];
      // The random is copied to the stack because random_buffer is about to be freed and reused
      // for the own key random.
      std::memcpy(in_rand, s.random_buffer, 16);
      free_random(s);
      // The peer accepted the own LMP_in_rand and is therefore the claimant, so the key is built
      // over its address.
      LLM_secInitKey(conn, in_rand, false);
      // The side that started the exchange sends its key PDU first. Otherwise the buffer stays
      // empty and state 5 sends the own key when the peer's arrives.
      if (pdu_tid(buf) == local_tid(conn)) s.random_buffer = LLM_secSendKeyPdu(conn, s.initiator_id);
      start_timer(conn, LLM_TK_SECURITY_SEQ, kLmpResponseMs);
      s.security_state = 5;
      return 0;
    }
    case LMP_PROCeLMP_IN_RAND: {
      const uint8_t tid = pdu_tid(buf);
      const uint8_t* peer_rand = params16(buf);
      if (!peer_rand) return LLM_PROC_NOT_ACCEPTED;
      if (tid == local_tid(conn)) {
        // The peer answered the own LMP_in_rand with its own: the local device is claimant.
        if (LLM_hciSettings.pin_type == 1 && LLM_secConfig.fixed_pin_length) {
          // Both sides would be using a fixed PIN here: the peer answered the own LMP_in_rand with
          // one of its own, and neither can become claimant.
          LLM_lmpSendNotAccepted(conn, tid, LMP_IN_RAND, 0x18);
          return fail(conn, 0x18);
        }
        free_random(s);
        LLM_secInitKey(conn, peer_rand, true);
        LLM_lmpSendAccepted(conn, tid, LMP_IN_RAND);
        // The key PDU is masked with the current key, so LLM_secInitKey has to run before it.
        s.random_buffer = LLM_secSendKeyPdu(conn, s.initiator_id);
        start_timer(conn, LLM_TK_SECURITY_SEQ, kLmpResponseMs);
        s.security_state = 5;
        return 0;
      }
      // Crossed requests: the master keeps its own, the slave answers the master's.
      if (!slave(conn)) {
        LLM_lmpSendNotAccepted(conn, tid, LMP_IN_RAND, LMP_ERR_COLLISION);
        return 0;
      }
      // The slave drops its own random and continues under the master's transaction id. A PIN the
      // host gave in state 3 is still held, so LLM_secPeerPairing need not ask again.
      free_random(s);
      s.initiator_id = tid;
      if (uint8_t st = LLM_secPeerPairing(conn, buf)) return fail(conn, st);
      return 0;
    }
    case 0x06: return fail(conn, buf && (buf[1] & 0x1F) >= 3 ? buf[4] : uint8_t{LMP_ERR_UNSPECIFIED});
    case LMP_PROCeLMP_AU_RAND:
      if (s.key_type == 3) LLM_lmpSendNotAccepted(conn, pdu_tid(buf), LMP_AU_RAND, 0x06);
      return 0;
    default: return LLM_PROC_NOT_ACCEPTED;
  }
}

// State 5: the key PDUs being exchanged.
uint8_t state_w4_new_key(LLM_LmRecord* conn, uint8_t event, uint8_t* buf) {
  LLM_LmProcState& s = conn->proc;
  switch (event) {
    case LMP_PROCeLMP_UNIT_KEY:
    case LMP_PROCeLMP_COMB_KEY: {
      if (!params16(buf)) return LLM_PROC_NOT_ACCEPTED;
      const uint8_t tid = pdu_tid(buf);
      const uint8_t opcode = event == LMP_PROCeLMP_COMB_KEY ? LMP_COMB_KEY : LMP_UNIT_KEY;
      // A key PDU under the running transaction id belongs to this exchange. With option bit 0 set
      // the id is not checked.
      if (tid == s.initiator_id || (LLM_secConfig.options & 1)) {
        stop_timer(conn, LLM_TK_SECURITY_SEQ);
        LLM_timerStop(LLM_TK_LMP_UNTYPED, handle_of(conn));
        // The own key PDU is still due only when the peer started the exchange; the local
        // initiator sent it on entering state 5.
        return take_key_pdu(conn, event, buf, local_tid(conn) != s.initiator_id);
      }
      // Crossed exchanges are settled by id: 1 belongs to a transaction of the slave, so the
      // master refuses it and keeps its own. Id 0 is the master's, and the slave adopts it below
      // and sends its key again under that id.
      if (tid == 1) {
        LLM_lmpSendNotAccepted(conn, tid, opcode, LMP_ERR_COLLISION);
        return LMP_ERR_COLLISION;
      }
      stop_timer(conn, LLM_TK_SECURITY_SEQ);
      s.initiator_id = tid;
      return take_key_pdu(conn, event, buf, true);
    }
    case LMP_PROCeSECURITY_SEQ_TIMER:
      s.transaction_flags = static_cast<uint16_t>(s.transaction_flags & ~0x0002);
      return fail(conn, LMP_ERR_UNSPECIFIED);
    case 0x36:
    case 0x37: {
      stop_timer(conn, LLM_TK_SECURITY_SEQ);
      const uint8_t reason = buf && (buf[1] & 0x1F) >= 3 ? buf[4] : 0;
      // A collision is reported as 0x0C and any other reason as 0x11; a refusal too short to carry
      // a reason counts as 0 and so gives 0x11.
      const uint8_t status = reason == LMP_ERR_COLLISION ? 0x0C : 0x11;
      const bool pairing = s.key_type == 2;
      s.transaction_flags = static_cast<uint16_t>(s.transaction_flags & ~0x0002);
      LLM_secReset(conn);
      // A refused pairing or key change ends the host's request with the status
      // (the old key stays in the link record).
      (void)pairing;
      (void)LLM_cmEvent(conn, LLM_CM_PROC_FAILED, status);
      return 0;
    }
    default: return LLM_PROC_NOT_ACCEPTED;
  }
}

// State 6: waiting for the peer to authenticate the local device.
uint8_t state_w4_mutual(LLM_LmRecord* conn, uint8_t event, uint8_t* buf) {
  LLM_LmProcState& s = conn->proc;
  switch (event) {
    case LMP_PROCeLMP_AU_RAND: {
      const uint8_t tid = pdu_tid(buf);
      // Applies only when the peer is the initiator. If the local device started the pairing, the
      // end is marked by LMP_PROCeLMP_SRES_TX_NOTIFY instead.
      if (tid != s.initiator_id || tid == local_tid(conn)) return 0;
      // Marks the second half, so that the LMP_sres which answers the next challenge ends the
      // procedure in sres_received instead of returning to state 6.
      s.transaction_flags |= 0x0004;
      if (LLM_SecureConnectionsBoth(conn)) {
        if (s.random_buffer) log_level2("LMP_PROCsPAIRING_W4_MUTUAL_AUTH_REQ: MEM ERROR");
        free_random(s);
        if (uint8_t st = LLM_secResponderStep(conn, buf)) return fail(conn, st);
        return 0;
      }
      if (uint8_t st = LLM_secStartAuthentication(conn, tid)) return fail(conn, st);
      return 0;
    }
    case LMP_PROCeLMP_SRES_TX_NOTIFY: {
      const uint8_t tid = pdu_tid(buf);
      // Applies only when this device started the pairing: its answer to the peer's challenge is
      // the last message of the exchange.
      if (tid != s.initiator_id || tid != local_tid(conn)) return 0;
      // The peer's SRES was wrong in the first half; the failure held back since then is reported
      // now.
      if (s.transaction_flags & 0x0001) {
        LLM_lmpBackoffFailure();
        s.transaction_flags = static_cast<uint16_t>(s.transaction_flags & ~0x0002);
        return fail(conn, LMP_ERR_AUTH_FAILURE);
      }
      return succeed(conn);
    }
    case LMP_PROCeSECURITY_SEQ_TIMER: return fail(conn, LMP_ERR_RESPONSE_TIMEOUT);
    default: return LLM_PROC_NOT_ACCEPTED;
  }
}

// --- Secure Connections authentication ----------------------------------------------------

constexpr uint32_t kScAuthMs = 30100;
// In 59 the own LMP_au_rand is out and the peer's is awaited; in 60 both randoms are known and the
// peer's LMP_sres is awaited.
constexpr uint8_t kScWaitAuRand = 59, kScWaitSres = 60;

// The 4 SRES bytes travel in clear and may be shown.
void log_sres(const char* label, const uint8_t* sres) {
  if (!(BT_DBG_LogMask() & BT_DBG_MASK_LEVELS)) return;
  static const char kHex[] = "0123456789abcdef";
  // Room for a label of at most 23 characters, 8 hex digits and the terminating zero. The labels
  // in use have 9 characters, which makes 18 bytes.
  char line[32];
  size_t n = std::strlen(label);
  std::memcpy(line, label, n);
  for (int i = 0; i < 4; ++i) {
    line[n++] = kHex[sres[i] >> 4];
    line[n++] = kHex[sres[i] & 15];
  }
  line[n] = 0;
  BT_DBG_LogText(2, line);
}

// The h5 values of the link key and both AU_RANDs (master's first) into a buffer:
// ACO in bytes 0-7, the slave's SRES in 8-11, the master's in 12-15. A slave sends
// its LMP_sres at once. Timer 0x43, state 60.
void sc_values(LLM_LmRecord* conn, const uint8_t own_rand[16], const uint8_t peer_rand[16], uint8_t tid) {
  LLM_LmProcState& s = conn->proc;
  const bool is_slave = slave(conn);
  // Addresses and randoms are ordered by role, not by which side is local, so both devices feed
  // the same input and get the same 16 bytes.
  const uint8_t* master = is_slave ? conn->link->peer_addr : local_addr();
  const uint8_t* slv = is_slave ? local_addr() : conn->link->peer_addr;
  uint8_t values[16];
  LLM_scAuthValues(LLM_secCurrentKey(conn), master, is_slave ? peer_rand : own_rand, slv,
                   is_slave ? own_rand : peer_rand, values);
  free_random(s);
  s.random_buffer = alloc_retry(505, 0, tid, LMP_SRES, 4);
  if (s.random_buffer) std::memcpy(s.random_buffer, values, 16);
  std::memset(values, 0, sizeof values);
  // The slave answers first. The master sends its own LMP_sres in sc_sres, after the slave's has
  // come in.
  if (is_slave && s.random_buffer) {
    if (uint8_t* pdu = alloc_retry(591, LLM_LMP_FLAG_ACK, tid, LMP_SRES, 4)) {
      std::memcpy(pdu + 3, s.random_buffer + 8, 4);
      LLM_lmpQueue(conn, pdu);
    }
  }
  start_timer(conn, LLM_TK_SECURITY_SEQ, kScAuthMs);
  s.initiator_id = tid;
  s.security_state = kScWaitSres;
}

// The peer's LMP_au_rand while the own waits (state 59): the values and state 60.
uint8_t sc_initiator(LLM_LmRecord* conn, const uint8_t* au_rand) {
  LLM_LmProcState& s = conn->proc;
  const uint8_t* peer_rand = params16(au_rand);
  if (!peer_rand || !s.random_buffer) return LLM_PROC_NOT_ACCEPTED;
  stop_timer(conn, LLM_TK_SECURITY_SEQ);
  uint8_t own[16];
  // Copied out because sc_values frees random_buffer before it stores the derived values.
  std::memcpy(own, s.random_buffer, 16);
  sc_values(conn, own, peer_rand, s.initiator_id);
  s.transaction_flags |= 0x0004;
  return 0;
}

void sc_not_accepted(LLM_LmRecord* conn, uint8_t status) {
  LLM_LmProcState& s = conn->proc;
  free_random(s);
  stop_timer(conn, LLM_TK_SECURITY_SEQ);
  pair_or_fail(conn, status);
}

// The peer's LMP_sres in state 60.
void sc_sres(LLM_LmRecord* conn, const uint8_t* pdu) {
  LLM_LmProcState& s = conn->proc;
  stop_timer(conn, LLM_TK_SECURITY_SEQ);
  // The flag assumes a failure and is taken back below only when the 4 bytes agree.
  s.transaction_flags |= 0x0001;
  const uint8_t* v = s.random_buffer;
  const bool is_slave = slave(conn);
  if (!is_slave) {
    if (uint8_t* out = alloc_retry(591, LLM_LMP_FLAG_ACK, pdu_tid(pdu), LMP_SRES, 4)) {
      std::memcpy(out + 3, v + 12, 4);
      LLM_lmpQueue(conn, out);
    }
  }
  // With the slave's SRES in bytes 8-11 and the master's in 12-15, a slave expects bytes 12-15
  // from its peer and a master expects bytes 8-11.
  const uint8_t* expected = is_slave ? v + 12 : v + 8;
  const uint8_t* own = is_slave ? v + 8 : v + 12;
  if (std::memcmp(pdu + 3, expected, 4) == 0) s.transaction_flags = static_cast<uint16_t>(s.transaction_flags & ~1);
  log_sres("SRES_L:  ", own);
  log_sres("SRES_R:  ", pdu + 3);
  uint8_t* deferred = s.deferred_pdu;
  const uint8_t deferred_event = s.deferred_event;
  // Detached before the outcome is reported, as in state 2, so the replay at the end works on a
  // PDU that this function owns.
  s.deferred_pdu = nullptr;
  s.deferred_event = 0;
  if (!(s.transaction_flags & 0x0001)) {
    log_level2("Authentication: SRES MATCH");
    // The Secure Connections ACO has 8 bytes, so the last 4 of the 12-byte entry stay zero. The
    // copy comes before succeed(), because v points into the engine's own buffer and succeed()
    // resets the engine.
    std::memset(g_aco[handle_of(conn)], 0, 12);
    std::memcpy(g_aco[handle_of(conn)], v, 8);
    (void)succeed(conn);
  } else {
    log_level2("Authentication: SRES MATCH FAILED");
    LLM_lmpBackoffFailure();
    s.transaction_flags = static_cast<uint16_t>(s.transaction_flags & ~0x0002);
    (void)fail(conn, LMP_ERR_AUTH_FAILURE);
  }
  if (deferred) {
    (void)LLM_lmpProcEvent(conn, deferred_event, deferred);
    BT_BufFree(deferred);
  }
}

uint8_t state_sc(LLM_LmRecord* conn, uint8_t event, uint8_t* buf) {
  LLM_LmProcState& s = conn->proc;
  const bool w4_sres = s.security_state == kScWaitSres;
  switch (event) {
    case LMP_PROCeLMP_AU_RAND:
      if (w4_sres) break;
      // The peer's random under the same transaction id answers the own LMP_au_rand. Under the
      // other id it is a request of the peer's own.
      if (pdu_tid(buf) == s.initiator_id) return sc_initiator(conn, buf);
      if (!slave(conn)) LLM_lmpSendNotAccepted(conn, pdu_tid(buf), LMP_AU_RAND, LMP_ERR_COLLISION);
      stop_timer(conn, LLM_TK_SECURITY_SEQ);
      free_random(s);
      if (uint8_t st = LLM_secResponderStep(conn, buf)) return fail(conn, st);
      return 0;
    case 0x0A:
      if (!w4_sres) break;
      if (!buf || (buf[1] & 0x1F) < 5 || !s.random_buffer || pdu_tid(buf) != s.initiator_id)
        return LLM_PROC_NOT_ACCEPTED;
      sc_sres(conn, buf);
      return 0;
    case 0x09: {
      const uint8_t reason = buf && (buf[1] & 0x1F) >= 3 ? buf[4] : uint8_t{LMP_ERR_UNSPECIFIED};
      if (reason == LMP_ERR_COLLISION) {
        free_random(s);
        // After a collision the authentication starts over under the local id, with a fresh buffer
        // and a fresh random.
        if (uint8_t st = LLM_secStartAuthentication(conn, local_tid(conn))) return fail(conn, st);
        return 0;
      }
      sc_not_accepted(conn, reason);
      return 0;
    }
    // A missing answer is handled like a refusal and may therefore lead to pairing.
    case LMP_PROCeSECURITY_SEQ_TIMER: sc_not_accepted(conn, LMP_ERR_RESPONSE_TIMEOUT); return 0;
    default: break;
  }
  if (w4_sres) log_level2("INVALID EVENT: SECURITY - LMP_PROCsAUTHEN_SECURE_W4_SRES");
  return LLM_PROC_NOT_ACCEPTED;
}

}  // namespace

// --- Keys ------------------------------------------------------------------------------------

uint8_t* LLM_secCurrentKey(LLM_LmRecord* conn) {
  // On the temporary key the piconet's master key stands for the link key.
  if (conn->proc.key_type == 1)
    if (uint8_t* master = LLM_secMasterKey(conn->link)) return master;
  // The pointer is writable, and LLM_secDeriveLinkKey stores the new key through it. The link key
  // also serves when no master key is found for the link.
  return conn->link->link_key;
}

void LLM_secFreeSecret(uint8_t* buf) {
  if (!buf) return;
  // The size comes from the pool named in the buffer's header, so buf must be the pointer the pool
  // gave out. The whole payload is cleared, not just the part in use.
  if (const BT_BufPool* pool = BT_BufHeader(buf)->owner) std::memset(buf, 0, pool->payload_size);
  BT_BufFree(buf);
}

const uint8_t* LLM_secAco(const LLM_LinkRecord* link) {
  // An unknown link yields this fixed zero block, so callers never get null.
  static const uint8_t kNone[12] = {};
  return link && link->link_index < LLM_LINK_COUNT ? g_aco[link->link_index] : kNone;
}

void LLM_secNewLink(LLM_LmRecord* conn) {
  // 3 means no key is set up yet. Encryption record and ACO are cleared too, because a link index
  // is reused and would otherwise show values of the previous link.
  conn->proc.key_type = 3;
  if (LLM_EncRecord* e = LLM_secEncRecord(conn->link)) *e = LLM_EncRecord{};
  if (conn->link && conn->link->link_index < LLM_LINK_COUNT) std::memset(g_aco[conn->link->link_index], 0, 12);
}

bool LLM_SecureConnectionsBoth(const LLM_LmRecord* conn) {
  const LLM_LmProcState& s = conn->proc;
  uint8_t page2[8];
  LLM_getLocalFeaturePage(2, page2);
  const uint8_t* local = LLM_getLocalFeatures();
  // All six conditions must hold, otherwise the legacy exchange is used. The mask needs both bits:
  // a local byte 0x1A passes since 0x1A & 0x18 is 0x18, while 0x08 does not.
  return (local[6] & 0x18) == 0x18 && LLM_HCI_HostSecureConnections() && (s.remote_page2[1] & 1) &&
         (page2[1] & 1) && (s.link_flags & 0x2000) && LLM_secSspPossible(conn);
}

bool LLM_secSspPossible(const LLM_LmRecord* conn) {
  const LLM_LmProcState& s = conn->proc;
  // Event 0x31 is what LLM_secStartPairing sends to the host, so Simple Pairing is ruled out when
  // the host has not enabled it.
  return LLM_hciSettings.ssp_mode == 1 && LLM_HCI_EventEnabled(0x31) && (s.remote_features[6] & 0x08) &&
         (s.link_flags & 0x1000);
}

void LLM_secInitKey(LLM_LmRecord* conn, const uint8_t in_rand[16], bool local_claimant) {
  LLM_LmProcState& s = conn->proc;
  // Marks the link key slot as holding an initialization key, good for masking the key exchange
  // until LLM_secDeriveLinkKey replaces it.
  s.key_type = 2;
  const uint8_t* pin = nullptr;
  uint32_t pin_len = 0;
  // A configured fixed PIN takes precedence over one the host has supplied.
  if (LLM_hciSettings.pin_type == 1 && LLM_secConfig.fixed_pin_length) {
    pin = LLM_secConfig.fixed_pin;
    pin_len = LLM_secConfig.fixed_pin_length;
  } else if (s.held_pin) {
    // The held PIN is the host's command: 3 header bytes, 6 address bytes, the length at offset 9
    // and the PIN from offset 10.
    pin_len = s.held_pin[3 + 6];
    pin = s.held_pin + 3 + 7;
  }
  static const uint8_t kEmpty[16] = {};
  // The length is capped at 16, the most a PIN can have. The address must be the claimant's at
  // both ends, or the two sides compute different keys.
  LLM_E22(pin ? pin : kEmpty, in_rand, pin_len > 16 ? 16 : pin_len,
          local_claimant ? local_addr() : conn->link->peer_addr, conn->link->link_key);
  free_pin(s);
}

uint8_t LLM_secSendInRand(LLM_LmRecord* conn, uint8_t tid) {
  LLM_LmProcState& s = conn->proc;
  // While the back-off after failed authentications runs, no new attempt is sent and the caller
  // reports the refusal.
  if (LLM_lmpBackoffActive()) return LMP_ERR_REPEATED_ATTEMPTS;
  uint8_t* b = send_kept_random(conn, 740, tid, LMP_IN_RAND, nullptr);
  if (!b) return LMP_ERR_NO_MEMORY;
  // The old buffer is freed only once the new one exists, so running out of buffers leaves the
  // state as it was.
  free_random(s);
  s.random_buffer = b;
  return 0;
}

uint8_t* LLM_secSendKeyPdu(LLM_LmRecord* conn, uint8_t tid) {
  LLM_LmProcState& s = conn->proc;
  if (LLM_secConfig.key_preference == 1) {
    // Returns the plain random, which LLM_secDeriveLinkKey later needs for its own half of the
    // combination key; on air it is masked with the current key.
    uint8_t* b = send_kept_random(conn, 514, tid, LMP_COMB_KEY, LLM_secCurrentKey(conn));
    if (!b) return nullptr;
    // Either flag marks a change of an existing key rather than a new pairing, and is reported as
    // type 6 in Simple Pairing mode.
    const bool change = (s.sec_requests & 0x0100) || (s.transaction_flags & 0x0100);
    s.hci_key_type = LLM_hciSettings.ssp_mode == 1 && change ? 6 : 0;
    return b;
  }
  uint8_t c[16];
  // A unit key is fixed, so nothing has to be kept for the derivation and null is returned.
  LLM_SP_xorBytes(c, 16, LLM_secConfig.unit_key, LLM_secCurrentKey(conn));
  send_random(conn, tid, LMP_UNIT_KEY, c);
  s.hci_key_type = 1;
  return nullptr;
}

void LLM_secDeriveLinkKey(LLM_LmRecord* conn, uint8_t event, const uint8_t* pdu, const uint8_t* lk_rand) {
  LLM_LmProcState& s = conn->proc;
  const uint8_t* received = params16(pdu);
  if (!received) return;
  // Fetched before key_type becomes 0, because LLM_secCurrentKey chooses the key by that field.
  uint8_t* key = LLM_secCurrentKey(conn);
  s.key_type = 0;
  const bool combination = LLM_secConfig.key_preference == 1;
  if (event == LMP_PROCeLMP_COMB_KEY) {
    if (!combination || !lk_rand) {
      std::memcpy(key, LLM_secConfig.unit_key, 16);
      s.hci_key_type = 1;
      return;
    }
    uint8_t local_k[16], peer_rand[16], peer_k[16];
    LLM_E21(lk_rand, local_addr(), local_k);
    // The peer sent its random XOR the current key, and XOR with the same key restores it. This
    // must happen before the key is overwritten below.
    LLM_SP_xorBytes(peer_rand, 16, received, key);
    LLM_E21(peer_rand, conn->link->peer_addr, peer_k);
    // Each half is E21 of one side's random and address. XOR does not depend on order, so both
    // devices arrive at the same key although each computes its own half first.
    LLM_SP_xorBytes(key, 16, local_k, peer_k);
    const bool change = (s.sec_requests & 0x0100) || (s.transaction_flags & 0x0100);
    s.hci_key_type = LLM_hciSettings.ssp_mode == 1 && change ? 6 : 0;
    return;
  }
  // The peer sent its unit key masked with the current key. It becomes the link key when this side
  // is the slave or prefers combination keys; a master that prefers its own unit key keeps that
  // one.
  if (slave(conn) || combination) {
    LLM_SP_xorBytes(key, 16, key, received);
    s.hci_key_type = 2;
  } else {
    std::memcpy(key, LLM_secConfig.unit_key, 16);
    s.hci_key_type = 1;
  }
}

// --- Steps of the engine ---------------------------------------------------------------------

uint8_t LLM_secStartAuthentication(LLM_LmRecord* conn, uint8_t tid) {
  LLM_LmProcState& s = conn->proc;
  // During the back-off nothing is sent. A refusal as the peer would send it is built and
  // dispatched locally, with the refused opcode in byte 3 and the reason in byte 4, so it takes
  // the usual path for refusals.
  if (LLM_lmpBackoffActive()) {
    if (uint8_t* pdu = LLM_lmpAlloc(0, tid, LMP_NOT_ACCEPTED, 2)) {
      pdu[0] = handle_of(conn);
      pdu[3] = LMP_AU_RAND;
      pdu[4] = LMP_ERR_REPEATED_ATTEMPTS;
      LLM_lmpDispatch(conn, pdu);
    }
    LLM_secReset(conn);
    return 0;
  }
  // The first buffer is tried once: without one the step gives up.
  uint8_t* pdu = LLM_lmpAlloc(0, tid, LMP_AU_RAND, 16);
  if (!pdu) {
    PFAL_DBG_Fault(kFile, 505);
    LLM_secReset(conn);
    return 0;
  }
  // A buffer left from a collided attempt is reused, and its contents are overwritten by the new
  // random.
  if (!s.random_buffer) s.random_buffer = alloc_retry(505, 0, tid, LMP_AU_RAND, 16);
  if (!s.random_buffer) {
    BT_BufFree(pdu);
    LLM_secReset(conn);
    return 0;
  }
  uint8_t* r = s.random_buffer;
  LLM_SP_generateRandom(r);
  std::memcpy(pdu + 3, r, 16);
  LLM_lmpQueue(conn, pdu);
  s.initiator_id = tid;
  if (LLM_SecureConnectionsBoth(conn)) {
    // The plain random stays in the buffer, since the values can be derived only when the peer's
    // random has arrived in sc_initiator.
    start_timer(conn, LLM_TK_SECURITY_SEQ, kScAuthMs);
    s.security_state = kScWaitAuRand;
    return 0;
  }
  uint8_t e1[16];
  // The peer is the claimant, so E1 runs over its address. The result replaces the random, because
  // from now on only the expected SRES is needed.
  LLM_E1(LLM_secCurrentKey(conn), r, conn->link->peer_addr, e1);
  std::memcpy(r, e1, 16);
  if (s.key_type != 1) std::memcpy(g_aco[handle_of(conn)], e1 + 4, 12);
  s.security_state = 2;
  return 0;
}

uint8_t LLM_secVerifierStep(LLM_LmRecord* conn) { return LLM_secStartAuthentication(conn, conn->proc.initiator_id); }

uint8_t LLM_secClaimantStep(LLM_LmRecord* conn, uint8_t* au_rand) { return claimant(conn, au_rand); }

uint8_t LLM_secResponderStep(LLM_LmRecord* conn, const uint8_t* au_rand) {
  const uint8_t* peer = params16(au_rand);
  if (!peer) return LMP_ERR_INVALID_PARAMS;
  uint8_t peer_rand[16];
  // Taken off the PDU first, because sc_values frees random_buffer and the input should not depend
  // on whose buffer it came in.
  std::memcpy(peer_rand, peer, 16);
  const uint8_t tid = pdu_tid(au_rand);
  uint8_t* pdu = alloc_retry(514, 0, tid, LMP_AU_RAND, 16);
  if (!pdu) return LMP_ERR_NO_MEMORY;
  uint8_t own[16];
  LLM_SP_generateRandom(own);
  std::memcpy(pdu + 3, own, 16);
  LLM_lmpQueue(conn, pdu);
  sc_values(conn, own, peer_rand, tid);
  return 0;
}

uint8_t LLM_secStartPairing(LLM_LmRecord* conn) {
  LLM_LmProcState& s = conn->proc;
  // Three ways are tried in order: Simple Pairing, legacy pairing with a PIN, and a refusal when
  // the host has neither request event enabled.
  if (LLM_secSspPossible(conn)) {
    auto* ctx = LLM_connDbAllocZeroed(kSspContextBytes);
    if (!ctx) {
      LLM_secReset(conn);
      release(conn);
      return LMP_ERR_NO_MEMORY;
    }
    s.ssp_context = ctx;
    LLM_sspInitiatorStarted(conn);
    // Keeps the host's pairing open; LLM_secEndHostRequests reports Simple Pairing Complete if the
    // link ends while this bit is set.
    s.sec_requests |= 0x2000;
    s.hold_back = 1;
    LLM_HCI_sendAddrEvent(0x31, conn->link->peer_addr);
    start_timer(conn, LLM_TK_HOST_RESPONSE, kHostResponseMs);
    s.security_state = 43;
    return 0;
  }
  if (LLM_HCI_EventEnabled(0x16)) {
    s.initiator_id = local_tid(conn);
    // With a fixed PIN the host is not asked, so the step goes straight to state 4 instead of
    // waiting in state 3.
    if (LLM_hciSettings.pin_type == 1 && LLM_secConfig.fixed_pin_length) {
      if (uint8_t st = LLM_secSendInRand(conn, s.initiator_id)) return st;
      s.transaction_flags |= 0x0002;
      s.security_state = 4;
      release(conn);
      return 0;
    }
    LLM_HCI_sendAddrEvent(0x16, conn->link->peer_addr);
    start_timer(conn, LLM_TK_HOST_RESPONSE, kHostResponseMs);
    s.hold_back = 1;
    s.security_state = 3;
    return 0;
  }
  LLM_secReset(conn);
  release(conn);
  // The engine is already reset here, yet callers pass this status to fail(), so LLM_secReset has
  // to tolerate a second call.
  return 0x18;
}

uint8_t LLM_secPeerPairing(LLM_LmRecord* conn, uint8_t* in_rand) {
  LLM_LmProcState& s = conn->proc;
  const uint8_t tid = pdu_tid(in_rand);
  const uint8_t* value = params16(in_rand);
  if (!value) return LMP_ERR_INVALID_PARAMS;
  s.initiator_id = tid;
  s.transaction_flags |= 0x0002;
  if (LLM_hciSettings.pin_type == 1 && LLM_secConfig.fixed_pin_length) {
    // The own LMP_in_rand answers the peer's.
    if (uint8_t st = LLM_secSendInRand(conn, tid)) return st;
    s.security_state = 4;
    return 0;
  }
  // A PIN is still held when the own pairing crossed with the master's, so the key can be made at
  // once without asking the host again.
  if (s.held_pin) {
    LLM_secInitKey(conn, value, true);
    LLM_lmpSendAccepted(conn, tid, LMP_IN_RAND);
    start_timer(conn, LLM_TK_SECURITY_SEQ, kLmpResponseMs);
    s.security_state = 5;
    release(conn);
    return 0;
  }
  // Keep the PDU (a copy in a buffer of the engine's own) while the host is asked.
  uint8_t* copy = BT_BufGet(&BT_StaticPools[BT_POOL_PDU]);
  if (!copy) return LMP_ERR_NO_MEMORY;
  // Copies 19 bytes: the 2 header bytes, the opcode and the 16-byte random. State 3 can then read
  // both the random and the transaction id from the copy.
  std::memcpy(copy, in_rand, 2 + 17);
  free_random(s);
  s.random_buffer = copy;
  LLM_HCI_sendAddrEvent(0x16, conn->link->peer_addr);
  start_timer(conn, LLM_TK_HOST_RESPONSE, kHostResponseMs);
  s.hold_back = 1;
  s.security_state = 3;
  return 0;
}

uint8_t LLM_secPeerKeyChange(LLM_LmRecord* conn, uint8_t event, uint8_t* key_pdu) {
  LLM_LmProcState& s = conn->proc;
  if (!params16(key_pdu)) return LMP_ERR_INVALID_PARAMS;
  (void)take_key_pdu(conn, event, key_pdu, true);
  // Cleared only after the exchange, because LLM_secSendKeyPdu and LLM_secDeriveLinkKey read this
  // flag to report a changed key.
  s.transaction_flags = static_cast<uint16_t>(s.transaction_flags & ~0x0100);
  return 0;
}

uint8_t LLM_secStartKeyChange(LLM_LmRecord* conn) {
  LLM_LmProcState& s = conn->proc;
  // Types 1 and 2 are unit keys, which an exchange of randoms cannot change, so a new pairing is
  // needed.
  if (s.hci_key_type == 1 || s.hci_key_type == 2) {
    if (uint8_t st = LLM_secStartPairing(conn)) return st;
    return 0;
  }
  key_exchange_start(conn);
  return 0;
}

uint8_t LLM_secAfterKeyExchange(LLM_LmRecord* conn, uint8_t tid) {
  LLM_LmProcState& s = conn->proc;
  s.transaction_flags = static_cast<uint16_t>(s.transaction_flags & ~0x0004);
  // The side that started the exchange authenticates first; the other one waits in state 6 for its
  // challenge.
  if (tid == local_tid(conn)) return LLM_secStartAuthentication(conn, tid);
  s.initiator_id = tid;
  s.security_state = 6;
  return 0;
}

uint8_t LLM_secLegacyStateEvent(LLM_LmRecord* conn, uint8_t event, uint8_t* buf, bool* kept) {
  switch (conn->proc.security_state) {
    case 1: return state_w4_link_key(conn, event, buf);
    case 2: return state_w4_sres(conn, event, buf);
    case 3: return state_w4_pin(conn, event, buf, kept);
    case 4: return state_w4_init_key_resp(conn, event, buf);
    case 5: return state_w4_new_key(conn, event, buf);
    case 6: return state_w4_mutual(conn, event, buf);
    default: return LLM_PROC_NOT_ACCEPTED;
  }
}

namespace {
uint8_t state_key_type_change(LLM_LmRecord* conn, uint8_t event, const uint8_t* buf);
}

// Routes an event by state alone. States outside the listed ranges, idle included, answer
// LLM_PROC_NOT_ACCEPTED, so a new state also needs an entry here.
uint8_t LLM_secStateEvent(LLM_LmRecord* conn, uint8_t event, uint8_t* buf, bool* kept) {
  const uint8_t st = conn->proc.security_state;
  if (st >= 1 && st <= 6) return LLM_secLegacyStateEvent(conn, event, buf, kept);
  if ((st >= 7 && st <= 12) || st == 35 || st == 36) return LLM_secEncryptionStateEvent(conn, event, buf);
  if (st == 59 || st == 60) return state_sc(conn, event, buf);
  if ((st >= 43 && st <= 48) || st == 52 || st == 53) return LLM_sspStateEvent(conn, event, buf);
  if (st == 27) return state_key_type_change(conn, event, buf);
  return LLM_PROC_NOT_ACCEPTED;
}

namespace {
constexpr uint8_t LMP_TEMP_RAND = 13, LMP_TEMP_KEY = 14, LMP_USE_SEMI_PERMANENT_KEY = 50;
constexpr uint8_t kEvSemiPermanentAccepted = 0x68, kEvSemiPermanentRefused = 0x69;
constexpr uint8_t kEvSemiPermanentKey = 0x6A, kEvMasterLinkKey = 0x6C, kEvRestartEncryption = 0x26;

// The 16 parameter bytes of a received PDU, or null when it is shorter.
const uint8_t* params16_of(const uint8_t* pdu) { return pdu && (pdu[1] & 0x1F) >= 17 ? pdu + 3 : nullptr; }

void end_master_key_request(LLM_LmRecord* conn, uint8_t status, uint8_t key_flag) {
  // The bit is dropped along with the report, so LLM_secEndHostRequests does not complete the same
  // request again when the link ends.
  conn->proc.sec_requests = static_cast<uint16_t>(conn->proc.sec_requests & ~0x0020);
  LLM_HCI_sendMasterLinkKeyComplete(status, conn->link->handle, key_flag);
}

// State 27: the answer to the own LMP_use_semi_permanent_key.
uint8_t state_key_type_change(LLM_LmRecord* conn, uint8_t event, const uint8_t* buf) {
  LLM_LmProcState& s = conn->proc;
  if (event == kEvSemiPermanentAccepted) {
    s.key_type = 0;
    LLM_secReset(conn);
    // Encryption goes off and on again with a key from the semi-permanent key;
    // the host hears Master Link Key Complete when it is on again.
    if (!slave(conn) && (s.link_flags & 3)) return LLM_lmpProcEvent(conn, kEvRestartEncryption, nullptr);
    end_master_key_request(conn, 0, 0);
    return 0;
  }
  if (event == kEvSemiPermanentRefused) {
    // A reason of 0 is replaced as well, because passed on as a status it would tell the host that
    // the change succeeded.
    const uint8_t reason = buf && (buf[1] & 0x1F) >= 3 && buf[4] ? buf[4] : uint8_t{LMP_ERR_UNSPECIFIED};
    LLM_secReset(conn);
    // The refusal leaves key_type alone, so the flag tells the host which key the link is still
    // using.
    end_master_key_request(conn, reason, s.key_type == 1 ? 1 : 0);
    return 0;
  }
  return LLM_PROC_NOT_ACCEPTED;
}
}  // namespace

uint8_t LLM_secSendTempKey(LLM_LmRecord* conn) {
  LLM_LmProcState& s = conn->proc;
  const uint8_t* master = LLM_secMasterKey(conn->link);
  if (!master) return LMP_ERR_UNSPECIFIED;
  s.proc_kind = 2;
  s.initiator_id = 0;
  s.sec_requests |= 0x0020;
  // Only a link on its semi-permanent key moves to the temporary one. LLM_secCurrentKey then
  // returns the master key, which the authentication at the end uses.
  if (s.key_type == 0) s.key_type = 1;
  uint8_t rand[16], overlay[16], c[16];
  LLM_SP_generateRandom(rand);
  (void)LLM_lmpSendBytes(conn, 0, LMP_TEMP_RAND, rand, 16, 16);
  // The overlay hides the master key under the link's semi-permanent key.
  LLM_E22(conn->link->link_key, rand, 16, local_addr(), overlay);
  // The slave computes the same overlay and XORs again: a master key byte 0xA5 under overlay byte
  // 0x3C travels as 0x99, and 0x99 XOR 0x3C gives 0xA5. The overlay is built from link_key
  // directly, because the current key is already the master key.
  LLM_SP_xorBytes(c, 16, overlay, master);
  (void)LLM_lmpSendBytes(conn, 0, LMP_TEMP_KEY, c, 16, 16);
  std::memset(overlay, 0, sizeof overlay);
  std::memset(c, 0, sizeof c);
  return LLM_secAfterKeyExchange(conn, 0);
}

uint8_t LLM_secSemiPermanentSwitch(LLM_LmRecord* conn) {
  LLM_LmProcState& s = conn->proc;
  s.proc_kind = 2;
  s.sec_requests |= 0x0020;
  LLM_lmpSend(conn, local_tid(conn), LMP_USE_SEMI_PERMANENT_KEY);
  // key_type stays unchanged until the peer accepts in state 27, so a refusal needs no roll-back.
  s.security_state = 27;
  return 0;
}

void LLM_secTempRandReceived(LLM_LmRecord* conn, const uint8_t* pdu) {
  const uint8_t* rand = params16_of(pdu);
  uint8_t* overlay = LLM_secTempOverlay(conn->link);
  // Only a slave receives the master's key. The overlay must be stored before LMP_temp_key
  // arrives, because LLM_secTempKeyReceived unmasks with it.
  if (!rand || !overlay || !slave(conn)) return;
  // The master's address is the peer's on a slave link.
  LLM_E22(conn->link->link_key, rand, 16, conn->link->peer_addr, overlay);
}

void LLM_secTempKeyReceived(LLM_LmRecord* conn, const uint8_t* pdu) {
  const uint8_t* c = params16_of(pdu);
  uint8_t* master = LLM_secMasterKey(conn->link);
  const uint8_t* overlay = LLM_secTempOverlay(conn->link);
  if (!c || !master || !overlay) return;
  LLM_SP_xorBytes(master, 16, overlay, c);
}

void LLM_secMasterLinkKey(uint8_t key_flag) {
  (void)LLM_secBroadcastKeySize();
  SYS_DB_PiconetRecord* own = SYS_DB_piconets[SYS_DB_PICONETS - 1];
  // The master key is shared by the piconet's links, so a new one is made only while none of them
  // uses the old; changing it earlier would break links running on it.
  if (key_flag == 1 && own && !LLM_secOwnPiconetLinkOnTempKey()) {
    // A fresh master key and broadcast EN_RAND while no link uses the old ones.
    for (const LLM_LinkTableEntry& e : LLM_linkTable)
      if (e.record && e.record->piconet == own) {
        if (uint8_t* master = LLM_secMasterKey(e.record)) LLM_SP_generateRandom(master);
        break;
      }
    LLM_SP_generateRandom(LLM_secBroadcastEnRand);
  }
  const uint8_t wanted = key_flag == 1 ? 1 : 0;
  for (const LLM_LinkTableEntry& e : LLM_linkTable) {
    LLM_LinkRecord* l = e.record;
    // Only ACL links of the own piconet that have an LM record are switched; the broadcast link
    // has no peer to run the procedure with.
    if (!l || e.kind != LLM_LINK_ACL || !l->lm || l == SYS_DB_broadcastLink || l->piconet != own) continue;
    LLM_LmRecord* conn = l->lm;
    if ((conn->proc.cm_state & 0x20) || LLM_roleSwitchRec.link == l) continue;
    // Links already on the wanted key and links without any key yet are left alone, and no
    // completion event is sent for them here.
    if (conn->proc.key_type == wanted || conn->proc.key_type == 3) continue;
    // A link that cannot start the switch is reported to the host at once, with the key it still
    // uses, and the loop goes on to the next link.
    if (uint8_t st = LLM_lmpProcEvent(conn, wanted ? kEvMasterLinkKey : kEvSemiPermanentKey, nullptr))
      LLM_HCI_sendMasterLinkKeyComplete(st, l->handle, conn->proc.key_type == 1 ? 1 : 0);
  }
}

bool LLM_secAuthBeforeSetup(const LLM_LmRecord* conn) {
  return conn && !LLM_hciSettings.dut_mode && LLM_hciSettings.auth_enable && LLM_SecureConnectionsBoth(conn);
}

void LLM_secPostConnection(LLM_LmRecord* conn) {
  LLM_LmProcState& s = conn->proc;
  // The setup flag makes this a one-time step per connection, however often it is called.
  if (LLM_hciSettings.dut_mode || !LLM_hciSettings.auth_enable || (s.setup_flags & CM_SF_AUTH_STARTED)) return;
  if (s.link_flags & 1) return;
  s.setup_flags |= CM_SF_AUTH_STARTED;
  LLM_startAuthNewConn(conn);
}

void LLM_secPostEncryption(LLM_LmRecord* conn) { LLM_secReleaseHeldPdu(conn); }

bool LLM_secRefreshAfterPairing(LLM_LmRecord* conn) {
  LLM_LmProcState& s = conn->proc;
  if (!(s.transaction_flags & 0x0040)) return false;
  // The request is used up even when nothing follows, so a later call does not refresh again.
  s.transaction_flags = static_cast<uint16_t>(s.transaction_flags & ~0x0040);
  // Encryption went off meanwhile: nothing to refresh.
  if (!(s.link_flags & 1)) return false;
  uint8_t* b = BT_BufGet(&BT_StaticPools[BT_POOL_PDU]);
  if (!b) {
    PFAL_DBG_Fault(kFile, __LINE__);
    return false;
  }
  // The deferred event needs a PDU buffer but carries no data, so an empty one is passed along.
  std::memset(b, 0, BT_StaticPools[BT_POOL_PDU].payload_size);
  LLM_secDefer(conn, 0xA5, b);
  return true;
}

void LLM_secEndHostRequests(LLM_LmRecord* conn, uint8_t reason) {
  if (!conn || !conn->link) return;
  LLM_LmProcState& s = conn->proc;
  // The open requests are noted and cleared before any event is sent, so a second call reports
  // nothing twice. With 0x0140 open, for instance, the host gets the events for 0x0040 and 0x0100
  // and no others.
  const uint16_t open = s.sec_requests;
  s.sec_requests = static_cast<uint16_t>(s.sec_requests & ~(0x0040 | 0x2000 | 0x0100 | 0x0020));
  if (open & 0x0040) LLM_HCI_sendStatusHandle(0x06, reason, conn->link->handle);
  if (open & 0x2000) LLM_HCI_sendSimplePairingComplete(reason, conn->link->peer_addr);
  if (open & 0x0100) LLM_HCI_sendStatusHandle(0x09, reason, conn->link->handle);
  if (open & 0x0020) LLM_HCI_sendMasterLinkKeyComplete(reason, conn->link->handle, s.key_type == 1 ? 1 : 0);
}
