// Temporary versions of the services the Bluetooth controller calls before their
// components land, grouped by the component that replaces them.
#include "bt_pending_stubs.h"

#include "bt_buf.h"
#include "bt_llm.h"
#include "msg_const.h"

bt_pending_counts bt_pending_calls;

// --- Debug logging and the fault record ----------------------------------------------
void PFAL_DBG_Fault(const char* file, uint32_t line) {
  ++bt_pending_calls.faults;
  bt_pending_calls.last_fault_file = file;
  bt_pending_calls.last_fault_line = line;
}
void PFAL_DBG_InitFaultRecord(void) { ++bt_pending_calls.fault_record_init; }
void PF_DBG_Init(void) { ++bt_pending_calls.dbg_init; }
void PF_DBG_FlushTrace(void) { ++bt_pending_calls.trace_flush; }

// --- Host transport over the ports -----------------------------------------------------
namespace {
void smdl_open(void) {}
const PFAL_SMDL_If kSmdlIf = {smdl_open, nullptr, nullptr, nullptr, nullptr,
                              nullptr,   nullptr, nullptr, nullptr, nullptr};
}  // namespace
const PFAL_SMDL_If* PFAL_SMDL_GetInterface(void) { return &kSmdlIf; }
int PFAL_SMDL_PlatformInit(void) { return ++bt_pending_calls.smdl_platform_init, 0; }

// --- HIF server --------------------------------------------------------------------------
uint8_t hif_server_timeout_flag;
void hif_server_Init(void) { ++bt_pending_calls.hif_init; }
void hif_server_Start(void) {
  ++bt_pending_calls.hif_start;
  PF_TXP_Init();
}
void hif_server_HandleCommand(uint8_t* cmd) {
  ++bt_pending_calls.hif_commands;
  BT_BufFree(cmd);
}

// --- Configuration items and system services -------------------------------------------
void PFAL_SYS_LoadDefaults(void) { ++bt_pending_calls.load_defaults; }
void PFAL_SYS_EnableTcm(void) { ++bt_pending_calls.tcm; }
uint32_t PFAL_SYS_InstallPatches(void) { return ++bt_pending_calls.patches, 0; }
void PFAL_SYS_RestorePatchWindows(void) { ++bt_pending_calls.restore_windows; }
void PFAL_SYS_WakeHandler(void) { ++bt_pending_calls.wake_handler; }

// --- System database ---------------------------------------------------------------------
void SYS_DB_CreatePools(void) { ++bt_pending_calls.db_pools; }
void SYS_DB_InitVersionRecord(void) { ++bt_pending_calls.db_version; }
void SYS_DB_TimedEntryExpiry(void) { ++bt_pending_calls.db_timed_expiry; }

// --- Coexistence manager -----------------------------------------------------------------
void CxM_BT_Register(const CxM_BT_EntryPoints* entries) {
  ++bt_pending_calls.cxm_register;
  MSG_SEND_0("cxm_bt", MSG_LEGACY_HIGH, "CxM BT Registered");
  if (!entries || !entries->slot[9])
    MSG_SEND_0("cxm_bt", MSG_LEGACY_ERROR, "CxM_MSG_CP2BT_IsBTLinkCritical is NULL");
}

// --- RF manager, crypto, audio mailbox, ANT engine, WLAN channel avoidance --------------
uint8_t PFAL_RM_wlan_notify;
void PFAL_RM_Init(void) { ++bt_pending_calls.rm_init; }
void PFAL_RM_Init2(void) { ++bt_pending_calls.rm_init2; }
void PFAL_RM_WlanUpdate(void) { ++bt_pending_calls.rm_wlan_update; }
void PFAL_CRYPTO_WakeTimerInit(void) { ++bt_pending_calls.crypto_wake_timer; }
void PFAL_AUDIO_RegisterMailbox(void) { ++bt_pending_calls.audio_mailbox; }
uint32_t ANT_IsActive(void) { return 0; }
void ANT_TimerStart(void) { ++bt_pending_calls.ant_timer_start; }
void ANT_Timer(void) { ++bt_pending_calls.ant_timer; }
void WLAN_CA_ApplyAvoidance(void) { ++bt_pending_calls.wlan_apply; }
void WLAN_CA_RestoreChannelMap(void) { ++bt_pending_calls.wlan_restore; }

// --- Subsystem-4 work queues: weak, so the WLAN transport's definitions win -----------
__attribute__((weak)) int WCONN_Util_PriorityMsgInit(void) {
  return ++bt_pending_calls.wq_prio_init, 0;
}
__attribute__((weak)) int WCONN_Util_CommandBufferInit(void) {
  return ++bt_pending_calls.wq_cmd_init, 0;
}
