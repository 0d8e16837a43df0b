// The link controller's slot state machine: the chain dispatcher, the master
// chain (idle, transmit decision, skip wait, frame planning, last-tick wait,
// frame start, receive waits, receive post, continuation, frame end), the
// coexistence words, the traces and the SCO/eSCO statistics.
#include "pfal_lc_states.h"
#include "pfal_lc_ant.h"
#include "slc_scan.h"
#include "slc_sniff.h"

#include "bt_buf.h"
#include "bt_config.h"
#include "bt_llm.h"
#include "bt_trace.h"
#include "llm_lmp.h"
#include "msg_const.h"
#include "pfal_lc_regs.h"
#include "pfal_lc_slave.h"
#include "slc_acl.h"
#include "slc_acl_frag.h"
#include "slc_coex.h"
#include "slc_frame.h"
#include "slc_le.h"
#include "slc_scheduler.h"
#include "sys_db.h"

#include "bt_services.h"

// Runs the radio's work slot by slot: PFAL_LC_Install sets the handler for the next interrupt
// event, and PFAL_LC_StartNextActivity picks the chain that fits the mode of SLC_activity. The
// master chain decides its transmission at a frame's last tick, arms the reception two ticks later
// and plans the following frame while that reception is still open. SLC_activity stands for what
// comes next and SLC_frame.snapshot for what is finishing, so completion callbacks get the
// snapshot. The event helpers, coexistence words and the slave's transmit check are also used by
// the slave chain.
PFAL_LC_StateCtx PFAL_LC_state;
// Holds -1 while a reception is open and its length unknown, 0 when no slot is left, and otherwise
// the slots still to be counted down.
int16_t PFAL_LC_remainingSlots = -1;
// The value 1 makes PFAL_LC_CoexBase treat the priority as 0 for callers that ask for the rule.
uint8_t PFAL_LC_coexMode;
// Non-zero sends the transmit checks down the AFH branch whatever descriptor is planned.
uint8_t PFAL_LC_voiceOverride;
uint8_t PFAL_LC_traceFlags;
uint8_t PFAL_LC_radioOption;
// Non-zero makes SLC_TxCheckSlave refuse ordinary transmissions; its AFH branch is tested earlier
// and is not held back.
uint8_t PFAL_LC_holdTx;
uint8_t PFAL_LC_txPending;
PFAL_LC_ScoStats PFAL_LC_scoStats;
PFAL_LC_StateHandler PFAL_LC_leScanReceiveState;  // set by the LE scan chain
// Indexed by activity mode. Modes 0, 4 and 6 have no entry because PFAL_LC_StartNextActivity
// handles them itself.
PFAL_LC_StateHandler PFAL_LC_chainEntry[11] = {nullptr,
                                              PFAL_LC_SlaveEntry,
                                              PFAL_LC_ScanEntry,
                                              PFAL_LC_ResyncEntry,
                                              nullptr,
                                              PFAL_LC_SlaveEntry,
                                              nullptr,
                                              PFAL_LC_LeScanEntry,
                                              PFAL_LC_LeEventEntry,
                                              PFAL_LC_LeTestEntry,
                                              PFAL_LC_AntEntry};

namespace {

constexpr uint32_t kItemCoexLevels = 53, kItemAfh = 57, kItemCoexPriorities = 63;
constexpr uint32_t kTick = 0x01, kRxEnd = 0x04, kTxEnd = 0x10;
constexpr uint32_t kTraceStates = 0x02, kTraceSkips = 0x04;
constexpr uint32_t kTraceLevelState = 2, kTraceLevelSkip = 4;
constexpr uint32_t kRegAbortInfo = 0x170;  // bit 6: the hardware aborted the reception

uint8_t item_byte(uint32_t item, uint32_t at) {
  // A missing item reads as 0. The offset is not compared with the item's length, so callers must
  // pass one that lies inside it.
  const uint8_t* p = BT_CFG_Item(static_cast<uint16_t>(item));
  return p ? p[at] : 0;
}

// A disabled event can stay latched in the status register without showing here. It has to be
// acknowledged before it is enabled, or it counts as new.
uint32_t pending() { return pfal_bb_in(BB_INT_STATUS) & pfal_bb_in(BB_INT_ENABLE); }
void ack(uint32_t bits) { pfal_bb_out(BB_INT_STATUS, bits); }
void enable(uint32_t bits) { pfal_bb_out_masked(BB_INT_ENABLE, static_cast<uint8_t>(bits), 0xFF); }
void disable(uint32_t bits) { pfal_bb_out_masked(BB_INT_ENABLE, static_cast<uint8_t>(bits), 0x00); }
void coex_word(uint32_t w) { pfal_bb_out(BB_COEX_WORD, w); }
uint32_t activity_phase() { return PFAL_LC_GetActivityClock() & 3; }
// Rounds the current piconet's clock up to a frame start: 9 to 11 give 12, while 12 stays 12.
uint32_t piconet_frame_clock() {
  return (SYS_DB_GetPiconetClock(SLC_dispatcher.current_piconet) + 3) & BT_CLOCK_MASK & ~3u;
}

SLC_ActivityCtx& next() { return SLC_activity; }
SLC_ActivityCtx& snap() { return SLC_frame.snapshot; }
uint32_t handle_of(const SLC_ActivityCtx& a) { return a.link ? a.link->handle : SLC_COEX_NO_LINK; }
// The mode of the chain that runs (the master chain serves modes 0 and 6 as 0).
// An activity stays in the chain while its mode is the chain's and its piconet
// the completing activity's; a planned sleep (mode 4) or another chain's mode
// goes through the dispatcher.
uint8_t g_chain_mode;
bool same_mode_and_piconet() { return next().ap.mode == g_chain_mode && next().piconet == snap().piconet; }
uint32_t descriptor_index(const SLC_ActivityCtx& a) {
  return a.descriptor ? static_cast<uint32_t>(a.descriptor - SLC_ActivityDescTable) : 0;
}
uint32_t call(SLC_DoneFn fn, SLC_ActivityCtx* a) { return fn ? fn(a) : 0; }

// An ACL link that owns an active SCO/eSCO slot takes the voice-link priority
// unless the activity is itself voice, eSCO retransmission or reduced activity.
void voice_priority(SLC_ActivityCtx& a) {
  uint8_t code = a.ap.coex_activity;
  if (a.link && LLM_scoIsActiveLink(a.link) && (code < 1 || code > 3))
    a.ap.coex_priority = item_byte(kItemCoexPriorities, 29);
}

void skip_trace(const char* fmt, uint32_t dp, uint32_t last) {
  if (!(PFAL_LC_traceFlags & kTraceSkips)) return;
  const SLC_ActivityCtx& a = next();
  PF_DBG_Printf(kTraceLevelSkip, fmt, a.ap.coex_priority, a.ap.coex_activity, SYS_DB_GetNativeClock(), dp, last);
}

void idle_state();
void skip_wait();
void last_tick_wait();
void frame_start();
void combined_rx_wait();
void rx_wait();
void continuation();
void frame_end();

void transmit_decision();
void frame_planning();

// Plans the frame after one that had no reception. The comparison comes after scheduling, because
// the scheduler may have chosen an activity that belongs to another chain.
void frame_planning() {
  SLC_FrameReset();
  SLC_ScheduleMasterFrame(piconet_frame_clock());
  SLC_FrameFlushCheck();
  SLC_CommitActivity();
  if (same_mode_and_piconet()) {
    coex_word(PFAL_LC_IdleWord());
    PFAL_LC_Install(last_tick_wait, 0x19);
  } else {
    PFAL_LC_TraceState(0x1);
    PFAL_LC_StartNextActivity();
  }
}

void transmit_decision() {
  SLC_ActivityCtx& a = next();
  uint32_t handle = handle_of(a);
  voice_priority(a);
  // Runs after the voice priority is applied and before the coexistence question, since its AFH
  // branch replaces both values with priority 0 and activity 25.
  uint32_t planned = SLC_TxCheckMaster();
  uint32_t dp = planned ? SLC_coex.tx_allowed(a.ap.coex_priority, a.ap.coex_activity, 10, handle) : 0;
  if (planned && !dp && a.ap.coex_activity == 1) ++PFAL_LC_scoStats.tx_deny;
  if (!planned || !dp) {
    skip_trace("Tx skip %x,%x at 0x%x, DP%x, TxS%x", dp, planned);
    coex_word(PFAL_LC_TxRefusalWord());
    // The finishing activity gets its frame end even when the transmission is refused; the next
    // tick then plans a new frame.
    call(snap().descriptor ? snap().descriptor->frame_end : nullptr, &snap());
    PFAL_LC_Install(skip_wait, 0x18);
    return;
  }
  uint32_t n = a.descriptor && a.descriptor->tx_setup ? a.descriptor->tx_setup(&a) : 0;
  PFAL_LC_remainingSlots = static_cast<int16_t>(n);
  // With nothing set up the count stays 0, so the next tick, at phase 0, does not count down but
  // goes to the phase test in frame_start.
  if (n == 0) {
    pfal_bb_out(BB_ABORT, 1);
  } else {
    // The round robin already moved past the link it served; the flag only
    // tells that the frame went out.
    if (a.piconet && a.piconet->served) a.piconet->served = 0;
    // Three slots write 2 to the register, while the software count of 1 makes frame_start let one
    // tick pass before it looks at the reception.
    pfal_bb_out(BB_SLOT_COUNT, n - 1);
    if (n > 1) enable(kTxEnd);
    PFAL_LC_remainingSlots = 1;
    // The countdown stops at 0 and runs only for per_frame values 1 to 4.
    if (a.link && a.ap.per_frame >= 1 && a.ap.per_frame <= 4 && a.link->tx_countdown) --a.link->tx_countdown;
  }
  call(snap().descriptor ? snap().descriptor->frame_end : nullptr, &snap());
  PFAL_LC_Install(frame_start, 0x17);
}

void idle_state() {
  if (!(pending() & kTick)) return;
  ack(kTick);
  if (SLC_ScheduleNowMaster() == 0) {
    // The scan entry is only installed here, so it first runs on a later event; the modes from 7
    // up go through the dispatcher, which also sets the chain mode.
    if (next().ap.mode == 2) {
      PFAL_LC_Install(PFAL_LC_chainEntry[2], 0x20);
      return;
    }
    if (next().ap.mode >= 7) {  // LE, LE test and ANT run their own chains
      PFAL_LC_StartNextActivity();
      return;
    }
    // transmit_decision calls the snapshot's frame_end, so the idle descriptor replaces that of an
    // activity that ended earlier.
    snap().descriptor = &SLC_ActivityDescTable[SLC_DESC_IDLE];
    // The transmission goes out at the next slot boundary: decided at the frame's
    // last tick it opens the frame, and the frame start finds its receive tick.
    if (activity_phase() != 3) {
      PFAL_LC_Install(last_tick_wait, 0x19);
      return;
    }
    PFAL_LC_TraceState(0x1A);
    transmit_decision();
    return;
  }
  // A non-zero result keeps the idle state waiting, unless the scheduler has put another chain's
  // activity in place.
  if (!same_mode_and_piconet()) PFAL_LC_StartNextActivity();
}

void skip_wait() {
  if (!(pending() & kTick)) return;
  ack(kTick);
  PFAL_LC_TraceState(0x1B);
  frame_planning();
}

void last_tick_wait() {
  if (!(pending() & kTick)) return;
  ack(kTick);
  // Ticks at phases 0 to 2 are consumed and ignored, so the decision falls on the last tick of the
  // frame.
  if (activity_phase() != 3) return;
  PFAL_LC_TraceState(0x1A);
  transmit_decision();
}

void frame_start() {
  if (!(pending() & kTick)) return;
  ack(kTick);
  // The transmission end was enabled for transmissions longer than one slot; it is switched off
  // and cleared so that it does not linger into the reception.
  disable(kTxEnd);
  ack(kTxEnd);
  SLC_ActivityCtx& a = next();
  if (descriptor_index(a) == SLC_DESC_AFH || PFAL_LC_voiceOverride) {
    coex_word(PFAL_LC_IdleWord());
    SLC_AFH_SampleSteps();
  }
  // After a decision at phase 3, the tick at phase 0 takes the count from 1 to 0 and the tick at
  // phase 1 arms the reception.
  if (PFAL_LC_remainingSlots > 0) {
    --PFAL_LC_remainingSlots;
    return;
  }
  PFAL_LC_StateCtx& s = PFAL_LC_state;
  if (activity_phase() == 1) {
    bool two_channels = item_byte(kItemAfh, 34) == 2;
    uint32_t base = PFAL_LC_CoexBase(a.ap.coex_priority, false);
    s.pending_word = base | (two_channels ? 0x41 : 0x42) | PFAL_LC_CoexLevel(4);
    // The flag makes continuation or frame_end write the idle word again once the reception is
    // over.
    if (two_channels) s.pending_flag = 1;
    voice_priority(a);
    uint32_t dp = SLC_coex.rx_allowed(a.ap.coex_priority, a.ap.coex_activity, handle_of(a));
    uint32_t abort = pfal_bb_in(kRegAbortInfo) & 0x40;
    if (a.ap.coex_activity == 1) {
      if (!dp) ++PFAL_LC_scoStats.rx_deny;
      else if (abort) ++PFAL_LC_scoStats.tx_abort;
    }
    // A hardware abort blocks the reception unless bit 0 of the mode flags is set; a coexistence
    // refusal blocks it regardless.
    bool go = dp && (!abort || (a.mode_flags & 0x01));
    uint32_t armed = 0;
    // A missing set-up callback or a result of 0 takes the same path as a refusal: the coexistence
    // word is not written and the frame is planned anew.
    if (go) armed = a.descriptor && a.descriptor->rx_setup ? a.descriptor->rx_setup(&a) : 0;
    if (armed) {
      coex_word(s.pending_word);
      PFAL_LC_remainingSlots = -1;
      // This frame is planned here instead of in frame planning, which a link
      // served in every frame never reaches: the per-frame flush check runs
      // here too, so the host gets its completed packets back.
      SLC_FrameReset();
      SLC_ScheduleMasterFrame(piconet_frame_clock());
      SLC_FrameFlushCheck();
      SLC_CommitActivity();
      // Read after the set-up callback has run, so the callback can choose the wait through this
      // flag.
      if (PFAL_LC_Ctx.txrx_slot_armed) PFAL_LC_Install(combined_rx_wait, 0x14);
      else PFAL_LC_Install(rx_wait, 0x13);
      return;
    }
    skip_trace("Rx skip %x,%x at 0x%x, DP%x, Ab%x", dp, abort ? 1 : 0);
    coex_word(PFAL_LC_IdleWord());
    // Without a reception there is nothing to acknowledge, so no positive acknowledgement may go
    // out in the next transmission.
    if (a.link) a.link->arqn_to_send = 0;
    if (a.params && (a.mode_flags & SLC_MODE_FLAG_LATE)) {
      uint32_t word7 = static_cast<const uint32_t*>(a.params)[7];
      uint32_t pc = SYS_DB_GetPiconetClock(a.piconet);
      // The next window is computed from word 7 relative to the piconet clock, modulo the clock:
      // word 0x100 at clock 0xF0 gives 0x10.
      SLC_coex.compute_next_window(LLM_scoAnyActive() ? 1 : 0, ((word7 | 0x10000000) - pc) & BT_CLOCK_MASK);
    }
    PFAL_LC_TraceState(0x1B);
    frame_planning();
    return;
  }
  // Outside phase 1 an activity with a link returns to idle. One without a link stays in this
  // state, and a later tick can still reach phase 1.
  if (a.link) {
    a.link->arqn_to_send = 0;
    PFAL_LC_TraceState(0x10);
    PFAL_LC_EnterIdle();
  }
}

void receive_post() {
  PFAL_LC_Ctx.txrx_slot_armed = 0;  // the combined slot ends with its reception
  SLC_CommitActivity();
  if (PFAL_LC_remainingSlots > 0) SLC_frame.rx_armed = 1;
  disable(kRxEnd);
  ack(kRxEnd);
  // The following frame was planned when the reception was armed, so the comparison tells whether
  // it belongs to this chain. Scan mode may also stay while more than one slot is left to count.
  if (same_mode_and_piconet() || (next().ap.mode == 2 && PFAL_LC_remainingSlots > 1)) {
    disable(kTxEnd);
    PFAL_LC_Install(continuation, 0x16);
  } else {
    // A window that heard nothing stops the receiver: the frame then ends on its
    // cancel, as it does after a reception, instead of waiting for a transmission
    // end that does not come.
    if (!(SLC_frame.flags & SLC_FF_RX_RAN) && !(pfal_bb_in(BB_ABORT) & 0x02))
      pfal_bb_out(BB_ABORT, 1);
    enable(kTxEnd);
    PFAL_LC_Install(frame_end, 0x1D);
  }
}

void combined_rx_wait() {
  uint32_t p = pending();
  if (p & kRxEnd) {
    ack(kRxEnd);
    PFAL_LC_remainingSlots = static_cast<int16_t>(call(snap().descriptor ? snap().descriptor->rx_done : nullptr, &snap()));
    if (PFAL_LC_remainingSlots >= 1) {
      PFAL_LC_TraceState(0x15);
      receive_post();
      return;
    }
    // The combined slot gave no packet, so its transmission end is dropped and the plain wait
    // takes over the rest of the reception.
    ack(kTxEnd);
    if (p & kTick) pfal_bb_out(BB_RX_STATUS, 0);
    PFAL_LC_Install(rx_wait, 0x13);
    return;
  }
  // The tick stays unacknowledged, so rx_wait can act on the same one.
  if (p & kTick) PFAL_LC_Install(rx_wait, 0x13);
}

void rx_wait() {
  uint32_t p = pending();
  uint32_t rx = pfal_bb_in(BB_RX_STATUS);
  if ((p & kRxEnd) || ((p & kTick) && !(rx & 0x80))) {
    // Only a tick seen in the value read above is acknowledged; a later one stays pending for the
    // state installed next.
    ack(kRxEnd | (p & kTick));
    PFAL_LC_remainingSlots = static_cast<int16_t>(call(snap().descriptor ? snap().descriptor->rx_done : nullptr, &snap()));
    PFAL_LC_TraceState(0x15);
    receive_post();
    return;
  }
  if (!(p & kTick)) return;
  ack(kTick);
  bool armed = PFAL_LC_Ctx.txrx_slot_armed || PFAL_LC_Ctx.rx_slot_armed;
  bool packet = (rx & 0x80) && !(rx & 0x100);
  if (armed && !(pfal_bb_in(BB_ABORT) & 0x22) && packet) return;  // the packet is still coming in
  // Clearing the status abandons the packet. The next tick that finds bit 0x80 clear ends the wait
  // through rx_done.
  if (rx & 0x80) pfal_bb_out(BB_RX_STATUS, 0);
}

void continuation() {
  if (!(pending() & kTick)) return;
  ack(kTick);
  PFAL_LC_StateCtx& s = PFAL_LC_state;
  // A count of 3 gives 2, then 1, where the next frame is planned, then 0, where the transmission
  // is decided. Counts of 0 and -1 reach the decision branch on the first tick.
  if (PFAL_LC_remainingSlots > 0) --PFAL_LC_remainingSlots;
  if (PFAL_LC_remainingSlots <= 0) {
    call(snap().descriptor ? snap().descriptor->post_rx : nullptr, &snap());
    if (s.pending_flag) {
      coex_word(PFAL_LC_IdleWord());
      s.pending_flag = 0;
    }
    // A reception that ended in the second half of its slot (a train's answer to its
    // second ID) ends past the frame's last tick: the master sends at the next one.
    if (activity_phase() != 3) {
      PFAL_LC_Install(last_tick_wait, 0x19);
      return;
    }
    PFAL_LC_TraceState(0x1A);
    transmit_decision();
    return;
  }
  if (PFAL_LC_remainingSlots == 1) {
    uint32_t clock = piconet_frame_clock();
    // A matched job keeps the activity already planned and only moves the current clock on.
    if (SLC_dispatcher.job_matched) {
      SLC_currentClock = clock;
    } else {
      SLC_ScheduleMasterFrame(clock);
      SLC_scheduler.frame_scheduled = 1;
      SLC_CommitActivity();
    }
  }
  if (SLC_frame.rx_armed && (SLC_frame.flags & SLC_FF_PAYLOAD_OK)) SLC_ContinuationRxPayload(&snap());
  // The scheduling above may have changed the activity. When it belongs to another chain, the
  // frame closes through frame_end instead of a new decision.
  if (same_mode_and_piconet()) return;
  enable(kTxEnd);
  PFAL_LC_Install(frame_end, 0x1D);
}

void frame_end() {
  uint32_t p = pending();
  bool cancelled = (pfal_bb_in(BB_ABORT) & 0x02) != 0;
  // Either the transmission end or bit 0x02 of the abort register ends the frame, so a cancelled
  // operation does not leave the state waiting.
  if (!(p & kTxEnd) && !cancelled) {
    if (p & kTick) ack(kTick);  // ignored
    return;
  }
  disable(kTxEnd);
  ack(kTxEnd);
  if (p & kTick) ack(kTick);
  // The snapshot's post_rx runs before its frame_end, and both run before the dispatcher goes on
  // to the next activity.
  call(snap().descriptor ? snap().descriptor->post_rx : nullptr, &snap());
  PFAL_LC_StateCtx& s = PFAL_LC_state;
  if (s.pending_flag) {
    coex_word(PFAL_LC_IdleWord());
    s.pending_flag = 0;
  }
  call(snap().descriptor ? snap().descriptor->frame_end : nullptr, &snap());
  PFAL_LC_TraceState(0x1);
  PFAL_LC_StartNextActivity();
}

}  // namespace

uint32_t PFAL_LC_CoexLevel(uint32_t byte) { return item_byte(kItemCoexLevels, byte); }
uint32_t PFAL_LC_CoexBase(uint8_t priority, bool rule) {
  if (rule && PFAL_LC_coexMode == 1) priority = 0;
  // A non-zero priority goes in from bit 10 up, so priority 3 adds 0xC00 to level byte 5. Priority
  // 0 takes level byte 6 and no priority bits.
  return priority ? (PFAL_LC_CoexLevel(5) | uint32_t{priority} << 10) : PFAL_LC_CoexLevel(6);
}
uint32_t PFAL_LC_IdleWord(void) { return PFAL_LC_CoexLevel(6) | 0x40 | PFAL_LC_CoexLevel(4); }
uint32_t PFAL_LC_TxRefusalWord(void) { return PFAL_LC_CoexLevel(6) | 0x4040 | PFAL_LC_CoexLevel(3); }

void PFAL_LC_TraceState(uint32_t code) {
  if (PFAL_LC_traceFlags & kTraceStates) PF_DBG_Printf(kTraceLevelState, "State: 0x%x", code);
}

// Only stores the handler without calling it; a caller that needs it to act within the same event
// must call it as well.
void PFAL_LC_Install(PFAL_LC_StateHandler state, uint32_t code) {
  PFAL_LC_TraceState(code);
  PFAL_LC_state.state = state;
  PFAL_LC_currentState = state;
}

void PFAL_LC_EnterIdle(void) { PFAL_LC_Install(idle_state, 0x11); }

void PFAL_LC_StartStateMachine(void) {
  SLC_SetIdleActivity(0);
  g_chain_mode = 0;
  PFAL_LC_Install(idle_state, 0x10);
  // The handler is in place by now, and a stale tick is dropped before the tick is enabled, so the
  // first call comes from a fresh one.
  ack(kTick);
  enable(kTick);
}

void PFAL_LC_StartNextActivity(void) {
  // 0xC1 has none of the bits 1 to 5 set, so this disables those events and leaves the tick as it
  // was. Acknowledging them next keeps leftovers of the old chain from reaching the new one.
  pfal_bb_out_masked(BB_INT_ENABLE, 0x3E, 0xC1);
  ack(0x3E);
  SLC_ActivityCtx& a = next();
  // Modes 4 and 6 are counted as the master chain, mode 0, so the comparison in
  // same_mode_and_piconet works with the rewritten mode below.
  g_chain_mode = a.ap.mode == 4 || a.ap.mode == 6 ? 0 : a.ap.mode;
  switch (a.ap.mode) {
    case 0:
      PFAL_LC_Install(idle_state, 0x10);
      break;
    case 4: {
      PFAL_LC_TraceState(0x70);
      SLC_EnterSleep();
      // After the sleep the current piconet's role picks the chain: role 0 or no piconet goes to
      // master idle, any other role to the slave wait.
      const SYS_DB_PiconetRecord* p = SLC_dispatcher.current_piconet;
      if (!p || p->role == 0) {
        a.ap.mode = 0;
        PFAL_LC_Install(idle_state, 0x11);
      } else {
        a.ap.mode = 1;
        // Mode 4 was stored as chain mode 0 above. Without this correction the slave chain would
        // see each of its own frames as foreign and leave.
        g_chain_mode = 1;
        PFAL_LC_Install(PFAL_LC_chainEntry[1], 0x31);
      }
      break;
    }
    case 6:
      // Enters the master chain past the transmit decision: the count of 1 uses up one tick, and a
      // later tick at phase 1 arms the reception.
      PFAL_LC_remainingSlots = 1;
      a.ap.mode = 0;
      PFAL_LC_Install(frame_start, 0x17);
      break;
    case 1: case 5: PFAL_LC_Install(PFAL_LC_chainEntry[a.ap.mode], 0x30); break;
    case 2: PFAL_LC_Install(PFAL_LC_chainEntry[2], 0x29); break;
    case 3: PFAL_LC_Install(PFAL_LC_chainEntry[3], 0x40); break;
    case 7: PFAL_LC_Install(PFAL_LC_chainEntry[7], 0x50); break;
    case 8:
      PFAL_LC_Install(PFAL_LC_chainEntry[8], 0x61);
      // This chain's entry runs at once instead of waiting for the next event.
      if (PFAL_LC_chainEntry[8]) PFAL_LC_chainEntry[8]();
      break;
    case 9: PFAL_LC_Install(PFAL_LC_chainEntry[9], 0x63); break;
    case 10: PFAL_LC_Install(PFAL_LC_chainEntry[10], 0x80); break;
    default:
      break;  // no chain: the current state stays
  }
}

void PFAL_LC_AbortLeScan(uint8_t mode) {
  // Acts only when the caller names mode 7 and that mode is also the planned one; otherwise no
  // request is recorded.
  if (next().ap.mode != mode || mode != 7) return;
  PFAL_LC_state.event_end_request = 1;
  // The receiver is aborted only while the LE scan chain is in its receive state. The null test
  // keeps an unset handler from matching an unset state.
  if (PFAL_LC_state.state == PFAL_LC_leScanReceiveState && PFAL_LC_leScanReceiveState) pfal_bb_out(BB_ABORT, 1);
}

void PFAL_LC_SetEventEndRequest(uint8_t v) { PFAL_LC_state.event_end_request = v; }
uint8_t PFAL_LC_GetEventEndRequest(void) { return PFAL_LC_state.event_end_request; }

void PFAL_LC_ReportScoStats(void) {
  BT_BufLock();
  // Copied and zeroed under one lock, so the report covers the counts since the last one. The
  // messages are sent after the lock is released.
  PFAL_LC_ScoStats s = PFAL_LC_scoStats;
  PFAL_LC_scoStats = {};
  BT_BufUnlock();
  static const msg_const_record kStats = {static_cast<uint16_t>(__LINE__), MSG_SSID_DFLT, MSG_LEGACY_HIGH,
                                          "BT SCO/eSCO stats: Instances %4d, Rx Deny %4d, Tx Deny %4d, Tx Abort %4d",
                                          "PFAL_LC"};
  static const msg_const_record kMisses = {
      static_cast<uint16_t>(__LINE__), MSG_SSID_DFLT, MSG_LEGACY_HIGH,
      "lateDispatch: %4d         micInterMiss:%4d        lpaInterMiss:%4d   spkrintrMiss:%4d", "PFAL_LC"};
  msg_send_var(&kStats, 4, s.instances, s.rx_deny, s.tx_deny, s.tx_abort);
  msg_send_var(&kMisses, 4, s.late_dispatch, s.mic_inter_miss, s.lpa_inter_miss, s.spkr_intr_miss);
}

// Returns whether the master has something to send and, in most of those cases, writes the
// coexistence word as a side effect. On 0 the word is left alone, and transmit_decision writes the
// refusal word.
uint32_t SLC_TxCheckMaster(void) {
  SLC_ActivityCtx& a = next();
  uint32_t word = PFAL_LC_CoexBase(a.ap.coex_priority, true) | 0x4041 | PFAL_LC_CoexLevel(3);
  if ((a.link && (a.link->state > 127 || a.link->state == 11)) || a.params) {
    coex_word(word);
    return 1;
  }
  uint32_t d = descriptor_index(a);
  if (d != SLC_DESC_AFH && !PFAL_LC_voiceOverride) {
    switch (d) {
      case 10: case 37: case 60: case 61:
        coex_word(word);
        return 1;
      case 44: case 45:
        // These two count as a transmission but leave the coexistence word as it stands.
        return 1;
      default:
        return 0;
    }
  }
  // Stored in the activity itself, so the coexistence question that follows is asked with activity
  // 25 and priority 0.
  a.ap.coex_activity = 25;
  a.ap.coex_priority = 0;
  coex_word(PFAL_LC_CoexLevel(6) | 0x41 | PFAL_LC_CoexLevel(4));
  return 1;
}

uint32_t SLC_TxCheckSlave(void) {
  SLC_ActivityCtx& a = next();
  if (descriptor_index(a) == SLC_DESC_AFH || PFAL_LC_voiceOverride) {
    coex_word(PFAL_LC_IdleWord());
    a.ap.coex_priority = 0;
    const bool two_channels = item_byte(kItemAfh, 34) == 2;
    coex_word(PFAL_LC_CoexLevel(6) | (two_channels ? 0x41 : 0x43) | PFAL_LC_CoexLevel(4));
    a.ap.coex_activity = 25;
    return 1;
  }
  const LLM_LinkRecord* link = a.link;
  const bool lmp = link && link->lm && link->lm->queues[LLM_Q_LMP_TX].head;
  // A queue that a flush has emptied still counts as data, so the slave transmits even though no
  // packet is queued.
  const bool data = link && (link->tx_queue.head || (link->flush_flags & SLC_FLUSH_EMPTIED));
  // Parameters, a required response, data or a queued LMP message each justify a transmission, but
  // the hold overrides them all.
  if (PFAL_LC_holdTx || (!a.params && !SLC_frame.response_required && !data && !lmp)) {
    PFAL_LC_txPending = 0;
    return 0;
  }
  coex_word(PFAL_LC_CoexBase(a.ap.coex_priority, true) | 0x4042 | PFAL_LC_CoexLevel(3));
  return 1;
}

uint32_t PFAL_LC_Pending(void) { return pending(); }
void PFAL_LC_Ack(uint32_t bits) { ack(bits); }
void PFAL_LC_Enable(uint32_t bits) { enable(bits); }
void PFAL_LC_Disable(uint32_t bits) { disable(bits); }
bool PFAL_LC_SameModeAndPiconet(void) { return same_mode_and_piconet(); }
// The value lasts until PFAL_LC_StartNextActivity sets the chain mode again.
void PFAL_LC_SetChainMode(uint8_t mode) { g_chain_mode = mode; }

// The link controller's loopback flag: set while the host's loopback mode is local
// or remote, cleared when it ends.
uint8_t PFAL_LC_loopback;
void PFAL_LC_SetLoopback(uint32_t on) { PFAL_LC_loopback = on ? 1 : 0; }
