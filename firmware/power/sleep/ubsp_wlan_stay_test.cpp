// The low-power image following a BSS's beacons in a mode-0 stay, in the booted
// firmware with the resource-power processor's peer and the MAC of the stay: the
// WLAN power-save component hands over a BSS, the image wakes at each TBTT, lets the
// MAC take the beacon, powers itself down in between, and hands back for a beacon
// the host must see; the main image reads the reason and the next beacon time.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "chip_io.h"
#include "chip_wlan_lpmac.h"
#include "dog.h"
#include "firmware_test.h"
#include "kvt_pm_timer.h"
#include "npa_test_support.h"
#include "oru.h"
#include "oru_timer.h"
#include "pm_test_support.h"
#include "rpm_test_support.h"
#include "sleep.h"
#include "sleep_internal.h"
#include "sleep_modes.h"
#include "sleep_test_support.h"
#include "smd.h"
#include "timer.h"
#include "timetick.h"
#include "ubsp.h"
#include "ubsp_runtime.h"
#include "ubsp_sleep.h"
#include "ubsp_wlan.h"
#include "wlan_ps_lpr_test_support.h"

#include "ubsp_beacons.inc"

namespace {

using sleep_test::count;
using Beacon = sim::LpMacModel::Beacon;


// What the chip showed at each of the image's own power-downs (progress 0x77: the
// wake time is written, the sequencer not yet started).
struct PowerDown {
  uint64_t wake, compare, at;
  bool self_refresh;
};

std::vector<uint32_t> g_progress;
std::vector<PowerDown> g_downs;

uint64_t read64(sim::Chip& c, uint32_t at) {
  return uint64_t{c.memory().read(at + 4, 4)} << 32 | c.memory().read(at, 4);
}

// One stay with the BSS `bss` handed over and a main-image timer 100 ms away.
wlan_ps_test::StayResult run_wlan_stay(sim::Chip& chip, const wlan_ps_test::Bss& bss) {
  g_progress.clear();
  g_downs.clear();
  chip.memory().reg(sim::kBootProgress).on_write = [](uint32_t, uint32_t written) {
    const uint32_t code = written >> 1 & 0xff;
    g_progress.push_back(code);
    if (code != 0x77) return;
    sim::Chip& c = sim::Chip::current();
    g_downs.push_back({read64(c, UBSP_RPM_WAKE_TIME), read64(c, UBSP_KTIMER_COMPARE_LO), c.clock().now(),
                       c.main_memory_self_refresh()});
  };
  wlan_ps_test::StayResult r = wlan_ps_test::stay(chip, bss, 100);
  chip.memory().reg(sim::kBootProgress).on_write = nullptr;
  return r;
}

// Two beacons the MAC takes itself, then one for the host: the image powers the core
// down between the TBTTs (the wake time it hands the resource-power processor is the
// compare less the sleep latency), never touching main memory, and hands back with
// reason 2; the main image resumes and finds the reason and the next beacon's time.
FW_TEST(UbspWlanStay, HandledBeaconsSleepAndABeaconForTheHostHandsBack) {
  wlan_ps_test::before_boot(chip);
  sim::RpmPeer& rpm = rpm_test::boot(chip);
  rpm.set_memory_follows_clock(true);
  wlan_ps_test::start_wlan(chip);
  const size_t before = rpm.messages().size();
  sim::LpMacModel mac(chip, 0xfb081418, 20);
  mac.push(Beacon::Handled);
  mac.push(Beacon::Handled);
  mac.push(Beacon::ForHost);
  const wlan_ps_test::StayResult st = run_wlan_stay(chip, wlan_ps_test::Bss{});
  ASSERT_FALSE(chip.core().halted()) << chip.halt().message << " " << chip.halt().file << ":" << chip.halt().line;
  const std::vector<uint32_t>& progress = g_progress;

  // uBSP mode, the WLAN path's entry and three TBTTs served, one each.
  EXPECT_NE(std::find(progress.begin(), progress.end(), 0x9Bu), progress.end());
  EXPECT_NE(std::find(progress.begin(), progress.end(), 0x97u), progress.end());
  ASSERT_EQ(mac.served().size(), 3u);
  const uint64_t bi = 20 * 1024;
  EXPECT_EQ(mac.served()[0].tbtt, st.first_beacon);
  for (size_t i = 1; i < mac.served().size(); ++i) EXPECT_EQ(mac.served()[i].tbtt, mac.served()[i - 1].tbtt + bi);
  for (const auto& s : mac.served()) EXPECT_FALSE(s.dropped);

  // The image's own power-downs between the beacons: the wake time is the compare
  // less the latency of record 10, and main memory stays in self-refresh.
  ASSERT_GE(g_downs.size(), 2u);
  for (const PowerDown& d : g_downs) {
    EXPECT_EQ(d.wake, d.compare - st.latency);
    EXPECT_TRUE(d.self_refresh);
  }
  for (const sim::Fault& f : chip.memory().faults()) EXPECT_NE(f.kind, sim::Fault::Kind::SelfRefresh) << std::hex << f.address;

  // Lowering 1..5 at entry, restoring 6..10 for the hand-back.
  const auto& m = rpm.messages();
  size_t first = before;
  while (first < m.size() && m[first].msg_id != 1) ++first;
  ASSERT_LE(first + 10, m.size());
  for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(m[first + i].msg_id, i + 1);

  // Reason 2 with BSS 0, before the main image's deadline; the next beacon moved on.
  EXPECT_EQ(st.after.pending, 1);
  EXPECT_EQ(st.after.reason, UW_REASON_BEACON_HOST);
  EXPECT_EQ(st.after.p1, 0u);
  EXPECT_LT(st.woke, st.main_deadline);
  EXPECT_GT(st.after.next_beacon, mac.served().back().tick);
  EXPECT_EQ(st.flag_after, 0u);
  EXPECT_EQ(count(st.info, "Handling RPM Acks cleared in uBSP context"), 1u);
}

// Full reception from the first wake-up on (the beacon-filter countdown used and run
// out): the MAC delivers each beacon whole on the receive work queue, the image checks
// it in software and takes the slow power-down; a beacon with a malformed P2P element
// then hands back with reason 6 instead of stopping the image.
FW_TEST(UbspWlanStay, WholeBeaconsAreCheckedAndABrokenP2pElementHandsBack) {
  wlan_ps_test::before_boot(chip);
  sim::RpmPeer& rpm = rpm_test::boot(chip);
  rpm.set_memory_follows_clock(true);
  wlan_ps_test::start_wlan(chip);
  sim::LpMacModel mac(chip, 0xfb081418, 20);
  mac.push_frame(kBeaconPlain);
  mac.push_frame(kBeaconPlain);
  mac.push_frame(kBeaconP2pBroken);
  wlan_ps_test::Bss bss;
  bss.flags = 1u << 4;
  bss.countdown = 0;
  bss.countdown_reload = 3;
  const wlan_ps_test::StayResult st = run_wlan_stay(chip, bss);
  ASSERT_FALSE(chip.core().halted()) << chip.halt().message << " " << chip.halt().file << ":" << chip.halt().line;
  ASSERT_EQ(mac.served().size(), 3u);
  for (const auto& s : mac.served()) EXPECT_FALSE(s.dropped);
  EXPECT_GE(g_downs.size(), 2u);
  for (const sim::Fault& f : chip.memory().faults()) EXPECT_NE(f.kind, sim::Fault::Kind::SelfRefresh) << std::hex << f.address;
  EXPECT_EQ(st.after.pending, 1);
  EXPECT_EQ(st.after.reason, UW_REASON_SW_BEACON);
  EXPECT_LT(st.woke, st.main_deadline);
  EXPECT_EQ(chip.memory().read(sim::kLpMacDpuQueue * 0x100 + 0xfb80000c, 4), 0u);  // every frame taken
  EXPECT_EQ(st.flag_after, 0u);
}

// The BMPS power-down's own vote decides the sleep mode: with one session-0 BSS power
// save votes the low-power-image base 0x1000400A, and for a long enough sleep the
// solver then chooses mode 0 (the low-power image); while WLAN votes the image
// disabled it chooses mode 1.
FW_TEST(UbspWlanStay, ThePowerDownVoteLetsTheSolverChooseTheLowPowerImage) {
  wlan_ps_test::before_boot(chip);
  rpm_test::boot(chip);
  wlan_ps_test::start_wlan(chip);
  static int chosen[2];
  static uint32_t vote;
  sleep_test::component(chip, [] {
    auto solve = [] {
      sleep_solver_input in = {0xFFFFFFFFu, 0x7D19A, ~0ull, sleep_registry(), 1, 0, 0};
      sleep_solver_output out{};
      sleep_solver_run(&in, &out);
      for (int i = 0; i < 3; ++i)
        if (out.count && out.modes[0] == sleep_registry()->modes[i]) return i;
      return -1;
    };
    // Nothing else keeps the crystal or the rails up: the power manager's own holds go.
    pm_test::release();
    wlan_ps_test::hand_over(wlan_ps_test::Bss{});
    KVT_PM_TimerStop(&PwrSave_GetBssTimers(0)->ntbtt.hTimer);
    pm_vote_power_mode(0x10002003, 0xFFFF);  // WLAN: power active, low-power image disabled
    chosen[0] = solve();
    gHalFwConfig.lowPowerImage = 1;
    PwrSaveUtilityPwrDownProcedures(2);
    vote = gPwrSaveChipPwrStats.lastVote;
    chosen[1] = solve();
    PwrSaveUtility_WlanChipPwrUp();
    pm_vote_power_mode(0x10000002, 0xFFFF);
  });
  ASSERT_FALSE(chip.core().halted()) << chip.halt().message;
  EXPECT_EQ(chosen[0], 1) << "the image disabled by WLAN: the next mode";
  EXPECT_EQ(vote & ~0x60010u, 0x1000C00Au) << "0x1000400A, low latency, the chain bits";
  EXPECT_EQ(chosen[1], 0) << "mode 0: the low-power image";
}

// The watchdog's kick timer is no deadline of the hand-over (the low-power image kicks
// the watchdog during a stay): with the kick 10 ms after the low-power timer the enter
// hands over, and the deadline entry names a later timer; a task's own timer in the
// kick's place keeps the main image.
FW_TEST(UbspWlanStay, TheWatchdogKickDoesNotKeepTheMainImage) {
  wlan_ps_test::before_boot(chip);
  rpm_test::boot(chip);
  wlan_ps_test::start_wlan(chip);
  static uint32_t flag[2];
  static uint64_t kick[2], deadline[2];
  static timer_type other;
  sleep_test::component(chip, [] {
    for (int i = 0; i < 2; ++i) {
      pm_timer_reset();
      // The kick 20 to 50 ms ahead and every other timer at least 30 ms after it: the
      // low-power timer 10 ms before the kick has the 5 ms it needs.
      auto kick_in = [] { return timer_get_expiry_64(const_cast<timer_type*>(dog_kick_timer())) - ubsp_now(); };
      for (int n = 0; n < 200 && (kick_in() < 20 * 19200 || kick_in() > 50 * 19200 ||
                                  timer_get_time_till_first_non_deferrable_timer_except(dog_kick_timer()) <
                                      kick_in() + 30 * 19200);
           ++n)
        oru_sleep(1);
      kick[i] = timer_get_expiry_64(const_cast<timer_type*>(dog_kick_timer()));
      if (i == 1) {
        timer_def(&other, nullptr, nullptr, 0, [](timer_cb_data_type) {}, 0);
        timer_set_64(&other, kick[i] - ubsp_now(), 0, T_TICK);
      }
      static uint32_t h = 0;
      KVT_PM_TimerAlloc(KVT_PM_TIMER_UBSP, nullptr, &h);
      KVT_PM_TimerStart(&h, static_cast<uint32_t>((kick[i] - 10 * 19200 - ubsp_now()) * 10 / 192), 0);
      pm_enter_ubsp(0);
      flag[i] = in_dword(UBSP_LOW_POWER_FLAG_ADDR);
      const uint32_t entry0 = ubsp_cmem_alloc(KVT_PM_SHARED_TIMER_BYTES, UBSP_CMEM_ID_PM_TIMERS);
      deadline[i] = uint64_t{in_dword(entry0 + 4)} << 32 | in_dword(entry0);
      pm_exit_ubsp();
      if (i == 1) timer_clr_64(&other, T_TICK);
    }
    pm_timer_reset();
  });
  ASSERT_FALSE(chip.core().halted()) << chip.halt().message;
  EXPECT_EQ(flag[0], 1u) << "handed over past the kick";
  EXPECT_GT(deadline[0], kick[0] + 10 * 19200);
  EXPECT_EQ(flag[1], 0u) << "another timer at the same place keeps the main image";
}

// Ten virtual seconds of a DTIM-1 BSS at a 100 TU beacon interval, stay after stay
// (a stay ends at the main image's next timer, or after the beacon before it): the
// MAC sees the image take the beacon of every TBTT of the grid (TSF multiples of
// 102400 us) but the first and the one just after each main-image timer that needs
// a wake (the hand-over is refused within 20 ms before it). The watchdog stays quiet
// through stays of seconds (the image kicks it), and the main image's watchdog task
// goes on kicking every 100 ms once the main image stays awake.
FW_TEST(UbspWlanStay, EveryBeaconOfA100TuBssIsTakenForTenSeconds) {
  wlan_ps_test::before_boot(chip);
  sim::RpmPeer& rpm = rpm_test::boot(chip);
  rpm.set_memory_follows_clock(true);
  wlan_ps_test::start_wlan(chip);
  constexpr uint64_t kBiUs = 100 * 1024;
  sim::LpMacModel mac(chip, 0xfb081418, 100);
  const uint64_t tsf0 = mac.tsf();
  const uint64_t tick0 = chip.clock().now();
  std::vector<uint64_t> wakes;  // the main-image deadlines the stays ended at (TSF us)
  uint64_t longest = 0;
  // Ten seconds hold about a hundred stays; stays that take no time end the loop too.
  int stays = 0;
  while (chip.clock().now() - tick0 < 19200ull * 10000 && !chip.core().halted() && ++stays <= 1000) {
    wlan_ps_test::Bss bss;
    bss.beacon_interval = 100;
    const uint64_t from = chip.clock().now();
    const wlan_ps_test::StayResult r = wlan_ps_test::stay(chip, bss, 10000);
    longest = std::max(longest, r.woke - from);
    if (r.main_deadline) wakes.push_back(tsf0 + (r.main_deadline - tick0) * 10 / 192);
  }
  ASSERT_FALSE(chip.core().halted()) << chip.halt().message;
  ASSERT_LE(stays, 1000) << "1000 stays without ten seconds passing";
  const uint64_t tsf_end = tsf0 + 10000000;
  std::vector<uint64_t> taken;
  for (const auto& s : mac.served())
    if (s.kind == Beacon::Handled && !s.dropped && s.tbtt > tsf0 && s.tbtt <= tsf_end) taken.push_back(s.tbtt);
  std::sort(taken.begin(), taken.end());
  taken.erase(std::unique(taken.begin(), taken.end()), taken.end());
  uint32_t tbtts = 0, missed_unexplained = 0;
  std::string missed;
  for (uint64_t t = (tsf0 / kBiUs + 1) * kBiUs; t <= tsf_end; t += kBiUs) {
    ++tbtts;
    if (std::binary_search(taken.begin(), taken.end(), t)) continue;
    missed += " " + std::to_string((t - tsf0) / 1000) + " ms";
    const bool first = t < tsf0 + 2 * kBiUs;
    const bool after_wake = std::any_of(wakes.begin(), wakes.end(), [t](uint64_t w) { return w < t && t - w < 2 * kBiUs; }) ||
                            std::any_of(wakes.begin(), wakes.end(), [t](uint64_t w) { return w >= t && w - t < 30000; });
    if (!first && !after_wake) {
      ++missed_unexplained;
      ADD_FAILURE() << "the TBTT at TSF " << t << " was not taken";
    }
  }
  std::sort(wakes.begin(), wakes.end());
  wakes.erase(std::unique(wakes.begin(), wakes.end()), wakes.end());
  EXPECT_GE(tbtts, 97u);  // 10 s of 102.4 ms periods
  EXPECT_LE(tbtts, 98u);
  EXPECT_GE(taken.size(), tbtts - 1 - wakes.size());
  EXPECT_LE(wakes.size(), 5u) << "an idle image's own timers: a few in ten seconds";
  EXPECT_EQ(missed_unexplained, 0u);
  EXPECT_GT(longest, 375 * 19200ull) << "stays longer than the watchdog's bark time";
  EXPECT_EQ(chip.watchdog_bites(), 0u);
  std::printf("beacons taken %zu of %u TBTTs (missed at%s), main-image wakes %zu, longest stay %.0f ms\n",
              taken.size(), tbtts, missed.c_str(), wakes.size(), static_cast<double>(longest) / 19200.0);

  // The main image awake (the supply held on): its watchdog task kicks every 100 ms.
  static npa_client_handle hold;
  sleep_test::component(chip, [] {
    hold = npa_create_sync_client("/core/cpu/vdd", "road", NPA_CLIENT_REQUIRED);
    npa_issue_scalar_request(hold, 1);
  });
  const uint32_t kicks = chip.watchdog_kicks();
  chip.run_for(19200ull * 1000);
  EXPECT_GE(chip.watchdog_kicks() - kicks, 9u);
  EXPECT_LE(chip.watchdog_kicks() - kicks, 12u);
  EXPECT_FALSE(chip.core().halted()) << chip.halt().message;
  EXPECT_EQ(chip.watchdog_bites(), 0u);
}

}  // namespace
