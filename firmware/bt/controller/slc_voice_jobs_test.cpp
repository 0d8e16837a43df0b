// The SCO and eSCO slot jobs on a booted firmware (frame chain stopped, so the
// test starts the jobs itself): the eSCO retransmission window after the
// reserved slots, the protected instance, an instance skipped during an
// encryption change, and a master's due ACL poll taking the window.
#include <gtest/gtest.h>

#include <cstring>

#include "bt_buf.h"
#include "bt_dbg.h"
#include "firmware_test.h"
#include "pfal_lc.h"
#include "pfal_voice_test_support.h"
#include "slc_frame.h"
#include "slc_scheduler.h"
#include "slc_voice_jobs.h"

using voice_test::Rig;
using voice_test::make_slot;

namespace {
constexpr uint8_t kEv3 = 7;

// A kind-34 (or 1) job with its parameter block for the test link.
SLC_DispatchJob* slot_job(SLC_VoiceSlot& s, uint8_t kind) {
  SLC_DispatchJob* job = nullptr;
  SLC_DispatchJob* block = nullptr;
  SLC_GetDispatchBuffer(&job);
  SLC_GetDispatchBuffer(&block);
  auto* p = reinterpret_cast<SLC_VoiceJobParams*>(block);
  *p = {SLC_VOICE_PARAMS_MARK, 0x11, static_cast<uint16_t>(s.timing.interval), &s, s.tx_type, s.rx_type, 0};
  job->kind = kind;
  job->context = reinterpret_cast<uintptr_t>(block);
  job->instant = s.timing.anchor;
  job->duration = 4;
  s.slot_job = job;
  return job;
}

void quiet_frame_engine() {
  LLM_serverInit();
  SLC_SchedulerStop();
  PFAL_LC_StopBaseband();
  SLC_dispatcher.current_piconet = SYS_DB_piconets[3];
}
}  // namespace

// EV3 each way: the window opens 2 x (1 + 1) = 4 ticks after the anchor, and the
// reserved instance is planned on the eSCO master descriptor with mode 1.
FW_TEST(SlcVoiceJobs, EscoInstancePostsTheRetransmissionWindow) {
  Rig rig(chip);
  static uint32_t result, window_at, anchor, window_kind, descriptor, mode, next_instant, interval;
  rig.on_core([] {
    quiet_frame_engine();
    SLC_VoiceSlot& s = make_slot(0, 3, 12, kEv3, 30);
    s.esco = 1;
    SLC_DispatchJob* job = slot_job(s, 34);
    anchor = s.timing.anchor;
    interval = s.timing.interval;
    SLC_currentClock = anchor;
    result = SLC_VoiceSlotStart(job);
    window_at = s.retransmit_job ? s.retransmit_job->instant : 0;
    window_kind = s.retransmit_job ? s.retransmit_job->kind : 0;
    descriptor = static_cast<uint32_t>(SLC_activity.descriptor - SLC_ActivityDescTable);
    mode = SLC_activity.mode_flags;
    next_instant = job->instant;
  });
  EXPECT_EQ(result, 1u);
  EXPECT_EQ(window_kind, 35u);
  EXPECT_EQ(window_at, (anchor + 4) & BT_CLOCK_MASK);
  EXPECT_EQ(descriptor, 33u);
  EXPECT_EQ(mode, 1u);
  EXPECT_EQ(next_instant, (anchor + interval) & BT_CLOCK_MASK);
}

// A remaining count of 3 with step 1: the third instance is protected. An instance
// during an encryption change (the two encryption bits differ) is skipped: no
// activity, the job re-posted at the next instant.
FW_TEST(SlcVoiceJobs, ProtectedInstanceAndSkipDuringEncryptionChange) {
  Rig rig(chip);
  static uint32_t protected_at[3], skipped_result, skipped_descriptor_set, skipped_next, anchor;
  rig.on_core([] {
    quiet_frame_engine();
    SLC_VoiceSlot& s = make_slot(0, 0, 6, 7, 30);
    s.remaining = 3;
    s.retransmit_step = 1;
    SLC_DispatchJob* job = slot_job(s, 1);
    for (int i = 0; i < 3; ++i) {
      SLC_currentClock = job->instant;
      (void)BT_BufQueueRemove(&SYS_DB_piconets[3]->jobs, SLC_JobBuf(job));
      SLC_VoiceSlotStart(job);
      protected_at[i] = job->priority & SLC_PRIO_PROTECTED;
    }
    (void)BT_BufQueueRemove(&SYS_DB_piconets[3]->jobs, SLC_JobBuf(job));
    voice_test::connection().mode_word = 0x01;  // encryption being switched
    SLC_activity = {};
    anchor = job->instant;
    SLC_currentClock = job->instant;
    skipped_result = SLC_VoiceSlotStart(job);
    skipped_descriptor_set = SLC_activity.descriptor != nullptr;
    skipped_next = job->instant;
  });
  EXPECT_EQ(protected_at[0], 0u);
  EXPECT_EQ(protected_at[1], 0u);
  EXPECT_NE(protected_at[2], 0u);
  EXPECT_EQ(skipped_result, 0u);
  EXPECT_EQ(skipped_descriptor_set, 0u);
  EXPECT_EQ(skipped_next, (anchor + 6) & BT_CLOCK_MASK);
}

// The retransmission window as master: with no retransmission pending it is not
// needed (freed); with a transmission pending and the link's poll due, the whole
// window goes to an ACL poll of the link.
FW_TEST(SlcVoiceJobs, MasterWindowGoesToADuePoll) {
  Rig rig(chip);
  static uint32_t idle_result, idle_ref, poll_result, poll_descriptor, poll_ref, poll_deadline, clock_at;
  static bool poll_link;
  rig.on_core([] {
    quiet_frame_engine();
    static LLM_LmRecord lm;
    lm = {};
    lm.sched.poll_interval = 10;
    voice_test::connection().lm = &lm;
    SLC_VoiceSlot& s = make_slot(0, 3, 12, kEv3, 30);
    s.esco = 1;
    SLC_DispatchJob* job = slot_job(s, 34);
    SLC_currentClock = s.timing.anchor;
    SLC_VoiceSlotStart(job);
    SLC_DispatchJob* window = s.retransmit_job;
    (void)BT_BufQueueRemove(&SYS_DB_piconets[3]->jobs, SLC_JobBuf(window));
    SLC_currentClock = window->instant;
    s.retransmit_mask = 0;
    idle_result = SLC_EscoRetransmitStart(window);
    idle_ref = s.retransmit_job != nullptr;
    // The next instance, a transmission pending, the poll overdue.
    (void)BT_BufQueueRemove(&SYS_DB_piconets[3]->jobs, SLC_JobBuf(job));
    SLC_currentClock = job->instant;
    SLC_VoiceSlotStart(job);
    window = s.retransmit_job;
    (void)BT_BufQueueRemove(&SYS_DB_piconets[3]->jobs, SLC_JobBuf(window));
    s.retransmit_mask = 1;
    clock_at = SLC_currentClock = window->instant;
    lm.sched.poll_deadline = clock_at;
    poll_result = SLC_EscoRetransmitStart(window);
    poll_descriptor = static_cast<uint32_t>(SLC_activity.descriptor - SLC_ActivityDescTable);
    poll_link = SLC_activity.link == &voice_test::connection();
    poll_ref = s.retransmit_job != nullptr;
    poll_deadline = lm.sched.poll_deadline;
  });
  EXPECT_EQ(idle_result, 0u);
  EXPECT_EQ(idle_ref, 0u);
  EXPECT_EQ(poll_result, 1u);
  EXPECT_EQ(poll_descriptor, 2u);
  EXPECT_TRUE(poll_link);
  EXPECT_EQ(poll_ref, 0u);
  EXPECT_EQ(poll_deadline, (clock_at + 20) & BT_CLOCK_MASK);
}

// A job whose block starts with a record pointer (the link manager's own
// synchronous records) is not a voice slot's: the job is reported and freed, the
// block stays with its owner.
FW_TEST(SlcVoiceJobs, AForeignParameterBlockIsLeftToItsOwner) {
  Rig rig(chip);
  static uint32_t result, faults;
  static bool block_kept;
  rig.on_core([] {
    quiet_frame_engine();
    static SLC_VoiceSlot owner;
    SLC_DispatchJob* job = nullptr;
    SLC_DispatchJob* block = nullptr;
    SLC_GetDispatchBuffer(&job);
    SLC_GetDispatchBuffer(&block);
    SLC_VoiceSlot* first = &owner;
    std::memcpy(block, &first, sizeof first);
    job->kind = 34;
    job->context = reinterpret_cast<uintptr_t>(block);
    const uint32_t before = PFAL_DBG_GetFaultRecord()->count;
    result = SLC_VoiceSlotStart(job);
    faults = PFAL_DBG_GetFaultRecord()->count - before;
    SLC_VoiceSlot* still = nullptr;
    std::memcpy(&still, block, sizeof still);
    block_kept = still == &owner;
    BT_BufFree(SLC_JobBuf(block));
  });
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(faults, 1u);
  EXPECT_TRUE(block_kept);
}
