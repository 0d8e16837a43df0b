// Narrow-band packet-loss concealment of the speaker path: a history of the last
// samples, pattern matching by the sum of absolute differences for a lost chunk,
// repetition of what followed the best match with cross-fades at both ends, and a
// fade-out when losses go on. The output is the history delayed by the cross-fade
// length. 16-bit fixed point, Q15 weights, saturating.
#pragma once

#include <cstdint>

constexpr uint32_t NBPLC_MAX_HISTORY = 250;
constexpr uint32_t NBPLC_MAX_XFADE = 29;
constexpr uint32_t NBPLC_MAX_CHUNK = 60;

struct NBPLC_Params {
  uint8_t N;      // chunk length, 30..60
  uint8_t M;      // template length
  uint8_t H;      // history length, at least N + X, at most 250
  uint8_t D;      // decimation of the match
  uint8_t step;   // distance between candidate positions
  uint8_t X;      // cross-fade length, at most 29
  uint16_t attenuationStep;   // Q15 gain taken off per sample while fading
  uint16_t unattenuated;      // lost chunks repeated at full gain
  uint16_t lostLimit;         // lost chunks after which the history stands still
};

struct NBPLC_State {
  int16_t xfadeRemaining;
  int16_t xfadePosition;
  int16_t lostCount;
  int16_t gain;
  int16_t compared;
  int16_t xfadeStep;
  int16_t xfade[NBPLC_MAX_XFADE];
  int16_t history[NBPLC_MAX_HISTORY];
  int16_t scratch[2 * NBPLC_MAX_XFADE];
};

// 0, or -1 N outside 30..60, -2 M = 0, -3 X > 29, -4 N + X > H, -5 H > 250, -6 D = 0,
// -7 step = 0 (the last three keep values the history and the search cannot take away
// from the concealment).
int32_t NBPLC_Init(const NBPLC_Params* p, NBPLC_State* s);
void NBPLC_Process(const NBPLC_Params* p, NBPLC_State* s, int16_t* samples, uint32_t count, uint32_t lost);
void NBPLC_ProcessChunk(const NBPLC_Params* p, NBPLC_State* s, const int16_t* x, uint32_t n, uint32_t lost);
uint32_t NBPLC_FindMatch(const NBPLC_Params* p, const NBPLC_State* s, const int16_t* tmpl, int32_t last);
