// Temporary versions of the WMI layer's neighbours (see pending_stubs.h).
#include "pending_stubs.h"

#include <cstring>

#include "hal_bmu.h"
#include "hal_context.h"
#include "wconn_util.h"
#include "wlan_mtp.h"
#include "wlan_pal.h"

pending_wmi_counts pending_wmi_calls;
pending_wmi_controls pending_wmi_steer = {0, 1};

void halPS_RefreshBssCfgFlag(tHalMacContext*) { ++pending_wmi_calls.bss_cfg_refreshes; }

uint32_t rfGetTransceiverVariant(tHalMacContext*) { return pending_wmi_steer.rf_variant; }
uint32_t halPhy_GetChainCount(tHalMacContext*) { return pending_wmi_steer.chain_count; }

// --- The vdev layer's other neighbours ------------------------------------------------------
pending_vdev_counts pending_vdev_calls;
void WLANWRS_InitializeRssiThresholds(tWmiVdevEntry*) { ++pending_vdev_calls.rssi_inits; }

// --- Neighbours of the handler groups ---------------------------------------------------------
pending_group_counts pending_group_calls;
pending_group_controls pending_group_steer = {0};
namespace {
void note(const char* name, uint32_t a = 0, uint32_t b = 0) {
  pending_group_counts& c = pending_group_calls;
  if (c.count < sizeof c.calls / sizeof c.calls[0]) c.calls[c.count] = {name, a, b};
  ++c.count;
}
uint32_t tlv_word(WmiTlvParamInfo* tlvs) {
  uint32_t v = 0;
  if (tlvs && tlvs[0].tlv_ptr) std::memcpy(&v, static_cast<const uint8_t*>(tlvs[0].tlv_ptr) + 4, 4);
  return v;
}
}  // namespace

uint32_t WLANWRS_SetMonitoringMode(tHalMacContext*, WmiTlvParamInfo* t) { return note("WLANWRS_SetMonitoringMode", tlv_word(t)), 0; }
uint32_t WLANWRS_SetRssiThreshold(tHalMacContext*, WmiTlvParamInfo* t) { return note("WLANWRS_SetRssiThreshold", tlv_word(t)), 0; }
uint32_t WLANWRS_SetMonitoringPeriod(tHalMacContext*, WmiTlvParamInfo* t) { return note("WLANWRS_SetMonitoringPeriod", tlv_word(t)), 0; }
uint32_t WLANWRS_RssiChangeThreshold(tHalMacContext*, WmiTlvParamInfo* t) { return note("WLANWRS_RssiChangeThreshold", tlv_word(t)), 0; }


uint32_t halPS_EnterWowlReq(tHalMacContext*, void*) { return note("halPS_EnterWowlReq"), pending_group_steer.hal_status; }
uint32_t halPS_ExitWowlReq(tHalMacContext*, void*) { return note("halPS_ExitWowlReq"), pending_group_steer.hal_status; }
uint32_t halPS_HandleAddBeaconFilter(tHalMacContext*, void* req) {
  note("halPS_HandleAddBeaconFilter");
  palFreeCommandBuff(req);
  return pending_group_steer.hal_status;
}
uint32_t halPS_HandleRemBeaconFilter(tHalMacContext*, void* req) {
  note("halPS_HandleRemBeaconFilter");
  palFreeCommandBuff(req);
  return pending_group_steer.hal_status;
}
uint32_t halPS_SetHostOffloadInFw(tHalMacContext*, void*) { return note("halPS_SetHostOffloadInFw"), pending_group_steer.hal_status; }
uint32_t halPS_SetKeepAliveInFw(tHalMacContext*, void* req) {
  note("halPS_SetKeepAliveInFw");
  palFreeCommandBuff(req);
  return pending_group_steer.hal_status;
}
