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
