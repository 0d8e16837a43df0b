#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bt_buf.h"
#include "bt_core.h"
#include "bt_llm.h"
#include "bt_services.h"
#include "bt_smdl.h"
#include "bt_timer.h"
#include "cxm_state.h"
#include "diag_test_support.h"
#include "firmware_test.h"
#include "pfal_lc.h"
#include "slc_dispatcher.h"
#include "sys_db.h"
#include "sys_wake.h"

namespace {

constexpr uint64_t kMs = 19200;  // ticks

// The firmware booted with a test task above the link-manager workloop, as the
// HIF workloop is, so that it can drive the reset handshake.
diag_test::Host boot_bt(sim::Chip& chip, uint32_t pri = 230) {
  diag_test::boot(chip, pri);
  return diag_test::Host(chip);
}

std::vector<uint8_t> bytes_of(const uint8_t* p, uint32_t n) { return {p, p + n}; }

uint8_t* take_event() { return BT_BufQueueGet(&BT_Queues[BT_Q_HCI_EVT]); }

uint32_t fault_count() { return PFAL_DBG_GetFaultRecord() ? PFAL_DBG_GetFaultRecord()->count : 0; }
std::string first_fault_file() {
  return PFAL_DBG_GetFaultRecord() ? PFAL_DBG_GetFaultRecord()->first_file : "";
}

}  // namespace

FW_TEST(BtCore, BootStartsTheThreeWorkloopsAndTheLinkManager) {
  boot_bt(chip);
  const struct {
    DALSYSWorkLoopHandle wl;
    const char* name;
    uint32_t pri, events;
  } kLoops[] = {{bt_hif_wl.workloop, "BT_HIF_WL", 235, 19},
                {pfal_sys_wake_wl.workloop, "SYS_WAKE_WL", 236, 1},
                {bt_llm_wl.workloop, "BT_LLM_WL", 226, 38}};
  for (const auto& l : kLoops) {
    ASSERT_NE(l.wl, nullptr) << l.name;
    const ORU_TCB& tcb = static_cast<DALSYSWorkLoopObj*>(l.wl)->tcb;
    EXPECT_STREQ(tcb.task_name, std::string(l.name).substr(0, 11).c_str());
    EXPECT_EQ(tcb.pri, l.pri) << l.name;
    EXPECT_EQ(tcb.stack_size, 5120u) << l.name;
    EXPECT_EQ(static_cast<DALSYSWorkLoopObj*>(l.wl)->max_events, l.events) << l.name;
  }
  EXPECT_TRUE(cxm_registered(REG_BT));  // the controller registered with the coexistence manager
  EXPECT_EQ(fault_count(), 0u);
  EXPECT_EQ(bt_llm_start_count, 1u);
  EXPECT_STREQ(LLM_serverStats.order, "ESI");  // early init on the loop's start, then start and its reset
  EXPECT_EQ(pf_txp_interface, PFAL_SMDL_GetInterface());
  for (uint32_t ch : {0u, 1u, 5u, 6u}) EXPECT_NE(PFAL_SMDL_Port(ch), nullptr) << ch;
  EXPECT_EQ(pfal_sys_wake_count, 1u);
  // The start-up's chip record holds the model's defaults; the module started cleanly.
  EXPECT_EQ(tmc_chip_GetClass(), 1);
  EXPECT_EQ(PFAL_LC_features & 0x10, 0);  // class 1 clears feature bit 4 and takes the first mask pair
  EXPECT_EQ(PFAL_LC_Ctx.radio_set_mask, 0x00F0);
  EXPECT_EQ(PFAL_LC_Ctx.radio_clear_mask, 0xFF0F);
  EXPECT_EQ(tmc_chip_GetVariant(), 1);
  EXPECT_EQ(tmc_chip_GetId(), 0x5120);
  EXPECT_EQ(tmc_chip_GetModuleStatus(RADIO_MODULE_BT), 0);
  EXPECT_EQ(tmc_radio_GetModuleRecord(RADIO_MODULE_BT)->pc_exit, bt_core_Wake);
  EXPECT_EQ(BT_StaticPools[BT_POOL_HCI_EVT_SMALL].free_count, 14);
  EXPECT_EQ(BT_StaticPools[BT_POOL_DB_BLOCK].payload_size, 1024);
}

FW_TEST(BtCore, ClassTwoRegisterGivesChipClassThree) {
  chip.set_chip_class(2);
  boot_bt(chip);
  EXPECT_EQ(tmc_chip_GetClass(), 3);
  // Outside classes 1 and 2 the feature bit 4 stays and the radio masks are the other pair.
  EXPECT_EQ(PFAL_LC_features & 0x10, 0x10);
  EXPECT_EQ(PFAL_LC_Ctx.radio_set_mask, 0x80E0);
  EXPECT_EQ(PFAL_LC_Ctx.radio_clear_mask, 0x7F1F);
}

FW_TEST(BtCore, ResetHandshakeParksAndRestartsTheLinkManager) {
  auto host = boot_bt(chip);
  static uint8_t small_free;
  host.component([] {
    small_free = BT_StaticPools[BT_POOL_PDU].free_count;
    for (uint32_t q = BT_Q_LLM_CMD; q <= 13; ++q)
      BT_BufQueuePut(BT_BufGet(&BT_StaticPools[BT_POOL_PDU]), &BT_Queues[q]);
    bt_core_timer_start(40, 10, BT_TIMER_UNIT_MS);
    bt_core_ParkLlmForReset();
    EXPECT_STREQ(LLM_serverStats.order, "ESIP");  // parked after its pre-reset
    bt_core_ResumeLlmAfterReset();
  });
  chip.run_for(50 * kMs);
  host.pump();
  EXPECT_STREQ(LLM_serverStats.order, "ESIPDI");  // a later start only restarts the scheduler
  EXPECT_EQ(bt_llm_start_count, 1u);  // the loop itself started once
  EXPECT_EQ(LLM_serverStats.index_timers[9], 0u);  // timer 40 was stopped by the park
  for (uint32_t q = BT_Q_LLM_CMD; q <= 13; ++q) EXPECT_EQ(BT_Queues[q].count, 0) << q;
  EXPECT_EQ(BT_StaticPools[BT_POOL_PDU].free_count, small_free);
  // Both workloops took their locks again: a second reset works the same way.
  host.component([] {
    bt_core_ParkLlmForReset();
    bt_core_ResumeLlmAfterReset();
  });
  EXPECT_STREQ(LLM_serverStats.order, "ESIPDIPDI");
}

FW_TEST(BtCore, EventsFromTheHifGoOutOnlyWhenTheSmallEventPoolHasABuffer) {
  auto host = boot_bt(chip);
  host.component([] {
    static const uint8_t addr[6] = {1, 2, 3, 4, 5, 6};
    bt_SendVendorEvent(0x07, 0xA1, 0xB2, addr);
    bt_hif_SendBatchThresholdEvent();
  });
  // Queue 1 is drained only by the transport's write, not built here: the events wait.
  uint8_t* ev = take_event();
  ASSERT_NE(ev, nullptr);
  EXPECT_EQ(bytes_of(ev, 12), (std::vector<uint8_t>{0xFF, 10, 0x56, 0xA1, 0xB2, 1, 2, 3, 4, 5, 6,
                                                     0x07}));
  BT_BufFree(ev);
  ev = take_event();
  ASSERT_NE(ev, nullptr);
  EXPECT_EQ(bytes_of(ev, 3), (std::vector<uint8_t>{0xFF, 1, 0x54}));
  BT_BufFree(ev);

  host.component([] { bt_hif_TriggerEvent(BT_HIF_EV_DATA_OVERFLOW); });
  ev = take_event();
  ASSERT_NE(ev, nullptr);
  EXPECT_EQ(bytes_of(ev, 3), (std::vector<uint8_t>{0x1A, 1, 1}));
  BT_BufFree(ev);

  static std::vector<uint8_t*> held;
  host.component([] {
    while (uint8_t* b = BT_BufGet(&BT_StaticPools[BT_POOL_HCI_EVT_SMALL])) held.push_back(b);
  });
  uint32_t sent = LLM_serverStats.sent_events;
  host.component([] {
    bt_hif_TriggerEvent(BT_HIF_EV_DATA_OVERFLOW);
    bt_SendVendorEvent(0, 0, 0, nullptr);
  });
  EXPECT_EQ(LLM_serverStats.sent_events, sent);
  EXPECT_EQ(take_event(), nullptr);
  EXPECT_EQ(held.size(), 14u);
}

FW_TEST(BtCore, LlmEventsReachTheirHandlersWithTheLastTwoAntEventsSwapped) {
  auto host = boot_bt(chip);
  host.component([] {
    bt_llm_TriggerEvent(31);
    bt_llm_TriggerEvent(25);
    bt_llm_TriggerEvent(BT_LLM_EVENT_COUNT);  // no such event: ignored
    bt_hif_TriggerEvent(6);                   // never expected: a fault
  });
  EXPECT_EQ(LLM_serverStats.events[32], 1u);
  EXPECT_EQ(LLM_serverStats.events[31], 0u);
  EXPECT_EQ(LLM_serverStats.events[25], 1u);
  EXPECT_EQ(fault_count(), 1u);
  EXPECT_EQ(first_fault_file(), "hif_server");
}

TEST(BtTimer, UnitsConvertToMicroseconds) {
  const struct {
    uint32_t value, unit, us;
  } kRows[] = {{120, BT_TIMER_UNIT_SLOTS, 75000}, {120, BT_TIMER_UNIT_FRAMES, 150000},
               {120, BT_TIMER_UNIT_MS, 120000}, {0, BT_TIMER_UNIT_MS, 0}};
  for (const auto& r : kRows) EXPECT_EQ(bt_core_timer_ToMicroseconds(r.value, r.unit), r.us);
}

FW_TEST(BtTimer, TheOneSecondTimerRestartsItself) {
  boot_bt(chip, 50);
  static uint64_t started, first;
  // Started without a pump: the run below is the only time that passes.
  diag_test::component_work() = [] {
    started = sim::Chip::current().clock().counter();
    bt_core_timer_start(BT_TIMER_PERIODIC_1S, 1000, BT_TIMER_UNIT_MS);
  };
  chip.interrupts().pulse(diag_test::kComponentLine);
  chip.run_until([] { return LLM_serverStats.periodic == 1; }, 2000 * kMs);
  first = chip.clock().counter();
  EXPECT_GE(first - started, 1000 * kMs);
  EXPECT_LT(first - started, 1001 * kMs);
  chip.run_for(3000 * kMs);
  EXPECT_EQ(LLM_serverStats.periodic, 4u);
}

// Configuration item 21 comes from the host (vendor command 0xFC0B): a period of 0
// must not re-arm timer 48 at once for ever, which would starve every other task.
FW_TEST(BtTimer, APeriodOfZeroForTimerFortyEightDoesNotStarveTheOtherTimers) {
  auto host = boot_bt(chip, 50);
  host.component([] {
    bt_core_timer_start(BT_TIMER_PERIODIC_CFG, 0, BT_TIMER_UNIT_MS);
    bt_core_timer_start(BT_TIMER_PERIODIC_1S, 1000, BT_TIMER_UNIT_MS);
  });
  chip.run_until([] { return LLM_serverStats.periodic >= 2; }, 2500 * kMs);
  EXPECT_EQ(LLM_serverStats.periodic, 2u);
  EXPECT_EQ(fault_count(), 0u);
}

FW_TEST(BtTimer, TimersExpiringTogetherRunLowestIdFirstOnceEach) {
  // The test task stands above the LLM workloop, so both expire before it runs.
  auto host = boot_bt(chip, 230);
  host.component([] {
    bt_core_timer_start(33, 4, BT_TIMER_UNIT_SLOTS);
    bt_core_timer_start(32, 4, BT_TIMER_UNIT_SLOTS);
    bt_core_timer_start(34, 20, BT_TIMER_UNIT_SLOTS);
    bt_core_timer_stop(34);
  });
  chip.run_for(100 * kMs);
  ASSERT_EQ(LLM_serverStats.timer_log_count, 2u);
  EXPECT_EQ(LLM_serverStats.timer_log[0], 1);  // timer 32
  EXPECT_EQ(LLM_serverStats.timer_log[1], 2);  // timer 33
  EXPECT_EQ(fault_count(), 0u);
}

FW_TEST(BtTimer, IdsPastTheTableAreReportedAndArmNothing) {
  auto host = boot_bt(chip);
  host.component([] {
    bt_core_timer_start(57, 1, BT_TIMER_UNIT_MS);
    bt_core_timer_stop(60);
  });
  EXPECT_EQ(fault_count(), 2u);
  EXPECT_EQ(first_fault_file(), "bt_core_timers");
  // A pending bit that maps past the table is reported and left for the next event.
  host.component([] {
    bt_core_SetBit(&bt_llm_wl.timer_pending, 26);  // id 57
    bt_llm_TriggerEvent(BT_LLM_EV_TIMER);
  });
  EXPECT_EQ(fault_count(), 3u);
  EXPECT_EQ(bt_llm_wl.timer_pending, 1u << 26);
}

TEST(BtCoreBits, LowestBitHelpers) {
  EXPECT_EQ(bt_core_LowestSetBit(0), 32u);
  EXPECT_EQ(bt_core_LowestSetBit(0x80000000u), 31u);
  uint32_t w = 0;
  EXPECT_EQ(bt_core_TakeLowestBit(&w), 0u);
  bt_core_SetBit(&w, 5);
  bt_core_SetBit(&w, 9);
  EXPECT_EQ(bt_core_TakeLowestBit(&w), 5u);
  EXPECT_EQ(w, 1u << 9);
}

// The wake after a planned sleep: from sleep state 0 the one-second timer (47)
// restarts and the link manager hears the wake event (23); other states start
// nothing; without a current piconet the wake is a fault that starts nothing.
FW_TEST(SysWake, TheWakeHandlerRestartsThePeriodicWorkFromSleepStateZero) {
  auto host = boot_bt(chip, 50);
  const struct {
    const char* name;
    bool piconet;
    uint8_t state;
    bool wakes;
  } kRows[] = {{"state 0", true, 0, true}, {"state 1", true, 1, false}, {"state 2", true, 2, false},
               {"no current piconet", false, 0, false}};
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.name);
    static bool piconet;
    static uint8_t state;
    static uint32_t wake_events, periodic, faults;
    piconet = r.piconet;
    state = r.state;
    host.component([] {
      SYS_DB_PiconetRecord* const current = SLC_dispatcher.current_piconet;
      const uint8_t sleep = SLC_sleepState;
      SLC_dispatcher.current_piconet = piconet ? SYS_DB_piconets[SYS_DB_PICONETS - 1] : nullptr;
      SLC_sleepState = state;
      wake_events = LLM_serverStats.events[BT_LLM_EV_WAKE];
      periodic = LLM_serverStats.periodic;
      faults = fault_count();
      PFAL_SYS_WakeHandler();
      SLC_dispatcher.current_piconet = current;
      SLC_sleepState = sleep;
    });
    chip.run_for(1100 * kMs);
    EXPECT_EQ(LLM_serverStats.events[BT_LLM_EV_WAKE] - wake_events, r.wakes ? 1u : 0u);
    EXPECT_EQ(LLM_serverStats.periodic - periodic, r.wakes ? 1u : 0u);
    EXPECT_EQ(fault_count() - faults, r.piconet ? 0u : 1u);
    host.component([] { bt_core_timer_stop(BT_TIMER_PERIODIC_1S); });
  }
}

// The timer table: ids 0-30 belong to the HIF workloop (bit = id), 31-55 to the link
// manager's (bit = id - 31); the HIF link timers 2-30 carry link index 0-28 and do
// nothing, the link manager's index timers 31-44 carry index 0-13 and share one
// callback; the others take no parameter and have callbacks of their own.
TEST(BtTimer, TheTableGivesEachTimerItsOwnerBitAndParameter) {
  const BT_TimerEntry* t = bt_core_timer_table;
  EXPECT_NE(t[0].expiry, t[31].expiry);
  for (uint32_t id = 0; id <= 55; ++id) {
    SCOPED_TRACE(id);
    const bool hif = id <= 30;
    EXPECT_EQ(t[id].expiry, t[hif ? 0 : 31].expiry);
    EXPECT_EQ(t[id].bit, hif ? id : id - 31);
    const uint32_t param = id >= 2 && id <= 30 ? id - 2 : id >= 31 && id <= 44 ? id - 31 : BT_TIMER_NO_PARAM;
    EXPECT_EQ(t[id].param, param);
    if (id >= 2 && id <= 30) {
      EXPECT_EQ(t[id].callback, t[0].callback);
    }
    if (id >= 31 && id <= 44) {
      EXPECT_EQ(t[id].callback, t[31].callback);
    }
  }
  EXPECT_NE(t[1].callback, t[0].callback);
  for (uint32_t a = 44; a <= 55; ++a)
    for (uint32_t b = a + 1; b <= 55; ++b) EXPECT_NE(t[a].callback, t[b].callback) << a << " " << b;
}
