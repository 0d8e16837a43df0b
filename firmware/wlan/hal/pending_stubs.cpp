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


// --- Neighbours of the hardware units ----------------------------------------------------

// --- Neighbours of the tables, rate writers, scan answers and add-BSS --------------------
// --- Neighbours of the station and BSS life cycle ----------------------------------------
pending_life_record pending_life_calls;

// --- Callees of the BSS power-save parameters ------------------------------------------------

// --- Callees of the dump commands -----------------------------------------------------------
tHalMemIrqLogRecord gHalMemIrqLog[HAL_MEM_IRQ_LOG_RECORDS];
