/*
 * Render paints a face back to front on a Canvas of floating-point colours, then applies lighting
 * and noise to the finished picture, and Encode turns the result into bytes of the requested pixel
 * format. The drawing helpers share nothing but the canvas passed to them and clip to its edges,
 * so a shape may lie partly outside the frame. FrontalShape and Rotated make shapes to draw; To10
 * and To5 reduce the same points without looking at pixels.
 */
#include "synth_face_renderer.h"

#include <math.h>

#include <algorithm>

namespace synthface {
namespace {

// Blue comes first, so Colour{140, 170, 215} has red 215. Lighting and noise may push values
// outside 0..255; they are bounded only in Encode.
struct Colour {
  float b, g, r;
};

// Rows follow each other without padding. at() checks no bounds, so callers clip x and y first.
struct Canvas {
  int32_t w, h;
  std::vector<Colour> px;
  Colour& at(int32_t x, int32_t y) { return px[size_t(y) * w + x]; }
};

using Polygon = std::vector<std::array<float, 2>>;

// Even-odd rule: each edge crossed to the right of the point flips the answer. An empty polygon
// contains nothing.
bool Inside(const Polygon& poly, float x, float y) {
  bool in = false;
  for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    const float xi = poly[i][0], yi = poly[i][1], xj = poly[j][0], yj = poly[j][1];
    // Comparing both ends with the same strict test counts a shared vertex once and skips level
    // edges, so the division never sees yj equal to yi.
    if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
  }
  return in;
}

void Fill(Canvas& c, const Polygon& poly, Colour col, float alpha = 1.0f) {
  // The box starts inside out, so an empty polygon leaves both loops without a pass.
  float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
  for (const auto& p : poly) {
    x0 = std::min(x0, p[0]), x1 = std::max(x1, p[0]);
    y0 = std::min(y0, p[1]), y1 = std::max(y1, p[1]);
  }
  for (int32_t y = std::max(0, int32_t(y0)); y <= std::min(c.h - 1, int32_t(y1) + 1); ++y) {
    for (int32_t x = std::max(0, int32_t(x0)); x <= std::min(c.w - 1, int32_t(x1) + 1); ++x) {
      if (!Inside(poly, float(x), float(y))) continue;
      Colour& d = c.at(x, y);
      d.b += alpha * (col.b - d.b), d.g += alpha * (col.g - d.g), d.r += alpha * (col.r - d.r);
    }
  }
}

// Paints an axis-aligned ellipse. The radii are divisors and must not be zero; clip, when given,
// also limits the paint to that polygon.
void Disc(Canvas& c, float cx, float cy, float rx, float ry, Colour col, const Polygon* clip = nullptr) {
  for (int32_t y = std::max(0, int32_t(cy - ry)); y <= std::min(c.h - 1, int32_t(cy + ry) + 1); ++y) {
    for (int32_t x = std::max(0, int32_t(cx - rx)); x <= std::min(c.w - 1, int32_t(cx + rx) + 1); ++x) {
      const float u = (float(x) - cx) / rx, v = (float(y) - cy) / ry;
      if (u * u + v * v > 1.0f || (clip && !Inside(*clip, float(x), float(y)))) continue;
      c.at(x, y) = col;
    }
  }
}

// A thick polyline through the given points.
void Line(Canvas& c, const Polygon& pts, float width, Colour col) {
  for (size_t i = 0; i + 1 < pts.size(); ++i) {
    const float dx = pts[i + 1][0] - pts[i][0], dy = pts[i + 1][1] - pts[i][1];
    // Stamps discs about half a pixel apart along the longer axis: dx 10 and dy 4 give 21 steps.
    // The added 1 keeps the divisor above zero when two points coincide.
    const int steps = int(std::max(fabsf(dx), fabsf(dy))) * 2 + 1;
    for (int s = 0; s <= steps; ++s) {
      const float t = float(s) / float(steps);
      Disc(c, pts[i][0] + t * dx, pts[i][1] + t * dy, width / 2, width / 2, col);
    }
  }
}

// The order of idx is the drawing order, since neighbouring entries become edges.
Polygon Points(const Shape39& s, std::initializer_list<int> idx) {
  Polygon p;
  for (int i : idx) p.push_back({s[2 * i], s[2 * i + 1]});
  return p;
}

// Rounds halves up before bounding: 127.5 gives 128, -3 gives 0 and 300 gives 255.
uint8_t Clamp(float v) { return uint8_t(std::min(255.0f, std::max(0.0f, floorf(v + 0.5f)))); }

// Deterministic per-pixel noise in [-1, 1].
float Noise(uint32_t seed, int32_t x, int32_t y) {
  // A hash of seed and position with no running state, so a pixel's noise does not depend on the
  // order of drawing. The unsigned products wrap by design.
  uint32_t h = seed * 0x9E3779B1u ^ uint32_t(x) * 0x85EBCA77u ^ uint32_t(y) * 0xC2B2AE3Du;
  h ^= h >> 15, h *= 0x2C1B3C6Du, h ^= h >> 12, h *= 0x297A2D39u, h ^= h >> 15;
  // The low 16 bits map 0 to -1 and 65535 to 1.
  return float(h & 0xFFFF) / 32767.5f - 1.0f;
}

void Encode(Frame& f, const Canvas& c) {
  const int32_t w = c.w, h = c.h;
  // The weights add up to 1024, so a grey keeps its level: 128 in all channels gives Y, U and V of
  // 128.
  auto yOf = [](const Colour& p) { return (306.0f * p.r + 601.0f * p.g + 117.0f * p.b) / 1024.0f; };
  auto uOf = [&](const Colour& p) { return 0.5643f * (p.b - yOf(p)) + 128.0f; };
  auto vOf = [&](const Colour& p) { return 0.7133f * (p.r - yOf(p)) + 128.0f; };
  VSVL_OFFSCREEN& o = f.offscreen;
  o.u32PixelFormat = f.format;
  o.i32Width = w;
  o.i32Height = h;
  if (f.format == kBgr) {
    f.bytes.resize(size_t(w) * h * 3);
    for (int32_t i = 0; i < w * h; ++i) {
      f.bytes[3 * i] = Clamp(c.px[i].b), f.bytes[3 * i + 1] = Clamp(c.px[i].g), f.bytes[3 * i + 2] = Clamp(c.px[i].r);
    }
    o.pi32Pitch[0] = 3 * w;
  } else if (f.format == kYuyv) {
    f.bytes.resize(size_t(w) * h * 2);
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        const Colour& p = c.px[size_t(y) * w + x];
        f.bytes[size_t(y) * 2 * w + 2 * x] = Clamp(yOf(p));
        // Even columns carry U and odd ones V, each from its own pixel without averaging over the
        // pair.
        f.bytes[size_t(y) * 2 * w + 2 * x + 1] = Clamp(x % 2 == 0 ? uOf(p) : vOf(p));
      }
    }
    o.pi32Pitch[0] = 2 * w;
  } else {
    const bool chroma = f.format == kNv12 || f.format == kNv21;
    // Rounded up so that odd sizes keep their last row and column: 5 by 3 gives 15 luma bytes and
    // 3 by 2 chroma pairs, 27 bytes in all.
    const int32_t ch = (h + 1) / 2, cw = (w + 1) / 2;
    f.bytes.assign(size_t(w) * h + (chroma ? size_t(2) * cw * ch : 0), 128);
    for (int32_t i = 0; i < w * h; ++i) f.bytes[i] = Clamp(yOf(c.px[i]));
    o.pi32Pitch[0] = w;
    if (chroma) {
      uint8_t* uv = f.bytes.data() + size_t(w) * h;
      for (int32_t y = 0; y < ch; ++y) {
        for (int32_t x = 0; x < cw; ++x) {
          const Colour& p = c.px[size_t(std::min(2 * y, h - 1)) * w + std::min(2 * x, w - 1)];
          const uint8_t u = Clamp(uOf(p)), v = Clamp(vOf(p));
          uv[size_t(y) * 2 * cw + 2 * x] = f.format == kNv12 ? u : v;
          uv[size_t(y) * 2 * cw + 2 * x + 1] = f.format == kNv12 ? v : u;
        }
      }
      o.ppu8Plane[1] = uv;
      o.pi32Pitch[1] = 2 * cw;
    }
  }
  // Plane pointers are set after the buffer has its final size, because resizing may move it.
  o.ppu8Plane[0] = f.bytes.data();
}

// Frontal face in a unit square (x right, y down), contour spanning x 0.2 .. 0.8.
const float kUnitFace[78] = {
    0.22f, 0.35f, 0.24f, 0.56f, 0.34f, 0.73f, 0.50f, 0.80f, 0.66f, 0.73f, 0.76f, 0.56f, 0.78f, 0.35f,
    0.33f, 0.35f, 0.36f, 0.33f, 0.38f, 0.325f, 0.40f, 0.33f, 0.43f, 0.35f, 0.40f, 0.36f, 0.38f, 0.362f,
    0.36f, 0.36f, 0.57f, 0.35f, 0.60f, 0.33f, 0.62f, 0.325f, 0.64f, 0.33f, 0.67f, 0.35f, 0.64f, 0.36f,
    0.62f, 0.362f, 0.60f, 0.36f, 0.43f, 0.52f, 0.57f, 0.52f, 0.40f, 0.61f, 0.46f, 0.585f, 0.50f, 0.59f,
    0.54f, 0.585f, 0.60f, 0.61f, 0.545f, 0.665f, 0.50f, 0.675f, 0.455f, 0.665f, 0.46f, 0.61f, 0.50f, 0.612f,
    0.54f, 0.61f, 0.54f, 0.63f, 0.50f, 0.635f, 0.46f, 0.63f};

}  // namespace

Shape39 FrontalShape(float cx, float cy, float size) {
  Shape39 s;
  // Size 112 gives scale 200, which puts the temples at cx - 56 and cx + 56. The point placed on
  // cy is at unit height 0.55, not the middle of the contour.
  const float scale = size / 0.56f;  // contour width of the unit face
  for (int i = 0; i < 39; ++i) {
    s[2 * i] = cx + (kUnitFace[2 * i] - 0.5f) * scale;
    s[2 * i + 1] = cy + (kUnitFace[2 * i + 1] - 0.55f) * scale;
  }
  return s;
}

Shape39 Rotated(const Shape39& shape, float radians) {
  float cx = 0, cy = 0;
  for (int i = 0; i < 39; ++i) cx += shape[2 * i] / 39.0f, cy += shape[2 * i + 1] / 39.0f;
  // With y pointing down, a positive angle turns the face clockwise on screen.
  const float c = cosf(radians), s = sinf(radians);
  Shape39 out;
  for (int i = 0; i < 39; ++i) {
    const float x = shape[2 * i] - cx, y = shape[2 * i + 1] - cy;
    out[2 * i] = cx + c * x - s * y;
    out[2 * i + 1] = cy + s * x + c * y;
  }
  return out;
}

Frame Render(const Shape39& s, const RenderOptions& o) {
  Canvas c{o.width, o.height, std::vector<Colour>(size_t(o.width) * o.height, Colour{120, 110, 100})};
  if (!o.flat) {
    for (int32_t y = 0; y < c.h; ++y)
      for (int32_t x = 0; x < c.w; ++x) c.at(x, y) = Colour{150.0f - 60.0f * y / c.h, 120, 90.0f + 40.0f * x / c.w};
    // Skin oval: the contour closed by a forehead arc from the right temple back to the left.
    Polygon face = Points(s, {0, 1, 2, 3, 4, 5, 6});
    const float lx = s[0], ly = s[1], rx = s[12], ry = s[13];
    // half is a divisor below, so the two temples must be different points.
    const float mx = (lx + rx) / 2, my = (ly + ry) / 2, half = hypotf(rx - lx, ry - ly) / 2;
    const float ux = (ry - ly) / (2 * half), uy = -(rx - lx) / (2 * half);  // upward normal
    for (int k = 1; k < 12; ++k) {
      // Angles run from 15 to 165 degrees, right to left, carrying on the contour's order; 0 and
      // 180 are left out because the temples are already in the polygon. At k = 6 the arc peaks at
      // 0.9 of half above the midpoint.
      const float a = float(M_PI) * k / 12.0f, along = cosf(a) * half, up = sinf(a) * half * 0.9f;
      face.push_back({mx + along * (rx - lx) / (2 * half) + up * ux, my + along * (ry - ly) / (2 * half) + up * uy});
    }
    Fill(c, face, Colour{140, 170, 215});
    // Eyes: sclera, iris, darker lids.
    for (int e = 0; e < 2; ++e) {
      // First point of the eye, 7 or 15. Both eyes have the same layout from there: corners at b
      // and b + 4, lid middles at b + 2 and b + 6.
      const int b = 7 + 8 * e;
      const Polygon eye = Points(s, {b, b + 1, b + 2, b + 3, b + 4, b + 5, b + 6, b + 7});
      Fill(c, eye, Colour{225, 228, 230});
      const float ex = (s[2 * b] + s[2 * (b + 4)]) / 2, ey = (s[2 * (b + 2) + 1] + s[2 * (b + 6) + 1]) / 2;
      const float eh = s[2 * (b + 6) + 1] - s[2 * (b + 2) + 1], ew = fabsf(s[2 * (b + 4)] - s[2 * b]);
      // The iris is taller than the opening, as an opening of 8 gives a radius of 6, so the eye
      // outline has to cut it off at the lids. The floor of 1.5 keeps the radii positive for a
      // tiny or closed eye.
      Disc(c, ex, ey, std::max(1.5f, ew * 0.22f), std::max(1.5f, eh * 0.75f), Colour{40, 45, 55}, &eye);
      Line(c, Points(s, {b, b + 1, b + 2, b + 3, b + 4}), std::max(1.0f, ew * 0.08f), Colour{50, 60, 80});
      Line(c, Points(s, {b + 4, b + 5, b + 6, b + 7, b}), std::max(1.0f, ew * 0.04f), Colour{90, 110, 150});
    }
    // Nose wings and a soft bridge shadow.
    const float nw = hypotf(s[48] - s[46], s[49] - s[47]);
    Line(c, Points(s, {23, 24}), std::max(1.0f, nw * 0.12f), Colour{110, 135, 180});
    Disc(c, s[46], s[47], nw * 0.12f, nw * 0.09f, Colour{70, 85, 120});
    Disc(c, s[48], s[49], nw * 0.12f, nw * 0.09f, Colour{70, 85, 120});
    // Lips, then the mouth opening between the inner lip lines.
    Fill(c, Points(s, {25, 26, 27, 28, 29, 30, 31, 32}), Colour{95, 90, 185});
    // The inner lips have no corners of their own, so the outer corners 25 and 29 close the
    // opening. It must follow the lip fill, which would cover it.
    Fill(c, Points(s, {25, 33, 34, 35, 29, 36, 37, 38}), Colour{45, 35, 70});
  }
  for (int32_t y = 0; y < c.h; ++y) {
    for (int32_t x = 0; x < c.w; ++x) {
      Colour& p = c.at(x, y);
      if (o.flat) {
        p = Colour{128, 128, 128};
        continue;
      }
      // Lighting 0.25 runs from 0.75 at the left edge to 1.25 at the right. The max avoids
      // dividing by zero in a frame one pixel wide.
      const float light = 1.0f - o.lighting + 2.0f * o.lighting * float(x) / float(std::max(1, c.w - 1));
      // One value for all three channels changes brightness rather than hue, and adding it after
      // the lighting keeps its amplitude even across the frame.
      const float n = o.noise * Noise(o.seed, x, y);
      p.b = p.b * light + n, p.g = p.g * light + n, p.r = p.r * light + n;
    }
  }
  Frame f;
  f.format = o.format;
  f.width = o.width;
  f.height = o.height;
  Encode(f, c);
  return f;
}

Shape10 To10(const Shape39& s) {
  // Eye corners, nose wings, left mouth corner, upper lip middle, right corner, lower lip middle.
  static const int kFrom[10] = {7, 11, 15, 19, 23, 24, 25, 27, 29, 31};
  Shape10 out;
  for (int i = 0; i < 10; ++i) out[2 * i] = s[2 * kFrom[i]], out[2 * i + 1] = s[2 * kFrom[i] + 1];
  return out;
}

Shape5 To5(const Shape39& s) {
  Shape5 out;
  for (int e = 0; e < 2; ++e) {
    float x = 0, y = 0;
    for (int i = 7 + 8 * e; i < 15 + 8 * e; ++i) x += s[2 * i] / 8, y += s[2 * i + 1] / 8;
    out[2 * e] = x, out[2 * e + 1] = y;
  }
  // Floats 46 to 49 are the nose wings, points 23 and 24; the mouth corners, points 25 and 29,
  // start at floats 50 and 58.
  out[4] = (s[46] + s[48]) / 2, out[5] = (s[47] + s[49]) / 2;
  out[6] = s[50], out[7] = s[51], out[8] = s[58], out[9] = s[59];
  return out;
}

}  // namespace synthface
