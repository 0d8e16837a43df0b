#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dalsys.h"
#include "dalsys_test_support.h"
#include "firmware_test.h"
#include "kernel_test_support.h"

using namespace kernel_test;
using dalsys_test::last_log;
using dalsys_test::start_system_layer;

namespace {

constexpr uint32_t kLine = 40;

struct Ran {
  std::string name;
  ORU_TCB* task;
  uint32_t pri;
};
std::vector<Ran> g_ran;
DALSYSWorkLoopHandle g_wl;
DALSYSEventHandle g_ev[3];

uint32_t record(DALSYSEventHandle, void* ctx) {
  g_ran.push_back({static_cast<const char*>(ctx), oru_self(), oru_get_curr_pri()});
  return 0;
}

uint32_t end_loop(DALSYSEventHandle, void*) {
  g_ran.push_back({"end", oru_self(), 0});
  return 1;
}

void make_events(DALSYSWorkLoopHandle wl, DALSYSWorkLoopExecute handler) {
  static const char* names[] = {"A", "B", "C"};
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(DALSYS_EventCreate(DALSYS_EVENT_ATTR_WORKLOOP_EVENT, &g_ev[i], nullptr), DAL_SUCCESS);
    ASSERT_EQ(DALSYS_AddEventToWorkLoop(wl, handler, const_cast<char*>(names[i]), g_ev[i], nullptr),
              DAL_SUCCESS);
  }
}

std::vector<std::string> ran_names() {
  std::vector<std::string> out;
  for (const Ran& r : g_ran) out.push_back(r.name);
  return out;
}

FW_TEST(DalsysWorkLoop, HandlersRunOnceInTriggerOrderOnTheWorkLoopTask) {
  setup_interrupts(chip);
  use_line(chip, kLine, 0x80, [] { DALSYS_EventCtrl(g_ev[0], DALSYS_EVENT_CTRL_TRIGGER); });
  boot_kernel(chip, [] {
    oru_set_interrupt_handler(0, dispatch_irq);
    start_system_layer();
    ASSERT_EQ(DALSYS_RegisterWorkLoopEx("WL_TEST", 4096, 60, 8, &g_wl, nullptr), DAL_SUCCESS);
    make_events(g_wl, record);
    DALSYS_EventCtrl(g_ev[1], DALSYS_EVENT_CTRL_TRIGGER);  // from this task
    trigger(kLine);                                        // A, from the interrupt handler
    DALSYS_EventCtrl(g_ev[2], DALSYS_EVENT_CTRL_TRIGGER);
    DALSYS_EventCtrl(g_ev[1], DALSYS_EVENT_CTRL_TRIGGER);  // still queued: not queued again
    DALSYS_EventCtrl(g_ev[0], DALSYS_EVENT_CTRL_TRIGGER);
    EXPECT_TRUE(g_ran.empty());  // the workloop is less important than this task
  });
  chip.run_until_idle();
  EXPECT_EQ(ran_names(), (std::vector<std::string>{"B", "A", "C"}));
  DALSYSWorkLoopObj* wl = static_cast<DALSYSWorkLoopObj*>(g_wl);
  for (const Ran& r : g_ran) {
    EXPECT_EQ(r.task, &wl->tcb);
    EXPECT_EQ(r.pri, 60u);
  }
  EXPECT_STREQ(wl->tcb.task_name, "WL_TEST");
  EXPECT_EQ(wl->dwObjInfo, DALSYS_OBJ_DYNAMIC | DALSYS_OBJ_TYPE_WORKLOOP | (60u << 4));
  EXPECT_EQ(wl->start_status, 0);
  EXPECT_EQ(wl->head, nullptr);
}

FW_TEST(DalsysWorkLoop, MoreImportantWorkLoopRunsAtEachTrigger) {
  boot_kernel(chip, [] {
    start_system_layer();
    ASSERT_EQ(DALSYS_RegisterWorkLoopEx("WL_HI", 4096, 150, 8, &g_wl, nullptr), DAL_SUCCESS);
    make_events(g_wl, record);
    DALSYS_EventCtrl(g_ev[2], DALSYS_EVENT_CTRL_TRIGGER);
    g_ran.push_back({"main", oru_self(), 0});
    DALSYS_EventCtrl(g_ev[0], DALSYS_EVENT_CTRL_TRIGGER);
  });
  chip.run_until_idle();
  EXPECT_EQ(ran_names(), (std::vector<std::string>{"C", "main", "A"}));
}

FW_TEST(DalsysWorkLoop, HandlerReturningOneEndsTheWorkLoopTask) {
  boot_kernel(chip, [] {
    start_system_layer();
    ASSERT_EQ(DALSYS_RegisterWorkLoopEx("WL_END", 4096, 60, 8, &g_wl, nullptr), DAL_SUCCESS);
    make_events(g_wl, record);
    ASSERT_EQ(DALSYS_AddEventToWorkLoop(g_wl, end_loop, nullptr, g_ev[1], nullptr), DAL_SUCCESS);
    for (int i = 0; i < 3; ++i) DALSYS_EventCtrl(g_ev[i], DALSYS_EVENT_CTRL_TRIGGER);
  });
  chip.run_until_idle();
  EXPECT_EQ(ran_names(), (std::vector<std::string>{"A", "end"}));
  // The task is gone from the kernel's list.
  DALSYSWorkLoopObj* wl = static_cast<DALSYSWorkLoopObj*>(g_wl);
  for (const std::string& name : task_list()) EXPECT_NE(name, "WL_END");
  EXPECT_EQ(wl->tcb.next, nullptr);
}

FW_TEST(DalsysWorkLoop, DeletedEventIsSkippedAndOthersKeepTheirOrder) {
  boot_kernel(chip, [] {
    start_system_layer();
    ASSERT_EQ(DALSYS_RegisterWorkLoopEx("WL_DEL", 4096, 60, 8, &g_wl, nullptr), DAL_SUCCESS);
    make_events(g_wl, record);
    for (int i = 0; i < 3; ++i) DALSYS_EventCtrl(g_ev[i], DALSYS_EVENT_CTRL_TRIGGER);
    EXPECT_EQ(DALSYS_DeleteEventFromWorkLoop(g_wl, g_ev[2]), DAL_SUCCESS);  // the tail
    EXPECT_EQ(DALSYS_DeleteEventFromWorkLoop(g_wl, g_ev[0]), DAL_SUCCESS);  // the head
    EXPECT_EQ(DALSYS_DeleteEventFromWorkLoop(g_wl, g_ev[0]), DAL_ERROR);
    EXPECT_EQ(last_log(),
              "DALSYS_DeleteEventFromWorkLoop: event does not have an associated WL- pEvent:0x" +
                  [] {
                    char b[16];
                    snprintf(b, sizeof b, "%x",
                             static_cast<uint32_t>(reinterpret_cast<uintptr_t>(g_ev[0])));
                    return std::string(b);
                  }());
    // A deleted event has no workloop to go to.
    EXPECT_EQ(DALSYS_EventCtrl(g_ev[2], DALSYS_EVENT_CTRL_TRIGGER), DAL_ERROR);
    // Re-added at the tail of the queue.
    ASSERT_EQ(DALSYS_AddEventToWorkLoop(g_wl, record, const_cast<char*>("C"), g_ev[2], nullptr),
              DAL_SUCCESS);
    DALSYS_EventCtrl(g_ev[2], DALSYS_EVENT_CTRL_TRIGGER);
  });
  chip.run_until_idle();
  EXPECT_EQ(ran_names(), (std::vector<std::string>{"B", "C"}));
}

FW_TEST(DalsysWorkLoop, UnnamedWorkLoopsAreNumberedAndPrioritiesClamped) {
  boot_kernel(chip, [] {
    start_system_layer();
    const uint32_t asked[] = {0, 251, 1, 250};
    const uint32_t given[] = {100, 100, 1, 250};
    for (int i = 0; i < 4; ++i) {
      DALSYSWorkLoopHandle h = nullptr;
      ASSERT_EQ(DALSYS_RegisterWorkLoop(asked[i], 4, &h, nullptr), DAL_SUCCESS);
      DALSYSWorkLoopObj* wl = static_cast<DALSYSWorkLoopObj*>(h);
      EXPECT_EQ(wl->tcb.task_name, "DAL_WL_" + std::to_string(i));
      EXPECT_EQ(wl->tcb.pri, given[i]);
      EXPECT_EQ(wl->dwObjInfo >> 4 & 0xff, given[i]);
      EXPECT_EQ(wl->tcb.stack_size, DALSYS_WORKLOOP_DEFAULT_STACK);
    }
  });
  chip.run_until_idle();
}

FW_TEST(DalsysWorkLoop, ThirtyThirdWorkLoopRunsUnlisted) {
  boot_kernel(chip, [] {
    start_system_layer();
    static DALSYSWorkLoopObj objs[33];
    DALSYSWorkLoopHandle h = nullptr;
    for (int i = 0; i < 33; ++i)
      ASSERT_EQ(DALSYS_RegisterWorkLoopEx("WL", 1024, 30, 1, &h, &objs[i]), DAL_SUCCESS);
    EXPECT_EQ(last_log(), "trackWorkLoop: WL tracking list is full");
    for (int i = 0; i < 32; ++i) EXPECT_EQ(gDALSYSWorkLoopList.slots[i], &objs[i]);
    EXPECT_EQ(gDALSYSWorkLoopList.capacity, 32u);
    // The unlisted one still runs its handlers.
    DALSYSEventHandle e;
    ASSERT_EQ(DALSYS_EventCreate(DALSYS_EVENT_ATTR_WORKLOOP_EVENT, &e, nullptr), DAL_SUCCESS);
    ASSERT_EQ(DALSYS_AddEventToWorkLoop(h, record, const_cast<char*>("last"), e, nullptr),
              DAL_SUCCESS);
    DALSYS_EventCtrl(e, DALSYS_EVENT_CTRL_TRIGGER);
    // Destroying a listed one frees its slot; caller memory is marked.
    EXPECT_EQ(DALSYS_DestroyObject(&objs[5]), DAL_SUCCESS);
    EXPECT_EQ(gDALSYSWorkLoopList.slots[5], nullptr);
    EXPECT_EQ(objs[5].dwObjInfo, DALSYS_OBJ_DESTROYED);
  });
  chip.run_until_idle();
  EXPECT_EQ(ran_names(), (std::vector<std::string>{"last"}));
}

FW_TEST(DalsysWorkLoop, RegistrationFailuresReleaseEverything) {
  boot_kernel(chip, [] {
    start_system_layer();
    DALSYSWorkLoopHandle h = reinterpret_cast<DALSYSWorkLoopHandle>(0x10);
    EXPECT_EQ(DALSYS_RegisterWorkLoopEx(nullptr, 1024, 30, 1, &h, nullptr), DAL_ERROR);
    EXPECT_EQ(last_log(), "DALSYS_RegisterWorkLoopEx: workloop name is NULL");
    EXPECT_EQ(DALSYS_RegisterWorkLoopEx("WL", 1024, 30, 1, nullptr, nullptr), DAL_ERROR);
    EXPECT_EQ(last_log(), "registerWorkLoop: phWorkLoop is NULL- workloop:WL");
    EXPECT_EQ(DALSYS_RegisterWorkLoopEx("WL", 0x7fffffff, 30, 1, &h, nullptr), DAL_ERROR);
    EXPECT_EQ(last_log(), "registerWorkLoop: Cannot create stack- workloop:WL");
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(DALSYS_DestroyWorkLoopObject(nullptr), DAL_ERROR);
    EXPECT_EQ(last_log(), "DALSYS_DestroyWorkLoopObject: failed");
  });
  chip.run_until_idle();
}

}  // namespace
