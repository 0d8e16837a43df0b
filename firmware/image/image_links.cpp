#include "image_links.h"

#include "bt_core.h"
#include "cxm.h"
#include "err_crash_log.h"
#include "hal_ra_adapt.h"
#include "pfal_os.h"
#include "pm.h"
#include "pwrsave_arb.h"
#include "pwrsave_beacon.h"
#include "pwrsave_dma.h"
#include "pwrsave_imps.h"
#include "pwrsave_engine.h"
#include "pwrsave_init.h"
#include "pwrsave_chip.h"
#include "pwrsave_cmem_lpr.h"
#include "pwrsave_ntbtt.h"
#include "pwrsave_lphb.h"
#include "pwrsave_offload.h"
#include "pwrsave_pktflt.h"
#include "pwrsave_route.h"
#include "pwrsave_txptrn.h"
#include "pwrsave_txpath.h"
#include "pwrsave_uapsd.h"
#include "pwrsave_pwrdown_seq.h"
#include "slm_coex.h"
#include "pwrsave_slm_msgs.h"
#include "pwrsave_rssi.h"
#include "pwrsave_rssi_mon.h"
#include "pwrsave_rx.h"
#include "pwrsave_rxframes.h"
#include "pwrsave_tidelink.h"
#include "pwrsave_timer.h"
#include "sys_m.h"
#include "ubsp.h"
#include "ubsp_err.h"
#include "slm_common.h"
#include "slm_link.h"
#include "slm_main.h"
#include "slm_tx.h"
#include "slm_mcc.h"
#include "slm_callees.h"
#include "slm_rx_route.h"
#include "slm_sw_templates.h"
#include "slm_tdls.h"
#include "wlan_mtp.h"
#include "wlan_sm.h"
#include "wlan_nlo.h"
#include "wlan_roam_scan.h"
#include "wlan_scan_wmi.h"
#include "wlan_wca.h"
#include "wmi_vdev.h"
#include "wlan_scan.h"
#include "wlan_srm_batchscan.h"
#include "wlan_srm_extscan.h"
#include "wlan_srm_obss_scan.h"
#include "wlan_srm_pno.h"
#include "wlan_srm_roamscan.h"
#include "wlan_srm_so.h"
#include "wlan_srm_rm.h"
#include "wlan_srm_router.h"
#include "wmi_groups.h"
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
    reinterpret_cast<const void*>(wlan_sm_disable),          reinterpret_cast<const void*>(wlan_sm_process_event_job),
    reinterpret_cast<const void*>(WLANWMI_SendUpdateStatsEvent), reinterpret_cast<const void*>(WLANWMI_BA_BtCoexIndication),
    reinterpret_cast<const void*>(WLANWMI_SendAddBaReq),     reinterpret_cast<const void*>(WLANWMI_SendTxCompleteInd),
    reinterpret_cast<const void*>(WLANWMI_SendStaKickoutEvent), reinterpret_cast<const void*>(WLANWMI_SendRxErrorInd)};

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

// The coexistence manager's and power save's entries the link manager's coexistence
// reaches through weak references (firmware/wlan/slm/slm_coex_links.h).
__attribute__((used)) const void* const image_wlan_coex_entries[] = {
    reinterpret_cast<const void*>(CxM_CP_wlanRegister),          reinterpret_cast<const void*>(CxM_CP_wlanDeregister),
    reinterpret_cast<const void*>(CxM_MSG_WLAN2CP_Event),        reinterpret_cast<const void*>(CxM_MSG_WLAN2CP_ExEvent),
    reinterpret_cast<const void*>(CxM_MSG_WLAN2CP_WlanChannel),  reinterpret_cast<const void*>(CxM_MSG_WLAN2CP_ModeAck),
    reinterpret_cast<const void*>(CxM_MSG_WLAN2CP_RxMonitor),    reinterpret_cast<const void*>(CxM_MSG_WLAN2CP_SetNoaStatus),
    reinterpret_cast<const void*>(CxM_MSG_WLAN2CP_WlanActivityState),
    reinterpret_cast<const void*>(CxM_MSG_WLAN2CP_SetHostReady), reinterpret_cast<const void*>(CxM_MSG_WLAN2CP_ShortPreferPspoll),
    reinterpret_cast<const void*>(CxM_DP_wlanEarlyGrantRelease), reinterpret_cast<const void*>(CxM_DP_wlanClientStatus),
    reinterpret_cast<const void*>(CxM_DP_wlanMccInd),            reinterpret_cast<const void*>(CxM_DP_wlanPowerEvent),
    reinterpret_cast<const void*>(CxM_DP_wlanBeaconNotice),      reinterpret_cast<const void*>(CxM_DP_wlanIbssBeacon),
    reinterpret_cast<const void*>(CxM_TIMER_ArmWlanGrant),
    reinterpret_cast<const void*>(CxM_TIMER_StopWlanGrant),      reinterpret_cast<const void*>(PwrSave_GetScanPmState),
    reinterpret_cast<const void*>(PwrSaveUtility_SendFwStatusMsg)};

// The off-channel arbiter's answers the HAL reaches through weak references
// (firmware/wlan/hal/slm_links.h), and the WMI layer's and scan engine's entries the
// arbiter reaches through weak references (firmware/wlan/slm/wca_links.h).
__attribute__((used)) const void* const image_wlan_wca_entries[] = {
    reinterpret_cast<const void*>(WCA_InitScanResponse), reinterpret_cast<const void*>(WCA_FinishScanResponse),
    reinterpret_cast<const void*>(sm_shared_create),     reinterpret_cast<const void*>(sm_shared_delete),
    reinterpret_cast<const void*>(wlan_sm_init_state),   reinterpret_cast<const void*>(wlan_sm_get_state),
    reinterpret_cast<const void*>(wlan_sm_dispatch),     reinterpret_cast<const void*>(wlan_sm_transition),
    reinterpret_cast<const void*>(WLANWMI_GetUpStaList), reinterpret_cast<const void*>(WLANWMI_GetVdevMacAddr),
    reinterpret_cast<const void*>(WLANWMI_TapHalRequest), reinterpret_cast<const void*>(WLANSCAN_IsSpecialScan)};

// The host-scan front's, network-list offload's and the roam-scan thresholds'
// entries the WMI layer reaches through weak references
// (firmware/wlan/wmi/wmi_scan_links.h), the 11d list update the HAL's
// channel-list request reaches (firmware/wlan/hal/scan_links.h), and the roam-scan
// crossing the HAL's RSSI indication reaches while WMI runs (hal_ps_rssi.cpp).
__attribute__((used)) const void* const image_wlan_wmi_scan_entries[] = {
    reinterpret_cast<const void*>(WLANWMI_ScanCommandHandler), reinterpret_cast<const void*>(WLANWMI_ScanHostInit),
    reinterpret_cast<const void*>(WLANWMI_ScanHostDeInit),     reinterpret_cast<const void*>(WLANWMI_NloCommandHandler),
    reinterpret_cast<const void*>(WLANSCAN_NLO_Init),          reinterpret_cast<const void*>(WLANSCAN_NLO_DeInit),
    reinterpret_cast<const void*>(WLANWMI_ScanUpdate11dChanListPower),
    reinterpret_cast<const void*>(WLANWRS_InitializeRssiThresholds), reinterpret_cast<const void*>(WLANWRS_SetMonitoringMode),
    reinterpret_cast<const void*>(WLANWRS_SetRssiThreshold),  reinterpret_cast<const void*>(WLANWRS_SetMonitoringPeriod),
    reinterpret_cast<const void*>(WLANWRS_RssiChangeThreshold),
    reinterpret_cast<const void*>(WLANWRS_SendRssiIndication)};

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
    reinterpret_cast<const void*>(WLAN_MRM_SingleNoaExpiredCB), reinterpret_cast<const void*>(WLANWMI_Scan_BtCoexIndication)};

// Preferred-network offload's entries the HAL's firmware start and stop and its
// start-scan continuation reach through weak references (scan_links.h).
__attribute__((used)) const void* const image_wlan_pno_entries[] = {
    reinterpret_cast<const void*>(WLANSRM_PnoScan_Init), reinterpret_cast<const void*>(WLANSRM_PnoScan_Stop),
    reinterpret_cast<const void*>(static_cast<uint32_t (*)(uint32_t)>(WLANSRM_PNO_ScanEventHandler))};

// The roam-scan offload's and the scan-offload client's start and stop, reached by the
// HAL's firmware start and stop through weak references (scan_links.h).
__attribute__((used)) const void* const image_wlan_roam_so_entries[] = {
    reinterpret_cast<const void*>(WLANSRM_ROAM_Init), reinterpret_cast<const void*>(WLANSRM_ROAM_DeInit),
    reinterpret_cast<const void*>(WLANSRM_SO_Init), reinterpret_cast<const void*>(WLANSRM_SO_DeInit)};

// Power save's entries that the HAL's debug capture and the link manager reach through
// weak references (firmware/wlan/slm/pwrsave_links.h): named here so that the image
// links them.
__attribute__((used)) const void* const image_wlan_pwrsave_entries[] = {
    reinterpret_cast<const void*>(PwrSaveUtility_DXEregdump),
    reinterpret_cast<const void*>(PwrSaveUtility_RequestPwrDown),
    reinterpret_cast<const void*>(PwrSaveUtility_WlanChipPwrUp),
    reinterpret_cast<const void*>(PwrSave_GetBssTimers),
    reinterpret_cast<const void*>(PwrSave_StartWakeTimer),
    reinterpret_cast<const void*>(PwrSave_CalcNextTbtt),
    reinterpret_cast<const void*>(PwrSave_TxCompletionHandler),
    reinterpret_cast<const void*>(slmPsBmpsPwrDownSeq),
    reinterpret_cast<const void*>(nTBTTWlanChipPwrDown),
    reinterpret_cast<const void*>(PwrSave_ProcessBcnTim),
    reinterpret_cast<const void*>(PwrSave_BcnIeFilterCheck),
    reinterpret_cast<const void*>(CmemLpr_PrintWlanLog),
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
    reinterpret_cast<const void*>(slmPsEnterImpsMsgHandler),
    reinterpret_cast<const void*>(slmPsExitImpsMsgHandler),
    reinterpret_cast<const void*>(slmPsExitImpsSyncMsgHandler),
    reinterpret_cast<const void*>(slmPsEnterImpsSyncMsgHandler),
    reinterpret_cast<const void*>(slmPsImpsEnterJob),
    reinterpret_cast<const void*>(slmPsImpsExitJob),
    reinterpret_cast<const void*>(slmPsImpsPwrDownSeq),
    reinterpret_cast<const void*>(slmTxDataFrameHandler),
    reinterpret_cast<const void*>(slmTransmitEncryptedMsg_disa),
    reinterpret_cast<const void*>(slmPsCheckDxeCsrForScan),
    reinterpret_cast<const void*>(slmHandleSendDebugInfoJobHandler),
    reinterpret_cast<const void*>(wlanPower_Init),
    reinterpret_cast<const void*>(wlanPower_Stop),
    reinterpret_cast<const void*>(wlanPower_ImpsCtrlEnable),
    reinterpret_cast<const void*>(wlanPower_HandleEnterImpsReq),
    reinterpret_cast<const void*>(wlanPower_HandleExitImpsReq),
    reinterpret_cast<const void*>(wlanPower_ImpsMsgDecisionEnter),
    reinterpret_cast<const void*>(wlanPower_ImpsMsgDecisionExit),
    reinterpret_cast<const void*>(wlanPower_BmpsEntered),
    reinterpret_cast<const void*>(wlanPower_BmpsExited),
    reinterpret_cast<const void*>(wlanPower_UapsdExited),
    reinterpret_cast<const void*>(wlanPower_ExtEvent),
    reinterpret_cast<const void*>(wlanPower_ScanRequest),
    reinterpret_cast<const void*>(wlanPower_ScanDone),
    reinterpret_cast<const void*>(PwrSaveUapsd_ScanStartStop),
    reinterpret_cast<const void*>(slmHandle_BcnRcvdJob),
    reinterpret_cast<const void*>(slmPsStartTimersPostEnterBmps),
    reinterpret_cast<const void*>(slmPsBmpsLinkIdle),
    reinterpret_cast<const void*>(PwrSaveUtility_PostRxpIntrIndJob),
    reinterpret_cast<const void*>(PwrSaveUtility_PostRxpSysOutOfMemoryJob),
    reinterpret_cast<const void*>(PwrSave_TideLinkInit),
    reinterpret_cast<const void*>(PwrSave_TideLinkCfg),
    reinterpret_cast<const void*>(slmConfigureFwToFilterAllBcns),
    reinterpret_cast<const void*>(PwrSave_GetAvgRssi),
    reinterpret_cast<const void*>(PwrSaveUtility_InspectRxDataFrame),
    reinterpret_cast<const void*>(PwrSaveUapsd_ProcessRxAcFlags),
    reinterpret_cast<const void*>(PwrSave_Init),
    reinterpret_cast<const void*>(PwrSave_DeInit),
    reinterpret_cast<const void*>(PwrSaveBmps_RxFrameHandler),
    reinterpret_cast<const void*>(PwrSaveBmps_RxDataFrameHandler),
    reinterpret_cast<const void*>(dropBCMC),
    reinterpret_cast<const void*>(PwrSave_RegulateTrafficIntrHandler),
    reinterpret_cast<const void*>(PwrSave_GetOffloadFlags),
    reinterpret_cast<const void*>(PwrSave_GetSnapProtocol),
    reinterpret_cast<const void*>(PwrSave_HandledAsNsRequest),
    reinterpret_cast<const void*>(PwrSave_HandledAsArpRequest),
    reinterpret_cast<const void*>(PwrSave_HandledAsNATKeepAlive),
    reinterpret_cast<const void*>(PwrSave_HandledAsLowPowerHeartBeat),
    reinterpret_cast<const void*>(PwrSave_LowPowerHeartBeatMsgHandler),
    reinterpret_cast<const void*>(PwrSave_LphbDataPathInd),
    reinterpret_cast<const void*>(RssiMonTmrStart),
    reinterpret_cast<const void*>(RssiMonTmrStop),
    reinterpret_cast<const void*>(RssiMonTmrRestart),
    reinterpret_cast<const void*>(PwrSaveBmps_MonBssPeerRssi),
    reinterpret_cast<const void*>(PwrSaveBmps_RssiMonRegisterClient),
    reinterpret_cast<const void*>(PwrSaveBmps_RssiMonSetThreshold),
    reinterpret_cast<const void*>(PwrSaveBmps_RssiMonClearClient),
    reinterpret_cast<const void*>(PwrSave_GtkOffloadInitBss),
    reinterpret_cast<const void*>(PwrSave_TxPtrnBssInit),
    reinterpret_cast<const void*>(PwrSave_SetRoutingOffload),
    reinterpret_cast<const void*>(PwrSaveBmps_InitBssPsState),
    reinterpret_cast<const void*>(slmPsAddMatchPtrnMsgHandler),
    reinterpret_cast<const void*>(slmPsRemMatchPtrnMsgHandler),
    reinterpret_cast<const void*>(slmPsHostOffloadMsgHandler),
    reinterpret_cast<const void*>(slmPsExitWowlMsgHandler),
    reinterpret_cast<const void*>(slmPsGtkOffloadMsgHandler),
    reinterpret_cast<const void*>(slmPsGtkOffloadGetInfoMsgHandler),
    reinterpret_cast<const void*>(slmPsAddBcnFilterMsgHandler),
    reinterpret_cast<const void*>(slmPsRemBcnFilterMsgHandler),
    reinterpret_cast<const void*>(slmPsSetKeepAliveMsgHandler),
    reinterpret_cast<const void*>(slmPsGetRssiMsgHandler),
    reinterpret_cast<const void*>(slmPsGetRoamRssiMsgHandler),
    reinterpret_cast<const void*>(PwrSave_ClearWakeFlag),
    reinterpret_cast<const void*>(PwrSave_SetHostSuspendOffload),
    reinterpret_cast<const void*>(PwrSave_SetSwMcBcFilter),
    reinterpret_cast<const void*>(PwrSave_IsNoaScheduled),
    reinterpret_cast<const void*>(RouteOffloadRx_HandleRxFrame),
    reinterpret_cast<const void*>(UpdateRouteTable),
    reinterpret_cast<const void*>(slmRouteIsOffloadInactive),
    reinterpret_cast<const void*>(slmSetPacketFilterMsgHandler),
    reinterpret_cast<const void*>(slmClearPacketFilterMsgHandler),
    reinterpret_cast<const void*>(slmPacketFilterMatchCountMsgHandler),
    reinterpret_cast<const void*>(slmSetMcAddrListMsgHandler),
    reinterpret_cast<const void*>(ProcessRxPacket_ForFilterMatch),
    reinterpret_cast<const void*>(ProcessRxPacket_MCFilterMatch),
    reinterpret_cast<const void*>(slmPktFltInitBss),
    reinterpret_cast<const void*>(slmDeinitCoalesceBuffer),
    reinterpret_cast<const void*>(slmPsAddPeriodicTxPtrnMsgHandler),
    reinterpret_cast<const void*>(slmPsRemPeriodicTxPtrnMsgHandler),
    reinterpret_cast<const void*>(PwrSave_UpdatePeriodicTxPtrn)};

// The link manager's entries the HAL's dump commands reach through weak references
// (firmware/wlan/hal/slm_links.h): MCC debug and policy-maker entries, TDLS frames and
// the dynamic-offload switch.
__attribute__((used)) const void* const image_wlan_dump_entries[] = {
    reinterpret_cast<const void*>(mcc_FeatureEnable),
    reinterpret_cast<const void*>(mcc_DumpStatus),
    reinterpret_cast<const void*>(mcc_DumpBeaconStatus),
    reinterpret_cast<const void*>(mcc_ResetTsfTickDiff),
    reinterpret_cast<const void*>(mcc_ResetNumMissBcn),
    reinterpret_cast<const void*>(mcc_DumpTriggerSynchBeacon),
    reinterpret_cast<const void*>(mcc_EnableEventScheduler),
    reinterpret_cast<const void*>(mcc_EnableDwellTimeScheduler),
    reinterpret_cast<const void*>(mcc_SetMaxChannelDwellTime),
    reinterpret_cast<const void*>(mcc_GetValidSlotIdxFromStaIdx),
    reinterpret_cast<const void*>(mcc_SetCredentialPair),
    reinterpret_cast<const void*>(mcc_SetConfigParams),
    reinterpret_cast<const void*>(mcc_PolicyMakerDumpConfig),
    reinterpret_cast<const void*>(mcc_PolicyMakerDumpStats),
    reinterpret_cast<const void*>(mcc_PolicyMakerDumpClassBStats),
    reinterpret_cast<const void*>(mcc_PolicyMakerSetConfig),
    reinterpret_cast<const void*>(mcc_DebugMemTrace),
    reinterpret_cast<const void*>(mcc_DebugUnitTest),
    reinterpret_cast<const void*>(Common_SetDynOffloadDisable),
    reinterpret_cast<const void*>(Common_CxmHostReady),
    reinterpret_cast<const void*>(slmTdlsSendChannelSwitchRequest),
    reinterpret_cast<const void*>(slmTdlsSendChannelSwitchResponse),
    reinterpret_cast<const void*>(slmTdlsSendQoSNullFrm),
    reinterpret_cast<const void*>(cxm2SlmSetResetWlanSARBackoff)};

void image_install_links(void) {
  boot_install_ubsp_entries(&boot_image_ubsp_entries);
  ubsp_place_code();
  rcinit_install_table(&rcinit_image_table);
  tmc_install_module_getters(tmc_image_module_getters);
  err_install_fatal_links(&err_image_fatal_links);
  if (tests_register_drivers) tests_register_drivers();
}
