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


// --- Power save ------------------------------------------------------------------------------

// --- Neighbours of the HAL core ------------------------------------------------------------
// The bring-up check's channel-1 register set. The PHY's channel set (phySetChannel) is
// what it should run, but that switches the bandwidth clock at bring-up, and the chip
// model then moves the clocks the Bluetooth controller and the clock-regime suite
// measure; until that is sorted out the check tunes nothing.
uint32_t halPhy_SetChannelRegs(tHalMacContext*, uint32_t) { return 0; }


// --- Neighbours of the hardware units ----------------------------------------------------

// --- Neighbours of the tables, rate writers, scan answers and add-BSS --------------------
// --- Neighbours of the station and BSS life cycle ----------------------------------------
pending_life_record pending_life_calls;

// --- Callees of the BSS power-save parameters ------------------------------------------------

// --- Callees of the dump commands -----------------------------------------------------------
tHalMemIrqLogRecord gHalMemIrqLog[HAL_MEM_IRQ_LOG_RECORDS];
