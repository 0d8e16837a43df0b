// The command filter: vdev starts and AP peer creates wait for the off-channel
// arbiter's grant of their channel, kept as pending requests; granted commands run
// again through their handler group and stay in the active table until the arbiter
// finishes them, so a stop or a delete can cancel them at any stage.
#include <cstring>

#include "dalsys.h"
#include "hal_context.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "wmi_callees.h"
#include "wmi_groups.h"
#include "rf_channel.h"
#include "wlan_log.h"
#include "wlan_pal.h"
#include "wmi_msg.h"
#include "wmi_vdev.h"
#include "wmi_vdev_internal.h"
#include "wlan_wca.h"

namespace {
using namespace wmi_vdev_internal;
constexpr const char* kLogSource = "wmi_filter";
constexpr uint32_t kErr = 2;
constexpr uint32_t kTrace = 4;
constexpr uint32_t kRequests = 10;
constexpr uint8_t kNoId = 0xff;

struct FilterReq {
  CorexListNode link;
  uint8_t wcaId;
  uint32_t cmdId;
  tHalMacContext* pMac;
  WmiTlvParamInfo* tlvs;
  void* msg;
  uint32_t tlvLen;
};
struct ActiveEntry {
  uint8_t mac[6];
  uint32_t vdev_id;
  uint32_t cmdId;
  uint8_t wcaId;
  uint8_t inUse;
};
struct tWmiFilterCtx {
  tHalMacContext* pMac;
  void* wca;
  FilterReq reqs[kRequests];
  CorexList freeList;
  CorexList pendingList;
  uint8_t bypass;
  uint8_t activeWcaId;
  uint8_t lastWcaId;
  uint32_t activeVdev;
  ActiveEntry active[kRequests];
  uint8_t activeCount;
};



tWmiFilterCtx* ctx_of(tHalMacContext* pMac) {
  return pMac ? static_cast<tWmiFilterCtx*>(pMac->hal.wmiFilterCtx) : nullptr;
}

void free_cmd(uint32_t cmdId, WmiTlvParamInfo** tlvs, void** msg) {
  if (*tlvs) wmitlv_free_cmd_tlvs(cmdId, tlvs);
  if (*msg) palFreeCommandBuff(*msg);
  *tlvs = nullptr;
  *msg = nullptr;
}

FilterReq* take_free(tWmiFilterCtx* c) { return reinterpret_cast<FilterReq*>(CorexList_PopHead(&c->freeList)); }
void give_back(tWmiFilterCtx* c, FilterReq* r) { CorexList_Append(&c->freeList, &r->link); }

FilterReq* remove_request(tWmiFilterCtx* c, uint8_t wcaId) {
  for (CorexListNode* n = c->pendingList.first; n != nullptr; n = n->next) {
    auto* r = reinterpret_cast<FilterReq*>(n);
    if (r->wcaId == wcaId) {
      CorexList_Remove(&c->pendingList, n);
      WMI_LOG(kTrace, "--%s: pReq : 0x%x", "WMIFILTER_RemoveRequest", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(r)));
      return r;
    }
  }
  return nullptr;
}

int find_active(tWmiFilterCtx* c, uint32_t vdev, uint32_t cmd, const uint8_t* mac) {
  WMI_LOG(kTrace, "%s:  vdev_id : %d Cmd : %d ", "wmi_filter_find_activerequest_slot", vdev, cmd);
  for (uint32_t i = 0; i < kRequests; ++i) {
    const ActiveEntry& e = c->active[i];
    if (e.inUse && e.vdev_id == vdev && e.cmdId == cmd && (mac == nullptr || std::memcmp(e.mac, mac, 6) == 0)) {
      WMI_LOG(kTrace, "%s:  found at : %d WcaId : %d ", "wmi_filter_find_activerequest_slot", i, e.wcaId);
      return static_cast<int>(i);
    }
  }
  return -1;
}

void free_active(tWmiFilterCtx* c, uint32_t i) {
  c->active[i] = ActiveEntry{};
  if (c->activeCount) --c->activeCount;
}

// Queues a request behind the arbiter; 0 when queued, 1 when a step failed.
uint32_t queue_request(tWmiFilterCtx* c, tHalMacContext* pMac, uint32_t cmd, uint32_t vdev, uint32_t chanFreq,
                       uint32_t cbState, uint32_t flags, uint32_t duration, WmiTlvParamInfo* tlvs, void* msg,
                       uint32_t tlvLen, bool withAbsence);

void start_cb(uint8_t wcaId, uint32_t channel, void* arg, uint32_t status);
void finish_cb(uint8_t wcaId, uint32_t channel, void* arg, uint32_t status);

uint32_t queue_request(tWmiFilterCtx* c, tHalMacContext* pMac, uint32_t cmd, uint32_t vdev, uint32_t chanIdx,
                       uint32_t cbState, uint32_t flags, uint32_t duration, WmiTlvParamInfo* tlvs, void* msg,
                       uint32_t tlvLen, bool withAbsence) {
  const char* fn = cmd == 0x5003 ? "wmi_filter_vdev_start" : "wmi_filter_peer_create";
  // The arbiter works on channel numbers: the one of the start's channel index.
  const uint8_t channel = static_cast<uint8_t>(rfGetChannelNumber(chanIdx));
  tWcaReqDesc params{};
  params.type = cmd == 0x5003 ? 0 : 1;
  params.startCb = start_cb;
  params.finishCb = finish_cb;
  params.cbCtx = c;
  params.vdevId = vdev;
  params.channel = channel;
  params.channelInfo = static_cast<uint8_t>(cbState);
  params.flags = static_cast<uint16_t>(flags | WCA_FLAG_NOTIFY_PS);
  uint8_t id = kNoId;
  WMI_LOG(kTrace, "NoA Info: calling off channel %x", duration);
  const uint32_t r = WCA_BeginOffchannel(c->wca, WCA_MODE_WMI_FILTER, &params, &id, withAbsence ? 2000 : 0);
  if (r != 0 && r != 1) {
    WMI_LOG(kErr, "%s: Failed WCA_BeginOffchannel", fn);
    return 1;
  }
  c->lastWcaId = id;
  FilterReq* q = take_free(c);
  if (q == nullptr) {
    // No record to keep the command in: the request ends and the caller refuses it.
    WMI_LOG(kErr, "++%s: Cannot Queue WMI filter Request. wmiFilterFreeReqList is Empty!", fn);
    WCA_EndOffchannel(c->wca, id, 0);
    c->lastWcaId = kNoId;
    return 1;
  }
  *q = FilterReq{q->link, id, cmd, pMac, tlvs, msg, tlvLen};
  CorexList_Append(&c->pendingList, &q->link);
  if (WCA_NewRequest(c->wca, id, channel, duration) != 0) {
    WMI_LOG(kErr, "%s: Failed WCA_NewRequest", fn);
    CorexList_Remove(&c->pendingList, &q->link);
    give_back(c, q);
    WCA_EndOffchannel(c->wca, id, 0);
    c->lastWcaId = kNoId;
    return 1;
  }
  return 0;
}

void start_cb(uint8_t wcaId, uint32_t, void* arg, uint32_t status) {
  const uint32_t error = status != 0;
  auto* c = static_cast<tWmiFilterCtx*>(arg);
  if (c == nullptr) {
    WMI_LOG(kErr, "%s: Invalid WMi Filter handle Arg", "wmi_filter_startcb");
    return;
  }
  if (error) {
    WMI_LOG(kErr, "%s: WCA request %d failed", "wmi_filter_startcb", wcaId);
    WCA_EndOffchannel(c->wca, wcaId, 0);
  }
  FilterReq* q = remove_request(c, wcaId);
  if (q == nullptr) {
    WMI_LOG(kErr, "%s: request %d not pending", "wmi_filter_startcb", wcaId);
    return;
  }
  const uint8_t* f = q->tlvs ? static_cast<const uint8_t*>(q->tlvs[0].tlv_ptr) : nullptr;
  const uint32_t vdev = f ? ld32(f + 4) : 0;
  c->bypass = 1;
  c->activeWcaId = wcaId;
  c->activeVdev = vdev;
  for (uint32_t i = 0; i < kRequests; ++i) {
    ActiveEntry& e = c->active[i];
    if (e.inUse) continue;
    e = ActiveEntry{};
    e.vdev_id = vdev;
    e.cmdId = q->cmdId;
    e.wcaId = wcaId;
    e.inUse = 1;
    if (q->cmdId == 0x6001 && f) mac_from_words(e.mac, ld32(f + 8), ld32(f + 12));
    ++c->activeCount;
    WMI_LOG(kTrace, "%s: Index : %d vdev_id : %d Cmd : %d WcaID : %d", "wmi_filter_startcb", i, vdev, q->cmdId, wcaId);
    break;
  }
  uint8_t free_flag = 1;
  const uint32_t r = q->cmdId == 0x5003
                         ? WLANWMI_VdevCommandHandler(q->pMac, q->cmdId, q->tlvs, q->tlvLen, q->msg, &free_flag)
                         : WLANWMI_PeerCommandHandler(q->pMac, q->cmdId, q->tlvs, q->tlvLen, q->msg, &free_flag);
  c->bypass = 0;
  if (r != 0) {
    WMI_LOG(kErr, "%s: command 0x%x failed %d", "wmi_filter_startcb", q->cmdId, r);
    WCA_CancelRequest(c->wca, wcaId);
    WCA_EndOffchannel(c->wca, wcaId, 0);
    c->activeWcaId = kNoId;
  }
  if (free_flag) free_cmd(q->cmdId, &q->tlvs, &q->msg);
  else WMI_LOG(kTrace, "%s: command kept by its handler", "wmi_filter_startcb");
  q->tlvs = nullptr;
  q->msg = nullptr;
  give_back(c, q);
}

void finish_cb(uint8_t wcaId, uint32_t, void* arg, uint32_t) {
  auto* c = static_cast<tWmiFilterCtx*>(arg);
  if (c == nullptr) {
    WMI_LOG(kErr, "%s: Invalid WMi Filter handle Arg", "wmi_filter_finishcb");
    return;
  }
  WMI_LOG(kTrace, "%s: START", "wmi_filter_finishcb");
  WCA_EndOffchannel(c->wca, wcaId, 0);
  if (c->activeWcaId == wcaId) c->activeWcaId = kNoId;
  if (c->lastWcaId == wcaId) c->lastWcaId = kNoId;
  for (uint32_t i = 0; i < kRequests; ++i)
    if (c->active[i].inUse && c->active[i].wcaId == wcaId) {
      free_active(c, i);
      break;
    }
}

// A kept start or create that will not run: its answer to the host, then its buffers.
FilterReq* find_pending(tWmiFilterCtx* c, uint32_t cmd, uint32_t vdev, const uint8_t* mac) {
  for (CorexListNode* n = c->pendingList.first; n != nullptr; n = n->next) {
    auto* q = reinterpret_cast<FilterReq*>(n);
    const uint8_t* f = q->tlvs ? static_cast<const uint8_t*>(q->tlvs[0].tlv_ptr) : nullptr;
    if (q->cmdId != cmd || f == nullptr || ld32(f + 4) != vdev) continue;
    if (mac) {
      uint8_t m[6];
      mac_from_words(m, ld32(f + 8), ld32(f + 12));
      if (std::memcmp(m, mac, 6) != 0) continue;
    }
    return q;
  }
  return nullptr;
}

void send_cancel_peer_info(tHalMacContext* pMac, const uint8_t* mac, const char* what) {
  uint8_t m[WMI_HTT_PEER_INFO_LEN] = {};
  m[0] = 1;
  m[4] = WMI_INVALID_IDX;
  std::memcpy(m + 8, mac, 6);
  m[16] = 3;
  const uint32_t s = WLANWMI_SendHTTMessage(pMac, m, sizeof m);
  if (s != 0) WMI_LOG(kErr, "Error: Unable to send HTT PEER Info for %s with status %d", what, s);
  else WMI_LOG(kTrace, "Sent HTT PEER Info for %s with status %d", what, 3);
}

// The context comes from the system heap, where the scan module's allocator takes
// its blocks too (that module sits above this layer, so its wrapper is not called).
tWmiFilterCtx* alloc_ctx() {
  void* p = nullptr;
  return DALSYS_Malloc(sizeof(tWmiFilterCtx), &p) == DAL_SUCCESS ? static_cast<tWmiFilterCtx*>(p) : nullptr;
}
}  // namespace

uint32_t wmi_filter_init(tHalMacContext* pMac, void** out_ctx) {
  auto* c = alloc_ctx();
  if (c == nullptr) {
    WMI_LOG(kErr, "Failed to allocate wmifilter_handle=%p", static_cast<void*>(c));
    return 1;
  }
  std::memset(c, 0, sizeof *c);
  c->pMac = pMac;
  c->wca = WCA_GetCtx(pMac);
  if (c->wca == nullptr) {
    WMI_LOG(kErr, "Failed to Attach WMI filter module to WCA module");
    DALSYS_Free(c);
    return 1;
  }
  CorexList_Init(&c->freeList);
  CorexList_Init(&c->pendingList);
  for (FilterReq& r : c->reqs) CorexList_Append(&c->freeList, &r.link);
  c->activeWcaId = c->lastWcaId = kNoId;
  pMac->hal.wmiFilterCtx = c;
  if (out_ctx) *out_ctx = c;
  return 0;
}

void wmi_filter_deinit(tHalMacContext* pMac) {
  tWmiFilterCtx* c = ctx_of(pMac);
  if (c == nullptr) return;
  // Commands still waiting for a grant are given back.
  while (auto* q = reinterpret_cast<FilterReq*>(CorexList_PopHead(&c->pendingList))) free_cmd(q->cmdId, &q->tlvs, &q->msg);
  pMac->hal.wmiFilterCtx = nullptr;
  DALSYS_Free(c);
}

uint32_t wmi_filter_vdev_start(tHalMacContext* pMac, uint32_t role, WmiTlvParamInfo* tlvs, void* msg,
                               uint32_t tlv_len) {
  const char* fn = "wmi_filter_vdev_start";
  WMI_LOG(kTrace, "%s: START", fn);
  tWmiFilterCtx* c = ctx_of(pMac);
  if (c == nullptr || (role != WMI_ROLE_AP && role != WMI_ROLE_STA)) return 0;
  if (c->bypass) {
    c->bypass = 0;
    return 0;
  }
  const auto* f = static_cast<const uint8_t*>(tlvs[0].tlv_ptr);
  const auto* chan = static_cast<const uint8_t*>(tlvs[1].tlv_ptr);
  const uint32_t vdev = ld32(f + 4);
  const uint32_t chanIdx = rfGetChannelIdxByFreq(ld32(chan + 4));
  const uint32_t cb = WLANWMI_GetChanBondState(chan);
  const uint32_t duration = role == WMI_ROLE_AP ? 4000 : 5000;
  uint32_t flags = 0;
  if (role == WMI_ROLE_STA) {
    uint32_t newBi = 0;
    uint8_t goBss = WMI_INVALID_IDX;
    const uint32_t staChan = rfGetChannelNumberByFreq(ld32(chan + 4));
    if (wmi_filter_need_change_go(pMac, staChan, ld32(f + 12), &newBi, &goBss)) {
      WMI_LOG(kTrace, "%s: need beacon BI, STA %d, GO %d bssIdx : %d", fn, ld32(f + 12), newBi, goBss);
      uint32_t goVdev = 0;
      if (WLANWMI_FindVdevId_FromBssIdx(goBss, &goVdev) != 0) {
        WMI_LOG(kErr, "Unable to find vdev_id for bssIdx %d !!!", goBss);
        return 1;
      }
      uint8_t block[14] = {};
      block[0] = goBss;
      block[3] = static_cast<uint8_t>(newBi);
      block[4] = static_cast<uint8_t>(newBi >> 8);
      block[12] = 1;  // change bitmap: the beacon interval
      WLANWMI_updateBeaconParam(pMac, block);
      WLANWMI_SendMccBcnIntvlChange(pMac, goVdev, newBi);
      flags |= 1;
    }
  }
  if (queue_request(c, pMac, 0x5003, vdev, chanIdx, cb, flags, duration, tlvs, msg, tlv_len, true) != 0) {
    // The start is not kept: it is refused, its command freed by the caller.
    WLANWMI_SendVdevStartResp(pMac, vdev, ld32(f + 8), 0, 1);
    return 2;
  }
  return 1;
}

uint32_t wmi_filter_peer_create(tHalMacContext* pMac, tWmiVdevEntry* vdev, WmiTlvParamInfo* tlvs, uint32_t tlv_len,
                                void* msg, uint32_t* status) {
  WMI_LOG(kTrace, "%s: START", "wmi_filter_peer_create");
  *status = 0;
  tWmiFilterCtx* c = ctx_of(pMac);
  if (c == nullptr || vdev->BssType != WMI_ROLE_AP) return 0;
  if (c->bypass) {
    c->bypass = 0;
    return 0;
  }
  const uint32_t chanIdx = rfGetChannelIndex(vdev->currChannel, vdev->extChannel);
  if (queue_request(c, pMac, 0x6001, vdev->vdev_id, chanIdx, vdev->extChannel, 0, 4000, tlvs, msg, tlv_len, false) != 0)
    *status = 1;
  return 1;
}

void wmi_filter_vdev_stop(tHalMacContext* pMac, tWmiVdevEntry* vdev) {
  const char* fn = "wmi_filter_vdev_stop";
  tWmiFilterCtx* c = ctx_of(pMac);
  if (c == nullptr || vdev == nullptr) return;
  FilterReq* q = find_pending(c, 0x5003, vdev->vdev_id, nullptr);
  if (q != nullptr) {
    CorexList_Remove(&c->pendingList, &q->link);
    WCA_CancelRequest(c->wca, q->wcaId);
    if (q->msg) {
      const uint32_t s = WLANWMI_SendVdevStartResp(pMac, vdev->vdev_id, 0, 0, 1);
      if (s != 0) WMI_LOG(kErr, "%s: Vdev Start resp Event send failed", fn);
      else WMI_LOG(kTrace, "%s: Vdev Start Resp event sent with %d", fn, s);
    }
    if (vdev->BssType == WMI_ROLE_STA && vdev->peerCreateTlvs && vdev->peerCreateTlvs[0].tlv_ptr) {
      const auto* pc = static_cast<const uint8_t*>(vdev->peerCreateTlvs[0].tlv_ptr);
      uint8_t ap[6];
      mac_from_words(ap, ld32(pc + 8), ld32(pc + 12));
      send_cancel_peer_info(pMac, ap, "Vdev start cancellation");
      WLANWMI_VdevFreePeerCreate(vdev);
    }
    free_cmd(0x5003, &q->tlvs, &q->msg);
    give_back(c, q);
    return;
  }
  WMI_LOG(kTrace, "%s: Corresponding VDEV Start not found", fn);
  const int i = find_active(c, vdev->vdev_id, 0x5003, nullptr);
  if (i >= 0) {
    WMI_LOG(kTrace, "%s: Found in Active Table Index: %d WcaId : %d", fn, i, c->active[i].wcaId);
    WCA_CancelRequest(c->wca, c->active[i].wcaId);
    free_active(c, static_cast<uint32_t>(i));
  }
}

void wmi_filter_peer_delete(tHalMacContext* pMac, const uint8_t* f) {
  const char* fn = "wmi_filter_peer_delete";
  tWmiFilterCtx* c = ctx_of(pMac);
  if (c == nullptr || f == nullptr) return;
  uint8_t mac[6];
  mac_from_words(mac, ld32(f + 8), ld32(f + 12));
  const uint32_t vdev = ld32(f + 4);
  FilterReq* q = find_pending(c, 0x6001, vdev, mac);
  if (q != nullptr) {
    CorexList_Remove(&c->pendingList, &q->link);
    WCA_CancelRequest(c->wca, q->wcaId);
    send_cancel_peer_info(pMac, mac, "peer-peer sta cancellation");
    free_cmd(0x6001, &q->tlvs, &q->msg);
    give_back(c, q);
    return;
  }
  WMI_LOG(kTrace, "%s: Corresponding Peer Create not found", fn);
  const int i = find_active(c, vdev, 0x6001, mac);
  if (i >= 0) {
    WMI_LOG(kTrace, "%s: Found in Active Table Index: %d", fn, i);
    WCA_CancelRequest(c->wca, c->active[i].wcaId);
    free_active(c, static_cast<uint32_t>(i));
  }
}

void wmi_filter_vdev_up_complete(tHalMacContext* pMac) {
  tWmiFilterCtx* c = ctx_of(pMac);
  WMI_LOG(kTrace, "++%s: VDEV UP Command Processing Complete", "wmi_filter_vdev_up_complete");
  if (c == nullptr) return;
  if (WLANWMI_GetVdevBssType(c->activeVdev) == WMI_ROLE_AP) {
    WCA_NotifyPostReqProcess(c->wca, c->activeWcaId);
    WCA_CancelRequest(c->wca, c->activeWcaId);
  }
}

void wmi_filter_peer_tx_ready(tHalMacContext* pMac, const void*, uint32_t) {
  tWmiFilterCtx* c = ctx_of(pMac);
  WMI_LOG(kTrace, "++%s: Peer Tx Ready ", "wmi_filter_peer_tx_ready");
  if (c) WCA_NotifyPostReqProcess(c->wca, c->activeWcaId);
}

void WLANWMI_FilterResumeBeacon(tHalMacContext* pMac) {
  tWmiFilterCtx* c = ctx_of(pMac);
  if (c) WCA_ReqResume(c->wca, c->lastWcaId);
}

uint32_t WLANWMI_GoBeaconInterval(uint32_t s, uint32_t g) {
  const uint32_t base = g < 100 ? 100 : (g % 100) + 100;
  if (s != 0 && base != 0 && ((s >= base && s % base == 0) || (base > s && base % s == 0))) return base;
  const uint32_t k = static_cast<uint32_t>((static_cast<uint64_t>(s) + 1) * 41943 / 4194304);
  return k == 0 ? base : s / k;
}

uint32_t wmi_filter_need_change_go(tHalMacContext*, uint32_t staChan, uint32_t staBi, uint32_t* newBi,
                                   uint8_t* bssIdx) {
  for (uint8_t i = 0; i < 2; ++i) {
    const tHalBssEntry* e = halBssTableGetBssInfo(i);
    if (e == nullptr || !(e->flags & 1) || e->systemRole != 1 || e->channel == staChan) continue;
    const uint32_t n = WLANWMI_GoBeaconInterval(staBi, e->beaconInterval);
    WMI_LOG(kTrace, "%s: %d  %d", "wmi_filter_need_change_go", n, e->beaconInterval);
    if (n != e->beaconInterval) {
      WMI_LOG(kTrace, "%s: need update GO BI, from %d to %d", "wmi_filter_need_change_go", e->beaconInterval, n);
      *newBi = n;
      *bssIdx = i;
      return 1;
    }
  }
  return 0;
}
