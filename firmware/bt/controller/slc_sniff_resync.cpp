// The widened reception at a slave anchor (mode 3 of the slot state machine): the
// window opens at the anchor once the coexistence manager grants it; a packet of
// the master ends it with the record's hook told "found" and the frame going on as
// a slave frame; a window that finds nothing is retried at the next anchor while
// attempts are left, and then counts a missed window and reports "not found".
#include "slc_sniff.h"

#include "bt_config.h"
#include "bt_llm.h"
#include "bt_services.h"
#include "bt_trace.h"
#include "pfal_lc.h"
#include "pfal_lc_regs.h"
#include "pfal_lc_slave.h"
#include "pfal_lc_states.h"
#include "pfal_rm_hw.h"
#include "slc_acl_frag.h"
#include "slc_acl_rx.h"
#include "slc_coex.h"
#include "slc_dispatcher.h"
#include "slc_frame.h"
#include "slc_link_book.h"
#include "slc_scheduler.h"
#include "sys_db.h"

SLC_ResyncRecord* SLC_activeResync;
SLC_ResyncStats SLC_resyncStats;

namespace {
constexpr uint32_t kTick = 0x01, kRxEnd = 0x04, kEvents0to5 = 0x3F;
constexpr uint32_t kItemCoexPriorities = 63;
constexpr uint32_t kTraceSkips = 0x04, kTraceLevelSkip = 4;
constexpr uint32_t kSeqIdle = 3;
constexpr uint8_t kRetries = 10;

uint8_t g_retry;

SLC_ActivityCtx& next() { return SLC_activity; }
SLC_ActivityCtx& snap() { return SLC_frame.snapshot; }
uint8_t item_byte(uint32_t at) {
  const uint8_t* p = BT_CFG_Item(static_cast<uint16_t>(kItemCoexPriorities));
  return p ? p[at] : 0;
}
uint32_t run(SLC_DoneFn SLC_ActivityDesc::*fn, SLC_ActivityCtx& a) {
  return a.descriptor && a.descriptor->*fn ? (a.descriptor->*fn)(&a) : 0;
}
void coex_word(uint32_t w) { pfal_bb_out(BB_COEX_WORD, w); }
void clear_enables() {
  PFAL_LC_Disable(kEvents0to5);
  PFAL_LC_Ack(kEvents0to5);
}
void arm(uint32_t bits) {
  PFAL_LC_Ack(bits);
  PFAL_LC_Enable(bits);
}
void dispatch() {
  PFAL_LC_TraceState(0x1);
  PFAL_LC_StartNextActivity();
}
uint32_t activity_clock() { return PFAL_LC_GetActivityClock(); }

bool piconet_asks() {
  const SLC_ResyncRecord* r = SLC_activeResync;
  return r && (r->requests[0] || r->requests[1] || r->requests[2] == 1);
}
bool anchor_reached() {
  const SLC_ResyncRecord* r = SLC_activeResync;
  return r && BT_ClockAtOrAfter((activity_clock() + 1) & BT_CLOCK_MASK, r->anchor);
}

void anchor_wait();
void widened_rx();
void retry_wait();

void reception_end() {
  PFAL_LC_TraceState(0x44);
  coex_word(PFAL_LC_IdleWord());
  snap().piconet = nullptr;
  SLC_SwitchPiconet(SYS_DB_piconets[SYS_DB_PICONETS - 1], nullptr);
  SLC_CommitActivity();
  dispatch();
}

// The window opens: the receive word, event 2, the widened receive set-up.
void open_window(bool word) {
  if (word) coex_word(PFAL_LC_CoexBase(next().ap.coex_priority, true) | 0x41 | PFAL_LC_CoexLevel(4));
  clear_enables();
  arm(kRxEnd);
  (void)SLC_ResyncRxSetup(&next());
  SLC_FrameReset();
  arm(kTick);
  g_retry = kRetries;
  ++SLC_resyncStats.opened;
  PFAL_LC_Install(widened_rx, 0x42);
}

void anchor_wait() {
  PFAL_LC_Ack(kTick);
  if (!piconet_asks()) return reception_end();
  const uint8_t priority = SLC_voiceLinkCount ? 3 : item_byte(7);
  const uint32_t granted = SLC_coex.rx_allowed(priority, next().ap.coex_activity, SLC_COEX_NO_HANDLE);
  if (!granted) {
    if (next().ap.coex_activity == 1) ++PFAL_LC_scoStats.rx_deny;
    if (PFAL_LC_traceFlags & kTraceSkips)
      PF_DBG_Printf(kTraceLevelSkip, "PScan denied %x, at 0x%x", next().ap.coex_activity, SYS_DB_GetNativeClock());
    return reception_end();
  }
  if (anchor_reached()) open_window(true);
}

void retry_step() {
  PFAL_LC_TraceState(0x43);
  SLC_ResyncRecord* r = SLC_activeResync;
  PFAL_RM_HW_SeqWrite(kSeqIdle);
  pfal_bb_out(BB_OP_A, 0);
  pfal_bb_out(BB_OP_B, 0);
  if (r && r->attempts) --r->attempts;
  if (r && r->attempts) {
    SLC_ResyncChannel();
    clear_enables();
    arm(kTick);
    PFAL_LC_Install(retry_wait, 0x45);
    return;
  }
  // No attempt left: the window is missed, the hook hears it, and the frames go
  // on as slave frames.
  ++SLC_resyncStats.exhausted;
  LLM_LinkRecord* link = next().link;
  if (link) {
    if (link->missed_windows < 0xFFFF) ++link->missed_windows;
    if (r && r->mode < 6) SLC_ResyncOutcomeTable[r->mode](link, 0);
  }
  SLC_ScheduleSlaveFrame((activity_clock() + 3) & BT_CLOCK_MASK & ~3u);
  SLC_FrameReset();
  coex_word(PFAL_LC_IdleWord());
  PFAL_LC_TraceState(0x30);
  PFAL_LC_SetChainMode(1);
  PFAL_LC_Install(PFAL_LC_SlaveEntry, 0x31);
}

void widened_rx() {
  const uint32_t p = PFAL_LC_Pending();
  if (!(p & (kTick | kRxEnd))) return;
  const uint32_t rx = pfal_bb_in(BB_RX_STATUS);
  const uint32_t abort = pfal_bb_in(BB_ABORT);
  const bool good = !(abort & 0x02) && (rx & 0x80) && !(rx & 0x100) && !(abort & 0x30);
  if ((p & kTick) && !(p & kRxEnd) && good) {
    // A packet still coming in: at most ten ticks, then it is cut.
    if (--g_retry > 0) {
      PFAL_LC_Ack(kTick);
      return;
    }
    PFAL_LC_Disable(kTick);
    PFAL_LC_Ack(kTick);
    pfal_bb_out(BB_ABORT, 1);
    ++SLC_resyncStats.aborted;
  } else if ((p & kTick) && !(p & kRxEnd) && !(rx & 0x80) && !(abort & 0x02)) {
    // Nothing yet and the window still open.
    PFAL_LC_Ack(kTick);
    return;
  } else {
    PFAL_LC_Disable(kTick);
    PFAL_LC_Ack(kTick);
  }
  PFAL_LC_Disable(kRxEnd);
  PFAL_LC_Ack(kRxEnd);
  arm(kTick);
  if (!piconet_asks()) return reception_end();
  const uint32_t n = run(&SLC_ActivityDesc::rx_done, snap());
  PFAL_LC_remainingSlots = static_cast<int16_t>(n);
  SLC_ResyncRecord* r = SLC_activeResync;
  // The master is found by a packet whose header came in (the ACL receive counts
  // a slot for an empty window too).
  if (n && (SLC_frame.flags & SLC_FF_HEADER_OK)) {
    // The master was found: drift tracking starts over and the frame goes on.
    pfal_bb_out(BB_SLOT_COUNT, n - 1);
    PFAL_LC_remainingSlots = 1;
    SLC_frame.rx_armed = 1;
    ++SLC_resyncStats.found;
    if (SYS_DB_PiconetRecord* pic = snap().piconet ? snap().piconet : (r ? r->piconet : nullptr)) SLC_SlaveDriftReset(pic);
    if (r) {
      r->sync_clocks[0] = r->sync_clocks[1] = 0;
      r->sync_flag = 0;
      r->sync_count = 0;
      if (snap().link && r->mode < 6) SLC_ResyncOutcomeTable[r->mode](snap().link, 1);
    }
    // The frame goes on in the slave chain.
    snap().ap.mode = 1;
    PFAL_LC_SetChainMode(1);
    PFAL_LC_TraceState(0x39);
    PFAL_LC_SlaveResponseWait();
    return;
  }
  ++SLC_resyncStats.empty;
  if (r) r->anchor = (r->anchor + r->interval) & BT_CLOCK_MASK;
  retry_step();
}

void retry_wait() {
  PFAL_LC_Ack(kTick);
  if (!piconet_asks()) return reception_end();
  if ((activity_clock() & 3) == 3 && anchor_reached()) open_window(false);
}

void entry() {
  SLC_ResyncChannel();
  clear_enables();
  arm(kTick);
  PFAL_LC_Install(anchor_wait, 0x41);
}
}  // namespace

void SLC_ResyncChannel(void) {
  const SLC_ActivityCtx& a = next();
  if (a.link) PFAL_LC_SetupSlaveChannelEx(&a, a.link->peer_addr);
}

uint32_t SLC_ResyncRxSetup(SLC_ActivityCtx* a) {
  LLM_LinkRecord* link = a ? a->link : nullptr;
  if (!link || !link->lm) return 0;
  const SLC_ResyncRecord* r = SLC_activeResync;
  pfal_bb_out_masked(BB_RX_CTRL, 0x03, 0x03);  // the receiver re-aligns to the master
  pfal_bb_out(BB_RX_WINDOW, r ? r->window : 0);
  PFAL_LC_SetupVoiceRx(a);
  // The widened window listens on the channel of the master slot it waits for:
  // the anchor's, or, when the window opens after that slot began (a late start,
  // or a retry after an empty window), the next master slot.
  if (r && link->piconet) {
    uint32_t slot = (r->anchor + 3) & ~3u & BT_CLOCK_MASK;
    const uint32_t next = (SYS_DB_GetPiconetClock(link->piconet) + 4) & ~3u & BT_CLOCK_MASK;
    if (!BT_ClockAtOrAfter(slot, next)) slot = next;
    PFAL_LC_SetChannel(PFAL_LC_LinkHopChannel(link, slot));
  }
  if (link->enc_flags & 0x02) {
    SLC_ApplyKeyRefresh(link);
    pfal_bb_out(BB_VOICE_SLOT_CTRL, PFAL_LC_CipherMode(link->cipher_index));
    if (link->security_flags & 0x01) {
      PFAL_CRYPTO_LoadCcmRxState(link);
      a->mode_flags |= 0x01;
    }
  } else {
    pfal_bb_out(BB_VOICE_SLOT_CTRL, 0);
  }
  pfal_bb_out(BB_RX_STATUS, 0);
  return 1;
}

void PFAL_LC_ResyncEntry(void) { entry(); }

// --- The resynchronisation job (kind 19) ---------------------------------------------------

SLC_ResyncRecord SLC_resyncRecords[SYS_DB_PICONETS];

SLC_ResyncRecord* SLC_ResyncOf(SYS_DB_PiconetRecord* p) {
  for (uint32_t i = 0; p && i < SYS_DB_PICONETS; ++i) {
    if (SYS_DB_piconets[i] != p) continue;
    SLC_resyncRecords[i].piconet = p;
    return &SLC_resyncRecords[i];
  }
  return nullptr;
}

namespace {
constexpr uint32_t kResyncMaxElapsed = 0x1F400;  // 40 s
LLM_LinkRecord* resync_link(const SLC_DispatchJob* job) { return reinterpret_cast<LLM_LinkRecord*>(job->context); }
// A job its link no longer refers to as its resynchronisation job is dropped.
bool resync_stale(SLC_DispatchJob* job) {
  const LLM_LinkRecord* link = resync_link(job);
  if (link && link->lm && link->lm->sched.resync_job == job) return false;
  if (job->queued_in) (void)BT_BufQueueRemove(job->queued_in, SLC_JobBuf(job));
  BT_BufFree(SLC_JobBuf(job));
  return true;
}
}  // namespace

void SLC_PlanResync(SLC_DispatchJob* job, uint32_t delay) {
  LLM_LinkRecord* link = resync_link(job);
  SYS_DB_PiconetRecord* p = link ? link->piconet : nullptr;
  SLC_ResyncRecord* r = SLC_ResyncOf(p);
  if (!r || !link->lm) return;
  job->kind = 19;
  job->priority = 1;
  const SLC_SniffState* st = SLC_SniffStateOf(link);
  uint32_t elapsed = (SYS_DB_GetNativeClock() - (st ? st->last_sync : 0)) & BT_CLOCK_MASK;
  if (elapsed > kResyncMaxElapsed) elapsed = kResyncMaxElapsed;
  r->widening_base = 0;
  // The widening is computed on the piconet's offset; the offset is moved back and
  // the widened one kept as the saved offset, which the start applies.
  const BT_Clock before = p->offset;
  const uint8_t was_saved = p->offset_saved;
  const uint32_t w = SLC_ApplyWidening(link, r, elapsed, 1, 40);
  const uint32_t slots = static_cast<uint32_t>((uint64_t{w} * 0xD1B7) >> 25);
  r->interval = static_cast<uint16_t>(2 * ((slots * 2 + 2 + 1) & ~1u));
  r->attempts = 0;
  r->mode = 3;
  if (w) {
    if (!was_saved) {
      p->saved_offset = p->offset;
      p->offset = before;
      p->offset_saved = 1;
    }
  }
  r->anchor = ((((SYS_DB_GetPiconetClock(p) + 3) & ~3u) + delay) & ~3u) & BT_CLOCK_MASK;
  SLC_activity.ap.mode = 5;
  job->instant = r->anchor;
  job->duration = static_cast<uint16_t>(2 * (slots + 1));
  r->window = static_cast<uint16_t>(job->duration * 625u / 2u);
}

void SLC_PostResync(SYS_DB_PiconetRecord* p, uint32_t delay) {
  LLM_LmRecord* lm = p ? p->links[0] : nullptr;
  if (!lm || !lm->link || lm->sched.resync_job) return;
  SLC_DispatchJob* job = nullptr;
  SLC_GetDispatchBuffer(&job);
  if (!job) return;  // the next scheduled event resynchronises the link
  job->context = reinterpret_cast<uintptr_t>(lm->link);
  lm->sched.resync_job = job;
  SLC_PlanResync(job, delay);
  SLC_DispatcherPost(job, &p->jobs);
}

uint32_t SLC_ResyncStart(SLC_DispatchJob* job) {
  if (resync_stale(job)) return 0;
  LLM_LinkRecord* link = resync_link(job);
  SYS_DB_PiconetRecord* p = link->piconet;
  SLC_ResyncRecord* r = SLC_ResyncOf(p);
  // The widened offset kept at the planning goes into the piconet now; the
  // master's packet found in the window gives the offset anew.
  if (p && p->offset_saved) {
    p->offset = p->saved_offset;
    p->offset_saved = 0;
  }
  if (r) {
    r->mode = 3;
    r->requests[0] = 1;
  }
  SLC_activeResync = r;
  SLC_ActivityCtx& a = SLC_activity;
  a.link = link;
  a.piconet = p;
  a.descriptor = &SLC_ActivityDescTable[SLC_DESC_ACL_SLAVE];
  a.params = nullptr;
  a.ap.mode = 3;
  SLC_activityPiconet = p;
  link->lm->sched.resync_job = nullptr;
  if (job->queued_in) (void)BT_BufQueueRemove(job->queued_in, SLC_JobBuf(job));
  BT_BufFree(SLC_JobBuf(job));
  return 1;
}

uint32_t SLC_ResyncLate(SLC_DispatchJob* job) {
  if (resync_stale(job)) return 0;
  if (SLC_ResyncRecord* r = SLC_ResyncOf(resync_link(job)->piconet)) r->anchor = SLC_currentClock;
  return SLC_JobStartLate(job);
}

void SLC_ResyncCancel(SLC_DispatchJob* job) {
  const LLM_LinkRecord* link = resync_link(job);
  SYS_DB_PiconetRecord* p = link ? link->piconet : nullptr;
  if (!p || !p->offset_saved) return;
  // Nothing has moved the offset yet: the planning's widened copy is dropped.
  p->offset_saved = 0;
}
