// A stay in the low-power image with the main image's WLAN power-save code on the
// other side: the WLAN firmware is started (its power save registers as low-power
// client 0 and owns CMEM record 6 and the BSS's TBTT timer), the test puts BSS 0's
// sleep state into the power-save records, arms the BSS's TBTT timer for its next
// beacon and votes power active with the low-power image allowed; the power manager's
// enter callback (power save's) fills the record, its exit callback reads it back.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "chip_io.h"
#include "dog.h"
#include "kvt_pm_timer.h"
#include "npa_test_support.h"
#include "oru.h"
#include "pwrsave_bss.h"
#include "pwrsave_chip.h"
#include "pwrsave_cmem_lpr.h"
#include "pwrsave_engine.h"
#include "pwrsave_timer.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "wlan_test_support.h"
#include "pm.h"
#include "sleep.h"
#include "sleep_internal.h"
#include "sleep_test_support.h"
#include "timer.h"
#include "ubsp.h"
#include "ubsp_runtime.h"
#include "ubsp_wlan.h"
#include "oru_timer.h"
#include "timetick.h"

namespace wlan_ps_test {

struct Bss {
  uint16_t beacon_interval = 20;  // TU
  uint8_t dtim_period = 1;
  uint16_t listen[3] = {1, 0, 0};
  uint32_t dwell_us[3] = {0, 0, 0};
  uint32_t tsf_low = 0xfb081418;  // the timing unit's TSF pair 0
  uint32_t advance_us = 2000;
  uint16_t lead_us = 1000;
  uint8_t window_tu = 20, min_window_tu = 5;
  uint8_t miss_limit = 0, count_limit = 10, bet_wakes = 0xFF;
  uint32_t mode = 0;
  uint16_t flags = 0;  // beyond bit 0 (active)
  uint8_t countdown = 0;
  uint16_t countdown_reload = 0;
  uint16_t rssi_config = 8 << 8;
};

struct HandBack {
  uint8_t pending = 0, reason = 0;
  uint32_t p1 = 0, p2 = 0;
  uint64_t next_beacon = 0;  // the shared timer entry's expiry (system ticks)
};

struct State {
  uint32_t slot = 0;  // the TBTT timer's slot
  HandBack after;
};
inline State& state() {
  static State s;
  return s;
}

inline uint8_t* record() { return gCmemLpr.pCmemRecord; }

// The hand-back as the exit callback found it (its snapshot), or the record itself
// when no exit ran.
inline HandBack read_hand_back(const uint8_t* r) {
  HandBack h;
  h.pending = r[UW_PENDING];
  h.reason = r[UW_REASON];
  std::memcpy(&h.p1, r + UW_PARAM1, 4);
  std::memcpy(&h.p2, r + UW_PARAM2, 4);
  const uint32_t entry = ubsp_cmem_alloc(KVT_PM_SHARED_TIMER_BYTES, UBSP_CMEM_ID_PM_TIMERS) +
                         (state().slot + 1) * KVT_PM_SHARED_ENTRY_BYTES;
  h.next_beacon = uint64_t{in_dword(entry + 4)} << 32 | in_dword(entry);
  return h;
}

// Before the boot: the WLAN core shows a chip version the firmware knows.
inline void before_boot(sim::Chip& chip) { wlan_test::set_chip_version(chip, wlan_test::Rig::kChipVersion); }

// Starts the WLAN firmware (after the boot): the host opens its ports and starts the
// HAL, whose start runs power save's start-up.
inline void start_wlan(sim::Chip& chip) {
  sim::SmemPeer& apps = *hostcomm_test::apps_peer();
  const int wlan = apps.open_port("WLAN_CTRL", wlan_test::kEdge, wlan_test::kFifo);
  apps.open_port("SELVARN_CTRL", wlan_test::kEdge, wlan_test::kFifo);
  chip.run_until_idle();
  const std::vector<uint8_t> start = wlan_test::hal_msg(0, 16);
  apps.write_packet(wlan, start.data(), static_cast<uint32_t>(start.size()));
  chip.run_until_idle();
  apps.read_packets(wlan);
  chip.run_until_idle();
}

// The TSF of the BSS now.
inline uint64_t tsf(const Bss& b) { return uint64_t{in_dword(b.tsf_low + 4)} << 32 | in_dword(b.tsf_low); }

// Puts the BSS into power save's records as a BMPS power-down leaves them, arms its
// TBTT timer for the next beacon (less the wake-up advance) and votes. Returns the TSF
// of that beacon.
inline uint64_t hand_over(const Bss& b) {
  tHalBssEntry& bss = *halBssTableGetBssInfo(0);
  bss.flags |= 1;
  bss.bssIdx = 0;
  bss.systemRole = 3;
  bss.ucSessionId = 0;
  bss.beaconInterval = b.beacon_interval;
  tHalBssPsParams& prm = bss.psParams;
  prm.fwListenInterval = b.listen[0];
  prm.ucBcnRxWindowMs = b.window_tu;
  prm.ucBcnMissWaitBi = b.miss_limit;
  prm.cfg71Value = b.bet_wakes;
  prm.keepAliveWord = (prm.keepAliveWord & ~0xFFu) | b.count_limit;
  prm.earlyWakeWord = (prm.earlyWakeWord & ~0xFFFFu) | b.lead_us;
  prm.bcnFilterPeriod = static_cast<uint8_t>(b.countdown_reload);
  prm.uPsFeatures = (b.flags & 1u << 4) ? prm.uPsFeatures | PS_FEAT_BCN_FILTER : prm.uPsFeatures & ~PS_FEAT_BCN_FILTER;
  prm.rssiFilterPeriod = static_cast<uint8_t>(b.rssi_config);
  prm.numBcnPerRssiAvg = static_cast<uint8_t>(b.rssi_config >> 8);
  const uint64_t bi = uint64_t{b.beacon_interval} * 1024;
  const uint64_t now = tsf(b);
  const uint64_t next = (now + 10000 + bi - 1) / bi * bi;
  PwrSaveBssPsInfo& p = *PwrSave_GetBssPsInfo(0);
  p.uBssPsFlags = (p.uBssPsFlags & ~(0xFFu << 19)) | uint32_t{b.dtim_period} << 19;
  p.pTsfLoReg = b.tsf_low;
  p.ullRefTbtt = bi;
  p.ullLastBcnTsf = now;
  p.ucBcnFltPeriod = b.countdown;
  for (uint32_t i = 0; i < 3; ++i) p.aLiLevel[i] = {b.listen[i], now, b.dwell_us[i]};
  gPwrSaveChip.ullSavedTsf1 = now;
  gPwrSaveChip.ullPwrDownTick = ubsp_now();
  gPwrSaveGlobalCtx.uPwrDownInDown = 1;  // job 15 took the core down
  gPwrSaveGlobalCtx.uWakeLeadUs = b.advance_us + 2000;
  gCmemLpr.thru.bssWord[0] = uint32_t{b.min_window_tu} << 16;
  gCmemLpr.thru.halFlagWord = b.mode & 1;
  gCmemLpr.thru.fwConfigWord15C = b.mode >> 1 & 1;
  out_dword(UW_REG_INT_ENABLE, 1u << 12 | 1u << 25);  // the MAC interrupts the image runs with
  // The stay's set-up gave every power-manager timer back: the BSS takes its TBTT
  // timer again (type 1, the one that runs on inside the low-power image).
  PwrSavePmTimer& timer = PwrSave_GetBssTimers(0)->ntbtt;
  KVT_PM_TimerAlloc(KVT_PM_TIMER_UBSP, timer.hEvent, &timer.hTimer);
  state().slot = timer.hTimer;
  KVT_PM_TimerStart(&timer.hTimer, static_cast<uint32_t>(next - now - b.advance_us), 0);
  pm_vote_power_mode(0x10004003, 0xFFFF);  // WLAN: power active, low-power image 2
  return next;
}

// What one stay left for the main image.
struct StayResult {
  uint64_t first_beacon = 0, woke = 0, main_deadline = 0;
  uint32_t latency = 0, flag_after = 0;
  HandBack after;
  std::vector<std::string> info;  // the "Sleep Info" log of the stay
};

// One mode-0 stay on the component task: a main-image timer `main_ms` away, the BSS
// handed over, the mode entered and left; returns once the stay's work is done, also
// when the main image is powered down by then (an idle image that wakes only for the
// watchdog's kick goes down again without a plain wait, where the harness would look).
inline StayResult stay(sim::Chip& chip, const Bss& bss, uint32_t main_ms) {
  static Bss b;
  static uint32_t ms;
  static StayResult res;
  b = bss;
  ms = main_ms;
  res = {};
  sleep_test::component(chip, [] {
    constexpr uint64_t kMs = 19200;
    static timer_type main_timer;
    pm_timer_reset();
    // A quiet window: the main image's next timer (the watchdog's kick aside, which
    // the image takes over) at least 60 ms away.
    for (int i = 0; i < 40 && timer_get_time_till_first_non_deferrable_timer_except(dog_kick_timer()) < 60 * kMs; ++i)
      oru_sleep(5);
    npa_test::read_log("Sleep Info");
    timer_def(&main_timer, nullptr, nullptr, 0, [](timer_cb_data_type) {}, 0);
    timer_set_64(&main_timer, ms, 0, T_MSEC);
    const uint32_t exits = gCmemLpr.exits;
    res.first_beacon = hand_over(b);
    const uint32_t locked = oru_int_lock();
    sleep_synth_lprm* mode = sleep_registry()->modes[0];
    sleep_synth_enter(mode, ubsp_now() + ms * kMs, 0, 0);
    res.woke = ubsp_now();
    sleep_synth_exit(mode, 0, 0);
    if (!locked) oru_int_free();
    res.main_deadline = pm_timer_statistics().deadline;
    res.flag_after = in_dword(UBSP_LOW_POWER_FLAG_ADDR);
    res.latency = in_dword(ubsp_cmem_alloc(4, UBSP_CMEM_ID_SLEEP_LATENCY));
    res.after = read_hand_back(gCmemLpr.exits != exits ? gCmemLpr.snapshot : record());
    res.info = npa_test::read_log("Sleep Info");
    timer_clr_64(&main_timer, T_TICK);
    pm_timer_reset();
    pm_vote_power_mode(0x10000002, 0xFFFF);  // WLAN inactive again
  }, 19200ull * (main_ms + 2000), false);
  return res;
}

}  // namespace wlan_ps_test
