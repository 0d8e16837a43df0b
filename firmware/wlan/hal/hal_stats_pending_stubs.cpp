// Temporary versions of the neighbours of the statistics and small message families
// (see hal_stats_pending_stubs.h).
#include "hal_stats_pending_stubs.h"

#include <cstring>

#include "hal_internal.h"
#include "hal_disa.h"
#include "hal_context.h"
#include "hal_stats.h"
#include "hal_table.h"
#include "wlan_pal.h"

pending_stats_record pending_stats_calls;






void pending_stats_p2p_trace(const uint8_t* msg, uint32_t len) {
  ++pending_stats_calls.p2p_msgs;
  std::memcpy(pending_stats_calls.p2p_msg, msg, len < 48 ? len : 48);
}
