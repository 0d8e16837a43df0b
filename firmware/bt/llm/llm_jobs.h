// The link manager's side of the baseband job contract: jobs taken from the
// scheduler's pool, filled, posted into a start-ordered dispatcher queue and
// withdrawn, the timing rule of periodic instants, and the link service job.
#pragma once

#include <cstdint>

#include "bt_buf.h"
#include "bt_llm.h"

struct SLC_DispatchJob;

// The 28-bit Bluetooth clock, and the file name the job requests' faults carry.
constexpr uint32_t LLM_CLOCK_MASK = 0x0FFFFFFFu;
constexpr const char* LLM_JOB_FAULT_FILE = "llm_rmcdCommand";

// Under the database lock: the job's kind handler, kind, priority and duration
// cleared, the slot emptied; nothing when the slot holds no job.
void LLM_withdrawJob(SLC_DispatchJob** slot);
// The first job of a queue, read under the lock; null when empty.
SLC_DispatchJob* LLM_peekQueueHead(BT_BufQueue* queue);
// The first instant T = 2 x offset + a whole number of periods (2 x interval
// ticks) whose distance from `clock`, read signed, exceeds `min_delta`; the
// distance goes to *out_delta. `init` takes bit 27 of the clock inverted (the
// second timing initialisation).
uint32_t LLM_nextPeriodicInstant(uint32_t clock, uint32_t interval, uint32_t offset, uint32_t init,
                                 uint32_t* out_delta, int32_t min_delta);
// A job start aligned down to four ticks.
inline uint32_t LLM_alignInstant(uint32_t ticks) { return ticks & 0x0FFFFFFCu; }
// The piconet clock of the own piconet (slot 3).
uint32_t LLM_localClock(void);

// A job from the scheduler's pool, taken under the lock; null (fault raised by
// the pool) when none is left.
SLC_DispatchJob* LLM_takeJob(void);
// Fills a job and posts it.
void LLM_fillAndPost(SLC_DispatchJob* job, uint8_t kind, uint32_t start, uint16_t duration, uint16_t priority,
                     uintptr_t param, BT_BufQueue* queue);
// The own piconet's job queue, and a link's piconet clock and queue (the own
// piconet's when the link has none).
BT_BufQueue* LLM_ownQueue(void);
uint32_t LLM_linkClock(const LLM_LinkRecord* link);
BT_BufQueue* LLM_linkQueue(const LLM_LinkRecord* link);

// Configuration the job requests read: a byte and a u16 of an item (0 past its
// end), the job lead time (item 63 byte 1, ticks) and the polling-burst period
// (item 22, u16 at byte 10, ticks).
uint8_t LLM_cfgByte(uint16_t item, uint32_t index);
uint16_t LLM_cfgU16(uint16_t item, uint32_t index);
inline uint32_t LLM_jobLeadTime(void) { return LLM_cfgByte(63, 1); }
inline uint16_t LLM_pollBurstPeriod(void) { return LLM_cfgU16(22, 10); }

// The link service job (kind 25) of a master's connection, kept in its pending
// job slot; only when that slot is empty.
void LLM_postLinkServiceJob(LLM_LmRecord* conn);
// Withdraws the connection's pending job only when it is a link service job.
void LLM_withdrawLinkServiceJob(LLM_LmRecord* conn);

constexpr uint8_t LLM_JOB_LINK_SERVICE = 25;

// The authenticated payload timeout sweep at `now` (native clock): every
// encrypted connected link past its deadline gets Authenticated Payload Timeout
// Expired and a new deadline; a link close to it starts its ping; timer 53 is
// armed for the nearest deadline (the payload-timer flag), and the earliest ping
// warning instant is kept (all ones: none).
void LLM_checkPayloadTimeouts(uint32_t now);
// How long before the deadline the ping is sent (ticks): six poll intervals, or
// seven sniff intervals while sniffing; for LE links max(latency + 1, 40)
// connection intervals; 0 for other kinds.
uint32_t LLM_pingMargin(const LLM_LinkRecord* link);
extern uint8_t LLM_payloadTimerFlag;
extern uint32_t LLM_pingWarningInstant;
