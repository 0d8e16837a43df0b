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

// --- Neighbours of the handler groups ---------------------------------------------------------
pending_group_counts pending_group_calls;
pending_group_controls pending_group_steer = {0};
namespace {
void note(const char* name, uint32_t a = 0, uint32_t b = 0) {
  pending_group_counts& c = pending_group_calls;
  if (c.count < sizeof c.calls / sizeof c.calls[0]) c.calls[c.count] = {name, a, b};
  ++c.count;
}
}  // namespace

void wlanPower_SetUapsdAcParams(uint8_t sta, uint32_t ac, const uint32_t* params) {
  note("wlanPower_SetUapsdAcParams", sta, ac);
  std::memcpy(pending_group_calls.last_uapsd_params, params, 16);
}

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
