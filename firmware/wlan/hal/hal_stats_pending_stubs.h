// Entries that the statistics, filter, power, peer, encrypted-data and indication
// messages call and later work builds (power save, link manager, TX-power manager,
// scan and WMI layers), with their final names and signatures. Each temporary version
// records its call in pending_stats_calls and succeeds unless a test steers it.
#pragma once

#include <cstdint>

struct tHalMacContext;
struct tHalStatsRspHolder;


// The P2P messages the HAL hands the link manager, kept for the HAL's tests until
// they read the link manager's own P2P state.
void pending_stats_p2p_trace(const uint8_t* msg, uint32_t len);
#include "hal_ps_offload.h"  // power save's RSSI, suspend filters and NoA start

struct pending_stats_record {
  uint32_t p2p_msgs;
  uint8_t p2p_msg[48];
};
extern pending_stats_record pending_stats_calls;
