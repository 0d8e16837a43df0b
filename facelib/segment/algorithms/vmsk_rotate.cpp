// Image rotation by an arbitrary angle with a position map, back-mapping and
// exact quarter turns.
#include "vmsk_rotate.h"

#include <math.h>
#include <string.h>

#include "vmsk_image.h"
#include "vmsk_layout.h"
#include "vmsk_math.h"

namespace {

using vmsk::Row;

// Rotates 8-bit images by looking up, for each target pixel, the source pixel it comes from, so
// the target has no gaps. RotateImg normalises the angle and picks an exact quarter turn or the
// general rotation. The general one also records where each sampled source pixel went, and
// ReRotateImg uses that map to bring a rotated image back to the source geometry. Target images
// are released and created anew, so a source must not be the image held by its own target pointer.
constexpr double kPi = 3.14159265358979323846;

bool Usable(const MyImg* img) {
  return img && img->data && img->bits == 8 && img->channels >= 1 && img->width >= 0 && img->height >= 0 &&
         img->rowBytes >= img->width * img->channels;
}

// Takes whole degrees; the conversion to radians runs in double before it is narrowed to float.
void Trig(int32_t angle, float* c, float* s) {
  const float rad = static_cast<float>(angle * kPi / 180.0);
  *c = FCOS(rad);
  *s = FSIN(rad);
}

// Rounds halves up for values that are not negative; the size calculation passes absolute values
// only.
int32_t Rounded(double v) { return static_cast<int32_t>(v + 0.5); }

// One byte per channel is assumed, which Usable enforces through bits == 8.
uint8_t* Pixel(const MyImg& img, int32_t x, int32_t y) { return Row(img, y) + x * img.channels; }

// Creates *dst of w x h like src (releasing what was there) and copies pixel
// (x, y) from source(x, y).
template <typename F>
int32_t Turn(MMemMgr mem, const MyImg* src, MyImg** dst, int32_t w, int32_t h, F source) {
  // Checked before the release, so a bad source leaves the caller's old image in place.
  if (!Usable(src) || !dst) return VMSK_ERR_BAD_VALUE;
  vfvideomskd_ReleaseImg(mem, dst);
  *dst = vfvideomskd_CreateImg(mem, w, h, src->bits, src->channels);
  if (!*dst) return VMSK_ERR_NO_MEMORY;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      int32_t sx, sy;
      source(x, y, &sx, &sy);
      memcpy(Pixel(**dst, x, y), Pixel(*src, sx, sy), static_cast<size_t>(src->channels));
    }
  }
  return VMSK_OK;
}

}  // namespace

extern "C" {

int32_t vfvideomskd_GetRolledSize(int32_t width, int32_t height, int32_t angle, int32_t* rolledWidth,
                                  int32_t* rolledHeight) {
  if (!rolledWidth || !rolledHeight) return VMSK_ERR_NULL;
  float c, s;
  Trig(angle, &c, &s);
  const float a = static_cast<float>(width - 1), b = static_cast<float>(height - 1);
  // Projects both diagonals of the rectangle on each axis and takes the longer one, so any signs
  // of c and s work. With a = 100, b = 50, c = 0.6 and s = 0.8 the widths are 100 and 20, the
  // heights 110 and 50, giving 100 x 110. The lengths run between the centres of the outermost
  // pixels.
  const float w1 = fabsf(a * c + b * s), w2 = fabsf(b * s - a * c);
  const float h1 = fabsf(a * s + b * c), h2 = fabsf(b * c - a * s);
  *rolledWidth = Rounded(w1 > w2 ? w1 : w2);
  *rolledHeight = Rounded(h1 > h2 ? h1 : h2);
  return VMSK_OK;
}

int32_t vfvideomskd_RotateImgClockwise(MMemMgr mem, const MyImg* src, int32_t angle, MyImg** dst,
                                       MyImg** map) {
  if (!src || !dst || !map) return VMSK_ERR_NULL;
  if (!Usable(src)) return VMSK_ERR_BAD_VALUE;
  vfvideomskd_ReleaseImg(mem, map);
  *map = vfvideomskd_CreateImg(mem, src->width, src->height, 32, 2);
  if (!*map) return VMSK_ERR_NO_MEMORY;
  int32_t W, H;
  vfvideomskd_GetRolledSize(src->width, src->height, angle, &W, &H);
  vfvideomskd_ReleaseImg(mem, dst);
  *dst = vfvideomskd_CreateImg(mem, W, H, src->bits, src->channels);
  // On this failure the new map stays with the caller.
  if (!*dst) return VMSK_ERR_NO_MEMORY;
  float c, s;
  Trig(angle, &c, &s);
  const float hw = static_cast<float>((W - 1) / 2.0), hh = static_cast<float>((H - 1) / 2.0);
  const float sw = static_cast<float>((src->width - 1) / 2.0), sh = static_cast<float>((src->height - 1) / 2.0);
  for (int32_t y = 0; y < H; ++y) {
    for (int32_t x = 0; x < W; ++x) {
      const float fx = static_cast<float>(x) - hw, fy = static_cast<float>(y) - hh;
      // Turns the offset from the target centre back by the angle and adds the source centre. At
      // 90 degrees a point right of the centre reads from above it, which makes the turn
      // clockwise.
      const float px = c * fx + s * fy + sw;
      const float py = -s * fx + c * fy + sh;
      const int32_t sx = static_cast<int32_t>(static_cast<double>(px) + 0.5);
      const int32_t sy = static_cast<int32_t>(static_cast<double>(py) + 0.5);
      uint8_t* d = Pixel(**dst, x, y);
      if (sx >= 0 && sx < src->width && sy >= 0 && sy < src->height) {
        memcpy(d, Pixel(*src, sx, sy), static_cast<size_t>(src->channels));
        // Each map pixel is a pair of 32-bit values, x then y. When several target pixels sample
        // the same source pixel, the last in raster order stays.
        int32_t* m = vmsk::Row32(**map, sy) + 2 * sx;
        m[0] = x;
        m[1] = y;
      } else {
        // Target pixels that fall outside the source become 255 in every channel.
        memset(d, 255, static_cast<size_t>(src->channels));
      }
    }
  }
  return VMSK_OK;
}

int32_t vfvideomskd_ReRotateImg(MMemMgr mem, const MyImg* map, const MyImg* rotated, MyImg** out) {
  if (!map || !rotated || !out || !map->data) return VMSK_ERR_NULL;
  // Two 32-bit values per pixel need 8 bytes, hence the row size test.
  if (!Usable(rotated) || map->bits != 32 || map->channels < 2 || map->rowBytes < 8 * map->width) {
    return VMSK_ERR_BAD_VALUE;
  }
  vfvideomskd_ReleaseImg(mem, out);
  *out = vfvideomskd_CreateImg(mem, map->width, map->height, rotated->bits, rotated->channels);
  if (!*out) return VMSK_ERR_NO_MEMORY;
  // Keeps any map entry inside the rotated image. A size of 1 or less gives 0, so an empty image
  // needs the separate test in the loop before anything is read.
  auto clamp = [](int32_t v, int32_t size) { return size <= 1 ? 0 : (v < 0 ? 0 : (v > size - 1 ? size - 1 : v)); };
  const int32_t c = rotated->channels;
  for (int32_t y = 0; y < map->height; ++y) {
    const int32_t* m = vmsk::Row32(*map, y);
    for (int32_t x = 0; x < map->width; ++x) {
      const int32_t mx = clamp(m[2 * x], rotated->width), my = clamp(m[2 * x + 1], rotated->height);
      if (rotated->width < 1 || rotated->height < 1) continue;
      memcpy(Pixel(**out, x, y), Pixel(*rotated, mx, my), static_cast<size_t>(c));
    }
  }
  // Hole fill in raster order: pixels set earlier count for their neighbours.
  MyImg& o = **out;
  for (int32_t y = 1; y < o.height - 1; ++y) {
    for (int32_t x = 1; x < o.width - 1; ++x) {
      // Only the first channel decides, both for the pixel and for its neighbours; a fill sets all
      // channels.
      if (Pixel(o, x, y)[0] >= 255) continue;
      const int n = (Pixel(o, x - 1, y)[0] == 255) + (Pixel(o, x, y - 1)[0] == 255) +
                    (Pixel(o, x + 1, y)[0] == 255) + (Pixel(o, x, y + 1)[0] == 255);
      // At least three of the four direct neighbours must be 255. The outermost rows and columns
      // are not filled.
      if (n > 2) memset(Pixel(o, x, y), 255, static_cast<size_t>(c));
    }
  }
  return VMSK_OK;
}

int32_t vfvideomskd_rotate_clockwise_90(MMemMgr mem, const MyImg* src, MyImg** dst) {
  if (!src || !dst) return VMSK_ERR_BAD_VALUE;
  const int32_t h = src->height;
  // The sides swap. For a source 4 wide and 3 high, target (0, 0) reads source (0, 2), and the
  // source's top left pixel lands at (2, 0), the top right.
  return Turn(mem, src, dst, src->height, src->width, [&](int32_t x, int32_t y, int32_t* sx, int32_t* sy) {
    *sx = y;
    *sy = h - 1 - x;
  });
}

int32_t vfvideomskd_rotate_clockwise_180(MMemMgr mem, const MyImg* src, MyImg** dst) {
  if (!src || !dst) return VMSK_ERR_BAD_VALUE;
  const int32_t w = src->width, h = src->height;
  // For a 4 x 3 source, target (0, 0) reads source (3, 2).
  return Turn(mem, src, dst, w, h, [&](int32_t x, int32_t y, int32_t* sx, int32_t* sy) {
    *sx = w - 1 - x;
    *sy = h - 1 - y;
  });
}

int32_t vfvideomskd_rotate_unclockwise_90(MMemMgr mem, const MyImg* src, MyImg** dst) {
  if (!src || !dst) return VMSK_ERR_BAD_VALUE;
  const int32_t w = src->width;
  // For a 4 x 3 source, target (0, 0) reads source (3, 0), the top right corner.
  return Turn(mem, src, dst, src->height, src->width, [&](int32_t x, int32_t y, int32_t* sx, int32_t* sy) {
    *sx = w - 1 - y;
    *sy = x;
  });
}

int32_t vfvideomskd_RotateImg(MMemMgr mem, const MyImg* src, int32_t angle, MyImg** dst, MyImg** map,
                              int32_t tolerance) {
  if (!src || !dst || !map) return VMSK_ERR_NULL;
  int64_t a = angle;
  // -90 becomes 270 and -360 becomes 360; 360 itself is not reduced by the next line.
  if (a < 0) a = a % 360 + 360;  // adding 360 until it is not negative
  if (a > 360) a %= 360;
  // The comparison is strict, so a tolerance of 0 sends even an exact 90 to the general rotation.
  // With tolerance 5 an angle of -88 becomes 272, which is 2 away from 270 and gets the exact
  // turn.
  auto near = [&](int64_t q) { return (a > q ? a - q : q - a) < tolerance; };
  if (near(90)) return vfvideomskd_rotate_clockwise_90(mem, src, dst);
  if (near(180)) return vfvideomskd_rotate_clockwise_180(mem, src, dst);
  if (near(270)) return vfvideomskd_rotate_unclockwise_90(mem, src, dst);
  // Only this path releases and writes the map; the quarter turns leave it as the caller passed
  // it.
  return vfvideomskd_RotateImgClockwise(mem, src, static_cast<int32_t>(a), dst, map);
}

}  // extern "C"
