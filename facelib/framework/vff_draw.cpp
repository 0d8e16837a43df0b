// Debug drawing: the faces' outline points and rectangles drawn into a frame.
#include <initializer_list>

#include "vff_context.h"
#include "vff_image.h"

namespace {

// Translates a frame's format code into the one the pixel writer expects, for example 0x701 into
// 0x10100011. A code outside the table comes back unchanged, and VFF_DrawFeaturePoints takes
// equality as "unsupported", so an entry that mapped a code to itself would be refused as well.
uint32_t InteriorCode(uint32_t code) {
  static const uint32_t kTable[][2] = {
      {0x105, 0x1600013},     {0x201, 0x700013},      {0x204, 0x600013},      {0x401, 0x200013},
      {0x501, 0x21200013},    {0x502, 0x25200013},    {0x506, 0x25200013},    {0x503, 0x22200013},
      {0xB03, 0x23200013},    {0x601, 0x50200013},    {0x603, 0x30200013},    {0x604, 0x10200013},
      {0x701, 0x10100011},    {0x801, 0x51200013},    {0x802, 0x52200013},    {0x803, 0x36200013}};
  for (const auto& e : kTable)
    if (e[0] == code) return e[1];
  return code;
}

// The rectangle's four edges, k pixels wide on each side, clipped to the image.
void DrawRect(InteriorImg* img, int32_t l, int32_t t, int32_t r, int32_t b, uint32_t colour, int32_t k) {
  const int32_t W = img->i32Width, H = img->i32Height;
  auto lo = [](int32_t v) { return v > 0 ? v : 0; };
  auto hi = [](int32_t v, int32_t m) { return v < m ? v : m; };
  // Right and bottom are exclusive: t = 170, b = 310, k = 1 fills rows 169 to 171 and 308 to 310.
  for (int32_t x = lo(l); x < hi(r, W); ++x) {
    for (int32_t y = lo(t - k); y < hi(t + 1 + k, H); ++y) vffImgSetPixel(img, x, y, colour);
    for (int32_t y = lo(b - 1 - k); y < hi(b + k, H); ++y) vffImgSetPixel(img, x, y, colour);
  }
  for (int32_t y = lo(t); y < hi(b, H); ++y) {
    for (int32_t x = lo(l - k); x < hi(l + 1 + k, W); ++x) vffImgSetPixel(img, x, y, colour);
    for (int32_t x = lo(r - 1 - k); x < hi(r + k, W); ++x) vffImgSetPixel(img, x, y, colour);
  }
}

}  // namespace

extern "C" void VFF_DrawFeaturePoints(VffContext* h, VSVL_OFFSCREEN* frame, int32_t thickness) {
  if (!h || !frame || vffCheckFrame(frame) != 0) return;
  // Only this copy gets the translated code; the caller's frame keeps its own, while the pixels
  // are written through the shared plane pointers.
  InteriorImg img = *frame;
  img.u32PixelFormat = InteriorCode(frame->u32PixelFormat);
  if (img.u32PixelFormat == frame->u32PixelFormat) return;  // no pixel writer for the code
  const int32_t n = h->lFaceNumOut < VFF_MAX_FACES ? h->lFaceNumOut : VFF_MAX_FACES;
  for (int32_t i = 0; i < n; ++i) {
    // A negative thickness skips the points and leaves only the face rectangles.
    if (thickness >= 0) {
      // The back outline goes first, so the white points of the current one stay on top where both
      // coincide. At thickness 0 a point is a 2 x 2 block.
      for (const VffOutline* o : {&h->outlineBack[i], &h->outline[i]}) {
        const uint32_t colour = o == &h->outline[i] ? 0xFFFFFF : 0xFF0000;
        for (int32_t k = 0; k < o->lPointNum && k < VFF_OUTLINE_POINTS; ++k)
          DrawRect(&img, o->pt[k].x, o->pt[k].y, o->pt[k].x + 2, o->pt[k].y + 2, colour, thickness);
      }
    }
    const Rect& f = h->rcFace[i];
    DrawRect(&img, f.left, f.top, f.right, f.bottom, 0x0000FF, 1);
  }
}
