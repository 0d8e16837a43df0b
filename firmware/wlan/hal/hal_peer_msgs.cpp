// IBSS peer information, rate updates, transmit-failure monitoring, the self station's
// broadcast rates and the host's channel list.
#include "hal_peer_msgs.h"

#include <cstring>

#include "hal_channel.h"
#include "hal_context.h"
#include "hal_internal.h"
#include "hal_lbp.h"
#include "hal_life.h"
#include "hal_msg.h"
#include "hal_mtu.h"
#include "hal_rate_table.h"
#include "hal_start_event.h"
#include "hal_stats.h"
#include "hal_ps_offload.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "hal_tpe.h"
#include "hal_util.h"
#include "hal_callees.h"
#include "rf_channel.h"
#include "scan_links.h"
#include "slm_links.h"
#include "wlan_log.h"
#include "wlan_pal.h"

using hal_bytes::ld16;
using hal_bytes::ld32;
using hal_bytes::st16;
using hal_bytes::st32;

tHalChanList gHalChanList;

namespace {

constexpr const char* kLogSource = "halPeer";

// The peers of an IBSS: its valid stations but its self, broadcast and BSS stations.
uint32_t ibss_peers(tHalMacContext* pMac, uint8_t bss, uint8_t* out) {
  const tHalBssEntry* b = halBssTableGetBssInfo(bss);
  uint32_t n = 0;
  for (uint32_t i = 0; i < pMac->hal.staTableSize && i < HAL_NUM_STA; ++i) {
    const auto sta = static_cast<uint8_t>(i);
    uint8_t staBss = 0;
    if (halTable_IsStaValid(pMac, sta) != 0 || halTable_GetBssIndexForSta(pMac, &staBss, sta) != 0 || staBss != bss)
      continue;
    if (b && (sta == b->selfStaIdx || sta == b->bcastStaIdx || sta == b->peerStaIdx)) continue;
    out[n++] = sta;
  }
  return n;
}

uint32_t send_or_log(tHalMacContext* pMac, uint8_t* m, uint32_t len, const uint8_t* req) {
  HAL_LOG(pMac, 3, "Sending GET_IBSS_PEER_INFO_RSP with status:%d", ld32(m + 8));
  if (ld16(req + 2) == 255) {
    HAL_LOG(pMac, 1, "Sending Umac Message msgType:%0x msgVersion:%0x msgLen:%0x", ld16(m), ld16(m + 2), ld32(m + 4));
    HAL_LOG(pMac, 1, "status:%0x numOfPeers:%0x allPeerInfoReqd:%0x staIdx:%0x bssIdx:%0x", ld32(m + 8), m[12],
            req[9], req[10], req[8]);
    for (uint32_t i = 0; len > HAL_IBSS_PEER_FAIL_LEN && i < m[12]; ++i) {
      const uint8_t* r = m + 13 + HAL_IBSS_PEER_RECORD * i;
      HAL_LOG(pMac, 1, "staIdx:%0x txRate:%0x mcsIndex:%0x txRateFlags:%0x rssi:%d", r[0], ld32(r + 1), ld32(r + 5),
              ld32(r + 9), static_cast<int8_t>(r[13]));
    }
    HAL_LOG(pMac, 1, "Don't send WLAN_HAL_GET_IBSS_PEER_INFO_RSP, since the command is issued by dump command");
    palFreeCommandBuff(m);
    return 0;
  }
  const uint32_t r = halSendUmacMsg(pMac, m, len);
  if (r != 0) {
    HAL_LOG(pMac, 2, "WLAN_HAL_GET_IBSS_PEER_INFO_RSP send Failed");
    palFreeCommandBuff(m);
  }
  return r;
}

// The HAL rate index of a TPE rate index (the first row that maps to it).
uint32_t hal_rate_of(uint32_t tpeRate) {
  for (uint32_t i = 0; i < HAL_RATE_ROWS; ++i)
    if (gHalRateTable[i].tpeRate == tpeRate) return i;
  return HAL_RATE_ROWS - 1;
}

// The host's rate in its two conversions: TPE rate index and configured fixed rate.
uint32_t convert(tHalMacContext* pMac, uint32_t rate, uint32_t flags, uint16_t* tpe, uint32_t* fixed) {
  uint32_t r = halRate_PhyRate2TpeRateIndex(pMac, rate, flags, tpe);
  if (r == 0) r = halRate_TpeRate2CfgFixedRate(pMac, *tpe, fixed);
  return r;
}

uint32_t rate_word(uint32_t word, uint32_t rate, uint32_t power) {
  return (word & ~(0x1ffu | 0x1fu << 14)) | (rate & 0x1ff) | (power & 0x1f) << 14;
}

}  // namespace

// --- IBSS peers --------------------------------------------------------------------------
uint32_t halMsg_FillIbssPeerInfo(tHalMacContext* pMac, uint8_t staIdx, uint8_t* record) {
  uint8_t info[HAL_STATS_GLOBAL_RX_BLOCK] = {};
  halStats_FillTxRateInfo(pMac, info, staIdx);
  const int32_t rssi = halSlm_GetStaAvgRssi(staIdx);
  record[0] = staIdx;
  st32(record + 1, ld32(info + 20));
  st32(record + 5, ld32(info + 24));
  st32(record + 9, ld32(info + 28));
  record[13] = static_cast<uint8_t>(static_cast<int8_t>(rssi));
  return 0;
}

uint32_t halMsg_GetIbssPeerInfoReq(tHalMacContext* pMac, void* msg, uint32_t len) {
  const auto* q = static_cast<const uint8_t*>(msg);
  uint32_t status = 0;
  const uint8_t bss = len >= HAL_IBSS_PEER_REQ_LEN ? q[8] : 0;
  const bool all = len >= HAL_IBSS_PEER_REQ_LEN && q[9] == 1;
  const uint8_t sta = len >= HAL_IBSS_PEER_REQ_LEN ? q[10] : 0;
  uint8_t peers[HAL_NUM_STA];
  uint32_t n = 0;
  if (len < HAL_IBSS_PEER_REQ_LEN) {
    HAL_LOG(pMac, 2, "GET_IBSS_PEER_INFO_REQ of %d bytes refused", len);
    status = 5;
  } else if (bss >= HAL_NUM_BSSID) {
    HAL_LOG(pMac, 2, "Invalid BssIdx!");
    status = 16;
  } else if (halTable_IsBssValid(pMac, bss) != 0) {
    HAL_LOG(pMac, 2, "Invalid Bss!");
    status = 13;
  } else if (halGetBssSystemRole(pMac, bss) != 2) {
    HAL_LOG(pMac, 2, "BSS is not in IBSS role!");
    status = 6;
  } else if (all) {
    // The response is sized for the peers found; the link manager's count is checked.
    n = ibss_peers(pMac, bss, peers);
    const uint32_t stored = slmCommonGetIbssPeerCount ? slmCommonGetIbssPeerCount(bss) : 0;
    if (stored != n) HAL_LOG(pMac, 2, "Mis-match in number of peers stored: %d calculated:%d", stored, n);
  } else if (sta >= pMac->hal.staTableSize || sta >= HAL_NUM_STA) {
    HAL_LOG(pMac, 2, "Invalid StaIdx!");
    status = 7;
  } else if (halTable_IsStaValid(pMac, sta) != 0) {
    HAL_LOG(pMac, 2, "Invalid Sta!");
    status = 14;
  } else {
    peers[0] = sta;
    n = 1;
  }
  const uint32_t rspLen = status ? HAL_IBSS_PEER_FAIL_LEN : 13 + HAL_IBSS_PEER_RECORD * n;
  uint8_t* m = halUtil_NewHostMsg(pMac, 228, rspLen);
  if (!m) {
    palFreeCommandBuff(msg);
    return 5;
  }
  HAL_LOG(pMac, 3, "Received GET_IBSS_PEER_INFO_REQ with bssIdx:%0x allPeerInfoReqd:%d staIdx:%d", bss, all, sta);
  st32(m + 8, status);
  if (status == 0) {
    m[12] = static_cast<uint8_t>(n);
    for (uint32_t i = 0; i < n; ++i) halMsg_FillIbssPeerInfo(pMac, peers[i], m + 13 + HAL_IBSS_PEER_RECORD * i);
  }
  // The dump command's mark needs the header's version word.
  uint8_t hdr[11] = {};
  std::memcpy(hdr, q, len < sizeof hdr ? len : sizeof hdr);
  send_or_log(pMac, m, rspLen, hdr);
  palFreeCommandBuff(msg);
  return status;
}

uint32_t halMsg_SendIbssPeerInactiveInd(tHalMacContext* pMac, uint8_t bssIdx, uint8_t staIdx) {
  uint8_t* m = halUtil_NewHostMsg(pMac, 203, 16);
  if (!m) {
    HAL_LOG(pMac, 2, "Memory Allocation Failed! \n");
    return 5;
  }
  m[8] = bssIdx;
  m[9] = staIdx;
  halTable_GetStaMac(pMac, staIdx, m + 10);
  const uint8_t* a = m + 10;
  WLAN_LOG(WLAN_MODULE_HAL, 3, "Sending WLAN_HAL_IBSS_PEER_INACTIVITY_IND for Sta: %02x %02x %02x %02x %02x %02x", a[0],
           a[1], a[2], a[3], a[4], a[5]);
  if (halSendUmacMsg(pMac, m, 16) != 0) {
    HAL_LOG(pMac, 2, "WLAN_HAL_IBSS_PEER_INACTIVITY_IND send Failed \n");
    palFreeCommandBuff(m);
  }
  return 0;
}

// --- Rates -------------------------------------------------------------------------------
uint32_t halMsg_RateUpdateInd(tHalMacContext* pMac, void* msg, uint32_t len) {
  const auto* q = static_cast<const uint8_t*>(msg);
  if (len < HAL_RATE_UPDATE_LEN) {
    HAL_LOG(pMac, 2, "RATE_UPDATE_IND of %d bytes dropped", len);
    palFreeCommandBuff(msg);
    return 5;
  }
  uint8_t bss = HAL_NUM_BSSID;
  uint32_t channel = pMac->hphy.curChannel;
  if (halTable_FindBssidByAddr(pMac, q + 16, &bss) == 0) {
    uint16_t ch = 0, cb = 0;
    if (halTable_GetBssTimingPair(pMac, bss, &ch, &cb) == 0 && ch != 0) channel = ch;
  } else {
    bss = HAL_NUM_BSSID;
  }
  const uint32_t band = halUtil_ClassifyChannel(channel);
  const uint32_t ucast = ld32(q + 8), mcast24 = ld32(q + 30), mcast5 = ld32(q + 38);
  const auto rmcast = static_cast<int32_t>(ld32(q + 22));
  HAL_LOG(pMac, 3, "rfBand %d ucastDataRate % d TxFlag 0x%0x", band, ucast, ld32(q + 12));
  HAL_LOG(pMac, 3, "mcastDataRate24GHz % d TxFlag 0x%0x", mcast24, ld32(q + 34));
  HAL_LOG(pMac, 3, "mcastDataRate5GHz % d TxFlag 0x%0x", mcast5, ld32(q + 42));
  HAL_LOG(pMac, 3, "reliableMcastDataRate % d TxFlag 0x%0x", rmcast, ld32(q + 26));
  uint16_t tpe = 0;
  uint32_t fixed = 0, r = 0;
  if (rmcast >= 0) {
    if (rmcast > 0 && (r = convert(pMac, static_cast<uint32_t>(rmcast), ld32(q + 26), &tpe, &fixed)) != 0) {
      palFreeCommandBuff(msg);
      return r;
    }
    gHalLbp.fixedRate = static_cast<uint16_t>(rmcast > 0 ? fixed : 0);
    HAL_LOG(pMac, 3, "rmcast: tpeRateIndex % d userCfgFixedrate %d", tpe, fixed);
    halMsg_LbpSetBcastStaRates(pMac);
  }
  const struct {
    uint32_t rate, flags, band;
    const char* name;
  } mcast[2] = {{mcast24, ld32(q + 34), 1, "mcast24GHz"}, {mcast5, ld32(q + 42), 2, "mcast5GHz"}};
  for (const auto& c : mcast) {
    if (c.rate == 0) continue;
    if ((r = convert(pMac, c.rate, c.flags, &tpe, &fixed)) != 0) {
      palFreeCommandBuff(msg);
      return r;
    }
    halSetMcastRateCfg(pMac, c.band, fixed);
    if (band == c.band) {
      const uint32_t halRate = hal_rate_of(tpe);
      halSetMulticastRateIdx(pMac, static_cast<uint16_t>(halRate));
      halUtil_UpdateBcastStaRates(pMac, bss, halRate, halRate);
    }
    HAL_LOG(pMac, 3, "%s: tpeRateIndex % d userCfgFixedrate %d", c.name, tpe, fixed);
  }
  palFreeCommandBuff(msg);
  return 0;
}

uint32_t halMsg_HandleTxFailMonitoring(tHalMacContext* pMac, void* msg, uint32_t len) {
  if (len < 9) {
    HAL_LOG(pMac, 2, "TX_FAIL_MONITOR_IND of %d bytes dropped", len);
  } else {
    const uint8_t setting = static_cast<const uint8_t*>(msg)[8];
    pMac->hal.raGlobal.weakLinkFailThresh = setting;
    HAL_LOG(pMac, 3, "Host indication for Tx Fail Monitoring %d", setting);
  }
  palFreeCommandBuff(msg);
  return 0;
}

uint32_t halUpdateBdRateParams(tHalMacContext* pMac, uint8_t staIdx, uint8_t band) {
  uint8_t type = 255, bss = 0;
  if (staIdx >= pMac->hal.staTableSize || staIdx >= HAL_NUM_STA || halTable_GetStaType(pMac, staIdx, &type) != 0 ||
      type != 0) {
    HAL_LOG(pMac, 2, "halUpdateBdRateParams failed for STA ID: %d\n", staIdx);
    return 5;
  }
  uint16_t def = 0, mc = 0;
  const uint32_t r = halGetDefaultAndMulticastRates(pMac, band, &def, &mc);
  if (r != 0) {
    HAL_LOG(pMac, 2, "halGetDefaultAndMulticastRates failed with status code: %d\n", r);
    return r;
  }
  const uint32_t pDef = halRate_GetMaxTxPwrIdxForBdRate(pMac, band, def, staIdx);
  const uint32_t pMc = halRate_GetMaxTxPwrIdxForBdRate(pMac, band, mc, staIdx);
  const uint32_t p8 = halRate_GetMaxTxPwrIdxForBdRate(pMac, band, 8, staIdx);
  halTable_GetBssIndexForSta(pMac, &bss, staIdx);
  uint32_t third = def, pThird = pDef;
  if (band == 1) {
    third = halMTU_getMode(pMac, bss) == 1 ? 0 : 8;
    pThird = p8;
  }
  uint8_t* g = halTpe_GetStaDescRateInfo(pMac, staIdx, HAL_TPE_RATE_BD);
  if (!g) {
    HAL_LOG(pMac, 2, "tvk: TPE Descriptor update failed for StaId - %d with status %d", staIdx, 5);
    return 5;
  }
  st32(g, rate_word(ld32(g), mc, pMc));
  st32(g + 4, rate_word(ld32(g + 4), def, pDef));
  st32(g + 8, rate_word(ld32(g + 8), third, pThird));
  halSetMulticastRateIdx(pMac, mc);
  halSetNonBcnRateIdx(pMac, def);
  halSetNonBcnRateIdx2(pMac, static_cast<uint16_t>(third));
  HAL_LOG(pMac, 3, "BD RATES [0] = %d [1] = %d [2] = %d\n", mc, def, third);
  const uint32_t w = halTpe_SetStaDescRateInfo(pMac, staIdx, HAL_TPE_RATE_BD, g);
  if (w != 0) HAL_LOG(pMac, 2, "tvk: TPE Descriptor update failed for StaId - %d with status %d", staIdx, w);
  return w;
}

// --- Channel list ------------------------------------------------------------------------
uint32_t halMsg_updateChannelListReq(tHalMacContext* pMac, void* msg, uint32_t len) {
  const auto* q = static_cast<const uint8_t*>(msg);
  uint8_t* rsp = halUtil_NewHostMsg(pMac, 209, 12);
  if (!rsp) {
    HAL_LOG(pMac, 2, "Memory Allocation Failed!");
    palFreeCommandBuff(msg);
    return 28;
  }
  ScanModule* scan = WLANSCAN_GetScanHandle ? WLANSCAN_GetScanHandle(pMac) : nullptr;
  if (!scan) HAL_LOG(pMac, 2, "invalid pUpdateChannelListReq=%p  invalid scanhandle=%p", msg, scan);
  uint32_t status = 5;
  const uint32_t c = len >= 9 ? q[8] : 0;
  const uint32_t need = HAL_CHAN_RECORD * c + 9;
  if (len < 9 || c > HAL_CHAN_LIST_MAX || len < need) {
    HAL_LOG(pMac, 2, "Invalid msg_length=%d/%d or  numChan=%d/%d", len, need, c, HAL_CHAN_LIST_MAX + 1);
  } else {
    tHalChanList& list = gHalChanList;
    list.count = 0;
    for (uint32_t i = 0; i < c; ++i) {
      const uint8_t* r = q + 9 + HAL_CHAN_RECORD * i;
      const uint32_t mhz = ld16(r), info = ld32(r + 12);
      const uint32_t idx = rfGetChannelIdx(mhz, 0);
      if (idx >= RF_CHANNEL_ROWS) {
        HAL_LOG(pMac, 2, "received invalid frequency %04X center=%04X/%04X info=%04X", mhz, ld32(r + 4), ld32(r + 8),
                info);
        continue;
      }
      tHalChanListRecord& out = list.records[list.count++];
      out = {};
      out.channel = rfGetChannelNumber(idx);
      out.scanChannel = out.channel;
      for (uint32_t k = 0; k < 6; ++k) out.words[k] = ld32(r + 4 * k);
      HAL_LOG(pMac, 4, "[%02d] ch=%d mhz=%d channel_info=(%08X, %08X, %08X) (passive=%d)", i, out.channel, mhz, info,
              ld32(r + 16), ld32(r + 20), info >> 7 & 1);
    }
    // Without a scan module (the firmware is stopped) the list has nowhere to go.
    if (list.count != 0 && scan && WLANSCAN_SetChanList &&
        WLANSCAN_SetChanList(scan, reinterpret_cast<const ScanChannelInfo*>(list.records), list.count) == 0 &&
        WLANWMI_ScanUpdate11dChanListPower && WLANWMI_ScanUpdate11dChanListPower(pMac) == 0)
      status = 0;
  }
  palFreeCommandBuff(msg);
  st32(rsp + 8, status);
  if (halSendUmacMsg(pMac, rsp, 12) != 0) {
    HAL_LOG(pMac, 2, "WLAN_HAL_UPDATE_CHANNEL_LIST_RSP send Failed");
    palFreeCommandBuff(rsp);
  }
  return status;
}

tHalExtContext gHalExtContext;

uint32_t Is_Aggregation_ctrl_Supported(tHalMacContext*) {
  const uint32_t v = gHalExtContext.aggregationCtrl;
  WLAN_LOG(WLAN_MODULE_HAL, 2, "%s: value = %d", __func__, v);
  return v != 0;
}
