// The modes that speak to the resource-power processor: "cxo.shutdown" posts the
// crystal oscillator's vote in the sleep set, "rpm.sync" sends the sleep and
// next-active sets on entry and waits for their acknowledgement on exit.
#include "rpmclient.h"
#include "sleep_internal.h"
#include "sleep_modes.h"
#include "smd.h"

namespace {

constexpr const char* kFile = "lpr_definition_rpm";
constexpr uint32_t kClk0 = 0x306B6C63;  // "clk0"
constexpr uint32_t kEnab = 0x62616E45;  // "Enab"
constexpr uint32_t kRpmHost = 6;

kvp* g_cxo_request;
uint32_t g_sleep_id;
uint32_t g_next_id;

}  // namespace

void cxo_lpr_init(void) {
  if (!g_cxo_request) g_cxo_request = kvp_create(12);
  const uint32_t off = 0;
  kvp_clear(g_cxo_request);
  kvp_put(g_cxo_request, kEnab, sizeof off, &off);
}

void cxo_shutdown_enter(uint64_t) {
  if (g_cxo_request) rpm_post_request(RPM_SLEEP_SET, kClk0, 0, g_cxo_request);
}

void cxo_shutdown_exit(void) {}

void rpm_sync_enter(uint64_t deadline) {
  g_sleep_id = rpm_force_sync(RPM_SLEEP_SET);
  g_next_id = rpm_force_sync(RPM_NEXT_ACTIVE_SET);
  sleep_log_printf(SLEEP_LOG_INFO, 2, " Sleep set sent (wakeup time requested: 0x%llx)", SLEEP_U64(deadline));
  if ((g_sleep_id || g_next_id) && smd_host_intr_disable(kRpmHost) != 0)
    SLEEP_FATAL(kFile, "Could not disable the resource-power processor's port interrupt", 0, 0, 0);
}

void rpm_sync_exit(void) {
  const uint32_t first = g_sleep_id ? g_sleep_id : g_next_id;
  if (first) rpm_churn_queue(first);
  if ((g_sleep_id || g_next_id) && smd_host_intr_enable(kRpmHost) != 0)
    SLEEP_FATAL(kFile, "Could not enable the resource-power processor's port interrupt", 0, 0, 0);
  g_sleep_id = g_next_id = 0;
}
