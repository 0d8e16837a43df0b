/*
 * RandomFace deforms a frontal shape and picks render options to go with it, but draws nothing:
 * the caller passes both to Render. Yawed and InterOcular39 work on any 39-point shape and keep no
 * state.
 */
#include "synth_face_variation.h"

#include <math.h>

#include <random>

namespace synthface {

VariedFace RandomFace(uint32_t seed, const VariationRange& r) {
  // All randomness comes from this generator in a fixed order, so adding, removing or moving a
  // draw changes what follows for every seed. The distributions are not specified bit for bit, so
  // another standard library may give other faces.
  std::mt19937 rng(seed * 2654435761u + 12345u);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  std::normal_distribution<float> g(0.0f, 1.0f);
  VariedFace f;
  f.size = r.minSize + (r.maxSize - r.minSize) * u(rng);
  const float half = 0.5f * float(r.frameSize);
  // With the defaults the centre stays within about 23 pixels of 144 on each axis.
  const float cx = half + (2.0f * u(rng) - 1.0f) * r.shift * float(r.frameSize);
  const float cy = half + (2.0f * u(rng) - 1.0f) * r.shift * float(r.frameSize);
  Shape39 s = FrontalShape(cx, cy, f.size);
  const float widen = 0.9f + 0.2f * u(rng);
  const float lengthen = 0.93f + 0.14f * u(rng);
  for (int i = 0; i < 39; ++i) {
    // Jitter has a standard deviation of r.jitter times the size, 1.2 pixels at size 100. f.size
    // keeps the span from before the widening.
    s[2 * i] = cx + (s[2 * i] - cx) * widen + g(rng) * r.jitter * f.size;
    s[2 * i + 1] = cy + (s[2 * i + 1] - cy) * lengthen + g(rng) * r.jitter * f.size;
  }
  // Mouth opening: the lower lips move down, the inner lower lip most.
  const float open = 0.05f * f.size * u(rng);
  for (int i : {29, 30, 31}) s[2 * i + 1] += 0.5f * open;
  for (int i : {36, 37, 38}) s[2 * i + 1] += open;
  // Roll comes last, so the stretching and the mouth opening act along the face's own axes.
  const float roll = (2.0f * u(rng) - 1.0f) * r.maxRollDegrees * 3.14159265f / 180.0f;
  f.shape = Rotated(s, roll);
  f.options.width = f.options.height = r.frameSize;
  f.options.format = kGrey;
  f.options.seed = seed;
  f.options.noise = 2.0f + 8.0f * u(rng);
  f.options.lighting = 0.4f * u(rng);
  return f;
}

Shape39 Yawed(const Shape39& s, float degrees) {
  // Depth toward the camera in units of the contour span: temples far back, the
  // chin and the eyes less, the nose wings and lips in front.
  static const float kDepth[39] = {-0.30f, -0.20f, -0.05f, 0.02f, -0.05f, -0.20f, -0.30f,
                                   -0.08f, -0.04f, -0.02f, -0.04f, -0.02f, -0.04f, -0.02f, -0.04f,
                                   -0.02f, -0.04f, -0.02f, -0.04f, -0.08f, -0.04f, -0.02f, -0.04f,
                                   0.10f,  0.10f,  0.02f,  0.06f,  0.08f,  0.06f,  0.02f,  0.06f,
                                   0.07f,  0.06f,  0.05f,  0.06f,  0.05f,  0.05f,  0.06f,  0.05f};
  float cx = 0;
  for (int i = 0; i < 39; ++i) cx += s[2 * i] / 39.0f;
  // Measured on the shape as given, so turning an already turned shape uses a shortened span and
  // two turns do not add up to one.
  const float span = hypotf(s[12] - s[0], s[13] - s[1]);
  const float a = degrees * 3.14159265f / 180.0f;
  Shape39 out = s;
  // Only x changes. At span 100 and 30 degrees, depth 0.10 shifts a point by -5 and depth -0.30 by
  // +15.
  for (int i = 0; i < 39; ++i) out[2 * i] = cx + (s[2 * i] - cx) * cosf(a) - kDepth[i] * span * sinf(a);
  return out;
}

float InterOcular39(const Shape39& s) {
  float lx = 0, ly = 0, rx = 0, ry = 0;
  for (int i = 7; i < 15; ++i) lx += s[2 * i], ly += s[2 * i + 1];
  for (int i = 15; i < 23; ++i) rx += s[2 * i], ry += s[2 * i + 1];
  return hypotf((rx - lx) / 8.0f, (ry - ly) / 8.0f);
}

}  // namespace synthface
