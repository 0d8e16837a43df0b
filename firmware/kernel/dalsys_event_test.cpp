/*
 * Exercises system-layer events, locks and object destruction on a simulated chip, each test
 * booting its own kernel and running its checks inside a task. Helper tasks started from there
 * have a priority of 150, to run ahead of the main task, or 50, to run once it blocks. Tasks and
 * the main body add notes to a shared event list, and the order of those notes proves who ran
 * when. Most timer checks look at the timer's state or call its callback by hand; one test boots
 * the fuller firmware and lets virtual time pass until a real expiry.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dalsys.h"
#include "dalsys_test_support.h"
#include "firmware_test.h"
#include "kernel_test_support.h"
#include "oru.h"
#include "sys_heap.h"
#include "timer.h"
#include "timer_test_support.h"

using namespace kernel_test;
using dalsys_test::last_log;
using dalsys_test::start_system_layer;

namespace {

TaskSlot w_slot, h_slot;
// The helper tasks are captureless lambdas, so handles they share with the main body live in
// globals like these or in function statics.
DALSYSEventHandle g_ev, g_timeout;
DALSYSSyncHandle g_sync;

FW_TEST(DalsysEvent, CreateRefusesContradictoryAttributes) {
  boot_kernel(chip, [] {
    start_system_layer();
    // The refused rows each combine bits that exclude one another: 0xC0 is timer with time-out,
    // 0x30 is workloop with callback, 0x110 is workloop with client-default. The accepted rows
    // pair one kind at most with one timer bit at most.
    const struct {
      uint32_t attribs;
      DALResult result;
      const char* log;
    } cases[] = {
        {0xC0, DAL_ERROR,
         "DALSYS_EventCreate: dwEvtAttrib 0xc0 cannot have both timer and timeout bits set"},
        {0x30, DAL_ERROR, "DALSYS_EventCreate: Unknown event attribute 0x30"},
        {0x110, DAL_ERROR, "DALSYS_EventCreate: Unknown event attribute 0x110"},
        {0x00, DAL_SUCCESS, nullptr},
        {0x90, DAL_SUCCESS, nullptr},
        {0xa0, DAL_SUCCESS, nullptr},
        {0x140, DAL_SUCCESS, nullptr},
    };
    for (const auto& c : cases) {
      // Starts from a non-null value, so a refused create must clear the handle and not merely
      // leave it alone.
      DALSYSEventHandle h = reinterpret_cast<DALSYSEventHandle>(0x10);
      EXPECT_EQ(DALSYS_EventCreate(c.attribs, &h, nullptr), c.result) << c.attribs;
      if (c.log) {
        EXPECT_EQ(last_log(), c.log);
        EXPECT_EQ(h, nullptr);
      } else {
        DALSYSEventObj* e = static_cast<DALSYSEventObj*>(h);
        // The header holds the attributes as given plus type and dynamic bit: 0x90 becomes
        // 0x80000091.
        EXPECT_EQ(e->dwObjInfo, DALSYS_OBJ_DYNAMIC | DALSYS_OBJ_TYPE_EVENT | c.attribs);
        // A timer exists exactly when one of the two timer bits was asked for.
        EXPECT_EQ(e->timer != nullptr, (c.attribs & 0xc0) != 0);
        EXPECT_EQ(DALSYS_DestroyObject(h), DAL_SUCCESS);
      }
    }
    EXPECT_EQ(DALSYS_EventCreate(0, nullptr, nullptr), DAL_ERROR);
    EXPECT_EQ(last_log(), "DALSYS_EventCreate: phEvent is NULL");
  });
  chip.run_until_idle();
}

// An event remembers that it was triggered, not how often: two triggers before the wait satisfy
// one wait.
FW_TEST(DalsysEvent, TriggersBeforeTheWaitCountAsOne) {
  boot_kernel(chip, [] {
    start_system_layer();
    ASSERT_EQ(DALSYS_EventCreate(DALSYS_EVENT_ATTR_NORMAL, &g_ev, nullptr), DAL_SUCCESS);
    DALSYS_EventCtrl(g_ev, DALSYS_EVENT_CTRL_TRIGGER);
    DALSYS_EventCtrl(g_ev, DALSYS_EVENT_CTRL_TRIGGER);
    EXPECT_EQ(DALSYS_EventWait(g_ev), DAL_SUCCESS);  // at once
    note("first wait returned");
    // The second wait blocks until a task triggers again.
    define(h_slot, 50, [](oru_task_param_type) {
      note("trigger");
      DALSYS_EventCtrl(g_ev, DALSYS_EVENT_CTRL_TRIGGER);
    }, "H");
    // H has the lower priority, so it gets to run when this wait blocks. Had the second early
    // trigger been counted, the wait would return before H's note.
    EXPECT_EQ(DALSYS_EventWait(g_ev), DAL_SUCCESS);
    note("second wait returned");
  });
  chip.run_until_idle();
  EXPECT_EQ(events(),
            (std::vector<std::string>{"first wait returned", "trigger", "second wait returned"}));
}

FW_TEST(DalsysEvent, OnlyTheOwnerWaitsAndClientDefaultChangesHands) {
  boot_kernel(chip, [] {
    start_system_layer();
    ASSERT_EQ(DALSYS_EventCreate(DALSYS_EVENT_ATTR_NORMAL, &g_ev, nullptr), DAL_SUCCESS);
    define(h_slot, 150, [](oru_task_param_type) {
      // H runs ahead of the main task. It did not create g_ev, so it may neither wait on it nor
      // take it over.
      EXPECT_EQ(DALSYS_EventWait(g_ev), DAL_ERROR);
      EXPECT_EQ(DALSYS_EventCtrl(g_ev, DALSYS_EVENT_CTRL_ACCQUIRE_OWNERSHIP), DAL_ERROR);
      DALSYSEventHandle cd;
      ASSERT_EQ(DALSYS_EventCreate(DALSYS_EVENT_ATTR_CLIENT_DEFAULT, &cd, nullptr), DAL_SUCCESS);
      // Hands the client-default event to the main body, which reads it after H has run.
      g_timeout = cd;
    }, "H");
    // A client-default event made by H becomes this task's by a reset.
    EXPECT_EQ(static_cast<DALSYSEventObj*>(g_timeout)->u.normal.owner, &h_slot.tcb);
    // H still owns the event, so the main task is refused until the reset below makes it the
    // owner.
    EXPECT_EQ(DALSYS_EventWait(g_timeout), DAL_ERROR);
    EXPECT_EQ(DALSYS_EventCtrl(g_timeout, DALSYS_EVENT_CTRL_RESET), DAL_SUCCESS);
    // Must follow the reset, which clears the flag; triggered earlier, the event would be lost and
    // the wait would block.
    DALSYS_EventCtrl(g_timeout, DALSYS_EVENT_CTRL_TRIGGER);
    EXPECT_EQ(DALSYS_EventWait(g_timeout), DAL_SUCCESS);
    // A control code outside the three known ones is an error, even on a valid event.
    EXPECT_EQ(DALSYS_EventCtrl(g_ev, 0x800), DAL_ERROR);
  });
  chip.run_until_idle();
}

int g_calls;
// Adds the value behind the context pointer, so the total shows both that the call came and that
// it got the right context.
void count_call(void* ctx) { g_calls += *static_cast<int*>(ctx); }

FW_TEST(DalsysEvent, CallbackEventRunsInTheTriggeringContext) {
  boot_kernel(chip, [] {
    start_system_layer();
    static int weight = 5;
    DALSYSEventHandle cb;
    ASSERT_EQ(DALSYS_EventCreate(DALSYS_EVENT_ATTR_CALLBACK_EVENT, &cb, nullptr), DAL_SUCCESS);
    DALSYS_EventCtrl(cb, DALSYS_EVENT_CTRL_TRIGGER);  // nothing bound yet
    ASSERT_EQ(DALSYS_SetupCallbackEvent(cb, count_call, &weight), DAL_SUCCESS);
    DALSYS_EventCtrl(cb, DALSYS_EVENT_CTRL_TRIGGER);
    DALSYS_EventCtrl(cb, DALSYS_EVENT_CTRL_TRIGGER);
    // Two bound triggers add 5 each, giving 10. The trigger before the binding adds nothing, and
    // the count is already complete here because the callback runs inside the trigger call.
    EXPECT_EQ(g_calls, 10);
    DALSYSEventHandle normal;
    ASSERT_EQ(DALSYS_EventCreate(0, &normal, nullptr), DAL_SUCCESS);
    // A normal event keeps its owner and flag in the union where a callback event keeps its
    // function, so binding one is refused.
    EXPECT_EQ(DALSYS_SetupCallbackEvent(normal, count_call, &weight), DAL_ERROR);
  });
  chip.run_until_idle();
}

FW_TEST(DalsysEvent, MultipleWaitReturnsTheIndexOfTheEventThatFired) {
  boot_kernel(chip, [] {
    start_system_layer();
    // Static so that H's captureless lambda can reach the array.
    static DALSYSEventHandle evs[3];
    ASSERT_EQ(DALSYS_EventCreate(0, &evs[0], nullptr), DAL_SUCCESS);
    ASSERT_EQ(DALSYS_EventCreate(DALSYS_EVENT_ATTR_TIMEOUT_EVENT, &evs[1], nullptr), DAL_SUCCESS);
    ASSERT_EQ(DALSYS_EventCreate(0, &evs[2], nullptr), DAL_SUCCESS);
    // An arbitrary start value that no valid index of three events can equal, so an unwanted write
    // would show.
    uint32_t idx = 7;
    EXPECT_EQ(DALSYS_EventMultipleWait(evs, 3, 0, &idx), DAL_ERROR_TIMEOUT);
    EXPECT_EQ(idx, 7u);  // timeout 0 touches nothing
    timer_type* timeout_timer = static_cast<DALSYSEventObj*>(evs[1])->timer;
    // Still in the state that timer_def left, which shows that the zero time-out returned before
    // arming anything.
    EXPECT_EQ(timeout_timer->state, TIMER_DEF_FLAG);
    // Each bad call has one wrong argument, and the log text tells which check refused it.
    EXPECT_EQ(DALSYS_EventMultipleWait(evs, 0, 10, &idx), DAL_ERROR);
    EXPECT_EQ(last_log(), "DALSYS_EventMultipleWait: too few events");
    EXPECT_EQ(DALSYS_EventMultipleWait(nullptr, 3, 10, &idx), DAL_ERROR);
    EXPECT_EQ(last_log(), "DALSYS_EventMultipleWait: no events are provided");
    EXPECT_EQ(DALSYS_EventMultipleWait(evs, 3, 10, nullptr), DAL_ERROR);
    EXPECT_EQ(last_log(), "DALSYS_EventMultipleWait: no event index is provided");

    // H runs below the main task, so its trigger comes when the main task is already asleep in the
    // wait with the time-out armed.
    define(h_slot, 50, [](oru_task_param_type) {
      DALSYS_EventCtrl(evs[2], DALSYS_EVENT_CTRL_TRIGGER);
    }, "H");
    EXPECT_EQ(DALSYS_EventMultipleWait(evs, 3, 10000, &idx), DAL_SUCCESS);
    EXPECT_EQ(idx, 2u);
    // The time-out event's timer was armed, then stopped.
    EXPECT_EQ(timeout_timer->state, TIMER_CLEARED_FLAG);
    // A timer left active would trigger evs[1] later and end one of the following waits wrongly.
    EXPECT_FALSE(timer_is_active(timeout_timer));
    // Waiting for ever arms nothing. With two events set, the first is taken and
    // only its flag cleared: the next wait finds the other.
    DALSYS_EventCtrl(evs[2], DALSYS_EVENT_CTRL_TRIGGER);
    // Triggered in the order 2, then 0, yet index 0 is reported first: the place in the list
    // decides, not the time of the trigger.
    DALSYS_EventCtrl(evs[0], DALSYS_EVENT_CTRL_TRIGGER);
    EXPECT_EQ(DALSYS_EventMultipleWait(evs, 3, DALSYS_EVENT_TIMEOUT_INFINITE, &idx), DAL_SUCCESS);
    EXPECT_EQ(idx, 0u);
    EXPECT_EQ(timeout_timer->state, TIMER_CLEARED_FLAG);
    EXPECT_EQ(DALSYS_EventMultipleWait(evs, 3, DALSYS_EVENT_TIMEOUT_INFINITE, &idx), DAL_SUCCESS);
    EXPECT_EQ(idx, 2u);
    // The time-out event firing gives -2 and its index.
    DALSYS_EventCtrl(evs[1], DALSYS_EVENT_CTRL_TRIGGER);
    // The flag is already set, so this returns without 500 us going by. The result depends on
    // which event ended the wait, not on whether its timer expired.
    EXPECT_EQ(DALSYS_EventMultipleWait(evs, 3, 500, &idx), DAL_ERROR_TIMEOUT);
    EXPECT_EQ(idx, 1u);
  });
  chip.run_until_idle();
}

// Here the timer service runs for real, so the whole path is covered: arming, expiry, the
// callback's trigger and the wake-up of the waiting task.
FW_TEST(DalsysEvent, MultipleWaitTimesOutAtTenMillisecondsOfVirtualTime) {
  timer_test::boot_firmware(chip, [] {
    define(w_slot, 50, [](oru_task_param_type) {
      static DALSYSEventHandle evs[2];
      ASSERT_EQ(DALSYS_EventCreate(0, &evs[0], nullptr), DAL_SUCCESS);
      ASSERT_EQ(DALSYS_EventCreate(DALSYS_EVENT_ATTR_TIMEOUT_EVENT, &evs[1], nullptr), DAL_SUCCESS);
      uint32_t idx = 0;
      // Counted from the wait's start: the radios' bring-up spends virtual time first.
      const uint64_t t0 = sim::Chip::current().clock().now();
      // Nothing triggers evs[0], so the time-out event at index 1 is what can end this wait.
      EXPECT_EQ(DALSYS_EventMultipleWait(evs, 2, 10000, &idx), DAL_ERROR_TIMEOUT);
      EXPECT_EQ(idx, 1u);
      note("woke at " + std::to_string(sim::Chip::current().clock().now() - t0));
    }, "W");
  });
  // Runs 50 ms of virtual time at 19,200 ticks per millisecond, well beyond the 10 ms wait.
  chip.run_for(50 * 19200);  // the time of day keeps a periodic timer: never idle
  // 10,000 us is 10 ms, and 10 x 19,200 ticks gives 192,000. The exact match means that the
  // wake-up itself costs no measurable virtual time.
  EXPECT_EQ(events(), (std::vector<std::string>{"woke at 192000"}));
}

FW_TEST(DalsysEvent, StartTimerEventArmsTimerEventsPeriodicAndTimeoutsOnce) {
  boot_kernel(chip, [] {
    start_system_layer();
    DALSYSEventHandle periodic, once, plain;
    ASSERT_EQ(DALSYS_EventCreate(DALSYS_EVENT_ATTR_TIMER_EVENT | DALSYS_EVENT_ATTR_WORKLOOP_EVENT,
                                 &periodic, nullptr), DAL_SUCCESS);
    ASSERT_EQ(DALSYS_EventCreate(DALSYS_EVENT_ATTR_TIMEOUT_EVENT, &once, nullptr), DAL_SUCCESS);
    ASSERT_EQ(DALSYS_EventCreate(0, &plain, nullptr), DAL_SUCCESS);
    // A workloop event's timer belongs to the creating task.
    EXPECT_EQ(static_cast<DALSYSEventObj*>(periodic)->timer->task, oru_self());
    EXPECT_EQ(DALSYS_StartTimerEvent(periodic, 300, 700), DAL_SUCCESS);
    EXPECT_TRUE(timer_is_active(static_cast<DALSYSEventObj*>(periodic)->timer));
    // The period of 700 is accepted for a time-out event but not used, since such an event is
    // armed with reload 0.
    EXPECT_EQ(DALSYS_StartTimerEvent(once, 300, 700), DAL_SUCCESS);
    EXPECT_TRUE(timer_is_active(static_cast<DALSYSEventObj*>(once)->timer));
    // A plain event has no timer, so both starting and stopping one are errors and not silent
    // successes.
    EXPECT_EQ(DALSYS_StartTimerEvent(plain, 300, 0), DAL_ERROR);
    EXPECT_EQ(DALSYS_StopTimerEvent(plain), DAL_ERROR);
    EXPECT_EQ(DALSYS_StopTimerEvent(once), DAL_SUCCESS);
    // Expiry: the timer's callback triggers the event.
    timer_type* t = static_cast<DALSYSEventObj*>(once)->timer;
    // Calls the callback with the timer's own data word, as an expiry would. This works although
    // the timer was stopped just before, since the function and data stay in it.
    t->func1(t->data);
    uint32_t idx;
    // An infinite wait arms no time-out, so even a time-out event that fires gives success here.
    EXPECT_EQ(DALSYS_EventMultipleWait(&once, 1, DALSYS_EVENT_TIMEOUT_INFINITE, &idx), DAL_SUCCESS);
  });
  chip.run_until_idle();
}

FW_TEST(DalsysSync, TryEnterOnALockHeldByAnotherTaskReturnsThree) {
  boot_kernel(chip, [] {
    start_system_layer();
    ASSERT_EQ(DALSYS_SyncCreate(DALSYS_SYNC_ATTR_RESOURCE, &g_sync, nullptr), DAL_SUCCESS);
    // The lock counts its entries: this one and the try below make two, so two leaves are needed
    // before H can have it.
    DALSYS_SyncEnter(g_sync);
    EXPECT_EQ(DALSYS_SyncTryEnter(g_sync), DAL_SUCCESS);  // nests for the holder
    // H runs ahead of the main task: its try fails without blocking, and its enter then puts it to
    // sleep until the lock is free.
    define(h_slot, 150, [](oru_task_param_type) {
      EXPECT_EQ(DALSYS_SyncTryEnter(g_sync), DAL_SYNC_ENTER_FAILED);
      note("H blocks");
      DALSYS_SyncEnter(g_sync);
      note("H holds");
      DALSYS_SyncLeave(g_sync);
    }, "H");
    note("main leaves once");
    DALSYS_SyncLeave(g_sync);
    note("main leaves twice");
    // The second leave frees the lock and H takes over at once, which is why "H holds" comes
    // before "main done".
    DALSYS_SyncLeave(g_sync);
    note("main done");
    EXPECT_EQ(DALSYS_SyncTryEnter(nullptr), DAL_ERROR);
  });
  chip.run_until_idle();
  // "main leaves twice" is noted before the second leave, so H taking the lock after the first one
  // would change this order.
  EXPECT_EQ(events(), (std::vector<std::string>{"H blocks", "main leaves once", "main leaves twice",
                                                "H holds", "main done"}));
}

FW_TEST(DalsysSync, SharedInterruptLockNests) {
  boot_kernel(chip, [] {
    start_system_layer();
    DALSYSSyncHandle a, b;
    ASSERT_EQ(DALSYS_SyncCreate(DALSYS_SYNC_ATTR_NO_PREEMPTION, &a, nullptr), DAL_SUCCESS);
    ASSERT_EQ(DALSYS_SyncCreate(0, &b, nullptr), DAL_SUCCESS);
    // Both attribute values yield one shared lock object, so entering through a and then b nests
    // on the same lock.
    EXPECT_EQ(a, b);
    DALSYS_SyncEnter(a);
    EXPECT_TRUE(oru_ints_are_locked());
    EXPECT_EQ(DALSYS_SyncTryEnter(b), DAL_SUCCESS);
    DALSYS_SyncLeave(b);
    // The inner leave must not unlock interrupts; they stay locked until the leave that matches
    // the first enter.
    EXPECT_TRUE(oru_ints_are_locked());
    DALSYS_SyncLeave(a);
    EXPECT_FALSE(oru_ints_are_locked());
    EXPECT_EQ(DALSYS_DestroySyncObject(a), DAL_SUCCESS);  // never really destroyed
    // The shared lock must still work after the destroy call, as other holders of the same handle
    // depend on it.
    DALSYS_SyncEnter(a);
    EXPECT_TRUE(oru_ints_are_locked());
    DALSYS_SyncLeave(a);
  });
  chip.run_until_idle();
}

FW_TEST(DalsysObjects, DestroyingCallerMemoryLeavesDeadMark) {
  boot_kernel(chip, [] {
    start_system_layer();
    static DALSYSEventObj ev_mem;
    static DALSYSSyncObj sync_mem;
    DALSYSEventHandle e;
    DALSYSSyncHandle s;
    ASSERT_EQ(DALSYS_EventCreate(DALSYS_EVENT_ATTR_TIMEOUT_EVENT, &e, &ev_mem), DAL_SUCCESS);
    EXPECT_EQ(e, &ev_mem);
    // The dynamic bit is absent because the caller supplied the memory, leaving 0x41: the event
    // type plus the time-out attribute.
    EXPECT_EQ(ev_mem.dwObjInfo, DALSYS_OBJ_TYPE_EVENT | DALSYS_EVENT_ATTR_TIMEOUT_EVENT);
    ASSERT_EQ(DALSYS_SyncCreate(DALSYS_SYNC_ATTR_RESOURCE, &s, &sync_mem), DAL_SUCCESS);
    // A tagged handle is accepted but never destroyed.
    void* tagged = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(e) | 1);
    EXPECT_EQ(DALSYS_DestroyObject(tagged), DAL_SUCCESS);
    EXPECT_EQ(ev_mem.dwObjInfo & 0xf, DALSYS_OBJ_TYPE_EVENT);
    EXPECT_EQ(DALSYS_DestroyObject(e), DAL_SUCCESS);
    EXPECT_EQ(DALSYS_DestroyObject(s), DAL_SUCCESS);
    // Caller memory outlives the object, so the mark can be read here. Its type bits are 0, so
    // later calls with the old handle do not take it for an event.
    EXPECT_EQ(ev_mem.dwObjInfo, DALSYS_OBJ_DESTROYED);
    EXPECT_EQ(sync_mem.dwObjInfo, DALSYS_OBJ_DESTROYED);
    EXPECT_EQ(DALSYS_DestroyObject(nullptr), DAL_SUCCESS);
    // The first word is read as an object header; 7 is none of the four known types, so the
    // destroy call refuses it and logs the word.
    static uint32_t odd[4] = {7};
    EXPECT_EQ(DALSYS_DestroyObject(odd), DAL_ERROR);
    EXPECT_EQ(last_log(), "DALSYS_DestroyObject: Unknown object Id 0x7");
  });
  chip.run_until_idle();
}

// Objects the system layer allocated go back to the system heap when destroyed.
FW_TEST(DalsysObjects, DestroyingAllocatedObjectsGivesTheirMemoryBack) {
  boot_kernel(chip, [] {
    start_system_layer();
    // Reads the system heap's used bytes, the measure for the whole test.
    auto used = [] {
      mem_heap_totals_type t{};
      mem_heap_get_totals(&sys_mem_heap, &t);
      return t.used_bytes;
    };
    // Taken after the layer has started, so that its own lasting allocations are part of the
    // baseline.
    const uint32_t before = used();
    // Each round is compared with the same baseline, so a leak of even one block shows in its own
    // round.
    for (int round = 0; round < 3; ++round) {
      DALSYSEventHandle plain = nullptr, timed = nullptr;
      DALSYSSyncHandle sync = nullptr;
      ASSERT_EQ(DALSYS_EventCreate(0, &plain, nullptr), DAL_SUCCESS);
      // This event takes two blocks, the object and its timer, and destroying it must return both.
      ASSERT_EQ(DALSYS_EventCreate(DALSYS_EVENT_ATTR_TIMEOUT_EVENT, &timed, nullptr), DAL_SUCCESS);
      ASSERT_EQ(DALSYS_SyncCreate(DALSYS_SYNC_ATTR_RESOURCE, &sync, nullptr), DAL_SUCCESS);
      // Guards against an empty proof: unless the creates really took heap memory, the equality
      // below would say nothing.
      EXPECT_GT(used(), before);
      EXPECT_EQ(DALSYS_DestroyObject(plain), DAL_SUCCESS);
      EXPECT_EQ(DALSYS_DestroyObject(timed), DAL_SUCCESS);
      EXPECT_EQ(DALSYS_DestroyObject(sync), DAL_SUCCESS);
      EXPECT_EQ(used(), before) << round;
    }
  });
  chip.run_until_idle();
}

}  // namespace
