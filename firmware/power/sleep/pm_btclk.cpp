// Calibration of the Bluetooth sleep clock: a latched sample of the Bluetooth clock
// and the system counter is taken when the 32 MHz clock goes off and another when it
// comes back, and the compensation block is programmed from the two. Also the power
// manager's log and the radio GPIOs' start-up configuration.
#include "pm_btclk.h"

#include <stdarg.h>

#include "chip_io.h"
#include "dal_clock.h"
#include "dal_device.h"
#include "hw_wait.h"
#include "sleep_internal.h"
#include "dal_tlmm.h"
#include "ulog.h"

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
constexpr uint32_t kClockMatch = 3;
constexpr const char* kBt32mClock = "slvs_common_bt_32m_clk";

ULogHandle g_log;
pm_btclk_state g_cal = {1, 0, 0, 0, 0, 0, 0, {}, 0, {}, 32000};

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

// The clock's apply: 0 disables it, any other state sets that frequency (kHz) and
// enables it.
void ApplyBt32m(uint32_t khz) {
  static DalDeviceHandle* clock;
  static ClockIdType id;
  if (!clock) {
    if (DAL_DeviceAttach(DALDEVICEID_CLOCK, &clock) != DAL_SUCCESS || DalClock_GetClockId(clock, kBt32mClock, &id) != DAL_SUCCESS) {
      clock = nullptr;
      pm_log_printf(1, 1, "DalClock_GetClockId failed, clock %s", SLEEP_S(kBt32mClock));
      return;
    }
  }
  if (khz == 0) {
    DalClock_DisableClock(clock, id);
    return;
  }
  uint32_t result = 0;
  DalClock_SetClockFrequency(clock, id, khz, kClockMatch, &result);
  DalClock_EnableClock(clock, id);
}

}  // namespace

void pm_log_printf(int, int nargs, const char* format, ...) {
  if (!g_log) {
    ULogFront_RealTimeInit(&g_log, "Keltro_PM Log", 0, ULOG_MEMORY_DEFAULT, ULOG_LOCK_OS);
    ULogCore_HeaderSet(g_log, "Content-Type: text/tagged-log-1.0;");
    ULogCore_SetBufferSize(g_log, 4096);
    ULogCore_Enable(g_log);
  }
  va_list ap;
  va_start(ap, format);
  ULogFront_RealTimeVprintf(g_log, static_cast<uint32_t>(nargs), format, ap);
  va_end(ap);
}

pm_btclk_state* pm_btclk(void) { return &g_cal; }

void pm_pfal_handle_bt_clock_cal(const char* resource, uint32_t khz) {
  if (khz == g_cal.applied_khz) return;
  pm_log_printf(2, 2, "pm_pfal_handle_bt_clock_cal %s, freq=%d", SLEEP_S(resource), khz);
  if (khz == 0) {
    pm_log_printf(2, 2, "calibration started=%d bt_clk=%d", g_cal.started, in_dword(kBt32mBranch) & 0x1);
    pm_pfal_btclk_stop_calibration(resource);
    pm_pfal_btclk_save(resource);
  }
  ApplyBt32m(khz);
  if (khz != 0) {
    pm_pfal_btclk_restore(resource);
    pm_pfal_btclk_start_calibration(resource);
  }
  g_cal.applied_khz = khz;
}

void pm_pfal_btclk_init(void*) {
  pm_log_printf(0, 0, "pm_pfal_btclk_init.");
  pm_pfal_btclk_stop_calibration(kBt32mClock);
  out_dword(kCount, kInitialCount);
  g_cal.saved_count = in_dword(kCount);
}

void pm_pfal_btclk_stop_calibration(const char*) {
  pm_log_printf(1, 1, "pm_pfal_btclk_stop_calibration PM_BTCLK_saveCalCnt=%d", g_cal.saved_count);
  out_dword(kControl, 0);
  g_cal.started = 0;
}

void pm_pfal_btclk_start_calibration(const char*) {
  pm_log_printf(1, 1, "pm_pfal_btclk_start_calibration PM_BTCLK_saveCalCnt=%d", g_cal.saved_count);
  if (g_cal.enabled) out_dword(kControl, 7);
  g_cal.started = 1;
}

void pm_pfal_btclk_save(const char*) {
  pm_log_printf(1, 1, "pm_pfal_btclk_save PM_BTCLK_saveCalCnt=%d", g_cal.saved_count);
  Sample(&g_cal.off);
  g_cal.saved_count = in_dword(kCount);
}

void pm_pfal_btclk_restore(const char*) {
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
