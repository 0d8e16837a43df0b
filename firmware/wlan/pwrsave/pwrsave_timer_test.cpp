// Power-save timestamps and timers: TSF-based DAL timers on the MTP workloop in
// virtual time, the NTBTT power-manager timer's start, expiries and the
// keep-alive job.
#include <gtest/gtest.h>

#include "kvt_pm_timer.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "cli_log.h"
#include "hal_clock.h"
#include "firmware_test.h"
#include "hal_table_entries.h"
#include "pwrsave_engine.h"
#include "pwrsave_lock.h"
#include "slm_coex.h"
#include "pwrsave_sleep_test_support.h"
#include "pwrsave_timer.h"
#include "slm_common.h"
#include "slm_callees.h"
#include "slm_test_support.h"
#include "wlan_test_support.h"

namespace {

using wlan_test::Rig;

TEST(PwrSaveTime, TicksConvertToMicrosecondsInStepsOf100) {
  struct Case {
    uint32_t start, end, us;
  } cases[] = {{0, 32000, 1000000}, {0, 1, 0}, {0, 2, 100}, {0xfffffff0u, 0x10u, 1000}};
  for (const Case& c : cases) EXPECT_EQ(PwrSave_TicksDiffToUs(c.start, c.end), c.us) << c.end;
  // Across tick 429,496,730 the value goes on: differences stay right modulo 2^32.
  const uint32_t before = PwrSave_TicksDiffToUs(0, 429496720), after = PwrSave_TicksDiffToUs(0, 429496740);
  EXPECT_EQ(after - before, 600u);
  EXPECT_EQ(PwrSave_TicksDiffToUs(429496720, 429496740), 600u);
}

int g_fired;
std::vector<uint64_t> g_fired_at;  // system-timer ticks of each expiry
void count_expiry(void*) {
  ++g_fired;
  g_fired_at.push_back(halSysTimerGetTicks());
}
// Microseconds from `from` to each expiry.
std::vector<uint64_t> expiries_after(uint64_t from) {
  std::vector<uint64_t> us;
  for (uint64_t t : g_fired_at) us.push_back((t - from) * 1000000 / sim::Clock::kTicksPerSecond);
  return us;
}

constexpr uint32_t kPeriod = 102400;
constexpr uint64_t kNow = 1000000;

// A started WLAN with BSS 0's timer set created and the power-save log open.
struct TimerRig {
  explicit TimerRig(sim::Chip& c) : chip(c), rig(c) {
    rig.open_and_start();
    bss.bssIdx = 0;
    bss.flags = 1;
    PwrSave_GetBssPsInfo(0)->pTsfLoReg = sim::kMtuTsfLow[0];
    // The engine's start-up created each BSS's timer set.
    rig.host.component([] { cliLogInit(1); });
    b = PwrSave_GetBssTimers(0);
    PwrSave_GetBssPsInfo(0)->uBssPsFlags |= BSS_PS_BMPS;
    g_fired = 0;
  }
  // Starts keep-alive timer 1 from `firstTsf` (now is 1,000,000 on the BSS's TSF).
  int32_t start(uint64_t firstTsf) {
    int32_t r = 9;
    g_fired = 0;
    g_fired_at.clear();
    rig.host.component([&] {
      if (started == 0) chip.wlan().mtu().set_tsf(0, kNow);  // the BSS's TSF at the first start
      started = halSysTimerGetTicks();
      r = CorexDalTsfBasedPeriodicTimer_Start(&b->keepAlive1, firstTsf, kPeriod, count_expiry, &bss);
    });
    return r;
  }
  void run_us(uint64_t us) { chip.run_for(us * sim::Clock::kTicksPerSecond / 1000000); }
  sim::Chip& chip;
  Rig rig;
  tHalBssEntry bss{};
  PwrSaveBssTimers* b = nullptr;
  uint64_t started = 0;
};

FW_TEST(PwrSaveTimer, PastFirstTsfAlignsToTheNextTbttThenRunsPeriodically) {
  TimerRig t(chip);
  // Grid 100,000 + n x 102,400: the first TBTT after 1,000,000 is 1,021,600.
  EXPECT_EQ(t.start(100000), 0);
  EXPECT_TRUE(wlan_test::logged("Time 21600"));
  EXPECT_TRUE(wlan_test::logged("E:186a0"));
  t.run_us(3 * kPeriod);
  const std::vector<uint64_t> at = expiries_after(t.started);
  ASSERT_GE(at.size(), 3u);
  EXPECT_NEAR(at[0], 21600, 50);
  EXPECT_NEAR(at[1] - at[0], kPeriod, 50);
  EXPECT_NEAR(at[2] - at[1], kPeriod, 50);
  // A running timer refuses a new start and keeps its period.
  EXPECT_EQ(t.start(kNow + 5000), 0);
  EXPECT_TRUE(wlan_test::logged(": Start Failed"));
  t.run_us(2 * kPeriod);
  ASSERT_GE(g_fired_at.size(), 2u);
  EXPECT_NEAR(expiries_after(g_fired_at[0])[1], kPeriod, 50);
  g_fired = 0;
  // During a scan the owner is skipped and the timer goes on.
  gPwrSaveGlobalCtx.uPsFlags2 |= PS_FLAG2_SCAN_RUNNING;
  t.run_us(kPeriod);
  EXPECT_EQ(g_fired, 0);
  EXPECT_EQ(t.b->keepAlive1.bStarted, 1u);
  gPwrSaveGlobalCtx.uPsFlags2 = 0;
  // Out of power save: the next expiry deletes the timer.
  PwrSave_GetBssPsInfo(0)->uBssPsFlags &= ~BSS_PS_BMPS;
  t.run_us(kPeriod);
  EXPECT_EQ(g_fired, 0);
  EXPECT_EQ(t.b->keepAlive1.bStarted, 0u);
  EXPECT_TRUE(wlan_test::logged("Del DalTimer"));
  EXPECT_FALSE(wlan_test::logged("Ntbtt Timer Unregister Failed")) << "the device disarmed it";
  PwrSave_GetBssPsInfo(0)->uBssPsFlags |= BSS_PS_BMPS;
  t.run_us(3 * kPeriod);
  EXPECT_EQ(g_fired, 0);
}

FW_TEST(PwrSaveTimer, ADelayOf300UsAddsAPeriod) {
  TimerRig t(chip);
  EXPECT_EQ(t.start(kNow + 300), 0);
  EXPECT_TRUE(wlan_test::logged("Time 102700"));
  t.run_us(kPeriod);
  const std::vector<uint64_t> at = expiries_after(t.started);
  ASSERT_GE(at.size(), 1u);
  EXPECT_NEAR(at[0], 102700, 50);
}

FW_TEST(PwrSaveTimer, UnknownAndInvalidBssArmNothing) {
  TimerRig t(chip);
  tHalBssEntry invalid{};
  // In use but past the two BSSs the timer sets exist for.
  tHalBssEntry third{};
  third.flags = 1;
  third.bssIdx = 2;
  int32_t r[3] = {9, 9, 9};
  t.rig.host.component([&] {
    r[0] = CorexDalTsfBasedPeriodicTimer_Start(&t.b->keepAlive2, kNow + 5000, kPeriod, count_expiry, nullptr);
    r[1] = CorexDalTsfBasedPeriodicTimer_Start(&t.b->keepAlive2, kNow + 5000, kPeriod, count_expiry, &invalid);
    r[2] = CorexDalTsfBasedPeriodicTimer_Start(&t.b->keepAlive2, kNow + 5000, kPeriod, count_expiry, &third);
  });
  EXPECT_EQ(r[0], 0);
  EXPECT_EQ(r[1], 0);
  EXPECT_EQ(r[2], 0);
  EXPECT_EQ(t.b->keepAlive2.bStarted, 0u);
  EXPECT_TRUE(wlan_test::logged("CorexDalTsfBasedPeriodicTimer_Start :Unknown Bss Ctxt"));
  EXPECT_TRUE(wlan_test::logged("CorexDalTsfBasedPeriodicTimer_Start :Invalid Bss Indx"));
  t.run_us(3 * kPeriod);
  EXPECT_EQ(g_fired, 0);
}

FW_TEST(PwrSaveTimer, PmTimerFarAheadIsRecomputedFromTheReferenceTbtt) {
  TimerRig t(chip);
  t.b->ullRefTbtt = 50000;
  gPwrSaveGlobalCtx.uWakeLeadUs = 2000;
  uint32_t r[3] = {9, 9, 9};
  g_fired_at.clear();
  t.rig.host.component([&] {
    chip.wlan().mtu().set_tsf(0, kNow);
    t.started = halSysTimerGetTicks();
    r[0] = CorexPmTsfBasedPeriodicTimer_Start(&t.b->ntbtt, kNow + 3 * kPeriod, kPeriod, count_expiry, &t.bss);
    r[1] = CorexPmTsfBasedPeriodicTimer_Start(&t.b->ntbtt, kNow + 5000, kPeriod, count_expiry, &t.bss);
  });
  EXPECT_EQ(r[0], 0u);
  EXPECT_EQ(r[1], 1u);
  EXPECT_TRUE(wlan_test::logged("Timer value too large. Recalculate timer."));
  EXPECT_TRUE(wlan_test::logged("NTBTT Timer Start Failed"));
  // The first TBTT after 1,000,000 on 50,000 + n x 102,400 is 1,074,000, less the 2,000 lead.
  EXPECT_EQ(t.b->ntbtt.uStartDelayUs, 72000u);
  const kvt_pm_timer_slot* slot = pm_timer_slot(t.b->ntbtt.hTimer);
  EXPECT_EQ(slot->type, KVT_PM_TIMER_UBSP) << "a timer that runs on inside the low-power image";
  // The power manager's timer fires on its own: 72 ms after the start, then every
  // period (the first expiry re-arms it with the period).
  t.run_us(3 * kPeriod);
  const std::vector<uint64_t> at = expiries_after(t.started);
  ASSERT_GE(at.size(), 3u);
  EXPECT_NEAR(at[0], 72000, 50);
  EXPECT_NEAR(at[1] - at[0], kPeriod, 50);
  EXPECT_NEAR(at[2] - at[1], kPeriod, 50);
  EXPECT_EQ(t.b->ntbtt.bRestartPending, 0u);
  EXPECT_EQ(slot->period_us, kPeriod);
  // During a scan the owner is skipped and the timer goes on.
  gPwrSaveGlobalCtx.uPsFlags2 |= PS_FLAG2_SCAN_RUNNING;
  const int beforeScan = g_fired;
  t.run_us(2 * kPeriod);
  EXPECT_EQ(g_fired, beforeScan);
  EXPECT_EQ(t.b->ntbtt.bRunning, 1u);
  gPwrSaveGlobalCtx.uPsFlags2 = 0;
  t.run_us(kPeriod);
  EXPECT_EQ(g_fired, beforeScan + 1) << "the owner again after the scan";
  // After power save ends, the next expiry deletes the timer.
  PwrSave_GetBssPsInfo(0)->uBssPsFlags &= ~BSS_PS_BMPS;
  const int fired = g_fired;
  t.run_us(2 * kPeriod);
  EXPECT_EQ(g_fired, fired);
  EXPECT_EQ(t.b->ntbtt.bRunning, 0u);
  EXPECT_FALSE(slot->flags & KVT_PM_TIMER_ARMED);
  // A start the power manager refuses (the timer was given back) leaves it stopped.
  t.rig.host.component([&] {
    KVT_PM_TimerFree(&t.b->ntbtt.hTimer);
    r[2] = CorexPmTsfBasedPeriodicTimer_Start(&t.b->ntbtt, kNow + 5000, kPeriod, count_expiry, &t.bss);
  });
  EXPECT_EQ(r[2], 1u);
  EXPECT_EQ(t.b->ntbtt.bRunning, 0u);
  EXPECT_TRUE(wlan_test::logged("NTBTT Timer Reg Failed"));
}

// A plain periodic timer is armed with its period; a start while it runs only takes the
// new period (the options and owner stay); an expiry for a BSS gone invalid deletes it.
FW_TEST(PwrSaveTimer, PlainPeriodicTimerAndAnOwnerGoneInvalid) {
  TimerRig t(chip);
  PwrSaveDalTimer& k = t.b->keepAlive2;
  int32_t r[2] = {9, 9};
  g_fired_at.clear();
  t.rig.host.component([&] {
    t.started = halSysTimerGetTicks();
    r[0] = CorexDalPeriodicTimer_Start(&k, 50000, 4, 5, 6, count_expiry, &t.bss);
  });
  EXPECT_EQ(r[0], 0);
  EXPECT_EQ(k.bStarted, 1u);
  EXPECT_EQ(k.uOpt1, 4u);
  EXPECT_EQ(k.uOpt2, 5u);
  EXPECT_EQ(k.uOpt3, 6u);
  t.run_us(2 * 50000 + 100);
  // Every expiry on the period's grid from the start (the host's call may run on a while).
  auto on_grid = [](const std::vector<uint64_t>& at, uint64_t period) {
    ASSERT_GE(at.size(), 2u);
    for (size_t i = 0; i < at.size(); ++i) EXPECT_NEAR(at[i], period * (i + 1), 50) << i;
  };
  on_grid(expiries_after(t.started), 50000);
  tHalBssEntry other{};
  t.rig.host.component([&] {
    g_fired_at.clear();
    t.started = halSysTimerGetTicks();
    r[1] = CorexDalPeriodicTimer_Start(&k, 80000, 7, 8, 9, nullptr, &other);
  });
  EXPECT_EQ(r[1], 0);
  EXPECT_EQ(k.uPeriodUs, 80000u);
  EXPECT_EQ(k.uOpt1, 4u);
  EXPECT_EQ(k.uOpt3, 6u);
  EXPECT_EQ(k.pHandlerArg, &t.bss);
  t.run_us(2 * 80000 + 100);
  on_grid(expiries_after(t.started), 80000);
  const size_t fired = g_fired_at.size();
  // The owner becomes invalid: the next expiry deletes the timer without running it.
  t.bss.flags = 0;
  t.run_us(80000 + 100);
  EXPECT_EQ(g_fired_at.size(), fired);
  EXPECT_EQ(k.bStarted, 0u);
  EXPECT_TRUE(wlan_test::logged("TimerPeriodic_CB :Invalid Bss Indx"));
  t.bss.flags = 1;
  t.run_us(2 * 80000);
  EXPECT_EQ(g_fired_at.size(), fired);
  // The power manager's TBTT timer refuses an unknown or invalid owner.
  uint32_t pm[2] = {9, 9};
  t.rig.host.component([&] {
    tHalBssEntry invalid{};
    pm[0] = CorexPmTsfBasedPeriodicTimer_Start(&t.b->ntbtt, kNow + 5000, kPeriod, count_expiry, nullptr);
    pm[1] = CorexPmTsfBasedPeriodicTimer_Start(&t.b->ntbtt, kNow + 5000, kPeriod, count_expiry, &invalid);
  });
  EXPECT_EQ(pm[0], 1u);
  EXPECT_EQ(pm[1], 1u);
  EXPECT_EQ(t.b->ntbtt.bRunning, 0u);
  EXPECT_TRUE(wlan_test::logged("CorexPmTsfBasedPeriodicTimer_Start :Unknown Bss Ctxt"));
  EXPECT_TRUE(wlan_test::logged("CorexPmTsfBasedPeriodicTimer_Start :Invalid Bss Indx"));
}

// Every start leaves the power-save lock, refused or not.
FW_TEST(PwrSaveTimer, StartsLeaveTheLock) {
  TimerRig t(chip);
  tHalBssEntry invalid{};
  struct Case {
    const char* what;
    tHalBssEntry* bss;
  } cases[] = {{"unknown BSS", nullptr}, {"invalid BSS", &invalid}, {"valid BSS", &t.bss}, {"already running", &t.bss}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t held[2] = {9, 9};
    t.rig.host.component([&] {
      CorexPmTsfBasedPeriodicTimer_Start(&t.b->ntbtt, kNow + 5000, kPeriod, count_expiry, c.bss);
      held[0] = gPwrSaveGlobalCtx.bPwrSaveLockHeld;
      CorexDalTsfBasedPeriodicTimer_Start(&t.b->keepAlive2, kNow + 5000, kPeriod, count_expiry, c.bss);
      held[1] = gPwrSaveGlobalCtx.bPwrSaveLockHeld;
    });
    EXPECT_EQ(held[0], 0u) << "PM timer";
    EXPECT_EQ(held[1], 0u) << "DAL timer";
  }
}

// The U-APSD trigger timers and the speculative PS-poll timer of a BSS are created and
// destroyed with their events.
FW_TEST(PwrSaveTimer, UapsdAndSpeculativePsPollTimerSets) {
  TimerRig t(chip);
  t.rig.host.component([&] {
    PwrSaveUtility_DeinitBssUapsdTimers(&t.bss);
    PwrSaveUtility_DeinitBssSpecPsPollTimers(&t.bss);
    EXPECT_EQ(PwrSaveUtility_InitBssUapsdTimers(&t.bss), 0u);
    EXPECT_EQ(PwrSaveUtility_InitBssSpecPsPollTimers(&t.bss), 0u);
  });
  for (const PwrSaveDalTimer& u : t.b->uapsdTrigger) EXPECT_NE(u.hEvent, nullptr);
  EXPECT_NE(t.b->specPsPoll.hEvent, nullptr);
  // A missing or invalid BSS has no set: 0, and the BSS's events stay.
  tHalBssEntry invalid = t.bss;
  invalid.flags = 0;
  t.rig.host.component([&] {
    for (tHalBssEntry* b : {static_cast<tHalBssEntry*>(nullptr), &invalid}) {
      EXPECT_EQ(PwrSaveUtility_DeinitBssUapsdTimers(b), 0u);
      EXPECT_EQ(PwrSaveUtility_DeinitBssSpecPsPollTimers(b), 0u);
      EXPECT_EQ(PwrSaveUtility_InitBssUapsdTimers(b), 0u);
      EXPECT_EQ(PwrSaveUtility_InitBssSpecPsPollTimers(b), 0u);
    }
  });
  for (const PwrSaveDalTimer& u : t.b->uapsdTrigger) EXPECT_NE(u.hEvent, nullptr);
  EXPECT_NE(t.b->specPsPoll.hEvent, nullptr);
  t.rig.host.component([&] {
    EXPECT_EQ(PwrSaveUtility_DeinitBssUapsdTimers(&t.bss), 0u);
    EXPECT_EQ(PwrSaveUtility_DeinitBssSpecPsPollTimers(&t.bss), 0u);
  });
  for (const PwrSaveDalTimer& u : t.b->uapsdTrigger) EXPECT_EQ(u.hEvent, nullptr);
  EXPECT_EQ(t.b->specPsPoll.hEvent, nullptr);
}

FW_TEST(PwrSaveTimer, KeepAliveTimersPostTheTimerJob) {
  TimerRig t(chip);
  const uint32_t mark = slm_test::history_mark();
  pwrsave_test::clear_hw_events();
  t.rig.host.component([&] {
    PwrSave_KeepAliveTimerCb(&t.bss);
    PwrSave_KeepAliveTimer2Cb(&t.bss);
    PwrSave_KeepAliveTimerCb(nullptr);
  });
  chip.run_until_idle();
  // Job 27 powers the chip up and runs the kind's work: 6 NULL, 7 ARP keep-alive.
  const std::vector<uint32_t> jobs = slm_test::jobs_since(mark);
  EXPECT_EQ(std::count(jobs.begin(), jobs.end(), 27u), 2);
  EXPECT_EQ(pwrsave_test::chip_pwr_ups(), 2u);
  EXPECT_NE(t.b->ullLastKeepAliveUs, 0u);
  EXPECT_TRUE(wlan_test::logged("KeepAliveTimer :Unknown Bss Ctxt"));
  // The set goes away with the BSS.
  const uint32_t handle = t.b->ntbtt.hTimer;
  ASSERT_TRUE(pm_timer_slot(handle)->flags & KVT_PM_TIMER_ALLOCATED);
  t.rig.host.component([] { PwrSaveUtility_DeinitBssBmpsTimers(slmCommonGetBssPrivInfo(0)); });
  EXPECT_EQ(t.b->keepAlive1.hEvent, nullptr);
  EXPECT_FALSE(pm_timer_slot(handle)->flags & KVT_PM_TIMER_ALLOCATED) << "the TBTT timer given back";
  EXPECT_EQ(t.b->ntbtt.bAllocated, 0u);
  EXPECT_EQ(t.b->ntbtt.hTimer, 0u) << "no handle left naming the freed slot";
}

// The keep-alive timers' job carries the BSS index and the timer's kind (6 for timer 1,
// 7 for timer 2) in its first two parameter bytes.
std::vector<std::pair<uint8_t, uint8_t>> g_timerJobs;
uint32_t record_timer_job(void* params) {
  const auto* j = static_cast<const uint8_t*>(params);
  g_timerJobs.push_back({j[0], j[1]});
  return 0;
}

FW_TEST(PwrSaveTimer, KeepAliveJobNamesItsBssAndKind) {
  TimerRig t(chip);
  g_timerJobs.clear();
  SlmJobHandler real = nullptr;
  t.rig.host.component([&] {
    real = slmJobSetHandler(PWRSAVE_TIMER_JOB, record_timer_job);
    PwrSave_KeepAliveTimerCb(&t.bss);
    t.bss.bssIdx = 1;
    PwrSave_KeepAliveTimer2Cb(&t.bss);
  });
  chip.run_until_idle();
  t.rig.host.component([&] { slmJobSetHandler(PWRSAVE_TIMER_JOB, real); });
  const std::vector<std::pair<uint8_t, uint8_t>> want = {{0, 6}, {1, 7}};
  EXPECT_EQ(g_timerJobs, want);
}

// Each of BSS 0 and 1 has its own timer set, index 2 none; the engine's start-up
// gives every timer of the BMPS set its event, and the set's removal takes them all.
FW_TEST(PwrSaveTimer, EachBssHasATimerSetWithAnEventForEveryTimer) {
  TimerRig t(chip);
  EXPECT_NE(PwrSave_GetBssTimers(1), nullptr);
  EXPECT_NE(PwrSave_GetBssTimers(1), PwrSave_GetBssTimers(0));
  EXPECT_EQ(PwrSave_GetBssTimers(2), nullptr);
  const PwrSaveBssTimers& b = *t.b;
  const PwrSaveDalTimer* set[] = {&b.keepAlive1,   &b.keepAlive2,   &b.hbUdpGenerate, &b.hbTcpGenerate,
                                  &b.hbUdpTimeout, &b.hbTcpTimeout, &b.p2pPower};
  for (size_t i = 0; i < std::size(set); ++i) EXPECT_NE(set[i]->hEvent, nullptr) << "timer " << i;
  EXPECT_NE(b.ntbtt.hEvent, nullptr);
  EXPECT_EQ(b.ntbtt.bAllocated, 1u);
  t.rig.host.component([] { PwrSaveUtility_DeinitBssBmpsTimers(slmCommonGetBssPrivInfo(0)); });
  for (size_t i = 0; i < std::size(set); ++i) EXPECT_EQ(set[i]->hEvent, nullptr) << "timer " << i;
  EXPECT_EQ(b.ntbtt.hEvent, nullptr);
}

}  // namespace
