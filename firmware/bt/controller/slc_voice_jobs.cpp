// The SCO and eSCO slot jobs (see slc_voice_jobs.h).
#include "slc_voice_jobs.h"

#include <cstring>

#include "bt_buf.h"
#include "bt_config.h"
#include "bt_dbg.h"
#include "bt_llm.h"
#include "pfal_lc_regs.h"
#include "pfal_lc_states.h"
#include "slc_frame.h"
#include "slc_scheduler.h"
#include "sys_db.h"

namespace {
// Bytes 39, 40 and 41 are read from this item: 39 for a reserved instance, 40 for a retransmission
// exchange with room left, 41 for the last exchange that fits.
constexpr uint32_t kItemCoexPriorities = 63;
constexpr uint32_t kItemSyncPriority = 79;
constexpr uint32_t kLcState = 0x168;  // the link controller's state as read
// Bit 31 lies outside the 28-bit Bluetooth clock, so a masked deadline cannot equal this value.
constexpr uint32_t kNoDeadline = 0x80000000u;
constexpr uint8_t kKindSco = 1, kKindEsco = 34, kKindRetransmit = 35;
constexpr uint8_t kStateConnectedActive = 129, kStateSniffActive = 132;

// A missing item or one too short for the offset reads as 0, so callers need no check of their
// own.
uint8_t item_byte(uint32_t item, uint32_t at) {
  const uint8_t* p = BT_CFG_Item(static_cast<uint16_t>(item));
  return p && at < BT_CFG_ItemLength(static_cast<uint16_t>(item)) ? p[at] : 0;
}

SLC_VoiceJobParams* params(SLC_DispatchJob* job) {
  auto* p = job ? reinterpret_cast<SLC_VoiceJobParams*>(job->context) : nullptr;
  return p && p->mark == SLC_VOICE_PARAMS_MARK ? p : nullptr;
}

// A job whose block is not a voice slot's: reported and freed, its block left to
// the record that owns it.
uint32_t foreign(SLC_DispatchJob* job) {
  PFAL_DBG_Fault("SLC_VoiceJobs", __LINE__);
  if (job->queued_in) (void)BT_BufQueueRemove(job->queued_in, SLC_JobBuf(job));
  BT_BufFree(SLC_JobBuf(job));
  return 0;
}

// Compares on the wrapping clock: a counts as later when it is less than half the range ahead.
// With a = 2 and b = 0xFFFFFFE the difference is 4, so a is later although its number is smaller.
bool after_or_at(uint32_t a, uint32_t b) { return ((a - b) & BT_CLOCK_MASK) <= 0x7FFFFFF; }

// The block goes first, while the job that points to it is still held. The slot record is not
// touched, so a caller whose record still names this job must clear that pointer itself.
uint32_t free_stale(SLC_DispatchJob* job) {
  SLC_JobFreeParams(job);
  if (job->queued_in) (void)BT_BufQueueRemove(job->queued_in, SLC_JobBuf(job));
  BT_BufFree(SLC_JobBuf(job));
  return 0;
}

// A record without a connection or piconet counts as slave.
bool is_master(const SLC_VoiceSlot* s) {
  return s->connection && s->connection->piconet && s->connection->piconet->role == 0;
}

uint8_t slots(uint8_t type) { return SLC_PacketTypeTable[0][type & 0x0F].slots; }

void repost_next(SLC_DispatchJob* job, SLC_VoiceSlot* s) {
  SLC_AdvanceClockInstant(&s->timing, SLC_currentClock);
  job->instant = s->timing.next & BT_CLOCK_MASK;
  if (SLC_dispatcher.current_piconet) SLC_DispatcherPost(job, &SLC_dispatcher.current_piconet->jobs);
}

// Clearing the pointer matters as much as the cancel: SLC_EscoRetransmitStart accepts a job only
// if it equals retransmit_job.
void cancel_retransmit(SLC_VoiceSlot* s) {
  if (!s->retransmit_job) return;
  SLC_CancelJob(s->retransmit_job);
  s->retransmit_job = nullptr;
}

// Bit 0 is dropped after one try, bit 1 only once the update succeeds. Flags of 3 with a failed
// update become 2, so the next started instance tries again.
void update_channel(SLC_VoiceJobParams* p, SLC_VoiceSlot* s) {
  if (!(p->update_flags & 0x03)) return;
  if (SLC_VoiceChanUpdate(s, p->radio_b, s->esco)) p->update_flags = static_cast<uint8_t>(p->update_flags & ~0x02);
  p->update_flags = static_cast<uint8_t>(p->update_flags & ~0x01);
}

// Step 7's conditions for the retransmission window (besides the eSCO flag).
bool window_wanted(const SLC_VoiceSlot* s) {
  const uint8_t control = SLC_voicePending;
  if (control & 0x20) return false;
  if (control && !(control & 0x01)) return false;
  // This looks at the activity still in place from before, so the check has to run before the
  // caller writes the new descriptor.
  if (SLC_activity.descriptor == &SLC_ActivityDescTable[SLC_DESC_INQUIRY_SCAN]) return false;
  return !SLC_EscoRetransmitSuppressed(s);
}

// Leaves the descriptor, clock selection, addressed link and coexistence activity alone; the
// callers set those that their frame needs.
void fill_activity(SLC_VoiceSlot* s, const SLC_VoiceJobParams* p, uint8_t mode, uint8_t coex_byte) {
  SLC_ActivityCtx& a = SLC_activity;
  a.link = s->connection;
  a.piconet = s->connection ? s->connection->piconet : nullptr;
  a.params = s;
  a.ap.coex_priority = item_byte(kItemCoexPriorities, coex_byte);
  a.radio_a = p->radio_a;
  a.radio_b = p->radio_b;
  a.param_row = s->packet_row;
  a.voice_flag = p->tx_type;
  a.mode_flags = mode;
}

// The ACL data of a SCO link may share the instance (the first activity parameter
// byte) while its deadline is ahead.
void acl_sharing(SLC_VoiceSlot* s, const SLC_VoiceJobParams* p) {
  LLM_LinkRecord* c = s->connection;
  if (!c) return;
  const uint32_t clock = SLC_currentClock;
  const bool pending = (c->lm && c->lm->sched.pending_data) || c->tx_queue.head;
  if (!pending) {
    // With the queue drained the deadline is forgotten, so the next data starts a fresh one.
    s->acl_deadline = kNoDeadline;
    return;
  }
  if ((p->tx_type & 0x0F) == 5) {  // HV1: a DV can carry the data
    SLC_activity.ap.acl_in_voice = 1;
    return;
  }
  if (c->state == kStateConnectedActive || !c->lm) return;
  // Sixteen intervals in clock ticks, two to a slot: a poll interval of 10 slots gives 16 x 2 x 10
  // = 320 ticks. Sniff uses its own interval, and a state without bit 7 does not share.
  uint32_t span;
  if (c->state == kStateSniffActive)
    span = 16u * 2u * c->lm->proc.sniff.tsniff;
  else if (c->state & 0x80)
    span = 16u * 2u * c->lm->sched.poll_interval;
  else
    return;
  // Set once and then kept while data stays pending; renewing it at each instance would keep it
  // ahead for good and sharing would not end.
  if (s->acl_deadline == kNoDeadline) s->acl_deadline = (clock + span) & BT_CLOCK_MASK;
  if (after_or_at(s->acl_deadline, clock)) SLC_activity.ap.acl_in_voice = 1;
}
}  // namespace

// A missing record or connection answers 0, which leaves the window allowed. The interval limit is
// inclusive: 1600 gives 0, while 1601 can give 1.
uint32_t SLC_EscoRetransmitSuppressed(const SLC_VoiceSlot* s) {
  if (!s || s->retransmit_step != 6) return 0;
  if (pfal_bb_in(kLcState) != 0x70) return 0;
  const LLM_LinkRecord* c = s->connection;
  if (!c || c->interval < 1601) return 0;
  return (c->flag_word & 0x08) ? 0 : 1;
}

// A null slot returns 0, which update_channel takes as a failed update and so keeps bit 1 pending.
uint32_t SLC_VoiceChanUpdate(SLC_VoiceSlot* s, uint16_t interval, uint8_t esco) {
  (void)interval;  // the slot record's timing holds the interval the update places
  return s ? PFAL_VOICE_UpdateChan(s, &s->channel, s->length, esco) : 0;
}

void SLC_VoiceChanStop(SLC_VoiceSlot* s) {
  if (s) PFAL_VOICE_StopChannel(&s->channel);
}

// The window job gets its own copy of the parameter block because it frees that block when it
// ends, while the slot job goes on using the original. The slot must not be null.
void SLC_PostEscoRetransmit(SLC_VoiceSlot* s) {
  SLC_VoiceJobParams* from = params(s->slot_job);
  SLC_DispatchJob* job = nullptr;
  SLC_GetDispatchBuffer(&job);
  if (!job) return;
  SLC_DispatchJob* block = nullptr;
  SLC_GetDispatchBuffer(&block);
  // Whichever buffers were obtained go back, and the record is left without a new window.
  if (!block || !from) {
    if (block) BT_BufFree(SLC_JobBuf(block));
    BT_BufFree(SLC_JobBuf(job));
    return;
  }
  std::memcpy(SLC_JobBuf(block), from, sizeof *from);
  job->context = reinterpret_cast<uintptr_t>(block);
  // The window opens after both reserved packets: with one slot each way, 2 x (1 + 1) = 4 ticks
  // after the anchor.
  job->instant = (s->timing.anchor + 2u * (slots(from->rx_type) + slots(from->tx_type))) & BT_CLOCK_MASK;
  job->kind = kKindRetransmit;
  job->priority = static_cast<uint16_t>(item_byte(kItemSyncPriority, 8) | item_byte(kItemSyncPriority, 9) << 8);
  job->duration = 4;
  if (s->connection && s->connection->piconet) SLC_DispatcherPost(job, &s->connection->piconet->jobs);
  s->retransmit_job = job;
  s->window_end = s->timing.next;
}

// Returns 1 when an activity was planned and 0 when the instance was skipped or the job freed. The
// same job serves every instance, moved on by repost_next.
uint32_t SLC_VoiceSlotStart(SLC_DispatchJob* job) {
  SLC_VoiceJobParams* p = params(job);
  if (!p) return foreign(job);
  SLC_VoiceSlot* s = p->slot;
  if (!s || job != s->slot_job) return free_stale(job);
  ++PFAL_LC_scoStats.instances;
  cancel_retransmit(s);
  // Counts down by the step and protects the instance that reaches zero: 3 with step 1 goes 2, 1,
  // then protected. The signed difference lets a step larger than the count end it too. This runs
  // before the skip below, so skipped instances also count.
  if (s->remaining) {
    const int32_t left = int32_t{s->remaining} - s->retransmit_step;
    if (left <= 0) {
      job->priority |= SLC_PRIO_PROTECTED;
      s->remaining = 0;
    } else {
      job->priority = static_cast<uint16_t>(job->priority & ~SLC_PRIO_PROTECTED);
      s->remaining = static_cast<uint16_t>(left);
    }
  }
  const LLM_LinkRecord* c = s->connection;
  // Bits 0 and 1 agree when encryption is settled, so 01 or 10 means a change is under way.
  const bool enc_changing = c && ((c->mode_word & 1) != ((c->mode_word >> 1) & 1));
  if ((s->control_flags & 0x08) || enc_changing) {
    repost_next(job, s);
    return 0;
  }
  uint8_t mode;
  SLC_ActivityCtx& a = SLC_activity;
  if (job->kind == kKindSco) {
    update_channel(p, s);
    mode = 3;
    // Cleared here because acl_sharing only ever sets it; a value from an earlier activity would
    // otherwise survive.
    a.ap.acl_in_voice = 0;
    if (is_master(s))
      a.descriptor = &SLC_ActivityDescTable[SLC_DESC_SCO_MASTER];
    else
      SLC_scheduler.commit_pending = 1;
    fill_activity(s, p, mode, 39);
    a.clock_select = 0;
    acl_sharing(s, p);
    a.ap.coex_activity = 1;
  } else {
    update_channel(p, s);
    s->toggle ^= 1;
    mode = 3;
    if (s->esco && window_wanted(s)) {
      SLC_PostEscoRetransmit(s);
      mode = 1;
    }
    a.descriptor = &SLC_ActivityDescTable[is_master(s) ? SLC_DESC_ESCO_MASTER : SLC_DESC_ESCO_SLAVE];
    fill_activity(s, p, mode, 39);
    a.addressed_link = s->connection;
    a.clock_select = 1;
    a.ap.coex_activity = 1;
  }
  repost_next(job, s);
  SLC_postedFlag = 1;
  PFAL_VOICE_InstanceHook(&s->channel);
  return 1;
}

// Plans nothing, but keeps the record in step with the clock: an eSCO instance still flips its
// toggle and gets a new window, and both kinds move to the next instant.
uint32_t SLC_VoiceSlotLate(SLC_DispatchJob* job) {
  SLC_VoiceJobParams* p = params(job);
  if (!p) return foreign(job);
  SLC_VoiceSlot* s = p->slot;
  if (!s || job != s->slot_job) return free_stale(job);
  ++PFAL_LC_scoStats.instances;
  ++PFAL_LC_scoStats.late_dispatch;
  if (job->kind == kKindEsco) {
    cancel_retransmit(s);
    if (s->esco && window_wanted(s)) {
      SLC_PostEscoRetransmit(s);
      const SLC_VoiceJobParams* r = params(s->retransmit_job);
      if (r) {
        // The reserved exchange did not run, so each direction with a packet type is marked
        // pending for the window: bit 0 transmit, bit 1 receive. An old mask of 0x04 with both
        // types set becomes 0x03.
        s->retransmit_mask = static_cast<uint8_t>((s->retransmit_mask & ~0x07) | ((r->tx_type & 0x0F) ? 1 : 0) |
                                                  ((r->rx_type & 0x0F) ? 2 : 0));
      }
    }
    s->toggle ^= 1;
  }
  repost_next(job, s);
  return 0;
}

uint32_t SLC_EscoRetransmitStart(SLC_DispatchJob* job) {
  SLC_VoiceJobParams* p = params(job);
  if (!p) return foreign(job);
  SLC_VoiceSlot* s = p->slot;
  if (!s || job != s->retransmit_job) return free_stale(job);
  const uint32_t clock = SLC_currentClock;
  uint8_t mode = s->window_end == clock ? 2 : 0;
  LLM_LinkRecord* c = s->connection;
  const bool master = is_master(s);
  if (master) {
    // Only a master gives the window up when neither direction is pending; a slave goes on to the
    // room check.
    if (!(s->retransmit_mask & 0x03)) {
      s->retransmit_job = nullptr;
      return free_stale(job);
    }
    if (c && c->lm && c->state == kStateConnectedActive) {
      const uint32_t due = (clock + 2u * c->lm->sched.poll_interval) & BT_CLOCK_MASK;
      // The poll wins if its deadline falls before one full interval from now. At clock 100 with
      // an interval of 10 slots, due is 120: a deadline of 119 polls, 120 does not.
      if (!after_or_at(c->lm->sched.poll_deadline, due)) {
        c->lm->sched.poll_deadline = due;
        SLC_ActivityCtx& a = SLC_activity;
        a.link = c;
        a.piconet = c->piconet;
        a.params = nullptr;
        a.descriptor = &SLC_ActivityDescTable[SLC_DESC_ACL_MASTER];
        a.ap.coex_priority = c->lm->sched.coex_priority;
        s->retransmit_job = nullptr;
        (void)free_stale(job);
        PFAL_LC_Ctx.link_flags |= 0x02;  // the frame ends the window early
        return 1;
      }
    }
  }
  // A direction with nothing pending still takes one slot.
  const uint32_t tx = (s->retransmit_mask & 1) ? slots(p->tx_type) : 1;
  const uint32_t rx = (s->retransmit_mask & 2) ? slots(p->rx_type) : 1;
  // One slot each way adds nothing, so the end equals the current clock; three slots each way add
  // 2 x (3 + 3 - 2) = 8 ticks.
  const uint32_t end = (clock + 2u * (tx + rx - 2)) & BT_CLOCK_MASK;
  const uint32_t diff = (s->window_end - end) & BT_CLOCK_MASK;
  // An end past the window wraps to a huge difference, which is turned into -1.
  const int32_t room = diff <= 0x8000000 ? static_cast<int32_t>(diff) : -1;
  if (room >= 0) {
    if (room == 0) mode = 2;
    SLC_activity.descriptor = &SLC_ActivityDescTable[master ? SLC_DESC_ESCO_MASTER : SLC_DESC_ESCO_SLAVE];
    SLC_activity.addressed_link = c;
    fill_activity(s, p, mode, mode == 2 ? 41 : 40);
    SLC_activity.ap.coex_activity = 2;
  } else if (master) {
    PFAL_LC_Ctx.link_flags |= 0x02;  // the frame ends the window early
  }
  // No further exchange is tried once the room is used up. The pointer is cleared first, as
  // free_stale leaves it; otherwise the same job and block run again two slots later.
  if (room <= 0) {
    s->retransmit_job = nullptr;
    (void)free_stale(job);
  } else {
    job->instant = (clock + 4) & BT_CLOCK_MASK;
    if (SLC_dispatcher.current_piconet) SLC_DispatcherPost(job, &SLC_dispatcher.current_piconet->jobs);
  }
  return room >= 0 ? 1 : 0;
}
