// Dump commands of the rate-adaptation, transmit-power, RXP, PHY, SAP, 802.11ac and MCC
// groups and the power manager's test votes. Station, BSS, rate and NV indices from
// the host are checked against their tables before use.
#include <cstring>

#include "hal_bmu.h"
#include "hal_cfg.h"
#include "hal_clock.h"
#include "hal_core.h"
#include "hal_channel.h"
#include "hal_context.h"
#include "hal_dpu.h"
#include "hal_dump_internal.h"
#include "hal_dump_print.h"
#include "hal_internal.h"
#include "hal_mem_map.h"
#include "hal_bmu_poll.h"
#include "hal_llstats.h"
#include "hal_monitor.h"
#include "hal_mtu.h"
#include "hal_pwrsave_links.h"
#include "hal_ra.h"
#include "hal_ra_ctx.h"
#include "hal_ra_sta.h"
#include "hal_ra_tables.h"
#include "hal_rate_table.h"
#include "hal_rxp.h"
#include "hal_start_event.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "hal_tpe.h"
#include "hal_callees.h"
#include "phy_tx_power.h"
#include "pm.h"
#include "hal_named_only.h"
#include "slm_links.h"
#include "wlan_log.h"
#include "wlan_pal.h"
#include "wlan_txpwr_mgr.h"
#include "wlan_util_io.h"

namespace {

constexpr const char* kLogSource = "halLogDump";
constexpr uint32_t kTpeRates = 137;  // rates of the TPE rate table the power commands cover
constexpr uint32_t kCfgFixedRate = 18;

using hal_bytes::ld32;
using hal_bytes::st32;

bool sta_ok(tHalMacContext* pMac, uint32_t sta) {
  if (hal_table::sta_in_table(pMac, sta)) return true;
  HAL_LOG(pMac, 1, "station %d invalid", sta);
  return false;
}

// The three fixed rates of a station for one bandwidth slot (0 20 MHz, 1 40 MHz, 2 80 MHz).
void set_sta_rates(tHalMacContext* pMac, uint32_t sta, uint32_t slot, uint32_t r1, uint32_t r2, uint32_t r3) {
  if (!sta_ok(pMac, sta)) return;
  ra_ProgramRates(static_cast<uint8_t>(sta), slot, halRate_ValidateRateIdx(r1), halRate_ValidateRateIdx(r2),
                  halRate_ValidateRateIdx(r3));
}

void set_cfg_word(tHalMacContext* pMac, uint32_t id, uint32_t value) {
  const tHalCfgItem* it = halCfg_FindItem(id);
  if (it && it->length >= 4) st32(pMac->halCfg.bytes + it->offset, value);
}

}  // namespace

// --- Rate adaptation ----------------------------------------------------------------------------

HAL_DUMP_HANDLER(dump_staRate40) {
  set_sta_rates(pMac, a1, HAL_TPE_RATE_40MHZ, a2, a3, a4);
  return reply;
}
HAL_DUMP_HANDLER(dump_staRate20) {
  set_sta_rates(pMac, a1, HAL_TPE_RATE_20MHZ, a2, a3, a4);
  return reply;
}
HAL_DUMP_HANDLER(dump_staRate80) {
  halLog(pMac, 1, " StaIdx=%d pri=%d sec=%d ter=%d****\n", a1, a2, a3, a4);
  set_sta_rates(pMac, a1, HAL_TPE_RATE_80MHZ, a2, a3, a4);
  return reply;
}
HAL_DUMP_HANDLER(dump_getStaRate) {
  (void)a3, (void)a4;
  if (!sta_ok(pMac, a1) || a1 >= HAL_TPE_STA_SLOTS) return reply;
  if (a2 > HAL_TPE_RATE_80MHZ) {
    HAL_LOG(pMac, 1, "bandwidth %d invalid", a2);
    return reply;
  }
  uint8_t desc[HAL_TPE_DESC_MAX];
  if (halTpe_ReadStaDesc(pMac, static_cast<uint8_t>(a1), desc) != 0) return reply;
  const uint8_t* g = halTpe_GetStaDescRateInfo(pMac, static_cast<uint8_t>(a1), a2);
  // The bandwidths rate adaptation enabled for the station's descriptor.
  const uint8_t bw = a1 < RA_NUM_STA_CTX ? gRaStaCtx[a1].bwEnables : 0;
  halLog(pMac, 1, "enable_40Mhz = %d, enable_80Mhz = %d", bw & 1, bw >> 1 & 1);
  for (uint32_t k = 0; g && k < 3; ++k) {
    const HalTpeRateWord f = halTpe_RateWordFields(ld32(g + 4 * k));
    halLog(pMac, 1, "Prot = %d, AmpduDen = %d, TxPwr = %d, TxAntn = %d, STBC = %d, Rate = %d LPE = %d", f.protection,
           f.density, f.power, f.antennas, f.stbc, f.rate, f.lowPower);
  }
  return reply;
}
HAL_DUMP_HANDLER(dump_enableRates) {
  (void)a4;
  for (uint32_t i = a2; i <= a3 && i < HAL_RA_RATES; ++i) halRate_EnableRate(pMac, a1, i);
  return reply;
}
HAL_DUMP_HANDLER(dump_raGlobalCfg) {
  (void)a4;
  halMacRaGlobalCfgCmd(pMac, a1, a2, a3);
  return reply;
}
HAL_DUMP_HANDLER(dump_raStaRates) {
  (void)a3, (void)a4;
  halMacRaDumpStaRates(pMac, a1, a2);
  return reply;
}
HAL_DUMP_HANDLER(dump_raRateTable) {
  (void)a1, (void)a2, (void)a3, (void)a4;
  halMacRaDumpRateTable(pMac);
  return reply;
}
HAL_DUMP_HANDLER(dump_raStaRateInfo) {
  (void)a2, (void)a3, (void)a4;
  if (sta_ok(pMac, a1)) halMacRaDumpStaRateInfo(pMac, a1);
  return reply;
}
HAL_DUMP_HANDLER(dump_raSamplingTable) {
  (void)a3, (void)a4;
  if (!hal_table::bss_in_table(pMac, a1)) {
    HAL_LOG(pMac, 1, "BSS %d invalid", a1);
    return reply;
  }
  halMacRaDumpSamplingTable(pMac, a1, a2);
  return reply;
}
HAL_DUMP_HANDLER(dump_tpeRateEntry) {
  (void)a2, (void)a3, (void)a4;
  if (a1 < 138)
    halTpe_DumpMpiCmdTableEntry(pMac, a1, a1);
  else
    halTpe_DumpMpiCmdTable(pMac);
  return reply;
}
// Periodic rate adaptation on: the fixed rate (configuration item 18) 0 and the timer
// started; off: the band's default rate fixed and the timer stopped.
HAL_DUMP_HANDLER(dump_periodicRa) {
  (void)a2, (void)a3, (void)a4;
  if (a1 != 0) {
    set_cfg_word(pMac, kCfgFixedRate, 0);
    halMacRaCfgChange(pMac, kCfgFixedRate);
    halMacRaTimerStart(pMac);
  } else {
    const bool band24 = halUtil_ClassifyChannel(pMac->hphy.curChannel) == 1;
    set_cfg_word(pMac, kCfgFixedRate, halCfg_Value(pMac, band24 ? 25 : 26));
    halMacRaCfgChange(pMac, kCfgFixedRate);
    halMacRaTimerStop(pMac);
  }
  return reply;
}
HAL_DUMP_HANDLER(dump_raStats) {
  (void)a2, (void)a3, (void)a4;
  if (sta_ok(pMac, a1)) halMacRaDumpStats(pMac, a1);
  return reply;
}
HAL_DUMP_HANDLER(dump_forcePwrIdx) {
  (void)a3, (void)a4;
  if (a1 >= 32) {
    HAL_LOG(pMac, 1, "Invalid pwr Index. make sure it is less than 32 \n");
    return reply;
  }
  if (!hal_table::bss_in_table(pMac, a2)) {
    HAL_LOG(pMac, 1, "BSS %d invalid", a2);
    return reply;
  }
  for (uint32_t i = 0; i < kTpeRates; ++i) halRate_SetRatePwrIdx(pMac, i, static_cast<uint8_t>(a1));
  halRate_TxPwrIndexToFW(pMac, static_cast<uint8_t>(a2), 0, kTpeRates);
  halMacRaSendParamUpdate(pMac, 8, a1);
  halRate_SetRespPwrIdx(pMac, kTpeRates, static_cast<uint8_t>(a1), 1);
  return reply;
}
HAL_DUMP_HANDLER(dump_updateRateTable) {
  (void)a1, (void)a2, (void)a3, (void)a4;
  if (halRate_UpdateTpeRateTable(pMac, 0, kTpeRates) != 0) HAL_LOG(pMac, 1, "halRate_UpdateTpeRateTable() failed");
  return reply;
}
HAL_DUMP_HANDLER(dump_r2pTable) {
  (void)a1, (void)a2, (void)a3, (void)a4;
  halRate_DumpR2PTable(pMac);
  return reply;
}
HAL_DUMP_HANDLER(dump_raLogging) {
  (void)a3, (void)a4;
  if (a1 >= 16) {
    gHalRaLogSetting = a2 ? 2 : 0;
    return reply;
  }
  uint8_t type = 0;
  if (hal_table::sta_valid(pMac, a1) && halTable_GetStaType(pMac, static_cast<uint8_t>(a1), &type) == 0 &&
      (type == 1 || type == 2))
    hal_table::g_sta[a1].ra.raStaFlags &= static_cast<uint8_t>(~HAL_RA_STA_FLAG2);
  return reply;
}
HAL_DUMP_HANDLER(dump_txCapacity) {
  (void)a2, (void)a3, (void)a4;
  if (sta_ok(pMac, a1) && ra_GetStaStats) ra_GetStaStats(static_cast<uint8_t>(a1), 1);
  return reply;
}
HAL_DUMP_HANDLER(dump_athCmd) {
  if (ath_HandleDebugCmd) ath_HandleDebugCmd(pMac, static_cast<uint8_t>(a1), a2, a3, a4);
  return reply;
}

// --- Transmit power manager ---------------------------------------------------------------------

HAL_DUMP_HANDLER(dump_setConstraint) {
  (void)a4;
  const auto bss = static_cast<uint8_t>(a1);
  const auto type = static_cast<int8_t>(a2), dbm = static_cast<int8_t>(a3);
  halLog(pMac, 1, "!!!!!! dump_wlantxpwrmgr_set_constraint [%d, %d, %d dBm] !!!!!!", bss, type, dbm);
  if (type >= 0 && type <= 5) {
    if (wlanTxPwrMgr_SetConstraintGlobal(pMac, static_cast<uint32_t>(type), dbm) == 0)
      halLog(pMac, 1, "Successfully Set Global constraint [%d, %d dBm] !", type, dbm);
    else
      halLog(pMac, 1, "ERROR: Unable to Set Global constraint [%d, %d dBm] !", type, dbm);
  } else if (wlanTxPwrMgr_SetConstraintPerBss(pMac, static_cast<uint8_t>(type), bss, dbm) == 0) {
    halLog(pMac, 1, "Successfully Set Local constraint [%d, %d, %d dBm] !", bss, type, dbm);
  } else {
    halLog(pMac, 1, "ERROR: Unable to Set Local constraint [%d, %d, %d dBm] !", bss, type, dbm);
  }
  return reply;
}
HAL_DUMP_HANDLER(dump_applyConstraints) {
  (void)a2, (void)a3, (void)a4;
  const auto bss = static_cast<uint8_t>(a1);
  halLog(pMac, 1, " !!!!!! dump_wlantxpwrmgr_apply_constraints !!!!!!");
  if (hal_table::bss_in_table(pMac, bss)) {
    if (wlanTxPwrMgr_ApplyConstraintsToBSS(pMac, bss) == 0)
      halLog(pMac, 1, "Successfully Applied the PerBSS constraints to BSS Idx %d !", bss);
    else
      halLog(pMac, 1, "ERROR: Unable to Apply PerBSS constraints to BSS Idx %d !", bss);
  } else if (wlanTxPwrMgr_ApplyConstraintsToAll(pMac) == 0) {
    halLog(pMac, 1, "Successfully Applied the constraints to all BSSs !");
  } else {
    halLog(pMac, 1, "ERROR: Unable to Apply the constraints to all BSSs !");
  }
  return reply;
}
HAL_DUMP_HANDLER(dump_currentTxPwr) {
  (void)a1, (void)a2, (void)a3, (void)a4;
  halLog(pMac, 1, " !!!!!! dump_wlantxpwrmgr_get_current_tx_pwr_dbm !!!!!!");
  int8_t dbm = -1;
  if (wlanTxPwrMgr_GetCurrentTxPwrDbm(pMac, &dbm) == 0)
    halLog(pMac, 1, "Successfully Get Current Tx Pwr as %d Dbm !", dbm);
  else
    halLog(pMac, 1, "ERROR: Unable to Get Current Tx Pwr in Dbm !");
  return reply;
}
HAL_DUMP_HANDLER(dump_sarConstraint) {
  (void)a2, (void)a3, (void)a4;
  halLog(pMac, 1, " !!!!!! dump_wlantxpwrmgr_set_reset_sar_constraint !!!!!!");
  if (cxm2SlmSetResetWlanSARBackoff && cxm2SlmSetResetWlanSARBackoff(a1) == 0)
    halLog(pMac, 1, "Successfully Set/Reset the SAR constraint !");
  else
    halLog(pMac, 1, "ERROR: Unable to Set/Reset the SAR constraint !");
  return reply;
}
HAL_DUMP_HANDLER(dump_globalConstraints) {
  (void)a1, (void)a2, (void)a3, (void)a4;
  for (uint32_t t = 0; t <= 5; ++t) {
    int8_t dbm = -1;
    const uint32_t r = wlanTxPwrMgr_GetConstraintGlobal(pMac, t, &dbm);
    if (r == 0)
      halLog(pMac, 1, "%s: Global Constr. Index = %d, Power (in Dbm) = %d!", __func__, t, dbm);
    else
      halLog(pMac, 1, "%s: Global Constr. Index = %d, Read Failed (HAL status code)= %d!", __func__, t, r);
  }
  return reply;
}
HAL_DUMP_HANDLER(dump_localConstraints) {
  (void)a2, (void)a3, (void)a4;
  for (uint32_t t = 8; t <= 11; ++t) {
    int8_t dbm = -1;
    const uint32_t r = wlanTxPwrMgr_GetConstraintPerBss(pMac, t, static_cast<uint8_t>(a1), &dbm);
    if (r == 0)
      halLog(pMac, 1, "%s: Local Constr. Index = %d, Power (in Dbm) = %d!", __func__, t, dbm);
    else
      halLog(pMac, 1, "%s: Local Constr. Index = %d, Read Failed (HAL status code)= %d!", __func__, t, r);
  }
  return reply;
}
HAL_DUMP_HANDLER(dump_swTemplate) {
  if (!hal_table::bss_in_table(pMac, a1)) {
    halLog(pMac, 1, "%s: Invalid BSS Index %d..exiting !", __func__, a1);
    return reply;
  }
  const auto bss = static_cast<uint8_t>(a1);
  if (a4 == 0) {
    uint32_t rate = 0;
    wlanTxPwrMgr_GetSwTemplateRateIndex(pMac, bss, a2, a3, &rate);
    halLog(pMac, 1, "%s: BSS %d type %d subtype %d rate index %d", __func__, a1, a2, a3, rate);
  } else if (a4 == 1) {
    uint8_t power = 0;
    wlanTxPwrMgr_GetSwTemplateTxPower(pMac, bss, a2, a3, &power);
    halLog(pMac, 1, "%s: BSS %d type %d subtype %d power index %d", __func__, a1, a2, a3, power);
  } else {
    halLog(pMac, 1, "%s: Invalid Attr command supplied - %d...exiting!", __func__, a4);
  }
  return reply;
}
// Fixed transmit power in the station's 20, 40 and 80 MHz rate groups: the low-power
// flag (bit 29) and the power index (bits 14-18) of each slot.
HAL_DUMP_HANDLER(dump_fixTxPower) {
  if (!sta_ok(pMac, a1) || a1 >= HAL_TPE_STA_SLOTS) return reply;
  const auto sta = static_cast<uint8_t>(a1);
  uint8_t index = static_cast<uint8_t>(a4);
  if (a3 == 0) {
    // Without low power the index is the one the PHY gives the a2 dBm cap on this band.
    uint8_t derived = 0;
    if (halPhyGetMaxTxPowerIndex(pMac, halUtil_ClassifyChannel(pMac->hphy.curChannel), static_cast<int8_t>(a2),
                                 &derived) == 0)
      index = derived;
  }
  static const char* const kNames[3] = {"20Mhz", "40Mhz", "80Mhz"};
  for (uint32_t g = HAL_TPE_RATE_20MHZ; g <= HAL_TPE_RATE_80MHZ; ++g) {
    uint8_t* group = halTpe_GetStaDescRateInfo(pMac, sta, g);
    if (!group) continue;
    for (uint32_t k = 0; k < 3; ++k) {
      uint32_t w = ld32(group + 4 * k);
      w = (w & ~(1u << 29) & ~(0x1fu << 14)) | (a3 ? 1u << 29 : 0) | (index & 0x1fu) << 14;
      st32(group + 4 * k, w);
    }
    halTpe_SetStaDescRateInfo(pMac, sta, g, group);
    halLog(pMac, 1, "%s: %d: %s set Power %d PwrIdx Idx %d isLowPower %d staId %d", __func__, __LINE__, kNames[g],
           static_cast<int8_t>(a2), index, a3 != 0, a1);
  }
  return reply;
}

// --- RXP ------------------------------------------------------------------------------------------

HAL_DUMP_HANDLER(dump_rxpSearchTable) {
  (void)a1, (void)a2, (void)a3, (void)a4;
  halLog_printRxpBinarySearchTable(pMac);
  return reply;
}
// The RXP's switch checks the BSS and the mode in use, holds power save off around the
// change of the RXP and MTU and records the new mode.
HAL_DUMP_HANDLER(dump_rxpTsfMode) {
  (void)a3, (void)a4;
  if (!hal_table::bss_in_table(pMac, a1)) {
    HAL_LOG(pMac, 1, "Invalid bssIdx %d\n", a1);
    return reply;
  }
  if (a2 > 3) {
    HAL_LOG(pMac, 1, "rxpTsfMode %d invalid", a2);
    return reply;
  }
  halRxp_SwitchRxpTsfMode(pMac, static_cast<uint8_t>(a1), a2);
  return reply;
}

// --- PHY ------------------------------------------------------------------------------------------

HAL_DUMP_HANDLER(dump_tuneRf) {
  (void)a3, (void)a4;
  HAL_LOG(pMac, 1, "Cannot tune RF channel non RF boards\n");
  halPhy_RfTuneChannel(&pMac->hphy, static_cast<uint16_t>(a1), a2, 0, 1);
  return reply;
}
HAL_DUMP_HANDLER(dump_periodicChanTune) {
  (void)a2, (void)a3, (void)a4, (void)pMac;
  gHalFwConfig.flags = (gHalFwConfig.flags & ~(1u << 16)) | (a1 & 1) << 16;
  return reply;
}
HAL_DUMP_HANDLER(dump_rate2Pwr) {
  (void)a4;
  if (a1 >= kTpeRates) {
    HAL_LOG(pMac, 1, "Invalid rate idx \n");
    return reply;
  }
  if (!hal_table::bss_in_table(pMac, a3)) {
    HAL_LOG(pMac, 1, "BSS %d invalid", a3);
    return reply;
  }
  uint8_t index = 0;
  wlanTxPwrMgr_GetTxPwrForRate(pMac, a1, pMac->hphy.curChannel, &index);
  HAL_LOG(pMac, 1, "rate %d power %d dBm index %d", a1, static_cast<int8_t>(a2), index);
  halRate_SetRatePwrIdx(pMac, a1, index);
  halRate_TxPwrIndexToFW(pMac, static_cast<uint8_t>(a3), a1, a1 + 1);
  return reply;
}
HAL_DUMP_HANDLER(dump_phyRegs) {
  (void)a1, (void)a2, (void)a3, (void)a4;
  dump_hal_phy_regs(pMac);
  return reply;
}
HAL_DUMP_HANDLER(dump_getPwr) {
  (void)a3, (void)a4;
  if (a1 >= kTpeRates) {
    HAL_LOG(pMac, 1, "Invalid rate idx \n");
    return reply;
  }
  uint8_t index = 0;
  if (halPhyGetPowerForRate(pMac, a1, 0, static_cast<int8_t>(a2), &index, pMac->hphy.curChannel) == 0)
    HAL_LOG(pMac, 1, "HAL: **** The actual power being set for rateIdx[%d] is - %d ****", a1, index);
  else
    HAL_LOG(pMac, 1, "halPhyGetPowerForRate(rateIndex %d) failed \n", a1);
  return reply;
}
// Wi-Fi Direct low power: bit 21 of the descriptor word at 0 of station a2.
HAL_DUMP_HANDLER(dump_wfdLowPower) {
  (void)a3, (void)a4;
  if (!sta_ok(pMac, a2) || a2 >= HAL_TPE_STA_SLOTS) return reply;
  uint8_t w[4] = {};
  if (halTpe_ReadStaDescPart(pMac, static_cast<uint8_t>(a2), 0, w, 4) != 0) return reply;
  uint32_t v = ld32(w);
  v = a1 ? v | 1u << 21 : v & ~(1u << 21);
  st32(w, v);
  halTpe_WriteStaDescPart(pMac, static_cast<uint8_t>(a2), 0, w, 4);
  return reply;
}
HAL_DUMP_HANDLER(dump_nvField) {
  halLog_printNvField(pMac, a1, a2, a3, a4);
  return reply;
}
// Monitor mode: always stopped first; started again with the command's parameters when
// bits 16-31 of a3 are clear.
HAL_DUMP_HANDLER(dump_monitorMode) {
  (void)a4;
  halMsg_DisableMonitorMode(pMac, &gHalMonitor);
  if (a3 >> 16) return reply;
  uint8_t body[48] = {};
  body[0] = static_cast<uint8_t>(a1);
  body[1] = static_cast<uint8_t>(a1 >> 8);
  st32(body + 5, 0x1ffff);
  st32(body + 9, 0xed4);
  body[13] = 0;
  const bool filter = a2 != 0 || a3 != 0;
  body[14] = filter ? 1 : 0;
  if (filter) {
    body[15] = static_cast<uint8_t>(a2 >> 24), body[16] = static_cast<uint8_t>(a2 >> 16);
    body[17] = static_cast<uint8_t>(a2 >> 8), body[18] = static_cast<uint8_t>(a2);
    body[19] = static_cast<uint8_t>(a3 >> 8), body[20] = static_cast<uint8_t>(a3);
    body[21] = 1, body[22] = 0, body[23] = 0;
  }
  std::memset(body + 24, 0xff, 8);
  std::memcpy(&gHalMonitor, body, HAL_MONITOR_BLOCK_LEN);
  gHalMonitor.defaultPushWq = static_cast<uint8_t>(a1 >> 16);
  gHalMonitor.unknownAddrPushWq = static_cast<uint8_t>(a1 >> 24);
  halMsg_EnableMonitorMode(pMac, &gHalMonitor);
  return reply;
}
HAL_DUMP_HANDLER(dump_llStatsLog) {
  (void)a2, (void)a3, (void)a4;
  HAL_LOG(pMac, 1, "dump_hal_enable_link_layer_feature_log");
  pMac->hal.dump.llStatsLogging = a1 != 0;
  return reply;
}

// --- SAP ------------------------------------------------------------------------------------------

HAL_DUMP_HANDLER(dump_listenMode) {
  (void)a2, (void)a3, (void)a4;
  pMac->hal.dump.listenEdet = a1;
  halConfigListenMode(pMac);
  HAL_LOG(pMac, 1, "Listen mode configuration <EDET threshold> = %d\n", a1);
  return reply;
}
HAL_DUMP_HANDLER(dump_hwQosNull) {
  (void)a3, (void)a4;
  halDump_ForSelectedBss(pMac, a2, [a1](uint32_t b) {
    uint8_t& f = hal_table::g_bss[b].fwDbgFlags;
    f = (a1 & 1) ? (f | HAL_BSS_FW_HW_QOS_NULL) : (f & ~HAL_BSS_FW_HW_QOS_NULL);
  });
  HAL_LOG(pMac, 1, "ap Enable/Disable HW Qos Null Feature at FW <1/0 = %d\n", a1);
  return reply;
}
HAL_DUMP_HANDLER(dump_wapiRxSens) {
  (void)a1, (void)a2, (void)a3, (void)a4;
  HAL_LOG(pMac, 1, "dump_hal_wapi_rxsensitivity_test\n");
  Common_WapiRxSensitivityTest();
  return reply;
}

// --- 802.11ac -------------------------------------------------------------------------------------

HAL_DUMP_HANDLER(dump_staTableDbg) {
  (void)a1, (void)a2, (void)a3, (void)a4;
  halTableDbg_dumpStaTable(pMac);
  return reply;
}
HAL_DUMP_HANDLER(dump_tpePer) {
  (void)a2, (void)a3, (void)a4;
  if (!sta_ok(pMac, a1) || a1 >= HAL_TPE_STA_SLOTS) return reply;
  uint8_t stats[0x280] = {};
  if (halTpeGeometry.further > sizeof stats) return reply;
  if (hal_TpeGetStaRaStats(pMac, static_cast<uint8_t>(a1), stats) == 0)
    hal_TpeDumpPER(pMac, static_cast<uint8_t>(a1), stats);
  return reply;
}
HAL_DUMP_HANDLER(dump_resetTpeStats) {
  (void)a2, (void)a3, (void)a4;
  if (!sta_ok(pMac, a1) || a1 >= HAL_TPE_STA_SLOTS) return reply;
  uint8_t stats[0x280] = {};
  if (halTpeGeometry.further > sizeof stats) return reply;
  hal_TpeSetStaRaStats(pMac, static_cast<uint8_t>(a1), stats);
  if (hal_TpeGetStaRaStats(pMac, static_cast<uint8_t>(a1), stats) == 0)
    hal_TpeDumpPER(pMac, static_cast<uint8_t>(a1), stats);
  return reply;
}
HAL_DUMP_HANDLER(dump_llUnitTest) {
  (void)a2, (void)a3, (void)a4;
  HAL_LOG(pMac, 1, "dump_hal_link_layer_feature_unit_test ");
  linklayerfeature_DoUnitTest(a1, pMac);
  return reply;
}

// --- MCC ------------------------------------------------------------------------------------------

HAL_DUMP_HANDLER(dump_mccFeature) {
  (void)a3, (void)a4;
  halLog(pMac, 1, "%s: feature %u en %u", __func__, a1, a2);
  if (mcc_FeatureEnable) mcc_FeatureEnable(a1 & 0xff, a2 & 0xff);
  return reply;
}
HAL_DUMP_HANDLER(dump_mccStats) {
  (void)a1, (void)a2, (void)a3, (void)a4, (void)pMac;
  if (mcc_DumpStatus) mcc_DumpStatus();
  return reply;
}
HAL_DUMP_HANDLER(dump_mccUnitTest) {
  (void)a1, (void)a2, (void)a3, (void)a4, (void)pMac;
  if (mcc_DebugUnitTest) mcc_DebugUnitTest();
  return reply;
}
HAL_DUMP_HANDLER(dump_mccMemTrace) {
  (void)a3, (void)a4;
  if (a1 == 1 && a2 == 0) {
    HAL_LOG(pMac, 1, "dump_hal_mcc_mem_trace <trigger> <case> <item>. invalid case %d\n", a2);
    return reply;
  }
  if (mcc_DebugMemTrace) mcc_DebugMemTrace();
  return reply;
}
HAL_DUMP_HANDLER(dump_mccTsfSync) {
  (void)a3, (void)a4, (void)pMac;
  const auto bss = static_cast<uint8_t>(a2);
  if (a1 == 0 && mcc_DumpBeaconStatus) mcc_DumpBeaconStatus();
  if (a1 >= 1 && a1 <= 3 && bss >= HAL_NUM_BSSID) {
    HAL_LOG(pMac, 1, "BSS %d invalid", a2);
    return reply;
  }
  if (a1 == 1 && mcc_ResetTsfTickDiff) mcc_ResetTsfTickDiff(bss);
  if (a1 == 2 && mcc_ResetNumMissBcn) mcc_ResetNumMissBcn(bss);
  if (a1 == 3 && mcc_DumpTriggerSynchBeacon) mcc_DumpTriggerSynchBeacon(bss);
  return reply;
}
HAL_DUMP_HANDLER(dump_mccSchedType) {
  (void)a3, (void)a4;
  HAL_LOG(pMac, 1, "dump_hal_mcc_enable_schedtype <Eventbased> <DwellTimebased>. arg1 %d arg2 %d \n", a1, a2);
  if (mcc_EnableEventScheduler) mcc_EnableEventScheduler(a1);
  if (mcc_EnableDwellTimeScheduler) mcc_EnableDwellTimeScheduler(a2);
  return reply;
}
HAL_DUMP_HANDLER(dump_mccDwellTime) {
  (void)a3, (void)a4;
  if (a1 >= 3 || a2 == 0) {
    HAL_LOG(pMac, 1, "dump_hal_mcc_set_max_channel_dwell_time <slot> <value>. invalid arg1 %d (>2) arg2 %d \n", a1, a2);
    return reply;
  }
  if (!mcc_SetMaxChannelDwellTime) return reply;
  if (a1 == 2) {
    mcc_SetMaxChannelDwellTime(0, a2);
    mcc_SetMaxChannelDwellTime(1, a2);
  } else {
    mcc_SetMaxChannelDwellTime(static_cast<uint8_t>(a1), a2);
  }
  return reply;
}
HAL_DUMP_HANDLER(dump_mccCredential) {
  (void)a3, (void)a4;
  const uint8_t slot = mcc_GetValidSlotIdxFromStaIdx ? mcc_GetValidSlotIdxFromStaIdx(static_cast<uint8_t>(a1)) : 2;
  if (slot >= 2) {
    HAL_LOG(pMac, 1, "arg1: %d Invalid slotIdx : %d \n", a1, slot);
    return reply;
  }
  if (mcc_SetCredentialPair) mcc_SetCredentialPair(slot, static_cast<uint8_t>(a2 > 255 ? 255 : a2));
  return reply;
}
HAL_DUMP_HANDLER(dump_mccConfig) {
  (void)a4;
  const uint8_t slot = mcc_GetValidSlotIdxFromStaIdx ? mcc_GetValidSlotIdxFromStaIdx(static_cast<uint8_t>(a1)) : 2;
  if (slot >= 2) {
    HAL_LOG(pMac, 1, "arg1: %d Invalid slotIdx : %d \n", a1, slot);
    return reply;
  }
  if (mcc_SetConfigParams) mcc_SetConfigParams(slot, a2, a3);
  return reply;
}
HAL_DUMP_HANDLER(dump_mccPmConfig) {
  (void)a1, (void)a2, (void)a3, (void)a4, (void)pMac;
  if (mcc_PolicyMakerDumpConfig) mcc_PolicyMakerDumpConfig();
  return reply;
}
HAL_DUMP_HANDLER(dump_mccPmStats) {
  (void)a1, (void)a2, (void)a3, (void)a4, (void)pMac;
  if (mcc_PolicyMakerDumpStats) mcc_PolicyMakerDumpStats();
  if (mcc_PolicyMakerDumpClassBStats) mcc_PolicyMakerDumpClassBStats();
  return reply;
}
HAL_DUMP_HANDLER(dump_mccPmInject) {
  (void)a3, (void)a4, (void)pMac;
  if (mcc_PolicyMakerInjectChannelSwitch) mcc_PolicyMakerInjectChannelSwitch(static_cast<uint8_t>(a1), a2);
  return reply;
}
HAL_DUMP_HANDLER(dump_mccPmModify) {
  (void)a3, (void)a4, (void)pMac;
  if (mcc_PolicyMakerSetConfig) mcc_PolicyMakerSetConfig(a1, a2);
  return reply;
}

// --- Low power, keys, beamforming, offload --------------------------------------------------------

HAL_DUMP_HANDLER(dump_lpwrTransition) {
  (void)a2, (void)a3, (void)a4;
  pMac->hal.dump.lpwrTransition = a1 != 0;
  HAL_LOG(pMac, 1, "LPWR(uBSP) Image Transition %s\n", a1 ? "Enabled" : "Disabled");
  return reply;
}
// The MIC-failure test writes an all-zero MIC key: no key material is read or logged.
HAL_DUMP_HANDLER(dump_micFailure) {
  (void)a2, (void)a3, (void)a4;
  halLog(pMac, 1, "** DPU enable reg ** [0x%x]", WLAN_Util_RegRead(0xfb081800));
  halLog(pMac, 1, "** Combined enable reg **[0x%x]", WLAN_Util_RegRead(HAL_COMBINED_INT_ENABLE));
  halLog(pMac, 1, "dump_hal_generate_mic_failure !!!!!!!!!!!!!! ");
  halLog(pMac, 1, "dump_hal_generate_mic_failure !!!!!!!!!!!!!! ");
  uint8_t dpu = 0;
  if (!hal_table::sta_in_table(pMac, a1) || halTable_GetStaDpuIdx(pMac, static_cast<uint8_t>(a1), &dpu) != 0) {
    HAL_LOG(pMac, 1, "Unable to get station DPU index");
    return reply;
  }
  static const uint8_t kZeroKey[16] = {};
  if (halDpu_SetMicKeyDescriptor(pMac, dpu, kZeroKey, 0) != 0) HAL_LOG(pMac, 1, "Invalidated STA [%d] DUP key", a1);
  return reply;
}
HAL_DUMP_HANDLER(dump_txBf) {
  (void)a2, (void)a3, (void)a4;
  if (a1 <= 1) halTpe_EnableOrDisableBeamForming(pMac, a1);
  return reply;
}
HAL_DUMP_HANDLER(dump_ubspLog) {
  (void)a1, (void)a2, (void)a3, (void)a4;
  HAL_LOG(pMac, 1, " PRINT uBSP WLAN LOG \n");
  if (CmemLpr_PrintWlanLog) CmemLpr_PrintWlanLog();
  return reply;
}
HAL_DUMP_HANDLER(dump_dynOffload) {
  (void)a2, (void)a3, (void)a4;
  HAL_LOG(pMac, 1, " Dynamic Offload =%s \n", a1 ? "Enabled" : "Disabled");
  if (Common_SetDynOffloadDisable) Common_SetDynOffloadDisable(a1);
  return reply;
}
HAL_DUMP_HANDLER(dump_vhtcbAddr3) {
  (void)a4;
  halRxp_EnableVhtcbAddr3workaround(pMac, a1, a2, a3);
  return reply;
}
HAL_DUMP_HANDLER(dump_dynOffloadParams) {
  (void)a4, (void)pMac;
  if (Common_SetDynOffloadParams) Common_SetDynOffloadParams(a1, a2, a3);
  return reply;
}

// --- Power manager test votes ---------------------------------------------------------------------

HAL_DUMP_HANDLER(dump_pmCore) {
  (void)a2, (void)a3, (void)a4, (void)pMac;
  pm_vote_power_mode(0x31000000, a1);
  return reply;
}
HAL_DUMP_HANDLER(dump_pmPa) {
  (void)a2, (void)a3, (void)a4, (void)pMac;
  pm_vote_power_mode(0x32000000, a1);
  return reply;
}
HAL_DUMP_HANDLER(dump_pmOverride) {
  (void)a1, (void)a2, (void)a3, (void)a4, (void)pMac;
  pm_vote_power_mode(0x10000d33, 0xffff);
  return reply;
}

// --- Tertiary rate, transmit timeout, memory/IRQ log ----------------------------------------------

// The tertiary rate of every 20 MHz slot of peer a2 at the lowest rate of its BSS (1 Mb/s
// on an 11b BSS); a1 = 0 gives the station its default rates back.
HAL_DUMP_HANDLER(dump_fixTertiaryRate) {
  (void)a3, (void)a4;
  if (a2 >= HAL_NUM_STA) {
    halLog(pMac, 1, "STA id is lees than max id");
    return reply;
  }
  if (!hal_table::sta_valid(pMac, a2)) return reply;
  const auto sta = static_cast<uint8_t>(a2);
  halMacRaDumpStaRateInfo(pMac, a2);
  if (a1 != 0) {
    uint8_t* g = halTpe_GetStaDescRateInfo(pMac, sta, HAL_TPE_RATE_20MHZ);
    if (g) {
      st32(g + 8, ra_BuildRateWord(sta, HAL_TPE_RATE_20MHZ, 0, 2));
      halTpe_SetStaDescRateInfo(pMac, sta, HAL_TPE_RATE_20MHZ, g);
    }
  } else {
    ra_ApplyRate(sta, hal_table::g_sta[a2].ra.currentRate);
  }
  halMacRaDumpStaRateInfo(pMac, a2);
  return reply;
}

namespace {

// The transmit-timeout history: 50 records of 128 bytes {time, 0xfb0801d0, BTQM control
// 2's 11 bits, time since the link manager's stamp, the two available-BD counts, the
// flushed station (0xff: the flush failed) and its queued frames}.
struct tTxTimeoutRecord {
  uint64_t time;
  uint32_t reg1d0, btqmCtrl2, sinceStampUs;
  uint32_t availDdr, availCmem;
  uint8_t station;
  uint32_t frames;
  uint8_t pad[128 - 40];
};
static_assert(sizeof(tTxTimeoutRecord) == 128, "transmit-timeout records are 128 bytes");
tTxTimeoutRecord gTxTimeoutHistory[50];
uint32_t gTxTimeoutIndex;

void wait_unit_idle(uint32_t address, uint32_t busy_bits, const char* text) {
  auto idle = [&]() { return (WLAN_Util_RegRead(address) & busy_bits) == 0; };
  if (!halBmu_Poll(20, 500, idle)) WLAN_Log(kLogSource, __LINE__, WLAN_MODULE_HAL, 2, "%s", text);
}

}  // namespace

HAL_DUMP_HANDLER(dump_txTimeout) {
  (void)a1, (void)a2, (void)a3, (void)a4;
  halLog(pMac, 1, "hal_transmit_timeout_handler called");
  ++pMac->hal.dump.txTimeouts;
  tTxTimeoutRecord& r = gTxTimeoutHistory[gTxTimeoutIndex];
  gTxTimeoutIndex = gTxTimeoutIndex >= 49 ? 0 : gTxTimeoutIndex + 1;
  r = tTxTimeoutRecord{};
  const uint64_t now = halSysTimerGetTicks() / 19;  // 19.2 MHz ticks to (about) us
  r.time = now;
  r.reg1d0 = WLAN_Util_RegRead(0xfb0801d0);
  r.btqmCtrl2 = WLAN_Util_RegRead(HAL_BTQM_CONTROL2) & 0x7ff;
  const uint64_t stamp = &Common_TimeStamp ? Common_TimeStamp : 0;
  const uint64_t since = now > stamp ? now - stamp : 0;
  r.sinceStampUs = static_cast<uint32_t>(since);
  if (r.btqmCtrl2 == 0 && since > 500000) {
    halLog(pMac, 1, "Global BTQM is disabled 0x%x timediff 0x%x", r.btqmCtrl2, r.sinceStampUs);
    return reply;
  }
  halSyncEnter();
  r.availDdr = WLAN_Util_RegRead(HAL_BMU_AVAIL_DDR);
  r.availCmem = WLAN_Util_RegRead(HAL_BMU_AVAIL_CMEM);
  WLAN_Util_RegSetBits(HAL_BMU_DISABLE_WQ_DA, 1u << 25);
  const uint32_t savedMask = halMTU_GetBkoffMaskBits(pMac);
  halMTU_SetBkoffMaskBits(pMac, 255);
  WLAN_Util_RegClearBits(HAL_BTQM_CONTROL1, 1u << 2 | 1u << 3);
  WLAN_Util_BusyWait(10);
  wait_unit_idle(HAL_MCU_WMAC_STATUS, 1u << 6, "TPE not idle even after 10msec");
  wait_unit_idle(HAL_BTQM_STATUS, 1u << 1 | 1u << 3, "BMU BTQM not idle even after 10ms");
  uint32_t best = 0, bestSta = 0;
  for (uint32_t s = 0; s < 16 && s < HAL_BMU_BTQM_STATIONS; ++s) {
    if (!hal_table::sta_valid(pMac, s)) continue;
    uint32_t sum = 0;
    for (uint32_t q = 0; q < HAL_BMU_BTQM_QUEUES; ++q) {
      uint32_t n = 0, head = 0, tail = 0;
      if (halBmu_ReadBtqmQFrmInfo(pMac, s, q, &n, &head, &tail) == 0) sum += n;
    }
    if (sum > best) best = sum, bestSta = s;
  }
  halLog(pMac, 1, "No of frames = %x station id = %x", best, bestSta);
  if (best != 0) {
    r.time = halSysTimerGetTicks() / 19;
    r.frames = best;
    r.station = halBmu_FlushBtqmFrames(pMac, bestSta) == 0 ? static_cast<uint8_t>(bestSta) : 0xff;
  }
  WLAN_Util_RegClearBits(HAL_BMU_DISABLE_WQ_DA, 1u << 25);
  WLAN_Util_RegSetBits(HAL_BTQM_CONTROL1, 1u << 2 | 1u << 3);
  halMTU_ClearBkoffMaskBits(pMac, 255 & ~savedMask);
  halSyncLeave();
  return reply;
}

// The firmware's memory/IRQ log (256 records of 24 bytes), one line each.
HAL_DUMP_HANDLER(dump_memIrqLog) {
  (void)a1, (void)a2, (void)a3, (void)a4;
  for (uint32_t i = 0; i < HAL_MEM_IRQ_LOG_RECORDS; ++i) {
    const tHalMemIrqLogRecord& e = gHalMemIrqLog[i];
    HAL_LOG(pMac, 2, "[%3d] kind %d 0x%08x 0x%08x at 0x%08x%08x", i, e.kind, e.word0, e.word1,
            static_cast<uint32_t>(e.time >> 32), static_cast<uint32_t>(e.time));
  }
  return reply;
}
