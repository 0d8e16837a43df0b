// The platform's LE advertising services for the link manager (sys_le_adv.h).
#include "sys_le_adv.h"

#include <cstring>

#include "bt_buf.h"
#include "bt_core.h"
#include "llm_conndb.h"
#include "slc_dispatcher.h"

SYS_LeBackgroundScanRecord SYS_leBackgroundScan = {0, 0, 0, 0, 0xFFFFFFFFu};

// --- Job fills -------------------------------------------------------------------------

void SLC_FillLeScanJob(SLC_DispatchJob* job, uint32_t clock, SLC_LeScanRecord* r) {
  if (!job || !r) return;
  r->used = 0;
  r->window_start = clock;
  r->length = r->maximum = r->window;
  // The record owns its window job: the frame engine's scan and initiating
  // windows (kinds 54-57) run only the job their record holds.
  r->window_job = job;
  r->running = 1;
  job->instant = r->next_anchor;
  job->kind = r->mode == 2 ? 55 : 54;
  job->duration = static_cast<uint16_t>(r->mode == 2 ? 4 : 2 * (r->window + 1) + (r->window & 1 ? 2 : 0));
  job->priority = 4;
}

void SLC_FillLeAdvJob(SLC_DispatchJob* job, uint32_t clock, SYS_DB_AdvSet* set, uint8_t index) {
  if (!job || !set) return;
  job->kind = set->adv_type == 1 || set->adv_type == 4 ? 53 : 44;
  job->kind_byte = index;
  job->duration = 4;
  job->priority = 4;
  set->job = job;
  set->active = 1;
  // The anchor holds the first event; planning keeps it when it lies after the
  // clock and adds the random delay.
  SLC_LePlanAdvEvent(job, clock);
}

void SLC_AbortLeRxWindow(SLC_DispatchJob* job) {
  // Only scan windows are aborted; the window ends at the next frame boundary
  // once the stop job has taken the record off the air.
  if (!job || job->kind < 54 || job->kind > 57) return;
  SLC_leScan[job->kind == 55 || job->kind == 57 ? 1 : 0].stop_early = 1;
}

// --- Advertising data ---------------------------------------------------------------------

const uint8_t* SYS_AdFindType(uint8_t type, const uint8_t* data, uint32_t length) {
  if (!data) return nullptr;
  uint32_t o = 0;
  while (o + 1 < length) {
    const uint32_t n = data[o];
    if (n == 0) {
      ++o;
      continue;
    }
    if (o + 1 + n > length) return nullptr;
    if (data[o + 1] == type) return data + o;
    o += 1 + n;
  }
  return nullptr;
}

uint8_t SYS_AdvIsScanRsp(const uint8_t* p) { return p && p[4] == 4 ? 1 : 0; }
uint8_t SYS_AdvIsScannable(const uint8_t* p) { return p && (p[4] == 0 || p[4] == 2) ? 1 : 0; }
uint8_t SYS_AdvSameAddress(uint8_t ta, uint8_t tb, const uint8_t* a, const uint8_t* b) {
  return ta == tb && std::memcmp(a, b, 6) == 0 ? 1 : 0;
}

// --- Filter-list storage ------------------------------------------------------------------------

uint8_t SYS_FilterListAllocStorage(SYS_FilterList* list, uint32_t extra) {
  uint32_t size = 0;
  uint8_t* buf = LLM_connDbAllocDataBuffer(&size);
  if (!buf) return 0;
  BT_BufLock();
  list->buffer = buf;
  const uint32_t capacity = size / (8 + extra);
  list->capacity = static_cast<uint8_t>(capacity > 254 ? 254 : capacity);
  list->count = 0;
  BT_BufUnlock();
  return 1;
}
