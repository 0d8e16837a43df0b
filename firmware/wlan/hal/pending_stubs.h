// Entries of WLAN components that are not built yet, with their final names and
// signatures; each temporary version records its calls (pending_wlan_calls) and
// succeeds unless a test asks otherwise.
#pragma once

#include <cstdint>

#include "dalsys.h"
#include "hal_phy.h"  // the PHY (firmware/wlan/phy)
#include "slm_links.h"
#include "wmi_links.h"
#include "hal_llstats.h"
#include "hal_regbckup.h"

struct tHalMacContext;
// The bring-up check's channel-1 register set (pending_stubs.cpp says why it tunes nothing).
uint32_t halPhy_SetChannelRegs(tHalMacContext* pMac, uint32_t channel);
// What the stand-ins saw, and how tests steer them.
constexpr int PENDING_WLAN_MSGS = 64;
struct pending_wlan_msg {
  uint32_t word0;   // the message's first word (its type in the low 16 bits)
  uint32_t length;  // as received
};
struct pending_wlan_counts {
  uint32_t chip_checks, hal_opens, hal_closes, wmi_deinits;
  // WMI messages the stand-ins took (and freed), in order.
  uint32_t wmi_count;
  pending_wlan_msg wmi[PENDING_WLAN_MSGS];
};
extern pending_wlan_counts pending_wlan_calls;

struct pending_wlan_controls {
  uint32_t wmi_hal_rsp_off;   // 1: WLANWMI_ShouldSendHalRsp answers 0
};
extern pending_wlan_controls pending_wlan_steer;

// --- Neighbours of the HAL core ------------------------------------------------------------
struct tHalEdcaRecord;
// Link-state and join neighbours.
// Power save and scans (power-save and scan issues).

// Neighbours of the tables, the rate-information writers, the scan answers and the
// add-BSS request (statistics, TX power and rate tables, power save, scans, link manager).


// --- Neighbours of the station and BSS life cycle ----------------------------------------
#include "hal_ra_sta.h"  // rate adaptation's station side

struct pending_life_record {
  uint32_t bcast_queue_cfgs, pm_updates;
};
extern pending_life_record pending_life_calls;

// The firmware's memory/IRQ log buffer (its writers belong to the low-power image's
// issue): 256 records of {a byte, two words, a 64-bit time stamp}.
constexpr uint32_t HAL_MEM_IRQ_LOG_RECORDS = 256;
struct tHalMemIrqLogRecord {
  uint8_t kind;
  uint32_t word0, word1;
  uint64_t time;
};
static_assert(sizeof(tHalMemIrqLogRecord) == 24, "memory/IRQ log records are 24 bytes");
extern tHalMemIrqLogRecord gHalMemIrqLog[HAL_MEM_IRQ_LOG_RECORDS];
