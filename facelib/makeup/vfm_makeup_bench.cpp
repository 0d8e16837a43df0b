// Per-call cost of each makeup effect and of the full default look on a 1920 x 1080
// NV21 frame (makeup code 0x323) with one face about 450 px wide, second frame (the
// caches warm, as in preview), single-threaded and with the two workers.
#include <benchmark/benchmark.h>

#include "outline95.h"
#include "synth_face_renderer.h"
#include "vfm_blush.h"
#include "vfm_catchlight.h"
#include "vfm_default_models.h"
#include "vfm_eyebrow.h"
#include "vfm_eyeline.h"
#include "vfm_eyeshadow.h"
#include "vfm_format.h"
#include "vfm_image.h"
#include "vfm_iriscolor.h"
#include "vfm_irisdetect.h"
#include "vfm_lips.h"
#include "vfm_settings.h"

namespace {

using Effect = int32_t (*)(void*, const VSVL_OFFSCREEN*);

// Holds one painted-on frame and the engine working on it. The constructor renders the face in
// BGR, converts it into `img`, then loads the engine in the order the calls depend on: model data,
// image, outline, irises. `pub` is a copy of the `img` record under the public format code, so
// both describe the same pixels and only `img` releases them.
struct Scene {
  InteriorImg img{};
  VSVL_OFFSCREEN pub{};
  void* h = nullptr;
  Scene() {
    const synthface::Shape39 s = synthface::FrontalShape(960, 540, 450);
    synthface::RenderOptions o;
    o.width = 1920;
    o.height = 1080;
    o.format = synthface::kBgr;
    const synthface::Frame bgr = synthface::Render(s, o);
    vfmImgCreate(nullptr, &img, VFM_IMG_YUV420VU, 1920, 1080);
    InteriorImg src{};
    src.u32PixelFormat = VFM_IMG_BGR;
    src.i32Width = 1920;
    src.i32Height = 1080;
    // The cast is needed because the plane pointer is not const; `bgr` serves as conversion source
    // only and may go away with the constructor, since `img` has planes of its own.
    src.ppu8Plane[0] = const_cast<uint8_t*>(bgr.offscreen.ppu8Plane[0]);
    src.pi32Pitch[0] = bgr.offscreen.pi32Pitch[0];
    vfmImgFmtTrans(&src, &img);
    pub = img;
    // Only the tag of the copy changes; `img` keeps VFM_IMG_YUV420VU.
    pub.u32PixelFormat = 0x323;
    VFM_InitialEngine(nullptr, &h);
    VFM_SetModelData(h, vfmDefaultModelData, vfmDefaultModelSize);
    VFM_SetInputImage(h, &pub);
    const auto outline = synthface::Outline95FromShape39(s);
    VFM_SetInputFaceOutline(h, outline.data(), 95);
    VfmIrisCircle c[2];
    // Detection is handed nothing but the engine, so it relies on the image and outline stored
    // just before. The circles come back to the caller and have to be passed in again below.
    VFM_IrisDetect(h, &c[0], &c[1]);
    VFM_SetInputIrisCircle(h, &c[0], &c[1]);
  }
  ~Scene() {
    // The engine goes first, while the pixels it was given still exist.
    VFM_UnInitialEngine(h);
    vfmImgRelease(nullptr, &img);
  }
};

// Builds a new Scene on each call, outside the timed loop, so rendering and engine setup are not
// measured. The effects paint into the frame and nothing restores it, so later iterations work on
// pixels that are already painted.
void Run(benchmark::State& state, std::vector<Effect> effects) {
  Scene scene;
  // The registered Arg: 0 runs single-threaded, 1 with the workers.
  VFM_EnableMultiThread(scene.h, static_cast<int32_t>(state.range(0)));
  for (Effect e : effects) e(scene.h, &scene.pub);  // first frame fills the caches
  for (auto _ : state)
    for (Effect e : effects) benchmark::DoNotOptimize(e(scene.h, &scene.pub));
}

// Run paints in list order, so a later effect sees the result of the earlier ones.
const std::vector<Effect> kPreview = {VFM_EyeLine, VFM_EyeLash, VFM_EyeShadow, VFM_Blush, VFM_LipStick, VFM_IrisColor};

}  // namespace

// The capture name and the Arg form the benchmark's name, here Run/eyebrow/0, which is what a
// filter has to match.
BENCHMARK_CAPTURE(Run, eyebrow, std::vector<Effect>{VFM_Eyebrow})->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Run, eyeliner, std::vector<Effect>{VFM_EyeLine})->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Run, eyelash, std::vector<Effect>{VFM_EyeLash})->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Run, eye_shadow, std::vector<Effect>{VFM_EyeShadow})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Run, blush, std::vector<Effect>{VFM_Blush})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Run, lipstick_gloss, std::vector<Effect>{VFM_LipStick})->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Run, lip_tattoo, std::vector<Effect>{VFM_LipTattoos})->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Run, iris_colour, std::vector<Effect>{VFM_IrisColor})->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Run, contact_lens, std::vector<Effect>{VFM_ContactLen})->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Run, catch_light, std::vector<Effect>{VFM_CatchLight})->Arg(0)->Unit(benchmark::kMillisecond);
// Budget of the preview look: 2.0 ms per face.
BENCHMARK_CAPTURE(Run, preview_look, kPreview)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// VFM_IrisShine is timed only as part of this look; it has no entry of its own.
BENCHMARK_CAPTURE(Run, full_look,
                  std::vector<Effect>{VFM_Eyebrow, VFM_EyeLine, VFM_EyeLash, VFM_EyeShadow, VFM_Blush, VFM_LipStick,
                                      VFM_LipTattoos, VFM_IrisColor, VFM_ContactLen, VFM_CatchLight, VFM_IrisShine})
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);
