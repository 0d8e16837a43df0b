// LE encryption of one LE connection: start (master on LE Start Encryption,
// slave on LL_ENC_REQ with the host's long-term key), pause and restart with a
// new key, rejection and timeout; the session key SK = e(LTK, SKDm || SKDs), the
// cipher context the baseband uses and the host's encryption events. No key,
// SKD, IV or SK value is ever logged.
#include <cstring>

#include "bt_buf.h"
#include "bt_core.h"
#include "bt_dbg.h"
#include "llm_connmngr.h"
#include "llm_hci_event.h"
#include "llm_le.h"
#include "slc_acl_frag.h"
#include "llm_le_conn.h"
#include "llm_pending.h"
#include "llm_timer.h"
#include "pfal_crypto.h"
#include "sys_db.h"

namespace {
// In Bluetooth slots of 625 µs this is 40 s, and timer_on gives it afresh to each step that calls
// it, not to the procedure as a whole.
constexpr uint32_t kResponseSlots = 64000;
// The host's LE Start Encryption kept for the restart after a pause.
uint8_t g_restart[31];

// A null link, or one without a piconet, counts as not master and so takes the slave's path
// through the checks below.
bool is_master(const LLM_LinkRecord* link) { return link && link->piconet && link->piconet->role == 0; }
void timer_on(const LLM_LinkRecord* link) {
  LLM_timerRestart(LLM_TK_LE_ENCR, link->link_index, kResponseSlots, LLM_TIMER_SLOTS_UNIT, nullptr);
}
void timer_off(const LLM_LinkRecord* link) { LLM_timerStop(LLM_TK_LE_ENCR, link->link_index); }

// The encryption bits and the baseband's reload mark change together under the lock.
void set_bits(LLM_LinkRecord* link, bool tx, bool rx, const char* what) {
  BT_BufLock();
  // Bit 0 is transmit and bit 1 receive. With tx false and rx true the low bits become 2,
  // enc_flags loses 0x02 because that bit needs both directions, and slc.enc below gets 0x02 |
  // 0x40.
  link->flag_word = static_cast<uint16_t>((link->flag_word & ~0x0003) | (tx ? 1 : 0) | (rx ? 2 : 0));
  link->enc_flags = static_cast<uint8_t>((link->enc_flags & ~0x02) | (tx && rx ? 0x02 : 0));
  if (link->lm) link->lm->proc.conn_flags |= 0x40;
  // The frame engine seals and opens the link's PDUs by these bits from its next event.
  if (LLM_LeConnRecord* r = LLM_LE_record(link)) {
    r->slc.cipher = &r->engine;
    r->slc.enc = static_cast<uint8_t>((r->slc.enc & ~0x0B) | (tx ? 0x01 : 0) | (rx ? 0x02 : 0) | 0x40);
  }
  BT_BufUnlock();
  BT_DBG_LogText(2, what);
}

// The side record, zeroed when taken (authenticated payload timeout 3000).
LLM_LeCipher* cipher_of(LLM_LinkRecord* link) {
  if (!link->lm) return nullptr;
  if (!link->lm->side) {
    void* side = LLM_connDbAllocSideRecord();
    if (!side) return nullptr;
    std::memset(side, 0, sizeof(LLM_LeCipher));
    static_cast<LLM_LeCipher*>(side)->auth_payload_timeout = 3000;
    link->lm->side = side;
  }
  return static_cast<LLM_LeCipher*>(link->lm->side);
}
// Wipes the keys, SKD, IVs and counters of the previous run. The payload timeout is carried over
// because it belongs to the link, and zeroing it would lose the 3000 set by cipher_of.
void clear_cipher(LLM_LeCipher* k) {
  const uint16_t timeout = k->auth_payload_timeout;
  std::memset(k, 0, sizeof *k);
  k->auth_payload_timeout = timeout;
}

// Returns a reference so that callers set and clear request bits in place. It reads link->lm
// unchecked, so the caller must have tested it, as the event handler does on entry.
uint16_t& requests(LLM_LinkRecord* link) { return link->lm->proc.host_requests; }

// Master's first step, for a fresh start and for the restart after a pause. cmd is the whole HCI
// command: 3 header bytes, handle at 3, Rand at 5, EDIV at 13 and the long-term key at 15.
uint8_t handle_start_encryption(LLM_LinkRecord* link, const uint8_t* cmd) {
  LLM_LeCipher* k = cipher_of(link);
  if (!k || !cmd) return 0x0C;
  clear_cipher(k);
  uint8_t skdm[8], ivm[4];
  LLM_SP_generateRandom(skdm, 8);
  // The air carries the low byte first while AES wants the high byte first, so each half is stored
  // reversed: skdm[0] lands in skd[15]. SKDm fills bytes 8 to 15, and the slave's half fills 0 to
  // 7 later.
  LLM_LE_reverseCopy(k->skd + 8, skdm, 8);
  LLM_LE_reverseCopy(k->ltk, cmd + 3 + 12, 16);
  LLM_SP_generateRandom(ivm, 4);
  // The IV halves stay in air order, unlike the SKD, because the engine takes them that way.
  std::memcpy(k->ivm, ivm, 4);
  LLM_LE_sendEncReq(link, cmd + 3 + 2, static_cast<uint16_t>(cmd[3 + 10] | cmd[3 + 11] << 8), skdm, ivm);
  BT_DBG_LogText(2, "LLM_LE_encrHandleStartEncryption: ");
  std::memset(skdm, 0, sizeof skdm);
  return 0;
}

// Writes *state just on the two paths that send a PDU. A deferred command leaves it as the caller
// set it, so the machine stays idle even when the deferral returns 0.
uint8_t start_request(LLM_LinkRecord* link, uint8_t* cmd, uint8_t* state) {
  LLM_LeConnRecord* r = LLM_LE_record(link);
  if (!cmd || !is_master(link)) return 0x0C;
  if (r->ctrl_state) return LLM_LE_deferCommand(link, CMeLE_ENCR_EVENT_START_ENCRYPTION, cmd);
  if (!(LLM_LE_localFeatures()[0] & 0x01)) return 0x11;
  if (!cipher_of(link)) return 0x07;
  LLM_setLinkEncryptionPending(link->lm, 0);
  r->encryption_on = 1;
  uint8_t st;
  // A link with either direction encrypted cannot simply start again: it must pause first, and the
  // result then goes to the host as a key refresh instead of an encryption change.
  if (!(link->flag_word & 0x0003)) {
    requests(link) |= LLM_LE_REQ_ENCRYPTION;
    st = handle_start_encryption(link, cmd);
    *state = CMs_LE_ENCR_W4_ENC_RSP;
  } else {
    requests(link) |= LLM_LE_REQ_REFRESH;
    // The new key is not needed until the pause has been acknowledged, so the full command is
    // kept: 3 header bytes and 28 of parameters make the 31 copied here.
    std::memcpy(g_restart, cmd, sizeof g_restart);
    LLM_LE_sendEmptyCtrlPdu(link, 0x0A, 0);
    st = 0;
    *state = CMs_LE_ENCR_W4_PAUSE_ENC_RSP_I;
  }
  if (st == 0 && r->ctrl_state == 0) timer_on(link);
  return st;
}

// Slave's answer to LL_ENC_REQ, also used for the restart. The code returned steers the caller:
// 0x06 and 0x1A lead to a reject in the idle state, 0x24 means another control procedure is
// running, and the rest end with the code in the result.
uint8_t handle_enc_req(LLM_LinkRecord* link, const uint8_t* pdu) {
  LLM_LeConnRecord* r = LLM_LE_record(link);
  // This must come before the ctrl_state test below, which would otherwise answer 0x24 for our own
  // parameter request.
  if (r->ctrl_state == CMs_LE_CTRL_PROCsW4_CONN_PARAM_RSP && r->enc_state == 0 && !is_master(link))
    r->ctrl_state = 0;  // the master's encryption ends our own parameter request
  if (is_master(link)) return 0x1F;
  if (!(LLM_LE_localFeatures()[0] & 0x01)) return 0x1A;
  if (r->ctrl_state) return 0x24;
  LLM_LeCipher* k = cipher_of(link);
  if (!k) return 0x1A;
  if (!pdu) return 0x1E;
  LLM_setLinkEncryptionPending(link->lm, 0);
  r->encryption_on = 1;
  clear_cipher(k);
  // The PDU's opcode is at byte 4, so Rand is at 5, EDIV at 13, SKDm at 15 and IVm at 23.
  LLM_LE_reverseCopy(k->skd + 8, pdu + 15, 8);
  std::memcpy(k->ivm, pdu + 23, 4);
  uint8_t skds[8];
  LLM_SP_generateRandom(skds, 8);
  LLM_LE_reverseCopy(k->skd, skds, 8);
  LLM_SP_generateRandom(k->ivs, 4);
  LLM_LE_sendEncRsp(link, skds, k->ivs);
  std::memset(skds, 0, sizeof skds);
  // With the host's key request event masked there is no way to get a key, so the caller is told
  // 0x06, key missing. LL_ENC_RSP has already been queued by then.
  if (!LLM_LE_eventEnabled(4)) return 0x06;
  LLM_HCI_leLtkRequest(link->link_index, pdu + 5, static_cast<uint16_t>(pdu[13] | pdu[14] << 8));
  BT_DBG_LogText(2, "LLM_LE_encrHandleEncReq: ");
  return 0;
}

// Both halves of SKD and IV are known to the master now, so the session key can be made.
// Encryption itself stays off until LL_START_ENC_REQ arrives.
uint8_t handle_enc_rsp(LLM_LinkRecord* link, const uint8_t* pdu) {
  LLM_LeCipher* k = LLM_LE_cipher(link);
  if (!pdu || !k) return 0x0C;
  LLM_LE_reverseCopy(k->skd, pdu + 5, 8);
  std::memcpy(k->ivs, pdu + 13, 4);
  uint8_t sk[16];
  LLM_LE_sessionKey(sk, k->ltk, k->skd);
  BT_DBG_LogText(2, "LLM_LE_encrHandleEncRsp: ");
  LLM_LE_installSessionKey(link, sk);
  std::memset(sk, 0, sizeof sk);
  return 0;
}

// Slave's step once the host has supplied the key, which sits after 3 header bytes and the 2-byte
// handle. The key is used from the stack and is not kept in the cipher record.
uint8_t handle_ltk(LLM_LinkRecord* link, uint8_t* cmd) {
  LLM_LeCipher* k = LLM_LE_cipher(link);
  if (!cmd || !k) return 0x0C;
  uint8_t ltk[16], sk[16];
  LLM_LE_reverseCopy(ltk, cmd + 5, 16);
  LLM_LE_sessionKey(sk, ltk, k->skd);
  BT_DBG_LogText(2, "LLM_LE_encrHandleLtk: ");
  LLM_LE_installSessionKey(link, sk);
  std::memset(ltk, 0, sizeof ltk);
  std::memset(sk, 0, sizeof sk);
  std::memset(cmd + 5, 0, 16);  // the host's key leaves no copy in the command buffer
  // LL_START_ENC_REQ goes out in clear but the master's reply comes back sealed, so receive is
  // switched on first while transmit stays off.
  set_bits(link, false, true, "TX_OFF:RX_ON");
  LLM_LE_sendEmptyCtrlPdu(link, 0x05, 0);
  return 0;
}

uint8_t reject_rcvd(LLM_LinkRecord* link, const uint8_t* pdu) {
  if (!pdu) return 0x0C;
  timer_off(link);
  LLM_LE_record(link)->encryption_on = 0;
  // LL_REJECT_EXT_IND (0x11) carries the rejected opcode at byte 5 and the error at 6; the plain
  // reject has its error at byte 5.
  return pdu[4] == 0x11 ? pdu[6] : pdu[5];
}

void encr_timeout(LLM_LinkRecord* link, LLM_LeResult* res) {
  timer_off(link);
  *res = {0x22, 2};
  // Reporting clears the request bit it answers. With neither bit set the host gets no encryption
  // event, and just the 0x22 result tells of the timeout.
  if (requests(link) & LLM_LE_REQ_ENCRYPTION) LLM_LE_reportEncryptionResult(link, 0x22, 0);
  if (requests(link) & LLM_LE_REQ_REFRESH) LLM_LE_reportEncryptionResult(link, 0x22, 1);
}

// Encryption has just been completed, so the time of the last authenticated payload starts from
// now, in the cipher record and in the link alike.
void payload_instant(LLM_LinkRecord* link) {
  if (LLM_LeCipher* k = LLM_LE_cipher(link)) k->last_auth_payload = SYS_DB_GetNativeClock();
  link->last_auth_payload = SYS_DB_GetNativeClock();
  bt_llm_TriggerEvent(23);
}

// Depends on the order of the state numbers: the restart's states must stay at or above this one
// and the first start's below it, or results go to the host as the wrong event.
bool is_resume(uint8_t s) { return s >= CMs_LE_ENCR_W4_ENC_RSP_RESUME; }
}  // namespace

// The buffers must not overlap: reversing {1, 2} onto itself would give {2, 2}.
// LLM_LE_reverseInPlace serves that case.
void LLM_LE_reverseCopy(uint8_t* dst, const uint8_t* src, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) dst[i] = src[n - 1 - i];
}
void LLM_LE_reverseInPlace(uint8_t* buf, uint32_t n) {
  // Stopping at half the length keeps pairs from being swapped back; with n = 5 bytes 0 and 4,
  // then 1 and 3, change places and byte 2 stays.
  for (uint32_t i = 0; i < n / 2; ++i) {
    const uint8_t t = buf[i];
    buf[i] = buf[n - 1 - i];
    buf[n - 1 - i] = t;
  }
}

// The SKD is the plaintext and the long-term key the cipher key. Both must already be high byte
// first, as the reversed copies leave them.
void LLM_LE_sessionKey(uint8_t sk[16], const uint8_t ltk[16], const uint8_t skd[16]) {
  PFAL_CRYPTO_AesEncrypt(sk, skd, ltk);
}

// Call it after the IV halves are stored and before encryption bits are set for the new key. The
// top bit of counter byte 4 marks packets sent by the master, so it goes into the transmit counter
// on a master and the receive counter on a slave.
void LLM_LE_installSessionKey(LLM_LinkRecord* link, const uint8_t sk[16]) {
  LLM_LeCipher* k = LLM_LE_cipher(link);
  if (!k) return;
  std::memset(k->rx_counter, 0, 8);
  std::memset(k->tx_counter, 0, 8);
  (is_master(link) ? k->tx_counter : k->rx_counter)[4] = 0x80;
  std::memset(k->cleared, 0, sizeof k->cleared);
  k->cleared2 = 0;
  // The session key replaces the SKD in the same field, so LLM_LE_sessionKey cannot be run again
  // from this record until a new SKD has been exchanged.
  std::memcpy(k->skd, sk, 16);
  // The engine's copy: SK as AES takes it, IV = IVm || IVs in air order, the
  // counters from 0 with the master's direction bit.
  if (LLM_LeConnRecord* r = LLM_LE_record(link)) {
    // Key, IV and counters change under one lock, so that other users of the lock don't see a new
    // key with old counters.
    BT_BufLock();
    PFAL_CRYPTO_LeRecord& e = r->engine;
    std::memcpy(e.key, sk, 16);
    std::memcpy(e.iv, k->ivm, 4);
    std::memcpy(e.iv + 4, k->ivs, 4);
    std::memcpy(e.rx_counter, k->rx_counter, 5);
    std::memcpy(e.tx_counter, k->tx_counter, 5);
    r->slc.enc |= 0x40;  // new keys to load
    BT_BufUnlock();
  }
}

// Gives a pointer into the cipher record, not a copy. It holds the session key once that is
// installed; before then the same bytes are the SKD.
const uint8_t* LLM_LE_engineKey(const LLM_LinkRecord* link) {
  const LLM_LeCipher* k = LLM_LE_cipher(link);
  return k ? k->skd : nullptr;
}

void LLM_LE_reportEncryptionResult(LLM_LinkRecord* link, uint8_t status, uint8_t refresh) {
  if (!link || !link->lm) return;
  // The data held since LE Start Encryption goes out now (a start on an encrypted link
  // ends as a key refresh): sealed, or (refused, failed) as the link stands.
  link->lm->proc.conn_flags = static_cast<uint8_t>(link->lm->proc.conn_flags & ~LLM_CONN_ACL_HELD);
  // A refresh ends in the Key Refresh Complete event (0x30); a first start ends in Encryption
  // Change, with encryption shown as on just for status 0.
  if (refresh) {
    requests(link) = static_cast<uint16_t>(requests(link) & ~LLM_LE_REQ_REFRESH);
    LLM_HCI_sendStatusHandle(0x30, status, link->link_index);
  } else {
    requests(link) = static_cast<uint16_t>(requests(link) & ~LLM_LE_REQ_ENCRYPTION);
    LLM_HCI_sendEncryptionChange(status, link->link_index, status == 0 ? 1 : 0);
  }
}

// Runs one event through the link's encryption state. param is an HCI command for start and key
// events and a received PDU for the RX ones. An event the current state has no case for changes
// nothing and returns 0. result may be null.
uint8_t LLM_LE_encrEventHandler(LLM_LinkRecord* link, uint8_t event, uint8_t* param, LLM_LeResult* result) {
  LLM_LeConnRecord* r = LLM_LE_record(link);
  if (!r || !link->lm) return 0x0C;
  LLM_LeResult res{0, 0};
  if (LLM_LE_packetLogging()) {
    const uint8_t rec[3] = {r->enc_state, event, link->link_index};
    PFAL_DBG_LogPacket(0, 0x85, rec, 3);
  }
  // A reference into the record, so an assignment takes effect at once. Code that needs the old
  // state, such as is_resume(s), must run before s is set to idle.
  uint8_t& s = r->enc_state;
  const uint8_t from = s;
  if (s != CMs_LE_ENCR_IDLE && event == CMeLE_ENCR_EVENT_START_ENCRYPTION) {
    res.code = LLM_LE_deferCommand(link, event, param);
  } else if (s != CMs_LE_ENCR_IDLE && event == CMeLE_ENCR_EVENT_TIMEOUT) {
    if (s == CMs_LE_ENCR_W4_START_ENC_RSP_I || s == CMs_LE_ENCR_W4_START_ENC_RSP_I_RESUME)
      link->flag_word = static_cast<uint16_t>(link->flag_word & ~0x0001);
    // The bits go before encr_timeout looks at them, so a slave waiting here reports no encryption
    // event on a timeout.
    if (s == CMs_LE_ENCR_W4_START_ENC_RSP_NI || s == CMs_LE_ENCR_W4_START_ENC_RSP_NI_RESUME)
      requests(link) = static_cast<uint16_t>(requests(link) & ~(LLM_LE_REQ_ENCRYPTION | LLM_LE_REQ_REFRESH));
    encr_timeout(link, &res);
    s = CMs_LE_ENCR_IDLE;
  } else {
    switch (s) {
      case CMs_LE_ENCR_IDLE:
        if (event == CMeLE_ENCR_EVENT_START_ENCRYPTION) {
          uint8_t next = s;
          res.code = start_request(link, param, &next);
          // The state moves on success alone; after an error the machine remains idle and the code
          // goes back to the caller.
          if (res.code == 0) s = next;
        } else if (event == CMeLE_ENCR_EVENT_RX_ENC_REQ) {
          const uint8_t st = handle_enc_req(link, param);
          if (st == 0) {
            s = CMs_LE_ENCR_W4_LTK;
            timer_on(link);
          } else if (st == 0x06 || st == 0x1A) {
            // 0x03 is the opcode of the rejected LL_ENC_REQ. The sends with 0x80 are those
            // followed by a state that waits for that PDU's acknowledgement.
            LLM_LE_sendReject(link, st, 0x03, 0x80);
            timer_on(link);
            s = CMs_LE_ENCR_W4_REJECT_IND_ACK;
          } else if (st == 0x24) {
            res.code = LLM_LE_deferCommand(link, event, param);
          } else {
            res = {st, 2};
          }
        } else if (event == CMeLE_ENCR_EVENT_RX_PAUSE_ENC_REQ) {
          if (is_master(link)) {
            res = {0x22, 2};
          } else if (r->ctrl_state) {
            res.code = LLM_LE_deferCommand(link, event, param);
          } else {
            LLM_setLinkEncryptionPending(link->lm, 0);
            // Our LL_PAUSE_ENC_RSP must still go out sealed, but the master's answer to it comes
            // in clear, so receive is switched off alone.
            set_bits(link, true, false, "TX_ON:RX_OFF");
            LLM_LE_sendEmptyCtrlPdu(link, 0x0B, 0);
            s = CMs_LE_ENCR_W4_PAUSE_ENC_RSP_NI;
            timer_on(link);
          }
        }
        break;
      case CMs_LE_ENCR_W4_ENC_RSP:
      case CMs_LE_ENCR_W4_ENC_RSP_RESUME:
        if (event == CMeLE_ENCR_EVENT_RX_ENC_RSP) {
          // On failure the state and the running timer are left alone, so the procedure ends by
          // timeout unless a usable response comes.
          if (handle_enc_rsp(link, param) == 0) {
            s = s == CMs_LE_ENCR_W4_ENC_RSP ? CMs_LE_ENCR_W4_START_ENC_REQ : CMs_LE_ENCR_W4_START_ENC_REQ_RESUME;
            timer_on(link);
          }
        } else if (event == CMeLE_REJECT_IND_RCVD) {
          goto rejected;
        }
        break;
      case CMs_LE_ENCR_W4_START_ENC_REQ:
      case CMs_LE_ENCR_W4_START_ENC_REQ_RESUME:
        if (event == CMeLE_ENCR_EVENT_RX_START_ENC_REQ) {
          // The request came in clear, but the response below must be sealed and the slave's reply
          // will be too, so both directions go on before sending.
          set_bits(link, true, true, "TX_ON:RX_ON");
          LLM_LE_sendEmptyCtrlPdu(link, 0x06, 0);
          s = s == CMs_LE_ENCR_W4_START_ENC_REQ ? CMs_LE_ENCR_W4_START_ENC_RSP_I : CMs_LE_ENCR_W4_START_ENC_RSP_I_RESUME;
          timer_on(link);
        } else if (event == CMeLE_REJECT_IND_RCVD) {
          goto rejected;
        }
        break;
      case CMs_LE_ENCR_W4_START_ENC_RSP_I:
      case CMs_LE_ENCR_W4_START_ENC_RSP_I_RESUME:
        if (event == CMeLE_ENCR_EVENT_RX_START_ENC_RSP) {
          LLM_setLinkEncryptionPending(link->lm, 1);
          LLM_LE_reportEncryptionResult(link, 0, is_resume(s));
          payload_instant(link);
          timer_off(link);
          s = CMs_LE_ENCR_IDLE;
        } else if (event == CMeLE_REJECT_IND_RCVD) {
          goto rejected;
        }
        break;
      case CMs_LE_ENCR_W4_START_ENC_RSP_NI:
      case CMs_LE_ENCR_W4_START_ENC_RSP_NI_RESUME:
        if (event == CMeLE_ENCR_EVENT_RX_START_ENC_RSP) {
          // The master's sealed response has arrived, so transmit can join receive; it must be on
          // before our own response is sent.
          set_bits(link, true, true, "TX_ON:RX_ON");
          LLM_LE_sendEmptyCtrlPdu(link, 0x06, 0);
          LLM_setLinkEncryptionPending(link->lm, 1);
          timer_off(link);
          LLM_LE_reportEncryptionResult(link, 0, is_resume(s));
          payload_instant(link);
          s = CMs_LE_ENCR_IDLE;
        }
        break;
      case CMs_LE_ENCR_W4_LTK:
      case CMs_LE_ENCR_W4_LTK_RESUME:
        if (event == CMeLE_ENCR_EVENT_RX_LTK) {
          if (handle_ltk(link, param) == 0) {
            // The slave records its request here and not on LL_ENC_REQ, so a first start refused
            // for want of a key produces no encryption event.
            if (s == CMs_LE_ENCR_W4_LTK) {
              requests(link) |= LLM_LE_REQ_ENCRYPTION;
              s = CMs_LE_ENCR_W4_START_ENC_RSP_NI;
            } else {
              requests(link) |= LLM_LE_REQ_REFRESH;
              s = CMs_LE_ENCR_W4_START_ENC_RSP_NI_RESUME;
            }
            timer_on(link);
          }
        } else if (event == CMeLE_ENCR_EVENT_NO_LTK) {
          // A first start can be refused and the link left in clear. In a restart no reject is
          // sent: the machine goes idle and the result {0x06, 1} is handed to the caller.
          if (s == CMs_LE_ENCR_W4_LTK) {
            LLM_LE_sendReject(link, 0x06, 0x03, 0x80);
            timer_on(link);
            s = CMs_LE_ENCR_W4_REJECT_IND_ACK;
          } else {
            s = CMs_LE_ENCR_IDLE;
            res = {0x06, 1};
          }
        }
        break;
      case CMs_LE_ENCR_PAUSE:
        if (event == CMeLE_ENCR_EVENT_RX_ENC_REQ) {
          const uint8_t st = handle_enc_req(link, param);
          if (st == 0) {
            s = CMs_LE_ENCR_W4_LTK_RESUME;
            timer_on(link);
          } else if (st == 0x06 || st == 0x1A) {
            s = CMs_LE_ENCR_IDLE;
            res = {st, 1};
          } else if (st != 0x24) {
            // Code 0x24 is left out on purpose of this chain: state and timer then stay as they
            // are.
            s = CMs_LE_ENCR_IDLE;
            res = {st, 2};
          }
        }
        break;
      case CMs_LE_ENCR_W4_PAUSE_ENC_RSP_I:
        if (event == CMeLE_ENCR_EVENT_RX_PAUSE_ENC_RSP) {
          // Both directions go off before the reply, because the master's LL_PAUSE_ENC_RSP is sent
          // in clear.
          set_bits(link, false, false, "TX_OFF:RX_OFF");
          LLM_LE_sendEmptyCtrlPdu(link, 0x0B, 0x80);
          s = CMs_LE_ENCR_W4_TX_PAUSE_ENC_RSP_ACK;
          timer_on(link);
        }
        break;
      case CMs_LE_ENCR_W4_TX_PAUSE_ENC_RSP_ACK:
        // The new LL_ENC_REQ waits until the peer has acknowledged the pause. The test order
        // matters, since handle_start_encryption sends a PDU and must not run for other events.
        if (event == CMeLE_ENCR_EVENT_RX_PAUSE_ENC_RSP_TX_ACK && handle_start_encryption(link, g_restart) == 0) {
          s = CMs_LE_ENCR_W4_ENC_RSP_RESUME;
          timer_on(link);
        }
        break;
      case CMs_LE_ENCR_W4_PAUSE_ENC_RSP_NI:
        if (event == CMeLE_ENCR_EVENT_RX_PAUSE_ENC_RSP) {
          set_bits(link, false, false, "TX_OFF:RX_OFF");
          s = CMs_LE_ENCR_PAUSE;
          timer_on(link);
        }
        break;
      case CMs_LE_ENCR_W4_REJECT_IND_ACK:
        if (event == CMeLE_ENCR_EVENT_RX_REJECT_IND_ACK) {
          s = CMs_LE_ENCR_IDLE;
          timer_off(link);
          // Undoes what handle_enc_req set, now that the peer has the reject.
          r->encryption_on = 0;
          LLM_setLinkEncryptionPending(link->lm, 1);
        }
        break;
      default: break;
    }
  }
  goto done;
// Shared end for the master's states that accept a reject. For error 0x06 a first start reports
// Encryption Change with 0x06 and returns 0, as the link goes on in clear; a restart reports the
// refresh with 0x06 and returns {0x06, 2}.
rejected : {
  const uint8_t code = reject_rcvd(link, param);
  const bool resume = is_resume(s);
  if (!resume) LLM_setLinkEncryptionPending(link->lm, 1);
  res = {code, static_cast<uint8_t>(resume ? 2 : 0)};
  LLM_LE_reportEncryptionResult(link, code, resume);
  s = CMs_LE_ENCR_IDLE;
  if (!resume) res.code = 0;
}
done:
  (void)from;
  // States are compared by number here, so renumbering them means changing this line too. In the
  // four listed states flag 0x08 is cleared, in the others it is set.
  const bool change = !(s == 0 || s == 1 || s == 7 || s == 10);
  r->transfer_flags = static_cast<uint8_t>(change ? (r->transfer_flags | 0x08) : (r->transfer_flags & ~0x08));
  if (r->slc.ll_flags || change) r->slc.ll_flags = static_cast<uint8_t>(change ? (r->slc.ll_flags | 0x08) : (r->slc.ll_flags & ~0x08));
  // Commands are deferred while either machine is busy, so they are taken up again when both are
  // idle.
  if (s == CMs_LE_ENCR_IDLE && r->ctrl_state == 0) LLM_LE_kickDeferred();
  if (result) *result = res;
  return res.code;
}
