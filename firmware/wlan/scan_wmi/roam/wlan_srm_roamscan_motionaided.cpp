// The motion-aided roam scan's context: its two timers exist and the host's motion
// start and stop messages are recorded, but the mode is never enabled, so nothing
// else follows from them.
#include <cstring>

#include "wlan_log.h"
#include "wlan_pal.h"
#include "wlan_srm_roamscan.h"

namespace {
constexpr char kLogSource[] = "wlan_srm_roamscan_motionaided";
#define ROAM_LOG(level, ...) WLAN_LOG(WLAN_MODULE_SRM, (level), __VA_ARGS__)

tRoamMawcCtx g_mawc;

void periodic_scan_timeout(void*, palTimer*) { ROAM_LOG(3, "MAWC:periodicScanTimer expired (disabled)"); }
void stationary_state_timeout(void*, palTimer*) { ROAM_LOG(3, "MAWC:stationaryStateTimer expired (disabled)"); }
}  // namespace

void WLANSRM_ROAM_MawcInit(void) {
  std::memset(&g_mawc, 0, sizeof g_mawc);
  gRoamScan.mawc = &g_mawc;
  if (palTimerAlloc(&g_mawc.periodicScanTimer, 0, periodic_scan_timeout, &g_mawc) != PAL_STATUS_SUCCESS)
    ROAM_LOG(1, "MAWC:periodicScanTimer alloc fail");
  if (palTimerAlloc(&g_mawc.stationaryStateTimer, 0, stationary_state_timeout, &g_mawc) != PAL_STATUS_SUCCESS)
    ROAM_LOG(1, "MAWC:stationaryStateTimer alloc fail");
}

void WLANSRM_ROAM_MawcDeInit(void) {
  if (g_mawc.periodicScanTimer) (void)palTimerFree(g_mawc.periodicScanTimer);
  if (g_mawc.stationaryStateTimer) (void)palTimerFree(g_mawc.stationaryStateTimer);
  std::memset(&g_mawc, 0, sizeof g_mawc);
}

void WLANSRM_ROAM_MotionEvent(uint32_t msgType) {
  if (msgType == ROAM_MSG_MOTION_START) {
    ROAM_LOG(2, "Received motion start event");
    g_mawc.moving = 1;
  } else {
    ROAM_LOG(2, "Received motion stop event");
    g_mawc.moving = 0;
  }
}
