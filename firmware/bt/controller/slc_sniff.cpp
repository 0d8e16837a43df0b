// Sniff as the frame interrupt runs it: the entry plans the first anchor, each
// anchor (plain, or with a widened reception for a slave that drifted) opens an
// attempt that the attempt-end job keeps alive frame by frame until the attempt
// and its timeout are over, and the next anchor is planned, with subrating when
// the link has it. The exit restores the piconet's timing and the active state.
#include "slc_sniff.h"

#include "bt_config.h"
#include "bt_core.h"
#include "bt_llm.h"
#include "bt_trace.h"
#include "cxm.h"
#include "msg_const.h"
#include "pfal_lc.h"
#include "pfal_lc_states.h"
#include "slc_dispatcher.h"
#include "slc_frame.h"
#include "slc_link_book.h"
#include "slc_scheduler.h"
#include "sys_db.h"
#include "sys_util.h"

namespace {
// The values 129, 132 and 133 have bit 0x80 set, while 2, 3 and 42 do not; SLC_SubrateBusy tests
// that bit, so a link in hold or between sniff anchors skips its first check.
constexpr uint8_t kStateHold = 2, kStateSniff = 3, kStateActive = 129, kStateAttempt = 132, kStatePendingVariant = 133;
constexpr uint8_t kStateDetaching = 42;
constexpr uint8_t kKindAnchor = 10, kKindWidened = 11, kKindAttemptEnd = 12;
constexpr uint8_t kDescMasterSniff = 11;
// These overwrite the 0 or 1 that activity() puts into ap.mode, so they have to be assigned after
// it has run.
constexpr uint8_t kModeSlaveTiming = 5, kModeWidened = 3;
constexpr uint8_t kModeInAttempt = 0x04, kModeForcedPoll = 0x02;
constexpr uint8_t kFlagShortSniff = 0x10, kFlagSupervision = 0x80;
constexpr uint8_t kTraceSniff = 0x08;
constexpr uint32_t kItemCoexPriorities = 63, kItemScheduling = 22, kItemDispatchPriorities = 79;
// Clock ticks of 312.5 us: 640 is 200 ms, 0x640 is 500 ms and 2048 is 640 ms.
constexpr uint32_t kVoiceSyncTicks = 640, kSubrateLimitLead = 0x640, kSubrateQuiet = 2048;
constexpr uint32_t kLlmEventSubrate = 9;

SLC_SniffState g_states[LLM_LINK_COUNT];

// The masked difference of two clocks is a forward distance. If the first is slightly behind the
// second, it becomes a huge number, so the anchor arithmetic below tests the order before it
// divides.
uint32_t wrap(uint32_t v) { return v & BT_CLOCK_MASK; }
// Strict: a clock equal to the other is not before it, so an anchor that falls exactly on the
// clock still counts as reachable.
bool before(uint32_t a, uint32_t b) { return !BT_ClockAtOrAfter(a, b); }
// A missing item or one too short for the offset reads as 0, so callers get a zero priority or
// credit and need no error path.
uint8_t cfg_byte(uint32_t item, uint32_t at) {
  const uint8_t* p = BT_CFG_Item(static_cast<uint16_t>(item));
  return p && at < BT_CFG_ItemLength(static_cast<uint16_t>(item)) ? p[at] : 0;
}
// Low byte first: the bytes 0x12, 0x34 read as 0x3412.
uint16_t cfg_u16(uint32_t item, uint32_t at) {
  return static_cast<uint16_t>(cfg_byte(item, at) | cfg_byte(item, at + 1) << 8);
}
LLM_LinkRecord* link_of(const SLC_DispatchJob* job) { return reinterpret_cast<LLM_LinkRecord*>(job->context); }
// A link without a piconet counts as a slave, so slave(link) alone does not prove that
// link->piconet can be dereferenced.
bool slave(const LLM_LinkRecord* link) { return !link->piconet || link->piconet->role != 0; }
uint32_t piconet_clock(const LLM_LinkRecord* link) {
  return link->piconet ? SYS_DB_GetPiconetClock(link->piconet) : SYS_DB_GetNativeClock();
}
BT_BufQueue* link_queue(const LLM_LinkRecord* link) {
  return link->piconet ? &link->piconet->jobs : &SLC_dispatcher.generic;
}
// The job leaves its queue before its buffer is released; otherwise the queue would keep a pointer
// to freed memory.
void free_job(SLC_DispatchJob* job) {
  if (job->queued_in) (void)BT_BufQueueRemove(job->queued_in, SLC_JobBuf(job));
  BT_BufFree(SLC_JobBuf(job));
}
// A job its link no longer refers to is dropped.
bool stale(SLC_DispatchJob* job) {
  // The link manager record's pending_job is the reference that keeps a job valid. On a mismatch
  // the job is freed here, so a handler that gets true must return without touching it again.
  const LLM_LinkRecord* link = link_of(job);
  if (link && link->lm && link->lm->pending_job == job) return false;
  free_job(job);
  return true;
}
// The credit is raised only from zero, so a larger credit already granted survives. The lock keeps
// the three scheduling fields consistent with one another.
void force_poll(LLM_LmRecord* lm) {
  BT_BufLock();
  lm->sched.forced_poll = 1;
  if (lm->sched.credit == 0) lm->sched.credit = 1;
  lm->sched.mode_flags |= kModeForcedPoll;
  BT_BufUnlock();
}
// Fills the shared SLC_activity with defaults for the link's role. Handlers that need another
// descriptor or mode change it afterwards, since a later call here would overwrite their choice.
void activity(LLM_LinkRecord* link, uint8_t descriptor, uint8_t coex_byte) {
  SLC_ActivityCtx& a = SLC_activity;
  a.link = link;
  a.piconet = link->piconet;
  a.descriptor = &SLC_ActivityDescTable[descriptor];
  a.params = nullptr;
  a.ap.mode = slave(link) ? 1 : 0;
  a.ap.coex_priority = cfg_byte(kItemCoexPriorities, coex_byte);
  a.ap.coex_activity = 3;
  SLC_activityPiconet = link->piconet;
}
uint8_t default_descriptor(const LLM_LinkRecord* link) {
  return slave(link) ? SLC_DESC_ACL_SLAVE : SLC_DESC_ACL_MASTER;
}
// The interval is in slots and a slot is two clock ticks: 800 slots give 1600 ticks.
uint16_t interval_ticks(const LLM_LinkRecord* link) { return static_cast<uint16_t>(2u * link->interval); }
// Never returns 0: a link without subrating, or with a zero value, gives 1, so the result can be
// used directly as a multiplier of the interval.
uint16_t current_subrate(const LLM_LinkRecord* link) {
  const SLC_SniffState* s = SLC_SniffStateOf(link);
  return s && s->has_subrate && s->subrate.current ? s->subrate.current : 1;
}
void trace_active(uint32_t anchor, uint32_t window, uint32_t attempts) {
  if (PFAL_LC_traceFlags & kTraceSniff)
    PF_DBG_Printf(4, "sniff active clk: 0x%x interval: 0x%x retry: %d", anchor, window, attempts);
}
}  // namespace

// State is kept by link index, not inside the link record. A null link or an index out of range
// gives null, which callers have to expect.
SLC_SniffState* SLC_SniffStateOf(const LLM_LinkRecord* link) {
  return link && link->link_index < LLM_LINK_COUNT ? &g_states[link->link_index] : nullptr;
}

void SLC_SniffReset(void) {
  for (SLC_SniffState& s : g_states) s = SLC_SniffState{};
}

// With x = 150 and m = 80 this is 229 / 80 * 80 = 160. A zero m returns x unchanged instead of
// dividing by zero.
uint32_t SLC_CeilToMultiple(uint32_t x, uint32_t m) { return m ? (x + m - 1) / m * m : x; }

uint32_t SLC_SubrateBusy(const LLM_LinkRecord* link) {
  if (LLM_scoAnyActive()) return 1;
  for (LLM_LmRecord* lm : SYS_DB_linkList.acl) {
    const LLM_LinkRecord* other = lm ? lm->link : nullptr;
    if (!other || other == link || !(other->state & 0x80)) continue;
    if (other->flag_word & 0x02) return 1;
  }
  // This pass does not ask for state bit 0x80, so a link that is between its sniff anchors can
  // still make the result 1.
  for (LLM_LmRecord* lm : SYS_DB_linkList.acl) {
    const LLM_LinkRecord* other = lm ? lm->link : nullptr;
    if (!other || other == link || other->state == kStateDetaching || !(other->mode_word & 0x08)) continue;
    const SLC_SniffState* s = SLC_SniffStateOf(other);
    if (s && s->has_subrate && s->subrate.automatic) return 1;
  }
  return 0;
}

void SLC_ExtendSniffAttempt(LLM_LinkRecord* link, uint32_t until) {
  SLC_SniffState* s = SLC_SniffStateOf(link);
  if (!s) return;
  // The time of the exchange is renewed in any link state; only the lengthening of the attempt
  // below depends on a running attempt.
  s->last_sync = SYS_DB_GetNativeClock();
  // A slave that exchanged with its master has the master's timing again: the
  // drift counts from here and a widened offset is no longer to be put back.
  if (slave(link) && link->piconet) {
    if (SLC_ResyncRecord* r = SLC_ResyncOf(link->piconet)) r->widening = 0;
    link->piconet->offset_saved = 0;
  }
  if (link->state != kStateAttempt) return;
  // The attempt end is on the piconet clock; `until` is native.
  const uint32_t offset = link->piconet ? link->piconet->offset.clock : 0;
  const uint32_t end = wrap(until + offset + link->sniff_timeout);
  // The end only moves later, so a short exchange cannot cut an attempt that an earlier one has
  // already extended.
  if (before(s->attempt_end, end)) s->attempt_end = end;
}

// The record's widening field carries the drift from one planning to the next. Raising the offset
// makes the piconet clock run ahead of the native clock, so the anchor is reached W microseconds
// early and the receiver opens before the master is due.
uint32_t SLC_ApplyWidening(LLM_LinkRecord* link, SLC_ResyncRecord* r, uint32_t elapsed, uint8_t drift,
                           uint8_t jitter) {
  SYS_DB_PiconetRecord* p = link ? link->piconet : nullptr;
  if (!p || !r) return 0;
  const SYS_FlowRecord rates = {drift, jitter};
  SYS_FlowCredit acc = {r->widening, 0, 0, 0};
  uint16_t w = 0;
  const uint32_t more = SYS_FlowCreditUpdate(elapsed, &rates, &acc, 0, 0, &w);
  r->widening = acc.credit;
  if (!more) return 0;
  // Only the first widening saves the offset. Saving again on a later one would store an already
  // widened value, and the sniff exit could not get back to the original.
  if (!p->offset_saved) {
    p->saved_offset = p->offset;
    p->offset_saved = 1;
  }
  // Ticks of 312 us and the rest in sixteenths of a microsecond; the products are
  // taken in 64 bits (a 32-bit product overflows above about 80 ms).
  const uint32_t ticks = static_cast<uint32_t>((uint64_t{w} * 0xD20D) >> 24);
  // The multiplier above is 2^24 / 312. For w = 1000 it gives 3 ticks, leaving 1000 - 936 = 64 us,
  // stored as 1024 sixteenths. The comparison keeps the unsigned subtraction from going below
  // zero.
  const uint32_t rest_us = w > ticks * 312 ? w - ticks * 312 : 0;
  const BT_Clock add = {ticks, static_cast<uint16_t>(rest_us * 16)};
  BT_Clock out;
  PFAL_LC_ClockAdd(&p->offset, &add, &out);
  p->offset = out;
  return w;
}

// Keeps two series of anchors: the plain one at Tsniff steps and, with subrating, next_anchor at
// subrated steps. One of them ends up in lm->anchor, and missed_windows grows by the steps taken
// in that series.
void SLC_AdvanceSniffAnchor(LLM_LinkRecord* link, uint32_t clock) {
  LLM_LmRecord* lm = link ? link->lm : nullptr;
  SLC_SniffState* st = SLC_SniffStateOf(link);
  if (!lm || !st) return;
  const uint32_t I = interval_ticks(link);
  if (!I) return;
  uint32_t anchor = lm->anchor;
  uint32_t skipped = 0;
  // With anchor 100, clock 250 and I = 80 the gap is 160, so two intervals are skipped and the
  // anchor becomes 260. An anchor equal to the clock is kept.
  if (before(anchor, clock)) {
    const uint32_t gap = SLC_CeilToMultiple(wrap(clock - anchor), I);
    skipped = gap / I;
    anchor = wrap(anchor + gap);
  }
  if (st->has_subrate) {
    SLC_SniffSubrate& sr = st->subrate;
    // An unsubrated link takes up its configured subrate only when no data is pending, it is not
    // busy and the anchor has reached the limit, if one is active.
    if (sr.current <= 1 && !lm->sched.pending_data && !sr.busy &&
        (!sr.limit_active || BT_ClockAtOrAfter(anchor, sr.limit))) {
      sr.current = sr.configured ? sr.configured : 1;
      sr.limit_active = 0;
    }
    uint32_t interval = uint32_t{sr.configured ? sr.configured : 1u} * I;
    // While other links are busy, automatic subrating drops to 1, except for intervals under 19
    // slots, which keep a step of about 18 slots. Interval 6 gives subrate 3 (36 ticks); interval
    // 10 gives 18 / 10 = 1, raised to 2 (40 ticks).
    if (sr.automatic && SLC_SubrateBusy(link)) {
      sr.current = 1;
      if (link->interval < 19) {
        const uint16_t n = static_cast<uint16_t>(18 / link->interval);
        sr.current = n > 2 ? n : 2;
        interval = sr.current * I;
      }
    }
    uint32_t steps = 0;
    // With next_anchor 100, interval 120 and clock 340, steps is 240 / 120 + 1 = 3 and the anchor
    // moves to 460. Unlike the plain anchor, this one always ends up after the clock.
    if (!before(clock, sr.next_anchor)) {
      // At or before the clock: whole intervals past it (one more when it lands on it).
      steps = wrap(clock - sr.next_anchor) / interval + 1;
      sr.next_anchor = wrap(sr.next_anchor + steps * interval);
    }
    const uint16_t sto = lm->proc.supervision_timeout;
    const uint32_t last_sync = wrap(st->last_sync + (link->piconet ? link->piconet->offset.clock : 0));
    // The timeout is in slots, hence the factor 2. If the subrated anchor would come only when the
    // timeout has already run out, the link goes back to plain anchors so that it can synchronise
    // in time.
    if (sto && BT_ClockAtOrAfter(sr.next_anchor, wrap(last_sync + 2u * sto))) sr.current = 1;
    // With a subrate of 1 the plain anchor computed at the top is used, but next_anchor has still
    // been moved on, ready for when subrating resumes.
    if (sr.current != 1) {
      lm->anchor = sr.next_anchor;
      link->missed_windows = static_cast<uint16_t>(link->missed_windows + steps);
      return;
    }
  }
  lm->anchor = anchor;
  link->missed_windows = static_cast<uint16_t>(link->missed_windows + skipped);
}

// Turns the given job into the next anchor job but does not post it; the caller does that. It also
// changes the link's state, lm->anchor and, for a drifting slave, the piconet's clock offset.
// Without a link manager record or sniff state it returns with the job unchanged.
void SLC_PlanSniffAnchor(SLC_DispatchJob* job, uint32_t clock, uint32_t reference) {
  LLM_LinkRecord* link = link_of(job);
  LLM_LmRecord* lm = link ? link->lm : nullptr;
  SLC_SniffState* st = SLC_SniffStateOf(link);
  if (!lm || !st) return;
  const bool is_slave = slave(link);
  const bool owns_voice = LLM_scoIsActiveLink(link) != 0;
  bool timeout_priority = false, no_widening = false;
  // While a voice link runs, a slave takes the first configured priority instead of the second,
  // unless it carries the voice itself and was synchronised less than 640 ticks ago.
  if (LLM_scoAnyActive() && is_slave) {
    if (owns_voice && wrap(clock - reference) < kVoiceSyncTicks) no_widening = true;
    else timeout_priority = true;
  }
  SLC_AdvanceSniffAnchor(link, clock);
  const bool variant = lm->sniff_flags & 0x01;
  if (!variant) {
    link->state = kStateSniff;
    lm->sched.mode_flags = static_cast<uint8_t>(lm->sched.mode_flags & ~kModeInAttempt);
  } else {
    link->state = kStatePendingVariant;
  }
  const uint32_t anchor = lm->anchor;
  // The attempt length is in ticks and counts from the exact anchor, not from the rounded job
  // instant below.
  st->attempt_end = wrap(anchor + link->sniff_attempt);
  job->kind = kKindAnchor;
  // Jobs start on frame boundaries of four ticks, so the anchor is rounded down: 1003 starts at
  // 1000.
  job->instant = anchor & ~3u;
  job->duration = 4;
  uint32_t window = 0, attempts = 0;
  if (is_slave) {
    SLC_ResyncRecord* r = SLC_ResyncOf(link->piconet);
    if (r) r->anchor = anchor;
    uint32_t w = 0;
    if (r && !owns_voice && !no_widening)
      w = SLC_ApplyWidening(link, r, wrap(anchor - reference), lm->proc.combined_drift, lm->proc.combined_jitter);
    if (w) {
      // The multiplier is 2^25 / 625, so w is divided into slots of 625 us plus one. For w = 1000
      // that is 2 slots: duration 6 ticks, receive window 6 * 625 / 2 = 1875 us and 4 ticks
      // between tries. An attempt of 16 ticks (8 slots) then holds 4 tries.
      const uint32_t slots = static_cast<uint32_t>((uint64_t{w} * 0xD1B7) >> 25) + 1;
      r->mode = 1;
      r->widening_base = static_cast<uint16_t>(w);
      attempts = (link->sniff_attempt / 2u) / slots;
      // At least one try remains even when the widened window is longer than the whole attempt.
      r->attempts = static_cast<uint16_t>(attempts ? attempts : 1);
      window = 2 * slots;
      r->interval = static_cast<uint16_t>(window);
      job->kind = kKindWidened;
      job->duration = static_cast<uint16_t>(2 * slots + 2);
      r->window = static_cast<uint16_t>(job->duration * 625u / 2u);
    }
  }
  // A byte offset into the priority item, whose entries are two bytes long. The condition is the
  // whole "or" expression, so either flag selects offset 0.
  const uint32_t prio_at = timeout_priority || variant ? 0 : 2;
  job->priority = cfg_u16(kItemDispatchPriorities, prio_at);
  if (link->interval > 800) st->flags = static_cast<uint8_t>(st->flags & ~kFlagShortSniff);
  trace_active(anchor, window, attempts);
  CxM_MSG_BT2CP_Sniff(link->handle, job->instant, uint32_t{link->sniff_attempt} + link->sniff_timeout, 0,
                      link->interval);
}

// The entry job itself becomes the first anchor job, so pending_job stays valid without a new
// buffer.
uint32_t SLC_SniffEnter(SLC_DispatchJob* job) {
  if (stale(job)) return 0;
  LLM_LinkRecord* link = link_of(job);
  SLC_SniffState* st = SLC_SniffStateOf(link);
  if (!st) return 0;
  st->flags |= kFlagShortSniff;
  // Zero stands for no exchange yet. Without a starting point, the drift would be counted from
  // clock zero and the first window widened far too much.
  if (!st->last_sync) st->last_sync = SYS_DB_GetNativeClock();
  if (SLC_ResyncRecord* r = SLC_ResyncOf(link->piconet)) r->widening = 0;
  st->subrate.limit_active = 0;
  const uint32_t reference = wrap(st->last_sync + (link->piconet ? link->piconet->offset.clock : 0));
  SLC_PlanSniffAnchor(job, job->instant, reference);
  if (slave(link)) SLC_activity.ap.mode = kModeSlaveTiming;
  SLC_DispatcherPost(job, link_queue(link));
  return 0;
}

namespace {
void apply_subrate_change(LLM_LinkRecord* link, SLC_SniffState* st) {
  SLC_SniffSubrate& sr = st->subrate;
  // A pending change waits for the first anchor started at or after its instant; until then the
  // old subrate stays in force.
  if (!st->has_subrate || !sr.change_pending || before(SLC_currentClock, sr.change_instant)) return;
  sr.change_pending = 0;
  if (sr.automatic) {
    const uint8_t m = SLC_IntervalMode(link->lm);
    sr.measured = m;
    if (m > sr.maximum && uint32_t{m} * link->interval * 2 < kSubrateQuiet) sr.maximum = m;
  } else {
    sr.maximum = static_cast<uint8_t>(sr.configured);
  }
  const uint8_t unit = sr.measured ? sr.measured : 1;
  // Rounds down to a multiple of the measured value: maximum 7 with measured 3 gives 6. A maximum
  // below the measured value gives 0, which the next line raises to 1 because the anchor
  // arithmetic divides by this subrate.
  sr.configured = static_cast<uint16_t>(sr.maximum / unit * unit);
  if (!sr.configured) sr.configured = 1;
  sr.base = sr.saved_base;
  // Both anchor series restart from the change instant, so plain and subrated anchors stay
  // aligned.
  link->lm->anchor = sr.change_instant;
  sr.next_anchor = sr.change_instant;
}

// The attempt goes on: the job comes back in the next frame.
uint32_t stay_in_attempt(SLC_DispatchJob* job, LLM_LinkRecord* link) {
  job->kind = kKindAttemptEnd;
  job->priority = 11;
  activity(link, default_descriptor(link), 38);
  // The next frame boundary after the current clock: 1001 becomes 1004, and 1000 becomes 1004 too.
  job->instant = wrap(SLC_currentClock + 4) & ~3u;
  job->duration = 4;
  uint32_t result = 1;
  if (slave(link)) {
    job->priority |= SLC_PRIO_SEARCH_MARK;
    // A protected job of higher priority makes the result 0, yet the job is still posted below, so
    // the attempt carries on in the following frame.
    if (SLC_FindProtectedAbove(link_queue(link), job->instant, job->priority & SLC_PRIO_MASK)) result = 0;
  } else if (!SLC_frame.snapshot.link || SLC_frame.snapshot.link == link) {
    SLC_activity.descriptor = &SLC_ActivityDescTable[kDescMasterSniff];
  }
  SLC_DispatcherPost(job, link_queue(link));
  return result;
}
}  // namespace

uint32_t SLC_SniffAttemptEnd(SLC_DispatchJob* job) {
  if (stale(job)) return 0;
  LLM_LinkRecord* link = link_of(job);
  SLC_SniffState* st = SLC_SniffStateOf(link);
  const uint32_t clock = SLC_currentClock;
  if (before(clock, st->attempt_end)) return stay_in_attempt(job, link);
  // Once attempt_end is reached, a slave or a link still in plain sniff state finishes at once. A
  // master with an open attempt stays for the sniff timeout as well: with an end of 1000 and a
  // timeout of 8 it finishes at 1008.
  const bool ended = slave(link) || link->state == kStateSniff ||
                     !before(clock, wrap(st->attempt_end + link->sniff_timeout));
  if (!ended) return stay_in_attempt(job, link);
  LLM_LmRecord* lm = link->lm;
  // Steps over the anchor just used before planning, so that it is not counted as missed. Subrate
  // 2 with an interval of 40 slots moves it by 160 ticks.
  lm->anchor = wrap(lm->anchor + uint32_t{current_subrate(link)} * interval_ticks(link));
  SLC_PlanSniffAnchor(job, clock, clock);
  if (slave(link)) {
    SLC_activity.ap.mode = kModeSlaveTiming;
    lm->sched.extra_flags = 0;
  }
  SLC_protectedGuard = 0;
  SLC_DispatcherPost(job, link_queue(link));
  return 0;
}

uint32_t SLC_SniffAnchor(SLC_DispatchJob* job) {
  if (stale(job)) return 0;
  LLM_LinkRecord* link = link_of(job);
  LLM_LmRecord* lm = link->lm;
  SLC_SniffState* st = SLC_SniffStateOf(link);
  // Runs first because it can replace the anchor and subrate from which the rest of this handler,
  // down to the attempt end, plans the next anchor.
  apply_subrate_change(link, st);
  activity(link, default_descriptor(link), 37);
  if (const uint16_t sto = lm->proc.supervision_timeout) {
    st->flags |= kFlagSupervision;
    const uint32_t last_sync = wrap(st->last_sync + (link->piconet ? link->piconet->offset.clock : 0));
    // The timeout is in slots but is added as ticks, so this compares with half of it. With a
    // timeout of 3200 and an interval of 800, a master polls once 2400 ticks have passed without
    // an exchange.
    if (!slave(link) && BT_ClockAtOrAfter(wrap(SLC_currentClock + link->interval), wrap(last_sync + sto)))
      force_poll(lm);
    const uint32_t quiet = wrap(SYS_DB_GetNativeClock() - st->last_sync);
    // After 640 ms of silence a limit is set 500 ms ahead and the link manager is told. The limit
    // does not change the current subrate here; it makes SLC_AdvanceSniffAnchor hold back a return
    // to subrating.
    if (st->has_subrate && st->subrate.automatic && st->subrate.current > 1 && quiet >= kSubrateQuiet) {
      st->subrate.limit = wrap(piconet_clock(link) + kSubrateLimitLead);
      st->subrate.limit_active = 1;
      st->subrate.limit_reported = 1;
      bt_llm_TriggerEvent(kLlmEventSubrate);
    }
  }
  // A widened anchor arms the resynchronisation record and leaves the link state alone, so the
  // attempt state is not entered on this path.
  if (job->kind == kKindWidened) {
    SLC_ResyncRecord* r = SLC_ResyncOf(link->piconet);
    if (r) r->requests[0] = 1;
    SLC_activeResync = r;
    SLC_activity.ap.mode = kModeWidened;
  } else {
    link->state = kStateAttempt;
    lm->sched.mode_flags |= kModeInAttempt;
    if (!slave(link)) {
      force_poll(lm);
      SLC_activity.descriptor = &SLC_ActivityDescTable[kDescMasterSniff];
    }
  }
  const uint8_t owed = cfg_byte(kItemScheduling, 2);
  if (lm->sched.credit < owed) lm->sched.credit = owed;
  if (PFAL_LC_traceFlags & kTraceSniff) PF_DBG_Printf(4, "dispatch SniffActive: 0x%x", piconet_clock(link));
  // The attempt end follows on the same job.
  const SLC_ActivityCtx chosen = SLC_activity;
  (void)SLC_SniffAttemptEnd(job);
  // The attempt end rewrites the shared activity for the job's next run. Putting the saved copy
  // back lets this frame run the anchor activity chosen above.
  SLC_activity = chosen;
  return 1;
}

uint32_t SLC_SniffLate(SLC_DispatchJob* job) {
  if (stale(job)) return 0;
  LLM_LinkRecord* link = link_of(job);
  SLC_SniffState* st = SLC_SniffStateOf(link);
  const uint32_t clock = SLC_currentClock;
  // The attempt is still open, so the job may start late within it; a slave's resynchronisation
  // anchor moves to the present clock. Once the attempt is over, the next anchor is planned
  // instead.
  if (before(clock, st->attempt_end)) {
    if (slave(link))
      if (SLC_ResyncRecord* r = SLC_ResyncOf(link->piconet)) r->anchor = clock;
    return SLC_JobStartLate(job);
  }
  static const msg_const_record kLate = {__LINE__, 0, 0, "late dispatch for Sniff clk:(%x)", "SLC_FrameInt"};
  msg_send_args_1(&kLate, clock);
  const uint16_t before_prio = job->priority;
  SLC_PlanSniffAnchor(job, clock, clock);
  // Planning resets the priority to its configured value. The earlier one is put back when it was
  // higher, so a job that was pushed aside does not lose rank by being late.
  if ((job->priority & SLC_PRIO_MASK) < (before_prio & SLC_PRIO_MASK)) job->priority = before_prio;
  if (slave(link)) SLC_activity.ap.mode = kModeSlaveTiming;
  SLC_DispatcherPost(job, link_queue(link));
  return 0;
}

// The exit is a job of its own, distinct from the link's pending_job, so there is no stale check.
// The link is read out first because the job's buffer is freed straight away.
uint32_t SLC_SniffExit(SLC_DispatchJob* job) {
  LLM_LinkRecord* link = link_of(job);
  free_job(job);
  if (!link || !link->lm) return 0;
  LLM_LmRecord* lm = link->lm;
  link->state = kStateActive;
  uint32_t result = 0;
  SYS_DB_PiconetRecord* p = link->piconet;
  // Takes the accumulated widening out of the piconet clock. The result is 1 only in this case,
  // where the slave's timing has to be set up again.
  if (slave(link) && p && p->offset_saved) {
    p->offset = p->saved_offset;
    p->offset_saved = 0;
    SLC_activity.ap.mode = kModeSlaveTiming;
    result = 1;
  }
  lm->sched.mode_flags = static_cast<uint8_t>(lm->sched.mode_flags & ~kModeInAttempt);
  // The planned anchor or attempt end is cancelled and its reference cleared, so that no sniff job
  // runs on a link that is active again.
  if (SLC_DispatchJob* pending = lm->pending_job) {
    SLC_CancelJob(pending);
    lm->pending_job = nullptr;
  }
  return result;
}

uint32_t SLC_SniffReanchor(SLC_DispatchJob* job) {
  LLM_LinkRecord* link = link_of(job);
  LLM_LmRecord* lm = link ? link->lm : nullptr;
  // The subrate record's job slot holds this job: it is free again once the job ends.
  if (lm && lm->subrate && lm->subrate->job == job) lm->subrate->job = nullptr;
  SLC_DispatchJob* old = lm ? lm->pending_job : nullptr;
  SLC_SniffState* st = SLC_SniffStateOf(link);
  const uint32_t I = link ? interval_ticks(link) : 0;
  // Only a planned sniff anchor or a running attempt is re-anchored: planning a
  // sniff anchor for a poll, hold or a sniff entry not yet run would put the link
  // into a mode it is not in.
  const bool sniffing = old && (old->kind == kKindAnchor || old->kind == kKindWidened || old->kind == kKindAttemptEnd);
  if (sniffing && st && I) {
    const uint32_t clock = piconet_clock(link);
    // Back by whole intervals (counted, not looped) to the last anchor not after the clock.
    uint32_t anchor = lm->anchor;
    // With clock 1000, anchor 1150 and I = 80, the distance of 150 is rounded up to 160 and the
    // anchor goes back to 990.
    if (before(clock, anchor)) anchor = wrap(anchor - SLC_CeilToMultiple(wrap(anchor - clock), I));
    // If the job already waits at the following anchor (990 + 80 = 1070, rounded to 1068), it is
    // left as it is.
    if (old->instant != (wrap(anchor + I) & ~3u)) {
      SLC_DispatchJob* fresh = nullptr;
      SLC_GetDispatchBuffer(&fresh);
      // Without a buffer nothing changes: the old job keeps running.
      if (fresh) {
        *fresh = *old;
        // The copy inherits the old job's queue pointer, but it is in no queue yet; it must be
        // cleared before the new job is posted or freed.
        fresh->queued_in = nullptr;
        fresh->context = reinterpret_cast<uintptr_t>(link);
        lm->anchor = anchor;
        if (st->has_subrate) st->subrate.current = 1;
        // The anchor was taken back to or before the clock, so planning moves it forward to the
        // first one not before the clock.
        SLC_PlanSniffAnchor(fresh, clock, clock);
        SLC_CancelJob(old);
        lm->pending_job = fresh;
        SLC_DispatcherPost(fresh, link_queue(link));
      }
    }
  }
  free_job(job);
  return 0;
}

// The hold kinds share the window widening and the job helpers.
uint32_t SLC_HoldEnter(SLC_DispatchJob* job) {
  if (stale(job)) return 0;
  LLM_LinkRecord* link = link_of(job);
  LLM_LmRecord* lm = link->lm;
  SLC_SniffState* st = SLC_SniffStateOf(link);
  link->state = kStateHold;
  SLC_ResyncRecord* r = SLC_ResyncOf(link->piconet);
  if (r) {
    r->widening = 0;
    r->anchor = lm->anchor;
  }
  uint32_t w = 0;
  if (slave(link) && r && !LLM_scoIsActiveLink(link)) {
    const uint32_t reference = wrap(st->last_sync + (link->piconet ? link->piconet->offset.clock : 0));
    // The drift is counted from the last exchange to the end of the hold, so a long hold gets a
    // wider window.
    w = SLC_ApplyWidening(link, r, wrap(lm->anchor - reference), lm->proc.combined_drift, lm->proc.combined_jitter);
  }
  job->priority = SLC_PRIO_PROTECTED | 40;
  if (w) {
    const uint32_t slots = static_cast<uint32_t>((uint64_t{w} * 0xD1B7) >> 25) + 1;
    r->mode = 0;
    r->widening_base = static_cast<uint16_t>(w);
    // The slots are rounded up to an even number, which makes the distance between tries whole
    // frames: 3 slots become 4, or 8 ticks.
    r->interval = static_cast<uint16_t>(2 * ((slots + 1) & ~1u));
    r->attempts = 100;
    SLC_activity.ap.mode = kModeSlaveTiming;
    job->kind = 9;
    job->instant = lm->anchor & ~3u;
    job->duration = static_cast<uint16_t>(2 * slots);
    r->window = static_cast<uint16_t>(job->duration * 625u / 2u);
  } else {
    job->kind = 8;
    job->instant = lm->anchor;
    job->duration = 4;
  }
  SLC_DispatcherPost(job, link_queue(link));
  return 0;
}

uint32_t SLC_HoldEnd(SLC_DispatchJob* job) {
  if (stale(job)) return 0;
  LLM_LinkRecord* link = link_of(job);
  LLM_LmRecord* lm = link->lm;
  activity(link, default_descriptor(link), 36);
  // With a widened end the master still has to be found, so the link is not marked active and the
  // link manager is not notified here.
  if (job->kind == 9) {
    SLC_ResyncRecord* r = SLC_ResyncOf(link->piconet);
    if (r) r->requests[0] = 1;
    SLC_activeResync = r;
    SLC_activity.descriptor = &SLC_ActivityDescTable[SLC_DESC_ACL_SLAVE];
    SLC_activity.ap.mode = kModeWidened;
  } else {
    link->state = kStateActive;
    lm->sched.mode_flags = static_cast<uint8_t>(lm->sched.mode_flags & ~kModeInAttempt);
    SLC_NotifyLinkManager(140, reinterpret_cast<uintptr_t>(link), 1);
  }
  if (!slave(link)) force_poll(lm);
  // The reference is cleared before the buffer is freed, for both kinds, so the link never points
  // to a released job.
  lm->pending_job = nullptr;
  free_job(job);
  return 1;
}

uint32_t SLC_HoldEndLate(SLC_DispatchJob* job) {
  if (stale(job)) return 0;
  LLM_LinkRecord* link = link_of(job);
  SLC_ResyncRecord* r = SLC_ResyncOf(link->piconet);
  const uint32_t clock = SLC_currentClock;
  // The interval is a divisor below; a record without one just retries in the next frame.
  if (r && r->interval) {
    // The first anchor after the clock, by whole windows (counted, not looped: the
    // controller may have been away for long), each one an attempt used.
    if (!before(clock, r->anchor)) {
      // With anchor 1000, clock 1019 and interval 8, steps is 19 / 8 + 1 = 3: the anchor becomes
      // 1024 and 100 attempts become 97. The count stops at 1, so one try is always left.
      const uint32_t steps = wrap(clock - r->anchor) / r->interval + 1;
      r->anchor = wrap(r->anchor + steps * r->interval);
      r->attempts = static_cast<uint16_t>(r->attempts > steps ? r->attempts - steps : 1);
    }
    if (!r->attempts) r->attempts = 1;
    // The job starts a frame ahead of the anchor: 1024 gives 1020.
    job->instant = wrap(r->anchor - 4) & ~3u;
  } else {
    job->instant = wrap(clock + 4) & ~3u;
  }
  // While a piconet is current, the job waits in that piconet's queue, which need not be the
  // link's own.
  BT_BufQueue* q = SLC_dispatcher.current_piconet ? &SLC_dispatcher.current_piconet->jobs : link_queue(link);
  SLC_DispatcherPost(job, q);
  return 0;
}
