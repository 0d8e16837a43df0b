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
pending_stats_controls pending_stats_steer = {-1};





uint32_t slmCommonGetIbssPeerCount(uint8_t bssIdx) {
  if (pending_stats_steer.ibss_peer_count >= 0) return static_cast<uint32_t>(pending_stats_steer.ibss_peer_count);
  tHalMacContext* pMac = halGetMacContext();
  uint32_t n = 0;
  for (uint8_t s = 0; s < HAL_NUM_STA; ++s) {
    uint8_t type = 255, bss = 0;
    if (halTable_GetStaType(pMac, s, &type) == 0 && type == 1 && halTable_GetBssIndexForSta(pMac, &bss, s) == 0 &&
        bss == bssIdx)
      ++n;
  }
  return n;
}

void pending_stats_p2p_trace(const uint8_t* msg, uint32_t len) {
  ++pending_stats_calls.p2p_msgs;
  std::memcpy(pending_stats_calls.p2p_msg, msg, len < 48 ? len : 48);
}
