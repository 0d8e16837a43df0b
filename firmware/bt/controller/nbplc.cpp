// Narrow-band packet-loss concealment (see nbplc.h).
#include "nbplc.h"

#include <cstring>

#include "bt_dbg.h"

namespace {
// Hides lost audio chunks by replaying the stretch of past signal that best matches the newest
// samples. One history buffer, newest sample last, feeds both paths: good chunks are shifted in,
// lost ones are synthesised from it, and output is then read X samples behind its end. That delay
// keeps the last X samples changeable, so a loss can be faded in. NBPLC_Init must accept the
// parameters and clear the state before any processing.
constexpr const char* kFile = "nbplc_main";

int16_t sat(int32_t v) { return static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v); }
// a blended towards b with Q15 weight w.
int16_t blend(int16_t a, int16_t b, int32_t w) { return sat(a + ((w * (b - a)) >> 15)); }

void shift_in(const NBPLC_Params* p, NBPLC_State* s, const int16_t* x, uint32_t n) {
  std::memmove(s->history, s->history + n, (p->H - n) * sizeof(int16_t));
  std::memcpy(s->history + p->H - n, x, n * sizeof(int16_t));
}

void good_chunk(const NBPLC_Params* p, NBPLC_State* s, const int16_t* x, uint32_t n) {
  shift_in(p, s, x, n);
  if (s->lostCount < 1 && s->xfadeRemaining < 1) {
    s->lostCount = 0;
    return;
  }
  // The first good chunk after a loss fades from the stored continuation into it.
  const uint32_t k = static_cast<uint32_t>(s->xfadeRemaining) < n ? static_cast<uint32_t>(s->xfadeRemaining) : n;
  int32_t w = 0;
  for (uint32_t i = 0; i < k; ++i) {
    w += s->xfadeStep;
    s->history[p->H - n + i] = blend(s->xfade[s->xfadePosition + i], x[i], w);
  }
  s->xfadePosition = static_cast<int16_t>(s->xfadePosition + k);
  s->xfadeRemaining = static_cast<int16_t>(s->xfadeRemaining - k);
  s->lostCount = 0;
}

void count_loss(const NBPLC_Params* p, NBPLC_State* s) {
  if (s->lostCount < p->lostLimit) ++s->lostCount;
}

void lost_chunk(const NBPLC_Params* p, NBPLC_State* s, uint32_t n) {
  if (s->lostCount >= p->lostLimit) return;
  const uint32_t H = p->H, M = p->M, X = p->X;
  // The latest match start that still leaves n + X samples after the match. With H = 200, M = 40,
  // X = 10 and n = 60 it is 89, so src is at most 129 and the copies end at 199.
  const int32_t last = static_cast<int32_t>(H) - static_cast<int32_t>(M + X + n) - 1;
  const uint32_t pos = NBPLC_FindMatch(p, s, s->history + H - M, last);
  // The samples that followed the best match: n for the chunk, X for the continuation.
  const uint32_t src = M + pos;
  if (src + n + X > H || src < X) {
    PFAL_DBG_Fault(kFile, __LINE__);
    return;
  }
  // Both copies come before the fade below, because the continuation may reach into the last X
  // samples, which that fade overwrites.
  std::memcpy(s->scratch, s->history + src, n * sizeof(int16_t));
  std::memcpy(s->xfade, s->history + src + n, X * sizeof(int16_t));
  s->xfadeRemaining = static_cast<int16_t>(X);
  s->xfadePosition = 0;
  int32_t w = 0;
  // The X samples not yet emitted fade towards those just before src, so they lead smoothly into
  // the copied chunk.
  for (uint32_t i = 0; i < X; ++i) {
    w += s->xfadeStep;
    s->history[H - X + i] = blend(s->history[H - X + i], s->history[src - X + i], w);
  }
  shift_in(p, s, s->scratch, n);
  if (s->lostCount < p->unattenuated) {
    s->gain = 0x7fff;
    count_loss(p, s);
    return;
  }
  int32_t g = s->gain;
  for (uint32_t i = 0; i < n; ++i) {
    g -= p->attenuationStep;
    if (g < 0) g = 0;
    // The gain falls on the n samples that emit reads next, not on the newest X.
    int16_t& v = s->history[H - n - X + i];
    v = sat((g * v) >> 15);
  }
  // The continuation takes the chunk's final gain, so a following good chunk fades up from the
  // attenuated level.
  for (uint32_t i = 0; i < X; ++i) s->xfade[i] = sat((g * s->xfade[i]) >> 15);
  s->gain = static_cast<int16_t>(g);
  count_loss(p, s);
}

void emit(const NBPLC_Params* p, const NBPLC_State* s, int16_t* out, uint32_t n, uint32_t line) {
  const int32_t at = static_cast<int32_t>(p->H) - static_cast<int32_t>(n + p->X);
  if (at < 0 || at >= static_cast<int32_t>(NBPLC_MAX_HISTORY)) {
    PFAL_DBG_Fault(kFile, line);
    return;
  }
  std::memcpy(out, s->history + at, n * sizeof(int16_t));
}
}  // namespace

int32_t NBPLC_Init(const NBPLC_Params* p, NBPLC_State* s) {
  if (p->N < 30 || p->N > 60) return -1;
  if (p->M == 0) return -2;
  if (p->X > NBPLC_MAX_XFADE) return -3;
  if (p->N + p->X > p->H) return -4;
  if (p->H > NBPLC_MAX_HISTORY) return -5;
  if (p->D == 0) return -6;
  // A zero step would keep the search loop in NBPLC_FindMatch from ending.
  if (p->step == 0) return -7;
  std::memset(s->history, 0, p->H * sizeof(int16_t));
  std::memset(s->xfade, 0, p->X * sizeof(int16_t));
  s->xfadeRemaining = s->xfadePosition = s->lostCount = 0;
  s->gain = 0x7fff;
  s->compared = static_cast<int16_t>(p->M / p->D);
  // With X = 15 the step is 32767 / 16 = 2047 and the last weight 30705, just short of full.
  s->xfadeStep = static_cast<int16_t>(p->X ? 0x7fff / (p->X + 1) : 0);
  return 0;
}

void NBPLC_Process(const NBPLC_Params* p, NBPLC_State* s, int16_t* samples, uint32_t count, uint32_t lost) {
  uint32_t offset = 0, r = count;
  // The strict comparison leaves 1 to N samples for the final call: 120 samples with N = 60 make
  // one pass here and one below.
  while (p->N < r) {
    NBPLC_ProcessChunk(p, s, samples + offset, p->N, lost);
    emit(p, s, samples + offset, p->N, 529);
    offset += p->N;
    r -= p->N;
  }
  NBPLC_ProcessChunk(p, s, samples + offset, r, lost);
  emit(p, s, samples + offset, r, 544);
}

void NBPLC_ProcessChunk(const NBPLC_Params* p, NBPLC_State* s, const int16_t* x, uint32_t n, uint32_t lost) {
  if (n == 0 || n > p->N) return;
  if (lost) lost_chunk(p, s, n);
  else good_chunk(p, s, x, n);
}

uint32_t NBPLC_FindMatch(const NBPLC_Params* p, const NBPLC_State* s, const int16_t* t, int32_t last) {
  const int32_t first = p->X + 1;
  if (first > last) return static_cast<uint32_t>(first);
  int32_t best = 0x7fff;
  uint32_t result = static_cast<uint32_t>(first);
  const uint32_t D = p->D, count = static_cast<uint32_t>(s->compared);
  for (int32_t pos = first; pos <= last; pos += p->step) {
    int32_t sum = 0;
    for (uint32_t k = 0; k < count; ++k) {
      const int32_t d = s->history[pos + k * D] - t[k * D];
      sum += d < 0 ? -d : d;
    }
    // Dropping five bits makes close sums tie: 100 and 97 both give 3, and the earlier position
    // stays.
    const int32_t v = sum >> 5;
    if (v < best) {
      best = v;
      result = static_cast<uint32_t>(pos);
    }
  }
  return result;
}
