// The scan chain of the slot state machine (mode 2): the window opens on a tick
// once the coexistence manager grants it, runs until its receive window ends (an
// ID heard or the window over), and a heard ID is answered: the response (and,
// when asked, the extended inquiry response after it) goes out and the chain
// hands over to the next activity, or to the slave chain for a new slave. A
// response followed by the link controller's test transmission listens for the
// tester's packet and answers it when asked.
#include "bt_config.h"
#include "bt_trace.h"
#include "pfal_lc_regs.h"
#include "pfal_lc_slave.h"
#include "pfal_lc_states.h"
#include "pfal_rm_hw.h"
#include "slc_coex.h"
#include "slc_dispatcher.h"
#include "slc_frame.h"
#include "slc_scan.h"
#include "slc_scheduler.h"
#include "sys_db.h"

namespace {

constexpr uint32_t kTick = 0x01, kRxEnd = 0x04, kTxEnd = 0x10;
constexpr uint32_t kEvents0to5 = 0x3F, kEvents1to5 = 0x3E;
constexpr uint32_t kItemCoexPriorities = 63;
constexpr uint32_t kTraceSkips = 0x04, kTraceLevelSkip = 4;
constexpr uint32_t kSeqIdle = 3;
constexpr uint32_t kReg1BC = 0x1BC, kReg1C0 = 0x1C0;

// The activity tick from which the response's transmission is over: the
// baseband raises no event at the end of a one-slot packet, so the chain counts
// the slots the transmit set-up reported from the next slot boundary.
uint32_t g_tx_over;

SLC_ActivityCtx& next() { return SLC_activity; }
SLC_ActivityCtx& snap() { return SLC_frame.snapshot; }
uint8_t item_byte(uint32_t at) {
  const uint8_t* p = BT_CFG_Item(static_cast<uint16_t>(kItemCoexPriorities));
  return p ? p[at] : 0;
}
uint32_t descriptor_index(const SLC_ActivityCtx& a) {
  return a.descriptor ? static_cast<uint32_t>(a.descriptor - SLC_ActivityDescTable) : 0;
}
uint32_t run(SLC_DoneFn SLC_ActivityDesc::*fn, SLC_ActivityCtx& a) {
  return a.descriptor && a.descriptor->*fn ? (a.descriptor->*fn)(&a) : 0;
}
uint32_t tx_setup(SLC_ActivityCtx& a) { return a.descriptor && a.descriptor->tx_setup ? a.descriptor->tx_setup(&a) : 0; }
uint32_t rx_setup(SLC_ActivityCtx& a) { return a.descriptor && a.descriptor->rx_setup ? a.descriptor->rx_setup(&a) : 0; }
void coex_word(uint32_t w) { pfal_bb_out(BB_COEX_WORD, w); }
void clear_enables() {
  PFAL_LC_Disable(kEvents0to5);
  PFAL_LC_Ack(kEvents0to5);
}
void arm_tick() {
  PFAL_LC_Ack(kTick);
  PFAL_LC_Enable(kTick);
}
void dispatch() {
  PFAL_LC_TraceState(0x1);
  PFAL_LC_StartNextActivity();
}
void quiet_air() {
  PFAL_RM_HW_SeqWrite(kSeqIdle);
  pfal_bb_out(BB_OP_A, 0);
  pfal_bb_out(BB_OP_B, 0);
}
void note_tx(uint32_t slots) {
  g_tx_over = (PFAL_LC_GetActivityClock() + 2 * (slots ? slots : 1) + 2) & BT_CLOCK_MASK;
}
bool tx_over() { return BT_ClockAtOrAfter(PFAL_LC_GetActivityClock(), g_tx_over); }
void clear_test_bits() { pfal_bb_out_masked(BB_REG_1A0, 0x18, 0x00); }

void opening();
void running();
void response_tx();
void after_first_response();
void response_end();
void new_slave();
void test_wait();
void test_rx_setup();
void test_rx();
void test_answer();

void opening() {
  if (!(PFAL_LC_Pending() & kTick)) return;
  PFAL_LC_Ack(kTick);
  PFAL_LC_StateCtx& st = PFAL_LC_state;
  st.scan_flags = static_cast<uint8_t>(st.scan_flags & ~3u);
  SLC_ScanActivity* s = SLC_activeScan;
  const uint32_t c = (SYS_DB_GetPiconetClock(next().piconet) + 1) & BT_CLOCK_MASK;
  const bool open = s && !BT_ClockAtOrAfter(c, s->w.end);
  const uint8_t priority = SLC_voiceLinkCount ? 3 : item_byte(11);
  const bool granted = open && SLC_coex.rx_allowed(priority, 11, SLC_COEX_NO_HANDLE);
  if (granted) {
    const uint32_t left = (((s->w.end | 0x10000000u) - c) & BT_CLOCK_MASK) / 2;
    if (left < s->w.length) s->w.length = static_cast<uint16_t>(left);
    clear_enables();
    PFAL_LC_Ack(kRxEnd);
    PFAL_LC_Enable(kRxEnd);
    coex_word(PFAL_LC_CoexBase(next().ap.coex_priority, true) | 0x41 | PFAL_LC_CoexLevel(4));
    (void)rx_setup(next());
    SLC_FrameReset();
    arm_tick();
    st.scan_word = 0;
    PFAL_LC_Install(running, 0x22);
    return;
  }
  if (open && (PFAL_LC_traceFlags & kTraceSkips))
    PF_DBG_Printf(kTraceLevelSkip, "Idscan denied at 0x%x", SYS_DB_GetNativeClock());
  // Refused, or the window is over before it began: it ends at once.
  clear_enables();
  arm_tick();
  pfal_bb_out(BB_RX_STATUS, 0);
  SLC_FrameReset();
  (void)run(&SLC_ActivityDesc::rx_done, snap());
  dispatch();
}

void running() {
  const uint32_t p = PFAL_LC_Pending();
  PFAL_LC_StateCtx& st = PFAL_LC_state;
  if ((p & kTick) && !(p & kRxEnd) && !(pfal_bb_in(BB_ABORT) & 0x02) && st.scan_word == 0) {
    // The first tick: the window's slots go to the slot counter, which a window
    // longer than 255 slots would overflow (the tick is then left off instead).
    const SLC_ScanActivity* s = SLC_activeScan;
    st.scan_word = static_cast<uint16_t>(s && s->w.length ? s->w.length : 1);
    if (st.scan_word > 255) {
      PFAL_LC_Disable(kTick);
      PFAL_LC_Ack(kTick);
    } else {
      pfal_bb_out(BB_SLOT_COUNT, st.scan_word);
      arm_tick();
    }
    return;
  }
  if (!p) return;
  pfal_bb_out(BB_SLOT_COUNT, 0);
  arm_tick();
  const uint32_t n = run(&SLC_ActivityDesc::rx_done, snap());
  PFAL_LC_remainingSlots = static_cast<int16_t>(n);
  if (n == 0) {
    coex_word(PFAL_LC_IdleWord());
    PFAL_LC_Disable(kEvents1to5);
    PFAL_LC_Ack(kEvents1to5);
    quiet_air();
    dispatch();
    return;
  }
  pfal_bb_out(BB_SLOT_COUNT, n - 1);
  PFAL_LC_remainingSlots = 1;
  PFAL_LC_Disable(kRxEnd);
  PFAL_LC_Ack(kRxEnd);
  if (SLC_scanResponseFlag == 1) {
    // A response window follows at once.
    coex_word(PFAL_LC_IdleWord());
    next().descriptor = &SLC_ActivityDescTable[16];
    next().ap.coex_priority = SLC_voiceLinkCount ? 7 : item_byte(8);
    next().ap.coex_activity = 17;
    PFAL_LC_Install(opening, 0x20);
    arm_tick();
    const uint8_t* le = BT_CFG_Item(BT_CFG_ITEM_LE);
    pfal_bb_out(BB_SLOT_COUNT, le ? le[3] : 0);
    SLC_scanResponseFlag = 0;
    quiet_air();
    return;
  }
  PFAL_LC_Install(response_tx, 0x24);
}

void response_tx() {
  if (!(PFAL_LC_Pending() & kTick)) return;
  PFAL_LC_StateCtx& st = PFAL_LC_state;
  coex_word(PFAL_LC_CoexBase(next().ap.coex_priority, true) | 0x4043 | PFAL_LC_CoexLevel(3));
  PFAL_LC_Ack(kTick);
  if (st.scan_flags & 1) {
    // The response, then the extended inquiry response once it is on the air.
    note_tx(tx_setup(next()));
    st.scan_flags = static_cast<uint8_t>(st.scan_flags & ~1u);
    next().descriptor = &SLC_ActivityDescTable[SLC_DESC_EIR_TX];
    next().ap.coex_priority = SLC_voiceLinkCount ? 7 : item_byte(13);
    PFAL_LC_Install(after_first_response, 0x28);
    return;
  }
  if (st.scan_flags & 2) {
    // The link controller's test transmission follows the response: its answer
    // is listened for in the next slot.
    const uint32_t n = tx_setup(next());
    if (n > 1) {
      pfal_bb_out(BB_SLOT_COUNT, n - 1);
      PFAL_LC_remainingSlots = 1;
    }
    note_tx(n);
    st.scan_flags = static_cast<uint8_t>(st.scan_flags & ~2u);
    next().descriptor = &SLC_ActivityDescTable[SLC_DESC_LC_TEST];
    next().ap.coex_priority = 9;
    PFAL_LC_Install(test_wait, 0x2A);
    return;
  }
  PFAL_LC_Ack(kTxEnd);
  PFAL_LC_Enable(kTxEnd);
  note_tx(tx_setup(next()));
  PFAL_LC_Install(response_end, 0x26);
}

void after_first_response() {
  const uint32_t p = PFAL_LC_Pending();
  if (!(p & kTick)) return;
  PFAL_LC_Ack(kTick);
  if (tx_over()) PFAL_LC_Install(response_tx, 0x24);
}

void response_end() {
  const uint32_t p = PFAL_LC_Pending();
  const bool over = (p & kTxEnd) || (pfal_bb_in(BB_ABORT) & 0x02) || ((p & kTick) && tx_over());
  if (!over) {
    if (p & kTick) PFAL_LC_Ack(kTick);
    return;
  }
  PFAL_LC_Disable(kTxEnd);
  PFAL_LC_Ack(kTxEnd);
  SLC_CommitActivity();
  const uint32_t d = descriptor_index(snap());
  if (d == SLC_DESC_INQUIRY_SCAN || d == SLC_DESC_LC_TEST) {
    arm_tick();
    clear_test_bits();
    dispatch();
    return;
  }
  PFAL_LC_Install(new_slave, 0x27);
}

// The test transmission's branch: a slot's wait, the reception of the tester's
// packet (test bits 3-4 of register 0x1A0 on while it runs), and the answer when
// the reception asks for one.
void test_end() {
  clear_test_bits();
  arm_tick();
  dispatch();
}

void test_wait() {
  if (!(PFAL_LC_Pending() & kTick)) return;
  PFAL_LC_Ack(kTick);
  PFAL_LC_Install(test_rx_setup, 0x2B);
}

void test_rx_setup() {
  if (!(PFAL_LC_Pending() & kTick)) return;
  clear_enables();
  PFAL_LC_Ack(kRxEnd);
  PFAL_LC_Enable(kRxEnd);
  coex_word(PFAL_LC_CoexBase(next().ap.coex_priority, true) | 0x43 | PFAL_LC_CoexLevel(4));
  (void)rx_setup(next());
  SLC_FrameReset();
  pfal_bb_out_masked(BB_REG_1A0, 0x18, 0x18);
  PFAL_LC_Install(test_rx, 0x2C);
}

void test_rx() {
  const uint32_t p = PFAL_LC_Pending();
  const bool ended = (p & kRxEnd) || ((p & kTick) && !(pfal_bb_in(BB_RX_STATUS) & 0x80));
  if (!ended) {
    if (p & kTick) PFAL_LC_Ack(kTick);
    return;
  }
  PFAL_LC_Disable(kRxEnd);
  PFAL_LC_Ack(kRxEnd);
  if (p & kTick) PFAL_LC_Ack(kTick);
  if (!run(&SLC_ActivityDesc::rx_done, snap())) return test_end();
  PFAL_LC_Ack(kTxEnd);
  PFAL_LC_Enable(kTxEnd);
  note_tx(1);
  PFAL_LC_Install(test_answer, 0x2D);
}

void test_answer() {
  const uint32_t p = PFAL_LC_Pending();
  const bool over = (p & kTxEnd) || (pfal_bb_in(BB_ABORT) & 0x02) || ((p & kTick) && tx_over());
  if (!over) {
    if (p & kTick) PFAL_LC_Ack(kTick);
    return;
  }
  PFAL_LC_Ack(kTxEnd);
  (void)run(&SLC_ActivityDesc::post_rx, snap());
  if (!SLC_frame.ack_next_tx) {
    PFAL_LC_Disable(kTxEnd);
    return test_end();
  }
  note_tx(tx_setup(next()));
  (void)run(&SLC_ActivityDesc::frame_end, snap());
  PFAL_LC_Install(response_end, 0x26);
}

void new_slave() {
  if (!(PFAL_LC_Pending() & kTick)) return;
  pfal_bb_out(kReg1BC, pfal_bb_in(kReg1BC) | 0x2000);
  pfal_bb_out(kReg1C0, pfal_bb_in(kReg1C0) | 0x2000);
  PFAL_LC_Ack(kTick);
  PFAL_LC_TraceState(0x34);
  PFAL_LC_SetChainMode(1);
  // The new piconet's first frame listens for the pager's FHS: an acknowledgement
  // the slave chain still awaited for its last packet in another piconet (the
  // window interrupted that piconet's frames) is not this piconet's.
  PFAL_LC_slave.ack_flag = 0;
  PFAL_LC_SlaveReceiveSetup();
}

}  // namespace

void PFAL_LC_ScanEntry(void) {
  clear_enables();
  arm_tick();
  PFAL_LC_Install(opening, 0x20);
}
