/*
 * Starts radio activities by posting jobs to the dispatcher: inquiry, page, hold, sniff, role
 * switch, detach, presence windows and others. The usual path takes a job, stores it in the record
 * that owns it so that it can be withdrawn later, and hands it over with a start instant, a
 * priority and a parameter. When no job is free, most routines simply return, though state written
 * before that point stays. Clock values are in half slots and wrap at 28 bits, so slot counts are
 * doubled on the way in. Each connection has one pending job and one presence job, which several
 * routines share and must clear before reuse.
 */
#include "llm_link_jobs.h"

#include <cstring>

#include "pfal_coex.h"
#include "bt_dbg.h"
#include "llm_afh.h"
#include "llm_conndb.h"
#include "llm_hci_cmd.h"
#include "llm_jobs.h"
#include "llm_le.h"
#include "llm_pending.h"
#include "llm_scan_jobs.h"
#include "msg_const.h"
#include "slc_dispatcher.h"
#include "slc_frame.h"
#include "sys_db.h"
#include "sys_util.h"
#include "sys_wake.h"

LLM_PageRecord LLM_pageRec;
LLM_InquiryRecord LLM_inquiryRec;
LLM_RoleSwitchRecord LLM_roleSwitchRec;
LLM_PollBurstRecord LLM_pollBurstRec;

namespace {

uintptr_t param_of(const void* p) { return reinterpret_cast<uintptr_t>(p); }
// A link without a piconet counts as slave.
bool slave_piconet(const SYS_DB_PiconetRecord* p) { return !p || p->role == 1; }

// Bit 5 of the flag word of every connected ACL link but the one being served:
// the link gives way to the inquiry or page.
void mark_connected_links() {
  for (LLM_LmRecord* conn : SYS_DB_linkList.acl) {
    LLM_LinkRecord* link = conn ? conn->link : nullptr;
    // The link being served is spared; unconnected links, with state 0, have nothing to give way
    // with.
    if (!link || !link->state || link == SLC_activity.link) continue;
    link->flag_word |= 0x20;
  }
}

// The lead time puts the start far enough ahead for the job to be queued before it is due.
uint32_t lead_start() { return LLM_alignInstant(LLM_localClock() + LLM_jobLeadTime()); }
}  // namespace

// --- Inquiry and page -------------------------------------------------------------------------

void LLM_startInquiryJob(void) {
  SYS_DB_CreatePools();
  // The access code is built from the LAP before the job that uses it can run.
  SYS_BuildAccessCode(LLM_inquiryRec.lap, &SYS_DB_inquiryAccessCode);
  mark_connected_links();
  SLC_DispatchJob* job = LLM_takeJob();
  if (!job) return;
  // Stored before posting, so that the record already names the job when it starts to run.
  LLM_inquiryRec.job = job;
  const uint32_t start = lead_start();
  LLM_fillAndPost(job, LLM_JOB_INQUIRY, start, 4, 8, 0, LLM_ownQueue());
  (void)PFAL_COEX_KTA_ReportInquiry(start);
  // Inquiry takes air time from the other links, so windows are set up for the masters this device
  // follows.
  LLM_rearmSlavePresence();
}

void LLM_startPageJob(LLM_LinkRecord* link, uint16_t clock_offset) {
  SYS_DB_CreatePools();
  // A null link is allowed and leaves the page without a connection record.
  LLM_pageRec.conn = link ? link->lm : nullptr;
  LLM_pageRec.requested_offset = clock_offset;
  LLM_pageScanRec.interlace = 0;
  mark_connected_links();
  SLC_DispatchJob* job = LLM_takeJob();
  if (!job) return;
  LLM_pageRec.job = job;
  // A host that never wrote the page timeout pages for the default of 0x2000 slots, as
  // the page's guard timer counts (a timeout of 0 would end every page at once).
  const uint16_t timeout = LLM_hciSettings.page_timeout ? LLM_hciSettings.page_timeout : 0x2000;
  // The default of 0x2000 slots is 8192 x 0.625 ms = 5.12 s.
  const uint32_t start = lead_start();
  LLM_fillAndPost(job, LLM_JOB_PAGE, start, 4, 8, timeout, LLM_ownQueue());
  (void)PFAL_COEX_KTA_ReportPage(start);
  LLM_rearmSlavePresence();
}

void LLM_postPageCompleteJob(LLM_LinkRecord* link) {
  // The page job is withdrawn before its completion is posted, so the two do not run side by side.
  LLM_withdrawJob(&LLM_pageRec.job);
  LLM_pageRec.second = nullptr;
  if (SLC_DispatchJob* job = LLM_takeJob())
    LLM_fillAndPost(job, LLM_JOB_PAGE_COMPLETE, LLM_alignInstant(LLM_linkClock(link)) + 24, 4, 60, param_of(link),
                    LLM_linkQueue(link));
}

// --- Hold and sniff ---------------------------------------------------------------------------

void LLM_postHoldJob(LLM_LinkRecord* link, const LLM_HoldParams* hold) {
  LLM_LmRecord* conn = link ? link->lm : nullptr;
  if (!conn || !hold) return;
  link->interval = hold->time;
  conn->anchor = LLM_alignInstant(((hold->instant + hold->time) * 2) & LLM_CLOCK_MASK);
  SLC_DispatchJob* job = LLM_takeJob();
  if (!job) return;
  // Lets a later sniff exit or detach find and withdraw the job.
  conn->pending_job = job;
  LLM_fillAndPost(job, LLM_JOB_HOLD, LLM_alignInstant((hold->instant * 2) & LLM_CLOCK_MASK), 4, 40, param_of(link),
                  LLM_linkQueue(link));
}

void LLM_postSniffJob(LLM_LinkRecord* link, const LLM_SniffJobParams* sniff) {
  LLM_LmRecord* conn = link ? link->lm : nullptr;
  if (!conn || !sniff) return;
  // Attempt and timeout are doubled because the link keeps them in half slots.
  link->sniff_attempt = static_cast<uint16_t>(sniff->attempt * 2);
  link->sniff_timeout = static_cast<uint16_t>(sniff->timeout * 2);
  link->sniff_requested = 1;
  link->dsniff = sniff->dsniff;
  link->interval = sniff->tsniff;
  // Bit 1 of timing_flags is passed where the LE code passes clock bit 27. The anchor must be
  // known before the subrate record is prepared from it.
  conn->anchor = LLM_nextPeriodicInstant(LLM_linkClock(link), sniff->tsniff, sniff->dsniff, sniff->timing_flags >> 1 & 1,
                                         nullptr, 0);
  // Subrating for short sniff intervals: without its record the request stops here.
  if (sniff->tsniff <= 256 && (link->request_word & 0x08) && !LLM_prepareSniffSubrate(conn, conn->anchor, sniff->tsniff))
    return;
  SLC_DispatchJob* job = LLM_takeJob();
  if (!job) return;
  conn->pending_job = job;
  LLM_fillAndPost(job, LLM_JOB_SNIFF, LLM_alignInstant(LLM_linkClock(link)), 0, 15, param_of(link),
                  LLM_linkQueue(link));
  // Reached only once the sniff job is posted; the early returns above leave the presence window
  // running.
  LLM_cancelSniffPresence(conn);
}

void LLM_postSniffExitJob(LLM_LinkRecord* link) {
  LLM_LmRecord* conn = link ? link->lm : nullptr;
  if (!conn) return;
  if (SLC_DispatchJob* pending = conn->pending_job) {
    const uint8_t k = pending->kind;
    // Only a job of one of these kinds is withdrawn; any other pending job keeps its place.
    if (k == 10 || k == 11 || k == 12 || k == LLM_JOB_SNIFF) LLM_withdrawJob(&conn->pending_job);
  }
  conn->unsniff = 1;
  if (!conn->mode_change) conn->mode_change = 1;
  link->flag_word = static_cast<uint16_t>(link->flag_word & ~0x40);
  if (SLC_DispatchJob* job = LLM_takeJob()) {
    LLM_fillAndPost(job, LLM_JOB_SNIFF_EXIT, LLM_alignInstant(LLM_linkClock(link) + 4), 0, 15, param_of(link),
                    LLM_linkQueue(link));
  } else {
    // With no job to carry out the exit, the link is put straight into state 0x81, the state
    // LLM_refreshSniffPresence looks for.
    link->state = 0x81;
  }
  LLM_schedulerSwitchSuccessor();
  LLM_armSniffPresence(conn);
}

// --- Presence windows -------------------------------------------------------------------------

void LLM_cancelPresenceJob(LLM_LmRecord* conn) {
  if (conn) LLM_withdrawJob(&conn->presence_job);
}

// The presence_job slot also holds ordinary presence windows, so the kind is checked to leave
// those alone.
void LLM_cancelSniffPresence(LLM_LmRecord* conn) {
  if (conn && conn->presence_job && conn->presence_job->kind == LLM_JOB_SNIFF_PRESENCE)
    LLM_withdrawJob(&conn->presence_job);
}

// Interval and window are in slots. An interval of 56 with a window of 54 starts 112 half slots
// after the aligned link clock and lasts 108. The earlier window is withdrawn first, so a
// connection has at most one, and none if no job or block can be had.
void LLM_postPresenceWindow(LLM_LmRecord* conn, uint16_t interval, uint16_t window, uint16_t extra, uint8_t kind) {
  if (!conn || !conn->link) return;
  LLM_cancelPresenceJob(conn);
  SLC_DispatchJob* job = LLM_takeJob();
  if (!job) return;
  auto* block = reinterpret_cast<LLM_PresenceBlock*>(LLM_connDbAllocZeroed(sizeof(LLM_PresenceBlock)));
  if (!block) {
    PFAL_DBG_Fault(LLM_JOB_FAULT_FILE, __LINE__);
    // The job has not been posted or stored anywhere yet, so it must be given back here.
    BT_BufFree(SLC_JobBuf(job));
    return;
  }
  const SYS_DB_PiconetRecord* p = conn->link->piconet;
  block->conn = conn;
  block->interval = interval;
  block->window = window;
  block->extra = extra;
  // The flag is 0 only for a sniff window on a connection with conn_mode set where this device is
  // master; otherwise it is 1.
  block->flag = (kind == LLM_JOB_SNIFF_PRESENCE && conn->conn_mode && p && p->role == 0) ? 0 : 1;
  const uint32_t start = LLM_alignInstant(LLM_linkClock(conn->link) + 2u * interval);
  block->start = start;
  block->end = (start + 2u * window) & LLM_CLOCK_MASK;
  conn->presence_job = job;
  // The job's parameter is the block, not the link as in most other jobs here.
  LLM_fillAndPost(job, kind, start, 4, 9, param_of(block), LLM_linkQueue(conn->link));
}

namespace {
// The connection to the master of a piconet this device is slave in.
LLM_LmRecord* master_connection(const SYS_DB_PiconetRecord* p) {
  if (!p || p->role != 1) return nullptr;
  for (LLM_LmRecord* conn : p->links)
    if (conn && conn->link) return conn;
  return nullptr;
}
}  // namespace

void LLM_cancelSlavePresence(void) {
  for (SYS_DB_PiconetRecord* p : SYS_DB_piconets) {
    LLM_LmRecord* conn = master_connection(p);
    if (conn && conn->presence_job && conn->presence_job->kind == LLM_JOB_PRESENCE)
      LLM_withdrawJob(&conn->presence_job);
  }
}

void LLM_rearmSlavePresence(void) {
  for (SYS_DB_PiconetRecord* p : SYS_DB_piconets) {
    LLM_LmRecord* conn = master_connection(p);
    // An existing window of either kind is kept, which makes repeated calls harmless.
    if (!conn || conn->presence_job) continue;
    const LLM_LinkRecord* link = conn->link;
    if (link->state == 0 || link->state == LLM_LINK_STATE_REFUSED) continue;
    const uint32_t t = conn->proc.supervision_timeout, w = conn->proc.poll_interval;
    // The windows recur well within the supervision timeout: an eighth of it, less the poll
    // interval, rounded down to even. A timeout of 2000 with poll interval 40 gives 250 - 40 =
    // 210. With no timeout or one of 3000 and up, 960 is used.
    const int32_t interval = (t == 0 || t >= 3000) ? 960 : static_cast<int32_t>(((t >> 3) - w) & ~1u);
    // The unsigned subtraction may wrap and turns negative in the cast: timeout 1000 with poll
    // interval 200 gives 125 - 200, and no window is posted.
    if (interval > 0)
      LLM_postPresenceWindow(conn, static_cast<uint16_t>(interval), static_cast<uint16_t>((w & 0x7FFF) * 2), 8,
                             LLM_JOB_PRESENCE);
  }
}

void LLM_armSniffPresence(LLM_LmRecord* conn) {
  if (!conn || !conn->link) return;
  if (conn->presence_job) {
    if (conn->presence_job->kind == LLM_JOB_SNIFF_PRESENCE) return;
    // An ordinary presence window gives up the slot to the sniff window, while a sniff window
    // already there ends the call above.
    if (conn->presence_job->kind == LLM_JOB_PRESENCE) LLM_withdrawJob(&conn->presence_job);
  }
  LLM_LinkRecord* link = conn->link;
  // Both bits of 0x102 must be set; one alone posts no window.
  if ((link->request_word & 0x102) == 0x102) {
    if (conn->conn_mode == 0) LLM_postPresenceWindow(conn, 80, 78, 18, LLM_JOB_SNIFF_PRESENCE);
    else if (SYS_DB_State.connected_acl < 2 && SYS_DB_State.listed_le == 0)
      LLM_postPresenceWindow(conn, 56, 54, 18, LLM_JOB_SNIFF_PRESENCE);
    else
      LLM_postPresenceWindow(conn, 56, 54, 24, LLM_JOB_SNIFF_PRESENCE);
  }
  if (link->mode_byte != 2 && !(link->flag_word & 0x400)) {
    // The flag is set before the procedure starts, so repeated arming does not start it again. The
    // slave side runs procedure 42, the master side 41.
    link->flag_word |= 0x400;
    if (slave_piconet(link->piconet)) LLM_startLmProcedure(conn, 42, link->piconet ? link->piconet->role : 1);
    else LLM_startLmProcedure(conn, 41, 0);
  }
}

void LLM_refreshSniffPresence(void) {
  for (LLM_LmRecord* conn : SYS_DB_linkList.acl) {
    if (!conn || !conn->link) continue;
    // Links that no longer meet the condition lose their sniff window, so a call after any change
    // brings all ACL links up to date.
    if (conn->link->state == 0x81 && (conn->link->request_word & 0x102) == 0x102) LLM_armSniffPresence(conn);
    else LLM_cancelSniffPresence(conn);
  }
}

// --- Role switch, polling burst, detach, channel map ---------------------------------------------

void LLM_postRoleSwitchJob(LLM_LinkRecord* link, uint32_t instant) {
  LLM_LmRecord* conn = link ? link->lm : nullptr;
  if (!conn) return;
  LLM_stopInquiryScan();
  LLM_stopPageScan();
  LLM_cancelSniffPresence(conn);
  LLM_LmProcState& s = conn->proc;
  // The mode is saved only when no switch is under way, since on a repeat it would already hold
  // the 4 written here. In that case, or with connection flag 0x10 set, 0xFF is stored instead of
  // a mode.
  if (s.role_switch == 0) {
    s.saved_mode = (s.conn_flags & 0x10) ? 0xFF : s.mode;
    s.mode = 4;
  } else {
    s.saved_mode = 0xFF;
  }
  SLC_DispatchJob* job = LLM_takeJob();
  if (!job) return PFAL_DBG_Fault(LLM_JOB_FAULT_FILE, __LINE__);
  // The piconet is recorded only when this device is slave in it; for a master the field is null.
  LLM_roleSwitchRec = {job, link, slave_piconet(link->piconet) ? link->piconet : nullptr};
  LLM_fillAndPost(job, LLM_JOB_ROLE_SWITCH, LLM_alignInstant((instant * 2) & LLM_CLOCK_MASK), 64, 0x801E, param_of(link),
                  LLM_linkQueue(link));
}

void LLM_postPollBurstJob(LLM_LinkRecord* link, uint16_t priority) {
  if (!link) return;
  SLC_DispatchJob* job = LLM_takeJob();
  if (!job) return;
  LLM_pollBurstRec = {job, 2u * LLM_pollBurstPeriod()};
  LLM_fillAndPost(job, LLM_JOB_POLL_BURST, LLM_alignInstant(LLM_linkClock(link)), 4, priority, param_of(link),
                  LLM_linkQueue(link));
}

void LLM_postDetachJob(LLM_LinkRecord* link) {
  if (!link) return;
  // As slave, the piconet's clock offset is kept in the page record, cut to bits 2 to 16 and 0
  // without a piconet.
  if (slave_piconet(link->piconet))
    LLM_pageRec.clock_offset = (link->piconet ? link->piconet->offset.clock : 0) & 0x1FFFC;
  LLM_LmRecord* conn = link->lm;
  SLC_DispatchJob* job = nullptr;
  if (conn) {
    // A link in state 0 is left as it is, and no job is taken for it.
    if (link->state == 0) return;
    job = LLM_takeJob();
    // Set even when no job was free. LLM_rearmSlavePresence skips links in this state, so no new
    // window is posted for a link going down.
    link->state = LLM_LINK_STATE_REFUSED;
  }
  LLM_antReleaseRadio();
  LLM_scoWithdrawReservations(link);
  LLM_LE_withdrawTimingJob(link);
  if (link->piconet) SYS_DB_CollectDeviceLinks(link->piconet);
  SYS_DB_CollectAclLinks();
  if (conn) {
    // With the timeout cleared and the connection's jobs withdrawn, nothing queued for the link
    // runs beside the detach.
    conn->proc.supervision_timeout = 0;
    LLM_withdrawJob(&conn->pending_job);
    LLM_withdrawJob(&conn->presence_job);
    LLM_withdrawSubrateJob(conn);
    LLM_afhWithdrawInstant(conn);
  }
  // Runs on the local clock and the device's own queue, 24 half slots (7.5 ms) ahead. Without a
  // job, the clean-up above has still been done.
  if (job)
    LLM_fillAndPost(job, LLM_JOB_DETACH, LLM_alignInstant(LLM_localClock()) + 24, 0, 50, param_of(link), LLM_ownQueue());
  LLM_afhLinksChanged();
}

void LLM_postChannelMapInstantJob(LLM_LinkRecord* link) {
  if (!link) return;
  if (SLC_DispatchJob* job = LLM_takeJob())
    LLM_fillAndPost(job, LLM_JOB_CHANNEL_MAP, LLM_alignInstant(LLM_linkClock(link)), 0, 0x803C, param_of(link),
                    LLM_linkQueue(link));
}

// --- Connection subrate, LE anchor, ANT link, test-mode channel -------------------------------

void LLM_postSubrateJob(LLM_LinkRecord* link) {
  LLM_LmRecord* conn = link ? link->lm : nullptr;
  LLM_SubrateRecord* sub = conn ? conn->subrate : nullptr;
  // A mode of exactly 1 or a job already in place means that there is nothing to post.
  if (!sub || sub->mode == 1 || sub->job) return;
  SLC_DispatchJob* job = LLM_takeJob();
  if (!job) return;
  // The frame interrupt may have given the record a job meanwhile: the first one stays.
  bool taken = false;
  // The test and the store must be one step under the lock, or two jobs could be posted for one
  // record and the first could no longer be withdrawn.
  BT_BufLock();
  if (sub->job) taken = true;
  else sub->job = job;
  BT_BufUnlock();
  if (taken) {
    // This job was not stored or posted, so it goes back to its pool.
    BT_BufFree(SLC_JobBuf(job));
    return;
  }
  LLM_fillAndPost(job, LLM_JOB_SUBRATE, LLM_alignInstant(LLM_linkClock(link)), 0, 16, param_of(link),
                  LLM_linkQueue(link));
}

void LLM_withdrawSubrateJob(LLM_LmRecord* conn) {
  if (conn && conn->subrate) LLM_withdrawJob(&conn->subrate->job);
}

void LLM_evaluateMarkedSubrates(void) {
  static const msg_const_record kEvalText = {static_cast<uint16_t>(__LINE__), MSG_SSID_DFLT, MSG_LEGACY_HIGH,
                                             "LLM_ProcE_LLM_EVAL_CONN_SUBRATE", "llm_link_jobs"};
  for (const LLM_LinkTableEntry& e : LLM_linkTable) {
    // Only ACL and LE links are considered for subrating.
    if (!e.record || (e.kind != LLM_LINK_ACL && e.kind != LLM_LINK_LE)) continue;
    LLM_SubrateRecord* sub = e.record->lm ? e.record->lm->subrate : nullptr;
    if (!sub || !sub->evaluate) continue;
    if (e.kind == LLM_LINK_ACL) msg_send_plain(&kEvalText);
    LLM_postSubrateJob(e.record);
    sub->evaluate = 0;
  }
}

void LLM_computeLeAnchor(LLM_LinkRecord* link) {
  LLM_LmRecord* conn = link ? link->lm : nullptr;
  if (!conn) return;
  const uint16_t interval = link->interval;
  // The interval is already in slots here, unlike the 1.25 ms units that LLM_LE_placeAnchor starts
  // from.
  const uint16_t offset = LLM_LE_chooseOffset(interval);
  conn->proc.le_interval = interval;
  conn->proc.le_offset = offset;
  const uint32_t clock = LLM_localClock();
  // The same interval and offset that were just stored give the anchor, so the three values agree.
  conn->anchor = LLM_nextPeriodicInstant(clock, interval, offset, clock >> 27 & 1, nullptr, 0);
}

LLM_LinkRecord* LLM_connDbAllocAntLink(void) {
  SYS_DB_PiconetRecord* piconet = LLM_connDbAllocPiconet();
  if (!piconet) return nullptr;
  const uint8_t slot = piconet->link_index;
  const uint8_t index = LLM_indexSetTakeFirst(&LLM_linkIndexes);
  // Each step depends on the one before, so a null conn below covers a failure at any of them.
  LLM_LinkRecord* link = index == LLM_INDEX_NONE ? nullptr : LLM_connDbAllocLink(index);
  LLM_LmRecord* conn = link ? LLM_connDbAllocLmRecord() : nullptr;
  if (!conn) {
    // Gives back what was obtained: the link, its index, then the piconet slot, which is held on
    // every path that gets here.
    if (link) LLM_connDbFreeLink(link);
    if (index != LLM_INDEX_NONE) LLM_indexSetRelease(&LLM_linkIndexes, index);
    LLM_indexSetRelease(&LLM_piconetSlots, slot);
    return nullptr;
  }
  piconet->role = 1;
  link->piconet = piconet;
  link->lm = conn;
  conn->link = link;
  std::memcpy(link->peer_addr, LLM_LE_advSetAddress(), 6);
  conn->state_word = 0;
  conn->default_byte = LLM_defaultByte();
  // The table entry gets its kind once the link, connection and piconet refer to one another.
  LLM_linkTable[index].kind = LLM_LINK_ANT;
  return link;
}

void LLM_setTestModeChannel(uint8_t channel) {
  // The channel is changed under the lock, so that code holding the same lock does not see it
  // change midway.
  BT_BufLock();
  SLC_SetTestModeChannel(channel);
  BT_BufUnlock();
}
