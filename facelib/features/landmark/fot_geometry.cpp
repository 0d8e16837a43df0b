/*
 * Cuts a square grey crop out of a camera frame, rotates crops and shapes, and converts points
 * between frame, crop and reference coordinates. norm_face_plan works out where the crop lies and
 * how it is sampled, and norm_face_fill then produces any rectangle of it, so a caller can fill
 * parts on demand or use norm_face for the whole. For rotation, get_rotagl measures the tilt of a
 * shape, get_rotamat turns it into a matrix, and that one matrix drives both the image and the
 * shape functions. get_rect derives the next crop box from a tracked shape through the
 * least-squares fit in GetAffine4Param_fot. Image positions are 16.16 fixed point in 64-bit
 * integers.
 */
#include "fot_geometry.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>

#include "fot_kernels_neon.h"
#include "rt31_image_check.h"
#include "rt31_kernel_mode.h"

namespace {

inline uint8_t* Px8(const FotImage* im) { return static_cast<uint8_t*>(im->data); }

// Reader of one sample of the first plane: luma for the YUV layouts, the BT.601
// grey of the 3-byte B, G, R layout.
enum class Reader { kLuma1, kLuma2, kBgr, kNone };

// A format not listed yields kNone, which norm_face_plan answers with 7.
Reader ReaderFor(uint32_t format) {
  switch (format) {
    case 0x601: case 0x605: case 0x701: case 0x801: case 0x802: return Reader::kLuma1;
    case 0x501: return Reader::kLuma2;
    case 0x201: return Reader::kBgr;
    default: return Reader::kNone;
  }
}

inline uint32_t Sample(const uint8_t* row, int32_t x, Reader r) {
  if (r == Reader::kLuma1) return row[x];
  if (r == Reader::kLuma2) return row[2 * x];
  const uint8_t* p = row + 3 * x;
  // The weights add up to 1024, so white stays 255 after the shift.
  return (117u * p[0] + 601u * p[1] + 306u * p[2]) >> 10;
}

// The conversion cuts towards zero: 2.6 becomes 3 with rounding and 2 without.
inline int64_t Conv(float v, bool round) { return round ? int64_t(v + 0.5f) : int64_t(v); }

}  // namespace

extern "C" {

// Returns 0 with a usable plan, FOT_ZERO_CROP for a box without extent, and 7 for bad arguments or
// a frame that cannot be read. The plan keeps the pointer to the frame, so the frame must outlive
// it.
int32_t norm_face_plan(const FotImage* gray, const FotFrame* frame, int32_t left, int32_t top, int32_t width,
                       int32_t height, int32_t* crop, float* scale, int32_t tracking, int32_t orientation,
                       int32_t* bounds, FotCropPlan* plan) {
  if (!gray || !gray->data || !frame || !crop || !scale || !bounds || !plan) return 7;
  // The box and the frame are the caller's: sums and differences of them are taken in
  // 64 bits, and a visible extent is clamped to the crop's side before it is scaled.
  int32_t side = int32_t((int64_t(width) + height) / 2);
  // A box that does not come from tracking is enlarged by 1.6 and moved. A 280-pixel box at (260,
  // 220) in the default orientation gives e = 74, left 186, top 220 - 66.6 cut to 153, and side
  // 448.
  if (tracking == 0) {
    const int32_t e = int32_t(double(float(side / 4) * 1.6f) / 1.5);
    // The uneven 0.9 and 1.1 shifts follow the orientation of the face: codes 2 and 3 apply them
    // sideways, code 4 reverses the default vertical one.
    switch (orientation) {
      case 2: left = int32_t(float(left) - 0.9f * float(e)); top -= e; break;
      case 3: left = int32_t(float(left) - 1.1f * float(e)); top -= e; break;
      case 4: left -= e; top = int32_t(float(top) - 1.1f * float(e)); break;
      default: left -= e; top = int32_t(float(top) - 0.9f * float(e)); break;
    }
    side = int32_t(float(side) * 1.6f);
  }
  // Leaves before crop, scale, bounds and plan are written, so the caller must not read them after
  // this result. It also guards the division by side below.
  if (side < 1) return FOT_ZERO_CROP;  // no crop to scale from
  const int32_t dw = gray->width, dh = gray->height;
  *plan = FotCropPlan{};
  // Frame pixels per crop pixel in 16.16: side 448 over 200 pixels gives 146800, about 2.24.
  plan->stepX = (int64_t(side) * 65536) / dw;
  plan->stepY = (int64_t(side) * 65536) / dh;
  crop[0] = left;
  crop[1] = top;
  crop[2] = side;
  crop[3] = side;
  // The inverse ratio, crop pixels per frame pixel, in the form norm_points and norm_pointsback
  // expect.
  const float sc = float(dw) / float(side);
  *scale = sc;
  // Bounding the extent by the side keeps the scaled value within the crop's size, so the
  // conversion to int32_t cannot overflow for a far-off box.
  auto extent = [side](int64_t v) { return float(std::clamp<int64_t>(v, -int64_t(side), side)); };
  // First crop column and row that the frame covers: left = -20 with side 400 and a 200-pixel crop
  // gives column 10.
  const int32_t x0 = int32_t(floorf(sc * extent(std::max<int64_t>(-int64_t(left), 0))));
  const int32_t y0 = int32_t(floorf(sc * extent(std::max<int64_t>(-int64_t(top), 0))));
  const int32_t x1 = std::min(int32_t(floorf(sc * extent(int64_t(frame->width) - left) + 0.5f)), dw);
  const int32_t y1 = std::min(int32_t(floorf(sc * extent(int64_t(frame->height) - top) + 0.5f)), dh);
  bounds[0] = x0;
  bounds[1] = y0;
  // The last usable column and row, inclusive. A crop wholly inside the frame with 200 columns
  // ends at 198, and the last column stays zero.
  bounds[2] = x1 - 2;
  bounds[3] = y1 - 2;
  const Reader reader = ReaderFor(frame->format);
  // crop, scale and bounds are already set here, but plan->frame is still null, so norm_face_fill
  // does nothing with this plan.
  if (reader == Reader::kNone || !frame->plane) return 7;
  plan->frame = frame;
  plan->reader = int32_t(reader);
  plan->x0 = x0, plan->y0 = y0, plan->xLast = x1 - 2, plan->yLast = y1 - 2;
  // Sampling starts at the frame's edge when the box begins outside it, because x0 is then the
  // column that meets frame column 0. 0x8000 is half a pixel.
  plan->fx0 = int64_t(std::max(left, 0)) * 65536 + 0x8000;
  plan->fy0 = int64_t(std::max(top, 0)) * 65536 + 0x8000;
  return 0;
}

// Each pixel depends only on the plan and its own position, so filling the crop in pieces, in any
// order or twice, gives the same result as one call.
void norm_face_fill(FotImage* gray, const FotCropPlan* plan, int32_t xa, int32_t xb, int32_t ya, int32_t yb) {
  if (!gray || !gray->data || !plan || !plan->frame) return;
  const int32_t dw = gray->width;
  xa = std::max(xa, 0), xb = std::min(xb, dw), ya = std::max(ya, 0), yb = std::min(yb, gray->height);
  if (xa >= xb) return;
  const FotFrame* frame = plan->frame;
  const Reader reader = Reader(plan->reader);
  const bool tuned = reader != Reader::kBgr && !rt31::KernelsPortable();
  const int32_t xs = std::max(xa, plan->x0), xe = std::min(xb - 1, plan->xLast);
  // Jumps to the position that stepping from x0 would reach. From left 186 with step 146800,
  // column 1 lies at 186.5 + 2.24 and reads around frame column 188.
  const int64_t fxs = plan->fx0 + int64_t(xs - plan->x0) * plan->stepX;
  for (int32_t y = ya; y < yb; ++y) {
    uint8_t* out = Px8(gray) + y * dw;
    // Cleared first, so pixels that fall outside the frame come out black whichever test below
    // skips them.
    memset(out + xa, 0, size_t(xb - xa));
    if (y < plan->y0 || y > plan->yLast || xs > xe) continue;
    const int64_t sy = (plan->fy0 + int64_t(y - plan->y0) * plan->stepY) >> 16;
    // The 3 × 3 mean needs a row above and below, so the frame's first and last rows never serve
    // as centres.
    if (!(sy > 0 && sy < frame->height - 1)) continue;
    const uint8_t* row = frame->plane + sy * frame->pitch;
    if (tuned) {
      fot_neon::AveragedCropRow(row - frame->pitch, row, row + frame->pitch, reader == Reader::kLuma1 ? 1 : 2,
                                frame->width, fxs, plan->stepX, xs, xe, out);
      continue;
    }
    int64_t fx = fxs;
    for (int32_t x = xs; x <= xe; ++x, fx += plan->stepX) {
      const int64_t sx = fx >> 16;
      if (!(sx > 0 && sx < frame->width - 1)) continue;
      uint32_t sum = 0;
      for (int64_t r = sy - 1; r <= sy + 1; ++r) {
        const uint8_t* rr = frame->plane + r * frame->pitch;
        for (int32_t c = int32_t(sx) - 1; c <= int32_t(sx) + 1; ++c) sum += Sample(rr, c, reader);
      }
      out[x] = uint8_t(std::min(sum / 9, 255u));
    }
  }
}

int32_t norm_face(FotImage* gray, const FotFrame* frame, int32_t left, int32_t top, int32_t width,
                  int32_t height, int32_t /*S: the destination size is the grey image's*/, int32_t* crop,
                  float* scale, int32_t tracking, int32_t orientation, int32_t* bounds) {
  FotCropPlan plan;
  const int32_t r = norm_face_plan(gray, frame, left, top, width, height, crop, scale, tracking, orientation, bounds,
                                   &plan);
  // An unreadable frame leaves a black crop, not the previous face. A zero crop leaves the image
  // untouched.
  if (r == 7 && gray && gray->data && frame && crop && scale && bounds)
    memset(gray->data, 0, size_t(gray->width) * size_t(gray->height));
  if (r != 0) return r;
  norm_face_fill(gray, &plan, 0, gray->width, 0, gray->height);
  return 0;
}

// Plane 0, the only one read, by the library's frame rule (rt31_image_check.h): sides
// within the bound, a pitch of at least the row's bytes (whole groups of a YUYV row)
// and pitch x rows within 2^31 - 1.
bool frame_rows_fit(const FotFrame* frame) {
  // Sides are bounded for every format: a frame of a format no reader takes is refused
  // later, but its sides bound the boxes the crop arithmetic is given first.
  const int32_t w = frame->width, h = frame->height;
  if (w < 1 || h < 1 || w > rt31::kMaxFrameSide || h > rt31::kMaxFrameSide) return false;
  if (ReaderFor(frame->format) == Reader::kNone) return true;
  rt31::PlaneNeeds n;
  if (!rt31::PublicPlaneNeeds(frame->format, w, h, &n)) return false;
  return frame->pitch >= n.row_bytes[0] && int64_t(frame->pitch) * h <= INT32_MAX;
}

// Code 2 turns a quarter clockwise, 3 a quarter anticlockwise and 4 by half. Source and
// destination must be different images, since pixels are read after others have been written. The
// result is 0 in every case, including refusal, so it does not tell whether anything was rotated.
int32_t rota_img(FotImage* dst, const FotImage* src, int32_t code) {
  if (!dst || !src || !dst->data || !src->data) return 0;
  const int32_t S = src->width;
  if (dst->width != S || dst->height != S || src->height != S) return 0;
  const uint8_t* s = Px8(src);
  uint8_t* d = Px8(dst);
  for (int32_t y = 0; y < S; ++y) {
    for (int32_t x = 0; x < S; ++x) {
      switch (code) {
        case 2: d[y * S + x] = s[(S - 1 - x) * S + y]; break;
        case 3: d[y * S + x] = s[x * S + (S - 1 - y)]; break;
        case 4: d[y * S + x] = s[(S - 1 - y) * S + (S - 1 - x)]; break;
        default: return 0;
      }
    }
  }
  return 0;
}

namespace {

struct Affine16 {
  int64_t a, b, tx, ty;
};

Affine16 AffineOf(const float* m) {
  // Only four entries of the matrix are read. m[3] and m[4] are taken to be -m[1] and m[0], as
  // get_rotamat makes them; a matrix with shear or uneven scale would not be followed.
  return Affine16{int64_t(m[0] * 65536.0f), int64_t(-m[1] * 65536.0f), int64_t(m[2] * 65536.0f),
                  int64_t(m[5] * 65536.0f)};
}

}  // namespace

// Maps backwards: m takes a destination pixel to the source position it is read from. Positions
// are computed from x and y directly, so a span comes out the same as in a full pass.
int32_t affine_image_span(FotImage* dst, const FotImage* src, const float* m, int32_t xa, int32_t xb, int32_t ya,
                          int32_t yb) {
  if (!dst || !src || !dst->data || !src->data || !m) return -1;
  const Affine16 t = AffineOf(m);
  const int64_t a = t.a, b = t.b, tx = t.tx, ty = t.ty;
  const int32_t sw = src->width, sh = src->height;
  const uint8_t* s = Px8(src);
  xa = std::max(xa, 0), xb = std::min(xb, dst->width), ya = std::max(ya, 0), yb = std::min(yb, dst->height);
  if (!rt31::KernelsPortable() &&
      fot_neon::AffineImage(Px8(dst), dst->width, dst->height, s, sw, sh, a, b, tx, ty, xa, xb, ya, yb))
    return 0;
  for (int32_t y = ya; y < yb; ++y) {
    for (int32_t x = xa; x < xb; ++x) {
      const int64_t u = tx + a * x - b * y, v = ty + b * x + a * y;
      const int64_t ix = u >> 16, iy = v >> 16;
      uint8_t out = 0;
      // Interpolation also reads the next pixel across and down, so positions on the last source
      // column or row give 0.
      if (ix >= 0 && iy >= 0 && ix < sw - 1 && iy < sh - 1) {
        const int64_t wx = (ix * 65536 - u + 65536) >> 5, wy = (iy * 65536 - v + 65536) >> 5;
        const uint8_t* p = s + iy * sw + ix;
        const int64_t top = wx * p[0] + (4096 - wx) * p[1];
        const int64_t bottom = wx * p[sw] + (4096 - wx) * p[sw + 1];
        // The two weights of each direction add up to 4096, so the shift by 24 brings the sum back
        // to the range of a pixel.
        out = uint8_t((wy * top + (4096 - wy) * bottom) >> 24);
      }
      Px8(dst)[y * dst->width + x] = out;
    }
  }
  return 0;
}

int32_t affine_image(FotImage* dst, const FotImage* src, const float* m) {
  if (!dst || !src || !dst->data || !src->data || !m) return -1;
  return affine_image_span(dst, src, m, 0, dst->width, 0, dst->height);
}

// Tells which source pixels affine_image_span reads for a destination span, so they can be made
// beforehand. The map is linear, so its extremes lie at the four corners. The box is in the order
// xa, xb, ya, yb and is not cut to the image.
void affine_image_source(const float* m, int32_t xa, int32_t xb, int32_t ya, int32_t yb, int32_t* box) {
  const Affine16 t = AffineOf(m);
  int64_t lx = INT64_MAX, ly = INT64_MAX, hx = INT64_MIN, hy = INT64_MIN;
  for (const int64_t x : {int64_t(xa), int64_t(xb) - 1})
    for (const int64_t y : {int64_t(ya), int64_t(yb) - 1}) {
      const int64_t ix = (t.tx + t.a * x - t.b * y) >> 16, iy = (t.ty + t.b * x + t.a * y) >> 16;
      lx = std::min(lx, ix), hx = std::max(hx, ix), ly = std::min(ly, iy), hy = std::max(hy, iy);
    }
  // Each position reads its pixel and the next one across and down.
  auto clamp = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN / 2, INT32_MAX / 2)); };
  // The 2 covers the neighbouring pixel and the exclusive end: with the identity, columns 0 to 7
  // give the range 0 to 9, pixels 0 to 8.
  box[0] = clamp(lx), box[1] = clamp(hx + 2), box[2] = clamp(ly), box[3] = clamp(hy + 2);
}

// The tilt is the direction from one group of points to another of equal size; for 39 points these
// are 7 to 14 and 15 to 22. A count without known groups gives angle 0 and still returns 0.
int32_t get_rotagl(const float* shape, int32_t n, float* angle) {
  if (!shape || n <= 0) {
    if (angle) *angle = 0.0f;
    return -1;
  }
  if (!angle) return -2;
  int32_t left = -1, right = -1, count = 0;
  switch (n) {
    case 10: left = 0, right = 2, count = 2; break;
    case 16: case 24: left = 0, right = 4, count = 4; break;
    case 21: left = 5, right = 9, count = 4; break;
    case 27: case 31: case 35: case 37: left = 3, right = 11, count = 8; break;
    case 39: left = 7, right = 15, count = 8; break;
    case 76: left = 20, right = 32, count = 12; break;
    default: *angle = 0.0f; return 0;
  }
  // Sums serve in place of means, because equal counts cancel in atan2.
  float ax = 0, ay = 0, bx = 0, by = 0;
  for (int32_t i = 0; i < count; ++i) {
    ax += shape[2 * (left + i)];
    ay += shape[2 * (left + i) + 1];
    bx += shape[2 * (right + i)];
    by += shape[2 * (right + i) + 1];
  }
  *angle = float(atan2(double(by - ay), double(bx - ax)));
  return 0;
}

int32_t get_rotamat(float angle, int32_t width, int32_t height, float* m) {
  if (!m) return -1;
  const float c = float(cos(double(angle))), s = float(sin(double(angle)));
  const float w = float(width), h = float(height);
  m[0] = c;
  m[1] = -s;
  // The translation keeps the centre (w / 2, h / 2) fixed. For a 200 × 200 image and a quarter
  // turn it is (200, 0), and (100, 100) maps to itself.
  m[2] = (w - c * w + s * h) / 2.0f;
  m[3] = s;
  m[4] = c;
  m[5] = (h - c * h - s * w) / 2.0f;
  return 0;
}

// With the matrix used for affine_image this takes points of the rotated image back to the source
// image. Both coordinates are read before either is written, so dst may be src.
int32_t affine_shape(float* dst, const float* src, int32_t n, const float* m) {
  if (!dst || !src || !m || n <= 0) return -1;
  for (int32_t i = 0; i < n; ++i) {
    const float x = src[2 * i], y = src[2 * i + 1];
    dst[2 * i] = m[0] * x + m[1] * y + m[2];
    dst[2 * i + 1] = m[3] * x + m[4] * y + m[5];
  }
  return 0;
}

// Undoes rota_img for the same code: it takes a point of the rotated image to its place in the
// source. With S = 200, code 2 reads pixel (10, 20) from column 20, row 189, and with W = 199 this
// function maps (10, 20) to (20, 189). Other codes leave dst unwritten.
int32_t rota_shape(float* dst, const float* src, int32_t n, int32_t W, int32_t H, int32_t code) {
  if (!dst || !src || n <= 0) return 5;
  if (code < 2 || code > 4) return 0;
  const float w = float(W), h = float(H);
  for (int32_t i = 0; i < n; ++i) {
    const float x = src[2 * i], y = src[2 * i + 1];
    if (code == 2) dst[2 * i] = y, dst[2 * i + 1] = w - x;
    if (code == 3) dst[2 * i] = h - y, dst[2 * i + 1] = x;
    if (code == 4) dst[2 * i] = w - x, dst[2 * i + 1] = h - y;
  }
  return 0;
}

// Least-squares rotation, uniform scale and shift that take B onto A over the points first to last
// inclusive: xA = p0 xB - p1 yB + p2, yA = p1 xB + p0 yB + p3. For B = (0, 0), (10, 0) and A = (5,
// 5), (25, 5), D is 100 and the parameters are 2, 0, 5, 5.
void GetAffine4Param_fot(const float* A, const float* B, const float* weights, const int32_t* mask,
                         float* params, int32_t first, int32_t last) {
  if (!A || !B || !params) return;
  // Coordinates are rounded when weights and mask are both given or both absent, and cut when just
  // one is given.
  const bool round = (weights == nullptr) == (mask == nullptr);
  int64_t W = 0, SxA = 0, SyA = 0, SxB = 0, SyB = 0, P = 0, Q = 0, R = 0;
  for (int32_t i = first; i <= last; ++i) {
    if (mask && mask[i] == 0) continue;
    // Weights are cut to whole numbers, so a weight below 1 drops the point.
    const int64_t w = weights ? int64_t(weights[i]) : 1;
    const int64_t xa = Conv(A[2 * i], round), ya = Conv(A[2 * i + 1], round);
    const int64_t xb = Conv(B[2 * i], round), yb = Conv(B[2 * i + 1], round);
    W += w;
    SxA += w * xa;
    SyA += w * ya;
    SxB += w * xb;
    SyB += w * yb;
    P += w * (xa * xb + ya * yb);
    Q += w * (ya * xb - xa * yb);
    R += w * (xb * xb + yb * yb);
  }
  const int64_t D = W * R - SxB * SxB - SyB * SyB;
  // D is zero when the points of B coincide or none is left. The zero parameters then serve as the
  // failure sign that get_rect tests through its scale.
  if (last < first || !(fabsf(truncf(float(D))) > 1e-10f)) {
    params[0] = params[1] = params[2] = params[3] = 0.0f;
    return;
  }
  const float fd = float(D);
  params[0] = float(W * P - SxB * SxA - SyB * SyA) / fd;
  params[1] = float(W * Q + SyB * SxA - SxB * SyA) / fd;
  params[2] = float(SxA * R - P * SxB + SyB * Q) / fd;
  params[3] = float(SyA * R - P * SyB - SxB * Q) / fd;
}

int32_t get_rect(const float* shape, const float* reference, int32_t n, int32_t W, int32_t H, int32_t* box) {
  if (!shape || !reference || !box || n < 4 || W < 0 || H < 0) return -1;
  float weights[39];
  const float* wp = nullptr;
  int32_t first = 0, last = n - 1;
  if (n == 21 || n == 24 || n == 27) {
    for (int32_t i = 0; i < n; ++i) {
      if (n == 21) weights[i] = i <= 4 ? 1.0f : 2.0f;
      if (n == 24) weights[i] = i <= 7 ? 2.0f : 1.0f;
      if (n == 27) weights[i] = i <= 21 ? 1.0f : 2.0f;
    }
    wp = weights;
    // The first three of 27 points take no part in the fit.
    if (n == 27) first = 3;
  }
  float p[4];
  GetAffine4Param_fot(shape, reference, wp, nullptr, p, first, last);
  const float scale = sqrtf(p[0] * p[0] + p[1] * p[1]);
  if (scale < 1e-5f) return -1;
  float s = 1.0f / scale;
  // A size within about 5 percent of the reference is treated as equal, so small changes do not
  // alter the crop size: scale 1.03 gives s = 0.97, then 1, and W = 200 stays 200.
  if (s > 0.95f && s < 1.05f) s = 1.0f;
  const float cx[4] = {0.0f, 0.0f, float(W), float(W)}, cy[4] = {0.0f, float(W), 0.0f, float(W)};
  float minX = 0, maxX = 0, minY = 0, maxY = 0;
  for (int i = 0; i < 4; ++i) {
    const float x = p[0] * cx[i] - p[1] * cy[i] + p[2];
    const float y = p[1] * cx[i] + p[0] * cy[i] + p[3];
    if (i == 0 || x < minX) minX = x;
    if (i == 0 || x > maxX) maxX = x;
    if (i == 0 || y < minY) minY = y;
    if (i == 0 || y > maxY) maxY = y;
  }
  const int32_t height = int32_t(float(H) / s), width = int32_t(float(W) / s);
  // The upright box is centred on the turned square, whose bounds are wider than the box: bounds
  // 100 to 340 with width 200 give left 120.
  box[0] = int32_t(((minX + maxX) - float(width)) * 0.5f);
  box[1] = int32_t(((minY + maxY) - float(height)) * 0.5f);
  box[2] = width;
  box[3] = height;
  return 0;
}

// Crop to frame: with scale 0.5 and x0 = 186, crop x 100 becomes 386. norm_pointsback is the exact
// reverse, (386 - 186) × 0.5 = 100. The scale must not be zero.
int32_t norm_points(const float* src, float* dst, int32_t n, float x0, float y0, float scale) {
  if (!src || !dst || n <= 0) return 1;
  for (int32_t i = 0; i < n; ++i) {
    dst[2 * i] = src[2 * i] / scale + x0;
    dst[2 * i + 1] = src[2 * i + 1] / scale + y0;
  }
  return 0;
}

int32_t norm_pointsback(const float* src, float* dst, int32_t n, float x0, float y0, float scale) {
  if (!src || !dst || n <= 0) return 1;
  for (int32_t i = 0; i < n; ++i) {
    dst[2 * i] = (src[2 * i] - x0) * scale;
    dst[2 * i + 1] = (src[2 * i + 1] - y0) * scale;
  }
  return 0;
}

void init_points(float* dst, const float* src, int32_t n) {
  // memmove allows source and destination to overlap.
  if (dst && src && n > 0) memmove(dst, src, size_t(n) * 2 * sizeof(float));
}

// Gives left, top, width and height from coordinates cut to integers, the size being the plain
// difference: x from 10.7 to 50.2 gives left 10 and width 40.
int32_t get_shape_bound(const float* shape, int32_t n, int32_t* box) {
  if (!shape || !box || n < 3) return 1;
  int32_t minX = 65535, minY = 65535, maxX = -1048575, maxY = -65535;
  for (int32_t i = 0; i < n; ++i) {
    const float x = shape[2 * i], y = shape[2 * i + 1];
    if (x < float(minX)) minX = int32_t(x);
    if (x > float(maxX)) maxX = int32_t(x);
    if (y < float(minY)) minY = int32_t(y);
    if (y > float(maxY)) maxY = int32_t(y);
  }
  box[0] = minX;
  box[1] = minY;
  box[2] = maxX - minX;
  box[3] = maxY - minY;
  return 0;
}

// Limits are inclusive. The upper one is applied last, so it wins if the two are crossed.
int32_t bound_output(int32_t* points, int32_t n, int32_t minX, int32_t minY, int32_t maxX, int32_t maxY) {
  if (!points || n <= 0) return 1;
  for (int32_t i = 0; i < n; ++i) {
    points[2 * i] = std::min(std::max(points[2 * i], minX), maxX);
    points[2 * i + 1] = std::min(std::max(points[2 * i + 1], minY), maxY);
  }
  return 0;
}

}  // extern "C"
