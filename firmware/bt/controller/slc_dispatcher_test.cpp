// The job dispatcher on a booted firmware: insertion order, refusal of a queued
// record, reclaim under pool pressure, the per-frame dispatch of the piconet and
// generic queues with the late path, and the link-manager notification kinds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bt_buf.h"
#include "bt_dbg.h"
#include "bt_llm.h"
#include "bt_services.h"
#include "diag_test_support.h"
#include "firmware_test.h"
#include "slc_dispatcher.h"
#include "slc_notify.h"
#include "sys_db.h"
#include "sys_util.h"
#include "sys_wake.h"

namespace {

uint32_t fault_count() { return PFAL_DBG_GetFaultRecord() ? PFAL_DBG_GetFaultRecord()->count : 0; }

// Test kind 2 (no poster of its own): its start and late handlers record the
// job's instant tag and answer what the test asks.
constexpr uint8_t kTestKind = 2;
std::vector<std::string> g_started;
uint32_t g_answer = 1;
uint32_t test_start(SLC_DispatchJob* job) {
  g_started.push_back("S" + std::to_string(job->kind_word));
  return g_answer;
}
uint32_t test_late(SLC_DispatchJob* job) {
  g_started.push_back("L" + std::to_string(job->kind_word));
  return g_answer;
}

SLC_DispatchJob* job(uint32_t instant, uint16_t duration, uint16_t priority, uint16_t tag) {
  SLC_DispatchJob* j = nullptr;
  SLC_GetDispatchBuffer(&j);
  if (!j) return nullptr;
  j->instant = instant;
  j->duration = duration;
  j->priority = priority;
  j->kind = kTestKind;
  j->kind_word = tag;
  return j;
}

std::vector<uint16_t> tags(const BT_BufQueue& q) {
  std::vector<uint16_t> out;
  for (uint8_t* b = q.head; b && out.size() < 40; b = BT_BufHeader(b)->next) out.push_back(SLC_Job(b)->kind_word);
  return out;
}

void setup() {
  LLM_serverInit();
  SLC_DispatcherInit();
  SLC_dispatcher.current_piconet = SYS_DB_piconets[3];
  SLC_JobStartTable[kTestKind] = test_start;
  SLC_JobLateTable[kTestKind] = test_late;
}

struct Post {
  uint32_t instant;
  uint16_t duration, priority;
};
struct OrderCase {
  const char* what;
  std::vector<Post> posts;  // tagged 1, 2, ... in post order
  std::vector<uint16_t> order;
};

}  // namespace

FW_TEST(SlcDispatcher, InsertionOrdersByInstantThenPriorityAcrossTheWrap) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  static const std::vector<OrderCase> cases = {
      {"equal instant and priority keep post order", {{100, 4, 5}, {100, 4, 5}, {100, 4, 5}}, {1, 2, 3}},
      {"a higher priority overlapping goes first even when later", {{100, 8, 5}, {104, 4, 6}}, {2, 1}},
      {"a lower priority overlapping waits behind", {{100, 8, 6}, {104, 4, 5}}, {1, 2}},
      {"a job ending at the next start stays in front", {{108, 4, 5}, {100, 8, 1}}, {2, 1}},
      {"disjoint jobs by instant whatever the priority", {{200, 4, 9}, {100, 4, 1}}, {2, 1}},
      {"instants across the 28-bit wrap", {{0x0000002, 2, 5}, {0xFFFFFFE, 2, 5}}, {2, 1}},
      {"the protected bit is not priority", {{100, 8, 0x8005}, {104, 4, 6}}, {2, 1}},
  };
  static std::vector<std::vector<uint16_t>> got;
  static uint32_t faults;
  host.component([] {
    setup();
    for (const OrderCase& c : cases) {
      BT_BufQueue q{};
      uint16_t tag = 1;
      for (const Post& p : c.posts) SLC_DispatcherPost(job(p.instant, p.duration, p.priority, tag++), &q);
      got.push_back(tags(q));
      for (SLC_DispatchJob* j = SLC_Job(q.head); j; j = SLC_Job(BT_BufHeader(SLC_JobBuf(j))->next)) SLC_CancelJob(j);
      SLC_DispatcherPurge(&q);
    }
    faults = fault_count();
  });
  ASSERT_EQ(got.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(got[i], cases[i].order) << cases[i].what;
  EXPECT_EQ(faults, 0u);
  EXPECT_EQ(BT_StaticPools[BT_POOL_DISPATCH_JOB].free_count, 28);
}

// A job's parameter buffer goes back to its pool when the job's parameters are
// freed, and the job keeps no reference to it.
FW_TEST(SlcDispatcher, FreeingAJobsParametersReturnsTheirBuffer) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  static uint32_t taken, freed, again;
  static uintptr_t context;
  host.component([] {
    setup();
    BT_BufPool& pool = BT_StaticPools[BT_POOL_RECORD_SMALL];
    SLC_DispatchJob* x = job(100, 4, 5, 1);
    if (!x) return;
    x->context = reinterpret_cast<uintptr_t>(BT_BufGet(&pool));
    taken = pool.free_count;
    SLC_JobFreeParams(x);
    freed = pool.free_count;
    context = x->context;
    SLC_JobFreeParams(x);  // nothing left to free
    again = pool.free_count;
    BT_BufFree(SLC_JobBuf(x));
  });
  EXPECT_EQ(freed, taken + 1);
  EXPECT_EQ(context, 0u);
  EXPECT_EQ(again, freed);
}

// Periodic timing: an anchor at or before the clock moves on by whole intervals
// until it lies after it (across the clock's wrap), one after the clock stays, and
// an interval of 0 cannot move it (a fault). A test job behind the clock (rounded
// down to a frame) steps on by 4 ticks per period until it is at or after it, and
// takes the kind, priority 0, a frame-aligned instant and 4 ticks.
FW_TEST(SlcDispatcher, PeriodicTimingAndTestJobRetiming) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  struct Advance {
    uint32_t anchor;
    uint16_t interval, offset;
    uint32_t clock, want_anchor;
    uint32_t faults;
  };
  static const Advance kAdvance[] = {{100, 10, 3, 150, 160, 0}, {100, 10, 3, 90, 100, 0},
                                     {100, 1, 2, 150, 151, 0},  {100, 0, 2, 150, 100, 1},
                                     {0x0FFFFFF0, 0x20, 0, 0x10, 0x30, 0}};
  struct Retime {
    uint32_t instant, clock;
    uint8_t period;
    uint32_t want;
  };
  static const Retime kRetime[] = {{100, 130, 4, 132}, {100, 90, 4, 100}, {101, 200, 0, 100}, {100, 128, 2, 132}};
  static std::vector<std::vector<uint32_t>> advanced, retimed;
  host.component([] {
    setup();
    for (const Advance& a : kAdvance) {
      SLC_PeriodicTiming t{};
      SLC_SetClockInstant(&t, a.anchor, a.interval, a.offset);
      const uint32_t f0 = fault_count();
      SLC_AdvanceClockInstant(&t, a.clock);
      advanced.push_back({t.anchor, t.next, fault_count() - f0});
    }
    for (const Retime& r : kRetime) {
      SLC_DispatchJob* x = job(r.instant, 9, 7, 1);
      if (!x) return;
      SLC_JobRetimePeriodic(x, r.clock, 5, r.period);
      retimed.push_back({x->instant, x->kind, x->priority, x->duration});
      BT_BufFree(SLC_JobBuf(x));
    }
  });
  ASSERT_EQ(advanced.size(), std::size(kAdvance));
  for (size_t i = 0; i < advanced.size(); ++i) {
    const Advance& a = kAdvance[i];
    EXPECT_EQ(advanced[i], (std::vector<uint32_t>{a.want_anchor, (a.want_anchor + a.offset) & 0x0FFFFFFF, a.faults}))
        << i;
  }
  ASSERT_EQ(retimed.size(), std::size(kRetime));
  for (size_t i = 0; i < retimed.size(); ++i) EXPECT_EQ(retimed[i], (std::vector<uint32_t>{kRetime[i].want, 5, 0, 4})) << i;
}

FW_TEST(SlcDispatcher, AQueuedRecordIsRefusedWhereverItIsPostedAgain) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  static std::vector<uint16_t> first, second;
  static uint32_t faults_same, faults_other, count_first, count_second;
  static bool null_refused;
  host.component([] {
    setup();
    BT_BufQueue a{}, b{};
    SLC_DispatchJob* x = job(100, 4, 5, 1);
    SLC_DispatcherPost(x, &a);
    SLC_DispatcherPost(job(200, 4, 5, 2), &a);
    SLC_DispatcherPost(x, &a);  // its own place
    faults_same = fault_count();
    x->instant = 300;            // a new place in the same queue
    SLC_DispatcherPost(x, &a);
    SLC_DispatcherPost(x, &b);  // another queue
    faults_other = fault_count();
    x->instant = 100;
    first = tags(a), second = tags(b);
    count_first = a.count, count_second = b.count;
    uint32_t before = fault_count();
    SLC_DispatcherPost(nullptr, &a);
    null_refused = fault_count() == before + 1 && a.count == 2;
    // Once it has left its queue the same record may be posted again.
    SLC_DispatcherPurge(&a);
    BT_BufQueueGet(&a);
    SLC_DispatcherPost(x, &b);
    second = tags(b);
  });
  EXPECT_EQ(faults_same, 1u);
  EXPECT_EQ(faults_other, 3u);
  EXPECT_EQ(first, (std::vector<uint16_t>{1, 2}));
  EXPECT_EQ(count_first, 2u);
  EXPECT_EQ(count_second, 0u);
  EXPECT_TRUE(null_refused);
  EXPECT_EQ(second, (std::vector<uint16_t>{1}));
  EXPECT_EQ(std::string(PFAL_DBG_GetFaultRecord()->first_file), "SLC_dispatcher");
}

FW_TEST(SlcDispatcher, ReclaimFreesOnlyCancelledJobsUnderPoolPressure) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  static bool with_cancelled, without, faulted;
  static uint8_t reclaimed, kept;
  host.component([] {
    setup();
    // 28 jobs: generic queue and two piconet queues; cancel one in a piconet queue.
    std::vector<SLC_DispatchJob*> all;
    for (uint32_t i = 0; i < 28; ++i) {
      SLC_DispatchJob* j = job(100 + 8 * i, 4, 1, static_cast<uint16_t>(i));
      all.push_back(j);
      BT_BufQueue* q = i < 10 ? &SLC_dispatcher.generic : &SYS_DB_piconets[i % 2 ? 1 : 3]->jobs;
      SLC_DispatcherPost(j, q);
    }
    SLC_CancelJob(all[15]);
    SLC_DispatchJob* extra = nullptr;
    SLC_GetDispatchBuffer(&extra);
    with_cancelled = extra != nullptr && fault_count() == 0;
    extra->kind = kTestKind;
    SLC_DispatcherPost(extra, &SLC_dispatcher.generic);
    SLC_DispatchJob* none = reinterpret_cast<SLC_DispatchJob*>(1);
    SLC_GetDispatchBuffer(&none);
    without = none == nullptr;
    faulted = fault_count() == 1;
    SLC_CancelJob(all[0]);
    SLC_CancelJob(all[20]);
    SLC_CancelJob(all[21]);
    reclaimed = SLC_DispatcherReclaim(2);  // the generic queue's one, then piconet 1's
    kept = SYS_DB_piconets[3]->jobs.count;
  });
  EXPECT_TRUE(with_cancelled);
  EXPECT_TRUE(without);
  EXPECT_TRUE(faulted);
  EXPECT_EQ(reclaimed, 2);
  EXPECT_EQ(kept, 9);  // the total was reached before piconet 3's cancelled job
}

FW_TEST(SlcDispatcher, PiconetDispatchFreesCancelledStartsOnTimeOrLateAndSeesProtectedJobs) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  static std::vector<std::string> pass1, pass2, pass3;
  static uint32_t r1, r2, slots1, near1, matched2, free_before, free_after;
  static std::vector<uint16_t> left;
  host.component([] {
    setup();
    BT_BufQueue* q = &SYS_DB_piconets[3]->jobs;
    free_before = BT_StaticPools[BT_POOL_DISPATCH_JOB].free_count;
    SLC_DispatchJob* cancelled = job(96, 4, 5, 1);
    SLC_DispatcherPost(cancelled, q);
    SLC_DispatcherPost(job(97, 2, 1, 2), q);
    SLC_DispatcherPost(job(100, 2, 1, 3), q);
    SLC_DispatcherPost(job(116, 4, 0x8020, 4), q);  // protected, 8 slots after the clock
    SLC_CancelJob(cancelled);
    SLC_currentClock = 100;
    g_answer = 0;  // nothing starts: every due job is tried, the protected one waits
    r1 = SLC_DispatchPiconetQueue();
    pass1 = g_started, slots1 = SLC_dispatcher.slots_to_protected, near1 = SLC_dispatcher.protected_near;
    free_after = BT_StaticPools[BT_POOL_DISPATCH_JOB].free_count;
    g_started.clear();
    // The default late path: a late job that would overrun the head is retimed to
    // the clock and queued behind it; one that fits starts at once.
    SLC_JobLateTable[kTestKind] = SLC_JobStartLate;
    g_answer = 1;
    SLC_DispatcherPost(job(90, 40, 1, 5), q);
    SLC_DispatcherPost(job(91, 2, 1, 6), q);
    SLC_currentClock = 110;
    r2 = SLC_DispatchPiconetQueue();
    pass2 = g_started, matched2 = SLC_dispatcher.job_matched;
    left = tags(*q);
    g_started.clear();
    SLC_currentClock = 116;
    SLC_DispatchPiconetQueue();
    pass3 = g_started;
  });
  EXPECT_EQ(r1, 0u);
  EXPECT_EQ(pass1, (std::vector<std::string>{"L2", "S3"}));
  EXPECT_EQ(slots1, 8u);
  EXPECT_EQ(near1, 1u);
  EXPECT_EQ(free_after, free_before - 3);  // the cancelled head went back to the pool
  EXPECT_EQ(r2, 1u);
  EXPECT_EQ(pass2, (std::vector<std::string>{"S6"}));
  EXPECT_EQ(matched2, 1u);
  EXPECT_EQ(left, (std::vector<uint16_t>{4, 5}));
  EXPECT_EQ(pass3, (std::vector<std::string>{"S4"}));
}

FW_TEST(SlcDispatcher, GenericDispatchWaitsForTheRoundRobinAndStopsOnAJobLeftAtTheHead) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  static std::vector<std::string> below, at3;
  static uint32_t r_below, r_at3;
  static uint32_t generic_clock;
  host.component([] {
    setup();
    SYS_DB_piconets[3]->offset = {0x10, 0};
    SLC_DispatcherPost(job(0x40, 4, 1, 1), &SLC_dispatcher.generic);
    SLC_currentClock = 0x53;  // generic clock (0x53 - 0x10) rounded down to 4: 0x40
    g_answer = 0;
    SLC_dispatcher.rr_wraps = 2;
    r_below = SLC_DispatchGenericQueue();
    below = g_started;
    generic_clock = SLC_dispatcher.generic_clock;
    SLC_dispatcher.rr_wraps = 3;
    r_at3 = SLC_DispatchGenericQueue();  // its handler leaves it at the head
    at3 = g_started;
  });
  EXPECT_EQ(r_below, 0u);
  EXPECT_TRUE(below.empty());
  EXPECT_EQ(generic_clock, 0x40u);
  EXPECT_EQ(r_at3, 0u);
  EXPECT_EQ(at3, (std::vector<std::string>{"S1"}));
}

FW_TEST(SlcDispatcher, NotificationKindsReachTheLinkManagerOnQueue9) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  static uint32_t free_before, free_after;
  host.component([] {
    setup();
    LLM_LinkRecord* link = LLM_standinAddLink(3, LLM_LINK_ACL, 129, 5, 1);
    free_before = BT_StaticPools[BT_POOL_DISPATCH_JOB].free_count;
    SLC_DispatchJob* a = job(200, 0, 1, 0);
    a->kind = 38;
    a->context = 0x1234;
    SLC_DispatchJob* b = job(200, 0, 1, 0);
    b->kind = 24;
    b->context = 5 | 7 << 8;  // link-table entry 5, value 7
    SLC_DispatcherPost(a, &SYS_DB_piconets[3]->jobs);
    SLC_DispatcherPost(b, &SYS_DB_piconets[3]->jobs);
    SLC_currentClock = 200;
    SLC_DispatchPiconetQueue();
    free_after = BT_StaticPools[BT_POOL_DISPATCH_JOB].free_count;
    (void)link;
  });
  chip.run_for(5 * 19200);
  EXPECT_EQ(free_after, free_before);
  ASSERT_EQ(llm_standin.notification_count, 2u);
  EXPECT_EQ(llm_standin.notifications[0].code, 128);
  EXPECT_EQ(llm_standin.notifications[0].word, 0x1234u);
  EXPECT_EQ(llm_standin.notifications[1].code, 133);
  EXPECT_EQ(llm_standin.notifications[1].word, reinterpret_cast<uintptr_t>(LLM_linkTable[5].record));
  EXPECT_EQ(llm_standin.notifications[1].value, 7);
}

FW_TEST(SlcDispatcher, LinkManagerPostMarksThePostAndWakesASleepingController) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  static uint32_t posted, handled_before, count, armed_before;
  host.component([] {
    setup();
    g_started.clear();
    g_answer = 1;
    armed_before = LLM_serverStats.wake_armed;
    SLC_sleepState = 2;  // asleep
    handled_before = pfal_sys_wake_handled;
    uint32_t now = SYS_DB_GetPiconetClock(SYS_DB_piconets[3]);
    LLM_postToDispatcher(job((now + 500) & 0x0FFFFFFC, 4, 1, 1), &SYS_DB_piconets[3]->jobs);
    posted = SLC_postedFlag;
    count = SYS_DB_piconets[3]->jobs.count;
  });
  chip.run_for(2 * 19200);
  EXPECT_EQ(posted, 1u);
  EXPECT_EQ(count, 1u);
  EXPECT_GE(pfal_sys_wake_handled, handled_before + 1);  // the wake road ran
  // The radio woke, found the job 500 ticks ahead, slept with the wake-ahead
  // timer armed for it and started it at its instant.
  EXPECT_GE(LLM_serverStats.wake_armed, armed_before + 1);
  EXPECT_EQ(g_started, (std::vector<std::string>{"S1"}));
}
