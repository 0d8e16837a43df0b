// The frame check of the entry points (rt31_image_check.h): sides, planes and spans;
// the public descriptor's layouts. Stands alone, so that builds of a component's own
// sources take it without the rest of the image layer.
#include "rt31_image_check.h"

namespace rt31 {

FrameFault CheckPlaneSpans(int32_t w, int32_t h, int32_t count, const uint8_t* const planes[], const int32_t pitches[],
                           const int32_t row_bytes[], const int32_t rows[]) {
  if (w < 1 || h < 1 || w > kMaxFrameSide || h > kMaxFrameSide) return FrameFault::kSize;
  for (int32_t p = 0; p < count; ++p)
    if (!planes[p]) return FrameFault::kPlane;
  for (int32_t p = 0; p < count; ++p)
    if (pitches[p] < row_bytes[p] || int64_t(pitches[p]) * rows[p] > INT32_MAX) return FrameFault::kPitch;
  return FrameFault::kNone;
}

bool PublicPlaneNeeds(uint32_t code, int32_t w, int32_t h, PlaneNeeds* out) {
  const int32_t half_w = int32_t((int64_t(w) + 1) / 2), half_h = int32_t((int64_t(h) + 1) / 2);
  switch (code) {
    case 0x701: *out = {1, {w, 0, 0}, {h, 0, 0}}; return true;
    case 0x101: case 0x105: *out = {1, {2 * w, 0, 0}, {h, 0, 0}}; return true;
    case 0x201: case 0x204: case 0x401: *out = {1, {3 * w, 0, 0}, {h, 0, 0}}; return true;
    case 0x302: *out = {1, {4 * w, 0, 0}, {h, 0, 0}}; return true;
    case 0x501: case 0x502: case 0x503: case 0x504: case 0x506:
      *out = {1, {4 * half_w, 0, 0}, {h, 0, 0}};
      return true;
    case 0x601: case 0x605: *out = {3, {w, half_w, half_w}, {h, half_h, half_h}}; return true;
    case 0x603: *out = {3, {w, half_w, half_w}, {h, h, h}}; return true;
    case 0x604: *out = {3, {w, w, w}, {h, h, h}}; return true;
    case 0x801: case 0x802: *out = {2, {w, 2 * half_w, 0}, {h, half_h, 0}}; return true;
    case 0x803: *out = {2, {w, 2 * half_w, 0}, {h, h, 0}}; return true;
    default: return false;
  }
}

FrameFault CheckPublicFrame(uint32_t code, int32_t w, int32_t h, const uint8_t* const planes[],
                            const int32_t pitches[]) {
  PlaneNeeds n;
  // Row bytes are taken at a side within the bound, so that they cannot overflow.
  const int32_t cw = w < 1 ? 1 : w > kMaxFrameSide ? kMaxFrameSide : w;
  const int32_t ch = h < 1 ? 1 : h > kMaxFrameSide ? kMaxFrameSide : h;
  if (!PublicPlaneNeeds(code, cw, ch, &n)) return FrameFault::kFormat;
  return CheckPlaneSpans(w, h, n.count, planes, pitches, n.row_bytes, n.rows);
}

}  // namespace rt31
