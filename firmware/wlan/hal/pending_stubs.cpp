// Temporary versions of WLAN components that are not built yet (see pending_stubs.h).
#include "pending_stubs.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "smd.h"
#include "wconn_util.h"
#include "wlan_bal.h"
#include "wlan_log.h"

pending_wlan_counts pending_wlan_calls;
pending_wlan_controls pending_wlan_steer = {SLM_READY_AT_ONCE, 1, nullptr};

namespace {
smdl_handle_type g_selvarn_port;
void selvarn_cb(smdl_handle_type, smdl_event_type, void*) {}
}  // namespace

bool pending_wlan_logged(const char* text) {
  uint32_t n = pending_wlan_calls.log_count < PENDING_WLAN_LOG_LINES ? pending_wlan_calls.log_count
                                                                     : PENDING_WLAN_LOG_LINES;
  for (uint32_t i = 0; i < n; ++i)
    if (std::strstr(pending_wlan_calls.log[i], text)) return true;
  return false;
}

// --- WLAN logger: keeps the formatted line --------------------------------------------
void WLAN_Log(const char*, uint32_t, uint32_t, uint32_t, const char* format, ...) {
  char* line = pending_wlan_calls.log[pending_wlan_calls.log_count % PENDING_WLAN_LOG_LINES];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(line, PENDING_WLAN_LOG_TEXT, format, ap);
  va_end(ap);
  ++pending_wlan_calls.log_count;
}

// --- HAL core ---------------------------------------------------------------------------
uint16_t halChipPowerOnCheck(void) { return ++pending_wlan_calls.chip_checks, 0; }

int halOpen(void) {
  ++pending_wlan_calls.hal_opens;
  WLANBAL_HalCbacks cb = {nullptr, WLANHAL_BalRxMsgCback, nullptr, WLANHAL_BalTxErrCback};
  return WLANBAL_RegisterHalCbacks(&cb) == 0 ? 0 : 5;
}
int halClose(void) { return ++pending_wlan_calls.hal_closes, 0; }

int WLANHAL_BalRxMsgCback(void*, uint32_t, void* data, uint32_t length) {
  uint32_t i = pending_wlan_calls.hal_rx_count++;
  if (i < PENDING_WLAN_MSGS) {
    uint32_t w = 0;
    std::memcpy(&w, data, length < 4 ? length : 4);
    pending_wlan_calls.hal_rx[i] = {w, length};
  }
  WCONN_Util_CommandBufferFree(data);
  return 0;
}
int WLANHAL_BalTxErrCback(void*, uint32_t, void*, uint32_t) { return 0; }


// --- Resource manager: passes every message on ------------------------------------------
int WLANSRM_Init(void) {
  ++pending_wlan_calls.srm_inits;
  WLANBAL_RMCbacks cb = {nullptr, WLANSRM_RM_RxMsgCb};
  return WLANBAL_RegisterRMCbacks(&cb) == 0 ? 0 : -1;
}
int WLANSRM_Deinit(void) { return ++pending_wlan_calls.srm_deinits, 0; }
int WLANSRM_RM_RxMsgCb(void*, uint32_t direction, void* data, uint32_t length) {
  if (direction == WLANBAL_DIR_HOST2HAL) return WLANBAL_Host2halMsgDeliver(data, length) ? 0 : -1;
  if (direction == WLANBAL_DIR_HAL2HOST) return WLANBAL_WriteHal2HostMsg(data, length);
  return -1;
}
int WLANWMI_Deinit(void) { return ++pending_wlan_calls.wmi_deinits, 0; }

// --- Link manager -----------------------------------------------------------------------
void slmInit(void*) {
  ++pending_wlan_calls.slm_inits;
  if (pending_wlan_steer.slm_ready == SLM_READY_AT_ONCE) WLANBAL_SLMReadyNotifier(1);
  if (pending_wlan_steer.slm_ready == SLM_READY_REFUSED) WLANBAL_SLMReadyNotifier(0);
}
void slmJobDispatcher(void* data, uint32_t) {
  ++pending_wlan_calls.slm_jobs;
  if (pending_wlan_steer.on_slm_job) pending_wlan_steer.on_slm_job();
  if (data) WCONN_Util_CommandBufferFree(data);
}

// --- Control channel and cold-boot calibration --------------------------------------------
int SELVARNCTRL_SmdlInit(void) {
  ++pending_wlan_calls.selvarn_inits;
  if (!pending_wlan_steer.selvarn_init_ok) return 0;
  g_selvarn_port = smdl_open("SELVARN_CTRL", SMD_APPS_PYXA, 0, 8192, selvarn_cb, nullptr);
  return g_selvarn_port ? 1 : 0;
}
void SELVARNCTRL_Host2SelvarnMsgHandler(void* data, uint32_t) {
  ++pending_wlan_calls.selvarn_msgs;
  if (data) WCONN_Util_CommandBufferFree(data);
}
void CBC_Init(void) { ++pending_wlan_calls.cbc_inits; }
void CBC_SignalCalDone(void) { ++pending_wlan_calls.cbc_cal_done; }
