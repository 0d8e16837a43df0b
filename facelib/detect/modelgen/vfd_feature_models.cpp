#include "vfd_feature_models.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace vfdmodel {
namespace {

// Fixed point with the value rounded half to even.
int64_t Q(double v, int bits) { return (int64_t)std::nearbyint(std::ldexp(v, bits)); }

template <typename T>
void Put(std::vector<uint8_t>& b, T v) {
  for (size_t i = 0; i < sizeof(T); i++) b.push_back((uint8_t)((uint64_t)v >> (8 * i)));
}

struct Stump {
  double threshold, left, right;
  std::vector<XmlRect> rects;
};

struct Stage {
  double threshold;
  std::vector<Stump> stumps;
};

std::vector<Stage> StagesOf(const XmlCascade& x, size_t n) {
  std::vector<Stage> out;
  for (size_t i = 0; i < x.stages.size() && i < n; i++) {
    Stage s{x.stages[i].threshold, {}};
    for (const XmlStump& st : x.stages[i].stumps)
      s.stumps.push_back({st.threshold, st.left, st.right, st.rects});
    out.push_back(std::move(s));
  }
  return out;
}

// Stump records: leaves Q40, node threshold Q31, rectangle 0's weight byte 255,
// the others their integer weights.
std::vector<uint8_t> StumpCascade(int width, int height, const std::vector<Stage>& stages) {
  size_t n = 0;
  for (const Stage& s : stages) n += s.stumps.size();
  std::vector<uint8_t> b;
  Put<uint32_t>(b, (uint32_t)(160 + 24 * stages.size() + 144 * n));
  Put<uint8_t>(b, (uint8_t)stages.size());
  Put<uint8_t>(b, (uint8_t)width);
  Put<uint8_t>(b, (uint8_t)height);
  for (const Stage& s : stages) {
    Put<uint32_t>(b, (uint32_t)s.stumps.size());
    Put<int64_t>(b, Q(s.threshold, 40));
    for (const Stump& st : s.stumps) {
      Put<int64_t>(b, Q(st.left, 40));
      Put<int64_t>(b, Q(st.right, 40));
      Put<uint8_t>(b, 0);
      Put<uint8_t>(b, 255);
      Put<int32_t>(b, (int32_t)Q(st.threshold, 31));
      Put<uint8_t>(b, 0);
      Put<uint8_t>(b, (uint8_t)st.rects.size());
      for (size_t i = 0; i < st.rects.size(); i++) {
        const XmlRect& r = st.rects[i];
        Put<uint8_t>(b, i == 0 ? 255 : (uint8_t)(int)r.weight);
        for (int v : {r.x, r.y, r.w, r.h}) Put<uint8_t>(b, (uint8_t)v);
      }
    }
  }
  return b;
}

using WeightMap = std::vector<double>;

WeightMap Weights(const std::vector<XmlRect>& rects, int w, int h) {
  WeightMap m((size_t)w * h, 0.0);
  for (const XmlRect& r : rects)
    for (int y = r.y; y < r.y + r.h; y++)
      for (int x = r.x; x < r.x + r.w; x++) m[(size_t)y * w + x] += r.weight;
  return m;
}

struct LutKind {
  int kind, sign;
  std::vector<std::array<uint8_t, 4>> desc;
};

// The table kind whose feature equals the stump's up to its sign: edges (0, 1),
// lines of weight 3 (2, 3), checkerboard (4).
bool KindOf(const std::vector<XmlRect>& rects, int w, int h, LutKind* out) {
  const WeightMap target = Weights(rects, w, h);
  const XmlRect& a = rects[0];
  const int x = a.x, y = a.y, rw = a.w, rh = a.h;
  auto D = [](int p, int q, int r, int s) {
    return std::array<uint8_t, 4>{(uint8_t)p, (uint8_t)q, (uint8_t)r, (uint8_t)s};
  };
  struct Cand {
    int kind;
    std::vector<std::array<uint8_t, 4>> desc;
    std::vector<XmlRect> rects;
  };
  std::vector<Cand> cands;
  if (rw % 2 == 0)
    cands.push_back({0, {D(x, y, rw, rh), D(x + rw / 2, y, rw / 2, rh)},
                     {{x, y, rw / 2, rh, 1.0}, {x + rw / 2, y, rw / 2, rh, -1.0}}});
  if (rh % 2 == 0)
    cands.push_back({1, {D(x, y, rw, rh), D(x, y + rh / 2, rw, rh / 2)},
                     {{x, y, rw, rh / 2, 1.0}, {x, y + rh / 2, rw, rh / 2, -1.0}}});
  if (rw % 3 == 0)
    cands.push_back({2, {D(x, y, rw, rh), D(x + rw / 3, y, rw / 3, rh)},
                     {{x, y, rw, rh, -1.0}, {x + rw / 3, y, rw / 3, rh, 3.0}}});
  if (rh % 3 == 0)
    cands.push_back({3, {D(x, y, rw, rh), D(x, y + rh / 3, rw, rh / 3)},
                     {{x, y, rw, rh, -1.0}, {x, y + rh / 3, rw, rh / 3, 3.0}}});
  if (rw % 2 == 0 && rh % 2 == 0) {
    const int hw = rw / 2, hh = rh / 2;
    cands.push_back({4, {D(x, y, rw, rh), D(x + hw, y, hw, hh), D(x, y + hh, hw, hh)},
                     {{x, y, hw, hh, 1.0}, {x + hw, y + hh, hw, hh, 1.0},
                      {x + hw, y, hw, hh, -1.0}, {x, y + hh, hw, hh, -1.0}}});
  }
  for (const Cand& c : cands) {
    const WeightMap m = Weights(c.rects, w, h);
    for (int sign : {1, -1}) {
      bool same = true;
      for (size_t i = 0; i < m.size() && same; i++) same = target[i] == sign * m[i];
      if (same) {
        *out = {c.kind, sign, c.desc};
        return true;
      }
    }
  }
  return false;
}

std::string CArray(const char* name, const std::vector<uint8_t>& data) {
  std::string s = std::string("const uint8_t ") + name + "[] = {\n";
  char hex[8];
  for (size_t i = 0; i < data.size(); i += 16) {
    s += "    ";
    for (size_t j = i; j < i + 16 && j < data.size(); j++) {
      std::snprintf(hex, sizeof hex, "0x%02x", data[j]);
      s += (j > i ? ", " : "") + std::string(hex);
    }
    s += ",\n";
  }
  s += "};\n";
  s += std::string("const uint32_t ") + name + "Size = sizeof(" + name + ");";
  return s;
}

std::string Header(const char* what, const char* include) {
  return std::string("// Generated by vfd_modelgen --features; do not edit.\n// ") + what +
         "\n// The trained values come from OpenCV's Haar cascades (Intel License Agreement, see\n"
         "// facelib/features/NOTICES.md).\n#include <stdint.h>\n\n" +
         include + "\n\nextern \"C\" {\n\n";
}

bool WriteFile(const std::string& path, const std::string& text, std::string* error) {
  FILE* f = std::fopen(path.c_str(), "w");
  bool ok = f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
  if (f) ok &= std::fclose(f) == 0;
  if (!ok) {
    std::remove(path.c_str());
    if (error) *error = "cannot write " + path;
  }
  return ok;
}

}  // namespace

std::vector<uint8_t> EncodeStumpCascade(const XmlCascade& x, size_t stages) {
  return StumpCascade(x.width, x.height, StagesOf(x, stages));
}

std::vector<uint8_t> PlaceholderStumpCascade(int width, int height, const std::vector<int>& sizes,
                                             int two_rect_total) {
  int left3 = -two_rect_total;
  for (int s : sizes) left3 += s;
  const std::vector<XmlRect> two = {{0, 0, 18, 12, -1.0}, {0, 6, 18, 6, 2.0}};
  const std::vector<XmlRect> three = {{0, 0, 18, 12, -1.0}, {9, 0, 9, 6, 2.0}, {0, 6, 9, 6, 2.0}};
  std::vector<Stage> stages;
  for (int size : sizes) {
    Stage st{-1.0, {}};
    for (int i = 0; i < size; i++) {
      if (left3 > 0 && i == 0) {
        st.stumps.push_back({0.0, -1.0, -1.0, three});
        left3--;
      } else {
        st.stumps.push_back({0.0, -1.0, -1.0, two});
      }
    }
    stages.push_back(std::move(st));
  }
  // The remaining three-rectangle stumps go to the later stages.
  for (int si = (int)stages.size() - 1; left3 > 0 && si >= 0; si--)
    for (size_t i = 1; i < stages[si].stumps.size() && left3 > 0; i++)
      if (stages[si].stumps[i].rects.size() == 2) {
        stages[si].stumps[i] = {0.0, -1.0, -1.0, three};
        left3--;
      }
  return StumpCascade(width, height, stages);
}

bool EncodeLutCascade(const XmlCascade& x, size_t n, std::vector<uint8_t>* out, std::string* error) {
  // Bin scale 2^21 with the step at bin 24: the bin reaches 24 exactly when
  // f * inv >= round(t * 2^28). Tables Q24.
  constexpr int kValueShift = 24, kStepBin = 24;
  constexpr int32_t kBinScale = 1 << 21, kTBias = 8192 - kStepBin * (1 << 14);
  std::vector<uint8_t> body;
  const std::vector<Stage> stages = StagesOf(x, n);
  for (const Stage& s : stages) {
    std::vector<std::vector<uint8_t>> by_kind(11);
    std::array<int32_t, 11> counts{};
    for (const Stump& st : s.stumps) {
      LutKind k;
      if (!KindOf(st.rects, x.width, x.height, &k)) {
        if (error) *error = "a stump fits no lookup-table kind";
        return false;
      }
      // The stump takes `left` when sign * v < t: v < t (sign 1) or v > -t.
      const double t = k.sign > 0 ? st.threshold : -st.threshold;
      const double low = k.sign > 0 ? st.left : st.right, high = k.sign > 0 ? st.right : st.left;
      counts[k.kind]++;
      std::vector<uint8_t>& rec = by_kind[k.kind];
      for (const auto& d : k.desc)
        for (uint8_t v : d) rec.push_back(v);
      for (int i = 0; i < 48; i++) Put<int32_t>(rec, (int32_t)Q(i < kStepBin ? low : high, kValueShift));
      Put<int32_t>(rec, (int32_t)(Q(t, 28) - kTBias));
      Put<int32_t>(rec, kBinScale);
    }
    Put<int32_t>(body, (int32_t)s.stumps.size());
    for (int32_t c : counts) Put<int32_t>(body, c);
    Put<int32_t>(body, (int32_t)Q(s.threshold, kValueShift));
    for (const auto& recs : by_kind) body.insert(body.end(), recs.begin(), recs.end());
  }
  std::vector<uint8_t> b;
  Put<int32_t>(b, (int32_t)(16 + body.size()));
  Put<int32_t>(b, (int32_t)stages.size());
  Put<int32_t>(b, x.width);
  Put<int32_t>(b, x.height);
  b.insert(b.end(), body.begin(), body.end());
  *out = std::move(b);
  return true;
}

bool WriteFeatureModels(const std::string& dir, const std::string& out_dir, std::string* error) {
  XmlCascade face, eye;
  if (!ReadHaarXml(dir + "/haarcascade_frontalface_alt.xml", &face, error) ||
      !ReadHaarXml(dir + "/haarcascade_eye.xml", &eye, error))
    return false;
  std::vector<uint8_t> eye_b;
  if (!EncodeLutCascade(eye, 8, &eye_b, error)) return false;
  const std::string models =
      Header("Face: first 12 stages of haarcascade_frontalface_alt.xml.", "#include \"vmfb_haar.h\"") +
      CArray("vfFaceModel", EncodeStumpCascade(face, 12)) + "\n\n}  // extern \"C\"\n";
  const std::string eyes =
      Header("Open eye: first 8 stages of haarcascade_eye.xml as lookup-table stumps (tables Q24,\n"
             "// step at bin 24, bin scale 2^21).",
             "#include \"ecl_lut_haar.h\"") +
      CArray("cascade_open_eye_twistkit", eye_b) + "\n\n}  // extern \"C\"\n";
  return WriteFile(out_dir + "/vmfb_haar_models.cpp", models, error) &&
         WriteFile(out_dir + "/ecl_eye_model.cpp", eyes, error);
}

}  // namespace vfdmodel
