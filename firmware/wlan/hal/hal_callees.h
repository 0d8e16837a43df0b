// The HAL's neighbours in the PHY, the link manager, WMI, statistics and register backup.
#pragma once

#include <cstdint>

#include "dalsys.h"
#include "hal_phy.h"  // the PHY (firmware/wlan/phy)
#include "slm_links.h"
#include "wmi_links.h"
#include "hal_llstats.h"
#include "hal_regbckup.h"

// --- Neighbours of the HAL core ------------------------------------------------------------
struct tHalEdcaRecord;
// Link-state and join neighbours.
// Power save and scans (power-save and scan issues).

// Neighbours of the tables, the rate-information writers, the scan answers and the
// add-BSS request (statistics, TX power and rate tables, power save, scans, link manager).


// --- Neighbours of the station and BSS life cycle ----------------------------------------
#include "hal_ra_sta.h"  // rate adaptation's station side
