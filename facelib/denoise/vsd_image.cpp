/*
 * Describes, allocates, splits, copies and shifts images held in two kinds of record, one with
 * engine types and byte pitches, the other with a format code and sample pitches. The LI_
 * functions convert their records to the interior form, do the work there and convert back where a
 * record is returned. For planar images vsdImgChunky2Plannar supplies one pointer and pitch per
 * plane. FurtherPlanes gives the chroma geometry that allocation, splitting, copying, offsets and
 * pixel access share, so that they agree on where a plane lies. No state is kept between calls;
 * the tables are constant.
 */
#include "vsd_image.h"

#include <string.h>

#include "rt31_mem.h"
#include "vsd_kernels.h"

namespace {

// Public pixel format -> engine type.
struct PublicFormat {
  uint32_t code;
  uint32_t type;
};
// Each type listed here has a nonzero code in kEngineFormats, so a descriptor accepted by
// _VSDImgToLI also converts to an interior record.
constexpr PublicFormat kPublicFormats[] = {
    {0x503, 2}, {0x401, 4}, {0x801, 8}, {0x601, 10}, {0x501, 12}, {0x802, 14},
};

// Interior code by engine type - 1; 0 where a type has none.
constexpr uint32_t kEngineFormats[16] = {
    0x00500013, 0x21000013, 0,          0x00000013, 0, 0x00002023, 0x00200013, 0x51000013,
    0x30000013, 0x50000013, 0,          0x20000013, 0x22000013, 0x52800013, 0, 0,
};

// Geometry of the planes behind the first one of a planar code. Engine type 9
// (code 0x30000013, layout 0x20000000) is read throughout as 4:2:0 with two
// separate chroma planes of W/2 x H/2: the same bytes as the one further plane
// of W x H/2 that its size implies, and the chroma geometry of its pyramids.
struct PlaneGeometry {
  int32_t count;      // further planes
  // For interleaved chroma this counts C1 and C2 samples together, so it equals the luma width.
  int32_t width;      // of each further plane, in samples
  int32_t height;
  // 1 for an interleaved plane: a C1/C2 pair fills two samples and spans two pixels, so x needs no
  // halving.
  int32_t div_x;      // subsampling of the further planes
  int32_t div_y;
};

// Fills g from the layout bits and returns false for a layout it does not know, leaving g unset.
// Halves round down: a 5 x 5 image in 4:2:0 gets 2 x 2 chroma planes. The YC1YC2 test has to come
// before the 0x20000000 mask test, which would also match it and give the chroma full height.
bool FurtherPlanes(uint32_t code, int32_t w, int32_t h, PlaneGeometry* g) {
  const uint32_t layout = VSD_FMT_LAYOUT(code);
  if (VSD_FMT_CHANNELS(code) == 1) {
    *g = {0, 0, 0, 1, 1};
    return true;
  }
  if (layout == VSD_LAYOUT_PIXEL3) {
    *g = {VSD_FMT_CHANNELS(code) - 1, w, h, 1, 1};
  } else if (layout == VSD_LAYOUT_YC1YC2 || layout == VSD_LAYOUT_420) {
    *g = {2, w / 2, h / 2, 2, 2};
  } else if ((layout & 0xe0000000u) == 0x20000000u) {
    *g = {2, w / 2, h, 2, 1};
  } else if (layout == VSD_LAYOUT_420_C1C2 || layout == VSD_LAYOUT_420_C2C1) {
    *g = {1, w, h / 2, 1, 2};
  } else {
    return false;
  }
  return true;
}

// Relies on the five layout values from YC1YC2 to Y1VY0U being consecutive; Y8C44 lies inside the
// range and counts as a pair layout too.
bool IsPairLayout(uint32_t layout) {
  return layout >= VSD_LAYOUT_YC1YC2 && layout <= VSD_LAYOUT_Y1VY0U;
}

// Samples per pixel of a one-plane layout (0 when unknown).
int32_t OnePlaneSamplesPerPixel(uint32_t code) {
  const uint32_t layout = VSD_FMT_LAYOUT(code);
  if (VSD_FMT_CHANNELS(code) == 1) return 1;
  if (layout == VSD_LAYOUT_PIXEL3) return VSD_FMT_CHANNELS(code);
  if (layout == VSD_LAYOUT_TWO_BYTES || IsPairLayout(layout)) return 2;
  return 0;
}

// Takes the offset in samples, the unit of interior pitches, and in 64 bits, so that a row number
// times a pitch does not wrap on large images.
uint8_t* At(uint8_t* p, int64_t samples, int32_t bytes) { return p + samples * bytes; }

// Pitches and width come in samples and are scaled to bytes here. An empty width or height copies
// nothing, which covers chroma planes that round down to zero.
void CopyPlane(uint8_t* dst, int32_t dst_pitch, const uint8_t* src, int32_t src_pitch,
               int32_t width, int32_t height, int32_t bytes) {
  if (width <= 0 || height <= 0) return;
  RT31JImgMemCpy(dst, dst_pitch * bytes, src, src_pitch * bytes,
                 static_cast<uint32_t>(width) * static_cast<uint32_t>(bytes), height);
}

// Byte of channel ch (0 Y, 1 C1, 2 C2) of pixel (x, y) in a split record, or null.
uint8_t* ChannelByte(const vsdImg& s, int32_t x, int32_t y, int32_t ch) {
  const uint32_t code = s.u32Format;
  if (x < 0 || y < 0 || x >= s.lWidth || y >= s.lHeight) return nullptr;
  // Pixel access works on one-byte samples only. For engine type 6, with two bytes per sample,
  // vsdImgGetPixel returns 0 and vsdImgSetPixel writes nothing.
  if (VSD_FMT_BYTES(code) != 1) return nullptr;
  if (ch > 0 && VSD_FMT_CHANNELS(code) == 1) return nullptr;
  const uint32_t layout = VSD_FMT_LAYOUT(code);
  if (VSD_FMT_PLANAR(code)) {
    if (ch == 0) return s.pPlane[0] + static_cast<intptr_t>(y) * s.lPitch[0] + x;
    PlaneGeometry g;
    if (!FurtherPlanes(code, s.lWidth, s.lHeight, &g)) return nullptr;
    // The last row or column of an odd-sized image has no chroma of its own.
    const int32_t row = y / g.div_y;
    // For a 5 x 5 image in 4:2:0, y = 4 gives row 2 while the plane has rows 0 and 1, so there is
    // no chroma byte to return.
    if (row >= g.height) return nullptr;
    if (g.count == 1) {
      const int32_t swap = (layout == VSD_LAYOUT_420_C2C1) ? 1 : 0;
      // Rounds x down to the start of its pair, then picks the sample; swap exchanges the two for
      // C2-first chroma. With x = 7 and ch = 1, C1-first gives byte 6 and C2-first gives byte 7.
      const int32_t byte = (x & ~1) + ((ch - 1) ^ swap);
      if ((x | 1) >= g.width) return nullptr;
      return s.pPlane[1] + static_cast<intptr_t>(row) * s.lPitch[1] + byte;
    }
    if (x / g.div_x >= g.width) return nullptr;
    return s.pPlane[ch] + static_cast<intptr_t>(row) * s.lPitch[ch] + x / g.div_x;
  }
  uint8_t* row = s.pData + static_cast<intptr_t>(y) * s.lPitch[0];
  if (VSD_FMT_CHANNELS(code) == 1) return row + x;
  // k numbers the four-byte group that holds two pixels, and odd selects the second Y in it. The
  // off tables below are indexed by channel: Y, C1, C2.
  const int32_t k = x / 2, odd = x & 1;
  if (ch > 0 && IsPairLayout(layout) && (x | 1) >= s.lWidth) return nullptr;  // no whole pair
  switch (layout) {
    case VSD_LAYOUT_PIXEL3:
      return row + 3 * x + ch;
    case VSD_LAYOUT_YC1YC2: {
      const int32_t off[3] = {2 * odd, 1, 3};
      return row + 4 * k + off[ch];
    }
    case VSD_LAYOUT_C1YC2Y: {
      const int32_t off[3] = {1 + 2 * odd, 0, 2};
      return row + 4 * k + off[ch];
    }
    case VSD_LAYOUT_Y2C11: {
      const int32_t off[3] = {odd, 2, 3};
      return row + 4 * k + off[ch];
    }
    case VSD_LAYOUT_Y1VY0U: {
      const int32_t off[3] = {odd ? 0 : 2, 3, 1};
      return row + 4 * k + off[ch];
    }
    case VSD_LAYOUT_Y8C44: {
      // Eight pixels share 16 bytes: eight Y, four C1, four C2. For x = 11, g is 1, so Y is at
      // byte 19, C1 at 16 + 1 + 8 = 25 and C2 at 29.
      const int32_t g = x / 8;
      if (ch == 0) return row + x + 8 * g;
      return row + 16 * g + (x % 8) / 2 + (ch == 1 ? 8 : 12);
    }
    default:
      return nullptr;
  }
}

}  // namespace

extern "C" {

// Returns 0 both for types outside 1 to 14 and for the gaps in the table (3, 5 and 11), so callers
// need only one test.
uint32_t vsdEngineTypeToFormat(uint32_t type) {
  if (type < 1 || type > 14) return 0;
  return kEngineFormats[type - 1];
}

int32_t _VSDImgToLI(const VSVL_OFFSCREEN* src, LI_ImgData* dst) {
  uint32_t type = 0;
  for (const PublicFormat& f : kPublicFormats)
    if (f.code == src->u32PixelFormat) type = f.type;
  // Leaves before dst is touched, so an unsupported format keeps the caller's record as it was.
  if (type == 0) return VSD_ERR_FORMAT;
  memset(dst, 0, sizeof(*dst));
  dst->lWidth = src->i32Width;
  dst->lHeight = src->i32Height;
  dst->u32Type = type;
  // The planar formats fill pPlane, the others pData. This has to match the planar bit of the
  // engine codes: types 8, 14 and 10 are planar, while 2, 4 and 12 are one-plane. A new public
  // format needs a table row and, if planar, a case here.
  switch (src->u32PixelFormat) {
    case 0x801:
    case 0x802:
      for (int i = 0; i < 2; ++i) {
        dst->pPlane[i] = src->ppu8Plane[i];
        dst->lPitch[i] = src->pi32Pitch[i];
      }
      break;
    case 0x601:
      for (int i = 0; i < 3; ++i) {
        dst->pPlane[i] = src->ppu8Plane[i];
        dst->lPitch[i] = src->pi32Pitch[i];
      }
      break;
    default:
      dst->pData = src->ppu8Plane[0];
      dst->lPitch[0] = src->pi32Pitch[0];
      break;
  }
  return VSD_OK;
}

// Borrows the pixels: only pointers are copied. A type without a code gives format 0, and its
// pitches then stay in bytes.
vsdImg* LI_TransToInterior(vsdImg* out, const LI_ImgData* in) {
  out->lWidth = in->lWidth;
  out->lHeight = in->lHeight;
  memcpy(out->lPitch, in->lPitch, sizeof(out->lPitch));
  memcpy(out->pPlane, in->pPlane, sizeof(out->pPlane));
  out->pData = in->pData;
  const uint32_t code = vsdEngineTypeToFormat(in->u32Type);
  out->u32Format = code;
  const int32_t bytes = VSD_FMT_BYTES(code);
  if (bytes > 0) {
    // A split image has a pitch for each plane; a one-block or one-plane image has only lPitch[0].
    // For type 6 a pitch of 960 bytes becomes 480 samples.
    const int32_t n = (VSD_FMT_PLANAR(code) && in->pPlane[0] != nullptr) ? VSD_FMT_CHANNELS(code) : 1;
    for (int32_t i = 0; i < n && i < 4; ++i) out->lPitch[i] = in->lPitch[i] / bytes;
  }
  return out;
}

LI_ImgData* LI_TransToExterior(LI_ImgData* out, const vsdImg* in) {
  // Has no row for 0x22000013 (type 13), so that code comes out as type 0. LI_CreateImgData and
  // LI_ImgOffSet therefore set the type themselves after the conversion.
  static constexpr struct {
    uint32_t code, type;
  } kBack[] = {{0x13, 4},         {0x2023, 6},      {0x200013, 7},    {0x500013, 1},
               {0x20000013, 12},  {0x21000013, 2},  {0x30000013, 9},  {0x50000013, 10},
               {0x51000013, 8},   {0x52800013, 14}};
  out->lWidth = in->lWidth;
  out->lHeight = in->lHeight;
  memcpy(out->lPitch, in->lPitch, sizeof(out->lPitch));
  memcpy(out->pPlane, in->pPlane, sizeof(out->pPlane));
  out->pData = in->pData;
  out->u32Type = 0;
  for (const auto& b : kBack)
    if (b.code == in->u32Format) out->u32Type = b.type;
  const uint32_t code = in->u32Format;
  const int32_t bytes = VSD_FMT_BYTES(code);
  const int32_t n = VSD_FMT_PLANAR(code) ? VSD_FMT_CHANNELS(code) : 1;
  for (int32_t i = 0; i < n && i < 4; ++i) out->lPitch[i] = in->lPitch[i] * bytes;
  return out;
}

// Allocates one block and describes it in one-block form, with the plane pointers null;
// vsdImgChunky2Plannar derives them later. img is written only after the allocation succeeds, so
// an error leaves it unchanged. The caller owns the block and returns it through vsdImgRelease
// with the same mem.
int32_t vsdImgCreate(MMemMgr mem, vsdImg* img, uint32_t format, int32_t width, int32_t height) {
  // Sizes are worked out in 64 bits; images that do not fit the allocator are
  // refused before anything is allocated.
  if (width <= 0 || height <= 0) return VSD_ERR_NO_MEMORY;
  const int64_t bytes = VSD_FMT_BYTES(format);
  const uint32_t layout = VSD_FMT_LAYOUT(format);
  int64_t pitch = 0, total = 0;
  // Rounds up to a multiple of 4: 161 becomes 164, 160 stays.
  auto rounded = [](int64_t n) { return (n + 3) & ~static_cast<int64_t>(3); };
  if (VSD_FMT_PLANAR(format)) {
    PlaneGeometry g;
    // A planar layout without known geometry is given room for full-size further planes.
    if (!FurtherPlanes(format, width, height, &g)) g = {VSD_FMT_CHANNELS(format) - 1, width, height, 1, 1};
    // Further planes must have a width divisible by 4, so rounding adds nothing to them and they
    // can lie end to end, as the split expects. In three-plane 4:2:0 a width of 160 passes with
    // 80, while 164 is refused with 82.
    if (g.count > 0 && (g.width % 4) != 0) return VSD_ERR_DESCRIPTOR;
    pitch = width;
    // For 160 x 120 in three-plane 4:2:0 with one-byte samples: 120 * 160 + 2 * 60 * 80 = 28800
    // bytes.
    total = (static_cast<int64_t>(height) * rounded(width) +
             static_cast<int64_t>(g.count) * g.height * rounded(g.width)) * bytes;
  } else {
    const int32_t spp = OnePlaneSamplesPerPixel(format);
    if (spp == 0 || (VSD_FMT_CHANNELS(format) == 1 && layout != VSD_LAYOUT_PIXEL3))
      return VSD_ERR_FORMAT;
    pitch = rounded(static_cast<int64_t>(width) * spp);
    // For the two-byte layout the two samples per pixel already count bytes, so the sample size is
    // not applied again.
    total = pitch * height * (layout == VSD_LAYOUT_TWO_BYTES ? 1 : bytes);
  }
  // The allocator takes a 32-bit size and lPitch is a signed 32-bit field; larger values would be
  // cut off by the casts below.
  if (total <= 0 || total > 0xFFFFFFFFll || pitch > 0x7FFFFFFFll) return VSD_ERR_NO_MEMORY;
  uint8_t* data = static_cast<uint8_t*>(RT31JMemAlloc(mem, static_cast<uint32_t>(total)));
  if (data == nullptr) return VSD_ERR_NO_MEMORY;
  memset(img, 0, sizeof(*img));
  img->lWidth = width;
  img->lHeight = height;
  img->u32Format = format;
  img->lPitch[0] = static_cast<int32_t>(pitch);
  img->pData = data;
  return VSD_OK;
}

// Frees pData only. Plane pointers are never freed, so planes supplied by the caller stay the
// caller's. Clearing pData makes a second call on the same record do nothing.
void vsdImgRelease(MMemMgr mem, vsdImg* img) {
  if (img->pData != nullptr) RT31JMemFree(mem, img->pData);
  img->pData = nullptr;
}

// Brings a planar record to split form and leaves one-plane records alone. Splitting twice is
// harmless, since a set pPlane[0] marks a split record and then only unused plane pointers are
// cleared. pData is kept, so a split record can still be released.
int32_t vsdImgChunky2Plannar(vsdImg* img) {
  const uint32_t code = img->u32Format;
  if (!VSD_FMT_PLANAR(code)) return VSD_OK;
  const uint32_t layout = VSD_FMT_LAYOUT(code);
  const int32_t channels = VSD_FMT_CHANNELS(code);
  if (img->pPlane[0] != nullptr) {
    if (channels == 1) {
      img->pPlane[1] = img->pPlane[2] = nullptr;
    } else if (layout == VSD_LAYOUT_PIXEL3 || layout == VSD_LAYOUT_YC1YC2 || layout == VSD_LAYOUT_420) {
      img->pPlane[3] = nullptr;
    } else if (layout == VSD_LAYOUT_420_C1C2 || layout == VSD_LAYOUT_420_C2C1) {
      img->pPlane[2] = img->pPlane[3] = nullptr;
    }
    return VSD_OK;
  }
  const int32_t w = img->lWidth, h = img->lHeight, bytes = VSD_FMT_BYTES(code);
  uint8_t* data = img->pData;
  if (channels == 1) {
    img->pPlane[0] = data;
    return VSD_OK;
  }
  PlaneGeometry g;
  if (!FurtherPlanes(code, w, h, &g)) return VSD_ERR_FORMAT;
  vsdImg out = *img;
  out.pPlane[0] = data;
  if (g.count == 1) {
    // Interleaved chroma shares the luma pitch and starts right after h luma rows.
    out.lPitch[1] = img->lPitch[0];
    out.pPlane[1] = At(data, static_cast<int64_t>(img->lPitch[0]) * h, bytes);
    out.pPlane[2] = out.pPlane[3] = nullptr;
  } else {
    // Separate chroma planes are taken as tightly packed, the arrangement vsdImgCreate lays out;
    // lPitch[0] is replaced by the width. For 160 x 120 in 4:2:0 the chroma planes start at
    // samples 19200 and 24000.
    out.lPitch[0] = w;
    uint8_t* next = At(data, static_cast<int64_t>(w) * h, bytes);
    for (int32_t i = 1; i <= g.count; ++i) {
      out.lPitch[i] = g.width;
      out.pPlane[i] = next;
      next = At(next, static_cast<int64_t>(g.width) * g.height, bytes);
    }
    out.pPlane[3] = nullptr;
  }
  *img = out;
  return VSD_OK;
}

int32_t vsdImgRowSamples(uint32_t format, int32_t w0, int32_t w1, int32_t rows[4]) {
  if (VSD_FMT_BYTES(format) < 1 || VSD_FMT_CHANNELS(format) < 1) return 0;
  if (!VSD_FMT_PLANAR(format)) {
    const int32_t spp = OnePlaneSamplesPerPixel(format);
    if (spp == 0) return 0;
    rows[0] = w0 * spp;
    return 1;
  }
  PlaneGeometry g;
  // Only the width of the geometry is used, so the height can be 0. With w0 = 160 and w1 = 168
  // three-plane 4:2:0 gives rows 160, 84, 84, and interleaved chroma gives 160, 168.
  if (!FurtherPlanes(format, w1, 0, &g)) return 0;
  const int32_t count = g.count + 1 < 4 ? g.count + 1 : 4;
  rows[0] = w0;
  for (int32_t i = 1; i < count; ++i) rows[i] = g.width;
  return count;
}

int32_t vsdImgCpy(const vsdImg* src, vsdImg* dst) {
  if (src == dst) return VSD_OK;
  if (src->u32Format != dst->u32Format) return VSD_ERR_FORMAT;
  // Splitting works on local copies, so the callers' records keep their form. Width and height are
  // taken from src alone; dst must have room for that many samples.
  vsdImg s = *src, d = *dst;
  int32_t r = vsdImgChunky2Plannar(&s);
  if (r != VSD_OK) return r;
  r = vsdImgChunky2Plannar(&d);
  if (r != VSD_OK) return r;
  const uint32_t code = s.u32Format;
  const int32_t w = s.lWidth, h = s.lHeight, bytes = VSD_FMT_BYTES(code);
  if (VSD_FMT_PLANAR(code)) {
    PlaneGeometry g;
    if (!FurtherPlanes(code, w, h, &g)) return VSD_ERR_FORMAT;
    for (int32_t i = 0; i <= g.count; ++i) {
      // Checked plane by plane, so planes before the missing one have already been copied when
      // this returns.
      if (s.pPlane[i] == nullptr || d.pPlane[i] == nullptr) return VSD_ERR_PLANE;
      CopyPlane(d.pPlane[i], d.lPitch[i], s.pPlane[i], s.lPitch[i], i == 0 ? w : g.width,
                i == 0 ? h : g.height, bytes);
    }
    return VSD_OK;
  }
  const int32_t spp = OnePlaneSamplesPerPixel(code);
  // Also catches format 0: two engine records whose types have no code compare equal above, and
  // the zero channel count stops them here.
  if (spp == 0) return VSD_ERR_FORMAT;
  CopyPlane(d.pData, d.lPitch[0], s.pData, s.lPitch[0], w * spp, h, bytes);
  return VSD_OK;
}

// Moves the start of the image to (x, y) but leaves width and height as they are. A planar image
// comes back split with pData unmoved; a one-plane image has pData itself moved, so such a record
// must not be passed to vsdImgRelease. The record is stored only on success.
int32_t vsdImgOffset(vsdImg* img, int32_t x, int32_t y) {
  vsdImg s = *img;
  const int32_t r = vsdImgChunky2Plannar(&s);
  if (r != VSD_OK) return r;
  const uint32_t code = s.u32Format;
  const int32_t bytes = VSD_FMT_BYTES(code);
  if (VSD_FMT_PLANAR(code)) {
    PlaneGeometry g;
    if (!FurtherPlanes(code, s.lWidth, s.lHeight, &g)) return VSD_ERR_FORMAT;
    s.pPlane[0] = At(s.pPlane[0], x + static_cast<int64_t>(y) * s.lPitch[0], bytes);
    // At (8, 4) in three-plane 4:2:0 each chroma pointer moves 4 samples and 2 rows. Interleaved
    // chroma moves by x samples, so x has to be even to stay on the start of a pair.
    for (int32_t i = 1; i <= g.count; ++i)
      s.pPlane[i] = At(s.pPlane[i], x / g.div_x + static_cast<int64_t>(y / g.div_y) * s.lPitch[i], bytes);
  } else {
    const uint32_t layout = VSD_FMT_LAYOUT(code);
    int32_t per_pixel = 1;
    if (VSD_FMT_CHANNELS(code) == 3 && layout == VSD_LAYOUT_PIXEL3) per_pixel = 3;
    if (layout == VSD_LAYOUT_TWO_BYTES || IsPairLayout(layout)) per_pixel = 2;
    // x has to fall on a group boundary, a multiple of 2 for the four-byte layouts and of 8 for
    // Y8C44, or the chroma bytes are read from the wrong positions.
    s.pData = At(s.pData, static_cast<int64_t>(x) * per_pixel + static_cast<int64_t>(y) * s.lPitch[0], bytes);
  }
  *img = s;
  return VSD_OK;
}

uint32_t vsdImgGetPixel(const vsdImg* img, int32_t x, int32_t y) {
  vsdImg s = *img;
  if (vsdImgChunky2Plannar(&s) != VSD_OK) return 0;
  const uint8_t* py = ChannelByte(s, x, y, 0);
  if (py == nullptr) return 0;
  uint32_t v = static_cast<uint32_t>(*py) << 16;
  if (VSD_FMT_CHANNELS(s.u32Format) == 1) return v;
  const uint8_t* pu = ChannelByte(s, x, y, 1);
  const uint8_t* pv = ChannelByte(s, x, y, 2);
  // A pixel without chroma of its own still returns its Y, with the two low bytes zero. A result
  // of 0 can mean a black pixel with zero chroma or a position outside the image.
  if (pu == nullptr || pv == nullptr) return v;
  return v | (static_cast<uint32_t>(*pu) << 8) | *pv;
}

// Chroma is shared in subsampled formats: in 4:2:0, writing one pixel also changes the chroma of
// the other pixels in its 2 x 2 block. Where there is no chroma byte, only Y is written.
void vsdImgSetPixel(vsdImg* img, int32_t x, int32_t y, uint32_t pixel) {
  vsdImg s = *img;
  if (vsdImgChunky2Plannar(&s) != VSD_OK) return;
  uint8_t* py = ChannelByte(s, x, y, 0);
  if (py == nullptr) return;
  if (VSD_FMT_CHANNELS(s.u32Format) == 1) {
    *py = static_cast<uint8_t>(pixel >> 16);
    return;
  }
  uint8_t* pu = ChannelByte(s, x, y, 1);
  uint8_t* pv = ChannelByte(s, x, y, 2);
  *py = static_cast<uint8_t>(pixel >> 16);
  if (pu == nullptr || pv == nullptr) return;
  *pu = static_cast<uint8_t>(pixel >> 8);
  *pv = static_cast<uint8_t>(pixel);
}

int32_t vsdImgTune(const uint8_t* src, int32_t src_pitch, uint32_t src_type, uint8_t* dst,
                   int32_t dst_pitch, uint32_t dst_type, int32_t width, int32_t height,
                   int32_t offset, int32_t gain) {
  // Settings that change nothing become a plain copy, which works for element types the loop below
  // does not handle, and costs nothing in place.
  if (offset == 0 && src_type == dst_type && gain == 256) {
    if (src != dst) CopyPlane(dst, dst_pitch, src, src_pitch, width, height, vsdTypeBytes(src_type));
    return VSD_OK;
  }
  const bool u8 = src_type == VSD_TYPE_U8 && dst_type == VSD_TYPE_U8;
  const bool i8 = src_type == VSD_TYPE_I8 && dst_type == VSD_TYPE_I8;
  // Other type combinations return VSD_OK with dst untouched.
  if (!u8 && !i8) return VSD_OK;
  const int32_t lo = u8 ? 0 : -128, hi = u8 ? 255 : 127;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* s = src + static_cast<intptr_t>(y) * src_pitch;
    uint8_t* d = dst + static_cast<intptr_t>(y) * dst_pitch;
    for (int32_t x = 0; x < width; ++x) {
      const int32_t v = u8 ? s[x] : static_cast<int8_t>(s[x]);
      // The offset is added before the gain, which is in 256ths. For unsigned v = 200, offset 10
      // and gain 320: 210 * 320 >> 8 = 262, limited to 255.
      int32_t t = (gain * (v + offset)) >> 8;
      t = t < lo ? lo : t > hi ? hi : t;
      d[x] = static_cast<uint8_t>(t);
    }
  }
  return VSD_OK;
}

void ImgRect(Rect* rect, int32_t width, int32_t height) {
  rect->left = 0;
  rect->top = 0;
  rect->right = width;
  rect->bottom = height;
}

int32_t vsdImgFmtTrans(const vsdImg* src, vsdImg* dst) {
  vsdImg s = *src, d = *dst;
  int32_t r = vsdImgChunky2Plannar(&s);
  if (r != VSD_OK) return r;
  r = vsdImgChunky2Plannar(&d);
  if (r != VSD_OK) return r;
  if (s.u32Format != d.u32Format) return VSD_ERR_FORMAT;
  return vsdImgCpy(&s, &d);
}

int32_t vsdImgSubtract(const uint8_t* a, int32_t a_pitch, uint32_t a_type, const uint8_t* b,
                       int32_t b_pitch, uint32_t b_type, int8_t* out, int32_t out_pitch,
                       uint32_t out_type, int32_t width, int32_t height) {
  if (a_type != VSD_TYPE_U8 || b_type != a_type || out_type != VSD_TYPE_I8) return VSD_ERR_TYPE;
  vsdImgSubtract_U8_U8_I8_ARM(a, a_pitch, b, b_pitch, out, out_pitch, width, height);
  return VSD_OK;
}

int32_t vsdImgAdd(const uint8_t* a, int32_t a_pitch, uint32_t a_type, const int8_t* b,
                  int32_t b_pitch, uint32_t b_type, uint8_t* out, int32_t out_pitch,
                  uint32_t out_type, int32_t width, int32_t height) {
  if (a_type != VSD_TYPE_U8 || b_type != VSD_TYPE_I8 || out_type != a_type) return VSD_ERR_TYPE;
  vsdImgAdd_U8_I8_U8_ARM(a, a_pitch, b, b_pitch, out, out_pitch, width, height);
  return VSD_OK;
}

int32_t vsdImgMulti(uint8_t* src, int32_t src_pitch, uint32_t src_type, uint8_t*, int32_t,
                    uint32_t dst_type, int32_t width, int32_t height, int32_t factor) {
  // The order of the tests matters: factor 256 succeeds for any matching types, and only a real
  // scaling requires signed samples.
  if (src_type != dst_type) return VSD_ERR_TYPE;
  if (factor == 256) return VSD_OK;
  if (src_type != VSD_TYPE_I8) return VSD_ERR_TYPE;
  // Passes the factor in 64ths, dropping its two low bits: 320 to 323 all become 80.
  ImgMultiConst_I8_NEON(reinterpret_cast<int8_t*>(src), src_pitch, width, height, factor / 4);
  return VSD_OK;
}

// The type argument is ignored and the samples are read as signed bytes, so the caller must pass
// such a plane.
uint32_t vsdImgABS(const uint8_t* plane, int32_t pitch, uint32_t, int32_t width, int32_t height) {
  return vsdImgABS_I8_Arm(reinterpret_cast<const int8_t*>(plane), pitch, width, height);
}

int32_t LI_CreateImgData(MMemMgr mem, LI_ImgData* img, int32_t type, int32_t width,
                         int32_t height) {
  // Negative types are stopped before the cast to unsigned.
  const uint32_t code = type >= 1 ? vsdEngineTypeToFormat(static_cast<uint32_t>(type)) : 0;
  if (code == 0) return VSD_ERR_FORMAT;
  vsdImg inner;
  const int32_t r = vsdImgCreate(mem, &inner, code, width, height);
  if (r != VSD_OK) return r;
  LI_TransToExterior(img, &inner);
  img->u32Type = static_cast<uint32_t>(type);
  if (VSD_FMT_PLANAR(code)) {
    // The exterior conversion scaled the first pitches; the remaining ones follow.
    for (int32_t i = VSD_FMT_CHANNELS(code); i < 4; ++i) img->lPitch[i] *= VSD_FMT_BYTES(code);
  }
  return VSD_OK;
}

void LI_ReleaseImgData(MMemMgr mem, LI_ImgData* img) {
  vsdImg inner;
  LI_TransToInterior(&inner, img);
  vsdImgRelease(mem, &inner);
}

int32_t LI_ImgCpy(const LI_ImgData* src, LI_ImgData* dst) {
  vsdImg s, d;
  LI_TransToInterior(&s, src);
  LI_TransToInterior(&d, dst);
  return vsdImgCpy(&s, &d);
}

LI_ImgData* LI_ImgOffSet(LI_ImgData* out, const LI_ImgData* in, int32_t x, int32_t y) {
  vsdImg inner;
  LI_TransToInterior(&inner, in);
  vsdImgOffset(&inner, x, y);
  // Read before out is written, so that out and in may be the same record.
  const uint32_t type = in->u32Type;
  LI_TransToExterior(out, &inner);
  if (inner.u32Format != 0) out->u32Type = type;
  return out;
}

int32_t LI_ImgFmtTrans(const LI_ImgData* src, LI_ImgData* dst) {
  vsdImg s, d;
  LI_TransToInterior(&s, src);
  LI_TransToInterior(&d, dst);
  return vsdImgFmtTrans(&s, &d);
}

}  // extern "C"
