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
}  // namespace

pending_wmi_counts pending_wmi_calls;
pending_wmi_controls pending_wmi_steer = {0, 0, 0, 0, 1, nullptr};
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
uint32_t WLANWMI_StatsCommandHandler(tHalMacContext*, uint32_t id, WmiTlvParamInfo* tlvs, uint32_t) {
  return group("WLANWMI_StatsCommandHandler", id, tlvs);
}
uint32_t WLANWMI_MccSchedTrafficStatsCommandHandler(tHalMacContext*, uint32_t id, WmiTlvParamInfo* tlvs) {
  return group("WLANWMI_MccSchedTrafficStatsCommandHandler", id, tlvs);
}
uint32_t WLANWMI_FtmCommandHandler(tHalMacContext*, WmiTlvParamInfo* tlvs, uint32_t) {
  return group("WLANWMI_FtmCommandHandler", 0x1d005, tlvs);
}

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
uint32_t WLANSCAN_NLO_Init(tHalMacContext*) {
  ++pending_wmi_calls.nlo_inits;
  return pending_wmi_steer.fail_nlo ? 1 : 0;
}
void WLANSCAN_NLO_DeInit(tHalMacContext*) { ++pending_wmi_calls.nlo_deinits; }
void wlanPower_StaCtrlEnable(tHalMacContext*, uint32_t) { ++pending_wmi_calls.sta_ctrl_enables; }
void halPS_RefreshBssCfgFlag(tHalMacContext*) { ++pending_wmi_calls.bss_cfg_refreshes; }

uint32_t rfGetTransceiverVariant(tHalMacContext*) { return pending_wmi_steer.rf_variant; }
uint32_t halPhy_GetChainCount(tHalMacContext*) { return pending_wmi_steer.chain_count; }




// --- Off-channel arbiter ------------------------------------------------------------------
pending_wca_state pending_wca;
void pending_wca_reset(void) { pending_wca = pending_wca_state{}; }
namespace {
pending_wca_request* wca_find(uint8_t id) {
  for (uint32_t i = 0; i < pending_wca.count && i < PENDING_WCA_MAX; ++i)
    if (pending_wca.reqs[i].id == id) return &pending_wca.reqs[i];
  return nullptr;
}
}  // namespace
pending_wca_request* pending_wca_last(void) {
  return pending_wca.count ? &pending_wca.reqs[(pending_wca.count - 1) % PENDING_WCA_MAX] : nullptr;
}
void* WCA_GetCtx(tHalMacContext*) { return WLANWMI_WcaHandle; }
uint32_t WCA_BeginOffchannel(void*, uint32_t mode, const tWcaReqParams* params, uint8_t* wcaId, uint32_t absence) {
  if (pending_wca.fail_begin) return 2;
  if (pending_wca.count >= PENDING_WCA_MAX) return 2;
  pending_wca_request& r = pending_wca.reqs[pending_wca.count];
  r = pending_wca_request{};
  r.id = static_cast<uint8_t>(pending_wca.count + 1);
  r.live = 1;
  r.params = *params;
  r.mode = mode;
  r.absence = absence;
  ++pending_wca.count;
  *wcaId = r.id;
  return 0;
}
uint32_t WCA_NewRequest(void*, uint8_t wcaId, uint32_t, uint32_t duration) {
  pending_wca_request* r = wca_find(wcaId);
  if (r == nullptr || pending_wca.fail_new_request) return 1;
  ++r->newRequests;
  r->duration = duration;
  return 0;
}
uint32_t WCA_EndOffchannel(void*, uint8_t wcaId, uint32_t) {
  if (pending_wca_request* r = wca_find(wcaId)) ++r->ends, r->live = 0;
  return 0;
}
uint32_t WCA_CancelRequest(void*, uint8_t wcaId) {
  if (pending_wca_request* r = wca_find(wcaId)) ++r->cancels;
  return 0;
}
uint32_t WCA_NotifyPostReqProcess(void*, uint8_t wcaId) {
  ++pending_wca.notifies_total;
  if (pending_wca_request* r = wca_find(wcaId)) ++r->notifies;
  return 0;
}
uint32_t WCA_ReqResume(void*, uint8_t wcaId) {
  if (pending_wca_request* r = wca_find(wcaId)) ++r->resumes;
  return 0;
}
void pending_wca_grant(uint8_t wcaId, uint32_t error) {
  if (pending_wca_request* r = wca_find(wcaId)) r->params.startCb(wcaId, r->params.ctx, error);
}
void pending_wca_finish(uint8_t wcaId) {
  if (pending_wca_request* r = wca_find(wcaId)) r->params.finishCb(wcaId, r->params.ctx);
}

// --- The vdev layer's other neighbours ------------------------------------------------------
pending_vdev_counts pending_vdev_calls;
void WLANWRS_InitializeRssiThresholds(tWmiVdevEntry*) { ++pending_vdev_calls.rssi_inits; }
uint32_t WLANWMI_updateBeaconParam(tHalMacContext*, const uint8_t* block) {
  ++pending_vdev_calls.beacon_param_updates;
  std::memcpy(pending_vdev_calls.last_beacon_block, block, 14);
  return 0;
}
uint32_t halPS_SetVdevPsParam(tHalMacContext*, uint32_t) { return ++pending_vdev_calls.ps_params, 0; }
uint32_t wlanPower_ExtBSSEvent(tHalMacContext*, uint32_t event, uint32_t, uint32_t, uint32_t, uint32_t) {
  ++pending_vdev_calls.ext_bss_events;
  pending_vdev_calls.last_ext_event = event;
  return 0;
}
