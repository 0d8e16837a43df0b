// Synthetic camera captures for the denoiser: a seeded smooth scene whose luma
// covers every value 0..255 with near-neutral, smoothly varying chroma, and a
// camera noise model applied to it, stored as an NV21 image with the library's
// own BT.601 conversion. The noise-preset generator, the preset tests and the
// denoiser benchmark share it.
//
// Noise model, per colour channel, in linear light x in [0, 1]:
//   1. Poisson-Gaussian variance sigma^2(x) = a * x + b with a = gain * kShotPerGain
//      (shot noise grows linearly with the analog gain) and
//      b = (gain * kReadPerGain)^2 (read noise amplified by the gain); the
//      Poisson part is taken as Gaussian, which it is at these photon counts.
//   2. The unit noise field is white noise smoothed by the 3 x 3 binomial kernel
//      [1 2 1]^T [1 2 1] scaled to unit energy: demosaicing interpolates every
//      output sample from its neighbours, so camera noise is spatially correlated.
//   3. An sRGB-like transfer curve (linear toe, 1/2.4 power) with highlight
//      clipping at 1.0; the brightest 8 % of the scene lie above full scale, so the
//      noise vanishes towards code 255 as a real sensor's does.
//   4. 8-bit RGB rounding, then the library's BGR to NV21 conversion.
#ifndef FACELIB_DENOISE_PRESETGEN_VSD_SYNTH_H
#define FACELIB_DENOISE_PRESETGEN_VSD_SYNTH_H

#include <stdint.h>

#include <vector>

#include "vsvl_offscreen.h"

namespace vsdsynth {

// Linear-light noise variance per unit gain: shot noise of a 2000-electron full
// well at gain 1, and a read noise of 1/4000 of full scale at gain 1.
constexpr double kShotPerGain = 1.0 / 2000.0;
constexpr double kReadPerGain = 1.0 / 4000.0;

struct CameraModel {
  double gain = 1.0;  // analog gain: scales a linearly and b quadratically
};

// An NV21 image with its own planes; `clean_luma` is the noise-free luma when asked for.
struct Capture {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> luma;  // width x height
  std::vector<uint8_t> vu;    // width x height / 2, V first
  std::vector<uint8_t> clean_luma;
  // The public descriptor of the planes (valid while they are not resized).
  VSVL_OFFSCREEN Descriptor();
};

// Renders the scene of `seed` at width x height (both even) with the camera's
// noise; noise seed 0 renders the clean scene. Deterministic for equal arguments.
void RenderCapture(int32_t width, int32_t height, uint32_t seed, const CameraModel& camera,
                   bool keep_clean, Capture* out);

// Luma PSNR in dB of `test` against `reference` (both width x height samples).
double LumaPsnr(const uint8_t* test, const uint8_t* reference, int64_t samples);

}  // namespace vsdsynth

#endif
