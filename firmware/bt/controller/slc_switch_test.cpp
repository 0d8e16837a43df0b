// The role-switch jobs at job level on a booted firmware with its frames
// stopped: a switch whose instant has passed is refused with "switch failed"
// and changes nothing; a switch making the controller slave moves the link
// into the new master's piconet record for the FHS exchange, and back, with
// "switch failed", when the deadline passes without the new master's FHS; a
// switch job the link manager no longer owns is dropped. The first frame of the
// new slave tells coexistence of its reception; the new master's FHS keeps the
// clock offset in force in the record it goes out from.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "bt_adapt.h"
#include "bt_buf.h"
#include "bt_llm.h"
#include "diag_test_support.h"
#include "firmware_test.h"
#include "llm_link_jobs.h"
#include "llm_lmp_engine.h"
#include "llm_test_task.h"
#include "pfal_lc.h"
#include "pfal_lc_regs.h"
#include "pfal_lc_states.h"
#include "slc_dispatcher.h"
#include "slc_frame.h"
#include "slc_notify.h"
#include "slc_scheduler.h"
#include "slc_switch.h"
#include "sys_db.h"
#include "sys_util.h"

namespace {
constexpr uint64_t kMs = 19200;

// The link manager takes the notifications at once (its task runs first): the
// switch's own count of failures stands for "switch failed" (136 {record, 0}).
uint32_t failures() { return SLC_switch.failed; }

struct Fixture {
  LLM_LinkRecord* link = nullptr;
  SYS_DB_PiconetRecord* own = nullptr;
  SYS_DB_PiconetRecord* slave = nullptr;
  SLC_DispatchJob* job = nullptr;
};

// A master link on LT_ADDR 1 of the own piconet, a free slave record prepared
// as the link manager prepares it, and the switch job at `instant`.
Fixture switch_to_slave(uint32_t instant) {
  Fixture f;
  SLC_SchedulerStop();
  PFAL_LC_StopBaseband();
  f.own = SYS_DB_piconets[SYS_DB_PICONETS - 1];
  f.slave = SYS_DB_piconets[0];
  f.link = LLM_standinAddLink(SYS_DB_PICONETS - 1, LLM_LINK_ACL, 0x81, 6, 1);
  if (!f.own || !f.slave || !f.link) return f;
  static const uint8_t kPeer[6] = {0x77, 0x66, 0x55, 0x44, 0x33, 0x22};
  for (int i = 0; i < 6; ++i) f.link->peer_addr[i] = kPeer[i];
  f.slave->role = 1;
  f.slave->offset = f.own->offset;
  LLM_roleSwitchPlan = {f.slave, f.own, 0, 1, 1};
  SLC_GetDispatchBuffer(&f.job);
  if (!f.job) return f;
  f.job->kind = 15;
  f.job->instant = instant & BT_CLOCK_MASK;
  f.job->duration = 64;
  f.job->priority = 0x801E;
  f.job->context = reinterpret_cast<uintptr_t>(f.link);
  LLM_roleSwitchRec = {f.job, f.link, nullptr};
  return f;
}
void tidy(Fixture& f) {
  if (f.own) SLC_DispatcherPurge(&f.own->jobs);
  if (f.slave) {
    SLC_DispatcherPurge(&f.slave->jobs);
    f.slave->role = 0;
  }
  LLM_roleSwitchPlan = {};
  LLM_roleSwitchRec = {};
  SLC_RoleSwitchClear();
}
}  // namespace

FW_TEST(SlcSwitch, AnInstantAlreadyPassedIsRefusedAndChangesNothing) {
  diag_test::boot(chip);
  static uint32_t failed_before, failed_after;
  static bool same_piconet, job_gone;
  static uint32_t result;
  ASSERT_TRUE(llm_test::run_on_test_task(chip, [] {
    SLC_currentClock = 0x40000;
    Fixture f = switch_to_slave(0x40000 - 0x100);
    if (!f.job) return;
    failed_before = failures();
    result = SLC_JobStartTable[15](f.job);
    failed_after = failures();
    same_piconet = f.link->piconet == f.own && f.link->lt_addr == 1;
    job_gone = LLM_roleSwitchRec.job == nullptr && SLC_switch.link == nullptr;
    tidy(f);
  }, 50 * kMs));
  EXPECT_EQ(result, 0u);
  EXPECT_TRUE(same_piconet);
  EXPECT_TRUE(job_gone);
  EXPECT_EQ(failed_after - failed_before, 1u);
}

FW_TEST(SlcSwitch, BecomingSlaveMovesTheLinkForTheFhsAndFallsBackAtTheDeadline) {
  diag_test::boot(chip);
  static uint32_t failed_before, failed_after;
  static bool moved, frames_there, code_built, back, back_as_master;
  static uint32_t kind_after, deadline_ticks, started, rx_word, rx_word_expected, word_in_mode_1;
  ASSERT_TRUE(llm_test::run_on_test_task(chip, [] {
    SLC_currentClock = 0x40000;
    Fixture f = switch_to_slave(0x40000);
    if (!f.job) return;
    failed_before = failures();
    started = SLC_JobStartTable[15](f.job);
    kind_after = f.job->kind;
    deadline_ticks = (SLC_switch.deadline - 0x40000) & BT_CLOCK_MASK;
    moved = f.link->piconet == f.slave && SLC_switch.role == SLC_SW_BECOME_SLAVE;
    frames_there = SLC_activity.descriptor == &SLC_ActivityDescTable[28] && SLC_activity.ap.mode == 1 &&
                   SLC_dispatcher.current_piconet == f.slave && f.job->queued_in == &f.slave->jobs;
    SYS_AccessCode peer{};
    SYS_BuildAccessCode(f.link->peer_addr, &peer);
    code_built = std::equal(peer.sync_word, peer.sync_word + 8, f.slave->access_code.sync_word);
    // The first frame after the new master's FHS tells coexistence of a reception
    // at the switch's priority; in the link controller's mode 1 it stays silent.
    const uint8_t p = SLC_activity.ap.coex_priority;
    rx_word_expected = (p ? PFAL_LC_CoexLevel(5) | uint32_t{p} << 10 : PFAL_LC_CoexLevel(6)) | 0x41 | PFAL_LC_CoexLevel(4);
    pfal_bb_out(BB_COEX_WORD, 0);
    SLC_SwitchSlaveSetup();
    rx_word = pfal_bb_in(BB_COEX_WORD);
    const uint8_t flags = PFAL_LC_GetLinkFlags();
    PFAL_LC_SetLinkFlags(1);
    pfal_bb_out(BB_COEX_WORD, 0);
    SLC_SwitchSlaveSetup();
    word_in_mode_1 = pfal_bb_in(BB_COEX_WORD);
    PFAL_LC_SetLinkFlags(flags);
    // No FHS came: the steps run out at the deadline.
    (void)BT_BufQueueRemove(&f.slave->jobs, SLC_JobBuf(f.job));
    SLC_currentClock = SLC_switch.deadline;
    (void)SLC_JobStartTable[16](f.job);
    failed_after = failures();
    back = f.link->piconet == f.own && f.own->lt_slots[1] == f.link->lm;
    back_as_master = SLC_activity.descriptor == &SLC_ActivityDescTable[SLC_DESC_ACL_MASTER] &&
                     SLC_dispatcher.current_piconet == f.own && LLM_roleSwitchRec.job == nullptr;
    tidy(f);
  }, 50 * kMs));
  EXPECT_EQ(started, 1u);
  EXPECT_EQ(kind_after, 16u);
  EXPECT_EQ(deadline_ticks, 0x80u);
  EXPECT_TRUE(moved);
  EXPECT_TRUE(frames_there);
  EXPECT_TRUE(code_built);
  EXPECT_EQ(rx_word, rx_word_expected);
  EXPECT_EQ(rx_word & 0x4000u, 0u) << "a receive word, not a transmit word";
  EXPECT_EQ(word_in_mode_1, 0u);
  EXPECT_TRUE(back);
  EXPECT_TRUE(back_as_master);
  EXPECT_EQ(failed_after - failed_before, 1u);
}

// Becoming slave cancels the link manager's pending procedure: a packet-type-table
// procedure waiting for the peer's answer returns to idle and gives back the
// encryption pause it took.
FW_TEST(SlcSwitch, BecomingSlaveCancelsTheLinksPendingProcedure) {
  diag_test::boot(chip);
  static uint8_t waiting, after;
  static bool paused, resumed;
  ASSERT_TRUE(llm_test::run_on_test_task(chip, [] {
    SLC_currentClock = 0x40000;
    Fixture f = switch_to_slave(0x40000);
    if (!f.job) return;
    const uint8_t local[4] = {0, 0, 0x18, 0x00};
    f.link->lm->proc.conn_flags |= 0x04;
    (void)BT_PttProcedure(f.link->lm, 115, local);
    waiting = BT_PttState(f.link);
    paused = !(f.link->lm->proc.conn_flags & 0x04);
    (void)SLC_JobStartTable[15](f.job);
    after = BT_PttState(f.link);
    resumed = f.link->lm->proc.conn_flags & 0x04;
    tidy(f);
  }, 50 * kMs));
  EXPECT_EQ(waiting, 34);
  EXPECT_TRUE(paused);
  EXPECT_EQ(after, 0);
  EXPECT_TRUE(resumed);
}

FW_TEST(SlcSwitch, AJobTheLinkManagerNoLongerOwnsIsDropped) {
  diag_test::boot(chip);
  static uint32_t failed_before, failed_after;
  static bool unchanged;
  ASSERT_TRUE(llm_test::run_on_test_task(chip, [] {
    SLC_currentClock = 0x40000;
    Fixture f = switch_to_slave(0x40000);
    if (!f.job) return;
    LLM_roleSwitchRec.job = nullptr;  // withdrawn by its owner
    failed_before = failures();
    (void)SLC_JobStartTable[15](f.job);
    failed_after = failures();
    unchanged = f.link->piconet == f.own && SLC_switch.link == nullptr;
    tidy(f);
  }, 50 * kMs));
  EXPECT_TRUE(unchanged);
  EXPECT_EQ(failed_after, failed_before);
}

// Becoming master, the FHS goes out from the new piconet's record, which then
// holds the clock offset the clock unit runs on; the old piconet keeps its own.
FW_TEST(SlcSwitch, TheFhsOfTheNewMasterLatchesTheOffsetInForce) {
  diag_test::boot(chip);
  static BT_Clock latched, kept;
  static const BT_Clock kInForce{0x1234, 77}, kOld{0x5678, 9};
  static uint32_t sent;
  ASSERT_TRUE(llm_test::run_on_test_task(chip, [] {
    SLC_currentClock = 0x40000;
    Fixture f = switch_to_slave(0x40000);
    if (!f.job) return;
    const BT_Clock own_was = f.own->offset;
    f.slave->offset = kOld;
    SLC_switch.link = f.link;
    SLC_switch.new_piconet = f.own;
    SLC_switch.old_piconet = f.slave;
    f.own->offset = kInForce;
    SLC_SwitchMasterChannelSetup();
    f.own->offset = {};
    sent = SLC_SwitchFhsTx(nullptr);
    latched = f.own->offset;
    kept = f.slave->offset;
    f.own->offset = own_was;
    PFAL_LC_SetupMasterChannel(f.own);
    SLC_DispatcherPurge(&f.own->jobs);
    SLC_switch.link = nullptr;
    SLC_switch.new_piconet = SLC_switch.old_piconet = nullptr;
    BT_BufFree(SLC_JobBuf(f.job));
    tidy(f);
  }, 50 * kMs));
  EXPECT_EQ(sent, 1u);
  EXPECT_EQ(latched.clock, kInForce.clock);
  EXPECT_EQ(latched.fraction, kInForce.fraction);
  EXPECT_EQ(kept.clock, kOld.clock);
  EXPECT_EQ(kept.fraction, kOld.fraction);
}

// A step job (kind 16) the link manager no longer owns goes back to the pool; one
// it owns while no switch is in progress nor waiting for its instant ends the
// switch: the job is freed and neither the switch nor the link manager holds it.
FW_TEST(SlcSwitch, AStepJobNotOwnedOrWithNoSwitchGoingOnIsFreed) {
  diag_test::boot(chip);
  struct Row {
    const char* what;
    bool owned;
    uint32_t result;
  };
  static const Row kRows[] = {{"withdrawn by its owner", false, 0}, {"owned, nothing going on", true, 1}};
  static uint32_t result[2], returned[2];
  static bool held[2];
  ASSERT_TRUE(llm_test::run_on_test_task(chip, [] {
    SLC_currentClock = 0x40000;
    Fixture f = switch_to_slave(0x40000);
    if (!f.job) return;
    for (size_t i = 0; i < 2; ++i) {
      SLC_DispatchJob* job = f.job;
      if (i) SLC_GetDispatchBuffer(&job);
      if (!job) return;
      job->kind = 16;
      SLC_switch.job = job;
      SLC_switch.state = 0;
      LLM_roleSwitchRec.job = kRows[i].owned ? job : nullptr;
      BT_BufPool& pool = BT_StaticPools[BT_POOL_DISPATCH_JOB];
      const uint32_t before = pool.free_count;
      result[i] = SLC_RoleSwitchStep(job);
      returned[i] = pool.free_count - before;
      held[i] = SLC_switch.job != nullptr || LLM_roleSwitchRec.job != nullptr;
    }
    tidy(f);
  }, 50 * kMs));
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(kRows[i].what);
    EXPECT_EQ(result[i], kRows[i].result);
    EXPECT_EQ(returned[i], 1u);
    EXPECT_FALSE(held[i]);
  }
}
