// The "cpu_vdd" LPR's set-up: the low-power image's mode record, and the sleep
// latency the low-power image leaves for this image's wake-up.
#include "chip_io.h"
#include "sleep_internal.h"
#include "sleep_modes.h"
#include "ubsp.h"

namespace {
constexpr uint32_t kBootStatus = 0xFB21C004;
constexpr uint32_t kWakeLatencyReg = 0xFB21C124;
uint32_t g_mode_record;
}  // namespace

uint32_t sleep_cpu_vdd_mode_record(void) { return g_mode_record; }

void cpu_vdd_lpr_init(void) {
  g_mode_record = ubsp_cmem_alloc(2, UBSP_CMEM_ID_MODE);
  if (g_mode_record) out_byte(g_mode_record, 0);  // `exited`
  const uint32_t latency = (in_dword(kBootStatus) & 0x6) ? 0x5A00 : 0xC0;
  out_dword(kWakeLatencyReg, latency);
  const uint32_t record = ubsp_cmem_alloc(4, UBSP_CMEM_ID_SLEEP_LATENCY);
  if (record) out_dword(record, latency + 0xF00);
}
