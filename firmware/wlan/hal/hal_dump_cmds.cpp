// Dump commands of the HAL procedure, multi-BSS, power-save and offload groups: the
// printers' commands, host messages built as if the host had sent them, TDLS, IBSS,
// OBSS and extended-scan tests, reliable multicast, BSS flags for the firmware and the
// MTU's SIFS. Every argument comes from the host and is checked before it indexes a
// table.
#include <cstring>
#include <initializer_list>

#include "hal_bmu.h"
#include "hal_bmu_poll.h"
#include "hal_context.h"
#include "hal_dump_internal.h"
#include "hal_dump_print.h"
#include "hal_fw.h"
#include "hal_internal.h"
#include "hal_lbp.h"
#include "hal_msg.h"
#include "hal_mtu.h"
#include "hal_peer_msgs.h"
#include "hal_ps.h"
#include "hal_ra_tables.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "hal_tdls.h"
#include "hal_tpe.h"
#include "hal_util.h"
#include "hal_callees.h"
#include "hal_named_only.h"
#include "slm_links.h"
#include "wlan_log.h"
#include "wlan_pal.h"
#include "wlan_util_io.h"

namespace {

using hal_bytes::st16;
using hal_bytes::st32;

// A host message of `len` bytes run through the HAL's own dispatcher (which frees it).
void inject(tHalMacContext* pMac, uint8_t* m, uint32_t len) { halHandleUmacMsg(pMac, m, len); }

uint8_t* new_msg(tHalMacContext* pMac, uint16_t type, uint32_t len) {
  uint8_t* m = halUtil_NewHostMsg(pMac, type, len);
  if (!m) HAL_LOG(pMac, 1, "Memory Allocation Failed!");
  return m;
}

bool sta_arg_ok(tHalMacContext* pMac, uint32_t sta) {
  if (hal_table::sta_in_table(pMac, sta)) return true;
  HAL_LOG(pMac, 1, "station %d invalid", sta);
  return false;
}

}  // namespace

// --- Printers -------------------------------------------------------------------------------

HAL_DUMP_HANDLER(dump_printMtu) {
  (void)a1, (void)a2, (void)a3, (void)a4;
  halLog_printMtu(pMac);
  return reply;
}
HAL_DUMP_HANDLER(dump_printStaTable) {
  (void)a1, (void)a2, (void)a3, (void)a4;
  halLog_printStaTable(pMac);
  return reply;
}
HAL_DUMP_HANDLER(dump_staSignature) {
  (void)a2, (void)a3, (void)a4;
  halLog_getStaSignature(pMac, a1);
  return reply;
}
HAL_DUMP_HANDLER(dump_bmuWqHead) {
  (void)a1, (void)a2, (void)a3, (void)a4;
  halLog_dumpBmuWqHead(pMac);
  return reply;
}
HAL_DUMP_HANDLER(dump_bmuInfo) {
  (void)a4;
  switch (a1) {
    case 0: halLog_dumpBmuWqInfo(pMac); break;
    case 1: if (ApSwQ_PrintAllStaQueues) ApSwQ_PrintAllStaQueues(); break;
    case 2: if (ApSwQ_PrintHwStaBdCounts) ApSwQ_PrintHwStaBdCounts(); break;
    case 3:
      if (sta_arg_ok(pMac, a2) && ApSwQ_SetStaFlag) ApSwQ_SetStaFlag(static_cast<uint8_t>(a2), a3);
      break;
    default: break;
  }
  return reply;
}
HAL_DUMP_HANDLER(dump_pMacSize) {
  (void)a1, (void)a2, (void)a3, (void)a4;
  dump_pMac_Size(pMac);
  return reply;
}
HAL_DUMP_HANDLER(dump_showDescr) {
  (void)a1, (void)a2, (void)a3, (void)a4;
  dump_hal_show_descr(pMac);
  return reply;
}
HAL_DUMP_HANDLER(dump_bssTable) {
  (void)a1, (void)a2, (void)a3, (void)a4;
  dump_hal_bss_table(pMac);
  return reply;
}
HAL_DUMP_HANDLER(dump_pwrSaveConfig) {
  (void)a1, (void)a2, (void)a3, (void)a4;
  dump_hal_pwr_save_config(pMac);
  return reply;
}

// --- Host messages built as if from the host --------------------------------------------------

HAL_DUMP_HANDLER(dump_startSpecPsPoll) {
  uint8_t* m = new_msg(pMac, 195, 14);
  if (!m) return reply;
  m[8] = static_cast<uint8_t>(a1);
  st16(m + 9, static_cast<uint16_t>(a2));
  st16(m + 11, static_cast<uint16_t>(a3));
  m[13] = static_cast<uint8_t>(a4);
  inject(pMac, m, 14);
  return reply;
}
HAL_DUMP_HANDLER(dump_stopSpecPsPoll) {
  (void)a2, (void)a3, (void)a4;
  uint8_t* m = new_msg(pMac, 197, 9);
  if (!m) return reply;
  m[8] = static_cast<uint8_t>(a1);
  inject(pMac, m, 9);
  return reply;
}
HAL_DUMP_HANDLER(dump_ibssPeerInfo) {
  (void)a4;
  uint8_t* m = new_msg(pMac, 227, 11);
  if (!m) return reply;
  st16(m + 2, 0x00ff);  // answered to the log, not to the host
  m[8] = static_cast<uint8_t>(a1);
  m[9] = static_cast<uint8_t>(a2);
  m[10] = static_cast<uint8_t>(a3);
  inject(pMac, m, 11);
  return reply;
}
HAL_DUMP_HANDLER(dump_routeTableInd) {
  (void)a2, (void)a3, (void)a4;
  // Three test entries {IPv4 address, MAC address}.
  static const uint8_t kEntries[3][10] = {{192, 168, 1, 10, 0x00, 0x0a, 0xf5, 0x01, 0x02, 0x03},
                                          {192, 168, 1, 11, 0x00, 0x0a, 0xf5, 0x04, 0x05, 0x06},
                                          {192, 168, 1, 12, 0x00, 0x0a, 0xf5, 0x07, 0x08, 0x09}};
  const uint32_t len = a1 == 1 ? 39 : 19;
  uint8_t* m = new_msg(pMac, 232, len);
  if (!m) return reply;
  if (a1 == 1) {
    m[8] = 3;
    std::memcpy(m + 9, kEntries, sizeof kEntries);
  }
  inject(pMac, m, len);
  return reply;
}
HAL_DUMP_HANDLER(dump_sendBeaconReq) {
  (void)a2, (void)a3, (void)a4;
  if (!hal_table::bss_in_table(pMac, a1)) {
    HAL_LOG(pMac, 1, "BSS %d invalid", a1);
    return reply;
  }
  constexpr uint32_t kLen = 408, kBeacon = 194;
  uint8_t* m = halUtil_NewHostMsg(pMac, 63, kLen);
  if (!m) {
    HAL_LOG(pMac, 1, "Failed to allocate tSendBeaconReqMsg");
    return reply;
  }
  const tHalBssEntry& b = hal_table::g_bss[a1];
  // The test beacon: header, timestamp, interval 100, capabilities, SSID "dump", rates,
  // DS parameter and a TIM element.
  uint8_t* f = m + 16;
  f[0] = 0x80;
  std::memset(f + 4, 0xff, 6);
  std::memcpy(f + 10, b.bssid, 6);
  std::memcpy(f + 16, b.bssid, 6);
  st16(f + 32, 100);
  st16(f + 34, 0x0401);
  static const uint8_t kElements[] = {0, 4, 'd', 'u', 'm', 'p', 1, 4, 0x82, 0x84, 0x8b, 0x96, 3, 1, 6, 5, 4, 0, 1, 0, 0};
  std::memcpy(f + 36, kElements, sizeof kElements);
  st32(m + 8, kBeacon);
  st32(m + 12, kBeacon);
  std::memcpy(m + 396, b.bssid, 6);
  st32(m + 402, 36 + 15);  // the TIM element's offset
  const uint32_t r = halHandleUmacMsg(pMac, m, kLen);
  if (r != 0) HAL_LOG(pMac, 1, "could not post SIR_HAL_SEND_BEACON_REQ to HAL\n");
  return reply;
}
HAL_DUMP_HANDLER(dump_txPattern) {
  (void)a4;
  if (a1 == 0 && a2 >= 32) {
    HAL_LOG(pMac, 1, "pattern %d beyond the 32-bit bitmap", a2);
    return reply;
  }
  uint8_t self = 0;
  for (uint32_t b = 0; b < HAL_NUM_BSSID; ++b)
    if (hal_table::bss_valid(pMac, b)) {
      self = hal_table::g_bss[b].selfStaIdx;
      break;
    }
  const uint32_t len = a1 ? 1552 : 16;
  uint8_t* m = halUtil_NewHostMsg(pMac, a1 ? 214 : 215, len);
  if (!m) {
    HAL_LOG(pMac, 1, "dump_hal_send_add_tx_ptrn: Memory allocation fail\n");
    return reply;
  }
  m[8] = self;
  if (a1) {
    m[9] = static_cast<uint8_t>(a2);
    st16(m + 10, 42);
    st32(m + 12, a3);
    // A broadcast UDP frame whose payload names the pattern as an ASCII digit.
    uint8_t* f = m + 16;
    std::memset(f, 0xff, 6);
    f[12] = 0x08;
    f[14] = 0x45;
    f[23] = 17;
    f[41] = static_cast<uint8_t>('0' + a2 % 10);
  } else {
    st32(m + 12, 1u << a2);
  }
  inject(pMac, m, len);
  return reply;
}

// --- BTQM -------------------------------------------------------------------------------------

HAL_DUMP_HANDLER(dump_btqmFrames) {
  (void)a2, (void)a3, (void)a4;
  if (a1 >= HAL_BMU_BTQM_STATIONS) {
    HAL_LOG(pMac, 1, "station %d has no BTQM queues", a1);
    return reply;
  }
  uint32_t total = 0;
  for (uint32_t q = 0; q < HAL_BMU_BTQM_QUEUES; ++q) {
    uint32_t n = 0, head = 0, tail = 0;
    // The access waits a bounded number of polls; a queue that never answers is skipped.
    if (halBmu_ReadBtqmQFrmInfo(pMac, a1, q, &n, &head, &tail) != 0) {
      HAL_LOG(pMac, 1, "BTQM queue %d of station %d did not answer: skipped", q, a1);
      continue;
    }
    if (n) HAL_LOG(pMac, 1, "Number of Frames in Qid:%0x are %0x", q, n);
    total += n;
  }
  uint32_t w2 = 0, w3 = 0, w4 = 0;
  Common_GetBtqmStaConfigStatus(static_cast<uint8_t>(a1), &w2, &w3, &w4);
  halLog(pMac, 1, " staIdx:%d config_status2: %0x config_status3: %0x config_status4: %0x", a1, w2, w3, w4);
  HAL_LOG(pMac, 1, "Total No Of Frames in BTQM for STA:%0x are %0x", a1, total);
  return reply;
}

// --- TDLS ---------------------------------------------------------------------------------------

HAL_DUMP_HANDLER(dump_tdlsOffChannelInit) {
  (void)a3, (void)a4, (void)pMac;
  const auto peer = static_cast<uint8_t>(a2);
  if (a1 == 1 && slmTdlsStartOffChannel)
    slmTdlsStartOffChannel(peer);
  else if (a1 == 2 && slmTdlsStopOffChannel)
    slmTdlsStopOffChannel(peer);
  else if (a1 != 1 && a1 != 2 && slmTdlsOffChannelInit)
    slmTdlsOffChannelInit(peer);
  return reply;
}
HAL_DUMP_HANDLER(dump_tdlsSwitchReq) {
  (void)a3, (void)a4, (void)pMac;
  if (slmTdlsSendChannelSwitchRequest) slmTdlsSendChannelSwitchRequest(static_cast<uint8_t>(a1), static_cast<uint8_t>(a2));
  return reply;
}
HAL_DUMP_HANDLER(dump_tdlsSwitchRsp) {
  (void)a4, (void)pMac;
  if (slmTdlsSendChannelSwitchResponse)
    slmTdlsSendChannelSwitchResponse(static_cast<uint8_t>(a1), static_cast<uint16_t>(a2), static_cast<uint8_t>(a3));
  return reply;
}
HAL_DUMP_HANDLER(dump_tdlsTiming) {
  (void)a3, (void)a4, (void)pMac;
  const auto v = static_cast<uint16_t>(a2);
  if (a1 == 1 && slmTdlsSetSwitchTime) slmTdlsSetSwitchTime(v);
  if (a1 == 2 && slmTdlsSetSwitchTimeout) slmTdlsSetSwitchTimeout(v);
  if (a1 == 3 && slmTdlsSetOffChannelTiming) slmTdlsSetOffChannelTiming(v);
  return reply;
}
HAL_DUMP_HANDLER(dump_tdlsPuapsd) {
  (void)a4;
  const auto peer = static_cast<uint8_t>(a2);
  switch (a1) {
    case 1: {
      if (!sta_arg_ok(pMac, a2)) break;
      // The peer's four AC queues delivery- and trigger-enabled, then the peer U-APSD
      // test request through the host-message path.
      uint8_t* m = new_msg(pMac, 198, HAL_TDLS_LINK_EST_LEN);
      if (!m) break;
      st16(m + 8, peer);
      m[10] = 1;     // a peer U-APSD peer
      m[11] = 0x0f;  // all four ACs, delivery and trigger enabled
      m[12] = 1;     // buffer-station support
      inject(pMac, m, HAL_TDLS_LINK_EST_LEN);
      break;
    }
    case 2: if (slmTdlsSendNullFrmWithPm) slmTdlsSendNullFrmWithPm(peer, static_cast<uint8_t>(a3)); break;
    case 3: if (slmTdlsPrintPuapsdState) slmTdlsPrintPuapsdState(peer); break;
    case 4: if (slmTdlsPrintPuapsdConfig) slmTdlsPrintPuapsdConfig(peer); break;
    case 5:
      if (slmTdlsSendQoSNullFrm) slmTdlsSendQoSNullFrm(peer, static_cast<uint8_t>(a3));
      break;
    case 6: if (slmTdlsRemoveFwFromDataPath) slmTdlsRemoveFwFromDataPath(peer); break;
    default: break;
  }
  return reply;
}
HAL_DUMP_HANDLER(dump_tdlsPti) {
  (void)a3, (void)a4, (void)pMac;
  if (slmTdlsSendPtiFrame) slmTdlsSendPtiFrame(static_cast<uint8_t>(a1), static_cast<uint8_t>(a2));
  return reply;
}

// --- Rates, IBSS, OBSS, scans, antennas -----------------------------------------------------------

HAL_DUMP_HANDLER(dump_rmcBcastRate) {
  (void)a3, (void)a4;
  if (sta_arg_ok(pMac, a1)) halTable_SetStaBcastRateFlag(pMac, static_cast<uint8_t>(a1), static_cast<uint8_t>(a2));
  return reply;
}
HAL_DUMP_HANDLER(dump_ibssRssi) {
  (void)a3, (void)a4;
  if (!hal_table::bss_valid(pMac, a1)) {
    HAL_LOG(pMac, 1, "Invalid Bss!");
    return reply;
  }
  const tHalBssEntry& b = hal_table::g_bss[a1];
  if (!b.ibss) {
    HAL_LOG(pMac, 1, "BSS is not in IBSS role!");
    return reply;
  }
  if (a2 != 255) {
    if (!hal_table::sta_in_table(pMac, a2)) {
      HAL_LOG(pMac, 1, "Invalid StaIdx!");
      return reply;
    }
    if (!hal_table::sta_valid(pMac, a2)) {
      HAL_LOG(pMac, 1, "Invalid Sta!");
      return reply;
    }
    if (IBSS_DumpRssiTable) IBSS_DumpRssiTable(static_cast<uint8_t>(a2));
    return reply;
  }
  for (uint32_t s = 0; s < pMac->hal.staTableSize && s < HAL_NUM_STA; ++s) {
    if (!hal_table::sta_valid(pMac, s) || hal_table::g_sta[s].bssIdx != a1) continue;
    if (s == b.selfStaIdx || s == b.bcastStaIdx || s == b.peerStaIdx) continue;
    if (IBSS_DumpRssiTable) IBSS_DumpRssiTable(static_cast<uint8_t>(s));
  }
  return reply;
}
HAL_DUMP_HANDLER(dump_obssScan) {
  (void)pMac;
  const auto b2 = static_cast<uint8_t>(a2), b3 = static_cast<uint8_t>(a3);
  if (a1 == 0 && ObssScan_TestPostStart) ObssScan_TestPostStart(b2, b3);
  if (a1 == 1 && ObssScan_TestStart) ObssScan_TestStart(b2, b3);
  if (a1 == 2) ObssScan_TestConfig(b2, b3, static_cast<uint8_t>(a4));
  return reply;
}
HAL_DUMP_HANDLER(dump_antennaCmd) {
  HAL_LOG(pMac, 1, "WlanAntennaCtrl_HandleDumpCommands called");
  if (WlanAntennaCtrl_HandleDumpCommands) WlanAntennaCtrl_HandleDumpCommands(pMac, a1, a2, a3, a4);
  return reply;
}
HAL_DUMP_HANDLER(dump_asdCmd) {
  HAL_LOG(pMac, 1, "wlanAsd_SapHandleDumpCommands called");
  if (wlanAsd_SapHandleDumpCommands) wlanAsd_SapHandleDumpCommands(pMac, a1, a2, a3, a4);
  return reply;
}
HAL_DUMP_HANDLER(dump_mcastRateUpdate) {
  (void)a3, (void)a4;
  constexpr uint32_t kLen = 8 + HAL_RATE_UPDATE_LEN;
  uint8_t* m = new_msg(pMac, 229, kLen);
  if (!m) return reply;
  st32(m + 8, 0xffffffffu);   // unicast rate: left alone
  st32(m + 22, 0xffffffffu);  // reliable-multicast rate: left alone
  st32(m + 30, a1);
  st32(m + 38, a2);
  halMsg_RateUpdateInd(pMac, m, kLen);
  return reply;
}
HAL_DUMP_HANDLER(dump_extScanStart) {
  (void)a1, (void)a2, (void)a3, (void)a4;
  constexpr uint32_t kLen = 2512;
  uint8_t* m = halUtil_NewBuffer(pMac, kLen);
  if (!m) return reply;
  // One bucket of channels 1, 6 and 11 every 10 s, report threshold 90 %.
  st32(m + 8, 0);      // request id
  st32(m + 12, 10000);  // base period (ms)
  st32(m + 16, 8);     // maximum APs per scan
  st32(m + 20, 90);    // report threshold
  st32(m + 24, 1);     // bucket count
  m[28] = 0, m[29] = 0, m[30] = 3;
  m[32] = 1, m[33] = 6, m[34] = 11;
  WLANSRM_ExtScan_StartReqTest(m, kLen);
  return reply;
}
HAL_DUMP_HANDLER(dump_extScanResult) {
  (void)a3, (void)a4;
  halLog(pMac, 1, "%s: xxxxxxxx %u %u", __func__, a1, a2);
  WLANSRM_ExtScan_ResultIndTest();
  return reply;
}

// --- Reliable multicast --------------------------------------------------------------------------

HAL_DUMP_HANDLER(dump_reliableMcast) {
  (void)a4;
  if (a1 == 255) {
    halMsg_LbpDebug(pMac);
    return reply;
  }
  if (a1 == 254) {
    for (uint32_t i = 0; i < HAL_LBP_LEADERS; ++i) {
      const tHalLbpSession& s = gHalLbp.leader[i];
      if (s.state != 1 || !hal_table::sta_in_table(pMac, s.xmitterStaIdx)) continue;
      uint8_t power = 0;
      ra_GetMaxTxPwrIdxForSta(s.xmitterStaIdx, a2 & 0x1ff, &power);
      uint8_t* g = halTpe_GetStaDescRateInfo(pMac, s.xmitterStaIdx, HAL_TPE_RATE_20MHZ);
      if (g) {
        uint32_t w = hal_bytes::ld32(g);
        w = (w & ~0x1ffu & ~(0x1fu << 14)) | (a2 & 0x1ff) | (power & 0x1fu) << 14;
        st32(g, w);
        halTpe_SetStaDescRateInfo(pMac, s.xmitterStaIdx, HAL_TPE_RATE_20MHZ, g);
      }
      HAL_LOG(pMac, 1, "xmitter %u tHalMacRate %u tx_pwr %d", s.xmitterStaIdx, a2 & 0x1ff, power);
    }
    return reply;
  }
  if (a1 > 1) return reply;
  const uint32_t sta = a2;
  uint8_t bss = 0;
  if (!hal_table::sta_in_table(pMac, sta) || halTable_GetBssIndexForSta(pMac, &bss, static_cast<uint8_t>(sta)) != 0 ||
      !hal_table::bss_in_table(pMac, bss)) {
    HAL_LOG(pMac, 1, "RMCAST BSS not found for STA %u", sta);
    return reply;
  }
  uint8_t xmitter[6] = {};
  if (halTable_GetStaMac(pMac, static_cast<uint8_t>(sta), xmitter) != 0) {
    HAL_LOG(pMac, 1, "RMCAST Addr not found xmitter %u", sta);
    return reply;
  }
  const uint8_t self = hal_table::g_bss[bss].selfStaIdx;
  if (!hal_table::sta_valid(pMac, self)) {
    HAL_LOG(pMac, 1, "RMCAST Self STA not found BSS %u", bss);
    return reply;
  }
  uint8_t leader[6] = {};
  if (halTable_GetStaMac(pMac, self, leader) != 0) {
    HAL_LOG(pMac, 1, "RMCAST Addr not found leader %u", self);
    return reply;
  }
  // The leader request as the host would send it (the transmitter's MAC at 12), and the
  // cancel indication in the leader role (role word 0 at 12).
  uint8_t msg[32] = {};
  if (a1 == 1) {
    std::memcpy(msg + 12, xmitter, 6);
    halMsg_LbpBecomeLeader(pMac, bss, msg, static_cast<uint8_t>(sta), self);
  } else {
    std::memcpy(msg + 16, xmitter, 6);
    std::memcpy(msg + 22, leader, 6);
    halMsg_LbpLeaderCanceled(pMac, msg, static_cast<uint8_t>(sta), self, bss);
  }
  (void)a3;
  return reply;
}
HAL_DUMP_HANDLER(dump_leaderParams) {
  tHalLbpSession& s = gHalLbp.xmitter[0];
  if (a1 <= a2)
    HAL_LOG(pMac, 1, "MaxBlacklistCount(arg1) should be greater than MinBlacklistCount(arg2)");
  else
    s.maxBlacklistCount = static_cast<uint8_t>(a1);
  if (a2 == 0)
    HAL_LOG(pMac, 1, "MinBlacklistCount(arg2) should be greater than zero");
  else if (a1 > a2)
    s.minBlacklistCount = static_cast<uint8_t>(a2);
  if (a3 == 0)
    HAL_LOG(pMac, 1, "MinBadPeriod(arg3) should be greater than zero");
  else
    s.minBadPeriod = static_cast<uint8_t>(a3), pMac->hal.lbp.minBadPeriod = static_cast<uint8_t>(a3);
  if (a4 == 0)
    HAL_LOG(pMac, 1, "WhiteListRssiThreshold(arg4) should be greater than zero");
  else
    s.whiteListRssiThreshold = static_cast<uint8_t>(a4);
  return reply;
}

// --- Power save ---------------------------------------------------------------------------------

HAL_DUMP_HANDLER(dump_chipNoPowerDown) {
  (void)a3, (void)a4;
  halPS_DumpNoPwrDown(pMac, a1, a2);
  return reply;
}
HAL_DUMP_HANDLER(dump_mpduInAmpdu) {
  (void)a2, (void)a3, (void)a4;
  if (a1 >= 65) {
    HAL_LOG(pMac, 1, " %d exceeds the maximum mpdu in ampdu limit \n", a1);
    return reply;
  }
  pMac->hal.dump.maxMpduInAmpdu = static_cast<uint8_t>(a1);
  halTpe_SetMaxMpdusInAmpdu(pMac, a1);
  return reply;
}
// 0: UData timeout (HAL and BSS byte); 1: the BSS's BData timeout (bits 18-25 of
// its early-wake word); 3: the HAL's timeout word; 6: PS-Poll retries of the record
// shared with the firmware.
HAL_DUMP_HANDLER(dump_fwTimeouts) {
  (void)a4;
  switch (a1) {
    case 0:
      pMac->hal.dump.psUdataTimeoutMs = static_cast<uint8_t>(a2);
      halDump_ForSelectedBss(pMac, a3, [a2](uint32_t b) {
        hal_table::g_bss[b].psParams.ucUdataTimeoutMs = static_cast<uint8_t>(a2);
      });
      break;
    case 1:
      halDump_ForSelectedBss(pMac, a3, [a2](uint32_t b) {
        uint32_t& w = hal_table::g_bss[b].psParams.earlyWakeWord;
        w = (w & ~(0xffu << 18)) | (a2 & 0xff) << 18;
      });
      break;
    case 3: pMac->hal.dump.psTimeoutWord = a2; break;
    case 6: gHalFwConfig.psPollRetryLimit = static_cast<uint8_t>(a2); break;
    default: break;
  }
  return reply;
}
// 0: the firmware sleep time; 2: each BSS's listen interval in BMPS; 4: the power-down
// retry period of the shared record.
HAL_DUMP_HANDLER(dump_fwSleepTimes) {
  (void)a4, (void)pMac;
  if (a1 == 0 && PwrSave_SetFwSleepTime) PwrSave_SetFwSleepTime(a2);
  if (a1 == 2)
    halDump_ForSelectedBss(pMac, a3, [a2](uint32_t b) {
      hal_table::g_bss[b].psParams.fwListenInterval = static_cast<uint16_t>(a2);
    });
  if (a1 == 4) gHalFwConfig.retryPeriodMs = static_cast<uint16_t>(a2);
  return reply;
}
HAL_DUMP_HANDLER(dump_bcnFilter) {
  (void)a4;
  pMac->hal.dump.bcnFilter = static_cast<uint8_t>(a1);
  pMac->hal.dump.rssiMonitor = static_cast<uint8_t>(a2);
  halDump_ForSelectedBss(pMac, a3, [a1, a2](uint32_t b) {
    uint32_t& f = hal_table::g_bss[b].psParams.uPsFeatures;
    f = (f & ~(PS_FEAT_BCN_FILTER | PS_FEAT_RSSI_FILTER)) | ((a1 & 1) ? PS_FEAT_BCN_FILTER : 0) |
        ((a2 & 1) ? PS_FEAT_RSSI_FILTER : 0);
  });
  return reply;
}
HAL_DUMP_HANDLER(dump_apLinkMonitor) {
  (void)a3, (void)a4;
  halDump_ForSelectedBss(pMac, a2, [a1](uint32_t b) {
    uint8_t& f = hal_table::g_bss[b].fwDbgFlags;
    f = a1 ? (f & ~HAL_BSS_FW_NO_LINK_MONITOR) : (f | HAL_BSS_FW_NO_LINK_MONITOR);
  });
  HAL_LOG(pMac, 1, "link monitoring enabled = %u  %d\n", a1, a1);
  return reply;
}
HAL_DUMP_HANDLER(dump_apUnknownAddr2) {
  (void)a3, (void)a4;
  halDump_ForSelectedBss(pMac, a2, [a1](uint32_t b) {
    uint8_t& f = hal_table::g_bss[b].fwDbgFlags;
    f = a1 ? (f & ~HAL_BSS_FW_NO_UNKNOWN_ADDR2) : (f | HAL_BSS_FW_NO_UNKNOWN_ADDR2);
  });
  HAL_LOG(pMac, 1, "unknown addr2 handling enabled = %u  %d\n", a1, a1);
  return reply;
}
HAL_DUMP_HANDLER(dump_fwStats) {
  (void)a1, (void)a2, (void)a3, (void)a4;
  halFW_MsgReq(pMac, 5, 0, nullptr);
  return reply;
}
HAL_DUMP_HANDLER(dump_tideLink) {
  (void)pMac;
  if (PwrSave_TideLinkConfig) PwrSave_TideLinkConfig(a1, a2, a3, a4);
  return reply;
}
HAL_DUMP_HANDLER(dump_bcnMissFatal) {
  (void)a2, (void)a3, (void)a4, (void)pMac;
  if (PwrSave_SetBcnMissErrFatalCount) PwrSave_SetBcnMissErrFatalCount(a1);
  return reply;
}

// --- SIFS ---------------------------------------------------------------------------------------

HAL_DUMP_HANDLER(dump_changeSifs) {
  if (a2 >= HAL_NUM_STA) return reply;
  uint8_t bss = HAL_MTU_NO_BSS;
  if (!hal_table::sta_valid(pMac, a2) || halTable_GetBssIndexForSta(pMac, &bss, static_cast<uint8_t>(a2)) != 0)
    bss = HAL_MTU_NO_BSS;
  HAL_LOG(pMac, 1, "dump_hal_change_SIFS_time");
  if (a1 != 0) {
    const uint32_t raw = WLAN_Util_RegRead(HAL_MTU_SIFS);
    HAL_LOG(pMac, 1, " REGISTER READ SIFS = %d, %d", raw / 120, raw);
    return reply;
  }
  HAL_LOG(pMac, 1, " REGISTER WRITE");
  const uint32_t mode = halMTU_getMode(pMac, bss);
  HAL_LOG(pMac, 1, " SIFS to be written arg3 = %d, arg4 = %d, mtuMode = %d ", a3, a4, mode);
  halMTU_SetDefaultSifs(MTU_MODE_11A, static_cast<uint8_t>(a3));
  for (uint32_t m : {MTU_MODE_11B, MTU_MODE_11G_MIXED, MTU_MODE_11G_PURE})
    halMTU_SetDefaultSifs(m, static_cast<uint8_t>(a4));
  const tHalMtuParams* d = halMTU_GetDefaultParams();
  HAL_LOG(pMac, 1,
          " SIFS to be written MTU_MODE_11A = %d, MTU_MODE_11B = %d, MTU_MODE_11G_MIXED = %d,MTU_MODE_11G_PURE = %d ",
          d[MTU_MODE_11A].sifs, d[MTU_MODE_11B].sifs, d[MTU_MODE_11G_MIXED].sifs, d[MTU_MODE_11G_PURE].sifs);
  WLAN_Util_RegWrite(HAL_MTU_SIFS, 120 * (mode != 0 ? a4 : a3 - 2));
  HAL_LOG(pMac, 1, " REGISTER READ SIFS AT the end = %d", WLAN_Util_RegRead(HAL_MTU_SIFS));
  return reply;
}
