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
// Module-table rows built by later issues (their stages record and answer the steered
// status): 26 the adaptive threshold;
// 8, 9, 15-18 the hardware units; 20 power save.
uint32_t halPS_Stop(tHalMacContext* pMac, void* parameter);
// PHY neighbours that no PHY part builds yet.
void halPhy_ChainPowerCtrlWrite(tHalMacContext* pMac, uint32_t value);
uint32_t halPhy_GetAntennaConfig(tHalMacContext* pMac);
void halPhy_GetThresholdLists(tHalMacContext* pMac, uint32_t* ten, uint32_t* six);
// Link-state and join neighbours.
// Power save and scans (power-save and scan issues).
void halPS_FwStarted(tHalMacContext* pMac);

// Neighbours of the tables, the rate-information writers, the scan answers and the
// add-BSS request (statistics, TX power and rate tables, power save, scans, link manager).

// What the HAL core's neighbours saw, and how tests steer them.
constexpr uint32_t PENDING_SLM_KEPT = 16;
struct pending_slm_msg {
  uint16_t id;
  uint16_t length;
  uint8_t body[164];
};
struct pending_hal_record {
  uint32_t module_calls[27][4];
  uint32_t slm_kept;
  pending_slm_msg slm[PENDING_SLM_KEPT];
};
extern pending_hal_record pending_hal_calls;
struct pending_hal_controls {
  uint32_t module_status[27][4];
};
extern pending_hal_controls pending_hal_steer;
extern const pending_hal_controls pending_hal_steer_defaults;
// The HAL's tests read the HAL-to-SLM messages it sent (halSendSlmMsg keeps the
// first bytes of each in pending_hal_calls.slm before the link manager takes it).
void pending_slm_trace(const void* msg, uint32_t len);

// --- Neighbours of the station and BSS life cycle ----------------------------------------
#include "hal_ra_sta.h"  // rate adaptation's station side

struct pending_life_record {
  uint32_t bcast_queue_cfgs, pm_updates;
};
extern pending_life_record pending_life_calls;

// --- Callees of the dump commands (TDLS, software queues, IBSS, OBSS and extended-scan
// tests, antenna selection, power-save settings, adaptive threshold, SAR, RF tuning,
// WAPI test, TPE PER print, MCC policy maker, low-power log, dynamic offload): each
// records its name and arguments in `pending_dump_calls` and succeeds.
struct pending_dump_record {
  uint32_t count;      // calls of every entry below
  const char* last;    // the last entry called
  uint32_t args[4];    // its arguments
};
extern pending_dump_record pending_dump_calls;
void ObssScan_TestConfig(uint8_t bssIdx, uint8_t a3, uint8_t value);
// Takes over the request buffer (frees it).
void WLANSRM_ExtScan_StartReqTest(void* request, uint32_t length);
void WLANSRM_ExtScan_ResultIndTest(void);
void hal_TpeDumpPER(tHalMacContext* pMac, uint8_t staIdx, const uint8_t* stats);
void mcc_PolicyMakerInjectChannelSwitch(uint8_t slotIdx, uint32_t a2);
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
