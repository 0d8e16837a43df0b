// Per-column source coordinates of the slender-face kernels and the eye bubble,
// four columns a step in NEON or one at a time; both forms give the same values.
#ifndef FACELIB_RESHAPE_JVN_COORDS_H
#define FACELIB_RESHAPE_JVN_COORDS_H

#include <stdint.h>

#include "jvn_slimface.h"

// Columns handled per call.
constexpr int32_t kJvnCoordBlock = 64;

// Slender face: t (squared distance) and the source offsets of the column. Upright
// kernels: x0, x1 the offsets of row r and its mirror row, y0 the vertical offset.
// Turned kernels: x0 the offset of both columns, y0 and y1 the vertical offsets of
// column c and of its mirror column.
struct JvnColumnCoords {
  int32_t t[kJvnCoordBlock];
  int32_t x0[kJvnCoordBlock], x1[kJvnCoordBlock];
  int32_t y0[kJvnCoordBlock], y1[kJvnCoordBlock];
};

struct JvnCoordSpec {
  bool turned;
  bool rightTakesOne;  // turned: column c takes the 0.6 + u / 2 side
  bool floorT;         // upright packed and planar kernels: t floored at 0.6
  bool band;
};

// Columns w / 2 + first .. + first + n - 1 of a row.
void JvnSlimCoords(const JvnCoordSpec& spec, const JvnSlimRow& row, int32_t first, int32_t n, JvnColumnCoords* out);

// Eye bubble: r^2 and the source position (Q15) of columns c0 .. c0 + n - 1 of a
// row with normalised height yn.
struct JvnBubbleCoords {
  int32_t r2[kJvnCoordBlock];
  int32_t qx[kJvnCoordBlock], qy[kJvnCoordBlock];
};
void JvnBubbleColumnCoords(int32_t w, int32_t c0, int32_t n, int32_t yn, int32_t k, int32_t stepX,
                           int32_t halfWidth, int32_t halfHeight, JvnBubbleCoords* out);

#endif
