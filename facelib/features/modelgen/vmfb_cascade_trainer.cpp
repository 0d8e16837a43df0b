/*
 * Trains a boosted cascade of two-leaf stumps on rectangle features that finds the nose or the
 * mouth in a small grey region, and returns it encoded for the store. Faces are cropped and cut
 * into regions as at run time, and the windows of the search grid in these regions become labelled
 * samples. The stages are trained in order: each gets the positives that the earlier stages pass
 * and negatives that they wrongly accept, so the bound features must be rebuilt whenever a stage
 * or a scale is added. Features, deviation and comparisons use the run time's integer arithmetic,
 * and the finished cascade is compared with the library window by window.
 */
#include "vmfb_cascade_trainer.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <random>
#include <thread>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "fot_trainer.h"
#include "teacher_layouts.h"
#include "vfd_feature_models.h"
#include "vf_image.h"
#include "vmfb_haar.h"
#include "vmfb_locate.h"
#include "vmfb_stored_cascade.h"
#include "vmfb_test_support.h"

namespace vmfbtrain {
namespace {

constexpr int32_t kW = 18, kH = 13;      // base window
constexpr double kFactor = 1.3;          // scale step of the nose and mouth searches
// Added to the stage threshold in the pass tests and subtracted when a threshold is chosen, so the
// two cancel and the positive that sets the threshold still passes.
constexpr int64_t kPassBias = 109951163;  // 0.0001 in Q40
constexpr double kQ40 = 1099511627776.0;
// The trained result does not depend on this number: chunks are merged in candidate order and ties
// go to the earlier candidate.
constexpr size_t kThreads = 4;

// Rounds halves up for values that are not negative. The cast truncates toward zero, so -1.2 gives
// 0 and not -1.
int32_t RoundPos(double v) { return int32_t(v + 0.5); }

// ---- regions as the locator cuts them -------------------------------------------

struct Region {
  int32_t w = 0, h = 0;
  std::vector<int32_t> sum, sq;  // (w + 1) x (h + 1) integrals
  // Objects in region pixels: centre and width; width 0 when there is none.
  float tx = 0, ty = 0, tw = 0;
};

// The object fields stay zero, which LabelOf reads as a region without an object. The integrals
// are a copy, so the pixels may be freed afterwards.
Region RegionOf(const uint8_t* pix, int32_t w, int32_t h, int32_t pitch) {
  Region r;
  r.w = w, r.h = h;
  Integrals(pix, w, h, pitch, &r.sum, &r.sq);
  return r;
}

// The box of the crop resized the way the locator resizes it.
bool CutRegion(const VfImage* crop, const int32_t* box, double k, Region* out) {
  VfImage* img = vmfb_RegionImage(nullptr, crop, box, k);
  // On failure *out is left as it was.
  if (!img) return false;
  *out = RegionOf(reinterpret_cast<const uint8_t*>(img->imageData), img->width, img->height, img->widthStep);
  vfReleaseImage(&img, nullptr);
  return true;
}

// ---- scan geometry and the run time's arithmetic ----------------------------------

struct Scale {
  double s;
  // k is the scale in 1/1024. o, ew and eh give the window without its one-unit border, over which
  // the deviation is measured; ww and wh are the full window.
  int32_t k, o, ew, eh, ww, wh;
  int64_t area;
  // Feature weights 2 and 3 divided by the area, in Q20.
  int32_t w2, w3;
};

// At scale 1 the inner rectangle is 16 x 11 = 176 pixels, so w2 = 2 * 2^20 / 176 = 11916 and w3 =
// 17873. Dividing by the area makes feature values comparable between scales.
Scale ScaleAt(double s) {
  Scale g;
  g.s = s;
  g.k = int32_t(s * 1024);
  g.o = RoundPos(s);
  g.ew = RoundPos((kW - 2) * s);
  g.eh = RoundPos((kH - 2) * s);
  g.ww = RoundPos(kW * s);
  g.wh = RoundPos(kH * s);
  g.area = int64_t(g.ew) * g.eh;
  // The constant is 2^62, so inv is the reciprocal area in Q62. Adding 2^41 before the shift by 42
  // rounds the result to the nearest Q20 value.
  const uint64_t inv = uint64_t(4611686018427387904.0 / double(g.area));
  g.w2 = int32_t((2 * inv + (uint64_t(1) << 41)) >> 42);
  g.w3 = int32_t((3 * inv + (uint64_t(1) << 41)) >> 42);
  return g;
}

// The scales of one region's search, smallest first.
std::vector<double> ScalesOf(int32_t W, int32_t H) {
  std::vector<double> out;
  // The shorter side is measured against the window's width, even when that side is the height. A
  // 54 x 40 region gives 39 / 18 = 2.17 and so the scales 1, 1.3 and 1.69. Scale 1 is returned
  // even for a smaller limit, and Windows rejects regions that are too small.
  const double L = double((W < H ? W : H) - 1) / kW;
  double s = 1.0;
  do {
    out.push_back(s);
    s *= kFactor;
  } while (s <= L);
  return out;
}

struct Pos {
  int32_t x, y;
  double s;
};

// Window positions the detector visits in a region (both passes visit the same grid).
std::vector<Pos> Windows(int32_t W, int32_t H) {
  std::vector<Pos> out;
  // R and C cap the grid at its size for scale 1 with a step of two pixels, so larger scales never
  // visit more rows or columns than that.
  const int32_t R = RoundPos((H - RoundPos(kH * 1.0) - 2) * 0.5), C = RoundPos((W - RoundPos(kW * 1.0) - 2) * 0.5);
  if (H - kH - 2 <= 0 || W - kW - 2 <= 0 || R <= 0 || C <= 0) return out;
  for (double s : ScalesOf(W, H)) {
    // The step is the scale but at least two pixels, in 1/1024 pixel. In a 54 x 40 region at scale
    // 1, t is 2048 and the grid has 13 rows and 17 columns.
    const int32_t t = int32_t((s > 2.0 ? s : 2.0) * 1024);
    const int32_t ww = RoundPos(kW * s), wh = RoundPos(kH * s);
    int32_t rows = ((H - wh) * 1024 - t / 2) / t, cols = ((W - ww) * 1024 - t / 2) / t;
    rows = std::min(rows, R);
    cols = std::min(cols, C);
    const int32_t o = RoundPos(s), ew = RoundPos((kW - 2) * s), eh = RoundPos((kH - 2) * s);
    // The inner rectangle has to fit into the integral, otherwise Sigma would read past its end.
    if (rows <= 0 || cols <= 0 || o + ew >= W + 1 || o + eh >= H + 1) continue;
    for (int32_t i = 0; i < rows; ++i)
      for (int32_t c = 0; c < cols; ++c) out.push_back({int32_t((int64_t(t) * c + 512) >> 10), (512 + i * t) >> 10, s});
  }
  return out;
}

// Coordinates are in units of the 18 x 13 base window; Bind turns them into pixels.
struct Rect {
  int32_t x, y, w, h, weight;  // weight 2 or 3 for rectangles 1 and 2; rectangle 0 derived
};

struct Feature {
  int32_t n;
  Rect r[3];
};

// A feature bound to a scale: corner offsets (for a row stride) and Q20 weights.
struct Bound {
  int32_t n;
  int32_t x[3], y[3], w[3], h[3], weight[3];
};

// Rounding to pixels changes the areas of the rectangles independently, so the weight of rectangle
// 0 is derived to cancel the others and a uniform patch gives about zero. At scale 1, a 6 x 4
// outer and a 3 x 4 inner rectangle of weight 2 give acc = 11916 * 12 = 142992 and weight[0] = (12
// - 142992) / 24 = -5957; the remainder is 24 per grey level.
Bound Bind(const Feature& f, const Scale& g) {
  Bound b;
  b.n = f.n;
  int64_t acc = 0, area0 = 1;
  for (int32_t q = 0; q < f.n; ++q) {
    b.x[q] = (f.r[q].x * g.k + 512) >> 10;
    b.y[q] = (f.r[q].y * g.k + 512) >> 10;
    b.w[q] = (f.r[q].w * g.k + 512) >> 10;
    b.h[q] = (f.r[q].h * g.k + 512) >> 10;
    if (q == 0) {
      area0 = int64_t(b.w[q]) * b.h[q];
    } else {
      b.weight[q] = f.r[q].weight == 2 ? g.w2 : g.w3;
      acc += int64_t(b.weight[q]) * b.w[q] * b.h[q];
    }
  }
  b.weight[0] = area0 > 0 ? int32_t(((area0 >> 1) - acc) / area0) : 0;
  return b;
}

// Feature value at the window whose integral starts at p (row stride in elements),
// in the run time's 32-bit wrap-around arithmetic.
int32_t Value(const Bound& b, const int32_t* p, int32_t stride) {
  // Unsigned arithmetic wraps in a defined way where signed overflow would be undefined. Rectangle
  // sums are differences of four corners, so a constant offset of the integral does not matter.
  uint32_t v = 0;
  for (int32_t q = 0; q < b.n; ++q) {
    const int32_t* a = p + int64_t(b.y[q]) * stride + b.x[q];
    const int32_t* c = a + int64_t(b.h[q]) * stride;
    const uint32_t R = uint32_t(a[0]) - uint32_t(a[b.w[q]]) - uint32_t(c[0]) + uint32_t(c[b.w[q]]);
    v += uint32_t(b.weight[q]) * R;
  }
  return int32_t(v);
}

// Standard deviation of the window (Q20) as the run time computes it; 0 for a
// window too flat to normalise.
int32_t Sigma(const Region& r, int32_t x, int32_t y, const Scale& g) {
  const int32_t st = r.w + 1;
  // Four-corner sum over the inner rectangle of the window, used for both the pixels and their
  // squares.
  auto box = [&](const std::vector<int32_t>& s) {
    const int32_t* a = s.data() + int64_t(y + g.o) * st + x + g.o;
    const int32_t* c = a + int64_t(g.eh) * st;
    return int32_t(uint32_t(a[0]) - uint32_t(a[g.ew]) - uint32_t(c[0]) + uint32_t(c[g.ew]));
  };
  const int32_t m = box(r.sum), q = box(r.sq);
  // X is the squared area times the variance. It is computed in 64 bits because it exceeds 32 bits
  // even for small windows with contrast.
  const int64_t X = g.area * q - int64_t(m) * m;
  const int64_t Y = int64_t(uint64_t(X) << 16);
  // Y is a multiple of 65536, so this catches windows with no variance at all; a variance term of
  // 1 already passes.
  if (Y <= 9999) return 0;
  const uint64_t root = vmfb_vfSqrt64(uint32_t(Y), uint32_t(uint64_t(Y) >> 32));
  // The root is 256 times area times deviation. The shift by 12 and the division by the area leave
  // the deviation in Q20, so a deviation of 10 grey levels gives about 10485760.
  return int32_t(int64_t(root << 12) / g.area);
}

// The threshold is a Q31 fraction of the window's deviation, which makes the decision independent
// of contrast. With a threshold of 0.25 (536870912) and a sigma of 10485760 the limit is 2621440.
// Both training and Passes go through this test, so they cannot decide differently.
bool Below(int32_t value, int32_t threshold, int32_t sigma) {
  return value < int32_t((int64_t(threshold) * sigma) >> 31);
}

// A window kept for training: its integral block (with a margin of two for the
// rounded rectangles of scaled features), sigma and scale.
struct Sample {
  std::vector<int32_t> block;
  int32_t stride;
  int32_t sigma;
  // Stays valid because the table only grows at its end.
  int32_t scale;  // index into the scale table
  bool positive;
};

struct ScaleTable {
  std::vector<Scale> scales;
  // Exact comparison of doubles works because the scales all come from the same repeated
  // multiplication in ScalesOf. A new scale is appended, which can move the vector: take
  // references to its elements after this call, and call Rebind before using the new index in
  // Passes.
  int32_t Index(double s) {
    for (size_t i = 0; i < scales.size(); ++i)
      if (scales[i].s == s) return int32_t(i);
    scales.push_back(ScaleAt(s));
    return int32_t(scales.size() - 1);
  }
};

Sample Keep(const Region& r, const Pos& p, int32_t scale, int32_t sigma, bool positive, const Scale& g) {
  Sample s;
  // One extra column closes the integral and two are the margin, so a window at scale 1 is stored
  // as 21 x 16 values.
  s.stride = g.ww + 3;
  const int32_t rows = g.wh + 3;
  s.block.resize(size_t(s.stride) * rows);
  for (int32_t j = 0; j < rows; ++j)
    for (int32_t i = 0; i < s.stride; ++i) {
      // Cells past the region repeat its last integral row or column, so the part of a rectangle
      // that sticks out adds nothing. The values are copied without rebasing, as a constant offset
      // cancels in Value.
      const int32_t yy = std::min(p.y + j, r.h), xx = std::min(p.x + i, r.w);
      s.block[size_t(j) * s.stride + i] = r.sum[size_t(yy) * (r.w + 1) + xx];
    }
  s.sigma = sigma;
  s.scale = scale;
  s.positive = positive;
  return s;
}

// ---- the cascade trained so far -------------------------------------------------

struct Stump {
  Feature f;
  int32_t threshold;  // Q31
  // The left leaf is taken when the feature value is below the threshold. Larger leaves speak for
  // the object.
  int64_t left, right;  // Q40
};

struct Stage {
  std::vector<Stump> stumps;
  int64_t threshold;  // Q40
};

struct Trained {
  std::vector<Stage> stages;
  // Bound features per scale index, stage by stage.
  std::vector<std::vector<std::vector<Bound>>> bound;
  // Rebuilds the whole table, and is needed after a stage was added or the scale table grew,
  // because Passes indexes it by both.
  void Rebind(const ScaleTable& t) {
    bound.assign(stages.size(), {});
    for (size_t s = 0; s < stages.size(); ++s)
      for (const Scale& g : t.scales) {
        std::vector<Bound> b;
        for (const Stump& st : stages[s].stumps) b.push_back(Bind(st.f, g));
        bound[s].push_back(std::move(b));
      }
  }
  // p is the integral value at the window's top left corner, so the same code serves a stored
  // block and a window inside a whole region; only the stride differs. A cascade without stages
  // passes everything, which gives the first stage all positives and unfiltered negatives.
  bool Passes(const int32_t* p, int32_t stride, int32_t sigma, int32_t scale) const {
    for (size_t s = 0; s < stages.size(); ++s) {
      int64_t sum = 0;
      const std::vector<Bound>& b = bound[s][scale];
      for (size_t k = 0; k < b.size(); ++k) {
        const Stump& st = stages[s].stumps[k];
        sum += Below(Value(b[k], p, stride), st.threshold, sigma) ? st.left : st.right;
      }
      if (sum < stages[s].threshold + kPassBias) return false;
    }
    return true;
  }
};

// Fixed-point numbers become doubles by division by powers of two, which loses nothing at these
// magnitudes. Rectangle 0 is written with the nominal weight -1; its pixel weight depends on the
// scale and is derived in Bind.
std::vector<uint8_t> Encode(const Trained& t) {
  vfdmodel::XmlCascade x;
  x.width = kW;
  x.height = kH;
  for (const Stage& s : t.stages) {
    vfdmodel::XmlStage xs;
    xs.threshold = double(s.threshold) / kQ40;
    for (const Stump& st : s.stumps) {
      vfdmodel::XmlStump xt;
      for (int32_t q = 0; q < st.f.n; ++q)
        xt.rects.push_back({st.f.r[q].x, st.f.r[q].y, st.f.r[q].w, st.f.r[q].h, q == 0 ? -1.0 : double(st.f.r[q].weight)});
      xt.threshold = double(st.threshold) / 2147483648.0;
      xt.left = double(st.left) / kQ40;
      xt.right = double(st.right) / kQ40;
      xs.stumps.push_back(std::move(xt));
    }
    x.stages.push_back(std::move(xs));
  }
  return vfdmodel::EncodeStumpCascade(x, x.stages.size());
}

// ---- candidate features -----------------------------------------------------------

// Edges (halves, weight 2), lines (middle third, weight 3), wide lines (middle
// half, weight 2) across and down, and checkerboards (two quarters, weight 2).
Feature RandomFeature(std::mt19937& rng, bool three) {
  auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
  for (;;) {
    Feature f{};
    if (three) {
      const int32_t w = pick(1, kW / 2), h = pick(1, kH / 2);
      const int32_t x = pick(0, kW - 2 * w), y = pick(0, kH - 2 * h);
      f.n = 3;
      // The 255 is a filler: Bind derives the weight of rectangle 0 and Encode writes -1 for it.
      f.r[0] = {x, y, 2 * w, 2 * h, 255};
      f.r[1] = {x, y, w, h, 2};
      f.r[2] = {x + w, y + h, w, h, 2};
      return f;
    }
    // 0 and 1 are edges, 2 and 3 lines, 4 and 5 wide lines; even kinds run across the window, odd
    // ones down.
    const int32_t kind = pick(0, 5);
    const int32_t parts = kind < 2 ? 2 : kind < 4 ? 3 : 4;
    const bool across = kind % 2 == 0;
    const int32_t len = across ? kW : kH, other = across ? kH : kW;
    if (len / parts < 1) continue;
    // u is the width of one part. For a wide line across, u = 4 gives an outer rectangle of 16 of
    // the 18 columns and an inner one of 8 columns that starts 4 columns in.
    const int32_t u = pick(1, len / parts), v = pick(1, other);
    const int32_t a = pick(0, len - parts * u), b = pick(0, other - v);
    f.n = 2;
    const int32_t inner = parts == 2 ? u : parts == 3 ? u : 2 * u;
    // Weight times inner area equals the outer area for all three kinds (2 * 1/2, 3 * 1/3, 2 *
    // 2/4), so the feature is balanced against the outer weight of -1.
    const int32_t weight = parts == 3 ? 3 : 2;
    if (across) {
      f.r[0] = {a, b, parts * u, v, 255};
      f.r[1] = {a + (parts == 2 ? u : u), b, inner, v, weight};
    } else {
      f.r[0] = {b, a, v, parts * u, 255};
      f.r[1] = {b, a + u, v, inner, weight};
    }
    return f;
  }
}

// ---- data ------------------------------------------------------------------------

struct FaceRegions {
  // Only the region of the requested part is filled.
  Region nose, mouth;
  std::vector<Region> decoys;  // the part's box moved onto other face parts
};

struct Photo {
  cv::Mat grey;
};

std::string SkimageData() { return "/usr/lib/python3/dist-packages/skimage/data/"; }

// Files that cannot be read are skipped silently, so the result may be shorter than the list or
// empty.
std::vector<Photo> LoadPhotos(const std::vector<std::string>& names) {
  std::vector<Photo> out;
  for (const std::string& n : names) {
    cv::Mat g = cv::imread(SkimageData() + n, cv::IMREAD_GRAYSCALE);
    if (!g.empty()) out.push_back({g});
  }
  return out;
}

// The crop, the eye centres of the engine and the truth of one face, then its regions.
bool RegionsOfFace(const fottrain::Face& face, Part part, bool trueEyesWhenOff,
                   const std::vector<std::array<float, 4>>& received, std::mt19937& rng, FaceRegions* out,
                   int32_t* eyesOff) {
  // Left, top, right and bottom in frame pixels. FirstStageCrop clips it in place, so after that
  // call R[0] and R[1] are the crop's true origin, which toCrop relies on.
  int32_t R[4];
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  // Without recorded boxes, the four edges move independently by up to 4 % of the box width.
  if (received.empty()) {
    LocatorFaceBox(face.truth, R);
    const float bw = float(R[2] - R[0]);
    R[0] += int32_t(lroundf(0.04f * bw * u(rng)));
    R[2] += int32_t(lroundf(0.04f * bw * u(rng)));
    R[1] += int32_t(lroundf(0.04f * bw * u(rng)));
    R[3] += int32_t(lroundf(0.04f * bw * u(rng)));
  } else {
    // A placement the still detector gave, scaled by +-2 % and shifted by +-2 % of
    // its side around the face's own points (as the landmark trainer draws them).
    fottrain::PlaceReceivedBox(face.truth, received[rng() % received.size()], rng, R);
    // The placed box holds width and height; the crop step takes right and bottom edges.
    R[2] += R[0];
    R[3] += R[1];
  }
  int32_t d = 0;
  float s = 1.0f;
  VfImage* crop = FirstStageCrop(face, R, &d, &s);
  if (!crop) return false;
  VmfbFeaturePoints pts = {};
  bool ok = vmfb_LocateEyeCentres(nullptr, crop, &pts) == 0;
  float nx, ny, nw, mx, my, mw;
  NoseTruth(face.truth, &nx, &ny, &nw);
  MouthTruth(face.truth, &mx, &my, &mw);
  // Frame to crop coordinates, with s as frame pixels per crop pixel: at an origin of 100 and s =
  // 2, frame position 300 becomes 100. Widths are only divided by s.
  auto toCrop = [&](float v, int32_t o) { return (v - float(o)) / s; };
  nx = toCrop(nx, R[0]), ny = toCrop(ny, R[1]), nw /= s;
  mx = toCrop(mx, R[0]), my = toCrop(my, R[1]), mw /= s;
  // Engine eyes far from the truth would cut regions the locator sees only rarely.
  const synthface::Shape5 t5 = synthface::To5(face.truth);
  const float iod = hypotf(t5[2] - t5[0], t5[3] - t5[1]) / s;
  const float e0 = hypotf(float(pts.pt[0].x) - toCrop(t5[0], R[0]), float(pts.pt[0].y) - toCrop(t5[1], R[1]));
  const float e7 = hypotf(float(pts.pt[7].x) - toCrop(t5[2], R[0]), float(pts.pt[7].y) - toCrop(t5[3], R[1]));
  // With eyes 60 crop pixels apart, a centre more than 12 pixels off counts as a miss. Synthetic
  // faces are then dropped, real ones go on with the true centres.
  if (ok && !(e0 < 0.2f * iod && e7 < 0.2f * iod)) {
    ++*eyesOff;
    // Real faces are few: they keep their places with the true eye centres.
    ok = trueEyesWhenOff;
    pts.pt[0] = {int32_t(lroundf(toCrop(t5[0], R[0]))), int32_t(lroundf(toCrop(t5[1], R[1])))};
    pts.pt[7] = {int32_t(lroundf(toCrop(t5[2], R[0]))), int32_t(lroundf(toCrop(t5[3], R[1])))};
  }
  if (ok) {
    int32_t box[4];
    double k;
    // box and k are captured by reference, so a call cuts whatever they hold at that moment; the
    // decoy loop depends on this when it moves box.
    auto cut = [&](Region* r, float cx, float cy, float cw) {
      if (!CutRegion(crop, box, k, r)) return false;
      r->tx = float((cx - box[0]) / k);
      r->ty = float((cy - box[1]) / k);
      r->tw = float(cw / k);
      return true;
    };
    const bool nose = part == Part::kNose;
    if (nose) vmfb_NoseRegion(&pts, crop->width, crop->height, box, &k);
    else vmfb_MouthRegion(&pts, crop->width, crop->height, d, box, &k);
    const float tx = nose ? nx : mx, ty = nose ? ny : my, tw = nose ? nw : mw;
    ok = cut(nose ? &out->nose : &out->mouth, tx, ty, tw);
    // Decoys: the same box over the eyes, the cheeks, the mouth or the nose.
    const int32_t base[4] = {box[0], box[1], box[2], box[3]};
    const float D = hypotf(float(pts.pt[7].x - pts.pt[0].x), float(pts.pt[7].y - pts.pt[0].y));
    // Shifts in units of the eye distance D: with D = 60 the first one moves the box up by 45
    // pixels.
    const float moves[][2] = {{0, -0.75f}, {-0.7f, 0}, {0.7f, 0}, {0, 0.9f}, {0, -0.45f}, {0, 0.45f}};
    for (const auto& mv : moves) {
      box[0] = base[0] + int32_t(mv[0] * D), box[2] = base[2] + int32_t(mv[0] * D);
      box[1] = base[1] + int32_t(mv[1] * D), box[3] = base[3] + int32_t(mv[1] * D);
      // A box that leaves the crop is skipped and not clipped, so decoys keep the size of the real
      // region.
      if (box[0] < 0 || box[1] < 0 || box[2] > crop->width - 1 || box[3] > crop->height - 1) continue;
      Region r;
      // Decoys keep the true object position in their own coordinates, so LabelOf does not call a
      // window negative where the box still covers the object.
      if (cut(&r, tx, ty, tw)) out->decoys.push_back(std::move(r));
    }
  }
  vfReleaseImage(&crop, nullptr);
  return ok;
}

// A random box of a non-face photo, resized like a region of the part.
bool BackgroundRegion(const std::vector<Photo>& photos, Part part, std::mt19937& rng, Region* out) {
  // Returns false when there is no photo or the drawn box does not fit; the training loop then
  // simply draws another region.
  if (photos.empty()) return false;
  const Photo& p = photos[std::uniform_int_distribution<size_t>(0, photos.size() - 1)(rng)];
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  const int32_t side = std::min(p.grey.cols, p.grey.rows);
  // The box is 5 to 45 % of the photo's shorter side wide, but at least 24 pixels.
  const int32_t w = std::max(24, int32_t(float(side) * (0.05f + 0.4f * u(rng))));
  const float aspect = part == Part::kNose ? 0.9f : 0.75f;
  const int32_t h = std::max(16, int32_t(float(w) * aspect * (0.8f + 0.5f * u(rng))));
  if (w >= p.grey.cols || h >= p.grey.rows) return false;
  const int32_t x = int32_t(u(rng) * float(p.grey.cols - w)), y = int32_t(u(rng) * float(p.grey.rows - h));
  // Width of the resized region in pixels. A nose box of 100 x 90 becomes 36 x 32.
  const int32_t target = part == Part::kNose ? 36 : 54;
  cv::Mat small;
  cv::resize(p.grey(cv::Rect(x, y, w, h)), small, cv::Size(target, std::max(14, int32_t(lroundf(float(h) * target / w)))), 0,
             0, cv::INTER_NEAREST);
  *out = RegionOf(small.data, small.cols, small.rows, int32_t(small.step[0]));
  return true;
}

// Windows of kNeither lie between the two and enter neither set, so ambiguous examples do not
// disturb the boosting.
enum class Label { kPositive, kNegative, kNeither };

// Positive: centred within about a tenth of the window on the object and of a width
// within a scale step of it; negative: clearly off in place or size.
Label LabelOf(const Region& r, const Pos& p, const Scale& g) {
  if (r.tw <= 0) return Label::kNegative;
  const float cx = float(p.x) + 0.5f * float(g.ww), cy = float(p.y) + 0.5f * float(g.wh);
  const float dx = fabsf(cx - r.tx), dy = fabsf(cy - r.ty), ratio = float(g.ww) / r.tw;
  // At scale 1 the centre may be off by 0.08 * 18 + 0.5 = 1.94 pixels, and the object must be
  // about 12.9 to 22.5 pixels wide for a positive. A negative is more than 7.2 pixels off across
  // or 5.2 down, or its object is wider than 32.7 or narrower than 9 pixels.
  const float tol = 0.08f * float(g.ww) + 0.5f;
  if (dx <= tol && dy <= tol && ratio >= 0.8f && ratio <= 1.4f) return Label::kPositive;
  if (dx > 0.4f * float(g.ww) || dy > 0.4f * float(g.wh) || ratio < 0.55f || ratio > 2.0f) return Label::kNegative;
  return Label::kNeither;
}

// ---- boosting --------------------------------------------------------------------

struct Split {
  // Below any real gain, which is never negative, so the first valid split replaces it.
  double gain = -1;
  double threshold = 0;  // in feature / sigma units
  int32_t feature = -1;
};

}  // namespace

// Clips R (left, top, right, bottom) to the frame in place and returns a crop that the caller
// releases, or null when less than 40 pixels remain on a side.
VfImage* FirstStageCrop(const fottrain::Face& face, int32_t R[4], int32_t* d, float* s) {
  R[0] = std::max(R[0], 0);
  R[1] = std::max(R[1], 0);
  R[2] = std::min(R[2], face.frame.width - 1);
  R[3] = std::min(R[3], face.frame.height - 1);
  if (R[2] - R[0] < 40 || R[3] - R[1] < 40) return nullptr;
  // The header only points at the frame's pixels, so the header alone is released below and the
  // frame must outlive the crop call.
  VfImage* src = vfCreateImageHeader({face.frame.width, face.frame.height}, 8, 1,
                                     const_cast<uint8_t*>(face.frame.bytes.data()), nullptr);
  if (!src) return nullptr;
  src->widthStep = face.frame.offscreen.pi32Pitch[0];
  VfImage* crop = CropToGray_0(nullptr, src, R, 1, int32_t(synthface::kGrey), d, s);
  vfReleaseImageHeader(&src, nullptr);
  return crop;
}

// Stumps per stage, then how many of all stumps have two rectangles. The nose has 249 stumps, 50
// of them with three rectangles; the mouth has 304, with 34.
CascadeShape ShapeOf(Part part) {
  if (part == Part::kNose) return {{7, 10, 16, 22, 28, 38, 54, 74}, 199};
  return {{6, 15, 32, 51, 68, 54, 78}, 270};
}

void Integrals(const uint8_t* pix, int32_t w, int32_t h, int32_t pitch, std::vector<int32_t>* sum,
               std::vector<int32_t>* sq) {
  // Row 0 and column 0 stay zero, so windows at the region's border need no special case. The sums
  // of squares fit 32 bits up to 33025 pixels even if all are white.
  sum->assign(size_t(w + 1) * (h + 1), 0);
  sq->assign(sum->size(), 0);
  for (int32_t y = 0; y < h; ++y) {
    int32_t a = 0, b = 0;
    for (int32_t x = 0; x < w; ++x) {
      const int32_t v = pix[size_t(y) * pitch + x];
      a += v;
      b += v * v;
      (*sum)[size_t(y + 1) * (w + 1) + x + 1] = (*sum)[size_t(y) * (w + 1) + x + 1] + a;
      (*sq)[size_t(y + 1) * (w + 1) + x + 1] = (*sq)[size_t(y) * (w + 1) + x + 1] + b;
    }
  }
}

uint32_t Checksum(const uint8_t* b, uint32_t n) { return vmfbstore::Fnv1a(b, n); }

uint32_t Checksum(const std::vector<uint8_t>& b) { return Checksum(b.data(), uint32_t(b.size())); }

// Midpoint and distance of points 23 and 24, whose x values sit at twice the point index.
void NoseTruth(const synthface::Shape39& s, float* x, float* y, float* width) {
  *x = 0.5f * (s[46] + s[48]);
  *y = 0.5f * (s[47] + s[49]);
  *width = hypotf(s[48] - s[46], s[49] - s[47]);
}

// Midpoint and distance of points 25 and 29.
void MouthTruth(const synthface::Shape39& s, float* x, float* y, float* width) {
  *x = 0.5f * (s[50] + s[58]);
  *y = 0.5f * (s[51] + s[59]);
  *width = hypotf(s[58] - s[50], s[59] - s[51]);
}

// Gives edges (left, top, right, bottom), unlike the width and height form of fottrain's boxes.
void LocatorFaceBox(const synthface::Shape39& s, int32_t box[4]) {
  const vmfbtest::Box b = vmfbtest::FaceBox(s);
  box[0] = b.l, box[1] = b.t, box[2] = b.r, box[3] = b.b;
}

std::vector<std::string> TrainingBackgrounds() {
  return {"brick.png", "grass.png", "gravel.png", "coffee.png", "coins.png", "horse.png", "hubble_deep_field.jpg",
          "moon.png", "page.png", "text.png", "rocket.jpg", "cell.png", "ihc.png", "motorcycle_right.png"};
}

std::vector<std::string> HeldOutBackgrounds() {
  return {"chelsea.png", "motorcycle_left.png", "retina.jpg", "logo.png", "color.png", "clock_motion.png",
          "microaneurysms.png"};
}

std::vector<uint8_t> TrainCascade(Part part, const CascadeOptions& o, CascadeReport* report) {
  CascadeReport rep;
  // The part enters the seed so that nose and mouth draw different jitter. The faces, negatives
  // and features use separate generators, all derived from firstSeed.
  std::mt19937 rng(o.firstSeed * 2654435761u + (part == Part::kNose ? 17 : 29));
  const CascadeShape shape = ShapeOf(part);
  synthface::VariationRange range;
  range.maxRollDegrees = 8.0f;  // the crop step turns faces upright

  // Faces: synthetic, then the augmented real training faces.
  std::vector<Region> faceRegions, decoys;
  // A rejected face adds neither its region nor its decoys.
  auto addFace = [&](const fottrain::Face& f, bool real) {
    FaceRegions fr;
    if (!RegionsOfFace(f, part, real, o.receivedBoxes, rng, &fr, &rep.eyesOff)) return;
    faceRegions.push_back(part == Part::kNose ? std::move(fr.nose) : std::move(fr.mouth));
    for (Region& d : fr.decoys) decoys.push_back(std::move(d));
  };
  for (int32_t i = 0; i < o.faces; ++i) addFace(fottrain::MakeFace(o.firstSeed + uint32_t(i), range), false);
  if (!o.teacherFile.empty()) {
    uint32_t seed = 910001;
    for (const synthface::TeacherFace& t : synthface::ReadTeacherFaces(o.teacherFile)) {
      fottrain::Face real;
      // The callback gets the file name without its directory, and the face index. Without a
      // callback the photo list of the landmark trainer decides.
      const bool training =
          o.trainingFace ? o.trainingFace(t.image.substr(t.image.find_last_of('/') + 1), t.face) : fottrain::IsTrainingPhoto(t.image);
      if (!training || fottrain::TeacherIod(t.points68) < o.minTeacherIod || !fottrain::LoadTeacherFace(t, &real))
        continue;
      for (const fottrain::Face& f : fottrain::AugmentRealFace(real.frame, real.truth, o.samplesPerPhoto, seed++, range))
        addFace(f, true);
    }
  }
  rep.faces = int32_t(faceRegions.size());
  const std::vector<Photo> photos = LoadPhotos(TrainingBackgrounds());

  // Positive windows of the face regions.
  ScaleTable scales;
  std::vector<Sample> positives;
  for (const Region& r : faceRegions)
    for (const Pos& p : Windows(r.w, r.h)) {
      // The index is taken before the reference because Index may reallocate the table.
      const int32_t si = scales.Index(p.s);
      const Scale& g = scales.scales[si];
      if (LabelOf(r, p, g) != Label::kPositive) continue;
      const int32_t sigma = Sigma(r, p.x, p.y, g);
      // Flat windows cannot be normalised and are left out, so later divisions by sigma are well
      // defined.
      if (sigma > 0) positives.push_back(Keep(r, p, si, sigma, true, g));
    }
  rep.positiveWindows = int32_t(positives.size());
  if (o.verbose)
    printf("%d faces (%d with the eye centres off by 0.2 of their distance: real ones kept with the true centres), "
           "%zu positive windows\n", rep.faces,
           rep.eyesOff, positives.size());

  // Negative stream: off-object windows of the face regions, the decoys and
  // non-face photos, in turn.
  std::mt19937 negRng(o.firstSeed + 7);
  size_t faceCursor = 0, decoyCursor = 0;
  auto nextRegion = [&](Region* r) {
    // A quarter of the draws go to face regions, a quarter to decoys and the rest to photos, which
    // also stand in when one of the first two lists is empty.
    const int32_t kind = std::uniform_int_distribution<int32_t>(0, 3)(negRng);
    if (kind == 0 && !faceRegions.empty()) {
      *r = faceRegions[faceCursor++ % faceRegions.size()];
      return true;
    }
    if (kind == 1 && !decoys.empty()) {
      *r = decoys[decoyCursor++ % decoys.size()];
      return true;
    }
    return BackgroundRegion(photos, part, negRng, r);
  };

  Trained cascade;
  std::mt19937 featRng(o.firstSeed + 101);
  int32_t threeLeft = 0;
  for (int32_t n : shape.stages) threeLeft += n;
  // What remains after the two-rectangle stumps is the budget of three-rectangle ones, shared out
  // stage by stage.
  threeLeft -= shape.twoRect;
  int32_t stumpsLeft = shape.twoRect + threeLeft;

  for (size_t si = 0; si < shape.stages.size(); ++si) {
    StageFigures fig;
    // Brings in the stage added last and any scales met while its negatives were collected.
    cascade.Rebind(scales);
    // Positives still passing.
    std::vector<const Sample*> set;
    for (const Sample& s : positives)
      if (cascade.Passes(s.block.data(), s.stride, s.sigma, s.scale)) set.push_back(&s);
    fig.positives = int32_t(set.size());
    // Negatives passing the stages so far.
    std::vector<Sample> negatives;
    const size_t wanted = set.size() * size_t(o.negativesPerPositive);
    // Later stages reject most windows, so the search is bounded by maxRegions and may end with
    // fewer negatives than wanted.
    for (int32_t regions = 0; negatives.size() < wanted && regions < o.maxRegions; ++regions) {
      Region r;
      if (!nextRegion(&r)) continue;
      std::vector<Pos> ws = Windows(r.w, r.h);
      // Shuffled so that the at most four windows taken from a region are not neighbours from the
      // grid's start.
      std::shuffle(ws.begin(), ws.end(), negRng);
      int32_t taken = 0;
      for (const Pos& p : ws) {
        const int32_t before = int32_t(scales.scales.size());
        const int32_t sc = scales.Index(p.s);
        // A scale met for the first time has no bound features yet, and Passes would index past
        // the table.
        if (int32_t(scales.scales.size()) != before) cascade.Rebind(scales);
        const Scale& g = scales.scales[sc];
        if (LabelOf(r, p, g) != Label::kNegative) continue;
        ++fig.windowsScanned;
        const int32_t sigma = Sigma(r, p.x, p.y, g);
        if (sigma <= 0) continue;
        // The test runs directly on the region's integral; a block is copied only for windows that
        // pass.
        const int32_t* at = r.sum.data() + int64_t(p.y) * (r.w + 1) + p.x;
        if (!cascade.Passes(at, r.w + 1, sigma, sc)) continue;
        negatives.push_back(Keep(r, p, sc, sigma, false, g));
        // A few windows per region keep the negatives varied.
        if (++taken >= 4 || negatives.size() >= wanted) break;
      }
    }
    fig.negatives = int32_t(negatives.size());
    // Pointers are taken once the vector has stopped growing. Positives come first, so i < P tells
    // the class of sample i in all that follows.
    for (const Sample& s : negatives) set.push_back(&s);
    const size_t N = set.size();
    if (o.verbose)
      printf("stage %zu: %d positives, %d negatives (%lld windows tried)\n", si, fig.positives, fig.negatives,
             (long long)fig.windowsScanned);

    // Candidates and their values on every sample.
    const int32_t count = shape.stages[si];
    // The stage's proportional share of the budget: the first nose stage gets 50 * 7 / 249 = 1.4,
    // rounded to 1. In the last stage count equals stumpsLeft, so it is assigned all that is left.
    const int32_t threeHere = int32_t(std::lround(double(threeLeft) * count / stumpsLeft));
    std::vector<Feature> cands;
    for (int32_t i = 0; i < o.features; ++i) cands.push_back(RandomFeature(featRng, i % 4 == 3));
    const size_t F = cands.size();
    std::vector<std::vector<Bound>> bound(F);
    for (size_t f = 0; f < F; ++f)
      for (const Scale& g : scales.scales) bound[f].push_back(Bind(cands[f], g));
    // One row of N values per candidate; 2000 candidates on 3000 samples take 24 MB. Threads write
    // to separate rows, so no lock is needed.
    std::vector<float> values(F * N);
    std::vector<std::vector<uint32_t>> order(F);
    auto fill = [&](size_t from, size_t to) {
      for (size_t f = from; f < to; ++f) {
        float* v = values.data() + f * N;
        for (size_t i = 0; i < N; ++i) {
          const Sample& s = *set[i];
          // Both numbers are Q20, so the quotient is in the units of the stump threshold.
          v[i] = float(Value(bound[f][s.scale], s.block.data(), s.stride)) / float(s.sigma);
        }
        order[f].resize(N);
        std::iota(order[f].begin(), order[f].end(), 0u);
        // The values do not change during a stage, only the weights do, so one sort serves all
        // boosting rounds.
        std::sort(order[f].begin(), order[f].end(), [v](uint32_t a, uint32_t b) { return v[a] < v[b]; });
      }
    };
    {
      std::vector<std::thread> pool;
      for (size_t t = 0; t < kThreads; ++t) pool.emplace_back(fill, F * t / kThreads, F * (t + 1) / kThreads);
      for (std::thread& th : pool) th.join();
    }
    std::vector<double> w(N);
    size_t P = size_t(fig.positives);
    // Both classes start with half of the total weight whatever their sizes: 400 positives get
    // 0.00125 each, 800 negatives 0.000625.
    for (size_t i = 0; i < N; ++i) w[i] = i < P ? 0.5 / double(P) : 0.5 / double(N - P);
    std::vector<int64_t> sums(N, 0);
    Stage stage;
    int32_t threeUsed = 0;
    for (int32_t round = 0; round < count; ++round) {
      const int32_t left = count - round;
      // Three-rectangle stumps are forced once the open quota fills all rounds that remain, and
      // barred once the quota is used up.
      const bool mustThree = threeHere - threeUsed >= left;
      const bool mayThree = threeUsed < threeHere;
      double wp = 0, wn = 0;
      for (size_t i = 0; i < N; ++i) (i < P ? wp : wn) += w[i];
      auto search = [&](size_t from, size_t to, Split* out) {
        Split best;
        for (size_t f = from; f < to; ++f) {
          const bool three = cands[f].n == 3;
          if ((three && !mayThree) || (!three && mustThree)) continue;
          const float* v = values.data() + f * N;
          double lp = 0, ln = 0;
          const std::vector<uint32_t>& ord = order[f];
          for (size_t j = 0; j + 1 < N; ++j) {
            const uint32_t i = ord[j];
            (i < P ? lp : ln) += w[i];
            // Equal values cannot be separated by a threshold. The sample's weight has been added
            // already, so it counts at the next possible cut.
            if (v[ord[j + 1]] == v[i]) continue;
            const double l = lp + ln, r = (wp - lp) + (wn - ln);
            if (l <= 0 || r <= 0) continue;
            const double a = lp - ln, b = (wp - lp) - (wn - ln);
            // Maximising this minimises the weighted squared error of leaves a / l and b / r. With
            // 0.4 positive and 0.1 negative weight on the left and the reverse on the right, it is
            // 0.09 / 0.5 twice, or 0.36.
            const double gain = a * a / l + b * b / r;
            if (gain > best.gain) best = {gain, 0.5 * (double(v[i]) + double(v[ord[j + 1]])), int32_t(f)};
          }
        }
        *out = best;
      };
      Split parts[kThreads];
      {
        std::vector<std::thread> pool;
        for (size_t t = 0; t < kThreads; ++t) pool.emplace_back(search, F * t / kThreads, F * (t + 1) / kThreads, &parts[t]);
        for (std::thread& th : pool) th.join();
      }
      // The first of equal gains wins, as in one pass over the candidates.
      Split best;
      for (const Split& sp : parts)
        if (sp.gain > best.gain) best = sp;
      if (best.feature < 0) break;
      Stump st;
      st.f = cands[size_t(best.feature)];
      // The threshold is limited to the Q31 range, just under one deviation either way; 0.25
      // becomes 536870912.
      const double tq = std::max(-2147483648.0, std::min(2147483647.0, std::round(best.threshold * 2147483648.0)));
      st.threshold = int32_t(tq);
      // Leaves from the exact decisions of the quantised threshold.
      std::vector<uint8_t> below(N);
      double lp = 0, ln = 0, rp = 0, rn = 0;
      for (size_t i = 0; i < N; ++i) {
        const Sample& s = *set[i];
        // Rounding the threshold can move a sample to the other side of the float split, so the
        // sides are decided again with the integer test.
        below[i] = Below(Value(bound[size_t(best.feature)][s.scale], s.block.data(), s.stride), st.threshold, s.sigma);
        (below[i] ? (i < P ? lp : ln) : (i < P ? rp : rn)) += w[i];
      }
      // A leaf is the weighted difference of the classes between -1 and 1: 0.4 against 0.1 gives
      // 0.6. An empty side votes 0.
      const double lv = lp + ln > 0 ? (lp - ln) / (lp + ln) : 0, rv = rp + rn > 0 ? (rp - rn) / (rp + rn) : 0;
      st.left = int64_t(std::llround(lv * kQ40));
      st.right = int64_t(std::llround(rv * kQ40));
      double total = 0;
      for (size_t i = 0; i < N; ++i) {
        const int64_t leaf = below[i] ? st.left : st.right;
        sums[i] += leaf;
        // Samples on the wrong side gain weight: with a leaf of 0.6 a positive is multiplied by
        // 0.55 and a negative by 1.82.
        w[i] *= exp(-(i < P ? 1.0 : -1.0) * double(leaf) / kQ40);
        total += w[i];
      }
      for (double& x : w) x /= total;
      if (st.f.n == 3) ++threeUsed;
      stage.stumps.push_back(st);
    }
    // Quota that was not used stays in the budget of the later stages.
    threeLeft -= threeUsed;
    stumpsLeft -= count;
    // Threshold for the hit rate, then every leaf moved by one constant so the
    // threshold sits at -1.5 (the decisions stay as they are).
    std::vector<int64_t> pos(sums.begin(), sums.begin() + long(P));
    std::sort(pos.begin(), pos.end());
    // The number of positives the stage may lose. With a hit rate of 0.99 and 1050 positives it is
    // 10, so the eleventh lowest sum sets the threshold.
    const size_t miss = size_t(floor((1.0 - o.stageHitRate) * double(P)));
    const int64_t thr = (pos.empty() ? 0 : pos[std::min(miss, pos.size() - 1)]) - kPassBias;
    const int64_t n = int64_t(stage.stumps.size());
    // A sample's sum holds one leaf per stump, so it moves by n times the shift. For a threshold
    // of 0.5 and 4 stumps the leaves drop by 0.5 and the threshold becomes -1.5.
    const int64_t shift = (int64_t(-1.5 * kQ40) - thr) / n;
    for (Stump& st : stage.stumps) st.left += shift, st.right += shift;
    // Uses the truncated shift times n and not -1.5 itself, so threshold and sums move by exactly
    // the same amount.
    stage.threshold = thr + shift * n;
    size_t hp = 0, hn = 0;
    for (size_t i = 0; i < N; ++i)
      if (sums[i] + shift * n >= stage.threshold + kPassBias) ++(i < P ? hp : hn);
    fig.hitRate = P ? double(hp) / double(P) : 0;
    fig.falseRate = N > P ? double(hn) / double(N - P) : 0;
    if (o.verbose)
      printf("  %zu stumps (%d with three rectangles): hit %.4f, false %.4f\n", stage.stumps.size(), threeUsed,
             fig.hitRate, fig.falseRate);
    cascade.stages.push_back(std::move(stage));
    rep.stages.push_back(fig);
  }

  // The run-time cascade must agree with the trainer's evaluation.
  std::vector<uint8_t> stored = Encode(cascade);
  // The last stage has not been bound yet.
  cascade.Rebind(scales);
  VfHidCascade* hc = vmfb_LoadHidCascade(nullptr, stored.data());
  // If the library does not load the cascade, the check is skipped and libraryChecked stays 0.
  if (hc) {
    // Takes one face region in three. The limit of 400 is tested between regions, so the last
    // region is finished and the count may exceed it.
    for (size_t i = 0; i < faceRegions.size() && rep.libraryChecked < 400; i += 3) {
      const Region& r = faceRegions[i];
      VfImage* sum = vfCreateImageHeader({r.w + 1, r.h + 1}, 32 | VF_DEPTH_SIGN, 1, const_cast<int32_t*>(r.sum.data()), nullptr);
      VfImage* sq = vfCreateImageHeader({r.w + 1, r.h + 1}, 32 | VF_DEPTH_SIGN, 1, const_cast<int32_t*>(r.sq.data()), nullptr);
      if (sum && sq) {
        // The row step is in bytes, four for each integral value.
        sum->widthStep = sq->widthStep = (r.w + 1) * 4;
        for (const Pos& p : Windows(r.w, r.h)) {
          const int32_t sc = scales.Index(p.s);
          if (sc >= int32_t(cascade.bound[0].size())) cascade.Rebind(scales);
          const Scale& g = scales.scales[sc];
          const int32_t sigma = Sigma(r, p.x, p.y, g);
          // A flat window counts as rejected.
          const bool mine = sigma > 0 && cascade.Passes(r.sum.data() + int64_t(p.y) * (r.w + 1) + p.x, r.w + 1, sigma, sc);
          vmfb_vfSetImagesForHidCascade(hc, sum, sq, p.s, 0);
          const bool lib = vmfb_vfRunHidCascade(hc, p.x, p.y, 0) == 1;
          ++rep.libraryChecked;
          rep.libraryAgrees += mine == lib;
        }
      }
      // Frees the headers only; the integrals belong to faceRegions.
      vfReleaseImageHeader(&sum, nullptr);
      vfReleaseImageHeader(&sq, nullptr);
    }
    vmfb_vfReleaseHidHaarClassifierCascade(&hc, nullptr);
  }
  if (report) *report = rep;
  return stored;
}

}  // namespace vmfbtrain
