// The SCO and eSCO slot jobs on a booted firmware (frame chain stopped, so the
// test starts the jobs itself): the eSCO retransmission window after the
// reserved slots, the protected instance, an instance skipped during an
// encryption change, a master's due ACL poll taking the window, and the eSCO
// receive set-up's attempt counts.
#include <gtest/gtest.h>

#include <cstring>

#include "bt_buf.h"
#include "bt_dbg.h"
#include "firmware_test.h"
#include "pfal_lc.h"
#include "pfal_lc_regs.h"
#include "pfal_lc_states.h"
#include "pfal_voice_test_support.h"
#include "slc_frame.h"
#include "slc_scheduler.h"
#include "slc_voice_frames.h"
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

// An EV3 eSCO link with a retransmission window on a quiet frame engine.
SLC_VoiceSlot& ev3_esco_slot() {
  quiet_frame_engine();
  SLC_VoiceSlot& s = make_slot(0, 3, 12, kEv3, 30);
  s.esco = 1;
  return s;
}
}  // namespace

// EV3 each way: the window opens 2 x (1 + 1) = 4 ticks after the anchor, and the
// reserved instance is planned on the eSCO master descriptor with mode 1.
FW_TEST(SlcVoiceJobs, EscoInstancePostsTheRetransmissionWindow) {
  Rig rig(chip);
  static uint32_t result, window_at, anchor, window_kind, descriptor, mode, next_instant, interval;
  rig.on_core([] {
    SLC_VoiceSlot& s = ev3_esco_slot();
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

// The retransmission window is suppressed only with step 6, the link controller in
// state 0x70, a supervision timeout of at least 1601 slots and flag-word bit 3
// clear; a suppressed eSCO instance posts no window and plans mode 3.
FW_TEST(SlcVoiceJobs, RetransmissionSuppressedOnlyWhenEveryConditionHolds) {
  struct Row {
    uint8_t step;
    uint32_t lc_state;
    uint16_t timeout;
    uint32_t flags;
    uint32_t suppressed;
  };
  static const Row rows[] = {
      {6, 0x70, 1601, 0, 1}, {6, 0x70, 4000, 0, 1}, {5, 0x70, 1601, 0, 0}, {7, 0x70, 1601, 0, 0},
      {6, 0x71, 1601, 0, 0}, {6, 0x70, 1600, 0, 0}, {6, 0x70, 1601, 0x08, 0}, {6, 0x70, 1601, 0x07, 1},
  };
  Rig rig(chip);
  static uint32_t got[std::size(rows)], window[std::size(rows)], mode[std::size(rows)], none, no_link;
  for (size_t i = 0; i < std::size(rows); ++i) {
    chip.bt_baseband().set_coex_status(rows[i].lc_state);
    static size_t at;
    at = i;
    rig.on_core(
        [] {
          SLC_VoiceSlot& s = ev3_esco_slot();
          s.retransmit_step = rows[at].step;
          voice_test::connection().interval = rows[at].timeout;
          voice_test::connection().flag_word = rows[at].flags;
          got[at] = SLC_EscoRetransmitSuppressed(&s);
          SLC_DispatchJob* job = slot_job(s, 34);
          SLC_currentClock = s.timing.anchor;
          SLC_VoiceSlotStart(job);
          window[at] = s.retransmit_job != nullptr;
          mode[at] = SLC_activity.mode_flags;
          none = SLC_EscoRetransmitSuppressed(nullptr);
          s.connection = nullptr;
          no_link = SLC_EscoRetransmitSuppressed(&s);
        },
        0);
  }
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i], rows[i].suppressed);
    EXPECT_EQ(window[i], 1u - rows[i].suppressed);
    EXPECT_EQ(mode[i], rows[i].suppressed ? 3u : 1u);
  }
  EXPECT_EQ(none, 0u);
  EXPECT_EQ(no_link, 0u);
}

// The voice control byte and the running inquiry-scan window keep the window
// closed: bit 5, or a non-zero byte with bit 0 clear; bit 0 alone leaves it open.
FW_TEST(SlcVoiceJobs, VoiceControlAndInquiryScanKeepTheWindowClosed) {
  struct Row {
    uint8_t control;
    bool inquiry_scan;
    bool window;
  };
  static const Row rows[] = {
      {0x00, false, true}, {0x01, false, true}, {0x21, false, false}, {0x20, false, false},
      {0x02, false, false}, {0x03, false, true}, {0x00, true, false},
  };
  Rig rig(chip);
  static uint32_t window[std::size(rows)];
  static size_t at;
  for (at = 0; at < std::size(rows); ++at) {
    rig.on_core(
        [] {
          SLC_VoiceSlot& s = ev3_esco_slot();
          SLC_DispatchJob* job = slot_job(s, 34);
          SLC_currentClock = s.timing.anchor;
          SLC_voicePending = rows[at].control;
          SLC_activity.descriptor = rows[at].inquiry_scan ? &SLC_ActivityDescTable[SLC_DESC_INQUIRY_SCAN] : nullptr;
          SLC_VoiceSlotStart(job);
          window[at] = s.retransmit_job != nullptr;
          SLC_voicePending = 0;
        },
        0);
  }
  for (size_t i = 0; i < std::size(rows); ++i) EXPECT_EQ(window[i], rows[i].window ? 1u : 0u) << "row " << i;
}

// A late eSCO instance: counted as an instance and a late one, the previous window
// cancelled and a new one posted, the mask records its transmit and receive types
// (bit 2 cleared), the toggle flips and the job is re-posted at the next instant.
// A late SCO instance only re-posts.
FW_TEST(SlcVoiceJobs, LateInstancePostsANewWindowAndRecordsItsTypes) {
  Rig rig(chip);
  static uint32_t result, instances, late, mask, toggle, next, anchor, interval, old_cancelled, fresh, sco_toggle,
      sco_window, sco_late;
  rig.on_core([] {
    SLC_VoiceSlot& s = ev3_esco_slot();
    SLC_DispatchJob* job = slot_job(s, 34);
    anchor = s.timing.anchor;
    interval = s.timing.interval;
    SLC_currentClock = anchor;
    SLC_VoiceSlotStart(job);
    SLC_DispatchJob* old = s.retransmit_job;
    (void)BT_BufQueueRemove(&SYS_DB_piconets[3]->jobs, SLC_JobBuf(job));
    s.retransmit_mask = 0x04;
    const uint8_t toggle_before = s.toggle;
    const PFAL_LC_ScoStats before = PFAL_LC_scoStats;
    SLC_currentClock = job->instant;
    result = SLC_VoiceSlotLate(job);
    instances = PFAL_LC_scoStats.instances - before.instances;
    late = PFAL_LC_scoStats.late_dispatch - before.late_dispatch;
    mask = s.retransmit_mask;
    toggle = s.toggle != toggle_before;
    next = job->instant;
    old_cancelled = old->kind == 0;
    fresh = s.retransmit_job && s.retransmit_job != old && s.retransmit_job->kind == 35;
    // SCO: no window, no toggle.
    SLC_VoiceSlot& sco = make_slot(1, 0, 6, 5, 10);
    SLC_DispatchJob* sj = slot_job(sco, 1);
    SLC_currentClock = sco.timing.anchor;
    const uint32_t late_before = PFAL_LC_scoStats.late_dispatch;
    SLC_VoiceSlotLate(sj);
    sco_toggle = sco.toggle;
    sco_window = sco.retransmit_job != nullptr;
    sco_late = PFAL_LC_scoStats.late_dispatch - late_before;
  });
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(instances, 1u);
  EXPECT_EQ(late, 1u);
  EXPECT_EQ(mask, 0x03u);
  EXPECT_EQ(toggle, 1u);
  EXPECT_EQ(next, (anchor + 2 * interval) & BT_CLOCK_MASK);
  EXPECT_EQ(old_cancelled, 1u);
  EXPECT_EQ(fresh, 1u);
  EXPECT_EQ(sco_toggle, 0u);
  EXPECT_EQ(sco_window, 0u);
  EXPECT_EQ(sco_late, 1u);
}

// The window's room (window end less the end of this exchange, 2 x (tx + rx - 2)
// ticks on): room above 0 plans mode 0 with coexistence byte 40 and re-posts 4 ticks
// on; room 0 plans mode 2 with byte 41 and ends the window; negative room plans
// nothing, sets frame-byte bit 1 as master and ends the window. A job that is not
// the record's window is stale.
FW_TEST(SlcVoiceJobs, WindowRoomDecidesModeRepostAndEnd) {
  struct Row {
    int32_t before_end;  // window end - current clock
    uint32_t result, mode, coex_byte;
    bool kept;
    uint32_t frame_bit;
  };
  static const Row rows[] = {
      {8, 1, 0, 40, true, 0}, {1, 1, 0, 40, true, 0}, {0, 1, 2, 41, false, 0}, {-4, 0, 0, 0, false, 0x02},
  };
  Rig rig(chip);
  static uint32_t result[std::size(rows)], mode[std::size(rows)], coex[std::size(rows)], activity[std::size(rows)],
      descriptor[std::size(rows)], kept[std::size(rows)], reposted_at[std::size(rows)], clock_at[std::size(rows)],
      frame[std::size(rows)], stale_result, stale_kept;
  static size_t at;
  for (at = 0; at < std::size(rows); ++at) {
    rig.on_core(
        [] {
          SLC_VoiceSlot& s = ev3_esco_slot();
          voice_test::connection().state = 0x82;  // not connected-active: no poll takes the window
          SLC_DispatchJob* job = slot_job(s, 34);
          SLC_currentClock = s.timing.anchor;
          SLC_VoiceSlotStart(job);
          SLC_DispatchJob* window = s.retransmit_job;
          (void)BT_BufQueueRemove(&SYS_DB_piconets[3]->jobs, SLC_JobBuf(window));
          s.retransmit_mask = 0x03;
          SLC_activity = {};
          PFAL_LC_Ctx.link_flags = 0;
          clock_at[at] = SLC_currentClock = (s.window_end - rows[at].before_end) & BT_CLOCK_MASK;
          result[at] = SLC_EscoRetransmitStart(window);
          mode[at] = SLC_activity.mode_flags;
          coex[at] = SLC_activity.ap.coex_priority;
          activity[at] = SLC_activity.ap.coex_activity;
          descriptor[at] = SLC_activity.descriptor ? static_cast<uint32_t>(SLC_activity.descriptor - SLC_ActivityDescTable) : 0;
          kept[at] = s.retransmit_job == window;
          reposted_at[at] = window->instant;
          frame[at] = PFAL_LC_Ctx.link_flags & 0x02;
          if (at == 0) {
            SLC_DispatchJob* other = slot_job(s, 35);
            s.slot_job = job;
            stale_result = SLC_EscoRetransmitStart(other);
            stale_kept = s.retransmit_job == window;
          }
        },
        0);
  }
  const uint8_t* item = BT_CFG_Item(63);
  ASSERT_NE(item, nullptr);
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(result[i], rows[i].result);
    EXPECT_EQ(kept[i], rows[i].kept ? 1u : 0u);
    EXPECT_EQ(frame[i], rows[i].frame_bit);
    if (rows[i].result) {
      EXPECT_EQ(mode[i], rows[i].mode);
      EXPECT_EQ(coex[i], item[rows[i].coex_byte]);
      EXPECT_EQ(activity[i], 2u);
      EXPECT_EQ(descriptor[i], 33u);
    } else {
      EXPECT_EQ(activity[i], 0u);
    }
    if (rows[i].kept) {
      EXPECT_EQ(reposted_at[i], (clock_at[i] + 4) & BT_CLOCK_MASK);
    }
  }
  EXPECT_EQ(stale_result, 0u);
  EXPECT_EQ(stale_kept, 1u);
}

// ACL sharing of a SCO instance: no pending data clears the deadline; HV1 lets a DV
// carry the data; a connected link (not active) gets a deadline 16 poll intervals
// on and shares while it is ahead; an active link does not share.
FW_TEST(SlcVoiceJobs, ScoInstanceSharesWithPendingAclData) {
  struct Row {
    uint8_t tx_type, state;
    uint32_t pending;
    uint32_t share;
    bool deadline_set;
  };
  static const Row rows[] = {
      {7, 0x82, 0, 0, false}, {5, 0x81, 1, 1, false}, {7, 0x81, 1, 0, false}, {7, 0x82, 1, 1, true},
  };
  Rig rig(chip);
  static uint32_t share[std::size(rows)], deadline[std::size(rows)], clock_at[std::size(rows)],
      descriptor[std::size(rows)];
  static size_t at;
  for (at = 0; at < std::size(rows); ++at) {
    rig.on_core(
        [] {
          quiet_frame_engine();
          static LLM_LmRecord lm;
          lm = {};
          lm.sched.poll_interval = 10;
          lm.sched.pending_data = rows[at].pending;
          SLC_VoiceSlot& s = make_slot(0, 0, 6, rows[at].tx_type, 10);
          voice_test::connection().lm = &lm;
          voice_test::connection().state = rows[at].state;
          s.acl_deadline = 0x80000000u;
          if (!rows[at].pending) s.acl_deadline = 123;
          SLC_DispatchJob* job = slot_job(s, 1);
          clock_at[at] = SLC_currentClock = s.timing.anchor;
          SLC_activity = {};
          SLC_VoiceSlotStart(job);
          share[at] = SLC_activity.ap.acl_in_voice;
          deadline[at] = s.acl_deadline;
          descriptor[at] =
              SLC_activity.descriptor ? static_cast<uint32_t>(SLC_activity.descriptor - SLC_ActivityDescTable) : 0;
          voice_test::connection().lm = nullptr;
        },
        0);
  }
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(share[i], rows[i].share);
    EXPECT_EQ(descriptor[i], 31u);
    EXPECT_EQ(deadline[i], rows[i].deadline_set ? (clock_at[i] + 16 * 2 * 10) & BT_CLOCK_MASK : 0x80000000u);
  }
}

// The eSCO receive set-up: a reserved slot makes a reception due when the record
// has a receive type; a retransmission window with a reception still due clears
// the counted mark when set, else counts one more attempt (and one more received
// when the last attempt was received); register 0x0D8 gets radio value B while a
// reception is due, else 0.
FW_TEST(SlcVoiceJobs, EscoReceiveSetUpCountsTheRetransmissionAttempts) {
  struct Row {
    uint8_t mode, rx_type, control, rx_mask;
    uint8_t control_after;
    uint16_t attempts, received;
    bool radio;
  };
  static const Row rows[] = {
      {1, kEv3, 0x00, 0, 0x02, 0, 0, true},  {1, 0, 0x00, 0, 0x00, 0, 0, false},
      {0, kEv3, 0x06, 0, 0x02, 0, 0, true},  {0, kEv3, 0x02, 1, 0x02, 1, 1, true},
      {0, kEv3, 0x02, 0, 0x02, 1, 0, true},  {0, kEv3, 0x00, 1, 0x00, 0, 0, false},
  };
  Rig rig(chip);
  static size_t at;
  static uint32_t control[std::size(rows)], attempts[std::size(rows)], received[std::size(rows)], radio[std::size(rows)],
      radio_b[std::size(rows)];
  for (at = 0; at < std::size(rows); ++at) {
    rig.on_core(
        [] {
          SLC_VoiceSlot& s = ev3_esco_slot();
          SLC_DispatchJob* job = slot_job(s, 34);
          SLC_currentClock = s.timing.anchor;
          SLC_VoiceSlotStart(job);
          const Row& r = rows[at];
          s.rx_type = r.rx_type;
          s.control = r.control;
          s.rx_mask = r.rx_mask;
          s.attempts = s.received = 0;
          SLC_activity.mode_flags = r.mode;
          (void)SLC_EscoRxSetup(&SLC_activity);
          control[at] = s.control;
          attempts[at] = s.attempts;
          received[at] = s.received;
          radio[at] = voice_test::reg(0x0D8);
          radio_b[at] = SLC_activity.radio_b;
        },
        0);
  }
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(control[i], rows[i].control_after);
    EXPECT_EQ(attempts[i], rows[i].attempts);
    EXPECT_EQ(received[i], rows[i].received);
    EXPECT_NE(radio_b[i], 0u);
    EXPECT_EQ(radio[i], rows[i].radio ? radio_b[i] : 0u);
  }
}

// The voice payload stage. eSCO: with a reception due, a payload without error or
// abort is acknowledged, marked in the mask, no longer due, its SEQN kept, the
// next transmission acknowledges it; in a retransmission window for the addressed
// record the rest of the window only sends (descriptor 34, or 32 without a
// transmit type). An errored, missing or aborted payload clears ARQN; a reception
// no longer due is acknowledged again and counts nothing. SCO: good or bad by the
// payload check alone.
FW_TEST(SlcVoiceJobs, TheVoicePayloadStageAcknowledgesAndEndsTheWindow) {
  struct Row {
    const char* what;
    uint8_t row, type, control, mode, tx_type;
    bool addressed, aborted;
    uint32_t status;
    uint8_t arqn, rx_mask, control_after;
    bool ok;
    uint32_t descriptor;  // after; 99: unchanged
    uint32_t good, bad, closed;
  };
  constexpr uint8_t kHv1 = 5;
  static const Row rows[] = {
      {"window, good", 2, kEv3, 0x02, 0, kEv3, true, false, 0x98, 1, 1, 0x00, true, SLC_DESC_ESCO_TX_ONLY, 1, 0, 1},
      {"window, no tx type", 2, kEv3, 0x02, 0, 0, true, false, 0x98, 1, 1, 0x00, true, SLC_DESC_SCO_TX_ONLY, 1, 0, 1},
      {"reserved, good", 2, kEv3, 0x02, 1, kEv3, true, false, 0x98, 1, 1, 0x00, true, 99, 1, 0, 0},
      {"window, other link", 2, kEv3, 0x02, 0, kEv3, false, false, 0x98, 1, 1, 0x00, true, 99, 1, 0, 0},
      {"crc error", 2, kEv3, 0x02, 0, kEv3, true, false, 0x9C, 0, 0, 0x02, false, 99, 0, 1, 0},
      {"no payload", 2, kEv3, 0x02, 0, kEv3, true, false, 0x90, 0, 0, 0x02, false, 99, 0, 1, 0},
      {"no header", 2, kEv3, 0x02, 0, kEv3, true, false, 0x18, 0, 0, 0x02, false, 99, 0, 1, 0},
      {"aborted", 2, kEv3, 0x02, 0, kEv3, true, true, 0x98, 0, 0, 0x02, false, 99, 0, 1, 0},
      {"not due", 2, kEv3, 0x00, 0, kEv3, true, false, 0x98, 1, 0, 0x00, false, 99, 0, 0, 0},
      {"sco good", 0, kHv1, 0x00, 0, kHv1, true, false, 0x98, 0, 0, 0x00, true, 99, 1, 0, 0},
      {"sco bad", 0, kHv1, 0x00, 0, kHv1, true, false, 0x90, 0, 0, 0x00, false, 99, 0, 1, 0},
  };
  Rig rig(chip);
  static size_t at;
  static uint32_t result[std::size(rows)], arqn[std::size(rows)], mask[std::size(rows)], control[std::size(rows)],
      ok[std::size(rows)], descriptor[std::size(rows)], good[std::size(rows)], bad[std::size(rows)],
      closed[std::size(rows)], seqn[std::size(rows)], ack[std::size(rows)];
  for (at = 0; at < std::size(rows); ++at) {
    rig.on_core(
        [] {
          const Row& r = rows[at];
          SLC_VoiceSlot& s = ev3_esco_slot();
          SLC_DispatchJob* job = slot_job(s, 34);
          SLC_currentClock = s.timing.anchor;
          SLC_VoiceSlotStart(job);
          s.packet_row = r.row;
          s.tx_type = r.tx_type;
          s.rx_type = r.type;
          s.control = r.control;
          s.rx_mask = 0;
          s.arqn = 7;
          s.last_rx_seqn = 0;
          SLC_activity.mode_flags = r.mode;
          SLC_activity.addressed_link = r.addressed ? s.connection : nullptr;
          SLC_activity.descriptor = &SLC_ActivityDescTable[SLC_DESC_ESCO_MASTER];
          SLC_FrameCtx& f = SLC_frame;
          f.received = &SLC_PacketTypeTable[r.row][r.type];
          f.flags = r.aborted ? SLC_FF_ABORTED : 0;
          f.rx_seqn = 1;
          f.ack_next_tx = 0;
          pfal_bb_out(BB_RX_STATUS, r.status);
          const SLC_VoiceFrameStats before = SLC_voiceFrameStats;
          result[at] = SLC_VoiceRxPayload(&SLC_activity);
          pfal_bb_out(BB_RX_STATUS, 0);
          arqn[at] = s.arqn;
          mask[at] = s.rx_mask;
          control[at] = s.control;
          ok[at] = (f.flags & SLC_FF_PAYLOAD_OK) != 0;
          const uint32_t d = static_cast<uint32_t>(SLC_activity.descriptor - SLC_ActivityDescTable);
          descriptor[at] = d == SLC_DESC_ESCO_MASTER ? 99 : d;
          good[at] = SLC_voiceFrameStats.rx_good - before.rx_good;
          bad[at] = SLC_voiceFrameStats.rx_bad - before.rx_bad;
          closed[at] = SLC_voiceFrameStats.windows_closed - before.windows_closed;
          seqn[at] = s.last_rx_seqn;
          ack[at] = f.ack_next_tx;
        },
        0);
  }
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& r = rows[i];
    SCOPED_TRACE(r.what);
    EXPECT_EQ(result[i], 0u);
    EXPECT_EQ(ok[i], r.ok ? 1u : 0u);
    EXPECT_EQ(descriptor[i], r.descriptor);
    EXPECT_EQ(good[i], r.good);
    EXPECT_EQ(bad[i], r.bad);
    EXPECT_EQ(closed[i], r.closed);
    if (r.row == 0) continue;  // SCO: no acknowledgement
    EXPECT_EQ(arqn[i], r.arqn);
    EXPECT_EQ(mask[i], r.rx_mask);
    EXPECT_EQ(control[i], r.control_after);
    const bool taken = r.ok;
    EXPECT_EQ(seqn[i], taken ? 1u : 0u);
    EXPECT_EQ(ack[i], taken ? 1u : 0u);
  }
}

// Both voice transmissions start by checking the link, its piconet and the voice
// slot record: without one of them the instance is faulted ("SLC_FrameInt" in the
// log) and passes with one slot, nothing transmitted.
FW_TEST(SlcVoiceJobs, AVoiceTransmissionWithoutItsLinkPiconetOrSlotIsFaulted) {
  struct Row {
    const char* what;
    bool link, piconet, slot;
    uint32_t faults;
  };
  static const Row rows[] = {
      {"complete", true, true, true, 0},
      {"no link", false, true, true, 1},
      {"no piconet", true, false, true, 1},
      {"no slot record", true, true, false, 1},
  };
  Rig rig(chip);
  static size_t at;
  static uint32_t faults[std::size(rows)][2], results[std::size(rows)][2], sent[std::size(rows)][2];
  for (at = 0; at < std::size(rows); ++at) {
    rig.on_core(
        [] {
          const Row& r = rows[at];
          using Tx = uint32_t (*)(SLC_ActivityCtx*);
          const Tx tx[2] = {SLC_ScoTx, SLC_EscoTx};
          for (int k = 0; k < 2; ++k) {
            SLC_VoiceSlot& s = ev3_esco_slot();
            if (k == 0) {
              s.esco = 0;
              s.packet_row = 0;
              s.tx_type = s.rx_type = 5;  // HV1
            }
            SLC_DispatchJob* job = slot_job(s, k == 0 ? 1 : 34);
            SLC_currentClock = s.timing.anchor;
            SLC_VoiceSlotStart(job);
            SLC_ActivityCtx a = SLC_activity;
            if (!r.link) a.link = nullptr;
            if (!r.slot) a.params = nullptr;
            LLM_LinkRecord& c = voice_test::connection();
            SYS_DB_PiconetRecord* p = c.piconet;
            if (!r.piconet) c.piconet = nullptr;
            const SLC_VoiceFrameStats before = SLC_voiceFrameStats;
            const uint32_t f = SLC_frameFaults;
            results[at][k] = tx[k](&a);
            faults[at][k] = SLC_frameFaults - f;
            sent[at][k] = (SLC_voiceFrameStats.sco_tx - before.sco_tx) + (SLC_voiceFrameStats.esco_tx - before.esco_tx) +
                          (SLC_voiceFrameStats.header_only - before.header_only);
            c.piconet = p;
          }
        },
        0);
  }
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].what);
    for (int k = 0; k < 2; ++k) {
      SCOPED_TRACE(k == 0 ? "SCO" : "eSCO");
      EXPECT_EQ(faults[i][k], rows[i].faults);
      EXPECT_EQ(sent[i][k], rows[i].faults ? 0u : 1u);
      if (rows[i].faults) {
        EXPECT_EQ(results[i][k], 1u);
      }
    }
  }
  EXPECT_GE(rig.messages("SLC_FrameInt"), 1u);
}

// An eSCO instance with nothing to send (no payload due) sends the header only,
// flow 1, with the record's LT_ADDR, SEQN and ARQN: a POLL (type 1) as master, a
// NULL (type 0) as slave.
FW_TEST(SlcVoiceJobs, AnEscoInstanceWithNothingDueSendsAPollAsMasterAndANullAsSlave) {
  Rig rig(chip);
  static uint32_t header[2], expected[2], counted[2];
  rig.on_core(
      [] {
        for (uint8_t role = 0; role < 2; ++role) {
          SLC_VoiceSlot& s = ev3_esco_slot();
          SLC_DispatchJob* job = slot_job(s, 34);
          SLC_currentClock = s.timing.anchor;
          SLC_VoiceSlotStart(job);
          SYS_DB_PiconetRecord* p = voice_test::connection().piconet;
          const uint8_t saved = p->role;
          p->role = role;
          s.control = 0;  // nothing due
          s.lt_addr = 3;
          s.seqn = 1;
          s.arqn = 1;
          SLC_activity.mode_flags = 0;
          const uint32_t before = SLC_voiceFrameStats.header_only;
          (void)SLC_EscoTx(&SLC_activity);
          counted[role] = SLC_voiceFrameStats.header_only - before;
          header[role] = pfal_xm_in(BB_XM_TX_HEADER);
          expected[role] = pfal_bb_tx_header(role == 0 ? 1 : 0, 1, 3, 1, 1);
          p->role = saved;
        }
      },
      0);
  EXPECT_EQ(header[0], expected[0]) << "POLL";
  EXPECT_EQ(header[1], expected[1]) << "NULL";
  EXPECT_EQ(counted[0], 1u);
  EXPECT_EQ(counted[1], 1u);
}
