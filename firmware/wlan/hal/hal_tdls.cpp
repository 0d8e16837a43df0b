// TDLS links: the peer station's U-APSD set-up and off-channel pseudo BSS, and the
// link manager's TDLS commands.
#include "hal_tdls.h"

#include <cstring>

#include "hal_bmu.h"
#include "hal_context.h"
#include "hal_fw.h"
#include "hal_internal.h"
#include "hal_msg.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "wlan_pal.h"

using hal_bytes::ld16;
using hal_bytes::st16;
using hal_bytes::st32;

tHalTdlsState halTdls = [] {
  tHalTdlsState s{};
  for (tHalTdlsPeer& p : s.peer) p.pseudoBss = 255;
  return s;
}();

namespace {

constexpr uint8_t kTdlsPeer = 4;

bool tdls_peer(tHalMacContext* pMac, uint16_t sta) {
  uint8_t type = 0;
  return sta < HAL_NUM_STA && halTable_IsStaValid(pMac, static_cast<uint8_t>(sta)) == 0 &&
         halTable_GetStaType(pMac, static_cast<uint8_t>(sta), &type) == 0 && type == kTdlsPeer;
}

uint32_t send_rsp(tHalMacContext* pMac, uint16_t type, uint16_t sta, uint32_t status, const char* name) {
  void* mem = nullptr;
  if (palAllocateCommandBuff(&mem, HAL_TDLS_RSP_LEN) != PAL_STATUS_SUCCESS || !mem) {
    HAL_LOG(pMac, 2, "Memory Allocation Failed!");
    return 5;
  }
  auto* m = static_cast<uint8_t*>(mem);
  std::memset(m, 0, HAL_TDLS_RSP_LEN);
  st16(m, type);
  st32(m + 4, HAL_TDLS_RSP_LEN);
  st32(m + 8, status);
  st16(m + 12, sta);
  HAL_LOG(pMac, 3, "Sending %s : status %d ", name, status);
  if (halSendUmacMsg(pMac, m, HAL_TDLS_RSP_LEN) != 0) {
    HAL_LOG(pMac, 2, "%s send Failed", name);
    palFreeCommandBuff(m);
    return 5;
  }
  return 0;
}

}  // namespace

uint32_t halMsg_sendTdlsLinkEstablishedRsp(tHalMacContext* pMac, uint16_t staIdx, uint32_t status) {
  return send_rsp(pMac, 199, staIdx, status, "WLAN_HAL_TDLS_LINK_ESTABLISHED_RSP");
}
uint32_t halMsg_sendTdlsLinkTeardownRsp(tHalMacContext* pMac, uint16_t staIdx, uint32_t status) {
  return send_rsp(pMac, 201, staIdx, status, "WLAN_HAL_TDLS_LINK_TEARDOWN_RSP");
}
uint32_t halMsg_tdlsOffChannelSwitchRsp(tHalMacContext* pMac, uint16_t staIdx, uint32_t status) {
  return send_rsp(pMac, 291, staIdx, status, "WLAN_HAL_TDLS_CHAN_SWITCH_RSP");
}

uint32_t halFW_SendTdlsLinkEstablishMsg(tHalMacContext* pMac, const uint8_t* body) {
  const uint16_t sta = ld16(body);
  const uint8_t chanLen = body[8], classLen = body[137];
  HAL_LOG(pMac, 4, "%s: chan len:%d class len:%d ", __func__, chanLen, classLen);
  HAL_LOG(pMac, 4, "%s: selfopclass:%d peeropclass:%d ", __func__, body[7], body[6]);
  if (chanLen > 127) {
    HAL_LOG(pMac, 2, "%s: Invalid validchannel len:%d ", __func__, chanLen);
    return 6;
  }
  if (classLen > 31) {
    HAL_LOG(pMac, 2, "%s: Invalid valid operating class len:%d ", __func__, classLen);
    return 6;
  }
  uint8_t d[HAL_TDLS_CMD_LINK_EST_LEN] = {};
  st16(d + 10, sta);
  if (halTdls.offChannelCapable && body[5]) {
    d[12] = body[5];
    d[13] = body[6];
    d[14] = body[7];
    d[15] = chanLen;
    std::memcpy(d + 16, body + 9, chanLen);
    d[144] = classLen;
    std::memcpy(d + 145, body + 138, classLen);
  }
  const uint32_t r = halFW_SendTdlsCmdMsg(pMac, 1, sizeof d, d, 0);
  if (r != 0) HAL_LOG(pMac, 2, "halFW_SendTdlsLinkEstablishMsg failed for staId:%d status:%d\n ", sta, r);
  return r;
}

uint32_t halFW_SendTdlsLinkTeardownMsg(tHalMacContext* pMac, uint16_t staIdx) {
  if (halTdls.offChannelCapable && staIdx < HAL_NUM_STA && halTdls.peer[staIdx].pseudoBss < HAL_NUM_BSSID) {
    halTable_ClearBss(pMac, halTdls.peer[staIdx].pseudoBss);
    halTdls.peer[staIdx].pseudoBss = 255;
  }
  uint8_t d[HAL_TDLS_CMD_TEARDOWN_LEN] = {};
  st16(d + 10, staIdx);
  const uint32_t r = halFW_SendTdlsCmdMsg(pMac, 2, sizeof d, d, 0);
  if (r != 0) HAL_LOG(pMac, 2, "halFW_SendTdlsLinkTeardownMsg failed for staId:%d status:%d\n ", staIdx, r);
  return r;
}

uint32_t halFW_HandleTdlsOffChannelSwitchReq(tHalMacContext* pMac, const uint8_t* body) {
  const uint16_t sta = ld16(body);
  uint8_t d[HAL_TDLS_CMD_CHAN_SWITCH_LEN] = {};
  st16(d + 10, sta);
  std::memcpy(d + 12, body + 2, 4);  // mode, operating class, target channel, secondary offset
  const uint32_t r = halFW_SendTdlsCmdMsg(pMac, 3, sizeof d, d, 0);
  if (r != 0) HAL_LOG(pMac, 2, "halFW_HandleTdlsOffChannelSwitchReq failed for staId:%d status:%d\n ", sta, r);
  return r;
}

uint32_t halMsg_tdlsLinkEstablishedReq(tHalMacContext* pMac, void* msg, uint32_t len) {
  auto* m = static_cast<uint8_t*>(msg);
  const uint16_t sta = len >= 10 ? ld16(m + 8) : 0;
  uint32_t status = 0;
  if (len != HAL_TDLS_LINK_EST_LEN) {
    HAL_LOG(pMac, 2, "Incorrect message length");
    status = 5;
  } else if (sta >= HAL_NUM_STA) {
    HAL_LOG(pMac, 2, "halMsg_tdlsLinkEstablishedReq: Invalid staIdx = %d \n", sta);
    status = 6;
  } else if (!tdls_peer(pMac, sta)) {
    HAL_LOG(pMac, 2, "halMsg_tdlsLinkEstablishedReq: failed for staIdx = %d \n", sta);
    status = 5;
  } else {
    tHalTdlsPeer& p = halTdls.peer[sta];
    p.peerFlag = m[10];
    p.tpuBufferStaSupport = m[12];
    const uint32_t mask = (m[11] & 0x0Fu) * 17u;
    p.delEnbQidMask = static_cast<uint16_t>(halBmu_UapsdMaskToBmuBits(mask));
    p.trigEnbQidMask = static_cast<uint16_t>(halBmu_UapsdMaskToBmuBits(mask >> 4));
    p.maxSp = static_cast<uint8_t>((m[11] >> 5) & 3);
    HAL_LOG(pMac, 4,
            "pStaInfo->TPUBufferStaSupport:%d uapsdACMask:%xpStaInfo->delEnbQidMask:%x pStaInfo->trigEnbQidMask:%x",
            p.tpuBufferStaSupport, mask, p.delEnbQidMask, p.trigEnbQidMask);
    halBmu_UpdateStaBMUApMode(pMac, sta, mask, p.maxSp, 0);
    HAL_LOG(pMac, 4, "%s: pMac->halCfg.cfgTdlsOffChannelCapable:%d peer tdlsOffChannelSupport:%d", __func__,
            halTdls.offChannelCapable, m[13]);
    if (halTdls.offChannelCapable && m[13]) {
      uint8_t bss = 255;
      status = halTable_GetBssIndex(pMac, halGetStaTableGetStaInfo(static_cast<uint8_t>(sta))->mac, &bss);
      if (status != 0) {
        HAL_LOG(pMac, 2, "Pseudo Bss cannot be created status:%d.", status);
      } else {
        HAL_LOG(pMac, 3, "Pseudo Bss %d", bss);
        p.pseudoBss = bss;
      }
    }
    if (status == 0) status = halFW_SendTdlsLinkEstablishMsg(pMac, m + 8);
  }
  halMsg_sendTdlsLinkEstablishedRsp(pMac, sta, status);
  palFreeCommandBuff(msg);
  return 0;
}

uint32_t halMsg_tdlsLinkTeardownReq(tHalMacContext* pMac, void* msg, uint32_t len) {
  // The station index must be there before it is read.
  if (len < HAL_TDLS_TEARDOWN_MIN_LEN) {
    HAL_LOG(pMac, 2, "Incorrect message length %d", len);
    palFreeCommandBuff(msg);
    return 5;
  }
  const uint16_t sta = ld16(static_cast<uint8_t*>(msg) + 8);
  HAL_LOG(pMac, 3, "halMsg_tdlsLinkTeardown: staIdx = %d \n", sta);
  if (sta >= HAL_NUM_STA) {
    HAL_LOG(pMac, 2, "halMsg_tdlsLinkTeardown: Invalid staIdx = %d \n", sta);
    palFreeCommandBuff(msg);
    return 6;
  }
  const uint32_t status = halFW_SendTdlsLinkTeardownMsg(pMac, sta);
  halMsg_sendTdlsLinkTeardownRsp(pMac, sta, status);
  palFreeCommandBuff(msg);
  return 0;
}

uint32_t halMsg_tdlsOffChannelSwitchReq(tHalMacContext* pMac, void* msg, uint32_t len) {
  auto* m = static_cast<uint8_t*>(msg);
  const uint16_t sta = len >= 10 ? ld16(m + 8) : 0;
  uint32_t status = 0;
  if (len != HAL_TDLS_CHAN_SWITCH_LEN) {
    HAL_LOG(pMac, 2, "Incorrect message length");
    status = 5;
  } else {
    HAL_LOG(pMac, 4, "tdls_params** %d %d %d %d %d", sta, m[12], m[11], m[10], m[13]);
    if (!tdls_peer(pMac, sta)) {
      HAL_LOG(pMac, 2, "halMsg_tTDLSChanSwitchReq: failed for staIdx = %d \n", sta);
      status = 5;
    } else {
      status = halFW_HandleTdlsOffChannelSwitchReq(pMac, m + 8);
    }
  }
  halMsg_tdlsOffChannelSwitchRsp(pMac, sta, status);
  palFreeCommandBuff(msg);
  return 0;
}

uint32_t halMsg_SendTdlsInd(tHalMacContext* pMac, uint8_t staIdx, uint8_t status, uint8_t reasonCode) {
  if (staIdx >= HAL_NUM_STA) {
    HAL_LOG(pMac, 2, "halMsg_SendTdlsInd: Invalid staIdx = %d \n", staIdx);
    return 6;
  }
  void* mem = nullptr;
  if (palAllocateCommandBuff(&mem, HAL_TDLS_IND_LEN) != PAL_STATUS_SUCCESS || !mem) {
    HAL_LOG(pMac, 2, "Memory Allocation Failed! \n");
    return 5;
  }
  auto* m = static_cast<uint8_t*>(mem);
  std::memset(m, 0, HAL_TDLS_IND_LEN);
  st16(m, 202);
  st32(m + 4, HAL_TDLS_IND_LEN);
  uint16_t aid = 0;
  if (halTable_IsStaValid(pMac, staIdx) == 0) aid = halGetStaTableGetStaInfo(staIdx)->assocId;
  st16(m + 8, aid);
  st16(m + 10, staIdx);
  st16(m + 12, status);
  st16(m + 14, reasonCode);
  if (halSendUmacMsg(pMac, m, HAL_TDLS_IND_LEN) != 0) {
    HAL_LOG(pMac, 2, "WLAN_HAL_TDLS_IND send Failed \n");
    palFreeCommandBuff(m);
    return 5;
  }
  return 0;
}
