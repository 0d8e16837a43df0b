// Temporary versions of the WMI layer's neighbours (see pending_stubs.h).
#include "pending_stubs.h"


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



