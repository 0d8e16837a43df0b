// LTE time-division grants: the interval handler of type 11 grants WLAN up to
// the next LTE subframe boundary from the subframe table.
#include "cxm_interval.h"
#include "cxm_lte.h"
#include "cxm_state.h"

namespace {
constexpr const char* kLogSource = "cxm_lte_grant";

// Ticks from now to t on the 22-bit timeline; false when t is not ahead (a
// difference of 2^21 or more is behind, so a time just past the wrap is ahead).
bool ahead_of(uint32_t t, uint32_t now, uint32_t* ticks) {
  uint32_t d = (t - now) & CXM_LTE_TIME_MASK;
  *ticks = d;
  return d < (CXM_LTE_TIME_MASK + 1) / 2;
}
uint32_t to_us(uint32_t ticks) { return static_cast<uint32_t>(ticks / 19.2); }
}  // namespace

void CxM_INTERVAL_lte_wlan_grant_hlr(uint32_t subframe) {
  const auto& T = CxM_Lte.sf;
  uint32_t i = subframe < 10 ? subframe : 9;
  uint32_t n = subframe >= 9 ? 0 : subframe + 1;
  uint32_t nominal = 0, max = 0, ticks = 0;
  cxm_lock(CxM_State.intervalMutex);
  uint32_t now = CxM_CLOCK_GetLive() & CXM_LTE_TIME_MASK;
  if (T[n].start && T[n].victim) {
    if (ahead_of(T[n].start, now, &ticks)) {
      max = to_us(ticks);
      nominal = ahead_of(T[i].start, now, &ticks) ? to_us(ticks) : 0;
      CXM_LOG(CXM_ERR, "Double Grant WLAN - %u us", max);
    }
  } else if (ahead_of(T[i].start, now, &ticks)) {
    nominal = max = to_us(ticks);
    CXM_LOG(CXM_ERR, "Single Grant WLAN - %u us", max);
  }
  cxm_unlock(CxM_State.intervalMutex);
  if (max) {
    (void)CxM_CP_WlanStartInterval(nominal, max, 0, 0);
    CXM_LOG(CXM_ERR, "LTE - Wlan interval granted, nomLen=%u,maxLen=%u", nominal, max);
  } else {
    CXM_LOG(CXM_ERR, "LTE Coex Timer - Sanity Check Failed, nomLen=%u,maxLen=%u", nominal, max);
  }
}
