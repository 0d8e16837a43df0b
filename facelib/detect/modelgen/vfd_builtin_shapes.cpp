/*
 * Lists the built-in model shapes and fills them with seeded pseudo-random values. A fill first
 * builds a list of classifier kinds whose geometry or point words add up to the shape's total,
 * shuffles it, cuts it into stages and then draws rectangles or points, numbers and a table for
 * each classifier. One generator feeds all of these draws in sequence, so an added, removed or
 * reordered draw changes everything after it for the same seed.
 */
#include "vfd_builtin_shapes.h"

#include <algorithm>
#include <random>

namespace vfdmodel {

// The entries are positional, in the field order of DenseShape; swapping two integer fields there
// would still compile and silently change the shapes.
std::vector<DenseShape> BuiltinDenseShapes() {
  return {
      {"vfFaceModelTable", 416312, {3, 10, 15, 20, 30, 45, 55, 65, 75, 83, 85, 82, 82}, -61973,
       100, 65, 289, nullptr, 73752, 0},
      {"vfFaceModelTableyaw60", 504260, {3, 10, 15, 20, 30, 45, 55, 65, 75, 85, 90, 100, 100, 100},
       -63366, 54, 61, 316, "vfFaceModelTableyawn60", 89804, 24716},
      {"vfFaceModelTableRoll30", 444508, {3, 10, 15, 20, 30, 45, 55, 65, 75, 85, 90, 100, 100},
       -66149, 31, 73, 378, "vfFaceModelTableRolln30", 78600, 22056},
  };
}

std::vector<SparseShape> BuiltinSparseShapes() {
  return {
      {"vfFaceSparseModelTable", 281744,
       {3, 10, 15, 20, 30, 45, 55, 65, 75, 85, 90, 100, 110, 120, 135, 150, 128, 117}, -52596,
       2381, nullptr, 150684, 0},
      {"vfSmallFaceSparseModelTable", 121928, {3, 10, 15, 20, 30, 40, 52, 65, 75, 85, 90, 100},
       -65316, 1417, nullptr, 66812, 0},
      {"vfFaceSparseModelTableyaw60", 132548,
       {3, 10, 15, 20, 30, 37, 46, 57, 71, 67, 81, 96, 103}, -61719, 1554,
       "vfFaceSparseModelTableyawn60", 72688, 6544},
      {"vfFaceSparseModelTableRoll30", 145652,
       {3, 10, 15, 20, 30, 45, 51, 65, 75, 85, 90, 100, 110}, -69404, 1501,
       "vfFaceSparseModelTableRolln30", 79028, 6332},
  };
}

namespace {

// Both ends are included, so hi must not be below lo: hi = lo - 1 would make the divisor 0. A
// plain modulo gives the same numbers with every standard library, which
// std::uniform_int_distribution does not promise.
int Uniform(std::mt19937& rng, int lo, int hi) {
  return lo + (int)(rng() % (uint32_t)(hi - lo + 1));
}

BinTable RandomTable(std::mt19937& rng) {
  BinTable t;
  for (int16_t& v : t) v = (int16_t)Uniform(rng, -32767, 32767);
  return t;
}

uint8_t U8(int v) { return (uint8_t)v; }

// Rectangles of a valid feature of the kind inside a 20 x 20 window.
void RandomRects(std::mt19937& rng, int kind, DenseFeature& f) {
  int pw = Uniform(rng, 1, 4), ph = Uniform(rng, 1, 4);
  auto at = [&](int w, int h) {
    // The braces matter: their elements are evaluated left to right, so x is drawn before y. A box
    // 16 wide gets x in 0..4 and ends at column 20 at most.
    return std::pair<int, int>{Uniform(rng, 0, 20 - w), Uniform(rng, 0, 20 - h)};
  };
  switch (kind) {
    case 1: {
      auto [x, y] = at(2 * pw, ph + 1);
      f.a = {U8(x), U8(y), U8(2 * pw), U8(ph + 1)};
      f.b = {U8(x), U8(y), U8(pw), U8(ph + 1)};
      break;
    }
    case 2: {
      auto [x, y] = at(pw, 2 * ph);
      f.a = {U8(x), U8(y), U8(pw), U8(2 * ph)};
      f.b = {U8(x), U8(y), U8(pw), U8(ph)};
      break;
    }
    case 3: case 8: {
      auto [x, y] = at(3 * pw, ph);
      // Kind 3 takes the middle third; kind 8 may take any of the three, the middle included.
      // Kinds 4 and 9 do the same with rows.
      int i = kind == 3 ? 1 : Uniform(rng, 0, 2);
      f.a = {U8(x), U8(y), U8(3 * pw), U8(ph)};
      f.b = {U8(x + i * pw), U8(y), U8(pw), U8(ph)};
      break;
    }
    case 4: case 9: {
      ph = std::max(ph, 2);
      auto [x, y] = at(pw, 3 * ph);
      int i = kind == 4 ? 1 : Uniform(rng, 0, 2);
      f.a = {U8(x), U8(y), U8(pw), U8(3 * ph)};
      f.b = {U8(x), U8(y + i * ph), U8(pw), U8(ph)};
      break;
    }
    case 5: {
      auto [x, y] = at(2 * pw, 2 * ph);
      f.a = {U8(x), U8(y), U8(2 * pw), U8(2 * ph)};
      f.b = {U8(x), U8(y), U8(pw), U8(ph)};
      f.c = {U8(x + pw), U8(y + ph), U8(pw), U8(ph)};
      break;
    }
    case 6: {
      auto [x, y] = at(pw, 2 * ph);
      f.a = {U8(x), U8(y), U8(pw), U8(ph)};
      f.b = {U8(x), U8(y + ph), U8(pw), U8(ph)};
      break;
    }
    case 7: {
      // The second rectangle is the first one turned on its side, so the areas are equal; a square
      // would make the two alike. 4 x 4 becomes 5 x 4, and the enclosing 9 x 9 box still fits the
      // window.
      if (pw == ph) pw = ph + 1;
      auto [x, y] = at(pw + ph, ph + pw);
      f.a = {U8(x), U8(y), U8(pw), U8(ph)};
      f.b = {U8(x + pw), U8(y + ph), U8(ph), U8(pw)};
      break;
    }
    case 10: {
      auto [x, y] = at(4 * pw, ph);
      bool first = rng() & 1;
      f.a = {U8(x), U8(y), U8(4 * pw), U8(ph)};
      f.b = {U8(first ? x : x + 3 * pw), U8(y), U8(pw), U8(ph)};
      break;
    }
    default: {
      ph = std::max(ph, 2);
      auto [x, y] = at(pw, 4 * ph);
      bool first = rng() & 1;
      f.a = {U8(x), U8(y), U8(pw), U8(4 * ph)};
      f.b = {U8(x), U8(first ? y : y + 3 * ph), U8(pw), U8(ph)};
      break;
    }
  }
}

// The sizes must not add up to more than `all` holds, or the iterators run past its end; the
// callers pad the list to the total first. Surplus elements would be dropped.
template <typename T>
std::vector<std::vector<T>> CutIntoStages(std::vector<T> all, const std::vector<int>& sizes) {
  std::vector<std::vector<T>> out;
  size_t at = 0;
  for (int n : sizes) {
    out.emplace_back(all.begin() + at, all.begin() + at + n);
    at += n;
  }
  return out;
}

}  // namespace

DenseModel FillDense(const DenseShape& s, uint32_t seed) {
  std::mt19937 rng(seed);
  int total = 0;
  for (int n : s.stages) total += n;
  std::vector<int> kinds;
  kinds.insert(kinds.end(), s.kind1, 1);
  kinds.insert(kinds.end(), s.kind5, 5);
  int extra = s.extra_words;
  // A kind 7 classifier counts for 3 extra words, the other kinds above 5 for 1 each. With 289
  // words, 28 sevens take 84 and the remaining 205 words become 205 classifiers.
  int sevens = extra / 10;
  kinds.insert(kinds.end(), sevens, 7);
  extra -= 3 * sevens;
  // i % 5 = 0, 1, 2, 3, 4 gives kinds 6, 8, 9, 10, 11; 7 is left out because it was added above.
  for (int i = 0; i < extra; i++) kinds.push_back(6 + (i % 5 >= 1 ? (i % 5) + 1 : 0));
  while ((int)kinds.size() < total) kinds.push_back(2 + (int)(kinds.size() % 3));
  std::shuffle(kinds.begin(), kinds.end(), rng);
  DenseModel m;
  m.tag = s.tag;
  auto per_stage = CutIntoStages(kinds, s.stages);
  for (size_t i = 0; i < per_stage.size(); i++) {
    DenseStage st;
    st.threshold = i == 0 ? s.first_threshold : Uniform(rng, -90000, -30000);
    for (int k : per_stage[i]) {
      // Zeroed first because only kind 5 sets rectangle c.
      DenseFeature f{};
      f.kind = k;
      RandomRects(rng, k, f);
      f.t = Uniform(rng, -400000, 400000);
      f.k = Uniform(rng, 20000, 3000000);
      f.table = RandomTable(rng);
      st.features.push_back(f);
    }
    m.stages.push_back(st);
  }
  return m;
}

SparseModel FillSparse(const SparseShape& s, uint32_t seed) {
  std::mt19937 rng(seed);
  int total = 0;
  for (int n : s.stages) total += n;
  std::vector<int> kinds;
  // A classifier of kind k counts for k words, and 2 is the norm. For 1353 classifiers and 2381
  // words, extra is 2381 - 2706 = -325, so 325 of kind 1 and 1028 of kind 2 give 2381 again. A
  // surplus goes to kind 4, two words at a time, with one kind 3 if it is odd.
  int extra = s.point_words - 2 * total;
  if (extra < 0) {
    kinds.insert(kinds.end(), -extra, 1);
  } else {
    kinds.insert(kinds.end(), extra / 2, 4);
    kinds.insert(kinds.end(), extra % 2, 3);
  }
  while ((int)kinds.size() < total) kinds.push_back(2);
  std::shuffle(kinds.begin(), kinds.end(), rng);
  SparseModel m;
  m.tag = s.tag;
  auto per_stage = CutIntoStages(kinds, s.stages);
  for (size_t i = 0; i < per_stage.size(); i++) {
    SparseStage st;
    st.threshold = i == 0 ? s.first_threshold : Uniform(rng, -90000, -30000);
    for (int k : per_stage[i]) {
      SparseClassifier c;
      c.kind = k;
      for (int p = 0; p < 2 * k; p++) {
        // The level is drawn before the position because it bounds it: at level 3 the square is 8
        // wide and may start at 0..12.
        int L = Uniform(rng, 0, 3);
        c.points.push_back({U8(Uniform(rng, 0, 20 - (1 << L))), U8(Uniform(rng, 0, 20 - (1 << L))),
                            U8(L)});
      }
      c.bias = Uniform(rng, 234419, 51275768);
      c.gain = Uniform(rng, 21635, 3110505);
      c.table = RandomTable(rng);
      st.classifiers.push_back(c);
    }
    m.stages.push_back(st);
  }
  return m;
}

}  // namespace vfdmodel
