// The platform's LE advertising services the link manager's report path and
// LE jobs use: the scheduler's fills of the LE scan and advertising jobs, the
// advertising-data walk, the packet-type helpers, the background-scan record, and the storage of a filter list taken from
// the general pools. The stores the LE vendor commands fill are sys_le_store.h.
#pragma once

#include <cstdint>

#include "bt_core.h"
#include "pfal_lc_le.h"
#include "slc_le.h"
#include "sys_db.h"
#include "sys_le_store.h"

// --- Job fills -------------------------------------------------------------------------
// An LE scan window job from the record (kinds 54/55 by mode, priority 4), its
// first window at the record's next anchor; the record runs.
void SLC_FillLeScanJob(SLC_DispatchJob* job, uint32_t clock, SLC_LeScanRecord* record);
// An advertising job of the set (44, or 53 for the directed types), its first
// event planned from the set's anchor; the job's kind byte is the set index.
void SLC_FillLeAdvJob(SLC_DispatchJob* job, uint32_t clock, SYS_DB_AdvSet* set, uint8_t index);
// A scan window in progress is left at its next frame boundary.
void SLC_AbortLeRxWindow(SLC_DispatchJob* job);

// --- Advertising data ---------------------------------------------------------------------
// The first AD structure {length, type, data} of `type` wholly inside the `length`
// bytes of `data`; null when none (a structure running past the end ends the walk).
const uint8_t* SYS_AdFindType(uint8_t type, const uint8_t* data, uint32_t length);
// Packets in the link manager's layout (event type at byte 4).
uint8_t SYS_AdvIsScanRsp(const uint8_t* packet);
uint8_t SYS_AdvIsScannable(const uint8_t* packet);
uint8_t SYS_AdvSameAddress(uint8_t type_a, uint8_t type_b, const uint8_t* a, const uint8_t* b);

// --- Background scan ---------------------------------------------------------------------------
// The link manager's record of the batch scan it runs in the background.
struct SYS_LeBackgroundScanRecord {
  uint8_t state;  // 0 off, 1 running alone, 2 suspended while the host scans
  uint8_t modes;  // bit 0 truncated results, bit 1 full results
  uint32_t interval;  // slots
  uint32_t counter;
  uint32_t interval_end;  // native clock, all ones when none yet
};
extern SYS_LeBackgroundScanRecord SYS_leBackgroundScan;

// --- Filter-list storage ------------------------------------------------------------------------
// The largest free general buffer as the list's storage: capacity = size / (8 + extra).
uint8_t SYS_FilterListAllocStorage(SYS_FilterList* list, uint32_t extra);
