// The HAL's PHY module ("halPhy": open, start, stop, close), the HAL-level channel
// change with its TX power-control choice, the factory-test start handshake with
// the link manager and the PHY's queries (regulatory domain, chains, external PA,
// sleep-time overhead, TCXO words, chip version).
#include <cstring>

#include "dal_chipinfo.h"
#include "dal_device.h"
#include "hal_clock.h"
#include "hal_context.h"
#include "hal_intr_regs.h"
#include "hal_msg.h"
#include "hal_nv.h"
#include "hal_phy.h"
#include "hal_callees.h"
#include "pwrsave_bridge_err.h"
#include "phy_callees.h"
#include "rf_channel.h"
#include "selvarn_ctrl.h"
#include "wlan_log.h"
#include "wlan_pal.h"

namespace {

constexpr const char* kLogSource = "halPhy";
constexpr uint32_t kChipVersionReg = 0xfb21c000;
constexpr uint32_t kUsCounter = 0xfb0815d4;
constexpr uint32_t kTpcModeReg = 0xfb010008;
constexpr uint32_t kTxFirConfig = 0xfb018000;
constexpr uint32_t kIntrBridgeError = 102, kIntrTxpError = 79;
constexpr uint32_t kFields = 0, kMfgSnTail = 54, kHwCal = 29752;
// Attached on the first call of phyIsChipFamily52or53 and kept for later ones; null means not
// attached yet.
DalDeviceHandle* g_chip_info;

// Little-endian and free of alignment needs: bytes 0x34, 0x12 give 0x1234.
uint32_t read_u16(const uint8_t* p) { return static_cast<uint32_t>(p[0] | p[1] << 8); }

}  // namespace

// The TX power-control choice of a channel change and a later start: closed loop
// unless the band runs open loop without an external PA.
void phyChooseTpcMode(uint32_t band) {
  // An external PA wins over the open-loop setting. Each branch sets isSCPC along with the mode,
  // because halphy_SetChannel later decides by that flag.
  if (phyGetExtPaForBand(band)) {
    pttSetTpcMode(halPhy_GetClpcMode());
    phyRfConfig.isSCPC = 0;
  } else if (phyCal_GetScpcEnable() == 1) {
    pttSetTpcMode(1);
    phyRfConfig.isSCPC = 1;
  } else {
    pttSetTpcMode(halPhy_GetClpcMode());
    phyRfConfig.isSCPC = 0;
  }
}

namespace {
// Bits 1 to 8 hold the missing-calibration mask. Any nonzero value makes halPhy_Start leave early.
uint16_t g_bootTestWord;
}  // namespace

void halReportBootTest(const uint8_t* missingCalMask) {
  // Mask bit n lands in bit n + 1, so 0x81 becomes 0x102. Clearing 0x1fe first lets a later report
  // replace the earlier one without touching the other bits.
  const uint16_t bits = static_cast<uint16_t>(*missingCalMask) << 1;
  g_bootTestWord = static_cast<uint16_t>((g_bootTestWord & ~0x1feu) | bits);
  if (bits) WLAN_LOG(WLAN_MODULE_HAL, 2, "Boot test word 0x%x (missing calibrations 0x%x)", g_bootTestWord, *missingCalMask);
}

uint32_t halBootTest_Failures(tHalMacContext*) { return g_bootTestWord; }

uint32_t halPhy_GetChainCount(tHalMacContext*) { return 1; }

// Acts only when the bandwidth differs from the one held in regGlobal. The value 0x7fffffff there
// makes the clock module drop its own record before the new setting.
void halSetPhyBandwidth(uint8_t, uint32_t cbState) {
  tHalMacContext* pMac = halGetMacContext();
  const uint32_t bw = halClock_BandwidthFromCbState(cbState);
  if (!pMac || pMac->hphy.regGlobal == bw) return;
  if (pMac->hphy.regGlobal == 0x7fffffff) halClock_ForgetBandwidth();
  halClock_SetBandwidth(pMac, cbState);
  pMac->hphy.regGlobal = bw;
}

// The initialisers go by position, so a field inserted into tHalPhyRuntime shifts every value
// after it.
tHalPhyRuntime halPhyCtx = {INVALID_RF_CHANNEL, 0, 0, 0, nullptr, {}, 0, 0, 0, 10, {1, 0, 0}, 0, 0, 1};

// A failed allocation returns 5 before halPhyCtx is touched. The work buffer then belongs to
// halPhyCtx until halPhy_Close, and domain 0 holds until halPhy_Start reads the one in NV.
uint32_t halPhy_Open(tHalMacContext* pMac, void*) {
  void* buffer = nullptr;
  if (palAllocateMemory(&buffer, PHY_WORK_BUFFER_BYTES) != 0 || !buffer) return 5;
  halPhyCtx.workBuffer = static_cast<uint8_t*>(buffer);
  halPhyCtx.chainSelect = halPhy_GetChainSelect(pMac, 1, 1);
  halPhyCtx.byte10 = 10;
  halPhyCtx.forceFlag = halPhyCtx.forceByte = 0;
  for (uint32_t i = 0; i < 4; ++i) halPhyCtx.nvTables[i] = pMac->hphy.nvTables[i];
  halPhy_SetRegDomain(pMac, 0);
  return 0;
}

uint32_t halPhy_Start(tHalMacContext* pMac, void*) {
  phyCalData_OnOpen(pMac);
  pMac->hphy.curCbState = 0;
  halPhyCtx.cbWord = 0;
  halPhyCtx.byte10 = 10;
  halPhyCtx.curRfChannelIdx = 0;
  halPhyCtx.pttBytes[0] = 1;
  halPhyCtx.pttBytes[1] = halPhyCtx.pttBytes[2] = 0;
  std::memset(&phyTxPwrOverride, 0, sizeof phyTxPwrOverride);
  halPhyCtx.forceFlag = halPhyCtx.forceByte = 0;
  halRegBckup_SelectTables(pMac);
  halPhyState.driverType = static_cast<uint8_t>(pMac->gDriverType);
  // Zeroed so that a read that writes nothing gives domain 0; only the first byte is used.
  uint8_t domain[4] = {};
  halNv_GetFieldById(pMac, 4, domain);
  uint32_t status = halPhy_SetRegDomain(pMac, domain[0]);
  if (status != 0) return status;
  WLAN_LOG(WLAN_MODULE_HAL, 2, "\n Hal Reg domain %d", domain[0]);
  pttModuleInitDefaults(pMac);
  // Leaves with 0, so the caller sees success although the register setup and both interrupt
  // registrations below have not run.
  if (halBootTest_Failures(pMac) != 0) {
    WLAN_LOG(WLAN_MODULE_HAL, 1, "\n\nWLAN Boot Test Failed!!!\n\n");
    return 0;
  }
  halProcessPyxaPhyStart(pMac);
  clpc_cal_is_ext_coupler_high();
  pttChannelCache = pttDpdState = dpdRunning = 0;
  phyRegField(0xfb012008, 9, 0, 40);
  phySetAgcSkuField();
  phyRegField(0xfb01200c, 9, 0, 10);
  phyAgcTune();
  halRegisterIntrCback(nullptr, kIntrBridgeError, 1, 1, halWlanBridgeAhbError_IntrHandler);
  halRegisterIntrCback(nullptr, kIntrTxpError, 1, 1, halTxpError_IntrHandler);
  return 0;
}

// Neither halPhy_Start nor halPhy_Stop resets it, so it counts across restarts.
uint32_t halTxpErrorCount;

uint32_t halTxpError_IntrHandler(void*, uint32_t source) {
  ++halTxpErrorCount;
  WLAN_LOG(WLAN_MODULE_HAL, 1, "TXP error interrupt (%d), count %d", source, halTxpErrorCount);
  halIntrClear(source);
  return 0;
}

// Keeps the work buffer, which halPhy_Close frees. Both deregistrations also run after a start
// that left early at the boot test.
uint32_t halPhy_Stop(tHalMacContext*, void*) {
  halPhyCtx.curRfChannelIdx = INVALID_RF_CHANNEL;
  halDeRegisterIntrCback(nullptr, kIntrBridgeError, 1);
  halDeRegisterIntrCback(nullptr, kIntrTxpError, 1);
  return 0;
}

uint32_t halPhy_Close(tHalMacContext*, void*) {
  if (halPhyCtx.workBuffer) {
    palFreeMemory(halPhyCtx.workBuffer);
    // Makes a second close do nothing.
    halPhyCtx.workBuffer = nullptr;
  }
  return 0;
}

// Saves what belongs to the old channel, records the new one, tunes, then sets up transmit power
// for the resulting band. A failed tune is logged but does not stop the sequence; its result is
// returned at the end.
uint32_t halphy_SetChannel(tHalMacContext* pMac, uint8_t channel, uint32_t cbState, uint32_t txGainCacheFlag) {
  tHalPhyState& st = halPhyState;
  // Stays set until just before the final log, so a new early return in between would have to
  // clear it.
  st.setChannelBusy = 1;
  const bool newRf = rfGetChipVersion() > 1;
  const uint32_t t0 = phyRegRead(kUsCounter);
  // Must be worked out before curChannel and curCbState are overwritten below.
  const uint32_t prevGroup = phyGetChannelGroup(st.curChannel, st.curCbState);
  // First argument 1 on leaving a flag-1 channel for a flag-0 one, with the old channel's group;
  // the matching call near the end passes 0 and the new group when the flag goes from 0 to 1.
  if (txGainCacheFlag == 0 && st.curCalFlag == 1) phyTpcTableSaveRestore(1, prevGroup);
  st.prevChannel = st.curChannel;
  st.prevCbState = st.curCbState;
  st.prevCalFlag = st.curCalFlag;
  st.curChannel = channel;
  st.curCbState = cbState;
  st.curCalFlag = static_cast<uint8_t>(txGainCacheFlag);
  // Clears bits 0 and 2 and sets bit 1 for the time of the tuning, so a register holding 5 becomes
  // 2.
  phyRegRmw(kTpcModeReg, 1u | 1u << 2, 1u << 1);
  const uint32_t result = HalPhy_SetChannel(&pMac->hphy, channel, cbState);
  if (result != 0) WLAN_LOG(WLAN_MODULE_HAL, 2, "HalPhy_SetChannel failed");
  const uint32_t band = phyCal_GetBand();
  if (newRf && halPhyCtx.clpcEnable == 1) {
    phyChooseTpcMode(band);
    // Channels up to 14 always set bit 3. Higher ones set it only when failures outnumber
    // successes, so equal counts, such as 0 and 0, clear it.
    const bool bypass = channel <= 14 || calTable[band][PHY_CAL_DPD_FAILS] > calTable[band][PHY_CAL_DPD_SUCCESSES];
    phyRegRmw(kTxFirConfig, 1u << 3, bypass ? 1u << 3 : 0);
  } else {
    if (pMac->gDriverType == 0 && halPhyCtx.clpcEnable == 0) pttSetTpcMode(0);
    phyCal_SetTxGain(7, 0);
    phyRegRmw(kTxFirConfig, 0, 1u << 3);
  }
  // Updated only after tuning, whereas halPhyState.curCbState already changed before it; code
  // running during the tune sees the old value here.
  pMac->hphy.curCbState = cbState;
  updateHdetValueFromCacheToHw();
  pttDpdBypassUpdate();
  agcField(RWLAN_AGC_SAT_STEP_REG, 7, 7, band == 0 ? 1 : 0);
  if (phyRfConfig.isSCPC == 1) {
    // RF version 13 with sub-variant 5 gives 15; version 13 with sub-variant 0, or another
    // version, gives 29.
    const uint32_t v = rfGetChipVersion() == 13 && phyRfConfig.rfDovaULTvariant != 0 ? 15 : 29;
    phyRegWrite(0xfb01847c, v);
    phyRegWrite(0xfb018484, v);
  }
  phySetAgcSkuField();
  phyAgcTune();
  if (phyRfConfig.scpcEnhancementEnable == 1 && phyRfConfig.clpcTempCmpEnableNV == 1) phyTempCompDispatch(1);
  // Has to follow the mode choice above, which would otherwise replace the forced mode and gain.
  if (phyTxPwrOverride.active) {
    pttSetTpcMode(0);
    phyCal_SetTxGain(0, phyTxPwrOverride.power);
    phyRegRmw(kTxFirConfig, 0, 1u << 3);
    phyRfConfig.isSCPC = 0;
  }
  // Read back from the register because several paths above may have set the mode.
  const uint32_t tpc = phyRegRead(kTpcModeReg);
  if ((tpc == 1 || tpc == 5) && st.curCalFlag == 1 && st.prevCalFlag == 0)
    phyTpcTableSaveRestore(0, phyGetChannelGroup(channel, cbState));
  st.setChannelBusy = 0;
  // The unsigned difference survives one counter wrap: 0x10 - 0xfffffff0 is 0x20.
  WLAN_LOG(WLAN_MODULE_HAL, 4, "halphy_SetChannel ends: SW time = %d <<<<<<<<<<", phyRegRead(kUsCounter) - t0);
  return result;
}

uint32_t halPhy_SetBbModeIfFtm(tHalMacContext* pMac, uint32_t value) {
  if (pMac->gDriverType == 1) phySetBbMode(value);
  return 0;
}

uint32_t halPhy_RfTuneChannel(tHalPhyGroup* phy, uint16_t channel, uint32_t bonding, uint32_t, uint32_t) {
  // Without this test the narrowing below would turn channel 257 into channel 1.
  if (channel > 255) return 1;
  const uint32_t idx = rfGetChannelIndex(static_cast<uint8_t>(channel), bonding);
  // The index must be checked before it is used to look up the channel number.
  if (idx >= RF_CHANNEL_ROWS) return 1;
  rfTuneChannel(phy, rfGetFreqByChannelNumber(rfGetChannelNumber(idx)), phyBandwidthOf(bonding));
  return 0;
}

uint32_t halPhy_SetBbModeAll(tHalMacContext*) {
  phySetBbMode(15);
  return 0;
}

// The chosen pair goes to a hook that does nothing on this hardware.
uint32_t halPhy_ApplyForcedOrDefaultSetting(tHalMacContext*, uint32_t, uint32_t) { return 0; }

uint32_t halPhy_RunSelectedCal(tHalMacContext*) {
  phyCalRunById(halPhyCtx.chainSelect, halPhyCtx.calSelect);
  return 0;
}

// Builds a 20-byte message: 1 in bytes 0 and 1, the length in byte 2, the caller's word at bytes 8
// to 11, zeros elsewhere. pArg must point to at least four readable bytes.
uint32_t halPhySendFtmStart(tHalMacContext* pMac, const void* pArg) {
  void* buffer = nullptr;
  if (palAllocateCommandBuff(&buffer, 20) != 0 || !buffer) {
    halLog(pMac, 2, "%s: %d: Memory Allocation Failed!", __func__, __LINE__);
    return 28;
  }
  uint8_t* m = static_cast<uint8_t*>(buffer);
  std::memset(m, 0, 20);
  uint32_t word;
  std::memcpy(&word, pArg, sizeof word);
  m[0] = 0x01;
  m[1] = 0x01;
  m[2] = 20;
  std::memcpy(m + 8, &word, sizeof word);
  WLAN_LOG(WLAN_MODULE_HAL, 2, "\n Sending FTM Start to SLM %d", word);
  const uint32_t status = halSendSlmMsg(pMac, m, 20);
  // The buffer is freed here only when sending fails; after a successful send this function no
  // longer touches it.
  if (status != 0) palFreeCommandBuff(m);
  return status;
}

uint32_t halPhyGetFtmInfo(tHalMacContext*, void*, uint32_t) {
  WLAN_LOG(WLAN_MODULE_HAL, 2, "\n Received Response to FTM Start from SLM");
  return 0;
}

uint32_t halPhy_FtmInfoRsp(tHalMacContext*, void*, uint32_t) { return 0; }

// Accepts 0 to 8; a refused domain leaves the current one in place.
uint32_t halPhy_SetRegDomain(tHalMacContext* pMac, uint32_t domain) {
  if (domain >= 9) return 5;
  pMac->hphy.regDomainIdx = domain;
  return 0;
}

// Only counts of 0 and 1 have a code; a pair such as 2 and 1 gives 6.
uint32_t halPhy_GetChainSelect(tHalMacContext*, uint32_t numTx, uint32_t numRx) {
  if (numTx == 1 && numRx == 1) return 0;
  if (numTx == 0 && numRx == 1) return 2;
  if (numTx == 1 && numRx == 0) return 3;
  if (numTx == 0 && numRx == 0) return 4;
  return 6;
}

uint32_t phyGetChainMode(void) {
  const uint32_t v = rfGetChipVersion();
  // On RF version 13 these two SKUs skip mode 1 but can still get mode 2 through the external LNA.
  if ((phyRfConfig.hw_sku_id == 4 || phyRfConfig.hw_sku_id == 8) && v != 13) return 1;
  if (v == 13 && phyRfConfig.extLNA2G == 1) return 2;
  return 0;
}

uint32_t phySetChainPowerRegs(tHalMacContext*) {
  // Mode 0 leaves both registers alone.
  const uint32_t mode = phyGetChainMode();
  if (mode == 1) phyRegRmw(0xfb000004, 3u << 10, 0);
  else if (mode == 2) phyRegField(0xfb000080, 3, 2, 2);
  return 0;
}

uint32_t phyIsChainActive(uint32_t band) {
  const uint8_t lna = band ? phyRfConfig.extLNA5G : phyRfConfig.extLNA2G;
  return lna == 1 || (band != 0 && (phyRfConfig.hw_sku_id == 3 || phyRfConfig.hw_sku_id == 4));
}

uint32_t phyGetExtPa2g(void) { return phyRfConfig.extPA2G; }
// Bands 0 and 1 share the 2.4 GHz flag here, while phyIsChainActive counts only band 0 as 2.4 GHz.
uint32_t phyGetExtPaForBand(uint32_t band) { return band < 2 ? phyRfConfig.extPA2G : phyRfConfig.extPA5G; }
uint32_t phyIsExtPa2gOnChip13(void) { return rfGetChipVersion() == 13 && phyRfConfig.extPA2G == 1; }
uint32_t halPhy_IsVhtRf(void) { return rfGetChipVersion() != 13; }

void halPhy_GetChainCounts(uint32_t* txChains, uint32_t* rxChains) {
  if (txChains) *txChains = 1;
  if (rxChains) *rxChains = 1;
}

// Hands out the shared block itself, not a copy. Both pointers must be valid, unlike in
// halPhy_GetChainCounts, which accepts null.
uint32_t halPhy_GetCalDataBuffer(uint8_t** buffer, uint32_t* size) {
  *buffer = phyCalDataBlock;
  *size = PHY_CAL_DATA_BYTES;
  return 0;
}

// Writes the value even when it returns 37, so callers must check the status. The external PA is
// looked up for the current band, not for bandMode.
uint32_t halPhy_GetStoValue(tHalMacContext* pMac, uint32_t bandMode, uint16_t* value) {
  const uint8_t* fields = pMac->hphy.nvCache + kFields;
  const uint8_t* hw = pMac->hphy.nvCache + kHwCal;
  const bool fromHw = fields[71] != 0;
  const uint32_t extPa = phyGetExtPaForBand(phyCal_GetBand()) ? 1 : 0;
  // Bit 2 tells the NV layout, bit 1 the external PA, bit 0 a bandMode of 2 or more. With byte 71
  // nonzero, an external PA and bandMode 2, c is 7: table entry 3, the word at offset 8, validity
  // bit 4.
  const uint32_t c = 2 * extPa + (fromHw ? 4 : 0) + (bandMode >= 2 ? 1 : 0);
  static constexpr uint32_t kLegacy[4] = {56, 58, 56, 60};
  static constexpr uint32_t kHw[4] = {4, 6, 4, 8};  // psSlpTimeOvrHd2G, 5G, 2G, xLNA5G
  const uint32_t v = fromHw ? read_u16(hw + kHw[c & 3]) : read_u16(fields + kLegacy[c & 3]);
  *value = static_cast<uint16_t>(v);
  const uint32_t mask = fromHw ? read_u16(hw) : fields[55];
  // A bandMode other than 1 or 2 gives no bit, so the status is then 37.
  const uint32_t bit = bandMode == 1 ? 1u : bandMode == 2 ? (extPa ? 4u : 2u) : 0u;
  uint32_t status = 0;
  if ((!fromHw && fields[kMfgSnTail] != 0xFF) || (mask & bit) == 0 || v == 0) status = 37;
  WLAN_LOG(WLAN_MODULE_HAL, 2, "halPhy STO: case-sto-status=%d - %d - %d\n", c, v, status);
  return status;
}

uint32_t halPhy_GetTcxoRegs(uint8_t* reg8, uint8_t* reg9) {
  if (gNvDownloadedAtColdBoot) {
    const uint8_t* hw = halGetMacContext()->hphy.nvCache + kHwCal;
    const uint32_t valid = read_u16(hw);
    // Each register has its own valid bit: a mask of 0x10 replaces only the first, and the second
    // keeps its earlier value.
    if (valid & (1u << 4)) custom_tcxo_reg8 = hw[12];
    if (valid & (1u << 5)) custom_tcxo_reg9 = hw[14];
  }
  *reg8 = custom_tcxo_reg8;
  *reg9 = custom_tcxo_reg9;
  return 0;
}

uint32_t phyIsChipFamily52or53(void) {
  if (!g_chip_info) {
    if (DAL_DeviceAttachEx(nullptr, 0x0200006F, 0x10000, &g_chip_info) != DAL_SUCCESS) {
      // Back to null so that the next call tries to attach again.
      g_chip_info = nullptr;
      return 0;
    }
    halPhyState.platformHandle = 1;
  }
  // Starts at 0, so a query that writes nothing answers no.
  uint32_t family = 0;
  DalChipInfo_GetChipFamily(g_chip_info, &family);
  return family == 52 || family == 53;
}

uint32_t halPhy_GetChipVersion(tHalMacContext*) { return phyRegRead(kChipVersionReg); }

// The density arguments have no effect: the whole register is set to 0, provided the map holds an
// address for it.
uint32_t halPhySetNwDensity(tHalMacContext*, uint32_t, uint32_t, uint32_t) {
  agcWrite(RWLAN_AGC_TH_CD20_REG, 0);
  return 0;
}

// Gives 2, or 3 when the band's override flag is 1.
uint32_t halPhy_GetClpcMode(void) {
  return 2u + (phyCal_GetBand() == 0 ? phyRfConfig.override_2G_CLPC_Mode3 : phyRfConfig.override_5G_CLPC_Mode3);
}

// INVALID_RF_CHANNEL after halPhy_Stop, 0 right after halPhy_Start.
uint32_t halPhy_GetCurChannelIdx(tHalMacContext*) { return halPhyCtx.curRfChannelIdx; }

uint8_t halPhy_GetPrimaryChannel(tHalPhyGroup*) {
  return static_cast<uint8_t>(rfGetPrimaryChannel(halPhyCtx.curRfChannelIdx, halGetMacContext()->hphy.curCbState));
}
