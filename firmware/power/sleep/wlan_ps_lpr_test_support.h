// What the main image's WLAN power-save code hands to the low-power image, as a test
// component: it registers as low-power client 0, keeps the WLAN record (CMEM record 6)
// filled with a BSS the test describes, arms a power-manager timer of type 1 for the
// BSS's next beacon, votes power active with the low-power image allowed, and reads
// the hand-back after the return. The WLAN power-save code takes it over later.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "chip_io.h"
#include "kvt_pm_timer.h"
#include "npa_test_support.h"
#include "oru.h"
#include "pm.h"
#include "sleep.h"
#include "sleep_internal.h"
#include "sleep_test_support.h"
#include "timer.h"
#include "ubsp.h"
#include "ubsp_runtime.h"
#include "ubsp_wlan.h"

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
  uint32_t timer = 0;  // the power-manager timer's handle
  uint32_t slot = 0;
  uint32_t enters = 0, exits = 0;
  HandBack after;
};
inline State& state() {
  static State s;
  return s;
}

inline uint32_t record() { return ubsp_cmem_alloc(UBSP_WLAN_RECORD_BYTES, UBSP_CMEM_ID_WLAN); }

inline HandBack read_hand_back() {
  const uint32_t r = record();
  HandBack h;
  h.pending = in_byte(r + UW_PENDING);
  h.reason = in_byte(r + UW_REASON);
  h.p1 = in_dword(r + UW_PARAM1);
  h.p2 = in_dword(r + UW_PARAM2);
  const uint32_t entry = ubsp_cmem_alloc(KVT_PM_SHARED_TIMER_BYTES, UBSP_CMEM_ID_PM_TIMERS) +
                         (state().slot + 1) * KVT_PM_SHARED_ENTRY_BYTES;
  h.next_beacon = uint64_t{in_dword(entry + 4)} << 32 | in_dword(entry);
  return h;
}

inline void WLAN_PS_RegisterLPRCallbacks() {
  static const pm_ubsp_client_cb callbacks = {
      [](void** context, void*) { *context = nullptr; },
      nullptr,
      [](void*, void*) { ++state().enters; },
      nullptr,
      [](void*, void*) {
        ++state().exits;
        state().after = read_hand_back();
      },
      nullptr,
  };
  pm_register_ubsp_client(0, &callbacks);
  const uint32_t r = record();
  for (uint32_t i = 0; i < UBSP_WLAN_RECORD_BYTES; i += 4) out_dword(r + i, 0);
}

// The TSF of the BSS now.
inline uint64_t tsf(const Bss& b) { return uint64_t{in_dword(b.tsf_low + 4)} << 32 | in_dword(b.tsf_low); }

// Writes the BSS into the record, arms the power-manager timer for its next beacon
// (less the wake-up advance) and votes. Returns the TSF of that beacon.
inline uint64_t hand_over(const Bss& b) {
  const uint32_t r = record();
  const uint32_t s = r + UW_BSS;
  out_dword(r + UW_STATE, UW_STATE_OFF);
  out_dword(r + UW_ADVANCE, b.advance_us);
  out_dword(r + UW_MODE, b.mode);
  out_dword(r + UW_INT_MASK, 1u << 12 | 1u << 25);
  const uint64_t bi = uint64_t{b.beacon_interval} * 1024;
  const uint64_t now = tsf(b);
  const uint64_t next = (now + 10000 + bi - 1) / bi * bi;
  out_word(s + UB_FLAGS, static_cast<uint16_t>(1 | b.flags));
  out_word(s + UB_BI, b.beacon_interval);
  out_word(s + UB_BI_SEEN, b.beacon_interval);
  out_word(s + UB_CAP_IGNORE, 0xFFFF);
  out_dword(s + UB_TSF_ADDR, b.tsf_low);
  auto put64 = [](uint32_t at, uint64_t v) {
    out_dword(at, static_cast<uint32_t>(v));
    out_dword(at + 4, static_cast<uint32_t>(v >> 32));
  };
  put64(s + UB_REF_TBTT, bi);
  put64(s + UB_LAST_BEACON, now);
  put64(s + UB_SLEEP_TSF, now);
  put64(r + UW_SLEEP_TIME, ubsp_now());
  for (uint32_t i = 0; i < 3; ++i) {
    out_word(s + UB_LI_TABLE + 16 * i, b.listen[i]);
    out_dword(s + UB_LI_TABLE + 16 * i + 4, b.dwell_us[i]);
    put64(s + UB_LI_TABLE + 16 * i + 8, now);
  }
  out_byte(s + UB_WINDOW_BASE, b.window_tu);
  out_byte(s + UB_WINDOW, b.window_tu);
  out_byte(s + UB_WINDOW_MIN, b.min_window_tu);
  out_byte(s + UB_MISS_LIMIT, b.miss_limit);
  out_byte(s + UB_COUNT_LIMIT, b.count_limit);
  out_byte(s + UB_BET_WAKES, b.bet_wakes);
  out_word(s + UB_LEAD, b.lead_us);
  out_byte(s + UB_COUNTDOWN, b.countdown);
  out_word(s + UB_CD_RELOAD, b.countdown_reload);
  out_byte(s + UB_DTIM, b.dtim_period);
  out_word(s + UB_RSSI_CFG, b.rssi_config);
  State& st = state();
  KVT_PM_TimerAlloc(KVT_PM_TIMER_UBSP, nullptr, &st.timer);
  st.slot = st.timer;  // the handle is the slot's number
  out_dword(s + UB_SLOT_WORD, (st.slot & 0xF) << 25);
  KVT_PM_TimerStart(&st.timer, static_cast<uint32_t>(next - now - b.advance_us), 0);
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
// handed over, the mode entered and left; returns once the main image runs again.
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
    for (int i = 0; i < 40 && timer_get_time_till_first_non_deferrable_timer() < 60 * kMs; ++i) oru_sleep(5);
    npa_test::read_log("Sleep Info");
    timer_def(&main_timer, nullptr, nullptr, 0, [](timer_cb_data_type) {}, 0);
    timer_set_64(&main_timer, ms, 0, T_MSEC);
    WLAN_PS_RegisterLPRCallbacks();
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
    res.after = state().exits ? state().after : read_hand_back();
    res.info = npa_test::read_log("Sleep Info");
    timer_clr_64(&main_timer, T_TICK);
    pm_timer_reset();
    pm_vote_power_mode(0x10000002, 0xFFFF);  // WLAN inactive again
  }, 19200ull * (main_ms + 2000));
  return res;
}

}  // namespace wlan_ps_test
