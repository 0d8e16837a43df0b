// The role switch as the baseband runs it. The link manager prepares both
// piconet records (the plan), sends the switch instant over LMP and posts the
// kind-15 job at the instant; from there the frames exchange the FHS of the new
// piconet, its ID and the first POLL, each step re-posted as a protected kind-16
// job until the new roles hold or the deadline has passed. The FHS exchange runs
// on the new piconet's channel: its master's access code, hop and clock.
#include "slc_switch.h"

#include "bt_buf.h"
#include "bt_config.h"
#include "bt_dbg.h"
#include "bt_llm.h"
#include "bt_services.h"
#include "llm_link_jobs.h"
#include "llm_lmp_engine.h"
#include "pfal_lc.h"
#include "pfal_lc_fhs.h"
#include "pfal_lc_regs.h"
#include "pfal_lc_states.h"
#include "slc_acl.h"
#include "slc_acl_rx.h"
#include "slc_dispatcher.h"
#include "slc_frame.h"
#include "slc_inquiry.h"
#include "slc_link_book.h"
#include "slc_notify.h"
#include "slc_scheduler.h"
#include "sys_db.h"
#include "sys_hop.h"
#include "sys_util.h"

SLC_SwitchCtx SLC_switch;

namespace {
constexpr const char* kFile = "SLC_FrameInt";
constexpr uint8_t kNotifySwitch = 136;
constexpr uint16_t kSwitchPriority = 0x801E;
constexpr uint32_t kDeadlineTicks = 0x80, kStepDeadline = 0x40;
constexpr uint8_t kDescFhs = 26, kDescMasterPoll = 27, kDescAnswerFhs = 28, kDescSlaveFirst = 29;
constexpr uint8_t kTypeFhs = 2, kTypePoll = 1, kTypeNull = 0;
constexpr uint32_t kOpRxFhs = 0x43;
constexpr uint32_t kItemCoexPriorities = 63;
constexpr uint8_t kConnected = 0x81;

uint8_t item_byte(uint32_t item, uint32_t at) {
  const uint8_t* p = BT_CFG_Item(static_cast<uint16_t>(item));
  return p ? p[at] : 0;
}
uint32_t floor4(uint32_t clock) { return clock & BT_CLOCK_MASK & ~3u; }

bool owned(const SLC_DispatchJob* job) { return job && job == LLM_roleSwitchRec.job; }

void free_job(SLC_DispatchJob* job) {
  if (job->queued_in) (void)BT_BufQueueRemove(job->queued_in, SLC_JobBuf(job));
  if (LLM_roleSwitchRec.job == job) LLM_roleSwitchRec.job = nullptr;
  if (SLC_switch.job == job) SLC_switch.job = nullptr;
  BT_BufFree(SLC_JobBuf(job));
}

void post(SLC_DispatchJob* job, SYS_DB_PiconetRecord* p, uint32_t instant) {
  job->instant = instant & BT_CLOCK_MASK;
  if (p) SLC_DispatcherPost(job, &p->jobs);
}

void activity(uint8_t descriptor, uint8_t mode, SYS_DB_PiconetRecord* p) {
  SLC_ActivityCtx& a = SLC_activity;
  a.link = SLC_switch.link;
  a.piconet = p;
  a.descriptor = &SLC_ActivityDescTable[descriptor];
  a.ap.mode = mode;
  a.ap.coex_priority = item_byte(kItemCoexPriorities, 27);
  SLC_activityPiconet = p;
}

void make_current(SYS_DB_PiconetRecord* p) {
  SLC_dispatcher.current_piconet = p;
  SLC_activity.piconet = p;
  SLC_activityPiconet = p;
}

// The link's entries in a piconet's LT_ADDR tables go.
void forget_lt(SYS_DB_PiconetRecord* p, const LLM_LmRecord* lm) {
  if (!p) return;
  for (uint32_t lt = 1; lt < 8; ++lt)
    if (p->lt_slots[lt] == lm) {
      p->lt_slots[lt] = nullptr;
      p->lt_words[lt] = 0;
    }
}

void collect_both() {
  if (SLC_switch.old_piconet) SYS_DB_CollectDeviceLinks(SLC_switch.old_piconet);
  if (SLC_switch.new_piconet) SYS_DB_CollectDeviceLinks(SLC_switch.new_piconet);
  SYS_DB_CollectAclLinks();
}

// The link starts its sequence afresh in the new piconet. `slave`: the controller
// became the slave (the new master's first POLL came), which also clears the ARQN
// to send. What the link sends when nothing else is due follows the new role: a
// master polls, a slave answers with NULL.
void reset_sequence(LLM_LinkRecord* link, bool slave) {
  if (SLC_AclLink* s = SLC_AclLinkOf(link)) {
    s->tx_seqn = 1;
    s->last_rx_seqn = 0;
    s->response_type = slave ? kTypeNull : kTypePoll;
    s->state = static_cast<uint8_t>(s->state & ~(SLC_ACL_IN_FLIGHT | SLC_ACL_LMP | SLC_ACL_FRAG));
    s->retx_pending = 0;
  }
  if (slave) link->arqn_to_send = 0;
}

void cancel_pending(LLM_LinkRecord* link) {
  LLM_LmRecord* lm = link ? link->lm : nullptr;
  if (!lm || !lm->pending_job) return;
  SLC_CancelJob(lm->pending_job);
  lm->pending_job = nullptr;
}

// The switch job goes: cancelled in its queue, the owners forget it.
void cancel_switch_job() {
  SLC_DispatchJob* job = SLC_switch.job;
  if (!job) return;
  if (job->queued_in) SLC_CancelJob(job);
  else BT_BufFree(SLC_JobBuf(job));
  if (LLM_roleSwitchRec.job == job) LLM_roleSwitchRec.job = nullptr;
  SLC_switch.job = nullptr;
}

// The context is cleared; the counts stay.
void clear_keep_counts() {
  const uint32_t done = SLC_switch.completed, fails = SLC_switch.failed;
  const uint32_t fhs = SLC_switch.fhs_sent, ids = SLC_switch.ids_sent;
  SLC_switch = SLC_SwitchCtx{};
  SLC_switch.completed = done;
  SLC_switch.failed = fails;
  SLC_switch.fhs_sent = fhs;
  SLC_switch.ids_sent = ids;
  SLC_roleSwitch = SLC_RoleSwitchCtx{};
}

// The switch has completed in the new roles.
void completed() {
  LLM_LinkRecord* link = SLC_switch.link;
  collect_both();
  if (link && link->lm) SYS_DB_SetLinkState(link->lm, kConnected);
  SLC_scheduler.commit_pending = 1;
  cancel_switch_job();
  ++SLC_switch.completed;
  SLC_NotifyLinkManager(kNotifySwitch, reinterpret_cast<uintptr_t>(link), 1);
  cancel_pending(link);
  clear_keep_counts();
}

// The switch failed or could not start: the link manager hears it while the
// link is still connected.
void failed(LLM_LinkRecord* link) {
  ++SLC_switch.failed;
  if (link && link->state >= 0x80) SLC_NotifyLinkManager(kNotifySwitch, reinterpret_cast<uintptr_t>(link), 0);
}

// The link goes into the piconet record `to` on LT_ADDR `lt`.
void move_link(LLM_LinkRecord* link, SYS_DB_PiconetRecord* to, uint8_t lt) {
  SYS_DB_PiconetRecord* from = link->piconet;
  if (from && from != to) forget_lt(from, link->lm);
  link->piconet = to;
  if (lt >= 1 && lt < 8 && to) {
    forget_lt(to, link->lm);
    to->lt_slots[lt] = link->lm;
    to->lt_words[lt] = static_cast<uint16_t>(to->lt_words[lt] | 1);
    link->lt_addr = lt;
  }
  if (from) SYS_DB_CollectDeviceLinks(from);
  if (to) SYS_DB_CollectDeviceLinks(to);
}

// The channel of a slot of the new piconet: its master's basic hop (the link's
// adapted map belongs to the old piconet until the switch is over).
uint8_t channel_of(const SYS_DB_PiconetRecord* p, uint32_t clock) {
  static const uint8_t kNone[6] = {};
  const LLM_LinkRecord* link = SLC_switch.link;
  const uint8_t* master = p && p->role ? (link ? link->peer_addr : nullptr) : BT_CFG_Item(BT_CFG_ITEM_BDADDR);
  return SYS_HopConnectionChannel(SYS_HopAddress(master ? master : kNone), clock & BT_CLOCK_MASK, nullptr);
}

// A reception on the new piconet's access code in the slot of `clock`.
void arm_rx(const SYS_DB_PiconetRecord* p, uint32_t op, uint32_t clock) {
  PFAL_LC_ProgramRxSyncWord(p->access_code.sync_word);
  pfal_bb_out(BB_INT_STATUS, 0x10);
  pfal_bb_out(BB_OP_A, op);
  pfal_bb_set_bit(BB_RX_CTRL, 3);
  PFAL_LC_SetChannel(channel_of(p, clock));
  SLC_ArmWindowEnd();
}

bool rx_header_ok() {
  const uint32_t status = pfal_bb_in(BB_RX_STATUS);
  return (status & 0x90) == 0x90 && !(status & 0x02);
}
}  // namespace

void SLC_RoleSwitchClear(void) { clear_keep_counts(); }

// --- Kind 15: the switch instant ----------------------------------------------------------------

uint32_t SLC_RoleSwitchInstant(SLC_DispatchJob* job) {
  if (!owned(job)) {
    free_job(job);
    return 0;
  }
  auto* link = reinterpret_cast<LLM_LinkRecord*>(job->context);
  const LLM_RoleSwitchPlan& plan = LLM_roleSwitchPlan;
  const uint32_t instant = job->instant;
  const uint32_t deadline = (instant + kDeadlineTicks) & BT_CLOCK_MASK;
  const bool passed = BT_ClockAtOrAfter(SLC_currentClock, deadline);
  if (!link || !plan.new_piconet || !plan.old_piconet || passed || link->state < 0x80) {
    failed(link);
    clear_keep_counts();
    free_job(job);
    return 0;
  }
  SLC_SwitchCtx& c = SLC_switch;
  clear_keep_counts();
  c.job = job;
  c.link = link;
  c.instant = instant;
  c.deadline = deadline;
  c.old_piconet = plan.old_piconet;
  c.new_piconet = plan.new_piconet;
  c.state = SLC_SW_IN_PROGRESS | SLC_SW_WAIT_ANSWER;
  c.role = (!link->piconet || link->piconet->role == 1) ? SLC_SW_BECOME_MASTER : SLC_SW_BECOME_SLAVE;
  job->kind = 16;
  job->priority = kSwitchPriority;
  job->duration = 4;
  SYS_DB_PiconetRecord* old = link->piconet;
  if (c.role == SLC_SW_BECOME_MASTER) {
    c.record[12] = plan.new_lt_addr;
    SLC_roleSwitch = {c.record, c.new_piconet};
    post(job, old, instant + 4);
    // This frame stays an ordinary slave frame of the old piconet (quiet from the
    // instant on); the steps move to the master chain with the FHS from the next
    // one, as a slave frame that sends nothing hands over to another chain at once.
    activity(SLC_DESC_ACL_SLAVE, 1, old);
    return 1;
  }
  // Becoming slave: the link manager's pending procedure gives way; the link
  // lives in the new master's piconet record from now on, on the new master's
  // access code and the slot offset it announced.
  LLM_procCancelPending(link);
  SYS_DB_PiconetRecord* p = c.new_piconet;
  c.record[13] = link->lt_addr;  // the old LT_ADDR, for a fall-back
  move_link(link, p, 0);
  SLC_SlaveDriftReset(p);
  if (link->lm && link->lm->proc.slot_offset) {
    const uint32_t us = link->lm->proc.slot_offset < 1250 ? 1250u - link->lm->proc.slot_offset : 0;
    const BT_Clock shift{0, static_cast<uint16_t>(us * 16u)};
    const BT_Clock was = p->offset;
    PFAL_LC_ClockAdd(&was, &shift, &p->offset);
  }
  SYS_BuildAccessCode(link->peer_addr, &p->access_code);
  c.saved_offset = p->offset;
  post(job, p, instant + 4);
  activity(kDescAnswerFhs, 1, p);
  make_current(p);
  return 1;
}

// --- Kind 16: the steps up to the deadline -----------------------------------------------------

uint32_t SLC_RoleSwitchStep(SLC_DispatchJob* job) {
  SLC_SwitchCtx& c = SLC_switch;
  if (!owned(job) || job != c.job) {
    free_job(job);
    return 0;
  }
  const uint32_t clock = SLC_currentClock;
  if (!(c.state & SLC_SW_IN_PROGRESS)) {
    if ((c.state & SLC_SW_WAIT_INSTANT) && !BT_ClockAtOrAfter(clock, c.deadline)) {
      job->priority = 9;
      post(job, c.link ? c.link->piconet : nullptr, clock + 4);
      return 1;
    }
    clear_keep_counts();
    free_job(job);
    return 1;
  }
  LLM_LinkRecord* link = c.link;
  if (!BT_ClockAtOrAfter(clock, c.deadline)) {
    if (c.role == SLC_SW_BECOME_MASTER) {
      activity((c.state & SLC_SW_NEW_TIMING) ? kDescMasterPoll : kDescFhs, 0, link->piconet);
      post(job, link->piconet, clock + 4);
      return 1;
    }
    SYS_DB_PiconetRecord* p = c.new_piconet;
    activity((c.state & SLC_SW_NEW_TIMING) ? kDescSlaveFirst : kDescAnswerFhs, 1, p);
    if (c.state & SLC_SW_RESTORE) {
      // The new master's timing from its FHS: the steps follow its clock.
      c.state = static_cast<uint8_t>(c.state & ~SLC_SW_RESTORE);
      p->offset = c.saved_offset;
      const uint32_t at = floor4(SYS_DB_GetPiconetClock(p));
      c.deadline = (at + kStepDeadline) & BT_CLOCK_MASK;
      make_current(p);
      SLC_currentClock = at;
      // The frames stay in the slave chain's mode: a mode change at the frame end
      // would leave the chain waiting for an end event that never comes.
      SLC_activity.ap.mode = 1;
      post(job, p, at + 4);
    } else {
      post(job, p, clock + 4);
    }
    return 1;
  }
  // The deadline has passed: back to the old roles.
  SYS_DB_PiconetRecord* old = c.old_piconet;
  if (c.role == SLC_SW_BECOME_MASTER) {
    if (link->piconet != old) move_link(link, old, c.record[12]);
    activity(SLC_DESC_ACL_SLAVE, 1, old);
    if (old) SLC_SlaveDriftReset(old);
  } else {
    move_link(link, old, c.record[13]);
    activity(SLC_DESC_ACL_MASTER, 0, old);
  }
  make_current(old);
  collect_both();
  failed(link);
  clear_keep_counts();
  free_job(job);
  return 1;
}

// --- Descriptor 26: becoming master, the FHS and its ID ------------------------------------------

void SLC_SwitchMasterChannelSetup(void) {
  if (SLC_switch.new_piconet) PFAL_LC_SetupMasterChannel(SLC_switch.new_piconet);
}

uint32_t SLC_SwitchFhsTx(SLC_ActivityCtx*) {
  SLC_SwitchCtx& c = SLC_switch;
  LLM_LinkRecord* link = c.link;
  SYS_DB_PiconetRecord* p = c.new_piconet;
  if (!link || !p) return 0;
  // The FHS is sent from the new piconet's record: the link is not in it yet.
  LLM_LinkRecord view = *link;
  view.piconet = p;
  const uint32_t clock = SYS_DB_GetPiconetClock(p);
  PFAL_LC_SendFhsPiconet(&view, (clock + 1) & BT_CLOCK_MASK, c.record[12]);
  pfal_bb_out(BB_VOICE_SLOT_CTRL, 0);
  // The record the FHS goes out from keeps the clock offset the clock unit runs
  // on. (The old piconet's offset stays as it was: the fall-back needs it.)
  pfal_bb_out(BB_CLK_CMD, BB_CLK_LATCH_OFFSET);
  p->offset = {pfal_bb_in(BB_CLK_RESULT) & BT_CLOCK_MASK, static_cast<uint16_t>(pfal_bb_in(BB_CLK_RESULT + 4))};
  pfal_bb_out(BB_INT_STATUS, 0x10);
  pfal_bb_out(BB_OP_A, BB_OP_TX);
  PFAL_LC_SetChannel(channel_of(p, floor4(clock + 4)));  // the coming master slot
  ++c.fhs_sent;
  return 1;
}

uint32_t SLC_SwitchIdRxSetup(SLC_ActivityCtx*) {
  SYS_DB_PiconetRecord* p = SLC_switch.new_piconet;
  if (!p) return 0;
  arm_rx(p, BB_OP_RX_PICONET, (floor4(SYS_DB_GetPiconetClock(p) + 2) + 2) & BT_CLOCK_MASK);  // the slave slot
  return 1;
}

uint32_t SLC_SwitchIdRxDone(SLC_ActivityCtx*) {
  const uint32_t status = pfal_bb_in(BB_RX_STATUS);
  if ((status & 0x90) != 0x90) return 0;
  SLC_frame.flags |= SLC_FF_RX_RAN;
  SLC_frame.rx_type = 0;
  SLC_SwitchCtx& c = SLC_switch;
  if (!(c.state & SLC_SW_WAIT_ANSWER) || !c.link) return 0;
  SLC_DispatchJob* next = nullptr;
  SLC_GetDispatchBuffer(&next);
  if (!next) return 0;  // the switch waits; its deadline ends it
  LLM_LinkRecord* link = c.link;
  SYS_DB_PiconetRecord* p = c.new_piconet;
  c.state = static_cast<uint8_t>((c.state & ~SLC_SW_WAIT_ANSWER) | SLC_SW_NEW_TIMING | SLC_SW_REFRESH);
  SLC_MoveLinkPiconet(link->lm);
  link->arqn_to_send = 0;
  // A new switch job on the new piconet's clock carries the first POLL.
  cancel_switch_job();
  const uint32_t at = floor4(SYS_DB_GetPiconetClock(p));
  next->kind = 16;
  next->priority = kSwitchPriority;
  next->duration = 4;
  next->context = reinterpret_cast<uintptr_t>(link);
  c.job = next;
  LLM_roleSwitchRec.job = next;
  c.deadline = (at + 64) & BT_CLOCK_MASK;
  post(next, p, at);
  SLC_scheduler.commit_pending = 1;
  make_current(p);
  activity(kDescMasterPoll, 0, p);
  SLC_currentClock = at;
  return 1;
}

// --- Descriptor 27: becoming master, the first POLL ----------------------------------------------

uint32_t SLC_SwitchMasterPoll(SLC_ActivityCtx* next) {
  SLC_SwitchCtx& c = SLC_switch;
  LLM_LinkRecord* link = c.link;
  if (!link) return 0;
  PFAL_LC_SendPoll(0, 1, link);
  PFAL_LC_SetupAclTx(next);
  ++PFAL_LC_fhsStats.sent;
  if ((c.state & SLC_SW_REFRESH) && c.new_piconet) {
    c.deadline = (floor4(SYS_DB_GetPiconetClock(c.new_piconet) + 1) + 64) & BT_CLOCK_MASK;
    c.state = static_cast<uint8_t>(c.state & ~SLC_SW_REFRESH);
  }
  return 1;
}

uint32_t SLC_SwitchMasterRxDone(SLC_ActivityCtx* done) {
  LLM_LinkRecord* link = SLC_switch.link;
  const bool good = rx_header_ok();
  if (good && link) reset_sequence(link, false);
  const uint32_t slots = SLC_AclRxDone(done);
  if (good && link && (SLC_frame.flags & SLC_FF_HEADER_OK) && SLC_switch.state) {
    completed();
    SLC_activity.descriptor = &SLC_ActivityDescTable[SLC_DESC_ACL_MASTER];
  }
  return slots;
}

// --- Descriptor 28: becoming slave, the new master's FHS and its answer ---------------------------

uint32_t SLC_SwitchFhsRxSetup(SLC_ActivityCtx*) {
  SYS_DB_PiconetRecord* p = SLC_switch.new_piconet;
  if (!p) return 0;
  SLC_switch.fhs_rx_clock = floor4(SYS_DB_GetPiconetClock(p) + 2);
  arm_rx(p, kOpRxFhs, SLC_switch.fhs_rx_clock);
  return 1;
}

uint32_t SLC_SwitchFhsRxDone(SLC_ActivityCtx*) {
  if (!rx_header_ok()) return 0;
  SLC_frame.flags |= SLC_FF_RX_RAN | SLC_FF_HEADER_OK;
  SLC_frame.rx_type = static_cast<uint8_t>(pfal_bb_in(BB_RX_HEADER) >> 8 & 0xF);
  if (SLC_frame.rx_type == kTypeFhs) {
    SLC_frame.response_required = 1;  // the ID answers it in the next slot
    if (!(pfal_bb_in(BB_RX_STATUS) & 0x04)) SLC_frame.flags |= SLC_FF_PAYLOAD_OK;
  }
  const uint32_t slots = SLC_PacketTypeTable[0][SLC_frame.rx_type].slots;
  return slots ? slots : 1;
}

uint32_t SLC_SwitchFhsRx(SLC_ActivityCtx* done) {
  (void)SLC_PostRxCommon(done);
  if (SLC_frame.rx_type == kTypeFhs && (SLC_frame.flags & SLC_FF_PAYLOAD_OK)) SLC_frame.ack_next_tx = 1;
  SLC_frameStarted = 1;
  return 0;
}

namespace {
// The LT_ADDR the received FHS gives (bits 112-114): 0 is the broadcast's, which
// no slave link may take.
uint8_t fhs_lt_addr() { return in_byte(PFAL_BB_EXCHANGE + BB_XM_RX_PACKET + 14) & 7; }
}  // namespace

uint32_t SLC_SwitchIdTx(SLC_ActivityCtx*) {
  SLC_SwitchCtx& c = SLC_switch;
  LLM_LinkRecord* link = c.link;
  SYS_DB_PiconetRecord* p = c.new_piconet;
  const bool fhs = SLC_frame.rx_type == kTypeFhs && (SLC_frame.flags & SLC_FF_PAYLOAD_OK);
  if (!fhs || !link || !p || !(c.state & SLC_SW_WAIT_ANSWER) || fhs_lt_addr() == 0) {
    // Nothing to answer: the link has nothing to send before the new master polls.
    return 0;
  }
  PFAL_LC_ProgramIdPacket(p->access_code.sync_word);
  pfal_bb_out(BB_INT_STATUS, 0x10);
  pfal_bb_out(BB_OP_A, BB_OP_TX);
  PFAL_LC_SetChannel(channel_of(p, (c.fhs_rx_clock + 2) & BT_CLOCK_MASK));
  ++c.ids_sent;
  // The new piconet from the FHS: the master's address, the LT_ADDR, the clock.
  uint8_t address[6];
  const uint32_t word = PFAL_LC_ParseFhs(link, address);
  c.record[12] = static_cast<uint8_t>(word & 7);
  c.saved_offset = p->offset;
  PFAL_LC_TakeFhsClock(word, c.fhs_rx_clock, 0, &c.saved_offset);
  c.state = static_cast<uint8_t>((c.state & ~SLC_SW_WAIT_ANSWER) | SLC_SW_NEW_TIMING | SLC_SW_RESTORE | SLC_SW_REFRESH);
  move_link(link, p, c.record[12]);
  SLC_frame.flags = static_cast<uint16_t>(SLC_frame.flags & ~SLC_FF_HEADER_OK);
  return 1;
}

// --- Descriptor 29: becoming slave, the first exchange ------------------------------------------

void SLC_SwitchSlaveSetup(void) {
  SLC_SwitchCtx& c = SLC_switch;
  SYS_DB_PiconetRecord* p = c.new_piconet;
  LLM_LinkRecord* link = c.link;
  if (!p || !link) return;
  p->offset = c.saved_offset;
  SYS_BuildAccessCode(link->peer_addr, &p->access_code);
  PFAL_LC_SetupSlaveChannel(p, link->peer_addr);
  // The coexistence interface hears of the coming reception of the new master.
  if (PFAL_LC_GetLinkFlags() != 1)
    pfal_bb_out(BB_COEX_WORD, PFAL_LC_CoexBase(SLC_activity.ap.coex_priority, false) | 0x41 | PFAL_LC_CoexLevel(4));
}

uint32_t SLC_SwitchSlaveRxDone(SLC_ActivityCtx* done) {
  const uint32_t slots = SLC_AclRxDone(done);
  SLC_SwitchCtx& c = SLC_switch;
  if ((c.state & SLC_SW_REFRESH) && c.new_piconet) {
    c.deadline = (floor4(SYS_DB_GetPiconetClock(c.new_piconet) + 1) + 64) & BT_CLOCK_MASK;
    c.state = static_cast<uint8_t>(c.state & ~SLC_SW_REFRESH);
  }
  if ((SLC_frame.flags & SLC_FF_HEADER_OK) && SLC_frame.rx_type == kTypePoll && c.link) reset_sequence(c.link, true);
  return slots;
}

uint32_t SLC_SwitchSlaveTx(SLC_ActivityCtx* next) {
  SLC_SwitchCtx& c = SLC_switch;
  LLM_LinkRecord* link = c.link;
  SYS_DB_PiconetRecord* p = c.new_piconet;
  // The answer goes only to the new master's packet.
  if (!link || !p || !(SLC_frame.flags & SLC_FF_HEADER_OK)) return 0;
  PFAL_LC_SetupAclTx(next);
  SLC_AclLink* s = SLC_AclLinkOf(link);
  PF_TXP_SubmitPacket(link, 0, s ? s->tx_seqn : 1, 0);
  make_current(p);
  SLC_SlaveDriftReset(p);
  if (c.old_piconet) forget_lt(c.old_piconet, link->lm);
  completed();
  if (next) next->descriptor = &SLC_ActivityDescTable[SLC_DESC_ACL_SLAVE];
  return 1;
}
