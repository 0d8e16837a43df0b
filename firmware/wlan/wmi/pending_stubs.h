// Entries of the WMI layer's neighbours that are not built yet, at their final names
// and signatures. The handler groups log and refuse (1); the initialisation steps
// succeed unless a test asks otherwise; each records its calls in pending_wmi_calls.
#pragma once

#include <cstdint>

#include "wmi_tlv.h"

struct tHalMacContext;

// --- Handler groups (WMI vdevs and peers, scan, WMI handlers issues) --------------------
#define PENDING_WMI_GROUPS(X) \
  X(WLANWMI_ScanCommandHandler) \
  X(WLANWMI_ScanRoamOffloadCommandHandler) \
  X(WLANWMI_NloCommandHandler) \
  X(WLANWMI_SuspendResumeCommandHandler) \
  X(WLANWMI_PdevCommandHandler) \
  X(WLANWMI_BcnMgmtCommandHandler) \
  X(WLANWMI_BcnFilterCommandHandler) \
  X(WLANWMI_P2PCommandHandler) \
  X(WLANWMI_BaCommandHandler) \
  X(WLANWMI_PwrSaveCommandHandler) \
  X(WLANWMI_WowCommandHandler) \
  X(WLANWMI_OffloadCommandHandler) \
  X(WLANWMI_ObssScanCommandHandler) \
  X(WLANWMI_NANCommandHandler)
#define PENDING_WMI_GROUP_DECL(name) \
  uint32_t name(tHalMacContext* pMac, uint32_t id, WmiTlvParamInfo* tlvs, uint32_t tlv_len, uint8_t* free_flag);
PENDING_WMI_GROUPS(PENDING_WMI_GROUP_DECL)
#undef PENDING_WMI_GROUP_DECL
uint32_t WLANWMI_StatsCommandHandler(tHalMacContext* pMac, uint32_t id, WmiTlvParamInfo* tlvs, uint32_t tlv_len);
uint32_t WLANWMI_MccSchedTrafficStatsCommandHandler(tHalMacContext* pMac, uint32_t id, WmiTlvParamInfo* tlvs);
uint32_t WLANWMI_FtmCommandHandler(tHalMacContext* pMac, WmiTlvParamInfo* tlvs, uint32_t tlv_len);

// --- Initialisation steps (WMI vdevs and peers, scan, filter, arbiter, power save) ------
uint32_t WLANWMI_HostScanInit(tHalMacContext* pMac);
void WLANWMI_HostScanDeInit(tHalMacContext* pMac);
// Stores the arbiter's client handle (WLANWMI_WcaHandle) when it attaches.
void WCA_Attach(tHalMacContext* pMac);
void WCA_Detach(tHalMacContext* pMac);
uint32_t WLANSCAN_NLO_Init(tHalMacContext* pMac);
void WLANSCAN_NLO_DeInit(tHalMacContext* pMac);
void wlanPower_StaCtrlEnable(tHalMacContext* pMac, uint32_t on);
// Already a stand-in of the HAL's (power-save issue).
void wlanPower_ImpsCtrlEnable(tHalMacContext* pMac, uint32_t on);
// --- PHY (PHY bring-up issue) ---------------------------------------------------------------
// The RF transceiver's variant (13 has its own PHY capability) and the chain count.
uint32_t rfGetTransceiverVariant(tHalMacContext* pMac);
uint32_t halPhy_GetChainCount(tHalMacContext* pMac);
// The power-save layer refreshes its per-BSS flag from the configuration.
void halPS_RefreshBssCfgFlag(tHalMacContext* pMac);

// --- Off-channel arbiter (link manager) ----------------------------------------------------
// A request to the arbiter: called back with the grant (error flag set when it
// was refused) and when the request ends.
struct tWcaReqParams {
  void (*startCb)(uint8_t wcaId, void* ctx, uint32_t error);
  void (*finishCb)(uint8_t wcaId, void* ctx);
  void* ctx;
  uint32_t vdev_id;
  uint32_t chanIdx;
  uint32_t cbState;
  uint32_t flags;  // bit 0: a group owner's beacon interval changed; bit 2 always
};
void* WCA_GetCtx(tHalMacContext* pMac);
uint32_t WCA_BeginOffchannel(void* wca, uint32_t mode, const tWcaReqParams* params, uint8_t* wcaId, uint32_t absence);
uint32_t WCA_NewRequest(void* wca, uint8_t wcaId, uint32_t chanIdx, uint32_t duration);
uint32_t WCA_EndOffchannel(void* wca, uint8_t wcaId, uint32_t flag);
uint32_t WCA_CancelRequest(void* wca, uint8_t wcaId);
uint32_t WCA_NotifyPostReqProcess(void* wca, uint8_t wcaId);
uint32_t WCA_ReqResume(void* wca, uint8_t wcaId);
// The arbiter stand-in keeps its requests; a test grants (or refuses) and finishes them.
struct pending_wca_request {
  uint8_t id;
  uint8_t live;
  tWcaReqParams params;
  uint32_t mode, absence, duration, newRequests, ends, cancels, notifies, resumes;
};
constexpr uint32_t PENDING_WCA_MAX = 32;
struct pending_wca_state {
  pending_wca_request reqs[PENDING_WCA_MAX];
  uint32_t count;             // requests begun
  uint32_t fail_begin;        // 1: WCA_BeginOffchannel answers 2
  uint32_t fail_new_request;  // 1: WCA_NewRequest answers 1
  uint32_t notifies_total;    // WCA_NotifyPostReqProcess calls, any id
};
extern pending_wca_state pending_wca;
void pending_wca_reset(void);
// The newest request, or null.
pending_wca_request* pending_wca_last(void);
void pending_wca_grant(uint8_t wcaId, uint32_t error);
void pending_wca_finish(uint8_t wcaId);

// --- Roam-scan RSSI monitor (roam-scan offload issue) ---------------------------------------
struct tWmiVdevEntry;
void WLANWRS_InitializeRssiThresholds(tWmiVdevEntry* vdev);
// --- WMI handlers issue -----------------------------------------------------------------------
// A 14-byte beacon-parameter block (byte 0 BSS, 3-4 interval, 6-7 protection, u16 at 12 change bitmap).
uint32_t WLANWMI_updateBeaconParam(tHalMacContext* pMac, const uint8_t* block);
// --- HAL statistics issues -------------------------------------------------------------------
// --- Rate adaptation, power save, SoftAP, MCC ------------------------------------------------
uint32_t halPS_SetVdevPsParam(tHalMacContext* pMac, uint32_t value);
uint32_t wlanPower_ExtBSSEvent(tHalMacContext* pMac, uint32_t event, uint32_t id, uint32_t a, uint32_t b, uint32_t c);
// The SoftAP protection mask: the link manager's stand-in (slm_pending_stubs.h).
// What the stand-ins above saw.
struct pending_vdev_counts {
  uint32_t rssi_inits, beacon_param_updates;
  uint32_t ps_params, ext_bss_events, last_ext_event;
  uint8_t last_beacon_block[14];
};
extern pending_vdev_counts pending_vdev_calls;

// --- Link manager (link manager core issue) ---------------------------------------------
// slmJobPost: the HAL's stand-in (hal_bmu.h), shared with the hardware units.


// The arbiter client handle WCA_Attach stored (the HAL context keeps it once the
// arbiter lands).
extern void* WLANWMI_WcaHandle;

struct pending_wmi_counts {
  uint32_t group_calls;     // handler-group stand-ins entered
  uint32_t last_group_id;   // the command id the last one saw
  uint32_t host_scan_inits, host_scan_deinits;
  uint32_t wca_attaches, wca_detaches, nlo_inits, nlo_deinits;
  uint32_t sta_ctrl_enables, bss_cfg_refreshes, bmu_traces;
};
extern pending_wmi_counts pending_wmi_calls;
struct pending_wmi_controls {
  uint32_t fail_wca;        // 1: WCA_Attach stores no handle
  uint32_t fail_nlo;        // 1: WLANSCAN_NLO_Init fails
  uint32_t fail_host_scan;  // 1: WLANWMI_HostScanInit fails
  uint32_t rf_variant;      // rfGetTransceiverVariant (0)
  uint32_t chain_count;     // halPhy_GetChainCount (1)
  // A test group handler run for the no-op commands of the benchmark (null: stand-in).
  uint32_t (*group_hook)(uint32_t id, WmiTlvParamInfo* tlvs);
};
extern pending_wmi_controls pending_wmi_steer;

