// The slot state machine's ANT chain (mode 10) and the ANT slot operations. One
// ANT window is one run of the chain: the entry, the wait for the window's
// instant (on a frame boundary of the ANT link's clock), the transmit or receive
// set-up of the window's descriptor, the window's frame until the operation ends,
// and the ANT exit, which hands the radio back to the scheduler.
#include "pfal_lc_ant.h"

#include "ant.h"
#include "bt_config.h"
#include "bt_core.h"
#include "bt_dbg.h"
#include "bt_trace.h"
#include "bt_llm.h"
#include "bt_services.h"
#include "llm_link_jobs.h"
#include "pfal_lc_le.h"
#include "pfal_lc_le_air.h"
#include "pfal_lc_regs.h"
#include "pfal_lc_states.h"
#include "pfal_rm_hw.h"
#include "slc_frame.h"
#include "slc_scheduler.h"
#include "sys_db.h"

namespace {
using namespace pfal_lc_le_air;

constexpr uint32_t kTick = 0x01, kEvent1 = 0x02;
constexpr uint32_t kReg348 = 0x348, kReg048 = 0x048;
constexpr uint32_t kAbortWindow = 0x10;
constexpr uint32_t kRxGood = 0x90;
constexpr uint16_t kItemAnt = 148;
constexpr uint32_t kLlmEventAnt = 25;
constexpr uint8_t kAntCrcInit[3] = {0x55, 0x55, 0x55};

SLC_ActivityCtx& next() { return SLC_activity; }
SLC_ActivityCtx& snap() { return SLC_frame.snapshot; }
uint32_t call(SLC_DoneFn fn, SLC_ActivityCtx* a) { return fn ? fn(a) : 0; }
const SLC_ActivityDesc* desc(const SLC_ActivityCtx& a) { return a.descriptor; }

void set_state(uint8_t state) {
  ant_bb.state = state;
  bt_llm_TriggerEvent(kLlmEventAnt);
}

uint8_t item_byte(uint32_t at) {
  const uint8_t* p = BT_CFG_Item(kItemAnt);
  return p ? p[at] : 0;
}
uint16_t search_limit() { return static_cast<uint16_t>(item_byte(ANT_CFG_SEARCH_LIMIT) | item_byte(ANT_CFG_SEARCH_LIMIT + 1) << 8); }

SYS_DB_PiconetRecord* ant_piconet() {
  const auto* l = static_cast<const LLM_LinkRecord*>(ant_bb.link);
  return l ? l->piconet : nullptr;
}

void put_offset_in_force(const SYS_DB_PiconetRecord* p) {
  pfal_bb_out(BB_CLK_OPERAND, p->offset.clock);
  pfal_bb_out(BB_CLK_OPERAND + 4, p->offset.fraction);
  pfal_bb_out(BB_CLK_CMD, BB_CLK_SET_OFFSET);
}

// The window's instant on the ANT link's clock: the native instant plus the
// link's offset (a frame boundary of that clock); none (go at once) while 0.
bool instant_reached() {
  if (!ant_bb.instant && !ant_bb.instant_fraction) return true;
  const SYS_DB_PiconetRecord* p = ant_piconet();
  BT_Clock at{ant_bb.instant, static_cast<uint16_t>(ant_bb.instant_fraction)};
  if (p) PFAL_LC_ClockAdd(&at, &p->offset, &at);
  const uint32_t clock = PFAL_LC_GetActivityClock();
  if ((clock & 3) != 3) return false;
  const uint32_t boundary = (clock + 4) & BT_CLOCK_MASK & ~3u;
  if (!BT_ClockAtOrAfter(boundary, at.clock)) return false;
  // A window whose instant has passed (the radio came back too late) is not
  // carried out late: it ends as refused.
  if (boundary != (at.clock & ~3u)) ant_bb.refused = 1;
  return true;
}


void frame_tx_rx();

// The receive set-up of the activity's descriptor, its LE receive word around it.
void rx_setup() {
  PFAL_LC_StateCtx& s = PFAL_LC_state;
  s.pending_word = le_rx_word(next());
  if (desc(next()) && desc(next())->rx_setup) (void)desc(next())->rx_setup(&next());
  coex_word(s.pending_word);
  SLC_FrameReset();
}

void window_wait() {
  if (!(PFAL_LC_Pending() & kTick)) return;
  PFAL_LC_Ack(kTick);
  if (!instant_reached()) return;
  PFAL_LC_Disable(kTick);
  PFAL_LC_Ack(kTick | kEvent4);
  PFAL_LC_Enable(kEvent4);
  pfal_bb_out_masked(kReg37C, 0x6F, 0x6F);
  if (ant_bb.state == 1) {
    coex_word(le_word(next()));
    if (desc(next()) && desc(next())->tx_setup) (void)desc(next())->tx_setup(&next());
  } else {
    rx_setup();
  }
  pfal_bb_out(kReg348, 0x280);
  PFAL_LC_Ack(kEvent1);
  PFAL_LC_Enable(kEvent1);
  PFAL_LC_Install(frame_tx_rx, 0x83);
}

void test_start() {
  if (!(PFAL_LC_Pending() & kTick) && next().piconet != snap().piconet) return;
  PFAL_LC_Ack(kTick);
  PFAL_LC_Disable(kTick);
  PFAL_LC_Enable(kEvent4);
  pfal_bb_out_masked(kReg37C, 0x6B, 0x6B);
  rx_setup();
  PFAL_LC_Install(frame_tx_rx, 0x83);
}

void end_window() {
  if (ant_bb.state == 4) PFAL_LC_AntEnd();
  close_air();
  PFAL_LC_AntExit();
}

// The window's frame: the operation's end (event 4), or the event timer while
// the window runs.
void frame_tx_rx() {
  const uint32_t p = PFAL_LC_Pending();
  if ((p & kEvent1) && !(p & kEvent4)) {
    PFAL_LC_Disable(kEvent1);
    PFAL_LC_Ack(kEvent1);
    if (!(pfal_bb_in(BB_ABORT) & kAbortWindow) && ant_bb.state != 4) return;
    clear_enables();
    snap() = next();
    if (ant_bb.state == 4) {
      PF_DBG_Printf(1, "PFAL_LC_hlstANT_FrameTxRx: exit ANT Mode.");
      PFAL_LC_AntEnd();
    } else {
      call(desc(snap()) ? desc(snap())->exit : nullptr, &snap());
    }
    close_air();
    PFAL_LC_AntExit();
    return;
  }
  clear_enables();
  snap() = next();
  const SLC_ActivityDesc* d = desc(snap());
  const bool good = (pfal_bb_in(BB_RX_STATUS) & kRxGood) == kRxGood;
  switch (ant_bb.state) {
    case 1:
      call(d ? d->exit : nullptr, &snap());
      break;
    case 2:
      if (good) {
        ant_bb.misses = 0;
        set_state(3);
        call(d ? d->rx_done : nullptr, &snap());
        call(d ? d->post_rx : nullptr, &snap());
        call(d ? d->frame_end : nullptr, &snap());
      } else {
        ++ant_bb.misses;
        if (ant_bb.misses >= search_limit()) set_state(4);
      }
      call(d ? d->exit : nullptr, &snap());
      break;
    case 3: {
      call(d ? d->rx_done : nullptr, &snap());
      call(d ? d->post_rx : nullptr, &snap());
      call(d ? d->frame_end : nullptr, &snap());
      const uint8_t cfg = item_byte(ANT_CFG_RF_TEST);
      if (ant_radio.rf_test && (cfg & 0x80)) {
        ant_bb.misses = good ? 0 : static_cast<uint16_t>(ant_bb.misses + 1);
        if (ant_bb.misses >= (cfg & 0x7F)) {
          set_state(2);
          ant_bb.misses = 0;
        }
      }
      call(d ? d->exit : nullptr, &snap());
      break;
    }
    default:
      break;
  }
  end_window();
}

}  // namespace

void PFAL_LC_AntEntry(void) {
  PFAL_LC_StateCtx& s = PFAL_LC_state;
  clear_enables();
  pfal_bb_out(kReg048, 0);
  (void)PFAL_RM_HW_Identity(0);
  pfal_bb_out(kReg37C, 0x6A);
  s.saved_1e4 = pfal_bb_in(BB_LE_REG_1E4);
  pfal_bb_out(BB_LE_REG_1E4, 0x380);
  s.saved_0c0 = pfal_bb_in(BB_REG_0C0);
  pfal_bb_out(BB_REG_0C0, 0);
  // The window's channel set-up may have run for an earlier window of the same
  // descriptor: the ANT link's offset (this window's) goes in force again.
  PFAL_LC_SetupAntChannel();
  if (ant_bb.state == 1 || ant_bb.state == 3) PFAL_LC_Install(window_wait, 0x82);
  else if (ant_bb.state == 2) PFAL_LC_Install(test_start, 0x81);
  else PFAL_LC_Install(frame_tx_rx, 0x83);
  PFAL_LC_Ack(kTick);
  PFAL_LC_Enable(kTick);
}

void PFAL_LC_AntEnd(void) {
  if (ant_bb.state == 4) set_state(0);
}

void PFAL_LC_AntExit(void) {
  PFAL_LC_StateCtx& s = PFAL_LC_state;
  coex_word(le_idle_word());
  pfal_bb_clear_bit(BB_REG_1A0, 6);
  pfal_bb_out(BB_REG_0C0, s.saved_0c0);
  pfal_bb_out(BB_LE_REG_1E4, s.saved_1e4);
  pfal_bb_out_masked(BB_REG_1A0, 0x18, 0x00);
  pfal_bb_out(BB_TX_GATHER_PTR, PFAL_BB_EXCHANGE + BB_XM_TX_GATHER);
  pfal_bb_out_masked(kReg37C, 0x6F, 0x90);
  pfal_bb_clear_bit(BB_MODE, 6);
  // The radio goes back to the piconet the window's job came from: its offset in
  // force again, its next frame scheduled.
  SYS_DB_PiconetRecord* p = SLC_dispatcher.current_piconet;
  if (p) put_offset_in_force(p);
  else PF_DBG_Printf(1, "LC:hlstANT_FrameTxRx:NULL workaround.");
  const uint32_t clock = ((p ? SYS_DB_GetPiconetClock(p) : SYS_DB_GetNativeClock()) + 3) & BT_CLOCK_MASK & ~3u;
  if (!p || p->role == 0) SLC_ScheduleMasterFrame(clock);
  else SLC_ScheduleSlaveFrame(clock);
  PFAL_LC_Ack(kTick);
  PFAL_LC_Enable(kTick);
  SLC_CommitActivity();
  PFAL_LC_TraceState(0x1);
  PFAL_LC_StartNextActivity();
  s.event_end_request = 0;
}

void PFAL_LC_SetupAntChannel(void) {
  if (const SYS_DB_PiconetRecord* p = ant_piconet()) put_offset_in_force(p);
  pfal_bb_clear_bit(BB_RX_CTRL, 6);
  PFAL_LC_SetCrcInit(kAntCrcInit);
}

namespace {
uint8_t ant_rf() { return ant_radio.rf_test ? ant_bb.rf : ant_radio.rf; }
// The sync word's two bytes as the receiver correlates on them (first byte high).
uint32_t sync_word() { return static_cast<uint32_t>(ant_radio.sync[0]) << 8 | ant_radio.sync[1]; }
PFAL_RM_LeTestRecord radio_params() {
  PFAL_RM_LeTestRecord r{};
  r.channel = ant_rf();
  return r;
}
}  // namespace

void PFAL_LC_SetupAntTx(void) {
  PFAL_LC_Ack(kEvent4);
  pfal_bb_out(BB_OP_A, PFAL_BB_OP_ANT_TX);
  PFAL_RM_HW_SeqSetPowerDirect(ant_radio.power);
  PFAL_RM_HW_SetRate(0);
  pfal_bb_set_bit(BB_MODE, 6);
  pfal_bb_out(BB_LE_RADIO_CHANNEL, ant_rf());
  pfal_bb_out_masked(BB_REG_1A0, 0x18, 0x18);
}

void PFAL_LC_SetupAntRx(void) {
  PFAL_RM_HW_SeqWrite(0);
  pfal_bb_out(BB_SYNC_WORD_LO, sync_word());
  pfal_bb_out(BB_SYNC_WORD_HI, 0);
  const PFAL_RM_LeTestRecord r = radio_params();
  PFAL_RM_HW_SeqLeTest(&r);
  pfal_bb_out_masked(BB_REG_1A0, 0x18, 0x18);
  pfal_bb_set_bit(BB_LE_RX_CTRL, 0);
  pfal_bb_set_bit(BB_MODE, 6);
  pfal_bb_out(BB_LE_RADIO_CHANNEL, ant_rf());
  pfal_bb_out(BB_RX_WINDOW, ant_radio.rx_window_us);
  pfal_bb_out(BB_OP_A, PFAL_BB_OP_ANT_RX);
}

void PFAL_LC_BuildAntPacket(void) {
  // The sync word as the access word, then the packet's bytes (in the RF test the
  // expected packet after its sync word).
  const uint8_t* bytes = ant_radio.packet;
  uint32_t n = ant_radio.packet_length;
  if (ant_radio.rf_test) {
    bytes += 2;
    n = n > 2 ? n - 2 : 0;
  }
  if (n > sizeof ant_radio.packet) n = sizeof ant_radio.packet;
  pfal_xm_out(BB_XM_TX_GATHER, pfal_bb_gather_entry(4, BB_XM_ACCESS_CODE));
  pfal_xm_out(BB_XM_ACCESS_CODE, static_cast<uint32_t>(ant_radio.sync[0]) | static_cast<uint32_t>(ant_radio.sync[1]) << 8);
  PFAL_LC_ProgramRawHeader(0, n);
  const PFAL_RM_LeTestRecord r = radio_params();
  PFAL_RM_HW_SeqLeTest(&r);
  pfal_xm_out(BB_XM_TX_GATHER + 4, pfal_bb_gather_entry(static_cast<uint16_t>(n), BB_XM_TX_DATA));
  for (uint32_t i = 0; i < n; i += 4) {
    uint32_t w = 0;
    for (uint32_t k = 0; k < 4 && i + k < n; ++k) w |= static_cast<uint32_t>(bytes[i + k]) << (8 * k);
    pfal_xm_out(BB_XM_TX_DATA + i, w);
  }
  pfal_xm_out(BB_XM_TX_GATHER + 8, 0);
}
