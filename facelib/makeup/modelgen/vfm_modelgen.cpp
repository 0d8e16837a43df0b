// Draws the default makeup model set and writes it as one model blob (the format
// VFM_SetModelData reads), as a C++ source holding the same bytes, and as a PNG
// contact sheet for review. Every model is drawn from geometric primitives on a
// standard face with an eye distance of 64 pixels, with 4 x 4 supersampling, and is
// deterministic (fixed seeds). Planes are tightly packed (pitch = width, widths a
// multiple of 4).
//
// Usage: vfm_modelgen <blob out> <cpp out> <png out>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Pt {
  int x, y;
};

struct Model {
  const char* name;
  uint32_t type;
  int w, h;
  uint32_t format;  // makeup public code: 0x11 gray, 0x33 BGR
  std::vector<Pt> pts;
  std::vector<uint32_t> colours;
  std::vector<uint8_t> pixels;  // gray: w * h; BGR: 3 * w * h
};

constexpr double kPi = 3.14159265358979323846;

// Coverage-weighted value: f(x, y) in 0..1 sampled 4 x 4 per pixel.
std::vector<uint8_t> Draw(int w, int h, const std::function<double(double, double)>& f, bool invert) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double s = 0;
      for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) s += f(x + (i + 0.5) / 4, y + (j + 0.5) / 4);
      const double v = std::fmin(1.0, std::fmax(0.0, s / 16));
      px[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(std::lround(255 * (invert ? 1 - v : v)));
    }
  return px;
}

// Quadratic Bezier through p0, apex p1 (the curve passes p1 at t = 1/2), p2.
double Bezier(double a, double m, double b, double t) {
  const double c = 2 * m - (a + b) / 2;
  return (1 - t) * (1 - t) * a + 2 * t * (1 - t) * c + t * t * b;
}

// y of the lid arc through three points at x (the arc is monotone in x).
double ArcY(Pt a, Pt m, Pt b, double x) {
  const double t = std::fmin(1, std::fmax(0, (x - a.x) / double(b.x - a.x)));
  return Bezier(a.y, m.y, b.y, t);
}

double Smooth(double d, double feather) { return std::fmin(1, std::fmax(0, 0.5 + d / feather)); }

// Distance-based tapered stroke along a Bezier: 1 inside the half width at t.
double Stroke(double x, double y, Pt a, Pt m, Pt b, const std::function<double(double)>& halfWidth) {
  double best = 1e9, bestT = 0;
  for (int k = 0; k <= 64; ++k) {
    const double t = k / 64.0;
    const double bx = Bezier(a.x, m.x, b.x, t), by = Bezier(a.y, m.y, b.y, t);
    const double d = std::hypot(x - bx, y - by);
    if (d < best) {
      best = d;
      bestT = t;
    }
  }
  return Smooth(halfWidth(bestT) - best, 1.0);
}

// The mean outer lip outline in the lip template's frame (96 x 48, key points below),
// from the left corner along the upper lip and back along the lower one.
const std::vector<std::pair<double, double>> kMeanLips = {
    {4.0, 24.0},  {20.9, 10.4}, {36.7, 2.1},  {48.0, 6.0},  {59.3, 1.9},  {74.7, 10.5},
    {91.0, 24.0}, {76.0, 36.2}, {60.4, 41.1}, {48.0, 42.0}, {36.0, 41.3}, {20.4, 36.5}};

// Signed distance of (x, y) to the closed polygon: positive inside.
double InsideBy(const std::vector<std::pair<double, double>>& poly, double x, double y) {
  double best = 1e9;
  bool inside = false;
  for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    const double ax = poly[j].first, ay = poly[j].second, bx = poly[i].first, by = poly[i].second;
    if ((ay > y) != (by > y) && x < ax + (y - ay) * (bx - ax) / (by - ay)) inside = !inside;
    const double ex = bx - ax, ey = by - ay;
    const double t = std::fmin(1, std::fmax(0, ((x - ax) * ex + (y - ay) * ey) / (ex * ex + ey * ey)));
    best = std::fmin(best, std::hypot(x - ax - t * ex, y - ay - t * ey));
  }
  return inside ? best : -best;
}

uint32_t Rng(uint32_t& s) {
  s = s * 1664525u + 1013904223u;
  return s >> 8;
}

std::vector<Model> Models() {
  std::vector<Model> m;
  // 14 eye: almond between the corners, lids as arcs through the lid points; its 2-px rim
  // lies inside the arcs, so that what the eye mask clips (the iris colour) stops at the lids.
  {
    const Pt c0{2, 16}, up{32, 5}, c2{61, 16}, low{32, 26};
    m.push_back({"eye", 14, 64, 32, 0x11, {c0, up, c2, low}, {}, Draw(64, 32, [&](double x, double y) {
                   if (x < c0.x || x > c2.x) return 0.0;
                   const double d = std::fmin(y - ArcY(c0, up, c2, x), ArcY(c0, low, c2, x) - y);
                   return Smooth(d - 1.0, 2.0);
                 }, false)});
  }
  // 10 lip template: outer lips inside the mean lip outline below, a dark closed mouth line.
  // The outline is the mean of an independent landmark model's twelve outer lip points on
  // the tuning portraits, each carried into this template's frame through the triangle the
  // lip mask builder warps its part of the template with (corners, outer and inner
  // middles on the key points below; `vfm_lip_probe` with VFM_LIP_PROBE_SHAPE=1 prints
  // it): the upper lip rises at the two peaks on either side of the middle, and the lower
  // lip is fuller towards the corners than an arc through its three key points.
  // The mask builder floods the opening from the zero pixel nearest the centre up to
  // values of 230: the line is wide enough at the middle to hold zero pixels (a thinner
  // one leaves the nearest zero outside the lips) and stops a sixteenth of the mouth's
  // width short of each corner, where the lips meet at full value. Either fault floods
  // the whole template, which then warps onto the face as a solid block.
  // Along the line its half height follows the square root of a sine arch, so that warped
  // onto an open mouth the cut keeps the opening's height towards the corners.
  // The inner points lie on the line's outermost fully open rows (19 and 28; the rim at
  // half value half a pixel beyond them): the builder warps the flooded opening from them
  // onto the face's inner points, so the cut is full up to them and only its rim, the
  // opening's height over 9, lies on the lips; a rim at half value on the inner points
  // left a quarter to a half of the lower lip's value over the first rows of teeth once
  // the engine's box smoothing had run, and inner points farther inside the line would
  // stretch its rim over the face's lips and cut a thin lip of an open mouth away. The
  // line's half height (5 at the middle) puts those rows where the open mouths' inner
  // lip points land in the cut's triangles.
  const Pt l0{4, 24}, l1{48, 6}, l2{91, 24}, l3{48, 42}, l4{48, 19}, l5{48, 28};
  const auto lipCover = [&](double x, double y, double halfMax) {
    if (x < l0.x || x > l2.x) return 0.0;
    const double d = InsideBy(kMeanLips, x, y);
    const double t = (x - l0.x) / (l2.x - l0.x);
    const double halfGap = t < 0.0625 || t > 0.9375 ? 0.0 : halfMax * std::sqrt(std::sin(kPi * t));
    const double gap = std::fabs(y - ArcY(l0, Pt{48, 24}, l2, x)) - halfGap;
    // A band of full lip 3.5 px wide inside the outline round the opening, so that the
    // builder's flood stays in the opening.
    return Smooth(d, 2.0) * std::fmax(Smooth(gap, 1.0), Smooth(3.5 - d, 1.0));
  };
  const std::vector<uint8_t> lipPixels = Draw(96, 48, [&](double x, double y) { return lipCover(x, y, 5.0); }, false);
  m.push_back({"lips", 10, 96, 48, 0x11, {l0, l1, l2, l3, l4, l5}, {}, lipPixels});
  // The gloss and the tattoo are warped by the six points through smooth warps, which
  // spread a wide mouth line over closed lips: they keep a line of half height 2.5 with
  // their inner points on its rim.
  const Pt t4{48, 21}, t5{48, 26};
  const std::vector<uint8_t> thinLinePixels = Draw(96, 48, [&](double x, double y) { return lipCover(x, y, 2.5); }, false);
  // 15 gloss: a soft highlight on the lower lip.
  m.push_back({"gloss", 15, 96, 48, 0x11, {l0, l1, l2, l3, t4, t5}, {}, Draw(96, 48, [](double x, double y) {
                 const double u = (x - 48) / 22, v = (y - 33) / 5;
                 return std::exp(-(u * u + v * v) * 1.5);
               }, false)});
  // 11 tattoo: lip-coloured texture with vertical creases (BGR), close to mid grey: the
  // hard-light blend darkens a channel below 128 and lightens one above, so a saturated
  // texture (red 190, green and blue 70) turns any lips into a flat saturated red, while
  // a muted one keeps the lips' own colour and adds a warm tint and the creases. The tint
  // comes from green and blue below 128 with red about 128: a red above it lightens the
  // red of lit, already coloured lips to its ceiling, where the creases and the lips' own
  // detail are lost.
  // Neutral background: the texture lies on the lip template's lips and fades to mid grey
  // (which the blend leaves unchanged) outside the outer lip outline, so the corners are
  // 0x808080. The mouth line holds a grey 3 below mid (the blend darkens by 2 %): unlike
  // mid grey it counts as texture, so the tattoo's fill from the mouth centre runs through
  // it and over the opening takes the lip mask's low values, wherever the warp lays the
  // texture; the line itself, warped onto the opening's middle, adds no colour there. It
  // lies on the dark side of mid grey as the texture's blue and green do: a line above
  // mid grey met the texture at mid grey on its rim (in the model or in the warp's blend),
  // which stopped the fill and left the lips beyond it painted at full weight.
  const std::vector<uint8_t> outerPixels = Draw(96, 48, [&](double x, double y) {
    return x < l0.x || x > l2.x ? 0.0 : Smooth(InsideBy(kMeanLips, x, y), 2.0);
  }, false);
  // Creases: thin dark lines at uneven spacing (3 to 7 px) and strength, fanning out from
  // below the mouth on the upper lip and from above it on the lower one, as lip wrinkles
  // run across the lips; an even cosine showed as regular vertical stripes on large lips.
  struct Crease {
    double x, strength;
  };
  std::vector<Crease> creases[2];
  {
    uint32_t seed = 11;
    for (int lip = 0; lip < 2; ++lip)
      for (double x = 5 + Rng(seed) % 3; x < 91; x += 3 + Rng(seed) % 5)
        creases[lip].push_back({x + (Rng(seed) % 100) / 100.0, 0.5 + (Rng(seed) % 50) / 100.0});
  }
  const auto creaseAt = [&](double x, double y) {
    const int lip = y < 24 ? 0 : 1;
    const double fy = lip == 0 ? 24 + 60 : 24 - 60;  // the fan's centre, below or above the mouth
    double dark = 0;
    for (const Crease& c : creases[lip]) {
      // Distance to the line from (c.x, 24) towards (48, fy).
      const double dx = 48 - c.x, dy = fy - 24, n = std::hypot(dx, dy);
      const double d = std::fabs((x - c.x) * dy - (y - 24) * dx) / n;
      dark = std::fmax(dark, c.strength * std::exp(-(d * d) / 0.5));
    }
    return 1 - dark;
  };
  {
    Model t{"tattoo", 11, 96, 48, 0x33, {l0, l1, l2, l3, t4, t5}, {}, {}};
    t.pixels.resize(96 * 48 * 3);
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 96; ++x) {
        // 0.55 between the creases keeps the mean tint of the earlier cosine (red about 128).
        const double crease = 0.55 * creaseAt(x + 0.5, y + 0.5);
        const size_t i = static_cast<size_t>(y) * 96 + x;
        const double cover = thinLinePixels[i] / 255.0, line = std::fmax(0, outerPixels[i] - thinLinePixels[i]) / 255.0;
        const double texture[3] = {108 + 14 * crease, 102 + 16 * crease, 122 + 12 * crease};
        uint8_t* p = &t.pixels[i * 3];
        for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(std::lround(128 + (texture[k] - 128) * cover - 3 * line));
      }
    m.push_back(t);
  }
  // 13 brow: tapered stroke through three points with seeded hair strokes (dark on white).
  {
    const Pt b0{2, 11}, b1{32, 4}, b2{61, 10};
    uint32_t seed = 13;
    std::vector<double> hairs;
    for (int k = 0; k < 40; ++k) hairs.push_back((Rng(seed) % 1000) / 1000.0);
    m.push_back({"brow", 13, 64, 16, 0x11, {b0, b1, b2}, {}, Draw(64, 16, [&](double x, double y) {
                   const double body = Stroke(x, y, b0, b1, b2, [](double t) { return 0.8 + 2.6 * std::sin(kPi * std::fmin(1, t * 1.3)); });
                   double hair = 0;
                   for (double t : hairs) {
                     const double hx = Bezier(b0.x, b1.x, b2.x, t), hy = Bezier(b0.y, b1.y, b2.y, t);
                     if (std::fabs(y - hy) < 3 && std::fabs((x - hx) - (y - hy) * 0.6) < 0.5) hair = 0.8;
                   }
                   return std::fmax(0.85 * body, hair);
                 }, true)});
  }
  // 5 upper liner: a band on the lid, its lower edge on the lid line through the three
  // points (a liner sits on the lash line, not across the eye), from a point at the inner
  // corner to its full width at the outer one, and a wing up and out past that corner. The
  // engine's first eye point, which key point 0 goes to, is the outer corner.
  {
    const Pt e0{4, 16}, e1{32, 8}, e2{60, 16};
    m.push_back({"liner upper", 5, 64, 24, 0x11, {e0, e1, e2}, {}, Draw(64, 24, [&](double x, double y) {
                   const double t = (e2.x - x) / double(e2.x - e0.x);  // 0 inner, 1 outer corner
                   const double above = ArcY(e0, e1, e2, x) - y, width = 0.4 + 3.0 * std::sqrt(std::fmax(0, t));
                   const double lid = t < 0 || t > 1 ? 0 : Smooth(std::fmin(above, width - above), 1.0);
                   const double wing = Stroke(x, y, Pt{7, 13}, Pt{4, 10}, Pt{1, 6}, [](double u) { return 1.4 * (1 - u) + 0.3; });
                   return std::fmax(lid, wing);
                 }, true)});
  }
  // 6 lower liner: tapered stroke along the lower lid.
  {
    const Pt e0{4, 8}, e1{32, 16}, e2{60, 8};
    m.push_back({"liner lower", 6, 64, 24, 0x11, {e0, e1, e2}, {}, Draw(64, 24, [&](double x, double y) {
                   return Stroke(x, y, e0, e1, e2, [&](double t) { return 0.6 + 0.8 * t; });
                 }, true)});
  }
  // 3/4 lashes: 36 curved tapered strokes rooted on the lid (dark on white).
  for (int lower = 0; lower < 2; ++lower) {
    const Pt e0{4, lower ? 4 : 26}, e1{32, lower ? 10 : 18}, e2{60, lower ? 4 : 26};
    const int n = lower ? 30 : 36;
    m.push_back({lower ? "lashes lower" : "lashes upper", static_cast<uint32_t>(3 + lower), 64, 32, 0x11, {e0, e1, e2}, {},
                 Draw(64, 32, [&](double x, double y) {
                   double v = 0;
                   for (int k = 0; k < n; ++k) {
                     const double t = (k + 0.5) / n, rx = Bezier(e0.x, e1.x, e2.x, t), ry = Bezier(e0.y, e1.y, e2.y, t);
                     const double len = (lower ? 4 : 9) * (0.6 + 0.4 * std::sin(kPi * t)), dir = (t - 0.5) * 0.9;
                     const double s = lower ? (y - ry) / len : (ry - y) / len;  // 0 at the root, 1 at the tip
                     if (s < 0 || s > 1) continue;
                     const double cx = rx + dir * len * s + 1.5 * s * s * (t < 0.5 ? -1 : 1);
                     v = std::fmax(v, Smooth(0.6 * (1 - s) + 0.15 - std::fabs(x - cx), 1.0));
                   }
                   return v;
                 }, true)});
  }
  // 0 blush: elliptical Gaussian; outline point, eye corner, mouth corner.
  m.push_back({"blush", 0, 64, 64, 0x11, {{0, 24}, {44, 0}, {56, 63}}, {0x5D3BFE}, Draw(64, 64, [](double x, double y) {
                 const double u = (x - 30) / 16, v = (y - 30) / 11;
                 return std::exp(-(u * u + v * v));
               }, false)});
  // 7 eye shadow: one layer over the whole upper lid, corner to corner, full from the lid
  // line (the effect cuts the eyeball out) to about the crease and fading out towards the
  // brow, a little deeper at the outer corner (key point 0, as for the liner); the two
  // corners.
  m.push_back({"eye shadow", 7, 64, 32, 0x11, {{4, 24}, {60, 24}}, {0x45423E}, Draw(64, 32, [](double x, double y) {
                 if (y > 24.5) return 0.0;
                 const double t = std::fmin(1, std::fmax(0, (x - 4) / 56));  // 0 outer, 1 inner corner
                 const double above = 24 - 10.5 * std::sin(kPi * t) - y;     // above the lid line
                 const double rise = std::fmin(1, std::fmax(0, 1 - (above - 7) / 11));
                 const double ends = std::fmin(1, std::fmax(0, std::fmin(x - 1, 63 - x) / 8));
                 return rise * ends * (1 - 0.25 * t);
               }, false)});
  // 8/9 glitter and sparkle: seeded dot fields.
  for (int k = 0; k < 2; ++k) {
    uint32_t seed = 8 + k;
    std::vector<Pt> dots;
    for (int i = 0; i < (k ? 60 : 40); ++i) dots.push_back({static_cast<int>(Rng(seed) % 64), static_cast<int>(Rng(seed) % 24)});
    m.push_back({k ? "sparkle" : "glitter", static_cast<uint32_t>(8 + k), 64, 32, 0x11,
                 k ? std::vector<Pt>{} : std::vector<Pt>{{4, 24}, {60, 24}}, {}, Draw(64, 32, [&](double x, double y) {
                   double v = 0;
                   for (const Pt& d : dots) v = std::fmax(v, Smooth(0.9 - std::hypot(x - d.x - 0.5, y - d.y - 0.5), 1.0));
                   return k ? 0.45 * v : v;  // sparkle texels stay at or below 128
                 }, false)});
  }
  // 2 iris texture: gray radial fibres, darker limbal ring (0 = full colour).
  m.push_back({"iris", 2, 32, 32, 0x11, {}, {}, Draw(32, 32, [](double x, double y) {
                 const double r = std::hypot(x - 16, y - 16) / 16, a = std::atan2(y - 16, x - 16);
                 if (r > 1) return 1.0;
                 const double fibre = 0.25 + 0.15 * std::cos(a * 24) * std::sin(r * kPi);
                 return r > 0.85 ? 0.05 : (r < 0.3 ? 0.9 : fibre);
               }, false)});
  // 1 lens: coloured rings (BGR).
  {
    Model t{"lens", 1, 32, 32, 0x33, {}, {}, {}};
    t.pixels.resize(32 * 32 * 3);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        const double r = std::hypot(x + 0.5 - 16, y + 0.5 - 16) / 16;
        uint8_t* p = &t.pixels[(static_cast<size_t>(y) * 32 + x) * 3];
        const bool ring = r > 0.8 && r <= 1.0, inner = r > 0.35 && r <= 0.8;
        p[0] = ring ? 90 : (inner ? 180 : 255), p[1] = ring ? 60 : (inner ? 130 : 255), p[2] = ring ? 30 : (inner ? 60 : 255);
      }
    m.push_back(t);
  }
  // 12 catch light: a round spot with a soft edge. The spot is painted white at a weight
  // above full (the eye white's luma counts in), so only a falloff wider than the core keeps
  // it from showing as a hard-edged block once shrunk to a few pixels.
  m.push_back({"catch light", 12, 16, 16, 0x11, {{3, 3}, {8, 3}, {12, 3}}, {}, Draw(16, 16, [](double x, double y) {
                 return Smooth(3.5 - std::hypot(x - 8, y - 8), 5.0);
               }, false)});
  return m;
}

void Word(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

std::vector<uint8_t> Blob(const std::vector<Model>& models) {
  std::vector<uint8_t> b;
  for (const Model& m : models) {
    Word(b, m.type);
    Word(b, static_cast<uint32_t>(m.pts.size()));
    for (const Pt& p : m.pts) {
      Word(b, static_cast<uint32_t>(p.x));
      Word(b, static_cast<uint32_t>(p.y));
    }
    Word(b, static_cast<uint32_t>(m.colours.size()));
    for (uint32_t c : m.colours) Word(b, c);
    Word(b, static_cast<uint32_t>(m.w));
    Word(b, static_cast<uint32_t>(m.h));
    Word(b, m.format);
    Word(b, static_cast<uint32_t>(m.format == 0x33 ? 3 * m.w : m.w));
    b.insert(b.end(), m.pixels.begin(), m.pixels.end());
  }
  return b;
}

void Sheet(const std::vector<Model>& models, const std::string& path) {
  const int cell = 200, cols = 4, rows = (static_cast<int>(models.size()) + cols - 1) / cols;
  cv::Mat sheet(rows * cell, cols * cell, CV_8UC3, cv::Scalar(96, 96, 96));
  for (size_t i = 0; i < models.size(); ++i) {
    const Model& m = models[i];
    cv::Mat img = m.format == 0x33 ? cv::Mat(m.h, m.w, CV_8UC3, const_cast<uint8_t*>(m.pixels.data())).clone()
                                   : cv::Mat();
    if (img.empty()) {
      cv::Mat g(m.h, m.w, CV_8UC1, const_cast<uint8_t*>(m.pixels.data()));
      cv::merge(std::vector<cv::Mat>{g, g, g}, img);
    }
    const int scale = std::max(1, std::min(180 / m.w, 160 / m.h));
    cv::Mat big;
    cv::resize(img, big, cv::Size(m.w * scale, m.h * scale), 0, 0, cv::INTER_NEAREST);
    for (const Pt& p : m.pts) {
      const cv::Point c(p.x * scale + scale / 2, p.y * scale + scale / 2);
      cv::circle(big, c, 3, cv::Scalar(0, 200, 0), -1);
    }
    const int cx = static_cast<int>(i % cols) * cell + 10, cy = static_cast<int>(i / cols) * cell + 30;
    big.copyTo(sheet(cv::Rect(cx, cy, big.cols, big.rows)));
    cv::putText(sheet, std::to_string(m.type) + " " + m.name, cv::Point(cx, cy - 10), cv::FONT_HERSHEY_SIMPLEX, 0.5,
                cv::Scalar(255, 255, 255));
  }
  cv::imwrite(path, sheet);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <blob out> <cpp out> <png out>\n", argv[0]);
    return 2;
  }
  const std::vector<Model> models = Models();
  const std::vector<uint8_t> blob = Blob(models);
  FILE* f = std::fopen(argv[1], "wb");
  if (f == nullptr || std::fwrite(blob.data(), 1, blob.size(), f) != blob.size()) return 1;
  std::fclose(f);
  FILE* c = std::fopen(argv[2], "w");
  if (c == nullptr) return 1;
  std::fprintf(c, "// Generated by vfm_modelgen: the default makeup model blob.\n#include <stdint.h>\n");
  std::fprintf(c, "extern \"C\" {\nextern const uint8_t vfmDefaultModelData[];\nextern const int32_t vfmDefaultModelSize;\n");
  std::fprintf(c, "alignas(8) const uint8_t vfmDefaultModelData[] = {");
  for (size_t i = 0; i < blob.size(); ++i) std::fprintf(c, "%s%u,", i % 24 ? "" : "\n", blob[i]);
  std::fprintf(c, "\n};\nconst int32_t vfmDefaultModelSize = %zu;\n}\n", blob.size());
  std::fclose(c);
  Sheet(models, argv[3]);
  return 0;
}
