// Encoders of the stored dense and sparse cascade formats (little-endian).
#include "vfd_model_writer.h"

#include <algorithm>

namespace vfdmodel {
namespace {

// Shifting the unsigned value makes the byte order independent of the host: -2 is written FE FF FF
// FF.
void Put32(std::vector<uint8_t>& out, int32_t v) {
  uint32_t u = (uint32_t)v;
  for (int i = 0; i < 4; i++) out.push_back((uint8_t)(u >> (8 * i)));
}

void PutTable(std::vector<uint8_t>& out, const BinTable& t) {
  for (int16_t v : t) {
    out.push_back((uint8_t)((uint16_t)v & 0xFF));
    out.push_back((uint8_t)((uint16_t)v >> 8));
  }
}

void PutRect(std::vector<uint8_t>& out, const Rect& r) {
  out.push_back(r.x);
  out.push_back(r.y);
  out.push_back(r.w);
  out.push_back(r.h);
}

// Stable grouping: kinds 3, 1, 3, 2 come out as 1, 2, 3, 3 with the two 3s in their old order. A
// base and its mirror therefore list their features in the same sequence. Elements whose kind lies
// outside 1..kinds are dropped.
template <typename T, typename F>
std::vector<T> ByKind(const std::vector<T>& v, F kind_of, int kinds) {
  std::vector<T> out;
  for (int k = 1; k <= kinds; k++)
    for (const T& e : v)
      if (kind_of(e) == k) out.push_back(e);
  return out;
}

// The rectangle must lie inside the window, or the new x wraps in its 8 bits.
Rect Reflect(const Rect& r, int32_t W) { return {(uint8_t)(W - r.x - r.w), r.y, r.w, r.h}; }

}  // namespace

std::vector<uint8_t> EncodeDense(const DenseModel& m, bool as_mirror) {
  std::vector<uint8_t> out;
  Put32(out, m.tag);
  Put32(out, (int32_t)m.stages.size());
  Put32(out, m.width);
  Put32(out, m.height);
  for (const DenseStage& s : m.stages) {
    auto f = ByKind(s.features, [](const DenseFeature& d) { return d.kind; }, 11);
    Put32(out, (int32_t)f.size());
    for (int k = 1; k <= 11; k++)
      Put32(out, (int32_t)std::count_if(f.begin(), f.end(),
                                        [k](const DenseFeature& d) { return d.kind == k; }));
    Put32(out, s.threshold);
    for (const DenseFeature& d : f) {
      PutRect(out, d.a);
      PutRect(out, d.b);
      if (d.kind == 5) PutRect(out, d.c);
      Put32(out, d.t);
      Put32(out, d.k);
    }
    // Tables of kinds 1 and 5 come first and are stored for a mirror too, because MirrorDense
    // reverses them. The other kinds keep their tables, so a mirror leaves those out.
    for (int k : {1, 5})
      for (const DenseFeature& d : f)
        if (d.kind == k) PutTable(out, d.table);
    if (!as_mirror)
      for (const DenseFeature& d : f)
        if (d.kind != 1 && d.kind != 5) PutTable(out, d.table);
  }
  return out;
}

std::vector<uint8_t> EncodeSparse(const SparseModel& m, bool as_mirror) {
  std::vector<uint8_t> out;
  Put32(out, m.tag);
  Put32(out, (int32_t)m.stages.size());
  Put32(out, m.width);
  Put32(out, m.height);
  for (const SparseStage& s : m.stages) {
    auto c = ByKind(s.classifiers, [](const SparseClassifier& d) { return d.kind; }, 4);
    Put32(out, (int32_t)c.size());
    Put32(out, s.threshold);
    for (int k = 1; k <= 4; k++)
      Put32(out, (int32_t)std::count_if(c.begin(), c.end(),
                                        [k](const SparseClassifier& d) { return d.kind == k; }));
    for (const SparseClassifier& d : c)
      for (size_t i = 0; i + 1 < d.points.size() + 1; i += 2) {
        // Two points share a word, 16 bits each: x in bits 0-4, y in bits 5-9, level from bit 10.
        // For x 3, y 4, level 1 that is 3 + 128 + 1024 = 1155. Coordinates must stay within 0..31.
        auto code = [](const SparsePoint& p) {
          return (uint32_t)(p.x & 31) | (uint32_t)(p.y & 31) << 5 | (uint32_t)p.level << 10;
        };
        uint32_t lo = code(d.points[i]);
        uint32_t hi = i + 1 < d.points.size() ? code(d.points[i + 1]) : 0;
        Put32(out, (int32_t)(lo | hi << 16));
      }
    // MirrorSparse moves only the points, so bias, gain and table would repeat the base's.
    if (!as_mirror) {
      for (const SparseClassifier& d : c) {
        Put32(out, d.bias);
        Put32(out, d.gain);
      }
      for (const SparseClassifier& d : c) PutTable(out, d.table);
    }
  }
  return out;
}

DenseModel MirrorDense(const DenseModel& base) {
  DenseModel m = base;
  const int32_t W = base.width;
  for (DenseStage& s : m.stages)
    for (DenseFeature& d : s.features) {
      Rect a = Reflect(d.a, W);
      if (d.kind == 1 || d.kind == 5) {
        // Upright part order again: the value changes sign, so the tables run
        // backwards and the bias is reflected about the middle bin boundary:
        // the mirror's bin reaches 24 exactly when the base's stays below it.
        d.b = {a.x, d.b.y, d.b.w, d.b.h};
        // With W = 20 and an a of x 2, w 12, the mirrored a starts at 20 - 2 - 12 = 6; b starts
        // there too and, with b.w = 4, c starts at 10.
        if (d.kind == 5) d.c = {(uint8_t)(a.x + d.b.w), d.c.y, d.c.w, d.c.h};
        std::reverse(d.table.begin(), d.table.end());
        if (d.k > 0) {
          // t0 is 47 * 2^20 / k rounded up. For k = 2^20 and t = 0 it is 47, and the new t is
          // 16385 - 2 * 47 * 16384 = -1523711. A small k makes the product exceed 32 bits, hence
          // the 64-bit arithmetic and the wrap through uint32_t. The guard on k also prevents a
          // division by zero.
          const int64_t t0 = ((int64_t)47 * (1 << 20) + d.k - 1) / d.k;
          d.t = (int32_t)(uint32_t)(16385 - (int64_t)d.t - 2 * t0 * 16384);
        }
      } else {
        d.b = Reflect(d.b, W);
        if (d.kind == 5) d.c = Reflect(d.c, W);
      }
      d.a = a;
    }
  return m;
}

// A point covers 2^level columns: in a window 20 wide, x 3 at level 1 moves to 20 - 3 - 2 = 15.
// Kinds and the order of points stay, so the added and subtracted groups keep their roles.
SparseModel MirrorSparse(const SparseModel& base) {
  SparseModel m = base;
  for (SparseStage& s : m.stages)
    for (SparseClassifier& c : s.classifiers)
      for (SparsePoint& p : c.points) p.x = (uint8_t)(base.width - p.x - (1 << p.level));
  return m;
}

}  // namespace vfdmodel
