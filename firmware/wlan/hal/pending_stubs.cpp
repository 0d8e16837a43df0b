// Temporary versions of WLAN components that are not built yet (see pending_stubs.h).
#include "pending_stubs.h"

#include <cstring>

#include "wconn_util.h"
#include "hal_context.h"
#include "hal_msg.h"
#include "wlan_bal.h"
#include "wlan_log.h"

pending_wlan_counts pending_wlan_calls;
pending_wlan_controls pending_wlan_steer = {SLM_READY_AT_ONCE, 0, 0, nullptr, 0, 0, 0, {}};

// --- HAL core ---------------------------------------------------------------------------
uint16_t halChipPowerOnCheck(void) { return ++pending_wlan_calls.chip_checks, 0; }

namespace {
tHalMacContext g_hal_context;
}
tHalMacContext* halGetMacContext(void) { return &g_hal_context; }

// Everything but the NV part (downloaded before the HAL opens) starts afresh.
int halOpen(void) {
  ++pending_wlan_calls.hal_opens;
  tHalMacContext* pMac = halGetMacContext();
  pMac->gDriverType = 0;
  pMac->hal = tHalGroup{};
  pMac->halCfg = tHalCfgGroup{};
  pMac->halDbgFlags = 0;
  if (halNvOpen(pMac) != 0) return 5;
  WLANBAL_HalCbacks cb = {pMac, WLANHAL_BalRxMsgCback, pMac, WLANHAL_BalTxErrCback};
  return WLANBAL_RegisterHalCbacks(&cb) == 0 ? 0 : 5;
}
uint32_t halNvOpen(tHalMacContext*) { return ++pending_wlan_calls.nv_opens, 0; }
int halClose(void) { return ++pending_wlan_calls.hal_closes, 0; }

uint32_t halUtil_MsgDecisionEnter(tHalMacContext*, uint32_t, void*, uint32_t, uint8_t* ctx) {
  *ctx = 0;
  return 2;  // go on at once
}
void halUtil_MsgDecisionExit(tHalMacContext*, void*, uint8_t) {}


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
uint32_t WLANWMI_MessageHandler(tHalMacContext*, void* msg, uint32_t len, uint32_t) {
  uint32_t i = pending_wlan_calls.wmi_count++;
  if (i < PENDING_WLAN_MSGS) {
    uint32_t w = 0;
    std::memcpy(&w, msg, len < 4 ? len : 4);
    pending_wlan_calls.wmi[i] = {w, len};
  }
  WCONN_Util_CommandBufferFree(msg);
  return 0;
}
const char* WLANWMI_GetCmdName(uint32_t) { return "WMI_CMD"; }
const char* WLANWMI_GetEventName(uint32_t) { return "WMI_EVENT"; }
int WLANWMI_ShouldSendHalRsp(void) { return pending_wlan_steer.wmi_hal_rsp_off ? 0 : 1; }

// --- Link manager -----------------------------------------------------------------------
void slmInit(void*) {
  ++pending_wlan_calls.slm_inits;
  if (pending_wlan_steer.slm_ready == SLM_READY_AT_ONCE) WLANBAL_SLMReadyNotifier(1);
  if (pending_wlan_steer.slm_ready == SLM_READY_REFUSED) WLANBAL_SLMReadyNotifier(0);
}
void slmMsgDispatcher(void* msg, uint32_t) {
  ++pending_wlan_calls.slm_msg_count;
  if (msg) WCONN_Util_CommandBufferFree(msg);
  for (uint32_t i = 0; i < pending_wlan_steer.slm_answer_count && i < 4; ++i) {
    uint32_t word = pending_wlan_steer.slm_answers[i];
    uint32_t len = 8 + (word >> 16);
    void* answer = nullptr;
    WCONN_Util_CommandBufferMalloc(len, &answer);
    std::memset(answer, 0, len);
    std::memcpy(answer, &word, 4);
    halHandleSlmMsg(nullptr, answer, len);
  }
}
void slmJobDispatcher(void* data, uint32_t) {
  ++pending_wlan_calls.slm_jobs;
  if (pending_wlan_steer.on_slm_job) pending_wlan_steer.on_slm_job();
  if (data) WCONN_Util_CommandBufferFree(data);
}

// --- Power save ------------------------------------------------------------------------------
namespace {
DALSYSEventHandle g_wake;
DALSYSEventObj g_wake_obj;
void simulated_wake(void*) { WLANBAL_SendMsg(WLANBAL_DIR_SLM_SIGNAL, nullptr, 0); }
}  // namespace

uint32_t halPS_SetHostBusy(tHalMacContext*, uint32_t) {
  ++pending_wlan_calls.host_busy_holds;
  if (!g_wake) {
    DALSYS_EventCreate(DALSYS_EVENT_ATTR_CALLBACK_EVENT | DALSYS_EVENT_ATTR_TIMER_EVENT, &g_wake, &g_wake_obj);
    DALSYS_SetupCallbackEvent(g_wake, simulated_wake, nullptr);
  }
  DALSYS_StartTimerEvent(g_wake, PENDING_PS_WAKE_US, 0);
  return WLANBAL_SendMsg(WLANBAL_DIR_MTP_BLOCK, nullptr, 0) == 0 ? 0 : 5;
}
uint32_t halPS_ReleaseHostBusy(tHalMacContext*, uint32_t) { return ++pending_wlan_calls.host_busy_releases, 0; }
uint8_t halPS_GetPsState(tHalMacContext*) { return static_cast<uint8_t>(pending_wlan_steer.ps_state); }
void WLANPower_ImpsMsgDecisionEnter(tHalMacContext*, void*, uint32_t* decision) { *decision = 2; }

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
