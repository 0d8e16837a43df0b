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
// --- NV image download (WLAN transport, NV step) ---------------------------------------
struct tHalMacContext;
uint32_t halNvOpen(tHalMacContext* pMac);
// --- Power-save message decision (HAL core issue): no hold is taken yet ---------------
struct tHalMacContext;
uint32_t halUtil_MsgDecisionEnter(tHalMacContext* pMac, uint32_t direction, void* msg, uint32_t len, uint8_t* ctx);
void halUtil_MsgDecisionExit(tHalMacContext* pMac, void* msg, uint8_t ctx);
// --- Resource manager and WMI (scan and WMI issues) -------------------------------------
int WLANSRM_Init(void);
int WLANSRM_Deinit(void);
int WLANSRM_RM_RxMsgCb(void* context, uint32_t direction, void* data, uint32_t length);
int WLANWMI_Deinit(void);
uint32_t WLANWMI_MessageHandler(tHalMacContext* pMac, void* msg, uint32_t len, uint32_t direction);
const char* WLANWMI_GetCmdName(uint32_t id);
const char* WLANWMI_GetEventName(uint32_t id);
int WLANWMI_ShouldSendHalRsp(void);
// --- Link manager (link manager core issue) ---------------------------------------------
void slmInit(void* context);
void slmJobDispatcher(void* data, uint32_t length);
void slmMsgDispatcher(void* msg, uint32_t len);
// --- Power save (power-save issue) -------------------------------------------------------
// A host-busy hold blocks the MTP through the BAL's direction 5 until the simulated
// wake signals direction 6 from the timer task, PENDING_PS_WAKE_US later.
constexpr uint32_t PENDING_PS_WAKE_US = 500;
uint32_t halPS_SetHostBusy(tHalMacContext* pMac, uint32_t hold);
uint32_t halPS_ReleaseHostBusy(tHalMacContext* pMac, uint32_t hold);
uint8_t halPS_GetPsState(tHalMacContext* pMac);
void WLANPower_ImpsMsgDecisionEnter(tHalMacContext* pMac, void* msg, uint32_t* decision);
// --- PHY (PHY bring-up issue): the calibration-data buffer ------------------------------
int halPhyGetCalDataBuf(uint8_t** buffer, uint32_t* length);
// --- Power manager (power manager issue) ----------------------------------------------------
void pm_vote_power_mode(uint32_t word, uint32_t value);

// What the stand-ins saw, and how tests steer them.
constexpr int PENDING_WLAN_MSGS = 64;
constexpr uint32_t PENDING_CAL_BUF_MAX = 48 * 1024;
// The PHY's calibration buffer.
extern uint8_t pending_cal_buf[PENDING_CAL_BUF_MAX];
struct pending_wlan_msg {
  uint32_t word0;   // the message's first word (its type in the low 16 bits)
  uint32_t length;  // as received
};
struct pending_wlan_counts {
  uint32_t chip_checks, hal_opens, hal_closes, nv_opens, srm_inits, srm_deinits, wmi_deinits;
  uint32_t slm_inits, slm_jobs, host_busy_holds, host_busy_releases;
  // Power votes, in order.
  uint32_t vote_count;
  uint32_t votes[16][2];
  // WMI messages and HAL-to-SLM messages the stand-ins took (and freed), in order.
  uint32_t wmi_count;
  pending_wlan_msg wmi[PENDING_WLAN_MSGS];
  uint32_t slm_msg_count;
};
extern pending_wlan_counts pending_wlan_calls;

enum pending_slm_ready_mode : uint32_t { SLM_READY_AT_ONCE = 0, SLM_READY_REFUSED = 1, SLM_READY_LATER = 2 };
struct pending_wlan_controls {
  uint32_t slm_ready;         // pending_slm_ready_mode
  uint32_t cal_buf_length;    // the PHY's calibration buffer (at most PENDING_CAL_BUF_MAX)
  int cal_buf_status;         // what halPhyGetCalDataBuf answers
  void (*on_slm_job)(void);   // run on the MTP by each link-manager job, when set
  uint32_t wmi_hal_rsp_off;   // 1: WLANWMI_ShouldSendHalRsp answers 0
  // SLM-to-HAL messages the link manager answers each HAL-to-SLM message with
  // (first words: id in the low 16 bits, body length above), through halHandleSlmMsg.
  uint32_t ps_state;  // the power-save state word (its low byte is the state)
  uint32_t slm_answer_count;
  uint32_t slm_answers[4];
};
extern pending_wlan_controls pending_wlan_steer;
