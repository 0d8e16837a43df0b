#include "image_links.h"

#include "bt_core.h"
#include "cxm.h"
#include "err_crash_log.h"
#include "hal_ra_adapt.h"
#include "pending_stubs.h"
#include "pfal_os.h"
#include "pm.h"
#include "pwrsave_dma.h"
#include "pwrsave_engine.h"
#include "pwrsave_pending_stubs.h"
#include "pwrsave_slm_msgs.h"
#include "sys_m.h"
#include "ubsp.h"
#include "ubsp_err.h"
#include "slm_common.h"
#include "slm_link.h"
#include "slm_main.h"
#include "slm_sw_templates.h"
#include "wlan_mtp.h"
#include "wlan_sm.h"
#include "wlan_scan.h"
#include "wlan_srm_batchscan.h"
#include "wlan_srm_extscan.h"
#include "wlan_srm_obss_scan.h"
#include "wlan_srm_pno.h"
#include "wlan_srm_rm.h"
#include "wlan_srm_router.h"
#include "wmi_msg.h"

const radio_module_getter tmc_image_module_getters[RADIO_MODULE_COUNT] = {
    pm_get_module_if, CxM_GetModuleInterface, bt_core_GetModuleIf, WLAN_GetModuleInterface, FM_GetModuleInterface};

const err_fatal_links_type err_image_fatal_links = {sys_m_reason_buffer, err_crash_log_record,
                                                    sys_m_fatal_notify};

const boot_ubsp_entries_type boot_image_ubsp_entries = {
    ubsp_cmem_init, ubsp_cmem_alloc, stack_protect_init, ubsp_set_vector_mode, ubsp_trace_resume,
    ubsp_err_signal};

// The WMI layer's entries the HAL reaches through weak references: named here so
// that the image links the layer's modules.
__attribute__((used)) const void* const image_wlan_wmi_entries[] = {
    reinterpret_cast<const void*>(WLANWMI_MessageHandler),   reinterpret_cast<const void*>(WLANWMI_Deinit),
    reinterpret_cast<const void*>(WLANWMI_ShouldSendHalRsp), reinterpret_cast<const void*>(WLANWMI_GetCmdName),
    reinterpret_cast<const void*>(WLANWMI_GetEventName),     reinterpret_cast<const void*>(wlan_sm_enable),
    reinterpret_cast<const void*>(wlan_sm_disable),          reinterpret_cast<const void*>(wlan_sm_process_event_job)};

// The link manager's entries the HAL and the hardware units reach through weak
// references (firmware/wlan/hal/slm_links.h).
__attribute__((used)) const void* const image_wlan_slm_entries[] = {
    reinterpret_cast<const void*>(slmInit),          reinterpret_cast<const void*>(slmJobDispatcher),
    reinterpret_cast<const void*>(slmMsgDispatcher), reinterpret_cast<const void*>(slmJobPost),
    reinterpret_cast<const void*>(slmCommonIntrLock), reinterpret_cast<const void*>(slmCommonIntrUnlock),
    reinterpret_cast<const void*>(slmCommonAddBssReq), reinterpret_cast<const void*>(CommonAddBss),
    reinterpret_cast<const void*>(Common_DelBss),     reinterpret_cast<const void*>(Common_AddSta),
    reinterpret_cast<const void*>(Common_DelSta),     reinterpret_cast<const void*>(PeerLinkMonAdjust),
    reinterpret_cast<const void*>(ra_GetStaStats),   reinterpret_cast<const void*>(slmPsPollCtsTemplates),
    reinterpret_cast<const void*>(slmP2pMsgHandler)};

// The scan engine's entries the HAL and the link manager reach through weak references
// (firmware/wlan/hal/scan_links.h).
__attribute__((used)) const void* const image_wlan_scan_entries[] = {
    reinterpret_cast<const void*>(static_cast<uint32_t (*)(tHalMacContext*)>(WLANSCAN_Init)),
    reinterpret_cast<const void*>(static_cast<void (*)(tHalMacContext*)>(WLANSCAN_DeInit)),
    reinterpret_cast<const void*>(WLANWMI_InitScanRspHandler), reinterpret_cast<const void*>(WLANWMI_FinishScanRspHandler),
    reinterpret_cast<const void*>(WLANSCANSCHED_ProcessJob),
    reinterpret_cast<const void*>(
        static_cast<uint32_t (*)(tHalMacContext*, uint32_t, uint32_t)>(WLANSCANSCHED_DisableScanScheduler)),
    reinterpret_cast<const void*>(static_cast<uint32_t (*)(tHalMacContext*, uint32_t)>(WLANSCANSCHED_EnableScanScheduler)),
    reinterpret_cast<const void*>(WLANSCAN_GetScanHandle), reinterpret_cast<const void*>(WLANSCAN_SetChanList),
    reinterpret_cast<const void*>(WLANSRM_Init), reinterpret_cast<const void*>(WLANSRM_Deinit),
    reinterpret_cast<const void*>(WLANSRM_RM_RegisterScanEvents),
    reinterpret_cast<const void*>(WLANSRM_RM_RxMsgCback), reinterpret_cast<const void*>(WLANRxMgmtFrRt_Rx_Mgmt_Fr_Ind),
    reinterpret_cast<const void*>(WLANSRM_BatchScan_Init), reinterpret_cast<const void*>(WLANSRM_BatchScan_Deinit),
    reinterpret_cast<const void*>(WLANSRM_ExtScan_Init), reinterpret_cast<const void*>(WLANSRM_ExtScan_Deinit),
    reinterpret_cast<const void*>(WLANSRM_OBSS_SCAN_Init), reinterpret_cast<const void*>(WLANSRM_OBSS_SCAN_Deinit),
    reinterpret_cast<const void*>(WLAN_MRM_SingleNoaExpiredCB)};

// Preferred-network offload's entries the HAL's firmware start and stop and its
// start-scan continuation reach through weak references (scan_links.h).
__attribute__((used)) const void* const image_wlan_pno_entries[] = {
    reinterpret_cast<const void*>(WLANSRM_PnoScan_Init), reinterpret_cast<const void*>(WLANSRM_PnoScan_Stop),
    reinterpret_cast<const void*>(static_cast<uint32_t (*)(uint32_t)>(WLANSRM_PNO_ScanEventHandler))};

// Power save's entries that the HAL's debug capture and the link manager reach through
// weak references (firmware/wlan/slm/pwrsave_links.h): named here so that the image
// links them.
__attribute__((used)) const void* const image_wlan_pwrsave_entries[] = {
    reinterpret_cast<const void*>(PwrSaveUtility_DXEregdump),
    reinterpret_cast<const void*>(PwrSaveUtility_RequestPwrDown),
    reinterpret_cast<const void*>(PwrSaveUtility_WlanChipPwrUp),
    reinterpret_cast<const void*>(PwrSave_TxCompletionHandler),
    reinterpret_cast<const void*>(slmPsBmpsPwrDownSeq),
    reinterpret_cast<const void*>(slmPsEnterBmpsMsgHandler),
    reinterpret_cast<const void*>(slmPsExitBmpsMsgHandler),
    reinterpret_cast<const void*>(slmPsSuspendBmpsMsgHandler),
    reinterpret_cast<const void*>(slmPsResumeBmpsMsgHandler),
    reinterpret_cast<const void*>(slmPsEnterUapsdMsgHandler),
    reinterpret_cast<const void*>(slmPsExitUapsdMsgHandler),
    reinterpret_cast<const void*>(slmPsRegAccessMsgHandler),
    reinterpret_cast<const void*>(slmPsPwrUpMsgHandler),
    reinterpret_cast<const void*>(slmPsStartSpecPsPollMsgHandler),
    reinterpret_cast<const void*>(slmPsStopSpecPsPollMsgHandler),
    reinterpret_cast<const void*>(slmPsBmpsExit),
    reinterpret_cast<const void*>(slmPsBmpsSuspend),
    reinterpret_cast<const void*>(slmPsWakeupJob),
    reinterpret_cast<const void*>(slmPsPwrUpJob),
    reinterpret_cast<const void*>(slmPsStartTimersPostEnterBmps),
    reinterpret_cast<const void*>(slmPsBmpsLinkIdle)};

void image_install_links(void) {
  boot_install_ubsp_entries(&boot_image_ubsp_entries);
  ubsp_place_code();
  rcinit_install_table(&rcinit_image_table);
  tmc_install_module_getters(tmc_image_module_getters);
  err_install_fatal_links(&err_image_fatal_links);
  if (tests_register_drivers) tests_register_drivers();
}
