// Entries of WLAN components that are not built yet, with their final names and
// signatures; each temporary version records its calls (pending_wlan_calls) and
// succeeds unless a test asks otherwise.
#pragma once

#include <cstdint>

#include "dalsys.h"

// --- HAL context and start-up (HAL core) ------------------------------------------------
uint16_t halChipPowerOnCheck(void);
int halOpen(void);
int halClose(void);
// --- Host message dispatch (HAL core): the BAL's receive and transmit-error callbacks ---
int WLANHAL_BalRxMsgCback(void* context, uint32_t direction, void* data, uint32_t length);
int WLANHAL_BalTxErrCback(void* context, uint32_t direction, void* data, uint32_t length);
// --- Resource manager and WMI (scan and WMI issues) -------------------------------------
int WLANSRM_Init(void);
int WLANSRM_Deinit(void);
int WLANSRM_RM_RxMsgCb(void* context, uint32_t direction, void* data, uint32_t length);
int WLANWMI_Deinit(void);
// --- Link manager (link manager core issue) ---------------------------------------------
void slmInit(void* context);
void slmJobDispatcher(void* data, uint32_t length);
// --- PHY (PHY bring-up issue): the calibration-data buffer ------------------------------
int halPhyGetCalDataBuf(uint8_t** buffer, uint32_t* length);
// --- Power manager (power manager issue) ----------------------------------------------------
void pm_vote_power_mode(uint32_t word, uint32_t value);
// --- WLAN logger (logger issue) ------------------------------------------------------------
// WLAN_Log itself is declared in wlan_log.h.

// What the stand-ins saw, and how tests steer them.
constexpr int PENDING_WLAN_MSGS = 64;
constexpr uint32_t PENDING_CAL_BUF_MAX = 48 * 1024;
// The PHY's calibration buffer.
extern uint8_t pending_cal_buf[PENDING_CAL_BUF_MAX];
constexpr int PENDING_WLAN_LOG_LINES = 128;
constexpr int PENDING_WLAN_LOG_TEXT = 160;
struct pending_wlan_msg {
  uint32_t word0;   // the message's first word (its type in the low 16 bits)
  uint32_t length;  // as received
};
struct pending_wlan_counts {
  uint32_t chip_checks, hal_opens, hal_closes, srm_inits, srm_deinits, wmi_deinits;
  uint32_t slm_inits, slm_jobs;
  // Power votes, in order.
  uint32_t vote_count;
  uint32_t votes[16][2];
  // Host messages the HAL's receive callback took (and freed), in order.
  uint32_t hal_rx_count;
  pending_wlan_msg hal_rx[PENDING_WLAN_MSGS];
  // Every WLAN_Log line, formatted, in a ring.
  uint32_t log_count;
  char log[PENDING_WLAN_LOG_LINES][PENDING_WLAN_LOG_TEXT];
};
extern pending_wlan_counts pending_wlan_calls;

enum pending_slm_ready_mode : uint32_t { SLM_READY_AT_ONCE = 0, SLM_READY_REFUSED = 1, SLM_READY_LATER = 2 };
struct pending_wlan_controls {
  uint32_t slm_ready;         // pending_slm_ready_mode
  uint32_t cal_buf_length;    // the PHY's calibration buffer (at most PENDING_CAL_BUF_MAX)
  int cal_buf_status;         // what halPhyGetCalDataBuf answers
  void (*on_slm_job)(void);   // run on the MTP by each link-manager job, when set
};
extern pending_wlan_controls pending_wlan_steer;
// True when a logged line contains `text`.
bool pending_wlan_logged(const char* text);
