// The modem link's wire format: the message tables of the link's service, the
// request encoder, the port write, the header check and the body decoders that
// hand each received message to its handler, and the diag copy of the state info.
#include "cxm_lte_link.h"

#include <cstddef>
#include <cstring>

#include "cxm_state.h"
#include "diaglog.h"
#include "err.h"
#include "smsm.h"

namespace {
constexpr const char* kLogSource = "cxm_lte_link";

#define OFF(T, f) static_cast<uint8_t>(offsetof(T, f))
#define OPT(T, valid, f) static_cast<uint8_t>(HXP_IDL_TLV_OPTIONAL | (offsetof(T, f) - offsetof(T, valid)))
#define LAST HXP_IDL_TLV_LAST
constexpr uint8_t kStruct = HXP_IDL_STRUCT;
constexpr uint8_t kU8 = HXP_IDL_INT8, kU16 = HXP_IDL_INT16, kU32 = HXP_IDL_INT32;
// Type references: {type, table}; table 1 is the protocol's common table (the result).
enum : uint8_t { kNotice, kSinr, kTimingEntry, kStateInfo, kBackoff, kBackoffExtra };
#define OWN(t) (t), 0x00
#define RESULT_TLV LAST | 0x02, kStruct, 0x00, 0x00, 0x01

using Notice = lte_ml1_cxm_subframe_notice_type;
const uint8_t kNoticeElements[] = {kU8,  OFF(Notice, subframe), kU8, OFF(Notice, victim), kU32, OFF(Notice, reserved),
                                   kU8 | HXP_IDL_ARRAY, OFF(Notice, values), 10, HXP_IDL_END_OF_TYPE};
using Sinr = lte_ml1_cxm_sinr_report_type;
const uint8_t kSinrElements[] = {kU8, OFF(Sinr, valid), kU8, OFF(Sinr, tag), kU32, OFF(Sinr, sinr),
                                 HXP_IDL_END_OF_TYPE};
using Entry = lte_ml1_cxm_frame_timing_entry_type;
const uint8_t kEntryElements[] = {kU32, OFF(Entry, kind),        kU8,  OFF(Entry, dl_subframe),
                                  kU32, OFF(Entry, dl_time),     kU8,  OFF(Entry, ul_subframe),
                                  kU32, OFF(Entry, ul_time),     HXP_IDL_END_OF_TYPE};
using State = lte_ml1_cxm_state_info_type;
const uint8_t kStateElements[] = {kU8,  OFF(State, connected),    kU8,  OFF(State, high_priority),
                                  kU16, OFF(State, mask),         kU32, OFF(State, word0),
                                  kU32, OFF(State, word1),        kU16, OFF(State, dl_earfcn),
                                  kU16, OFF(State, ul_earfcn),    kU32, OFF(State, dl_bandwidth),
                                  kU32, OFF(State, ul_bandwidth), kU32 | HXP_IDL_ARRAY, OFF(State, words), 5,
                                  HXP_IDL_END_OF_TYPE};
using Backoff = lte_ml1_cxm_phr_backoff_type;
const uint8_t kBackoffElements[] = {kU8, OFF(Backoff, max_power), kU8, OFF(Backoff, threshold), HXP_IDL_END_OF_TYPE};
using Extra = lte_ml1_cxm_phr_extra_type;
const uint8_t kExtraElements[] = {kU8, OFF(Extra, a), kU8, OFF(Extra, b), kU32, OFF(Extra, c),
                                  kU8, OFF(Extra, d), HXP_IDL_END_OF_TYPE};
const hxp_type_desc kTypes[] = {{sizeof(Notice), kNoticeElements}, {sizeof(Sinr), kSinrElements},
                                {sizeof(Entry), kEntryElements},   {sizeof(State), kStateElements},
                                {sizeof(Backoff), kBackoffElements}, {sizeof(Extra), kExtraElements}};

using ActivateReq = lte_ml1_cxm_activate_req_msg;
const uint8_t kActivateReq[] = {LAST | 0x01, kU8, OFF(ActivateReq, activate)};
using BackoffReq = lte_ml1_cxm_phr_backoff_req_msg;
const uint8_t kBackoffReq[] = {OPT(BackoffReq, backoff_valid, backoff),     0x10, kStruct, OFF(BackoffReq, backoff),
                               OWN(kBackoff),
                               LAST | OPT(BackoffReq, extra_valid, extra), 0x11, kStruct, OFF(BackoffReq, extra),
                               OWN(kBackoffExtra)};
const uint8_t kResp[] = {RESULT_TLV};
const uint8_t kStateInd[] = {LAST | 0x01, kStruct, 0x00, OWN(kStateInfo)};
using NotifyInd = lte_ml1_cxm_notify_event_ind_msg;
const uint8_t kNotifyInd[] = {OPT(NotifyInd, notice_valid, notice),      0x10, kStruct, OFF(NotifyInd, notice),
                              OWN(kNotice),
                              LAST | OPT(NotifyInd, sinr_valid, sinr),   0x11, kStruct, OFF(NotifyInd, sinr),
                              OWN(kSinr)};
using TimingInd = lte_ml1_cxm_frame_timing_ind_msg;
const uint8_t kTimingInd[] = {LAST | 0x01,
                              kStruct | HXP_IDL_ARRAY | HXP_IDL_VARIABLE,
                              OFF(TimingInd, entries),
                              LTE_ML1_CXM_MAX_TIMING_ENTRIES,
                              static_cast<uint8_t>(offsetof(TimingInd, entries) - offsetof(TimingInd, count)),
                              OWN(kTimingEntry)};

// Requests 0-5, responses 6-11, indications 12-14.
constexpr hxp_message_desc kNoBody = {0, nullptr};
constexpr hxp_message_desc kResult = {sizeof(lte_ml1_cxm_resp_msg), kResp};
const hxp_message_desc kMessages[] = {
    {sizeof(ActivateReq), kActivateReq}, kNoBody, kNoBody, kNoBody, kNoBody, {sizeof(BackoffReq), kBackoffReq},
    kResult, kResult, kResult, kResult, kResult, kResult,
    {sizeof(State), kStateInd}, {sizeof(NotifyInd), kNotifyInd}, {sizeof(TimingInd), kTimingInd},
};

extern const hxp_type_table kTable;
const hxp_type_table* const kRefs[] = {&kTable, &hxp_common_type_table};
const hxp_type_table kTable = {6, 15, 1, kTypes, kMessages, kRefs, nullptr};

const hxp_service_msg_entry kRequests[] = {{32, 0, 4}, {33, 1, 0}, {34, 2, 0}, {37, 3, 0}, {38, 4, 0}, {39, 5, 15}};
const hxp_service_msg_entry kResponses[] = {{32, 6, 7}, {33, 7, 7}, {34, 8, 7}, {37, 9, 7}, {38, 10, 7}, {39, 11, 7}};
const hxp_service_msg_entry kIndications[] = {{34, 12, 47}, {35, 13, 28}, {36, 14, 88}};

const hxp_service_object kService = {2, 1, 1, 88, {6, 6, 3}, {kRequests, kResponses, kIndications}, &kTable, 0,
                                     nullptr};

// Requests are encoded only on the "CxM" workloop, so one buffer serves them all.
uint8_t g_tx[HXP_HEADER_LEN + LTE_ML1_CXM_MAX_BODY];

const hxp_service_object* service() { return lte_ml1_cxm_hxp_get_service_object(1, 0, 2); }

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Decodes a body into its record: false (after the decoder's line) when it is
// empty or the tables refuse it.
bool decode_body(const char* what, const uint8_t* body, uint32_t kind, uint32_t len, uint16_t id, void* record,
                 uint32_t size) {
  std::memset(record, 0, size);
  if (len == 0) return false;
  int32_t rc = hxp_idl_decode_message(service(), kind, id, body, len, record, size);
  if (rc == 0) return true;
  CXM_LOG(CXM_ERR, "COEX: Decoding %s failed hxp_result: %d", what, rc);
  return false;
}

void lte_ml1_cxm_hxp_decode_state_info(const uint8_t* body, uint32_t kind, uint32_t len, uint16_t id) {
  State record;
  if (!decode_body("State info message", body, kind, len, id, &record, sizeof record)) return;
  CxM_LTE_LogMsg(LTE_ML1_CXM_STATE_INFO, &record, sizeof record);
}
void lte_ml1_cxm_hxp_decode_notify_event(const uint8_t* body, uint32_t kind, uint32_t len, uint16_t id) {
  NotifyInd record;
  if (!decode_body("notify event indication", body, kind, len, id, &record, sizeof record)) return;
  CxM_LTE_NotifyEventHandler(&record);
}
void lte_ml1_cxm_hxp_decode_frame_timing(const uint8_t* body, uint32_t kind, uint32_t len, uint16_t id) {
  TimingInd record;
  if (!decode_body("frame timing indication", body, kind, len, id, &record, sizeof record)) return;
  CxM_LTE_FrameTimingHandler(&record);
}
void lte_ml1_cxm_hxp_decode_read_resp(const uint8_t*, uint32_t, uint32_t len, uint16_t) {
  CXM_LOG(CXM_ERR, "lte_ml1_cxm_hxp_decode_read_resp msg_len: %d", len);
  lte_ml1_cxm_read_resp_type record = {};
  CxM_MSG_LTE2CP_ReadResp(&record);
}
}  // namespace

const hxp_service_object* lte_ml1_cxm_hxp_get_service_object(uint32_t idl_major, uint32_t idl_minor,
                                                             uint32_t tool_version) {
  return idl_major == 1 && idl_minor == 0 && tool_version == 2 ? &kService : nullptr;
}

void lte_ml1_cxm_hxp_encode_msg(uint32_t msg_id, const uint32_t* value) {
  if (msg_id == 0)
    ERR_FATAL_FILE("cxm_lte_link", "Assertion (msg_id!=NULL) && (msg_out!=NULL) failed", 0, 0, 0);
  if (msg_id < LTE_ML1_CXM_ACTIVATE || msg_id > LTE_ML1_CXM_PHR_BACKOFF || msg_id == LTE_ML1_CXM_NOTIFY_EVENT ||
      msg_id == LTE_ML1_CXM_FRAME_TIMING) {
    CXM_LOG(CXM_ERR, "PYXA COEX: HXP header encoding failed");
    return;
  }
  ActivateReq activate = {1};
  BackoffReq backoff = {};
  const void* body = nullptr;
  uint32_t body_size = 0;
  if (msg_id == LTE_ML1_CXM_ACTIVATE) {
    body = &activate;
    body_size = sizeof activate;
  } else if (msg_id == LTE_ML1_CXM_PHR_BACKOFF) {
    int8_t max_power = static_cast<int8_t>(value ? *value : 0);
    backoff.backoff_valid = 1;
    backoff.backoff = {max_power, static_cast<uint8_t>(max_power == 23 ? 0 : 6)};
    CXM_LOG(CXM_ERR, "[LTE Coex] PHR BACKOFF: maxPwr = %d, threshold = %d", backoff.backoff.max_power,
            backoff.backoff.threshold);
    body = &backoff;
    body_size = sizeof backoff;
  }
  uint32_t len = 0;
  if (body) {
    int32_t rc = hxp_idl_encode_message(service(), HXP_IDL_REQUEST, static_cast<uint16_t>(msg_id), body, body_size,
                                        g_tx + HXP_HEADER_LEN, LTE_ML1_CXM_MAX_BODY, &len);
    if (rc != 0) {
      CXM_LOG(CXM_ERR, "PYXA COEX: HXP header encoding failed err_code:0x%x", static_cast<uint32_t>(rc));
      ERR_FATAL_FILE("cxm_lte_link", "PYXA COEX: HXP header encoding failed", static_cast<uint32_t>(rc), 0, 0);
    }
  }
  const uint8_t header[HXP_HEADER_LEN] = {0, 0, 0, static_cast<uint8_t>(msg_id), static_cast<uint8_t>(msg_id >> 8),
                                          static_cast<uint8_t>(len), static_cast<uint8_t>(len >> 8)};
  std::memcpy(g_tx, header, sizeof header);
  (void)CxM_LTE_SmdMsgWrite(len + HXP_HEADER_LEN, g_tx);
}

uint32_t CxM_LTE_SmdMsgWrite(uint32_t length, const uint8_t* buffer) {
  if (length == 0) return 1;
  if (!(smsm_state_get(CXM_MODEM_SMSM_ENTRY) & CXM_MODEM_LINK_BIT)) {
    CXM_LOG(CXM_ERR,
            "CxM - +++++++++++ CxM_LTE_SmdMsgWrite MODEM in sleep should not happen +++++++++++++++++++");
    return 1;
  }
  int32_t written = smdl_write(CxM_LTE_Port(), length, buffer, 0);
  if (written == 0) {
    CXM_LOG(CXM_ERR, "CxM - CxM_LTE_SmdMsgWrite error bytesWritten: %d", written);
    return 1;
  }
  return 0;
}

void lte_ml1_cxm_hxp_decode_header(const uint8_t* packet, uint32_t length) {
  // A packet shorter than its header and body would leave the body decoder
  // reading bytes of an earlier packet: it fails the length check.
  if (length < HXP_HEADER_LEN) {
    CXM_LOG(CXM_ERR, "lte_ml1_cxm_hxp_decode_header Invalid message length");
    CXM_LOG(CXM_ERR, "PYXA COEX: HXP header decoding failed");
    return;
  }
  uint8_t kind = packet[0];
  uint16_t id = le16(packet + 3), body_len = le16(packet + 5);
  bool bad = false;
  if (kind >= 3) {
    CXM_LOG(CXM_ERR, "lte_ml1_cxm_hxp_decode_header Invalid message type");
    bad = true;
  }
  if (id < LTE_ML1_CXM_STATE_INFO || id > LTE_ML1_CXM_READ) {
    CXM_LOG(CXM_ERR, "lte_ml1_cxm_hxp_decode_header Invalid message id");
    bad = true;
  }
  if (body_len > LTE_ML1_CXM_MAX_BODY || length < HXP_HEADER_LEN + uint32_t{body_len}) {
    CXM_LOG(CXM_ERR, "lte_ml1_cxm_hxp_decode_header Invalid message length");
    bad = true;
  }
  if (bad) {
    CXM_LOG(CXM_ERR, "PYXA COEX: HXP header decoding failed");
    return;
  }
  const uint8_t* body = packet + HXP_HEADER_LEN;
  switch (id) {
    case LTE_ML1_CXM_STATE_INFO: lte_ml1_cxm_hxp_decode_state_info(body, kind, body_len, id); break;
    case LTE_ML1_CXM_NOTIFY_EVENT: lte_ml1_cxm_hxp_decode_notify_event(body, kind, body_len, id); break;
    case LTE_ML1_CXM_FRAME_TIMING: lte_ml1_cxm_hxp_decode_frame_timing(body, kind, body_len, id); break;
    default: lte_ml1_cxm_hxp_decode_read_resp(body, kind, body_len, id); break;
  }
}

void CxM_LTE_LogMsg(uint32_t msg_id, const void* record, uint32_t length) {
  if (msg_id < LTE_ML1_CXM_ACTIVATE || msg_id > LTE_ML1_CXM_PHR_BACKOFF || !diaglog_status(LTE_ML1_CXM_LOG_CODE))
    return;
  auto* packet = static_cast<uint8_t*>(diaglog_alloc(LTE_ML1_CXM_LOG_CODE, LOG_RECORD_HEADER + 1 + length));
  if (!packet) return;
  packet[LOG_RECORD_HEADER] = static_cast<uint8_t>(msg_id);
  std::memcpy(packet + LOG_RECORD_HEADER + 1, record, length);
  diaglog_commit(packet);
}
