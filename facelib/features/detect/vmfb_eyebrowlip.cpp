// Eye-corner, eyebrow and lip locator: the eye corners are weighted peaks of the
// corner response at the two ends of the dark eye blob; eyebrows and lips follow by
// fixed proportions of the eye-to-mouth distance.
#include <float.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "vf_imgproc.h"
#include "vmfb_blocks.h"
#include "vmfb_locate.h"

namespace {

using vmfb::PassBlocks;
using vmfb::Row;

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// For images of 32-bit floats only, such as the corner response; Row itself hands out byte
// pointers.
float* FRow(const VfImage* img, int32_t y) { return reinterpret_cast<float*>(Row(img, y)); }

// Smallest level whose cumulative count reaches `target`.
int32_t LevelReaching(const int32_t* hist, int32_t target) {
  int32_t cum = 0;
  for (int32_t l = 0; l < 256; ++l) {
    cum += hist[l];
    // A target of 0 gives level 0 even if no pixel has it, since the count starts at 0.
    if (cum >= target) return l;
  }
  // Reached only when the target is larger than the number of pixels counted.
  return 255;
}

// Needs one byte per pixel and room for 256 counts; the old counts are cleared, so one array can
// serve several images in turn.
void Histogram(const VfImage* img, int32_t* hist) {
  memset(hist, 0, 256 * sizeof(int32_t));
  for (int32_t y = 0; y < img->height; ++y) {
    const uint8_t* r = Row(img, y);
    for (int32_t x = 0; x < img->width; ++x) ++hist[r[x]];
  }
}

// Log mapping followed by a full-range stretch.
void LogNormalise(VfImage* img) {
  // The range has to be known before any pixel is overwritten, hence two passes. In an image
  // spanning 0 to 255, level 15 becomes 2907269 * 255 / 5814539 = 127: dark levels are spread out
  // and bright ones pressed together.
  int32_t m = INT32_MAX, M = INT32_MIN;
  for (int32_t y = 0; y < img->height; ++y) {
    const uint8_t* r = Row(img, y);
    for (int32_t x = 0; x < img->width; ++x) {
      const int32_t v = vfLogTab[r[x]];
      if (v < m) m = v;
      if (v > M) M = v;
    }
  }
  // A flat image has no range; dividing by 1 then turns every pixel into 0.
  const int64_t div = M == m ? 1 : int64_t(M) - m;
  for (int32_t y = 0; y < img->height; ++y) {
    uint8_t* r = Row(img, y);
    for (int32_t x = 0; x < img->width; ++x)
      r[x] = uint8_t(Clamp(int32_t((int64_t(vfLogTab[r[x]]) - m) * 255 / div), 0, 255));
  }
}

// Clips 1 % of the pixels at each end and stretches the rest to 0..255.
void ContrastStretch(VfImage* img) {
  int32_t hist[256];
  Histogram(img, hist);
  // The number of pixels that may be clipped at each end: for a 32 x 16 image 1 % of 512, cut to
  // 5.
  const int32_t n = int32_t(0.01 * img->width * img->height);
  int32_t lo = 255, hi = -1, cum = 0;
  for (int32_t l = 0; l < 256; ++l) {
    cum += hist[l];
    if (cum > n) {
      lo = l;
      break;
    }
  }
  cum = 0;
  for (int32_t l = 255; l >= 0; --l) {
    cum += hist[l];
    if (cum > n) {
      // One below the level found from the top, so that level itself already maps to 255 in the
      // table.
      hi = l - 1;
      break;
    }
  }
  uint8_t table[256];
  // With lo = 50 and hi + 1 = 200, level 125 becomes 75 * 255 / 150 = 127. The middle case needs
  // lo < l <= hi, so its divisor is always positive. In a flat image hi lies below lo, the case is
  // never taken, and the single level maps to 0.
  for (int32_t l = 0; l < 256; ++l) {
    if (l <= lo) table[l] = 0;
    else if (l <= hi) table[l] = uint8_t(Clamp((l - lo) * 255 / (hi + 1 - lo), 0, 255));
    else table[l] = 255;
  }
  for (int32_t y = 0; y < img->height; ++y) {
    uint8_t* r = Row(img, y);
    for (int32_t x = 0; x < img->width; ++x) r[x] = table[r[x]];
  }
}

// Grows the dark blob (0 pixels of B) from the seed by 8-neighbour sweeps over the
// interior; marked pixels become 1, expanded ones 2.
void GrowBlob(VfImage* B, int32_t sx, int32_t sy) {
  // The seed is marked whatever value it had, so the blob has at least one pixel even when nothing
  // dark was found.
  Row(B, sy)[sx] = 1;
  // With fewer than three rows there is no interior to sweep, and the seed stays the whole blob.
  if (B->height < 3) return;
  // A pixel is expanded once, going from 1 to 2, so the sweeps must come to an end. Marks to the
  // right and below are picked up within the same sweep, those to the left and above in the next
  // one.
  for (bool changed = true; changed;) {
    changed = false;
    for (int32_t y = 1; y < B->height - 1; ++y)
      for (int32_t x = 1; x < B->width - 1; ++x) {
        // Border pixels can be marked but are never expanded, which keeps the 3 x 3 neighbourhood
        // inside the image.
        if (Row(B, y)[x] != 1) continue;
        Row(B, y)[x] = 2;
        for (int32_t v = -1; v <= 1; ++v)
          for (int32_t u = -1; u <= 1; ++u) {
            uint8_t& q = Row(B, y + v)[x + u];
            // Only 0 pixels are taken; 255 pixels act as walls, and pixels already marked keep
            // their state.
            if (q == 0) q = 1;
          }
        changed = true;
      }
  }
}

// Both marks count, because blob pixels on the image border stay at 1. Dark pixels that the growth
// did not reach are still 0 and are left out.
bool Marked(const VfImage* B, int32_t x) {
  for (int32_t y = 0; y < B->height; ++y) {
    const uint8_t v = Row(B, y)[x];
    if (v == 1 || v == 2) return true;
  }
  return false;
}

// Angle in radians from -pi/2 to pi/2. The signs of dy and dx cancel, so (1, 1) and (-1, -1) both
// give pi/4. A dx of 0 is handled apart to avoid the division.
double Slope(int32_t dy, int32_t dx) {
  if (dx == 0) return dy == 0 ? 0.0 : (dy > 0 ? M_PI / 2 : -M_PI / 2);
  return atan(double(dy) / dx);
}

// Both points are in pixels of the whole crop, not of the eye window.
struct Corners {
  VmfbPoint a, b;  // at the blob's left and right ends
};

// Corners of one eye in the window at (x0, y0) of wn x hn crop pixels; false when
// the corner images cannot be had.
bool EyeCorners(MMemMgr h, PassBlocks& blocks, VfMemManager* mgr, const VfImage* crop, int32_t x0,
                int32_t y0, int32_t wn, int32_t hn, bool first, Corners* out) {
  // Window pixels per pixel of the 32-wide working image. A 64 x 32 window gives 2 and a working
  // height of 16, so its proportions are kept.
  const double sc = wn * 0.03125;
  const int32_t Hr = int32_t(hn / sc);
  if (wn < 1 || hn < 1 || Hr < 1) return false;
  const int32_t rect[4] = {x0, y0, x0 + wn - 1, y0 + hn - 1};
  VfImage* win = TWISTKIT_vfGetImageROI(crop, rect, mgr);
  blocks.Keep(win);
  VfImage* img = blocks.Image(32, Hr, 8, 1);
  if (!win || !img) return false;
  vfResize(h, win, img, 0);
  // Both steps work in place and in this order: the log spreads the dark levels first, then the
  // clipping counts its 1 % on the result.
  LogNormalise(img);
  ContrastStretch(img);

  const int32_t size = 32 * Hr;
  // Exactly the room for E, C and B below; another image taken from m2 would need its bytes added
  // here.
  const uint32_t bytes = vmfb::ImageBytes(32, Hr, 32, 1) + 2 * vmfb::ImageBytes(32, Hr, 8, 1);
  VfMemManager* m2 = TWISTKIT_vfCreateMemManager(int32_t(bytes), h);
  if (!m2) return false;
  bool ok = false;
  {
    // The inner scope makes b2 end before m2 is destroyed.
    PassBlocks b2(m2);
    VfImage* E = b2.Image(32, Hr, 32, 1);
    VfImage* C = b2.Image(32, Hr, 8, 1);
    VfImage* B = b2.Image(32, Hr, 8, 1);
    if (E && C && B) {
      ok = true;
      TWISTKIT_vfCornerMinEigenVal(h, img, E, 3, 3);
      TWISTKIT_vfSmooth(h, E, E, VF_SMOOTH_GAUSSIAN, 3, 3);
      double m, M;
      vmfb_MinMax32f(E, nullptr, &m, &M);
      // A flat response would give a range of 0; dividing by 1 instead turns C into all zeros.
      const double range = M == m ? 1.0 : M - m;
      for (int32_t y = 0; y < Hr; ++y)
        for (int32_t x = 0; x < 32; ++x)
          Row(C, y)[x] = uint8_t(Clamp(int32_t((FRow(E, y)[x] - m) * 255 / range), 0, 255));
      int32_t hist[256];
      Histogram(C, hist);
      // The median level of the response: for 32 x 16 pixels, the level at which the count reaches
      // 256.
      vfThreshold(C, C, LevelReaching(hist, int32_t(0.5 * size)), 255);
      Histogram(img, hist);
      // B starts from the darkest three tenths of the window. The loop below then also sets to 0
      // the pixels where C is 255, so the blob can grow through strong corner response as well as
      // through dark pixels.
      vfThreshold(img, B, LevelReaching(hist, int32_t(0.3 * size)), 255);
      for (int32_t y = 0; y < Hr; ++y)
        for (int32_t x = 0; x < 32; ++x)
          if (Row(C, y)[x] == 255) Row(B, y)[x] = 0;

      // Seed: the centre, or the first dark pixel on the smallest square ring round it.
      int32_t cx = (32 - 1) / 2, cy = (Hr - 1) / 2;
      if (Row(B, cy)[cx] != 0) {
        bool found = false;
        // The rings grow until they cover the whole image from any centre. Within a ring the
        // topmost row wins, then the leftmost pixel. If there is no 0 pixel at all, the centre
        // stays the seed.
        for (int32_t r = 1; r < 32 + Hr && !found; ++r)
          for (int32_t y = cy - r; y <= cy + r && !found; ++y) {
            if (y < 0 || y >= Hr) continue;
            for (int32_t x = cx - r; x <= cx + r; ++x) {
              if (x < 0 || x >= 32) continue;
              // Skips the inside of the square, which the smaller rings have already searched.
              if (y != cy - r && y != cy + r && x != cx - r && x != cx + r) continue;
              if (Row(B, y)[x] == 0) {
                cx = x;
                cy = y;
                found = true;
                break;
              }
            }
          }
      }
      GrowBlob(B, cx, cy);
      // Both ends fall back to the seed's column when no marked column lies further out on that
      // side.
      int32_t el = cx, er = cx;
      for (int32_t x = 0; x < cx; ++x)
        if (Marked(B, x)) {
          el = x;
          break;
        }
      for (int32_t x = 31; x > cx; --x)
        if (Marked(B, x)) {
          er = x;
          break;
        }
      // These come to mp = 26, a = 3 and b = 5 columns.
      const int32_t mp = int32_t(32 / 1.2), a = int32_t(0.15 * mp), b = int32_t(0.2 * mp);
      auto peak = [&](int32_t col, int32_t half) {
        const int32_t box[4] = {Clamp(col - half, 0, 31), 0, Clamp(col + half, 0, 31), Hr - 1};
        int32_t wp[2];
        vmfb_WeightedPeak(E, box, wp);
        // The peak is relative to the box, so its left edge is added before scaling; the box
        // starts at row 0, so y needs nothing. With x0 = 100, sc = 2, a box from column 0 and a
        // peak at 6, x is 112.
        return VmfbPoint{x0 + int32_t((box[0] + wp[0]) * sc), y0 + int32_t(wp[1] * sc)};
      };
      // The wider box goes to the outer end of the eye: the left end for the first eye, the right
      // end for the second.
      out->a = peak(el, first ? b : a);
      out->b = peak(er, first ? a : b);
    }
  }
  TWISTKIT_vfDestroyMemManager(&m2);
  return ok;
}

}  // namespace

extern "C" {

// Entry k: trunc(ln(k + 1) x 2^20).
const int32_t vfLogTab[256] = {
    0, 726817, 1151978, 1453634, 1687617, 1878795, 2040434, 2180452,
    2303956, 2414435, 2514375, 2605613, 2689544, 2767252, 2839596, 2907269,
    2970839, 3030774, 3087468, 3141252, 3192413, 3241192, 3287803, 3332430,
    3375235, 3416361, 3455935, 3494069, 3530865, 3566413, 3600796, 3634087,
    3666353, 3697657, 3728052, 3757591, 3786321, 3814285, 3841522, 3868070,
    3893962, 3919230, 3943904, 3968010, 3991574, 4014621, 4037172, 4059248,
    4080869, 4102053, 4122817, 4143179, 4163152, 4182752, 4201993, 4220887,
    4239446, 4257683, 4275607, 4293231, 4310563, 4327614, 4344391, 4360904,
    4377162, 4393171, 4408939, 4424474, 4439782, 4454870, 4469743, 4484409,
    4498872, 4513139, 4527214, 4541103, 4554810, 4568340, 4581698, 4594887,
    4607913, 4620780, 4633490, 4646048, 4658457, 4670721, 4682844, 4694827,
    4706676, 4718392, 4729979, 4741438, 4752775, 4763989, 4775086, 4786065,
    4796932, 4807686, 4818332, 4828870, 4839304, 4849635, 4859865, 4869996,
    4880031, 4889970, 4899816, 4909570, 4919234, 4928810, 4938300, 4947704,
    4957025, 4966264, 4975421, 4984500, 4993501, 5002425, 5011274, 5020048,
    5028750, 5037381, 5045941, 5054431, 5062853, 5071209, 5079498, 5087722,
    5095882, 5103979, 5112014, 5119988, 5127902, 5135757, 5143553, 5151292,
    5158973, 5166599, 5174170, 5181687, 5189150, 5196561, 5203919, 5211226,
    5218483, 5225690, 5232847, 5239956, 5247018, 5254031, 5260999, 5267920,
    5274796, 5281627, 5288414, 5295157, 5301858, 5308515, 5315131, 5321705,
    5328238, 5334731, 5341184, 5347597, 5353971, 5360307, 5366605, 5372865,
    5379088, 5385274, 5391425, 5397539, 5403617, 5409661, 5415670, 5421645,
    5427586, 5433493, 5439368, 5445209, 5451019, 5456796, 5462542, 5468256,
    5473939, 5479592, 5485214, 5490807, 5496370, 5501903, 5507407, 5512883,
    5518330, 5523749, 5529140, 5534504, 5539840, 5545149, 5550432, 5555688,
    5560918, 5566122, 5571300, 5576452, 5581580, 5586683, 5591760, 5596814,
    5601843, 5606848, 5611829, 5616787, 5621722, 5626633, 5631522, 5636387,
    5641231, 5646052, 5650851, 5655628, 5660383, 5665117, 5669830, 5674522,
    5679192, 5683842, 5688472, 5693081, 5697670, 5702239, 5706788, 5711318,
    5715828, 5720318, 5724790, 5729242, 5733676, 5738091, 5742488, 5746866,
    5751226, 5755568, 5759892, 5764198, 5768487, 5772758, 5777012, 5781249,
    5785468, 5789671, 5793857, 5798026, 5802179, 5806315, 5810435, 5814539,
};

// The rectangle's right and bottom are inclusive and it is clipped to the image; null means the
// whole image. If nothing is left to read, the minimum comes back as FLT_MAX and the maximum as
// -FLT_MAX. Either result pointer may be null.
void vmfb_MinMax32f(const VfImage* img, const int32_t* rect, double* min_value,
                    double* max_value) {
  double m = FLT_MAX, M = -FLT_MAX;
  int32_t l = 0, t = 0, r = img->width - 1, b = img->height - 1;
  if (rect) {
    l = rect[0] > 0 ? rect[0] : 0;
    t = rect[1] > 0 ? rect[1] : 0;
    r = rect[2] < img->width - 1 ? rect[2] : img->width - 1;
    b = rect[3] < img->height - 1 ? rect[3] : img->height - 1;
  }
  for (int32_t y = t; y <= b; ++y)
    for (int32_t x = l; x <= r; ++x) {
      const double v = FRow(img, y)[x];
      if (v < m) m = v;
      if (v > M) M = v;
    }
  if (min_value) *min_value = m;
  if (max_value) *max_value = M;
}

// Centroid of the pixels above a fifth of the local range, weighted by their normalised value and
// given relative to the rectangle's corner. Weights 1 at x = 10 and 0.5 at x = 12 average to
// 10.67; with a left edge of 8 the result is 2. Unlike the minimum search, the loops here do not
// clip the rectangle, so the caller must keep it inside the image.
void vmfb_WeightedPeak(const VfImage* img, const int32_t* rect, int32_t* out) {
  double m, M;
  vmfb_MinMax32f(img, rect, &m, &M);
  float range = float(M - m);
  if (range == 0) range = 1.0f;
  double sx = 0, sy = 0, sn = 0;
  for (int32_t y = rect[1]; y <= rect[3]; ++y)
    for (int32_t x = rect[0]; x <= rect[2]; ++x) {
      const double n = (FRow(img, y)[x] - m) / range;
      if (n > 0.2) {
        sx += x * n;
        sy += y * n;
        sn += n;
      }
    }
  if (sn < 0.2) sn = 1.0;
  out[0] = int32_t(sx / sn - rect[0]);
  out[1] = int32_t(sy / sn - rect[1]);
}

// On entry P[0] and P[7] are the eye positions and P[8] and P[10] the two mouth points; the other
// points are derived from these. The search replaces P[0] and P[7] by the outer eye corners, so
// whatever needs the original positions must be computed before the loop.
void vmfb_LocateEyeBrowLip(MMemMgr h, VmfbFeaturePoints* pts, const VfImage* crop) {
  if (!pts || !crop) return;
  VmfbPoint* P = pts->pt;
  const int32_t Wc = crop->width, Hc = crop->height;
  // Three tenths of the eye-to-mouth height, as the sums hold that height twice: eyes at y = 40
  // and mouth points at y = 100 give 3 * 120 / 20 = 18.
  const int32_t hp = 3 * (P[10].y + P[8].y - P[7].y - P[0].y) / 20;
  const int32_t dx = P[7].x - P[0].x, dy = P[7].y - P[0].y;
  const int32_t D = TWISTKIT_ecl_vfSqrt_32(uint32_t(dx * dx + dy * dy));

  // A distance of at least 4 keeps Wn and Hn at 1 or more, so the division for Hr is valid.
  if (D / 2 != 0 && D / 4 != 0) {
    const int32_t q = (dx + 2) / 4, r = (dy + 2) / 4;
    const int32_t xL = P[0].x - q, xR = P[7].x + q, span = xR - xL;
    const int32_t yA = P[0].y - r, yB = P[7].y + r, ym = (yA + yB) / 2;
    // Corners by proportion, used when the search fails or gives an unlikely tilt. Eyes at x = 40
    // and 80 give xL = 30, xR = 90 and a span of 60, so the corners fall at x = 30, 48, 72 and 90.
    const Corners ref[2] = {{{xL, yA}, {xL + 3 * span / 10, ym}},
                            {{xL + 7 * span / 10, ym}, {xR, yB}}};
    const double beta = Slope(ym - yA, 3 * span / 10);
    // Eyes 40 pixels apart give a 24 x 12 window and a working height of 16.
    const int32_t Wn = int32_t(1.2 * (D / 2)), Hn = int32_t(1.2 * ((D / 2) / 2));
    const int32_t Hr = int32_t(Hn / (Wn * 0.03125));
    // Sized for one eye's window and its resized image, which is why blocks is rewound at the end
    // of each turn of the loop.
    VfMemManager* mgr = TWISTKIT_vfCreateMemManager(
        int32_t(vmfb::ImageBytes(Wn, Hn, 8, 1) + vmfb::ImageBytes(32, Hr, 8, 1)), h);
    if (mgr) {
      PassBlocks blocks(mgr);
      for (int32_t e = 0; e < 2; ++e) {
        const VmfbPoint c = e == 0 ? P[0] : P[7];
        // Places the window 5/9 of its width to the left of the first eye and 4/9 to the left of
        // the second, leaving the larger part on each eye's outer side. With Wn = 24 that is 13
        // and 10 pixels.
        const int32_t x0 = c.x - (e == 0 ? 5 : 4) * Wn / 9 > 0 ? c.x - (e == 0 ? 5 : 4) * Wn / 9 : 0;
        const int32_t y0 = c.y - 4 * Hn / 9 > 0 ? c.y - 4 * Hn / 9 : 0;
        // The window stays inside the crop.
        const int32_t wn = x0 + Wn > Wc ? Wc - x0 : Wn, hn = y0 + Hn > Hc ? Hc - y0 : Hn;
        Corners k;
        // The found pair may tilt at most 0.436332 radians, or 25 degrees, away from the
        // proportional one. The order of the test matters: k is filled only when EyeCorners
        // returns true.
        if (!EyeCorners(h, blocks, mgr, crop, x0, y0, wn, hn, e == 0, &k) ||
            fabs(Slope(k.b.y - k.a.y, k.b.x - k.a.x) - beta) > 0.436332)
          k = ref[e];
        if (e == 0) {
          P[0] = k.a;
          P[3] = k.b;
        } else {
          P[4] = k.a;
          P[7] = k.b;
        }
        blocks.Rewind();
      }
    }
    TWISTKIT_vfDestroyMemManager(&mgr);
  }

  // The brows hang on the corners just found, so this has to follow the search. With hp = 18, the
  // outer points P[1] and P[6] lie 20 pixels above the inner eye corners, and P[2] and P[5] lie 16
  // above.
  P[1] = {P[0].x - P[0].y / 10, P[3].y - 10 * hp / 9};
  P[2] = {P[3].x + P[0].y / 10, P[3].y - 9 * hp / 10};
  P[5] = {P[4].x - P[4].y / 10, P[4].y - 9 * hp / 10};
  P[6] = {P[7].x + P[7].y / 10, P[4].y - 10 * hp / 9};
  const int32_t mxm = (P[10].x + P[8].x) / 2, mym = (P[10].y + P[8].y) / 2;
  // The lip points lie on the middle of the mouth: for hp = 18, 6 pixels above it and 12 below.
  P[9] = {mxm, mym - hp / 3};
  P[11] = {mxm, mym + 2 * (hp / 3)};
  // The proportions can lead outside the crop, so all twelve points, the mouth points passed in
  // among them, are brought back onto its pixels at the end.
  for (int32_t i = 0; i < 12; ++i) {
    P[i].x = Clamp(P[i].x, 0, Wc - 1);
    P[i].y = Clamp(P[i].y, 0, Hc - 1);
  }
}

}  // extern "C"
