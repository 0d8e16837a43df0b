// The PHY's side of a wake from power collapse: the power-control mode, the
// predistortion bypass, the TX gain and the calibration corrections the hardware
// lost; the chain-control registers saved around sleep and chain changes; and the
// RX calibration of the power-on sequence.
#include <cstring>

#include "hal_context.h"
#include "hal_phy.h"
#include "phy_callees.h"
#include "wlan_log.h"

namespace {
constexpr const char* kLogSource = "phyWakeup";
uint8_t g_restoring;
}  // namespace

void phyRestoreRegistersOnWakeup(tHalMacContext* pMac) {
  tPttPhyRecord& rec = pttPhyRecord;
  tPhyRfConfig& rf = phyRfConfig;
  g_restoring = 1;
  rec.wakeFlag = 1;
  rfGetChipVersion();
  rfGetFoundryBit();
  phyCal_SetBit14();
  phyCal_GetBand();
  if (rec.th_edet_val != 0 && pMac->hphy.regDomainIdx != 0) {
    agcWrite(RWLAN_AGC_RC68_REG, rec.th_edet_val);
    WLAN_LOG(WLAN_MODULE_HAL, 2, "%s th_edet_val=%d", "phyRestoreRegistersOnWakeup", rec.th_edet_val);
  }
  const uint32_t v = rfGetChipVersion(), c = halPhyCtx.clpcEnable, a = phyTxPwrOverride.active;
  if (v > 1 && c == 1 && a == 0) {
    if (rf.isSCPC == 1) {
      pttSetTpcMode(1);
      phyRegWrite(0xfb01847c, 0x1d);
      phyRegWrite(0xfb018484, 0x1d);
      const uint32_t bypass = v == 13 && rf.rfDovaULTvariant ? 0xf : 0x1d;
      phyRegWrite(0xfb01847c, bypass);
      phyRegWrite(0xfb018484, bypass);
    } else {
      pttSetTpcMode(halPhy_GetClpcMode());
      phyHdetFrontEndRestore();
    }
    if ((phyRegRead(0xfb018000) & (1u << 3)) == 0) phyPowerTableRestore();
    updateHdetValueFromCacheToHw();
  } else if (c == 0 || a == 1) {
    pttSetTpcMode(0);
    if (a == 1) phyCal_SetTxGain(0, phyTxPwrOverride.power);
    else phyCal_SetTxGain(7, 0);
    rf.isSCPC = 0;
  }
  phyCal_RfBiasTrim();
  if ((rec.wakeCount & 0x3ff) == 0) {
    if (rf.scpcEnhancementEnable == 1 || rf.clpcTempCmpEnableNV == 1) {
      phyTempCompDispatch(1);
    } else {
      tempCmpSwCountInterval = 1024;
      SCPCTempCompensation();
    }
  }
  ++rec.wakeCount;
  phySelectTxFirFilters(0, 0, phyGetHwBandwidth());
  phyTxIqRestoreFromCache();
  phyRegRmw(0xfb008048, 0, 1);
  phyRxIqRestoreFromCache();
  phyRegRmw(0xfb008048, 1, 0);
  pMac->hphy.regGlobal = 0x7fffffff;
  rec.wakeFlag = 0;
  g_restoring = 0;
}

uint32_t phyUpdateChainCtrlRegs(uint32_t mode) {
  tPttPhyRecord& rec = pttPhyRecord;
  const uint32_t x = phyIsChipFamily52or53(), e = phyIsExtPa2gOnChip13();
  const bool noneSaved4 = rec.saved044 == 0 && rec.saved120 == 0 && rec.saved124 == 0 && rec.savedExtra == 0;
  const bool fast = mode == 0 && ((x == 1) || (e == 1 && noneSaved4) ||
                                  (e == 0 && rec.saved120 == 0 && rec.saved124 == 0));
  if (!fast) {
    const uint32_t extra = rfRegAddrTable[8];
    if (mode == 1) {
      if (e == 1) {
        rec.saved044 = phyRegRead(0xfb000044);
        rec.savedExtra = phyRegRead(extra);
      }
      rec.saved120 = phyRegRead(0xfb000120);
      rec.saved124 = phyRegRead(0xfb000124);
      return 0;
    }
    if (mode == 0) {
      if (e == 1) {
        phyRegWrite(0xfb000044, rec.saved044);
        phyRegWrite(extra, rec.savedExtra);
      }
      phyRegWrite(0xfb000120, rec.saved120);
      phyRegWrite(0xfb000124, rec.saved124);
    }
  }
  const uint32_t chain = phyGetChainMode();
  if (chain == 2) phyRegRmw(0xfb000080, 3u << 2, 0);
  return chain;
}

void phyColdBootRxCal(tHalMacContext* pMac) {
  const uint32_t band = phyCal_GetBand();
  if (band != 0 && phyCal_GetXpaFlag()) {
    phyCal_ReapplyChannel(pMac, 0, 3);
    WLAN_LOG(WLAN_MODULE_HAL, 4, "codl boot phyRxIQCal...........");
    phyRxIqCal(0, 40, 1);
    phyCal_ReapplyChannel(pMac, phyCal_GetXpaFlag() ? 0 : 1, phyRfConfig.override_5G_CLPC_Mode3);
    updateTxLoCorrectFromCacheToHw();
  } else {
    // No RX IQ calibration here: the band's rows, cached taps and row image are zeroed.
    const int32_t zero[5] = {};
    std::memset(calTable[band] + phy_cal::kRxIq, 0, phy_cal::kRxIqRows * phy_cal::kRxIqRowBytes);
    for (uint32_t row = 0; row < phy_cal::kRxIqRows; ++row) phyRxIqWriteCoeffRow(row, zero, zero);
    std::memset(calTable[band] + phy_cal::kRxIqImage, 0, 32);
  }
  phyRxFilterCodeFromChip();
  phyRxDcoCalHalfScale(5);
  phyCalMemory_StoreLnaCodes();
  phyRxDcoCalHalfScale(5);
  phyRxIqRestoreFromCache();
  g_restoring = 0;
}
