// Secure Simple Pairing of BR/EDR links in the LMP procedure engine: the
// IO-capability exchange with the host and the peer, the public keys in
// encapsulated PDUs, authentication stage 1 by numeric comparison (also just
// works), the DHKey and its check, the f2 link key and its type; states 43-48, 52
// and 53. P-256 when Secure Connections is in use on the link, else P-192. The
// private key, DHKey and nonces are never logged.
#include <cstring>

#include "bt_buf.h"
#include "bt_config.h"
#include "llm_conndb.h"
#include "llm_connmngr.h"
#include "llm_data.h"
#include "llm_hci_cmd.h"
#include "llm_hci_event.h"
#include "llm_lmp.h"
#include "llm_lmp_engine.h"
#include "llm_lmp_features.h"
#include "llm_sec.h"
#include "llm_sec_proc.h"
#include "llm_timer.h"

namespace {

// Both waits are in milliseconds. The wait for the local host lasts 200 ms longer than the wait
// for a peer PDU.
constexpr uint32_t kLmpResponseMs = 30000, kHostResponseMs = 30200;
constexpr uint8_t LMP_EXT_IO_CAP_REQ = 25, LMP_EXT_IO_CAP_RES = 26, LMP_EXT_NUMERIC_FAILED = 27;
constexpr uint8_t LMP_EXT_PASSKEY_FAILED = 28, LMP_EXT_OOB_FAILED = 29, LMP_EXT_KEYPRESS = 30;
constexpr uint8_t LMP_SP_CONFIRM = 63, LMP_SP_NUMBER = 64, LMP_DHKEY_CHECK = 65;
// Outcome of a stage 1 step in result[0]. Callers preset kInProgress, so a handler that stores
// nothing keeps the pairing in state 48, and stage1_result acts on the other two values.
constexpr uint8_t kInProgress = 1, kComplete = 0, kFailed = 0xFF;

// The 212-byte context of a pairing (a general-pool buffer).
struct SspContext {
  uint8_t peer_nonce[16];
  // In the out-of-band model this holds the peer's randomizer R instead of a commitment, or zeros
  // when the host has no data for the peer. numeric_check reads it back from here.
  uint8_t peer_commitment[16];
  uint8_t own_nonce[16];
  // Once stage 1 has succeeded, stage1_result copies the DHKey over the private key. From then on
  // no further DHKey can be computed from this context.
  uint8_t secret[32];       // own private key, then the DHKey
  uint8_t own_key[64];      // X then Y
  uint8_t peer_key[64];     // X then Y; then the expected check (0-15) and the own (24-39)
  // The model is 0 for numeric comparison, 1 for passkey entry and 2 for out of band. The size is
  // the length in bytes of one coordinate, 24 for P-192 and 32 for P-256, and also selects the
  // curve in the calls that take it.
  uint8_t model, size;
};
// LLM_sspPeerStart allocates a literal 212 bytes and casts the result to this type. The fields add
// up to 210 bytes, so two more can be added before the build stops here.
static_assert(sizeof(SspContext) <= 212, "the pairing context fits its buffer");

// The pairing's fields of each link.
struct SspState {
  uint8_t local_io, local_oob, local_auth, remote_io, remote_oob, remote_auth;
  // Bit 0 doesn't end the pairing at once. It lets the protocol run on to the next PDU that can be
  // refused, and at the latest state 53 refuses the peer's DHKey check because of it.
  uint8_t flags;  // bit 0 rejected or check failed, bit 1 the peer's debug key
  // The transaction ID of the side that began the pairing. The pairing's PDUs go out with it, and
  // initiator() compares it with the local ID to find the role, so changing it in mid-pairing
  // swaps the roles.
  uint8_t initiator_id, substate;
  uint32_t passkey, work;  // the passkey and its working copy (one bit a round)
  uint8_t rounds;
};
// Indexed by link and not cleared when a pairing ends. Both start functions reset the entry, and
// between pairings its contents are stale, so check proc.ssp_context before relying on them.
SspState g_ssp[LLM_LINK_COUNT];

uint8_t handle_of(const LLM_LmRecord* conn) { return conn->link->link_index; }
uint8_t local_tid(const LLM_LmRecord* conn) { return LLM_lmpInitiatorTid(conn->link); }
bool slave(const LLM_LmRecord* conn) { return LLM_lmpIsSlave(conn->link); }
SspState& st(const LLM_LmRecord* conn) { return g_ssp[handle_of(conn)]; }
SspContext* ctx(const LLM_LmRecord* conn) { return static_cast<SspContext*>(conn->proc.ssp_context); }
// The pairing role is separate from the master or slave role. A slave can be the initiator, and
// link_key uses the link role while stage 1 uses this one.
bool initiator(const LLM_LmRecord* conn) { return st(conn).initiator_id == local_tid(conn); }
// Falls back to an all-zero address when the configuration has none, so the check and key
// functions get a valid pointer in either case.
const uint8_t* local_addr() {
  static const uint8_t kNone[6] = {};
  const uint8_t* a = BT_CFG_Item(BT_CFG_ITEM_BDADDR);
  return a ? a : kNone;
}
// The low five bits of byte 1 hold the payload length and the payload starts at byte 2, whose bit
// 0 is the transaction ID. A null or empty PDU gives 0, which lets the refusal paths call this
// without a test of their own.
uint8_t pdu_tid(const uint8_t* pdu) { return pdu && (pdu[1] & 0x1F) >= 1 ? (pdu[2] & 1) : 0; }
void start_timer(LLM_LmRecord* conn, uint8_t kind, uint32_t ms) {
  // Stopping first makes this a restart, so callers can extend a running wait without knowing
  // whether the timer is active.
  LLM_timerStop(kind, handle_of(conn));
  LLM_timerStart(kind, handle_of(conn), ms, LLM_TIMER_MS, nullptr);
}
void stop_timer(LLM_LmRecord* conn, uint8_t kind) { LLM_timerStop(kind, handle_of(conn)); }
// Held PDUs go back to processing only when nothing holds them any more. Callers clear hold_back
// beforehand, otherwise this does nothing.
void release_if_free(LLM_LmRecord* conn) {
  if (conn->proc.hold_back == 0 && conn->queues[LLM_Q_LMP_HELD].head) LLM_lmpReleaseHeld(conn);
}

// The pairing ends with the status: Simple Pairing Complete, reset, outcome 7.
uint8_t end_pairing(LLM_LmRecord* conn, uint8_t status) {
  LLM_LmProcState& s = conn->proc;
  // Cleared ahead of release_if_free below, which would otherwise leave PDUs that arrived during a
  // host question in the queue.
  s.hold_back = 0;
  LLM_HCI_sendSimplePairingComplete(status, conn->link->peer_addr);
  s.sec_requests = static_cast<uint16_t>(s.sec_requests & ~0x2000);
  LLM_secReset(conn);
  (void)LLM_cmEvent(conn, LLM_CM_PROC_FAILED, status);
  release_if_free(conn);
  return 0;
}
// Used where authentication itself failed: the failure is counted for the back-off before the
// pairing ends. Timeouts in the key exchange and refusals by the host in states 43 and 44 call
// end_pairing directly and don't count.
uint8_t failed_auth(LLM_LmRecord* conn) {
  LLM_lmpBackoffFailure();
  return end_pairing(conn, LMP_ERR_AUTH_FAILURE);
}

// OOB-data-present of the host mapped to 0/1 for the curve in use.
uint8_t oob_for_curve(uint8_t oob, uint8_t size) {
  // The host value is 1 for P-192 data, 2 for P-256 data and 3 for both. With size 24 a value of 2
  // therefore becomes 0, since that data can't be used on this curve, while 3 becomes 1 on either
  // curve. Values above 3 count as no data.
  if (oob > 3) return 0;
  return size == 32 ? (oob == 2 || oob == 3) : (oob == 1 || oob == 3);
}

void own_key_pair(LLM_LmRecord* conn) {
  SspContext* c = ctx(conn);
  // When the peer has our out-of-band data, the key pair must be the one whose commitment was
  // given out, so the remote OOB flag has to be known before this runs. Both callers run after the
  // IO capabilities have been exchanged.
  LLM_sspPrivateKey(c->size, c->secret, st(conn).remote_oob != 0);
  LLM_sspPublicKey(c->size, c->own_key, c->secret);
}
void send_own_key(LLM_LmRecord* conn) {
  SspContext* c = ctx(conn);
  LLM_encapSendPublicKey(c->size, conn, st(conn).initiator_id, c->own_key);
}
void take_peer_key(LLM_LmRecord* conn, const uint8_t* buffer) {
  SspContext* c = ctx(conn);
  // A buffer that is missing or has the wrong length leaves the key all zero, so no bytes of an
  // earlier use remain. The expected length is X plus Y: 48 bytes for P-192 and 64 for P-256.
  std::memset(c->peer_key, 0, sizeof c->peer_key);
  // The buffer is {major, minor, length, key}.
  const uint32_t n = 2u * c->size;
  if (buffer && buffer[2] == n) std::memcpy(c->peer_key, buffer + 3, n);
}
void check_debug_key(LLM_LmRecord* conn) {
  SspContext* c = ctx(conn);
  // The flag outlives the key bytes, which numeric_check overwrites, and makes key_type report a
  // debug key at the end. This has to run while peer_key still holds the public key.
  if (std::memcmp(c->peer_key, LLM_eccDebugPublicKey(c->size), 2u * c->size) == 0) st(conn).flags |= 0x02;
}

// The order of the tests matters. Out-of-band data on either side wins, then the absence of bit 0
// (MITM protection) on both sides gives numeric comparison whatever the IO capabilities. Only then
// does a keyboard (2) select passkey entry, unless the other side has no input or output (3).
// Local 2 with remote 1 gives model 1, and local 2 with remote 3 gives model 0.
uint8_t select_model(const SspState& p) {
  if (p.local_oob || p.remote_oob) return 2;
  if (!((p.local_auth | p.remote_auth) & 1)) return 0;
  if ((p.local_io == 2 && p.remote_io != 3) || (p.remote_io == 2 && p.local_io != 3)) return 1;
  return 0;
}

// --- Stage 1: numeric comparison ---------------------------------------------------------

void send_number(LLM_LmRecord* conn, const uint8_t nonce[16]) {
  (void)LLM_lmpSendBytes(conn, st(conn).initiator_id, LMP_SP_NUMBER, nonce, 16, 16);
}
// Side A is the pairing initiator. Both devices must feed keys and nonces in the same A, B order
// or the two displays would show different numbers, which is why the responder passes false.
void ask_confirmation(LLM_LmRecord* conn, bool local_is_a) {
  SspContext* c = ctx(conn);
  const uint8_t* pka = local_is_a ? c->own_key : c->peer_key;
  const uint8_t* pkb = local_is_a ? c->peer_key : c->own_key;
  const uint8_t* na = local_is_a ? c->own_nonce : c->peer_nonce;
  const uint8_t* nb = local_is_a ? c->peer_nonce : c->own_nonce;
  uint32_t value = 0;
  LLM_sspG(c->size, pka, pkb, na, nb, &value);
  // Peer PDUs are held while the user decides. A numeric-failed PDU from the peer thus waits in
  // the held queue, where the responder looks for it after the host's answer.
  conn->proc.hold_back = 1;
  // The last six decimal digits of the 32-bit result are shown: 4294967295 gives 967295, and a
  // result of 1000042 gives 42.
  LLM_HCI_sendAddrValue(0x33, conn->link->peer_addr, value % 1000000u);
  start_timer(conn, LLM_TK_HOST_RESPONSE, kHostResponseMs);
  st(conn).substate = 51;
}

// The responder commits first: it sends the commitment to its nonce, waits for the peer's nonce in
// substate 50, reveals its own, and waits for the acceptance in substate 49. The host is asked in
// substate 51. The nonce must not leave before the peer's has arrived, or the peer could choose
// its own to fit.
void numeric_responder(LLM_LmRecord* conn, uint8_t event, const uint8_t* buf, uint8_t* result) {
  SspState& p = st(conn);
  SspContext* c = ctx(conn);
  // A length of 17 is the opcode byte plus a 16-byte value. For anything shorter param is null and
  // the value events below are ignored instead of reading past the PDU.
  const uint8_t* param = buf && (buf[1] & 0x1F) >= 17 ? buf + 3 : nullptr;
  switch (event) {
    case 0x92: {
      p.flags &= static_cast<uint8_t>(~1);
      LLM_SP_generateRandom(c->own_nonce);
      uint8_t commitment[16];
      // The own key goes first because the committing side's key leads in f1. The initiator
      // recomputes this with its peer key first, and the fourth input is 0 in numeric comparison.
      LLM_sspF1(c->size, c->own_key, c->peer_key, c->own_nonce, 0, commitment);
      (void)LLM_lmpSendBytes(conn, p.initiator_id, LMP_SP_CONFIRM, commitment, 16, 16);
      start_timer(conn, LLM_TK_SECURITY_SEQ, kLmpResponseMs);
      p.substate = 50;
      return;
    }
    default: break;
  }
  switch (p.substate) {
    case 50:
      if (event == 0x94 && param) {
        stop_timer(conn, LLM_TK_SECURITY_SEQ);
        std::memcpy(c->peer_nonce, param, 16);
        LLM_lmpSendAccepted(conn, pdu_tid(buf), LMP_SP_NUMBER);
        send_number(conn, c->own_nonce);
        p.substate = 49;
      } else if (event == LMP_PROCeSECURITY_SEQ_TIMER) {
        *result = kFailed;
      }
      return;
    case 49:
      if (event == 0x95) ask_confirmation(conn, false);
      else if (event == 0x96 || event == LMP_PROCeSECURITY_SEQ_TIMER) *result = kFailed;
      return;
    case 51:
      if (event == 0x97 || event == 0x98) {
        // A "no" from the user still completes stage 1 here. With bit 0 set no DHKey is computed,
        // and the responder refuses the initiator's DHKey check in state 53, because that is the
        // next PDU it can answer.
        if (event == 0x98) p.flags |= 1;
        stop_timer(conn, LLM_TK_HOST_RESPONSE);
        conn->proc.hold_back = 0;
        // The initiator's user may have said no while our host was still deciding. That PDU
        // overrides the local answer, and it is removed and freed here so that it isn't processed
        // again when held PDUs are released.
        if (uint8_t* held = LLM_secFindHeldPdu(conn, LLM_LMP_ESCAPE, LMP_EXT_NUMERIC_FAILED)) {
          (void)BT_BufQueueRemove(&conn->queues[LLM_Q_LMP_HELD], held);
          BT_BufFree(held);
          *result = kFailed;
          return;
        }
        *result = kComplete;
      } else if (event == 0x9C) {
        stop_timer(conn, LLM_TK_HOST_RESPONSE);
        *result = kFailed;
      } else if (event == LMP_PROCeHCI_HOST_RESPONSE_TO) {
        conn->proc.hold_back = 0;
        *result = kFailed;
      }
      return;
    default: return;
  }
}

// Mirror of the responder: substate 49 waits first for the commitment and then, after our nonce
// has gone out, for its acceptance. Substate 50 checks the peer's nonce against the commitment,
// and substate 51 waits for the host.
void numeric_initiator(LLM_LmRecord* conn, uint8_t event, const uint8_t* buf, uint8_t* result) {
  SspState& p = st(conn);
  SspContext* c = ctx(conn);
  const uint8_t* param = buf && (buf[1] & 0x1F) >= 17 ? buf + 3 : nullptr;
  if (event == 0x92) {
    start_timer(conn, LLM_TK_SECURITY_SEQ, kLmpResponseMs);
    p.substate = 49;
    return;
  }
  switch (p.substate) {
    case 49:
      if (event == 0x93 && param) {
        stop_timer(conn, LLM_TK_SECURITY_SEQ);
        // The commitment is stored before our nonce is sent, so the peer is bound to its nonce
        // before it learns ours.
        std::memcpy(c->peer_commitment, param, 16);
        LLM_SP_generateRandom(c->own_nonce);
        send_number(conn, c->own_nonce);
      } else if (event == 0x95) {
        p.substate = 50;
      } else if (event == 0x96 || event == LMP_PROCeSECURITY_SEQ_TIMER) {
        *result = kFailed;
      }
      return;
    case 50:
      if (event == 0x94 && param) {
        std::memcpy(c->peer_nonce, param, 16);
        uint8_t expected[16];
        LLM_sspF1(c->size, c->peer_key, c->own_key, c->peer_nonce, 0, expected);
        // A mismatch means the revealed nonce or one of the public keys differs from what the peer
        // committed to. The number is refused and the user is never asked.
        if (std::memcmp(expected, c->peer_commitment, 16) == 0) {
          LLM_lmpSendAccepted(conn, pdu_tid(buf), LMP_SP_NUMBER);
          ask_confirmation(conn, true);
        } else {
          LLM_lmpSendNotAccepted(conn, pdu_tid(buf), LMP_SP_NUMBER, LMP_ERR_AUTH_FAILURE);
          *result = kFailed;
        }
      } else if (event == LMP_PROCeSECURITY_SEQ_TIMER) {
        *result = kFailed;
      }
      return;
    case 51:
      if (event == 0x97) {
        stop_timer(conn, LLM_TK_HOST_RESPONSE);
        conn->proc.hold_back = 0;
        *result = kComplete;
      } else if (event == 0x98 || event == LMP_PROCeHCI_HOST_RESPONSE_TO) {
        if (event == 0x98) stop_timer(conn, LLM_TK_HOST_RESPONSE);
        // Unlike the responder, the initiator has a PDU to report the refusal or a silent host, so
        // it sends it and fails at once.
        LLM_lmpSendExt(conn, p.initiator_id, LMP_EXT_NUMERIC_FAILED);
        conn->proc.hold_back = 0;
        *result = kFailed;
      }
      return;
    default: return;
  }
}

// --- Stage 1: passkey entry -----------------------------------------------------------------

uint8_t passkey_start(LLM_LmRecord* conn) {
  SspState& p = st(conn);
  p.flags &= static_cast<uint8_t>(~1);
  // One round for each bit: the largest passkey, 999999, is below 2 to the power of 20 (1048576).
  p.rounds = 20;
  // The passkey is generated here only when the peer has the keyboard, this side can display, and
  // the host has the notification event enabled. In the other cases the host is asked for it.
  if (LLM_HCI_EventEnabled(0x3B) && p.remote_io == 2 && (p.local_io == 0 || p.local_io == 1)) {
    uint8_t r[16];
    LLM_SP_generateRandom(r);
    const uint32_t bits = r[0] | r[1] << 8 | r[2] << 16 | static_cast<uint32_t>(r[3]) << 24;
    // Reduced to six digits, so 1000000 becomes 0. passkey keeps the full value for the DHKey
    // check, while work loses one bit a round.
    p.passkey = p.work = bits % 1000000u;
    LLM_HCI_sendAddrValue(0x3B, conn->link->peer_addr, p.passkey);
    return 49;
  }
  LLM_HCI_sendAddrEvent(0x34, conn->link->peer_addr);
  start_timer(conn, LLM_TK_HOST_RESPONSE, kHostResponseMs);
  conn->proc.hold_back = 1;
  return 54;
}
void passkey_send_confirm(LLM_LmRecord* conn) {
  SspState& p = st(conn);
  SspContext* c = ctx(conn);
  LLM_SP_generateRandom(c->own_nonce);
  uint8_t commitment[16];
  // The fourth input of f1 carries the current passkey bit, 0x80 for 0 and 0x81 for 1. Passkey 5
  // (binary 101) gives 0x81, 0x80, 0x81 and then 0x80 for the other 17 rounds. A fresh nonce is
  // drawn for each round.
  LLM_sspF1(c->size, c->own_key, c->peer_key, c->own_nonce, static_cast<uint8_t>(0x80 | (p.work & 1)), commitment);
  (void)LLM_lmpSendBytes(conn, p.initiator_id, LMP_SP_CONFIRM, commitment, 16, 16);
}
// Valid only before work is shifted for the next round, since it uses the same bit as the
// commitment. The peer's key comes first because the peer made the commitment.
bool peer_commitment_matches(LLM_LmRecord* conn) {
  SspContext* c = ctx(conn);
  uint8_t expected[16];
  LLM_sspF1(c->size, c->peer_key, c->own_key, c->peer_nonce, static_cast<uint8_t>(0x80 | (st(conn).work & 1)),
            expected);
  return std::memcmp(expected, c->peer_commitment, 16) == 0;
}
void keypress_to_host(LLM_LmRecord* conn, const uint8_t* pdu) {
  const SspState& p = st(conn);
  // Forwarded only if the peer is typing and this side displays. The length of 3 covers the escape
  // opcode, the extended opcode and the notification type in byte 4.
  if (pdu && (pdu[1] & 0x1F) >= 3 && p.remote_io == 2 && (p.local_io == 0 || p.local_io == 1))
    LLM_HCI_sendKeypressNotification(conn->link->peer_addr, pdu[4]);
}
// The host's Send Keypress Notification {BD_ADDR, type}: status 0x0C unless KeyboardOnly.
void keypress_from_host(LLM_LmRecord* conn, const uint8_t* cmd, uint8_t* result) {
  // The outcome goes into result[1], which LLM_sspStateEvent returns as the command status.
  // result[0] is left alone, so a keypress never advances the pairing.
  if (st(conn).local_io != 2) {
    result[1] = 0x0C;
    return;
  }
  LLM_lmpSendExtByte(conn, st(conn).initiator_id, LMP_EXT_KEYPRESS, cmd ? cmd[3 + 6] : 0);
  result[1] = 0;
}
uint32_t passkey_of(const uint8_t* cmd) {
  // The parameters of a host command start after a 3-byte header, and the 6-byte address comes
  // first, so the passkey begins at byte 9, little-endian.
  const uint8_t* v = cmd + 3 + 6;
  return v[0] | v[1] << 8 | v[2] << 16 | static_cast<uint32_t>(v[3]) << 24;
}
// Tells whether the peer already gave up while its PDUs were held. The PDU is taken off the queue
// before it is freed, since the queue would otherwise keep a pointer to a released buffer.
bool consume_held(LLM_LmRecord* conn, uint8_t ext) {
  uint8_t* held = LLM_secFindHeldPdu(conn, LLM_LMP_ESCAPE, ext);
  if (!held) return false;
  (void)BT_BufQueueRemove(&conn->queues[LLM_Q_LMP_HELD], held);
  BT_BufFree(held);
  return true;
}

// In each round the responder receives the initiator's commitment in substate 49 and answers with
// its own, then checks the nonce in substate 50 and reveals its own nonce. The round ends when the
// initiator accepts that nonce.
void passkey_responder(LLM_LmRecord* conn, uint8_t event, const uint8_t* buf, uint8_t* result) {
  SspState& p = st(conn);
  SspContext* c = ctx(conn);
  const uint8_t* param = buf && (buf[1] & 0x1F) >= 17 ? buf + 3 : nullptr;
  if (event == 0x92) {
    p.substate = passkey_start(conn);
    if (p.substate == 49) start_timer(conn, LLM_TK_SECURITY_SEQ, kLmpResponseMs);
    return;
  }
  switch (p.substate) {
    case 54:
      if (event == 0x9D && buf) {
        conn->proc.hold_back = 0;
        stop_timer(conn, LLM_TK_HOST_RESPONSE);
        if (consume_held(conn, LMP_EXT_PASSKEY_FAILED)) {
          *result = kFailed;
          return;
        }
        p.passkey = p.work = passkey_of(buf);
        start_timer(conn, LLM_TK_SECURITY_SEQ, kLmpResponseMs);
        p.substate = 49;
      } else if (event == 0x9E || event == LMP_PROCeHCI_HOST_RESPONSE_TO) {
        if (event == 0x9E) stop_timer(conn, LLM_TK_HOST_RESPONSE);
        conn->proc.hold_back = 0;
        // The responder can't announce the missing passkey by itself. It sets bit 0 and goes on to
        // substate 49, where the initiator's first commitment is refused.
        p.flags |= 1;
        start_timer(conn, LLM_TK_SECURITY_SEQ, kLmpResponseMs);
        p.substate = 49;
      } else if (event == 0xA3) {
        keypress_from_host(conn, buf, result);
      }
      return;
    case 49:
      if (event == 0x93 && param) {
        if (p.flags & 1) {
          LLM_lmpSendNotAccepted(conn, pdu_tid(buf), LMP_SP_CONFIRM, LMP_ERR_AUTH_FAILURE);
          stop_timer(conn, LLM_TK_SECURITY_SEQ);
          *result = kFailed;
          return;
        }
        std::memcpy(c->peer_commitment, param, 16);
        passkey_send_confirm(conn);
        start_timer(conn, LLM_TK_SECURITY_SEQ, kLmpResponseMs);
        p.substate = 50;
      } else if (event == 0xA4) {
        keypress_to_host(conn, buf);
      } else if (event == 0x9F || event == LMP_PROCeSECURITY_SEQ_TIMER) {
        stop_timer(conn, LLM_TK_SECURITY_SEQ);
        *result = kFailed;
      }
      return;
    case 50:
      if (event == 0x94 && param) {
        stop_timer(conn, LLM_TK_SECURITY_SEQ);
        std::memcpy(c->peer_nonce, param, 16);
        // Our nonce is sent only after the peer's has matched its commitment. Sending it earlier
        // would reveal our passkey bit to a peer that hasn't proved that it knows it.
        if (!(p.flags & 1) && peer_commitment_matches(conn)) {
          LLM_lmpSendAccepted(conn, pdu_tid(buf), LMP_SP_NUMBER);
          send_number(conn, c->own_nonce);
        } else {
          LLM_lmpSendNotAccepted(conn, pdu_tid(buf), LMP_SP_NUMBER, LMP_ERR_AUTH_FAILURE);
          *result = kFailed;
        }
      } else if (event == 0x95) {
        // Rounds run from 20 down to 0. The shift comes after the count, so both commitments of a
        // round use the same bit, and the initiator shifts at the matching point.
        if (--p.rounds == 0) {
          *result = kComplete;
          return;
        }
        p.work >>= 1;
        start_timer(conn, LLM_TK_SECURITY_SEQ, kLmpResponseMs);
        p.substate = 49;
      } else if (event == 0x96 || event == LMP_PROCeSECURITY_SEQ_TIMER) {
        *result = kFailed;
      }
      return;
    default: return;
  }
}

// The initiator opens each round with its own commitment. In substate 49 it takes the peer's
// commitment, sends its nonce and waits for the acceptance, and in substate 50 it checks the
// peer's nonce and either completes or starts the next round.
void passkey_initiator(LLM_LmRecord* conn, uint8_t event, const uint8_t* buf, uint8_t* result) {
  SspState& p = st(conn);
  SspContext* c = ctx(conn);
  const uint8_t* param = buf && (buf[1] & 0x1F) >= 17 ? buf + 3 : nullptr;
  if (event == 0x92) {
    p.substate = passkey_start(conn);
    if (p.substate == 49) {
      // Sent here only if the passkey was generated locally. When the host enters it, the first
      // commitment has to wait for the reply in substate 54.
      passkey_send_confirm(conn);
      start_timer(conn, LLM_TK_SECURITY_SEQ, kLmpResponseMs);
    }
    return;
  }
  switch (p.substate) {
    case 54:
      if (event == 0x9D && buf) {
        conn->proc.hold_back = 0;
        stop_timer(conn, LLM_TK_HOST_RESPONSE);
        p.passkey = p.work = passkey_of(buf);
        passkey_send_confirm(conn);
        start_timer(conn, LLM_TK_SECURITY_SEQ, kLmpResponseMs);
        p.substate = 49;
      } else if (event == 0x9E || event == LMP_PROCeHCI_HOST_RESPONSE_TO) {
        if (event == 0x9E) stop_timer(conn, LLM_TK_HOST_RESPONSE);
        // The initiator tells the peer that no passkey will come. The responder finds this PDU in
        // its held queue if its own host is still being asked.
        LLM_lmpSendExt(conn, p.initiator_id, LMP_EXT_PASSKEY_FAILED);
        conn->proc.hold_back = 0;
        *result = kFailed;
      } else if (event == 0xA3) {
        keypress_from_host(conn, buf, result);
      }
      return;
    case 49:
      if (event == 0x93 && param) {
        stop_timer(conn, LLM_TK_SECURITY_SEQ);
        std::memcpy(c->peer_commitment, param, 16);
        send_number(conn, c->own_nonce);
      } else if (event == 0x95) {
        start_timer(conn, LLM_TK_SECURITY_SEQ, kLmpResponseMs);
        p.substate = 50;
      } else if (event == 0xA4) {
        keypress_to_host(conn, buf);
      } else if (event == 0x96 || event == LMP_PROCeSECURITY_SEQ_TIMER) {
        if (event == 0x96) stop_timer(conn, LLM_TK_SECURITY_SEQ);
        *result = kFailed;
      }
      return;
    case 50:
      if (event == 0x94 && param) {
        std::memcpy(c->peer_nonce, param, 16);
        if (!peer_commitment_matches(conn)) {
          LLM_lmpSendNotAccepted(conn, pdu_tid(buf), LMP_SP_NUMBER, LMP_ERR_AUTH_FAILURE);
          *result = kFailed;
          return;
        }
        LLM_lmpSendAccepted(conn, pdu_tid(buf), LMP_SP_NUMBER);
        // Counted after our acceptance has been sent, because the responder counts the same round
        // on receiving it. After the twentieth acceptance both sides are finished.
        if (--p.rounds == 0) {
          *result = kComplete;
          return;
        }
        p.work >>= 1;
        passkey_send_confirm(conn);
        start_timer(conn, LLM_TK_SECURITY_SEQ, kLmpResponseMs);
        p.substate = 49;
      } else if (event == LMP_PROCeSECURITY_SEQ_TIMER) {
        *result = kFailed;
      }
      return;
    default: return;
  }
}

// --- Stage 1: out of band --------------------------------------------------------------------

// The local OOB data the host gave out (Read Local OOB (Extended) Data): the
// private key and randomizer of each curve; valid marks.
struct LocalOob {
  // Each randomizer belongs to the key beside it. The remote device holds a commitment computed
  // from both, so they have to be replaced together.
  uint8_t key192[32], r192[16], key256[32], r256[16];
  bool has192, has256;
};
// One set for the whole device, shared by all links. It stays in place after a pairing, until
// local_oob_curve or LLM_sspReadLocalOobData overwrites it.
LocalOob g_local_oob;

// The host's Remote OOB (Extended) Data reply: C and R of the curve in use; a
// wrong commitment sets flag bit 0 (the refusal follows in the protocol).
void take_remote_oob(LLM_LmRecord* conn, uint8_t event, const uint8_t* cmd) {
  SspState& p = st(conn);
  SspContext* c = ctx(conn);
  if (p.flags & 1) return;
  const uint8_t* data = cmd + 3 + 6;
  // The extended reply carries C and R for P-192 and then C and R for P-256, 16 bytes each. With
  // the 9 bytes before the data, the P-256 commitment starts at byte 41 and its randomizer at byte
  // 57.
  if (event == 0xAB && c->size == 32) data += 32;  // the P-256 pair of the extended form
  const uint8_t* commitment = data;
  const uint8_t* r = data + 16;
  // R is kept in the commitment field because stage 2 needs it for our own check, long after the
  // command buffer has been handled. The commitment itself is only needed here.
  std::memcpy(c->peer_commitment, r, 16);
  uint8_t expected[16];
  // The peer's key is passed twice because the commitment was made before any link existed, when
  // the other device's key was unknown. local_oob_curve builds ours in the same way.
  LLM_sspF1(c->size, c->peer_key, c->peer_key, r, 0, expected);
  if (std::memcmp(expected, commitment, 16) != 0) p.flags |= 1;
}

// One handler serves both roles. If the host has data for the peer, it is fetched first in
// substate 55. Then the initiator sends its nonce, the responder answers with its own, and
// substate 50 ends on the peer's nonce for the initiator and on the acceptance for the responder.
void oob_model(LLM_LmRecord* conn, uint8_t event, const uint8_t* buf, uint8_t* result) {
  SspState& p = st(conn);
  SspContext* c = ctx(conn);
  const bool a = initiator(conn);
  const uint8_t* param = buf && (buf[1] & 0x1F) >= 17 ? buf + 3 : nullptr;
  if (event == 0x92) {
    // Zeros stay here when the host has no data for the peer, and numeric_check then uses zero as
    // the randomizer of our own check.
    std::memset(c->peer_commitment, 0, 16);
    p.flags &= static_cast<uint8_t>(~1);
    LLM_SP_generateRandom(c->own_nonce);
    if (!p.local_oob) {
      // Only the initiator may speak first. The responder just starts the timer and waits for the
      // initiator's nonce.
      if (a) send_number(conn, c->own_nonce);
      start_timer(conn, LLM_TK_SECURITY_SEQ, kLmpResponseMs);
      p.substate = 50;
      return;
    }
    LLM_HCI_sendAddrEvent(0x35, conn->link->peer_addr);
    start_timer(conn, LLM_TK_HOST_RESPONSE, kHostResponseMs);
    conn->proc.hold_back = 1;
    p.substate = 55;
    return;
  }
  switch (p.substate) {
    case 55:
      // A negative reply (0xA2) on the responder side takes this path with bit 0 set, because the
      // responder has to wait for the initiator's nonce to refuse it. On the initiator side it
      // falls to the next branch, which can tell the peer directly.
      if (event == 0xA0 || event == 0xAB || (event == 0xA2 && !a)) {
        if (event == 0xA2) p.flags |= 1;
        conn->proc.hold_back = 0;
        stop_timer(conn, LLM_TK_HOST_RESPONSE);
        if (!a && consume_held(conn, LMP_EXT_OOB_FAILED)) {
          *result = kFailed;
          return;
        }
        if (a) send_number(conn, c->own_nonce);
        if (buf && event != 0xA2) take_remote_oob(conn, event, buf);
        start_timer(conn, LLM_TK_SECURITY_SEQ, kLmpResponseMs);
        p.substate = 50;
      } else if (event == 0xA2 || event == LMP_PROCeHCI_HOST_RESPONSE_TO) {
        if (event == 0xA2) stop_timer(conn, LLM_TK_HOST_RESPONSE);
        if (a) LLM_lmpSendExt(conn, p.initiator_id, LMP_EXT_OOB_FAILED);
        conn->proc.hold_back = 0;
        *result = kFailed;
      } else if (event == 0xA1) {
        stop_timer(conn, LLM_TK_HOST_RESPONSE);
        conn->proc.hold_back = 0;
        *result = kFailed;
      }
      return;
    case 50:
      if (event == 0x94 && param) {
        if (!a) stop_timer(conn, LLM_TK_SECURITY_SEQ);
        // Covers both a commitment that didn't match and a host without the data. The peer's nonce
        // isn't even stored in this case.
        if (p.flags & 1) {
          LLM_lmpSendNotAccepted(conn, pdu_tid(buf), LMP_SP_NUMBER, LMP_ERR_AUTH_FAILURE);
          *result = kFailed;
          return;
        }
        std::memcpy(c->peer_nonce, param, 16);
        LLM_lmpSendAccepted(conn, pdu_tid(buf), LMP_SP_NUMBER);
        if (a) {
          stop_timer(conn, LLM_TK_SECURITY_SEQ);
          *result = kComplete;
        } else {
          send_number(conn, c->own_nonce);
        }
      } else if (event == 0x95) {
        if (!a) {
          stop_timer(conn, LLM_TK_SECURITY_SEQ);
          *result = kComplete;
        }
      } else if (event == 0x96 || event == 0xA1 || event == LMP_PROCeSECURITY_SEQ_TIMER) {
        stop_timer(conn, LLM_TK_SECURITY_SEQ);
        *result = kFailed;
      }
      return;
    default: return;
  }
}

// Stage 2: the check values; r is zero for numeric comparison and the passkey
// (little-endian in the first 4 bytes) for passkey entry.
void numeric_check(LLM_LmRecord* conn) {
  SspState& p = st(conn);
  SspContext* c = ctx(conn);
  // This is r for our own check and stays zero only in numeric comparison. The passkey goes in
  // little-endian: 123456 (0x0001E240) becomes the bytes 40 E2 01 00 followed by zeros.
  uint8_t kZero[16] = {};
  uint8_t r_peer[16] = {};
  if (c->model == 1) {
    for (int i = 0; i < 4; ++i) kZero[i] = static_cast<uint8_t>(p.passkey >> (8 * i));
    std::memcpy(r_peer, kZero, 16);
  }
  if (c->model == 2) {
    // Out of band: the peer's check with the local randomizer when the peer has
    // the local data, the own with the peer's randomizer from the host.
    if (p.remote_oob) std::memcpy(r_peer, c->size == 32 ? g_local_oob.r256 : g_local_oob.r192, 16);
    // Holds the R from the peer's data, or zeros if there was none. Each side proves with it that
    // it received the other's out-of-band data.
    std::memcpy(kZero, c->peer_commitment, 16);
  }
  const uint8_t io_peer[3] = {p.remote_io, p.remote_oob, p.remote_auth};
  const uint8_t io_own[3] = {p.local_io, p.local_oob, p.local_auth};
  uint8_t expected[16], own[16];
  // The peer's check is computed from the peer's point of view: its nonce, IO capabilities and
  // address come first. The second call swaps these, so mixing them up would make both devices
  // reject each other.
  LLM_sspF3(c->size, c->secret, c->peer_nonce, c->own_nonce, r_peer, io_peer, conn->link->peer_addr, local_addr(),
            expected);
  LLM_sspF3(c->size, c->secret, c->own_nonce, c->peer_nonce, kZero, io_own, local_addr(), conn->link->peer_addr,
            own);
  std::memcpy(c->peer_key, expected, 16);
  std::memcpy(c->peer_key + 24, own, 16);
}

// Stage 1 of the selected model; passkey entry and out of band fail the stage.
void stage1(LLM_LmRecord* conn, uint8_t event, const uint8_t* buf, uint8_t* result) {
  // Models 0 and 1 have a handler for each role because the two sides send in a different order.
  // The out-of-band handler tells the roles apart by itself.
  switch (ctx(conn)->model) {
    case 0:
      if (initiator(conn)) numeric_initiator(conn, event, buf, result);
      else numeric_responder(conn, event, buf, result);
      return;
    case 1:
      if (initiator(conn)) passkey_initiator(conn, event, buf, result);
      else passkey_responder(conn, event, buf, result);
      return;
    default: oob_model(conn, event, buf, result); return;
  }
}

// Reads the model and the curve from the context, so link_key has to call it before it frees the
// context.
uint8_t key_type(const LLM_LmRecord* conn) {
  const SspState& p = st(conn);
  const SspContext* c = ctx(conn);
  // Type 3 is a debug combination key. It takes precedence over the rest, since a key made with a
  // published private key protects nothing however the user confirmed it.
  if (LLM_hciSettings.ssp_debug_mode || (p.flags & 0x02)) return 3;
  const bool p256 = c->size == 32;
  const uint8_t unauth = p256 ? 7 : 4, auth = p256 ? 8 : 5;
  if (c->model == 2) return auth;
  // Without a MITM request from either side the key stays unauthenticated even if the IO
  // capabilities would have allowed more, because select_model then runs numeric comparison
  // regardless of them.
  if (!((p.local_auth | p.remote_auth) & 1)) return unauth;
  static const uint8_t kAuth[16] = {0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 1, 0, 0, 0, 0, 0};
  // Rows are the local and columns the remote IO capability. Local 1 with remote 2 gives index 6,
  // authenticated. Local 0 with remote 1 gives index 1, unauthenticated, because a display-only
  // side can't confirm the number. The masks keep the index below 16.
  const uint32_t i = (p.local_io & 3) * 4u + (p.remote_io & 3);
  return kAuth[i] ? auth : unauth;
}

// The new link key (f2) and the authentication that follows.
uint8_t link_key(LLM_LmRecord* conn) {
  LLM_LmProcState& s = conn->proc;
  SspContext* c = ctx(conn);
  const bool is_slave = slave(conn);
  // f2 takes its inputs in master, slave order and not by pairing role. Both devices see the same
  // link roles, so they derive the same key whichever of them began the pairing.
  const uint8_t* n_master = is_slave ? c->peer_nonce : c->own_nonce;
  const uint8_t* n_slave = is_slave ? c->own_nonce : c->peer_nonce;
  const uint8_t* a_master = is_slave ? conn->link->peer_addr : local_addr();
  const uint8_t* a_slave = is_slave ? local_addr() : conn->link->peer_addr;
  LLM_sspF2(c->size, c->secret, n_master, n_slave, LLM_keyIdLinkKey, a_master, a_slave, conn->link->link_key);
  s.key_type = 0;
  s.hci_key_type = key_type(conn);
  s.transaction_flags |= 0x0006;
  s.initiator_id = st(conn).initiator_id;
  s.sec_requests = static_cast<uint16_t>(s.sec_requests & ~0x2000);
  // The pairing's secrets go with the context before the authentication.
  LLM_secFreeSecret(static_cast<uint8_t*>(s.ssp_context));
  // Cleared so that later events and host commands find no pairing: LLM_sspStateEvent and
  // LLM_sspWaitsForHost both test this pointer. The local c must not be used from here on.
  s.ssp_context = nullptr;
  // A nonzero status means that the authentication couldn't be started. The procedure is then
  // reset and reported as failed, although the link key has already been stored.
  if (uint8_t status = LLM_secAfterKeyExchange(conn, s.initiator_id)) {
    LLM_secReset(conn);
    (void)LLM_cmEvent(conn, LLM_CM_PROC_FAILED, status);
  }
  return 0;
}

// Turns the outcome of stage 1 into the next state. On failure the pairing is ended and nothing
// more of the context is touched.
void stage1_result(LLM_LmRecord* conn, uint8_t result) {
  LLM_LmProcState& s = conn->proc;
  SspState& p = st(conn);
  SspContext* c = ctx(conn);
  if (result == kInProgress) return;
  if (result == kFailed) {
    (void)failed_auth(conn);
    return;
  }
  // After a local refusal neither the DHKey nor the checks are computed. The bit stays set and
  // state 53 refuses the peer's check whatever its value.
  if (!(p.flags & 1)) {
    uint8_t dh[32] = {};
    // If the DHKey can't be derived, the pairing continues with bit 0 set, and the failure shows
    // up at the check as with a wrong value.
    if (LLM_sspDhKey(c->size, c->secret, c->peer_key, dh)) {
      std::memcpy(c->secret, dh, 32);
      numeric_check(conn);
    } else {
      p.flags |= 1;
    }
    // Clears the stack copy of the DHKey, which would otherwise remain in memory after the return.
    std::memset(dh, 0, sizeof dh);
  }
  // The initiator sends its check first and waits for the acceptance in state 52. The responder
  // waits for that check in state 53 and sends its own only after verifying it.
  if (initiator(conn)) {
    (void)LLM_lmpSendBytes(conn, p.initiator_id, LMP_DHKEY_CHECK, c->peer_key + 24, 16, 16);
    s.security_state = 52;
  } else {
    start_timer(conn, LLM_TK_SECURITY_SEQ, kLmpResponseMs);
    s.security_state = 53;
  }
}

void start_stage1(LLM_LmRecord* conn) {
  SspContext* c = ctx(conn);
  c->model = select_model(st(conn));
  // Set before the first stage 1 step, because stage1_result may already move the state on or end
  // the pairing.
  conn->proc.security_state = 48;
  uint8_t result[2] = {kInProgress, 0};
  // Event 0x92 is internal and starts the selected handler without a PDU, which is why the buffer
  // is null.
  stage1(conn, 0x92, nullptr, result);
  stage1_result(conn, result[0]);
}

}  // namespace

// The responder's start: the peer's LMP_IO_capability_req in the idle state.
uint8_t LLM_sspPeerStart(LLM_LmRecord* conn, uint8_t* io_cap) {
  LLM_LmProcState& s = conn->proc;
  const uint8_t tid = pdu_tid(io_cap);
  auto* c = reinterpret_cast<SspContext*>(LLM_connDbAllocZeroed(212));
  if (!c) {
    // Without a context the request is refused at once, before the host hears of the pairing.
    // st(conn) is still untouched here.
    LLM_lmpSendNotAcceptedExt(conn, tid, LMP_EXT_IO_CAP_REQ, LMP_ERR_NO_MEMORY);
    LLM_secReset(conn);
    return 0;
  }
  s.ssp_context = c;
  // The curve is fixed here for the whole pairing, and the context's later key, nonce and check
  // computations depend on it.
  c->size = LLM_SecureConnectionsBoth(conn) ? 32 : 24;
  SspState& p = st(conn);
  p = SspState{};
  p.initiator_id = tid;
  if (io_cap && (io_cap[1] & 0x1F) >= 5) {
    p.remote_io = io_cap[4];
    // Normalized to 0 or 1, the same form as the local value has after oob_for_curve. These bytes
    // go into the DHKey checks.
    p.remote_oob = io_cap[5] ? 1 : 0;
    p.remote_auth = io_cap[6];
  }
  LLM_HCI_sendIoCapabilityResponse(conn->link->peer_addr, p.remote_io, p.remote_oob, p.remote_auth);
  LLM_HCI_sendAddrEvent(0x31, conn->link->peer_addr);
  // Bit 0x2000 is set while a pairing started by the peer is in progress. end_pairing, link_key
  // and the fallback to a PIN clear it again.
  s.sec_requests |= 0x2000;
  s.hold_back = 1;
  start_timer(conn, LLM_TK_HOST_RESPONSE, kHostResponseMs);
  s.security_state = 44;
  return 0;
}

// The context is allocated by the caller. If it is missing, only the link's fields are reset, and
// LLM_sspStateEvent then refuses all events.
void LLM_sspInitiatorStarted(LLM_LmRecord* conn) {
  SspContext* c = ctx(conn);
  st(conn) = SspState{};
  st(conn).initiator_id = local_tid(conn);
  if (c) c->size = LLM_SecureConnectionsBoth(conn) ? 32 : 24;
}

uint8_t LLM_sspStateEvent(LLM_LmRecord* conn, uint8_t event, uint8_t* buf) {
  LLM_LmProcState& s = conn->proc;
  SspState& p = st(conn);
  SspContext* c = ctx(conn);
  // State and substate numbers mean nothing without a context, and most branches below dereference
  // it.
  if (!c) return LLM_PROC_NOT_ACCEPTED;
  switch (s.security_state) {
    case 43:
    case 44:
      if (event == 0x8D && buf) {
        // The host's IO Capability Request Reply {BD_ADDR, IO, OOB, authentication}.
        stop_timer(conn, LLM_TK_HOST_RESPONSE);
        p.local_io = buf[3 + 6];
        // The host's value is reduced to what is usable on this link's curve before it is sent, so
        // both sides select the model from the same bytes.
        p.local_oob = oob_for_curve(buf[3 + 7], c->size);
        p.local_auth = buf[3 + 8];
        s.hold_back = 0;
        // State 43 is the initiator, which now sends its request and waits for the response. State
        // 44 already has the peer's request and answers it, so the next thing to arrive is the
        // peer's public key.
        if (s.security_state == 43) {
          LLM_lmpSendIoCapability(conn, p.initiator_id, LMP_EXT_IO_CAP_REQ, p.local_io, p.local_oob, p.local_auth);
          s.security_state = 45;
        } else {
          LLM_lmpSendIoCapability(conn, p.initiator_id, LMP_EXT_IO_CAP_RES, p.local_io, p.local_oob, p.local_auth);
          start_timer(conn, LLM_TK_SECURITY_SEQ, kLmpResponseMs);
          s.security_state = 47;
        }
        release_if_free(conn);
        return 0;
      }
      if (event == 0xA6 || event == LMP_PROCeHCI_HOST_RESPONSE_TO) {
        const uint8_t reason = event == 0xA6 && buf ? buf[3 + 6] : uint8_t{0x10};
        if (event == 0xA6) stop_timer(conn, LLM_TK_HOST_RESPONSE);
        // Only state 44 owes the peer an answer. In state 43 nothing has been sent yet, so the
        // pairing ends locally.
        if (s.security_state == 44) LLM_lmpSendNotAcceptedExt(conn, p.initiator_id, LMP_EXT_IO_CAP_REQ, reason);
        return end_pairing(conn, LMP_ERR_AUTH_FAILURE);
      }
      return LLM_PROC_NOT_ACCEPTED;
    case 45:
      // Five bytes are the two opcode bytes and the three capability fields in bytes 4 to 6.
      if (event == 0x90 && buf && (buf[1] & 0x1F) >= 5) {
        p.remote_io = buf[4];
        p.remote_oob = buf[5] ? 1 : 0;
        p.remote_auth = buf[6];
        LLM_HCI_sendIoCapabilityResponse(conn->link->peer_addr, p.remote_io, p.remote_oob, p.remote_auth);
        own_key_pair(conn);
        send_own_key(conn);
        s.security_state = 46;
        return 0;
      }
      if (event == 0x8E) {
        // Both sides sent a request at the same time. The slave gives way: it takes over the
        // peer's transaction ID, becomes the responder and answers. The master refuses with a
        // collision error and stays in state 45 for the response to its own request.
        if (slave(conn)) {
          p.initiator_id = pdu_tid(buf);
          if (buf && (buf[1] & 0x1F) >= 5) {
            p.remote_io = buf[4];
            p.remote_oob = buf[5] ? 1 : 0;
            p.remote_auth = buf[6];
          }
          stop_timer(conn, LLM_TK_SECURITY_SEQ);
          LLM_lmpSendIoCapability(conn, p.initiator_id, LMP_EXT_IO_CAP_RES, p.local_io, p.local_oob, p.local_auth);
          start_timer(conn, LLM_TK_SECURITY_SEQ, kLmpResponseMs);
          s.security_state = 47;
        } else {
          LLM_lmpSendNotAcceptedExt(conn, pdu_tid(buf), LMP_EXT_IO_CAP_REQ, LMP_ERR_COLLISION);
        }
        return 0;
      }
      if (event == 0x8F) {
        const uint8_t reason = buf && (buf[1] & 0x1F) >= 5 ? buf[6] : uint8_t{LMP_ERR_UNSPECIFIED};
        // The peer's host doesn't support Simple Pairing. The context is freed first, and if the
        // host has the PIN event enabled the link goes on in state 3, which this function doesn't
        // handle. Otherwise the pairing ends with 0x18, pairing not allowed.
        if (reason == LMP_ERR_SSP_HOST) {
          LLM_secFreeSecret(static_cast<uint8_t*>(s.ssp_context));
          s.ssp_context = nullptr;
          s.sec_requests = static_cast<uint16_t>(s.sec_requests & ~0x2000);
          s.security_state = 0;
          // Legacy pairing with a PIN instead.
          if (LLM_HCI_EventEnabled(0x16)) {
            s.initiator_id = local_tid(conn);
            LLM_HCI_sendAddrEvent(0x16, conn->link->peer_addr);
            start_timer(conn, LLM_TK_HOST_RESPONSE, kHostResponseMs);
            s.hold_back = 1;
            s.security_state = 3;
            return 0;
          }
          return end_pairing(conn, 0x18);
        }
        return end_pairing(conn, reason);
      }
      return LLM_PROC_NOT_ACCEPTED;
    case 46:
    case 47:
      // The initiator (46) sends its key first, so the end of its sending only starts the wait for
      // the peer's. The responder (47) sends second, so for it the exchange is complete at this
      // point and stage 1 can begin.
      if (event == LLM_SEC_KEY_SENT) {
        if (s.security_state == 46) {
          start_timer(conn, LLM_TK_SECURITY_SEQ, kLmpResponseMs);
        } else {
          stop_timer(conn, LLM_TK_SECURITY_SEQ);
          start_stage1(conn);
        }
        return 0;
      }
      if (event == LLM_SEC_KEY_RECEIVED) {
        take_peer_key(conn, buf);
        if (s.security_state == 46) {
          stop_timer(conn, LLM_TK_SECURITY_SEQ);
          check_debug_key(conn);
          start_stage1(conn);
        } else {
          // The responder creates its key pair only after the peer's key has arrived. Stage 1
          // waits for the event that reports our key as sent.
          own_key_pair(conn);
          send_own_key(conn);
          start_timer(conn, LLM_TK_SECURITY_SEQ, kLmpResponseMs);
          check_debug_key(conn);
        }
        return 0;
      }
      if (event == LMP_PROCeSECURITY_SEQ_TIMER) return end_pairing(conn, LMP_ERR_AUTH_FAILURE);
      if (event == LLM_SEC_KEY_SEND_FAILED) return end_pairing(conn, LMP_ERR_AUTH_FAILURE);
      return LLM_PROC_NOT_ACCEPTED;
    case 48: {
      // The first byte is the outcome of the step, the second the status returned to the caller.
      // Only keypress_from_host sets the second to something other than 0.
      uint8_t result[2] = {kInProgress, 0};
      stage1(conn, event, buf, result);
      stage1_result(conn, result[0]);
      if (s.security_state == 48) release_if_free(conn);
      return result[1];
    }
    case 52:
      if (event == 0x9A) {
        // The acceptance is the halfway point for the initiator, which must still verify the
        // peer's check. For the responder it is the end, since it verified the initiator's check
        // before sending its own.
        if (initiator(conn)) {
          start_timer(conn, LLM_TK_SECURITY_SEQ, kLmpResponseMs);
          s.security_state = 53;
          return 0;
        }
        LLM_HCI_sendSimplePairingComplete(0, conn->link->peer_addr);
        return link_key(conn);
      }
      if (event == 0x9B || event == LMP_PROCeSECURITY_SEQ_TIMER) return failed_auth(conn);
      return LLM_PROC_NOT_ACCEPTED;
    case 53:
      if (event == 0x99) {
        stop_timer(conn, LLM_TK_SECURITY_SEQ);
        // Bit 0 is tested first, because the first 16 bytes of peer_key hold the expected check
        // only if numeric_check has run.
        const bool ok = !(p.flags & 1) && buf && (buf[1] & 0x1F) >= 17 && std::memcmp(buf + 3, c->peer_key, 16) == 0;
        if (!ok) {
          LLM_lmpSendNotAccepted(conn, pdu_tid(buf), LMP_DHKEY_CHECK, LMP_ERR_AUTH_FAILURE);
          return failed_auth(conn);
        }
        LLM_lmpSendAccepted(conn, pdu_tid(buf), LMP_DHKEY_CHECK);
        if (initiator(conn)) {
          LLM_HCI_sendSimplePairingComplete(0, conn->link->peer_addr);
          // On an encrypted Secure Connections link the encryption key still comes
          // from the old link key: a key refresh follows the authentication.
          const bool pause = (LLM_getLocalFeatures()[5] & 0x04) && (s.remote_features[5] & 0x04);
          if (LLM_SecureConnectionsBoth(conn) && (s.link_flags & 1) && pause) s.transaction_flags |= 0x0040;
          return link_key(conn);
        }
        (void)LLM_lmpSendBytes(conn, p.initiator_id, LMP_DHKEY_CHECK, c->peer_key + 24, 16, 16);
        s.security_state = 52;
        return 0;
      }
      if (event == 0x9B || event == 0x9C || event == LMP_PROCeSECURITY_SEQ_TIMER) {
        stop_timer(conn, LLM_TK_SECURITY_SEQ);
        return failed_auth(conn);
      }
      return LLM_PROC_NOT_ACCEPTED;
    default: return LLM_PROC_NOT_ACCEPTED;
  }
}

// Lets a host command through only when the pairing is waiting for exactly that answer. The
// context test comes first because the substate of a finished pairing is still in g_ssp.
bool LLM_sspWaitsForHost(const LLM_LmRecord* conn, uint16_t opcode) {
  const uint8_t state = conn->proc.security_state;
  if (!conn->proc.ssp_context) return false;
  switch (opcode) {
    case 0x042B:
    case 0x0434: return state == 43 || state == 44;
    // The confirmation replies need substate 51, the passkey replies 54 and the out-of-band
    // replies 55. A positive and a negative reply share the same condition.
    case 0x042C:
    case 0x042D: return state == 48 && st(conn).substate == 51;
    case 0x042E:
    case 0x042F: return state == 48 && st(conn).substate == 54;
    case 0x0C60: return state == 48 && st(conn).local_io == 2;  // keypresses come from a keyboard only
    case 0x0430:
    case 0x0433:
    case 0x0445: return state == 48 && st(conn).substate == 55;
    default: return false;
  }
}

// The debug key takes precedence, then the key behind our out-of-band data, then a fresh one.
// Passing a fresh key when the peer holds our data would make its commitment check fail. For P-192
// only the first 24 bytes of the output are written.
void LLM_sspPrivateKey(uint32_t size, uint8_t* out, bool use_oob_key) {
  const bool p256 = size == 32;
  if (LLM_hciSettings.ssp_debug_mode) {
    std::memcpy(out, LLM_eccDebugPrivateKey(size), p256 ? 32 : 24);
    return;
  }
  if (use_oob_key && (p256 ? g_local_oob.has256 : g_local_oob.has192)) {
    std::memcpy(out, p256 ? g_local_oob.key256 : g_local_oob.key192, p256 ? 32 : 24);
    return;
  }
  LLM_eccDrawPrivateKey(p256 ? 32 : 24, out);
}

namespace {
// C and R of one curve into the reply: a fresh key pair and randomizer, kept.
void local_oob_curve(uint32_t size, uint8_t* key, uint8_t* r, uint8_t* out) {
  LLM_SP_generateRandom(r);
  LLM_eccDrawPrivateKey(size, key);
  uint8_t pub[64];
  LLM_sspPublicKey(size, pub, key);
  LLM_sspF1(size, pub, pub, r, 0, out);
  std::memcpy(out + 16, r, 16);
}
}  // namespace

// The reply needs 32 bytes, or 64 in the extended form with P-256 in the second half. Each call
// replaces the stored keys, so data given out earlier no longer matches them.
void LLM_sspReadLocalOobData(uint8_t* reply, bool extended) {
  local_oob_curve(24, g_local_oob.key192, g_local_oob.r192, reply);
  g_local_oob.has192 = true;
  if (extended) {
    local_oob_curve(32, g_local_oob.key256, g_local_oob.r256, reply + 32);
    g_local_oob.has256 = true;
  } else {
    // The plain form gives out no P-256 data, so an older P-256 pair is wiped and unmarked.
    // LLM_sspPrivateKey then draws a fresh key on that curve.
    std::memset(g_local_oob.key256, 0, sizeof g_local_oob.key256);
    std::memset(g_local_oob.r256, 0, sizeof g_local_oob.r256);
    g_local_oob.has256 = false;
  }
}
