// The poll, polling-burst, presence-window and resynchronisation jobs at job
// level, on a booted firmware whose baseband is stopped: the poll serves the link
// and comes back one poll interval later, gives way to a protected job it would
// overrun, and ends when its link is no longer a polled master link; the burst
// runs frame by frame and then pauses at a lower priority, a slave link's in the
// slave chain; a presence window waits for its next window outside it and serves
// the link inside it; a resynchronisation
// posted for a slave piconet widens the first window and arms the widened
// reception when it starts.
#include <gtest/gtest.h>

#include <cstring>

#include "bt_buf.h"
#include "bt_config.h"
#include "bt_llm.h"
#include "bt_services.h"
#include "cxm.h"
#include "diag_test_support.h"
#include "firmware_test.h"
#include "llm_link_jobs.h"
#include "llm_test_task.h"
#include "pfal_lc.h"
#include "slc_dispatcher.h"
#include "slc_frame.h"
#include "slc_link_jobs_test_support.h"
#include "slc_scheduler.h"
#include "slc_sniff.h"
#include "sys_db.h"

namespace {
using namespace link_jobs_test;
constexpr uint64_t kMs = 19200;
}  // namespace

FW_TEST(SlcPoll, APollServesItsLinkGivesWayToAProtectedJobAndEndsWithItsLink) {
  diag_test::boot(chip);
  static uint32_t result, instant, forced, descriptor;
  static uint32_t blocked_result, blocked_instant, near;
  static uint32_t stale_result, reference_cleared;
  ASSERT_TRUE(llm_test::run_on_test_task(chip, [] {
    stop_baseband();
    LLM_LinkRecord* link = LLM_standinAddLink(kOwn, LLM_LINK_ACL, 0x81, 6, 1);
    if (!link) return;
    LLM_LinkSched& s = link->lm->sched;
    s.poll_interval = 20;  // slots
    link->lc_substate = 2;
    SYS_DB_PiconetRecord* p = link->piconet;
    const uintptr_t me = reinterpret_cast<uintptr_t>(link);

    // Served: a forced poll on the master descriptor, back 40 ticks later.
    SLC_currentClock = 0x4000;
    SLC_DispatchJob* poll = new_job(25, 0x4000, 9, me);
    s.resync_job = poll;
    result = SLC_PollJob(poll);
    instant = poll->instant;
    forced = s.forced_poll;
    descriptor = static_cast<uint32_t>(SLC_activity.descriptor - SLC_ActivityDescTable);
    take(poll);

    // A protected job one slot ahead: the poll goes behind it.
    s.forced_poll = 0;
    SLC_DispatchJob* guard = new_job(1, 0x4002 + 40, SLC_PRIO_PROTECTED | 20, 0);
    SLC_currentClock = 0x4000 + 40;
    poll->instant = SLC_currentClock;
    if (!guard) return;
    SLC_DispatcherPost(guard, &p->jobs);
    blocked_result = SLC_PollJob(poll);
    blocked_instant = poll->instant;
    near = SLC_dispatcher.protected_near;
    take(poll);
    take(guard);
    BT_BufFree(SLC_JobBuf(guard));

    // The link becomes a slave link: the poll is dropped and forgotten.
    p->role = 1;
    stale_result = SLC_PollJob(poll);
    reference_cleared = s.resync_job == nullptr;
    p->role = 0;
    SLC_DispatcherPurge(&p->jobs);
    LLM_standinFreeLink(link);
  }, 50 * kMs));
  EXPECT_EQ(result, 1u);
  EXPECT_EQ(instant, 0x4000u + 40);
  EXPECT_EQ(forced, 1u) << "sub-state 2 polls";
  EXPECT_EQ(descriptor, uint32_t{SLC_DESC_ACL_MASTER});
  EXPECT_EQ(blocked_result, 0u);
  EXPECT_EQ(blocked_instant, (0x4002u + 40 + 4 + 4) & ~3u) << "two slots after the protected job";
  EXPECT_EQ(near, 1u);
  EXPECT_EQ(stale_result, 0u);
  EXPECT_EQ(reference_cleared, 1u);
}

FW_TEST(SlcPoll, ABurstPollsFrameByFrameThenPausesOneLevelLower) {
  diag_test::boot(chip);
  static uint32_t instants[3], priorities[3], results[3], coex[3], repeat_after;
  ASSERT_TRUE(llm_test::run_on_test_task(chip, [] {
    stop_baseband();
    LLM_LinkRecord* link = LLM_standinAddLink(kOwn, LLM_LINK_ACL, 0x81, 6, 1);
    if (!link) return;
    SYS_DB_CollectDeviceLinks(link->piconet);
    link->lm->sched.pending_data = 1;
    uint8_t* item22 = BT_CFG_ItemForWrite(22);
    const uint8_t saved[3] = {item22[10], item22[11], item22[12]};
    item22[10] = 0x64;  // a pause of 0x164 ticks, both bytes
    item22[11] = 0x01;
    item22[12] = 0;
    // Coexistence priorities: the burst's is byte 26; its neighbours differ.
    uint8_t* item63 = BT_CFG_ItemForWrite(63);
    uint8_t saved63[3] = {};
    std::memcpy(saved63, item63 + 25, 3);
    item63[25] = 0x21;
    item63[26] = 0x26;
    item63[27] = 0x22;
    SLC_DispatchJob* job = new_job(33, 0x5000, 12, reinterpret_cast<uintptr_t>(link));
    LLM_pollBurstRec = {job, 1};
    for (uint32_t i = 0; i < 3; ++i) {
      SLC_currentClock = 0x5000 + 4 * i;
      results[i] = SLC_ServiceBurst(job);
      coex[i] = SLC_activity.ap.coex_priority;
      instants[i] = job->instant;
      priorities[i] = job->priority;
      take(job);
    }
    repeat_after = LLM_pollBurstRec.repeat;
    item22[10] = saved[0];
    item22[11] = saved[1];
    item22[12] = saved[2];
    std::memcpy(item63 + 25, saved63, 3);
    LLM_pollBurstRec = {};
    BT_BufFree(SLC_JobBuf(job));
    SYS_DB_PiconetRecord* p = link->piconet;
    LLM_standinFreeLink(link);
    SYS_DB_CollectDeviceLinks(p);
  }, 50 * kMs));
  EXPECT_EQ(results[0], 1u);
  EXPECT_EQ(instants[0], 0x5004u);
  EXPECT_EQ(priorities[0], 12u);
  EXPECT_EQ(instants[1], 0x5004u + 0x164);
  EXPECT_EQ(priorities[1], 11u) << "the pause drops one level";
  EXPECT_EQ(instants[2], 0x5008u + 4);
  EXPECT_EQ(repeat_after, 2u * 0x164 - 1) << "the countdown restarts at twice the pause";
  for (uint32_t c : coex) EXPECT_EQ(c, 0x26u) << "byte 26 of item 63";
}

// The look-ahead to a protected job above priority 10 in the link's queue: an
// exchange that needs more slots than remain (on a link that checks) goes 2 slots
// behind that job; fewer than 2 slots left goes behind it too and marks the job
// near; otherwise the slots-to-protected count drops to the slots left (never
// rises) and the job is near. Forcing the poll sets the flag, mode bit 1, and a
// credit of at least 1 (a credit already owed stays).
FW_TEST(SlcPoll, TheLookAheadToAProtectedJobAndTheForcedPollsCredit) {
  diag_test::boot(chip);
  struct Row {
    uint32_t left;              // slots from the clock to the protected job
    uint16_t guard_priority;    // 0: no job in the queue
    uint8_t needed, check;
    uint32_t to_protected;      // the count before
    uint32_t result, behind, near, to_protected_after;
  };
  static const Row rows[] = {
      {4, SLC_PRIO_PROTECTED | 20, 6, 1, 0xFFFFFFFFu, 0, 1, 0, 0xFFFFFFFFu},  // would overrun it
      {4, SLC_PRIO_PROTECTED | 20, 4, 1, 0xFFFFFFFFu, 1, 0, 1, 4},            // fits exactly
      {4, SLC_PRIO_PROTECTED | 20, 6, 0, 0xFFFFFFFFu, 1, 0, 1, 4},            // the link does not check
      {1, SLC_PRIO_PROTECTED | 20, 0, 0, 0xFFFFFFFFu, 0, 1, 1, 0xFFFFFFFFu},  // under 2 slots
      {2, SLC_PRIO_PROTECTED | 20, 0, 0, 0xFFFFFFFFu, 1, 0, 1, 2},
      {8, SLC_PRIO_PROTECTED | 20, 0, 0, 5, 1, 0, 1, 5},                      // never raised
      {8, SLC_PRIO_PROTECTED | 11, 0, 0, 9, 1, 0, 1, 8},
      {8, SLC_PRIO_PROTECTED | 10, 0, 0, 9, 1, 0, 0, 9},                      // not above 10
      {8, 20, 0, 0, 9, 1, 0, 0, 9},                                           // not protected
  };
  static uint32_t result[std::size(rows)], behind[std::size(rows)], near[std::size(rows)], after[std::size(rows)];
  static uint32_t credit[2], flags[2], coex[2];
  ASSERT_TRUE(llm_test::run_on_test_task(chip, [] {
    stop_baseband();
    LLM_LinkRecord* link = LLM_standinAddLink(kOwn, LLM_LINK_ACL, 0x81, 6, 1);
    if (!link) return;
    LLM_LinkSched& s = link->lm->sched;
    SYS_DB_PiconetRecord* p = link->piconet;
    const uintptr_t me = reinterpret_cast<uintptr_t>(link);
    SLC_DispatcherState& d = SLC_dispatcher;
    for (size_t i = 0; i < std::size(rows); ++i) {
      const Row& r = rows[i];
      SLC_currentClock = 0x6000;
      const uint32_t at = 0x6000 + 2 * r.left;
      SLC_DispatchJob* guard = new_job(2, at, r.guard_priority, 0);
      SLC_DispatchJob* poll = new_job(25, 0x6000, 9, me);
      if (!guard || !poll) return;
      guard->duration = 6;
      SLC_DispatcherPost(guard, &p->jobs);
      s.slots_needed = r.needed;
      s.protected_check = r.check;
      d.slots_to_protected = r.to_protected;
      d.protected_near = 0;
      result[i] = SLC_PollLookAhead(poll, link);
      behind[i] = poll->instant == ((at + 6 + 4) & ~3u) && poll->queued_in != nullptr;
      near[i] = d.protected_near;
      after[i] = d.slots_to_protected;
      take(poll);
      take(guard);
      BT_BufFree(SLC_JobBuf(poll));
      BT_BufFree(SLC_JobBuf(guard));
    }
    s.slots_needed = 0;
    s.protected_check = 0;
    d.slots_to_protected = 0xFFFFFFFFu;
    d.protected_near = 0;
    // A link in sub-state 2 gets its forced poll.
    link->lc_substate = 2;
    s.poll_interval = 20;
    uint8_t* item63 = BT_CFG_ItemForWrite(63);
    uint8_t saved63[3] = {};
    std::memcpy(saved63, item63 + 22, 3);
    item63[22] = 0x21;
    item63[23] = 0x23;  // the poll's coexistence priority
    item63[24] = 0x22;
    const uint8_t owed[2] = {0, 3};
    for (int i = 0; i < 2; ++i) {
      s.forced_poll = 0;
      s.credit = owed[i];
      s.mode_flags = 0;
      SLC_currentClock = 0x7000;
      SLC_DispatchJob* poll = new_job(25, 0x7000, 9, me);
      s.resync_job = poll;
      (void)SLC_PollJob(poll);
      credit[i] = s.credit;
      flags[i] = s.mode_flags;
      coex[i] = SLC_activity.ap.coex_priority;
      take(poll);
      BT_BufFree(SLC_JobBuf(poll));
    }
    std::memcpy(item63 + 22, saved63, 3);
    s.resync_job = nullptr;
    SLC_DispatcherPurge(&p->jobs);
    LLM_standinFreeLink(link);
  }, 50 * kMs));
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(result[i], rows[i].result);
    EXPECT_EQ(behind[i], rows[i].behind) << "2 slots after the protected job's end";
    EXPECT_EQ(near[i], rows[i].near);
    EXPECT_EQ(after[i], rows[i].to_protected_after);
  }
  EXPECT_EQ(credit[0], 1u) << "a forced poll owes at least one frame";
  EXPECT_EQ(credit[1], 3u);
  EXPECT_EQ(flags[0] & 0x02, 0x02u);
  EXPECT_EQ(flags[1] & 0x02, 0x02u);
  EXPECT_EQ(coex[0], 0x23u) << "byte 23 of item 63";
  EXPECT_EQ(coex[1], 0x23u);
}

// A burst on a slave link (the link manager posts one after the slave's own
// switch request) serves it in the slave chain: the master's idle chain would end
// the slave frames, and the chip would answer its master no more.
FW_TEST(SlcPoll, ABurstOnASlaveLinkStaysInTheSlaveChain) {
  diag_test::boot(chip);
  static uint32_t result, mode, descriptor;
  ASSERT_TRUE(llm_test::run_on_test_task(chip, [] {
    stop_baseband();
    SYS_DB_PiconetRecord* p = SYS_DB_piconets[0];
    if (!p) return;
    p->role = 1;
    LLM_LinkRecord* link = LLM_standinAddLink(0, LLM_LINK_ACL, 0x81, 6, 1);
    if (!link) return;
    SYS_DB_CollectDeviceLinks(p);
    SLC_DispatchJob* job = new_job(33, 0x5000, 9, reinterpret_cast<uintptr_t>(link));
    LLM_pollBurstRec = {job, 1};
    SLC_dispatcher.current_piconet = p;
    SLC_currentClock = 0x5000;
    result = SLC_ServiceBurst(job);
    mode = SLC_activity.ap.mode;
    descriptor = static_cast<uint32_t>(SLC_activity.descriptor - SLC_ActivityDescTable);
    take(job);
    LLM_pollBurstRec = {};
    BT_BufFree(SLC_JobBuf(job));
    SLC_dispatcher.current_piconet = SYS_DB_piconets[kOwn];
    LLM_standinFreeLink(link);
    SYS_DB_CollectDeviceLinks(p);
    p->role = 0;
  }, 50 * kMs));
  EXPECT_EQ(result, 1u);
  EXPECT_EQ(descriptor, uint32_t{SLC_DESC_ACL_SLAVE});
  EXPECT_EQ(mode, 1u) << "the slave chain";
}

FW_TEST(SlcService, APresenceWindowWaitsForItsWindowAndServesTheLinkInsideIt) {
  diag_test::boot(chip);
  static uint32_t out_result, out_instant, out_prio, windows_told;
  static uint32_t in_result, in_instant, in_prio, in_flag, forced;
  static uint32_t late_start, late_end, late_instant;
  ASSERT_TRUE(llm_test::run_on_test_task(chip, [] {
    stop_baseband();
    LLM_LinkRecord* link = LLM_standinAddLink(kOwn, LLM_LINK_ACL, 0x81, 6, 1);
    if (!link) return;
    auto* block = reinterpret_cast<LLM_PresenceBlock*>(BT_BufGet(&BT_StaticPools[BT_POOL_DISPATCH_JOB]));
    if (!block) return;
    *block = {link->lm, 0x6000, 0x6000 + 2 * 10, 80, 10, 18, 1};
    SLC_DispatchJob* job = new_job(42, 0x5F00, 9, reinterpret_cast<uintptr_t>(block));
    link->lm->presence_job = job;
    CxM_btPeriodicWindows[6] = {};

    // Before the window the link is served only when the window opens: an
    // inactive link waits for the next window.
    link->state = 3;
    SLC_currentClock = 0x6000 + 30;  // this window is over
    out_result = SLC_LinkServiceWindow(job);
    out_instant = job->instant;
    out_prio = job->priority;
    windows_told = CxM_btPeriodicWindows[6].valid && CxM_btPeriodicWindows[6].instant == job->instant &&
                   CxM_btPeriodicWindows[6].value == block->extra;
    late_start = block->start;
    late_end = block->end;
    take(job);

    link->state = 0x81;
    SLC_currentClock = block->start + 4;
    in_result = SLC_LinkServiceWindow(job);
    in_instant = job->instant;
    in_prio = job->priority;
    in_flag = block->flag;
    forced = link->lm->sched.forced_poll;
    take(job);
    late_instant = 0;
    SLC_CancelJob(job);  // the link manager's withdrawal: the block goes back
    BT_BufFree(SLC_JobBuf(job));
    late_instant = link->lm->presence_job == nullptr;
    LLM_standinFreeLink(link);
  }, 50 * kMs));
  EXPECT_EQ(out_result, 0u);
  EXPECT_EQ(late_start, 0x6000u + 160) << "one interval of 80 slots on";
  EXPECT_EQ(late_end, 0x6000u + 160 + 20);
  EXPECT_EQ(out_instant, 0x6000u + 160);
  EXPECT_EQ(out_prio, 0x8009u);
  EXPECT_EQ(windows_told, 1u) << "kind 42 tells the coexistence manager its window and value";
  EXPECT_EQ(in_result, 1u);
  EXPECT_EQ(in_instant, 0x6000u + 160 + 4 + 4);
  EXPECT_EQ(in_prio, 9u);
  EXPECT_EQ(in_flag & 0x02, 0x02u) << "inside the window";
  EXPECT_EQ(forced, 1u);
  EXPECT_EQ(late_instant, 1u) << "the cancel clears the owner's reference";
}

FW_TEST(SlcResync, AResyncAfterALongAbsenceWidensItsWindowAndArmsTheWidenedReception) {
  diag_test::boot(chip);
  static uint32_t posted, kind, prio, duration, expected, instant_aligned, once;
  static uint32_t started, armed, mode, cleared, widened;
  ASSERT_TRUE(llm_test::run_on_test_task(chip, [] {
    stop_baseband();
    LLM_LinkRecord* link = LLM_standinAddLink(0, LLM_LINK_ACL, 0x81, 6, 1);
    if (!link) return;
    SYS_DB_PiconetRecord* p = link->piconet;
    p->role = 1;
    p->offset = {0x200, 0};
    p->offset_saved = 0;
    SYS_DB_CollectDeviceLinks(p);
    // 10 s since the last synchronisation: 1 ppm and 40 us of jitter give 50 us.
    SLC_SniffStateOf(link)->last_sync = (SYS_DB_GetNativeClock() - 32000) & BT_CLOCK_MASK;
    SLC_PostResync(p, 8);
    SLC_DispatchJob* job = link->lm->sched.resync_job;
    posted = job != nullptr;
    if (!job) return;
    kind = job->kind;
    prio = job->priority;
    duration = job->duration;
    const SLC_ResyncRecord* r = SLC_ResyncOf(p);
    expected = 2 * (((r->widening * 0xD1B7u) >> 25) + 1);
    instant_aligned = (job->instant & 3) == 0;
    SLC_PostResync(p, 8);  // one job a piconet
    once = link->lm->sched.resync_job == job;
    take(job);
    const uint32_t before = p->offset.clock;
    started = SLC_ResyncStart(job);
    armed = SLC_activeResync == r;
    mode = SLC_activity.ap.mode;
    cleared = link->lm->sched.resync_job == nullptr;
    widened = p->offset.clock != before || p->offset.fraction != 0;
    SLC_activeResync = nullptr;
    p->role = 0;
    p->offset = {};
    p->offset_saved = 0;
    LLM_standinFreeLink(link);
  }, 50 * kMs));
  EXPECT_EQ(posted, 1u);
  EXPECT_EQ(kind, 19u);
  EXPECT_EQ(prio, 1u);
  EXPECT_EQ(duration, expected);
  EXPECT_EQ(instant_aligned, 1u);
  EXPECT_EQ(once, 1u);
  EXPECT_EQ(started, 1u);
  EXPECT_EQ(armed, 1u);
  EXPECT_EQ(mode, 3u);
  EXPECT_EQ(cleared, 1u);
  EXPECT_EQ(widened, 1u) << "the widening moves the offset when the window starts";
}

// A piconet-switch job that keeps starting late gains one level each time while
// above 4 (one at 4 stays); once a job of the target piconet above its level is
// due there, the switch takes that job's duration (+4) and priority and makes it
// the switch target. The absence marker clears its piconet's reference.
FW_TEST(SlcPiconetSwitch, ALateSwitchAgesAndTakesOverTheDueTargetJob) {
  diag_test::boot(chip);
  static uint32_t aged[3], low_kept, duration, priority, target_set, marker_cleared, marker_result;
  ASSERT_TRUE(llm_test::run_on_test_task(chip, [] {
    stop_baseband();
    SYS_DB_PiconetRecord* own = SYS_DB_piconets[kOwn];
    SYS_DB_PiconetRecord* other = SYS_DB_piconets[0];
    if (!own || !other) return;
    const uint32_t now = SYS_DB_GetPiconetClock(own);
    SLC_currentClock = now;
    // The own queue has a job due at once: each late start puts the switch back.
    SLC_DispatchJob* busy = new_job(58, now, 20, 0);
    SLC_DispatchJob* far = new_job(58, (SYS_DB_GetPiconetClock(other) + 0x1000) & BT_CLOCK_MASK, 20, 0);
    SLC_DispatchJob* sw = new_job(17, now, 6, reinterpret_cast<uintptr_t>(other));
    if (!busy || !far || !sw) return;
    SLC_DispatcherPost(busy, &own->jobs);
    SLC_DispatcherPost(far, &other->jobs);
    for (uint32_t i = 0; i < 3; ++i) {
      take(sw);
      (void)SLC_PiconetSwitchLate(sw);
      aged[i] = sw->priority;
    }
    take(sw);
    sw->priority = 4;
    (void)SLC_PiconetSwitchLate(sw);
    low_kept = sw->priority;
    // The target's job falls due: the switch takes it over.
    take(sw);
    sw->priority = 6;
    take(far);
    far->instant = SYS_DB_GetPiconetClock(other) & ~3u;
    far->duration = 8;
    SLC_DispatcherPost(far, &other->jobs);
    (void)SLC_PiconetSwitchLate(sw);
    duration = sw->duration;
    priority = sw->priority;
    target_set = SLC_dispatcher.switch_target == far;
    SLC_dispatcher.switch_target = nullptr;
    SLC_DispatcherPurge(&own->jobs);
    take(sw);
    take(busy);
    take(far);
    BT_BufFree(SLC_JobBuf(sw));
    BT_BufFree(SLC_JobBuf(busy));
    BT_BufFree(SLC_JobBuf(far));

    SLC_DispatchJob* marker = new_job(18, now, 4, reinterpret_cast<uintptr_t>(own));
    if (!marker) return;
    own->absence_marker = marker;
    marker_result = SLC_AbsenceMarker(marker);
    marker_cleared = own->absence_marker == nullptr;
  }, 50 * kMs));
  EXPECT_EQ(aged[0], 7u);
  EXPECT_EQ(aged[1], 8u);
  EXPECT_EQ(aged[2], 9u);
  EXPECT_EQ(low_kept, 4u) << "at 4 it does not age";
  EXPECT_EQ(duration, 8u + 4);
  EXPECT_EQ(priority, 20u);
  EXPECT_EQ(target_set, 1u);
  EXPECT_EQ(marker_result, 0u);
  EXPECT_EQ(marker_cleared, 1u);
}

// The poll's re-post steps its instant by whole poll intervals (the link's
// scheduling interval, else the procedure's) until it is after the clock, into the
// current piconet queue; a link job is a copy of its 16-byte template posted into
// the link's piconet queue as the link's pending job; cancelling a queue frees
// every job in it.
FW_TEST(SlcPoll, RepostsLinkJobsAndCancellingAQueue) {
  diag_test::boot(chip);
  struct Row {
    uint16_t sched_interval, proc_interval;
    int32_t behind;  // clock - instant, ticks
    int32_t moved;   // new instant - old instant
  };
  static const Row rows[] = {
      {20, 0, 100, 120}, {20, 0, 0, 40}, {20, 0, 39, 40}, {20, 0, 40, 80}, {0, 10, 30, 40}, {20, 0, -8, 0},
  };
  static int32_t moved[std::size(rows)];
  static uint32_t queued[std::size(rows)];
  static uint32_t copied, context_ok, pending_ok, in_piconet, freed, emptied;
  ASSERT_TRUE(llm_test::run_on_test_task(chip, [] {
    stop_baseband();
    LLM_LinkRecord* link = LLM_standinAddLink(kOwn, LLM_LINK_ACL, 0x81, 6, 1);
    if (!link) return;
    const uintptr_t me = reinterpret_cast<uintptr_t>(link);
    for (size_t i = 0; i < std::size(rows); ++i) {
      link->lm->sched.poll_interval = rows[i].sched_interval;
      link->lm->proc.poll_interval = rows[i].proc_interval;
      SLC_currentClock = 0x8000;
      const uint32_t instant = (0x8000u - static_cast<uint32_t>(rows[i].behind)) & BT_CLOCK_MASK;
      SLC_DispatchJob* job = new_job(25, instant, 9, me);
      SLC_RepostPoll(job);
      moved[i] = static_cast<int32_t>((job->instant - instant) & BT_CLOCK_MASK);
      queued[i] = job->queued_in == &SYS_DB_piconets[kOwn]->jobs;
      take(job);
      BT_BufFree(SLC_JobBuf(job));
    }
    // A link job from its template.
    uint8_t tmpl[16] = {};
    SLC_DispatchJob t{};
    t.instant = 0x1234;
    t.duration = 6;
    t.priority = 17;
    t.kind = 36;
    std::memcpy(tmpl, &t, sizeof tmpl);
    SLC_PostLinkJob(link, tmpl);
    SLC_DispatchJob* posted = link->lm->pending_job;
    copied = posted && posted->instant == 0x1234 && posted->duration == 6 && posted->priority == 17 && posted->kind == 36;
    context_ok = posted && posted->context == me;
    pending_ok = posted != nullptr;
    in_piconet = posted && posted->queued_in == &link->piconet->jobs;
    // Cancelling the queue takes every job out and frees it.
    SLC_DispatcherPost(new_job(25, 0x9000, 9, me), &link->piconet->jobs);
    const uint32_t free_before = BT_StaticPools[BT_POOL_DISPATCH_JOB].free_count;
    const uint32_t jobs = link->piconet->jobs.count;
    SLC_CancelAllJobs(&link->piconet->jobs);
    freed = BT_StaticPools[BT_POOL_DISPATCH_JOB].free_count - free_before == jobs && jobs >= 2;
    emptied = link->piconet->jobs.count == 0;
    link->lm->pending_job = nullptr;
  }, 50 * kMs));
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(moved[i], rows[i].moved);
    EXPECT_EQ(queued[i], 1u);
  }
  EXPECT_EQ(copied, 1u);
  EXPECT_EQ(context_ok, 1u);
  EXPECT_EQ(pending_ok, 1u);
  EXPECT_EQ(in_piconet, 1u);
  EXPECT_EQ(emptied, 1u);
  EXPECT_EQ(freed, 1u) << "every job of the queue back in the pool";
}

// A presence window job that is not its link's presence job (or has no link) is
// stale: freed with its parameter block, result 0, the link's own job untouched.
FW_TEST(SlcService, AStalePresenceWindowIsFreedWithItsBlock) {
  diag_test::boot(chip);
  static uint32_t result[2], returned[2], kept;
  ASSERT_TRUE(llm_test::run_on_test_task(chip, [] {
    stop_baseband();
    LLM_LinkRecord* link = LLM_standinAddLink(kOwn, LLM_LINK_ACL, 0x81, 6, 1);
    if (!link) return;
    BT_BufPool& pool = BT_StaticPools[BT_POOL_DISPATCH_JOB];
    SLC_DispatchJob* own = new_job(42, 0x5F00, 9, 0);
    link->lm->presence_job = own;
    for (int i = 0; i < 2; ++i) {
      auto* block = reinterpret_cast<LLM_PresenceBlock*>(BT_BufGet(&pool));
      if (!block) return;
      *block = {i == 0 ? link->lm : nullptr, 0x6000, 0x6000 + 20, 80, 10, 18, 1};
      SLC_DispatchJob* job = new_job(42, 0x5F00, 9, reinterpret_cast<uintptr_t>(block));
      const uint32_t before = pool.free_count;
      SLC_currentClock = 0x6004;
      result[i] = SLC_LinkServiceWindow(job);
      returned[i] = pool.free_count - before;
    }
    kept = link->lm->presence_job == own;
  }, 50 * kMs));
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(result[i], 0u);
    EXPECT_EQ(returned[i], 2u) << "the job and its block";
  }
  EXPECT_EQ(kept, 1u);
}
