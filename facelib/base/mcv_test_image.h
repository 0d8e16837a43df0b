// Deterministic test images for the image-kernel tests.
#ifndef FACELIB_BASE_MCV_TEST_IMAGE_H
#define FACELIB_BASE_MCV_TEST_IMAGE_H

#include <stdint.h>

#include <cmath>
#include <random>
#include <vector>

// Uniform noise with a fixed seed.
inline std::vector<uint8_t> NoisePlane(size_t bytes, uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<uint8_t> out(bytes);
  for (auto& b : out) b = static_cast<uint8_t>(gen() & 0xFF);
  return out;
}

// A smooth picture with edges and a little noise: gradients, a disc and stripes,
// closer to a camera frame than pure noise.
inline std::vector<uint8_t> NaturalPlane(int width, int height, int pitch, uint32_t seed) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> noise(-6, 6);
  std::vector<uint8_t> out(static_cast<size_t>(pitch) * height, 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      double v = 60.0 + 100.0 * x / width + 40.0 * std::sin(y * 0.07) * std::cos(x * 0.05);
      const double dx = x - width * 0.6, dy = y - height * 0.4;
      if (dx * dx + dy * dy < (width * 0.2) * (width * 0.2)) v += 70;
      if ((x / 9) % 5 == 0 && y > height / 2) v -= 50;
      v += noise(gen);
      out[static_cast<size_t>(y) * pitch + x] =
          static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : std::lround(v));
    }
  }
  return out;
}

#endif
