// The slave chain of the slot state machine (modes 1, 4 and 5): the slave wait,
// the receive set-up (a reception that only collects the master's acknowledgement
// after the slave sent, or the reception of a new frame), the receive waits, the
// response step with the AFH sample wish, the transmit decision, the transmit
// waits, the frame end and the idle step.
#include "pfal_lc_slave.h"

#include "bt_config.h"
#include "bt_llm.h"
#include "bt_services.h"
#include "bt_trace.h"
#include "llm_lmp.h"
#include "pfal_lc_regs.h"
#include "pfal_lc_rxchain.h"
#include "pfal_lc_states.h"
#include "pfal_rm_hw.h"
#include "slc_acl.h"
#include "slc_acl_frag.h"
#include "slc_afh.h"
#include "slc_coex.h"
#include "slc_dispatcher.h"
#include "slc_frame.h"
#include "slc_scheduler.h"
#include "sys_db.h"

// Drives the frames of a slave piconet as a chain of handlers that run on interrupt events and
// pick their successor through PFAL_LC_Install. A plain frame goes from the receive set-up through
// the receive wait, the response step and the transmit decision to the transmit wait, then back to
// the receive set-up. Completion callbacks get the snapshot while next() can already describe the
// following frame, so planning overlaps with finishing. When planning yields another mode or
// piconet, the chain hands over to PFAL_LC_StartNextActivity. An event that a handler leaves
// unacknowledged is still pending for its successor.
PFAL_LC_SlaveState PFAL_LC_slave;

namespace {

constexpr uint32_t kTick = 0x01, kTimer = 0x02, kRxEnd = 0x04, kTxEnd = 0x10;
// Bits 1 to 5 without bit 0, so clearing this group leaves the tick running.
constexpr uint32_t kEvents1to5 = 0x3E;
constexpr uint32_t kTraceSkips = 0x04, kTraceLevelSkip = 4;
constexpr uint32_t kTxStartDelay = 2400, kTxEndDelay = 4998;  // register 0x010
constexpr uint32_t kSeqIdle = 3;

SLC_ActivityCtx& next() { return SLC_activity; }
SLC_ActivityCtx& snap() { return SLC_frame.snapshot; }
uint32_t handle_of(const SLC_ActivityCtx& a) { return a.link ? a.link->handle : SLC_COEX_NO_LINK; }
uint32_t activity_phase() { return PFAL_LC_GetActivityClock() & 3; }
// Rounds down to a multiple of four after the addition, so an add of 3 yields the next frame
// start: clock 9 gives 12, while 8 stays 8.
uint32_t frame_clock(uint32_t add) { return (PFAL_LC_GetActivityClock() + add) & BT_CLOCK_MASK & ~3u; }
void coex_word(uint32_t w) { pfal_bb_out(BB_COEX_WORD, w); }
uint32_t rx_word(uint8_t priority) { return PFAL_LC_CoexBase(priority, false) | 0x41 | PFAL_LC_CoexLevel(4); }
uint32_t descriptor_index(const SLC_ActivityCtx& a) {
  return a.descriptor ? static_cast<uint32_t>(a.descriptor - SLC_ActivityDescTable) : 0;
}
// A missing descriptor or callback counts as 0, which the receive steps read as a reception
// without a packet.
uint32_t run(SLC_DoneFn SLC_ActivityDesc::*fn, SLC_ActivityCtx& a) {
  return a.descriptor && a.descriptor->*fn ? (a.descriptor->*fn)(&a) : 0;
}
uint32_t rx_setup(SLC_ActivityCtx& a) { return a.descriptor && a.descriptor->rx_setup ? a.descriptor->rx_setup(&a) : 0; }
int32_t tx_setup(SLC_ActivityCtx& a) {
  return a.descriptor && a.descriptor->tx_setup ? static_cast<int32_t>(a.descriptor->tx_setup(&a)) : 0;
}
void dispatch() {
  PFAL_LC_TraceState(0x1);
  PFAL_LC_StartNextActivity();
}
bool afh_or_override() { return descriptor_index(next()) == SLC_DESC_AFH || PFAL_LC_voiceOverride; }

void skip_trace(const char* fmt) {
  if (!(PFAL_LC_traceFlags & kTraceSkips)) return;
  const SLC_ActivityCtx& a = next();
  PF_DBG_Printf(kTraceLevelSkip, fmt, a.ap.coex_priority, a.ap.coex_activity, SYS_DB_GetNativeClock());
}

// The coexistence manager's answer to a reception of activity a (Rx Deny counted
// for voice activities).
uint32_t rx_granted(const SLC_ActivityCtx& a) {
  const uint32_t dp = SLC_coex.rx_allowed(a.ap.coex_priority, a.ap.coex_activity, handle_of(a));
  if (!dp && a.ap.coex_activity == 1) ++PFAL_LC_scoStats.rx_deny;
  return dp;
}

// Byte 4 of the snapshot's parameters asks for the next protection window.
void window_step() {
  // The request is cleared in both contexts before it is served, so it is not served again when
  // the next activity carries the same flag.
  if (!snap().ap.coex_window) return;
  snap().ap.coex_window = 0;
  next().ap.coex_window = 0;
  if (const auto* params = static_cast<const uint32_t*>(snap().params)) {
    // The distance from the piconet's clock to parameter word 7 is taken across the clock's wrap:
    // word 4 against clock 0x0FFFFFFE gives 0x10000004 - 0x0FFFFFFE = 6.
    const uint32_t pc = SYS_DB_GetPiconetClock(snap().piconet);
    SLC_coex.compute_next_window(LLM_scoAnyActive() ? 1 : 0, ((params[7] | 0x10000000) - pc) & BT_CLOCK_MASK);
  }
}

void slave_wait();
void rx_setup_step();
void ack_end();
void ack_end_wait();
void frame_start_step();
void rx_wait();
void combined_rx_wait();
void response_step();
void response_wait();
void tx_decision();
void tx_wait();
void tx_continue();
void frame_end();
void idle_step();
void idle_wait();

void slave_wait() {
  if (!(PFAL_LC_Pending() & kTick)) return;
  PFAL_LC_Ack(kTick);
  // A result of 0 goes on within this same tick, since one more tick would move the phase that
  // rx_setup_step tests.
  if (SLC_ScheduleNowSlave() == 0) {
    PFAL_LC_TraceState(0x34);
    rx_setup_step();
    return;
  }
  if (!PFAL_LC_SameModeAndPiconet()) dispatch();
}

// The acknowledgement case comes first and ignores the clock's phase. The other ways on need phase
// 3, the last tick of a four-tick frame; at any other phase the chain falls back to the slave
// wait.
void rx_setup_step() {
  PFAL_LC_SlaveState& s = PFAL_LC_slave;
  if (s.ack_flag) {
    // The slave sent in the last frame: this reception only collects the master's
    // acknowledgement.
    s.ack_flag = 0;
    PFAL_LC_Disable(kTxEnd);
    PFAL_LC_Ack(kTxEnd);
    PFAL_LC_remainingSlots = -1;
    SLC_dispatcher.protected_near = 1;
    SLC_dispatcher.slots_to_protected = 0;
    pfal_bb_out(BB_RX_STATUS, 0);
    // The snapshot is asked for here because the coming frame has been planned by now, and next()
    // may already describe another activity.
    if (rx_granted(snap())) {
      PFAL_LC_state.pending_word = rx_word(snap().ap.coex_priority);
      (void)rx_setup(snap());
      coex_word(PFAL_LC_state.pending_word);
      // A stale receive end is dropped before the event is enabled; it would otherwise end this
      // reception at once.
      PFAL_LC_Ack(kRxEnd);
      PFAL_LC_Enable(kRxEnd);
      PFAL_LC_Install(ack_end, 0x3E);
    } else {
      skip_trace("S Rx Ack skip %x,%x at 0x%x");
      PFAL_LC_Install(ack_end, 0x3E);
      // No reception was armed, so no receive end would come. The handler tests no event bit,
      // which lets it be called directly here.
      ack_end();
    }
    return;
  }
  if (activity_phase() != 3) {
    if (next().link) next().link->arqn_to_send = 0;
    PFAL_LC_TraceState(0x30);
    PFAL_LC_Install(slave_wait, 0x31);
    return;
  }
  if (next().ap.mode == 2 && PFAL_LC_chainEntry[2]) {
    PFAL_LC_Install(PFAL_LC_chainEntry[2], 0x20);
    return;
  }
  PFAL_LC_TraceState(0x35);
  frame_start_step();
}

void ack_end() {
  (void)SLC_AclEarlyAck();
  // The receiver is stopped first and its end event disabled and acknowledged after that, so a
  // late receive end cannot reach the next state.
  pfal_bb_out(BB_ABORT, 1);
  PFAL_LC_Disable(kRxEnd);
  PFAL_LC_Ack(kRxEnd);
  SLC_CommitActivity();
  // A matched job puts the hand-over off to the next tick; without one it happens in this call.
  if (SLC_dispatcher.job_matched == 1) {
    PFAL_LC_Install(ack_end_wait, 0x3F);
    return;
  }
  dispatch();
}

void ack_end_wait() {
  if (!(PFAL_LC_Pending() & kTick)) return;
  PFAL_LC_Ack(kTick);
  dispatch();
}

void frame_start_step() {
  SLC_CommitActivity();
  // Both flags are cleared before the set-up callback runs, because what is set after this point
  // chooses between the combined wait and the plain one below.
  PFAL_LC_Ctx.txrx_slot_armed = 0;
  PFAL_LC_Ctx.rx_slot_armed = 0;
  PFAL_LC_slave.nothing_received = 0;
  SLC_ActivityCtx& a = next();
  if (rx_granted(a)) {
    // The word is stored before the callback and read back after it, so a change the callback
    // makes to pending_word reaches the register.
    PFAL_LC_state.pending_word = rx_word(a.ap.coex_priority);
    (void)rx_setup(a);
    coex_word(PFAL_LC_state.pending_word);
  } else {
    // A refused frame still enters the receive wait: a tick that finds no packet in the status
    // calls rx_done there, and the frame goes on as after an empty reception.
    skip_trace("S Rx skip %x,%x at 0x%x");
  }
  PFAL_LC_remainingSlots = -1;
  SLC_FrameReset();
  SLC_FrameFlushCheck();
  if (PFAL_LC_Ctx.txrx_slot_armed) PFAL_LC_Install(combined_rx_wait, 0x37);
  else PFAL_LC_Install(rx_wait, 0x36);
}

// The end of the receive window: the packet's slots from rxDone.
void received() {
  const uint32_t n = run(&SLC_ActivityDesc::rx_done, snap());
  PFAL_LC_remainingSlots = static_cast<int16_t>(n);
  if (n >= 1) {
    // The register takes the slots beyond the first, so a packet of three slots writes 2. The
    // software count becomes 1, which the first pass of tx_decision brings to 0.
    pfal_bb_out(BB_SLOT_COUNT, n - 1);
    PFAL_LC_remainingSlots = 1;
    SLC_frame.rx_armed = 1;
  } else {
    PFAL_LC_slave.nothing_received = 1;
    coex_word(PFAL_LC_IdleWord());
  }
  PFAL_LC_TraceState(0x38);
  response_step();
}

void rx_wait() {
  const uint32_t p = PFAL_LC_Pending();
  const uint32_t rx = pfal_bb_in(BB_RX_STATUS);
  // The wait ends on the receive end, or on a tick that finds bit 0x80 clear, meaning no packet is
  // under way.
  if ((p & kRxEnd) || ((p & kTick) && !(rx & 0x80))) {
    pfal_bb_out_masked(BB_INT_ENABLE, kEvents1to5, 0);
    // The tick is acknowledged only if it was in the value read above. One that arrived since
    // stays pending and makes response_step decide at once.
    PFAL_LC_Ack(kEvents1to5 | (p & kTick));
    received();
    return;
  }
  if (!(p & kTick)) return;
  PFAL_LC_Ack(kTick);
  const bool armed = PFAL_LC_Ctx.txrx_slot_armed || PFAL_LC_Ctx.rx_slot_armed;
  const bool good = (rx & 0x80) && !(rx & 0x100) && !(pfal_bb_in(BB_ABORT) & 0x20);
  if (armed && good) return;  // the packet is still coming in
  // Clearing the status gives up on this packet, so the next tick can find bit 0x80 clear and end
  // the wait.
  if (rx & 0x80) pfal_bb_out(BB_RX_STATUS, 0);
}

void combined_rx_wait() {
  const uint32_t p = PFAL_LC_Pending();
  if (p & kRxEnd) {
    PFAL_LC_Ack(kRxEnd);
    const uint32_t n = run(&SLC_ActivityDesc::rx_done, snap());
    if (n >= 1) {
      pfal_bb_out(BB_SLOT_COUNT, n - 1);
      PFAL_LC_remainingSlots = 1;
      SLC_frame.rx_armed = 1;
      PFAL_LC_TraceState(0x38);
      response_step();
      return;
    }
    // With a tick pending as well, the cleared status lets rx_wait take that tick as the end of
    // the reception.
    if (p & kTick) pfal_bb_out(BB_RX_STATUS, 0);
    PFAL_LC_Install(rx_wait, 0x36);
    return;
  }
  // The tick is not acknowledged here, so rx_wait still finds it and judges the receive status on
  // it.
  if (p & kTick) PFAL_LC_Install(rx_wait, 0x36);
}

void response_step() {
  const SLC_ActivityCtx& a = snap();
  const LLM_LinkRecord* link = a.link;
  const bool lmp = link && link->lm && link->lm->queues[LLM_Q_LMP_TX].head;
  const bool data = link && link->tx_queue.head;
  const bool quiet = !a.params && !SLC_frame.response_required && !lmp && !data;
  // A frame in which nothing was heard, or in which there is nothing to answer or send, can be
  // given to a channel measurement.
  if ((PFAL_LC_slave.nothing_received || quiet) && SLC_AFH_WantMeasure()) {
    SLC_AFH_ProgramChannels();
    // The swapped descriptor is what steers SLC_TxCheckSlave and tx_wait into their AFH branches.
    next().descriptor = &SLC_ActivityDescTable[SLC_DESC_AFH];
  }
  PFAL_LC_Disable(kRxEnd);
  PFAL_LC_Ack(kRxEnd);
  // The tick may have come while the receive callback ran; waiting for another would put the
  // answer a tick late.
  if (PFAL_LC_Pending() & kTick) {
    PFAL_LC_Ack(kTick);
    PFAL_LC_TraceState(0x3A);
    tx_decision();
    return;
  }
  PFAL_LC_Install(response_wait, 0x39);
}

void response_wait() {
  if (!(PFAL_LC_Pending() & kTick)) return;
  PFAL_LC_Ack(kTick);
  PFAL_LC_TraceState(0x3A);
  tx_decision();
}

// The master's packet of several slots is still on the air: its last slot
// passes the payload on.
void tx_decision() {
  PFAL_LC_SlaveState& s = PFAL_LC_slave;
  // A count of 3 waits at 2, waits again at 1 and reaches the decision at 0. Counts of 0 and -1
  // fall straight through.
  if (PFAL_LC_remainingSlots > 0) --PFAL_LC_remainingSlots;
  if (PFAL_LC_remainingSlots > 0) {
    if (PFAL_LC_remainingSlots == 1 && SLC_frame.rx_armed && PFAL_LC_rxPending) SLC_ContinuationRxPayload(&snap());
    PFAL_LC_Install(response_wait, 0x39);
    return;
  }
  (void)run(&SLC_ActivityDesc::post_rx, snap());
  SLC_ActivityCtx& a = next();
  // This must run before the coexistence question, because it can rewrite the priority and
  // activity code that the question passes on.
  const uint32_t planned = SLC_TxCheckSlave();
  const uint32_t dp = planned ? SLC_coex.tx_allowed(a.ap.coex_priority, a.ap.coex_activity, 10, handle_of(a)) : 0;
  if (planned && !dp && a.ap.coex_activity == 1) ++PFAL_LC_scoStats.tx_deny;
  if (planned && dp) {
    pfal_bb_out(BB_REG_010, kTxStartDelay);
    PFAL_LC_Ack(kTimer);
    PFAL_LC_Enable(kTimer);
    int32_t n = tx_setup(a);
    if (n <= 0) {
      // Nothing to send: a NULL answers the master.
      PF_TXP_SubmitPacket(a.link, 0);
      n = 1;
      // The register may still hold the received packet's extra slots. A NULL lasts one slot, so
      // the count goes back to 0.
      pfal_bb_out(BB_SLOT_COUNT, 0);
    }
    PFAL_LC_remainingSlots = static_cast<int16_t>(n);
    // A transmission of three slots stores 2 here, by which tx_continue recognises its first tick.
    s.tx_extra = static_cast<uint8_t>(n - 1);
    s.ack_flag = 1;
    if (n == 1) {
      // The frame after a one-slot answer is planned right here. If it stays in this chain, the
      // next reception is that of a new frame, so the acknowledgement flag and the start timer are
      // dropped.
      SLC_ScheduleSlaveFrame(frame_clock(3));
      if (PFAL_LC_SameModeAndPiconet()) {
        PFAL_LC_Disable(kTimer);
        PFAL_LC_Ack(kTimer);
        s.ack_flag = 0;
        (void)run(&SLC_ActivityDesc::frame_end, snap());
      }
    }
    PFAL_LC_state.slave_commit = 0;
    PFAL_LC_Install(tx_wait, 0x3B);
    return;
  }
  if (planned) skip_trace("S Tx skip %x,%x at 0x%x");
  if (snap().params && (snap().mode_flags & SLC_MODE_FLAG_LATE)) {
    const uint32_t word7 = static_cast<const uint32_t*>(snap().params)[7];
    const uint32_t pc = SYS_DB_GetPiconetClock(snap().piconet);
    SLC_coex.compute_next_window(LLM_scoAnyActive() ? 1 : 0, ((word7 | 0x10000000) - pc) & BT_CLOCK_MASK);
  }
  coex_word(PFAL_LC_IdleWord());
  PFAL_LC_remainingSlots = 1;
  (void)run(&SLC_ActivityDesc::frame_end, snap());
  PFAL_LC_TraceState(0x32);
  idle_step();
}

void tx_wait() {
  // Any enabled event will do: the start timer, or the tick when the timer was switched off. A
  // tick is not acknowledged here, so the next handler still sees it.
  if (!PFAL_LC_Pending()) return;
  PFAL_LC_Disable(kTimer);
  PFAL_LC_Ack(kTimer);
  bool saw_packet = true;
  if (afh_or_override()) {
    coex_word(PFAL_LC_IdleWord());
    saw_packet = pfal_bb_in(BB_RX_STATUS) & 0x80;
    if (saw_packet) SLC_AFH_SampleSteps();
  }
  if (PFAL_LC_remainingSlots > 1 || PFAL_LC_SameModeAndPiconet()) {
    PFAL_LC_Install(tx_continue, 0x3C);
    return;
  }
  // Another activity comes next, but a positive check keeps this chain going; ack_flag is still
  // set, so the acknowledgement reception follows.
  if (SLC_CheckProtectedStart(static_cast<uint32_t>(PFAL_LC_remainingSlots > 0 ? PFAL_LC_remainingSlots : 1))) {
    if (PFAL_LC_remainingSlots == 1) (void)run(&SLC_ActivityDesc::frame_end, snap());
    PFAL_LC_Install(tx_continue, 0x3C);
    return;
  }
  if (!PFAL_LC_state.slave_commit) {
    PFAL_LC_state.slave_commit = 1;
    SLC_CommitActivity();
    (void)run(&SLC_ActivityDesc::frame_end, snap());
  }
  PFAL_LC_Enable(kTxEnd);
  if (!(pfal_bb_in(BB_ABORT) & 0x02) || !saw_packet) {
    // The timer stands in for a transmission end that may not come, as frame_end accepts either
    // event.
    pfal_bb_out(BB_REG_010, kTxEndDelay);
    PFAL_LC_Ack(kTimer);
    PFAL_LC_Enable(kTimer);
    PFAL_LC_Install(frame_end, 0x3D);
    return;
  }
  // With the transmission end disabled, frame_end has nothing left to wait for and hands over in
  // this call.
  PFAL_LC_Disable(kTxEnd);
  PFAL_LC_Install(frame_end, 0x3D);
  frame_end();
}

void tx_continue() {
  if (!(PFAL_LC_Pending() & kTick)) return;
  window_step();
  PFAL_LC_Ack(kTick);
  PFAL_LC_SlaveState& s = PFAL_LC_slave;
  if (PFAL_LC_remainingSlots > 0) --PFAL_LC_remainingSlots;
  if (PFAL_LC_remainingSlots <= 0) {
    PFAL_LC_TraceState(0x34);
    rx_setup_step();
    return;
  }
  // For three slots the first tick takes the count from 3 to 2, equal to tx_extra, and does the
  // planning. The add is then 2 * 2 + 1 = 5, so clock 11 leads to the frame at 16.
  if (PFAL_LC_remainingSlots != s.tx_extra) return;
  const uint32_t n = static_cast<uint32_t>(PFAL_LC_remainingSlots);
  SLC_ScheduleSlaveFrame(frame_clock(2 * n + 1));
  pfal_bb_out(BB_SLOT_COUNT, n - 1);
  PFAL_LC_remainingSlots = 1;
  (void)run(&SLC_ActivityDesc::frame_end, snap());
  if (PFAL_LC_SameModeAndPiconet()) {
    s.ack_flag = 0;
    return;
  }
  // Leaving here keeps ack_flag set, so the next tick counts down to 0 and sets up the
  // acknowledgement reception.
  if (SLC_CheckProtectedStart(n)) return;
  pfal_bb_out(BB_SLOT_COUNT, 0);
  SLC_CommitActivity();
  PFAL_LC_Enable(kTxEnd);
  PFAL_LC_Install(frame_end, 0x3D);
}

void frame_end() {
  const uint32_t p = PFAL_LC_Pending();
  // A disabled transmission end counts as already over, which is how tx_wait ends a frame without
  // an event.
  const bool tx_end_off = !(pfal_bb_in(BB_INT_ENABLE) & kTxEnd);
  const bool cancelled = (pfal_bb_in(BB_ABORT) & 0x02) != 0;
  if (!(p & (kTxEnd | kTimer)) && !tx_end_off && !cancelled) {
    if (p & kTick) PFAL_LC_Ack(kTick);  // a tick alone is ignored
    return;
  }
  window_step();
  PFAL_LC_Disable(kTxEnd | kTimer);
  PFAL_LC_Ack(kTxEnd | kTimer);
  dispatch();
}

void idle_step() {
  PFAL_RM_HW_SeqWrite(kSeqIdle);
  // Both slot operations are cleared so that none from an earlier frame stays programmed in a
  // frame that sends nothing.
  pfal_bb_out(BB_OP_A, 0);
  pfal_bb_out(BB_OP_B, 0);
  PFAL_LC_remainingSlots = 1;
  SLC_ScheduleSlaveFrame(frame_clock(3));
  // Tested after the planning above: a frame of this chain waits for its tick, anything else is
  // handed over now.
  if (!PFAL_LC_SameModeAndPiconet()) {
    SLC_CommitActivity();
    dispatch();
    return;
  }
  PFAL_LC_Install(idle_wait, 0x33);
}

void idle_wait() {
  if (!(PFAL_LC_Pending() & kTick)) return;
  PFAL_LC_Ack(kTick);
  PFAL_LC_TraceState(0x34);
  rx_setup_step();
}

}  // namespace

// Mode 4 enters at the slave wait; modes 1 and 5 too, as their entry state only
// installs the wait.
void PFAL_LC_SlaveEntry(void) { slave_wait(); }
void PFAL_LC_SlaveResponseWait(void) { PFAL_LC_Install(response_wait, 0x39); }

void PFAL_LC_SlaveReceiveSetup(void) { rx_setup_step(); }
