// The host's event filters (Set Event Filter): the inquiry-result and
// connection-setup lists with the all-devices auto-accept value, the checks the
// inquiry and the connection manager ask, and the inquiry result list that reports
// each device once per inquiry.
#pragma once

#include <cstdint>

#include "bt_buf.h"
#include "bt_llm.h"

struct LLM_FilterEntry {
  uint8_t condition_type;  // 1 class of device, 2 BD_ADDR; 3-7 stored, never match
  uint8_t condition[7];
};
// Lists by filter type - 1: inquiry result, connection setup. Newest first.
extern BT_BufQueue LLM_filterLists[2];
extern uint8_t LLM_filterAllDevicesAutoAccept;

// `condition` holds the 7 bytes after the condition type (none for types 0 and 8).
uint8_t LLM_filterSetEventFilter(uint8_t filter_type, uint8_t condition_type, const uint8_t* condition);
void LLM_filterClearAll(void);
uint8_t LLM_filterCheck(uint8_t filter_type, const uint8_t* class_of_device, const uint8_t* bd_addr);
uint8_t LLM_filterConnectionSetup(const LLM_LinkRecord* link, uint8_t* accept, uint8_t* role_switch);
uint8_t LLM_filterConnectionRequest(const LLM_LinkRecord* link, uint8_t* accept, uint8_t* role_switch);
// The condition bytes a command of this filter and condition type carries (0 for an
// unknown pair); the command handler refuses any other length.
uint32_t LLM_filterConditionLength(uint8_t filter_type, uint8_t condition_type);

// Addresses already reported in one inquiry: 7-byte entries {BD_ADDR, result type}.
struct LLM_InquiryResponseList {
  uint8_t* buffer;
  uint8_t capacity;
  uint8_t count;
};
extern LLM_InquiryResponseList LLM_inquiryResponses;
constexpr uint8_t LLM_INQ_NOT_FOUND = 0xFF;
void LLM_inqRespListReset(LLM_InquiryResponseList* list);
uint8_t LLM_inqRespListFind(LLM_InquiryResponseList* list, const uint8_t* bd_addr);
uint8_t LLM_inqRespListAdd(LLM_InquiryResponseList* list, const uint8_t* bd_addr, uint8_t result_type);
uint8_t LLM_inqRespListGetType(const LLM_InquiryResponseList* list, uint8_t index);
void LLM_inqRespListSetType(LLM_InquiryResponseList* list, uint8_t index, uint8_t result_type);
