#include "dog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chip_io.h"
#include "fatal_test_support.h"
#include "firmware_test.h"
#include "kernel_test_support.h"
#include "msg_capture.h"
#include "oru.h"
#include "oru_timer.h"
#include "timer_test_support.h"

using namespace kernel_test;

namespace {

constexpr uint64_t kMs = 19200;
TaskSlot a_slot;

FW_TEST(Dog, ATaskThatStopsReportingEndsInStarvation) {
  timer_test::boot_firmware(chip, [] {
    define(a_slot, 50, [](oru_task_param_type) {
      int32_t id = dog_register(oru_self(), 3000, 0);
      EXPECT_EQ(dog_register(oru_self(), 3000, 0), id);  // the same entry again
      EXPECT_EQ(dog_get_report_period(id), 375u);
      oru_sleep(1000);  // reports once, then never again
      dog_report(id);
      oru_wait(0x1);
    }, "A");
  });
  chip.run_for(10000 * kMs);
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().message, "Watchdog detects task starvation");
  // The report at 1 s restarts 3 seconds; the supervision rounds come every second.
  EXPECT_EQ(chip.clock().now() / (1000 * kMs), 4u);
  // The dog task kicked the hardware every 100 ms, so it never barked.
  EXPECT_GE(chip.watchdog_kicks(), 40u);
  EXPECT_EQ(chip.watchdog_bites(), 0u);
}

FW_TEST(Dog, ATaskBlockedWithAutomaticReportsNeverStarves) {
  timer_test::boot_firmware(chip, [] {
    define(a_slot, 50, [](oru_task_param_type) {
      int32_t id = dog_register(oru_self(), 2000, 0);
      oru_autodog_enable(id);
      oru_wait(0x1);  // blocked for good
    }, "A");
  });
  chip.run_for(10000 * kMs);
  EXPECT_FALSE(chip.core().halted());
}

FW_TEST(Dog, ReportPeriodsAndStartupTimeLimits) {
  boot_kernel(chip, [] {
    msg_capture_start();
    dog_init();
    static TaskSlot s2, s10, s60, s25;
    define(s2, 10, [](oru_task_param_type) { oru_wait(1); }, "two");
    define(s25, 10, [](oru_task_param_type) { oru_wait(1); }, "twoandahalf");
    define(s10, 10, [](oru_task_param_type) { oru_wait(1); }, "ten");
    define(s60, 10, [](oru_task_param_type) { oru_wait(1); }, "sixty");
    EXPECT_EQ(dog_get_report_period(dog_register(&s2.tcb, 2000, 0)), 485u);
    EXPECT_EQ(dog_get_report_period(dog_register(&s10.tcb, 10000, 0)), 1250u);
    EXPECT_EQ(dog_get_report_period(dog_register(&s60.tcb, 60000, 0)), 5045u);
    // 2,500 ms rounds to 3 whole seconds, so one eighth of 3 s (not the 2 s row).
    EXPECT_EQ(dog_get_report_period(dog_register(&s25.tcb, 2500, 0)), 375u);
    dog_set_startup_time(800001);
    EXPECT_STREQ(msg_capture_recent(0).text, "Dog startup time value too large");
  });
  chip.run_until_idle();
}

FW_TEST(Dog, TheHardwareBarksWhenTheDogTaskStopsKicking) {
  timer_test::boot_firmware(chip, [] {
    define(a_slot, 250, [](oru_task_param_type) {
      oru_sleep(10);
      for (;;) sim::Chip::current().core().consume(10 * kMs);  // starves the dog task
    }, "hog");
  });
  chip.run_for(2000 * kMs);
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().message, "Dog bark timeout.");
}

// The table entry of a registration, blocking and unblocking, deregistration (the entry
// is freed and reused), and the hardware words of freezing, crash-dump mode and sleep.
FW_TEST(Dog, EntriesAndTheHardwareWordsOfEachHook) {
  boot_kernel(chip, [] {
    dog_init();
    for (const dog_state_entry& e : dog_state_table) {
      ASSERT_EQ(e.tcb, nullptr);
      ASSERT_EQ(e.countdown, 0xffffffffu);
    }
    static TaskSlot t, u;
    define(t, 10, [](oru_task_param_type) { oru_wait(1); }, "watched");
    define(u, 10, [](oru_task_param_type) { oru_wait(1); }, "unwatched");
    const int32_t id = dog_register(&t.tcb, 3000, 0);
    const int32_t free_id = dog_register(&u.tcb, 0, 0);
    EXPECT_EQ(t.tcb.dog_id, id);
    dog_state_entry* e = nullptr;
    dog_state_entry* f = nullptr;
    for (dog_state_entry& x : dog_state_table) {
      if (x.tcb == &t.tcb) e = &x;
      if (x.tcb == &u.tcb) f = &x;
    }
    ASSERT_NE(e, nullptr);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(e, &dog_state_table[0]);  // the first free entries, in order
    EXPECT_EQ(f, &dog_state_table[1]);
    EXPECT_STREQ(e->name, "watched");
    EXPECT_EQ(e->timeout, 3u);
    EXPECT_EQ(e->countdown, 3u);
    EXPECT_EQ(e->blocked, 0);
    EXPECT_EQ(e->marker, 0xff);
    EXPECT_EQ(f->timeout, 0u);
    EXPECT_EQ(f->countdown, 255u);
    dog_set_blocked(id);
    EXPECT_EQ(e->blocked, 1);
    e->countdown = 1;
    dog_clear_blocked(id);
    EXPECT_EQ(e->blocked, 0);
    EXPECT_EQ(e->countdown, 3u);
    f->countdown = 1;
    dog_clear_blocked(free_id);
    EXPECT_EQ(f->countdown, 255u);  // no timeout: 255
    dog_set_blocked(0);             // ignored
    dog_clear_blocked(0);
    e->countdown = 1;
    dog_report(id);
    EXPECT_EQ(e->countdown, 3u);
    dog_report(id ^ 0x7fffffff);  // an invalid id is ignored
    dog_deregister(id);
    EXPECT_EQ(e->tcb, nullptr);
    EXPECT_EQ(e->countdown, 0xffffffffu);
    EXPECT_EQ(e->timeout, 0u);
    EXPECT_STREQ(e->name, "");
    EXPECT_EQ(t.tcb.dog_id, -1);
    EXPECT_EQ(dog_register(&u.tcb, 5000, 0), free_id);  // its own entry again
    EXPECT_EQ(f->timeout, 5u);
    EXPECT_EQ(dog_register(&t.tcb, 1000, 0), id);  // the freed first entry
    // A deregistration leaves the table unlocked: a more important task registers at once.
    dog_deregister(free_id);
    static bool other_registered = false;
    static TaskSlot o;
    define(o, 200, [](oru_task_param_type) {
      dog_register(oru_self(), 1000, 0);
      other_registered = true;
      oru_wait(1);
    }, "other");
    EXPECT_TRUE(other_registered);
    EXPECT_EQ(dog_state_table[1].tcb, &o.tcb);

    // Sleep entry clears control bit 4; the exit reprograms normal bark and bite and
    // enables the counter.
    out_dword(DOG_HW_CTL, 0x1 | 0x4 | 0x8);
    dog_set_sleep_state(1);
    EXPECT_EQ(in_dword(DOG_HW_CTL), 0x1u | 0x8u);
    out_dword(DOG_HW_CTL, 0);
    out_dword(DOG_HW_BARK, 0);
    out_dword(DOG_HW_BITE, 0);
    dog_set_sleep_state(0);
    EXPECT_EQ(in_dword(DOG_HW_BARK), 0x3000u);
    EXPECT_EQ(in_dword(DOG_HW_BITE), 0x31f3u);
    EXPECT_EQ(in_dword(DOG_HW_CTL) & 0x1, 0x1u);
    out_dword(DOG_HW_BARK, 0);
    dog_set_sleep_state(0);  // no change of state: nothing written
    EXPECT_EQ(in_dword(DOG_HW_BARK), 0u);

    timer_test::install_interrupt_controller();
    dog_crash_dump_mode();
    EXPECT_EQ(in_dword(DOG_HW_BARK), 0x18000u);
    EXPECT_EQ(in_dword(DOG_HW_BITE), 0x28000u);
    dog_freeze();
    EXPECT_EQ(in_dword(DOG_HW_BARK), 0x1fffffu);
    out_dword(DOG_HW_CTL, 0);
    dog_kick();  // frozen: the control register is left alone
    EXPECT_EQ(in_dword(DOG_HW_CTL), 0u);
  });
  chip.run_until_idle();
  EXPECT_FALSE(chip.core().halted());
}

std::vector<std::string>& dump_lines() {
  static std::vector<std::string> lines;
  return lines;
}

// The dump: two head lines, one line per entry (index, name, 0, timeout, countdown,
// blocked) and the closing line.
FW_TEST(Dog, ReportDumpPrintsEveryEntry) {
  boot_kernel(chip, [] {
    dog_init();
    static TaskSlot t;
    define(t, 10, [](oru_task_param_type) { oru_wait(1); }, "watched");
    dog_set_blocked(dog_register(&t.tcb, 4000, 0));
    dog_report_dump([](const char* text) { dump_lines().push_back(text); });
    ASSERT_EQ(dump_lines().size(), 2u + DOG_NUM_TASKS + 1u);
    EXPECT_EQ(dump_lines()[0], "Dog Report Information (dog_state_table)\n");
    EXPECT_EQ(dump_lines()[1], " [idx]   Task Name   Pri  Timeout   Count  Is_Blocked\n");
    EXPECT_EQ(dump_lines()[2], " [  0]     watched     0        4       4       1\n");
    EXPECT_EQ(dump_lines()[3], " [  1]                 0        0      -1       0\n");
    EXPECT_EQ(dump_lines()[2 + DOG_NUM_TASKS], "End Dog Report\n\n");
  });
  chip.run_until_idle();
  EXPECT_FALSE(chip.core().halted());
}

TaskSlot g_fatal_task;
// A fresh table and a task to register.
ORU_TCB* Victim() {
  dog_init();
  define(g_fatal_task, 10, [](oru_task_param_type) { oru_wait(1); }, "victim");
  return &g_fatal_task.tcb;
}
const kernel_test::FatalCase kDogFatals[] = {
    {"deregister a free id", [] { dog_deregister(dog_register(Victim(), 1000, 0) ^ 1); },
     "DOG Deregister: Invalid ID.", "dog"},
    {"deregister twice",
     [] {
       int32_t id = dog_register(Victim(), 1000, 0);
       dog_deregister(id);
       dog_deregister(id);
     },
     "DOG Deregister: Invalid ID.", "dog"},
    {"period of a freed id",
     [] {
       int32_t id = dog_register(Victim(), 1000, 0);
       dog_deregister(id);
       dog_get_report_period(id);
     },
     "dog_get_report_period: Invalid ID.", "dog"},
    {"period of an invalid id", [] { dog_get_report_period(dog_register(Victim(), 1000, 0) ^ 0x4000); },
     "dog_get_report_period: Invalid ID.", "dog"},
    {"block an invalid id", [] { dog_set_blocked(dog_register(Victim(), 1000, 0) ^ 0x4000); },
     "Assertion index < DOG_NUM_TASKS failed", "dog"},
    {"unblock an invalid id", [] { dog_clear_blocked(dog_register(Victim(), 1000, 0) ^ 0x4000); },
     "Assertion index < DOG_NUM_TASKS failed", "dog"},
    {"null task",
     [] {
       dog_init();
       dog_register(nullptr, 1000, 0);
     },
     "DOG IntRegister with NULL tcb.", "dog"},
    {"crash-dump mode without an interrupt controller", [] { dog_crash_dump_mode(); },
     "Dog cannot register with DAL", "dog"},
    {"table full",
     [] {
       dog_init();
       static ORU_TCB tcbs[DOG_NUM_TASKS + 1];
       for (ORU_TCB& t : tcbs) dog_register(&t, 1000, 0);
     },
     "DOG IntRegister: Table full.", "dog"},
};

// Each misuse ends in the fatal path with its message (file "dog").
TEST(Dog, MisusesAreFatal) {
  for (const auto& c : kDogFatals) kernel_test::expect_fatal(c);
}

}  // namespace
