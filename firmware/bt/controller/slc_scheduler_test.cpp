// The frame engine on the simulated baseband, in virtual time: bring-up after a
// reset, sleep with nothing to do, idle-frame sleep planning, a job across a
// sleep, three master links with every transmission refused (service order,
// state traces, skip traces, the SCO/eSCO counters and their report).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bt_config.h"
#include "bt_core.h"
#include "bt_hci_fixture.h"
#include "bt_trace.h"
#include "bt_llm.h"
#include "diag_test_support.h"
#include "firmware_test.h"
#include "pfal_lc.h"
#include "pfal_lc_regs.h"
#include "pfal_lc_states.h"
#include "slc_coex.h"
#include "slc_dispatcher.h"
#include "slc_scheduler.h"
#include "sys_db.h"
#include "sys_util.h"
#include "sys_wake.h"

namespace {

constexpr uint64_t kMs = 19200;

uint64_t u64_at(const uint8_t* p) {
  uint64_t v = 0;
  std::memcpy(&v, p, 8);
  return v;
}
uint64_t programmed_sync_word(sim::Chip& chip) {
  sim::BtBaseband& bb = chip.bt_baseband();
  return uint64_t{bb.latch(BB_SYNC_WORD_HI)} << 32 | bb.latch(BB_SYNC_WORD_LO);
}

// The coexistence manager as the tests script it: a decision per call (refusals
// are scripted by a predicate on the activity code and handle), and a record of
// every frame report.
struct CoexScript {
  bool refuse_tx = false, refuse_rx = false;
  std::vector<uint32_t> handles;  // per frame report; 0xFFFFFFFF without a link
  std::vector<uint32_t> codes;
  uint32_t tx_asks = 0, rx_asks = 0;
};
CoexScript g_coex;
uint32_t scripted_tx(uint32_t, uint32_t, uint32_t, uint32_t) {
  ++g_coex.tx_asks;
  return g_coex.refuse_tx ? 0 : 1;
}
uint32_t scripted_rx(uint32_t, uint32_t, uint32_t) {
  ++g_coex.rx_asks;
  return g_coex.refuse_rx ? 0 : 1;
}
void scripted_update(uint32_t code, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t handle) {
  if (g_coex.handles.size() < 4096) {
    g_coex.handles.push_back(handle);
    g_coex.codes.push_back(code);
  }
}
void script_coex() {
  g_coex = {};
  SLC_coex = {scripted_tx, scripted_rx, scripted_update, CxM_DP_btComputeNextWindow};
}

// The link manager's server init, as an HCI Reset runs it; the radio comes up
// with the first wake request.
void init_and_wake() {
  LLM_serverInit();
  SYS_DB_KickWakeWorkloop();
}

}  // namespace

FW_TEST(SlcScheduler, ResetBringsTheRadioUpOnTheMasterChannelAndANewAddressAfterTheNextReset) {
  bt_test::Bt bt(chip);
  bt_test::exchange(bt, bt_test::Bytes{0x03, 0x0C, 0x00});
  chip.run_for(20 * kMs);
  sim::BtBaseband& bb = chip.bt_baseband();
  // The wake programmed the offset and set enable bit 0 and block-control bit 0
  // through the alias (the radio is asleep again: enable bit 0 is off now).
  EXPECT_NE(SLC_scheduler.wake_clock, 0u);
  EXPECT_EQ(bb.latch(BB_CTRL) & 1, 1u);
  EXPECT_GT(PFAL_LC_isrCount, 0u);
  const uint8_t* own = BT_CFG_Item(BT_CFG_ITEM_BDADDR);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(bb.latch(BB_ADDR_LO), own[0] | own[1] << 8 | own[2] << 16 | static_cast<uint32_t>(own[3]) << 24);
  EXPECT_EQ(bb.latch(BB_ADDR_HI), own[4] | own[5] << 8u);
  EXPECT_EQ(bb.latch(BB_MODE), 0x23u);
  SYS_AccessCode first{};
  SYS_BuildAccessCode(own, &first);
  EXPECT_EQ(programmed_sync_word(chip), u64_at(first.sync_word));

  // Item 2 rewritten (LAP 0x654321), then a reset from the host.
  bt_test::exchange(bt, bt_test::Bytes{0x0B, 0xFC, 0x09, 0x01, 0x02, 0x06, 0x21, 0x43, 0x65, 0x00, 0x5A, 0x00});
  bt_test::exchange(bt, bt_test::Bytes{0x03, 0x0C, 0x00});
  chip.run_for(20 * kMs);
  static const uint8_t lap[3] = {0x21, 0x43, 0x65};
  SYS_AccessCode second{};
  SYS_BuildAccessCode(lap, &second);
  EXPECT_NE(u64_at(second.sync_word), u64_at(first.sync_word));
  EXPECT_EQ(programmed_sync_word(chip), u64_at(second.sync_word));
  EXPECT_EQ(bb.latch(BB_ADDR_LO) & 0xFFFFFF, 0x654321u);
}

FW_TEST(SlcScheduler, WithNothingToDoTheRadioSleepsAndTakesNoInterruptFor10Seconds) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  static uint32_t sleeps_before;
  host.component([] {
    sleeps_before = LLM_serverStats.events[BT_LLM_EV_SLEEP];
    init_and_wake();
  });
  chip.run_for(50 * kMs);
  sim::BtBaseband& bb = chip.bt_baseband();
  EXPECT_EQ(SLC_sleepState, 2);
  EXPECT_EQ(bb.latch(BB_INT_ENABLE) & 0x3F, 0u);  // 0xC0 through mask 0x3F
  EXPECT_EQ(bb.status() & bb.latch(BB_INT_ENABLE), 0u);
  EXPECT_GT(LLM_serverStats.events[BT_LLM_EV_SLEEP], sleeps_before);
  EXPECT_EQ(LLM_serverStats.wake_armed, 0u);  // no job: no wake-ahead timer
  uint32_t isr = PFAL_LC_isrCount;
  chip.run_for(10 * 1000 * kMs);
  EXPECT_EQ(PFAL_LC_isrCount, isr);
}

FW_TEST(SlcScheduler, IdleFramePlansSleepOnlySevenSlotsOrMoreBeforeTheNextJob) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  struct Case {
    int32_t slots;  // to the next job; -1 none, -2 none but a voice channel runs
    uint8_t sleep;  // the sleep state after planning (from 0)
    uint32_t count;  // slots to protected
    uint8_t mode;
  };
  static const std::vector<Case> cases = {
      {4, 0, 0, 0}, {5, 0, 5, 0}, {6, 0, 6, 0}, {7, 1, 2, 4}, {100, 1, 95, 4}, {-1, 1, 0, 4}, {-2, 0, 77, 0},
  };
  static std::vector<Case> got;
  host.component([] {
    LLM_serverInit();
    SLC_SchedulerStop();
    SYS_DB_PiconetRecord* p = SYS_DB_piconets[3];
    for (const Case& c : cases) {
      SLC_dispatcher.current_piconet = p;
      SLC_currentClock = 0x1000;
      SLC_dispatcher.slots_to_protected = 77;
      SLC_activity.ap.mode = 0;
      SLC_sleepState = 0;
      SLC_DispatchJob* job = nullptr;
      static SLC_DispatchJob voice;
      SLC_voiceJobs[0] = c.slots == -2 ? &voice : nullptr;
      if (c.slots >= 0) {
        SLC_GetDispatchBuffer(&job);
        job->kind = 2;
        job->instant = 0x1000 + 2u * static_cast<uint32_t>(c.slots);
        job->duration = 4;
        SLC_DispatcherPost(job, &p->jobs);
      }
      SLC_PlanIdleFrame();
      got.push_back({c.slots, SLC_sleepState, SLC_dispatcher.slots_to_protected, SLC_activity.ap.mode});
      if (job) SLC_CancelJob(job);
      SLC_DispatcherPurge(&p->jobs);
    }
    SLC_voiceJobs[0] = nullptr;
  });
  ASSERT_EQ(got.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(got[i].sleep, cases[i].sleep) << cases[i].slots;
    EXPECT_EQ(got[i].count, cases[i].count) << cases[i].slots;
    EXPECT_EQ(got[i].mode, cases[i].mode) << cases[i].slots;
  }
}

FW_TEST(SlcScheduler, AJobPostedAheadReachesTheLinkManagerAtItsInstantAcrossASleep) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  static uint32_t instant, armed_before, notes_before;
  host.component([] { init_and_wake(); });
  chip.run_for(20 * kMs);
  ASSERT_EQ(SLC_sleepState, 2);
  host.component([] {
    armed_before = LLM_serverStats.wake_armed;
    notes_before = llm_standin.notification_count;
    SLC_DispatchJob* job = nullptr;
    SLC_GetDispatchBuffer(&job);
    instant = (SYS_DB_GetPiconetClock(SYS_DB_piconets[3]) + 200) & 0x0FFFFFFC;
    job->kind = 38;
    job->instant = instant;
    job->duration = 4;
    job->priority = 5;
    job->context = 0x5150;
    LLM_postToDispatcher(job, &SYS_DB_piconets[3]->jobs);
  });
  chip.run_for(200 * kMs);
  ASSERT_EQ(llm_standin.notification_count, notes_before + 1);
  const SLC_Notification& n = llm_standin.notifications[notes_before];
  EXPECT_EQ(n.code, 128);
  EXPECT_EQ(n.word, 0x5150u);
  // Drained in the frame that holds the instant, not later.
  uint32_t after = (llm_standin.notification_clock - instant) & 0x0FFFFFFF;
  EXPECT_LT(after, 4u);
  // The radio slept between the post and the job: the wake-ahead timer brought it back.
  EXPECT_GT(LLM_serverStats.wake_armed, armed_before);
  EXPECT_EQ(SLC_sleepState, 2);  // and it sleeps again
}

namespace {
// Three connected master links polled every 20 slots; the one at handle 5 has
// data queued. Its activity code is 1 (a voice instance), the others' 0.
void three_links() {
  for (uint16_t h : {5, 6, 7}) {
    LLM_LinkRecord* l = LLM_standinAddLink(3, LLM_LINK_ACL, 129, h, static_cast<uint8_t>(h - 4));
    l->lm->sched.poll_interval = 20;
    l->lm->sched.coex_priority = 4;
    l->lm->sched.coex_code = h == 5 ? 1 : 0;
  }
  LLM_linkTable[5].record->lm->sched.pending_data = 1;
  SYS_DB_CollectDeviceLinks(SYS_DB_piconets[3]);
}

// A fresh link manager with the scheduler stopped over the three links: the
// record of handle 6.
LLM_LinkRecord* stopped_three_links() {
  LLM_serverInit();
  SLC_SchedulerStop();
  three_links();
  return LLM_linkTable[6].record;
}

std::vector<std::string> trace_texts(const diag_test::Host& host, const std::string& prefix) {
  std::vector<std::string> out;
  for (const sim::DiagMessage& m : host.decoder.messages)
    if (m.text.rfind(prefix, 0) == 0) out.push_back(m.text);
  return out;
}
}  // namespace

FW_TEST(SlcScheduler, ThreeMasterLinksWithEveryTransmissionRefused) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  host.connect();
  host.enable_messages(0x1f);
  static uint32_t tx_deny, rx_deny;
  host.component([] {
    script_coex();
    g_coex.refuse_tx = true;
    init_and_wake();
    three_links();
    g_coex.handles.clear();
  });
  chip.run_for(300 * kMs);
  static std::vector<uint32_t> h;
  static uint32_t deny_in_window, after_report;
  host.component([] {
    h = g_coex.handles;
    deny_in_window = PFAL_LC_scoStats.tx_deny;
  });
  // Traces for six frames: fewer lines than the trace ring holds, so none is
  // dropped while the ring waits for its drain.
  host.component([] { PF_DBG_FlushTrace(); });
  PFAL_LC_traceFlags = 0x06;
  chip.run_for(7 * kMs + kMs / 2);
  PFAL_LC_traceFlags = 0;
  host.component([] {
    PF_DBG_FlushTrace();
    tx_deny = PFAL_LC_scoStats.tx_deny;
    rx_deny = PFAL_LC_scoStats.rx_deny;
    PFAL_LC_ReportScoStats();
    after_report = PFAL_LC_scoStats.tx_deny;
  });
  host.pump();
  // Per frame report: the data link keeps the radio, each idle link gets its
  // poll every 20 slots (10 frames).
  ASSERT_GT(h.size(), 200u);
  std::vector<size_t> at6, at7;
  for (size_t i = 0; i < h.size(); ++i) {
    EXPECT_TRUE(h[i] == 5 || h[i] == 6 || h[i] == 7) << i << ": " << h[i];
    if (h[i] == 6) at6.push_back(i);
    if (h[i] == 7) at7.push_back(i);
  }
  ASSERT_GT(at6.size(), 10u);
  for (size_t i = 1; i < at6.size(); ++i) EXPECT_EQ(at6[i] - at6[i - 1], 10u) << i;
  for (size_t i = 1; i < at7.size(); ++i) EXPECT_EQ(at7[i] - at7[i - 1], 10u) << i;
  size_t data = static_cast<size_t>(std::count(h.begin(), h.end(), 5u));
  EXPECT_EQ(data, h.size() - at6.size() - at7.size());
  // Each data frame is a refused voice-code transmission: one Tx Deny each; the
  // reception is never asked for.
  EXPECT_GE(deny_in_window + 1, data);
  EXPECT_LE(deny_in_window, data);
  EXPECT_EQ(rx_deny, 0u);
  EXPECT_EQ(g_coex.rx_asks, 0u);

  // The state trace of refused frames and one skip line per refusal.
  std::vector<std::string> states = trace_texts(host, "State: ");
  ASSERT_GE(states.size(), 20u);
  size_t start = 0;
  while (start < states.size() && states[start] != "State: 0x1a") ++start;
  const std::vector<std::string> cycle = {"State: 0x1a", "State: 0x18", "State: 0x1b", "State: 0x19"};
  size_t cycles = 0;
  for (size_t i = start; i + 4 <= states.size(); i += 4, ++cycles)
    for (size_t k = 0; k < 4; ++k) ASSERT_EQ(states[i + k], cycle[k]) << i + k;
  std::vector<std::string> skips = trace_texts(host, "Tx skip ");
  EXPECT_GE(skips.size(), cycles);
  EXPECT_LE(skips.size(), cycles + 1);
  ASSERT_FALSE(skips.empty());
  EXPECT_EQ(skips[0].rfind("Tx skip 4,", 0), 0u) << skips[0];

  // The report prints the counters as they were and clears them.
  std::vector<std::string> report = trace_texts(host, "BT SCO/eSCO stats: ");
  ASSERT_EQ(report.size(), 1u);
  char want[96];
  std::snprintf(want, sizeof want, "BT SCO/eSCO stats: Instances %4d, Rx Deny %4d, Tx Deny %4d, Tx Abort %4d", 0, 0,
                static_cast<int>(tx_deny), 0);
  EXPECT_EQ(report[0], want);
  EXPECT_EQ(trace_texts(host, "lateDispatch: ").size(), 1u);
  EXPECT_EQ(after_report, 0u);
}

FW_TEST(SlcScheduler, GrantedTransmissionsWithRefusedReceptionsCountRxDenyForVoiceCodeOnly) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  static uint32_t rx_deny, tx_deny, rx_asks;
  static std::vector<uint32_t> words;
  host.component([] {
    script_coex();
    g_coex.refuse_rx = true;
    init_and_wake();
    three_links();
  });
  chip.bt_baseband().clear_coex_words();
  chip.run_for(100 * kMs);
  host.component([] {
    rx_deny = PFAL_LC_scoStats.rx_deny;
    tx_deny = PFAL_LC_scoStats.tx_deny;
    rx_asks = g_coex.rx_asks;
  });
  words = chip.bt_baseband().coex_words();
  EXPECT_EQ(tx_deny, 0u);
  EXPECT_GT(rx_asks, 50u);
  // Handle 5 (code 1) is most frames; the polls of 6 and 7 count nothing.
  EXPECT_GT(rx_deny, rx_asks * 3 / 4);
  EXPECT_LT(rx_deny, rx_asks);
  // Item 53 levels 0x04, 0x08, 0x10, 0x80 with priority 4: the transmit word
  // 0x10 | 4 << 10 | 0x4041 | 0x04 and, after the refused reception, the idle word.
  EXPECT_NE(std::find(words.begin(), words.end(), 0x10u | 4u << 10 | 0x4041u | 0x04u), words.end());
  EXPECT_NE(std::find(words.begin(), words.end(), 0x80u | 0x40u | 0x08u), words.end());
}

FW_TEST(SlcScheduler, ALinkNeedingMoreSlotsThanRemainBeforeAProtectedJobIsSkipped) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  // A protected job 8 slots after the frame: only a link needing fewer than 8
  // slots is served before it; one needing 8 or more gives way to the next link.
  struct Row {
    uint16_t needed;
    uint32_t taken;
  };
  static const Row kRows[] = {{10, 6}, {8, 6}, {7, 5}, {6, 5}};
  static uint32_t taken[4];
  host.component([] {
    stopped_three_links();
    SYS_DB_PiconetRecord* p = SYS_DB_piconets[3];
    SLC_dispatcher.current_piconet = p;
    LLM_LmRecord* a = LLM_linkTable[5].record->lm;
    LLM_LmRecord* b = LLM_linkTable[6].record->lm;
    a->sched.protected_check = 1;
    b->sched.pending_data = 1;  // the next eligible link has data too
    SLC_DispatchJob* job = nullptr;
    SLC_GetDispatchBuffer(&job);
    job->kind = 2;
    job->instant = 0x2000 + 16;
    job->duration = 4;
    job->priority = SLC_PRIO_PROTECTED | 5;
    SLC_DispatcherPost(job, &p->jobs);
    for (size_t i = 0; i < 4; ++i) {
      a->sched.slots_needed = kRows[i].needed;
      p->rr_index = 0;
      SLC_ScheduleMasterFrame(0x2000);
      taken[i] = SLC_activity.link ? SLC_activity.link->handle : 0;
    }
  });
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(taken[i], kRows[i].taken) << "slots needed " << kRows[i].needed;
}

// The frame wakes the link manager's workloop once the dispatcher's wake instant
// is reached; an instant still ahead, or none (all ones), wakes nothing.
FW_TEST(SlcScheduler, AMasterFrameAtOrAfterTheWakeInstantWakesTheLinkManager) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  host.component([] {
    stopped_three_links();
  });
  const struct {
    uint32_t instant;
    bool wakes;
  } kRows[] = {{0x2000, true}, {0x1ffc, true}, {0x2004, false}, {0xFFFFFFFF, false}};
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.instant);
    static uint32_t instant, before;
    instant = r.instant;
    host.component([] {
      before = LLM_serverStats.events[BT_LLM_EV_WAKE];
      SLC_dispatcher.current_piconet = SYS_DB_piconets[3];
      SLC_dispatcher.wake_instant = instant;
      SLC_ScheduleMasterFrame(0x2000);
      SLC_dispatcher.wake_instant = 0xFFFFFFFF;
    });
    chip.run_for(2 * kMs);
    EXPECT_EQ(LLM_serverStats.events[BT_LLM_EV_WAKE] - before, r.wakes ? 1u : 0u);
  }
}

// The supervision guard forces a poll only once more than 400 ticks (125 ms)
// passed since the link's last activity, and only with bit 2 of its flags set.
FW_TEST(SlcScheduler, TheSupervisionGuardForcesAPollAfterMoreThan400Ticks) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  const struct {
    uint8_t flags;
    uint32_t since;
    bool forced;
  } kRows[] = {{0x04, 401, true}, {0x04, 400, false}, {0x04, 2000, true}, {0x03, 2000, false}};
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.since);
    static uint8_t flags;
    static uint32_t since;
    static bool forced, credited;
    flags = r.flags;
    since = r.since;
    host.component([] {
      LLM_LinkRecord* l = stopped_three_links();
      LLM_LinkSched& s = l->lm->sched;
      const uint32_t clock = 0x40000;
      s.forced_poll = 0;
      s.credit = 0;
      s.poll_deadline = clock + 100;  // no poll due on its own
      l->supervision_flags = flags;
      l->last_activity = clock - since;
      (void)SLC_LinkPollCheck(l->lm, clock);
      forced = s.forced_poll == 1;
      credited = s.credit == 1;
    });
    EXPECT_EQ(forced, r.forced);
    EXPECT_EQ(credited, r.forced);
  }
}

// A poll falls due when the link has no credit and its deadline is reached: clock
// minus deadline at most 0x8000000 modulo 2^28 (more is a deadline still ahead).
FW_TEST(SlcScheduler, APollFallsDueAtItsDeadlineOnlyWithoutCredit) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  const struct {
    uint8_t credit;
    uint32_t past;  // clock - deadline
    uint32_t due;
  } kRows[] = {{0, 0, 1}, {0, 7, 1}, {0, 0x8000000, 1}, {0, 0x8000001, 0}, {0, 0xFFFFFFC, 0}, {2, 7, 0}};
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.past);
    static uint8_t credit;
    static uint32_t past, due, credit_after;
    credit = r.credit;
    past = r.past;
    host.component([] {
      LLM_LinkRecord* l = stopped_three_links();
      LLM_LinkSched& s = l->lm->sched;
      const uint32_t clock = 0x40000;
      l->supervision_flags = 0;
      s.credit = credit;
      s.poll_deadline = (clock - past) & 0x0FFFFFFF;
      due = SLC_LinkPollCheck(l->lm, clock);
      credit_after = s.credit;
    });
    EXPECT_EQ(due, r.due);
    EXPECT_EQ(credit_after, r.due ? 1u : r.credit);
  }
}

FW_TEST(SlcScheduler, OfTwoPiconetsWithEqualNeedTheFirstAfterTheLastChosenWins) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  static SYS_DB_PiconetRecord *from3, *from0;
  host.component([] {
    LLM_serverInit();
    SLC_SchedulerStop();
    // Slave piconets 0 and 1, each with its master owed two frames.
    for (uint32_t i : {0u, 1u}) {
      SYS_DB_piconets[i]->role = 1;
      LLM_LinkRecord* l = LLM_standinAddLink(i, LLM_LINK_ACL, 129, static_cast<uint16_t>(5 + i), 1);
      l->lm->sched.credit = 2;
      SYS_DB_CollectDeviceLinks(SYS_DB_piconets[i]);
    }
    SLC_scheduler.last_piconet = 3;
    SLC_dispatcher.current_piconet = SYS_DB_piconets[3];
    // The choice is the piconet switched to (its first frame may at once hand
    // over to the other piconet, which has not been served yet).
    SLC_SelectNeediestPiconet(nullptr);
    from3 = SYS_DB_piconets[SLC_scheduler.last_piconet % SYS_DB_PICONETS];
    SLC_scheduler.last_piconet = 0;
    SLC_dispatcher.current_piconet = SYS_DB_piconets[3];
    for (uint32_t i : {0u, 1u}) SYS_DB_piconets[i]->links[0]->sched.credit = 2;  // equal needs again
    SLC_SelectNeediestPiconet(nullptr);
    from0 = SYS_DB_piconets[SLC_scheduler.last_piconet % SYS_DB_PICONETS];
    SLC_dispatcher.current_piconet = SYS_DB_piconets[3];
  });
  EXPECT_EQ(from3, SYS_DB_piconets[0]);
  EXPECT_EQ(from0, SYS_DB_piconets[1]);
}
