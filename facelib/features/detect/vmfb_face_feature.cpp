// Whole-image face and feature detection: one face found by the face cascade on the
// image reduced to 160 pixels with a coarse skin mask, then the eye, nose, mouth and
// corner locators on its upright grey crop.
#include <string.h>

#include "vf_imgproc.h"
#include "vmfb_blocks.h"
#include "vmfb_locate.h"

namespace {

struct Rgb {
  int32_t r, g, b;
};

// The row offset is computed in 64 bits. 16-bit pixels are read low byte first with red in the top
// five bits; the low bits of each channel stay zero, so 0xFFFF gives 248, 252, 248.
Rgb PixelAt(const uint8_t* data, int32_t step, int32_t bytes, int32_t x, int32_t y) {
  const uint8_t* p = data + int64_t(y) * step + int64_t(x) * bytes;
  if (bytes == 3) return {p[2], p[1], p[0]};
  const uint32_t v = p[0] | (p[1] << 8);
  return {int32_t((v >> 8) & 248), int32_t((v >> 3) & 252), int32_t((v << 3) & 255)};
}

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

extern "C" {

int32_t DetectFaceAndFeature(MMemMgr h, const VmfbFeatureModels* models, const uint8_t* data,
                             int32_t W, int32_t H, int32_t bits, int32_t* rect, int32_t* out) {
  if (!models || !data || !rect || !out || W <= 0 || H <= 0 || (bits != 16 && bits != 24))
    return VMFB_INVALID_ARG;
  // Rows are padded to four bytes: 97 pixels of 16 bits take 194 bytes, so step is 196.
  const int32_t bytes = bits / 8, step = ((W * bytes) + 3) & ~3;
  // An image is only ever reduced: 640 x 480 gives s = 4 and 160 x 120, while 100 x 80 keeps s =
  // 1.
  const float s = (W >= 160 || H >= 160) ? float(W > H ? W : H) / 160.0f : 1.0f;
  const int32_t sw = int32_t(float(W) / s + 0.5f), sh = int32_t(float(H) / s + 0.5f);
  VmfbFeaturePoints pts;
  memset(&pts, 0, sizeof(pts));
  int32_t result = VMFB_OK;
  bool found = false;

  // The input needs room for its header alone, as its pixels stay in the caller's buffer. Another
  // image taken from this manager needs its own term here.
  const uint32_t budget = vmfb::Grain(sizeof(VfImage)) + vmfb::ImageBytes(sw, sh, 8, 1) +
                          vmfb::ImageBytes(sw / 2, sh / 2, 8, 1);
  VfMemManager* mgr = TWISTKIT_vfCreateMemManager(int32_t(budget), h);
  if (!mgr) return VMFB_NO_MEMORY;
  {
    vmfb::PassBlocks blocks(mgr);
    VfImage* input = blocks.Header(W, H, 8, bytes, const_cast<uint8_t*>(data));
    VfImage* grey = blocks.Image(sw, sh, 8, 1);
    VfImage* mask = blocks.Image(sw / 2, sh / 2, 8, 1);
    // A side below 2 halves to an empty mask, so this case comes before a null image can count as
    // lack of memory.
    if (input && (sw < 2 || sh < 2)) {
      // Too small for any face window: the default layout.
    } else if (!input || !grey || !mask) {
      result = VMFB_NO_MEMORY;
    } else {
      input->widthStep = step;
      // Scale in 1/1024 steps; adding 512 before the shift rounds to the nearest source pixel.
      const int32_t t = int32_t(s * 1024);
      for (int32_t i = 0; i < sh; ++i)
        for (int32_t j = 0; j < sw; ++j) {
          const Rgb c = PixelAt(data, step, bytes, Clamp((512 + j * t) >> 10, 0, W - 1),
                                Clamp((512 + i * t) >> 10, 0, H - 1));
          // The weights add up to 1024, so white stays 255.
          vmfb::Row(grey, i)[j] = uint8_t((218 * c.r + 732 * c.g + 74 * c.b + 512) >> 10);
        }
      for (int32_t i = 0; i < sh / 2; ++i)
        for (int32_t j = 0; j < sw / 2; ++j) {
          const Rgb c = PixelAt(data, step, bytes, Clamp((512 + 2 * j * t) >> 10, 0, W - 1),
                                Clamp((512 + 2 * i * t) >> 10, 0, H - 1));
          // Mask pixel (j, i) samples the same source pixel as grey pixel (2j, 2i). Equal channels
          // pass, so a colourless picture is searched everywhere.
          vmfb::Row(mask, i)[j] = (c.r < c.b || c.r < c.g - 10) ? 0 : 1;
        }
      // A face cascade that does not load finds no face: the default layout, result 0.
      VfHidCascade* cascade = models->face ? vmfb_LoadHidCascade(h, models->face) : nullptr;
      if (cascade) {
        int32_t rects[8] = {};
        found = vmfb_SearchHaarObjects(h, grey, mask, cascade, rects, 0) != 0;
        vmfb_vfReleaseHidHaarClassifierCascade(&cascade, h);
        if (found) {
          // Scaled back, kept inside the image (right and bottom exclusive).
          rect[0] = Clamp(int32_t(float(rects[0]) * s), 0, W - 1);
          rect[1] = Clamp(int32_t(float(rects[1]) * s), 0, H - 1);
          // Right and bottom depend on the clamped left and top, which keeps the rectangle at
          // least one pixel wide and high.
          rect[2] = Clamp(int32_t(float(rects[2]) * s), rect[0] + 1, W);
          rect[3] = Clamp(int32_t(float(rects[3]) * s), rect[1] + 1, H);
          int32_t d = 0;
          float c = 1.0f;
          VfImage* crop = CropToGray_0(h, input, rect, 1, bits == 16 ? 0x101 : 0x201, &d, &c);
          // The crop is made first because the input header lives in this manager, which is given
          // back before the locators run.
          blocks.Rewind();
          TWISTKIT_vfDestroyMemManager(&mgr);
          if (!crop) {
            result = VMFB_NO_MEMORY;
          } else {
            result = vmfb_LocateEyeCentres(h, crop, &pts);
            if (result == VMFB_OK) {
              result = vmfb_LocateNoseMouth(h, models, crop, nullptr, &pts, d, nullptr, nullptr, 100);
              vmfb_LocateEyeBrowLip(h, &pts, crop);
              // The locators work in crop coordinates; c and rect take all the points back to the
              // image.
              for (VmfbPoint& p : pts.pt) p = vmfb_CropPointToImage(p, c, rect, 1, W, H);
            }
            vfReleaseImage(&crop, h);
          }
        }
      }
    }
  }
  if (mgr) TWISTKIT_vfDestroyMemManager(&mgr);
  // A failure after a face was found does not get this layout. For 640 x 480 it is (160, 120),
  // (480, 120), (240, 300), (400, 300).
  if (!found && result == VMFB_OK) {
    pts.pt[0] = {W / 4, H / 4};
    pts.pt[7] = {W - W / 4, H / 4};
    pts.pt[8] = {W / 8 + W / 4, H / 2 + H / 8};
    pts.pt[10] = {W / 8 + W / 2, H / 2 + H / 8};
  }
  // Outer eye corners, then mouth corners.
  static const int8_t kOut[4] = {0, 7, 8, 10};
  for (int32_t i = 0; i < 4; ++i) {
    out[2 * i] = pts.pt[kOut[i]].x;
    out[2 * i + 1] = pts.pt[kOut[i]].y;
  }
  return result;
}

}  // extern "C"
