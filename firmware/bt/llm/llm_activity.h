// The activity controller's interface: the LLM job queue's codes, its events and
// the link release job.
#pragma once

#include <cstdint>

#include "bt_llm.h"

// Job codes of the LLM job queue (byte 0; byte 1 the link index, 30 when none).
enum : uint8_t {
  LLM_JOB_INQUIRY = 0, LLM_JOB_PAGE = 2, LLM_JOB_INCOMING = 6, LLM_JOB_PERIODIC_INQUIRY = 9,
  LLM_JOB_LMP_SWITCH_REQ = 0x11, LLM_JOB_HOST_SWITCH = 16, LLM_JOB_PEER_SWITCH = 17,
  LLM_JOB_MASTER_KEY = 19, LLM_JOB_CANCELLED = 26,
};
// Activity controller events.
enum : uint8_t {
  LLM_LM_EV_CONNECTED = 7, LLM_LM_EV_RELEASE = 8, LLM_LM_EV_SWITCH_DONE = 18,
};
// The release of a link: its index, the reason and whether HCI Disconnection
// Complete is sent.
struct LLM_LmReleaseJob {
  uint16_t link_index;
  uint8_t reason;
  uint8_t send_complete;
};
// One event with its link and parameter; the status (0, or 0x0C when the event
// does not fit the state).
uint8_t LLM_lmEvent(uint8_t event, LLM_LinkRecord* link, void* param);
