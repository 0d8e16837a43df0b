// The activity controller's interface: the LLM job queue's codes, its events and
// the link release job.
#pragma once

#include <cstdint>

#include "bt_llm.h"

// Job codes of the LLM job queue (byte 0; byte 1 the link index, 30 when none).
enum : uint8_t {
  LLM_LMJOB_INQUIRY = 0, LLM_LMJOB_PAGE = 2, LLM_LMJOB_INCOMING = 6, LLM_LMJOB_PERIODIC_INQUIRY = 9,
  LLM_LMJOB_HOST_SWITCH = 16, LLM_LMJOB_PEER_SWITCH = 17,  // 17: the peer's LMP_switch_req
  LLM_LMJOB_MASTER_KEY = 19, LLM_LMJOB_CANCELLED = 26,
};
// Activity controller events.
enum : uint8_t {
  LLM_LM_EV_CONNECTED = 7, LLM_LM_EV_RELEASE = 8, LLM_LM_EV_SWITCH_DONE = 18,
  LLM_LM_EV_KEY_SIZE_MASK = 20, LLM_LM_EV_KEY_SIZE_MASK_REFUSED = 21, LLM_LM_EV_MASTER_KEY_TIMEOUT = 22,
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

// ACL packets of released links that the baseband took and never reported as
// completed: the host interface reports them with its completed packets.
extern uint32_t LLM_completedPacketsToReport;
// The controller's state (1 idle after reset).
extern uint8_t LLM_lmActivity;
void LLM_lmReset(void);
// The head job of the LLM job queue starts while the controller is idle (the job event).
void LLM_activityNextJob(void);
// The link-failure report (Connection Complete with the reason while the host
// awaits it, else Disconnection Complete when `send`), then the release.
void LLM_lmLinkFailed(uint16_t index, uint8_t reason, uint8_t send);
// Releases a link of any kind: the host requests still open on it are answered
// with the reason, its records go back to their pools; Disconnection Complete
// when `send`. A link index of 30 or more, or an empty entry, does only the
// common re-evaluation.
void LLM_lmReleaseLink(uint16_t index, uint8_t reason, uint8_t send);
// The inquiry result filter: a new address is stored with its result type and
// reported; a known one again only for type 1 after a stored 0 or 2.
bool LLM_lmInquiryNew(const uint8_t* bd_addr, uint8_t result_type);
// The page guard (twice the page timeout) of a link created for a page.
void LLM_lmPageGuardExpired(LLM_LinkRecord* link);
// The host-response timer runs for the incoming connection's accept timeout.
bool LLM_lmAcceptTimerArmed(void);
// The master link key's collection of key-size masks (job 19 {code, link index
// excepted, -, key flag}): LMP_encryption_key_size_mask_req to every eligible link
// of the own piconet, then the security procedures continue once every answer is
// in or timer 14 (15000 ms) has expired.
void LLM_lmMasterKeyStart(const uint8_t* job);
// Periodic inquiry: the mode is on; timer 45's next period, random between the
// minimum and the maximum period.
bool LLM_lmPeriodicInquiryActive(void);
void LLM_periodicInquiryRearm(void);
// Periodic inquiry while every link is in hold: stopped when the host's hold
// activity asks it, re-armed at a random point of its window afterwards.
void LLM_periodicInquirySuspend(void);
void LLM_periodicInquiryResume(void);
// HCI Create Connection (and Cancel), Disconnect, Accept and Reject Connection
// Request, Switch Role, Inquiry and Inquiry Cancel, Periodic and Exit Periodic
// Inquiry Mode, Remote Name Request and its Cancel; each answers the host. Their jobs are buffers of the
// LMP PDU pool (the command buffer stays the decoder's): false always.
bool LLM_lmHciCommand(uint16_t opcode, uint8_t* cmd);
