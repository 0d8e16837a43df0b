// The predistortion estimator: one loop-back capture of the DPD ramp into the
// 128-entry predistortion table (an amplitude-binned, piecewise-linear inverse of the
// power amplifier's AM/AM and AM/PM), with the compression point, the band's open-loop
// start MpiStart and the slope check. Integer arithmetic only; not re-entrant.
#pragma once

#include <cstdint>

constexpr uint32_t DPD_BINS = 128;
constexpr uint32_t DPD_RESULT_NO_DATA = 9;  // fewer than 1024 samples, or no work memory

// Vectoring CORDIC: magnitude and angle (Q9 radians, pi = 1608) of (x, y).
void dpdCordicVector(int32_t x, int32_t y, uint32_t iterations, bool compensate, int32_t* mag, int32_t* angle);
// Rotation CORDIC: (mag, 0) rotated by angle (Q9).
void dpdCordicRotate(int32_t mag, int32_t angle, uint32_t iterations, bool compensate, int32_t* i, int32_t* q);
// Two-column least squares in Q26 over up to 8 rows; false when a row count is off.
bool dpdLeastSquares2(const int64_t (*rows)[2], const int64_t* target, uint32_t n, int64_t out[2]);
// The triangle of n samples with peak p.
void dpdTriangle(uint32_t n, int32_t peak, int32_t* out);
// Formats edges, gain slope, phase slope, gain and phase into the five table fields.
int32_t dpdFx_Format(const int32_t* edges, const int32_t* gainSlope, const int32_t* phaseSlope, const int32_t* gain,
                     const int32_t* phase, uint32_t n, int32_t* a, int32_t* b, int32_t* c, int32_t* d, int32_t* e);
// The bin fit of n reference and response samples (I/Q pairs): edges, value and slope of
// the AM/AM curve, value and slope of the AM/PM curve.
int32_t dpdFx_BinFit(const int32_t* xI, const int32_t* xQ, const int32_t* yI, const int32_t* yQ, uint32_t n,
                     int32_t* edges, int32_t* gain, int32_t* gainSlope, int32_t* phase, int32_t* phaseSlope);
// The first-fit table applied to one sample, as the hardware does.
void dpdFx_ApplyModel(int32_t i, int32_t q, int32_t* outI, int32_t* outQ);

// Returns 1, 0 or 9 (see the check): out[0..4] the formatted a..e, out[5..9] the fit.
uint32_t dpdFx_Calibrate(int32_t xFxdBO, int32_t xNum, int32_t xPrd, int32_t yUniBO, int32_t yNum, int32_t yPrd,
                         const int16_t* y, uint32_t n, int32_t* out[10]);
// The slope check of the first 20 gain slopes (out[2]) against the band's limit; in
// repair mode the entries up to the last one above it copy the next. Keeps the result
// as the band's dpdCheckFlag.
uint32_t dpdFx_CheckResult(int32_t* out[10]);
uint32_t dpdFx_Estimate(int32_t xFxdBO, int32_t xNum, int32_t xPrd, int32_t yUniBO, int32_t yNum, int32_t yPrd,
                        const int16_t* y, uint32_t n, int32_t* out[10]);
void DpdLutProc_alignPsatBoT(uint32_t n, int32_t backOff, const int32_t* xI, const int32_t* xQ, int32_t* yAmp,
                             int32_t* yPhase);

// The model table (a, c, e, b, d blocks) of the last first fit.
extern int32_t dpdModelTable[5][DPD_BINS];
// The band's open-loop start offset of the RF configuration (quarter steps).
int32_t phyCal_GetBandPowerOffset(void);
