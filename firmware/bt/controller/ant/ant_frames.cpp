// The frame interrupt's ANT windows (descriptors 58 transmit, 59 receive): the
// engine steps once per window, the link controller programs the ANT packet or
// receiver, the received packet is collected (and counted in the RF test), and at
// the window's end the engine finishes the window and plans the next one.
#include <cstring>

#include "ant.h"
#include "ant_baseband.h"
#include "bt_dbg.h"
#include "bt_llm.h"
#include "bt_services.h"
#include "cxm.h"
#include "pfal_lc_ant.h"
#include "pfal_lc_regs.h"
#include "pfal_rm_hw.h"
#include "slc_frame.h"

namespace {

constexpr uint32_t kIntTxEnd = 0x10;
constexpr uint32_t kAbortWindow = 0x10;  // register 0x0A8 bit 4: the window was aborted
constexpr uint32_t kRxGood = 0x90;       // sync found and header taken
constexpr uint32_t kRegRxEndClock = 0x018;  // native clock of the reception's end, fraction at + 4
constexpr uint32_t kRxCtrlAlias = 0x0B0;
constexpr uint32_t kTestRxAdvance = 4;  // half-slots between windows while a receive test searches
constexpr uint32_t kUnitsPerMs = 16000;  // 1/16 us

// The engine takes its step of this window (once) outside the RF test.
void step_once() {
  if (ant_radio.rf_test || ant_bb.stepped || !ant_bb.live) return;
  ant_engine_step();
  ant_bb.stepped = 1;
}

// The coexistence manager's answer for the window's medium, asked as its sync word
// is programmed: transmit or receive, with the level, mode and RF channel of the job.
void ask_medium(bool transmit) {
  if (ant_bb.refused) return;  // the window's instant had passed
  if (ant_radio.rf_test) {
    ant_bb.refused = 0;
    return;
  }
  const uint32_t ok = transmit ? CxM_DP_antCheckActivityEx(ant_bb.job_rf, ant_bb.mode, ant_bb.level)
                               : CxM_DP_antCheckActivity(ant_bb.job_rf, ant_bb.mode, ant_bb.level);
  ant_bb.refused = ok ? 0 : 1;
}

// The window's step moved the exchange to a later window (a reply spacing): this
// one carries nothing.
bool moved_on() { return !ant_radio.rf_test && (ant_step.waiting || !ant_bb.live); }

// The ANT idle operation in place of a refused window's packet.
void idle_operation() { pfal_bb_out(BB_OP_A, PFAL_BB_OP_ANT_IDLE); }

// The next RF-test window: from the last window's instant by the test interval
// (a receive window a little earlier, and earlier still when nothing came), or
// by 4 half-slots while the receive test searches.
void plan_test_window(bool receive, bool received) {
  BT_Clock at{ant_bb.instant, static_cast<uint16_t>(ant_bb.instant_fraction)};
  if (!at.clock && !at.fraction) PFAL_LC_GetNativeClockTime(&at);  // the first window went at once
  BT_Clock step{};
  if (ant_bb.state == 2) {
    step.clock = kTestRxAdvance;
  } else {
    uint32_t units = kUnitsPerMs * ant_radio.interval;
    if (receive) units -= units / 4096 + (received ? 0 : 800);
    PFAL_LC_ClockFromUnits(units, &step);
  }
  PFAL_LC_ClockAdd(&at, &step, &at);
  ant_bb_post_job(ant_bb.state, at.clock, at.fraction, 4, ant_bb_priority(0, 0), 0xFF);
}

// Finishes the window: the engine's window end (aborted when the medium was
// refused or the baseband aborted it), the RF test's limit and next window, the
// step that plans the engine's next window.
uint32_t window_exit(bool receive) {
  const uint8_t ch = ant_engine.current;
  if (!ant_radio.rf_test && (ant_step.waiting || !ant_bb.live)) {
    // The exchange went on to a window posted since (or the engine started
    // afresh): it ends there.
    ant_bb.stepped = 0;
    ant_bb.refused = 0;
    return 0;
  }
  const bool aborted = ant_bb.refused || (pfal_bb_in(BB_ABORT) & kAbortWindow);
  if (ant_radio.rf_test) {
    ant_rf_test_window_end();
    if (ant_bb.state != 0 && ant_bb.state != 4) plan_test_window(receive, (pfal_bb_in(BB_RX_STATUS) & kRxGood) == kRxGood);
  } else if (ch < ANT_CHANNELS) {
    if (aborted) ant_cx_window_aborted(ch, ant_step.window_kind);
    else ant_cx_window_done(ch, ant_step.window_kind, ant_step.received != 0);
  }
  if (!ant_radio.rf_test) ant_engine_step();
  ant_bb.stepped = 0;
  ant_bb.refused = 0;
  ant_bb.live = 0;
  return 0;
}

}  // namespace

void SLC_AntChannel(void) {
  const AntFrameScope frame;
  PFAL_LC_SetupAntChannel();
  step_once();
}

uint32_t SLC_AntTx(SLC_ActivityCtx*) {
  const AntFrameScope frame;
  step_once();
  ask_medium(true);
  if (ant_radio.rf_test) ++ant_test_counters.windows;
  if (moved_on()) {
    idle_operation();
  } else if (ant_bb.refused) {
    pfal_bb_out(BB_INT_STATUS, kIntTxEnd);
    idle_operation();
    PFAL_RM_HW_SeqSetPowerDirect(ant_radio.power);
    PFAL_RM_HW_SetRate(0);
  } else {
    PFAL_LC_SetupAntTx();
    PFAL_LC_BuildAntPacket();
  }
  return 1;
}

uint32_t SLC_AntRxSetup(SLC_ActivityCtx* next) {
  const AntFrameScope frame;
  step_once();
  ask_medium(false);
  if (moved_on()) {
    idle_operation();
  } else if (ant_bb.refused) {
    idle_operation();
    (void)PFAL_RM_HW_Identity(0);
  } else {
    PFAL_LC_SetupAntRx();
  }
  pfal_bb_out_masked(kRxCtrlAlias, 0x03, 0x03);
  if (next) SLC_frame.snapshot = *next;
  pfal_bb_out(BB_RX_STATUS, 0);
  return 1;
}

uint32_t SLC_AntRxDone(SLC_ActivityCtx*) {
  const uint32_t status = pfal_bb_in(BB_RX_STATUS);
  uint32_t length = 0;
  bool good = false;
  if ((status & kRxGood) != kRxGood) {
    ++ant_bb.rx_empty;
  } else {
    ++ant_bb.rx_packets;
    const uint32_t header = pfal_bb_in(BB_RX_LE_HEADER);
    length = header >> 16 & 0xFF;
    // Only a packet of the expected length is read; the buffer holds at most 42 bytes.
    if ((header & 0xFF) == 0 && length == ant_radio.rx_length + 7u && length <= sizeof ant_bb.rx_buf - 2) {
      std::memset(ant_bb.rx_buf, 0, sizeof ant_bb.rx_buf);
      ant_bb.rx_buf[0] = static_cast<uint8_t>(length);
      for (uint32_t i = 0; i < length; ++i)
        ant_bb.rx_buf[2 + i] = static_cast<uint8_t>(pfal_xm_in((BB_XM_RX_PAYLOAD + i) & ~3u) >> (8 * (i & 3)));
      good = true;
    }
  }
  if (ant_radio.rf_test) {
    // The expected test packet begins with its sync word.
    uint8_t packet[2 + sizeof ant_bb.rx_buf];
    packet[0] = ant_radio.sync[0];
    packet[1] = ant_radio.sync[1];
    if (good) std::memcpy(packet + 2, ant_bb.rx_buf + 2, length);
    ant_rf_test_rx(good ? packet : nullptr, good ? length + 2 : 0);
    return 0;
  }
  if (!ant_bb.live) return 0;
  ant_radio.rx_count = 0;
  if (good && length <= sizeof ant_radio.rx_air) {
    std::memcpy(ant_radio.rx_air, ant_bb.rx_buf + 2, length);
    ant_radio.rx_count = static_cast<uint8_t>(length);
    ant_radio.rx_clock = pfal_bb_in(kRegRxEndClock) & BT_CLOCK_MASK;
    ant_radio.rx_fraction = pfal_bb_in(kRegRxEndClock + 4) & 0xFFFF;
    ant_radio.rx_rssi = static_cast<int8_t>(pfal_bb_in(BB_LEVEL0) & 0xFF);
  }
  ant_rx_done();
  return 0;
}

uint32_t SLC_AntTxExit(SLC_ActivityCtx*) {
  const AntFrameScope frame;
  return window_exit(false);
}
uint32_t SLC_AntRxExit(SLC_ActivityCtx*) {
  const AntFrameScope frame;
  return window_exit(true);
}
