// Slender-face kernels. One parameterised kernel serves every member of the family;
// the named members fix its layout, orientation class, sampling and chroma rule.
// Sample positions are clamped into the region, so a displacement that would leave
// it samples the border instead of reading past it.
#include "jvn_slimface.h"

#include <algorithm>

#include "jvn_coords.h"
#include "jvn_math.h"
#include "jvn_sample.h"

namespace {

// Warps an image about its centre, rewriting luma and chroma inside an ellipse. A driver turns the
// context into amplitudes, walks the rows from the middle to the last but one, fills a row record
// and calls a kernel picked by layout and orientation. The kernel obtains displaced source
// positions for the columns right of the centre and writes four pixels for each: the column and
// its mirror, in the row and its mirror row. Pixels it does not reach keep what the destination
// held, so a separate destination must already contain the image.
enum class Lay { k501, k506, kPlanar, kSemi };
enum class Samp { kBilinear, kLinear, kNearest };

// Level kernels share one y position between the mirrored columns and take a separate x for each
// of the two rows. Turned kernels share x and take a separate y for each of the two columns.
struct Spec {
  Lay lay;
  bool turned;
  bool rightTakesOne;  // turned: column c takes the 0.6 + u / 2 side (orientation 2)
  Samp samp;
  bool band;
  bool packedChroma;  // packed Second kernels copy chroma
};

// One member of the family: its variant record is a compile-time constant, so that each
// member's inner loop carries only its own layout's work.
template <int32_t LayV, bool TurnedV, bool RightV, int32_t SampV, bool BandV, bool ChromaV>
struct Kernel {
  static constexpr Spec spec{static_cast<Lay>(LayV), TurnedV, RightV, static_cast<Samp>(SampV), BandV, ChromaV};
  // A copy, not a reference: pixel stores could alias a caller's record, which
  // would make every sample reload the planes and pitches.
  const JvnSlimImage img;
  int32_t w, h;
  bool is422;
  int32_t chromaRows;

  int32_t LumaOffset(int32_t x) const {
    return spec.lay == Lay::k501 || spec.lay == Lay::k506
               ? JvnPackedLumaOffset(spec.lay == Lay::k506 ? VSVL_PAF_Y1VY0U : VSVL_PAF_YUYV, x)
               : x;
  }
  // The clamp is needed even after ClampBase: the nearest path passes a raw displaced row, and in
  // a region one pixel wide ClampBase can leave a base of -1.
  uint8_t L(int32_t x, int32_t y) const {
    x = std::clamp(x, 0, w - 1), y = std::clamp(y, 0, h - 1);
    return img.src[0][static_cast<int64_t>(y) * img.srcPitch[0] + LumaOffset(x)];
  }
  void PutL(int32_t x, int32_t y, int32_t v) const {
    img.dst[0][static_cast<int64_t>(y) * img.dstPitch[0] + LumaOffset(x)] = static_cast<uint8_t>(v);
  }
  // Past the end, the last pair is kept and the full weight moves to its second pixel: for size
  // 100, base 99 becomes 98 with fraction 32768, which is pixel 99 exactly. A negative base
  // becomes pixel 0 with no fraction.
  static void ClampBase(int32_t* b, int32_t* f, int32_t size) {
    if (*b < 0) {
      *b = 0, *f = 0;
    } else if (*b > size - 2) {
      *b = size - 2, *f = 32768;
    }
  }
  int32_t Bil(int32_t bx, int32_t fx, int32_t by, int32_t fy) const {
    ClampBase(&bx, &fx, w);
    ClampBase(&by, &fy, h);
    return JvnBilinear(L(bx, by), L(bx + 1, by), L(bx, by + 1), L(bx + 1, by + 1), fx, fy);
  }
  // Along x only, in row y.
  int32_t LinX(int32_t bx, int32_t fx, int32_t y) const {
    ClampBase(&bx, &fx, w);
    return JvnBilinear(L(bx, y), L(bx + 1, y), 0, 0, fx, 0);
  }
  int32_t LinY(int32_t x, int32_t by, int32_t fy) const {
    ClampBase(&by, &fy, h);
    return JvnBilinear(L(x, by), L(x, by), L(x, by + 1), L(x, by + 1), 0, fy);
  }

  // Semi-planar luma of row y (never displaced): nearest pixel bx, or bx and its
  // right neighbour mixed by f.
  __attribute__((always_inline)) void PutSemiRow(int32_t col, int32_t y, int32_t bx, int32_t f, bool nearest) const {
    // Row y is used without a clamp, because Level passes only r and rm, which both lie inside the
    // region.
    const uint8_t* s = img.src[0] + static_cast<int64_t>(y) * img.srcPitch[0];
    int32_t v;
    if (nearest) {
      v = s[std::clamp(bx, 0, w - 1)];
    } else {
      ClampBase(&bx, &f, w);
      v = (s[bx] * 32768 + (s[bx + 1] - s[bx]) * f) >> 15;
    }
    img.dst[0][static_cast<int64_t>(y) * img.dstPitch[0] + col] = static_cast<uint8_t>(v);
  }

  // Planar chroma sample (column cx, chroma row cy) copied to (dx, dy) and, for
  // 4:2:2, to the next chroma row too.
  void CopyPlanarChroma(int32_t cx, int32_t cy, int32_t dx, int32_t dy) const {
    const int32_t cw = (w + 1) / 2;
    // A displaced source position is clamped to the border, but a destination outside the plane is
    // dropped, so that it cannot overwrite a border sample.
    cx = std::clamp(cx, 0, cw - 1), cy = std::clamp(cy, 0, chromaRows - 1);
    if (dx < 0 || dx >= cw || dy < 0 || dy >= chromaRows) return;
    for (int32_t p = 1; p <= 2; ++p) {
      const uint8_t s = img.src[p][cy * img.srcPitch[p] + cx];
      img.dst[p][dy * img.dstPitch[p] + dx] = s;
      // Chroma is handled on alternate luma rows only. A 4:2:2 image has a chroma row for each
      // luma row, so the skipped one is filled here.
      if (is422 && dy + 1 < chromaRows) img.dst[p][(dy + 1) * img.dstPitch[p] + dx] = s;
    }
  }
  // Semi-planar chroma pair at even byte column sx of chroma row sy to (dx, dy).
  void CopySemiChroma(int32_t sx, int32_t sy, int32_t dx, int32_t dy) const {
    const int32_t pairs = w & ~1;
    // The clamp leaves an even sx even; callers must pass it even, or the two chroma bytes would
    // change places. For width 101 the last pair starts at byte 98.
    sx = std::clamp(sx, 0, std::max(0, pairs - 2)), sy = std::clamp(sy, 0, chromaRows - 1);
    if (dx < 0 || dx + 1 >= w + 1 || dx > pairs - 2 || dy < 0 || dy >= chromaRows) return;
    const uint8_t* s = img.src[1] + sy * img.srcPitch[1] + sx;
    const uint8_t u = s[0], v = s[1];
    for (int32_t row = dy; row <= (is422 ? dy + 1 : dy) && row < chromaRows; ++row) {
      uint8_t* d = img.dst[1] + row * img.dstPitch[1] + dx;
      d[0] = u, d[1] = v;
    }
  }
  // Packed: the chroma of base pixel b's pair in source row sy to destination column
  // col's pair, in row dy and the row below.
  void CopyPackedChroma(int32_t b, int32_t sy, int32_t col, int32_t dy) const {
    // Both packed orders keep chroma in bytes 1 and 3 of a pair and differ only in their luma, so
    // one copy serves both. Pixel 7 belongs to the pair at byte (7 & ~1) * 2 = 12. The row below
    // is filled too, because the driver picks the copying kernels for even r only.
    b = std::clamp(b, 0, w - 1), sy = std::clamp(sy, 0, h - 1);
    const uint8_t* s = img.src[0] + static_cast<int64_t>(sy) * img.srcPitch[0] + (b & ~1) * 2;
    const uint8_t c1 = s[1], c3 = s[3];
    for (int32_t row = dy; row <= dy + 1 && row < h; ++row) {
      uint8_t* d = img.dst[0] + static_cast<int64_t>(row) * img.dstPitch[0] + (col & ~1) * 2;
      d[1] = c1, d[3] = c3;
    }
  }

  void Run(const JvnSlimRow& row) const {
    const int32_t r = row.r, rm = h - 1 - r;
    // Rows are mirrored about the middle: with h 100, r 52 pairs with rm 47. The parity of rm
    // flips with each r, so chroma falls on every second call.
    const bool chromaRow = (rm & 1) != 0;
    const int32_t cr = is422 ? r : r / 2;
    // The division truncates toward zero, which a right shift would not: with h 100 and r 52, cr
    // is 26 and crm is 26 + (-5 / 2) = 24.
    const int32_t crm = is422 ? rm : cr + (h - 2 * r - 1) / 2;
    constexpr JvnCoordSpec coordSpec{spec.turned, spec.rightTakesOne, !spec.turned && spec.lay != Lay::kSemi,
                                     spec.band};
    // Coordinates in short blocks: a row ends at the first column outside the
    // ellipse, often long before the region's edge.
    constexpr int32_t kStep = 8;
    JvnColumnCoords co;
    // At width 100 the columns run from 50 to 98 and their mirrors from 50 down to 2, in six
    // blocks of 8 and a last one of 1.
    for (int32_t first = 0; w / 2 + first < w - 1; first += kStep) {
      const int32_t n = std::min(kStep, w - 1 - (w / 2 + first));
      JvnSlimCoords(coordSpec, row, first, n, &co);
      for (int32_t i = 0; i < n; ++i) {
        // t is Q15, so 32768 stands for 1. Returning here drops all remaining columns of both
        // rows, which is right only while t does not fall as the column moves outwards.
        if (co.t[i] >= 32768) return;  // outside the unit ellipse from here on
        const int32_t c = w / 2 + first + i, mc = w - c;  // column and mirrored column
        if (!spec.turned) {
          Level(row, c, mc, r, rm, co.x0[i], co.x1[i], co.y0[i], chromaRow, cr, crm);
        } else {
          Turned(c, mc, r, rm, co.x0[i], co.y0[i], co.y1[i], chromaRow, cr, crm);
        }
      }
    }
  }

  void Level(const JvnSlimRow& row, int32_t c, int32_t mc, int32_t r, int32_t rm, int32_t xr, int32_t xm,
             int32_t y, bool chromaRow, int32_t cr, int32_t crm) const {
    // Positions are Q15 offsets from the centre. The shift rounds down and the mask yields the
    // matching positive fraction: -0.25 is -8192, which gives base -1 and fraction 24576, or 0.75.
    const int32_t ix = w / 2 + (xr >> 15), fx = xr & 32767;
    const int32_t ixm = w / 2 + (xm >> 15), fxm = xm & 32767;
    if (spec.lay == Lay::kSemi) {
      const bool nearest = row.step == 1;
      auto put = [&](int32_t col, int32_t yy, int32_t b, int32_t f, bool mirror) {
        // Mirroring swaps the two neighbours. At width 100, base 60 with fraction 0.25 becomes
        // base 39 with fraction 0.75, and 39.75 is 100 - 60.25, in step with mc = w - c. A zero
        // fraction turns into 32768, which takes the right neighbour whole.
        PutSemiRow(col, yy, mirror ? w - 1 - b : b, mirror ? 32768 - f : f, nearest);
      };
      // Nearest sampling copies a chroma pair once, at its odd column. Linear sampling copies at
      // both columns, and the odd one comes later and overwrites the even one's pair.
      const bool chroma = chromaRow && (!nearest || (c & 1));
      put(c, r, ix, fx, false);
      if (chroma) CopySemiChroma(ix & ~1, cr, c & ~1, cr);
      put(mc, r, ix, fx, true);
      if (chroma) CopySemiChroma((ix & ~1) + ((w - 2 * ix - 1) & ~1), cr, (c & ~1) + ((w - 2 * c) & ~1), cr);
      put(c, rm, ixm, fxm, false);
      if (chroma) CopySemiChroma(ixm & ~1, crm, c & ~1, crm);
      put(mc, rm, ixm, fxm, true);
      if (chroma) CopySemiChroma((ixm & ~1) + ((w - 2 * ixm - 1) & ~1), crm, (c & ~1) + ((w - 2 * c) & ~1), crm);
      return;
    }
    const int32_t iy = h / 2 + (y >> 15), fy = y & 32767;
    // The mirrored row is measured from the bottom. With h 100 and y at 10.25, iy is 60, (-y) >>
    // 15 is -11 and R is 39, so the mirrored sample has base 38 and fraction 0.75: 38.75 is 99 -
    // 60.25.
    const int32_t R = h - h / 2 + ((-y) >> 15);
    PutL(c, r, Bil(ix, fx, iy, fy));
    AfterPixel(c, r, ix, iy, cr, chromaRow, false);
    PutL(mc, r, Bil(w - 1 - ix, 32768 - fx, iy, fy));
    AfterPixel(mc, r, w - 1 - ix, iy, cr, chromaRow, true, ix, c);
    PutL(c, rm, Bil(ixm, fxm, R - 1, 32768 - fy));
    AfterPixel(c, rm, ixm, R, crm, chromaRow, false);
    PutL(mc, rm, Bil(w - 1 - ixm, 32768 - fxm, R - 1, 32768 - fy));
    AfterPixel(mc, rm, w - 1 - ixm, R, crm, chromaRow, true, ixm, c);
  }

  void Turned(int32_t c, int32_t mc, int32_t r, int32_t rm, int32_t x, int32_t yc, int32_t ym, bool chromaRow,
              int32_t cr, int32_t crm) const {
    const int32_t ix = w / 2 + (x >> 15), fx = x & 32767;
    const int32_t iyc = h / 2 + (yc >> 15), fyc = yc & 32767, Rc = h - h / 2 + ((-yc) >> 15);
    const int32_t iym = h / 2 + (ym >> 15), fym = ym & 32767, Rm = h - h / 2 + ((-ym) >> 15);
    // These kernels displace along y only: each column samples itself, and ix and fx play no part.
    if (spec.lay == Lay::kSemi && spec.samp != Samp::kBilinear) {
      const bool nearest = spec.samp == Samp::kNearest;
      const bool chroma = chromaRow && (!nearest || (c & 1));
      auto down = [&](int32_t col, int32_t iy, int32_t fy) { return nearest ? L(col, iy) : LinY(col, iy, fy); };
      auto up = [&](int32_t col, int32_t R, int32_t yv) {
        // Taking the fraction from the negated offset keeps whole rows exact: with h 100 and an
        // offset of 10, Rm or Rc is 40, and row 39 is read with fraction 0.
        return nearest ? L(col, R - 1) : LinY(col, R - 1, (-yv) & 32767);
      };
      // dm is the pair that holds the mirrored column: w 100 and c 61 give 60 - 22 = 38, the pair
      // of column 39.
      const int32_t dc = c & ~1, dm = (c & ~1) + ((w - 2 * c) & ~1);
      auto srcRow = [&](int32_t crow, int32_t from, int32_t to) {
        // Carries the luma displacement over to chroma, halved for 4:2:0: luma row 60 sampled from
        // row 57 moves chroma row 30 to 30 + (-3 >> 1) = 28.
        return crow + (is422 ? (from - to) : ((from - to) >> 1));
      };
      PutL(c, r, down(c, iyc, fyc));
      if (chroma) CopySemiChroma(dc, srcRow(cr, iyc, r), dc, cr);
      PutL(mc, r, down(mc, iym, fym));
      if (chroma) CopySemiChroma(dm, srcRow(cr, iym, r), dm, cr);
      PutL(c, rm, up(c, Rc, yc));
      if (chroma) CopySemiChroma(dc, srcRow(crm, Rc - 1, rm), dc, crm);
      PutL(mc, rm, up(mc, Rm, ym));
      if (chroma) CopySemiChroma(dm, srcRow(crm, Rm - 1, rm), dm, crm);
      return;
    }
    PutL(c, r, Bil(ix, fx, iyc, fyc));
    AfterPixel(c, r, ix, iyc, cr, chromaRow, false);
    PutL(mc, r, Bil(w - 1 - ix, 32768 - fx, iym, fym));
    AfterPixel(mc, r, w - 1 - ix, iym, cr, chromaRow, true, ix, c);
    PutL(c, rm, Bil(ix, fx, Rc - 1, 32768 - fyc));
    AfterPixel(c, rm, ix, Rc - 1, crm, chromaRow, false);
    PutL(mc, rm, Bil(w - 1 - ix, 32768 - fx, Rm - 1, 32768 - fym));
    AfterPixel(mc, rm, w - 1 - ix, Rm - 1, crm, chromaRow, true, ix, c);
  }

  // Chroma after the luma of destination (col, y) whose base source pixel is b in
  // source row sy (srcLumaRow: the luma row the chroma rule refers to). For the
  // mirrored columns, ix and c give the mirrored chroma columns of planar layouts.
  void AfterPixel(int32_t col, int32_t y, int32_t b, int32_t srcLumaRow, int32_t crow, bool chromaRow,
                  bool mirrored, int32_t ix = 0, int32_t c = 0) const {
    if (spec.lay == Lay::k501 || spec.lay == Lay::k506) {
      // The odd column acts for its pair, so the pair is copied once and follows the source
      // position of that column.
      if (spec.packedChroma && (col & 1)) CopyPackedChroma(b, srcLumaRow, col, y);
      return;
    }
    if (!chromaRow) return;
    const int32_t srcRow = is422 ? srcLumaRow : crow + ((srcLumaRow - y) >> 1);
    if (spec.lay == Lay::kSemi) {
      // Turned semi-planar kernels with both axes: nearest pairs.
      const int32_t from = mirrored ? (w - 1 - ix) & ~1 : b & ~1;
      const int32_t to = mirrored ? (c & ~1) + ((w - 2 * c) & ~1) : col & ~1;
      CopySemiChroma(from, srcRow, to, crow);
      return;
    }
    if (!mirrored) {
      CopyPlanarChroma(b >> 1, srcRow, col >> 1, crow);
    } else {
      // The two forms round differently and cannot be interchanged: with w 100 and ix 61, the
      // turned one gives 38 >> 1 = 19 and the level one 30 + (-23 >> 1) = 18.
      const int32_t sx = spec.turned ? (w - 1 - ix) >> 1 : (ix >> 1) + ((w - 2 * ix - 1) >> 1);
      CopyPlanarChroma(sx, srcRow, (c >> 1) + ((w - 2 * c) >> 1), crow);
    }
  }
};

// Flattened, so that the kernel record stays a local nothing else can point to.
template <int32_t LayV, bool TurnedV, bool RightV, int32_t SampV, bool BandV, bool ChromaV>
__attribute__((flatten)) void RunKernel(const JvnSlimImage* img, const JvnSlimRow* row) {
  using K = Kernel<LayV, TurnedV, RightV, SampV, BandV, ChromaV>;
  const bool is422 = img->format == VSVL_PAF_YUV422PLANAR || img->format == VSVL_PAF_YUV422LP;
  // Only the planar and semi-planar copies use this bound; the packed copy checks its rows against
  // h.
  const int32_t chromaRows = (K::spec.lay == Lay::kPlanar || K::spec.lay == Lay::kSemi)
                                 ? jvnChromaRows(img->format, img->height)
                                 : img->height;
  const K k{*img, img->width, img->height, is422, chromaRows};
  k.Run(*row);
}

// Plain integers, because the kernel template takes its layout and sampling as int32_t and casts
// them back. The values must follow the order of the enumerators in Lay and Samp.
constexpr int32_t k501 = 0, k506 = 1, kPlanar = 2, kSemi = 3;
constexpr int32_t kBil = 0, kLin = 1, kNear = 2;

}  // namespace

extern "C" {

// Template arguments: layout, turned, column c takes the 0.6 + u / 2 side,
// sampling, band term, packed chroma copy.
#define JVN_KERNEL(name, ...) \
  void name(const JvnSlimImage* img, const JvnSlimRow* row) { RunKernel<__VA_ARGS__>(img, row); }
// For one layout and orientation, the packed First and Second kernels differ only in the chroma
// copy. The _90 and _270 kernels of a kind differ only in which side column c takes.
JVN_KERNEL(jvnProcessOneRow_YUYV_SlimfaceFirst, k501, false, false, kBil, false, false)
JVN_KERNEL(jvnProcessOneRow_YUYV_SlimfaceSecond, k501, false, false, kBil, false, true)
JVN_KERNEL(jvnProcessOneRow_YUYV_SlimfaceFirst_90, k501, true, true, kBil, false, false)
JVN_KERNEL(jvnProcessOneRow_YUYV_SlimfaceSecond_90, k501, true, true, kBil, false, true)
JVN_KERNEL(jvnProcessOneRow_YUYV_SlimfaceFirst_270, k501, true, false, kBil, false, false)
JVN_KERNEL(jvnProcessOneRow_YUYV_SlimfaceSecond_270, k501, true, false, kBil, false, true)
JVN_KERNEL(jvnProcessOneRow_YVYU_SlimfaceFirst, k506, false, false, kBil, true, false)
JVN_KERNEL(jvnProcessOneRow_YVYU_SlimfaceSecond, k506, false, false, kBil, true, true)
JVN_KERNEL(jvnProcessOneRow_YVYU_SlimfaceFirst_90, k506, true, true, kBil, false, false)
JVN_KERNEL(jvnProcessOneRow_YVYU_SlimfaceSecond_90, k506, true, true, kBil, false, true)
JVN_KERNEL(jvnProcessOneRow_YVYU_SlimfaceFirst_270, k506, true, false, kBil, false, false)
JVN_KERNEL(jvnProcessOneRow_YVYU_SlimfaceSecond_270, k506, true, false, kBil, false, true)
JVN_KERNEL(jvnProcessOneRow_YUVPlanar_Slimface_0, kPlanar, false, false, kBil, true, false)
JVN_KERNEL(jvnProcessOneRow_YUVPlanar_Slimface_90, kPlanar, true, true, kBil, false, false)
JVN_KERNEL(jvnProcessOneRow_YUVPlanar_Slimface_270, kPlanar, true, false, kBil, false, false)
JVN_KERNEL(jvnProcessOneRow_YUV_LP_Slimface_0, kSemi, false, false, kLin, false, false)
JVN_KERNEL(jvnProcessOneRow_YUV_LP_Slimface_90_Reduced, kSemi, true, true, kLin, false, false)
JVN_KERNEL(jvnProcessOneRow_YUV_LP_Slimface_90_Reduced_Video, kSemi, true, true, kNear, false, false)
JVN_KERNEL(jvnProcessOneRow_YUV_LP_Slimface_270_Reduced, kSemi, true, false, kLin, false, false)
JVN_KERNEL(jvnProcessOneRow_YUV_LP_Slimface_270_Reduced_Video, kSemi, true, false, kNear, false, false)
JVN_KERNEL(jvnProcessOneRow_YUV_LP_Slimface_90, kSemi, true, true, kBil, false, false)
JVN_KERNEL(jvnProcessOneRow_YUV_LP_Slimface_270, kSemi, true, false, kBil, false, false)
#undef JVN_KERNEL

}  // extern "C"

// ---- Row drivers ----

namespace {

struct Amplitudes {
  int32_t ax, ay;
};

// Only one amplitude is scaled by its half size here: y for the level orientations, x for the
// turned ones. RowValues scales the other for each row. On an unknown orientation *out is left
// unset and the result is false.
bool AmplitudesFor(const JvnDistortCtx* ctx, int32_t orientation, Amplitudes* out) {
  if (orientation == 1 || orientation == 4) {
    *out = Amplitudes{ctx->strength, JvnMulQ15(ctx->strength2, ctx->halfHeight) >> 5};
    return true;
  }
  if (orientation == 2 || orientation == 3) {
    *out = Amplitudes{JvnMulQ15(ctx->strength, ctx->halfWidth) >> 5, ctx->strength2};
    return true;
  }
  return false;
}

// v is one step ahead of the row: r = h / 2 comes with v = stepY, so rowPos subtracts a step and
// the middle row lies at 0. Fields that belong to the other orientation class stay zero.
JvnSlimRow RowValues(const JvnDistortCtx* ctx, int32_t orientation, const Amplitudes& amp, int32_t r, int32_t v) {
  JvnSlimRow row{};
  row.r = r;
  row.vv = JvnMulQ15(v, v);
  row.rowPos = JvnMulQ15(v - ctx->stepY, ctx->halfHeight);
  row.stepX = ctx->stepX;
  row.invX = ctx->halfWidth;
  if (orientation == 1 || orientation == 4) {
    row.yAmp = JvnMulQ15(v, amp.ay);
    // 19661 is 0.6 in Q15. For v 16384 (0.5) the factors are 27853, about 0.85, and 11469, about
    // 0.35. Orientation 4 swaps the two gains, since its face is upside down relative to
    // orientation 1.
    const int32_t gPlus = JvnMulQ15(JvnMulQ15((v >> 1) + 19661, amp.ax), ctx->halfWidth);
    const int32_t gMinus = JvnMulQ15(JvnMulQ15(((-v) >> 1) + 19661, amp.ax), ctx->halfWidth);
    // The chin side gets 0.6 + v / 2.
    row.gRow = orientation == 1 ? gPlus : gMinus;
    row.gMirror = orientation == 1 ? gMinus : gPlus;
  } else {
    row.xAmp = amp.ax;
    row.yAmp = JvnMulQ15(JvnMulQ15(v, amp.ay), ctx->halfHeight);
  }
  return row;
}

// Walks rows height / 2 .. height - 2; returns 6 when the progress callback stops it.
template <typename PickKernel>
int32_t DriveRows(const JvnDistortCtx* ctx, const JvnSlimImage& img, int32_t orientation, PickKernel pick,
                  JvnProgressFn progress, void* data, int32_t range, int32_t step) {
  Amplitudes amp;
  // An unknown orientation counts as success and leaves the image untouched.
  if (!AmplitudesFor(ctx, orientation, &amp)) return JVN_OK;
  const int32_t h = img.height;
  const int32_t lo = range & 0xFFFF, hi = (range >> 16) & 0xFFFF;
  // The callback comes every h / 16 rows. Below 16 rows the countdown starts at 0 and drops below
  // it at once, so no call is made.
  int32_t countdown = h / 16;
  int32_t v = ctx->stepY;
  for (int32_t r = h / 2; r <= h - 2; ++r, v += ctx->stepY) {
    JvnSlimRow row = RowValues(ctx, orientation, amp, r, v);
    row.step = step;
    pick(r)(&img, &row);
    if (--countdown == 0) {
      // The low half of range is the start value and the high half the end value. With h 100 and a
      // range from 0 to 100, the first call comes at r 55 and reports 10. A stop leaves the rows
      // already warped in place.
      if (progress && progress(lo + ((hi - lo) * (2 * r - h)) / h, 0, data) != 0) return JVN_ERR_STOPPED;
      countdown = h / 16;
    }
  }
  return JVN_OK;
}

}  // namespace

extern "C" {

int32_t jvnDistortSlimface_YUVChunky(MMemMgr, const JvnDistortCtx* ctx, const uint8_t* src, int32_t width,
                                     int32_t height, int32_t srcPitch, uint8_t* dst, int32_t dstPitch,
                                     int32_t orientation, int32_t isY1VY0U, JvnProgressFn progress,
                                     void* progressData, int32_t progressRange) {
  // A null dst selects in-place work: the source must then be writable, and dstPitch is ignored in
  // favour of srcPitch.
  const JvnSlimImage img{isY1VY0U ? static_cast<uint32_t>(VSVL_PAF_Y1VY0U) : static_cast<uint32_t>(VSVL_PAF_YUYV),
                         width,
                         height,
                         {src, nullptr, nullptr},
                         {srcPitch, 0, 0},
                         {dst ? dst : const_cast<uint8_t*>(src), nullptr, nullptr},
                         {dst ? dstPitch : srcPitch, 0, 0}};
  // Indexed by byte order, turn and row parity. Even rows take the Second kernel, whose chroma
  // copy also covers the row below, so the odd rows need only luma.
  static const JvnRowKernel kKernels[2][3][2] = {
      {{jvnProcessOneRow_YUYV_SlimfaceSecond, jvnProcessOneRow_YUYV_SlimfaceFirst},
       {jvnProcessOneRow_YUYV_SlimfaceSecond_90, jvnProcessOneRow_YUYV_SlimfaceFirst_90},
       {jvnProcessOneRow_YUYV_SlimfaceSecond_270, jvnProcessOneRow_YUYV_SlimfaceFirst_270}},
      {{jvnProcessOneRow_YVYU_SlimfaceSecond, jvnProcessOneRow_YVYU_SlimfaceFirst},
       {jvnProcessOneRow_YVYU_SlimfaceSecond_90, jvnProcessOneRow_YVYU_SlimfaceFirst_90},
       {jvnProcessOneRow_YVYU_SlimfaceSecond_270, jvnProcessOneRow_YVYU_SlimfaceFirst_270}}};
  const int32_t turn = orientation == 2 ? 1 : (orientation == 3 ? 2 : 0);
  const auto& set = kKernels[isY1VY0U ? 1 : 0][turn];
  return DriveRows(ctx, img, orientation, [&](int32_t r) { return set[r & 1]; }, progress, progressData,
                   progressRange, 0);
}

int32_t jvnDistortSlimface_YUVPlanar(MMemMgr, const JvnDistortCtx* ctx, const uint8_t* srcY, int32_t srcPitchY,
                                     const uint8_t* srcU, const uint8_t* srcV, int32_t srcPitchUV, int32_t width,
                                     int32_t height, uint32_t format, uint8_t* dstY, int32_t dstPitchY,
                                     uint8_t* dstU, uint8_t* dstV, int32_t dstPitchUV, int32_t orientation,
                                     JvnProgressFn progress, void* progressData, int32_t progressRange) {
  // dstY alone decides: when it is null the other destination planes and pitches are ignored,
  // otherwise dstU and dstV must be valid as well.
  const bool inPlace = dstY == nullptr;
  const JvnSlimImage img{format,
                         width,
                         height,
                         {srcY, srcU, srcV},
                         {srcPitchY, srcPitchUV, srcPitchUV},
                         {inPlace ? const_cast<uint8_t*>(srcY) : dstY, inPlace ? const_cast<uint8_t*>(srcU) : dstU,
                          inPlace ? const_cast<uint8_t*>(srcV) : dstV},
                         {inPlace ? srcPitchY : dstPitchY, inPlace ? srcPitchUV : dstPitchUV,
                          inPlace ? srcPitchUV : dstPitchUV}};
  return jvnDistortSlimfacePlanarImage(ctx, &img, orientation, progress, progressData, progressRange);
}

// Uses the destination planes of img as they stand, without falling back to the source, so the
// caller must fill them in even for in-place work.
int32_t jvnDistortSlimfacePlanarImage(const JvnDistortCtx* ctx, const JvnSlimImage* img, int32_t orientation,
                                      JvnProgressFn progress, void* progressData, int32_t progressRange) {
  const JvnRowKernel kernel = orientation == 2   ? jvnProcessOneRow_YUVPlanar_Slimface_90
                              : orientation == 3 ? jvnProcessOneRow_YUVPlanar_Slimface_270
                                                 : jvnProcessOneRow_YUVPlanar_Slimface_0;
  return DriveRows(ctx, *img, orientation, [&](int32_t) { return kernel; }, progress, progressData, progressRange, 0);
}

int32_t jvnDistortSlimface_YUV_LP(MMemMgr, const JvnDistortCtx* ctx, const void*, const uint8_t* srcY,
                                  int32_t srcPitchY, const uint8_t* srcUV, int32_t srcPitchUV, int32_t width,
                                  int32_t height, uint32_t format, uint8_t* dstY, int32_t dstPitchY, uint8_t* dstUV,
                                  int32_t dstPitchUV, int32_t orientation, int32_t mode) {
  const bool inPlace = dstY == nullptr;
  const JvnSlimImage img{format,
                         width,
                         height,
                         {srcY, srcUV, nullptr},
                         {srcPitchY, srcPitchUV, 0},
                         {inPlace ? const_cast<uint8_t*>(srcY) : dstY, inPlace ? const_cast<uint8_t*>(srcUV) : dstUV,
                          nullptr},
                         {inPlace ? srcPitchY : dstPitchY, inPlace ? srcPitchUV : dstPitchUV, 0}};
  // Nearest sampling needs both mode 1 and a 4:2:0 format. Turned images get it through the choice
  // of kernel, while the level kernel reads it from the row's step, where 1 means nearest.
  const bool video = mode == 1 && (format == VSVL_PAF_YUV420LP || format == VSVL_PAF_YUV420VU);
  JvnRowKernel kernel = jvnProcessOneRow_YUV_LP_Slimface_0;
  if (orientation == 2) {
    kernel = video ? jvnProcessOneRow_YUV_LP_Slimface_90_Reduced_Video : jvnProcessOneRow_YUV_LP_Slimface_90_Reduced;
  } else if (orientation == 3) {
    kernel = video ? jvnProcessOneRow_YUV_LP_Slimface_270_Reduced_Video : jvnProcessOneRow_YUV_LP_Slimface_270_Reduced;
  }
  return DriveRows(ctx, img, orientation, [&](int32_t) { return kernel; }, nullptr, nullptr, 0, video ? 1 : 2);
}

}  // extern "C"
