// Calibration of the Bluetooth sleep clock: a latched sample of the Bluetooth clock
// and the system counter is taken when the 32 MHz clock goes off and another when it
// comes back, and the compensation block is programmed from the two. Also the power
// manager's log and the radio GPIOs' start-up configuration.
#include "pm_btclk.h"

#include "chip_io.h"
#include "dal_device.h"
#include "hw_wait.h"
#include "sleep_internal.h"
#include "dal_tlmm.h"

namespace {

constexpr uint32_t kControl = 0xFB440100;  // 0 stop, 7 start
constexpr uint32_t kCount = 0xFB440070;
constexpr uint32_t kLatch = 0xFB440120;  // bit 0 request, bit 1 done
constexpr uint32_t kLatchedClock = 0xFB440124;
constexpr uint32_t kLatchedPhase = 0xFB440128;
constexpr uint32_t kSysCounter = 0xFC4A3000;
constexpr uint32_t kCompControl = 0xFB3FF02C;
constexpr uint32_t kCompOldClock = 0xFB3FF030;
constexpr uint32_t kCompOldPhase = 0xFB3FF034;
constexpr uint32_t kCompNewClock = 0xFB3FF038;
constexpr uint32_t kCompNewPhase = 0xFB3FF03C;
constexpr uint32_t kBt32mBranch = 0xFB21B038;  // bit 0: the Bluetooth 32 MHz clock enabled
constexpr uint32_t kInitialCount = 62500;
constexpr uint32_t kLatchPolls = 375;
constexpr uint32_t kLatchRetries = 5;

pm_btclk_state g_cal = {1, 0, 0, 0, 0, 0, 0, {}, 0, {}};

bool LatchDone(void*) { return in_dword(kLatch) & 0x2; }
bool LatchIdle(void*) { return !(in_dword(kLatch) & 0x2); }

void PulseLatch() {
  out_dword(kLatch, in_dword(kLatch) & ~0x1u);
  out_dword(kLatch, in_dword(kLatch) | 0x1u);
}

// Up to five latch requests of 375 polls each; after the fifth the sample is taken
// whether or not the latch completed.
void Sample(pm_btclk_sample* s) {
  g_cal.busy_waits = 0;
  g_cal.retries = 0;
  g_cal.countdown = kLatchPolls;
  for (;;) {
    if (!hw_wait_polls(LatchIdle, nullptr, HW_WAIT_POLL_US, kLatchPolls)) g_cal.busy_waits += kLatchPolls;
    PulseLatch();
    if (hw_wait_polls(LatchDone, nullptr, HW_WAIT_POLL_US, kLatchPolls)) break;
    g_cal.countdown = 0;
    if (++g_cal.retries == kLatchRetries) break;
    g_cal.countdown = kLatchPolls;
  }
  s->counter = in_dword(kSysCounter);
  s->clock = in_dword(kLatchedClock);
  s->phase = static_cast<uint16_t>(in_dword(kLatchedPhase));
  g_cal.last_counter = s->counter;
  ++g_cal.attempts;
}

}  // namespace

pm_btclk_state* pm_btclk(void) { return &g_cal; }

void pm_pfal_handle_bt_clock_cal(pm_resource* resource, uint32_t khz) {
  if (!resource || khz == resource->applied) return;
  pm_log_printf(2, 2, "pm_pfal_handle_bt_clock_cal %s, freq=%d", SLEEP_S(resource->name), khz);
  if (khz == 0) {
    pm_log_printf(2, 2, "calibration started=%d bt_clk=%d", g_cal.started, in_dword(kBt32mBranch) & 0x1);
    pm_pfal_btclk_stop_calibration(resource);
    pm_pfal_btclk_save(resource);
  }
  pm_apply_clock(resource, khz);
  if (khz != 0) {
    pm_pfal_btclk_restore(resource);
    pm_pfal_btclk_start_calibration(resource);
  }
}

void pm_pfal_btclk_init(void*) {
  pm_log_printf(0, 0, "pm_pfal_btclk_init.");
  pm_pfal_btclk_stop_calibration(&pm_resource_table()[PM_RES_BT_32M_CLK]);
  out_dword(kCount, kInitialCount);
  g_cal.saved_count = in_dword(kCount);
}

void pm_pfal_btclk_stop_calibration(pm_resource*) {
  pm_log_printf(1, 1, "pm_pfal_btclk_stop_calibration PM_BTCLK_saveCalCnt=%d", g_cal.saved_count);
  out_dword(kControl, 0);
  g_cal.started = 0;
}

void pm_pfal_btclk_start_calibration(pm_resource*) {
  pm_log_printf(1, 1, "pm_pfal_btclk_start_calibration PM_BTCLK_saveCalCnt=%d", g_cal.saved_count);
  if (g_cal.enabled) out_dword(kControl, 7);
  g_cal.started = 1;
}

void pm_pfal_btclk_save(pm_resource*) {
  pm_log_printf(1, 1, "pm_pfal_btclk_save PM_BTCLK_saveCalCnt=%d", g_cal.saved_count);
  Sample(&g_cal.off);
  g_cal.saved_count = in_dword(kCount);
}

void pm_pfal_btclk_restore(pm_resource*) {
  pm_log_printf(1, 1, "pm_pfal_btclk_restore PM_BTCLK_saveCalCnt=%d", g_cal.saved_count);
  out_dword(kCount, g_cal.saved_count);
  Sample(&g_cal.on);
  const uint64_t elapsed = uint64_t{g_cal.on.counter - g_cal.off.counter} * g_cal.saved_count;
  out_dword(kCompNewClock, g_cal.on.clock);
  out_dword(kCompNewPhase, g_cal.on.phase);
  out_dword(kCompOldClock, g_cal.off.clock);
  out_dword(kCompOldPhase, g_cal.off.phase);
  out_dword(kCompControl, 0x41140);
  const uint64_t correction = (elapsed >> 7) / 5000;
  out_dword(kCompOldClock, static_cast<uint32_t>(correction));
  out_dword(kCompOldPhase, static_cast<uint32_t>(correction >> 32));
  out_dword(kCompControl, 0x14140);
  out_dword(kCompControl, 0x2406F);
}

// GPIOs 40, 39, 38, 37 and 36, in that order.
void pm_gpio_active(void*) {
  static constexpr uint32_t kRadioGpios[5] = {0x20048281, 0x20048271, 0x20048261, 0x20048251, 0x20048241};
  DalDeviceHandle* tlmm = nullptr;
  if (DAL_DeviceAttach(DALDEVICEID_TLMM, &tlmm) != DAL_SUCCESS) return;
  for (uint32_t word : kRadioGpios) DalTlmm_ConfigGpio(tlmm, word, 1);
}
