// Off-channel support of the scan engine: suspend traffic, set channel, resume
// traffic and cancel, in the direct form (the HAL's init-scan and finish-scan
// requests and the PHY's channel change, used while the WMI layer is not running)
// and the arbitrated form (a client of the off-channel arbiter), and the
// operating-system primitives of the engine's timers.
#include <cstring>

#include "dal_device.h"
#include "dal_timer.h"
#include "hal_channel.h"
#include "hal_context.h"
#include "hal_llstats.h"
#include "hal_rxp.h"
#include "hal_scan_msgs.h"
#include "hal_table.h"
#include "rf_channel.h"
#include "scan_wmi_callees.h"
#include "wconn_util.h"
#include "wlan_log.h"
#include "wlan_scan.h"
#include "wlan_srm_router.h"
#include "wlan_util_io.h"
#include "wlan_wca.h"
#include "wmi_msg.h"

namespace {
constexpr char kLogSource[] = "wlan_scan_offch";
#define OFF_LOG(level, ...) WLAN_LOG(WLAN_MODULE_SRM, (level), __VA_ARGS__)

void st16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
void st32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

bool special_request(const ScanModule* s) {
  const uint32_t top = s->sub_requestor >> 24;
  return s->requestor == SCAN_REQUESTOR_SPECIAL && (top == 9 || top == 10);
}

#define FLAG_PICTURE(s)                                                                                          \
  ((s)->sm_flags & SCAN_SM_HOME) ? 1 : 0, ((s)->sm_flags & SCAN_SM_SUSPENDING) ? 1 : 0,                          \
      ((s)->sm_flags & SCAN_SM_RESUMING) ? 1 : 0, ((s)->sm_flags & SCAN_SM_SWITCHING) ? 1 : 0,                   \
      ((s)->sm_flags & SCAN_SM_XMIT) ? 1 : 0, ((s)->flags & SCAN_MOD_IN_PROG) ? 1 : 0,                           \
      ((s)->flags & SCAN_MOD_REFUSED) ? 1 : 0

// --- Direct form -----------------------------------------------------------------------
// A zeroed HAL request {u16 type, u16 0, u32 length} with its scan mode at 8 (5 for the
// special suspension, else 2), or null.
uint8_t* new_request(uint16_t type, uint32_t length, uint32_t special) {
  void* mem = nullptr;
  if (WCONN_Util_CommandBufferMalloc(length, &mem) != 1 || !mem) {
    OFF_LOG(1, "Memory allocation failed!");
    return nullptr;
  }
  auto* m = static_cast<uint8_t*>(mem);
  std::memset(m, 0, length);
  st16(m, type);
  st32(m + 4, length);
  st32(m + 8, special ? 5 : 2);
  return m;
}

uint32_t hal_suspend(ScanModule* s, uint32_t, const uint8_t* self_mac, uint32_t special, uint32_t duration) {
  static const char* const fn = "HalSuspendTraffic";
  if (s->sm_flags & SCAN_SM_TRAFFIC_SUSPENDED)
    OFF_LOG(2, "%s: ERROR! Attemp to call InitScan twice! home=%d susp_tx=%d res_tx=%d switch=%d xmit=%d in_prog=%d refused=%d",
            fn, FLAG_PICTURE(s));
  uint8_t* m = new_request(165, HAL_INIT_SCAN_CON_LEN, special);
  if (!m) return SCAN_OFFCH_FAILED;
  std::memcpy(m + 12, self_mac, 6);
  m[19] = 2;
  uint8_t go = 2;
  if (halPS_GetP2pGoBssIdx(s->pMac, &go) && !halPS_IsNoaActive(s->pMac, go)) m[48] = special_request(s) ? 0 : 1;
  st16(m + 49, static_cast<uint16_t>(duration));
  uint8_t count = 0, list[HAL_NUM_BSSID] = {};
  halTable_GetNumConnectedBss(s->pMac, &count, list);
  std::memcpy(m + 45, list, 2);
  m[47] = count;
  OFF_LOG(3, "%s: Init scan activeBSScnt:%d frametype:%d, uSuspendDuration=%d", fn, count, m[19], duration);
  m[18] = count ? 1 : 0;
  s->sm_flags &= ~SCAN_SM_TRAFFIC_SUSPENDED;
  const uint32_t r = halMsg_InitScanCon(s->pMac, m, HAL_INIT_SCAN_CON_LEN, eHALMSG_SRC_SCAN_ENGINE);
  if (r != 0) {
    OFF_LOG(1, "%s: Error %d in halMsg_InitScan", fn, r);
    return SCAN_OFFCH_FAILED;
  }
  return SCAN_OFFCH_PENDING;
}

uint32_t hal_resume(ScanModule* s, uint32_t, const uint8_t* self_mac, uint32_t special) {
  static const char* const fn = "HalResumeTraffic";
  if (!(s->sm_flags & SCAN_SM_TRAFFIC_SUSPENDED)) {
    OFF_LOG(2, "%s: Attemp to call FinishScan after call to InitScan failed! home=%d susp_tx=%d res_tx=%d switch=%d xmit=%d in_prog=%d refused=%d",
            fn, FLAG_PICTURE(s));
    WLANSCAN_SM_ResumeTrafficComplete(s, 0);
    return SCAN_OFFCH_DONE;
  }
  uint8_t* m = new_request(10, HAL_FINISH_SCAN_LEN, special);
  if (!m) return SCAN_OFFCH_FAILED;
  m[12] = 0;
  std::memcpy(m + 17, self_mac, 6);
  m[24] = 2;
  uint8_t count = 0, list[HAL_NUM_BSSID] = {};
  halTable_GetNumConnectedBss(s->pMac, &count, list);
  std::memcpy(m + 50, list, 2);
  m[52] = count;
  OFF_LOG(3, "Finish scan activeBSScnt:%d frametype:%d", count, m[24]);
  m[23] = count ? 1 : 0;
  const uint32_t r = halMsg_FinishScan(s->pMac, m, HAL_FINISH_SCAN_LEN, eHALMSG_SRC_SCAN_ENGINE);
  if (r != 0) {
    OFF_LOG(1, "%s: Error %d in halMsg_FinishScan", fn, r);
    return SCAN_OFFCH_FAILED;
  }
  return SCAN_OFFCH_DONE;
}

}  // namespace

void HalSetChannelComplete(tHalMacContext* pMac, uint32_t, uint32_t status, uint16_t) {
  static const char* const fn = "HalSetChannelComplete";
  if (status != 0)
    OFF_LOG(2, "%s: rc=%d", fn, status);
  else
    halRxp_setSystemRxpFilterMode(pMac, 1, 1);
  ScanModule* s = WLANSCAN_GetScanHandle(pMac);
  if (!s) {
    OFF_LOG(2, "Scan get frame Handler returned NULL");
    return;
  }
  WLANSCAN_SM_ChannelChangeComplete(s, status == 0 ? 0 : 1);
}

tHalChannelCallback gScanChannelCompletion = HalSetChannelComplete;

namespace {

uint32_t hal_set_channel(ScanModule* s, uint8_t channel) {
  tHalMacContext* pMac = s->pMac;
  const int32_t old = pMac->hphy.curChannel;
  CurrentChannelEndCalc(old, 0xff);
  NextChannelStartcalc(channel, 0);
  const uint32_t r = halPhy_ChangeChannel(pMac, channel, 1, 0, 0, gScanChannelCompletion, 0, 0xbb66, 2, 8);
  return r != 0 ? 1 : 0;
}

// --- Arbitrated form -------------------------------------------------------------------
void wca_begin_cb(uint8_t id, void* ctx, uint32_t status) {
  auto* s = static_cast<ScanModule*>(ctx);
  OFF_LOG(3, "%s: uiReqId=%d eStatus=%d", "WcaBeginOffchannelCb", id, status);
  uint32_t r = status == 0 ? 0 : status == 6 ? 3 : 1;
  if (r == 1) s->wca_req_id = 0xff;
  WLANSCAN_SM_SuspendTrafficComplete(s, r);
}
void wca_end_cb(uint8_t id, void* ctx, uint32_t status) {
  auto* s = static_cast<ScanModule*>(ctx);
  OFF_LOG(3, "%s:  uiReqId=%d eStatus=%d\n", "WcaEndOffchannelCb", id, status);
  s->wca_req_id = 0xff;
  WLANSCAN_SM_ResumeTrafficComplete(s, status == 0 ? 0 : 5);
}
void wca_start_cb(uint8_t id, uint32_t channel, void* ctx, uint32_t status) {
  auto* s = static_cast<ScanModule*>(ctx);
  OFF_LOG(3, "%s: uiReqId=%d, uiChannelNum=%d, eStatus=%d\n", "WcaStartCb", id, channel, status);
  WLANSCAN_SM_ChannelChangeComplete(s, status == 0 ? 0 : status == 6 ? 3 : 1);
}
void wca_finish_cb(uint8_t id, uint32_t channel, void* ctx, uint32_t status) {
  auto* s = static_cast<ScanModule*>(ctx);
  OFF_LOG(3, "%s: uiReqId=%d uiChannelNum=%d", "WcaFinishCb", id, channel);
  WLANSCAN_SM_OffChannelEnded(s, status == 0 || status == 8 ? 0 : status == 6 ? 3 : 1);
}

uint32_t wca_begin(ScanModule* s, uint32_t vdev, uint32_t special, uint32_t duration) {
  tWcaReqDesc req{};
  req.type = special ? 6 : s->requestor == SCAN_REQUESTOR_WMI_HOST ? 3 : 5;
  req.subPriority = s->priority <= 1 ? 0 : (s->priority == 3 || s->priority == 4) ? 2 : 1;
  req.beginCb = wca_begin_cb;
  req.endCb = wca_end_cb;
  req.startCb = wca_start_cb;
  req.finishCb = wca_finish_cb;
  req.cbCtx = s;
  req.vdevId = vdev;
  if (s->params && !(s->params->flags & SCAN_FLAG_FILTER_MODE) && s->chan_count == 1) {
    const ScanChannelInfo& c = s->channels[s->chan_map[0]];
    req.channel = static_cast<uint8_t>(c.channel);
  }
  OFF_LOG(3, "NoA Info: calling offch scanduration %x", duration);
  uint8_t id = 0xff;
  const uint32_t r = WCA_BeginOffchannel(s->wca, WCA_MODE_SCAN, &req, &id, static_cast<uint16_t>(duration & 0xffff));
  s->wca_req_id = id;
  if (r == 1) return SCAN_OFFCH_PENDING;
  if (r == 7) s->flags |= SCAN_MOD_REFUSED;
  return SCAN_OFFCH_FAILED;
}
}  // namespace

// --- Operations ------------------------------------------------------------------------
uint32_t WLANSCAN_IsWcaActive(void) {
  return WLANWMI_IsInitialized() && WCA_GetCtx(halGetMacContext()) != nullptr ? 1 : 0;
}

uint32_t WLANSCAN_SuspendTraffic(ScanModule* s, uint32_t vdev, const uint8_t* self_mac, uint32_t special,
                                 uint32_t duration_ms) {
  if (WLANSCAN_IsWcaActive()) return wca_begin(s, vdev, special, duration_ms);
  return hal_suspend(s, vdev, self_mac, special, duration_ms);
}

uint32_t WLANSCAN_ResumeTraffic(ScanModule* s, uint32_t vdev, const uint8_t* self_mac, uint32_t special,
                                uint32_t notify) {
  uint32_t r;
  if (WLANSCAN_IsWcaActive()) {
    WCA_EndOffchannel(s->wca, s->wca_req_id, notify);
    s->wca_req_id = 0xff;
    r = SCAN_OFFCH_DONE;
  } else {
    r = hal_resume(s, vdev, self_mac, special);
  }
  WLANRxMgmtFrRt_PostScanResumeTraffic(s->pMac);
  return r;
}

uint32_t WLANSCAN_SetChannel(ScanModule* s, uint8_t channel, uint32_t duration_ms) {
  if (!WLANSCAN_IsWcaActive()) return hal_set_channel(s, channel);
  const uint32_t r = WCA_NewRequest(s->wca, s->wca_req_id, channel, duration_ms);
  if (r != 0) {
    OFF_LOG(2, "%s: ERROR in setting channel status=%d", "WcaSetChannel", r);
    return 1;
  }
  return 0;
}

uint32_t WLANSCAN_CancelRequests(ScanModule* s) {
  const uint32_t active = WLANSCAN_IsWcaActive();
  OFF_LOG(4, "%s: WcaActive=%d", "WLANSCAN_CancelRequests", active);
  if (active)
    WCA_CancelRequest(s->wca, s->wca_req_id);
  else
    OFF_LOG(4, "%s: skipping call WCA_CancelRequest", "WLANSCAN_CancelRequests");
  return 0;
}

uint32_t WLANSCAN_ScanCanProceed(ScanModule* s) {
  if (!WLANSCAN_IsWcaActive()) return 1;
  s->wca = WCA_GetCtx(s->pMac);
  if (!s->wca) {
    OFF_LOG(2, "%s: Cannot obtain handle to WCA", "WLANSCAN_ScanCanProceed");
    return 0;
  }
  return WCA_IsBusy(s->wca) ? 0 : 1;
}

// --- OS primitives ---------------------------------------------------------------------
uint32_t WLANSCAN_TimerSyncAlloc(DALSYSSyncHandle* lock) {
  return DALSYS_SyncCreate(DALSYS_SYNC_ATTR_HARD_NO_PREEMPTION, lock, nullptr) == DAL_SUCCESS ? 0 : 1;
}
uint32_t WLANSCAN_TimerSyncFree(DALSYSSyncHandle lock) { return DALSYS_DestroyObject(lock) == DAL_SUCCESS ? 0 : 1; }
uint32_t WLANSCAN_TimerSyncEnter(DALSYSSyncHandle lock) {
  if (lock) DALSYS_SyncEnter(lock);
  return 0;
}
uint32_t WLANSCAN_TimerSyncLeave(DALSYSSyncHandle lock) {
  if (lock) DALSYS_SyncLeave(lock);
  return 0;
}
uint32_t WLANSCAN_TimerControlAlloc(DalDeviceHandle** device) {
  return DAL_DeviceAttachEx(nullptr, DALDEVICEID_TIMER, 0x10001, device) == DAL_SUCCESS && *device ? 0 : 1;
}
uint32_t WLANSCAN_TimerControlFree(DalDeviceHandle* device) { return DAL_DeviceDetach(device) == DAL_SUCCESS ? 0 : 1; }
uint32_t WLANSCAN_TimerAlloc(DALSYSEventHandle* event, DALSYSCallbackFunc callback, void* context) {
  if (DALSYS_EventCreate(DALSYS_EVENT_ATTR_TIMER_EVENT | DALSYS_EVENT_ATTR_CALLBACK_EVENT, event, nullptr) !=
      DAL_SUCCESS) {
    *event = nullptr;
    return 1;
  }
  if (DALSYS_SetupCallbackEvent(*event, callback, context) != DAL_SUCCESS) {
    DALSYS_DestroyObject(*event);
    *event = nullptr;
    return 1;
  }
  return 0;
}
uint32_t WLANSCAN_TimerFree(DALSYSEventHandle event) { return DALSYS_DestroyObject(event) == DAL_SUCCESS ? 0 : 1; }
uint32_t WLANSCAN_TimerStart(DalDeviceHandle* device, DALSYSEventHandle event, uint32_t ms) {
  if (!device || !event) return 1;
  const auto* t = reinterpret_cast<const DalTimerInterface*>(device->pVtbl);
  return t->Register(device, event, WLAN_Util_Thousandfold(ms)) == DAL_SUCCESS ? 0 : 1;
}
uint32_t WLANSCAN_TimerStop(DalDeviceHandle* device, DALSYSEventHandle event) {
  if (!device || !event) return 1;
  const auto* t = reinterpret_cast<const DalTimerInterface*>(device->pVtbl);
  return t->UnRegister(device, event) == DAL_SUCCESS ? 0 : 1;
}
