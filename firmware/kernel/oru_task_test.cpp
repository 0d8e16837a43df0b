#include <gtest/gtest.h>

#include <cstring>

#include "boot_debug.h"
#include "firmware_test.h"
#include "kernel_test_support.h"
#include "oru.h"

using namespace kernel_test;

namespace {

TaskSlot a_slot, b_slot, h_slot;

void log_and_wait(oru_task_param_type param) {
  note(std::string(oru_self()->task_name) + " runs");
  oru_wait(static_cast<oru_sigs_type>(param));
  note(std::string(oru_self()->task_name) + " woke");
}

FW_TEST(OruInit, StartsIdleAndMainTasks) {
  boot_kernel(chip, [] {
    note("main runs");
    EXPECT_EQ(oru_is_started(), 1u);
    EXPECT_EQ(oru_self(), main_tcb());
    EXPECT_STREQ(main_tcb()->task_name, "Main Task");
    EXPECT_EQ(main_tcb()->pri, 100u);
    EXPECT_EQ(main_tcb()->switch_count, 0u);  // started directly, not by a switch
    EXPECT_EQ(main_tcb()->stack_size, sizeof main_slot().stack);
    EXPECT_EQ(main_tcb()->dog_id, -1);
    // The idle task's 13-character name is cut to 11.
    EXPECT_EQ(task_list(), (std::vector<std::string>{"Main Task", "ORU Idle Ta"}));
    EXPECT_EQ(oru_task_count(), 1u);
    EXPECT_EQ(in_dword(BOOT_DEBUG_RECORD_ADDR + BOOT_DEBUG_CURR_TASK), oru_debug_word(main_tcb()));
  });
  EXPECT_EQ(chip.run_until_idle(), sim::Core::Stop::Idle);
  EXPECT_EQ(events(), (std::vector<std::string>{"main runs"}));
  // Main waits: the idle task is current now, in the record too.
  EXPECT_EQ(oru_curr_task, &oru_idle_tcb);
  EXPECT_EQ(in_dword(BOOT_DEBUG_RECORD_ADDR + BOOT_DEBUG_CURR_TASK), oru_debug_word(&oru_idle_tcb));
  EXPECT_EQ(oru_idle_tcb.pri, 0u);
}

FW_TEST(OruTasks, EqualPrioritiesLaterDefinedRunsFirst) {
  boot_kernel(chip, [] {
    define(a_slot, 50, log_and_wait, "A", 0x1);
    define(b_slot, 50, log_and_wait, "B", 0x1);
    EXPECT_EQ(task_list(), (std::vector<std::string>{"Main Task", "B", "A", "ORU Idle Ta"}));
    note("main waits");
    oru_wait(0x1);
  });
  chip.run_until_idle();
  EXPECT_EQ(events(), (std::vector<std::string>{"main waits", "B runs", "A runs"}));
}

FW_TEST(OruTasks, MoreImportantTaskRunsAtOnceWhenDefined) {
  boot_kernel(chip, [] {
    define(h_slot, 150, log_and_wait, "H", 0x1);
    note("main continues");
  });
  chip.run_until_idle();
  EXPECT_EQ(events(), (std::vector<std::string>{"H runs", "main continues"}));
}

FW_TEST(OruSignals, SignalForOtherBitsDoesNotWake) {
  boot_kernel(chip, [] {
    define(h_slot, 150, log_and_wait, "H", 0x1);
    EXPECT_EQ(oru_set_sigs(&h_slot.tcb, 0x2), 0u);
    EXPECT_EQ(h_slot.tcb.wait, 0x1u);
    EXPECT_EQ(oru_get_sigs(&h_slot.tcb), 0x2u);
    note("main after 0x2");
    EXPECT_EQ(oru_set_sigs(&h_slot.tcb, 0x1), 0x2u);
    note("main after 0x1");
    EXPECT_EQ(oru_clr_sigs(&h_slot.tcb, 0x3), 0x3u);
    EXPECT_EQ(oru_get_sigs(&h_slot.tcb), 0u);
  });
  chip.run_until_idle();
  EXPECT_EQ(events(),
            (std::vector<std::string>{"H runs", "main after 0x2", "H woke", "main after 0x1"}));
}

FW_TEST(OruSignals, WaitReturnsAtOnceWhenABitIsSetAndKeepsIt) {
  boot_kernel(chip, [] {
    oru_set_sigs(oru_self(), 0x5);
    EXPECT_EQ(oru_wait(0x4), 0x5u);
    EXPECT_EQ(oru_get_sigs(oru_self()), 0x5u);  // waiting clears nothing
  });
  chip.run_until_idle();
}

FW_TEST(OruTaskLock, ReadyTaskWaitsForTaskFree) {
  boot_kernel(chip, [] {
    define(h_slot, 150, log_and_wait, "H", 0x1);
    oru_task_lock();
    oru_task_lock();
    EXPECT_TRUE(TASKS_ARE_LOCKED());
    oru_set_sigs(&h_slot.tcb, 0x1);
    note("main locked");
    oru_task_free();
    note("main still locked");
    oru_task_free();
    note("main free");
  });
  chip.run_until_idle();
  EXPECT_EQ(events(), (std::vector<std::string>{"H runs", "main locked", "main still locked",
                                                "H woke", "main free"}));
}

FW_TEST(OruTaskLock, WaitWhileLockedIsFatal) {
  boot_kernel(chip, [] {
    oru_task_lock();
    oru_wait(0x1);
  });
  EXPECT_EQ(chip.run_until_idle(), sim::Core::Stop::Halted);
  EXPECT_EQ(chip.halt().message, "Assertion !TASKS_ARE_LOCKED( ) failed");
  EXPECT_EQ(chip.halt().file, "oru");
}

void lock_and_die(oru_task_param_type) {
  oru_task_lock();
  note("K locked");
  oru_kill_task(oru_self());
  note("K after kill");  // never
}

FW_TEST(OruKill, KillingTheRunningTaskReleasesTheTaskLock) {
  boot_kernel(chip, [] {
    define(a_slot, 150, lock_and_die, "K");
    note("main runs");
    EXPECT_FALSE(TASKS_ARE_LOCKED());
    EXPECT_EQ(oru_task_count(), 1u);
    EXPECT_EQ(task_list(), (std::vector<std::string>{"Main Task", "ORU Idle Ta"}));
    EXPECT_EQ(a_slot.tcb.next, nullptr);
    EXPECT_EQ(a_slot.tcb.prev, nullptr);
    // Killing it again finds it out of the list and changes nothing.
    oru_kill_task(&a_slot.tcb);
    EXPECT_EQ(oru_task_count(), 1u);
    EXPECT_FALSE(TASKS_ARE_LOCKED());
  });
  chip.run_until_idle();
  EXPECT_EQ(events(), (std::vector<std::string>{"K locked", "main runs"}));
}

void returns_at_once(oru_task_param_type) { note("R returns"); }

FW_TEST(OruKill, ATaskThatReturnsIsKilledAndItsSlotReusable) {
  boot_kernel(chip, [] {
    for (int round = 0; round < 3; ++round) {
      std::memset(&a_slot.tcb, 0, sizeof a_slot.tcb);
      define(a_slot, 150, returns_at_once, "R");
      EXPECT_EQ(oru_task_count(), 1u);
    }
    // Another task killed while it waits.
    define(b_slot, 150, log_and_wait, "W", 0x1);
    oru_kill_task(&b_slot.tcb);
    EXPECT_EQ(task_list(), (std::vector<std::string>{"Main Task", "ORU Idle Ta"}));
    oru_set_sigs(&b_slot.tcb, 0x1);  // a dead task never runs again
    note("main done");
  });
  chip.run_until_idle();
  EXPECT_EQ(events(), (std::vector<std::string>{"R returns", "R returns", "R returns", "W runs",
                                                "main done"}));
}

FW_TEST(OruTasks, NamesAreCutTo11Characters) {
  boot_kernel(chip, [] {
    struct Case {
      const char* name;
      const char* stored;
    };
    const Case cases[] = {{"", ""},
                          {"short", "short"},
                          {"eleven_char", "eleven_char"},
                          {"twelve_chars", "twelve_char"},
                          {"a very long task name", "a very long"},
                          {nullptr, ""}};
    for (const Case& c : cases) {
      ORU_TCB tcb{};
      std::memset(tcb.task_name, 'x', sizeof tcb.task_name);
      static uint32_t stack[64];
      oru_def_task(&tcb, stack, sizeof stack, 0, returns_at_once, 0, c.name, 1);
      EXPECT_STREQ(tcb.task_name, c.stored) << (c.name ? c.name : "(null)");
    }
  });
  chip.run_until_idle();
}

FW_TEST(OruTasks, DefinitionAlignsAndClearsTheStack) {
  boot_kernel(chip, [] {
    static uint8_t stack[1024 + 8];
    std::memset(stack, 0xa5, sizeof stack);
    uint8_t* base = stack + 1;  // misaligned on purpose
    oru_def_task_ext(&a_slot.tcb, base, 1000, 10, returns_at_once, 7, "S", 1, 42);
    ORU_TCB& t = a_slot.tcb;
    auto limit = reinterpret_cast<uintptr_t>(t.stack_limit);
    EXPECT_EQ(limit % 4, 0u);
    EXPECT_EQ(limit - reinterpret_cast<uintptr_t>(base), 3u);
    EXPECT_EQ(t.stack_size, 997u);
    EXPECT_EQ(t.dog_id, 42);
    EXPECT_EQ(t.suspended, 1);
    EXPECT_EQ(t.self, &t);
    // The initial frame: status 0x33, r1 = parameter, r10 = stack limit.
    auto* frame = static_cast<uint32_t*>(t.sp);
    EXPECT_EQ(frame[0], 0x33u);
    EXPECT_EQ(frame[2], 7u);
    EXPECT_EQ(frame[11], static_cast<uint32_t>(limit));
    // The frame is the top 16 words, the top rounded down to 8 bytes.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(t.sp), ((reinterpret_cast<uintptr_t>(base) + 1000) & ~uintptr_t{7}) - 64);
    EXPECT_EQ(stack[4], 0);  // zero-filled below the frame
    EXPECT_EQ(stack[0], 0xa5);  // outside the aligned range
    // A suspended task is listed but never runs.
    EXPECT_EQ(task_list(), (std::vector<std::string>{"Main Task", "S", "ORU Idle Ta"}));
    // A stack of exactly the frame's 16 words still gets its frame, at its base.
    alignas(8) static uint32_t tiny[16];
    oru_def_task_ext(&h_slot.tcb, tiny, sizeof tiny, 3, returns_at_once, 9, "T", 1, 43);
    ASSERT_EQ(h_slot.tcb.sp, static_cast<void*>(tiny));
    EXPECT_EQ(tiny[0], 0x33u);
    EXPECT_EQ(tiny[2], 9u);
    // A stack given in words: ready at once, no watchdog.
    alignas(8) static uint32_t words[100];
    oru_def_task_w(&b_slot.tcb, words, 100, 5, returns_at_once, 0);
    EXPECT_EQ(b_slot.tcb.stack_size, 400u);
    EXPECT_EQ(b_slot.tcb.dog_id, -1);
    EXPECT_EQ(b_slot.tcb.suspended, 0);
    note("main waits");
    oru_wait(0x1);
  });
  chip.run_until_idle();
  EXPECT_EQ(events(), (std::vector<std::string>{"main waits", "R returns"}));  // S and T never
}

FW_TEST(OruPriorities, SetPriRelinksAndSwitchesOnlyForAMoreImportantReadyTask) {
  boot_kernel(chip, [] {
    define(a_slot, 50, log_and_wait, "A", 0x1);
    define(b_slot, 60, log_and_wait, "B", 0x1);
    // Lowering the running task below ready ones does not switch by itself.
    EXPECT_EQ(oru_set_curr_pri(40), 100u);
    note("main at 40");
    EXPECT_EQ(oru_get_curr_pri(), 40u);
    EXPECT_EQ(task_list(), (std::vector<std::string>{"B", "A", "Main Task", "ORU Idle Ta"}));
    // Raising a ready task above the best one switches to it.
    EXPECT_EQ(oru_set_pri(&a_slot.tcb, 70), 50u);
    note("main again");
    // Re-prioritised to an equal priority: it goes first among equals.
    oru_set_pri(&b_slot.tcb, 70);
    EXPECT_EQ(task_list(), (std::vector<std::string>{"B", "A", "Main Task", "ORU Idle Ta"}));
  });
  chip.run_until_idle();
  EXPECT_EQ(events(),
            (std::vector<std::string>{"main at 40", "A runs", "B runs", "main again"}));
}

FW_TEST(OruIterators, WalkTheListBothWays) {
  boot_kernel(chip, [] {
    define(a_slot, 50, log_and_wait, "A", 0x1);
    ORU_TCB* head = oru_first_task(nullptr);
    ORU_TCB* first = oru_next_task(head);
    EXPECT_EQ(first, main_tcb());
    EXPECT_EQ(oru_next_task(first), &a_slot.tcb);
    EXPECT_EQ(oru_prev_task(&a_slot.tcb), main_tcb());
    EXPECT_EQ(oru_prev_task(first), head);
    EXPECT_EQ(oru_next_task(&oru_idle_tcb), nullptr);
  });
  chip.run_until_idle();
}

}  // namespace
