/*
 * Runs the critical sections on a simulated chip, with real task switches between tasks of chosen
 * priorities. A scenario runs in the kernel's main task, defines further tasks and lets them log
 * what they do with note(); after run_until_idle the test compares the log, whose order shows who
 * ran when. The fatal cases come from a table and must end on a halted core with the expected
 * assertion text. Tasks and sections have file scope because the scenarios are lambdas without
 * captures.
 */
#include <gtest/gtest.h>

#include "firmware_test.h"
#include "kernel_test_support.h"
#include "oru_crit_sect.h"

using namespace kernel_test;

namespace {

TaskSlot low_slot, high_slot, w1_slot, w2_slot;
// One section more than a task's cs_stack can hold.
oru_crit_sect_type cs_a, cs_b, sections[17];

void low_holds_a_and_b(oru_task_param_type) {
  oru_enter_crit_sect(&cs_a);
  oru_enter_crit_sect(&cs_b);
  note("L holds A and B");
  // Blocking here with both sections held lets the less important Main run and define H.
  oru_wait(0x1);  // until Main lets it go on
  // B was taken last, so it has to go first.
  oru_leave_crit_sect(&cs_b);
  note("L left B at " + std::to_string(oru_get_curr_pri()));
  oru_leave_crit_sect(&cs_a);
  note("L left A at " + std::to_string(oru_get_curr_pri()));
}

void high_wants_a(oru_task_param_type) {
  note("H enters A");
  oru_enter_crit_sect(&cs_a);
  note("H owns A");
  oru_leave_crit_sect(&cs_a);
}

// L (10) takes A, then B, and H (200) blocks on A. L must run at 200 until it leaves A, and
// leaving B on the way must not lower it.
FW_TEST(OruCritSect, OwnerInheritsTheWaitersPriorityUntilItLeaves) {
  boot_kernel(chip, [] {
    oru_init_crit_sect(&cs_a);
    oru_init_crit_sect(&cs_b);
    define(low_slot, 10, low_holds_a_and_b, "L");  // runs at once and waits holding both
    define(high_slot, 200, high_wants_a, "H");
    // H blocked on A; L raised to H's priority, A keeps L's own.
    EXPECT_EQ(low_slot.tcb.pri, 200u);
    // H is the only waiter, so this is the end marker, not a task.
    EXPECT_NE(high_slot.tcb.cs_next, nullptr);
    EXPECT_EQ(cs_a.orig_pri, 10);
    // B was taken after A, so its saved 10 was overwritten with 200; leaving B then finds nothing
    // to lower.
    EXPECT_EQ(cs_b.orig_pri, 200);
    // Task names keep 11 characters, which cuts the idle task's name.
    EXPECT_EQ(task_list(),
              (std::vector<std::string>{"L", "H", "Main Task", "ORU Idle Ta"}));
    note("main signals L");
    oru_set_sigs(&low_slot.tcb, 0x1);
    note("main done");
  }, 5);
  chip.run_until_idle();
  // "H owns A" comes before "L left A" because H preempts L inside the leave call.
  EXPECT_EQ(events(), (std::vector<std::string>{"L holds A and B", "H enters A", "main signals L",
                                                "L left B at 200", "H owns A", "L left A at 10",
                                                "main done"}));
  EXPECT_EQ(cs_a.owner, ORU_CRIT_SECT_FLAG);
  EXPECT_EQ(cs_a.orig_pri, -1);
}

void waiter(oru_task_param_type) {
  oru_enter_crit_sect(&cs_a);
  note(std::string(oru_self()->task_name) + " owns A");
  oru_leave_crit_sect(&cs_a);
}

TaskSlot helper_slot;

// Main at 250 outranks the waiters, so none of them runs before it waits and none raises it.
FW_TEST(OruCritSect, HandOverGoesToTheMostImportantThenTheNewestWaiter) {
  boot_kernel(chip, [] {
    oru_init_crit_sect(&cs_a);
    oru_enter_crit_sect(&cs_a);
    define(w1_slot, 150, waiter, "W1");
    define(w2_slot, 150, waiter, "W2");
    define(low_slot, 120, waiter, "W0");
    // The least important task wakes Main once every waiter waits.
    define(helper_slot, 1, [](oru_task_param_type) { oru_set_sigs(main_tcb(), 0x2); }, "X");
    oru_wait(0x2);
    // Waiting order W2, W1, W0: the newest at the head.
    EXPECT_EQ(cs_a.tcb_link, &low_slot.tcb);
    // From the head the list is W0, W1, W2. W0 is the newest but has only 120; of the two at 150,
    // W1 is nearer the head and gets A first.
    EXPECT_EQ(low_slot.tcb.cs_next, &w1_slot.tcb);
    note("main leaves");
    // W1 at 150 does not outrank Main at 250, so Main goes on after handing A over.
    oru_leave_crit_sect(&cs_a);
  }, 250);
  chip.run_until_idle();
  EXPECT_EQ(events(), (std::vector<std::string>{"main leaves", "W1 owns A", "W2 owns A",
                                                "W0 owns A"}));
}

FW_TEST(OruCritSect, TryEnterAndRecursion) {
  boot_kernel(chip, [] {
    oru_init_crit_sect(&cs_a);
    EXPECT_EQ(oru_try_enter_crit_sect(&cs_a), 1);
    EXPECT_EQ(oru_try_enter_crit_sect(&cs_a), 1);
    oru_enter_crit_sect(&cs_a);
    EXPECT_EQ(cs_a.lock_count, 3);
    EXPECT_EQ(main_tcb()->cs_sp, 0);  // recursion pushes nothing
    // W1 must try while Main still holds A; after the last leave it would succeed.
    define(w1_slot, 150, [](oru_task_param_type) {
      note(oru_try_enter_crit_sect(&cs_a) ? "W1 got it" : "W1 refused");
    }, "W1");
    oru_leave_crit_sect(&cs_a);
    oru_leave_crit_sect(&cs_a);
    // Two of the three levels are gone, and Main still owns A.
    EXPECT_EQ(cs_a.owner, main_tcb());
    oru_leave_crit_sect(&cs_a);
    EXPECT_EQ(cs_a.owner, ORU_CRIT_SECT_FLAG);
    EXPECT_EQ(main_tcb()->cs_sp, -1);
    oru_del_crit_sect(&cs_a);
    EXPECT_EQ(cs_a.magic, 0u);
  });
  chip.run_until_idle();
  EXPECT_EQ(events(), (std::vector<std::string>{"W1 refused"}));
}

FW_TEST(OruCritSect, KillingAHolderHandsTheSectionOnAndAWaiterLeavesTheList) {
  boot_kernel(chip, [] {
    oru_init_crit_sect(&cs_a);
    define(low_slot, 10, [](oru_task_param_type) {
      oru_enter_crit_sect(&cs_a);
      oru_enter_crit_sect(&cs_a);  // twice: killing it must still free the section
      oru_wait(0x1);
    }, "L");
    define(w1_slot, 150, waiter, "W1");
    define(w2_slot, 160, waiter, "W2");
    // W2 waited at the head, so W1 has to become the head with the end marker as its cs_prev.
    oru_kill_task(&w2_slot.tcb);  // a waiter leaves the waiting list
    EXPECT_EQ(cs_a.tcb_link, &w1_slot.tcb);
    EXPECT_EQ(w1_slot.tcb.cs_prev, ORU_CRIT_SECT_FLAG);
    note("main kills L");
    // One ordinary leave would only take the count from 2 to 1; the kill has to release both
    // levels before W1 can own A.
    oru_kill_task(&low_slot.tcb);
    note("main done");
  }, 5);
  chip.run_until_idle();
  EXPECT_EQ(events(), (std::vector<std::string>{"main kills L", "W1 owns A", "main done"}));
  EXPECT_EQ(cs_a.owner, ORU_CRIT_SECT_FLAG);
}

// With no current task, enter and leave return before touching the section, so it stays as
// initialised.
FW_TEST(OruCritSect, EnterAndLeaveBeforeTheKernelRunsDoNothing) {
  chip.boot([](void*) {
    oru_init_crit_sect(&cs_a);
    oru_enter_crit_sect(&cs_a);
    oru_leave_crit_sect(&cs_a);
  });
  EXPECT_EQ(chip.run_until_idle(), sim::Core::Stop::Off);
  EXPECT_EQ(cs_a.lock_count, 0);
  EXPECT_EQ(cs_a.owner, ORU_CRIT_SECT_FLAG);
}

// Misuse ends on the halted core with the message.
struct FatalCase {
  const char* name;
  // A plain function pointer, so a scenario can reach only file-scope data.
  void (*scenario)();
  const char* message;
  int completed;  // calls that must succeed before the fatal one
};

int completed_calls = 0;

const FatalCase kFatalCases[] = {
    {"Recursion255", [] {
       oru_init_crit_sect(&cs_a);
       // The first enter takes the section and 254 more recurse, giving a count of 255; the 256th
       // is fatal.
       for (;;) {
         oru_enter_crit_sect(&cs_a);
         ++completed_calls;
       }
     },
     "Assertion crit_sect->lock_count < 0xff failed", 255},
    {"SeventeenthSection", [] {
       // cs_sp starts at -1 and is 15 after 16 enters, so the seventeenth finds no room.
       for (auto& s : sections) {
         oru_init_crit_sect(&s);
         oru_enter_crit_sect(&s);
         ++completed_calls;
       }
     },
     "Assertion oru_curr_task->cs_sp < oru_curr_task->cs_stack + ORU_CRIT_SECT_MAX - 1 failed",
     16},
    {"RecursiveEnterWithSixteenHeld", [] {
       for (int i = 0; i < 16; ++i) {
         oru_init_crit_sect(&sections[i]);
         oru_enter_crit_sect(&sections[i]);
         ++completed_calls;
       }
       // Main already owns this section, but the room check comes before the recursion path.
       oru_enter_crit_sect(&sections[15]);
     },
     "Assertion oru_curr_task->cs_sp < oru_curr_task->cs_stack + ORU_CRIT_SECT_MAX - 1 failed",
     16},
    {"LeaveOuterFirst", [] {
       oru_init_crit_sect(&cs_a);
       oru_init_crit_sect(&cs_b);
       oru_enter_crit_sect(&cs_a);
       oru_enter_crit_sect(&cs_b);
       // Main owns A at count 1, but B is on top of its stack.
       oru_leave_crit_sect(&cs_a);
     },
     "Assertion 0 failed", 0},
    {"LeaveNotHeld", [] {
       oru_init_crit_sect(&cs_a);
       // Main's stack is empty and A has no owner. This assertion has the same text "0" as the one
       // for the wrong order.
       oru_leave_crit_sect(&cs_a);
     },
     "Assertion 0 failed", 0},
    {"EnterDeleted", [] {
       oru_init_crit_sect(&cs_a);
       oru_del_crit_sect(&cs_a);
       oru_enter_crit_sect(&cs_a);
     },
     "Assertion crit_sect->magic == ORU_CRIT_SECT_MAGIC failed", 0},
    {"DeleteHeld", [] {
       oru_init_crit_sect(&cs_a);
       oru_enter_crit_sect(&cs_a);
       oru_del_crit_sect(&cs_a);
     },
     "Assertion crit_sect->owner == ORU_CRIT_SECT_FLAG failed", 0},
    {"DeleteNull", [] { oru_del_crit_sect(nullptr); }, "Assertion crit_sect != NULL failed", 0},
};

const FatalCase* current_case = nullptr;

void run_fatal_case(sim::Chip& chip, const FatalCase& c) {
  // The lambda below captures nothing, so it finds its case through this pointer.
  current_case = &c;
  boot_kernel(chip, [] { current_case->scenario(); });
  EXPECT_EQ(chip.run_until_idle(), sim::Core::Stop::Halted) << c.name;
  EXPECT_EQ(chip.halt().message, c.message) << c.name;
  EXPECT_EQ(chip.halt().file, "oru") << c.name;
  EXPECT_EQ(completed_calls, c.completed) << c.name;
}

// The index is a position in kFatalCases: a case inserted in the middle shifts those after it, and
// the names here must be kept in step.
#define CRIT_SECT_FATAL_TEST(index, name) \
  FW_TEST(OruCritSectFatal, name) { run_fatal_case(chip, kFatalCases[index]); }
CRIT_SECT_FATAL_TEST(0, Recursion255)
CRIT_SECT_FATAL_TEST(1, SeventeenthSection)
CRIT_SECT_FATAL_TEST(2, RecursiveEnterWithSixteenHeld)
CRIT_SECT_FATAL_TEST(3, LeaveOuterFirst)
CRIT_SECT_FATAL_TEST(4, LeaveNotHeld)
CRIT_SECT_FATAL_TEST(5, EnterDeleted)
CRIT_SECT_FATAL_TEST(6, DeleteHeld)
CRIT_SECT_FATAL_TEST(7, DeleteNull)

}  // namespace
