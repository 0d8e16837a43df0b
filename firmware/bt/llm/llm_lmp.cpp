/*
 * Builds LMP PDUs in pool buffers and puts them on a connection's transmit queue. The senders
 * allocate a zeroed buffer with its header set, copy parameters in and hand it to LLM_lmpQueue,
 * which takes ownership. Byte 0 gets the link index at queueing, byte 1 holds flags and length,
 * byte 2 opcode and transaction ID; parameters start at byte 3, or at byte 4 after an extended
 * opcode. A separate back-off state, driven by failures and a timer, tells whether repeated
 * attempts must wait.
 */
#include "llm_lmp.h"

#include <cstring>

#include "bt_buf.h"
#include "bt_config.h"
#include "bt_core.h"
#include "bt_dbg.h"
#include "hw_wait.h"
#include "llm_data.h"
#include "llm_pending.h"
#include "llm_timer.h"
#include "sys_db.h"

LLM_LmpBackoff LLM_lmpBackoff;
LLM_LmpSettings LLM_lmpSettings = {0, 20, 7, 16};

namespace {
constexpr const char* kDataFile = "llm_data";
// The length counts the opcode bytes too, so a plain PDU carries at most 30 parameter bytes and an
// extended one 29.
constexpr uint32_t kMaxLength = 31;  // five length bits

uint8_t* pool_get() { return BT_BufGet(&BT_StaticPools[BT_POOL_PDU]); }

// Clears the whole payload, not just the PDU, so parameters a sender leaves unwritten go out as
// zero and nothing of the buffer's previous use leaks through. Flags must stay in the top three
// bits of byte 1, or they corrupt the length. Opcode 5 with tid 1 gives byte 2 = 11.
uint8_t* fill(uint8_t* b, uint8_t flags, uint8_t tid, uint8_t opcode, uint32_t length) {
  const uint32_t size = BT_StaticPools[BT_POOL_PDU].payload_size;
  std::memset(b, 0, size);
  b[1] = static_cast<uint8_t>((length & 0x1F) | flags);
  b[2] = static_cast<uint8_t>(opcode << 1 | (tid & 1));
  return b;
}

bool lmp_logging() { return (BT_DBG_LogMask() & BT_DBG_MASK_PACKETS) != 0; }

// The packet log from byte 0 (length + 2 bytes). PDUs that carry key material are
// kept out of it here, by their opcode byte.
void log_pdu(uint32_t kind, const uint8_t* pdu) {
  if (!lmp_logging()) return;
  const uint32_t n = (pdu[1] & 0x1F) + 2u;
  if (PFAL_DBG_CarriesKey(kind, pdu, n)) return;
  PFAL_DBG_LogPacket(2, kind, pdu, n);
}
}  // namespace

// --- Buffers -----------------------------------------------------------------------

uint8_t* LLM_lmpAlloc(uint8_t flags, uint8_t tid, uint8_t opcode, uint32_t params) {
  // Checked before the pool is touched, so a refused length costs no buffer. Null therefore means
  // either too many parameters or an empty pool.
  if (params + 1 > kMaxLength) return nullptr;
  uint8_t* b = pool_get();
  return b ? fill(b, flags, tid, opcode, params + 1) : nullptr;
}

uint8_t* LLM_lmpAllocExt(uint8_t flags, uint8_t tid, uint8_t ext, uint32_t params) {
  if (params + 2 > kMaxLength) return nullptr;
  uint8_t* b = pool_get();
  if (!b) return nullptr;
  fill(b, flags, tid, LLM_LMP_ESCAPE, params + 2);
  b[3] = ext;
  return b;
}

// Unlike the LMP allocators, this leaves the buffer's contents uncleared. An oversized request and
// an empty pool raise the same fault and both return null.
uint8_t* LLM_dataAllocBuffer(uint32_t size) {
  uint8_t* b = size <= BT_StaticPools[BT_POOL_PDU].payload_size ? pool_get() : nullptr;
  if (!b) PFAL_DBG_Fault(kDataFile, 706);
  return b;
}

// The baseband frees PDUs as it sends them: each try that finds the pool empty is
// reported and the wait goes on for at most a second of slots.
uint8_t* LLM_dataAllocBufferWait(uint32_t size) {
  // No amount of waiting makes a pool buffer larger, so an oversized request fails at once.
  if (size > BT_StaticPools[BT_POOL_PDU].payload_size) {
    PFAL_DBG_Fault(kDataFile, 697);
    return nullptr;
  }
  uint8_t* got = nullptr;
  auto attempt = [](void* out) {
    uint8_t* b = pool_get();
    if (!b) PFAL_DBG_Fault(kDataFile, 697);
    *static_cast<uint8_t**>(out) = b;
    return b != nullptr;
  };
  (void)hw_wait(attempt, &got, 625, HW_WAIT_BOUND_US);
  // Each try stores its result, null included, so after a timeout this is null and the wait's own
  // result can be ignored.
  return got;
}

// A missing link or piconet counts as slave, so LLM_lmpInitiatorTid gives 1 for it; only a piconet
// with role 0 gives 0.
bool LLM_lmpIsSlave(const LLM_LinkRecord* link) { return !link || !link->piconet || link->piconet->role != 0; }
uint8_t LLM_lmpInitiatorTid(const LLM_LinkRecord* link) { return LLM_lmpIsSlave(link) ? 1 : 0; }

// --- Queueing and senders ------------------------------------------------------------

void LLM_lmpQueue(LLM_LmRecord* conn, uint8_t* pdu) {
  // A null PDU is accepted, so callers can pass on a failed allocation untested. From here on the
  // buffer belongs to this function: queued, or freed when the connection has no link.
  if (!pdu) return;
  LLM_LinkRecord* link = conn ? conn->link : nullptr;
  if (!link) {
    BT_BufFree(pdu);
    return;
  }
  const uint32_t n = (pdu[1] & 0x1F) + 2u;
  LLM_timerOnLmpTx(pdu, n, link);
  // Must precede the log, which records from byte 0. The log in turn must precede the queueing,
  // since the baseband may send and free the buffer once it is queued.
  pdu[0] = link->link_index;
  log_pdu(BT_DBG_PKT_LMP_TX, pdu);
  BT_BufQueuePut(pdu, &conn->queues[LLM_Q_LMP_TX]);
  if (conn->proc.cm_state == 74 || conn->proc.cm_state == 75) LLM_jobTxOpportunity(link);
}

namespace {
// When no buffer can be had the PDU is dropped without telling the caller. With n at 0 the copy is
// skipped, as p may then be null.
void send_params(LLM_LmRecord* conn, uint8_t tid, uint8_t opcode, const uint8_t* p, uint32_t n) {
  uint8_t* b = LLM_lmpAlloc(0, tid, opcode, n);
  if (!b) return;
  if (n) std::memcpy(b + 3, p, n);
  LLM_lmpQueue(conn, b);
}
void send_ext_params(LLM_LmRecord* conn, uint8_t tid, uint8_t ext, const uint8_t* p, uint32_t n) {
  uint8_t* b = LLM_lmpAllocExt(0, tid, ext, n);
  if (!b) return;
  if (n) std::memcpy(b + 4, p, n);
  LLM_lmpQueue(conn, b);
}
// n bytes at `at`, the rest of the length zero (the buffer comes zeroed).
bool send_padded(LLM_LmRecord* conn, uint8_t* b, uint32_t at, const uint8_t* data, uint32_t n, uint32_t length) {
  if (!b) return false;
  // Data longer than the length is cut, so the copy cannot run past the PDU. The true returned
  // below means a buffer was obtained, not that the PDU was sent.
  std::memcpy(b + at, data, n < length ? n : length);
  LLM_lmpQueue(conn, b);
  return true;
}
constexpr auto put16 = LLM_put16;
constexpr auto put32 = LLM_put32;
}  // namespace

void LLM_lmpSend(LLM_LmRecord* conn, uint8_t tid, uint8_t opcode) { send_params(conn, tid, opcode, nullptr, 0); }
void LLM_lmpSendByte(LLM_LmRecord* conn, uint8_t tid, uint8_t opcode, uint8_t a) {
  send_params(conn, tid, opcode, &a, 1);
}
void LLM_lmpSendTwoBytes(LLM_LmRecord* conn, uint8_t tid, uint8_t opcode, uint8_t a, uint8_t b) {
  const uint8_t p[2] = {a, b};
  send_params(conn, tid, opcode, p, 2);
}
// The two bytes go out in the order given, whereas LLM_lmpSendU16Byte takes a number and encodes
// it.
void LLM_lmpSendU16(LLM_LmRecord* conn, uint8_t tid, uint8_t opcode, const uint8_t* value) {
  send_params(conn, tid, opcode, value, 2);
}
void LLM_lmpSendFourBytes(LLM_LmRecord* conn, uint8_t tid, uint8_t opcode, const uint8_t* bytes) {
  send_params(conn, tid, opcode, bytes, 4);
}
bool LLM_lmpSendBytes(LLM_LmRecord* conn, uint8_t tid, uint8_t opcode, const uint8_t* data, uint32_t n,
                      uint32_t length) {
  return send_padded(conn, LLM_lmpAlloc(0, tid, opcode, length), 3, data, n, length);
}
void LLM_lmpSendU16Byte(LLM_LmRecord* conn, uint8_t tid, uint8_t opcode, uint16_t value, uint8_t b) {
  uint8_t p[3] = {0, 0, b};
  put16(p, value);
  send_params(conn, tid, opcode, p, 3);
}
void LLM_lmpSendNotAccepted(LLM_LmRecord* conn, uint8_t tid, uint8_t opcode, uint8_t reason) {
  LLM_lmpSendTwoBytes(conn, tid, LMP_NOT_ACCEPTED, opcode, reason);
}
void LLM_lmpSendAccepted(LLM_LmRecord* conn, uint8_t tid, uint8_t opcode) {
  LLM_lmpSendByte(conn, tid, LMP_ACCEPTED, opcode);
}

// The opcode is the caller's, so one body serves both request and response. A configuration item
// that is absent sends zero in its field.
void LLM_lmpSendVersion(LLM_LmRecord* conn, uint8_t tid, uint8_t opcode) {
  const uint8_t* v = BT_CFG_Item(78);
  const uint8_t* m = BT_CFG_Item(7);
  uint8_t p[5] = {static_cast<uint8_t>(v ? v[1] : 0)};
  put16(p + 1, m ? static_cast<uint32_t>(m[0] | m[1] << 8) : 0);
  put16(p + 3, LLM_LMP_SUBVERSION);
  send_params(conn, tid, opcode, p, 5);
}

void LLM_lmpSendFeatures(LLM_LmRecord* conn, uint8_t tid, uint8_t opcode) {
  send_params(conn, tid, opcode, LLM_getLocalFeatures(), 8);
}

void LLM_lmpSendSlotOffset(LLM_LmRecord* conn, uint8_t tid, uint16_t offset, const uint8_t* bd_addr) {
  uint8_t p[8];
  put16(p, offset);
  std::memcpy(p + 2, bd_addr, 6);
  send_params(conn, tid, LMP_SLOT_OFFSET, p, 8);
}

void LLM_lmpSendSniffReq(LLM_LmRecord* conn, uint8_t tid, const uint8_t* params9) {
  send_params(conn, tid, LMP_SNIFF_REQ, params9, 9);
}

void LLM_lmpSendHold(LLM_LmRecord* conn, uint8_t tid, uint8_t opcode, uint16_t time, uint32_t instant) {
  uint8_t p[6];
  put16(p, time);
  put32(p + 2, instant);
  send_params(conn, tid, opcode, p, 6);
}

// Negates the piconet's clock offset modulo 2^28 and keeps bits 16-2 of the result. An offset of
// 0x10 gives 0x0FFFFFF0, divided by 4 is 0x03FFFFFC, masked 0x7FFC. Without a link or piconet the
// answer is 0.
uint16_t LLM_lmpClockOffset(const LLM_LinkRecord* link) {
  const uint32_t offset = link && link->piconet ? link->piconet->offset.clock & BT_CLOCK_MASK : 0;
  return static_cast<uint16_t>(((0x10000000u - offset) / 4) & 0x7FFF);
}

void LLM_lmpSendClockOffsetRes(LLM_LmRecord* conn, uint8_t tid) {
  uint8_t p[2];
  put16(p, LLM_lmpClockOffset(conn ? conn->link : nullptr));
  send_params(conn, tid, LMP_CLKOFFSET_RES, p, 2);
}

void LLM_lmpSendTimingAccuracyRes(LLM_LmRecord* conn, uint8_t tid) {
  // The configured drift is used only when enabled; otherwise 20 is reported.
  const uint8_t drift = LLM_lmpSettings.drift_enabled ? LLM_lmpSettings.drift : 20;
  LLM_lmpSendTwoBytes(conn, tid, LMP_TIMING_ACCURACY_RES, drift, 10);
}

void LLM_lmpSendExt(LLM_LmRecord* conn, uint8_t tid, uint8_t ext) { send_ext_params(conn, tid, ext, nullptr, 0); }
void LLM_lmpSendExtByte(LLM_LmRecord* conn, uint8_t tid, uint8_t ext, uint8_t a) {
  send_ext_params(conn, tid, ext, &a, 1);
}
void LLM_lmpSendExtTwoBytes(LLM_LmRecord* conn, uint8_t tid, uint8_t ext, uint8_t a, uint8_t b) {
  const uint8_t p[2] = {a, b};
  send_ext_params(conn, tid, ext, p, 2);
}
bool LLM_lmpSendExtBytes(LLM_LmRecord* conn, uint8_t tid, uint8_t ext, const uint8_t* data, uint32_t n,
                         uint32_t length) {
  return send_padded(conn, LLM_lmpAllocExt(0, tid, ext, length), 4, data, n, length);
}
void LLM_lmpSendAcceptedExt(LLM_LmRecord* conn, uint8_t tid, uint8_t ext) {
  // An extended opcode is named by two bytes, the escape and then the extension; the refusal below
  // adds its reason after them.
  LLM_lmpSendExtTwoBytes(conn, tid, LMP_EXT_ACCEPTED, LLM_LMP_ESCAPE, ext);
}
void LLM_lmpSendNotAcceptedExt(LLM_LmRecord* conn, uint8_t tid, uint8_t ext, uint8_t reason) {
  const uint8_t p[3] = {LLM_LMP_ESCAPE, ext, reason};
  send_ext_params(conn, tid, LMP_EXT_NOT_ACCEPTED, p, 3);
}

uint8_t LLM_lmpMaxPage(const LLM_LmRecord* conn) {
  // A peer whose version is not yet known gets the benefit of the doubt. A known version 5 limits
  // the answer to page 1 even when host features are set.
  const bool peer_ok = !conn || !conn->proc.remote_version_known || conn->proc.remote_version >= 6;
  return LLM_localDevice.host_features && peer_ok ? 2 : 1;
}

void LLM_lmpSendFeaturesExt(LLM_LmRecord* conn, uint8_t tid, uint8_t ext, uint8_t page) {
  // Page number and highest page come first, which leaves p + 2 onwards for the eight feature
  // bytes.
  uint8_t p[10] = {page, LLM_lmpMaxPage(conn)};
  LLM_getLocalFeaturePage(page, p + 2);
  send_ext_params(conn, tid, ext, p, 10);
}

void LLM_lmpSendSniffSubrating(LLM_LmRecord* conn, uint8_t tid, uint8_t ext, uint8_t max_subrate,
                               uint16_t min_timeout, uint32_t clock, uint8_t flags) {
  // Built by hand because send_ext_params always passes zero flags. The 7 parameter bytes are one
  // for the subrate, two for the timeout and four for the instant.
  uint8_t* b = LLM_lmpAllocExt(flags, tid, ext, 7);
  if (!b) return;
  b[4] = max_subrate;
  put16(b + 5, min_timeout);
  // Halves the clock to slots and clears bit 0, so the instant falls on an even slot: 0x1007
  // becomes 0x803, then 0x802.
  put32(b + 7, (clock >> 1) & 0x07FFFFFE);
  LLM_lmpQueue(conn, b);
}

void LLM_lmpSendIoCapability(LLM_LmRecord* conn, uint8_t tid, uint8_t ext, uint8_t io, uint8_t oob,
                             uint8_t auth) {
  // Any nonzero oob value is sent as 1.
  const uint8_t p[3] = {io, static_cast<uint8_t>(oob ? 1 : 0), auth};
  send_ext_params(conn, tid, ext, p, 3);
}

// --- Repeated-attempts back-off ------------------------------------------------------

void LLM_lmpBackoffFailure(void) {
  // Taken before the increment, so the delay doubles with each failure: 2, 4, 8 and so on. At
  // exponent 15 it is 65536, and the cap below holds both values there.
  uint32_t delay = 2u << LLM_lmpBackoff.exponent;
  ++LLM_lmpBackoff.exponent;
  if (delay > 65536 || LLM_lmpBackoff.exponent > 15) {
    delay = 65536;
    LLM_lmpBackoff.exponent = 15;
  }
  LLM_timerStart(LLM_TK_LMP_PERIODIC, 0, delay, LLM_TIMER_SLOTS_UNIT, nullptr);
  // The first failure from exponent 0 only starts the timer; the second one makes the back-off
  // active.
  if (LLM_lmpBackoff.exponent > 1) LLM_lmpBackoff.active = 1;
}

void LLM_lmpBackoffTimer(void) {
  // The first expiry after an active back-off only lifts it and keeps the exponent; later ones
  // lower it step by step. After two failures the exponent is 2: the timer clears active and runs
  // 4 more, drops to 1 and runs 2, then reaches 0 and is not restarted.
  if (LLM_lmpBackoff.active) LLM_lmpBackoff.active = 0;
  else if (LLM_lmpBackoff.exponent) --LLM_lmpBackoff.exponent;
  if (LLM_lmpBackoff.exponent)
    LLM_timerStart(LLM_TK_LMP_PERIODIC, 0, 1u << LLM_lmpBackoff.exponent, LLM_TIMER_SLOTS_UNIT, nullptr);
}

bool LLM_lmpBackoffActive(void) { return LLM_lmpBackoff.active != 0; }

// Packet logging of received PDUs is the dispatcher's first step after decoding.
void LLM_lmpLogReceived(const uint8_t* pdu) { log_pdu(BT_DBG_PKT_LMP_RX, pdu); }
