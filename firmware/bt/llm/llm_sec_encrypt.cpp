// The BR/EDR encryption procedure of the LMP procedure engine: the mode request,
// the key-size negotiation, start and stop, pause and resume (also with the AES
// nonce), key refresh, the encryption key (E3 and the key-size reduction on legacy
// links, h3 and trimming on Secure Connections links) and its hand-over to the
// baseband; engine states 7-12, 35 and 36. The key is never logged.
#include "llm_sec_proc.h"

#include <cstring>

#include "bt_buf.h"
#include "bt_config.h"
#include "llm_connmngr.h"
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

namespace {

// Moves a link between encryption settings by reacting to events. LLM_secEncryptionEvent takes the
// requests, and LLM_secEncryptionStateEvent takes the answers according to security_state. Turning
// on runs through mode, key size and start, where the key is computed and programmed before
// link_flags lets the cipher use it. Turning off, pausing and refreshing share the stop step,
// after which after_stop picks what follows. Progress is kept in conn->proc and key material in
// g_enc, indexed by link.
constexpr uint8_t LMP_ENC_MODE_REQ = 15, LMP_ENC_KEY_SIZE_REQ = 16, LMP_START_ENC_REQ = 17, LMP_STOP_ENC_REQ = 18;
constexpr uint8_t LMP_KEY_SIZE_MASK_REQ = 58, LMP_PAUSE_AES_REQ = 66;
constexpr uint8_t LMP_EXT_PAUSE_ENC_REQ = 23, LMP_EXT_RESUME_ENC_REQ = 24;
// Bounds state 10 after a resume; the running timer is stopped once the start succeeds or fails.
constexpr uint32_t kResumeMs = 30000;
constexpr uint8_t kOutcomeDone = 8, kOutcomeFailed = 9;
// The smallest key the link manager agrees to, whatever the configuration says.
constexpr uint8_t kMinKeySize = 7;

// Indexed by link_index without a check in the static helpers, so conn->link must be valid there;
// LLM_secEncRecord checks the index for outside callers.
LLM_EncRecord g_enc[LLM_LINK_COUNT];

uint8_t handle_of(const LLM_LmRecord* conn) { return conn->link->link_index; }
uint8_t local_tid(const LLM_LmRecord* conn) { return LLM_lmpInitiatorTid(conn->link); }
bool slave(const LLM_LmRecord* conn) { return LLM_lmpIsSlave(conn->link); }
// The low five bits of pdu[1] are the payload length, and bit 0 of pdu[2] is the transaction ID
// below the opcode. A null or empty PDU counts as ID 0.
uint8_t pdu_tid(const uint8_t* pdu) { return pdu && (pdu[1] & 0x1F) >= 1 ? (pdu[2] & 1) : 0; }
// Index 0 is the opcode byte, so 1 is the first parameter. A null or short PDU reads as 0, which
// callers then treat like a received 0.
uint8_t pdu_byte(const uint8_t* pdu, uint32_t at) { return pdu && (pdu[1] & 0x1F) > at ? pdu[2 + at] : 0; }
const uint8_t* local_addr() {
  static const uint8_t kNone[6] = {};
  const uint8_t* a = BT_CFG_Item(BT_CFG_ITEM_BDADDR);
  return a ? a : kNone;
}
void pause_mark(LLM_LmRecord* conn, uint8_t on) { LLM_setLinkEncryptionPending(conn, on); }
void set_flags(LLM_LmProcState& s, uint16_t set, uint16_t clear) {
  // Clears before it sets, so a bit named in both arguments ends up set.
  s.transaction_flags = static_cast<uint16_t>((s.transaction_flags & ~clear) | set);
}
// The link flags change, and the cipher on the air with them.
void link_flags(LLM_LmRecord* conn, uint16_t set, uint16_t clear) {
  LLM_LmProcState& s = conn->proc;
  BT_BufLock();
  s.link_flags = static_cast<uint16_t>((s.link_flags & ~clear) | set);
  BT_BufUnlock();
  // Called after the unlock, since LLM_secSyncCipher takes the buffer lock itself. Leaving it out
  // would change the flags while the frame engine kept the old cipher directions.
  LLM_secSyncCipher(conn->link);
}
void outcome(LLM_LmRecord* conn, uint8_t event, uint8_t status) { (void)LLM_cmEvent(conn, event, status); }

// The configured limits, the minimum never below 7.
uint8_t config_min() {
  const uint8_t m = LLM_lmpSettings.min_key_size;
  return m < kMinKeySize ? kMinKeySize : m;
}
uint8_t config_max() {
  const uint8_t m = LLM_lmpSettings.max_key_size;
  // With a minimum of 7, a configured 20 becomes 16 and a configured 3 becomes 7.
  return m > 16 ? 16 : (m < config_min() ? config_min() : m);
}

// A role switch waiting for encryption hears the status.
void report_switch(LLM_LmRecord* conn, uint8_t status) {
  LLM_LmProcState& s = conn->proc;
  if (!(s.transaction_flags & 0x0008)) return;
  // Cleared before the report, so the same switch is not reported twice.
  set_flags(s, 0, 0x0008);
  LLM_roleSwitchReport(conn->link, status);
}
// fail r: reset, outcome 9 with r, and a waiting role switch told 0x21.
uint8_t fail(LLM_LmRecord* conn, uint8_t reason) {
  LLM_secReset(conn);
  outcome(conn, kOutcomeFailed, reason);
  report_switch(conn, LMP_ERR_ROLE_CHANGE);
  return 0;
}
uint8_t reason_of(const uint8_t* pdu) {
  // LMP_not_accepted holds the rejected opcode and then the reason, at index 2. The extended form
  // has two bytes for its own opcode and two for the rejected one, which puts the reason at 4. A
  // missing or zero reason becomes LMP_ERR_UNSPECIFIED.
  const uint8_t r = pdu && (pdu[2] >> 1) == LLM_LMP_ESCAPE ? pdu_byte(pdu, 4) : pdu_byte(pdu, 2);
  return r ? r : uint8_t{LMP_ERR_UNSPECIFIED};
}

void send_key_size_req(LLM_LmRecord* conn, uint8_t tid) {
  LLM_LmProcState& s = conn->proc;
  // Remembered because an accept carries no size: state 9 takes the agreed value from here. Links
  // on the broadcast key must share one length, so they do not propose their own maximum.
  s.key_size = s.key_type == 1 ? LLM_secBroadcastKeyBytes : config_max();
  LLM_lmpSendByte(conn, tid, LMP_ENC_KEY_SIZE_REQ, s.key_size);
}

// Sends the first request and returns the state that waits for its answer: 8 for the key-size
// mask, 7 for the mode. The caller must store it in security_state.
uint8_t begin_encryption(LLM_LmRecord* conn) {
  LLM_LmProcState& s = conn->proc;
  LLM_EncRecord& e = g_enc[handle_of(conn)];
  pause_mark(conn, 0);
  e.mode = s.key_type == 0 ? 1 : 2;
  const bool broadcast = (LLM_getLocalFeatures()[2] & 0x80) && (s.remote_features[2] & 0x80);
  // A master asks for the mask once, when both sides have the feature bit and link_flags bit 2
  // does not yet mark the mask as known. The answer in state 8 leads back here, and then the mode
  // request goes out.
  if (!slave(conn) && broadcast && !(s.link_flags & 0x0004)) {
    LLM_lmpSend(conn, local_tid(conn), LMP_KEY_SIZE_MASK_REQ);
    return 8;
  }
  LLM_lmpSendByte(conn, local_tid(conn), LMP_ENC_MODE_REQ, 1);
  return 7;
}

void start_master(LLM_LmRecord* conn) {
  LLM_LmProcState& s = conn->proc;
  LLM_EncRecord& e = g_enc[handle_of(conn)];
  uint8_t en_rand[16];
  // The broadcast key must be the same on all links that use it, so its random number is shared;
  // other links draw a fresh one.
  if (s.key_type == 1) std::memcpy(en_rand, LLM_secBroadcastEnRand, 16);
  else LLM_SP_generateRandom(en_rand);
  // The order matters: the key is computed from the agreed size, then programmed, and the flags
  // change after that. Enabling first would run the cipher with the previous key.
  LLM_secComputeEncryptionKey(conn, en_rand, e.key_size);
  LLM_secProgramEncryption(conn);
  BT_BufLock();
  // Written directly rather than through link_flags() so that conn_flags changes under the same
  // lock.
  s.link_flags = static_cast<uint16_t>((s.link_flags & ~0x0001) | 0x0002);
  s.conn_flags |= 0x40;
  BT_BufUnlock();
  LLM_secSyncCipher(conn->link);  // receptions enciphered; the request itself goes in the clear
  (void)LLM_lmpSendBytes(conn, local_tid(conn), LMP_START_ENC_REQ, en_rand, 16, 16);
}

// The peer's key-size proposal (any state).
void key_size_req(LLM_LmRecord* conn, const uint8_t* pdu) {
  LLM_LmProcState& s = conn->proc;
  LLM_EncRecord& e = g_enc[handle_of(conn)];
  const uint8_t p = pdu_byte(pdu, 1);
  uint8_t lo = config_min(), hi = config_max();
  // A master on the broadcast key has one acceptable size, so the range shrinks to it.
  if (s.key_type == 1 && !slave(conn)) lo = hi = LLM_secBroadcastKeyBytes;
  // With limits 7 and 10, a proposal of 8 is accepted, 16 is answered with 10, and 5 is refused
  // and ends the procedure with status 0x11. A master that accepts starts encryption at once; a
  // slave waits in state 10 for the start request.
  if (p >= lo && p <= hi) {
    s.key_size = e.key_size = p;
    LLM_lmpSendAccepted(conn, pdu_tid(pdu), LMP_ENC_KEY_SIZE_REQ);
    pause_mark(conn, 0);
    if (!slave(conn)) start_master(conn);
    s.security_state = 10;
  } else if (p > hi) {
    s.key_size = hi;
    LLM_lmpSendByte(conn, pdu_tid(pdu), LMP_ENC_KEY_SIZE_REQ, hi);
    s.security_state = 9;
  } else {
    LLM_lmpSendNotAccepted(conn, pdu_tid(pdu), LMP_ENC_KEY_SIZE_REQ, LMP_ERR_UNSUPPORTED_VALUE);
    LLM_secReset(conn);
    outcome(conn, kOutcomeFailed, 0x11);
    pause_mark(conn, 1);
  }
}

void mode_req(LLM_LmRecord* conn, const uint8_t* pdu) {
  LLM_LmProcState& s = conn->proc;
  LLM_EncRecord& e = g_enc[handle_of(conn)];
  const uint8_t m = pdu_byte(pdu, 1), tid = pdu_tid(pdu);
  // The requested mode is reduced to off, 1 for a link key of its own, or 2 for the broadcast key:
  // a request of 2 with key_type 0 gives 1.
  const uint8_t table = s.key_type == 1 ? (m ? 2 : 0) : (m ? 1 : 0);
  // A mode change the peer asks for is reported to the host as an Encryption Change.
  if (slave(conn)) {
    if (m != 0) {
      e.mode = table;
      pause_mark(conn, 0);
      s.host_requests |= LLM_REQ_ENCRYPTION;
      LLM_lmpSendAccepted(conn, tid, LMP_ENC_MODE_REQ);
      s.security_state = 9;
    } else if (s.link_flags & 0x0002) {
      // Flag 0x0010 marks a real switch-off, so the stop also sets the mode to 0. A pause goes
      // through the same stop without this flag and keeps the mode, which start_req needs in order
      // to accept the resume.
      set_flags(s, 0x0010, 0);
      pause_mark(conn, 0);
      s.host_requests |= LLM_REQ_ENCRYPTION;
      LLM_lmpSendAccepted(conn, tid, LMP_ENC_MODE_REQ);
      s.security_state = 11;
    } else {
      LLM_secReset(conn);
      LLM_lmpSendNotAccepted(conn, tid, LMP_ENC_MODE_REQ, 0x0E);
    }
    return;
  }
  if (m == 0) {
    // A master refuses to switch off a link in mode 2, the broadcast key, just as it refuses one
    // that is not encrypted.
    if ((s.link_flags & 3) && e.mode != 2) {
      set_flags(s, 0x0010, 0);
      pause_mark(conn, 0);
      s.host_requests |= LLM_REQ_ENCRYPTION;
      LLM_lmpSendAccepted(conn, tid, LMP_ENC_MODE_REQ);
      // From both bits set, this leaves bit 0: the stop request still goes out enciphered, while
      // the slave's answer is expected in the clear.
      link_flags(conn, 0x0001, 0x0002);
      LLM_lmpSend(conn, local_tid(conn), LMP_STOP_ENC_REQ);
      s.security_state = 11;
    } else {
      LLM_secReset(conn);
      LLM_lmpSendNotAccepted(conn, tid, LMP_ENC_MODE_REQ, 0x0E);
    }
    return;
  }
  // A link in mode 2 may not drop back to mode 1 by a peer request.
  if (m == 1 && e.mode == 2) {
    LLM_secReset(conn);
    LLM_lmpSendNotAccepted(conn, tid, LMP_ENC_MODE_REQ, 0x0E);
    return;
  }
  e.mode = table;
  pause_mark(conn, 0);
  s.host_requests |= LLM_REQ_ENCRYPTION;
  LLM_lmpSendAccepted(conn, tid, LMP_ENC_MODE_REQ);
  send_key_size_req(conn, tid);
  s.security_state = 9;
}

// The peer's pause request (0x79, or 0xAA with the AES nonce).
void peer_pause(LLM_LmRecord* conn, uint8_t event, const uint8_t* pdu) {
  LLM_LmProcState& s = conn->proc;
  LLM_EncRecord& e = g_enc[handle_of(conn)];
  set_flags(s, 0x0020, 0);
  pause_mark(conn, 0);
  // The length must cover the opcode and 16 nonce bytes. Bit 1 of aes_key then makes
  // LLM_secProgramEncryption take the IV from this nonce instead of the ACO.
  if (event == 0xAA && pdu && (pdu[1] & 0x1F) >= 17) {
    std::memcpy(e.nonce_seed, pdu + 3, 16);
    e.aes_key |= 0x02;
  }
  if (!slave(conn)) {
    // A master answers a pause with the stop itself, so no pause request goes back.
    link_flags(conn, 0x0001, 0x0002);
    LLM_lmpSend(conn, local_tid(conn), LMP_STOP_ENC_REQ);
    s.security_state = 11;
    return;
  }
  // In state 35 this side's own pause was still open, and a role switch waiting on it is told of
  // the collision.
  if (s.security_state == 35 && (s.transaction_flags & 0x0008)) report_switch(conn, LMP_ERR_DIFFERENT_COLLISION);
  if (s.transaction_flags & 0x0080) LLM_secSetSwitchInstant(conn, LLM_secSwitchInstant(conn, false));
  // The slave answers with its own pause request and waits in state 36 for the master's stop.
  LLM_lmpSendExt(conn, pdu_tid(pdu), LMP_EXT_PAUSE_ENC_REQ);
  s.security_state = 36;
}

void local_pause(LLM_LmRecord* conn) {
  LLM_LmProcState& s = conn->proc;
  set_flags(s, 0x0020, 0);
  pause_mark(conn, 0);
  LLM_secPauseEncryption(conn);
  s.security_state = 35;
}

void local_resume(LLM_LmRecord* conn) {
  LLM_LmProcState& s = conn->proc;
  // A slave can only ask; the master's start request then brings the new random number. Both roles
  // wait in state 10 under the resume timer.
  if (slave(conn)) LLM_lmpSendExt(conn, local_tid(conn), LMP_EXT_RESUME_ENC_REQ);
  else start_master(conn);
  LLM_timerStop(LLM_TK_ENC_RESUME, handle_of(conn));
  LLM_timerStart(LLM_TK_ENC_RESUME, handle_of(conn), kResumeMs, LLM_TIMER_MS, nullptr);
  s.security_state = 10;
}

// The end of a stop: the role switch, a restart or the resume after a refresh follows.
void after_stop(LLM_LmRecord* conn, uint16_t flags, uint8_t engine_flags) {
  // At most one follow-up runs, in this order of priority: a waiting role switch, a restart marked
  // by engine flag 0x10, then the resume of a refresh.
  if (flags & 0x0008) {
    (void)LLM_lmpProcEvent(conn, LMP_PROCeO_ROLE_SWITCH, nullptr);
  } else if (engine_flags & 0x10) {
    // Dropped before the event is raised, so the restart does not find its own mark again.
    conn->proc.engine_flags = static_cast<uint8_t>(conn->proc.engine_flags & ~0x10);
    (void)LLM_lmpProcEvent(conn, LMP_PROCeSTART_ENCRYPTION_AFTER_SWITCH, nullptr);
  } else if (flags & 0x0080) {
    (void)LLM_lmpProcEvent(conn, LMP_PROCeRESUME_ENCRYPTION, nullptr);
  }
}

// The peer's LMP_start_encryption_req, state-independent part.
void start_req(LLM_LmRecord* conn, const uint8_t* pdu) {
  LLM_LmProcState& s = conn->proc;
  LLM_EncRecord& e = g_enc[handle_of(conn)];
  // Requires a slave role, an agreed mode and a full random number: 17 bytes are the opcode and 16
  // of EN_RAND.
  if (slave(conn) && e.mode != 0 && pdu && (pdu[1] & 0x1F) >= 17) {
    LLM_secComputeEncryptionKey(conn, pdu + 3, e.key_size);
    LLM_secProgramEncryption(conn);
    BT_BufLock();
    s.link_flags |= 0x0003;
    s.conn_flags |= 0x40;
    BT_BufUnlock();
    LLM_secSyncCipher(conn->link);  // both ways: the answer goes enciphered
    LLM_lmpSendAccepted(conn, pdu_tid(pdu), LMP_START_ENC_REQ);
  } else {
    LLM_lmpSendNotAccepted(conn, pdu_tid(pdu), LMP_START_ENC_REQ, LMP_ERR_NOT_ALLOWED);
  }
  // A role switch that paused encryption gets its stored result here, now that the start request
  // has been answered.
  if (s.transaction_flags & 0x0008) {
    set_flags(s, 0, 0x0008);
    LLM_roleSwitchReport(conn->link, s.switch_status);
  }
  pause_mark(conn, 1);
}

void stop_req(LLM_LmRecord* conn, const uint8_t* pdu) {
  LLM_LmProcState& s = conn->proc;
  LLM_EncRecord& e = g_enc[handle_of(conn)];
  if (slave(conn)) {
    if (s.transaction_flags & 0x0010) {
      e.mode = 0;
      set_flags(s, 0, 0x0010);
    }
    // Both directions are cleared before the answer is sent, because the master expects it in the
    // clear.
    link_flags(conn, 0, 0x0003);
    LLM_lmpSendAccepted(conn, pdu_tid(pdu), LMP_STOP_ENC_REQ);
  } else {
    LLM_lmpSendNotAccepted(conn, pdu_tid(pdu), LMP_STOP_ENC_REQ, LMP_ERR_NOT_ALLOWED);
  }
  pause_mark(conn, 1);
}

// 0x2D and 0x30 in the states that wait for them (after the state-independent part).
void start_req_state(LLM_LmRecord* conn) {
  LLM_LmProcState& s = conn->proc;
  if (s.security_state == 0) {
    LLM_secReset(conn);
    outcome(conn, kOutcomeDone, 0);
  } else if (s.security_state == 10 && slave(conn)) {
    // Drops the pause mark 0x0020 and the refresh mark 0x0080 together.
    set_flags(s, 0, 0x00A0);
    LLM_timerStop(LLM_TK_ENC_RESUME, handle_of(conn));
    LLM_secReset(conn);
    outcome(conn, kOutcomeDone, 0);
  }
}
void stop_req_state(LLM_LmRecord* conn, const uint8_t* pdu) {
  LLM_LmProcState& s = conn->proc;
  const uint8_t st = s.security_state;
  if (!slave(conn)) return;
  // Copied before the reset and the outcome call, so the follow-up rests on the flags as they
  // stood when the stop arrived.
  const uint16_t flags = s.transaction_flags;
  const uint8_t engine_flags = s.engine_flags;
  if (st == 11) {
    LLM_secReset(conn);
    outcome(conn, kOutcomeDone, 0);
    if (flags & 0x0008) (void)LLM_lmpProcEvent(conn, LMP_PROCeO_ROLE_SWITCH, nullptr);
    return;
  }
  if (st == 35 || st == 36) {
    // In state 35 the pause was this side's, so the stop must carry the local transaction ID; in
    // state 36 it was the peer's, so it must carry the other one. A stop from another transaction
    // leaves the state alone.
    const bool mine = st == 35 ? pdu_tid(pdu) == local_tid(conn) : pdu_tid(pdu) != local_tid(conn);
    if (!mine) return;
    LLM_secReset(conn);
    // A pause reports when encryption is on again.
    if (!(flags & 0x00A8)) outcome(conn, kOutcomeDone, 0);
    after_stop(conn, flags & 0x0088, static_cast<uint8_t>(engine_flags & ~0x10));
  }
}

}  // namespace

uint8_t LLM_secBroadcastKeyBytes = 16;
uint8_t LLM_secBroadcastEnRand[16];

namespace {
// Per piconet slot: the master key (the own piconet's, or the one a slave link's
// master sent) and, on a slave piconet, the overlay taken from LMP_temp_rand.
struct PiconetKeys {
  uint8_t master_key[16];
  uint8_t overlay[16];
};
// Slot i belongs to SYS_DB_piconets[i], so keys stay with the slot and not with the record; the
// last slot is the own piconet.
PiconetKeys g_piconet_keys[SYS_DB_PICONETS];
PiconetKeys* piconet_keys(const LLM_LinkRecord* link) {
  if (!link || !link->piconet) return nullptr;
  for (uint32_t i = 0; i < SYS_DB_PICONETS; ++i)
    if (SYS_DB_piconets[i] == link->piconet) return &g_piconet_keys[i];
  return nullptr;
}
// A connected BR/EDR link of the own piconet that takes part in a master link key.
bool own_piconet_link(const LLM_LinkTableEntry& e) {
  const LLM_LinkRecord* l = e.record;
  return l && e.kind == LLM_LINK_ACL && l->lm && l != SYS_DB_broadcastLink &&
         l->piconet == SYS_DB_piconets[SYS_DB_PICONETS - 1];
}
}  // namespace

uint8_t* LLM_secMasterKey(const LLM_LinkRecord* link) {
  PiconetKeys* k = piconet_keys(link);
  // Null when the link has no piconet or its piconet is in no slot, so callers must check.
  return k ? k->master_key : nullptr;
}
uint8_t* LLM_secTempOverlay(const LLM_LinkRecord* link) {
  PiconetKeys* k = piconet_keys(link);
  return k ? k->overlay : nullptr;
}
void LLM_secClearPiconetKeys(void) {
  std::memset(g_piconet_keys, 0, sizeof g_piconet_keys);
  std::memset(LLM_secBroadcastEnRand, 0, sizeof LLM_secBroadcastEnRand);
  LLM_secBroadcastKeyBytes = 16;
}

uint8_t LLM_secBroadcastKeySize(void) {
  const uint8_t lo = config_min(), hi = config_max();
  // Bit n - 1 stands for a key of n bytes. With limits 7 and 16, 0xFFFF >> 6 is 0x03FF, shifted
  // left by 6 gives 0xFFC0: bits 6 to 15.
  uint16_t mask = static_cast<uint16_t>((0xFFFFu >> (15 - (hi - lo))) << (lo - 1));
  for (const LLM_LinkTableEntry& e : LLM_linkTable) {
    if (!own_piconet_link(e)) continue;
    const LLM_LinkRecord* l = e.record;
    const LLM_LmProcState& s = l->lm->proc;
    // Links that are down, detaching or otherwise leaving by these marks must not lower the common
    // size.
    if (l->state == 0 || l->state == 0x0B || LLM_isDetaching(l) || (s.cm_state & 0x20)) continue;
    // A peer's mask is only known once it answered LMP_encryption_key_size_mask_req.
    if (s.link_flags & 0x0004) mask &= s.key_size_mask;
  }
  // Falls back to the local minimum when no size is common to all masks. Otherwise the largest
  // wins: 0xFFC0 with a peer mask of 0x03FF leaves 0x03C0, whose top bit 9 means 10 bytes.
  uint8_t size = lo;
  for (uint8_t n = 16; n >= 1; --n)
    if (mask & (1u << (n - 1))) {
      size = n;
      break;
    }
  LLM_secBroadcastKeyBytes = size;
  return size;
}

bool LLM_secOwnPiconetLinkOnTempKey(void) {
  for (const LLM_LinkTableEntry& e : LLM_linkTable)
    if (own_piconet_link(e) && e.record->lm->proc.key_type == 1) return true;
  return false;
}

void LLM_secSyncBroadcastEncryption(LLM_LmRecord* conn) {
  // Acts in a piconet where this side is master, since the master sends the broadcasts.
  if (!conn || !conn->link || !conn->link->piconet || conn->link->piconet->role != 0) return;
  LLM_LinkRecord* bl = SYS_DB_broadcastLink;
  if (!bl || !bl->lm || bl->link_index >= LLM_LINK_COUNT) return;
  bool temp = false;
  for (uint32_t i = 0; i < 30 && i < LLM_LINK_COUNT && !temp; ++i) {
    const LLM_LinkTableEntry& e = LLM_linkTable[i];
    const LLM_LinkRecord* l = e.record;
    if (!l || e.kind != LLM_LINK_ACL || !l->lm || l == bl || l->lm == bl->lm) continue;
    if (LLM_pageRec.job && LLM_pageRec.conn == l->lm) continue;  // being paged
    // One link that runs encrypted on the broadcast key is enough to encrypt the broadcast link;
    // the loop stops there.
    temp = l->lm->proc.key_type == 1 && g_enc[l->link_index].mode == 2;
  }
  LLM_LmProcState& bs = bl->lm->proc;
  LLM_EncRecord& be = g_enc[bl->link_index];
  // Bit 0 tells whether the broadcast link is already encrypted, so repeated calls do not compute
  // the key again or restart it.
  if (temp && !(bs.link_flags & 1)) {
    // Must be set before the key is computed, because on a legacy link key_type selects the
    // master's address over the ACO as ciphering offset.
    bs.key_type = 1;
    LLM_secComputeEncryptionKey(bl->lm, LLM_secBroadcastEnRand, LLM_secBroadcastKeyBytes);
    be.mode = 2;
    link_flags(bl->lm, 0x0003, 0);
  } else if (!temp && (bs.link_flags & 1)) {
    be.mode = 0;
    link_flags(bl->lm, 0, 0x0003);
  }
}

LLM_EncRecord* LLM_secEncRecord(const LLM_LinkRecord* link) {
  return link && link->link_index < LLM_LINK_COUNT ? &g_enc[link->link_index] : nullptr;
}
void LLM_secEncReset(const LLM_LinkRecord* link) {
  if (LLM_EncRecord* e = LLM_secEncRecord(link)) *e = LLM_EncRecord{};
}

uint32_t LLM_secSwitchInstant(LLM_LmRecord* conn, bool key_computed) {
  const uint32_t ticks = key_computed ? (slave(conn) ? 0x06DDD000u : 0x062E0800u) : 0x0C80u;
  // Rounded down to a multiple of 4 and wrapped to 28 bits: a clock of 0x0FFFFFF0 plus 0x0C80 is
  // 0x10000C70 and gives 0x00000C70. Comparisons must allow for the wrap.
  return ((SYS_DB_GetNativeClock() + ticks) & ~3u) & 0x0FFFFFFFu;
}
void LLM_secSetSwitchInstant(LLM_LmRecord* conn, uint32_t instant) {
  LLM_EncRecord& e = g_enc[handle_of(conn)];
  const bool pause = (LLM_getLocalFeatures()[5] & 0x04) && (conn->proc.remote_features[5] & 0x04);
  // Ignored while encryption is off or when either side lacks the pause feature, since a key
  // refresh pauses the link.
  if (e.mode == 0 || !pause) return;
  BT_BufLock();
  e.switch_instant = instant;
  BT_BufUnlock();
}

void LLM_secComputeEncryptionKey(LLM_LmRecord* conn, const uint8_t en_rand[16], uint8_t key_size) {
  LLM_EncRecord& e = g_enc[handle_of(conn)];
  // A size of 0 or above 16 is taken as 16, which also keeps the shift and the memset below in
  // range.
  const uint8_t l = key_size >= 1 && key_size <= 16 ? key_size : 16;
  const uint8_t* aco = LLM_secAco(conn->link);
  if (LLM_SecureConnectionsBoth(conn)) {
    const uint8_t* master = slave(conn) ? conn->link->peer_addr : local_addr();
    const uint8_t* slv = slave(conn) ? local_addr() : conn->link->peer_addr;
    // The addresses go in by role, master first, not as own and peer; both ends must use the same
    // order to reach the same key.
    LLM_scEncryptionKey(LLM_secCurrentKey(conn), aco, master, slv, e.key);
    // A size of 10 keeps the first 10 bytes and zeroes the last 6.
    std::memset(e.key + l, 0, 16u - l);
    e.aes_key |= 0x01;
    // LLM_signalEncryptionEvent reads this bit to choose the CCM engine over E0. This branch ends
    // here and uses neither en_rand nor the switch instant.
    e.aes_state |= 0x01;
    return;
  }
  uint8_t cof[12];
  if (conn->proc.key_type == 1) {
    const uint8_t* master = slave(conn) ? conn->link->peer_addr : local_addr();
    // The broadcast key's offset is the master's address twice, which every slave knows; the ACO
    // differs from link to link and would give different keys.
    std::memcpy(cof, master, 6);
    std::memcpy(cof + 6, master, 6);
  } else {
    std::memcpy(cof, aco, 12);
    e.peer_mask = static_cast<uint16_t>(e.peer_mask | 1u << (l - 1));
  }
  uint8_t kc[16];
  LLM_E3(LLM_secCurrentKey(conn), en_rand, cof, kc);
  LLM_reduceKeySize(kc, l, e.key);
  LLM_secSetSwitchInstant(conn, LLM_secSwitchInstant(conn, true));
}

void LLM_secProgramEncryption(LLM_LmRecord* conn) {
  LLM_EncRecord& e = g_enc[handle_of(conn)];
  std::memset(e.bb_words, 0, sizeof e.bb_words);
  e.bb_words[slave(conn) ? 1 : 0] = 0x20;  // direction bit: receive word on a master, transmit on a slave
  // Eight bytes of the pause nonce if one was exchanged, otherwise of the ACO.
  std::memcpy(e.iv, (e.aes_key & 0x02) ? e.nonce_seed : LLM_secAco(conn->link), 8);
  e.counter = 0;
  e.aes_state = static_cast<uint8_t>(e.aes_state & ~0x06);
  e.program_instant = SYS_DB_GetNativeClock();
  // Last, because it copies the finished key and IV to the frame engine and restarts the packet
  // counters there. The key must have been computed before this call.
  LLM_signalEncryptionEvent(conn->link);
}

void LLM_secPauseEncryption(LLM_LmRecord* conn) {
  LLM_EncRecord& e = g_enc[handle_of(conn)];
  if (LLM_SecureConnectionsBoth(conn)) {
    LLM_SP_generateRandom(e.nonce_seed);
    // Both ends must build the IV from the same nonce, so the sender keeps what it sends and marks
    // it as valid.
    e.aes_key |= 0x02;
    (void)LLM_lmpSendBytes(conn, local_tid(conn), LMP_PAUSE_AES_REQ, e.nonce_seed, 16, 16);
    return;
  }
  LLM_lmpSendExt(conn, local_tid(conn), LMP_EXT_PAUSE_ENC_REQ);
}

uint8_t LLM_secEncryptionEvent(LLM_LmRecord* conn, uint8_t event, uint8_t* buf) {
  LLM_LmProcState& s = conn->proc;
  const uint8_t st = s.security_state;
  switch (event) {
    case 0x27: {
      const uint8_t m = pdu_byte(buf, 1);
      // Encryption may be paused on a Secure Connections link but not switched off by the peer.
      if (m == 0 && (s.link_flags & 3) && LLM_SecureConnectionsBoth(conn)) {
        LLM_lmpSendNotAccepted(conn, pdu_tid(buf), LMP_ENC_MODE_REQ, 0x25);
        return 0;
      }
      // The request is put aside until the awaited answer arrives. There is room for one; a second
      // is refused with LMP_ERR_NO_MEMORY. A copy is kept, so the received buffer is not needed
      // later.
      if (st == 2 || st == 8) {
        if (s.deferred_pdu) {
          LLM_lmpSendNotAccepted(conn, pdu_tid(buf), LMP_ENC_MODE_REQ, LMP_ERR_NO_MEMORY);
          return 0;
        }
        if (uint8_t* copy = LLM_lmpAlloc(0, pdu_tid(buf), LMP_ENC_MODE_REQ, 1)) {
          copy[3] = m;
          s.deferred_pdu = copy;
          s.deferred_event = event;
        }
        return 0;
      }
      // On a collision the master's procedure stands and the slave's request is refused; a slave
      // carries on into mode_req and follows the master.
      if (!slave(conn) && (st == 7 || (st >= 9 && st <= 12))) {
        LLM_lmpSendNotAccepted(conn, pdu_tid(buf), LMP_ENC_MODE_REQ, LMP_ERR_COLLISION);
        return 0;
      }
      mode_req(conn, buf);
      return 0;
    }
    case 0x2A:
      // The size is already agreed in state 10, so a late proposal must not change it under a
      // running start.
      if (st == 10) return 0;
      key_size_req(conn, buf);
      return 0;
    case 0x2D:
      start_req(conn, buf);
      start_req_state(conn);
      return 0;
    case 0x30:
      stop_req(conn, buf);
      stop_req_state(conn, buf);
      return 0;
    // State 0.
    case LMP_PROCeSTART_ENCRYPTION_AFTER_SWITCH:
      // With both directions enciphered there is nothing to start, so the procedure ends as done.
      if ((s.link_flags & 3) == 3) {
        LLM_secReset(conn);
        outcome(conn, kOutcomeDone, 0);
        return 0;
      }
      s.security_state = begin_encryption(conn);
      return 0;
    case 0x26:
      // Marks a restart: encryption is switched off through state 12, and after_stop then begins
      // it again.
      s.engine_flags |= 0x10;
      pause_mark(conn, 0);
      LLM_lmpSendByte(conn, local_tid(conn), LMP_ENC_MODE_REQ, 0);
      s.security_state = 12;
      return 0;
    case 0x31:
      // When the link is already in the clear, no request goes out and the outcome is reported at
      // once.
      if (s.link_flags & 3) {
        pause_mark(conn, 0);
        LLM_lmpSendByte(conn, local_tid(conn), LMP_ENC_MODE_REQ, 0);
        s.security_state = 12;
      } else {
        LLM_secReset(conn);
        outcome(conn, kOutcomeDone, 0);
      }
      return 0;
    case 0x78: local_pause(conn); return 0;
    case 0x79:
    case 0xAA: peer_pause(conn, event, buf); return 0;
    case 0x7A:
      if (!slave(conn)) {
        LLM_timerStop(LLM_TK_ENC_RESUME, handle_of(conn));
        LLM_timerStart(LLM_TK_ENC_RESUME, handle_of(conn), kResumeMs, LLM_TIMER_MS, nullptr);
        start_master(conn);
        s.security_state = 10;
      } else {
        LLM_secReset(conn);
        outcome(conn, kOutcomeDone, 0);
      }
      return 0;
    case LMP_PROCeRESUME_ENCRYPTION: local_resume(conn); return 0;
    case 0xA5:
      set_flags(s, 0, 0x0040);
      if (s.link_flags & 3) {
        // 0x0020 marks the pause and 0x0080 makes after_stop resume by itself once the stop is
        // through.
        set_flags(s, 0x00A0, 0);
        pause_mark(conn, 0);
        LLM_secPauseEncryption(conn);
        s.security_state = 35;
      } else {
        // Without encryption there is no key to refresh; the instant is just moved ahead by the
        // short interval.
        LLM_secSetSwitchInstant(conn, LLM_secSwitchInstant(conn, false));
        LLM_secReset(conn);
      }
      return 0;
    default: return LLM_PROC_NOT_ACCEPTED;
  }
}

uint8_t LLM_secEncryptionStateEvent(LLM_LmRecord* conn, uint8_t event, uint8_t* buf) {
  LLM_LmProcState& s = conn->proc;
  switch (s.security_state) {
    case 7:
      if (event == 0x28) {
        s.key_size = config_max();
        // The master opens the size negotiation; a slave waits in state 9 for the proposal.
        if (!slave(conn)) send_key_size_req(conn, local_tid(conn));
        s.security_state = 9;
        return 0;
      }
      if (event == 0x29) return fail(conn, reason_of(buf));
      return LLM_PROC_NOT_ACCEPTED;
    case 8:
      if (event == 0x34) {
        if (uint8_t* d = s.deferred_pdu) {
          // Detached from the record before it is handled, and freed after mode_req, which still
          // reads from it.
          s.deferred_pdu = nullptr;
          s.deferred_event = 0;
          mode_req(conn, d);
          BT_BufFree(d);
        }
        // The deferred request may have moved the link to another state; the local start goes
        // ahead if it did not.
        if (s.security_state == 8 || s.security_state == 0) s.security_state = begin_encryption(conn);
        return 0;
      }
      if (event == 0x35) return fail(conn, reason_of(buf));
      return LLM_PROC_NOT_ACCEPTED;
    case 9:
      if (event == 0x2B) {
        // The accept carries no size, so the last one proposed by this side becomes the key size.
        // It must be stored before start_master computes the key.
        g_enc[handle_of(conn)].key_size = s.key_size;
        if (!slave(conn)) {
          pause_mark(conn, 0);
          start_master(conn);
        }
        s.security_state = 10;
        return 0;
      }
      if (event == 0x2C) return fail(conn, reason_of(buf));
      return LLM_PROC_NOT_ACCEPTED;
    case 10:
      if (event == 0x2E) {
        // The slave has accepted, so the master now enciphers its transmissions as well.
        link_flags(conn, 0x0003, 0);
        LLM_timerStop(LLM_TK_ENC_RESUME, handle_of(conn));
        set_flags(s, 0, 0x0080);
        // Read before the next line clears it along with the pause mark.
        const bool switching = s.transaction_flags & 0x0008;
        set_flags(s, 0, 0x0028);
        if (switching) LLM_roleSwitchReport(conn->link, s.switch_status);
        LLM_secReset(conn);
        pause_mark(conn, 1);
        s.engine_flags = static_cast<uint8_t>(s.engine_flags & ~0x10);
        outcome(conn, kOutcomeDone, 0);
        return 0;
      }
      if (event == 0x2F || event == LMP_PROCeENCRYPTION_RESUME_TIMEOUT) {
        // The link is meant to be encrypted but transmits in the clear, so it is disconnected with
        // 0x0E rather than kept open unencrypted.
        if (g_enc[handle_of(conn)].mode != 0 && !(s.link_flags & 1)) {
          LLM_disconnectUnlessIdle(conn->link, 0x0E);
          return 0;
        }
        LLM_timerStop(LLM_TK_ENC_RESUME, handle_of(conn));
        link_flags(conn, 0, 0x0003);
        // A timeout brings no PDU to read a reason from.
        const uint8_t status = event == LMP_PROCeENCRYPTION_RESUME_TIMEOUT ? uint8_t{LMP_ERR_RESPONSE_TIMEOUT} : reason_of(buf);
        set_flags(s, 0, 0x0080);
        s.engine_flags = static_cast<uint8_t>(s.engine_flags & ~0x10);
        LLM_secReset(conn);
        outcome(conn, kOutcomeFailed, status);
        pause_mark(conn, 1);
        return 0;
      }
      return LLM_PROC_NOT_ACCEPTED;
    case 11:
      if (event == 0x32) {
        const uint16_t flags = s.transaction_flags;
        const uint8_t engine_flags = s.engine_flags;
        LLM_secReset(conn);
        // Just a switch-off sets the mode to 0; after a pause it stays for the restart.
        if (flags & 0x0010) {
          g_enc[handle_of(conn)].mode = 0;
          set_flags(s, 0, 0x0010);
        }
        link_flags(conn, 0, 0x0003);
        // Reported when nothing follows; otherwise the role switch, restart or resume started
        // below carries the procedure on.
        if (!(flags & 0x0088) && !(engine_flags & 0x10)) outcome(conn, kOutcomeDone, 0);
        after_stop(conn, flags & 0x0088, engine_flags);
        return 0;
      }
      if (event == 0x33) {
        pause_mark(conn, 1);
        return fail(conn, reason_of(buf));
      }
      return LLM_PROC_NOT_ACCEPTED;
    case 12:
      if (event == 0x28) {
        set_flags(s, 0x0010, 0);
        if (!slave(conn)) {
          pause_mark(conn, 0);
          // The stop request goes out enciphered, but the answer will arrive in the clear. A slave
          // sends nothing here and waits in state 11 for that request.
          link_flags(conn, 0x0001, 0x0002);
          LLM_lmpSend(conn, local_tid(conn), LMP_STOP_ENC_REQ);
        }
        s.security_state = 11;
        return 0;
      }
      if (event == 0x29) {
        LLM_secReset(conn);
        // A waiting role switch gets the failure in place of the encryption outcome.
        if (s.transaction_flags & 0x0008) report_switch(conn, LMP_ERR_ROLE_CHANGE);
        else outcome(conn, kOutcomeFailed, reason_of(buf));
        return 0;
      }
      return LLM_PROC_NOT_ACCEPTED;
    case 35:
    case 36:
      if (event == 0x79 || event == 0xAA) {
        // A slave gives way to the master's pause. On a master, ID 0 marks its own transaction, so
        // this is the slave's answer and the stop can go out; ID 1 is a pause begun by the slave
        // and is refused as a collision.
        if (slave(conn) || pdu_tid(buf) == 0) {
          peer_pause(conn, event, buf);
          return 0;
        }
        if (event == 0xAA) LLM_lmpSendNotAccepted(conn, 1, LMP_PAUSE_AES_REQ, LMP_ERR_COLLISION);
        else LLM_lmpSendNotAcceptedExt(conn, 1, LMP_EXT_PAUSE_ENC_REQ, LMP_ERR_COLLISION);
        return 0;
      }
      if (event == 0x7B) {
        // Taken before the reset, which comes ahead of its use.
        const bool refresh = s.security_state == 35 && (s.transaction_flags & 0x0080);
        LLM_secReset(conn);
        outcome(conn, kOutcomeFailed, reason_of(buf));
        report_switch(conn, LMP_ERR_ROLE_CHANGE);
        if (refresh) {
          // The refused refresh is dropped, and a new instant is set for the next one.
          set_flags(s, 0, 0x0080);
          LLM_secSetSwitchInstant(conn, LLM_secSwitchInstant(conn, false));
        }
        pause_mark(conn, 1);
        return 0;
      }
      return LLM_PROC_NOT_ACCEPTED;
    default: return LLM_PROC_NOT_ACCEPTED;
  }
}
