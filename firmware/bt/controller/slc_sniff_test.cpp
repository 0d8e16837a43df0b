// The sniff and hold jobs at job level, on a booted firmware whose baseband is
// stopped, with the jobs posted as the link manager posts them: anchor planning
// with and without subrating, a master's sniff cycle (entry, anchor, attempt kept
// alive and extended, the next anchor), a slave's widened anchor and the exit
// that restores its timing, hold on both sides with the late end walking its
// anchor, and stale jobs that are only freed.
#include <gtest/gtest.h>

#include <vector>

#include "bt_buf.h"
#include "bt_llm.h"
#include "diag_test_support.h"
#include "firmware_test.h"
#include "llm_pending.h"
#include "llm_test_task.h"
#include "pfal_lc.h"
#include "slc_dispatcher.h"
#include "slc_frame.h"
#include "slc_link_jobs_test_support.h"
#include "slc_notify.h"
#include "slc_scheduler.h"
#include "slc_sniff.h"
#include "sys_db.h"

namespace {
using namespace link_jobs_test;
constexpr uint64_t kMs = 19200;

// A link of piconet slot `slot` (the own piconet is master; slot 0 is made a
// slave piconet) with Tsniff `tsniff` slots and attempt and timeout in ticks.
LLM_LinkRecord* make_link(uint32_t slot, uint16_t handle, uint16_t tsniff, uint16_t attempt, uint16_t timeout) {
  LLM_LinkRecord* link = LLM_standinAddLink(slot, LLM_LINK_ACL, 0x81, handle, static_cast<uint8_t>(handle & 7));
  if (!link || !link->piconet || !link->lm) return nullptr;
  link->piconet->role = slot == kOwn ? 0 : 1;
  link->interval = tsniff;
  link->sniff_attempt = attempt;
  link->sniff_timeout = timeout;
  return link;
}
SLC_DispatchJob* job_for(LLM_LinkRecord* link, uint8_t kind, uint32_t instant) {
  SLC_DispatchJob* job = new_job(kind, instant, 15, reinterpret_cast<uintptr_t>(link));
  if (job) link->lm->pending_job = job;
  return job;
}
}  // namespace

// The anchor advance: a plain anchor behind the clock moves by whole intervals
// and counts them as missed; subrated, an anchor on the clock moves one interval
// more; a busy neighbour under automatic subrating gives Tsniff 10 the subrate
// max(2, 18 / 10) = 2; a subrated anchor beyond the supervision margin falls back
// to the plain grid.
FW_TEST(SlcSniff, AnchorsAdvanceOnTheirGridWithAndWithoutSubrating) {
  diag_test::boot(chip);
  struct Row {
    const char* what;
    uint16_t tsniff;
    uint32_t anchor, clock;
    bool subrated, automatic, busy_neighbour;
    uint16_t configured;
    uint32_t next_subrated;
    uint16_t supervision;
    uint32_t want_anchor;
    uint16_t want_subrate, want_missed;
  };
  const Row rows[] = {
      {"plain, 2.5 intervals behind", 10, 0x1000, 0x1000 + 50, false, false, false, 0, 0, 0, 0x1000 + 60, 0, 3},
      {"plain, ahead of the clock", 10, 0x1100, 0x1000, false, false, false, 0, 0, 0, 0x1100, 0, 0},
      {"subrated, anchor on the clock", 10, 0x1000, 0x1000, true, false, false, 4, 0x1000, 0, 0x1000 + 80, 4, 1},
      {"subrated, behind by 1.5", 10, 0x1000, 0x1000 + 120, true, false, false, 4, 0x1000, 0, 0x1000 + 160, 4, 2},
      {"automatic, busy neighbour", 10, 0x1000, 0x1000, true, true, true, 4, 0x1000, 0, 0x1000 + 40, 2, 1},
      {"beyond the supervision margin", 10, 0x1000, 0x1000, true, false, false, 4, 0x1000, 20, 0x1000, 1, 0},
      // The subrated anchor 80 ticks on against last sync + 2 x the timeout.
      {"on the supervision margin", 10, 0x1000, 0x1000, true, false, false, 4, 0x1000, 40, 0x1000, 1, 0},
      {"just inside the supervision margin", 10, 0x1000, 0x1000, true, false, false, 4, 0x1000, 41, 0x1000 + 80, 4, 1},
  };
  for (const Row& r : rows) {
    static uint32_t anchor;
    static uint16_t subrate, missed;
    ASSERT_TRUE(llm_test::run_on_test_task(chip, [&r] {
      stop_baseband();
      LLM_LinkRecord* link = make_link(kOwn, 6, r.tsniff, 4, 2);
      LLM_LinkRecord* other = r.busy_neighbour ? make_link(kOwn, 7, 10, 4, 2) : nullptr;
      if (!link || (r.busy_neighbour && !other)) return;
      SYS_DB_CollectAclLinks();
      if (other) other->flag_word |= 0x02;  // inside a transaction
      link->lm->anchor = r.anchor;
      link->lm->proc.supervision_timeout = r.supervision;
      link->missed_windows = 0;
      SLC_SniffState* st = SLC_SniffStateOf(link);
      st->last_sync = (r.clock - SYS_DB_piconets[kOwn]->offset.clock) & BT_CLOCK_MASK;
      if (r.subrated) {
        st->has_subrate = 1;
        st->subrate.configured = r.configured;
        st->subrate.current = r.configured;
        st->subrate.automatic = r.automatic;
        st->subrate.next_anchor = r.next_subrated;
      }
      SLC_AdvanceSniffAnchor(link, r.clock);
      anchor = link->lm->anchor;
      subrate = r.subrated ? st->subrate.current : 0;
      missed = link->missed_windows;
      if (other) LLM_standinFreeLink(other);
      LLM_standinFreeLink(link);
      SYS_DB_CollectAclLinks();
    }, 50 * kMs));
    EXPECT_EQ(anchor, r.want_anchor) << r.what;
    EXPECT_EQ(subrate, r.want_subrate) << r.what;
    EXPECT_EQ(missed, r.want_missed) << r.what;
  }
}

// A master's sniff cycle: the entry plans the first anchor (state 3, kind 10);
// the anchor opens the attempt (state 132, a forced poll on descriptor 11) and the
// attempt-end job comes back frame by frame; a packet in the attempt extends it by
// the timeout; once attempt and timeout are over the next anchor is planned one
// Tsniff later. The exit makes the link active and drops its sniff job.
FW_TEST(SlcSniff, AMastersAttemptRunsFromItsAnchorIsExtendedByTrafficAndPlansTheNextAnchor) {
  diag_test::boot(chip);
  struct Seen {
    uint8_t entry_kind, entry_state;
    uint32_t entry_instant, attempt_end;
    uint32_t anchor_result, anchor_state, forced, descriptor, kind_after_anchor;
    uint32_t in_attempt_result, extended_end, still_result, next_anchor_result, next_kind, next_instant, next_state;
    uint32_t exit_state, exit_job_kind;
    bool exit_cleared;
  };
  static Seen s;
  ASSERT_TRUE(llm_test::run_on_test_task(chip, [] {
    stop_baseband();
    s = {};
    LLM_LinkRecord* link = make_link(kOwn, 6, 10, 4, 4);  // Tsniff 20 ticks, attempt 2 slots, timeout 2 slots
    if (!link) return;
    const uint32_t A = 0x2000;
    link->lm->anchor = A;
    SLC_DispatchJob* job = job_for(link, 36, A - 16);
    SLC_currentClock = A - 16;
    (void)SLC_SniffEnter(job);
    s.entry_kind = job->kind;
    s.entry_state = link->state;
    s.entry_instant = job->instant;
    s.attempt_end = SLC_SniffStateOf(link)->attempt_end;

    take(job);
    SLC_currentClock = A;
    s.anchor_result = SLC_SniffAnchor(job);
    s.anchor_state = link->state;
    s.forced = link->lm->sched.forced_poll;
    s.descriptor = static_cast<uint32_t>(SLC_activity.descriptor - SLC_ActivityDescTable);
    s.kind_after_anchor = job->kind;

    // A packet at A + 2 in the attempt: the attempt lasts the timeout beyond it.
    SLC_ExtendSniffAttempt(link, (A + 2 - SYS_DB_piconets[kOwn]->offset.clock) & BT_CLOCK_MASK);
    s.extended_end = SLC_SniffStateOf(link)->attempt_end;
    take(job);
    SLC_currentClock = A + 4;
    s.in_attempt_result = SLC_SniffAttemptEnd(job);
    take(job);
    SLC_currentClock = A + 8;  // attempt over, timeout running
    s.still_result = SLC_SniffAttemptEnd(job);
    take(job);
    SLC_currentClock = A + 16;
    s.next_anchor_result = SLC_SniffAttemptEnd(job);
    s.next_kind = job->kind;
    s.next_instant = job->instant;
    s.next_state = link->state;

    (void)run_sniff_exit(link);
    s.exit_state = link->state;
    s.exit_job_kind = job->kind;
    s.exit_cleared = link->lm->pending_job == nullptr;
    SLC_DispatcherPurge(&link->piconet->jobs);
    LLM_standinFreeLink(link);
  }, 50 * kMs));
  EXPECT_EQ(s.entry_kind, 10);
  EXPECT_EQ(s.entry_state, 3);
  EXPECT_EQ(s.entry_instant, 0x2000u);
  EXPECT_EQ(s.attempt_end, 0x2004u);
  EXPECT_EQ(s.anchor_result, 1u);
  EXPECT_EQ(s.anchor_state, 132u);
  EXPECT_EQ(s.forced, 1u);
  EXPECT_EQ(s.descriptor, 11u);
  EXPECT_EQ(s.kind_after_anchor, 12u);
  EXPECT_EQ(s.extended_end, 0x2002u + 4);  // the packet's end + the timeout
  EXPECT_EQ(s.in_attempt_result, 1u);
  EXPECT_EQ(s.still_result, 1u) << "a master stays while the timeout runs";
  EXPECT_EQ(s.next_anchor_result, 0u);
  EXPECT_EQ(s.next_kind, 10u);
  EXPECT_EQ(s.next_instant, 0x2000u + 20);
  EXPECT_EQ(s.next_state, 3u);
  EXPECT_EQ(s.exit_state, 129u);
  EXPECT_EQ(s.exit_job_kind, 0u) << "the sniff job is cancelled";
  EXPECT_TRUE(s.exit_cleared);
}

// A slave that drifted since its last synchronisation gets a widened anchor: the
// piconet's offset moves earlier by the widening (saved once), the job is kind 11
// with the widened window, the anchor arms the piconet's resynchronisation record
// for the widened reception (frame mode 3); the exit puts the saved offset back.
FW_TEST(SlcSniff, ASlaveThatDriftedListensWidenedAndTheExitRestoresItsOffset) {
  diag_test::boot(chip);
  static uint32_t kind, duration, offset_moved, saved, armed, mode, result, restored, after_state;
  static uint32_t expected_duration;
  ASSERT_TRUE(llm_test::run_on_test_task(chip, [] {
    stop_baseband();
    LLM_LinkRecord* link = make_link(0, 6, 100, 8, 4);
    if (!link) return;
    SYS_DB_PiconetRecord* p = link->piconet;
    p->offset = {0x100, 0};
    p->offset_saved = 0;
    link->lm->proc.combined_drift = 250;  // ppm
    link->lm->proc.combined_jitter = 10;
    const uint32_t pc = SYS_DB_GetPiconetClock(p);
    link->lm->anchor = (pc + 0x3200) & BT_CLOCK_MASK & ~3u;  // 4 s ahead: 1000 us of drift
    SLC_SniffStateOf(link)->last_sync = SYS_DB_GetNativeClock();
    SLC_DispatchJob* job = job_for(link, 36, pc);
    SLC_currentClock = pc;
    (void)SLC_SniffEnter(job);
    kind = job->kind;
    duration = job->duration;
    const SLC_ResyncRecord* r = SLC_ResyncOf(p);
    const uint32_t w = r ? r->widening_base : 0;
    expected_duration = 2 * ((w * 0xD1B7u >> 25) + 1) + 2;
    offset_moved = (p->offset.clock - 0x100) & BT_CLOCK_MASK;
    saved = p->offset_saved;
    take(job);
    SLC_currentClock = job->instant;
    result = SLC_SniffAnchor(job);
    armed = SLC_activeResync == r;
    mode = SLC_activity.ap.mode;
    SLC_activeResync = nullptr;
    (void)run_sniff_exit(link);
    restored = p->offset.clock == 0x100 && !p->offset_saved;
    after_state = link->state;
    SLC_DispatcherPurge(&p->jobs);
    p->role = 0;
    p->offset = {};
    LLM_standinFreeLink(link);
  }, 50 * kMs));
  EXPECT_EQ(kind, 11u);
  EXPECT_EQ(duration, expected_duration);
  EXPECT_EQ(expected_duration, 2u * 2 + 2) << "1010 us of widening (250 ppm over 4 s, 10 us jitter): two slots";
  EXPECT_EQ(offset_moved, 3u) << "1000 us is 3 ticks of 312 us (the rest in sixteenths)";
  EXPECT_EQ(saved, 1u);
  EXPECT_EQ(result, 1u);
  EXPECT_EQ(armed, 1u);
  EXPECT_EQ(mode, 3u);
  EXPECT_EQ(restored, 1u);
  EXPECT_EQ(after_state, 129u);
}

// Hold: a master's hold ends at its anchor (kind 8, protected 40): the link is
// active again, the link manager hears 140 and the slave is polled. A
// slave that drifted holds into a widened end (kind 9); when the controller was
// away past the anchor, the late end walks the anchor forward by the window and
// keeps at least one attempt.
FW_TEST(SlcHold, TheHoldEndsAtItsAnchorAndALateWidenedEndWalksForward) {
  diag_test::boot(chip);
  static uint32_t m_kind, m_prio, m_instant, m_result, m_state, m_forced;
  static uint32_t m_routed, m_event;
  static uint32_t s_kind, late_result, walked_after, attempts, late_instant;
  static uint32_t anchor0, window, clock_late;
  ASSERT_TRUE(llm_test::run_on_test_task(chip, [] {
    stop_baseband();
    LLM_LinkRecord* link = make_link(kOwn, 6, 0, 0, 0);
    if (!link) return;
    link->lm->anchor = 0x3000;
    SLC_DispatchJob* job = job_for(link, 7, 0x2F00);
    SLC_currentClock = 0x2F00;
    (void)SLC_HoldEnter(job);
    m_kind = job->kind;
    m_prio = job->priority;
    m_instant = job->instant;
    take(job);
    SLC_currentClock = 0x3000;
    const uint32_t routed = llm_pending_calls_seen.routed;
    m_result = SLC_HoldEnd(job);
    m_routed = llm_pending_calls_seen.routed - routed;
    m_event = llm_pending_calls_seen.last_event;
    m_state = link->state;
    m_forced = link->lm->sched.forced_poll;
    LLM_standinFreeLink(link);

    LLM_LinkRecord* s = make_link(0, 6, 0, 0, 0);
    if (!s) return;
    SYS_DB_PiconetRecord* p = s->piconet;
    s->lm->proc.combined_drift = 250;
    s->lm->proc.combined_jitter = 10;
    const uint32_t pc = SYS_DB_GetPiconetClock(p);
    s->lm->anchor = (pc + 0x3200) & BT_CLOCK_MASK;
    SLC_SniffStateOf(s)->last_sync = SYS_DB_GetNativeClock();
    SLC_DispatchJob* hold = job_for(s, 7, pc);
    (void)SLC_HoldEnter(hold);
    s_kind = hold->kind;
    SLC_ResyncRecord* r = SLC_ResyncOf(p);
    anchor0 = r->anchor;
    window = r->interval;
    r->attempts = 3;
    take(hold);
    clock_late = (anchor0 + 10 * window + 1) & BT_CLOCK_MASK;  // away for ten windows
    SLC_currentClock = clock_late;
    late_result = SLC_HoldEndLate(hold);
    walked_after = r->anchor;
    attempts = r->attempts;
    late_instant = hold->instant;
    SLC_DispatcherPurge(&p->jobs);
    if (SLC_dispatcher.current_piconet) SLC_DispatcherPurge(&SLC_dispatcher.current_piconet->jobs);
    p->role = 0;
    p->offset = {};
    p->offset_saved = 0;
    LLM_standinFreeLink(s);
  }, 50 * kMs));
  EXPECT_EQ(m_kind, 8u);
  EXPECT_EQ(m_prio, 0x8028u);
  EXPECT_EQ(m_instant, 0x3000u);
  EXPECT_EQ(m_result, 1u);
  EXPECT_EQ(m_state, 129u);
  EXPECT_EQ(m_forced, 1u);
  EXPECT_EQ(m_routed, 1u) << "the link manager hears the hold's end";
  EXPECT_EQ(m_event, 140u);
  EXPECT_EQ(s_kind, 9u);
  EXPECT_GT(window, 0u);
  EXPECT_EQ(late_result, 0u);
  EXPECT_EQ(walked_after, (anchor0 + 11 * window) & BT_CLOCK_MASK) << "first anchor after the clock";
  EXPECT_TRUE(BT_ClockAtOrAfter(walked_after, clock_late));
  EXPECT_EQ(attempts, 1u) << "ten windows walked, at least one attempt kept";
  EXPECT_EQ(late_instant, ((walked_after - 4) & BT_CLOCK_MASK) & ~3u);
}

// A job its link no longer refers to (the link manager withdrew or replaced it)
// is freed by every sniff and hold handler without touching the link.
FW_TEST(SlcSniff, AStaleJobIsOnlyFreed) {
  diag_test::boot(chip);
  static std::vector<uint32_t> results;
  static uint32_t state, freed_all;
  ASSERT_TRUE(llm_test::run_on_test_task(chip, [] {
    stop_baseband();
    results.clear();
    LLM_LinkRecord* link = make_link(kOwn, 6, 10, 4, 4);
    if (!link) return;
    link->lm->anchor = 0x2000;
    const uint8_t before = BT_StaticPools[BT_POOL_DISPATCH_JOB].free_count;
    using Handler = uint32_t (*)(SLC_DispatchJob*);
    const struct {
      uint8_t kind;
      Handler h;
    } calls[] = {{36, SLC_SniffEnter}, {10, SLC_SniffAnchor},     {12, SLC_SniffAttemptEnd}, {10, SLC_SniffLate},
                 {7, SLC_HoldEnter},   {8, SLC_HoldEnd},          {9, SLC_HoldEndLate}};
    for (const auto& c : calls) {
      SLC_DispatchJob* job = job_for(link, c.kind, 0x2000);
      link->lm->pending_job = nullptr;  // withdrawn
      results.push_back(c.h(job));
    }
    state = link->state;
    freed_all = BT_StaticPools[BT_POOL_DISPATCH_JOB].free_count == before;
    LLM_standinFreeLink(link);
  }, 50 * kMs));
  EXPECT_EQ(results, std::vector<uint32_t>(7, 0));
  EXPECT_EQ(state, 0x81u);
  EXPECT_EQ(freed_all, 1u);
}

// A slave's exchange with its master in the attempt gives it the master's timing
// again: the drift counts afresh and the widened offset is no longer put back.
FW_TEST(SlcSniff, AnExchangeWithTheMasterStartsTheDriftAfresh) {
  diag_test::boot(chip);
  static uint32_t widened_before, widening_after, saved_after;
  ASSERT_TRUE(llm_test::run_on_test_task(chip, [] {
    stop_baseband();
    LLM_LinkRecord* link = make_link(0, 6, 100, 8, 4);
    if (!link) return;
    SYS_DB_PiconetRecord* p = link->piconet;
    p->offset_saved = 0;
    link->lm->proc.combined_drift = 250;
    link->lm->proc.combined_jitter = 10;
    const uint32_t pc = SYS_DB_GetPiconetClock(p);
    link->lm->anchor = (pc + 0x3200) & BT_CLOCK_MASK & ~3u;
    SLC_SniffStateOf(link)->last_sync = SYS_DB_GetNativeClock();
    SLC_DispatchJob* job = job_for(link, 36, pc);
    SLC_currentClock = pc;
    (void)SLC_SniffEnter(job);
    widened_before = job->kind == 11 && SLC_ResyncOf(p)->widening > 0 && p->offset_saved;
    link->state = 132;
    SLC_ExtendSniffAttempt(link, SYS_DB_GetNativeClock());
    widening_after = SLC_ResyncOf(p)->widening;
    saved_after = p->offset_saved;
    SLC_DispatcherPurge(&p->jobs);
    take(job);
    BT_BufFree(SLC_JobBuf(job));
    p->role = 0;
    p->offset = {};
    LLM_standinFreeLink(link);
  }, 50 * kMs));
  EXPECT_EQ(widened_before, 1u);
  EXPECT_EQ(widening_after, 0u);
  EXPECT_EQ(saved_after, 0u);
}

// Re-anchoring (kind 40) of a master's sniff link: the anchor goes back by whole
// Tsniff intervals to the last one not after the clock; a sniff job that already
// waits at the next anchor is kept; any other sniff job (a far subrated anchor, a
// running attempt) gives way to a new one planned at the next anchor, unsubrated
// while the subrating limit holds; a poll job is left as it is. The subrate
// record's job slot is free again and the kind-40 job is freed.
FW_TEST(SlcSniff, ReanchoringTakesTheSniffJobBackToTheNextAnchor) {
  diag_test::boot(chip);
  constexpr uint32_t I = 20;  // Tsniff 10 slots
  struct Row {
    const char* what;
    uint8_t kind;
    int32_t anchor_from_clock, instant_from_clock;  // the link's anchor and its job's instant
    bool subrated;
    bool replaced;
    int32_t want_anchor_from_clock;  // of the job the link then has
  };
  const Row rows[] = {
      {"subrated anchor 3.4 intervals ahead", 11, 3 * I + 8, 3 * I + 8, true, true, 8},
      {"plain anchor 2 intervals ahead", 10, 2 * I + 4, 2 * I + 4, false, true, 4},
      {"already at the next anchor", 10, I - 8, I - 8, false, false, I - 8},
      {"anchor on the clock", 10, 0, 0, false, true, 0},
      {"inside an attempt", 12, -8, 4, false, true, I - 8},
      {"a poll job", 25, 2 * I + 4, 2 * I + 4, false, false, 2 * I + 4},
  };
  for (const Row& r : rows) {
    static bool replaced, old_cancelled, slot_free, all_freed;
    static uint32_t anchor, instant, kind, subrate, clock;
    ASSERT_TRUE(llm_test::run_on_test_task(chip, [&r] {
      stop_baseband();
      LLM_LinkRecord* link = make_link(kOwn, 6, 10, 4, 2);
      if (!link) return;
      clock = SYS_DB_GetPiconetClock(link->piconet) & ~3u;
      SLC_currentClock = clock;
      const uint8_t free_before = BT_StaticPools[BT_POOL_DISPATCH_JOB].free_count;
      link->lm->anchor = (clock + r.anchor_from_clock) & BT_CLOCK_MASK;
      SLC_SniffState* st = SLC_SniffStateOf(link);
      st->last_sync = SYS_DB_GetNativeClock();
      if (r.subrated) {
        st->has_subrate = 1;
        st->subrate.configured = st->subrate.current = 4;
        st->subrate.next_anchor = link->lm->anchor;
        st->subrate.limit_active = 1;  // subrating waits until a second from now
        st->subrate.limit = (clock + 3200) & BT_CLOCK_MASK;
      }
      SLC_DispatchJob* old = job_for(link, r.kind, (clock + r.instant_from_clock) & BT_CLOCK_MASK & ~3u);
      SLC_DispatcherPost(old, &link->piconet->jobs);
      SLC_DispatchJob* reanchor = new_job(40, clock, 16, reinterpret_cast<uintptr_t>(link));
      static LLM_SubrateRecord sub;
      sub = LLM_SubrateRecord{};
      sub.job = reanchor;
      link->lm->subrate = &sub;
      (void)SLC_JobStartTable[40](reanchor);
      SLC_DispatchJob* now = link->lm->pending_job;
      replaced = now != old;
      old_cancelled = old->kind == 0;
      slot_free = sub.job == nullptr;
      anchor = (link->lm->anchor - clock) & BT_CLOCK_MASK;
      instant = (now->instant - clock) & BT_CLOCK_MASK;
      kind = now->kind;
      subrate = st->subrate.current;
      link->lm->subrate = nullptr;
      SLC_CancelAllJobs(&link->piconet->jobs);
      LLM_standinFreeLink(link);
      all_freed = BT_StaticPools[BT_POOL_DISPATCH_JOB].free_count == free_before;
    }, 50 * kMs));
    const uint32_t want = static_cast<uint32_t>(r.want_anchor_from_clock) & BT_CLOCK_MASK;
    EXPECT_EQ(replaced, r.replaced) << r.what;
    EXPECT_EQ(old_cancelled, r.replaced) << r.what;
    EXPECT_EQ(anchor, want) << r.what;
    EXPECT_EQ(instant, want & ~3u) << r.what;
    if (r.replaced) {
      EXPECT_EQ(kind, 10u) << r.what;
      if (r.subrated) {
        EXPECT_EQ(subrate, 1u) << r.what;
      }
    }
    EXPECT_TRUE(slot_free) << r.what;
    EXPECT_TRUE(all_freed) << r.what << ": the kind-40 job and the old sniff job are freed";
  }
}
