// ANT windows as dispatcher jobs: the engine's start and stop towards the radio,
// the window job (kind 61) and the end job of a receive window (kind 62) in the
// controller's own piconet queue, and their handlers. The ANT link's piconet gets
// a clock offset that puts each window's instant on one of its frame boundaries,
// so the window starts there to the 1/16 us.
#include "ant.h"
#include "ant_baseband.h"
#include "bt_buf.h"
#include "bt_dbg.h"
#include "bt_llm.h"
#include "llm_link_jobs.h"
#include "pfal_lc.h"
#include "pfal_lc_regs.h"
#include "slc_dispatcher.h"
#include "slc_frame.h"
#include "sys_db.h"
#include "sys_wake.h"

namespace {

constexpr const char* kFile = "torv_ant_interface";
constexpr uint16_t kStartPriority = 0x800A;
constexpr uint32_t kEndJobDelay = 16;  // half-slots after the window's start
constexpr uint32_t kLead = 4;          // the window's job takes the frame before its instant
constexpr uint8_t kActivityCredit = 7;
// The scheduling option's limits: the run of non-zero-mode windows after which four
// windows are given back, and the late search's extra sequences.
constexpr uint8_t kNonzeroRun = 5, kGivenBack = 4;
constexpr uint8_t kLateSearchMax = 24, kLateSearchLevels = 3, kLateQuietMax = 20;

LLM_LinkRecord* ant_link() { return static_cast<LLM_LinkRecord*>(ant_bb.link); }
SYS_DB_PiconetRecord* own() { return SYS_DB_piconets[SYS_DB_PICONETS - 1]; }
uint32_t wrap(uint32_t c) { return c & BT_CLOCK_MASK; }

void free_job(SLC_DispatchJob* job) {
  if (job->queued_in) (void)BT_BufQueueRemove(job->queued_in, SLC_JobBuf(job));
  BT_BufFree(SLC_JobBuf(job));
}

// A job in the own piconet's queue at a clock of that piconet; null when the pool
// is empty (the dispatcher reported it).
SLC_DispatchJob* post(uint8_t kind, uint32_t instant, uint16_t duration, uint16_t priority) {
  SYS_DB_PiconetRecord* p = own();
  if (!p) return nullptr;
  SLC_DispatchJob* job = nullptr;
  BT_BufLock();
  SLC_GetDispatchBuffer(&job);
  if (job) {
    job->kind = kind;
    job->instant = wrap(instant);
    job->duration = duration;
    job->priority = priority;
    job->context = reinterpret_cast<uintptr_t>(ant_link());
    SLC_DispatcherPost(job, &p->jobs);
    SLC_postedFlag = 1;
  }
  BT_BufUnlock();
  if (!ant_bb.in_frame) SYS_DB_KickWakeWorkloop();
  return job;
}

// The next frame of the own piconet.
uint32_t next_frame() { return wrap((SYS_DB_GetPiconetClock(own()) + 4) & ~3u); }

// The activity of an ANT window for the frame interrupt: the descriptor, the ANT
// mode and the ANT link's piconet, whose offset the window's channel set-up puts
// in force. The scheduler stays with the piconet the job came from.
uint32_t take_radio(uint32_t descriptor) {
  SLC_ActivityCtx& a = SLC_activity;
  const LLM_LinkRecord* l = ant_link();
  a.link = nullptr;
  a.descriptor = &SLC_ActivityDescTable[descriptor];
  a.piconet = l ? l->piconet : nullptr;
  a.addressed_link = nullptr;
  a.params = nullptr;
  a.mode_flags = 0;
  a.ap.mode = 10;
  a.ap.coex_priority = ant_bb.level;
  a.ap.per_frame = 0;
  a.le_word = 0;
  a.ant_word = 0;
  SLC_activityPiconet = SLC_dispatcher.current_piconet;
  return 1;
}

uint32_t frame_handlers() {
  ant_bb.live = ant_bb.state >= 1 && ant_bb.state <= 3;
  ant_bb.stepped = 0;
  ant_bb.refused = 0;
  switch (ant_bb.state) {
    case 1: return take_radio(ANT_DESC_TX);
    case 2:
    case 3: return take_radio(ANT_DESC_RX);
    default: return take_radio(SLC_DESC_IDLE);
  }
}

// One step sequence of a window the radio does not carry out: the window's step,
// its aborted end, and the step that posts the next window.
void skipped_window() {
  const uint8_t kind = ant_step.window_kind;
  ant_window_begin();
  ant_engine_step();
  if (ant_engine.current < ANT_CHANNELS) ant_cx_window_aborted(ant_engine.current, kind);
  ant_engine_step();
}

// Mode 2 (a burst owns the radio): the next jobs may preempt, unless a voice link runs.
void burst_credit() {
  if (ant_bb.mode == 2) ant_preemption_credit = LLM_scoAnyActive() ? 0 : kActivityCredit;
}

// The late search window's catch-up: further windows of the search run in this frame
// without the radio while the window after each is still a search. With the frame
// option's bit 0, up to 20 while the level stays 0 and the engine is not stopping;
// otherwise, with the scheduling option, up to 24 until a non-zero level was seen three
// times, the operand registers cleared before each.
void late_search_catch_up() {
  const bool quiet = ant_bb.frame_option & 1;
  if (!quiet && !ant_bb.sched_option) return;
  uint8_t levels = 0;
  for (uint8_t n = 0; n < (quiet ? kLateQuietMax : kLateSearchMax); ++n) {
    if (ant_bb.mode != 1 || !ant_bb.window_job) return;
    if (quiet) {
      if (ant_bb.level != 0 || ant_bb.state == 4) return;
    } else {
      if (ant_bb.level != 0 && ++levels >= kLateSearchLevels) return;
      pfal_bb_out(BB_OP_A, 0);
      pfal_bb_out(BB_OP_B, 0);
    }
    skipped_window();
  }
}

// The pending window's instant is more than one tick ahead of the native clock:
// the chain still meets its last tick before it.
bool instant_ahead() {
  const uint32_t now = PFAL_LC_GetNativeClock();
  const uint32_t ahead = wrap(ant_bb.instant - now);
  return ahead > 1 && ahead < (1u << 27);
}

// The job is the pending one of its kind: it is taken off the record and freed.
bool take_pending(SLC_DispatchJob* job, SLC_DispatchJob** pending) {
  const bool ours = *pending == job;
  if (ours) *pending = nullptr;
  free_job(job);
  return ours;
}

void cancel(SLC_DispatchJob** job) {
  if (!*job) return;
  SLC_CancelJob(*job);
  *job = nullptr;
}

}  // namespace

AntFrameScope::AntFrameScope() { ++ant_bb.in_frame; }
AntFrameScope::~AntFrameScope() { --ant_bb.in_frame; }

void ant_bb_cancel_jobs(void) {
  BT_BufLock();
  cancel(&ant_bb.window_job);
  cancel(&ant_bb.end_job);
  BT_BufUnlock();
}

void ant_bb_start(void) {
  ant_bb_cancel_jobs();
  ant_bb.live = 0;  // a window still on the radio no longer drives the engine
  if (ant_bb.state != 0) {
    PFAL_DBG_Fault(kFile, __LINE__);
    ant_bb_set_state(0);
  }
  if (ant_bb.link) LLM_connDbReleaseAntLink(ant_link());
  ant_bb.link = LLM_connDbAllocAntLink();
  ant_bb.active = 0;
  if (!ant_bb.link) {
    PFAL_DBG_Fault(kFile, __LINE__);
    return;
  }
  ant_bb.active = 1;
  ant_bb.nonzero_windows = 0;
  BT_Clock now{};
  PFAL_LC_GetNativeClockTime(&now);
  ant_bb.instant = now.clock;
  ant_bb.instant_fraction = now.fraction;
  ant_bb.window_job = post(ANT_JOB_WINDOW, next_frame(), 4, kStartPriority);
}

void ant_bb_stop(void) {
  if (ant_bb.state < 1 || ant_bb.state > 3 || !ant_bb.active) return;
  ant_bb_cancel_jobs();
  ant_bb.live = 0;
  ant_bb_set_state(4);
  ant_bb.window_job = post(ANT_JOB_WINDOW, next_frame(), 4, ant_bb_priority(0, 0));
}

void ant_bb_post_window(uint16_t priority, uint8_t duration) {
  ant_bb_cancel_jobs();
  ant_bb.instant = ant_bb.instant_fraction = 0;  // the window goes at once
  ant_bb.window_job = post(ANT_JOB_WINDOW, next_frame(), duration, priority);
}

void ant_bb_post_job(uint8_t state, uint32_t clock, uint32_t fraction, uint16_t duration, uint16_t priority,
                     uint8_t mode) {
  ant_bb_cancel_jobs();
  LLM_LinkRecord* l = ant_link();
  if (!l || !l->piconet) return;
  // The link's clock reaches a frame boundary at the instant: 3 - (half-slots
  // mod 4) half-slots and 5000 - fraction ahead of the native clock.
  BT_Clock off{3u - (clock & 3u), static_cast<uint16_t>(BT_CLOCK_UNITS_PER_TICK - fraction)};
  if (off.fraction >= BT_CLOCK_UNITS_PER_TICK) {
    off.fraction = static_cast<uint16_t>(off.fraction - BT_CLOCK_UNITS_PER_TICK);
    ++off.clock;
  }
  l->piconet->offset = off;
  ant_bb.instant = clock;
  ant_bb.instant_fraction = fraction;
  ant_bb.mode = mode;
  const uint8_t ch = ant_engine.current;
  ant_bb.level = ch < ANT_CHANNELS ? ant_channels[ch].cx.level : 0;
  ant_bb.job_rf = ch < ANT_CHANNELS ? ant_channels[ch].rf : ant_bb.rf;
  if (ant_bb.state != state) ant_bb_set_state(state);
  // In the own piconet's clock: the frame of the instant, less the lead, but not
  // before the frame the scheduler plans next (a window close after the last one).
  uint32_t at = wrap((SYS_DB_AddLinkOffset(clock, own()) & ~3u) - kLead);
  const uint32_t first = wrap((SYS_DB_GetPiconetClock(own()) + 3) & ~3u);
  if (!BT_ClockAtOrAfter(at, first)) at = first;
  ant_bb.window_job = post(ANT_JOB_WINDOW, at, duration, priority);
  if (mode == 0 && state == 3) {
    const uint32_t end = wrap((SYS_DB_AddLinkOffset(clock, own()) & ~3u) + kEndJobDelay);
    ant_bb.end_job = post(ANT_JOB_END, end, 4, priority);
  }
}

uint32_t SLC_AntWindowJob(SLC_DispatchJob* job) {
  const AntFrameScope frame;
  if (!take_pending(job, &ant_bb.window_job)) return 0;
  cancel(&ant_bb.end_job);
  if (ant_radio.rf_test) return frame_handlers();
  if (ant_bb.state == 0) {
    ant_window_begin();
    ant_engine_step();
    return 0;
  }
  if (ant_bb.state != 4 && ant_bb.sched_option) {
    // A run of five non-zero-mode windows gives the radio back: this window and the
    // next three are stepped through without it, and the frame goes to the other jobs
    // of the queue, which the dispatcher takes on from this job's return.
    ant_bb.nonzero_windows = ant_bb.mode ? static_cast<uint8_t>(ant_bb.nonzero_windows + 1) : 0;
    if (ant_bb.nonzero_windows >= kNonzeroRun) {
      ant_bb.nonzero_windows = 0;
      burst_credit();
      // Each sequence posts the next window, whose job the next one cancels.
      skipped_window();
      for (uint8_t n = 1; n < kGivenBack && ant_bb.window_job; ++n) skipped_window();
      return 0;
    }
  }
  if (ant_bb.state != 4) ant_window_begin();
  return frame_handlers();
}

// Late: the job's frame went to other activity. While the window's instant is
// still a tick ahead the window runs as on time; otherwise a window of states 1 to
// 3 is not carried out: its step sequence runs without the radio and posts the
// next window.
uint32_t SLC_AntWindowJobLate(SLC_DispatchJob* job) {
  const AntFrameScope frame;
  if (ant_radio.rf_test || ant_bb.state == 0 || ant_bb.state == 4 || instant_ahead()) return SLC_AntWindowJob(job);
  if (!take_pending(job, &ant_bb.window_job)) return 0;
  cancel(&ant_bb.end_job);
  burst_credit();
  const bool search = ant_bb.mode == 1;
  skipped_window();
  if (search) late_search_catch_up();
  return 0;
}

// The end of a receive window whose window job never ran: the engine catches up
// with the time the radio was busy elsewhere and steps on.
uint32_t SLC_AntEndJob(SLC_DispatchJob* job) {
  const AntFrameScope frame;
  if (!take_pending(job, &ant_bb.end_job)) return 0;
  cancel(&ant_bb.window_job);
  if (ant_bb.state == 4) return frame_handlers();
  ant_engine_resync();
  (void)ant_engine_catch_up(ant_step.now);
  ant_step.state = ANT_STEP_SCHEDULE;
  ant_step.target = ant_step.now;
  ant_step.instant = ant_step.ref_clock;
  ant_step.instant_fraction = ant_step.ref_fraction;
  ant_window_begin();
  ant_engine_step();
  return 0;
}
