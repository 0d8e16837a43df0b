// Routing groups: the roam-scan commands to the roam-scan module, and the host's
// suspend and resume to the HAL with network-list offload following the host.
#include <cstring>

#include "hal_context.h"
#include "hal_ind_msgs.h"
#include "hal_msg.h"
#include "wmi_callees.h"
#include "wlan_log.h"
#include "wlan_pal.h"
#include "wmi_groups.h"
#include "wmi_msg.h"
#include "wmi_scan_links.h"
#include "wmi_vdev_internal.h"

using namespace wmi_groups;

namespace {
constexpr uint32_t kErr = 2;
constexpr uint32_t kTrace = 4;
constexpr uint32_t kSuspendReqLen = 16;
constexpr uint32_t kResumeReqLen = 9;

NloContext* nlo(tHalMacContext* pMac) { return static_cast<NloContext*>(pMac->hal.nloCtx); }
}  // namespace

uint32_t WLANWMI_ScanRoamOffloadCommandHandler(tHalMacContext* pMac, uint32_t id, WmiTlvParamInfo* tlvs, uint32_t,
                                               uint8_t*) {
  halLog(pMac, kTrace, "%s: %d: [R] WMI CMD %x", "WLANWMI_ScanRoamOffloadCommandHandler", __LINE__, id);
  uint32_t (*target)(tHalMacContext*, WmiTlvParamInfo*) = nullptr;
  switch (id) {
    case 0xb001: target = WLANWRS_SetMonitoringMode; break;
    case 0xb002: target = WLANWRS_SetRssiThreshold; break;
    case 0xb003: target = WLANWRS_SetMonitoringPeriod; break;
    case 0xb004: target = WLANWRS_RssiChangeThreshold; break;
    default: return 1;  // the AP profile and the roam offload ids are not served
  }
  // The roam-scan entries read the fixed record: a command without it goes nowhere.
  if (target == nullptr || fixed(tlvs) == nullptr) return 1;
  target(pMac, tlvs);
  return 0;
}

uint32_t WLANWMI_PdevSuspend(tHalMacContext* pMac, uint32_t value) {
  constexpr const char* kLogSource = "wmi_suspend_resume_cmd_handler";
  WMI_LOG(kTrace, "+WLANWMI_PdevSuspend");
  uint8_t* m = alloc_zeroed(kSuspendReqLen);
  if (m == nullptr) {
    WMI_LOG(kErr, "Failed to send suspend_ind. unable to alloc memory");
    return 1;
  }
  wmi_vdev_internal::st32(m + 8, value);
  const uint32_t result = to_hal("halMsg_HostSuspendInd", halMsg_HostSuspendInd, pMac, m, kSuspendReqLen) ? 1 : 0;
  if (WLANSCAN_NLO_HostSuspend) WLANSCAN_NLO_HostSuspend(nlo(pMac));
  return result;
}

uint32_t WLANWMI_PdevResume(tHalMacContext* pMac, uint32_t value) {
  constexpr const char* kLogSource = "wmi_suspend_resume_cmd_handler";
  WMI_LOG(kTrace, "+WLANWMI_PdevResume");
  if (WLANSCAN_NLO_HostResume) WLANSCAN_NLO_HostResume(nlo(pMac));
  uint8_t* m = alloc_zeroed(kResumeReqLen);
  if (m == nullptr) {
    WMI_LOG(kErr, "Failed to send resume_req. unable to alloc memory");
    return 1;
  }
  m[8] = static_cast<uint8_t>(value);
  return to_hal("halMsg_HostResumeReq", halMsg_HostResumeReq, pMac, m, kResumeReqLen) ? 1 : 0;
}

uint32_t WLANWMI_SuspendResumeCommandHandler(tHalMacContext* pMac, uint32_t id, WmiTlvParamInfo*, uint32_t,
                                             uint8_t*) {
  constexpr const char* kLogSource = "wmi_suspend_resume_cmd_handler";
  if (id == 0x11001) {
    WMI_LOG(kTrace, "WMI_PDEV_SUSPEND_CMDID");
    return WLANWMI_PdevSuspend(pMac, 0);
  }
  if (id == 0x11002) {
    WMI_LOG(kTrace, "WMI_PDEV_RESUME_CMDID");
    return WLANWMI_PdevResume(pMac, 0);
  }
  return 0;
}
