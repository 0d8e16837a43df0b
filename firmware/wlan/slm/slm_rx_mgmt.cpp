// Receive management route glue, the current channel record and the PHY test
// mode's messages: see slm_rx.h.
#include "cache_mmu.h"
#include "hal_bmu.h"
#include "hal_core.h"
#include "hal_feat_caps.h"
#include "hal_intr_regs.h"
#include "hal_slm_if.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "hal_internal.h"
#include "scan_links.h"
#include "slm_main.h"
#include "slm_mcc.h"
#include "slm_callees.h"
#include "slm_rx.h"
#include "slm_fw_rx_wq.h"
#include "wlan_log.h"
#include "wlan_util_io.h"


namespace {
constexpr char kLogSource[] = "slm_rx_mgmt.cpp";
constexpr uint32_t kFtmDataPathBit = 1u << 4;

struct RxMgmtRoute {
  uint32_t divertMask;  // bit 0 beacons, 1 probe responses, 2 probe requests, 3 action frames
  WlanRxMgmtRt2Hal_RxHook hook;
};
RxMgmtRoute g_route;

void program_ftm_filter() {
  WLAN_Util_RegUpdateBits(0xfb080b14, 0x10u << 16, 0xffu << 16);
  WLAN_Util_RegUpdateBits(0xfb0809a0, 0x20c0, 0x20c0 | 1u << 21);
  WLAN_Util_RegUpdateBits(0xfb080980, 0x20c0, 0x20c0 | 1u << 21);
  WLAN_Util_RegClearBits(0xfb0808f0, 1u << 0 | 1u << 8);
}
}  // namespace

uint32_t slmFwDataPathMask;
SlmChannelRecord slmCurrentChannel;

void WlanRxMgmtRt2Hal_Init(void) {
  g_route = {};
  halRegisterIntrCback(nullptr, SLM_SCAN_RESULT_WQ_SOURCE, 1, 1, WlanRxMgmtRt2Hal_ScanResultWQHandler);
}
void WlanRxMgmtRt2Hal_Deinit(void) { halDeRegisterIntrCback(nullptr, SLM_SCAN_RESULT_WQ_SOURCE, 1); }
void WlanRxMgmtRt2Hal_SetDivergeMask(uint32_t mask) { g_route.divertMask = mask; }
uint32_t WlanRxMgmtRt2Hal_IsDivertEnabled(void) { return g_route.divertMask != 0; }

uint32_t WlanRxMgmtRt2Hal_IsDiverted(uint32_t type, uint32_t subtype) {
  uint32_t bit = 0;
  switch ((type << 4 | subtype) & 0xff) {
    case 4: bit = 1u << 2; break;
    case 5: bit = 1u << 1; break;
    case 8: bit = 1u << 0; break;
    case 13: bit = 1u << 3; break;
    default: return 0;
  }
  return (g_route.divertMask & bit) ? 1 : 0;
}

uint32_t WlanRxMgmtRt2Hal_InvokeRxHook(uint32_t value) { return g_route.hook ? g_route.hook(value) : value; }

void WlanRxMgmtRt2Hal_IntrEnableScanResultWq(void) { halIntrEnable(SLM_SCAN_RESULT_WQ_SOURCE, 0, 0); }

uint32_t WlanRxMgmtRt2Hal_ScanResultWQHandler(void*, uint32_t source) {
  WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: ScanResultWQHandler : Disable the interrupt", "WlanRxMgmtRt2Hal_ScanResultWQHandler");
  halIntrDisable(SLM_SCAN_RESULT_WQ_SOURCE, 0, 0);
  WLAN_Util_RegWrite(0xfb080e84, 0x40000);
  halIntrClear(source);
  if (WLANRxMgmtFrRt_Rx_Mgmt_Fr_Ind) WLANRxMgmtFrRt_Rx_Mgmt_Fr_Ind();
  return 0;
}

void WlanRxMgmtRt2Hal_ReadRxCounters(uint32_t* out) {
  out[0] = WLAN_Util_RegRead(0xfb081800);
  out[1] = WLAN_Util_RegRead(0xfb080880);
  out[2] = WLAN_Util_RegRead(0xfb08248c);
}

// --- Test mode and channel ----------------------------------------------------------------
uint32_t slmFtmStartStopMsgHandler(void* msg, uint32_t, uint8_t*) {
  const bool start = hal_bytes::ld32(static_cast<uint8_t*>(msg) + 8) == 1;
  program_ftm_filter();
  PwrSaveUtility_EnterLock();
  if (start) {
    if (slmFwDataPathMask == 0) slmRxWqPlaceFwInDataPath(4);
    slmFwDataPathMask |= kFtmDataPathBit;
  } else {
    slmFwDataPathMask &= ~kFtmDataPathBit;
    if (slmFwDataPathMask == 0) slmRxWqRemoveFwFromDataPath(4);
  }
  PwrSaveUtility_ExitLock();
  return slmSendShortRsp(513);
}

uint32_t slmBssChannelUpdate(uint8_t bssIdx, uint16_t channel, uint16_t secondary) {
  tHalBssEntry* e = halBssTableGetBssInfo(bssIdx);
  if (!e) return 0;
  e->channel = channel;
  e->cbState = secondary;
  const uint8_t other = bssIdx ^ 1;
  if (hal_table::bss_valid(halGetMacContext(), other)) mcc_ChannelSwitchAnnouncement(bssIdx, channel, secondary, other);
  return 0;
}

uint32_t WlanRxMgmtRt2Hal_SetChannel(tHalMacContext*, uint8_t channel, uint32_t cbState, uint8_t, uint32_t) {
  slmCurrentChannel = {channel, cbState};
  return 0;
}

void slmSetChannelRecord(uint32_t channel, uint32_t secondary, uint8_t bssIdx, uint32_t role) {
  slmCurrentChannel = {channel, secondary};
  if (halMsg_GetHostWlanFeatCaps(33) && bssIdx < 2 && role == 3) {
    const tHalBssEntry* e = halBssTableGetBssInfo(bssIdx);
    if (e && e->channel != channel)
      slmBssChannelUpdate(bssIdx, static_cast<uint16_t>(channel), static_cast<uint16_t>(secondary));
  }
  slmCoexChannelChangeInfo(static_cast<uint8_t>(channel));
}

uint32_t slmSetChannelMsgHandler(void* msg, uint32_t, uint8_t*) {
  const uint8_t* m = static_cast<const uint8_t*>(msg);
  slmSetChannelRecord(hal_bytes::ld32(m + 8), hal_bytes::ld32(m + 12), m[16], hal_bytes::ld32(m + 20));
  uint8_t* rsp = slmNewRsp(RWLANFW_FW2HOST_SET_CHANNEL_RSP, 16);
  if (!rsp) return 1;
  return slmSendMsgToHal(rsp, 16, 0, 0);
}

uint32_t slmFtmInfoMsgHandler(void*, uint32_t, uint8_t*) {
  uint32_t rssi = 0, count = 0;
  slmRxWqGetMacFilterRssi(&rssi);
  slmRxWqGetMacFilterCount(&count);
  uint8_t* rsp = slmNewRsp(515, 20);
  if (!rsp) return 1;
  hal_bytes::st32(rsp + 12, rssi);
  hal_bytes::st32(rsp + 16, count);
  return slmSendMsgToHal(rsp, 20, 0, 0);
}

uint32_t slmRxpConfigForFtm(void) {
  WLAN_Util_RegSetBits(0xfb080a50, 1u << 3);
  program_ftm_filter();
  return 0;
}

void WlanRxMgmtRt2Hal_SetBdWord16Field(uint32_t bd, uint32_t value) {
  constexpr uint32_t kBdLen = 128, kWord16 = 64;
  cache_dcache_inval_region(bd, kBdLen);
  uint32_t word = 0;
  if (halReadDeviceMemory(bd + kWord16, &word, 4) != 0) return;
  word = (word & ~(0xfffu << 16)) | (value & 0xfff) << 16;
  halWriteDeviceMemory(bd + kWord16, &word, 4);
  cache_dcache_flush_region(bd, kBdLen);
}
