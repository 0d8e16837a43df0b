// TBTT arithmetic: the next target beacon transmission time on the grid of a
// reference TBTT and an interval, in TU (at or after now) and in microseconds
// (strictly after now); and the power-save trace's event record.
#include <cstdint>

#include "cli_log.h"
#include "pwrsave_engine.h"

namespace {

constexpr uint32_t kLog = 4;
bool g_zero_logged;

// An interval of 0 (a listen interval of 0 reaches here) counts as 1.
uint32_t usable_interval(uint32_t interval) {
  if (interval != 0) return interval;
  if (!g_zero_logged) {
    g_zero_logged = true;
    cliLogPrintf(kLog, 0, "TBTT interval 0 taken as 1");
  }
  return 1;
}

}  // namespace

uint64_t PwrSave_GetNextTbtt(uint64_t ref, uint64_t now, uint32_t intervalTu, uint32_t* remTu) {
  const uint32_t interval = usable_interval(intervalTu);
  const uint64_t d = (ref < now ? now - ref : ref - now) >> 10;
  uint64_t q = d / interval;
  const uint32_t r = static_cast<uint32_t>(d % interval);
  const uint64_t step = uint64_t{interval} * 1024;
  if (ref < now) {
    if (r != 0) {
      ++q;
      if (remTu) *remTu = interval - r;
    }
    return ref + q * step;
  }
  if (r != 0 && remTu) *remTu = r;
  return ref - q * step;
}

uint64_t PwrSave_GetNextTbttAfter(uint64_t ref, uint64_t now, uint32_t intervalUs, uint32_t* remUs) {
  const uint32_t interval = usable_interval(intervalUs);
  uint32_t rem = 0;
  const uint64_t d = ref < now ? now - ref : ref - now;
  int64_t q = static_cast<int64_t>(d / interval);
  const uint32_t r = static_cast<uint32_t>(d % interval);
  if (r != 0) {
    if (ref < now) {
      ++q;
      rem = interval - r + 1;
    } else {
      rem = r;
    }
  } else {
    rem = interval;
    q += ref < now ? 1 : -1;
  }
  if (remUs) *remUs = rem;
  const int64_t offset = q * static_cast<int64_t>(interval);
  return ref < now ? ref + static_cast<uint64_t>(offset) : ref - static_cast<uint64_t>(offset);
}

void PwrSave_TraceEvent(uint8_t code, uint64_t tsf) {
  PwrSaveTraceRecord& r = gPwrSaveGlobalCtx.psTrace[gPwrSaveGlobalCtx.psTraceIndex % PWRSAVE_TRACE_RECORDS];
  r.bytes[PWRSAVE_TRACE_CODE_BYTE] = code;
  r.tsf = tsf;
}
