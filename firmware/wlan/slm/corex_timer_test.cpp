// Corex timers and lists: the tick handler's walk called tick by tick (the
// hardware tick held off), and the timers on the timing unit's tick in virtual time.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "chip_wlan.h"
#include "corex_timer.h"
#include "firmware_test.h"
#include "wlan_test_support.h"
#include "wlan_util_io.h"

namespace {

std::vector<uintptr_t> g_fired;
CorexTimer* g_restart_probe;
uint32_t g_active_in_callback;
void fired(void* arg) {
  g_fired.push_back(reinterpret_cast<uintptr_t>(arg));
  if (g_restart_probe) g_active_in_callback = g_restart_probe->active;
}
void* id(uintptr_t n) { return reinterpret_cast<void*>(n); }

// Runs `body` on the component task with the hardware tick stopped, so that
// only the explicit CorexTimer_Isr calls count the timers down.
template <class Body>
void held_tick(wlan_test::Rig& rig, Body body) {
  rig.chip.memory().hw_set(COREX_REG_CONTROL, 0);
  rig.chip.run_for(sim::Clock::kTicksPerSecond / 100);
  g_fired.clear();
  rig.host.component(body);
}
void ticks(uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) CorexTimer_Isr(nullptr, COREX_TICK_SOURCE);
}

FW_TEST(CorexTimer, EdgeCasesTickByTick) {
  wlan_test::Rig rig(chip);
  held_tick(rig, [] {
    CorexTimer_Init(0);
    // A running timer started again keeps its period, count and callback.
    CorexTimer a{};
    CorexTimer_Start(&a, 10, 0, 0, 0, fired, id(1));
    ticks(3);
    CorexTimer_Start(&a, 50, 1, 0, 0, fired, id(2));
    EXPECT_EQ(CorexTimer_GetRemaining(&a), 7u);
    EXPECT_EQ(a.period, 10u);
    ticks(7);
    EXPECT_EQ(g_fired, std::vector<uintptr_t>{1});
    EXPECT_EQ(a.active, 0u);
    EXPECT_EQ(CorexTimer_GetRemaining(&a), 0u);  // stopped

    // The power-down sequence's timer restarts when its count is below the new period.
    CorexTimer pd{};
    CorexTimer_SetPowerDownTimer(&pd);
    CorexTimer_Start(&pd, 6, 0, 0, 0, fired, id(3));
    ticks(1);
    CorexTimer_Start(&pd, 3, 0, 0, 0, fired, id(3));
    EXPECT_EQ(CorexTimer_GetRemaining(&pd), 5u);
    CorexTimer_Start(&pd, 20, 0, 0, 0, fired, id(3));
    EXPECT_EQ(CorexTimer_GetRemaining(&pd), 20u);
    CorexTimer_Stop(&pd);
    CorexTimer_SetPowerDownTimer(nullptr);

    // Nine timers due in one tick: eight fire in start order; the ninth and the
    // one behind it are neither fired nor counted down until the next tick.
    g_fired.clear();
    CorexTimer nine[10]{};
    for (uintptr_t i = 0; i < 9; ++i) CorexTimer_Start(&nine[i], 1, 0, 0, 0, fired, id(10 + i));
    CorexTimer_Start(&nine[9], 3, 0, 0, 0, fired, id(19));
    ticks(1);
    EXPECT_EQ(g_fired, (std::vector<uintptr_t>{10, 11, 12, 13, 14, 15, 16, 17}));
    EXPECT_EQ(nine[9].remaining, 3u);
    ticks(1);
    EXPECT_EQ(g_fired.back(), 18u);
    EXPECT_EQ(nine[9].remaining, 2u);
    CorexTimer_StopAll();
    EXPECT_EQ(nine[9].active, 0u);

    // A periodic timer of 10 fires every 10 ticks; a one-shot is inactive in its callback.
    g_fired.clear();
    CorexTimer p{}, o{};
    CorexTimer_Start(&p, 10, 1, 0, 0, fired, id(30));
    CorexTimer_Start(&o, 4, 0, 0, 0, fired, id(31));
    g_restart_probe = &o;
    g_active_in_callback = 9;
    ticks(30);
    g_restart_probe = nullptr;
    EXPECT_EQ(g_fired, (std::vector<uintptr_t>{31, 30, 30, 30}));
    EXPECT_EQ(g_active_in_callback, 0u);
    EXPECT_EQ(CorexTimer_GetRemaining(&p), 10u);
    CorexTimer_Stop(&p);

    // The holds: a freezing timer keeps its count, a deferring one fires after the hold.
    g_fired.clear();
    CorexTimer f{}, d{};
    CorexTimer_Start(&f, 7, 0, 1, 0, fired, id(40));
    CorexTimer_Start(&d, 1, 0, 0, 1, fired, id(41));
    gCorexCountdownHold = gCorexExpiryHold = 1;
    ticks(20);
    EXPECT_EQ(CorexTimer_GetRemaining(&f), 7u);
    EXPECT_TRUE(g_fired.empty());
    gCorexCountdownHold = gCorexExpiryHold = 0;
    ticks(1);
    EXPECT_EQ(g_fired, std::vector<uintptr_t>{41});
    CorexTimer_Stop(&f);

    // A zero period is logged and expires at the next tick.
    g_fired.clear();
    CorexTimer z{};
    CorexTimer_Start(&z, 0, 0, 0, 0, fired, id(50));
    ticks(1);
    EXPECT_EQ(g_fired, std::vector<uintptr_t>{50});

    // A wrong reload value is repaired and counted.
    const uint32_t bad = gCorexTimerDiag.badReloads;
    WLAN_Util_RegWrite(COREX_REG_RELOAD, 999);
    ticks(1);
    EXPECT_EQ(gCorexTimerDiag.badReloads, bad + 1);
    EXPECT_EQ(gCorexTimerDiag.reload, 999u);
    EXPECT_EQ(WLAN_Util_RegRead(COREX_REG_RELOAD), 1000u);
  });
  EXPECT_TRUE(wlan_test::logged("CorexTimer_Start: Period Zero Desc"));
}

TEST(CorexList, EmptyCasesAndLinks) {
  CorexList list;
  CorexList_Init(&list);
  EXPECT_EQ(CorexList_PopHead(&list), nullptr);
  CorexListNode a{}, b{}, c{};
  CorexList_Append(&list, &a);
  CorexList_Remove(&list, &a);
  EXPECT_EQ(list.first, nullptr);
  EXPECT_EQ(CorexList_Find(&list, &a), nullptr);
  CorexList_Append(&list, &b);
  CorexList_InsertBefore(&list, &b, &a);  // before the first
  CorexList_InsertBefore(&list, nullptr, &c);  // null: append
  EXPECT_EQ(list.first, &a);
  EXPECT_EQ(a.next, &b);
  EXPECT_EQ(list.last, &c);
  EXPECT_EQ(CorexList_Find(&list, &c), &c);
  CorexList_Remove(&list, &b);  // a middle node
  EXPECT_EQ(a.next, &c);
  EXPECT_EQ(c.prev, &a);
  CorexList_Remove(&list, &c);  // the last
  EXPECT_EQ(list.last, &a);
  EXPECT_EQ(a.next, nullptr);
  EXPECT_EQ(CorexList_PopHead(&list), &a);
  EXPECT_EQ(CorexList_PopHead(&list), nullptr);
}

// On the timing unit's tick: a periodic timer of 10 ms fires every tenth tick,
// a one-shot of 25 ms once.
std::vector<uint64_t> g_at;
void fired_at(void* arg) {
  fired(arg);
  g_at.push_back(sim::Chip::current().wlan().mtu_tick().ticks_raised());
}
FW_TEST(CorexTimer, RunsOnVirtualTime) {
  wlan_test::Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  static CorexTimer p, o;
  g_fired.clear();
  rig.host.component([] {
    CorexTimer_Start(&p, 10, 1, 0, 0, fired_at, id(1));
    CorexTimer_Start(&o, 25, 0, 0, 0, fired, id(2));
  });
  chip.run_for(sim::Clock::kTicksPerSecond / 10);
  rig.host.component([] { CorexTimer_Stop(&p); });
  ASSERT_GE(g_at.size(), 5u);
  for (size_t i = 1; i < g_at.size(); ++i) EXPECT_EQ(g_at[i] - g_at[i - 1], 10u) << i;
  EXPECT_EQ(std::count(g_fired.begin(), g_fired.end(), 2u), 1);
  EXPECT_EQ(o.active, 0u);
}

}  // namespace
