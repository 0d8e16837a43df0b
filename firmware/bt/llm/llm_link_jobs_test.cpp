// The link-level job requests: each job's kind, start, duration, priority,
// parameter and queue as posted; the presence windows; and the scheduler
// starting an inquiry, a page, a role switch and a detach on the own piconet for
// the baseband, with remote devices on the simulated air.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "bt_hci_fixture.h"
#include "firmware_test.h"
#include "llm_hci_cmd.h"
#include "llm_jobs.h"
#include "llm_air_test_support.h"
#include "llm_le.h"
#include "llm_link_jobs.h"
#include "llm_lmp_test_support.h"
#include "llm_pending.h"
#include "llm_test_support.h"
#include "llm_test_task.h"
#include "peer_bt_device.h"
#include "peer_bt_lmp.h"
#include "slc_dispatcher.h"
#include "sys_db.h"

using namespace lmp_test;

namespace {
constexpr uint64_t kMs = llm_test::kMs;

// The last job of a queue (the one just posted, when it starts last).
SLC_DispatchJob* newest(BT_BufQueue* q, uint8_t kind) {
  SLC_DispatchJob* found = nullptr;
  for (uint8_t* b = q->head; b; b = BT_BufHeader(b)->next)
    if (SLC_Job(b)->kind == kind) found = SLC_Job(b);
  return found;
}
}  // namespace

FW_TEST(LlmLinkJobs, EachRequestPostsItsKindStartDurationPriorityAndQueue) {
  auto host = llm_test::boot(chip);
  llm_test::on_task(host, [] {
    LLM_LmRecord* master = make_link(true, 1);
    LLM_LmRecord* slave = make_link(false, 2);
    ASSERT_TRUE(master && slave);
    SYS_DB_piconets[3]->offset.clock = 0;
    BT_BufQueue* own = LLM_ownQueue();
    BT_BufQueue* theirs = LLM_linkQueue(slave->link);
    ASSERT_NE(own, theirs);
    const uint32_t local = LLM_alignInstant(LLM_localClock());
    const uint32_t slave_clock = LLM_alignInstant(LLM_linkClock(slave->link));
    const uintptr_t m = reinterpret_cast<uintptr_t>(master->link), sl = reinterpret_cast<uintptr_t>(slave->link);
    LLM_HoldParams hold = {0x1000, 200};
    struct Row {
      const char* what;
      std::function<void()> request;
      uint8_t kind;
      BT_BufQueue* queue;
      uint32_t start;  // within 8 ticks (the clock runs while the table runs)
      uint16_t duration, priority;
      uintptr_t param;
    };
    const Row rows[] = {
        {"inquiry", [] { LLM_startInquiryJob(); }, LLM_JOB_INQUIRY, own, local, 4, 8, 0},
        {"page with the default page timeout", [&] { LLM_startPageJob(master->link, 0x8123); }, LLM_JOB_PAGE, own, local,
         4, 8, 0x2000},
        {"page with the host's page timeout", [&] {
           LLM_hciSettings.page_timeout = 0x0800;
           LLM_startPageJob(master->link, 0x8123);
           LLM_hciSettings.page_timeout = 0;
         }, LLM_JOB_PAGE, own, local, 4, 8, 0x0800},
        {"page completion on the link's piconet", [&] { LLM_postPageCompleteJob(slave->link); },
         LLM_JOB_PAGE_COMPLETE, theirs, slave_clock + 24, 4, 60, sl},
        {"hold at the hold instant", [&] { LLM_postHoldJob(master->link, &hold); }, LLM_JOB_HOLD, own, 0x2000, 4, 40, m},
        {"role switch at the instant", [&] { LLM_postRoleSwitchJob(slave->link, 0x3000); }, LLM_JOB_ROLE_SWITCH,
         theirs, 0x6000, 64, 0x801E, sl},
        {"polling burst with the caller's priority", [&] { LLM_postPollBurstJob(master->link, 9); },
         LLM_JOB_POLL_BURST, own, local, 4, 9, m},
        {"channel-map instant", [&] { LLM_postChannelMapInstantJob(slave->link); }, LLM_JOB_CHANNEL_MAP, theirs,
         slave_clock, 0, 0x803C, sl},
        {"sniff exit", [&] { LLM_postSniffExitJob(slave->link); }, LLM_JOB_SNIFF_EXIT, theirs, slave_clock + 4, 0, 15,
         sl},
        {"detach on the own piconet", [&] { LLM_postDetachJob(master->link); }, LLM_JOB_DETACH, own, local + 24, 0,
         50, m},
    };
    for (const Row& r : rows) {
      SCOPED_TRACE(r.what);
      r.request();
      SLC_DispatchJob* job = newest(r.queue, r.kind);
      ASSERT_NE(job, nullptr);
      EXPECT_EQ(job->instant & 3, 0u);
      EXPECT_LE((job->instant - r.start) & 0x0FFFFFFF, 8u) << std::hex << job->instant << " " << r.start;
      EXPECT_EQ(job->duration, r.duration);
      EXPECT_EQ(job->priority, r.priority);
      EXPECT_EQ(job->context, r.param);
    }
    // What the requests left in their records.
    EXPECT_EQ(LLM_pageRec.requested_offset, 0x8123);
    EXPECT_EQ(LLM_pageRec.job, nullptr) << "the page completion withdrew the page";
    EXPECT_EQ(master->anchor, 0x2000u + 400u);
    EXPECT_EQ(master->link->interval, 200);
    EXPECT_EQ(LLM_roleSwitchRec.piconet, slave->link->piconet) << "a slave piconet is kept";
    EXPECT_EQ(slave->proc.mode, 4);
    EXPECT_EQ(slave->unsniff, 1);
    EXPECT_EQ(master->link->state, LLM_LINK_STATE_REFUSED);
    EXPECT_EQ(master->pending_job, nullptr) << "the detach withdrew the hold";
    EXPECT_NE(slave->link->flag_word & 0x20, 0) << "connected links give way to the inquiry";
    // A detach of a link already idle posts nothing.
    const uint8_t queued = own->count;
    LLM_postDetachJob(master->link);  // state 42: still detaching, posts again
    master->link->state = 0;
    const uint8_t after = own->count;
    LLM_postDetachJob(master->link);
    EXPECT_EQ(own->count, after);
    EXPECT_EQ(after, queued + 1);
  });
}

FW_TEST(LlmLinkJobs, PresenceWindowsFollowTheSlavesSupervisionAndTheSniffPolicy) {
  auto host = llm_test::boot(chip);
  llm_test::on_task(host, [] {
    LLM_LmRecord* slave = make_link(false, 2);
    ASSERT_NE(slave, nullptr);
    SYS_DB_piconets[slave->link->piconet->link_index]->links[0] = slave;
    // Supervision 0x7D00 (>= 3000): interval 960, window twice the poll interval.
    slave->proc.supervision_timeout = 0x7D00;
    slave->proc.poll_interval = 40;
    LLM_rearmSlavePresence();
    ASSERT_NE(slave->presence_job, nullptr);
    EXPECT_EQ(slave->presence_job->kind, LLM_JOB_PRESENCE);
    auto* block = reinterpret_cast<const LLM_PresenceBlock*>(slave->presence_job->context);
    EXPECT_EQ(block->interval, 960);
    EXPECT_EQ(block->window, 80);
    EXPECT_EQ(block->extra, 8);
    EXPECT_EQ(block->flag, 1);
    EXPECT_EQ(block->end, (block->start + 160) & 0x0FFFFFFF);
    SLC_DispatchJob* first = slave->presence_job;
    LLM_rearmSlavePresence();  // it has one: nothing new
    EXPECT_EQ(slave->presence_job, first);
    // 2000 slots: (2000 >> 3) - 40 = 210.
    LLM_cancelSlavePresence();
    EXPECT_EQ(slave->presence_job, nullptr);
    EXPECT_EQ(first->kind, 0);
    slave->proc.supervision_timeout = 2000;
    LLM_rearmSlavePresence();
    ASSERT_NE(slave->presence_job, nullptr);
    EXPECT_EQ(reinterpret_cast<const LLM_PresenceBlock*>(slave->presence_job->context)->interval, 210);

    // Sniff presence replaces it when the link asks for it, and starts procedure 42 once.
    const uint32_t procedures = llm_pending_calls_seen.procedures_started;
    slave->link->request_word = 0x102;
    LLM_armSniffPresence(slave);
    ASSERT_NE(slave->presence_job, nullptr);
    EXPECT_EQ(slave->presence_job->kind, LLM_JOB_SNIFF_PRESENCE);
    block = reinterpret_cast<const LLM_PresenceBlock*>(slave->presence_job->context);
    EXPECT_EQ(block->interval, 80);
    EXPECT_EQ(block->window, 78);
    EXPECT_EQ(block->extra, 18);
    EXPECT_EQ(llm_pending_calls_seen.procedures_started, procedures + 1);
    EXPECT_EQ(llm_pending_calls_seen.last_procedure, 42);
    LLM_armSniffPresence(slave);  // kind 42 already: nothing
    EXPECT_EQ(llm_pending_calls_seen.procedures_started, procedures + 1);
    LLM_cancelSniffPresence(slave);
    EXPECT_EQ(slave->presence_job, nullptr);
  });
}

FW_TEST(LlmLinkJobs, TheSchedulerStartsAnInquiryOnTheOwnPiconet) {
  bt_test::Bt bt(chip);
  llm_air::JobTap tap({LLM_JOB_INQUIRY});
  EXPECT_TRUE(llm_test::run_on_test_task(chip, [] { LLM_startInquiryJob(); }, 100 * kMs));
  chip.run_until([] { return !llm_air::JobTap::of(LLM_JOB_INQUIRY).empty(); }, 500 * kMs);
  bool seen = false;
  for (const auto& j : llm_air::JobTap::of(LLM_JOB_INQUIRY)) {
    seen = true;
    EXPECT_EQ(j.queue, 3);
    EXPECT_EQ(j.priority, 8);
    EXPECT_EQ(j.duration, 4);
  }
  EXPECT_TRUE(seen);
  // The inquiry runs for its length (1.28 s) on the baseband, then ends.
  chip.run_until([] { return LLM_inquiryRec.job == nullptr; }, 2000 * kMs);
  EXPECT_EQ(LLM_inquiryRec.job, nullptr) << "the slot is cleared when the job ends";
}

namespace {
const uint8_t kScanner[6] = {0x56, 0x34, 0x12, 0x9A, 0x78, 0xBC};
const uint8_t kPager[6] = {0x21, 0x43, 0x65, 0x87, 0xA9, 0xCB};
}  // namespace

// The baseband answers a page once the device scans (100 ms after the page's
// start), runs a role switch the device never takes up, and answers a detach and
// an incoming page with notifications that reach the message table.
FW_TEST(LlmLinkJobs, TheBasebandAnswersPageDetachAndRoleSwitch) {
  bt_test::Bt bt(chip);
  llm_air::JobTap tap({LLM_JOB_ROLE_SWITCH});
  // It starts scanning at a chosen instant and scans continuously from then: the
  // test times the answer from that instant, not from a window.
  sim::BtPeerDevice::Config scanner_cfg = llm_air::page_scanner(chip, kScanner);
  scanner_cfg.page_scan_window = scanner_cfg.page_scan_interval;
  sim::BtPeerDevice scanner(chip.bt_baseband(), chip.clock(), scanner_cfg);
  scanner.answer_lmp_with(llm_air::accepting_remote());
  static LLM_LmRecord* conn;
  static uint32_t before;
  EXPECT_TRUE(llm_test::run_on_test_task(
      chip,
      [] {
        conn = make_link(true, 1);
        std::memcpy(conn->link->peer_addr, kScanner, 6);
        before = llm_standin.notification_count;
        LLM_startPageJob(conn->link, 0);
      },
      100 * kMs));
  ASSERT_NE(conn, nullptr);
  auto codes = [] {
    std::vector<SLC_Notification> out;
    for (uint32_t i = before; i < llm_standin.notification_count && i < 32; ++i) {
      const uint8_t code = llm_standin.notifications[i].code;
      if (code == 0x81 || code == 0x82 || code == 0x83 || code == 0x88) out.push_back(llm_standin.notifications[i]);
    }
    return out;
  };
  const uint64_t asked = chip.clock().counter();
  chip.run_for(100 * kMs);
  EXPECT_TRUE(codes().empty()) << "nobody scans yet";
  scanner.start_page_scan();
  chip.run_until([&] { return !codes().empty(); }, 1000 * kMs);
  ASSERT_EQ(codes().size(), 1u);
  EXPECT_EQ(codes()[0].code, 0x81);
  EXPECT_EQ(codes()[0].value, 1);
  EXPECT_EQ(codes()[0].word, reinterpret_cast<uintptr_t>(conn->link));
  EXPECT_GE(chip.clock().counter() - asked, 95 * kMs);  // the device scans from 100 ms on
  EXPECT_TRUE(scanner.connected());
  EXPECT_EQ(LLM_pageRec.job, nullptr);

  // The role switch's end goes to the procedure engine (its tests follow the switch).
  EXPECT_TRUE(llm_test::run_on_test_task(chip, [] { LLM_postRoleSwitchJob(conn->link, (LLM_localClock() / 2) + 40); },
                                         100 * kMs));
  auto started_kind = [](uint8_t kind) { return !llm_air::JobTap::of(kind).empty(); };
  chip.run_until([&] { return started_kind(LLM_JOB_ROLE_SWITCH); }, 1000 * kMs);
  EXPECT_TRUE(started_kind(LLM_JOB_ROLE_SWITCH));
  chip.run_for(100 * kMs);  // past the switch deadline: the link stays the chip's
  EXPECT_TRUE(llm_test::run_on_test_task(chip, [] { LLM_postDetachJob(conn->link); }, 100 * kMs));
  chip.run_until([&] { return codes().size() >= 2; }, 1000 * kMs);
  ASSERT_EQ(codes().size(), 2u);
  EXPECT_EQ(codes()[1].code, 0x83);
  EXPECT_EQ(codes()[1].word, reinterpret_cast<uintptr_t>(conn->link));
  // An incoming page answered by the page scan reaches the connection manager with
  // the link the scan set up.
  EXPECT_EQ(bt_test::exchange(bt, {0x1A, 0x0C, 1, 0x02})[0], bt_test::cc(0x0C1A, {0}));
  sim::BtPeerDevice pager(chip.bt_baseband(), chip.clock(), llm_air::pager(kPager));
  llm_air::page_chip(pager, chip);
  chip.run_until([&] { return codes().size() >= 3; }, 3000 * kMs);
  ASSERT_EQ(codes().size(), 3u);
  EXPECT_EQ(codes()[2].code, 0x82);
  static LLM_LinkRecord* paged;
  paged = nullptr;
  EXPECT_TRUE(llm_test::run_on_test_task(chip, [] {
    for (const LLM_LinkTableEntry& e : LLM_linkTable)
      if (e.record && e.record->piconet && e.record->piconet->role && std::memcmp(e.record->peer_addr, kPager, 6) == 0)
        paged = e.record;
  }, 100 * kMs));
  ASSERT_NE(paged, nullptr);
  EXPECT_EQ(codes()[2].word, reinterpret_cast<uintptr_t>(paged));
  EXPECT_TRUE(pager.connected());
}

// LLM event 9: a connection whose subrate record is marked for evaluation gets its
// subrate job and loses the mark, with the log line for a BR/EDR link; an unmarked
// one gets nothing.
FW_TEST(LlmLinkJobs, EventNinePostsTheSubrateJobOfEachMarkedConnection) {
  auto host = llm_test::boot(chip);
  host.connect();
  host.enable_messages(0x1f);
  static bool marked_job, mark_cleared, unmarked_none;
  llm_test::on_task(host, [] {
    LLM_LmRecord* a = make_link(false, 2);
    LLM_LmRecord* b = make_link(false, 3);
    ASSERT_TRUE(a && b);
    LLM_SubrateRecord* sa = reinterpret_cast<LLM_SubrateRecord*>(LLM_connDbAllocZeroed(sizeof(LLM_SubrateRecord)));
    LLM_SubrateRecord* sb = reinterpret_cast<LLM_SubrateRecord*>(LLM_connDbAllocZeroed(sizeof(LLM_SubrateRecord)));
    ASSERT_TRUE(sa && sb);
    a->subrate = sa;
    b->subrate = sb;
    sa->evaluate = 1;
    LLM_serverHandleEvent(9);
    marked_job = sa->job && sa->job == newest(LLM_linkQueue(a->link), LLM_JOB_SUBRATE);
    mark_cleared = sa->evaluate == 0;
    unmarked_none = sb->job == nullptr && newest(LLM_linkQueue(b->link), LLM_JOB_SUBRATE) == nullptr;
    LLM_withdrawSubrateJob(a);
    a->subrate = b->subrate = nullptr;
    BT_BufFree(reinterpret_cast<uint8_t*>(sa));
    BT_BufFree(reinterpret_cast<uint8_t*>(sb));
  });
  EXPECT_TRUE(marked_job);
  EXPECT_TRUE(mark_cleared);
  EXPECT_TRUE(unmarked_none);
  host.pump();
  EXPECT_EQ(std::count_if(host.decoder.messages.begin(), host.decoder.messages.end(),
                          [](const sim::DiagMessage& m) { return m.text == "LLM_ProcE_LLM_EVAL_CONN_SUBRATE"; }),
            1);
}

FW_TEST(LlmLinkJobs, SubrateJobLeAnchorAntLinkAndTestChannel) {
  auto host = llm_test::boot(chip);
  llm_test::on_task(host, [] {
    LLM_LmRecord* slave = make_link(false, 2);
    ASSERT_NE(slave, nullptr);
    BT_BufQueue* theirs = LLM_linkQueue(slave->link);
    // No sub-record, or one whose mode word is 1: no job.
    LLM_postSubrateJob(slave->link);
    EXPECT_EQ(newest(theirs, LLM_JOB_SUBRATE), nullptr);
    auto* sub = reinterpret_cast<LLM_SubrateRecord*>(LLM_connDbAllocZeroed(sizeof(LLM_SubrateRecord)));
    ASSERT_NE(sub, nullptr);
    slave->subrate = sub;
    sub->mode = 1;
    LLM_postSubrateJob(slave->link);
    EXPECT_EQ(newest(theirs, LLM_JOB_SUBRATE), nullptr);
    sub->mode = 0;
    LLM_postSubrateJob(slave->link);
    SLC_DispatchJob* job = newest(theirs, LLM_JOB_SUBRATE);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(sub->job, job);
    EXPECT_EQ(job->priority, 16);
    EXPECT_EQ(job->duration, 0);
    EXPECT_EQ(job->context, reinterpret_cast<uintptr_t>(slave->link));
    const uint8_t queued = theirs->count;
    LLM_postSubrateJob(slave->link);  // the slot is busy
    EXPECT_EQ(theirs->count, queued);
    LLM_postDetachJob(slave->link);  // the detach withdraws it
    EXPECT_EQ(sub->job, nullptr);
    EXPECT_EQ(job->kind, 0) << "withdrawn, freed by the scheduler later";
    slave->subrate = nullptr;
    BT_BufFree(reinterpret_cast<uint8_t*>(sub));

    // An LE link's anchor lies on the grid of its interval and chosen offset, ahead of the clock.
    LLM_LmRecord* le = make_link(true, 3);
    ASSERT_NE(le, nullptr);
    le->link->interval = 24;
    LLM_computeLeAnchor(le->link);
    EXPECT_EQ(le->proc.le_interval, 24);
    EXPECT_EQ(le->proc.le_offset, LLM_LE_chooseOffset(24));
    const uint32_t clock = LLM_localClock();
    const uint32_t flip = clock & (1u << 27);
    const uint32_t ahead = (le->anchor - clock) & LLM_CLOCK_MASK;
    EXPECT_GT(ahead, 0u);
    EXPECT_LE(ahead, 48u + 8u);
    EXPECT_EQ(((le->anchor ^ flip) & LLM_CLOCK_MASK) % 48, 2u * le->proc.le_offset);

    // An ANT link: its own slave piconet, link-table kind 4, the advertising address.
    const uint32_t free_slots = LLM_indexSetFreeCount(&LLM_piconetSlots);
    LLM_LinkRecord* ant = LLM_connDbAllocAntLink();
    ASSERT_NE(ant, nullptr);
    ASSERT_NE(ant->piconet, nullptr);
    EXPECT_EQ(ant->piconet->role, 1);
    EXPECT_EQ(LLM_indexSetFreeCount(&LLM_piconetSlots), free_slots - 1);
    EXPECT_EQ(LLM_linkTable[ant->link_index].kind, LLM_LINK_ANT);
    ASSERT_NE(ant->lm, nullptr);
    EXPECT_EQ(ant->lm->link, ant);
    EXPECT_EQ(0, std::memcmp(ant->peer_addr, LLM_LE_advSetAddress(), 6));
    // With every piconet slot taken nothing is made and nothing stays taken.
    while (LLM_indexSetFreeCount(&LLM_piconetSlots)) (void)LLM_indexSetTakeFirst(&LLM_piconetSlots);
    const uint32_t free_links = LLM_indexSetFreeCount(&LLM_linkIndexes);
    EXPECT_EQ(LLM_connDbAllocAntLink(), nullptr);
    EXPECT_EQ(LLM_indexSetFreeCount(&LLM_linkIndexes), free_links);

    LLM_setTestModeChannel(39);
    EXPECT_EQ(bt_standin_calls.test_mode_channel, 39);
  });
}
