// Services the Bluetooth controller calls that are not built yet, with their
// final names and signatures, grouped by the component that replaces them. Each
// temporary version records its calls and answers success.
#pragma once

#include <cstdint>

// --- Debug logging and the fault record ----------------------------------------------
void PFAL_DBG_Fault(const char* file, uint32_t line);
void PFAL_DBG_InitFaultRecord(void);
void PF_DBG_Init(void);
void PF_DBG_FlushTrace(void);

// --- Host transport over the ports -----------------------------------------------------
// The host-transport interface record: ten slots, 0 open, 3 write, 4 read.
struct PFAL_SMDL_If {
  void (*open)(void);
  void (*slot1)(void);
  void (*slot2)(void);
  void (*write)(uint32_t channel);
  uint32_t (*read)(uint32_t channel);
  void (*slot5)(void);
  void (*slot6)(void);
  void (*slot7)(void);
  void (*slot8)(void);
  void (*slot9)(void);
};
const PFAL_SMDL_If* PFAL_SMDL_GetInterface(void);
int PFAL_SMDL_PlatformInit(void);

// --- HIF server --------------------------------------------------------------------------
void hif_server_Init(void);
void hif_server_Start(void);
void hif_server_HandleCommand(uint8_t* cmd);
extern uint8_t hif_server_timeout_flag;

// --- Configuration items and system services -------------------------------------------
void PFAL_SYS_LoadDefaults(void);
void PFAL_SYS_EnableTcm(void);
uint32_t PFAL_SYS_InstallPatches(void);
void PFAL_SYS_RestorePatchWindows(void);
void PFAL_SYS_WakeHandler(void);

// --- System database ---------------------------------------------------------------------
void SYS_DB_CreatePools(void);
void SYS_DB_InitVersionRecord(void);

// --- Coexistence manager -----------------------------------------------------------------
// The link manager's 13 entry points given to the coexistence manager; slot 9 is
// CxM_MSG_CP2BT_IsBTLinkCritical.
typedef uint32_t (*CxM_BT_Entry)(uint32_t arg);
struct CxM_BT_EntryPoints {
  CxM_BT_Entry slot[13];
};
void CxM_BT_Register(const CxM_BT_EntryPoints* entries);

// --- RF manager, crypto, audio mailbox, ANT engine, subsystem-4 work queues --------------
void PFAL_RM_Init(void);
void PFAL_RM_Init2(void);
void PFAL_RM_WlanUpdate(void);
extern uint8_t PFAL_RM_wlan_notify;
void PFAL_CRYPTO_WakeTimerInit(void);
void PFAL_AUDIO_RegisterMailbox(void);
uint32_t ANT_IsActive(void);
void ANT_TimerStart(void);
void ANT_Timer(void);
void SYS_DB_TimedEntryExpiry(void);
void WLAN_CA_ApplyAvoidance(void);
void WLAN_CA_RestoreChannelMap(void);
// Weak: the WLAN transport's own definitions replace them when it is linked.
int WCONN_Util_PriorityMsgInit(void);
int WCONN_Util_CommandBufferInit(void);

struct bt_pending_counts {
  uint32_t faults;
  const char* last_fault_file;
  uint32_t last_fault_line;
  uint32_t hif_init, hif_start, hif_commands, trace_flush;
  uint32_t load_defaults, tcm, patches, restore_windows, wake_handler;
  uint32_t db_pools, db_version;
  uint32_t cxm_register;
  uint32_t rm_init, rm_init2, rm_wlan_update, crypto_wake_timer, audio_mailbox;
  uint32_t ant_timer_start, ant_timer, db_timed_expiry, wlan_apply, wlan_restore;
  uint32_t wq_prio_init, wq_cmd_init;
  uint32_t smdl_platform_init, dbg_init, fault_record_init;
};
extern bt_pending_counts bt_pending_calls;
