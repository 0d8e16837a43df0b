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
uint32_t WLANWMI_VdevCommandHandler(tHalMacContext* pMac, uint32_t id, WmiTlvParamInfo* tlvs, uint32_t tlv_len,
                                    void* msg, uint8_t* free_flag);
uint32_t WLANWMI_PeerCommandHandler(tHalMacContext* pMac, uint32_t id, WmiTlvParamInfo* tlvs, uint32_t tlv_len,
                                    void* msg, uint8_t* free_flag);
uint32_t WLANWMI_StatsCommandHandler(tHalMacContext* pMac, uint32_t id, WmiTlvParamInfo* tlvs, uint32_t tlv_len);
uint32_t WLANWMI_MccSchedTrafficStatsCommandHandler(tHalMacContext* pMac, uint32_t id, WmiTlvParamInfo* tlvs);
uint32_t WLANWMI_FtmCommandHandler(tHalMacContext* pMac, WmiTlvParamInfo* tlvs, uint32_t tlv_len);
// The command filter learns that a peer may transmit (HTT message type 7).
void wmi_filter_peer_tx_ready(tHalMacContext* pMac, const void* payload, uint32_t len);

// --- Initialisation steps (WMI vdevs and peers, scan, filter, arbiter, power save) ------
void WLANWMI_VdevInit(tHalMacContext* pMac);
void WLANWMI_PeerInit(tHalMacContext* pMac);
uint32_t WLANWMI_HostScanInit(tHalMacContext* pMac);
void WLANWMI_HostScanDeInit(tHalMacContext* pMac);
// Stores the arbiter's client handle (WLANWMI_WcaHandle) when it attaches.
void WCA_Attach(tHalMacContext* pMac);
void WCA_Detach(tHalMacContext* pMac);
uint32_t wmi_filter_init(tHalMacContext* pMac, void** out_ctx);
void wmi_filter_deinit(tHalMacContext* pMac);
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

// --- Link manager (link manager core issue) ---------------------------------------------
// slmJobPost: the HAL's stand-in (hal_bmu.h), shared with the hardware units.

// --- Link-manager common helpers (link manager core issue) ----------------------------
uint32_t Common_BdIdxToAddr(uint32_t index);

// The arbiter client handle WCA_Attach stored (the HAL context keeps it once the
// arbiter lands).
extern void* WLANWMI_WcaHandle;

struct pending_wmi_counts {
  uint32_t group_calls;     // handler-group stand-ins entered
  uint32_t last_group_id;   // the command id the last one saw
  uint32_t vdev_inits, peer_inits, host_scan_inits, host_scan_deinits;
  uint32_t wca_attaches, wca_detaches, filter_inits, filter_deinits, nlo_inits, nlo_deinits;
  uint32_t sta_ctrl_enables, bss_cfg_refreshes, tx_ready_notices, bmu_traces;
};
extern pending_wmi_counts pending_wmi_calls;
struct pending_wmi_controls {
  uint32_t fail_wca;        // 1: WCA_Attach stores no handle
  uint32_t fail_filter;     // 1: wmi_filter_init fails
  uint32_t fail_nlo;        // 1: WLANSCAN_NLO_Init fails
  uint32_t fail_host_scan;  // 1: WLANWMI_HostScanInit fails
  uint32_t rf_variant;      // rfGetTransceiverVariant (0)
  uint32_t chain_count;     // halPhy_GetChainCount (1)
  // A test group handler run for the no-op commands of the benchmark (null: stand-in).
  uint32_t (*group_hook)(uint32_t id, WmiTlvParamInfo* tlvs);
};
extern pending_wmi_controls pending_wmi_steer;

