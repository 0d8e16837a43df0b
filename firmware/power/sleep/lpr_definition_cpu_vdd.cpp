// The "cpu_vdd" LPR's set-up: the low-power image's mode record, and the sleep
// latency the low-power image leaves for this image's wake-up.
#include "boot.h"
#include "chip_io.h"
#include "dog.h"
#include "rpmclient.h"
#include "sleep_internal.h"
#include "sleep_modes.h"
#include "timer.h"
#include "ubsp.h"

namespace {
constexpr uint32_t kBootStatus = 0xFB21C004;
constexpr uint32_t kWakeLatencyReg = 0xFB21C124;
uint32_t g_mode_record;
}  // namespace

uint32_t sleep_cpu_vdd_mode_record(void) { return g_mode_record; }

// Both shared blocks may be refused: g_mode_record then stays 0, which makes cpu_vdd_exit skip its
// check of the image, and the latency is still set in the register.
void cpu_vdd_lpr_init(void) {
  g_mode_record = ubsp_cmem_alloc(2, UBSP_CMEM_ID_MODE);
  if (g_mode_record) out_byte(g_mode_record, 0);  // `exited`
  // Bit 1 or 2 of the boot status picks the longer latency. The record carries 0xF00 more than the
  // register: 0x5A00 gives 0x6900, 0xC0 gives 0xFC0.
  const uint32_t latency = (in_dword(kBootStatus) & 0x6) ? 0x5A00 : 0xC0;
  out_dword(kWakeLatencyReg, latency);
  const uint32_t record = ubsp_cmem_alloc(4, UBSP_CMEM_ID_SLEEP_LATENCY);
  if (record) out_dword(record, latency + 0xF00);
}

namespace {

constexpr const char* kFile = "lpr_definition_cpu_vdd";
constexpr uint32_t kSpmControl = 0xFB219030;
constexpr uint32_t kCollapseReg = 0xFB21C128;
constexpr uint32_t kRpmWakeTime = 0xFC429FD0;
constexpr uint32_t kRpmSleepRecord = 0xFC429F50;

struct CpuVdd {
  uint32_t entries;
  uint32_t assisted_entries;
  uint32_t ubsp_exits;
  uint8_t ubsp_ran;
};
CpuVdd g_vdd;

// The deadline must lie strictly after the current time; an equal one is fatal too. With
// assistance the deadline is left as two 32-bit words, low word first, otherwise it is set through
// sleep_target_set_wakeup. Both ways must be ready before sleep_power_collapse.
void Enter(uint64_t deadline, bool assisted) {
  const uint64_t start = sleep_now();
  if (deadline <= start) SLEEP_FATAL(kFile, "Sleep deadline already passed", static_cast<uint32_t>(deadline), static_cast<uint32_t>(start), 0);
  ++g_vdd.entries;
  if (assisted) ++g_vdd.assisted_entries;
  out_dword_masked(kSpmControl, 0x1, 0x1);
  out_dword(kCollapseReg, 2);
  if (assisted) {
    HAL_spm_SetLowPowerMode(0, 3, 0);
    out_dword(kRpmWakeTime, static_cast<uint32_t>(deadline));
    out_dword(kRpmWakeTime + 4, static_cast<uint32_t>(deadline >> 32));
  } else {
    HAL_spm_SetLowPowerMode(0, 3, 1);
    sleep_target_set_wakeup(deadline);
  }
  // The watchdog pauses, and the kernel timers hold their match until the first
  // timer that may not be deferred.
  dog_set_sleep_state(1);
  timer_defer_match_interrupt();
  sleep_stats_set_word(1, 0);
  const uint64_t before = sleep_now();
  sleep_stats_set_time(1, before);
  sleep_stats_set_duration(0, sleep_narrow32(before - start));
  uint32_t index = 0;
  boot_cmem_check(&index);
  const bool collapsed = sleep_power_collapse();
  const uint64_t now = sleep_now();
  sleep_stats_set_time(2, now);
  // The RPM's record is read only after an assisted collapse that succeeded. In the other cases
  // the wake-up is worked out here from the clock.
  if (assisted && collapsed) {
    const uint64_t wake = in_dword(kRpmSleepRecord + 0x20) | uint64_t{in_dword(kRpmSleepRecord + 0x24)} << 32;
    sleep_stats_set_time(0, wake);
    sleep_stats_set_word(0, in_dword(kRpmSleepRecord + 0x28) & 0xFFFF);
    return;
  }
  if (assisted) sleep_log_printf(SLEEP_LOG_INFO, 0, "RPM assisted PC not successful");
  // The earlier of deadline and now is stored as the wake-up time. With deadline 1000 and now 1200
  // the word is 3 and the time 1000; with now 900 they are 4 and 900.
  sleep_stats_set_word(0, deadline < now ? 3 : 4);
  sleep_stats_set_time(0, deadline < now ? deadline : now);
}

}  // namespace

void cpu_vdd_enter_headswitched(uint64_t deadline) { Enter(deadline, false); }
void cpu_vdd_enter_handshake(uint64_t deadline) { Enter(deadline, true); }

void cpu_vdd_exit(void) {
  const uint64_t start = sleep_now();
  out_dword_masked(kSpmControl, 0x1, 0x0);
  // A non-zero byte means the low-power image ran during this sleep. It is cleared here so that
  // the next exit does not count the same stay again.
  if (g_mode_record && in_byte(g_mode_record)) {
    ++g_vdd.ubsp_exits;
    g_vdd.ubsp_ran = 1;
    out_byte(g_mode_record, 0);
    sleep_log_printf(SLEEP_LOG_INFO, 0, "Handling RPM Acks cleared in uBSP context");
    // The image took the acknowledgements off the channel: the messages they
    // answered are done.
    rpm_retire_all();
    uint32_t index = 0;
    boot_cmem_check(&index);
  }
  dog_set_sleep_state(0);
  timer_undefer_match_interrupt();
  sleep_stats_set_duration(2, sleep_narrow32(sleep_now() - start));
}

// Reading clears the mark, so a stay is reported once, however many exits came before the call.
uint32_t sleep_cpu_vdd_take_ubsp_ran(void) {
  const uint32_t ran = g_vdd.ubsp_ran;
  g_vdd.ubsp_ran = 0;
  return ran;
}
