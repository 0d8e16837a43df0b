// The scatternet's piconet switch (kind 17), posted by the scheduler into the
// current piconet's queue when another piconet needs the radio, and the absence
// marker (kind 18) that stands in a left piconet's queue for the planned return.
#include "slc_dispatcher.h"
#include "slc_scheduler.h"
#include "slc_sniff.h"
#include "sys_db.h"

namespace {
uint8_t g_switching;  // 1 while a kind-17 start runs its switch
uint32_t wrap(uint32_t v) { return v & BT_CLOCK_MASK; }
void free_job(SLC_DispatchJob* job) {
  if (job->queued_in) (void)BT_BufQueueRemove(job->queued_in, SLC_JobBuf(job));
  BT_BufFree(SLC_JobBuf(job));
}
SYS_DB_PiconetRecord* target_of(const SLC_DispatchJob* job) {
  return reinterpret_cast<SYS_DB_PiconetRecord*>(job->context);
}
void clear_pending(SLC_DispatchJob* job) {
  SLC_DispatcherState& d = SLC_dispatcher;
  if (d.pending_switch == job) {
    d.pending_switch = nullptr;
    d.switch_target = nullptr;
  }
}
}  // namespace

uint32_t SLC_PiconetSwitchStart(SLC_DispatchJob* job) {
  SLC_DispatcherState& d = SLC_dispatcher;
  // The switch itself cancels a pending switch job: this one is no longer pending.
  d.pending_switch = nullptr;
  d.switch_target = nullptr;
  SYS_DB_PiconetRecord* target = target_of(job);
  free_job(job);
  // A switch schedules its first frame in the new piconet, whose planning may post
  // and start another switch at once. Inside a switch that one waits for the next
  // frame like a plain reservation: two piconets that each plan the move to the
  // other (a target without links sends the switch to record 3, whose planning
  // picks the target's queue again) would otherwise call each other without end.
  if (!target || g_switching) {
    // A plain reservation: the scheduler plans the move at the next frame.
    SLC_postedFlag = 1;
    d.switch_requested = 1;
    return 0;
  }
  g_switching = 1;
  SLC_SwitchPiconet(target, d.current_piconet);
  g_switching = 0;
  return 1;
}

uint32_t SLC_PiconetSwitchLate(SLC_DispatchJob* job) {
  SYS_DB_PiconetRecord* target = target_of(job);
  if (target) {
    (void)SLC_DispatcherPurge(&target->jobs);
    if (!target->jobs.head) {
      clear_pending(job);
      free_job(job);
      return 0;
    }
    // A switch that keeps waiting gains a level each late start.
    uint16_t prio = job->priority & SLC_PRIO_MASK;
    if (prio > 4) job->priority = static_cast<uint16_t>((job->priority & ~SLC_PRIO_MASK) | (prio + 1));
    SLC_DispatchJob* k = SLC_FindJobAbove(&target->jobs, job->priority & 0xFF);
    if (k) {
      // The current clock on the target piconet's clock.
      const SYS_DB_PiconetRecord* cur = SLC_dispatcher.current_piconet;
      const uint32_t native = cur ? SYS_DB_SubLinkOffset(SLC_currentClock, cur) : SLC_currentClock;
      const uint32_t there = wrap(SYS_DB_AddLinkOffset(native, target));
      if (BT_ClockAtOrAfter(there, k->instant)) {
        job->duration = k->duration ? static_cast<uint16_t>(k->duration + 4) : 0;
        job->priority = k->priority;
        SLC_dispatcher.switch_target = k;
      }
    }
  }
  if (job->priority & SLC_PRIO_PROTECTED) return SLC_PiconetSwitchStart(job);
  return SLC_JobStartLate(job);
}

uint32_t SLC_AbsenceMarker(SLC_DispatchJob* job) {
  SYS_DB_PiconetRecord* p = target_of(job);
  if (p && p->absence_marker == job) p->absence_marker = nullptr;
  if (p && p->role == 0) SYS_DB_MarkMasterLinks();
  free_job(job);
  return 0;
}
