/*
 * Times and queues baseband jobs on a 28-bit clock, and watches links for authenticated payloads
 * that stop arriving. A job passes from LLM_takeJob through LLM_fillAndPost to
 * LLM_postToDispatcher; an owner that may want it back keeps the pointer in a slot for
 * LLM_withdrawJob. Taking, posting and cancelling happen under the buffer lock. The payload sweep
 * walks the link table, reports expired deadlines to the host, starts pings through
 * LLM_startLmProcedure and arms a timer for the nearest deadline left.
 */
#include "llm_jobs.h"

#include "bt_config.h"
#include "bt_timer.h"
#include "llm_data.h"
#include "llm_hci_event.h"
#include "llm_le_conn.h"
#include "llm_lmp.h"
#include "llm_pending.h"
#include "llm_scan_jobs.h"
#include "slc_dispatcher.h"
#include "sys_db.h"
#include "sys_wake.h"

namespace {
// a - b on the 28-bit clock, read signed: positive when a is after b.
int32_t clock_diff(uint32_t a, uint32_t b) {
  // The masked difference lies in 0..2^28-1, and its upper half stands for negative distances: a =
  // 4, b = 0x0FFFFFFC gives 8, the reverse -8. It holds only for instants less than 2^27 ticks
  // apart.
  int32_t d = static_cast<int32_t>((a - b) & LLM_CLOCK_MASK);
  return d >= 0x08000000 ? d - 0x10000000 : d;
}
}  // namespace

void LLM_postToDispatcher(SLC_DispatchJob* job, BT_BufQueue* queue) {
  BT_BufLock();
  SLC_DispatcherPost(job, queue);
  SLC_postedFlag = 1;
  BT_BufUnlock();
  SYS_DB_KickWakeWorkloop();
}

void LLM_withdrawJob(SLC_DispatchJob** slot) {
  BT_BufLock();
  // Tested under the lock, so that reading, cancelling and clearing the slot are one step and a
  // second withdrawal finds it empty.
  if (slot && *slot) {
    SLC_CancelJob(*slot);  // kinds of 65 or more have no handler
    *slot = nullptr;
  }
  BT_BufUnlock();
}

SLC_DispatchJob* LLM_peekQueueHead(BT_BufQueue* queue) {
  BT_BufLock();
  uint8_t* head = queue ? queue->head : nullptr;
  BT_BufUnlock();
  return head ? SLC_Job(head) : nullptr;
}


uint32_t LLM_nextPeriodicInstant(uint32_t clock, uint32_t interval, uint32_t offset, uint32_t init,
                                 uint32_t* out_delta, int32_t min_delta) {
  // XOR undoes itself: the grid is computed on the flipped clock, and the same flip on return
  // brings the instant back to the caller's clock.
  const uint32_t flip = init ? (1u << 27) : 0;
  const uint32_t c = (clock ^ flip) & LLM_CLOCK_MASK;
  const uint32_t period = 2 * interval;
  // Starts from the last whole period at or before the clock. Clock 1000, interval 100, offset 10:
  // period 200, t = 20 + 5 * 200 = 1020, delta 20.
  uint32_t t = (2 * offset + (period ? period * (c / period) : 0)) & LLM_CLOCK_MASK;
  // The distance is taken on the 28-bit clock, so an instant that wrapped past
  // 2^28 still counts as after the clock. Without a period the offset stands.
  int32_t delta = clock_diff(t, c);
  // Equality moves on too: with min_delta 20 the instant 1020 above becomes 1220, delta 220.
  while (period && delta <= min_delta) {
    t = (t + period) & LLM_CLOCK_MASK;
    delta = clock_diff(t, c);
  }
  // Can be negative without a period, so callers must read it back as signed: clock 50, offset 10
  // stores -30.
  if (out_delta) *out_delta = static_cast<uint32_t>(delta);
  return t ^ flip;
}

uint32_t LLM_localClock(void) { return SYS_DB_GetPiconetClock(SYS_DB_piconets[SYS_DB_PICONETS - 1]); }

uint8_t LLM_cfgByte(uint16_t item, uint32_t index) {
  const uint8_t* p = BT_CFG_Item(item);
  return p && index < BT_CFG_ItemLength(item) ? p[index] : 0;
}
uint16_t LLM_cfgU16(uint16_t item, uint32_t index) {
  // Each byte has its own bounds check, so an item ending after the low byte yields that byte
  // alone.
  return static_cast<uint16_t>(LLM_cfgByte(item, index) | LLM_cfgByte(item, index + 1) << 8);
}

SLC_DispatchJob* LLM_takeJob(void) {
  SLC_DispatchJob* job = nullptr;
  BT_BufLock();
  SLC_GetDispatchBuffer(&job);
  BT_BufUnlock();
  return job;
}

// The fields must be complete before the post, because the queue is ordered by start. Masking the
// start lets callers add to a clock without handling the wrap.
void LLM_fillAndPost(SLC_DispatchJob* job, uint8_t kind, uint32_t start, uint16_t duration, uint16_t priority,
                     uintptr_t param, BT_BufQueue* queue) {
  job->kind = kind;
  job->instant = start & LLM_CLOCK_MASK;
  job->duration = duration;
  job->priority = priority;
  job->context = param;
  LLM_postToDispatcher(job, queue);
}

BT_BufQueue* LLM_ownQueue(void) { return &SYS_DB_piconets[SYS_DB_PICONETS - 1]->jobs; }
// Falls back under the same condition as LLM_linkQueue, so an instant taken from this clock
// matches the queue chosen there.
uint32_t LLM_linkClock(const LLM_LinkRecord* link) {
  return link && link->piconet ? SYS_DB_GetPiconetClock(link->piconet) : LLM_localClock();
}
BT_BufQueue* LLM_linkQueue(const LLM_LinkRecord* link) {
  return link && link->piconet ? &link->piconet->jobs : LLM_ownQueue();
}

void LLM_postLinkServiceJob(LLM_LmRecord* conn) {
  LLM_LinkRecord* link = conn ? conn->link : nullptr;
  if (!link || conn->pending_job || !link->piconet || link->piconet->role != 0) return;
  SLC_DispatchJob* job = LLM_takeJob();
  if (!job) return;
  // The slot is filled before the post, so a job that starts at once is already on record and no
  // finished job is written into the slot afterwards.
  conn->pending_job = job;
  LLM_fillAndPost(job, LLM_JOB_LINK_SERVICE, LLM_alignInstant(LLM_localClock()), 4, 9,
                  reinterpret_cast<uintptr_t>(link), LLM_ownQueue());
}

void LLM_withdrawLinkServiceJob(LLM_LmRecord* conn) {
  if (conn && conn->pending_job && conn->pending_job->kind == LLM_JOB_LINK_SERVICE)
    LLM_withdrawJob(&conn->pending_job);
}

// --- Authenticated payload timeouts ----------------------------------------------------------

uint8_t LLM_payloadTimerFlag;
uint32_t LLM_pingWarningInstant = 0xFFFFFFFFu;

namespace {
// 74 is sniff, 75 sniff with a disconnection requested.
bool sniffing(const LLM_LmRecord* conn) { return conn->proc.cm_state == 74 || conn->proc.cm_state == 75; }
}  // namespace

uint32_t LLM_pingMargin(const LLM_LinkRecord* link) {
  if (!link || link->link_index >= LLM_LINK_COUNT || !link->lm) return 0;
  const LLM_LmRecord* conn = link->lm;
  switch (LLM_linkTable[link->link_index].kind) {
    case LLM_LINK_ACL:
      return sniffing(conn) ? 7u * link->interval : 6u * conn->proc.poll_interval;
    case LLM_LINK_LE: {
      uint16_t latency = 0, interval = 0;
      LLM_LE_connectionTiming(link, &latency, &interval);
      // A peripheral may skip `latency` events, so the margin covers at least one it must attend.
      // Latency 0 gives 40 events, latency 99 gives 100.
      const uint32_t events = latency + 1u > 40u ? latency + 1u : 40u;
      return events * interval;
    }
    default: return 0;
  }
}

void LLM_checkPayloadTimeouts(uint32_t now) {
  now &= LLM_CLOCK_MASK;
  uint32_t smallest = 0;
  uint32_t warning = 0xFFFFFFFFu;
  const bool br_ping = LLM_getLocalFeatures() && (LLM_localDevice.page2[1] & 0x02);
  const bool le_ping = LLM_getLocalLeFeatures() && (LLM_getLocalLeFeatures()[0] & 0x10);
  for (const LLM_LinkTableEntry& e : LLM_linkTable) {
    LLM_LinkRecord* link = e.record;
    if (!link || !link->lm) continue;
    LLM_LmRecord* conn = link->lm;
    uint16_t timeout = 0;
    uint8_t ping_bit = 0, procedure = 0;
    bool ping_wanted = false;
    if (e.kind == LLM_LINK_ACL) {
      // A link the page scan is still setting up is left out while the scan has its job.
      if (link == LLM_pageScanRec.setup_link && LLM_pageScanRec.job) continue;
      if (!(link->state & 0x80) && !sniffing(conn)) continue;
      if (!(link->lc_flags[0] & 0x01)) continue;
      timeout = link->auth_payload_timeout;
      ping_bit = 0x04;
      procedure = 33;
      // Without ping support an ACL link still has its timeout reported, whereas an LE link is
      // skipped altogether above.
      ping_wanted = (link->option_byte & 0x02) && br_ping;
    } else if (e.kind == LLM_LINK_LE) {
      if (!le_ping || !(link->flag_word & 0x02)) continue;
      timeout = link->le_auth_payload_timeout;
      ping_bit = 0x10;
      procedure = 119;
      ping_wanted = true;
    } else {
      continue;
    }
    // A link without a timeout (0 is not a valid one) has no deadline.
    if (timeout == 0) continue;
    // The timeout counts 10 ms units of 32 ticks: 3000 is 96000 ticks, or 30 s. The largest,
    // 65535, stays far below 2^27, as clock_diff needs.
    const uint32_t span = 32u * timeout;
    BT_BufLock();
    const uint32_t last = link->last_auth_payload;
    BT_BufUnlock();
    uint32_t deadline = (last + span) & LLM_CLOCK_MASK;
    if (clock_diff(now, deadline) >= 0) {
      BT_BufLock();
      // Restarting the span from now gives the host one event per span, not one per sweep.
      link->last_auth_payload = now;
      BT_BufUnlock();
      LLM_HCI_sendPayloadTimeoutExpired(link->handle);
      deadline = (now + span) & LLM_CLOCK_MASK;
    }
    // The bit marks a ping already started; while it is set, later sweeps start no other.
    if (ping_wanted && !(link->lc_flags[1] & ping_bit)) {
      // With a poll interval of 40 the margin is 240 ticks, so a deadline at 96000 warns from
      // 95760.
      const uint32_t warn = (deadline - LLM_pingMargin(link)) & LLM_CLOCK_MASK;
      if (clock_diff(now, warn) >= 0) {
        link->lc_flags[1] = static_cast<uint8_t>(link->lc_flags[1] | ping_bit);
        LLM_startLmProcedure(conn, procedure, link->piconet ? link->piconet->role : 1);
      } else if (warning == 0xFFFFFFFFu || clock_diff(warn, warning) < 0) {
        warning = warn;
      }
    }
    const uint32_t remaining = (deadline - now) & LLM_CLOCK_MASK;
    if (remaining && (!smallest || remaining < smallest)) smallest = remaining;
  }
  if (smallest) {
    // Two ticks make a slot, so 96000 ticks arm 48000 slots.
    bt_core_timer_start(53, smallest / 2, BT_TIMER_UNIT_SLOTS);
    LLM_payloadTimerFlag = 1;
  } else {
    LLM_payloadTimerFlag = 0;
  }
  LLM_pingWarningInstant = warning;
}

// The procedures the link manager's sweeps start on a link. 33 is the ping
// before an authenticated payload times out: LMP_ping_req, its transaction that
// of the side starting it; the answer (or a refusal) ends it. 119 is the LE ping,
// started in the LE connection's control sequence. 41 and 42 (from the sniff
// presence) are named but never given a content: nothing goes on the air for
// them, and they are only counted.
void LLM_startLmProcedure(LLM_LmRecord* conn, uint8_t procedure, uint8_t slave) {
  if (!conn) return;
  switch (procedure) {
    case 33:
      conn->proc.ping_pending = 1;
      // The initiator's role picks the transaction bit: 1 when the slave starts the ping, 0 for
      // the master.
      LLM_lmpSendExt(conn, slave ? 1 : 0, LMP_EXT_PING_REQ);
      return;
    case 119:
      if (conn->link) (void)LLM_LE_dispatchEvent(conn->link, CMeLE_PING_REQ_LOCAL, nullptr);
      return;
    default:
      ++llm_pending_calls_seen.procedures_started;
      llm_pending_calls_seen.last_procedure = procedure;
      llm_pending_calls_seen.last_procedure_slave = slave;
  }
}
