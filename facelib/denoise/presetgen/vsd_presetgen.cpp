// Generates the denoiser's nine built-in noise presets as a C++ source file.
//
//   vsd_presetgen [--calibrate] [--verbose] <output.cpp>
//
// No real captures at the presets' ISO bands are available to us, and a preset's
// curves must be in the units of our own noise estimator (the modes of its
// local-variance bins), so each preset is what the estimator measures on a
// synthetic capture of the preset's size: the seeded smooth scene and the camera
// noise model of vsd_synth.h, with the analog gain calibrated per preset so
// that the estimated luma level-3 maximum reaches the preset's value (it rises
// with the ISO band). The estimate is then held to the presets' fixed shape:
// no chroma filtering at levels 0 and 1 (a trace of C1 at level 1 for the two
// noisiest 3264-wide presets), luma level 0 at most 7, the luma level-1 curve
// of preset 6 of its fixed form, and every curve non-increasing from its peak to
// intensity 255. Each preset is the 3184-byte memory form followed by zeros up
// to its 4096-byte slot.
//
// The calibrated gains below are the search's starting points, so a build
// normally runs one estimation per preset; --calibrate searches from scratch
// (from gain 4) and prints the gains to record here. With the model's
// a = gain / 2000 and b = (gain / 4000)^2 (linear light, full scale 1) they are:
//
//   preset  size         gain     a        b        level-3 maximum
//   0       3264 x 1836  4.47214  0.00224  1.25e-6   8
//   1       2048 x 2048  2.048    0.00102  2.62e-7   4
//   2       3264 x 2448  3.2      0.00160  6.40e-7   6
//   3       3264 x 1836  8.26071  0.00413  4.26e-6  14
//   4       2048 x 2048  3.78297  0.00189  8.94e-7   7
//   5       3264 x 2448  5.0      0.00250  1.56e-6   9
//   6       3264 x 1836  12.9074  0.00645  1.04e-5  21
//   7       2048 x 2048  7.8125   0.00391  3.81e-6  13
//   8       3264 x 2448  12.207   0.00610  9.31e-6  21
//
// Before shaping, the luma estimates of these captures have their maxima at
// guide intensities 31..50 on every level; luma level 0 comes out at 3..25 and is
// scaled into 0..7, and preset 6's luma level 1 (47 at its maximum) is scaled
// onto its fixed form.
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <chrono>
#include <vector>

#include "vsd_api.h"
#include "vsd_noisecfg.h"
#include "vsd_synth.h"

namespace {

constexpr int kPresets = 9;
constexpr int kSlotBytes = 4096;
constexpr uint32_t kSceneSeed = 0x0B5E7;

struct PresetSpec {
  int32_t width, height;
  int32_t level3_max;   // the estimated luma level-3 maximum the gain is calibrated to
  double recorded_gain; // result of --calibrate on this tool's scene and noise model
};

// Order: ISO 350..850, 851..1600, above 1600; in each band 3264 x 1836, 2048 x 2048,
// 3264 x 2448.
const PresetSpec kSpecs[kPresets] = {
    {3264, 1836, 8, 4.47214},  {2048, 2048, 4, 2.048},    {3264, 2448, 6, 3.2},
    {3264, 1836, 14, 8.26071}, {2048, 2048, 7, 3.78297},  {3264, 2448, 9, 5.0},
    {3264, 1836, 21, 12.9074}, {2048, 2048, 13, 7.8125},  {3264, 2448, 21, 12.207},
};

bool g_verbose = false;

// A created noise configuration, released on scope exit.
struct Config {
  ImgNoiseConfig cfg{};
  Config() { ok = vsdCreateImgNoiseConfig(nullptr, &cfg) == VSD_OK; }
  ~Config() { vsdReleaseImgNoiseConfig(nullptr, &cfg); }
  uint8_t* values(int c, int k) { return cfg.channels[c].curves[k].values; }
  bool ok = false;
};

// Estimates the capture's noise as the denoiser does for a capture without a
// preset, through the denoiser API, and reads the resulting memory form back.
int32_t Estimate(VSD_HANDLE denoiser, vsdsynth::Capture* cap, Config* out) {
  uint8_t form[VSD_NOISE_CONFIG_BYTES];
  const VSVL_OFFSCREEN desc = cap->Descriptor();
  const int32_t r = VSD_NoiseAutoEst(denoiser, &desc, form);
  if (r != VSD_OK) return r;
  return vsdReadImgNoiseConfigFromMem(form, &out->cfg);
}

int32_t CurveMax(const uint8_t* v) {
  int32_t m = 0;
  for (int i = 0; i < 256; ++i) m = v[i] > m ? v[i] : m;
  return m;
}

int32_t CurvePeak(const uint8_t* v) {
  int32_t at = 0;
  for (int i = 1; i < 256; ++i)
    if (v[i] > v[at]) at = i;
  return at;
}

// Renders and estimates preset p at the given gain; the level-3 luma maximum.
bool Measure(VSD_HANDLE denoiser, int p, double gain, Config* cfg, int32_t* level3_max, int* estimations) {
  vsdsynth::Capture cap;
  vsdsynth::CameraModel cam;
  cam.gain = gain;
  vsdsynth::RenderCapture(kSpecs[p].width, kSpecs[p].height, kSceneSeed + p, cam, false, &cap);
  const int32_t r = Estimate(denoiser, &cap, cfg);
  ++*estimations;
  if (r != VSD_OK) {
    fprintf(stderr, "vsd_presetgen: estimation of preset %d failed with %d\n", p, r);
    return false;
  }
  *level3_max = CurveMax(cfg->values(0, 3));
  if (g_verbose) {
    fprintf(stderr, "preset %d gain %.5f:", p, gain);
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 4; ++k)
        fprintf(stderr, " %d/%d", CurveMax(cfg->values(c, k)), CurvePeak(cfg->values(c, k)));
    fprintf(stderr, "\n");
  }
  return true;
}

// One-dimensional search on the gain until the estimated level-3 luma maximum
// equals the preset's value: from the start gain outwards in steps of 1.25 until
// the value is bracketed, then bisection of the gain's logarithm.
bool Calibrate(VSD_HANDLE denoiser, int p, double start, Config* cfg, double* gain, int* estimations) {
  const int32_t target = kSpecs[p].level3_max;
  int32_t m = 0;
  if (!Measure(denoiser, p, start, cfg, &m, estimations)) return false;
  if (m == target) {
    *gain = start;
    return true;
  }
  double lo = start, hi = start;
  int32_t m_lo = m, m_hi = m;
  for (int i = 0; i < 24 && (m_lo > target || m_hi < target); ++i) {
    if (m < target) {
      lo = hi;
      hi *= 1.25;
      if (!Measure(denoiser, p, hi, cfg, &m_hi, estimations)) return false;
      m = m_hi;
    } else {
      hi = lo;
      lo /= 1.25;
      if (!Measure(denoiser, p, lo, cfg, &m_lo, estimations)) return false;
      m = m_lo;
    }
    if (m == target) {
      *gain = m == m_hi ? hi : lo;
      return true;
    }
  }
  for (int i = 0; i < 30; ++i) {
    const double mid = sqrt(lo * hi);
    if (!Measure(denoiser, p, mid, cfg, &m, estimations)) return false;
    if (m == target) {
      *gain = mid;
      return true;
    }
    if (m < target) lo = mid; else hi = mid;
  }
  fprintf(stderr, "vsd_presetgen: preset %d: no gain gives a level-3 maximum of %d\n", p, target);
  return false;
}

// Holds an estimate to the presets' fixed shape.
void Shape(int p, Config* cfg) {
  for (int c = 1; c < 3; ++c) {
    memset(cfg->values(c, 0), 0, 256);
    uint8_t* l1 = cfg->values(c, 1);
    const bool trace = c == 1 && (p == 6 || p == 8);
    for (int i = 0; i < 256; ++i) l1[i] = trace && l1[i] > 0 ? 1 : 0;
  }
  // Luma level 0 scaled down to a maximum of 7 (truncating, so the maximum stays
  // where the estimate had it).
  uint8_t* y0 = cfg->values(0, 0);
  const int32_t y0_max = CurveMax(y0);
  if (y0_max > 7)
    for (int i = 0; i < 256; ++i) y0[i] = static_cast<uint8_t>(y0[i] * 7 / y0_max);
  if (p == 6) {
    // Luma level 1: the estimate scaled so that it reaches 19 on 48..70, capped
    // there (18 elsewhere), 1 at intensity 0 and 0 from 251.
    uint8_t* y1 = cfg->values(0, 1);
    int32_t low = 255;
    for (int i = 48; i <= 70; ++i) low = y1[i] < low ? y1[i] : low;
    const double scale = low > 0 ? 19.0 / low : 1.0;
    for (int i = 0; i < 256; ++i) {
      const int32_t v = static_cast<int32_t>(y1[i] * scale + 0.5);
      y1[i] = static_cast<uint8_t>(i >= 48 && i <= 70 ? 19 : v > 18 ? 18 : v);
    }
    y1[0] = 1;
    for (int i = 251; i < 256; ++i) y1[i] = 0;
  }
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 4; ++k) {
      uint8_t* v = cfg->values(c, k);
      for (int i = CurvePeak(v) + 1; i < 256; ++i) v[i] = v[i] > v[i - 1] ? v[i - 1] : v[i];
    }
}

// The shape every preset must have; prints what fails.
bool Check(int p, Config* cfg) {
  bool ok = true;
  auto fail = [&](const char* what, int c, int k) {
    fprintf(stderr, "vsd_presetgen: preset %d channel %d level %d: %s\n", p, c, k, what);
    ok = false;
  };
  if (CurveMax(cfg->values(0, 3)) != kSpecs[p].level3_max) fail("level-3 maximum", 0, 3);
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 4; ++k) {
      const uint8_t* v = cfg->values(c, k);
      const int32_t m = CurveMax(v);
      if (v[255] != 0) fail("not 0 at 255", c, k);
      // Curves of 1s and 2s have no telling peak: their maximum spans a third of the range.
      if (m >= 3 && (CurvePeak(v) < 24 || CurvePeak(v) > 57)) fail("peak outside 24..57", c, k);
      if (c == 0 && m == 0) fail("zero luma curve", c, k);
    }
  return ok;
}

bool WriteSource(const char* path, const std::vector<std::vector<uint8_t>>& slots,
                 const double* gains) {
  FILE* f = fopen(path, "w");
  if (f == nullptr) {
    fprintf(stderr, "vsd_presetgen: cannot write %s\n", path);
    return false;
  }
  fprintf(f, "// Generated by vsd_presetgen at build time; do not edit.\n");
  fprintf(f, "// Calibrated analog gains:");
  for (int p = 0; p < kPresets; ++p) fprintf(f, " %.6g", gains[p]);
  fprintf(f, "\n#include \"vsd_presets.h\"\n\nconst uint8_t vsdNoisePresets[%d][%d] = {\n",
          kPresets, kSlotBytes);
  for (int p = 0; p < kPresets; ++p) {
    fprintf(f, "    {  // preset %d: %d x %d\n", p, kSpecs[p].width, kSpecs[p].height);
    for (int i = 0; i < kSlotBytes; i += 16) {
      fprintf(f, "       ");
      for (int j = i; j < i + 16; ++j) fprintf(f, " 0x%02x,", slots[p][j]);
      fprintf(f, "\n");
    }
    fprintf(f, "    },\n");
  }
  fprintf(f, "};\n");
  return fclose(f) == 0;
}

// Calibrates, shapes and checks the nine presets into their slots.
bool Generate(VSD_HANDLE denoiser, bool calibrate, std::vector<std::vector<uint8_t>>* slots,
              double* gains, int* estimations) {
  for (int p = 0; p < kPresets; ++p) {
    Config cfg;
    if (!cfg.ok) return false;
    const double start = calibrate ? 4.0 : kSpecs[p].recorded_gain;
    if (!Calibrate(denoiser, p, start, &cfg, &gains[p], estimations)) return false;
    Shape(p, &cfg);
    if (g_verbose)
      for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 4; ++k) {
          fprintf(stderr, "P%d C%d L%d:", p, c, k);
          for (int i = 0; i < 256; ++i) fprintf(stderr, " %d", cfg.values(c, k)[i]);
          fprintf(stderr, "\n");
        }
    if (!Check(p, &cfg)) return false;
    if (vsdSaveMemFromImgNoiseConfig((*slots)[p].data(), &cfg.cfg) != VSD_NOISE_FORM_BYTES) {
      fprintf(stderr, "vsd_presetgen: preset %d: unexpected memory form size\n", p);
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bool calibrate = false;
  const char* output = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--calibrate") == 0) calibrate = true;
    else if (strcmp(argv[i], "--verbose") == 0) g_verbose = true;
    else output = argv[i];
  }
  if (output == nullptr) {
    fprintf(stderr, "usage: vsd_presetgen [--calibrate] [--verbose] <output.cpp>\n");
    return 2;
  }
  const auto t0 = std::chrono::steady_clock::now();
  std::vector<std::vector<uint8_t>> slots(kPresets, std::vector<uint8_t>(kSlotBytes, 0));
  double gains[kPresets];
  int estimations = 0;
  VSD_HANDLE denoiser = nullptr;
  bool ok = VSD_CreateHandle(nullptr, &denoiser) == VSD_OK;
  if (!ok) fprintf(stderr, "vsd_presetgen: cannot create a denoiser\n");
  ok = ok && Generate(denoiser, calibrate, &slots, gains, &estimations);
  VSD_ReleaseHandle(denoiser);
  if (!ok || !WriteSource(output, slots, gains)) return 1;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  printf("vsd_presetgen: 9 presets, %d estimations, %.1f s; gains", estimations, seconds);
  for (int p = 0; p < kPresets; ++p) printf(" %.6g", gains[p]);
  printf("\n");
  return 0;
}
