/*
 * Trains a cascade of lookup-table stages that separates eye windows from other windows and
 * returns it encoded as bytes. TrainEyeCascade turns faces and background photos into small copies
 * kept as integral images, and LabelOf sorts their windows. Each stage takes the positives and
 * negatives that pass the stages before it, bins random features on them and boosts tables, so
 * stages have to be built in order. Boosting, mining and the closing comparison with the loaded
 * detector share InvSd, FeatureValue and BinOf, and all take their window geometry from kScale.
 */
#include "ecl_eye_trainer.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <thread>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "ecl_eye_centre.h"
#include "ecl_lut_haar.h"
#include "fot_trainer.h"
#include "synth_face_renderer.h"
#include "teacher_layouts.h"
#include "vf_image.h"
#include "vmfb_cascade_trainer.h"
#include "vmfb_haar.h"
#include "vmfb_locate.h"

namespace ecltrain {
namespace {

constexpr int32_t kC = ECL_CROP_SIZE;  // 68
constexpr int32_t kS = kC + 1;         // integral stride
constexpr int32_t kWin = 20;
constexpr int32_t kScales = 3;
constexpr int32_t kBins = ECL_LUT_BINS;
constexpr double kQ24 = 16777216.0;

int32_t RoundPos(double v) { return int32_t(v + 0.5); }

// The detector's three scales, index 0 the largest (as the areas are stored).
struct Scale {
  // k and t are in 1/1024 pixel units: k is the feature scale, t the step between windows. ww and
  // wh are the window size in pixels; o, ew and eh place the inner box whose variance normalises
  // the features.
  double s;
  int32_t k, t, ww, wh, o, ew, eh, rows, cols;
  int64_t area;
};

// The scale starts at 1.15^3, is raised to 1.15^5 and then divided by 1.15 each turn, giving about
// 2.011, 1.749 and 1.521. The windows come out 40, 35 and 30 pixels wide.
std::array<Scale, kScales> MakeScales() {
  std::array<Scale, kScales> out{};
  double s = 1.520875;
  for (int32_t i = 1; i < kScales; ++i) s *= 1.15;
  for (int32_t i = 0; i < kScales; ++i, s *= 0.8695652173913044) {
    Scale& g = out[size_t(i)];
    g.s = s;
    g.k = int32_t(s * 1024);
    // The step is at least two pixels, so only the largest scale steps by more (2059/1024).
    g.t = int32_t((s > 2.0 ? s : 2.0) * 1024);
    g.ww = RoundPos(kWin * s);
    g.wh = RoundPos(kWin * s);
    g.o = RoundPos(s);
    g.ew = RoundPos((kWin - 2) * s);
    g.eh = RoundPos((kWin - 2) * s);
    // Half a step is held back from the free span. At the largest scale (28 * 1024 - 1029) / 2059
    // gives 13 rows; the other two give 16 and 18.
    g.rows = ((kC - g.wh) * 1024 - g.t / 2) / g.t;
    g.cols = ((kC - g.ww) * 1024 - g.t / 2) / g.t;
    g.area = int64_t(g.eh) * g.ew;
  }
  return out;
}
const std::array<Scale, kScales> kScale = MakeScales();

// One 68 x 68 copy the engine searches: its integrals and the eye it should find,
// in its own pixels (the mirrored copy's x counted in the mirrored image).
struct Crop {
  std::vector<int32_t> sum, sq;  // kS x kS
  float tx = -1e9f, ty = -1e9f, iod = 0;
  bool face = false;
};

Crop CropOf(const uint8_t* pix, int32_t pitch) {
  Crop c;
  vmfbtrain::Integrals(pix, kC, kC, pitch, &c.sum, &c.sq);
  return c;
}

struct Pos {
  int32_t x, y, si;
};

// Every position the detector may visit in a copy (it skips one after a hit).
std::vector<Pos> Windows() {
  std::vector<Pos> out;
  for (int32_t si = 0; si < kScales; ++si) {
    const Scale& g = kScale[size_t(si)];
    for (int32_t i = 0; i < g.rows; ++i)
      for (int32_t p = 0; p < g.cols; ++p) out.push_back({int32_t((int64_t(g.t) * p + 512) >> 10), (512 + i * g.t) >> 10, si});
  }
  return out;
}

// 2^28 / sd of the window as the run time computes it; 0 for a flat window.
int32_t InvSd(const Crop& c, const Pos& p) {
  const Scale& g = kScale[size_t(p.si)];
  auto box = [&](const std::vector<int32_t>& s) {
    const int32_t* a = s.data() + size_t(p.y + g.o) * kS + p.x + g.o;
    const int32_t* b = a + size_t(g.eh) * kS;
    // Unsigned arithmetic makes the corner differences wrap instead of overflowing; the box sum
    // itself fits in an int32_t.
    return int32_t(uint32_t(a[0]) - uint32_t(a[g.ew]) - uint32_t(b[0]) + uint32_t(b[g.ew]));
  };
  const int32_t m = box(c.sum), q = box(c.sq);
  // X is area squared times the variance, so its root is the area times the standard deviation.
  // With area 1296 and deviation 20 the root is 25920 and the result 2^28 / 25920 = 10356.
  const int64_t X = int64_t(q) * g.area - int64_t(m) * m;
  if (X <= 0) return 0;
  const uint32_t sd = vmfb_vfSqrt64(uint32_t(X), uint32_t(uint64_t(X) >> 32));
  return int32_t((int64_t(1) << 28) / sd);
}

enum class Label { kPositive, kNegative, kNeither };

// The engine reports x + 2 + w / 2, y + 1 + h / 2 of a window of the copy as the eye.
Label LabelOf(const Crop& c, const Pos& p, float inside, float outside) {
  // Background copies leave here, before the division by iod, which stays 0 for them.
  if (!c.face) return Label::kNegative;
  const Scale& g = kScale[size_t(p.si)];
  // A 40 pixel window at (10, 8) reports (32, 29). With the eye at (32, 31) and an eye distance of
  // 40, d is 0.05: positive at a radius of 0.1. At d = 0.2 it lies between the default radii, and
  // the window is used on neither side.
  const float cx = float(p.x + 2) + 0.5f * float(g.ww), cy = float(p.y + 1) + 0.5f * float(g.wh);
  const float d = hypotf(cx - c.tx, cy - c.ty) / c.iod;
  return d <= inside ? Label::kPositive : d >= outside ? Label::kNegative : Label::kNeither;
}

// ---- features --------------------------------------------------------------------

uint32_t Desc(int32_t x, int32_t y, int32_t w, int32_t h) {
  // One byte per field, x lowest: (3, 4, 5, 6) packs to 0x06050403. Window coordinates stay within
  // 20, so no field spills into the next.
  return uint32_t(x) | uint32_t(y) << 8 | uint32_t(w) << 16 | uint32_t(h) << 24;
}

struct Feature {
  int32_t kind;
  uint32_t a, b;
  intptr_t offsets[kScales][6];  // in the copies' integrals, per scale
};

// Works out the rectangle offsets for the three scales once, so that FeatureValue only has to add
// the window's position. The offsets hold for integrals of stride kS only.
Feature Bound(int32_t kind, uint32_t a, uint32_t b) {
  Feature f{kind, a, b, {}};
  for (int32_t si = 0; si < kScales; ++si)
    ecl_LutFeatureOffsetsForTraining(kind, a, b, kScale[size_t(si)].k, kS, f.offsets[si], nullptr, nullptr);
  return f;
}

int32_t FeatureValue(const Feature& f, const Crop& c, const Pos& p) {
  return ecl_LutFeatureForTraining(f.kind, f.offsets[p.si], c.sum.data() + size_t(p.y) * kS + p.x);
}

// A random feature of the kind whose rectangles stay inside the window at every scale
// (so the detector's reach, and with it its positions, does not depend on them).
Feature RandomFeature(int32_t kind, std::mt19937& rng) {
  // Draws two rectangles at random, bends the second to the rule of the kind, and draws again
  // until the pair fits.
  auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
  for (;;) {
    int32_t ax = pick(0, kWin - 2), ay = pick(0, kWin - 2);
    int32_t aw = pick(1, kWin - ax), ah = pick(1, kWin - ay);
    int32_t bx = pick(0, kWin - 2), by = pick(0, kWin - 2);
    int32_t bw = pick(1, kWin - bx), bh = pick(1, kWin - by);
    if (kind <= 4) {
      // Kinds up to 4 are described by a single rectangle, so both descriptors are the same.
      bx = ax, by = ay, bw = aw, bh = ah;
    } else if (kind == 5) {
      // Kind 5 pairs two rectangles of equal size shifted along one axis; a shift of zero is drawn
      // again.
      bw = aw, bh = ah;
      if (pick(0, 1)) by = ay;
      else bx = ax;
      if (bx == ax && by == ay) continue;
    } else if (kind == 6) {
      if (bw == aw) continue;
    } else {
      // The remaining kinds set the rectangles side by side: same top and height, free x and
      // width.
      bh = ah, by = ay;
    }
    if (bx + bw > kWin || by + bh > kWin || aw < 1 || ah < 1) continue;
    const uint32_t a = Desc(ax, ay, aw, ah), b = Desc(bx, by, bw, bh);
    int32_t mx = 0, my = 0;
    intptr_t off[6];
    ecl_LutFeatureOffsetsForTraining(kind, a, b, 1024, kS, off, &mx, &my);
    bool ok = mx <= kWin && my <= kWin;
    for (const Scale& g : kScale) {
      ecl_LutFeatureOffsetsForTraining(kind, a, b, g.k, kS, off, &mx, &my);
      // Rounding at a scale can push a corner outward, so the reach is tested at each scale
      // against the far edge of the inner box as well as at unit scale against the 20 pixel
      // window.
      ok = ok && mx <= g.o + g.ew && my <= g.o + g.eh;
    }
    if (ok) return Bound(kind, a, b);
  }
}

// ---- the cascade so far ------------------------------------------------------------

struct Lut {
  Feature f;
  int32_t offset;  // 8192 - t
  int32_t scale;   // bin scale
  int32_t table[kBins];
};

// Maps a normalised feature value to a table index: shift by the offset, drop 14 bits, scale, then
// round while dropping 21 more. Values outside the trained range land in the first or last bin.
int32_t BinOf(const Lut& l, int32_t value, int32_t inv) {
  const int64_t g = (int64_t(l.offset) + int64_t(value) * inv) >> 14;
  int64_t bin = (int64_t(l.scale) * g + 0x100000) >> 21;
  // The cut to 16 bits comes before the clamp, so for kind 4 an index of 40000 wraps to -25536 and
  // falls in bin 0, not in the last one.
  if (l.f.kind == 4) bin = int16_t(bin);
  return int32_t(bin < 0 ? 0 : bin > kBins - 1 ? kBins - 1 : bin);
}

struct Stage {
  std::vector<Lut> luts;
  int32_t threshold;
};

// Stages the window passes (all of them for a hit); -1 for a flat window.
int32_t Depth(const std::vector<Stage>& stages, const Crop& c, const Pos& p, int32_t inv) {
  if (inv == 0) return -1;
  for (size_t s = 0; s < stages.size(); ++s) {
    uint32_t total = 0;
    for (const Lut& l : stages[s].luts) total += uint32_t(l.table[BinOf(l, FeatureValue(l.f, c, p), inv)]);
    // The test amounts to total >= threshold: with threshold 100, a total of 100 leaves 1 and
    // passes, 99 leaves 0 and fails. The hit counts in TrainEyeCascade use the same rule.
    if (int32_t(total - uint32_t(stages[s].threshold - 1)) < 1) return int32_t(s);
  }
  return int32_t(stages.size());
}

// With no stages yet, every window that is not flat passes, which is how the first stage gets its
// samples. A flat one has depth -1 and fails at any number of stages.
bool Passes(const std::vector<Stage>& stages, const Crop& c, const Pos& p, int32_t inv) {
  return Depth(stages, c, p, inv) == int32_t(stages.size());
}

void Put(std::vector<uint8_t>* out, int32_t v) {
  for (int32_t i = 0; i < 4; ++i) out->push_back(uint8_t(uint32_t(v) >> (8 * i)));
}

// Writes a header, then for each stage its table count, the count per kind, the threshold and the
// tables. The declared size is a fixed constant, not the length of the result.
std::vector<uint8_t> Encode(const std::vector<Stage>& stages) {
  std::vector<uint8_t> out;
  Put(&out, kEyeDeclaredSize);
  Put(&out, int32_t(stages.size()));
  Put(&out, kWin);
  Put(&out, kWin);
  for (const Stage& st : stages) {
    Put(&out, int32_t(st.luts.size()));
    std::vector<const Lut*> order;
    for (const Lut& l : st.luts) order.push_back(&l);
    // A table's record does not name its kind; the counts per kind tell it, so equal kinds have to
    // lie together. Reordering leaves the stage sum unchanged, since the entries are simply added.
    std::stable_sort(order.begin(), order.end(), [](const Lut* a, const Lut* b) { return a->f.kind < b->f.kind; });
    for (int32_t k = 0; k < ECL_LUT_KINDS; ++k)
      Put(&out, int32_t(std::count_if(order.begin(), order.end(), [k](const Lut* l) { return l->f.kind == k; })));
    Put(&out, st.threshold);
    for (const Lut* l : order) {
      Put(&out, int32_t(l->f.a));
      Put(&out, int32_t(l->f.b));
      // Kind 4 takes three descriptor words, the third repeating the first.
      if (l->f.kind == 4) Put(&out, int32_t(l->f.a));
      for (int32_t b = 0; b < kBins; ++b) Put(&out, l->table[b]);
      Put(&out, int32_t(8192u - uint32_t(l->offset)));  // t
      Put(&out, l->scale);
    }
  }
  return out;
}

// Kind of every classifier in order: each kind spread over the stages in
// proportion to its share of the whole.
std::vector<int32_t> KindSequence() {
  // At each place the kind furthest behind its proportional share is taken, the lower index on a
  // tie. The sequence starts 2, 3, 5, 0, 2, which is the whole first stage.
  const std::array<int32_t, 11>& total = EyeKinds();
  const int32_t n = std::accumulate(total.begin(), total.end(), 0);
  std::vector<int32_t> used(11, 0), seq;
  for (int32_t i = 0; i < n; ++i) {
    int32_t best = -1;
    double deficit = -1e9;
    for (int32_t k = 0; k < 11; ++k) {
      if (used[size_t(k)] >= total[size_t(k)]) continue;
      const double d = double(total[size_t(k)]) * (i + 1) / n - used[size_t(k)];
      if (d > deficit) deficit = d, best = k;
    }
    ++used[size_t(best)];
    seq.push_back(best);
  }
  return seq;
}

// ---- data ------------------------------------------------------------------------

// The two copies of a face as the first stage and the engine cut them.
bool CropsOfFace(const fottrain::Face& face, const EyeOptions& o, std::mt19937& rng, std::vector<Crop>* out) {
  // R holds left, top, right, bottom. The placed box arrives as position and size, and is turned
  // into corners to match the locator's box.
  int32_t R[4];
  if (std::uniform_real_distribution<double>(0.0, 1.0)(rng) < o.searchBoxShare) {
    vmfbtrain::LocatorFaceBox(face.truth, R);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    const float bw = float(R[2] - R[0]);
    for (int32_t& side : R) side += int32_t(lroundf(0.04f * bw * u(rng)));
  } else {
    fottrain::PlaceReceivedBox(face.truth, o.receivedBoxes[rng() % o.receivedBoxes.size()], rng, R);
    R[2] += R[0];
    R[3] += R[1];
  }
  int32_t d = 0;
  float s = 1.0f;
  VfImage* crop = vmfbtrain::FirstStageCrop(face, R, &d, &s);
  if (!crop) return false;
  VSVL_OFFSCREEN grey = {};
  grey.u32PixelFormat = 0x701;
  grey.i32Width = crop->width;
  grey.i32Height = crop->height;
  grey.ppu8Plane[0] = reinterpret_cast<uint8_t*>(crop->imageData);
  grey.pi32Pitch[0] = crop->widthStep;
  const int32_t W = crop->width - 1, H = std::min(crop->width, crop->height) - 1;
  // Each copy covers three quarters of the crop and the second starts a quarter in. With W = 95
  // they span 71 columns from 0 and from 23, overlapping in the middle.
  const int32_t rw = 18 * W / 24, rh = 18 * H / 24;
  const synthface::Shape5 e = synthface::To5(face.truth);
  const float* t5 = e.data();
  // The true eyes are moved into crop pixels: less the box corner, divided by the crop's scale s.
  float ex[2] = {(t5[0] - float(R[0])) / s, (t5[2] - float(R[0])) / s};
  float ey[2] = {(t5[1] - float(R[1])) / s, (t5[3] - float(R[1])) / s};
  // Ordering by x makes index 0 the left eye in the image, which belongs to the unmirrored copy,
  // and index 1 the one for the mirrored copy.
  if (ex[1] < ex[0]) std::swap(ex[0], ex[1]), std::swap(ey[0], ey[1]);
  const float iod = hypotf(ex[1] - ex[0], ey[1] - ey[0]) * float(kC) / float(rw);
  // One buffer serves both copies; that works because CropOf keeps integrals and not the pixels.
  std::vector<uint8_t> pix(size_t(kC) * kC);
  VfImage* dst = vfCreateImageHeader({kC, kC}, 8, 1, pix.data(), nullptr);
  bool ok = dst && rw > 0 && rh > 0;
  for (int32_t side = 0; ok && side < 2; ++side) {
    dst->widthStep = kC;
    const int32_t L = side ? W / 4 : 0;
    TWISTKIT_ecl_CropRegionGray(&grey, L, 0, rw, rh, dst, side, 1);
    Crop c = CropOf(pix.data(), kC);
    const float u = (ex[side] - float(L)) * float(kC) / float(rw);
    // The second copy is mirrored, so its target is counted from the other edge: u = 20 becomes
    // 48.
    c.tx = side ? float(kC) - u : u;
    c.ty = ey[side] * float(kC) / float(rh);
    c.iod = iod;
    c.face = true;
    out->push_back(std::move(c));
  }
  vfReleaseImageHeader(&dst, nullptr);
  vfReleaseImage(&crop, nullptr);
  return ok;
}

// Cuts a random square from a random photo, with a side of 8 to 58 % of the shorter edge but at
// least 40 pixels, and shrinks or enlarges it to 68 x 68. It returns false without photos or when
// the square would not fit. The face flag stays false, so every window of the copy counts as
// negative.
bool BackgroundCrop(const std::vector<cv::Mat>& photos, std::mt19937& rng, Crop* out) {
  if (photos.empty()) return false;
  const cv::Mat& p = photos[std::uniform_int_distribution<size_t>(0, photos.size() - 1)(rng)];
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  const int32_t side = std::min(p.cols, p.rows);
  const int32_t w = std::max(40, int32_t(float(side) * (0.08f + 0.5f * u(rng))));
  if (w >= side) return false;
  const int32_t x = int32_t(u(rng) * float(p.cols - w)), y = int32_t(u(rng) * float(p.rows - w));
  cv::Mat small;
  cv::resize(p(cv::Rect(x, y, w, w)), small, cv::Size(kC, kC), 0, 0, cv::INTER_AREA);
  *out = CropOf(small.data, int32_t(small.step[0]));
  return true;
}

// Splits 0..n into one contiguous range per thread and returns when all are done: 10 items on 4
// threads give 0-2, 2-5, 5-7 and 7-10. The callback must write only to data of its own range, and
// threads must be at least 1.
template <typename F>
void Parallel(int32_t threads, size_t n, F f) {
  std::vector<std::thread> pool;
  for (int32_t t = 0; t < threads; ++t)
    pool.emplace_back([&, t] { f(n * size_t(t) / size_t(threads), n * size_t(t + 1) / size_t(threads)); });
  for (std::thread& th : pool) th.join();
}

struct Sample {
  // Index into the crop list, which is complete before the first sample is made.
  uint32_t crop;
  Pos p;
  int32_t inv;
};

}  // namespace

// The counts add up to 285, as those of EyeKinds do. The two totals must stay equal, because the
// stages walk through KindSequence one entry per table.
const std::vector<int32_t>& EyeStages() {
  static const std::vector<int32_t> s = {5, 10, 20, 30, 40, 50, 60, 70};
  return s;
}

const std::array<int32_t, 11>& EyeKinds() {
  static const std::array<int32_t, 11> k = {22, 22, 89, 67, 7, 60, 9, 2, 4, 2, 1};
  return k;
}

std::vector<uint8_t> TrainEyeCascade(const EyeOptions& o, EyeReport* report) {
  EyeReport rep;
  // Crops, negatives, features and positives draw from separate generators, so a different number
  // of draws in one does not shift the others.
  std::mt19937 rng(o.firstSeed * 2654435761u + 41);
  synthface::VariationRange range;
  range.maxRollDegrees = 8.0f;  // the crop step turns faces upright
  std::vector<Crop> crops;
  // Adds 1 for a face that gave its copies and 0 for one that could not be cropped.
  for (int32_t i = 0; i < o.faces; ++i)
    rep.faces += CropsOfFace(fottrain::MakeFace(o.firstSeed + uint32_t(i), range), o, rng, &crops);
  if (!o.teacherFile.empty()) {
    uint32_t seed = 920001;
    for (const synthface::TeacherFace& t : synthface::ReadTeacherFaces(o.teacherFile)) {
      fottrain::Face real;
      // Keeps the file name only; without a slash, npos + 1 is 0 and the whole string stays.
      const std::string photo = t.image.substr(t.image.find_last_of('/') + 1);
      if (!o.trainingFace || !o.trainingFace(photo, t.face) || fottrain::TeacherIod(t.points68) < o.minTeacherIod ||
          !fottrain::LoadTeacherFace(t, &real))
        continue;
      for (const fottrain::Face& f : fottrain::AugmentRealFace(real.frame, real.truth, o.samplesPerPhoto, seed++, range))
        rep.faces += CropsOfFace(f, o, rng, &crops);
    }
  }
  // Face copies lie below this index and background copies after it. Positives are collected from
  // the first part, negatives from both.
  const size_t faceCrops = crops.size();
  std::vector<cv::Mat> photos;
  for (const std::string& n : vmfbtrain::TrainingBackgrounds()) {
    cv::Mat g = cv::imread("/usr/lib/python3/dist-packages/skimage/data/" + n, cv::IMREAD_GRAYSCALE);
    if (!g.empty()) photos.push_back(g);
  }
  // One background copy is tried for every three face copies; a failed try is not repeated.
  for (size_t i = 0; i < faceCrops / 3; ++i) {
    Crop c;
    if (BackgroundCrop(photos, rng, &c)) crops.push_back(std::move(c));
  }
  rep.crops = int32_t(crops.size());
  const std::vector<Pos> windows = Windows();
  const float inside = float(o.positiveRadius), outside = float(o.negativeRadius);
  std::vector<Sample> positives;
  for (size_t c = 0; c < faceCrops; ++c)
    for (const Pos& p : windows) {
      if (LabelOf(crops[c], p, inside, outside) != Label::kPositive) continue;
      const int32_t inv = InvSd(crops[c], p);
      if (inv > 0) positives.push_back({uint32_t(c), p, inv});
    }
  rep.positiveWindows = int32_t(positives.size());
  if (o.verbose)
    printf("%d faces, %zu face copies, %zu background copies, %zu positive windows\n", rep.faces, faceCrops,
           crops.size() - faceCrops, positives.size());

  const std::vector<int32_t> kinds = KindSequence();
  std::vector<Stage> stages;
  std::mt19937 negRng(o.firstSeed + 7), featRng(o.firstSeed + 101), posRng(o.firstSeed + 13);
  size_t next = 0;
  for (size_t si = 0; si < EyeStages().size(); ++si) {
    EyeStageFigures fig;
    std::vector<Sample> set;
    // From here on the first P entries of the set are the positives and the rest negatives. The
    // boosting below tells the classes apart by i < P alone, so the set must not be reordered
    // after this block.
    for (const Sample& s : positives)
      if (Passes(stages, crops[s.crop], s.p, s.inv)) set.push_back(s);
    std::shuffle(set.begin(), set.end(), posRng);
    if (set.size() > size_t(o.maxPositives)) set.resize(size_t(o.maxPositives));
    const size_t P = set.size();
    fig.positives = int32_t(P);
    // Negatives through the stages so far, a few windows per copy, the copies in a
    // random order, visited in batches whose finds are taken in visit order (so the
    // result does not depend on the threads).
    const size_t wanted = P * size_t(o.negativesPerPositive);
    std::vector<uint32_t> order(crops.size());
    std::iota(order.begin(), order.end(), 0u);
    std::shuffle(order.begin(), order.end(), negRng);
    const uint32_t base = uint32_t(negRng());
    // Each copy can be visited 80 times. As stages get stricter the search may end with fewer
    // negatives than wanted.
    const size_t visits = order.size() * 80, batch = 2048;
    for (size_t first = 0; first < visits && set.size() < P + wanted; first += batch) {
      const size_t n = std::min(batch, visits - first);
      std::vector<std::vector<Sample>> found(n);
      Parallel(o.threads, n, [&](size_t from, size_t to) {
        for (size_t j = from; j < to; ++j) {
          const size_t i = first + j;
          const uint32_t c = order[i % order.size()];
          // The seed depends on the visit number, not on the thread, and gives a copy a fresh
          // window order on each return.
          std::mt19937 r(base + uint32_t(i));
          std::vector<Pos> ws = windows;
          std::shuffle(ws.begin(), ws.end(), r);
          for (const Pos& p : ws) {
            if (LabelOf(crops[c], p, inside, outside) != Label::kNegative) continue;
            const int32_t inv = InvSd(crops[c], p);
            // Flat windows need no test of their own: an inv of 0 makes Passes fail.
            if (!Passes(stages, crops[c], p, inv)) continue;
            found[j].push_back({c, p, inv});
            if (found[j].size() >= 3) break;
          }
        }
      });
      for (const std::vector<Sample>& f : found)
        for (const Sample& x : f)
          if (set.size() < P + wanted) set.push_back(x);
    }
    const size_t N = set.size();
    fig.negatives = int32_t(N - P);
    if (o.verbose) printf("stage %zu: %zu positives, %zu negatives\n", si, P, N - P);

    // Candidates of the kinds this stage takes, binned once on its samples.
    const int32_t count = EyeStages()[si];
    std::array<int32_t, 11> here{};
    for (int32_t r = 0; r < count; ++r) ++here[size_t(kinds[next + size_t(r)])];
    std::vector<Lut> cands;
    for (int32_t k = 0; k < 11; ++k) {
      if (!here[size_t(k)]) continue;
      // Candidates are shared out by the kind's part of the stage: with 2000 features the first
      // stage gets 800 of kind 2 and 400 each of 0, 3 and 5. The floor of 120 exceeds the 70
      // rounds of the longest stage, so no kind runs out.
      const int32_t n = std::max(120, o.features * here[size_t(k)] / count);
      for (int32_t i = 0; i < n; ++i) cands.push_back({RandomFeature(k, featRng), 0, 0, {}});
    }
    const size_t F = cands.size();
    // One row of N bytes per candidate. Bin numbers fit in a byte, and each thread fills only the
    // rows of its own candidates.
    std::vector<uint8_t> bins(F * N);
    Parallel(o.threads, F, [&](size_t from, size_t to) {
      std::vector<int64_t> z(N);
      std::vector<int32_t> value(N);
      for (size_t f = from; f < to; ++f) {
        for (size_t i = 0; i < N; ++i) {
          value[i] = FeatureValue(cands[f].f, crops[set[i].crop], set[i].p);
          z[i] = int64_t(value[i]) * set[i].inv;
        }
        std::vector<int64_t> sorted(z);
        // The range runs from about the 1st to the 99th percentile, so a few extreme values do not
        // squeeze the rest into a handful of bins. For N = 1000 these are the sorted places 10 and
        // 989.
        const size_t a = N / 100, b = N - 1 - N / 100;
        std::nth_element(sorted.begin(), sorted.begin() + long(a), sorted.end());
        const int64_t lo = std::max<int64_t>(sorted[a], -(int64_t(1) << 30));
        std::nth_element(sorted.begin(), sorted.begin() + long(b), sorted.end());
        // The least gap of 4096 covers features that are nearly constant, where the division below
        // would otherwise be by zero or a tiny number.
        const int64_t hi = std::min<int64_t>(std::max(sorted[b], lo + 4096), int64_t(1) << 30);
        cands[f].offset = int32_t(-lo);
        // 2^35 makes up for the 14 and 21 bits BinOf drops, so lo maps to bin 0 and hi to the
        // last. With 48 bins and a range of 2^20 the scale is 1540096; the top value gives 64
        // after the first shift and ends in bin 47, the midpoint in bin 24.
        cands[f].scale = int32_t(std::min(2147483647.0, std::floor(double(kBins - 1) * 34359738368.0 / double(hi - lo))));
        uint8_t* out = bins.data() + f * N;
        for (size_t i = 0; i < N; ++i) out[i] = uint8_t(BinOf(cands[f], value[i], set[i].inv));
      }
    });
    std::vector<double> w(N);
    // Each class starts with half of the total weight, whatever its size.
    for (size_t i = 0; i < N; ++i) w[i] = i < P ? 0.5 / double(P) : 0.5 / double(N - P);
    std::vector<int64_t> sums(N, 0);
    Stage stage;
    for (int32_t round = 0; round < count; ++round) {
      const int32_t kind = kinds[next + size_t(round)];
      // Candidates of another kind keep -1, below any real gain, so the maximum falls on the kind
      // due in this round.
      std::vector<double> gain(F, -1);
      Parallel(o.threads, F, [&](size_t from, size_t to) {
        for (size_t f = from; f < to; ++f) {
          if (cands[f].f.kind != kind) continue;
          double S[kBins] = {}, Wt[kBins] = {};
          const uint8_t* b = bins.data() + f * N;
          for (size_t i = 0; i < N; ++i) {
            S[b[i]] += i < P ? w[i] : -w[i];
            Wt[b[i]] += w[i];
          }
          double g = 0;
          // The gain is high when bins are dominated by one class. A bin with weight 0.03 positive
          // and 0.01 negative has S = 0.02 and Wt = 0.04, adding 0.01; an evenly mixed bin adds
          // nothing. The small constant keeps empty bins from dividing by zero.
          for (int32_t k = 0; k < kBins; ++k) g += S[k] * S[k] / (Wt[k] + 1e-6);
          gain[f] = g;
        }
      });
      const size_t best = size_t(std::max_element(gain.begin(), gain.end()) - gain.begin());
      Lut l = cands[best];
      double S[kBins] = {}, Wt[kBins] = {};
      const uint8_t* b = bins.data() + best * N;
      for (size_t i = 0; i < N; ++i) {
        S[b[i]] += i < P ? w[i] : -w[i];
        Wt[b[i]] += w[i];
      }
      // The entry is the bin's weighted mean label, between -1 and 1, in 24-bit fixed point: 0.02
      // / 0.04 stores 8388608. Even 70 tables at full size sum to 1174405120, which fits the
      // 32-bit total in Depth.
      for (int32_t k = 0; k < kBins; ++k) l.table[k] = int32_t(std::lround(S[k] / (Wt[k] + 1e-6) * kQ24));
      double tot = 0;
      for (size_t i = 0; i < N; ++i) {
        const int32_t v = l.table[b[i]];
        sums[i] += v;
        // The weights follow the rounded entry that is stored, not the exact mean. Samples the
        // table gets right lose weight and the others gain, which steers the next round towards
        // them.
        w[i] *= exp(-(i < P ? 1.0 : -1.0) * double(v) / kQ24);
        tot += w[i];
      }
      for (double& x : w) x /= tot;
      stage.luts.push_back(l);
      gain[best] = -1;
      // The table was copied out above with its real kind, so marking the candidate only keeps
      // later rounds from choosing it again.
      cands[best].f.kind = -1;  // taken
    }
    next += size_t(count);
    std::vector<int64_t> pos(sums.begin(), sums.begin() + long(P));
    std::sort(pos.begin(), pos.end());
    const size_t miss = size_t(floor((1.0 - o.stageHitRate) * double(P)));
    // The threshold is the score of a low-ranking positive. With P = 1000 and a hit rate of 0.995,
    // miss is 5 and the sixth lowest score is taken, so at most five positives fall below it.
    stage.threshold = int32_t(pos.empty() ? 0 : pos[std::min(miss, pos.size() - 1)]);
    size_t hp = 0, hn = 0;
    for (size_t i = 0; i < N; ++i)
      if (sums[i] >= stage.threshold) ++(i < P ? hp : hn);
    fig.hitRate = P ? double(hp) / double(P) : 0;
    fig.falseRate = N > P ? double(hn) / double(N - P) : 0;
    if (o.verbose) printf("  %d tables: hit %.4f, false %.4f\n", count, fig.hitRate, fig.falseRate);
    stages.push_back(std::move(stage));
    rep.stages.push_back(fig);
  }

  // The run time's detector must find on the copies exactly the raw hits the
  // trainer's evaluation gives, positions skipped after a hit included.
  std::vector<uint8_t> stored = Encode(stages);
  VfLutCascade* lc = TWISTKIT_ecl_LoadLUTHidCascade(nullptr, stored.data(), kScales, 1);
  VfMemStorage* storage = TWISTKIT_ecl_vfCreateMemStorage(0, nullptr);
  // Takes every 17th copy, up to 300 of them, so the comparison spreads over many faces.
  for (size_t c = 0; lc && storage && c < crops.size() && rep.libraryChecked < 300; c += 17) {
    std::vector<uint8_t> pix(size_t(kC) * kC);
    for (int32_t y = 0; y < kC; ++y)
      for (int32_t x = 0; x < kC; ++x) {
        const std::vector<int32_t>& s = crops[c].sum;
        // The copies keep no pixels, so each one is recovered from the four integral entries
        // around it.
        pix[size_t(y) * kC + x] = uint8_t(s[size_t(y + 1) * kS + x + 1] - s[size_t(y) * kS + x + 1] -
                                          s[size_t(y + 1) * kS + x] + s[size_t(y) * kS + x]);
      }
    VfImage* img = vfCreateImageHeader({kC, kC}, 8, 1, pix.data(), nullptr);
    if (!img) continue;
    img->widthStep = kC;
    VfSeq* hits = TWISTKIT_ecl_HaarDetectObjects(img, lc, storage, nullptr, 0);
    std::vector<std::array<int32_t, 3>> lib, mine;
    for (int32_t i = 0; hits && i < hits->total; ++i) {
      const EclLutHit* h = static_cast<const EclLutHit*>(TWISTKIT_ecl_vfGetSeqElem(hits, i, nullptr));
      lib.push_back({h->x, h->y, h->width});
    }
    // Scale, row and column run in the order the detector's hits are expected in, since the two
    // lists are compared element by element.
    for (int32_t si = 0; si < kScales; ++si) {
      const Scale& g = kScale[size_t(si)];
      for (int32_t i = 0; i < g.rows; ++i)
        for (int32_t p = 0; p < g.cols;) {
          const Pos q{int32_t((int64_t(g.t) * p + 512) >> 10), (512 + i * g.t) >> 10, si};
          // A flat window, a hit and a window turned down by the first stage step two.
          const int32_t depth = Depth(stages, crops[c], q, InvSd(crops[c], q));
          if (depth == int32_t(stages.size())) mine.push_back({q.x, q.y, g.ww});
          // Depth -1 is a flat window and 0 one rejected by the first stage. Only a window that
          // fails at a later stage moves on by a single column.
          p += depth <= 0 || depth == int32_t(stages.size()) ? 2 : 1;
        }
    }
    ++rep.libraryChecked;
    rep.libraryAgrees += lib == mine;
    vfReleaseImageHeader(&img, nullptr);
    // The hits live in this storage, so it is cleared only after they have been copied to lib, and
    // then reused for the next copy.
    TWISTKIT_ecl_vfClearMemStorage(storage, nullptr);
  }
  TWISTKIT_ecl_vfReleaseMemStorage(&storage, nullptr);
  MMemFree(nullptr, lc);
  if (report) *report = rep;
  return stored;
}

}  // namespace ecltrain
