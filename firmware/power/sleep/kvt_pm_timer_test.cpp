// The power manager's timer slots and the hand-over of its timers to the low-power
// image, in the booted firmware: allocation, the hand-over rules, the timer check,
// and the enter/exit pair with the shared timer record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chip_io.h"
#include "firmware_test.h"
#include "kvt_pm_timer.h"
#include "npa_test_support.h"
#include "rpm_test_support.h"
#include "sleep_modes.h"
#include "sleep_test_support.h"
#include "oru.h"
#include "timetick.h"
#include "ubsp.h"
#include "oru_timer.h"
#include "timer.h"
#include "dal_device.h"

namespace {

using sleep_test::component;
using sleep_test::count;

constexpr uint64_t kMs = 19200;  // ticks

uint64_t now() {
  DalDeviceHandle* h = nullptr;
  DAL_StringDeviceAttach("SystemTimer", &h);
  uint64_t t = 0;
  DalTimetick_GetTimetick64(h, &t);
  return t;
}

uint32_t npa_state(const char* name) {
  npa_query_type q{};
  return npa_query_by_name(name, NPA_QUERY_CURRENT_STATE, &q) == NPA_QUERY_SUCCESS ? q.data.state : 0xDEADu;
}

timer_type* kernel_timer(uint32_t slot) { return const_cast<timer_type*>(&pm_timer_slot(slot)->timer); }
uint64_t expiry(uint32_t slot) { return timer_get_expiry_64(kernel_timer(slot)); }
uint32_t shared() { return ubsp_cmem_alloc(KVT_PM_SHARED_TIMER_BYTES, UBSP_CMEM_ID_PM_TIMERS); }
uint64_t shared_expiry(uint32_t entry) {
  const uint32_t at = shared() + entry * KVT_PM_SHARED_ENTRY_BYTES;
  return uint64_t{in_dword(at + 4)} << 32 | in_dword(at);
}

// Every slot freed again, so each scenario starts from an empty group.
void free_all() { pm_timer_reset(); }

// Waits until the firmware's own next timer is at least 60 ms away (its periodic
// timers run every 100 ms), so a low-power timer 30 ms ahead may be handed over.
void quiet_window() {
  for (int i = 0; i < 40 && timer_get_time_till_first_non_deferrable_timer() < 60 * kMs; ++i) oru_sleep(5);
}

FW_TEST(PmTimer, AllocationTakesFreeSlotsInOrderAndKeepsAnOwnersSlot) {
  rpm_test::boot(chip);
  static uint32_t h[4], again, results[8], period_before_start = 9, stopped_flags;
  static int stopped_active = 9;
  static uint32_t flags[3], freed_result;
  static kvt_pm_timer_slot freed;
  static int freed_active = 9;
  static std::vector<std::string> log;
  component(chip, [] {
    free_all();
    results[0] = KVT_PM_TimerAlloc(KVT_PM_TIMER_UBSP, nullptr, &h[0]);
    results[1] = KVT_PM_TimerAlloc(KVT_PM_TIMER_DDR, nullptr, &h[1]);
    results[2] = KVT_PM_TimerAlloc(KVT_PM_TIMER_UBSP, nullptr, &h[2]);
    results[3] = KVT_PM_TimerAlloc(KVT_PM_TIMER_DDR, nullptr, &h[3]);  // a fourth
    for (uint32_t i = 0; i < 3; ++i) flags[i] = pm_timer_slot(i)->flags;
    // Slot 0 started and freed: its kernel timer stopped, the slot emptied, and the
    // free answers 1. The owner of slot 2 allocating again keeps slot 2.
    KVT_PM_TimerStart(&h[0], 1000, 1);
    freed_result = KVT_PM_TimerFree(&h[0]);
    freed = *pm_timer_slot(0);
    freed_active = timer_is_active(kernel_timer(0));
    results[4] = KVT_PM_TimerAlloc(KVT_PM_TIMER_UBSP, nullptr, &h[2]);
    again = h[2];
    results[5] = KVT_PM_TimerAlloc(5, nullptr, &h[3]);
    results[6] = KVT_PM_TimerAlloc(KVT_PM_TIMER_UBSP, nullptr, nullptr);
    results[7] = KVT_PM_TimerStart(&h[0], 1000, 0);  // freed: not verified
    // A started timer that is stopped is no longer armed; a new slot has no period.
    period_before_start = pm_timer_slot(1)->period_us;
    KVT_PM_TimerStart(&h[1], 1000, 1);
    KVT_PM_TimerStop(&h[1]);
    stopped_active = timer_is_active(kernel_timer(1));
    stopped_flags = pm_timer_slot(1)->flags;
    log = npa_test::read_log("Keltro_PM Log");
    free_all();
  });
  EXPECT_EQ(h[0], 0u);
  EXPECT_EQ(h[1], 1u);
  EXPECT_EQ(h[2], 2u);
  EXPECT_EQ(flags[0], 0x9u);
  EXPECT_EQ(flags[1], 0x1u);
  const uint32_t expected[8] = {0, 0, 0, 1, 0, 1, 1, 1};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(results[i], expected[i]) << i;
  EXPECT_EQ(again, 2u);
  EXPECT_EQ(freed_result, 1u);
  EXPECT_EQ(freed_active, 0);
  EXPECT_EQ(freed.flags, 0u);
  EXPECT_EQ(freed.type, 0u);
  EXPECT_EQ(freed.handle, nullptr);
  EXPECT_EQ(freed.event, nullptr);
  EXPECT_EQ(freed.index, 0u);
  EXPECT_EQ(period_before_start, 0u);
  EXPECT_EQ(stopped_active, 0);
  EXPECT_EQ(stopped_flags, 0x1u);  // allocated only: neither armed nor periodic
  EXPECT_EQ(count(log, "No free timers available in PM Timer Group for timer type 2"), 1u);
  EXPECT_EQ(count(log, "PM timer allocation request for already allocated timer, Index 2"), 1u);
  EXPECT_EQ(count(log, "PM timer allocation request for invalid timer type 5"), 1u);
  EXPECT_EQ(count(log, "PM timer allocation request with NULL timer handle"), 1u);
  EXPECT_EQ(count(log, "PM Verify timer: Request received for unallocated timer"), 1u);
  EXPECT_FALSE(chip.core().halted());
}

// The main image's deadline must come more than 20 ms after the first low-power
// timer, and that timer at least 5 ms ahead.
FW_TEST(PmTimer, HandOverRules) {
  rpm_test::boot(chip);
  struct Case {
    const char* name;
    uint32_t lead_us;         // the low-power timer's start
    int64_t deadline_after;   // main-image deadline minus that timer's expiry (ticks)
    bool ddr_timer;           // a type-2 timer 15 ms after it lowers the deadline
    uint32_t expected;
  };
  static const Case cases[] = {
      {"deadline 20 ms after", 30000, 20 * kMs, false, 1},
      {"deadline 20 ms and a tick after", 30000, 20 * kMs + 1, false, 0},
      {"deadline before it", 30000, -1, false, 1},
      {"less than 5 ms to go", 4999, 100 * kMs, false, 1},
      {"exactly 5 ms to go", 5000, 100 * kMs, false, 0},
      {"a type-2 timer lowers the deadline", 30000, 100 * kMs, true, 1},
  };
  static uint32_t result[6], entry0_id[6], entry0_type[6], reserved[6][2], slot0[6], slot1_high[6];
  static uint64_t entry0[6], first[6], e[6];
  component(chip, [] {
    for (size_t i = 0; i < 6; ++i) {
      free_all();
      uint32_t h1 = 0, h2 = 0;
      KVT_PM_TimerAlloc(KVT_PM_TIMER_UBSP, nullptr, &h1);
      KVT_PM_TimerStart(&h1, cases[i].lead_us, 0);
      e[i] = expiry(h1);
      if (cases[i].ddr_timer) {
        KVT_PM_TimerAlloc(KVT_PM_TIMER_DDR, nullptr, &h2);
        KVT_PM_TimerStart(&h2, cases[i].lead_us + 15000, 0);
      }
      out_dword(shared(), 0);
      out_dword(shared() + 4, 0xFFFFFFFFu);   // a refusal leaves the deadline entry as it was
      out_dword(shared() + 8, 0xFFFFFFFFu);   // the deadline entry's id, type and reserved byte
      out_dword(shared() + 12 + 8, 0xFFFFFFFFu);  // slot 0's
      out_dword(shared() + 24 + 4, 0xFFFFFFFFu);  // slot 1's expiry, high word
      result[i] = KVT_PM_SaveUbspSharedTimer(shared(), e[i] + cases[i].deadline_after, &first[i]);
      entry0[i] = shared_expiry(0);
      entry0_id[i] = in_word(shared() + 8);
      entry0_type[i] = in_byte(shared() + 10);
      reserved[i][0] = in_byte(shared() + 11);
      reserved[i][1] = in_byte(shared() + 12 + 11);
      slot0[i] = in_word(shared() + 12 + 8) | in_byte(shared() + 12 + 10) << 16;
      slot1_high[i] = in_dword(shared() + 24 + 4);
    }
    free_all();
  });
  for (size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(result[i], cases[i].expected);
    EXPECT_EQ(first[i], e[i]);
    EXPECT_EQ(entry0[i], cases[i].expected == 0 ? e[i] + cases[i].deadline_after : 0xFFFFFFFF00000000ull);
    if (cases[i].expected == 0) {
      // The deadline entry: id 0xFF, type 3, its reserved byte cleared.
      EXPECT_EQ(entry0_id[i], 0xFFu);
      EXPECT_EQ(entry0_type[i], 3u);
      EXPECT_EQ(reserved[i][0], 0u);
    } else {
      EXPECT_EQ(entry0_id[i], 0xFFFFu);
      EXPECT_EQ(entry0_type[i], 0xFFu);
      EXPECT_EQ(reserved[i][0], 0xFFu);
    }
    EXPECT_EQ(reserved[i][1], 0u);  // every slot's entry is written whole
    EXPECT_EQ(slot0[i], 0u | KVT_PM_TIMER_UBSP << 16);  // slot 0's index and type
    EXPECT_EQ(slot1_high[i], 0u);  // a slot the image does not run has no expiry
  }
  EXPECT_FALSE(chip.core().halted());
}

// A type-2 timer 4 ms before the type-1 timer leaves it; 4 ms less a tick moves it
// 6 ms later.
FW_TEST(PmTimer, CheckMovesTheLowPowerTimerAwayFromAClosePrecedingOne) {
  rpm_test::boot(chip);
  static uint64_t gap[2], moved[2];
  static int result[2], only[2];
  component(chip, [] {
    // With only one of the two types armed there is nothing to check.
    for (int t = 0; t < 2; ++t) {
      free_all();
      uint32_t h = 0;
      KVT_PM_TimerAlloc(t == 0 ? KVT_PM_TIMER_UBSP : KVT_PM_TIMER_DDR, nullptr, &h);
      KVT_PM_TimerStart(&h, 50000, 0);
      only[t] = pm_timer_check();
    }
    for (int i = 0; i < 2; ++i) {
      free_all();
      uint32_t h1 = 0, h2 = 0;
      KVT_PM_TimerAlloc(KVT_PM_TIMER_UBSP, nullptr, &h1);
      KVT_PM_TimerAlloc(KVT_PM_TIMER_DDR, nullptr, &h2);
      KVT_PM_TimerStart(&h2, 50000, 0);
      KVT_PM_TimerStart(&h1, 60000, 0);
      // Place the type-1 timer exactly at the gap under test.
      const uint64_t want = expiry(h2) + (i == 0 ? 0x12C00 : 0x12BFF);
      timer_set_64(kernel_timer(h1), want - now(), 0, T_TICK);
      gap[i] = expiry(h1) - expiry(h2);
      const uint64_t before = expiry(h1);
      result[i] = pm_timer_check();
      moved[i] = expiry(h1) - before;
    }
    free_all();
  });
  EXPECT_EQ(gap[0], 0x12C00u);
  EXPECT_EQ(gap[1], 0x12BFFu);
  EXPECT_EQ(result[0], 0);
  EXPECT_EQ(result[1], 0);
  EXPECT_EQ(moved[0], 0u);
  EXPECT_EQ(moved[1], 6 * kMs);
  EXPECT_EQ(only[0], 1);
  EXPECT_EQ(only[1], 1);
  EXPECT_FALSE(chip.core().halted());
}

// A type-2 timer 1 ms after the type-1 timer leaves it; 1 ms less a tick moves it 6 ms
// later.
FW_TEST(PmTimer, CheckMovesTheLowPowerTimerAwayFromACloseFollowingOne) {
  rpm_test::boot(chip);
  static uint64_t gap[2], moved[2];
  component(chip, [] {
    for (int i = 0; i < 2; ++i) {
      free_all();
      uint32_t h1 = 0, h2 = 0;
      KVT_PM_TimerAlloc(KVT_PM_TIMER_UBSP, nullptr, &h1);
      KVT_PM_TimerAlloc(KVT_PM_TIMER_DDR, nullptr, &h2);
      KVT_PM_TimerStart(&h1, 50000, 0);
      KVT_PM_TimerStart(&h2, 60000, 0);
      const uint64_t want = expiry(h1) + (i == 0 ? 0x4B00 : 0x4AFF);
      timer_set_64(kernel_timer(h2), want - now(), 0, T_TICK);
      gap[i] = expiry(h2) - expiry(h1);
      const uint64_t before = expiry(h1);
      pm_timer_check();
      moved[i] = expiry(h1) - before;
    }
    free_all();
  });
  EXPECT_EQ(gap[0], 0x4B00u);
  EXPECT_EQ(gap[1], 0x4AFFu);
  EXPECT_EQ(moved[0], 0u);
  EXPECT_EQ(moved[1], 6 * kMs);
  EXPECT_FALSE(chip.core().halted());
}

struct ClientLog {
  uint32_t inits, enters, exits;
  uint32_t flag_at_enter;
};
ClientLog g_client;
int g_context_token;

void client_init(void** context, void*) {
  ++g_client.inits;
  *context = &g_context_token;
}
void client_enter(void* context, void*) {
  if (context == &g_context_token) ++g_client.enters;
  g_client.flag_at_enter = in_dword(UBSP_LOW_POWER_FLAG_ADDR);
}
void client_exit(void* context, void*) {
  if (context == &g_context_token) ++g_client.exits;
}

// A periodic low-power timer 30 ms ahead, the main image's next timer 100 ms away:
// the enter hands over (flag 1, deadline entry, bus clocks, client callbacks); the
// image moves the timer's expiry, and the exit re-arms it from the moved expiry. An
// expiry already passed at the exit fires at once and counts as late.
FW_TEST(PmTimer, EnterAndExitHandTheTimersOverAndBack) {
  rpm_test::boot(chip);
  static uint32_t flag_after_enter, flag_after_exit, bus[3], entry1_type, entry1_id, ack_mask_after_exit;
  static uint64_t deadline, e, restored, late_restored, moved_to, match, ttl;
  static uint32_t late_before, late_after, snoc, bimc;
  static timer_type main_timer;
  struct Entry {
    uint64_t expiry;
    uint32_t id, type, spare;
  };
  static Entry entries[4];
  g_client = {};
  component(chip, [] {
    free_all();
    const pm_ubsp_client_cb cb = {client_init, nullptr, client_enter, nullptr, client_exit, nullptr};
    pm_register_ubsp_client(0, &cb);
    pm_register_ubsp_client(2, &cb);  // ignored
    quiet_window();
    timer_def(&main_timer, nullptr, nullptr, 0, [](timer_cb_data_type) {}, 0);
    timer_set_64(&main_timer, 100, 0, T_MSEC);
    static uint32_t h = 0;
    KVT_PM_TimerAlloc(KVT_PM_TIMER_UBSP, nullptr, &h);
    KVT_PM_TimerStart(&h, 30000, 1);
    e = expiry(h);
    ttl = timer_get_time_till_first_non_deferrable_timer();  // the group is not deferrable
    out_dword(ubsp_cmem_alloc(KVT_PM_BUS_CLOCK_BYTES, UBSP_CMEM_ID_PM_CLOCKS) + 8, 0xFFFFFFFFu);
    for (uint32_t i = 0; i < KVT_PM_SHARED_TIMER_BYTES; ++i) out_byte(shared() + i, 0xFF);
    pm_enter_ubsp(0);
    flag_after_enter = in_dword(UBSP_LOW_POWER_FLAG_ADDR);
    for (uint32_t n = 0; n < 4; ++n) {
      const uint32_t at = shared() + n * KVT_PM_SHARED_ENTRY_BYTES;
      entries[n] = {shared_expiry(n), in_word(at + 8), in_byte(at + 10), in_byte(at + 11)};
    }
    snoc = npa_state("/clk/snoc");
    bimc = npa_state("/clk/bimc");
    DalDeviceHandle* timetick = nullptr;
    DAL_StringDeviceAttach("SystemTimer", &timetick);
    DalTimetick_GetMatchValue64(timetick, &match);
    deadline = shared_expiry(0);
    const uint32_t clocks = ubsp_cmem_alloc(KVT_PM_BUS_CLOCK_BYTES, UBSP_CMEM_ID_PM_CLOCKS);
    for (int i = 0; i < 3; ++i) bus[i] = in_dword(clocks + 4 * i);
    entry1_type = in_byte(shared() + 12 + 10);
    entry1_id = in_word(shared() + 12 + 8);
    // The image moved the beacon timer 2 ms later.
    moved_to = shared_expiry(1) + 2 * kMs;
    out_dword(shared() + 12, static_cast<uint32_t>(moved_to));
    out_dword(shared() + 16, static_cast<uint32_t>(moved_to >> 32));
    out_dword(UBSP_ACK_MASK_ADDR, 0xFFFFFFFFu);  // every acknowledgement collected
    pm_exit_ubsp();
    flag_after_exit = in_dword(UBSP_LOW_POWER_FLAG_ADDR);
    ack_mask_after_exit = in_dword(UBSP_ACK_MASK_ADDR);
    restored = expiry(h);
    // A second stay whose moved expiry has already passed.
    late_before = pm_timer_statistics().late_rearms;
    pm_enter_ubsp(0);
    out_dword(shared() + 12, 1);
    out_dword(shared() + 16, 0);
    pm_exit_ubsp();
    late_after = pm_timer_statistics().late_rearms;
    late_restored = expiry(h);
    timer_clr_64(&main_timer, T_TICK);
    free_all();
    const pm_ubsp_client_cb none = {};
    pm_register_ubsp_client(0, &none);
  });
  EXPECT_EQ(flag_after_enter, 1u);
  EXPECT_LE(ttl, 30 * kMs);
  EXPECT_EQ(match, e - 100);  // the wake-up, 100 ticks before the first low-power expiry
  EXPECT_EQ(flag_after_exit, 0u);
  EXPECT_EQ(ack_mask_after_exit, 0u);
  EXPECT_EQ(deadline, pm_timer_statistics().deadline);
  EXPECT_GT(deadline, e + 20 * kMs);
  EXPECT_LE(deadline, e + 70 * kMs);  // our own timer 100 ms away bounds it
  EXPECT_EQ(entry1_type, 1u);
  EXPECT_EQ(entry1_id, 0u);
  EXPECT_EQ(bus[2], 0u);
  EXPECT_EQ(bus[0], snoc);  // the bus clocks' states: the system NoC, then main memory
  EXPECT_EQ(bus[1], bimc);
  EXPECT_NE(snoc | bimc, 0u);
  // The shared record: entry 0 the main image's deadline (id 0xFF, type 3), then one
  // entry per slot with its index and type; an idle slot's expiry is cleared.
  const Entry want[4] = {{deadline, 0xFF, 3, 0}, {e, 0, 1, 0}, {0, 1, 0, 0}, {0, 2, 0, 0}};
  for (int n = 0; n < 4; ++n) {
    EXPECT_EQ(entries[n].expiry, want[n].expiry) << n;
    EXPECT_EQ(entries[n].id, want[n].id) << n;
    EXPECT_EQ(entries[n].type, want[n].type) << n;
    EXPECT_EQ(entries[n].spare, 0u) << n;
  }
  EXPECT_EQ(restored, moved_to);
  EXPECT_EQ(late_after, late_before + 1);
  EXPECT_GT(late_restored, 0u);
  EXPECT_EQ(g_client.inits, 1u);
  EXPECT_EQ(g_client.enters, 2u);
  EXPECT_EQ(g_client.exits, 2u);
  EXPECT_EQ(g_client.flag_at_enter, 1u);
  EXPECT_FALSE(chip.core().halted());
}

// No low-power timer armed: the enter leaves the flag at 0 and the exit only turns
// the port interrupt back on (no client callback runs).
FW_TEST(PmTimer, NoLowPowerTimerKeepsTheMainImage) {
  rpm_test::boot(chip);
  static uint32_t flag;
  static std::vector<std::string> log;
  g_client = {};
  component(chip, [] {
    free_all();
    const pm_ubsp_client_cb cb = {client_init, nullptr, client_enter, nullptr, client_exit, nullptr};
    pm_register_ubsp_client(1, &cb);
    pm_enter_ubsp(0);
    flag = in_dword(UBSP_LOW_POWER_FLAG_ADDR);
    pm_exit_ubsp();
    log = npa_test::read_log("Keltro_PM Log");
    const pm_ubsp_client_cb none = {};
    pm_register_ubsp_client(1, &none);
  });
  EXPECT_EQ(flag, 0u);
  EXPECT_EQ(count(log, "No PM timer active."), 1u);
  EXPECT_EQ(g_client.enters, 0u);
  EXPECT_EQ(g_client.exits, 0u);
  EXPECT_FALSE(chip.core().halted());
}

// Acknowledgements the image sent for but did not collect: the exit waits for them
// on the channel, bounded; one that never comes is fatal naming its message id.
FW_TEST(PmTimer, ExitWaitForAnOwedAcknowledgementIsBounded) {
  rpm_test::boot(chip);
  component(chip, [] {
    free_all();
    quiet_window();
    static uint32_t h = 0;
    KVT_PM_TimerAlloc(KVT_PM_TIMER_UBSP, nullptr, &h);
    KVT_PM_TimerStart(&h, 30000, 0);
    pm_enter_ubsp(0);
    out_dword(UBSP_ACK_MASK_ADDR, 0x7);  // ids 1..3 acknowledged, 4 still owed
    pm_exit_ubsp();
  }, 19200 * 2000);
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().message, "pm_exit_ubsp: acknowledgement of message %d not received");
  EXPECT_EQ(chip.halt().args[0], 4u);
  EXPECT_EQ(chip.halt().args[1], 0u);
  EXPECT_EQ(chip.halt().args[2], 0u);
}

// With the first acknowledgement owed the fatal names message 1.
FW_TEST(PmTimer, ExitWaitNamesTheFirstOwedAcknowledgement) {
  rpm_test::boot(chip);
  component(chip, [] {
    free_all();
    quiet_window();
    static uint32_t h = 0;
    KVT_PM_TimerAlloc(KVT_PM_TIMER_UBSP, nullptr, &h);
    KVT_PM_TimerStart(&h, 30000, 0);
    pm_enter_ubsp(0);
    out_dword(UBSP_ACK_MASK_ADDR, 0x6);  // ids 2 and 3 acknowledged, 1 owed
    pm_exit_ubsp();
  }, 19200 * 2000);
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().args[0], 1u);
  EXPECT_EQ(chip.halt().args[1], 0u);
  EXPECT_EQ(chip.halt().args[2], 0u);
}

// A shared entry that no longer names its slot is fatal.
FW_TEST(PmTimer, RestoreOfAMismatchedEntryIsFatal) {
  rpm_test::boot(chip);
  component(chip, [] {
    free_all();
    static uint32_t h = 0;
    KVT_PM_TimerAlloc(KVT_PM_TIMER_UBSP, nullptr, &h);
    KVT_PM_TimerStart(&h, 30000, 0);
    uint64_t first = 0;
    KVT_PM_SaveUbspSharedTimer(shared(), ~0ull >> 8, &first);
    out_byte(shared() + 12 + 10, KVT_PM_TIMER_DDR);
    KVT_PM_RestoreUbspSharedTimer(shared());
  });
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().message,
            "Assertion shared_timers[shared_id].timerType == ctx->timers[pm_id].type failed");
  EXPECT_EQ(chip.halt().file, "kvt_pm_timer");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(chip.halt().args[i], 0u) << i;
}


FW_TEST(PmTimer, RestoreOfAnEntryNamingAnotherSlotIsFatal) {
  rpm_test::boot(chip);
  component(chip, [] {
    free_all();
    static uint32_t h = 0;
    KVT_PM_TimerAlloc(KVT_PM_TIMER_UBSP, nullptr, &h);
    KVT_PM_TimerStart(&h, 30000, 0);
    uint64_t first = 0;
    KVT_PM_SaveUbspSharedTimer(shared(), ~0ull >> 8, &first);
    out_word(shared() + 12 + 8, 1);
    KVT_PM_RestoreUbspSharedTimer(shared());
  });
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().message,
            "Assertion shared_timers[shared_id].timerId == ctx->timers[pm_id].uTimerId failed");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(chip.halt().args[i], 0u) << i;
}

}  // namespace

namespace {

// The crystal code comes from byte 4 of the platform's status record, which follows
// the crystal the chip is fitted with.
FW_TEST(PmStatus, CrystalCodeIsByteFourOfThePlatformRecord) {
  rpm_test::boot(chip);
  static uint32_t seen[3];
  const uint32_t codes[3] = {1, 3, 2};
  for (int i = 0; i < 3; ++i) {
    chip.fm().set_crystal_code(codes[i]);
    static int at;
    at = i;
    component(chip, [] { seen[at] = pm_get_status_flag(); });
    EXPECT_EQ(seen[i], codes[i]);
  }
  EXPECT_EQ(chip.memory().read(sim::kPlatformStatus + 4, 1), 2u);
}

}  // namespace

// Moving a type's first timer: earlier by the given microseconds, later by the given
// microseconds (both from the expiry it had: with both, the later one stands); no armed
// timer of the type answers 1.
uint64_t expiry_of(uint32_t slot) {
  // Reading the expiry does not change the timer.
  return timer_get_expiry_64(const_cast<timer_type*>(&pm_timer_slot(slot)->timer));
}

FW_TEST(PmTimer, AdjustMovesTheFirstTimerOfItsTypeFromItsExpiry) {
  rpm_test::boot(chip);
  static uint64_t before, earlier, later, both;
  static uint32_t results[4];
  component(chip, [] {
    free_all();
    uint32_t h = 0;
    results[0] = KVT_PM_AdjustTimer(KVT_PM_TIMER_UBSP, 1000, 0);  // none allocated
    KVT_PM_TimerAlloc(KVT_PM_TIMER_UBSP, nullptr, &h);
    results[1] = KVT_PM_AdjustTimer(KVT_PM_TIMER_UBSP, 1000, 0);  // not armed
    KVT_PM_TimerStart(&h, 30000, 0);
    before = expiry_of(h);
    results[2] = KVT_PM_AdjustTimer(KVT_PM_TIMER_UBSP, 5000, 0);
    earlier = expiry_of(h);
    KVT_PM_AdjustTimer(KVT_PM_TIMER_UBSP, 0, 6000);
    later = expiry_of(h);
    results[3] = KVT_PM_AdjustTimer(KVT_PM_TIMER_UBSP, 2000, 3000);
    both = expiry_of(h);
    free_all();
  });
  EXPECT_EQ(results[0], 1u);
  EXPECT_EQ(results[1], 1u);
  EXPECT_EQ(results[2], 0u);
  EXPECT_EQ(results[3], 0u);
  EXPECT_EQ(earlier, before - 5000 * 192 / 10);
  EXPECT_EQ(later, earlier + 6000 * 192 / 10);
  EXPECT_EQ(both, later + 3000 * 192 / 10);
}
