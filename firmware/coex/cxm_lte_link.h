// The modem link on "CXM_HXP_PORT": message ids, the decoded records that the
// body decoders fill, the encoder, the write path and the header decoder.
#pragma once

#include <cstdint>

#include "hxp_idl.h"
#include "smd.h"

// Message ids (one numbering for every kind).
constexpr uint16_t LTE_ML1_CXM_ACTIVATE = 32;
constexpr uint16_t LTE_ML1_CXM_DEACTIVATE = 33;
constexpr uint16_t LTE_ML1_CXM_STATE_INFO = 34;
constexpr uint16_t LTE_ML1_CXM_NOTIFY_EVENT = 35;
constexpr uint16_t LTE_ML1_CXM_FRAME_TIMING = 36;
constexpr uint16_t LTE_ML1_CXM_READ = 37;
constexpr uint16_t LTE_ML1_CXM_READ_DONE = 38;
constexpr uint16_t LTE_ML1_CXM_PHR_BACKOFF = 39;
constexpr uint32_t LTE_ML1_CXM_MAX_BODY = 249;
constexpr uint16_t LTE_ML1_CXM_LOG_CODE = 0x1592;
constexpr uint32_t LTE_ML1_CXM_MAX_TIMING_ENTRIES = 6;
constexpr uint32_t CXM_MODEM_SMSM_ENTRY = 1;
constexpr uint32_t CXM_MODEM_LINK_BIT = 0x1000;

struct lte_ml1_cxm_activate_req_msg {
  uint8_t activate;
};
struct lte_ml1_cxm_phr_backoff_type {
  int8_t max_power;
  uint8_t threshold;
};
struct lte_ml1_cxm_phr_extra_type {
  uint8_t a, b;
  uint32_t c;
  uint8_t d;
};
struct lte_ml1_cxm_phr_backoff_req_msg {
  uint8_t backoff_valid;
  lte_ml1_cxm_phr_backoff_type backoff;
  uint8_t extra_valid;
  lte_ml1_cxm_phr_extra_type extra;
};
// The standard result: two enumerations, each held in 32 bits.
struct lte_ml1_cxm_resp_msg {
  uint32_t result;
  uint32_t error;
};
static_assert(sizeof(lte_ml1_cxm_resp_msg) == HXP_IDL_RESULT_SIZE, "result layout");

struct lte_ml1_cxm_state_info_type {
  uint8_t connected;
  uint8_t high_priority;
  uint16_t mask;
  uint32_t word0, word1;
  uint16_t dl_earfcn;
  uint16_t ul_earfcn;
  uint32_t dl_bandwidth;
  uint32_t ul_bandwidth;
  uint32_t words[5];
};
static_assert(sizeof(lte_ml1_cxm_state_info_type) == 44, "state-info record");

struct lte_ml1_cxm_subframe_notice_type {
  uint8_t subframe;
  uint8_t victim;
  uint32_t reserved;
  uint8_t values[10];  // [1] level, [2..3] range; [4] level, [5..6] range
};
struct lte_ml1_cxm_sinr_report_type {
  uint8_t valid;
  uint8_t tag;
  int32_t sinr;  // 0 and -128: no measurement
};
struct lte_ml1_cxm_notify_event_ind_msg {
  uint8_t notice_valid;
  lte_ml1_cxm_subframe_notice_type notice;
  uint8_t sinr_valid;
  lte_ml1_cxm_sinr_report_type sinr;
};
static_assert(sizeof(lte_ml1_cxm_notify_event_ind_msg) == 36, "notify-event record");

struct lte_ml1_cxm_frame_timing_entry_type {
  uint32_t kind;  // 0, 1 or 2
  uint8_t dl_subframe;
  uint32_t dl_time;  // 22-bit modem time at 19.2 MHz
  uint8_t ul_subframe;
  uint32_t ul_time;
};
struct lte_ml1_cxm_frame_timing_ind_msg {
  uint32_t count;
  lte_ml1_cxm_frame_timing_entry_type entries[LTE_ML1_CXM_MAX_TIMING_ENTRIES];
};
static_assert(sizeof(lte_ml1_cxm_frame_timing_ind_msg) == 124, "frame-timing record");

// What a read response hands on; the body is not decoded, so it is all zero.
struct lte_ml1_cxm_read_resp_type {
  uint32_t word0, word1;
};
static_assert(sizeof(lte_ml1_cxm_read_resp_type) == 8, "read record");

// Answers for version major 1, minor 0, tool version 2 only.
const hxp_service_object* lte_ml1_cxm_hxp_get_service_object(uint32_t idl_major, uint32_t idl_minor,
                                                             uint32_t tool_version);

void lte_ml1_cxm_hxp_encode_msg(uint32_t msg_id, const uint32_t* value);
uint32_t CxM_LTE_SmdMsgWrite(uint32_t length, const uint8_t* buffer);
void lte_ml1_cxm_hxp_decode_header(const uint8_t* packet, uint32_t length);
void CxM_LTE_LogMsg(uint32_t msg_id, const void* record, uint32_t length);

// The port the start-up opened (null before it).
smdl_handle_type CxM_LTE_Port(void);

// Handlers of the decoded messages.
void CxM_LTE_FrameTimingHandler(const lte_ml1_cxm_frame_timing_ind_msg* record);
void CxM_LTE_NotifyEventHandler(const lte_ml1_cxm_notify_event_ind_msg* record);
void CxM_MSG_LTE2CP_ReadResp(const lte_ml1_cxm_read_resp_type* record);
