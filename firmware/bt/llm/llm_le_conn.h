// LE links in the link manager: the LE connection record with its parameter and
// channel-map records, the four-state connection machine, the dispatcher that
// routes each LE event to that machine, to the control-sequence machine or to
// the encryption machine, the deferred-command queue, the LL control PDUs
// (builders and the receive dispatcher), the parameter and channel-map update
// arithmetic and the LE encryption procedures; with the link creation of LE
// master and advertising-set links, the shared slave piconet, local loopback and
// the small services beside them.
#pragma once

#include <cstdint>

#include "bt_llm.h"
#include "slc_le_conn.h"

struct SYS_DB_PiconetRecord;
struct SLC_Notification;

// --- Events of the LE connection manager ---------------------------------------------------
enum : uint8_t {
  CMeABORT_CONNECTION = 0x4D,
  CMeLE_CONNECT_REQ = 0x50,
  CMeLE_TERMINATE_CONNECTION_ACK = 0x51,
  CMeLE_TERMINATE_CONNECTION_LOCAL = 0x57,
  CMeLE_TERMINATE_CONNECTION_REMOTE = 0x58,
  // Control-sequence events.
  CMeLE_CHANNEL_MAP_UPDATE_LOCAL = 0x5A,
  CMeLE_CHANNEL_MAP_UPDATE_REMOTE = 0x5B,
  CMeLE_CHANNEL_MAP_UPDATE_CONN_EVENT = 0x5C,
  CMeLE_CONN_PARAMS_UPDATE_LOCAL = 0x5D,
  CMeLE_CONN_PARAMS_UPDATE_REMOTE = 0x5E,
  CMeLE_CONN_PARAMS_UPDATE_CONN_EVENT = 0x5F,
  CMeLE_CTRL_SEQ_TX_INDICATION = 0x60,
  CMeLE_CTRL_SEQ_TIMEOUT = 0x61,
  // Encryption events.
  CMeLE_ENCR_EVENT_START_ENCRYPTION = 0x62,
  CMeLE_ENCR_EVENT_RX_ENC_REQ = 0x63,
  CMeLE_ENCR_EVENT_RX_ENC_RSP = 0x64,
  CMeLE_ENCR_EVENT_RX_START_ENC_REQ = 0x65,
  CMeLE_ENCR_EVENT_RX_START_ENC_RSP = 0x66,
  CMeLE_ENCR_EVENT_RX_LTK = 0x67,
  CMeLE_ENCR_EVENT_NO_LTK = 0x68,
  CMeLE_ENCR_EVENT_RX_PAUSE_ENC_REQ = 0x69,
  CMeLE_ENCR_EVENT_RX_PAUSE_ENC_RSP = 0x6A,
  CMeLE_ENCR_EVENT_TIMEOUT = 0x6B,
  CMeLE_UNKNOWN_RSP_RCVD = 0x6C,
  CMeLE_FEATURE_REQ_LOCAL = 0x6D,
  CMeLE_FEATURE_REQ_REMOTE = 0x6E,
  CMeLE_FEATURE_RSP = 0x6F,
  CMeLE_VERSION_REQ = 0x70,
  CMeLE_VERSION_IND_RCVD = 0x71,
  CMeLE_ENCR_EVENT_RX_PAUSE_ENC_RSP_TX_ACK = 0x72,
  CMeLE_ENCR_EVENT_RX_REJECT_IND_ACK = 0x73,
  CMeLE_REJECT_IND_RCVD = 0x74,
  CMeLE_TERMINATE_BB_REASON = 0x75,
  CMeLE_TERMINATE_BB = 0x76,
  CMeLE_PING_REQ_LOCAL = 0x77,
  CMeLE_PING_REQ_RCVD = 0x78,
  CMeLE_PING_RSP_RCVD = 0x79,
  CMeLE_CONN_PARAM_REQ_RCVD = 0x7A,
  CMeLE_CONN_PARAM_RSP_RCVD = 0x7B,
  CMeLE_REJECT_IND_EXT_RCVD = 0x7C,
  CMeLE_CONN_PARAM_REQ_REPLY = 0x7D,
  CMeLE_CONN_PARAM_REQ_NEG_REPLY = 0x7E,
};

// LE connection states, control-sequence states and encryption states.
enum : uint8_t { LLM_LE_CMsIDLE = 0, LLM_LE_CMs_W4_LMS_DISCONNECT = 1, LLM_LE_CMs_CONNTERM = 2, LLM_LE_CMs_CONN_ACTIVE = 3 };
enum : uint8_t {
  CMs_LE_CTRL_PROCsIDLE = 0, CMs_LE_CTRL_PROCsW4_ACK = 1, CMs_LE_CTRL_PROCsW4_CONN_EVENT = 2,
  CMs_LE_CTRL_PROCsW4_FEATURE_RSP = 3, CMs_LE_CTRL_PROCsW4_VERSION_IND = 4, CMs_LE_CTRL_PROCsW4_PING_RSP = 5,
  CMs_LE_CTRL_PROCsW4_CONN_PARAM_RSP = 6, CMs_LE_CTRL_PROCsW4_HOST_PARAM_REPLY = 7
};
enum : uint8_t {
  CMs_LE_ENCR_IDLE = 0, CMs_LE_ENCR_W4_ENC_RSP = 1, CMs_LE_ENCR_W4_START_ENC_REQ = 2,
  CMs_LE_ENCR_W4_START_ENC_RSP_I = 3, CMs_LE_ENCR_W4_START_ENC_RSP_NI = 4, CMs_LE_ENCR_W4_LTK = 5,
  CMs_LE_ENCR_PAUSE = 6, CMs_LE_ENCR_W4_PAUSE_ENC_RSP_I = 7, CMs_LE_ENCR_W4_TX_PAUSE_ENC_RSP_ACK = 8,
  CMs_LE_ENCR_W4_PAUSE_ENC_RSP_NI = 9, CMs_LE_ENCR_W4_REJECT_IND_ACK = 10, CMs_LE_ENCR_W4_ENC_RSP_RESUME = 11,
  CMs_LE_ENCR_W4_START_ENC_REQ_RESUME = 12, CMs_LE_ENCR_W4_START_ENC_RSP_I_RESUME = 13,
  CMs_LE_ENCR_W4_START_ENC_RSP_NI_RESUME = 14, CMs_LE_ENCR_W4_LTK_RESUME = 15
};
// Host-request bits of an LE link (procedure state `host_requests`).
enum : uint16_t {
  LLM_LE_REQ_UPDATE = 1u << 0, LLM_LE_REQ_FEATURES = 1u << 1, LLM_LE_REQ_VERSION = 1u << 2,
  LLM_LE_REQ_ENCRYPTION = 1u << 3, LLM_LE_REQ_REFRESH = 1u << 4, LLM_LE_REQ_PING = 1u << 5,
  LLM_LE_REQ_PARAM_HOST = 1u << 6
};

// The LE packet-log bits of the debug log mask (item 38): the LE machines' state
// records and LL control PDUs are logged only when both are set.
constexpr uint16_t LLM_LE_PACKET_LOG_BITS = 0x0C00;
bool LLM_LE_packetLogging(void);

// --- Records ------------------------------------------------------------------------------
// One set of connection parameters (intervals and offsets in 1.25 ms, the timeout
// in 10 ms; the anchor on the 28-bit clock).
struct LLM_LeParams {
  uint32_t access_address;
  uint32_t anchor;
  uint16_t instant, window_offset, interval, timeout, latency, min_ce, max_ce;
  uint8_t window_size;
  uint8_t crc_init[3];
  uint8_t hop_sca;  // hop increment (bits 0-4), sleep clock accuracy code (bits 5-7)
};
struct LLM_LeChannelMap {
  uint16_t instant;
  uint8_t map[5];
};
// A stored LL_CONNECTION_PARAM_REQ / _RSP (the 23 CtrData bytes, field by field).
struct LLM_LeParamRequest {
  uint16_t interval_min, interval_max, latency, timeout;
  uint8_t periodicity;
  uint16_t reference_count;
  uint16_t offset[6];
};
// The cipher context of an LE link: packet counters with the direction bit
// (bit 39), IVm, IVs, SKD (SKDs then SKDm, most significant octet first)
// replaced by SK, the master's LTK, the authenticated payload timeout (10 ms)
// and the native clock when encryption came on. Never logged.
struct LLM_LeCipher {
  uint8_t rx_counter[8], tx_counter[8];
  uint8_t cleared[5];
  uint8_t ivm[4], ivs[4];
  uint16_t cleared2;
  uint8_t skd[16];
  uint8_t ltk[16];
  uint16_t auth_payload_timeout;
  uint32_t last_auth_payload;
};
struct LLM_LeConnRecord {
  uint8_t in_use;
  LLM_LinkRecord* link;
  LLM_LeParams params;
  LLM_LeParams pending;
  uint8_t has_pending;
  LLM_LeChannelMap map;
  LLM_LeChannelMap pending_map;
  uint8_t has_pending_map;
  // Marked for a channel-map update: a host classification arrived while the
  // previous map was still pending; LLM event 17 starts the update after it.
  uint8_t map_update_marked;
  uint16_t packet_limit;
  uint8_t peer_addr_type, peer_addr[6], own_addr_type;
  uint8_t timing_byte;
  uint8_t enc_state;
  uint8_t flags;           // bit 0 pending update acknowledged / from the peer; bit 1 own LL_VERSION_IND sent; bit 4 ping started
  uint8_t transfer_flags;  // bit 3 encryption change in progress
  uint8_t adv_set;
  LLM_LeParamRequest param_req;
  uint8_t has_param_req;
  uint8_t used_features;
  // The machines' state bytes and the connection's reason byte.
  uint8_t conn_state, ctrl_state, reason;
  uint8_t encryption_on;  // set when a procedure starts, cleared on rejection
  uint8_t answer_features;  // a Read Remote Used Features answered at once with this status
  SLC_LeConn slc;         // the frame engine's record of the connection
  // The engine's view of the cipher (session key, IV, packet counters) that the
  // frame engine loads and moves on while the link is encrypted. Never logged.
  PFAL_CRYPTO_LeRecord engine;
};
constexpr uint32_t LLM_LE_CONN_RECORDS = SLC_LE_CONNS;
extern LLM_LeConnRecord LLM_leConnRecords[LLM_LE_CONN_RECORDS];
// The LE record of a link (null when the link has none).
LLM_LeConnRecord* LLM_LE_record(const LLM_LinkRecord* link);
LLM_LeCipher* LLM_LE_cipher(const LLM_LinkRecord* link);
// A handler's result: action 0 the code is a status, 1 terminate with
// LL_TERMINATE_IND (reason = code), 2 detach at once (reason = code).
struct LLM_LeResult {
  uint8_t code, action;
};

// --- Connection manager --------------------------------------------------------------------
// The dispatcher of every LE event of a link; its status (Command Status of a host request).
uint8_t LLM_LE_dispatchEvent(LLM_LinkRecord* link, uint8_t event, uint8_t* param);
bool LLM_LE_deferredQueueEmpty(const LLM_LinkRecord* link);
// 0 queued, 0x3A the same event already queued for the link, 0x07 no buffer, 0x0C no link.
uint8_t LLM_LE_deferCommand(LLM_LinkRecord* link, uint8_t event, uint8_t* param);
uint8_t LLM_LE_setConnState(uint8_t state, LLM_LinkRecord* link, bool send_terminate);
uint8_t LLM_LE_encryptionBusy(const LLM_LinkRecord* link);
bool LLM_LE_isDeferred(const uint8_t* buffer);
uint8_t* LLM_LE_takeDeferredCommand(LLM_LinkRecord* link);
// The deferred-command event: one runnable entry replayed through the dispatcher.
void LLM_LE_replayDeferred(void);
void LLM_LE_kickDeferred(void);
// A link-controller message of an LE link (147, 148, 149, 152, 153).
void LLM_LE_lcMessage(LLM_LinkRecord* link, const SLC_Notification* msg);
// The link release of kind 3: host requests answered with the reason, records
// freed, Disconnection Complete when `send`.
void LLM_LE_releaseLink(uint16_t index, uint8_t reason, uint8_t send);
// The sleep clock accuracy code of a local accuracy in ppm.
uint8_t LLM_LE_scaCode(uint32_t ppm);
// HCI Disconnect and Read Remote Version Information of an LE handle.
void LLM_LE_hciDisconnect(const uint8_t* cmd);
bool LLM_LE_hciReadRemoteVersion(uint8_t* cmd);  // true: the queue kept the buffer
// Timer 85: high-duty-cycle directed advertising ended without a connection.
void LLM_LE_directedAdvTimeout(LLM_LinkRecord* link);
// The connection came up in the frame engine (notification 147).
void LLM_LE_connected(LLM_LinkRecord* link);

// --- LL control PDUs -------------------------------------------------------------------------
uint8_t* LLM_LE_allocCtrlPdu(uint8_t flags, uint8_t opcode, uint8_t length);
void LLM_LE_queueCtrlPdu(uint8_t* pdu, LLM_LinkRecord* link);
void LLM_LE_sendEmptyCtrlPdu(LLM_LinkRecord* link, uint8_t opcode, uint8_t flags);
void LLM_LE_sendByteCtrlPdu(LLM_LinkRecord* link, uint8_t opcode, uint8_t byte, uint8_t flags);
void LLM_LE_sendReject(LLM_LinkRecord* link, uint8_t error, uint8_t rejected_opcode, uint8_t flags);
void LLM_LE_sendChannelMapReq(LLM_LinkRecord* link, const uint8_t map[5], uint16_t instant);
void LLM_LE_sendConnUpdateReq(LLM_LinkRecord* link, const LLM_LeParams* p);
void LLM_LE_sendEncReq(LLM_LinkRecord* link, const uint8_t rand[8], uint16_t ediv, const uint8_t skdm[8],
                       const uint8_t ivm[4]);
void LLM_LE_sendEncRsp(LLM_LinkRecord* link, const uint8_t skds[8], const uint8_t ivs[4]);
uint8_t LLM_LE_sendFeatureReq(LLM_LinkRecord* link, const uint8_t features[8]);
void LLM_LE_sendFeatureRsp(LLM_LinkRecord* link, const uint8_t features[8]);
void LLM_LE_sendVersionInd(LLM_LinkRecord* link);
void LLM_LE_sendConnParamPdu(LLM_LinkRecord* link, uint8_t opcode);
// The CtrData length of each opcode (0xFF: not a known opcode).
uint8_t LLM_LE_ctrlDataLength(uint8_t opcode);
// A received control PDU {link index, 2 baseband bytes, length, opcode, CtrData}.
void LLM_LE_handleCtrlPdu(LLM_LinkRecord* link, uint8_t* pdu);
uint8_t LLM_LE_ctrlSeqUpdateHandler(LLM_LinkRecord* link, uint8_t event, uint8_t* param, LLM_LeResult* result);
uint8_t LLM_LE_ctrlSeqBusy(const LLM_LinkRecord* link);
// After the Command Status of a host request: a completion the request got at once.
void LLM_LE_afterHostCommand(LLM_LinkRecord* link);
// The local LE features (8 bytes).
const uint8_t* LLM_LE_localFeatures(void);

// --- Updates -------------------------------------------------------------------------------
uint16_t LLM_LE_instant(const LLM_LinkRecord* link);
uint8_t LLM_LE_startHostUpdate(LLM_LinkRecord* link, uint8_t* cmd, uint8_t* next_state);
uint8_t LLM_LE_startChannelMapUpdate(LLM_LinkRecord* link, uint8_t* param);
uint8_t LLM_LE_acceptPeerUpdate(uint8_t kind, LLM_LinkRecord* link, const uint8_t* pdu);
// A new host channel classification goes to every active LE link the local
// device masters; a link whose previous map is still pending is marked instead.
void LLM_LE_channelMapToLinks(void);
// LLM event 17: every connected LE link, not being detached, that is marked for
// a channel-map update starts it (the mark is cleared).
void LLM_LE_markedChannelMapEvent(void);
uint8_t LLM_LE_newChannelMap(LLM_LinkRecord* link, const uint8_t map[5], uint16_t instant, uint8_t master);
uint8_t LLM_LE_buildPendingParams(LLM_LinkRecord* link, const uint8_t* source, uint16_t instant, uint8_t mode);
uint8_t LLM_LE_buildParamRequest(LLM_LinkRecord* link, const uint8_t* source, uint16_t instant, uint8_t mode);
void LLM_LE_placeAnchor(LLM_LinkRecord* link, LLM_LeParams* p);
uint16_t LLM_LE_chooseOffsetFor(uint16_t interval_slots, const LLM_LinkRecord* link);
struct LLM_LePeriodic {
  uint16_t offset, interval;
  uint8_t kind;
};
uint32_t LLM_LE_collectPeriodic(LLM_LePeriodic* out, const LLM_LinkRecord* link, uint16_t interval);
uint8_t LLM_LE_offsetCollides(const LLM_LePeriodic* list, uint32_t count, uint16_t offset, uint16_t interval);
// The offset choice on a list already collected (the arithmetic of the choice).
uint16_t LLM_LE_chooseOffsetFromList(const LLM_LePeriodic* list, uint32_t count, uint16_t interval);
uint8_t LLM_LE_checkParamRequest(uint8_t event, const uint8_t* pdu);
uint8_t LLM_LE_paramsUnchanged(const LLM_LinkRecord* link);
uint8_t LLM_LE_anyUpdatePending(void);
// Timer 83 after an update request with an instant.
void LLM_LE_startInstantTimer(LLM_LinkRecord* link, bool channel_map);
// The active channel map of a link.
void LLM_LE_readChannelMap(const LLM_LinkRecord* link, uint8_t out[5]);

// --- Encryption ------------------------------------------------------------------------------
uint8_t LLM_LE_encrEventHandler(LLM_LinkRecord* link, uint8_t event, uint8_t* param, LLM_LeResult* result);
void LLM_LE_reverseCopy(uint8_t* dst, const uint8_t* src, uint32_t n);
void LLM_LE_reverseInPlace(uint8_t* buf, uint32_t n);
// SK = e(LTK, SKD), both most significant octet first.
void LLM_LE_sessionKey(uint8_t sk[16], const uint8_t ltk[16], const uint8_t skd[16]);
void LLM_LE_installSessionKey(LLM_LinkRecord* link, const uint8_t sk[16]);
void LLM_LE_reportEncryptionResult(LLM_LinkRecord* link, uint8_t status, uint8_t refresh);
// The engine's key area: the session key the link's cipher uses (tests read it).
const uint8_t* LLM_LE_engineKey(const LLM_LinkRecord* link);

// --- Links ----------------------------------------------------------------------------------
// A master link in the own piconet (LE Create Connection) and a slave link in the
// shared slave piconet of the advertising sets (counted in the share); the set a
// link belongs to; the initiator's link timing.
LLM_LinkRecord* LLM_leCreateMasterLink(const uint8_t* bd_addr);
LLM_LinkRecord* LLM_leCreateAdvLink(const uint8_t* bd_addr);
void LLM_LE_setAdvSetOfLink(LLM_LinkRecord* link, uint8_t set_index);
void LLM_LE_initiatorLinkTiming(LLM_LinkRecord* link, uint16_t interval);
LLM_LinkRecord* LLM_leCreateLinkRecord(SYS_DB_PiconetRecord* piconet);
LLM_LinkRecord* LLM_leCreateLink(const uint8_t* bd_addr, SYS_DB_PiconetRecord* piconet);
uint8_t LLM_linkSlotRelease(uint8_t set_index);
uint8_t LLM_leMasterSlotCollision(uint32_t interval, uint32_t offset, uint32_t width);
void LLM_leReportHostRequest(uint8_t event, LLM_LinkRecord* link, uint8_t status);
void LLM_lmRefreshRandomValues(void);
uint8_t LLM_cxmRoleSwitchRequest(uint8_t link_index, uint8_t role);
// An LE link's LE record given back (a reserved link that never connected).
void LLM_LE_freeRecord(LLM_LinkRecord* link);
// The seed word of the scan jitter (bit 14 always set after a refresh).
extern uint32_t LLM_seedWord;
// The local-loopback link (null outside local loopback).
extern LLM_LinkRecord* LLM_loopbackLink;
