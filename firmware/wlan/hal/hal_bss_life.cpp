// BSS configuration and deletion: the config-BSS handler with its channel change
// and deferred response, the BSS set-up across the units, the broadcast station
// of an AP, the IBSS and BT-AMP stations, the EDCA merge across the BSSs of one
// channel, and the delete-BSS handler with the clean-up of the BSS's stations.
#include <algorithm>
#include <cstring>

#include "hal_bmu.h"
#include "hal_cfg.h"
#include "hal_channel.h"
#include "hal_context.h"
#include "hal_core.h"
#include "hal_fw.h"
#include "hal_internal.h"
#include "hal_lbp.h"
#include "hal_life.h"
#include "hal_ps_offload.h"
#include "hal_llstats.h"
#include "hal_life_internal.h"
#include "hal_msg.h"
#include "hal_phy.h"
#include "hal_start_event.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "hal_callees.h"
#include "wlan_txpwr_mgr.h"
#include "wmi_links.h"
#include "slm_links.h"
// The hardware units' neighbours: the BSS unit record and the rate-to-power build.
#include "../hwunits/hwunits_callees.h"
#include "wconn_util.h"
#include "wlan_pal.h"
#include "wlan_util_io.h"

using hal_bytes::ld16;
using hal_bytes::ld32;
using hal_bytes::st16;
using hal_bytes::st32;

namespace {

// Destination address given to the AP's broadcast station, both in its table entry and in its TPE
// descriptor.
constexpr uint8_t kBroadcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
// These are item numbers handed to halCfg_Value, not the retry limits themselves.
constexpr uint32_t kCfgShortRetry = 12, kCfgLongRetry = 13;
constexpr uint32_t kBssTimingCfg[2] = {76, 77};
constexpr uint32_t kBeaconTimingConst = 10240;
// Largest SSID length accepted. The first byte of an ssid field is the length, so the check reads
// ssid[0].
constexpr uint32_t kMaxSsid = 32;

// The EDCA records each BSS was given (valid while the BSS's unit info says so).
tHalEdcaRecord g_bssEdca[HAL_NUM_BSSID][4];
// The request a channel change or a TSF synchronisation holds.
uint8_t* g_configBssMsg;

// Returns a copy by value. It starts zeroed and the lookup status is not looked at, so whatever
// the getter leaves unwritten reads as 0, edcaValid included.
tHalBssUnitInfo unit_info(tHalMacContext* pMac, uint8_t bssIdx) {
  tHalBssUnitInfo i{};
  halTable_GetBssUnitInfo(pMac, bssIdx, &i);
  return i;
}

// Reads the whole record, changes one field and writes it back, so that the band stored by
// halMsg_ConfigBssHelper survives.
void set_edca_valid(tHalMacContext* pMac, uint8_t bssIdx, uint8_t valid) {
  tHalBssUnitInfo i = unit_info(pMac, bssIdx);
  i.edcaValid = valid;
  halTable_SetBssUnitInfo(pMac, bssIdx, &i);
}

// msgLen counts the whole structure with its header, the same size that is passed to
// halSendUmacMsg.
void fill_rsp_header(tHalConfigBssRsp* rsp) {
  rsp->header.msgType = 17;
  rsp->header.msgVersion = 0;
  rsp->header.msgLen = sizeof(tHalConfigBssRsp);
}

// Channel 0 gives 0, channels 1 to 14 give 1, anything higher gives 2: channel 6 is band 1,
// channel 36 is band 2.
uint8_t band_of(uint32_t channel) { return channel == 0 ? 0 : channel <= 14 ? 1 : 2; }

// Any EDCA-marked valid BSS on the channel with 11b coexistence.
uint8_t coex_on_channel(tHalMacContext* pMac, uint16_t channel) {
  for (uint8_t b = 0; b < HAL_NUM_BSSID; ++b) {
    uint16_t ch = 0, cb = 0;
    uint32_t flags = 0;
    // The table calls return 0 for success, and halTable_IsBssValid returns 0 for a valid BSS. A
    // nonzero result therefore skips the slot.
    if (halTable_IsBssValid(pMac, b) != 0 || halTable_GetBssTimingPair(pMac, b, &ch, &cb) != 0 || ch != channel)
      continue;
    halTable_GetBssOperFlagsWord(pMac, b, &flags);
    // Bit 2 of the operating flags is the request's llbCoexist, placed there by
    // halMsg_ConfigBssHelper. One matching BSS is enough.
    if (unit_info(pMac, b).edcaValid && (flags & 4)) return 1;
  }
  return 0;
}

}  // namespace

// Returns the stored records whether or not the BSS is marked edcaValid, so a caller has to check
// that mark itself. An index out of range gives null.
const tHalEdcaRecord* halMsg_GetBssEdca(uint8_t bssIdx) { return bssIdx < HAL_NUM_BSSID ? g_bssEdca[bssIdx] : nullptr; }

// Only records the setting in the context. An index out of range is ignored and still returns 0.
uint32_t halTpe_SetLsigTxopProtection(tHalMacContext* pMac, uint8_t bssIdx, uint32_t enable) {
  if (bssIdx < HAL_NUM_BSSID) pMac->hal.life.lsigTxop[bssIdx] = enable ? 1 : 0;
  return 0;
}

uint32_t halTpe_Set11bCoexistTiming(tHalMacContext* pMac, uint8_t bssIdx, uint32_t enable) {
  if (bssIdx < HAL_NUM_BSSID) pMac->hal.life.coexTimingOn[bssIdx] = enable ? 1 : 0;
  return 0;
}

// Common_DelBss is called only when it is present. The result is 0 either way, so the caller
// learns nothing about the firmware's outcome.
uint32_t halFW_DelBssReq(tHalMacContext* pMac, uint8_t bssIdx) {
  HAL_LOG(pMac, 4, "DelBss FW %d", bssIdx);
  if (Common_DelBss) Common_DelBss(bssIdx);
  return 0;
}

// --- Channel decision -------------------------------------------------------------------------

uint32_t halMsg_isChangeChannelReqd(tHalMacContext* pMac, uint8_t channel, uint32_t cbState) {
  // Returns 1 when the PHY has to be retuned. A valid BSS must already be recorded on the channel,
  // and the PHY must be on it with a cbState that covers the request.
  uint8_t exists = 0;
  for (uint8_t b = 0; b < HAL_NUM_BSSID; ++b) {
    uint16_t ch = 0, cb = 0;
    if (halTable_IsBssValid(pMac, b) == 0 && halTable_GetBssTimingPair(pMac, b, &ch, &cb) == 0 && ch == channel)
      exists = 1;
  }
  const uint8_t phyChannel = halPhy_GetPrimaryChannel(&pMac->hphy);
  const uint32_t phyCb = pMac->hphy.curCbState;
  HAL_LOG(pMac, 2, "PHY chnl no %d phy cb mode %d bssExistsOnSamePrimChnl %d currentPhyPrimaryChnl %d", channel, phyCb,
          exists, phyChannel);
  // The PHY standing on the right channel is not enough. A new BSS stores its channel only later,
  // in halMsg_ConfigBssHelper, so the first BSS on a channel goes through a channel change.
  if (!exists || phyChannel != channel) return 1;
  // From here on only the cb state decides. PHY 0 with request 1 gives 1, PHY 2 with request 1
  // gives 0 because the larger current state is kept, PHY 1 with request 2 gives 1, and equal
  // states give 0.
  if (phyCb == 0) return cbState != 0 ? 1 : 0;
  if (phyCb > cbState) return 0;
  return phyCb != cbState ? 1 : 0;
}

// --- EDCA ---------------------------------------------------------------------------------------

uint32_t halMsg_mergeEdcaParamMultipleSession(tHalMacContext* pMac, uint16_t channel, tHalEdcaRecord* out) {
  // Merges field by field over the valid, EDCA-marked BSSs of the channel. The caller's buffer is
  // written only when at least one of them took part.
  bool any = false;
  tHalEdcaRecord merged[4] = {};
  for (uint8_t b = 0; b < HAL_NUM_BSSID; ++b) {
    uint16_t ch = 0, cb = 0;
    if (halTable_IsBssValid(pMac, b) != 0 || !unit_info(pMac, b).edcaValid) continue;
    if (halTable_GetBssTimingPair(pMac, b, &ch, &cb) != 0 || ch != channel) continue;
    for (uint32_t ac = 0; ac < 4; ++ac) {
      const tHalEdcaRecord& r = g_bssEdca[b][ac];
      tHalEdcaRecord& m = merged[ac];
      // Each field takes its own maximum, so the result can mix two BSSs. With cw 0x3A in one and
      // 0x47 in the other, CWmin is max(3, 4) and CWmax is max(10, 7), which gives 0x4A.
      const uint8_t aifsn = static_cast<uint8_t>(std::max(m.aciAifsn >> 4, r.aciAifsn >> 4));
      const uint8_t cwMin = static_cast<uint8_t>(std::max(m.cw >> 4, r.cw >> 4));
      const uint8_t cwMax = static_cast<uint8_t>(std::max(m.cw & 15, r.cw & 15));
      // The low nibble is not merged. It stays at the 0 that merged started with, and
      // halMsg_updateEdcaParamHelper fills it in from its own request.
      m.aciAifsn = static_cast<uint8_t>(aifsn << 4 | (m.aciAifsn & 15));
      m.cw = static_cast<uint8_t>(cwMin << 4 | cwMax);
      m.txop = std::max(m.txop, r.txop);
    }
    any = true;
  }
  // out keeps its old content on this path, so callers must not use it after a nonzero result.
  if (!any) {
    HAL_LOG(pMac, 2, "No BSS present on this channel\n");
    return 5;
  }
  std::memcpy(out, merged, sizeof merged);
  return 0;
}

namespace {

// Programs the MTU contention windows and the TPE TXOP limits from the context's
// merged block and builds the firmware EDCA request; then sends it.
uint32_t preprocess_and_send(tHalMacContext* pMac, uint8_t bssIdx) {
  // Layout as filled here: bytes 0 to 3 are the head, the contention windows start at 4 in 4-byte
  // slots, the AIFS part starts at 36 and the TXOP part at 44. The slots run in reverse AC order,
  // so AC 0 lands at offset 32 and AC 3 at offset 20.
  uint8_t request[68] = {};
  for (uint32_t ac = 0; ac < 4; ++ac)
    halMTU_updateCW(pMac, ac, pMac->hal.edca[ac].cw >> 4, pMac->hal.edca[ac].cw & 15, request + 4 + 4 * (7 - ac),
                    bssIdx);
  halMTU_updateAIFS(pMac, pMac->hal.edca, request + 36, bssIdx);
  uint16_t txop[8] = {};
  // The 802.11 TXOP limit counts units of 32 microseconds, so a record value of 94 becomes 3008.
  // The product fits 16 bits for record values up to 2047. Entries 4 to 7 hold AC 3 down to AC 0,
  // the same reversal as for the contention windows.
  for (uint32_t i = 0; i < 4; ++i) txop[4 + i] = static_cast<uint16_t>(pMac->hal.edca[3 - i].txop * 32);
  halTpe_UpdateEdcaTxOp(pMac, txop, request + 44);
  uint16_t channel = 0, cb = 0;
  // The channel and cb state come from the BSS table, so the BSS named by bssIdx must still be in
  // it. Both are narrowed to one byte in the request.
  halTable_GetBssTimingPair(pMac, bssIdx, &channel, &cb);
  request[0] = 1;
  request[1] = 1;
  request[2] = static_cast<uint8_t>(cb);
  request[3] = static_cast<uint8_t>(channel);
  if (halFW_UpdateEDCAparams(pMac, request) != 0) {
    HAL_LOG(pMac, 2, "halFW_UpdateEDCAparams() failed \n");
    return 5;
  }
  return 0;
}

}  // namespace

// Reads both limits from the configuration on each call, so a changed value takes effect with the
// next EDCA update. The result is always 0.
uint32_t halMsg_updateRetryLimit(tHalMacContext* pMac) {
  const uint32_t s = halCfg_Value(pMac, kCfgShortRetry), l = halCfg_Value(pMac, kCfgLongRetry);
  HAL_LOG(pMac, 4, "shortRetry=%d, longRetry=%d \n", s, l);
  halMTU_SetRetryLimits(pMac, s, l);
  return 0;
}

uint32_t halMsg_updateEdcaParamHelper(tHalMacContext* pMac, uint8_t bssIdx, const uint8_t* ac0, const uint8_t* ac1,
                                      const uint8_t* ac2, const uint8_t* ac3) {
  // Each of the four pointers must lead to at least 4 bytes: the ACI/AIFSN byte, the CW byte and a
  // 16-bit TXOP. Only the BSS index is checked.
  if (bssIdx >= HAL_NUM_BSSID) return 5;
  const uint8_t* recs[4] = {ac0, ac1, ac2, ac3};
  for (uint32_t ac = 0; ac < 4; ++ac) {
    tHalEdcaRecord& r = g_bssEdca[bssIdx][ac];
    r.aciAifsn = recs[ac][0];
    r.cw = recs[ac][1];
    r.txop = ld16(recs[ac] + 2);
    // The AIFSN sits in the high nibble and the ACM in bit 3, so a first byte of 0x28 logs as
    // AIFSN 2, ACM 1.
    HAL_LOG(pMac, 4, "AC[%d]:  AIFSN %d, ACM %d, CWmin %d, CWmax %d, TxOp %d\n", ac, r.aciAifsn >> 4,
            (r.aciAifsn >> 3) & 1, r.cw >> 4, r.cw & 15, r.txop);
  }
  // Must come before the merge, which skips BSSs without this mark. Otherwise the records just
  // stored would not count.
  set_edca_valid(pMac, bssIdx, 1);
  uint16_t channel = 0, cb = 0;
  halTable_GetBssTimingPair(pMac, bssIdx, &channel, &cb);
  tHalEdcaRecord merged[4];
  // The merge finds this BSS by its stored channel, so the timing pair has to be set before this
  // function is called. halMsg_ConfigBssHelper keeps that order.
  if (halMsg_mergeEdcaParamMultipleSession(pMac, channel, merged) != 0) {
    HAL_LOG(pMac, 2, "EDCA merge failed since no valid BSS on the channel %u\n", channel);
    return 5;
  }
  // The AIFSN comes from the merge, while the low nibble with the ACM comes from this request.
  // Merged 0x30 with a request byte of 0x2A gives 0x3A.
  for (uint32_t ac = 0; ac < 4; ++ac)
    merged[ac].aciAifsn = static_cast<uint8_t>((merged[ac].aciAifsn & 0xf0) | (recs[ac][0] & 0x0f));
  // preprocess_and_send reads the context's block rather than its own argument, so the copy has to
  // come first.
  std::memcpy(pMac->hal.edca, merged, sizeof merged);
  if (preprocess_and_send(pMac, bssIdx) != 0) return 5;
  if (halMsg_updateRetryLimit(pMac) != 0) {
    HAL_LOG(pMac, 2, "halMsg_updateRetryLimit() failed \n");
    return 5;
  }
  return 0;
}

// --- Response senders -------------------------------------------------------------------------

void halMsg_SendConfigBssRsp(tHalMacContext* pMac, const tHalConfigBssRsp* rsp, const uint8_t* selfMac) {
  // Outside host mode the result goes straight to the WMI handler, which gets a pointer to the
  // status field and so skips the message header. No buffer is allocated here.
  if (!hal_life::host_mode()) {
    if (WLANWMI_VdevConfigBssRspHandler) WLANWMI_VdevConfigBssRspHandler(pMac, &rsp->status, selfMac);
    return;
  }
  void* mem = nullptr;
  // When no buffer can be had, the response is logged as failed and not sent. The function returns
  // nothing, so the caller does not find out.
  if (palAllocateCommandBuff(&mem, sizeof(tHalConfigBssRsp)) != 0 || !mem) {
    HAL_LOG(pMac, 2, "Memory Allocation Failed!");
    return;
  }
  std::memcpy(mem, rsp, sizeof(tHalConfigBssRsp));
  fill_rsp_header(static_cast<tHalConfigBssRsp*>(mem));
  HAL_LOG(pMac, 2, "Sending WLAN_HAL_CONFIG_BSS_RSP : status %d ", rsp->status);
  // A successful send hands the buffer over. It is freed here only when the send fails.
  if (halSendUmacMsg(pMac, mem, sizeof(tHalConfigBssRsp)) != 0) {
    HAL_LOG(pMac, 2, "WLAN_HAL_CONFIG_BSS_RSP send Failed");
    palFreeCommandBuff(mem);
    return;
  }
  uint8_t self = 0;
  if (halTable_FindStaidByAddr(pMac, selfMac, &self) == 0) {
    uint8_t iface = 0;
    const tHalStaEntry* e = halGetStaTableGetStaInfo(self);
    // Only interfaces 0 and 1 are used to index ifaceState. Any other value in the station entry
    // falls back to 0.
    iface = e->iface < 2 ? e->iface : 0;
    uint8_t* rec = pMac->hal.life.ifaceState[iface];
    rec[5] = 1;
    // Only the step from 1 to 2 is made here. Any other value in rec[4] is left as it is.
    if (rec[4] == 1) rec[4] = 2;
    HAL_LOG(pMac, 4, "halMsg_SendConfigBssRsp interfae id %d", iface);
    halLlStats_SetAssociated(pMac, self);
  }
}

void halMsg_HandleTsfSynchRespMsg(tHalMacContext* pMac, uint32_t status, void* rspMsg) {
  // Finishes what config_bss_done deferred. rspMsg is the heap copy of the response allocated
  // there, and this function owns it from now on.
  auto* rsp = static_cast<tHalConfigBssRsp*>(rspMsg);
  if (hal_life::host_mode()) {
    // The synchronisation status is only logged. The response carries the status the BSS set-up
    // had stored in it.
    if (status != 0) HAL_LOG(pMac, 2, "TSF synchronisation status %d", status);
    // The response buffer itself is the message sent, so it must not be freed after a successful
    // send. The other mode below passes on the content and always frees the buffer.
    if (halSendUmacMsg(pMac, rsp, sizeof(tHalConfigBssRsp)) != 0) {
      HAL_LOG(pMac, 2, "WLAN_HAL_CONFIG_BSS_RSP send Failed");
      palFreeCommandBuff(rsp);
    }
    return;
  }
  HAL_LOG(pMac, 2, "bssSelfStaIdx = %d", rsp->bssSelfStaIdx);
  uint8_t mac[6] = {};
  // config_bss_done frees the request once the synchronisation has started, so the self MAC is
  // looked up again through the station index kept in the response.
  halTable_GetStaMac(pMac, rsp->bssSelfStaIdx, mac);
  if (WLANWMI_VdevConfigBssRspHandler) WLANWMI_VdevConfigBssRspHandler(pMac, &rsp->status, mac);
  palFreeCommandBuff(rsp);
}

void halMsg_SendDelBssRsp(tHalMacContext* pMac, uint32_t status, uint8_t bssIdx) {
  if (!hal_life::host_mode()) {
    if (WLANWMI_VdevDelBssRspHandler) WLANWMI_VdevDelBssRspHandler(pMac, status, bssIdx);
    return;
  }
  if (hal_life::send_status(pMac, 19, HAL_DELETE_RSP_LEN, status, &bssIdx, 1,
                            "%s: %d: WLAN_HAL_DELETE_BSS_RSP send Failed") == 0) {
    // The link statistics drop the BSS only when the deletion succeeded and the response went out.
    // The channel on-time is closed after a failed deletion as well.
    if (status == 0) halLlStats_BssDeleted(pMac, bssIdx);
    halChanStats_CloseOnTime(pMac);
    HAL_LOG(pMac, 4, "halMsg_SendDelBssRsp StartingCCABusyTimeVal %u", WLAN_Util_RegRead(0xfb0814cc));
  }
}

// --- Stations of the BSS set-up ---------------------------------------------------------------

namespace {

uint32_t add_bcast_sta(tHalMacContext* pMac, uint8_t bssIdx, const tHalConfigBssReq* req) {
  uint8_t bssSta = 255, bc = 255;
  // The BSS station must already be recorded for the BSS, because its table entry and TPE
  // descriptor serve as the template for the broadcast station.
  halTable_GetStaIndexForBss(pMac, bssIdx, &bssSta);
  const uint32_t r = halTable_GetStaId(pMac, 3, req->bssId, kBroadcast, &bc, req->htCapable);
  // Status 12 ends the work with success and leaves the recorded broadcast index and the station
  // entries untouched.
  if (r == 12) return 0;
  if (r != 0) {
    // With no free entry the BSS station doubles as the broadcast station. This is not reported as
    // an error, and del_bcast_sta recognises the case by the two indexes being equal.
    halTable_SetBssBcastStaIdx(pMac, bssIdx, bssSta);
    HAL_LOG(pMac, 2,
            "Could not find free Bcast STA for bssIndex %d,                             assigning BSS STA index to "
            "BSS Bcast STA index",
            bssIdx);
    return 0;
  }
  halTable_SetBssBcastStaIdx(pMac, bssIdx, bc);
  HAL_LOG(pMac, 2, "Adding bcast station %d for bss %d", bc, bssIdx);
  tHalStaEntry* dst = halGetStaTableGetStaInfo(bc);
  *dst = *halGetStaTableGetStaInfo(bssSta);
  // The copied entry still carries the BSS station's identity. Both index fields, the MAC and its
  // word form (16 bits plus 32 bits, all ones) are replaced together so that they agree.
  dst->staIdx = dst->staIdx2 = bc;
  std::memcpy(dst->mac, kBroadcast, 6);
  dst->addrWord[0] = 0xffff;
  dst->addrWord[1] = 0xffffffffu;
  uint8_t desc[HAL_TPE_DESC_MAX];
  halTpe_GetStaDescCopy(pMac, bssSta, desc);
  // The descriptor copy needs the same change: its first six bytes hold the station address.
  std::memcpy(desc, kBroadcast, 6);
  halTpe_SetStaDesc(pMac, bc, desc);
  halBmu_sta_enable_disable_control(pMac, bc, 1);
  // Type 3 makes halmsg_bss_sta_del pass over this entry, which leaves its removal to
  // del_bcast_sta.
  dst->staType = 3;
  dst->flags &= static_cast<uint8_t>(~0x80);
  halFW_AddStaReq(pMac, bc, 0, 1, 1, req->fwBssValue);
  if (hal_life::extended_block(pMac) && req->groupIdFlag) {
    HAL_LOG(pMac, 4, "*****halMsg_AddBcastSta StaIdx=%d****\n", bc);
    halTpe_SetGidSel(pMac, bc);
  }
  return 0;
}

void del_bcast_sta(tHalMacContext* pMac, uint8_t bssIdx) {
  uint8_t bc = 255, bssSta = 255;
  // Both indexes start at 255, so a BSS without a recorded broadcast station fails the range check
  // below and nothing is deleted.
  halTable_GetBssBcastStaIdx(pMac, bssIdx, &bc);
  halTable_GetStaIndexForBss(pMac, bssIdx, &bssSta);
  HAL_LOG(pMac, 2, "Deleting BcastStaIdx %d for bssIdx=%d, bssStaIdx=%d\n", bc, bssIdx, bssSta);
  if (bc >= HAL_NUM_STA) return;
  halFW_DelStaReq(pMac, bc);
  // When the BSS station doubles as the broadcast station, its table entry has to stay.
  // halMsg_DelBss deals with that entry itself later.
  if (bc != bssSta) {
    halBmu_sta_enable_disable_control(pMac, bc, 3);
    halTable_ClearSta(pMac, bc);
  }
}

uint32_t setup_btamp_ibss(tHalMacContext* pMac, tHalConfigBssReq* req, uint8_t bssStaIdx, uint8_t flag) {
  // Adds two stations from one parameter block: first the self station as type 0, then the BSS
  // station as type 2 with the BSSID as its MAC. The block is rewritten between the two calls, so
  // their order matters.
  halMTU_SetIbssControl(pMac, flag);
  tHalStaParams& p = req->sta;
  uint8_t selfMac[6];
  // Saved because staMac is overwritten with the BSSID for the second station. It is put back at
  // the end, since halMsg_ConfigBssHelper copies staMac into the response.
  std::memcpy(selfMac, p.staMac, 6);
  p.staType = 0;
  uint8_t self = 255;
  // The self station has to exist before a BSS of this kind is set up. It is searched for here and
  // not created.
  if (halTable_FindStaidByAddr(pMac, p.staMac, &self) != 0) {
    HAL_LOG(pMac, 2, "Unable to locate self STA entry\n");
    return 5;
  }
  p.staIdx = self;
  uint32_t r = halMsg_AddStaHelper(pMac, &p, nullptr);
  if (r != 0) return r;
  p.staType = 2;
  std::memcpy(p.staMac, req->bssId, 6);
  // staIdx keeps the BSS station's value when the function returns, and the caller reads it from
  // there as the BSS station index. A bssStaIdx of 255 means that none was found by the earlier
  // lookup.
  p.staIdx = bssStaIdx;
  if ((r = halMsg_AddStaHelper(pMac, &p, nullptr)) != 0) {
    HAL_LOG(pMac, 2, "halMsg_AddStaHelper failed\n");
    return r;
  }
  // The BSS station transmits as the AP side does: acknowledged unicast only.
  uint8_t word[4];
  st32(word, 0x100000);
  halTpe_WriteStaDescPart(pMac, p.staIdx, 0x10, word, 4);
  std::memcpy(p.staMac, selfMac, 6);
  if ((r = halSetPowerSaveMode(pMac, 3)) != 0) {
    HAL_LOG(pMac, 2, "SetPowerSave has failed \n");
    return r;
  }
  return 0;
}

}  // namespace

// --- BSS set-up ---------------------------------------------------------------------------------

uint32_t halMsg_ConfigBssHelper(tHalMacContext* pMac, tHalConfigBssReq* req, tHalConfigBssRsp* rsp) {
  // Works as a fixed sequence: table entry, DPU descriptors, role, operating flags, TX power,
  // stations, beacon, firmware and EDCA. Later steps read from the tables what earlier steps
  // stored. The request is changed on the way, and rsp may be null.
  uint32_t status = 0;
  // Every return passes through this, so an early failure also reaches the response when there is
  // one.
  auto out = [&](uint32_t s) {
    if (rsp) rsp->status = s;
    return s;
  };
  const uint8_t* b = req->bssId;
  HAL_LOG(pMac, 2, "BSS %x:%x:%x:%x:%x:%x", b[0], b[1], b[2], b[3], b[4], b[5]);
  if (req->ssid[0] > kMaxSsid) {
    HAL_LOG(pMac, 2, "Invalid SSID length %d", req->ssid[0]);
    return out(5);
  }
  uint8_t bssIdx = HAL_NUM_BSSID;
  status = halTable_GetBssIndex(pMac, req->bssId, &bssIdx);
  // Status 15 means the BSSID already has an entry. The same path then runs as an update on the
  // returned index, while any other nonzero status ends the set-up.
  if (status == 15) {
    HAL_LOG(pMac, 2, "Updating the existing BSS %d", bssIdx);
  } else if (status != 0) {
    HAL_LOG(pMac, 2, "halTable_GetBssIndex() fail (error 0x%x, bss %d)\n", status, bssIdx);
    return out(status);
  }
  uint8_t dpu = 255, mgmt = 255, sig = 0;
  // An index of 255 means no descriptor yet. An update finds the earlier one and keeps it, so
  // reconfiguring a BSS does not use up further descriptors. The management descriptor below
  // follows the same rule.
  halTable_GetBssDpuIdx(pMac, bssIdx, &dpu);
  if (dpu == 255) {
    if (halDpu_AllocId(pMac, &dpu) != 0) {
      HAL_LOG(pMac, 2, "halDpu_AllocId() fail\n");
      return out(5);
    }
    HAL_LOG(pMac, 2, "DpuDesc %d bc/mc\n", dpu);
    halTable_SetBssDpuIdx(pMac, bssIdx, dpu);
  }
  halDpu_GetSignature(pMac, dpu, &sig);
  halTable_GetBssMgmtDpuIdx(pMac, bssIdx, &mgmt);
  if (mgmt == 255) {
    if (halDpu_AllocId(pMac, &mgmt) != 0) {
      HAL_LOG(pMac, 2, "halDpu_AllocId() fail\n");
      return out(5);
    }
    HAL_LOG(pMac, 2, "DpuDesc %d bc/mc MGMT\n", mgmt);
    halTable_SetBssMgmtDpuIdx(pMac, bssIdx, mgmt);
  }
  // Role and station type.
  uint8_t role = 0, staType = req->sta.staType;
  // Separates the two forms of role 4. With the mark the BSS is set up with one station like role
  // 3 and starts no beacon; without it, it takes the path through setup_btamp_ibss.
  bool peerMark = false;
  if (req->operMode == 0) {
    role = 1;
    staType = 0;
  } else if (req->operMode == 1) {
    if (req->bssType == 2) {
      role = 2, staType = 2;
    } else if (req->bssType == 3 && staType == 0) {
      role = 4, staType = 2;
    } else if (req->bssType == 4 && staType == 1) {
      role = 4, peerMark = true;
    } else if (req->bssType == 4 && staType == 0) {
      role = 5, staType = 2;
    } else {
      role = 3, staType = 1;
    }
  } else {
    HAL_LOG(pMac, 2, "Invalid operation mode specified\n");
    return out(5);
  }
  HAL_LOG(pMac, 2, " opermode = %d, bssType=%d, staType=%d, systemRole=%d ", req->operMode, req->bssType, staType,
          role);
  halSetBssRoleAndPersona(pMac, role, bssIdx, req->halBssPersona);
  // The BSS station (looked up or allocated by type and BSSID).
  uint8_t bssSta = 255;
  uint32_t r = 0;
  // The BSSID serves as both station address and BSSID, since the BSS station is the one that owns
  // the BSS. When it is not found, 255 makes the station step below do an add instead of an
  // update.
  if (halTable_FindStaByAddrAndBssid(pMac, req->bssId, req->bssId, &bssSta) == 0)
    halTable_SetStaIndexForBss(pMac, bssIdx, bssSta);
  else
    bssSta = 255;
  const uint8_t* s = req->selfMacAddr;
  HAL_LOG(pMac, 2, "Adding Bss: selfMacAddr %x:%x:%x:%x:%x:%x\n", s[0], s[1], s[2], s[3], s[4], s[5]);
  // A missing self station is only logged at this point. Role 1 refuses to go on without it
  // further down, and setup_btamp_ibss does its own search.
  uint8_t self = 255;
  if (halTable_FindStaidByAddr(pMac, req->selfMacAddr, &self) == 0) {
    halTable_SetBssSelfStaIdx(pMac, bssIdx, self);
    halTable_SetStaBssIdx(pMac, self, bssIdx);
  } else {
    HAL_LOG(pMac, 2, "Cannot find selfMacAddr %x:%x:%x:%x:%x:%x\n", s[0], s[1], s[2], s[3], s[4], s[5]);
  }
  if ((r = halTable_SetBeaconIntervalForBss(pMac, bssIdx, req->beaconInterval)) != 0) return out(r);
  halTable_SetBssSsid(pMac, bssIdx, req->ssid);
  halTable_SetBssTimingPair(pMac, bssIdx, req->channel, req->cbState);
  const uint8_t band = band_of(req->channel);
  // The band is kept in the two context fields, which describe the BSS configured last, and in the
  // unit info, which is kept per BSS.
  pMac->hal.band = band;
  pMac->hal.life.band = band;
  tHalBssUnitInfo info = unit_info(pMac, bssIdx);
  info.band = band;
  halTable_SetBssUnitInfo(pMac, bssIdx, &info);
  // 11b stations exist only in the 2.4 GHz band, so the coexistence timing is left alone for other
  // bands. Without 11b coexistence the timing bytes come from the configuration.
  if (band == 1) {
    if (req->llbCoexist == 1) {
      halTpe_Set11bCoexistTiming(pMac, bssIdx, 1);
      pMac->hal.life.bssTimingBytes[bssIdx][0] = pMac->hal.life.bssTimingBytes[bssIdx][1] = 80;
      pMac->hal.life.coex11bTiming = 40;
    } else {
      halTpe_Set11bCoexistTiming(pMac, bssIdx, 0);
      pMac->hal.life.coex11bTiming = 0;
      for (int i = 0; i < 2; ++i)
        pMac->hal.life.bssTimingBytes[bssIdx][i] = static_cast<uint8_t>(halCfg_Value(pMac, kBssTimingCfg[i]));
    }
  }
  uint16_t def = 0, mcast = 0;
  if (halGetDefaultAndMulticastRates(pMac, band, &def, &mcast) != 0) {
    HAL_LOG(pMac, 2, "halMsg_AddBss: halGetDefaultAndMulticastRates() fail\n");
    return out(5);
  }
  hal_life::set_bss_rates(pMac, bssIdx, def, mcast, band);
  HAL_LOG(pMac, 2, "AddBSS (Channel = %d,  extChannel = %d) \n", req->channel, req->cbState);
  // Operating flags.
  uint32_t flags = (req->sta.shortPreamble & 1u) | (req->llgCoexist & 1u) << 1 | (req->llbCoexist & 1u) << 2 |
                   (req->ht20Coexist & 1u) << 3 | (req->llnNonGfCoexist & 1u) << 4 | (req->rifs & 1u) << 5 |
                   (req->shortSlotTime & 1u) << 6 | (bssIdx & 3u) << 7 | static_cast<uint32_t>(self & 0xff) << 19;
  // Sample word: short slot (bit 6) with bssIdx 1 (bits 7 and 8) and self station 3 (bits 19 to
  // 26) gives 0x40 + 0x80 + 0x180000 = 0x1800C0. Bit 2 is read again by coex_on_channel and bit 6
  // by halMsg_DelBss, so the positions must match there.
  uint32_t old = 0;
  // The old word is needed before the store, both for the top five bits carried over and to see
  // whether anything changed. Bits 27 to 31 do not overlap the self index, which ends at bit 26.
  halTable_GetBssOperFlagsWord(pMac, bssIdx, &old);
  if (pMac->hal.hostHalVersion > 0x200) flags |= old & 0xf8000000u;  // the power index stays as the TX power set it
  halTable_SetBssOperFlags(pMac, flags, bssIdx);
  // Rate adaptation is told only about a real change, and after the table holds the new word.
  if (flags != old) halMacRaSendBssParam(pMac, bssIdx);
  // Slot 0 counts stores with RIFS (bit 5) set, slot 1 those without it.
  ++pMac->hal.life.operFlagStores[(flags & 0x20) ? 0 : 1];
  // TX power.
  wlanTxPwrMgr_ResetAllConstraintsPerBSS(pMac, bssIdx);
  wlanTxPwrMgr_SetConstraintPerBss(pMac, 9, bssIdx, req->maxTxPower);
  wlanTxPwrMgr_SetRegDomainLimitForChannel(pMac, bssIdx, req->channel, req->cbState);
  wlanTxPwrMgr_CreateR2PTable(pMac, 2, 0, 286, 0, 1, 0);
  wlanTxPwrMgr_ApplyConstraintsToBSS(pMac, bssIdx);
  if (pMac->hal.hostHalVersion > 0x200) {
    // Stored in the request and copied from there into the response at the end, under the same
    // version test.
    req->txMgmtPower = wlanTxPwrMgr_ReturnTxMgmtPwr(pMac, bssIdx);
    HAL_LOG(pMac, 2, "Mgmt rateIndex= %d, Power = %d", pMac->hal.life.mcastRateIdx, req->txMgmtPower);
  }
  pMac->hal.life.bssValue = req->bssValue;
  // The station parameters get their BSSID and BSS index here because each branch below passes
  // them to halMsg_AddStaHelper.
  std::memcpy(req->sta.bssId, req->bssId, 6);
  req->sta.bssIdx = bssIdx;
  // Stations.
  if (hal_life::extended_block(pMac)) {
    req->sta.txChannelWidthSet = req->channelWidth;
    req->sta.vhtTxChannelWidthSet = req->vhtChannelWidth;
    HAL_LOG(pMac, 4, "AP MODE V2 status %d %d %d****\n", role, req->channelWidth, req->vhtChannelWidth);
  }
  // The device is a client here: the one station added stands for the other side, so its MAC is
  // the BSSID and its type is 1.
  if (role == 3 || (role == 4 && peerMark)) {
    req->sta.staType = 1;
    req->sta.staIdx = bssSta;
    std::memcpy(req->sta.staMac, req->bssId, 6);
    req->sta.txChannelWidthSet = req->channelWidth;
    // An index found by the lookup above turns the add into an update of the existing entry.
    req->sta.updateSta = bssSta != 255 ? 1 : 0;
    if ((r = halMsg_AddStaHelper(pMac, &req->sta, nullptr)) != 0) {
      HAL_LOG(pMac, 2, "halMsg_AddStaHelper failed status = %d", r);
      return out(r);
    }
  } else if (role == 2 || role == 4 || role == 5) {
    if ((r = setup_btamp_ibss(pMac, req, bssSta, role == 2 ? 0 : 1)) != 0) return out(r);
  } else if (role == 1) {
    halMTU_SetBeaconTiming(pMac, req->beaconTiming, kBeaconTimingConst);
    req->sta.staType = 0;
    req->sta.staIdx = self;
    if (hal_life::extended_block(pMac)) HAL_LOG(pMac, 4, "*****AP MODE V3 %d %d****\n", role, req->vhtChannelWidth);
    std::memcpy(req->sta.staMac, req->bssId, 6);
    // 255 is the value left when the self MAC was not found. The AP has no other entry to use as
    // its BSS station.
    if (self == 255) return out(5);
    // The AP's BSS station is its self station.
    if ((r = halMsg_AddStaHelper(pMac, &req->sta, nullptr)) != 0) {
      HAL_LOG(pMac, 2, "halMsg_AddStaHelper failed status = %d", r);
      return out(r);
    }
  } else {
    HAL_LOG(pMac, 2, "BSS System Role is wrong!!! %d\n", role);
    return out(5);
  }
  // The parameters were passed by pointer, so the index is read back after the add. This gives a
  // new station its place in the BSS entry when the lookup had found none.
  if (req->sta.staIdx != 255) {
    bssSta = req->sta.staIdx;
    halTable_SetStaIndexForBss(pMac, bssIdx, bssSta);
  }
  if (req->lsigTxopProtection && halTpe_SetLsigTxopProtection(pMac, bssIdx, 1) != 0) {
    HAL_LOG(pMac, 2, "halTpe_SetLsigTxopProtection failed");
    return out(5);
  }
  halRxp_SetBssSsidExtract(pMac);
  // These are the roles that send beacons themselves. Role 3 and the marked form of role 4 only
  // listen to the other side's beacons. The template is set before beaconing is enabled.
  if ((role == 2 || (role == 4 && !peerMark) || role == 5 || role == 1)) {
    if (halMTU_UpdateValidBssid(pMac, 0, 1) != 0) {
      HAL_LOG(pMac, 2, "halMTU_UpdateValidBssid failed");
      return out(5);
    }
    halTpe_SetBeaconTemplate(pMac, bssIdx);
    if ((r = halTpe_EnableBeacon(pMac, req->beaconInterval)) != 0) {
      HAL_LOG(pMac, 2, "halTpe_EnableBeacon failed");
      return out(r);
    }
  }
  halSetGlobalSystemRole(pMac, 0, bssIdx);
  halTable_SetBssExtFlag(pMac, bssIdx, req->obssProtEnabled);
  // An AP gets a broadcast station of its own, copied from the BSS station, which is why this
  // follows the store of the BSS station index. The other roles use the BSS station for broadcast
  // too.
  if (role == 1) {
    add_bcast_sta(pMac, bssIdx, req);
    pMac->hal.life.apFlag[bssIdx] = 1;
  } else {
    halTable_SetBssBcastStaIdx(pMac, bssIdx, bssSta);
  }
  uint8_t cfg = 0;
  halTable_GetBssCfgByte(pMac, bssIdx, &cfg);
  // Replaces bit 1 only. A stored 0x05 becomes 0x07 with flag100 set and stays 0x05 with it clear.
  halTable_SetBssCfgByte(pMac, bssIdx, static_cast<uint8_t>((cfg & ~2) | (req->flag100 & 1) << 1));
  if ((r = halFW_AddBssReq(pMac, bssIdx, req->fwBssValue)) != 0) return out(r);
  halMTU_updateTimingParams(pMac, halMTU_getMode(pMac, bssIdx), bssIdx);
  // Without EDCA values in the request the BSS gets no new records and the merged block in the
  // context is not recomputed.
  if (req->edcaValid &&
      (r = halMsg_updateEdcaParamHelper(pMac, bssIdx, req->edca[0], req->edca[1], req->edca[2], req->edca[3])) != 0) {
    HAL_LOG(pMac, 2, "halMsg_updateEdcaParamHelper() fail");
    return out(r);
  }
  if (rsp) {
    uint8_t bc = 255, staDpu = 255, staSig = 0, mgmtSig = 0;
    halTable_GetBssBcastStaIdx(pMac, bssIdx, &bc);
    // The unicast descriptor in the response belongs to the BSS station, whereas the broadcast and
    // management descriptors are the two owned by the BSS entry.
    halTable_GetStaDpuIdx(pMac, bssSta, &staDpu);
    halDpu_GetSignature(pMac, staDpu, &staSig);
    halDpu_GetSignature(pMac, mgmt, &mgmtSig);
    rsp->bssIdx = bssIdx;
    if (pMac->hal.hostHalVersion > 0x200) rsp->txMgmtPower = req->txMgmtPower;
    rsp->bssStaIdx = bssSta;
    rsp->bssSelfStaIdx = self;
    rsp->bssBcastStaIdx = bc;
    rsp->dpuDescIndx = staDpu;
    rsp->ucastDpuSignature = staSig;
    rsp->bcastDpuDescIndx = dpu;
    rsp->bcastDpuSignature = sig;
    rsp->mgmtDpuDescIndx = mgmt;
    rsp->mgmtDpuSignature = mgmtSig;
    std::memcpy(rsp->staMac, req->sta.staMac, 6);
    HAL_LOG(pMac, 2,
            "bssBcastStaIdx %d bssStaIdx %d bssIdx %d bssSelfStaIdx %d dpuDescIndx %d bcastDpuDescIndx %d "
            "mgmtDpuDescIndx %d ucastDpuSignature%d bcastDpuSignature %d mgmtDpuSignature %d",
            bc, bssSta, bssIdx, self, staDpu, dpu, mgmt, staSig, sig, mgmtSig);
  }
  uint32_t& ctrl = pMac->hal.life.spectrumWord[bssIdx];
  if (req->spectrumMgtEnable) ctrl = (ctrl | 4u) & ~(1u << 12);
  if ((r = halFW_UpdateCoexistparams(pMac, req->llbCoexist, req->channel)) != 0) {
    HAL_LOG(pMac, 2, "halFW_UpdateCoexistparams() failed \n");
    return out(r);
  }
  HAL_LOG(pMac, 4, "ConfigBssCounters: \n");
  return out(0);
}

// --- Config BSS handler ---------------------------------------------------------------------------

namespace {

void config_bss_done(tHalMacContext* pMac, uint32_t, uint32_t status, uint16_t) {
  // Takes over the held request and clears the pointer at once, so a second call finds nothing and
  // returns. It runs directly from halMsg_ConfigBss when no retune is needed, and otherwise as the
  // completion of halPhy_ChangeChannel.
  uint8_t* msg = g_configBssMsg;
  g_configBssMsg = nullptr;
  if (!msg) return;
  auto* req = reinterpret_cast<tHalConfigBssReq*>(msg);
  tHalConfigBssRsp rsp{};
  fill_rsp_header(&rsp);
  // HAL_NUM_BSSID is one past the last index and marks the response as having no BSS until the
  // set-up fills in a real one.
  rsp.bssIdx = HAL_NUM_BSSID;
  if (status != 0) {
    HAL_LOG(pMac, 2, "halChangeChannel() to Ch %d failed \n", req->channel);
    rsp.status = 5;
  } else {
    const uint32_t r = halMsg_ConfigBssHelper(pMac, req, &rsp);
    pMac->hal.life.chanChangePending = 0;
    if (r != 0) HAL_LOG(pMac, 2, "halMsg_ConfigBssHelper() failed \n");
    if (r == 0 && req->keyValid) {
      // The station index is known only after the set-up, so it is put into the key here, before
      // the key is installed.
      req->key.staIdx = rsp.bssStaIdx;
      halMsg_ExtBssSetStaKey(pMac, &req->key);
    }
    // For this combination the response waits for the TSF synchronisation. Its result arrives in
    // halMsg_HandleTsfSynchRespMsg.
    if (r == 0 && req->fwBssValue == 0 && req->halBssPersona == 2) {
      void* mem = nullptr;
      // Starts as a failure, so that a failed allocation is reported as status 5 without a branch
      // of its own.
      uint32_t t = 5;
      if (palAllocateCommandBuff(&mem, sizeof rsp) == 0 && mem) {
        // rsp lives on the stack and is gone when the callback runs, hence the heap copy. If the
        // request cannot be started the copy is freed here, and the response goes out at once with
        // the error.
        std::memcpy(mem, &rsp, sizeof rsp);
        t = halPS_TsfSynchRequest(pMac, halMsg_HandleTsfSynchRespMsg, mem);
        if (t != 0) palFreeCommandBuff(mem);
      }
      if (t == 0) {
        // The callback now owes the response, so none is sent here. The key is wiped before the
        // buffer goes back to the pool, as it is on the ordinary path below.
        std::memset(&req->key, 0, sizeof req->key);
        palFreeCommandBuff(msg);
        return;
      }
      HAL_LOG(pMac, 2, "halMsg_SendConfigBssRspAfterTsfSynchResp() failed: status = %d \n", t);
      rsp.status = t;
    }
  }
  // The self MAC is read out of the request, so the request can be freed only after this call.
  halMsg_SendConfigBssRsp(pMac, &rsp, req->selfMacAddr);
  std::memset(&req->key, 0, sizeof req->key);
  palFreeCommandBuff(msg);
}

void refuse_config_bss(tHalMacContext* pMac, void* msg) {
  // Sends the failure response and frees the request. The caller must not touch msg afterwards,
  // and msg must be long enough to contain selfMacAddr.
  auto* req = static_cast<tHalConfigBssReq*>(msg);
  tHalConfigBssRsp rsp{};
  fill_rsp_header(&rsp);
  rsp.status = 5;
  rsp.bssIdx = HAL_NUM_BSSID;
  halMsg_SendConfigBssRsp(pMac, &rsp, req->selfMacAddr);
  palFreeCommandBuff(msg);
}

}  // namespace

uint32_t halMsg_ConfigBss(tHalMacContext* pMac, void* msg, uint32_t len) {
  // Owns msg on every path: it is freed here, in refuse_config_bss or in config_bss_done. A result
  // of 0 means only that the request was taken up; the outcome of the set-up is in the response.
  auto* req = static_cast<tHalConfigBssReq*>(msg);
  const bool ext = hal_life::both_caps(2);
  const uint32_t want = ext ? HAL_CONFIG_BSS_REQ_EXT_LEN : HAL_CONFIG_BSS_REQ_LEN;
  if (len != want) {
    if (ext)
      HAL_LOG(pMac, 2, "Incorrect message length %d expected:%d ", len, want);
    else
      HAL_LOG(pMac, 2, "Incorrect message length %d", len);
    // refuse_config_bss reads the self MAC out of the message. A message below 20 bytes gets its
    // refusal with an all-zero address instead, so that nothing is read past its end.
    if (len >= 20) {
      refuse_config_bss(pMac, msg);
    } else {
      tHalConfigBssRsp rsp{};
      fill_rsp_header(&rsp);
      rsp.status = 5;
      rsp.bssIdx = HAL_NUM_BSSID;
      const uint8_t none[6] = {};
      halMsg_SendConfigBssRsp(pMac, &rsp, none);
      palFreeCommandBuff(msg);
    }
    return 5;
  }
  if (!halIsStarted(pMac)) {
    HAL_LOG(pMac, 2, "CONFIG_BSS before the HAL start");
    refuse_config_bss(pMac, msg);
    return 5;
  }
  pMac->hal.life.lastMsgVersion = req->header.msgVersion;
  // For this driver type the request is dropped with success, and no response is sent.
  if (pMac->gDriverType == 1) {
    palFreeCommandBuff(msg);
    return 0;
  }
  if (req->ssid[0] > kMaxSsid) {
    HAL_LOG(pMac, 2, "Invalid SSID length %d", req->ssid[0]);
    refuse_config_bss(pMac, msg);
    return 5;
  }
  // Stored before the channel change is started, because config_bss_done takes the request from
  // here and not from an argument.
  g_configBssMsg = static_cast<uint8_t*>(msg);
  // Copied out because config_bss_done frees the request, while both values are still needed for
  // the channel statistics after the change has been started.
  const uint8_t channel = req->channel;
  const uint8_t cbState = req->cbState;
  if (!halMsg_isChangeChannelReqd(pMac, channel, cbState)) {
    HAL_LOG(pMac, 2, "halphy change channel call not reqd in config bss");
    config_bss_done(pMac, 0, 0, 0);
  } else {
    uint8_t bssIdx = HAL_NUM_BSSID;
    // Not finding the BSSID is normal for a new BSS, which enters the table only in
    // halMsg_ConfigBssHelper. The PHY then gets the invalid index.
    if (halTable_FindBssidByAddr(pMac, req->bssId, &bssIdx) != 0) {
      bssIdx = HAL_NUM_BSSID;
      HAL_LOG(pMac, 2, "halTable_FindBssidByAddr() fail. Use invalid bssIdx : %d channel : %d", bssIdx, channel);
    }
    // Set before the call, since the completion clears it and could otherwise be overtaken by this
    // store.
    pMac->hal.life.chanChangePending = 1;
    if (halPhy_ChangeChannel(pMac, channel, 1, cbState, 1, config_bss_done, 0, 0, bssIdx, 4) != 0) {
      // The pointer is cleared before the request is freed, so that config_bss_done can no longer
      // pick up a released buffer.
      g_configBssMsg = nullptr;
      refuse_config_bss(pMac, msg);
      return 5;
    }
    halChanStats_StartSlot(pMac, channel, cbState);
  }
  halChanStats_CopyHomeChannel(pMac);
  return 0;
}

// --- BSS deletion ---------------------------------------------------------------------------------

tHalPsFrameTable halPsFrameTable = [] {
  // Runs once during static initialisation. The index marker, not zeroed content, is what makes a
  // record count as free.
  tHalPsFrameTable t{};
  for (tHalPsFrameRecord& r : t.rec) r.index = HAL_PS_FRAME_FREE;
  return t;
}();

void halmsg_bss_sta_clear_queues(tHalMacContext* pMac, uint8_t bssIdx) {
  // The lock covers the whole walk, so no record or ring index changes between the check and the
  // release.
  PwrSaveUtility_EnterLock();
  tHalPsFrameTable& t = halPsFrameTable;
  for (uint8_t i = 0; i < HAL_PS_FRAME_RECORDS; ++i) {
    tHalPsFrameRecord& r = t.rec[i];
    if (r.index == HAL_PS_FRAME_FREE) continue;
    uint8_t staBss = HAL_NUM_BSSID;
    // The owner is found through the station table, so the stations must still belong to the BSS.
    // This is why halmsg_bss_sta_del calls this function before it deletes any station.
    if (halTable_GetBssIndexForSta(pMac, &staBss, r.staIdx) != 0 || staBss != bssIdx) continue;
    // The release waits for room in the BMU's release FIFO.
    if (r.bdChain) bmuCommand_push_wq(pMac, HAL_BMU_RELEASE_FIFO, r.bdChain);
    if (r.cmdBuf) WCONN_Util_CommandBufferFree(r.cmdBuf);
    // Logged before the reset below, which wipes the two values the event carries.
    if (slmCommonLogEventHistory) slmCommonLogEventHistory(26, r.bdChain, r.word2);
    r = tHalPsFrameRecord{};
    r.index = HAL_PS_FRAME_FREE;
    // When both ring indexes stand on the freed record, the first moves on by one and wraps to 0
    // after the last record.
    if (t.ring[0] == i && t.ring[1] == i) t.ring[0] = static_cast<uint8_t>((i + 1) % HAL_PS_FRAME_RECORDS);
  }
  PwrSaveUtility_ExitLock();
}

uint32_t halmsg_bss_sta_del(tHalMacContext* pMac, uint8_t bssIdx) {
  // The held frames go first, while the station entries still tell which BSS each frame belongs
  // to.
  halmsg_bss_sta_clear_queues(pMac, bssIdx);
  uint8_t self = 255, bc = 255;
  halTable_GetBssSelfStaIdxForBss(pMac, bssIdx, &self);
  halTable_GetBssBcastStaIdx(pMac, bssIdx, &bc);
  const uint8_t role = halGetBssSystemRole(pMac, bssIdx);
  for (uint8_t i = 0; i < HAL_NUM_STA; ++i) {
    uint8_t b = 2, type = 255;
    if (halTable_IsStaValid(pMac, i) != 0 || halTable_GetBssIndexForSta(pMac, &b, i) != 0 || b != bssIdx) continue;
    // Types 0 and 3 are the self station and the broadcast station. Both are handled separately in
    // halMsg_DelBss, so only the remaining stations of the BSS are deleted here.
    if (halTable_GetStaType(pMac, i, &type) != 0 || type == 0 || type == 3) continue;
    if (role == 1 && i == bc) continue;
    // The helper takes a pointer, so it gets a copy and the loop counter stays out of its reach.
    uint8_t sta = i;
    halMsg_DelStaHelper(pMac, &sta);
  }
  // A deletion that was waiting for a deauth acknowledgement has lost its purpose now, so its
  // timer is stopped and both flags are cleared.
  if (pMac->hal.deauthDeletePending || pMac->hal.deauthWaiting) {
    HAL_LOG(pMac, 2, "Deauth ack frame is still in pending\n");
    hal_life::cancel_del_sta_timer(pMac);
    pMac->hal.deauthDeletePending = pMac->hal.deauthWaiting = 0;
  }
  return 0;
}

uint32_t halMsg_DelBss(tHalMacContext* pMac, void* msg, uint32_t len) {
  const auto* m = static_cast<const uint8_t*>(msg);
  // The index is read before the buffer is freed. A short message gives HAL_NUM_BSSID with status
  // 5 and ends in the failure response below.
  const uint8_t bssIdx = len >= HAL_DELETE_REQ_LEN ? m[8] : HAL_NUM_BSSID;
  palFreeCommandBuff(msg);
  uint32_t status = len >= HAL_DELETE_REQ_LEN ? halTable_IsBssValid(pMac, bssIdx) : 5;
  if (status != 0) {
    HAL_LOG(pMac, 2, "Invalid BSSindex %d\n", bssIdx);
    halMsg_SendDelBssRsp(pMac, status, bssIdx);
    return status;
  }
  // Role, channel and flags are taken now because halTable_ClearBss removes the entry they come
  // from, and the EDCA part and the final notices still need them.
  const uint8_t role = halGetBssSystemRole(pMac, bssIdx);
  uint16_t channel = 0, cb = 0;
  uint32_t flags = 0;
  halTable_GetBssTimingPair(pMac, bssIdx, &channel, &cb);
  halTable_GetBssOperFlagsWord(pMac, bssIdx, &flags);
  HAL_LOG(pMac, 2, "bss #%d deleted, channel %u short slot %u\n", bssIdx, channel, (flags >> 6) & 1);
  uint8_t bssSta = 255;
  if (halTable_GetStaIndexForBss(pMac, bssIdx, &bssSta) != 0) {
    HAL_LOG(pMac, 2, "halTable_GetStaIndexForBss() fail (bssidx %d)\n", bssIdx);
    // With status 14 the whole teardown is skipped, but the role-dependent notices and the
    // response at the end still go out.
    status = 14;
  } else if (halTable_IsStaValid(pMac, bssSta) != 0) {
    HAL_LOG(pMac, 2, "staId in STA mode is invalid %d\n", bssSta);
    status = 14;
  }
  if (status == 0) {
    HAL_LOG(pMac, 4, "DelBssCounters: \n");
    if (halFW_DelBssReq(pMac, bssIdx) != 0) {
      HAL_LOG(pMac, 2, "halFW_DelBssReq() fail (bssidx %d)\n", bssIdx);
      status = 5;
    }
  }
  if (status == 0) {
    halmsg_bss_sta_del(pMac, bssIdx);
    uint8_t bssid[6] = {}, selfMac[6] = {}, selfIdx = 255;
    halTable_FindAddrByBssid(pMac, bssIdx, bssid);
    // An AP's BSSID is its self station's address: that entry stays with the self station.
    const bool selfEntry = halTable_GetBssSelfStaIdxForBss(pMac, bssIdx, &selfIdx) == 0 &&
                           halTable_GetStaMac(pMac, selfIdx, selfMac) == 0 && std::memcmp(selfMac, bssid, 6) == 0;
    // A failure here or in the descriptor releases below is only logged. The deletion carries on
    // and its status is not affected.
    if (role != 4 && role != 5 && !selfEntry && halRxp_DelEntry(pMac, bssid) != 0)
      HAL_LOG(pMac, 3, "Unable to DELETE the RXP Entry for BSS Index %d!\n", bssIdx);
    uint8_t dpu = 255, mgmt = 255;
    halTable_GetBssDpuIdx(pMac, bssIdx, &dpu);
    halTable_GetBssMgmtDpuIdx(pMac, bssIdx, &mgmt);
    if (dpu == 255)
      HAL_LOG(pMac, 3, "No DPU associated with BSS %d!\n", bssIdx);
    else if (halDpu_ReleaseDescriptor(pMac, dpu) != 0)
      HAL_LOG(pMac, 3, "Unable to release the DPU descriptor for BSS %d!\n", bssIdx);
    if (mgmt == 255)
      HAL_LOG(pMac, 3, "No MGMT DPU associated with BSS %d!\n", bssIdx);
    else if (halDpu_ReleaseDescriptor(pMac, mgmt) != 0)
      HAL_LOG(pMac, 3, "Unable to release the MGMT DPU descriptor for BSS %d!\n", bssIdx);
    // Back to 255, the mark for no descriptor, so that the next set-up in this slot allocates new
    // ones instead of using the released ones.
    halTable_SetBssDpuIdx(pMac, bssIdx, 255);
    halTable_SetBssMgmtDpuIdx(pMac, bssIdx, 255);
    uint8_t self = 255;
    halTable_GetBssSelfStaIdxForBss(pMac, bssIdx, &self);
    // For these roles the self station's three DPU indexes return to the self descriptor, so that
    // none is left pointing at a descriptor released above. The station is found by the configured
    // MAC address.
    if (role == 2 || role == 4 || role == 5) {
      uint8_t own[6], s = 255;
      halCfg_GetStaMac(pMac, own);
      if (halTable_FindStaidByAddr(pMac, own, &s) != 0) {
        HAL_LOG(pMac, 2, "Unable to locate self STA entry\n");
      } else {
        const uint8_t d = pMac->hal.life.selfDpuIdx;
        halTable_SetStaDpuIdx(pMac, s, d);
        halTable_SetStaBcastDpuIdx(pMac, s, d);
        halTable_SetStaBcastMgmtDpuIdx(pMac, s, d);
      }
      halTpe_Set11bCoexistTiming(pMac, bssIdx, 0);
    }
    if (role == 1) {
      uint8_t bc = 255;
      halTable_GetBssBcastStaIdx(pMac, bssIdx, &bc);
      if (bc < HAL_NUM_STA) halBmu_sta_enable_disable_control(pMac, bc, 3);
      // The queue hook runs while the broadcast station is still in the table; del_bcast_sta
      // removes it right after.
      if (ApConfigBcastQueue) ApConfigBcastQueue(bssIdx, 1, 0);
      del_bcast_sta(pMac, bssIdx);
    }
    // An AP's BSS station is its self station and is kept. For the others the validity is checked
    // again because halmsg_bss_sta_del may have deleted the entry already.
    if (bssSta != self && halTable_IsStaValid(pMac, bssSta) == 0) halTable_ClearSta(pMac, bssSta);
    if (self < HAL_NUM_STA && halTable_IsStaValid(pMac, self) == 0) {
      // Only the per-association fields go: the MAC, BSSID and association id stay.
      tHalStaEntry* e = halGetStaTableGetStaInfo(self);
      e->opMode = 0;
      e->htExtFlags = 0;
      e->addByte = 0;
      e->capability = 0;
      e->bssIdx = 2;
    }
    // Counterpart of the beaconing roles in halMsg_ConfigBssHelper. Role 4 is always included,
    // since the peer mark is not kept after the set-up.
    if (role == 1 || role == 2 || role == 4 || role == 5) {
      if (halMTU_UpdateValidBssid(pMac, 0, 0) == 0) halSetGlobalSystemRole(pMac, 0, bssIdx);
    }
    // The records in g_bssEdca stay in memory. This mark is what keeps them out of later merges,
    // including when the slot is used again before new EDCA values arrive.
    set_edca_valid(pMac, bssIdx, 0);
    halTable_ClearBss(pMac, bssIdx);
    halSetGlobalSystemRole(pMac, 0, bssIdx);
    // EDCA after the removal.
    uint8_t other = HAL_NUM_BSSID;
    // Looks for a remaining BSS on the channel just left. If several match, the last one is used,
    // which is enough because the merge covers all of them.
    for (uint8_t b = 0; b < HAL_NUM_BSSID; ++b) {
      uint16_t ch = 0, c2 = 0;
      if (halTable_IsBssValid(pMac, b) == 0 && halTable_GetBssTimingPair(pMac, b, &ch, &c2) == 0 && ch == channel)
        other = b;
    }
    // A result of 0 means the table is empty, as the log line below shows. The EDCA parameters
    // then go back to their defaults.
    if (halIsBssTableEmpty(pMac) == 0) {
      HAL_LOG(pMac, 2, "HAL updates EDCA params to default Init ones\n");
      halInitWmParam(pMac);
      if ((status = halFW_UpdateCoexistparams(pMac, 0, static_cast<uint8_t>(channel))) != 0)
        HAL_LOG(pMac, 2, "halFW_UpdateCoexistparams() failed \n");
    } else if (other < HAL_NUM_BSSID) {
      // Bit 6 is the short slot flag of the BSS that left. Only if it was set are the timing
      // parameters worked out again for the remaining BSS.
      if (flags & 0x40) halMTU_updateTimingParams(pMac, halMTU_getMode(pMac, other), other);
      tHalEdcaRecord merged[4];
      // The BSS that left no longer counts, so the values can fall again: with AIFSN 7 gone and 3
      // remaining, the result is 3.
      if (halMsg_mergeEdcaParamMultipleSession(pMac, channel, merged) != 0) {
        HAL_LOG(pMac, 2, "EDCA merge failed since no valid BSS on the channel %u\n", channel);
        status = 5;
      } else {
        std::memcpy(pMac->hal.edca, merged, sizeof merged);
        HAL_LOG(pMac, 2,
                "send Update EDCA to SLM/MCC since leaving BSS has a anotherconcurrent BSS on this same channel %d\n",
                channel);
        if (preprocess_and_send(pMac, other) != 0) {
          HAL_LOG(pMac, 2, "halFW_UpdateEDCAparams() fail (bssidx %d)\n", bssIdx);
          status = 5;
        } else {
          // The coexistence state is also worked out afresh from the BSSs still on the channel, so
          // 11b protection ends when the BSS that left was the only one asking for it.
          const uint8_t coex = coex_on_channel(pMac, channel);
          HAL_LOG(pMac, 2,
                  "send Update 11bCoexist params to SLM/MCC since leaving BSS has a anotherconcurrent BSS on this "
                  "same channel: %d, 11bCoexist: %d\n",
                  channel, coex);
          if ((status = halFW_UpdateCoexistparams(pMac, coex, static_cast<uint8_t>(channel))) != 0)
            HAL_LOG(pMac, 2, "halFW_UpdateCoexistparams() failed \n");
        }
      }
    } else {
      HAL_LOG(pMac, 2,
              "leaving (bssidx %d) Neither BSS table empty nor BSS being deleted has another concurrent BSS on same "
              "channel. This means MCC will update the EDCA to BSS on the other channel\n",
              bssIdx);
    }
    // status also reflects the EDCA and coexistence updates above, so beamforming is removed only
    // when those went through as well.
    if (status == 0) {
      HAL_LOG(pMac, 4, "[TxBF] staIdx %d,pDelBssReq->bssIdx %d,", bssSta, bssIdx);
      halTpe_DeleteBeamForming(pMac, bssSta, bssIdx);
    }
  }
  // Reached for any BSS that passed the validity check, even when a later step failed. It relies
  // on the role saved at the start, as the table entry may be gone.
  if (role == 3) {
    halFW_SendConnectionStatusMesg(pMac, 0, bssIdx);
    halMsg_storeBssLinkState(pMac, 0, bssIdx);
  } else if (role == 2) {
    halMsg_LbpDelBss(pMac);
  }
  halMsg_SendDelBssRsp(pMac, status, bssIdx);
  return status;
}
