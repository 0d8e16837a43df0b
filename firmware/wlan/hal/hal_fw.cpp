// The firmware-interface module: the configuration block the link manager
// reads, the init and de-init handshakes, the message builders and the
// handlers of the link manager's answers.
#include "hal_pwrsave_links.h"
#include "hal_fw.h"

#include <cstring>

#include "chip_io.h"
#include "dalsys.h"
#include "hal_cfg.h"
#include "hal_context.h"
#include "hal_core.h"
#include "hal_internal.h"
#include "hal_ind_msgs.h"
#include "hal_peer_msgs.h"
#include "hal_scan_msgs.h"
#include "hal_tdls.h"
#include "hal_mem_map.h"
#include "hal_msg.h"
#include "hal_nv.h"
#include "hal_ps.h"
#include "hal_ps_offload.h"
#include "hal_slm_if.h"
#include "hal_start_msgs.h"
#include "hal_table.h"
#include "hal_named_only.h"
#include "hal_callees.h"
#include "phy_named_only.h"
#include "scan_links.h"
#include "slm_links.h"
#include "selvarn_ctrl.h"
#include "wconn_util.h"
#include "wlan_pal.h"

using hal_bytes::ld32;
using hal_bytes::st16;
using hal_bytes::st32;

namespace {

constexpr const char* kLogSource = "halFw";
// The largest message a command buffer holds.
constexpr uint32_t kSlmMsgMax = 4096;

// The configuration block lives in chip RAM for the whole run: the link manager
// keeps its address from the init request.
uint8_t* g_fw_config;

void fw_timeout(void* context, palTimer*) {
  auto* pMac = static_cast<tHalMacContext*>(context);
  if (pMac->hal.fwParam.waiting)
    HAL_LOG(pMac, 2, "No response from FW for message %d", pMac->hal.fwParam.awaitedMsg);
  else
    HAL_LOG(pMac, 2, "FW timer fired unnecessarily");
  pMac->hal.fwParam.waiting = 0;
  pMac->hal.fwParam.awaitedMsg = 0;
}

// A zeroed HAL-to-SLM message of `length` bytes with its id and length.
uint8_t* new_slm_msg(tHalMacContext* pMac, uint16_t id, uint32_t length) {
  void* mem = nullptr;
  if (palAllocateCommandBuff(&mem, length) != PAL_STATUS_SUCCESS || !mem) {
    HAL_LOG(pMac, 2, "Memory Allocation Failed");
    return nullptr;
  }
  auto* m = static_cast<uint8_t*>(mem);
  std::memset(m, 0, length);
  st16(m, id);
  st16(m + 2, static_cast<uint16_t>(length));
  return m;
}

uint32_t send_slm(tHalMacContext* pMac, uint8_t* m, uint32_t length) {
  if (halSendSlmMsg(pMac, m, length) != 0) {
    palFreeCommandBuff(m);
    return 5;
  }
  return 0;
}

void refresh_copy(tHalMacContext* pMac, uint32_t slot, uint32_t cfgId) {
  st32(g_fw_config + FW_CFG_COPIES + 4 * slot, halCfg_Value(pMac, cfgId));
}

void fill_config_block(tHalMacContext* pMac) {
  uint8_t* b = g_fw_config;
  uint32_t mailbox = ld32(b + FW_CFG_MAILBOX);
  uint32_t slm_flags = ld32(b + FW_CFG_SLM_FLAGS);
  uint32_t ver = ld32(b + FW_CFG_VERSION_FLAGS) & 0xFC0000FFu;
  ver |= (pMac->hal.chipRevision >> 8 & 0xFFFFu) << 8;
  ver |= (halPhy_GetAntennaConfig(pMac) & 0xFFu) << 18;
  st32(b + FW_CFG_VERSION_FLAGS, ver);
  st32(b + FW_CFG_MAILBOX, mailbox);
  st32(b + FW_CFG_SLM_FLAGS, slm_flags);
  b[FW_CFG_BYTE_22] = 5;
  st32(b + FW_CFG_WORD_24, 64);
  st32(b + FW_CFG_FLAGS, ld32(b + FW_CFG_FLAGS) | 1u << 2);
  for (uint32_t bss = 0; bss < HAL_NUM_BSSID; ++bss) {
    uint8_t* r = b + FW_CFG_BSS + bss * FW_CFG_BSS_STRIDE;
    st32(r, 3000);
    st32(r + 4, 10000);
    r[8] = 1;
    r[9] = 0;  // bit 23 of the BSS control word: no BSS runs yet at start
    r[10] = 0;
  }
  for (uint32_t i = 0; i < FW_CFG_COPY_COUNT; ++i) refresh_copy(pMac, i, kFwCfgCopiedItems[i]);
  uint32_t thresholds[16] = {};
  halPhy_GetThresholdLists(pMac, thresholds, thresholds + 10);
  for (uint32_t i = 0; i < 10; ++i) st32(b + FW_CFG_PHY_THRESH10 + 4 * i, thresholds[i]);
  for (uint32_t i = 0; i < 6; ++i) st32(b + FW_CFG_PHY_THRESH6 + 4 * i, thresholds[10 + i]);
  uint32_t tx_power = halCfg_Value(pMac, 57);
  st32(b + FW_CFG_TX_POWER, tx_power);
  WLAN_LOG(WLAN_MODULE_HAL, 2, "Tx power cfg %d", tx_power);
  HAL_LOG(pMac, 2, "Tx power cfg %d", tx_power);
  st32(b + FW_CFG_TRAILING, 10);
  st32(b + FW_CFG_TRAILING + 4, 10);
  st32(b + FW_CFG_TRAILING + 8, 2);
}

}  // namespace

uint8_t* halFW_ConfigBlock(tHalMacContext*) { return g_fw_config; }

void halFW_SetFwReadyState(tHalMacContext* pMac, uint8_t state) { pMac->hal.fwReady = state; }

void halFW_SetFwMailbox(tHalMacContext*, uint32_t value) {
  if (g_fw_config) st32(g_fw_config + FW_CFG_MAILBOX, value);
}

uint32_t halFW_Open(tHalMacContext* pMac, void*) {
  if (!g_fw_config) {
    void* mem = nullptr;
    if (DALSYS_Malloc(FW_CFG_BLOCK_LEN, &mem) != DAL_SUCCESS) {
      HAL_LOG(pMac, 2, "Memory Allocation Failed");
      return 5;
    }
    g_fw_config = static_cast<uint8_t*>(mem);
  }
  host_to_chip(g_fw_config, &pMac->hal.fwParam.fwConfigAddr);
  std::memset(g_fw_config, 0, FW_CFG_BLOCK_LEN);
  palTimer* timer = nullptr;
  if (palTimerAlloc(&timer, 0, fw_timeout, pMac) != PAL_STATUS_SUCCESS) {
    HAL_LOG(pMac, 2, "Timer Allocation Failed");
    return 5;
  }
  pMac->hal.fwParam.respTimer = timer;
  return 0;
}

uint32_t halFW_Start(tHalMacContext* pMac, void*) {
  // The upper MAC starts here: the shared state machines may run from now on.
  if (wlan_sm_enable) wlan_sm_enable();
  fill_config_block(pMac);
  // A download left unfinished before the start is dropped: the next begins at fragment 0.
  halNv_ResetDownload();
  if (WLANSCAN_Init && WLANSCAN_Init(pMac) != 0) {
    HAL_LOG(pMac, 2, "%s: WLANSCAN_Init FAILED", __func__);
    return 5;
  }
  if (wlanPower_ImpsCtrlEnable) wlanPower_ImpsCtrlEnable(pMac, 1);
  if (WLANSRM_RM_RegisterScanEvents) (void)WLANSRM_RM_RegisterScanEvents();
  if (WLANSRM_ROAM_Init) WLANSRM_ROAM_Init(pMac);
  if (WLANSRM_PnoScan_Init) WLANSRM_PnoScan_Init(pMac);
  if (WLANSRM_SO_Init) WLANSRM_SO_Init(pMac);
  if (WLANSRM_BatchScan_Init) WLANSRM_BatchScan_Init();
  if (WLANSRM_ExtScan_Init) WLANSRM_ExtScan_Init();
  if (WLANSRM_OBSS_SCAN_Init) WLANSRM_OBSS_SCAN_Init();
  uint8_t* m = new_slm_msg(pMac, RWLANFW_SLM_INIT_REQ, SLM_INIT_REQ_LEN);
  if (!m) {
    HAL_LOG(pMac, 2, "Memory Allocation Failed!!!");
    return 5;
  }
  st32(m + 8, pMac->hal.fwParam.fwConfigAddr);
  st32(m + 12, pMac->hal.fwParam.sharedArea[0]);
  st32(m + 16, pMac->hal.fwParam.sharedArea[1]);
  st32(m + 20, pMac->hal.memMapAddr);
  if (send_slm(pMac, m, SLM_INIT_REQ_LEN) != 0) {
    HAL_LOG(pMac, 2, "RWLANFW_SLM_INIT_REQ send Failed");
    return 5;
  }
  return 0;
}

uint32_t halFW_Stop(tHalMacContext* pMac, void*) {
  if (wlan_sm_disable) wlan_sm_disable();
  halSyncLeave();
  if (WLANSRM_ROAM_DeInit) WLANSRM_ROAM_DeInit(pMac);
  if (WLANSRM_PnoScan_Stop) WLANSRM_PnoScan_Stop(pMac);
  if (WLANSRM_SO_DeInit) WLANSRM_SO_DeInit(pMac);
  if (WLANSRM_BatchScan_Deinit) WLANSRM_BatchScan_Deinit();
  if (WLANSRM_ExtScan_Deinit) WLANSRM_ExtScan_Deinit();
  if (WLANSRM_OBSS_SCAN_Deinit) WLANSRM_OBSS_SCAN_Deinit();
  if (WLANSCAN_DeInit) WLANSCAN_DeInit(pMac);
  if (wlanPower_ImpsCtrlEnable) wlanPower_ImpsCtrlEnable(pMac, 0);
  halNv_ResetDownload();  // nor does one survive the stop
  uint8_t* m = new_slm_msg(pMac, RWLANFW_HOST2FW_DEINIT_REQ, SLM_MSG_HEADER_LEN);
  if (!m) return 5;
  if (send_slm(pMac, m, SLM_MSG_HEADER_LEN) != 0) {
    HAL_LOG(pMac, 2, "RWLANFW_HOST2FW_DEINIT_REQ send Failed");
    return 5;
  }
  return 0;
}

uint32_t halFW_Close(tHalMacContext* pMac, void*) {
  pMac->hal.fwParam.waiting = 0;
  pMac->hal.fwParam.awaitedMsg = 0;
  if (pMac->hal.fwParam.respTimer) palTimerFree(static_cast<palTimer*>(pMac->hal.fwParam.respTimer));
  pMac->hal.fwParam.respTimer = nullptr;
  return 0;
}

void halFW_UpdateCoexCfg(tHalMacContext* pMac, uint32_t cfgId) {
  if (!g_fw_config) return;
  for (uint32_t i = 0; i < FW_CFG_COPY_COUNT; ++i) {
    if (kFwCfgCopiedItems[i] != cfgId || cfgId == 103) continue;
    refresh_copy(pMac, i, cfgId);
    HAL_LOG(pMac, 4, "Coex Update: Cfg Id [%d] Opp:WLAN active WLAN Len (%d)", cfgId, halCfg_Value(pMac, cfgId));
  }
}

uint32_t halFW_SendMsg(tHalMacContext* pMac, uint8_t module, uint16_t id, uint16_t seq, uint32_t length,
                       const void* buffer, uint8_t respond) {
  if (length < SLM_MSG_HEADER_LEN || length > kSlmMsgMax) {
    HAL_LOG(pMac, 2, "halFW_SendMsg: invalid length %d", length);
    return 5;
  }
  uint8_t* m = new_slm_msg(pMac, id, length);
  if (!m) return 5;
  std::memcpy(m + SLM_MSG_HEADER_LEN, static_cast<const uint8_t*>(buffer) + SLM_MSG_HEADER_LEN,
              length - SLM_MSG_HEADER_LEN);
  st16(m + 4, seq);
  m[6] = module;
  m[7] = respond ? 0x80 : 0;
  if (send_slm(pMac, m, length) != 0) {
    HAL_LOG(pMac, 2, "halFW_SendMsg: send failed for msg %d", id);
    return 5;
  }
  return 0;
}

uint32_t halFW_SendSetChannelMesg(tHalMacContext* pMac, const uint8_t* record) {
  uint8_t* m = new_slm_msg(pMac, RWLANFW_HOST2FW_SET_CHANNEL_REQ, SLM_SET_CHANNEL_LEN);
  if (!m) return 5;
  std::memcpy(m + SLM_MSG_HEADER_LEN, record + SLM_MSG_HEADER_LEN, SLM_SET_CHANNEL_LEN - SLM_MSG_HEADER_LEN);
  st16(m, RWLANFW_HOST2FW_SET_CHANNEL_REQ);
  st16(m + 2, SLM_SET_CHANNEL_LEN);
  if (send_slm(pMac, m, SLM_SET_CHANNEL_LEN) != 0) {
    HAL_LOG(pMac, 2, "RWLANFW_HOST2FW_SET_CHANNEL_REQ send Failed");
    return 5;
  }
  return 0;
}

uint32_t halFW_SendConnectionStatusMesg(tHalMacContext* pMac, uint32_t linkState, uint8_t bssIdx) {
  uint16_t id;
  switch (linkState) {
    case 0: id = RWLANFW_CONN_STATUS_0; break;
    case 1: id = RWLANFW_CONN_STATUS_1; break;
    case 2: id = RWLANFW_CONN_STATUS_2; break;
    case 14: id = RWLANFW_CONN_STATUS_14; break;
    case 15: id = RWLANFW_CONN_STATUS_15; break;
    default: HAL_LOG(pMac, 2, "Unknown link state passed"); return 1;
  }
  uint8_t* m = new_slm_msg(pMac, id, 12);
  if (!m) return 5;
  m[8] = bssIdx;
  if (send_slm(pMac, m, 12) != 0) {
    HAL_LOG(pMac, 2, "Send failed");
    return 5;
  }
  return 0;
}

uint32_t halFW_HandleSlmInitRspMsg(tHalMacContext* pMac, void* msg, uint32_t len) {
  uint32_t status = len >= 12 ? ld32(static_cast<uint8_t*>(msg) + 8) : 5;
  uint32_t result = 0;
  if (status != 0) {
    HAL_LOG(pMac, 2, "RWLANFW_SLM_INIT_RESP failure %d", status);
    result = 5;
  } else {
    // Packet reception on: baseband mode 0 (no receive path disabled), written by a
    // production-test driver only.
    if (halPhy_SetBbModeIfFtm(pMac, 0) != 0) HAL_LOG(pMac, 2, "halPhySetRxPktsDisabled Failed!");
    if (halProcessCfgDownloadComplete(pMac) != 0) {
      HAL_LOG(pMac, 2, "halProcessCfgDownloadComplete failed");
      result = 5;
    } else {
      halFW_SetFwReadyState(pMac, 1);
      halPS_FwStarted(pMac);
    }
  }
  if (gCbcInternalStart) {
    gCbcInternalStart = 0;
    return 0;
  }
  if (halBootTest_Failures(pMac) != 0) {
    HAL_LOG(pMac, 1, "HAL start failed!! due to boot test failure");
    result = 38;
  }
  if (result == 0) HAL_LOG(pMac, 2, "HAL start success!!");
  halMsg_SendStartRsp(pMac, result);
  return 0;
}

uint32_t halFW_HandleSlmDeInitRspMsg(tHalMacContext* pMac, void* msg, uint32_t len) {
  uint32_t status = len >= 12 ? ld32(static_cast<uint8_t*>(msg) + 8) : 0;
  // A failed de-initialisation is logged; the power-down and re-open still run.
  if (status != 0) HAL_LOG(pMac, 2, "RWLANFW_FW2HOST_DEINIT_RSP failure %d", status);
  HAL_LOG(pMac, 2, "RWLANFW_FW2HOST_DEINIT_RSP rcvd");
  halFW_SetFwReadyState(pMac, 2);
  halWlanPwrDown(pMac);
  halClose();
  halOpen();
  if (gCbcInternalStop) {
    gCbcInternalStop = 0;
    SELVARNCTRL_CbcComPletedReply(0);
    return 0;
  }
  halMsg_SendStopRsp(pMac, 0);
  return 0;
}

uint32_t halFW_HandleSetChannelRsp(tHalMacContext* pMac, void* msg, uint32_t len) {
  uint32_t result = len >= 16 ? ld32(static_cast<uint8_t*>(msg) + 12) : 5;
  uint32_t status = 0;
  if (result != 0) {
    HAL_LOG(pMac, 2, "halPhySetChannel failed with status code: %d\n", result);
    status = 5;
    halPhy_ApplyForcedOrDefaultSetting(pMac, 7, pMac->hal.cbState ? 8 : 0);
  }
  // The set-channel step left every receive path disabled (baseband mode 15); a
  // production-test driver gets reception back as after its start.
  halPhy_SetBbModeIfFtm(pMac, 0);
  halMTU_ReleaseBkoffHold(pMac, ~pMac->hal.savedBkoffMask & 0xFFu);
  pMac->hal.savedBkoffMask = 0;
  halChannelChangeComplete(pMac, status);
  return 0;
}

uint32_t halFW_MsgReq(tHalMacContext* pMac, uint16_t type, uint16_t length, const void* data) {
  constexpr uint32_t kLen = 80;
  if (length > kLen - 12) return 6;
  uint8_t* m = new_slm_msg(pMac, RWLANFW_HAL_REQ, kLen);
  if (!m) return 5;
  st16(m + 8, length);
  st16(m + 10, type);
  if (length) std::memcpy(m + 12, data, length);
  return send_slm(pMac, m, kLen);
}

uint32_t halFW_UpdateEDCAparams(tHalMacContext* pMac, const uint8_t* params) {
  for (uint32_t i = 0; i < 68; i += 4)
    HAL_LOG(pMac, 4, "EDCA %d: %x %x %x %x", i, params[i], params[i + 1], params[i + 2], params[i + 3]);
  return halFW_MsgReq(pMac, 7, 68, params);
}

uint32_t halFW_HandleFwDelStaMsg(tHalMacContext* pMac, void* msg, uint32_t len) {
  if (!msg || len < SLM_DEL_STA_LEN) {
    HAL_LOG(pMac, 2, " pFwDelStaMsg is NULL \n");
    return 5;
  }
  const auto* m = static_cast<const uint8_t*>(msg);
  const uint16_t aid = hal_bytes::ld16(m + 8), sta = hal_bytes::ld16(m + 10);
  const uint32_t reason = ld32(m + 12);
  HAL_LOG(pMac, 4, " DelStaInd aid=%d, stId=%d, rc=%d \n", aid, sta, reason);
  if (sta >= HAL_NUM_STA) return 0;
  uint8_t mac[6] = {}, bssid[6] = {};
  halTable_GetStaMac(pMac, static_cast<uint8_t>(sta), mac);
  halTable_GetStaBssid(pMac, static_cast<uint8_t>(sta), bssid);
  halMsg_SendDeleteStaContextInd(pMac, aid, static_cast<uint8_t>(sta), reason, mac, bssid);
  return 0;
}

uint32_t halFW_HandleFwStatusMsg(tHalMacContext* pMac, void* msg, uint32_t len) {
  if (!msg || len < SLM_FW_STATUS_LEN) {
    HAL_LOG(pMac, 2, "FW status message of %d bytes refused", len);
    return 5;
  }
  const auto* m = static_cast<const uint8_t*>(msg);
  const uint32_t code = ld32(m + 8);
  const uint8_t argument = m[12];
  HAL_LOG(pMac, 4, "FW status code %d argument %d", code, argument);
  switch (code) {
    case 1:
    case 2:
    case 9: return halPS_HandleFwBmpsStatusMsg(pMac, msg, len);
    case 10: return halPS_HandleFwMissedBeaconInd(pMac, argument);  // link lost on that BSS
    case 15: return 0;
    default: HAL_LOG(pMac, 2, "Reason code %d from FW not defined\n", code); return 5;
  }
}

uint32_t halFW_HandleTdlsIndMsg(tHalMacContext* pMac, void* msg, uint32_t len) {
  if (!msg || len < SLM_TDLS_IND_LEN) {
    HAL_LOG(pMac, 2, " pTdlsMsgInd is NULL \n");
    return 5;
  }
  const auto* m = static_cast<const uint8_t*>(msg);
  const uint8_t sta = m[8], status = m[9], reason = m[10];
  HAL_LOG(pMac, 4, " TdlsInd stId=%d status=%d rc=%d \n", sta, status, reason);
  if (sta >= HAL_NUM_STA) return 0;
  HAL_LOG(pMac, 4, "Disable and cleanup BTQM TX Queue for staId %d\n", sta);
  halBmu_FlushBtqmFrames(pMac, sta);
  halMsg_SendTdlsInd(pMac, sta, status, reason);
  return 0;
}

uint32_t halFW_HandleIbssPeerInactivityInd(tHalMacContext* pMac, void* msg, uint32_t len) {
  if (!msg || len < SLM_IBSS_INACTIVE_LEN) {
    HAL_LOG(pMac, 2, " pPeerInactivityInd is NULL \n");
    return 5;
  }
  const auto* m = static_cast<const uint8_t*>(msg);
  return halMsg_SendIbssPeerInactiveInd(pMac, m[8], m[9]);
}

uint32_t halFW_UpdateAddBssRxpTsfMode(tHalMacContext* pMac, uint8_t bssIdx, uint8_t mode) {
  if (halTable_IsBssValid(pMac, bssIdx) != 0) return 16;
  halTable_SetBssRxpMode(pMac, bssIdx, mode);
  HAL_LOG(pMac, 4, "bssIdx %d rxp mode %d", bssIdx, mode);
  return 0;
}

uint32_t halFW_WriteProbeRspToMemory(tHalMacContext* pMac, const uint8_t* frame, uint8_t bssIdx, uint32_t slot,
                                     uint32_t length) {
  // The descriptor and the frame must fit their 384-byte slot.
  if (length > HAL_PROBE_RSP_SLOT - HAL_PROBE_RSP_DESC) {
    HAL_LOG(pMac, 2, "Probe response template of %d bytes does not fit", length);
    return 5;
  }
  uint8_t image[HAL_PROBE_RSP_SLOT] = {};
  st32(image, length);
  image[4] = bssIdx;
  std::memcpy(image + HAL_PROBE_RSP_DESC, frame, length);
  const uint32_t words = (HAL_PROBE_RSP_DESC + length + 3) / 4;
  for (uint32_t i = 0; i < words; ++i) {
    uint8_t* w = image + 4 * i;
    uint8_t t0 = w[0], t1 = w[1];
    w[0] = w[3];
    w[1] = w[2];
    w[2] = t1;
    w[3] = t0;
  }
  const uint32_t base = halMemMap_Get(pMac, MEMMAP_PROBE_RSP_TEMPLATE) + slot * HAL_PROBE_RSP_SLOT;
  return halWriteDeviceMemory(base, image, words * 4) == 0 ? 0 : 5;
}

uint8_t mapHostToFwBssSystemRole(tHalMacContext* pMac, uint32_t role) {
  if (role <= 5) return static_cast<uint8_t>(role);
  if (role == 6) return 9;
  HAL_LOG(pMac, 2, "invalid bss system role = %d \n", role);
  return 0;
}

uint32_t halFW_SendConnectionEndMesg(tHalMacContext* pMac, uint8_t bssIdx) {
  uint16_t id = 0;
  uint32_t state = 0;
  const uint8_t role = halGetBssSystemRole(pMac, bssIdx);
  if (role == 3) id = RWLANFW_CONN_END_STA;
  if (role == 1 && halTable_GetBssLinkState(pMac, bssIdx, &state) == 0)
    id = state == 1 ? RWLANFW_CONN_END_AP1 : state == 3 ? RWLANFW_CONN_END_AP3 : 0;
  if (id == 0) return 0;
  uint8_t* m = new_slm_msg(pMac, id, 12);
  if (!m) return 5;
  m[8] = bssIdx;
  return send_slm(pMac, m, 12);
}

uint32_t halFW_SendBTAmpEventMesg(tHalMacContext* pMac, void* msg, uint32_t len) {
  uint32_t status = 5;
  const uint32_t event = len >= 12 ? ld32(static_cast<uint8_t*>(msg) + 8) : 0xFFFFFFFFu;
  if (event <= 2) {
    uint8_t* m = new_slm_msg(pMac, static_cast<uint16_t>(0x10B + event), 12);
    if (m) {
      // The body's address is valid for the synchronous call only.
      uint32_t body = 0;
      host_to_chip(static_cast<uint8_t*>(msg) + 8, &body);
      st32(m + 8, body);
      status = send_slm(pMac, m, 12);
    }
  } else {
    HAL_LOG(pMac, 2, "Undefined Event");
  }
  palFreeCommandBuff(msg);
  halMsg_SendBTAmpEventMesgRsp(pMac, status);
  return status;
}

uint32_t halFW_UpdateBAMsg(tHalMacContext* pMac, uint8_t tid, uint8_t staIdx, uint8_t direction) {
  HAL_LOG(pMac, 4, "Update BA %d:%d:%d\n", tid, staIdx, direction);
  uint8_t data[4] = {};
  st16(data + 2, static_cast<uint16_t>((staIdx & 0x1F) << 7));
  data[2] = static_cast<uint8_t>(data[2] | (direction ? 1u << 6 : 0));
  data[3] = static_cast<uint8_t>(data[3] | tid << 4);  // beside the station index's top bits
  return halFW_MsgReq(pMac, 6, 4, data);
}

uint32_t halFW_UpdateCoexistparams(tHalMacContext* pMac, uint8_t coex11b, uint8_t channel) {
  HAL_LOG(pMac, 4, "**** Update Coexist params: *******\n ");
  HAL_LOG(pMac, 4, "CurrChannel :%u, 11bCoexist :%u\n ", channel, coex11b);
  HAL_LOG(pMac, 4, "11bCoexist :%u\n ", coex11b);
  const uint8_t data[2] = {coex11b, channel};
  return halFW_MsgReq(pMac, 8, 2, data);
}

uint32_t halFW_SendTdlsCmdMsg(tHalMacContext* pMac, uint16_t cmdType, uint16_t length, const void* data,
                              uint8_t respond) {
  static uint16_t seq;
  uint8_t buf[kSlmMsgMax] = {};
  uint32_t total = 12u + length;
  if (total > kSlmMsgMax) return 5;
  st16(buf + 8, length);
  st16(buf + 10, cmdType);
  if (length) std::memcpy(buf + 12, data, length);
  uint32_t r = halFW_SendMsg(pMac, 5, RWLANFW_TDLS_CMD, ++seq, total, buf, respond);
  if (r != 0) HAL_LOG(pMac, 2, "halFW_SendTdlsCmdMsg failed tdlsCmdType:%d status:%d\n ", cmdType, r);
  return r;
}

namespace {

uint32_t send_scan_msg(tHalMacContext* pMac, uint16_t id, const tHalFwScanParams* p) {
  const bool start = id == RWLANFW_HOST2FW_SCAN_START_REQ;
  if (p->activeBssCnt >= 3) {
    if (start)
      HAL_LOG(pMac, 2, "Invalid activeBSScnt %d", p->activeBssCnt);
    else
      HAL_LOG(pMac, 2, "Invalid number of Active BSS's");
    return 5;
  }
  HAL_LOG(pMac, 3, "notifyBss %d frameLength %d frameType %d", p->notifyBss, p->frameLength, p->frameType);
  uint8_t* m = new_slm_msg(pMac, id, SLM_SCAN_REQ_LEN);
  if (!m) return 5;
  std::memcpy(m + 8, p->bssid, 6);
  m[14] = p->notifyBss;
  m[15] = start && !p->notifyBss ? 0 : p->frameLength;
  m[16] = p->frameType == 2 ? 1 : 0;
  m[17] = start && (p->scanMode == 4 || p->scanMode == 5 || p->scanMode == 6) ? 1 : 0;
  if (!start || (p->notifyBss && p->frameLength)) std::memcpy(m + 20, p->frameHeader, sizeof p->frameHeader);
  if (p->notifyBss) {
    for (uint32_t i = 0; i < p->activeBssCnt; ++i) {
      uint8_t self = 0, sta = 0;
      halTable_GetBssSelfStaIdxForBss(pMac, p->bssIdx[i], &self);
      halTable_GetStaIndexForBss(pMac, p->bssIdx[i], &sta);
      m[44 + 2 * i] = self;
      m[45 + 2 * i] = sta;
    }
  }
  m[48] = p->activeBssCnt;
  const char* name = start ? "RWLANFW_HOST2FW_SCAN_START_REQ" : "RWLANFW_HOST2FW_SCAN_STOP_REQ";
  if (send_slm(pMac, m, SLM_SCAN_REQ_LEN) != 0) {
    HAL_LOG(pMac, 2, "%s send Failed", name);
    return 5;
  }
  HAL_LOG(pMac, 3, "%s sent", name);
  return 0;
}

}  // namespace

uint32_t halFW_SendScanStartMesg(tHalMacContext* pMac, const tHalFwScanParams* params) {
  return send_scan_msg(pMac, RWLANFW_HOST2FW_SCAN_START_REQ, params);
}

uint32_t halFW_SendScanStopMesg(tHalMacContext* pMac, const tHalFwScanParams* params) {
  return send_scan_msg(pMac, RWLANFW_HOST2FW_SCAN_STOP_REQ, params);
}

namespace {
// The end of a scan for power save (0 when power save is not linked).
uint32_t scan_done(tHalMacContext* pMac, void (*cb)(tHalMacContext*, uint32_t, void*), uint32_t* pending) {
  return wlanPower_ScanDone ? wlanPower_ScanDone(pMac, cb, nullptr, pending) : 0;
}
void resume_after_failed_start(tHalMacContext* pMac, uint32_t status, void*) {
  halMsg_HandlePSInitScanResumeBmps(pMac, status);
}
void resume_after_finish(tHalMacContext* pMac, uint32_t status, void*) { halMsg_HandlePSFinishScan(pMac, status); }
}  // namespace

uint32_t halFW_HandleScanStartRspMsg(tHalMacContext* pMac, void* msg, uint32_t len) {
  if (!msg || len < SLM_SCAN_RSP_LEN) return 5;
  const uint32_t status = ld32(static_cast<uint8_t*>(msg) + 8);
  // The operating channel the radio leaves, for the finish scan's way back.
  pMac->hal.prevOperChannel = pMac->hphy.curChannel;
  pMac->hal.prevCbState = static_cast<uint16_t>(pMac->hphy.curCbState);
  if (status == 0) {
    halMsg_SendInitScanRsp(pMac, 0);
    return 0;
  }
  HAL_LOG(pMac, 2, "RWLANFW_FW2HOST_SCAN_START_RSP failure %d", status);
  uint32_t answer = status == 2 ? 29 : 5;
  // The scan is over for power save: a suspended BMPS is resumed first and its
  // continuation answers; a resume that could not start answers with its status.
  uint32_t pending = 0;
  const uint32_t done = scan_done(pMac, resume_after_failed_start, &pending);
  if (pending) return 0;
  if (done != 0) answer = done;
  halMsg_ScanComplete(pMac);
  halMsg_SendInitScanRsp(pMac, answer);
  return 0;
}

uint32_t halFW_HandleScanStopRspMsg(tHalMacContext* pMac, void* msg, uint32_t len) {
  if (!msg || len < SLM_SCAN_RSP_LEN) return 5;
  const uint32_t status = ld32(static_cast<uint8_t*>(msg) + 8);
  if (status != 0) HAL_LOG(pMac, 2, "RWLANFW_FW2HOST_SCAN_STOP_RSP failure %d", status);
  uint32_t pending = 0;
  const uint32_t answer = scan_done(pMac, resume_after_finish, &pending);
  if (pending) return 0;  // the resume's continuation finishes the scan
  halMsg_ScanComplete(pMac);
  halMsg_SendFinishScanRsp(pMac, answer);
  return 0;
}

uint32_t halFW_AddBssReq(tHalMacContext* pMac, uint8_t bssIdx, uint8_t update) {
  if (halTable_IsBssValid(pMac, bssIdx) != 0) return 16;
  uint8_t rec[SLM_BSS_REC_LEN] = {};
  uint16_t bi = 0;
  uint8_t dtim = 0, peer = 0;
  uint32_t linkState = 0;
  halTable_GetBssBeaconInterval(pMac, bssIdx, &bi);
  halTable_GetBssDtimPeriod(pMac, bssIdx, &dtim);
  halTable_GetBssLinkState(pMac, bssIdx, &linkState);
  const uint8_t role = halGetBssSystemRole(pMac, bssIdx);
  rec[0] = bssIdx;
  rec[SLM_BSS_REC_ROLE] = mapHostToFwBssSystemRole(pMac, role);
  st16(rec + SLM_BSS_REC_BEACON_INTERVAL, bi);
  rec[SLM_BSS_REC_DTIM] = dtim;
  rec[SLM_BSS_REC_UPDATE] = update;
  if (linkState == 2) rec[SLM_BSS_REC_ASSOCIATED] = 1;
  if (halTable_GetStaIndexForBss(pMac, bssIdx, &peer) == 0) halTable_GetStaMac(pMac, peer, rec + SLM_BSS_REC_PEER_MAC);
  if (role == 1) st32(rec + SLM_BSS_REC_CONTROL, 0x3);
  const uint32_t slot = bssIdx * SLM_BSS_TEMPLATE_STRIDE;
  st32(rec + SLM_BSS_REC_BEACON_TEMPLATE, halMemMap_Get(pMac, MEMMAP_BEACON_TEMPLATE) + slot);
  st32(rec + SLM_BSS_REC_PROBE_RSP_TEMPLATE, halMemMap_Get(pMac, MEMMAP_PROBE_RSP_TEMPLATE) + slot);
  st32(rec + SLM_BSS_REC_SLM_TEMPLATE, halMemMap_Get(pMac, MEMMAP_SLM_SW_TEMPLATE));
  HAL_LOG(pMac, 2, "BCN INT %d DTIM %d bssIdx %u updateBss %u\n", bi, dtim, bssIdx, update);
  halPS_InitBssPsParams(pMac, bssIdx, update);
  if (!slmCommonAddBssReq || slmCommonAddBssReq(rec, sizeof rec) != 0) return 5;
  CommonAddBss(bssIdx, update);
  return 0;
}

uint32_t halFW_HandleIpForwardTableUpdateInd(tHalMacContext* pMac, void* msg, uint32_t len) {
  if (UpdateRouteTable) UpdateRouteTable(pMac, msg, len);
  palFreeCommandBuff(msg);
  return 0;
}
