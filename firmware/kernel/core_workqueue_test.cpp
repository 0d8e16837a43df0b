#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core_work.h"
#include "dalsys_test_support.h"
#include "firmware_test.h"
#include "kernel_test_support.h"
#include "oru_timer.h"

using namespace kernel_test;
using dalsys_test::start_system_layer;

namespace {

struct Item {
  char tag[8];
};
std::vector<std::string> g_served;
CoreWorkQueue *g_hi, *g_lo;
CoreThread* g_thread;

void serve(void* item) {
  g_served.push_back(static_cast<Item*>(item)->tag);
  EXPECT_EQ(oru_get_curr_pri(), 40u);  // on the thread
}

void queue_item(CoreWorkQueue* q, const char* tag) {
  void* p = nullptr;
  ASSERT_EQ(Core_WorkQueueAlloc(q, &p), DAL_SUCCESS);
  snprintf(static_cast<Item*>(p)->tag, sizeof(Item::tag), "%s", tag);
  ASSERT_EQ(Core_WorkQueueInsert(q, p), DAL_SUCCESS);
}

FW_TEST(CoreWorkQueue, FirstQueueIsServedCompletelyBeforeEachItemOfTheNext) {
  boot_kernel(chip, [] {
    start_system_layer();
    ASSERT_EQ(Core_ThreadCreateNamed(4096, 40, &g_thread), DAL_SUCCESS);
    ASSERT_EQ(Core_WorkQueueCreate(&g_hi, serve, 2, 2, sizeof(Item)), DAL_SUCCESS);
    ASSERT_EQ(Core_WorkQueueCreate(&g_lo, serve, 2, 2, sizeof(Item)), DAL_SUCCESS);
    ASSERT_EQ(Core_ThreadAttachQueue(g_hi, g_thread), DAL_SUCCESS);
    ASSERT_EQ(Core_ThreadAttachQueue(g_lo, g_thread), DAL_SUCCESS);
    EXPECT_EQ(Core_ThreadAttachQueue(g_lo, g_thread), DAL_ERROR);
    EXPECT_EQ(Core_ThreadAttachQueue(nullptr, g_thread), DAL_ERROR);
    queue_item(g_lo, "lo1");
    queue_item(g_lo, "lo2");
    queue_item(g_hi, "hi1");
    queue_item(g_hi, "hi2");
    queue_item(g_hi, "hi3");  // the pool of 2 grows
    EXPECT_EQ(Core_WorkQueueCount(g_hi), 3u);
    EXPECT_EQ(g_hi->container.pool.num_blocks, 2u);
    DALSYSWorkLoopObj* wl = static_cast<DALSYSWorkLoopObj*>(g_thread->workloop);
    EXPECT_STREQ(wl->tcb.task_name, "CORE_WL_0");
  });
  chip.run_until_idle();
  EXPECT_EQ(g_served, (std::vector<std::string>{"hi1", "hi2", "hi3", "lo1", "lo2"}));
  EXPECT_EQ(Core_WorkQueueIsEmpty(g_hi), 1u);
  EXPECT_EQ(g_lo->container.head, nullptr);
  EXPECT_EQ(g_lo->container.tail, nullptr);
}

void serve_and_feed(void* item) {
  const std::string tag = static_cast<Item*>(item)->tag;
  g_served.push_back(tag);
  if (tag == "lo1") queue_item(g_hi, "hi-late");  // served before lo2
}

FW_TEST(CoreWorkQueue, WorkForTheFirstQueueComesBeforeTheRestOfTheNext) {
  boot_kernel(chip, [] {
    start_system_layer();
    ASSERT_EQ(Core_ThreadCreate("CQ", 4096, 40, &g_thread), DAL_SUCCESS);
    ASSERT_EQ(Core_WorkQueueCreate(&g_hi, serve_and_feed, 4, 0, sizeof(Item)), DAL_SUCCESS);
    ASSERT_EQ(Core_WorkQueueCreate(&g_lo, serve_and_feed, 4, 0, sizeof(Item)), DAL_SUCCESS);
    Core_ThreadAttachQueue(g_hi, g_thread);
    Core_ThreadAttachQueue(g_lo, g_thread);
    queue_item(g_lo, "lo1");
    queue_item(g_lo, "lo2");
  });
  chip.run_until_idle();
  EXPECT_EQ(g_served, (std::vector<std::string>{"lo1", "hi-late", "lo2"}));
}

FW_TEST(CoreWorkQueue, OnlyAnInsertIntoAnEmptyQueueWakesTheThread) {
  boot_kernel(chip, [] {
    start_system_layer();
    ASSERT_EQ(Core_ThreadCreate("CQ", 4096, 40, &g_thread), DAL_SUCCESS);
    ASSERT_EQ(Core_WorkQueueCreate(&g_hi, serve, 4, 0, sizeof(Item)), DAL_SUCCESS);
    Core_ThreadAttachQueue(g_hi, g_thread);
    DALSYSEventObj* wake = static_cast<DALSYSEventObj*>(g_thread->wake);
    queue_item(g_hi, "a");
    EXPECT_EQ(wake->u.normal.signalled, 1u);
    wake->u.normal.signalled = 0;
    queue_item(g_hi, "b");
    EXPECT_EQ(wake->u.normal.signalled, 0u);
    wake->u.normal.signalled = 1;  // let the thread run
  });
  chip.run_until_idle();
  EXPECT_EQ(g_served, (std::vector<std::string>{"a", "b"}));
}

FW_TEST(CoreWorkQueue, ExternalItemsAreQueuedOnceAndStayTheCallers) {
  boot_kernel(chip, [] {
    start_system_layer();
    ASSERT_EQ(Core_WorkQueueCreate(&g_hi, serve, 1, 0, sizeof(Item)), DAL_SUCCESS);
    struct External {
      CoreWorkItemHeader hdr;
      Item item;
    };
    static External x = {{nullptr, 0}, {"x"}}, y = {{nullptr, 0}, {"y"}};
    Core_WorkQueueLock(g_hi);
    EXPECT_EQ(Core_WorkQueueInsertExternal(g_hi, &x.item), DAL_SUCCESS);
    EXPECT_EQ(Core_WorkQueueInsertExternal(g_hi, &x.item), DAL_SUCCESS);  // already queued
    EXPECT_EQ(Core_WorkQueueInsertExternalFront(g_hi, &y.item), DAL_SUCCESS);
    Core_WorkQueueUnlock(g_hi);
    EXPECT_EQ(Core_WorkQueueCount(g_hi), 2u);
    EXPECT_EQ(x.hdr.external, 1u);
    // Served in order y, x once a thread takes the queue; neither returns to the pool.
    ASSERT_EQ(Core_ThreadCreate("CQ", 4096, 40, &g_thread), DAL_SUCCESS);
    Core_ThreadAttachQueue(g_hi, g_thread);
    oru_wait(0x80);  // let the thread work (never signalled)
  });
  chip.run_until_idle();
  EXPECT_EQ(g_served, (std::vector<std::string>{"y", "x"}));
}

FW_TEST(CorePool, ElementSizesAndGrowth) {
  boot_kernel(chip, [] {
    start_system_layer();
    CorePoolType pool;
    const CorePoolConfigType tiny = {2, 3, 0};
    Core_PoolInit(&pool, &tiny);
    // The smallest element holds the free-list link.
    EXPECT_GE(pool.element_size, 4u);
    EXPECT_EQ(pool.element_size % sizeof(void*), 0u);
    EXPECT_EQ(pool.num_elements, 3u);
    void* e[4];
    for (int i = 0; i < 3; ++i) EXPECT_NE(e[i] = Core_PoolAlloc(&pool), nullptr);
    EXPECT_EQ(Core_PoolAlloc(&pool), nullptr);  // cannot grow
    Core_PoolFree(&pool, e[1]);
    EXPECT_EQ(Core_PoolAlloc(&pool), e[1]);

    CorePoolType never;
    const CorePoolConfigType none = {16, 0, 0};
    Core_PoolInit(&never, &none);
    EXPECT_EQ(Core_PoolAlloc(&never), nullptr);
    EXPECT_EQ(never.num_blocks, 0u);

    CorePoolType grows;
    const CorePoolConfigType later = {16, 0, 2};
    Core_PoolInit(&grows, &later);
    EXPECT_NE(Core_PoolAlloc(&grows), nullptr);
    EXPECT_EQ(grows.num_blocks, 1u);
    EXPECT_EQ(grows.num_elements, 2u);
    EXPECT_NE(Core_PoolAlloc(&grows), nullptr);
    EXPECT_NE(Core_PoolAlloc(&grows), nullptr);
    EXPECT_EQ(grows.num_blocks, 2u);
  });
  chip.run_until_idle();
}

FW_TEST(CoreMutex, KindsAndTheLocklessFlag) {
  boot_kernel(chip, [] {
    start_system_layer();
    CoreMutex* noop1 = Core_MutexCreate(CORE_MUTEXTYPE_NOOP);
    EXPECT_EQ(noop1, Core_MutexCreate(CORE_MUTEXTYPE_NOOP));
    Core_MutexLock(noop1);
    EXPECT_FALSE(oru_ints_are_locked());
    Core_MutexUnlock(noop1);
    Core_MutexDestroy(noop1);  // the shared one stays
    CoreMutex* irq = Core_MutexCreate(CORE_MUTEXTYPE_INTLOCK);
    Core_MutexLock(irq);
    EXPECT_TRUE(oru_ints_are_locked());
    Core_MutexUnlock(irq);
    EXPECT_FALSE(oru_ints_are_locked());
    CoreMutex* task = Core_MutexCreate(7);
    EXPECT_EQ(*static_cast<uint32_t*>(task->pImpl) & 0xf, DALSYS_OBJ_TYPE_SYNC);
    Core_MutexDestroy(task);
    Core_MutexDestroy(irq);
    Core_LocklessModeEnable();
    EXPECT_EQ(Core_LocklessMode, 1u);
    Core_LocklessModeDisable();
    EXPECT_EQ(Core_LocklessMode, 0u);
    uint32_t w = 5;
    EXPECT_EQ(Core_AtomicInc(&w), 6u);
    EXPECT_EQ(Core_AtomicDec(&w), 5u);
    EXPECT_EQ(Core_GetThreadPriority(), 100u);
  });
  chip.run_until_idle();
}

}  // namespace

namespace {
bool TaskNamed(const char* name) {
  for (ORU_TCB* t = oru_first_task(nullptr); t; t = oru_next_task(t))
    if (std::string(t->task_name) == name) return true;
  return false;
}
}  // namespace

// Named core threads count "CORE_WL_%d" from 0; attaching needs a queue and a thread;
// task-local storage for a thread.
FW_TEST(CoreThread, NamedThreadsAttachRulesAndLocalStorage) {
  boot_kernel(chip, [] {
    start_system_layer();
    CoreThread *a = nullptr, *b = nullptr;
    ASSERT_EQ(Core_ThreadCreateNamed(4096, 40, &a), DAL_SUCCESS);
    ASSERT_EQ(Core_ThreadCreateNamed(4096, 40, &b), DAL_SUCCESS);
    EXPECT_NE(a, b);
    EXPECT_TRUE(TaskNamed("CORE_WL_0"));
    EXPECT_TRUE(TaskNamed("CORE_WL_1"));
    EXPECT_EQ(Core_ThreadCreate("x", 4096, 40, nullptr), DAL_ERROR);
    CoreWorkQueue* q = nullptr;
    ASSERT_EQ(Core_WorkQueueCreate(&q, serve, 2, 2, sizeof(Item)), DAL_SUCCESS);
    EXPECT_EQ(Core_ThreadAttachQueue(q, nullptr), DAL_ERROR);
    EXPECT_EQ(Core_ThreadAttachQueue(q, a), DAL_SUCCESS);
    EXPECT_EQ(Core_ThreadAttachQueue(q, b), DAL_ERROR);  // already attached
    uint32_t key = 0;
    Core_TlsAlloc(&key);
    Core_TlsSet(key, reinterpret_cast<void*>(uintptr_t{0x1234}));
    uint32_t value = 0;
    EXPECT_EQ(oru_tls_get(key, &value), 0);
    EXPECT_EQ(value, 0x1234u);
  });
  chip.run_until_idle();
  EXPECT_FALSE(chip.core().halted());
}

// Running out of task-local keys is fatal, without a message text (file "CoreThreadImpl").
FW_TEST(CoreThread, LocalStorageKeysRunningOutIsFatal) {
  boot_kernel(chip, [] {
    start_system_layer();
    for (uint32_t i = 0; i <= ORU_TLS_MAX_KEYS; ++i) {
      uint32_t key = 0;
      Core_TlsAlloc(&key);
    }
    ADD_FAILURE() << "returned";
  });
  chip.run_until_idle();
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().message, "");
  EXPECT_EQ(chip.halt().file, "CoreThreadImpl");
}
