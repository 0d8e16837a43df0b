// Temporary versions of the link manager's later callees (see slm_pending_stubs.h).
#include "hal_ra_tables.h"
#include "hal_internal.h"
#include "chip_io.h"
#include "hal_ps.h"
#include "pwrsave_ctx.h"
#include "pwrsave_dma.h"
#include "pwrsave_links.h"
#include "pwrsave_lock.h"
#include "slm_pending_stubs.h"
#include "wlan_log.h"

#include "hal_clock.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "slm_common.h"
#include "slm_rx_route.h"
#include "slm_tx.h"
#include "wlan_util_io.h"

#include <cstring>

SlmPendingRecord slm_pending_calls;
SlmPendingSteer slm_pending_steer;

namespace {
void record(const char* name, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0) {
  SlmPendingCall& c = slm_pending_calls.calls[slm_pending_calls.count++ % SLM_PENDING_KEPT];
  c = {name, {a0, a1, a2, a3}};
}
}  // namespace

// Calls of built entries that the start-up and life-cycle tests count beside the
// stand-ins (the SoftAP's init, de-init, protection mask and pre-beacon timer).
void slm_pending_trace(const char* name, uint32_t a0, uint32_t a1) { record(name, a0, a1); }

// The ring keeps the last SLM_PENDING_KEPT calls.
uint32_t slm_pending_count(const char* name, uint32_t from) {
  const uint32_t count = slm_pending_calls.count;
  const uint32_t oldest = count > SLM_PENDING_KEPT ? count - SLM_PENDING_KEPT : 0;
  uint32_t n = 0;
  for (uint32_t i = from > oldest ? from : oldest; i < count; ++i)
    n += std::strcmp(slm_pending_calls.calls[i % SLM_PENDING_KEPT].name, name) == 0;
  return n;
}
const SlmPendingCall* slm_pending_last(const char* name) {
  const uint32_t count = slm_pending_calls.count;
  const uint32_t oldest = count > SLM_PENDING_KEPT ? count - SLM_PENDING_KEPT : 0;
  for (uint32_t i = count; i-- > oldest;) {
    const SlmPendingCall& c = slm_pending_calls.calls[i % SLM_PENDING_KEPT];
    if (std::strcmp(c.name, name) == 0) return &c;
  }
  return nullptr;
}
