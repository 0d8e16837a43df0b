// Test helpers of the still-image detector: small cascades written with the
// model writer that accept a painted 20 x 20 face pattern (dark eyes and mouth,
// bright cheeks), and pictures in every accepted pixel format.
#ifndef FACELIB_DETECT_VFD_TEST_SUPPORT_H
#define FACELIB_DETECT_VFD_TEST_SUPPORT_H

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "vfd_api.h"
#include "vfd_model_writer.h"
#include "vfd_models.h"

namespace vfdtest {

using namespace vfdmodel;

// Face pattern value at window pixel (x, y); `eye` and `mouth` set the dark parts.
inline int Pattern(int x, int y, int eye = 40, int mouth = 60) {
  if (y >= 6 && y <= 9 && ((x >= 3 && x <= 7) || (x >= 12 && x <= 16))) return eye;
  if (y >= 11 && y <= 13 && ((x >= 3 && x <= 7) || (x >= 12 && x <= 16))) return 220;
  if (y >= 14 && y <= 16 && x >= 6 && x <= 13) return mouth;
  return 170;
}

// Table that gives `pass` (growing with the bin) from bin `from` up, else -20000;
// `below` turns it round (passes up to bin `from`).
inline BinTable PassTable(int from, bool below = false) {
  BinTable t{};
  for (int b = 0; b < 48; b++) {
    bool pass = below ? b <= from : b >= from;
    t[b] = (int16_t)(pass ? 8000 + (below ? from - b : b - from) * 1000 : -20000);
  }
  return t;
}

// Point classifier: value of p minus value of q (2 x 2 box averages).
inline SparseClassifier Diff(int px, int py, int qx, int qy) {
  SparseClassifier c;
  c.kind = 1;
  c.points = {{(uint8_t)px, (uint8_t)py, 1}, {(uint8_t)qx, (uint8_t)qy, 1}};
  c.bias = 24 * 8 * 16384;  // bin 24 at value 0, 8 bins per unit of 2^28 / (324 sd)
  c.gain = 262144;
  c.table = PassTable(30);
  return c;
}

inline SparseModel FaceSparse(int32_t tag = 121928) {
  const SparseClassifier cheekL = Diff(4, 11, 4, 7), cheekR = Diff(13, 11, 13, 7),
                         midL = Diff(9, 7, 4, 7), midR = Diff(9, 7, 13, 7),
                         chin = Diff(9, 18, 9, 15), brow = Diff(9, 2, 9, 15),
                         cheekM = Diff(4, 11, 7, 15), foreL = Diff(4, 2, 4, 7);
  SparseModel m;
  m.tag = tag;
  m.stages = {{10000, {cheekL, cheekR}}, {10000, {midL, midR}}, {10000, {chin, brow}},
              {10000, {cheekM, foreL}},  {10000, {cheekL, chin}}, {10000, {cheekR, brow}}};
  return m;
}

inline DenseFeature Rects(int kind, Rect a, Rect b, Rect c, bool below) {
  DenseFeature f{};
  f.kind = kind;
  f.a = a;
  f.b = b;
  f.c = c;
  f.t = 8192 - 3072 * 16384;  // the loader's bias 8192 - t puts bin 24 at value 0
  f.k = 16384;
  f.table = below ? PassTable(18, true) : PassTable(30);
  return f;
}

inline DenseModel FaceDense(int32_t tag = 416312) {
  DenseFeature brow = Rects(2, {3, 2, 5, 8}, {3, 2, 5, 4}, {}, false);
  DenseFeature mid = Rects(1, {8, 6, 8, 4}, {8, 6, 4, 4}, {}, false);
  DenseFeature eyeL = Rects(1, {4, 6, 8, 4}, {4, 6, 4, 4}, {}, true);
  DenseFeature check = Rects(5, {3, 6, 10, 8}, {3, 6, 5, 4}, {8, 10, 5, 4}, true);
  DenseModel m;
  m.tag = tag;
  m.stages = {{10000, {brow, mid}}, {10000, {eyeL, check}}};
  return m;
}

// A model of the same shape whose first stage never passes.
template <typename M>
M Rejecting(M m) {
  m.stages[0].threshold = 1000000;
  return m;
}

// Encoded model set: the frontal models accept the pattern, the turned and
// rolled ones reject everything.
struct ModelSet {
  std::vector<std::vector<uint8_t>> dense, sparse;
  VfdModelSet set{};
  ModelSet() {
    DenseModel d = FaceDense(), dr = Rejecting(FaceDense(504260));
    SparseModel s = FaceSparse(), sr = Rejecting(FaceSparse(132548));
    dense = {EncodeDense(d), EncodeDense(dr), EncodeDense(MirrorDense(dr), true), EncodeDense(dr),
             EncodeDense(MirrorDense(dr), true)};
    sparse = {EncodeSparse(s), EncodeSparse(sr), EncodeSparse(MirrorSparse(sr), true),
              EncodeSparse(sr), EncodeSparse(MirrorSparse(sr), true)};
    for (int k = 0; k < 5; k++) {
      set.dense[k] = dense[k].data();
      set.sparse[k] = sparse[k].data();
    }
  }
};

// Full-resolution Y, Cb, Cr picture.
struct Picture {
  int w, h;
  std::vector<uint8_t> Y, Cb, Cr;
  Picture(int w_, int h_, int y = 128, int cb = 128, int cr = 128)
      : w(w_), h(h_), Y((size_t)w * h, (uint8_t)y), Cb((size_t)w * h, (uint8_t)cb),
        Cr((size_t)w * h, (uint8_t)cr) {}
  // Paints the face pattern as a square of `side` pixels at (x0, y0) in skin chroma.
  void Face(int x0, int y0, int side, int eye = 40, int mouth = 60, int cb = 110, int cr = 150) {
    for (int y = 0; y < side; y++)
      for (int x = 0; x < side; x++) {
        int X = x0 + x, Y0 = y0 + y;
        if (X < 0 || Y0 < 0 || X >= w || Y0 >= h) continue;
        size_t i = (size_t)Y0 * w + X;
        Y[i] = (uint8_t)Pattern(x * 20 / side, y * 20 / side, eye, mouth);
        Cb[i] = (uint8_t)cb;
        Cr[i] = (uint8_t)cr;
      }
  }
  void Noise(uint32_t seed) {
    std::mt19937 rng(seed);
    for (uint8_t& v : Y) v = (uint8_t)rng();
  }
  // Exact quarter turns: 1 counter-clockwise, 2 half turn, 3 clockwise.
  Picture Turned(int quarters) const {
    Picture p(quarters % 2 ? h : w, quarters % 2 ? w : h);
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        int X = x, Yq = y;
        if (quarters == 1) X = y, Yq = w - 1 - x;
        if (quarters == 2) X = w - 1 - x, Yq = h - 1 - y;
        if (quarters == 3) X = h - 1 - y, Yq = x;
        size_t s = (size_t)y * w + x, d = (size_t)Yq * p.w + X;
        p.Y[d] = Y[s];
        p.Cb[d] = Cb[s];
        p.Cr[d] = Cr[s];
      }
    return p;
  }
};

// A picture in one of the detector's pixel formats, with its descriptor.
struct Frame {
  std::vector<uint8_t> p0, p1, p2;
  VSVL_OFFSCREEN d{};
  Frame(const Picture& pic, uint32_t format) {
    const int w = pic.w, h = pic.h;
    d.u32PixelFormat = format;
    d.i32Width = w;
    d.i32Height = h;
    auto avg = [&](const std::vector<uint8_t>& c, int x, int y, int sy) {
      int s = c[(size_t)y * w + x] + c[(size_t)y * w + x + 1];
      if (sy == 2) s += c[(size_t)(y + 1) * w + x] + c[(size_t)(y + 1) * w + x + 1];
      return (uint8_t)((s + sy) / (2 * sy));
    };
    switch (format) {
      case 0x601:
      case 0x603:
      case 0x801:
      case 0x802:
      case 0x803: {
        p0 = pic.Y;
        d.pi32Pitch[0] = w;
        const int sy = format == 0x603 || format == 0x803 ? 1 : 2;
        const int ch = h / sy, cw = w / 2;
        const bool planar = format == 0x601 || format == 0x603;
        if (planar) {
          p1.resize((size_t)cw * ch);
          p2.resize((size_t)cw * ch);
        } else {
          p1.resize((size_t)w * ch);
        }
        for (int y = 0; y < ch; y++)
          for (int x = 0; x < cw; x++) {
            uint8_t cb = avg(pic.Cb, 2 * x, sy * y, sy), cr = avg(pic.Cr, 2 * x, sy * y, sy);
            if (planar) {
              p1[(size_t)y * cw + x] = cb;
              p2[(size_t)y * cw + x] = cr;
            } else {
              p1[(size_t)y * w + 2 * x] = format == 0x802 ? cr : cb;
              p1[(size_t)y * w + 2 * x + 1] = format == 0x802 ? cb : cr;
            }
          }
        d.pi32Pitch[1] = planar ? cw : w;
        d.pi32Pitch[2] = cw;
        break;
      }
      case 0x501:
        p0.resize((size_t)2 * w * h);
        for (int y = 0; y < h; y++)
          for (int x = 0; x < w; x += 2) {
            uint8_t* g = &p0[(size_t)y * 2 * w + 2 * x];
            g[0] = pic.Y[(size_t)y * w + x];
            g[1] = avg(pic.Cb, x, y, 1);
            g[2] = pic.Y[(size_t)y * w + x + 1];
            g[3] = avg(pic.Cr, x, y, 1);
          }
        d.pi32Pitch[0] = 2 * w;
        break;
      default: {  // 0x201: B, G, R
        p0.resize((size_t)3 * w * h);
        auto c8 = [](double v) { return (uint8_t)std::min(255.0, std::max(0.0, v + 0.5)); };
        for (size_t i = 0; i < (size_t)w * h; i++) {
          double Y = pic.Y[i], cb = pic.Cb[i] - 128.0, cr = pic.Cr[i] - 128.0;
          p0[3 * i + 0] = c8(Y + 1.772 * cb);
          p0[3 * i + 1] = c8(Y - 0.344136 * cb - 0.714136 * cr);
          p0[3 * i + 2] = c8(Y + 1.402 * cr);
        }
        d.pi32Pitch[0] = 3 * w;
        break;
      }
    }
    d.ppu8Plane[0] = p0.data();
    d.ppu8Plane[1] = p1.empty() ? nullptr : p1.data();
    d.ppu8Plane[2] = p2.empty() ? nullptr : p2.data();
  }
};

}  // namespace vfdtest

#endif
