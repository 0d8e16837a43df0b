// The platform abstraction: argument checks, the fixed areas, device memory and
// MTP timers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "firmware_test.h"
#include "hal_clock.h"
#include "dalsys.h"
#include "wlan_mtp.h"
#include "wlan_pal.h"
#include "wlan_test_support.h"

namespace {

using wlan_test::Rig;

void on_timer(void* context, palTimer*);

FW_TEST(WlanPal, ArgumentChecksAndFixedAreas) {
  Rig rig(chip);
  std::vector<uint32_t> got;
  rig.host.component([&] {
    void* p = nullptr;
    uint32_t dev = 0;
    got = {palFreeCommandBuff(nullptr), palFreeMemory(nullptr), palFillMemory(nullptr, 4, 0),
           palCopyMemory(nullptr, &dev, 4), palCopyMemory(&dev, nullptr, 4), palZeroMemory(nullptr, 4),
           palAllocateMemory(nullptr, 4), palAllocateMemory(&p, 0), palReadRegister(sim::kWlanDxeBase, nullptr),
           pal_dpu_desc_mem_alloc(16512, &p), pal_dpu_desc_mem_alloc(16513, &p), pal_tpe_desc_mem_alloc(12800, &p),
           pal_tpe_desc_mem_alloc(12801, &p), pal_shared_mem_alloc(0x40001, &dev), pal_shared_mem_alloc(64, nullptr),
           pal_shared_mem_alloc(0x40000, &dev), palTimerStart(nullptr, 1), palTimerStop(nullptr),
           palTimerFree(nullptr)};
  });
  EXPECT_EQ(got, (std::vector<uint32_t>{1, 1, 1, 1, 1, 1, 4, 4, 1, 0, 1, 0, 1, 1, 1, 0, 1, 1, 1}));
  EXPECT_TRUE(wlan_test::logged("Not enough memory!"));
  EXPECT_TRUE(wlan_test::logged("palCopyMemory: source memory lcoation NULL!!!"));
}

FW_TEST(WlanPal, DeviceMemoryAndRegisters) {
  Rig rig(chip);
  uint32_t shared = 0, back = 0, reg = 0;
  uint8_t read[4] = {};
  rig.host.component([&] {
    pal_shared_mem_alloc(256, &shared);
    uint32_t address = shared - boot_get_reloc_offset();
    const uint8_t data[4] = {1, 2, 3, 4};
    palWriteDeviceMemory(address, data, 4);
    palFillDeviceMemory(address + 1, 2, 9);
    palReadDeviceMemory(address, read, 4);
    palWriteRegister(sim::kWlanDxeBase + 8, 0xff00);
    palReadModifyWriteRegister(sim::kWlanDxeBase + 8, 0x0f00, 0x3);
    palReadRegister(sim::kWlanDxeBase + 8, &reg);
    back = palCompareMemory(read, data, 4);
  });
  EXPECT_NE(shared, 0u);
  EXPECT_EQ(std::vector<uint8_t>(read, read + 4), (std::vector<uint8_t>{1, 9, 9, 4}));
  EXPECT_EQ(reg, 0x0f03u);
  EXPECT_EQ(back, 0u);
  // Equal ranges compare as exactly 1; a missing side is never equal.
  uint32_t same = 0, none = 9;
  rig.host.component([&] {
    const uint8_t a[3] = {7, 8, 9}, b[3] = {7, 8, 9};
    same = palCompareMemory(a, b, 3);
    none = palCompareMemory(a, nullptr, 3);
  });
  EXPECT_EQ(same, 1u);
  EXPECT_EQ(none, 0u);
  // A heap block frees with 0; device memory needs both an address and a buffer.
  std::vector<uint32_t> codes;
  rig.host.component([&] {
    void* block = nullptr;
    palAllocateMemory(&block, 32);
    const uint32_t address = shared - boot_get_reloc_offset();
    uint8_t buf[4] = {};
    codes = {palFreeMemory(block), palWriteDeviceMemory(address, nullptr, 4), palReadDeviceMemory(address, nullptr, 4),
             palWriteDeviceMemory(address, buf, 0)};
  });
  EXPECT_EQ(codes, (std::vector<uint32_t>{0, 1, 1, 0}));
}

void expect_pal_fatal(sim::Chip& chip, const char* message, uint32_t line) {
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().message, message);
  EXPECT_EQ(chip.halt().file, "wlan_pal");
  EXPECT_EQ(chip.halt().line, line);
}

// Takes the system heap down to its last byte.
void exhaust_system_heap() {
  for (uint32_t size = 1u << 20; size; size >>= 1) {
    void* p = nullptr;
    while (DALSYS_Malloc(size, &p) == DAL_SUCCESS) {
    }
  }
}

FW_TEST(WlanPal, HeapFailureIsFatalAtTheAllocatorsLine) {
  Rig rig(chip);
  rig.host.component([] {
    void* p = nullptr;
    palAllocateMemory(&p, 0x7FFFFFFF);
  });
  expect_pal_fatal(chip, "palAllocateMemory: DALSYS_Malloc failure ", 1094);
}

FW_TEST(WlanPal, TimerWithoutHeapIsFatalAtItsLine) {
  Rig rig(chip);
  rig.host.component([] {
    exhaust_system_heap();
    palTimer* t = nullptr;
    palTimerAlloc(&t, 0, on_timer, nullptr);
  });
  expect_pal_fatal(chip, "palTimerAlloc: DALSYS_Malloc failure ", 647);
  EXPECT_EQ(std::vector<uint32_t>(chip.halt().args, chip.halt().args + 3), (std::vector<uint32_t>{0, 0, 0}));
}

// Room for the timer object but not for its event.
FW_TEST(WlanPal, TimerWithoutRoomForItsEventIsFatalAtItsLine) {
  Rig rig(chip);
  rig.host.component([] {
    void* room = nullptr;
    DALSYS_Malloc(sizeof(palTimer), &room);
    exhaust_system_heap();
    DALSYS_Free(room);
    palTimer* t = nullptr;
    palTimerAlloc(&t, 0, on_timer, nullptr);
  });
  expect_pal_fatal(chip, "palTimerAlloc: DALSYS_EventCreate failure ", 654);
  EXPECT_EQ(std::vector<uint32_t>(chip.halt().args, chip.halt().args + 3), (std::vector<uint32_t>{0, 0, 0}));
}

FW_TEST(WlanPal, TimerWithoutTheMtpWorkloopIsFatalAtItsLine) {
  Rig rig(chip);
  rig.host.component([] {
    gWlanMtpCtx.workloop = nullptr;
    palTimer* t = nullptr;
    palTimerAlloc(&t, 0, on_timer, nullptr);
  });
  expect_pal_fatal(chip, "palTimerAlloc: DALSYS_AddEventToWorkLoop failure ", 662);
  EXPECT_EQ(std::vector<uint32_t>(chip.halt().args, chip.halt().args + 3), (std::vector<uint32_t>{0, 0, 0}));
}

struct Fired {
  uint64_t at;
  std::string task;
  void* context;
  int count;
};
Fired g_fired;
void on_timer(void* context, palTimer*) {
  g_fired.at = halSysTimerGetTicks();
  g_fired.task = oru_self()->task_name;
  g_fired.context = context;
  ++g_fired.count;
}

FW_TEST(WlanPal, TimerFiresOnTheMtpAtItsVirtualTime) {
  Rig rig(chip);
  rig.open_ports();  // the calibration run's indication goes out instead of waiting for the port
  static palTimer* timer;
  static palTimer* idle;
  static uint64_t started;
  uint32_t stop_unstarted = 9;
  rig.host.component([&] {
    palTimerAlloc(&timer, 0, on_timer, &g_fired);
    palTimerAlloc(&idle, 0, on_timer, nullptr);
    stop_unstarted = palTimerStop(idle);
    started = halSysTimerGetTicks();
    palTimerStart(timer, 50);
  });
  chip.run_until([] { return g_fired.count > 0; }, sim::Clock::kTicksPerSecond);
  EXPECT_EQ(stop_unstarted, 0u);
  ASSERT_EQ(g_fired.count, 1);
  EXPECT_EQ(g_fired.task, "MTP");
  EXPECT_EQ(g_fired.context, &g_fired);
  EXPECT_EQ(g_fired.at - started, 50u * 19200);
  // Periods whose microseconds pass 32 bits: 536,870,912 ms is 2^32 x 125 us, 4,294,968 ms
  // one wrap plus 704 us. Neither may come due within a second.
  for (const uint32_t ms : {536870912u, 4294968u, 0xFFFFFFFFu}) {
    rig.host.component([ms] { palTimerStart(timer, ms); });
    chip.run_for(sim::Clock::kTicksPerSecond);
    EXPECT_EQ(g_fired.count, 1) << ms << " ms";
  }
  rig.host.component([] {
    palTimerStart(timer, 10);
    palTimerStop(timer);
    palTimerFree(timer);
    palTimerFree(idle);
  });
  chip.run_for(sim::Clock::kTicksPerSecond / 10);
  EXPECT_EQ(g_fired.count, 1);
}

}  // namespace
