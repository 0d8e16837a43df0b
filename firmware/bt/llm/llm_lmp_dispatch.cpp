// The receive side of the LMP layer: the dispatcher of received PDUs with its two
// opcode tables, hold-back and deferral, the name response and the remote name
// collection, and the answers to the host's remote-information requests.
#include <cstring>

#include "bt_adapt.h"
#include "bt_buf.h"
#include "bt_core.h"
#include "bt_dbg.h"
#include "llm_activity.h"
#include "llm_afh.h"
#include "llm_conndb.h"
#include "llm_connmngr.h"
#include "llm_data.h"
#include "llm_hci_cmd.h"
#include "llm_hci_event.h"
#include "llm_hold.h"
#include "llm_lmp.h"
#include "llm_lmp_engine.h"
#include "llm_lmp_features.h"
#include "llm_packet_types.h"
#include "llm_pending.h"
#include "llm_power.h"
#include "llm_scan_jobs.h"
#include "llm_sniff.h"
#include "llm_sync.h"
#include "llm_timer.h"
#include "sys_db.h"

// One queue serves the links together, so each entry has to name its link. The per-connection
// deferred queue needs no such byte.
BT_BufQueue LLM_syncJobQueue;

namespace {
constexpr const char* kFile = "llm_lmp_pdu";
// A length capped at 248 also lets the offsets and gathered counts of a name fit in one byte.
constexpr uint32_t kNameMax = 248;
constexpr uint8_t kScoRemoveComplete = 0x6B;
constexpr uint8_t kScoRemoveCheck = 0x6C;
constexpr uint8_t kEscoRemove = 0x6D;
constexpr uint8_t kTimerTest = 0x40;

// The Core lengths of the PDUs the dispatcher reads, counting the opcode byte(s).
constexpr uint8_t kLength[67] = {
    0,  2,  17, 2,  3,  1,  3,  2,  17, 17,  // 0-9
    17, 17, 5,  17, 17, 2,  2,  17, 1,  5,   // 10-19
    7,  7,  0,  10, 1,  17, 0,  0,  0,  0,   // 20-29
    0,  2,  2,  1,  1,  1,  2,  6,  6,  9,   // 30-39
    9,  4,  4,  7,  3,  2,  2,  1,  3,  1,   // 40-49
    1,  1,  9,  3,  3,  3,  1,  10, 1,  3,   // 50-59
    16, 4,  17, 17, 17, 17, 17};             // 60-66
// The lengths count both opcode bytes. A 0 marks an extended opcode without a handler: no length
// is demanded of it, so it reaches the default case and is refused with 0x19 rather than 0x1E.
constexpr uint8_t kExtLength[35] = {
    0, 4, 5, 12, 12, 0, 0, 0, 0, 0,  // 0-9
    0, 3, 16, 4, 0, 0, 7, 12, 0, 0,  // 10-19
    0, 9, 9, 2, 2, 5, 5, 2, 2, 2,    // 20-29
    3, 3, 3, 2, 2};                  // 30-34
// Answers: a short one is dropped; a short request is refused with 0x1E.
bool is_answer(uint8_t op) {
  switch (op) {
    case 2: case 3: case 4: case 6: case 12: case 38: case 40: case 48: case 59: return true;
    default: return false;
  }
}
bool is_ext_answer(uint8_t ext) {
  switch (ext) {
    case 1: case 2: case 4: case 22: case 26: case 32: case 34: return true;
    default: return false;
  }
}

// LMP parameters of two bytes arrive low byte first: 18 0C reads as 0x0C18.
uint16_t u16_at(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// The decoded view of one PDU, living on the stack for one pass through the handlers. The buffer
// behind it belongs to that pass until `taken` is set; process() frees it otherwise, so a handler
// that stores the pointer or passes it on for good has to set the flag.
struct Rx {
  LLM_LmRecord* conn;
  LLM_LinkRecord* link;
  uint8_t* pdu;
  uint8_t length, tid, op, ext;
  bool taken;  // a handler kept, deferred or consumed the buffer
};

// The state is reached through the connection pointer, so handlers that get a const Rx can still
// change it.
LLM_LmProcState& st(const Rx& r) { return r.conn->proc; }
bool setup(const Rx& r) { return (st(r).cm_state & 0x20) != 0; }
bool slave(const Rx& r) { return LLM_lmpIsSlave(r.link); }
// The two states in which sniff subrating and unsniff requests are let through; a further sniff
// request is refused in both.
bool sniffing(const Rx& r) { return st(r).cm_state == 74 || st(r).cm_state == 75; }
bool encrypted(const Rx& r) { return (st(r).link_flags & 1) != 0; }
bool local_feature(uint32_t byte, uint8_t bit) { return (LLM_getLocalFeatures()[byte] & bit) != 0; }

// The refusal repeats the transaction id and names the opcode of the received PDU. An escape
// opcode needs the extended form, as the plain one would name only 127.
void reject(const Rx& r, uint8_t reason) {
  if (r.op == LLM_LMP_ESCAPE) LLM_lmpSendNotAcceptedExt(r.conn, r.tid, r.ext, reason);
  else LLM_lmpSendNotAccepted(r.conn, r.tid, r.op, reason);
}
// For standard opcodes only: on an extended PDU this would name the escape 127, so those handlers
// send the extended form themselves.
void accept(const Rx& r) { LLM_lmpSendAccepted(r.conn, r.tid, r.op); }

// An event with the PDU lent to the procedure; its result. Security events go to
// the connection's LMP procedure engine.
uint8_t to(LLM_LmpTarget t, uint8_t event, const Rx& r) {
  // The engine reports keeping the buffer separately from its result, because its results also
  // carry other meanings, such as 12 for an unhandled event. The cast lets handlers holding a
  // const Rx pass the report on; the objects themselves are created non-const by the dispatcher
  // and LLM_lmpProcess(). Losing the flag would free a buffer the engine still holds.
  if (t == LLM_LMP_TO_SEC) {
    bool kept = false;
    const uint8_t result = LLM_lmpProcEventKeep(r.conn, event, r.pdu, &kept);
    if (kept) const_cast<Rx&>(r).taken = true;
    return result;
  }
  return LLM_lmpToProcedure(t, event, r.conn, r.pdu, false);
}
// An event that may keep the PDU: a zero result means it took it (the engine
// says itself whether it kept the PDU).
uint8_t to_keeping(LLM_LmpTarget t, uint8_t event, Rx& r) {
  if (t == LLM_LMP_TO_SEC) return to(t, event, r);
  const uint8_t result = LLM_lmpToProcedure(t, event, r.conn, r.pdu, true);
  // With a nonzero result the buffer is still ours: the caller can build a refusal and process()
  // then frees it.
  if (result == 0) r.taken = true;
  return result;
}

void defer(Rx& r, uint8_t code) {
  // Overwriting the link index loses nothing, since the queue belongs to the connection. The code
  // is the event the procedure would have received at once, and the length in byte 1 stays intact.
  r.pdu[0] = code;
  BT_BufQueuePut(r.pdu, &r.conn->queues[LLM_Q_LMP_DEFERRED]);
  bt_llm_TriggerEvent(BT_LLM_EV_HCI_CMD);
  r.taken = true;
}
void defer_sync(Rx& r, uint8_t code) {
  r.pdu[0] = code;
  // Replaces the length and flags, so whoever takes the job can go by the event code and link
  // index but not by a length.
  r.pdu[1] = r.link->link_index;
  BT_BufQueuePut(r.pdu, &LLM_syncJobQueue);
  bt_llm_TriggerEvent(BT_LLM_EV_HCI_CMD);
  r.taken = true;
}

void report_qos(const Rx& r) { LLM_HCI_completeQos(r.conn, 0); }

// --- Names ---------------------------------------------------------------------------------

void name_response(const Rx& r) {
  const uint32_t offset = r.pdu[3];
  const uint32_t length = SYS_DB_LocalName.length > kNameMax ? kNameMax : SYS_DB_LocalName.length;
  // An offset equal to the length passes and gets a fragment without name bytes; one beyond it is
  // refused, which also keeps the subtraction below from wrapping.
  if (offset > length) return reject(r, LMP_ERR_INVALID_PARAMS);
  if (offset + 1 >= 250) return PFAL_DBG_Fault(kFile, 1602);
  uint8_t* b = LLM_lmpAlloc(0, r.tid, LMP_NAME_RES, 16);
  if (!b) return;
  b[3] = static_cast<uint8_t>(offset);
  b[4] = static_cast<uint8_t>(length);
  // At most 14 name bytes travel per PDU, after the offset and total length. With a 20-byte name,
  // offset 0 yields 14 bytes and offset 14 yields 6.
  const uint32_t n = length - offset < 14 ? length - offset : 14;
  std::memcpy(b + 5, SYS_DB_LocalName.text + offset, n);
  LLM_lmpQueue(r.conn, b);
}

void ask_name(const Rx& r) {
  // The count gathered so far is the next offset to ask for. This is a transaction of our own, so
  // the id comes from the link role and not from a received PDU.
  LLM_lmpSendByte(r.conn, LLM_lmpInitiatorTid(r.link), LMP_NAME_REQ, st(r).name_gathered);
}

void name_collection(const Rx& r) {
  // One fragment is requested at a time, and each matching answer triggers the next request. A
  // 30-byte name is asked for at offsets 0, 14 and 28, bringing 14, 14 and 2 bytes, after which
  // the connection manager gets event 38. A total length of 0 ends the collection with the first
  // answer.
  LLM_LmProcState& s = st(r);
  if (!s.name_pending || !s.name_buffer) return;
  const uint8_t offset = r.pdu[3];
  // A repeated or misplaced fragment is not copied. The missing offset is asked for again, unless
  // the name is already complete or a security procedure is running (state other than 0).
  if (offset != s.name_gathered) {
    if (s.name_gathered < s.name_length && s.security_state == 0) ask_name(r);
    return;
  }
  // The expected length comes from the first fragment; the name has room for 248.
  if (s.name_gathered == 0) s.name_length = r.pdu[4] > kNameMax ? kNameMax : r.pdu[4];
  // The gathered count does not pass name_length, and that is at most 248, so neither this
  // subtraction nor the copy can leave the name buffer, whatever total later fragments claim.
  const uint32_t left = s.name_length - s.name_gathered;
  const uint32_t n = left < 14 ? left : 14;
  std::memcpy(s.name_buffer + s.name_gathered, r.pdu + 5, n);
  s.name_gathered = static_cast<uint8_t>(s.name_gathered + n);
  if (s.name_gathered < s.name_length) ask_name(r);
  else to(LLM_LMP_TO_CM, 38, r);
}

// --- Standard opcodes ------------------------------------------------------------------------

void accepted(Rx& r) {
  // Maps the opcode the peer accepted to the procedure waiting for it and the event it expects. A
  // new request whose acceptance matters needs a row here; without one it ends as the connection
  // manager's general event 0x27. Opcode 44 uses the same event as its refusal in not_accepted(),
  // so a removal completes either way.
  static const struct {
    uint8_t opcode;
    LLM_LmpTarget target;
    uint8_t event;
  } kTable[] = {{8, LLM_LMP_TO_SEC, 5},     {11, LLM_LMP_TO_SEC, 8},      {15, LLM_LMP_TO_SEC, 0x28},
                {16, LLM_LMP_TO_SEC, 0x2B},  {17, LLM_LMP_TO_SEC, 0x2E},   {18, LLM_LMP_TO_SEC, 0x32},
                {19, LLM_LMP_TO_SEC, 0x3C},  {21, LLM_LMP_TO_HOLD, 0x45},  {23, LLM_LMP_TO_SNIFF, 0x49},
                {24, LLM_LMP_TO_SNIFF, 0x4D}, {42, LLM_LMP_TO_CM, 0x4D},   {43, LLM_LMP_TO_SCO, 0x65},
                {44, LLM_LMP_TO_SCO, kScoRemoveComplete}, {46, LLM_LMP_TO_SEC, 0x61},
                {50, LLM_LMP_TO_SEC, 0x68},  {56, LLM_LMP_TO_CM, 0x4F},    {57, LLM_LMP_TO_CM, 0x50},
                {64, LLM_LMP_TO_SEC, 0x95},  {65, LLM_LMP_TO_SEC, 0x9A}};
  const uint8_t op = r.pdu[3];
  if (op == 53 || op == 54) return;
  if (op == LMP_ENCAP_HEADER) return LLM_encapSendEvent(r.conn, LLM_ENCAP_HEADER_ACCEPTED, r.pdu);
  if (op == LMP_ENCAP_PAYLOAD) return LLM_encapSendEvent(r.conn, LLM_ENCAP_PAYLOAD_ACCEPTED, r.pdu);
  for (const auto& e : kTable) {
    if (e.opcode != op) continue;
    // Result 12 from the security engine means that its current state has no use for the event. It
    // is only logged, because an acceptance cannot be answered.
    if (to(e.target, e.event, r) == 12 && e.target == LLM_LMP_TO_SEC) BT_DBG_LogText(1, "Unhandled LMP_ACCEPTED");
    return;
  }
  to(LLM_LMP_TO_CM, 0x27, r);
}

void not_accepted(Rx& r) {
  const uint8_t op = r.pdu[3], reason = r.pdu[4];
  switch (op) {
    case 1: to(LLM_LMP_TO_CM, 0x25, r); break;
    case 5:
      // The host is told 0x22 whatever reason the peer gave; refused version and features requests
      // are reported the same way.
      LLM_HCI_completeClockOffset(r.conn, LMP_ERR_RESPONSE_TIMEOUT);
      break;
    // Both conditions test the same value, 0x17, so target and event change together: repeated
    // attempts go to the connection manager as event 7, other reasons to the security engine as
    // event 6. Opcode 11 below follows the same pattern with event 9.
    case 8: to(reason == LMP_ERR_REPEATED_ATTEMPTS ? LLM_LMP_TO_CM : LLM_LMP_TO_SEC, reason == 0x17 ? 7 : 6, r); break;
    case 9: to(LLM_LMP_TO_SEC, 0x37, r); break;
    case 10: to(LLM_LMP_TO_SEC, 0x36, r); break;
    case 11: to(reason == LMP_ERR_REPEATED_ATTEMPTS ? LLM_LMP_TO_CM : LLM_LMP_TO_SEC, reason == 0x17 ? 7 : 9, r); break;
    case 15: to(LLM_LMP_TO_SEC, 0x29, r); break;
    case 16: to(LLM_LMP_TO_SEC, 0x2C, r); break;
    case 17: to(LLM_LMP_TO_SEC, 0x2F, r); break;
    case 18: to(LLM_LMP_TO_SEC, 0x33, r); break;
    case 19: to(LLM_LMP_TO_SEC, 0x3D, r); break;
    case 20:
    case 21: to(LLM_LMP_TO_HOLD, 0x46, r); break;
    case 23: to(LLM_LMP_TO_SNIFF, 0x4A, r); break;
    case 37:
      LLM_HCI_completeRemoteVersion(r.conn, LMP_ERR_RESPONSE_TIMEOUT);
      break;
    case 39:
      LLM_HCI_completeRemoteFeatures(r.conn, LMP_ERR_RESPONSE_TIMEOUT);
      // A name request still waiting behind the features exchange would otherwise get no end, so
      // it receives the event of a refused name request.
      if (st(r).name_pending && !(st(r).setup_flags & 0x80)) to(LLM_LMP_TO_CM, 0x25, r);
      break;
    case 42: to(LLM_LMP_TO_CM, 0x4E, r); break;
    case 43:
      // The id has to match the transaction of the current SCO negotiation; a refusal belonging to
      // another one is ignored.
      if (r.tid == LLM_scoTid()) {
        // Reason 0 is the HCI code for success, so it is replaced in the buffer before the
        // procedure reads the refusal.
        if (reason == 0) r.pdu[4] = LMP_ERR_UNSPECIFIED;
        to(LLM_LMP_TO_SCO, 0x66, r);
      }
      break;
    case 44: to(LLM_LMP_TO_SCO, kScoRemoveComplete, r); break;
    case 46: to(LLM_LMP_TO_SEC, 0x62, r); break;
    case 47:
    case 53:
    case 54: break;
    case 50: to(LLM_LMP_TO_SEC, 0x69, r); break;
    case 52: to(LLM_LMP_TO_SEC, 0x3A, r); break;
    case 56: to(LLM_LMP_TO_CM, 0x52, r); break;
    case 57: to(LLM_LMP_TO_CM, 0x53, r); break;
    case 58:
      to(LLM_LMP_TO_ACTIVITY, 21, r);
      to(LLM_LMP_TO_SEC, 0x35, r);
      break;
    case LMP_ENCAP_HEADER: LLM_encapSendEvent(r.conn, LLM_ENCAP_HEADER_REJECTED, r.pdu); break;
    case LMP_ENCAP_PAYLOAD: LLM_encapSendEvent(r.conn, LLM_ENCAP_PAYLOAD_REJECTED, r.pdu); break;
    case 64: to(LLM_LMP_TO_SEC, 0x96, r); break;
    case 65: to(LLM_LMP_TO_SEC, 0x9B, r); break;
    case 66: to(LLM_LMP_TO_SEC, 0x7B, r); break;
    default: to(LLM_LMP_TO_CM, 0x28, r); break;
  }
}

void store_version(const Rx& r) {
  LLM_LmProcState& s = st(r);
  s.remote_version = r.pdu[3];
  s.remote_company = u16_at(r.pdu + 4);
  s.remote_subversion = u16_at(r.pdu + 6);
  // Set after the values, so the flag does not announce fields that are still to be written.
  s.remote_version_known = 1;
}

bool policy_allows(const Rx& r, uint16_t bit) {
  // Both the link's own policy and the default policy must carry the bit. With 0x0006 on the link
  // and 0x0004 as default, sniff (0x04) is allowed and hold (0x02) is not.
  return (st(r).link_policy & bit) && (LLM_hciSettings.default_link_policy & bit);
}

void hold(Rx& r) {
  // Hold starts from state 71 alone, so a link in sniff (74 or 75) is refused with 0x24.
  if (setup(r) || st(r).cm_state != 71) return reject(r, LMP_ERR_NOT_ALLOWED);
  if (!policy_allows(r, 0x02)) return reject(r, LMP_ERR_UNSUPPORTED_FEATURE);
  // The procedure's nonzero result is itself the reject reason. On 0 nothing is sent here.
  if (uint8_t result = to(LLM_LMP_TO_HOLD, r.op == 20 ? 0x43 : 0x44, r)) reject(r, result);
}

void sniff_req(Rx& r) {
  if (setup(r) || sniffing(r)) return reject(r, LMP_ERR_NOT_ALLOWED);
  if (!policy_allows(r, 0x04)) return reject(r, LMP_ERR_UNSUPPORTED_FEATURE);
  // A sniff interval of 0 is no interval: the sniff offsets are taken modulo it.
  if (u16_at(r.pdu + 6) == 0) return reject(r, LMP_ERR_UNSUPPORTED_VALUE);
  // A new sniff request goes to the connection manager, unlike unsniff and the sniff answers,
  // which go to the sniff procedure.
  if (uint8_t result = to(LLM_LMP_TO_CM, 0x36, r)) reject(r, result);
}

void switch_req(Rx& r) {
  // A master giving up its role needs a free piconet slot, a slave does not. States 72 to 75, an
  // active synchronous link, or one being set up on this connection rule the switch out.
  const bool can = (slave(r) || LLM_indexSetFreeCount(&LLM_piconetSlots) > 0) &&
                   (st(r).cm_state < 72 || st(r).cm_state > 75) && !LLM_scoIsActiveLink(r.link) &&
                   LLM_scoSetupConn() != r.conn;
  if (!can) return reject(r, LMP_ERR_ROLE_CHANGE);
  // The buffer may outlive this call when the switch is taken up. Any nonzero result is refused
  // with the one reason 0x21, not with the result itself.
  if (to_keeping(LLM_LMP_TO_CM, 0x35, r)) reject(r, LMP_ERR_ROLE_CHANGE);
}

void sco_link_req(Rx& r, uint8_t code) {
  if (!(st(r).cm_state & 0x40)) return reject(r, LMP_ERR_NOT_ALLOWED);
  // Handled at once only when this connection already owns the synchronous set-up and the queue
  // bit is clear. Otherwise the request waits in the shared queue under the same event code, 0x67
  // for SCO or 0x22 for eSCO.
  if (LLM_scoSetupConn() == r.conn && !LLM_scoQueueBit()) to(LLM_LMP_TO_SCO, code, r);
  else defer_sync(r, code);
}

void encryption_request(Rx& r, uint8_t event) {
  if (!local_feature(0, 0x04)) return reject(r, LMP_ERR_UNSUPPORTED_FEATURE);
  // The result is dropped, so a refusal decided by the engine has to be sent by the engine.
  to(LLM_LMP_TO_SEC, event, r);
}

void key_request(Rx& r, uint8_t code) {
  // State 5 is the one waiting for the peer's key. Elsewhere the transaction id decides: our own
  // id (0 as master, 1 as slave) means an answer to something not in progress and is refused,
  // while the peer's id means a request of its own, which is deferred.
  if (st(r).security_state == 5) to(LLM_LMP_TO_SEC, code, r);
  else if ((slave(r) ? 1 : 0) == r.tid) reject(r, LMP_ERR_INVALID_PARAMS);
  else defer(r, code);
}

void page_mode(Rx& r) {
  if (!local_feature(2, 0x02)) return reject(r, LMP_ERR_UNSUPPORTED_FEATURE);
  // Both opcodes need 0 in the first parameter. Opcode 53 must also match the local page settings,
  // whereas opcode 54 has its second parameter stored for the peer's address after the acceptance.
  bool ok = r.pdu[3] == 0;
  if (ok && r.op == 53) ok = LLM_pageSettingsMatch(r.pdu + 4);
  if (!ok) return reject(r, LMP_ERR_INVALID_PARAMS);
  accept(r);
  if (r.op == 54) {
    LLM_storePageScanMode(r.link->peer_addr, r.pdu[4]);
  }
}

void test_activate(Rx& r) {
  LLM_LmProcState& s = st(r);
  // The host must have enabled test mode first, and a second activation is refused. test_control()
  // in turn depends on the flag set here.
  if (!LLM_hciSettings.dut_mode || s.test_active) return reject(r, LMP_ERR_NOT_ALLOWED);
  s.test_active = 1;
  LLM_testModeStart(r.conn);
  to(LLM_LMP_TO_POWER, 0xFF, r);  // the connection's power to the maximum level
  accept(r);
  LLM_applyScans();
  LLM_timerStop(kTimerTest, r.link->link_index);
}

void test_control(Rx& r) {
  LLM_LmProcState& s = st(r);
  if (!s.test_active) return reject(r, LMP_ERR_NOT_ALLOWED);
  // Parameters the test cannot run with (a frequency past the band) are refused
  // and the test stays paused.
  const uint8_t status = LLM_testModeApply(r.conn, r.pdu + 3);
  if (status) return reject(r, status);
  // Copied only after the parameters were applied, so the record holds the last accepted set. The
  // length check guarantees 9 parameter bytes (length 10 less the opcode), which bounds the size
  // of test_params.
  std::memcpy(s.test_params, r.pdu + 3, sizeof s.test_params);
  accept(r);
  LLM_testModeAnswered(r.conn);
  LLM_timerStop(kTimerTest, r.link->link_index);
}

void key_size_mask_req(Rx& r) {
  if (!slave(r)) return reject(r, LMP_ERR_INVALID_PARAMS);
  if (!local_feature(2, 0x80)) return reject(r, LMP_ERR_UNSUPPORTED_FEATURE);
  uint32_t mask = 0;
  const uint32_t lo = LLM_lmpSettings.min_key_size, hi = LLM_lmpSettings.max_key_size;
  // Bit n-1 stands for a key of n bytes. Sizes 7 to 16 give 0xFFFF >> 6 = 0x03FF, shifted left by
  // 6 to 0xFFC0. Without the encryption feature, or with limits that do not fit, the mask stays 0
  // and is still sent as the answer.
  if (local_feature(0, 0x04) && lo >= 1 && hi >= lo && hi - lo <= 15)
    mask = (0xFFFFu >> (15 - (hi - lo))) << (lo - 1);
  uint8_t p[2] = {static_cast<uint8_t>(mask), static_cast<uint8_t>(mask >> 8)};
  LLM_lmpSendU16(r.conn, r.tid, 59, p);
}

void auto_rate(Rx& r) {
  LLM_LmProcState& s = st(r);
  // Answered once per connection record state; a repeat, or a request without the local feature,
  // gets no reply.
  if (!local_feature(1, 0x04) || s.auto_rate_answered) return;
  LLM_lmpSendByte(r.conn, r.tid, 36, LLM_rateSelection(r.conn));
  s.auto_rate_answered = 1;
}

// The cases read parameters at fixed offsets from byte 3 without testing the length, because both
// ways in run too_short() first. A new case that reads parameters therefore needs its entry in
// kLength.
void standard(Rx& r) {
  LLM_LmProcState& s = st(r);
  uint8_t* p = r.pdu;
  switch (r.op) {
    case LMP_NAME_REQ: return name_response(r);
    case LMP_NAME_RES: return name_collection(r);
    case LMP_ACCEPTED: return accepted(r);
    case LMP_NOT_ACCEPTED: return not_accepted(r);
    case LMP_CLKOFFSET_REQ:
      if (slave(r)) LLM_lmpSendClockOffsetRes(r.conn, r.tid);
      else reject(r, LMP_ERR_NOT_ALLOWED);
      return;
    case LMP_CLKOFFSET_RES:
      s.clock_offset = u16_at(p + 3);
      LLM_HCI_completeClockOffset(r.conn, 0);
      return;
    case LMP_DETACH:
      to(LLM_LMP_TO_SEC, 0x0E, r);
      // The state is read after the security engine has handled the detach, so this test sees
      // whatever that event changed.
      if (!slave(r) && (s.cm_state & 0x80)) to(LLM_LMP_TO_CM, 0x1D, r);
      return;
    case LMP_IN_RAND:
      // The back-off comes before the state checks, so during it a pairing attempt is neither
      // started nor deferred.
      if (LLM_lmpBackoffActive()) return reject(r, LMP_ERR_REPEATED_ATTEMPTS);
      if (s.security_state == 2) return reject(r, LMP_ERR_DIFFERENT_COLLISION);
      // States 0 and 4 can take the random number now. Any other state parks it with code 4, the
      // same event it would have had here.
      if (s.security_state == 0 || s.security_state == 4) (void)to_keeping(LLM_LMP_TO_SEC, 4, r);
      else defer(r, 4);
      return;
    case LMP_COMB_KEY: return key_request(r, 0x0C);
    case LMP_UNIT_KEY: return key_request(r, 0x0B);
    case LMP_AU_RAND:
      if (LLM_lmpBackoffActive()) return reject(r, LMP_ERR_REPEATED_ATTEMPTS);
      if (s.security_state == 21) defer(r, 7);
      else (void)to_keeping(LLM_LMP_TO_SEC, 7, r);
      return;
    case 12: to(LLM_LMP_TO_SEC, 10, r); return;
    case 13: to(LLM_LMP_TO_CM, 0x31, r); return;
    case 14:
      if (s.key_type == 0) to(LLM_LMP_TO_CM, 0x32, r);
      return;
    case 15: return encryption_request(r, 0x27);
    case 16: return encryption_request(r, 0x2A);
    case 17: return encryption_request(r, 0x2D);
    case 18: to(LLM_LMP_TO_SEC, 0x30, r); return;
    case 19: return switch_req(r);
    case 20:
    case 21: return hold(r);
    case LMP_SNIFF_REQ: return sniff_req(r);
    case 24:
      // Evaluation stops at the first true condition, so the sniff procedure runs only for a
      // sniffing link outside set-up. All three failures give the same reason.
      if (setup(r) || !sniffing(r) || to(LLM_LMP_TO_SNIFF, 0x4C, r)) reject(r, LMP_ERR_NOT_ALLOWED);
      return;
    case 25: return reject(r, LMP_ERR_UNSUPPORTED_FEATURE);
    case 27:
    // These are swallowed without a reply, unlike opcodes missing from the switch, which are
    // refused as unknown.
    case 28:
    case 29:
    case 30: return;
    case 31:
    case 32: to(LLM_LMP_TO_POWER, r.op, r); return;
    // The same two flag bits power_control_res() sets. The air test expects no further request for
    // more power once the peer has reported its maximum.
    case 33: s.power_flags |= 0x20; return;
    case 34: s.power_flags |= 0x40; return;
    case 35: return auto_rate(r);
    case 36: to(LLM_LMP_TO_CM, 0x39, r); return;
    case LMP_VERSION_REQ:
      store_version(r);
      LLM_lmpSendVersion(r.conn, r.tid, LMP_VERSION_RES);
      to(LLM_LMP_TO_CM, 0x3A, r);
      return;
    case LMP_VERSION_RES:
      store_version(r);
      LLM_HCI_completeRemoteVersion(r.conn, 0);
      to(LLM_LMP_TO_CM, 0x3B, r);
      return;
    case LMP_FEATURES_REQ:
      // The answer is queued before the features are stored, so any PDU that the storing step
      // queues follows it.
      LLM_lmpSendFeatures(r.conn, r.tid, LMP_FEATURES_RES);
      LLM_featuresStored(r.conn, 0x3C, p + 3);
      return;
    case LMP_FEATURES_RES:
      LLM_featuresStored(r.conn, 0x3D, p + 3);
      LLM_HCI_completeRemoteFeatures(r.conn, 0);
      return;
    case LMP_QOS:
      if (!slave(r)) return reject(r, LMP_ERR_NOT_ALLOWED);
      s.poll_interval = u16_at(p + 3);
      return report_qos(r);
    case LMP_QOS_REQ:
      // As master, poll intervals under 4 slots are refused; as slave, the master's value is taken
      // as it stands.
      if (!slave(r) && u16_at(p + 3) < 4) return reject(r, LMP_ERR_UNSPECIFIED);
      s.poll_interval = u16_at(p + 3);
      report_qos(r);
      return accept(r);
    case 43: return sco_link_req(r, 0x67);
    case 44:
      if (setup(r)) return reject(r, LMP_ERR_NOT_ALLOWED);
      if (uint8_t result = to(LLM_LMP_TO_SCO, kScoRemoveCheck, r)) reject(r, result);
      return;
    case LMP_MAX_SLOT:
      // Stored before the packet types are selected again and the security engine is told, so both
      // run with the new limit.
      s.peer_max_slots = p[3];
      LLM_HCI_sendMaxSlotsChange(r.link->handle, p[3]);
      LLM_selectPacketTypes(r.conn);
      to(LLM_LMP_TO_SEC, 0x60, r);
      return;
    case LMP_MAX_SLOT_REQ:
      if (p[3] > LLM_allowedSlots(r.conn, LLM_PT_ALL)) return reject(r, LMP_ERR_UNSUPPORTED_VALUE);
      // The grant only grows: after 3 slots were granted, a request for 1 is accepted and leaves 3
      // in place.
      if (p[3] > s.granted_max_slots) s.granted_max_slots = p[3];
      return accept(r);
    case LMP_TIMING_ACCURACY_REQ: return LLM_lmpSendTimingAccuracyRes(r.conn, r.tid);
    case LMP_TIMING_ACCURACY_RES: {
      const uint8_t local = LLM_lmpSettings.drift_enabled ? LLM_lmpSettings.drift : 20;
      // Both ends can be off in opposite directions, so the errors add up: a peer drift of 20 with
      // the local default of 20 gives 40. The jitter gets a fixed local share of 10.
      s.combined_drift = static_cast<uint8_t>(p[3] + local);
      s.combined_jitter = static_cast<uint8_t>(p[4] + 10);
      return;
    }
    case 49: to(LLM_LMP_TO_CM, 0x42, r); return;
    case 50:
      if (s.key_type == 1) to(LLM_LMP_TO_CM, 0x43, r);
      else reject(r, LMP_ERR_NOT_ALLOWED);
      return;
    // The result is ignored, but the keeping form is still needed to record whether the connection
    // manager took the buffer.
    case 51: (void)to_keeping(LLM_LMP_TO_CM, 0x44, r); return;
    case LMP_SLOT_OFFSET: s.slot_offset = u16_at(p + 3); return;
    case 53:
    case 54: return page_mode(r);
    case 55:
      if (!slave(r)) return;
      // Must precede the subrating event, because LLM_lmpToProcedure() passes on the value from
      // the record and not the PDU.
      s.supervision_timeout = u16_at(p + 3);
      to(LLM_LMP_TO_SSR, 0, r);
      bt_llm_TriggerEvent(8);
      LLM_HCI_sendSupervisionTimeoutChanged(r.link->handle, s.supervision_timeout);
      return;
    case 56: return test_activate(r);
    case 57: return test_control(r);
    case 58: return key_size_mask_req(r);
    case 59:
      if (slave(r)) return;
      // The mask and its flag are in place before the activity controller and the security engine
      // hear of the answer.
      s.key_size_mask = u16_at(p + 3);
      s.link_flags |= 0x04;
      to(LLM_LMP_TO_ACTIVITY, 20, r);
      to(LLM_LMP_TO_SEC, 0x34, r);
      return;
    case 60: to(LLM_LMP_TO_AFH, 60, r); return;
    case LMP_ENCAP_HEADER: (void)LLM_encapReceiveEvent(r.conn, LLM_ENCAP_HEADER_ARRIVED, p); return;
    case LMP_ENCAP_PAYLOAD: (void)LLM_encapReceiveEvent(r.conn, LLM_ENCAP_PAYLOAD_ARRIVED, p); return;
    case 63: to(LLM_LMP_TO_SEC, 0x93, r); return;
    case 64: to(LLM_LMP_TO_SEC, 0x94, r); return;
    case 65:
      if (to(LLM_LMP_TO_SEC, 0x99, r)) reject(r, LMP_ERR_AUTH_FAILURE);
      return;
    case 66:
      if (!encrypted(r)) return reject(r, LMP_ERR_COLLISION);
      // States 35 and 36 are already in the matching procedure and take the event directly. From
      // any other state it starts later from the deferred queue, under the same code.
      if (s.security_state == 35 || s.security_state == 36) to(LLM_LMP_TO_SEC, 0xAA, r);
      else defer(r, 0xAA);
      return;
    default:
      if (BT_DBG_LogMask() & BT_DBG_MASK_LEVELS) BT_DBG_LogText(2, "LMP PDU: Unknown LMP PDU");
      return reject(r, LMP_ERR_UNKNOWN_PDU);
  }
}

// --- Extended opcodes ------------------------------------------------------------------------

void ext_feature_page(Rx& r, bool response) {
  // Byte 4 is the page, byte 5 the peer's highest page, and the features start at byte 6. The
  // highest page is noted for any page number, even one whose contents are ignored. Page 0 takes
  // the same path as the standard features PDUs.
  LLM_LmProcState& s = st(r);
  uint8_t* p = r.pdu;
  const uint8_t page = p[4];
  s.remote_max_page = p[5];
  if (page == 0) {
    LLM_featuresStored(r.conn, response ? 0x3D : 0x3C, p + 6);
  } else if (page == 1) {
    LLM_hostFeaturesStored(r.conn, 0x54, p);
  } else if (page == 2) {
    s.remote_page2[0] = p[6];
    s.remote_page2[1] = p[7];
    to(LLM_LMP_TO_CM, 0x55, r);
  }
}

uint8_t io_capability_reason(const Rx& r) {
  // The first failing test decides the reason the peer sees, so the order counts: missing features
  // hide a disabled host mode, and that hides set-up and back-off. 0 means go ahead.
  if (!local_feature(6, 0x08) || !local_feature(6, 0x10)) return LMP_ERR_UNSUPPORTED_FEATURE;
  if (!LLM_hciSettings.ssp_mode) return LMP_ERR_SSP_HOST;
  if (setup(r)) return LMP_ERR_NOT_ALLOWED;
  if (LLM_lmpBackoffActive()) return LMP_ERR_REPEATED_ATTEMPTS;
  return 0;
}

// A power-control field of 2 (max) or 0 in every modulation: the peer is at its
// maximum; 3 (min) or 0 in every one: at its minimum.
void power_control_res(const Rx& r) {
  LLM_LmProcState& s = st(r);
  s.power_request_pending = 0;
  const uint8_t v = r.pdu[4];
  bool at_max = true, at_min = true;
  for (uint32_t i = 0; i < 3; ++i) {
    // Takes two bits per modulation, lowest first. 0x2A gives 2, 2, 2: at maximum. 0x02 gives 2,
    // 0, 0: also maximum. 0x21 gives 1, 0, 2 and sets neither flag, while 0 satisfies both tests
    // and sets both.
    const uint8_t f = v >> (2 * i) & 3;
    at_max = at_max && (f == 2 || f == 0);
    at_min = at_min && (f == 3 || f == 0);
  }
  if (at_max) s.power_flags |= 0x20;
  if (at_min) s.power_flags |= 0x40;
}

void extended(Rx& r) {
  LLM_LmProcState& s = st(r);
  uint8_t* p = r.pdu;
  switch (r.ext) {
    case LMP_EXT_ACCEPTED:
      // Byte 5 holds the extended opcode being accepted, since byte 3 is that of this PDU; the
      // refusal below has the same layout with its reason in byte 6.
      switch (p[5]) {
        case 11: to(LLM_LMP_TO_PT_TABLE, 0x75, r); break;
        case 12: to(LLM_LMP_TO_SCO, 0x23, r); break;
        case 13: to(LLM_LMP_TO_SCO, kScoRemoveComplete, r); break;
        default: break;
      }
      return;
    case LMP_EXT_NOT_ACCEPTED:
      switch (p[5]) {
        case 3:
          LLM_HCI_completeRemoteExtFeatures(r.conn, p[6], 0, 0, nullptr);
          break;
        case 11: to(LLM_LMP_TO_PT_TABLE, 0x77, r); break;
        case 12:
          if (r.tid == LLM_scoTid()) to(LLM_LMP_TO_SCO, 0x24, r);
          break;
        case 13: to(LLM_LMP_TO_SCO, kScoRemoveComplete, r); break;
        case 21: to(LLM_LMP_TO_SNIFF, 0x7F, r); break;
        case 23: to(LLM_LMP_TO_SEC, 0x7B, r); break;
        case 25: to(LLM_LMP_TO_SEC, 0x8F, r); break;
        // A refused ping proves the peer is there just as a ping answer does, so it ends the wait
        // too.
        case 33: s.ping_pending = 0; break;
        default: break;
      }
      return;
    case LMP_EXT_FEATURES_REQ:
      LLM_lmpSendFeaturesExt(r.conn, r.tid, LMP_EXT_FEATURES_RES, p[4]);
      return ext_feature_page(r, false);
    case LMP_EXT_FEATURES_RES:
      ext_feature_page(r, true);
      LLM_HCI_completeRemoteExtFeatures(r.conn, 0, p[4], p[5], p + 6);
      return;
    case 11: to(LLM_LMP_TO_PT_TABLE, 0x74, r); return;
    case 12: return sco_link_req(r, 0x22);
    case 13:
      // Here a nonzero result leads to an acceptance, the reverse of the other handlers. A removal
      // that arrives during set-up is accepted without asking the procedure.
      if (setup(r) || to(LLM_LMP_TO_SCO, kEscoRemove, r)) LLM_lmpSendAcceptedExt(r.conn, r.tid, 13);
      return;
    case 16:
    case 17: to(LLM_LMP_TO_AFH, r.ext, r); return;
    case 21:
      if (sniffing(r)) to(LLM_LMP_TO_SNIFF, 0x7D, r);
      else reject(r, LMP_ERR_NOT_ALLOWED);
      return;
    case 22: to(LLM_LMP_TO_SNIFF, 0x7E, r); return;
    case 23:
      if (!encrypted(r)) return reject(r, LMP_ERR_COLLISION);
      if (s.security_state == 35 || s.security_state == 36) to(LLM_LMP_TO_SEC, 0x79, r);
      else defer(r, 0x79);
      return;
    case 24:
      if (encrypted(r)) return reject(r, LMP_ERR_COLLISION);
      return defer(r, 0x7A);
    case 25:
      if (uint8_t reason = io_capability_reason(r)) return reject(r, reason);
      if (s.security_state == 45) to(LLM_LMP_TO_SEC, 0x8E, r);
      else defer(r, 0x8E);
      return;
    case 26:
      // A response that arrives outside state 45 has no exchange to belong to and is dropped
      // without a reply.
      if (s.security_state == 45) to(LLM_LMP_TO_SEC, 0x90, r);
      return;
    case 27: to(LLM_LMP_TO_SEC, 0x9C, r); return;
    case 28: to(LLM_LMP_TO_SEC, 0x9F, r); return;
    case 29: to(LLM_LMP_TO_SEC, 0xA1, r); return;
    case 30: to(LLM_LMP_TO_SEC, 0xA4, r); return;
    case 31: to(LLM_LMP_TO_POWER, 31, r); return;
    case 32: return power_control_res(r);
    case LMP_EXT_PING_REQ: return LLM_lmpSendExt(r.conn, r.tid, LMP_EXT_PING_RES);
    case LMP_EXT_PING_RES: s.ping_pending = 0; return;
    default: return reject(r, LMP_ERR_UNKNOWN_PDU);
  }
}

// --- Hold-back ---------------------------------------------------------------------------------

bool passes_hold_back(const Rx& r) {
  // PDUs listed here overtake the held ones, so they must not depend on the order of the security
  // exchange. LMP_detach (7) passes, for instance, while LMP_au_rand (11) waits.
  if (r.op == LLM_LMP_ESCAPE) return r.ext == 3 || r.ext == 4 || (r.ext >= 30 && r.ext <= 32);
  return r.op <= 2 || r.op == 5 || r.op == 6 || r.op == 7 || (r.op >= 31 && r.op <= 42) || r.op == 60;
}

// A PDU shorter than its Core length: a request is refused, an answer dropped.
bool too_short(const Rx& r) {
  uint8_t need, answer;
  if (r.op == LLM_LMP_ESCAPE) {
    need = LLM_lmpCoreExtLength(r.ext);
    answer = is_ext_answer(r.ext);
  } else {
    need = LLM_lmpCoreLength(r.op);
    answer = is_answer(r.op);
  }
  // Extra bytes are tolerated. LMP_max_slot_req needs 2, so length 1 is refused with 0x1E. Opcodes
  // without an entry need 0 and pass on to the handlers, which ignore them or refuse them as
  // unknown.
  if (r.length >= need) return false;
  if (answer) BT_DBG_LogText(1, "LMP PDU: short answer dropped");
  else reject(r, LMP_ERR_INVALID_PARAMS);
  return true;
}

// Splits the header: a byte 2 of 0x17 is opcode 11 with transaction id 1. The result says whether
// the opcode bytes are covered by the length; when it is false, the opcode fields must not be
// acted on.
bool decode(LLM_LmRecord* conn, uint8_t* pdu, Rx* r) {
  *r = {conn, conn ? conn->link : nullptr, pdu, static_cast<uint8_t>(pdu[1] & 0x1F),
        static_cast<uint8_t>(pdu[2] & 1), static_cast<uint8_t>(pdu[2] >> 1), 0, false};
  if (r->op == LLM_LMP_ESCAPE) r->ext = pdu[3];
  return r->length >= (r->op == LLM_LMP_ESCAPE ? 2 : 1);
}

// The table step of one PDU; frees it unless a handler took it.
void process(Rx& r) {
  if (r.op == LLM_LMP_ESCAPE) extended(r);
  else standard(r);
  // The one place that frees after the handlers. A handler that frees the buffer itself without
  // setting `taken` would cause a double free.
  if (!r.taken) BT_BufFree(r.pdu);
}
}  // namespace

uint8_t LLM_lmpCoreLength(uint8_t opcode) { return opcode < sizeof kLength ? kLength[opcode] : 0; }
uint8_t LLM_lmpCoreExtLength(uint8_t ext) { return ext < sizeof kExtLength ? kExtLength[ext] : 0; }

void LLM_lmpDispatch(LLM_LmRecord* conn, uint8_t* pdu) {
  // Takes over the buffer: each path below frees it, queues it as held, or hands it to process().
  if (!pdu) return;
  Rx r;
  const bool whole = decode(conn, pdu, &r);
  if (r.link) pdu[0] = r.link->link_index;
  LLM_lmpLogReceived(pdu);
  if (!r.link) {
    PFAL_DBG_Trace(1, 0, 4);
    return BT_BufFree(pdu);
  }
  if (!whole) {
    BT_DBG_LogText(1, "LMP PDU: empty PDU dropped");
    return BT_BufFree(pdu);
  }
  if (too_short(r)) return BT_BufFree(pdu);
  // Exempt links skip the timers and the hold-back and go straight to the tables.
  if (!LLM_isExemptLink(r.link)) {
    // The length counts from the opcode on, so the link and length bytes are added: length 2 makes
    // 4 bytes.
    LLM_timerOnLmpRx(pdu, r.length + 2u, r.link);
    if (setup(r) && !(pdu[1] & LLM_LMP_FLAG_OWN)) LLM_timerStartConnectionGuard(r.link);
    if (conn->proc.hold_back == 1 && !passes_hold_back(r)) {
      // Held with its header unchanged, because LLM_lmpProcess() decodes it again later.
      BT_BufQueuePut(pdu, &conn->queues[LLM_Q_LMP_HELD]);
      return;
    }
  }
  process(r);
}

void LLM_lmpProcess(LLM_LmRecord* conn, uint8_t* pdu) {
  Rx r;
  if (!pdu) return;
  // Decoded and checked anew, but not logged, timed or held again: those steps belong to the first
  // arrival, and holding here would put a released PDU back in the queue.
  if (!decode(conn, pdu, &r) || !r.link || too_short(r)) return BT_BufFree(pdu);
  process(r);
}

void LLM_lmpReleaseHeld(LLM_LmRecord* conn) {
  // Cleared first, or the loop would not start. The security procedure may set it to 1 again while
  // handling a PDU; the rest then stays queued in its order of arrival.
  conn->proc.hold_back = 0;
  while (conn->proc.hold_back != 1) {
    uint8_t* pdu = BT_BufQueueGet(&conn->queues[LLM_Q_LMP_HELD]);
    if (!pdu) break;
    // The buffer goes with the call; nothing here touches it afterwards.
    LLM_secHeldPdu(conn, pdu);
  }
  if (conn->queues[LLM_Q_LMP_RX].head) bt_llm_TriggerEvent(6);
}

// --- The procedures the dispatcher hands PDUs to ----------------------------------------
// Each hand-over is recorded for the tests (calls per target, the last event and
// PDU bytes, the link byte of the first 16 PDUs). An activity-controller event other
// than the key-size mask answers has no described handler: it answers
// `llm_lmp_pending.result` (0: taken and let go).
llm_lmp_pending_record llm_lmp_pending;
uint8_t LLM_lmpToProcedure(LLM_LmpTarget target, uint8_t event, LLM_LmRecord* conn, uint8_t* pdu, bool may_keep) {
  if (target < LLM_LMP_TARGETS) ++llm_lmp_pending.calls[target];
  llm_lmp_pending.last_target = target;
  llm_lmp_pending.last_event = event;
  // Cleared first so that an event without a PDU does not show the bytes of the one before. The
  // copy has a fixed size and ignores the PDU length, so a buffer passed in must be at least that
  // large.
  std::memset(llm_lmp_pending.last_pdu, 0, sizeof llm_lmp_pending.last_pdu);
  if (pdu) std::memcpy(llm_lmp_pending.last_pdu, pdu, sizeof llm_lmp_pending.last_pdu);
  if (pdu && llm_lmp_pending.history_count < sizeof llm_lmp_pending.history)
    llm_lmp_pending.history[llm_lmp_pending.history_count++] = pdu[0];
  // The connection manager is told whether it may keep the buffer and settles its ownership
  // itself.
  if (target == LLM_LMP_TO_CM) return LLM_cmPduEvent(conn, event, pdu, may_keep);
  // The security procedures' events (a public key's buffer is lent).
  if (target == LLM_LMP_TO_SEC && conn) return LLM_lmpProcEvent(conn, event, pdu);
  if (target == LLM_LMP_TO_POWER) return LLM_powerEvent(conn, event, pdu);
  if (target == LLM_LMP_TO_PT_TABLE) return BT_PttProcedure(conn, event, pdu);
  if (target == LLM_LMP_TO_AFH) return LLM_afhLmpEvent(conn, event, pdu);
  if (target == LLM_LMP_TO_HOLD) return LLM_holdProcedure(conn, event, pdu);
  if (target == LLM_LMP_TO_SNIFF) return LLM_sniffProcedure(conn, event, pdu);
  // The synchronous links: the negotiation and the removals.
  if (target == LLM_LMP_TO_SCO) {
    if (event == 0x6B || event == 0x6C || event == 0x6D) return LLM_syncRemovalEvent(conn, event, pdu);
    const uint8_t r = LLM_syncProcedure(conn ? conn->link : nullptr, event, pdu);
    if (may_keep && pdu) BT_BufFree(pdu);
    // Result 0x0C is turned into 0, so callers do not take it for a refusal reason.
    return r == 0x0C ? 0 : r;
  }
  if (target == LLM_LMP_TO_SSR) return conn ? LLM_ssrSupervisionChanged(conn, conn->proc.supervision_timeout) : 0;
  // The activity controller: the key-size mask answers of a master link key.
  if (target == LLM_LMP_TO_ACTIVITY && (event == 20 || event == 21)) {
    (void)LLM_lmEvent(event, conn ? conn->link : nullptr, nullptr);
    // Returning 0 tells to_keeping() that the buffer was taken, so with may_keep it has to be
    // freed here. Without may_keep it stays with the caller.
    if (may_keep && pdu) BT_BufFree(pdu);
    return 0;
  }
  const uint8_t result = llm_lmp_pending.result;
  if (may_keep && result == 0 && pdu) BT_BufFree(pdu);  // taken, and let go at once
  return result;
}
