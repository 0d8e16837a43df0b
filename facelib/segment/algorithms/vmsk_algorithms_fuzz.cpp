// Fuzzes the video-mask algorithms on caller images and masks: fills of discs,
// ellipses and polygons, labelling and region selection, distances and bands,
// mask arithmetic on images of different sizes, morphology, smoothing,
// thresholds, histograms, rotations and the region filters, with images of any
// size (up to 40), channel count and content and any points, rectangles, radii
// and values.
//
// What must hold: nothing outside the images, masks and point lists is touched
// (each is an exact-size heap block), and every call returns.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "fuzz_input.h"
#include "vmsk_distance.h"
#include "vmsk_fill.h"
#include "vmsk_greyhist.h"
#include "vmsk_image.h"
#include "vmsk_label.h"
#include "vmsk_maskarith.h"
#include "vmsk_morph.h"
#include "vmsk_otsu.h"
#include "vmsk_rotate.h"
#include "vmsk_smooth.h"

namespace {

// Turns one input into calls on one library operation. Bytes are read first to pick the operation,
// then to build the main image and a common set of points, a rectangle, a radius and a value, and
// last for whatever the chosen case needs of its own. Return codes decide nothing, except that the
// reverse rotation needs a successful forward one. Most images go into a holder that releases them
// on return, so a case can leave early; the rotation outputs and the region array are freed by
// hand.
struct Reader : fuzzing::Input {
  int32_t around(int32_t extent) {  // mostly inside [0, extent), sometimes beyond
    const int32_t b = byte();
    // The high bit picks the wide range, from -extent to almost 3 * extent. For an extent of 40,
    // 0x80 gives -40 and 0xff gives 158 - 40 = 118, while 0x7f gives 39, the last index inside. An
    // extent of 0 gives 0.
    return (b & 0x80) ? (b & 0x7f) * extent / 32 - extent : b * extent / 128;
  }
  Point point(int32_t w, int32_t h) { return Point{around(w), around(h)}; }
  Rect rect(int32_t w, int32_t h) {
    const int32_t l = around(w), t = around(h);
    // The offsets can be negative too, so right may be less than left and bottom less than top.
    return Rect{l, t, l + around(w), t + around(h)};
  }
};

// An image of the library's own layout, its pixels from the input.
MyImg* Image(Reader& in, int32_t bits, int32_t channels) {
  MyImg* img = vfvideomskd_CreateImg(nullptr, in.byte() % 41, in.byte() % 41, bits, channels);
  if (!img) return nullptr;
  const uint8_t mode = in.byte();
  for (int32_t k = 0; k < img->size; k++) {
    // The pixels repeat the input bytes cyclically. The size test keeps the modulo from dividing
    // by zero; without input the pixels form a ramp that wraps at 256.
    const uint8_t v = in.size ? in.data[k % in.size] : static_cast<uint8_t>(k);
    img->data[k] = (mode & 1) ? (v & 0x80 ? 255 : 0) : v;  // binary masks or any values
  }
  return img;
}

// Owns the images added to it and releases each once when it goes out of scope. A copy would
// release them a second time, and an image added here must not be released elsewhere. Add hands
// null back without storing it, so the caller can still test the result of a failed creation.
struct Images {
  std::vector<MyImg*> all;
  MyImg* Add(MyImg* img) {
    if (img) all.push_back(img);
    return img;
  }
  ~Images() {
    for (MyImg* img : all) vfvideomskd_ReleaseImg(nullptr, &img);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{{data, size}};
  // Gives 0 to 27; 27 has no label of its own and lands in the default case.
  const int32_t op = in.byte() % 28;
  Images imgs;
  // Three channels when the byte is a multiple of 3, otherwise one.
  MyImg* a = imgs.Add(Image(in, 8, 1 + (in.byte() % 3 == 0 ? 2 : 0)));
  if (!a) return 0;
  const int32_t W = a->width, H = a->height;
  const Point p[3] = {in.point(W, H), in.point(W, H), in.point(W, H)};
  const Rect r = in.rect(W, H);
  // Runs from -32 to 31, so negative radii are tried as well; the division truncates, so bytes -3
  // to 3 all give 0.
  const int32_t radius = static_cast<int8_t>(in.byte()) / 4;
  const uint8_t value = in.byte();
  Rect out = {};
  switch (op) {
    case 0: vfvideomskd_FillCircle(a, &p[0], radius, value); break;
    case 1: vfvideomskd_FillCircleHalf(a, p, value); break;
    case 2: vfvideomskd_FillEllipseHalf(a, p, value); break;
    case 3: vfvideomskd_FillEllipse(a, p, value); break;
    case 4: vfvideomskd_FillCircleHalf_Weaken(a, p, value, &out); break;
    case 5: vfvideomskd_FillEllipseHalf_Weaken(a, p, value, &out); break;
    case 6: vfvideomskd_FillCircle_Weaken(a, &p[0], in.around(W), in.around(H), radius, value); break;
    case 7: vfvideomskd_FillCircle_Weaken2(a, &p[0], &p[1], &p[2], radius, value); break;
    case 8: {
      std::vector<Point> poly(in.byte() % 12);
      for (Point& q : poly) q = in.point(W, H);
      // The clip rectangle is the caller's promise about its buffer: kept inside the mask.
      const Rect clip = {r.left < 0 ? 0 : r.left, r.top < 0 ? 0 : r.top, r.right > W ? W : r.right,
                         r.bottom > H ? H : r.bottom};
      vfvideomskd_FillPolyRgn(nullptr, a->data, a->rowBytes, &clip, poly.data(), static_cast<int32_t>(poly.size()),
                              value);
      break;
    }
    case 9:
    case 10: {
      MyImg* src = imgs.Add(Image(in, 32, 1));
      MyImg* labels = src ? imgs.Add(vfvideomskd_CreateImg(nullptr, src->width, src->height, 32, 1)) : nullptr;
      if (!labels) break;
      // Starts null so that the free below has a defined pointer even if the labelling stores
      // none; it runs whatever the call returned.
      LabelRegion* regions = nullptr;
      if (op == 9) vfvideomskd_Connectivity_labeling2(nullptr, src, value, labels, &regions);
      else vfvideomskd_Connectivity_labeling(nullptr, src, value, labels, &regions);
      MMemFree(nullptr, regions);
      break;
    }
    case 11: vfvideomskd_Maxregion_labeling(nullptr, a, value, &out, (in.byte() & 1) ? &r : nullptr); break;
    case 12: vfvideomskd_Maxregion_labeling2(nullptr, a, value, &out, (in.byte() & 1) ? &r : nullptr); break;
    case 13: {
      MyImg* dist = imgs.Add(vfvideomskd_CreateImg(nullptr, W, H, 32, 1));
      if (dist) vfvideomskd_CalcSignedDistance(a, dist, value);
      break;
    }
    case 14:
    case 15:
    case 16: {
      // Both draw their own width and height but take the channel count of a, so the three images
      // usually differ in size only.
      MyImg* b = imgs.Add(Image(in, 8, a->channels));
      MyImg* d = imgs.Add(Image(in, 8, a->channels));
      if (!b || !d) break;
      if (op == 14) vfvideomskd_ImgAbstract(a, b, d);
      else if (op == 15) vfvideomskd_ImgAdd(a, b, d);
      else vfvideomskd_ImgIntersect(a, b, d);
      break;
    }
    case 17: vfvideomskd_Line_Erase_X(a, &r, radius); break;
    case 18: vfvideomskd_Hollow_Fill(a, &r); break;
    case 19: {
      MyImg* d = imgs.Add(Image(in, 8, 1));
      if (d) vfvideomskd_Shape_filter(a, &r, d);
      break;
    }
    case 20: vfvideomskd_TranslateMsk(nullptr, a, in.around(W), in.around(H)); break;
    // The last factor runs from 0 to 255 / 64 = 3.98, zero included.
    case 21: vfvideomskd_TranformMsk(nullptr, a, &p[0], in.around(W), in.around(H), static_cast<float>(in.byte()) / 64.0f); break;
    case 22: {
      int32_t x = 0, y = 0;
      vfvideomskd_Get_BoundRect(a, &out);
      vfvideomskd_GetMaskCenter(a, value, &x, &y);
      Point c;
      int32_t s = 0;
      vfvideomskd_CalcuCentrScale(a, &c, &s, value);
      vfvideomskd_CalcuCentrRadius(a, &c, &s, value);
      break;
    }
    case 23: {
      // Read before the operation is chosen, so it takes a byte from the input even when the
      // dilation that uses it is not picked.
      const int32_t n = in.byte() % 4;
      switch (in.byte() % 4) {
        case 0: vfvideomskd_Dilate_cross(nullptr, a, radius); break;
        case 1: vfvideomskd_Erosion_cross(nullptr, a, radius); break;
        case 2: vfvideomskd_Dilate(nullptr, a, radius, n, value); break;
        default: vfvideomskd_CloseOperation(nullptr, a, radius, value); break;
      }
      break;
    }
    case 24: {
      switch (in.byte() % 4) {
        case 0: vfvideomskd_AverageFilter_Fast(nullptr, a, radius); break;
        case 1: vfvideomskd_SmoothBinaryImg(nullptr, a, radius, in.byte() % 4, in.byte(), in.byte()); break;
        case 2: vfvideomskd_WeakenEdge(nullptr, a, radius, in.byte() % 5); break;
        default: {
          MyImg* d = imgs.Add(Image(in, 8, 1));
          if (d) vfvideomskd_Thresh_Proces(a, d, value, in.byte() % 4);
        }
      }
      break;
    }
    case 25: {
      std::vector<uint32_t> hist(256);
      MyImg* region = imgs.Add(Image(in, 8, 1));
      vfvideomskd_Histgram_Grey(nullptr, a, hist.data());
      // The table is not cleared in between, so this call starts with whatever the whole-image
      // histogram left in it.
      if (region) vfvideomskd_Histgram_Grey_Local(nullptr, a, region, hist.data());
      // (256 / bin)^3 counters; bins from 8 keep the table small.
      const int32_t bin = 8 + in.byte() % 249;
      // bin lies in 8 to 256: 8 gives 32 * 32 * 32 = 32,768 counters, 256 just one.
      const size_t n = static_cast<size_t>(256 / bin);
      std::vector<uint32_t> rgb(n * n * n);
      vfvideomskd_Histgram_RBG(a, bin, rgb.data());
      break;
    }
    case 26: {
      MyImg *rotated = nullptr, *map = nullptr, *back = nullptr;
      // The remainder keeps its sign, so angles run from -719 to 719, beyond a full turn both
      // ways.
      const int32_t angle = static_cast<int16_t>(in.half()) % 720;
      if (vfvideomskd_RotateImg(nullptr, a, angle, &rotated, &map, in.byte() % 4) == 0 && map && rotated) {
        vfvideomskd_ReRotateImg(nullptr, map, rotated, &back);
      }
      // These three never enter the holder, so they are released here on both paths; back is still
      // null when the reverse rotation did not run.
      vfvideomskd_ReleaseImg(nullptr, &rotated);
      vfvideomskd_ReleaseImg(nullptr, &map);
      vfvideomskd_ReleaseImg(nullptr, &back);
      break;
    }
    default: {
      MyImg* region = imgs.Add(Image(in, 8, 1));
      // The output has the size of a, while region keeps a size of its own.
      MyImg* d = imgs.Add(vfvideomskd_CreateImg(nullptr, W, H, 8, 1));
      int32_t score = 0;
      if (region && d) vfvideomskd_Otsu_Local(nullptr, a, region, d, &score);
      break;
    }
  }
  return 0;
}
