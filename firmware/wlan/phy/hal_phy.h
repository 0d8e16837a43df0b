// The WLAN PHY: the HAL's PHY module, channel programming (baseband, TX FIR
// filters, gain tables, RF chip programmes, synthesiser), the RF transceiver
// helpers, the waveform engine, the power-on start sequence and the wake-up
// restore. All of it runs on the WLAN control workloop ("MTP").
#pragma once

#include <cstdint>

#include "agc_reg_map.h"
#include "phy_cal_layout.h"
#include "phy_rf_config.h"
#include "phy_tables.h"

struct tHalMacContext;
struct tHalPhyGroup;

// The PHY's own fields of the HAL context's PHY role (beside hphy's channel words).
struct tHalPhyRuntime {
  uint32_t curRfChannelIdx;   // INVALID_RF_CHANNEL after stop
  uint32_t cbWord;            // the word after the current cbState
  uint32_t chainSelect;       // halPhy_GetChainSelect code
  uint32_t phyMode;           // phySetMode
  uint8_t* workBuffer;        // 4096 bytes from open to close
  uint8_t* nvTables[4];       // cached NV-table pointers
  uint8_t forceFlag, forceByte;
  uint8_t calSelect;          // halPhy_RunSelectedCal
  uint8_t byte10;             // 10 at open and start (read by production test)
  uint8_t pttBytes[3];        // 1, 0, 0 at start
  uint8_t beside;             // the byte beside the current channel number
  uint32_t rfVersion;         // stored by every chip programme
  uint32_t clpcEnable;        // the configuration's closed-loop power-control word (1 = enabled)
};
extern tHalPhyRuntime halPhyCtx;
constexpr uint32_t PHY_WORK_BUFFER_BYTES = 4096;
constexpr uint32_t PHY_CAL_DATA_BYTES = 0x4460;

// --- AGC register map --------------------------------------------------------------
extern uint32_t agcRegMap[AGC_REG_MAP_WORDS];
uint32_t halAgc_InitRegMap(void);
inline uint32_t agcAddr(uint32_t slot) { return agcRegMap[slot]; }

// --- Register helpers (WLAN core and RF window) ------------------------------------
uint32_t phyRegRead(uint32_t address);
void phyRegWrite(uint32_t address, uint32_t value);
// Read-modify-write: clear `clear`, then set `set`.
void phyRegRmw(uint32_t address, uint32_t clear, uint32_t set);
// Bits hi..lo of the register = value.
void phyRegField(uint32_t address, uint32_t hi, uint32_t lo, uint32_t value);
// The same on AGC registers named by their map slot (no access when the running
// chip has no such register).
void agcRmw(uint32_t slot, uint32_t clear, uint32_t set);
void agcField(uint32_t slot, uint32_t hi, uint32_t lo, uint32_t value);
void agcWrite(uint32_t slot, uint32_t value);
uint32_t agcRead(uint32_t slot);

// --- HAL PHY module ------------------------------------------------------------------
uint32_t halPhy_Open(tHalMacContext* pMac, void* parameter);
uint32_t halPhy_Start(tHalMacContext* pMac, void* parameter);
uint32_t halPhy_Stop(tHalMacContext* pMac, void* parameter);
uint32_t halPhy_Close(tHalMacContext* pMac, void* parameter);
uint32_t halphy_SetChannel(tHalMacContext* pMac, uint8_t channel, uint32_t cbState, uint32_t txGainCacheFlag);
uint32_t halPhy_SetBbModeIfFtm(tHalMacContext* pMac, uint32_t value);
uint32_t halPhy_SetBbModeAll(tHalMacContext* pMac);
// Tunes the RF transceiver alone to `channel` under bonding state `bonding` (the
// RF-tune debug command); 1 and nothing written for a pair the channel table lacks.
uint32_t halPhy_RfTuneChannel(tHalPhyGroup* phy, uint16_t channel, uint32_t bonding, uint32_t, uint32_t);
uint32_t halPhy_ApplyForcedOrDefaultSetting(tHalMacContext* pMac, uint32_t a, uint32_t b);
uint32_t halPhy_RunSelectedCal(tHalMacContext* pMac);
uint32_t halPhySendFtmStart(tHalMacContext* pMac, const void* pArg);
uint32_t halPhyGetFtmInfo(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halPhy_FtmInfoRsp(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halPhy_SetRegDomain(tHalMacContext* pMac, uint32_t domain);
uint32_t halPhy_GetChainSelect(tHalMacContext* pMac, uint32_t numTx, uint32_t numRx);
// The boot self-test: the power-on calibration's missing-calibration mask lands in
// bits 1..8 of the HAL's boot-test word; a non-zero word keeps the PHY's start off the
// radio and fails the host's START with 38.
void halReportBootTest(const uint8_t* missingCalMask);
uint32_t halBootTest_Failures(tHalMacContext* pMac);
// The PHY's channel change: switches the clocks (halClock_SetBandwidth) when the
// bandwidth class of cbState differs from the PHY's bandwidth word (hphy.regGlobal)
// and keeps the class there. A word of 0x7fffffff (after a power-on calibration or a
// wake-up, when the clock settings may be lost) switches them in any case.
void halSetPhyBandwidth(uint8_t channel, uint32_t cbState);
// The radio has one transmit and receive chain.
uint32_t halPhy_GetChainCount(tHalMacContext* pMac);
uint32_t phyGetChainMode(void);
uint32_t phySetChainPowerRegs(tHalMacContext* pMac);
uint32_t phyIsChainActive(uint32_t band);
uint32_t phyGetExtPa2g(void);
uint32_t phyGetExtPaForBand(uint32_t band);
uint32_t phyIsExtPa2gOnChip13(void);
uint32_t halPhy_IsVhtRf(void);
void halPhy_GetChainCounts(uint32_t* txChains, uint32_t* rxChains);
uint32_t halPhy_GetCalDataBuffer(uint8_t** buffer, uint32_t* size);
uint32_t halPhy_GetStoValue(tHalMacContext* pMac, uint32_t bandMode, uint16_t* value);
uint32_t halPhy_GetTcxoRegs(uint8_t* reg8, uint8_t* reg9);
uint32_t phyIsChipFamily52or53(void);
uint32_t halPhy_GetChipVersion(tHalMacContext* pMac = nullptr);
uint32_t halPhySetNwDensity(tHalMacContext* pMac, uint32_t densityOn, uint32_t density, uint32_t density2);
uint32_t halPhy_GetClpcMode(void);
void phyChooseTpcMode(uint32_t band);
uint32_t halPhy_GetCurChannelIdx(tHalMacContext* pMac);
uint8_t halPhy_GetPrimaryChannel(tHalPhyGroup* phy);

// --- Channel setting -------------------------------------------------------------------
uint32_t HalPhy_SetChannel(tHalPhyGroup* phy, uint8_t channel, uint32_t cbState);
uint32_t phySetChannel(tHalPhyGroup* phy, uint8_t channel, uint32_t cbState);
void phyBasebandConfig_v2(uint32_t freqMHz, uint32_t cbState, uint32_t bandwidth);
void phyPrepareBand(tHalPhyGroup* phy, uint8_t channel);
void phyConfigCurrentChannel(tHalPhyGroup* phy, uint32_t bandwidth, uint32_t internalPa);
void phyBlockReset(void);
void phySetMode(tHalPhyGroup* phy, uint32_t mode);
uint32_t phyGetMode(tHalPhyGroup* phy);
void phySetBbMode(uint32_t value);
void phyLoadTxGainLut(uint8_t channel, uint32_t internalPa);
void phyLoadRxGainLut(uint32_t freqMHz);
void phySetAgcSkuField(void);
uint32_t phyGetChannelGroup(uint8_t channel, uint32_t cbState);
uint32_t phyBandwidthOf(uint32_t cbState);
uint32_t rfGetFoundryBit(void);
void rfTuneChannel(tHalPhyGroup* phy, uint32_t freqMHz, uint32_t bandwidth);
void rfProgramChannelCode(tHalPhyGroup* phy, uint32_t code);
void phyApplyRxFilterCodes(void);
extern uint32_t rfSynthShadow;

// --- TX FIR filters --------------------------------------------------------------------
extern uint8_t phyFir40MhzChoice;  // from the NV firmware configuration (1 and 2 pick the alternative set)
void phySelectTxFirFilters(uint32_t freqMHz, uint32_t cbState, uint32_t bandwidth);
void phySelect11bTxFilter(void);
uint32_t phyGetHwBandwidth(void);

// --- RF chip programmes ------------------------------------------------------------------
extern uint32_t rfRegAddrTable[14];
void rfInitRegAddrTable(void);
void phyApplyChipProgram(tHalPhyGroup* phy, uint8_t centre, uint32_t bandwidth, uint32_t internalPa);
void rfSetPaPathBit(uint32_t on);
void rfSetExtPaBias(uint8_t channel, uint32_t internalPa);
void rfSetPaBiasSku9(void);

// --- RF transceiver helpers --------------------------------------------------------------
uint32_t rfSetDcoCodes(int8_t i, int8_t q);
void rfGetDcoCodes(int32_t out[2]);
void rfDcoCalEnter(void);
void rfDcoCalLeave(void);
uint32_t rfGetTxGainTrim(uint32_t x);
uint32_t rfIs11acSupported(void);
void rfSaveRegsForDpd(void);
void rfRestoreRegsForDpd(void);
void phyDpdRampTable(uint32_t n, uint32_t* out);
void phyDpdCapture(uint32_t n, uint16_t* out);
void phyDpdLoadGainTable(uint32_t freqMHz);
void rfModeHook(uint32_t mode);

// --- Waveform engine and signal-quality accessors ------------------------------------
constexpr uint32_t PHY_WFM_MAX_SAMPLES = 1024;
void phyWfmLoad(const int16_t* samples, uint32_t n);
void phyWfmStart(uint32_t mode, uint32_t a, uint32_t b, uint32_t c, uint32_t count);
void phyWfmStop(void);
uint8_t phyWfmPlaying(void);
void phyToneLoad(const uint32_t* table, uint32_t n);
void phyToneStart(uint32_t x, uint32_t y, uint32_t sel);
void phyToneStop(uint32_t a, uint32_t b);
uint32_t phySqSetRttMode0(void);
uint32_t phySqSetRttMode1(void);
uint32_t phySqSetRttMode2(void);
uint32_t phySqReadRtt0(uint32_t* out);
uint32_t phySqReadRtt1(uint32_t* out);
uint32_t phySqReadRtt2(uint32_t* out);
uint32_t phySqReadReg(uint32_t index);
uint32_t phySqSetThCd(uint32_t v);
uint32_t phySqGetThCd(uint32_t* out);
uint32_t phySqSetThD(uint32_t v);
uint32_t phySqGetThD(uint32_t* out);
uint32_t phySqEnableCounters(void);
uint32_t phySqReadCounterA(uint32_t* out);
uint32_t phySqReadCounterB(uint32_t* out);
void phyRegTrace(const char* name, uint32_t tag);

// --- Start sequence --------------------------------------------------------------------
void halProcessPyxaPhyStart(tHalMacContext* pMac);

// --- Wake-up restore and chain-control registers ---------------------------------------
void phyRestoreRegistersOnWakeup(tHalMacContext* pMac);
uint32_t phyUpdateChainCtrlRegs(uint32_t mode);  // 1 save, 0 restore
void phyColdBootRxCal(tHalMacContext* pMac);

// --- Shared calibration helpers this code calls (the calibration issues build the rest) --
constexpr uint32_t PHY_CAL_DPD_FAILS = phy_cal::kDpdFails, PHY_CAL_DPD_SUCCESSES = phy_cal::kDpdSuccesses,
                   PHY_CAL_MPI_START = phy_cal::kMpiStart;
uint32_t phyCal_GetBand(void);
uint32_t phyCal_GetXpaFlag(void);
uint32_t phyCal_GetScpcEnable(void);
uint32_t phyCal_SetResetReg(void);
uint32_t phyCal_PulseResetReg(void);
void phyCal_HoldTxCtrl(void);
void phyCal_ReleaseTxCtrl(void);
void phyCal_SetTxGain(uint32_t gainIdx, int32_t power);
void phyCal_ToneOn(void);
void phyCal_ToneOff(void);
void phyCal_LoadWaveform256(const uint32_t* table, uint32_t n);
void phyCal_ApplyChipFixup(void);
void phyCal_SetBit14(void);
void phyCal_Set5gReg(void);
uint32_t phyCal_GetSubBand(void);
// State of later parts that the PHY start clears.
// The forced TX power of the override constraint (phy_tx_power.cpp).
struct tPhyTxPwrOverride {
  uint8_t active;
  int8_t power;       // forced gain, quarter-dB steps relative to 7 dBm
  uint8_t savedMode;  // the loop mode before the override
  uint8_t savedScpc;  // isSCPC before the override
};
extern tPhyTxPwrOverride phyTxPwrOverride;
extern uint32_t pttChannelCache, pttDpdState, dpdRunning;
// The transmit engine's error interrupt (source 79): logged, counted and cleared.
extern uint32_t halTxpErrorCount;
uint32_t halTxpError_IntrHandler(void* context, uint32_t source);
