// Entries that the statistics, filter, power, peer, encrypted-data and indication
// messages call and later work builds (power save, link manager, TX-power manager,
// scan and WMI layers), with their final names and signatures. Each temporary version
// records its call in pending_stats_calls and succeeds unless a test steers it.
#pragma once

#include <cstdint>

struct tHalMacContext;
struct tHalStatsRspHolder;


// The link manager's IBSS peer count of a BSS (its BSS record's station count); the
// stand-in answers the test's count, or the HAL's peers of the BSS.
uint32_t slmCommonGetIbssPeerCount(uint8_t bssIdx);
#include "hal_ps_offload.h"  // power save's RSSI, suspend filters and NoA start

struct pending_stats_controls {
  int32_t ibss_peer_count;  // -1: the HAL's own count
};
extern pending_stats_controls pending_stats_steer;
