// Boot clock set-up ("ClockKVTBoot"): before the run time starts, bring up the
// 24 MHz reference, lock the subsystem PLL and move the CPU to 240 MHz with
// direct register writes. Every wait is bounded in virtual time.
#include "boot.h"
#include "chip_io.h"
#include "err.h"
#include "hw_wait.h"

// The PMIC's resource-state log, written before a failed PLL stops the firmware;
// null in an image without the PMIC driver.
__attribute__((weak)) void pm_log_resource_state(void);

namespace {

constexpr uint32_t kTimerAccess = 0xFB211040;
constexpr uint32_t kCounter = 0xFB212000;
constexpr uint32_t kBootClockCtl = 0xFB21B024;
constexpr uint32_t kReference = 0xFB21C004;
constexpr uint32_t kPllMode = 0xFB21B1C0;
constexpr uint32_t kPllL = kPllMode + 4;
constexpr uint32_t kPllM = kPllMode + 8;
constexpr uint32_t kPllN = kPllMode + 12;
constexpr uint32_t kPllUser = kPllMode + 16;
constexpr uint32_t kPllConfig = kPllMode + 20;
constexpr uint32_t kPllStatus = kPllMode + 28;
constexpr uint32_t kCpuCommand = 0xFB21B120;
constexpr uint32_t kCpuConfig = 0xFB21B124;
constexpr uint32_t kLockAttempts = 50;
constexpr uint32_t kLockPolls = 25;
constexpr uint32_t kWaitBoundUs = 1000;

// Spins on the 19.2 MHz counter until us microseconds have passed.
void boot_busywait(uint32_t us) {
  struct Until {
    uint32_t start, ticks;
  } until = {in_dword(kCounter), us * 19200 / 1000};
  (void)hw_wait([](void* p) {
    const Until* u = static_cast<const Until*>(p);
    return in_dword(kCounter) - u->start >= u->ticks;
  }, &until, 1, us + 1);
}

void reference_settle() {
  HW_WAIT_OR_FATAL("ClockKVTBoot", "Clock: reference at 0x%08x busy for %d us", kReference,
                   (in_dword(kReference) & 0x40) == 0, HW_WAIT_POLL_US, kWaitBoundUs);
}

bool pll_lock_attempt() {
  uint32_t mode = in_dword(kPllMode) & 0x38;
  out_dword(kPllMode, mode);
  out_dword(kPllMode, mode | 0x2);
  boot_busywait(5);
  out_dword(kPllMode, mode | 0x6);
  boot_busywait(50);
  boot_progress(28, false);
  for (uint32_t i = 0; i < kLockPolls; ++i) {
    if (in_dword(kPllStatus) & (1u << 16)) {
      boot_progress(29, false);
      out_dword(kPllMode, mode | 0x7);
      boot_progress(30, false);
      out_dword(kCpuConfig, 0x103);  // select 1 (PLL half rate), half-unit divider 4: 240 MHz
      out_dword(kCpuCommand, (in_dword(kCpuCommand) & 0x80000013u) | 1);
      HW_WAIT_OR_FATAL("ClockKVTBoot", "Clock: CPU generator at 0x%08x not updated in %d us", kCpuCommand,
                       (in_dword(kCpuCommand) & 1) == 0, HW_WAIT_POLL_US, kWaitBoundUs);
      return true;
    }
    boot_busywait(10);
  }
  boot_progress(35, false);
  return false;
}

}  // namespace

void clock_boot_init(void) {
  out_dword(kTimerAccess, 0x3F);
  out_dword(kBootClockCtl, (in_dword(kBootClockCtl) & ~(1u << 11 | 7u << 24)) | 0x2);

  bool reference_24mhz = (in_dword(kReference) & 0x6) != 0;
  uint32_t ref = in_dword(kReference) & (0x7Fu << 16 | 0x1FFu);
  ref |= 1u << 5;
  out_dword(kReference, ref);
  ref |= 1u << 4;
  out_dword(kReference, ref);
  ref |= 1u << 3;
  out_dword(kReference, ref);
  reference_settle();
  boot_progress(25, false);
  out_dword(kReference, in_dword(kReference) & ~(1u << 3));
  boot_busywait(600);

  uint32_t config = in_dword(kPllConfig);
  if (config == 0x0400400D || config == 0x0200403D || config == 0x00141200) out_dword(kPllConfig, 0x0300403D);
  out_dword(kPllL, reference_24mhz ? 40 : 50);
  uint32_t mode = in_dword(kPllMode) & 0xF;
  out_dword(kPllMode, reference_24mhz ? mode | 0x10 : mode);
  out_dword(kPllM, 0);
  out_dword(kPllN, 0);
  uint32_t user = in_dword(kPllUser) & 0xCFCF8CF6u;
  out_dword(kPllUser, user);
  user |= 1u;
  out_dword(kPllUser, user);
  user |= 1u << 3;
  out_dword(kPllUser, user);
  user |= 3u << 28;
  out_dword(kPllUser, user);
  out_dword(kPllUser, (user & ~(3u << 8)) | 1u << 8);

  for (uint32_t attempt = 0; attempt < kLockAttempts; ++attempt) {
    if (pll_lock_attempt()) {
      boot_progress(32, false);
      return;
    }
  }
  if (pm_log_resource_state) pm_log_resource_state();
  ERR_FATAL_FILE("ClockKVTBoot", "Failed to enable PLL!", 0, 0, 0);
}
