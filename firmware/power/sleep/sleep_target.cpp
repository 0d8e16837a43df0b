// The sleep target: the "WakeUpTimer" device (frame 2 of the KTIMER block, line
// 148) that wakes a locally timed power collapse, the target's interrupts, and the
// power-collapse entry with its resume point.
#include "boot.h"
#include "cache_mmu.h"
#include "chip.h"
#include "chip_io.h"
#include "dal_device.h"
#include "dal_interrupt.h"
#include "driver_slots.h"
#include "hw_wait.h"
#include "sleep_internal.h"
#include "sleep_target.h"

namespace {

constexpr const char* kFile = "sleep_target";
constexpr uint32_t kFrame = 0xFB214000;
constexpr uint32_t kCompareLow = kFrame + 0x20;
constexpr uint32_t kCompareHigh = kFrame + 0x24;
constexpr uint32_t kControl = kFrame + 0x2C;  // bit 0 enable, bit 1 mask
constexpr uint32_t kWakeTimerLine = 148;
constexpr uint32_t kRpmWakeLine = 57;
constexpr uint32_t kProgressReg = 0xFB21C088;  // bit 0: the target's sleep enable
constexpr uint32_t kGicCpuControl = 0xFB20C000;
constexpr uint32_t kCacheStatus = 0xFB100418;  // bit 31: cache maintenance done
constexpr uint32_t kWakePathBytes = 160;

// --- "WakeUpTimer" -----------------------------------------------------------------------------
DALResult SetMatchValue64(DalDeviceHandle*, uint64_t value, uint64_t* out) {
  out_dword(kCompareLow, static_cast<uint32_t>(value));
  out_dword(kCompareHigh, static_cast<uint32_t>(value >> 32) & 0xFFFFFF);
  if (out) *out = value;
  return DAL_SUCCESS;
}
DALResult Enable(DalDeviceHandle*, uint32_t on) {
  out_dword(kControl, on ? 0x1 : 0x0);
  return DAL_SUCCESS;
}

struct WakeupTimerDrv {
  DALDrvCtxt base;
  DALDevCtxt dev;
};
WakeupTimerDrv g_drv = {{nullptr, nullptr, 1, sizeof(DALDevCtxt), 0, 0}, {}};
DALClientCtxt g_client;
DALResult Attach(const char* name, DALDEVICEID, DalDeviceHandle** ph);
const DalWakeupTimerInterface kInterface = {
    {Attach, driver_slots::Detach, driver_slots::Zero, driver_slots::Zero, driver_slots::Open, driver_slots::Zero,
     driver_slots::Info<0x10000>, driver_slots::Power, driver_slots::SysRequest},
    SetMatchValue64,
    Enable};
DALResult Attach(const char* name, DALDEVICEID, DalDeviceHandle** ph) {
  if (DALFW_AttachToStringDevice(name, &g_drv.base, &g_client) != DAL_SUCCESS) return DAL_ERROR;
  DALFW_AddRef(&g_client);
  g_client.DalDevHandle = {DALDEVICE_HANDLE_MAGIC, &kInterface.common, &g_client};
  *ph = &g_client.DalDevHandle;
  return DAL_SUCCESS;
}
const DALREG_DriverInfo kDriverInfo = {Attach, 0, nullptr};

struct Target {
  DalDeviceHandle* intc;
  DalDeviceHandle* wakeup_timer;
  uint8_t collapse_failed;  // the power-collapse flag: 1 when the wait for interrupt returned
  uint32_t collapses;
  uint32_t wakeup_interrupts;
};
Target g_target;

void WakeupTimerIsr(void*) {
  ++g_target.wakeup_interrupts;
  if (DalWakeupTimer_Enable(g_target.wakeup_timer, 0) != DAL_SUCCESS)
    SLEEP_FATAL(kFile, "WakeupTmr: disable failed", 0, 0, 0);
}
// The resource-power processor's wake-up only has to bring the core up.
void RpmWakeupIsr(void*) {}

}  // namespace

void sleep_target_init(DalDeviceHandle* intc) {
  g_target.intc = intc;
  if (dal_register_named_driver(SLEEP_WAKEUP_TIMER_DEVICE, &kDriverInfo) != DAL_SUCCESS ||
      DAL_StringDeviceAttach(SLEEP_WAKEUP_TIMER_DEVICE, &g_target.wakeup_timer) != DAL_SUCCESS)
    SLEEP_FATAL(kFile, "WakeupTmr: device attach failed", 0, 0, 0);
  out_dword_masked(kProgressReg, 0x1, 0x1);
  if (DalInterruptController_RegisterISR(intc, kWakeTimerLine, WakeupTimerIsr, nullptr,
                                         DALINTRCTRL_ENABLE_LEVEL_HIGH_TRIGGER) != DAL_SUCCESS ||
      DalInterruptController_RegisterISR(intc, kRpmWakeLine, RpmWakeupIsr, nullptr,
                                         DALINTRCTRL_ENABLE_RISING_EDGE_TRIGGER) != DAL_SUCCESS)
    SLEEP_FATAL(kFile, "Sleep target interrupts not installed", 0, 0, 0);
  if (DalWakeupTimer_Enable(g_target.wakeup_timer, 1) != DAL_SUCCESS)
    SLEEP_FATAL(kFile, "WakeupTmr: enable failed", 0, 0, 0);
}

void sleep_target_set_wakeup(uint64_t deadline) {
  if (DalWakeupTimer_SetMatchValue64(g_target.wakeup_timer, deadline, nullptr) != DAL_SUCCESS ||
      DalWakeupTimer_Enable(g_target.wakeup_timer, 1) != DAL_SUCCESS)
    SLEEP_FATAL(kFile, "WakeupTmr: programming failed", 0, 0, 0);
  sleep_log_printf(SLEEP_LOG_DEBUG, 4, "WakeupTmr: Wake up time (expected wakeup: 0x%llx) (current tick: 0x%llx)",
                   SLEEP_U64(deadline), SLEEP_U64(sleep_now()));
}

// Runs with interrupts locked. On this host the saved context is the running
// coroutine itself: the warm boot switches back to it, and the call returns at the
// resume point as the real core does after restoring its registers.
bool sleep_power_collapse(void) {
  sim::Core& core = sim::Chip::current().core();
  g_target.collapse_failed = 0;
  boot_saved_context = core.running();
  boot_progress(0x16, true);
  ++g_target.collapses;
  out_dword_masked(kGicCpuControl, 0x1, 0x0);
  cache_icache_prefetch_region(BOOT_LINK_BASE, kWakePathBytes);
  cache_dcache_flush_all();
  HW_WAIT_OR_FATAL(kFile, "Sleep: cache maintenance ready (0x%x bit 31) not set in %d us", kCacheStatus,
                   in_dword(kCacheStatus) & 0x80000000u, HW_WAIT_POLL_US, HW_WAIT_BOUND_US);
  sim::Chip::current().spm().wait_for_interrupt();
  if (boot_saved_context == core.running()) {
    // Execution went on after the wait: the core never powered down.
    boot_saved_context = nullptr;
    g_target.collapse_failed = 1;
  }
  // The resume point.
  out_dword_masked(kGicCpuControl, 0x1, 0x1);
  boot_progress(0x17, true);
  return g_target.collapse_failed == 0;
}

uint32_t sleep_target_collapses(void) { return g_target.collapses; }
uint32_t sleep_target_wakeup_interrupts(void) { return g_target.wakeup_interrupts; }
