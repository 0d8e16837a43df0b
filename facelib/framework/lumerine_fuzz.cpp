// Fuzzes CLumerine as the camera stack drives it: Init as a capture or a preview
// stream (re-initialised now and then), the levels, and Process on frames of every
// accepted format and any geometry (fuzz_frame.h), in place or into a second frame.
//
// What must hold: nothing outside the planes is touched, and a frame that cannot be
// read is refused (the framework's -2) with both frames as they were.
#include <stdint.h>
#include <stdlib.h>

#include "fuzz_frame.h"
#include "lumerine.h"

namespace {

constexpr uint32_t kFormats[] = {0x501, 0x506, 0x601, 0x603, 0x604, 0x801, 0x802, 0x803};

CLumerine* g_streams[2];

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  for (CLumerine*& s : g_streams) s = new CLumerine();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::Input in{data, size};
  const uint8_t control = in.byte();
  CLumerine* lum = g_streams[control & 1];
  if (control & 2) lum->Uninit();
  lum->Init((control & 1) ? CLumerine::DATA_CAPTURE : CLumerine::DATA_PREVIEW, (control >> 2) & 1);
  lum->SetSkinSoftenLevel(static_cast<int8_t>(in.byte()));
  lum->SetSkinBrightLevel(static_cast<int8_t>(in.byte()));
  lum->SetSkinRuddyLevel(static_cast<int8_t>(in.byte()));
  lum->SetCameraISO(in.byte() * 8);
  lum->EnableDenoiseForImage(control & 8);

  fuzz_frame::Frame src(in, kFormats, sizeof kFormats / sizeof kFormats[0], 96);
  const auto before = src.Copy();
  int result;
  if (control & 16) {
    fuzz_frame::Frame dst(src, in);
    const auto dstBefore = dst.Copy();
    result = lum->Process(&src.img, &dst.img, in.byte() % 40);
    if (!src.readable && (result != -2 || !dst.Same(dstBefore))) abort();
  } else {
    result = lum->Process(&src.img, &src.img, in.byte() % 40);
  }
  if (!src.readable && (result != -2 || !src.Same(before))) abort();
  return 0;
}
