// The LMP layer of BR/EDR links: PDU buffers from the LMP PDU pool, the senders
// that build and queue a PDU for a connection, the receive dispatcher with its
// standard and extended opcode tables, hold-back and deferral, the name response
// and the remote name collection, and the repeated-attempts back-off.
//
// A PDU buffer: byte 0 link index (or the event code of a deferred PDU), byte 1
// bits 0-4 the length counting the opcode byte(s), bits 5-7 flags (bit 7: sent by
// the link manager's own evaluations; on receive, clear restarts the set-up guard),
// byte 2 opcode << 1 | transaction id, then the parameters (byte 3 the extended
// opcode after the escape 127).
#pragma once

#include <cstdint>

#include "bt_llm.h"

constexpr uint32_t LLM_LMP_HEADER = 3;  // link, length, opcode
constexpr uint8_t LLM_LMP_ESCAPE = 127;
constexpr uint8_t LLM_LMP_FLAG_OWN = 0x80;
// Flags for the baseband: report the peer's acknowledgement of the PDU (message
// 0x86 with the PDU, which the link manager frees), report its transmission
// (message 0x8F with the first PDU bytes).
constexpr uint8_t LLM_LMP_FLAG_ACK = 0x20;
constexpr uint8_t LLM_LMP_FLAG_TX_NOTE = 0x40;
// The firmware's sub-version in LMP_version_req/res and Read Local Version.
constexpr uint16_t LLM_LMP_SUBVERSION = 0x07D3;

// Settings of the LMP answers: the configured drift (used when enabled) and the
// encryption key sizes the key-size mask spans.
struct LLM_LmpSettings {
  uint8_t drift_enabled, drift;
  uint8_t min_key_size, max_key_size;
};
extern LLM_LmpSettings LLM_lmpSettings;

// Connection queues (LLM_LmRecord::queues): transmit, held, deferred, receive.
enum : uint32_t { LLM_Q_LMP_TX = 0, LLM_Q_LMP_HELD = 1, LLM_Q_LMP_DEFERRED = 2, LLM_Q_LMP_RX = 3 };

// LMP opcodes the link manager itself names.
enum : uint8_t {
  LMP_NAME_REQ = 1, LMP_NAME_RES = 2, LMP_ACCEPTED = 3, LMP_NOT_ACCEPTED = 4, LMP_CLKOFFSET_REQ = 5,
  LMP_CLKOFFSET_RES = 6, LMP_DETACH = 7, LMP_IN_RAND = 8, LMP_COMB_KEY = 9, LMP_UNIT_KEY = 10,
  LMP_AU_RAND = 11, LMP_SNIFF_REQ = 23, LMP_VERSION_REQ = 37, LMP_VERSION_RES = 38,
  LMP_FEATURES_REQ = 39, LMP_FEATURES_RES = 40, LMP_QOS = 41, LMP_QOS_REQ = 42, LMP_MAX_SLOT = 45,
  LMP_MAX_SLOT_REQ = 46, LMP_TIMING_ACCURACY_REQ = 47, LMP_TIMING_ACCURACY_RES = 48,
  LMP_SLOT_OFFSET = 52, LMP_ENCAP_HEADER = 61, LMP_ENCAP_PAYLOAD = 62,
};
enum : uint8_t {
  LMP_EXT_ACCEPTED = 1, LMP_EXT_NOT_ACCEPTED = 2, LMP_EXT_FEATURES_REQ = 3, LMP_EXT_FEATURES_RES = 4,
  LMP_EXT_PING_REQ = 33, LMP_EXT_PING_RES = 34,
};
// Reject reasons (HCI error codes).
enum : uint8_t {
  LMP_ERR_AUTH_FAILURE = 0x05, LMP_ERR_NO_MEMORY = 0x07, LMP_ERR_REPEATED_ATTEMPTS = 0x17,
  LMP_ERR_UNKNOWN_PDU = 0x19, LMP_ERR_UNSUPPORTED_FEATURE = 0x1A, LMP_ERR_INVALID_PARAMS = 0x1E,
  LMP_ERR_UNSPECIFIED = 0x1F, LMP_ERR_UNSUPPORTED_VALUE = 0x20, LMP_ERR_ROLE_CHANGE = 0x21,
  LMP_ERR_RESPONSE_TIMEOUT = 0x22, LMP_ERR_COLLISION = 0x23, LMP_ERR_NOT_ALLOWED = 0x24,
  LMP_ERR_DIFFERENT_COLLISION = 0x2A, LMP_ERR_SSP_HOST = 0x37,
};

// --- Buffers -----------------------------------------------------------------------
// A PDU from the LMP PDU pool with its length, flags and opcode written; null when
// the pool is empty. The extended form writes the escape and the extended opcode.
uint8_t* LLM_lmpAlloc(uint8_t flags, uint8_t tid, uint8_t opcode, uint32_t params);
uint8_t* LLM_lmpAllocExt(uint8_t flags, uint8_t tid, uint8_t ext, uint32_t params);
// One try on the LMP PDU pool (fault "llm_data" 706 on failure); the retrying form
// raises "llm_data" 697 at each failed try and waits for the baseband to free one.
uint8_t* LLM_dataAllocBuffer(uint32_t size);
uint8_t* LLM_dataAllocBufferWait(uint32_t size);

// The transaction id of a transaction the local device starts on the link: 0 as
// master, 1 as slave (a link without piconet record counts as slave).
uint8_t LLM_lmpInitiatorTid(const LLM_LinkRecord* link);
bool LLM_lmpIsSlave(const LLM_LinkRecord* link);

// --- Queueing and senders ------------------------------------------------------------
// Response timer, link index, packet log, transmit queue, and a transmit
// opportunity while the link sniffs. Takes the buffer.
void LLM_lmpQueue(LLM_LmRecord* conn, uint8_t* pdu);
// Each allocates, fills and queues; with the pool empty nothing is sent.
void LLM_lmpSend(LLM_LmRecord* conn, uint8_t tid, uint8_t opcode);
void LLM_lmpSendByte(LLM_LmRecord* conn, uint8_t tid, uint8_t opcode, uint8_t a);
void LLM_lmpSendTwoBytes(LLM_LmRecord* conn, uint8_t tid, uint8_t opcode, uint8_t a, uint8_t b);
void LLM_lmpSendU16(LLM_LmRecord* conn, uint8_t tid, uint8_t opcode, const uint8_t* value);
void LLM_lmpSendFourBytes(LLM_LmRecord* conn, uint8_t tid, uint8_t opcode, const uint8_t* bytes);
bool LLM_lmpSendBytes(LLM_LmRecord* conn, uint8_t tid, uint8_t opcode, const uint8_t* data, uint32_t n,
                      uint32_t length);
void LLM_lmpSendU16Byte(LLM_LmRecord* conn, uint8_t tid, uint8_t opcode, uint16_t value, uint8_t b);
void LLM_lmpSendNotAccepted(LLM_LmRecord* conn, uint8_t tid, uint8_t opcode, uint8_t reason);
void LLM_lmpSendAccepted(LLM_LmRecord* conn, uint8_t tid, uint8_t opcode);
void LLM_lmpSendVersion(LLM_LmRecord* conn, uint8_t tid, uint8_t opcode);   // 37 or 38
void LLM_lmpSendFeatures(LLM_LmRecord* conn, uint8_t tid, uint8_t opcode);  // 39 or 40
void LLM_lmpSendSlotOffset(LLM_LmRecord* conn, uint8_t tid, uint16_t offset, const uint8_t* bd_addr);
void LLM_lmpSendSniffReq(LLM_LmRecord* conn, uint8_t tid, const uint8_t* params9);
void LLM_lmpSendHold(LLM_LmRecord* conn, uint8_t tid, uint8_t opcode, uint16_t time, uint32_t instant);
void LLM_lmpSendClockOffsetRes(LLM_LmRecord* conn, uint8_t tid);
void LLM_lmpSendTimingAccuracyRes(LLM_LmRecord* conn, uint8_t tid);
void LLM_lmpSendExt(LLM_LmRecord* conn, uint8_t tid, uint8_t ext);
void LLM_lmpSendExtByte(LLM_LmRecord* conn, uint8_t tid, uint8_t ext, uint8_t a);
void LLM_lmpSendExtTwoBytes(LLM_LmRecord* conn, uint8_t tid, uint8_t ext, uint8_t a, uint8_t b);
bool LLM_lmpSendExtBytes(LLM_LmRecord* conn, uint8_t tid, uint8_t ext, const uint8_t* data, uint32_t n,
                         uint32_t length);
void LLM_lmpSendAcceptedExt(LLM_LmRecord* conn, uint8_t tid, uint8_t ext);
void LLM_lmpSendNotAcceptedExt(LLM_LmRecord* conn, uint8_t tid, uint8_t ext, uint8_t reason);
void LLM_lmpSendFeaturesExt(LLM_LmRecord* conn, uint8_t tid, uint8_t ext, uint8_t page);  // 3 or 4
// LMP_sniff_subrating_req/_res; `clock` in half-slot ticks, `flags` for the baseband.
void LLM_lmpSendSniffSubrating(LLM_LmRecord* conn, uint8_t tid, uint8_t ext, uint8_t max_subrate,
                               uint16_t min_timeout, uint32_t clock, uint8_t flags);
void LLM_lmpSendIoCapability(LLM_LmRecord* conn, uint8_t tid, uint8_t ext, uint8_t io, uint8_t oob,
                             uint8_t auth);
// The local features' max page on this link (2 with host features and a peer of
// LMP version 6 or later or not yet known, else 1).
uint8_t LLM_lmpMaxPage(const LLM_LmRecord* conn);
// The clock offset the slave reports: (2^28 - piconet offset) / 4, 15 bits.
uint16_t LLM_lmpClockOffset(const LLM_LinkRecord* link);

// --- Receive -------------------------------------------------------------------------------
void LLM_lmpDispatch(LLM_LmRecord* conn, uint8_t* pdu);
void LLM_lmpLogReceived(const uint8_t* pdu);
// The opcode tables' step for one PDU (a held PDU the security procedure hands
// back); frees it unless a handler keeps it.
void LLM_lmpProcess(LLM_LmRecord* conn, uint8_t* pdu);
// Deferred SCO/eSCO requests: byte 0 the event code, byte 1 the link index.
extern BT_BufQueue LLM_syncJobQueue;
// Ends the hold-back: held PDUs go one by one to the security procedure until it
// holds again; the LMP event is signalled when received PDUs wait.
void LLM_lmpReleaseHeld(LLM_LmRecord* conn);
// The Core length of a handled opcode (escape: of the extended opcode), counting
// the opcode byte(s); 0 for those the dispatcher does not handle.
uint8_t LLM_lmpCoreLength(uint8_t opcode);
uint8_t LLM_lmpCoreExtLength(uint8_t ext);

// --- Repeated-attempts back-off ------------------------------------------------------
struct LLM_LmpBackoff {
  uint8_t exponent;  // 0-15
  uint8_t active;
};
extern LLM_LmpBackoff LLM_lmpBackoff;
void LLM_lmpBackoffFailure(void);
void LLM_lmpBackoffTimer(void);
bool LLM_lmpBackoffActive(void);
