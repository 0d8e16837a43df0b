// Temporary versions of WLAN components that are not built yet (see pending_stubs.h).
#include "pending_stubs.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "wconn_util.h"
#include "wlan_bal.h"
#include "wlan_log.h"

pending_wlan_counts pending_wlan_calls;
pending_wlan_controls pending_wlan_steer = {SLM_READY_AT_ONCE, 0, 0, nullptr};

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

// --- PHY and power manager ---------------------------------------------------------------------
uint8_t pending_cal_buf[PENDING_CAL_BUF_MAX];

int halPhyGetCalDataBuf(uint8_t** buffer, uint32_t* length) {
  *buffer = pending_cal_buf;
  *length = pending_wlan_steer.cal_buf_length < PENDING_CAL_BUF_MAX ? pending_wlan_steer.cal_buf_length
                                                                    : PENDING_CAL_BUF_MAX;
  return pending_wlan_steer.cal_buf_status;
}

void pm_vote_power_mode(uint32_t word, uint32_t value) {
  uint32_t i = pending_wlan_calls.vote_count++;
  if (i < 16) {
    pending_wlan_calls.votes[i][0] = word;
    pending_wlan_calls.votes[i][1] = value;
  }
}
