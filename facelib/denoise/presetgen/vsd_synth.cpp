#include "vsd_synth.h"

#include <math.h>

#include <algorithm>
#include <array>

#include "rt31_colour.h"

namespace vsdsynth {
namespace {

constexpr double kPi = 3.14159265358979323846;
// Linear exposure of the scene's brightest parts relative to full scale.
constexpr double kHeadroom = 1.2;
// Chroma variation around neutral, as a fraction of the linear value.
constexpr double kChromaSwing = 0.06;

uint64_t Mix(uint64_t z) {
  z += 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Seeded uniform in [0, 1) for the scene's shape.
struct SceneRandom {
  uint64_t state;
  double Next() {
    state = Mix(state);
    return static_cast<double>(state >> 11) * (1.0 / 9007199254740992.0);
  }
};

// Approximately standard normal sample of (channel, x, y): the sum of four
// uniform 16-bit parts of one hash, scaled to unit variance (Irwin-Hall).
float WhiteNoise(uint64_t key, int32_t channel, int32_t x, int32_t y) {
  const uint64_t h = Mix(key ^ (static_cast<uint64_t>(channel) << 40) ^
                         (static_cast<uint64_t>(static_cast<uint32_t>(y + 1)) << 20) ^
                         static_cast<uint64_t>(static_cast<uint32_t>(x + 1)));
  const int32_t sum = static_cast<int32_t>(h & 0xFFFF) + static_cast<int32_t>((h >> 16) & 0xFFFF) +
                      static_cast<int32_t>((h >> 32) & 0xFFFF) + static_cast<int32_t>(h >> 48);
  // Four uniforms on 0..65535 have variance 4 * (65536^2 - 1) / 12.
  constexpr float kScale = 1.0f / 37837.23f;
  return static_cast<float>(sum - 2 * 65535) * kScale;
}

// sRGB-like code 0..1 to linear light.
double Decode(double v) {
  return v <= 0.04045 ? v / 12.92 : pow((v + 0.055) / 1.055, 2.4);
}

// Linear value to 8-bit code with rounding and clipping: the code whose
// threshold interval holds the value (thresholds at code - 0.5).
struct CodeTable {
  std::array<double, 256> threshold{};  // threshold[k]: lowest linear value coded k (k >= 1)
  CodeTable() {
    for (int k = 1; k < 256; ++k) threshold[k] = Decode((k - 0.5) / 255.0);
  }
  uint8_t Code(double lin) const {
    int lo = 0, hi = 255;  // code lo <= result <= hi
    while (lo < hi) {
      const int mid = (lo + hi + 1) / 2;
      if (lin >= threshold[mid]) lo = mid; else hi = mid - 1;
    }
    return static_cast<uint8_t>(lo);
  }
};

// Smooth 1-D profile: a ramp of `periods` scene periods over n samples with two
// gentle seeded undulations.
std::vector<double> Profile(int32_t n, double periods, SceneRandom* rnd) {
  const double a1 = 0.08 * rnd->Next(), p1 = 2 * kPi * rnd->Next();
  const double a2 = 0.04 * rnd->Next(), p2 = 2 * kPi * rnd->Next();
  std::vector<double> out(n);
  for (int32_t i = 0; i < n; ++i) {
    const double u = static_cast<double>(i) / n;
    out[i] = periods * u + a1 * sin(2 * kPi * u + p1) + a2 * sin(4 * kPi * u + p2);
  }
  return out;
}

// Chroma factor profile: 1 + swing * sin over one or two cycles.
std::vector<double> Swing(int32_t n, SceneRandom* rnd) {
  const double cycles = 1.0 + rnd->Next(), phase = 2 * kPi * rnd->Next();
  std::vector<double> out(n);
  for (int32_t i = 0; i < n; ++i) out[i] = sin(2 * kPi * cycles * i / n + phase);
  return out;
}

}  // namespace

VSVL_OFFSCREEN Capture::Descriptor() {
  VSVL_OFFSCREEN d{};
  d.u32PixelFormat = VSVL_PAF_YUV420VU;
  d.i32Width = width;
  d.i32Height = height;
  d.ppu8Plane[0] = luma.data();
  d.ppu8Plane[1] = vu.data();
  d.pi32Pitch[0] = width;
  d.pi32Pitch[1] = width;
  return d;
}

void RenderCapture(int32_t width, int32_t height, uint32_t seed, const CameraModel& camera,
                   bool keep_clean, Capture* out) {
  const int32_t w = width, h = height;
  const size_t pixels = static_cast<size_t>(w) * h;
  SceneRandom rnd{Mix(0x5CE7E000ull + seed)};

  // Luma in the coded domain is a triangle wave of px(x) + py(y), so every code
  // 0..255 occurs over wide, smooth areas; it is linearised for the sensor.
  const std::vector<double> px = Profile(w, 1.5, &rnd), py = Profile(h, 1.0, &rnd);
  std::array<std::vector<double>, 3> cx, cy;
  for (int c = 0; c < 3; ++c) {
    cx[c] = Swing(w, &rnd);
    cy[c] = Swing(h, &rnd);
  }
  constexpr int kDecodeSteps = 4096;
  std::vector<double> decode(kDecodeSteps + 2);
  for (int i = 0; i <= kDecodeSteps + 1; ++i)
    decode[i] = kHeadroom * Decode(std::min(1.0, static_cast<double>(i) / kDecodeSteps));
  const CodeTable codes;

  const double a = camera.gain * kShotPerGain;
  const double b = (camera.gain * kReadPerGain) * (camera.gain * kReadPerGain);
  const uint64_t key = Mix(static_cast<uint64_t>(seed) * 0x2545F4914F6CDD1Dull + 0x4E01);
  const bool noisy = seed != 0 && camera.gain > 0;

  std::vector<uint8_t> bgr(pixels * 3), clean;
  if (keep_clean) clean.resize(pixels * 3);

  // Rolling rows of the horizontally smoothed white noise, per channel.
  std::array<std::array<std::vector<float>, 3>, 3> rows;
  auto smoothed_row = [&](int c, int32_t y, std::vector<float>* r) {
    r->resize(w);
    float prev = WhiteNoise(key, c, -1, y), cur = WhiteNoise(key, c, 0, y);
    for (int32_t x = 0; x < w; ++x) {
      const float next = WhiteNoise(key, c, x + 1, y);
      (*r)[x] = prev + 2 * cur + next;
      prev = cur;
      cur = next;
    }
  };
  if (noisy)
    for (int c = 0; c < 3; ++c) {
      smoothed_row(c, -1, &rows[c][0]);
      smoothed_row(c, 0, &rows[c][1]);
    }

  std::vector<double> lin(static_cast<size_t>(w) * 3);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const double p = px[x] + py[y];
      const double t = 1.0 - fabs(2.0 * (p - floor(p)) - 1.0);  // 0..1
      const double pos = t * kDecodeSteps;
      const int32_t i = static_cast<int32_t>(pos);
      const double luma = decode[i] + (decode[i + 1] - decode[i]) * (pos - i);
      for (int c = 0; c < 3; ++c)
        lin[3 * x + c] = luma * (1.0 + kChromaSwing * cx[c][x] * cy[c][y]);
    }
    if (noisy)
      for (int c = 0; c < 3; ++c) smoothed_row(c, y + 1, &rows[c][(y + 2) % 3]);
    uint8_t* row = &bgr[static_cast<size_t>(y) * w * 3];
    for (int32_t x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        const double v = lin[3 * x + c];
        double n = 0;
        if (noisy) {
          // Binomial 3 x 3 kernel: weights sum to 16, their squares to 36.
          const float u = (rows[c][y % 3][x] + 2 * rows[c][(y + 1) % 3][x] + rows[c][(y + 2) % 3][x]) *
                          (1.0f / 6.0f);
          n = sqrt(a * std::min(v, 1.0) + b) * u;
        }
        row[3 * x + (2 - c)] = codes.Code(v + n);  // BGR byte order
        if (keep_clean) clean[static_cast<size_t>(y) * w * 3 + 3 * x + (2 - c)] = codes.Code(v);
      }
  }

  out->width = w;
  out->height = h;
  out->luma.assign(pixels, 0);
  out->vu.assign(pixels / 2, 0);
  const VSVL_OFFSCREEN d = out->Descriptor();
  RT31BGRIMG2YUV420VU(bgr.data(), w * 3, d.ppu8Plane, d.pi32Pitch, w, h);
  out->clean_luma.clear();
  if (keep_clean) {
    out->clean_luma.assign(pixels, 0);
    std::vector<uint8_t> vu(pixels / 2);
    uint8_t* planes[2] = {out->clean_luma.data(), vu.data()};
    const int32_t pitches[2] = {w, w};
    RT31BGRIMG2YUV420VU(clean.data(), w * 3, planes, pitches, w, h);
  }
}

double LumaPsnr(const uint8_t* test, const uint8_t* reference, int64_t samples) {
  double sum = 0;
  for (int64_t i = 0; i < samples; ++i) {
    const double d = static_cast<double>(test[i]) - reference[i];
    sum += d * d;
  }
  if (sum == 0) return 99.0;
  return 10.0 * log10(255.0 * 255.0 * static_cast<double>(samples) / sum);
}

}  // namespace vsdsynth
