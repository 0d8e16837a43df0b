// Printers of the HAL's tables and hardware state: the station and BSS tables, the
// station descriptors, the BMU's work queues and reservations, the MTU timing, the
// RXP search table, the PHY registers, the power-save configuration and the NV image.
#include "hal_dump_print.h"

#include <cstring>
#include <initializer_list>

#include "chip_io.h"
#include "hal_adu.h"
#include "hal_bmu.h"
#include "hal_context.h"
#include "hal_internal.h"
#include "hal_mem_map.h"
#include "hal_mtu.h"
#include "hal_ps.h"
#include "hal_rxp.h"
#include "hal_slm_if.h"
#include "hal_dpu.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "hal_tpe.h"
#include "wlan_log.h"
#include "wlan_pal.h"
#include "wlan_util_io.h"

namespace {

constexpr const char* kLogSource = "halLogDump";

using hal_bytes::ld16;
using hal_bytes::ld32;

const char* global_link_state_name(uint32_t s) {
  switch (s) {
    case 1: return "AP Mode";
    case 2: return "IBSS Mode";
    case 3: return "Infra Station Mode";
    case 4: return "BTAMP Station Mode";
    case 5: return "BTAMP AP Mode";
    case 6: return "Multi-BSS in Existance";
    default: return "UNKNOWN";
  }
}

const char* bss_link_state_name(uint32_t s) {
  static const char* const kNames[] = {"Idle state",
                                       "Pre-Assoc State",
                                       "Post-Assoc State",
                                       "AP State",
                                       "IBSS STATE",
                                       "BTAMP_PREASSOC_STATE ",
                                       "BTAMP_POSTASSOC_STATE ",
                                       "BTAMP_AP_STATE ",
                                       "BTAMP STA STATE"};
  return s < sizeof kNames / sizeof kNames[0] ? kNames[s] : "UNKNOWN";
}

const char* rxp_mode_name(uint32_t m) {
  switch (m) {
    case 0: return "Idle Mode";
    case 1: return "SCAN_MODE Mode";
    case 2: return "PRE_ASSOC_MODE Mode";
    case 4: return "POST_ASSOC_MODE Mode";
    case 8: return "AP_MODE Mode";
    case 64: return "POWER_SAVE_MODE Mode";
    case 128: return "IBSS_MODE Mode";
    case 256: return "BTAMP_PREASSOC Mode";
    case 512: return "BTAMP_POSTASSOC Mode";
    case 1024: return "BTAMP_AP Mode";
    case 2048: return "BTAMP_STA Mode";
    default: return "UNKNOWN";
  }
}

uint32_t reg(uint32_t address) { return WLAN_Util_RegRead(address); }

}  // namespace

const char* halLog_wqRoleName(uint32_t wq) {
  switch (wq) {
    case 0: return "IDLE BD";
    case 1: return "IDLE PDU";
    case 2: case 16: case 24: return "MCPU RX";
    case 3: return "DPU RX";
    case 4: case 5: case 6: case 7: case 8: case 9: case 10: return "DPU TX";
    case 11: case 12: case 13: case 14: return "DXE RX";
    case 17: return "DPU ERR";
    case 18: case 19: case 20: case 22: case 23: return "MCPU TX";
    default: return "INVALID";
  }
}

// --- RXP search table -----------------------------------------------------------------

void halLog_printRxpTableEntry(tHalMacContext* pMac, uint32_t first, uint32_t last) {
  for (uint32_t i = first; i <= last && i < 256; ++i) {
    WLAN_Util_RegWrite(HAL_RXP_SEARCH_CMD, i);  // selects the entry
    const uint32_t d0 = reg(HAL_RXP_SEARCH_DATA0), d1 = reg(HAL_RXP_SEARCH_DATA1), d2 = reg(HAL_RXP_SEARCH_DATA2);
    HAL_LOG(pMac, 1, "\t Data0 = %08x, Data1 = %08x, Data2 = %08x\n", d0, d1, d2);
    HAL_LOG(pMac, 1, "\t\t[%d]: macAddr={%x %x %x %x %x %x}, staid=%d\n", i, d0 & 0xff, d0 >> 8 & 0xff,
            d0 >> 16 & 0xff, d0 >> 24, d1 & 0xff, d1 >> 8 & 0xff, d1 >> 16 & 0xff);
    HAL_LOG(pMac, 1,
            "\t\tdropBit=%d, ftBit=%d, rmfBit=%d, valid=%d, dpuIdx=%d, dpuRfOrBcMcIdx=%d, dpuTag=%d, keyIdExtract=%d, "
            "dpuNE=%d, dpuMgmtBcMcIdx=%d\n",
            d1 >> 24 & 1, d1 >> 25 & 1, d1 >> 26 & 1, d1 >> 27 & 1, d2 & 0xff, d2 >> 8 & 0xff, d2 >> 16 & 7,
            d2 >> 19 & 1, d2 >> 20 & 1, d2 >> 21 & 0xff);
    HAL_LOG(pMac, 1, "\t");
  }
}

void halLog_printRxpBinarySearchTable(tHalMacContext* pMac) {
  HAL_LOG(pMac, 1, "==========================\n");
  HAL_LOG(pMac, 1, "  RXP BINARY SEARCH TABLE \n");
  HAL_LOG(pMac, 1, "==========================\n");
  for (uint32_t l = 0; l < 3; ++l) {
    const uint32_t p = reg(HAL_RXP_SEARCH_BOUNDS + 4 * l);
    HAL_LOG(pMac, 1, "ADDR%d POINTER = 0x%x\n", l + 1, p);
    if (!(p & 1u << 16)) continue;
    const uint32_t low = p & 0x3f, high = p >> 8 & 0x3f;
    HAL_LOG(pMac, 1, "ADDR%d POINTER: lowPtr=0x%x,  highPtr=0x%x\n", l + 1, low, high);
    halLog_printRxpTableEntry(pMac, low, high);
  }
}

// --- MTU ------------------------------------------------------------------------------

void halLog_printMtu(tHalMacContext* pMac) {
  halLog(pMac, 1, "**** MTU REGISTER VALUES **** \n");
  const uint32_t d0 = reg(HAL_MTU_DIFS_0TO3), d1 = reg(HAL_MTU_DIFS_4TO7);
  HAL_LOG(pMac, 1, "DIFS:  %4d  %4d  %4d  %4d  %4d  %4d  %4d  %4d \n", d0 & 0xff, d0 >> 8 & 0xff, d0 >> 16 & 0xff,
          d0 >> 24, d1 & 0xff, d1 >> 8 & 0xff, d1 >> 16 & 0xff, d1 >> 24);
  uint32_t cw[8];
  for (uint32_t i = 0; i < 8; ++i) cw[i] = reg(HAL_MTU_BKOFF_WORD + 4 * i);
  HAL_LOG(pMac, 1, "cwMin: %4d  %4d  %4d  %4d  %4d  %4d  %4d  %4d \n", cw[0] & 0xffff, cw[1] & 0xffff, cw[2] & 0xffff,
          cw[3] & 0xffff, cw[4] & 0xffff, cw[5] & 0xffff, cw[6] & 0xffff, cw[7] & 0xffff);
  HAL_LOG(pMac, 1, "cwMax: %4d  %4d  %4d  %4d  %4d  %4d  %4d  %4d \n", cw[0] >> 16, cw[1] >> 16, cw[2] >> 16,
          cw[3] >> 16, cw[4] >> 16, cw[5] >> 16, cw[6] >> 16, cw[7] >> 16);
  const uint32_t t = reg(HAL_MTU_CFG_1410);
  HAL_LOG(pMac, 1, "EIFS: %d,   PIFS: %d,   SLOT: %d   \n", t >> 16, t >> 8 & 0xff, t & 0xff);
  HAL_LOG(pMac, 1, "SIFS: %d\n", reg(HAL_MTU_SIFS));
}

// --- Station table ----------------------------------------------------------------------

void halLog_printStaTable(tHalMacContext* pMac) {
  const uint32_t n = pMac->hal.staTableSize < HAL_NUM_STA ? pMac->hal.staTableSize : HAL_NUM_STA;
  HAL_LOG(pMac, 1, "\n ------------------------------ \n");
  HAL_LOG(pMac, 1, "   STATION TABLE (%d entries)     ", n);
  HAL_LOG(pMac, 1, "\n ------------------------------ \n");
  for (uint32_t i = 0; i < n; ++i) {
    const tHalStaEntry& s = hal_table::g_sta[i];
    if (!(s.flags & 1)) {
      HAL_LOG(pMac, 1, "STA #%2d is invalid", i);
      continue;
    }
    HAL_LOG(pMac, 1, "STA #%2d: %02x:%02x:%02x:%02x:%02x:%02x type %d bssIdx %d staIdx %d assocId %d\n", i, s.mac[0],
            s.mac[1], s.mac[2], s.mac[3], s.mac[4], s.mac[5], s.staType, s.bssIdx, s.staIdx, s.assocId);
    HAL_LOG(pMac, 1, "\tIFACE PERSONA: %d\n", s.iface);
    HAL_LOG(pMac, 1, "\tBSSID: %02x:%02x:%02x:%02x:%02x:%02x\n", s.bssid[0], s.bssid[1], s.bssid[2], s.bssid[3],
            s.bssid[4], s.bssid[5]);
    HAL_LOG(pMac, 1, "\tSTA sig: %d, DPU sig: %d\n", s.signature >> 4 & 3, s.signature & 0xf);
    HAL_LOG(pMac, 1, "\tRate mode: %d, fixed rate %d, op rate mode %d, current rate %d\n", s.ra.rateAdaptMode,
            s.ra.fixedRate, s.ra.opRateMode, s.ra.currentRate);
    HAL_LOG(pMac, 1, "\tQoS: %d trigEnbQidMask %d delEnbQidMask maxSPLen %d\n", s.flags >> 4 & 1, 0, 0);
    HAL_LOG(pMac, 1, "\t   per TID BA sessionId:  %d,%d,%d,%d - %d,%d,%d,%d", s.baSession[0], s.baSession[1],
            s.baSession[2], s.baSession[3], s.baSession[4], s.baSession[5], s.baSession[6], s.baSession[7]);
    uint32_t baMask = 0;
    for (uint32_t t = 0; t < 8; ++t)
      if (s.baSession[t] != 0xffff) baMask |= 1u << t;
    HAL_LOG(pMac, 1, "\t   BA TID bitmap: 0x%x\n", baMask);
    HAL_LOG(pMac, 1, "\t 11n HT Capable %c\n", (s.flags & 4) ? 'Y' : 'N');
    HAL_LOG(pMac, 1, "\t    MAX AMPDU Density %d\n", s.htExtFlags & 7);
  }
}

void halLog_getStaSignature(tHalMacContext* pMac, uint32_t staIdx) {
  if (!hal_table::sta_in_table(pMac, staIdx)) {
    HAL_LOG(pMac, 1, "STA %d invalid", staIdx);
    return;
  }
  const tHalStaEntry& s = hal_table::g_sta[staIdx];
  uint8_t sig = 0, bsig = 0, msig = 0;
  halDpu_GetSignature(pMac, s.dpuIdx, &sig);
  halDpu_GetSignature(pMac, s.bcastDpuIdx, &bsig);
  halDpu_GetSignature(pMac, s.bcastMgmtDpuIdx, &msig);
  HAL_LOG(pMac, 1, "STA %d: dpuIdx %d sig %d, bcastDpuIdx %d sig %d, bcastMgmtDpuIdx %d sig %d, STA sig %d", staIdx,
          s.dpuIdx, sig, s.bcastDpuIdx, bsig, s.bcastMgmtDpuIdx, msig, s.signature >> 4 & 3);
}

// --- BMU --------------------------------------------------------------------------------

void halLog_dumpBmuWqHead(tHalMacContext* pMac) {
  HAL_LOG(pMac, 1, "********* BMU WQ HEAD *********** \n");
  for (uint32_t q = 0; q <= 26; ++q) {
    uint32_t head = 0;
    bmuCommand_read_wq_head(pMac, q, &head);
    HAL_LOG(pMac, 1, "WQ %d: 0x%x (%d) \n", q, head, head);
  }
}

void halLog_dumpBmuWqInfo(tHalMacContext* pMac) {
  uint32_t n0 = 0, n1 = 0;
  bmuCommand_read_wq_nr(pMac, 0, &n0);
  bmuCommand_read_wq_nr(pMac, 1, &n1);
  const uint32_t en = reg(HAL_BMU_WQ_ENABLE), en2 = reg(HAL_BMU_WQ_ENABLE + 4);
  HAL_LOG(pMac, 1, "------------------------------------------------------------\n");
  HAL_LOG(pMac, 1, "BMU control 0x%x, error status 0x%x, error enable 0x%x, error address 0x%x, error data 0x%x\n",
          reg(HAL_BMU_CONTROL), reg(HAL_BMU_ERR_STATUS), reg(HAL_BMU_ERR_ENABLE), reg(HAL_BMU_ERR_ADDR),
          reg(HAL_BMU_ERR_WDATA));
  HAL_LOG(pMac, 1, "BDs in WQ0 %d, PDUs in WQ1 %d, BD/PDU count 0x%x\n", n0, n1, reg(HAL_BMU_AVAIL_DDR));
  HAL_LOG(pMac, 1, "------------------------------------------------------------\n");
  HAL_LOG(pMac, 1, "| WQ | role     | head | tail | count | enable | 0x70 |\n");
  HAL_LOG(pMac, 1, "------------------------------------------------------------\n");
  for (uint32_t q = 0; q < HAL_BMU_NUM_WQS; ++q) {
    uint32_t head = 0, tail = 0, n = 0;
    bmuCommand_read_wq_head(pMac, q, &head);
    bmuCommand_read_wq_tail(pMac, q, &tail);
    bmuCommand_read_wq_nr(pMac, q, &n);
    HAL_LOG(pMac, 1, "| %2d | %-8s | %4d | %4d | %5d | %6d | %4d |\n", q, halLog_wqRoleName(q), head, tail, n,
            en >> q & 1, en2 >> q & 1);
  }
  HAL_LOG(pMac, 1, "------------------------------------------------------------\n");
  HAL_LOG(pMac, 1, "| module | reserved BD | reserved PDU | current use |\n");
  HAL_LOG(pMac, 1, "------------------------------------------------------------\n");
  for (uint32_t m = 0; m < HAL_BMU_MODULES; ++m) {
    const uint32_t rsv = reg(HAL_BMU_MODULE_RSV + 4 * m);
    HAL_LOG(pMac, 1, "| %6d | %11d | %12d | 0x%08x |\n", m, rsv & 0x7ff, rsv >> 16, reg(0xfb080040 + 4 * m));
  }
  HAL_LOG(pMac, 1, "------------------------------------------------------------\n");
}

// --- HAL context sizes --------------------------------------------------------------------

void dump_pMac_Size(tHalMacContext* pMac) {
  HAL_LOG(pMac, 1, "******** pMac Size Breakup ******** \n");
  HAL_LOG(pMac, 1, "pMac = %d\n", static_cast<uint32_t>(sizeof *pMac));
  HAL_LOG(pMac, 1, "pMac->hal = %d\n", static_cast<uint32_t>(sizeof pMac->hal));
  HAL_LOG(pMac, 1, "pMac->cfg = %d\n", static_cast<uint32_t>(sizeof pMac->halCfg));
  HAL_LOG(pMac, 1, "pMac->hPhy = %d\n", static_cast<uint32_t>(sizeof pMac->hphy));
  HAL_LOG(pMac, 1, "pMac->hal.halIntErrStats = %d\n", static_cast<uint32_t>(sizeof pMac->hal.bmuRecovery));
  HAL_LOG(pMac, 1, "pMac->hal.halMac = %d\n", static_cast<uint32_t>(sizeof pMac->hal.life));
  HAL_LOG(pMac, 1, "pMac->hal.halRaInfo = %d\n", static_cast<uint32_t>(sizeof pMac->hal.raGlobal));
  HAL_LOG(pMac, 1, "pMac->hal.memMap = %d\n", MEMMAP_LEN);
  HAL_LOG(pMac, 1, "pMac->hal.PsParam = %d\n", static_cast<uint32_t>(sizeof(tHalPsContext)));
  HAL_LOG(pMac, 1, "pMac->hal.scanParam = %d\n", static_cast<uint32_t>(sizeof pMac->hphy.chanReq));
  HAL_LOG(pMac, 1, "pMac->hal.FwParam->pFwConfig = %d\n", static_cast<uint32_t>(sizeof pMac->hal.fwParam));
  HAL_LOG(pMac, 1, "pMac->hal.halMac.tspecInfo = %d\n", static_cast<uint32_t>(sizeof pMac->hal.tspec));
  HAL_LOG(pMac, 1, "pMac->hal.halMac.macStats = %d\n", static_cast<uint32_t>(sizeof pMac->hal.bmu));
  HAL_LOG(pMac, 1, "pMac->hal.halMac.macStats.pPerStaStats = %d\n", static_cast<uint32_t>(sizeof(tHalRaInfo) * HAL_NUM_STA));
  HAL_LOG(pMac, 1, "pMac->hal.halMac.staTable = %d\n", static_cast<uint32_t>(sizeof hal_table::g_sta));
  HAL_LOG(pMac, 1, "pMac->hal.halMac.bssTable = %d\n", static_cast<uint32_t>(sizeof hal_table::g_bss));
  HAL_LOG(pMac, 1, "pMac->hal.halMac.rxpInfo = %d\n", static_cast<uint32_t>(sizeof pMac->hal.rxp));
  HAL_LOG(pMac, 1, "pMac->hal.halMac.dpuInfo = %d\n", static_cast<uint32_t>(sizeof pMac->hal.dpu));
  HAL_LOG(pMac, 1, "pMac->hal.halMac.dpuInfo.descTable = %d\n", halMemMap_Get(pMac, MEMMAP_DPU_DESC + 4));
  HAL_LOG(pMac, 1, "pMac->hal.halMac.dpuInfo.keyTable = %d\n", halMemMap_Get(pMac, MEMMAP_KEY_DESC + 4));
  HAL_LOG(pMac, 1, "pMac->hal.halMac.dpuInfo.micKeyEntry = %d\n", halMemMap_Get(pMac, MEMMAP_MIC_KEY + 4));
  HAL_LOG(pMac, 1, "pMac->hal.halMac.dpuInfo.rcEntry = %d\n", halMemMap_Get(pMac, MEMMAP_REPLAY + 4));
  HAL_LOG(pMac, 1, "HAL station table = %d\n", static_cast<uint32_t>(sizeof(tHalStaEntry)));
  HAL_LOG(pMac, 1, "HAL RA info = %d\n", static_cast<uint32_t>(sizeof(tHalRaInfo)));
  HAL_LOG(pMac, 1, "HAL cfgSta = %d\n", static_cast<uint32_t>(sizeof pMac->halCfg.bytes));
}

// --- Station descriptors ----------------------------------------------------------------

void dump_hal_show_descr(tHalMacContext* pMac) {
  const uint32_t n = pMac->hal.staTableSize < HAL_NUM_STA ? pMac->hal.staTableSize : HAL_NUM_STA;
  HAL_LOG(pMac, 1, "StaTable starts at address: 0X%X\n", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hal_table::g_sta)));
  HAL_LOG(pMac, 1, "############ STATION DESCRIPTORS for all %d stations ##################\n\n", n);
  for (uint32_t i = 0; i < n; ++i) {
    const tHalStaEntry& s = hal_table::g_sta[i];
    if (!(s.flags & 1)) {
      HAL_LOG(pMac, 1, "STAID %X NOT VALID\n", i);
      continue;
    }
    HAL_LOG(pMac, 1, "STA %d: mac %02x:%02x:%02x:%02x:%02x:%02x bss %02x:%02x:%02x:%02x:%02x:%02x assocId %d rmf %d\n", i,
            s.mac[0], s.mac[1], s.mac[2], s.mac[3], s.mac[4], s.mac[5], s.bssid[0], s.bssid[1], s.bssid[2],
            s.bssid[3], s.bssid[4], s.bssid[5], s.assocId, s.capability >> 2 & 1);
    HAL_LOG(pMac, 1, "\tbssIdx %d staIdx %d type %d ht %d gf %d dpuIdx %d bcastDpuIdx %d bcastMgmtDpuIdx %d sig %d\n",
            s.bssIdx, s.staIdx, s.staType, s.flags >> 2 & 1, s.htExtFlags >> 6 & 1, s.dpuIdx, s.bcastDpuIdx,
            s.bcastMgmtDpuIdx, s.signature);
    uint8_t desc[HAL_TPE_DESC_MAX] = {};
    const uint32_t bytes = halTpeGeometry.desc < sizeof desc ? halTpeGeometry.desc : static_cast<uint32_t>(sizeof desc);
    if (halTpe_ReadStaDesc(pMac, static_cast<uint8_t>(i), desc) == 0) {
      HAL_LOG(pMac, 1, "TPE STA DESCRIPTOR: STAID: 0X%X-----------------------------------------\n", i);
      HAL_LOG(pMac, 1, "\taddress 0x%x, %d bytes\n", halTpe_GetStaDescAddr(pMac, static_cast<uint8_t>(i)), bytes);
      static const char* const kGroups[] = {"20MHz", "40MHz", "80MHz", "BD"};
      for (uint32_t g = 0; g <= HAL_TPE_RATE_BD; ++g) {
        const uint8_t* r = halTpe_GetStaDescRateInfo(pMac, static_cast<uint8_t>(i), g);
        if (!r) continue;
        for (uint32_t k = 0; k < 3; ++k) {
          const HalTpeRateWord f = halTpe_RateWordFields(ld32(r + 4 * k));
          HAL_LOG(pMac, 1, "\t%s rate %d: prot %d density %d power %d antenna %d stbc %d rate %d lpe %d\n", kGroups[g],
                  k, f.protection, f.density, f.power, f.antennas, f.stbc, f.rate, f.lowPower);
        }
      }
      for (uint32_t o = 0; o + 16 <= bytes; o += 16)
        HAL_LOG(pMac, 1, "\t+%03x: %08x %08x %08x %08x\n", o, ld32(desc + o), ld32(desc + o + 4), ld32(desc + o + 8),
                ld32(desc + o + 12));
    }
    if (s.umaIdx < HAL_ADU_UMA_ENTRIES) {
      HAL_LOG(pMac, 1, "UMA DESCRIPTOR: STAID: 0X%X-------------------------------------------\n", i);
      HAL_LOG(pMac, 1, "\tumaIdx %d dpuSig %d valid %d dpuIdx %d sta %d\n", s.umaIdx, s.signature & 0xf, 1, s.dpuIdx,
              i);
    }
  }
}

// --- BSS table --------------------------------------------------------------------------

void dump_hal_bss_table(tHalMacContext* pMac) {
  HAL_LOG(pMac, 1, "Current global link state = %s\n", global_link_state_name(pMac->hal.systemRole));
  const uint32_t n = pMac->hal.bssTableSize < HAL_NUM_BSSID ? pMac->hal.bssTableSize : HAL_NUM_BSSID;
  for (uint32_t i = 0; i < n; ++i) {
    const tHalBssEntry& b = hal_table::g_bss[i];
    if (!(b.flags & 1)) {
      HAL_LOG(pMac, 1, "BSS[%x] is invalid\n", i);
      continue;
    }
    HAL_LOG(pMac, 1, "BSS[%x] link state = %s\n", i, bss_link_state_name(b.linkState));
    HAL_LOG(pMac, 1, "BSS[%x] rxp Mode = %s\n", i, rxp_mode_name(b.rxpMode));
    const char* role = b.ibss ? "IBSS" : (b.systemRole == 1 ? "Access Point" : "Station Mode");
    HAL_LOG(pMac, 1, "BSS[%x] role = %s\n", i, role);
    HAL_LOG(pMac, 1, "staIdForBss %u bssSelfStaIdx = %u, bcastStaIdx = %u", b.peerStaIdx, b.selfStaIdx, b.bcastStaIdx);
    HAL_LOG(pMac, 1, "dpuIdx %u dpuIdxBcastMgmt = %u", b.bcastDpuIdx, b.mgmtDpuIdx);
    HAL_LOG(pMac, 1, "%-4s (Idx%d - %02x:%02x:%02x:%02x:%02x:%02x) : BcnInt %d, DTIM %d\n", role, i, b.bssid[0],
            b.bssid[1], b.bssid[2], b.bssid[3], b.bssid[4], b.bssid[5], b.beaconInterval, b.dtimPeriod);
    HAL_LOG(pMac, 1, "\tSTAidx: %d, STA bmap: %x %x %x %x %x %x %x %x\n", b.selfStaIdx, b.members[0], b.members[1],
            b.members[2], b.members[3], b.members[4], b.members[5], b.members[6], b.members[7]);
    HAL_LOG(pMac, 1, "\tShortPreamble: %d, 11gCoexist:%d  11bCoexist:%d  \n", b.operFlags & 1, b.operFlags >> 1 & 1,
            b.operFlags >> 2 & 1);
    HAL_LOG(pMac, 1, "\tNonGfPresent: %d RIFS:%d HT20Coexist:%d \n", b.operFlags >> 3 & 1, b.operFlags >> 4 & 1,
            b.operFlags >> 5 & 1);
    HAL_LOG(pMac, 1, "\tEncType: %d [O/W40/W104/T/A] defaultKeyId %u\n", b.encType, b.keyIds[0]);
    HAL_LOG(pMac, 1, "halBssPersona %u bssRxpTsfMode %u spectrumMgtEnable %u obssProtEnabled %u", b.halBssPersona,
            b.tsfSlot, b.cfgByte & 1, b.operCounted);
  }
}

// --- PHY --------------------------------------------------------------------------------

void dump_hal_phy_regs(tHalMacContext* pMac) {
  // Baseband registers the PHY start programs: the AGC and receive front-end settings.
  static const uint32_t kBbRegs[18] = {0xfb018000, 0xfb018004, 0xfb018008, 0xfb01801c, 0xfb018020, 0xfb018024,
                                       0xfb018028, 0xfb01802c, 0xfb018030, 0xfb018034, 0xfb018038, 0xfb01803c,
                                       0xfb018040, 0xfb018044, 0xfb018048, 0xfb01804c, 0xfb018050, 0xfb018054};
  uint32_t v = 0;
  HAL_LOG(pMac, 1, "Dumping phy BB registers\n");
  for (uint32_t a : kBbRegs) {
    palReadRegister(a, &v);
    HAL_LOG(pMac, 1, "0x%x : 0x%x\n", a, v);
  }
  uint32_t w[8];
  HAL_LOG(pMac, 1, "Dumping txfir 20MHz OFDM filter coefficients\n");
  for (uint32_t i = 0; i < 4; ++i) palReadRegister(0xfb01800c + 4 * i, &w[i]);
  HAL_LOG(pMac, 1, "%x  %x  %x  %x\n", w[0], w[1], w[2], w[3]);
  HAL_LOG(pMac, 1, "Dumping tx IQ cal memory\n");
  for (uint32_t i = 0; i < 8; ++i) palReadRegister(0xfb018800 + 4 * i, &w[i]);
  HAL_LOG(pMac, 1, "%x  %x  %x  %x\n", w[0], w[1], w[2], w[3]);
  HAL_LOG(pMac, 1, "%x  %x  %x  %x\n", w[4], w[5], w[6], w[7]);
  HAL_LOG(pMac, 1, "Dumping rf config registers\n");
  for (uint32_t a : {0xfb010008u, 0xfb010034u}) {
    palReadRegister(a, &v);
    HAL_LOG(pMac, 1, "0x%x : 0x%x\n", a, v);
  }
}

// --- Power save -------------------------------------------------------------------------

void dump_hal_pwr_save_config(tHalMacContext* pMac) {
  const tHalPsContext* ps = halPS_GetContext(pMac);
  const uint32_t state = ps ? ps->psState & 0x7fff : 0;
  HAL_LOG(pMac, 2, "Dump power save configurationi. PS State %x \n", state);
  bool any = false;
  for (uint32_t i = 0; i < HAL_NUM_BSSID; ++i) {
    if (!hal_table::bss_valid(pMac, i)) continue;
    any = true;
    const uint8_t b = ps ? ps->bssPsState[i] : 0;
    HAL_LOG(pMac, 2, "BSS %d : BMPS %s PS State %x \n", i, (b & 0x24) ? "Enabled" : "Disabled", b);
  }
  if (!any) HAL_LOG(pMac, 2, "IMPS %s \n", (state & 2) ? "Enabled" : "Disabled");
}

// --- IBSS -------------------------------------------------------------------------------

void halIbssRelatedRegisterDump(tHalMacContext* pMac) {
  HAL_LOG(pMac, 1,
          "\nIBSS <<< MTU->TPE bcn req valids = %d\nIBSS <<< TXP PHY ABORTS        = %d\nIBSS <<< TXP NR FRAME XMIT Reg = "
          "%d\nIBSS <<< RXP DMA Send counter  = %d\nIBSS <<< RXP Frame Counter     = %d\nIBSS <<< RXP PHY Abort counter = "
          "%d\n",
          reg(0xfb0815b0), reg(0xfb081048), reg(0xfb08104c), reg(0xfb080a10), reg(0xfb080a14), reg(0xfb080a18));
  HAL_LOG(pMac, 1,
          "\nIBSS <<< MTU Beacon slot   = 0x%08X\nIBSS <<< MTU HMAC controls = 0x%08X\nIBSS <<< MTU TSF LO        = "
          "0x%08X\nIBSS <<< MTU TBTT LO       = 0x%08X\nIBSS <<< RXP BCN TSF TIM EX REG= 0x%08X\nIBSS <<< MTU VALID BSSID "
          "BITMAP = 0x%08X\n",
          reg(HAL_MTU_BEACON_TIMING), reg(HAL_MTU_CONTROL), reg(HAL_MTU_PAIR_A), reg(HAL_MTU_PAIR_B),
          reg(HAL_RXP_TIM_CTRL), reg(HAL_MTU_VALID_BSSID));
}

// --- NV image ---------------------------------------------------------------------------

void halLog_printNvField(tHalMacContext* pMac, uint32_t sub, uint32_t i0, uint32_t, uint32_t) {
  const uint8_t* nv = pMac->hphy.nvCache;
  constexpr uint32_t kMfgSnBytes = 40;
  switch (sub) {
    case 0: WLAN_LOG(WLAN_MODULE_HAL, 3, "productId %d\n", ld16(nv)); break;
    case 1: WLAN_LOG(WLAN_MODULE_HAL, 3, "productBands %d\n", nv[2]); break;
    case 2: WLAN_LOG(WLAN_MODULE_HAL, 3, "wlanNvRevId %d\n", nv[3]); break;
    case 3: WLAN_LOG(WLAN_MODULE_HAL, 3, "numOfTxChains %d\n", nv[4]); break;
    case 4: WLAN_LOG(WLAN_MODULE_HAL, 3, "numOfRxChains %d\n", nv[5]); break;
    case 5:
      WLAN_LOG(WLAN_MODULE_HAL, 3, "macAddr %02x:%02x:%02x:%02x:%02x:%02x", nv[6], nv[7], nv[8], nv[9], nv[10], nv[11]);
      break;
    case 6:
      if (i0 >= kMfgSnBytes) {
        WLAN_LOG(WLAN_MODULE_HAL, 3, "mfgSN index %d invalid", i0);
        break;
      }
      WLAN_LOG(WLAN_MODULE_HAL, 3, "mfgSN[%d] %02x\n", i0, nv[30 + i0]);
      break;
    case 7: WLAN_LOG(WLAN_MODULE_HAL, 3, "couplerType %d\n", nv[70]); break;
    case 8: WLAN_LOG(WLAN_MODULE_HAL, 3, "nvVersion %d\n", nv[71]); break;
    default: WLAN_LOG(WLAN_MODULE_HAL, 3, "NV sub-command %d invalid", sub); break;
  }
}
