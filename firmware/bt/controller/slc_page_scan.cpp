// The page scan: the scan job (kind 14) with its windows on the scan anchor, the
// response job that carries the slave response through the new piconet (kind 14
// in the scan link's piconet queue), the end of a window, the connection formed by
// the response, and the synchronous stop (kind 43); the window and its ID answer
// (descriptors 15 and 16), the slave response that takes the pager's FHS (17) and
// the first frames as the new master's slave (18), and their set-ups.
#include "bt_config.h"
#include "bt_dbg.h"
#include "bt_trace.h"
#include "bt_llm.h"
#include "bt_services.h"
#include "llm_hci_cmd.h"
#include "llm_scan_jobs.h"
#include "pfal_lc.h"
#include "pfal_lc_fhs.h"
#include "pfal_lc_regs.h"
#include "pfal_lc_states.h"
#include "pfal_rm_hw.h"
#include "slc_acl.h"
#include "slc_acl_rx.h"
#include "slc_coex.h"
#include "slc_dispatcher.h"
#include "slc_frame.h"
#include "slc_inquiry.h"
#include "slc_notify.h"
#include "slc_scan.h"
#include "slc_scheduler.h"
#include "sys_db.h"
#include "sys_hop.h"
#include "sys_util.h"

SLC_ScanActivity SLC_pageScanAct;
SLC_ScanCoex SLC_pageScanCoex;
SLC_PageScanState SLC_pageScan;

namespace {
constexpr uint32_t kItemCoexPriorities = 63, kItemScan = 95;
constexpr uint32_t kPageScanActivity = 0x10000;
constexpr uint8_t kKindPageScan = 14;
constexpr uint8_t kNotifySlaveConnected = 130;
constexpr uint8_t kStateIdle = 0, kStateFinished = 6, kStateScanning = 130, kStateResponse = 131,
                  kStateRepeated = 132, kStateComplete = 133;
constexpr uint8_t kConnResponding = 12, kConnConnected = 0x81;
constexpr uint8_t kResponseFrames = 4, kNewConnectionFrames = 16;
constexpr uint16_t kResponsePriority = SLC_PRIO_PROTECTED | 60;
constexpr uint8_t kTypeFhs = 2;
constexpr uint32_t kRegRxTime = 0x12C, kOpRxFhs = 0x43;
constexpr uint8_t kDescWindow = 15, kDescResponse = 16, kDescSlaveResponse = 17, kDescFirstFrames = 18;

uint8_t item_byte(uint32_t item, uint32_t at) {
  const uint8_t* p = BT_CFG_Item(static_cast<uint16_t>(item));
  return p ? p[at] : 0;
}
SYS_DB_PiconetRecord* own_piconet() { return SYS_DB_piconets[SYS_DB_PICONETS - 1]; }
uint32_t frame_floor(uint32_t clock) { return clock & BT_CLOCK_MASK & ~3u; }
const uint8_t* own_address() {
  static const uint8_t kNone[6] = {};
  const uint8_t* a = BT_CFG_Item(BT_CFG_ITEM_BDADDR);
  return a ? a : kNone;
}
// The link the page scan sets a connection up on (the link manager's reservation).
LLM_LinkRecord* scan_link() { return LLM_pageScanRec.setup_link; }
SYS_DB_PiconetRecord* scan_piconet() {
  LLM_LinkRecord* l = scan_link();
  return l ? l->piconet : nullptr;
}

void report(bool on) {
  SLC_pageScanCoex.reported = on ? 1 : 0;
  CxM_DP_btActivityUpdate(kPageScanActivity, on ? 1 : 0);
}

// The scan job that is still the link manager's: the one the windows serve.
bool is_scan_job(const SLC_DispatchJob* job) {
  return job && job == LLM_pageScanRec.job && job->kind == kKindPageScan;
}

void unqueue(SLC_DispatchJob* job) {
  if (job && job->queued_in) (void)BT_BufQueueRemove(job->queued_in, SLC_JobBuf(job));
}
void drop(SLC_DispatchJob* job) {
  if (!job) return;
  unqueue(job);
  if (SLC_pageScanAct.job == job) SLC_pageScanAct.job = nullptr;
  if (SLC_pageScan.response_job == job) SLC_pageScan.response_job = nullptr;
  if (SLC_pageScan.kept_scan_job == job) SLC_pageScan.kept_scan_job = nullptr;
  BT_BufFree(SLC_JobBuf(job));
}

void post_generic(SLC_DispatchJob* job) {
  unqueue(job);
  SLC_dispatcher.rr_wraps = 0;
  SLC_DispatcherPost(job, &SLC_dispatcher.generic);
}
void post_current(SLC_DispatchJob* job, uint32_t instant) {
  unqueue(job);
  job->instant = frame_floor(instant);
  SYS_DB_PiconetRecord* p = SLC_dispatcher.current_piconet;
  SLC_DispatcherPost(job, p ? &p->jobs : &SLC_dispatcher.generic);
}

// The scan job goes back into the main queue for its next window.
void repost_scan_job(SLC_DispatchJob* job, uint32_t clock) {
  SLC_PlanPageScan(job, clock);
  if ((PFAL_LC_traceFlags & 1) && item_byte(kItemCoexPriorities, 3) == 1)
    PF_DBG_Printf(2, "Page scan at 0x%x", job->instant);
  post_generic(job);
  SLC_postedFlag = 1;
}

// The scan job the response took out of the main queue comes back.
void release_kept_scan_job(uint32_t clock) {
  SLC_DispatchJob* kept = SLC_pageScan.kept_scan_job;
  SLC_pageScan.kept_scan_job = nullptr;
  if (!kept) return;
  if (is_scan_job(kept)) {
    SLC_pageScanAct.w.used = SLC_pageScanAct.w.maximum;
    repost_scan_job(kept, clock);
  } else {
    drop(kept);
  }
}

void activity(uint8_t descriptor, uint8_t priority, uint8_t code, uint8_t mode, SYS_DB_PiconetRecord* piconet) {
  SLC_ActivityCtx& a = SLC_activity;
  a.link = scan_link();
  a.piconet = piconet;
  a.descriptor = &SLC_ActivityDescTable[descriptor];
  a.params = nullptr;
  a.ap.mode = mode;
  a.ap.coex_priority = priority;
  a.ap.coex_activity = code;
}

// The response ended without a connection: the reserved link goes back to the
// link manager's form, the scan goes on and the frames return to the own piconet.
uint32_t response_complete(SLC_DispatchJob* job) {
  LLM_LinkRecord* link = scan_link();
  if (link) {
    link->state = 0;
    for (uint32_t i = 0; i < 6; ++i) link->peer_addr[i] = own_address()[i];
    if (link->piconet) SYS_DB_CollectDeviceLinks(link->piconet);
  }
  drop(job);
  SLC_pageScanCoex.response_state = kStateIdle;
  release_kept_scan_job(frame_floor(PFAL_LC_GetNativeClock() + 4));
  SLC_SwitchPiconet(own_piconet(), nullptr);
  return 0;
}

// The listen is on the scan channel of the own address at the hop clock's phase
// CLK16-12: the native clock, half a phase round further in an interlaced window.
uint32_t scan_hop_clock() {
  uint32_t clock = PFAL_LC_GetNativeClock();
  if (SLC_pageScanAct.interlaced) clock = (clock + 0x10000) & BT_CLOCK_MASK;
  return clock;
}
}  // namespace

// --- Jobs ---------------------------------------------------------------------------------------

void SLC_PlanPageScan(SLC_DispatchJob* job, uint32_t clock) {
  if (!job) return;
  SLC_ScanActivity& s = SLC_pageScanAct;
  SLC_ScanCoex& c = SLC_pageScanCoex;
  c.response_state = kStateIdle;
  job->kind = kKindPageScan;
  job->priority = 4;
  if (s.w.used >= s.w.maximum) s.w.used = 0;
  s.w.mode = 0;
  auto advance_anchor = [&] { SLC_ScanAdvanceAnchor(&s, &c, 2u * s.interval, clock); };
  if (item_byte(kItemScan, 2) && s.interlaced) {
    // Interlaced windows sit on the anchor and last both halves of the window.
    s.w.mode = 1;
    advance_anchor();
    job->instant = s.anchor;
    const uint16_t window = SYS_DB_pageScan.window;
    job->duration = static_cast<uint16_t>(2 * (window + 17) + (window == 1 ? 2 : 0));
    return;
  }
  job->duration = 4;
  if (s.w.used) {
    // A window a protected job shortened goes on at once.
    job->instant = frame_floor(clock + 4);
    return;
  }
  advance_anchor();
  job->instant = s.anchor;
}

uint32_t SLC_PageScanWindow(SLC_DispatchJob* job) {
  SLC_ScanActivity& s = SLC_pageScanAct;
  SLC_ScanCoex& c = SLC_pageScanCoex;
  const bool align = SLC_coexAlign.mode != 0;
  switch (c.response_state) {
    case kStateResponse:
      if (SLC_pageScan.response_job && SLC_pageScan.response_job != job) {
        PFAL_DBG_Fault("SLC_dispatcher", __LINE__);
        drop(job);
        return 0;
      }
      SLC_pageScan.response_job = job;
      activity(kDescSlaveResponse, align ? 7 : item_byte(kItemCoexPriorities, 9), 17, 1, scan_piconet());
      return 1;
    case kStateRepeated:
      if (job != SLC_pageScan.response_job) {
        drop(job);
        return 0;
      }
      if (SLC_pageScan.countdown > 0) {
        --SLC_pageScan.countdown;
        activity(kDescFirstFrames, align ? 7 : item_byte(kItemCoexPriorities, 10), 17, 1, scan_piconet());
        post_current(job, SLC_currentClock + 4);
        return 1;
      }
      c.response_state = kStateComplete;
      [[fallthrough]];
    case kStateComplete:
      if (job != SLC_pageScan.response_job) {
        drop(job);
        return 0;
      }
      return response_complete(job);
    case kStateFinished:
      // The connection is formed: the response job is gone; the link manager's
      // scan job scans on.
      if (!is_scan_job(job)) {
        if (c.reported) report(false);
        drop(job);
        return 0;
      }
      c.response_state = kStateIdle;
      break;
    default:
      break;
  }
  if (!is_scan_job(job)) {
    c.reported = 0;
    drop(job);
    return 0;
  }
  SLC_ScanTakeJob(&s, &c, job);
  s.interval = SYS_DB_pageScan.interval;
  s.interlaced = LLM_hciSettings.page_scan_type == 1 ? 1 : 0;
  s.w.base = SYS_DB_pageScan.window;
  // A window on the anchor needs interlacing and the room for both halves.
  if (s.w.mode == 1) {
    const SYS_DB_PiconetRecord* p = SLC_dispatcher.current_piconet;
    const SLC_DispatchJob* next = p && p->jobs.head ? SLC_Job(p->jobs.head) : nullptr;
    uint32_t room = 0xFFFFFFFF;
    if (next) {
      room = BT_ClockAtOrAfter(SLC_currentClock, next->instant) ? 0 : (next->instant - SLC_currentClock) & BT_CLOCK_MASK;
      room = room > 2 ? room - 2 : 0;
      if (room < 4) room = 0;
    }
    const uint32_t half = s.w.base + item_byte(kItemScan, 3) + item_byte(kItemScan, 4) + 1;
    if (!s.interlaced || room < 2 * ((half + 1) & ~1u)) s.w.mode = 0;
  }
  SLC_SizeScanWindow(&s.w);
  const bool voice_busy = (item_byte(kItemScan, 1) & 0x20) && SLC_voiceLinkCount && pfal_bb_in(BB_LC_STATE) == 0x70;
  if (s.w.length == 0 || voice_busy) {
    s.w.used = s.w.maximum;
    SLC_PageScanEnd(frame_floor(PFAL_LC_GetNativeClock() + 4));
    return 0;
  }
  c.response_state = kStateScanning;
  SLC_activeScan = &s;
  activity(s.w.mode == 1 ? kDescWindow : kDescResponse, align ? 3 : item_byte(kItemCoexPriorities, 7), 17, 2,
           own_piconet());
  SLC_scheduler.commit_pending = 1;
  if (!c.reported) report(true);
  ++SLC_pageScan.windows;
  SYS_DB_MarkMasterLinks();
  return 1;
}

void SLC_PageScanEnd(uint32_t clock) {
  SLC_ScanActivity& s = SLC_pageScanAct;
  SLC_DispatchJob* taken = SLC_pageScan.response_job;
  SLC_pageScan.response_job = nullptr;
  if (SLC_activeScan == &s) SLC_activeScan = nullptr;
  if (!taken && SLC_pageScan.kept_scan_job) {
    taken = SLC_pageScan.kept_scan_job;
    SLC_pageScan.kept_scan_job = nullptr;
  }
  if (!taken && s.job && SLC_dispatcher.generic.head == SLC_JobBuf(s.job) && s.w.used >= s.w.maximum) taken = s.job;
  if (SLC_pageScanCoex.reported) report(false);
  if (!taken) return;
  if (is_scan_job(taken)) {
    repost_scan_job(taken, clock);
    return;
  }
  SLC_pageScanCoex.response_state = kStateIdle;
  s.job = nullptr;
  drop(taken);
}

void SLC_PageScanResponse(void) {
  // The job taken when the pager's ID was heard, else a new one.
  SLC_DispatchJob* job = SLC_pageScan.response_job;
  if (!job) SLC_GetDispatchBuffer(&job);
  if (!job) {
    // The response is not started; the scan goes on with its next window.
    PFAL_DBG_Fault("SLC_dispatcher", __LINE__);
    return;
  }
  SLC_pageScanCoex.response_state = kStateResponse;
  SLC_pageScanAct.w.next_job = nullptr;
  job->kind = kKindPageScan;
  job->priority = kResponsePriority;
  job->duration = 4;
  job->context = 0;
  post_current(job, SLC_currentClock);
  pfal_bb_out(BB_SLOT_COUNT, 0);
  SLC_activity.descriptor = &SLC_ActivityDescTable[kDescSlaveResponse];
}

void SLC_PageScanConnected(void) {
  LLM_LinkRecord* link = scan_link();
  SLC_pageScanCoex.response_state = kStateFinished;
  if (SLC_DispatchJob* r = SLC_pageScan.response_job) drop(r);
  release_kept_scan_job(frame_floor(PFAL_LC_GetNativeClock() + 4));
  SLC_postedFlag = 1;
  if (!link) return;
  link->state = kConnConnected;
  if (link->lm) SYS_DB_SetLinkState(link->lm, kConnConnected);
  if (link->piconet) SYS_DB_CollectDeviceLinks(link->piconet);
  SYS_DB_CollectAclLinks();
  link->last_activity = PFAL_LC_GetNativeClock();
  link->flag_word = static_cast<uint16_t>(link->flag_word & ~0x28u);
  ++SLC_pageScan.connections;
}

uint32_t SLC_PageScanStop(SLC_DispatchJob* job) {
  if (job->queued_in == &SLC_dispatcher.generic && SLC_dispatcher.generic.head == SLC_JobBuf(job))
    (void)BT_BufQueueRemove(&SLC_dispatcher.generic, SLC_JobBuf(job));
  else if (job->queued_in)
    (void)BT_BufQueueRemove(job->queued_in, SLC_JobBuf(job));
  BT_BufFree(SLC_JobBuf(job));
  SLC_pageScanCoex.response_state = 0;
  // The link manager's wait for the stop ends (its event, when it registered one).
  LLM_pageScanStopped();
  return 0;
}

void SLC_PageScanCancel(SLC_DispatchJob* job) {
  if (!job) return;
  if (job == SLC_pageScan.kept_scan_job) SLC_pageScan.kept_scan_job = nullptr;
  if (job != SLC_pageScanAct.job) return;
  if (SLC_pageScanCoex.reported) report(false);
  SLC_pageScanAct.job = nullptr;
}

// --- Set-ups ------------------------------------------------------------------------------------

void PFAL_LC_SetupPageScanWindow(void) {
  PFAL_LC_SetAddress(own_address());
  pfal_bb_out(BB_MODE, 0x20);
  pfal_bb_out_masked(BB_RX_CTRL, 0x41, 0x01);
  const uint32_t x = scan_hop_clock() >> 12 & 0x1F;
  PFAL_LC_SetChannel(SLC_ScanChannel(SYS_HopAddress(own_address()), x));
}

void PFAL_LC_SetupPageScanListen(void) {
  const SYS_DB_PiconetRecord* own = own_piconet();
  if (own) PFAL_LC_ProgramRxSyncWord(own->access_code.sync_word);
  PFAL_RM_HW_SeqWrite(0);
  pfal_bb_out(BB_INT_STATUS, 0x10);
  pfal_bb_out(BB_OP_A, 0x48);
  pfal_bb_set_bit(BB_RX_CTRL, 3);
}

void PFAL_LC_SetupPageSuccess(const SLC_ActivityCtx*) {
  pfal_bb_out(0x1BC, pfal_bb_in(0x1BC) & ~0x2000u);
  pfal_bb_out(0x1C0, pfal_bb_in(0x1C0) & ~0x2000u);
  pfal_bb_out(BB_INT_STATUS, 0x10);
  // The answer goes out in the slot after the heard ID, on its channel.
  pfal_bb_out(BB_OP_A, BB_OP_TX);
  PFAL_LC_SetChannel(SLC_pageScan.response_channel);
}

void PFAL_LC_SetupScanWait(void) {
  pfal_bb_out(BB_INT_STATUS, 0x10);
  pfal_bb_out(BB_OP_B, 0x40);
  pfal_bb_out(BB_TRAIN_COUNTER, 0);
  PFAL_LC_Ctx.train_counter = 0;
  pfal_bb_out(BB_MODE, 0x32);
  pfal_bb_out_masked(BB_RX_CTRL, 0x43, 0x03);
}

void PFAL_LC_SetupScanWaitIq(void) {
  pfal_bb_out(BB_INT_STATUS, 0x10);
  pfal_bb_out(BB_OP_B, 0x40);
  pfal_bb_out(BB_TRAIN_COUNTER, 0);
  PFAL_LC_Ctx.train_counter = 0;
  pfal_bb_out(BB_MODE, 0x22);
}

// A scan window's end: both receive paths back, no receive window, no cipher.
void PFAL_LC_SetupScanEnd(void) {
  pfal_bb_out_masked(BB_RX_CTRL, 0x03, 0x03);
  pfal_bb_out(BB_RX_WINDOW, 0);
  pfal_bb_out_masked(BB_MODE, 0x80, 0x00);
}

// --- Descriptors 15 and 16: the window and its answer ---------------------------------------------

void SLC_PageScanChannelSetup(void) {
  // The window and the response frames run on the clock of the activity's
  // piconet (the own one), not on that of a piconet the chip is slave in, until
  // the pager's FHS gives the new piconet's.
  const SYS_DB_PiconetRecord* on = SLC_activity.piconet ? SLC_activity.piconet : own_piconet();
  const BT_Clock offset = on ? on->offset : BT_Clock{0, 0};
  pfal_bb_out(BB_CLK_OPERAND, offset.clock);
  pfal_bb_out(BB_CLK_OPERAND + 4, offset.fraction);
  pfal_bb_out(BB_CLK_CMD, BB_CLK_SET_OFFSET);
  PFAL_LC_SetupPageScanWindow();
  pfal_bb_out(BB_CLK_CMD, BB_CLK_LATCH_OFFSET);
  if (SYS_DB_PiconetRecord* p = scan_piconet()) {
    p->offset.clock = pfal_bb_in(BB_CLK_RESULT) & BT_CLOCK_MASK;
    p->offset.fraction = static_cast<uint16_t>(pfal_bb_in(BB_CLK_RESULT + 4));
  }
}

namespace {
void listen_window() {
  const SLC_ScanActivity& s = SLC_pageScanAct;
  pfal_bb_out(BB_RX_WINDOW, 625u * (s.w.length ? s.w.length : 1));
  PFAL_LC_SetupPageScanListen();
  SLC_ArmWindowEnd();
}

// Nothing was heard: the window ends and the frames go on.
uint32_t window_over() {
  PFAL_LC_SetupScanEnd();
  const uint32_t at = frame_floor(SYS_DB_GetPiconetClock(own_piconet()) + 4);
  SLC_PageScanEnd(at);
  SLC_ScheduleMasterFrame(at);
  SLC_CommitActivity();
  return 0;
}

bool id_heard() { return (pfal_bb_in(BB_RX_STATUS) & 0x90) == 0x90; }
}  // namespace

uint32_t SLC_PageScanWindowRxSetup(SLC_ActivityCtx*) {
  pfal_bb_out(BB_REG_0F4, 3);
  listen_window();
  return 1;
}

uint32_t SLC_PageScanResponseRxSetup(SLC_ActivityCtx*) {
  pfal_bb_out(BB_REG_0F4, 0);
  pfal_bb_out(BB_VOICE_SLOT_CTRL, 0);
  listen_window();
  return 1;
}

uint32_t SLC_PageScanRxDone(SLC_ActivityCtx*) {
  SLC_ScanActivity& s = SLC_pageScanAct;
  pfal_bb_out(BB_OP_A, 0);
  pfal_bb_out(BB_OP_B, 0);
  pfal_bb_out(BB_REG_0F4, 0);
  if (!(pfal_bb_in(BB_ABORT) & 0x02)) pfal_bb_out(BB_ABORT, 1);
  if (!id_heard()) {
    s.w.used = static_cast<uint16_t>(s.w.used + s.w.length);
    return window_over();
  }
  // An ID on the anchor window: the answering window follows at once.
  const uint32_t elapsed = (pfal_bb_in(kRegRxTime) + 1) / 625 + 2;
  if (s.w.length > elapsed) s.w.used = static_cast<uint16_t>(s.w.used + s.w.length - elapsed);
  SLC_scanResponseFlag = 1;
  ++SLC_pageScan.ids_received;
  return 1;
}

uint32_t SLC_PageScanResponseRxDone(SLC_ActivityCtx*) {
  SLC_ScanActivity& s = SLC_pageScanAct;
  s.w.used = static_cast<uint16_t>(s.w.used + s.w.length);
  SYS_DB_PiconetRecord* p = scan_piconet();
  LLM_LinkRecord* link = scan_link();
  if (!id_heard() || !p || !link) return window_over();
  ++SLC_pageScan.ids_received;
  // The response needs its job. Without one the ID goes unanswered (a fault
  // report): nothing of a connection is begun and the scan goes on with its next
  // window, as after a window in which nothing was heard.
  if (SLC_pageScan.response_job) drop(SLC_pageScan.response_job);
  SLC_DispatchJob* response = nullptr;
  SLC_GetDispatchBuffer(&response);
  if (!response) {
    PFAL_DBG_Fault("SLC_dispatcher", __LINE__);
    return window_over();
  }
  SLC_pageScan.response_job = response;
  // The pager's ID: the answer goes out on its channel, and the frames move to the
  // scan link's piconet for the response.
  SLC_frame.flags |= SLC_FF_RX_RAN;
  SLC_pageScan.response_channel = static_cast<uint8_t>(pfal_bb_in(BB_CURRENT_CHANNEL) - 2);
  PFAL_LC_SetupScanWait();
  SLC_dispatcher.current_piconet = p;
  SLC_activity.piconet = p;
  link->state = kConnResponding;
  SYS_DB_CollectDeviceLinks(p);
  // The scan job waits out of the main queue until the response ends.
  if (SLC_DispatchJob* job = s.job; job && job->queued_in == &SLC_dispatcher.generic) {
    (void)BT_BufQueueRemove(&SLC_dispatcher.generic, SLC_JobBuf(job));
    SLC_pageScan.kept_scan_job = job;
  }
  return 1;
}

uint32_t SLC_PageScanResponseTx(SLC_ActivityCtx* next) {
  SLC_pageScan.countdown = kResponseFrames;
  PFAL_LC_SetupPageSuccess(next);
  pfal_bb_out(BB_VOICE_SLOT_CTRL, 0);
  PFAL_RM_HW_SeqWrite(0);
  const SYS_DB_PiconetRecord* own = own_piconet();
  if (own) PFAL_LC_ProgramIdPacket(own->access_code.sync_word);
  ++SLC_pageScan.ids_sent;
  // The frames are the scan link's piconet's now: the response job's instant and
  // the frame after it are on that piconet's clock, not on the clock of a
  // piconet the chip was serving when the window opened.
  const uint32_t at = frame_floor(PFAL_LC_GetActivityClock() + 3);
  SLC_currentClock = at;
  SLC_PageScanResponse();
  SLC_ScheduleSlaveFrame(at);
  return 1;
}

// --- Descriptor 17: the slave response and the pager's FHS -----------------------------------------

void SLC_SlaveResponseChannelSetup(void) {
  PFAL_LC_SetAddress(own_address());
  pfal_bb_out(BB_MODE, 0x20);
  pfal_bb_out_masked(BB_RX_CTRL, 0x43, 0x00);
  PFAL_LC_SetChannel(SLC_pageScan.response_channel);
}

uint32_t SLC_SlaveFhsRxSetup(SLC_ActivityCtx*) {
  const SYS_DB_PiconetRecord* own = own_piconet();
  if (own) PFAL_LC_ProgramRxSyncWord(own->access_code.sync_word);
  pfal_bb_out(BB_INT_STATUS, 0x10);
  pfal_bb_out(BB_OP_A, kOpRxFhs);
  pfal_bb_set_bit(BB_RX_CTRL, 3);
  PFAL_LC_SetChannel(SLC_pageScan.response_channel);
  // The window opens at the next slot boundary: the FHS's clock is that slot's.
  SLC_pageScan.fhs_rx_clock = (PFAL_LC_GetActivityClock() + 2) & BT_CLOCK_MASK & ~1u;
  SLC_ArmWindowEnd();
  return 1;
}

uint32_t SLC_SlaveFhsRxDone(SLC_ActivityCtx*) {
  const uint32_t status = pfal_bb_in(BB_RX_STATUS);
  if ((status & 0x90) != 0x90 || (status & 0x02)) return 0;
  SLC_frame.flags |= SLC_FF_RX_RAN | SLC_FF_HEADER_OK;
  const uint32_t header = pfal_bb_in(BB_RX_HEADER);
  SLC_frame.rx_type = static_cast<uint8_t>(header >> 8 & 0xF);
  if (SLC_frame.rx_type == kTypeFhs) {
    SLC_frameStarted = 0;
    SLC_frame.response_required = 1;
    if (!(status & 0x04)) SLC_frame.flags |= SLC_FF_PAYLOAD_OK;
  }
  const uint32_t slots = SLC_PacketTypeTable[0][SLC_frame.rx_type].slots;
  return slots ? slots : 1;
}

namespace {
// The LT_ADDR the received FHS gives (bits 112-114): 0 is the broadcast's, which
// no slave link may take.
uint8_t fhs_lt_addr() { return in_byte(PFAL_BB_EXCHANGE + BB_XM_RX_PACKET + 14) & 7; }
}  // namespace

uint32_t SLC_SlaveFhsRx(SLC_ActivityCtx*) {
  bool fhs = SLC_frame.rx_type == kTypeFhs && (SLC_frame.flags & SLC_FF_PAYLOAD_OK);
  if (fhs && fhs_lt_addr() == 0) {
    // Not answered: the response counts down as for a missed FHS.
    SLC_frame.flags = static_cast<uint16_t>(SLC_frame.flags & ~SLC_FF_PAYLOAD_OK);
    SLC_frame.response_required = 0;
    fhs = false;
  }
  if (fhs) {
    SLC_pageScanCoex.response_state = kStateRepeated;
    SLC_frame.ack_next_tx = 1;
  } else {
    if (SLC_pageScan.countdown) --SLC_pageScan.countdown;
    if (!SLC_pageScan.countdown) {
      SLC_pageScanCoex.response_state = kStateComplete;
      ++SLC_pageScan.failed_responses;
      SLC_NotifyLinkManager(kNotifySlaveConnected, 0, 0);
    }
  }
  SLC_DispatchJob* job = SLC_pageScan.response_job;
  if (!job) {
    PFAL_DBG_Fault("SLC_FrameInt", __LINE__);
    return 0;
  }
  post_current(job, SLC_currentClock + 3);
  return 0;
}

uint32_t SLC_SlaveResponseTx(SLC_ActivityCtx*) {
  const SYS_DB_PiconetRecord* own = own_piconet();
  if (own) PFAL_LC_ProgramIdPacket(own->access_code.sync_word);
  pfal_bb_out(BB_INT_STATUS, 0x10);
  pfal_bb_out(BB_OP_A, BB_OP_TX);
  PFAL_LC_SetChannel(SLC_pageScan.response_channel);
  ++SLC_pageScan.ids_sent;
  LLM_LinkRecord* link = scan_link();
  SYS_DB_PiconetRecord* p = scan_piconet();
  if (SLC_frame.rx_type == kTypeFhs && (SLC_frame.flags & SLC_FF_PAYLOAD_OK) && link && p) {
    // The new link, as the master's slave: its address, LT_ADDR and clock from the FHS.
    const uint32_t word = PFAL_LC_ParseFhs(link, link->peer_addr);
    PFAL_LC_TakeFhsLtAddr(link, word);
    const uint8_t lt = link->lt_addr & 7;
    p->lt_slots[lt] = link->lm;
    p->lt_words[lt] = static_cast<uint16_t>(p->lt_words[lt] | 1);
    PFAL_LC_TakeFhsClock(word, SLC_pageScan.fhs_rx_clock, 0, &p->offset);
    SYS_BuildAccessCode(link->peer_addr, &p->access_code);
    SLC_pageScan.new_connection_frames = kNewConnectionFrames;
    ++SLC_pageScan.fhs_received;
  }
  if (SLC_DispatchJob* job = SLC_pageScan.response_job) {
    post_current(job, SLC_currentClock);
  } else {
    PFAL_DBG_Fault("SLC_FrameInt", __LINE__);
  }
  return 1;
}

// --- Descriptor 18: the first frames as the new master's slave ----------------------------------------

uint32_t SLC_SlaveFirstTx(SLC_ActivityCtx* next) {
  const uint32_t slots = SLC_AclTxSetup(next);
  if (SLC_pageScanCoex.response_state == kStateRepeated && (SLC_frame.flags & SLC_FF_HEADER_OK)) {
    // The new master's first packet: the connection is formed.
    LLM_LinkRecord* link = scan_link();
    SYS_DB_PiconetRecord* p = scan_piconet();
    SLC_PageScanConnected();
    if (p) SLC_SlaveDriftReset(p);
    SLC_NotifyLinkManager(kNotifySlaveConnected, reinterpret_cast<uintptr_t>(link), 0);
    if (next && next->descriptor == &SLC_ActivityDescTable[kDescFirstFrames])
      next->descriptor = &SLC_ActivityDescTable[SLC_DESC_ACL_SLAVE];
  }
  return slots;
}
