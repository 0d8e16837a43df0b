// The receive state machine through the workloop, on virtual time, against the
// simulated FM chip and the audio-processor peer: the enable and disable
// hand-shakes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "chip.h"
#include "chip_io.h"
#include "fm_ctrl.h"
#include "fm_rx_rds.h"
#include "fm_rx_state.h"
#include "fm_state_queue.h"
#include "fm_test_support.h"
#include "pfal_fm_core.h"
#include "firmware_test.h"
#include "peer_audio.h"
#include "pf_cfg.h"
#include "pf_platform.h"
#include "pf_tmr.h"

using fm_test::Bytes;
using fm_test::Rig;
using sim::AudioPeer;

namespace {

constexpr uint64_t kTicksPerMs = sim::Clock::kTicksPerSecond / 1000;

void run_ms(Rig& rig, uint64_t ms) {
  rig.chip.run_for(ms * kTicksPerMs);
  rig.diag.pump();
}

void set_mode(Rig& rig, uint8_t m) {
  rig.on_core([m] {
    uint8_t ev[3] = {0, 0, 0};
    FM_CTRL_SetMode(static_cast<uint8_t>((FM_CTRL_GetReg(3) & ~3) | m), ev);
  });
}

std::vector<Bytes> replies(Rig& rig, uint16_t opcode) {
  std::vector<Bytes> out;
  for (const Bytes& p : rig.read())
    if (fm_test::is_complete(p, opcode)) out.push_back(p);
  return out;
}

// On the core: one event posted and handled at once.
void dispatch(uint8_t id, uint8_t p1, uint8_t p2) {
  const uint8_t ev[3] = {id, p1, p2};
  FM_RX_STATE_PostEvent(ev);
  FM_RX_STATE_Dispatch();
}

// On the core: the receive machine put straight into `state` (no enter operation),
// every FM timer stopped and the expiries they had queued dropped.
void set_state_quietly(uint8_t state) {
  PF_TMR_StopAll();
  for (uint8_t old[3]; FM_RX_STATE_GetEvent(old);) {
  }
  FM_RX_STATE_SetState(state);
}

}  // namespace

// Enable: IDLE, audio start 0x100, the processor's answer brings the enable's
// Command Complete with the receive configuration. Disable: the settle, 0x200,
// the answer brings the disable's Command Complete and FM mode 0.
FW_TEST(FmRxState, EnableAndDisableHandShakes) {
  AudioPeer& peer = AudioPeer::add_to(chip);
  Rig rig(chip);
  // Item 60 bytes 7-11, which the tuner preparation of the enable programs.
  rig.on_core([] {
    uint8_t* t = PF_CFG_Item(60);
    for (uint8_t i = 7; i <= 11; ++i) t[i] = static_cast<uint8_t>(0x50 + i);
  });
  set_mode(rig, 1);
  run_ms(rig, 5);
  EXPECT_EQ(FM_RX_STATE_GetState(), FM_RX_IDLE);
  const uint16_t tuner[] = {0x134, 0x135, 0x136, 0x13A, 0x13B};
  for (uint8_t i = 0; i < 5; ++i) EXPECT_EQ(chip.fm().reg(tuner[i]), 0x57 + i) << std::hex << tuner[i];
  ASSERT_EQ(peer.commands().size(), 1u);
  EXPECT_EQ(peer.commands()[0].kind, 0x100u);
  std::vector<Bytes> enable = replies(rig, 0x4C01);
  ASSERT_EQ(enable.size(), 1u);
  ASSERT_EQ(enable[0].size(), 18u);
  EXPECT_EQ(enable[0][5], 0);  // status
  EXPECT_EQ(fm_test::get32(enable[0], 10), 87500u);
  EXPECT_EQ(fm_test::get32(enable[0], 14), 108000u);
  EXPECT_EQ(rig.messages("RX_IDLE"), 1u);

  set_mode(rig, 0);
  run_ms(rig, 200);
  ASSERT_EQ(peer.commands().size(), 2u);
  EXPECT_EQ(peer.commands()[1].kind, 0x200u);
  EXPECT_EQ(rig.messages("Called PF_FM_DisableAudio"), 1u);
  std::vector<Bytes> disable = replies(rig, 0x4C02);
  ASSERT_EQ(disable.size(), 1u);
  EXPECT_EQ(disable[0].size(), 6u);
  EXPECT_EQ(disable[0][5], 0);
  EXPECT_EQ(FM_GetMode(), FM_MODE_OFF);
  EXPECT_EQ(FM_RX_STATE_GetState(), FM_RX_RADIO_OFF);
  EXPECT_EQ(rig.messages("ERROR: Audio callback timer expires"), 0u);
  // A second expiry of timer 2 in the same radio-off period calls nothing again.
  rig.on_core([] {
    dispatch(8, 2, 0);
  });
  run_ms(rig, 20);
  EXPECT_EQ(rig.messages("ERROR: Tried to call PF_FM_DisableAudio again!!!"), 1u);
  EXPECT_EQ(rig.messages("Called PF_FM_DisableAudio"), 1u);
  EXPECT_EQ(peer.commands().size(), 2u);
}


namespace {

sim::FmStation station_at(uint32_t khz) {
  sim::FmStation s;
  s.khz = khz;
  return s;
}

Bytes manual_tune(uint32_t khz) {
  Bytes p;
  fm_test::put32(p, khz);
  return fm_test::command(0x5401, p);
}

// The receiver on through the state machine, on bounded runs; the enable's reply read.
void enable_bounded(Rig& rig) {
  rig.bounded_ms = 20;
  set_mode(rig, 1);
  ASSERT_TRUE(rig.run_until_reply(100));
  ASSERT_EQ(replies(rig, 0x4C01).size(), 1u);
}

// The next packet on the port within `max_ms`, and when it came.
Bytes next_packet(Rig& rig, uint64_t max_ms, uint64_t* at_ms = nullptr) {
  if (!rig.run_until_reply(max_ms)) return {};
  if (at_ms) *at_ms = rig.now_ms();
  std::vector<Bytes> got = rig.apps.read_packets(rig.port);
  return got.empty() ? Bytes{} : got[0];
}

constexpr uint8_t kTuneStatusEvent = 0x01;

// A manual tune to 98.1 MHz on an enabled receiver: its Command Status, then
// its tune status.
void tune_to_98_1(Rig& rig) {
  rig.post(manual_tune(98100));
  ASSERT_TRUE(fm_test::is_status(next_packet(rig, 200), 0x5401));
  ASSERT_EQ(next_packet(rig, 200)[0], kTuneStatusEvent);
}

}  // namespace

// A tune on virtual time: the Command Status 50 ms after the command, then the
// tune status once the settle timers ran (timer 2 and 0 one tick each, timer 1
// five), and then the tuned state's periodic work goes on at its own pace.
FW_TEST(FmRxState, TuneReportsItsStatusOnVirtualTime) {
  chip.fm().set_stations({station_at(98100)});
  AudioPeer::add_to(chip);
  Rig rig(chip);
  enable_bounded(rig);
  uint64_t sent = rig.now_ms(), at = 0;
  rig.post(manual_tune(98100));
  Bytes status = next_packet(rig, 200, &at);
  ASSERT_TRUE(fm_test::is_status(status, 0x5401));
  EXPECT_EQ(at - sent, 50u);
  Bytes tuned = next_packet(rig, 200, &at);
  ASSERT_EQ(tuned.size(), 14u);
  EXPECT_EQ(tuned[0], kTuneStatusEvent);
  const Bytes fields = {0, 0x34, 0x7F, 0x01, 0, 1, static_cast<uint8_t>(-60), 1, 0, 0, 30, 112};
  EXPECT_EQ(Bytes(tuned.begin() + 2, tuned.end()), fields);
  // 85 ms of timers and the 50 ms wait, plus the chip's own busy waits of the tune.
  EXPECT_GE(at - sent, 85u);
  EXPECT_LE(at - sent, 100u);
  EXPECT_EQ(FM_RX_STATE_GetState(), FM_RX_TUNED);
  EXPECT_EQ(rig.messages("Manual Tune Metrics"), 1u);
  // Ten virtual seconds tuned: the signal task every 95 ms (timer 4 restarted
  // for 19 ticks after its bus work), nothing else on the port.
  size_t before = rig.messages("scSinr[");
  rig.run_ms(10000);
  size_t runs = rig.messages("scSinr[") - before;
  EXPECT_GE(runs, 90u);
  EXPECT_LE(runs, 106u);
  EXPECT_TRUE(rig.read().empty());
}

// The tuned state's periodic work restarts one tick short of its first period:
// with item 22 byte 8 = 3 the signal task runs every 2 ticks (10 ms), with byte
// 9 = 5 the interference check every 4 ticks (20 ms). One SINR sample (item 21
// byte 20), so the signal task has no waits of its own. The check reads RMSSI
// then the interference count (0x356, 0x30D); the metrics read 0x355 between.
// The oscillator check (one read of 0x16C each) keeps u16 bytes 0-1: 10 ticks.
FW_TEST(FmRxState, TunedPeriodicWorkRestartsOneTickShort) {
  chip.fm().set_stations({station_at(98100)});
  AudioPeer::add_to(chip);
  Rig rig(chip);
  rig.on_core([] {
    PF_CFG_Item(CFG_FM_RX_TIMING)[8] = 3;
    PF_CFG_Item(CFG_FM_RX_TIMING)[9] = 5;
    PF_CFG_Item(CFG_FM_RX_TIMING)[0] = 10;
    PF_CFG_Item(CFG_FM_RX_TIMING)[1] = 0;
    PF_CFG_Item(CFG_FM_RX_CONFIG)[20] = 1;
  });
  enable_bounded(rig);
  ASSERT_NO_FATAL_FAILURE(tune_to_98_1(rig));
  rig.run_ms(100);
  chip.fm().clear_bus_log();
  const size_t before = rig.messages("scSinr[");
  rig.run_ms(1000);
  const size_t tasks = rig.messages("scSinr[") - before;
  EXPECT_GE(tasks, 98u);
  EXPECT_LE(tasks, 101u);
  size_t checks = 0;
  const auto& log = chip.fm().bus_log();
  for (size_t i = 0; i + 1 < log.size(); ++i)
    checks += !log[i].write && log[i].address == 0x356 && !log[i + 1].write && log[i + 1].address == 0x30D;
  EXPECT_GE(checks, 49u);
  EXPECT_LE(checks, 51u);
  size_t vco = 0;
  for (const auto& step : log) vco += !step.write && step.address == 0x16C;
  EXPECT_GE(vco, 19u);
  EXPECT_LE(vco, 21u);
  EXPECT_EQ(FM_RX_STATE_GetState(), FM_RX_TUNED);
}

// Entering TUNING clears register 5 bits 5-7 (service available, RDS sync) and
// the stereo register 30 before the tune.
FW_TEST(FmRxState, TuningClearsTheServiceAndStereoBits) {
  chip.fm().set_stations({station_at(98100)});
  AudioPeer::add_to(chip);
  Rig rig(chip);
  enable_bounded(rig);
  ASSERT_NO_FATAL_FAILURE(tune_to_98_1(rig));
  uint8_t reg5 = 0, reg30 = 0xFF, state = 0;
  rig.on_core([&] {
    FM_CTRL_SetReg(5, static_cast<uint8_t>(FM_CTRL_GetReg(5) | 0xE0));
    FM_CTRL_SetReg(30, 1);
    dispatch(2, 0xFF, 0);
    reg5 = FM_CTRL_GetReg(5);
    reg30 = FM_CTRL_GetReg(30);
    state = FM_RX_STATE_GetState();
  });
  EXPECT_EQ(state, FM_RX_TUNING);
  EXPECT_EQ(reg5 & 0xE0, 0);
  EXPECT_EQ(reg30, 0);
}

// Event 3 (audio) reloads the demodulator control, which keeps its hard-mute bits
// 4-5; only SEARCHING and TUNED first set them from register 9 bits 0-1. In every
// state the reload writes 0x80 to the two weights (+0x10, +0x14), and audio bit 6
// of register 9 clears bit 3 of bus register 0x103 (clear: sets it).
FW_TEST(FmRxState, AudioEventSetsTheHardMuteOnlyWhileSearchingOrTuned) {
  chip.fm().set_stations({station_at(98100)});
  AudioPeer::add_to(chip);
  Rig rig(chip);
  enable_bounded(rig);
  ASSERT_NO_FATAL_FAILURE(tune_to_98_1(rig));
  const uint32_t control = PFAL_FM_DEMOD_BASE + 0x1C;
  const std::pair<uint8_t, bool> cases[] = {{FM_RX_IDLE, false},      {FM_RX_TUNING, false}, {FM_RX_SEARCHING, true},
                                            {FM_RX_AF_TUNING, false}, {FM_RX_TUNED, true},   {FM_RX_RADIO_OFF, false}};
  uint8_t bit6 = 0;
  for (const auto& [state, updated] : cases) {
    uint32_t bits = 0, weights[2] = {};
    bit6 ^= 0x40;
    rig.on_core([&, st = state] {
      set_state_quietly(st);
      out_dword(control, (in_dword(control) & ~0x30u) | 0x10);  // hard mute: left only
      out_dword(PFAL_FM_DEMOD_BASE + 0x10, 0);
      out_dword(PFAL_FM_DEMOD_BASE + 0x14, 0);
      // Register 9 asks for the right channel only, and audio bit 6 in turn on and off.
      FM_CTRL_SetReg(9, static_cast<uint8_t>((FM_CTRL_GetReg(9) & ~0x43) | 2 | bit6));
      dispatch(3, 0xFF, 0);
      bits = in_dword(control) & 0x30;
      weights[0] = in_dword(PFAL_FM_DEMOD_BASE + 0x10);
      weights[1] = in_dword(PFAL_FM_DEMOD_BASE + 0x14);
    });
    EXPECT_EQ(bits, updated ? 0x20u : 0x10u) << int(state);
    EXPECT_EQ(weights[0], 0x80u) << int(state);
    EXPECT_EQ(weights[1], 0x80u) << int(state);
    EXPECT_EQ(chip.fm().reg(0x103) & 0x08, bit6 ? 0 : 0x08) << int(state);
  }
}

// Event 1 with parameter 2 = 1 sets the emphasis in every state that is on:
// demodulator control bit 1 set for 75 us (ucRxEmphasis 0), clear for 50 us.
FW_TEST(FmRxState, OnEventSetsTheEmphasis) {
  chip.fm().set_stations({station_at(98100)});
  AudioPeer::add_to(chip);
  Rig rig(chip);
  enable_bounded(rig);
  ASSERT_NO_FATAL_FAILURE(tune_to_98_1(rig));
  const uint32_t control = PFAL_FM_DEMOD_BASE + 0x1C;
  for (uint8_t state : {FM_RX_IDLE, FM_RX_TUNING, FM_RX_SEARCHING, FM_RX_AF_TUNING, FM_RX_TUNED}) {
    for (uint8_t emphasis : {0, 1}) {
      uint32_t bit = 0;
      rig.on_core([&, st = state, e = emphasis] {
        set_state_quietly(st);
        FM_CtrlVars.ucRxEmphasis = e;
        out_dword(control, e ? in_dword(control) | 2u : in_dword(control) & ~2u);  // the other setting
        dispatch(1, 0xFF, 1);
        bit = in_dword(control) & 2u;
      });
      EXPECT_EQ(bit, emphasis ? 0u : 2u) << int(state) << "/" << int(emphasis);
    }
  }
}

// A change of state stops every FM timer unless it enters TUNED: TUNED's
// periodic timers (3, 4 and 10) survive a re-entry and not a tune.
FW_TEST(FmRxState, ChangeOfStateStopsTheTimersUnlessItEntersTuned) {
  chip.fm().set_stations({station_at(98100)});
  AudioPeer::add_to(chip);
  Rig rig(chip);
  enable_bounded(rig);
  ASSERT_NO_FATAL_FAILURE(tune_to_98_1(rig));
  auto active = [&] {
    std::array<uint8_t, 3> a{};
    rig.on_core([&a] {
      a = {PF_TMR_IsActive(3), PF_TMR_IsActive(4), PF_TMR_IsActive(10)};
    });
    return a;
  };
  const std::array<uint8_t, 3> all{1, 1, 1}, none{0, 0, 0};
  ASSERT_EQ(active(), all);
  rig.on_core([] { FM_RX_STATE_ChangeState(FM_RX_TUNED, 0); });
  EXPECT_EQ(active(), all);
  rig.on_core([] { FM_RX_STATE_ChangeState(FM_RX_TUNING, FM_CTRL_GetTunedChan()); });
  EXPECT_EQ(active(), none);
}

// The RDS identity in AF_TUNING stops the RDS wait (timer 8) before the PI check;
// a match takes the candidate as the tuned channel and enters TUNED, which stops
// no timer of its own.
FW_TEST(FmRxState, PiMatchEndsTheJumpWithTheRdsWaitStopped) {
  chip.fm().set_stations({station_at(98100)});
  AudioPeer::add_to(chip);
  Rig rig(chip);
  enable_bounded(rig);
  ASSERT_NO_FATAL_FAILURE(tune_to_98_1(rig));
  uint8_t state = 0, waiting = 1;
  uint32_t khz = 0;
  rig.on_core([&] {
    PF_CFG_Item(CFG_FM_RX_CONFIG)[20] = 1;  // one SINR sample: the check's metrics do not wait
    set_state_quietly(FM_RX_AF_TUNING);
    FM_RX_AfVars.usTuneFreq = FM_CTRL_FreqToChan(99500);
    PF_TMR_Start(PF_TMR_TIMER_RDS_TIMEOUT, 100);
    const uint16_t pi = FM_RX_RDS_GetCurrentPi();
    dispatch(9, static_cast<uint8_t>(pi), static_cast<uint8_t>(pi >> 8));
    state = FM_RX_STATE_GetState();
    waiting = PF_TMR_IsActive(PF_TMR_TIMER_RDS_TIMEOUT);
    khz = FM_CTRL_ChanToFreq(FM_CTRL_GetTunedChan());
  });
  rig.settle();
  EXPECT_EQ(state, FM_RX_TUNED);
  EXPECT_EQ(waiting, 0);
  EXPECT_EQ(khz, 99500u);
  EXPECT_EQ(rig.messages("@@@@ AF Jump Successful"), 1u);
}

// A candidate whose RMSSI is at or below the threshold drops RDS (timer 9, the
// re-attempt, stopped) and the next candidate is tuned.
FW_TEST(FmRxState, WeakCandidateDropsRdsAndTunesTheNext) {
  chip.fm().set_stations({station_at(98100)});
  AudioPeer::add_to(chip);
  Rig rig(chip);
  enable_bounded(rig);
  ASSERT_NO_FATAL_FAILURE(tune_to_98_1(rig));
  uint8_t state = 0, retry = 1, index = 0;
  rig.on_core([&] {
    PF_CFG_Item(CFG_FM_RX_CONFIG)[20] = 1;                          // no SINR waits
    PF_CFG_Item(CFG_FM_RX_CONFIG)[12] = static_cast<uint8_t>(127);  // every candidate is weak
    uint8_t* i13 = PF_CFG_Item(13);
    const uint32_t afs[3] = {99500, 101300, 0};
    for (uint32_t n = 0; n < 3; ++n)
      for (uint32_t b = 0; b < 4; ++b) i13[8 + 4 * n + b] = static_cast<uint8_t>(afs[n] >> 8 * b);
    i13[6] = 2;
    set_state_quietly(FM_RX_AF_TUNING);
    FM_RX_AfVars.usStartFreq = FM_CTRL_FreqToChan(98100);
    FM_RX_AfVars.ucAfListIndex = 1;  // 99.5 MHz is the candidate being measured
    PF_TMR_Start(9, 100);
    dispatch(8, 1, 0);
    state = FM_RX_STATE_GetState();
    retry = PF_TMR_IsActive(9);
    index = FM_RX_AfVars.ucAfListIndex;
  });
  EXPECT_EQ(state, FM_RX_AF_TUNING);
  EXPECT_EQ(retry, 0);
  EXPECT_EQ(index, 2);
  rig.settle();
  EXPECT_EQ(rig.messages("@@@@ ucAfListIndex 1 AF_VARS.usTuneFreq"), 1u);
}

// A search start from IDLE enters SEARCHING with status 0; its AF jump (mode 7) is
// refused there with 2, and from TUNING with an empty AF list it leaves the state
// as it is.
FW_TEST(FmRxState, SearchStartFromIdleAndTuning) {
  chip.fm().set_stations({station_at(98100)});
  AudioPeer::add_to(chip);
  Rig rig(chip);
  enable_bounded(rig);
  ASSERT_NO_FATAL_FAILURE(tune_to_98_1(rig));
  struct Case {
    uint8_t from, mode, state;
    std::array<uint8_t, 3> error;
  };
  const Case cases[] = {
      {FM_RX_IDLE, 1, FM_RX_SEARCHING, {0, 0, 0}},
      {FM_RX_IDLE, 7, FM_RX_IDLE, {2, 5, 0xFF}},
      {FM_RX_TUNING, 1, FM_RX_SEARCHING, {0, 0, 0}},
      {FM_RX_TUNING, 7, FM_RX_TUNING, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    uint8_t state = 0xFF;
    std::array<uint8_t, 3> error{};
    rig.on_core([&] {
      PF_CFG_Item(13)[6] = 0;  // no AF list
      set_state_quietly(c.from);
      PF_SetLastError(0, 0, 0);
      dispatch(5, 0xFF, c.mode);
      state = FM_RX_STATE_GetState();
      PF_GetLastError(error.data());
    });
    EXPECT_EQ(state, c.state) << int(c.from) << "/" << int(c.mode);
    EXPECT_EQ(error, c.error) << int(c.from) << "/" << int(c.mode);
    rig.settle();
  }
}

// A silent audio processor: the enable is answered 0x0C by the 5 s guard and the
// receiver is off again; receiver commands are refused as while off.
FW_TEST(FmRxState, EnableWithASilentAudioProcessorIsRefusedAfterFiveSeconds) {
  AudioPeer::add_to(chip).set_silent();
  Rig rig(chip);
  rig.bounded_ms = 20;
  uint64_t sent = rig.now_ms(), at = 0;
  set_mode(rig, 1);
  EXPECT_FALSE(rig.run_until_reply(4990));
  Bytes r = next_packet(rig, 100, &at);
  ASSERT_EQ(r.size(), 18u);
  EXPECT_TRUE(fm_test::is_complete(r, 0x4C01));
  EXPECT_EQ(r[5], 0x0C);
  EXPECT_EQ(Bytes(r.begin() + 6, r.end()), Bytes(12, 0));  // no configuration with a refusal
  // The guard starts once IDLE's chip set-up is done.
  EXPECT_GE(at - sent, 5000u);
  EXPECT_LE(at - sent, 5050u);
  EXPECT_EQ(FM_GetMode(), FM_MODE_OFF);
  EXPECT_EQ(FM_RX_STATE_GetState(), FM_RX_RADIO_OFF);
  rig.post(fm_test::command(0x5405));
  Bytes level = next_packet(rig, 100);
  ASSERT_EQ(level.size(), 10u);
  EXPECT_EQ(level[5], 0x0C);
}

// An AF jump whose candidates all fail returns to the start channel, settles
// for item 22 byte 13 and reports the tune status there, and then stays tuned.
FW_TEST(FmRxState, AfJumpReturnsToStart) {
  chip.fm().set_stations({station_at(98100)});
  AudioPeer::add_to(chip);
  Rig rig(chip);
  enable_bounded(rig);
  ASSERT_NO_FATAL_FAILURE(tune_to_98_1(rig));
  rig.on_core([] {
    uint8_t* i13 = PF_CFG_Item(13);
    const uint32_t afs[3] = {98100, 99500, 0};  // the start itself, a silent channel, the end
    for (uint32_t n = 0; n < 3; ++n)
      for (uint32_t b = 0; b < 4; ++b) i13[8 + 4 * n + b] = static_cast<uint8_t>(afs[n] >> 8 * b);
    i13[6] = 2;
    PF_CFG_Item(CFG_FM_RX_TIMING)[13] = 40;  // settle after the return: 200 ms
    FM_CtrlVars.ucRdsOn = 1;
    FM_CTRL_SetSrchMode(7);
    FM_CTRL_SetSrchCmd(1);
    uint8_t ev[3] = {0, 0xFF, 0};
    FM_CTRL_StartSearch(ev);
  });
  uint64_t start = rig.now_ms(), at = 0;
  Bytes tuned = next_packet(rig, 2000, &at);
  ASSERT_EQ(tuned.size(), 14u);
  EXPECT_EQ(tuned[0], kTuneStatusEvent);
  EXPECT_EQ(fm_test::get32(tuned, 3), 98100u);
  EXPECT_GE(at - start, 200u);
  EXPECT_LT(at - start, 260u);
  EXPECT_EQ(rig.messages("++++ Same as Start Freq"), 1u);
  EXPECT_EQ(rig.messages("scRmssi is less than or equal to CFG_FM_RX_CONFIG_RMSSITH"), 1u);
  EXPECT_EQ(rig.messages("@@@@ Return to starting frequency"), 1u);
  EXPECT_EQ(FM_RX_STATE_GetState(), FM_RX_TUNED);
  EXPECT_EQ(FM_CTRL_ChanToFreq(FM_CTRL_GetTunedChan()), 98100u);
  rig.run_ms(1000);
  EXPECT_EQ(FM_RX_STATE_GetState(), FM_RX_TUNED);
  EXPECT_EQ(rig.messages("@@@@ Return to starting frequency"), 1u);
}

// Tunes outside the band are refused with 0x12 and leave the manual-tune flag
// set, so the next tune status still logs its metrics line; a channel without a
// station reports service available 0.
FW_TEST(FmRxState, RefusedTunesAndAChannelWithoutAStation) {
  chip.fm().set_stations({station_at(98100)});
  AudioPeer::add_to(chip);
  Rig rig(chip);
  enable_bounded(rig);
  for (uint32_t khz : {75000u, 108100u}) {
    rig.post(manual_tune(khz));
    Bytes status = next_packet(rig, 200);
    ASSERT_TRUE(fm_test::is_status(status, 0x5401)) << khz;
    EXPECT_EQ(status[2], 0x12) << khz;
  }
  EXPECT_FALSE(rig.run_until_reply(300));
  rig.post(manual_tune(99000));
  ASSERT_TRUE(fm_test::is_status(next_packet(rig, 200), 0x5401));
  Bytes tuned = next_packet(rig, 200);
  ASSERT_EQ(tuned.size(), 14u);
  EXPECT_EQ(fm_test::get32(tuned, 3), 99000u);
  EXPECT_EQ(tuned[7], 0);  // service available
  EXPECT_EQ(rig.messages("Manual Tune Metrics"), 1u);
}

// An event a state does not take is refused with status 2 and recorded as last
// error {2, event, parameter 1}; one it ignores leaves no error. Event 1 without
// parameter 2 = 1 is refused everywhere; a state byte outside the table answers
// every event with 8. Radio off after the boot, then tuned; the other states are
// set directly (no enter operation) with the timers stopped.
FW_TEST(FmRxState, EventsEachStateRefuses) {
  chip.fm().set_stations({station_at(98100)});
  AudioPeer::add_to(chip);
  Rig rig(chip);
  using Error = std::array<uint8_t, 3>;
  auto post = [&](uint8_t id) {
    rig.on_core([id] {
      PF_SetLastError(0, 0, 0);
      dispatch(id, 7, 0);  // the workloop takes the queue in receive mode only
    });
    rig.settle();
    Error err{};
    rig.on_core([&err] { PF_GetLastError(err.data()); });
    return err;
  };
  struct Case {
    uint8_t state;
    std::vector<uint8_t> refused, ignored;  // event 8 is timer 7, which no state uses
    uint8_t status = 2;
  };
  const Case cases[] = {
      {FM_RX_RADIO_OFF, {1, 2, 5, 9, 11}, {4, 6, 7, 8}},
      {FM_RX_TUNED, {1, 4, 9, 11, 12}, {7}},
      {FM_RX_IDLE, {1, 9, 12}, {4, 6, 7, 8}},
      {FM_RX_TUNING, {1, 9, 11, 12}, {4, 6, 7, 8}},
      {FM_RX_SEARCHING, {1, 2, 5, 6, 11, 12}, {7}},
      {FM_RX_AF_TUNING, {1, 2, 4, 5, 6, 11, 12}, {7, 8}},
      {6, {1, 2, 4, 5, 6, 7, 8, 9, 11, 12}, {}, 8},
  };
  for (const Case& c : cases) {
    if (c.state == FM_RX_TUNED) {
      enable_bounded(rig);
      rig.post(manual_tune(98100));
      rig.run_ms(500);
      rig.read();
    } else if (c.state != FM_RX_RADIO_OFF) {
      rig.on_core([st = c.state] {
        set_state_quietly(st);
      });
    }
    ASSERT_EQ(FM_RX_STATE_GetState(), c.state);
    for (uint8_t id : c.refused)
      EXPECT_EQ(post(id), (Error{c.status, id, 7})) << int(c.state) << "/" << int(id);
    for (uint8_t id : c.ignored) EXPECT_EQ(post(id), (Error{0, 0, 0})) << int(c.state) << "/" << int(id);
    EXPECT_EQ(FM_RX_STATE_GetState(), c.state);
  }
}

// The enable's reply carries the receive configuration {emphasis 0 or 1, spacing,
// RDS standard, injection side}; entering TUNED pulses the core (0x305 := 1, 0).
FW_TEST(FmRxState, EnableReplyAndTheTunedPulse) {
  chip.fm().set_stations({station_at(98100)});
  AudioPeer::add_to(chip);
  Rig rig(chip);
  rig.on_core([] {
    FM_CtrlVars.ucRxEmphasis = 1;
    FM_CtrlVars.ucRxChSpacing = 2;
    FM_CtrlVars.ucRxRdsStd = 1;
    FM_CtrlVars.ucRxHlsi = 2;
  });
  chip.fm().clear_bus_log();
  rig.bounded_ms = 20;
  set_mode(rig, 1);
  ASSERT_TRUE(rig.run_until_reply(100));
  std::vector<Bytes> enable = replies(rig, 0x4C01);
  ASSERT_EQ(enable.size(), 1u);
  EXPECT_EQ(Bytes(enable[0].begin() + 6, enable[0].begin() + 10), (Bytes{1, 2, 1, 2}));
  rig.post(manual_tune(98100));
  rig.run_ms(500);
  ASSERT_EQ(FM_RX_STATE_GetState(), FM_RX_TUNED);
  using Step = sim::FmChip::BusStep;
  std::vector<Step> w;
  for (const Step& s : chip.fm().bus_log())
    if (s.write) w.push_back(s);
  // The RDS engine's reset pulses 0x305 too, right after 0x307 := 2, 0: not counted.
  size_t pulses = 0;
  for (size_t i = 0; i + 1 < w.size(); ++i)
    pulses += w[i] == Step{true, 0x305, 1} && w[i + 1] == Step{true, 0x305, 0} &&
              !(i >= 2 && w[i - 2] == Step{true, 0x307, 2} && w[i - 1] == Step{true, 0x307, 0});
  EXPECT_GE(pulses, 1u);
}

// An alternative frequency is tried only inside 87.6-107.9 MHz; one outside ends
// the jump at once with the return to the start.
FW_TEST(FmRxState, AfJumpTriesOnlyTheBroadcastBand) {
  chip.fm().set_stations({station_at(98100)});
  AudioPeer::add_to(chip);
  Rig rig(chip);
  enable_bounded(rig);
  ASSERT_NO_FATAL_FAILURE(tune_to_98_1(rig));
  const std::pair<uint32_t, bool> cases[] = {{87550, false}, {87600, true}, {107900, true}, {107901, false}};
  for (const auto& [khz, tried] : cases) {
    const size_t out_before = rig.messages("@@@@ bReturnToStart = DW8051_TRUE");
    const size_t tried_before = rig.messages("@@@@ ucAfListIndex 0 AF_VARS.usTuneFreq");
    rig.on_core([khz = khz] {
      uint8_t* i13 = PF_CFG_Item(13);
      const uint32_t afs[2] = {khz, 0};
      for (uint32_t n = 0; n < 2; ++n)
        for (uint32_t b = 0; b < 4; ++b) i13[8 + 4 * n + b] = static_cast<uint8_t>(afs[n] >> 8 * b);
      i13[6] = 1;
      FM_CtrlVars.ucRdsOn = 1;
      FM_CTRL_SetSrchMode(7);
      FM_CTRL_SetSrchCmd(1);
      uint8_t ev[3] = {0, 0xFF, 0};
      FM_CTRL_StartSearch(ev);
    });
    Bytes tuned = next_packet(rig, 2000);
    ASSERT_EQ(tuned.size(), 14u) << khz;
    EXPECT_EQ(fm_test::get32(tuned, 3), 98100u) << khz;
    EXPECT_EQ(rig.messages("@@@@ bReturnToStart = DW8051_TRUE") - out_before, tried ? 0u : 1u) << khz;
    EXPECT_EQ(rig.messages("@@@@ ucAfListIndex 0 AF_VARS.usTuneFreq") - tried_before, tried ? 1u : 0u) << khz;
    EXPECT_EQ(FM_RX_STATE_GetState(), FM_RX_TUNED) << khz;
  }
}

// RDS on a tuned mono station: the settle selects the non-coherent mode at once;
// RDS switched off in TUNED stops the intake, switched on selects the mode again.
FW_TEST(FmRxState, RdsOnAMonoStation) {
  sim::FmStation mono = station_at(98100);
  mono.stereo = false;
  chip.fm().set_stations({mono});
  AudioPeer::add_to(chip);
  Rig rig(chip);
  enable_bounded(rig);
  rig.on_core([] {
    uint8_t reg10 = FM_CTRL_GetReg(10);
    FM_CTRL_PutRdsOn(1, &reg10);
    FM_CTRL_SetReg(10, reg10);
  });
  ASSERT_NO_FATAL_FAILURE(tune_to_98_1(rig));
  const char* kSelected = "Pilot not detected - non-coherent mode with free running pll enabled...";
  EXPECT_EQ(rig.messages("Host is forcing non-coherent, enabling rds..."), 1u);
  EXPECT_EQ(rig.messages(kSelected), 1u);
  const uint32_t rds_word = PFAL_FM_DEMOD_BASE + 0x24;
  EXPECT_EQ(FM_RX_STATE_GetState(), FM_RX_TUNED);
  // RDS off, then on again, through the register-10 control in the tuned state.
  for (uint8_t on : {0, 1}) {
    const size_t selected = rig.messages(kSelected);
    rig.on_core([on] {
      uint8_t reg10 = FM_CTRL_GetReg(10);
      FM_CTRL_PutRdsOn(on, &reg10);
      FM_CTRL_SetReg(10, reg10);
      uint8_t ev[3] = {0, 0xFF, 0};
      FM_CTRL_SetRdsCtrl(reg10, ev);
    });
    rig.run_ms(20);
    EXPECT_EQ(rig.messages(kSelected) - selected, on ? 1u : 0u) << int(on);
    if (!on) {
      EXPECT_EQ(in_dword(rds_word) & 1u, 0u);
    }
  }
}
