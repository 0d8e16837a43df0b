// The predistortion calibration: the amplitude ramp sent through the transmitter and
// taken back through the internal loop-back, the phase search that puts the capture on
// the I axis, the estimator run, the 128-entry DPD table write and its read-back into
// the band's calibration cache, and the two TX power measurements through the TPC
// block's sensed-power register.
#pragma once

#include <cstdint>

struct tHalPhyGroup;

constexpr uint32_t DPD_TABLE_BASE = 0xfb019000;  // 128 entries of four 16-bit registers
constexpr uint32_t DPD_PHASES = 507;             // rotators at -149 + 0.5 k degrees
constexpr uint32_t DPD_PHASE_ZERO = 298;         // the 0 degree rotator
constexpr uint32_t DPD_MAX_ATTEMPTS = 7;

// The band's last capture y (1024 x {I, Q}) and the working arrays a..e the table is
// written from.
extern int16_t dpdCaptureY[1024 * 2];
extern int32_t dpdWork[5][128];
// The DPD waveform last loaded (10-bit two's complement, low bits of each word).
extern uint16_t dpdWaveI[256], dpdWaveQ[256];
// Attempts of the last phyDpdCal, all attempts since start-up, and the phase index of the
// last ramp.
extern uint32_t dpdLastAttempts, dpdAttemptsTotal, dpdLastPhase;

void phyDpdCal(tHalPhyGroup* ctx, uint32_t txGain, uint32_t doLoCal, uint32_t doIqCal, uint32_t dcoSweep,
               uint32_t doRxIq, uint32_t unused, int32_t rxGain, uint32_t unused2, uint32_t writeTable);
void phyDpdCapture(tHalPhyGroup* ctx, uint32_t txGain, uint32_t doLoCal, uint32_t doIqCal, uint32_t dcoSweep,
                   uint32_t doRxIq, int32_t rxGain, int16_t* buffer);
void phyDpdPrepare(tHalPhyGroup* ctx, uint32_t txGain, uint32_t doLoCal, uint32_t doIqCal, uint32_t dcoSweep,
                   int32_t rxGain);
void phyDpdFrontEndSetup(tHalPhyGroup* ctx, uint32_t txGain, uint32_t loadWaveform);
uint32_t phyDpdPhaseSearch(const uint32_t* list, uint32_t n, int32_t wI, int32_t wQ);
// The phase after the 45 degree back-off of the ramp's own angle, limited to the table.
uint32_t phyDpdBackOffPhase(uint32_t searched);
void phyDpdLoadRampWaveform(uint32_t amp, uint32_t phase);
void phyDpdSetRxGain(uint32_t gain);
void phyDpdTuneChannel(tHalPhyGroup* ctx, uint32_t freqMHz);
// The channel number of a frequency as the tuning maps it.
uint32_t phyDpdChannelOfFreq(uint32_t freqMHz);
void phyDpdRestoreFrontEnd(void);
// The clipping test: accepted when the first components of y[0..255] reach no further
// above zero than below it.
bool phyDpdCaptureAccepted(const int16_t* y, uint32_t attempt);
void phyDpdCompute(const int16_t* y);
void phyDpdWriteTableEntry(uint32_t index, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e);
void phyDpdWriteTable(const int32_t* a, const int32_t* b, const int32_t* c, const int32_t* d, const int32_t* e);
void phyDpdTableToCache(void);
// Array k (0..4 = a..e) entry i of the band's cached table.
int16_t phyDpdCachedEntry(uint32_t band, uint32_t k, uint32_t i);
int32_t phyDpdMeasureTxPower(uint32_t pdadcOffset, int32_t target, uint32_t powerIdx, uint32_t unused, uint32_t row);
int32_t phyDpdPowerCheck(uint32_t pdadcOffset, int32_t target, uint32_t powerIdx, uint32_t unused, uint32_t row,
                         uint32_t measure);
uint32_t phyDpdScalePdadc(uint32_t raw, uint32_t offset, uint32_t range);
