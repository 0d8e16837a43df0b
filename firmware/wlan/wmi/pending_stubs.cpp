// Temporary versions of the WMI layer's neighbours (see pending_stubs.h).
#include "pending_stubs.h"

#include <cstring>

#include "hal_bmu.h"
#include "hal_context.h"
#include "wconn_util.h"
#include "wlan_log.h"
#include "wlan_mtp.h"
#include "wlan_pal.h"

namespace {
constexpr const char* kLogSource = "wmi_pending";
uint8_t g_wca_client;
void* g_filter_ctx;
}  // namespace

pending_wmi_counts pending_wmi_calls;
pending_wmi_controls pending_wmi_steer = {0, 0, 0, 0, 0, 1, nullptr};
void* WLANWMI_WcaHandle;

namespace {
uint32_t group(const char* name, uint32_t id, WmiTlvParamInfo* tlvs) {
  ++pending_wmi_calls.group_calls;
  pending_wmi_calls.last_group_id = id;
  if (pending_wmi_steer.group_hook) return pending_wmi_steer.group_hook(id, tlvs);
  WLAN_LOG(WLAN_MODULE_HAL, 2, "%s: command 0x%x not served yet", name, id);
  return 1;
}
}  // namespace

#define PENDING_WMI_GROUP(name)                                                                   \
  uint32_t name(tHalMacContext*, uint32_t id, WmiTlvParamInfo* tlvs, uint32_t, uint8_t*) {        \
    return group(#name, id, tlvs);                                                                \
  }
PENDING_WMI_GROUPS(PENDING_WMI_GROUP)
#undef PENDING_WMI_GROUP
uint32_t WLANWMI_VdevCommandHandler(tHalMacContext*, uint32_t id, WmiTlvParamInfo* tlvs, uint32_t, void*, uint8_t*) {
  return group("WLANWMI_VdevCommandHandler", id, tlvs);
}
uint32_t WLANWMI_PeerCommandHandler(tHalMacContext*, uint32_t id, WmiTlvParamInfo* tlvs, uint32_t, void*, uint8_t*) {
  return group("WLANWMI_PeerCommandHandler", id, tlvs);
}
uint32_t WLANWMI_StatsCommandHandler(tHalMacContext*, uint32_t id, WmiTlvParamInfo* tlvs, uint32_t) {
  return group("WLANWMI_StatsCommandHandler", id, tlvs);
}
uint32_t WLANWMI_MccSchedTrafficStatsCommandHandler(tHalMacContext*, uint32_t id, WmiTlvParamInfo* tlvs) {
  return group("WLANWMI_MccSchedTrafficStatsCommandHandler", id, tlvs);
}
uint32_t WLANWMI_FtmCommandHandler(tHalMacContext*, WmiTlvParamInfo* tlvs, uint32_t) {
  return group("WLANWMI_FtmCommandHandler", 0x1d005, tlvs);
}
void wmi_filter_peer_tx_ready(tHalMacContext*, const void*, uint32_t) { ++pending_wmi_calls.tx_ready_notices; }

void WLANWMI_VdevInit(tHalMacContext*) { ++pending_wmi_calls.vdev_inits; }
void WLANWMI_PeerInit(tHalMacContext*) { ++pending_wmi_calls.peer_inits; }
uint32_t WLANWMI_HostScanInit(tHalMacContext*) {
  ++pending_wmi_calls.host_scan_inits;
  return pending_wmi_steer.fail_host_scan ? 1 : 0;
}
void WLANWMI_HostScanDeInit(tHalMacContext*) { ++pending_wmi_calls.host_scan_deinits; }
void WCA_Attach(tHalMacContext*) {
  ++pending_wmi_calls.wca_attaches;
  if (!pending_wmi_steer.fail_wca) WLANWMI_WcaHandle = &g_wca_client;
}
void WCA_Detach(tHalMacContext*) {
  ++pending_wmi_calls.wca_detaches;
  WLANWMI_WcaHandle = nullptr;
}
uint32_t wmi_filter_init(tHalMacContext*, void** out_ctx) {
  ++pending_wmi_calls.filter_inits;
  if (pending_wmi_steer.fail_filter) return 1;
  *out_ctx = &g_filter_ctx;
  return 0;
}
void wmi_filter_deinit(tHalMacContext*) { ++pending_wmi_calls.filter_deinits; }
uint32_t WLANSCAN_NLO_Init(tHalMacContext*) {
  ++pending_wmi_calls.nlo_inits;
  return pending_wmi_steer.fail_nlo ? 1 : 0;
}
void WLANSCAN_NLO_DeInit(tHalMacContext*) { ++pending_wmi_calls.nlo_deinits; }
void wlanPower_StaCtrlEnable(tHalMacContext*, uint32_t) { ++pending_wmi_calls.sta_ctrl_enables; }
void halPS_RefreshBssCfgFlag(tHalMacContext*) { ++pending_wmi_calls.bss_cfg_refreshes; }

uint32_t rfGetTransceiverVariant(tHalMacContext*) { return pending_wmi_steer.rf_variant; }
uint32_t halPhy_GetChainCount(tHalMacContext*) { return pending_wmi_steer.chain_count; }


// A BD's address, as the buffer manager's start placed the pool.
uint32_t Common_BdIdxToAddr(uint32_t index) { return halBmu_BdIdxToAddr(halGetMacContext(), index); }

