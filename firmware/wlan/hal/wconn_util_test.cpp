// Message buffers, the priority message service and the arithmetic routines.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dal_device_internal.h"
#include "dalsys_log.h"
#include "dog.h"
#include "firmware_test.h"
#include "wlan_test_support.h"

// The Bluetooth coexistence messages' workloop (priority 1 only).
extern DALSYSWorkLoopHandle LLM_cxmWorkloop;

namespace {

using wlan_test::Rig;

void take(uint32_t size, int count, std::vector<void*>* out = nullptr) {
  for (int i = 0; i < count; ++i) {
    void* b = nullptr;
    WCONN_Util_CommandBufferMalloc(size, &b);
    if (out) out->push_back(b);
  }
}

uint16_t capacity_of(void* data) {
  return reinterpret_cast<WCONN_Util_CommandBuffHeader*>(static_cast<uint8_t*>(data) - 8)->capacity;
}

void expect_fatal(sim::Chip& chip, const char* message, const char* file, uint32_t line) {
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().message, message);
  EXPECT_EQ(chip.halt().file, file);
  EXPECT_EQ(chip.halt().line, line);
}

FW_TEST(WconnBuffers, SmallRequestWithPoolZeroEmptyIsFatalEvenWithLargerPoolsFree) {
  Rig rig(chip);
  rig.host.component([] { take(256, 61); });
  expect_fatal(chip, "Assertion 0 failed", "wconn_util_command_buff", 585);
}

FW_TEST(WconnBuffers, OversizedRequestIsFatalNotANullBuffer) {
  Rig rig(chip);
  rig.host.component([] { take(4097, 1); });
  expect_fatal(chip, "Assertion 0 failed", "wconn_util_command_buff", 585);
}

FW_TEST(WconnBuffers, SecondFreeOfABufferIsFatal) {
  Rig rig(chip);
  rig.host.component([] {
    void* b = nullptr;
    WCONN_Util_CommandBufferMalloc(100, &b);
    WCONN_Util_CommandBufferFree(b);
    WCONN_Util_CommandBufferFree(b);
  });
  // The first free clears the cookie, so the second fails on it.
  expect_fatal(chip, "Assertion pCommBuffHeader->guardCookie ==WCONN_UTIL_COMMAND_BUFF_GUARD_COOKIE failed",
               "wconn_util_command_buff", 601);
}

FW_TEST(WconnBuffers, SizeClassesFallBackUpwardsAndAvailabilityNeedsTwo) {
  Rig rig(chip);
  std::vector<uint16_t> capacities;
  std::vector<int> available;
  rig.host.component([&] {
    std::vector<void*> held;
    take(257, 10, &held);  // pool 1 empty
    void* b = nullptr;
    WCONN_Util_CommandBufferMalloc(257, &b);
    capacities.push_back(capacity_of(b));
    WCONN_Util_CommandBufferMalloc(1, &b);
    capacities.push_back(capacity_of(b));
    WCONN_Util_CommandBufferMalloc(4096, &b);
    capacities.push_back(capacity_of(b));
    take(4096, 8, &held);  // one 4096-byte buffer left
    available.push_back(WCONN_Util_IsBufferAvailable(4096));
    available.push_back(WCONN_Util_IsBufferAvailable(2048));
    available.push_back(WCONN_Util_IsBufferAvailable(4097));
    available.push_back(WCONN_Util_IsBufferAvailable(0));
  });
  EXPECT_EQ(capacities, (std::vector<uint16_t>{1024, 256, 4096}));
  EXPECT_EQ(available, (std::vector<int>{0, 1, 0, 1}));
}

int g_returns = 0;
void count_return() { ++g_returns; }

// Each pool drained to its last slot by requests of its own class size, then given
// back: the free counts walk 60, 10, 10, 10, 10 down to 0 and back, every free
// notifies once.
FW_TEST(WconnBuffers, EveryPoolDrainsToZeroAndFreesRefillIt) {
  Rig rig(chip);
  rig.open_ports();  // the boot's indications reach the host and give their buffers back
  const uint32_t kSize[WCONN_UTIL_NUM_POOLS] = {256, 512, 1024, 2048, 4096};
  const uint32_t kCount[WCONN_UTIL_NUM_POOLS] = {60, 10, 10, 10, 10};
  std::vector<uint32_t> idle, slots, drained, refilled, beyond;
  std::vector<uint16_t> capacities;
  std::vector<int> freed;
  rig.host.component([&] {
    WCONN_Util_SetBufferReturnNotify(count_return);
    std::vector<void*> held;
    for (int p = 0; p < WCONN_UTIL_NUM_POOLS; ++p) {
      idle.push_back(WCONN_Util_PoolFreeCount(p));
      slots.push_back(WCONN_Util_PoolSlots(p));
      std::vector<void*> mine;
      take(kSize[p], static_cast<int>(kCount[p]), &mine);
      for (void* b : mine) capacities.push_back(capacity_of(b));
      std::memset(mine.back(), 0xa5, kSize[p]);  // the whole capacity is usable
      held.insert(held.end(), mine.begin(), mine.end());
    }
    for (int p = 0; p < WCONN_UTIL_NUM_POOLS; ++p) drained.push_back(WCONN_Util_PoolFreeCount(p));
    for (void* b : held) freed.push_back(WCONN_Util_CommandBufferFree(b));
    for (int p = 0; p < WCONN_UTIL_NUM_POOLS; ++p) refilled.push_back(WCONN_Util_PoolFreeCount(p));
    for (int p : {-1, WCONN_UTIL_NUM_POOLS}) {
      beyond.push_back(WCONN_Util_PoolFreeCount(p));
      beyond.push_back(WCONN_Util_PoolSlots(p));
    }
  });
  const std::vector<uint32_t> full(kCount, kCount + WCONN_UTIL_NUM_POOLS);
  EXPECT_EQ(idle, full);
  EXPECT_EQ(slots, full);
  EXPECT_EQ(drained, std::vector<uint32_t>(WCONN_UTIL_NUM_POOLS, 0));
  EXPECT_EQ(refilled, full);
  EXPECT_EQ(beyond, std::vector<uint32_t>(4, 0));
  std::vector<uint16_t> want;
  for (int p = 0; p < WCONN_UTIL_NUM_POOLS; ++p) want.insert(want.end(), kCount[p], static_cast<uint16_t>(kSize[p]));
  EXPECT_EQ(capacities, want);
  EXPECT_EQ(freed, std::vector<int>(100, 1));
  EXPECT_EQ(g_returns, 100);
}

// A header whose capacity names no pool is not freed (result 0, no count moves,
// no notification); one whose status reads free with a valid cookie is fatal.
FW_TEST(WconnBuffers, UnknownCapacityIsNotFreedAndAFreeStatusIsFatal) {
  Rig rig(chip);
  int result = -1;
  uint32_t before = 0, after = 0;
  rig.host.component([&] {
    WCONN_Util_SetBufferReturnNotify(count_return);
    void* b = nullptr;
    WCONN_Util_CommandBufferMalloc(300, &b);
    auto* h = reinterpret_cast<WCONN_Util_CommandBuffHeader*>(static_cast<uint8_t*>(b) - 8);
    before = WCONN_Util_PoolFreeCount(1);
    h->capacity = 300;
    result = WCONN_Util_CommandBufferFree(b);
    after = WCONN_Util_PoolFreeCount(1);
    h->capacity = 512;
    h->status = WCONN_UTIL_COMMAND_BUFF_FREE;
    WCONN_Util_CommandBufferFree(b);
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(before, 9u);
  EXPECT_EQ(after, 9u);
  EXPECT_EQ(g_returns, 0);
  expect_fatal(chip, "Assertion pCommBuffHeader->status != WCONN_UTIL_COMMAND_BUFF_FREE failed",
               "wconn_util_command_buff", 611);
}

// A test workloop with handlers that record what ran.
std::vector<uint32_t>& ran() {
  static std::vector<uint32_t> r;
  return r;
}
DALSYSWorkLoopHandle g_wl;
void record(void*, uint32_t length) { ran().push_back(length); }
// A priority-3 message that posts at priority 2 and 3 while it runs.
void record_and_post(void*, uint32_t length) {
  ran().push_back(length);
  if (length != 30) return;
  WCONN_Util_PostMsg(g_wl, 3, nullptr, 31);
  WCONN_Util_PostMsg(g_wl, 2, nullptr, 21);
}

FW_TEST(WconnPriorities, LowerPriorityRunsFirstAndSuspendedQueuesKeepTheirOrder) {
  Rig rig(chip);
  // The image registers all five workloops the service allows, so the test's
  // priorities go on the Bluetooth coexistence messages' workloop. It runs above the
  // component task: both posts wait in suspended queues until both are in.
  rig.host.component([] {
    g_wl = LLM_cxmWorkloop;
    WCONN_Util_AddMssgPriorityToWorkLoop(g_wl, record, 2);
    WCONN_Util_AddMssgPriorityToWorkLoop(g_wl, record_and_post, 3);
    WCONN_Util_AddMssgPriorityToWorkLoop(g_wl, record, 4);
  });
  rig.host.component([] {
    WCONN_Util_DisableQueue(g_wl, 3);
    WCONN_Util_DisableQueue(g_wl, 4);
    WCONN_Util_PostMsg(g_wl, 4, nullptr, 40);
    WCONN_Util_PostMsg(g_wl, 3, nullptr, 30);
    WCONN_Util_EnableQueue(g_wl, 3);
    WCONN_Util_EnableQueue(g_wl, 4);
  });
  // 30 posts 31 and 21: 21 runs before 31, and 40 waits for both.
  EXPECT_EQ(ran(), (std::vector<uint32_t>{30, 21, 31, 40}));
  ran().clear();
  int posted = -1, unregistered = -1;
  rig.host.component([&] {
    WCONN_Util_DisableQueue(g_wl, 4);
    posted = WCONN_Util_PostMsg(g_wl, 4, nullptr, 41);
    WCONN_Util_PostMsg(g_wl, 4, nullptr, 42);
    unregistered = WCONN_Util_PostMsg(g_wl, 5, nullptr, 50);
  });
  EXPECT_EQ(posted, 1);
  EXPECT_EQ(unregistered, 0);
  EXPECT_TRUE(ran().empty());
  rig.host.component([] { WCONN_Util_EnableQueue(g_wl, 4); });
  EXPECT_EQ(ran(), (std::vector<uint32_t>{41, 42}));
}

// A workloop's watchdog: a timeout of 0 supervises the calling task for 10 s; the
// periodic ticks at priority 6 keep it alive past that; a second enable is refused;
// disabling frees the watchdog entry and the ticks stop without keeping a buffer.
FW_TEST(WconnPriorities, WorkloopWatchdog) {
  Rig rig(chip);
  int first = -1, again = -1, off = -1;
  ORU_TCB* self = nullptr;
  rig.host.component([&] {
    g_wl = LLM_cxmWorkloop;
    self = oru_self();
    first = WCONN_Util_EnableDog(g_wl, 0);
    again = WCONN_Util_EnableDog(g_wl, 0);
  });
  EXPECT_EQ(first, 1);
  EXPECT_EQ(again, 0);
  const dog_state_entry* e = nullptr;
  for (const dog_state_entry& d : dog_state_table)
    if (d.tcb == self) e = &d;
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->timeout, 10u);
  rig.chip.run_for(15 * sim::Clock::kTicksPerSecond);
  EXPECT_FALSE(rig.chip.core().halted()) << "the ticks prove the workloop alive";
  EXPECT_FALSE(wlan_test::logged("WCONN_Util_TimerControlAlloc: Timer Alloc Failed!!!"));
  rig.host.component([&] { off = WCONN_Util_DisableDog(g_wl); });
  EXPECT_EQ(off, 1);
  EXPECT_EQ(e->tcb, nullptr);
  rig.chip.run_for(5 * sim::Clock::kTicksPerSecond);
  EXPECT_TRUE(wlan_test::pools_full());
}

// Without the system timer device the watchdog is registered without its ticks and
// the enable still answers 1; ticks queued at priority 6 (here suspended) when the
// watchdog is disabled go back with their buffers.
FW_TEST(WconnPriorities, WatchdogWithoutTimerAndQueuedTicks) {
  Rig rig(chip);
  int first = -1, off = -1, second = -1, again_off = -1;
  ORU_TCB* self = nullptr;
  rig.host.component([&] {
    g_wl = LLM_cxmWorkloop;
    self = oru_self();
    static const DALREG_DriverInfo* kept[64];
    const DALREG_DriverInfoList* all = dal_driver_list();
    uint32_t n = 0;
    for (uint32_t i = 0; i < all->dwLen && n < 64; ++i) {
      const DALREG_DriverInfo* d = all->pDriverInfo[i];
      bool timer = false;
      for (uint32_t k = 0; k < d->dwNumDevices; ++k) timer |= d->pDeviceId[k] == 0x2000003u;
      if (!timer) kept[n++] = d;
    }
    const DALREG_DriverInfoList without = {n, kept};
    dal_set_driver_tables(&without, dal_string_devices());
    first = WCONN_Util_EnableDog(g_wl, 0);
    dal_set_driver_tables(nullptr, nullptr);
  });
  EXPECT_EQ(first, 1);
  EXPECT_TRUE(wlan_test::logged("WCONN_Util_TimerControlAlloc: Timer Alloc Failed!!!"));
  const dog_state_entry* e = nullptr;
  for (const dog_state_entry& d : dog_state_table)
    if (d.tcb == self) e = &d;
  ASSERT_NE(e, nullptr) << "registered without the timer";
  uint32_t system_log = 0, system_log_after = 0;
  rig.host.component([&] {
    system_log = dalsys_log_count();
    off = WCONN_Util_DisableDog(g_wl);
    system_log_after = dalsys_log_count();
  });
  EXPECT_EQ(off, 1);
  EXPECT_EQ(e->tcb, nullptr);
  EXPECT_EQ(system_log_after, system_log) << "no timer event to stop, none stopped";
  rig.host.component([&] {
    second = WCONN_Util_EnableDog(g_wl, 0);
    WCONN_Util_DisableQueue(g_wl, 6);
    WCONN_Util_DogTick(g_wl);
    WCONN_Util_DogTick(g_wl);
    again_off = WCONN_Util_DisableDog(g_wl);
  });
  EXPECT_EQ(second, 1);
  EXPECT_EQ(again_off, 1);
  rig.chip.run_for(sim::Clock::kTicksPerSecond);
  EXPECT_TRUE(wlan_test::pools_full()) << "the queued ticks' buffers are freed";
}

FW_TEST(WconnPriorities, InvalidPriorityIsFatal) {
  Rig rig(chip);
  rig.host.component([] { WCONN_Util_PostMsg(gWlanMtpCtx.workloop, 7, nullptr, 0); });
  expect_fatal(chip, "Assertion 0 failed", "wconn_util_priority_mssg", 579);
}

TEST(WconnArithmetic, DivisionAndBitScans) {
  struct Div {
    uint32_t a, b, q, r;
  } divs[] = {{0, 1, 0, 0}, {7, 2, 3, 1}, {0xffffffffu, 1, 0xffffffffu, 0}, {0xffffffffu, 0x10000, 0xffff, 0xffff},
              {5, 9, 0, 5}};
  for (const Div& d : divs) {
    uint32_t r = 99;
    EXPECT_EQ(WCONN_Util_Divide32(d.a, d.b, &r), d.q) << d.a << "/" << d.b;
    EXPECT_EQ(r, d.r);
    EXPECT_EQ(WCONN_Util_Mod32(d.a, d.b), d.r);
  }
  uint32_t r = 0;
  EXPECT_EQ(WCONN_Util_Divide64(0x123456789abcdef0ull, 0x10000, &r), 0x123456789abcull);
  EXPECT_EQ(r, 0xdef0u);
  EXPECT_EQ(WCONN_Util_Divide64(~0ull, 0xffffffffu, &r), 0x100000001ull);
  EXPECT_EQ(r, 0u);
  struct Bits {
    uint32_t w;
    int hs, hc, ls, lc;
  } bits[] = {{0, -1, 31, -1, 0}, {0xffffffffu, 31, -1, 0, -1}, {0x00f0, 7, 31, 4, 0}, {0x7ffffffeu, 30, 31, 1, 0}};
  for (const Bits& b : bits) {
    EXPECT_EQ(WCONN_Util_HighestSetBit(b.w), b.hs) << std::hex << b.w;
    EXPECT_EQ(WCONN_Util_HighestClearBit(b.w), b.hc) << std::hex << b.w;
    EXPECT_EQ(WCONN_Util_LowestSetBit(b.w), b.ls) << std::hex << b.w;
    EXPECT_EQ(WCONN_Util_LowestClearBit(b.w), b.lc) << std::hex << b.w;
  }
  uint8_t buf[7] = {1, 2, 3, 4, 5, 6, 7};
  WCONN_Util_Swap16Array(buf, 7);
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 7), (std::vector<uint8_t>{2, 1, 4, 3, 6, 5, 7}));
  WCONN_Util_Swap32Array(buf, 7);
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 7), (std::vector<uint8_t>{3, 4, 1, 2, 6, 5, 7}));
}

}  // namespace
