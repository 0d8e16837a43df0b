// The RF calibrations of the WLAN PHY and their shared helpers: calibration band,
// modes and loop-back switches, tone generators, capture and hardware FFT,
// fixed-point helpers, the calibration tone list and the correction-filter design,
// the RX DC-offset calibration, the presence check, the envelope-detector settings,
// the temperature compensation and the cold-boot calibration block.
#pragma once

#include <cstdint>

#include "phy_cal_layout.h"

struct tHalMacContext;
struct tHalPhyGroup;

// --- Shared state -------------------------------------------------------------------
struct tPhyCalBwRecord {
  uint8_t calstoreOpMode;  // cfg_calstore_op_mode of the cold-boot block
  uint8_t txBwMHz;         // TX calibration bandwidth
  uint8_t rxBwMHz;         // rx_bw_cfg
  uint8_t invalidCaptures;
  int8_t powerOffset[4];   // band 0; bands 1 and 4; band 2; band 3
};
extern tPhyCalBwRecord phyCalBw;
struct tPhyTxCalState {
  uint8_t inProgress;
  uint32_t hk0, hk1;
  uint32_t curTone;  // 12 at boot
  uint32_t savedToneGen, savedCapture, savedAgc04;
};
extern tPhyTxCalState phyTxCalState;
constexpr uint32_t PHY_CAL_RECORD_BYTES = 40;
extern uint8_t phyCalRecord[PHY_CAL_RECORD_BYTES];  // travels with calTable in the cold-boot block

// --- Per-band values and cache initialisation ---------------------------------------
uint32_t phyCal_GetBandFlag2(void);
void phyTxLoInitCache(void);
void phyRxDcoInitCache(void);

// --- Modes and switches ---------------------------------------------------------------
void phyCal_SetCalMode(uint32_t leave);
void phyCal_ResetAgcGain(void);
void phyCal_SetRxGainOverride(uint32_t override, uint32_t gain);
void phyCal_ForceRxGain(uint32_t gain);
void phyCal_AgcApply(void);
void phyCal_AgcApplyWrite(void);
void phyCal_SetLoopbackMode(uint32_t mode);
void phyCal_LoopbackOn(uint32_t loadWaveform);
void phyCal_LoopbackOff(void);
void phyCal_TxGainApply(void);

// --- Tone generators -------------------------------------------------------------------
void phyCal_SetTone(int32_t t);
void phyCal_SetTxTone(uint32_t bwIdx, int32_t t);
void phyCal_StopTxTone(void);
void phyCal_LoadWaveform640(const int16_t* table);

// --- Capture and FFT ---------------------------------------------------------------------
constexpr uint32_t PHY_CAL_FFT_POINTS = 64;
struct tPhyCplx {
  int32_t i, q;
};
uint32_t phyCal_CaptureTrigger(void);
void phyCal_CaptureStats(int32_t out[3]);  // {mean, minimum, maximum}
void phyCal_ReadCapture(int32_t buf[PHY_CAL_FFT_POINTS]);
void phyCal_HwFft(const tPhyCplx* in, tPhyCplx* out, uint32_t shift);
uint32_t phyCal_ToneToFftBin(int32_t t);
uint32_t phyCal_BitReverse6(uint32_t x);
uint32_t phyCal_BitReverse(uint32_t x, uint32_t n);

// --- Fixed-point helpers -----------------------------------------------------------------
int32_t phyCal_SignExtend(uint32_t x, uint32_t n);
uint32_t phyCal_ClampUnsigned(int32_t x, uint32_t n);
int32_t phyCal_Saturate(int32_t x, uint32_t n);
int32_t phyCal_OrSignExtend(uint32_t x, uint32_t n);
// Ten 9-bit two's-complement values as one bit stream, 16 bits per word in words
// 0..5 (value k at stream bits 9k..9k+8); bits above 9 of word 5 and bits 31..16
// of every word are kept. Packing saturates each value to -256..255.
void phyCal_PackTaps9(const int32_t values[10], uint32_t words[6]);
void phyCal_UnpackTaps9(const uint32_t words[6], int32_t values[10]);

// --- Tone list and correction design -------------------------------------------------------
constexpr uint32_t PHY_CAL_MAX_TONES = 33;
struct tPhyToneList {
  uint16_t bwMHz;
  int32_t tones[PHY_CAL_MAX_TONES];
  uint16_t count;
};
void calUtils_compCalBwToneIdx_new(tPhyToneList* list, uint32_t mode, uint32_t sel);
struct tPhyQcorOut {
  int32_t a[5], b[5];
  uint32_t taps;
};
void calUtils_compQcor(tPhyQcorOut* out, const tPhyCplx* imb, uint32_t numTaps, const tPhyToneList* list,
                       uint32_t tapMode, uint32_t designMode);

// --- RX DC offset ---------------------------------------------------------------------------
void phyRxDcoSetCode(uint32_t chain, uint32_t i, uint32_t q);
void phyRxDcoGetCode(uint32_t chain, uint32_t* i, uint32_t* q);
void phyRxDcoSaveToCache(void);
void phyRxDcoRestoreFromCache(void);
void phyRxDcoCal(uint32_t mode);
void phyRxDcoCalHalfScale(uint32_t chain);
void phyRxDcoSweep(uint32_t gain, uint32_t toneOn);
void phyRxDcoSweepLog(uint32_t gain, uint32_t toneOn);
int32_t phyRxDcoReadEstimate(int16_t* i, int16_t* q);
void phyCalMeasureDc(int32_t* i, int32_t* q);
// The successive approximation on its own (also run by the RF DC-offset calibration).
void phyRxDcoSearch(uint32_t* i, uint32_t* q);
// The raw 10-bit estimate as the search reads it (doubled, 16-bit).
int16_t phyRxDcoEstimateValue(uint32_t raw);

// --- TX LO and IQ ----------------------------------------------------------------------------
void phyTxLoSetCorrection(uint32_t gainIdx, uint32_t i, uint32_t q);
void phyTxLoGetCorrection(uint8_t out[2], uint32_t gainIdx);
void phyTxLoSaveToCache(void);
// Power of FFT bin `tone` of one capture, or -1 when the capture is invalid.
int32_t phyTxLoMeasure(int32_t tone);
void phyTxLoSearch(uint8_t out[2], uint32_t gainIdx, uint32_t i0, uint32_t q0, uint32_t measureMode);
void phyTxLoCal(const uint8_t* gainList, uint32_t fillOthers, uint32_t useEnvDet);
void phyTxLoCalOne(uint32_t gainIdx, uint32_t fillOthers);
// coeffs: five a taps then five b taps; corrMode 0 the table, 1 the housekeeping taps.
void phyTxIqSetCorrection(uint32_t gainIdx, const int32_t coeffs[10], uint32_t corrMode);
void phyTxIqGetCorrection(uint32_t gainIdx, int32_t coeffs[10], uint32_t corrMode);
void phyHkIqSet(const int32_t coeffs[10]);
void phyHkIqGet(int32_t coeffs[10]);
void phyHkIqSaveToCache(void);
void phyTxIqSaveToCache(void);
// The FFT bin a TX IQ search reads for a tone (half the tone, folded into -32..31;
// the tone itself for corrMode 2).
int32_t phyTxIqSearchBin(int32_t tone, uint32_t corrMode);
// The centre taps (a_mid, b_mid) of one tone: out = {A, B}.
void phyTxIqSearchTone(int32_t out[2], int32_t tone, uint32_t gainIdx, uint32_t corrMode, uint32_t coarse,
                       uint32_t iterations, uint32_t stepB, uint32_t stepA, uint32_t useEnvDet);
void phyTxIqEstimate(tPhyQcorOut* coeffs, uint32_t numTaps, const tPhyToneList* list, uint32_t gainIdx,
                     uint32_t useEnvDet, uint32_t tapMode);
void phyTxIqCal(const uint8_t* gainList, uint32_t fillOthers, uint32_t numTaps, uint32_t enablePath, uint32_t toneMode,
                uint32_t tapMode);
void phyTxIqCalOne(uint32_t gainIdx, uint32_t allGains);
// Housekeeping (tone-generator path) LO and IQ calibrations.
void phyHkTxLoCal(const uint8_t* gains, uint32_t n, int32_t tone, uint32_t useEnvDet, uint32_t measureMode);
void phyHkTxIqCal(uint32_t gainIdx, uint32_t loadWaveform, uint32_t toneMode);

// --- RX IQ correction rows ---------------------------------------------------------------------
constexpr uint32_t PHY_RX_IQ_ROWS = 40;
void phyRxIqReadCoeffRow(uint32_t row, int32_t coeffI[5], int32_t coeffQ[5]);
void phyRxIqWriteCoeffRow(uint32_t row, const int32_t coeffI[5], const int32_t coeffQ[5]);
void phyRxIqSetCentreTaps(uint32_t row, int32_t ci, int32_t cq);
void phyRxIqGetCentreTaps(uint32_t row, int32_t* ci, int32_t* cq);
void phyRxIqClearTable(void);
void phyRxIqSaveToCache(void);
void phyRxIqRestoreFromCache(void);
// FFT measurement of n tones: out[i] = {I, Q} of tone i.
void phyCalFftMeasure(const int32_t* tones, uint32_t n, int16_t (*out)[2]);
// One image measurement at +/- tone.
void phyRxIqMeasureImage(int32_t tone, int32_t* ampEst, int32_t* phaseEst, int32_t* ssb);
// The calibration of the row of rxGain / 2, written to all 40 rows and cached.
void phyRxIqCal(uint32_t txGainIdx, uint32_t rxGain, uint32_t runHkTxCal);
// The PHY's alternate loop-back (mode 5 instead of 3 for the RX IQ loop).
extern uint32_t phyAltLoopback;

// --- Cache restore and HDET values ---------------------------------------------------------------
void updateTxLoCorrectFromCacheToHw(void);
void phyTxIqRestoreFromCache(void);
void phyTxIqCopyToAllBands(void);
void phyHkIqRestoreFromCache(void);
void phyHkIqCopyToBands(void);
void phyRxIqClearRows(void);
void phyRxIqRestoreRowsFromImage(void);
void phyHdetFrontEndRestore(void);
// The current band's cached power table into the power lookup.
void phyPowerTableRestore(void);
void phyHdetFrontEndSave(void);
void updateHdetValueFromCacheToHw(void);
void updateHdetValue24FromCacheToHw(void);
void phyHdetDcoSave(void);
uint32_t phyCal_GetChannelIndex24(void);
uint32_t phyCal_GetTxGainCode(void);
void phyCal_FillTxGainCodes(void);
void phyCal_LogTempCompState(void);
void phyTpcTableSaveRestore(uint32_t save, uint32_t slot);
extern uint32_t phyDpdGainCodes[4];  // the predistortion's TX gain code per band group
// The RF bias trim from the fuse (read once): bits 15..11 of the RF bias register.
struct tPhyBiasTrim {
  uint8_t read;  // the fuse was read
  uint32_t fuse;
};
extern tPhyBiasTrim phyBiasTrim;
void phyCal_RfBiasTrim(void);
// The trim field for a fuse value: 0..31.
uint32_t phyCal_BiasTrimCode(uint32_t value);
void phyCal_ReapplyChannel(tHalMacContext* pMac, uint32_t internalPa, uint32_t clpcMode3);
// The AGC tuning registers for the current band, bandwidth, chip variant and RF
// configuration (phy_board_tune.cpp).
void phyAgcTune(void);
// The platform table row the chip family and the platform type select: six words for
// 0xfb014000..0xfb014014, null when the family or type has none.
const uint32_t* phyCal_PlatformRow(uint32_t family, uint32_t platformType);
void phyCal_ApplyPlatformTable(void);

// --- Presence check ---------------------------------------------------------------------------
void phyCal_CheckCalDataPresent(tHalMacContext* pMac, uint32_t ignored, const uint8_t* indexList, uint8_t* missing);

// --- Envelope detector ---------------------------------------------------------------------------
struct tPhyEnvDetConfig {
  uint32_t threshold;      // written to 0xfb00142c at set-up
  uint32_t testCaptures;   // per setting
  uint32_t clipLimit;      // a capture clips at -(limit + 1) or limit
  uint32_t zeroPeaks;
};
extern tPhyEnvDetConfig phyEnvDetConfig;
struct tPhyEnvDetSetting {
  uint32_t a, b, c;
};
void find_env_det_settings(tPhyEnvDetSetting* out, uint32_t mode, uint32_t variant, uint32_t tries);
void phyEnvDetSetup(uint32_t variant);
void phyEnvDetSearch(tPhyEnvDetSetting* out, uint32_t mode, uint32_t unused, uint32_t tries);

// --- Temperature compensation ------------------------------------------------------------------
struct tPhyTempState {
  uint8_t fuseReads;
  uint8_t hotEnable, hotFlag;
  int8_t tfuseSensorOffset;
  int32_t previous, current;
  int32_t nominal;    // nominal sensor reading at room temperature
  int32_t reference;  // actual sensor reading at room temperature
  uint32_t rawFuse;
  uint32_t saved[5];
};
extern tPhyTempState phyTempState;
extern uint32_t tempCmpSwCountInterval;
int32_t phyTempSensorRead(void);
void phyTempSensorFuseRead(void);
// The fuse block's sense pulse: the fuse words read valid after it.
void phyCal_FuseSensePulse(void);
uint32_t phyTempCompEnables(void);
void phyScpcStart(void);
void SCPCTempCompensation(void);
void CLPCTempCompensation(void);
void phyTempCompDispatch(uint32_t init);
void phyScpcInitialAtten(uint32_t x);
void phyPowerModeSelect(void);

// --- Cold-boot calibration block -----------------------------------------------------------------
constexpr uint32_t PHY_CALDATA_ERR_UPLOAD_FAILURE = 1u << 0;
constexpr uint32_t PHY_CALDATA_ERR_NO_NV_AND_CAL_RVD = 1u << 1;
constexpr uint32_t PHY_CALDATA_ERR_UNDEFINED_BOOT_DATA_TYPE = 1u << 2;
constexpr uint32_t PHY_CALDATA_ERR_CHECKSUM_FAILURE = 1u << 3;
constexpr uint32_t PHY_CALDATA_ERR_VER_NOT_MATCH_PHYFW = 1u << 4;
namespace phy_cal_block {
constexpr uint32_t kMagic = 0x55775577;
constexpr uint8_t kMajor = 1, kMinor = 19;
constexpr uint32_t kCalCount = 12, kMaxN = 14, kCalTable = 16, kRecord = 17456, kStatus = 17496, kChecksum = 17500;
constexpr uint32_t kBytes = 17504;
static_assert(kCalTable + PHY_CAL_BANDS * PHY_CAL_ENTRY_BYTES == kRecord);
static_assert(kRecord + 40 == kStatus);
}  // namespace phy_cal_block
struct tPhyColdBootState {
  uint8_t bootDataType;
  uint8_t useStored;
  uint8_t skip;
};
extern tPhyColdBootState phyColdBoot;
extern uint8_t coldBootCalEnabled;
extern uint8_t coldBootRunCal;
extern uint8_t phyCalDataBlock[phy_cal_block::kBytes];
uint32_t phyCalData_Checksum(void);
bool phyCalData_Check(void);
void phyCalData_InitHeader(void);
void phyCalData_SetStoreMode(tHalMacContext* pMac);
void phyCalData_OnOpen(tHalMacContext* pMac);
// The decisions of the open for a downloaded type and the bytes the control channel filled.
void phyCalData_OnOpenDownloaded(tHalMacContext* pMac, uint8_t type, uint32_t length);
void phyCalData_OnStart(tHalPhyGroup* phy);
void phyCalData_PrintStatus(void);

// --- Power-on calibration sequence ------------------------------------------------------------------
struct tPhyCalStatus {
  uint8_t missingCalMask;  // bit 0 RX DCO, 1 RX path check, 2 TX LO, 3 TX IQ
  uint32_t dpdRepairMode;
  uint32_t savedTxCtrl;
};
extern tPhyCalStatus phyCalStatus;
void HalPhy_CalibrateOrRestore(tHalPhyGroup* phy, uint8_t channel, uint32_t powerOnCal);
void HalPhy_PowerOnCalSequence(tHalPhyGroup* phy);
void HalPhy_DpdCalAtChannel(tHalPhyGroup* phy);
int16_t HalPhy_DpdCalAveraged(tHalPhyGroup* phy, uint32_t count, uint8_t channel);
void HalPhy_TxLoCalAllBands(tHalPhyGroup* phy);
void HalPhy_TxLoCal24(tHalPhyGroup* phy);
void halPhy_FillPlutAllBands(tHalMacContext* pMac);
void halPhy_FillPlutWithDpd(tHalMacContext* pMac);
void halPhy_StoreHdetDco24(tHalMacContext* pMac);
void halPhy_ScpcPowerOnCal(tHalMacContext* pMac, uint8_t channel);
void HalPhy_LogCalTable(void);

// --- Calibration dispatcher and ADC capture ----------------------------------------------------------
void phyCalRunById(uint32_t chainArg, uint32_t calId);
// RF DC offset: codes 0..255 per branch (offset binary), the DC result of the
// measurement block per branch (11-bit), one bisection, and the calibration.
void phyRfDcoSetCodes(uint32_t i, uint32_t q);
void phyRfDcoMeasure(int32_t* i, int32_t* q);
void phyRfDcoBisect(uint8_t out[2]);
void phyRfDcoCal(uint32_t skipBaseband);
void phyRxFilterCodeFromChip(void);
// The RX filter codes {A, B} per 5 GHz sub-band (phyCal_GetSubBand), as the tuning left them.
constexpr uint32_t PHY_RX_FILTER_SUB_BANDS = 6;
extern uint16_t phyRxFilterSubBandCodes[PHY_RX_FILTER_SUB_BANDS][2];
const uint16_t* phyCal_RxFilterCodes(uint32_t subBand);
// Tuning by measurement: the pair with the largest AC power; returns A x 256 + B.
uint32_t phyRxFilterTune(void);
// RX gain set-up around the power-detector measurements, and its restore.
void phyPdetGainSetup(void);
void phyPdetGainRestore(void);
// Captures 1024 samples when start is 0 and copies [start, start + count) as {I, Q}
// 16-bit pairs; 5 when the window passes the 1024 samples.
uint32_t phyAdcCapture(uint32_t start, uint32_t count, uint32_t signedMode, void* out);
void phyAdcCapture256(uint32_t n, int32_t out[256][2]);
uint32_t phyAdcAcPower(void);
// Production-test helpers: the closed-loop set-up of `mode` with the cached detector
// values, then (RF chips above 1) the PDADC range and the 11-bit detector offset `code`;
// the TX gain word (gain in bits 7..0, signed offset in 15..8); one PLUT byte; the
// per-band RSSI correction by the external LNA flags.
void phyPtt_SetHdetCode(uint32_t mode, uint32_t code);
void phyPtt_SetTxGain(uint32_t word);
void phyPtt_GetTxGainTableByte(uint8_t idx, uint8_t* out);
void phyPtt_SetTxGainTableByte(uint8_t idx, const uint8_t* in);
int8_t phyPtt_AdjustPowerIndex(int8_t p);
