// Temporary versions of WLAN components that are not built yet (see pending_stubs.h).
#include "pending_stubs.h"

#include <cstring>

#include "wconn_util.h"
#include "hal_bmu.h"
#include "hal_bmu_poll.h"
#include "hal_rpe.h"
#include "hal_wmm.h"
#include "hal_intr_regs.h"
#include "wlan_mtp.h"
#include "wlan_util_io.h"
#include "hal_context.h"
#include "rf_channel.h"
#include "hal_msg.h"
#include "wlan_bal.h"
#include "wlan_log.h"
#include "wlan_pal.h"
#include "hal_internal.h"
#include "hal_life_layouts.h"

pending_wlan_counts pending_wlan_calls;
pending_wlan_controls pending_wlan_steer = {0};

// --- Trace of the HAL-to-SLM messages for the HAL's tests -------------------------------
void pending_slm_trace(const void* msg, uint32_t len) {
  if (!msg || len < 4) return;
  const uint8_t* m = static_cast<const uint8_t*>(msg);
  uint32_t k = pending_hal_calls.slm_kept++;
  if (k >= PENDING_SLM_KEPT) return;
  pending_slm_msg& r = pending_hal_calls.slm[k];
  r.id = static_cast<uint16_t>(m[0] | m[1] << 8);
  r.length = static_cast<uint16_t>(len);
  std::memcpy(r.body, m, len < sizeof r.body ? len : sizeof r.body);
}

// --- Power save ------------------------------------------------------------------------------

// --- Neighbours of the HAL core ------------------------------------------------------------
pending_hal_record pending_hal_calls;
const pending_hal_controls pending_hal_steer_defaults = {{}};
pending_hal_controls pending_hal_steer = pending_hal_steer_defaults;

#define PENDING_MODULE_STAGE(fn, row, stage)                  \
  uint32_t fn(tHalMacContext*, void*) {                       \
    ++pending_hal_calls.module_calls[row][stage];             \
    return pending_hal_steer.module_status[row][stage];       \
  }
PENDING_MODULE_STAGE(halPS_Stop, 20, 2)
#undef PENDING_MODULE_STAGE

void halPhy_ChainPowerCtrlWrite(tHalMacContext*, uint32_t) {}
uint32_t halPhy_GetAntennaConfig(tHalMacContext*) { return 0; }
void halPhy_GetThresholdLists(tHalMacContext*, uint32_t* ten, uint32_t* six) {
  for (int i = 0; i < 10; ++i) ten[i] = 0;
  for (int i = 0; i < 6; ++i) six[i] = 0;
}
void halPS_FwStarted(tHalMacContext*) {}

// --- Neighbours of the hardware units ----------------------------------------------------

// --- Neighbours of the tables, rate writers, scan answers and add-BSS --------------------
// --- Neighbours of the station and BSS life cycle ----------------------------------------
pending_life_record pending_life_calls;

// --- Callees of the BSS power-save parameters ------------------------------------------------

// --- Callees of the dump commands -----------------------------------------------------------
pending_dump_record pending_dump_calls;
namespace {
uint32_t dump_callee(const char* name, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0, uint32_t a4 = 0) {
  pending_dump_record& r = pending_dump_calls;
  ++r.count;
  r.last = name;
  r.args[0] = a1, r.args[1] = a2, r.args[2] = a3, r.args[3] = a4;
  return 0;
}
}  // namespace
void ObssScan_TestConfig(uint8_t b, uint8_t a3, uint8_t v) { dump_callee(__func__, b, a3, v); }
void WLANSRM_ExtScan_StartReqTest(void* request, uint32_t length) {
  dump_callee(__func__, length);
  palFreeCommandBuff(request);
}
void WLANSRM_ExtScan_ResultIndTest(void) { dump_callee(__func__); }
void hal_TpeDumpPER(tHalMacContext*, uint8_t s, const uint8_t*) { dump_callee(__func__, s); }
void mcc_PolicyMakerInjectChannelSwitch(uint8_t slot, uint32_t a2) { dump_callee(__func__, slot, a2); }
tHalMemIrqLogRecord gHalMemIrqLog[HAL_MEM_IRQ_LOG_RECORDS];
