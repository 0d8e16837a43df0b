// The radio part of every PHY start: on the first start after boot the power-on
// calibration road (the calibration passes themselves are the calibration
// module's), on later starts the restore of cached results and the TX power-control
// choice; then the cold-boot data hand-over and the end-of-start RF fix-ups.
#include "hal_context.h"
#include "hal_phy.h"
#include "phy_callees.h"
#include "rf_channel.h"
#include "wlan_log.h"

void bt_llm_SignalWlanEvent(void) __attribute__((weak));

namespace {

constexpr const char* kLogSource = "phyStart";
constexpr uint32_t kProductBands = 2;  // byte of the NV fields

// Current channel of the HAL context without programming it.
void set_current_channel(tHalPhyGroup* phy, uint8_t channel, uint8_t beside) {
  phy->curCbState = 0;
  halPhyCtx.curRfChannelIdx = rfGetChannelIndex(channel, 0);
  phy->curChannel = channel;
  halPhyCtx.beside = beside;
}

void product_bands_rule(tHalPhyGroup* phy) {
  if (rfGetChipVersion() == 13) phy->nvCache[kProductBands] = 0;
}

}  // namespace

void halProcessPyxaPhyStart(tHalMacContext* pMac) {
  tHalPhyGroup* phy = &pMac->hphy;
  tHalPhyState& st = halPhyState;
  tPhyRfConfig& rf = phyRfConfig;
  phyPrepareBand(phy, 1);
  if (st.powerOnCal == 1) rf.scpcTempCmpActive = 0;
  product_bands_rule(phy);
  rfInitRegAddrTable();
  if (st.powerOnCal == 1) {
    WLAN_LOG(WLAN_MODULE_HAL, 2, "power_on_calibration = TRUE");
    phyCalData_PrintStatus();
    pttGetRfConfig(pMac);
  } else {
    pttGetRfConfig(pMac);
    WLAN_LOG(WLAN_MODULE_HAL, 2, "halProcessPyxaPhyStart: bavg out zero cnt = %d\n", phyEnvDetConfig.zeroPeaks);
  }
  phyCal_SetBit14();
  const uint8_t bands = phy->nvCache[kProductBands];
  const uint8_t start = bands == 1 || bands == 2 ? 36 : 6;
  set_current_channel(phy, start, bands);
  if (rf.scpcEnhancementEnable == 1 || rf.clpcTempCmpEnableNV == 1) {
    phyPrepareBand(phy, start);
    phyTempCompEnables();
    phyTempSensorFuseRead();
    WLAN_LOG(WLAN_MODULE_HAL, 2, "scpcEnhancementEnable=%d, clpcTempCmpEnableNV=%d", rf.scpcEnhancementEnable,
             rf.clpcTempCmpEnableNV);
    HalPhy_CalibrateOrRestore(phy, start, st.powerOnCal);
    if (st.powerOnCal == 1 && rf.scpcEnhancementEnable == 1) halPhy_ScpcPowerOnCal(pMac, start);
  } else if (st.powerOnCal == 1) {
    phyPrepareBand(phy, start);
    phyTempCompEnables();
    phyTempSensorFuseRead();
    phyScpcInitialAtten(0);
    rf.isSCPC = 1;
    rf.scpcTempRef = 1024;
    SCPCTempCompensation();
    rf.isSCPC = 0;
    HalPhy_CalibrateOrRestore(phy, start, 1);
  } else {
    HalPhy_CalibrateOrRestore(phy, start, 0);
  }
  if (st.powerOnCal == 1 && coldBootCalEnabled == 1) {
    const uint8_t saved[4] = {rf.override_5G_CLPC_Mode3, rf.override_2G_CLPC_Mode3, rf.extPA5G, rf.extPA2G};
    rf.override_5G_CLPC_Mode3 = rf.override_2G_CLPC_Mode3 = rf.extPA5G = 1;
    rf.extPA2G = 0;
    HalPhy_TxLoCalAllBands(phy);
    rf.extPA2G = 1;
    HalPhy_TxLoCal24(phy);
    rf.override_5G_CLPC_Mode3 = saved[0];
    rf.override_2G_CLPC_Mode3 = saved[1];
    rf.extPA5G = saved[2];
    rf.extPA2G = saved[3];
    pttGetRfConfig(pMac);
    halPhy_FillPlutAllBands(pMac);
  }
  const uint32_t band = phyCal_GetBand();
  if (st.powerOnCal == 0) {
    pttGetRfConfig(pMac);
    halPhy_StoreHdetDco24(pMac);
    if (rf.scpcEnhancementEnable == 1) {
      phyCal_LogTempCompState();
      phyCal_FillTxGainCodes();
      phyCal_LogTempCompState();
    }
    if (rf.tempCmpTFuseEnable == 1 && rf.TFuseEnableRaw == 1)
      SCPCTempCompensation();
    else
      phyScpcInitialAtten(0);
    if (pMac->gDriverType == 1) {
      if (coldBootRunCal) halPhy_FillPlutAllBands(pMac);
      pttSetTpcMode(0);
      rf.isSCPC = 0;
    } else {
      st.fastCal = 1;
      if (rfGetChipVersion() > 1 && halPhyCtx.clpcEnable == 1) {
        if (coldBootRunCal) halPhy_FillPlutAllBands(pMac);
        phyChooseTpcMode(band);
        const bool bypass = calTable[band][PHY_CAL_DPD_FAILS] > calTable[band][PHY_CAL_DPD_SUCCESSES];
        phyRegRmw(0xfb018000, 1u << 3, bypass ? 1u << 3 : 0);
      } else {
        phyCal_SetTxGain(7, 0);
        pttSetTpcMode(0);
        rf.isSCPC = 0;
      }
    }
    if (pMac->gDriverType == 0) st.useCacheValues = 1;
  }
  phyCalData_OnStart(phy);
  if (rf.scpcEnhancementEnable != 1) WLAN_LOG(WLAN_MODULE_HAL, 2, "scpcEnhancementEnable=%d", rf.scpcEnhancementEnable);
  phyCal_LogTempCompState();
  if (st.powerOnCal == 1) {
    const uint32_t v = rfGetChipVersion();
    if (phyGetExtPa2g() == 1 && v > 3 && v != 13) phyRegRmw(0xfb000004, 1u << 15, 0);
    if (phyGetChainMode() == 2) phyRegField(0xfb000080, 3, 2, 2);
    if (bt_llm_SignalWlanEvent) bt_llm_SignalWlanEvent();
  } else if (phyGetChainMode() == 2) {
    phyRegRmw(0xfb000080, 3u << 2, 0);
  }
  st.powerOnCal = 0;
}
