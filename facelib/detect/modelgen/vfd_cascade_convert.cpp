/*
 * Turns trained stumps into two-valued lookup-table classifiers for the dense and sparse formats.
 * ForEachStump drives both conversions: it scales a stage's leaves, opens the stage, maps each
 * stump to a stored kind and hands shape and boundary to a callback that appends the classifier.
 * The sparse path also replaces each part of the feature by a few squares and can take fitted
 * boundaries and thresholds instead of the trained ones. PutFirstThreshold then works on a
 * finished model, moving stage 0's threshold to a given value without changing its decisions.
 */
#include "vfd_cascade_convert.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace vfdmodel {
namespace {

Rect R(int x, int y, int w, int h) { return {(uint8_t)x, (uint8_t)y, (uint8_t)w, (uint8_t)h}; }

bool Same(const XmlRect& r, int x, int y, int w, int h) {
  return r.x == x && r.y == y && r.w == w && r.h == h;
}

// The step at entry 24 has to agree with BoundaryBias, which places bin 24 at the stump's
// threshold.
BinTable TwoLeafTable(int32_t below, int32_t above) {
  BinTable t;
  for (int i = 0; i < 48; i++) t[i] = (int16_t)(i < 24 ? below : above);
  return t;
}

// Boundary of the stump in n f units for the stored kind's value, and its leaves
// in table order (bins below 24, bins from 24).
struct Boundary {
  int64_t at;
  double below, above;
};

// For sign -1 and threshold 0.5 the boundary is -0.5 * 2^28 = -134217728, with the right leaf
// below it and the left leaf above.
Boundary BoundaryOf(const XmlStump& s, const StumpShape& sh) {
  // With the value negated the comparison turns round: the right leaf (g >= theta)
  // now lies below -theta.
  int64_t at = std::llround(std::ldexp(sh.sign * s.threshold, 28));
  return sh.sign > 0 ? Boundary{at, s.left, s.right} : Boundary{at, s.right, s.left};
}

// The scale must come from StageLeafScale of the same stage; it keeps the product within +-32767,
// so the cast loses nothing.
int16_t Entry(double leaf, double scale) { return (int16_t)std::llround(leaf * scale); }

bool Fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

}  // namespace

// Works from the rectangles alone: the whole area at weight -1 plus a part at weight 2 equals that
// part minus the rest. For a whole of 18 x 12 at (0, 0) and a part of 18 x 6 at (0, 6) this is
// bottom minus top; the stored kind 2 is top minus bottom, so sign is -1. `out` is written only on
// success.
bool ShapeOfStump(const XmlStump& s, StumpShape* out) {
  if (s.rects.size() < 2 || s.rects[0].weight != -1.0) return false;
  const XmlRect& w = s.rects[0];
  const XmlRect& p = s.rects[1];
  StumpShape sh{};
  if (s.rects.size() == 2 && p.weight == 2.0) {
    if (p.h == w.h && p.y == w.y && 2 * p.w == w.w) {
      Rect l = R(w.x, w.y, p.w, w.h), r = R(w.x + p.w, w.y, p.w, w.h);
      if (p.x == w.x) sh.sign = 1;
      else if (p.x == w.x + p.w) sh.sign = -1;
      else return false;
      sh.kind = 1;
      sh.a = R(w.x, w.y, w.w, w.h);
      sh.b = l;
      sh.plus = {l};
      sh.minus = {r};
    } else if (p.w == w.w && p.x == w.x && 2 * p.h == w.h) {
      Rect t = R(w.x, w.y, w.w, p.h), b = R(w.x, w.y + p.h, w.w, p.h);
      if (p.y == w.y) sh.sign = 1;
      else if (p.y == w.y + p.h) sh.sign = -1;
      else return false;
      sh.kind = 2;
      sh.a = R(w.x, w.y, w.w, w.h);
      sh.b = t;
      sh.plus = {t};
      sh.minus = {b};
    } else {
      return false;
    }
  } else if (s.rects.size() == 2 && p.weight == 3.0) {
    if (p.h == w.h && p.y == w.y && 3 * p.w == w.w && p.x == w.x + p.w) {
      sh.kind = 3;
      sh.minus = {R(w.x, w.y, p.w, w.h), R(w.x + 2 * p.w, w.y, p.w, w.h)};
    } else if (p.w == w.w && p.x == w.x && 3 * p.h == w.h && p.y == w.y + p.h) {
      sh.kind = 4;
      sh.minus = {R(w.x, w.y, w.w, p.h), R(w.x, w.y + 2 * p.h, w.w, p.h)};
    } else {
      return false;
    }
    sh.sign = 1;
    sh.a = R(w.x, w.y, w.w, w.h);
    sh.b = R(p.x, p.y, p.w, p.h);
    // Minus the whole plus three times the middle is twice the middle minus the two outer parts,
    // so the middle is listed twice. Both sides then have the same number of equal parts, which
    // SparseFormOf relies on.
    sh.plus = {sh.b, sh.b};
  } else if (s.rects.size() == 3 && p.weight == 2.0 && s.rects[2].weight == 2.0) {
    if (w.w % 2 || w.h % 2) return false;
    const int hw = w.w / 2, hh = w.h / 2;
    const XmlRect& q = s.rects[2];
    auto is = [&](const XmlRect& r, int cx, int cy) {
      return Same(r, w.x + cx * hw, w.y + cy * hh, hw, hh);
    };
    // The two cells of a diagonal may come in either order; which diagonal they form decides the
    // sign.
    if ((is(p, 0, 0) && is(q, 1, 1)) || (is(p, 1, 1) && is(q, 0, 0))) sh.sign = 1;
    else if ((is(p, 1, 0) && is(q, 0, 1)) || (is(p, 0, 1) && is(q, 1, 0))) sh.sign = -1;
    else return false;
    sh.kind = 5;
    sh.a = R(w.x, w.y, w.w, w.h);
    sh.b = R(w.x, w.y, hw, hh);
    sh.c = R(w.x + hw, w.y + hh, hw, hh);
    sh.plus = {sh.b, sh.c};
    sh.minus = {R(w.x + hw, w.y, hw, hh), R(w.x, w.y + hh, hw, hh)};
  } else {
    return false;
  }
  *out = sh;
  return true;
}

// k must be positive for the rounding up to hold. With k = 16376, 47 * 2^20 / k is about 3009.5,
// so t0 is 3010 and a boundary of 0 gets the bias 3010 * 16384 = 49315840. A value one below the
// boundary then shifts down to 3009 and stays in bin 23 or lower.
int32_t BoundaryBias(int64_t boundary, int32_t k) {
  // bin >= 24 exactly when (b + n f) >> 14 >= t0, t0 the least t with k t >= 47 * 2^20.
  const int64_t t0 = ((int64_t)47 * (1 << 20) + k - 1) / k;
  return (int32_t)(t0 * 16384 - boundary);
}

// One scale serves the whole stage because its leaves are summed and compared with a single
// threshold, which must be scaled alike. A stage with no leaf other than 0 gets 1.0 instead of a
// division by zero.
double StageLeafScale(const XmlStage& st) {
  double most = 0;
  for (const XmlStump& s : st.stumps) most = std::max({most, std::fabs(s.left), std::fabs(s.right)});
  return most > 0 ? 32767.0 / most : 1.0;
}

// Table sums are integers, so "reaches" becomes "exceeds" by rounding up and subtracting 1: theta
// 0.5 at scale 1000 gives 499.99, then 500, then 499, and a sum of 500 passes.
int32_t StageThreshold(double theta, double scale) {
  // The stage passes on sum > threshold; the trained cascade on a leaf sum that
  // reaches theta less its evaluator's allowance for float rounding.
  return (int32_t)std::ceil((theta - kStageThresholdAllowance) * scale) - 1;
}

namespace {

// Walks the stumps of a 20 x 20 cascade stage by stage: `stage(threshold)`
// opens a stage, `stump(shape, boundary, leaf scale)` adds one classifier.
template <typename StageFn, typename StumpFn>
bool ForEachStump(const XmlCascade& x, std::string* error, StageFn stage, StumpFn stump) {
  if (x.width != 20 || x.height != 20) return Fail(error, "window is not 20 x 20");
  for (size_t si = 0; si < x.stages.size(); si++) {
    const XmlStage& st = x.stages[si];
    const double scale = StageLeafScale(st);
    // Has to come before the stage's stumps, since the callbacks append to the last stage opened.
    stage(StageThreshold(st.threshold, scale));
    for (size_t i = 0; i < st.stumps.size(); i++) {
      StumpShape sh;
      if (!ShapeOfStump(st.stumps[i], &sh))
        return Fail(error, "stage " + std::to_string(si) + " stump " + std::to_string(i) +
                               ": feature fits no stored kind");
      stump(sh, BoundaryOf(st.stumps[i], sh), scale);
    }
  }
  return true;
}

}  // namespace

// Builds a local model and moves it out at the end, so `out` keeps its old content when a stump
// fits no kind.
bool ConvertDense(const XmlCascade& x, int32_t tag, DenseModel* out, std::string* error) {
  DenseModel m;
  m.tag = tag;
  auto stage = [&](int32_t threshold) { m.stages.push_back({threshold, {}}); };
  auto stump = [&](const StumpShape& sh, const Boundary& bd, double scale) {
    DenseFeature f{};
    f.kind = sh.kind;
    f.a = sh.a;
    f.b = sh.b;
    f.c = sh.c;
    f.k = kConvertedGain;
    // The dense record holds the bias negated and offset by 8192, half of the 2^14 step, whereas
    // the sparse one stores the bias itself.
    f.t = 8192 - BoundaryBias(bd.at, f.k);
    f.table = TwoLeafTable(Entry(bd.below, scale), Entry(bd.above, scale));
    m.stages.back().features.push_back(f);
  };
  if (!ForEachStump(x, error, stage, stump)) return false;
  *out = std::move(m);
  return true;
}

// Prefers the largest squares that tile the part exactly: 8 x 4 with most = 4 becomes two 4 x 4
// squares. 6 x 6 has no tiling within 4 squares, so the fallback puts 4 x 4 squares at offsets 0
// and 2 both ways, overlapping.
SquarePattern PatternForPart(int w, int h, int most) {
  SquarePattern p;
  for (int L = 3; L >= 0; L--) {
    const int s = 1 << L;
    if (w % s || h % s || (w / s) * (h / s) > most) continue;
    p.level = L;
    for (int y = 0; y < h; y += s)
      for (int x = 0; x < w; x += s) p.at.push_back({x, y});
    return p;
  }
  // No exact tiling: the largest squares that fit, spread evenly.
  int L = 0;
  while (L < 3 && (2 << L) <= std::min(w, h)) L++;
  const int s = 1 << L;
  int nx = (w + s - 1) / s, ny = (h + s - 1) / s;
  while (nx * ny > most) (nx >= ny ? nx : ny)--;
  auto spread = [s](int i, int n, int len) {
    // A single square is centred, which also avoids dividing by n - 1 = 0; otherwise the first
    // starts at 0 and the last ends at the part's edge.
    return n == 1 ? (len - s) / 2 : (int)std::lround((double)i * (len - s) / (n - 1));
  };
  p.level = L;
  for (int j = 0; j < ny; j++)
    for (int i = 0; i < nx; i++) p.at.push_back({spread(i, nx, w), spread(j, ny, h)});
  return p;
}

namespace {

// Pattern of squares that stands for a stump's parts, and their scale.
struct SparseForm {
  SparseClassifier c;
  double per_point;  // a part's sum is per_point times its squares' means
};

// Points of the added parts come first, those of the subtracted parts second, equally many of
// each, so kind is the number of points per side. The limits of 4 squares for one part and 2 for
// two parts keep it at 4 or less.
SparseForm SparseFormOf(const StumpShape& sh) {
  const Rect part = sh.plus[0];
  // Two-part kinds may use four squares a part; the others count a part twice.
  SquarePattern pat = PatternForPart(part.w, part.h, sh.plus.size() == 1 ? 4 : 2);
  SparseForm f;
  for (const auto* side : {&sh.plus, &sh.minus})
    for (const Rect& r : *side)
      for (auto [dx, dy] : pat.at)
        f.c.points.push_back({(uint8_t)(r.x + dx), (uint8_t)(r.y + dy), (uint8_t)pat.level});
  f.c.kind = (int)(f.c.points.size() / 2);
  // A 6 x 6 part shown by 4 squares gives 36 / 4 = 9: its pixel sum is about 9 times the sum of
  // the four means, so a boundary on pixel sums is divided by 9 for the points.
  f.per_point = (double)(part.w * part.h) / (double)pat.at.size();
  return f;
}

}  // namespace

// Returns 0 for a stump that fits no kind, which can't be told from a real boundary of 0.
int64_t SparseBoundary(const XmlStump& s) {
  StumpShape sh;
  if (!ShapeOfStump(s, &sh)) return 0;
  return std::llround((double)BoundaryOf(s, sh).at / SparseFormOf(sh).per_point);
}

bool TrainedAbove(const XmlStump& s, double g) {
  StumpShape sh;
  if (!ShapeOfStump(s, &sh)) return false;
  return (sh.sign > 0) == (g >= s.threshold);
}

bool ConvertSparse(const XmlCascade& x, int32_t tag, int passing_stages, SparseModel* out,
                   std::string* error, const SparseCalibration* cal) {
  // Checked before the walk because the callbacks index thresholds and boundaries by stage and
  // stump without a test of their own.
  if (cal) {
    if (cal->thresholds.size() != x.stages.size() || cal->boundaries.size() != x.stages.size())
      return Fail(error, "calibration has another stage count");
    for (size_t i = 0; i < x.stages.size(); i++)
      if (cal->boundaries[i].size() != x.stages[i].stumps.size())
        return Fail(error, "calibration of stage " + std::to_string(i) + " has another stump count");
  }
  SparseModel m;
  m.tag = tag;
  auto stage = [&](int32_t threshold) {
    const size_t i = m.stages.size();
    m.stages.push_back({cal ? cal->thresholds[i] : threshold, {}});
  };
  auto stump = [&](const StumpShape& sh, const Boundary& bd, double scale) {
    SparseForm f = SparseFormOf(sh);
    SparseClassifier& c = f.c;
    c.gain = kConvertedGain;
    // The position of the classifier about to be added: its stage is already open, and the count
    // before the push is its own index.
    const size_t si = m.stages.size() - 1, ci = m.stages.back().classifiers.size();
    const int64_t at = cal ? cal->boundaries[si][ci] : std::llround((double)bd.at / f.per_point);
    c.bias = BoundaryBias(at, c.gain);
    c.table = TwoLeafTable(Entry(bd.below, scale), Entry(bd.above, scale));
    m.stages.back().classifiers.push_back(std::move(c));
  };
  if (!ForEachStump(x, error, stage, stump)) return false;
  // Replaces only stage 0's classifiers; its threshold stays the calibrated one set when the stage
  // was opened.
  if (cal && !cal->first.empty()) {
    if (cal->first.size() != m.stages[0].classifiers.size())
      return Fail(error, "calibration's first stage has another classifier count");
    m.stages[0].classifiers = cal->first;
  }
  for (int i = 0; i < passing_stages; i++) {
    // Value 0 against table entries 0 and a threshold of -1: always passes.
    SparseStage ss;
    ss.threshold = -1;
    ss.classifiers.push_back({1, {{0, 0, 0}, {0, 0, 0}}, 0, 1, TwoLeafTable(0, 0)});
    m.stages.push_back(std::move(ss));
  }
  *out = std::move(m);
  return true;
}

namespace {

// Over every combination of one bin per table: the least sum of `values` among
// the combinations whose `tables` sum passes (exceeds threshold), the largest
// among those that fail.
struct SumSplit {
  // The starting extremes double as "no such combination seen", which PutThreshold tests for.
  int64_t least_pass = INT64_MAX, most_fail = INT64_MIN;
};

// Visits 48^n combinations, 5308416 for four tables, which is why PutThreshold refuses more than
// four classifiers.
SumSplit SplitSums(const std::vector<BinTable>& tables, int64_t threshold,
                   const std::vector<std::vector<int64_t>>& values) {
  SumSplit out;
  const size_t n = tables.size();
  std::vector<size_t> bin(n, 0);
  while (true) {
    int64_t sum = 0, original = 0;
    for (size_t i = 0; i < n; i++) sum += values[i][bin[i]], original += tables[i][bin[i]];
    if (original > threshold) out.least_pass = std::min(out.least_pass, sum);
    else out.most_fail = std::max(out.most_fail, sum);
    // Counts like an odometer: a digit that reaches 48 returns to 0 and carries into the next, and
    // a carry out of the last table ends the loop.
    size_t i = 0;
    while (i < n && ++bin[i] == 48) bin[i++] = 0;
    if (i == n) break;
  }
  return out;
}

template <typename Items>
bool PutThreshold(int32_t* threshold, Items& items, int32_t target, std::string* error) {
  const size_t n = items.size();
  if (n == 0 || n > 4) return Fail(error, "first stage has " + std::to_string(n) + " classifiers");
  std::vector<BinTable> tables;
  for (const auto& it : items) tables.push_back(it.table);
  // Tried in turn: the shift alone (every margin kept), then scale k / 16 with the
  // cut just above the largest failing sum.
  for (int step = 0; step <= 16; step++) {
    // k runs 16, 16, 15, down to 1. Full scale is tried twice, first from the existing threshold
    // and then from the largest failing sum, which may need a smaller shift.
    const int k = step == 0 ? 16 : 17 - step;
    std::vector<std::vector<int64_t>> scaled(n, std::vector<int64_t>(48));
    for (size_t i = 0; i < n; i++)
      for (int b = 0; b < 48; b++) scaled[i][b] = std::llround(tables[i][b] * (k / 16.0));
    int64_t cut = *threshold;
    if (step > 0) {
      const SumSplit split = SplitSums(tables, *threshold, scaled);
      if (split.least_pass != INT64_MAX && split.most_fail != INT64_MIN && split.most_fail >= split.least_pass)
        continue;  // rounding put a passing and a failing combination out of order
      // Passing means exceeding the cut, so the largest failing sum still fails when it equals the
      // cut. If nothing fails, the cut goes one below the least passing sum.
      cut = split.most_fail != INT64_MIN ? split.most_fail : split.least_pass - 1;
    }
    // A combination takes one entry from each table, so adding shifts that total `left` moves
    // every sum by exactly that amount and leaves the decisions as they were.
    int64_t left = (int64_t)target - cut;
    std::vector<int64_t> shift(n, 0);
    for (size_t i = 0; i < n && left != 0; i++) {
      const int64_t lo = *std::min_element(scaled[i].begin(), scaled[i].end());
      const int64_t hi = *std::max_element(scaled[i].begin(), scaled[i].end());
      // Each table takes as much as its 16-bit entries allow and passes on the rest: with entries
      // in -1000..1000 and 40000 to place, the first takes 31767 and the next gets 8233.
      shift[i] = std::clamp(left, -32768 - lo, 32767 - hi);
      left -= shift[i];
    }
    if (left != 0) continue;
    // The model is first touched here, once the whole shift has found room, so a failed call
    // leaves tables and threshold as they were.
    for (size_t i = 0; i < n; i++)
      for (int b = 0; b < 48; b++) items[i].table[b] = (int16_t)(scaled[i][b] + shift[i]);
    *threshold = target;
    return true;
  }
  return Fail(error, "no scale of the first stage's tables takes threshold " + std::to_string(target));
}

}  // namespace

bool PutFirstThreshold(DenseModel* m, int32_t target, std::string* error) {
  if (m->stages.empty()) return Fail(error, "no stage");
  return PutThreshold(&m->stages[0].threshold, m->stages[0].features, target, error);
}

bool PutFirstThreshold(SparseModel* m, int32_t target, std::string* error) {
  if (m->stages.empty()) return Fail(error, "no stage");
  return PutThreshold(&m->stages[0].threshold, m->stages[0].classifiers, target, error);
}

DenseModel RejectingDense(int32_t tag) {
  // One classifier whose table holds only 0 against a threshold of 0: the stage
  // sum never exceeds it.
  DenseModel m;
  m.tag = tag;
  DenseStage st;
  st.threshold = 0;
  DenseFeature f{};
  f.kind = 2;
  f.a = R(8, 8, 4, 4);
  f.b = R(8, 8, 4, 2);
  f.t = 0;
  f.k = 1;
  f.table = TwoLeafTable(0, 0);
  st.features.push_back(f);
  m.stages.push_back(st);
  return m;
}

// Uses the same all-zero table as the passing stages of ConvertSparse, but with a threshold of 0
// instead of -1: whatever the bin, the sum is 0, and 0 > 0 fails.
SparseModel RejectingSparse(int32_t tag) {
  SparseModel m;
  m.tag = tag;
  SparseStage st;
  st.threshold = 0;
  st.classifiers.push_back({1, {{0, 0, 0}, {1, 0, 0}}, 0, 1, TwoLeafTable(0, 0)});
  m.stages.push_back(st);
  return m;
}

}  // namespace vfdmodel
