// The baseband frame scheduler: master and slave frames, commit, scatternet
// moves (switch jobs, absence markers, the neediest piconet), idle frames and the
// sleep hand-shake, the poll check, the time to the next job, the LTE frame
// alignment, scan-window sizing and the protected-start guard.
#include "slc_scheduler.h"
#include "slc_bcast.h"
#include "slc_switch.h"

#include "pfal_coex.h"

#include "bt_buf.h"
#include "bt_config.h"
#include "bt_core.h"
#include "bt_llm.h"
#include "pfal_lc.h"
#include "pfal_lc_regs.h"
#include "pfal_lc_states.h"
#include "pfal_voice.h"
#include "slc_acl_frag.h"
#include "slc_afh.h"
#include "slc_coex.h"
#include "slc_sniff.h"
#include "slc_test_pkt.h"
#include "sys_util.h"

#include "bt_services.h"

// Chooses, frame by frame, which link or queued job gets the radio. A frame call fills
// SLC_activity with defaults, lets a due job take it over, and otherwise picks a link of the
// current piconet by credit; SLC_CommitActivity then runs the chosen descriptor's channel set-up.
// Planning, piconet moves and idle frames share SLC_dispatcher, SLC_currentClock and
// SLC_postedFlag, and a move schedules the new piconet's frame from inside the old one's. An idle
// frame with enough time ahead asks for sleep through SLC_sleepState, which SLC_EnterSleep,
// SLC_WakeRequest and SLC_ExitSleep then step in that order.
SLC_SchedulerState SLC_scheduler;
SLC_DispatchJob* SLC_voiceJobs[2];
uint8_t SLC_slaveSniffVariant;
uint8_t SLC_voiceLinkCount;
uint8_t SLC_protectedGuard;
BT_Clock SLC_protectedMargin = {2, 0};
SLC_CoexAlignState SLC_coexAlign;
SLC_CoexDataPlane SLC_coex = SLC_COEX_DATA_PLANE;
// 0 is awake, 1 means an idle frame asked for sleep, 2 is asleep, 3 means a wake was requested and
// SLC_ExitSleep has still to run.
uint8_t SLC_sleepState;

namespace {

constexpr uint32_t kItemScheduling = 22, kItemCoexPriorities = 63;
constexpr uint32_t kCurrentPiconet = 3;
constexpr uint16_t kSwitchPriority = 0xA002;  // protected, priority 2, switch mark
// 129 is 0x81, so it includes the 0x80 bit that connected() tests; a comparison with it is the
// stricter check of the two.
constexpr uint8_t kConnectedActive = 129;

// Clock differences are taken modulo the 28-bit clock: an instant 2 ticks in the past gives
// 0x0FFFFFFE, not a negative number. That is why the range checks here compare with 0x8000000,
// half the range.
uint32_t wrap(uint32_t v) { return v & BT_CLOCK_MASK; }
// A frame is 4 ticks (two slots), so 0x107 becomes 0x104.
uint32_t frame_floor(uint32_t c) { return c & BT_CLOCK_MASK & ~3u; }
bool at_or_after(uint32_t a, uint32_t b) { return BT_ClockAtOrAfter(a, b); }
SLC_DispatchJob* head(BT_BufQueue* q) { return q ? SLC_Job(q->head) : nullptr; }
SLC_DispatchJob* next_job(SLC_DispatchJob* j) { return SLC_Job(BT_BufHeader(SLC_JobBuf(j))->next); }
bool is_protected(const SLC_DispatchJob* j) { return (j->priority & SLC_PRIO_PROTECTED) != 0; }

// A missing item reads as 0, which callers take as no burst, no bonus or no floor.
uint8_t item_byte(uint32_t item, uint32_t at) {
  const uint8_t* p = BT_CFG_Item(static_cast<uint16_t>(item));
  return p ? p[at] : 0;
}
// Little-endian, in clock ticks: bytes 0x20, 0x03 give 0x0320, or 800 ticks.
uint16_t absence_length() {
  const uint8_t* p = BT_CFG_Item(kItemScheduling);
  return p ? static_cast<uint16_t>(p[6] | p[7] << 8) : 0;
}

SYS_DB_PiconetRecord* current() { return SLC_dispatcher.current_piconet; }
SYS_DB_PiconetRecord* record3() { return SYS_DB_piconets[kCurrentPiconet]; }
// A piconet has links when it holds ACL or LE links (an LE slave piconet holds
// only its LE link, whose events sit in the piconet's queue).
bool in_use(const SYS_DB_PiconetRecord* p) {
  // Either keep_scheduled entry holds a piconet without links in use, so a slave frame does not
  // cancel its jobs and move away.
  return p && (p->acl_count || p->le_count || p->keep_scheduled[0] || p->keep_scheduled[1]);
}
bool connected(const LLM_LinkRecord* l) { return l && (l->state & 0x80); }
LLM_LinkRecord* conn(const LLM_LmRecord* lm) { return lm ? lm->link : nullptr; }

uint32_t piconet_clock(const SYS_DB_PiconetRecord* p) { return SYS_DB_GetPiconetClock(p); }

// The running activity as the last commit left it.
struct Running {
  const SLC_ActivityDesc* descriptor;
  SYS_DB_PiconetRecord* piconet;
  // The pointer is compared, not what it points to: new contents at the same address count as the
  // same activity unless commit_pending is set.
  void* params;
} g_running;

// Must run before the queues are dispatched or a link is taken, because both write over these
// defaults. It also clears first_link, which finish_frame fills in only when it is still null.
void reset_activity(uint32_t descriptor) {
  SLC_ActivityCtx& a = SLC_activity;
  a.link = nullptr;
  a.descriptor = &SLC_ActivityDescTable[descriptor];
  a.params = nullptr;
  a.piconet = current();
  SLC_scheduler.first_link = nullptr;
  a.ap.acl_in_voice = 0;
  a.ap.mode = 0;
  a.ap.coex_priority = 0;
  a.ap.per_frame = 0;
  a.ap.coex_activity = 25;
}

// Swaps the descriptor alone; the link and coexistence values already chosen stay in place.
void set_descriptor(uint32_t d) { SLC_activity.descriptor = &SLC_ActivityDescTable[d]; }

// The priority word of a kind-17 or kind-18 job: the first protected job above
// priority 2 in the current queue with the switch mark, or the default.
uint16_t switch_priority() {
  BT_BufQueue* q = current() ? &current()->jobs : nullptr;
  SLC_DispatchJob* p = q ? SLC_FindProtectedAbove(q, SLC_currentClock, 2) : nullptr;
  // Taking over the protected job's word ranks the move like that job. The added mark is what
  // SLC_SizeScanWindow looks for when a job cuts a scan short.
  return p ? static_cast<uint16_t>(p->priority | SLC_PRIO_SWITCH_MARK) : kSwitchPriority;
}

// Returns null when no buffer is left, so each caller checks. Until it is posted the job belongs
// to the caller, who must post or free it. The context's type depends on the kind: a piconet
// record (or 0) for 17, a piconet record for 18.
SLC_DispatchJob* new_job(uint8_t kind, uint32_t instant, uint16_t duration, uint16_t priority, uintptr_t context) {
  SLC_DispatchJob* job = nullptr;
  SLC_GetDispatchBuffer(&job);
  if (!job) return nullptr;  // the allocation reported it
  job->kind = kind;
  job->instant = wrap(instant);
  job->duration = duration;
  job->priority = priority;
  job->context = context;
  return job;
}


// Host data the link may send now: not flushed, not held during an encryption start.
bool has_host_data(const LLM_LinkRecord* l) {
  return l->tx_queue.head && !(l->flush_flags & 0x02) && !SLC_AclHeld(l);
}

// Master step 5's credit update; true when the link then has something owed.
void update_credit(LLM_LmRecord* lm) {
  // The link is read without a check, so callers first make sure that lm has one.
  LLM_LinkRecord* l = conn(lm);
  LLM_LinkSched& s = lm->sched;
  bool idle = !has_host_data(l) && !s.pending_data;
  if (idle) {
    // With nothing to send, a link with one of the low three mode flags still gets a single
    // credit, so it is served once.
    if ((s.mode_flags & 0x07) && s.credit == 0) s.credit = 1;
  } else {
    // Credit is raised to the burst, not added to it: with a burst of 3, a credit of 1 becomes 3
    // and a credit of 5 stays 5.
    uint8_t burst = item_byte(kItemScheduling, 4);
    if (s.credit < burst) s.credit = burst;
  }
}

bool eligible(const LLM_LmRecord* lm) {
  const LLM_LinkRecord* l = conn(lm);
  if (!lm || !connected(l)) return false;
  const SLC_DispatcherState& d = SLC_dispatcher;
  // Strictly fewer slots are required: a link that needs 4 is held back until at least 5 remain
  // before the protected job.
  return !d.protected_near || !lm->sched.protected_check || lm->sched.slots_needed < d.slots_to_protected;
}

void take_link(SYS_DB_PiconetRecord* p, LLM_LmRecord* lm) {
  SLC_activity.link = conn(lm);
  p->served = 1;
  SLC_activity.ap.coex_priority = lm->sched.coex_priority;
  SLC_activity.ap.coex_activity = lm->sched.coex_code;
}

// The round robin of master step 5 (with or without the poll check). Answers the
// link taken (or null); *any_eligible tells whether a link could have been served,
// *poll_due whether the taken link's poll just fell due.
LLM_LmRecord* round_robin(SYS_DB_PiconetRecord* p, uint32_t clock, bool poll, bool* any_eligible, bool* poll_due) {
  *any_eligible = false;
  *poll_due = false;
  // The count limits both the index and the loop, so one call looks at each entry at most once and
  // ends even when nobody can be served.
  uint32_t n = p->acl_count;
  if (n > 21) n = 21;
  for (uint32_t i = 0; i < n; ++i) {
    // A round is counted when the next search finds the index past the end, not when the last link
    // is examined. With 3 links, index 2 is served and becomes 3; the next look resets it to 0 and
    // counts the round, stopping at 255.
    if (p->rr_index >= n) {
      p->rr_index = 0;
      if (SLC_dispatcher.rr_wraps < 0xFF) ++SLC_dispatcher.rr_wraps;
    }
    LLM_LmRecord* lm = p->links[p->rr_index];
    ++p->rr_index;  // the index moves past every link examined, the taken one too
    if (!eligible(lm)) continue;
    // The check comes before the credit test below because it may grant the very credit that gets
    // the link served. It can also post a job, which the call without polling avoids.
    bool due = poll ? SLC_LinkPollCheck(lm, clock) != 0 : false;
    // The broadcast entry lives on its due time, not on credit. When it is not due it is passed
    // over without setting any_eligible, so it does not keep an otherwise idle piconet awake.
    if (lm == p->broadcast) {
      lm->sched.credit = 0;
      if (PFAL_LC_BroadcastDue()) {
        take_link(p, lm);
        set_descriptor(SLC_DESC_BROADCAST);
        *poll_due = due;
        return lm;
      }
      continue;
    }
    update_credit(lm);
    *any_eligible = true;
    if (lm->sched.forced_poll == 1 || lm->sched.credit) {
      // The interval is in slots and the clock in half slots: an interval of 40 puts the deadline
      // 80 ticks ahead.
      lm->sched.poll_deadline = wrap(clock + 2u * lm->sched.poll_interval);
      take_link(p, lm);
      *poll_due = due;
      return lm;
    }
  }
  return nullptr;
}

// Steps 3 and 4 of the master frame: the post re-plan and both dispatches.
bool dispatch_jobs() {
  // True means a job has taken the frame and the caller must not choose a link.
  SLC_SchedulerState& s = SLC_scheduler;
  if (SLC_postedFlag) {
    // Planning may post a switch job into the current piconet's queue, so it has to come before
    // that queue is dispatched.
    SLC_PlanPiconetSwitch();
    // Each re-plan pushes a late switch one frame further in the next plan, which matters when
    // moves nest within one frame decision. The lead drops to 0 once the piconet queue has nothing
    // to run.
    s.lead = static_cast<uint8_t>(s.lead + 4);
    SLC_postedFlag = 0;
  }
  if (SLC_DispatchPiconetQueue()) return true;
  s.lead = 0;
  return !s.generic_hold && SLC_DispatchGenericQueue();
}

// Master steps 9 to 11.
void finish_frame() {
  SLC_SchedulerState& s = SLC_scheduler;
  const SLC_DispatcherState& d = SLC_dispatcher;
  // 0xFFFFFFFF stands for no wake instant; it lies outside the clock range, so no real instant can
  // equal it.
  if (d.wake_instant != 0xFFFFFFFF && at_or_after(SLC_currentClock, d.wake_instant))
    bt_llm_TriggerEvent(BT_LLM_EV_WAKE);
  s.lead = 0;
  const SLC_ActivityCtx& a = SLC_activity;
  LLM_LinkRecord* l = a.link;
  if (!l || !l->lm) {
    SLC_coex.update_link_params(a.ap.coex_activity, 0, 0, 1, 0, 0xFFFFFFFF);
  } else {
    const LLM_LinkSched& ls = l->lm->sched;
    // Both bits, 0x20 and 0x02, must be set; one alone gives 0.
    uint32_t high = (ls.link_flags & 0x22) == 0x22 ? 1 : 0;
    uint32_t prio = l->state == kConnectedActive ? l->priority : 0;
    SLC_coex.update_link_params(a.ap.coex_activity, ls.coex_priority, ls.coex_word, high, prio, l->handle);
  }
  // A job that already named the frame's first link keeps it.
  if (!s.first_link) s.first_link = a.link;
}

}  // namespace

// Chooses the frame in falling order of claim: queued jobs, then the round robin, then the generic
// queue again, then an idle or AFH frame. It does not set up the channel itself; schedule_now
// commits afterwards.
void SLC_ScheduleMasterFrame(uint32_t clock) {
  SYS_DB_PiconetRecord* p = current();
  reset_activity(SLC_DESC_ACL_MASTER);
  if (p) p->served = 0;
  for (uint16_t& c : SLC_scheduler.frame_counters) c = 0;
  // The clock is stored before the queues are touched, since planning measures its instants
  // against it.
  SLC_currentClock = wrap(clock);
  if (!(SLC_coexAlign.control & 0x04) && p) SLC_CoexAlignClock(p, p->acl_count);
  // The queues are dispatched first in this test, so jobs get their chance even without a current
  // piconet.
  if (dispatch_jobs() || !p) return finish_frame();
  bool any = false, due = false;
  LLM_LmRecord* taken = round_robin(p, SLC_currentClock, true, &any, &due);
  if (!taken) {
    // Nobody was owed anything, so the round count is set to 3 before the generic queue gets its
    // second try.
    SLC_dispatcher.rr_wraps = 3;
    if (!SLC_scheduler.generic_hold && SLC_DispatchGenericQueue()) return finish_frame();
    set_descriptor(SLC_DESC_IDLE);
    SLC_DispatcherState& d = SLC_dispatcher;
    if (!any && !LLM_scoAnyActive()) {
      SLC_PlanIdleFrame();
    } else {
      if (d.current_job && d.slots_to_protected > 4 && !d.switch_requested) {
        // Set before the move so that the frame nested inside it does not try this same move
        // again.
        d.switch_requested = 1;
        // A successful move has already scheduled the other piconet's frame; the zero keeps the
        // next test from putting the AFH descriptor over it.
        if (SLC_SelectNeediestPiconet(nullptr)) d.slots_to_protected = 0;
      }
      if (d.slots_to_protected > 1 && SLC_AFH_WantMeasure()) set_descriptor(SLC_DESC_AFH);
    }
  } else {
    const LLM_LinkSched& ls = taken->sched;
    // A link with host data to send is served: measured on, it kept its credit and
    // its poll never fell due, so its data waited for good.
    if (SLC_AFH_Enabled() && SLC_AFH_WantMeasure() && !ls.pending_data && !has_host_data(conn(taken)) &&
        !(ls.mode_flags & 0x07) && !ls.forced_poll && !due)
      set_descriptor(SLC_DESC_AFH);
  }
  finish_frame();
}

// A slave piconet has one link to serve, links[0], so credit decides between serving it and moving
// to another piconet instead of choosing among links.
void SLC_ScheduleSlaveFrame(uint32_t clock) {
  SYS_DB_PiconetRecord* p = current();
  SLC_DispatcherState& d = SLC_dispatcher;
  if (!in_use(p)) {
    // Cancelling leaves a job in the queue with its next pointer intact, which lets the loop go
    // on; the purge then takes the cancelled jobs out.
    if (p)
      for (SLC_DispatchJob* j = head(&p->jobs); j; j = next_job(j)) SLC_CancelJob(j);
    if (p) SLC_DispatcherPurge(&p->jobs);
    // The move schedules a frame for the piconet it lands on, so this call returns without
    // finishing one of its own.
    SLC_SwitchPiconet(record3(), nullptr);
    SLC_postedFlag = 1;
    return;
  }
  LLM_LmRecord* lm = p->links[0];
  LLM_LinkRecord* l = conn(lm);
  SLC_ActivityCtx& a = SLC_activity;
  a.link = l;
  a.piconet = p;
  a.ap.coex_priority = lm ? lm->sched.coex_priority : 0;
  a.descriptor = &SLC_ActivityDescTable[SLC_DESC_ACL_SLAVE];
  if (SLC_slaveSniffVariant) {
    a.descriptor = &SLC_ActivityDescTable[SLC_DESC_SLAVE_SNIFF];
    a.ap.coex_priority = item_byte(kItemCoexPriorities, 5);
  }
  a.params = nullptr;
  a.ap.acl_in_voice = 0;
  a.ap.per_frame = 0;
  SLC_scheduler.first_link = nullptr;
  a.mode_flags = 0;
  a.ap.mode = 1;
  SLC_currentClock = wrap(clock);
  for (uint16_t& c : SLC_scheduler.frame_counters) c = 0;
  if (dispatch_jobs()) return finish_frame();
  bool servable = lm && connected(l) &&
                  !(d.protected_near && lm->sched.protected_check && d.slots_to_protected <= lm->sched.slots_needed);
  if (!servable) {
    bool moved = false;
    // A move is tried only while the policy is exactly 1. A failed try sets bit 0x04, making it 5,
    // so later frames do not repeat the search until the policy is written again, as
    // SLC_SwitchPiconet does.
    if (l && l->state != LLM_LINK_STATE_REFUSED && d.slots_to_protected > 4 && d.serve_policy == 1) {
      moved = SLC_SelectNeediestPiconet(nullptr) != 0;
      if (!moved) d.serve_policy |= 0x04;
    }
    if (!moved) {
      d.rr_wraps = 3;
      if (!SLC_scheduler.generic_hold && SLC_DispatchGenericQueue()) {
        // This path returns without finish_frame, so the first link is filled in here.
        if (!SLC_scheduler.first_link) SLC_scheduler.first_link = a.link;
        return;
      }
      set_descriptor(SLC_DESC_IDLE);
      SLC_PlanIdleFrame();
    }
  } else {
    // With a single link, every served frame counts as a full round.
    if (d.rr_wraps < 0xFF) ++d.rr_wraps;
    update_credit(lm);
    if (lm->sched.credit == 0) {
      if (d.serve_policy == 1 && !SLC_SelectNeediestPiconet(nullptr)) d.serve_policy |= 0x04;
    } else {
      // A slave frame pays its credit when it is scheduled.
      --lm->sched.credit;
    }
  }
  // Reads a.link again instead of l, because a move above may have put another piconet's link
  // there. Activities 1 and 2 keep their own priority.
  if (connected(a.link) && a.link->lm && (a.link->lm->sched.link_flags & 1) && LLM_scoIsActiveLink(a.link) &&
      a.ap.coex_activity != 1 && a.ap.coex_activity != 2)
    a.ap.coex_priority = item_byte(kItemCoexPriorities, 29);
  finish_frame();
}

namespace {
// Returns 0 when the coming frame is settled and 1 when it is too late to plan one.
uint32_t schedule_now(bool master) {
  SLC_DispatcherState& d = SLC_dispatcher;
  // The master frame's last tick (native clock bits 0-1 both 1) is its transmit
  // decision: too late to schedule it anew. A slave sets up its next frame at
  // its piconet's last tick, whose phase against the native clock follows the
  // master's clock (and drifts with it): for a slave there is always time left.
  uint32_t native = PFAL_LC_GetNativeClock();
  bool time_left = !master || (native & 3) != 3;
  uint32_t pc = piconet_clock(current());
  if (d.job_matched) {
    if (time_left) return 0;
    // A matched job still counts as current 1 to 7 ticks after its scheduled clock. Scheduled at
    // 0x100, a clock of 0x103 gives 3 and returns 0, while 0x108 gives 8 and returns 1. A clock
    // not yet reached wraps to a huge value and also returns 1.
    uint32_t after = wrap(pc - SLC_currentClock);
    return after >= 1 && after <= 7 ? 0 : 1;
  }
  if (!time_left) return 1;
  // Rounds up to the next frame start: 0x101 becomes 0x104, and 0x104 stays.
  uint32_t clock = frame_floor(pc + 3);
  if (master) SLC_ScheduleMasterFrame(clock);
  else SLC_ScheduleSlaveFrame(clock);
  SLC_CommitActivity();
  return 0;
}
}  // namespace

uint32_t SLC_ScheduleNowMaster(void) { return schedule_now(true); }
uint32_t SLC_ScheduleNowSlave(void) { return schedule_now(false); }

void SLC_CommitActivity(void) {
  SLC_ActivityCtx& a = SLC_activity;
  // The key is loaded on each commit with a link, even when the activity is unchanged and the
  // channel set-up is skipped.
  if (a.link) SLC_LoadLinkKey(a.link);
  bool same = a.descriptor == g_running.descriptor && a.piconet == g_running.piconet && a.params == g_running.params;
  if ((!same || SLC_scheduler.commit_pending == 1) && a.descriptor && a.descriptor->channel_setup)
    a.descriptor->channel_setup();
  g_running = {a.descriptor, a.piconet, a.params};
  SLC_scheduler.commit_pending = 0;
}

// Rebuilds the single switch job of the current queue from scratch and returns 1 if one was
// posted. Jobs of other piconets sit in their own clocks, so each head is converted to native time
// before comparing.
uint32_t SLC_PlanPiconetSwitch(void) {
  SLC_DispatcherState& d = SLC_dispatcher;
  if (d.pending_switch) SLC_CancelJob(d.pending_switch);
  d.pending_switch = nullptr;
  d.switch_target = nullptr;
  SYS_DB_PiconetRecord* cur = current();
  if (!cur) return 0;
  SLC_DispatchJob* earliest = nullptr;
  SYS_DB_PiconetRecord* earliest_p = nullptr;
  uint32_t earliest_native = 0;
  for (SYS_DB_PiconetRecord* p : SYS_DB_piconets) {
    if (!p || p == cur || !(in_use(p) || p->role == 0)) continue;
    // An active piconet without a marker has nothing in its queue to bring the radio back to it.
    // It gets a switch at once, ahead of the search for the earliest job.
    if (!p->absence_marker) {
      LLM_LmRecord* need = nullptr;
      if (p->role == 0) {
        for (LLM_LmRecord* lm : p->links)
          if (lm && lm != p->broadcast && conn(lm) && conn(lm)->state == kConnectedActive) {
            need = lm;
            break;
          }
      } else if (p->links[0] && conn(p->links[0]) && conn(p->links[0])->state == kConnectedActive) {
        need = p->links[0];
        need->sched.extra_flags = 0;
      }
      if (need) {
        SLC_DispatchJob* job = new_job(17, SLC_currentClock, 8, switch_priority(), reinterpret_cast<uintptr_t>(p));
        if (!job) return 0;
        d.pending_switch = job;
        SLC_DispatcherPost(job, &cur->jobs);
        return 1;
      }
    }
    SLC_DispatchJob* h = head(&p->jobs);
    while (h && h->kind == 0) {  // cancelled heads are freed on the way
      SLC_DispatcherPurge(&p->jobs);
      h = head(&p->jobs);
    }
    if (!h) continue;
    uint32_t native = SYS_DB_SubLinkOffset(h->instant, p);
    // The earlier instant wins, and on a tie the higher priority.
    if (!earliest || !at_or_after(native, earliest_native) ||
        (native == earliest_native && (h->priority & SLC_PRIO_MASK) > (earliest->priority & SLC_PRIO_MASK))) {
      earliest = h;
      earliest_p = p;
      earliest_native = native;
    }
  }
  SLC_DispatchJob* own = head(&cur->jobs);
  // On a tie the current piconet's own job wins and the radio stays.
  if (!earliest || (own && at_or_after(earliest_native, SYS_DB_SubLinkOffset(own->instant, cur)))) return 0;
  // One more frame is reserved for the move itself, so 8 ticks become 12; a duration of 0 stays 0.
  uint16_t duration = earliest->duration ? static_cast<uint16_t>(earliest->duration + 4) : 0;
  uintptr_t context = reinterpret_cast<uintptr_t>(earliest_p);
  uint32_t instant = frame_floor(SYS_DB_AddLinkOffset(earliest_native, cur));
  // Applies to a protected job more than 0x400 ticks (320 ms) ahead; the upper bound shuts out
  // instants already past, whose difference wraps. An instant of 0x1000 is then reserved at 0xFB0,
  // and the zero context tells time_to_piconet_job to count the reservation itself, not a target's
  // queue.
  if (is_protected(earliest) && earliest_p->role == 0 &&
      wrap(earliest->instant - piconet_clock(earliest_p)) > 0x400 &&
      wrap(earliest->instant - piconet_clock(earliest_p)) < 0x8000000) {
    instant = frame_floor(instant - 0x50);  // a plain reservation, 25 ms early
    context = 0;
    duration = 0;
  }
  // An instant already gone would never be met, so the switch is moved to now plus the lead.
  if (!at_or_after(instant, SLC_currentClock)) instant = wrap(SLC_currentClock + SLC_scheduler.lead);
  SLC_DispatchJob* job = new_job(17, instant, duration, earliest->priority, context);
  if (!job) return 0;
  d.pending_switch = job;
  d.switch_target = earliest;
  SLC_DispatcherPost(job, &cur->jobs);
  return 1;
}

// Queues a job in the piconet's own queue so that planning finds a reason to come back. The
// instant is built from SLC_currentClock, so this must be called while that still runs in p's
// time, as SLC_SwitchPiconet does before converting it.
void SLC_PostAbsenceMarker(SYS_DB_PiconetRecord* p, uint32_t delay) {
  if (!p) return;
  uint32_t instant = frame_floor(SLC_currentClock + delay);
  SLC_DispatchJob* job = new_job(18, instant, 4, switch_priority(), reinterpret_cast<uintptr_t>(p));
  if (!job) return;
  SLC_DispatchJob* old = p->absence_marker;
  // A marker that is due no later already does the job. The new one was not posted yet, so it is
  // freed, not cancelled.
  if (old && old->kind == 18 && at_or_after(instant, old->instant)) {
    BT_BufFree(SLC_JobBuf(job));
    return;
  }
  if (old) SLC_CancelJob(old);
  SLC_DispatcherPost(job, &p->jobs);
  p->absence_marker = job;
}

// Leaves one piconet and schedules the first frame of the next. The order matters: the old
// piconet's jobs and marker are settled in its own clock, then the clock is converted, then the
// current piconet changes, and only then is a frame scheduled.
void SLC_SwitchPiconet(SYS_DB_PiconetRecord* to, SYS_DB_PiconetRecord* from) {
  SLC_DispatcherState& d = SLC_dispatcher;
  if (d.pending_switch) SLC_CancelJob(d.pending_switch);
  d.pending_switch = nullptr;
  d.switch_target = nullptr;
  d.serve_policy = 0;
  d.switch_requested = 0;
  if (in_use(from)) {
    for (SLC_DispatchJob*& v : SLC_voiceJobs)
      if (v && v->context && reinterpret_cast<LLM_LinkRecord*>(v->context)->piconet == from) {
        SLC_CancelJob(v);
        v = nullptr;
      }
    bool back = false, resync = false;
    uint32_t delay = absence_length();
    if (from->role != 0) {
      LLM_LmRecord* lm = from->links[0];
      if (lm && lm->sched.resync_job && lm->sched.resync_job->kind == 19) {
        SLC_CancelJob(lm->sched.resync_job);
        lm->sched.resync_job = nullptr;
      }
      if (lm && conn(lm) && conn(lm)->state == kConnectedActive) {
        back = true;
        // One departure in six waits a pseudo-random time below the absence length; the following
        // five come back after 4 ticks while the counter runs from 5 to 0. With a length of 800, a
        // draw of 1000 gives a delay of 200. A length of 0 gives 0 and avoids the division.
        if (from->pacing_flags & 1) {
          if (from->pacing_counter == 0) {
            uint16_t len = absence_length();
            delay = len ? SYS_Lfsr16Next(&SLC_scheduler.lfsr) % len : 0;
            from->pacing_counter = 5;
          } else {
            delay = 4;
            --from->pacing_counter;
          }
          resync = true;
        }
        lm->sched.extra_flags = 0;
      }
    } else {
      back = SLC_PiconetHasConnectedLinks(from);
    }
    if (back) {
      SLC_PostAbsenceMarker(from, delay);
      if (resync) SLC_PostResync(from, delay);
    } else if (from->absence_marker) {
      // No active link is left to come back for, so a remaining marker would only pull the radio
      // to an empty piconet.
      SLC_CancelJob(from->absence_marker);
      from->absence_marker = nullptr;
    }
  }
  if (!in_use(to)) {
    to = record3();
    SLC_postedFlag = 1;
  }
  uint32_t clock;
  // Without a piconet to convert from, the hardware latches the native clock plus the offset. Both
  // operands must be written before the command, and the result read after it.
  if (!from) {
    BT_Clock o = to ? to->offset : BT_Clock{0, 0};
    pfal_bb_out(BB_CLK_OPERAND, wrap(o.clock + 4));
    pfal_bb_out(BB_CLK_OPERAND + 4, o.fraction & 0xFFFFu);
    pfal_bb_out(BB_CLK_CMD, BB_CLK_LATCH_NATIVE_PLUS);
    clock = frame_floor(pfal_bb_in(BB_CLK_RESULT));
  } else {
    BT_Clock c = {SLC_currentClock, 0};
    // Subtracting the old offset gives native time, adding the new one gives the target's clock.
    // The fractions are carried through and rounded up at the end, before the cut to a frame
    // start.
    PFAL_LC_ClockSub(&c, &from->offset, &c);
    if (to) PFAL_LC_ClockAdd(&c, &to->offset, &c);
    PFAL_LC_ClockRoundUp(&c);
    clock = frame_floor(c.clock);
  }
  SLC_currentClock = clock;
  d.current_piconet = to;
  SLC_activity.piconet = to;
  SLC_activityPiconet = to;
  d.switch_requested = 1;
  SLC_postedFlag = 1;
  if (!to || to->role != 0) SLC_ScheduleSlaveFrame(clock);
  else SLC_ScheduleMasterFrame(clock);
  // The frame just scheduled may have cleared the flag in dispatch_jobs; setting it again makes
  // the next frame plan its switches from the new piconet.
  SLC_postedFlag = 1;
}

namespace {
uint32_t need_of(SYS_DB_PiconetRecord* p, uint32_t so_far) {
  uint8_t bonus = item_byte(kItemScheduling, 5);
  if (p->role != 0) {
    LLM_LmRecord* lm = p->links[0];
    uint32_t n = lm ? lm->sched.credit : 0;
    if (lm && conn(lm) && (conn(lm)->mode_word & 0x08)) n += bonus;
    // A slave piconet in use needs at least 1, so it is not passed over for lack of credit.
    return n ? n : 1;
  }
  uint32_t need = 0;
  for (LLM_LmRecord* lm : p->links) {
    if (!lm || !connected(conn(lm))) continue;
    if (lm == p->broadcast) {
      if (lm->sched.pending_data && PFAL_LC_BroadcastDue()) {
        // A due broadcast adds the configured floor or the best need so far, whichever is larger.
        // With a floor of 2 and a best of 5 it adds 5, which only ties, so some other need must
        // tip the balance; with a best of 1 it adds 2 and wins alone.
        uint32_t floor = item_byte(kItemScheduling, 1);
        need += floor > so_far ? floor : so_far;
      }
      continue;
    }
    // Comparing piconets also tops up the credits of their links, so this search changes state.
    update_credit(lm);
    need += lm->sched.credit;
    if (conn(lm)->mode_word & 0x08) need += bonus;
  }
  return need;
}
}  // namespace

// Returns 1 only after the switch is done and a frame for the new piconet scheduled, so callers
// must not go on planning the old one.
uint32_t SLC_SelectNeediestPiconet(SYS_DB_PiconetRecord* exclude) {
  SYS_DB_PiconetRecord* cur = current();
  SYS_DB_PiconetRecord* best = in_use(cur) ? cur : record3();
  uint32_t best_need = 0;
  uint8_t start = SLC_scheduler.last_piconet;
  // The search starts after the piconet last switched to, and a later one must need strictly more,
  // so equal needs take turns.
  for (uint32_t k = 1; k <= SYS_DB_PICONETS; ++k) {
    uint32_t i = (start + k) % SYS_DB_PICONETS;
    SYS_DB_PiconetRecord* p = SYS_DB_piconets[i];
    if (!in_use(p) || p == exclude) continue;
    uint32_t need = need_of(p, best_need);
    if (need > best_need) {
      best_need = need;
      best = p;
    }
  }
  if (!best || best == cur) return 0;
  SLC_scheduler.last_piconet = best->link_index;
  SLC_SwitchPiconet(best, cur);
  return 1;
}

// Finds how long the radio can rest and asks for sleep when that is worthwhile. Work in other
// piconets comes first: each path that could sleep tries a move before.
void SLC_PlanIdleFrame(void) {
  SLC_DispatcherState& d = SLC_dispatcher;
  if (SLC_voiceJobs[0] || SLC_voiceJobs[1]) return;  // voice links keep the radio
  if (d.switch_requested) {
    // Planned first, so that a move to another piconet's job counts as the queue head measured
    // below.
    SLC_PlanPiconetSwitch();
    SLC_postedFlag = 0;
    d.switch_requested = 0;
  }
  SYS_DB_PiconetRecord* p = current();
  SLC_DispatchJob* ph = p ? head(&p->jobs) : nullptr;
  SLC_DispatchJob* gh = head(&d.generic);
  uint32_t instant = 0;
  bool have = false;
  if (ph) {
    instant = ph->instant;
    have = true;
  }
  if (gh) {
    uint32_t g = frame_floor(SYS_DB_AddLinkOffset(gh->instant, p));
    // The generic job replaces the piconet's only if strictly earlier; adding 1 turns the
    // at-or-after test into a later-than test.
    if (!have || at_or_after(instant, g + 1)) instant = g;  // the piconet head when not later
    have = true;
  }
  if (have) {
    uint32_t slots = wrap(instant - SLC_currentClock) / 2;
    d.slots_to_protected = slots;
    if (slots < 5) {
      d.slots_to_protected = 0;
      return;
    }
    if (SLC_SelectNeediestPiconet(nullptr)) {
      d.slots_to_protected = 0;
      return;
    }
    // Sleep ends 5 slots before the job: 40 ticks are 20 slots, of which 15 are left to sleep.
    // With 5 or 6 slots the frame idles awake.
    if (slots > 6) {
      d.slots_to_protected = slots - 5;
      SLC_sleepState = 1;
      SLC_activity.ap.mode = 4;
    }
    return;
  }
  if (SLC_SelectNeediestPiconet(nullptr)) return;
  d.slots_to_protected = 0;
  SLC_sleepState = 1;
  SLC_activity.ap.mode = 4;
}

// Picks a link anew at the same clock, without dispatching the queues and without the poll check.
void SLC_ReselectLink(void) {
  SYS_DB_PiconetRecord* p = current();
  reset_activity(SLC_DESC_IDLE);
  if (!p) return;
  bool any = false, due = false;
  if (LLM_LmRecord* lm = round_robin(p, SLC_currentClock, false, &any, &due)) {
    if (lm != p->broadcast) set_descriptor(SLC_DESC_ACL_MASTER);
    SLC_scheduler.first_link = conn(lm);
    return;
  }
  SLC_DispatcherState& d = SLC_dispatcher;
  SLC_DispatchJob* h = head(&p->jobs);
  if (!h || at_or_after(SLC_currentClock, h->instant)) return;
  d.slots_to_protected = wrap(h->instant - SLC_currentClock) / 2;
  // Within 9 slots (18 ticks) of a protected job the radio stays and the job is marked near;
  // otherwise one move elsewhere is tried.
  if (d.slots_to_protected <= 9 && is_protected(h)) {
    d.protected_near = 1;
  } else if (!d.switch_requested) {
    d.switch_requested = 1;
    if (SLC_SelectNeediestPiconet(nullptr)) d.slots_to_protected = 0;
  }
}

uint32_t SLC_LinkPollCheck(LLM_LmRecord* lm, uint32_t clock) {
  LLM_LinkRecord* l = conn(lm);
  if (!lm || !l) return 0;
  LLM_LinkSched& s = lm->sched;
  // After more than 400 ticks (125 ms) without activity the link is polled whatever its credit.
  // The upper bound leaves out a last activity that lies ahead of the clock.
  if ((l->supervision_flags & 0x04) && wrap(clock - l->last_activity) > 400 &&
      wrap(clock - l->last_activity) < 0x8000000) {
    s.forced_poll = 1;
    if (s.credit == 0) s.credit = 1;
  }
  if (l->lc_substate == 2 && !s.resync_job && !s.service_job && l->piconet) {
    SLC_DispatchJob* job = nullptr;
    // The free count is looked at first, so an empty pool skips the request quietly and the
    // ordinary poll check still runs.
    if (BT_StaticPools[BT_POOL_DISPATCH_JOB].free_count) SLC_GetDispatchBuffer(&job);
    if (job) {
      job->kind = 25;
      job->priority = 9;
      job->duration = 4;
      job->instant = frame_floor(clock + l->piconet->offset.clock);
      job->context = reinterpret_cast<uintptr_t>(l);
      // Remembering the job keeps a second one from being posted while this one is pending.
      s.resync_job = job;
      SLC_DispatcherPost(job, &l->piconet->jobs);
      return 0;
    }
  }
  // Due from the deadline itself onwards. With a deadline of 100, clock 100 gives 0 and is due,
  // while clock 98 wraps to 0x0FFFFFFE and is not.
  if (s.credit == 0 && wrap(clock - s.poll_deadline) <= 0x8000000) {
    s.credit = 1;
    if ((item_byte(kItemScheduling, 15) & 1) && !LLM_scoAnyActive()) s.extra_flags |= 0x20;
    return 1;
  }
  return 0;
}

namespace {
void program_offset(uint32_t command) {
  const SYS_DB_PiconetRecord* p = current();
  BT_Clock o = p ? p->offset : BT_Clock{0, 0};
  pfal_bb_out(BB_CLK_OPERAND, o.clock);
  pfal_bb_out(BB_CLK_OPERAND + 4, o.fraction & 0xFFFFu);
  pfal_bb_out(BB_CLK_CMD, command);
}
}  // namespace

void SLC_EnterSleep(void) {
  // The offset is programmed even when no sleep was asked for and the call ends on the next line.
  program_offset(BB_CLK_SET_OFFSET);
  if (SLC_sleepState == 0) return;
  SLC_sleepState = 2;
  SLC_ReportCompletedPackets();
  SLC_scheduler.sleep_entry = PFAL_LC_GetNativeClock();
  pfal_bb_out_masked(BB_INT_ENABLE, 0x3F, 0xC0);  // every slot event off
  pfal_bb_out(BB_INT_STATUS, 0x3F);
  bt_llm_TriggerEvent(BT_LLM_EV_SLEEP);
}

// Returns 1 only for a radio that is asleep; SLC_ExitSleep must follow. A sleep planned but not
// yet entered is simply dropped.
uint32_t SLC_WakeRequest(void) {
  if (SLC_sleepState == 2) {
    SLC_sleepState = 3;
    return 1;
  }
  if (SLC_sleepState == 1) SLC_sleepState = 0;
  return 0;
}

uint32_t SLC_ExitSleep(void) {
  if (SLC_sleepState != 3) return 0;
  SLC_SchedulerState& s = SLC_scheduler;
  program_offset(BB_CLK_SET_OFFSET);
  pfal_bb_out(BB_INT_STATUS, 1);
  pfal_bb_out_masked(BB_INT_ENABLE, 0x01, 0x01);
  pfal_bb_out_masked(BB_CTRL, 0x01, 0x01);
  s.wake_clock = PFAL_LC_GetNativeClock();
  // A sleep_entry of 0 means none was recorded, as on the first wake after a reset, so no sleep
  // time is added.
  if (s.sleep_entry && at_or_after(s.wake_clock, s.sleep_entry)) s.sleep_ticks += wrap(s.wake_clock - s.sleep_entry);
  SLC_sleepState = 0;
  s.commit_pending = 1;  // the resume reset the radio: the next commit sets the channel up again
  return 1;
}

// Variant 0 falls back to piconet record 3 and variant 2 puts up the broadcast link in mode 1;
// other values keep the current piconet. The piconet is changed before the reset, which copies it
// into the activity.
void SLC_SetIdleActivity(uint32_t variant) {
  SLC_DispatcherState& d = SLC_dispatcher;
  d.protected_near = 0;
  d.job_matched = 0;
  d.dispatcher_ran = 1;
  if (variant == 0 && record3()) {
    d.current_piconet = record3();
    SLC_activityPiconet = record3();
  }
  reset_activity(SLC_DESC_IDLE);
  SLC_activity.ap.acl_in_voice = 0;
  SLC_activity.ap.mode = 0;
  if (variant == 2) {
    LLM_LinkRecord* b = LLM_broadcastLink();
    SLC_activity.link = b;
    SLC_activity.ap.mode = 1;
  }
  SLC_FrameReset();
}

void SLC_SchedulerReset(void) {
  PFAL_LC_ResetClockState();
  pfal_bb_out_masked(BB_VOICE_3A0, 0x02, 0x02);
  pfal_bb_out_masked(BB_VOICE_3A0, 0x02, 0xFD);
  SLC_RoleSwitchClear();
  SLC_DispatcherInit();
  SLC_scheduler = {};
  // The set bit makes sure the seed is not zero, a state a shift register cannot leave.
  SLC_scheduler.lfsr = PFAL_LC_GetNativeClock() | 0x4000;
  SLC_TestModeFree();
  SLC_SniffReset();
  SLC_voiceJobs[0] = SLC_voiceJobs[1] = nullptr;
  g_running = {};
  // Has to follow the clearing of SLC_scheduler above; it forces the first commit to set up the
  // channel.
  SLC_scheduler.commit_pending = 1;
  PFAL_VOICE_Init();
  PFAL_LC_SetLinkFlags(0);
  PFAL_COEX_RestoreHw();
}

void SLC_SchedulerStart(void) {
  static bool registered;
  if (!registered) {
    PFAL_LC_RegisterIsr();
    // Stays false while there is no interrupt handle, so the next start tries to register again.
    registered = PFAL_LC_Ctx.intc != nullptr;
  }
  PFAL_LC_StartStateMachine();
  // Starting as asleep sends the first wake through SLC_WakeRequest and SLC_ExitSleep, which turn
  // the slot event on.
  SLC_sleepState = 2;
}

void SLC_SchedulerStop(void) {
  SLC_sleepState = 0;
  PFAL_LC_StopBaseband();
}

namespace {
// The time to the first job of piconet p's queue at or after its clock (a switch
// job counts by its target piconet's first job).
uint32_t time_to_piconet_job(SYS_DB_PiconetRecord* p, uint32_t clock, uint32_t min_priority, uint16_t* duration) {
  for (SLC_DispatchJob* j = head(&p->jobs); j; j = next_job(j)) {
    if (j->kind == 0 || (j->priority & SLC_PRIO_MASK) <= min_priority || !at_or_after(j->instant, clock)) continue;
    if (j->kind == 17 && j->context) {
      auto* t = reinterpret_cast<SYS_DB_PiconetRecord*>(j->context);
      // The target's queue runs in its own clock, so the time is carried over through native time
      // before comparing.
      uint32_t tc = frame_floor(SYS_DB_AddLinkOffset(SYS_DB_SubLinkOffset(clock, p), t));
      for (SLC_DispatchJob* k = head(&t->jobs); k; k = next_job(k)) {
        if (k->kind == 0 || (k->priority & SLC_PRIO_MASK) <= min_priority || !at_or_after(k->instant, tc)) continue;
        SLC_postedFlag = 1;
        if (duration) *duration = k->duration;
        return wrap(k->instant - tc);
      }
      // A switch whose target has no fitting job says nothing about the next work, so the search
      // goes on in the own queue.
      continue;
    }
    if (duration) *duration = j->duration;
    return wrap(j->instant - clock);
  }
  return 0xFFFFFFFF;
}
}  // namespace

// Returns the ticks to the nearest job above min_priority, or 0xFFFFFFFF if there is none, in
// which case the duration is left untouched.
uint32_t SLC_TimeToNextJob(uint32_t min_priority, uint16_t* duration) {
  if (SLC_postedFlag) {
    SLC_PlanPiconetSwitch();
    SLC_postedFlag = 0;
  }
  SYS_DB_PiconetRecord* p = current();
  if (!p) return 0xFFFFFFFF;
  uint32_t clock = piconet_clock(p);
  // The generic queue's head (native instants: the scans, their stops) wakes the
  // baseband too; without it a scan alone would never come back from sleep.
  uint32_t generic = 0xFFFFFFFF;
  uint16_t generic_duration = 0;
  for (SLC_DispatchJob* j = head(&SLC_dispatcher.generic); j; j = next_job(j)) {
    if (j->kind == 0 || (j->priority & SLC_PRIO_MASK) <= min_priority) continue;
    const uint32_t native = PFAL_LC_GetNativeClock();
    // An overdue generic job counts as due now, whereas overdue jobs of the piconet queue are
    // skipped.
    generic = at_or_after(j->instant, native) ? wrap(j->instant - native) : 0;
    generic_duration = j->duration;
    break;
  }
  const uint32_t own = time_to_piconet_job(p, clock, min_priority, duration);
  if (generic < own) {
    if (duration) *duration = generic_duration;
    return generic;
  }
  return own;
}

void SLC_CoexAlignClock(SYS_DB_PiconetRecord* p, uint32_t link_count) {
  SLC_CoexAlignState& s = SLC_coexAlign;
  if (!s.mode || !p) return;
  int32_t dlt = s.target - s.current;
  uint32_t mag = static_cast<uint32_t>(dlt < 0 ? -dlt : dlt);
  s.mode = mag < 161 ? 2 : 1;
  if (mag <= 16) return;
  // With links the offset moves 16 ticks per call, so they can follow; without any it jumps the
  // whole way. For a target 100 ahead, six steps reach 96, and the remaining 4 are within the
  // tolerance of 16.
  int32_t step = link_count ? (dlt < 0 ? -16 : 16) : dlt;
  BT_Clock c = {static_cast<uint32_t>(step < 0 ? -step : step) & BT_CLOCK_MASK, 0};
  if (step < 0) PFAL_LC_ClockSub(&p->offset, &c, &p->offset);
  else PFAL_LC_ClockAdd(&p->offset, &c, &p->offset);
  s.current += step;
}

void SLC_SchedulerLinkFrameEnd(SLC_ActivityCtx* done) {
  LLM_LmRecord* lm = done && done->link ? done->link->lm : nullptr;
  if (!lm) return;
  // A served frame costs one credit, which is what lets the round robin move on to other links.
  if (lm->sched.credit) --lm->sched.credit;
  lm->sched.forced_poll = 0;  // the guard's poll was made
}

void SLC_SizeScanWindow(SLC_ScanWindow* w) {
  if (!w) return;
  // A scan already part done gets just the rest: 10 used of 36 leaves 26. An unused or used-up
  // window starts again at the base length.
  if (w->used > 0 && w->used < w->maximum) {
    w->length = static_cast<uint16_t>(w->maximum - w->used);
  } else {
    w->maximum = w->length = w->base;
  }
  // Mode 1 takes its full length without looking at the queue.
  if (w->mode == 1) {
    w->end = wrap(SLC_currentClock + 2u * w->length);
    return;
  }
  if (SLC_postedFlag) {
    SLC_PlanPiconetSwitch();
    SLC_postedFlag = 0;
  }
  w->stop_early = 0;
  SYS_DB_PiconetRecord* p = current();
  w->next_job = p ? head(&p->jobs) : nullptr;
  uint32_t room = 0xFFFFFFFF;
  SLC_DispatchJob* h = w->next_job;
  if (h && is_protected(h) && SLC_voiceLinkCount != 3) {
    room = at_or_after(SLC_currentClock, h->instant) ? 0 : wrap(h->instant - SLC_currentClock);
    // Two ticks are kept free before the protected job, and less than one frame counts as nothing:
    // 20 ticks ahead leaves 18, 5 ticks ahead leaves 0.
    room = room > 2 ? room - 2 : 0;
    if (room < 4) room = 0;
  }
  if (pfal_bb_in(BB_LC_STATE) == 0x70 && SLC_voiceLinkCount && room > 4) room = 4;
  // Odd slot counts are rounded up to whole frames: 17 slots count as 18, or 36 ticks.
  auto even_ticks = [](uint32_t slots) { return ((slots + 1) & ~1u) * 2; };
  // If a whole base window fits, it is preferred to a longer remainder.
  if (even_ticks(w->base) <= room && w->base < w->maximum && w->base < w->length) w->maximum = w->length = w->base;
  uint32_t need = even_ticks(w->length);
  if (need > room) {
    if (h && (h->priority & SLC_PRIO_SWITCH_MARK)) SLC_dispatcher.rr_wraps = 0;
    // The window is cut to the room, 18 ticks giving 9 slots, and to 40 slots (25 ms) while an ACL
    // link other than the broadcast one exists. No room gives a length of 0.
    uint32_t slots = room / 2;
    bool acl = false;
    for (const LLM_LmRecord* lm : SYS_DB_linkList.acl)
      if (lm && (!p || lm != p->broadcast)) acl = true;
    if (acl && slots > 40) slots = 40;
    w->length = static_cast<uint16_t>(slots);
  } else if (room != 0xFFFFFFFF && need + 2 < room) {
    w->stop_early = 1;
  }
  w->end = wrap(SLC_currentClock + 2u * w->length);
}

// Returns 1 while the guard holds. The guard drops for good here once an exchange of this many
// slots would reach the protected job; another place has to set it again.
uint32_t SLC_CheckProtectedStart(uint32_t slots) {
  SLC_DispatcherState& d = SLC_dispatcher;
  if (SLC_protectedGuard && d.protected_near && d.job_matched) {
    SYS_DB_PiconetRecord* running = SLC_frame.snapshot.piconet;
    BT_Clock c = {piconet_clock(running), 0};
    PFAL_LC_ClockAdd(&c, &SLC_protectedMargin, &c);
    // With the margin of 2 added before, 3 slots end 2 + 6 + 1 = 9 ticks after the running
    // piconet's clock. That end is then converted to the current piconet's clock, in which the
    // job's instant is kept.
    c.clock = wrap(c.clock + 2 * slots + 1);
    uint32_t end = SYS_DB_AddLinkOffset(SYS_DB_SubLinkOffset(c.clock, running), current());
    if (at_or_after(end, SLC_jobSnapshot.instant)) SLC_protectedGuard = 0;
  }
  return SLC_protectedGuard ? 1 : 0;
}

// Asks for the exact active state, not just the connected bit, and leaves out the broadcast entry,
// which would otherwise keep an empty piconet coming back.
bool SLC_PiconetHasConnectedLinks(const SYS_DB_PiconetRecord* p) {
  for (LLM_LmRecord* lm : p->links)
    if (lm && lm != p->broadcast && conn(lm) && conn(lm)->state == kConnectedActive) return true;
  return false;
}
