// Monitor mode: the receive processor delivers the chosen frame types to push queue
// 11 on one channel until the host turns it off. Also the transport's queue flush,
// the MAC-spoofed scan address, and two small queries.
#include "hal_monitor.h"

#include <cstring>

#include "hal_bmu.h"
#include "hal_channel.h"
#include "hal_chip_info.h"
#include "hal_context.h"
#include "hal_internal.h"
#include "hal_msg.h"
#include "hal_rxp.h"
#include "hal_table.h"
#include "hal_util.h"
#include "slm_links.h"
#include "wlan_mtp.h"
#include "wlan_pal.h"
#include "wlan_util_io.h"

using hal_bytes::st16;
using hal_bytes::st32;

tHalMonitorParams gHalMonitor;
uint8_t gHalSpoofMac[6];

namespace {

constexpr uint32_t kRegRxpA50 = 0xfb080a50;
constexpr uint32_t kRegPushWq = 0xfb082410;
constexpr uint32_t kRegUnknownWq0 = 0xfb080b14, kRegUnknownWq1 = 0xfb080b18;
constexpr uint32_t kRegFilterMaskHi = 0xfb0808f0, kRegFilterMaskLo = 0xfb0808f4;
constexpr uint32_t kRegMaxAmpdu = 0xfb080844, kRegMaxMpdu = 0xfb080848;
constexpr uint32_t kMaxAmpdu = 0x1FFFF, kMaxMpdu = 0xED4;
constexpr uint32_t kLpCounter0 = 0xfb28b03c, kLpCounter1 = 0xfb28b048;
const uint8_t kBroadcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
// The frame filters of monitor mode: every frame type passes to the type/subtype masks.
const uint32_t kMonitorFilters[48] = {};

uint32_t send(tHalMacContext* pMac, uint8_t* m, uint32_t len, const char* what) {
  const uint32_t r = halSendUmacMsg(pMac, m, len);
  if (r != 0) {
    HAL_LOG(pMac, 2, "%s send Failed", what);
    palFreeCommandBuff(m);
  }
  return r;
}

uint32_t send_status(tHalMacContext* pMac, uint16_t type, uint32_t status, const char* what) {
  uint8_t* m = halUtil_NewHostMsg(pMac, type, 12);
  if (!m) return 5;
  st32(m + 8, status);
  HAL_LOG(pMac, 3, "Sending %swith status:%d", what, status);
  return send(pMac, m, 12, what);
}

void write_masks(const tHalMonitorParams& b) {
  WLAN_Util_RegWrite(kRegFilterMaskHi, ~static_cast<uint32_t>(b.typeSubtypeBitmap >> 32));
  WLAN_Util_RegWrite(kRegFilterMaskLo, ~static_cast<uint32_t>(b.typeSubtypeBitmap));
}

// Programs the receive processor for the stored parameters once the channel is set.
void program_monitor(tHalMacContext* pMac, tHalMonitorParams& b) {
  HAL_LOG(pMac, 4, "Typesubtype bitmap L0 %x Hi %x", static_cast<uint32_t>(b.typeSubtypeBitmap),
          static_cast<uint32_t>(b.typeSubtypeBitmap >> 32));
  HAL_LOG(pMac, 4, "Monitor Mode MAC Addr %x:%x:%x:%x:%x:%x", b.filterMac[0], b.filterMac[1], b.filterMac[2],
          b.filterMac[3], b.filterMac[4], b.filterMac[5]);
  halRxp_DelEntry(pMac, kBroadcast);
  WLAN_Util_RegUpdateBits(kRegRxpA50, 0, 0x11);
  halRxp_SetRxpModeField(pMac, b.defaultPushWq);
  WLAN_Util_RegUpdateBits(kRegPushWq, b.defaultPushWq, 0xFF);
  const uint32_t q = b.unknownAddrPushWq * 0x01010101u;
  WLAN_Util_RegWrite(kRegUnknownWq0, q);
  WLAN_Util_RegWrite(kRegUnknownWq1, q);
  if (b.crcNeeded == 0) WLAN_Util_RegUpdateBits(HAL_RXP_CONTROL, 0x10, 0x10);
  HAL_LOG(pMac, 4, "RXP COnfig %x", WLAN_Util_RegRead(HAL_RXP_CONTROL));
  if (b.maxAmpduLen > kMaxAmpdu) b.maxAmpduLen = kMaxAmpdu;
  WLAN_Util_RegWrite(kRegMaxAmpdu, b.maxAmpduLen);
  WLAN_Util_RegWrite(kRegMaxMpdu, b.maxMpduInAmpduLen > kMaxMpdu ? kMaxMpdu : static_cast<uint32_t>(b.maxMpduInAmpduLen));
  HAL_LOG(pMac, 4, "numFilters %u isA1filter %u isA2filter %u isA3filter %u", b.numMacFilters, b.isA1Filter,
          b.isA2Filter, b.isA3Filter);
  if (b.numMacFilters == 0) {
    write_masks(b);
    halRxp_setFilterMask(pMac, kMonitorFilters, 0);
    return;
  }
  const uint32_t selector = (b.isA1Filter ? 1u : 0u) + 2u * (b.isA2Filter ? 1u : 0u) + 4u * (b.isA3Filter ? 1u : 0u);
  uint32_t setting = 0, role = 0;
  switch (selector) {
    case 1: setting = 0x2c0, role = 5; break;
    case 2: setting = 0x1000, role = 6; break;
    case 4: setting = 0x4000, role = 3; break;
    default: HAL_LOG(pMac, 2, "unsupported filter %x", selector); break;
  }
  if (setting) {
    bool ok = true;
    for (uint32_t i = 0; i < HAL_RXP_FILTERS && ok; ++i) {
      HAL_LOG(pMac, 4, "halRxp_setFilterMask:frame %x setting %x", i, setting);
      if (halRxp_setFrameFilterMask(pMac, i, setting) != 0) {
        HAL_LOG(pMac, 2, "halRxp_setFilterMask: setRegister() failed \n");
        ok = false;
      }
    }
    if (ok) halRxp_AddEntry(pMac, 0, b.filterMac, role, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  }
  write_masks(b);
}

void monitor_channel_done(tHalMacContext* pMac, uint32_t, uint32_t status, uint16_t) {
  if (status != 0) {
    HAL_LOG(pMac, 2, "set channel failed in monitor mode, channel %u cbstate %u", gHalMonitor.channel,
            gHalMonitor.cbState);
  } else {
    program_monitor(pMac, gHalMonitor);
  }
  send_status(pMac, 303, status, "WLAN_HAL_ENABLE_MONITOR_MODE_RSP");
}

}  // namespace

uint32_t halMsg_EnableMonitorMode(tHalMacContext* pMac, tHalMonitorParams* block) {
  const uint32_t r = halPhy_ChangeChannel(pMac, block->channel, 0, block->cbState, 1, monitor_channel_done, 0, 0, 2, 0);
  if (r != 0)
    HAL_LOG(pMac, 2, "set channel failed in monitor mode, channel %u cbstate %u", block->channel, block->cbState);
  return r;
}

void halMsg_DisableMonitorMode(tHalMacContext* pMac, tHalMonitorParams* block) {
  WLAN_Util_RegUpdateBits(kRegRxpA50, 0x11, 0x11);
  WLAN_Util_RegWrite(kRegFilterMaskHi, 0xFFFFFFFF);
  WLAN_Util_RegWrite(kRegFilterMaskLo, 0xFFFFFFFF);
  halRxp_SetRxpModeField(pMac, 3);
  WLAN_Util_RegUpdateBits(kRegPushWq, 3, 0xFF);
  WLAN_Util_RegWrite(kRegUnknownWq0, 0x02020202);
  WLAN_Util_RegWrite(kRegUnknownWq1, 0x00020202);
  WLAN_Util_RegUpdateBits(HAL_RXP_CONTROL, 0, 0x10);
  HAL_LOG(pMac, 4, "RXP COnfig %x", WLAN_Util_RegRead(HAL_RXP_CONTROL));
  WLAN_Util_RegWrite(kRegMaxAmpdu, kMaxAmpdu);
  WLAN_Util_RegWrite(kRegMaxMpdu, kMaxMpdu);
  halRxp_setFilterMask(pMac, halRxpDefaultFilters, 0);
  static const uint8_t kZero[6] = {};
  if (std::memcmp(block->filterMac, kZero, 6) != 0) halRxp_DelEntry(pMac, block->filterMac);
  std::memset(block, 0, sizeof *block);
}

uint32_t halMsg_EnableMonitorModeReq(tHalMacContext* pMac, void* msg, uint32_t len) {
  // The parameter block must be there before it is read.
  if (len < 8 + HAL_MONITOR_BLOCK_LEN) {
    HAL_LOG(pMac, 2, "Incorrect message length %d", len);
    send_status(pMac, 303, 5, "WLAN_HAL_ENABLE_MONITOR_MODE_RSP");
    palFreeCommandBuff(msg);
    return 0;
  }
  halMsg_DisableMonitorMode(pMac, &gHalMonitor);
  std::memcpy(&gHalMonitor, static_cast<uint8_t*>(msg) + 8, HAL_MONITOR_BLOCK_LEN);
  tHalMonitorParams& b = gHalMonitor;
  b.defaultPushWq = 11;
  b.unknownAddrPushWq = b.numMacFilters == 0 ? 11 : 255;
  HAL_LOG(pMac, 3,
          "Enable Monitor Mode channel %u cbState %u maxAmpduLen %x                            maxMpduInAmpduLen %x "
          "crcNeeded %u numMacfilters %u typesubtypebitmap %llx                            defaultPushWQ %u "
          "unknownAddrPushWq %u hostSentWQ %u ",
          b.channel, b.cbState, b.maxAmpduLen, b.maxMpduInAmpduLen, b.crcNeeded, b.numMacFilters,
          static_cast<unsigned long long>(b.typeSubtypeBitmap), b.defaultPushWq, b.unknownAddrPushWq, 0);
  palFreeCommandBuff(msg);
  // The answer comes with the channel change's completion; a change the PHY refuses
  // is answered now with its result.
  const uint32_t r = halMsg_EnableMonitorMode(pMac, &b);
  if (r != 0) send_status(pMac, 303, r, "WLAN_HAL_ENABLE_MONITOR_MODE_RSP");
  return 0;
}

uint32_t halMsg_DisableMonitorModeReq(tHalMacContext* pMac, void* msg, uint32_t) {
  HAL_LOG(pMac, 3, "Disable Monitor Mode channel ");
  halMsg_DisableMonitorMode(pMac, &gHalMonitor);
  send_status(pMac, 305, 0, "WLAN_HAL_DISABLE_MONITOR_MODE_RSP");
  palFreeCommandBuff(msg);
  return 0;
}

uint32_t halTLSendFlushResponse(tHalMacContext* pMac, uint8_t staIdx, uint8_t echoed, uint32_t status) {
  void* mem = nullptr;
  if (palAllocateCommandBuff(&mem, 14) != PAL_STATUS_SUCCESS || !mem) {
    HAL_LOG(pMac, 2, "Unable to allocate PAL memory for Flush Rsp");
    HAL_LOG(pMac, 2, "Unable send Flush Rsp from HAL to TL");
    return 5;
  }
  HAL_LOG(pMac, 4, "Flush structure allocated %p\n", mem);
  auto* m = static_cast<uint8_t*>(mem);
  std::memset(m, 0, 14);
  st16(m, 75);
  st32(m + 4, 14);
  m[8] = staIdx;
  m[9] = echoed;
  st32(m + 10, status);
  HAL_LOG(pMac, 4, "Sending WLAN_HAL_TL_HAL_FLUSH_AC_RSP: status %d ", status);
  return send(pMac, m, 14, "WLAN_HAL_TL_HAL_FLUSH_AC_RSP");
}

uint32_t halTLProcessFlushReq(tHalMacContext* pMac, void* msg, uint32_t len) {
  const auto* m = static_cast<const uint8_t*>(msg);
  const uint8_t sta = len > 8 ? m[8] : 0xff, echoed = len > 9 ? m[9] : 0;
  uint32_t status = 0;
  if (len < 10) {
    HAL_LOG(pMac, 2, "Incorrect message length %d", len);
    status = 5;
  } else if ((status = halBmu_sta_enable_disable_control(pMac, sta, 3)) != 0) {
    HAL_LOG(pMac, 2, "Unable to update cleanup BMU queues");
  } else if ((status = halBmu_sta_enable_disable_control(pMac, sta, 1)) != 0) {
    HAL_LOG(pMac, 2, "Unable to enable BMU queues");
  }
  halTLSendFlushResponse(pMac, sta, echoed, status);
  palFreeCommandBuff(msg);
  return 0;
}

uint32_t halMsg_MacSpoofedScanReq(tHalMacContext* pMac, void* msg, uint32_t len) {
  const auto* m = static_cast<const uint8_t*>(msg);
  uint32_t status = 0;
  if (len < 14) {
    HAL_LOG(pMac, 2, "Incorrect message length %d", len);
    status = 5;
  } else if (std::memcmp(gHalSpoofMac, m + 8, 6) != 0) {
    uint8_t sta1[6] = {};
    halTable_GetStaMac(pMac, 1, sta1);
    if (std::memcmp(gHalSpoofMac, sta1, 6) != 0) halRxp_deleteRandomAddr1Entry(pMac, gHalSpoofMac);
    if (m[8] || m[9] || m[10]) std::memcpy(gHalSpoofMac, m + 8, 6);
  }
  uint8_t* r = halUtil_NewHostMsg(pMac, 293, 16);
  if (r) {
    st32(r + 8, status);
    HAL_LOG(pMac, 3, "Sending WLAN_HAL_MAC_SPOOFED_SCAN_RSPwith status:%d", status);
    send(pMac, r, 16, "WLAN_HAL_MAC_SPOOFED_SCAN_RSP");
  }
  palFreeCommandBuff(msg);
  return 0;
}

uint32_t halMsg_GetBcnMissRateReq(tHalMacContext* pMac, void* msg, uint32_t len) {
  const auto* m = static_cast<const uint8_t*>(msg);
  uint8_t* r = halUtil_NewHostMsg(pMac, 261, 16);
  if (!r) {
    palFreeCommandBuff(msg);
    return 5;
  }
  uint32_t status = 0, count = 0;
  const uint8_t bss = len > 8 ? m[8] : 0xff;
  if (bss < HAL_NUM_BSSID) {
    count = slmCommonGetBssBcnMissCount ? slmCommonGetBssBcnMissCount(bss) : 0;
  } else {
    HAL_LOG(pMac, 2, "Invalid BssIdx %u", bss);
    status = 16;
  }
  st32(r + 8, status);
  st32(r + 12, count);
  HAL_LOG(pMac, 3, "Sending WLAN_HAL_GET_BCN_MISS_RATE_RSPwith status:%d bcnMissCnt %lu", status,
          static_cast<unsigned long>(count));
  send(pMac, r, 16, "WLAN_HAL_GET_BCN_MISS_RATE_RSP");
  palFreeCommandBuff(msg);
  return 0;
}

uint32_t fwUpdateStats(tHalMacContext* pMac, uint8_t type) {
  const uint32_t len = type == 1 ? 24 : 16;
  void* mem = nullptr;
  if (palAllocateCommandBuff(&mem, len) != PAL_STATUS_SUCCESS || !mem) {
    HAL_LOG(pMac, 2, "Unable to allocate memory");
    return 5;
  }
  auto* m = static_cast<uint8_t*>(mem);
  std::memset(m, 0, len);
  st16(m, 297);
  st32(m + 4, len);
  if (type == 1) {
    st32(m + 8, 1);
    st32(m + 12, 8);
    st32(m + 16, WLAN_Util_RegRead(kLpCounter0));
    st32(m + 20, WLAN_Util_RegRead(kLpCounter1));
  }
  return send(pMac, m, len, "WLAN_HAL_FW_STATS_RSP");
}

uint32_t halMsg_FwStatsReq(tHalMacContext* pMac, void* msg, uint32_t len) {
  fwUpdateStats(pMac, len > 8 ? static_cast<uint8_t*>(msg)[8] : 0);
  palFreeCommandBuff(msg);
  return 0;
}

void WLAN_ReportChipStatus(uint8_t flags) {
  uint32_t word = gWlanChipCheckResult;
  for (uint32_t i = 0; i < 7; ++i)
    if (flags & (1u << i)) word |= 1u << (i + 1);
  if (flags & 0x80) word |= 0x100;
  ChipInfo_SetSubsysWord(3, word);
}
