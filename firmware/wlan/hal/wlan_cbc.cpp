// The cold-boot calibration loop: at start-up it may wait for the host's NV
// image, then runs one start/stop cycle of the HAL through the MTP and may wait
// until that run is done. The PMU spare bits 23-25 choose the waits.
#include "dalsys.h"
#include "selvarn_ctrl.h"
#include "wconn_util.h"
#include "wlan_log.h"
#include "wlan_mtp.h"
#include "wlan_util_io.h"

namespace {

constexpr const char* kLogSource = "wlan_tvz_cbc_wloop";

#define CBC_LOG(level, ...) WLAN_LOG(WLAN_MODULE_HAL, level, __VA_ARGS__)

struct CbcObjs {
  DALSYSEventObj start, cal_done, nv_done;
};
CbcObjs g_objs;

uint32_t spare_bit(uint32_t bit) { return WLAN_Util_RegRead(CBC_PMU_SPARE_REG) >> bit & 1; }

void count_error(DALResult r) {
  if (r != DAL_SUCCESS) ++gCbc.errors;
}

// Posts a request of the calibration run to the MTP's host-message priority.
bool post_request(uint16_t type, uint32_t length) {
  void* mem = nullptr;
  WCONN_Util_CommandBufferMalloc(length, &mem);
  auto* m = static_cast<uint8_t*>(mem);
  for (uint32_t i = 0; i < length; ++i) m[i] = 0;
  m[0] = static_cast<uint8_t>(type);
  m[1] = static_cast<uint8_t>(type >> 8);
  m[4] = static_cast<uint8_t>(length);
  if (WCONN_Util_PostMsg(gWlanMtpCtx.workloop, WLANMTP_PRI_HOST2HAL, mem, length)) return true;
  WCONN_Util_CommandBufferFree(mem);
  return false;
}

uint32_t CBC_RunCalibration(DALSYSEventHandle, void*) {
  CBC_LOG(2, post_request(0, 16) ? "Start Sequence Test Success!!" : "Failed to handle WLAN_HAL_START_REQ");
  CBC_LOG(2, post_request(2, 12) ? "Stop Sequence Test Success!!" : "Failed to handle WLAN_HAL_START_REQ");
  DALResult r = DALSYS_EventCtrl(gWlanMtpCtx.hWLCBCCompleteEvent, DALSYS_EVENT_CTRL_TRIGGER);
  if (r != DAL_SUCCESS) {
    CBC_LOG(2, "Wait on a DALSYS Event failure dal_status = %d", r);
    ++gCbc.errors;
  }
  return 0;
}

}  // namespace

CBC_Record gCbc;
uint32_t gNvDownloadedAtColdBoot;
uint8_t gCbcInternalStart = 1;
uint8_t gCbcInternalStop = 1;

void CBC_Init(void) {
  gCbc.errors = 0;
  gCbc.reserved = 0;
  DALSYSWorkLoopHandle wl = nullptr;
  count_error(DALSYS_RegisterWorkLoopEx("CBC", 5120, 180, 10, &wl, nullptr));
  gCbc.workloop = wl;
  count_error(DALSYS_EventCreate(DALSYS_EVENT_ATTR_WORKLOOP_EVENT, &gCbc.startEvent, &g_objs.start));
  DALResult r = DALSYS_EventCreate(DALSYS_EVENT_ATTR_NORMAL, &gCbc.calDoneEvent, &g_objs.cal_done);
  if (r == DAL_SUCCESS) r = DALSYS_EventCreate(DALSYS_EVENT_ATTR_NORMAL, &gCbc.nvDoneEvent, &g_objs.nv_done);
  if (r != DAL_SUCCESS) {
    CBC_LOG(2, "Error constructing a DALSYS Event object dal_status = %d", r);
    ++gCbc.errors;
  }
  if (wl && gCbc.startEvent)
    count_error(DALSYS_AddEventToWorkLoop(wl, CBC_RunCalibration, nullptr, gCbc.startEvent, nullptr));
  gCbc.clpcMode = spare_bit(24);
  gCbc.nvAtColdBoot = spare_bit(25);
  CBC_LOG(2, "PMU.spare_out[24] = %d", gCbc.clpcMode);
  CBC_LOG(2, "PMU.spare_out[25] = %d", gCbc.nvAtColdBoot);
  CBC_LOG(2, "cbcEventColdBootCalibrations PMU[25]=%d", gCbc.nvAtColdBoot);
  if (gCbc.nvAtColdBoot && gCbc.nvDoneEvent) {
    CBC_LOG(2, "Waiting for NV Download Complete Event");
    r = DALSYS_EventWait(gCbc.nvDoneEvent);
    if (r != DAL_SUCCESS) {
      CBC_LOG(2, "Wait on a DALSYS Event failure dal_status = %d", r);
      gCbc.nvWaitResult = static_cast<uint32_t>(r);
    } else if (!gCbc.nvDownloadDone) {
      CBC_LOG(1, "Calibration Start without NV download complete");
      gCbc.nvWaitResult = 1;
    }
  }
  CBC_LOG(2, "Proceed to trigger calibration Start");
  if (gCbc.startEvent) count_error(DALSYS_EventCtrl(gCbc.startEvent, DALSYS_EVENT_CTRL_TRIGGER));
  gCbc.waitForCal = spare_bit(23);
  CBC_LOG(4, "PMU.spare_out[23] = %d", gCbc.waitForCal);
  if (gCbc.waitForCal && gCbc.calDoneEvent) count_error(DALSYS_EventWait(gCbc.calDoneEvent));
}

void CBC_NvDownloadComplete(void) {
  CBC_LOG(2, "DWNLOAD Complete Notification Received PMU[25]=%d", gCbc.nvAtColdBoot);
  gCbc.nvDownloadDone = 1;
  gNvDownloadedAtColdBoot = 1;
  if (gCbc.nvAtColdBoot && gCbc.nvDoneEvent) {
    DALResult r = DALSYS_EventCtrl(gCbc.nvDoneEvent, DALSYS_EVENT_CTRL_TRIGGER);
    if (r != DAL_SUCCESS) {
      CBC_LOG(2, "DALSYS Event control command failure dal_status = %d", r);
      ++gCbc.errors;
    }
  }
}

void CBC_SignalCalDone(void) {
  if (spare_bit(23) && gCbc.calDoneEvent) count_error(DALSYS_EventCtrl(gCbc.calDoneEvent, DALSYS_EVENT_CTRL_TRIGGER));
}

uint32_t CBC_GetClpcMode(void) {
  CBC_LOG(2, "CLPC Mode in CBC is = %d NV Dowload at ColdBoot %d Calibration without NV : %d", gCbc.clpcMode,
          gCbc.nvAtColdBoot, gCbc.nvWaitResult);
  uint32_t b24 = spare_bit(24), b25 = spare_bit(25);
  CBC_LOG(2, "PMU register addr %x PMU.spare_out[24] = %d", CBC_PMU_SPARE_REG, b24);
  CBC_LOG(2, "PMU.spare_out[25] = %d", b25);
  return b24 ? 3 : 2;
}
