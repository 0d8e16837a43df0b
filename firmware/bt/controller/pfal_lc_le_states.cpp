// The slot state machine's LE chain of advertising and connection events (mode
// 8): the entry (0x61) transmits at once after the pre-event hook and the
// descriptor's transmit set-up, the event state (0x60) follows the end of the
// transmission into the descriptor's reception, the in-event receive state
// (0x53) judges what was heard and answers it, and the end state (0x62) closes
// the event, schedules the next frame and dispatches. Events are the LE event
// timer (register 0x348, event 1) and the end of a packet (event 4).
#include "bt_config.h"
#include "bt_dbg.h"
#include "bt_llm.h"
#include "bt_trace.h"
#include "cxm.h"
#include "pfal_lc_le_air.h"
#include "pfal_lc_regs.h"
#include "pfal_lc_rxchain.h"
#include "pfal_lc_states.h"
#include "pfal_rm_hw.h"
#include "slc_acl_frag.h"
#include "slc_coex.h"
#include "slc_frame.h"
#include "slc_le.h"
#include "slc_le_conn.h"
#include "slc_notify.h"
#include "slc_scheduler.h"
#include "sys_db.h"

// Runs LE events and scan windows as a chain of handlers: the one PFAL_LC_Install made current
// looks at the pending events, acts, and either returns to wait or installs its successor.
// Scanning starts in PFAL_LC_LeScanEntry, waits for a frame boundary, opens its window and joins
// the advertising chain at event_state once it answers a packet. The descriptor's callbacks do the
// work specific to an activity, with next() the activity being set up and snap() the one being
// closed. PFAL_LC_LeEventEnd reads the snapshot, so it must hold the ending activity by then. The
// shared event_end_request lets a refusal or a callback stop the exchange at its next step.
PFAL_LC_LeHook PFAL_LC_lePreEventHook;
// The priority questions and the end-of-data note go through this table, not to the functions
// directly.
PFAL_LC_LeCoex PFAL_LC_leCoex = {CxM_DP_btCheckPriority, CxM_DP_btCheckPriorityEx, CXM_DP_bleDataDone};
uint16_t PFAL_LC_leExtension;

namespace {
using namespace pfal_lc_le_air;
constexpr const char* kFile = "PFAL_LC_State";
constexpr uint32_t kTick = 0x01, kEvent1 = 0x02;
constexpr uint32_t kReg348 = 0x348, kReg048 = 0x048;
constexpr uint32_t kTraceSkips = 0x04;
constexpr uint32_t kTraceLevelSkip = 4;
constexpr uint32_t kEndPolls = 5000;

SLC_ActivityCtx& next() { return SLC_activity; }
SLC_ActivityCtx& snap() { return SLC_frame.snapshot; }
PFAL_LC_StateCtx& st() { return PFAL_LC_state; }
uint32_t handle_of(const SLC_ActivityCtx& a) { return a.link ? a.link->handle : SLC_COEX_NO_LINK; }
// A missing callback counts as 0, which the callers take as no answer to send or no slots
// remaining.
uint32_t call(SLC_DoneFn fn, SLC_ActivityCtx* a) { return fn ? fn(a) : 0; }
// Each call reads the register afresh, so two calls in one condition can see different values.
uint32_t abort_bits() { return pfal_bb_in(BB_ABORT); }

uint32_t le_rx_refusal_word() { return PFAL_LC_CoexLevel(6) | 0x20 | PFAL_LC_CoexLevel(4); }
void denied(const char* fmt) {
  if (!(PFAL_LC_traceFlags & kTraceSkips)) return;
  PF_DBG_Printf(kTraceLevelSkip, fmt, next().ap.coex_priority, next().ap.coex_activity);
}
// Runs before the entry's transmit set-up and again before each answer; with no hook installed
// nothing happens.
void run_hook() {
  if (PFAL_LC_lePreEventHook) PFAL_LC_lePreEventHook();
}

void event_state();
void rx_state();

// A reception the descriptor answers: reception armed, the pre-event hook and the
// event timer, the payload into the receive chain, postRx, then the answer's
// transmit set-up unless the event is to end; the set-up's result.
uint32_t answer_reception() {
  SLC_frame.rx_armed = 1;
  run_hook();
  pfal_bb_out(kReg348, 0x280);
  PFAL_LC_Ack(kEvent1);
  PFAL_LC_Enable(kEvent1);
  PFAL_LC_CopyLeRxToChain();
  call(snap().descriptor ? snap().descriptor->post_rx : nullptr, &snap());
  // The request may come from post_rx just above or from a coexistence refusal when the reception
  // was armed. Returning 0 makes the caller write BB_ABORT and close instead of transmitting.
  if (st().event_end_request || !next().descriptor || !next().descriptor->tx_setup) return 0;
  return next().descriptor->tx_setup(&next());
}

// Closes a reception that gets no answer. The end state is installed and also run at once, so
// control has already passed to the next activity on return and the caller must leave straight
// away.
void finish() {
  close_air();
  call(snap().descriptor ? snap().descriptor->frame_end : nullptr, &snap());
  PFAL_LC_Install(PFAL_LC_LeEventEnd, 0x62);
  PFAL_LC_LeEventEnd();
}

void event_state() {
  const uint32_t p = PFAL_LC_Pending();
  PFAL_LC_StateCtx& s = st();
  // Only the timer fired. If the packet end is pending too, this branch is skipped and the packet
  // counts as finished normally.
  if ((p & kEvent1) && !(p & kEvent4)) {
    PFAL_LC_Disable(kEvent1);
    PFAL_LC_Ack(kEvent1);
    if ((abort_bits() & 0x02) || (abort_bits() & 0x30)) {
      s.event_end_request = 1;
      PFAL_LC_EndLeEvent();
      s.le_deny_pending = 0;
      return;
    }
    // le_deny_pending is 1 only for the transmission PFAL_LC_LeEventEntry started. For an answer
    // sent from a receive state the timer running out is no error: event 1 is now off and the
    // state goes on waiting for event 4.
    if (s.le_deny_pending != 1) {
      s.le_deny_pending = 0;
      return;
    }
    bool shown = false;
    // The first transmission should be about to end, so its event is polled for, up to 5000 reads.
    // If it shows, control falls through to the packet-end handling below; if not, a fault is
    // logged and the event ends.
    for (uint32_t i = 0; i < kEndPolls && !shown; ++i) shown = pfal_bb_in(BB_INT_STATUS) & kEvent4;
    if (!shown) {
      PFAL_DBG_Fault(kFile, __LINE__);
      s.event_end_request = 1;
      PFAL_LC_EndLeEvent();
      s.le_deny_pending = 0;
      return;
    }
  } else if (!(p & kEvent4)) {
    return;
  }
  // The transmitted packet ended.
  s.le_deny_pending = 0;
  PFAL_LC_Disable(kEvent1);
  PFAL_LC_Ack(kEvent1 | kEvent4);
  // A received LL_TERMINATE_IND whose acknowledgement just went out is reported.
  if (LLM_LinkRecord* link = next().link; link && link->lm)
    if (SLC_LeConn* c = SLC_LeConnOf(link); c && (c->ll_flags & SLC_LE_REPORT_PENDING)) {
      SLC_NotifyLinkManager(SLC_LE_NOTE_TERMINATED, reinterpret_cast<uintptr_t>(link), 1);
      // Cleared so that the end of a later packet does not report the same termination again.
      c->ll_flags = static_cast<uint8_t>(c->ll_flags & ~SLC_LE_REPORT_PENDING);
    }
  uint32_t armed = 0;
  // With an end requested the receiver is not set up, armed stays 0 and the event closes below.
  if (!s.event_end_request && next().descriptor && next().descriptor->rx_setup)
    armed = next().descriptor->rx_setup(&next());
  if (armed && !(abort_bits() & 0x30)) {
    SLC_FrameReset();
    PFAL_LC_Enable(kEvent4);
    pfal_bb_out(kReg348, 0x280);
    PFAL_LC_Ack(kEvent1);
    PFAL_LC_Enable(kEvent1);
    PFAL_LC_Install(rx_state, 0x53);
    const SLC_ActivityCtx& a = next();
    // A refusal does not stop the reception already armed. It sets the end request, so rx_state
    // still takes the packet but answer_reception sends nothing back.
    if (!PFAL_LC_leCoex.check_priority(handle_of(a), a.ap.coex_priority, a.ap.coex_activity)) {
      s.event_end_request = 1;
      denied("LE Rx Denied %x,%x");
      coex_word(le_rx_refusal_word());
    }
    return;
  }
  close_air();
  PFAL_LC_Install(PFAL_LC_LeEventEnd, 0x62);
  PFAL_LC_LeEventEnd();
}

void rx_state() {
  const uint32_t p = PFAL_LC_Pending();
  PFAL_LC_StateCtx& s = st();
  if ((p & kEvent1) && !(p & kEvent4)) {
    PFAL_LC_Disable(kEvent1);
    PFAL_LC_Ack(kEvent1);
    const uint32_t rx = pfal_bb_in(BB_RX_STATUS);
    // The timer ran out while the receiver still shows a packet in progress (0x80 set, 0x100
    // clear) and no abort bit is up. Event 1 is already off, so from here only event 4 moves this
    // state on.
    if (!(abort_bits() & 0x02) && (rx & 0x80) && !(rx & 0x100) && !(abort_bits() & 0x30)) return;
    // Nothing usable was heard: the event closes without rx_done, post_rx or frame_end, and only
    // the exit callback runs, from PFAL_LC_LeEventEnd. That function reads the snapshot, hence the
    // copy first.
    snap() = next();
    close_air();
    PFAL_LC_Install(PFAL_LC_LeEventEnd, 0x62);
    PFAL_LC_LeEventEnd();
    return;
  }
  if (!(p & kEvent4)) return;
  PFAL_LC_Disable(kEvent1);
  PFAL_LC_Ack(kEvent1 | kEvent4);
  const uint32_t n = call(snap().descriptor ? snap().descriptor->rx_done : nullptr, &snap());
  PFAL_LC_remainingSlots = static_cast<int16_t>(n);
  // No answer is due, yet post_rx still runs before the close. A nonzero count goes through
  // answer_reception, which calls post_rx itself, so it runs once either way.
  if (n == 0) {
    call(snap().descriptor ? snap().descriptor->post_rx : nullptr, &snap());
    finish();
    return;
  }
  const uint32_t tx = answer_reception();
  if (tx && !(abort_bits() & 0x30)) {
    PFAL_LC_Enable(kEvent4);
    // The received frame is closed here because the event goes on with the answer; the other ways
    // out call frame_end through finish, so a received frame gets it once.
    call(snap().descriptor ? snap().descriptor->frame_end : nullptr, &snap());
    PFAL_LC_Install(event_state, 0x60);
    const SLC_ActivityCtx& a = next();
    // The answer is already set up when priority is asked for. A refusal leaves the state
    // installed and sets the end request, so event_state arms no further reception after this
    // packet.
    if (!PFAL_LC_leCoex.check_priority_ex(handle_of(a), a.ap.coex_priority, a.ap.coex_activity)) {
      s.event_end_request = 1;
      denied("LE Tx Denied %x,%x");
      coex_word(le_idle_word());
    }
    return;
  }
  PFAL_LC_Disable(kEvent1);
  PFAL_LC_Ack(kEvent1);
  pfal_bb_out(BB_ABORT, 1);
  finish();
}
// --- Mode 7: scanning and initiating windows ------------------------------------------------
constexpr uint32_t kItemCoexPriorities = 63;

void end_to_state() {
  PFAL_LC_Install(PFAL_LC_LeEventEnd, 0x62);
  PFAL_LC_LeEventEnd();
}
// Ends a window that never opened. The receive status is cleared before rx_done, so the callback
// finds nothing left from an earlier reception, and frame_end is not called. The caller must have
// copied the activity into the snapshot.
void scan_end() {
  clear_enables();
  close_air();
  pfal_bb_out(BB_RX_STATUS, 0);
  SLC_FrameReset();
  call(snap().descriptor ? snap().descriptor->rx_done : nullptr, &snap());
  PFAL_LC_Ack(kTick);
  PFAL_LC_Enable(kTick);
  end_to_state();
}
// Ends a window that coexistence refused after it was set up: rx_done still gives the remaining
// slots, the baseband is told to abort, and frame_end precedes the end state.
void scan_refusal() {
  close_air();
  PFAL_LC_Disable(kEvent4);
  PFAL_LC_Ack(kEvent4);
  PFAL_LC_remainingSlots =
      static_cast<int16_t>(call(snap().descriptor ? snap().descriptor->rx_done : nullptr, &snap()));
  PFAL_LC_Disable(kEvent1);
  PFAL_LC_Ack(kEvent1);
  pfal_bb_out(BB_ABORT, 1);
  call(snap().descriptor ? snap().descriptor->frame_end : nullptr, &snap());
  end_to_state();
}
void scan_close_and_end() {
  close_air();
  call(snap().descriptor ? snap().descriptor->frame_end : nullptr, &snap());
  end_to_state();
}

void scan_rx_state() {
  const uint32_t p = PFAL_LC_Pending();
  if ((p & kEvent1) && !(p & kEvent4)) {
    PFAL_LC_Disable(kEvent1);
    PFAL_LC_Ack(kEvent1);
    const uint32_t rx = pfal_bb_in(BB_RX_STATUS);
    // As in rx_state, a packet still coming in outlives the timer and is left to event 4.
    // Otherwise the window is over, and unlike there rx_done and frame_end both run.
    if (!(abort_bits() & 0x02) && (rx & 0x80) && !(rx & 0x100) && !(abort_bits() & 0x10)) return;
    close_air();
    PFAL_LC_remainingSlots =
        static_cast<int16_t>(call(snap().descriptor ? snap().descriptor->rx_done : nullptr, &snap()));
    call(snap().descriptor ? snap().descriptor->frame_end : nullptr, &snap());
    end_to_state();
    return;
  }
  if (!(p & kEvent4)) return;
  PFAL_LC_Disable(kEvent1 | kEvent4);
  PFAL_LC_Ack(kEvent1 | kEvent4);
  const uint32_t n = call(snap().descriptor ? snap().descriptor->rx_done : nullptr, &snap());
  PFAL_LC_remainingSlots = static_cast<int16_t>(n);
  // Without an answer post_rx is not called here, unlike in rx_state.
  if (n == 0) {
    scan_close_and_end();
    return;
  }
  // The descriptor answers the packet (a scan or connection request follows).
  const uint32_t tx = answer_reception();
  if (tx) {
    PFAL_LC_Enable(kEvent4);
    call(snap().descriptor ? snap().descriptor->frame_end : nullptr, &snap());
    PFAL_LC_Install(event_state, 0x60);
    return;
  }
  PFAL_LC_Disable(kEvent1);
  PFAL_LC_Ack(kEvent1);
  pfal_bb_out(BB_ABORT, 1);
  scan_close_and_end();
}

void scan_wait_state() {
  if (!(PFAL_LC_Pending() & kTick)) return;
  PFAL_LC_Ack(kTick);
  PFAL_LC_StateCtx& s = st();
  if (s.event_end_request) {
    // The end was requested before the window opened. The descriptor still gets rx_setup, rx_done
    // and frame_end in order, and rx_done is expected to return 0, as nothing was received;
    // another result is logged as a fault.
    if (next().descriptor && next().descriptor->rx_setup) (void)next().descriptor->rx_setup(&next());
    SLC_FrameReset();
    pfal_bb_out(BB_OP_A, 0);
    if (call(snap().descriptor ? snap().descriptor->rx_done : nullptr, &snap())) PFAL_DBG_Fault(kFile, __LINE__);
    close_air();
    call(snap().descriptor ? snap().descriptor->frame_end : nullptr, &snap());
    end_to_state();
    return;
  }
  const uint32_t ac = PFAL_LC_GetActivityClock();
  const bool boundary_ok = !SLC_dispatcher.job_matched ||
                           BT_ClockAtOrAfter(((ac + 1) & BT_CLOCK_MASK & ~3u), SLC_currentClock);
  // A window opens only on a four-tick frame boundary, so this waits for the tick just before one:
  // at clock 0x103 the next tick, 0x104, is the boundary. With a matched job the boundary must
  // also not lie before SLC_currentClock.
  if ((ac & 3) != 3 || !boundary_ok) {
    PFAL_LC_Ack(kTick);
    PFAL_LC_Enable(kTick);
    return;
  }
  const uint32_t c = (ac + 1) & BT_CLOCK_MASK;
  if (SLC_leSlaveWindow.conn && SLC_leSlaveWindow.conn == SLC_LeConnOf(next().link)) {
    // A slave's connection event: its widened window opens at its frame
    // boundary; one that can no longer open in time ends at once.
    const SLC_LeSlaveWindow& w = SLC_leSlaveWindow;
    if (!BT_ClockAtOrAfter(c, w.open)) {
      PFAL_LC_Ack(kTick);
      PFAL_LC_Enable(kTick);
      return;
    }
    // The window includes its opening clock but not its end: a boundary equal to w.end is already
    // too late.
    if (BT_ClockAtOrAfter(c, w.end)) {
      snap() = next();
      scan_end();
      return;
    }
  } else {
    SLC_LeScanRecord* r = SLC_leActiveScan;
    if (!r || BT_ClockAtOrAfter(c, r->end_instant)) {
      snap() = next();
      scan_end();
      return;
    }
    // Ticks left until the scan's end, halved to slots. The extra bit 28 keeps the subtraction
    // right across the clock's wrap: end 4 and c 0x0FFFFFFC give 8 ticks, so 4 slots. The length
    // is only ever cut, so the window cannot run past the end instant.
    const uint32_t left = (((r->end_instant | 0x10000000) - c) & BT_CLOCK_MASK) / 2;
    if (left < r->length) r->length = static_cast<uint16_t>(left);
  }
  clear_enables();
  PFAL_LC_Ack(kEvent4);
  PFAL_LC_Enable(kEvent4);
  pfal_bb_out(kReg37C, 0x63);
  s.saved_0c0 = pfal_bb_in(BB_REG_0C0);
  pfal_bb_out(BB_REG_0C0, 0);
  SLC_ActivityCtx& a = next();
  s.pending_word = le_rx_word(a);
  if (a.descriptor && a.descriptor->rx_setup) (void)a.descriptor->rx_setup(&a);
  pfal_bb_out(kReg348, 0x280);
  PFAL_LC_Ack(kEvent1);
  PFAL_LC_Enable(kEvent1);
  // Read back from the state rather than recomputed, so a change rx_setup makes to pending_word
  // takes effect.
  coex_word(s.pending_word);
  SLC_FrameReset();
  PFAL_LC_Install(scan_rx_state, 0x52);
  // While a voice link runs the scan asks with the configured scan-beside-voice priority.
  const uint8_t* item = BT_CFG_Item(kItemCoexPriorities);
  // While voice runs, a missing configuration item gives priority 0.
  const uint32_t prio = LLM_scoAnyActive() ? (item ? item[39] : 0) : a.ap.coex_priority;
  if (!PFAL_LC_leCoex.check_priority(SLC_COEX_NO_LINK, prio, a.ap.coex_activity)) {
    scan_refusal();
    denied("LE Rx Denied %x,%x");
    coex_word(le_rx_refusal_word());
  }
}
}  // namespace

void PFAL_LC_LeScanEntry(void) {
  // Publishes the file-local receive state, so code elsewhere can refer to it.
  PFAL_LC_leScanReceiveState = scan_rx_state;
  clear_enables();
  PFAL_LC_Ack(kTick);
  PFAL_LC_Enable(kTick);
  pfal_bb_out(kReg048, 0);
  PFAL_LC_Install(scan_wait_state, 0x51);
}

void PFAL_LC_LeEventEntry(void) {
  PFAL_LC_StateCtx& s = st();
  s.le_deny_pending = 0;
  const uint32_t p = PFAL_LC_Pending();
  // An event on the same piconet as the last snapshot starts without waiting for the tick.
  if (!(p & kTick) && next().piconet != snap().piconet) return;  // wait for the tick
  PFAL_LC_Ack(kTick);
  // A nonzero result means the event cannot start now; the entry stays installed and tries again
  // on the next tick.
  if (SLC_ScheduleNowMaster() != 0) {
    PFAL_LC_Ack(kTick);
    PFAL_LC_Enable(kTick);
    return;
  }
  PFAL_LC_Disable(kTick);
  PFAL_LC_Ack(kTick);
  PFAL_LC_Enable(kEvent4);
  pfal_bb_out(kReg048, 0);
  pfal_bb_out_masked(kReg37C, 0x63, 0x63);
  // Saved before it is zeroed, because PFAL_LC_LeEventEnd writes saved_0c0 back.
  s.saved_0c0 = pfal_bb_in(BB_REG_0C0);
  pfal_bb_out(BB_REG_0C0, 0);
  SLC_ActivityCtx& a = next();
  coex_word(le_word(a));
  run_hook();
  if (a.descriptor && a.descriptor->tx_setup) (void)a.descriptor->tx_setup(&a);
  pfal_bb_out(kReg348, 0x140);
  PFAL_LC_Ack(kEvent1);
  PFAL_LC_Enable(kEvent1);
  PFAL_LC_Install(event_state, 0x60);
  if (!PFAL_LC_leCoex.check_priority_ex(handle_of(a), a.ap.coex_priority, a.ap.coex_activity)) {
    PFAL_LC_EndLeEvent();
    denied("LE Tx Denied %x,%x");
    coex_word(le_idle_word());
    return;
  }
  if (abort_bits() & 0x30) {
    PFAL_LC_EndLeEvent();
  } else if (PFAL_LC_leExtension) {
    PFAL_LC_Disable(kEvent1);
    PFAL_LC_Ack(kEvent1);
    // Lengthens the timer by 0x80 for each unit of the extension: 3 gives 0x180 + 0x140 = 0x2C0.
    // Event 1 is off during the change and acknowledged again after it, so an expiry of the
    // shorter setting is not taken for the new one.
    pfal_bb_out(kReg348, (uint32_t{PFAL_LC_leExtension} << 7) + 0x140);
    PFAL_LC_Ack(kEvent1);
    PFAL_LC_Enable(kEvent1);
  }
  s.le_deny_pending = 1;
}

// Ends an event early, from the entry or from event_state. frame_end is not called; the snapshot
// is taken from the live activity because the end state works on that copy.
void PFAL_LC_EndLeEvent(void) {
  PFAL_LC_Disable(kEvent1);
  PFAL_LC_Ack(kEvent1);
  snap() = next();
  close_air();
  pfal_bb_out(BB_OP_A, 0);
  pfal_bb_out(BB_OP_B, 0);
  PFAL_LC_Install(PFAL_LC_LeEventEnd, 0x62);
  PFAL_LC_LeEventEnd();
}

void PFAL_LC_LeEventEnd(void) {
  PFAL_LC_StateCtx& s = st();
  SLC_ActivityCtx& done = snap();
  PFAL_LC_leCoex.data_done(handle_of(done));
  coex_word(le_idle_word());
  // Runs before the next frame is scheduled and before event_end_request is cleared, so the
  // callback can still see why the event ended.
  call(done.descriptor ? done.descriptor->exit : nullptr, &done);
  PFAL_RM_HW_SeqWrite(3);
  pfal_bb_clear_bit(kReg37C, 7);
  PFAL_LC_Disable(kEvent1);
  PFAL_LC_Ack(kEvent1);
  pfal_bb_clear_bit(BB_REG_1A0, 6);
  pfal_bb_out(BB_REG_0C0, s.saved_0c0);
  pfal_bb_out(BB_TX_GATHER_PTR, PFAL_BB_EXCHANGE + BB_XM_TX_GATHER);
  pfal_bb_out_masked(kReg37C, 0x6B, 0x94);
  pfal_bb_clear_bit(BB_MODE, 6);
  pfal_bb_out(kReg048, 0);
  s.event_end_request = 0;
  if (done.link && done.link->lm) SLC_ReportLinkCompleted(done.link);
  SYS_DB_PiconetRecord* p = done.piconet;
  // Loads the piconet's clock offset back into the baseband; an activity without a piconet leaves
  // it alone and schedules on the native clock.
  if (p) {
    pfal_bb_out(BB_CLK_OPERAND, p->offset.clock);
    pfal_bb_out(BB_CLK_OPERAND + 4, p->offset.fraction);
    pfal_bb_out(BB_CLK_CMD, BB_CLK_SET_OFFSET);
  }
  // Rounds up to the next four-tick frame boundary: 0x1001 becomes 0x1004, while 0x1004 stays as
  // it is.
  const uint32_t clock = ((p ? SYS_DB_GetPiconetClock(p) : SYS_DB_GetNativeClock()) + 3) & BT_CLOCK_MASK & ~3u;
  // An activity with no piconet is scheduled like a master's.
  if (!p || p->role == 0) SLC_ScheduleMasterFrame(clock);
  else SLC_ScheduleSlaveFrame(clock);
  PFAL_LC_Ack(kTick);
  PFAL_LC_Enable(kTick);
  // The newly scheduled activity is committed before it is started; after the start the chain's
  // state belongs to it.
  SLC_CommitActivity();
  PFAL_LC_TraceState(0x1);
  PFAL_LC_StartNextActivity();
}
