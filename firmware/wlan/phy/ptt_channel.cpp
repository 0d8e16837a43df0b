// Production-test channel, chain and register access: the tune with its TX LO and IQ
// recalibration and the power-control mode put back, the quick retune of the one-shot
// transmit, chain and antenna choice, NV tables, the host tool's register and memory
// access (checked windows only), the predistortion set-up helpers and the saturation
// power of the current channel.
#include <cstring>

#include "hal_antenna_ctrl.h"
#include "hal_context.h"
#include "hal_core.h"
#include "hal_phy.h"
#include "phy_cal.h"
#include "phy_dpd_cal.h"
#include "phy_tx_power.h"
#include "ptt.h"
#include "wlan_log.h"
#include "wlan_pal.h"
#include "wlan_util_io.h"

namespace {

constexpr const char* kLogSource = "pttChannel";
constexpr uint8_t kGainList[] = {1, 3, 4, 6, 8, 10, 12, 14, 16, 17, 18, 20, 22, 0xff};
constexpr uint8_t kGainListXpa2g[] = {1, 3, 4, 5, 6, 8, 10, 11, 12, 14, 16, 17, 18, 20, 22, 0xff};
constexpr uint32_t kFirstBandwidthWord = 20;
// NV table sizes by table id (element count x element size; 0: no such table).
constexpr uint32_t kNvTableBytes[14] = {72, 0, 2460, 5112, 4, 20992, 164, 52, 0, 656, 0, 32, 164, 492};


bool tpc_closed(tHalMacContext*) { return halPhyCtx.beside == 1; }

// Device memory the host tool may reach: the chip's on-chip memory, whole ranges only.
bool in_device_memory(uint32_t address, uint32_t length) {
  if (length > PTT_MEM_MAX) return false;
  if (address < WLAN_UTIL_CMEM_BASE) return false;
  const uint64_t end = static_cast<uint64_t>(address) + length;
  return end <= static_cast<uint64_t>(WLAN_UTIL_CMEM_BASE) + WLAN_UTIL_CMEM_SIZE;
}

}  // namespace

uint32_t pttMsgSetChannel(tHalMacContext* pMac, uint32_t channel, uint32_t cbState) {
  const uint32_t extPA = channel > 14 ? phyRfConfig.extPA5G : phyRfConfig.extPA2G;
  if (rfGetChipVersion() == 13 && channel > 14) return 5;
  uint32_t status = 0;
  pttSaveRestoreTxSettings(pMac, 1);
  const uint32_t curMode = pttCurMode();
  if (!rfIs11acSupported() && cbState > 3) {
    status = 5;
  } else {
    const bool eligible = extPA == 0 && (phyCal_GetScpcEnable() == 1 ||
                                         (channel > 14 && phyRfConfig.clpc_ext_coupler == 0 && phyCal_GetScpcEnable() == 0));
    if (!eligible) pttDpdState = 0;
    pttReapplyTpcMode(pMac);
    if (curMode == 2 || curMode == 4) pttSetTpcMode(0);
    phyRegRmw(0xfb018000, 0, 1u << 3);
    if (!(pMac->hphy.regGlobal > kFirstBandwidthWord && cbState != 0)) {
      HalPhy_SetChannel(&pMac->hphy, static_cast<uint8_t>(channel), cbState);
      if (rfGetChipVersion() == 13)
        HalPhy_SetChannel(&pMac->hphy, 6, 6);
      else
        HalPhy_SetChannel(&pMac->hphy, 48, 6);
    }
    palSleepUsNoYield(500);
    status = pttSetChannel(pMac, channel, cbState);
    if (!eligible) WLAN_LOG(WLAN_MODULE_HAL, 4, "C)  isSCPC= %d, curMode=%d", phyRfConfig.isSCPC, curMode);
    int32_t plut[2] = {};
    pttCalPlut(plut);
    updateHdetValueFromCacheToHw();
    pttChannelCache = channel;
    pttMsgApi.cbStateCache = static_cast<uint16_t>(cbState);
  }
  phyRfConfig.isSCPC = 0;
  if (curMode == 4) {
    phyRfConfig.isSCPC = 1;
    pttSetTpcMode(1);
  } else if (curMode == 2) {
    pttSetTpcMode(0);
  } else if (curMode == 5) {
    pttSetTpcMode(2);
  } else if (curMode == 1) {
    pttSetTpcMode(3);
  }
  WLAN_LOG(WLAN_MODULE_HAL, 4, "F)  isSCPC= %d, curMode=%d", phyRfConfig.isSCPC, curMode);
  pttDpdBypassUpdate();
  pttSaveRestoreTxSettings(pMac, 0);
  phyAgcTune();
  pttTemperatureCompensation(curMode);
  return status;
}

uint32_t pttSetChannel(tHalMacContext* pMac, uint32_t channel, uint32_t cbState) {
  tHalPhyGroup* phy = &pMac->hphy;
  const uint8_t keptChannel = phy->curChannel;
  const uint32_t keptCb = phy->curCbState;
  const uint32_t curMode = pttCurMode();
  WLAN_LOG(WLAN_MODULE_HAL, 4, "curSCPC=%d, curMode=%d", phyRfConfig.isSCPC, curMode);
  if (tpc_closed(pMac) || curMode == 4) pttStopTransmitters(pMac);
  phy->curChannel = static_cast<uint8_t>(channel);
  phy->curCbState = cbState;
  const uint8_t index = static_cast<uint8_t>(cbState == 2 ? channel - 2 : channel);
  if (HalPhy_SetChannel(phy, index, 0) != 0) {
    phy->curChannel = keptChannel;
    phy->curCbState = keptCb;
  } else {
    const bool t = tpc_closed(pMac);
    pttStopTransmitters(pMac);
    if (curMode != 2) pttSetTpcMode(0);
    WLAN_LOG(WLAN_MODULE_HAL, 4, "pttSetChannel:  cbState= %x", 0);
    const uint8_t* list = phyCal_GetBand() == 0 && phyRfConfig.extPA2G == 1 ? kGainListXpa2g : kGainList;
    phyTxLoCal(list, 1, 1);
    phyTxIqCal(list, 1, 5, 1, 2, 1);
    palSleepUsNoYield(1000);
    if (halPhyState.powerOnCal == 0 && phyCal_GetXpaFlag()) phyRxDcoCalHalfScale(5);
    if (t) {
      pttSetTpcMode(2);
      phyRfConfig.isSCPC = 0;
    } else if (curMode == 4) {
      pttSetTpcMode(1);
      phyRfConfig.isSCPC = 1;
    } else {
      phyRfConfig.isSCPC = 0;
    }
  }
  WLAN_LOG(WLAN_MODULE_HAL, 4, "pttSetChannel:  cbState= %x", cbState);
  if (cbState != 0) HalPhy_SetChannel(phy, static_cast<uint8_t>(channel), cbState);
  return 0;
}

uint32_t pttQuickSetChannel(tHalMacContext* pMac, uint32_t channel, uint32_t cbState) {
  tHalPhyGroup* phy = &pMac->hphy;
  const uint8_t keptChannel = phy->curChannel;
  const uint32_t keptCb = phy->curCbState;
  const bool t = tpc_closed(pMac);
  if (t) pttStopTransmitters(pMac);
  phy->curChannel = static_cast<uint8_t>(channel);
  phy->curCbState = cbState;
  if (HalPhy_SetChannel(phy, static_cast<uint8_t>(channel), cbState) != 0) {
    phy->curChannel = keptChannel;
    phy->curCbState = keptCb;
    return 1;
  }
  pttStopTransmitters(pMac);
  if (t) pttSetTpcMode(0);
  static const uint8_t gain0[] = {0, 0xff};
  phyTxLoCal(gain0, 0, 1);
  palSleepUsNoYield(1000);
  if (t) pttSetTpcMode(2);
  return 0;
}

uint32_t pttEnableChains(tHalMacContext* pMac, uint32_t chainSelect) {
  if (chainSelect == 7 || chainSelect == 8) {
    pttMsgApi.antennaId = chainSelect - 7;
    halAntennaCtrl_SelectAntenna(pttMsgApi.antennaId);
  }
  WLAN_LOG(WLAN_MODULE_HAL, 4, "msgBody->EnableChains.chainSelect= %d, antennaID=%d", chainSelect, pttMsgApi.antennaId);
  pttSaveRestoreTxSettings(pMac, 1);
  const uint32_t status = pttReapplyTpcMode(pMac);
  pttDpdBypassUpdate();
  pttSaveRestoreTxSettings(pMac, 0);
  return status;
}

// NV tables are copied whole; one that does not fit behind the table id is refused.
uint32_t pttGetNvTable(tHalMacContext* pMac, uint32_t id, uint8_t* out, uint32_t room) {
  if (id >= 14 || !kNvTableBytes[id] || !pMac->hphy.nvTables[id] || kNvTableBytes[id] > room) return 1;
  std::memcpy(out, pMac->hphy.nvTables[id], kNvTableBytes[id]);
  return 0;
}

uint32_t pttSetNvTable(tHalMacContext* pMac, uint32_t id, const uint8_t* in, uint32_t room) {
  if (id >= 14 || !kNvTableBytes[id] || !pMac->hphy.nvTables[id] || kNvTableBytes[id] > room) return 1;
  std::memcpy(pMac->hphy.nvTables[id], in, kNvTableBytes[id]);
  return 0;
}

uint32_t pttReadRegister(uint32_t address, uint32_t* value) {
  if (!WLAN_Util_IsCoreRegister(address)) return 1;
  return palReadRegister(address, value) == 0 ? 0 : 1;
}

uint32_t pttWriteRegister(uint32_t address, uint32_t value) {
  if (!WLAN_Util_IsCoreRegister(address)) return 1;
  return palWriteRegister(address, value) == 0 ? 0 : 1;
}

uint32_t pttReadMemory(uint32_t address, uint8_t* out, uint32_t length) {
  if (!in_device_memory(address, length)) return 1;
  return halReadDeviceMemory(address, out, length);
}

uint32_t pttWriteMemory(uint32_t address, const uint8_t* in, uint32_t length) {
  if (!in_device_memory(address, length)) return 1;
  return halWriteDeviceMemory(address, in, length);
}

namespace {
void dpd_bypass_values_and_enable() {
  const uint32_t v = rfGetChipVersion() == 13 && phyRfConfig.rfDovaULTvariant ? 15 : 29;
  phyRegRmw(0xfb018000, 0, 1u << 3);
  phyRegWrite(0xfb01847c, v);
  phyRegWrite(0xfb018484, v);
  pttPhyRecord.clpcdpd_ofdmOffsetIdx = v;
  pttPhyRecord.clpcdpd_11bOffsetIdx = v;
  phyRegRmw(0xfb018000, 1u << 3, 1u << 2);
}
int32_t kept_pd_offset() { return static_cast<int32_t>(phyRegRead(0xfb01004c) & 0x7ff); }
}  // namespace

uint32_t pttDpdSetupForChannel(tHalMacContext*, int32_t targetDbm) {
  phyRegWrite(0xfb010030, pttPhyRecord.tpc_rc_delay);
  (void)phyRegRead(0xfb010030);
  pttSetTpcMode(2);
  phyDpdMeasureTxPower(static_cast<uint32_t>(kept_pd_offset()), targetDbm,
                       static_cast<uint32_t>((targetDbm - 6) * 2), 20, 15);
  dpd_bypass_values_and_enable();
  phyHdetFrontEndSave();
  return 0;
}

void pttDpdChannelCal(uint32_t, uint32_t, uint32_t targetDbm, uint32_t, uint32_t, uint32_t, uint32_t mode) {
  const uint32_t kept = agcRead(RWLAN_AGC_AGC_RESET_REG);
  phyCal_SetResetReg();
  const int32_t p = static_cast<int32_t>(targetDbm);
  if (mode == 1) {
    phyRegWrite(0xfb010030, pttPhyRecord.tpc_rc_delay);
    (void)phyRegRead(0xfb010030);
    int32_t plut[2] = {};
    pttCalPlut(plut);
    phyDpdPowerCheck(static_cast<uint32_t>(plut[1]), p, static_cast<uint32_t>((p - 6) * 2), 20, 15, 1);
    phyRegRmw(0xfb010008, 5, 2);
    phyRegRmw(0xfb000004, 1u << 8, 0);
  } else {
    phyDpdPowerCheck(static_cast<uint32_t>(kept_pd_offset()), p, static_cast<uint32_t>((p - 6) * 2), 20, 15, 0);
    dpd_bypass_values_and_enable();
    phyHdetFrontEndSave();
  }
  if (kept == 0) phyCal_PulseResetReg();
}

uint32_t pttGetPsat(tHalMacContext* pMac, uint8_t* out) {
  const uint32_t c = halPhyCtx.curRfChannelIdx < PHY_RF_CHANNELS ? halPhyCtx.curRfChannelIdx : 0;
  const uint32_t eff = phyEffectiveChannel(pMac, c);
  *out = phyPsat[eff];
  WLAN_LOG(WLAN_MODULE_HAL, 4, "pSatPtr=%x, pMac->hphy.rf.curChannel=%d, eff_channel=%d, pSatPtrVal=%d", 0, c, eff,
           *out);
  return 0;
}
