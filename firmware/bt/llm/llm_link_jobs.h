// The link manager's baseband jobs for inquiry, page and the links: page
// completion, hold, sniff and sniff exit, presence windows in other piconets,
// role switch, polling burst, detach and the channel-map instant.
#pragma once

#include <cstdint>

#include "bt_llm.h"

struct SLC_DispatchJob;
struct SYS_DB_PiconetRecord;

struct LLM_PageRecord {
  SLC_DispatchJob* job;
  SLC_DispatchJob* second;
  uint32_t clock_offset;   // remembered offset of a detached slave link
  LLM_LmRecord* conn;      // the paged connection
  uint16_t requested_offset;  // HCI form: bit 15 valid, bits 14-0 offset bits 16-2
};
struct LLM_InquiryRecord {
  uint8_t lap[3];
  SLC_DispatchJob* job;
  uint8_t flag;
  uint8_t length;  // Inquiry_Length, units of 1.28 s
};
struct LLM_RoleSwitchRecord {
  SLC_DispatchJob* job;
  LLM_LinkRecord* link;
  SYS_DB_PiconetRecord* piconet;  // the link's piconet when absent or a slave one, else null
};
struct LLM_PollBurstRecord {
  SLC_DispatchJob* job;
  uint32_t repeat;
};
extern LLM_PageRecord LLM_pageRec;
extern LLM_InquiryRecord LLM_inquiryRec;
extern LLM_RoleSwitchRecord LLM_roleSwitchRec;
extern LLM_PollBurstRecord LLM_pollBurstRec;

// Hold: {hold instant (slots), hold time (slots)}. Sniff: the LMP parameter block.
struct LLM_HoldParams {
  uint32_t instant;
  uint16_t time;
};
struct LLM_SniffJobParams {
  uint16_t attempt, timeout, tsniff, dsniff;
  uint8_t timing_flags;
};

void LLM_startInquiryJob(void);
void LLM_startPageJob(LLM_LinkRecord* link, uint16_t clock_offset);
void LLM_postPageCompleteJob(LLM_LinkRecord* link);
void LLM_postHoldJob(LLM_LinkRecord* link, const LLM_HoldParams* hold);
void LLM_postSniffJob(LLM_LinkRecord* link, const LLM_SniffJobParams* sniff);
void LLM_postSniffExitJob(LLM_LinkRecord* link);
void LLM_postPresenceWindow(LLM_LmRecord* conn, uint16_t interval, uint16_t window, uint16_t extra, uint8_t kind);
void LLM_cancelPresenceJob(LLM_LmRecord* conn);
void LLM_cancelSniffPresence(LLM_LmRecord* conn);
void LLM_cancelSlavePresence(void);
void LLM_rearmSlavePresence(void);
void LLM_armSniffPresence(LLM_LmRecord* conn);
void LLM_refreshSniffPresence(void);
void LLM_postRoleSwitchJob(LLM_LinkRecord* link, uint32_t instant);
void LLM_postPollBurstJob(LLM_LinkRecord* link, uint16_t priority);
void LLM_postDetachJob(LLM_LinkRecord* link);
void LLM_postChannelMapInstantJob(LLM_LinkRecord* link);
// The connection-subrate job (kind 40) of a connection whose subrate sub-record
// wants one (mode word not 1) and holds none; its withdrawal.
void LLM_postSubrateJob(LLM_LinkRecord* link);
void LLM_withdrawSubrateJob(LLM_LmRecord* conn);
// LLM event 9: each BR/EDR and LE connection whose subrate record is marked for
// evaluation gets its connection-subrate job, and the mark is cleared.
void LLM_evaluateMarkedSubrates(void);
// An LE link's anchor: the offset chosen for its connection interval (the link's
// interval word), both kept in the procedure state, the anchor on that grid.
void LLM_computeLeAnchor(LLM_LinkRecord* link);
// An ANT channel's link: a piconet slot of its own (slave role), a link record
// with its connection record, the first advertising set's address, link-table
// kind 4; null when a record cannot be had (nothing stays taken).
LLM_LinkRecord* LLM_connDbAllocAntLink(void);
// Gives back everything the ANT link's allocation took (llm_ant_link.cpp).
void LLM_connDbReleaseAntLink(LLM_LinkRecord* link);
// The channel of the BR/EDR test mode, handed to the baseband under the lock.
void LLM_setTestModeChannel(uint8_t channel);

// The presence window's parameter block (20 bytes from the general pools).
struct LLM_PresenceBlock {
  LLM_LmRecord* conn;
  uint32_t start, end;
  uint16_t interval, window, extra;
  uint8_t flag;
};

enum : uint8_t {
  LLM_JOB_HOLD = 7, LLM_JOB_ROLE_SWITCH = 15, LLM_JOB_INQUIRY = 20, LLM_JOB_DETACH = 22, LLM_JOB_PAGE = 26,
  LLM_JOB_POLL_BURST = 33, LLM_JOB_SNIFF = 36, LLM_JOB_SNIFF_EXIT = 37, LLM_JOB_PAGE_COMPLETE = 38,
  LLM_JOB_SUBRATE = 40, LLM_JOB_PRESENCE = 41, LLM_JOB_SNIFF_PRESENCE = 42, LLM_JOB_CHANNEL_MAP = 50
};
