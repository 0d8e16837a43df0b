// Kernel cores shared by the portable and the fast pyramid kernels. An area's
// pointers address its first sample, so no pointer ever leaves the buffers;
// coordinates stay those of the whole plane, which the edge rules depend on.
#ifndef FACELIB_DENOISE_VSD_PYRAMID_INTERNAL_H
#define FACELIB_DENOISE_VSD_PYRAMID_INTERNAL_H

#include <stdint.h>

namespace vsdpyr {

// Reduce: fine points at fine (2 x0, 2 y0), coarse at coarse (x0, y0). Column
// X = 0 drops its left neighbour; column lastX (or -1) its right one; rows alike.
struct ReduceArea {
  const uint8_t* fine;
  int32_t fine_pitch;
  uint8_t* coarse;
  int32_t coarse_pitch;
  int32_t x0, y0;
  int32_t last_x, last_y;
};
void ReduceRange(const ReduceArea& a, int32_t xa, int32_t xb, int32_t ya, int32_t yb);

// Expand, analysis, synthesis: fine points at fine (x0, y0), coarse at coarse
// (x0 / 2, y0 / 2); the coarse plane is cw x ch. copy_row (or -1) is an odd last
// fine row without a coarse row below: it repeats the row above.
struct PredictArea {
  uint8_t* fine;
  int32_t fine_pitch;
  const uint8_t* coarse;
  int32_t coarse_pitch;
  int32_t x0, y0;
  int32_t cw, ch;
  int32_t copy_row;
};
void ExpandRange(const PredictArea& a, int32_t xa, int32_t xb, int32_t ya, int32_t yb);
void AnalysisRange(const PredictArea& a, int32_t xa, int32_t xb, int32_t ya, int32_t yb);
void SynthesisRange(const PredictArea& a, int32_t xa, int32_t xb, int32_t ya, int32_t yb);

inline uint8_t* FineAt(const PredictArea& a, int32_t x, int32_t y) {
  return a.fine + (x - a.x0) + static_cast<intptr_t>(y - a.y0) * a.fine_pitch;
}
inline const uint8_t* CoarseAt(const PredictArea& a, int32_t X, int32_t Y) {
  return a.coarse + (X - (a.x0 >> 1)) + static_cast<intptr_t>(Y - (a.y0 >> 1)) * a.coarse_pitch;
}

// Reduce area of a fine plane whose origin is src and a coarse one at dst.
ReduceArea MakeReduceArea(const uint8_t* src, int32_t src_pitch, int32_t src_width,
                          int32_t src_height, int32_t x0, int32_t x1, int32_t y0, int32_t y1,
                          uint8_t* dst, int32_t dst_pitch);

// fine_area points at fine (x0, y0), coarse_origin at coarse (0, 0).
PredictArea MakePredictArea(uint8_t* fine_area, int32_t fine_pitch, int32_t x0, int32_t x1,
                            int32_t y0, int32_t y1, const uint8_t* coarse_origin,
                            int32_t coarse_pitch, int32_t cw, int32_t ch);

// The fast forms on the same areas (same bytes as the ranges above).
void ReduceFast(const ReduceArea& a, int32_t x0, int32_t x1, int32_t y0, int32_t y1);
void ExpandFast(const PredictArea& a, int32_t x0, int32_t x1, int32_t y0, int32_t y1);
void AnalysisFast(const PredictArea& a, int32_t x0, int32_t x1, int32_t y0, int32_t y1);
void SynthesisFast(const PredictArea& a, int32_t x0, int32_t x1, int32_t y0, int32_t y1);

inline int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace vsdpyr

#endif
