/*
 * Feature pages a peer sends are copied into the connection's record, and the choices that depend
 * on them are refreshed before the connection manager is told. Long data moves through two small
 * state machines kept in the same record: encap_tx sends and waits for an acceptance before each
 * further PDU, encap_rx gathers payloads into one pool buffer. Both are driven by events and never
 * block, so a transfer lives across many calls. A finished send reports through its done callback;
 * a finished receive goes to the security procedure.
 */
#include "llm_lmp_features.h"

#include <cstring>

#include "bt_buf.h"
#include "bt_config.h"
#include "bt_dbg.h"
#include "llm_conndb.h"
#include "llm_data.h"
#include "llm_lmp.h"
#include "llm_packet_types.h"
#include "llm_pending.h"
#include "llm_timer.h"
#include "slc_acl_rx.h"

namespace {
constexpr uint8_t kMajorPublicKey = 1;
constexpr uint8_t kPayloadBytes = 16;

// Flow-control option of the controller (configuration item 17, byte 0 bit 0).
bool flow_control_option() {
  const uint8_t* item = BT_CFG_Item(17);
  return item && (item[0] & 1);
}
}  // namespace

// The copy into remote_features comes first because the packet-type choice and the buffer count
// below read it from there.
void LLM_featuresStored(LLM_LmRecord* conn, uint8_t event, const uint8_t* features) {
  LLM_LmProcState& s = conn->proc;
  std::memcpy(s.remote_features, features, 8);
  // Flow-control lag: feature bits 20-22.
  const uint32_t lag = features[2] >> 4 & 7;
  // Set only when the option is on and the peer reports lag 0. Otherwise the bit is cleared, so a
  // repeated page leaves no stale value.
  if (flow_control_option() && lag == 0) s.conn_flags |= 0x10;
  else s.conn_flags &= static_cast<uint8_t>(~0x10);
  LLM_selectPacketTypes(conn);
  s.buffers_per_packet = SLC_BuffersPerPacket(s.remote_features, LLM_getLocalFeatures());
  (void)LLM_lmpToProcedure(LLM_LMP_TO_CM, event, conn, nullptr, false);
  if (s.cm_state & 0x20) (void)LLM_lmpToProcedure(LLM_LMP_TO_POWER, 0, conn, nullptr, false);
}

void LLM_hostFeaturesStored(LLM_LmRecord* conn, uint8_t event, uint8_t* pdu) {
  LLM_LmProcState& s = conn->proc;
  s.remote_max_page = pdu[5];
  // A peer whose last page is 0 or 1 has no page 2: it is recorded as zeros and marked known, and
  // setup_flags 0x1000 becomes 0x4000.
  if (pdu[5] < 2) {
    s.setup_flags = static_cast<uint16_t>((s.setup_flags | 0x4000) & ~0x1000);
    s.remote_page2[0] = s.remote_page2[1] = 0;
  }
  std::memcpy(s.remote_host_features, pdu + 6, 8);
  // pdu[6] is byte 0 of the host features; a value of 0x09 sets both flags, 0x3000.
  if (pdu[6] & 0x01) s.link_flags |= 0x1000;
  if (pdu[6] & 0x08) s.link_flags |= 0x2000;
  (void)LLM_lmpToProcedure(LLM_LMP_TO_CM, event, conn, pdu, false);
}

// --- Encapsulated send -------------------------------------------------------------------

namespace {
void finish_send(LLM_LmRecord* conn, uint8_t status) {
  LLM_EncapSend& t = conn->proc.encap_tx;
  // State goes idle before the callback runs, so done may start the next send itself.
  t.state = 0;
  if (t.done) t.done(conn, status);
}
// The next 16-byte payload; false when nothing remained.
bool next_payload(LLM_LmRecord* conn) {
  LLM_EncapSend& t = conn->proc.encap_tx;
  // The last payload may be shorter. 48 bytes go as 16, 16, 16, and the fourth call finds n = 0
  // and sends nothing.
  const uint8_t n = t.remaining < kPayloadBytes ? t.remaining : kPayloadBytes;
  if (n == 0) return false;
  (void)LLM_lmpSendBytes(conn, t.tid, LMP_ENCAP_PAYLOAD, t.data, n, kPayloadBytes);
  t.data += n;
  t.remaining = static_cast<uint8_t>(t.remaining - n);
  return true;
}
void payload_or_finish(LLM_LmRecord* conn) {
  if (next_payload(conn)) conn->proc.encap_tx.state = 41;
  else finish_send(conn, 0);
}
void key_done(LLM_LmRecord* conn, uint8_t status) {
  (void)LLM_lmpToProcedure(LLM_LMP_TO_SEC, status ? LLM_SEC_KEY_SEND_FAILED : LLM_SEC_KEY_SENT, conn, nullptr,
                           false);
}
}  // namespace

void LLM_encapSend(LLM_LmRecord* conn, uint8_t tid, uint8_t major, uint8_t minor, uint8_t length,
                   const uint8_t* data, void (*done)(LLM_LmRecord*, uint8_t)) {
  LLM_EncapSend& t = conn->proc.encap_tx;
  // Only the pointer is kept and payloads are read from it as acceptances arrive, so data must
  // stay valid until done is called.
  t = {done, data, major, minor, length, static_cast<uint8_t>(tid & 1), 0};
  LLM_encapSendEvent(conn, LLM_ENCAP_START, nullptr);
}

void LLM_encapSendPublicKey(uint8_t kind, LLM_LmRecord* conn, uint8_t tid, const uint8_t* data) {
  if (kind == 32) LLM_encapSend(conn, tid, kMajorPublicKey, 2, 64, data, key_done);
  else LLM_encapSend(conn, tid, kMajorPublicKey, 1, 48, data, key_done);
}

// State 0 is idle, 40 awaits the answer to the header, 41 the answer to a payload. For 64 bytes
// the header's acceptance releases payload 1, the next three release payloads 2 to 4, and the
// fifth ends the send with status 0. Events that don't fit the state are ignored.
void LLM_encapSendEvent(LLM_LmRecord* conn, uint8_t event, const uint8_t* pdu) {
  LLM_EncapSend& t = conn->proc.encap_tx;
  // In a not-accepted PDU byte 3 is the refused opcode and byte 4 the reason.
  const uint8_t reason = pdu ? pdu[4] : static_cast<uint8_t>(LMP_ERR_UNSPECIFIED);
  switch (t.state) {
    case 0:
      if (event == LLM_ENCAP_START) {
        const uint8_t header[3] = {t.major, t.minor, t.remaining};
        (void)LLM_lmpSendBytes(conn, t.tid, LMP_ENCAP_HEADER, header, 3, 3);
        t.state = 40;
      }
      break;
    case 40:
      if (event == LLM_ENCAP_HEADER_ACCEPTED) payload_or_finish(conn);
      else if (event == LLM_ENCAP_HEADER_REJECTED) finish_send(conn, reason);
      else if (event == LLM_ENCAP_HEADER_ARRIVED && pdu)
        LLM_lmpSendNotAccepted(conn, pdu[2] & 1, LMP_ENCAP_HEADER, LMP_ERR_DIFFERENT_COLLISION);
      break;
    case 41:
      // The peer's own header is refused under its transaction ID, and the send in progress
      // carries on unchanged.
      if (event == LLM_ENCAP_HEADER_ARRIVED && pdu)
        LLM_lmpSendNotAccepted(conn, pdu[2] & 1, LMP_ENCAP_HEADER, LMP_ERR_DIFFERENT_COLLISION);
      else if (event == LLM_ENCAP_PAYLOAD_ACCEPTED && !next_payload(conn)) finish_send(conn, 0);
      else if (event == LLM_ENCAP_PAYLOAD_REJECTED) finish_send(conn, reason);
      break;
    default: break;
  }
}

// --- Encapsulated receive ----------------------------------------------------------------

namespace {
// The public keys are the only transfers taken: P-192 48 bytes, P-256 64 bytes.
uint8_t header_reason(const uint8_t* pdu) {
  const uint8_t* f = LLM_getLocalFeatures();
  if (!(f[6] & 0x10)) return LMP_ERR_UNSUPPORTED_FEATURE;
  const uint8_t major = pdu[3], minor = pdu[4], length = pdu[5];
  // Length must match the minor type, so minor 2 with 63 bytes is refused. The receive relies on
  // this: only 48 or 64 can reach its buffer arithmetic.
  if (major != kMajorPublicKey || !((minor == 1 && length == 48) || (minor == 2 && length == 64)))
    return LMP_ERR_INVALID_PARAMS;
  return 0;
}

// Takes ownership of the buffer and frees it after the security procedure has been called.
void deliver(LLM_LmRecord* conn, uint8_t* buffer) {
  if (!buffer) return PFAL_DBG_Fault("llm_lmp_pdu", 4668);
  if (buffer[0] == kMajorPublicKey && (buffer[1] == 1 || buffer[1] == 2))
    (void)LLM_lmpToProcedure(LLM_LMP_TO_SEC, LLM_SEC_KEY_RECEIVED, conn, buffer, false);
  BT_BufFree(buffer);
}
}  // namespace

// State 0 waits for a header, 42 for payloads. The buffer belongs to encap_rx from the accepted
// header until delivery or timeout.
uint8_t LLM_encapReceiveEvent(LLM_LmRecord* conn, uint8_t event, const uint8_t* pdu) {
  LLM_EncapReceive& r = conn->proc.encap_rx;
  const uint8_t li = conn->link ? conn->link->link_index : 0;
  const uint8_t tid = pdu ? pdu[2] & 1 : 0;
  if (r.state == 0) {
    if (event == LLM_ENCAP_PAYLOAD_ARRIVED) {
      LLM_lmpSendNotAccepted(conn, tid, LMP_ENCAP_PAYLOAD, LMP_ERR_UNSPECIFIED);
      return LMP_ERR_UNSPECIFIED;
    }
    if (event != LLM_ENCAP_HEADER_ARRIVED) return 0;
    uint8_t reason = header_reason(pdu);
    uint8_t* buffer = nullptr;
    if (!reason) {
      // The three extra bytes hold major, minor and length ahead of the key, so a 64-byte key
      // takes 67 bytes.
      buffer = LLM_connDbAllocBuffer(pdu[5] + 3u);
      if (!buffer) reason = LMP_ERR_NO_MEMORY;
    }
    if (reason) {
      LLM_lmpSendNotAccepted(conn, tid, LMP_ENCAP_HEADER, reason);
      return reason;
    }
    std::memcpy(buffer, pdu + 3, 3);
    r.buffer = buffer;
    r.received = 0;
    LLM_lmpSendAccepted(conn, tid, LMP_ENCAP_HEADER);
    LLM_timerStart(LLM_TK_ENCAP, li, LLM_ENCAP_TIMEOUT_MS, LLM_TIMER_MS, nullptr);
    r.state = 42;
    return 0;
  }
  switch (event) {
    case LLM_ENCAP_HEADER_ARRIVED:
      LLM_lmpSendNotAccepted(conn, tid, LMP_ENCAP_HEADER, LMP_ERR_DIFFERENT_COLLISION);
      return LMP_ERR_DIFFERENT_COLLISION;
    case LLM_ENCAP_PAYLOAD_ARRIVED: {
      const uint8_t length = r.buffer[2];
      const uint8_t left = static_cast<uint8_t>(length - r.received);
      // Capping at what is left keeps the copy inside the buffer. With length 48 the payloads land
      // at offsets 3, 19 and 35, ending at 51.
      const uint8_t n = left < kPayloadBytes ? left : kPayloadBytes;
      std::memcpy(r.buffer + 3 + r.received, pdu + 3, n);
      r.received = static_cast<uint8_t>(r.received + n);
      LLM_lmpSendAccepted(conn, tid, LMP_ENCAP_PAYLOAD);
      if (r.received < length) {
        // Each payload renews the full timeout, so it limits the gap between PDUs and not the
        // whole transfer.
        LLM_timerRestart(LLM_TK_ENCAP, li, LLM_ENCAP_TIMEOUT_MS, LLM_TIMER_MS, nullptr);
      } else {
        // The receive is idle and has let go of the buffer before delivery, so whatever delivery
        // sets off finds no half-finished transfer.
        r.state = 0;
        LLM_timerStop(LLM_TK_ENCAP, li);
        uint8_t* buffer = r.buffer;
        r.buffer = nullptr;
        deliver(conn, buffer);
      }
      return 0;
    }
    case LLM_ENCAP_RX_TIMEOUT:
      // A stalled transfer is dropped without a PDU to the peer or an event to security.
      r.state = 0;
      LLM_timerStop(LLM_TK_ENCAP, li);
      LLM_connDbFreeIfPresent(r.buffer);
      r.buffer = nullptr;
      return 0;
    default: return 0;
  }
}
